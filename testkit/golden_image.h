// Pictures for picture tests: 32-bit ARGB images kept as PNG files, and the comparison with a golden
// image under a tolerance (drivers differ in their last bits, so pictures are never compared exactly).
//
// With ZEVO_UPDATE_GOLDENS=1 in the environment a comparison writes the picture as the new golden image
// and passes; a failed comparison leaves the picture, and the difference from the golden image scaled
// up ("diff_<name>"), in the test's temporary folder ($ZEVO_TEST_TMP, else /tmp) for a look.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;  // rows top first, 0xAARRGGBB
  uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

bool WritePng(const std::string& path, const Image& image);
bool ReadPng(const std::string& path, Image* image);

struct GoldenResult {
  bool ok = false;
  std::string message;
};

// Passes when the sizes agree and, on at least `fraction` of the pixels, each of the four channels lies
// within `tolerance` of the golden image's.
GoldenResult CompareGolden(const Image& actual, const std::string& goldenPath, int tolerance = 8,
                           double fraction = 0.995);

}  // namespace testkit

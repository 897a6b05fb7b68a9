/*
 * Converts ARGB pictures to and from PNG files and judges a picture against a stored one.
 * CompareGolden either rewrites the golden file, when the environment asks for it, or reads it,
 * counts the pixels that are too far off and decides by their share. On failure it goes over the
 * pixels a second time to write a difference picture and puts the details in the message.
 */
#include "testkit/golden_image.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>

namespace testkit {

bool WritePng(const std::string& path, const Image& image) {
  // The pixel count must match the size, because the PNG writer below reads width * height pixels
  // from the buffer.
  if (image.width <= 0 || image.height <= 0 || image.argb.size() != static_cast<size_t>(image.width) * image.height)
    return false;
  std::vector<uint8_t> rgba(image.argb.size() * 4);
  for (size_t i = 0; i < image.argb.size(); ++i) {
    const uint32_t c = image.argb[i];
    // PNG data wants the bytes as red, green, blue, alpha: 0x80FF2010 becomes FF 20 10 80.
    rgba[i * 4] = static_cast<uint8_t>(c >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(c >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(c);
    rgba[i * 4 + 3] = static_cast<uint8_t>(c >> 24);
  }
  return stbi_write_png(path.c_str(), image.width, image.height, 4, rgba.data(), image.width * 4) != 0;
}

bool ReadPng(const std::string& path, Image* image) {
  int w = 0, h = 0, n = 0;
  // The last argument asks for four channels whatever the file holds, so the loop can step by 4; n
  // receives the file's own count and is not used.
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  // On failure the caller's image is left untouched.
  if (!data) return false;
  image->width = w;
  image->height = h;
  image->argb.resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < image->argb.size(); ++i)
    image->argb[i] = static_cast<uint32_t>(data[i * 4 + 3]) << 24 | static_cast<uint32_t>(data[i * 4]) << 16 |
                     static_cast<uint32_t>(data[i * 4 + 1]) << 8 | data[i * 4 + 2];
  stbi_image_free(data);
  return true;
}

// The caller's argb must hold width * height pixels, since its length also drives the index into
// the golden image.
GoldenResult CompareGolden(const Image& actual, const std::string& goldenPath, int tolerance, double fraction) {
  GoldenResult result;
  const char* update = std::getenv("ZEVO_UPDATE_GOLDENS");
  // Just the first character is tested, so "1" turns updating on and "0" or an empty value does
  // not.
  if (update && update[0] == '1') {
    result.ok = WritePng(goldenPath, actual);
    result.message = result.ok ? "golden image written: " + goldenPath : "cannot write " + goldenPath;
    return result;
  }
  Image golden;
  const bool found = ReadPng(goldenPath, &golden);
  size_t bad = 0;
  int worst = 0;
  // With a missing golden image or another size this is skipped, and ok keeps its default of
  // false.
  if (found && golden.width == actual.width && golden.height == actual.height) {
    for (size_t i = 0; i < actual.argb.size(); ++i) {
      int far = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const int d = std::abs(static_cast<int>((actual.argb[i] >> shift) & 0xFF) -
                               static_cast<int>((golden.argb[i] >> shift) & 0xFF));
        // A pixel is judged by its worst channel, alpha included, and so counts as bad once at
        // most.
        far = d > far ? d : far;
      }
      worst = far > worst ? far : worst;
      bad += far > tolerance;
    }
    // With 10000 pixels and a fraction of 0.995, about 50 bad pixels are still accepted.
    result.ok = static_cast<double>(bad) <= (1.0 - fraction) * static_cast<double>(actual.argb.size());
  }
  if (!result.ok) {
    const char* tmp = std::getenv("ZEVO_TEST_TMP");
    const size_t slash = goldenPath.find_last_of('/');
    const std::string folder = std::string(tmp && tmp[0] ? tmp : "/tmp");
    const std::string name = goldenPath.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string saved = folder + "/actual_" + name;
    WritePng(saved, actual);
    // Beside it, where they differ: each channel's difference, scaled up so that small ones show.
    if (found && golden.width == actual.width && golden.height == actual.height) {
      Image diff = actual;
      for (size_t i = 0; i < diff.argb.size(); ++i) {
        // Alpha is set opaque and left out of the loop below, so a pixel that differs in alpha
        // alone shows black here though it may count as bad above.
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          const int d = std::abs(static_cast<int>((actual.argb[i] >> shift) & 0xFF) -
                                 static_cast<int>((golden.argb[i] >> shift) & 0xFF));
          // A difference of 10 shows as 40; from 64 on it is capped at 255 so that it cannot spill
          // into the next channel.
          out |= static_cast<uint32_t>(d * 4 > 255 ? 255 : d * 4) << shift;
        }
        diff.argb[i] = out;
      }
      WritePng(folder + "/diff_" + name, diff);
    }
    char text[256];
    if (!found)
      snprintf(text, sizeof(text), "no golden image (ZEVO_UPDATE_GOLDENS=1 writes it); picture in ");
    else
      snprintf(text, sizeof(text), "%dx%d against %dx%d: %zu pixels off by more than %d (worst %d; diff_ beside it); picture in ",
               actual.width, actual.height, golden.width, golden.height, bad, tolerance, worst);
    // The paths are joined as strings outside the fixed buffer, so long ones are not cut.
    result.message = goldenPath + ": " + text + saved;
  }
  return result;
}

}  // namespace testkit

// Arbitrary bytes as the stadium's lighting files: as an irradiance text, read line by line and never
// past its end (a text that ends early keeps what it read); and as a coverage file, which is refused
// unless it is a whole shape file with an image first, and which then gives coverage between 0 and 1
// anywhere on and off the pitch.
// fuzz-deps: scene_graph
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "scene/graph/lighting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  bytes.shrink_to_fit();
  LIGHTRIG_setDefaults();
  LIGHTING_parseIrradiance(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  StadiumLightRig& rig = LIGHTRIG_get();
  if (LIGHTING_takeCoverageFile(bytes.empty() ? nullptr : bytes.data(), bytes.size())) {
    LIGHTRIG_setPitchExtent(3400.0f, 5000.0f);
    const Vec3 points[] = {{0, 0, 0}, {-3400, 0, 5000}, {1e9f, 0, -1e9f}, {-1e30f, 0, 1e30f}, {12.5f, 0, -77}};
    for (const Vec3& p : points) {
      const float c = LIGHTING_coverageAt(p);
      if (!(c >= 0.0f && c <= 1.0f)) std::abort();
    }
    // The file is the harness's: the rig forgets it without releasing it.
    rig.coverageMap = nullptr;
    rig.coverageData = nullptr;
    LIGHTRIG_clearPitchExtent();
  } else if (rig.coverageMap != nullptr) {
    std::abort();
  }
  return 0;
}

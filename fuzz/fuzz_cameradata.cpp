// Arbitrary bytes as a camera data file ("camera.dat", "replay.dat"): the parse either refuses the file
// whole or takes records that can each be found by name and evaluated anywhere on and off the pitch,
// reading nothing outside the file.
// fuzz-deps: presentation_camera_data
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "presentation/camera/camera_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  bytes.shrink_to_fit();
  static CameraData cameras;
  cameras.Clear();
  const bool ok = cameras.Parse(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "fuzz.dat");
  if (!ok && cameras.Count() != 0) std::abort();
  const Vec3 points[] = {{0, 0, 0}, {-5000, 10, 3000}, {1e9f, 0, -1e9f}, {123.5f, 4, -77}};
  float sink = 0.0f;
  for (int32_t r = 0; r < cameras.Count(); ++r) {
    if (cameras.Find(cameras.RecordName(r)) < 0) std::abort();
    for (const Vec3& p : points) {
      const CameraView v = cameras.Evaluate(r, p);
      sink += v.eyeX + v.lens + static_cast<float>(cameras.CullValue(r));
    }
  }
  volatile float keep = sink;
  (void)keep;
  return 0;
}

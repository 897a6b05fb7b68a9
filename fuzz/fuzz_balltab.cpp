// Arbitrary bytes as a flight-table image: only an image of exactly 13,920 bytes is taken, a refused
// one leaves the tables as they were, and a taken one writes back byte for byte.
// fuzz-deps: zevo_sim
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "match/ball/ball.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> before(BALL_TABLE_IMAGE_BYTES), after(BALL_TABLE_IMAGE_BYTES);
  BALL_writeTableImage(before.data());
  std::vector<uint8_t> image(data, data + size);
  image.shrink_to_fit();
  const bool taken = BALL_loadTableImage(image.empty() ? nullptr : image.data(), image.size(), 0);
  BALL_writeTableImage(after.data());
  if (taken != (size == BALL_TABLE_IMAGE_BYTES)) std::abort();
  if (taken ? std::memcmp(after.data(), data, size) != 0 : after != before) std::abort();
  return 0;
}

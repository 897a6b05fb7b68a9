// PCM sample data (8- and 16-bit) against its declared length and loop: sources read only the data
// they were given.
// fuzz-deps: audio_lib
#include "fuzz/sound_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzzsound::runSource((data[0] & 4) ? 9 : 8, data, size, true);
  return 0;
}

// Speech codec data, one-channel bitstreams and multi-channel packets: the bit reader stops at the end
// of the data and the decoder never indexes outside its tables and buffers; every sample it gives is a
// finite number.
// fuzz-deps: audio_lib
#include "fuzz/sound_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzzsound::runSource((data[0] & 4) ? 22 : 4, data, size, true);
  return 0;
}

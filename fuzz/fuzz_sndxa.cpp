// XA ADPCM sample data: damaged blocks and short data end the sound, and no block reads past the data.
// fuzz-deps: audio_lib
#include "fuzz/sound_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsound::runSource(10, data, size, true);
  // The block decoder on its own over every offset of the input.
  std::vector<uint8_t> copy(data, data + size);
  float out[28], s1 = 0, s2 = 0;
  for (size_t at = 0; at < copy.size();) {
    int used = snd::xa_decode_block(copy.data() + at, uint32_t(copy.size() - at), out, &s1, &s2);
    at += used ? size_t(used) : 1;
  }
  return 0;
}

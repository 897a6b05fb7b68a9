// PCM sample data (8- and 16-bit) against its declared length and loop: sources read only the data
// they were given, and every sample they give is a finite number.
// fuzz-deps: audio_lib
#include <cmath>

#include "fuzz/seed_writer.h"
#include "fuzz/sound_harness.h"

namespace {

// A source: flags (1 looped, 2 two channels, 4 eight-bit), length - 1, loop start and end, the data.
std::string source(int flags, int length, int loopStart, int loopEnd, const std::string& data) {
  return fuzzseeds::bytes({flags, (length - 1) & 0xFF, (length - 1) >> 8, loopStart, loopEnd}) + data;
}

// A sine of `frames` frames, 16-bit little-endian or 8-bit, at full scale.
std::string sine(int frames, bool eightBit, int period) {
  std::string out;
  for (int i = 0; i < frames; ++i) {
    const double v = std::sin(6.283185307179586 * i / period);
    if (eightBit) {
      out.push_back(static_cast<char>(static_cast<int>(v * 127)));
    } else {
      const int s = static_cast<int>(v * 32767);
      out.push_back(static_cast<char>(s & 0xFF));
      out.push_back(static_cast<char>((s >> 8) & 0xFF));
    }
  }
  return out;
}

void writeSeeds() {
  const std::string extremes16 = fuzzseeds::bytes({0x00, 0x80, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x7F});
  fuzzseeds::writeIfAsked({
      {"oneshot16", source(0, 64, 0, 0, sine(64, false, 16))},
      {"looped16", source(1, 64, 8, 40, sine(64, false, 32))},
      {"stereo16", source(2, 32, 0, 0, sine(64, false, 8))},
      {"stereo_looped16", source(3, 48, 47, 0, sine(96, false, 12))},
      {"oneshot8", source(4, 100, 0, 0, sine(100, true, 25))},
      {"looped8", source(5, 100, 99, 0, sine(100, true, 10))},
      {"stereo_looped8", source(7, 50, 10, 20, sine(100, true, 7))},
      {"one_frame16", source(1, 1, 0, 0, fuzzseeds::bytes({0xFF, 0x7F}))},
      {"extremes16", source(1, 4, 1, 2, extremes16)},
      {"data_short_of_length", source(0, 1000, 0, 0, sine(10, false, 5))},
      {"data_beyond_length", source(4, 8, 3, 3, sine(300, true, 9))},
      {"long16", source(1, 4000, 200, 250, sine(4000, false, 441))},
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool seeded = (writeSeeds(), true);
  (void)seeded;
  if (size < 1) return 0;
  fuzzsound::runSource((data[0] & 4) ? 9 : 8, data, size, true);
  return 0;
}

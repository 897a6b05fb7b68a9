// Arbitrary bytes as a controller configuration file: parsing stays inside the text, and whatever is
// accepted is written back in a form that reads back the same.
// fuzz-deps: shell_input shell_test_doubles
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/seed_writer.h"
#include "shell/input/controller_config.h"

namespace {

// Configuration files: blocks of every shape, both line endings, dead zones of one and two values, and
// damaged blocks.
void writeSeeds() {
  fuzzseeds::writeIfAsked({
      {"lf_lines.dat", "PLATFORM=PC\n[A]\nDEADZONES=0.3\n1|0|2\n2|0|2\n[B]\nDEADZONES=5.0,0.4\n1|0|2\n2|0|2\nENDOFFILE\n"},
      {"two_blocks.dat",
       "PLATFORM=PC\r\n\r\n[Keyboard|]\r\nDEADZONES=0.0,0.0\r\n57|0|2,28|1|2,203|20|2,205|21|2\r\n44|0|2,45|1|2\r\n"
       "[Gamepad Pro|GP Pro|Default]\r\nDEADZONES=0.2,0.25\r\n0|0|2,1|1|2,0|20|7,0|21|8,0|16|20\r\n1|0|2,0|1|2\r\n"
       "ENDOFFILE\r\n"},
      {"one_block.dat", "PLATFORM=PC\n[Pad|Default]\nDEADZONES=0.1\n0|0|2\nENDOFFILE\n"},
      {"many_presets.dat",
       "PLATFORM=PC\n[Pad|One|Two|Three|Default]\nDEADZONES=0.1,0.2\n0|0|2\n1|1|2\n2|2|2\n3|3|2\nENDOFFILE\n"},
      {"long_lines.dat",
       "PLATFORM=PC\n[Keyboard|]\nDEADZONES=0.0\n"
       "1|0|2,2|1|2,3|2|2,4|3|2,5|4|2,6|5|2,7|6|2,8|7|2,9|8|2,10|9|2,11|10|2,12|11|2,13|12|2,14|13|2\nENDOFFILE\n"},
      {"no_end.dat", "PLATFORM=PC\n[A]\nDEADZONES=0.3\n1|0|2\n"},
      {"no_platform.dat", "[A]\nDEADZONES=0.3\n1|0|2\nENDOFFILE\n"},
      {"bad_numbers.dat", "PLATFORM=PC\n[A]\nDEADZONES=x,-1e40\n-1|99999|2\n1|0|\n|||\nENDOFFILE\n"},
      {"empty_blocks.dat", "PLATFORM=PC\n[]\n[|]\n[A|]\nDEADZONES=\nENDOFFILE\n"},
      {"unclosed_name.dat", "PLATFORM=PC\n[Pad|Default\nDEADZONES=0.1\n0|0|2\nENDOFFILE\n"},
      {"other_platform.dat", "PLATFORM=XX\r\n[A]\r\nDEADZONES=0.5,0.5,0.5\r\n1|0|2\r\nENDOFFILE\r\n"},
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool seeded = (writeSeeds(), true);
  (void)seeded;
  // A copy of exactly the input's size, so that any read past the text is caught.
  std::vector<char> text(data, data + size);
  ControllerConfigFile* f = ControllerConfigFile::Parse(text.data(), text.size(), "unused");
  if (!f) return 0;
  size_t length = 0;
  char* written = f->Format(&length);
  if (!written) std::abort();
  ControllerConfigFile* g = ControllerConfigFile::Parse(written, length, "unused");
  if (!g || g->ConfigCount() != f->ConfigCount() || g->PresetCount() != f->PresetCount() ||
      g->defaultConfig != f->defaultConfig)
    std::abort();
  for (int32_t c = 0; c < f->ConfigCount(); ++c)
    for (int32_t p = 0; p < f->PresetCount(); ++p) {
      const int32_t n = f->PresetEntryCount(c, p);
      if (g->PresetEntryCount(c, p) != n || g->PresetDeadZone(c, p) != f->PresetDeadZone(c, p)) std::abort();
      if (n && std::memcmp(g->PresetEntries(c, p), f->PresetEntries(c, p), sizeof(DeviceMapping) * n) != 0)
        std::abort();
    }
  delete g;
  delete[] written;
  delete f;
  return 0;
}

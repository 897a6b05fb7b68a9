// Arbitrary bytes as a controller configuration file: parsing stays inside the text, and whatever is
// accepted is written back in a form that reads back the same.
// fuzz-deps: shell_input shell_test_doubles
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/input/controller_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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

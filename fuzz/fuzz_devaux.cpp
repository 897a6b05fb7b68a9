// Arbitrary bytes as the controller settings file: whatever the loader accepts must survive a save of
// the pads present and load again, with every line that was there still there.
// fuzz-deps: shell_input shell_test_doubles
// fuzz-flags: -fno-rtti
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/tunables/mirelin.h"
#include "fuzz/seed_writer.h"
#include "platform/file/filesys.h"
#include "shell/input/controller_config.h"
#include "shell/input/input_system.h"
#include "shell/input/poller.h"

namespace {

const char kConfig[] =
    "PLATFORM=PC\r\n[Keyboard|]\r\nDEADZONES=0.0\r\n57|0|2\r\n[Gamepad Pro|Default]\r\nDEADZONES=0.2\r\n"
    "0|0|2\r\nENDOFFILE\r\n";

class NamedPoller : public DevicePollerBase {
 public:
  NamedPoller() {
    const char* names[] = {"Keyboard", "Gamepad Pro", "Pad"};
    for (int slot = 0; slot < INPUT_SLOTS; ++slot) {
      readers[slot].info.Clear();
      readers[slot].info.slot = slot;
      readers[slot].info.type = slot == 0 ? DEVICE_KEYBOARDTEXT : slot == 1 ? DEVICE_MOUSE : DEVICE_PAD;
      const bool present = slot >= 2 && slot - 2 < 3;
      readers[slot].info.SetName(present ? names[slot - 2] : "No Pad connected");
      readers[slot].info.present = present;
    }
  }
  DeviceReader* GetReader(int slot) override { return slot >= 0 && slot < INPUT_SLOTS ? &readers[slot] : nullptr; }
  struct NullReader : DeviceReader {
    void Read(DeviceRecord* out) override { out->Clear(RECORD_NONE); }
  } readers[INPUT_SLOTS];
};

std::string g_folder, g_file;
std::vector<uint64_t> g_block((Mirelin::TableBytes(64) + 16 * 1024) / 8);
Mirelin g_db;
ControllerConfigFile* g_config = nullptr;

void setup() {
  char tmpl[] = "/tmp/fuzzdevauxXXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_folder = tmpl;
  g_file = g_folder + "/devaux.dat";
  FILESYS_init(0, 0, 0);
  g_db.InitInPlace(64, g_block.data(), g_block.size() * 8, nullptr, 0, nullptr);
  g_config = ControllerConfigFile::Parse(kConfig, std::strlen(kConfig), "unused");
  if (!g_config) std::abort();
}

// Lines of present pads and of others, with every line ending, and damaged lines.
void writeSeeds() {
  fuzzseeds::writeIfAsked({
      {"two_pads", "Keyboard| 80|  0|  0|\r\nGamepad Pro| 50|  1|  1|\r\n"},
      {"lone_return", "Other Pad|  7|  1|  1|\r"},
      {"no_line_end", "Old Pad|  7|  1|  1|\n\nPad| 10|  0|  0|"},
      {"all_present", "Keyboard|100|  1|  0|\nGamepad Pro|  0|  0|  1|\nPad| 55|  1|  1|\n"},
      {"absent_only", "Wheel| 20|  1|  0|\r\nStick Two| 99|  0|  1|\r\nArcade Box|  1|  1|  1|\r\n"},
      {"mixed_endings", "Pad| 30|  0|  1|\r\nWheel| 40|  1|  1|\nKeyboard| 60|  1|  0|\r"},
      {"duplicates", "Pad| 10|  0|  0|\nPad| 90|  1|  1|\nWheel| 10|  0|  0|\nWheel| 11|  0|  0|\n"},
      {"out_of_range", "Pad|999| -1|  7|\nGamepad Pro|-40|  2|  2|\nWheel|  x|  y|  z|\n"},
      {"short_fields", "Pad|\nGamepad Pro| 50\n|  1|  1|\n||||\n"},
      {"long_name", std::string(300, 'N') + "| 50|  1|  1|\r\nKeyboard| 80|  0|  0|\r\n"},
      {"blank_and_spaces", "\r\n   \r\n\tPad| 10|  0|  0|\r\nPad | 20|  0|  0|\r\n"},
  });
}

std::string readBack() {
  std::string text;
  if (FILE* f = std::fopen(g_file.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), writeSeeds(), true);
  (void)ready;
  FILE* f = std::fopen(g_file.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  NamedPoller poller;
  if (!GuiLoadControllerSettings(&poller, g_db, g_folder.c_str())) return 0;
  // Some values to write: the loaded ones, moved a little.
  g_db.SetInt("OPTIONS/AUTO_SWITCH_LEVEL1", static_cast<int32_t>(size % 101));
  if (!SaveControllerSettings(&poller, g_config, g_db, g_folder.c_str())) return 0;  // too large: left as it was
  const std::string saved = readBack();
  if (!GuiLoadControllerSettings(&poller, g_db, g_folder.c_str())) std::abort();
  // A second save changes nothing more: the pads' lines are replaced where they stand.
  if (!SaveControllerSettings(&poller, g_config, g_db, g_folder.c_str()) || readBack() != saved) std::abort();
  // Every line of the input that names no present pad is kept as it was.
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  while (pos < input.size()) {
    size_t end = input.find('\n', pos);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = end + 1;
    if (line.empty()) continue;
    const std::string name = line.substr(0, line.find('|'));
    if (name == "Keyboard" || name == "Gamepad Pro" || name == "Pad") continue;
    if (saved.find(line) == std::string::npos) std::abort();
  }
  return 0;
}

// The small parsers of outside text met at start-up: the user's "user-dirs.dirs", the change-list file
// "data/cl.bin", the "RESOLUTION" setting and the command-line filter. Each reads only the text given
// and answers within its stated bounds.
// Input: a selector byte (0 user-dirs, 1 change list, 2 resolution, 3 command line), then the text.
// fuzz-deps: shell_boot shell_tasks foundation_system platform_file platform_memory platform_core host_os
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/system/fileio.h"
#include "fuzz/seed_writer.h"
#include "platform/core/sys.h"
#include "shell/boot/boot.h"
#include "shell/boot/config.h"
#include "shell/tasks/display.h"

namespace {

// Each parser's text: good forms and the faults met in the wild, a selector byte ahead of each.
void writeSeeds() {
  using std::string;
  const string nul(1, '\0');
  fuzzseeds::writeIfAsked({
      {"userdirs", nul + "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"},
      {"userdirs_absolute", nul + "# written by the desktop\nXDG_DOCUMENTS_DIR=\"/srv/docs/player\"\r\n"},
      {"userdirs_escapes", nul + "XDG_DOCUMENTS_DIR=\"$HOME/My\\ \\\"Docs\\\"\"\nXDG_DOCUMENTS_DIR=\"$HOME\"\n"},
      {"userdirs_faults", nul + "XDG_DOCUMENTS_DIR=$HOME/unquoted\nXDG_DOCUMENTS_DIR=\"relative/x\"\nXDG_DOCUMENTS_DIR=\"$HOME/" +
                              string(80, 'd') + "\""},
      {"changelist", "\x01" "123456"},
      {"changelist_text", "\x01" "CL 98765 built\r\n"},
      {"changelist_huge", "\x01" "99999999999999999999"},
      {"resolution", "\x02" "1024x768x32"},
      {"resolution_two_parts", "\x02" "1920X1080"},
      {"resolution_faults", "\x02" "0x-5x17"},
      {"resolution_huge", "\x02" "99999x99999x24"},
      {"commandline", "\x03" "-SKIP_BE" + nul + "-HOME_TEAM=3" + nul + "--bad" + nul + "=x"},
      {"commandline_many", "\x03" "-A=1" + nul + "-B=2" + nul + "-C" + nul + "-D=four" + nul + "-E=5" + nul + "-F=6"},
      {"commandline_odd", "\x03" + nul + "-" + nul + "-=" + nul + "-X==" + nul + "--" + nul + "plain"},
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    writeSeeds();
    PRINT_enablechannel(PRINT_CH_ALERT, false);
    return true;
  }();
  (void)quiet;
  if (size < 1) return 0;
  // A copy of exactly the text's size, so that a read past it is caught.
  std::vector<char> text(data + 1, data + size);
  switch (data[0] % 4) {
    case 0: {
      char out[64];
      if (SHELL_parseUserDirs(text.data(), text.size(), "/home/player", out, sizeof out)) {
        if (std::strlen(out) >= sizeof out || out[0] != '/') std::abort();
      }
      break;
    }
    case 1: {
      int32_t number = 0;
      (void)GAME_parseChangeList(text.data(), text.size(), &number);
      break;
    }
    case 2: {
      std::string setting(text.begin(), text.end());
      int w = 0, h = 0, d = 0;
      if (SHELL_parseResolution(setting.c_str(), &w, &h, &d)) {
        if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || (d != 16 && d != 24 && d != 32)) std::abort();
      }
      break;
    }
    default: {
      // Arguments split at NUL bytes, as a program's arguments arrive.
      std::string all(text.begin(), text.end());
      std::vector<std::string> parts;
      size_t start = 0;
      for (size_t i = 0; i <= all.size(); ++i)
        if (i == all.size() || all[i] == '\0') {
          parts.push_back(all.substr(start, i - start));
          start = i + 1;
        }
      std::vector<const char*> arguments;
      for (const std::string& p : parts) arguments.push_back(p.c_str());
      std::vector<const char*> kept(4);
      const int n = SHELL_filterArguments(static_cast<int>(arguments.size()), arguments.data(), kept.data(),
                                          static_cast<int>(kept.size()), false);
      if (n < 0 || n > static_cast<int>(kept.size())) std::abort();
      for (int i = 0; i < n; ++i)
        if (!SHELL_checkArgument(kept[i], nullptr)) std::abort();
      break;
    }
  }
  return 0;
}

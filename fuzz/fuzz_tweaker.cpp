// Settings text read back into the debug tweaker's menus; whatever the text did, the menus' own text
// then reads back without changing them.
// fuzz-deps: platform_window
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/seed_writer.h"
#include "platform/window/tweaker.h"

namespace {

TweakerSystem* make_system() {
  static TweakerSystem system;
  TweakerMenu* root = TWEAKER_root(&system);
  TweakerMenu* camera = TWEAKER_addmenu(root, "camera");
  TweakerMenu* lens = TWEAKER_addmenu(camera, "lens");
  TWEAKER_addtext(camera, "zoom", "1.0");
  TWEAKER_addtext(lens, "focal", "35");
  TWEAKER_addtext(root, "speed", "50");
  return &system;
}

// Settings lines for known and new items, at every depth, with both separators, both line endings,
// quoting faults and long values.
void writeSeeds() {
  fuzzseeds::writeIfAsked({
      {"paths.txt", "\"camera\" \"zoom\" \"1.5\"\n\"camera/lens\" \"focal\" \"50\"\n"},
      {"items.txt", "\"\" \"speed\" \"75\"\r\n\"camera\\lens\" \"focal\" \"24\"\n"},
      {"broken.txt", "\"camera\n\"\" \"zoom\n\"\"x\"speed\" \"1\"\n"},
      {"new_items.txt", "\"camera\" \"roll\" \"3\"\n\"audio\" \"volume\" \"0.8\"\n\"audio/mix\" \"bass\" \"2\"\n"},
      {"deep.txt", "\"a/b/c/d/e/f/g/h\" \"x\" \"1\"\n\"a/b/c/d/e/f/g/h\" \"y\" \"2\"\n"},
      {"empty_values.txt", "\"camera\" \"zoom\" \"\"\n\"\" \"speed\" \"\"\n\"\" \"\" \"\"\n"},
      {"long_value.txt", "\"\" \"speed\" \"" + std::string(600, '9') + "\"\n"},
      {"spaces.txt", "  \"camera\"   \"zoom\"\t\"2.0\"  \r\n\"camera\"\"zoom\"\"3\"\n"},
      {"no_quotes.txt", "camera zoom 1.0\nspeed 5\n\"camera\" zoom \"4\"\n"},
      {"embedded_nul.txt", std::string("\"\" \"speed\" \"1") + '\0' + " 2\"\n\"camera\" \"zoom\" \"9\""},
      {"separators.txt", "\"/camera/\" \"zoom\" \"1\"\n\"camera//lens\" \"focal\" \"2\"\n\"\\\" \"speed\" \"3\"\n"},
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TweakerSystem* system = (writeSeeds(), make_system());
  TweakerMenu* root = TWEAKER_root(system);
  TWEAKER_readtext(root, reinterpret_cast<const char*>(data), size);
  static char out[16384], again[16384];
  const int n = TWEAKER_write(root, out, sizeof(out));
  if (n < 0 || n >= static_cast<int>(sizeof out)) std::abort();
  if (n + 1 < static_cast<int>(sizeof out)) {
    // The menus' own text, read back, changes nothing.
    TWEAKER_readtext(root, out, static_cast<size_t>(n));
    const int m = TWEAKER_write(root, again, sizeof(again));
    if (m != n || std::memcmp(out, again, static_cast<size_t>(n)) != 0) std::abort();
  }
  return 0;
}

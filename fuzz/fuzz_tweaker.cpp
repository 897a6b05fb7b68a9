// Settings text read back into the debug tweaker's menus.
// fuzz-deps: platform_window
#include <cstddef>
#include <cstdint>
#include <cstring>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TweakerSystem* system = make_system();
  TweakerMenu* root = TWEAKER_root(system);
  TWEAKER_readtext(root, reinterpret_cast<const char*>(data), size);
  char out[512];
  TWEAKER_write(root, out, sizeof(out));
  return 0;
}

// Sound module images: whatever the bytes, loading checks the whole image and refuses what does not
// fit; an accepted module's patches run their programs over bounded working areas, play, post and
// unload without touching memory outside the image, the instances or the library heap. Unloaded, the
// module leaves nothing behind: the module list is as before and a new event instance has no taker.
// fuzz-deps: audio_lib testkit_base
#include <cstring>

#include "audio/lib/patch.h"
#include "fuzz/sound_library.h"

namespace {
void* placeInImage(void* image, uint32_t, uint32_t) { return image; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsound::start();
  const int modulesBefore = SND_modulecount();
  // A 4-byte aligned copy of exactly the data, so any read past it is caught.
  std::vector<uint32_t> store(size / 4 + 1);
  uint8_t* image = reinterpret_cast<uint8_t*>(store.data());
  std::memcpy(image, data, size);
  int key = SND_loadbank(image, uint32_t(size), "module", 0, placeInImage);
  if (key > 0) {
    VOKS_HANDLE hit;
    VOKS_DESC desc{"hit", 7, 1};
    VOKS_findevent(&hit, &desc);
    // The registry carries no size for an event's parameters: a patch may copy up to 255 words, so
    // posters hand a block that long.
    int32_t args[256] = {1, 2, 0, -1, 100, 32767, 4096, 0};
    VOKS_INSTANCE* held = nullptr;
    VOKS_postevent(&hit, args, &held);
    VOKS_postevent(&hit, args, nullptr);
    for (int i = 0; i < 6; ++i) {
      snd::patch_tick(nullptr);
      fuzzsound::render(256);
      args[0] = i & 1;
      if (held) VOKS_updateinstance(held, args);
    }
    if (held) VOKS_releaseinstance(held);
    snd::patch_tick(nullptr);
    if (SND_unloadbank(key) != 0) std::abort();
    // Unloaded, the module is gone from the list and from the event: nothing takes up a new instance.
    if (SND_modulecount() != modulesBefore) std::abort();
    VOKS_INSTANCE* after = nullptr;
    if (VOKS_postevent(&hit, args, &after) == 0) {
      int references = 0;
      if (after == nullptr || VOKS_instancerefcount(after, &references) != 0 || references != 1) std::abort();
      VOKS_releaseinstance(after);
    }
  }
  return 0;
}

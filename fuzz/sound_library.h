// Shared by the module and stream harnesses: the sound library started once over the fake output
// device with its mixer run by hand, and a registry holding the items the seeds bind to.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/lib/output.h"
#include "audio/lib/snd.h"
#include "audio/lib/snd_internal.h"
#include "audio/lib/voks.h"
#include "host/audio/audio.h"
#include "testkit/sound_writer.h"

namespace fuzzsound {

struct MallocHost : AllocatorInterface {
  void* Alloc(uint32_t size, const AllocHint*) override { return std::malloc(size); }
  void Free(void* p, int) override { std::free(p); }
  int AddRef() override { return 1; }
  int Release() override { return 0; }
};

inline void start() {
  static bool started = false;
  if (started) return;
  started = true;
  static MallocHost host;
  static std::vector<uint8_t> registry = testkit::writeVoksModule(7, {{2, "report"}}, {{1, "hit"}}, {{3, "level", 5}});
  VOKS_sethost(&host);
  VOKS_init();
  if (VOKS_registermodule(registry.data(), uint32_t(registry.size())) != 0) std::abort();
  host::audio_select(host::AUDIO_FAKE);
  snd::output_setmanual(true);
  alignas(64) static uint8_t heap[1 << 20];
  SND_setmemory(0, heap, sizeof(heap));
  if (SND_start(0x090600) != 0 || !SND_isstarted()) std::abort();
}

inline void render(int frames) {
  static std::vector<int16_t> out;
  out.resize(size_t(frames) * 8);
  SND_lock();
  snd::mixer_render(out.data(), frames);
  SND_unlock();
}

}  // namespace fuzzsound

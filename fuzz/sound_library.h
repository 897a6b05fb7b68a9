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

namespace fuzzsound {

struct MallocHost : AllocatorInterface {
  void* Alloc(uint32_t size, const AllocHint*) override { return std::malloc(size); }
  void Free(void* p, int) override { std::free(p); }
  int AddRef() override { return 1; }
  int Release() override { return 0; }
};

// Registry module 7: function 2 "report", event 1 "hit", variable 3 "level".
inline std::vector<uint8_t> registryImage() {
  std::vector<uint8_t> out(0x28 + 12 + 12 + 16, 0);
  auto p16 = [&](size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
  };
  auto p32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
  };
  auto name = [&](const char* n) {
    uint32_t off = uint32_t(out.size());
    for (const char* c = n; *c; ++c) out.push_back(uint8_t(*c));
    out.push_back(0);
    return off;
  };
  p16(0x0A, 1), p16(0x0C, 1), p16(0x0E, 1), p16(0x10, 7);
  uint32_t report = name("report"), hit = name("hit"), level = name("level");
  p32(0x28 + 4, report), p16(0x28 + 8, 2);
  p32(0x34 + 4, hit), p16(0x34 + 8, 1);
  p32(0x40 + 4, 5), p32(0x40 + 8, level), p16(0x40 + 12, 3);
  return out;
}

inline void start() {
  static bool started = false;
  if (started) return;
  started = true;
  static MallocHost host;
  static std::vector<uint8_t> registry = registryImage();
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

// The relocatable-object loader: an object of 200 symbols (150 of its own, 20 of them typed objects
// with twins, and 50 names found in a symbol pool of 400) and 1,000 relocations (32-bit words naming
// the image, the pool and the typed objects, 16-bit pairs, jumps) loaded and unloaded. Goal: a load
// under 200 microseconds. The image is copied back before each load (the copy is measured apart).
// bench-deps: qvgl_render testkit_base
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvgl/render/hooks.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/symbols.h"
#include "testkit/elf32_writer.h"

namespace {

using W = testkit::Elf32Writer;

struct Twin {
  uint32_t first;
};
void* makeTwin(void* image, DynamicLoader*, const char*) {
  auto* t = static_cast<Twin*>(QVGL::Alloc(sizeof(Twin), "bench twin"));
  std::memcpy(&t->first, image, 4);
  return t;
}
void endTwin(void* object) { QVGL::Free(object, sizeof(Twin)); }

std::vector<uint8_t> makeImage() {
  static float pool[400][4];
  for (int i = 0; i < 400; ++i) QVGL::AddSymbol(("&Bench::gPool" + std::to_string(i)).c_str(), pool[i]);
  g_loadTypeRegistry.Register("Bench::Object", reinterpret_cast<TypeFunction>(makeTwin),
                              reinterpret_cast<TypeFunction>(endTwin));
  W w;
  const int data = w.Section(".data", std::vector<uint8_t>(4000, 0));
  const int code = w.Section(".text", std::vector<uint8_t>(1200, 0));
  const int objects = w.Section(".objects", std::vector<uint8_t>(20 * 48, 0));
  std::vector<int> own, typed, outside;
  for (int i = 0; i < 130; ++i) own.push_back(w.Symbol("local_" + std::to_string(i), i % 2 ? data : code, 8u * i));
  for (int i = 0; i < 20; ++i) typed.push_back(w.Symbol(W::Typed("Bench::Object", "object" + std::to_string(i)), objects, 48u * i));
  for (int i = 0; i < 50; ++i) outside.push_back(w.Symbol("&Bench::gPool" + std::to_string(i * 7)));
  int n = 0;
  for (uint32_t i = 0; i < 700; ++i, ++n) {
    const int kind = i % 7;
    const int symbol = kind < 3 ? own[i % own.size()] : kind < 6 ? outside[i % outside.size()] : typed[i % typed.size()];
    w.Relocation(data, 4 * i, W::kR32, symbol);
  }
  for (uint32_t i = 0; i < 100; ++i, n += 2) {
    w.Relocation(code, 8 * i, W::kRHi16, own[i % own.size()]);
    w.Relocation(code, 8 * i + 4, W::kRLo16, own[i % own.size()]);
  }
  for (uint32_t i = 0; i < 100; ++i, ++n) w.Relocation(code, 800 + 4 * i, W::kR26, own[(i * 3) % own.size()]);
  if (n != 1000) std::abort();
  return w.Build();
}

const std::vector<uint8_t>& Image() {
  static const std::vector<uint8_t> image = makeImage();
  return image;
}

void BM_LoadObject(benchmark::State& state) {
  const std::vector<uint8_t>& image = Image();
  std::vector<uint8_t> work(image.size());
  for (auto _ : state) {
    std::memcpy(work.data(), image.data(), image.size());
    DynamicLoader loader;
    if (!loader.Load(work.data(), static_cast<uint32_t>(work.size()), nullptr)) state.SkipWithError(loader.GetError());
    benchmark::DoNotOptimize(loader.GetImportCount());
    loader.Unload();
  }
  state.counters["symbols"] = 200;
  state.counters["relocations"] = 1000;
  state.counters["bytes"] = static_cast<double>(image.size());
}
BENCHMARK(BM_LoadObject)->Unit(benchmark::kMicrosecond);

// What the copy before each load costs on its own.
void BM_CopyImage(benchmark::State& state) {
  const std::vector<uint8_t>& image = Image();
  std::vector<uint8_t> work(image.size());
  for (auto _ : state) {
    std::memcpy(work.data(), image.data(), image.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyImage)->Unit(benchmark::kMicrosecond);

}  // namespace

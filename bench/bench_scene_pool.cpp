// The scene's small-object pool behind the graphics library's allocation hooks: one allocation and its
// free of 16 and of 32 bytes (a list pop and push), alone and with 64 blocks held between them, as the
// library holds them while it loads objects. The goal is under 20 ns a pair.
// bench-deps: scene_core
#include <benchmark/benchmark.h>

#include <cstdint>

#include "foundation/system/allocator.h"
#include "scene/core/pool.h"

namespace {

void ensurePool() {
  static bool made = [] {
    System::RealMemory::Create(32 << 20);
    SGSM_createSmallObjectPool();
    return true;
  }();
  (void)made;
}

void BM_PoolPair(benchmark::State& state) {
  ensurePool();
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* block = SGR_allocHook(size, "QVGL::bench");
    benchmark::DoNotOptimize(block);
    SGR_freeHook(block, size);
  }
}
BENCHMARK(BM_PoolPair)->Arg(16)->Arg(32);

void BM_PoolPairsHeld(benchmark::State& state) {
  ensurePool();
  const size_t size = static_cast<size_t>(state.range(0));
  void* held[64];
  for (auto _ : state) {
    for (void*& b : held) b = SGR_allocHook(size, "QVGL::bench");
    benchmark::DoNotOptimize(held);
    for (void* b : held) SGR_freeHook(b, size);
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_PoolPairsHeld)->Arg(16)->Arg(32);

}  // namespace

// Throughput of the memory routines the game calls (MEM_copy, MEM_set, MEM_clear) against the C
// library, from sizes that live in the first-level cache to sizes far beyond the last-level cache.
// Every benchmark checks its result once, so a fast wrong routine cannot win.
// bench-deps: platform_core
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/cpu.h"
#include "platform/core/memfast.h"

namespace {

void fail(benchmark::State& state, const char* what) { state.SkipWithError(what); }

// Sizes from 4 KB to 256 MB, four steps a decade or so.
void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {4ll << 10, 64ll << 10, 1ll << 20, 8ll << 20, 32ll << 20, 256ll << 20}) b->Arg(n);
}

template <typename Copy>
void copy_bench(benchmark::State& state, Copy copy) {
  size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> src(n), dst(n + 64);
  for (size_t i = 0; i < n; ++i) src[i] = static_cast<uint8_t>(i * 131 + 7);
  copy(dst.data() + 1, src.data(), n);
  if (memcmp(dst.data() + 1, src.data(), n) != 0) return fail(state, "copy gave other bytes");
  for (auto _ : state) {
    copy(dst.data() + 1, src.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

template <typename Fill>
void fill_bench(benchmark::State& state, uint32_t value, Fill fill) {
  size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> dst(n + 64, 0xEE);
  fill(dst.data() + 1, value, n);
  // dst + 1 is odd: the head takes the low byte, then the low half-word, then whole words.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&value);
  bool ok = dst[0] == 0xEE && dst[n + 1] == 0xEE && dst[1] == b[0];
  for (size_t i = 4; ok && i + 4 <= n; i += 4097) {
    size_t a = (reinterpret_cast<uintptr_t>(dst.data() + i)) & 3;
    ok = dst[i] == b[a];
  }
  if (!ok) return fail(state, "fill gave other bytes");
  for (auto _ : state) {
    fill(dst.data() + 1, value, n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_MEM_copy(benchmark::State& s) { copy_bench(s, [](void* d, const void* p, size_t n) { MEM_copy(d, p, n); }); }
void BM_memcpy(benchmark::State& s) { copy_bench(s, [](void* d, const void* p, size_t n) { memcpy(d, p, n); }); }
void BM_MEM_copy_plain(benchmark::State& s) {
  copy_bench(s, [](void* d, const void* p, size_t n) { MEM_copywith(MEM_PLAIN, d, p, n); });
}

void BM_MEM_clear(benchmark::State& s) { fill_bench(s, 0, [](void* d, uint32_t, size_t n) { MEM_clear(d, n); }); }
void BM_MEM_set_byte(benchmark::State& s) {
  fill_bench(s, 0x5A5A5A5Au, [](void* d, uint32_t v, size_t n) { MEM_set(d, v, n); });
}
void BM_MEM_set_pattern(benchmark::State& s) {
  fill_bench(s, 0x11223344u, [](void* d, uint32_t v, size_t n) { MEM_set(d, v, n); });
}
void BM_MEM_set_words(benchmark::State& s) {
  fill_bench(s, 0x11223344u, [](void* d, uint32_t v, size_t n) { MEM_setwith(MEM_MMX, d, v, n); });
}
void BM_memset(benchmark::State& s) {
  fill_bench(s, 0x5A5A5A5Au, [](void* d, uint32_t v, size_t n) { memset(d, static_cast<int>(v & 0xFF), n); });
}

}  // namespace

BENCHMARK(BM_MEM_copy)->Apply(sizes);
BENCHMARK(BM_memcpy)->Apply(sizes);
BENCHMARK(BM_MEM_copy_plain)->Apply(sizes);
BENCHMARK(BM_MEM_clear)->Apply(sizes);
BENCHMARK(BM_MEM_set_byte)->Apply(sizes);
BENCHMARK(BM_MEM_set_pattern)->Apply(sizes);
BENCHMARK(BM_MEM_set_words)->Apply(sizes);
BENCHMARK(BM_memset)->Apply(sizes);

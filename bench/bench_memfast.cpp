// Throughput of the memory routines against the C library, in and out of cache.
// bench-deps: platform_core
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/core/cpu.h"
#include "platform/core/memfast.h"

namespace {

void copy_with(benchmark::State& state, MEM_ROUTINE routine) {
  size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> src(n, 1), dst(n + 64);
  for (auto _ : state) {
    MEM_copywith(routine, dst.data() + 1, src.data(), n);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_CopyPlain(benchmark::State& s) { copy_with(s, MEM_PLAIN); }
void BM_CopyStream(benchmark::State& s) { copy_with(s, MEM_SSE); }
void BM_Memcpy(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> src(n, 1), dst(n + 64);
  for (auto _ : state) {
    memcpy(dst.data() + 1, src.data(), n);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void fill_with(benchmark::State& state, MEM_ROUTINE routine) {
  size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> dst(n + 64);
  for (auto _ : state) {
    MEM_setwith(routine, dst.data() + 1, 0, n);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
void BM_FillPlain(benchmark::State& s) { fill_with(s, MEM_PLAIN); }
void BM_FillWords(benchmark::State& s) { fill_with(s, MEM_MMX); }
void BM_FillStream(benchmark::State& s) { fill_with(s, MEM_SSE); }

}  // namespace

BENCHMARK(BM_CopyPlain)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_CopyStream)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_Memcpy)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_FillPlain)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_FillWords)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_FillStream)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

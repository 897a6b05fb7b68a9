// Packed data: unpack speed against zlib's inflate on the same data, pack speed and ratio.
// bench-deps: platform_file z
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file/lz.h"

namespace {

// About 4 MB of data shaped like the game's files: ini and script text, database-like records,
// texture-like pixel rows and a little noise. Deterministic.
const std::vector<uint8_t>& benchData() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> out;
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    const char* words[] = {"PLAYER", "TEAM", "SPEED", "=", "1", "0.75", "\n", "[AI]", "PASS_WEIGHT", "SHOT",
                           "keeper", "striker", "; tuned for the wet pitch", "STADIUM_", "KIT_COLOUR", " "};
    while (out.size() < (4u << 20)) {
      switch (next() % 4) {
        case 0:  // text
          for (int i = 0; i < 400; ++i) {
            const char* w = words[next() % 16];
            out.insert(out.end(), w, w + std::strlen(w));
            if (next() % 5 == 0) {
              const std::string n = std::to_string(next() % 1000);
              out.insert(out.end(), n.begin(), n.end());
            }
          }
          break;
        case 1:  // records: fixed layout, slowly varying fields
          for (int r = 0; r < 200; ++r) {
            const uint32_t id = static_cast<uint32_t>(out.size() / 32);
            uint8_t rec[32] = {};
            std::memcpy(rec, &id, 4);
            rec[4] = static_cast<uint8_t>(next() % 4);
            rec[8] = static_cast<uint8_t>(next() % 100);
            rec[12] = 0xFF;
            out.insert(out.end(), rec, rec + 32);
          }
          break;
        case 2:  // pixels: gradients with noise in the low bits
          for (int x = 0; x < 4096; ++x) {
            out.push_back(static_cast<uint8_t>(x / 16));
            out.push_back(static_cast<uint8_t>(128 + (next() % 3)));
            out.push_back(static_cast<uint8_t>(200));
            out.push_back(0xFF);
          }
          break;
        case 3:  // noise
          for (int i = 0; i < 1024; ++i) out.push_back(static_cast<uint8_t>(next()));
          break;
      }
    }
    out.resize(4u << 20);
    return out;
  }();
  return data;
}

std::vector<uint8_t> packed() {
  const auto& data = benchData();
  std::vector<uint8_t> out(PACK_bound(data.size()));
  out.resize(PACK_compress(data.data(), data.size(), out.data(), out.size(), true));
  return out;
}

std::vector<uint8_t> deflated() {
  const auto& data = benchData();
  uLongf n = compressBound(data.size());
  std::vector<uint8_t> out(n);
  if (compress2(out.data(), &n, data.data(), data.size(), 6) != Z_OK) std::abort();
  out.resize(n);
  return out;
}

void BM_Unpack(benchmark::State& state) {
  const auto& data = benchData();
  const std::vector<uint8_t> block = packed();
  std::vector<uint8_t> out(data.size());
  for (auto _ : state) {
    if (PACK_unpack(block.data(), block.size(), out.data(), out.size()) != data.size()) std::abort();
    benchmark::ClobberMemory();
  }
  if (out != data) std::abort();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
  state.counters["ratio"] = static_cast<double>(block.size()) / data.size();
}

void BM_ZlibInflate(benchmark::State& state) {
  const auto& data = benchData();
  const std::vector<uint8_t> block = deflated();
  std::vector<uint8_t> out(data.size());
  for (auto _ : state) {
    uLongf n = out.size();
    if (uncompress(out.data(), &n, block.data(), block.size()) != Z_OK || n != data.size()) std::abort();
    benchmark::ClobberMemory();
  }
  if (out != data) std::abort();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
  state.counters["ratio"] = static_cast<double>(block.size()) / data.size();
}

void BM_Pack(benchmark::State& state) {
  const auto& data = benchData();
  std::vector<uint8_t> out(PACK_bound(data.size()));
  size_t n = 0;
  for (auto _ : state) {
    n = PACK_compress(data.data(), data.size(), out.data(), out.size(), true);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
  state.counters["ratio"] = static_cast<double>(n) / data.size();
}

void BM_ZlibDeflate6(benchmark::State& state) {
  const auto& data = benchData();
  for (auto _ : state) benchmark::DoNotOptimize(deflated());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}

}  // namespace

BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate6)->Unit(benchmark::kMillisecond);

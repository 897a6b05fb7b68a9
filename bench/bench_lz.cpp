// Packed data: unpack speed against zlib's inflate on the same data; pack speed and ratio against
// deflate at levels 1, 6 and 9 on several kinds of data. Every packed and deflated output is unpacked
// once and compared with its input before it is timed.
//
// Run pinned to one core (taskset -c N) and compare the ratios within one run; absolute times move
// with whatever else the machine is doing.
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
std::vector<uint8_t> mixedData() {
  return [] {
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
}

// 1 MB drawn by a fixed generator.
template <typename Draw>
std::vector<uint8_t> generated(uint32_t seed, Draw draw) {
  std::vector<uint8_t> out;
  uint64_t state = 0x9E3779B97F4A7C15ull * (seed + 1);
  auto next = [&state] {  // xorshift64*: every bit of the result is well mixed
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
  };
  while (out.size() < (1u << 20)) draw(out, next);
  out.resize(1u << 20);
  return out;
}

enum DataSet { kMixed, kText, kRandom, kTwoLetters, kLongRuns, kDataSets };
const char* const kDataNames[kDataSets] = {"mixed", "text", "random", "two_letters", "long_runs"};

const std::vector<uint8_t>& benchData(int set = kMixed) {
  static const std::vector<uint8_t> sets[kDataSets] = {
      mixedData(),
      // Words of a small vocabulary with numbers, like the game's ini and script files.
      generated(1, [](std::vector<uint8_t>& out, auto& next) {
        static const char* const words[] = {"player", "team", "speed", "=", "pass", "shot", "keeper", "the",
                                            "striker", "wet", "pitch", "corner", "\n", "[ai]", "kit", "goal"};
        const char* w = words[next() % 16];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back(next() % 4 ? ' ' : '\n');
        if (next() % 6 == 0) {
          const std::string n = std::to_string(next() % 10000);
          out.insert(out.end(), n.begin(), n.end());
        }
      }),
      generated(2, [](std::vector<uint8_t>& out, auto& next) { out.push_back(static_cast<uint8_t>(next())); }),
      generated(3, [](std::vector<uint8_t>& out, auto& next) { out.push_back((next() & 1) ? 'a' : 'b'); }),
      // Runs of 1 to 1000 bytes of a few values, like masks and flat image areas.
      generated(4, [](std::vector<uint8_t>& out, auto& next) {
        out.insert(out.end(), 1 + next() % 1000, static_cast<uint8_t>(next() % 4 * 60));
      }),
  };
  return sets[set];
}

std::vector<uint8_t> packed(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(PACK_bound(data.size()));
  out.resize(PACK_compress(data.data(), data.size(), out.data(), out.size(), true));
  std::vector<uint8_t> back(data.size());
  if (out.empty() || PACK_unpack(out.data(), out.size(), back.data(), back.size()) != data.size() || back != data)
    std::abort();
  return out;
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& data, int level) {
  uLongf n = compressBound(data.size());
  std::vector<uint8_t> out(n);
  if (compress2(out.data(), &n, data.data(), data.size(), level) != Z_OK) std::abort();
  out.resize(n);
  return out;
}

void checkInflates(const std::vector<uint8_t>& block, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> back(data.size());
  uLongf n = back.size();
  if (uncompress(back.data(), &n, block.data(), block.size()) != Z_OK || n != data.size() || back != data)
    std::abort();
}

void BM_Unpack(benchmark::State& state) {
  const auto& data = benchData();
  const std::vector<uint8_t> block = packed(data);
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
  const std::vector<uint8_t> block = deflated(data, 6);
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

// Pack speed on data set range(0).
void BM_Pack(benchmark::State& state) {
  const auto& data = benchData(static_cast<int>(state.range(0)));
  state.SetLabel(kDataNames[state.range(0)]);
  const size_t expected = packed(data).size();
  std::vector<uint8_t> out(PACK_bound(data.size()));
  size_t n = 0;
  for (auto _ : state) {
    n = PACK_compress(data.data(), data.size(), out.data(), out.size(), true);
    benchmark::DoNotOptimize(n);
  }
  if (n != expected) std::abort();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
  state.counters["ratio"] = static_cast<double>(n) / data.size();
}

// Deflate speed on data set range(0) at level range(1).
void BM_ZlibDeflate(benchmark::State& state) {
  const auto& data = benchData(static_cast<int>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  state.SetLabel(std::string(kDataNames[state.range(0)]) + " level " + std::to_string(level));
  checkInflates(deflated(data, level), data);
  size_t n = 0;
  for (auto _ : state) {
    n = deflated(data, level).size();
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
  state.counters["ratio"] = static_cast<double>(n) / data.size();
}

}  // namespace

BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack)->DenseRange(0, kDataSets - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kDataSets - 1, 1), {1, 6, 9}})
    ->Unit(benchmark::kMillisecond);

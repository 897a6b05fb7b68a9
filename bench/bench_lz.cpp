// Packed data: unpack speed against zlib's inflate on the same data; pack speed and ratio against
// deflate at levels 1, 6 and 9 on several kinds of data. Every packed output is checked before it is
// timed: it must be byte for byte what the format's straightforward search writes, and unpack to its
// input; every deflated output must inflate to its input.
//
// --corpus=FOLDER adds a set of real text: every text file under the folder (hidden folders and
// build folders left out), in path order, joined into one source. The project's own tree is the
// usual choice: `bench_lz --corpus=.` from the top of the tree.
//
// Run pinned to one core (taskset -c N) with --benchmark_repetitions and compare the ratios within
// one run; absolute times move with whatever else the machine is doing. The run ends with a table of
// our pack time over deflate's at levels 1 and 6 per data set (below 1 is a win), from the medians
// when repetitions are asked for.
// bench-deps: platform_file testkit_pack z
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/file/lz.h"
#include "testkit/pack_reference.h"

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

// Every text file under a folder, in path order. Hidden folders and build folders are left out; a
// file with a zero byte in it is not text.
std::vector<uint8_t> folderCorpus(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  if (ec) {
    std::fprintf(stderr, "bench_lz: cannot read the folder %s: %s\n", folder.c_str(), ec.message().c_str());
    std::exit(2);
  }
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      if ((name.size() > 1 && name[0] == '.') || name == "build" || name.rfind("build-", 0) == 0)
        it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::vector<uint8_t> out;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end()) continue;
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  if (out.empty()) {
    std::fprintf(stderr, "bench_lz: no text files under %s\n", folder.c_str());
    std::exit(2);
  }
  return out;
}

enum DataSet { kMixed, kText, kRandom, kTwoLetters, kLongRuns, kCorpus, kDataSets };
const char* const kDataNames[kDataSets] = {"mixed", "text", "random", "two_letters", "long_runs", "corpus"};
std::string g_corpusFolder;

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
      g_corpusFolder.empty() ? std::vector<uint8_t>() : folderCorpus(g_corpusFolder),
  };
  return sets[set];
}

[[noreturn]] void fail(const char* what, const char* set) {
  std::fprintf(stderr, "bench_lz: %s on the %s data\n", what, set);
  std::abort();
}

// Our packed form of one data set, checked once: the straightforward search's bytes, and the input
// again when unpacked.
const std::vector<uint8_t>& packed(int set) {
  static std::map<int, std::vector<uint8_t>> checked;
  auto found = checked.find(set);
  if (found != checked.end()) return found->second;
  const std::vector<uint8_t>& data = benchData(set);
  std::vector<uint8_t> out(PACK_bound(data.size()));
  out.resize(PACK_compress(data.data(), data.size(), out.data(), out.size(), true));
  if (out != testkit::packStraightforward(data.data(), data.size())) fail("the packer differs from the format's search", kDataNames[set]);
  std::vector<uint8_t> back(data.size());
  if (out.empty() || PACK_unpack(out.data(), out.size(), back.data(), back.size()) != data.size() || back != data)
    fail("the packed form does not unpack to its input", kDataNames[set]);
  return checked[set] = std::move(out);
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
  const std::vector<uint8_t>& block = packed(kMixed);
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
  const size_t expected = packed(static_cast<int>(state.range(0))).size();
  std::vector<uint8_t> out(PACK_bound(data.size()));
  size_t n = 0;
  for (auto _ : state) {
    n = PACK_compress(data.data(), data.size(), out.data(), out.size(), true);
    benchmark::DoNotOptimize(n);
  }
  out.resize(n);
  if (out != packed(static_cast<int>(state.range(0))) || n != expected) fail("a timed pack differs", kDataNames[state.range(0)]);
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

// Prints the usual table and, at the end, our pack time over deflate's at levels 1 and 6 for every
// data set: the medians of repetitions when there are any, else the single runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const std::string name = run.run_name.str();
      if (median || !medians_.count(name)) times_[name] = run.GetAdjustedCPUTime();
      if (median) medians_[name] = true;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-12s %12s %12s %12s %10s %10s\n", "data", "ours (ms)", "deflate 1", "deflate 6", "ours/d1",
                "ours/d6");
    bool all = true;
    for (int set = 0; set < kDataSets; ++set) {
      const std::string id = std::to_string(set);
      auto ours = times_.find("BM_Pack/" + id);
      auto one = times_.find("BM_ZlibDeflate/" + id + "/1");
      auto six = times_.find("BM_ZlibDeflate/" + id + "/6");
      if (ours == times_.end() || one == times_.end() || six == times_.end()) continue;
      const double r6 = ours->second / six->second;
      all = all && r6 < 1.0;
      std::printf("%-12s %12.2f %12.2f %12.2f %10.3f %10.3f %s\n", kDataNames[set], ours->second, one->second,
                  six->second, ours->second / one->second, r6, r6 < 1.0 ? "faster than deflate 6" : "SLOWER than deflate 6");
    }
    std::printf("%s\n", all ? "faster than deflate 6 on every data set" : "slower than deflate 6 on some data");
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // Our own option first: the benchmark library refuses arguments it does not know.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--corpus=", 9) == 0) {
      g_corpusFolder = argv[i] + 9;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  const int sets = g_corpusFolder.empty() ? kCorpus : kDataSets;
  benchmark::RegisterBenchmark("BM_Unpack", BM_Unpack)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ZlibInflate", BM_ZlibInflate)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Pack", BM_Pack)->DenseRange(0, sets - 1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ZlibDeflate", BM_ZlibDeflate)
      ->ArgsProduct({benchmark::CreateDenseRange(0, sets - 1, 1), {1, 6, 9}})
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

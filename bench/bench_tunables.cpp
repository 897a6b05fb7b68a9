// Key lookup and bound-variable reads on a tunables database of a few thousand keys, beside a
// std::unordered_map<std::string, int> of the same keys.
// bench-deps: foundation_tunables
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/tunables/mirelin.h"

namespace {

constexpr int kKeys = 3000;

// A map that takes a std::string_view without building a std::string: the fairest rival for a table
// that callers reach with C texts.
struct ViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
};
using ViewMap = std::unordered_map<std::string, int, ViewHash, std::equal_to<>>;

struct Store {
  Store() : block((Mirelin::TableBytes(kKeys) + 512 * 1024) / 8 + 1) {
    db.InitInPlace(kKeys, block.data(), Mirelin::TableBytes(kKeys) + 512 * 1024, nullptr, 0, nullptr);
    char key[64];
    for (int i = 0; i < kKeys; ++i) {
      std::snprintf(key, sizeof key, "SECTION%d/SOME_TUNABLE_%d", i % 37, i);
      keys.emplace_back(key);
      db.SetInt(key, i);
      map.emplace(key, i);
      viewMap.emplace(key, i);
    }
    db.BindInt(keys[kKeys / 2].c_str(), &bound);
  }
  std::vector<uint64_t> block;
  Mirelin db;
  std::vector<std::string> keys;
  std::unordered_map<std::string, int> map;
  ViewMap viewMap;
  int32_t bound = 0;
};

Store& TheStore() {
  static Store store;
  return store;
}

void BM_MirelinGetInt(benchmark::State& state) {
  Store& s = TheStore();
  for (size_t k = 0; k < s.keys.size(); ++k)
    if (s.db.GetInt(s.keys[k].c_str()) != static_cast<int32_t>(k)) return state.SkipWithError("wrong value");
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.db.GetInt(s.keys[i].c_str()));
    if (++i == s.keys.size()) i = 0;
  }
}
BENCHMARK(BM_MirelinGetInt);

// The map is given a std::string key, as callers of such a map usually hold one.
void BM_UnorderedMapFind(benchmark::State& state) {
  Store& s = TheStore();
  size_t i = 0;
  for (auto _ : state) {
    auto it = s.map.find(s.keys[i]);
    benchmark::DoNotOptimize(it->second);
    if (++i == s.keys.size()) i = 0;
  }
}
BENCHMARK(BM_UnorderedMapFind);

// The map given a C text, as the tunables are: a std::string is built for every lookup.
void BM_UnorderedMapFindFromText(benchmark::State& state) {
  Store& s = TheStore();
  size_t i = 0;
  for (auto _ : state) {
    auto it = s.map.find(s.keys[i].c_str());
    benchmark::DoNotOptimize(it->second);
    if (++i == s.keys.size()) i = 0;
  }
}
BENCHMARK(BM_UnorderedMapFindFromText);

// The map looked up by a view of the C text: one pass for the length, one for the hash, no allocation.
void BM_UnorderedMapFindByView(benchmark::State& state) {
  Store& s = TheStore();
  for (size_t k = 0; k < s.keys.size(); ++k)
    if (s.viewMap.find(std::string_view(s.keys[k].c_str()))->second != static_cast<int>(k))
      return state.SkipWithError("wrong value");
  size_t i = 0;
  for (auto _ : state) {
    auto it = s.viewMap.find(std::string_view(s.keys[i].c_str()));
    benchmark::DoNotOptimize(it->second);
    if (++i == s.keys.size()) i = 0;
  }
}
BENCHMARK(BM_UnorderedMapFindByView);

void BM_MirelinMissingKey(benchmark::State& state) {
  Store& s = TheStore();
  for (auto _ : state) benchmark::DoNotOptimize(s.db.GetInt("SECTION1/NOT_THERE"));
}
BENCHMARK(BM_MirelinMissingKey);

void BM_BoundVariableRead(benchmark::State& state) {
  Store& s = TheStore();
  volatile int32_t* bound = &s.bound;
  for (auto _ : state) benchmark::DoNotOptimize(*bound);
}
BENCHMARK(BM_BoundVariableRead);

void BM_MirelinSetBound(benchmark::State& state) {
  Store& s = TheStore();
  const char* key = s.keys[kKeys / 2].c_str();
  int32_t v = 0;
  for (auto _ : state) {
    s.db.SetInt(key, ++v);
    benchmark::DoNotOptimize(s.bound);
  }
}
BENCHMARK(BM_MirelinSetBound);

}  // namespace

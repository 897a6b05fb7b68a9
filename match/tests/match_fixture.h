// Shared set-up of the match tests: the global tunables database, and a clean engine between tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "foundation/system/allocator.h"
#include "foundation/tunables/mirelin.h"
#include "match/squads/team_sheet.h"

namespace matchtest {

// The game's default heap, made once for the whole test program: making it a second way (MEM_init
// directly) would replace the first one and lose it.
inline bool GameHeap() { return System::RealMemory::Create(64 << 20); }

// What a match leaves on a team sheet (its statistics, the score among them, and a forfeit), cleared as
// the front end clears it before the next match: a test must not start from an earlier test's result.
inline void ClearSheetResults(int side) {
  TeamSheet* sheet = TEAMSHEET_get(side);
  std::memset(sheet->stats, 0, sizeof sheet->stats);
  sheet->earlierLegGoals = 0;
  sheet->forfeited = 0;
  sheet->outcome = 1;
}

inline char* TunablesBlock() {
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  return block;
}

inline Mirelin& Tunables() {
  Mirelin& db = Mirelin::Instance();
  if (!db.IsInitialised())
    db.InitInPlace(Mirelin::kGlobalMaxKeys, TunablesBlock(), Mirelin::GlobalBlockBytes(), nullptr, 0, nullptr);
  return db;
}

// Sets keys for one test. When the last live set goes, the store is emptied whole: a removed key
// keeps its room in the store's arena, so removing keys one by one would fill the store over a long
// run (a repeated or shuffled one), and whatever a test set without a scope would reach the next test.
class ScopedTunables {
 public:
  ScopedTunables(std::initializer_list<std::pair<const char*, int>> ints) {
    ++Live();
    for (const auto& kv : ints) Set(kv.first, kv.second);
  }
  ScopedTunables(const ScopedTunables&) = delete;
  ScopedTunables& operator=(const ScopedTunables&) = delete;
  ~ScopedTunables() {
    for (const char* k : keys_) Tunables().Remove(k);
    if (--Live() == 0) {
      Tunables().Shutdown();
      Tunables();
    }
  }
  void Set(const char* key, int value) {
    Tunables().SetInt(key, value);
    keys_.push_back(key);
  }
  void SetFloat(const char* key, float value) {
    Tunables().SetFloat(key, value);
    keys_.push_back(key);
  }

 private:
  static int& Live() {
    static int live = 0;
    return live;
  }
  std::vector<const char*> keys_;
};

}  // namespace matchtest

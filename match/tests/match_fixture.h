// Shared set-up of the match tests: the global tunables database, and a clean engine between tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>

#include "foundation/system/allocator.h"
#include "foundation/tunables/mirelin.h"
#include "match/team_sheet.h"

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

inline Mirelin& Tunables() {
  Mirelin& db = Mirelin::Instance();
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  if (!db.IsInitialised()) db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
  return db;
}

// Sets integer keys for one test and removes them again afterwards.
class ScopedTunables {
 public:
  ScopedTunables(std::initializer_list<std::pair<const char*, int>> ints) {
    for (const auto& kv : ints) Set(kv.first, kv.second);
  }
  ~ScopedTunables() {
    for (const char* k : keys_) Tunables().Remove(k);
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
  std::vector<const char*> keys_;
};

}  // namespace matchtest

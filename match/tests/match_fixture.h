// Shared set-up of the match tests: the global tunables database, and a clean engine between tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "foundation/tunables/mirelin.h"

namespace matchtest {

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

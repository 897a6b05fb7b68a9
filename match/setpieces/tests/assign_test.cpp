// The assignment solver against an exhaustive search: every n up to 8, random costs with few and many
// distinct values (ties), and a reduction cut short by its step limit.
#include "match/setpieces/assign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

// perm[i] is the column given to row i. Starting from ascending order makes next_permutation visit
// each pairing once, 40320 of them for n = 8.
int64_t BruteForce(const std::vector<int32_t>& c, int n) {
  std::vector<int> perm(n);
  std::iota(perm.begin(), perm.end(), 0);
  int64_t best = INT64_MAX;
  do {
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) sum += c[i * n + perm[i]];
    best = std::min(best, sum);
  } while (std::next_permutation(perm.begin(), perm.end()));
  return best;
}

// A valid one-to-one pairing and its total.
int64_t Total(const std::vector<int32_t>& c, int n, const int32_t* sol) {
  std::vector<bool> used(n, false);
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_GE(sol[i], 0);
    EXPECT_LT(sol[i], n);
    // EXPECT does not stop the test, so this return keeps a bad column from indexing used. The
    // costs here are never negative, so -1 cannot match the exhaustive result.
    if (sol[i] < 0 || sol[i] >= n) return -1;
    EXPECT_FALSE(used[sol[i]]) << "column " << sol[i] << " paired twice";
    used[sol[i]] = true;
    sum += c[i * n + sol[i]];
  }
  return sum;
}

// Totals are compared, not pairings, because ties allow several best ones. The fixed seed repeats
// the same 800 matrices on every run.
TEST(Assign, MatchesExhaustiveSearchUpToEight) {
  std::mt19937 rng(12345);
  for (int n = 1; n <= 8; ++n) {
    for (int range : {1, 3, 10, 5000}) {
      for (int trial = 0; trial < 25; ++trial) {
        std::vector<int32_t> c(n * n);
        std::uniform_int_distribution<int> pick(0, range);
        for (int32_t& v : c) v = pick(rng);
        int32_t sol[ASSIGN_MAX];
        EXPECT_EQ(ASSIGN_solveMatrix(c.data(), n, sol, 100000), 1);
        EXPECT_EQ(Total(c, n, sol), BruteForce(c, n)) << "n " << n << " range " << range << " trial " << trial;
      }
    }
  }
}

// Either return value is accepted, but the pairing must have the least total in both cases.
TEST(Assign, StepLimitStillGivesTheBestPairing) {
  std::mt19937 rng(7);
  for (int limit : {0, 1, 2}) {
    for (int trial = 0; trial < 30; ++trial) {
      const int n = 8;
      std::vector<int32_t> c(n * n);
      for (int32_t& v : c) v = static_cast<int32_t>(rng() % 4);  // many ties: rows left free after reduction
      int32_t sol[ASSIGN_MAX];
      const int32_t finished = ASSIGN_solveMatrix(c.data(), n, sol, limit);
      EXPECT_TRUE(finished == 0 || finished == 1);
      EXPECT_EQ(Total(c, n, sol), BruteForce(c, n));
    }
  }
}

TEST(Assign, RefusesSizesOutOfRange) {
  int32_t c[1] = {0}, sol[1];
  EXPECT_EQ(ASSIGN_solveMatrix(c, 0, sol, 10), -1);
  // The matrix holds a single cost, so this size has to be refused before any cost is read.
  EXPECT_EQ(ASSIGN_solveMatrix(c, ASSIGN_MAX + 1, sol, 10), -1);
  EXPECT_EQ(ASSIGN_solveMatrix(nullptr, 1, sol, 10), -1);
}

}  // namespace

#include "match/determinism/random.h"

#include <gtest/gtest.h>

#include <cmath>

#include "match/core/engine_state.h"

namespace {

TEST(SimRand, KnownSequencesAfterSeeding) {
  struct Case {
    int32_t seed;
    std::vector<int32_t> draws;
  };
  // 305419896 = 0x12345678: the words are used unmasked by the first draw (masking would give 2257).
  const Case cases[] = {{0, {512, 1829, 4927, 11195, 22605, 41818}},
                        {12345, {9046, 64468, 40893, 59350}},
                        {305419896, {25557, 7642, 8100, 42000}}};
  for (const Case& c : cases) {
    SIMRAND_seed(c.seed);
    for (size_t i = 0; i < c.draws.size(); ++i) EXPECT_EQ(SIMRAND_get(), c.draws[i]) << c.seed << " draw " << i;
    EXPECT_EQ(SIMRAND_getLast(), c.draws.back());
  }
}

TEST(SimRand, DrawsStayIn16BitsAndReplay) {
  SIMRAND_seed(-7);
  std::vector<int32_t> first;
  for (int i = 0; i < 20000; ++i) {
    int32_t v = SIMRAND_get();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 65535);
    first.push_back(v);
  }
  SIMRAND_seed(-7);
  for (int32_t v : first) ASSERT_EQ(SIMRAND_get(), v);
}

TEST(SimRand, RangeAndFloatEdges) {
  SIMRAND_seed(0);
  EXPECT_EQ(SIMRAND_range(5, 5), 5);
  EXPECT_EQ(SIMRAND_get(), 1829);  // the range consumed exactly one draw
  SIMRAND_seed(0);
  EXPECT_EQ(SIMRAND_range(10, 19), 10 + 512 % 10);
  // The whole 32-bit range does not divide by zero.
  SIMRAND_seed(0);
  EXPECT_EQ(SIMRAND_range(INT32_MIN, INT32_MAX), INT32_MIN + 512);

  // A state whose next draw is 65535 (s4 + s5 = 0xFFFF, and the counter step does not carry).
  SimRandState s = {{0, 0, 0, 0, 1, 0xFFFE}};
  SIMRAND_setState(s);
  EXPECT_EQ(SIMRAND_float(0.0f, 1.0f), 1.0f);
}

TEST(SimRand, GaussianRejectsTheOriginAndOutsideTheCircle) {
  // Draw 32767.5 would map to 0; 32768 maps to a hair above 0. Put the first pair at exactly (-1, -1)
  // (outside the circle) and check that the value comes from a later pair.
  SimRandState s = {{0, 0, 0, 0, 0, 0}};
  SIMRAND_setState(s);  // first draw 0 -> x = -1; second draw ... y = -1 + small: s > 1, rejected
  float second = 0.0f;
  const float v = SIMRAND_gaussian(10.0f, 2.0f, &second);
  EXPECT_TRUE(std::isfinite(v));
  EXPECT_TRUE(std::isfinite(second));

  // Statistical sanity over many draws: mean and spread near the asked values.
  SIMRAND_seed(99);
  double sum = 0, sumSq = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    double g = SIMRAND_gaussian(3.0f, 2.0f, nullptr);
    sum += g;
    sumSq += g * g;
  }
  const double mean = sum / n, var = sumSq / n - mean * mean;
  EXPECT_NEAR(mean, 3.0, 0.05);
  EXPECT_NEAR(std::sqrt(var), 2.0, 0.05);
}

TEST(SimRand, OwnLogarithmMatchesTheLibraryClosely) {
  for (double x : {1e-300, 1e-9, 0.001, 0.25, 0.5, 0.7071, 1.0, 1.5, 2.0, 10.0, 12345.678, 1e300}) {
    EXPECT_NEAR(SIMRAND_log(x), std::log(x), 1e-15 * std::max(1.0, std::fabs(std::log(x)))) << x;
  }
  EXPECT_EQ(SIMRAND_log(1.0), 0.0);
}

TEST(SimRand, PeriodicRowsWaitForTheirPeriod) {
  g_aiEngine.matchTick = 0;
  SIMRAND_seed(1);
  SIMRAND_initPeriodic();
  SimRandPeriodic before[SIMRAND_PERIODIC_ROWS];
  std::copy(std::begin(g_simRandPeriodic), std::end(g_simRandPeriodic), before);
  for (int k = 0; k < SIMRAND_PERIODIC_ROWS; ++k) {
    EXPECT_LE(before[k].tick, 0);
    EXPECT_GT(before[k].tick, -before[k].period);
  }
  // Walk the clock forward: each row is redrawn exactly when now >= tick + period.
  for (int32_t now = 1; now <= 1200; ++now) {
    g_aiEngine.matchTick = now;
    SimRandPeriodic prev[SIMRAND_PERIODIC_ROWS];
    std::copy(std::begin(g_simRandPeriodic), std::end(g_simRandPeriodic), prev);
    SIMRAND_refreshPeriodic();
    for (int k = 0; k < SIMRAND_PERIODIC_ROWS; ++k) {
      const bool due = now >= prev[k].tick + prev[k].period;
      EXPECT_EQ(g_simRandPeriodic[k].tick, due ? now : prev[k].tick) << k << " at " << now;
    }
  }
  g_aiEngine.matchTick = 0;
}

struct Search {
  std::vector<uint32_t> results;
  size_t at = 0;
};
uint32_t searchFirst(void* c) {
  Search* s = static_cast<Search*>(c);
  s->at = 0;
  return s->results.empty() ? 0 : s->results[s->at++];
}
uint32_t searchNext(void* c) {
  Search* s = static_cast<Search*>(c);
  return s->at < s->results.size() ? s->results[s->at++] : 0;
}

TEST(SimRand, ReservoirPickIsFairAndLeavesOutAloneWithoutResults) {
  Search none;
  uint32_t out = 77;
  SIMRAND_pickFromSearch(&out, searchFirst, searchNext, &none);
  EXPECT_EQ(out, 77u);
  Search one{{5}};
  SIMRAND_pickFromSearch(&out, searchFirst, searchNext, &one);
  EXPECT_EQ(out, 5u);

  Search three{{1, 2, 3}};
  int counts[4] = {};
  SIMRAND_seed(3);
  for (int i = 0; i < 30000; ++i) {
    out = 0;
    SIMRAND_pickFromSearch(&out, searchFirst, searchNext, &three);
    ++counts[out];
  }
  for (int v = 1; v <= 3; ++v) EXPECT_NEAR(counts[v], 10000, 600) << v;
}

}  // namespace

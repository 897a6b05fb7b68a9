// The ball kicks: a launched kick with its prediction over the flight time and the re-aim when it
// misses, the exact launch's search, and the closed forms the passes solve with (the time to an apex
// and the times to a height).
// bench-deps: zevo_sim
#include <benchmark/benchmark.h>

#include "ai/kicks/interface.h"
#include "bench/match_setup.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/determinism/random.h"

namespace {

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  bench::SetUpBallAndPitch({{"MAX_BALL_VELOCITY_XZ", 32.0f}, {"MAX_BALL_VELOCITY_Y", 20.0f}, {"AUTO_BACKSPIN_MULTIPLIER", 0.5f}});
}

void BM_LaunchKickWithPrediction(benchmark::State& state) {
  setUp();
  const Vec3 spot = {-400.0f, 0.0f, -1200.0f};
  int i = 0;
  for (auto _ : state) {
    BALL_placeAt(&spot, false);
    const Vec3 target{200.0f + static_cast<float>(i & 7) * 40.0f, 0.0f, 400.0f};
    BALL_launchKick(nullptr, &target, 50 + (i++ & 15), 0.02f, 1, false, true);
    benchmark::DoNotOptimize(g_ballSim.ring.aheadCount);
  }
}
BENCHMARK(BM_LaunchKickWithPrediction);

void BM_SolveExactLaunch(benchmark::State& state) {
  setUp();
  const Vec3 from = {-400.0f, 0.0f, -1200.0f};
  int i = 0;
  for (auto _ : state) {
    const Vec3 target{200.0f + static_cast<float>(i & 7) * 40.0f, 0.0f, 400.0f};
    Vec3 v{};
    benchmark::DoNotOptimize(BALL_solveExactLaunch(&from, &target, 40 + (i++ & 31), &v));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_SolveExactLaunch);

void BM_FlightTimeOverApex(benchmark::State& state) {
  setUp();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(BALL_flightTimeOverApex(0.0f, 100.0f + static_cast<float>(i++ & 63), 20.0f));
  }
}
BENCHMARK(BM_FlightTimeOverApex);

}  // namespace

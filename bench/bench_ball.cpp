// The ball's flight prediction: one kick predicted over the whole 480-tick ring per iteration, with
// bounces, rolling, hops and the collision step without players.
// bench-deps: zevo_sim
#include <benchmark/benchmark.h>

#include "bench/match_setup.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/determinism/random.h"

namespace {

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  bench::SetUpBallAndPitch();
}

void BM_PredictFullRing(benchmark::State& state) {
  setUp();
  const Vec3 spot = {-400.0f, 0.0f, -1200.0f};
  int i = 0;
  for (auto _ : state) {
    BALL_placeAt(&spot, false);
    const float vy = 4.0f + static_cast<float>(i++ & 7) * 0.5f;
    BALL_startFlight(&g_ballSim.ring, 2.0f, vy, 14.0f, 0.01f, 0.2f, BALL_RING_SIZE, BALL_NO_HEADING);
    benchmark::DoNotOptimize(g_ballSim.ring.aheadCount);
  }
}
BENCHMARK(BM_PredictFullRing);

}  // namespace

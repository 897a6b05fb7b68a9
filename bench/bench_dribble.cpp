// The dribble instance over the sample bank: one tick of a running dribble (stride, speed limits,
// steering, the touch choice and, when due, a touch clip), and the hundred-tick prediction of the next
// touch against a rolling ball.
// bench-deps: zevo_game_libs
#include <benchmark/benchmark.h>

#include <vector>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/moves/dribble_moves.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "bench/sample_bank.h"
#include "match/ball/ball.h"
#include "platform/memory/mem.h"

namespace {

// Builds one shared sample bank on first use and times two DribbleInstance calls on it. Both
// benchmarks reach the bank through world(), skip with an error when it is null, put the ball in
// motion with Roll() and create their instance from the same arguments. The constructor returns
// early on a null bank, so the touch moves and ball constants are set only when there is a bank to
// work with.
struct DribbleWorld : bench::SampleBank {
  DribbleWorld() : bench::SampleBank(256) {
    if (bank == nullptr) return;
    DRIBBLE_initTouchMoves(bank);
    g_ballSim.gravity = -0.2f;
    g_ballSim.airResistanceXZ = 0.005f;
    g_ballSim.airResistanceY = 0.004f;
    g_ballSim.rollingCoeff = 0.985f;
  }
};

DribbleWorld& world() {
  static DribbleWorld w;
  return w;
}

void Roll() {
  const Vec3 at{0.0f, 0.0f, 40.0f};
  BALL_placeAt(&at, false);
  g_ballSim.velocity = {0.0f, 0.0f, 7.0f};
}

void BM_DribbleAdvance(benchmark::State& state) {
  DribbleWorld& w = world();
  // world() must come before this test, since its constructor is what runs DRIBBLE_initTouchMoves
  // on the bank.
  if (w.bank == nullptr || g_dribbleMoves.dribbleGroup == nullptr) {
    state.SkipWithError("no sample bank with the dribble's move groups (build the sample data first)");
    return;
  }
  Animation::InstanceRef made;
  Animation::SEQ_makeInstance<DribbleInstance>(&made, 6.5f, 7.0f, 0.0f, nullptr, nullptr, nullptr, w.bank, w.bank);
  auto* d = static_cast<DribbleInstance*>(made.Get());
  int32_t n = 0;
  for (auto _ : state) {
    // n is 0 on the first pass, so ball and dribble are placed before the first Advance, then
    // again at passes 100, 200 and so on, with the timer paused.
    if (n++ % 100 == 0) {
      state.PauseTiming();
      Roll();
      d->Reset(6.5f, 7.0f, 0.0f);
      d->position = {0.0f, 0.0f, 0.0f};
      d->heading = 0.0f;
      d->SetWantedHeading(0.1f);
      state.ResumeTiming();
    }
    d->Advance(1.0f);
    benchmark::DoNotOptimize(d->position);
  }
}
BENCHMARK(BM_DribbleAdvance);

void BM_PredictBallGap(benchmark::State& state) {
  DribbleWorld& w = world();
  if (w.bank == nullptr) {
    state.SkipWithError("no sample bank (build the sample data first)");
    return;
  }
  Roll();
  Animation::InstanceRef made;
  Animation::SEQ_makeInstance<DribbleInstance>(&made, 6.5f, 7.0f, 0.0f, nullptr, nullptr, nullptr, w.bank, w.bank);
  auto* d = static_cast<DribbleInstance*>(made.Get());
  for (auto _ : state) {
    d->PredictBallGap();
    benchmark::DoNotOptimize(d->windowA);
  }
}
BENCHMARK(BM_PredictBallGap);

}  // namespace

// The steered turn choice over the sample bank's turn data set: a running body asked to turn a quarter
// (a clip is chosen, its variant picked for the gait phase and the instance made and dropped), and a
// body whose wanted change is within the trigger (the early answer).
// bench-deps: zevo_game_libs
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "ai/actions/moves/sequence_data.h"
#include "animation/match_actor.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "bench/sample_bank.h"
#include "platform/memory/mem.h"

namespace {

struct TurnWorld : bench::SampleBank {
  Animation::MatchActor* actor = nullptr;
  TurnWorld() : bench::SampleBank(64) {
    if (bank == nullptr) return;
    TURN_createDataSet();
    actor = new Animation::MatchActor(nullptr, bank);
    actor->speed = 6.5f;
    actor->moveHeading = 0.0f;
    actor->movePhase = 0.3f;
  }
};

TurnWorld& world() {
  static TurnWorld w;
  return w;
}

void BM_SteeredTurnChosen(benchmark::State& state) {
  TurnWorld& w = world();
  if (w.actor == nullptr || g_turnDataSet == nullptr) {
    state.SkipWithError("no sample bank with turn data (build the sample data first)");
    return;
  }
  const TurnQuery q = TURN_standardQuery(0.25f, 0.25f, 5.0f);
  int made = 0;
  for (auto _ : state) {
    Animation::InstanceRef turn;
    TURN_createSteeredInstance(&turn, w.actor, q.wantedFacing, q.wantedMoveHeading, q.wantedEndSpeed, q.startTurnTol,
                               q.endTurnTol, q.headingChangeTol, q.startSpeedTol, q.endSpeedTol, q.triggerTol);
    made += turn ? 1 : 0;
    benchmark::DoNotOptimize(turn.Get());
  }
  if (made == 0) state.SkipWithError("no turn clip suits a quarter turn at 6.5");
  state.counters["entries"] = static_cast<double>(g_turnDataSet->count);
}
BENCHMARK(BM_SteeredTurnChosen);

void BM_SteeredTurnNotNeeded(benchmark::State& state) {
  TurnWorld& w = world();
  if (w.actor == nullptr) {
    state.SkipWithError("no sample bank");
    return;
  }
  const TurnQuery q = TURN_standardQuery(0.05f, 0.05f, 5.0f);
  for (auto _ : state) {
    Animation::InstanceRef turn;
    TURN_createSteeredInstance(&turn, w.actor, q.wantedFacing, q.wantedMoveHeading, q.wantedEndSpeed, q.startTurnTol,
                               q.endTurnTol, q.headingChangeTol, q.startSpeedTol, q.endSpeedTol, q.triggerTol);
    benchmark::DoNotOptimize(turn.Get());
  }
}
BENCHMARK(BM_SteeredTurnNotNeeded);

}  // namespace

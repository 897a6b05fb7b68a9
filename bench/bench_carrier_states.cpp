// The seven behaviours of the computer carrier scoring themselves, the step AttackingPlay::Update takes
// on its choice path after the full think: shoot, pass, long ball, dribble, first touch, cross and
// clear each evaluated fresh against the plan. Team 0's carrier dribbles in the attacking half with both
// teams spread over the pitch and moving; the plan is thought afresh every eighth iteration and the
// plan kinds are cycled so that every behaviour gets past its first test. Goal: the seven together a
// small part of the 60 microseconds a think may take.
// bench-deps: zevo_sim
#include <benchmark/benchmark.h>

#include <cstring>

#include "ai/actions/interface.h"
#include "ai/team/attacking_play.h"
#include "ai/team/brain.h"
#include "ai/team/controller.h"
#include "ai/team/tactic_manager.h"
#include "bench/match_setup.h"
#include "match/analysis/posana.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"

namespace {

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  bench::SetUpBallAndPitch();
  bench::MakeTeams();
  bench::SpreadTeams(400.0f);
  POSANA_createEngineGrid();
  TacticManager::Create();
  TacticManager::Start();
}

void BM_CarrierStatesEvaluate(benchmark::State& state) {
  setUp();
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  AiPlayer* p = TEAM_getPlayer(0, 9);
  g_ballSim.holder = g_ballSim.lastToucher = p;
  g_ballSim.livePos = p->actor->position;
  std::memset(p->scratch, 0, sizeof p->scratch);
  p->actionState.state = ACTIONSTATE_DRIBBLE;
  POSANA_feedEngineGrid();
  AIManager::Instance()->grid = POSANA_getEngineGrid();
  for (int t = 0; t < 60; ++t) {
    ++g_aiEngine.matchTick;
    TacticManager::Update(1);
  }
  static VirtualPad pad;
  static AttackingPlay play(0, TacticManager::Get(), &pad);
  AttackContext attack{};
  attack.phase = 2;
  attack.pressure = 0.3f;
  attack.holdingTicks = 40;
  attack.urgency = 0.5f;
  play.Begin(p);
  CarrierContext& c = play.Context();
  const int32_t kinds[4] = {PLAN_SHOOT, PLAN_PASS, PLAN_CROSS, PLAN_ADVANCE};
  int64_t n = 0;
  float sum = 0.0f;
  for (auto _ : state) {
    if (n % 8 == 0) {
      state.PauseTiming();
      ++g_aiEngine.matchTick;
      c.tick = g_aiEngine.matchTick;
      play.RefreshCarrierFlags();
      play.ThinkFull(&attack);
      c.firstTouchPending = (n / 8) % 2 == 0 ? 1 : 0;
      c.plan.secondaryKind = kinds[(n / 8) % 4];
      state.ResumeTiming();
    }
    ++n;
    for (int32_t i = 0; i < CARRIER_STATES; ++i) {
      play.State(i)->Evaluate(c, pad, false);
      sum += play.State(i)->score;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["plan"] = static_cast<double>(c.plan.primaryKind);
}
BENCHMARK(BM_CarrierStatesEvaluate);

}  // namespace

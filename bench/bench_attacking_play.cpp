// A full think of the computer carrier's attacking play, the step AttackingPlay::Update takes on its
// choice path before the behaviours score themselves: the analysis with a free-direction scan on every
// iteration (the scan's interval set to one tick, the worst case), the nearby and by-depth lists, the
// ranked options of the tactic manager and the goal mouth's windows; then the plan, the relay, the
// secondary kind and the state inputs. Team 0's carrier holds the ball in the attacking half with both
// teams spread over the pitch and moving; the ball moves between three carriers now and then so the
// plan starts afresh as in play. Goal: under 60 microseconds a think on one core.
// bench-deps: zevo_sim
#include <benchmark/benchmark.h>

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

void giveBall(AiPlayer* p) {
  g_ballSim.holder = p;
  g_ballSim.lastToucher = p;
  g_ballSim.livePos = p->actor->position;
  POSANA_feedEngineGrid();
  AIManager::Instance()->grid = POSANA_getEngineGrid();
}

void BM_AttackingPlayThinkFull(benchmark::State& state) {
  setUp();
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  AiPlayer* carriers[3] = {TEAM_getPlayer(0, 8), TEAM_getPlayer(0, 9), TEAM_getPlayer(0, 10)};
  giveBall(carriers[0]);
  // Every tactic evaluated once before timing, so that the options are ranked.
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
  int64_t tick = 0;
  int32_t carrier = 0;
  play.Begin(carriers[0]);
  for (auto _ : state) {
    ++g_aiEngine.matchTick;
    if (++tick % 50 == 0) {
      carrier = static_cast<int32_t>((tick / 50) % 3);
      giveBall(carriers[carrier]);
      play.Begin(carriers[carrier]);
    }
    CarrierContext& c = play.Context();
    c.tick = g_aiEngine.matchTick;
    c.difficulty.freeDirInterval = 0;
    play.RefreshCarrierFlags();
    play.ThinkFull(&attack);
    benchmark::DoNotOptimize(c.inputs.passWeight);
  }
  state.counters["options"] = static_cast<double>(play.Context().analysis.optionCount);
  state.counters["intervals"] = static_cast<double>(play.Context().analysis.intervalCount);
}
BENCHMARK(BM_AttackingPlayThinkFull);

}  // namespace

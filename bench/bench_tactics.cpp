// The tactic manager's per-tick step, TacticManager::Update(1), in open play: team 0 holds the ball in
// midfield with both teams spread over the pitch and moving, the zone and dynamic tactics active. Each
// iteration is one tick: the play events, the two dynamic lists (the option grid centred on the owner,
// his receivers and free directions) and one tactic's evaluation with its ratings and rate step. The
// owner changes between three team-mates now and then, so the dynamic tactics come and go as in play.
// Goal: under 15 microseconds a tick on one core.
// bench-deps: zevo_sim
#include <benchmark/benchmark.h>

#include "ai/team/tactic_manager.h"
#include "bench/match_setup.h"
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
  bench::SpreadTeams(240.0f);
  TacticManager::Create();
  TacticManager::Start();
}

void giveBall(AiPlayer* p) {
  g_ballSim.holder = p;
  g_ballSim.lastToucher = p;
  g_ballSim.livePos = p->actor->position;
}

void BM_TacticManagerUpdate(benchmark::State& state) {
  setUp();
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  AiPlayer* owners[3] = {TEAM_getPlayer(0, 6), TEAM_getPlayer(0, 7), TEAM_getPlayer(0, 8)};
  giveBall(owners[0]);
  // Every tactic evaluated once before timing.
  for (int t = 0; t < 60; ++t) {
    ++g_aiEngine.matchTick;
    TacticManager::Update(1);
  }
  int64_t tick = 0;
  for (auto _ : state) {
    ++g_aiEngine.matchTick;
    if (++tick % 50 == 0) giveBall(owners[(tick / 50) % 3]);
    TacticManager::Update(1);
  }
  TacticScoreRecord out[TACTIC_RECORDS_MAX];
  state.counters["options"] = static_cast<double>(TacticManager::GetTacticsByScore(out));
}
BENCHMARK(BM_TacticManagerUpdate);

}  // namespace

// The tactic manager's per-tick step, TacticManager::Update(1), in open play: team 0 holds the ball in
// midfield with both teams spread over the pitch and moving, the zone and dynamic tactics active. Each
// iteration is one tick: the play events, the two dynamic lists (the option grid centred on the owner,
// his receivers and free directions) and one tactic's evaluation with its ratings and rate step. The
// owner changes between three team-mates now and then, so the dynamic tactics come and go as in play.
// Goal: under 15 microseconds a tick on one core.
// bench-deps: zevo_sim
#include <benchmark/benchmark.h>

#include <cmath>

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
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < 11; ++i) {
      AiPlayer* p = TEAM_getPlayer(side, i);
      const float own = side == 0 ? -1.0f : 1.0f;
      p->actor->position = {-1500.0f + 300.0f * static_cast<float>(i), 0.0f,
                            own * (2400.0f - 240.0f * static_cast<float>(i))};
      const float h = 0.13f * static_cast<float>(i + side * 5) * 6.28318530718f;
      const float speed = static_cast<float>((i * 3 + side) % 7);
      p->actor->velocity = {std::sin(h) * speed, 0.0f, std::cos(h) * speed};
      p->actor->heading = 0.1f * static_cast<float>(i);
    }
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

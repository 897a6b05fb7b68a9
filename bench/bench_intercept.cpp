// The intercept-move search of a defender over a full transition list (128 entries, the sample bank's
// transition moves repeated) with the 100-tick horizon: a jogging defender whose speed and run every
// entry admits, the ball rolling past out of his reach so that every contact tick of every entry is
// tried before the answer is no. The per-tick cache is defeated by advancing the clock.
// bench-deps: zevo_game_libs
#include <benchmark/benchmark.h>

#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_bins.h"
#include "bench/sample_bank.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"

namespace {

struct InterceptWorld : bench::SampleBank {
  AiPlayer* defender = nullptr;
  InterceptWorld() : bench::SampleBank(16) {
    if (bank == nullptr) return;
    TRANSITION_initTables();
    const int32_t own = g_transitionList.count;
    if (own == 0) return;
    for (int32_t i = own; i < TRANSITION_MAX; ++i) {
      TransitionList& l = g_transitionList;
      l.sequence[i] = l.sequence[i % own];
      l.startSpeed[i] = l.startSpeed[i % own];
      l.startMoveTurn[i] = l.startMoveTurn[i % own];
      l.flag[i] = l.flag[i % own];
    }
    g_transitionList.count = TRANSITION_MAX;
    FIELD_init(3456.0f, 5280.0f, 0, 0);
    if (!AI_createTeams()) return;
    for (int32_t t = 0; t < 2; ++t) {
      AiTeam* team = TEAM_get(t);
      team->index = t;
      team->side = t;
      team->playerCount = TEAM_PLAYERS;
      team->opponent = TEAM_get(1 - t);
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i) {
        AiPlayer* p = team->players[i];
        p->team = team;
        p->index = i;
        p->actionState.state = ACTIONSTATE_PLAY;
        p->actor->position = {-1500.0f + 300.0f * i, 0.0f, t == 0 ? -2000.0f : 2000.0f};
      }
    }
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.matchTick = 1000;
    defender = TEAM_getPlayer(0, 6);
    defender->actor->position = {0.0f, 0.0f, 0.0f};
    defender->actor->heading = 0.0f;
    defender->actor->velocity = {0.0f, 0.0f, 4.9f};
    // A ground ball rolling across in front of him, 600 ahead.
    for (int16_t& e : g_ballSim.ring.eventTick) e = -1;
    for (int32_t i = 0; i < 120; ++i)
      g_ballSim.ring.entries[i] = BallRingEntry{-300.0f + 6.0f * static_cast<float>(i), 6.0f, 600.0f, 0};
    g_ballSim.ring.startSlot = 0;
    g_ballSim.ring.aheadCount = 120;
    g_ballSim.livePos = {-300.0f, 6.0f, 600.0f};
    g_ballSim.speedXZ = 6.0f;
  }
};

InterceptWorld& world() {
  static InterceptWorld w;
  return w;
}

void BM_InterceptSearchFullList(benchmark::State& state) {
  InterceptWorld& w = world();
  if (w.defender == nullptr) {
    state.SkipWithError("no sample bank with transition moves (build the sample data first)");
    return;
  }
  int32_t found = 0;
  for (auto _ : state) {
    ++g_aiEngine.matchTick;
    found += TRANSITION_findInterceptMove(w.defender, true) ? 1 : 0;
  }
  state.counters["found"] = static_cast<double>(found);
  state.counters["entries"] = static_cast<double>(g_transitionList.count);
}
BENCHMARK(BM_InterceptSearchFullList);

}  // namespace

// The first-time strike choice over the sample bank: a moving, forward-running passer whose ball no
// move meets, so that every candidate of the longest list is tried (the kick move table's searches,
// the headers, the named volleys and touch passes) before the answer is no.
// bench-deps: zevo_game_libs
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/moves/kick_moves.h"
#include "ai/actions/moves/trap_moves.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/first_time.h"
#include "ai/actions/states/strike.h"
#include "ai/kicks/commands/action_commands.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "bench/sample_bank.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "platform/memory/mem.h"

namespace {

struct StrikeWorld : bench::SampleBank {
  AiPlayer* passer = nullptr;
  StrikeWorld() : bench::SampleBank(64) {
    if (bank == nullptr) return;
    TRAP_initMoves();
    CONTACTMOVE_initAll();
    KICKMOVE_build();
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
    for (int16_t& e : g_ballSim.ring.eventTick) e = -1;
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    passer = TEAM_getPlayer(0, 6);
    passer->actor->position = {0.0f, 0.0f, 0.0f};
    passer->actor->heading = 0.0f;
    passer->actor->velocity = {0.0f, 0.0f, 6.0f};
    passer->actionState.state = ACTIONSTATE_DRIBBLE;
    std::memset(passer->scratch, 0, sizeof passer->scratch);
    CARRIER_state(passer)->contestingPlayer = -1;
    // A pass aimed far up the pitch, the ball high out of everybody's reach.
    ActionCommandSlot* slot = ActionCommandSlot::Get(passer);
    slot->active = 1;
    slot->order.aimKind = 0;
    slot->order.launchSpeed = 15.0f;
    slot->order.aimPoint = {0.0f, 0.0f, 2000.0f};
    g_ballSim.livePos = {0.0f, 150.0f, 300.0f};
  }
};

StrikeWorld& world() {
  static StrikeWorld w;
  return w;
}

void BM_FirstTimeStrikeLongestList(benchmark::State& state) {
  StrikeWorld& w = world();
  if (w.passer == nullptr) {
    state.SkipWithError("no sample bank (build the sample data first)");
    return;
  }
  int32_t found = 0;
  for (auto _ : state) {
    StrikeChoice c{};
    found += FIRSTTIME_chooseStrike(w.passer, &c) ? 1 : 0;
    benchmark::DoNotOptimize(c.move.sequence);
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_FirstTimeStrikeLongestList);

}  // namespace

// The commentary director's per-tick update in open play: a holder running with the ball among both
// teams, the run evaluation, holder tracking and the timers, speech off (only the decisions are timed).
// bench-deps: zevo_game_libs
#include <benchmark/benchmark.h>

#include <cstring>

#include "audio/game/director.h"
#include "audio/game/match_events.h"
#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"

namespace {

void setUpMatch() {
  Mirelin& t = Mirelin::Instance();
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  if (!t.IsInitialised()) t.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
  std::memset(&g_aiEngine, 0, sizeof g_aiEngine);
  g_aiEngine.stepTicks = 1;
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_aiEngine.clock.periodLength = 2700;
  g_aiEngine.clock.periodSeconds = 600;
  g_aiEngine.restartTeam = 2;
  FIELD_init(3456.0f, 5280.0f, 0, 0);
  AI_createTeams();
  static const int32_t roles[11] = {0, 3, 4, 6, 7, 15, 16, 18, 19, 29, 31};
  for (int side = 0; side < 2; ++side) {
    TeamSheet* sheet = TEAMSHEET_get(side);
    for (int i = 0; i < 11; ++i) {
      sheet->players[i] = TeamSheetPlayer();
      sheet->players[i].playerId = 100 * (side + 1) + i;
      sheet->players[i].slot = roles[i];
      sheet->players[i].originalName = 1;
    }
    sheet->playerCount = 11;
    TEAM_setupFromSheet(side, 11);
  }
  TEAM_setSide(0, 0);
  TEAM_setSide(1, 1);
  for (int t2 = 0; t2 < 2; ++t2)
    for (int i = 0; i < 11; ++i)
      TEAM_getPlayer(t2, i)->actor->position = {-1000.0f + 200.0f * i, 0.0f, (t2 == 0 ? -1.0f : 1.0f) * (2000.0f - 150.0f * i)};
  AiAUDIO_setseed(1);
  AiAUDIO_init();
  MATCHEVENT_clearAll();
  AiAUDIO_registerevents();
  AiAUDIO_registerplayevents();
}

void BM_DirectorUpdateInPlay(benchmark::State& state) {
  setUpMatch();
  AiPlayer* runner = TEAM_getPlayer(0, 7);
  MatchEventRecord kick{};
  kick.player = TEAM_getPlayer(0, 4);
  kick.flags = 0x2;
  MATCHEVENT_fire(MEV_BALL_STRUCK, &kick);
  g_ballSim.holder = runner;
  int32_t step = 0;
  for (auto _ : state) {
    // The holder runs up and down the middle, so the run evaluation keeps working.
    runner->actor->position.z = -1200.0f + float(step % 2400);
    runner->actor->velocity = {0.0f, 0.0f, 1.0f};
    g_ballSim.livePos = runner->actor->position;
    ++g_aiEngine.matchTick;
    AiAUDIO_update();
    if (++step % 600 == 0) g_ballSim.holder = TEAM_getPlayer(step / 600 % 2, 5 + step / 600 % 4);
    else g_ballSim.holder = runner;
  }
  Audio::ClearMatchEvents();
  AI_destroyTeams();
}
BENCHMARK(BM_DirectorUpdateInPlay);

}  // namespace

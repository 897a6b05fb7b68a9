// The commentary director's per-tick update in open play: a holder running with the ball among both
// teams, the run evaluation, holder tracking and the timers; and the bursts of events a goal, a save and
// a foul bring (each under 30 microseconds). Speech off: only the decisions are timed.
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
#include "match/rules/rules.h"
#include "match/analysis/stats.h"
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

// A goal (128), the end of its celebration (161) and the goal replay (174), as the match fires them.
void BM_DirectorGoalBurst(benchmark::State& state) {
  setUpMatch();
  TEAMSHEET_get(0)->stats[STAT_GOALS] = 1;
  AiPlayer* scorer = TEAM_getPlayer(0, 9);
  scorer->actor->position = {100.0f, 0.0f, 2200.0f};
  GoalRecord goal{};
  goal.keeper = TEAM_getPlayer(1, 0);
  goal.scorer = scorer;
  for (auto _ : state) {
    g_aiEngine.matchTick += 400;
    MATCHEVENT_fire(MEV_GOAL, &goal);
    MATCHEVENT_fire(MEV_GOAL_CELEBRATION_ENDED, nullptr);
    MATCHEVENT_fire(MEV_GOAL_REPLAY, nullptr);
  }
  Audio::ClearMatchEvents();
  AI_destroyTeams();
}
BENCHMARK(BM_DirectorGoalBurst);

// A shot from the edge of the area and the keeper's save (86).
void BM_DirectorSaveBurst(benchmark::State& state) {
  setUpMatch();
  AiPlayer* shooter = TEAM_getPlayer(0, 9);
  AiPlayer* keeper = TEAM_getPlayer(1, 0);
  shooter->actor->position = {100.0f, 0.0f, 1900.0f};
  keeper->actor->position = {0.0f, 0.0f, 2550.0f};
  MatchEventRecord shot{};
  shot.player = shooter;
  shot.flags = 0x4;
  MatchEventRecord save{};
  save.player = keeper;
  save.flags = 0;   // a parry
  save.value = 1;   // hold state
  for (auto _ : state) {
    g_aiEngine.matchTick += 400;
    g_ballSim.holder = nullptr;
    g_ballSim.livePos = shooter->actor->position;
    MATCHEVENT_fire(MEV_BALL_STRUCK, &shot);
    g_ballSim.prevHolder = shooter;
    MATCHEVENT_fire(MEV_KEEPER_SAVE, &save);
  }
  Audio::ClearMatchEvents();
  AI_destroyTeams();
}
BENCHMARK(BM_DirectorSaveBurst);

// A foul: the contact report (119 to 123), the decision (115) and its end (117), the follow-up 25 ticks
// later, the presentation step (152) and the restart about to be taken (159).
void BM_DirectorFoulBurst(benchmark::State& state) {
  setUpMatch();
  AiPlayer* offender = TEAM_getPlayer(1, 6);
  AiPlayer* victim = TEAM_getPlayer(0, 8);
  victim->actor->position = {300.0f, 0.0f, 500.0f};
  offender->actor->position = {300.0f, 0.0f, 560.0f};
  FoulRecord contact{};
  contact.offender = offender;
  contact.victim = victim;
  contact.contactCode = 5;
  FoulDecisionPayload decision{};
  decision.code = 2;  // a yellow card
  decision.offendingSide = 1;
  for (auto _ : state) {
    g_aiEngine.matchTick += 400;
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_ballSim.holder = victim;
    MATCHEVENT_fire(MEV_TACKLE, &contact);
    MATCHEVENT_fire(MEV_TACKLE_KIND, &contact);
    MATCHEVENT_fire(MEV_CONTACT_RESULT, &contact);
    MATCHEVENT_fire(MEV_SERIOUS_FOUL, nullptr);
    MATCHEVENT_fire(MEV_CONTACT_OUTCOME, &contact);
    MATCHEVENT_fire(MEV_FOUL_DECISION, &decision);
    MATCHEVENT_fire(MEV_FOUL_DECISION_DONE, nullptr);
    g_aiEngine.gameState = AI_GS_STOPPAGE;
    g_aiEngine.matchTick += 25;
    AiAUDIO_update();
    MATCHEVENT_fire(MEV_CUTSCENE_SKIPPED, nullptr);
    MATCHEVENT_fire(MEV_FOUL_RESTART_DUE, nullptr);
  }
  Audio::ClearMatchEvents();
  AI_destroyTeams();
}
BENCHMARK(BM_DirectorFoulBurst);

}  // namespace

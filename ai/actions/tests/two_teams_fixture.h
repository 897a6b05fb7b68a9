// Two teams of eleven on a 3456 x 5280 pitch in play at tick 1000, everybody in PLAY far from the ball
// (178 cm tall, their sheet entries fresh), the ball at rest at the centre with no events predicted, no
// touch scheduled and every command slot free; the player under test is TEAM_getPlayer(0, 6), placed
// at the origin facing +z in the given state with a fresh carrier view.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/kicks/commands/action_commands.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/determinism/random.h"
#include "match/players/players.h"
#include "match/setpieces/restart.h"
#include "match/squads/team_sheet.h"
#include "match/tests/match_fixture.h"

class TwoTeams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(matchtest::GameHeap()); }
  void SetUp() override {
    matchtest::Tunables();
    std::memset(&g_aiEngine, 0, sizeof g_aiEngine);
    std::memset(static_cast<void*>(&g_ballSim), 0, sizeof g_ballSim);
    // A set piece's test leaves its restart words (the wall, the ready flag) behind.
    std::memset(static_cast<void*>(&g_setPieceRestart), 0, sizeof g_setPieceRestart);
    for (int16_t& t : g_ballSim.ring.eventTick) t = -1;
    g_aiEngine.matchTick = 1000;
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    FIELD_init(3456.0f, 5280.0f, 0, 0);
    SIMRAND_seed(5);
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    ACTIONCMD_resetAll();
    ASSERT_TRUE(AI_createTeams());
    for (int32_t t = 0; t < 2; ++t) {
      TeamSheet* sheet = TEAMSHEET_get(t);
      AiTeam* team = TEAM_get(t);
      team->index = t;
      team->side = t;
      team->playerCount = TEAM_PLAYERS;
      team->opponent = TEAM_get(1 - t);
      team->goalkeeper = team->players[0];
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i) {
        sheet->players[i] = TeamSheetPlayer();
        sheet->players[i].height = 178;
        AiPlayer* p = team->players[i];
        p->team = team;
        p->index = i;
        p->sheetIndex = i;
        p->role = i == 0 ? 0 : 4;
        p->actionState.state = ACTIONSTATE_PLAY;
        p->actor->maxSpeed = 9.0f;
        p->actor->position = {-1500.0f + 300.0f * i, 0.0f, t == 0 ? -2000.0f : 2000.0f};
      }
    }
    me = TEAM_getPlayer(0, 6);
    Put(me, ACTIONSTATE_DRIBBLE);
  }
  void TearDown() override {
    ACTIONCMD_resetAll();
    AI_destroyTeams();
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
  }
  // At the origin facing +z, standing, in the state with a fresh carrier view.
  static void Put(AiPlayer* p, int32_t state) {
    p->actor->position = {0.0f, 0.0f, 0.0f};
    p->actor->heading = 0.0f;
    p->actor->velocity = {0.0f, 0.0f, 0.0f};
    p->actionState.state = state;
    std::memset(p->scratch, 0, sizeof p->scratch);
    C(p)->contestingPlayer = -1;
    C(p)->jostleOpponent = -1;
  }
  static BallCarrierState* C(AiPlayer* p) { return CARRIER_state(p); }
  AiPlayer* me = nullptr;
};

// The real engine with the real team brain: two sides of eleven with roles in four lines of types 0, 1,
// 3 and 5 (four defenders, three midfielders, two forwards and a lone striker), started for a match and
// its first period; the tests script the ball, the players and the grid themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "ai/team/interface.h"
#include "match/analysis/posana.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/determinism/command_stream.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/match_fixture.h"

namespace teamtest {

// Roles by sheet slot: the goalkeeper, defenders (type 0), midfielders (type 1), forwards (type 3) and
// a striker (type 5).
constexpr int32_t kRoles[11] = {0, 2, 4, 6, 8, 9, 11, 13, 21, 25, 30};

class TeamBrainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(matchtest::GameHeap()); }
  void SetUp() override {
    g_ballSim = BallSim{};
    for (int side = 0; side < 2; ++side) {
      TeamSheet* sheet = TEAMSHEET_get(side);
      *sheet = TeamSheet{};
      sheet->playerCount = 11;
      for (int i = 0; i < 11; ++i) {
        TeamSheetPlayer& e = sheet->players[i];
        e.playerId = 100 * (side + 1) + i;
        e.slot = kRoles[i];
        e.height = 180;
        for (int a = 0; a < SHEET_ATTRIBUTES; ++a) {
          e.SetBaseAttribute(a, 60);
          e.SetMatchAttribute(a, 60);
        }
      }
    }
    balltest::SetBallTunables(tunables_);
    tunables_.SetFloat("FIELD_WIDTH", 3360.0f);
    tunables_.SetFloat("FIELD_LENGTH", 5280.0f);
    tunables_.Set("OPTIONS/HALF_LENGTH", 4);
    tunables_.Set("OPTIONS/DIFFICULTY_LEVEL", 2);
    tunables_.SetFloat("BPAVOID_RADIUS", 6.0f);
    MATCHEVENT_clearAll();
    AICMD_close();
    ASSERT_TRUE(AI_init(nullptr, 1, 0, 0, 0, 0, 0, nullptr));
    SIMRAND_seed(7);
    AI_matchStart();
    AI_halfStart();
    // Team 0 defends -z whatever the coin gave.
    if (Team(0)->side != 0) {
      g_aiEngine.teamSide[0] = 0;
      g_aiEngine.teamSide[1] = 1;
      TEAM_setSide(0, 0);
      TEAM_setSide(1, 1);
    }
    brain = AIManager::Instance();
  }
  void TearDown() override {
    AI_reset();
    MATCHEVENT_clearAll();
    g_ballSim = BallSim{};
  }

  static AiTeam* Team(int t) { return TEAM_get(t); }
  static AiPlayer* P(int t, int i) { return TEAM_getPlayer(t, i); }
  static void Place(AiPlayer* p, float x, float z) {
    p->actor->position = {x, 0.0f, z};
    p->actor->moveTarget = p->actor->position;
    p->actor->velocity = {0.0f, 0.0f, 0.0f};
  }
  // Team 0 (defending -z) has the ball at the player's feet, in play, held for a while.
  static void GiveBall(AiPlayer* p) {
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_ballSim.holder = p;
    g_ballSim.lastToucher = p;
    g_ballSim.livePos = p->actor->position;
    g_ballSim.ballFlags = 0;
    AiTeam* t = p->team;
    t->possessionState = POSSESSION_OURS;
    t->possessionTicks = 40;
    t->opponent->possessionState = POSSESSION_THEIRS;
    t->opponent->possessionTicks = 40;
    POSANA_feedEngineGrid();
  }
  static StrategyLine* Line(TeamStrategy* s, int type) { return s->lines[type].index >= 0 ? &s->lines[type] : nullptr; }

  matchtest::ScopedTunables tunables_{};
  AIManager* brain = nullptr;
};

}  // namespace teamtest

// Two teams of eleven on a 3456 x 5280 pitch (half width 1728, half length 2640), team 0 attacking +z,
// with formation places a test sets through the team strategies' hook and action states recorded with
// their first argument.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/squads/formation.h"
#include "match/players/players.h"
#include "match/setpieces/restart.h"
#include "match/setpieces/setplay.h"
#include "match/tests/doubles/ai_doubles.h"
#include "match/tests/match_fixture.h"

namespace matchtest {

// Goalkeeper, a back four, a midfield four and two strikers.
constexpr int32_t kTeamRoles[11] = {0, 3, 4, 6, 7, 15, 16, 18, 19, 29, 31};

struct TeamsState {
  Vec3 target[2][11];
  int32_t stateArg[2][11];
};
inline TeamsState& Teams() {
  static TeamsState s;
  return s;
}

inline AiPlayer* P(int team, int index) { return TEAM_getPlayer(team, index); }

class TeamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tunables();
    std::memset(&g_aiEngine, 0, sizeof g_aiEngine);
    g_aiEngine.restartTeam = 0;
    g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
    g_ballSim.holder = nullptr;
    FIELD_init(3456.0f, 5280.0f, 0, 0);
    aidouble::Reset();
    aidouble::Ai().setActionState = [](AiPlayer* p, int32_t state, bool, int32_t a, int32_t) {
      p->actionState.state = state;
      Teams().stateArg[p->team->index][p->index] = a;
    };
    aidouble::Ai().strategyTarget = [](AiPlayer* p, bool, Vec3* out) {
      *out = Teams().target[p->team->index][p->index];
      return true;
    };
    ASSERT_TRUE(AI_createTeams());
    for (int side = 0; side < 2; ++side) SetUpTeam(side, 11);
    TEAM_setSide(0, 0);
    TEAM_setSide(1, 1);
    FormationBE::Clear();
    RESTART_reset();
    // A spread of places: team 0 in -z, team 1 in +z, one row of players per line.
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 11; ++i) {
        const float own = t == 0 ? -1.0f : 1.0f;
        Teams().target[t][i] = {-1000.0f + 200.0f * i, 0.0f, own * (2000.0f - 150.0f * i)};
        Teams().stateArg[t][i] = -1;
        P(t, i)->actionState.state = 3;
      }
  }
  void TearDown() override {
    AI_destroyTeams();
    aidouble::Reset();
    SETPLAY_freeLibrary();
  }

  static void SetUpTeam(int side, int count) {
    TeamSheet* sheet = TEAMSHEET_get(side);
    for (int i = 0; i < SHEET_PLAYERS; ++i) sheet->players[i] = TeamSheetPlayer();
    for (int i = 0; i < 11; ++i) {
      TeamSheetPlayer& e = sheet->players[i];
      e.playerId = 100 * (side + 1) + i;
      e.slot = kTeamRoles[i];
      e.height = 180;
      std::memset(e.matchAttributes, 50, sizeof e.matchAttributes);
    }
    sheet->playerCount = 11;
    std::memset(sheet->kickTakers, 0, sizeof sheet->kickTakers);
    ClearSheetResults(side);
    TEAM_setupFromSheet(side, count);
  }
  static void SetTakers(int side, int left, int right, int freeKick, int penalty, int fifth) {
    int32_t* k = TEAMSHEET_get(side)->kickTakers;
    const int ids[5] = {left, right, freeKick, penalty, fifth};
    for (int i = 0; i < 5; ++i) k[i] = ids[i] < 0 ? -1 : 100 * (side + 1) + ids[i];
  }
  static int32_t State(int team, int index) { return P(team, index)->actionState.state; }
};

}  // namespace matchtest

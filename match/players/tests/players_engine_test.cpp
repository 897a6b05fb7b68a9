// The players' share of the engine's steps: an engine whose hook passes them on puts both sheets'
// starters on the pitch at match start and gives each team its end at the period start.
#include <gtest/gtest.h>

#include <cstring>

#include "match/tests/engine_fixture.h"
#include "match/interface.h"
#include "match/players/players.h"

namespace {

class PlayersInEngine : public matchtest::EngineTest {};

TEST_F(PlayersInEngine, MatchStartPutsBothSheetsOnThePitch) {
  for (int side = 0; side < 2; ++side) {
    TeamSheet* sheet = TEAMSHEET_get(side);
    for (TeamSheetPlayer& e : sheet->players) e = TeamSheetPlayer();
    // Twelve in the squad, the first one a substitute: the eleven others take the pitch.
    sheet->playerCount = 12;
    for (int i = 0; i < 12; ++i) {
      sheet->players[i].playerId = 500 * (side + 1) + i;
      sheet->players[i].slot = i == 0 ? POSITION_SUB1 : i - 1;
    }
  }
  AI_matchStart();
  AI_halfStart();
  for (int t = 0; t < 2; ++t) {
    const AiTeam* team = TEAM_get(t);
    ASSERT_EQ(team->playerCount, 11);
    EXPECT_EQ(team->players[0]->playerId, 500 * (t + 1) + 1);
    EXPECT_EQ(team->players[0]->sheetIndex, 1);
    EXPECT_EQ(team->goalkeeper, team->players[0]);
    EXPECT_EQ(team->side, g_aiEngine.teamSide[t]);
  }
}

}  // namespace

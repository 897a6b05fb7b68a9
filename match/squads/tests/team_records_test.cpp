// The rules the squad rows keep in the database (unique jersey numbers, a starting captain, outfield
// starters as kick takers) and the team sheet's own small routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/computed.h"
#include "database/holders.h"
#include "database/runtime_tables.h"
#include "database/tests/gamedb_fixture.h"
#include "match/squads/team_sheet.h"
#include "match/tests/match_fixture.h"
#include "testkit/db_writer.h"

using testkit::DbImageWriter;
using testkit::DbTable;

namespace {

struct Member {
  int id, position, jersey, overall, shot;
};
// Every player prefers the goalkeeper's position, whose weighted attributes all hold his overall.
const Member kSquad[] = {
    {1, 0, 7, 50, 10}, {2, 5, 7, 90, 20}, {3, 6, 7, 60, 30}, {4, 32, 8, 70, 99}, {5, 7, 99, 40, 40}, {6, 8, 99, 80, 90},
};

std::vector<uint8_t> RecordsImage() {
  DbTable links("teamplayerlinks");
  links.Int("teamid").Int("playerid").Packed("position", 0, 63).Packed("jerseynumber", 0, 127);
  DbTable players("players");
  players.Int("playerid").Packed("preferredposition1", 0, 63).Packed("shotaccuracy", 0, 127);
  std::vector<std::string> attributes;
  for (int k = 0; k < DB::kWeightsPerPosition; ++k)
    if (const char* name = DB::GetAttributeName(DB::GetPositionWeight(0, k).attribute)) attributes.push_back(name + 4);
  for (const std::string& a : attributes) players.Packed(a, 0, 127);
  for (const Member& m : kSquad) {
    links.Row({1, m.id, m.position, m.jersey});
    std::vector<testkit::DbValue> row = {m.id, 0, m.shot};
    for (size_t i = 0; i < attributes.size(); ++i) row.push_back(m.overall);
    players.Row(row);
  }
  DbTable write("teamwrite");
  write.Int("teamid").Packed("captain", 0, 1000).Packed("leftcornerkicktakerid", 0, 1000);
  write.Packed("rightcornerkicktakerid", 0, 1000).Packed("penaltytakerid", 0, 1000).Packed("kicktakerid", 0, 1000);
  write.Row({1, 4, 4, 3, 4, 1});
  return DbImageWriter().Add(links).Add(players).Add(write).Build();
}

class TeamRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    matchtest::Tunables();
    ASSERT_NO_FATAL_FAILURE(file_.Open(RecordsImage()));
    DB::InstallComputedColumns();
    // The squad rows change in the run-time tables beside the file.
    DB::CreateRuntimeTables();
  }
  void TearDown() override { DB::ReleaseRuntimeTables(); }
  int Jersey(int player) {
    DB::ResultSetHandle rs = file_.Db()
                                 .Query("teamplayerlinks")
                                 .Where(DB::AndCondition(DB::EqualsCondition("teamid", 1), DB::EqualsCondition("playerid", player)))
                                 .Execute();
    return rs.GetNumRows() == 1 ? rs->GetRow(0).GetInt("jerseynumber") : -1;
  }
  int Write(const char* column) {
    DB::ResultSetHandle rs = file_.Db().Query("teamwrite").Where(DB::EqualsCondition("teamid", 1)).Execute();
    return rs.GetNumRows() == 1 ? rs->GetRow(0).GetInt(column) : -1;
  }
  dbtest::GameDbFile file_;
};

TEST_F(TeamRecords, SharedJerseyNumbersMoveFromTheWeakerPlayers) {
  TEAMSHEET_makeJerseyNumbersUnique(1);
  // Three wear 7: the best keeps it, the others take the next free numbers (8 is taken). Of two
  // wearing 99 the weaker wraps round to 2, skipping 0 and 1.
  const int expected[][2] = {{1, 9}, {2, 7}, {3, 10}, {4, 8}, {5, 2}, {6, 99}};
  for (const auto& e : expected) EXPECT_EQ(Jersey(e[0]), e[1]) << "player " << e[0];
}

TEST_F(TeamRecords, CaptainOnTheBenchIsReplacedByTheBestStarter) {
  TEAMSHEET_validateDbCaptain(1);
  EXPECT_EQ(Write("captain"), 2);
}

TEST_F(TeamRecords, OneInvalidKickTakerIsReplacedPerCall) {
  // Left corner and penalty takers are on the bench; the free-kick taker is the goalkeeper.
  TEAMSHEET_validateDbKickTakers(1);
  EXPECT_EQ(Write("leftcornerkicktakerid"), 6);
  EXPECT_EQ(Write("penaltytakerid"), 4);
  TEAMSHEET_validateDbKickTakers(1);
  EXPECT_EQ(Write("penaltytakerid"), 6);
  EXPECT_EQ(Write("kicktakerid"), 1);
  TEAMSHEET_validateDbKickTakers(1);
  EXPECT_EQ(Write("kicktakerid"), 6);
  EXPECT_EQ(Write("rightcornerkicktakerid"), 3);
}

TEST(SquadColumns, NoResultReadsNothing) {
  SquadColumns cols;
  TEAMSHEET_readSquadColumns(nullptr, &cols);
  EXPECT_EQ(cols.count, 0);
}

// ---------------------------------------------------------------------------------------------------
// The sheet's own routines

TEST(TeamSheetRoutines, TacticIdsMapToSwitches) {
  const int cases[][3] = {{7, 4, 2}, {0, 7, 0}, {9, 7, 0}, {1, 0, 1}, {8, 6, 1}, {-1, 7, 0}, {10, 7, 0}};
  for (const auto& c : cases) {
    int32_t index = -1, value = -1;
    TeamSheet::MapTacticId(c[0], &index, &value);
    EXPECT_EQ(index, c[1]) << c[0];
    EXPECT_EQ(value, c[2]) << c[0];
  }
}

TEST(TeamSheetRoutines, StyleFromThePreferredLine) {
  TeamSheetPlayer keeper;
  keeper.preferredPosition = 0;
  keeper.ComputeStyle();
  EXPECT_EQ(keeper.style, 0);
  EXPECT_EQ(keeper.styleRating, 50);
  // A midfielder whose three style scores are 60, 70 and 70: the later style wins the tie.
  TeamSheetPlayer mid;
  mid.preferredPosition = 17;
  const int attrs[][2] = {{19, 60}, {18, 90}, {6, 70}, {7, 80}, {9, 70}, {12, 75}};
  for (const auto& a : attrs) mid.SetBaseAttribute(a[0], a[1]);
  mid.ComputeStyle();
  EXPECT_EQ(mid.style, 5);
  EXPECT_EQ(mid.styleRating, 70);
}

TEST(TeamSheetRoutines, ShootoutOrderAndSortBySlot) {
  TeamSheet& sheet = *TEAMSHEET_get(1);
  for (TeamSheetPlayer& p : sheet.players) p = TeamSheetPlayer();
  sheet.playerCount = 14;
  for (int i = 0; i < 14; ++i) {
    sheet.players[i].playerId = 100 + i;
    sheet.players[i].slot = i < 12 ? 13 - i : POSITION_SUB1;
    sheet.players[i].matchAttributes[15] = static_cast<int8_t>(i * 5);
  }
  sheet.players[11].offPitch = 1;
  // Eleven at most, in entry order, by descending shot accuracy; the one off the pitch is left out.
  EXPECT_EQ(sheet.BuildShootoutOrder(), 11);
  EXPECT_EQ(sheet.GetShootoutKicker(0), 110);
  EXPECT_EQ(sheet.GetShootoutKicker(10), 100);
  EXPECT_EQ(sheet.NextShootoutKicker(12), 109);
  sheet.SortBySlot();
  for (int i = 1; i < 14; ++i) EXPECT_LE(sheet.players[i - 1].slot, sheet.players[i].slot);
  for (TeamSheetPlayer& p : sheet.players) p.offPitch = 1;
  EXPECT_EQ(sheet.BuildShootoutOrder(), 0);
  EXPECT_EQ(sheet.NextShootoutKicker(3), -1);
  EXPECT_EQ(sheet.GetShootoutKicker(0), -1);
}

TEST(TeamSheetRoutines, QuickTacticsToggle) {
  TeamSheet& sheet = *TEAMSHEET_get(0);
  std::memset(sheet.tacticSwitches, 0, sizeof sheet.tacticSwitches);
  sheet.quickTactics[4] = {4, 2};
  sheet.ToggleQuickTactic(4);
  EXPECT_EQ(sheet.tacticSwitches[4], 2);
  sheet.ToggleQuickTactic(4);
  EXPECT_EQ(sheet.tacticSwitches[4], 0);
  sheet.ToggleQuickTactic(9);  // no such quick tactic
}

}  // namespace

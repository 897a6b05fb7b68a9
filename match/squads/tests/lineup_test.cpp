// Line-ups arranged for a formation: the eleven slots, a missing goalkeeper, players unavailable at
// match start, ties between equal players, and the roles of the players on the pitch.
#include "match/players/body_links.h"
#include "match/squads/lineup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "match/ball/field.h"
#include "match/squads/formation.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"
#include "match/tests/match_fixture.h"

namespace {

// Entry i is the starting slot of row i in Work, so row 3 starts in slot 6. Both tables must stay
// in ascending order, because tests compare them directly with sorted results.
const int32_t k442[11] = {0, 3, 4, 6, 7, 15, 16, 18, 19, 29, 31};
const int32_t k532[11] = {0, 2, 4, 5, 6, 8, 16, 17, 18, 29, 31};
// Target formation that Work copies in. The starters' rows are filled from k442 regardless, so
// pointing this at k532 is what makes a formation change. A test that changes it must put it back,
// as the other tests share it.
const int32_t* g_formation = k442;

// A work record: starters in the formation's slots with matching preferred positions, then bench rows.
LineupWork Work(const std::vector<int>& benchPreferred) {
  LineupWork w{};
  w.bench = 7;
  w.limit = POSITION_SUB2;
  // The reference equals the starting row index, so a player can be found again whatever order the
  // rows end up in.
  for (int i = 0; i < 11; ++i) w.rows[i] = {k442[i], k442[i], k442[i], {0, 0}, i, i, 60};
  int n = 11;
  for (int p : benchPreferred) {
    // Bench references continue from 11: Work({5, 17}) gives reference 11 preferring 5 and
    // reference 12 preferring 17.
    w.rows[n] = {POSITION_SUB1, POSITION_SUB1, p, {0, 0}, n, n, 60};
    ++n;
  }
  w.count = n;
  // The size comes from the destination because g_formation is only a pointer; w.slots must not be
  // larger than the eleven entries of a table.
  std::memcpy(w.slots, g_formation, sizeof w.slots);
  w.slotCount = 11;
  return w;
}

int SlotOf(const LineupWork& w, int reference) {
  for (int i = 0; i < w.count; ++i)
    if (w.rows[i].reference == reference) return w.rows[i].slot;
  return -1;
}

// Sorting makes the comparison independent of row order, while duplicates are kept, so a slot
// filled twice or left empty shows up as a difference.
std::vector<int> Eleven(const LineupWork& w) {
  std::vector<int> s;
  for (int i = 0; i < w.count; ++i)
    if (w.rows[i].slot < POSITION_SUB1) s.push_back(w.rows[i].slot);
  std::sort(s.begin(), s.end());
  return s;
}

TEST(Lineup, SuitabilityTable) {
  EXPECT_FLOAT_EQ(LINEUP_suitability(0, 0), 1.0f);
  EXPECT_FLOAT_EQ(LINEUP_suitability(5, 9), 0.7f);    // central defence, RDM
  EXPECT_FLOAT_EQ(LINEUP_suitability(7, 29), 0.16f);  // left back, RS
  EXPECT_FLOAT_EQ(LINEUP_suitability(30, 31), 1.0f);
  EXPECT_FLOAT_EQ(LINEUP_suitability(4, 33), 0.0f);
  EXPECT_EQ(LINEUP_group(21), 8);
  EXPECT_EQ(LINEUP_group(33), 0);
  // A code without a group gives -1, which keeps it apart from code 33, whose group is 0.
  EXPECT_EQ(LINEUP_group(36), -1);
}

TEST(Lineup, FormationChangeKeepsElevenBelow32) {
  g_formation = k532;
  // The formations share seven slots; 3, 7, 15 and 19 give way to 2, 5, 8 and 17. The bench also
  // holds a goalkeeper, reference 13, who must not displace the one in goal.
  LineupWork w = Work({5, 17, 0});
  LINEUP_arrange(&w);
  EXPECT_EQ(Eleven(w), std::vector<int>(k532, k532 + 11));
  EXPECT_EQ(SlotOf(w, 0), 0);  // the goalkeeper stays in goal
  g_formation = k442;
}

TEST(Lineup, MissingGoalkeeperTakesTheLastRow) {
  LineupWork w = Work({5, 17});
  w.rows[0].preferred = 5;  // an outfielder in goal, and no goalkeeper on the bench
  LINEUP_arrange(&w);
  // With 13 rows the last is reference 12. He prefers 17, so he gets the goal by his place in the
  // list, and the man he replaces goes to the bench.
  EXPECT_EQ(SlotOf(w, 12), 0);
  EXPECT_EQ(SlotOf(w, 0), POSITION_SUB1);
  EXPECT_EQ(Eleven(w).size(), 11u);
}

TEST(Lineup, InjuredAtMatchStartMakesWayForTheBestBenchPlayer) {
  LineupWork w = Work({29, 6, 10});
  // This test sets the second unavailable flag and the tie test sets the first; either one takes a
  // starter out of the eleven.
  w.rows[3].unavailable[1] = 1;  // slot 6, left centre back
  LINEUP_arrange(&w);
  // An unavailable player drops to POSITION_SUB2, unlike a replaced but available one, who goes to
  // POSITION_SUB1.
  EXPECT_EQ(SlotOf(w, 3), POSITION_SUB2);
  EXPECT_EQ(SlotOf(w, 12), 6);  // the bench centre back
  EXPECT_EQ(Eleven(w), std::vector<int>(k442, k442 + 11));
}

TEST(Lineup, EqualScoresPickTheLaterRow) {
  // References 11 and 12 differ only in their index, so the result depends on the tie rule alone.
  LineupWork w = Work({6, 6});
  w.rows[3].unavailable[0] = 1;
  LINEUP_arrange(&w);
  EXPECT_EQ(SlotOf(w, 12), 6);
  EXPECT_EQ(SlotOf(w, 11), POSITION_SUB1);
}

class LineupSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    matchtest::Tunables();
    MATCH_linkBodies(false);
    // The formations table: 4-4-2 (id 7) and 5-3-2 (id 9).
    FormationRow rows[2] = {};
    const int32_t* slots[2] = {k442, k532};
    for (int r = 0; r < 2; ++r) {
      rows[r].id = r == 0 ? 7 : 9;
      std::memcpy(rows[r].positions, slots[r], sizeof rows[r].positions);
    }
    FormationCommon::Get()->SetRows(rows, 2);
    FIELD_init(3456.0f, 5280.0f, 0, 0);
    ASSERT_TRUE(AI_createTeams());
    TeamSheet* sheet = TEAMSHEET_get(0);
    for (int i = 0; i < SHEET_PLAYERS; ++i) sheet->players[i] = TeamSheetPlayer();
    // Ids run from 100 to 113, so index 4 is player 104 in slot 7. The three bench players all
    // prefer 5.
    for (int i = 0; i < 14; ++i) {
      TeamSheetPlayer& e = sheet->players[i];
      e.playerId = 100 + i;
      e.slot = i < 11 ? k442[i] : POSITION_SUB1;
      e.preferredPosition = i < 11 ? k442[i] : 5;
      e.SetBaseAttribute(0, 60);
    }
    sheet->playerCount = 14;
    sheet->formationId = 7;
  }
  void TearDown() override {
    FormationCommon::Get()->Unload();
    AI_destroyTeams();
    MATCH_setSheetsState(0);
  }
};

TEST_F(LineupSheet, InMatchPlayersTakeTheirNewRoles) {
  TEAM_setupFromSheet(0, 11);  // in use by the teams: the in-match setting
  ASSERT_EQ(MATCH_getSheetsState(), 1);
  // Changed after the set-up, so the new roles and formation id can reach the team only through
  // the rebuild.
  TEAMSHEET_get(0)->formationId = 9;
  LINEUP_rebuildForMatch(0);
  std::vector<int> roles;
  for (int i = 0; i < 11; ++i) roles.push_back(TEAM_getPlayer(0, i)->role);
  std::sort(roles.begin(), roles.end());
  EXPECT_EQ(roles, std::vector<int>(k532, k532 + 11));
  EXPECT_EQ(TEAM_get(0)->formationId, 9);
  // The entries stay where they are.
  EXPECT_EQ(TEAMSHEET_get(0)->players[0].playerId, 100);
}

TEST_F(LineupSheet, OutsideAMatchTheSheetIsSortedBySlot) {
  MATCH_setSheetsState(2);
  TEAMSHEET_get(0)->players[4].savedRedCard = 1;  // slot 7
  LINEUP_rebuildForMatch(0);
  const TeamSheet* sheet = TEAMSHEET_get(0);
  for (int i = 0; i + 1 < sheet->playerCount; ++i) EXPECT_LE(sheet->players[i].slot, sheet->players[i + 1].slot);
  // Here the entries themselves move, so the sent-off player is recognised by id, not by his old
  // index 4.
  EXPECT_EQ(sheet->players[sheet->playerCount - 1].playerId, 104);
  EXPECT_EQ(sheet->players[sheet->playerCount - 1].slot, POSITION_SUB2);
}

}  // namespace

#include "database/computed.h"
#include "database/holders.h"
#include "database/runtime_tables.h"
#include "database/tests/gamedb_fixture.h"
#include "testkit/db_writer.h"

namespace {

// Team 1's squad rows: {player id, position, preferred position}.
std::vector<uint8_t> SquadImage(const std::vector<std::array<int, 3>>& squad) {
  testkit::DbTable links("teamplayerlinks");
  links.Int("teamid").Int("playerid").Packed("position", 0, 63);
  testkit::DbTable players("players");
  players.Int("playerid").Packed("preferredposition1", 0, 63);
  for (const auto& m : squad) {
    links.Row({1, m[0], m[1]});
    players.Row({m[0], m[2]});
  }
  return testkit::DbImageWriter().Add(links).Add(players).Build();
}

int Position(dbtest::GameDbFile& file, int player) {
  DB::ResultSetHandle rs = file.Db()
                               .Query("teamplayerlinks")
                               .Where(DB::AndCondition(DB::EqualsCondition("teamid", 1), DB::EqualsCondition("playerid", player)))
                               .Execute();
  // Anything but exactly one matching row gives -1, so a missing or duplicated link fails the
  // comparison.
  return rs.GetNumRows() == 1 ? rs->GetRow(0).GetInt("position") : -1;
}

class LineupDatabase : public ::testing::Test {
 protected:
  // Each test calls this itself because the squad has to be final before the image is built.
  void Open(const std::vector<std::array<int, 3>>& squad) {
    matchtest::Tunables();
    ASSERT_NO_FATAL_FAILURE(file_.Open(SquadImage(squad)));
    DB::InstallComputedColumns();
    DB::CreateRuntimeTables();
  }
  void TearDown() override { DB::ReleaseRuntimeTables(); }
  dbtest::GameDbFile file_;
};

std::vector<std::array<int, 3>> Squad() {
  std::vector<std::array<int, 3>> s;
  for (int i = 0; i < 11; ++i) s.push_back({10 + i, k442[i], k442[i]});
  s.push_back({30, POSITION_SUB1, 5});
  s.push_back({31, POSITION_SUB1, 0});
  return s;
}

TEST_F(LineupDatabase, MatchingLineupStaysAsItIs) {
  const auto squad = Squad();
  Open(squad);
  LINEUP_autoSelect(1, 7);
  // The bench goalkeeper, 31, suits slot 0 as well as player 10 does, yet must not replace him.
  for (const auto& m : squad) EXPECT_EQ(Position(file_, m[0]), m[1]) << m[0];
}

TEST_F(LineupDatabase, OutfielderInGoalMakesWayForTheBenchGoalkeeper) {
  auto squad = Squad();
  squad[0][2] = 5;  // the man in goal is a centre back
  Open(squad);
  LINEUP_autoSelect(1, 7);
  EXPECT_EQ(Position(file_, 31), 0);
  EXPECT_EQ(Position(file_, 10), POSITION_SUB1);
}

}  // namespace

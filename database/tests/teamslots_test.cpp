/*
 * Builds a small game database image in memory, opens it through a fixture and checks what import
 * slots report and which rows a team deletion takes away. TeamsImage supplies the rows, SetUp puts
 * run-time stores over six of the eight tables, and the tests compare row counts around a call.
 * Slot assignments are made by free functions outside the fixture's database object, so SetUp and
 * TearDown both write them. The last test stands apart and uses no database image.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "database/query.h"
#include "database/store.h"
#include "database/tests/gamedb_fixture.h"
#include "database/teamslots.h"
#include "platform/memory/mem.h"
#include "testkit/db_writer.h"

using testkit::DbImageWriter;
using testkit::DbTable;

namespace {

constexpr int kImported = DB::kFirstImportedTeamId;  // the team in slot 0
constexpr int kOther = 5;

// Teams 0, 5 and the imported team, with players 1 and 2 (team 0), 20 (team 5) and 10, 11 (imported).
std::vector<uint8_t> TeamsImage() {
  // No player appears under two teams, so a row found by playerid counts towards one team's total.
  struct Link {
    int team, player;
  } links[] = {{0, 1}, {0, 2}, {kOther, 20}, {kImported, 10}, {kImported, 11}};
  DbTable tpl("teamplayerlinks");
  tpl.Int("teamid").Int("playerid").Packed("position", 0, 63);
  for (const Link& l : links) tpl.Row({l.team, l.player, 3});
  DbTable players("players");
  players.Int("playerid").Packed("overallrating", 0, 99);
  DbTable stats("playerstats");
  stats.Int("playerid").Packed("goals", 0, 99);
  DbTable write("playerwrite");
  write.Int("playerid").Text("surname");
  DbTable dna("dna");
  dna.Int("playerid").Packed("face", 0, 99);
  for (int p : {1, 2, 10, 11, 20}) {
    players.Row({p, 50 + p});
    stats.Row({p, p});
    write.Row({p, "P" + std::to_string(p)});
    dna.Row({p, p});
  }
  DbTable teamwrite("teamwrite");
  teamwrite.Int("teamid").Packed("budget", 0, 1000);
  DbTable teams("teams");
  teams.Int("teamid").Packed("opponent", 0, 1000);
  for (int t : {0, kOther, kImported}) {
    teamwrite.Row({t, 100});
    teams.Row({t, 1});
  }
  DbTable ltl("leagueteamlinks");
  ltl.Int("leagueid").Int("teamid");
  ltl.Row({1, 0});
  ltl.Row({1, kOther});
  ltl.Row({DB::kImportLeagueId, kImported});
  DbImageWriter writer;
  writer.Add(tpl).Add(players).Add(stats).Add(write).Add(dna).Add(teamwrite).Add(teams).Add(ltl);
  return writer.Build();
}

class TeamSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = std::make_unique<dbtest::GameDbFile>();
    // An ASSERT that fails inside Open returns from Open alone; the wrapper also stops SetUp
    // before it uses a database that did not open.
    ASSERT_NO_FATAL_FAILURE(game_->Open(TeamsImage()));
    DB::Interface& db_ = game_->Db();
    // The run-time tables of the team data: copies of the file's rows, "dna" empty beside the file.
    struct Store {
      const char* table;
      // True leaves the store without rows, so rows of that table are still found in the file and
      // a deletion has to make those disappear as well.
      bool startEmpty;
    } stores[] = {{"teamwrite", false}, {"teamplayerlinks", false}, {"players", false},
                  {"playerwrite", false}, {"playerstats", false}, {"dna", true}};
    for (const Store& s : stores) {
      DB::StorePair pair = db_.GetEngine()->CreateTableStore(s.table, 1, 16, 256, s.startEmpty);
      ASSERT_NE(pair.store, nullptr) << s.table;
      db_.AttachStore(pair);
      pair.store->Release();
    }
    DB::SetImportSlot(0, kImported, 77, "Imported FC");
    DB::SetImportSlot(1, 0, 0, nullptr);
  }
  void TearDown() override {
    // Both slots are emptied so that the next test does not inherit a team id from this one.
    DB::SetImportSlot(0, 0, 0, nullptr);
    DB::SetImportSlot(1, 0, 0, nullptr);
    game_.reset();
  }

  int Count(const char* table, const char* column, int value) {
    return game_->Db().Query(table).Where(DB::EqualsCondition(column, value)).Count();
  }
  // Rows of every player and team table that name the team or its players.
  int RowsOf(int team, std::initializer_list<int> players) {
    // For the imported team this gives 2 links + 1 teamwrite row + 2 players in 4 tables = 11. The
    // tables teams and leagueteamlinks are not in the sum.
    int n = Count("teamplayerlinks", "teamid", team) + Count("teamwrite", "teamid", team);
    for (int p : players)
      for (const char* t : {"players", "playerstats", "playerwrite", "dna"}) n += Count(t, "playerid", p);
    return n;
  }

  std::unique_ptr<dbtest::GameDbFile> game_;
};

TEST_F(TeamSlotsTest, IdsAndSlots) {
  EXPECT_EQ(DB::GetImportLeagueId(), 2000);
  // Ids 120002 and 120003 count as imported and take their asset from a slot: 120002 sits in slot
  // 0 and gives 77, 120003 has no slot yet and gives 0. The other ids here, even the negative one,
  // are their own asset.
  struct Case {
    int id;
    bool imported;
    int asset;
  } cases[] = {{120001, false, 120001}, {120002, true, 77}, {120003, true, 0}, {120004, false, 120004},
               {0, false, 0},           {-5, false, -5}};
  for (const Case& c : cases) {
    EXPECT_EQ(DB::IsImportedTeamId(c.id), c.imported) << c.id;
    EXPECT_EQ(DB::GetImportedTeamAssetId(c.id), c.asset) << c.id;
  }
  DB::SetImportSlot(1, 120003, 88, "Second");
  EXPECT_EQ(DB::GetImportedTeamAssetId(120003), 88);
  EXPECT_EQ(DB::GetImportSlotTeamId(1), 120003);
  EXPECT_STREQ(DB::GetImportSlotName(0).c_str(), "Imported FC");
  // Slots that do not exist are free and nameless.
  EXPECT_EQ(DB::GetImportSlotTeamId(2), 0);
  EXPECT_EQ(DB::GetImportSlotTeamId(-1), 0);
  EXPECT_STREQ(DB::GetImportSlotName(7).c_str(), "");
  DB::SetSelectedImportSlot(1);
  EXPECT_EQ(DB::GetSelectedImportSlot(), 1);

  // Clearing frees every slot of the team, and only those.
  DB::SetImportSlot(1, kImported, 88, "Again");
  // Both slots hold the same team here, so a clear that stopped at the first match would fail on
  // slot 1.
  DB::ClearImportSlotsOf(kImported);
  EXPECT_EQ(DB::GetImportSlotTeamId(0), 0);
  EXPECT_EQ(DB::GetImportSlotTeamId(1), 0);
  EXPECT_STREQ(DB::GetImportSlotName(0).c_str(), "");
}

TEST_F(TeamSlotsTest, DeletingAnImportedTeamRemovesItsRows) {
  ASSERT_EQ(RowsOf(kImported, {10, 11}), 2 + 1 + 2 * 4);
  int team0 = RowsOf(0, {1, 2});
  int other = RowsOf(kOther, {20});
  DB::TeamImportDeleteTeam(0);
  EXPECT_EQ(RowsOf(kImported, {10, 11}), 0);
  EXPECT_EQ(DB::GetImportSlotTeamId(0), 0);
  EXPECT_STREQ(DB::GetImportSlotName(0).c_str(), "");
  // Nothing of the other teams went with it.
  EXPECT_EQ(RowsOf(0, {1, 2}), team0);
  EXPECT_EQ(RowsOf(kOther, {20}), other);
  // "teams" and "leagueteamlinks" have no run-time store: their file rows stay.
  EXPECT_EQ(Count("teams", "teamid", 0), 1);
  EXPECT_EQ(Count("leagueteamlinks", "teamid", kOther), 1);
}

// A free slot reads as team id 0, which is also the id of a real team with 11 rows. Passing that
// id on unchecked would wipe team 0, so the slot route and the direct id are both tried.
TEST_F(TeamSlotsTest, AnEmptySlotDeletesNothing) {
  int team0 = RowsOf(0, {1, 2});
  ASSERT_EQ(team0, 2 + 1 + 2 * 4);
  int imported = RowsOf(kImported, {10, 11});
  DB::TeamImportDeleteTeam(1);   // free slot: team id 0
  DB::TeamImportDeleteTeam(5);   // no such slot
  DB::TeamImportDeleteTeam(-1);
  DB::DeleteImportedTeam(0);
  EXPECT_EQ(RowsOf(0, {1, 2}), team0);
  EXPECT_EQ(RowsOf(kImported, {10, 11}), imported);
  EXPECT_EQ(DB::GetImportSlotTeamId(0), kImported);
}

TEST_F(TeamSlotsTest, DeletingPlayersKeepsTheTeamRow) {
  DB::DeleteTeamPlayers(kOther);
  EXPECT_EQ(Count("teamplayerlinks", "teamid", kOther), 0);
  EXPECT_EQ(Count("players", "playerid", 20), 0);
  EXPECT_EQ(Count("teamwrite", "teamid", kOther), 1);
  EXPECT_EQ(Count("players", "playerid", 10), 1);
}

TEST(RosterImport, OpensItsOwnTunablesOnce) {
  // This test has no fixture to set up memory, so the heap is made before the roster is opened.
  dbtest::EnsureDefaultHeap();
  DB::RosterImport roster;
  ASSERT_TRUE(roster.Open());
  EXPECT_TRUE(roster.IsOpen());
  EXPECT_TRUE(roster.Open());  // already open: nothing new
  EXPECT_EQ(roster.Tunables().ArenaSize(), DB::RosterImport::kArenaBytes);
  roster.Tunables().SetInt("OPTIONS/X", 3);
  EXPECT_EQ(roster.Tunables().GetInt("OPTIONS/X"), 3);
  roster.Close();
  EXPECT_FALSE(roster.IsOpen());
  roster.Close();
  // It can be opened again for the next deletion.
  ASSERT_TRUE(roster.Open());
  // The 3 stored before Close is gone: reopening starts from fresh tunables, and a name not set
  // since then reads as 0.
  EXPECT_EQ(roster.Tunables().GetInt("OPTIONS/X"), 0);
}

}  // namespace

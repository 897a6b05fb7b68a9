// The match set-up from a game database: both team sheets filled from two squads, the stadium, lighting
// and referee choices, the match category, and 22 players put on the pitch from the sheets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/computed.h"
#include "database/match_squads.h"
#include "database/tests/gamedb_fixture.h"
#include "match/interface.h"
#include "match/players/players.h"
#include "match/tests/match_fixture.h"
#include "testkit/db_writer.h"

using testkit::DbImageWriter;
using testkit::DbTable;

namespace {

// Team 1: eleven players, 101..110 at positions 0..9 and 111 stored at position 40 (preferring 27),
// captain 999 who is not in the squad. Team 2: 55 players 201..255, the first eleven at positions
// 0..10, the rest outside the match squad; 203 injured, 204 suspended. Team 3: a national team (league
// 78) with two players. Teams 1 and 2 share globe 5, whose only referee is 7; referee 8 is international.
std::vector<uint8_t> SquadsImage() {
  DbTable links("teamplayerlinks");
  links.Int("teamid").Int("playerid").Packed("position", 0, 63).Packed("jerseynumber", 0, 127);
  DbTable players("players");
  players.Int("playerid").Packed("preferredposition1", 0, 63).Packed("height", 0, 255).Packed("form", -100, 200);
  players.Packed("pace", 0, 127).Packed("assetid", 0, 100000).Packed("shotaccuracy", 0, 127);
  players.Packed("starabilities", 0, 255);
  auto addPlayer = [&](int team, int id, int position, int preferred, int form, int height) {
    links.Row({team, id, position, id % 100});
    players.Row({id, preferred, height, form, 120, 5000 + id, id % 90, id % 20});
  };
  for (int i = 0; i < 10; ++i) addPlayer(1, 101 + i, i, i, 70, 180);
  addPlayer(1, 111, 40, 27, 70, 180);
  for (int i = 0; i < 55; ++i) {
    int form = 70;
    if (i == 2) form = 130;
    if (i == 3) form = -5;
    addPlayer(2, 201 + i, i < 11 ? i : 33, i < 11 ? i : 17, form, 170 + i % 30);
  }
  addPlayer(3, 301, 0, 0, 70, 185);
  addPlayer(3, 302, 5, 5, 70, 185);

  DbTable stats("playerstats");
  stats.Int("playerid").Packed("injurydaysout", 0, 100).Packed("redcards", 0, 10);
  stats.Row({203, 5, 0}).Row({204, 0, 1});

  DbTable teams("teams");
  teams.Int("teamid").Packed("assetid", 0, 1000).Packed("adboardid", 0, 1000).Packed("genericbanner", 0, 1);
  teams.Row({1, 1, 41, 0}).Row({2, 2, 42, 1}).Row({3, 3, 43, 0});
  DbTable write("teamwrite");
  write.Int("teamid").Packed("captain", 0, 1000).Packed("formationid", 0, 100).Packed("teammentality", 0, 10);
  write.Packed("attacktactic1", 0, 20).Packed("defensetactic1", 0, 20).Packed("penaltytakerid", 0, 1000);
  write.Row({1, 999, 4, 3, 7, 2, 105}).Row({2, 205, 6, 2, 1, 0, 999}).Row({3, 301, 1, 1, 0, 0, 302});

  DbTable stadiums("stadiums");
  stadiums.Int("stadiumid").Packed("capacity", 0, 200000).Packed("hasovercast", 0, 1).Packed("hassunset", 0, 1);
  stadiums.Row({1, 52000, 1, 1}).Row({2, 38000, 0, 0});
  DbTable stadiumLinks("teamstadiumlinks");
  stadiumLinks.Int("teamid").Int("stadiumid").Row({1, 2}).Row({2, 1});
  DbTable globes("teamglobes");
  globes.Int("teamid").Packed("globeid", 0, 100).Row({1, 5}).Row({2, 5}).Row({3, 5});
  DbTable leagueLinks("leagueteamlinks");
  leagueLinks.Int("leagueid").Int("teamid").Row({13, 1}).Row({14, 2}).Row({78, 3});
  DbTable leagues("leagues");
  leagues.Int("leagueid").Packed("level", 0, 10).Packed("countryid", 0, 100);
  leagues.Row({13, 1, 5}).Row({14, 3, 5}).Row({78, 1, 0});
  DbTable referees("referees");
  referees.Int("refereeid").Packed("isinternationalreferee", 0, 1).Packed("refereeheadid", 0, 100);
  referees.Text("firstname").Text("surname");
  referees.Row({7, 0, 17, "Ada", "Whistle"}).Row({8, 1, 18, "Bram", "Flag"});
  DbTable refereeLinks("refereecountrylinks");
  refereeLinks.Int("refereeid").Int("countryid").Row({7, 5});

  return DbImageWriter()
      .Add(links).Add(players).Add(stats).Add(teams).Add(write).Add(stadiums).Add(stadiumLinks)
      .Add(globes).Add(leagueLinks).Add(leagues).Add(referees).Add(refereeLinks)
      .Build();
}

class Squads : public ::testing::Test {
 protected:
  void SetUp() override {
    matchtest::Tunables();
    ASSERT_NO_FATAL_FAILURE(file_.Open(SquadsImage()));
    DB::InstallComputedColumns();
    SIMRAND_seed(1);
  }
  // The set-up writes match options as tunables; other tests must not see them.
  void TearDown() override {
    for (const char* key : {"TIEMODE", "OPTIONS/WEATHER_RAW", "OPTIONS/WEATHER"}) matchtest::Tunables().Remove(key);
  }
  dbtest::GameDbFile file_;
  matchtest::ScopedTunables tunables_{{"STADIUM", -1}, {"LIGHTING", 1}, {"OPTIONS/ZONE", 0}};
};

int CountSlots(const TeamSheet* sheet, int slot) {
  int n = 0;
  for (int i = 0; i < sheet->playerCount; ++i) n += sheet->players[i].slot == slot;
  return n;
}

TEST_F(Squads, BothSheetsFromTheDatabaseAndTwentyTwoPlayersOnThePitch) {
  MATCH_loadTeams({1, 2, 0});
  TeamSheet* home = TEAMSHEET_get(0);
  TeamSheet* away = TEAMSHEET_get(1);
  EXPECT_EQ(MATCH_getSheetsState(), 2);
  // A match not played online is decided by extra time and penalties when drawn.
  EXPECT_EQ(matchtest::Tunables().GetInt("TIEMODE"), 3);

  // Home: eleven starters in position order; the one stored at 40 plays at his preferred position.
  ASSERT_EQ(home->playerCount, 11);
  EXPECT_EQ(home->players[0].playerId, 101);
  EXPECT_EQ(home->players[10].playerId, 111);
  EXPECT_EQ(home->players[10].slot, 27);
  EXPECT_EQ(home->shortSquad, 1);
  EXPECT_EQ(home->teamId, 1);
  EXPECT_EQ(home->assetId, 1);
  EXPECT_EQ(home->leagueId, 13);
  EXPECT_EQ(home->globeId, 5);
  EXPECT_EQ(home->formationId, 4);
  EXPECT_EQ(home->mentality, 2);
  // Attack tactic 7 sets switch 4 to 2; defence tactic 2 sets switch 1 to 1.
  EXPECT_EQ(home->tacticSwitches[4], 2);
  EXPECT_EQ(home->tacticSwitches[1], 1);
  EXPECT_EQ(home->savedTacticSwitches[4], 2);
  // The captain is not in the squad: the automatic choice, a starter.
  EXPECT_NE(home->captain, 999);
  EXPECT_EQ(home->captain, TEAMSHEET_pickPlayer(0, POSITION_SUB1, false));
  EXPECT_EQ(home->kickTakers[3], 105);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(home->players[i].started, 1) << i;

  // Away: a squad longer than the sheet is cut at 50; eleven start, seven on the bench, the rest out.
  ASSERT_EQ(away->playerCount, SHEET_PLAYERS);
  EXPECT_EQ(CountSlots(away, POSITION_SUB1), 7);
  EXPECT_EQ(CountSlots(away, POSITION_SUB2), 32);
  EXPECT_EQ(away->captain, 205);
  EXPECT_EQ(away->injuredCount, 1);
  EXPECT_EQ(away->suspendedCount, 1);
  EXPECT_EQ(away->shortSquad, 0);
  EXPECT_EQ(away->bannerFlag, 0);
  // The penalty taker is not in the squad: the same pick replaces every missing taker.
  EXPECT_EQ(away->kickTakers[3], away->kickTakers[4]);
  EXPECT_NE(away->kickTakers[3], 999);

  // Attributes are clamped to 0..100 in both arrays; attribute 3 is the constant 75.
  const TeamSheetPlayer* high = away->FindPlayerById(203);
  const TeamSheetPlayer* low = away->FindPlayerById(204);
  ASSERT_TRUE(high && low);
  EXPECT_EQ(high->GetBaseAttribute(21), 100);
  EXPECT_EQ(high->GetMatchAttribute(21), 100);
  EXPECT_EQ(low->GetBaseAttribute(21), 0);
  EXPECT_EQ(low->GetMatchAttribute(21), 0);
  EXPECT_EQ(high->GetMatchAttribute(3), 75);
  EXPECT_EQ(high->GetMatchAttribute(11), 99);  // pace 120 reads as the database's clamped attribute
  EXPECT_EQ(high->assetId, 5203);
  // The star abilities of the row become the sheet's star bits (finisher 0x2, long shot 0x4, passer
  // 0x10, header 0x40); bits the match does not know are dropped, and the attributes give none.
  const struct {
    int32_t id, flags;
  } stars[] = {{201, 0x2}, {202, 0x4}, {204, 0x40}, {208, 0x10}, {203, 0x6}, {215, 0x56}, {216, 0}, {217, 0x2}};
  for (const auto& c : stars) {
    const TeamSheetPlayer* p = away->FindPlayerById(c.id);
    ASSERT_NE(p, nullptr) << c.id;
    EXPECT_EQ(p->flags & 0x56, c.flags) << c.id;
  }
  // An unknown id is not found, never entry 0.
  EXPECT_EQ(away->FindPlayerById(999), nullptr);
  EXPECT_EQ(away->IndexOfPlayer(999), -1);

  // The home stadium has no dusk light: lighting 1 becomes 0 with weather 2; the teams share a
  // country, so its referee takes the match.
  const DB::MatchSetupValues& v = DB::GetMatchDataProvider()->Values();
  EXPECT_EQ(v.stadiumId, 2);
  EXPECT_EQ(v.capacity, 38000);
  EXPECT_EQ(v.homeStadium, 1);
  EXPECT_EQ(v.adboardId, 41);
  EXPECT_EQ(v.benchSize, 7);
  EXPECT_EQ(matchtest::Tunables().GetInt("LIGHTING"), 0);
  EXPECT_EQ(matchtest::Tunables().GetInt("OPTIONS/WEATHER_RAW"), 2);
  EXPECT_EQ(v.refereeId, 7);
  EXPECT_STREQ(v.refereeName.c_str(), "Ada Whistle");
  EXPECT_EQ(v.refereeHeadId, 17);

  // On the pitch: the starters of both sheets, the goalkeepers by their slot.
  ASSERT_TRUE(AI_createTeams());
  TEAM_setupFromSheet(0, 11);
  TEAM_setupFromSheet(1, 11);
  EXPECT_EQ(MATCH_getSheetsState(), 1);
  for (int t = 0; t < 2; ++t) {
    const AiTeam* team = TEAM_get(t);
    ASSERT_EQ(team->playerCount, 11);
    EXPECT_EQ(team->opponent, TEAM_get(1 - t));
    EXPECT_EQ(team->goalkeeper, team->players[0]);
    EXPECT_EQ(TEAM_findGoalkeeper(t), team->players[0]);
    for (int i = 0; i < 11; ++i) {
      const AiPlayer* p = team->players[i];
      EXPECT_EQ(p->playerId, TEAMSHEET_get(t)->players[i].playerId);
      EXPECT_EQ(p->sheetIndex, i);
      EXPECT_EQ(p->team, team);
      ASSERT_NE(p->actor, nullptr);
    }
  }
  EXPECT_EQ(TEAM_get(0)->players[10]->role, 27);
  AI_destroyTeams();
}

TEST_F(Squads, NationalTeamsGetAnInternationalRefereeAndCategoriesFollowLeagueLevels) {
  MATCH_loadTeams({1, 3, 0});
  EXPECT_EQ(DB::GetMatchDataProvider()->Values().refereeId, 8);
  EXPECT_EQ(TEAMSHEET_get(1)->playerCount, 2);
  EXPECT_EQ(TEAMSHEET_get(1)->shortSquad, 1);
  // Home level 1 against away level 3 is category 0; the other way round 1.
  EXPECT_EQ(DB::GetMatchCategory(1, 2), 0);
  EXPECT_EQ(DB::GetMatchCategory(2, 1), 1);
  EXPECT_EQ(DB::GetMatchCategory(1, 1), 2);
}

TEST_F(Squads, RestartRestoresTheMatchStart) {
  MATCH_loadTeams({1, 2, 0});
  TeamSheet* away = TEAMSHEET_get(1);
  TeamSheetPlayer& p = away->players[4];
  const int slot = p.slot;
  const int goals = p.goals;
  p.slot = POSITION_SUB1;
  p.substituted = 1;
  p.firstCounters[3] = 2;
  p.thirdCounters[0] = 1;
  away->stats[4] = 3;
  away->formationId = 9;
  MATCH_restartTeams();
  EXPECT_EQ(p.slot, slot);
  EXPECT_EQ(p.substituted, 0);
  EXPECT_EQ(p.firstCounters[3], 0);
  EXPECT_EQ(p.thirdCounters[0], 0);
  EXPECT_EQ(p.goals, goals);
  EXPECT_EQ(away->stats[4], 0);
  EXPECT_EQ(away->formationId, 6);
}

// The match side resets the sheets once the game database is closed for the match: the squads of the
// set-up stay and only the match's own state is cleared.
TEST_F(Squads, AResetWithTheDatabaseClosedKeepsTheSquad) {
  MATCH_loadTeams({1, 2, 0});
  TeamSheet* home = TEAMSHEET_get(0);
  home->stats[STAT_GOALS] = 2;
  home->players[3].firstCounters[1] = 4;
  const int32_t count = home->playerCount;
  const int32_t firstId = home->players[0].playerId;
  DB::GetGameDatabase().Close();
  TEAMSHEET_reset(home);
  EXPECT_EQ(home->playerCount, count);
  EXPECT_EQ(home->players[0].playerId, firstId);
  EXPECT_EQ(home->teamId, 1);
  EXPECT_EQ(home->stats[STAT_GOALS], 0);
  EXPECT_EQ(home->players[3].firstCounters[1], 0);
}

}  // namespace

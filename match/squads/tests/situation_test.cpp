// Situation mode: events given to the player who fits their description, the restart spots, the
// period table and the scheduled injuries.
#include "match/players/body_links.h"
#include "match/squads/situation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/tunables/game_keys.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/analysis/stats.h"
#include "match/squads/subs.h"
#include "match/squads/team_sheet.h"
#include "match/tests/doubles/ai_doubles.h"
#include "match/tests/match_fixture.h"

namespace {

// Roles: 0 goalkeeper, 1..4 defenders, 10..13 midfield, 26..27 forwards; overall falls with the index.
const int32_t kRoles[11] = {0, 1, 4, 5, 7, 10, 11, 12, 13, 26, 27};

class Situation : public ::testing::Test {
 protected:
  void SetUp() override {
    matchtest::Tunables();
    MATCH_linkBodies(false);
    FIELD_init(3456.0f, 5040.0f, 0, 0);
    ASSERT_TRUE(AI_createTeams());
    for (int side = 0; side < 2; ++side) {
      TeamSheet* sheet = TEAMSHEET_get(side);
      for (int i = 0; i < SHEET_PLAYERS; ++i) sheet->players[i] = TeamSheetPlayer();
      // The sheet's team counts too: an earlier test (or this one's repeat) leaves its goals and cards.
      std::memset(sheet->stats, 0, sizeof sheet->stats);
      for (int i = 0; i < 11; ++i) {
        TeamSheetPlayer& e = sheet->players[i];
        e.playerId = 100 * side + i;
        e.slot = kRoles[i];
        std::memset(e.matchAttributes, 90 - i, sizeof e.matchAttributes);
      }
      sheet->playerCount = 11;
      TEAM_setupFromSheet(side, 11);
    }
    g_aiEngine.practiceMode = 0;
    matchtest::Tunables().SetInt("OPTIONS/AIS_SITUATION_MODE", 1);
    STATS_clearMatch();
    SituationMode::Reset();
    g_situationRecord.active = 1;
  }
  void TearDown() override {
    SituationMode::Release();
    matchtest::Tunables().Remove("OPTIONS/AIS_SITUATION_MODE");
    AI_destroyTeams();
  }
};

TEST_F(Situation, GoalGoesToTheNextPlayerWhenItsManIsGone) {
  SituationRecord& r = g_situationRecord;
  r.homeGoals = 3;
  // Defence rank 0, defence rank 0 again, and attack rank 1.
  const int32_t goals[3][4] = {{0, 600, 2, 0}, {0, 700, 2, 0}, {0, 800, 0, 1}};
  for (int i = 0; i < 3; ++i) std::memcpy(r.goals[i], goals[i], sizeof goals[i]);
  r.bookingCount = 1;
  const int32_t red[7] = {0, 20, 2, 0, 0, 2, 0};  // the best defender is sent off
  std::memcpy(r.bookings[0], red, sizeof red);
  SituationMode::Start();
  ASSERT_NE(SituationMode::GetActive(), nullptr);
  SituationMode::ApplyAtPeriodStart();
  EXPECT_EQ(TEAM_get(0)->playerCount, 10);
  EXPECT_TRUE(TEAM_hasLeftPitch(0, 1));
  // The goals are the statistics' own, with their shown-clock times.
  const MatchStats& m = g_matchStats;
  ASSERT_EQ(m.goalCount, 3);
  EXPECT_EQ(m.goals[0].scorerId, 2);   // the next defender
  EXPECT_EQ(m.goals[1].scorerId, 2);   // each goal is its own pick
  EXPECT_EQ(m.goals[2].scorerId, 10);  // second forward
  EXPECT_EQ(m.goals[2].clock, 800);
  EXPECT_EQ(TEAMSHEET_get(0)->stats[STAT_GOALS], 3);
  EXPECT_EQ(TEAMSHEET_get(0)->stats[STAT_RED_CARDS], 1);
}

// The header's counts, the injury events and equal possession land on the sheets and the injury code;
// the world challenge keeps its own pass counts.
TEST_F(Situation, CountsInjuriesAndPossessionAtPeriodStart) {
  aidouble::Reset();
  SituationRecord& r = g_situationRecord;
  r.corners[0] = 3, r.corners[1] = 1;
  r.offsides[0] = 2, r.offsides[1] = 4;
  r.minute = 60;
  r.injuryCount = 1;
  const int32_t injury[7] = {1, 5, 2, 0, 3, 0, 0};  // team 1's best defender, value 5, kind 3
  std::memcpy(r.injuries[0], injury, sizeof injury);
  SituationMode::Start();
  SituationMode::ApplyAtPeriodStart();
  const TeamSheet* home = TEAMSHEET_get(0);
  const TeamSheet* away = TEAMSHEET_get(1);
  EXPECT_EQ(home->stats[STAT_CORNERS], 3);
  EXPECT_EQ(away->stats[STAT_CORNERS], 1);
  EXPECT_EQ(home->stats[STAT_OFFSIDES], 2);
  EXPECT_EQ(away->stats[STAT_OFFSIDES], 4);
  EXPECT_EQ(STATS_getPossessionPercent(0), 50);
  EXPECT_EQ(home->stats[STAT_MIDDLE_THIRD_TICKS], 60);
  EXPECT_EQ(away->stats[STAT_PASSES], 30);
  EXPECT_GE(away->stats[STAT_PASSES_COMPLETED], 20);
  EXPECT_LT(away->stats[STAT_PASSES_COMPLETED], 30);
  const auto& injuries = aidouble::Ai().injuries;
  ASSERT_EQ(injuries.size(), 1u);
  EXPECT_EQ(injuries[0].player, SituationMode::Candidate(1, 2, 0));
  EXPECT_EQ(injuries[0].kind, 3);
  EXPECT_EQ(injuries[0].value, 5);
  EXPECT_EQ(injuries[0].force, 1);

  matchtest::ScopedTunables challenge{{"OPTIONS/GAMEMODE", GAMEMODE_WORLD_CHALLENGE}};
  TEAMSHEET_get(1)->stats[STAT_PASSES] = 7;
  SituationMode::ApplyAtPeriodStart();
  EXPECT_EQ(away->stats[STAT_PASSES], 7);
}

TEST_F(Situation, PickAcrossLines) {
  // No forwards on team 1: an attack description falls to midfield, then defence.
  for (int i = 9; i < 11; ++i) TEAM_getPlayer(1, i)->role = 2;
  SituationMode::RebuildCandidates(1);
  AiPlayer* p = SituationMode::PickOne(1, 0, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->playerId, 105);  // the best midfielder
  EXPECT_EQ(SituationMode::Candidate(1, 2, 4)->playerId, 109);
  EXPECT_EQ(SituationMode::Candidate(1, 0, 0), nullptr);
}

TEST_F(Situation, RestartSpots) {
  g_aiEngine.teamSide[0] = 0;
  g_aiEngine.teamSide[1] = 1;
  struct Case {
    int kind, variant, team, period, index;
    float x, z;
  } cases[] = {
      {1, 0, 0, 0, 3, -1728.0f, -1260.0f}, {1, 0, 1, 0, 3, -1728.0f, 1260.0f},  {1, 1, 0, 0, 3, -1728.0f, 1260.0f},
      {5, 1, 1, 0, 6, 1248.0f, 1560.0f},   {5, 1, 0, 0, 6, 1248.0f, -1560.0f},  {5, 0, 0, 1, 0, 864.0f, -1320.0f},
      {5, 0, 1, 1, 0, 864.0f, 1320.0f},    {1, 0, 0, 0, 9, 0.0f, 0.0f},         {3, 0, 0, 0, 0, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    g_situationRecord.restartKind = c.kind;
    g_situationRecord.restartVariant = c.variant;
    g_situationRecord.restartTeam = c.team;
    g_situationRecord.restartPeriod = c.period;
    g_situationRecord.spotIndex = c.index;
    SituationMode::Start();
    const Vec3 s = SituationMode::GetRestartSpot();
    EXPECT_FLOAT_EQ(s.x, c.x) << c.kind << " " << c.variant << " " << c.team << " " << c.index;
    EXPECT_FLOAT_EQ(s.z, c.z) << c.kind << " " << c.variant << " " << c.team << " " << c.index;
  }
}

TEST_F(Situation, PeriodTableDrawsFromTheSimulationGenerator) {
  matchtest::ScopedTunables keys{{"OPTIONS/HALF_LENGTH", 4}};
  g_situationRecord.periodSetup = 3;
  g_situationRecord.restartPeriod = 6;
  SituationMode::Start();
  SIMRAND_seed(1234);
  const int32_t r = SIMRAND_get();
  SIMRAND_seed(1234);
  MatchPeriod rows[MATCH_PERIODS];
  SituationMode::SetupPeriods(rows);
  EXPECT_EQ(rows[0].length, 240);
  EXPECT_EQ(rows[1].kind, 2);
  EXPECT_EQ(rows[2].kind, 4);
  EXPECT_EQ(rows[2].minutes, 15);
  EXPECT_EQ(rows[0].coin, 1 - (r & 1));
  EXPECT_EQ(rows[1].coin, r & 1);
  EXPECT_EQ(rows[6].coin, 1);
  EXPECT_EQ(rows[0].side, 1);
  EXPECT_EQ(rows[5].side, 0);
}

TEST_F(Situation, ScheduledInjuriesAreClampedAndFollowThePlace) {
  matchtest::ScopedTunables keys{{"OPTIONS/AIS_NUM_FUTURE_INJURIES", 100000},
                                 {"OPTIONS/AIS_FUTURE_INJURY0_TEAM", 0},
                                 {"OPTIONS/AIS_FUTURE_INJURY0_TIME", 0},
                                 {"OPTIONS/AIS_FUTURE_INJURY0_SEVERITY", 3},
                                 {"OPTIONS/AIS_FUTURE_INJURY0_POSITION", 1},
                                 {"OPTIONS/AIS_FUTURE_INJURY0_SKILL", 0}};
  SituationMode::Start();
  SituationMode* s = SituationMode::GetActive();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->scheduledCount[0], SITUATION_MAX_INJURIES);
  EXPECT_EQ(s->scheduledCount[1], 0);
  SituationMode::AssignFutureInjuries(0);
  EXPECT_EQ(Mirelin::Instance().GetInt("OPTIONS/AIS_FUTURE_INJURY0_PLAYER_ID"), 5);
  EXPECT_EQ(s->injuryMap[0][5], 0);
  // The best midfielder is substituted by a player as good: the line-up's rebuild gives the injuries
  // again and the injury stays with his place.
  TeamSheet* sheet = TEAMSHEET_get(0);
  sheet->players[11].playerId = 50;
  sheet->players[11].slot = POSITION_SUB1;
  std::memcpy(sheet->players[11].matchAttributes, sheet->players[5].matchAttributes,
              sizeof sheet->players[11].matchAttributes);
  sheet->playerCount = 12;
  ASSERT_TRUE(SUBS_execute(0, 5, 50, true));
  AiPlayer* p = TEAM_getPlayer(0, 5);
  EXPECT_EQ(p->playerId, 50);
  EXPECT_EQ(SituationMode::TakeScheduledInjury(p, false), 3);
  EXPECT_EQ(SituationMode::TakeScheduledInjury(p, false), 0);  // consumed
  Mirelin::Instance().Remove("OPTIONS/AIS_FUTURE_INJURY0_PLAYER_ID");
}

TEST_F(Situation, FlaggedInjuryPassesToTheHighestRole) {
  // One injury due at once, on the best player of a line; the flag word after his role may send it to
  // the active player with the highest role code (index 10, role 27) unless he is a forward.
  struct Case {
    int32_t line;  // 0 forwards (index 9), 1 midfield (index 5)
    int32_t flag;
    int32_t holder;  // who suffers it
  };
  const Case cases[] = {{1, 0, 5}, {1, 1, 10}, {0, 1, 9}};
  matchtest::ScopedTunables keys{{"OPTIONS/AIS_NUM_FUTURE_INJURIES", 1},
                                 {"OPTIONS/AIS_FUTURE_INJURY0_TEAM", 0},
                                 {"OPTIONS/AIS_FUTURE_INJURY0_TIME", 0},
                                 {"OPTIONS/AIS_FUTURE_INJURY0_SEVERITY", 4},
                                 {"OPTIONS/AIS_FUTURE_INJURY0_SKILL", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << " flag " << c.flag);
    keys.Set("OPTIONS/AIS_FUTURE_INJURY0_POSITION", c.line);
    SituationMode::Start();
    SituationMode::AssignFutureInjuries(0);
    AiPlayer* named = TEAM_getPlayer(0, c.line == 0 ? 9 : 5);
    ASSERT_NE(SituationMode::GetActive(), nullptr);
    ASSERT_GE(SituationMode::GetActive()->injuryMap[0][named->index], 0);
    named->teamAiValue = c.flag;
    const int32_t got = SituationMode::TakeScheduledInjury(named, false);
    named->teamAiValue = 0;
    if (c.holder == named->index) {
      EXPECT_EQ(got, 4);
    } else {
      EXPECT_EQ(got, 0);
      EXPECT_EQ(SituationMode::TakeScheduledInjury(TEAM_getPlayer(0, c.holder), false), 4);
    }
    Mirelin::Instance().Remove("OPTIONS/AIS_FUTURE_INJURY0_PLAYER_ID");
  }
}

TEST_F(Situation, InactiveRecordStartsNothing) {
  g_situationRecord.active = 0;
  SituationMode::Start();
  EXPECT_EQ(SituationMode::GetActive(), nullptr);
}

}  // namespace

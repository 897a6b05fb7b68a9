// The match event log and momentum.
#include <cstring>

#include "match/ball/ball.h"
#include "match/analysis/event_log.h"
#include "match/analysis/momentum.h"
#include "match/determinism/random.h"
#include "match/tests/rules_fixture.h"

namespace {

using rulestest::Player;

class EventLog : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    EVENTLOG_setClock(nullptr);
    g_matchEventLog.Reset();
    MatchEventLog::Register();
    g_aiEngine.matchTick = 1000;
  }
  void TearDown() override {
    EVENTLOG_setClock(nullptr);
    RulesTest::TearDown();
  }
  static void Fire(MatchEventId id, AiPlayer* p, int32_t word8 = 0) {
    MatchEventRecord record{};
    record.player = p;
    record.flags = word8;
    MATCHEVENT_fire(id, &record);
  }
};

TEST_F(EventLog, TheTwentyFirstEntryOverwritesTheOldest) {
  for (int i = 0; i < 21; ++i) {
    g_aiEngine.matchTick = 1000 + i;
    Fire(MEV_THROW_IN_TAKEN, Player(0, 1 + i % 10));
  }
  const MatchEventLog& log = g_matchEventLog;
  EXPECT_EQ(log.count, EVENTLOG_ENTRIES);
  EXPECT_EQ(log.newest, 0);
  EXPECT_EQ(log.oldest, 1);
  EXPECT_EQ(log.entries[1].older, -1);
  int walked = 0;
  int32_t tick = 1021;
  for (const MatchEventLogEntry* e = log.GetFirst(); e; e = log.GetNext(e), ++walked) EXPECT_EQ(e->tick, --tick);
  EXPECT_EQ(walked, 20);
  EXPECT_EQ(log.FindOldest(1u << EVLOG_THROW_IN)->tick, 1001);
  EXPECT_EQ(log.FindNewerThan(~0u, log.FindOldest(~0u))->tick, 1002);
}

TEST_F(EventLog, KicksTagsAndReceptions) {
  Fire(MEV_FREE_KICK_TAKEN, Player(0, 3));  // a tag on an empty log does nothing
  EXPECT_EQ(g_matchEventLog.count, 0);
  Fire(MEV_THROW_IN_TAKEN, Player(0, 3));
  Fire(MEV_FREE_KICK_TAKEN, Player(0, 3));  // the newest is a throw-in, not a kick: no tag
  EXPECT_FALSE(g_matchEventLog.GetFirst()->IsTagged18());

  Fire(MEV_BALL_STRUCK, Player(0, 3), 0x8 | 0x800);  // two kind 9 entries
  EXPECT_EQ(g_matchEventLog.count, 3);
  EXPECT_TRUE(g_matchEventLog.GetNext(g_matchEventLog.GetFirst())->IsKind9());
  Fire(MEV_KICK_FOLLOW_UP, nullptr);
  EXPECT_EQ(g_matchEventLog.GetFirst()->mask, (1u << EVLOG_KICK_8) | (1u << EVLOG_TAG_70_ON_9));
  EXPECT_EQ(g_matchEventLog.GetFirst()->duration, 60 + 80);
  EXPECT_EQ(g_matchEventLog.GetFirst()->otherPlayerId, 1000 + 3);  // the nearest opponent

  // A reception far up the pitch after a team-mate's kick, near the goal line of his end: tag 23.
  const float half = g_fieldGeometry.halfLength;
  rulestest::Place(0, 3, 0.0f, 0.0f);
  Fire(MEV_BALL_STRUCK, Player(0, 3), 0x2);
  rulestest::Place(0, 9, 0.0f, half - 600.0f);
  Fire(MEV_HIGH_BALL_TOUCH, Player(0, 9));
  const MatchEventLogEntry* r = g_matchEventLog.GetFirst();
  EXPECT_TRUE(r->mask & (1u << EVLOG_TAG_LONG_RECEPTION));
  EXPECT_EQ(r->duration, 140);
  // A reception after one's own kick earns nothing.
  Fire(MEV_BALL_STRUCK, Player(0, 9), 0x2);
  Fire(MEV_LOW_BALL_TOUCH, Player(0, 9));
  EXPECT_EQ(g_matchEventLog.GetFirst()->mask, 1u << EVLOG_RECEPTION_82);
}

TEST_F(EventLog, EntriesAgeByTheMatchTickWithoutARecorder) {
  Fire(MEV_THROW_IN_TAKEN, Player(0, 3));  // duration 80: live while age x 0.3 < 80
  g_aiEngine.matchTick = 1000 + 266;
  EXPECT_TRUE(g_matchEventLog.IsKindLive(1u << EVLOG_THROW_IN));
  g_aiEngine.matchTick = 1000 + 267;
  EXPECT_FALSE(g_matchEventLog.IsKindLive(1u << EVLOG_THROW_IN));

  // With a recorder its frame counter ages them; the goal's 100 lasts 334 frames.
  static uint32_t frame;
  EVENTLOG_setClock([](uint32_t* f) {
    *f = frame;
    return true;
  });
  g_aiEngine.scorer = Player(1, 9);
  g_aiEngine.matchTick = 50;
  MATCHEVENT_fire(MEV_GOAL_DETECTED, nullptr);
  frame = 50 + 333;
  EXPECT_TRUE(g_matchEventLog.IsKindLive(1u << EVLOG_GOAL));
  frame = 50 + 334;
  EXPECT_FALSE(g_matchEventLog.IsKindLive(1u << EVLOG_GOAL));
  frame = 40;  // a frame before the entry: a huge unsigned age, not live
  EXPECT_FALSE(g_matchEventLog.IsKindLive(1u << EVLOG_GOAL));
}

TEST_F(EventLog, CollectKeepsOneSidesAndNeutralEntriesSinceTheOpponentsLast) {
  g_aiEngine.matchTick = 10;
  Fire(MEV_THROW_IN_TAKEN, Player(0, 3));
  g_aiEngine.matchTick = 20;
  Fire(MEV_THROW_IN_TAKEN, Player(1, 3));
  g_aiEngine.matchTick = 30;
  Fire(MEV_KEEPER_SAVE, Player(1, 0), 5);  // a keeper action: neutral
  g_aiEngine.matchTick = 40;
  Fire(MEV_THROW_IN_TAKEN, Player(0, 4));
  MatchEventLog out;
  g_matchEventLog.Collect(0, true, &out, 100);
  ASSERT_EQ(out.count, 2);
  EXPECT_EQ(out.FindOldest(~0u)->tick, 30);
  g_matchEventLog.Collect(0, false, &out, 35);
  EXPECT_EQ(out.count, 2);  // ticks 10 and 30
  g_matchEventLog.Collect(2, false, &out, 100);
  EXPECT_EQ(out.count, 4);
}

TEST_F(EventLog, ZonesIncludeTheirBorders) {
  const EventLogZone* z = EVENTLOG_getZones();
  const int32_t w = static_cast<int32_t>(g_fieldGeometry.halfWidth);
  EXPECT_EQ(z[0].x0, -w - 160);
  EXPECT_EQ(z[1].x1, 0);
  // x = 0 is on the border of columns 1 and 2; z = 100 lies in row 3.
  EXPECT_EQ(EVENTLOG_zonesOf(0.0f, 100.0f), (1u << 13) | (1u << 14));
  EXPECT_EQ(EVENTLOG_zonesOf(5000.0f, 0.0f), 0u);
}

// ---------------------------------------------------------------------------------------------------
// Momentum

class MomentumTest : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    g_matchPeriods[0] = {45, 0, 45 * 60, 0, 0};
    g_matchPeriods[1] = {45, 1, 45 * 60, 1, 0};
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 11; ++i) {
        TeamSheetPlayer* e = TEAMSHEET_get(t)->GetPlayer(i);
        for (int a = 0; a < SHEET_ATTRIBUTES; ++a) e->SetBaseAttribute(a, 98);
      }
    Momentum::Start(0, 1, 1);
    g_momentum.teamCategory[0] = g_momentum.teamCategory[1] = 2;
    g_momentum.matchCategory = 2;  // cause 0 at chance 100
    Momentum::SetLevel(0, 1);
    Momentum::SetLevel(1, 1);
  }
  void TearDown() override {
    RulesTest::TearDown();
  }
  // A goal by side at shown clock second.
  static void Goal(int side, int second) {
    STATS_recordGoal(side, 1000 * side + 9, false, false, second, false);
    Momentum::OnCue(0, side);
  }
};

TEST_F(MomentumTest, AnEarlyFirstGoalRaisesTheScorersSideUntil1500) {
  matchtest::ScopedTunables keys{{"MOMENTUM_ENABLED", 1}};
  // 14:59 is early; at 15:00 1-0 is neither early, late in the half nor a lead of two.
  const struct {
    int second, level;
  } cases[] = {{899, 2}, {900, 1}};
  for (const auto& c : cases) {
    STATS_clearMatch();
    TEAMSHEET_get(0)->stats[STAT_GOALS] = 0;
    Momentum::SetLevel(0, 1);
    Goal(0, c.second);
    EXPECT_EQ(g_momentum.level[0], c.level) << c.second;
  }
  Goal(0, 100);  // not the first any more: cause 1 (a second goal in a row) may fire, cause 0 not
  Momentum::SetLevel(0, 2);
  EXPECT_EQ(TEAMSHEET_get(0)->GetPlayer(4)->GetMatchAttribute(4), 100);  // 98 + 5 clamped
  EXPECT_EQ(TEAMSHEET_get(0)->GetPlayer(4)->GetMatchAttribute(3), 98);   // never shifted
  Momentum::SetLevel(0, 0);
  EXPECT_EQ(TEAMSHEET_get(0)->GetPlayer(4)->GetMatchAttribute(4), 93);
}

TEST_F(MomentumTest, TheShiftLandsOnTheEntryOfThePlayerOnThePitch) {
  matchtest::ScopedTunables keys{{"MOMENTUM_ENABLED", 1}};
  // A substitute came on for the player at place 3: the object keeps its place, its entry is 12.
  TeamSheet* sheet = TEAMSHEET_get(0);
  TeamSheetPlayer* sub = sheet->GetPlayer(12);
  sub->playerId = 12;
  sub->slot = 3;
  for (int a = 0; a < SHEET_ATTRIBUTES; ++a) {
    sub->SetBaseAttribute(a, 80);
    sub->SetMatchAttribute(a, 80);
  }
  sheet->playerCount = 13;
  sheet->GetPlayer(3)->slot = POSITION_SUB1;
  Player(0, 3)->playerId = 12;
  Player(0, 3)->sheetIndex = 12;
  Momentum::SetLevel(0, 2);
  EXPECT_EQ(sub->GetMatchAttribute(4), 85);                     // the man on the pitch
  EXPECT_EQ(sheet->GetPlayer(3)->GetMatchAttribute(4), 98);     // the one who went off keeps his
  EXPECT_EQ(g_momentum.pace[0][3], 85);
}

TEST_F(MomentumTest, DisabledMomentumStillMovesLevelsButNotAttributes) {
  matchtest::ScopedTunables keys{{"MOMENTUM_ENABLED", 0}};
  Goal(0, 100);
  EXPECT_EQ(g_momentum.level[0], 2);
  EXPECT_EQ(TEAMSHEET_get(0)->GetPlayer(4)->GetMatchAttribute(4), 98);
  EXPECT_TRUE(rulestest::WasFired(MEV_MOMENTUM_CHANGED));
}

TEST_F(MomentumTest, ReturningToNeutralGetsLikelierWithEveryTry) {
  Momentum::SetLevel(1, 0);
  EXPECT_FLOAT_EQ(g_momentum.returnFactor[1], 1.0f);
  // Cause 7 (+1) at category 2 / 2: 35%, raised by 1.2 and then 1.44 until a change happens.
  SIMRAND_seed(1);
  int tries = 0;
  while (g_momentum.level[1] == 0 && tries < 50) {
    const float before = g_momentum.returnFactor[1];
    Momentum::TryCause(7, 1);
    ++tries;
    if (g_momentum.level[1] == 0) {
      EXPECT_FLOAT_EQ(g_momentum.returnFactor[1], before * 1.2f);
    }
  }
  EXPECT_EQ(g_momentum.level[1], 1);
  EXPECT_FLOAT_EQ(g_momentum.returnFactor[1], 1.0f);
}

TEST_F(MomentumTest, AStruckShotOnTargetCloseToGoalTriesToLiftTheShootingSide) {
  const int32_t sheets = MATCH_getSheetsState();
  MATCH_setSheetsState(1);  // the match runs: the statistics pass their cues on
  // Side 0 attacks the end side 1 defends; cause 7 is tried when the low side's return factor moves or
  // its level rises.
  const float goalZ = g_fieldGeometry.goalLineZ[TEAM_get(1)->side];
  const float out = goalZ > 0.0f ? -1.0f : 1.0f;  // from the goal line into the pitch
  const struct {
    bool onTarget;
    float x, fromGoal;
    bool tried;
  } cases[] = {
      {true, 0.0f, 600.0f, true},      // on target, 600 from the goal's centre
      {true, 800.0f, 900.0f, true},    // 1204 away, still within 1280
      {false, 0.0f, 600.0f, false},    // off target
      {true, 0.0f, 1300.0f, false},    // too far out
      {true, 1000.0f, 900.0f, false},  // 1345 away
  };
  for (const auto& c : cases) {
    Momentum::SetLevel(0, 0);
    const Vec3 at{c.x, 0.0f, goalZ + out * c.fromGoal};
    STATS_recordStruckShot(0, 9, &at, c.onTarget);
    const bool tried = g_momentum.level[0] != 0 || g_momentum.returnFactor[0] != 1.0f;
    EXPECT_EQ(tried, c.tried) << c.onTarget << " " << c.x << " " << c.fromGoal;
  }
  MATCH_setSheetsState(sheets);
}

TEST_F(MomentumTest, AHighLevelFadesOnly15MinutesAfterItsLastChange) {
  g_momentum.teamCategory[0] = 0;  // cause 8 at 100% (category 0 / match 0)
  g_momentum.matchCategory = 0;
  Momentum::SetLevel(0, 2);
  g_aiEngine.matchTick = 0;  // side 0's turn
  g_aiEngine.clock.periodLength = 45 * 60;
  g_aiEngine.clock.periodSeconds = 15 * 60 - 1;
  Momentum::Update();
  EXPECT_EQ(g_momentum.level[0], 2);
  g_aiEngine.clock.periodSeconds = 15 * 60;
  Momentum::Update();
  EXPECT_EQ(g_momentum.level[0], 1);
}

TEST_F(MomentumTest, ALevelStartIsNeverLowForAHighMoraleSideInTheBigMatches) {
  for (int seed = 0; seed < 40; ++seed) {
    SIMRAND_seed(seed);
    Momentum::Start(2, Momentum::TeamCategory(80), Momentum::TeamCategory(10));
    EXPECT_NE(g_momentum.level[0], 0);
    EXPECT_NE(g_momentum.level[1], 2);
  }
  // Practice keeps both neutral.
  g_aiEngine.practiceMode = 1;
  Momentum::Start(2, 2, 0);
  EXPECT_EQ(g_momentum.level[0], 1);
  EXPECT_EQ(g_momentum.level[1], 1);
}

TEST_F(MomentumTest, AnEqualiserFromThreeDownLiftsTheComebackSide) {
  g_aiEngine.clock.currentPeriod = 1;
  Goal(1, 3000);
  Goal(1, 3100);
  Goal(1, 3200);
  for (int s : {0, 1}) Momentum::SetLevel(s, 1);
  Goal(0, 3300);
  Goal(0, 3400);
  for (int s : {0, 1}) Momentum::SetLevel(s, 1);
  g_momentum.teamCategory[0] = 2;
  g_momentum.teamCategory[1] = 0;
  g_momentum.matchCategory = 2;
  // Cause 6 (95%) for the equalising side and cause 12 (75%) for the other; nothing else moves them.
  Goal(0, 3500);
  bool rose = false, fell = false;
  for (int seed = 0; seed < 20; ++seed) {
    for (int s : {0, 1}) Momentum::SetLevel(s, 1);
    SIMRAND_seed(seed);
    Momentum::OnCue(0, 0);
    EXPECT_GE(g_momentum.level[0], 1);
    EXPECT_LE(g_momentum.level[1], 1);
    rose |= g_momentum.level[0] == 2;
    fell |= g_momentum.level[1] == 0;
  }
  EXPECT_TRUE(rose);
  EXPECT_TRUE(fell);
}

}  // namespace

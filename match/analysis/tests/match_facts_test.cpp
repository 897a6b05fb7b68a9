// Match facts and player ratings.
#include "match/ball/ball.h"
#include "match/analysis/match_facts.h"
#include "match/tests/rules_fixture.h"

namespace {

using rulestest::Player;

// Checks the match-state queries and the rating points given for goals, saves and the final
// whistle. Each test writes score, clock, ball or holder straight into the global match state,
// calls one function, then reads the result or the players' touch records. Those records add up
// from call to call until PLAYPHASE_resetTouches, so expected values are running totals unless a
// reset comes between. In the goal and save tests the keeper's points are read from b and the
// scorer's or shooter's from a.
class Facts : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    MATCH_setPresentationRecordTest(nullptr);
    PLAYPHASE_resetTouches();
    g_matchPeriods[0] = {45, 0, 2700, 0, 0};
    g_matchPeriods[1] = {45, 1, 2700, 1, 0};
    g_aiEngine.clock.periodLength = 2700;
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 11; ++i) Player(t, i)->sheetIndex = i;
  }
  // Sets the team totals only; the scorer and his own counters stay as they were, so a test that
  // needs them sets them itself.
  static void Score(int home, int away) {
    TEAMSHEET_get(0)->stats[STAT_GOALS] = home;
    TEAMSHEET_get(1)->stats[STAT_GOALS] = away;
  }
  // Takes the running match minute and takes off 45 for each earlier period: period 1, minute 80
  // gives 35 * 60 = 2100 seconds.
  static void Minute(int period, int minute) {
    g_aiEngine.clock.currentPeriod = period;
    g_aiEngine.clock.periodSeconds = (minute - 45 * period) * 60;
  }
  static const PlayPhaseTouch& Points(int team, int index) { return g_playPhase.touches[team][index]; }
};

TEST_F(Facts, ScoreTensionAfterAGoal) {
  struct Case {
    int home, away, period, minute;
    bool ownGoal;
    int32_t tension;
  } cases[] = {
      {1, 0, 0, 20, false, 3},  // the first goal of the match
      {3, 2, 1, 80, false, 3},  // one apart, late
      {3, 2, 0, 30, false, 2},  // one apart, but in the first half
      {3, 0, 1, 60, false, 1},
      {1, 0, 0, 20, true, 1},  // an own goal
  };
  for (const Case& c : cases) {
    Score(c.home, c.away);
    Minute(c.period, c.minute);
    g_aiEngine.scorer = Player(0, 9);
    // The first and last cases differ only in this pointer, which alone brings the tension down
    // from 3 to 1.
    g_aiEngine.ownGoalScorer = c.ownGoal ? Player(1, 4) : nullptr;
    EXPECT_EQ(MATCH_getScoreTension(0, 0), c.tension) << c.home << "-" << c.away << " " << c.minute;
  }
  // A hat-trick is always tense.
  Score(4, 0);
  // The last case left an own goal scorer behind, which would still count here.
  g_aiEngine.ownGoalScorer = nullptr;
  Player(0, 9)->Entry()->firstCounters[3] = 3;
  EXPECT_EQ(MATCH_getScoreTension(0, 0), 3);
}

TEST_F(Facts, GoalRatingsOwnGoalsAndLateGoals) {
  AiPlayer* keeper = Player(1, 0);
  AiPlayer* scorer = Player(0, 9);
  // Keeper and scorer are both of side 0, which is what makes it an own goal.
  RATING_onGoal(Player(0, 0), Player(0, 4), 500);  // own goal
  EXPECT_EQ(Points(0, 4).a, -30);
  EXPECT_EQ(Points(0, 0).b, 0);

  // A slow tap-in in the first half: -9 / 12, nothing extra.
  g_ballSim.speedXZ = 5.0f;
  g_ballSim.apexHeight = 0.0f;
  g_ballSim.livePos.y = 0.0f;
  g_ballSim.outPoint = {0.0f, 10.0f, 0.0f};
  Score(1, 0);
  Minute(0, 30);
  RATING_onGoal(keeper, scorer, 300);
  EXPECT_EQ(Points(1, 0).b, -9);
  EXPECT_EQ(Points(0, 9).a, 12);

  // An equaliser in extra time earns 10 more at any minute.
  Score(1, 1);
  Minute(2, 95);
  RATING_onGoal(keeper, scorer, 300);
  // 12 from the first goal, then 12 and the 10 for the equaliser.
  EXPECT_EQ(Points(0, 9).a, 12 + 12 + 10);
  // Without a keeper the scorer gets his points but no bonus.
  RATING_onGoal(nullptr, scorer, 300);
  EXPECT_EQ(Points(0, 9).a, 12 + 12 + 10 + 12);
}

TEST_F(Facts, SavesByKindAndQuality) {
  struct Case {
    int32_t kind, quality, keeper, shooter;
  } cases[] = {{2, 2, 7, 3}, {2, 1, 6, 2}, {2, 0, 5, 0}, {5, 0, 3, 2}, {8, 0, 3, 0}, {6, 0, 4, 3}, {9, 0, 0, 0}};
  // Early enough to keep the late bonus out of the table's values.
  Minute(0, 10);
  for (const Case& c : cases) {
    PLAYPHASE_resetTouches();
    RATING_onSave(c.kind, Player(1, 0), Player(0, 9), c.quality);
    EXPECT_EQ(Points(1, 0).b, c.keeper) << c.kind << "/" << c.quality;
    EXPECT_EQ(Points(0, 9).a, c.shooter) << c.kind << "/" << c.quality;
  }
  PLAYPHASE_resetTouches();
  Minute(1, 80);  // level late in the second half: 7 more for the keeper
  RATING_onSave(0, Player(1, 0), Player(0, 9), 0);
  // 4 for the save itself and the 7 for the late level score.
  EXPECT_EQ(Points(1, 0).b, 11);
}

TEST_F(Facts, CleanSheetAndWinnersAtTheEnd) {
  matchtest::ScopedTunables keys{{"OPTIONS/HALF_LENGTH", 10}};
  Score(1, 0);
  RATING_addEndOfMatchBonus();
  EXPECT_EQ(Points(0, 0).b, 8);
  EXPECT_EQ(Points(0, 0).a, 5);
  EXPECT_EQ(Points(0, 5).a, 5);
  EXPECT_EQ(Points(1, 0).b, 0);
  EXPECT_EQ(Points(1, 0).a, 0);
  PLAYPHASE_resetTouches();
  // Neither side conceded, yet without a winner even the keeper's 8 is not given.
  Score(0, 0);
  RATING_addEndOfMatchBonus();
  EXPECT_EQ(Points(0, 0).b, 0);
  EXPECT_EQ(Points(0, 0).a, 0);
}

TEST_F(Facts, HolderTimeCountsFromTheSecondTickOfTheSameHolder) {
  g_aiEngine.stepTicks = 1;
  g_ballSim.holder = Player(0, 3);
  // The first call only notes the holder; ticks are credited once the next call finds the same
  // man.
  BALL_trackHolderTime();
  EXPECT_EQ(g_playPhase.holderTicks, 0);
  EXPECT_EQ(g_playPhase.heldBy, nullptr);
  BALL_trackHolderTime();
  EXPECT_EQ(g_playPhase.holderTicks, 1);
  EXPECT_EQ(g_playPhase.heldBy, Player(0, 3));
  g_ballSim.holder = Player(0, 4);
  BALL_trackHolderTime();
  EXPECT_EQ(g_playPhase.holderTicks, 0);
  g_ballSim.holder = nullptr;
  g_ballSim.livePos.y = 2.0f;
  BALL_trackHolderTime();
  BALL_trackHolderTime();
  // Unlike a holder's time, the loose low ball counts from the first call.
  EXPECT_EQ(g_playPhase.looseLowTicks, 2);
  EXPECT_EQ(g_playPhase.trackerHolder, nullptr);
}

TEST_F(Facts, LeadersPeriodsAndCrosses) {
  // Level on the day, but the earlier leg makes it 1-2.
  Score(1, 1);
  TEAMSHEET_get(1)->earlierLegGoals = 1;
  EXPECT_EQ(MATCH_getLeadingTeam(), 1);
  g_aiEngine.clock.periodKind = 4;  // a shoot-out: its own score decides
  TEAMSHEET_get(0)->stats[STAT_SHOOTOUT_GOALS] = 3;
  EXPECT_EQ(MATCH_getLeadingTeam(), 0);
  // The late spell begins after 22 * 60 = 1320 seconds of the half and no later than 1380.
  Minute(1, 67);
  EXPECT_FALSE(MATCH_isLateSecondHalf());
  Minute(1, 68);
  EXPECT_TRUE(MATCH_isLateSecondHalf());
  EXPECT_FALSE(MATCH_isExtraTime());

  const float half = g_fieldGeometry.halfLength;
  rulestest::Place(0, 7, 1300.0f, half - 400.0f);
  rulestest::Place(0, 9, 100.0f, half - 500.0f);
  const float x = 1300.0f;
  EXPECT_TRUE(MATCH_isCrossIntoBox(Player(0, 7), &x, Player(0, 9)));
  PLAYPHASE_setPhase(3);
  PLAYPHASE_setPhase(0);  // previous phase 3: a set piece, not a cross
  // The positions are unchanged, so only the phase history turns the answer.
  EXPECT_FALSE(MATCH_isCrossIntoBox(Player(0, 7), &x, Player(0, 9)));
}

}  // namespace

// The goal commentary: the goal trigger's records and ratings, penalty goals, and the follow-up that
// names the score some seconds later.
#include "audio/game/tests/director_fixture.h"

#include <algorithm>

#include "audio/game/flag_words.h"
#include "audio/game/phrase_ids.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "match/analysis/match_facts.h"
#include "match/analysis/stats.h"
#include "match/rules/rules.h"
#include "match/tests/doubles/ai_doubles.h"

namespace audiotest {
namespace {

// Fires goals through the match event and checks the records, ratings and lines that follow. A
// test first sets the score with the new goal already included, then calls Goal, and where the
// delayed line matters calls FollowUp, which moves the clock to the due tick. Own goals and
// penalties are marked in the engine state before the event, not in the goal record. The audio
// state lasts across goals until SetUp runs again, and some tests count on that.
class GoalTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.clock.periodSeconds = 1000;
    g_aiEngine.matchTick = 5000;
    g_playPhase = PlayPhaseRecord{};
    for (int16_t& t : g_ballSim.ring.eventTick) t = -1;
    g_ballSim.ring.bounceListCount = 0;
  }
  static void Score(int home, int away) {
    TEAMSHEET_get(0)->stats[STAT_GOALS] = home;
    TEAMSHEET_get(1)->stats[STAT_GOALS] = away;
  }
  // Event 128 for a goal by the player against the other team's keeper.
  static void Goal(AiPlayer* scorer) {
    GoalRecord g{};
    g.keeper = P(1 - scorer->team->index, 0);
    g.scorer = scorer;
    MATCHEVENT_fire(MEV_GOAL, &g);
  }
  // The follow-up as it falls due, with no score phrase held (so no draw decides against the line).
  static void FollowUp() {
    g_aiAudio.goalScorePhrase = g_aiAudio.goalSecondPhrase = kAiAudioNoPhrase;
    // Landing exactly on the due tick makes the follow-up ready whichever of the delays was drawn.
    // The goal's immediate lines are then cleared, leaving the follow-up's own in the sink.
    g_aiEngine.matchTick = g_aiAudio.goalFollowUpTick;
    Sink().clear();
    AiAUDIO_goalfollowup();
  }
  static int32_t PointsA(const AiPlayer* p) { return g_playPhase.touches[p->team->index][p->sheetIndex].a; }
  static int32_t PointsB(const AiPlayer* p) { return g_playPhase.touches[p->team->index][p->sheetIndex].b; }
};

TEST_F(GoalTest, AGoalInsideAFoulSequenceChangesNothing) {
  Score(1, 0);
  g_aiAudio.inFoulSequence = 1;
  Goal(P(0, 9));
  // Only the goal block's own line, which does not wait for the foul.
  EXPECT_EQ(Codes(), (std::vector<int32_t>{84})) << Describe(Sink());
  // Still 2, which is neither team's index: no scoring team has been recorded.
  EXPECT_EQ(g_aiAudio.lastScoringTeam, 2);
  EXPECT_EQ(g_aiAudio.goalFollowUpTick, 0);
  EXPECT_EQ(g_aiAudio.goalScorer, nullptr);
  EXPECT_EQ(PointsA(P(0, 9)), 0);
}

TEST_F(GoalTest, TheFollowUpFallsTwoToThreeHundredTicksAfterTheGoal) {
  std::vector<int32_t> delays;
  for (int i = 0; i < 30; ++i) {
    Score(1 + i, 0);
    Goal(P(0, 9));
    const int32_t d = g_aiAudio.goalFollowUpTick - g_aiAudio.lastGoalTick;
    EXPECT_TRUE(d == 200 || d == 250 || d == 300) << d;
    delays.push_back(d);
    // The step is longer than the longest delay of 300, so each goal comes after the previous
    // follow-up's due tick.
    g_aiEngine.matchTick += 1000;
  }
  // Both ends of the range must turn up in 30 goals; 250 is allowed but not required.
  EXPECT_NE(std::count(delays.begin(), delays.end(), 200), 0);
  EXPECT_NE(std::count(delays.begin(), delays.end(), 300), 0);
  EXPECT_EQ(g_aiAudio.lastScoringTeam, 0);
  EXPECT_EQ(g_aiAudio.goalScorer, P(0, 9));
  EXPECT_EQ(g_aiAudio.teams[0].players[9].goals, 30);
}

TEST_F(GoalTest, TheFollowUpNamesTheScoreOrTheMinuteOfTheFirstGoal) {
  struct Case {
    const char* what;
    int home, away;
    int32_t periodSeconds;
    bool ownGoal;
    std::vector<Said> said;
  };
  // A phrase line has code -1 and its phrase id; code 23 carries the score line's four words. At
  // 2650 seconds the clock shows 44:10, inside the last minute of a 45-minute half, so the
  // follow-up is silent.
  const Case cases[] = {
      {"the first goal in the first minute", 1, 0, 30, false, {{-1, {1703}}, {23, {1, 0x200000, 0, 0}}}},
      {"the first goal between the table's minutes", 1, 0, 90, false, {{-1, {1652}}, {23, {1, 0, 1, 0}}}},
      {"five nil", 5, 0, 1000, false, {{-1, {1666}}, {23, {1, 0, 0x20000000, 0}}}},
      {"three two", 3, 2, 1000, false, {{-1, {1659}}, {23, {1, 0, 128, 0}}}},
      {"an own goal gives no minute line", 1, 0, 30, true, {{23, {1, 0x8000000, 0, 0}}}},
      {"a goal in the first half's last minute gets no follow-up", 1, 0, 2650, false, {}},
  };
  for (const Case& k : cases) {
    SetUp();
    Score(k.home, k.away);
    g_aiEngine.clock.periodSeconds = k.periodSeconds;
    // Set to null for ordinary goals as well, so a scorer left by the own goal row cannot turn the
    // next goal into one.
    g_aiEngine.ownGoalScorer = k.ownGoal ? P(1, 4) : nullptr;
    Goal(k.ownGoal ? P(1, 4) : P(0, 9));
    // The silent case is scheduled like the others; the choice to say nothing falls when the
    // follow-up is due.
    ASSERT_NE(g_aiAudio.goalFollowUpTick, 0) << k.what;
    FollowUp();
    EXPECT_EQ(Sink(), k.said) << k.what << ": " << Describe(Sink());
    // The due tick is cleared even when nothing was said, so the follow-up is not tried again.
    EXPECT_EQ(g_aiAudio.goalFollowUpTick, 0) << k.what;
  }
  g_aiEngine.ownGoalScorer = nullptr;
}

TEST_F(GoalTest, AFirstBraceIsAnnouncedWithTheScorersId) {
  struct Case {
    const char* what;
    int32_t goalsBefore, goalsNow;
    bool announced;
  };
  // The brace needs exactly this pairing: no goals before the match and two now. With 4 before it,
  // two now is no first brace and code 105 stays out.
  const Case cases[] = {
      {"no goal before the match, two now", 0, 2, true},
      {"no goal before the match, one now", 0, 1, false},
      {"goals before the match", 4, 2, false},
  };
  for (const Case& k : cases) {
    SetUp();
    Score(2, 0);
    TeamSheetPlayer* e = P(0, 9)->Entry();
    e->goals = k.goalsBefore;
    e->firstCounters[3] = k.goalsNow;
    Goal(P(0, 9));
    FollowUp();
    EXPECT_EQ(SaidEvent(105, {P(0, 9)->playerId}), k.announced) << k.what << ": " << Describe(Sink());
    EXPECT_TRUE(SaidEvent(23, {1, 0, 4, 0})) << k.what << ": the score line comes first";
  }
}

TEST_F(GoalTest, AGoalAfterARunWithTheBallIsARunUnlessTheScorerWasSentOnARun) {
  for (bool onRun : {false, true}) {
    SetUp();
    aidouble::Reset();
    aidouble::Ai().onRun = onRun;
    Score(1, 0);
    Place(0, 9, 0.0f, 1800.0f);
    // Phase 6 and the place are the same in both passes, so only the onRun answer decides between
    // a run and another description.
    g_playPhase.phase = 6;
    Goal(P(0, 9));
    EXPECT_EQ(g_aiAudio.goalDescription == Phrase::kGoalRun, !onRun) << onRun << ": " << g_aiAudio.goalDescription;
  }
  // The double's answers are shared, so onRun must not stay set for later tests.
  aidouble::Reset();
}

TEST_F(GoalTest, APenaltyGoalRatesKeeperAndScorerAndNamesTheScoreByThePhase) {
  struct Case {
    const char* what;
    int32_t period, periodSeconds, periodLength;
    std::vector<int32_t> words;  // code 24's five arguments
  };
  // The fourth word follows the part of the match: 32768 in the first half, 131072 at 1000 of 2700
  // seconds in the second, 65536 at 2500. With length 0 the second period falls back to the first
  // half's word.
  const Case cases[] = {
      {"first half, one up", 0, 1000, 2700, {2, 0, 0, 32768, 0}},
      {"second half, early", 1, 1000, 2700, {2, 0, 0, 131072, 0}},
      {"second half, late", 1, 2500, 2700, {2, 0, 0, 65536, 0}},
      {"a period without a length is in phase 0", 1, 100, 0, {2, 0, 0, 32768, 0}},
  };
  for (const Case& k : cases) {
    SetUp();
    Score(1, 0);
    g_aiEngine.clock.currentPeriod = k.period;
    g_aiEngine.clock.periodSeconds = k.periodSeconds;
    g_aiEngine.clock.periodLength = k.periodLength;
    // The restart state is what makes this goal a penalty; Goal itself fires the same record as
    // for open play.
    g_aiEngine.restartState = AI_GS_PENALTY;
    Goal(P(0, 9));
    EXPECT_EQ(PointsB(P(1, 0)), -1) << k.what;
    EXPECT_EQ(PointsA(P(0, 9)), 5) << k.what;
    EXPECT_EQ(g_aiAudio.goalDescription, Phrase::kGoalPenalty);
    EXPECT_EQ(g_aiAudio.teams[0].penaltyGoals, 1);
    EXPECT_EQ(g_aiAudio.penaltyLeadTeam, 0);
    EXPECT_TRUE(SaidEvent(24, k.words)) << k.what << ": " << Describe(Sink());
    EXPECT_EQ(Codes(), (std::vector<int32_t>{24, 16, 41, 84})) << k.what;
  }
}

TEST_F(GoalTest, AnOwnGoalIsDescribedAsOneAndRecordsTheLeadItGave) {
  Score(1, 0);
  g_aiEngine.ownGoalScorer = P(1, 4);
  Goal(P(1, 4));
  EXPECT_EQ(g_aiAudio.goalDescription, Phrase::kOwnGoal);
  EXPECT_EQ(g_aiAudio.ownGoalLeadTeam, 0);
  EXPECT_EQ(g_aiAudio.lastScoringTeam, 0);
  // The lead goes to team 0, but no scorer is kept, since the player belongs to the side that
  // conceded.
  EXPECT_EQ(g_aiAudio.goalScorer, nullptr);
  EXPECT_EQ(PointsA(P(1, 4)), -30) << "the match's own rating of an own goal";
  g_aiEngine.ownGoalScorer = nullptr;
}

TEST_F(GoalTest, GoalsNeededFollowTheTieWithAwayGoals) {
  struct Case {
    const char* what;
    int32_t matchType, cupType, leg, aggHome, aggAway, home, away, team, needed;
  };
  // The result is -1 where no count applies: a friendly, a final or a first leg. In a single match
  // at 0-2 two goals draw level and a third wins, giving 3. In the last row 1-2 from the first leg
  // plus 1-0 on the day makes 2-2, so the away side needs 1.
  const Case cases[] = {
      {"a friendly", 0, 0, 0, 0, 0, 0, 2, 0, -1},
      {"a final", 1, 6, 0, 0, 0, 0, 2, 0, -1},
      {"a single match", 1, 3, 0, 0, 0, 0, 2, 0, 3},
      {"a first leg", 1, 1, 1, 0, 0, 0, 2, 0, -1},
      {"second leg, home, away goals against him", 1, 1, 2, 1, 1, 0, 1, 0, 2},
      {"second leg, home, far ahead", 1, 1, 2, 3, 0, 0, 0, 0, 0},
      {"second leg, away, level on the day's goals", 1, 1, 2, 1, 2, 1, 0, 1, 1},
  };
  for (const Case& k : cases) {
    AiAudioTournamentContext& t = g_aiAudioContext;
    // There is no SetUp in this loop, so the context is cleared here to keep one row's leg or
    // aggregate out of the next.
    t = AiAudioTournamentContext{};
    t.matchType = k.matchType;
    t.cupType = k.cupType;
    t.leg = k.leg;
    t.aggregateScores[0] = k.aggHome;
    t.aggregateScores[1] = k.aggAway;
    Score(k.home, k.away);
    EXPECT_EQ(AiAUDIO_goalsneeded(k.team), k.needed) << k.what;
  }
  g_aiAudioContext = AiAudioTournamentContext{};
}

}  // namespace
}  // namespace audiotest

// The summaries at the end of a period: the half-time words, the second leg's aggregate leader and the
// extra time it brings, and the full-time words of a friendly and of a final.
#include "audio/game/tests/director_fixture.h"

#include <algorithm>

#include "audio/game/flag_words.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "match/analysis/stats.h"

namespace audiotest {
namespace {

class SummaryTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    g_aiAudioContext = AiAudioTournamentContext{};
    g_matchStats = MatchStats{};
    g_aiEngine.gameState = AI_GS_PERIOD_OVER;
    g_aiEngine.matchTick = 5000;
  }
  void TearDown() override {
    g_aiAudioContext = AiAudioTournamentContext{};
    TEAMSHEET_get(0)->teamId = TEAMSHEET_get(1)->teamId = 0;
    DirectorTest::TearDown();
  }
  static void Score(int home, int away) {
    TEAMSHEET_get(0)->stats[STAT_GOALS] = home;
    TEAMSHEET_get(1)->stats[STAT_GOALS] = away;
  }
  static void SecondLeg(int homeBefore, int awayBefore) {
    AiAudioTournamentContext& t = g_aiAudioContext;
    t.matchType = 1;
    t.gameMode = 1;
    t.cupType = 1;
    t.leg = 2;
    t.aggregateScores[0] = homeBefore;
    t.aggregateScores[1] = awayBefore;
  }
};

TEST_F(SummaryTest, TheHalfTimeScoreWordAndAHeavyDefeat) {
  struct Case {
    int home, away;
    int32_t word;
    int16_t heavyDefeat;
  };
  const Case cases[] = {{0, 0, 1, 2}, {2, 1, 16, 2}, {7, 0, 0x800000, 1}, {6, 6, 0x400000, 2}, {1, 7, 0x800000, 0}};
  for (const Case& k : cases) {
    SetUp();
    Score(k.home, k.away);
    g_aiEngine.clock.currentPeriod = 0;
    AiAUDIO_onperiodend();
    ASSERT_FALSE(Sink().empty());
    EXPECT_EQ(Sink()[0], (Said{6, {k.word}})) << k.home << "-" << k.away << ": " << Describe(Sink());
    EXPECT_EQ(g_aiAudio.heavyDefeatTeam, k.heavyDefeat) << k.home << "-" << k.away;
    EXPECT_EQ(g_aiAudio.finalWhistleSaid, 0);
  }
}

TEST_F(SummaryTest, AGoallessQuietHalfWithNothingCountedHasNoZoneShares) {
  // No possession counted anywhere: the shares of the zones are 0, not a division by nothing.
  Score(0, 0);
  EXPECT_EQ(AiAUDIO_halftimeword(), 0x4000000 + 16);
  // A busy pair of keepers instead of a quiet match.
  TEAMSHEET_get(0)->stats[STAT_CORNERS] = 4;
  TEAMSHEET_get(0)->stats[STAT_SAVES] = TEAMSHEET_get(1)->stats[STAT_SAVES] = 3;
  EXPECT_EQ(AiAUDIO_halftimeword(), 0x8000000 + 32);
}

TEST_F(SummaryTest, TheSecondLegsAggregateLeaderAndTheExtraTimeItBrings) {
  struct Case {
    int homeBefore, awayBefore, home, away;
    int32_t leader;
  };
  const Case cases[] = {
      {1, 1, 1, 1, 2},  // level, and level on away goals
      {0, 1, 2, 1, 1},  // level on aggregate, the away side has the more away goals
      {1, 2, 1, 0, 0},  // level on aggregate, the home side has (its first leg's goals)
      {3, 0, 0, 1, 0},
      {0, 1, 0, 0, 1},
  };
  for (const Case& k : cases) {
    SetUp();
    SecondLeg(k.homeBefore, k.awayBefore);
    Score(k.home, k.away);
    g_aiEngine.clock.currentPeriod = 1;
    EXPECT_EQ(AiAUDIO_aggregateleader(), k.leader) << k.homeBefore << k.awayBefore << k.home << k.away;
    AiAUDIO_onperiodend();
    if (k.leader == 2) {
      EXPECT_EQ(Sink(), (std::vector<Said>{{3, {AiAUDIO_roundflags(), 8, 0, AiAUDIO_competitionflags(), 0, 0}}}))
          << Describe(Sink());
      EXPECT_EQ(g_aiAudio.finalWhistleSaid, 0);
    } else {
      EXPECT_EQ(g_aiAudio.finalWhistleSaid, 1);
      EXPECT_TRUE(std::find(Codes().begin(), Codes().end(), 126) != Codes().end()) << Describe(Sink());
    }
  }
  g_aiEngine.clock.currentPeriod = 0;
  SecondLeg(3, 0);
  g_aiAudioContext.leg = 1;
  EXPECT_EQ(AiAUDIO_aggregateleader(), 2) << "outside a second leg";
}

TEST_F(SummaryTest, TheFullTimeSummaryOfAFriendlyAndOfAFinal) {
  // A friendly won 2-1 by the home side (the user's): a narrow win, the score, the friendly result, and
  // the stadium line with no highlights stored.
  Score(2, 1);
  g_aiEngine.clock.currentPeriod = 1;
  g_aiEngine.gameState = AI_GS_WON;
  g_aiAudioContext.stadium = 30;
  AiAUDIO_onperiodend();
  int32_t rec[3];
  AiAUDIO_recordwords(rec);
  EXPECT_EQ(Sink(), (std::vector<Said>{{71, {0x30000, 16, 2}}, {77, {rec[2], rec[1], rec[0]}}, {74, {1, 1}}}))
      << Describe(Sink());
  EXPECT_EQ(g_aiAudio.finalWhistleSaid, 1);
  EXPECT_EQ(g_aiAudio.replayLineSaid, 1);

  // The final of the finals won 1-0 by the user's side after extra time (so no stadium line).
  SetUp();
  AiAudioTournamentContext& t = g_aiAudioContext;
  t.matchType = 1;
  t.gameMode = 9;
  t.cupType = 6;
  t.finalGame = 1;
  TEAMSHEET_get(0)->teamId = 1318;
  Score(1, 0);
  g_aiEngine.clock.currentPeriod = 3;
  g_aiEngine.gameState = AI_GS_WON;
  AiAUDIO_onperiodend();
  const int32_t x = AiAUDIO_firstlegflags();
  ASSERT_EQ(Codes(), (std::vector<int32_t>{126, 127})) << Describe(Sink());
  EXPECT_EQ(Sink()[0].args, (std::vector<int32_t>{16, 0x200, 0, 0, 0x30000, x, 0, AiAUDIO_teamflagsB(0), 2, 0}));
  EXPECT_EQ(AiAUDIO_teamflagsB(0), 1);
  EXPECT_EQ(Sink()[1].args[4], 0x840) << "the final won";
  EXPECT_EQ(Sink()[1].args[6], 1 + 0) << "the stage words: a win";
}

}  // namespace
}  // namespace audiotest

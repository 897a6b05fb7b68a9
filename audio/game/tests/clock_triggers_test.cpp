// The commentary that marks the time: the period reminder, the late score of a half, the added time and
// the second half's clock line with the substitution reminder.
#include "audio/game/tests/director_fixture.h"

#include "audio/game/flag_words.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "match/analysis/stats.h"
#include "match/squads/subs.h"

namespace audiotest {
namespace {

// Each test sets the score and clock, makes one AiAUDIO_ call and compares what Sink() collected.
// Sink() keeps its entries between calls, so it has to be cleared before a later call is judged.
class ClockTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.matchTick = 5000;
    g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  }
  void TearDown() override {
    // The context is a global that the second-leg test changes. Without this reset the next test
    // would begin as a second leg.
    g_aiAudioContext = AiAudioTournamentContext{};
    DirectorTest::TearDown();
  }
  static void Score(int home, int away) {
    TEAMSHEET_get(0)->stats[STAT_GOALS] = home;
    TEAMSHEET_get(1)->stats[STAT_GOALS] = away;
  }
  // Periods count from 0 and the seconds restart with each one: 2550 in period 0 is 42.5 minutes,
  // the 43rd minute. The period length and the added time are left alone.
  static void Clock(int32_t period, int32_t seconds) {
    g_aiEngine.clock.currentPeriod = period;
    g_aiEngine.clock.periodSeconds = seconds;
  }
  // The arguments expected with a code 3 line. The round and competition flags are read at the
  // time of the call, so the match context must already be set.
  static std::vector<int32_t> Code3(int32_t a2, int32_t a3, int32_t u) {
    return {AiAUDIO_roundflags(), a2, a3, AiAUDIO_competitionflags(), u, 0};
  }
};

TEST_F(ClockTest, TheLateScoreIsSaidOncePerPeriodWithTheBallInTheMiddleHalf) {
  struct Case {
    const char* what;
    int home, away;
    int32_t period, seconds;
    float ballZ;
    int32_t word;  // 0: nothing said
  };
  // The word follows the exact score and not just the margin: 3-0 is silent while 4-1 gives 4096.
  // Timing matters too: 2550 of 2700 seconds leaves 150 and speaks, 2400 leaves 300 and does not.
  const Case cases[] = {
      {"0-1 in the 43rd minute of the first half", 0, 1, 0, 2550, 0.0f, 0},
      {"1-0 in the 43rd minute of the first half", 1, 0, 0, 2550, 0.0f, 0x4000},
      {"0-0 before half time", 0, 0, 0, 2550, 0.0f, 0x40000},
      {"3-0 late in the second half", 3, 0, 1, 2550, 0.0f, 0},
      {"4-1 late in the second half", 4, 1, 1, 2550, 0.0f, 4096},
      {"level in extra time", 1, 1, 3, 760, 0.0f, 64},
      {"the ball near an end", 1, 0, 0, 2550, 1400.0f, 0},
      {"too early in the half", 1, 0, 0, 2400, 0.0f, 0},
  };
  for (const Case& k : cases) {
    SetUp();
    Score(k.home, k.away);
    Clock(k.period, k.seconds);
    // Periods from 2 on are extra time, so 760 of 900 seconds leaves 140, about as late as 2550 in
    // a half.
    g_aiEngine.clock.periodLength = k.period >= 2 ? 900 : 2700;
    g_ballSim.livePos.z = k.ballZ;
    AiAUDIO_latescore();
    const std::vector<Said> said =
        k.word ? std::vector<Said>{{3, Code3(0, k.word, AiAUDIO_scoreflags(AiAUDIO_userteam()))}} : std::vector<Said>{};
    EXPECT_EQ(Sink(), said) << k.what << ": " << Describe(Sink());
    Sink().clear();
    // With 2000 ticks gone but the same period, silence can't be put down to a line spoken just
    // before.
    g_aiEngine.matchTick += 2000;
    AiAUDIO_latescore();
    EXPECT_TRUE(Sink().empty()) << k.what << ": said twice";
  }
}

TEST_F(ClockTest, TheLateScoreOfASecondLegWeighsTheAggregateAndAwayGoals) {
  g_aiAudioContext.matchType = 1;
  g_aiAudioContext.leg = 2;
  Clock(1, 2550);
  struct Case {
    int homeBefore, awayBefore, home, away;
    int32_t word;
  };
  // The match itself stands at 0-0 in all three rows, so only the earlier leg tells them apart:
  // 0-0 and 1-1 are level with different words, 1-0 is silent.
  const Case cases[] = {{0, 0, 0, 0, 0x1000000}, {1, 1, 0, 0, 0x2000000}, {1, 0, 0, 0, 0}};
  for (const Case& k : cases) {
    // Clearing just these two ticks lets each row speak again while the leg and clock set above
    // the loop stay in force.
    g_aiAudio.lateScoreTick = g_aiAudio.lastClockLineTick = 0;
    TEAMSHEET_get(0)->earlierLegGoals = k.homeBefore;
    TEAMSHEET_get(1)->earlierLegGoals = k.awayBefore;
    Score(k.home, k.away);
    Sink().clear();
    AiAUDIO_latescore();
    if (k.word == 0) {
      EXPECT_TRUE(Sink().empty()) << Describe(Sink());
    } else {
      ASSERT_EQ(Sink().size(), 1u) << Describe(Sink());
      EXPECT_EQ(Sink()[0].args[2], k.word);
    }
  }
  // Score() writes only the goals of this match, so the earlier leg's goals are put back by hand.
  TEAMSHEET_get(0)->earlierLegGoals = TEAMSHEET_get(1)->earlierLegGoals = 0;
}

TEST_F(ClockTest, TheSecondHalfClockLineNamesTheScoreEveryTenMinutes) {
  // AiAUDIO_clockline also gives the substitution reminder; marking it as said leaves only the
  // clock line to be seen.
  g_aiAudio.subReminderSaid = 1;
  Score(2, 1);
  Clock(0, 1000);
  AiAUDIO_clockline();
  EXPECT_TRUE(Sink().empty()) << "no clock line in the first half: " << Describe(Sink());
  Clock(1, 1000);
  AiAUDIO_clockline();
  EXPECT_EQ(Sink(), (std::vector<Said>{{23, {2, 0, 0, 16}}})) << Describe(Sink());
  EXPECT_EQ(g_aiAudio.clockSeconds, 1000);
  Sink().clear();
  g_aiEngine.matchTick += 1000;
  Clock(1, 1500);
  AiAUDIO_clockline();
  EXPECT_TRUE(Sink().empty()) << "ten minutes have not passed: " << Describe(Sink());
  // 700 seconds after the line at 1000, the ten minutes (600) are over. The refusal for the ball's
  // position doesn't use up the turn: the same clock speaks once the ball is back.
  Clock(1, 1700);
  g_ballSim.livePos.z = 500.0f;
  AiAUDIO_clockline();
  EXPECT_TRUE(Sink().empty()) << "the ball away from the halfway line: " << Describe(Sink());
  g_ballSim.livePos.z = 0.0f;
  Score(0, 0);
  AiAUDIO_clockline();
  EXPECT_EQ(Sink(), (std::vector<Said>{{23, {2, 0, 0, 1}}})) << Describe(Sink());
}

TEST_F(ClockTest, TheSubstitutionReminderComesOnceInTheSecondHalf) {
  SUBS_reset();
  ASSERT_EQ(SUBS_getRemaining(AiAUDIO_userteam()), 3);
  // The reminder's minute is read from the state, as it may lie anywhere from 15 to 29. The exact
  // second is still too early: for minute 15, 900 stays silent and the tries run from 901 to 920.
  const int32_t minute = g_aiAudio.moodDelay;
  ASSERT_GE(minute, 15);
  ASSERT_LE(minute, 29);
  Clock(1, 60 * minute);
  AiAUDIO_clockline();
  EXPECT_EQ(g_aiAudio.subReminderSaid, 0);
  int said = 0;
  for (int i = 0; i < 20; ++i) {
    Clock(1, 60 * minute + 1 + i);
    g_aiEngine.matchTick += 200;
    Sink().clear();
    AiAUDIO_clockline();
    for (int32_t c : Codes()) said += c == 112;
  }
  // The flag must be set whether or not code 112 was heard, while bit 0x40000 of the results word
  // must agree with its being heard.
  EXPECT_EQ(g_aiAudio.subReminderSaid, 1);
  EXPECT_LE(said, 1);
  EXPECT_EQ(said == 1, (g_aiAudio.resultsWord & 0x40000) != 0);
}

TEST_F(ClockTest, ThePeriodReminderAndTheAddedTime) {
  Score(5, 1);
  Clock(1, 0);
  AiAUDIO_periodreminder();
  EXPECT_EQ(Sink(), (std::vector<Said>{{3, Code3(0, 0x400000, 0)}})) << Describe(Sink());
  Sink().clear();
  Clock(0, 0);
  AiAUDIO_periodreminder();
  EXPECT_TRUE(Sink().empty()) << Describe(Sink());

  struct Case {
    int32_t added, seconds, lateScoreAgo;
    int32_t word;  // 0: nothing
  };
  // Added time goes in the second argument, where the late score uses the third. 59 seconds is
  // under a minute and gives nothing; 60 is the first to speak.
  const Case cases[] = {
      {59, 2700, 0, 0}, {60, 2700, 0, 32}, {100, 2700, 0, 128}, {300, 2700, 0, 0x8000},
      {100, 1000, 0, 0},    // not yet the second half's later part
      {100, 2700, 300, 0},  // the late score was said a moment ago
  };
  for (const Case& k : cases) {
    SetUp();
    Clock(1, k.seconds);
    g_aiEngine.clock.stoppageSeconds = k.added;
    // Zero stands for no late score so far; 300 ago gives tick 5000 - 300 = 4700, recent enough to
    // keep the added time quiet.
    g_aiAudio.lateScoreTick = k.lateScoreAgo ? g_aiEngine.matchTick - k.lateScoreAgo : 0;
    AiAUDIO_onaddedtime();
    const std::vector<Said> said = k.word ? std::vector<Said>{{3, Code3(k.word, 0, 0)}} : std::vector<Said>{};
    EXPECT_EQ(Sink(), said) << k.added << " " << k.seconds << ": " << Describe(Sink());
  }
}

}  // namespace
}  // namespace audiotest

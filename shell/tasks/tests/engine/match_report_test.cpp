// The report printed when a match is left, gathered from the real match's team sheets, statistics and
// clock, and its text.
#include <string>

#include "match/interface.h"
#include "shell/tasks/match_report.h"
#include "shell/tasks/tests/fixture.h"

namespace taskstest {
namespace {

// Every case drives MATCHREPORT_gather and MATCHREPORT_format from the same globals: goal records,
// team sheets, period lengths and engine state. SetUp rebuilds them each time, so a test writes
// only the values it wants to see in the text.
class MatchReportTest : public TasksTest {
 protected:
  void SetUp() override {
    TasksTest::SetUp();
    // These globals outlive a test, so goals, a forfeit or a shootout score from an earlier case
    // would otherwise turn up in the next report.
    STATS_clearMatch();
    g_aiEngine = AiEngineState{};
    for (MatchPeriod& p : g_matchPeriods) p = MatchPeriod{};
    g_matchPeriods[0].minutes = g_matchPeriods[1].minutes = 45;
    for (int side = 0; side < 2; ++side) {
      TeamSheet* s = TEAMSHEET_get(side);
      for (int32_t& v : s->stats) v = 0;
      s->forfeited = 0;
      s->shortName = "";
      s->playerCount = 2;
      for (int i = 0; i < 2; ++i) {
        s->players[i] = TeamSheetPlayer{};
        // Ids come out as 100 and 101 for side 0, 200 and 201 for side 1. Only 100 and 200 are
        // given a name below; 201 stays nameless, which is how the "player 201" fallback gets
        // tested.
        s->players[i].playerId = 100 * (side + 1) + i;
      }
    }
    TEAMSHEET_get(0)->longName = "Northport";
    TEAMSHEET_get(1)->longName = "Southfield Rovers";
    TEAMSHEET_get(0)->players[0].name = "Ada Quill";
    TEAMSHEET_get(1)->players[0].fullName = "Bram Oakes";  // no short name: the full name is shown
  }

  // Checks the formatter's length contract on each call: the return value is the full length
  // without the terminator, even when the text is cut. A 4096-byte buffer holds the whole report;
  // with 20 bytes and a longer report, 19 characters are expected.
  static std::string Format(const MatchReport& r, size_t size = 4096) {
    std::string text(size, '\0');
    const size_t needed = MATCHREPORT_format(r, text.data(), size);
    text.resize(std::strlen(text.c_str()));
    EXPECT_EQ(size > needed ? needed : size - 1, text.size());
    return text;
  }
};

TEST_F(MatchReportTest, FullTimeListsTheScoreTheGoalsAndEachTeamsStatistics) {
  // A first-half goal, a penalty in the first half's added time (the shown clock stops at 45:00) and a
  // second-half own goal by the away side's player that counts for the home side.
  STATS_recordGoal(0, 100, false, false, 12 * 60 + 30, false);
  STATS_recordGoal(1, 201, false, true, 45 * 60, false);
  // The period moves on before the last goal is recorded, so the goal at 66:05 is entered in the
  // second half and is expected as 67', not as first-half added time.
  g_aiEngine.clock.currentPeriod = 1;
  STATS_recordGoal(0, 200, true, false, 66 * 60 + 5, false);
  int32_t* home = TEAMSHEET_get(0)->stats;
  int32_t* away = TEAMSHEET_get(1)->stats;
  home[STAT_SHOTS] = 11, home[STAT_SHOTS_ON_TARGET] = 4, home[STAT_CORNERS] = 6, home[STAT_FOULS] = 9;
  away[STAT_SHOTS] = 5, away[STAT_YELLOW_CARDS] = 2, away[STAT_RED_CARDS] = 1, away[STAT_OFFSIDES] = 3;
  home[STAT_PASSES] = 200, home[STAT_PASSES_COMPLETED] = 150, away[STAT_PASSES] = 120, away[STAT_PASSES_COMPLETED] = 80;
  // Possession is worked out from the ticks in the pitch thirds, whichever third they fall in: 600
  // of 1000 gives 60% and 400 gives 40%.
  home[STAT_MIDDLE_THIRD_TICKS] = 600, away[STAT_ATTACK_THIRD_TICKS] = 400;
  g_aiEngine.gameState = AI_GS_WON;
  g_aiEngine.matchTick = 27000;

  MatchReport r;
  ASSERT_TRUE(MATCHREPORT_gather(&r));
  EXPECT_EQ(MATCHREPORT_FULL_TIME, r.end);
  const std::string text = Format(r);
  EXPECT_NE(text.find("Full time: Northport 2 - 1 Southfield Rovers\n"), std::string::npos) << text;
  // Minutes count from one: 12:30 is 750 seconds, twelve full minutes, so it lies in the 13th.
  EXPECT_NE(text.find("     13'  Northport          Ada Quill\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    45+'  Southfield Rovers  player 201 (penalty)\n"), std::string::npos) << text;
  // The team column names the side the goal counts for, not the scorer's own team.
  EXPECT_NE(text.find("     67'  Northport          Bram Oakes (own goal)\n"), std::string::npos) << text;
  EXPECT_LT(text.find("13'"), text.find("45+'"));
  EXPECT_LT(text.find("45+'"), text.find("67'"));
  // Rows are matched with their padding and line end, so changing a column width breaks them.
  // Values the test leaves alone must still print as 0.
  for (const char* row : {"  Shots                             11                 5\n",
                          "  On target                          4                 0\n",
                          "  Possession                       60%               40%\n",
                          "  Corners                            6                 0\n",
                          "  Offsides                           0                 3\n",
                          "  Fouls                              9                 0\n",
                          "  Yellow cards                       0                 2\n",
                          "  Red cards                          0                 1\n",
                          "  Passes completed             150/200            80/120\n"})
    EXPECT_NE(text.find(row), std::string::npos) << row << text;
  // The shootout line must be missing here; the "(penalty)" mark on a goal does not match this
  // search.
  EXPECT_EQ(text.find("penalties"), std::string::npos) << text;
}

TEST_F(MatchReportTest, HowTheMatchWasLeftAndWhatIsLeftOut) {
  struct Case {
    const char* name;
    int32_t state, tick, period, seconds, shootoutHome, shootoutAway;
    bool forfeit;
    const char* expected;
    // Text that must not occur anywhere in the report for this case.
    const char* absent;
  };
  // The clock cases sit on both sides of a boundary: 37:10 reads 38', exactly 45:00 in a stoppage
  // reads 45', and 46:00 reads 45+'. The first case has 300 ticks on the engine yet still counts
  // as before the kick-off.
  const Case cases[] = {
      {"before the kick-off", AI_GS_PERIOD_START, 300, 0, 0, 0, 0, false,
       "Match left before the kick-off: Northport 0 - 0 Southfield Rovers\n", "Shots"},
      {"during play", AI_GS_IN_PLAY, 9000, 0, 37 * 60 + 10, 0, 0, false,
       "Match left at 38': Northport 0 - 0 Southfield Rovers\n", "Passes completed"},
      {"in added time", AI_GS_IN_PLAY, 9000, 0, 46 * 60, 0, 0, false, "Match left at 45+':", "Goals:"},
      {"at the half's end", AI_GS_STOPPAGE, 9000, 0, 45 * 60, 0, 0, false, "Match left at 45':", "45+"},
      {"on penalties", AI_GS_WON, 40000, 6, 0, 4, 3, false, "Full time: Northport 0 - 0 Southfield Rovers\n  4 - 3 on penalties\n",
       "Goals:"},
      {"by forfeit", AI_GS_FORFEIT, 500, 0, 60, 0, 0, true, "  Southfield Rovers forfeited the match\n", "penalties"},
  };
  // SetUp runs once for the whole table, so each pass must write every field that another case
  // changes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_aiEngine.gameState = c.state;
    g_aiEngine.matchTick = c.tick;
    g_aiEngine.clock.currentPeriod = c.period;
    // The shown clock is the period's own seconds scaled to its minutes: a length of 45 minutes' worth
    // of seconds shows them one to one.
    g_aiEngine.clock.periodLength = 45 * 60;
    g_aiEngine.clock.periodSeconds = c.seconds;
    // Written even when zero: the 4 - 3 of the penalties case would otherwise carry over into the
    // forfeit case, which expects no mention of penalties.
    TEAMSHEET_get(0)->stats[STAT_SHOOTOUT_GOALS] = c.shootoutHome;
    TEAMSHEET_get(1)->stats[STAT_SHOOTOUT_GOALS] = c.shootoutAway;
    TEAMSHEET_get(1)->forfeited = c.forfeit ? 1 : 0;
    MatchReport r;
    ASSERT_TRUE(MATCHREPORT_gather(&r));
    const std::string text = Format(r);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
  }
}

TEST_F(MatchReportTest, ASmallBufferIsCutAndTerminatedAndSaysWhatItNeeds) {
  g_aiEngine.gameState = AI_GS_DRAW;
  g_aiEngine.matchTick = 100;
  MatchReport r;
  ASSERT_TRUE(MATCHREPORT_gather(&r));
  const std::string whole = Format(r);
  const std::string cut = Format(r, 20);
  EXPECT_EQ(whole.substr(0, 19), cut);
  // A null buffer of size 0 only measures. The result leaves out the terminator, so a buffer for
  // the whole text needs one byte more.
  EXPECT_EQ(whole.size(), MATCHREPORT_format(r, nullptr, 0));
}

}  // namespace
}  // namespace taskstest

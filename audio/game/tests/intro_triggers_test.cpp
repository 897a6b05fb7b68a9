// The commentary built from blocks of words: the goal line and its summary, own goals, the replay line,
// the intro (once a match), the presentation steps and the other grounds' results.
#include "audio/game/tests/director_fixture.h"

#include <algorithm>

#include "audio/game/links.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "match/analysis/stats.h"
#include "match/rules/rules.h"

namespace audiotest {
namespace {

// Drives the word-block commentary through match events and ticks, then checks both the stored
// block and the lines built from it. A goal fills goalBlock, and the goal line, the later summary
// and the replay line pick their words from it. Tournament context, score and clock must be set
// before the event that reads them. SetUp puts this state back to a plain friendly without links,
// so tests call it again whenever a new match is needed.
class IntroTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    AUDIO_setLinks(nullptr);
    g_aiAudioContext = AiAudioTournamentContext{};
    g_matchStats = MatchStats{};
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.matchTick = 5000;
    for (int p = 0; p < 2; ++p) g_matchPeriods[p].minutes = 45;
  }
  void TearDown() override {
    // Context, links and period lengths are global, so they are cleared for the tests of other
    // fixtures; this also drops the callbacks that serve this file's result records.
    g_aiAudioContext = AiAudioTournamentContext{};
    AUDIO_setLinks(nullptr);
    for (MatchPeriod& p : g_matchPeriods) p = MatchPeriod{};
    DirectorTest::TearDown();
  }
  static void Score(int home, int away) {
    TEAMSHEET_get(0)->stats[STAT_GOALS] = home;
    TEAMSHEET_get(1)->stats[STAT_GOALS] = away;
  }
  // The shown clock at the minute of the second half.
  static void SecondHalfMinute(int minute) {
    g_aiEngine.clock.currentPeriod = 1;
    g_aiEngine.clock.periodLength = 2700;
    // Seconds count from the start of the half: minute 70 is 25 minutes in, or 1500 seconds.
    // Minutes below 45 would give a negative clock.
    g_aiEngine.clock.periodSeconds = (minute - 45) * 60;
  }
  static void Goal(AiPlayer* scorer, bool own) {
    GoalRecord g{};
    // The keeper in the record is the beaten one. For an own goal by team 0 the benefiting side is
    // 1, so the keeper is P(0, 0), the scorer's own teammate.
    const int benefiting = own ? 1 - scorer->team->index : scorer->team->index;
    g.keeper = P(1 - benefiting, 0);
    g.scorer = scorer;
    g.scorerId = scorer->playerId;
    g.scorerIsHome = benefiting == 0;
    g.ownGoal = own;
    g_aiEngine.ownGoalScorer = own ? scorer : nullptr;
    MATCHEVENT_fire(MEV_GOAL, &g);
  }
  // The payload is the address of this parameter, which lives only until the call returns; the
  // handler has to read it while the event is fired.
  static void Step(int32_t step) { MATCHEVENT_fire(MEV_PRESENTATION_STEP, &step); }
  // Inside the fixture this name hides the type Said, so a test that needs the type writes
  // audiotest::Said.
  static int Said(int32_t code) {
    const std::vector<int32_t> codes = Codes();
    return int(std::count(codes.begin(), codes.end(), code));
  }
  // Gives the first line with the code, or null. The pointer leads into the sink, so it must be
  // fetched again once the sink is cleared or more lines are said.
  static const std::vector<int32_t>* Args(int32_t code) {
    for (const auto& s : Sink())
      if (s.code == code) return &s.args;
    return nullptr;
  }
};

TEST_F(IntroTest, ALateHomeGoalByAForwardInADecisiveMatch) {
  g_aiAudioContext.decisive = 1;
  Score(1, 0);
  SecondHalfMinute(70);
  Goal(P(0, 9), false);  // a forward: position code 29
  const int32_t* w = g_aiAudio.goalBlock;
  EXPECT_EQ(w[0], 33);
  EXPECT_EQ(w[17], 0x2) << "1-0";
  EXPECT_EQ(w[29], 1) << "leads by one from minute 65 in a decisive match";
  EXPECT_EQ(w[15], 17) << "a forward's line";
  EXPECT_EQ(w[20], P(0, 9)->playerId);
  EXPECT_EQ(w[23], 1) << "a friendly";
  const std::vector<int32_t>* goal = Args(84);
  ASSERT_NE(goal, nullptr) << Describe(Sink());
  ASSERT_EQ(goal->size(), 16u);
  // The line is a selection of the block in another order: word 0 goes to place 1, 17 to 6, 15 to
  // 12, 20 to 14 and 23 to 15.
  EXPECT_EQ((*goal)[1], 33);
  EXPECT_EQ((*goal)[6], 0x2);
  EXPECT_EQ((*goal)[12], 17);
  EXPECT_EQ((*goal)[14], P(0, 9)->playerId);
  EXPECT_EQ((*goal)[15], 1);
  EXPECT_EQ(g_aiAudio.goalSummaryPending, 1);

  // Not decisive before minute 65, nor when the lead is two; an away goal is 34.
  struct Case {
    int minute, home, away;
    bool decisive, away_scores;
    int32_t word0, word29;
  };
  // Each of the first three rows breaks one condition for word 29: minute 60 is before 65, 2-0 is
  // a lead of two, and the third match is not decisive. The last row meets them all from the away
  // side, at 1-2.
  const Case cases[] = {{60, 1, 0, true, false, 33, 0}, {70, 2, 0, true, false, 33, 0}, {70, 1, 0, false, false, 33, 0},
                        {80, 1, 2, true, true, 34, 1}};
  for (const Case& k : cases) {
    SetUp();
    // Must come after SetUp, which clears the context.
    g_aiAudioContext.decisive = k.decisive;
    Score(k.home, k.away);
    SecondHalfMinute(k.minute);
    Goal(P(k.away_scores ? 1 : 0, 9), false);
    EXPECT_EQ(g_aiAudio.goalBlock[0], k.word0) << k.minute << " " << k.home << "-" << k.away;
    EXPECT_EQ(g_aiAudio.goalBlock[29], k.word29) << k.minute << " " << k.home << "-" << k.away;
  }
}

TEST_F(IntroTest, TheGoalSummaryComesOnceAfter350TicksOrAtThePresentationStep) {
  Score(1, 0);
  SecondHalfMinute(50);
  Goal(P(0, 8), false);
  Sink().clear();
  // One tick short of the delay, so the single tick below pins the summary to the 350th.
  Tick(349);
  EXPECT_EQ(Said(86), 0) << Describe(Sink());
  Tick(1);
  ASSERT_EQ(Said(86), 1) << Describe(Sink());
  const std::vector<int32_t>* first = Args(86);
  ASSERT_EQ(first->size(), 22u);
  EXPECT_EQ((*first)[0], g_aiAudio.goalBlock[8]);
  EXPECT_EQ((*first)[3], 33);
  EXPECT_EQ(first->back(), 0);
  ASSERT_NE(Args(85), nullptr);
  EXPECT_EQ(Args(85)->size(), 24u);
  EXPECT_EQ((*Args(85))[7], 33);
  const std::vector<int32_t> codes = Codes();
  EXPECT_LT(std::find(codes.begin(), codes.end(), 86), std::find(codes.begin(), codes.end(), 85));
  // The step that skips a cut-scene finds nothing pending any more.
  Sink().clear();
  MATCHEVENT_fire(MEV_CUTSCENE_SKIPPED, nullptr);
  EXPECT_EQ(Said(86), 0);

  // The step first: the timer then finds nothing to say.
  SetUp();
  Score(1, 0);
  Goal(P(0, 8), false);
  MATCHEVENT_fire(MEV_CUTSCENE_SKIPPED, nullptr);
  EXPECT_EQ(Said(86), 1);
  // 400 ticks run past the 350 of the timer. The sink is not cleared, so a count still at 1 means
  // no second summary.
  Tick(400);
  EXPECT_EQ(Said(86), 1);
  EXPECT_EQ(Said(85), 1);
}

TEST_F(IntroTest, AnOwnGoalHasItsOwnLinesAndNoSummary) {
  Score(0, 1);
  SecondHalfMinute(55);
  Goal(P(0, 2), true);  // a home defender into his own net
  EXPECT_EQ(g_aiAudio.goalBlock[0], 13);
  EXPECT_EQ(g_aiAudio.goalBlock[15], 20) << "a defender's line";
  MATCHEVENT_fire(MEV_GOAL_CELEBRATION_ENDED, nullptr);
  Tick(400);
  MATCHEVENT_fire(MEV_CUTSCENE_SKIPPED, nullptr);
  std::vector<int32_t> mine;
  for (int32_t c : Codes())
    if (c >= 84 && c <= 93) mine.push_back(c);
  EXPECT_EQ(mine, (std::vector<int32_t>{88, 91, 93})) << Describe(Sink());
  const int32_t* w = g_aiAudio.goalBlock;
  EXPECT_TRUE(SaidEvent(88, {w[15]}));
  EXPECT_TRUE(SaidEvent(91, {w[1], w[3], w[15], w[0]}));
  EXPECT_TRUE(SaidEvent(93, {w[1], w[0], w[15]}));
  // An away player's own goal is 22.
  SetUp();
  Goal(P(1, 3), true);
  EXPECT_EQ(g_aiAudio.goalBlock[0], 22);
}

TEST_F(IntroTest, NothingFromTheGoalHandlerInAShootout) {
  // Both period fields are 4 for the shootout; the goal, the end of the celebration, the replay
  // and the timer must each stay silent.
  g_aiEngine.clock.periodKind = 4;
  g_aiEngine.clock.currentPeriod = 4;
  Goal(P(0, 9), false);
  MATCHEVENT_fire(MEV_GOAL_CELEBRATION_ENDED, nullptr);
  MATCHEVENT_fire(MEV_GOAL_REPLAY, nullptr);
  Tick(400);
  for (int32_t c : Codes()) EXPECT_FALSE(c >= 84 && c <= 93) << Describe(Sink());
  EXPECT_EQ(g_aiAudio.goalSummaryPending, 0);
}

TEST_F(IntroTest, TheReplayLineWordComesFromTheFormAndShotWords) {
  // No goal yet: nothing to replay.
  MATCHEVENT_fire(MEV_GOAL_REPLAY, nullptr);
  EXPECT_EQ(Said(92), 0);
  Score(1, 0);
  Goal(P(0, 9), false);
  const int32_t form = g_aiAudio.goalBlock[8], shot = g_aiAudio.goalBlock[10];
  // The base is 8, and each bit adds its own amount. Form bit 0x2 and shot bit 0x8 share 0x20,
  // which is added once even when both are set.
  int32_t expected = 8 + (form & 0x1 ? 1 : 0) + (form & 0x8000000 ? 2 : 0) + (form & 0x10 ? 0x80 : 0) +
                     ((form & 0x2) || (shot & 0x8) ? 0x20 : 0) + (shot & 0x10 ? 4 : 0);
  MATCHEVENT_fire(MEV_GOAL_REPLAY, nullptr);
  EXPECT_TRUE(SaidEvent(92, {expected})) << Describe(Sink());
  // A known block: bits of both words.
  g_aiAudio.goalBlock[8] = 0x1 | 0x10;
  g_aiAudio.goalBlock[10] = 0x8 | 0x10;
  Sink().clear();
  MATCHEVENT_fire(MEV_GOAL_REPLAY, nullptr);
  EXPECT_TRUE(SaidEvent(92, {8 + 1 + 0x80 + 0x20 + 4})) << Describe(Sink());
}

TEST_F(IntroTest, TheIntroIsSaidOnceAMatch) {
  g_aiAudioContext.matchType = 1;
  g_aiAudioContext.gameMode = 1;
  g_aiAudioContext.cupType = 1;
  g_aiAudioContext.leg = 2;
  g_aiAudioContext.stadium = 30;
  // Three steps that could each bring the intro; the counts of 1 below show that the later ones do
  // not repeat it.
  Step(0);
  Step(73);
  Step(76);
  EXPECT_EQ(Said(134), 1);
  EXPECT_EQ(Said(135), 1);
  ASSERT_EQ(Codes().front(), 135) << Describe(Sink());
  EXPECT_EQ(*Args(135), (std::vector<int32_t>{5, 1})) << "a second leg of zone 1; stadium 30";
  const std::vector<int32_t>& intro = *Args(134);
  ASSERT_EQ(intro.size(), 25u);
  EXPECT_EQ(intro[5], 32);
  EXPECT_EQ(intro[8], 132);
  EXPECT_EQ(intro[7], 1);
  EXPECT_EQ(g_aiAudio.introSent, 1);
  // The director's own steps leave it said.
  g_aiEngine.gameState = AI_GS_PERIOD_START;
  MATCHEVENT_fire(MEV_CUTSCENE_SKIPPED, nullptr);
  EXPECT_EQ(Said(134), 1);

  // A challenge: the first value in the word the second value names.
  struct Case {
    int32_t where;
    std::vector<int32_t> words;
  };
  for (const Case& k : {Case{0, {7, 0, 0}}, Case{1, {0, 7, 0}}, Case{5, {0, 0, 7}}}) {
    SetUp();
    g_aiAudioContext.challenge = 1;
    g_aiAudioContext.challengeValues[0] = 7;
    g_aiAudioContext.challengeValues[1] = k.where;
    Step(76);
    EXPECT_EQ(Sink(), (std::vector<audiotest::Said>{{138, k.words}})) << Describe(Sink());
  }
}

TEST_F(IntroTest, ThePresentationStepsStartRestartLines) {
  int32_t seven = 7;
  MATCHEVENT_fire(MEV_PRESENTATION_STEP, &seven);
  EXPECT_TRUE(SaidEvent(69, {1, 16, 0, 0, 0})) << Describe(Sink());
  g_aiAudio.cornerPending = 1;
  const int before = AiAUDIO_activetimers();
  // Step 4 uses up the pending corner and starts one timer, hence a comparison with the count
  // before it.
  Step(4);
  EXPECT_EQ(g_aiAudio.cornerPending, 0);
  EXPECT_EQ(AiAUDIO_activetimers(), before + 1);
  // Nothing is checked afterwards; the test passes if the handler copes with a null payload.
  MATCHEVENT_fire(MEV_PRESENTATION_STEP, nullptr);  // no step word: nothing
}

// The other grounds: result records from the tournament, classified by it.
int32_t g_records[6][6];
bool otherResult(const uint8_t reference[8], int32_t out[6]) {
  // The first reference byte is the index into g_records; anything past the six rows is refused
  // before the copy.
  if (reference[0] >= 6) return false;
  std::copy(g_records[reference[0]], g_records[reference[0]] + 6, out);
  return true;
}
// The class is simply the record's last word, so a row in the table chooses it directly.
int32_t classify(const int32_t record[6]) { return record[5]; }

TEST_F(IntroTest, TheOtherResults) {
  AudioLinks links;
  links.otherResult = otherResult;
  links.classifyResult = classify;
  struct Case {
    int32_t count;
    std::vector<std::vector<int32_t>> records;  // home, away, ..., fifth word, class
    std::vector<int32_t> said;                  // empty: nothing
  };
  // The first value said is the first record's fifth word. The second depends on the class: 6
  // gives 8, 7 gives 16 and 10 gives 4. The last reflects the goals: 2 for a lone 1-0, 0 for 2-0
  // or 1-1, and 1 for 3-4 with 6-1.
  const Case cases[] = {
      {1, {{0, 0, 0, 0, 11, 0}}, {11, 1, 1, 2}},
      {2, {{3, 4, 0, 0, 5, 6}, {6, 1, 0, 0, 0, 0}}, {5, 8, 1, 1}},
      {1, {{1, 0, 0, 0, 2, 3}}, {2, 2, 1, 2}},
      {1, {{2, 0, 0, 0, 2, 3}}, {2, 0, 1, 0}},
      {1, {{1, 1, 0, 0, 2, 10}}, {2, 4, 1, 0}},
      // More than four named: four are read, and three of them had fewer than two goals.
      {6, {{0, 1, 0, 0, 9, 7}, {0, 0, 0, 0, 0, 0}, {4, 4, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {5, 5, 0, 0, 0, 0}, {9, 9, 0, 0, 0, 0}},
       {9, 16, 1, 2}},
      {0, {}, {}},
      {-3, {}, {}},
  };
  for (const Case& k : cases) {
    SetUp();
    AUDIO_setLinks(&links);
    OtherResultsPayload results{};
    for (size_t i = 0; i < k.records.size() && i < 6; ++i) {
      std::copy(k.records[i].begin(), k.records[i].end(), g_records[i]);
      // Only four references are filled in, while count may still say 6, so the handler has to
      // limit its own reading.
      if (i < 4) results.references[i][0] = uint8_t(i);
    }
    results.count = k.count;
    MATCHEVENT_fire(MEV_OTHER_RESULTS, &results);
    if (k.said.empty()) {
      EXPECT_EQ(Said(132), 0) << k.count;
    } else {
      EXPECT_TRUE(SaidEvent(132, k.said)) << k.count << ": " << Describe(Sink());
    }
  }
  // The last group game of the finals is the most important round-up.
  SetUp();
  AUDIO_setLinks(&links);
  g_aiAudioContext.cupType = 2;
  g_aiAudioContext.gameMode = 9;
  g_aiAudioContext.gamesPerTeam = 3;
  // Game 3 of 3 makes this the last group game, which lifts the third value from 1 to 5.
  g_aiAudioContext.currentGame[0] = 3;
  OtherResultsPayload one{};
  one.count = 1;
  // The records outlive the loop, so the last row's values are wiped to leave a 0-0 of class 0.
  std::fill(g_records[0], g_records[0] + 6, 0);
  MATCHEVENT_fire(MEV_OTHER_RESULTS, &one);
  EXPECT_TRUE(SaidEvent(132, {0, 1, 5, 2})) << Describe(Sink());
  // Without the tournament's links nothing is said.
  SetUp();
  // The same payload was spoken just above; SetUp has since removed the links, and that alone
  // silences it.
  MATCHEVENT_fire(MEV_OTHER_RESULTS, &one);
  EXPECT_EQ(Said(132), 0);
}

}  // namespace
}  // namespace audiotest

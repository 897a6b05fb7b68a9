// The queues and the step runner: waits and skips, instant sequences, a full queue, the restart camera
// table, the cut-scene steps and the pitch-wear steps.
#include <gtest/gtest.h>

#include "presentation/flow/tests/scripted_match.h"

namespace {

using flowtest::FlowFixture;
using flowtest::firedEvents;

class FlowQueues : public FlowFixture {};

TEST_F(FlowQueues, WaitEndsOnItsCall152AndASkipEndsItOnlyInASkippableRow) {
  FlowStepState s{};
  int32_t calls = 1;
  while (FLOWSTEP_wait(&s, 150, 0, 0) == 0) {
    s.counter += 1;
    calls += 1;
  }
  EXPECT_EQ(calls, 152);
  FlowStepState fresh{};
  EXPECT_EQ(FLOWSTEP_wait(&fresh, 150, 0, 1), 1);

  settle();
  // Sequence 50 starts with a skippable wait: a pause press skips it and its menu opens next frame.
  MATCHFLOW_queueSequence(50, 0);
  fire(MEV_PAUSE_REQUEST);
  EXPECT_EQ(MATCHFLOW_getQueue(0)->skipRequest, 1);
  EXPECT_EQ(countFired(MEV_MENU_OPEN), 0);
  frames(1);
  ASSERT_EQ(countFired(MEV_MENU_OPEN), 1);
  EXPECT_EQ(firedEvents().back().word0, 3);

  // Sequence 61's wait is not skippable: the skip request waits with it for all its frames.
  settle();
  match.paused = false;
  MATCHFLOW_queueSequence(61, 0);
  fire(MEV_PAUSE_REQUEST);
  frames(1);
  EXPECT_EQ(pending(0), std::vector<int32_t>{61});
  frames(75);
  EXPECT_EQ(pending(0), std::vector<int32_t>{61});
  frames(1);
  EXPECT_TRUE(pending(0).empty());
}

TEST_F(FlowQueues, InstantStepsAndTheNextSequenceRunInOneFrame) {
  settle();
  match.gameState = 1;
  match.restartSpot = {300.0f, 0.0f, 50.0f};
  MATCHFLOW_queueSequence(3, 0);
  MATCHFLOW_queueSequence(27, 0);
  frames(1);
  EXPECT_EQ(match.resumes, 1);
  EXPECT_EQ(match.replayResets, 1);
  ASSERT_EQ(match.situations.size(), 1u);
  EXPECT_EQ(match.situations[0].first, 2);
  // Sequence 27 has started: its wait ran once in the same frame.
  EXPECT_EQ(pending(0), std::vector<int32_t>{27});
  EXPECT_EQ(MATCHFLOW_getQueue(0)->stepIndex, 0);
  EXPECT_EQ(MATCHFLOW_getQueue(0)->stepState.counter, 1u);
}

TEST_F(FlowQueues, AFullQueueRefusesTheTenthAndNeverLosesAResume) {
  settle();
  for (int32_t i = 1; i <= 9; ++i) EXPECT_EQ(MATCHFLOW_queueSequence(61, 1), i);
  EXPECT_EQ(MATCHFLOW_queueSequence(61, 1), 0);
  EXPECT_EQ(MATCHFLOW_getQueue(1)->pending, 9);
  // A refused sequence that would have resumed play resumes it at once.
  EXPECT_EQ(MATCHFLOW_queueSequence(0, 1), 0);
  EXPECT_EQ(match.resumes, 1);
  // Numbers outside the table, and queues that do not exist, queue nothing.
  EXPECT_EQ(MATCHFLOW_queueSequence(66, 0), 0);
  EXPECT_EQ(MATCHFLOW_queueSequence(-1, 0), 0);
  EXPECT_EQ(MATCHFLOW_queueSequence(3, 2), 0);
  EXPECT_TRUE(pending(0).empty());
}

TEST_F(FlowQueues, RestartCameraFollowsTheRestart) {
  struct Case {
    const char* what;
    int32_t state;
    float x;
    int32_t sheetFlag, marker, direction, drill, period, clock, kind, expected;
  };
  const Case cases[] = {
      {"throw-in on the +x side", 1, 5.0f, 1, 0, 0, 0, 0, 100, 0, 2},
      {"throw-in on the -x side", 1, -5.0f, 1, 0, 0, 0, 0, 100, 0, 3},
      {"goal kick at x <= 0, sheet byte 0", 3, 0.0f, 0, 0, 0, 0, 0, 100, 0, 7},
      {"goal kick at x <= 0, sheet byte set", 3, -3.0f, 1, 0, 0, 0, 0, 100, 0, 6},
      {"goal kick at x > 0, sheet byte 0", 3, 4.0f, 0, 0, 0, 0, 0, 100, 0, 5},
      {"corner", 2, 1.0f, 1, 0, 0, 0, 0, 100, 0, 34},
      {"penalty", 4, 0.0f, 1, 0, 0, 0, 0, 100, 0, 23},
      {"free kick, marker -", 5, 0.0f, 1, '-', 0, 0, 0, 100, 0, 22},
      {"free kick, marker *, direction 1", 5, 0.0f, 1, '*', 1, 0, 0, 100, 0, 20},
      {"free kick, marker *, direction 0", 5, 0.0f, 1, '*', 0, 0, 0, 100, 0, 21},
      {"free kick in drill 8", 5, 0.0f, 1, 0, 1, 8, 0, 100, 0, 35},
      {"free kick, direction 1", 5, 0.0f, 1, 0, 1, 0, 0, 100, 0, 18},
      {"free kick, direction 0", 5, 0.0f, 1, '+', 0, 0, 0, 100, 0, 19},
      {"the match's first kick-off", 0, 0.0f, 1, 0, 0, 0, 0, 0, 0, 30},
      {"a kick-off after a goal", 0, 0.0f, 1, 0, 0, 0, 0, 600, 0, 29},
      {"the second half's kick-off", 0, 0.0f, 1, 0, 0, 0, 1, 0, 0, 29},
      {"shoot-out kick", 6, 0.0f, 1, 0, 0, 0, 4, 0, 4, 24},
      {"period over", 14, 0.0f, 1, 0, 0, 0, 1, 2700, 0, 0},
      {"period over in the shoot-out", 14, 0.0f, 1, 0, 0, 0, 4, 2700, 4, 24},
  };
  for (const Case& c : cases) {
    match.gameState = c.state;
    match.restartSpot = {c.x, 0.0f, 0.0f};
    match.restartSheetFlag = c.sheetFlag;
    match.restartMarker = c.marker;
    match.restartSide = 1;
    match.direction[1] = c.direction;
    match.drill = c.drill;
    match.periodIndex = c.period;
    match.clockSeconds = c.clock;
    match.periodKind = c.kind;
    match.cameraSituation = -1;
    match.situations.clear();
    match.params.clear();
    FlowStepState s{};
    EXPECT_EQ(FLOWSTEP_restartCamera(&s, 2, 0, 0), 1) << c.what;
    ASSERT_EQ(match.situations.size(), 1u) << c.what;
    EXPECT_EQ(match.situations[0].first, c.expected) << c.what;
    EXPECT_EQ(match.situations[0].second, 2) << c.what;
    EXPECT_EQ(match.params, (std::vector<std::pair<int32_t, int32_t>>{{1, 10}, {2, 0}})) << c.what;
    // The situation already current is not set again.
    match.situations.clear();
    FLOWSTEP_restartCamera(&s, 0, 0, 0);
    EXPECT_TRUE(match.situations.empty()) << c.what;
  }
}

TEST_F(FlowQueues, CutsceneStepsWithAndWithoutAScript) {
  settle();
  // No script for the kind: the start step fires event 152 and ends at once, the run step finds the
  // player idle.
  FlowStepState s{};
  EXPECT_EQ(FLOWSTEP_startCutscene(&s, 10, 0, 0), 1);
  EXPECT_EQ(countFired(MEV_CUTSCENE_SKIPPED), 1);
  FlowStepState r{};
  EXPECT_EQ(FLOWSTEP_runCutscene(&r, 0, 0, 0), 1);

  // A script: requested, then ready and advanced, then played until the player reports its end.
  match.scriptFound = true;
  FlowStepState start{};
  EXPECT_EQ(FLOWSTEP_startCutscene(&start, 10, 0, 0), 1);
  EXPECT_EQ(match.cutsceneState, 1);
  EXPECT_TRUE(MATCHFLOW_getState().cutsceneFound);
  match.cutsceneState = 3;
  FlowStepState run{};
  EXPECT_EQ(FLOWSTEP_runCutscene(&run, 0, 0, 0), 0);
  EXPECT_EQ(match.cutsceneState, 4);
  EXPECT_EQ(FLOWSTEP_runCutscene(&run, 0, 0, 0), 0);
  fire(MEV_CUTSCENE_ENDED);
  EXPECT_EQ(FLOWSTEP_runCutscene(&run, 0, 0, 0), 1);

  // A skip while a scene plays stops it and ends the step once the player is idle.
  match.cutsceneState = 4;
  FlowStepState skipped{};
  EXPECT_EQ(FLOWSTEP_runCutscene(&skipped, 0, 0, 1), 1);
  EXPECT_EQ(match.cutsceneState, 0);
  EXPECT_EQ(countFired(MEV_CUTSCENE_SKIPPED), 2);

  // A skip that comes before the scene was asked for still lets the step end.
  FlowStepState early{};
  EXPECT_EQ(FLOWSTEP_startCutscene(&early, 9, 0, 1), 1);
}

class FlowWear : public FlowFixture {};

TEST_F(FlowWear, PacingOfThePitchWearSteps) {
  MatchCheckpoint* c = MatchCheckpoint::Instance();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->nextAt, 1349);
  match.clockSeconds = 1348;
  EXPECT_FALSE(c->IsDue());
  match.clockSeconds = 1349;
  EXPECT_TRUE(c->IsDue());
  match.freePages = 13;
  EXPECT_FALSE(c->IsDue());
  match.freePages = 14;
  EXPECT_TRUE(c->IsDue());

  struct Case {
    int32_t clock, next;
  };
  for (const Case& k : {Case{674, 1349}, Case{700, 2699}, Case{2024, 2699}, Case{2025, 4049}, Case{3374, 4049},
                        Case{3375, 9999}, Case{5400, 9999}}) {
    match.clockSeconds = k.clock;
    c->StartStep();
    EXPECT_EQ(c->nextAt, k.next) << k.clock;
    EXPECT_EQ(c->eventCount, 0);
  }
  // The level only grows, to 2 at most, and a step at 2 still reloads.
  EXPECT_EQ(match.wear, 2);
  const int32_t passes = match.assetPasses;
  c->StartStep();
  EXPECT_EQ(match.wear, 2);
  EXPECT_EQ(match.assetPasses, passes + 1);

  // Fouls and goals are counted; a reset starts the pacing again at 1349 with the level at 0.
  fire(MEV_FOUL_WHISTLE);
  uint8_t goal[MATCHEVENT_MAXPAYLOAD] = {};
  fire(MEV_GOAL, goal);
  EXPECT_EQ(c->eventCount, 2);
  MATCHFLOW_reset();
  EXPECT_EQ(c->nextAt, 1349);
  EXPECT_EQ(c->eventCount, 0);
  EXPECT_EQ(match.wear, 0);
}

TEST_F(FlowWear, TheStepTakesTwoFramesWhateverTheLoaderTakes) {
  for (int32_t busy : {0, 1, 40}) {
    MATCHFLOW_reset();
    match.clockSeconds = 1400;
    match.loaderBusyFor = busy;
    match.transitions.clear();
    const int32_t ended = match.assetPassesEnded;
    FlowStepState s{};
    EXPECT_EQ(FLOWSTEP_checkpoint(&s, 120, 1, 0), 0) << busy;
    s.counter += 1;
    EXPECT_EQ(FLOWSTEP_checkpoint(&s, 120, 1, 0), 1) << busy;
    EXPECT_EQ(match.loaderBusyFor, 0) << busy;
    EXPECT_EQ(match.assetPassesEnded, ended + 1) << busy;
    EXPECT_EQ(match.transitions, (std::vector<std::pair<int32_t, int32_t>>{{2, 30}, {1, 45}})) << busy;
  }
  // Not due: done at once.
  FlowStepState s{};
  EXPECT_EQ(FLOWSTEP_checkpoint(&s, 120, 1, 0), 1);
  // Online no step is taken.
  MATCHFLOW_reset();
  match.connected = true;
  match.clockSeconds = 1400;
  const int32_t passes = match.assetPasses;
  FlowStepState online{};
  EXPECT_EQ(FLOWSTEP_checkpoint(&online, 120, 1, 0), 1);
  EXPECT_EQ(match.assetPasses, passes);
}

}  // namespace

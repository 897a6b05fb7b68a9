// The event handlers (events in, queued sequences out), the pause rules offline and online, and the
// highlight reel behind a menu.
#include <gtest/gtest.h>

#include <functional>

#include "match/players/players.h"
#include "match/rules/rules.h"
#include "presentation/flow/tests/scripted_match.h"

namespace {

using flowtest::FlowFixture;
using flowtest::ScriptedMatch;
using flowtest::firedEvents;

// The stoppage tests fire one match event into a scripted match and read which sequence numbers
// its handler put in queue 0 and queue 1. As long as no frame runs between the two, the queues
// hold exactly what the handler chose. Later tests then run frames, which work the queues off, and
// check what reached the match: resumed play, opened or closed menus, spent pauses and the
// highlight reel.
class FlowEvents : public FlowFixture {};

TEST_F(FlowEvents, EachStoppageQueuesItsSequence) {
  // A row changes only the match fields its choice depends on, through script, and names the full
  // content of both queues. An empty list is therefore a check too: nothing may be queued there.
  struct Case {
    const char* what;
    std::function<void(ScriptedMatch&)> script;
    MatchEventId id;
    std::vector<int32_t> queue0;
    std::vector<int32_t> queue1;
  };
  // Neighbouring rows differ in few inputs, to show what decides. A period that ends with
  // periodIndex 0 and no flags queues 58; flag 0x10 alone turns that into 59, and the same flag
  // with periodKind 3 into 39.
  const Case cases[] = {
      {"throw-in", [](ScriptedMatch&) {}, MEV_THROW_IN_AWARDED, {5}, {}},
      {"throw-in with substitutions waiting", [](ScriptedMatch& m) { m.subsPending = true; }, MEV_THROW_IN_AWARDED,
       {4}, {}},
      {"goal kick after a ball out close to the goal", [](ScriptedMatch& m) { m.outPoint = {600.0f, 200.0f, 2640.0f}; },
       MEV_GOAL_KICK, {6}, {}},
      {"goal kick after a ball out wide", [](ScriptedMatch& m) { m.outPoint = {700.0f, 0.0f, 2640.0f}; },
       MEV_GOAL_KICK_KEEPER, {7}, {}},
      {"goal kick after a near miss", [](ScriptedMatch& m) { m.tension = 2; }, MEV_GOAL_KICK_NEAR_MISS, {17}, {}},
      {"goal kick after a set piece", [](ScriptedMatch&) {}, MEV_GOAL_KICK_AFTER_SET_PIECE, {16}, {}},
      {"goal kick in drill 8", [](ScriptedMatch& m) { m.drill = 8; }, MEV_GOAL_KICK, {12}, {}},
      {"offside", [](ScriptedMatch&) {}, MEV_OFFSIDE_WHISTLE, {45}, {}},
      {"offside with substitutions waiting", [](ScriptedMatch& m) { m.subsPending = true; }, MEV_OFFSIDE_WHISTLE,
       {46}, {}},
      {"first half over", [](ScriptedMatch&) {}, MEV_PERIOD_ENDED, {58}, {}},
      {"second half over, level", [](ScriptedMatch& m) { m.periodIndex = 1; }, MEV_PERIOD_ENDED, {59}, {}},
      {"match over", [](ScriptedMatch& m) { m.periodFlags = 0x10; }, MEV_PERIOD_ENDED, {59}, {}},
      {"match over on a golden goal", [](ScriptedMatch& m) { m.periodFlags = 0x10, m.periodKind = 3; },
       MEV_PERIOD_ENDED, {39}, {}},
      {"period start", [](ScriptedMatch&) {}, MEV_PERIOD_START, {47}, {}},
      {"period start of drill 9", [](ScriptedMatch& m) { m.drill = 9; }, MEV_PERIOD_START, {14}, {}},
      {"kick-off of the match", [](ScriptedMatch&) {}, MEV_KICKOFF_TAKEN, {}, {57}},
      {"kick-off of the second half", [](ScriptedMatch& m) { m.periodIndex = 1; }, MEV_KICKOFF_TAKEN, {}, {56}},
      {"shoot-out goal", [](ScriptedMatch&) {}, MEV_SHOOTOUT_GOAL, {25}, {}},
      {"shoot-out miss", [](ScriptedMatch&) {}, MEV_SHOOTOUT_NO_GOAL, {26}, {}},
      {"shoot-out goal after the period ended", [](ScriptedMatch& m) { m.periodFlags = 0x8; }, MEV_SHOOTOUT_GOAL,
       {}, {}},
      {"throw-in taken", [](ScriptedMatch& m) { m.restartKind = 1; }, MEV_PLAY_RESTARTED, {31}, {}},
      {"corner taken with the camera on it", [](ScriptedMatch& m) { m.restartKind = 2, m.cameraSituation = 34; },
       MEV_PLAY_RESTARTED, {29}, {}},
      {"post hit in play", [](ScriptedMatch&) {}, MEV_BALL_HIT_POST, {19}, {}},
      {"bar hit out of play", [](ScriptedMatch& m) { m.gameState = 1; }, MEV_BALL_HIT_BAR, {}, {}},
      {"play stopped for a corner", [](ScriptedMatch& m) { m.gameState = 2; }, MEV_RESTART_SET_UP, {30}, {}},
      {"corner", [](ScriptedMatch&) {}, MEV_CORNER_SCENE, {8}, {}},
      {"corner already chosen", [](ScriptedMatch& m) { m.restartChosen = true; }, MEV_CORNER_SCENE, {60}, {}},
      {"substitution due", [](ScriptedMatch&) {}, MEV_SUBSTITUTION_DUE, {0}, {}},
      {"substitutions done without one due", [](ScriptedMatch&) {}, MEV_SUBSTITUTIONS_DONE, {3}, {}},
  };
  for (const Case& c : cases) {
    // Both the match and the flow state outlive a row, so they are put back first; otherwise a
    // drill number or a queued sequence from one row would show up in the next. The script must
    // come after this, as the new match would wipe its changes.
    match = ScriptedMatch{};
    MATCHFLOW_clearQueues();
    MATCHFLOW_reset();
    c.script(match);
    // Handlers that read a record get zeroed bytes of the largest payload size. Only the kick-off
    // rows need a first byte of 1, and they are also the only ones that expect a sequence in queue
    // 1.
    uint8_t payload[MATCHEVENT_MAXPAYLOAD] = {};
    if (c.id == MEV_KICKOFF_TAKEN) payload[0] = 1;
    fire(c.id, payload);
    EXPECT_EQ(pending(0), c.queue0) << c.what;
    EXPECT_EQ(pending(1), c.queue1) << c.what;
  }
}

// The sign of the foul's z, with direction[1] at 1, decides who takes the restart: 100 gives the
// taker, -100 the nearest player and also queues 60 and 30 behind the first sequence. The flag and
// the kind change only the first number, for example 41 to 44 at z -100.
TEST_F(FlowEvents, AFoulsRestartComesWithItsTaker) {
  // Both players are zeroed and equal in content, so the test tells them apart by address alone.
  AiPlayer taker{}, nearest{};
  struct Case {
    const char* what;
    float z;
    int32_t flag, kind;
    std::vector<int32_t> queue0;
    AiPlayer* player;
  };
  const Case cases[] = {
      {"in the offender's own half: the free-kick taker", 100.0f, 0, 0, {43}, &taker},
      {"in the other half: the nearest player", -100.0f, 0, 0, {41, 60, 30}, &nearest},
      {"a flagged record", 100.0f, 1, 0, {44}, &taker},
      {"a flagged record without a taker", -100.0f, 1, 0, {44, 60, 30}, &nearest},
      {"a kind with a replay", 100.0f, 0, 2, {42}, &taker},
  };
  for (const Case& c : cases) {
    match = ScriptedMatch{};
    MATCHFLOW_clearQueues();
    // The fresh match has lost these pointers and the direction, so they are set again for each
    // row before the event fires.
    match.taker = &taker;
    match.nearest = &nearest;
    match.direction[1] = 1;
    match.foul = {1, {0.0f, 0.0f, c.z}, 0, c.flag, c.kind, 0};
    fire(MEV_FOUL_RESTART_DUE);
    EXPECT_EQ(pending(0), c.queue0) << c.what;
    // This has to stop the test on failure, because the next line reads element 0. It also shows
    // that the restart is handed to one player once.
    ASSERT_EQ(match.restartPlayers.size(), 1u) << c.what;
    EXPECT_EQ(match.restartPlayers[0], c.player) << c.what;
  }
}

TEST_F(FlowEvents, AGoalIsPresentedWithItsReplayLengthAndCue) {
  settle();
  match.tick = 5000;
  match.excitement = 90;
  match.tension = 3;
  GoalRecord goal{};
  goal.scorerIsHome = 1;
  fire(MEV_GOAL_IN_PLAY, &goal);
  EXPECT_EQ(pending(0), std::vector<int32_t>{37});
  // The importance is the excitement of 90 set above, taken over when the event is handled.
  EXPECT_EQ(MATCHFLOW_getState().replayImportance, 90);
  EXPECT_EQ(MATCHFLOW_getState().replayFrames, 180);  // no log entries: the longest replay
  ASSERT_EQ(countFired(MEV_CUE), 1);
  // Reading the last event is valid only because the assertion before it found a cue; it also
  // requires that nothing was fired after the cue.
  EXPECT_EQ(firedEvents().back().word0, 23);
  // An own goal has no cue.
  MATCHFLOW_clearQueues();
  firedEvents().clear();
  goal.ownGoal = 1;
  // The same record is fired again with only ownGoal changed, after the queue and the event log
  // were emptied, so the sequence and the missing cue below belong to this second goal alone.
  fire(MEV_GOAL_IN_PLAY, &goal);
  EXPECT_EQ(pending(0), std::vector<int32_t>{37});
  EXPECT_EQ(countFired(MEV_CUE), 0);
}

// Every stoppage of a match resumes play: each sequence the stoppages queue ends in play resuming once,
// and a stoppage's presentation runs its frames whatever the replay and cut-scene players have to show.
TEST_F(FlowEvents, TheStoppagePresentationsResumePlay) {
  for (MatchEventId id : {MEV_THROW_IN_AWARDED, MEV_GOAL_KICK, MEV_GOAL_KICK_KEEPER, MEV_GOAL_KICK_AFTER_SET_PIECE,
                          MEV_OFFSIDE_WHISTLE, MEV_CORNER_SCENE, MEV_FOUL_RESTART_DUE, MEV_GOAL_IN_PLAY,
                          MEV_PERIOD_START}) {
    match = ScriptedMatch{};
    MATCHFLOW_clearQueues();
    MATCHFLOW_reset();
    uint8_t payload[MATCHEVENT_MAXPAYLOAD] = {};
    fire(id, payload);
    // Without this check an event that queued nothing would pass the empty-queue test further down
    // without having presented anything.
    ASSERT_FALSE(pending(0).empty()) << id;
    frames(400);
    EXPECT_TRUE(pending(0).empty()) << id;
    // Exactly one resume is required: none would leave play stopped, and two would mean that two
    // steps of the queued sequences both restarted it.
    EXPECT_EQ(match.resumes, 1) << id;
  }
}

// A press within 50 frames of a step's end is dropped, so tests that look at another rule call
// settle() before they press. It also leaves the event log without earlier menu openings, which
// lets a count of 1 be expected again.
class FlowPauses : public FlowFixture {};

TEST_F(FlowPauses, APressIsIgnoredRightAfterAStepAndSkipsARunningSequence) {
  settle();
  // The entry's index, 2, is what arrives in controlMachines below, not the value 4 stored in it.
  match.pausePad[2] = 4;
  MATCHFLOW_queueSequence(30, 0);
  frames(1);  // its one step ends now
  fire(MEV_PAUSE_REQUEST);
  // The boundary is tested from both sides: with 49 frames since the step ended the press is still
  // ignored, and one more frame makes it 50 and opens the menu.
  frames(49);
  fire(MEV_PAUSE_REQUEST);
  EXPECT_EQ(countFired(MEV_MENU_OPEN), 0);
  frames(1);
  fire(MEV_PAUSE_REQUEST);
  ASSERT_EQ(countFired(MEV_MENU_OPEN), 1);
  EXPECT_TRUE(match.paused);
  EXPECT_EQ(match.controlMachines, std::vector<int32_t>{2});
  EXPECT_EQ(pending(0), (std::vector<int32_t>{62, 65}));

  // While a presentation runs the press raises its skip and opens nothing.
  PauseMenuPayload close{0, 0, 0, 0, 0};
  fire(MEV_MENU_CLOSE, &close);
  settle();
  // One press has to mark both queues. No frame runs before the checks, so the requests are still
  // there to be read.
  MATCHFLOW_queueSequence(61, 0);
  MATCHFLOW_queueSequence(61, 1);
  fire(MEV_PAUSE_REQUEST);
  EXPECT_EQ(countFired(MEV_MENU_OPEN), 0);
  EXPECT_EQ(MATCHFLOW_getQueue(0)->skipRequest, 1);
  EXPECT_EQ(MATCHFLOW_getQueue(1)->skipRequest, 1);
}

TEST_F(FlowPauses, OnlineEachSideHasThreePausesWhileItHasTheBall) {
  match.connected = true;
  MATCHFLOW_resetOnline();
  settle();
  match.pausePad[0] = 0;
  match.padSide[0] = 0;
  match.possessionSide = 0;
  PauseMenuPayload close{0, 0, 0, 0, 0};
  // Each opening counts its own pause as used already: the first reports 1 used, and with 2 left
  // the sum stays 3. Closing and settling in every round is needed, or the next press would not
  // start from a finished menu.
  for (int32_t i = 1; i <= 3; ++i) {
    fire(MEV_PAUSE_REQUEST);
    ASSERT_EQ(countFired(MEV_MENU_OPEN), 1) << i;
    const flowtest::FiredEvent& open = firedEvents().back();
    EXPECT_EQ(open.words[1], i);  // pauses used
    EXPECT_EQ(open.words[2], 3);  // used plus left
    EXPECT_EQ(open.words[3], 0);  // the side
    fire(MEV_MENU_CLOSE, &close);
    settle();
  }
  EXPECT_EQ(MATCHFLOW_getLocalPausesLeft(), 0);
  // No pauses left: refused, and the local player reads text 1370 for 180 ticks.
  fire(MEV_PAUSE_REQUEST);
  EXPECT_EQ(countFired(MEV_MENU_OPEN), 0);
  frames(1);
  EXPECT_TRUE(MATCHFLOW_getOnline().noticeVisible);
  EXPECT_EQ(MATCHFLOW_getOnline().noticeTextId, MATCHFLOW_TEXT_NO_PAUSES);
  // The notice is timed by the match tick, so the tick is moved on by hand instead of running 180
  // frames; the frame after it lets the flow take the notice down.
  match.tick += 180;
  frames(1);
  EXPECT_FALSE(MATCHFLOW_getOnline().noticeVisible);

  // The side without the ball: refused with text 436, which ends when his side has the ball.
  MATCHFLOW_resetOnline();
  settle();
  // The online reset before this gave the three pauses back, so the refusal can only come from
  // possession and not from an empty allowance.
  match.possessionSide = 1;
  fire(MEV_PAUSE_REQUEST);
  EXPECT_EQ(countFired(MEV_MENU_OPEN), 0);
  frames(1);
  EXPECT_EQ(MATCHFLOW_getOnline().noticeTextId, MATCHFLOW_TEXT_NOT_IN_POSSESSION);
  // possessionSide is still 1 here, so the end of this notice follows the side of the ball's
  // holder.
  match.holderSide = 0;
  frames(1);
  EXPECT_FALSE(MATCHFLOW_getOnline().noticeVisible);

  // A pad without a side cannot pause online, and costs nobody a pause.
  settle();
  match.padSide[0] = 2;
  // Pad side and possession side are both 2, so comparing them would let the press through; it
  // must be refused because 2 is neither of the two sides.
  match.possessionSide = 2;
  fire(MEV_PAUSE_REQUEST);
  EXPECT_EQ(countFired(MEV_MENU_OPEN), 0);
  EXPECT_EQ(MATCHFLOW_getOnline().pausesLeft[0], 3);
  EXPECT_EQ(MATCHFLOW_getOnline().pausesLeft[1], 3);
}

TEST_F(FlowPauses, AnInjuryGivesBackAPauseFiveTimesBetweenStoppages) {
  AiPlayer hurt{};
  match.injured = &hurt;
  match.injuredSide = 1;
  MatchEventRecord record{};
  record.player = &hurt;
  // Seven injuries credit only five pauses, taking side 1 from 3 to 8.
  for (int32_t i = 0; i < 7; ++i) fire(MEV_PLAYER_INJURED, &record);
  EXPECT_EQ(MATCHFLOW_getOnline().pausesLeft[1], 3 + 5);
  EXPECT_EQ(MATCHFLOW_getOnline().pausesLeft[0], 3);
  // Setting up a restart renews the allowance of five but keeps what was already given, so the
  // next injury makes it 9.
  fire(MEV_RESTART_SET_UP);
  fire(MEV_PLAYER_INJURED, &record);
  EXPECT_EQ(MATCHFLOW_getOnline().pausesLeft[1], 3 + 6);
  // A player of no side gives nothing back.
  record.player = nullptr;
  // Only one credit has been used since the restart, so the unchanged 9 is due to the missing
  // player and not to the limit.
  fire(MEV_PLAYER_INJURED, &record);
  EXPECT_EQ(MATCHFLOW_getOnline().pausesLeft[0], 3);
  EXPECT_EQ(MATCHFLOW_getOnline().pausesLeft[1], 3 + 6);
}

TEST_F(FlowPauses, TheOnlinePauseEndsByItself) {
  struct Case {
    int32_t kind, frames, seconds;
  };
  // Both rows work out at 50 frames a second: 1500 frames are 30 seconds, 3000 are 60.
  for (const Case& c : {Case{0, 1500, 30}, Case{6, 3000, 60}}) {
    match.connected = true;
    MATCHFLOW_resetOnline();
    settle();
    PauseMenuPayload open{c.kind, 0, 0, 0, 0};
    fire(MEV_MENU_OPEN, &open);
    EXPECT_TRUE(match.paused);
    EXPECT_EQ(MATCHFLOW_getPauseSecondsLeft(), c.seconds);
    frames(c.frames - 1);
    EXPECT_TRUE(match.paused) << c.kind;
    // With a single frame left the display still says 1, as a started second counts in full; 0
    // appears only once the pause is over.
    EXPECT_EQ(MATCHFLOW_getPauseSecondsLeft(), 1);
    frames(1);
    EXPECT_FALSE(match.paused) << c.kind;
    EXPECT_EQ(MATCHFLOW_getPauseSecondsLeft(), 0);
    EXPECT_EQ(match.menusClosed, 1) << c.kind;
    EXPECT_EQ(match.checkpoints, 1) << c.kind;
    // The match is not rebuilt between the two kinds, so the counters are cleared by hand for the
    // next round.
    match.menusClosed = 0;
    match.checkpoints = 0;
  }
  // Other kinds and kinds that are not menus start no limit.
  settle();
  // The match is still connected from the loop above, so it is the kind 99 that keeps the timer
  // off. The negative and very large fields must do no harm on the way.
  PauseMenuPayload strange{99, -4, 1 << 30, 7, 0};
  fire(MEV_MENU_OPEN, &strange);
  EXPECT_FALSE(MATCHFLOW_getOnline().pauseTimerOn);
}

TEST_F(FlowPauses, AMenuClosedBeforeItsHighlightReelSkipsTheReel) {
  settle();
  match.highlights = 2;
  PauseMenuPayload open{0, 0, 0, 0, 0};
  fire(MEV_MENU_OPEN, &open);
  EXPECT_EQ(pending(0), (std::vector<int32_t>{62, 65}));
  frames(5);
  // The close comes after 5 frames, with 62 and 65 queued; the second half of the test shows that
  // 30 frames are enough to get past 62 and into the reel.
  fire(MEV_MENU_CLOSE, &open);
  frames(30);
  EXPECT_TRUE(pending(0).empty());
  EXPECT_FALSE(MATCHFLOW_isHighlightReelOn());
  ASSERT_GE(countFired(MEV_HIGHLIGHT_REEL), 1);

  // A reel that runs when its menu closes is skipped by the close.
  settle();
  fire(MEV_MENU_OPEN, &open);
  frames(30);
  EXPECT_TRUE(MATCHFLOW_isHighlightReelOn());
  // A running sequence stays in the queue until it ends, so 65 alone means that 62 is finished and
  // the reel's sequence is the current one.
  EXPECT_EQ(pending(0), std::vector<int32_t>{65});
  fire(MEV_MENU_CLOSE, &open);
  // One frame is enough for the skip to end 65 and for what the close queued behind it to run
  // through.
  frames(1);
  EXPECT_FALSE(MATCHFLOW_isHighlightReelOn());
  EXPECT_TRUE(pending(0).empty());  // the close's own sequence ran behind it
}

}  // namespace

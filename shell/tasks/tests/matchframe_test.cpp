#include <cstring>

#include "fixture.h"
#include "shell/tasks/tasks.h"
#include "foundation/system/fileio.h"
#include <cstdlib>
#include <vector>

namespace taskstest {
namespace {

using MatchFrameTest = TasksTest;

TEST_F(MatchFrameTest, FixedDivIsSixteenSixteenDivision) {
  EXPECT_EQ(54613, FixedDiv(50 << 16, 60 << 16));
  EXPECT_EQ(0x10000, FixedDiv(60 << 16, 60 << 16));
  EXPECT_EQ(0x18000, FixedDiv(3 << 16, 2 << 16));
  EXPECT_EQ(-0x8000, FixedDiv(-1 << 16, 2 << 16));
  EXPECT_EQ(0, FixedDiv(5, 0));
  EXPECT_EQ(INT32_MAX, FixedDiv(INT32_MAX, 1));  // saturates instead of wrapping
}

TEST_F(MatchFrameTest, FiftyTicksRunOverSixtyOneStepsFromZero) {
  BE_setTickRateBase(50 << 16);
  int firstTickStep = 0, fiftiethTickStep = 0;
  for (int step = 1; step <= 61; ++step) {
    const int32_t ran = BE_advanceTicks();
    EXPECT_TRUE(ran == 0 || ran == 0x10000) << step;
    if (TASKS_standIns().aiTicks == 1 && !firstTickStep) firstTickStep = step;
    if (TASKS_standIns().aiTicks == 50 && !fiftiethTickStep) fiftiethTickStep = step;
  }
  EXPECT_EQ(2, firstTickStep);
  EXPECT_EQ(61, fiftiethTickStep);
  // Each step adds 54,613: 61 steps give 3,331,393, less 50 whole ticks.
  EXPECT_EQ(61 * 54613 - 50 * 65536, BE_getTickAccumulator());
  EXPECT_EQ(BE_getTickAccumulator(), BE_getTickRemainder());
  EXPECT_EQ(0x10000, TASKS_standIns().lastTickStep);
  EXPECT_EQ((60 << 16) / 50, TASKS_standIns().lastTickSixtieths);
  EXPECT_EQ(50, GAME_eventCounter(GAMEEVENT_AI)->count);
  EXPECT_EQ(50, standInInput().controllerSends);
  EXPECT_EQ(50, TASKS_standIns().replayTicks);
}

TEST_F(MatchFrameTest, CutScenesSetTheRateAndSuspendedInputIsNotSent) {
  TASKS_standIns().nisActive = true;
  TASKS_standIns().nisSpeed = 2.0f;  // 120 ticks per second against 60 steps: two ticks a step
  TASKS_standIns().matchState.flags = 0x10;
  EXPECT_EQ(2 << 16, BE_advanceTicks());
  EXPECT_EQ(2, TASKS_standIns().aiTicks);
  EXPECT_EQ(0, standInInput().controllerSends);
}

// A tool that measures matches hears every engine tick right after it: a step of two ticks twice, a step
// without one not at all, and nothing once it is removed.
TEST_F(MatchFrameTest, TheTickListenerHearsEachEngineTickAfterIt) {
  static std::vector<int> heard;
  heard.clear();
  BE_setTickListener([] { heard.push_back(TASKS_standIns().aiTicks); });
  BE_setTickRateBase(50 << 16);
  BE_advanceTicks();  // no tick on the first step
  EXPECT_TRUE(heard.empty());
  TASKS_standIns().nisActive = true;
  TASKS_standIns().nisSpeed = 2.0f;  // two ticks a step
  BE_advanceTicks();
  EXPECT_EQ(heard, (std::vector<int>{1, 2}));
  BE_setTickListener(nullptr);
  BE_advanceTicks();
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(MatchFrameTest, ABadTickRateDoesNotDivideByZero) {
  TASKS_standIns().tickRate = -3;
  BE_startPeriod();
  EXPECT_EQ(1 << 16, BE_getTickRateBase());
  BE_setTickAccumulator(0xFFFF);
  EXPECT_EQ(0x10000, BE_advanceTicks());
  EXPECT_EQ(60 << 16, TASKS_standIns().lastTickSixtieths);
}

TEST_F(MatchFrameTest, TacticUpdateRunsIdleWithoutATickAndResumesAfterFive) {
  BE_setTickRateBase(50 << 16);
  BE_advanceTicks();  // no tick on the first step
  EXPECT_EQ(1, TASKS_standIns().tacticsIdleRuns);
  EXPECT_EQ(0, TASKS_standIns().tacticsEnabled);
  EXPECT_EQ(5, BE_getTacticCountdown());
  for (int i = 0; i < 4; ++i) BE_advanceTicks();  // steps 2..5 each run a tick
  EXPECT_EQ(1, BE_getTacticCountdown());
  BE_advanceTicks();  // step 6 falls just short of a tick (five steps in six run one)
  EXPECT_EQ(2, TASKS_standIns().tacticsIdleRuns);
  EXPECT_EQ(5, BE_getTacticCountdown());
  for (int i = 0; i < 4; ++i) BE_advanceTicks();
  EXPECT_EQ(0, TASKS_standIns().tacticsEnabled);
  BE_advanceTicks();  // the fifth tick since the idle step switches it back on
  EXPECT_EQ(1, TASKS_standIns().tacticsEnabled);

  TASKS_standIns().connected = true;  // online the per-tick update stays on
  TASKS_standIns().tacticsEnabled = 0;
  BE_setTickAccumulator(0);
  BE_advanceTicks();
  EXPECT_EQ(1, TASKS_standIns().tacticsEnabled);
}

TEST_F(MatchFrameTest, TheFifthFlowRequestOfAFrameIsDropped) {
  for (int i = 0; i < 5; ++i) BE_queueFlowRequest(7);
  EXPECT_EQ(4, BE_flowRequestCount());
  EXPECT_FALSE(BE_applyFlowRequests());  // unknown kinds change nothing
  EXPECT_EQ(0, BE_flowRequestCount());
}

TEST_F(MatchFrameTest, InstantReplaySuspendsAndTheEndedEventResumes) {
  BE_onFlowEvent(144, nullptr);  // a replay-ended event outside state 3 queues nothing
  EXPECT_EQ(0, BE_flowRequestCount());

  BE_onFlowEvent(149, nullptr);
  EXPECT_TRUE(BE_applyFlowRequests());
  EXPECT_EQ(3, BE_getFlowState());
  EXPECT_TRUE(BE_isPaused());
  EXPECT_TRUE(BE_isFlowSuspended());
  EXPECT_TRUE(BE_isFlowReplayOrSuspended());

  TASKS_standIns().tickRate = 58;
  BE_onFlowEvent(144, nullptr);
  ASSERT_EQ(1, BE_flowRequestCount());
  EXPECT_TRUE(BE_applyFlowRequests());
  EXPECT_EQ(0, BE_getFlowState());
  EXPECT_FALSE(BE_isPaused());
  EXPECT_EQ(58 << 16, BE_getTickRateBase());  // re-taken at unpause

  // Suspend and resume in one frame: no net change, but the pause was undone only from state 3.
  BE_queueFlowRequest(BE_FLOW_SUSPEND);
  BE_queueFlowRequest(BE_FLOW_REPLAYENDED);
  EXPECT_FALSE(BE_applyFlowRequests());
  EXPECT_TRUE(BE_isPaused());
}

TEST_F(MatchFrameTest, SuspendedStepsRunNoTicksAfterTheSettleFrames) {
  BE_setTickRateBase(60 << 16);  // a tick every step
  BE_pause();
  BE_setSettleFrames(2);
  EXPECT_EQ(0x10000, BE_stepMatch());
  EXPECT_EQ(0x10000, BE_stepMatch());
  EXPECT_EQ(0, BE_getSettleFrames());
  EXPECT_EQ(0, BE_stepMatch());
  EXPECT_EQ(2, TASKS_standIns().aiTicks);
  EXPECT_EQ(1, TASKS_standIns().replayTicks - 2);  // the suspended step ticks the replay only
  EXPECT_FLOAT_EQ(0.0f, TASKS_standIns().lastCameraSeconds);

  // The practice pause steps the cut-scene player instead.
  TASKS_standIns().matchState.practiceMode = 1;
  TASKS_standIns().matchState.flags = 0x40;
  EXPECT_EQ(0, BE_stepMatch());
  EXPECT_EQ(1, TASKS_standIns().nisUpdates);
}

TEST_F(MatchFrameTest, ATimedPauseResumesByItselfAndAnUnpauseClearsIt) {
  TASKS_standIns().tickRate = 60;  // the rate re-taken at the unpause: a tick every step
  BE_pause();
  BE_setPauseTimer(3);
  EXPECT_EQ(0, BE_stepMatch());
  EXPECT_EQ(0, BE_stepMatch());
  EXPECT_TRUE(BE_isPaused());
  EXPECT_EQ(0x10000, BE_stepMatch());  // the third frame resumes and plays
  EXPECT_FALSE(BE_isPaused());
  EXPECT_EQ(1, TASKS_standIns().aiTicks);

  // No timer (or a negative one): paused until resumed; resuming early leaves no timer behind.
  BE_pause();
  BE_setPauseTimer(-1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(0, BE_stepMatch());
  BE_setPauseTimer(10);
  BE_unpause();
  EXPECT_EQ(0, BE_getPauseTimer());
  BE_pause();
  for (int i = 0; i < 12; ++i) BE_stepMatch();
  EXPECT_TRUE(BE_isPaused());
}

TEST_F(MatchFrameTest, AFinishedMatchSetsExitCodeOne) {
  TASKS_standIns().matchState.flags = 0x20 | 0x10;  // finished but held: nothing
  BE_stepMatch();
  EXPECT_EQ(0, TASKS_standIns().exitCode);
  TASKS_standIns().matchState.flags = 0x20;
  BE_stepMatch();
  EXPECT_EQ(1, TASKS_standIns().exitCode);
  TASKS_standIns().exitCode = 3;  // a quit already asked for stays
  BE_stepMatch();
  EXPECT_EQ(3, TASKS_standIns().exitCode);
}

TEST_F(MatchFrameTest, MatchFrameStepsByFlowState) {
  BE_setTickRateBase(60 << 16);
  EXPECT_TRUE(BE_matchFrame());
  EXPECT_EQ(1, TASKS_standIns().aiTicks);
  EXPECT_EQ(1, TASKS_standIns().guiUpdates);
  EXPECT_EQ(0, TASKS_standIns().lastAudioFlag);

  // A request that changes the state ends the frame before anything runs.
  BE_queueFlowRequest(BE_FLOW_SUSPEND);
  EXPECT_FALSE(BE_matchFrame());
  EXPECT_EQ(1, TASKS_standIns().guiUpdates);
  EXPECT_TRUE(BE_matchFrame());  // suspended: camera only
  EXPECT_EQ(1, TASKS_standIns().aiTicks);
  EXPECT_FLOAT_EQ(1.0f / 60.0f, TASKS_standIns().lastCameraSeconds);

  // In match state 9 the scene may hold back the viewer and the UI update.
  TASKS_standIns().matchState.state = 9;
  TASKS_standIns().overlayHoldsFrame = true;
  BE_matchFrame();
  EXPECT_EQ(2, TASKS_standIns().guiUpdates);

  // Online the check value goes to the session each frame.
  TASKS_standIns().connected = true;
  TASKS_standIns().matchState.ball[0] = 10.5f;
  TASKS_standIns().matchState.ball[1] = 2.25f;
  TASKS_standIns().matchState.checkInt = 7;
  BE_matchFrame();
  EXPECT_EQ(19, TASKS_standIns().lastSyncValue);
}

TEST_F(MatchFrameTest, ReplayViewerSeeksWithinTheClip) {
  TASKS_standIns().replayLength = 101;
  REPLAYVIEW_start();
  ASSERT_TRUE(REPLAYVIEW_isActive());
  EXPECT_EQ(100 << 16, REPLAYVIEW_position());
  EXPECT_EQ(100, REPLAYVIEW_getPosition());
  EXPECT_EQ(32, TASKS_standIns().cameraSituation);

  REPLAYVIEW_seekTo(50);
  EXPECT_EQ(50 << 16, REPLAYVIEW_position());
  EXPECT_EQ(50, REPLAYVIEW_getPosition());
  REPLAYVIEW_seekTo(150);  // behaves as 100
  EXPECT_EQ(100, REPLAYVIEW_getPosition());
  REPLAYVIEW_seekTo(-20);
  EXPECT_EQ(0, REPLAYVIEW_getPosition());

  // Playing forward at double speed reaches the end, which stops the speed.
  REPLAYVIEW_seekTo(90);
  REPLAYVIEW_setSpeed(2 << 16);
  for (int i = 0; i < 4; ++i) REPLAYVIEW_step();
  EXPECT_EQ(98 << 16, REPLAYVIEW_position());
  REPLAYVIEW_step();
  EXPECT_EQ(100 << 16, REPLAYVIEW_position());
  EXPECT_EQ(0, REPLAYVIEW_getSpeed());
  REPLAYVIEW_step();  // speed 0: nothing
  EXPECT_EQ(100 << 16, REPLAYVIEW_position());

  // In state 3 the presentation's speed is the viewer's.
  BE_setFlowState(3);
  TASKS_standIns().flowTimeScale = 0x4000;
  EXPECT_EQ(0x4000, REPLAYVIEW_getSpeed());

  REPLAYVIEW_stop();
  EXPECT_FALSE(REPLAYVIEW_isActive());
  EXPECT_EQ(1, TASKS_standIns().replayStops);
  EXPECT_FALSE(REPLAYVIEW_seekBy(0x10000));  // inactive: nothing
}

TEST_F(MatchFrameTest, ReplayViewerOnAnEmptyClipStaysAtZero) {
  TASKS_standIns().replayLength = 0;
  REPLAYVIEW_start();
  EXPECT_EQ(0, REPLAYVIEW_position());
  EXPECT_EQ(0, REPLAYVIEW_getPosition());
  TASKS_standIns().replayLength = 1;
  REPLAYVIEW_stop();
  REPLAYVIEW_start();
  EXPECT_EQ(0, REPLAYVIEW_getPosition());
}

// Input with one pad record and one keyboard record, both on machine 0.
class HotKeyInput : public StandInTaskInput {
 public:
  int GetPadConnection(int pad, int machine) override { return machine == 0 && (pad == 0 || pad == 2) ? 1 : 0; }
  int GetPadSide(int pad, int) override { return pad == 2 ? 1 : 2; }
  void GetDeviceRecord(int pad, int, TaskDeviceRecord* out) override { *out = pad == 0 ? keyboard : padRecord; }
  TaskDeviceRecord keyboard{};
  TaskDeviceRecord padRecord{};
};

TEST_F(MatchFrameTest, HotKeysSwitchCameraAndRadarAndPadEightPauses) {
  HotKeyInput input;
  input.keyboard.kind = 0;
  input.padRecord.kind = 1;
  TASKS_setInput(&input);

  input.keyboard.bytes[TASKINPUT_KEY_PRESSED + 38] = 1;  // F3
  input.keyboard.bytes[TASKINPUT_KEY_PRESSED + 41] = 1;  // F6 as well: the first one wins
  input.keyboard.bytes[TASKINPUT_KEY_PRESSED + 44] = 1;  // F9
  EXPECT_EQ(1, BE_hotKeys());
  EXPECT_EQ(3, TASKS_standIns().cameraScheme);
  EXPECT_EQ(3, Mirelin::Instance().GetInt("OPTIONS/CAMERA"));
  EXPECT_EQ(1, Mirelin::Instance().GetInt("OPTIONS/RADAR"));
  BE_hotKeys();
  EXPECT_EQ(0, Mirelin::Instance().GetInt("OPTIONS/RADAR"));

  // Keys of another machine's keyboard, or with the pause menu up, do nothing.
  TASKS_standIns().controlMachine = 1;
  input.keyboard.bytes[TASKINPUT_KEY_PRESSED + 38] = 0;
  input.keyboard.bytes[TASKINPUT_KEY_PRESSED + 36 + 1] = 1;  // F2
  BE_hotKeys();
  EXPECT_EQ(3, TASKS_standIns().cameraScheme);

  input.padRecord.bytes[TASKINPUT_PAD_VALUES + 3] = 255;
  BE_hotKeys();
  EXPECT_EQ(0, TASKS_standIns().eventsFired[MEV_PAUSE_REQUEST]);  // button 3 is no pause
  input.padRecord.bytes[TASKINPUT_PAD_VALUES + 8] = 255;
  BE_hotKeys();
  EXPECT_EQ(1, TASKS_standIns().eventsFired[MEV_PAUSE_REQUEST]);

  // While a replay plays any button skips it.
  input.padRecord.bytes[TASKINPUT_PAD_VALUES + 8] = 0;
  TASKS_standIns().replayPlaying = true;
  BE_hotKeys();
  EXPECT_EQ(2, TASKS_standIns().eventsFired[MEV_PAUSE_REQUEST]);

  // In match state 13 a sided pad counts only when its side is under control.
  TASKS_standIns().matchState.state = 13;
  BE_hotKeys();
  EXPECT_EQ(2, TASKS_standIns().eventsFired[MEV_PAUSE_REQUEST]);
  TASKS_standIns().matchState.humanSide[1] = 1;
  BE_hotKeys();
  EXPECT_EQ(3, TASKS_standIns().eventsFired[MEV_PAUSE_REQUEST]);

  // Saved highlights take no hot keys.
  Mirelin::Instance().SetInt("PLAYING_SAVED_HIGHLIGHTS", 1);
  BE_initMatchInput();
  BE_hotKeys();
  EXPECT_EQ(3, TASKS_standIns().eventsFired[MEV_PAUSE_REQUEST]);
  Mirelin::Instance().SetInt("PLAYING_SAVED_HIGHLIGHTS", 0);
  BE_initMatchInput();
}

TEST_F(MatchFrameTest, PostRenderSoakSwitches) {
  AiMatchState& ms = TASKS_standIns().matchState;
  Mirelin::Instance().SetInt("SUPER_SOAK", 1);
  BE_postRender();
  EXPECT_EQ(1, ms.computerControl[0]);
  EXPECT_EQ(0, ms.computerControl[1]);
  Mirelin::Instance().SetInt("SUPER_SOAK_NIL_NIL", 1);
  AUTOEXIT_init(true, 0, 0, 1000);
  AUTOEXIT_enterMatch();
  BE_postRender();
  EXPECT_EQ(0, ms.computerControl[0]);
  EXPECT_EQ(1, AUTOEXIT_frameCount());
  EXPECT_EQ(0, TASKS_standIns().exitRequests);

  // Due at the next frame: the end-of-run files and the marker are written and the loop asked to exit.
  testkit::TempFolder folder("tasks");
  testkit::CurrentFolder inFolder(folder.path());
  setenv("ZEVO_DOCUMENTS", folder.path().c_str(), 1);  // the end-of-run files go beside the saves
  SHELL_clearDataPaths();
  ASSERT_TRUE(FILESYS_init(0, 0, 0));
  AUTOEXIT_init(true, 0, 0, 0);
  AUTOEXIT_enterMatch();
  BE_postRender();
  FILESYS_shutdown();
  EXPECT_EQ(1, TASKS_standIns().exitRequests);
  EXPECT_EQ(4, TASKS_standIns().exitCode);
  EXPECT_TRUE(folder.has("Zevo Football/finished.txt"));
  unsetenv("ZEVO_DOCUMENTS");
  SHELL_clearDataPaths();
}

// The match task over the loop: ends when the match sets an exit code, draws a full frame first.
TEST_F(MatchFrameTest, MatchTaskRunsUntilTheExitCode) {
  TaskTiming t;
  BE_makeTiming(&t);
  BE_startPeriod();
  struct Ender {
    static void onTick() {
      if (TASKS_standIns().aiTicks == 20) TASKS_standIns().exitCode = 3;
    }
  };
  TASKS_standIns().onAiTick = Ender::onTick;
  TASKS_standIns().onRender = [] { taskstest::advanceMs(5); };
  TASKS_standIns().rmMode = 5;
  Mirelin::Instance().SetInt("OPTIONS/QUALITY", 1);
  AUTOEXIT_init(true, 0, 0, 1 << 30);
  AUTOEXIT_enterMatch();
  MatchTask task(t);
  // Every pass renders offline, and each render moves the clock on.
  GameTask::Run(&task);
  EXPECT_EQ(20, TASKS_standIns().aiTicks);
  EXPECT_EQ(3, TASKS_standIns().exitCode);
  EXPECT_TRUE(task.stepped);
  EXPECT_TRUE(task.forceFullRender);  // set again by Leave
  EXPECT_GE(TASKS_standIns().renders, 1);
  EXPECT_EQ(TASKS_standIns().renders, AUTOEXIT_frameCount());
}

}  // namespace
}  // namespace taskstest

#include "shell/tasks/matchsetup.h"

namespace taskstest {
namespace {

using MatchSetupTest = TasksTest;

TEST_F(MatchSetupTest, AFreshMatchSeedsFromTheTunableAndStarts) {
  Mirelin::Instance().SetInt("SIMRAND_SEED", 1234);
  Mirelin::Instance().SetInt("AUDIO", 1);
  BE_setTickAccumulator(777);
  BE_initMatch(false);
  const TASKS_StandIns& s = TASKS_standIns();
  EXPECT_EQ(2, s.teamSheetResets);
  EXPECT_EQ(0, s.restarts);
  EXPECT_EQ(1, s.sceneResets);
  EXPECT_EQ(1, s.seedCommands);
  EXPECT_EQ(1234u, s.lastSeed);
  EXPECT_EQ(1, s.startCommands);
  EXPECT_EQ(1, s.matchStarts);
  EXPECT_EQ(1, s.matchAudioInits);
  EXPECT_EQ(1234, s.commentarySeed);  // the commentary draws from the match's seed
  EXPECT_EQ(0, BE_getTickAccumulator());
  Mirelin::Instance().Remove("SIMRAND_SEED");
}

TEST_F(MatchSetupTest, ARestartOnlineSendsNoSeedAndResumes) {
  TASKS_standIns().connected = true;
  TASKS_standIns().tickRate = 54;
  BE_pause();
  BE_initMatch(true);
  const TASKS_StandIns& s = TASKS_standIns();
  EXPECT_EQ(1, s.restarts);
  EXPECT_EQ(0, s.teamSheetResets);
  EXPECT_EQ(0, s.seedCommands);
  EXPECT_EQ(1, s.startCommands);
  EXPECT_EQ(1, s.audioResets);
  EXPECT_EQ(1, s.flowResets);
  EXPECT_EQ(1, s.highlightClears);
  EXPECT_FALSE(BE_isPaused());
  EXPECT_EQ(54 << 16, BE_getTickRateBase());
}

TEST_F(MatchSetupTest, SimulationSetUpChoosesAdboardsAndOnlineModeAndHandsOverTheMotionArchive) {
  static const char kAnimation[] = "ai.ebo", kSkeleton[] = "skl.ebo", kSkin[] = "skin_skl.ebo";
  BE_setResidentDataSource([](const char* name, uint32_t* size) -> const void* {
    for (const char* object : {kAnimation, kSkeleton, kSkin})
      if (std::strcmp(name, object) == 0) {
        *size = static_cast<uint32_t>(std::strlen(object));
        return object;
      }
    return nullptr;
  });
  Mirelin::Instance().SetInt("STADIUM", 4);
  Mirelin::Instance().SetInt("ADBOARD_FILE_NUM", 0);
  BE_setSettleFrames(9);
  BE_initSimulation(nullptr);
  BE_setResidentDataSource(nullptr);
  const AiMotionArchive& motions = TASKS_standIns().lastMotionArchive;
  EXPECT_EQ(kAnimation, motions.animation);
  EXPECT_EQ(kSkeleton, motions.skeleton);
  EXPECT_EQ(kSkin, motions.skinSkeleton);
  EXPECT_EQ(6u, motions.animationSize);
  EXPECT_EQ(7u, motions.skeletonSize);
  EXPECT_EQ(12u, motions.skinSkeletonSize);
  EXPECT_EQ(4, TASKS_standIns().lastCollisionFileNum);
  EXPECT_EQ(0, TASKS_standIns().lastOnline);
  EXPECT_EQ(0, BE_getSettleFrames());
  EXPECT_TRUE(BE_isSimulationReady());
  Mirelin::Instance().SetInt("ADBOARD_FILE_NUM", 7);
  Mirelin::Instance().SetInt("FORCE_ONLINE_BE_MODE", 1);
  BE_initSimulation(nullptr);
  EXPECT_EQ(7, TASKS_standIns().lastCollisionFileNum);
  EXPECT_EQ(1, TASKS_standIns().lastOnline);
  Mirelin::Instance().Remove("ADBOARD_FILE_NUM");
  Mirelin::Instance().Remove("FORCE_ONLINE_BE_MODE");
  Mirelin::Instance().Remove("STADIUM");
}

TEST_F(MatchSetupTest, ReplayEventsReachTheFlowThroughTheBus) {
  BE_initReplayControl(4096);
  EXPECT_EQ(1, TASKS_standIns().replayCreates);
  MATCHEVENT_fire(MEV_CHOREO_REPLAY_STARTED, nullptr);
  EXPECT_EQ(1, BE_flowRequestCount());
  BE_applyFlowRequests();
  MATCHEVENT_fire(MEV_REPLAY_STOPPED, nullptr);
  EXPECT_TRUE(BE_applyFlowRequests());
  EXPECT_EQ(0, BE_getFlowState());

  BE_initMatchInput();
  int32_t payload = 42;
  MATCHEVENT_fire(MEV_FLOW_NOTE, &payload);
  EXPECT_EQ(42, BE_matchInputEvent153());

  BE_releaseMatchObjects();
  EXPECT_EQ(1, TASKS_standIns().resets);
  MATCHEVENT_fire(MEV_CHOREO_REPLAY_STARTED, nullptr);  // the bus was cleared
  EXPECT_EQ(0, BE_flowRequestCount());
  BE_shutdownReplayControl();
  EXPECT_EQ(1, TASKS_standIns().replayDestroys);
}

TEST_F(MatchSetupTest, VibrationOnlyForLocalPadsWithTheOptionOn) {
  PAD_setupVibration();  // no force-feedback devices here
  Mirelin::Instance().SetInt("OPTIONS/VIBRATION3", 1);
  EXPECT_TRUE(PAD_vibrate(3, 5, 0, 15));     // on, but no effect slot: nothing to play
  EXPECT_FALSE(PAD_vibrate(4, 5, 0, 15));    // option off
  EXPECT_FALSE(PAD_vibrate(13, 5, 0, 15));   // machine 1 is remote
  EXPECT_FALSE(PAD_vibrate(-1, 5, 0, 15));
  EXPECT_FALSE(PAD_vibrate(400, 5, 0, 15));
  TASKS_standIns().controlMachine = 1;
  EXPECT_TRUE(PAD_vibrate(13, 5, 0, 15));
  Mirelin::Instance().Remove("OPTIONS/VIBRATION3");
}

}  // namespace
}  // namespace taskstest

#include <cstring>

#include "fixture.h"

namespace taskstest {
namespace {

// A task that runs a given number of passes, moving the injected clock at the start of each.
class ScriptTask : public GameTask {
 public:
  using GameTask::GameTask;
  bool IsDone() override { return passesEnded >= passLimit; }
  bool SkipFrame() override {
    advanceMs(advanceMs_);
    return false;
  }
  int EndFrame() override {
    ++passesEnded;
    maxRendersInPass = rendersThisPass > maxRendersInPass ? rendersThisPass : maxRendersInPass;
    return 0;
  }
  void SimStep() override { ++sims; }
  void Render() override { ++renders; }
  void Leave() override { ++leaves; }
  bool FreeRunning() override { return freeRun; }

  bool freeRun = false;
  int passLimit = 1;
  uint32_t advanceMs_ = 0;
  int passesEnded = 0, sims = 0, renders = 0, leaves = 0, maxRendersInPass = 0;
};

using TaskLoopTest = TasksTest;

TEST_F(TaskLoopTest, TimingTablesFollowTheTunables) {
  struct Case {
    const char* key;
    int value;
    bool match;
    TimingSet offline, online;
  };
  const Case cases[] = {
      {nullptr, 0, false, {50, 1, 1, 1, 1, 0}, {17, 3, 1, 3, 1, 0}},
      {"DISABLE_FE_UPDATE_AT_50", 1, false, {60, 1, 1, 1, 1, 0}, {20, 3, 1, 3, 1, 0}},
      {"ONLINE/RUN_60_FPS_FE", 1, false, {50, 1, 1, 1, 1, 0}, {50, 1, 1, 1, 1, 0}},
      {nullptr, 0, true, {30, 2, 6, 10, 2, 0x10000}, {30, 2, 6, 10, 2, 0x10001}},
      {"RENDER_RATE_MODE", 1, true, {30, 2, 6, 10, 6, 0x10100}, {30, 2, 6, 10, 2, 0x10001}},
      {"RENDER_RATE_MODE", 2, true, {60, 1, 6, 10, 1, 0x10000}, {30, 2, 6, 10, 2, 0x10001}},
      {"RENDER_RATE_MODE", 3, true, {60, 1, 6, 10, 10, 0x10000}, {30, 2, 6, 10, 2, 0x10001}},
      {"RENDER_RATE_MODE", 7, true, {30, 2, 6, 10, 2, 0x10000}, {30, 2, 6, 10, 2, 0x10001}},
      {"IS_MODEM_GAME", 1, true, {30, 2, 6, 10, 2, 0x10000}, {20, 3, 6, 10, 3, 0x10001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key ? c.key : "defaults");
    Mirelin::Instance().Remove("DISABLE_FE_UPDATE_AT_50");
    Mirelin::Instance().Remove("ONLINE/RUN_60_FPS_FE");
    Mirelin::Instance().Remove("RENDER_RATE_MODE");
    Mirelin::Instance().Remove("IS_MODEM_GAME");
    if (c.key) Mirelin::Instance().SetInt(c.key, c.value);
    TaskTiming t;
    if (c.match)
      BE_makeTiming(&t);
    else
      FE_makeTiming(&t);
    EXPECT_EQ(0, std::memcmp(&t.offline, &c.offline, sizeof(TimingSet)));
    EXPECT_EQ(0, std::memcmp(&t.online, &c.online, sizeof(TimingSet)));
  }
  // A video mode other than 0 keeps the front end at 50.
  Mirelin::Instance().SetInt("DISABLE_FE_UPDATE_AT_50", 1);
  Mirelin::Instance().SetInt("VIDEO_MODE", 1);
  TaskTiming t;
  FE_makeTiming(&t);
  EXPECT_EQ(50, t.offline.rate);
}

TEST_F(TaskLoopTest, AStallTakesSixTicksAndDropsTheRest) {
  TaskTiming t;
  BE_makeTiming(&t);
  ScriptTask task(t);
  GameClock* clock = GameClock::Instance();
  ASSERT_NE(nullptr, clock);
  clock->Reset();
  EXPECT_EQ(1, task.frameTimer->Process());  // due at once after a reset

  // Half a second owes 15 ticks at 30 per second: one update takes 6 and drops the other 9.
  advanceMs(500);
  clock->Update();
  EXPECT_FLOAT_EQ(0.5f, clock->Now());
  EXPECT_EQ(6, task.frameTimer->Process());
  EXPECT_EQ(7, standInInput().polls);
  EXPECT_FLOAT_EQ(clock->Now() + 1.0f / 30.0f, task.frameTimer->Due());
  EXPECT_EQ(0, task.frameTimer->Process());

  // Two seconds add nothing to the game clock, so nothing is owed for them.
  advanceMs(2000);
  clock->Update();
  EXPECT_FLOAT_EQ(0.5f, clock->Now());
  EXPECT_EQ(0, task.frameTimer->Process());
  EXPECT_EQ(7, standInInput().polls);
  EXPECT_EQ(7, GAME_eventCounter(GAMEEVENT_INPUT)->count);
}

TEST_F(TaskLoopTest, AFrontEndTimerCatchesUpOneTickPerUpdate) {
  TaskTiming t;
  FE_makeTiming(&t);
  ScriptTask task(t);
  GameClock::Instance()->Reset();
  advanceMs(100);  // five periods of 20 ms behind
  GameClock::Instance()->Update();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(1, task.frameTimer->Process()) << i;
  EXPECT_EQ(0, task.frameTimer->Process());
}

TEST_F(TaskLoopTest, FocusLossGivesNoFramesAndNoSteps) {
  TaskTiming t;
  FE_makeTiming(&t);
  ScriptTask task(t);
  task.passLimit = 50;
  task.advanceMs_ = 10;
  SHELL_setFocusLost(true);
  GameTask::Run(&task);
  EXPECT_EQ(0, standInInput().polls);
  EXPECT_EQ(0, task.sims);
  EXPECT_EQ(0, task.totalSteps);
  EXPECT_EQ(0, GAME_eventCounter(GAMEEVENT_INPUT)->count);
  EXPECT_EQ(1, task.leaves);

  // Back in focus, the same loop steps once per timer tick.
  SHELL_setFocusLost(false);
  task.passesEnded = 0;
  GameTask::Run(&task);
  EXPECT_GT(standInInput().polls, 20);
  EXPECT_EQ(standInInput().polls, task.sims);
}

TEST_F(TaskLoopTest, OneLogicStepPerTimerTickAndOneRenderPerPass) {
  TaskTiming t;
  FE_makeTiming(&t);
  ScriptTask task(t);
  task.passLimit = 200;
  task.advanceMs_ = 5;  // one second of game time
  GameTask::Run(&task);
  EXPECT_NEAR(51, standInInput().polls, 1);
  EXPECT_EQ(standInInput().polls, task.totalSteps);
  EXPECT_EQ(task.totalSteps, GAME_eventCounter(GAMEEVENT_OUTPUT)->count);
  EXPECT_EQ(task.totalSteps, GAME_eventCounter(GAMEEVENT_SIM)->count);
  EXPECT_EQ(0, task.pendingTicks);
  EXPECT_EQ(200, task.renders);  // offline front end: a render every pass
  EXPECT_EQ(1, task.maxRendersInPass);
  EXPECT_EQ(0, GameTask::Current() == &task ? 0 : 1);
}

TEST_F(TaskLoopTest, FreeRunningTakesOneTickAPassWithoutWaitingForTheClock) {
  TaskTiming t;
  BE_makeTiming(&t);  // 30 ticks a second, two simulation steps each
  ScriptTask task(t);
  task.freeRun = true;
  task.passLimit = 600;  // twenty seconds of game time: the clock wraps once
  task.advanceMs_ = 0;   // the system clock stands still
  GameTask::Run(&task);
  // Every pass polls once, steps once and draws once: nothing is lost or doubled at the wrap.
  EXPECT_EQ(600, standInInput().polls);
  EXPECT_EQ(1200, task.sims);
  EXPECT_EQ(600, task.renders);
  EXPECT_EQ(1, task.maxRendersInPass);
  // The game clock and the render clock follow the ticks, not the system clock (the render clock
  // skips the one frame in which the game clock wraps, as it does at real time).
  EXPECT_NEAR(599.0f / 30.0f - GameClock::kWrapPeriod, GameClock::Instance()->Now(), 0.001f);
  EXPECT_NEAR(598.0f / 30.0f, RenderClock::Instance()->GameTime(), 0.01f);

  // The same task waiting for the clock takes nothing while the system clock stands still.
  task.freeRun = false;
  task.passesEnded = 0;
  GameTask::Run(&task);
  EXPECT_EQ(601, standInInput().polls);  // the tick due at the clock's reset
}

TEST_F(TaskLoopTest, RenderRateModeOneDrawsBetweenSimulationSteps) {
  Mirelin::Instance().SetInt("RENDER_RATE_MODE", 1);
  TaskTiming t;
  BE_makeTiming(&t);
  ScriptTask task(t);
  task.advanceMs_ = 200;  // six frames due in the one pass
  GameTask::Run(&task);
  EXPECT_EQ(6, standInInput().polls);
  EXPECT_EQ(12, task.sims);
  // Five renders between steps, one at the end of the pass: six, the limit.
  EXPECT_EQ(6, task.renders);
  EXPECT_EQ(6, task.rendersThisPass);
}

TEST_F(TaskLoopTest, OnlineTheLoopDrawsAfterAStepUnlessFallingBehind) {
  TASKS_standIns().connected = true;
  TaskTiming t;
  BE_makeTiming(&t);  // online: 30 per second, 2 steps, draw only after a logic step
  ScriptTask task(t);
  task.advanceMs_ = 200;  // six frames buffered
  GameTask::Run(&task);
  // Steps run while at least 3 frames wait once a step has run: 6, 5, 4, 3 -> four steps.
  EXPECT_EQ(4, task.totalSteps / 2);
  EXPECT_EQ(1, task.renders);
  EXPECT_EQ(1, TASKS_standIns().netUpdates);

  // Two frames left: one step, then a render.
  task.passesEnded = 0;
  task.advanceMs_ = 0;
  task.sims = 0;
  task.renders = 0;
  standInInput().GetBufferedFrames();
  GameClock::Instance()->Update();
  GameTask::Run(&task);  // Run resets the clock, so nothing new is due beyond the reset tick
  EXPECT_EQ(2, task.sims);
  EXPECT_EQ(1, task.renders);
}

TEST_F(TaskLoopTest, OnlineMatchPassWithoutAStepDrawsNothing) {
  TASKS_standIns().connected = true;
  TaskTiming t;
  BE_makeTiming(&t);
  ScriptTask task(t);
  task.passLimit = 1;
  SHELL_setFocusLost(true);  // no frames at all
  GameTask::Run(&task);
  EXPECT_EQ(0, task.renders);

  // The same pass offline draws.
  TASKS_standIns().connected = false;
  task.passesEnded = 0;
  GameTask::Run(&task);
  EXPECT_EQ(1, task.renders);
}

TEST_F(TaskLoopTest, GameClockWrapsEveryFifteenSecondsWithoutLosingTicks) {
  TaskTiming t;
  FE_makeTiming(&t);
  ScriptTask task(t);
  GameClock* clock = GameClock::Instance();
  FrameTimer timer(50, 1, 0);
  clock->Reset();
  int ticks = timer.Process();
  for (int i = 0; i < 1600; ++i) {  // 16 seconds in 10 ms steps
    advanceMs(10);
    clock->Update();
    ticks += timer.Process();
    ASSERT_LE(clock->Now(), GameClock::kWrapPeriod);
  }
  EXPECT_NEAR(1.0f, clock->Now(), 0.01f);
  EXPECT_NEAR(801, ticks, 2);
}

TEST_F(TaskLoopTest, RenderClockFollowsPauseAndReplaySpeed) {
  TaskTiming t;
  FE_makeTiming(&t);
  ScriptTask task(t);
  GameClock* clock = GameClock::Instance();
  RenderClock* render = RenderClock::Instance();
  clock->Reset();
  render->Reset();
  advanceMs(500);
  clock->Update();
  render->Update();
  EXPECT_FLOAT_EQ(0.5f, render->GameTime());
  EXPECT_EQ(30, render->Sixtieths());

  BE_pause();  // suspended: no game time
  advanceMs(250);
  clock->Update();
  render->Update();
  EXPECT_FLOAT_EQ(0.5f, render->GameTime());
  EXPECT_FLOAT_EQ(0.0f, render->Dt());
  BE_unpause();

  BE_setFlowState(2);  // replay viewing at half speed
  REPLAYVIEW_setSpeed(0x8000);
  advanceMs(500);
  clock->Update();
  render->Update();
  EXPECT_FLOAT_EQ(0.75f, render->GameTime());
  EXPECT_EQ(15, render->Sixtieths());
}

TEST_F(TaskLoopTest, EventCounterNamesArePaddedToElevenCharacters) {
  for (int k = 0; k < GAMEEVENT_KINDS; ++k) EXPECT_EQ(11u, std::strlen(GAME_eventName(k))) << k;
  EXPECT_STREQ("SEND ATTMPT", GAME_eventName(GAMEEVENT_SENDATTEMPT));
  EXPECT_EQ(nullptr, GAME_countEvent(8));
  EXPECT_EQ(1, GAME_countEvent(GAMEEVENT_CHOREO)->count);
}

TEST_F(TaskLoopTest, TheCurrentTaskAndClocksLiveWithTheTask) {
  EXPECT_EQ(nullptr, GameTask::Current());
  EXPECT_EQ(nullptr, GameClock::Instance());
  {
    TaskTiming t;
    FE_makeTiming(&t);
    ScriptTask task(t);
    EXPECT_EQ(&task, GameTask::Current());
    EXPECT_NE(nullptr, RenderClock::Instance());
  }
  EXPECT_EQ(nullptr, GameTask::Current());
  EXPECT_EQ(nullptr, RenderClock::Instance());
}

}  // namespace
}  // namespace taskstest

#include "fixture.h"
#include "shell/tasks/tasks.h"

namespace taskstest {
namespace {

using FrontAndMatchTaskTest = TasksTest;

TEST_F(FrontAndMatchTaskTest, FrontEndRunsUntilItsFlagClearsAndDrawsOnceReady) {
  TASKS_StandIns& s = TASKS_standIns();
  s.feRunning = true;
  s.onGuiUpdate = [] {
    advanceMs(20);  // one frame of the front end's 50 per second
    if (TASKS_standIns().guiUpdates == 10) TASKS_standIns().feReadyToRender = true;
    if (TASKS_standIns().guiUpdates == 30) TASKS_standIns().feRunning = false;
  };
  TaskTiming t;
  FE_makeTiming(&t);
  FrontEndTask task(t);
  GameTask::Run(&task);
  EXPECT_EQ(30, s.guiUpdates);
  EXPECT_EQ(30, task.totalSteps);
  EXPECT_GE(s.guiRenders, 19);  // rendering starts once the movie is ready
  EXPECT_LE(s.guiRenders, 21);
  EXPECT_EQ(1, s.lastAudioFlag);
  EXPECT_EQ(s.frameLimiterCalls, s.guiFrameSteps);
  EXPECT_GT(s.frameLimiterCalls, 0);
}

// Without a display nobody watches the menus: the front end runs unpaced, unless an online game needs
// its machines in step.
TEST_F(FrontAndMatchTaskTest, AFreeRunningFrontEndIsNotPaced) {
  for (bool connected : {false, true}) {
    TASKS_StandIns& s = TASKS_standIns();
    TASKS_resetStandIns();
    s.feRunning = true;
    s.connected = connected;
    s.onGuiUpdate = [] {
      advanceMs(20);
      if (TASKS_standIns().guiUpdates == 10) TASKS_standIns().feRunning = false;
    };
    TaskTiming t;
    FE_makeTiming(&t);
    FrontEndTask task(t);
    task.freeRun = true;
    EXPECT_EQ(task.FreeRunning(), !connected);
    GameTask::Run(&task);
    EXPECT_EQ(s.guiUpdates, 10);
    if (connected) {
      EXPECT_GT(s.frameLimiterCalls, 0);
    } else {
      EXPECT_EQ(s.frameLimiterCalls, 0);
    }
  }
}

TEST_F(FrontAndMatchTaskTest, MatchRendersFullFramesAtEntryAndWhileACutSceneHoldsTheMatch) {
  TaskTiming t;
  BE_makeTiming(&t);
  MatchTask task(t);
  task.Enter();
  EXPECT_TRUE(task.forceFullRender);
  task.Render();
  EXPECT_EQ(1, TASKS_standIns().lastRenderFull);
  task.Render();
  EXPECT_EQ(0, TASKS_standIns().lastRenderFull);
  TASKS_standIns().nisMatchRestored = false;  // a cut-scene holds the match state
  task.Render();
  EXPECT_EQ(1, TASKS_standIns().lastRenderFull);
  EXPECT_TRUE(task.forceFullRender);
  TASKS_standIns().nisMatchRestored = true;
  task.Render();
  EXPECT_EQ(1, TASKS_standIns().lastRenderFull);  // the one left over from the cut-scene
  task.Render();
  EXPECT_EQ(0, TASKS_standIns().lastRenderFull);

  SHELL_setFocusLost(true);  // nothing is drawn in the background
  const int renders = TASKS_standIns().renders;
  task.Render();
  EXPECT_EQ(renders, TASKS_standIns().renders);
  SHELL_setFocusLost(false);

  // Online, a cut-scene or match state 5 skips renders between steps; the pause menu drops the backlog.
  EXPECT_FALSE(task.SkipRender());
  TASKS_standIns().connected = true;
  TASKS_standIns().matchState.state = 5;
  EXPECT_TRUE(task.SkipRender());
  EXPECT_FALSE(task.DropBacklog());
  TASKS_standIns().pauseMenuUp = true;
  EXPECT_TRUE(task.DropBacklog());
}

TEST_F(FrontAndMatchTaskTest, MatchEntryOutsideTheSessionMarksItDisconnectedAndQualityIsReapplied) {
  TASKS_standIns().online.enteredFlow = true;
  TaskTiming t;
  BE_makeTiming(&t);
  MatchTask task(t);
  task.Enter();
  EXPECT_EQ(1, Mirelin::Instance().GetInt("IS_DISCONNECTED"));

  Mirelin::Instance().SetInt("OPTIONS/QUALITY", 2);
  TASKS_standIns().rmMode = 4;
  EXPECT_FALSE(task.SkipFrame());
  EXPECT_EQ(6, TASKS_standIns().rmMode);
}

// A match task whose first pass comes a tenth of a second late and that ends after its first render.
class LateMatchTask : public MatchTask {
 public:
  using MatchTask::MatchTask;
  bool SkipFrame() override {
    advanceMs(100);
    return MatchTask::SkipFrame();
  }
};

void endOnRender() { TASKS_standIns().exitCode = 3; }

TEST_F(FrontAndMatchTaskTest, APauseMenuDropsTheMatchBacklog) {
  TASKS_standIns().onRender = endOnRender;
  TaskTiming t;
  BE_makeTiming(&t);
  {
    LateMatchTask task(t);
    GameTask::Run(&task);
    EXPECT_GE(standInInput().polls, 3);  // the late ticks are caught up
  }
  standInInput().Reset();
  TASKS_standIns().exitCode = 0;
  TASKS_standIns().pauseMenuUp = true;
  {
    LateMatchTask task(t);
    GameTask::Run(&task);
    EXPECT_EQ(1, standInInput().polls);  // with the pause menu up, the backlog is dropped
  }
}

int g_rendersLeft = 0;
void endAfterRenders() {
  if (--g_rendersLeft <= 0) TASKS_standIns().exitCode = 2;
}

TEST_F(FrontAndMatchTaskTest, AFreeRunningMatchStepsAtItsUsualRateWithoutWaiting) {
  TASKS_standIns().onRender = endAfterRenders;
  g_rendersLeft = 90;
  TaskTiming t;
  BE_makeTiming(&t);
  MatchTask task(t);
  task.freeRun = true;
  GameTask::Run(&task);  // the system clock never moves
  // Three seconds of the match: 90 input frames, 180 simulation steps, 150 engine ticks.
  EXPECT_EQ(90, standInInput().polls);
  EXPECT_EQ(180, task.totalSteps);
  EXPECT_NEAR(150, TASKS_standIns().aiTicks, 1);
  // A network session keeps its own pace.
  TASKS_standIns().connected = true;
  EXPECT_FALSE(task.FreeRunning());
}

TEST_F(FrontAndMatchTaskTest, TheDisplayLayersAreAllThere) { EXPECT_EQ(2049, SHELL_probeDirectX()); }

}  // namespace
}  // namespace taskstest

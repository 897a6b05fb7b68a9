// The main loop as the task tests steer it: its flags are the double's state, so that a test can start
// and end tasks.
#include "foundation/system/mainloop_access.h"
#include "shell/input/tests/doubles/standins.h"

namespace {

class MainLoopDouble : public MainLoopAccess {
 public:
  bool FrontEndRunning() override { return TASKS_standIns().feRunning; }
  void SetFrontEndRunning(bool running) override { TASKS_standIns().feRunning = running; }
  bool FrontEndReadyToRender() override { return TASKS_standIns().feReadyToRender; }
  void SetFrontEndReadyToRender(bool ready) override { TASKS_standIns().feReadyToRender = ready; }
  void FrontEndPreFrame() override {}
  void FrontEndFrameLimit() override { ++TASKS_standIns().frameLimiterCalls; }
  void FrontEndTurnPlayerView() override {}
  int ExitCode() override { return TASKS_standIns().exitCode; }
  void SetExitCode(int code) override { TASKS_standIns().exitCode = code; }
  void RequestExit() override {
    ++TASKS_standIns().exitRequests;
    TASKS_standIns().feRunning = false;
    TASKS_standIns().exitCode = BE_EXIT_TO_SYSTEM;
  }
};
MainLoopDouble g_mainLoop;

}  // namespace

void TASKS_installMainLoopDouble() { SHELL_setMainLoop(&g_mainLoop); }

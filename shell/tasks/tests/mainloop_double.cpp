// The main loop's flags as the task tests steer them. The game's own are the boot's (shell/boot), which
// these tests do not link: here they read and write the stand-in state, so that a test can start and
// end tasks.
#include "shell/tasks/standins.h"

bool FE_isRunning() { return TASKS_standIns().feRunning; }
bool FE_isReadyToRender() { return TASKS_standIns().feReadyToRender; }
void FE_frameLimiter() { ++TASKS_standIns().frameLimiterCalls; }
bool BE_hasExitCode() { return TASKS_standIns().exitCode != 0; }
int BE_getExitCode() { return TASKS_standIns().exitCode; }
void BE_setExitCode(int code) { TASKS_standIns().exitCode = code; }
void GAME_requestExit() {
  ++TASKS_standIns().exitRequests;
  TASKS_standIns().feRunning = false;
  TASKS_standIns().exitCode = 4;
}

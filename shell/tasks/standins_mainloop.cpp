// Stand-in of the main loop's flags (front-end running, ready to render, back-end exit code), until
// the main loop exists.
#include "shell/tasks/standins.h"

#define STANDIN __attribute__((weak))

STANDIN bool FE_isRunning() { return TASKS_standIns().feRunning; }
STANDIN bool FE_isReadyToRender() { return TASKS_standIns().feReadyToRender; }
STANDIN void FE_frameLimiter() { ++TASKS_standIns().frameLimiterCalls; }
STANDIN void FE_preFrame() {}
STANDIN void FE_turnPlayerView() {}
STANDIN bool FE_isLoadingScreenUp() { return TASKS_standIns().loadingScreenUp; }
STANDIN bool BE_hasExitCode() { return TASKS_standIns().exitCode != 0; }
STANDIN int BE_getExitCode() { return TASKS_standIns().exitCode; }
STANDIN void BE_setExitCode(int code) { TASKS_standIns().exitCode = code; }
STANDIN void GAME_requestExit() {
  ++TASKS_standIns().exitRequests;
  TASKS_standIns().feRunning = false;
  TASKS_standIns().exitCode = 4;
}

// Stand-in of the debug statistics and the automatic exit, until they exist.
#include "shell/tasks/standins.h"

#define STANDIN __attribute__((weak))

STANDIN void STATS_frameMetrics() {}
STANDIN void STATS_recordFrame(float) { ++TASKS_standIns().framesRecorded; }
STANDIN void AUTOEXIT_countFrame() { ++TASKS_standIns().autoExitFrames; }
STANDIN bool AUTOEXIT_isDue() { return TASKS_standIns().autoExitDue; }
STANDIN void MEMLOG_end() {}
STANDIN void STATS_dumpEndOfRun() {}
namespace Autoexit {
STANDIN void shutdown(const char*) {
  ++TASKS_standIns().autoExitShutdowns;
  TASKS_standIns().autoExitDue = false;
  GAME_requestExit();
}
}  // namespace Autoexit
STANDIN int TIMING_print(const char*) { return ++TASKS_standIns().timingPrints; }

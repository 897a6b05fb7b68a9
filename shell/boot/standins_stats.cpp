// STAND-IN of the debug statistics and the automatic exit, until they exist: the automatic exit in
// full (unattended runs end through it), the load-time stages, and no memory log.
#include <cstdio>

#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "shell/boot/mainloop.h"
#include "shell/boot/neighbours.h"
#include "shell/tasks/services.h"

namespace {
// Keeps two independent pieces of file-wide state: a countdown of front-end and match passes, and
// four stage timers. AUTOEXIT_init must run first, since the other countdown calls do nothing
// until it enables them. Each entry uses up one pass of its kind and restarts the frame count,
// which AUTOEXIT_isDue then compares with the timeout.
struct {
  bool enabled;
  int32_t frameCount, timeoutFrames, fePassesLeft, bePassesLeft, phase;
} g_autoExit;
struct Stage {
  bool started, ended;
  int32_t start, duration;
} g_stages[4];
}  // namespace

void AUTOEXIT_init(bool enabled, int32_t fePasses, int32_t bePasses, int32_t timeoutFrames) {
  g_autoExit = {enabled, 0, timeoutFrames, fePasses, bePasses, 0};
}
void AUTOEXIT_countFrame() {
  if (g_autoExit.enabled) ++g_autoExit.frameCount;
}
void AUTOEXIT_enterFrontEnd() {
  if (!g_autoExit.enabled) return;
  --g_autoExit.fePassesLeft;
  g_autoExit.phase = 1;
  g_autoExit.frameCount = 0;
}
void AUTOEXIT_enterMatch() {
  if (!g_autoExit.enabled) return;
  --g_autoExit.bePassesLeft;
  g_autoExit.phase = 2;
  g_autoExit.frameCount = 0;
}
// Only the current phase's passes count, and the timeout must be exceeded: with 2 front-end passes
// and a timeout of 2, it is due at the third frame counted in the second front end.
bool AUTOEXIT_isDue() {
  if (!g_autoExit.enabled) return false;
  bool passes = (g_autoExit.phase == 1 && g_autoExit.fePassesLeft < 1) ||
                (g_autoExit.phase == 2 && g_autoExit.bePassesLeft < 1);
  return passes && g_autoExit.timeoutFrames < g_autoExit.frameCount;
}
namespace Autoexit {
void shutdown(const char* marker) {
  if (marker != nullptr) {
    // Mode "wb" creates the marker empty, or empties an existing one.
    FILE* f = std::fopen(marker, "wb");
    if (f != nullptr) std::fclose(f);
  }
  MEMLOG_end();
  PRINT_alert("Automatic exit\n");
  GAME_requestExit();
}
}  // namespace Autoexit

void MEMLOG_start(void*, bool) {}
void MEMLOG_label(const char*) {}
void MEMLOG_end() {}
void STATS_dumpEndOfRun() {}
void STATS_recordFrame(float) {}
void STATS_frameMetrics() {}

void STATS_clearStages() {
  for (Stage& s : g_stages) s = {false, false, 0, 0};
}
void STATS_stageStart(int slot) {
  // A repeated start is ignored, so the first start time stands until the stage is closed or
  // cleared.
  if (slot < 0 || slot > 3 || g_stages[slot].started) return;
  g_stages[slot].started = true;
  g_stages[slot].start = TIMER_get();
}
void STATS_stageEnd(int slot) {
  if (slot < 0 || slot > 3 || !g_stages[slot].started || g_stages[slot].ended) return;
  g_stages[slot].duration = TIMER_get() - g_stages[slot].start;
  g_stages[slot].ended = true;
}
// Reopens finished stages but keeps their durations; a stage still running is left to finish.
void STATS_stagesClose() {
  for (Stage& s : g_stages) {
    if (s.ended) s.started = s.ended = false;
  }
}

// Stand-in of the match presentation until it exists: no camera, no cut-scenes and replays that are
// always empty. The match flow plays the match through: when a period ends and another follows it ends
// the match task's run (back-end exit code 1), so that the main loop starts the next period; at full
// time it leaves the match as the post-match "continue" would (exit code 2).
//
// Two guards keep a run from hanging while the players' actions are stand-ins: a match whose clock has
// not moved for a minute of match time (nobody takes the kick-off, a stoppage that never ends) is left,
// and "STANDIN_MATCH_TICKS", when above 0, leaves the match after that many engine ticks.
#include "foundation/system/mainloop_access.h"
#include "foundation/system/tunable.h"
#include "match/interface.h"
#include "platform/core/sys.h"
#include "presentation/interface.h"

namespace {
constexpr int32_t kStallSeconds = 60;

Tunable<int32_t> kMatchTicks{"STANDIN_MATCH_TICKS"};
int32_t tickCap() { return kMatchTicks.Get(); }

// The match's result stands: the last period has ended and the engine is in a match-over state.
bool fullTime() {
  const AiEngineState& e = g_aiEngine;
  return e.matchTick > 0 && e.gameState >= AI_GS_DRAW && e.gameState <= AI_GS_FORFEIT;
}

// Where the match clock stands, and the engine tick at which it last moved.
struct ClockWatch {
  int32_t period = -1;
  int32_t seconds = -1;
  int32_t secondTicks = -1;
  int32_t movedAt = 0;
};
ClockWatch g_watch;

// True once the clock has stood still for kStallSeconds of match time.
bool clockStalled() {
  const AiEngineState& e = g_aiEngine;
  ClockWatch& w = g_watch;
  if (e.matchTick < w.movedAt || e.clock.currentPeriod != w.period || e.clock.periodSeconds != w.seconds ||
      e.clock.secondTicks != w.secondTicks) {
    w.period = e.clock.currentPeriod;
    w.seconds = e.clock.periodSeconds;
    w.secondTicks = e.clock.secondTicks;
    w.movedAt = e.matchTick;
    return false;
  }
  const int32_t rate = e.tickRate > 0 ? e.tickRate : 50;
  return e.matchTick - w.movedAt >= kStallSeconds * rate;
}
}  // namespace

MatchCamera* CAMERA_get() { return nullptr; }
void CAMERA_freeData() {}
void CAMERA_update(float) {}
void CAMERA_setScheme(int) {}
void CAMERA_setSituation(int, int) {}
const float* CAMERA_getView() { return nullptr; }

void MATCHFLOW_update() {
  MainLoopAccess& loop = SHELL_mainLoop();
  if (loop.ExitCode() != BE_EXIT_RUNNING) return;
  const AiEngineState& e = g_aiEngine;
  const int32_t ticks = e.matchTick;
  if (ticks > 0 && e.gameState == AI_GS_PERIOD_OVER) {
    PRINT_alert("Match (stand-in): end of period %d after %d ticks\n", e.clock.currentPeriod + 1, ticks);
    loop.SetExitCode(BE_EXIT_MATCH_OVER);
    return;
  }
  const int32_t cap = tickCap();
  const char* why = nullptr;
  if (fullTime())
    why = "full time";
  else if (cap > 0 && ticks >= cap)
    why = "STANDIN_MATCH_TICKS reached";
  else if (clockStalled())
    why = "the clock has not moved for a minute of play";
  if (why == nullptr) return;
  PRINT_alert("Match (stand-in): leaving after %d ticks: %s\n", ticks, why);
  loop.SetExitCode(BE_EXIT_CONTINUE);
}
void MATCHFLOW_reset() {}
bool NIS_isActive() { return false; }
bool NIS_isPlaying() { return false; }
bool NIS_isMatchRestored() { return true; }
void NIS_update() {}
float NIS_getSpeedFactor() { return 1.0f; }
int32_t PRES_getSuspendedSpeed() { return 0x10000; }
void PRES_resetForMatch() {
  g_watch = ClockWatch{};
  const int32_t cap = tickCap();
  if (cap > 0)
    PRINT_alert("Match (stand-in): no presentation yet; the match ends at full time or after %d ticks\n", cap);
  else
    PRINT_alert("Match (stand-in): no presentation yet; the match is played to full time\n");
}

void REPLAY_create(int32_t, int32_t) {}
void REPLAY_destroy() {}
void REPLAY_reset() {}
void REPLAY_tick() {}
void REPLAY_clearHighlights() {}
int32_t REPLAY_getNumHighlights() { return 0; }
int REPLAY_play(int) { return 0; }
void REPLAY_stop(int) {}
bool REPLAY_isPlaying() { return false; }
// An empty clip: any move reaches its end or its start.
bool REPLAY_seek(int32_t ticks) { return ticks != 0; }

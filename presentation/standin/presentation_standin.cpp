// Stand-in of the match presentation until it exists: no camera, no cut-scenes and replays that are
// always empty. The match flow leaves the match as the post-match "continue" would (back-end exit
// code 2) once the engine reports full time, or after "STANDIN_MATCH_TICKS" match ticks (default 150)
// when that comes first: without players and ball nobody takes the kick-off, so the engine's clock
// waits at the start of the first period.
#include "foundation/system/mainloop_access.h"
#include "foundation/tunables/mirelin.h"
#include "match/interface.h"
#include "platform/core/sys.h"
#include "presentation/interface.h"

namespace {
int32_t standInTicks() { return Mirelin::Instance().GetIntOr("STANDIN_MATCH_TICKS", 150); }

// The match's result stands: the last period has ended and the engine is in a match-over state.
bool fullTime() {
  const AiEngineState& e = g_aiEngine;
  return e.matchTick > 0 && e.gameState >= AI_GS_DRAW && e.gameState <= AI_GS_FORFEIT;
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
  const int32_t ticks = g_aiEngine.matchTick;
  if (!fullTime() && ticks < standInTicks()) return;
  PRINT_alert("Match (stand-in): full time after %d ticks\n", ticks);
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
  PRINT_alert("Match (stand-in): no presentation or player actions yet; the match ends at full time or after %d "
              "ticks\n", standInTicks());
}

void REPLAY_create(int32_t, int32_t) {}
void REPLAY_destroy() {}
void REPLAY_reset() {}
void REPLAY_tick() {}
void REPLAY_clearHighlights() {}
int REPLAY_play(int) { return 0; }
void REPLAY_stop(int) {}
bool REPLAY_isPlaying() { return false; }
// An empty clip: any move reaches its end or its start.
bool REPLAY_seek(int32_t ticks) { return ticks != 0; }

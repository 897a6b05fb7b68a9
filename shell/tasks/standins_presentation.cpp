// Stand-in of the match presentation (camera, cut-scenes, replays), until it exists. The replay is a
// clip of replayLength ticks with a playback position.
#include "shell/tasks/standins.h"

// Camera, cut-scene and replay calls are recorded in, or answered from, the shared TASKS_standIns
// record. Only the replay has behaviour of its own: REPLAY_play puts the position on the last
// tick, REPLAY_seek moves it within the clip and reports reaching an end, and REPLAY_stop ends
// playback but keeps the position.
#define STANDIN __attribute__((weak))

STANDIN void CAMERA_update(float seconds) {
  ++TASKS_standIns().cameraUpdates;
  TASKS_standIns().lastCameraSeconds = seconds;
}
STANDIN void CAMERA_setScheme(int scheme) { TASKS_standIns().cameraScheme = scheme; }
STANDIN void CAMERA_setSituation(int index, int) { TASKS_standIns().cameraSituation = index; }
STANDIN void MATCHFLOW_update() {}
STANDIN bool NIS_isActive() { return TASKS_standIns().nisActive; }
STANDIN bool NIS_isPlaying() { return TASKS_standIns().nisPlaying; }
STANDIN bool NIS_isMatchRestored() { return TASKS_standIns().nisMatchRestored; }
STANDIN void NIS_update() { ++TASKS_standIns().nisUpdates; }
STANDIN float NIS_getSpeedFactor() { return TASKS_standIns().nisSpeed; }
STANDIN int32_t PRES_getSuspendedSpeed() { return TASKS_standIns().suspendedSpeed; }
STANDIN void REPLAY_tick() { ++TASKS_standIns().replayTicks; }
STANDIN int REPLAY_play(int) {
  TASKS_StandIns& s = TASKS_standIns();
  // Playback starts at the clip's newest tick, where the viewer puts its position.
  s.replayPlaying = s.replayLength > 0;
  s.replayPosition = s.replayLength > 0 ? s.replayLength - 1 : 0;
  return s.replayLength;
}
STANDIN void REPLAY_stop(int) {
  ++TASKS_standIns().replayStops;
  TASKS_standIns().replayPlaying = false;
}
STANDIN bool REPLAY_isPlaying() { return TASKS_standIns().replayPlaying; }
STANDIN bool REPLAY_seek(int32_t ticks) {
  TASKS_StandIns& s = TASKS_standIns();
  // Added in 64 bits, so that a huge seek cannot overflow before it is clamped.
  const int64_t p = static_cast<int64_t>(s.replayPosition) + ticks;
  const int last = s.replayLength > 0 ? s.replayLength - 1 : 0;
  // Landing exactly on the end counts as reaching it: in a clip of 10 ticks, position 7 moved by 2
  // gives 9, the last tick, and answers true.
  if (p >= last && ticks > 0) {
    s.replayPosition = last;
    return true;
  }
  if (p <= 0 && ticks < 0) {
    s.replayPosition = 0;
    return true;
  }
  // The clamp matters when replayLength was shortened after playback began: position 9 moved by -1
  // in a clip now 5 ticks long becomes 4.
  s.replayPosition = static_cast<int>(p < 0 ? 0 : p > last ? last : p);
  return false;
}
STANDIN void REPLAY_create(int32_t, int32_t) { ++TASKS_standIns().replayCreates; }
STANDIN void REPLAY_destroy() { ++TASKS_standIns().replayDestroys; }
STANDIN void REPLAY_clearHighlights() { ++TASKS_standIns().highlightClears; }
STANDIN void MATCHFLOW_reset() { ++TASKS_standIns().flowResets; }
STANDIN void PRES_resetForMatch() { ++TASKS_standIns().presResets; }

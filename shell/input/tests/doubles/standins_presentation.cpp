// Double of the match presentation (camera, cut-scenes, replays). The replay is a clip of
// replayLength ticks with a playback position.
#include "shell/input/tests/doubles/standins.h"


// Records the camera, cut-scene and match flow calls in the shared state and answers queries from
// it. The replay part models one clip: REPLAY_play puts the position on the last tick,
// REPLAY_seekRelative moves it and reports when it reaches an end, and REPLAY_stop ends playback
// but leaves the position alone.
void CAMERA_update(float seconds) {
  ++TASKS_standIns().cameraUpdates;
  TASKS_standIns().lastCameraSeconds = seconds;
}
bool CAMERA_setScheme(int scheme) {
  TASKS_standIns().cameraScheme = scheme;
  return true;
}
bool CAMERA_setSituation(int index, int) {
  TASKS_standIns().cameraSituation = index;
  return true;
}
void CAMERA_applyOptions() {}
void MATCHFLOW_update() {}
void MATCHFLOW_init() { ++TASKS_standIns().flowInits; }
void MATCHFLOW_shutdown() { ++TASKS_standIns().flowShutdowns; }
bool NIS_isActive() { return TASKS_standIns().nisActive; }
bool NIS_isPlaying() { return TASKS_standIns().nisPlaying; }
bool NIS_isMatchRestored() { return TASKS_standIns().nisMatchRestored; }
void NIS_update() { ++TASKS_standIns().nisUpdates; }
float NIS_getTimeScale() { return TASKS_standIns().nisSpeed; }
void NIS_matchStart() {}
void NIS_create(const void*, size_t) {}
void NIS_destroy() {}
int32_t MATCHFLOW_getTimeScale() { return TASKS_standIns().flowTimeScale; }
void REPLAY_tick() { ++TASKS_standIns().replayTicks; }
int32_t REPLAY_play(int32_t) {
  TASKS_StandIns& s = TASKS_standIns();
  // Playback starts at the clip's newest tick, where the viewer puts its position.
  s.replayPlaying = s.replayLength > 0;
  s.replayPosition = s.replayLength > 0 ? s.replayLength - 1 : 0;
  return s.replayLength;
}
int32_t REPLAY_stop(int32_t) {
  ++TASKS_standIns().replayStops;
  TASKS_standIns().replayPlaying = false;
  return -1;
}
bool REPLAY_isPlaying() { return TASKS_standIns().replayPlaying; }
bool REPLAY_seekRelative(float delta) {
  // The cast drops the fraction, so a delta of 0.9 or -0.9 moves nothing and returns false, even
  // at an end of the clip.
  const int32_t ticks = static_cast<int32_t>(delta);
  TASKS_StandIns& s = TASKS_standIns();
  // The sum is taken in 64 bits so that a huge delta cannot overflow before it is clamped.
  const int64_t p = static_cast<int64_t>(s.replayPosition) + ticks;
  const int last = s.replayLength > 0 ? s.replayLength - 1 : 0;
  // With replayLength 100, last is 99: a delta of 10 from 95 gives 105, so the position stops at
  // 99 and the answer is true. Landing exactly on 99 also answers true.
  if (p >= last && ticks > 0) {
    s.replayPosition = last;
    return true;
  }
  if (p <= 0 && ticks < 0) {
    s.replayPosition = 0;
    return true;
  }
  s.replayPosition = static_cast<int>(p < 0 ? 0 : p > last ? last : p);
  return false;
}
void REPLAY_create(int32_t, int32_t) { ++TASKS_standIns().replayCreates; }
void REPLAY_destroy() { ++TASKS_standIns().replayDestroys; }
void REPLAY_clearHighlights() { ++TASKS_standIns().highlightClears; }
int32_t REPLAY_getNumHighlights() { return 0; }
float PRES_getCrowdMood() { return 1.0f; }
void MATCHFLOW_reset() { ++TASKS_standIns().flowResets; }
void POPUP_resetCounters() { ++TASKS_standIns().popupCounterResets; }

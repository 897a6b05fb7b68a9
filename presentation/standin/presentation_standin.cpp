// Stand-in of the match presentation until it exists: no camera, no cut-scenes and replays that are
// always empty.
#include "presentation/interface.h"

MatchCamera* CAMERA_get() { return nullptr; }
void CAMERA_freeData() {}
void CAMERA_update(float) {}
void CAMERA_setScheme(int) {}
void CAMERA_setSituation(int, int) {}
const float* CAMERA_getView() { return nullptr; }

void MATCHFLOW_update() {}
void MATCHFLOW_reset() {}
bool NIS_isActive() { return false; }
bool NIS_isPlaying() { return false; }
bool NIS_isMatchRestored() { return true; }
void NIS_update() {}
float NIS_getSpeedFactor() { return 1.0f; }
int32_t PRES_getSuspendedSpeed() { return 0x10000; }
void PRES_resetForMatch() {}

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

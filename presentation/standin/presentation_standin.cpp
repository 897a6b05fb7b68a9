// Stand-in of the match presentation until it exists: no camera, no cut-scene scripts, replays that are
// always empty, no choreography and no pop-ups. The match flow (presentation/flow) runs over them: its
// cut-scene steps find no script (event 152), its replay steps no frames, and every step that would
// show something ends at once.
#include "presentation/interface.h"

ChoreoPlayer g_choreoPlayer;

MatchCamera* CAMERA_get() { return nullptr; }
void CAMERA_freeData() {}
void CAMERA_update(float) {}
void CAMERA_setScheme(int) {}
int CAMERA_getScheme() { return 3; }
void CAMERA_setSituation(int, int) {}
int CAMERA_getSituation() { return 0; }
bool CAMERA_setParam(int, int) { return false; }
bool CAMERA_pushSettings() { return false; }
bool CAMERA_popSettings() { return false; }
void CAMERA_setHeight(int) {}
void CAMERA_setZoom(int) {}
int CAMERA_getHeight() { return -1; }
int CAMERA_getZoom() { return -1; }
const float* CAMERA_getView() { return nullptr; }

bool NIS_isActive() { return false; }
bool NIS_isPlaying() { return false; }
bool NIS_isMatchRestored() { return true; }
void NIS_update() {}
float NIS_getSpeedFactor() { return 1.0f; }
int32_t NIS_getState() { return 0; }
int32_t NIS_getSituation() { return 0; }
bool NIS_chooseScript(int32_t, ScriptEntry** script) {
  if (script) *script = nullptr;
  return false;
}
bool NIS_start(ScriptEntry*) { return false; }
bool NIS_advance(bool) { return false; }
void NIS_stop() {}
void NIS_reset() {}
void NIS_setSubstitutes(AiPlayer*, AiPlayer*) {}
void NIS_skipToLastShot() {}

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
void REPLAY_setHold(bool) {}
int32_t REPLAY_getFrameCount() { return 0; }
bool REPLAY_storeHighlight(int32_t, int32_t, int32_t) { return false; }
int32_t REPLAY_getNumHighlights() { return 0; }
void REPLAY_rewindHighlights() {}
void REPLAY_nextHighlight() {}
bool REPLAY_isHighlightPlaying() { return false; }

bool ChoreoPlayer::Load(const char*) { return true; }
bool ChoreoPlayer::Prepare(bool) { return false; }
void ChoreoPlayer::Start(bool) {}
void ChoreoPlayer::Stop() {}
int32_t ChoreoPlayer::Run(int32_t) { return 1; }
void ChoreoPlayer::ResetCursor() {}
int32_t ChoreoPlayer::RunningKind() const { return -1; }

void CROWD_loadIntensity() {}
float CROWD_getOverallIntensity() { return 0.0f; }
int32_t CROWD_getExcitement(int32_t, int32_t) { return 0; }

int POPUP_show(int32_t, int32_t) { return 0; }
void POPUP_stop() {}
void POPUP_resetTexts() {}
void POPUP_resetCounters() {}

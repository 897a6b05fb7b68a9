// Stand-in of the match presentation until it exists: no cut-scene scripts and no pop-ups. The match
// flow (presentation/flow) runs over them: its cut-scene steps find no script (event 152), and every
// step that would show one ends at once.
#include "presentation/interface.h"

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

int POPUP_show(int32_t, int32_t) { return 0; }
void POPUP_stop() {}
void POPUP_resetTexts() {}
void POPUP_resetCounters() {}

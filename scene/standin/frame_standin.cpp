// Stand-in of the render modules' routines that the render manager calls, until each module exists: no
// transition runs, nothing is set up, loaded or drawn.
#include "scene/match/frame_calls.h"

void TRANSITION_start(int32_t, int32_t, bool) {}
void TRANSITION_end() {}
void TRANSITION_reset() {}
void TRANSITION_draw(int32_t) {}
bool TRANSITION_isRunning() { return false; }
void RMPlayer_applyAssets(int32_t) {}
void RMPlayer_lateEffects() {}
void GLOBE_initRenderModule() {}

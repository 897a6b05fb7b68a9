// Stand-in of the render modules' routines that the render manager calls, until each module exists: no
// nothing is set up, loaded or drawn.
#include "scene/match/frame_calls.h"

void RMPlayer_applyAssets(int32_t) {}
void RMPlayer_lateEffects() {}
void TAG_load() {}
void TAG_release() {}
void SmallFlags_place() {}
void SmallFlags_enterMatch() {}
void GLOBE_initRenderModule() {}

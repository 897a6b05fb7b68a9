// Stand-in of the render modules' routines that the render manager calls, until each module exists: no
// nothing is set up, loaded or drawn.
#include "scene/match/frame_calls.h"

void RMPlayer_applyAssets(int32_t) {}
void RMPlayer_lateEffects() {}

// Stand-in of the player render set-up's routines that the render manager and the match assets call and
// that the people's library does not define yet: applying a person record's loaded assets, the late
// player effects of the frame, and a person's render refresh bytes. Nothing is applied, drawn or marked.
#include "scene/match/frame_calls.h"
#include "scene/match/scene_calls.h"

void RMPlayer_applyAssets(int32_t) {}
void RMPlayer_lateEffects() {}
void RMPlayer_requestRefresh(int32_t) {}
void RMPlayer_clearRefresh(int32_t) {}

// Stand-in of the 2-D overlay's and the font manager's routines that the render manager calls, until
// they exist: nothing is batched and no text is queued.
#include "scene/match/overlay_calls.h"

void RM2D_resetBatch() {}
void RM2D_init() {}
void RM2D_release() {}
void FONTS_openQueue() {}

// The player render set-up and the shadows as the render manager's tests see them: nothing is set up
// or drawn (their own tests are scene/players').
#include "scene/graph/render_config.h"
#include "scene/match/frame_calls.h"

void RMPlayer_enterMatch() {}
void RMPlayer_updateSceneLod(SGSM::Scene*) {}
void RMPlayer_frameState() {}
void RMPlayer_initInstance(void*, void*) {}
void RMPlayer_setInstance(void*, void*) {}
void RMPlayer_markVisible(void*, void*) {}
void RMPlayer_draw(void*, void*) {}
void Shadows_loadForMatch() {}
void Shadows_initBatch(void*, void*) {}
void Shadows_draw(void*, void*) {}
void Shadows_releaseBatch(void*, void*) {}

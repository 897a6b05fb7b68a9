// The keeper's save states (filled in below: neutral answers until then).
#include "ai/defence/keeper_states.h"

void KEEPER_saveStateUpdate(AiPlayer*) {}
void KEEPER_deflectBall(AiPlayer*) {}
float KEEPER_deflectAccuracy(float, float, float) { return 0.0f; }
const Animation::Sequence* KEEPER_getUpSequence(AiPlayer*, const char*) { return nullptr; }
void KEEPER_getUp(AiPlayer*, const char*) {}
bool KEEPER_getUpChoice(AiPlayer*, int32_t*) { return false; }
bool KEEPER_steerMoveGroup(AiPlayer*) { return false; }
void KEEPER_slide(AiPlayer*, float, float, int32_t) {}
void KEEPER_resetForRestart(AiPlayer*) {}

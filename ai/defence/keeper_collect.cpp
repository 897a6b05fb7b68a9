// The keeper's collection of loose balls and crosses (filled in below: neutral answers until then).
#include "ai/defence/keeper_states.h"

const CollectMove* GK_collectMoves() { return nullptr; }
void GK_planCollect(AiPlayer*, int32_t) {}
bool GK_cannotReachInTime(const AiPlayer*, const Vec3*, int32_t) { return true; }
float GK_freeKickComeOutChance(const AiPlayer*, const Vec3*) { return 0.0f; }
float GK_timeToReach(const AiPlayer*, const Vec3*, float) { return 0.0f; }
void GK_releaseReceiver(AiPlayer*) {}
bool GK_isFlamboyant(const AiPlayer*) { return false; }
bool GK_scheduledTouchInReach() { return false; }
AiPlayer* GK_scheduledTouchPlayer() { return nullptr; }
Vec3 GK_scheduledTouchPoint() { return {}; }
int32_t GK_scheduledTouchTick() { return 0; }

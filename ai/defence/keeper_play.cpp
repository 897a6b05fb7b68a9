// The keeper's default state and positioning (filled in below: neutral answers until then).
#include "ai/defence/keeper_states.h"

int32_t KEEPER_choosePosition(const KeeperThreat*, AiPlayer*, Vec3* outTarget) {
  if (outTarget) *outTarget = {};
  return KEEPER_MOVE_CLOSE;
}
void KEEPER_anchorPosition(const KeeperThreat*, const AiPlayer*, float, Vec3* out) {
  if (out) *out = {};
}
void KEEPER_anticipatePoint(Vec3* out, const KeeperThreat* threat, const AiPlayer*, int32_t) {
  if (out && threat) *out = threat->point;
}
bool KEEPER_isThreatWide(const Vec3*) { return false; }
void KEEPER_findThreat(KeeperThreat* out, AiPlayer*) {
  if (out) *out = KeeperThreat{nullptr, {}, 0};
}
int32_t KEEPER_readyLevel(AiPlayer*) { return 0; }
bool KEEPER_isHolderNearerGoal(const AiPlayer*, const AiPlayer*) { return false; }
bool KEEPER_canClaimBall(AiPlayer*, float* inOut) {
  if (inOut && *inOut < 0.0f) *inOut = 0.0f;
  return false;
}
bool KEEPER_tryClaimBall(AiPlayer*, float) { return false; }
bool KEEPER_endSave(bool, AiPlayer*) { return false; }
void KEEPER_cancelReaction(AiPlayer*) {}
bool KEEPER_settleMoveGroup(AiPlayer*) { return false; }

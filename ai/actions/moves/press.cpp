// Pressing: kinematic estimates, the stand-off approach, contact rules and small tests. The bodies
// below answer neutrally and are filled in below as each piece is built.
#include "ai/actions/moves/press.h"

#include "match/players/players.h"

MotionChange MOTION_speedChange(float, float, float, float) { return MotionChange{0.0f, 0.0f}; }
float MOTION_accelTime(float, float, float) { return 0.0f; }
float MOTION_decelTime(float, float, float) { return 0.0f; }
float MOTION_timeToCover(float vStart, float, float, float, bool, float* outNextSpeed) {
  if (outNextSpeed) *outNextSpeed = vStart;
  return 0.0f;
}
int32_t PRESS_turnPenalty(const AiPlayer*, float) { return 0; }
float PRESS_approachTime(const AiPlayer*, float, float, float, bool, bool, float* outNextSpeed) {
  if (outNextSpeed) *outNextSpeed = 0.0f;
  return 0.0f;
}

PressApproach* PRESS_approachOf(AiPlayer* p) {
  return reinterpret_cast<PressApproach*>(p->scratch + PRESS_APPROACH_OFFSET);
}
bool PRESS_updateApproach(AiPlayer*, Vec3*, float*, float*) { return false; }
float PRESS_maxApproach(float a, float, float) { return a; }
bool PRESS_shouldCloseIn(AiPlayer*, float, float) { return true; }
float PRESS_stateStart(AiPlayer*, float, float) { return PRESS_CLOSE_IN_DISTANCE; }
float PRESS_stateApproach(AiPlayer*, float, float) { return PRESS_CLOSE_IN_DISTANCE; }
float PRESS_stateHold(AiPlayer*, float, float) { return PRESS_CLOSE_IN_DISTANCE; }
float PRESS_stateCloseIn(AiPlayer*, float, float) { return PRESS_CLOSE_IN_DISTANCE; }
Vec3 PRESS_targetPoint(const AiPlayer*, const Vec3& q, float, float) { return q; }
float PRESS_approachSpeed(float, float) { return 0.0f; }
AiPlayer* TEAM_findDribbler(AiTeam*, int32_t* outTicksInControl) {
  if (outTicksInControl) *outTicksInControl = 0;
  return nullptr;
}

int32_t CONTACT_classify(AiPlayer*, AiPlayer*) { return 0; }
bool CONTACT_describe(int32_t kind, ContactOutcome* out, AiPlayer* second, AiPlayer* first, bool) {
  if (out) *out = ContactOutcome{kind, 0, 0, 0, 0, first, second, 0, 0};
  return false;
}
bool CONTACT_rollDecision(AiPlayer*, bool) { return false; }
int32_t PTAVOID_getDelay(const AiPlayer*) { return 0; }
Animation::InstanceRef* CONTACT_onMoveEnd(Animation::InstanceRef* result, Animation::ActorAnim*,
                                          Animation::InstanceRef*, float*, float*, int32_t*, Animation::NextHandler*,
                                          void*) {
  return result;
}
void INTERCEPT_turnAside(AiPlayer*) {}

bool BLOCK_isInLineToBall(AiPlayer*, AiPlayer*) { return false; }
bool BLOCK_isHolderInReach(AiPlayer*, AiPlayer*) { return false; }
int32_t CONTACT_reactionRating(const AiPlayer*) { return 4; }
bool CONTACT_isPlayingReaction(const AiPlayer*) { return false; }
bool TEAM_noneInReaction(const AiPlayer*) { return true; }
bool CONTACT_isRunIntoFromBehind(const AiPlayer*, const AiPlayer*) { return false; }
bool CONTACT_isAwayFromBall(const AiPlayer*) { return true; }

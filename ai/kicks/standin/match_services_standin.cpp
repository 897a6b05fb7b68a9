// Stand-in of what the match asks of the set-piece code, the kick requests, the shot model and the
// injuries until they are built: no set piece runs, no kick is requested, the shot states stay clear,
// the keeper's reach is his own and nobody is injured.
#include "ai/kicks/interface.h"

namespace {
TeamShotState g_shotStates[2] = {};
}  // namespace

void SETPIECE_controlStep(AiPlayer*) {}
void ACTIONCMD_padStep(int32_t, AiPlayer*) {}
void PAD_secondStickAction(AiPlayer*, int32_t) {}
int32_t SETPIECE_getSide() { return -1; }
int32_t SETPIECE_getType() { return 0; }
AiPlayer* SETPIECE_getPlayer() { return nullptr; }
bool SETPIECE_goalKickTest() { return false; }

TeamShotState* TeamShotState::ForTeam(int32_t team) { return team == 0 || team == 1 ? &g_shotStates[team] : nullptr; }

float TeamShotState::GetAimWindow(float* start, float* end) const {
  if (start) *start = aimStart;
  if (end) *end = aimEnd;
  return aimEnd - aimStart;
}

float SHOT_getKeeperReachFactor(const AiPlayer*) { return 1.0f; }
bool SHOT_keeperLateReachTest(const AiPlayer*, float, int32_t, float, float) { return false; }
bool SHOT_keeperReachTest(const AiPlayer*, float, float, float) { return false; }
bool SHOT_keeperLongRangeTest(const AiPlayer*, float, float) { return false; }
int32_t INJURY_apply(int32_t, AiPlayer*, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t INJURY_rollOnContact(AiPlayer*, AiPlayer*, int32_t* outDataA, int32_t* outDataB) {
  if (outDataA) *outDataA = 0;
  if (outDataB) *outDataB = 0;
  return 0;
}
void INJURY_applyFoulResult(int32_t, AiPlayer*, int32_t, int32_t) {}

// Ball-contact moves (states 35 and 37). Filled in below: the bodies here answer as a planner that finds
// nothing and a move that never starts.
#include "ai/defence/contact_moves.h"

namespace {
int32_t g_contactKickSerial = -1;
}

int32_t CONTACT_getContactKickSerial() { return g_contactKickSerial; }
void CONTACT_resetContactKickSerial() { g_contactKickSerial = -1; }
bool CONTACTPLAN_buildFromTable(AiPlayer*) { return false; }
bool CONTACT_startContactMove(AiPlayer*, int32_t, bool) { return false; }
bool CONTACT_startGivenContactMove(AiPlayer*, Animation::Sequence*, const Vec3*, float, int32_t) { return true; }
void CONTACT_startWaiting(AiPlayer*, int32_t) {}
void CONTACT35_takeBall(AiPlayer*) {}
bool CONTACT_kickTakenBall(AiPlayer*) { return false; }
bool CONTACT35_checkOpponent(AiPlayer*) { return true; }
bool CONTACT35_hasTakenBall(const AiPlayer*) { return false; }

void CONTACT_enterReaction(AiPlayer*, AiPlayer*, int32_t, const ContactOutcome*) {}
void CONTACT36_playReaction(AiPlayer*, const ContactOutcome*) {}
Animation::Sequence* CONTACT_chooseReaction(AiPlayer*) { return nullptr; }
Animation::Sequence* CONTACT_findReactionSequence(int32_t, uint32_t, AiPlayer*, AiPlayer*) { return nullptr; }
Animation::Sequence* CONTACT_hitSequenceByFacing(AiPlayer*, float) { return nullptr; }
bool CONTACT_isReactionClear(AiPlayer*, Animation::Sequence*, AiPlayer*) { return false; }
void CONTACT36_checkSecondContact(AiPlayer*) {}
void BALL_setHandsHolder(AiPlayer*) {}

bool ANGLE_inArc(float, float, float) { return false; }
bool FIELD_isHeadingTowardsBox(const Vec3*, float, int32_t) { return false; }
int32_t RUN_findFreeDirection(AiPlayer*, const Vec3*, float, float*) { return -1; }
void RUN_chooseOffsideLineSpot(AiPlayer*, Vec3* out) {
  if (out != nullptr) *out = {0.0f, 0.0f, 0.0f};
}
float RUN_scoreOffsideGap(AiPlayer*, const Vec3*, const Vec3*, float, float, float, float, const Vec3*) { return 0.0f; }

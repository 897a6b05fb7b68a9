// The block state. The bodies below are neutral until the state is filled in: the defender goes back to
// PLAY, the tests answer as the old open-play stand-ins did.
#include "ai/actions/states/block_state.h"

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/defence/marking_instance.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"

namespace {
BlockCounts g_counts{};
int32_t g_avoidanceStamp = 0;
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
}  // namespace

void BLOCK_update(AiPlayer* p) {
  if (p != nullptr) AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
}
void BLOCK_exit(AiPlayer*) {}
void BLOCK_enter(AiPlayer* p) {
  if (p != nullptr && p->actionState.state != ACTIONSTATE_BLOCK) AiPlayer::SetActionState(p, ACTIONSTATE_BLOCK, true, 0, 0);
}
void BLOCK_enterOnMove(AiPlayer* p) { BLOCK_enter(p); }
void BLOCK_enterWithTurn(AiPlayer* p, int32_t) { BLOCK_enter(p); }
void BLOCK_startMarking(AiPlayer* p, int32_t) { BLOCK_enter(p); }
void BLOCK_setFlag(AiPlayer*, uint8_t) {}
uint8_t BLOCK_getFlag(const AiPlayer*) { return 0; }
uint8_t BLOCK_getPressHard(const AiPlayer*) { return 0; }
void BLOCK_setContainMark(AiPlayer*, uint8_t) {}
uint8_t BLOCK_getContainMark(const AiPlayer*) { return 0; }
uint8_t BLOCK_isAutoControlForced(const AiPlayer*) { return 0; }
void BLOCK_setMarkingPace(AiPlayer*) {}
int32_t BLOCK_getReactionLimit(const AiPlayer*) { return 25; }
bool BLOCK_getTackleLine(AiPlayer*, Vec3*, float*, float*) { return false; }
void BLOCK_stampAvoidanceDelay(int32_t ticks) { g_avoidanceStamp = g_aiEngine.matchTick + ticks; }
bool BLOCK_isAvoidanceDelayOver() { return g_avoidanceStamp < g_aiEngine.matchTick; }
bool BLOCK_canReachTackle(AiPlayer* p) {
  const AiPlayer* h = g_ballSim.holder;
  return h && h->team != p->team && h->actor && distXZ(*h->Position(), *p->Position()) < 64.0f;
}
bool BLOCK_canTackleFrom(AiPlayer* p, AiPlayer* carrier) {
  return carrier && carrier->actor && distXZ(*carrier->Position(), *p->Position()) < 70.0f;
}
bool BLOCK_canStepInFront(AiPlayer*, AiPlayer*, float, bool) { return false; }
bool BLOCK_isAheadOfCarrier(AiPlayer*, AiPlayer*) { return false; }
bool BLOCK_canBlockStep(AiPlayer*, AiPlayer*) { return false; }
bool BLOCK_seesFakeShot(AiPlayer*, AiPlayer*) { return false; }
const char* BLOCK_chooseBlockClip(AiPlayer*) { return nullptr; }
const char* BLOCK_chooseStretchBlock(AiPlayer*) { return nullptr; }
const BlockCounts& BLOCK_counts() { return g_counts; }
void BLOCK_matchStart() {
  g_counts = BlockCounts{};
  g_avoidanceStamp = 0;
}

// The player's ball-carrier queries: what he does with the ball, read from his dribble or trap view of
// the work area. Outside DRIBBLE and TRAP every answer is no, 0 or -1.
#include "ai/actions/states/action_queries.h"

#include "ai/actions/interface.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/kicks/interface.h"
#include "animation/sequence.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"

namespace {

int32_t now() { return g_aiEngine.matchTick; }
int32_t stateOf(const AiPlayer* p) { return p ? p->actionState.state : -1; }
bool onBall(const AiPlayer* p) { return stateOf(p) == ACTIONSTATE_DRIBBLE || stateOf(p) == ACTIONSTATE_TRAP; }
bool dribbling(const AiPlayer* p) { return stateOf(p) == ACTIONSTATE_DRIBBLE; }
BallCarrierState* carrier(AiPlayer* p) { return CARRIER_state(p); }

}  // namespace

bool AiPlayer::GetScheduledTouch(AiPlayer* p, int32_t* outTick, Vec3* outPoint) {
  if (!onBall(p)) return false;
  const BallCarrierState* s = carrier(p);
  // A touch whose tick has passed is over even before the state clears it.
  if (s->touchTick == 0 || s->touchTick < now()) return false;
  if (outTick) *outTick = s->touchTick;
  if (outPoint) *outPoint = s->touchPoint;
  return true;
}

int32_t AiPlayer::GetTouchCount(AiPlayer* p) { return onBall(p) ? carrier(p)->touchCount : -1; }
bool AiPlayer::IsKickQueued(AiPlayer* p) { return onBall(p) && carrier(p)->kickQueued != 0; }
bool AiPlayer::HasStruckBall(AiPlayer* p) { return dribbling(p) && carrier(p)->kickStruck != 0; }
bool AiPlayer::IsInTouchPhase(AiPlayer* p) { return dribbling(p) && (p->actionState.phase == 1 || p->actionState.phase == 5); }

bool AiPlayer::IsContestingBall(AiPlayer* p) {
  switch (stateOf(p)) {
    case ACTIONSTATE_JOSTLE: return true;
    case ACTIONSTATE_TRAP: return carrier(p)->contestingPlayer >= 0;
    case ACTIONSTATE_DRIBBLE: return carrier(p)->shielding != 0;
    default: return false;
  }
}

bool AiPlayer::HasContestingPlayer(AiPlayer* p) { return onBall(p) && carrier(p)->contestingPlayer >= 0; }

void AiPlayer::PauseControl(AiPlayer* p) {
  if (onBall(p)) carrier(p)->controlPaused = 1;
}
void AiPlayer::ResumeControl(AiPlayer* p) {
  if (onBall(p)) carrier(p)->controlPaused = 0;
}
bool AiPlayer::IsControlPaused(AiPlayer* p) { return onBall(p) && carrier(p)->controlPaused != 0; }

int32_t AiPlayer::GetTicksInControl(AiPlayer* p) { return dribbling(p) ? now() - carrier(p)->controlStartTick : 0; }

void AiPlayer::ResetCommandSlot(AiPlayer* p) { ActionCommandSlot::Reset(ActionCommandSlot::Get(p)); }

void AiPlayer::CancelQueuedKick(AiPlayer* p) {
  if (!onBall(p)) return;
  BallCarrierState* s = carrier(p);
  s->commandIssued = 0;
  s->kickQueued = 0;
  s->strikeStarted = 0;
  s->turnLock = 0;
  s->turnLockTicks = 0;
  ResetCommandSlot(p);
}

void AiPlayer::UpdateQueuedCommand(AiPlayer* p) {
  ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (IsKickQueued(p) && slot && slot->active) ActionCommandSlot::Update(slot);
}

int32_t STRIKE_touchAheadTicks(const Animation::Sequence* seq) {
  if (!seq) return 1024;
  switch (seq->GetKind()) {
    case 5: return (seq->flags & 0x30) ? 1 : 30;
    case 6: return (seq->flags & 0x10) ? 1 : 30;
    default: return 30;
  }
}

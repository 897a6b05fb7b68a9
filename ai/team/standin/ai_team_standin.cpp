// Stand-in of the team AI's parts not built yet: the ball-carrier decision (it orders no runs and
// judges no carrier dangerous), the tactic manager (no evaluated tactics), the phase-move row, the set
// plays and the free directions.
#include "ai/team/interface.h"
#include "ai/actions/interface.h"
#include "match/core/engine_state.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

void AttackDecision::Reset() {
  boxEvent = 0;
  throughEvent = 0;
}
void AttackDecision::BeginTick() {}
void AttackDecision::Update() {}
// Nobody runs for the stand-in: a run is over as soon as it is asked about.
bool AttackDecision::GetRunOrderTarget(AiPlayer* p, Vec3* target, Vec3* lookAt, float* speed) {
  if (p && p->actor) {
    if (target) *target = p->actor->moveTarget;
    if (lookAt) *lookAt = p->actor->moveTarget;
    if (speed) *speed = p->actor->desiredSpeed;
  }
  return true;
}
float AttackDecision::GetCarrierThreatValue() const { return 1.0f; }

int32_t TacticManager::GetTacticsByScore(TacticScoreRecord*) { return 0; }

// The phase-move row until the team AI's phase runs are built: in play the player goes back to PLAY
// (which follows the team AI's orders); out of play he walks or runs to his formation place.
void PHASEMOVE_update(AiPlayer* p) {
  if (!p || !p->team || !p->actor) return;
  if (g_aiEngine.gameState == AI_GS_IN_PLAY || g_aiEngine.gameState == AI_GS_LATE_PLAY) {
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
    return;
  }
  PLAYER_standInAction(p);
}
void PHASEMOVE_exit(AiPlayer*) {}

// The set plays and the positional analysis's free directions are not built: no set play runs and no
// direction is reported free.
AiPlayer* TEAMAI_setPlayDesignated() { return nullptr; }
SetPlayState* SetPlayState::Instance() {
  static SetPlayState none{5, nullptr, 0, 0, 0, 0.0f, {}};
  return &none;
}
void SetPlayState::Restart(AiPlayer*, int32_t) {}
int32_t TEAMAI_freeDirections(const AiPlayer*, float*, int32_t) { return 0; }

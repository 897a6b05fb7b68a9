// Stand-in of the team AI's parts not built yet: the ball-carrier decision (it orders no runs and
// judges no carrier dangerous), the tactic manager (no evaluated tactics), the team controllers with
// their virtual pads and the computer team manager.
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

// The stand-in has no team controllers (but for the release of the carrier's held kick buttons, beside
// the carrier's decision) and no computer team manager: nobody is suggested for a substitution.
void TeamController::Create(AiTeam*) {}
void TeamController::Shutdown(AiTeam*) {}
void TeamController::SetupMatch(AiTeam*) {}
void TeamController::Reset(AiTeam*) {}
void TeamController::ReviewMentality(AiTeam*) {}
void CPUMANAGER_setState(AiTeam*, int32_t) {}
void CPUMANAGER_update(AiTeam*) {}
void CPUMANAGER_updateDifficulty(AiTeam*) {}
float CPUMANAGER_getSubstitutionScore(int32_t, int32_t) { return 1000000.0f; }

// The team controller is not built: the computer sides' virtual pads are never pushed.
bool VirtualPad::GetStickDirection(int32_t, float*) { return false; }
float VirtualPad::GetStickMagnitude(int32_t) { return 0.0f; }
bool VirtualPad::GetPadFlag(int32_t) { return false; }
int32_t VirtualPad::GetNeutralTicks(int32_t) { return 0; }

// The positional analysis's free directions are not built: no direction is reported free.
int32_t TEAMAI_freeDirections(const AiPlayer*, float*, int32_t) { return 0; }

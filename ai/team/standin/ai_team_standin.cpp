// Stand-in of the team AI's parts not built yet: the phase-move row, the team controllers with
// their virtual pads and the computer team manager.
#include "ai/team/interface.h"
#include "ai/actions/interface.h"
#include "match/core/engine_state.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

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

// The set plays are not built: no set play runs.
AiPlayer* TEAMAI_setPlayDesignated() { return nullptr; }
SetPlayState* SetPlayState::Instance() {
  static SetPlayState none{5, nullptr, 0, 0, 0, 0.0f, {}};
  return &none;
}
void SetPlayState::Restart(AiPlayer*, int32_t) {}

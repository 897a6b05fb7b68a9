// Stand-in of the team AI's parts not built yet: the phase-move row and the set plays.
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

// The set plays are not built: no set play runs.
AiPlayer* TEAMAI_setPlayDesignated() { return nullptr; }
SetPlayState* SetPlayState::Instance() {
  static SetPlayState none{5, nullptr, 0, 0, 0, 0.0f, {}};
  return &none;
}
void SetPlayState::Restart(AiPlayer*, int32_t) {}

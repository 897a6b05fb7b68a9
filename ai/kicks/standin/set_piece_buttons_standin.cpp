// Stand-in of the set-piece choices a human's buttons make until they are built: nothing is chosen.
#include "ai/actions/interface.h"
#include "ai/kicks/interface.h"
#include "match/players/players.h"

void FREEKICK_chooseDriven(AiPlayer*, float) {}
void FREEKICK_chooseFinesse(AiPlayer*, float) {}
void FREEKICK_chooseLoftedNear(AiPlayer*, float) {}
void FREEKICK_chooseLoftedFar(AiPlayer*, float) {}
void FREEKICK_chooseShortPass(AiPlayer*, float) {}
void PENALTY_setAim(AiPlayer*, float, float, int32_t) {}
// The quick free kick until the direct free-kick taker exists: the taker's state changes, and the
// restart stand-in takes the kick.
void FREEKICK_TAKER_enterQuick(AiPlayer* p) {
  if (p != nullptr) AiPlayer::SetActionState(p, ACTIONSTATE_FREEKICK_TAKER, false, 0, 0);
}

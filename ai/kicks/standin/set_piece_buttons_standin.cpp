// Stand-in of the set-piece choices a human's buttons make until they are built: nothing is chosen.
#include "ai/kicks/interface.h"

void FREEKICK_chooseDriven(AiPlayer*, float) {}
void FREEKICK_chooseFinesse(AiPlayer*, float) {}
void FREEKICK_chooseLoftedNear(AiPlayer*, float) {}
void FREEKICK_chooseLoftedFar(AiPlayer*, float) {}
void FREEKICK_chooseShortPass(AiPlayer*, float) {}
void PENALTY_setAim(AiPlayer*, float, float, int32_t) {}

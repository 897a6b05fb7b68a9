// Stand-in of the set-piece choices a human's buttons make until they are built: nothing is chosen.
#include "ai/kicks/interface.h"

void PENALTY_setAim(AiPlayer*, float, float, int32_t) {}
bool THROWIN_chooseReceiver(AiPlayer*, int32_t) { return false; }

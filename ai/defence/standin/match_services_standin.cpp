// Stand-in of what the match asks of the goalkeeping record and the defenders until they are built: the
// keeper is neither catching nor protected, and no arm goes up.
#include "ai/defence/interface.h"

void GK_clearControlFlag(AiPlayer*) {}
bool GK_isCatching(const AiPlayer*) { return false; }
bool GK_isProtected(const AiPlayer*) { return false; }
void OFFSIDE_raiseArm(AiPlayer*) {}

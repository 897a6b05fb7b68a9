// Stand-in of what the match asks of the goalkeeping record and the defenders until they are built: the
// keeper is neither catching nor protected, guesses a penalty's zone at random, and no arm goes up.
#include "ai/defence/interface.h"
#include "match/determinism/random.h"

void GK_clearControlFlag(AiPlayer*) {}
bool GK_isCatching(const AiPlayer*) { return false; }
bool GK_isProtected(const AiPlayer*) { return false; }
void GK_preparePenaltySave(AiPlayer*) {}
int32_t KEEPER_getPenaltyGuess(int32_t) { return SIMRAND_range(0, 4); }
void OFFSIDE_raiseArm(AiPlayer*) {}

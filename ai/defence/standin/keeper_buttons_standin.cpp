// Stand-in of the goalkeeper's distribution by a human's buttons until it is built: nothing happens.
#include "ai/defence/interface.h"

void KEEPER_throwOut(AiPlayer*) {}
void KEEPER_dropToFeet(AiPlayer*) {}
void KEEPER_punt(AiPlayer*) {}

// Stand-in of the wall's answers to a human's buttons until the wall is built: nothing happens.
#include "ai/actions/interface.h"

void WALL_jump(AiPlayer*) {}
void WALL_charge(AiPlayer*) {}

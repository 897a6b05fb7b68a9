// Stand-in of what the match asks of the set-piece code and the kick requests until they are built: no
// set piece runs and no kick is requested.
#include "ai/kicks/interface.h"

void SETPIECE_controlStep(AiPlayer*) {}
void ACTIONCMD_padStep(int32_t, AiPlayer*) {}
void PAD_secondStickAction(AiPlayer*, int32_t) {}
int32_t SETPIECE_getSide() { return -1; }
int32_t SETPIECE_getType() { return 0; }
AiPlayer* SETPIECE_getPlayer() { return nullptr; }
bool SETPIECE_goalKickTest() { return false; }

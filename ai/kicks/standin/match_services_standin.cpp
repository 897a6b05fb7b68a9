// Stand-in of what the match asks of the set-piece code, the kick requests and the injuries until they
// are built: no set piece runs, no kick is requested and nobody is injured.
#include "ai/kicks/interface.h"

void SETPIECE_controlStep(AiPlayer*) {}
void ACTIONCMD_padStep(int32_t, AiPlayer*) {}
void PAD_secondStickAction(AiPlayer*, int32_t) {}
int32_t SETPIECE_getSide() { return -1; }
int32_t SETPIECE_getType() { return 0; }
AiPlayer* SETPIECE_getPlayer() { return nullptr; }
bool SETPIECE_goalKickTest() { return false; }

int32_t INJURY_apply(int32_t, AiPlayer*, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t INJURY_rollOnContact(AiPlayer*, AiPlayer*, int32_t* outDataA, int32_t* outDataB) {
  if (outDataA) *outDataA = 0;
  if (outDataB) *outDataB = 0;
  return 0;
}
void INJURY_applyFoulResult(int32_t, AiPlayer*, int32_t, int32_t) {}

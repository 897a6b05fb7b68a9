// The loose-ball step and the ball states' services to the set pieces.
#include "ai/actions/states/set_piece_support.h"

int32_t g_freeKickTouchSerial = -1;

void SETPIECE_resetKickSerial() { g_freeKickTouchSerial = -1; }

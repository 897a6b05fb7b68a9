// The stand-in carrier's decision, which the stand-in dribble behaviour runs until the carrier's
// behaviours are built. Game thread only.
#pragma once

#include <cstdint>

class AiPlayer;
class VirtualPad;

// One tick of the side's carrier: the releases of held kicks that are due, then, while he dribbles
// freely, a kick request or the way he dribbles on the pad's stick.
void STANDIN_carrierUpdate(int32_t team, AiPlayer* carrier, VirtualPad* pad);

// Stand-in of the set-piece runners' start until their runs are built: nobody's run is timed.
#include "ai/kicks/interface.h"

void SETPIECE_syncRunStarts(int32_t) {}

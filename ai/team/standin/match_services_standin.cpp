// Stand-in of the team AI's side values until they are built: nothing to refresh.
#include "ai/team/interface.h"

void TEAMAI_refreshSide(int32_t) {}

// Stand-in of what the match asks of the team AI's attitude and side values until they are built: a
// neutral attitude, and nothing to refresh.
#include "ai/team/interface.h"

void TEAMAI_refreshSide(int32_t) {}
int32_t TEAMAI_getAttitude(int32_t) { return 0; }

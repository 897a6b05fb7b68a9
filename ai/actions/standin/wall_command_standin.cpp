// Stand-in of the wall's command until the wall is built: no command is ever given.
#include "ai/actions/interface.h"

bool WALL_issueCommand(AiPlayer*, int32_t, int32_t) { return false; }

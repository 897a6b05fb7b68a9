// Stand-in of the kick record of the dribble and pass code until it is built: no kick is recorded.
#include "ai/actions/interface.h"

bool ACTION_getLastKickRecord(LastKickRecord*) { return false; }

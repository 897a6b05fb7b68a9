// Stand-in of the set-piece choices a human's buttons make until they are built: nothing is chosen.
#include "ai/kicks/interface.h"

bool THROWIN_chooseReceiver(AiPlayer*, int32_t) { return false; }

// Stand-in of goalkeeping and defending until it exists: there is no save table to load.
#include "ai/defence/interface.h"

void GK_loadSaveTable() {}

#include "ai/actions/states/first_time.h"

#include "ai/actions/states/strike.h"

bool FIRSTTIME_chooseStrike(AiPlayer*, StrikeChoice*) { return false; }
bool FIRSTTIME_chooseJumpHeader(AiPlayer*, StrikeChoice*, float) { return false; }

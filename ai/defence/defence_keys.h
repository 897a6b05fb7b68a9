// The tunables that more than one file of goalkeeping and defending reads.
#pragma once

#include "foundation/system/tunable.h"

// The wing: a player or ball wider than this many units from the pitch's long axis is out wide.
inline Tunable<float> kWingX{"WING_X_POS"};

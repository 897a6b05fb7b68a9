// Storage of the engine's shared records; they live for the whole program.
#include "match/core/engine_state.h"

AiEngineState g_aiEngine;
MatchPeriod g_matchPeriods[MATCH_PERIODS];

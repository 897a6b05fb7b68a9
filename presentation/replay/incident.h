// What incident the match has just stopped for, as the choreography and the highlight store see it:
// the side it concerns, the pitch end it lies at (flag) and its kind (0 foul, 1 offside, 2 goal kick or
// other, 3 corner, 5 goal, 6 shoot-out kick).
#pragma once

#include <cstdint>

void MATCH_describeIncident(int32_t* side, int32_t* flag, int32_t* kind);

// What the rest of the game calls in the graphics core.
#pragma once

#include <cstdint>

// The graphics libraries' random number, for use outside the match (tournament draws, quick
// simulation, the query builder). Seeded from the cycle counter on first use, so each run differs;
// QvglMath_SeedRandom (qvgl/core/math.h) makes a sequence repeatable.
uint32_t QvglMath_Random();

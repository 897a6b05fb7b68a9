// What the rest of the game calls in the graphics core.
#pragma once

#include <cstdint>

// The graphics libraries' random number (never seeded).
uint32_t QvglMath_Random();

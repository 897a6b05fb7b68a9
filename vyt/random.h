// The UI runtime's own random generator: MT19937 seeded with the 69069 linear congruential sequence,
// separate from the game's generators so that menus never disturb a recorded match.
#pragma once

#include <cstdint>

// Seeds the state (the seed is forced odd, so an even seed and the next odd one agree).
void VytSeedRandom(uint32_t seed);
// The next 32-bit output; an unseeded generator seeds itself with 4357 first.
uint32_t VytRandom();

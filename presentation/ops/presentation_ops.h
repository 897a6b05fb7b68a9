// Small operations of the match presentation that the simulation calls: a float setter on the tunables
// here, Vec3's DistanceTo and RotateY (platform/math/vmath.h) on their type. None keeps state.
#pragma once

#include <cstdint>

// Sets the float tunable key on the game's tunables (created when absent; variables bound to it take
// the value) and answers what the database's setter answers: 1 when the key was created, else 0.
int MIRELIN_setFloat(const char* key, float value);

// The carrier-settling flag the match camera reads: 1 from the moment a player enters TRAP until his
// trap hands over to a dribble (the trap state sets and clears it).
extern int32_t g_carrierSettling;

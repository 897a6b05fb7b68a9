// Small vector and look-up operations of the renderer's code that the game code outside it calls: the
// ground-plane distance and a scaled copy here, Vec3's Length, SetLength and DivideBy
// (platform/math/vmath.h) and SequenceBank::FindHandle (animation/sequence_bank.h) on their types. None
// keeps state.
#pragma once

#include "platform/math/vmath.h"

// The distance between a and b in the ground plane: sqrt((a.x - b.x)^2 + (a.z - b.z)^2).
float MATH_distXZ(const Vec3* a, const Vec3* b);
// destination := s x source; answers destination (which may be source).
Vec3* VEC3_scale(Vec3* destination, const Vec3* source, float s);

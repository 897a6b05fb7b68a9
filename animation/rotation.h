// Small rotation routines shared by the cut-scene shots, the cut-scene ball, the ball's visual spin and
// the presentation. Angles are turns (1.0 a full circle); quaternions are (x, y, z, w).
#pragma once

#include "platform/math/vmath.h"

// Rotates v about the Y axis in place: x' = cos a x - sin a z, z' = sin a x + cos a z (a in turns).
void VEC3_rotateY(Vec3* v, float turns);
// {s axis, c} with s, c the sine and cosine of half the angle. The axis is used as given (unit axes).
void QUAT_fromAxisAngle(const Vec3* axis, float turns, Quat* out);
// Divides by the length in place; a quaternion of length 0 is left as it is.
void QUAT_normalize(Quat* q);

// Maths routines of the graphics libraries: 4x4 matrices from quaternions (with optional scale and
// translation) and back, transposition, inversion and determinant, cross and quaternion products.
// Matrices are 16 floats in rows applied to row vectors (translation in elements 12-14); quaternions
// are (x, y, z, w). Single precision, no allocation.
//
// Beside them the generator `QvglMath_Random` that the game uses outside the match (tournament draws,
// quick simulation, query builder). It is seeded from the cycle counter on first use, so each run
// differs; a caller that needs a repeatable sequence seeds it with `QvglMath_SeedRandom`.
#pragma once

#include <cstdint>

#include "qvgl/core/interface.h"

namespace QvglCore {

void QuatToMatrix(const float q[4], float out[16]);
void QuatTransToMatrix(const float q[4], const float t[3], float out[16]);
void ScaleQuatToMatrix(const float s[3], const float q[4], float out[16]);
float* ScaleQuatTransToMatrix(const float s[3], const float q[4], const float t[3], float out[16]);
void MatrixToQuat(const float m[16], float out[4]);
// in and out may be the same matrix.
float* Transpose44(const float m[16], float out[16]);
// Returns the determinant; 0 leaves out untouched.
float Inverse44(const float m[16], float out[16]);
float Determinant44(const float m[16]);
// out may be a or b.
void Cross(const float a[3], const float b[3], float out[3]);
// out = p q (Hamilton product); out may be p or q.
void QuatMul(const float p[4], const float q[4], float out[4]);

}  // namespace QvglCore

// Restarts the generator from its fixed start words with the seed mixed in: the same seed gives the
// same sequence.
void QvglMath_SeedRandom(uint32_t seed);
// Back to the state of a fresh run: the next draw seeds from the cycle counter (tests).
void QvglMath_ForgetSeed();
// The six state words s0-s5 (tests).
void QvglMath_GetRandomState(uint32_t out[6]);
void QvglMath_SetRandomState(const uint32_t in[6]);

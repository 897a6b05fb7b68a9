/*
 * Turns vectors and builds or normalizes quaternions, writing results through the caller's
 * pointers.
 */
#include "animation/rotation.h"

void VEC3_rotateY(Vec3* v, float turns) {
  const float s = MATH_sin(turns), c = MATH_cos(turns);
  // Both old components are saved first, because the z line needs x from before the turn.
  const float x = v->x, z = v->z;
  v->x = c * x - s * z;
  v->z = s * x + c * z;
}

void QUAT_fromAxisAngle(const Vec3* axis, float turns, Quat* out) {
  const float h = turns * 0.5f;
  const float s = MATH_sin(h), c = MATH_cos(h);
  *out = {axis->x * s, axis->y * s, axis->z * s, c};
}

void QUAT_normalize(Quat* q) {
  const float n = q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w;
  if (n == 0.0f) return;
  const float inv = 1.0f / MATH_sqrt(n);
  q->x *= inv;
  q->y *= inv;
  q->z *= inv;
  q->w *= inv;
}

// Small geometric routines shared by the match engine and its neighbours: angle wrapping in turns, a
// fast approximate length, 2-D line and segment intersection in the ground (XZ) plane, a 4x4 matrix
// class and quaternion routines for the ball's orientation. Angles are turns (1.0 a full circle, 0 along
// +z, heading = atan2(dx, dz) in turns); distances are pitch units. Results are deterministic: the
// trigonometry is the platform's own.
#pragma once

#include <cmath>
#include <cstdint>

#include "animation/rotation.h"  // QUAT_fromAxisAngle: one routine for the ball and the cut-scenes
#include "platform/math/vmath.h"

// a in [-0.5, 0.5). Inline: headings are wrapped in the simulation's innermost loops.
inline float ANGLE_wrap(float a) {
  if (a > -0.5f && a < 0.5f) return a;
  float f = a - std::trunc(a);
  if (f >= 0.5f) f -= 1.0f;
  else if (f < -0.5f) f += 1.0f;
  return f;
}
// |wrap(a)|, with 0.5 staying 0.5.
float ANGLE_absWrap(float a);
// |a| + |b| - 0.5 x min(|a|, |b|).
float MATH_approxDist2D(float a, float b);
// a + clamp(b - a, lo, hi).
float AIMATH_clampStep(float a, float b, float lo, float hi);
// wrap(a + clamp(wrap(b - a), -step, step)).
float AIMATH_approachAngle(float a, float b, float step);
int32_t AIMATH_clampInt(int32_t v, int32_t lo, int32_t hi);
float MOVE_speedBlendFactor(float v);

// The foot of the perpendicular from p onto line a-b (XZ, y = 0); a itself when a and b lie within 0.2
// of each other in x and z.
void AIMATH_perpendicularFoot(Vec3* out, const Vec3* a, const Vec3* b, const Vec3* p);
// Intersection of line a-b with line c-d; false (out unchanged) when parallel. out.y = 0.
bool AIMATH_lineIntersection(const Vec3* a, const Vec3* b, const Vec3* c, const Vec3* d, Vec3* out);
// As AIMATH_lineIntersection, and the point must lie within the x and z ranges of both segments.
bool AIMATH_segmentIntersection(const Vec3* a, const Vec3* b, const Vec3* c, const Vec3* d, Vec3* out);
// Whether p lies beyond q in direction dir (0, 1 along z; 2, 3 along x) as seen by team 1, mirrored for
// any other team; gap, when given, receives the distance along that axis. False for dir > 3.
bool AIMATH_isBeyond(int32_t team, const Vec3* p, const Vec3* q, int32_t dir, float* gap);
void AIMATH_closestPointOnSegment(Vec3* out, const Vec3* a, const Vec3* b, const Vec3* p);
// v x (1 / |w|).
void VEC3_normalizeBy(Vec3* v, const Vec3* w);

// A 4x4 matrix for row vectors (a point is a row on the left; the translation is the fourth row).
// Every operation changes the matrix in place and pre-multiplies.
class Matrix4 {
 public:
  float m[16];

  static Matrix4 Identity();
  void PreMultiply(const Matrix4& other);  // this = other x this
  // Inverts the 3x3 part by cofactors; the translation row becomes -t x inverse. The fourth column is
  // kept. A singular 3x3 part leaves the matrix unchanged and answers false.
  bool InvertAffine();
  void RotateAxisAngle(float degrees, float ax, float ay, float az);
  void Translate(float x, float y, float z);
  void TranslateBy(const Vec3* v);
  void Scale(float x, float y, float z);
};

void QUAT_identity(Quat* out);
// Normalised linear blend along the shorter arc.
void QUAT_nlerp(float t, const Quat* a, const Quat* b, Quat* out);
// The rotation of a unit quaternion in row-vector form; the rest is identity.
void QUAT_toMatrix(Matrix4* m, const Quat* q);

/*
 * Computes angles, ground-plane and 3-D point queries, matrices and quaternions from the arguments
 * alone, with no shared state. The segment test builds on the line test and then checks ranges.
 * Each matrix builder starts from Identity, fills in its own elements and hands over to
 * PreMultiply, so the operation added last acts first on a point. The quaternion routines produce
 * matrices in that same row-vector layout.
 */
#include "match/core/geometry.h"

#include <algorithm>
#include <cmath>

namespace {

float wholeTurns(float a) { return std::trunc(a); }

}  // namespace

float ANGLE_absWrap(float a) {
  float f = a - wholeTurns(a);
  // Truncation keeps the sign of a, so the remainder can overshoot half a turn on either side:
  // 0.75 becomes -0.25 and answers 0.25.
  if (f > 0.5f) f -= 1.0f;
  else if (f < -0.5f) f += 1.0f;
  return std::fabs(f);
}

float MATH_approxDist2D(float a, float b) {
  const float x = std::fabs(a), y = std::fabs(b);
  // Exact along an axis and otherwise too long, by at most about 12 percent: 3 and 4 give 5.5
  // instead of 5.
  return x + y - 0.5f * std::min(x, y);
}

float AIMATH_clampStep(float a, float b, float lo, float hi) { return a + std::clamp(b - a, lo, hi); }

float AIMATH_approachAngle(float a, float b, float step) {
  // Wrapping the difference first turns the short way round across the half-turn seam: from 0.45
  // to -0.45 the raw -0.9 becomes 0.1, so a step of 0.02 leads to 0.47.
  const float d = ANGLE_wrap(b - a);
  return ANGLE_wrap(a + std::min(std::max(d, -step), step));
}

int32_t AIMATH_clampInt(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

float MOVE_speedBlendFactor(float v) {
  if (v > 7.0f) return 0.08f;
  if (v > 5.0f) return 0.15f;
  if (v > 3.0f) return 0.2f;
  return 0.4f;
}

void AIMATH_perpendicularFoot(Vec3* out, const Vec3* a, const Vec3* b, const Vec3* p) {
  const float dx = b->x - a->x, dz = b->z - a->z;
  // This keeps the divisor below from getting near zero. The parameter t is not clamped, so the
  // foot may lie beyond a or b: with a at x 0, b at x 10 and p at x 12 on the same z, t is 1.2.
  if (std::fabs(dx) < 0.2f && std::fabs(dz) < 0.2f) {
    *out = {a->x, 0.0f, a->z};
    return;
  }
  const float t = ((p->x - a->x) * dx + (p->z - a->z) * dz) / (dx * dx + dz * dz);
  *out = {a->x + t * dx, 0.0f, a->z + t * dz};
}

bool AIMATH_lineIntersection(const Vec3* a, const Vec3* b, const Vec3* c, const Vec3* d, Vec3* out) {
  // Lines as homogeneous vectors (x, z, 1) crossed; their cross product is the meeting point.
  const float l1x = a->z - b->z, l1z = b->x - a->x, l1w = a->x * b->z - b->x * a->z;
  const float l2x = c->z - d->z, l2z = d->x - c->x, l2w = c->x * d->z - d->x * c->z;
  // w is the cross product of the two directions, zero for parallel, coincident or zero-length
  // lines. For (0,0)-(2,2) and (0,2)-(2,0), w, x and z all come to -8, giving the point (1,1).
  const float w = l1x * l2z - l1z * l2x;
  if (w == 0.0f) return false;
  const float x = l1z * l2w - l1w * l2z;
  const float z = l1w * l2x - l1x * l2w;
  *out = {x / w, 0.0f, z / w};
  return true;
}

bool AIMATH_segmentIntersection(const Vec3* a, const Vec3* b, const Vec3* c, const Vec3* d, Vec3* out) {
  Vec3 p;
  if (!AIMATH_lineIntersection(a, b, c, d, &p)) return false;
  // Either endpoint may be the larger, hence the min and max; the limits are inclusive, so
  // segments that touch at an end do meet.
  auto within = [](float v, float e0, float e1) { return v >= std::min(e0, e1) && v <= std::max(e0, e1); };
  if (!within(p.x, a->x, b->x) || !within(p.z, a->z, b->z) || !within(p.x, c->x, d->x) || !within(p.z, c->z, d->z))
    return false;
  *out = p;
  return true;
}

bool AIMATH_isBeyond(int32_t team, const Vec3* p, const Vec3* q, int32_t dir, float* gap) {
  // The gap is written before dir is checked, so it is set even when the answer is false for a bad
  // dir.
  if (gap) *gap = dir <= 1 ? std::fabs(p->z - q->z) : std::fabs(p->x - q->x);
  if (dir < 0 || dir > 3) return false;
  const bool t1 = team == 1;
  switch (dir) {
    case 0: return t1 ? p->z > q->z : p->z < q->z;
    case 1: return t1 ? p->z < q->z : p->z > q->z;
    case 2: return t1 ? p->x < q->x : p->x > q->x;
    default: return t1 ? p->x > q->x : p->x < q->x;
  }
}

void AIMATH_closestPointOnSegment(Vec3* out, const Vec3* a, const Vec3* b, const Vec3* p) {
  const Vec3 u = {a->x - b->x, a->y - b->y, a->z - b->z};
  const float len = VEC3_length(&u);
  if (len == 0.0f) {
    *out = *a;
    return;
  }
  const float inv = 1.0f / len;
  const Vec3 dir = {u.x * inv, u.y * inv, u.z * inv};
  // u points from b to a, so this is the distance from b along the segment, in all three axes: 0
  // is b and len is a. Values outside that range snap to the nearer end.
  const float proj = (p->x - b->x) * dir.x + (p->y - b->y) * dir.y + (p->z - b->z) * dir.z;
  if (proj > len) {
    *out = *a;
  } else if (proj < 0.0f) {
    *out = *b;
  } else {
    *out = {b->x + dir.x * proj, b->y + dir.y * proj, b->z + dir.z * proj};
  }
}

void VEC3_normalizeBy(Vec3* v, const Vec3* w) {
  const float k = 1.0f / VEC3_length(w);
  v->x *= k;
  v->y *= k;
  v->z *= k;
}

Matrix4 Matrix4::Identity() {
  Matrix4 r{};
  r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
  return r;
}

void Matrix4::PreMultiply(const Matrix4& other) {
  // The product is built aside because each element of m is read for several results; this also
  // lets other be the same matrix.
  Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += other.m[i * 4 + k] * m[k * 4 + j];
      r.m[i * 4 + j] = s;
    }
  *this = r;
}

bool Matrix4::InvertAffine() {
  const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
  const float c00 = e * i - f * h, c01 = -(d * i - f * g), c02 = d * h - e * g;
  const float det = a * c00 + b * c01 + c * c02;
  if (det == 0.0f) return false;
  const float inv = 1.0f / det;
  // Inverse = adjugate / det (the adjugate is the transposed cofactor matrix).
  float r[9];
  r[0] = c00 * inv;
  r[1] = -(b * i - c * h) * inv;
  r[2] = (b * f - c * e) * inv;
  r[3] = c01 * inv;
  r[4] = (a * i - c * g) * inv;
  r[5] = -(a * f - c * d) * inv;
  r[6] = c02 * inv;
  r[7] = -(a * h - b * g) * inv;
  r[8] = (a * e - b * d) * inv;
  const float tx = m[12], ty = m[13], tz = m[14];
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) m[row * 4 + col] = r[row * 3 + col];
  // Undoing p' = p R + t gives p = p' R^-1 - t R^-1, so this needs the new 3x3 part with the saved
  // old translation. A scale of 2 with tx 6 yields 0.5 and -3.
  m[12] = -(tx * r[0] + ty * r[3] + tz * r[6]);
  m[13] = -(tx * r[1] + ty * r[4] + tz * r[7]);
  m[14] = -(tx * r[2] + ty * r[5] + tz * r[8]);
  return true;
}

void Matrix4::RotateAxisAngle(float degrees, float ax, float ay, float az) {
  const float len = MATH_sqrt(ax * ax + ay * ay + az * az);
  if (len == 0.0f) return;
  const float x = ax / len, y = ay / len, z = az / len;
  // Degrees to turns for the platform's trigonometry (the radian factor 0.0174532924 over 2 pi).
  const float turns = degrees / 360.0f;
  const float s = MATH_sin(turns), c = MATH_cos(turns), t = 1.0f - c;
  Matrix4 rot = Identity();
  // Rows are the images of the axes: 90 degrees about z gives s = 1 and c = 0, making the first
  // row (0, 1, 0), so +x turns to +y.
  rot.m[0] = c + x * x * t;
  rot.m[1] = x * y * t + z * s;
  rot.m[2] = x * z * t - y * s;
  rot.m[4] = x * y * t - z * s;
  rot.m[5] = c + y * y * t;
  rot.m[6] = y * z * t + x * s;
  rot.m[8] = x * z * t + y * s;
  rot.m[9] = y * z * t - x * s;
  rot.m[10] = c + z * z * t;
  PreMultiply(rot);
}

void Matrix4::Translate(float x, float y, float z) {
  Matrix4 t = Identity();
  t.m[12] = x;
  t.m[13] = y;
  t.m[14] = z;
  // The offset passes through the transform already held: after a scale of 2, translating by 1
  // moves the result by 2.
  PreMultiply(t);
}

void Matrix4::TranslateBy(const Vec3* v) { Translate(v->x, v->y, v->z); }

void Matrix4::Scale(float x, float y, float z) {
  Matrix4 s = Identity();
  s.m[0] = x;
  s.m[5] = y;
  s.m[10] = z;
  PreMultiply(s);
}

void QUAT_identity(Quat* out) { *out = {0.0f, 0.0f, 0.0f, 1.0f}; }

void QUAT_nlerp(float t, const Quat* a, const Quat* b, Quat* out) {
  const Quat sum = {a->x + b->x, a->y + b->y, a->z + b->z, a->w + b->w};
  const Quat diff = {a->x - b->x, a->y - b->y, a->z - b->z, a->w - b->w};
  const float sum2 = sum.x * sum.x + sum.y * sum.y + sum.z * sum.z + sum.w * sum.w;
  const float diff2 = diff.x * diff.x + diff.y * diff.y + diff.z * diff.z + diff.w * diff.w;
  Quat r;
  // q and -q are the same rotation. sum2 - diff2 is four times the dot product of a and b, so a
  // smaller sum2 means -b is the nearer target; at t = 1 the result is then -b.
  if (sum2 >= diff2) {
    r = {a->x - t * diff.x, a->y - t * diff.y, a->z - t * diff.z, a->w - t * diff.w};  // a + t (b - a)
  } else {
    r = {a->x - t * sum.x, a->y - t * sum.y, a->z - t * sum.z, a->w - t * sum.w};  // toward -b
  }
  const float len = MATH_sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
  if (len > 0.0f) {
    const float k = 1.0f / len;
    r = {r.x * k, r.y * k, r.z * k, r.w * k};
  }
  *out = r;
}

void QUAT_toMatrix(Matrix4* m, const Quat* q) {
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  *m = Matrix4::Identity();
  // These terms hold only for unit length. With z and w both about 0.7071, m[0] is 0 and m[1] is
  // 1, matching RotateAxisAngle for 90 degrees about z.
  m->m[0] = 1.0f - 2.0f * (y * y + z * z);
  m->m[1] = 2.0f * (x * y + w * z);
  m->m[2] = 2.0f * (x * z - w * y);
  m->m[4] = 2.0f * (x * y - w * z);
  m->m[5] = 1.0f - 2.0f * (x * x + z * z);
  m->m[6] = 2.0f * (y * z + w * x);
  m->m[8] = 2.0f * (x * z + w * y);
  m->m[9] = 2.0f * (y * z - w * x);
  m->m[10] = 1.0f - 2.0f * (x * x + y * y);
}

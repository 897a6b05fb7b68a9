/*
 * Bends limbs of a pose in place so that their ends meet given targets. A bound set lists the
 * chains and the order to solve them in. A solve brings its target from model space into the space
 * of the chain's bone A, works out new local rotations and writes them straight back, so a later
 * chain sees what earlier ones did. The set-up functions must have run on the bind pose first, as
 * they store the constants the solvers read. Quaternion products here apply the right-hand factor
 * first.
 */
#include "qvgl/anim/ik.h"

#include <cmath>
#include <cstring>

#include "qvgl/core/math.h"

namespace QvglAnim {

using QvglCore::Load16;
using QvglCore::LoadF;

namespace {

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Length3(const float a[3]) { return std::sqrt(Dot3(a, a)); }
float LengthSq4(const float a[4]) { return a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]; }
bool Normalise3(const float a[3], float out[3]) {
  float l = Length3(a);
  if (!(l > 0.0f) || !std::isfinite(l)) return false;
  for (int i = 0; i < 3; ++i) out[i] = a[i] / l;
  return true;
}
void Conjugate(const float q[4], float out[4]) {
  out[0] = -q[0], out[1] = -q[1], out[2] = -q[2], out[3] = q[3];
}
void Vec4(uint8_t* p, float out[4]) { std::memcpy(out, p, 16); }
void Vec4(const uint8_t* p, float out[4]) { std::memcpy(out, p, 16); }

// The bend of the middle bone for a bend cosine k.
void Bend(const float axis[3], float k, float out[4]) {
  // Sine and cosine of half the bend angle, taken straight from its cosine: k = 0 gives 0.707 for
  // both, a quarter turn. Outside -1 .. 1 one root would be NaN, hence the clamping in BendCosine.
  float s = std::sqrt((1.0f - k) * 0.5f), c = std::sqrt((1.0f + k) * 0.5f);
  out[0] = axis[0] * s, out[1] = axis[1] * s, out[2] = axis[2] * s, out[3] = c;
}

// Law of cosines; k1 holds an extra 1 to cancel the squared w of the four-float point. With bones
// of 3 and 4 at right angles to the axis, k1 = 26 and k2 = 24: a target 5 away gives (26 - 26) /
// 24 = 0, a right angle, and one 7 away gives 24 / 24 = 1, straight.
float BendCosine(float lengthSq4, float k1, float k2) {
  float k = (lengthSq4 - k1) / k2;
  // Out of reach (or constants that say nothing) straightens the limb; closer than folded folds it.
  if (!std::isfinite(k) || k > 1.0f) return 1.0f;
  return k < -1.0f ? -1.0f : k;
}

bool Sqt(const IkBody& b, uint32_t bone, float s[4], float q[4], float t[4]) {
  return b.map->GetBoneSqt(bone, b.pose, s, q, t);
}

// The target in A's space.
bool TargetInA(const IkBody& body, uint32_t a, const float target[3], float out[4]) {
  float root[4];
  if (!ToRootSpace(body, target, root) || !PointToBone(body, 0, a, root, out)) return false;
  out[3] = 1.0f;
  return true;
}

}  // namespace

// Expects a unit quaternion. The result is built in r first, so out may be the same array as v;
// PointToBone relies on this for its running point.
void RotateByQuaternion(const float q[4], const float v[3], float out[4]) {
  float x = q[0], y = q[1], z = q[2], w = q[3];
  float r[3] = {
      (1 - 2 * (y * y + z * z)) * v[0] + 2 * (x * y - z * w) * v[1] + 2 * (x * z + y * w) * v[2],
      2 * (x * y + z * w) * v[0] + (1 - 2 * (x * x + z * z)) * v[1] + 2 * (y * z - x * w) * v[2],
      2 * (x * z - y * w) * v[0] + 2 * (y * z + x * w) * v[1] + (1 - 2 * (x * x + y * y)) * v[2],
  };
  std::memcpy(out, r, 12);
  out[3] = 1.0f;
}

void SqtTransform(const float s[4], const float q[4], const float t[4], const float p[3], float out[4]) {
  float scaled[3] = {s[0] * p[0], s[1] * p[1], s[2] * p[2]};
  RotateByQuaternion(q, scaled, out);
  for (int i = 0; i < 3; ++i) out[i] += t[i];
  out[3] = 1.0f;
}

// Undoes SqtTransform in the opposite order: translation, rotation, scale. The conjugate is the
// inverse rotation only while q has unit length.
void SqtInverseTransform(const float s[4], const float q[4], const float t[4], const float p[3], float out[4]) {
  float d[3] = {p[0] - t[0], p[1] - t[1], p[2] - t[2]};
  float c[4];
  Conjugate(q, c);
  RotateByQuaternion(c, d, out);
  for (int i = 0; i < 3; ++i) out[i] = s[i] != 0.0f ? out[i] / s[i] : 0.0f;
  out[3] = 1.0f;
}

// In each case the terms of the dot product with v cancel: (3, 1, 2) gives (3, -3, -3), and 9 - 3
// - 6 = 0.
void PerpendicularVector(const float v[3], float out[3]) {
  float x = std::fabs(v[0]), y = std::fabs(v[1]), z = std::fabs(v[2]);
  float r[3];
  if (x > y && x > z) r[0] = v[1] + v[2], r[1] = -v[0], r[2] = -v[0];
  else if (x < y && y > z) r[0] = -v[1], r[1] = v[0] + v[2], r[2] = -v[1];
  else r[0] = -v[2], r[1] = -v[2], r[2] = v[0] + v[1];
  std::memcpy(out, r, 12);
}

void ArcRotation(const float from[3], const float to[3], float out[4]) {
  const float identity[4] = {0, 0, 0, 1};
  float lengths = Length3(from) * Length3(to);
  if (!(lengths > 0.0f) || !std::isfinite(lengths)) {
    std::memcpy(out, identity, 16);
    return;
  }
  float c = Dot3(from, to) / lengths;
  const float limit = 1.0f - 1.0f / 65536.0f;
  if (c > limit) {
    std::memcpy(out, identity, 16);
    return;
  }
  if (c < -limit) {
    PerpendicularVector(from, out);
    out[3] = 0.0f;
    return;
  }
  // The cross product's length is lengths * 2 * sin(half) * w, so k scales it to the half-angle
  // sine without a normalisation. From (1, 0, 0) to (0, 2, 0): lengths = 2, w = 0.707, k = 0.354,
  // and the z part is 2 * 0.354 = 0.707, a quarter turn.
  float w = std::sqrt((1.0f + c) * 0.5f);
  float axis[3];
  QvglCore::Cross(from, to, axis);
  float k = std::fabs(1.0f / (2.0f * lengths * w));
  out[0] = axis[0] * k, out[1] = axis[1] * k, out[2] = axis[2] * k, out[3] = w;
}

bool ToRootSpace(const IkBody& body, const float p[3], float out[4]) {
  float s[4], q[4], t[4];
  if (!Sqt(body, 0, s, q, t)) return false;
  SqtInverseTransform(s, q, t, p, out);
  return true;
}

// Both walks follow parents until the index is no longer above the other bone's, so they rely on
// parents having lower indices than their children; that one bone is an ancestor of the other is
// for the caller to ensure. With from equal to to, the point comes back unchanged.
bool PointToBone(const IkBody& body, uint32_t from, uint32_t to, const float p[3], float out[4]) {
  float v[4] = {p[0], p[1], p[2], 1.0f}, s[4], q[4], t[4];
  const Skeleton& skel = *body.skeleton;
  if (from >= skel.BoneCount() || to >= skel.BoneCount()) return false;
  if (from < to) {
    uint32_t chain[kMaxIkChain];
    uint32_t n = 0;
    for (int32_t b = static_cast<int32_t>(to); b > static_cast<int32_t>(from); b = skel.Parent(static_cast<uint32_t>(b))) {
      if (n == kMaxIkChain) return false;
      chain[n++] = static_cast<uint32_t>(b);
    }
    // The chain was gathered from the bottom up, but the inverse transforms must be applied from
    // the ancestor down, so it is read backwards.
    while (n > 0) {
      if (!Sqt(body, chain[--n], s, q, t)) return false;
      SqtInverseTransform(s, q, t, v, v);
    }
  } else {
    for (int32_t b = static_cast<int32_t>(from); b > static_cast<int32_t>(to); b = skel.Parent(static_cast<uint32_t>(b))) {
      if (!Sqt(body, static_cast<uint32_t>(b), s, q, t)) return false;
      SqtTransform(s, q, t, v, v);
    }
  }
  std::memcpy(out, v, 16);
  return true;
}

// On failure out is left as an empty set with no steps. Only sizes are checked here; chain numbers
// are checked in Solve and bone numbers as each chain is solved.
bool Ik::Bind(void* setIn, size_t room, Ik* out) {
  *out = Ik();
  uint8_t* set = static_cast<uint8_t*>(setIn);
  if (set == nullptr || room < 16 || (reinterpret_cast<uintptr_t>(set) & 3) != 0) return false;
  Ik ik;
  ik.m_set = set;
  ik.m_steps = Load16(set + 2);
  ik.m_m2 = Load16(set + 4);
  ik.m_m1 = Load16(set + 6);
  if (16ull + 96ull * ik.m_m2 + 48ull * ik.m_m1 + ik.m_steps > room) return false;
  *out = ik;
  return true;
}

void Ik::Solve(const float* positions, const IkBody& body) const {
  const uint8_t* order = m_set + 16 + 96 * m_m2 + 48 * m_m1;
  // Results of the solvers are ignored on purpose of the loop: one chain that cannot be solved
  // does not stop those after it.
  for (uint32_t i = 0; i < m_steps; ++i) {
    uint32_t c = order[i];
    if (c >= Chains()) continue;
    const float* target = positions + 4 * c;
    if (c < m_m2) SolveTwoBone(TwoBone(c), target, body);
    else SolveAim(Aim(c - m_m2), target, body);
  }
}

bool Ik::SolveTwoBone(uint8_t* rec, const float target[3], const IkBody& body) {
  uint32_t a = Load16(rec + 2), b = Load16(rec + 4), e = Load16(rec + 6);
  float k1 = LoadF(rec + 8), k2 = LoadF(rec + 12);
  float rest[4], upper[4], pole[4], axis[4], end[4];
  Vec4(rec + 16, rest);
  Vec4(rec + 32, upper);
  Vec4(rec + 48, pole);
  Vec4(rec + 64, axis);
  Vec4(rec + 80, end);
  float t[4];
  if (!TargetInA(body, a, target, t)) return false;
  float k = BendCosine(LengthSq4(t), k1, k2);
  float bend[4], rb[4];
  Bend(axis, k, bend);
  QvglCore::QuatMul(rest, bend, rb);
  // B must be written before the end point is measured, because PointToBone reads the bend back
  // from the pose. If a later step fails, B keeps this bend.
  if (!Pose::SetBoneRotation(*body.map, body.pose, b, rb)) return false;
  float e2[4], ra[4], r[4], na[4];
  if (!PointToBone(body, e, a, end, e2) || !Pose::GetBoneRotation(*body.map, body.pose, a, ra)) return false;
  // Both vectors lie in A's space as it was before this solve, so the correction goes on the right
  // of A's old rotation.
  ArcRotation(e2, t, r);
  // The twist turns the limb about the line to the target once it points there, so it comes after the
  // aiming rotation: A' = A * twist * R.
  float turn[4] = {r[0], r[1], r[2], r[3]};
  // A straight limb has no bend plane to turn, so the twist is left out. Otherwise g and h are the
  // normals of two planes through the target line, one holding the aimed upper bone and one the
  // pole, and the twist turns the first plane onto the second. The pole is given in the space of
  // A's parent, hence the conjugate of A's rotation.
  if (k < 0.9999f) {
    float conj[4], u[4], v[4], g[3], h[3];
    Conjugate(ra, conj);
    RotateByQuaternion(conj, pole, u);
    RotateByQuaternion(r, upper, v);
    QvglCore::Cross(t, v, g);
    QvglCore::Cross(t, u, h);
    float gh = Length3(g) * Length3(h);
    float c = gh > 0.0f ? Dot3(g, h) / gh : 1.0f;
    float dir[3];
    if (c > -0.9999f && c < 0.9999f && Normalise3(t, dir)) {
      float s = std::sqrt((1.0f - c) * 0.5f), gxh[3];
      QvglCore::Cross(g, h, gxh);
      // The cosine has no sign; g x h pointing against the target line means the turn goes the
      // other way round.
      if (Dot3(t, gxh) < 0.0f) s = -s;
      float twist[4] = {dir[0] * s, dir[1] * s, dir[2] * s, std::sqrt((1.0f + c) * 0.5f)};
      QvglCore::QuatMul(twist, r, turn);
    }
  }
  QvglCore::QuatMul(ra, turn, na);
  return Pose::SetBoneRotation(*body.map, body.pose, a, na);
}

bool Ik::SolveAim(const uint8_t* rec, const float target[3], const IkBody& body) {
  uint32_t a = Load16(rec + 2);
  float p = LoadF(rec + 4), q = LoadF(rec + 8);
  float d[4], o[4], t[4];
  Vec4(rec + 16, d);
  Vec4(rec + 32, o);
  if (!TargetInA(body, a, target, t)) return false;
  // Finds how far along D from O the ray is as far from A's origin as the target. With O = (0, 3,
  // 0), D = (1, 0, 0) and a target 5 away, p = 0 and q * q = 10, so disc = -4 * (10 - 26) = 64, u
  // = 4 and x = (4, 3, 0), of length 5. When disc is not positive, D itself is aimed and the
  // offset is ignored.
  float disc = p * p - 4.0f * (q * q - LengthSq4(t));
  float w[3] = {d[0], d[1], d[2]};
  if (disc > 0.0f) {
    float s = std::sqrt(disc);
    float u = (s + p) * 0.5f;
    if (u < 0.0f) u = (p - s) * 0.5f;
    float x[3] = {o[0] + u * d[0], o[1] + u * d[1], o[2] + u * d[2]};
    if (!Normalise3(x, w)) std::memcpy(w, d, 12);
  }
  float ra[4], r[4], na[4];
  if (!Pose::GetBoneRotation(*body.map, body.pose, a, ra)) return false;
  ArcRotation(w, t, r);
  QvglCore::QuatMul(ra, r, na);
  return Pose::SetBoneRotation(*body.map, body.pose, a, na);
}

// The 1 under the root matches the w of the target that SolveAim squares with the rest. A zero D
// gives P = 0 instead of a division by zero.
void Ik::SetupAim(uint8_t* rec) {
  float d[4], o[4];
  Vec4(rec + 16, d);
  Vec4(rec + 32, o);
  float dl = Length3(d);
  float p = dl > 0.0f ? -2.0f * Dot3(o, d) / dl : 0.0f;
  float q = std::sqrt(Dot3(o, o) + 1.0f);
  std::memcpy(rec + 4, &p, 4);
  std::memcpy(rec + 8, &q, 4);
}

// Needs the pole-independent inputs, axis and end point, already in the record, and the pose in
// its bind state. The record is written only at the end, so a false return leaves it as it was.
bool Ik::SetupTwoBone(uint8_t* rec, const IkBody& body) {
  uint32_t a = Load16(rec + 2), b = Load16(rec + 4), e = Load16(rec + 6);
  float axis[4], end[4];
  Vec4(rec + 64, axis);
  Vec4(rec + 80, end);
  const float origin[3] = {0, 0, 0};
  float u[4], lower[4], tip[4], bind[4];
  if (!PointToBone(body, b, a, origin, u) || !PointToBone(body, e, b, end, lower) ||
      !PointToBone(body, e, a, end, tip) || !Pose::GetBoneRotation(*body.map, body.pose, b, bind))
    return false;
  // The part of the lower bone along the axis does not swing when the joint bends, so only the
  // part across it counts towards k2.
  float along = Dot3(lower, axis);
  float across[3] = {lower[0] - along * axis[0], lower[1] - along * axis[1], lower[2] - along * axis[2]};
  float k1 = Dot3(u, u) + Dot3(lower, lower) + 1.0f;
  float k2 = 2.0f * Length3(u) * Length3(across);
  // An upper bone of no length, or an end point on the axis, cannot change the reach by bending,
  // and BendCosine would divide by zero.
  if (!(k2 > 0.0f)) return false;
  u[3] = 0.0f;
  tip[3] = 1.0f;
  float kb = BendCosine(LengthSq4(tip), k1, k2);
  // rest * bend(kb) must give the bind rotation back. Which way the limb bends shows when the rest
  // rotation is tried: straight means k = 1; otherwise the axis points the other way.
  float rest[4];
  // The reach gives the size of the bend but not its direction. If the limb really bends 60
  // degrees the other way, taking the bend off doubles it to 120, k comes out as -0.5 instead of
  // 1, and the second attempt uses the reversed axis.
  for (int attempt = 0; attempt < 2; ++attempt) {
    float bend[4], inv[4];
    Bend(axis, kb, bend);
    Conjugate(bend, inv);
    QvglCore::QuatMul(bind, inv, rest);
    Pose::SetBoneRotation(*body.map, body.pose, b, rest);
    float straight[4];
    bool ok = PointToBone(body, e, a, end, straight);
    // The trial rotation is only for measuring; the bind rotation goes back before any exit from
    // the loop.
    Pose::SetBoneRotation(*body.map, body.pose, b, bind);
    straight[3] = 1.0f;
    if (!ok) return false;
    if (BendCosine(LengthSq4(straight), k1, k2) > 0.999f || attempt == 1) break;
    for (int i = 0; i < 3; ++i) axis[i] = -axis[i];
  }
  std::memcpy(rec + 8, &k1, 4);
  std::memcpy(rec + 12, &k2, 4);
  std::memcpy(rec + 16, rest, 16);
  std::memcpy(rec + 32, u, 16);
  std::memcpy(rec + 64, axis, 16);
  return true;
}

// If any input fails to bind, the pose is not touched. The positions carry no count, so they must
// hold four floats for each chain of the set.
void IkEval::Evaluate(uint8_t* instance) {
  const float* positions = Param<float>(instance, 0);
  void* set = Param<void>(instance, 1);
  PoseRef pose;
  Skeleton skel;
  Ik ik;
  if (positions == nullptr || set == nullptr || !BindPose(Param<void>(instance, 3), &pose) ||
      !BindSkeleton(Param<void>(instance, 2), &skel) || !Ik::Bind(set, ImageOf(set).Room(set), &ik))
    return;
  IkBody body{&pose.map, &skel, pose.dofs};
  ik.Solve(positions, body);
}

}  // namespace QvglAnim

/*
 * Does the arithmetic on poses: restoring rest values, blending, turning and leaning the root,
 * turning the head and placing a joint in the world, on top of small matrix and quaternion
 * products. SetBindPoseEntry fills a shared table that the reset functions copy from, so it has to
 * run before them; until then the table holds zeros, which are not valid rotations. The other pose
 * functions work on the joint records directly. The table and the remembered sines of
 * POSE_turnRoot are the state kept between calls, and neither is locked.
 */
#include "animation/pose_math.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "animation/rotation.h"
#include "qvgl/core/math.h"

namespace Animation {

namespace {

// Each parent has a smaller index than its child, so a walk upwards ends at joint 0. Joint 8, for
// example, goes 8, 7, 6, 3, 2, 1, 0. Branches starting at 4, 6 and 12 meet in joint 3.
constexpr int8_t kBodyParents[kBodyJoints] = {-1, 0, 1, 2, 3, 4, 3, 6, 7, 8, 9, 10, 3,
                                              12, 13, 14, 15, 16, 0, 18, 19, 20, 0, 22, 23, 24};

float g_bindPose[kPoseJoints][8] = {};

// The graphics library's Hamilton product: out = a (x) b, out may be a or b.
void QuatMul(const float a[4], const float b[4], float out[4]) { QvglCore::QuatMul(a, b, out); }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// 1/sqrt(n) for the lengths a blend of two unit quaternions in one hemisphere can have (n in
// [0.5, 1]): a first-order guess about n = 0.959, refined by a damped Newton step below 0.915 and
// once more below 0.652. Within 0.1% of the exact factor over that range, and cheap.
float ApproxInverseLength(float n) {
  constexpr float kSlope = 0.5325156f, kCentre = 0.9590660f, kValue = 1.0214351f;
  // n * f * f is the squared length left after scaling by f, so the same straight line also serves
  // as the correction factor below. For n = 0.5 the steps give about 1.2659, 1.3994 and 1.4144,
  // against an exact 1.4142.
  float f = kValue - kSlope * (n - kCentre);
  if (n <= 0.9152120f) {
    f = f * (kValue - kSlope * (n * f * f - kCentre));
    if (n <= 0.6521197f) f = f * (kValue - kSlope * (n * f * f - kCentre));
  }
  return f;
}

// (axis sin t, cos t): a rotation by 2t turns about a unit axis.
void RotationAbout(float axisX, float axisY, float axisZ, float t, float out[4]) {
  const Vec3 axis = {axisX, axisY, axisZ};
  Quat q;
  QUAT_fromAxisAngle(&axis, 2.0f * t, &q);
  out[0] = q.x;
  out[1] = q.y;
  out[2] = q.z;
  out[3] = q.w;
}

}  // namespace

int BodyParent(int joint) { return joint >= 0 && joint < kBodyJoints ? kBodyParents[joint] : -1; }

float* BindPoseEntry(int joint) { return joint >= 0 && joint < kPoseJoints ? g_bindPose[joint] : nullptr; }

void SetBindPoseEntry(int joint, const float rotation[4], const float translation[4]) {
  if (joint < 0 || joint >= kPoseJoints) return;
  std::memcpy(g_bindPose[joint], rotation, 16);
  // The fourth float becomes the joint's last value, so translation must point at four floats, not
  // three.
  std::memcpy(g_bindPose[joint] + 4, translation, 16);
}

void PartJoints(int part, int* first, int* last) {
  // Parts 2 and 3 run against joint order. Together the four ranges cover joints 0 to 50 once
  // each, which POSE_setBindPose relies on. An unknown part gets the empty range 0 to -1, so a
  // caller's loop does nothing.
  static const int kRanges[4][2] = {{0, 25}, {26, 40}, {46, 50}, {41, 45}};
  if (part < 0 || part > 3) {
    *first = 0;
    *last = -1;
    return;
  }
  *first = kRanges[part][0];
  *last = kRanges[part][1];
}

}  // namespace Animation

using Animation::Joint;
using Animation::Pose;

void MAT44_multiplyPlain(const float a[16], const float b[16], float out[16]) {
  // Elements are stored while a and b are still being read, so with out equal to a, out[0] would
  // already have replaced a[0] when column 1 needs it.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] + a[4 * r + 3] * b[12 + c];
}

void MAT44_multiplyVector(const float a[16], const float b[16], float out[16]) {
  const __m128 b0 = _mm_loadu_ps(b), b1 = _mm_loadu_ps(b + 4), b2 = _mm_loadu_ps(b + 8), b3 = _mm_loadu_ps(b + 12);
  for (int r = 0; r < 4; ++r) {
    // Summed in the plain form's order, so both give the same bits.
    __m128 s = _mm_mul_ps(_mm_set1_ps(a[4 * r]), b0);
    s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(a[4 * r + 1]), b1));
    s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(a[4 * r + 2]), b2));
    s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(a[4 * r + 3]), b3));
    _mm_storeu_ps(out + 4 * r, s);
  }
}

// SSE2 is part of every processor the game runs on.
void MAT44_multiply(const float a[16], const float b[16], float out[16]) { MAT44_multiplyVector(a, b, out); }

void MAT44_multiplySafe(const float a[16], const float b[16], float out[16]) {
  // The product is finished in a temporary first, which allows calls such as m = local x m in
  // POSE_jointTransform.
  float t[16];
  MAT44_multiply(a, b, t);
  std::memcpy(out, t, sizeof t);
}

void MAT44_identity(float m[16]) {
  std::memset(m, 0, 64);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void QUAT_multiply(Quat* out, const Quat* a, const Quat* b) { Animation::QuatMul(&a->x, &b->x, &out->x); }

void POSE_resetPartJoints(Pose* pose, int part) {
  int first = 0, last = -1;
  Animation::PartJoints(part, &first, &last);
  for (int j = first; j <= last; ++j) {
    Joint& jt = pose->joints[j];
    jt.scale[0] = jt.scale[1] = jt.scale[2] = 1.0f;
    jt.one = 1.0f;
    // 32 bytes from rotation onwards span rotation, translation and last, so this depends on the
    // field order of Joint.
    std::memcpy(jt.rotation, Animation::BindPoseEntry(j), 32);
  }
}

void POSE_setBindPose(Pose* pose) {
  for (int part = 0; part < 4; ++part) POSE_resetPartJoints(pose, part);
}

void POSE_setDefaultFaceAndHands(Pose* pose) {
  for (int j = 26; j < Animation::kPoseJoints; ++j) std::memcpy(pose->joints[j].rotation, Animation::BindPoseEntry(j), 32);
}

namespace {
// The sine and cosine of the last half-turns asked, by their bits: a turned node of a body's pose tree
// turns by its loop's fixed travel angle tick after tick, so most turns were asked just before.
struct TurnSinCos {
  uint32_t bits = 0;
  // Without this flag an empty slot, whose bits are 0, would match a half-turn of 0.0 and return a
  // cosine of 0, wiping out the root's rotation.
  bool used = false;
  float s = 0.0f, c = 0.0f;
};
TurnSinCos g_turnSinCos[16];
}  // namespace

void POSE_turnRoot(Pose* pose, float turns) {
  const float h = turns * 0.5f;
  float s, c;
  // One evaluation for both, the same values as MATH_sin and MATH_cos; kept for the same bits, so the
  // values are those of a fresh evaluation.
  const uint32_t bits = std::bit_cast<uint32_t>(h);
  // The top four bits of the product pick one of 16 slots. Two angles sharing a slot overwrite
  // each other, which costs a new evaluation but never gives a wrong value, because the full bits
  // are compared.
  TurnSinCos& kept = g_turnSinCos[(bits * 0x9E3779B1u) >> 28];
  if (!kept.used || kept.bits != bits) {
    MATH_sincos(&h, &kept.s, &kept.c);
    kept.bits = bits;
    kept.used = true;
  }
  s = kept.s;
  c = kept.c;
  Joint& root = pose->joints[0];
  float* q = root.rotation;
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  q[0] = c * x + s * z;
  q[1] = c * y + s * w;
  q[2] = c * z - s * x;
  q[3] = c * w - s * y;
  // Double-angle formulas turn the half-angle values into the cosine and sine of the whole turn.
  // For turns = 0.25, k is 0 and m is 1, so a translation with x = 1, z = 0 becomes x = 0, z = -1.
  const float k = 1.0f - 2.0f * s * s, m = 2.0f * s * c;
  const float tx = root.translation[0], tz = root.translation[2];
  root.translation[0] = k * tx + m * tz;
  root.translation[2] = k * tz - m * tx;
}

void POSE_blendJoints(const Pose* first, Pose* result, Pose* second, float w, int from, int to) {
  if (from < 0) from = 0;
  if (to >= Animation::kPoseJoints) to = Animation::kPoseJoints - 1;
  for (int j = from; j <= to; ++j) {
    const Joint& a = first->joints[j];
    Joint& b = second->joints[j];
    Joint& r = result->joints[j];
    if (j == 0) {
      for (int k = 0; k < 3; ++k) r.translation[k] = a.translation[k] + w * (b.translation[k] - a.translation[k]);
      r.last = a.last;
    } else if (&r != &a) {
      std::memcpy(r.translation, a.translation, 16);
    }
    const float dot = a.rotation[0] * b.rotation[0] + a.rotation[1] * b.rotation[1] + a.rotation[2] * b.rotation[2] +
                      a.rotation[3] * b.rotation[3];
    // q and -q are the same rotation; flipping the sign makes the blend take the short way and
    // keeps the two in one hemisphere, as ApproxInverseLength requires.
    if (dot < 0.0f)
      for (float& c : b.rotation) c = -c;
    float q[4];
    for (int k = 0; k < 4; ++k) q[k] = a.rotation[k] + w * (b.rotation[k] - a.rotation[k]);
    // For unit inputs n is 1 - 2w(1 - w)(1 - dot), with its lowest value 0.5 at w = 0.5 and dot =
    // 0. A weight outside 0 to 1 can leave the range the approximation is made for.
    const float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    const float f = Animation::ApproxInverseLength(n);
    for (int k = 0; k < 4; ++k) r.rotation[k] = q[k] * f;
  }
}

bool POSE_jointTransform(const Pose* pose, int joint, const Vec3* position, const Vec3* localPoint, Vec3* outPoint,
                         float* outMatrix) {
  if (joint < 0 || joint >= Animation::kBodyJoints) return false;
  int chain[Animation::kBodyJoints];
  int n = 0;
  for (int j = joint; j >= 0 && n < Animation::kBodyJoints; j = Animation::BodyParent(j)) chain[n++] = j;
  float m[16];
  MAT44_identity(m);
  m[12] = position->x;
  m[13] = position->y;
  m[14] = position->z;
  // The chain was collected from the joint up, so it is read backwards: with row vectors each
  // child's local matrix goes to the left of its parent's world matrix.
  for (int i = n - 1; i >= 0; --i) {
    const Joint& jt = pose->joints[chain[i]];
    float local[16];
    QvglCore::QuatTransToMatrix(jt.rotation, jt.translation, local);
    MAT44_multiplySafe(local, m, m);
  }
  // Copied first so that outPoint may be the same object as localPoint.
  const Vec3 p = *localPoint;
  outPoint->x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
  outPoint->y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
  outPoint->z = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
  if (outMatrix != nullptr) std::memcpy(outMatrix, m, 64);
  return true;
}

void POSE_turnHead(Pose* pose, float yaw, float pitch) {
  float h = yaw * 0.5f, p = pitch * 0.5f;
  static const int kJoints[3] = {5, 1, 3};
  static const float kLimits[3] = {0.1f, 0.07f, 0.05f};
  for (int i = 0; i < 3; ++i) {
    float* q = pose->joints[kJoints[i]].rotation;
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float twist = MATH_atan2(2.0f * (w * y + z * x), w * w - x * x - y * y + z * z);
    // The window is centred on half the joint's present twist. With yaw 0.2 and no twist anywhere,
    // h starts at 0.1: joint 5 takes 0.05, joint 1 takes 0.035 and joint 3 the last 0.015. What is
    // left after joint 3 is dropped.
    const float t = Animation::Clamp(h, (twist - kLimits[i]) * 0.5f, (twist + kLimits[i]) * 0.5f);
    float r[4];
    Animation::RotationAbout(1.0f, 0.0f, 0.0f, t, r);
    Animation::QuatMul(r, q, q);
    const float before = h;
    h -= t;
    // Stops once the remainder is zero or has changed sign, after the current joint has been
    // turned.
    if (!(before * h > 0.0f)) break;
  }
  float* head = pose->joints[5].rotation;
  // p is half the pitch here. Yaw 0.4 with pitch 0.01 gives r = -0.02 and p = 0.01 + 0.02 = 0.03;
  // the head then takes 0.025 and the neck 0.005.
  if (p > -0.01f) {
    const float r = Animation::Clamp(yaw, -0.5f, 0.5f) * -0.05f;
    float y[4];
    Animation::RotationAbout(0.0f, 1.0f, 0.0f, r, y);
    Animation::QuatMul(head, y, head);
    p = 2.0f * p + (r < 0.0f ? -r : r);
  }
  const float a = Animation::Clamp(p, -0.025f, 0.025f);
  float zr[4];
  Animation::RotationAbout(0.0f, 0.0f, 1.0f, a, zr);
  Animation::QuatMul(zr, head, head);
  const float rest = p - a;
  // True only when the clamp cut something off, since rest is otherwise zero. The neck takes at
  // most 0.05 of it.
  if (rest * p > 0.0f) {
    float* neck = pose->joints[4].rotation;
    Animation::RotationAbout(0.0f, 0.0f, 1.0f, Animation::Clamp(rest, -0.05f, 0.05f), zr);
    Animation::QuatMul(zr, neck, neck);
  }
}

void POSE_lean(Pose* pose, float turns) {
  if (turns == 0.0f) return;
  Joint& root = pose->joints[0];
  float r[4];
  Animation::RotationAbout(0.0f, 1.0f, 0.0f, turns * 0.5f, r);
  Animation::QuatMul(root.rotation, r, root.rotation);
  // The height is scaled by the cosine of the full angle, not the half: a lean of a sixth of a
  // turn halves it.
  root.translation[1] *= MATH_cos(turns);
}

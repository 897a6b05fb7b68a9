// The game's own pose and the operations on it that the animation system does itself: the bind pose,
// blending two poses over a joint range, turning and leaning the root, turning the head, the world
// transform of one joint, and the 4x4 matrix and quaternion products they need.
//
// A pose is 51 joint records of 12 floats: scale x, y, z, a fourth value kept at 1.0, the rotation
// quaternion (x, y, z, w), the translation x, y, z and a last value taken with the translation from
// the bind pose. Joints 0-25 are the body, 26-40 the face, 41-45 and 46-50 the hands.
// Angles are turns; matrices are 16 floats in rows applied to row vectors (translation in row 3).
// Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

namespace Animation {

constexpr int kPoseJoints = 51;
constexpr int kBodyJoints = 26;

struct Joint {
  float scale[3];
  float one;
  float rotation[4];
  float translation[3];
  float last;
};

struct Pose {
  Joint joints[kPoseJoints];
};
static_assert(sizeof(Pose) == 2448, "a pose is 51 records of 12 floats");

// The parent of a body joint (-1 for the root and for joints outside the body).
int BodyParent(int joint);

// The bind-pose table: per joint the rotation (floats 0-3) and the translation with its last value
// (floats 4-7). Filled from the skeleton when the pose driver starts.
float* BindPoseEntry(int joint);
void SetBindPoseEntry(int joint, const float rotation[4], const float translation[4]);

// First and last joint of a pose part: 0 body, 1 face, 2 first hand slot (46-50), 3 second (41-45).
void PartJoints(int part, int* first, int* last);

}  // namespace Animation

// out = a x b; out must not be a or b. The vector form and the plain form give the same product.
void MAT44_multiply(const float a[16], const float b[16], float out[16]);
void MAT44_multiplyPlain(const float a[16], const float b[16], float out[16]);
void MAT44_multiplyVector(const float a[16], const float b[16], float out[16]);
// As MAT44_multiply, out may be a or b.
void MAT44_multiplySafe(const float a[16], const float b[16], float out[16]);
void MAT44_identity(float m[16]);

// out = a (x) b, the Hamilton product; out may be a or b.
void QUAT_multiply(Quat* out, const Quat* a, const Quat* b);

// Every joint: scale (1, 1, 1), fourth value 1, rotation, translation and last value from the table.
void POSE_setBindPose(Animation::Pose* pose);
// The same for one part's joints.
void POSE_resetPartJoints(Animation::Pose* pose, int part);
// Joints 26-50 take rotation, translation and last value from the table (scales untouched).
void POSE_setDefaultFaceAndHands(Animation::Pose* pose);
// Turns the root about the vertical axis: rotation (0, s, 0, c) (x) q, the translation's x and z turn.
void POSE_turnRoot(Animation::Pose* pose, float turns);
// Blends second into first over joints from..to into result (result may be first): rotations the
// short way and renormalised, translations of the root only (other joints keep first's). second's
// rotations may be negated in place. Scales of result are not written.
void POSE_blendJoints(const Animation::Pose* first, Animation::Pose* result, Animation::Pose* second, float w,
                      int from, int to);
// The world transform of a body joint with the root at position: outPoint = localPoint x M, and M
// itself when outMatrix is given. False (nothing written) for a joint outside the body.
bool POSE_jointTransform(const Animation::Pose* pose, int joint, const Vec3* position, const Vec3* localPoint,
                         Vec3* outPoint, float* outMatrix);
// Spreads a head turn over the head, the lower spine and the chest within their twist limits, and a
// pitch over the head and the neck.
void POSE_turnHead(Animation::Pose* pose, float yaw, float pitch);
// Tilts the root by angle (q (x) (0, sin, 0, cos) of half the angle) and lowers it by cos(angle).
void POSE_lean(Animation::Pose* pose, float turns);

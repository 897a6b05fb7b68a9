// Inverse kinematics: bending limbs of an evaluated pose so that their end points reach targets (a foot
// onto the ground, a hand onto the ball). An IK set lists two-bone chains (an upper bone aimed at the
// target, a middle bone bent, an end point on an end bone) and one-bone aim chains, and the order to
// solve them in; targets come one per chain, in the pose's model space. The solvers work in the local
// spaces of bones and write only bone rotations.
//
// IK set (little-endian): u16 unused, u16 N solve steps, u16 M2 two-bone chains, u16 M1 aim chains,
// 8 unused bytes, M2 records of 96 bytes, M1 records of 48 bytes, N u8 chain numbers.
// Two-bone record: u16 unused, u16 A, B, E, f32 K1, K2, rest rotation of B, upper reference vector (B's
// origin in A's space), pole vector, bend axis (unit, in B's space), end point in E's space.
// Aim record: u16 unused, u16 A, f32 P, Q, 4 unused bytes, aim direction D and offset O in A's space.
// Vectors are four floats.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvgl/anim/eval_util.h"

namespace QvglAnim {

// Point transforms between bone spaces (S, Q, T: a bone's scale, rotation and translation).
void RotateByQuaternion(const float q[4], const float v[3], float out[4]);
void SqtTransform(const float s[4], const float q[4], const float t[4], const float p[3], float out[4]);
// A zero scale component leaves that component 0 rather than dividing by it.
void SqtInverseTransform(const float s[4], const float q[4], const float t[4], const float p[3], float out[4]);
// The rotation taking the direction of from onto that of to (x, y, z); identity for a zero vector.
void ArcRotation(const float from[3], const float to[3], float out[4]);
void PerpendicularVector(const float v[3], float out[3]);

// Bones and the pose a chain is solved on.
struct IkBody {
  const PoseDofMap* map;
  const Skeleton* skeleton;
  float* pose;
};
bool ToRootSpace(const IkBody& body, const float p[3], float out[4]);
// A point of bone from's space in bone to's space, one of them an ancestor of the other. False for a
// bad bone or a chain deeper than kMaxIkChain.
constexpr uint32_t kMaxIkChain = 64;
bool PointToBone(const IkBody& body, uint32_t from, uint32_t to, const float p[3], float out[4]);

class Ik {
 public:
  static uint32_t Size(uint32_t m2, uint32_t m1) { return 97 * m2 + 49 * m1 + 16; }
  // Checks that the records and the solve order lie inside room bytes.
  static bool Bind(void* set, size_t room, Ik* out);

  uint32_t Steps() const { return m_steps; }
  uint32_t Chains() const { return m_m2 + m_m1; }
  uint8_t* TwoBone(uint32_t i) const { return m_set + 16 + 96 * i; }
  uint8_t* Aim(uint32_t i) const { return m_set + 16 + 96 * m_m2 + 48 * i; }

  // positions: one 4-float target per chain number. Chain numbers beyond the set and bones the pose
  // cannot rotate are passed over.
  void Solve(const float* positions, const IkBody& body) const;
  static bool SolveTwoBone(uint8_t* record, const float target[3], const IkBody& body);
  static bool SolveAim(const uint8_t* record, const float target[3], const IkBody& body);

  // Prepare records from the pose taken as the bind pose. The two-bone set-up stores B's origin in A's
  // space, K1 = |U|^2 + |lower|^2 + 1 and K2 = 2 |U| b (U that origin, lower the end point in B's space,
  // b its length across the bend axis, so that the solver's k is the cosine of the bend), and the rest
  // rotation that makes the limb straight; it turns the axis round when the bind pose bends the other
  // way. The aim set-up stores P = -2 (O . D) / |D| and Q = sqrt(|O|^2 + 1), the terms of
  // u^2 - P u + Q^2 - |T|^2 = 0 whose root puts the offset ray through the target (D a unit vector).
  static bool SetupTwoBone(uint8_t* record, const IkBody& body);
  static void SetupAim(uint8_t* record);

 private:
  uint8_t* m_set = nullptr;
  uint32_t m_steps = 0, m_m2 = 0, m_m1 = 0;
};

struct IkEval {
  // Parameters: 0 positions (one 4-float target per chain), 1 ik, 2 skeleton, 3 pose (read and written).
  static void Evaluate(uint8_t* instance);
};

}  // namespace QvglAnim

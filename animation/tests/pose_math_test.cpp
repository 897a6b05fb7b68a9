#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "animation/part_eval.h"
#include "animation/pose_math.h"
#include "animation/rotation.h"
#include "platform/math/vmath.h"

using Animation::Pose;

namespace {

float Length(const float q[4]) { return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]); }

void Unit(float q[4], float x, float y, float z, float w) {
  const float n = std::sqrt(x * x + y * y + z * z + w * w);
  q[0] = x / n;
  q[1] = y / n;
  q[2] = z / n;
  q[3] = w / n;
}

// A bind table with a distinct rotation and translation per joint, and a pose set to it.
class BindPose : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int j = 0; j < Animation::kPoseJoints; ++j) {
      float r[4], t[4] = {0.5f * j, 2.0f + j, -1.0f * j, 1.0f};
      Unit(r, 0.01f * j, 0.2f, 0.0f, 1.0f);
      Animation::SetBindPoseEntry(j, r, t);
    }
    std::memset(&pose, 0x7F, sizeof pose);
    POSE_setBindPose(&pose);
  }
  Pose pose;
};

}  // namespace

TEST(Rotation, RoutinesOfTurnsAndQuaternions) {
  Vec3 v = {1.0f, 3.0f, 0.0f};
  VEC3_rotateY(&v, 0.25f);
  EXPECT_NEAR(v.x, 0.0f, 1e-6f);
  EXPECT_EQ(v.y, 3.0f);
  EXPECT_NEAR(v.z, 1.0f, 1e-6f);

  Quat q;
  const Vec3 up = {0.0f, 1.0f, 0.0f};
  QUAT_fromAxisAngle(&up, 0.0f, &q);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.w, 1.0f);
  QUAT_fromAxisAngle(&up, 0.5f, &q);
  EXPECT_NEAR(q.y, 1.0f, 1e-6f);
  EXPECT_NEAR(q.w, 0.0f, 1e-6f);

  Quat zero = {0, 0, 0, 0}, two = {0, 0, 0, 2};
  QUAT_normalize(&zero);
  EXPECT_EQ(zero.w, 0.0f);
  QUAT_normalize(&two);
  EXPECT_EQ(two.w, 1.0f);

  // Hamilton product: i j = k, and a product may write over its input.
  Quat i = {1, 0, 0, 0}, j = {0, 1, 0, 0};
  QUAT_multiply(&i, &i, &j);
  EXPECT_EQ(i.z, 1.0f);
  EXPECT_EQ(i.x, 0.0f);
}

TEST(PoseMaths, MatrixProductsAgreeAndMayAlias) {
  float a[16], b[16], plain[16], vec[16];
  for (int k = 0; k < 16; ++k) {
    a[k] = 0.37f * k - 1.1f;
    b[k] = 1.0f / (k + 3.0f);
  }
  MAT44_multiplyPlain(a, b, plain);
  MAT44_multiplyVector(a, b, vec);
  EXPECT_EQ(std::memcmp(plain, vec, sizeof plain), 0);
  EXPECT_NEAR(plain[4 * 1 + 2], a[4] * b[2] + a[5] * b[6] + a[6] * b[10] + a[7] * b[14], 1e-6f);
  MAT44_multiplySafe(a, b, a);
  EXPECT_EQ(std::memcmp(a, plain, sizeof plain), 0);
}

TEST_F(BindPose, PartsAndFaceDefaultsComeFromTheTable) {
  EXPECT_EQ(pose.joints[7].scale[1], 1.0f);
  EXPECT_EQ(pose.joints[7].one, 1.0f);
  EXPECT_EQ(std::memcmp(pose.joints[30].rotation, Animation::BindPoseEntry(30), 32), 0);

  pose.joints[27].rotation[0] = 9.0f;
  pose.joints[27].scale[0] = 3.0f;
  pose.joints[44].translation[1] = 9.0f;
  POSE_setDefaultFaceAndHands(&pose);
  EXPECT_EQ(pose.joints[27].rotation[0], Animation::BindPoseEntry(27)[0]);
  EXPECT_EQ(pose.joints[27].scale[0], 3.0f);  // scales are not the table's
  EXPECT_EQ(pose.joints[44].translation[1], Animation::BindPoseEntry(44)[5]);

  // Part 2 is the first hand slot, joints 46-50.
  pose.joints[45].rotation[0] = pose.joints[46].rotation[0] = 9.0f;
  POSE_resetPartJoints(&pose, 2);
  EXPECT_EQ(pose.joints[45].rotation[0], 9.0f);
  EXPECT_EQ(pose.joints[46].rotation[0], Animation::BindPoseEntry(46)[0]);
}

TEST_F(BindPose, BlendRenormalisesAndTakesTheShortWay) {
  Pose second = pose, result = pose;
  for (int j = 0; j < Animation::kPoseJoints; ++j) {
    for (float& c : second.joints[j].rotation) c = -c;  // the same rotations, other hemisphere
    second.joints[j].translation[0] += 10.0f;
  }
  // w = 0: first's rotations, renormalised; first's translations.
  POSE_blendJoints(&pose, &result, &second, 0.0f, 0, 25);
  for (int j : {0, 5, 25}) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(result.joints[j].rotation[k], pose.joints[j].rotation[k], 1e-3f) << j;
    EXPECT_EQ(result.joints[j].translation[0], pose.joints[j].translation[0]);
  }
  // The opposite hemisphere is the same rotation: a blend half way changes nothing but the root's place.
  POSE_blendJoints(&pose, &result, &second, 0.5f, 0, 50);
  for (int j : {0, 12, 40, 50}) {
    EXPECT_NEAR(Length(result.joints[j].rotation), 1.0f, 2e-3f);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(result.joints[j].rotation[k], pose.joints[j].rotation[k], 2e-3f) << j;
  }
  EXPECT_EQ(result.joints[0].translation[0], pose.joints[0].translation[0] + 5.0f);
  EXPECT_EQ(result.joints[3].translation[0], pose.joints[3].translation[0]);

  // Half way between two quarter turns apart stays of unit length within the approximation.
  Unit(pose.joints[9].rotation, 0, 0, 0, 1);
  Unit(second.joints[9].rotation, 0, 0.7071068f, 0, 0.7071068f);
  POSE_blendJoints(&pose, &result, &second, 0.5f, 9, 9);
  EXPECT_NEAR(Length(result.joints[9].rotation), 1.0f, 2e-3f);
  EXPECT_NEAR(result.joints[9].rotation[1], 0.3826834f, 2e-3f);
}

TEST_F(BindPose, RootTurnsAndLeans) {
  Unit(pose.joints[0].rotation, 0, 0, 0, 1);
  pose.joints[0].translation[0] = 1.0f;
  pose.joints[0].translation[1] = 5.0f;
  pose.joints[0].translation[2] = 0.0f;
  POSE_turnRoot(&pose, 0.25f);
  EXPECT_NEAR(pose.joints[0].rotation[1], std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(pose.joints[0].translation[0], 0.0f, 1e-6f);
  EXPECT_NEAR(pose.joints[0].translation[2], -1.0f, 1e-6f);
  EXPECT_EQ(pose.joints[0].translation[1], 5.0f);

  const Pose before = pose;
  POSE_lean(&pose, 0.0f);
  EXPECT_EQ(std::memcmp(&before, &pose, sizeof pose), 0);
  POSE_lean(&pose, 0.5f);
  EXPECT_NEAR(pose.joints[0].translation[1], -5.0f, 1e-5f);
}

// Turns keep their sine and cosine by the angle's bits: asked in any order, again, past what is kept and
// at -0 against 0, each turn is bit for bit the turn a fresh evaluation gives.
TEST_F(BindPose, RootTurnsAskedAgainAreTheirFreshValues) {
  std::vector<float> turns;
  for (int i = 0; i < 40; ++i) turns.push_back(-1.3f + 0.071f * static_cast<float>(i));
  for (int i = 39; i >= 0; i -= 3) turns.push_back(-1.3f + 0.071f * static_cast<float>(i));
  turns.insert(turns.end(), {0.0f, -0.0f, 0.0f, 0.25f, 0.25f, -0.0f});
  for (float t : turns) {
    Pose turned = pose;
    Unit(turned.joints[0].rotation, 0.1f, 0.2f, 0.3f, 0.9f);
    turned.joints[0].translation[0] = 1.5f;
    turned.joints[0].translation[2] = -2.5f;
    Pose expect = turned;
    POSE_turnRoot(&turned, t);
    // The turn as written before any keeping.
    const float h = t * 0.5f;
    float s, c;
    MATH_sincos(&h, &s, &c);
    float* q = expect.joints[0].rotation;
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    q[0] = c * x + s * z;
    q[1] = c * y + s * w;
    q[2] = c * z - s * x;
    q[3] = c * w - s * y;
    const float k = 1.0f - 2.0f * s * s, m = 2.0f * s * c;
    const float tx = expect.joints[0].translation[0], tz = expect.joints[0].translation[2];
    expect.joints[0].translation[0] = k * tx + m * tz;
    expect.joints[0].translation[2] = k * tz - m * tx;
    EXPECT_EQ(std::memcmp(&turned.joints[0], &expect.joints[0], sizeof(turned.joints[0])), 0) << t;
  }
}

TEST_F(BindPose, HeadTurnStaysWithinTwistLimits) {
  for (int j : {1, 3, 4, 5}) Unit(pose.joints[j].rotation, 0, 0, 0, 1);
  const Pose before = pose;
  POSE_turnHead(&pose, 0.0f, 0.0f);
  EXPECT_EQ(std::memcmp(&before, &pose, sizeof pose), 0);

  // A head whose twist already sits at the edge of its range passes the whole yaw on.
  Pose turned = before;
  const float edge = 0.1f;  // the head's twist (about y) in turns, its whole limit
  Unit(turned.joints[5].rotation, 0, std::sin(3.14159265f * edge), 0, std::cos(3.14159265f * edge));
  Pose expect = turned;
  POSE_turnHead(&turned, -0.04f, -0.5f);
  // Spine 1 took its share (-0.02 is within its limit of 0.07 / 2).
  EXPECT_NEAR(turned.joints[1].rotation[0], std::sin(2 * 3.14159265f * -0.02f), 1e-4f);
  EXPECT_EQ(turned.joints[3].rotation[0], expect.joints[3].rotation[0]);  // nothing left for the chest
}

TEST_F(BindPose, JointTransformFollowsTheChain) {
  for (int j = 0; j < Animation::kBodyJoints; ++j) {
    Unit(pose.joints[j].rotation, 0, 0, 0, 1);
    pose.joints[j].translation[0] = pose.joints[j].translation[2] = 0.0f;
    pose.joints[j].translation[1] = 1.0f;
  }
  const Vec3 at = {100, 0, 200}, local = {0, 0.5f, 0};
  Vec3 out;
  float m[16];
  ASSERT_TRUE(POSE_jointTransform(&pose, 5, &at, &local, &out, m));
  // Head: root, spine 1-3, neck, head: six unit steps up.
  EXPECT_FLOAT_EQ(out.x, 100.0f);
  EXPECT_FLOAT_EQ(out.y, 6.5f);
  EXPECT_FLOAT_EQ(out.z, 200.0f);
  EXPECT_FLOAT_EQ(m[13], 6.0f);
  EXPECT_FALSE(POSE_jointTransform(&pose, 30, &at, &local, &out, nullptr));
}

// The one-pass world matrices must give the bits of local matrices followed by the parent chain: the
// simulation's contact tests read them, and a last-bit difference would change play.
TEST_F(BindPose, WorldChainMatchesLocalMatricesThenConcatenationBitForBit) {
  uint32_t seed = 12345u;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int32_t>(seed >> 8) % 2001 - 1000) / 997.0f;
  };
  int16_t body[Animation::kBodyJoints];
  for (int j = 0; j < Animation::kBodyJoints; ++j) body[j] = static_cast<int16_t>(Animation::BodyParent(j));
  // A table with a parent after its child and one outside, chained over fewer bones than joints.
  int16_t odd[Animation::kBodyJoints];
  std::memcpy(odd, body, sizeof odd);
  odd[4] = 9;
  odd[7] = 40;
  struct Case {
    const int16_t* parents;
    int count, bones;
  } cases[] = {{body, Animation::kBodyJoints, Animation::kBodyJoints}, {odd, Animation::kBodyJoints, 20}, {body, 5, 5}};
  for (int round = 0; round < 20; ++round) {
    for (int j = 0; j < Animation::kBodyJoints; ++j) {
      // Rotations off the unit sphere and zeros of both signs, as a blend or a curve may leave them.
      for (float& r : pose.joints[j].rotation) r = next();
      if (round % 5 == 0) pose.joints[j].rotation[j % 4] = (j & 1) ? -0.0f : 0.0f;
      for (int k = 0; k < 3; ++k) pose.joints[j].translation[k] = 40.0f * next();
    }
    const Vec3 at = {100.0f * next(), next(), -300.0f * next()};
    for (const Case& c : cases) {
      float expect[Animation::kBodyJoints * 16], got[Animation::kBodyJoints * 16];
      POSE_localMatricesAt(&pose, expect, &at, c.count);
      ANIM_concatenateParents(c.bones, c.parents, expect);
      POSE_worldChain(&pose, &at, c.count, c.bones, c.parents, got);
      EXPECT_EQ(std::memcmp(expect, got, sizeof(float) * 16 * c.count), 0) << "round " << round << " bones " << c.bones;
    }
  }
}

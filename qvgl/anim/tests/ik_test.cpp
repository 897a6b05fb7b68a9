#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "qvgl/anim/ik.h"
#include "qvgl/anim/tests/eval_fixture.h"

using namespace QvglAnim;
using namespace anim_test;

namespace {

TEST(QvglIkMaths, ArcRotationsAlongOppositeAndDegenerate) {
  float q[4];
  const float x[3] = {2, 0, 0}, nx[3] = {-1, 0, 0}, y[3] = {0, 3, 0}, zero[3] = {0, 0, 0};
  ArcRotation(x, x, q);
  EXPECT_FLOAT_EQ(q[3], 1.0f);
  ArcRotation(x, nx, q);  // half a turn about a perpendicular axis
  EXPECT_FLOAT_EQ(q[3], 0.0f);
  EXPECT_FLOAT_EQ(q[0] * x[0] + q[1] * x[1] + q[2] * x[2], 0.0f);
  EXPECT_GT(q[0] * q[0] + q[1] * q[1] + q[2] * q[2], 0.0f);
  ArcRotation(x, y, q);
  float r[4];
  RotateByQuaternion(q, x, r);
  EXPECT_NEAR(r[0], 0.0f, 1e-6f);
  EXPECT_NEAR(r[1], 2.0f, 1e-6f);
  ArcRotation(zero, y, q);
  EXPECT_FLOAT_EQ(q[3], 1.0f);

  // A transform and its inverse give the point back.
  const float s[4] = {2, 1, 0.5f, 1}, t[4] = {1, 2, 3, 1}, p[3] = {0.3f, -0.7f, 1.1f};
  const float rot[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  float a[4], b[4];
  SqtTransform(s, rot, t, p, a);
  SqtInverseTransform(s, rot, t, a, b);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], p[i], 1e-5f);
  EXPECT_FLOAT_EQ(b[3], 1.0f);
}

// Root 0, upper bone 1 at the root, middle bone 2 one unit below, end bone 3 one unit below that; the
// middle bone bent 60 degrees about x.
class QvglIk : public EvalTest {
 protected:
  void Build(LinkedImage& li, uint32_t aims = 0) {
    body = MakeBody(li.img, {-1, 0, 1, 2}, {{0, 0, 0}, {0, 0, 0}, {0, -1, 0}, {0, -1, 0}});
    li.img.F32(body.pose + 16 + 4 * body.Rot(2), 0.5f);
    li.img.F32(body.pose + 16 + 4 * (body.Rot(2) + 3), std::sqrt(0.75f));
    uint32_t steps = 1 + aims;
    set = li.img.Take(Ik::Size(1, aims) + 16, 16);
    li.img.U16(set + 2, static_cast<uint16_t>(steps));
    li.img.U16(set + 4, 1);
    li.img.U16(set + 6, static_cast<uint16_t>(aims));
    uint32_t rec = set + 16;
    li.img.U16(rec + 2, 1);
    li.img.U16(rec + 4, 2);
    li.img.U16(rec + 6, 3);
    li.img.F32(rec + 64, 1.0f);  // bend axis x
    li.img.F32(rec + 48 + 8, 1.0f);  // pole z
    li.img.F32(rec + 80 + 12, 1.0f);  // end point at the end bone's origin
    for (uint32_t i = 0; i < steps; ++i) li.img.U8(set + 16 + 96 + 48 * aims + i, static_cast<uint8_t>(i));
  }
  void Bind(LinkedImage& li) {
    ASSERT_TRUE(PoseDofMap::Bind(QvglCore::DataImage::Of(li.At(body.map)), li.At(body.map), &map) == 1);
    ASSERT_TRUE(Skeleton::Bind(QvglCore::DataImage::Of(li.At(body.skeleton)), li.At(body.skeleton), &skel) == 1);
    ik = IkBody{&map, &skel, li.F(body.pose + 16)};
    ASSERT_TRUE(Ik::Bind(li.At(set), Ik::Size(1, 0) + 200, &set_));
  }
  void Tip(float out[4]) {
    const float origin[3] = {0, 0, 0};
    ASSERT_TRUE(PointToBone(ik, 3, 0, origin, out));
  }
  float Distance(const float a[3], const float b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  }
  Body body;
  uint32_t set = 0;
  PoseDofMap map;
  Skeleton skel;
  IkBody ik{};
  Ik set_;
};

TEST_F(QvglIk, TwoBoneChainReachesTargetsAndStraightensOutOfReach) {
  LinkedImage li;
  Build(li);
  li.Link();
  Bind(li);
  float bindTip[4];
  Tip(bindTip);
  ASSERT_TRUE(Ik::SetupTwoBone(set_.TwoBone(0), ik));
  EXPECT_NEAR(QvglCore::LoadF(set_.TwoBone(0) + 8), 3.0f, 1e-5f);   // |U|^2 + |lower|^2 + 1
  EXPECT_NEAR(QvglCore::LoadF(set_.TwoBone(0) + 12), 2.0f, 1e-5f);  // 2 |U| b

  // The bind pose's own tip is reached again.
  ASSERT_TRUE(Ik::SolveTwoBone(set_.TwoBone(0), bindTip, ik));
  float tip[4];
  Tip(tip);
  EXPECT_LT(Distance(tip, bindTip), 1e-3f);

  // Targets within reach, in front and to the side.
  // The knee turns into the plane of the target and the pole (z).
  for (const auto& target : {std::array<float, 3>{0.3f, -1.2f, 0.5f}, std::array<float, 3>{-0.8f, -0.4f, 0.9f}}) {
    ASSERT_TRUE(Ik::SolveTwoBone(set_.TwoBone(0), target.data(), ik));
    Tip(tip);
    EXPECT_LT(Distance(tip, target.data()), 1e-3f) << target[0];
    float knee[4];
    const float origin[3] = {0, 0, 0};
    ASSERT_TRUE(PointToBone(ik, 2, 0, origin, knee));
    const float pole[3] = {0, 0, 1};
    float n[3] = {target[1] * pole[2] - target[2] * pole[1], target[2] * pole[0] - target[0] * pole[2],
                  target[0] * pole[1] - target[1] * pole[0]};
    EXPECT_NEAR(knee[0] * n[0] + knee[1] * n[1] + knee[2] * n[2], 0.0f, 1e-3f) << target[0];
  }

  // Out of reach: the limb straightens (the bend is the rest rotation) and points at the target.
  const float far[3] = {0, -3, 4};
  ASSERT_TRUE(Ik::SolveTwoBone(set_.TwoBone(0), far, ik));
  Tip(tip);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(tip[i]));
  EXPECT_NEAR(Distance(tip, std::array<float, 3>{0, 0, 0}.data()), 2.0f, 1e-4f);
  EXPECT_NEAR(tip[1] / 2.0f, -3.0f / 5.0f, 1e-3f);
  EXPECT_NEAR(tip[2] / 2.0f, 4.0f / 5.0f, 1e-3f);
  // Closer than the folded limb: folded, and still finite.
  const float near[3] = {0, 0, 0};
  ASSERT_TRUE(Ik::SolveTwoBone(set_.TwoBone(0), near, ik));
  Tip(tip);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(tip[i]));
}

TEST_F(QvglIk, AimChainsPutTheOffsetRayThroughTheTargetInSolveOrder) {
  LinkedImage li;
  Build(li, 2);
  // Two aim chains on bone 1: direction -y from an offset that has a part along the direction.
  for (uint32_t i = 0; i < 2; ++i) {
    uint32_t rec = set + 16 + 96 + 48 * i;
    li.img.U16(rec + 2, 1);
    li.img.F32(rec + 16 + 4, -1.0f);
    li.img.F32(rec + 32, 0.2f);
    li.img.F32(rec + 32 + 4, -0.3f);
  }
  // Solve order: the two-bone chain 0, then chain 2, then chain 1.
  li.img.U8(set + 16 + 96 + 96, 0);
  li.img.U8(set + 16 + 96 + 97, 2);
  li.img.U8(set + 16 + 96 + 98, 1);
  li.Link();
  Bind(li);
  ASSERT_TRUE(Ik::Bind(li.At(set), Ik::Size(1, 2), &set_));
  for (uint32_t i = 0; i < 2; ++i) Ik::SetupAim(set_.Aim(i));
  EXPECT_NEAR(QvglCore::LoadF(set_.Aim(0) + 4), -0.6f, 1e-6f);

  float targets[3][4] = {{0.3f, -1.2f, 0.5f, 1}, {1.0f, -1.0f, 0.5f, 1}, {-2.0f, 0.5f, 0.0f, 1}};
  ASSERT_TRUE(Ik::SetupTwoBone(set_.TwoBone(0), ik));
  set_.Solve(&targets[0][0], ik);
  // Chain 1 was solved after chain 2, so bone 1 aims along chain 1's ray.
  float o[3] = {0.2f, -0.3f, 0}, od[3] = {0.2f, -1.3f, 0};
  float a[4], b[4];
  ASSERT_TRUE(PointToBone(ik, 1, 0, o, a));
  ASSERT_TRUE(PointToBone(ik, 1, 0, od, b));
  float ray[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  float to[3] = {targets[1][0] - a[0], targets[1][1] - a[1], targets[1][2] - a[2]};
  float cross[3] = {ray[1] * to[2] - ray[2] * to[1], ray[2] * to[0] - ray[0] * to[2], ray[0] * to[1] - ray[1] * to[0]};
  EXPECT_LT(std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]), 2e-3f);
  EXPECT_GT(ray[0] * to[0] + ray[1] * to[1] + ray[2] * to[2], 0.0f);  // ahead along the ray
}

TEST_F(QvglIk, EvaluatorSolvesTheBoundSetAndSkipsBadChains) {
  LinkedImage li;
  Build(li);
  li.img.U8(set + 16 + 96, 5);  // a chain number beyond the set
  li.Link();
  Bind(li);
  float positions[4] = {0.3f, -1.2f, 0.5f, 1};
  Instance inst(4, 0);
  inst.Bind(0, positions);
  inst.Bind(1, li.At(set));
  inst.Bind(2, li.At(body.skeleton));
  inst.Bind(3, li.At(body.pose));
  float before[4], tip[4];
  Tip(before);
  IkEval::Evaluate(inst.get());
  Tip(tip);
  EXPECT_EQ(std::memcmp(before, tip, 16), 0);
  li.At(set + 16 + 96)[0] = 0;
  ASSERT_TRUE(Ik::SetupTwoBone(set_.TwoBone(0), ik));
  IkEval::Evaluate(inst.get());
  Tip(tip);
  EXPECT_LT(Distance(tip, positions), 1e-3f);
  // A middle bone beyond the skeleton leaves the pose alone.
  li.At(set + 16)[4] = 40;
  positions[0] = -0.3f;
  IkEval::Evaluate(inst.get());
  float after[4];
  Tip(after);
  EXPECT_EQ(std::memcmp(after, tip, 16), 0);
}

}  // namespace

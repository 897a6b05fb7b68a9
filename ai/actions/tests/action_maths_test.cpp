#include "ai/actions/states/action_maths.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>

#include "ai/actions/interface.h"
#include "ai/actions/states/carrier_state.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"

namespace {

TEST(ActionMaths, QuadraticRootCounts) {
  float r1 = 99.0f, r2 = 99.0f;
  EXPECT_EQ(MATH_solveQuadratic(0.0f, 0.0f, 5.0f, &r1, &r2), 0);
  EXPECT_EQ(MATH_solveQuadratic(0.0f, 2.0f, -4.0f, &r1, &r2), 1);  // linear
  EXPECT_FLOAT_EQ(r1, 2.0f);
  EXPECT_FLOAT_EQ(r2, 2.0f);
  EXPECT_EQ(MATH_solveQuadratic(1.0f, -4.0f, 4.0f, &r1, &r2), 1);  // (t - 2)^2: one root
  EXPECT_FLOAT_EQ(r1, 2.0f);
  EXPECT_EQ(r2, r1);
  EXPECT_EQ(MATH_solveQuadratic(1.0f, 0.0f, 1.0f, &r1, &r2), 0);
  // b < 0 gives the roots of the negated equation.
  float s1 = 0.0f, s2 = 0.0f;
  ASSERT_EQ(MATH_solveQuadratic(1.0f, -5.0f, 6.0f, &r1, &r2), 2);
  ASSERT_EQ(MATH_solveQuadratic(-1.0f, 5.0f, -6.0f, &s1, &s2), 2);
  EXPECT_FLOAT_EQ(std::min(r1, r2), 2.0f);
  EXPECT_FLOAT_EQ(std::max(r1, r2), 3.0f);
  EXPECT_FLOAT_EQ(std::min(s1, s2), 2.0f);
  EXPECT_FLOAT_EQ(std::max(s1, s2), 3.0f);
}

TEST(ActionMaths, ClampedInterpolation) {
  EXPECT_FLOAT_EQ(AIMATH_inverseLerpClamped(10.0f, 20.0f, 15.0f), 0.5f);
  EXPECT_FLOAT_EQ(AIMATH_inverseLerpClamped(10.0f, 20.0f, 30.0f), 1.0f);
  EXPECT_FLOAT_EQ(AIMATH_inverseLerpClamped(10.0f, 20.0f, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(AIMATH_lerpClamped(2.0f, 4.0f, 0.25f), 2.5f);
  EXPECT_FLOAT_EQ(AIMATH_lerpClamped(2.0f, 4.0f, 7.0f), 4.0f);
}

TEST(ActionMaths, RelativeMotion) {
  RelativeMotion m;
  // The same velocity: the closest approach is now.
  const Vec3 a{0.0f, 0.0f, 0.0f}, b{30.0f, 0.0f, 40.0f}, v{1.0f, 0.0f, 1.0f};
  m.Init(&a, &v, &b, &v);
  float t = 5.0f;
  EXPECT_FLOAT_EQ(m.ClosestApproach(&t), 2500.0f);
  EXPECT_EQ(t, 0.0f);
  // Approaching head on from 100 at 2 a tick: within 20 after 40 ticks, closest at 50.
  const Vec3 far{100.0f, 0.0f, 0.0f}, still{}, toward{-2.0f, 0.0f, 0.0f};
  m.Init(&far, &toward, &still, &still);
  EXPECT_NEAR(m.TimeToDistance(20.0f), 40.0f, 1e-3f);
  EXPECT_NEAR(m.ClosestApproach(&t), 0.0f, 1e-3f);
  EXPECT_NEAR(t, 50.0f, 1e-3f);
  // Already within and parting: 0; both crossings in the past: -1.
  const Vec3 near{10.0f, 0.0f, 0.0f}, away{2.0f, 0.0f, 0.0f};
  m.Init(&near, &away, &still, &still);
  EXPECT_EQ(m.TimeToDistance(20.0f), 0.0f);
  const Vec3 gone{100.0f, 0.0f, 0.0f};
  m.Init(&gone, &away, &still, &still);
  EXPECT_EQ(m.TimeToDistance(20.0f), -1.0f);
}

TEST(ActionMaths, RayAlongTheCylinderAxis) {
  const Vec3 p0{1.0f, 0.0f, 0.0f}, d{0.0f, 1.0f, 0.0f}, a{0.0f, 5.0f, 0.0f}, u{0.0f, 1.0f, 0.0f};
  float tIn = 0.0f, tOut = 0.0f, tMid = 42.0f;
  Vec3 n1{}, n2{};
  ASSERT_TRUE(GEOM_rayCylinder(&p0, &d, &a, &u, 2.0f, &tIn, &tOut, &tMid, &n1, &n2));
  EXPECT_EQ(tIn, 1.17549435e-38f);
  EXPECT_EQ(tOut, 3.40282347e+38f);
  EXPECT_EQ(tMid, 42.0f);
  EXPECT_EQ(n1.y, -1.0f);
  EXPECT_EQ(n2.y, -1.0f);
  EXPECT_EQ(n1.x, 0.0f);
  // Outside the radius: no hit.
  const Vec3 out{3.0f, 0.0f, 0.0f};
  EXPECT_FALSE(GEOM_rayCylinder(&out, &d, &a, &u, 2.0f, &tIn, &tOut, &tMid, &n1, &n2));
}

TEST(ActionMaths, RayAcrossTheCylinder) {
  // Along +x at z = 0 through a vertical cylinder of radius 2 at x = 10: in at 8, out at 12.
  const Vec3 p0{0.0f, 0.0f, 0.0f}, d{1.0f, 0.0f, 0.0f}, a{10.0f, 0.0f, 0.0f}, u{0.0f, 1.0f, 0.0f};
  float tIn = 0.0f, tOut = 0.0f, tMid = 0.0f;
  Vec3 n1{}, n2{};
  ASSERT_TRUE(GEOM_rayCylinder(&p0, &d, &a, &u, 2.0f, &tIn, &tOut, &tMid, &n1, &n2));
  EXPECT_NEAR(tIn, 8.0f, 1e-4f);
  EXPECT_NEAR(tOut, 12.0f, 1e-4f);
  EXPECT_NEAR(tMid, 10.0f, 1e-4f);
  // Off by 3 across the axis: a miss.
  const Vec3 wide{0.0f, 0.0f, 3.0f};
  EXPECT_FALSE(GEOM_rayCylinder(&wide, &d, &a, &u, 2.0f, &tIn, &tOut, &tMid, &n1, &n2));
}

class ActionPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&g_aiEngine, 0, sizeof g_aiEngine);
    std::memset(static_cast<void*>(&g_ballSim), 0, sizeof g_ballSim);
    FIELD_init(3456.0f, 5280.0f, 0, 0);
    body = std::make_unique<PlayerBody>();
    player = std::make_unique<AiPlayer>();
    std::memset(body.get(), 0, sizeof *body);
    std::memset(static_cast<void*>(player.get()), 0, sizeof *player);
    player->actor = body.get();
    player->role = 4;
  }
  std::unique_ptr<PlayerBody> body;
  std::unique_ptr<AiPlayer> player;
};

TEST_F(ActionPlayer, HeadingsNearTheTouchLineAreLaidAlongIt) {
  body->position = {g_fieldGeometry.halfWidth - 100.0f, 0.0f, 0.0f};
  struct Case {
    float in, out;
  } cases[] = {{0.05f, 0.0f}, {0.45f, 0.5f}, {0.3f, 0.3f}, {5.0f / 72.0f, 5.0f / 72.0f}, {0.0f, 0.0f},
               {-0.05f, -0.05f}};
  for (const Case& c : cases) EXPECT_EQ(TRAP_limitHeadingAtEdges(c.in, player.get()), c.out) << c.in;
  // Near the -x line the mirror bands apply.
  body->position.x = -body->position.x;
  EXPECT_EQ(TRAP_limitHeadingAtEdges(-0.05f, player.get()), 0.0f);
  EXPECT_EQ(TRAP_limitHeadingAtEdges(-0.45f, player.get()), -0.5f);
  // In the middle of the pitch nothing changes.
  body->position = {0.0f, 0.0f, 0.0f};
  EXPECT_EQ(TRAP_limitHeadingAtEdges(0.2f, player.get()), 0.2f);
}

TEST_F(ActionPlayer, AReleaseWithinTwelveTicksIsATap) {
  g_aiEngine.matchTick = 100;
  g_ballSim.livePos.y = 60.0f;
  TRAP_notePress(player.get());
  BallCarrierState* s = CARRIER_state(player.get());
  EXPECT_EQ(s->trapPressKind, 2);
  EXPECT_EQ(s->trapPressHeld, 1);
  g_aiEngine.matchTick = 111;
  TRAP_noteRelease(player.get());
  EXPECT_EQ(s->trapPressHeld, 0);
  TRAP_notePress(player.get());
  g_aiEngine.matchTick = 123;
  TRAP_noteRelease(player.get());
  EXPECT_EQ(s->trapPressHeld, 1);
  // A goalkeeper's presses are not recorded.
  std::memset(player->scratch, 0, sizeof player->scratch);
  player->role = 0;
  TRAP_notePress(player.get());
  EXPECT_EQ(s->trapPressHeld, 0);
}

TEST_F(ActionPlayer, ContestSideFollowsTheFacing) {
  auto other = std::make_unique<AiPlayer>();
  auto otherBody = std::make_unique<PlayerBody>();
  std::memset(static_cast<void*>(other.get()), 0, sizeof *other);
  std::memset(otherBody.get(), 0, sizeof *otherBody);
  other->actor = otherBody.get();
  body->heading = 0.0f;  // facing +z
  struct Case {
    Vec3 at;
    int32_t side;
  } cases[] = {{{0.0f, 0.0f, 50.0f}, 0}, {{0.0f, 0.0f, -50.0f}, 1}, {{50.0f, 0.0f, 0.0f}, 2}, {{-50.0f, 0.0f, 0.0f}, 3}};
  for (const Case& c : cases) {
    otherBody->position = c.at;
    EXPECT_EQ(STRIKE_contestSide(player.get(), other.get()), c.side) << c.at.x << "," << c.at.z;
  }
}

}  // namespace

// The lob, the six crosses and the clearance: their targets, apexes and flight times from the user
// keys, and where the engine's ball physics puts the ball when it is kicked there.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/kicks/ball/kick_solver.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/passing/pass_evaluator.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "ai/kicks/tests/kick_fixture.h"

namespace {

// The sample's values, in feet.
constexpr int32_t kLob[4] = {30, 180, 6, 30};
constexpr float kMaxLob = 180.0f * 16.0f;

class PassLobs : public kicktest::TwoSides {
 protected:
  void SetUp() override {
    TwoSides::SetUp();
    const std::pair<const char*, int> keys[] = {
        {"MIN_USER_LOB_DIST", kLob[0]},          {"MAX_USER_LOB_DIST", kLob[1]},
        {"MIN_USER_LOB_HEIGHT", kLob[2]},        {"MAX_USER_LOB_HEIGHT", kLob[3]},
        {"MIN_USER_CROSS_DIST", 60},             {"MAX_USER_CROSS_DIST", 210},
        {"BASE_USER_GROUNDCROSS_DIST", 100},     {"BASE_USER_GROUNDEARLYCROSS_DIST", 120},
        {"BASE_USER_LOWCROSS_DIST", 110},        {"BASE_USER_LOWEARLYCROSS_DIST", 130},
        {"MIN_USER_CROSS_HEIGHT", 10},           {"MAX_USER_CROSS_HEIGHT", 20},
        {"MIN_USER_LOWCROSS_HEIGHT", 3},         {"MAX_USER_LOWCROSS_HEIGHT", 8},
        {"MIN_USER_GROUNDCROSS_HEIGHT", 1},      {"MAX_USER_GROUNDCROSS_HEIGHT", 2},
        {"MIN_USER_CLEARANCE_DIST", 90},         {"MAX_USER_CLEARANCE_DIST", 240},
        {"VARBIND_MIN_USER_CLEARANCE_HEIGHT", 12}, {"MAX_USER_CLEARANCE_HEIGHT", 45},
    };
    for (const auto& [k, v] : keys) tunables_.Set(k, v);
    carrier = TEAM_getPlayer(0, 6);
  }
  // The carrier at the point facing the aim with the ball at his feet; team 0 attacks +z.
  PassEvaluator Evaluator(int32_t kind, Vec3 at, float aim, float power, float skill) {
    Place(carrier, at);
    carrier->actor->heading = aim;
    Vec3 ball = at;
    MATH_pointAtHeading(&at, 20.0f, aim, &ball);
    BALL_placeAt(&ball, false);
    PassEvaluator e{};
    e.kind = kind;
    e.carrier = carrier;
    e.kickPoint = g_ballSim.livePos;
    e.aim = e.aimCopy = e.scoringAim = aim;
    e.power = power;
    e.carrierFacing = aim;
    e.attackHeading = 0.0f;
    e.attackSign = 1;
    e.passing = e.crossing = e.longBalls = e.passQuality = skill;
    e.notPassing = e.notCrossing = e.notLongBalls = e.notPassQuality = 1.0f - skill;
    e.curlScale = 1.0f;
    return e;
  }
  // Kicks the ball at the target, as the lobs and clearances are kicked (the table launch for the
  // ticks) or as the crosses are (the launch over the apex, within the ball's speed limits), and
  // follows it: how near the target it comes at a playable height (below 40).
  static float Miss(const Vec3& target, int32_t ticks, float apex = 0.0f) {
    if (apex > 0.0f) {
      Vec3 v{};
      BALL_apexLaunchVelocity(&g_ballSim.livePos, &target, 0.0f, apex, false, 32.0f, 20.0f, &v);
      BALL_kickWithVelocity(nullptr, &v, 0.0f, 0.0f, 0, 1);
    } else {
      BALL_launchKick(nullptr, &target, ticks, 0.0f, 0, false, true);
    }
    float best = 1e9f;
    for (int32_t i = 0; i < ticks + 150; ++i) {
      Ticks(1);
      if (g_ballSim.livePos.y < 40.0f) best = std::fmin(best, DistXZ(g_ballSim.livePos, target));
    }
    return best;
  }
  static float DistXZ(const Vec3& a, const Vec3& b) { return MATH_sqrt(MATH_distSqXZ(&a, &b)); }
  AiPlayer* carrier = nullptr;
};

TEST_F(PassLobs, FullPowerLobReachesTheLongestLobBeforeItsError) {
  for (float aim : {0.0f, 0.125f, 0.5f}) {
    PassEvaluator e = Evaluator(PASS_LOB, {0.0f, 0.0f, 0.0f}, aim, 1.0f, 1.0f);
    // Facing square to the aim: the error moves the ball sideways only.
    e.carrierFacing = ANGLE_wrap(aim + 0.25f);
    Vec3 target{};
    int32_t ticks = 0;
    e.TargetLob(&target, &ticks, 0);
    const float ahead = (target.x - e.kickPoint.x) * MATH_sin(aim) + (target.z - e.kickPoint.z) * MATH_cos(aim);
    EXPECT_NEAR(ahead, kMaxLob * (0.8f + 0.2f * std::fabs(MATH_sin(aim))), 1.0f) << aim;
    EXPECT_LE(DistXZ(target, e.kickPoint), kMaxLob + 0.5f) << aim;
    EXPECT_GT(ticks, 25) << aim;
    // The ball comes down within a couple of yards of the target.
    EXPECT_LT(Miss(target, ticks), 96.0f) << aim;
  }
}

TEST_F(PassLobs, LobPowerForADistanceGivesThatLob) {
  PassEvaluator e = Evaluator(PASS_LOB, {0.0f, 0.0f, -1000.0f}, 0.0f, 0.0f, 1.0f);
  e.carrierFacing = 0.25f;
  for (float want : {900.0f, 1500.0f, 2000.0f}) {
    e.power = e.LobPowerForDistance(want, e.aim);
    Vec3 target{};
    int32_t ticks = 0;
    e.TargetLob(&target, &ticks, 0);
    EXPECT_NEAR(target.z - e.kickPoint.z, want, 40.0f) << want;
  }
  EXPECT_FLOAT_EQ(e.LobPowerForDistance(kMaxLob, 0.25f), 1.0f);
  EXPECT_FLOAT_EQ(e.LobPowerForDistance(100.0f, 0.25f), 0.0f);
  EXPECT_FLOAT_EQ(e.CrossDistanceFraction(60.0f * 16.0f), 0.0f);
  EXPECT_FLOAT_EQ(e.CrossDistanceFraction(135.0f * 16.0f), 0.5f);
  EXPECT_FLOAT_EQ(e.CrossDistanceFraction(5000.0f), 1.0f);
}

TEST_F(PassLobs, EveryCrossLandsInTheBoxFromEitherWing) {
  const FieldGeometry& f = g_fieldGeometry;
  struct Kind {
    int32_t kind;
    float minApex, maxApex;
  };
  const Kind kinds[] = {{PASS_CROSS_HIGH, 160.0f, 400.0f},        {PASS_CROSS_LOW, 48.0f, 128.0f},
                        {PASS_CROSS_GROUND, 16.0f, 32.0f},        {PASS_CROSS_DEEP_HIGH, 168.0f, 400.0f},
                        {PASS_CROSS_DEEP_LOW, 50.0f, 135.0f},     {PASS_CROSS_DEEP_GROUND, 16.0f, 34.0f}};
  for (const Kind& k : kinds) {
    for (float wing : {1.0f, -1.0f}) {
      const bool early = k.kind >= PASS_CROSS_DEEP_HIGH;
      const Vec3 at = {wing * 1400.0f, 0.0f, early ? 1500.0f : 2300.0f};
      // Aimed at the penalty spot.
      const Vec3 spot = {0.0f, 0.0f, f.halfLength - 576.0f};
      PassEvaluator e = Evaluator(k.kind, at, ANGLE_headingXZ(&at, &spot), 0.7f, 0.6f);
      Vec3 target{};
      int32_t ticks = 0;
      float apex = 0.0f;
      e.TargetCross(&target, &ticks, &apex, 0);
      const auto where = ::testing::Message() << "kind " << k.kind << " wing " << wing;
      EXPECT_GE(apex, k.minApex) << where;
      EXPECT_LE(apex, k.maxApex) << where;
      EXPECT_GE(ticks, 25) << where;
      // Into the box, on the far side of the kick point for the low and ground ones.
      EXPECT_LT(std::fabs(target.x), f.penaltyAreaHalfWidth + 200.0f) << where;
      EXPECT_GT(target.z, f.halfLength - 1300.0f) << where;
      EXPECT_LT(target.z, f.halfLength) << where;
      const float miss = Miss(target, ticks, apex);
      EXPECT_LT(miss, 96.0f) << where;
    }
  }
}

TEST_F(PassLobs, HighCrossApexStaysBelow400AndEarlyGroundCrossKeepsItsCurl) {
  // A poor crosser at full power: his apex would pass 400; nobody near the target raises it further.
  for (float power : {1.0f, 0.9f}) {
    PassEvaluator e = Evaluator(PASS_CROSS_HIGH, {1500.0f, 0.0f, 2500.0f}, -0.3f, power, 0.0f);
    Vec3 target{};
    int32_t ticks = 0;
    float apex = 0.0f;
    e.TargetCross(&target, &ticks, &apex, 0);
    EXPECT_LE(apex, 400.0f) << power;
    EXPECT_GT(apex, 300.0f) << power;
  }
  // A fair crosser: with a team-mate waiting at the target the apex is his own; with nobody near it is
  // floated higher for the runner, to 400 and no more.
  float apexes[2] = {};
  for (int32_t waiting = 1; waiting >= 0; --waiting) {
    PassEvaluator e = Evaluator(PASS_CROSS_HIGH, {1400.0f, 0.0f, 2300.0f}, -0.22f, 0.7f, 0.6f);
    Vec3 target{};
    int32_t ticks = 0;
    e.TargetCross(&target, &ticks, &apexes[waiting], 0);
    Place(TEAM_getPlayer(0, 9), waiting ? target : Vec3{0.0f, 0.0f, -2600.0f});
    e.TargetCross(&target, &ticks, &apexes[waiting], 0);
  }
  EXPECT_LT(apexes[1], 350.0f);
  EXPECT_GT(apexes[0], apexes[1]);
  EXPECT_LE(apexes[0], 400.0f);

  PassEvaluator e = Evaluator(PASS_CROSS_DEEP_GROUND, {1400.0f, 0.0f, 1500.0f}, -0.2f, 0.5f, 0.5f);
  Vec3 target{};
  int32_t ticks = 0;
  float apex = 0.0f;
  e.TargetCross(&target, &ticks, &apex, 0);
  EXPECT_FLOAT_EQ(e.curlScale, 0.75f);
  EXPECT_FLOAT_EQ(e.spin, 0.0f);
  EXPECT_TRUE(e.cross.ground && e.cross.early && !e.cross.low);
}

TEST_F(PassLobs, ClearanceAlongTheFacingUnpressedGoesTheFullWay) {
  PassEvaluator e = Evaluator(PASS_CLEARANCE, {300.0f, 0.0f, -1200.0f}, 0.0f, 1.0f, 0.5f);
  Vec3 target{};
  int32_t ticks = 0;
  e.TargetClearance(&target, &ticks, 0);
  EXPECT_NEAR(target.x, 300.0f, 0.01f);
  EXPECT_NEAR(target.z - -1200.0f, 240.0f * 16.0f, 0.5f);
  EXPECT_EQ(ticks, static_cast<int32_t>(BALL_flightTimeOverApex(g_ballSim.livePos.y, 45.0f * 16.0f, 0.0f)));
  EXPECT_LT(Miss(target, ticks), 96.0f);
}

TEST_F(PassLobs, UrgentClearanceGoesRoundAnOpponentOnTheBall) {
  // In his own box with an attacker on the ball's line up the pitch: 20 degrees off it, the side
  // nearer his facing.
  const Vec3 at = {-300.0f, 0.0f, -2300.0f};
  PassEvaluator e = Evaluator(PASS_CLEARANCE, at, 0.0f, 1.0f, 0.5f);
  e.carrierFacing = 0.02f;
  carrier->actor->heading = 0.02f;
  AiPlayer* attacker = TEAM_getPlayer(1, 9);
  Place(attacker, {at.x, 0.0f, at.z + 120.0f});
  Vec3 target{};
  int32_t ticks = 0;
  e.TargetClearance(&target, &ticks, 0);
  EXPECT_NEAR(ANGLE_headingXZ(&at, &target), 0.0556f, 1e-3f);
  // Facing his own goal, the attack heading and both sides of it lie beyond the tolerance; from the
  // wing of the box he hooks it out towards his touch line.
  e.carrierFacing = 0.5f;
  carrier->actor->heading = 0.5f;
  e.TargetClearance(&target, &ticks, 0);
  const float h = ANGLE_headingXZ(&at, &target);
  EXPECT_LT(h, 0.0f);  // towards -x, his side of the pitch
  EXPECT_GT(std::fabs(ANGLE_wrap(h - 0.5f)), 0.2f);
}

}  // namespace

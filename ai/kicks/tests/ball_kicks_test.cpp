// The kick solver against the ball's own drag model, and the kicks' launches.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/kicks/interface.h"
#include "foundation/tunables/mirelin.h"
#include "match/core/geometry.h"
#include "ai/kicks/tests/kick_fixture.h"
#include "match/tests/ball_fixture.h"

namespace {

using balltest::BallTest;

using Kicks = kicktest::FlightTables;

// The ball's vertical step in the air: the position moves by the velocity, then the velocity decays
// and gravity adds.
struct Vertical {
  float y, vy;
  void Step() {
    y += vy;
    vy = vy - g_ballSim.airResistanceY * vy + g_ballSim.gravity;
  }
};

// The ball along the ground: the position moves by the velocity, then the rolling friction slows it.
float horizontalReach(float v, int ticks) {
  float x = 0.0f;
  for (int i = 0; i < ticks; ++i) {
    x += v;
    v *= g_ballSim.rollingCoeff;
  }
  return x;
}

TEST(KickMaths, OwnExponentialAndLambertW) {
  for (double x : {1.0, -2.5, 10.0, 0.001, -30.0}) EXPECT_NEAR(KICK_exp(x) / std::exp(x), 1.0, 1e-14) << x;
  for (float x : {-0.3678f, -0.35f, -0.25f, -0.1840f}) {
    float w0 = 0.0f, wm1 = 0.0f;
    ASSERT_TRUE(KICK_lambertW0(x, &w0)) << x;
    ASSERT_TRUE(KICK_lambertWm1(x, &wm1)) << x;
    EXPECT_NEAR(w0 * std::exp(w0), x, 2e-4) << x;
    EXPECT_NEAR(wm1 * std::exp(wm1), x, 2e-4) << x;
    EXPECT_GE(w0, -1.0f);
    EXPECT_LE(wm1, -1.0f);
  }
  // Off the tables the lookup fails.
  float w = 0.0f;
  EXPECT_FALSE(KICK_lambertW0(-0.1f, &w));
  EXPECT_FALSE(KICK_lambertWm1(-0.4f, &w));
  EXPECT_FALSE(KICK_lambertW0(0.5f, &w));
}

TEST_F(Kicks, ClosedFormsMatchTheDragModel) {
  // Horizontal: the launch speed covers d in t ticks.
  for (float t : {10.0f, 60.0f, 200.0f}) {
    const float v = BALL_speedForDistanceInTime(1000.0f, t);
    EXPECT_NEAR(horizontalReach(v, static_cast<int>(t)), 1000.0f, 0.5f) << t;
  }
  EXPECT_EQ(BALL_speedForDistanceInTime(1000.0f, 0.4f), 15.0f);

  // Vertical: from 10 up to 40 in 50 ticks.
  Vertical b{10.0f, BALL_vyForHeightChange(10.0f, 40.0f, 50.0f)};
  for (int i = 0; i < 50; ++i) b.Step();
  EXPECT_NEAR(b.y, 40.0f, 0.05f);
  EXPECT_EQ(BALL_vyForHeightChange(0.0f, 10.0f, 0.2f), 15.0f);

  // The apex comes after t ticks: the vertical speed changes sign there.
  Vertical a{0.0f, BALL_vyForApexTime(30.0f)};
  for (int i = 0; i < 30; ++i) a.Step();
  EXPECT_NEAR(a.vy, 0.0f, 1e-3f);

  // The time to rise to an apex and the speed for it: the flight peaks at that height.
  const float ta = BALL_timeToApexHeight(0.0f, 200.0f);
  ASSERT_GT(ta, 0.0f);
  Vertical p{0.0f, BALL_vyForApexTime(ta)};
  float peak = 0.0f;
  for (int i = 0; i < 200; ++i) {
    p.Step();
    peak = std::max(peak, p.y);
  }
  EXPECT_NEAR(peak, 200.0f, 3.0f);

  // Launched from the ground it passes height 0 at the launch and at the landing.
  float down = 0.0f, up = 0.0f;
  ASSERT_TRUE(BALL_timesToHeight(0.0f, 0.0f, 5.0f, &down, &up));
  EXPECT_NEAR(up, 0.0f, 0.5f);
  Vertical f{0.0f, 5.0f};
  int landing = 0;
  while (landing < 200) {
    f.Step();
    ++landing;
    if (f.y <= 0.0f) break;
  }
  EXPECT_NEAR(down, static_cast<float>(landing), 1.0f);

  // The flight that rises to 200 and comes down again has its apex there.
  ASSERT_TRUE(BALL_timesToHeight(0.0f, 0.0f, BALL_vyForApexTime(ta), &down, &up));
  EXPECT_NEAR(BALL_apexHeightFor(0.0f, 0.0f, down), 200.0f, 3.0f);
  EXPECT_NEAR(BALL_flightTimeOverApex(0.0f, 200.0f, 0.0f), down + 0.5f, 1e-3f);
}

TEST_F(Kicks, AutomaticBackspin) {
  Mirelin::Instance().SetFloat("AUTO_BACKSPIN_MULTIPLIER", 1.5f);
  const struct {
    float vy, vh, backspin;
  } cases[] = {
      {3.0f, 20.0f, 0.0f},    // 3 x 6 <= 20: a flat ball has none
      {10.0f, 20.0f, 0.75f},  // multiplier x 0.5
      {30.0f, 20.0f, 1.0f},   // at most 1
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(BALL_applyAutoBackspin(c.vy, c.vh), c.backspin) << c.vy;
  Mirelin::Instance().Remove("AUTO_BACKSPIN_MULTIPLIER");
  EXPECT_EQ(BALL_applyAutoBackspin(10.0f, 20.0f), 0.0f);
}

TEST_F(Kicks, GroundLaunchOverItsLimitGoesAt35) {
  const Vec3 from{0.0f, 0.0f, 0.0f}, to{0.0f, 0.0f, 800.0f};
  Vec3 v{};
  // 800 units in 21 ticks needs about 40 a tick.
  ASSERT_GT(BALL_speedForDistanceInTime(800.0f, 21.0f), 38.0f);
  EXPECT_TRUE(BALL_groundLaunchVelocity(&from, &to, 21.0f, 30.0f, &v));
  EXPECT_FLOAT_EQ(std::hypot(v.x, v.z), 35.0f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_FALSE(BALL_groundLaunchVelocity(&from, &to, 60.0f, 30.0f, &v));
  EXPECT_NEAR(v.z, BALL_speedForDistanceInTime(800.0f, 60.0f), 1e-4f);
  EXPECT_NEAR(v.x, 0.0f, 1e-4f);
}

// A timed kick along the ground is where it was sent at its tick, by the ball's own prediction (its
// hops and their first landing's re-aim included): short touches, a pass and a long roll.
TEST_F(Kicks, TimedGroundKickArrivesOnTime) {
  const struct {
    Vec3 to;
    int32_t ticks;
  } cases[] = {{{0.0f, 0.0f, 150.0f}, 12}, {{400.0f, 0.0f, 300.0f}, 30}, {{-300.0f, 0.0f, 1400.0f}, 70}};
  for (const auto& c : cases) {
    const Vec3 from{0.0f, 0.0f, 0.0f};
    BALL_placeAt(&from, false);
    BALL_kickToPointTimed(nullptr, &c.to, c.ticks, 0);
    Vec3 at{};
    ASSERT_EQ(BALL_getPredictedAhead(c.ticks, true, &at, nullptr), 2) << c.ticks;
    EXPECT_NEAR(at.x, c.to.x, 4.0f) << c.ticks;
    EXPECT_NEAR(at.z, c.to.z, 4.0f) << c.ticks;
  }
}

// A timed kick's bounce is re-aimed along the ground at the recorded target for the ticks left, keeping
// the bounce's vertical speed; with no tick left the flight is left alone.
TEST_F(Kicks, ARetargetedBounceRollsToItsTargetInTheTicksLeft) {
  Vec3 pos{100.0f, 0.0f, 0.0f};
  BallRetarget r{{100.0f, 0.0f, 700.0f}, 0, 0, 0};
  const Vec3 before{3.0f, 4.5f, -2.0f};
  Vec3 v = before;
  BALL_retargetAfterBounce(&pos, &r, 0, 40, &v);
  EXPECT_NEAR(v.x, 0.0f, 1e-4f);
  EXPECT_NEAR(v.z, BALL_speedForDistanceInTime(700.0f, 40.0f), 1e-4f);
  EXPECT_EQ(v.y, before.y);
  EXPECT_NEAR(horizontalReach(v.z, 40), 700.0f, 0.5f);
  for (int32_t left : {0, -5}) {
    v = before;
    BALL_retargetAfterBounce(&pos, &r, 0, left, &v);
    EXPECT_EQ(v.x, before.x) << left;
    EXPECT_EQ(v.z, before.z) << left;
  }
  BALL_retargetAfterBounce(nullptr, &r, 0, 40, &v);
  BALL_retargetAfterBounce(&pos, nullptr, 0, 40, &v);
  BALL_retargetAfterBounce(&pos, &r, 0, 40, nullptr);
}

TEST_F(Kicks, TableLaunchesAndTheirEdges) {
  const Vec3 from{0.0f, 0.0f, 0.0f}, to{1000.0f, 0.0f, 0.0f};
  Vec3 v{1.0f, 1.0f, 1.0f};
  for (int32_t t : {-1, 480}) {
    EXPECT_EQ(BALL_tableLaunchVelocity(&from, &to, 0.0f, t, &v), 1) << t;
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
  }
  ASSERT_EQ(BALL_tableLaunchVelocity(&from, &to, 0.0f, 60, &v), 0);
  EXPECT_NEAR(std::hypot(v.x, v.z), g_ballTables.carry[60] / 65536.0f * 1000.0f, 1e-3f);
  EXPECT_NEAR(v.z, 0.0f, 1e-3f);  // along +x
  EXPECT_FLOAT_EQ(v.y, BALL_vyForHeightChange(0.0f, 0.0f, 60.0f));

  // A lofted flight shorter than 15 ticks goes along the ground whatever the low flag.
  for (bool low : {false, true}) {
    ASSERT_EQ(BALL_loftedLaunchVelocity(&from, &to, 12, 0.0f, low, &v), 0);
    EXPECT_EQ(v.y, 0.0f);
  }
  // A longer one takes the lofted record's vertical speed.
  ASSERT_EQ(BALL_loftedLaunchVelocity(&from, &to, 80, 0.0f, false, &v), 0);
  EXPECT_EQ(v.y, g_ballTables.loft[79].launchVy);
  EXPECT_NEAR(v.x, 1000.0f / (g_ballTables.loft[79].carryX / 12.0f), 1e-3f);
}

TEST_F(Kicks, LaunchedKickArrivesAtItsTarget) {
  const Vec3 to{900.0f, 0.0f, 400.0f};
  BALL_launchKick(nullptr, &to, 70, 0.0f, 1, false, true);
  Vec3 at{};
  ASSERT_GT(BALL_getPredictedAhead(70, true, &at, nullptr), 0);
  EXPECT_NEAR(at.x, to.x, 3.0f);
  EXPECT_NEAR(at.z, to.z, 3.0f);
  EXPECT_NEAR(at.y, 0.0f, 3.0f);
}

TEST_F(Kicks, KickWithVelocityStartsAFlight) {
  const Vec3 v{3.0f, 0.0f, 12.0f};
  const int32_t serial = g_ballSim.flightSerial;
  BALL_kickWithVelocity(nullptr, &v, 0.02f, 0.9f, 7, 0x2);
  EXPECT_GT(g_ballSim.flightSerial, serial);
  EXPECT_EQ(g_ballSim.ring.launchVel.z, 12.0f);
  EXPECT_EQ(g_ballSim.spinSide, 0.02f);
  EXPECT_EQ(g_ballSim.spinBack, 0.0f);  // a flat ball: the given backspin is replaced
  EXPECT_NE(g_ballSim.ballFlags & BALL_BF_KICK_FROZEN, 0u);
  EXPECT_EQ(g_ballSim.touchRecord, 7);
  BALL_kickWithVelocity(nullptr, &v, 0.0f, 0.0f, 0, 0);
  EXPECT_EQ(g_ballSim.ballFlags & BALL_BF_KICK_FROZEN, 0u);
}

TEST_F(Kicks, Deflections) {
  const Vec3 pos{0.0f, 10.0f, 0.0f};
  const Vec3 up{0.0f, 1.0f, 0.0f}, still{0.0f, 0.0f, 0.0f};
  BallDeflectRequest r;
  BALL_makeDeflectRequest(&r, &up, 0.5f, &still);
  // A still surface: direction (1, 0, 0) and speed 0.
  EXPECT_EQ(r.surfaceDir.x, 1.0f);
  EXPECT_EQ(r.surfaceSpeed, 0.0f);
  EXPECT_EQ(r.retention, 0.8f);

  Vec3 out{};
  float spin = 0.0f;
  const Vec3 falling{0.0f, -10.0f, 0.0f};
  ASSERT_TRUE(BALL_solveDeflection(&pos, &falling, 0.0f, &r, &out, &spin, 0.0f, 1.0f, false, false, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(out.y, 5.0f);  // restitution 0.5
  // A ball already leaving the surface is not deflected.
  const Vec3 rising{0.0f, 4.0f, 0.0f};
  EXPECT_FALSE(BALL_solveDeflection(&pos, &rising, 0.0f, &r, &out, &spin, 0.0f, 1.0f, false, false, 0.0f, 0.0f));
  g_ballSim.velocity = rising;
  const int32_t serial = g_ballSim.flightSerial;
  EXPECT_FALSE(BALL_kickToPoint(nullptr, &r, 0.0f, 1.0f, false, false, 0.0f, -1.0f));
  EXPECT_EQ(g_ballSim.flightSerial, serial);
  // With the heading mode the deflected ball leaves along the heading given.
  const Vec3 slanted{6.0f, -10.0f, 0.0f};
  ASSERT_TRUE(BALL_solveDeflection(&pos, &slanted, 0.0f, &r, &out, &spin, 0.0f, 1.0f, false, true, 0.0f, 0.0f));
  EXPECT_NEAR(out.x, 0.0f, 1e-4f);
  EXPECT_GT(out.z, 0.0f);
}



TEST_F(Kicks, ExactLaunchFliesItsTimeWithOneBounce) {
  // The vertical speed found flies, bounce included, exactly the time asked for through the ball's own
  // step; the horizontal one covers the distance in that time.
  const Vec3 from{0.0f, 0.0f, 0.0f};
  for (const auto& c : {std::pair{Vec3{0.0f, 0.0f, 900.0f}, 60}, std::pair{Vec3{300.0f, 0.0f, -300.0f}, 35},
                        std::pair{Vec3{0.0f, 40.0f, 1500.0f}, 90}}) {
    Vec3 v{};
    ASSERT_TRUE(BALL_solveExactLaunch(&from, &c.first, c.second, &v)) << c.second;
    EXPECT_EQ(BALL_exactFlightTicks(from.y, c.first.y, v.y, 1000), c.second);
    EXPECT_NEAR(horizontalReach(std::hypot(v.x, v.z), c.second), std::hypot(c.first.x, c.first.z), 0.5f);
    EXPECT_NEAR(ANGLE_wrap(MATH_atan2(v.x, v.z) - MATH_atan2(c.first.x, c.first.z)), 0.0f, 1e-5f);
    EXPECT_TRUE(g_solvedLaunch.valid);
    EXPECT_EQ(g_solvedLaunch.time, c.second);
    EXPECT_EQ(g_solvedLaunch.serial, g_ballSim.flightSerial + 1);
  }
  // A ball from a height that a gentle launch keeps up too long is struck down (a volley): found from
  // the downward start.
  const Vec3 high{0.0f, 60.0f, 0.0f}, near{0.0f, 0.0f, 200.0f};
  Vec3 v{};
  ASSERT_GT(BALL_exactFlightTicks(high.y, 0.0f, 0.0f, 100), 37);
  ASSERT_TRUE(BALL_solveExactLaunch(&high, &near, 37, &v));
  EXPECT_LT(v.y, 0.0f);
  EXPECT_EQ(BALL_exactFlightTicks(high.y, 0.0f, v.y, 100), 37);
  // No time, or a time off the tables, has no solution.
  EXPECT_FALSE(BALL_solveExactLaunch(&from, &near, 0, &v));
  EXPECT_FALSE(BALL_solveExactLaunch(&from, &near, 480, &v));
}

TEST_F(Kicks, ExactLaunchedKickSpinsNotAndFallsBackToTheTables) {
  const Vec3 to{0.0f, 0.0f, 900.0f};
  BALL_launchKick(nullptr, &to, 60, 0.03f, 1, true, false);
  Vec3 solved{};
  ASSERT_TRUE(BALL_solveExactLaunch(&g_ballSim.livePos, &to, 60, &solved));
  EXPECT_EQ(g_ballSim.ring.launchVel.y, solved.y);
  EXPECT_EQ(g_ballSim.spinSide, 0.0f);
  EXPECT_EQ(g_ballSim.spinBack, 0.0f);  // no automatic backspin on an exact kick
  // Without the exact flag the tables answer.
  Vec3 table{};
  BALL_tableLaunchVelocity(&g_ballSim.livePos, &to, 0.0f, 60, &table);
  BALL_launchKick(nullptr, &to, 60, 0.0f, 1, false, false);
  EXPECT_EQ(g_ballSim.ring.launchVel.y, table.y);
}

using KickTouches = kicktest::TwoSides;

TEST_F(KickTouches, ATouchByAnotherEndsTheLastTouchersClaimButIsRemembered) {
  // The last toucher is the man the ball is with or is going to (a receiver, a dribbler); a touch by
  // anybody else takes it from him without giving it to the toucher, who is remembered as the kicker
  // and his side's last toucher. A touch by the last toucher himself keeps him.
  AiPlayer* receiver = TEAM_getPlayer(0, 7);
  AiPlayer* opponent = TEAM_getPlayer(1, 4);
  struct Case {
    const char* what;
    AiPlayer* before;
    AiPlayer* toucher;
    AiPlayer* after;
  } cases[] = {
      {"an opponent deflects the pass", receiver, opponent, nullptr},
      {"a team-mate touches it", receiver, TEAM_getPlayer(0, 3), nullptr},
      {"the receiver plays it himself", receiver, receiver, receiver},
      {"a loose ball stays loose", nullptr, opponent, nullptr},
  };
  const Vec3 v{0.0f, 0.0f, 10.0f};
  for (const Case& c : cases) {
    g_ballSim.lastToucher = c.before;
    g_ballSim.kicker = nullptr;
    g_ballSim.lastTeamToucher[0] = g_ballSim.lastTeamToucher[1] = receiver;
    BALL_kickWithVelocity(c.toucher, &v, 0.0f, 0.0f, 0, 0);
    EXPECT_EQ(g_ballSim.lastToucher, c.after) << c.what;
    EXPECT_EQ(g_ballSim.kicker, c.toucher) << c.what;
    EXPECT_EQ(g_ballSim.lastTeamToucher[c.toucher->team->index], c.toucher) << c.what;
    if (c.toucher->team->index == 1) EXPECT_EQ(g_ballSim.lastTeamToucher[0], receiver) << c.what;
  }
}

TEST_F(Kicks, DribbleTouchPopsTheBallUp) {
  const Vec3 to{0.0f, 0.0f, 100.0f};
  // A ball just touched (its flight younger than 5 ticks) pops up more; on the ground it goes 10 %
  // faster than the ground kick.
  g_ballSim.flightAge = 2;
  const int32_t serial = g_ballSim.flightSerial;
  BALL_dribbleKick(nullptr, &to, 20, 0);
  EXPECT_EQ(g_ballSim.flightSerial, serial + 1);  // one flight a touch
  Vec3 ground{};
  BALL_groundLaunchVelocity(&g_ballSim.livePos, &to, 20.0f, 2.0f * g_ballSim.maxVelocityXZ, &ground);
  EXPECT_FLOAT_EQ(g_ballSim.ring.launchVel.y, 1.25f);
  EXPECT_FLOAT_EQ(g_ballSim.ring.launchVel.z, ground.z * 1.1f);
  EXPECT_FLOAT_EQ(g_ballSim.spinBack, 0.5f);
  // An older ball away from a foot plant: a small pop. Without an animated body the stride sits at a
  // plant, so the pop is the larger one: the age alone does not lower it.
  g_ballSim.flightAge = 30;
  BALL_dribbleKick(nullptr, &to, 20, 0);
  EXPECT_FLOAT_EQ(g_ballSim.ring.launchVel.y, 1.25f);
  // A ball in the air goes flat and a little slower.
  const Vec3 up{0.0f, 5.0f, 0.0f};
  BALL_placeAt(&up, false);
  BALL_dribbleKick(nullptr, &to, 20, 0);
  EXPECT_EQ(g_ballSim.ring.launchVel.y, 0.0f);
  BALL_groundLaunchVelocity(&up, &to, 20.0f, 2.0f * g_ballSim.maxVelocityXZ, &ground);
  EXPECT_FLOAT_EQ(g_ballSim.ring.launchVel.z, ground.z * 0.98f);
}

TEST_F(Kicks, KickOrdersLaunchByTheirMode) {
  KickOrder order{};
  // A shot without a shooter is not taken.
  order.mode = KICKORDER_SHOT;
  EXPECT_FALSE(KICK_launchOrder(nullptr, &order));

  // A steep launched kick takes the order's backspin multiplier, and the tunable is left as it was.
  Mirelin::Instance().SetFloat("AUTO_BACKSPIN_MULTIPLIER", 0.1f);
  order = KickOrder{};
  order.mode = KICKORDER_LAUNCHED;
  order.launched.target = {300.0f, 0.0f, 0.0f};
  order.launched.flightTime = 90;
  order.launched.backspinOn = 1;
  order.launched.backspinMultiplier = 0.25f;
  ASSERT_TRUE(KICK_launchOrder(nullptr, &order));
  const Vec3& v = g_ballSim.ring.launchVel;
  const float vh = std::hypot(v.x, v.z);
  ASSERT_GT(v.y * 6.0f, vh);
  EXPECT_FLOAT_EQ(g_ballSim.spinBack, std::min(0.25f * v.y / vh, 1.0f));
  EXPECT_EQ(Mirelin::Instance().GetFloat("AUTO_BACKSPIN_MULTIPLIER"), 0.1f);
  Mirelin::Instance().Remove("AUTO_BACKSPIN_MULTIPLIER");

  // A table order lands at its target.
  const Vec3 centre{0.0f, 0.0f, 0.0f};
  BALL_placeAt(&centre, false);
  order = KickOrder{};
  order.mode = KICKORDER_TABLE;
  order.table.target = {0.0f, 0.0f, 1200.0f};
  order.table.flightTime = 60;
  ASSERT_TRUE(KICK_launchOrder(nullptr, &order));
  Vec3 at{};
  ASSERT_GT(BALL_getPredictedAhead(60, true, &at, nullptr), 0);
  EXPECT_NEAR(at.z, 1200.0f, 8.0f);
}

}  // namespace

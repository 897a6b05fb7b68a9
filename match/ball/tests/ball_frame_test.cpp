// What the predicted flight meets: the posts and the bar, the nets from inside and outside, the goal
// line, the corner flags, the boards behind the goals, the pitch walls and the stadium's mesh, on the
// real ball (3600 x 5600 pitch: goal line at z = 2800, posts' inner faces at x = +-201.408).
#include <cmath>
#include <vector>

#include "match/ball/ball_players.h"
#include "match/tests/ball_fixture.h"

namespace {

using balltest::BallTest;

constexpr uint32_t kMetMask = BALL_EF_POST | BALL_EF_BAR | BALL_EF_STADIUM | BALL_EF_WALL | BALL_EF_CONTACT_MASK;

const BallRingEntry& RingAt(int32_t tick) { return g_ballSim.ring.entries[tick]; }
Vec3 RingPos(int32_t tick) { return {RingAt(tick).x, RingAt(tick).y, RingAt(tick).z}; }
float RingSpeedXZ(int32_t tick) {
  const Vec3 a = RingPos(tick - 1), b = RingPos(tick);
  return std::hypot(b.x - a.x, b.z - a.z);
}

// Launches from a spot (nothing predicted yet past the launch) and predicts 300 ticks.
void LaunchFrom(Vec3 from, Vec3 v) {
  BALL_placeAt(&from, false);
  BALL_startFlight(&g_ballSim.ring, v.x, v.y, v.z, 0.0f, 0.0f, 300, BALL_NO_HEADING);
}

int32_t FirstTickWith(uint32_t mask) {
  for (int32_t t = 0; t < g_ballSim.ring.predictedTicks; ++t)
    if (RingAt(t).flags & mask) return t;
  return -1;
}

TEST_F(BallTest, WhatAShotMeetsFirst) {
  struct Case {
    const char* name;
    Vec3 from, v;
    uint32_t met;   // the flag of the first thing met
    bool frame;     // recorded as a frame strike at that tick
    int32_t goal;   // -1 no goal, 0 before or at the contact, 1 later
    int32_t panel;  // net panel while the net has it
  } cases[] = {
      {"inside of the post", {196, 40, 2700}, {0, 0.5f, 15}, BALL_EF_POST, true, 1, 0},
      {"outside of the post", {260, 40, 2790}, {-10, 0.5f, 0}, BALL_EF_POST, true, -1, 0},
      {"crossbar", {0, 138, 2700}, {3, 0.8f, 15}, BALL_EF_BAR, true, -1, 0},
      {"under the bar into the back net", {0, 40, 2700}, {0, 1, 15}, BALL_EF_NET_BACK_INSIDE, false, 0, 4},
      {"side net from inside", {100, 20, 2790}, {9, 0.5f, 4}, BALL_EF_NET_SIDE_INSIDE_PLUS, false, 0, 2},
      {"side net from inside at -x", {-100, 20, 2790}, {-9, 0.5f, 4}, BALL_EF_NET_SIDE_INSIDE_MINUS, false, 0, 3},
      {"roof from inside", {0, 115, 2790}, {0, 4, 4}, BALL_EF_NET_ROOF_INSIDE, false, 0, 1},
      {"side net from outside", {400, 20, 2850}, {-12, 0.5f, 0}, BALL_EF_NET_SIDE_OUTSIDE_PLUS, false, -1, 6},
      {"roof from above", {0, 200, 2860}, {0, -5, 0}, BALL_EF_NET_ROOF_ABOVE, false, -1, 5},
      {"back net from outside", {0, 40, 3000}, {0, 0.5f, -10}, BALL_EF_NET_BACK_OUTSIDE, false, -1, 8},
      {"corner flag", {1780, 20, 2780}, {5, 0.5f, 5}, BALL_EF_STADIUM, true, -1, 0},
      // 200 beyond the goal line, 600 from the centre line, 100 high.
      {"board behind the goal", {700, 100, 3000}, {-10, 0.5f, 0}, BALL_EF_STADIUM, true, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchFrom(c.from, c.v);
    const int32_t t = FirstTickWith(kMetMask);
    ASSERT_GT(t, 1);
    EXPECT_EQ(RingAt(t).flags & kMetMask & ~BALL_EF_NET, c.met);
    const BallPredictRing& r = g_ballSim.ring;
    EXPECT_EQ(r.eventTick[BALL_EV_FRAME], c.frame ? t : -1);
    const int32_t goal = r.eventTick[BALL_EV_GOAL];
    if (c.goal < 0) EXPECT_EQ(goal, -1);
    if (c.goal == 0) EXPECT_TRUE(goal >= 0 && goal <= t) << goal;
    if (c.goal > 0) EXPECT_GT(goal, t);
    const bool net = (c.met & BALL_EF_CONTACT_MASK) != 0;
    EXPECT_EQ((RingAt(t).flags & (BALL_EF_NET_MODE | BALL_EF_NET)) != 0, net);
    // The net keeps its contact on the entries that follow.
    if (net) EXPECT_EQ(RingAt(t + 1).flags & BALL_EF_CONTACT_MASK, c.met);
    if (net) EXPECT_EQ(r.collisionData == c.panel || r.collisionMode == 0, true);
  }
}

TEST_F(BallTest, PostAndBarAnswerWithHalfTheSpeed) {
  // The inside of the post: the horizontal speed halves and the ball goes on across the mouth.
  LaunchFrom({196, 40, 2700}, {0, 0.5f, 15});
  int32_t t = FirstTickWith(BALL_EF_POST);
  ASSERT_GT(t, 2);
  const float before = RingSpeedXZ(t - 1);
  EXPECT_NEAR(RingSpeedXZ(t + 1), 0.5f * before, 0.02f * before);
  EXPECT_LT(RingPos(t + 1).x, RingPos(t).x);  // turned in, away from the post
  // The bar keeps three quarters of the speed along it and sends the ball back down and out.
  LaunchFrom({0, 138, 2700}, {4, 0.8f, 15});
  t = FirstTickWith(BALL_EF_BAR);
  ASSERT_GT(t, 2);
  const float vxBefore = RingPos(t - 1).x - RingPos(t - 2).x;
  EXPECT_NEAR(RingPos(t + 1).x - RingPos(t).x, 0.75f * vxBefore, 0.02f * vxBefore);
  EXPECT_LT(RingPos(t + 1).z, RingPos(t).z);
  // The frame is never entered: no predicted centre comes within the post's reach of its axis.
  for (int32_t k = 0; k < g_ballSim.ring.predictedTicks; ++k)
    EXPECT_GT(std::hypot(RingPos(k).x - 206.208f, RingPos(k).z - 2795.2f), 11.5f) << k;
}

TEST_F(BallTest, TheSteeredReLaunchPassesThroughTheFrame) {
  BALL_setSpecialKickFlag();
  LaunchFrom({206, 40, 2700}, {0, 0.5f, 15});  // straight at the post
  BALL_clearSpecialKickFlag();
  EXPECT_EQ(FirstTickWith(kMetMask), -1);
  EXPECT_EQ(g_ballSim.ring.eventTick[BALL_EV_FRAME], -1);
  EXPECT_GT(RingPos(25).z, 2900.0f);
  // What is predicted after the flag is cleared meets the world again.
  LaunchFrom({206, 40, 2700}, {0, 0.5f, 15});
  EXPECT_GE(FirstTickWith(BALL_EF_POST), 0);
}

TEST_F(BallTest, AGoalIntoTheOwnNetCarriesTheOwnGoalMark) {
  balltest::MakeTeams();
  for (int team : {0, 1}) {
    const Vec3 from = {0, 20, 2700};
    BALL_placeAt(&from, false);
    g_ballSim.kicker = TEAM_getPlayer(team, 4);  // team 1 defends +z
    BALL_startFlight(&g_ballSim.ring, 0, 1, 15, 0, 0, 100, BALL_NO_HEADING);
    ASSERT_GE(g_ballSim.ring.eventTick[BALL_EV_GOAL], 0);
    EXPECT_EQ((g_ballSim.ballFlags & BALL_BF_OWN_GOAL) != 0, team == 1) << team;
  }
  g_ballSim.kicker = nullptr;
}

TEST_F(BallTest, TheNetHoldsTheBallThenLetsGo) {
  LaunchFrom({0, 40, 2700}, {0, 1, 20});
  const int32_t t = FirstTickWith(BALL_EF_NET_BACK_INSIDE);
  ASSERT_GT(t, 0);
  const BallPredictRing& r = g_ballSim.ring;
  int32_t held = 0, carried = 0;
  for (int32_t k = t; k < r.predictedTicks; ++k) {
    const uint32_t f = RingAt(k).flags;
    held += (f & BALL_EF_NET_MODE) != 0;
    carried += (f & BALL_EF_NET_BACK_INSIDE) != 0;
    // The net gives a little but never lets the ball through, and it never leaves the goal.
    EXPECT_LT(RingPos(k).z, 2800.0f + 120.0f + 40.0f) << k;
    EXPECT_GT(RingPos(k).z, 2800.0f) << k;
  }
  EXPECT_EQ(held, 50);     // held 50 ticks, then 50 more carrying the contact, then free
  EXPECT_EQ(carried, 100);
  EXPECT_EQ(r.collisionMode, 0);
  EXPECT_TRUE(r.atRest || r.predictedTicks == 300);

  // On the roof seen from above a fast falling ball is thrown back up, slowed to a fifth.
  LaunchFrom({-150, 200, 2860}, {10, -6, 0});
  const int32_t roof = FirstTickWith(BALL_EF_NET_ROOF_ABOVE);
  ASSERT_GT(roof, 0);
  EXPECT_GT(RingPos(roof + 1).y, RingPos(roof).y);
  EXPECT_NEAR(RingPos(roof + 1).x - RingPos(roof).x, 2.0f, 0.1f);
}

TEST_F(BallTest, ABallWithinItsRadiusOfALineIsOnThatLine) {
  // Each line counts on its own: wholly out over one line, the ball can still be on the other.
  struct Case {
    const char* name;
    Vec3 from;
    bool onLine, out;
  } cases[] = {
      {"on the touch line", {1803, 10, 0}, true, false},
      {"on the goal line beside the goal", {900, 10, 2803}, true, false},
      {"out over the touch line, on the goal line", {1850, 10, 2803}, true, true},
      {"out over the goal line, on the touch line", {1803, 10, 2850}, true, true},
      {"out over both", {1850, 10, 2850}, false, true},
      {"inside", {1790, 10, 2790}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchFrom(c.from, {0, 0.2f, 0});
    EXPECT_EQ((RingAt(1).flags & BALL_EF_ON_LINE) != 0, c.onLine);
    EXPECT_EQ((RingAt(1).flags & BALL_EF_OUT) != 0, c.out);
  }
  g_aiEngine.gameState = AI_GS_STOPPAGE;  // only during play
  LaunchFrom({1803, 10, 0}, {0, 0.2f, 0});
  EXPECT_EQ(RingAt(1).flags & BALL_EF_ON_LINE, 0u);
}

TEST_F(BallTest, PitchWallsKeepTheBallIn) {
  tunables_.Set("INVISIBLE_WALLS", 1);
  BALL_initNetGeometry();
  struct Case {
    const char* name;
    Vec3 from, v;
    bool wall;
  } cases[] = {
      {"touch line", {1700, 0, 0}, {20, 0, 0}, true},
      {"goal line beside the goal", {600, 20, 2700}, {0, 0.5f, 20}, true},
      {"over the bar", {0, 200, 2700}, {0, 0, 20}, true},
      {"into the goal", {0, 20, 2700}, {0, 0.5f, 20}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchFrom(c.from, c.v);
    const int32_t t = FirstTickWith(BALL_EF_WALL);
    EXPECT_EQ(t >= 0, c.wall);
    if (!c.wall) continue;
    EXPECT_EQ(g_ballSim.ring.eventTick[BALL_EV_FRAME], t);
    EXPECT_EQ(FirstTickWith(BALL_EF_OUT), -1);
    EXPECT_LT(RingPos(t + 1).x * c.v.x + RingPos(t + 1).z * c.v.z, RingPos(t).x * c.v.x + RingPos(t).z * c.v.z);  // sent back
  }
  tunables_.Set("INVISIBLE_WALLS", 0);
  BALL_initNetGeometry();
}

TEST_F(BallTest, ABallOutOfPlayMeetsTheStadium) {
  balltest::LoadSideBoard();
  LaunchFrom({1700, 10, 0}, {20, 0.2f, 0});
  const int32_t t = FirstTickWith(BALL_EF_STADIUM);
  ASSERT_GT(t, 0);
  EXPECT_TRUE(RingAt(t).flags & BALL_EF_OUT);
  EXPECT_EQ(g_ballSim.ring.eventTick[BALL_EV_STADIUM], t);
  EXPECT_NEAR(RingPos(t).x, 2000.0f - 6.75f, 0.01f);
  const float before = RingPos(t - 1).x - RingPos(t - 2).x;
  EXPECT_NEAR(RingPos(t + 1).x - RingPos(t).x, -0.4f * before, 0.02f * before);  // restitution 0.4
  // Inside the lines nothing is tested: the same wall on the pitch is passed.
  const std::vector<uint8_t> onPitch = testkit::writeCollisionFile({testkit::collisionBox({500, 0, -100}, {510, 60, 100})});
  ASSERT_TRUE(FIELD_loadCollisionImage(onPitch.data(), onPitch.size()));
  LaunchFrom({300, 10, 0}, {20, 0.2f, 0});
  EXPECT_EQ(FirstTickWith(BALL_EF_STADIUM), -1);
}

TEST_F(BallTest, MeshHitCases) {
  // One face, 60 high, across x = 2000 and facing -x: its back counts only when no front is met.
  testkit::CollisionObject face;
  face.boxMin = {2000, 0, -3000};
  face.boxMax = {2000, 60, 3000};
  face.points = {{2000, 0, -3000}, {2000, 60, -3000}, {2000, 60, 3000}, {2000, 0, 3000}};
  face.normals = {{-2, 0, 0}};  // not of unit length: it is normalised
  face.faces = {{0, 0, 1, 2}, {0, 0, 2, 3}};
  std::vector<uint8_t> image = testkit::writeCollisionFile({face});
  ASSERT_TRUE(FIELD_loadCollisionImage(image.data(), image.size()));
  struct Case {
    const char* name;
    Vec3 from, to;
    bool hit;
    float fraction, nx;
  } cases[] = {
      {"front", {1950, 30, 0}, {2050, 30, 0}, true, (50 - 6.75f) / 100.0f, -1},
      {"back", {2050, 30, 0}, {1950, 30, 0}, true, (50 - 6.75f) / 100.0f, 1},
      {"moving away", {1950, 30, 0}, {1900, 30, 0}, false, 0, 0},
      {"short of it", {1950, 30, 0}, {1990, 30, 0}, false, 0, 0},
      {"over the top", {1950, 80, 0}, {2050, 80, 0}, false, 0, 0},
      {"beside it", {1950, 30, 3100}, {2050, 30, 3100}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float f = -1.0f;
    Vec3 n{};
    EXPECT_EQ(BALL_meshHit(&c.from, &c.to, 6.75f, &f, &n), c.hit);
    if (!c.hit) continue;
    EXPECT_NEAR(f, c.fraction, 1e-4f);
    EXPECT_FLOAT_EQ(n.x, c.nx);
  }
  // A face whose normal is zero (a bad file) is skipped, not divided by.
  face.normals = {{0, 0, 0}};
  image = testkit::writeCollisionFile({face});
  ASSERT_TRUE(FIELD_loadCollisionImage(image.data(), image.size()));
  const Vec3 a = {1950, 30, 0}, b = {2050, 30, 0};
  EXPECT_FALSE(BALL_meshHit(&a, &b, 6.75f, nullptr, nullptr));
}

}  // namespace

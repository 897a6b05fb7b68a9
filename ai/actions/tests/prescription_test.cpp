// The prescribed run: which path it plans, the turn rate's edge, a time it cannot meet, the facing of
// mode 2 by speed, the stride correction, and that stepping the run lands on the target pose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai/actions/instances/prescription.h"
#include "match/ball/ball.h"
#include "match/core/geometry.h"
#include "match/players/player_tick.h"

namespace prescription_test {

class PrescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(static_cast<void*>(&g_ballSim), 0, sizeof g_ballSim);
    for (int16_t& t : g_ballSim.ring.eventTick) t = -1;
  }
  // A run of no move group (top speed 10, no stride) started at the origin.
  static void Begin(PlayerPrescription* run) {
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    run->Start(origin, 0.0f);
  }
  // Steps the run to its end; the last step lands on totalTime.
  static void RunToEnd(PlayerPrescription* run) {
    while (run->elapsed + 1.0f < run->totalTime) run->Advance(1.0f);
    run->Advance(run->totalTime - run->elapsed);
  }
};

TEST_F(PrescriptionTest, TurnRateChangesJustAboveFour) {
  EXPECT_FLOAT_EQ(PRESCRIPTION_turnRate(4.0f), 0.06f);
  EXPECT_FLOAT_EQ(PRESCRIPTION_turnRate(4.01f), 0.02f);
  // A run at 4.0 turning a quarter circle plans its first arc on a radius of 4 / (0.06 x 2 pi).
  PlayerPrescription run(nullptr, nullptr, nullptr);
  ASSERT_TRUE(run.Plan({0.0f, 0.0f, 0.0f, 4.0f}, {0.25f, 0.25f, 0.0f, 4.0f}, 400.0f, 0.125f, 0.0f, 0));
  EXPECT_NEAR(run.arc1.radius, 10.61f, 0.01f);
  EXPECT_NEAR(run.arc1.time, std::fabs(run.arc1.turn) / 0.06f, 1e-4f);
}

TEST_F(PrescriptionTest, ANearTargetIsAStraightWithoutArcs) {
  PlayerPrescription run(nullptr, nullptr, nullptr);
  ASSERT_TRUE(run.Plan({0.0f, 0.25f, 0.0f, 5.0f}, {0.5f, 0.5f, 0.0f, 3.0f}, 9.0f, 0.1f, 0.0f, 0));
  EXPECT_EQ(run.arc1.isArc, 0);
  EXPECT_EQ(run.arc2.isArc, 0);
  EXPECT_FLOAT_EQ(run.straight.length, 9.0f);
  EXPECT_FLOAT_EQ(run.straight.heading, 0.1f);
  Begin(&run);
  RunToEnd(&run);
  EXPECT_NEAR(run.GetRootState()[0], 9.0f * MATH_sin(0.1f), 1e-3f);
  EXPECT_NEAR(run.GetRootState()[2], 9.0f * MATH_cos(0.1f), 1e-3f);
  EXPECT_NEAR(run.speed, 3.0f, 1e-3f);
}

TEST_F(PrescriptionTest, ATimeShorterThanTheTwoArcsFailsAndPlaysNothing) {
  PlayerPrescription run(nullptr, nullptr, nullptr);
  // Half a turn at each end at speed 6 takes 25 ticks per arc.
  const PrescriptionPose from{0.5f, 0.5f, 0.0f, 6.0f}, to{0.5f, 0.5f, 0.0f, 6.0f};
  ASSERT_TRUE(run.Plan(from, to, 600.0f, 0.0f, 0.0f, 0));
  const float arcs = run.arc1.time + run.arc2.time;
  ASSERT_GT(arcs, 10.0f);
  EXPECT_FALSE(run.Plan(from, to, 600.0f, 0.0f, arcs - 1.0f, 0));
  EXPECT_EQ(run.valid, 0);
  EXPECT_FLOAT_EQ(run.TimeLeft(), 0.0f);
  EXPECT_FLOAT_EQ(run.GetDuration(), 0.0f);
  Begin(&run);
  run.Advance(1.0f);
  EXPECT_FLOAT_EQ(run.speed, 0.0f);
}

// Stepping any plan lands on the target pose at totalTime: the target point, movement heading, speed and
// facing, with or without a time asked for.
TEST_F(PrescriptionTest, SteppingThePlanLandsOnTheTargetPose) {
  struct Case {
    const char* name;
    PrescriptionPose from, to;
    float distance, heading, time;
  };
  const Case cases[] = {
      {"ahead, speeding up", {0.0f, 0.0f, 0.0f, 2.5f}, {0.0f, 0.0f, 0.0f, 6.0f}, 700.0f, 0.02f, 0.0f},
      {"turning back to a stop", {0.0f, 0.0f, 0.0f, 7.0f}, {0.5f, 0.5f, 0.0f, 0.0f}, 500.0f, 0.3f, 0.0f},
      {"sideways, in a given time", {0.1f, 0.1f, 0.0f, 3.0f}, {-0.25f, -0.25f, 0.0f, 2.0f}, 800.0f, -0.2f, 160.0f},
      {"slowing down in time", {0.0f, 0.0f, 0.0f, 8.0f}, {0.0f, 0.0f, 0.0f, 2.0f}, 300.0f, 0.0f, 70.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerPrescription run(nullptr, nullptr, nullptr);
    ASSERT_TRUE(run.Plan(c.from, c.to, c.distance, c.heading, c.time, 1));
    if (c.time > 0.0f) EXPECT_NEAR(run.totalTime, c.time, 0.01f);
    Begin(&run);
    EXPECT_FLOAT_EQ(run.TimeLeft(), 3.4028235e38f);
    RunToEnd(&run);
    EXPECT_FLOAT_EQ(run.TimeLeft(), 0.0f);
    EXPECT_NEAR(run.GetRootState()[0], c.distance * MATH_sin(c.heading), 0.05f);
    EXPECT_NEAR(run.GetRootState()[2], c.distance * MATH_cos(c.heading), 0.05f);
    EXPECT_NEAR(ANGLE_wrap(run.moveHeading - c.to.moveHeading), 0.0f, 1e-3f);
    EXPECT_NEAR(run.speed, c.to.speed, 0.01f);
    EXPECT_NEAR(ANGLE_wrap(run.facing - c.to.facing), 0.0f, 1e-3f);
  }
}

// A run asked to hold one speed over exactly the time its straight takes has ramps of no length: it is
// planned (a cruise throughout), not refused for want of a second ramp.
TEST_F(PrescriptionTest, ATimedRunAtOneSpeedThroughoutIsPlanned) {
  PlayerPrescription run(nullptr, nullptr, nullptr);
  ASSERT_TRUE(run.Plan({0.0f, 0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f, 5.0f}, 500.0f, 0.0f, 100.0f, 0));
  EXPECT_NEAR(run.totalTime, 100.0f, 1e-3f);
  EXPECT_NEAR(run.straight.cruiseSpeed, 5.0f, 1e-4f);
  EXPECT_NEAR(run.straight.time1 + run.straight.time2, 0.0f, 1e-3f);
}

TEST_F(PrescriptionTest, FacingModeTwoFacesTheBallBelowTheRunningSpeed) {
  // The ball off to the left: a run held at 4.6 turns to it, one at 4.63 keeps facing along the run.
  g_ballSim.livePos = {-2000.0f, 0.0f, 0.0f};
  for (const float v : {4.6f, 4.63f}) {
    SCOPED_TRACE(v);
    PlayerPrescription run(nullptr, nullptr, nullptr);
    ASSERT_TRUE(run.Plan({0.0f, 0.0f, 0.0f, v}, {0.0f, 0.0f, 0.0f, v}, 2000.0f, 0.0f, 2000.0f / v, 2));
    Begin(&run);
    for (int i = 0; i < 10; ++i) run.Advance(1.0f);
    const float toBall = MATH_atan2(-2000.0f - run.GetRootState()[0], -run.GetRootState()[2]);
    if (v < 4.63f) {
      EXPECT_NEAR(run.facing, AIMATH_approachAngle(0.0f, toBall, 0.2f), 0.01f);
    } else {
      EXPECT_FLOAT_EQ(run.facing, 0.0f);
    }
  }
}

TEST_F(PrescriptionTest, AStrideBehindByFourTenthsIsCaughtUpBySixTenthsForward) {
  PlayerPrescription run(nullptr, nullptr, nullptr);
  ASSERT_TRUE(run.Plan({0.0f, 0.0f, 0.4f, 5.0f}, {0.0f, 0.0f, 0.0f, 5.0f}, 500.0f, 0.0f, 0.0f, 0));
  EXPECT_NEAR(run.phaseCorrection * run.totalTime, 0.6f, 1e-4f);
  ASSERT_TRUE(run.Plan({0.0f, 0.0f, 0.3f, 5.0f}, {0.0f, 0.0f, 0.0f, 5.0f}, 500.0f, 0.0f, 0.0f, 0));
  EXPECT_NEAR(run.phaseCorrection * run.totalTime, -0.3f, 1e-4f);
  Begin(&run);
  RunToEnd(&run);
  EXPECT_NEAR(ANGLE_wrap(run.phase), 0.0f, 1e-3f);
}

TEST_F(PrescriptionTest, APushedBodyTakesTheRestOfThePlanAlong) {
  PlayerPrescription run(nullptr, nullptr, nullptr);
  ASSERT_TRUE(run.Plan({0.0f, 0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f, 5.0f}, 500.0f, 0.0f, 0.0f, 0));
  Begin(&run);
  run.Advance(10.0f);
  float pushed[3] = {run.GetRootState()[0] + 20.0f, 0.0f, run.GetRootState()[2]};
  run.SetRootState(pushed);
  RunToEnd(&run);
  EXPECT_NEAR(run.GetRootState()[0], 20.0f, 1e-3f);
  EXPECT_NEAR(run.GetRootState()[2], 500.0f, 1e-2f);
}

}  // namespace prescription_test

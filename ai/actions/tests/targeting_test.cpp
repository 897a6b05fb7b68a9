// The run onto the ball: a fixed meeting tick kept while it can be made and dropped when it cannot or a
// new kick comes, the run's stop near its target, the end speed of a run that must cover a distance in
// time, and whose run along a through pass it is.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ai/actions/instances/targeting.h"
#include "ai/actions/states/receive_runs.h"
#include "ai/actions/tests/two_teams_fixture.h"

namespace targeting_test {

class TargetingTest : public TwoTeams {
 protected:
  // A run of the player under test (no move group: it steers without sampling) started where he stands.
  PlayerTargeting* Run(float speed, int32_t targetTick) {
    run = std::make_unique<PlayerTargeting>(me, speed, 0.0f, 0.0f, 0u, targetTick);
    const float root[3] = {me->Position()->x, 0.0f, me->Position()->z};
    run->Start(root, 0.0f);
    return run.get();
  }
  static void BallAt(float x, float z) { g_ballSim.livePos = {x, 0.0f, z}; }
  std::unique_ptr<PlayerTargeting> run;
};

TEST_F(TargetingTest, AFixedMeetingTickIsKeptWhileItCanBeMadeAndDroppedWhenItCannot) {
  BallAt(0.0f, 400.0f);
  PlayerTargeting* r = Run(0.0f, 1000 + 150);
  EXPECT_FLOAT_EQ(r->GetTimeToTarget(), 150.0f);
  r->Advance(1.0f);
  EXPECT_FLOAT_EQ(r->targetTick, 1150.0f);
  EXPECT_LT(r->runTime, 150.0f);

  // The same ball much farther off than the run can cover by then: the solver takes over.
  BallAt(0.0f, 3000.0f);
  r = Run(0.0f, 1000 + 20);
  r->Advance(1.0f);
  EXPECT_FLOAT_EQ(r->targetTick, 0.0f);
  EXPECT_GT(r->GetTimeToTarget(), 20.0f);
  EXPECT_LT(r->GetTimeToTarget(), PlayerTargeting::kNoTime);
}

TEST_F(TargetingTest, ANewKickDropsTheFixedMeetingTickAtOnce) {
  BallAt(0.0f, 400.0f);
  g_ballSim.flightSerial = 7;
  PlayerTargeting* r = Run(0.0f, 1000 + 150);
  g_ballSim.flightSerial = 8;
  r->Advance(1.0f);
  EXPECT_FLOAT_EQ(r->targetTick, 0.0f);
  EXPECT_EQ(r->ballSerial, 8);
}

TEST_F(TargetingTest, WithinSixteenOfTheTargetTheRunStops) {
  BallAt(0.0f, 12.0f);
  PlayerTargeting* r = Run(5.0f, 0);
  r->Advance(1.0f);
  EXPECT_FLOAT_EQ(r->speed, 4.6f);
  for (int i = 0; i < 20; ++i) r->Advance(1.0f);
  EXPECT_FLOAT_EQ(r->speed, 0.0f);
  // A ball well ahead is run at up to the speed limit.
  BallAt(0.0f, 2000.0f);
  r = Run(5.0f, 0);
  r->Advance(1.0f);
  EXPECT_FLOAT_EQ(r->speed, 5.4f);
}

TEST_F(TargetingTest, RunSpeedCoversTheDistanceInTimeAtFourTenthsOrGivesEight) {
  struct Case {
    float start, distance, ticks, end;
  };
  const Case cases[] = {
      {5.0f, 250.0f, 50.0f, 5.0f},  // already on time
      {0.0f, 80.0f, 20.0f, 8.0f},   // 0 to 8 at 0.4 a tick covers exactly 80 in 20
      {6.0f, 120.0f, 30.0f, 0.0f},  // slowing down
      {0.0f, 500.0f, 10.0f, 8.0f},  // out of reach: 8
      {3.0f, 100.0f, 0.0f, 8.0f},   // no time: 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    const float e = TRAP_solveRunSpeed(c.start, c.distance, c.ticks);
    if (c.end == 8.0f && (c.ticks <= 0.0f || c.distance > 9.0f * c.ticks)) {
      EXPECT_FLOAT_EQ(e, 8.0f);
      continue;
    }
    // The run it describes covers the distance in the time.
    const float a = e >= c.start ? 0.4f : -0.4f;
    const float ramp = (e - c.start) / a;
    const float covered = (c.start + e) * 0.5f * ramp + e * (c.ticks - ramp);
    EXPECT_NEAR(covered, c.distance, 0.05f);
    EXPECT_LE(ramp, c.ticks + 1e-3f);
  }
}

TEST_F(TargetingTest, NoRunIsStartedWithoutAnAnimatedBody) {
  BallAt(0.0f, 400.0f);
  TRAP_startTargetedRun(me, 40);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_DRIBBLE);
  EXPECT_FALSE(TARGETING_getPlan(me, nullptr, nullptr, nullptr, nullptr));
  const Vec3 point{0.0f, 0.0f, 300.0f};
  EXPECT_LT(TRAP_createPrescribedRun(me, &point, 2.0f, 0.0f, 60.0f), 0.0f);
}

// A through pass played ahead of its receiver: he runs on along it, whether or not a restart named a
// designated receiver; a pass naming someone else, an ordinary pass or a record of an older flight does
// not make it his through run.
TEST_F(TargetingTest, TheThroughRunBelongsToTheReceiverThePassRecordNames) {
  AiPlayer* mate = TEAM_getPlayer(0, 7);
  const float ahead = static_cast<float>(AiPlayer::GetAttackDirSign(me));
  // Kicked from 600 behind him towards the goal he attacks; the ball is halfway, 12 a tick.
  g_ballSim.ring.launchPos = {0.0f, 0.0f, -600.0f * ahead};
  g_ballSim.prevPos = {0.0f, 0.0f, -312.0f * ahead};
  g_ballSim.livePos = {0.0f, 0.0f, -300.0f * ahead};
  g_ballSim.velocity = {0.0f, 0.0f, 12.0f * ahead};
  const Vec3 target{0.0f, 0.0f, 400.0f * ahead};
  struct Case {
    const char* name;
    int32_t category;
    AiPlayer* named;
    AiPlayer* restartReceiver;
    int32_t recordSerial;
    bool through;
  };
  const Case cases[] = {
      {"through pass to him", 2, me, nullptr, 5, true},
      {"lofted through ball to him", 4, me, nullptr, 5, true},
      {"through pass to a team-mate, he the restart's receiver", 2, mate, me, 5, false},
      {"ordinary pass to him", 1, me, nullptr, 5, false},
      {"through pass to him, an older flight", 2, me, nullptr, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_ballSim.flightSerial = 5;
    g_aiEngine.designatedReceiver = c.restartReceiver;
    BALL_setPassRecord(c.category, c.recordSerial, 0, c.named, &target, 1000 + 60);
    PlayerTargeting* r = Run(0.0f, 0);
    float u = 0.0f;
    EXPECT_EQ(r->IsThroughPassRun(&u), c.through);
    if (c.through) EXPECT_FLOAT_EQ(u, 2.0f);
  }
}

}  // namespace targeting_test

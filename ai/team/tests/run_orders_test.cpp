// The run orders as the runner's body gets them (team 0 attacks +z): the support runner's pace where
// his run crosses the carrier's path, and the facing of a runner told not to face the ball.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/team/tests/team_fixture.h"

namespace {

class RunOrdersTest : public teamtest::TeamBrainTest {
 protected:
  void SetUp() override {
    TeamBrainTest::SetUp();
    ad = &brain->attackDecision;
    // Everybody in PLAY under the computer's control.
    for (int k = 0; k < 22; ++k) {
      AiPlayer* p = P(k / 11, k % 11);
      p->controller = nullptr;
      p->actionState = PlayerActionState{};
      p->actionState.state = ACTIONSTATE_PLAY;
    }
    Team(0)->humanCount = 0;
    Team(1)->humanCount = 0;
  }
  // One tick of the team brain, the lines and the grid brought up to date first.
  void BrainTick() {
    ++g_aiEngine.matchTick;
    TEAM_refreshDefensiveLines();
    POSANA_feedEngineGrid();
    AIManager::Update();
  }
  // Team 0's player k on the ball at (x, z), the opponents' outfielders in a line across the pitch at
  // lineZ and their keeper behind it; one tick played and the carrier made the attack decision's.
  AiPlayer* OnTheBall(int k, float x, float z, float lineZ) {
    Place(P(1, 0), 0.0f, 2600.0f);
    for (int i = 1; i < 11; ++i) Place(P(1, i), 300.0f * static_cast<float>(i - 5), lineZ);
    AiPlayer* carrier = P(0, k);
    Place(carrier, x, z);
    GiveBall(carrier);
    BrainTick();
    ad->carrier = carrier;
    return carrier;
  }

  AttackDecision* ad = nullptr;
};

TEST_F(RunOrdersTest, ASupportRunnerCrossingTheCarriersPathKeepsHisOwnPaceUpToARun) {
  // Carrier 6 at the centre spot drives up the pitch; runner 9 stands ahead of him and runs back across
  // his path. The carrier-lane avoidance finds the runner's line clear of the lane (it leaves the pace
  // alone), so the runner keeps the pace of his distance to his aim, at most a run, looking at the
  // carrier. Not crossing, the distance alone decides.
  struct Row {
    float tempo, runnerX, runnerZ, speed;
    bool looksAtCarrier;
  };
  const Row rows[] = {
      {0.5f, 200.0f, 400.0f, 4.5f, true},   // 559 from his aim: 8.0 by distance, a run across the path
      {0.5f, -230.0f, 200.0f, 3.0f, true},  // 86 from his aim: a jog, not raised
      {0.2f, 200.0f, 400.0f, 8.0f, false},  // no tempo: the distance alone
  };
  AiPlayer* carrier = OnTheBall(6, 0.0f, 0.0f, 1000.0f);
  AiPlayer* runner = P(0, 9);
  for (const Row& r : rows) {
    Place(runner, r.runnerX, r.runnerZ);
    ad->GiveRunOrder(runner, RUN_SUPPORT, Vec3{-300.0f, 0.0f, 0.0f});
    runner->teamRunOrder.AsSupport()->SetTarget(Vec3{-300.0f, 0.0f, 0.0f});
    ad->smoothedVelocity = Vec3{0.0f, 0.0f, 5.0f};
    ad->tempo = r.tempo;
    ++g_aiEngine.matchTick;
    RunMove m{};
    ASSERT_FALSE(runner->teamRunOrder.Update(runner, &m)) << r.runnerX;
    ASSERT_EQ(runner->actionState.phase, 1);
    EXPECT_FLOAT_EQ(m.speed, r.speed) << r.runnerX << " tempo " << r.tempo;
    const Vec3& c = carrier->actor->position;
    EXPECT_EQ(m.lookPoint.x == c.x && m.lookPoint.z == c.z, r.looksAtCarrier) << r.runnerX;
  }
}

TEST_F(RunOrdersTest, ABoxRunnerSprintingToHisSpotFacesWhereHeRunsNotTheBall) {
  // Carrier 8 in the left corner with the box phase on; box runner 9 far from his spot sprints to it
  // with face-ball off: his positioning order faces his move target, not the ball out on the wing.
  const float hl = g_fieldGeometry.halfLength;
  OnTheBall(8, 1450.0f, hl - 400.0f, 2300.0f);
  AiPlayer* runner = P(0, 9);
  Place(runner, -1200.0f, hl - 1800.0f);
  ad->boxPhase = 1;
  ad->GiveRunOrder(runner, RUN_BOX_FIRST, Vec3{});
  int ticks = 0;
  while (runner->actionState.phase != 2 && ticks < 60) {
    BrainTick();
    ++ticks;
  }
  ASSERT_EQ(runner->actionState.phase, 2) << "past his reaction the box runner runs for his spot";
  const RunOrder* o = RUNORDER_get(runner);
  ASSERT_NE(o, nullptr);
  ASSERT_GT(std::sqrt(MATH_distSqXZ(&runner->actor->position, &o->working)), 480.0f) << "still far from his spot";
  const PositioningOrder& order = runner->positioning;
  EXPECT_FLOAT_EQ(order.facePoint.x, order.target.x);
  EXPECT_FLOAT_EQ(order.facePoint.z, order.target.z);
  const Vec3& ball = g_ballSim.livePos;
  EXPECT_FALSE(order.facePoint.x == ball.x && order.facePoint.z == ball.z);
}

}  // namespace

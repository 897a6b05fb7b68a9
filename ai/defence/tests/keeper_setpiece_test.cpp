// The kick from the ground at a goal kick (action state 42) without an animation bank (the kick strikes
// at its contact tick 0): the human who never aims, the limit of his aim, a pass behind the kicker, and
// the computer keeper's goal kick from start to strike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/defence/interface.h"
#include "ai/kicks/tests/kick_fixture.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/players/controllers.h"
#include "match/setpieces/restart.h"

namespace {

class SetPieceKick : public kicktest::TwoSides {
 protected:
  void SetUp() override {
    TwoSides::SetUp();
    std::memset(static_cast<void*>(&g_setPieceRestart), 0, sizeof g_setPieceRestart);
    g_aiEngine.gameState = AI_GS_GOALKICK;
    g_aiEngine.restartTeam = 0;
    g_aiEngine.matchTick = 1000;
    keeper = TEAM_getPlayer(0, 0);
    spot = {200.0f, 0.0f, -g_fieldGeometry.halfLength + 288.0f};
    BALL_placeAt(&spot, false);
    g_aiEngine.restartSpot = spot;
    Place(keeper, {200.0f, 0.0f, spot.z - 30.0f});
  }
  void TearDown() override {
    keeper->controller = nullptr;
    g_shortRestartLimits = 0;
    g_aiEngine.designatedReceiver = nullptr;
    // The kick leaves its receiver's scheduled touch and the set piece's kick serial, which the keeper's
    // collection in a later test would read.
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    SETPIECE_resetKickSerial();
    TwoSides::TearDown();
  }
  // The state's tick, then the team step's count.
  void Step() {
    GK_setPieceKickUpdate(keeper);
    ++keeper->actionState.ticksInState;
    ++g_aiEngine.matchTick;
  }
  SetPieceKickScratch* S() { return KEEPER_setPieceKickScratch(keeper); }
  AiPlayer* keeper = nullptr;
  Vec3 spot{};
};

TEST_F(SetPieceKick, StartsAimingAtTheOpposingGoalWithTheBallAtHisFeet) {
  KEEPER_startSetPieceKick(keeper);
  ASSERT_EQ(keeper->actionState.state, ACTIONSTATE_KEEPER_SET_PIECE_KICK);
  ASSERT_NE(S(), nullptr);
  EXPECT_EQ(g_ballSim.holder, keeper);
  EXPECT_EQ(g_aiEngine.restartTaker, keeper);
  const Vec3 goal{0.0f, 0.0f, g_fieldGeometry.halfLength};
  EXPECT_NEAR(S()->plan.heading, ANGLE_headingXZ(&spot, &goal), 1e-5f);
  EXPECT_EQ(S()->plan.facing, S()->plan.heading);
  EXPECT_EQ(S()->plan.kickSolution, 60);
  EXPECT_FLOAT_EQ(S()->plan.power, 0.5f);
  // Nobody is left to take his place: the first update already made him ready to aim.
  EXPECT_EQ(keeper->actionState.phase, SETPIECEKICK_AIMING);
  EXPECT_EQ(g_setPieceRestart.restartReady, 1);
}

TEST_F(SetPieceKick, HumanWhoNeverAimsKicksLongAtHalfPower) {
  struct Case {
    uint8_t shortLimits;
    int32_t limit;
  } cases[] = {{0, 750}, {1, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    HumanController pad{};
    keeper->controller = &pad;
    g_shortRestartLimits = c.shortLimits;
    KEEPER_startSetPieceKick(keeper);
    ASSERT_EQ(keeper->actionState.phase, SETPIECEKICK_AIMING);
    keeper->actionState.ticksInState = 0;
    while (keeper->actionState.ticksInState < c.limit) {
      Step();
      ASSERT_EQ(S()->plan.chosen, 0) << keeper->actionState.ticksInState;
    }
    Step();
    EXPECT_EQ(S()->plan.chosen, 1);
    EXPECT_EQ(S()->plan.kind, DISTRIBUTION_LONG);
    EXPECT_EQ(keeper->actionState.phase, SETPIECEKICK_SETTLING);
    // Half power from the goal kick's 1440..3120: 2280 along the aim before a scatter of at most 720.
    const Vec3 nominal{spot.x + std::sin(S()->plan.heading * 6.2831853f) * 2280.0f, 0.0f,
                       spot.z + std::cos(S()->plan.heading * 6.2831853f) * 2280.0f};
    EXPECT_LE(std::sqrt(MATH_distSqXZ(&nominal, &S()->plan.target)), 720.5f);
    keeper->controller = nullptr;
  }
}

TEST_F(SetPieceKick, HumanAimStaysWithinATwelfthOfTheGoal) {
  HumanController pad{};
  keeper->controller = &pad;
  KEEPER_startSetPieceKick(keeper);
  const float start = S()->plan.facing;
  for (float stick : {0.3f, -0.3f}) {
    SCOPED_TRACE(stick);
    pad.stickMagnitude = 1.0f;
    pad.stickDir = ANGLE_wrap(start + stick);
    for (int32_t i = 0; i < 200; ++i) {
      Step();
      ASSERT_LE(ANGLE_absWrap(S()->plan.heading - start), 1.0f / 12.0f + 1e-6f);
    }
    // Each tick turns it a 720th of a turn at most: by now it rests on the limit, on the stick's side.
    EXPECT_NEAR(ANGLE_wrap(S()->plan.heading - start), stick > 0.0f ? 1.0f / 12.0f : -1.0f / 12.0f, 1e-5f);
  }
}

TEST_F(SetPieceKick, PassBehindTheKickerGoesAlongHisFacingToNobody) {
  KEEPER_startSetPieceKick(keeper);
  AiPlayer* mate = TEAM_getPlayer(0, 3);
  Place(mate, {spot.x + 100.0f, 0.0f, spot.z - 200.0f});  // 0.43 turn off his facing
  keeper->actor->heading = 0.0f;
  DistributionPlan& plan = S()->plan;
  plan.chosen = 1;
  plan.kind = DISTRIBUTION_SHORT;
  plan.target = *mate->Position();
  plan.heading = ANGLE_headingXZ(&spot, &plan.target);
  plan.kickSolution = 30;
  DISTRIBUTION_setReceiver(&plan, mate);
  keeper->actionState.phase = SETPIECEKICK_KICK_MOVE;
  Step();
  EXPECT_EQ(keeper->actionState.phase, SETPIECEKICK_DONE);
  EXPECT_EQ(g_ballSim.holder, nullptr);
  EXPECT_EQ(g_aiEngine.designatedReceiver, nullptr);
  const Vec3& v = g_ballSim.velocity;
  ASSERT_GT(v.x * v.x + v.z * v.z, 1.0f);
  EXPECT_NEAR(MATH_atan2(v.x, v.z), 0.0f, 0.01f);
}

TEST_F(SetPieceKick, ComputerKeeperTakesTheGoalKickUpfield) {
  KEEPER_startSetPieceKick(keeper);
  int32_t ticks = 0;
  while (keeper->actionState.state == ACTIONSTATE_KEEPER_SET_PIECE_KICK &&
         keeper->actionState.phase != SETPIECEKICK_DONE && ticks < 400) {
    Step();
    ++ticks;
  }
  ASSERT_EQ(keeper->actionState.phase, SETPIECEKICK_DONE) << ticks;
  EXPECT_EQ(S()->plan.chosen, 1);
  EXPECT_EQ(g_ballSim.holder, nullptr);
  // Upfield, towards the goal he attacks.
  EXPECT_GT(g_ballSim.velocity.z, 1.0f);
  EXPECT_EQ(g_gameFlowFlags & 2, 0);
}

}  // namespace

// The team controller and the virtual pad: the phase table, the phase choice and its hold, the context's
// zones, a pad's buttons building power at their kicks' rates and its sticks, and a human side left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "ai/actions/interface.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/kicks/commands/power_up.h"
#include "ai/kicks/shooting/shot_state.h"
#include "ai/team/tests/team_fixture.h"

namespace {

using teamtest::TeamBrainTest;

class Controller : public TeamBrainTest {
 protected:
  void SetUp() override {
    TeamBrainTest::SetUp();
    ACTIONCMD_resetAll();
    controller = Team(0)->controller;
    ASSERT_NE(controller, nullptr);
    pad = controller->Pad();
    ASSERT_NE(pad, nullptr);
    g_aiEngine.matchTick = 5000;
  }
  void TearDown() override {
    ACTIONCMD_resetAll();
    TeamBrainTest::TearDown();
  }
  // The power after t ticks of a pass button's hold (25 x t x 150 / 65536).
  static float PassPower(int t) { return std::fmin(25.0f * t * 150.0f / 65536.0f, 1.0f); }

  TeamController* controller = nullptr;
  VirtualPad* pad = nullptr;
};

TEST_F(Controller, PhaseTableRowAndTheTwoPhasesNeverDrawn) {
  // Phase 0 in depth zone 2: 0, 0.2, 0.8, 0.5, 0.3 at urgency 0 .. 1.
  const float row[5] = {0.0f, 0.2f, 0.8f, 0.5f, 0.3f};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(TeamController::PhaseWeight(0, 2, 0.25f * i), row[i]) << i;
  EXPECT_FLOAT_EQ(TeamController::PhaseWeight(0, 2, 0.625f), 0.65f);
  for (int phase : {6, 7})
    for (int zone = 0; zone < ATTACK_DEPTH_ZONES; ++zone)
      for (float u = 0.0f; u <= 1.0f; u += 0.125f) EXPECT_EQ(TeamController::PhaseWeight(phase, zone, u), 0.0f);
  EXPECT_EQ(TeamController::PhaseWeight(8, 0, 0.5f), 0.0f);
  EXPECT_EQ(TeamController::PhaseWeight(0, 5, 0.5f), 0.0f);
  EXPECT_EQ(TeamController::PhaseHoldTicks(2), 180);
  EXPECT_EQ(TeamController::PhaseHoldTicks(6), 400);
}

TEST_F(Controller, ThePhaseChoiceFollowsClearShootAndTheWideRule) {
  AiPlayer* c = P(0, 6);
  AttackContext& ctx = controller->Context();
  ctx.mustClear = 1;
  ctx.shootingPosition = 1;
  controller->ChoosePhase(c, false);
  EXPECT_EQ(ctx.phase, ATTACKPHASE_CLEAR);
  EXPECT_EQ(ctx.phaseTick, 5000);
  ctx.mustClear = 0;
  controller->ChoosePhase(c, false);
  EXPECT_EQ(ctx.phase, ATTACKPHASE_SHOOT);

  // Wide on the right (x > 0): phase 4 is struck out, the far side's 5 stays; 2 and 5 carry all the
  // weight in depth zone 2 at urgency 0.
  ctx.shootingPosition = 0;
  ctx.depthZone = 2;
  ctx.urgency = 0.0f;
  ctx.lateralZone = 0;
  ctx.smoothedBallX = 0.8f * g_fieldGeometry.halfWidth;
  std::set<int> seen;
  for (int i = 0; i < 60; ++i) {
    controller->ChoosePhase(c, false);
    seen.insert(ctx.phase);
  }
  EXPECT_EQ(seen, (std::set<int>{2, 5}));
  // Not wide enough: neither 4 nor 5; in zone 0 at urgency 0 only phase 2 weighs.
  ctx.smoothedBallX = 0.5f * g_fieldGeometry.halfWidth;
  ctx.depthZone = 0;
  for (int i = 0; i < 10; ++i) {
    controller->ChoosePhase(c, false);
    EXPECT_EQ(ctx.phase, 2);
  }
  // The restart bias stamps the tick even when the phase stays.
  g_aiEngine.matchTick = 5100;
  controller->ChoosePhase(c, true);
  EXPECT_EQ(ctx.phaseTick, 5100);
}

TEST_F(Controller, APhaseIsKeptForItsHoldUnlessItsOwnRuleAsksAgain) {
  AiPlayer* c = P(0, 6);
  AttackContext& ctx = controller->Context();
  ctx.mustClear = ctx.shootingPosition = 0;
  ctx.lateralZone = 1;
  ctx.urgency = 0.0f;
  struct Case {
    const char* what;
    int phase, depth, age;
    bool kept;
  };
  const Case cases[] = {
      {"phase 1 within its hold", 1, 2, 300, true},         {"phase 1 past its hold", 1, 2, 301, false},
      {"phase 0 deep in its own half", 0, 1, 10, false},    {"phase 0 further up", 0, 3, 10, true},
      {"phase 6 once out of its own end", 6, 2, 10, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ctx.phase = k.phase;
    ctx.depthZone = k.depth;
    ctx.phaseTick = g_aiEngine.matchTick - k.age;
    controller->MaybeChoosePhase(c);
    // A re-choice at depth 1..3 and urgency 0 never lands on phase 0, 1 or 6.
    if (k.kept)
      EXPECT_EQ(ctx.phase, k.phase);
    else
      EXPECT_NE(ctx.phase, k.phase);
  }
  // The shooting flag has to match the phase: a shooting position ends any other phase at once.
  ctx.phase = 2;
  ctx.phaseTick = g_aiEngine.matchTick;
  ctx.shootingPosition = 1;
  controller->MaybeChoosePhase(c);
  EXPECT_EQ(ctx.phase, ATTACKPHASE_SHOOT);
}

TEST_F(Controller, TheZonesComeFromWhereTheBallIsSeenAgainstTheAttackedGoal) {
  // Team 0 attacks +z; half length 2640, half width 1680.
  struct Case {
    float x, z;
    int lateral, depth;
  };
  const Case cases[] = {
      {0.0f, 2200.0f, 1, 4},     // 440 from the goal line
      {1100.0f, 1000.0f, 0, 3},  // 1640: below 0.4 x length
      {-1100.0f, 0.0f, 2, 2},    // 2640
      {0.0f, -1500.0f, 1, 1},    // 4140: up to length - 864
      {0.0f, -2300.0f, 1, 0},    // 4940
  };
  AiPlayer* c = P(0, 6);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << ", " << k.z);
    Place(c, k.x, k.z);
    GiveBall(c);
    controller->AnalyseContext(c);
    EXPECT_EQ(controller->Context().lateralZone, k.lateral);
    EXPECT_EQ(controller->Context().depthZone, k.depth);
  }
  EXPECT_TRUE(controller->Context().mustClear) << "zone 0 always clears";
}

TEST_F(Controller, AButtonHeldOnConsecutiveTicksBuildsPowerAndANewPressStartsFromNothing) {
  AiPlayer* c = P(0, 6);
  for (int t = 1; t <= 3; ++t) {
    pad->PressButton(0, 7);
    pad->Update(c);
    EXPECT_NEAR(pad->Power(), PassPower(t), 1e-6f) << t;
    EXPECT_EQ(pad->HoldTicks(), t);
    EXPECT_TRUE(pad->IsAnyButtonHeld());
  }
  EXPECT_NEAR(pad->TapPower(0), PassPower(1), 1e-6f) << "a tap of the button: one tick's power";
  // Released for a tick: the hold ends; the next press starts from 0.
  pad->Update(c);
  EXPECT_FALSE(pad->IsAnyButtonHeld());
  EXPECT_EQ(pad->HoldTicks(), 0);
  pad->PressButton(0, 7);
  EXPECT_EQ(pad->Power(), 0.0f) << "a press of a button not held the tick before";
  pad->Update(c);
  EXPECT_NEAR(pad->Power(), PassPower(1), 1e-6f);
  // A button outside the pad is not there.
  pad->PressButton(7, 1);
  pad->PressButton(-1, 1);
  pad->Update(c);
  EXPECT_FALSE(pad->IsAnyButtonHeld());
}

TEST_F(Controller, EachButtonBuildsAtItsKicksRateAndDrivesItsSidesPowerBar) {
  // The shooter's shot state powers up at 58 a tick: only the shot button (6) builds at that rate; the
  // pass, lob and cross buttons build at the pass rate of 25. Each button sets its power-bar command
  // (2 for the passes, 1 for the lobs and the cross, 4 for the shot); some show their power on the bar.
  AiPlayer* c = P(0, 6);
  TeamShotState* shot = TeamShotState::ForTeam(0);
  ASSERT_NE(shot, nullptr);
  shot->Reset();
  shot->shooter = c;
  shot->powerUpTicks = 58;
  const struct {
    int32_t button, rate, barKind;
    bool shown;
  } cases[] = {{0, 25, 2, false}, {1, 25, 2, false}, {2, 25, 2, true}, {3, 25, 1, true},
               {4, 25, 1, false}, {5, 25, 1, true},  {6, 58, 4, true}};
  for (const auto& k : cases) {
    POWERUP_reset();
    pad->Reset(c);
    for (int t = 0; t < 2; ++t) {
      pad->PressButton(k.button, 1);
      pad->Update(c);
    }
    const float power = std::fmin(static_cast<float>(k.rate * 2 * 150) / 65536.0f, 1.0f);
    EXPECT_NEAR(pad->Power(), power, 1e-6f) << k.button;
    EXPECT_NEAR(pad->TapPower(k.button), static_cast<float>(k.rate * 150) / 65536.0f, 1e-6f) << k.button;
    EXPECT_EQ(POWERUP_getKind(0), k.barKind) << k.button;
    EXPECT_NEAR(POWERUP_getPower(0), k.shown ? power : 0.0f, 1e-6f) << k.button;
  }
  shot->Reset();
  POWERUP_reset();
}

TEST_F(Controller, AnIdleStickGivesNoDirectionAndCountsItsNeutralTicks) {
  AiPlayer* c = P(0, 6);
  float h = 9.0f;
  pad->Update(c);
  EXPECT_FALSE(pad->GetStickDirection(&h));
  EXPECT_EQ(h, 9.0f);
  pad->Update(c);
  EXPECT_EQ(VirtualPad::GetNeutralTicks(0), pad->StickIdleTicks());
  EXPECT_GE(pad->StickIdleTicks(), 2);
  pad->SetStick(0.75f, 0.5f);
  EXPECT_FALSE(pad->GetStickDirection(&h)) << "a push counts from the pad's update";
  pad->Update(c);
  ASSERT_TRUE(VirtualPad::GetStickDirection(0, &h));
  EXPECT_FLOAT_EQ(h, -0.25f) << "wrapped into [-0.5, 0.5)";
  EXPECT_EQ(VirtualPad::GetStickMagnitude(0), 0.5f);
  EXPECT_EQ(pad->StickIdleTicks(), 0);
  pad->SetSecondStickDirection(0.1f);
  pad->Update(c);
  EXPECT_FALSE(pad->GetStickDirection(&h));
  ASSERT_TRUE(pad->GetSecondStick(&h));
  EXPECT_FLOAT_EQ(h, 0.1f);
  pad->Update(c);
  EXPECT_FALSE(pad->GetSecondStick(&h));
  // Sides that are not there read an idle pad.
  EXPECT_FALSE(VirtualPad::GetStickDirection(2, &h));
  EXPECT_EQ(VirtualPad::GetNeutralTicks(-1), 0);
}

TEST_F(Controller, AHumanSideNeverRunsItsControllerAndAComputerSidePlaysWithTheBallAtItsFeet) {
  AiPlayer* c = P(0, 6);
  Place(c, 0.0f, -500.0f);
  GiveBall(c);
  AiPlayer::SetActionState(c, ACTIONSTATE_DRIBBLE, false, 0, 0);
  Team(0)->humanCount = 1;
  const int32_t before = controller->Context().phaseTick;
  pad->SetStick(0.2f, 1.0f);
  controller->Update();
  EXPECT_TRUE(controller->PlayIdle());
  EXPECT_EQ(controller->Carrier(), nullptr);
  EXPECT_EQ(controller->Context().phaseTick, before);
  float h = 0.0f;
  EXPECT_FALSE(pad->GetStickDirection(&h)) << "the pad is never stepped";

  Team(0)->humanCount = 0;
  controller->Update();
  EXPECT_FALSE(controller->PlayIdle());
  EXPECT_EQ(controller->Carrier(), c);
  EXPECT_EQ(controller->Context().holdingTicks, 1);
  controller->Update();
  EXPECT_EQ(controller->Context().holdingTicks, 2);
  // Another team-mate touches it: a new carrier holds from 0.
  AiPlayer* mate = P(0, 7);
  g_ballSim.lastToucher = g_ballSim.holder = mate;
  controller->Update();
  EXPECT_EQ(controller->Carrier(), mate);
  EXPECT_EQ(controller->Context().holdingTicks, 1);
  EXPECT_TRUE(controller->PlayIdle()) << "not at his feet: he is not dribbling";
}

TEST_F(Controller, WithoutItsOwnLastToucherASideFollowsItsPlayerOnTheBall) {
  // Team 0's number 6 lost the ball long ago and still dribbles at nothing; its player on the ball now
  // is number 9, who shapes to trap the loose ball. With the ball last touched by an opponent or by
  // nobody, the side's current player is number 9, and the attacking play runs for him.
  AiPlayer* old = P(0, 6);
  AiPlayer* onBall = P(0, 9);
  Place(old, 0.0f, -500.0f);
  Place(onBall, 300.0f, 200.0f);
  AiPlayer::SetActionState(old, ACTIONSTATE_DRIBBLE, false, 0, 0);
  AiPlayer::SetActionState(onBall, ACTIONSTATE_TRAP, false, 0, 0);
  AiPlayer* const touchers[] = {P(1, 8), nullptr};
  for (AiPlayer* toucher : touchers) {
    SCOPED_TRACE(toucher ? "an opponent touched it last" : "nobody touched it last");
    GiveBall(old);
    controller->Update();
    ASSERT_EQ(controller->Carrier(), old);
    g_ballSim.holder = nullptr;
    g_ballSim.lastTeamToucher[0] = old;
    g_ballSim.lastToucher = toucher;
    Team(0)->onBallPlayer = onBall;
    controller->Update();
    EXPECT_EQ(controller->Carrier(), onBall);
    EXPECT_EQ(controller->Context().holdingTicks, 0);
    EXPECT_FALSE(controller->PlayIdle());
  }
}

TEST_F(Controller, TheTwoTicksAfterTheBallIsPutInPlayStartTheContextAfresh) {
  // The kick-off's kick put the ball in play during the players' step of tick 5000. A fresh start takes
  // the team sheet's mentality (normal: 0.5) and chooses a phase with the kick-off's bias from now; a
  // tick without one leaves the factor alone.
  AiPlayer* c = P(0, 6);
  Place(c, 0.0f, -500.0f);
  GiveBall(c);
  g_aiEngine.previousGameState = AI_GS_KICKOFF;
  g_aiEngine.stateChangeTick = 5000;
  const struct {
    int32_t tick;
    bool fresh;
  } cases[] = {{5001, true}, {5002, true}, {5003, false}};
  for (const auto& k : cases) {
    g_aiEngine.matchTick = k.tick;
    controller->Context().mentalityFactor = 0.25f;
    controller->Update();
    EXPECT_EQ(controller->Context().mentalityFactor, k.fresh ? 0.5f : 0.25f) << k.tick;
    if (k.fresh) EXPECT_EQ(controller->Context().phaseTick, k.tick);
  }
}

TEST_F(Controller, APeriodStartSetsTheContextAsUnsetButForItsPhaseAndLevels) {
  controller->Context().pressure = 0.7f;
  controller->Reset();
  const AttackContext& c = controller->Context();
  EXPECT_EQ(c.phase, 2);
  EXPECT_EQ(c.phaseTick, 5000);
  EXPECT_EQ(c.pressure, 0.0f);
  EXPECT_EQ(c.holdingTicks, 0);
  EXPECT_EQ(c.depthZone, -1);
  EXPECT_TRUE(std::isnan(c.urgency));
  controller->ClearContext();
  EXPECT_EQ(controller->Context().phaseTick, -1);
}

}  // namespace

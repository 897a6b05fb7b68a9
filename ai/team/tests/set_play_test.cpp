// The one-two on two teams of eleven (team 0 attacking +z): how long each phase waits, what ends it, the
// return ball the partner is asked for, and the phase run of the players in action state 31.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ai/actions/interface.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/kicks/passing/pass_evaluator.h"
#include "ai/kicks/tests/kick_fixture.h"
#include "ai/team/interface.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/players/players.h"

namespace {

float apart(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }

class OneTwo : public kicktest::TwoSides {
 protected:
  void SetUp() override {
    TwoSides::SetUp();
    SetPlayState::Destroy();
    ACTIONCMD_resetAll();
    initiator = TEAM_getPlayer(0, 6);
    partner = TEAM_getPlayer(0, 7);
    opponent = TEAM_getPlayer(1, 5);
    Place(initiator, {-100.0f, 0.0f, 0.0f});
    Place(partner, {100.0f, 0.0f, 300.0f});
    for (int32_t t = 0; t < 2; ++t)
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i) TEAM_getPlayer(t, i)->actionState.state = ACTIONSTATE_PLAY;
    // The opponents' line far behind everybody.
    TEAM_get(1)->offsideLine = 2600.0f;
    g_ballSim.livePos = *initiator->Position();
    g_ballSim.lastToucher = initiator;
    g_ballSim.flightSerial = 5;
  }
  void TearDown() override {
    SetPlayState::Destroy();
    ACTIONCMD_resetAll();
    TwoSides::TearDown();
  }
  static void Tick(int32_t n = 1) {
    for (int32_t i = 0; i < n; ++i) {
      ++g_aiEngine.matchTick;
      SetPlayState::Update();
    }
  }
  static SetPlayState& S() { return *SetPlayState::Instance(); }
  // The initiator has played the ball towards the partner, who meets it: a new flight, touched by him.
  void PassReachesPartner() {
    g_ballSim.kicker = initiator;
    g_ballSim.flightSerial += 1;
    g_ballSim.lastToucher = partner;
    g_ballSim.livePos = *partner->Position();
    partner->actionState.state = ACTIONSTATE_DRIBBLE;
  }


 public:
  AiPlayer* initiator = nullptr;
  AiPlayer* partner = nullptr;
  AiPlayer* opponent = nullptr;
};

TEST_F(OneTwo, AnInitiatorWhoNeverKicksWaitsUntilSomethingElseHappens) {
  const struct Case {
    const char* what;
    std::function<void(OneTwo&)> change;
  } cases[] = {
      {"a team-mate touches the ball", [](OneTwo& t) { g_ballSim.lastToucher = t.partner; }},
      {"an opponent touches the ball", [](OneTwo& t) { g_ballSim.lastToucher = t.opponent; }},
      {"the initiator falls", [](OneTwo& t) { t.initiator->actionState.state = ACTIONSTATE_FALLEN; }},
      {"the initiator is winded", [](OneTwo& t) { t.initiator->actionState.state = ACTIONSTATE_WINDED; }},
      {"the ball goes out of play", [](OneTwo&) { g_aiEngine.gameState = AI_GS_THROWIN; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_ballSim.kicker = nullptr;
    g_ballSim.lastToucher = initiator;
    initiator->actionState.state = ACTIONSTATE_DRIBBLE;
    SetPlayState::Begin(initiator, SETPLAY_RETURN_PASS);
    Tick(300);
    EXPECT_EQ(S().phase, SETPLAY_WAIT_PASS);
    EXPECT_EQ(S().waiting, 1);
    EXPECT_EQ(SetPlayState::RunningInitiator(), initiator);
    c.change(*this);
    Tick();
    EXPECT_EQ(S().phase, SETPLAY_IDLE);
    EXPECT_EQ(SetPlayState::RunningInitiator(), nullptr);
    Tick();
    EXPECT_EQ(S().initiator, nullptr);  // reset the tick after
  }
}

TEST_F(OneTwo, WithoutAReturnTheBallsFlightToThePartnerEndsAfterTheTimeLimit) {
  g_ballSim.kicker = initiator;
  SetPlayState::Begin(initiator, SETPLAY_RETURN_PASS);
  // His kick starts the run at once: a target ahead of him, where his body is sent.
  ASSERT_EQ(S().phase, SETPLAY_TO_PARTNER);
  EXPECT_GT(S().runTarget.z, initiator->Position()->z + 100.0f);
  EXPECT_EQ(initiator->actor->moveTarget.z, S().runTarget.z);
  Tick(100);
  EXPECT_EQ(S().phase, SETPLAY_TO_PARTNER);
  EXPECT_EQ(S().phase1Ticks, 100);
  Tick();
  EXPECT_EQ(S().phase, SETPLAY_IDLE);
}

TEST_F(OneTwo, AReturnBallAimedCloserThan384IsKickedTo384) {
  initiator->actionState.state = ACTIONSTATE_DRIBBLE;
  g_ballSim.kicker = initiator;
  SetPlayState::Begin(initiator, SETPLAY_RETURN_KICK);
  ASSERT_EQ(S().phase, SETPLAY_TO_PARTNER);
  initiator->actionState.state = ACTIONSTATE_PHASE_MOVE;
  PassReachesPartner();
  Tick();  // the partner is taken; the first tick orders nothing
  ASSERT_EQ(S().partner, partner);
  EXPECT_EQ(S().returnOrdered, 0);
  Tick();
  ASSERT_EQ(S().returnOrdered, 1);
  // The run target, found about 200 from the partner, is pushed out to 240 from him.
  EXPECT_NEAR(apart(S().runTarget, *partner->Position()), 240.0f, 0.01f);
  const Vec3& ball = g_ballSim.livePos;
  const ActionCommandSlot* slot = ActionCommandSlot::Get(partner);
  ASSERT_TRUE(slot->active);
  ASSERT_EQ(slot->order.mode, KICKORDER_LAUNCHED);
  const Vec3 kickedTo = slot->order.launched.target;
  EXPECT_NEAR(apart(ball, kickedTo), 384.0f, 0.01f);
  EXPECT_NEAR(ANGLE_headingXZ(&ball, &kickedTo), ANGLE_headingXZ(&ball, &S().runTarget), 1e-4f);
  EXPECT_NEAR(apart(S().returnPoint, kickedTo), 0.0f, 0.01f);
  EXPECT_EQ(S().flightMark, g_ballSim.flightSerial + 1);
  EXPECT_EQ(PassEvaluator::ForTeam(0)->kind, PASS_THROUGH_SETPLAY);
}

TEST_F(OneTwo, TheReturnPassIsOrderedOnceAndTheFullPlayEndsWithTheRunnerOnTheBall) {
  initiator->actionState.state = ACTIONSTATE_DRIBBLE;
  g_ballSim.kicker = initiator;
  SetPlayState::Begin(initiator, SETPLAY_RETURN_PASS);
  initiator->actionState.state = ACTIONSTATE_PHASE_MOVE;
  PassReachesPartner();
  Tick(2);
  ASSERT_EQ(S().returnOrdered, 1);
  const ActionCommandSlot* slot = ActionCommandSlot::Get(partner);
  ASSERT_TRUE(slot->active);
  EXPECT_EQ(slot->kind, 2);
  EXPECT_EQ(slot->commandBody.setPlayFlag, 1);
  const int32_t issued = slot->issueTick;
  // The through pass goes along the line from where the partner stood to the return point.
  EXPECT_NEAR(SetPlayState::ReturnHeading(partner), ANGLE_headingXZ(partner->Position(), &S().runTarget), 1e-5f);
  // Not asked again while he shapes to play it: a fresh request would restart his kick every tick.
  Tick(5);
  EXPECT_EQ(slot->issueTick, issued);
  EXPECT_EQ(S().phase, SETPLAY_TO_PARTNER);
  // He plays it: the return is made, and the play lasts until somebody else has the ball.
  g_ballSim.kicker = partner;
  g_ballSim.flightSerial += 1;
  Tick();
  EXPECT_EQ(S().phase, SETPLAY_RETURNED);
  Tick(20);
  EXPECT_EQ(S().phase, SETPLAY_RETURNED);
  g_ballSim.holder = initiator;
  Tick();
  EXPECT_EQ(S().phase, SETPLAY_IDLE);
}

TEST_F(OneTwo, TheThroughPassAskedForFollowsTheRunnerUntilThePartnerStrikesIt) {
  initiator->actionState.state = ACTIONSTATE_DRIBBLE;
  g_ballSim.kicker = initiator;
  SetPlayState::Begin(initiator, SETPLAY_RETURN_PASS);
  PassReachesPartner();
  Tick(2);
  ASSERT_EQ(S().returnOrdered, 1);
  const ActionCommandSlot* slot = ActionCommandSlot::Get(partner);
  const int32_t issued = slot->issueTick;
  const Vec3 first = SetPlayState::ReturnTarget();
  // While the partner shapes to play it, the runner gets 400 farther up the pitch and the partner steps
  // across to the ball.
  Place(initiator, {-100.0f, 0.0f, 400.0f});
  Place(partner, {60.0f, 0.0f, 320.0f});
  Tick();
  const Vec3 now = SetPlayState::ReturnTarget();
  EXPECT_NEAR(now.z - first.z, 400.0f, 48.0f);
  EXPECT_NEAR(apart(now, S().runTarget), 0.0f, 0.01f);
  EXPECT_NEAR(SetPlayState::ReturnHeading(partner), ANGLE_headingXZ(partner->Position(), &now), 1e-5f);
  EXPECT_EQ(slot->issueTick, issued);  // the same request: his strike is not restarted
  // Once he has struck it the points are those of the ball he played.
  g_ballSim.kicker = partner;
  Place(initiator, {-100.0f, 0.0f, 900.0f});
  Tick();
  EXPECT_EQ(S().phase, SETPLAY_RETURNED);
  EXPECT_NEAR(apart(SetPlayState::ReturnTarget(), now), 0.0f, 0.01f);
}

TEST_F(OneTwo, WhenThePartnerPlaysOnHisOwnTheRunnerRunsOnUntilTheLine) {
  g_ballSim.kicker = initiator;
  SetPlayState::Begin(initiator, SETPLAY_RETURN_NONE);
  PassReachesPartner();
  g_ballSim.kicker = partner;  // a kick of his own choice, no return ordered
  Tick();
  ASSERT_EQ(S().phase, SETPLAY_RUN_ON);
  EXPECT_EQ(S().timer, 150);
  Tick(10);
  EXPECT_EQ(S().phase, SETPLAY_RUN_ON);
  // Beyond the opponents' line: 20 ticks more.
  TEAM_get(1)->offsideLine = initiator->Position()->z - 40.0f;
  Tick();
  ASSERT_EQ(S().phase, SETPLAY_RUN_OUT);
  EXPECT_EQ(S().timer, 20);
  Tick(20);
  EXPECT_EQ(S().phase, SETPLAY_RUN_OUT);
  Tick();
  EXPECT_EQ(S().phase, SETPLAY_IDLE);
  // An opponent's kick ends the run at once.
  g_ballSim.kicker = initiator;
  g_ballSim.lastToucher = initiator;
  SetPlayState::Begin(initiator, SETPLAY_RETURN_NONE);
  PassReachesPartner();
  g_ballSim.kicker = partner;
  Tick();
  ASSERT_EQ(S().phase, SETPLAY_RUN_ON);
  g_ballSim.kicker = opponent;
  Tick();
  EXPECT_EQ(S().phase, SETPLAY_IDLE);
}

TEST_F(OneTwo, ThePhaseRunEndsForKeepersForAnEndedPlayAndForOthersAfterTheirCountdown) {
  AiPlayer* keeper = TEAM_getPlayer(0, 0);
  AiPlayer::SetActionState(keeper, ACTIONSTATE_PHASE_MOVE, false, 0, 0);
  PHASEMOVE_update(keeper);
  EXPECT_NE(keeper->actionState.state, ACTIONSTATE_PHASE_MOVE);

  // The initiator of a play that has just ended (an opponent took the ball) goes back to play.
  g_ballSim.kicker = initiator;
  SetPlayState::Begin(initiator, SETPLAY_RETURN_PASS);
  AiPlayer::SetActionState(initiator, ACTIONSTATE_PHASE_MOVE, false, 0, 0);
  PHASEMOVE_update(initiator);
  EXPECT_EQ(initiator->actionState.state, ACTIONSTATE_PHASE_MOVE);
  g_ballSim.lastToucher = opponent;
  Tick();
  ASSERT_EQ(S().phase, SETPLAY_IDLE);
  PHASEMOVE_update(initiator);
  EXPECT_EQ(initiator->actionState.state, ACTIONSTATE_PLAY);

  // Anybody else runs on for 99 ticks, or 20 once beyond the opponents' line, and keeps his own target.
  AiPlayer* other = TEAM_getPlayer(0, 9);
  const struct Case {
    float line;
    int32_t ticks;
  } cases[] = {{2600.0f, 98}, {-2000.0f, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    TEAM_get(1)->offsideLine = c.line;
    Place(other, {300.0f, 0.0f, 0.0f});
    const Vec3 target{500.0f, 0.0f, 600.0f};
    AiPlayer::SetActionState(other, ACTIONSTATE_PHASE_MOVE, false, 0, 0);
    AiPlayer::SetMoveTarget(other, &target);
    int32_t ticks = 0;
    while (other->actionState.state == ACTIONSTATE_PHASE_MOVE && ticks < 200) {
      PHASEMOVE_update(other);
      ++ticks;
      if (other->actionState.state == ACTIONSTATE_PHASE_MOVE) EXPECT_EQ(other->actor->moveTarget.z, 600.0f);
    }
    EXPECT_EQ(ticks, c.ticks);
  }
}

}  // namespace

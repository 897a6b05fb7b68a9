// DRIBBLE and the carrier's operations: the release deadline of a paused carrier and at a stoppage, the
// shield's speed, the follow-up and first-request rules of the kick requests, the stoppage exit into
// IDLE_WALK, and the wanted speed from the stick.
#include <gtest/gtest.h>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_state.h"
#include "ai/kicks/commands/action_commands.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/controllers.h"
#include "match/players/players.h"
#include "match/tests/ball_fixture.h"

namespace {

class DribbleState : public balltest::BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    balltest::MakeTeams();
    ACTIONCMD_resetAll();
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    g_aiEngine.matchTick = 1000;
    p = TEAM_get(0)->players[6];
    p->actor->position = {0.0f, 0.0f, -20.0f};
    AiPlayer::SetActionState(p, ACTIONSTATE_DRIBBLE, false, 0, 0);
    p->actionState.phase = 1;
    s = CARRIER_state(p);
    s->touchSerial = g_ballSim.flightSerial;
    s->contestingPlayer = -1;
  }
  void TearDown() override {
    ACTIONCMD_resetAll();
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    AI_destroyTeams();
    BallTest::TearDown();
  }
  void ScheduleOwnTouch(int32_t ahead) {
    g_scheduledTouch = ScheduledTouch{1, {}, g_aiEngine.matchTick + ahead, {0.0f, 0.0f, 0.0f},
                                      p->team->index * TEAM_PLAYERS + p->index};
  }
  AiPlayer* p = nullptr;
  BallCarrierState* s = nullptr;
};

TEST_F(DribbleState, PausedCarrierWithoutATouchDueGivesTheBallUpAtOnce) {
  s->controlPaused = 1;
  ScheduleOwnTouch(10);  // his own touch within 20 ticks: he keeps it
  DRIBBLE_update(p);
  EXPECT_EQ(p->actionState.state, ACTIONSTATE_DRIBBLE);
  EXPECT_EQ(s->releaseDeadline, 0);
  ScheduleOwnTouch(25);
  DRIBBLE_update(p);
  EXPECT_NE(p->actionState.state, ACTIONSTATE_DRIBBLE);
}

TEST_F(DribbleState, AtAStoppageTheBallGoes15TicksLaterIntoAnIdleOfAtMost1000Ticks) {
  g_aiEngine.gameState = AI_GS_STOPPAGE;
  g_ballSim.ballFlags |= BALL_BF_PLACED;
  const int32_t start = g_aiEngine.matchTick;
  DRIBBLE_update(p);
  EXPECT_EQ(s->releaseDeadline, start + 15);
  EXPECT_EQ(s->wantedSpeed, 0.0f);
  for (int32_t t = 1; t < 15; ++t) {
    g_aiEngine.matchTick = start + t;
    DRIBBLE_update(p);
    ASSERT_EQ(p->actionState.state, ACTIONSTATE_DRIBBLE) << t;
    EXPECT_EQ(s->wantedSpeed, 0.0f);
  }
  g_aiEngine.matchTick = start + 15;
  DRIBBLE_update(p);
  EXPECT_EQ(p->actionState.state, ACTIONSTATE_IDLE_WALK);
  EXPECT_GE(p->actionState.argA, 0);
  EXPECT_LE(p->actionState.argA, 1000);
}

TEST_F(DribbleState, ShieldingCloseToTheBallDribblesAt6Point5) {
  s->shielding = 1;
  ASSERT_TRUE(BALLCARRIER_step(p));
  EXPECT_FLOAT_EQ(s->wantedSpeed, 6.5f);
  s->shielding = 0;
  ASSERT_TRUE(BALLCARRIER_step(p));
  EXPECT_FLOAT_EQ(s->wantedSpeed, 0.0f);  // a computer carrier with his pad neutral
}

TEST_F(DribbleState, FollowUpShotWaitsForItsTickAndNeedsAFirstRequest) {
  EXPECT_FALSE(AiPlayer::RequestShot(p, 0.0f, 1.0f, 0.0f, 0, true));  // no first request yet
  s->kickRequested = 1;
  s->followUpTick = g_aiEngine.matchTick + 1;
  EXPECT_FALSE(AiPlayer::RequestShot(p, 0.0f, 1.0f, 0.0f, 0, true));
  ++g_aiEngine.matchTick;
  EXPECT_TRUE(AiPlayer::RequestShot(p, 0.0f, 1.0f, 0.0f, 0, true));
  EXPECT_EQ(ActionCommandSlot::Get(p)->kind, ACTIONCMD_SHOT);
  EXPECT_TRUE(s->kickQueued);
  // Outside the ball states every request is refused.
  AiPlayer* other = TEAM_get(0)->players[7];
  EXPECT_FALSE(AiPlayer::RequestCommand1(other, 0.0f, 0.5f, 0, false));
}

TEST_F(DribbleState, FirstKind5RequestKeepsACommittedSlotAndLocksTheTurnEvenWhenRefused) {
  ASSERT_TRUE(AiPlayer::RequestCommand1(p, 0.25f, 0.5f, 0, false));
  ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  slot->committed = 1;
  s->turnLock = 0;
  s->turnLockTicks = 0;
  EXPECT_FALSE(AiPlayer::RequestCommand5(p, 0.0f, 1.0f, 0.0f));
  EXPECT_EQ(slot->kind, 1);
  EXPECT_TRUE(slot->active);
  EXPECT_TRUE(s->kickRequested);
  EXPECT_EQ(s->turnLock, 1);
  EXPECT_EQ(s->turnLockTicks, 6);
  for (int32_t t = 0; t < 5; ++t) DRIBBLE_updateInput(p);
  EXPECT_EQ(s->turnLock, 1);
  DRIBBLE_updateInput(p);
  EXPECT_EQ(s->turnLock, 0);
}

TEST_F(DribbleState, WantedSpeedFromTheStick) {
  HumanController pad{};
  p->controller = &pad;
  struct Case {
    float stick;
    float speed;
  };
  for (const Case& c : {Case{0.0f, 0.0f}, Case{0.49f, 0.0f}, Case{0.5f, 3.5f}, Case{0.51f, 7.0f}, Case{1.0f, 7.0f}}) {
    pad.stickMagnitude = c.stick;
    EXPECT_FLOAT_EQ(DRIBBLE_wantedSpeed(p, false), c.speed) << c.stick;
  }
  s->kickQueued = 1;
  pad.stickMagnitude = 0.0f;
  EXPECT_FLOAT_EQ(DRIBBLE_wantedSpeed(p, false), 7.0f);
  p->controller = nullptr;
}

TEST_F(DribbleState, ScheduledTouchKeepsTheEarlierCarrierTouch) {
  AiPlayer* receiver = TEAM_get(0)->players[8];
  // No carrier touch pending: the receiver's touch is the scheduled one.
  s->touchTick = 0;
  const Vec3 at{10.0f, 0.0f, 10.0f};
  BALL_scheduleTouch(receiver, g_aiEngine.matchTick + 30, &at);
  AiPlayer* who = nullptr;
  int32_t tick = 0;
  ASSERT_TRUE(BALL_getScheduledTouch(&who, &tick, nullptr));
  EXPECT_EQ(who, receiver);
  EXPECT_EQ(tick, g_aiEngine.matchTick + 30);
  // The carrier due earlier keeps his.
  s->touchTick = g_aiEngine.matchTick + 5;
  BALL_scheduleTouch(receiver, g_aiEngine.matchTick + 30, &at);
  ASSERT_TRUE(BALL_getScheduledTouch(&who, &tick, nullptr));
  EXPECT_EQ(who, p);
  EXPECT_EQ(tick, g_aiEngine.matchTick + 5);
  EXPECT_EQ(g_teamTouchTick[0], g_aiEngine.matchTick + 5);
  BALL_clearScheduledTouch(p);
  EXPECT_EQ(g_teamTouchTick[0], -1);
}

}  // namespace

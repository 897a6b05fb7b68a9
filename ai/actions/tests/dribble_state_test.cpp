// DRIBBLE and the carrier's operations: the release deadline of a paused carrier and at a stoppage, the
// shield's speed, the follow-up and first-request rules of the kick requests, the stoppage exit into
// IDLE_WALK, the wanted speed from the stick, and the hand-over of a touch to whoever reaches the ball
// first (never to a thrower whose throw is not yet in); a ball given up in play is let go.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_state.h"
#include "ai/defence/interface.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/kicks/passing/pass_evaluator.h"
#include "ai/kicks/shooting/shot_state.h"
#include "ai/team/controller.h"
#include "ai/team/set_play.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/determinism/random.h"
#include "match/players/controllers.h"
#include "match/players/players.h"
#include "match/tests/ball_fixture.h"

namespace {

class DribbleStateTest : public balltest::BallTest {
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
    // The team touch slots outlive the teams: a later test's runs would wait for this one's touch.
    g_teamTouchTick[0] = g_teamTouchTick[1] = -1;
    g_ballSim.lastToucher = nullptr;
    // The players are the match's own records and stay after the teams go: no touch of this dribbler
    // may still be due when a later test looks for the next touch.
    if (s != nullptr) s->touchTick = 0;
    AI_destroyTeams();
    BallTest::TearDown();
  }
  // Everyone but the carrier down the touch lines, in PLAY.
  void ParkOthers() {
    for (int32_t team = 0; team < 2; ++team)
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i) {
        AiPlayer* q = TEAM_get(team)->players[i];
        if (q == p) continue;
        q->actor->position = {team == 0 ? -1700.0f : 1700.0f, 0.0f, -2000.0f + 100.0f * i};
        q->actionState.state = ACTIONSTATE_PLAY;
      }
  }
  void ScheduleOwnTouch(int32_t ahead) {
    g_scheduledTouch = ScheduledTouch{1, {}, g_aiEngine.matchTick + ahead, {0.0f, 0.0f, 0.0f},
                                      p->team->index * TEAM_PLAYERS + p->index};
  }
  AiPlayer* p = nullptr;
  BallCarrierState* s = nullptr;
};

TEST_F(DribbleStateTest, PausedCarrierWithoutATouchDueGivesTheBallUpAtOnce) {
  s->controlPaused = 1;
  ScheduleOwnTouch(10);  // his own touch within 20 ticks: he keeps it
  DRIBBLE_update(p);
  EXPECT_EQ(p->actionState.state, ACTIONSTATE_DRIBBLE);
  EXPECT_EQ(s->releaseDeadline, 0);
  ScheduleOwnTouch(25);
  DRIBBLE_update(p);
  EXPECT_NE(p->actionState.state, ACTIONSTATE_DRIBBLE);
}

TEST_F(DribbleStateTest, AtAStoppageTheBallGoes15TicksLaterIntoAnIdleOfAtMost1000Ticks) {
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

TEST_F(DribbleStateTest, ShieldingCloseToTheBallDribblesAt6Point5) {
  s->shielding = 1;
  ASSERT_TRUE(BALLCARRIER_step(p));
  EXPECT_FLOAT_EQ(s->wantedSpeed, 6.5f);
  s->shielding = 0;
  ASSERT_TRUE(BALLCARRIER_step(p));
  EXPECT_FLOAT_EQ(s->wantedSpeed, 0.0f);  // a computer carrier with his pad neutral
}

TEST_F(DribbleStateTest, FollowUpShotWaitsForItsTickAndNeedsAFirstRequest) {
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

TEST_F(DribbleStateTest, FirstKind5RequestKeepsACommittedSlotAndLocksTheTurnEvenWhenRefused) {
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

// The shot's set-play byte follows the modifier (pad input 10), which a computer's pad never holds: his
// pad's run flag (input 11) leaves a queued shot an ordinary one.
TEST_F(DribbleStateTest, ARefreshedComputerShotStaysAnOpenPlayShotWhileHisPadRuns) {
  TeamController::Create(TEAM_get(0));
  VirtualPad* pad = TEAM_get(0)->controller->Pad();
  ASSERT_NE(pad, nullptr);
  pad->SetMoveFlag(true);
  pad->Update(p);
  ASSERT_TRUE(AiPlayer::IsPadInput11Active(p));
  s->touchCount = 0;  // first-time: the first press queues the shot
  ASSERT_TRUE(AiPlayer::RequestShot(p, 0.0f, 0.7f, 0.0f, 0, false));
  ASSERT_TRUE(s->kickQueued);
  AiPlayer::RefreshQueuedKick(p);
  EXPECT_EQ(ActionCommandSlot::Get(p)->commandBody.setPlayFlag, 0);
  TeamController::Destroy(TEAM_get(0));
  TeamShotState::ForTeam(0)->Reset();  // the side's records outlive the test
}

// The follow-up press of a through ball or a lob sends the order's receiver on a run to its target that
// holds onside for 8 (through ball) or 60 (lob) ticks scaled by his attribute 35 in percent: 5 and 42
// ticks at 70. The return ball of a one-two sends nobody: the set play runs its runner.
TEST_F(DribbleStateTest, AFollowUpPassSendsItsReceiverOnAnOnsideRun) {
  AiPlayer* mate = TEAM_get(0)->players[9];
  mate->Entry()->SetMatchAttribute(35, 70);
  const int32_t mateCode = PLAYER_code(mate);
  const Vec3 target{0.0f, 0.0f, 900.0f};
  const struct {
    int32_t kind;
    bool setPlay;
    int32_t hold;  // -1: no run
  } cases[] = {{2, false, 5}, {ACTIONCMD_LOB, false, 42}, {2, true, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.setPlay);
    ACTIONCMD_resetAll();
    SetPlayState::Reset();
    s->kickRequested = 0;
    s->touchCount = 1;  // not first-time: the first press waits for its follow-up
    mate->actor->position = {0.0f, 0.0f, 700.0f};
    mate->actionState.state = ACTIONSTATE_PLAY;
    mate->runOrder = RunToPointOrder{};
    ASSERT_TRUE(c.kind == 2 ? AiPlayer::RequestCommand2(p, 0.0f, 1.0f, false)
                            : AiPlayer::RequestCommand10(p, 0.0f, 0.8f, false));
    // The order names the team-mate; a follow-up without re-aiming keeps it.
    ActionCommandSlot* slot = ActionCommandSlot::Get(p);
    slot->commandBody.presses = 0;
    KickOrder& o = slot->order;
    (o.mode == KICKORDER_TABLE ? o.table.receiver : o.launched.receiver) = mateCode;
    (o.mode == KICKORDER_TABLE ? o.table.target : o.launched.target) = target;
    if (c.setPlay) {
      SetPlayState* play = SetPlayState::Instance();
      play->initiator = mate;
      play->phase = SETPLAY_TO_PARTNER;
    }
    ASSERT_TRUE(c.kind == 2 ? AiPlayer::RequestCommand2(p, 0.0f, 1.0f, true)
                            : AiPlayer::RequestCommand10(p, 0.0f, 0.8f, true));
    EXPECT_EQ(mate->actionState.state == ACTIONSTATE_RUN_TO_POINT, c.hold >= 0);
    if (c.hold >= 0) EXPECT_EQ(mate->runOrder.onsideHoldTicks, c.hold);
  }
  // The side's records outlive the test: the set-play evaluation would make a later kick a set play's.
  SetPlayState::Reset();
  PassEvaluator::Release(0);
}

// After a goal the carrier kicks the ball away: a pass of half power that is a sliding one when the
// second draw has its bit 2 in his own half, and always in the other half, where that bit makes a lob.
TEST_F(DribbleStateTest, AfterAGoalTheCarriersPassAwayMayBeSlid) {
  const struct {
    float z;
    bool ownHalf;
  } halves[] = {{-800.0f, true}, {800.0f, false}};  // side 0 attacks +z
  for (const auto& h : halves) {
    for (int32_t seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(testing::Message() << h.z << " seed " << seed);
      ACTIONCMD_resetAll();
      p->actor->position = {0.0f, 0.0f, h.z};
      s->touchPoint = p->actor->position;  // far from both goal lines
      s->kickRequested = 0;
      s->slideShotRequested = 0;
      SIMRAND_seed(seed);
      const SimRandState before = SIMRAND_getState();
      SIMRAND_get();  // the jitter
      const bool bit2 = (SIMRAND_get() & 2) != 0;
      SIMRAND_setState(before);
      DRIBBLE_autoKick(p);
      const bool pass = h.ownHalf || !bit2;
      EXPECT_EQ(ActionCommandSlot::Get(p)->kind, pass ? ACTIONCMD_PASS : ACTIONCMD_LOB);
      EXPECT_EQ(s->slideShotRequested != 0, h.ownHalf ? bit2 : !bit2);
    }
  }
}

// A contest partner put back to phase 0 when his rival commits to the ball stands where he is: only the
// running phase steers the body (a body without animation gets a run target ahead along his heading).
TEST_F(DribbleStateTest, OnlyTheRunningPhaseSteersTheCarrier) {
  struct Case {
    int32_t phase;
    bool steered;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}}) {
    AiPlayer::SetActionState(p, ACTIONSTATE_DRIBBLE, false, 0, 0);
    s->touchSerial = g_ballSim.flightSerial;
    s->contestingPlayer = -1;
    s->wantedHeading = 0.25f;
    p->actionState.phase = c.phase;
    const Vec3 here = *p->Position();
    p->actor->moveTarget = here;
    DRIBBLE_update(p);
    ASSERT_EQ(p->actionState.state, ACTIONSTATE_DRIBBLE) << c.phase;
    EXPECT_EQ(p->actionState.phase, c.phase);
    const float moved = std::sqrt(MATH_distSqXZ(&p->actor->moveTarget, &here));
    if (c.steered)
      EXPECT_NEAR(moved, 160.0f, 1e-3f) << c.phase;
    else
      EXPECT_EQ(moved, 0.0f) << c.phase;
  }
}

// With the stick neutral the dribble keeps the way the body runs, whatever heading the animation's
// locomotion last had (a computer carrier running down the pitch towards -z stays on it).
TEST_F(DribbleStateTest, ANeutralStickKeepsTheBodysRunningDirection) {
  s->turnLock = 0;
  p->actor->velocity = {0.0f, 0.0f, -6.0f};
  s->wantedHeading = 0.0f;
  DRIBBLE_updateInput(p);
  EXPECT_NEAR(std::fabs(s->wantedHeading), 0.5f, 1e-4f);
  p->actor->velocity = {6.0f, 0.0f, 0.0f};
  DRIBBLE_updateInput(p);
  EXPECT_NEAR(s->wantedHeading, 0.25f, 1e-4f);
}

// The dribble input's last step, before the first touch: a carrier on a ball in the goal area he attacks
// whose run (from the touch point when one is scheduled) would cross the touch line within 240 is laid
// along it, 0.8 of that reach back down the line. After the first touch, or away from that goal area,
// the heading stays the stick's.
TEST_F(DribbleStateTest, BeforeTheFirstTouchARunOverTheTouchLineIsLaidAlongIt) {
  const FieldGeometry& f = g_fieldGeometry;
  const float end = 1 - p->team->side == 1 ? 1.0f : -1.0f;  // the goal he attacks
  const Vec3 touch{f.halfWidth - 100.0f, 0.0f, end * (f.halfLength - 800.0f)};
  const float along = std::atan2(100.0f, -192.0f) / (2.0f * 3.14159265f);  // to (W, touch z - 192)
  struct Case {
    int32_t touches;
    float ballDepth;  // in from the goal line
    float heading;
  } cases[] = {
      {0, 100.0f, along},
      {1, 100.0f, 0.25f},    // after the first touch
      {0, 1000.0f, 0.25f},   // the ball outside the goal area
  };
  for (const Case& c : cases) {
    s->turnLock = 0;
    s->touchCount = c.touches;
    p->actor->velocity = {6.0f, 0.0f, 0.0f};  // a neutral stick keeps his run towards +x
    g_ballSim.livePos = {0.0f, 0.0f, end * (f.halfLength - c.ballDepth)};
    g_scheduledTouch = ScheduledTouch{1, {}, g_aiEngine.matchTick + 10, touch, 0};
    DRIBBLE_updateInput(p);
    EXPECT_NEAR(s->wantedHeading, c.heading, 1e-4f) << c.touches << " " << c.ballDepth;
  }
}

TEST_F(DribbleStateTest, WantedSpeedFromTheStick) {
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

// A dribble starts at the move's speed only while the stick is pushed at least half way, the computer's
// pad stick as a human's (the ball rolling fast, so he is not dribbling slowly).
TEST_F(DribbleStateTest, ADribbleStartsStandingWhileHisPadStickIsHeldShort) {
  TeamController::Create(TEAM_get(0));
  VirtualPad* pad = TEAM_get(0)->controller->Pad();
  ASSERT_NE(pad, nullptr);
  g_ballSim.velocity = {0.0f, 0.0f, 7.0f};
  for (const float weight : {0.3f, 1.0f}) {
    pad->SetStick(0.25f, weight);
    pad->Update(p);
    ASSERT_FLOAT_EQ(AiPlayer::GetStickMagnitude(p), weight);
    DRIBBLE_start(p, 5.0f, 0.0f, nullptr);
    EXPECT_FLOAT_EQ(s->wantedSpeed, weight < 0.5f ? 0.0f : 5.0f) << weight;
  }
  TeamController::Destroy(TEAM_get(0));
}

TEST_F(DribbleStateTest, ScheduledTouchKeepsTheEarlierCarrierTouch) {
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

// Whether the carrier's touch is open to whoever gets there first.
TEST_F(DribbleStateTest, TouchIsRetimedOnlyWhenItMayBeTakenFromHim) {
  CHASE_matchStart();
  ParkOthers();
  AiPlayer* opponent = TEAM_get(1)->players[6];
  const int32_t now = g_aiEngine.matchTick;
  const struct {
    int32_t possession, touches, ahead;
    bool held, struck, opponentInFront, retimed;
    int32_t state = ACTIONSTATE_DRIBBLE, phase = 1;
  } cases[] = {
      {0, 1, 60, false, false, false, false},  // possession undecided
      {1, 1, 60, false, true, false, false},   // struck already
      {1, 3, 5, false, false, false, true},    // nobody holds the ball
      {1, 1, 50, true, false, false, true},    // an early touch far ahead
      {1, 1, 49, true, false, false, false},
      {1, 2, 60, true, false, false, false},
      {1, 1, 20, true, false, true, true},     // an opponent in front of the ball, nearer to it
      {1, 1, 14, true, false, true, false},
      // A receiver letting the ball run on under his trap's move group leaves it to whoever gets there.
      {1, 2, 20, true, false, false, true, ACTIONSTATE_TRAP, 11},
      {1, 2, 20, true, false, false, false, ACTIONSTATE_TRAP, 5},
  };
  for (const auto& c : cases) {
    p->actionState.state = c.state;
    p->actionState.phase = c.phase;
    p->team->possessionState = c.possession;
    s->touchCount = c.touches;
    s->kickStruck = c.struck ? 1 : 0;
    g_ballSim.holder = c.held ? p : nullptr;
    // The ball rolls from the carrier towards +z; the opponent waits 300 ahead of it or stands aside.
    Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, 3.0f});
    g_ballSim.heading = 0.0f;
    g_ballSim.holder = c.held ? p : nullptr;
    p->actor->position = {0.0f, 0.0f, -200.0f};
    opponent->actor->position = c.opponentInFront ? Vec3{0.0f, 0.0f, 100.0f} : Vec3{1500.0f, 0.0f, 2000.0f};
    int32_t tick = now + c.ahead;
    EXPECT_EQ(DRIBBLE_shouldRetimeTouch(p, &tick), c.retimed)
        << c.possession << " " << c.touches << " " << c.ahead << " state " << c.state << " phase " << c.phase;
    // Retimed against an opponent, the touch moves to the carrier's own interception of the ball.
    if (c.opponentInFront && c.retimed) EXPECT_NE(tick, now + c.ahead);
  }
  p->actionState.state = ACTIONSTATE_DRIBBLE;
  g_ballSim.holder = nullptr;
}

// Nobody holds a loose ball the carrier is slow to: an opponent who gets there first takes control, and
// the carrier's step goes on; on the own team's tick his own team is asked, and nobody takes it from him.
TEST_F(DribbleStateTest, TheFirstToALooseBallTakesControl) {
  CHASE_matchStart();
  ParkOthers();
  AiPlayer* opponent = TEAM_get(1)->players[6];
  p->actor->position = {0.0f, 0.0f, -900.0f};
  opponent->actor->position = {0.0f, 0.0f, 40.0f};
  opponent->actor->heading = 0.5f;
  Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, 0.5f});
  g_ballSim.flightAge = 30;
  g_aiEngine.matchTick = 1001;  // the own team's tick
  ASSERT_EQ(g_aiEngine.matchTick % 7, 0);
  EXPECT_TRUE(BALLCARRIER_step(p));
  EXPECT_EQ(opponent->actionState.state, ACTIONSTATE_PLAY);
  g_aiEngine.matchTick = 1002;
  EXPECT_TRUE(BALLCARRIER_step(p));
  EXPECT_TRUE(CARRIER_onBall(opponent)) << opponent->actionState.state;
}


// A carrier who gives the ball up in play without releasing it (a team-mate took control over him while
// he played a clip) no longer holds it: left its holder in PLAY, the held ball's step pinned the ball at
// his feet every tick, re-serialled, so that nobody could own it again; the match stood still.
TEST_F(DribbleStateTest, GivingTheBallUpInPlayLetsItGo) {
  ParkOthers();
  Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, 6.0f});
  BALL_giveToPlayer(p, false);
  ASSERT_EQ(g_ballSim.holder, p);
  AiPlayer::LeaveBallState(p, 0, 0);
  EXPECT_EQ(p->actionState.state, ACTIONSTATE_PLAY);
  EXPECT_EQ(g_ballSim.holder, nullptr);
  const int32_t serial = g_ballSim.flightSerial;
  const Vec3 at = g_ballSim.livePos;
  BALL_handleFreeBall();
  EXPECT_EQ(g_ballSim.flightSerial, serial);
  EXPECT_EQ(g_ballSim.livePos.z, at.z);
}

// The flight a carrier touches is marked as his (his marker reads the ball as at his feet, not free)
// from entering DRIBBLE and at every touch of his dribble, and no longer once he leaves the ball.
TEST_F(DribbleStateTest, TheCarriersTouchesMarkTheFlightAsHisUntilHeLeavesTheBall) {
  ParkOthers();
  Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, 6.0f});
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
  p->contact.lastTouchSerial = 0;
  AiPlayer::EnterDribble(p);
  ASSERT_EQ(p->actionState.state, ACTIONSTATE_DRIBBLE);
  EXPECT_EQ(p->contact.lastTouchSerial, g_ballSim.flightSerial);
  Kick(g_ballSim.livePos, {0.0f, 0.0f, 4.0f});  // his next touch starts a new flight
  const Vec3 target{0.0f, 0.0f, 60.0f};
  AiPlayer::CountDribbleTouch(nullptr, p, &target, 0.0f, 10, nullptr);
  EXPECT_EQ(p->contact.lastTouchSerial, g_ballSim.flightSerial);
  AiPlayer::LeaveBallState(p, 1, 0);
  EXPECT_NE(p->actionState.state, ACTIONSTATE_DRIBBLE);
  EXPECT_NE(p->contact.lastTouchSerial, g_ballSim.flightSerial);
}

// A team-mate first to the loose ball takes it on the own team's tick, but not the thrower whose throw
// has not come into the pitch yet: that would end his throw-in before the restart is taken.
TEST_F(DribbleStateTest, AThrowerIsNotHandedHisOwnThrow) {
  CHASE_matchStart();
  ParkOthers();
  AiPlayer* mate = TEAM_get(0)->players[7];
  p->actor->position = {0.0f, 0.0f, -900.0f};
  g_aiEngine.matchTick = 1001;  // the own team's tick
  ASSERT_EQ(g_aiEngine.matchTick % 7, 0);
  struct Case {
    int32_t state, phase;
    bool takes;
  } cases[] = {{ACTIONSTATE_PLAY, 0, true}, {ACTIONSTATE_THROW_IN, 7, false}};
  for (const Case& c : cases) {
    // The receiver of the throw, still running onto it: a carrier who is not dribbling yet.
    AiPlayer::SetActionState(p, ACTIONSTATE_TRAP, false, 0, 0);
    p->actionState.phase = 5;
    s->touchSerial = g_ballSim.flightSerial;
    s->contestingPlayer = -1;
    mate->actor->position = {0.0f, 0.0f, 40.0f};
    mate->actor->heading = 0.5f;
    mate->actionState.state = c.state;
    mate->actionState.phase = c.phase;
    Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, 0.5f});
    g_ballSim.flightAge = 30;
    BALLCARRIER_step(p);
    EXPECT_EQ(CARRIER_onBall(mate), c.takes) << c.state;
    if (!c.takes) EXPECT_EQ(mate->actionState.state, ACTIONSTATE_THROW_IN);
    AiPlayer::SetActionState(mate, ACTIONSTATE_PLAY, false, 0, 0);
  }
}

}  // namespace

namespace {

// What the match's stamina and possession steps read of a dribbler: fast while sprinting, controlled in
// the touch phases 1 and 5 only, neither outside DRIBBLE.
TEST_F(DribbleStateTest, FastWhileSprintingAndControlledInTheTouchPhases) {
  EXPECT_FALSE(ACTION_isDribbleFast(p));
  s->sprintOn = 1;
  EXPECT_TRUE(ACTION_isDribbleFast(p));
  for (const auto& [phase, controlled] : {std::pair{1, true}, {5, true}, {2, false}, {0, false}}) {
    p->actionState.phase = phase;
    EXPECT_EQ(ACTION_isDribbleControlled(p), controlled) << phase;
  }
  p->actionState.phase = 1;
  p->actionState.state = ACTIONSTATE_PLAY;
  EXPECT_FALSE(ACTION_isDribbleFast(p));
  EXPECT_FALSE(ACTION_isDribbleControlled(p));
  EXPECT_FALSE(ACTION_isDribbleFast(nullptr));
  EXPECT_FALSE(ACTION_isDribbleControlled(nullptr));
}

// A reset runs a pending arm-up gesture's end at once (the move-group routine); any other pending
// callback is dropped unrun.
int g_otherCallbackRuns = 0;
void OtherCallback(AiPlayer*) { ++g_otherCallbackRuns; }

TEST_F(DribbleStateTest, AResetDropsAPendingCallbackThatIsNotTheGesturesEnd) {
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
  AiPlayer::SetTimedCallback(p, OtherCallback, 10);
  AiPlayer::Reset(p, p->Position(), 0, false);
  EXPECT_EQ(g_otherCallbackRuns, 0);
  EXPECT_EQ(p->timedCallback, nullptr);
  EXPECT_EQ(p->timedCallbackTick, -1);
}

// The recorded kick is the ball's: none until a flight is recorded, then its kind, serial and the
// receiver its flight names (none when the receiver record is another flight's).
TEST_F(DribbleStateTest, TheLastKickRecordIsTheBallsRecordedKick) {
  BallSim& b = g_ballSim;
  LastKickRecord k{};
  b.recordedFlightSerial = -1;
  EXPECT_FALSE(ACTION_getLastKickRecord(&k));
  b.recordedFlightSerial = 7;
  b.recordedKickType = 2;
  b.receiverSerial = 7;
  b.receiver = p;
  ASSERT_TRUE(ACTION_getLastKickRecord(&k));
  EXPECT_EQ(k.kind, 2);
  EXPECT_EQ(k.flightSerial, 7);
  EXPECT_EQ(k.target, p);
  b.receiverSerial = 6;
  ASSERT_TRUE(ACTION_getLastKickRecord(&k));
  EXPECT_EQ(k.target, nullptr);
  EXPECT_FALSE(ACTION_getLastKickRecord(nullptr));
  b.recordedFlightSerial = -1;
  b.receiverSerial = -1;
  b.receiver = nullptr;
}

}  // namespace

// The free ball is left to roll while the carrier's own clip is to meet it: a ball put back at his feet
// would start a new flight that his touch no longer owns, and his queued kick would go with it.
TEST_F(DribbleStateTest, TheBallIsHisToTouchWhileAStrikeOrKickOfTheDribblePlays) {
  struct Case {
    int32_t phase;
    bool touching;
  };
  // Without a dribble instance (none is made here): the run and a skill move (whose flights the
  // dribble keeps as his) leave the ball to be held at his feet; a strike's wind-up, an anticipation
  // move's follow-up and a skill move's kick do not.
  const Case cases[] = {{1, false}, {2, true}, {3, true}, {4, true}, {5, false}, {6, false}};
  for (const Case& c : cases) {
    p->actionState.phase = c.phase;
    EXPECT_EQ(DRIBBLE_isTouching(p), c.touching) << "phase " << c.phase;
  }
  p->actionState.phase = 2;
  p->actionState.state = ACTIONSTATE_PLAY;
  EXPECT_FALSE(DRIBBLE_isTouching(p));
  p->actionState.state = ACTIONSTATE_DRIBBLE;
}

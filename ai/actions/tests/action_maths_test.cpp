#include "ai/actions/states/action_maths.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/tests/bank_fixture.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/body_links.h"
#include "match/players/players.h"
#include "match/tests/match_fixture.h"
#include "testkit/sequence_bank_writer.h"

namespace {

TEST(ActionMaths, QuadraticRootCounts) {
  float r1 = 99.0f, r2 = 99.0f;
  EXPECT_EQ(MATH_solveQuadratic(0.0f, 0.0f, 5.0f, &r1, &r2), 0);
  EXPECT_EQ(MATH_solveQuadratic(0.0f, 2.0f, -4.0f, &r1, &r2), 1);  // linear
  EXPECT_FLOAT_EQ(r1, 2.0f);
  EXPECT_FLOAT_EQ(r2, 2.0f);
  EXPECT_EQ(MATH_solveQuadratic(1.0f, -4.0f, 4.0f, &r1, &r2), 1);  // (t - 2)^2: one root
  EXPECT_FLOAT_EQ(r1, 2.0f);
  EXPECT_EQ(r2, r1);
  EXPECT_EQ(MATH_solveQuadratic(1.0f, 0.0f, 1.0f, &r1, &r2), 0);
  // b < 0 gives the roots of the negated equation.
  float s1 = 0.0f, s2 = 0.0f;
  ASSERT_EQ(MATH_solveQuadratic(1.0f, -5.0f, 6.0f, &r1, &r2), 2);
  ASSERT_EQ(MATH_solveQuadratic(-1.0f, 5.0f, -6.0f, &s1, &s2), 2);
  EXPECT_FLOAT_EQ(std::min(r1, r2), 2.0f);
  EXPECT_FLOAT_EQ(std::max(r1, r2), 3.0f);
  EXPECT_FLOAT_EQ(std::min(s1, s2), 2.0f);
  EXPECT_FLOAT_EQ(std::max(s1, s2), 3.0f);
}

TEST(ActionMaths, ClampedInterpolation) {
  EXPECT_FLOAT_EQ(AIMATH_inverseLerpClamped(10.0f, 20.0f, 15.0f), 0.5f);
  EXPECT_FLOAT_EQ(AIMATH_inverseLerpClamped(10.0f, 20.0f, 30.0f), 1.0f);
  EXPECT_FLOAT_EQ(AIMATH_inverseLerpClamped(10.0f, 20.0f, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(AIMATH_lerpClamped(2.0f, 4.0f, 0.25f), 2.5f);
  EXPECT_FLOAT_EQ(AIMATH_lerpClamped(2.0f, 4.0f, 7.0f), 4.0f);
}

TEST(ActionMaths, RelativeMotion) {
  RelativeMotion m;
  // The same velocity: the closest approach is now.
  const Vec3 a{0.0f, 0.0f, 0.0f}, b{30.0f, 0.0f, 40.0f}, v{1.0f, 0.0f, 1.0f};
  m.Init(&a, &v, &b, &v);
  float t = 5.0f;
  EXPECT_FLOAT_EQ(m.ClosestApproach(&t), 2500.0f);
  EXPECT_EQ(t, 0.0f);
  // Approaching head on from 100 at 2 a tick: within 20 after 40 ticks, closest at 50.
  const Vec3 far{100.0f, 0.0f, 0.0f}, still{}, toward{-2.0f, 0.0f, 0.0f};
  m.Init(&far, &toward, &still, &still);
  EXPECT_NEAR(m.TimeToDistance(20.0f), 40.0f, 1e-3f);
  EXPECT_NEAR(m.ClosestApproach(&t), 0.0f, 1e-3f);
  EXPECT_NEAR(t, 50.0f, 1e-3f);
  // Already within and parting: 0; both crossings in the past: -1.
  const Vec3 near{10.0f, 0.0f, 0.0f}, away{2.0f, 0.0f, 0.0f};
  m.Init(&near, &away, &still, &still);
  EXPECT_EQ(m.TimeToDistance(20.0f), 0.0f);
  const Vec3 gone{100.0f, 0.0f, 0.0f};
  m.Init(&gone, &away, &still, &still);
  EXPECT_EQ(m.TimeToDistance(20.0f), -1.0f);
}

TEST(ActionMaths, RayAlongTheCylinderAxis) {
  const Vec3 p0{1.0f, 0.0f, 0.0f}, d{0.0f, 1.0f, 0.0f}, a{0.0f, 5.0f, 0.0f}, u{0.0f, 1.0f, 0.0f};
  float tIn = 0.0f, tOut = 0.0f, tMid = 42.0f;
  Vec3 n1{}, n2{};
  ASSERT_TRUE(GEOM_rayCylinder(&p0, &d, &a, &u, 2.0f, &tIn, &tOut, &tMid, &n1, &n2));
  EXPECT_EQ(tIn, 1.17549435e-38f);
  EXPECT_EQ(tOut, 3.40282347e+38f);
  EXPECT_EQ(tMid, 42.0f);
  EXPECT_EQ(n1.y, -1.0f);
  EXPECT_EQ(n2.y, -1.0f);
  EXPECT_EQ(n1.x, 0.0f);
  // Outside the radius: no hit.
  const Vec3 out{3.0f, 0.0f, 0.0f};
  EXPECT_FALSE(GEOM_rayCylinder(&out, &d, &a, &u, 2.0f, &tIn, &tOut, &tMid, &n1, &n2));
}

TEST(ActionMaths, RayAcrossTheCylinder) {
  // Along +x at z = 0 through a vertical cylinder of radius 2 at x = 10: in at 8, out at 12.
  const Vec3 p0{0.0f, 0.0f, 0.0f}, d{1.0f, 0.0f, 0.0f}, a{10.0f, 0.0f, 0.0f}, u{0.0f, 1.0f, 0.0f};
  float tIn = 0.0f, tOut = 0.0f, tMid = 0.0f;
  Vec3 n1{}, n2{};
  ASSERT_TRUE(GEOM_rayCylinder(&p0, &d, &a, &u, 2.0f, &tIn, &tOut, &tMid, &n1, &n2));
  EXPECT_NEAR(tIn, 8.0f, 1e-4f);
  EXPECT_NEAR(tOut, 12.0f, 1e-4f);
  EXPECT_NEAR(tMid, 10.0f, 1e-4f);
  // Off by 3 across the axis: a miss.
  const Vec3 wide{0.0f, 0.0f, 3.0f};
  EXPECT_FALSE(GEOM_rayCylinder(&wide, &d, &a, &u, 2.0f, &tIn, &tOut, &tMid, &n1, &n2));
}

class ActionPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&g_aiEngine, 0, sizeof g_aiEngine);
    std::memset(static_cast<void*>(&g_ballSim), 0, sizeof g_ballSim);
    FIELD_init(3456.0f, 5280.0f, 0, 0);
    body = std::make_unique<PlayerBody>();
    player = std::make_unique<AiPlayer>();
    std::memset(body.get(), 0, sizeof *body);
    std::memset(static_cast<void*>(player.get()), 0, sizeof *player);
    player->actor = body.get();
    player->role = 4;
  }
  std::unique_ptr<PlayerBody> body;
  std::unique_ptr<AiPlayer> player;
};

TEST_F(ActionPlayer, HeadingsNearTheTouchLineAreLaidAlongIt) {
  body->position = {g_fieldGeometry.halfWidth - 100.0f, 0.0f, 0.0f};
  struct Case {
    float in, out;
  } cases[] = {{0.05f, 0.0f}, {0.45f, 0.5f}, {0.3f, 0.3f}, {5.0f / 72.0f, 5.0f / 72.0f}, {0.0f, 0.0f},
               {-0.05f, -0.05f}};
  for (const Case& c : cases) EXPECT_EQ(TRAP_limitHeadingAtEdges(c.in, player.get()), c.out) << c.in;
  // Near the -x line the mirror bands apply.
  body->position.x = -body->position.x;
  EXPECT_EQ(TRAP_limitHeadingAtEdges(-0.05f, player.get()), 0.0f);
  EXPECT_EQ(TRAP_limitHeadingAtEdges(-0.45f, player.get()), -0.5f);
  // In the middle of the pitch nothing changes.
  body->position = {0.0f, 0.0f, 0.0f};
  EXPECT_EQ(TRAP_limitHeadingAtEdges(0.2f, player.get()), 0.2f);
}

TEST_F(ActionPlayer, AReleaseWithinTwelveTicksIsATap) {
  g_aiEngine.matchTick = 100;
  g_ballSim.livePos.y = 60.0f;
  TRAP_notePress(player.get());
  BallCarrierState* s = CARRIER_state(player.get());
  EXPECT_EQ(s->trapPressKind, 2);
  EXPECT_EQ(s->trapPressHeld, 1);
  g_aiEngine.matchTick = 111;
  TRAP_noteRelease(player.get());
  EXPECT_EQ(s->trapPressHeld, 0);
  TRAP_notePress(player.get());
  g_aiEngine.matchTick = 123;
  TRAP_noteRelease(player.get());
  EXPECT_EQ(s->trapPressHeld, 1);
  // A goalkeeper's presses are not recorded.
  std::memset(player->scratch, 0, sizeof player->scratch);
  player->role = 0;
  TRAP_notePress(player.get());
  EXPECT_EQ(s->trapPressHeld, 0);
}

TEST_F(ActionPlayer, ContestSideFollowsTheFacing) {
  auto other = std::make_unique<AiPlayer>();
  auto otherBody = std::make_unique<PlayerBody>();
  std::memset(static_cast<void*>(other.get()), 0, sizeof *other);
  std::memset(otherBody.get(), 0, sizeof *otherBody);
  other->actor = otherBody.get();
  body->heading = 0.0f;  // facing +z
  struct Case {
    Vec3 at;
    int32_t side;
  } cases[] = {{{0.0f, 0.0f, 50.0f}, 0}, {{0.0f, 0.0f, -50.0f}, 1}, {{50.0f, 0.0f, 0.0f}, 2}, {{-50.0f, 0.0f, 0.0f}, 3}};
  for (const Case& c : cases) {
    otherBody->position = c.at;
    EXPECT_EQ(STRIKE_contestSide(player.get(), other.get()), c.side) << c.at.x << "," << c.at.z;
  }
}

TEST_F(ActionPlayer, BallCarrierQueriesOutsideTheBallStates) {
  g_aiEngine.matchTick = 200;
  BallCarrierState* s = CARRIER_state(player.get());
  s->touchCount = 2;
  s->touchTick = 210;
  s->touchPoint = {5.0f, 0.0f, 6.0f};
  s->kickStruck = 1;
  s->controlStartTick = 150;
  player->actionState.state = ACTIONSTATE_PLAY;
  int32_t tick = 0;
  Vec3 at{};
  EXPECT_EQ(AiPlayer::GetTouchCount(player.get()), -1);  // not 0
  EXPECT_FALSE(AiPlayer::GetScheduledTouch(player.get(), &tick, &at));
  EXPECT_FALSE(AiPlayer::HasStruckBall(player.get()));
  EXPECT_EQ(AiPlayer::GetTicksInControl(player.get()), 0);

  player->actionState.state = ACTIONSTATE_TRAP;
  EXPECT_EQ(AiPlayer::GetTouchCount(player.get()), 2);
  ASSERT_TRUE(AiPlayer::GetScheduledTouch(player.get(), &tick, &at));
  EXPECT_EQ(tick, 210);
  EXPECT_EQ(at.z, 6.0f);
  EXPECT_FALSE(AiPlayer::HasStruckBall(player.get()));  // DRIBBLE only
  player->actionState.state = ACTIONSTATE_DRIBBLE;
  EXPECT_TRUE(AiPlayer::HasStruckBall(player.get()));
  EXPECT_EQ(AiPlayer::GetTicksInControl(player.get()), 50);
  // A touch whose tick is past is over, though the state still holds it.
  g_aiEngine.matchTick = 211;
  EXPECT_FALSE(AiPlayer::GetScheduledTouch(player.get(), &tick, &at));
}

TEST(ActionQueries, TouchAheadTicksByStrikeColumn) {
  EXPECT_EQ(STRIKE_touchAheadTicks(nullptr), 1024);
  // The bank column decides, not the sequence's class: a canned header of column 5 meets the ball at once.
  const struct {
    uint16_t column;
    uint32_t flags;
    int32_t ticks;
  } cases[] = {{5, 0x10, 1}, {5, 0x20, 1}, {5, 0x40, 30}, {6, 0x10, 1}, {6, 0x20, 30}, {3, 0x30, 30}, {15, 0x10, 30}};
  for (const auto& c : cases) {
    Animation::CannedSequence seq;
    seq.category = c.column;
    seq.flags = c.flags;
    EXPECT_EQ(STRIKE_touchAheadTicks(&seq), c.ticks) << c.column << " " << c.flags;
  }
}

TEST_F(ActionPlayer, MoveStyleFromFacingAgainstMovement) {
  body->velocity = {0.0f, 0.0f, 5.0f};  // moving along +z (heading 0)
  const struct {
    float facing;
    int32_t style;
  } cases[] = {{0.0f, 0}, {0.15f, 0}, {0.2f, 3}, {-0.2f, 2}, {0.37f, 1}, {-0.5f, 1}};
  for (const auto& c : cases) {
    body->heading = c.facing;
    EXPECT_EQ(AiPlayer::GetMoveStyle(player.get()), c.style) << c.facing;
  }
}

// A body with animation: his movement heading is the animation's.
class AnimatedActionPlayer : public ActionPlayer {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(matchtest::GameHeap()); }
  void SetUp() override {
    ActionPlayer::SetUp();
    const char* error = nullptr;
    bank = bank_fixture::Open(16, testkit::bankWalkAndRun(), &error);
    ASSERT_NE(bank, nullptr) << (error ? error : "");
    Animation::g_globalSequenceBank = bank;
    MATCH_linkBodies(true);
    body->anim = BODY_createAnimation();
    ASSERT_NE(body->anim, nullptr);
    actor = static_cast<Animation::MatchActor*>(body->anim);
  }
  void TearDown() override {
    if (body->anim != nullptr) BODY_destroyAnimation(body->anim);
    body->anim = nullptr;
    MATCH_linkBodies(false);
    Animation::g_globalSequenceBank = nullptr;
    if (bank != nullptr) bank_fixture::End(bank);
  }
  Animation::SequenceBank* bank = nullptr;
  Animation::MatchActor* actor = nullptr;
};

// A standing body has no velocity to take a heading from: his movement heading is the one his
// animation keeps (where his steering points), so a player standing still reads the same on either
// half of the pitch, and the contact moves start from that heading.
TEST_F(AnimatedActionPlayer, AStandingPlayersMovementHeadingIsHisAnimations) {
  body->velocity = {0.0f, 0.0f, 0.0f};
  actor->speed = 0.0f;
  const struct {
    float facing, moveHeading;
    int32_t style;
  } cases[] = {{0.5f, 0.5f, 0}, {0.25f, 0.25f, 0}, {-0.3f, -0.3f, 0}, {0.0f, 0.5f, 1}, {0.5f, 0.3f, 3}};
  for (const auto& c : cases) {
    body->heading = c.facing;
    actor->moveHeading = c.moveHeading;
    EXPECT_EQ(AiPlayer::GetMoveStyle(player.get()), c.style) << c.facing << " " << c.moveHeading;
    EXPECT_FLOAT_EQ(CONTACTMOVE_getBaseHeading(player.get(), false), c.moveHeading) << c.moveHeading;
  }
  actor->moveHeading = 0.3f;
  ContactMove move{};
  move.startMoveTurn = 0.1f;
  EXPECT_NEAR(CONTACTMOVE_getPlayHeading(player.get(), &move), 0.2f, 1e-6f);
  // Another player a quarter turn to the +x side lies two octants round from +z, none from his movement.
  AiPlayer other{};
  PlayerBody otherBody{};
  otherBody.position = {100.0f, 0.0f, 0.0f};
  other.actor = &otherBody;
  actor->moveHeading = 0.25f;
  body->heading = 0.0f;
  EXPECT_EQ(AiPlayer::GetOctantTo(player.get(), &other, 0), 0);
  EXPECT_EQ(AiPlayer::GetOctantTo(player.get(), &other, 2), 2);
}

TEST_F(ActionPlayer, SprintStartedLongAgoLastsWhileItIsOn) {
  g_aiEngine.matchTick = 200;
  EXPECT_FALSE(AiPlayer::IsSprinting(player.get()));  // not on the ball
  player->actionState.state = ACTIONSTATE_DRIBBLE;
  BallCarrierState* s = CARRIER_state(player.get());
  s->sprintStartTick = -1000;
  // Not immediate: counted as started 50 ticks ago, so only sprintOn keeps it, even with a kick queued
  // it is off once stopped.
  AiPlayer::StartSprint(player.get(), false, false);
  EXPECT_EQ(s->sprintStartTick, 150);
  EXPECT_EQ(s->sprintFromInput, 1);
  EXPECT_TRUE(AiPlayer::IsSprinting(player.get()));
  s->kickQueued = 1;
  EXPECT_FALSE(AiPlayer::IsSprinting(player.get()));
  s->kickQueued = 0;
  AiPlayer::StopSprint(player.get());
  EXPECT_FALSE(AiPlayer::IsSprinting(player.get()));
  EXPECT_EQ(s->sprintStopTick, 200);
  // Immediate: on for 15 ticks whatever the kick; its heading is the facing snapped to an eighth.
  body->heading = 0.3f;
  AiPlayer::StartSprint(player.get(), true, false);
  EXPECT_FLOAT_EQ(s->sprintHeading, 0.25f);
  s->kickQueued = 1;
  AiPlayer::StopSprint(player.get());
  EXPECT_TRUE(AiPlayer::IsSprinting(player.get()));
  g_aiEngine.matchTick = 215;
  EXPECT_FALSE(AiPlayer::IsSprinting(player.get()));
}

TEST_F(ActionPlayer, TurnAttemptsWaitTwentyTicksBetweenTurns) {
  g_aiEngine.matchTick = 100;
  player->actionState.state = ACTIONSTATE_DRIBBLE;
  BallCarrierState* s = CARRIER_state(player.get());
  AiPlayer::MarkTurnAttempt(player.get());
  EXPECT_EQ(s->turnTick, 103);
  EXPECT_TRUE(AiPlayer::IsTurnScheduled(player.get()));
  AiPlayer::MarkTurnAttempt(player.get());  // too soon: counted
  EXPECT_EQ(s->turnTick, 103);
  EXPECT_EQ(s->turnAttempts, 1);
  g_aiEngine.matchTick = 124;
  EXPECT_FALSE(AiPlayer::IsTurnScheduled(player.get()));
  AiPlayer::MarkTurnAttempt(player.get());
  EXPECT_EQ(s->turnTick, 127);
  EXPECT_EQ(s->turnAttempts, 0);
}

TEST(ActionQueries, SignatureMovesAndSlowingForATouch) {
  g_signatureMoveCount = 0;
  uint32_t seq = 7;
  SIGNATUREMOVE_substitute(12, &seq);  // nobody has rows
  EXPECT_EQ(seq, 7u);
  g_signatureMoves[0] = {12, 7, 9, 1.0f};
  g_signatureMoves[1] = {13, 7, 11, 1.0f};
  g_signatureMoveCount = 2;
  SIGNATUREMOVE_substitute(13, &seq);
  EXPECT_EQ(seq, 11u);
  seq = 7;
  g_signatureMoves[1].probability = 0.0f;  // a draw is never below 0
  SIGNATUREMOVE_substitute(13, &seq);
  EXPECT_EQ(seq, 7u);
  g_signatureMoveCount = 0;

  const Vec3 a{0.0f, 0.0f, 0.0f};
  const struct {
    float d, a, b;
    bool tight, slow;
  } cases[] = {{40.0f, 10.0f, 10.0f, true, true},  {41.0f, 10.0f, 10.0f, true, false},
               {35.0f, 10.0f, 5.0f, false, true},  {36.0f, 10.0f, 5.0f, false, false},
               {50.0f, 10.0f, 0.0f, false, true},  {51.0f, 10.0f, 0.0f, false, false}};
  for (const auto& c : cases) {
    const Vec3 b{c.d, 0.0f, 0.0f};
    EXPECT_EQ(STRIKE_shouldSlowForTouch(&a, &b, c.a, c.b, c.tight), c.slow) << c.d;
  }
}

TEST_F(ActionPlayer, SlowBallBehindHim) {
  body->position = {0.0f, 0.0f, 0.0f};
  body->heading = 0.0f;
  g_ballSim.livePos = {0.0f, 0.0f, -100.0f};  // straight behind
  for (int16_t& t : g_ballSim.ring.eventTick) t = -1;
  const struct {
    Vec3 velocity;
    bool behindAndSlow;
  } cases[] = {
      {{0.0f, -9.0f, 20.0f}, true},   // falling fast: the limit is 22
      {{0.0f, -2.0f, 20.0f}, false},  // otherwise 14
      {{0.0f, 0.0f, 10.0f}, true},
  };
  for (const auto& c : cases) {
    g_ballSim.velocity = c.velocity;
    EXPECT_EQ(TRAP_ballBehindAndSlow(player.get()), c.behindAndSlow) << c.velocity.y;
  }
  // About to go out of play: no.
  g_ballSim.flightAge = 10;
  g_ballSim.ring.eventTick[BALL_EV_OUT] = 40;
  EXPECT_FALSE(TRAP_ballBehindAndSlow(player.get()));
  // In front of him: no.
  g_ballSim.ring.eventTick[BALL_EV_OUT] = -1;
  g_ballSim.livePos = {0.0f, 0.0f, 100.0f};
  EXPECT_FALSE(TRAP_ballBehindAndSlow(player.get()));
}

TEST_F(ActionPlayer, TouchRunningOverTheLine) {
  player->actionState.state = ACTIONSTATE_TRAP;
  g_aiEngine.matchTick = 10;
  BallCarrierState* s = CARRIER_state(player.get());
  s->touchTick = 20;
  const float W = g_fieldGeometry.halfWidth;
  // Towards the +x line, 100 inside it: the ball runs on over it.
  body->position = {W - 400.0f, 0.0f, 0.0f};
  s->touchPoint = {W - 100.0f, 0.0f, 0.0f};
  EXPECT_TRUE(TRAP_touchRunsOut(player.get(), false));
  // Along the line it stays in.
  body->position = {W - 100.0f, 0.0f, -300.0f};
  EXPECT_FALSE(TRAP_touchRunsOut(player.get(), false));
  // Far from every line nothing is tested; without a scheduled touch neither.
  s->touchPoint = {0.0f, 0.0f, 0.0f};
  EXPECT_FALSE(TRAP_touchRunsOut(player.get(), true));
  s->touchTick = 0;
  s->touchPoint = {W - 100.0f, 0.0f, 0.0f};
  EXPECT_FALSE(TRAP_touchRunsOut(player.get(), false));
}

}  // namespace

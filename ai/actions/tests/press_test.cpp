// Pressing: the kinematic estimates, the stand-off approach of a computer defender, the classes and
// decisions of a contact between two players, the avoidance delay and the small tests.
#include "ai/actions/moves/press.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai/actions/tests/two_teams_fixture.h"
#include "match/core/maths.h"

namespace {

TEST(Motion, SpeedChangesAndBrakingNeverGiveNaN) {
  const struct {
    float u, w, t, s;
  } kChanges[] = {{0.0f, 2.0f, 10.0f, 10.0f}, {6.0f, 2.0f, 10.0f, 40.0f}, {3.0f, 3.0f, 0.0f, 0.0f}};
  for (const auto& c : kChanges) {
    const MotionChange m = MOTION_speedChange(c.u, c.w, MOTION_SPEED_UP, MOTION_SLOW_DOWN);
    EXPECT_NEAR(m.ticks, c.t, 1e-4f) << c.u << " to " << c.w;
    EXPECT_NEAR(m.distance, c.s, 1e-3f) << c.u << " to " << c.w;
  }
  EXPECT_NEAR(MOTION_accelTime(10.0f, 0.0f, 0.2f), 10.0f, 1e-4f);
  EXPECT_NEAR(MOTION_decelTime(20.0f, 4.0f, 0.4f), 10.0f, 1e-4f);
  // Braking farther than the speed allows answers the time to stand still, not NaN.
  EXPECT_NEAR(MOTION_decelTime(100.0f, 4.0f, 0.4f), 10.0f, 1e-4f);
}

TEST(Motion, TimeToCoverByCase) {
  const struct {
    const char* what;
    float vStart, vEnd, vMax, distance;
    bool cruise;
    float ticks, next;
  } kCases[] = {
      {"above the top speed", 8.0f, 5.0f, 5.0f, 100.0f, false, 18.35f, 7.6f},
      {"short, speeding up", 2.0f, 6.0f, 9.0f, 10.0f, false, 3.8324f, 2.2f},
      {"short, braking", 6.0f, 2.0f, 9.0f, 10.0f, false, 1.9584f, 5.6f},
      {"peak above the top", 0.0f, 0.0f, 5.0f, 200.0f, true, 57.75f, 0.2f},
      {"reaches the top, then brakes", 4.0f, 0.0f, 5.0f, 36.0f, true, 8.2085f, 4.2f},
      {"shorter than speeding up", 0.0f, 0.0f, 5.0f, 20.0f, true, 13.1421f, 0.2f},
  };
  for (const auto& c : kCases) {
    float next = -1.0f;
    EXPECT_NEAR(MOTION_timeToCover(c.vStart, c.vEnd, c.vMax, c.distance, c.cruise, &next), c.ticks, 1e-3f) << c.what;
    EXPECT_NEAR(next, c.next, 1e-4f) << c.what;
  }
  // The open case grows with the distance and lies between covering it at the top speed and covering
  // it while speeding up from the start.
  float previous = -1e9f;
  for (float d = 0.0f; d < 60.0f; d += 5.0f) {
    float next = 0.0f;
    const float t = MOTION_timeToCover(1.0f, 0.0f, 5.0f, d, true, &next) + 1.0f;
    EXPECT_GT(t, previous) << d;
    EXPECT_GE(t, (d + 1.0f) / 5.0f) << d;
    EXPECT_LE(t, MOTION_accelTime(d + 1.0f, 1.0f, 0.2f) + 1e-4f) << d;
    previous = t;
  }
}

TEST(Press, ApproachSpeedByDistanceAndAngle) {
  AiPlayer toucher{};
  g_ballSim.lastToucher = &toucher;
  const struct {
    float d, angle, speed;
  } kCases[] = {{239.99f, 0.0f, 7.5f}, {240.0f, 0.0f, 4.5f}, {47.0f, 0.0f, 0.0f},  {48.0f, 0.0f, 3.0f},
                {479.0f, 0.0f, 7.0f},  {480.0f, 0.2f, 7.0f}, {480.0f, 0.1f, 1.5f}, {100.0f, 0.4f, 9.5f}};
  for (const auto& c : kCases) EXPECT_NEAR(PRESS_approachSpeed(c.d, c.angle), c.speed, 0.02f) << c.d << " " << c.angle;
  g_ballSim.lastToucher = nullptr;
  EXPECT_EQ(PRESS_approachSpeed(300.0f, 0.0f), 0.0f);
  EXPECT_EQ(PRESS_approachSpeed(300.0f, 0.4f), 9.5f);
}

class Pressing : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    Put(me, ACTIONSTATE_BLOCK);
    carrier = TEAM_getPlayer(1, 6);
    for (AiPlayer* p : {me, carrier}) p->fatigueFactor = 1.0f;
    g_ballSim.lastToucher = carrier;
  }
  void Attribute(AiPlayer* p, int32_t index, int32_t value) { p->Entry()->SetMatchAttribute(index, value); }
  AiPlayer* carrier = nullptr;
};

TEST_F(Pressing, MaxApproachByDistanceAndDepth) {
  const float g = -g_fieldGeometry.halfLength;  // team 0 defends -z
  EXPECT_FLOAT_EQ(PRESS_maxApproach(600.0f, g, 0.0f), 480.0f);
  EXPECT_FLOAT_EQ(PRESS_maxApproach(300.0f, g, g + g_fieldGeometry.halfLength / 2.0f), 192.0f);
  EXPECT_FLOAT_EQ(PRESS_maxApproach(300.0f, g, 0.0f), 300.0f);
  // Between 0.6 and 1.0 of half the length the limit grows from 192 to 480.
  EXPECT_NEAR(PRESS_maxApproach(400.0f, g, g + 0.8f * g_fieldGeometry.halfLength), 336.0f, 1e-3f);
}

TEST_F(Pressing, AStandOffJumpMovesFivePercentATick) {
  matchtest::ScopedTunables level{{"OPTIONS/DIFFICULTY_LEVEL", 2}};
  me->actor->position = {0.0f, 0.0f, -1000.0f};
  carrier->actor->position = {0.0f, 0.0f, -900.0f};  // within 160: he closes in
  PressApproach* s = PRESS_approachOf(me);
  s->approachState = PRESS_STATE_CLOSE_IN;
  s->approachDistance = 480.0f;
  Vec3 point{};
  float speed = 0.0f, face = 0.0f;
  EXPECT_FALSE(PRESS_updateApproach(me, &point, &speed, &face));
  EXPECT_NEAR(s->approachDistance, 464.0f, 1e-3f);
  EXPECT_FALSE(PRESS_updateApproach(me, &point, &speed, &face));
  EXPECT_NEAR(s->approachDistance, 448.8f, 1e-3f);
  // Far off he stands off at 0.8 of the distance and keeps approaching.
  carrier->actor->position = {0.0f, 0.0f, 1000.0f};
  s->approachState = PRESS_STATE_START;
  EXPECT_TRUE(PRESS_updateApproach(me, &point, &speed, &face));
  EXPECT_EQ(s->approachState, PRESS_STATE_APPROACH);
  EXPECT_FLOAT_EQ(s->approachLimit, 1600.0f);
  EXPECT_FLOAT_EQ(face, 0.0f);  // facing the carrier
}

// The approach keeps its fields in the block state's work area. A marking instance still playing on a
// defender who has left the block state (for the ball, a tackle, a contact) gives no stand-off and
// leaves the work area of his new state as it is: there the same bytes are other fields (in TRAP his
// turn's facing, attempts and planned-move flag).
TEST_F(Pressing, OutsideTheBlockStateTheApproachLeavesTheWorkAreaAlone) {
  me->actor->position = {0.0f, 0.0f, -1000.0f};
  carrier->actor->position = {0.0f, 0.0f, -600.0f};
  for (const int32_t state : {ACTIONSTATE_TRAP, ACTIONSTATE_PLAY, ACTIONSTATE_CONTACT35, ACTIONSTATE_TACKLE}) {
    me->actionState.state = state;
    std::memset(me->scratch, 0, sizeof me->scratch);
    C(me)->turnFacing = 0.25f;
    C(me)->turnAttempts = 2;
    uint8_t before[ACTION_SCRATCH_BYTES];
    std::memcpy(before, me->scratch, sizeof before);
    Vec3 point{};
    float speed = 0.0f, face = 0.0f;
    EXPECT_FALSE(PRESS_updateApproach(me, &point, &speed, &face)) << state;
    EXPECT_EQ(std::memcmp(before, me->scratch, sizeof before), 0) << state;
    EXPECT_EQ(C(me)->turnAttempts, 2) << state;
  }
  // Back in the block state he stands off again.
  Put(me, ACTIONSTATE_BLOCK);
  me->actor->position = {0.0f, 0.0f, -1000.0f};
  Vec3 point{};
  float speed = 0.0f, face = 0.0f;
  EXPECT_TRUE(PRESS_updateApproach(me, &point, &speed, &face));
  EXPECT_EQ(PRESS_approachOf(me)->approachState, PRESS_STATE_APPROACH);
}

TEST_F(Pressing, AtTheLowestLevelHeNeverClosesInAndRunsAtNinetyPercent) {
  matchtest::ScopedTunables level{{"OPTIONS/DIFFICULTY_LEVEL", 0}};
  me->actor->position = {0.0f, 0.0f, -1000.0f};
  carrier->actor->position = {0.0f, 0.0f, -900.0f};
  PressApproach* s = PRESS_approachOf(me);
  for (int32_t tick = 0; tick < 5; ++tick) {
    Vec3 point{};
    float speed = 0.0f, face = 0.0f;
    EXPECT_TRUE(PRESS_updateApproach(me, &point, &speed, &face)) << tick;
    EXPECT_NE(s->approachState, PRESS_STATE_CLOSE_IN) << tick;
    const float full = PRESS_approachSpeed(std::sqrt(MATH_distSqXZ(&me->actor->position, &point)), 0.0f);
    EXPECT_NEAR(speed, 0.9f * full, 1e-4f) << tick;
  }
}

TEST_F(Pressing, CollisionClassesByAlignmentAndRelativeSpeed) {
  const struct {
    const char* what;
    Vec3 bAt, va, vb;
    int32_t want;
  } kCases[] = {
      {"head-on", {0.0f, 0.0f, 50.0f}, {0.0f, 0.0f, 7.0f}, {0.0f, 0.0f, -7.0f}, 3},
      {"side by side, across the line", {50.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 7.0f}, {0.0f, 0.0f, -7.0f}, 2},
      {"a light bump", {0.0f, 0.0f, 50.0f}, {0.0f, 0.0f, 2.5f}, {0.0f, 0.0f, 0.0f}, 1},
      {"standing", {0.0f, 0.0f, 50.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0},
  };
  Attribute(me, 4, 100);
  for (const auto& c : kCases) {
    me->actor->velocity = c.va;
    carrier->actor->position = c.bAt;
    carrier->actor->velocity = c.vb;
    EXPECT_EQ(CONTACT_classify(me, carrier), c.want) << c.what;
  }
}

// The generator's state whose next draw is 65535.
SimRandState StateBeforeTopDraw() {
  SIMRAND_seed(11);
  for (;;) {
    const SimRandState s = SIMRAND_getState();
    if (SIMRAND_get() == 65535) return s;
  }
}

TEST_F(Pressing, TheTopDrawPassesTheRollOnlyWhereTheCurveIsOne) {
  const SimRandState top = StateBeforeTopDraw();
  const struct {
    int32_t attribute;
    bool turnedAway;
    bool passes;
  } kCases[] = {{0, true, true}, {10, true, false}, {0, false, false}, {100, true, false}};
  for (const auto& c : kCases) {
    Attribute(me, 19, c.attribute);
    SIMRAND_setState(top);
    EXPECT_EQ(CONTACT_rollDecision(me, c.turnedAway), c.passes) << c.attribute << " " << c.turnedAway;
  }
}

TEST_F(Pressing, ADescribedContactDecidesOnlyForHardContactsOfCountingKinds) {
  // Head-on at speed: the second player's class is 3.
  me->actor->velocity = {0.0f, 0.0f, 7.0f};
  carrier->actor->position = {0.0f, 0.0f, 50.0f};
  carrier->actor->velocity = {0.0f, 0.0f, -7.0f};
  carrier->actor->heading = 0.5f;
  ContactOutcome o{};
  EXPECT_TRUE(CONTACT_describe(8, &o, carrier, me, false));  // class 3 outside the areas: no roll
  EXPECT_EQ(o.secondClass, 3);
  EXPECT_EQ(o.secondHard, 1);
  EXPECT_EQ(o.kindCounts, 1);
  EXPECT_EQ(o.turnedAway, 0);
  EXPECT_EQ(o.first, me);
  EXPECT_EQ(o.second, carrier);
  EXPECT_FALSE(CONTACT_describe(8, &o, carrier, me, true));
  EXPECT_FALSE(CONTACT_describe(5, &o, carrier, me, false));
  EXPECT_EQ(o.kindCounts, 0);
}

TEST_F(Pressing, AvoidanceDelayFollowsTheRatingCurve) {
  EXPECT_EQ(PTAVOID_getDelay(me), 0);  // none of the keys present
  matchtest::ScopedTunables delays{};
  delays.SetFloat("PTAVOIDDELAY_POOR", 24.0f);
  delays.SetFloat("PTAVOIDDELAY_AVG", 16.0f);
  delays.SetFloat("PTAVOIDDELAY_GOOD", 10.0f);
  delays.SetFloat("PTAVOIDDELAY_EX", 6.0f);
  const struct {
    int32_t attribute, delay;
  } kCases[] = {{0, 24}, {50, 13}, {100, 6}, {20, 19}};
  for (const auto& c : kCases) {
    Attribute(me, 4, c.attribute);
    EXPECT_EQ(PTAVOID_getDelay(me), c.delay) << c.attribute;
  }
}

TEST_F(Pressing, SmallGeometricTests) {
  g_ballSim.livePos = {0.0f, 0.0f, 200.0f};
  carrier->actor->position = {0.0f, 0.0f, 60.0f};
  EXPECT_TRUE(BLOCK_isInLineToBall(me, carrier));
  carrier->actor->position = {0.0f, 0.0f, 90.0f};  // beyond 80
  EXPECT_FALSE(BLOCK_isInLineToBall(me, carrier));
  carrier->actor->position = {30.0f, 0.0f, 60.0f};  // off the line
  EXPECT_FALSE(BLOCK_isInLineToBall(me, carrier));

  // Run into from behind: the other comes at him from behind, the ball ahead.
  carrier->actor->position = {0.0f, 0.0f, -40.0f};
  carrier->actor->velocity = {0.0f, 0.0f, 5.0f};
  EXPECT_TRUE(CONTACT_isRunIntoFromBehind(me, carrier));
  carrier->actor->velocity = {5.0f, 0.0f, 0.0f};  // running across
  EXPECT_FALSE(CONTACT_isRunIntoFromBehind(me, carrier));

  // Away from the ball: near and facing it he is not; with a last toucher any other case is.
  g_ballSim.livePos = {0.0f, 0.0f, 90.0f};
  EXPECT_FALSE(CONTACT_isAwayFromBall(me));
  me->actor->heading = 0.5f;
  EXPECT_TRUE(CONTACT_isAwayFromBall(me));
  g_ballSim.lastToucher = nullptr;
  g_aiEngine.designatedReceiver = me;
  EXPECT_FALSE(CONTACT_isAwayFromBall(me));  // the designated player 90 away
  g_ballSim.livePos = {0.0f, 0.0f, 150.0f};
  EXPECT_TRUE(CONTACT_isAwayFromBall(me));

  // The holder in reach: low ball near, the two coming at it from well apart.
  me->actor->heading = 0.0f;
  g_ballSim.livePos = {0.0f, 0.0f, 40.0f};
  carrier->actor->position = {0.0f, 0.0f, 80.0f};
  EXPECT_TRUE(BLOCK_isHolderInReach(me, carrier));
  carrier->actor->position = {10.0f, 0.0f, -20.0f};  // behind him, the same way to the ball
  EXPECT_FALSE(BLOCK_isHolderInReach(me, carrier));
  carrier->actor->position = {0.0f, 0.0f, 80.0f};
  g_ballSim.livePos.y = 17.0f;
  EXPECT_FALSE(BLOCK_isHolderInReach(me, carrier));
}

TEST_F(Pressing, ReactionRatingAndTeamReactions) {
  // The rating bands are the bank's; put back what the other tests read.
  const int32_t saved[3] = {g_moveGroups.attributeAvg, g_moveGroups.attributeGood, g_moveGroups.attributeEx};
  g_moveGroups.attributeAvg = 40;
  g_moveGroups.attributeGood = 60;
  g_moveGroups.attributeEx = 80;
  const struct {
    int32_t attribute, rating;
  } kCases[] = {{10, 4}, {40, 3}, {60, 2}, {90, 1}};
  for (const auto& c : kCases) {
    Attribute(me, 10, c.attribute);
    EXPECT_EQ(CONTACT_reactionRating(me), c.rating) << c.attribute;
  }
  // Without animation nobody plays a reaction clip.
  me->actionState.state = ACTIONSTATE_FALLEN;
  EXPECT_FALSE(CONTACT_isPlayingReaction(me));
  EXPECT_TRUE(TEAM_noneInReaction(me));
  g_moveGroups.attributeAvg = saved[0];
  g_moveGroups.attributeGood = saved[1];
  g_moveGroups.attributeEx = saved[2];
}

}  // namespace

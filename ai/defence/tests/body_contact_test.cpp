// The body capsules on synthetic poses, the ball swept against them, the bounce factors, and the tick's
// body-ball pass with balls played at bodies standing in the skeleton's bind pose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/defence/interface.h"
#include "match/ball/field.h"
#include "match/players/player_tick.h"
#include "match/rules/rules.h"
#include "match/tests/ball_fixture.h"
#include "testkit/body_skeleton.h"

namespace {

using balltest::BallTest;

// A pose whose joints are all at the origin but those given.
struct SyntheticPose {
  float m[CONTACT_POSE_FLOATS] = {};
  SyntheticPose& Joint(int j, Vec3 at) {
    m[j * 16 + 12] = at.x;
    m[j * 16 + 13] = at.y;
    m[j * 16 + 14] = at.z;
    return *this;
  }
};

struct Fired57 {
  int count = 0;
  FoulRecord last{};
};
Fired57 g_fouls;
int g_deflections = 0;

class BodyContact : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    testkit::setBodyBindPose();
    balltest::MakeTeams();
    CONTACT_matchStart();
    g_fouls = {};
    g_deflections = 0;
    MATCHEVENT_register(MEV_POSSIBLE_FOUL, sizeof(FoulRecord), [](int32_t, void* payload) {
      ++g_fouls.count;
      std::memcpy(&g_fouls.last, payload, sizeof(FoulRecord));
    });
    MATCHEVENT_register(MEV_BALL_DEFLECTED, MATCHEVENT_RECORD_SIZE, [](int32_t, void*) { ++g_deflections; });
    // Everyone far down the touch lines, standing and facing +z.
    for (int team = 0; team < 2; ++team)
      for (int i = 0; i < 11; ++i) {
        AiPlayer* p = P(team, i);
        AiPlayer::SetActionState(p, ACTIONSTATE_STAND, false, 0, 0);
        Place(p, team == 0 ? -1700.0f : 1700.0f, -2600.0f + 90.0f * i, 0.0f);
      }
  }
  void TearDown() override {
    for (int team = 0; team < 2; ++team) TEAM_get(team)->humanCount = 0;
    AI_destroyTeams();
    BallTest::TearDown();
  }
  static AiPlayer* P(int team, int i) { return TEAM_getPlayer(team, i); }
  static void Place(AiPlayer* p, float x, float z, float facing) {
    p->actor->position = {x, 0.0f, z};
    p->actor->velocity = {0.0f, 0.0f, 0.0f};
    p->actor->heading = facing;
  }
  // Runs ticks of the ball with the body-ball pass after each; the tick of the first touch, or -1.
  static int TouchWithin(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      Ticks(1);
      if (CONTACT_updateBallContacts()) return i;
    }
    return -1;
  }
};

// ---------------------------------------------------------------------------------------------------
// Capsules on synthetic poses

TEST_F(BodyContact, CapsulesTouchWithinTheirRadiiAndFeetOnlyWithinTwoThirdsOfTheirs) {
  // Two parallel upright segments a distance apart, for a pair of capsules of each kind.
  const struct {
    int i, j;
    float apart;
    bool touch;
  } cases[] = {
      {13, 14, 0.66f * 8.064f - 0.01f, true},   // foot on foot
      {13, 14, 0.66f * 8.064f + 0.01f, false},
      {13, 8, 0.66f * (4.032f + 5.184f) - 0.01f, true},  // a foot on a shin counts as a foot
      {13, 8, 0.66f * (4.032f + 5.184f) + 0.01f, false},
      {8, 11, 10.368f - 0.01f, true},           // shin on shin: the whole radii
      {8, 11, 10.368f + 0.01f, false},
  };
  for (const auto& c : cases) {
    const BodyCapsule &a = kBodyCapsuleTable[c.i], &b = kBodyCapsuleTable[c.j];
    SyntheticPose p, q;
    p.Joint(a.jointA, {0, 10, 0}).Joint(a.jointB, {0, 30, 0});
    q.Joint(b.jointA, {c.apart, 5, 0}).Joint(b.jointB, {c.apart, 25, 0});
    EXPECT_EQ(CONTACT_capsulesTouch(p.m, q.m, c.i, c.j), c.touch) << c.i << " " << c.j << " " << c.apart;
  }
  SyntheticPose p;
  EXPECT_FALSE(CONTACT_capsulesTouch(p.m, p.m, 15, 0));  // no such capsule
}

TEST_F(BodyContact, BodiesAndLegsMeetOnlyWhenTheirLegsAreClose) {
  AiPlayer* tackler = P(0, 5);
  AiPlayer* victim = P(1, 5);
  Place(victim, 0.0f, 0.0f, 0.0f);
  // Standing side by side 40 apart nothing meets; a tackler whose foot reaches the victim's does.
  Place(tackler, 40.0f, 0.0f, 0.0f);
  EXPECT_FALSE(CONTACT_bodiesTouch(tackler, victim));
  EXPECT_FALSE(CONTACT_legsTouch(tackler, victim, nullptr));
  Place(tackler, 14.0f, 0.0f, 0.0f);
  EXPECT_TRUE(CONTACT_bodiesTouch(tackler, victim));
  int32_t capsule = -1;
  EXPECT_TRUE(CONTACT_legsTouch(tackler, victim, &capsule));
  EXPECT_TRUE(capsule == 8 || capsule == 9 || capsule == 11 || capsule == 12 || capsule == 13 || capsule == 14);
  EXPECT_FALSE(CONTACT_bodiesTouch(tackler, tackler));
  EXPECT_FALSE(CONTACT_bodiesTouch(nullptr, victim));
}

// ---------------------------------------------------------------------------------------------------
// The sweep and the bounce factors

TEST_F(BodyContact, SweepFindsTheFirstMeetingOfTheBallWithAStillOrMovingCapsule) {
  const float r = 6.75f;
  const Vec3 a{0, 0, 0}, b{0, 40, 0};
  CapsuleHit hit{};
  // Along +z at centre height 26.75, passing through the segment: met when the centre is r + 5 short of it.
  const Vec3 from{0, 20, -30}, to{0, 20, 10};
  ASSERT_TRUE(CONTACT_sweepCapsule(&from, &to, r, &a, &b, &a, &b, 5.0f, &hit));
  EXPECT_NEAR(hit.position.z, -(r + 5.0f), 0.05f);
  EXPECT_NEAR(hit.position.y, 20.0f, 1e-4f);
  EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);
  EXPECT_NEAR(hit.along, (20.0f + r) / 40.0f, 1e-3f);
  // Passing beside it, or beyond its top, the ball misses.
  const Vec3 besideFrom{20, 20, -30}, besideTo{20, 20, 10};
  EXPECT_FALSE(CONTACT_sweepCapsule(&besideFrom, &besideTo, r, &a, &b, &a, &b, 5.0f, &hit));
  const Vec3 overFrom{0, 60, -30}, overTo{0, 60, 10};
  EXPECT_FALSE(CONTACT_sweepCapsule(&overFrom, &overTo, r, &a, &b, &a, &b, 5.0f, &hit));
  // A ball touching it and leaving does not count; one touching and still closing does.
  const Vec3 leavingFrom{0, 20, -10}, leavingTo{0, 20, -20};
  EXPECT_FALSE(CONTACT_sweepCapsule(&leavingFrom, &leavingTo, r, &a, &b, &a, &b, 5.0f, &hit));
  const Vec3 closingTo{0, 20, -5};
  ASSERT_TRUE(CONTACT_sweepCapsule(&leavingFrom, &closingTo, r, &a, &b, &a, &b, 5.0f, &hit));
  EXPECT_EQ(hit.t, 0.0f);
  // A leg swinging into a still ball meets it; the still ball is swept a tenth of a unit.
  const Vec3 ball{0, 0, 0}, legA{0, 20, 30}, legB{0, 0, 30}, nowA{0, 20, 0}, nowB{0, 0, 0};
  ASSERT_TRUE(CONTACT_sweepCapsule(&ball, &ball, r, &nowA, &nowB, &legA, &legB, 4.0f, &hit));
  EXPECT_GT(hit.t, 0.0f);
  EXPECT_LT(hit.normal.z, -0.9f);
}

TEST_F(BodyContact, BounceFactorsByPlaceAlongTheCapsuleAndTheBallsSpeed) {
  const struct {
    int capsule;
    float along, speed;
    int age;
    bool ownKick;
    float expected;
  } cases[] = {
      {7, 0.5f, 5.0f, 20, false, 0.15f},              // a thigh's middle, a slow ball
      {7, 0.0f, 5.0f, 20, false, 0.25f},              // its end
      {7, 0.25f, 5.0f, 20, false, 0.2f},              // half way between
      {1, 0.5f, 20.0f, 20, false, 0.075f * 2.333333f},  // faster than 15: springs off harder
      {1, 0.5f, 20.0f, 20, true, 0.075f},             // not off a pass of his own side
      {7, 0.5f, 25.0f, 20, false, 0.15f * 3.666667f},  // 10 faster: x 3.67
      {7, 0.0f, 29.0f, 3, false, 0.75f},              // at most 0.75
      {7, 0.5f, 40.0f, 3, false, 0.75f * (2.0f / 3.0f)},  // a fresh 40-speed shot: x 0.6667
      {7, 0.0f, 27.0f, 20, false, 0.75f * 0.92f},     // an older one: x (1 - 2 / 25)
      {1, 0.5f, 26.0f, 20, false, 0.33f},             // the floor holds whatever the part
      {7, 0.5f, 60.0f, 3, false, 0.33f},              // a 60-speed shot never below 0.33
      {13, 0.5f, 60.0f, 3, false, 0.33f},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(CONTACT_bounceFactor(c.capsule, c.along, c.speed, c.age, c.ownKick), c.expected, 1e-3f)
        << c.capsule << " " << c.along << " " << c.speed << " " << c.age;
}

TEST_F(BodyContact, ReachRadiusByTheHeightOfTheChest) {
  AiPlayer* keeper = P(0, 0);
  AiPlayer* outfield = P(0, 5);
  EXPECT_EQ(CONTACT_reachRadius(outfield, 72.0f), 48.0f);
  EXPECT_NEAR(CONTACT_reachRadius(outfield, 36.0f), 124.7f, 0.05f);
  EXPECT_EQ(CONTACT_reachRadius(outfield, 70.0f), 48.0f);  // nearly upright: the floor
  // A goalkeeper reaches 144 at any height, upright too.
  EXPECT_EQ(CONTACT_reachRadius(keeper, 36.0f), 144.0f);
  EXPECT_EQ(CONTACT_reachRadius(keeper, 72.0f), 144.0f);
  EXPECT_EQ(CONTACT_reachRadius(nullptr, 10.0f), 144.0f);
}

// ---------------------------------------------------------------------------------------------------
// The tick's pass

TEST_F(BodyContact, ABallRollingIntoAStandingPlayerIsDeflectedAndHisTouch) {
  AiPlayer* p = P(0, 5);
  Place(p, 0.0f, 0.0f, 0.0f);
  Kick({0, 0, -100}, {0, 0, 8});
  AiPlayer* meantFor = P(1, 9);  // the ball was on its way to an opponent
  g_ballSim.lastToucher = meantFor;
  ASSERT_GE(TouchWithin(20), 0);
  const BodyContactRecord* rec = CONTACT_record(p);
  EXPECT_EQ(rec->contactTick, g_aiEngine.matchTick);
  EXPECT_LT(rec->normal.z, 0.0f);  // struck from behind
  // His touch: he let it go (its owner now) and kicked it last, his side touched it last; the ball is
  // nobody's to play any more, neither the man it was meant for nor his.
  EXPECT_EQ(g_ballSim.prevHolder, p);
  EXPECT_EQ(g_ballSim.kicker, p);
  EXPECT_EQ(g_ballSim.lastTeamToucher[0], p);
  EXPECT_EQ(g_ballSim.lastToucher, nullptr);
  EXPECT_EQ(g_ballSim.holder, nullptr);
  EXPECT_EQ(g_deflections, 1);
  EXPECT_EQ(g_bodyContact.deflections[0], 1);
  // Sent back the way it came, much slower.
  EXPECT_LT(g_ballSim.velocity.z, 0.1f);
  EXPECT_LT(BALL_getSpeed(), 8.0f);
  // The step runs once a tick: asked again it answers the same.
  EXPECT_TRUE(CONTACT_ballContactStep(p, true));
  EXPECT_EQ(g_deflections, 1);
}

// A man in TRAP whose touch is still some ticks ahead (a defender stepping across to cut out a shot) is
// met by a ball that reaches his body first: the ball comes off him, and hit above the shins he goes
// down. Left out of the pass, the ball went through his legs.
TEST_F(BodyContact, ABallReachingAReceiverBeforeHisTouchMeetsHisBody) {
  struct Case {
    float height;
    bool falls;
  };
  for (const Case c : {Case{0.0f, false}, Case{40.0f, true}}) {
    SCOPED_TRACE(c.height);
    CONTACT_matchStart();
    AiPlayer* p = P(1, 5);
    Place(p, 0.0f, 0.0f, 0.5f);  // facing the ball
    AiPlayer::SetActionState(p, ACTIONSTATE_TRAP, false, 0, 0);
    Kick({0, c.height, -60}, {0, c.height > 0.0f ? 1.0f : 0.0f, 12});
    CARRIER_state(p)->touchTick = g_aiEngine.matchTick + 30;
    ASSERT_TRUE(AiPlayer::GetScheduledTouch(p, nullptr, nullptr));
    ASSERT_GE(TouchWithin(10), 0);
    EXPECT_EQ(g_ballSim.kicker, p);
    EXPECT_LT(g_ballSim.velocity.z, 6.0f);  // it does not run on through him
    const bool down = p->actionState.state == ACTIONSTATE_FALLEN || p->actionState.previousState == ACTIONSTATE_FALLEN;
    EXPECT_EQ(down, c.falls);
    AiPlayer::SetActionState(p, ACTIONSTATE_STAND, false, 0, 0);
    Place(p, 1700.0f, -2600.0f + 90.0f * 5.0f, 0.0f);
  }
}

TEST_F(BodyContact, AShotThatCrossesAnUprightKeeperWithinATickMeetsHim) {
  // Standing upright (chest at 72), the keeper is crossed at hip height by a shot so hard that it ends
  // the tick 50 beyond him: its way went through his body, so it meets him. An outfield player
  // standing there lets it by (he reaches 48).
  for (const bool keeper : {true, false}) {
    CONTACT_matchStart();
    AiPlayer* p = keeper ? P(0, 0) : P(0, 5);
    Place(p, 0.0f, 0.0f, 0.0f);
    Kick({0, 50, -20}, {0, 0, 70});
    EXPECT_EQ(TouchWithin(1), keeper ? 0 : -1) << keeper;
    if (keeper) {
      EXPECT_EQ(g_ballSim.kicker, p);
      EXPECT_EQ(g_ballSim.prevHolder, p);
      EXPECT_LT(CONTACT_record(p)->normal.z, 0.0f);  // met on its way in
    }
    Place(p, -1700.0f, -2600.0f + 90.0f * static_cast<float>(p->index), 0.0f);
  }
}

TEST_F(BodyContact, BallsTooHighOrRunningAwayMeetNobody) {
  AiPlayer* p = P(0, 5);
  Place(p, 0.0f, 0.0f, 0.0f);
  // 161 high over his head: the step finds nothing even with a leaning reach.
  Kick({0, 161, -5}, {0, 0, 0.5f});
  Ticks(1);
  g_ballSim.livePos.y = 161.0f;
  EXPECT_FALSE(CONTACT_ballContactStep(p, true));
  // 145 high the pass does not even look.
  ++g_aiEngine.matchTick;
  g_ballSim.livePos = {0, 145, 0};
  EXPECT_FALSE(CONTACT_updateBallContacts());
  EXPECT_NE(CONTACT_record(p)->stepTick, g_aiEngine.matchTick);
  // 60 away and moving away at 10 a tick: no contact, however his body stands.
  Kick({0, 0, 50}, {0, 0, 10});
  Ticks(1);
  g_ballSim.livePos = {0, 0, 60};
  g_ballSim.velocity = {0, 0, 10};
  EXPECT_FALSE(CONTACT_ballContactStep(p, true));
  EXPECT_EQ(g_deflections, 0);
}

TEST_F(BodyContact, SuspensionAndLockoutsKeepTheBallOffBodies) {
  AiPlayer* p = P(0, 5);
  Place(p, 0.0f, 0.0f, 0.0f);
  CONTACT_suspendBallContacts(30);
  CONTACT_suspendBallContacts(5);  // an earlier end never shortens it
  Kick({0, 0, -100}, {0, 0, 8});
  EXPECT_EQ(TouchWithin(20), -1);
  CONTACT_matchStart();
  CONTACT_setTouchLockout(p, g_aiEngine.matchTick + 40, -1);
  Kick({0, 0, -100}, {0, 0, 8});
  EXPECT_EQ(TouchWithin(20), -1);
  // His tackle's touch of this flight: no second touch of it.
  CONTACT_matchStart();
  Kick({0, 0, -100}, {0, 0, 8});
  CONTACT_setTouchLockout(p, -1, g_ballSim.flightSerial);
  EXPECT_EQ(TouchWithin(20), -1);
  p->bodyBallOff = true;
  CONTACT_matchStart();
  Kick({0, 0, -100}, {0, 0, 8});
  EXPECT_EQ(TouchWithin(20), -1);
  p->bodyBallOff = false;
}

TEST_F(BodyContact, AFastBallAtAStandingPlayersBackKnocksHimDown) {
  AiPlayer* p = P(0, 5);
  Place(p, 0.0f, 0.0f, 0.0f);
  Kick({0, 50, -120}, {0, 0, 24});
  ASSERT_GE(TouchWithin(10), 0);
  // He went down (a fall not built yet hands him back to PLAY at once).
  EXPECT_TRUE(p->actionState.state == ACTIONSTATE_FALLEN || p->actionState.previousState == ACTIONSTATE_FALLEN);
  EXPECT_NE(g_ballSim.lastToucher, p);
}

TEST_F(BodyContact, HandBallsAreCalledUpToTheLimitAndNeverInOnesOwnArea) {
  AiPlayer* p = P(0, 5);
  Place(p, 0.0f, 0.0f, 0.0f);
  HANDBALL_check(p);
  ASSERT_EQ(g_fouls.count, 1);
  EXPECT_EQ(g_fouls.last.offender, p);
  EXPECT_EQ(g_fouls.last.victim, p);
  EXPECT_EQ(g_fouls.last.kind, FOUL_KIND_HANDBALL);
  EXPECT_EQ(g_fouls.last.flagB, 1);
  // The second of the match is not called under the default limit of 1, even after the lockout.
  g_aiEngine.matchTick += 10;
  HANDBALL_check(p);
  EXPECT_EQ(g_fouls.count, 1);
  // With a limit of 3: not within 4 ticks of the last, nor by a keeper, nor in his own penalty area,
  // nor by a side with a human.
  tunables_.Set("MAX_HAND_BALLS", 3);
  HANDBALL_check(p);
  EXPECT_EQ(g_fouls.count, 2);
  g_aiEngine.matchTick += 2;
  HANDBALL_check(p);
  EXPECT_EQ(g_fouls.count, 2);
  g_aiEngine.matchTick += 10;
  HANDBALL_check(P(0, 0));
  Place(p, 0.0f, -g_fieldGeometry.halfLength + 100.0f, 0.0f);  // team 0 defends -z
  HANDBALL_check(p);
  Place(p, 0.0f, 0.0f, 0.0f);
  TEAM_get(0)->humanCount = 1;
  HANDBALL_check(p);
  EXPECT_EQ(g_fouls.count, 2);
  TEAM_get(0)->humanCount = 0;
  HANDBALL_check(p);
  EXPECT_EQ(g_fouls.count, 3);
}

TEST_F(BodyContact, DownStates) {
  EXPECT_TRUE(ACTIONSTATE_isDown(ACTIONSTATE_FALLEN));
  EXPECT_TRUE(ACTIONSTATE_isDown(ACTIONSTATE_WINDED));
  EXPECT_FALSE(ACTIONSTATE_isDown(ACTIONSTATE_PLAY));
}

}  // namespace

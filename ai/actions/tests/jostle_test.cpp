// The jostle: the pair table's bound, the defender's work round to the ball side and the automatic
// tackle it ends in, the choice of a reaction pair (its early, near-goal and blocked refusals, the
// outcome roll by strength and ability bits, the fall-back to any row of the bin), the computer's wait
// before an aggressive tackle, the end of a reaction pair, the side he works on, the refusals of the
// entry and the step-in test that holds a jostle begun behind the carrier, the carrier's touch that trips a
// jostler close behind or sends him back to the block; and the push-pair fit and foul draw of the contested
// receptions. Bodies without animation (the carrier's dribble instance only where a touch is read) on
// the two-team pitch: defender TEAM_getPlayer(0, 6) against carrier TEAM_getPlayer(1, 6).
#include <gtest/gtest.h>

#include <cstring>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/moves/press.h"
#include "ai/actions/states/block_state.h"
#include "ai/actions/states/contest.h"
#include "ai/actions/states/dribble_state.h"
#include "ai/actions/interface.h"
#include "ai/actions/states/jostle.h"
#include "ai/actions/tests/two_teams_fixture.h"
#include "animation/tests/bank_fixture.h"
#include "match/players/player_tick.h"
#include "match/tests/bodies_fixture.h"

namespace {

class Jostle : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    std::memset(&g_jostleTable, 0, sizeof g_jostleTable);
    JOSTLE_matchStart();
    d = me;
    c = TEAM_getPlayer(1, 6);
    // The carrier runs along +z with the ball at his feet, 18 ahead.
    Put(c, ACTIONSTATE_DRIBBLE);
    c->actor->velocity = {0.0f, 0.0f, 6.0f};
    g_ballSim.holder = c;
    g_ballSim.lastToucher = c;
    g_ballSim.livePos = {0.0f, 0.0f, 18.0f};
    // The two strength-neutral computer sides of the defaults: one human on the defender's side takes
    // the difficulty out of the offset step and the computer's tackle choice.
    d->team->humanCount = 1;
    for (int32_t r = 0; r < SIMRAND_PERIODIC_ROWS; ++r) g_simRandPeriodic[r].value = 50;
  }
  void TearDown() override {
    std::memset(&g_jostleTable, 0, sizeof g_jostleTable);
    TwoTeams::TearDown();
  }
  // The defender in JOSTLE against the carrier, standing at `at` and running with him.
  void Jostling(Vec3 at, int32_t ticksInState) {
    Put(d, ACTIONSTATE_PLAY);
    AiPlayer::SetActionState(d, ACTIONSTATE_JOSTLE, false, 0, 0);
    std::memset(d->scratch, 0, sizeof d->scratch);  // Put's carrier view is no jostle's
    d->actor->position = at;
    d->actor->velocity = {0.0f, 0.0f, 6.0f};
    d->actionState.ticksInState = ticksInState;
    JostleScratch& s = *JOSTLE_scratch(d);
    s.opponent = TEAM_PLAYERS + 6;
    s.offsetAngle = 0.375f;
    s.jostleStartTick = g_aiEngine.matchTick;
    s.pendingBin = s.pendingRow = -1;
  }
  static void Rows(int32_t bin, std::initializer_list<JostleOutcome> outcomes) {
    for (const JostleOutcome& o : outcomes) JOSTLE_addPair(&g_jostleTable, bin, "A", false, "B", false, o);
  }
  void Tick() {
    ++g_aiEngine.matchTick;
    ++d->actionState.ticksInState;
    JOSTLE_update(d);
  }
  AiPlayer* d = nullptr;
  AiPlayer* c = nullptr;
};

TEST(JostleTable, AddPairRefusesAThirteenthRowAndABinOutsideTheTable) {
  JostleTable t{};
  for (int32_t i = 1; i <= JOSTLE_ROWS_MAX; ++i)
    EXPECT_EQ(JOSTLE_addPair(&t, 3, "NONE", false, "NONE", true, JostleOutcome{0, 1, 0, 0}), i);
  EXPECT_EQ(JOSTLE_addPair(&t, 3, "NONE", false, "NONE", false, JostleOutcome{}), -1);
  EXPECT_EQ(t.bins[3].count, JOSTLE_ROWS_MAX);
  EXPECT_EQ(JOSTLE_addPair(&t, 8, "NONE", false, "NONE", false, JostleOutcome{}), -1);
  EXPECT_EQ(JOSTLE_addPair(&t, -1, "NONE", false, "NONE", false, JostleOutcome{}), -1);
  // Without a bank the halves are null with no length; the bytes are kept.
  EXPECT_EQ(t.bins[3].rows[0].carrierSequence, nullptr);
  EXPECT_EQ(t.bins[3].rows[0].defenderEndTime, 0.0f);
  EXPECT_EQ(t.bins[3].rows[0].defenderMirror, 1);
  EXPECT_EQ(t.bins[3].rows[0].outcome.defenderStumbles, 1);
}

TEST_F(Jostle, AnEngagedDefenderOfEqualStrengthTacklesWhenRoundAtTheBallSide) {
  // Just off the carrier's line to the ball: |rel| well under 1/6 from the start.
  Jostling({5.0f, 0.0f, 30.0f}, 0);
  JOSTLE_scratch(d)->engaged = 1;
  // 0.25 turn to work round at 1/225 a tick: the offset passes 0.125 on the 57th tick.
  for (int32_t n = 1; n <= 56; ++n) {
    Tick();
    ASSERT_EQ(d->actionState.state, ACTIONSTATE_JOSTLE) << n;
    ASSERT_EQ(d->actionState.phase, 0) << n;
  }
  Tick();
  EXPECT_EQ(d->actionState.phase, 1);
  EXPECT_EQ(c->actionState.state == ACTIONSTATE_WINDED || c->actionState.state == ACTIONSTATE_PLAY, true);
  EXPECT_NE(g_ballSim.holder, c);
}

// The steering goes to the body's record, which the body's step reads: a speed written only on the
// animated body was overwritten from the record before the body moved, so he ran on at full pace past
// his aim point.
TEST_F(Jostle, HisSteeringTargetAndSpeedGoToTheBodysRecord) {
  const struct {
    Vec3 at;
    Vec3 carrierVelocity;
  } cases[] = {
      {{30.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 2.0f}},   // beside him, close to his aim point
      {{60.0f, 0.0f, -60.0f}, {0.0f, 0.0f, 0.0f}},  // behind, far from it, the carrier standing
      {{-40.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 4.0f}},  // the other side
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.at.x << " " << k.at.z);
    c->actor->velocity = k.carrierVelocity;
    Jostling(k.at, 0);
    d->actor->maxSpeed = 9.0f;
    d->actor->desiredSpeed = 9.0f;
    d->actor->moveTargetMode = 1;
    Tick();
    ASSERT_EQ(d->actionState.state, ACTIONSTATE_JOSTLE);
    Vec3 target{};
    float speed = 0.0f;
    JOSTLE_steer(d, &target, &speed);
    EXPECT_LT(speed, 9.0f);
    EXPECT_FLOAT_EQ(d->actor->desiredSpeed, speed);
    EXPECT_NEAR(d->actor->moveTarget.x, target.x, 1e-3f);
    EXPECT_NEAR(d->actor->moveTarget.z, target.z, 1e-3f);
    EXPECT_EQ(d->actor->moveTargetMode, 0);
  }
}

TEST_F(Jostle, UnengagedHeKeepsHisOffsetAndDoesNotTackle) {
  // The carrier's body plays no move group here, so the defender never closes in.
  Jostling({5.0f, 0.0f, 30.0f}, 0);
  for (int32_t n = 1; n <= 57; ++n) Tick();
  EXPECT_EQ(d->actionState.phase, 0);
  EXPECT_EQ(JOSTLE_scratch(d)->engaged, 0);
  EXPECT_FLOAT_EQ(JOSTLE_scratch(d)->offsetAngle, 0.375f);
  // Leaving the state takes the carrier's jostle notice back.
  SKILL_setJostle(c, true, d, 1);
  ASSERT_EQ(CARRIER_state(c)->jostling, 1);
  AiPlayer::SetActionState(d, ACTIONSTATE_PLAY, false, 0, 0);
  EXPECT_EQ(CARRIER_state(c)->jostling, 0);
}

TEST_F(Jostle, InTheFirstFourteenTicksOnlyADefenderBehindGetsAPair) {
  Rows(2, {JostleOutcome{}});
  Rows(4, {JostleOutcome{}});
  struct Case {
    Vec3 at;
    int32_t ticks, bin;
  } cases[] = {
      {{30.0f, 0.0f, 0.0f}, 14, -1}, {{30.0f, 0.0f, 0.0f}, 15, 2},  // beside, to the positive side
      {{0.0f, 0.0f, -30.0f}, 0, 4},                                  // directly behind
      {{0.0f, 0.0f, -60.0f}, 20, -1},                                // too far behind
  };
  for (const Case& k : cases) {
    Jostling(k.at, k.ticks);
    EXPECT_EQ(JOSTLE_pickPair(d), k.bin) << k.at.x << " " << k.at.z << " " << k.ticks;
    if (k.bin >= 0) EXPECT_EQ(JOSTLE_scratch(d)->pendingBin, k.bin);
  }
}

TEST_F(Jostle, NoPairNearHisOwnGoalUnlessTheLastToucherIsAStrongCarrier) {
  Rows(4, {JostleOutcome{}});
  Jostling({0.0f, 0.0f, -30.0f}, 20);
  // The defender's side defends the -z goal line: the ball 1000 from it.
  g_ballSim.livePos.z = -g_fieldGeometry.halfLength + 1000.0f;
  EXPECT_EQ(JOSTLE_pickPair(d), -1);
  c->Entry()->flags |= 0x100;
  EXPECT_EQ(JOSTLE_pickPair(d), 4);
}

TEST_F(Jostle, APendingPairOrARunningBlockRefusesANewPair) {
  Rows(4, {JostleOutcome{}});
  Jostling({0.0f, 0.0f, -30.0f}, 20);
  ASSERT_EQ(JOSTLE_pickPair(d), 4);
  EXPECT_EQ(JOSTLE_pickPair(d), -1);  // the first is still pending
  JOSTLE_scratch(d)->pendingRow = -1;
  JOSTLE_blocks(d)->jostlePairBlockedUntil = g_aiEngine.matchTick + 1;
  EXPECT_EQ(JOSTLE_pickPair(d), -1);
}

TEST_F(Jostle, TheOutcomeRollFollowsStrengthAndTheAbilityBits) {
  struct Case {
    int32_t carrierFlags, defenderFlags, r30;
    JostleOutcome expected;
  } cases[] = {
      // A strong carrier against an ordinary defender: the defender stumbles below 75, the carrier
      // never goes down from the strength roll.
      {0x100, 0, 74, {0, 1, 0, 0}},
      {0x100, 0, 75, {0, 0, 0, 0}},
      {0x100, 0, 99, {0, 0, 0, 0}},
      // The reverse downs the carrier below 40.
      {0, 0x200, 0, {1, 0, 0, 0}},
      {0, 0x200, 39, {1, 0, 0, 0}},
      {0, 0x200, 40, {0, 0, 0, 0}},
      // Equal strength without bits: 10 for a stumble, 5 more for a fall.
      {0, 0, 9, {0, 1, 0, 0}},
      {0, 0, 14, {1, 0, 0, 0}},
      {0, 0, 15, {0, 0, 0, 0}},
      // Both bits cancel out.
      {0x100, 0x200, 12, {1, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    c->Entry()->flags = k.carrierFlags;
    d->Entry()->flags = k.defenderFlags;
    g_simRandPeriodic[0].value = 300 + k.r30;  // taken mod 100
    const JostleOutcome o = JOSTLE_rollOutcome(c, d, 2);
    EXPECT_EQ(std::memcmp(&o, &k.expected, sizeof o), 0)
        << k.carrierFlags << "/" << k.defenderFlags << " r30 " << k.r30 << ": " << int(o.carrierGoesDown)
        << int(o.defenderStumbles) << int(o.carrierChallenge) << int(o.defenderChallenge);
  }
  // From behind a fall reports the defender's challenge; one roll in five below 20 of r100 forces it.
  g_simRandPeriodic[0].value = 12;
  c->Entry()->flags = d->Entry()->flags = 0;
  JostleOutcome o = JOSTLE_rollOutcome(c, d, 4);
  EXPECT_EQ(o.carrierGoesDown, 1);
  EXPECT_EQ(o.defenderChallenge, 1);
  g_simRandPeriodic[0].value = 5;
  g_simRandPeriodic[2].value = 19;
  o = JOSTLE_rollOutcome(c, d, 4);
  EXPECT_EQ(o.carrierGoesDown, 1);
  EXPECT_EQ(o.defenderStumbles, 0);
}

TEST_F(Jostle, WithNoRowMatchingTheRollAnyRowOfTheBinIsChosen) {
  // Every row a plain pair while the roll makes the defender stumble.
  Rows(4, {JostleOutcome{}, JostleOutcome{}, JostleOutcome{}});
  g_simRandPeriodic[0].value = 5;
  Jostling({0.0f, 0.0f, -30.0f}, 20);
  const SimRandState before = SIMRAND_getState();
  const int32_t expected = SIMRAND_get() % 3;
  SIMRAND_setState(before);
  ASSERT_EQ(JOSTLE_pickPair(d), 4);
  EXPECT_EQ(JOSTLE_scratch(d)->pendingRow, expected);
  // A matching row is taken among the matches only.
  std::memset(&g_jostleTable, 0, sizeof g_jostleTable);
  Rows(4, {JostleOutcome{}, JostleOutcome{0, 1, 0, 0}, JostleOutcome{}});
  Jostling({0.0f, 0.0f, -30.0f}, 20);
  ASSERT_EQ(JOSTLE_pickPair(d), 4);
  EXPECT_EQ(JOSTLE_scratch(d)->pendingRow, 1);
}

TEST_F(Jostle, AComputerDefenderGoingInHardStillWaitsHisTurn) {
  d->team->humanCount = 0;
  Jostling({30.0f, 0.0f, 0.0f}, 0);
  JostleScratch& s = *JOSTLE_scratch(d);
  s.forceAggressive = 1;
  s.aggressiveWait = 40;
  d->actionState.ticksInState = 39;
  EXPECT_FALSE(JOSTLE_cpuWantsAggressiveTackle(d));
  d->actionState.ticksInState = 40;
  EXPECT_TRUE(JOSTLE_cpuWantsAggressiveTackle(d));
  // Without the force he goes in only from a side within his reach angle (negative angles always).
  s.forceAggressive = 0;
  EXPECT_FALSE(JOSTLE_cpuWantsAggressiveTackle(d));  // a quarter turn to the positive side
  d->actor->position = {-30.0f, 0.0f, 0.0f};
  EXPECT_TRUE(JOSTLE_cpuWantsAggressiveTackle(d));
  // Never for a side with a human player.
  d->team->humanCount = 1;
  EXPECT_FALSE(JOSTLE_cpuWantsAggressiveTackle(d));
}

TEST_F(Jostle, AfterAPairThatReportedAChallengeHeGoesBackWithoutATackle) {
  // Behind the carrier, the ball nearer the defender than the carrier (a computer side: nobody's
  // control to pull when he takes the ball).
  d->team->humanCount = 0;
  g_ballSim.livePos = {0.0f, 0.0f, -20.0f};
  Jostling({0.0f, 0.0f, -30.0f}, 0);
  d->actionState.phase = 2;
  JOSTLE_scratch(d)->challengeReported = 1;
  JOSTLE_update(d);
  EXPECT_NE(d->actionState.state, ACTIONSTATE_JOSTLE);
  EXPECT_EQ(g_ballSim.holder, c);
  // The same without a report ends in the automatic tackle: the defender takes the ball.
  Jostling({0.0f, 0.0f, -30.0f}, 0);
  d->actionState.phase = 2;
  JOSTLE_update(d);
  EXPECT_EQ(d->actionState.state, ACTIONSTATE_TRAP);
  EXPECT_NE(g_ballSim.holder, c);
}

TEST_F(Jostle, HeWorksOnTheSideHeComesFromAndFromBehindOnTheSideNearerTheGoal) {
  struct Case {
    Vec3 at;
    int32_t side;
  } cases[] = {
      {{30.0f, 0.0f, 0.0f}, 1},    // a quarter turn to the positive side of the ball
      {{-30.0f, 0.0f, 0.0f}, -1},
      {{0.0f, 0.0f, 30.0f}, 0},    // straight between him and the ball
  };
  for (const Case& k : cases) {
    d->actor->position = k.at;
    EXPECT_EQ(JOSTLE_getSide(d, c), k.side) << k.at.x << " " << k.at.z;
  }
  // Behind him, seen from the ball: the carrier (side 1) attacks the -z goal, and the side that lies
  // towards it wins. With the ball to his +x that is the positive side, to his -x the negative one.
  g_ballSim.livePos = {18.0f, 0.0f, 0.0f};
  d->actor->position = {-30.0f, 0.0f, 0.0f};
  EXPECT_EQ(JOSTLE_getSide(d, c), 1);
  g_ballSim.livePos = {-18.0f, 0.0f, 0.0f};
  d->actor->position = {30.0f, 0.0f, 0.0f};
  EXPECT_EQ(JOSTLE_getSide(d, c), -1);
}

TEST_F(Jostle, NoJostleWhileAMateJostlesOrHisBlockRuns) {
  d->actor->position = {30.0f, 0.0f, 0.0f};
  TEAM_getPlayer(0, 7)->actionState.state = ACTIONSTATE_JOSTLE;
  EXPECT_FALSE(JOSTLE_start(d, c));
  EXPECT_EQ(d->actionState.state, ACTIONSTATE_DRIBBLE);
  TEAM_getPlayer(0, 7)->actionState.state = ACTIONSTATE_PLAY;
  JOSTLE_blocks(d)->jostleBlockedUntil = g_aiEngine.matchTick + 1;
  EXPECT_FALSE(JOSTLE_start(d, c));
  JOSTLE_blocks(d)->jostleBlockedUntil = g_aiEngine.matchTick;
  EXPECT_TRUE(JOSTLE_start(d, c));
  EXPECT_EQ(d->actionState.state, ACTIONSTATE_JOSTLE);
  EXPECT_FLOAT_EQ(JOSTLE_scratch(d)->offsetAngle, 0.375f);
  EXPECT_EQ(JOSTLE_scratch(d)->opponent, TEAM_PLAYERS + 6);
}

TEST_F(Jostle, TheStepInTestWantsTheBallSideToStartAndLetsAJostleWorkRoundFromBehind) {
  // The carrier at the origin with the ball 18 ahead along +z: a defender's bearing is 0 ahead, 1/4
  // beside, 1/2 behind.
  struct Case {
    Vec3 at;
    float angle;
    bool widen, holds;
  } cases[] = {
      {{30.0f, 0.0f, 0.0f}, 0.375f, false, true},     // closing down beside him
      {{0.0f, 0.0f, -40.0f}, 0.375f, false, false},   // closing down from behind: not yet
      {{0.0f, 0.0f, -40.0f}, 0.0f, true, true},       // a jostle just begun behind him
      {{0.0f, 0.0f, -120.0f}, 0.0f, true, false},     // ... out of reach
      {{40.0f, 0.0f, 0.0f}, 0.25f, true, true},       // worked round, level with him
      {{40.0f, 0.0f, -40.0f}, 0.25f, true, false},    // worked round, then dropped back 1/8 behind
      {{0.0f, 0.0f, -40.0f}, 0.25f, true, false},
  };
  for (const Case& k : cases) {
    d->actor->position = k.at;
    EXPECT_EQ(BLOCK_canStepInFront(d, c, k.angle, k.widen), k.holds)
        << k.at.x << " " << k.at.z << " angle " << k.angle << " widen " << k.widen;
  }
}

TEST_F(Jostle, AJostleStartedBehindTheCarrierInHisLineToTheBallHoldsWhileInReach) {
  // Where the trap starts a jostle: the carrier between the defender and the ball, both running +z.
  Put(d, ACTIONSTATE_PLAY);
  d->actor->position = {0.0f, 0.0f, -40.0f};
  d->actor->velocity = {0.0f, 0.0f, 6.0f};
  ASSERT_TRUE(BLOCK_isInLineToBall(d, c));
  ASSERT_TRUE(JOSTLE_start(d, c));
  for (int32_t n = 1; n <= 20; ++n) {
    ASSERT_EQ(d->actionState.state, ACTIONSTATE_JOSTLE) << n;
    ASSERT_EQ(d->actionState.phase, 0) << n;
    Tick();
  }
  // Left behind out of reach, he lets the carrier go.
  d->actor->position = {0.0f, 0.0f, -130.0f};
  Tick();
  EXPECT_NE(d->actionState.state, ACTIONSTATE_JOSTLE);
}

// ---------------------------------------------------------------------------------------------------
// Contested receptions

TEST(ContestedReception, APushPairPlaysOnlyWhenAClipFitsTheTimeLeftWithinATick) {
  JostleTable t{};
  // Clips of 24, 36 and 48 ticks, without a bank: their lengths set by hand.
  for (float L : {24.0f, 36.0f, 48.0f}) {
    const int32_t n = JOSTLE_addPair(&t, 0, "A", false, "B", false, JostleOutcome{});
    t.bins[0].rows[n - 1].carrierEndTime = L;
  }
  struct Case {
    float T;
    int32_t entry;
    float rate;
  } cases[] = {
      {36.0f, 1, 1.0f},      // the middle clip at its own pace
      {24.0f, 0, 1.0f},
      {30.0f, 0, 0.8f},      // the short clip slowed (the middle one sped up deviates more)
      {20.0f, 0, 1.2f},      // the short clip sped up
      {64.0f, 2, 0.75f},     // the long clip at its slowest
      {65.5f, -1, 0.0f},     // nothing stretches that far: the jostle grows instead
      {15.0f, -1, 0.0f},     // nothing squeezes into so little
  };
  for (const Case& k : cases) {
    float rate = 0.0f;
    EXPECT_EQ(TRAP_fitPushPair(&t, 0, k.T, &rate), k.entry) << k.T;
    if (k.entry >= 0) EXPECT_NEAR(rate, k.rate, 1e-5f) << k.T;
  }
  EXPECT_EQ(TRAP_fitPushPair(&t, 1, 36.0f, nullptr), -1);  // an empty row
}

TEST(ContestedReception, TheFoulDrawPicksOneOfFourPairsByQuarters) {
  struct Case {
    int32_t draw;
    const char* name;
  } cases[] = {{0, "FOUL"}, {24, "FOUL"}, {25, "FOUL_2"}, {49, "FOUL_2"}, {50, "FOUL_3"}, {74, "FOUL_3"},
               {75, "FOUL_4"}, {100, "FOUL_4"}};
  for (const Case& k : cases) EXPECT_STREQ(TRAP_foulPairName(k.draw), k.name) << k.draw;
}

}  // namespace

// A jostle whose first update leaves it (here the ball is no longer the carrier's) goes back to BLOCK
// without the block's update on the same tick: that update could start the jostle again from inside its
// own start, over and over until the stack ran out.
TEST_F(Jostle, AJostleLeftAtItsStartGoesBackToBlockWithoutDecidingAgain) {
  d->team->humanCount = 0;
  Put(d, ACTIONSTATE_BLOCK);
  d->actor->position = {30.0f, 0.0f, -30.0f};
  g_ballSim.holder = nullptr;
  const int32_t entered = BLOCK_counts().entered;
  ASSERT_TRUE(JOSTLE_start(d, c));
  EXPECT_EQ(d->actionState.state, ACTIONSTATE_BLOCK);
  EXPECT_EQ(BLOCK_counts().entered, entered) << "the block's update ran inside the start";
}

namespace {

// The carrier dribbling in a dribble instance, whose touch the stumble check reads.
class JostleAtATouch : public Jostle {
 protected:
  void SetUp() override {
    Jostle::SetUp();
    testkit::BankImage img;
    img.sequences.push_back(testkit::bankCellClip("STAND_CLIP", 30));
    ASSERT_TRUE(bodies.Open(img, 32));
    ASSERT_NE(bodies.Animate(c), nullptr);
    ASSERT_TRUE(Animation::SEQ_makeInstance<DribbleInstance>(&dribble, 6.0f, 6.0f, 0.0f, nullptr, nullptr, c, nullptr,
                                                             nullptr));
    bodytest::Actor(c)->Play(dribble, 0.5f, 0.0f, nullptr, nullptr, 0, 0, 0);
    c->actor->velocity = {0.0f, 0.0f, 6.0f};
  }
  void TearDown() override {
    dribble = Animation::InstanceRef();
    bodies.Close();
    Jostle::TearDown();
  }
  bodytest::AnimatedBodies bodies;
  Animation::InstanceRef dribble;
};

}  // namespace

// At the start of each touch or turn clip of the carrier, a jostler close behind him whom the clip takes
// across stumbles; every other one goes back to closing him down. A clip that started more than 4 ticks
// ago is no longer the touch the check reads, so a jostler it took across goes back as well.
TEST_F(JostleAtATouch, OneTrippedStumblesAndEveryOtherJostlerGoesBackToTheBlock) {
  struct Case {
    const char* what;
    Vec3 at;
    Vec3 touchPoint;  // where the clip takes the carrier
    int32_t startedAgo;
    int32_t state;
  } cases[] = {
      {"beside him", {30.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 80.0f}, 0, ACTIONSTATE_BLOCK},
      {"well behind him", {0.0f, 0.0f, -30.0f}, {0.0f, 0.0f, 80.0f}, 0, ACTIONSTATE_BLOCK},
      {"close behind, the clip across him", {-3.0f, 0.0f, -5.0f}, {-100.0f, 0.0f, 50.0f}, 0, ACTIONSTATE_FALLEN},
      {"close behind, across, 4 ticks in", {-3.0f, 0.0f, -5.0f}, {-100.0f, 0.0f, 50.0f}, 4, ACTIONSTATE_FALLEN},
      {"close behind, across, 5 ticks in", {-3.0f, 0.0f, -5.0f}, {-100.0f, 0.0f, 50.0f}, 5, ACTIONSTATE_BLOCK},
      {"close behind, the clip on his side", {-3.0f, 0.0f, -5.0f}, {100.0f, 0.0f, 50.0f}, 0, ACTIONSTATE_BLOCK},
  };
  for (const Case& k : cases) {
    Jostling(k.at, 20);
    DribbleInstance* di = DRIBBLE_asInstance(dribble.Get());
    ASSERT_NE(di, nullptr);
    di->touchStartTick = g_aiEngine.matchTick - k.startedAgo;
    di->touchEndPosition = k.touchPoint;
    JOSTLE_checkDefenderStumble(0);
    EXPECT_EQ(d->actionState.state, k.state) << k.what;
  }
}

// A carrier running with the ball touches it every few strides; only his touch and turn clips, as they
// start, tell the jostler. Sent back to the block at every run touch, a jostler beside him never stayed
// long enough to work round to the ball and tackle.
TEST_F(JostleAtATouch, AStridesTouchLeavesTheJostlerBesideHimAndAClipsStartSendsHimBack) {
  c->actionState.phase = 1;
  Jostling({30.0f, 0.0f, 0.0f}, 20);
  DribbleInstance* di = DRIBBLE_asInstance(dribble.Get());
  ASSERT_NE(di, nullptr);
  const Vec3 target{0.0f, 0.0f, 60.0f};
  AiPlayer::CountDribbleTouch(di, c, &target, 0.0f, 10, nullptr);
  EXPECT_EQ(d->actionState.state, ACTIONSTATE_JOSTLE);
  di->touchStartTick = g_aiEngine.matchTick;
  DRIBBLE_onTouchStart(di, c, 10, nullptr);
  EXPECT_EQ(d->actionState.state, ACTIONSTATE_BLOCK);
}

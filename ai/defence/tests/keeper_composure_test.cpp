// The goalkeeper's penalty duel: which distraction his wishes ask for, when a move may follow the one he
// plays, what each move costs the taker, the computer's steps near the edge of his line, and the state
// he takes at a stoppage.
#include <gtest/gtest.h>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/defence/keeper_composure.h"
#include "ai/defence/keeper_record.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/determinism/random.h"
#include "match/tests/ball_fixture.h"

namespace {

TEST(KeeperComposure, WishesChooseTheMove) {
  // q = +1 (his goal line at +z); lateral is q times his x.
  struct Case {
    ComposureWish wish;
    float lateral;
    int32_t move;
  } cases[] = {
      {{0, 1, false, COMPOSURE_NONE}, 0.0f, 2},    // crouch, minor
      {{0, 1, true, COMPOSURE_NONE}, 0.0f, 3},     // crouch and wave, major
      {{1, 1, true, COMPOSURE_NONE}, 0.0f, 3},     // the crouch comes before a step
      {{1, 0, true, COMPOSURE_NONE}, 20.0f, 1},    // towards +q at 20: a step, not jumping jacks
      {{1, 0, true, COMPOSURE_NONE}, 10.0f, 7},    // ... inside 16 the jumping jacks
      {{1, 0, false, COMPOSURE_NONE}, 0.0f, 1},
      {{-1, 0, true, COMPOSURE_NONE}, -20.0f, 0},  // the other way, the same rule
      {{-1, 0, true, COMPOSURE_NONE}, -10.0f, 6},
      {{0, -1, true, COMPOSURE_NONE}, 0.0f, 4},    // jumps
      {{0, -1, false, COMPOSURE_NONE}, 0.0f, 5},
      {{0, 0, true, COMPOSURE_NONE}, 0.0f, 9},     // the wave alone
      {{0, 0, false, COMPOSURE_NONE}, 0.0f, COMPOSURE_NONE},
      {{1, 1, true, 8}, 0.0f, 8},                  // crazy legs outright
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wish.lateral << " " << c.wish.vertical << " " << c.wish.wave << " "
                                    << c.lateral);
    EXPECT_EQ(KEEPER_composureMove(c.wish, 1, c.lateral), c.move);
  }
  EXPECT_TRUE(KEEPER_isMajorComposureMove(3));
  EXPECT_TRUE(KEEPER_isMajorComposureMove(8));
  EXPECT_FALSE(KEEPER_isMajorComposureMove(9));
  EXPECT_FALSE(KEEPER_isMajorComposureMove(2));
}

TEST(KeeperComposure, AMoveWaitsForTheTimeTheCurrentOneAllows) {
  float start = -1.0f, blend = -1.0f;
  // Nothing playing: at once, with the new move's start and blend 8.
  ASSERT_TRUE(KEEPER_composureTransition(2, COMPOSURE_NONE, 0.0f, &start, &blend));
  EXPECT_EQ(start, 0.0f);
  EXPECT_EQ(blend, 8.0f);
  // A crouch (2) after a side step (0) needs the step within 11 ticks of its end.
  EXPECT_FALSE(KEEPER_composureTransition(2, 0, 11.5f, &start, &blend));
  ASSERT_TRUE(KEEPER_composureTransition(2, 0, 11.0f, &start, &blend));
  EXPECT_EQ(blend, 8.0f);
  // The crouch repeated starts 16 in, blended over the default 5 of a repeat; from the wave arms (9)
  // only within 6.
  ASSERT_TRUE(KEEPER_composureTransition(2, 2, 3.0f, &start, &blend));
  EXPECT_EQ(start, 16.0f);
  EXPECT_EQ(blend, 10.0f);
  ASSERT_TRUE(KEEPER_composureTransition(0, 0, 3.0f, &start, &blend));
  EXPECT_EQ(start, 2.0f);
  EXPECT_EQ(blend, 5.0f);
  EXPECT_FALSE(KEEPER_composureTransition(2, 9, 7.0f, &start, &blend));
  // Nothing follows a jump (4) before it has ended.
  EXPECT_FALSE(KEEPER_composureTransition(0, 4, 0.5f, &start, &blend));
  EXPECT_FALSE(KEEPER_composureTransition(COMPOSURE_MOVES, COMPOSURE_NONE, 0.0f, &start, &blend));
}

class ComposureTunables : public ::testing::Test {
 protected:
  matchtest::ScopedTunables tunables_{};
};

TEST_F(ComposureTunables, DecrementFollowsModifierAndCount) {
  struct Case {
    float modifier, count, decrement;
  } cases[] = {{1.0f, 4.0f, 0.0f}, {0.5f, 2.0f, 0.375f}, {0.9f, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modifier);
    tunables_.SetFloat("PK_COMPOSUREEVENTS_KICKER_MAJOR_ACTION_MODIFIER", c.modifier);
    tunables_.SetFloat("PK_COMPOSUREEVENTS_KEEPER_MAJOR_ACTION_CROSS_COUNT", c.count);
    tunables_.SetFloat("PK_COMPOSUREEVENTS_KICKER_MINOR_ACTION_MODIFIER", 1.0f);
    tunables_.SetFloat("PK_COMPOSUREEVENTS_KEEPER_MINOR_ACTION_CROSS_COUNT", 3.0f);
    EXPECT_FLOAT_EQ(KEEPER_composureDecrement(true), c.decrement);
    EXPECT_FLOAT_EQ(KEEPER_composureDecrement(false), 0.0f);
  }
}

TEST_F(ComposureTunables, ComputerNeverStepsFurtherOutPastTheEdge) {
  tunables_.SetFloat("PK_PROBABILITY_OF_MOVEMENT_ACTION", 1.0f);
  tunables_.SetFloat("PK_PROBABILITY_OF_ARM_LEG_ACTION", 0.0f);
  SIMRAND_seed(99);
  int32_t outward = 0, inward = 0;
  for (int32_t i = 0; i < 400; ++i) {
    const ComposureWish w = KEEPER_computerComposureWish(1, -30.0f);
    if (w.lateral == -1) ++outward;
    if (w.lateral == 1) ++inward;
    EXPECT_EQ(w.direct, COMPOSURE_NONE);
    EXPECT_FALSE(w.wave);
  }
  EXPECT_EQ(outward, 0);
  EXPECT_GT(inward, 0);
  // Inside the edge he steps both ways.
  outward = 0;
  for (int32_t i = 0; i < 400; ++i) outward += KEEPER_computerComposureWish(1, -20.0f).lateral == -1 ? 1 : 0;
  EXPECT_GT(outward, 0);
}

class KeeperAtStoppage : public balltest::BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    balltest::MakeTeams();
    GK_resetAll();
    keeper = TEAM_getPlayer(1, 0);
  }
  void TearDown() override {
    GK_resetAll();
    AI_destroyTeams();
    BallTest::TearDown();
  }
  AiPlayer* keeper = nullptr;
};

TEST_F(KeeperAtStoppage, FacingAPenaltyHePlaysTheDuelElseHeTakesHisPlace) {
  struct Case {
    int32_t gameState, expected;
  } cases[] = {{AI_GS_PENALTY, ACTIONSTATE_PENALTY_COMPOSURE},
               {AI_GS_SHOOTOUT_KICK, ACTIONSTATE_PENALTY_COMPOSURE},
               {AI_GS_CORNER, ACTIONSTATE_KEEPER_PLAY},
               {AI_GS_STOPPAGE, ACTIONSTATE_KEEPER_PLAY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gameState);
    AiPlayer::SetActionState(keeper, ACTIONSTATE_STAND, false, 0, 0);
    g_aiEngine.gameState = c.gameState;
    GK_takeStoppagePosition(keeper);
    EXPECT_EQ(keeper->actionState.state, c.expected);
  }
}

// The strike moves the game on (7 in a shoot-out, 9 in a match) and the teams' states are set up
// again; the keeper's staged dive must run on to its arrival tick, where he plays the ball.
TEST_F(KeeperAtStoppage, AStagedPenaltyDiveRunsOnWhenTheKickIsStruck) {
  for (const int32_t gs : {AI_GS_LATE_PLAY, AI_GS_IN_PLAY}) {
    SCOPED_TRACE(gs);
    AiPlayer::SetActionState(keeper, ACTIONSTATE_PENALTY_KEEPER, false, 0, 0);
    keeper->actionState.phase = 3;
    g_aiEngine.gameState = gs;
    GK_takeStoppagePosition(keeper);
    EXPECT_EQ(keeper->actionState.state, ACTIONSTATE_PENALTY_KEEPER);
    EXPECT_EQ(keeper->actionState.phase, 3);
  }
}

TEST_F(KeeperAtStoppage, FacingAPenaltyHeIsPutOnTheCentreOfHisLineOnce) {
  ASSERT_NE(keeper->actor, nullptr);
  const float line = keeper->team->side == 1 ? g_fieldGeometry.halfLength : -g_fieldGeometry.halfLength;
  const Vec3 off{300.0f, 0.0f, line * 0.8f};
  AiPlayer::PlaceAt(keeper, &off);
  AiPlayer::SetActionState(keeper, ACTIONSTATE_STAND, false, 0, 0);
  g_aiEngine.gameState = AI_GS_PENALTY;
  g_aiEngine.matchTick = 1234;
  GK_placeForPenalty(keeper);
  EXPECT_EQ(keeper->actionState.state, ACTIONSTATE_PENALTY_COMPOSURE);
  EXPECT_FLOAT_EQ(keeper->Position()->x, 0.0f);
  EXPECT_FLOAT_EQ(keeper->Position()->z, line);
  EXPECT_EQ(GK_getSignalTick(keeper), 1234);
  EXPECT_NE(keeper->actor->idleFlags & 0x800u, 0u);
  // In the duel he moves along his line by his own steps: a second call leaves him there.
  AiPlayer::PlaceAt(keeper, &off);
  GK_placeForPenalty(keeper);
  EXPECT_FLOAT_EQ(keeper->Position()->x, 300.0f);
}

// He faces the kick in the goal at the spot's end. In a shoot-out both sides kick at one goal (the two
// teams share one side word), so for one keeper it is the goal his side did not defend.
TEST_F(KeeperAtStoppage, FacingAPenaltyHeStandsInTheGoalAtTheSpotsEnd) {
  const float l = g_fieldGeometry.halfLength;
  struct Case {
    int32_t side;
    float spotZ, line;
  } cases[] = {{1, -(l - 576.0f), -l}, {1, l - 576.0f, l}, {0, -(l - 576.0f), -l}, {0, l - 576.0f, l}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.side << " " << c.spotZ);
    keeper->team->side = c.side;
    const Vec3 spot{0.0f, 0.0f, c.spotZ};
    BALL_placeAt(&spot, false);
    AiPlayer::SetActionState(keeper, ACTIONSTATE_STAND, false, 0, 0);
    g_aiEngine.gameState = AI_GS_SHOOTOUT_KICK;
    GK_placeForPenalty(keeper);
    EXPECT_FLOAT_EQ(keeper->Position()->z, c.line);
  }
}

TEST_F(KeeperAtStoppage, PenaltyGuessIsTheChosenDiveAndStaysInTheZones) {
  for (int32_t choice : {0, 3, 4}) {
    GK_setPenaltyChoice(keeper, choice);
    EXPECT_EQ(KEEPER_getPenaltyGuess(1), choice);
  }
  GK_setPenaltyChoice(keeper, 9);
  EXPECT_EQ(KEEPER_getPenaltyGuess(1), 2);
}

}  // namespace

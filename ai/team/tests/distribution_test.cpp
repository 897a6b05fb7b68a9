// Where a goalkeeper's distribution and a set piece's long or short kick go, on the two teams of eleven
// far from the play (team 0 attacking +z from z = -2600, team 1 on +2600), with the flight tables built.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/kicks/passing/pass_queries.h"
#include "ai/kicks/tests/kick_fixture.h"
#include "ai/team/distribution.h"
#include "match/analysis/stats.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/rules/clock.h"
#include "match/squads/team_sheet.h"

namespace {

float dist(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }

class Distribution : public kicktest::TwoSides {
 protected:
  void SetUp() override {
    TwoSides::SetUp();
    keeper = TEAM_getPlayer(0, 0);
    keeper->team->mostAdvanced = nullptr;
    g_aiEngine.gameState = AI_GS_FREEKICK;
  }
  // The ball and the restart spot at the point.
  static void Spot(Vec3 at) {
    BALL_placeAt(&at, false);
    g_aiEngine.restartSpot = at;
  }
  static void SetAttribute(AiPlayer* p, int32_t index, int32_t value) {
    TEAMSHEET_get(p->team->index)->players[p->index].SetMatchAttribute(index, value);
  }
  AiPlayer* keeper = nullptr;
  DistributionPlan plan{};
};

TEST_F(Distribution, KeeperThrowsOnlyWhenFarEnoughFromHisLine) {
  AiPlayer* mate = TEAM_getPlayer(0, 5);
  struct Case {
    float depth;  // from his goal line
    int32_t kind;
  } cases[] = {{500.0f, DISTRIBUTION_LONG}, {1200.0f, DISTRIBUTION_SHORT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    const float z = -g_fieldGeometry.halfLength + c.depth;
    Place(keeper, {0.0f, 0.0f, z});
    Place(mate, {0.0f, 0.0f, z + 600.0f});
    Spot(*keeper->Position());
    keeper->actor->heading = 0.05f;
    plan = DistributionPlan{};
    plan.facing = 0.0f;
    KEEPER_chooseDistribution(&plan, keeper);
    EXPECT_EQ(plan.kind, c.kind);
    if (c.kind == DISTRIBUTION_SHORT) {
      // Nobody near the lane: the safest throw always goes, at the mate, with its distance's power.
      EXPECT_NEAR(plan.heading, 0.0f, 1e-5f);
      EXPECT_NEAR(plan.power, (600.0f - 144.0f) / 1920.0f, 1e-4f);
    } else {
      // Nobody 960..2880 ahead: the long kick follows his heading at half power.
      EXPECT_NEAR(plan.heading, 0.05f, 1e-5f);
      EXPECT_FLOAT_EQ(plan.power, 0.5f);
    }
  }
}

// Without a mate to aim at the long kick follows the way the taker faces, but never back towards his
// own goal: a free-kick taker walking round to his run-up may still face the ball from its far side.
TEST_F(Distribution, LongKickWithoutAMateNeverTurnsBackTowardsHisOwnGoal) {
  AiPlayer* taker = TEAM_getPlayer(0, 6);
  struct Case {
    float bodyHeading, heading;
  } cases[] = {{0.05f, 0.05f}, {-0.2f, -0.2f}, {0.3f, 0.0f}, {0.5f, 0.0f}, {-0.4f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bodyHeading);
    // In his own half, every mate behind him on his goal line: nobody 960..2880 ahead.
    Place(taker, {300.0f, 0.0f, -1800.0f});
    Spot({300.0f, 0.0f, -1750.0f});
    taker->actor->heading = c.bodyHeading;
    plan = DistributionPlan{};
    plan.facing = 0.0f;
    KEEPER_planLongKick(&plan, taker);
    EXPECT_EQ(plan.kind, DISTRIBUTION_LONG);
    EXPECT_NEAR(ANGLE_wrap(plan.heading - c.heading), 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(plan.power, 0.5f);
  }
}

// The throw is drawn against the receiver's safety: never at a quarter or less, then with a chance of
// twice the rating in a hundred and one draws. One opponent beside the lane, 126, 136.5 and 157.5 across
// at its middle, rates the throw 0.2, 0.3 and 0.5.
TEST_F(Distribution, TheThrowIsTakenWithTwiceItsSafetyAsChance) {
  const float z = -g_fieldGeometry.halfLength + 1200.0f;
  AiPlayer* mate = TEAM_getPlayer(0, 5);
  Place(keeper, {0.0f, 0.0f, z});
  Place(mate, {0.0f, 0.0f, z + 600.0f});
  Spot(*keeper->Position());
  struct Case {
    float across, rating;
    int32_t fewest, most;  // throws in 200 choices
  } cases[] = {{126.0f, 0.2f, 0, 0}, {136.5f, 0.3f, 90, 150}, {157.5f, 0.5f, 190, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rating);
    Place(TEAM_getPlayer(1, 4), {c.across, 0.0f, z + 300.0f});
    plan = DistributionPlan{};
    float rating = 0.0f;
    ASSERT_EQ(KEEPER_findThrowReceiver(&plan, keeper, &rating), mate);
    ASSERT_NEAR(rating, c.rating, 0.01f);
    int32_t throws = 0;
    for (int32_t i = 0; i < 200; ++i) {
      plan = DistributionPlan{};
      KEEPER_chooseDistribution(&plan, keeper);
      throws += plan.kind == DISTRIBUTION_SHORT;
    }
    EXPECT_GE(throws, c.fewest);
    EXPECT_LE(throws, c.most);
  }
}

TEST_F(Distribution, ThrowReceiverIsTheSafestInViewAndRange) {
  Place(keeper, {0.0f, 0.0f, -1600.0f});
  Spot(*keeper->Position());
  plan.facing = 0.0f;
  AiPlayer* marked = TEAM_getPlayer(0, 5);
  AiPlayer* free = TEAM_getPlayer(0, 6);
  AiPlayer* outOfView = TEAM_getPlayer(0, 7);
  Place(marked, {-100.0f, 0.0f, -1000.0f});
  Place(free, {150.0f, 0.0f, -900.0f});
  Place(outOfView, {700.0f, 0.0f, -1300.0f});  // a quarter turn off his facing
  Place(TEAM_getPlayer(1, 4), {-200.0f, 0.0f, -1100.0f});  // on the marked mate's lane
  float rating = 0.0f;
  EXPECT_EQ(KEEPER_findThrowReceiver(&plan, keeper, &rating), free);
  EXPECT_GT(rating, 0.25f);
  // The same opponent on the free mate's lane leaves nobody safe.
  Place(TEAM_getPlayer(1, 5), {130.0f, 0.0f, -1050.0f});
  Place(TEAM_getPlayer(1, 6), {-90.0f, 0.0f, -1200.0f});
  EXPECT_EQ(KEEPER_findThrowReceiver(&plan, keeper, &rating), nullptr);
  EXPECT_EQ(rating, 0.0f);
}

TEST_F(Distribution, LongKickGoesToTheForwardWithMostRoom) {
  Place(keeper, {0.0f, 0.0f, -2400.0f});
  Spot(*keeper->Position());
  plan.facing = 0.0f;
  AiPlayer* tight = TEAM_getPlayer(0, 8);
  AiPlayer* open = TEAM_getPlayer(0, 9);
  Place(tight, {-100.0f, 0.0f, -900.0f});
  Place(open, {100.0f, 0.0f, -900.0f});
  Place(TEAM_getPlayer(1, 3), {-100.0f, 0.0f, -960.0f});
  Place(TEAM_getPlayer(1, 4), {100.0f, 0.0f, -500.0f});
  KEEPER_planLongKick(&plan, keeper);
  EXPECT_EQ(plan.kind, DISTRIBUTION_LONG);
  EXPECT_NEAR(plan.heading, ANGLE_headingXZ(keeper->Position(), open->Position()), 1e-5f);
  const float d = dist(*keeper->Position(), *open->Position());
  EXPECT_NEAR(plan.power, 0.1f + 0.9f * (d - 960.0f) / 1920.0f, 1e-4f);
}

TEST_F(Distribution, LongSetPieceTargetStartsAtTheStateMinimum) {
  SetAttribute(keeper, 9, 100);  // the scatter shrinks to at most 240
  struct Case {
    int32_t gameState;
    float nearest;
  } cases[] = {{AI_GS_FREEKICK, 960.0f}, {AI_GS_GOALKICK, 1440.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gameState);
    g_aiEngine.gameState = c.gameState;
    Place(keeper, {0.0f, 0.0f, -2400.0f});
    Spot({0.0f, 0.0f, -2380.0f});
    plan = DistributionPlan{};
    plan.heading = 0.0f;
    SETPIECE_pickLongKickTargetFor(&plan, keeper, 0.0f);
    const Vec3 nominal{0.0f, 0.0f, -2380.0f + c.nearest};
    EXPECT_LE(dist(plan.target, nominal), 240.0f + 0.5f);
    EXPECT_EQ(plan.kind, DISTRIBUTION_LONG);
    EXPECT_EQ(plan.chosen, 1);
    EXPECT_GT(plan.kickSolution, 0);
    // A chosen plan is kept.
    const Vec3 kept = plan.target;
    SETPIECE_pickLongKickTargetFor(&plan, keeper, 1.0f);
    EXPECT_EQ(plan.target.z, kept.z);
  }
}

TEST_F(Distribution, ShortSetPieceTargetPrefersAMateInFrontOfTheKicker) {
  Place(keeper, {0.0f, 0.0f, -2400.0f});
  keeper->actor->heading = 0.0f;
  Spot({0.0f, 0.0f, -2380.0f});
  AiPlayer* wide = TEAM_getPlayer(0, 3);
  AiPlayer* ahead = TEAM_getPlayer(0, 4);
  // The point lies 144 + 0.5 x 1920 along +x from the spot: the wide mate stands on it, a quarter turn
  // off the kicker's facing.
  Place(wide, {1104.0f, 0.0f, -2380.0f});
  Place(ahead, {500.0f, 0.0f, -1500.0f});
  plan.heading = 0.25f;
  SETPIECE_pickShortKickTargetFor(&plan, keeper, 0.5f);
  EXPECT_EQ(DISTRIBUTION_receiver(&plan), ahead);
  EXPECT_EQ(plan.kind, DISTRIBUTION_SHORT);
  EXPECT_EQ(plan.kickSolution, static_cast<int32_t>(plan.power * 60.0f + 30.0f));
  // With nobody in front the nearest to the point takes it.
  Place(ahead, {-500.0f, 0.0f, -2700.0f});
  plan = DistributionPlan{};
  plan.heading = 0.25f;
  SETPIECE_pickShortKickTargetFor(&plan, keeper, 0.5f);
  EXPECT_EQ(DISTRIBUTION_receiver(&plan), wide);
}

TEST_F(Distribution, ChasingTheGameAtALateGoalKick) {
  g_matchPeriods[0].minutes = 90;
  g_aiEngine.clock.currentPeriod = 0;
  g_aiEngine.clock.periodLength = 90;
  struct Case {
    int32_t state, own, other, seconds;
    bool keeper, chasing;
  } cases[] = {
      {AI_GS_GOALKICK, 0, 1, 80, true, true},   {AI_GS_GOALKICK, 1, 3, 80, true, true},
      {AI_GS_GOALKICK, 0, 3, 80, true, false},  {AI_GS_GOALKICK, 1, 1, 80, true, false},
      {AI_GS_GOALKICK, 0, 1, 70, true, false},  {AI_GS_FREEKICK, 0, 1, 80, true, false},
      {AI_GS_GOALKICK, 0, 1, 80, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.own << "-" << c.other << " at " << c.seconds);
    g_aiEngine.gameState = c.state;
    g_aiEngine.clock.periodSeconds = c.seconds;  // the shown clock: 90 x 60 x seconds / 90
    TEAMSHEET_get(0)->stats[STAT_GOALS] = c.own;
    TEAMSHEET_get(1)->stats[STAT_GOALS] = c.other;
    EXPECT_EQ(TEAMAI_isChasingGame(c.keeper ? keeper : TEAM_getPlayer(0, 4)), c.chasing);
  }
}

TEST_F(Distribution, EveryFifthGoalKick) {
  for (int32_t n = 0; n < 10; ++n) {
    TEAMSHEET_get(0)->stats[STAT_GOAL_KICKS] = n / 2;
    TEAMSHEET_get(1)->stats[STAT_GOAL_KICKS] = n - n / 2;
    EXPECT_EQ(TEAMAI_isFifthGoalKick(), n % 5 == 4) << n;
  }
}

TEST_F(Distribution, PassSafetyFallsWithAnOpponentOnTheLane) {
  const Vec3 from{0.0f, 0.0f, -1600.0f}, to{0.0f, 0.0f, -1000.0f};
  EXPECT_FLOAT_EQ(PASS_rateSafety(&from, &to, 30, 1.0f / 12.0f, 0), 1.0f);
  Place(TEAM_getPlayer(1, 2), {0.0f, 0.0f, -1300.0f});
  EXPECT_FLOAT_EQ(PASS_rateSafety(&from, &to, 30, 1.0f / 12.0f, 0), 0.0f);
  // Wide of the tolerance he does not count.
  Place(TEAM_getPlayer(1, 2), {400.0f, 0.0f, -1300.0f});
  EXPECT_FLOAT_EQ(PASS_rateSafety(&from, &to, 30, 1.0f / 12.0f, 0), 1.0f);
}

}  // namespace

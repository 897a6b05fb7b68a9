// The time-to-reach estimates and interceptions on players given a speed and headings, and the ball
// chase (first-to-ball search and its record, the contests, the reaction delay, the distribution point,
// the human's player switch) on two teams around a kicked ball.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/defence/interface.h"
#include "animation/match_actor.h"
#include "animation/tests/bank_fixture.h"
#include "match/analysis/posana.h"
#include "match/ball/field.h"
#include "match/players/body_links.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/match_fixture.h"
#include "testkit/sequence_bank_writer.h"

namespace {

using balltest::BallTest;

constexpr float kRadiansPerTurn = 6.28318530718f;

class Chase : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    balltest::MakeTeams();
    CHASE_matchStart();
    CHASE_init();
    // Everyone out of the way, far down the touch lines, standing and facing +z.
    for (int team = 0; team < 2; ++team)
      for (int i = 0; i < 11; ++i) Place(P(team, i), team == 0 ? -1700.0f : 1700.0f, -2600.0f + 90.0f * i, 0.0f, 0.0f);
  }
  void TearDown() override {
    // The players and controllers are the match's globals: no controller stays with a player.
    for (int n = 0; n < 2; ++n) {
      HumanController* c = CONTROLLER_get(n);
      c->player = nullptr;
      c->switchTick = c->switchValue = 0;
    }
    for (int team = 0; team < 2; ++team) {
      for (int i = 0; i < 11; ++i) P(team, i)->controller = nullptr;
      TEAM_get(team)->humanCount = 0;
    }
    POSANA_freeEngineGrid();
    AI_destroyTeams();
    BallTest::TearDown();
  }
  static AiPlayer* P(int team, int i) { return TEAM_getPlayer(team, i); }
  // The player at (x, z), moving along heading at speed and facing `facing` (the heading when NaN).
  static void Place(AiPlayer* p, float x, float z, float heading, float speed, float facing = NAN) {
    p->actor->position = {x, 0.0f, z};
    p->actor->velocity = {std::sin(heading * kRadiansPerTurn) * speed, 0.0f, std::cos(heading * kRadiansPerTurn) * speed};
    p->actor->heading = std::isnan(facing) ? heading : facing;
  }
  // The estimate with a fixed penalty: the run from speed s plus the penalty and the overhead.
  static float WithPenalty(float s, float d, float w, float penalty) {
    return CHASE_timeToCover(s, std::fmax(d - CHASE_reachDistance(s, d), 0.0f), w) + penalty + 8.0f;
  }
  // A human on controller n controls the player.
  static HumanController* Control(AiPlayer* p, int n) {
    HumanController* c = CONTROLLER_get(n);
    c->player = p;
    c->autoSwitchLevel = 1.0f;
    p->controller = c;
    p->controlTick = 0;
    ++p->team->humanCount;
    return c;
  }
};

// ---------------------------------------------------------------------------------------------------
// Estimates

TEST_F(Chase, TimeToCoverAndReachDistance) {
  const struct {
    float u, d, w, expected;
  } cover[] = {
      {0.0f, 0.0f, 8.0f, 0.0f},
      {0.0f, 0.0f, 0.0f, 0.0f},                                    // nothing to cover, even never moving
      {0.0f, 100.0f, 8.0f, 22.5f},                                 // 20 ticks to speed over 80, then 20 / 8
      {4.0f, 10.0f, 0.0f, (std::sqrt(8.0f) - 4.0f) / -0.4f},       // reached while slowing down
      {8.0f, 40.0f, 8.0f, 5.0f},
  };
  for (const auto& c : cover) EXPECT_NEAR(CHASE_timeToCover(c.u, c.d, c.w), c.expected, 1e-4f) << c.u << " " << c.d;
  // Slowing to a stop short of the distance never gets there.
  EXPECT_EQ(CHASE_timeToCover(4.0f, 100.0f, 0.0f), INFINITY);
  EXPECT_FLOAT_EQ(CHASE_reachDistance(3.0f, 0.0f), 40.0f);
  EXPECT_FLOAT_EQ(CHASE_reachDistance(9.0f, 0.0f), 90.0f);
  EXPECT_NEAR(CHASE_reachDistance(0.0f, 20.0f), 40.0f + 50.0f / 6.0f, 1e-4f);
  EXPECT_FLOAT_EQ(CHASE_reachDistance(20.0f, 500.0f), 90.0f);
}

TEST_F(Chase, TimeToReachChargesTheTurnAtSpeed) {
  AiPlayer* p = P(0, 5);
  for (float speed : {0.0f, 5.0f})
    for (float heading : {0.0f, 0.25f, 0.5f}) {
      Place(p, 0.0f, 0.0f, 0.0f, speed);
      EXPECT_FLOAT_EQ(CHASE_timeToReach(p, 0.0f, heading, 8.0f), 8.0f) << speed << " " << heading;
    }
  // Running on at his own speed, a point behind costs only the turn: half a turn at 0.015 a tick from
  // speed 1.6, at once below it; within 1/12 turn nothing.
  const struct {
    float speed, heading, turn;
  } cases[] = {{1.6f, 0.5f, 0.5f / 0.015f}, {5.0f, 0.5f, 0.5f / 0.015f}, {5.0f, 0.25f, 0.25f / 0.015f},
               {1.5f, 0.5f, 0.5f},          {5.0f, 0.08f, 0.0f}};
  for (const auto& c : cases) {
    Place(p, 0.0f, 0.0f, 0.0f, c.speed);
    const float ahead = CHASE_timeToReach(p, 300.0f, 0.0f, c.speed);
    EXPECT_NEAR(CHASE_timeToReach(p, 300.0f, c.heading, c.speed) - ahead, c.turn, 1e-3f) << c.speed << " " << c.heading;
  }
}

TEST_F(Chase, FacingVariantsChargeFixedPenalties) {
  AiPlayer* p = P(0, 5);
  const struct {
    float speed, move, facing, heading, d;
    bool turnAround;
    float start, penalty;  // the speed the run is taken from and the penalty
  } cases[] = {
      {0.0f, 0.0f, 0.0f, 0.0f, 200.0f, false, 0.0f, 0.0f},     // standing, facing the point
      {0.0f, 0.0f, 0.0f, 0.25f, 96.0f, false, 0.0f, 0.0f},     // facing away, not beyond 96
      {0.0f, 0.0f, 0.0f, 0.25f, 97.0f, false, 4.0f, 15.0f},    // facing away beyond 96
      {5.0f, 0.0f, 0.0f, 0.5f, 50.0f, false, 4.0f, 12.5f},     // running away from it: 2.5 a unit of speed
      {5.0f, 0.0f, 0.0f, 0.5f, 200.0f, false, 4.0f, 27.5f},    // and the long run
      {5.0f, 0.0f, 0.0f, 0.1f, 200.0f, false, 5.0f, 0.0f},     // within 1/8 of his run
      {5.0f, 0.0f, 0.5f, 0.0f, 200.0f, false, 5.0f, 0.0f},     // running backwards to a point ahead
      {5.0f, 0.0f, 0.5f, 0.0f, 200.0f, true, 4.0f, 15.0f},     // the same, turning round
      {5.0f, 0.0f, 0.5f, 0.5f, 200.0f, true, 4.0f, 27.5f},     // long-run penalty charged once
      {0.0f, 0.0f, 0.0f, 0.25f, -5.0f, false, 0.0f, 0.0f},     // a negative distance counts as 0
  };
  for (const auto& c : cases) {
    Place(p, 0.0f, 0.0f, c.move, c.speed, c.facing);
    const float got = c.turnAround ? CHASE_timeToReachTurnAround(p, c.d, c.heading, 8.0f)
                                   : CHASE_timeToReachFacing(p, c.d, c.heading, 8.0f);
    EXPECT_NEAR(got, WithPenalty(c.start, std::fmax(c.d, 0.0f), 8.0f, c.penalty), 1e-3f)
        << c.speed << " " << c.facing << " " << c.heading << " " << c.d << " " << c.turnAround;
  }
}

// One player with an animated body (the walk and run groups of a small bank), the others without.
class ChaseAnimated : public Chase {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(matchtest::GameHeap()); }
  void SetUp() override {
    Chase::SetUp();
    const testkit::BankImage img = testkit::bankWalkAndRun();
    const char* error = nullptr;
    bank_ = bank_fixture::Open(16, img, &error);
    ASSERT_NE(bank_, nullptr) << (error ? error : "");
    Animation::g_globalSequenceBank = bank_;
    MATCH_linkBodies(true);
    player_ = P(0, 5);
    player_->actor->anim = BODY_createAnimation();
    ASSERT_NE(player_->actor->anim, nullptr);
  }
  void TearDown() override {
    if (player_ != nullptr && player_->actor->anim != nullptr) {
      BODY_destroyAnimation(player_->actor->anim);
      player_->actor->anim = nullptr;
    }
    MATCH_linkBodies(false);
    Animation::g_globalSequenceBank = nullptr;
    if (bank_ != nullptr) bank_fixture::End(bank_);
    Chase::TearDown();
  }
  Animation::MatchActor* Body() { return static_cast<Animation::MatchActor*>(player_->actor->anim); }
  Animation::SequenceBank* bank_ = nullptr;
  AiPlayer* player_ = nullptr;
};

// Standing, his movement heading is the one his animation keeps (where his steering points), not his
// facing: facing the point while it points a quarter turn away costs the long run from 4.0.
TEST_F(ChaseAnimated, AStandingPlayersMoveHeadingIsHisAnimations) {
  Place(player_, 0.0f, 0.0f, 0.0f, 0.0f);  // standing, facing +z, the body's velocity 0
  Body()->speed = 0.0f;
  const struct {
    float moveHeading, start, penalty;
  } cases[] = {{0.25f, 4.0f, 15.0f}, {0.0f, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    Body()->moveHeading = c.moveHeading;
    EXPECT_NEAR(CHASE_timeToReachFacing(player_, 200.0f, 0.0f, 8.0f), WithPenalty(c.start, 200.0f, 8.0f, c.penalty),
                1e-3f)
        << c.moveHeading;
  }
}

TEST_F(Chase, InterceptsARollingBallOnItsPath) {
  AiPlayer* p = P(0, 5);
  Place(p, 0.0f, -900.0f, 0.0f, 0.0f);
  Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, -9.0f});
  Vec3 point{};
  float tick = 0.0f, time = 0.0f, heightTick = 0.0f;
  ASSERT_TRUE(CHASE_interceptBall(p, 8.0f, 80.0f, &point, &tick, &time, false, &heightTick));
  // Met on the way, in time, where the ball is predicted then.
  EXPECT_GT(tick, 0.0f);
  EXPECT_LE(time, tick + 2.0f);
  EXPECT_LT(point.z, 0.0f);
  EXPECT_GT(point.z, -900.0f);
  Vec3 at{};
  BALL_getFuturePos(static_cast<int32_t>(tick), true, &at);
  EXPECT_NEAR(at.z, point.z, 1e-3f);
  // Every output may be left out.
  EXPECT_TRUE(CHASE_interceptBall(p, 8.0f, 80.0f, nullptr, nullptr, nullptr, true, nullptr));
}

TEST_F(Chase, InterceptsALoftedBallWhereItCanBePlayed) {
  AiPlayer* p = P(0, 5);
  Place(p, 0.0f, 600.0f, 0.0f, 0.0f);
  Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 9.0f, 6.0f});
  Vec3 point{};
  float tick = 0.0f, time = 0.0f, heightTick = -1.0f;
  CHASE_interceptBall(p, 8.0f, 48.0f, &point, &tick, &time, false, &heightTick);
  EXPECT_EQ(heightTick, tick);
  EXPECT_LE(time, tick);
  Vec3 at{};
  BALL_getFuturePos(static_cast<int32_t>(tick), true, &at);
  EXPECT_NEAR(at.z, point.z, 1e-3f);
  EXPECT_TRUE(at.y <= 48.0f || BALL_countBouncesBefore(static_cast<int32_t>(tick)) > 0) << at.y;
}

TEST_F(Chase, AKeeperHoldingTheBallLeavesTheInterceptionAsItIs) {
  AiPlayer* keeper = P(1, 0);
  Place(keeper, 0.0f, 2700.0f, 0.5f, 0.0f);
  Kick({0.0f, 60.0f, 2700.0f}, {0.0f, 12.0f, -3.0f});
  BALL_giveToPlayer(keeper, true);
  float time = 30.0f, tick = 30.0f, heightTick = 30.0f;
  Vec3 point{1.0f, 2.0f, 3.0f};
  CHASE_refineForBallHeight(P(0, 5), 8.0f, 80.0f, &time, &tick, &point, &heightTick);
  EXPECT_EQ(time, 30.0f);
  EXPECT_EQ(tick, 30.0f);
  EXPECT_EQ(heightTick, 30.0f);
  EXPECT_EQ(point.z, 3.0f);
}

TEST_F(Chase, InterceptsARunnerOrEndsWhereTheSearchStopped) {
  AiPlayer* p = P(0, 5);
  Place(p, 0.0f, 0.0f, 0.0f, 0.0f);
  // A runner crossing 500 ahead: met on his line, in time.
  const Vec3 origin{-600.0f, 0.0f, 500.0f}, across{6.0f, 0.0f, 0.0f};
  Vec3 point{};
  float tick = 0.0f;
  CHASE_interceptRunner(p, &origin, &across, 8.0f, &point, &tick);
  EXPECT_NEAR(point.x, origin.x + across.x * std::fmin(tick, 45.0f), 1e-3f);
  EXPECT_FLOAT_EQ(point.z, 500.0f);
  EXPECT_LE(CHASE_timeToReach(p, std::hypot(point.x, point.z), std::atan2(point.x, point.z) / kRadiansPerTurn, 8.0f), tick + 2.0f);
  // One running away faster than he can: never in time, the tick is the last of the 24 steps (8 at a
  // time from 0).
  const Vec3 far{0.0f, 0.0f, 2000.0f}, away{0.0f, 0.0f, 12.0f};
  CHASE_interceptRunner(p, &far, &away, 8.0f, &point, &tick);
  EXPECT_FLOAT_EQ(tick, 184.0f);
  EXPECT_FLOAT_EQ(point.z, 2000.0f + 12.0f * 45.0f);
}

TEST_F(Chase, NeverLaterThanTheBallComesToRest) {
  AiPlayer* p = P(0, 5);
  Place(p, 0.0f, -1500.0f, 0.0f, 0.0f);
  // A slow ball comes to rest after about 165 ticks, before his search (never in time) would end at 184.
  Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, 1.0f});
  Vec3 point{};
  float tick = 0.0f;
  EXPECT_FALSE(CHASE_interceptBall(p, 8.0f, 80.0f, &point, &tick, nullptr, false, nullptr));
  // The ticks ahead of the entry at rest, as the prediction counts them: the one before still moves.
  const int32_t rest = g_ballSim.ring.eventTick[BALL_EV_REST] - g_ballSim.flightAge + 1;
  ASSERT_GT(rest, 1);
  ASSERT_LT(rest, 184);
  Vec3 at{};
  int32_t flags = 0;
  BALL_getFuturePosEx(rest, true, &at, &flags);
  ASSERT_NE(flags & BALL_EF_REST, 0);
  BALL_getFuturePosEx(rest - 1, true, &at, &flags);
  ASSERT_EQ(flags & BALL_EF_REST, 0);
  // Met on the last tick before it rests, where the ball is then.
  EXPECT_EQ(tick, static_cast<float>(rest - 1));
  EXPECT_EQ(point.z, at.z);
}

// ---------------------------------------------------------------------------------------------------
// The first-to-ball search

TEST_F(Chase, AHighBallReachesNobodyAndTheFallbackTakesTheNearestToTheLanding) {
  Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 15.0f, 5.0f});
  const int32_t landing = BALL_getLandingTick(0) - g_ballSim.flightAge;
  ASSERT_GT(landing, 100);
  Vec3 down{};
  BALL_getFuturePos(landing, true, &down);
  Place(P(0, 7), down.x + 60.0f, down.z, 0.0f, 0.0f);
  Place(P(0, 8), 0.0f, -300.0f, 0.0f, 0.0f);
  Place(P(0, 0), down.x, down.z, 0.0f, 0.0f);  // the keeper is never a candidate
  // Low enough to play only in the first ticks, when everyone is far: above 112 at every later tick.
  float tick = 0.0f;
  EXPECT_EQ(CHASE_firstToBallSearch(0, 100.0f, 5.0f, &tick, nullptr, nullptr, false), nullptr);
  EXPECT_EQ(tick, FLT_MAX);
  EXPECT_EQ(CHASE_findFirstToBall(100.0f, &tick, 0), P(0, 7));
  EXPECT_EQ(tick, FLT_MAX);
  EXPECT_EQ(g_chaseRecords[0].tick, -1);  // a fallback records nothing
}

TEST_F(Chase, TheSearchLooksAtMost200TicksAhead) {
  Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, 0.5f});
  // Reached when 9.5 a tick + 48 exceeds the distance: 1600 by tick 175, 2100 only at tick 225.
  const struct {
    float distance, limit;
    bool found;
  } cases[] = {{1600.0f, 500.0f, true}, {2100.0f, 500.0f, false}, {2100.0f, 200.0f, false}};
  for (const auto& c : cases) {
    Place(P(0, 6), 0.0f, -c.distance, 0.0f, 0.0f);
    AiPlayer* w = CHASE_firstToBallSearch(0, c.limit, 5.0f, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(w == P(0, 6), c.found) << c.distance << " " << c.limit;
  }
}

TEST_F(Chase, AMoveStillRunningCountsAgainstThePlayer) {
  Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, 3.0f});
  AiPlayer* nearer = P(0, 5);
  AiPlayer* farther = P(0, 6);
  Place(nearer, 100.0f, 400.0f, 0.5f, 0.0f);
  Place(farther, 100.0f, 700.0f, 0.5f, 0.0f);
  // The ticks left of a committed move (a reaction, a fall, a release) come off his chance.
  const struct {
    int32_t busy;
    AiPlayer* winner;
  } cases[] = {{0, nearer}, {-5, nearer}, {200, farther}};
  for (const auto& c : cases) {
    nearer->remainingMoveTicks = c.busy;
    g_aiEngine.matchTick += 1;  // a new search, not the record of this tick
    EXPECT_EQ(CHASE_firstToBallSearch(0, 150.0f, 5.0f, nullptr, nullptr, nullptr, false), c.winner) << c.busy;
  }
  nearer->remainingMoveTicks = 0;
}

TEST_F(Chase, ABallLyingStillIsReachedWhereItLies) {
  // Placed on the ground without a flight: its prediction ends at once, at rest where it lies.
  Kick({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  ASSERT_EQ(g_ballSim.ring.atRest, 1);
  Place(P(0, 4), 0.0f, -300.0f, 0.0f, 0.0f);
  Place(P(0, 9), 0.0f, 900.0f, 0.0f, 0.0f);
  float tick = 0.0f;
  EXPECT_EQ(CHASE_firstToBallSearch(0, 150.0f, 5.0f, &tick, nullptr, nullptr, false), P(0, 4));
  EXPECT_LT(tick, 150.0f);
  // Beyond the limit's reach (9.5 a tick + 48) nobody is.
  Place(P(0, 4), 0.0f, -1600.0f, 0.0f, 0.0f);
  Place(P(0, 9), 0.0f, 1600.0f, 0.0f, 0.0f);
  EXPECT_EQ(CHASE_firstToBallSearch(0, 150.0f, 5.0f, &tick, nullptr, nullptr, false), nullptr);
}

TEST_F(Chase, TheRecordAnswersOnlyASearchWithoutALimit) {
  g_aiEngine.matchTick = 50;
  Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, -4.0f});
  Place(P(0, 4), 0.0f, -300.0f, 0.0f, 0.0f);
  Place(P(0, 9), 0.0f, 600.0f, 0.0f, 0.0f);
  float tick = 0.0f, time = 0.0f;
  Vec3 point{};
  ASSERT_EQ(CHASE_firstToBallSearch(0, 150.0f, 5.0f, &tick, &time, &point, false), P(0, 4));
  const ChaseRecord& r = g_chaseRecords[0];
  EXPECT_EQ(r.tick, 50);
  EXPECT_EQ(r.winner, P(0, 4));
  EXPECT_EQ(r.interceptionTick, static_cast<int32_t>(tick));
  EXPECT_EQ(r.interceptionTime, static_cast<int32_t>(time));
  EXPECT_EQ(r.limit, 0.0f);
  EXPECT_EQ(TEAM_ticksToBall(0), r.interceptionTick);
  // The same tick, another ball: a positive limit searches again.
  Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, 4.0f});
  EXPECT_EQ(CHASE_firstToBallSearch(0, 150.0f, 5.0f, nullptr, nullptr, nullptr, false), P(0, 9));
  // A limit of 0 is answered from the record of this tick, and searches (finding nobody) at another.
  EXPECT_EQ(CHASE_firstToBallSearch(0, 0.0f, 5.0f, &tick, nullptr, nullptr, false), P(0, 9));
  g_aiEngine.matchTick = 51;
  EXPECT_EQ(CHASE_firstToBallSearch(0, 0.0f, 5.0f, &tick, nullptr, nullptr, false), nullptr);
}

TEST_F(Chase, LooseBallGoesToTheTeamFirstThere) {
  Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, 3.0f});
  Place(P(0, 4), 0.0f, -500.0f, 0.0f, 0.0f);
  Place(P(1, 4), 0.0f, 500.0f, 0.5f, 0.0f);
  float tick = 0.0f;
  EXPECT_EQ(CHASE_firstToLooseBall(150.0f, &tick, -1), P(1, 4));
  EXPECT_EQ(CHASE_firstToLooseBall(150.0f, &tick, 0), P(0, 4));
  // Both at the same tick: team 1.
  Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, 0.0f});
  EXPECT_EQ(CHASE_firstToLooseBall(150.0f, &tick, -1), P(1, 4));
}

TEST_F(Chase, TheOpponentsFirstManTakesABallTheCarrierLeftFarAhead) {
  AiPlayer* carrier = P(0, 6);
  AiPlayer* near = P(1, 4);
  Place(carrier, 0.0f, -600.0f, 0.0f, 0.0f);
  Place(near, 60.0f, 0.0f, 0.5f, 0.0f);
  Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, 1.0f});
  const Vec3 at = g_ballSim.livePos;
  struct Case {
    int32_t age, touchAhead;
    bool taken;
  } kCases[] = {
      {11, 60, false},  // younger than the delay 5 and the age level 7: nobody yet
      {12, 60, true},
      {30, 15, false},  // the carrier's touch is only 15 ticks off: his ball
  };
  for (const Case& c : kCases) {
    g_ballSim.flightSerial += 1;
    g_ballSim.flightAge = c.age;
    AiPlayer::SetActionState(near, ACTIONSTATE_PLAY, false, 0, 0);
    BALL_scheduleTouch(carrier, g_aiEngine.matchTick + c.touchAhead, &at);
    CHASE_opponentTakesLooseBall(carrier);
    EXPECT_EQ(near->actionState.state == ACTIONSTATE_TRAP, c.taken) << c.age << " " << c.touchAhead;
  }
  // A flight they settled once sends nobody again.
  g_ballSim.flightSerial += 1;
  g_ballSim.flightAge = 12;
  BALL_scheduleTouch(carrier, g_aiEngine.matchTick + 60, &at);
  CHASE_opponentTakesLooseBall(carrier);
  ASSERT_EQ(near->actionState.state, ACTIONSTATE_TRAP);
  AiPlayer::SetActionState(near, ACTIONSTATE_PLAY, false, 0, 0);
  CHASE_opponentTakesLooseBall(carrier);
  EXPECT_EQ(near->actionState.state, ACTIONSTATE_PLAY);
  g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};  // the touch is the match's: none for the next test
}

// ---------------------------------------------------------------------------------------------------
// Contests, the reaction delay and the distribution point

TEST_F(Chase, ContestsOverTheNextTouch) {
  AiPlayer* toucher = P(1, 9);
  AiPlayer* in = P(0, 4);
  Place(toucher, 0.0f, 400.0f, 0.5f, 0.0f);
  Place(in, 0.0f, -400.0f, 0.0f, 0.0f);
  Kick({500.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, 1.0f});
  g_ballSim.flightAge = 3;  // younger than the default level 7: nobody contests
  EXPECT_FALSE(CHASE_mateTakesOver(toucher, 100.0f, 10.0f));
  EXPECT_FALSE(CHASE_interceptorBeatsToucher(in, 10.0f, 20.0f, toucher, 100.0f, &g_ballSim.livePos));
  g_ballSim.flightAge = 30;
  EXPECT_FALSE(CHASE_mateTakesOver(toucher, 20.0f, 0.0f));  // a touch 20 away is his
  EXPECT_TRUE(CHASE_mateTakesOver(toucher, 41.0f, 20.0f));
  EXPECT_FALSE(CHASE_mateTakesOver(toucher, 40.0f, 20.0f));
  // In a penalty area the interceptor is always given it; elsewhere he must be earlier by the margin.
  const Vec3 inArea{0.0f, 0.0f, -2600.0f};
  EXPECT_TRUE(CHASE_interceptorBeatsToucher(in, 90.0f, 95.0f, toucher, 60.0f, &inArea));
  EXPECT_FALSE(CHASE_interceptorBeatsToucher(in, 61.0f, 70.0f, toucher, 60.0f, &g_ballSim.livePos));
  in->actor->heading = AiPlayer::GetHeadingToBall(in);
  EXPECT_TRUE(CHASE_interceptorBeatsToucher(in, 40.0f, 45.0f, toucher, 60.0f, &g_ballSim.livePos));
}

TEST_F(Chase, ReactionDelay) {
  AiPlayer* p = P(0, 5);
  p->Entry()->SetMatchAttribute(35, 100);
  const struct {
    float distance, away;  // from the ball, and how far he faces away from it
    int32_t ticks;
  } cases[] = {
      {96.0f, 0.0f, 5},       // facing it, near: only the base
      {176.0f, 0.0f, 12},     // a quarter of the distance band: 7.5
      {256.0f, 0.0f, 20},     // half the band, 15: 20 at most
      {96.0f, 0.375f, 15},    // half of the turn band: 10
      {96.0f, 0.5f, 20},      // facing away: 20 at most
      {50.0f, 0.25f, 5},      // a quarter turn costs nothing
  };
  for (const auto& c : cases) {
    Place(p, 0.0f, -c.distance, 0.0f, 0.0f, c.away);
    EXPECT_EQ(CHASE_reactionDelay(p), c.ticks) << c.distance << " " << c.away;
  }
  p->Entry()->SetMatchAttribute(35, 0);
  Place(p, 0.0f, -96.0f, 0.0f, 0.0f);
  EXPECT_EQ(CHASE_reactionDelay(p), 15);
}

TEST_F(Chase, NearestToADistributionPoint) {
  AiPlayer* keeper = P(0, 0);
  Place(keeper, 0.0f, -2700.0f, 0.0f, 0.0f);
  Place(P(0, 6), 0.0f, -1000.0f, 0.0f, 0.0f);
  Place(P(1, 6), 0.0f, -950.0f, 0.0f, 0.0f);
  const Vec3 point{0.0f, 0.0f, -800.0f};
  // The opponent is 50 nearer: his unless the team-mates' head start (2 yards x 48) covers it.
  tunables_.SetFloat("FORCE_TEAMMATE_ADVANTAGE", 2.0f);
  EXPECT_EQ(CHASE_nearestToPoint(keeper, &point, 0, false), P(1, 6));
  EXPECT_EQ(CHASE_nearestToPoint(keeper, &point, 0, true), P(0, 6));
  P(1, 6)->actionState.state = ACTIONSTATE_WINDED;  // a winded opponent does not run for it
  EXPECT_EQ(CHASE_nearestToPoint(keeper, &point, 0, false), P(0, 6));
  // Beyond 160 outside a line: nobody; within it the point is taken inside the pitch.
  const Vec3 out{0.0f, 0.0f, -2800.0f - 161.0f}, near{0.0f, 0.0f, -2800.0f - 150.0f};
  EXPECT_EQ(CHASE_nearestToPoint(keeper, &out, 0, false), nullptr);
  EXPECT_NE(CHASE_nearestToPoint(keeper, &near, 0, false), nullptr);
  EXPECT_NE(CHASE_nearestToPoint(keeper, &near, 0, false), keeper);
}

// ---------------------------------------------------------------------------------------------------
// The human's player switch

class Switch : public Chase {
 protected:
  void SetUp() override {
    Chase::SetUp();
    g_aiEngine.matchTick = 1000;
    POSANA_createEngineGrid();
    // Team 1 played the ball last at the centre, attacking -z; team 0's human runs behind the play.
    Place(P(1, 9), 0.0f, 10.0f, 0.5f, 0.0f);
    g_ballSim.lastToucher = P(1, 9);
    human_ = P(0, 9);
    Place(human_, 300.0f, 1500.0f, 0.5f, 0.0f);
    controller_ = Control(human_, 0);
    // Two defenders goal-side of the ball, one nearer.
    Place(P(0, 3), 0.0f, -250.0f, 0.0f, 0.0f);
    Place(P(0, 4), 120.0f, -420.0f, 0.0f, 0.0f);
    TEAM_get(1)->possessionState = 1;
    TEAM_get(0)->possessionState = TEAM_get(0)->previousPossessionState = 0;
    Feed();
  }
  static void Feed() { POSANA_feedEngineGrid(); }
  AiPlayer* Controlled() const { return controller_->player; }

  AiPlayer* human_ = nullptr;
  HumanController* controller_ = nullptr;
};

TEST_F(Switch, AutomaticSwitchWaits75TicksAndNeverForTwoHumans) {
  ASSERT_TRUE(CHASE_switchHumanPlayer(human_, true, 1.0f));
  EXPECT_EQ(Controlled(), P(0, 3));
  EXPECT_TRUE(CHASE_isRecentInterceptCall(P(0, 3)));
  // The new player falls behind the play: the next switch is due only 75 ticks after the last.
  Place(P(0, 3), -300.0f, 1500.0f, 0.5f, 0.0f);
  Feed();
  g_aiEngine.matchTick = 1074;
  EXPECT_FALSE(CHASE_switchHumanPlayer(P(0, 3), true, 1.0f));
  g_aiEngine.matchTick = 1075;
  // A second human on the team: never.
  ++P(0, 3)->team->humanCount;
  EXPECT_FALSE(CHASE_switchHumanPlayer(P(0, 3), true, 1.0f));
  --P(0, 3)->team->humanCount;
  EXPECT_TRUE(CHASE_switchHumanPlayer(P(0, 3), true, 1.0f));
  EXPECT_EQ(Controlled(), P(0, 4));
}

TEST_F(Switch, AutomaticSwitchLeavesAPlayerNearTheBall) {
  Place(human_, 0.0f, 120.0f, 0.5f, 0.0f);
  Feed();
  EXPECT_FALSE(CHASE_switchHumanPlayer(human_, true, 1.0f));
  // The update switches the defending side's human at his controller's level; not with pad input 10.
  Place(human_, 300.0f, 1500.0f, 0.5f, 0.0f);
  Feed();
  controller_->autoSwitchLevel = 0.0f;
  CHASE_autoSwitchUpdate();
  EXPECT_EQ(Controlled(), human_);
  controller_->autoSwitchLevel = 1.0f;
  CHASE_autoSwitchUpdate();
  EXPECT_EQ(Controlled(), P(0, 3));
}

// The player a switch has just called to intercept runs the team's order in PLAY (steered as a computer
// player) while the call is recent; after it his own stick steers him.
TEST_F(Switch, TheCalledPlayerRunsHisOrderWhileTheCallIsRecent) {
  ASSERT_TRUE(CHASE_switchHumanPlayer(human_, true, 1.0f));
  AiPlayer* called = Controlled();
  ASSERT_NE(called, human_);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  called->actionState.state = ACTIONSTATE_PLAY;
  called->actionState.ticksInState = 40;  // past the human's first 15 ticks of predicted running
  const Vec3 order{500.0f, 0.0f, -900.0f};
  for (const int32_t since : {5, 30}) {
    g_aiEngine.matchTick = 1000 + since;
    called->positioning.target = called->positioning.facePoint = order;
    called->positioning.moveMode = 1;
    called->positioning.speed = 6.0f;
    called->positioning.holdUntil = 0;
    called->actor->moveTarget = {-7.0f, 0.0f, -7.0f};
    PLAY_update(called);
    EXPECT_EQ(called->actor->moveTarget.x == order.x && called->actor->moveTarget.z == order.z, since < 10) << since;
  }
}

TEST_F(Switch, ManualPressesCycleWithin120Ticks) {
  const int32_t presses[] = {1000, 1030, 1060, 1090, 1300};
  const int32_t cycle[] = {0, 1, 2, 0, 0};
  AiPlayer* previous = human_;
  for (int n = 0; n < 5; ++n) {
    g_aiEngine.matchTick = presses[n];
    Feed();
    ASSERT_TRUE(CHASE_switchHumanPlayer(Controlled(), false, 1.0f)) << n;
    EXPECT_NE(Controlled(), previous);
    EXPECT_EQ(controller_->switchValue, cycle[n]) << n;
    EXPECT_EQ(controller_->switchTick, presses[n]);
    previous = Controlled();
  }
}

}  // namespace

// The goalkeeper with the ball in his hands and his distribution, without an animation bank (a move
// releases the ball at once): the release speeds and their slowing near his line, the hold zone, the
// punt's scatter, the computer's choice with nobody in his half, the human walked back into his zone
// before a throw, and a whole distribution from the hands to a team-mate.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/kicks/tests/kick_fixture.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/determinism/random.h"
#include "match/players/controllers.h"
#include "match/squads/team_sheet.h"

namespace {

TEST(KeeperRelease, SpeedIsScaledNearHisLineButNeverBelowTwenty) {
  const Vec3 from{0.0f, 90.0f, -2600.0f};
  struct Case {
    Vec3 to;
    float speed, expected;
  } cases[] = {
      {{0.0f, 0.0f, -2500.0f}, 30.0f, 20.0f},               // 100 along z: 30 x 100 / 864 is below 20
      {{0.0f, 0.0f, -2168.0f}, 60.0f, 30.0f},               // half of 864: half the speed
      {{0.0f, 0.0f, -1000.0f}, 30.0f, 30.0f},               // far: the kind's speed
      {{600.0f, 0.0f, -2600.0f}, 25.0f, 20.0f},             // straight across: no z at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to.z);
    const Vec3 v = KEEPER_releaseVelocity(&from, &c.to, c.speed, 6.0f);
    EXPECT_NEAR(std::hypot(v.x, v.z), c.expected, 1e-3f);
    EXPECT_EQ(v.y, 6.0f);
  }
}

class KeeperWithBall : public kicktest::TwoSides {
 protected:
  void SetUp() override {
    TwoSides::SetUp();
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.tickRate = 50;
    const std::pair<const char*, int32_t> keys[] = {
        {"GOALIE_THROW_SPEED", 20}, {"GOALIE_OVERHEAD_THROW_YV", 6}, {"GOALIE_HARD_THROW_SPEED", 25},
        {"GOALIE_OVERHEAD_HARD_THROW_YV", 5}, {"GOALIE_THROW_YV", 5}, {"GOALIE_ROLL_SPEED", 16},
        {"GOALIE_PUNT_SPEED", 27}, {"GOALIE_PUNT_YV", 10}, {"GOALIE_THROW_THRESHOLD", 40},
        {"GOALIE_HARD_THROW_THRESHOLD", 70}, {"GOALIE_TIME_BEFORE_CPU_KICK", 60},
        {"GOALIE_TIME_BEFORE_USER_KICK", 90}};
    for (const auto& kv : keys) tunables_.Set(kv.first, kv.second);
    GK_resetAll();
    keeper = TEAM_getPlayer(0, 0);
    Place(keeper, {0.0f, 0.0f, -g_fieldGeometry.halfLength + 400.0f});
  }
  void TearDown() override {
    keeper->controller = nullptr;
    g_aiEngine.designatedReceiver = nullptr;
    GK_resetAll();
    TwoSides::TearDown();
  }
  // The keeper holds the ball in his hands in state 20.
  void Hold() {
    AiPlayer::SetActionState(keeper, ACTIONSTATE_KEEPER_WITH_BALL, false, 0, 0);
    const Vec3 hands{keeper->Position()->x, 90.0f, keeper->Position()->z + 14.0f};
    BALL_placeAt(&hands, false);
    BALL_giveToPlayer(keeper, true);
    GK_setHoldingBall(keeper, 1);
  }
  void Step() {
    const int32_t state = keeper->actionState.state;
    if (state == ACTIONSTATE_KEEPER_WITH_BALL) GK_withBallUpdate(keeper);
    else if (state == ACTIONSTATE_KEEPER_DISTRIBUTE) GK_distributeUpdate(keeper);
    ++keeper->actionState.ticksInState;
    ++g_aiEngine.matchTick;
  }
  AiPlayer* keeper = nullptr;
};

TEST_F(KeeperWithBall, HoldZoneKeepsHimInsideHisAreaOffTheLine) {
  const float L = g_fieldGeometry.halfLength;
  struct Case {
    Vec3 at, expected;
    bool outside;
  } cases[] = {
      {{100.0f, 0.0f, -L + 400.0f}, {100.0f, 0.0f, -L + 400.0f}, false},
      {{1000.0f, 0.0f, -L + 400.0f}, {928.0f, 0.0f, -L + 400.0f}, true},  // too wide
      {{0.0f, 0.0f, -L + 50.0f}, {0.0f, 0.0f, -L + 128.0f}, true},        // too near his line
      {{0.0f, 0.0f, -L + 900.0f}, {0.0f, 0.0f, -L + 736.0f}, true},       // out beyond the front
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at.x + c.at.z);
    Place(keeper, c.at);
    Vec3 in{};
    KEEPER_holdZonePoint(keeper, &in);
    EXPECT_NEAR(in.x, c.expected.x, 1e-3f);
    EXPECT_NEAR(in.z, c.expected.z, 1e-3f);
    EXPECT_EQ(KEEPER_isOutsideHoldZone(keeper), c.outside);
  }
  // The other end mirrors it.
  AiPlayer* other = TEAM_getPlayer(1, 0);
  Place(other, {0.0f, 0.0f, L - 50.0f});
  Vec3 in{};
  KEEPER_holdZonePoint(other, &in);
  EXPECT_NEAR(in.z, L - 128.0f, 1e-3f);
}

TEST_F(KeeperWithBall, PuntLandsOnItsTargetMoreOftenForABetterKicker) {
  const Vec3 target{0.0f, 0.0f, 480.0f};
  // The first draw keeps the target for 20 + 0.6 a of its 101 values; the spread's own draw of 0 does
  // too, one in 101 - a.
  struct Case {
    int32_t attribute;
    float exactShare;
  } cases[] = {{0, 20.0f / 101.0f + 81.0f / 101.0f / 101.0f}, {50, 50.0f / 101.0f + 51.0f / 101.0f / 51.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    TeamSheetPlayer& e = TEAMSHEET_get(0)->players[0];
    e.SetMatchAttribute(35, c.attribute);
    e.SetMatchAttribute(9, c.attribute);
    SIMRAND_seed(31);
    int32_t exact = 0;
    constexpr int32_t kDraws = 3000;
    const float reach = std::sqrt(MATH_distSqXZ(keeper->Position(), &target)) * 0.1f;
    for (int32_t i = 0; i < kDraws; ++i) {
      Vec3 out{};
      KEEPER_scatterTarget(keeper, &out, &target);
      const float off = std::sqrt(MATH_distSqXZ(&out, &target));
      ASSERT_LE(off, reach + 1e-3f);
      if (off == 0.0f) ++exact;
    }
    EXPECT_NEAR(static_cast<float>(exact) / kDraws, c.exactShare, 0.03f);
  }
}

TEST_F(KeeperWithBall, ComputerWithNobodyInHisHalfAlwaysPunts) {
  // Everybody else deep in the other half.
  for (int32_t t = 0; t < 2; ++t)
    for (int32_t i = 0; i < TEAM_PLAYERS; ++i)
      if (TEAM_getPlayer(t, i) != keeper)
        Place(TEAM_getPlayer(t, i), {-1500.0f + 300.0f * static_cast<float>(i), 0.0f, 1500.0f + 50.0f * t});
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    SIMRAND_seed(seed);
    Hold();
    keeper->actionState.ticksInState = 60;
    Step();
    EXPECT_EQ(GK_getDistributionKind(keeper), DISTRIBUTE_PUNT);
    EXPECT_NE(keeper->actionState.state, ACTIONSTATE_KEEPER_WITH_BALL);
  }
}

// A punt carries upfield all the way: its sidespin bends it a little, never round and back towards the
// keeper's own goal line.
TEST_F(KeeperWithBall, PuntCarriesUpfieldAndBendsLittle) {
  for (int32_t t = 0; t < 2; ++t)
    for (int32_t i = 0; i < TEAM_PLAYERS; ++i)
      if (TEAM_getPlayer(t, i) != keeper)
        Place(TEAM_getPlayer(t, i), {-1500.0f + 300.0f * static_cast<float>(i), 0.0f, 1500.0f + 50.0f * t});
  SIMRAND_seed(3);
  Hold();
  keeper->actionState.ticksInState = 60;
  for (int32_t i = 0; i < 10 && g_ballSim.holder == keeper; ++i) Step();
  ASSERT_EQ(GK_getDistributionKind(keeper), DISTRIBUTE_PUNT);
  ASSERT_EQ(g_ballSim.holder, nullptr);
  const Vec3 from = g_ballSim.livePos;
  const float launch = std::atan2(g_ballSim.velocity.x, g_ballSim.velocity.z);
  Vec3 previous = from;
  for (int32_t t = 1; t <= 120; ++t) {
    Vec3 p{};
    BALL_getFuturePos(t, true, &p);
    SCOPED_TRACE(t);
    ASSERT_GT(p.z, previous.z);  // every tick further upfield
    previous = p;
  }
  // Seen from the launch point, the ball two seconds on lies within 5 degrees of the launch direction.
  const float bent = std::atan2(previous.x - from.x, previous.z - from.z) - launch;
  EXPECT_LT(std::fabs(bent), 5.0f * 3.14159265f / 180.0f);
}

TEST_F(KeeperWithBall, HumanOutsideHisZoneIsWalkedBackBeforeTheThrow) {
  HumanController pad{};
  keeper->controller = &pad;
  keeper->actor->heading = 0.0f;
  Place(keeper, {0.0f, 0.0f, -g_fieldGeometry.halfLength + 800.0f});  // beyond the zone's front (736)
  AiPlayer* mate = TEAM_getPlayer(0, 6);
  Place(mate, {100.0f, 0.0f, keeper->Position()->z + 900.0f});
  Hold();
  keeper->actionState.ticksInState = 5;
  KEEPER_chooseThrow(keeper);
  EXPECT_EQ(keeper->actionState.state, ACTIONSTATE_KEEPER_WITH_BALL);
  EXPECT_EQ(GK_getWithBallMode(keeper), WITHBALL_THROW);
  // Aimed past the zone's front edge (736), so that his walk ends inside it.
  EXPECT_NEAR(keeper->actor->moveTarget.z, -g_fieldGeometry.halfLength + 736.0f - 32.0f, 1e-3f);
  // Once inside the zone the waiting throw goes.
  Place(keeper, {0.0f, 0.0f, -g_fieldGeometry.halfLength + 700.0f});
  Step();
  EXPECT_EQ(GK_getWithBallMode(keeper), 0);
  EXPECT_NE(keeper->actionState.state, ACTIONSTATE_KEEPER_WITH_BALL);
}

// A keeper who catches the ball on his line is outside his hold zone. A walk stops a few units short of
// its target: he must still get the ball away within six seconds, and from where he stands when he
// cannot walk at all.
TEST_F(KeeperWithBall, ComputerCaughtOnHisLineDistributesWithinSixSeconds) {
  const float L = g_fieldGeometry.halfLength;
  struct Case {
    const char* name;
    float shortOfTarget;  // where each tick's walk leaves him; < 0: he cannot move
    int32_t withinTicks;
  } cases[] = {{"walks back", 8.0f, 120}, {"held where he stands", -1.0f, 6 * 50 + 1}};
  // A keeper who is not flamboyant: he stands until he distributes, not walking out to his box's edge.
  tunables_.Set("FLAMBOYANT_AGGRESSION_THRESHOLD", 101);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SIMRAND_seed(6);
    Place(keeper, {-43.0f, 0.0f, -L + 88.0f});
    Place(TEAM_getPlayer(0, 6), {200.0f, 0.0f, -L + 1400.0f});
    Hold();
    int32_t ticks = 0;
    for (; ticks < 2000 && keeper->actionState.state == ACTIONSTATE_KEEPER_WITH_BALL; ++ticks) {
      Step();
      const Vec3 at = *keeper->Position(), to = keeper->actor->moveTarget;
      const float d = std::sqrt(MATH_distSqXZ(&at, &to));
      if (c.shortOfTarget >= 0.0f && d > c.shortOfTarget) {
        const float f = (d - c.shortOfTarget) / d;
        Place(keeper, {at.x + (to.x - at.x) * f, 0.0f, at.z + (to.z - at.z) * f});
      }
    }
    EXPECT_LE(ticks, c.withinTicks);
    EXPECT_NE(keeper->actionState.state, ACTIONSTATE_KEEPER_WITH_BALL);
    for (int32_t i = 0; i < 5 && g_ballSim.holder == keeper; ++i) Step();
    EXPECT_NE(g_ballSim.holder, keeper);
  }
}

// Taken at his feet (a back-pass he may not handle) the ball is not in his hands: he plays on with it
// as a carrier; without it he goes back to keeping goal. Either way he does not stay with the ball.
TEST_F(KeeperWithBall, BallAtHisFeetIsPlayedOnNotHeld) {
  Hold();
  GK_setHoldingBall(keeper, 0);
  BALL_giveToPlayer(keeper, false);
  keeper->actionState.ticksInState = 10;
  Step();
  EXPECT_EQ(keeper->actionState.state, ACTIONSTATE_TRAP);
  EXPECT_EQ(g_ballSim.holder, keeper);

  Hold();
  GK_setHoldingBall(keeper, 0);
  BALL_release(keeper, false);
  keeper->actionState.ticksInState = 10;
  Step();
  EXPECT_EQ(keeper->actionState.state, ACTIONSTATE_KEEPER_PLAY);
}

TEST_F(KeeperWithBall, ComputerDistributionLeavesHisHandsForATeamMate) {
  AiPlayer* mate = TEAM_getPlayer(0, 6);
  Place(mate, {200.0f, 0.0f, keeper->Position()->z + 1000.0f});
  Hold();
  keeper->actionState.ticksInState = 60;
  for (int32_t i = 0; i < 5 && g_ballSim.holder == keeper; ++i) Step();
  EXPECT_EQ(g_ballSim.holder, nullptr);
  EXPECT_EQ(GK_isHoldingBall(keeper), false);
  EXPECT_EQ(keeper->actionState.state, ACTIONSTATE_KEEPER_PLAY);
  // Upfield, with a receiver named.
  EXPECT_GT(g_ballSim.velocity.z, 1.0f);
  EXPECT_NE(g_aiEngine.designatedReceiver, nullptr);
}

}  // namespace

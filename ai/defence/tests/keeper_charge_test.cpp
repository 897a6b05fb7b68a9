// The goalkeeper's decision to charge: the box in front of his goal narrows with every unmarked
// attacker, and the reach (a human keeper's smaller) has a floor of 144 while the box keeps the full
// reach. His pick-up of a loose ball outside his area, on a small bank of pick-up moves.
#include <gtest/gtest.h>

#include <utility>

#include "ai/defence/interface.h"
#include "ai/defence/keeper_distribution.h"
#include "ai/defence/keeper_record.h"
#include "ai/kicks/tests/kick_fixture.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/controllers.h"
#include "match/squads/team_sheet.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/bodies_fixture.h"
#include "testkit/sequence_bank_writer.h"

namespace {

TEST(KeeperChargeBox, NarrowsWithEveryUnmarkedAttacker) {
  struct Case {
    int32_t unmarked;
    float width;
  } cases[] = {{0, 1487.04f}, {3, 1007.04f}, {4, 847.04f}};
  for (const Case& c : cases) EXPECT_NEAR(2.0f * KEEPER_chargeBoxHalfWidth(c.unmarked), c.width, 0.01f) << c.unmarked;
  // With ten the box has no width: no ball lies in it.
  EXPECT_LT(KEEPER_chargeBoxHalfWidth(10), 0.0f);
  // A pass on its way reaches as far as one unmarked attacker.
  EXPECT_EQ(KEEPER_chargeReach(0, true, 0.5f, 10), KEEPER_chargeReach(1, false, 0.5f, 10));
  EXPECT_EQ(KEEPER_chargeReach(0, false, 0.0f, 3), 96.0f);
}

class KeeperCharge : public kicktest::TwoSides {
 protected:
  void SetUp() override {
    TwoSides::SetUp();
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    tunables_.Set("CHARGE_STRIP_RANGE", 3);  // with no aggression the reach is 96
    GK_resetAll();
    keeper = TEAM_getPlayer(0, 0);
    TEAMSHEET_get(0)->players[0].SetMatchAttribute(2, 0);
    line = -g_fieldGeometry.halfLength;
    Place(keeper, {0.0f, 0.0f, line + 20.0f});
  }
  void TearDown() override {
    if (g_ballSim.holder != nullptr) BALL_release(g_ballSim.holder, false);
    keeper->controller = nullptr;
    GK_resetAll();
    TwoSides::TearDown();
  }
  bool ChargesAt(Vec3 at) {
    BALL_placeAt(&at, false);
    const KeeperThreat threat{nullptr, at, 0};
    return KEEPER_shouldCharge(keeper, &threat);
  }
  AiPlayer* keeper = nullptr;
  float line = 0.0f;
};

TEST_F(KeeperCharge, HumanReachHasAFloorWhileTheBoxKeepsTheFullReach) {
  HumanController pad{};
  struct Case {
    Vec3 ball;
    bool human, charges;
  } cases[] = {
      {{100.0f, 0.0f, 0.0f}, true, true},    // 70 in, 112 away: inside the floor of 144
      {{100.0f, 0.0f, 0.0f}, false, true},   // ... for a computer keeper too
      {{150.0f, 0.0f, 0.0f}, true, false},   // 158 away
      {{0.0f, 0.0f, 40.0f}, true, false},    // 110 in, 90 away: outside the box of depth 96
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ball.x << " " << c.human);
    keeper->controller = c.human ? &pad : nullptr;
    EXPECT_EQ(ChargesAt({c.ball.x, 0.0f, line + 70.0f + c.ball.z}), c.charges);
  }
}

TEST_F(KeeperCharge, NoChargeWhileCoolingDownOrSwitchedOff) {
  ASSERT_TRUE(ChargesAt({0.0f, 0.0f, line + 60.0f}));
  GK_startChargeCooldown(keeper);
  EXPECT_FALSE(ChargesAt({0.0f, 0.0f, line + 60.0f}));
  GK_resetAll();
  tunables_.Set("GK_DISABLE_CHARGE", 1);
  EXPECT_FALSE(ChargesAt({0.0f, 0.0f, line + 60.0f}));
}

// In the charge (state 21, started by the decision) with the ball held by an attacker.
class KeeperCharging : public KeeperCharge {
 protected:
  void Charge(AiPlayer* holder, Vec3 at) {
    Place(holder, at);
    holder->actor->heading = 0.0f;
    BALL_placeAt(&at, false);
    BALL_giveToPlayer(holder, false);
    AiPlayer::SetActionState(keeper, ACTIONSTATE_KEEPER_CHARGE, false, KEEPER_MOVE_CHARGE, 0);
  }
};

TEST_F(KeeperCharging, OnceTheDecisionStopsHeKeepsAtItForTheCommitTimeWhileTheBallIsHeld) {
  tunables_.Set("CHARGE_COMMIT_TIME", 5);
  // An attacker far up the pitch: the decision no longer says charge.
  Charge(TEAM_getPlayer(1, 9), {0.0f, 0.0f, 0.0f});
  int ticks = 0;
  while (keeper->actionState.state == ACTIONSTATE_KEEPER_CHARGE && ticks < 20) {
    GK_chargeUpdate(keeper);
    ++ticks;
  }
  EXPECT_EQ(ticks, 5);
  // With nobody holding the ball he stops at once.
  BALL_release(TEAM_getPlayer(1, 9), false);
  AiPlayer::SetActionState(keeper, ACTIONSTATE_KEEPER_CHARGE, false, KEEPER_MOVE_CHARGE, 0);
  GK_chargeUpdate(keeper);
  EXPECT_NE(keeper->actionState.state, ACTIONSTATE_KEEPER_CHARGE);
}

TEST_F(KeeperCharging, HisTargetStaysSixteenInsideTheGoalLine) {
  tunables_.Set("CHARGE_COMMIT_TIME", 50);
  tunables_.Set("CHARGE_STRIP_RANGE", 30);  // a holder facing away: the target drops 96 towards goal
  Charge(TEAM_getPlayer(1, 9), {0.0f, 0.0f, line + 40.0f});
  GK_chargeUpdate(keeper);
  ASSERT_EQ(keeper->actionState.state, ACTIONSTATE_KEEPER_CHARGE);
  EXPECT_FLOAT_EQ(keeper->actor->moveTarget.z, line + 16.0f);
}

// A dribbler running at him with the ball knocked a little ahead: the ball is still his, so a collection
// run would be dropped on its first tick. The keeper keeps charging at him rather than standing still
// between a charge and a run that never starts.
TEST_F(KeeperCharging, ADribblersBallIsChargedNotLeftToACollectionThatCannotRun) {
  tunables_.Set("CHARGE_COMMIT_TIME", 50);
  tunables_.Set("CHARGE_STRIP_BOX_WIDTH", 75);
  tunables_.Set("CHARGE_STRIP_BOX_LENGTH", 45);
  keeper->role = 0;
  keeper->team->goalkeeper = keeper;
  keeper->actor->maxSpeed = 9.5f;
  Place(keeper, {0.0f, 0.0f, -2200.0f});
  AiPlayer* dribbler = TEAM_getPlayer(1, 9);
  Place(dribbler, {0.0f, 0.0f, -1830.0f});
  dribbler->actor->heading = 0.5f;
  // His touch started this flight: rolling at the keeper, into the area within a few ticks.
  Kick({0.0f, g_ballSim.radius, -1850.0f}, {0.0f, 0.0f, -8.0f});
  g_ballSim.holder = dribbler;
  dribbler->contact.lastTouchSerial = g_ballSim.flightSerial;
  AiPlayer::SetActionState(keeper, ACTIONSTATE_KEEPER_CHARGE, false, KEEPER_MOVE_CHARGE, 0);
  for (int32_t tick = 0; tick < 3; ++tick) {
    SCOPED_TRACE(tick);
    GK_chargeUpdate(keeper);
    ASSERT_EQ(keeper->actionState.state, ACTIONSTATE_KEEPER_CHARGE);
    EXPECT_EQ(GK_getCollectPlanned(keeper), 0);
    // On his way out at the ball, not held where he stands.
    EXPECT_GT(keeper->actor->moveTarget.z, keeper->Position()->z + 100.0f);
  }
  g_ballSim.holder = nullptr;
}

// Two pick-up moves of cell (1, 12), each meeting the ball 40 straight ahead of the root at tick 10: one
// low (12 high), one high (100 high).
class KeeperPickUp : public bodytest::BodiesTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    testkit::BankImage img;
    for (const auto& [name, height] : {std::pair{"PICKUP_LOW", 12u}, std::pair{"PICKUP_HIGH", 100u}}) {
      testkit::BankSequence s = testkit::bankCellClip(name, 30, 12);
      s.events = {testkit::bankContactEvent(10, 40, height)};
      img.sequences.push_back(s);
    }
    ASSERT_TRUE(OpenBodies(img, 16));
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    GK_resetAll();
    PlaceEverybody({1500.0f, 0.0f, 2000.0f});
    keeper = TEAM_get(0)->players[0];  // side 0: upfield is +z
  }
  void TearDown() override {
    g_ballSim.holder = g_ballSim.lastToucher = g_ballSim.animHolder = nullptr;
    GK_resetAll();
    BodiesTest::TearDown();
  }
  AiPlayer* keeper = nullptr;
};

TEST_F(KeeperPickUp, TakesTheBallWithoutHandsAsItsHandsHolderAndGoesToDistribute) {
  struct Case {
    const char* what;
    float facing, ahead, height;
    bool picks;
    int32_t kind;
  } cases[] = {
      {"low ball at the low move's hands", 0.0f, 40.0f, 12.0f, true, DISTRIBUTE_PICK_UP_LONG},
      {"high ball at the high move's hands", 0.0f, 40.0f, 100.0f, true, DISTRIBUTE_PICK_UP_SHORT},
      {"95 beyond the hands", 0.0f, 135.0f, 12.0f, true, DISTRIBUTE_PICK_UP_LONG},
      {"96 beyond the hands", 0.0f, 136.0f, 12.0f, false, 0},
      {"facing his own goal: no move points upfield", 0.5f, -40.0f, 12.0f, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GK_resetAll();
    g_ballSim.holder = g_ballSim.animHolder = nullptr;
    AiPlayer::SetActionState(keeper, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
    const Vec3 at{0.0f, 0.0f, -1000.0f};
    keeper->actor->position = at;
    keeper->actor->heading = c.facing;
    const Vec3 ball{0.0f, c.height, at.z + c.ahead};
    BALL_placeAt(&ball, false);
    ASSERT_EQ(KEEPER_tryPickUpBall(keeper), c.picks);
    if (!c.picks) {
      EXPECT_EQ(g_ballSim.holder, nullptr);
      continue;
    }
    EXPECT_EQ(g_ballSim.holder, keeper);
    EXPECT_EQ(g_ballSim.animHolder, keeper);
    EXPECT_EQ(g_ballSim.ballFlags & BALL_BF_HOLD, 0u);  // not in his hands
    EXPECT_FALSE(GK_isHoldingBall(keeper));
    EXPECT_EQ(keeper->actionState.state, ACTIONSTATE_KEEPER_DISTRIBUTE);
    EXPECT_EQ(GK_getDistributionKind(keeper), c.kind);
  }
}

}  // namespace

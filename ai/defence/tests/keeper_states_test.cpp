// The keeper in open play: the collection planner's window, reach and row choice, his positioning, and
// the save state's contact with the ball. Team 0's keeper defends the goal at z = -2800.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/defence/interface.h"
#include "ai/defence/keeper_internal.h"
#include "match/ball/field.h"
#include "match/determinism/random.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/tests/bank_fixture.h"
#include "testkit/sequence_bank_writer.h"
#include "ai/defence/tests/keeper_fixture.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/bodies_fixture.h"
#include "match/tests/match_fixture.h"

namespace {

class KeeperStates : public keepertest::KeeperOnHisLine {
 protected:
  void SetUp() override {
    KeeperOnHisLine::SetUp();
    keeper_->role = 0;
    keeper_->team->goalkeeper = keeper_;
    keeper_->actor->position = {0.0f, 0.0f, -2600.0f};
    keeper_->actor->maxSpeed = 9.5f;
    // Park everybody else far up the pitch, out of every search.
    for (int side = 0; side < 2; ++side)
      for (int i = side == 0 ? 1 : 0; i < 11; ++i) TEAM_getPlayer(side, i)->actor->position = {0.0f, 0.0f, 2000.0f};
    GK_resetAll();
    tunables_.Set("CHARGE_STRIP_BOX_WIDTH", 75);
    tunables_.Set("CHARGE_STRIP_BOX_LENGTH", 45);
    tunables_.Set("HOME_GOALIE_FLAMBOYANT", 1);
  }
  // A ground ball along -z from z0 whose entry into the penalty area lies first..last ticks ahead.
  void RollIntoTheArea(float z0, int first, int last) {
    for (float v = 4.0f; v < 60.0f; v += 0.25f) {
      Kick({0.0f, g_ballSim.radius, z0}, {0.0f, 0.0f, -v});
      Vec3 far{};
      BALL_getFuturePos(100, true, &far);
      const int entry = GK_eventAhead(BALL_EV_PENALTY_AREA, nullptr, nullptr);
      if (entry >= first && entry <= last) return;
    }
    FAIL() << "no roll enters the area " << first << ".." << last << " ticks ahead";
  }
};

// ---------------------------------------------------------------------------------------------------
// Collections

TEST(KeeperCollect, ReachAndFreeKickChanceFollowTheirRules) {
  ASSERT_TRUE(FIELD_init(3600.0f, 5600.0f, 999, 999));
  AiPlayer k{};
  PlayerBody body{};
  k.actor = &body;
  body.position = {0.0f, 0.0f, -2400.0f};
  struct Reach { float d; int ticks; bool cannot; };
  for (const Reach& r : {Reach{400, 40, false}, Reach{400, 30, true}, Reach{0, 7, true}, Reach{190, 8, false}}) {
    const Vec3 p{r.d, 0.0f, -2400.0f};
    EXPECT_EQ(GK_cannotReachInTime(&k, &p, r.ticks), r.cannot) << r.d << " in " << r.ticks;
  }
  FieldGeometry& f = g_fieldGeometry;
  const float l = f.halfLength;
  struct Landing { Vec3 at; float chance; };
  for (const Landing& c : {Landing{{0, 0, -(l - 200)}, 1.0f}, Landing{{100, 0, -(l - 250)}, 0.4f},
                           Landing{{0, 0, -(l - 400)}, 0.1f}, Landing{{0, 0, -(l - 500)}, 0.0f},
                           Landing{{400, 0, -(l - 100)}, 0.0f}, Landing{{0, 0, l - 100}, 0.0f}})
    EXPECT_FLOAT_EQ(GK_freeKickComeOutChance(&k, &c.at), c.chance) << c.at.x << " " << c.at.z;
}

TEST_F(KeeperStates, ABallReachingTheAreaOnlyAfterTheWindowIsLeftAlone) {
  keeper_->actor->position = {0.0f, 0.0f, -2000.0f};
  RollIntoTheArea(-1000.0f, 66, 80);
  GK_planCollect(keeper_, 1);
  EXPECT_EQ(GK_getCollectPlanned(keeper_), 0);
  // The same keeper comes for one that arrives within it.
  RollIntoTheArea(-1700.0f, 10, 30);
  GK_planCollect(keeper_, 1);
  EXPECT_EQ(GK_getCollectPlanned(keeper_), 1);
  EXPECT_EQ(GK_getMoveCommitted(keeper_), 1);
  EXPECT_GT(GK_getContactTick(keeper_), g_aiEngine.matchTick);
}

TEST_F(KeeperStates, AFastBallRunningOutWideIsLeftAlone) {
  keeper_->actor->position = {250.0f, 0.0f, -2500.0f};
  Kick({250.0f, g_ballSim.radius, -2400.0f}, {42.0f, 0.0f, -3.0f});
  Vec3 far{};
  BALL_getFuturePos(100, true, &far);
  const int out = GK_eventAhead(BALL_EV_OUT, nullptr, nullptr);
  ASSERT_GT(out, 0);
  ASSERT_LT(out, 60);
  GK_planCollect(keeper_, 1);
  EXPECT_EQ(GK_getCollectPlanned(keeper_), 0);
}

TEST_F(KeeperStates, ATeamMatesPassToTheFeetIsTakenAtTheFeetOrWithoutHands) {
  AiPlayer* mate = TEAM_getPlayer(0, 4);
  mate->actor->position = {0.0f, 0.0f, -1800.0f};
  keeper_->actor->position = {0.0f, 0.0f, -2200.0f};
  // The mate has had the ball since the keeper let it go: the keeper may not handle his pass.
  BALL_giveToPlayer(mate, false);
  BALL_release(mate, false);
  ASSERT_TRUE(GK_isHandlingBarred(keeper_));
  // Style 30 with handling barred: he takes it at his feet at once.
  RollIntoTheArea(-1850.0f, 1, 10);
  g_ballSim.kicker = g_ballSim.lastToucher = mate;
  BALL_setLastKickStyle(30);
  GK_planCollect(keeper_, 1);
  EXPECT_EQ(keeper_->actionState.state, ACTIONSTATE_TRAP);
  EXPECT_EQ(GK_getCollectPlanned(keeper_), 0);
  // Style 256: only the rows without hands.
  AiPlayer::SetActionState(keeper_, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
  RollIntoTheArea(-1850.0f, 1, 10);
  g_ballSim.kicker = g_ballSim.lastToucher = mate;
  BALL_setLastKickStyle(256);
  GK_planCollect(keeper_, 1);
  ASSERT_EQ(GK_getCollectPlanned(keeper_), 1);
  EXPECT_STREQ(GK_getSaveSequence(keeper_), "GOALIE_FREE_NOHANDS");
  EXPECT_EQ(GK_getSaveKind(keeper_), GK_KIND_COLLECT_NO_HANDS);
  // An opponent's touch lifts the bar: the same pass is met with the hands.
  BALL_giveToPlayer(TEAM_getPlayer(1, 5), false);
  BALL_release(TEAM_getPlayer(1, 5), false);
  ASSERT_FALSE(GK_isHandlingBarred(keeper_));
  GK_resetAll();
  RollIntoTheArea(-1850.0f, 1, 10);
  g_ballSim.kicker = g_ballSim.lastToucher = mate;
  BALL_setLastKickStyle(256);
  GK_planCollect(keeper_, 1);
  ASSERT_EQ(GK_getCollectPlanned(keeper_), 1);
  EXPECT_NE(GK_getSaveKind(keeper_), GK_KIND_COLLECT_NO_HANDS);
}

// His own dribble or trap touch that runs loose in the box he takes again at his feet; after any other
// touch of his (a clearance) he comes for it with his hands.
TEST_F(KeeperStates, HisOwnDribbleOrTrapTouchIsTakenAgainAtHisFeet) {
  keeper_->actor->position = {0.0f, 0.0f, -2200.0f};
  struct Case { int32_t kickedFrom; bool atFeet; };
  for (const Case& c : {Case{ACTIONSTATE_DRIBBLE, true}, Case{ACTIONSTATE_TRAP, true},
                        Case{ACTIONSTATE_KEEPER_PLAY, false}}) {
    if (g_ballSim.holder != nullptr) BALL_release(g_ballSim.holder, false);
    GK_resetAll();
    AiPlayer::SetActionState(keeper_, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
    RollIntoTheArea(-1850.0f, 1, 10);
    g_ballSim.kicker = g_ballSim.lastToucher = keeper_;
    g_ballSim.kickerActionState = c.kickedFrom;
    BALL_setLastKickStyle(30);
    GK_planCollect(keeper_, 1);
    EXPECT_EQ(keeper_->actionState.state == ACTIONSTATE_TRAP, c.atFeet) << c.kickedFrom;
    EXPECT_EQ(GK_getCollectPlanned(keeper_), c.atFeet ? 0 : 1) << c.kickedFrom;
  }
}

// A holder keeps the ball from the keeper, unless his own touch started the flight: then it runs loose
// from him and the keeper may come for it.
TEST_F(KeeperStates, AHeldBallIsLeftUnlessTheHoldersTouchStartedThisFlight) {
  keeper_->actor->position = {0.0f, 0.0f, -2200.0f};
  AiPlayer* dribbler = TEAM_getPlayer(1, 9);
  struct Case { int32_t serialBehind; int32_t planned; };
  for (const Case& c : {Case{0, 1}, Case{1, 0}}) {
    GK_resetAll();
    RollIntoTheArea(-1850.0f, 1, 10);
    g_ballSim.holder = dribbler;
    dribbler->contact.lastTouchSerial = g_ballSim.flightSerial - c.serialBehind;
    GK_planCollect(keeper_, 0);
    EXPECT_EQ(GK_getCollectPlanned(keeper_), c.planned) << c.serialBehind;
  }
  g_ballSim.holder = nullptr;
}

// A touch scheduled for the keeper himself is no team-mate's: far up the pitch it does not refuse his
// plan, and near it his plan does not restart his state as a released receiver's would be.
TEST_F(KeeperStates, HisOwnScheduledTouchIsNoTeamMates) {
  keeper_->actor->position = {0.0f, 0.0f, -2200.0f};
  for (const float touchZ : {-1000.0f, -2150.0f}) {
    GK_resetAll();
    AiPlayer::SetActionState(keeper_, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
    keeper_->actionState.phase = 2;
    RollIntoTheArea(-1850.0f, 1, 10);
    const Vec3 touch{0.0f, 0.0f, touchZ};
    BALL_scheduleTouch(keeper_, g_aiEngine.matchTick + 30, &touch);
    BALL_setLastKickStyle(0);
    GK_planCollect(keeper_, 1);
    EXPECT_EQ(GK_getCollectPlanned(keeper_), 1) << touchZ;
    EXPECT_EQ(keeper_->actionState.phase, 2) << touchZ;
    BALL_resetScheduledTouch();
  }
}

TEST_F(KeeperStates, FromTheGetUpWithNoGoalComingOnlyQuickMovesAreTried) {
  keeper_->actor->position = {0.0f, 0.0f, -2200.0f};
  RollIntoTheArea(-1850.0f, 1, 10);
  GK_planCollect(keeper_, 0);
  ASSERT_EQ(GK_getCollectPlanned(keeper_), 1);
  const char* chosen = GK_getSaveSequence(keeper_);
  bool quick = false;
  for (int i = 0; i < COLLECT_MOVE_COUNT; ++i)
    if (std::strcmp(GK_collectMoves()[i].sequence, chosen) == 0 && (GK_collectMoves()[i].flags & COLLECT_QUICK)) quick = true;
  EXPECT_TRUE(quick) << chosen;
  // From his play state the same ball is met by an ordinary move.
  GK_resetAll();
  GK_planCollect(keeper_, 1);
  ASSERT_EQ(GK_getCollectPlanned(keeper_), 1);
  for (int i = 0; i < COLLECT_MOVE_COUNT; ++i)
    if (std::strcmp(GK_collectMoves()[i].sequence, GK_getSaveSequence(keeper_)) == 0)
      EXPECT_EQ(GK_collectMoves()[i].flags & COLLECT_QUICK, 0u) << i;
}

TEST_F(KeeperStates, PadInput13KeepsHimToTheLowRows) {
  keeper_->actor->position = {0.0f, 0.0f, -2450.0f};
  // An attacker waits in the box: the keeper claims crosses.
  AiPlayer* striker = TEAM_getPlayer(1, 9);
  striker->actor->position = {300.0f, 0.0f, -2300.0f};
  striker->team->nearestToBall = striker;
  const auto high = [this] {
    const char* chosen = GK_getCollectPlanned(keeper_) ? GK_getSaveSequence(keeper_) : nullptr;
    for (int i = 0; chosen != nullptr && i < COLLECT_MOVE_COUNT; ++i)
      if (std::strcmp(GK_collectMoves()[i].sequence, chosen) == 0 &&
          (GK_collectMoves()[i].flags & (COLLECT_HIGH_CATCH | COLLECT_HIGH_LINE)) != 0)
        return true;
    return false;
  };
  HumanController pad{};
  HumanController* caller = nullptr;  // the human who calls him
  const auto plan = [this, &caller](Vec3 v) {
    GK_resetAll();
    GK_setKeeperController(keeper_, caller);
    AiPlayer::SetActionState(keeper_, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
    Kick({0.0f, 100.0f, -1500.0f}, v);
    Vec3 far{};
    BALL_getFuturePos(100, true, &far);
    GK_planCollect(keeper_, 1);
  };
  // A cross he meets with a high row while nobody holds input 13.
  Vec3 cross{};
  bool found = false;
  for (float vy = 2.0f; vy <= 14.0f && !found; vy += 1.0f)
    for (float vz = 8.0f; vz <= 30.0f && !found; vz += 1.0f) {
      cross = {0.0f, vy, -vz};
      plan(cross);
      found = high();
    }
  ASSERT_TRUE(found) << "no cross is met high";
  // The human who calls him holds input 13: the same cross gets no high row.
  pad.frames[pad.currentFrame][13] = 1;
  caller = &pad;
  plan(cross);
  EXPECT_FALSE(high()) << GK_getSaveSequence(keeper_);
  // Input 11 (claim) overrides it.
  pad.frames[pad.currentFrame][11] = 1;
  plan(cross);
  EXPECT_TRUE(high());
  GK_setKeeperController(keeper_, nullptr);
}

TEST(KeeperCollect, AStartPointTightToAPostIsRefused) {
  ASSERT_TRUE(FIELD_init(3600.0f, 5600.0f, 999, 999));
  const float l = g_fieldGeometry.halfLength, g = SAVE_POST_X;
  struct Case { Vec3 start; bool refused; };
  for (const Case& c : {Case{{g + 20, 0, -(l - 20)}, true}, Case{{-(g - 20), 0, l - 20}, true},
                        Case{{g + 20, 0, -(l - 30)}, false}, Case{{g + 30, 0, -(l - 20)}, false}})
    EXPECT_EQ(GK_isTightToPost(&c.start), c.refused) << c.start.x << " " << c.start.z;
}

TEST(KeeperCollect, TheTableHasItsRowsAndFlags) {
  const CollectMove* m = GK_collectMoves();
  ASSERT_NE(m, nullptr);
  int quick = 0, high = 0;
  for (int i = 0; i < COLLECT_MOVE_COUNT; ++i) {
    quick += (m[i].flags & COLLECT_QUICK) != 0;
    high += (m[i].flags & (COLLECT_HIGH_CATCH | COLLECT_HIGH_LINE)) != 0;
  }
  // Rows 2, 10 to 16 and 66 to 84 are the quick ones; 66 to 82 are high.
  EXPECT_EQ(quick, 1 + 7 + 19);
  EXPECT_EQ(high, 17);
  EXPECT_STREQ(m[84].sequence, "KEEPER_FREESAVE5_RIGHT_R");
  EXPECT_EQ(m[84].flags, 0x45u);
}

// ---------------------------------------------------------------------------------------------------
// Positioning

TEST_F(KeeperStates, AnticipationCapsOnlyAPositiveVelocity) {
  tunables_.SetFloat("MAX_BALL_PREDICT_TIME", 10.0f);
  keeper_->actor->position = {0.0f, 0.0f, -2600.0f};
  Kick({0.0f, 200.0f, 0.0f}, {-20.0f, 0.0f, 20.0f});
  const KeeperThreat threat{nullptr, {0.0f, 0.0f, 0.0f}, 0};
  Vec3 out{};
  KEEPER_anticipatePoint(&out, &threat, keeper_, 100);
  EXPECT_FLOAT_EQ(out.x, -200.0f);  // -20 counts in full
  EXPECT_FLOAT_EQ(out.z, 80.0f);    // +20 counts as 8
  KEEPER_anticipatePoint(&out, &threat, keeper_, 0);
  EXPECT_FLOAT_EQ(out.x, 0.0f);
}

TEST_F(KeeperStates, TheLateralAnchorVanishesStraightInFront) {
  tunables_.Set("ANCHOR_WIDTH", 6);
  tunables_.SetFloat("ANCHOR_MAX_BALL_ANGLE", 30.0f);
  Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, 0.0f});
  const float l = g_fieldGeometry.halfLength;
  KeeperThreat ahead{nullptr, {0.0f, 0.0f, -(l - 1000.0f)}, 0};
  Vec3 out{};
  KEEPER_anchorPosition(&ahead, keeper_, 96.0f, &out);
  EXPECT_NEAR(out.x, 0.0f, 1e-3f);
  EXPECT_NEAR(out.z, -(l - 96.0f), 1e-3f);
  // Low along the line the full anchor of 48 applies, on the threat's side.
  KeeperThreat wide{nullptr, {-1500.0f, 0.0f, -(l - 100.0f)}, 0};
  KEEPER_anchorPosition(&wide, keeper_, 0.0f, &out);
  EXPECT_NEAR(out.x, -48.0f, 1e-3f);
}

TEST_F(KeeperStates, BehindABigWallHeStandsOffTheCentreOfHisLine) {
  g_aiEngine.gameState = AI_GS_FREEKICK;
  g_aiEngine.matchFlags |= 0x80;
  const float l = g_fieldGeometry.halfLength;
  Kick({300.0f, g_ballSim.radius, -(l - 700.0f)}, {0.0f, 0.0f, 0.0f});
  for (int i = 1; i <= 5; ++i) {
    AiPlayer* w = TEAM_getPlayer(0, i);
    w->actor->position = {200.0f + 20.0f * i, 0.0f, -(l - 500.0f)};
    AiPlayer::SetActionState(w, ACTIONSTATE_WALL, false, 0, 0);
  }
  AiPlayer::SetActionState(keeper_, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
  GK_playUpdate(keeper_);
  const Vec3& target = keeper_->actor->moveTarget;
  const Vec3 spot{0.0f, 0.0f, -l};
  EXPECT_NEAR(std::sqrt(MATH_distSqXZ(&target, &spot)), 96.0f, 1e-2f);
  EXPECT_NEAR(ANGLE_headingXZ(&spot, &target), ANGLE_headingXZ(&spot, &g_ballSim.livePos), 1e-4f);
}

// A pass across the edge of his third that no collection can reach: he keeps taking his place against
// the ball on its way, on its side of his goal, rather than standing where he was when it was played.
TEST_F(KeeperStates, HeTakesHisPlaceWhileALooseBallTravelsOutOfHisReach) {
  tunables_.Set("NEARTHIRD_LINEDISTANCE", 6);
  tunables_.Set("ANCHOR_WIDTH", 6);
  tunables_.SetFloat("ANCHOR_MAX_BALL_ANGLE", 30.0f);
  const float l = g_fieldGeometry.halfLength;
  keeper_->actor->position = {150.0f, 0.0f, -(l - 40.0f)};
  keeper_->actor->moveTarget = keeper_->actor->position;
  AiPlayer::SetActionState(keeper_, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
  Kick({-400.0f, g_ballSim.radius, -(l - 1300.0f)}, {-6.0f, 0.0f, 0.0f});
  Ticks(8);
  ASSERT_EQ(g_ballSim.holder, nullptr);
  ASSERT_GT(g_ballSim.flightAge, 5);
  GK_playUpdate(keeper_);
  ASSERT_EQ(GK_getMoveCommitted(keeper_), 0);
  const Vec3& target = keeper_->actor->moveTarget;
  const Vec3 centre{0.0f, 0.0f, -l};
  EXPECT_LT(target.x, 0.0f);  // on the ball's side of his goal
  EXPECT_LT(std::sqrt(MATH_distSqXZ(&target, &centre)), 96.0f + 48.0f + 1.0f);
  EXPECT_GT(keeper_->actor->desiredSpeed, 0.0f);
}

TEST_F(KeeperStates, ARootedKeeperStandsButStillTakesAHeldBall) {
  tunables_.Set("STUPID_GOALIE", 1);
  tunables_.Set("GOALIE_TIME_BEFORE_CPU_KICK", 60);  // he holds it a while before he distributes
  AiPlayer::SetActionState(keeper_, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
  Kick({0.0f, g_ballSim.radius, -2400.0f}, {0.0f, 0.0f, -4.0f});
  Ticks(8);
  GK_playUpdate(keeper_);
  EXPECT_EQ(keeper_->actionState.state, ACTIONSTATE_KEEPER_PLAY);
  EXPECT_EQ(GK_getCollectPlanned(keeper_), 0);
  EXPECT_FLOAT_EQ(keeper_->actor->desiredSpeed, 0.0f);
  BALL_giveToPlayer(keeper_, true);
  GK_playUpdate(keeper_);
  EXPECT_EQ(keeper_->actionState.state, ACTIONSTATE_KEEPER_WITH_BALL);
}

// ---------------------------------------------------------------------------------------------------
// The save state's contact

class KeeperContact : public KeeperStates {
 protected:
  // The save clip's bank lives in the game's heap, whichever suite happens to run first.
  static void SetUpTestSuite() { ASSERT_TRUE(matchtest::GameHeap()); }
  // A committed plan of the kind whose contact point lies gap from the ball, due now + due.
  void Plan(int32_t kind, float gap, int32_t due) {
    Kick({0.0f, 60.0f, -2500.0f}, {0.0f, 0.0f, 0.0f});
    const Vec3 point{g_ballSim.livePos.x + gap, g_ballSim.livePos.y, g_ballSim.livePos.z};
    GK_setContactPoint(keeper_, &point);
    GK_setSaveKind(keeper_, kind);
    GK_setSavePlanned(keeper_, 1);
    GK_setMoveCommitted(keeper_, 1);
    GK_setPlanFlight(keeper_, g_ballSim.flightSerial);
    GK_setContactTick(keeper_, g_aiEngine.matchTick + due);
    AiPlayer::SetActionState(keeper_, ACTIONSTATE_KEEPER_SAVE, false, 0, 0);
  }
};

TEST_F(KeeperContact, ACatchReachesThirtyTwoAndADeflectionTwelve) {
  struct Case { int32_t kind; float gap; bool touched; };
  for (const Case& c : {Case{GK_KIND_CATCH, 31.0f, true}, Case{GK_KIND_CATCH, 33.0f, false},
                        Case{GK_KIND_COLLECT_NO_HANDS, 11.0f, true}, Case{GK_KIND_COLLECT_NO_HANDS, 13.0f, false}}) {
    GK_resetAll();
    balltest::Fired().clear();
    Plan(c.kind, c.gap, 0);
    KEEPER_saveStateUpdate(keeper_);
    EXPECT_EQ(g_ballSim.holder == keeper_, c.touched) << c.kind << " at " << c.gap;
    EXPECT_EQ(GK_getMoveCommitted(keeper_), 0);
    if (g_ballSim.holder != nullptr) BALL_release(g_ballSim.holder, false);
  }
}

TEST_F(KeeperContact, ADeflectionMeetsTheBallOneTickAfterItsContactTick) {
  Plan(GK_KIND_DEFLECT, 0.0f, 0);
  KEEPER_saveStateUpdate(keeper_);
  EXPECT_EQ(GK_getMoveCommitted(keeper_), 1);  // not yet
  ++g_aiEngine.matchTick;
  KEEPER_saveStateUpdate(keeper_);
  EXPECT_EQ(GK_getMoveCommitted(keeper_), 0);
}

// The save move's recovery tick starts his get-up, but the rest of that tick still runs: a catch due on
// the same tick is made, one due later is not.
TEST_F(KeeperContact, TheGetUpStartingOnTheContactTickStillMakesTheCatch) {
  struct Case { int32_t due; bool caught; };
  for (const Case& c : {Case{0, true}, Case{3, false}}) {
    GK_resetAll();
    Plan(GK_KIND_CATCH, 0.0f, c.due);
    GK_setRecoveryTick(keeper_, 4);
    keeper_->actionState.ticksInState = 4;
    KEEPER_saveStateUpdate(keeper_);
    EXPECT_EQ(keeper_->actionState.state, ACTIONSTATE_KEEPER_GET_UP) << c.due;
    EXPECT_EQ(GK_getRecoveryTick(keeper_), 0) << c.due;
    EXPECT_EQ(g_ballSim.holder == keeper_, c.caught) << c.due;
    EXPECT_EQ(GK_isHoldingBall(keeper_) != 0, c.caught) << c.due;
    if (g_ballSim.holder != nullptr) BALL_release(g_ballSim.holder, false);
  }
}

// While he waits for the ball, a team-mate who last played it leaves it to him, unless that team-mate
// still has it or is touching it: a holder sent to PLAY keeps the ball at his feet for good, since
// PLAY never plays it and nobody may take a held ball from him.
TEST_F(KeeperContact, ATeamMateWhoLastPlayedTheBallLeavesItUnlessHeStillHasIt) {
  struct Case {
    const char* name;
    int32_t state, phase;
    bool holds;
    int32_t after;
  } kCases[] = {
      {"trap, first touch settled at his feet", ACTIONSTATE_TRAP, 0, true, ACTIONSTATE_TRAP},
      {"dribble between touches, holding it", ACTIONSTATE_DRIBBLE, 0, true, ACTIONSTATE_DRIBBLE},
      {"dribble, touching it", ACTIONSTATE_DRIBBLE, 1, false, ACTIONSTATE_DRIBBLE},
      {"trap, the ball gone from him", ACTIONSTATE_TRAP, 0, false, ACTIONSTATE_PLAY},
  };
  AiPlayer* mate = TEAM_getPlayer(0, 4);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GK_resetAll();
    AiPlayer::SetActionState(mate, ACTIONSTATE_PLAY, false, 0, 0);
    Plan(GK_KIND_DEFLECT, 0.0f, 50);
    if (c.holds) BALL_giveToPlayer(mate, false);
    g_ballSim.lastToucher = mate;
    GK_setPlanFlight(keeper_, g_ballSim.flightSerial);
    mate->actionState.state = c.state;
    mate->actionState.phase = c.phase;
    KEEPER_saveStateUpdate(keeper_);
    EXPECT_EQ(mate->actionState.state, c.after);
    EXPECT_EQ(g_ballSim.holder == mate, c.holds);
    if (g_ballSim.holder != nullptr) BALL_release(g_ballSim.holder, false);
  }
}

// A team-mate sent back to PLAY leaves the shot to him for good: his side's designated receiver, who
// took control of the shot before the keeper's contact, does not take it again on his next tick, which
// would claim him as last toucher of a ball hundreds away and have the keeper send him back, tick after
// tick until the contact. Once the ball is played anew he may take it again.
TEST_F(KeeperContact, ATeamMateSentBackDoesNotTakeTheShotAgain) {
  AiPlayer* mate = TEAM_getPlayer(0, 4);
  mate->actor->position = {300.0f, 0.0f, -2100.0f};
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  Plan(GK_KIND_DEFLECT, 0.0f, 10);
  g_ballSim.flightAge = 30;  // past any player's reaction ticks
  mate->team->possessionState = POSSESSION_NOBODY;
  mate->team->firstToBall = mate;
  AiPlayer::GainBallControl(mate, 0);
  ASSERT_EQ(mate->actionState.state, ACTIONSTATE_TRAP);
  ASSERT_EQ(g_ballSim.lastToucher, mate);

  // The keeper's tick comes first, then the team-mate's, as in the match.
  for (int32_t tick = 0; tick < 3; ++tick) {
    ++g_aiEngine.matchTick;
    KEEPER_saveStateUpdate(keeper_);
    PLAY_update(mate);
    EXPECT_EQ(mate->actionState.state, ACTIONSTATE_PLAY) << tick;
    EXPECT_NE(g_ballSim.lastToucher, mate) << tick;
  }
  Kick({0.0f, 60.0f, -2500.0f}, {0.0f, 0.0f, 0.0f});  // a new flight
  g_ballSim.flightAge = 30;
  PLAY_update(mate);
  EXPECT_EQ(mate->actionState.state, ACTIONSTATE_TRAP);
}

// A parry on his line turns the shot away from his goal, however poor the touch.
TEST_F(KeeperContact, AParryNeverTurnsTheShotBackTowardsHisGoal) {
  // The sample's parry: pushed to his side (x), up and forward, away from his goal (z).
  testkit::BankImage img;
  testkit::BankSequence clip = testkit::bankCellClip("PARRY", 20);
  testkit::BankEvent push;
  push.type = 55;
  push.tick = 10;
  push.values.assign(14, 0);
  push.values[3] = testkit::bankFloatBits(0.8f);
  push.values[4] = testkit::bankFloatBits(0.3f);
  push.values[5] = testkit::bankFloatBits(0.5f);
  clip.events = {push};
  img.sequences.push_back(clip);
  img.roots.resize(1);
  const char* error = nullptr;
  Animation::SequenceBank* bank = bank_fixture::Open(32, img, &error);
  ASSERT_NE(bank, nullptr) << (error ? error : "");
  Animation::g_globalSequenceBank = bank;
  tunables_.SetFloat("GK_DEFLECT_SKILL", 0.2f);  // a poor touch: the error is large
  const float l = g_fieldGeometry.halfLength;
  keeper_->actor->position = {0.0f, 0.0f, -l + 30.0f};
  keeper_->actor->heading = 0.0f;  // facing upfield, his goal behind him
  SIMRAND_seed(7);  // each parry draws its own error
  for (int32_t shot = 0; shot < 40; ++shot) {
    SCOPED_TRACE(shot);
    Kick({40.0f, 60.0f, -l + 40.0f}, {-5.0f, 0.0f, -25.0f});  // a hard shot at his goal
    GK_setSaveSequence(keeper_, "PARRY");
    GK_setSaveKind(keeper_, GK_KIND_DEFLECT);
    KEEPER_deflectBall(keeper_);
    EXPECT_GT(g_ballSim.velocity.z, 0.0f);
    EXPECT_EQ(GK_getLastReleaseTick(keeper_), g_aiEngine.matchTick);
  }
  // A punch is pushed off his hands as the move has it, and he stays clear of it three ticks longer.
  Kick({40.0f, 140.0f, -l + 40.0f}, {-5.0f, 0.0f, -25.0f});
  GK_setSaveKind(keeper_, GK_KIND_COLLECT_HIGH);
  KEEPER_deflectBall(keeper_);
  EXPECT_GT(g_ballSim.velocity.z, 0.0f);
  EXPECT_EQ(GK_getLastReleaseTick(keeper_), g_aiEngine.matchTick + 3);
  Animation::g_globalSequenceBank = nullptr;
  bank_fixture::End(bank);
}

// A double save's reach point: at a post the save ends; elsewhere the ball is carried on from it.
TEST_F(KeeperContact, AReachPointAtAPostEndsTheSave) {
  // One save clip whose reach event (type 28, tick 5, running to tick 10) lies 30 straight ahead at 60.
  testkit::BankImage img;
  testkit::BankSequence clip = testkit::bankCellClip("DOUBLE_SAVE", 20);
  float angle = 0.0f;
  uint32_t angleBits = 0;
  std::memcpy(&angleBits, &angle, sizeof angleBits);
  clip.events = {testkit::bankIntEvent(28, 5, {10u, angleBits, 0u, 30u, 60u})};
  img.sequences.push_back(clip);
  img.roots.resize(1);
  const char* error = nullptr;
  Animation::SequenceBank* bank = bank_fixture::Open(32, img, &error);
  ASSERT_NE(bank, nullptr) << (error ? error : "");
  Animation::g_globalSequenceBank = bank;
  const float l = g_fieldGeometry.halfLength;
  struct Case {
    float reachX;
    bool ends;
  } kCases[] = {{SAVE_POST_X, true}, {SAVE_POST_X - 40.0f, false}};
  for (const Case& c : kCases) {
    GK_resetAll();
    Plan(GK_KIND_CATCH, 0.0f, 50);
    const int32_t serial = g_ballSim.flightSerial;
    GK_setSaveSequence(keeper_, "DOUBLE_SAVE");
    GK_setAnimHeading(keeper_, 0.25f);  // along +x
    const Vec3 origin{c.reachX - 30.0f, 0.0f, -l + 5.0f};
    GK_setAnimOrigin(keeper_, &origin);
    GK_addReachTick(keeper_, g_aiEngine.matchTick);
    KEEPER_saveStateUpdate(keeper_);
    EXPECT_EQ(GK_getMoveCommitted(keeper_), c.ends ? 0 : 1) << c.reachX;
    EXPECT_EQ(g_ballSim.flightSerial != serial, !c.ends) << c.reachX;
  }
  GK_resetAll();
  Animation::g_globalSequenceBank = nullptr;
  bank_fixture::End(bank);
}

// ---------------------------------------------------------------------------------------------------
// Back into a run group after a save

// An animated keeper in the middle of a save clip, with the run groups he returns to.
class KeeperRecovery : public KeeperContact {
 protected:
  void SetUp() override {
    KeeperContact::SetUp();
    testkit::BankImage img;
    bodytest::AddWalkingGroups(img, {"PLAYER_WALK_MG", "PHASE_MARKING_05", "KEEPER_NO_BALL_ANTICIPATION01_05"});
    img.sequences.push_back(testkit::bankCellClip("SAVE", 40));
    ASSERT_TRUE(bodies_.Open(img, 32));
    saved_ = g_moveGroups;
    g_moveGroups.marking[0] = bodies_.bank->FindByName("PHASE_MARKING_05")->index;
    g_moveGroups.keeperAnticipation = bodies_.bank->FindByName("KEEPER_NO_BALL_ANTICIPATION01_05")->index;
    body_ = bodies_.Animate(keeper_);
    ASSERT_NE(body_, nullptr);
    const Vec3 at = *keeper_->Position();
    AiPlayer::PlaceAt(keeper_, &at);
    bodies_.PlayClip(keeper_, "SAVE");
    ASSERT_EQ(MOVEGROUP_playing(keeper_), SEQUENCE_NONE);
  }
  void TearDown() override {
    bodies_.Close();
    g_moveGroups = saved_;
    KeeperContact::TearDown();
  }
  bodytest::AnimatedBodies bodies_;
  Animation::MatchActor* body_ = nullptr;
  SharedMoveGroups saved_{};
};

// Each way back names its own blend: a recovery on his feet into his run, a collection that came to
// nothing into the anticipation group.
TEST_F(KeeperRecovery, HeBlendsBackIntoHisRunOverTheTicksOfHisWayBack) {
  // The fixture's bodies have no skeleton: this tick's cached pose gets both ankles under him.
  body_->Update(0.0f, false);
  float* pose = const_cast<float*>(body_->GetWorldPose());
  ASSERT_NE(pose, nullptr);
  for (int32_t ankle : {20, 24}) {
    pose[ankle * 16 + 12] = keeper_->Position()->x;
    pose[ankle * 16 + 13] = 0.0f;
    pose[ankle * 16 + 14] = keeper_->Position()->z;
  }
  ASSERT_TRUE(GK_feetPlanted(keeper_));
  EXPECT_TRUE(KEEPER_endSave(true, keeper_));
  EXPECT_EQ(MOVEGROUP_playing(keeper_), g_moveGroups.marking[0]);
  EXPECT_FLOAT_EQ(body_->Channel()->GetBlendTicks(), 6.0f);

  // The collection: the ball was played by him since the plan and lies far from its contact point.
  bodies_.PlayClip(keeper_, "SAVE");
  Plan(GK_KIND_COLLECT_NO_HANDS, 200.0f, 20);
  keeper_->actionState.state = ACTIONSTATE_KEEPER_COLLECT;
  GK_setPlanFlight(keeper_, g_ballSim.flightSerial - 1);
  g_ballSim.prevHolder = keeper_;
  KEEPER_saveStateUpdate(keeper_);
  EXPECT_EQ(GK_getSavePlanned(keeper_), 0);
  EXPECT_EQ(MOVEGROUP_playing(keeper_), g_moveGroups.keeperAnticipation);
  EXPECT_FLOAT_EQ(body_->Channel()->GetBlendTicks(), 4.0f);
}

// With the ball held far away he drops his ready pose only from his own run group: from a turn clip
// or another group he keeps it until he is back in his run.
TEST_F(KeeperRecovery, OnlyHisRunGroupDropsTheReadyPoseWhenTheBallIsFar) {
  AiPlayer* holder = TEAM_getPlayer(1, 9);
  holder->actor->position = {0.0f, 0.0f, 600.0f};  // 3200 from him
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  const uint16_t walk = bodies_.bank->FindByName("PLAYER_WALK_MG")->index;
  const struct {
    uint16_t group;  // SEQUENCE_NONE: the save clip
    bool dropped;
  } kCases[] = {{g_moveGroups.marking[0], true}, {walk, false}, {SEQUENCE_NONE, false}};
  for (const auto& c : kCases) {
    AiPlayer::SetActionState(keeper_, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
    keeper_->actionState.phase = 1;
    if (c.group != SEQUENCE_NONE) MOVEGROUP_switch(keeper_, c.group, 0.0f);
    else bodies_.PlayClip(keeper_, "SAVE");
    ASSERT_EQ(MOVEGROUP_playing(keeper_), c.group);
    Kick(holder->actor->position, {0.0f, 0.0f, 0.0f});
    BALL_giveToPlayer(holder, false);
    GK_setReady(keeper_, true);
    GK_playUpdate(keeper_);
    EXPECT_EQ(keeper_->keeperIdleShown == 0, c.dropped) << c.group;
  }
}

// At the start tick of a collection the move plays at its own heading; its reach and contact points
// are placed from that heading, not from the way he faced on his run (towards the ball).
TEST_F(KeeperRecovery, ACollectionMovePlacesItsPointsFromTheHeadingItPlaysAt) {
  Kick({0.0f, 0.0f, -2300.0f}, {0.0f, 0.0f, -2.0f});
  keeper_->actor->heading = 0.0f;
  const Vec3 origin{keeper_->Position()->x, 0.0f, keeper_->Position()->z + 20.0f};
  GK_setSaveSequence(keeper_, "SAVE");
  GK_setCollectOrigin(keeper_, &origin);
  GK_setCollectTick(keeper_, 10);
  GK_setContactTick(keeper_, g_aiEngine.matchTick + 10);
  GK_setCollectHeading(keeper_, 0.3f);
  GK_setCollectSpeed(keeper_, 8.0f);
  GK_setCollectPlanned(keeper_, 1);
  GK_setSavePlanned(keeper_, 1);
  GK_setMoveCommitted(keeper_, 1);
  GK_setPlanFlight(keeper_, g_ballSim.flightSerial);
  AiPlayer::SetActionState(keeper_, ACTIONSTATE_KEEPER_COLLECT_RUN, false, 0, 0);
  GK_state15Update(keeper_);
  ASSERT_EQ(keeper_->actionState.state, ACTIONSTATE_KEEPER_COLLECT);
  EXPECT_NEAR(GK_getAnimHeading(keeper_), 0.3f, 1e-4f);
}

}  // namespace

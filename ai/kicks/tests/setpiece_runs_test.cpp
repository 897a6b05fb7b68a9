// The set-piece runs and marking without animation: a marked pair's shared start delay, the marker's
// goal-side point, the run starts timed to a scheduled touch or to the ball's arrival, a free-kick
// runner who stands after his run, and when a player's set-piece job ends; with animated bodies, a
// jostling pair's way out of the jostle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/kicks/interface.h"
#include "ai/defence/jostle_instance.h"
#include "ai/actions/states/open_play.h"
#include "ai/kicks/setpieces/freekick.h"
#include "ai/kicks/setpieces/setpiece_runs.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/setpieces/restart.h"
#include "match/tests/bodies_fixture.h"

namespace {

// Team 0 takes a corner at +z. Each runner's layout step is two points: where he holds and where his
// run ends. A role pairs the attacker of team 0 and the defender of team 1 given the same place.
class SetPieceRuns : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    std::memset(static_cast<void*>(&g_setPieceRestart), 0, sizeof g_setPieceRestart);
    g_aiEngine.gameState = AI_GS_CORNER;
    g_aiEngine.restartTeam = 0;
    g_ballSim.livePos = {1700.0f, 0.0f, 2600.0f};
    g_ballSim.flightSerial = 7;
  }
  void TearDown() override {
    std::memset(static_cast<void*>(&g_setPieceRestart), 0, sizeof g_setPieceRestart);
    TwoTeams::TearDown();
  }
  // Gives the player of team t at place i a two-point route in role r (roles 0..3 of this fixture).
  void Route(int32_t t, int32_t i, int32_t r, Vec3 hold, Vec3 end) {
    const int32_t n = t * TEAM_PLAYERS + i;
    keys[n][0] = {hold, 0, 0.0f, 0};
    keys[n][1] = {end, 0, 0.0f, 0};
    steps[n] = SetPlayStep{{t, 3, i}, 0, 2, 0, keys[n]};
    roles[r].id = 5;
    entries[n] = RestartStep{hold, &steps[n], &roles[r]};
    g_setPieceRestart.assignments[t][i - 1] = {TEAM_getPlayer(t, i), &entries[n]};
  }
  static SetPieceRunScratch* S(AiPlayer* p) { return SETPIECE_runScratch(p); }

  SetPlayKey keys[2 * TEAM_PLAYERS][2] = {};
  SetPlayStep steps[2 * TEAM_PLAYERS] = {};
  SetPlayRole roles[4] = {};
  RestartStep entries[2 * TEAM_PLAYERS] = {};
};

TEST_F(SetPieceRuns, MarkedPairSharesOneStartDelay) {
  Route(0, 3, 0, {300.0f, 0.0f, 2000.0f}, {200.0f, 0.0f, 2500.0f});
  Route(1, 3, 0, {280.0f, 0.0f, 2100.0f}, {190.0f, 0.0f, 2560.0f});
  Route(0, 4, 1, {-300.0f, 0.0f, 2000.0f}, {-200.0f, 0.0f, 2500.0f});
  AiPlayer* attacker = TEAM_getPlayer(0, 3);
  AiPlayer* marker = TEAM_getPlayer(1, 3);
  AiPlayer* loner = TEAM_getPlayer(0, 4);
  for (AiPlayer* p : {attacker, loner, marker}) SETPIECE_POSITION_enter(p, 0);
  for (AiPlayer* p : {attacker, loner, marker}) ASSERT_EQ(p->actionState.state, ACTIONSTATE_SETPIECE_POSITION);
  EXPECT_EQ(S(attacker)->startDelay, S(marker)->startDelay);
  EXPECT_EQ(S(marker)->markedOpponent, attacker->index);
  EXPECT_EQ(S(marker)->isDefender, 1);
  EXPECT_EQ(S(attacker)->isDefender, 0);
  // Nobody to mark: no delay. At a corner everybody starts on his slot, and his run ends on the ground.
  EXPECT_EQ(S(loner)->markedOpponent, -1);
  EXPECT_EQ(S(loner)->startDelay, 0);
  EXPECT_FLOAT_EQ(attacker->Position()->x, 300.0f);
  EXPECT_FLOAT_EQ(S(attacker)->view.finalPoint.z, 2500.0f);
  EXPECT_EQ(S(attacker)->view.kickSerial, -1);
}

TEST_F(SetPieceRuns, PostGuardSetsOffAtOnce) {
  Route(1, 2, 0, {210.0f, 0.0f, 2620.0f}, {210.0f, 0.0f, 2620.0f});
  Route(0, 2, 0, {250.0f, 0.0f, 2300.0f}, {250.0f, 0.0f, 2500.0f});
  SETPIECE_POSITION_enter(TEAM_getPlayer(0, 2), 0);
  SETPIECE_POSITION_enter(TEAM_getPlayer(1, 2), 1);
  EXPECT_EQ(S(TEAM_getPlayer(1, 2))->startDelay, 0);
  EXPECT_EQ(S(TEAM_getPlayer(1, 2))->view.postGuard, 1);
  EXPECT_EQ(S(TEAM_getPlayer(1, 2))->watchBall, 0);
}

TEST(SetPieceMarking, GoalSideDistanceAndLeadFollowTheMarkingAttribute) {
  struct Case {
    float marking, back, lead;
  } cases[] = {{1.0f, 96.0f, 50.0f}, {0.0f, 160.0f, 20.0f}, {0.5f, 128.0f, 35.0f}};
  const Vec3 man{100.0f, 0.0f, 500.0f}, r{1.0f, 0.0f, 2.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marking);
    float back = 0.0f, lead = 0.0f;
    SETPIECE_markOffsets(c.marking, &back, &lead);
    EXPECT_FLOAT_EQ(back, c.back);
    EXPECT_FLOAT_EQ(lead, c.lead);
    // Side 1 defends +z, side 0 -z: the marker stands between his man and his own goal.
    for (int32_t side : {0, 1}) {
      const Vec3 t = SETPIECE_markTarget(&man, &r, c.marking, side);
      const float s = side == 1 ? 1.0f : -1.0f;
      EXPECT_FLOAT_EQ(t.x, 80.0f + c.lead);
      EXPECT_FLOAT_EQ(t.z, 500.0f + s * c.back + 2.0f * c.lead);
    }
  }
}

TEST_F(SetPieceRuns, RunsStartShortlyBeforeAScheduledTouchWhateverTheDistance) {
  Route(0, 3, 0, {300.0f, 0.0f, 2000.0f}, {200.0f, 0.0f, 2500.0f});
  Route(0, 4, 1, {-900.0f, 0.0f, 500.0f}, {-200.0f, 0.0f, 2500.0f});
  Route(1, 3, 0, {280.0f, 0.0f, 2100.0f}, {190.0f, 0.0f, 2560.0f});
  AiPlayer* runners[] = {TEAM_getPlayer(0, 3), TEAM_getPlayer(0, 4), TEAM_getPlayer(1, 3)};
  for (AiPlayer* p : runners) SETPIECE_POSITION_enter(p, 0);
  const int32_t touch = g_aiEngine.matchTick + 40;
  BALL_scheduleTouch(TEAM_getPlayer(0, 9), touch, &g_ballSim.livePos);
  for (int32_t round = 0; round < 10; ++round) {
    SETPIECE_syncRunStarts(100);
    for (AiPlayer* p : runners) {
      EXPECT_GE(S(p)->view.runStartTick, touch - 59);
      EXPECT_LE(S(p)->view.runStartTick, touch - 10);
    }
  }
}

TEST_F(SetPieceRuns, WithoutATouchTheRunIsTimedToArriveWithTheBall) {
  Route(0, 3, 0, {300.0f, 0.0f, 2000.0f}, {200.0f, 0.0f, 2500.0f});
  Route(0, 4, 1, {-900.0f, 0.0f, 500.0f}, {-200.0f, 0.0f, 2500.0f});
  AiPlayer* nearRunner = TEAM_getPlayer(0, 3);
  AiPlayer* farRunner = TEAM_getPlayer(0, 4);
  SETPIECE_POSITION_enter(nearRunner, 0);
  SETPIECE_POSITION_enter(farRunner, 0);
  SETPIECE_syncRunStarts(300);
  EXPECT_LT(S(farRunner)->view.runStartTick, S(nearRunner)->view.runStartTick);
  EXPECT_LE(S(nearRunner)->view.runStartTick, g_aiEngine.matchTick + 300);
}

TEST_F(SetPieceRuns, AfterHisRunAtAFreeKickHeStandsFacingTheBall) {
  g_aiEngine.gameState = AI_GS_FREEKICK;
  Route(0, 3, 0, {300.0f, 0.0f, 2000.0f}, {200.0f, 0.0f, 2500.0f});
  AiPlayer* p = TEAM_getPlayer(0, 3);
  SETPIECE_POSITION_enter(p, 0);
  S(p)->view.runStartTick = 0;
  p->actionState.phase = SETPIECE_PHASE_AFTER;
  S(p)->arrivalTick = g_aiEngine.matchTick;
  const Vec3 target = p->actor->moveTarget;
  for (int32_t t = 0; t < 100; ++t) {
    ++p->actionState.ticksInState;
    ++g_aiEngine.matchTick;
    SETPIECE_positionUpdate(p);
    ASSERT_EQ(p->actionState.state, ACTIONSTATE_SETPIECE_POSITION);
    EXPECT_EQ(p->actor->desiredSpeed, 0.0f);
    EXPECT_EQ(p->actor->moveTarget.x, target.x);
    EXPECT_EQ(p->actor->moveTarget.z, target.z);
  }
}

// On his route a runner slows to a stop only at a point he is to wait at; one without a wait is run
// through. A layoff partner going back to his place after the layoff does so at the set acceleration.
TEST_F(SetPieceRuns, RouteStopsOnlyWhereHeWaitsAndALayoffPartnerWalksBackSteadily) {
  g_aiEngine.gameState = AI_GS_FREEKICK;
  AiPlayer* p = TEAM_getPlayer(0, 3);
  for (int32_t wait : {0, 20}) {
    Route(0, 3, 0, {300.0f, 0.0f, 2000.0f}, {200.0f, 0.0f, 2500.0f});
    keys[3][0].c = wait;
    p->actor->position = {1000.0f, 0.0f, 1000.0f};
    SETPIECE_POSITION_enter(p, 0);
    ++p->actionState.ticksInState;
    SETPIECE_positionUpdate(p);
    ASSERT_EQ(p->actionState.phase, SETPIECE_PHASE_ROUTE);
    EXPECT_EQ(p->actor->moveTargetMode, wait > 0 ? 1 : 0) << "wait " << wait;
    EXPECT_FLOAT_EQ(p->actor->moveTarget.z, 2000.0f);
  }
  p->actionState.previousState = ACTIONSTATE_FREEKICK_FOOT_ON_BALL;
  p->actor->acceleration = 2.0f;
  ++p->actionState.ticksInState;
  SETPIECE_positionUpdate(p);
  EXPECT_FLOAT_EQ(p->actor->acceleration, 0.4f);
}

TEST_F(SetPieceRuns, JobEndsWhenTheBallIsHeldOrPlayedOrLongAfterArriving) {
  Route(0, 3, 0, {300.0f, 0.0f, 2000.0f}, {200.0f, 0.0f, 2500.0f});
  AiPlayer* p = TEAM_getPlayer(0, 3);
  SETPIECE_POSITION_enter(p, 0);
  // Before the kick the job holds.
  EXPECT_TRUE(SETPIECE_keepPosition(p));
  // The kick is in the air, 10 ticks old and untouched.
  S(p)->view.kickSerial = g_ballSim.flightSerial;
  g_ballSim.flightAge = 10;
  g_ballSim.livePos = {0.0f, 100.0f, 2000.0f};
  EXPECT_TRUE(SETPIECE_keepPosition(p));
  // Played on in the middle: over.
  g_ballSim.flightSerial += 1;
  g_ballSim.flightAge = 40;
  EXPECT_FALSE(SETPIECE_keepPosition(p));
  // Still wide by the defenders' area and loose: his job holds.
  g_ballSim.livePos = {1400.0f, 0.0f, 2500.0f};
  EXPECT_TRUE(SETPIECE_keepPosition(p));
  // ... until 120 ticks after his arrival.
  S(p)->arrivalTick = g_aiEngine.matchTick - 121;
  EXPECT_FALSE(SETPIECE_keepPosition(p));
  S(p)->arrivalTick = 0;
  // A keeper holding the ball ends it at once.
  g_ballSim.holder = TEAM_getPlayer(1, 0);
  g_ballSim.ballFlags |= BALL_BF_HOLD;
  EXPECT_FALSE(SETPIECE_keepPosition(p));
  g_ballSim.holder = nullptr;
}

// An attacker of team 0 and his marker of team 1 stand 20 apart at their holding points, with animated
// bodies on a bank of one walking clip, a running move group (their own locomotion) and the standing
// jostle group.
class SetPieceJostle : public SetPieceRuns {
 protected:
  void SetUp() override {
    SetPieceRuns::SetUp();
    testkit::BankImage img;
    bodytest::AddWalkingGroups(img, {"RUN_MG", "STAND_JOSTLE_MG"});
    ASSERT_TRUE(bodies.Open(img, 64));
    bank = bodies.bank;
    savedGroups = g_moveGroups;
    g_moveGroups.standJostle = bank->FindByName("STAND_JOSTLE_MG")->index;
    g_moveGroups.markingCorner = SEQUENCE_NONE;
    Route(0, 3, 0, {300.0f, 0.0f, 2000.0f}, {200.0f, 0.0f, 2500.0f});
    Route(1, 3, 0, {300.0f, 0.0f, 2020.0f}, {190.0f, 0.0f, 2560.0f});
    attacker = TEAM_getPlayer(0, 3);
    marker = TEAM_getPlayer(1, 3);
    for (AiPlayer* q : {attacker, marker}) {
      ASSERT_NE(bodies.Animate(q), nullptr);
      q->phaseMoveGroup = bank->FindByName("RUN_MG")->index;
    }
    for (AiPlayer* q : {attacker, marker}) SETPIECE_POSITION_enter(q, 0);
  }
  void TearDown() override {
    bodies.Close();
    g_moveGroups = savedGroups;
    SetPieceRuns::TearDown();
  }
  static bool Jostles(const AiPlayer* p) {
    const Animation::SequenceInstance* i = ACTION_playing(p);
    return i != nullptr && i->TypeId() == JostleInstance::StaticTypeId();
  }
  // The pair's route step at the first tick the attacker may move: his jostle with the marker starts.
  void StartJostle() {
    S(attacker)->startDelay = 0;
    attacker->actionState.ticksInState = 1;
    ++g_aiEngine.matchTick;
    SETPIECE_positionUpdate(attacker);
    ASSERT_EQ(attacker->actionState.phase, SETPIECE_PHASE_JOSTLE);
    ASSERT_TRUE(Jostles(attacker));
    AiPlayer::SetDesiredSpeed(attacker, 0.0f);
  }

  bodytest::AnimatedBodies bodies;
  Animation::SequenceBank* bank = nullptr;
  SharedMoveGroups savedGroups{};
  AiPlayer* attacker = nullptr;
  AiPlayer* marker = nullptr;
};

// A jostle holds the body where it stands whatever its move target: a jostling player who is sent
// elsewhere (the free-kick taker's layoff partner walking to the ball) or who starts his run must run
// again, or he never arrives and the restart waits for him for ever.
TEST_F(SetPieceJostle, AJostlingPlayerSentAwayOrStartingHisRunRunsAgain) {
  struct Case {
    const char* what;
    void (*leave)(AiPlayer* attacker);
    int32_t state;
  } cases[] = {
      {"called as the layoff partner",
       [](AiPlayer* p) {
         g_aiEngine.gameState = AI_GS_FREEKICK;
         FOOTONBALL_enter(p, nullptr);
       },
       ACTIONSTATE_FREEKICK_FOOT_ON_BALL},
      {"his run starts",
       [](AiPlayer* p) {
         S(p)->view.runStartTick = g_aiEngine.matchTick;
         ++p->actionState.ticksInState;
         SETPIECE_positionUpdate(p);
       },
       ACTIONSTATE_SETPIECE_POSITION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AiPlayer::SetActionState(attacker, ACTIONSTATE_PLAY, false, 0, 0);
    SETPIECE_POSITION_enter(attacker, 0);
    StartJostle();
    c.leave(attacker);
    EXPECT_EQ(attacker->actionState.state, c.state);
    EXPECT_FALSE(Jostles(attacker));
    EXPECT_EQ(MOVEGROUP_playing(attacker), attacker->phaseMoveGroup);
  }
}

}  // namespace

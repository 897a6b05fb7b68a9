// The referee and linesmen: the referee's target in play and at stoppages, keeping out of the players'
// way, standing at the bench while hidden; the linesmen's restart places and their parking while hidden.
#include "match/players/body_links.h"
#include "match/rules/officials.h"

#include <gtest/gtest.h>

#include <cmath>

#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/analysis/notify.h"
#include "match/rules/rules.h"
#include "match/tests/match_fixture.h"

namespace {

class Officials : public ::testing::Test {
 protected:
  void SetUp() override {
    matchtest::Tunables();
    MATCH_linkBodies(false);
    ASSERT_TRUE(FIELD_init(3456.0f, 5040.0f, 0, 0));  // W 1728, L 2520
    ASSERT_TRUE(AI_createTeams());
    for (int t = 0; t < 2; ++t) TEAM_get(t)->playerCount = 0;
    TEAM_setSide(0, 0);
    TEAM_setSide(1, 1);
    ASSERT_TRUE(REFEREE_create());
    ASSERT_TRUE(LINESMEN_create());
    g_aiEngine.refereeShown = 1;
    g_aiEngine.linesmenShown = 1;
    g_aiEngine.engineFlags = 0;
    g_aiEngine.restartTaker = nullptr;
    g_ballSim.holder = nullptr;
    g_ballSim.lastToucher = nullptr;
    REFEREE_matchStart();
    LINESMEN_matchStart();
  }
  void TearDown() override {
    REFEREE_destroy();
    LINESMEN_destroy();
    AI_destroyTeams();
  }
  static void PlaceReferee(float x, float z) {
    const Vec3 at{x, 0.0f, z};
    BODY_setPosition(g_referee.body, &at);
  }
};

TEST(OfficialsMaths, WrapTurns01) {
  const float cases[][2] = {{-0.25f, 0.75f}, {1.0f, 0.0f}, {0.99995f, 0.0f}, {0.3f, 0.3f}, {2.25f, 0.25f}};
  for (const auto& c : cases) EXPECT_NEAR(AIMATH_wrapTurns01(c[0]), c[1], 1e-6f) << c[0];
}

TEST_F(Officials, DiagonalTargetInPlay) {
  PlaceReferee(400.0f, 1250.0f);  // 384..528 from the ball, the ball clear of his path
  g_referee.lastTarget = {0.0f, 0.0f, 0.0f};
  const Vec3 ball{0.0f, 0.0f, 1000.0f};
  Vec3 t;
  REFEREE_computePlayTarget(&ball, &t);
  EXPECT_FLOAT_EQ(t.x, 625.0f);
  EXPECT_FLOAT_EQ(t.y, 0.0f);
  EXPECT_FLOAT_EQ(t.z, 1250.0f);
  // Far from play he runs to 580.8 short of the ball, fast when far behind in z.
  PlaceReferee(0.0f, -1000.0f);
  REFEREE_computePlayTarget(&ball, &t);
  EXPECT_NEAR(t.z, 1000.0f - 580.8f, 1e-3f);
  EXPECT_FLOAT_EQ(g_referee.body->desiredSpeed, 9.5f);
  // The target stays inside the penalty lines.
  const Vec3 deep{0.0f, 0.0f, 2400.0f};
  PlaceReferee(0.0f, 2400.0f - 450.0f);
  REFEREE_computePlayTarget(&deep, &t);
  EXPECT_LE(t.z, 2520.0f - 864.0f);
}

TEST_F(Officials, StepsAwayFromANearbyPlayer) {
  TEAM_get(0)->playerCount = 1;
  const Vec3 at{0.0f, 0.0f, 100.0f};
  AiPlayer::PlaceAt(TEAM_getPlayer(0, 0), &at);
  PlaceReferee(0.0f, 0.0f);
  const Vec3 ball{0.0f, 0.0f, 1000.0f};
  Vec3 t;
  REFEREE_computePlayTarget(&ball, &t);
  EXPECT_NEAR(t.z, -100.0f * 76.0f / 100.01f, 1e-3f);
  EXPECT_FLOAT_EQ(t.x, 0.0f);
}

TEST_F(Officials, HiddenRefereeStandsAtTheBench) {
  g_aiEngine.refereeShown = 0;
  for (int32_t state : {AI_GS_IN_PLAY, AI_GS_CORNER, AI_GS_KICKOFF, AI_GS_FREEKICK}) {
    g_aiEngine.gameState = state;
    ASSERT_TRUE(REFEREE_placeForState(state));
    EXPECT_FLOAT_EQ(g_referee.body->moveTarget.x, 1728.0f + 720.0f) << state;
    EXPECT_FLOAT_EQ(g_referee.body->moveTarget.z, -80.0f) << state;
  }
}

TEST_F(Officials, RefereeRestartPlaces) {
  g_aiEngine.restartSpot = {100.0f, 0.0f, -2000.0f};
  REFEREE_placeForState(AI_GS_PENALTY);
  EXPECT_FLOAT_EQ(g_referee.body->moveTarget.x, 100.0f - 384.0f);
  EXPECT_FLOAT_EQ(g_referee.body->moveTarget.z, -2000.0f - 144.0f);
  EXPECT_LE(g_referee.body->desiredSpeed, 7.0f);
  g_aiEngine.clock.kickOffTeam = 1;
  REFEREE_placeForState(AI_GS_KICKOFF);
  EXPECT_NEAR(g_referee.body->moveTarget.x, 0.7142857f * 480.0f, 1e-3f);
  EXPECT_NEAR(g_referee.body->moveTarget.z, -0.7142857f * 480.0f, 1e-3f);
  // Moving, he walks there at his desired speed.
  PlaceReferee(0.0f, 0.0f);
  BODY_setDesiredSpeed(g_referee.body, 5.0f);
  OFFICIALS_stepBody(g_referee.body);
  EXPECT_NEAR(OFFICIALS_bodySpeed(g_referee.body), 5.0f, 1e-4f);
}

TEST_F(Officials, LinesmenAtAThrowIn) {
  g_aiEngine.gameState = AI_GS_THROWIN;
  struct Case {
    float outZ, want1, want0;
  } cases[] = {{100.0f, -92.0f, 292.0f}, {2500.0f, 0.0f, 2308.0f}, {-2500.0f, -2308.0f, 0.0f}};
  for (const Case& c : cases) {
    g_ballSim.outPoint = {1728.0f, 0.0f, c.outZ};
    Vec3 p1, p0;
    LINESMEN_restartPlace(1, &p1);
    LINESMEN_restartPlace(0, &p0);
    EXPECT_FLOAT_EQ(p1.z, c.want1) << c.outZ;
    EXPECT_FLOAT_EQ(p0.z, c.want0) << c.outZ;
    EXPECT_FLOAT_EQ(p1.x, 1728.0f + 48.0f);
    EXPECT_FLOAT_EQ(p0.x, -(1728.0f + 48.0f));
  }
}

TEST_F(Officials, CornerAtThePositiveEnd) {
  g_aiEngine.gameState = AI_GS_CORNER;
  g_aiEngine.restartSpot = {1728.0f, 0.0f, 2520.0f};
  // Team 0 defends the -z end and attacks towards linesman 0's; team 1 the other way round. Each team's
  // line lies at the end it defends; a linesman follows the line the team attacking his end faces.
  TEAM_get(0)->opponent = TEAM_get(1);
  TEAM_get(1)->opponent = TEAM_get(0);
  TEAM_get(0)->offsideFlag = 1;
  TEAM_get(0)->offsideLine = -1500.0f;
  TEAM_get(1)->offsideFlag = 1;
  TEAM_get(1)->offsideLine = 1900.0f;
  Vec3 p0, p1;
  LINESMEN_restartPlace(0, &p0);
  LINESMEN_restartPlace(1, &p1);
  EXPECT_FLOAT_EQ(p0.z, 2520.0f - 168.0f);
  EXPECT_FLOAT_EQ(p1.z, -1500.0f);  // keeps following his offside line
  EXPECT_EQ(LINESMEN_watchedTeam(1), 1);
}

TEST_F(Officials, EventsAndHiddenLinesmen) {
  // Parked off the pitch at the match start; hidden, they stay there.
  g_aiEngine.linesmenShown = 0;
  g_ballSim.holder = TEAM_getPlayer(0, 0);
  TEAM_get(0)->playerCount = 11;
  for (int k = 0; k < 5; ++k) LINESMEN_update();
  for (const Linesman& l : g_linesmen) {
    EXPECT_FLOAT_EQ(l.body->position.x, 10000.0f);
    EXPECT_FLOAT_EQ(l.body->position.z, 10000.0f);
  }
  // A throw-in signalled on linesman 1's side: he goes to his place, the other follows play.
  g_aiEngine.linesmenShown = 1;
  const Vec3 l1{1776.0f, 0.0f, 0.0f}, l0{-1776.0f, 0.0f, 0.0f};
  BODY_setPosition(g_linesmen[1].body, &l1);
  BODY_setPosition(g_linesmen[0].body, &l0);
  g_ballSim.livePos = {1700.0f, 0.0f, 100.0f};
  LINESMEN_onEvent(60, nullptr);
  EXPECT_EQ(g_linesmen[1].state, 2);
  EXPECT_EQ(g_linesmen[0].state, 1);
  LINESMEN_onEvent(0, nullptr);
  EXPECT_EQ(g_linesmen[0].state, 1);
  EXPECT_EQ(g_linesmen[1].state, 1);
  LINESMEN_update();
  EXPECT_FLOAT_EQ(g_linesmen[1].body->moveTarget.x, 1776.0f);
}

}  // namespace

namespace {

TEST_F(Officials, TheStoppageNotificationComesDownUnlessTheRefereeSignals17) {
  NOTIFY_reset();
  const RulesState saved = g_rules;
  int32_t& signal = g_rules.refereeSignal[0];
  const int32_t values[4] = {0, 0, 0, 0};
  ASSERT_TRUE(NOTIFY_add(nullptr, 7, 190, values));
  g_referee.notificationWord = 1;
  g_aiEngine.lookAtPlayer = reinterpret_cast<AiPlayer*>(&signal);
  signal = 17;
  REFEREE_update();
  EXPECT_TRUE(NOTIFY_isShowing(-1, 7));
  EXPECT_EQ(g_aiEngine.lookAtPlayer, nullptr);
  signal = 3;
  REFEREE_update();
  EXPECT_FALSE(NOTIFY_isShowing(-1, 7));
  EXPECT_EQ(g_referee.notificationWord, 0);
  g_rules = saved;
}

TEST_F(Officials, AtAPeriodsEndTheRefereeWalksToTheBench) {
  PlaceReferee(0.0f, 0.0f);
  REFEREE_placeForState(AI_GS_PERIOD_OVER);
  EXPECT_FLOAT_EQ(g_referee.body->moveTarget.x, g_fieldGeometry.halfWidth + 720.0f);
  EXPECT_FLOAT_EQ(g_referee.body->moveTarget.z, -80.0f);
}

}  // namespace

namespace {

// Only a shown referee outside a drill pause picks a new target; otherwise he just finishes his step.
TEST_F(Officials, TheRefereeFollowsPlayOnlyWhenShownAndNotPausedForADrill) {
  struct Case {
    int32_t flags;
    uint8_t shown;
    bool follows;
  } cases[] = {{0, 1, true}, {AI_EF_DRILL_PAUSE, 1, false}, {0, 0, false}, {AI_EF_DRILL_PAUSE, 0, false}};
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_ballSim.livePos = {0.0f, 0.0f, 1000.0f};
  const Vec3 marker{-500.0f, 0.0f, -500.0f};
  for (const Case& c : cases) {
    g_aiEngine.refereePhase = 0;
    g_aiEngine.engineFlags = c.flags;
    g_aiEngine.refereeShown = c.shown;
    PlaceReferee(400.0f, 1250.0f);
    BODY_setMoveTarget(g_referee.body, &marker, 1);
    REFEREE_update();
    const bool moved = g_referee.body->moveTarget.x != marker.x || g_referee.body->moveTarget.z != marker.z;
    EXPECT_EQ(moved, c.follows) << c.flags << " " << int(c.shown);
  }
}

// A foul waved on, a booking owed or an offside noted at the end of one period is forgotten when the
// next starts, the shoot-out included.
TEST_F(Officials, APeriodStartForgetsTheLastPeriodsFoul) {
  const RulesState saved = g_rules;
  TEAM_get(0)->playerCount = 2;
  AiPlayer* offender = TEAM_getPlayer(0, 1);
  for (int32_t kind : {0, 4}) {
    g_rules.foul.offender = offender;
    g_rules.foul.victim = offender;
    g_rules.foul.advantagePending = 1;
    g_rules.foul.bookingPending = 1;
    g_rules.offside[0].receiver = offender;
    g_aiEngine.clock.resultKind = 2;
    g_aiEngine.clock.currentPeriod = 1;
    REFEREE_periodStart(kind);
    EXPECT_EQ(g_rules.foul.offender, nullptr) << kind;
    EXPECT_EQ(g_rules.foul.victim, nullptr) << kind;
    EXPECT_EQ(g_rules.foul.advantagePending, 0) << kind;
    EXPECT_EQ(g_rules.foul.bookingPending, 0) << kind;
    EXPECT_EQ(g_rules.offside[0].receiver, nullptr) << kind;
    EXPECT_EQ(g_aiEngine.clock.resultKind, 0) << kind;
    EXPECT_EQ(g_aiEngine.refereePhase, kind == 4 ? 2 : 0) << kind;
  }
  g_rules = saved;
}

}  // namespace

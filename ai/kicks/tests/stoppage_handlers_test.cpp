// The stoppage handlers: when each ends and what it fires, run through SITUATION_start and the rules'
// per-tick step on the match's two teams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ai/actions/interface.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/shooting/shot_state.h"
#include "ai/actions/states/action_queries.h"
#include "ai/kicks/stoppages/situations.h"
#include "match/analysis/stats.h"
#include "match/core/engine.h"
#include "match/rules/clock.h"
#include "match/rules/rules.h"
#include "ai/team/controller.h"
#include "ai/team/interface.h"
#include "ai/team/mentality.h"
#include "match/squads/subs.h"
#include "match/squads/team_sheet.h"
#include "match/tests/ball_fixture.h"

namespace {

using balltest::CountFired;
using balltest::Fired;
using balltest::LastFired;

class Stoppages : public balltest::BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    balltest::MakeTeams();
    g_rules = RulesState{};
    SITUATION_resetHandlers();
    g_aiEngine.stepTicks = 1;
    static const struct {
      MatchEventId id;
      int32_t size;
    } kHeard[] = {{MEV_FOUL_WHISTLE, 0},           {MEV_PERIOD_TIME_UP, 0},
                  {MEV_OUT_FOR_THROW_IN, 0},       {MEV_FOUL_PUNISHED, sizeof(FoulRecord)},
                  {MEV_FOUL_DECISION, sizeof(FoulDecisionPayload)}, {MEV_FOUL_PLAYED_ON, sizeof(FoulRecord)},
                  {MEV_FOUL_DECISION_DONE, 0},     {MEV_STOPPAGE_SCENE_OVER, 0},
                  {MEV_FOUL_RESTART_DUE, 0},       {MEV_SUBSTITUTION_DUE, 4}};
    for (const auto& h : kHeard) {
      MATCHEVENT_register(h.id, h.size, [](int32_t which, void* payload) {
        balltest::FiredEvent e{which, {}};
        if (payload) std::memcpy(e.payload, payload, static_cast<size_t>(g_matchEventBus.slots[which].payloadSize));
        Fired().push_back(e);
      });
    }
    Fired().clear();
  }
  void TearDown() override {
    for (int32_t side = 0; side < 2; ++side) TEAMSHEET_get(side)->forfeited = 0;
    SITUATION_resetHandlers();
    g_rules = RulesState{};
    AI_destroyTeams();
    BallTest::TearDown();
  }
  // n rules steps: the handler's tick advances, then it runs.
  static void Steps(int n) {
    for (int i = 0; i < n; ++i) {
      ++g_aiEngine.matchTick;
      SITUATION_update();
    }
  }
  // Steps until the handler ends (at most limit); answers the tick it ended on, -1 when it did not.
  static int StepsUntilEnded(int limit) {
    for (int i = 1; i <= limit; ++i) {
      Steps(1);
      if (SITUATION_getActive() == SITUATION_NONE) return i;
    }
    return -1;
  }
  static void Foul(AiPlayer* offender, AiPlayer* victim, int32_t card, Vec3 at) {
    CurrentFoul& f = g_rules.foul;
    f.offender = offender;
    f.victim = victim;
    f.card = card;
    f.position = at;
    g_aiEngine.restartState = AI_GS_FREEKICK;
    g_aiEngine.restartTeam = victim->team->index;
  }
};

// ---------------------------------------------------------------------------------------------------
// Shoot-out kick in flight

struct KickCase {
  const char* name;
  Vec3 ball;
  Vec3 velocity;
  int endsAt;  // steps after the start (0: on the starting call)
};

class ShootoutKicks : public Stoppages, public ::testing::WithParamInterface<KickCase> {};

TEST_P(ShootoutKicks, EndsWhenTheKickIsDecided) {
  const KickCase& c = GetParam();
  const float line = g_fieldGeometry.halfLength;
  g_ballSim.livePos = {c.ball.x, c.ball.y, line + c.ball.z};
  g_ballSim.velocity = c.velocity;
  SITUATION_start(SITUATION_SHOOTOUT_KICK);
  const int ended = SITUATION_getActive() == SITUATION_NONE ? 0 : StepsUntilEnded(400);
  EXPECT_EQ(ended, c.endsAt);
  EXPECT_EQ(CountFired(MEV_OUT_FOR_THROW_IN), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShootoutKicks,
    ::testing::Values(
        // Stopped dead in front of the line: at once.
        KickCase{"DeadInFront", {40.0f, 0.0f, -200.0f}, {0.0f, 0.0f, 0.0f}, 0},
        // Off the post, rolling along the line: the long limit.
        KickCase{"RollingAlongTheLine", {150.0f, 0.0f, -10.0f}, {-0.5f, 0.0f, 0.0f}, 251},
        // Still rolling well in front of the line: the short limit.
        KickCase{"RollingShort", {0.0f, 0.0f, -400.0f}, {0.2f, 0.0f, 0.0f}, 96},
        KickCase{"BeyondTheLine", {0.0f, 0.0f, 60.0f}, {0.0f, 0.0f, 3.0f}, 0},
        KickCase{"WideOfTheGoal", {260.0f, 0.0f, -10.0f}, {3.0f, 0.0f, 0.0f}, 0}),
    [](const ::testing::TestParamInfo<KickCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------------
// Fouls and cards

TEST_F(Stoppages, ASecondYellowIsShownRedAndTheSendingOffWaitsForTheNextStep) {
  AiPlayer* off = TEAM_getPlayer(0, 5);
  AiPlayer* victim = TEAM_getPlayer(1, 7);
  STATS_bookPlayer(0, off->index, 1);
  ASSERT_TRUE(STATS_hasYellowCard(off));
  Foul(off, victim, 1, {0.0f, 0.0f, 500.0f});
  SITUATION_start(SITUATION_FOUL_WHISTLE);
  const balltest::FiredEvent* decision = LastFired(MEV_FOUL_DECISION);
  ASSERT_NE(decision, nullptr);
  EXPECT_EQ(balltest::At<int32_t>(*decision, offsetof(FoulDecisionPayload, code)), 3);
  EXPECT_EQ(g_rules.foul.card, 2);
  EXPECT_EQ(g_rules.foul.secondYellow, 1);
  EXPECT_EQ(off->Entry()->secondYellow, 1);
  // Booked red, but not as a straight red.
  ASSERT_GT(g_matchStats.bookingCount, 0);
  EXPECT_EQ(g_matchStats.bookings[g_matchStats.bookingCount - 1].bits & 6, 2);
  // Nothing is pending while the card is shown.
  Steps(30);
  EXPECT_EQ(g_rules.foul.bookingPending, 0);
  EXPECT_EQ(StepsUntilEnded(100), 32);  // a second wait of 30 for the card
  EXPECT_EQ(g_rules.foul.bookingPending, 1);
  EXPECT_EQ(CountFired(MEV_FOUL_RESTART_DUE), 1);
  // The next stoppage step runs the sending-off.
  const int32_t before = TEAM_get(0)->playerCount;
  SITUATION_start(SITUATION_SEND_OFF);
  EXPECT_EQ(TEAM_get(0)->playerCount, before - 1);
  EXPECT_EQ(SITUATION_getActive(), SITUATION_NONE);
  EXPECT_EQ(CountFired(MEV_PERIOD_TIME_UP), 0);
}

struct WhistleCase {
  const char* name;
  int32_t card;
  int32_t penalty;
  int32_t code;       // event 115's kind
  int endsAt;         // steps after the start
  int sceneOver;      // event 147 fired
};

class FoulWhistles : public Stoppages, public ::testing::WithParamInterface<WhistleCase> {};

TEST_P(FoulWhistles, DecisionAndEnd) {
  const WhistleCase& c = GetParam();
  Foul(TEAM_getPlayer(0, 4), TEAM_getPlayer(1, 9), c.card, {300.0f, 0.0f, 0.0f});
  g_rules.foul.penalty = c.penalty;
  SITUATION_start(SITUATION_FOUL_WHISTLE);
  const balltest::FiredEvent* decision = LastFired(MEV_FOUL_DECISION);
  ASSERT_NE(decision, nullptr);
  EXPECT_EQ(balltest::At<int32_t>(*decision, offsetof(FoulDecisionPayload, code)), c.code);
  EXPECT_EQ(CountFired(MEV_FOUL_WHISTLE), 1);
  if (c.card != 0) {
    // The booking keeps whether the card was a straight red.
    ASSERT_GT(g_matchStats.bookingCount, 0);
    const BookingEntry& b = g_matchStats.bookings[g_matchStats.bookingCount - 1];
    EXPECT_EQ((b.bits & 2) != 0, c.card == 2);
    EXPECT_EQ((b.bits & 4) != 0, c.card == 2);
  }
  EXPECT_EQ(StepsUntilEnded(100), c.endsAt);
  EXPECT_EQ(CountFired(MEV_FOUL_RESTART_DUE), 1);
  EXPECT_EQ(CountFired(MEV_STOPPAGE_SCENE_OVER), c.sceneOver);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FoulWhistles,
    ::testing::Values(WhistleCase{"NoCardOutsideTheArea", 0, 0, 1, 2, 0},
                      WhistleCase{"NoCardPenalty", 0, 1, 1, 2, 1},
                      WhistleCase{"Yellow", 1, 0, 2, 62, 1},
                      WhistleCase{"Red", 2, 0, 4, 62, 1}),
    [](const ::testing::TestParamInfo<WhistleCase>& i) { return std::string(i.param.name); });

TEST_F(Stoppages, ASideCutBelowSevenForfeits) {
  AiTeam* t = TEAM_get(0);
  t->playerCount = 7;
  Foul(TEAM_getPlayer(0, 3), TEAM_getPlayer(1, 2), 2, {});
  SITUATION_start(SITUATION_SEND_OFF);
  EXPECT_EQ(SITUATION_getActive(), SITUATION_NONE);
  EXPECT_EQ(CountFired(MEV_PERIOD_TIME_UP), 1);
  EXPECT_TRUE(RULES_hasTeamForfeited(0));
  EXPECT_EQ(t->playerCount, 7);
}

TEST_F(Stoppages, ARedCardedKeeperStaysWithoutAForfeit) {
  Foul(TEAM_getPlayer(0, 0), TEAM_getPlayer(1, 2), 2, {});
  SITUATION_start(SITUATION_SEND_OFF);
  EXPECT_EQ(CountFired(MEV_PERIOD_TIME_UP), 0);
  EXPECT_FALSE(RULES_hasTeamForfeited(0));
}

// ---------------------------------------------------------------------------------------------------
// Advantage

TEST_F(Stoppages, ADiveUnderAdvantageIsGivenAtOnce) {
  Foul(TEAM_getPlayer(0, 6), TEAM_getPlayer(1, 8), 0, {0.0f, 0.0f, 0.0f});
  g_rules.foul.dive = 1;
  SITUATION_start(SITUATION_ADVANTAGE);
  EXPECT_EQ(CountFired(MEV_FOUL_PUNISHED), 1);
  EXPECT_EQ(g_rules.foul.advantagePending, 0);
}

TEST_F(Stoppages, AdvantageWatchesQuietlyForItsFirstTwentyTicks) {
  AiPlayer* victim = TEAM_getPlayer(1, 8);
  Foul(TEAM_getPlayer(0, 6), victim, 0, {0.0f, 0.0f, 0.0f});
  balltest::PlacePlayer(victim, {0.0f, 0.0f, -1200.0f});  // in the half he attacks
  SITUATION_start(SITUATION_ADVANTAGE);
  Steps(19);
  EXPECT_EQ(SITUATION_getActive(), SITUATION_ADVANTAGE);
  EXPECT_EQ(CountFired(MEV_FOUL_PUNISHED) + CountFired(MEV_FOUL_PLAYED_ON), 0);
  // With nobody on the ball the foul is given once 190 ticks have gone (and again each tick until the
  // rules replace the handler with the foul's whistle).
  while (CountFired(MEV_FOUL_PUNISHED) == 0 && g_situationState.tick < 400) Steps(1);
  EXPECT_EQ(g_situationState.tick, 191u);
}

// Past its first twenty ticks: an air ball the fouled side kicked is still theirs to win even when an
// offender brushed it last (and one the offenders kicked is not, whoever touched it since); the
// offenders' shot holds the advantage open only while its own flight is the ball's.
TEST_F(Stoppages, AdvantageReadsTheKickerOfTheBallAndTheOffendersShotFlight) {
  AiPlayer* victim = TEAM_getPlayer(1, 8);
  const struct {
    const char* name;
    int32_t kickerSide, toucherSide;
    bool scheduledOffender;  // an offender is next on the ball
    int32_t shotSerial;      // the offenders' shot state's flight (the ball's is 9)
    int32_t flightAge;
    float height;
    bool given, playedOn;
  } cases[] = {
      {"air ball of the fouled side, brushed by an offender", 1, 0, true, 0, 5, 100.0f, false, false},
      {"air ball of the offenders, touched by the fouled side", 0, 1, true, 0, 5, 100.0f, true, false},
      {"the offenders' shot struck after the foul", 0, 0, false, 9, 5, 20.0f, false, true},
      {"a later flight of the offenders' shot", 0, 0, false, 8, 5, 20.0f, false, false},
  };
  for (const auto& c : cases) {
    Fired().clear();
    Foul(TEAM_getPlayer(0, 6), victim, 0, {0.0f, 0.0f, 0.0f});
    balltest::PlacePlayer(victim, {0.0f, 0.0f, -1200.0f});  // in the half he attacks
    g_ballSim.livePos = {300.0f, c.height, -900.0f};
    g_ballSim.holder = nullptr;
    g_ballSim.kicker = TEAM_getPlayer(c.kickerSide, 3);
    g_ballSim.kickKind = KICK_KIND_SHOT;
    g_ballSim.lastToucher = TEAM_getPlayer(c.toucherSide, 4);
    g_ballSim.flightSerial = 9;
    g_ballSim.flightAge = c.flightAge;
    TeamShotState::ForTeam(0)->shotFlightSerial = c.shotSerial;
    g_scheduledTouch = ScheduledTouch{};
    g_scheduledTouch.player = -1;
    if (c.scheduledOffender) {
      g_scheduledTouch.active = 1;
      g_scheduledTouch.tick = g_aiEngine.matchTick + 35;
      g_scheduledTouch.player = PLAYER_code(TEAM_getPlayer(0, 5));
    }
    SITUATION_start(SITUATION_ADVANTAGE);
    Steps(25);
    EXPECT_EQ(CountFired(MEV_FOUL_PUNISHED) > 0, c.given) << c.name;
    EXPECT_EQ(CountFired(MEV_FOUL_PLAYED_ON) > 0, c.playedOn) << c.name;
    SITUATION_resetHandlers();
  }
  g_scheduledTouch = ScheduledTouch{};
  SHOT_releaseStates();
}

// ---------------------------------------------------------------------------------------------------
// The timed scenes

struct SceneCase {
  const char* name;
  int32_t situation;
  int endsAt;
};

class TimedScenes : public Stoppages, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(TimedScenes, SceneOverAfterItsWait) {
  const SceneCase& c = GetParam();
  g_aiEngine.restartTeam = 0;
  SITUATION_start(c.situation);
  EXPECT_EQ(StepsUntilEnded(300), c.endsAt);
  EXPECT_EQ(CountFired(MEV_STOPPAGE_SCENE_OVER), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimedScenes,
                         ::testing::Values(SceneCase{"Goal", 6, 61}, SceneCase{"BallOut", 15, 51}),
                         [](const ::testing::TestParamInfo<SceneCase>& i) { return std::string(i.param.name); });

TEST_F(Stoppages, EmptyAndUnknownHandlersRunNothing) {
  for (int32_t n : {8, 9, 10, 12, 13}) {
    SITUATION_start(n);
    EXPECT_EQ(SITUATION_getActive(), n);
    EXPECT_EQ(g_situationState.index, n);
  }
  SITUATION_start(99);
  EXPECT_EQ(SITUATION_getActive(), SITUATION_NONE);
  SITUATION_start(-3);
  EXPECT_EQ(SITUATION_getActive(), SITUATION_NONE);
  EXPECT_TRUE(Fired().empty());
}

// A decided shoot-out's last kick starts the period's end from the kick's own event: the kick's handler
// ends itself without ending the one its event started.
TEST_F(Stoppages, AHandlerStartedByAnothersEventOutlivesIt) {
  MATCHEVENT_register(MEV_OUT_FOR_THROW_IN, 0, [](int32_t, void*) { SITUATION_start(SITUATION_BALL_OUT); });
  g_ballSim.velocity = {};
  SITUATION_start(SITUATION_SHOOTOUT_KICK);
  EXPECT_EQ(SITUATION_getActive(), SITUATION_BALL_OUT);
  EXPECT_EQ(StepsUntilEnded(100), 51);
}

TEST_F(Stoppages, AHaltedSimulationHoldsTheHandlersTick) {
  SITUATION_start(SITUATION_BALL_OUT);
  g_aiEngine.matchFlags |= AI_MF_RESERVED40;
  Steps(80);
  EXPECT_EQ(SITUATION_getActive(), SITUATION_BALL_OUT);
  g_aiEngine.matchFlags &= ~AI_MF_RESERVED40;
  EXPECT_EQ(StepsUntilEnded(100), 51);
}

// A substitution queued while play ran stops the restart's set-up at its phase 1 (the state change of
// phase 0 leaves the queue to the substitution's own handler); event 5 carries the computer manager's
// reason for it, or 0 when only a side with a human player queued one. Situation 14 then empties the queue.
// ---------------------------------------------------------------------------------------------------
// Restarts after the ball went out

// A throw-in, corner or goal kick is set up where the ball crossed the line, whatever the last restart
// left in the restart spot (a kick-off's centre spot once sent every throw-in to the left touch line).
TEST_F(Stoppages, ARestartIsSetUpWhereTheBallCrossedTheLine) {
  const float w = g_fieldGeometry.halfWidth, l = g_fieldGeometry.halfLength;
  const struct {
    const char* name;
    int32_t restart;
    int32_t team;     // team 0 attacks +z, team 1 attacks -z
    Vec3 lastSpot;    // the restart spot the last restart left
    Vec3 crossing;    // the out point as the ball records it, just beyond the line
    float x, z;       // the restart ball's expected place
  } cases[] = {
      {"throw-in right after a kick-off", AI_GS_THROWIN, 1, {0.0f, 0.0f, 0.0f}, {w + 7.0f, 0.0f, 990.0f}, w - 8.0f, 990.0f},
      {"throw-in left after a right one", AI_GS_THROWIN, 0, {w - 8.0f, 0.0f, 500.0f}, {-w - 9.0f, 0.0f, -1590.0f},
       -(w - 8.0f), -1590.0f},
      {"throw-in right after a left one", AI_GS_THROWIN, 0, {-(w - 8.0f), 0.0f, -40.0f}, {w + 4.0f, 0.0f, 1200.0f},
       w - 8.0f, 1200.0f},
      {"throw-in by the corner flag", AI_GS_THROWIN, 1, {0.0f, 0.0f, 0.0f}, {-w - 6.0f, 0.0f, -l + 5.0f}, -(w - 8.0f),
       -l + 16.0f},
      {"corner after a throw-in across the pitch", AI_GS_CORNER, 1, {w - 8.0f, 0.0f, 1500.0f},
       {-406.0f, 8.0f, -l - 18.0f}, -(w - 16.0f), -(l - 16.0f)},
      {"corner after a goal kick at the other end", AI_GS_CORNER, 0, {-384.0f, 0.0f, -2000.0f},
       {1145.0f, 30.0f, l + 11.0f}, w - 16.0f, l - 16.0f},
      {"goal kick after a throw-in across the pitch", AI_GS_GOALKICK, 1, {w - 8.0f, 0.0f, 300.0f},
       {-569.0f, 7.0f, l + 15.0f}, -1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.restartTeam = c.team;
    g_aiEngine.restartSpot = c.lastSpot;
    g_ballSim.outPoint = c.crossing;
    if (c.restart == AI_GS_THROWIN) RULES_awardThrowIn();
    else if (c.restart == AI_GS_CORNER) RULES_awardCornerKick();
    else RULES_awardGoalKick();
    ASSERT_EQ(g_aiEngine.restartState, c.restart) << c.name;
    if (c.restart != AI_GS_THROWIN) {
      // The stoppage's focus is the corner or the goal area the ball went out by.
      ASSERT_NE(g_aiEngine.cameraFocus, nullptr) << c.name;
      EXPECT_EQ(g_aiEngine.cameraFocus->x < 0.0f, c.crossing.x < 0.0f) << c.name;
      EXPECT_EQ(g_aiEngine.cameraFocus->z < 0.0f, c.crossing.z < 0.0f) << c.name;
    }
    SITUATION_start(SITUATION_RESTART_SETUP);
    const Vec3 spot = g_aiEngine.restartSpot;
    if (c.restart == AI_GS_GOALKICK) {
      EXPECT_EQ(spot.x < 0.0f, c.x < 0.0f) << c.name;
      EXPECT_EQ(spot.z < 0.0f, c.z < 0.0f) << c.name;
    } else {
      EXPECT_FLOAT_EQ(spot.x, c.x) << c.name;
      EXPECT_FLOAT_EQ(spot.z, c.z) << c.name;
    }
    SITUATION_resetHandlers();
  }
}

// The clock waits while a restart is set up (the players take their places, and the whistle's wait of
// a free kick) and runs on once the set-up is over, while the taker gets ready; only the stopping clock
// ("OPTIONS/CLOCK" 1) waits for the ball to be in play again.
TEST_F(Stoppages, TheClockWaitsOnlyWhileTheRestartIsSetUp) {
  const float w = g_fieldGeometry.halfWidth, l = g_fieldGeometry.halfLength;
  const struct {
    const char* name;
    int32_t restart;
    int setUpTicks;  // rules steps after the starting call until the set-up ends
  } cases[] = {
      {"throw-in", AI_GS_THROWIN, 0},
      {"corner", AI_GS_CORNER, 0},
      {"goal kick", AI_GS_GOALKICK, 0},
      {"free kick", AI_GS_FREEKICK, 50},
  };
  for (int32_t stoppingClock : {0, 1}) {
    tunables_.Set("OPTIONS/CLOCK", stoppingClock);
    for (const auto& c : cases) {
      const std::string name = std::string(c.name) + (stoppingClock ? ", stopping clock" : "");
      g_aiEngine.gameState = AI_GS_STOPPAGE;
      g_aiEngine.matchFlags = AI_MF_STOPPAGE;
      g_aiEngine.clock.periodLength = 2700;
      g_aiEngine.clock.periodSeconds = 0;
      g_aiEngine.clock.secondTicks = 0;
      g_aiEngine.restartState = c.restart;
      g_aiEngine.restartTeam = 0;
      g_ballSim.outPoint = {w + 7.0f, 0.0f, l + 9.0f};
      if (c.restart == AI_GS_FREEKICK) Foul(TEAM_getPlayer(1, 6), TEAM_getPlayer(0, 6), 0, {300.0f, 0.0f, -900.0f});
      SITUATION_start(SITUATION_RESTART_SETUP);
      int held = 0;
      for (; SITUATION_getActive() == SITUATION_RESTART_SETUP && held < 200; ++held) {
        ++g_aiEngine.matchTick;
        RULES_advanceClock(1);
        SITUATION_update();
      }
      EXPECT_EQ(held, c.setUpTicks) << name;
      EXPECT_EQ(g_aiEngine.clock.secondTicks, 0) << name << ": the clock ran during the set-up";
      for (int i = 0; i < 100; ++i) RULES_advanceClock(1);
      EXPECT_EQ(g_aiEngine.clock.periodSeconds, stoppingClock ? 0 : 2) << name << ": after the set-up";
      SITUATION_resetHandlers();
    }
  }
}

// The set-up waits (up to 100 ticks) while a player is still taking his place; a mark left over from
// an earlier restart is no such player, so a goal kick's set-up is over at once.
TEST_F(Stoppages, ARestartSetUpWaitsOnlyForThisRestartsPlayers) {
  g_aiEngine.gameState = AI_GS_STOPPAGE;
  g_aiEngine.matchFlags = AI_MF_STOPPAGE;
  g_aiEngine.restartState = AI_GS_GOALKICK;
  g_aiEngine.restartTeam = 0;
  g_ballSim.outPoint = {300.0f, 0.0f, g_fieldGeometry.halfLength + 9.0f};
  TEAM_getPlayer(1, 5)->restartPending = true;
  SITUATION_start(SITUATION_RESTART_SETUP);
  EXPECT_EQ(SITUATION_getActive(), SITUATION_NONE);
  EXPECT_FALSE(TEAM_getPlayer(1, 5)->restartPending);
}

// A shoot-out kick's set-up holds for 100 ticks; the wait for the players starts at the next step,
// and the whistle's wait of 50 after that.
TEST_F(Stoppages, AShootOutKicksSetUpHoldsItsHundredTicksBeforeTheWaitForThePlayers) {
  g_aiEngine.gameState = AI_GS_STOPPAGE;
  g_aiEngine.matchFlags = AI_MF_STOPPAGE;
  g_aiEngine.restartState = AI_GS_SHOOTOUT_KICK;
  g_aiEngine.restartTeam = 0;
  g_rules.shootout.kickerIndex[0] = 9;
  SITUATION_start(SITUATION_RESTART_SETUP);
  EXPECT_EQ(g_situationState.phase, 3);
  Steps(99);
  EXPECT_EQ(g_situationState.phase, 3);
  Steps(1);
  EXPECT_EQ(g_situationState.phase, 4);
  EXPECT_EQ(StepsUntilEnded(100), 51);
}

TEST_F(Stoppages, AQueuedSubstitutionStopsTheSetUpAndCarriesTheComputerSidesReason) {
  for (int32_t human : {0, 1}) {
    g_aiEngine.clock.matchSeconds = 30;
    g_aiEngine.clock.periodKind = 0;
    g_aiEngine.restartState = AI_GS_THROWIN;
    g_aiEngine.restartTeam = 0;
    // Each round a fresh substitute for a fresh starter: the one taken off in the first cannot return.
    TeamSheet* sheet = TEAMSHEET_get(1);
    sheet->players[11 + human] = TeamSheetPlayer();
    sheet->players[11 + human].playerId = 211 + human;
    sheet->players[11 + human].slot = POSITION_SUB1;
    sheet->playerCount = 12 + human;
    STATS_clearMatch();
    SUBS_reset();
    ASSERT_TRUE(SUBS_make(1, 211 + human, 205 + human));
    TEAM_get(1)->humanCount = human;
    CPUMANAGER_setSubReason(1, CPUREASON_TIRED);
    Fired().clear();
    SITUATION_start(SITUATION_RESTART_SETUP);
    ASSERT_EQ(CountFired(MEV_SUBSTITUTION_DUE), 1) << "human " << human;
    EXPECT_EQ(SITUATION_getActive(), SITUATION_NONE);
    EXPECT_EQ(g_aiEngine.refereePhase, 7);
    EXPECT_TRUE(SUBS_isPending());
    int32_t value = -1;
    std::memcpy(&value, LastFired(MEV_SUBSTITUTION_DUE)->payload, sizeof value);
    EXPECT_EQ(value, human ? 0 : CPUREASON_TIRED);
    SITUATION_start(SITUATION_SUBSTITUTION);
    EXPECT_FALSE(SUBS_isPending());
    TEAM_get(1)->humanCount = 0;
    CPUMANAGER_setSubReason(1, 0);
    SUBS_reset();
  }
}

// At a restart each computer side's mentality word follows its attitude, and a side that is due a
// change and not doing well re-draws its tactic switches (slot 6 always comes out off); a side with a
// human keeps what its user set.
TEST_F(Stoppages, ARestartSetUpReviewsTheComputerSidesMentality) {
  const struct {
    int32_t attitude, wordBefore, wordAfter;
  } cases[] = {{1, 0, 2}, {3, 1, 0}, {2, 2, 0}};
  for (int32_t human : {0, 1}) {
    for (const auto& c : cases) {
      // Fresh controllers: no re-draw made yet.
      for (int32_t side = 0; side < 2; ++side) TeamController::Create(TEAM_get(side));
      g_aiEngine.clock.periodLength = 2700;
      g_aiEngine.clock.matchSeconds = 1200;
      g_aiEngine.gameState = AI_GS_IN_PLAY;
      g_aiEngine.restartState = AI_GS_THROWIN;
      g_aiEngine.restartTeam = 0;
      g_ballSim.outPoint = {g_fieldGeometry.halfWidth + 7.0f, 0.0f, 300.0f};
      STATS_clearMatch();
      // The side records outlive a test: another may have left a human on team 0.
      TEAM_get(0)->humanCount = 0;
      TEAM_get(1)->humanCount = human;
      for (int32_t side = 0; side < 2; ++side) {
        CPUMANAGER_setAttitude(side, c.attitude);
        TEAMSHEET_get(side)->mentality = c.wordBefore;
        TEAMSHEET_get(side)->tacticSwitches[6] = 1;
      }
      // Side 0 trails.
      TEAMSHEET_get(1)->stats[STAT_GOALS] = 1;
      SITUATION_start(SITUATION_RESTART_SETUP);
      EXPECT_EQ(TEAMSHEET_get(0)->mentality, c.wordAfter) << "attitude " << c.attitude;
      EXPECT_EQ(TEAMSHEET_get(0)->tacticSwitches[6], 0) << "attitude " << c.attitude;
      EXPECT_EQ(TEAMSHEET_get(1)->mentality, human ? c.wordBefore : c.wordAfter) << "attitude " << c.attitude;
      if (human) EXPECT_EQ(TEAMSHEET_get(1)->tacticSwitches[6], 1) << "attitude " << c.attitude;
      SITUATION_resetHandlers();
      TEAMSHEET_get(1)->stats[STAT_GOALS] = 0;
    }
  }
  TEAM_get(1)->humanCount = 0;
  for (int32_t side = 0; side < 2; ++side) {
    TEAMSHEET_get(side)->tacticSwitches[6] = 0;
    TeamController::Destroy(TEAM_get(side));
  }
}

}  // namespace

namespace {

// The current set piece is the rules' set-piece player's: its side is his team, none without him.
TEST_F(Stoppages, TheSetPieceSideIsItsPlayersTeam) {
  EXPECT_EQ(SETPIECE_getPlayer(), nullptr);
  EXPECT_EQ(SETPIECE_getSide(), -1);
  for (int32_t team : {0, 1}) {
    g_rules.setPiecePlayer = TEAM_get(team)->players[7];
    EXPECT_EQ(SETPIECE_getPlayer(), TEAM_get(team)->players[7]);
    EXPECT_EQ(SETPIECE_getSide(), team);
  }
}

// ---------------------------------------------------------------------------------------------------
// A set kick whose taker dropped out before the kick

class UntakenSetKick : public Stoppages {
 protected:
  void SetUp() override {
    Stoppages::SetUp();
    spot = {g_fieldGeometry.halfWidth - 280.0f, 0.0f, 700.0f};
    g_aiEngine.gameState = AI_GS_FREEKICK;
    g_aiEngine.restartTeam = 0;
    g_aiEngine.restartSpot = spot;
    BALL_placeAt(&spot, false);
    // Everybody of the side in play, far up the pitch; the keeper nearer the spot than any of them.
    for (int32_t i = 0; i < 11; ++i) {
      AiPlayer* p = TEAM_getPlayer(0, i);
      p->actionState.state = ACTIONSTATE_PLAY;
      balltest::PlacePlayer(p, {0.0f, 0.0f, -1500.0f + 10.0f * static_cast<float>(i)});
    }
    balltest::PlacePlayer(TEAM_getPlayer(0, 0), {spot.x - 20.0f, 0.0f, spot.z});
    // The one who dropped out stands beyond the touch line, nearest of all; another lies down beside the
    // ball; the one who should take it stands on the pitch farther off.
    balltest::PlacePlayer(TEAM_getPlayer(0, 5), {g_fieldGeometry.halfWidth + 100.0f, 0.0f, spot.z + 60.0f});
    balltest::PlacePlayer(TEAM_getPlayer(0, 6), {spot.x - 40.0f, 0.0f, spot.z});
    TEAM_getPlayer(0, 6)->actionState.state = ACTIONSTATE_FALLEN;
    balltest::PlacePlayer(TEAM_getPlayer(0, 7), {spot.x - 600.0f, 0.0f, spot.z});
  }
  static int32_t Takers() {
    int32_t n = 0;
    for (int32_t t = 0; t < 2; ++t)
      for (int32_t i = 0; i < 11; ++i) n += ACTION_isRestartTaker(TEAM_getPlayer(t, i)) ? 1 : 0;
    return n;
  }
  Vec3 spot{};
};

TEST_F(UntakenSetKick, GoesToTheNearestPlayerStandingOnThePitchAfterAWait) {
  Steps(40);
  EXPECT_EQ(Takers(), 0) << "a short wait is left to the set-up's own taker";
  Steps(20);
  EXPECT_TRUE(ACTION_isRestartTaker(TEAM_getPlayer(0, 7)));
  EXPECT_EQ(Takers(), 1);
}

TEST_F(UntakenSetKick, AGoalKickGoesToTheKeeper) {
  g_aiEngine.gameState = AI_GS_GOALKICK;
  Steps(60);
  EXPECT_TRUE(ACTION_isRestartTaker(TEAM_getPlayer(0, 0)));
  EXPECT_EQ(Takers(), 1);
}

// Nobody new is sent while the kick is not waiting on a missing taker.
TEST_F(UntakenSetKick, IsLeftAloneWhileItHasATakerOrIsNotWaiting) {
  const struct {
    const char* name;
    void (*arrange)(const Vec3& spot);
  } kCases[] = {
      {"a taker on the ball", [](const Vec3&) { TEAM_getPlayer(0, 9)->actionState.state = ACTIONSTATE_FREEKICK_TAKER; }},
      {"a partner's foot on the ball",
       [](const Vec3&) { TEAM_getPlayer(0, 9)->actionState.state = ACTIONSTATE_FREEKICK_FOOT_ON_BALL; }},
      {"the set-up still running", [](const Vec3&) { g_aiEngine.matchFlags |= AI_MF_RESTART_SETUP; }},
      {"the ball off its spot",
       [](const Vec3& s) {
         const Vec3 moved{s.x - 200.0f, 0.0f, s.z};
         BALL_placeAt(&moved, false);
       }},
      {"the ball in play", [](const Vec3&) { g_aiEngine.gameState = AI_GS_IN_PLAY; }},
      {"a throw-in (its own taker)", [](const Vec3&) { g_aiEngine.gameState = AI_GS_THROWIN; }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.arrange(spot);
    const int32_t before = Takers();
    Steps(200);
    EXPECT_EQ(Takers(), before);
    EXPECT_FALSE(ACTION_isRestartTaker(TEAM_getPlayer(0, 7)));
  }
}

}  // namespace

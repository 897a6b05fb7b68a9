// The loose-ball step and the set-piece services: who is sent to a loose ball and when, the kick
// target moved by the taker's skill, the crossing point of a flight at a height, the layoff partner,
// and the kick serial.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/actions/states/open_play.h"
#include "ai/actions/states/set_piece_support.h"
#include "ai/actions/states/trap_state.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/actions/tests/two_teams_fixture.h"
#include "match/players/player_tick.h"
#include "match/tests/ball_fixture.h"

namespace loose_ball_test {

class LooseBall : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    Put(me, ACTIONSTATE_PLAY);
    me->actor->position = {0.0f, 0.0f, -300.0f};
    savedGroups = g_moveGroups;
  }
  void TearDown() override {
    g_moveGroups = savedGroups;
    TwoTeams::TearDown();
  }
  // Nobody of either side is in a ball state.
  static bool NobodyOnBall() {
    for (int32_t t = 0; t < 2; ++t)
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i)
        if (CARRIER_onBall(TEAM_getPlayer(t, i))) return false;
    return true;
  }
  // Attribute index i of the player at v, the ratings' bands at 40, 60 and 80.
  void Attribute(AiPlayer* p, int32_t i, int32_t v) {
    g_moveGroups.attributeAvg = 40;
    g_moveGroups.attributeGood = 60;
    g_moveGroups.attributeEx = 80;
    p->fatigueFactor = 1.0f;
    p->Entry()->SetMatchAttribute(i, v);
  }
  SharedMoveGroups savedGroups{};
};

TEST_F(LooseBall, NobodyIsSentBeforeTheFlightIsOlderThan25Ticks) {
  g_ballSim.flightAge = 25;
  LOOSEBALL_update();
  EXPECT_TRUE(NobodyOnBall());
  // At 26 each side searches for its first to the ball; this fixture's ball has no flight for the
  // chase to scan, so nobody is found within 150 ticks and nobody is sent (whom the search finds in a
  // flight is the chase's own tests' matter).
  g_ballSim.flightAge = 26;
  LOOSEBALL_update();
  EXPECT_TRUE(NobodyOnBall());
}

TEST_F(LooseBall, NobodyIsSentOutOfPlayOrToADeadBall) {
  g_ballSim.flightAge = 40;
  g_aiEngine.gameState = AI_GS_THROWIN;
  LOOSEBALL_update();
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_ballSim.ballFlags = BALL_BF_PLACED;
  LOOSEBALL_update();
  EXPECT_TRUE(NobodyOnBall());
}

TEST_F(LooseBall, ABallDownAlreadyIsTakenOnlyByARunnerStandingWhereItLies) {
  // The landing is now (b = 0): a runner on the ball's spot is sent at once, one 10 away is not.
  AiPlayer* on = TEAM_getPlayer(1, 4);
  AiPlayer* near = TEAM_getPlayer(1, 5);
  for (AiPlayer* r : {on, near}) Put(r, ACTIONSTATE_SETPIECE_POSITION);
  near->actor->position = {10.0f, 0.0f, 0.0f};
  g_ballSim.flightAge = 3;
  LOOSEBALL_update();
  EXPECT_TRUE(CARRIER_onBall(on));
  EXPECT_FALSE(CARRIER_onBall(near));
}

TEST_F(LooseBall, ABallAnOpponentHoldsIsNeverClaimed) {
  // The same runner on the ball's spot; the ball is held by a player of the other side (a dribbler
  // between touches): the defending side is not handed the ball, his own side still is.
  AiPlayer* on = TEAM_getPlayer(1, 4);
  Put(on, ACTIONSTATE_SETPIECE_POSITION);
  g_ballSim.flightAge = 3;
  g_ballSim.holder = TEAM_getPlayer(0, 8);
  LOOSEBALL_update();
  EXPECT_FALSE(CARRIER_onBall(on));
  g_ballSim.holder = TEAM_getPlayer(1, 8);
  LOOSEBALL_update();
  EXPECT_TRUE(CARRIER_onBall(on));
}

TEST_F(LooseBall, AFallingBallGoesToTheRunnerWhoMeetsItAtItsLanding) {
  // The ball lands at the centre in 40 ticks. Runners of one side at these distances from it meet it
  // (at 7 a tick, 48 high) about 7.9, 25.2, 33.1, 40.2, 54.5 and 61.6 ticks from now: at 50 and 100
  // they are there 10 or more before the landing ("late"), at 150, 200 and 300 within 10 before to 20
  // after ("early"), at 350 too late for either.
  AiPlayer* r[3] = {TEAM_getPlayer(1, 3), TEAM_getPlayer(1, 4), TEAM_getPlayer(1, 5)};
  const struct {
    const char* what;
    float at[3];
    uint8_t postGuard[3];
    int32_t taker;  // index into r, -1 nobody
  } kCases[] = {
      {"the earliest of the early ones", {300.0f, 200.0f, 350.0f}, {0, 0, 0}, 1},
      {"an early one beats a late one up to 20 ticks behind it", {150.0f, 100.0f, 350.0f}, {0, 0, 0}, 0},
      {"a late one more than 20 ticks ahead beats the early one", {300.0f, 50.0f, 350.0f}, {0, 0, 0}, 1},
      {"the earliest of the late ones", {100.0f, 50.0f, 350.0f}, {0, 0, 0}, 1},
      {"nobody in time, the flight young", {350.0f, 350.0f, 350.0f}, {0, 0, 0}, -1},
      {"a post guard meeting it more than 144 from him does not count", {200.0f, 300.0f, 350.0f}, {1, 0, 0}, 1},
      {"a post guard meeting it within 144 does", {300.0f, 100.0f, 350.0f}, {0, 1, 0}, 1},
  };
  for (const auto& c : kCases) {
    for (int32_t k = 0; k < 3; ++k) {
      Put(r[k], ACTIONSTATE_SETPIECE_POSITION);
      r[k]->actor->position = {c.at[k], 0.0f, 0.0f};
      SETPIECE_view(r[k])->postGuard = c.postGuard[k];
    }
    g_ballSim.holder = nullptr;
    g_ballSim.landingTick0 = 40;
    g_ballSim.flightAge = 0;
    LOOSEBALL_update();
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(CARRIER_onBall(r[k]), k == c.taker) << c.what << ": runner " << k;
  }
}

TEST_F(LooseBall, PlayTakesTheBallOnlyForTheSidesFirstToItWithNobodyOnIt) {
  // The side's first to a loose ball lying ahead of him, nobody in possession, long after the kick.
  AiTeam* t = me->team;
  AiPlayer* mate = TEAM_getPlayer(0, 8);
  AiPlayer* opponent = TEAM_getPlayer(1, 8);
  const Vec3 ball{0.0f, 0.0f, 0.0f};
  auto reset = [&] {
    BALL_placeAt(&ball, false);
    g_ballSim.ballFlags = 0;
    g_ballSim.flightAge = 100;
    g_ballSim.kickKind = 0;
    g_ballSim.kicker = nullptr;
    t->firstToBall = me;
    t->possessionState = POSSESSION_NOBODY;
    Put(mate, ACTIONSTATE_PLAY);
    mate->actor->position = {600.0f, 0.0f, 0.0f};
  };
  const struct {
    const char* what;
    void (*change)(AiTeam*, AiPlayer* me, AiPlayer* mate, AiPlayer* opponent);
    bool keeperHolds, takes;
  } kCases[] = {
      {"the first to it", [](AiTeam*, AiPlayer*, AiPlayer*, AiPlayer*) {}, false, true},
      {"a keeper holds it", [](AiTeam*, AiPlayer*, AiPlayer*, AiPlayer*) {}, true, false},
      {"another is first", [](AiTeam* t, AiPlayer*, AiPlayer* mate, AiPlayer*) { t->firstToBall = mate; }, false, false},
      {"his side has it", [](AiTeam* t, AiPlayer*, AiPlayer*, AiPlayer*) { t->possessionState = POSSESSION_OURS; }, false,
       false},
      {"before he can react", [](AiTeam*, AiPlayer*, AiPlayer*, AiPlayer*) { g_ballSim.flightAge = 0; }, false, false},
      {"a mate's pass coming to him",
       [](AiTeam*, AiPlayer*, AiPlayer* mate, AiPlayer*) {
         g_ballSim.kickKind = KICK_KIND_PASS;
         g_ballSim.kicker = mate;
         g_ballSim.velocity = {0.0f, 0.0f, -5.0f};
       },
       false, false},
      {"a mate's pass running away from him",
       [](AiTeam*, AiPlayer*, AiPlayer* mate, AiPlayer*) {
         g_ballSim.kickKind = KICK_KIND_PASS;
         g_ballSim.kicker = mate;
         g_ballSim.velocity = {0.0f, 0.0f, 5.0f};
       },
       false, true},
      {"an opponent's pass coming to him",
       [](AiTeam*, AiPlayer*, AiPlayer*, AiPlayer* opponent) {
         g_ballSim.kickKind = KICK_KIND_PASS;
         g_ballSim.kicker = opponent;
         g_ballSim.velocity = {0.0f, 0.0f, -5.0f};
       },
       false, true},
      {"a mate dribbles it", [](AiTeam*, AiPlayer*, AiPlayer* mate, AiPlayer*) { mate->actionState.state = ACTIONSTATE_DRIBBLE; },
       false, false},
      {"a mate idles in his trap", [](AiTeam*, AiPlayer*, AiPlayer* mate, AiPlayer*) { mate->actionState.state = ACTIONSTATE_TRAP; },
       false, true},
  };
  for (const auto& c : kCases) {
    reset();
    me->actor->position = {0.0f, 0.0f, -300.0f};
    c.change(t, me, mate, opponent);
    EXPECT_EQ(PLAY_shouldTakeBall(me, c.keeperHolds), c.takes) << c.what;
  }
}

TEST_F(LooseBall, ATakerRatedOneLeavesTheTargetAndBetterOnesMoveItToTheirRunner) {
  g_aiEngine.restartTeam = 0;
  AiPlayer* runner = TEAM_getPlayer(0, 9);
  runner->actor->position = {300.0f, 0.0f, 1200.0f};
  const Vec3 aim{0.0f, 0.0f, 1200.0f};
  Vec3 target = aim;
  Attribute(me, 6, 50);
  SETPIECE_adjustKickTarget(me, 60, &target);
  EXPECT_FLOAT_EQ(target.x, aim.x);
  EXPECT_FLOAT_EQ(target.z, aim.z);
  Attribute(me, 6, 70);
  SETPIECE_adjustKickTarget(me, 60, &target);
  EXPECT_GT(target.x, 50.0f);  // moved towards him, by at most 144
  EXPECT_LE(std::hypot(target.x - aim.x, target.z - aim.z), 144.0f + 1e-3f);
}

TEST_F(LooseBall, AHeightAboveTheApexGivesTheFlightsMiddle) {
  const Vec3 from{0.0f, 0.0f, 0.0f}, to{0.0f, 0.0f, 1000.0f};
  Vec3 p{};
  int32_t ticks = 0;
  SETPIECE_pointAtHeight(&from, &to, 80, 1.0e6f, &p, &ticks);
  EXPECT_FLOAT_EQ(p.z, 500.0f);
  EXPECT_EQ(ticks, 40);
}

TEST_F(LooseBall, NoLayoffPartnerAmongKeepersAndUnavailablePlayers) {
  AiTeam* t = TEAM_get(0);
  for (int32_t i = 1; i < TEAM_PLAYERS; ++i) t->players[i]->injured = 1;
  me->injured = 0;
  AiPlayer* taker = TEAM_getPlayer(0, 10);
  g_aiEngine.restartSpot = {0.0f, 0.0f, 1500.0f};
  EXPECT_EQ(SETPIECE_findLayoffPartner(taker), me);
  me->injured = 1;
  EXPECT_EQ(SETPIECE_findLayoffPartner(taker), nullptr);
  me->injured = 0;
  me->searchExcluded = 1;
  EXPECT_EQ(SETPIECE_findLayoffPartner(taker), nullptr);
}

TEST_F(LooseBall, TheLayoffPartnerIsTakenFromTheFirstPassThatHasOne) {
  // The spot at z = 1500; the first pass wants a mate no deeper than the spot and on the side the
  // taker's foot and the spot's half give (x < spot.x for a right-footed taker in the +z half), the
  // second drops the side, the third the depth. Everybody else is out of the search.
  g_aiEngine.restartSpot = {0.0f, 0.0f, 1500.0f};
  AiPlayer* taker = TEAM_getPlayer(0, 10);
  AiPlayer* a = TEAM_getPlayer(0, 3);
  AiPlayer* b = TEAM_getPlayer(0, 4);
  const struct {
    const char* what;
    uint8_t leftFooted;
    Vec3 atA, atB;
    AiPlayer* partner;
  } kCases[] = {
      {"on the foot's side beats a nearer mate on the other", 0, {-300.0f, 0.0f, 1000.0f}, {100.0f, 0.0f, 1400.0f}, a},
      {"a left foot turns the side", 1, {-300.0f, 0.0f, 1000.0f}, {100.0f, 0.0f, 1400.0f}, b},
      {"no depth on the foot's side: any side no deeper", 0, {-100.0f, 0.0f, 1800.0f}, {300.0f, 0.0f, 1400.0f}, b},
      {"nobody no deeper: the foot's side at any depth", 0, {300.0f, 0.0f, 1600.0f}, {-300.0f, 0.0f, 2000.0f}, b},
      {"nobody on the foot's side and none no deeper", 0, {300.0f, 0.0f, 1600.0f}, {100.0f, 0.0f, 2000.0f}, nullptr},
  };
  for (const auto& c : kCases) {
    for (int32_t i = 1; i < TEAM_PLAYERS; ++i) TEAM_getPlayer(0, i)->injured = 1;
    a->injured = b->injured = 0;
    taker->Entry()->leftFooted = c.leftFooted;
    a->actor->position = c.atA;
    b->actor->position = c.atB;
    EXPECT_EQ(SETPIECE_findLayoffPartner(taker), c.partner) << c.what;
  }
  // The spot in the -z half turns the side again.
  g_aiEngine.restartSpot = {0.0f, 0.0f, -1500.0f};
  taker->Entry()->leftFooted = 0;
  a->actor->position = {-300.0f, 0.0f, -1000.0f};
  b->actor->position = {300.0f, 0.0f, -1000.0f};
  EXPECT_EQ(SETPIECE_findLayoffPartner(taker), b);
}

TEST_F(LooseBall, ARunnerIsPredictedAlongHisRunFromItsStartOnly) {
  AiPlayer* r = TEAM_getPlayer(1, 4);
  Put(r, ACTIONSTATE_SETPIECE_POSITION);
  SETPIECE_view(r)->finalPoint = {0.0f, 0.0f, 1000.0f};
  const struct {
    int32_t state, startsIn, ticks;
    float z;
  } kCases[] = {
      {ACTIONSTATE_SETPIECE_POSITION, -5, 30, 210.0f},   // running already: 7 a tick
      {ACTIONSTATE_SETPIECE_POSITION, 10, 30, 140.0f},   // starts in 10: 20 ticks of his run
      {ACTIONSTATE_SETPIECE_POSITION, 40, 30, 0.0f},     // not yet running by then
      {ACTIONSTATE_SETPIECE_POSITION, 0, 500, 1000.0f},  // never past his final point
      {ACTIONSTATE_PLAY, -5, 30, 0.0f},                  // not a set-piece runner
  };
  for (const auto& c : kCases) {
    r->actionState.state = c.state;
    SETPIECE_view(r)->runStartTick = g_aiEngine.matchTick + c.startsIn;
    Vec3 at{};
    SETPIECE_predictRunnerPos(r, c.ticks, &at);
    EXPECT_NEAR(at.z, c.z, 1e-3f) << c.startsIn << " " << c.ticks;
    EXPECT_NEAR(at.x, 0.0f, 1e-3f);
  }
}

TEST_F(LooseBall, TheKickTargetMovesByTheTakersRatingsToHisRunnerOrTheDefender) {
  // Nobody near the ball's way in but one runner of the restart side far to its +x and one defender
  // far to its -x: the target moves by the cap of the ratings, towards the one they choose.
  g_aiEngine.restartTeam = 0;
  for (int32_t t = 0; t < 2; ++t)
    for (int32_t i = 0; i < TEAM_PLAYERS; ++i) TEAM_getPlayer(t, i)->actor->position = {0.0f, 0.0f, -2500.0f};
  TEAM_getPlayer(0, 9)->actor->position = {700.0f, 0.0f, 1000.0f};
  TEAM_getPlayer(1, 9)->actor->position = {-700.0f, 0.0f, 1000.0f};
  const Vec3 aim{0.0f, 0.0f, 1200.0f};
  const struct {
    int32_t crossing, passing;
    float moved;  // + towards the runner, - towards the defender
  } kCases[] = {{20, 90, -144.0f}, {50, 90, 0.0f}, {70, 90, 144.0f}, {90, 70, 192.0f}, {90, 90, 288.0f}};
  for (const auto& c : kCases) {
    Attribute(me, 6, c.crossing);
    Attribute(me, 12, c.passing);
    Vec3 target = aim;
    SETPIECE_adjustKickTarget(me, 60, &target);
    EXPECT_NEAR(std::hypot(target.x - aim.x, target.z - aim.z), std::fabs(c.moved), 1e-2f) << c.crossing;
    EXPECT_EQ(target.x > 0.0f, c.moved > 0.0f) << c.crossing;
  }
}

TEST_F(LooseBall, TheKickSerialReachesEveryWaitingSetPiecePlayerAndIsResetByARestart) {
  AiPlayer* waiting = TEAM_getPlayer(1, 3);
  Put(waiting, ACTIONSTATE_SETPIECE_POSITION);
  g_ballSim.flightSerial = 12;
  SETPIECE_recordKickSerial(12);
  EXPECT_EQ(SETPIECE_view(waiting)->kickSerial, 12);
  EXPECT_TRUE(SETPIECE_isFreeKickUntouched());
  EXPECT_TRUE(SETPIECE_anyPlayerWaiting());
  g_ballSim.flightSerial = 13;
  EXPECT_FALSE(SETPIECE_isFreeKickUntouched());
  SETPIECE_resetKickSerial();
  EXPECT_EQ(SETPIECE_getKickSerial(), -1);
}

// A ball rolling slowly up the centre line long after its kick, one player of each side beside its way
// and everybody else far off: each side's first to it is that player.
class LooseFlight : public balltest::BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    balltest::MakeTeams();
    CHASE_matchStart();
    for (int32_t t = 0; t < 2; ++t)
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i) {
        AiPlayer* p = TEAM_getPlayer(t, i);
        p->actor->position = {t == 0 ? -1700.0f : 1700.0f, 0.0f, -2600.0f + 90.0f * i};
        AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
      }
    Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, 3.0f});
    g_ballSim.flightAge = 40;
    TEAM_getPlayer(0, 4)->actor->position = {-60.0f, 0.0f, 150.0f};
    TEAM_getPlayer(1, 4)->actor->position = {60.0f, 0.0f, 250.0f};
  }
  void TearDown() override {
    for (TrapSideRecord& r : g_trapSides) r = TrapSideRecord{-1, -1};
    AI_destroyTeams();
    BallTest::TearDown();
  }
};

TEST_F(LooseFlight, ASideNeverClaimsAFlightItLetRun) {
  // The side that let this flight run (a receiver stepped out of its way, or a team-mate left it to
  // his keeper) sends nobody; a side that let an earlier flight run, or the other side, still does.
  const int32_t serial = g_ballSim.flightSerial;
  const struct {
    const char* what;
    int32_t released[2];
    bool sent[2];
  } kCases[] = {
      {"neither side let it run", {-1, -1}, {true, true}},
      {"the first side let it run", {serial, -1}, {false, true}},
      {"the first side let the flight before run", {serial - 1, -1}, {true, true}},
      {"both let it run", {serial, serial}, {false, false}},
  };
  for (const auto& c : kCases) {
    for (int32_t t = 0; t < 2; ++t) {
      AiPlayer::SetActionState(TEAM_getPlayer(t, 4), ACTIONSTATE_PLAY, false, 0, 0);
      g_trapSides[t].releasedBallSerial = c.released[t];
    }
    LOOSEBALL_update();
    for (int32_t t = 0; t < 2; ++t)
      EXPECT_EQ(TEAM_getPlayer(t, 4)->actionState.state == ACTIONSTATE_TRAP, c.sent[t]) << c.what << ": side " << t;
  }
}

}  // namespace loose_ball_test

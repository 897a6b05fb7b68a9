// The loose-ball step and the set-piece services: who is sent to a loose ball and when, the kick
// target moved by the taker's skill, the crossing point of a flight at a height, the layoff partner,
// and the kick serial.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/actions/states/open_play.h"
#include "ai/actions/states/set_piece_support.h"
#include "ai/kicks/interface.h"
#include "ai/actions/tests/two_teams_fixture.h"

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

}  // namespace loose_ball_test

// Fouls, cards, advantage and offside as the referee judges them.
#include <cmath>

#include "match/determinism/random.h"
#include "match/tests/rules_fixture.h"

namespace {

using rulestest::Fired;
using rulestest::Place;
using rulestest::Player;
using rulestest::WasFired;

// Judges single fouls through RULES_onFoul and reads the outcome from g_rules.foul and from the
// events fired. Foul() only fills in a record, so a test can still change its fields before
// handing it over.
class Fouls : public rulestest::RulesTest {
 protected:
  // A foul by team 1's player 5 on team 0's player 9 (team 0 attacks +z) at the victim's place.
  FoulRecord Foul(float severity, int32_t type, bool bookable, float victimZ = 0.0f) {
    // Only the victim is moved. The offender stays where the fixture left him, so a test that
    // depends on his place must put him there itself, as the handball test does.
    Place(0, 9, 100.0f, victimZ);
    FoulRecord f{};
    f.offender = Player(1, 5);
    f.victim = Player(0, 9);
    f.severity = severity;
    f.foulType = type;
    f.bookable = bookable ? 1 : 0;
    return f;
  }
  // As a member this exists before SetUp runs and lasts as long as the fixture: bookings on, no
  // forced red card. Tests lay their own ScopedTunables over it.
  matchtest::ScopedTunables keys{{"OPTIONS/BOOKINGS", 1}, {"DEBUG_RED_CARD", 0}};
};

TEST(ShortTeam, ProtectionDependsOnPlayersLeft) {
  EXPECT_TRUE(RULES_protectShortTeam(7));
  EXPECT_FALSE(RULES_protectShortTeam(10));
  EXPECT_FALSE(RULES_protectShortTeam(11));
  // Protection is not "seven or fewer": a side of six gets none.
  EXPECT_FALSE(RULES_protectShortTeam(6));
  // 8 and 9 are protected only by a draw: over many draws some are, some are not.
  int protected8 = 0, protected9 = 0;
  // The counts hang on random draws, so the bounds are wide: under half of the 300 calls for eight
  // players, between a sixth and two thirds for nine.
  for (int i = 0; i < 300; ++i) {
    protected8 += RULES_protectShortTeam(8);
    protected9 += RULES_protectShortTeam(9);
  }
  EXPECT_GT(protected8, 0);
  EXPECT_LT(protected8, 150);
  EXPECT_GT(protected9, 50);
  EXPECT_LT(protected9, 200);
}

TEST_F(Fouls, SeriousBookableFoulIsCalledAndBooked) {
  FoulRecord f = Foul(0.4f, 1, true);
  RULES_onFoul(&f);
  EXPECT_EQ(g_rules.foul.card, 1);
  EXPECT_EQ(g_rules.foul.advantagePending, 1);
  EXPECT_TRUE(WasFired(MEV_SERIOUS_FOUL));
  EXPECT_EQ(g_rules.foul.serious, 1) << "the computer manager reads the grade from the judged foul";
  EXPECT_TRUE(WasFired(MEV_ADVANTAGE));
  EXPECT_EQ(aidouble::Ai().handlersStarted.size(), 1u);
  // One foul of severity 0.4 leaves exactly 0.4 in the global tolerance but 0.55 in that of the
  // offender's team.
  EXPECT_FLOAT_EQ(g_rules.tolerance.global, 0.4f);
  EXPECT_FLOAT_EQ(g_rules.tolerance.team[1], 0.55f);
  EXPECT_EQ(g_rules.pausePermission[0], 1);
  EXPECT_EQ(g_rules.pausePermission[1], 1);  // the victim has no controller
}

TEST_F(Fouls, AFoulAfterAnOffsideIsNotJudgedAsOffside) {
  Vec3 spot{0.0f, 0.0f, 900.0f};
  RULES_awardOffside(7, Player(0, 9), &spot);
  ASSERT_EQ(g_rules.foul.decision, 7);
  // RULES_onFoul ignores fouls outside play. With any other state here the decision would stay 7
  // simply because the second foul was never judged.
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  FoulRecord f = Foul(0.1f, 1, false);
  RULES_onFoul(&f);
  EXPECT_NE(g_rules.foul.decision, 7);
  EXPECT_EQ(g_rules.foul.serious, 0);
}

TEST_F(Fouls, ToleranceDecaysToZeroInAboutThirteenHundredUpdates) {
  FoulRecord f = Foul(0.4f, 1, false);
  RULES_onFoul(&f);
  for (int i = 0; i < 1300; ++i) RULES_decayTolerances();
  EXPECT_GT(g_rules.tolerance.global, 0.0f);
  for (int i = 0; i < 40; ++i) RULES_decayTolerances();
  // The comparison is exact: the decay has to land on zero, not creep towards it or pass below it,
  // somewhere between update 1300 and update 1340.
  EXPECT_EQ(g_rules.tolerance.global, 0.0f);
  EXPECT_GT(g_rules.tolerance.team[1], 0.0f);  // the team's value decays more slowly
}

TEST_F(Fouls, PreventedPenaltyBecomesFreeKickOutsideTheArea) {
  matchtest::ScopedTunables prevent{{"PREVENT_PENALTIES", 1}};
  // Team 1 defends +z: a foul deep in its area.
  FoulRecord f = Foul(0.2f, 1, false, g_fieldGeometry.halfLength - 300.0f);
  RULES_onFoul(&f);
  // The flag is checked before any punishment, so the penalty has to be dropped while the foul is
  // judged. The spot then moves from 300 to 1008 from the goal line, 708 further out.
  EXPECT_EQ(g_rules.foul.penalty, 0);
  EXPECT_FLOAT_EQ(g_rules.foul.position.z, g_fieldGeometry.halfLength - 1008.0f);
}

TEST_F(Fouls, FoulInOwnAreaIsPenalty) {
  FoulRecord f = Foul(0.2f, 1, false, g_fieldGeometry.halfLength - 300.0f);
  RULES_onFoul(&f);
  EXPECT_EQ(g_rules.foul.penalty, 1);
  // The punishment works from the foul already stored in g_rules.foul, so a null record is enough.
  // The restart goes to the victim's team 0, while the foul is counted against team 1.
  RULES_punishFoul(nullptr);
  EXPECT_EQ(g_aiEngine.restartState, AI_GS_PENALTY);
  EXPECT_EQ(g_aiEngine.restartTeam, 0);
  EXPECT_EQ(TEAMSHEET_get(1)->stats[STAT_FOULS], 1);
  EXPECT_EQ(Player(0, 9)->Entry()->foulsSuffered, 1);
}

TEST_F(Fouls, HandballJudgedAtVictimPlacedAtOffender) {
  // The victim stands in team 1's area, the handling offender outside it.
  FoulRecord f = Foul(0.2f, 1, false, g_fieldGeometry.halfLength - 300.0f);
  f.kind = FOUL_KIND_HANDBALL;
  Place(1, 5, 40.0f, 500.0f);
  RULES_onFoul(&f);
  EXPECT_EQ(g_rules.foul.handball, 1);
  EXPECT_EQ(g_rules.foul.penalty, 1);
  // In the stored record the handling player takes the victim's place, and the position is his.
  // The area test must use the original victim: judged at z 500 the same foul would be no penalty.
  EXPECT_EQ(g_rules.foul.victim, Player(1, 5));
  EXPECT_FLOAT_EQ(g_rules.foul.position.z, 500.0f);
}

TEST_F(Fouls, TeamOfSevenIsNeverBookedAgainNorSentOff) {
  rulestest::SetUpTeam(1, 7);
  Player(1, 5)->Entry()->yellowCard = 1;
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  // A bookable foul of 0.9 by a man already on a yellow is a strong case for a card. Repeating it
  // would show up a result that hung on a draw.
  for (int i = 0; i < 20; ++i) {
    FoulRecord f = Foul(0.9f, 1, true);
    // A foul judged while an advantage is pending is punished at once, so the flag left by the
    // previous round is cleared to give each round the same start.
    g_rules.foul.advantagePending = 0;
    RULES_onFoul(&f);
    EXPECT_EQ(g_rules.foul.card, 0);
  }
}

// A booking test of a team of eight makes the short team's draw whether or not the offender is on a
// yellow; the red-card step makes its own. A full team makes none.
TEST_F(Fouls, ShortTeamDrawsDoNotHangOnAnEarlierYellow) {
  struct Case {
    int teamSize;
    bool onYellow;
    int draws;
  } cases[] = {{11, false, 0}, {11, true, 0}, {8, false, 2}, {8, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.teamSize << " players, on a yellow " << c.onYellow);
    // Each case needs a fresh fixture, since judging a foul changes the stored foul, the
    // tolerances and the list of fired events.
    SetUp();
    if (c.teamSize != 11) rulestest::SetUpTeam(1, c.teamSize);
    Player(1, 5)->Entry()->yellowCard = c.onYellow ? 1 : 0;
    // Counts the draws without hooking the generator. After seeding, c.draws numbers are thrown
    // away and the next is kept; then the same seed is set and the foul judged. With eight players
    // two are skipped, so the third number must come next; one draw more or less would give
    // another number. Seeding comes after the set-up so that its draws cannot count.
    SIMRAND_seed(31);
    for (int i = 0; i < c.draws; ++i) SIMRAND_get();
    const int32_t expected = SIMRAND_get();
    SIMRAND_seed(31);
    // Serious (booking test) but short of the red-card severity, the victim far from goal.
    FoulRecord f = Foul(0.4f, 1, true);
    RULES_onFoul(&f);
    EXPECT_EQ(SIMRAND_get(), expected);
    TearDown();
  }
  // The loop leaves the fixture torn down, and the framework calls TearDown once more after the
  // test body, so it is set up again for that call.
  SetUp();
}

TEST_F(Fouls, StrictnessOneGivesNoCardsAndWavesOnTheLightestFouls) {
  matchtest::ScopedTunables strict{{"REFEREE_STRICTNESS", 1}};
  FoulRecord f = Foul(0.9f, 1, true);
  RULES_onFoul(&f);
  EXPECT_EQ(g_rules.foul.card, 0);
  EXPECT_TRUE(WasFired(MEV_ADVANTAGE));  // called, but no card

  // Fired events pile up over the test. Without this the MEV_ADVANTAGE of the first foul would
  // fail the last check below.
  Fired().clear();
  g_rules.foul.advantagePending = 0;
  // Severity stays at 0.9 and only the type drops to 0, so it is the type that gets the foul waved
  // on.
  f = Foul(0.9f, 0, true);
  RULES_onFoul(&f);
  EXPECT_TRUE(WasFired(MEV_FOUL_PLAYED_ON));
  EXPECT_TRUE(WasFired(MEV_FOUL_DECISION_DONE));
  EXPECT_FALSE(WasFired(MEV_ADVANTAGE));
}

TEST_F(Fouls, LightestFoulInsideAnAreaIsWavedOn) {
  // Severity 0.5 is above the 0.4 that counts as serious elsewhere in these tests, so the foul is
  // not waved on for being slight.
  FoulRecord f = Foul(0.5f, 0, false, g_fieldGeometry.halfLength - 300.0f);
  RULES_onFoul(&f);
  EXPECT_TRUE(WasFired(MEV_FOUL_PLAYED_ON));
  EXPECT_FALSE(WasFired(MEV_FOUL_PUNISHED));
}

TEST_F(Fouls, SecondFoulDuringAdvantageIsPunishedAtOnce) {
  FoulRecord f = Foul(0.2f, 1, false);
  RULES_onFoul(&f);
  ASSERT_EQ(g_rules.foul.advantagePending, 1);
  EXPECT_FALSE(WasFired(MEV_FOUL_PUNISHED));
  f = Foul(0.2f, 1, false, 300.0f);
  RULES_onFoul(&f);
  EXPECT_TRUE(WasFired(MEV_FOUL_PUNISHED));
  EXPECT_EQ(g_rules.foul.advantagePending, 0);
}

TEST_F(Fouls, ForcedRedStopsPlayAtOnceUnlessAGoalIsComing) {
  matchtest::ScopedTunables red{{"DEBUG_RED_CARD", 1}};
  // The foul is mild and not bookable, so the red, card value 2, comes from the tunable alone.
  FoulRecord f = Foul(0.2f, 1, false);
  RULES_onFoul(&f);
  EXPECT_EQ(g_rules.foul.card, 2);
  EXPECT_TRUE(WasFired(MEV_FOUL_PUNISHED));
  EXPECT_EQ(g_rules.foul.advantagePending, 0);
}

// The straight red without the severity draw: a keeper holding the ball, or a victim through on goal.
// Team 0's player 9 stands 400 from the goal he attacks; team 1's nearest outfielder guards it from 1000.
TEST_F(Fouls, StraightRedForTheProtectedKeeperAndTheVictimInAttackingRange) {
  enum Victim { kKeeperHolding, kThroughOnGoal, kGuarded };
  struct Case {
    const char* name;
    Victim victim;
    int32_t type;
    int offender;          // team 1's player
    bool bookings;
    bool otherHolds;       // team 1's player 3 holds the ball
    bool noImmediateRed;
    int offenderTeamSize;
    bool red;
  } cases[] = {
      {"keeper holding the ball", kKeeperHolding, 0, 5, true, false, false, 11, true},
      {"keeper fouled by the other keeper", kKeeperHolding, 1, 0, true, false, false, 11, false},
      {"keeper, bookings off", kKeeperHolding, 1, 5, false, false, false, 11, false},
      {"through on goal", kThroughOnGoal, 1, 5, true, false, false, 11, true},
      {"through on goal, jostle kind", kThroughOnGoal, 2, 5, true, false, false, 11, true},
      {"through on goal, kind 3 never red", kThroughOnGoal, 3, 5, true, false, false, 11, false},
      {"through on goal, lightest kind", kThroughOnGoal, 0, 5, true, false, false, 11, false},
      {"through on goal, offender keeper", kThroughOnGoal, 1, 0, true, false, false, 11, false},
      {"through on goal, ball held by another", kThroughOnGoal, 1, 5, true, true, false, 11, false},
      {"through on goal, immediate reds off", kThroughOnGoal, 1, 5, true, false, true, 11, false},
      {"through on goal, offender's team of seven", kThroughOnGoal, 1, 5, true, false, false, 7, false},
      {"guarded: a defender nearer the goal", kGuarded, 1, 5, true, false, false, 11, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    matchtest::ScopedTunables opts{{"OPTIONS/BOOKINGS", c.bookings ? 1 : 0},
                                   {"NO_IMMEDIATE_RED_CARDS", c.noImmediateRed ? 1 : 0}};
    if (c.offenderTeamSize != 11) rulestest::SetUpTeam(1, c.offenderTeamSize);
    // The fouled player is 400 from the goal line. A guard distance of 1000 leaves him through on
    // goal, while 300 puts a defender nearer the goal than he is. This is all that separates the
    // guarded case from the through ones.
    TEAM_get(1)->ownGoalGuardDistance = c.victim == kGuarded ? 300.0f : 1000.0f;
    // Low severity and no bookable flag keep the ordinary card rules out of it, so a red can only
    // come from the situation.
    FoulRecord f = Foul(0.2f, c.type, false, g_fieldGeometry.halfLength - 400.0f);
    f.offender = Player(1, c.offender);
    if (c.victim == kKeeperHolding) {
      Place(0, 0, 0.0f, -g_fieldGeometry.halfLength + 300.0f);
      f.victim = Player(0, 0);
      // The keeper's hold is reported by the AI double; g_ballSim.holder is not touched for it.
      aidouble::Ai().keeperHolding = f.victim;
    }
    if (c.otherHolds) g_ballSim.holder = Player(1, 3);
    RULES_onFoul(&f);
    EXPECT_EQ(g_rules.foul.card == 2, c.red);
    // A red card stops play at once (no goal is coming), without advantage.
    EXPECT_EQ(WasFired(MEV_FOUL_PUNISHED), c.red);
    if (c.red) EXPECT_EQ(g_rules.foul.advantagePending, 0);
    TearDown();
  }
  SetUp();
}

TEST_F(Fouls, FoulsOutsidePlayAreIgnored) {
  g_aiEngine.gameState = AI_GS_STOPPAGE;
  FoulRecord f = Foul(0.9f, 1, true);
  RULES_onFoul(&f);
  // Ignored means dropped before any bookkeeping: even a bookable foul of 0.9 fires no event and
  // leaves the tolerance at zero.
  EXPECT_TRUE(Fired().empty());
  EXPECT_EQ(g_rules.tolerance.global, 0.0f);
}

TEST_F(Fouls, RestartedMatchClearsFoulsSufferedAndSecondYellow) {
  TeamSheetPlayer* e = Player(0, 9)->Entry();
  e->foulsSuffered = 3;
  e->secondYellow = 1;
  e->yellowCard = 1;
  // The entry pointer taken before the restart is read again after it, so the counters must be
  // cleared in place.
  MATCH_restartTeams();
  EXPECT_EQ(e->foulsSuffered, 0);
  EXPECT_EQ(e->secondYellow, 0);
  EXPECT_EQ(e->yellowCard, 0);
}

// ---------------------------------------------------------------------------------------------------

class Offside : public rulestest::RulesTest {
 protected:
  // The offside line is set by hand, and player 4 is moved to z 1000 to agree with it. Team 0
  // attacks +z, so a larger z is further offside. The flag belongs to the attacking team.
  void SetUp() override {
    rulestest::RulesTest::SetUp();
    AiTeam* defenders = TEAM_get(1);
    defenders->lastDefender = Player(1, 4);
    defenders->offsideLine = 1000.0f;
    Place(1, 4, 0.0f, 1000.0f);
    TEAM_get(0)->offsideFlag = 1;
  }
  // Notes a receiver as if at the moment of a pass. The distance is given freely, but the position
  // is read from the player now, so Place has to come first.
  void Note(int32_t slot, AiPlayer* receiver, float distance) {
    g_rules.offside[slot] = {distance, *receiver->Position(), receiver};
  }
};

TEST_F(Offside, MarginalAtThePassIsGivenOnside) {
  AiPlayer* p = Player(0, 10);
  Place(0, 10, 0.0f, 1400.0f);  // far beyond the line now
  // He was only 20 beyond the line at the pass, though he is 400 beyond it now (1400 less 1000).
  // The noted distance decides.
  Note(0, p, 20.0f);
  RULES_checkOffside(p);
  EXPECT_TRUE(WasFired(MEV_CUE));
  EXPECT_EQ(g_aiEngine.restartState, 0);
  // The verdict uses up the note and lowers the team's flag, so the same pass is not left waiting
  // to be judged again.
  EXPECT_EQ(g_rules.offside[0].receiver, nullptr);
  EXPECT_EQ(TEAM_get(0)->offsideFlag, 0);
}

TEST_F(Offside, ReceiverBackOnsideIsOffsideOnlyWhenTheBallIsDeeper) {
  AiPlayer* p = Player(0, 10);
  Place(0, 10, 0.0f, 900.0f);  // well short of the line by now
  ASSERT_FLOAT_EQ(AiPlayer::GetOffsideDistance(p), -100.0f);

  g_ballSim.livePos = {0.0f, 0.0f, 600.0f};  // nearer halfway than he is
  Note(0, p, 40.0f);
  RULES_checkOffside(p);
  EXPECT_EQ(g_aiEngine.restartState, 0);
  EXPECT_EQ(g_rules.offside[0].receiver, nullptr);

  // Giving a man onside lowers this flag, as the marginal case shows, so it is raised again before
  // the second check.
  TEAM_get(0)->offsideFlag = 1;
  // The ball at 1200 is now deeper than the receiver at 900. The noted distance is 40 as before,
  // so only the ball changes the verdict.
  g_ballSim.livePos = {0.0f, 0.0f, 1200.0f};
  Note(0, p, 40.0f);
  RULES_checkOffside(p);
  EXPECT_EQ(g_aiEngine.restartState, AI_GS_FREEKICK);
  EXPECT_EQ(g_aiEngine.restartTeam, 1);
  EXPECT_EQ(g_rules.foul.decision, 7);
  EXPECT_EQ(g_rules.foul.offender, p);
  EXPECT_EQ(TEAMSHEET_get(0)->stats[STAT_OFFSIDES], 1);
  ASSERT_FALSE(aidouble::Ai().handlersStarted.empty());
  EXPECT_EQ(aidouble::Ai().handlersStarted.back(), SITUATION_OFFSIDE);
}

TEST_F(Offside, SwitchedOffIgnoresTheCheck) {
  matchtest::ScopedTunables off{{"OFFSIDES_OFF", 1}};
  // The check is reached here through the event, not called directly, so the handlers have to be
  // registered first.
  RULES_registerHandlers();
  AiPlayer* p = Player(0, 10);
  Place(0, 10, 0.0f, 1400.0f);
  // The distance is well over the 40 that was enough for an offside above, so only the switch can
  // keep the restart away.
  Note(0, p, 200.0f);
  RulesRecord r{};
  r.player = p;
  MATCHEVENT_fire(MEV_BALL_TO_RECEIVER, &r);
  EXPECT_EQ(g_aiEngine.restartState, 0);
}

TEST_F(Offside, AppealNeverRaisesKeeperOrNearestDefender) {
  // Defenders 1..3 near the last defender (player 4); player 3 is nearest to the attacker.
  AiPlayer* attacker = Player(0, 10);
  // Player 3 will stand about 51 from him (50 across, 10 along) and everyone else on his side more
  // than 600 away, so the nearest defender is never in doubt.
  Place(0, 10, 600.0f, 1100.0f);
  Place(1, 0, 0.0f, 1010.0f);    // the goalkeeper, level with the line
  Place(1, 1, -300.0f, 1050.0f);
  Place(1, 2, -600.0f, 1100.0f);
  Place(1, 3, 550.0f, 1090.0f);  // nearest to the attacker
  for (int i = 5; i < 11; ++i) Place(1, i, -1000.0f, 200.0f);
  for (int round = 0; round < 20; ++round) {
    // A set timedCallback is what counts as a raised arm, so those of the previous round are
    // cleared before counting.
    for (int i = 0; i < 11; ++i) Player(1, i)->timedCallback = nullptr;
    RULES_appealOffside(1, attacker);
    EXPECT_EQ(Player(1, 0)->timedCallback, nullptr);
    EXPECT_EQ(Player(1, 3)->timedCallback, nullptr);
    int raised = 0;
    for (int i = 1; i < 11; ++i) raised += Player(1, i)->timedCallback != nullptr;
    EXPECT_GE(raised, 1);
    EXPECT_LE(raised, 2);
  }
}

TEST_F(Offside, AdvantageEndsWhenAnOffsideReceiverIsAboutToTouch) {
  aidouble::Ai().activeHandler = SITUATION_ADVANTAGE;
  g_rules.foul.advantagePending = 1;
  AiPlayer* p = Player(0, 10);
  // He is 100 beyond the line and no pass is noted, so his present place and the flag raised in
  // SetUp have to be enough.
  Place(0, 10, 0.0f, 1100.0f);
  RULES_onImminentTouch(p);
  // The earlier foul is punished in place of the offside, and the lowered flag keeps the touch
  // from being judged as one too.
  EXPECT_TRUE(WasFired(MEV_FOUL_PUNISHED));
  EXPECT_EQ(g_rules.foul.advantagePending, 0);
  EXPECT_EQ(TEAM_get(0)->offsideFlag, 0);
}

}  // namespace

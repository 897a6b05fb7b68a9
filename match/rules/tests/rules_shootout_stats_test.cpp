// The penalty shoot-out and the match statistics: goal list, possession, minutes, cards, forfeits.
#include <cstring>
#include <vector>

#include "match/analysis/tallies.h"
#include "match/rules/clock.h"
#include "match/tests/rules_fixture.h"

namespace {

using rulestest::Player;

class Shootout : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    rulestest::RulesTest::SetUp();
    g_aiEngine.clock.periodKind = 4;
    RULES_startShootout();
  }
  // One kick by the side to kick; the result of the shoot-out after it.
  int32_t Kick(bool scored) { return RULES_shootoutAfterKick(scored); }
};

TEST_F(Shootout, ThreeNilIsDecidedAfterTheThirdMiss) {
  EXPECT_EQ(g_rules.shootout.marks[0][0], 3);
  EXPECT_EQ(g_rules.refereeMode, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Kick(true), 2);
    EXPECT_EQ(Kick(false), 2);
  }
  EXPECT_EQ(Kick(true), 2);
  EXPECT_TRUE(g_rules.shootout.flags & SHOOTOUT_MUST_SCORE) << "side 1 must score to stay alive";
  EXPECT_EQ(Kick(false), 0);  // 3 > 0 + 2 kicks left
  EXPECT_TRUE(GuiIsAfterShootout());
  EXPECT_EQ(g_rules.shootout.flags & (SHOOTOUT_CAN_WIN | SHOOTOUT_MUST_SCORE), 0);
  EXPECT_EQ(TEAMSHEET_get(0)->stats[STAT_SHOOTOUT_GOALS], 3);
  EXPECT_EQ(TEAMSHEET_get(0)->stats[STAT_GOALS], 0);  // shoot-out goals are not match goals
  EXPECT_EQ(Kick(true), 0) << "a decided shoot-out keeps its winner";
}

TEST_F(Shootout, FiveAllGoesToSuddenDeath) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Kick(true), 2);
  EXPECT_EQ(g_rules.shootout.kicksLeft[0], 1);
  EXPECT_EQ(g_rules.shootout.kicksLeft[1], 1);
  EXPECT_EQ(g_rules.shootout.pair, 5);
  EXPECT_EQ(g_rules.shootout.marks[0][0], 3) << "marks start over after five pairs";
  EXPECT_EQ(g_rules.shootout.marks[1][0], 0);
  EXPECT_EQ(Kick(false), 2);
  EXPECT_EQ(Kick(true), 1);
  EXPECT_EQ(MATCH_getDecidingScore(1), 1);
  EXPECT_EQ(MATCH_getDecidingScore(0), 0);
}

TEST_F(Shootout, LongSuddenDeathKeepsCountingPairs) {
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Kick(true), 2);
  EXPECT_EQ(g_rules.shootout.pair, 10);
  EXPECT_EQ(g_rules.shootout.goals[0], 10);
  EXPECT_FALSE(GuiIsAfterShootout());
}

TEST_F(Shootout, PracticeNeverDecides) {
  g_aiEngine.practiceMode = 2;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Kick(i % 2 == 0), 2);
  EXPECT_FALSE(GuiIsAfterShootout());
}

TEST_F(Shootout, SideWithNoEligibleKickerStillNamesAValidKicker) {
  TEAMSHEET_get(1)->shootoutCount = 0;  // an empty order
  for (int i = 0; i < 6; ++i) Kick(true);
  EXPECT_EQ(g_rules.shootout.kickerIndex[1], 0);
  EXPECT_NE(g_rules.shootout.kicker, nullptr);
}

// An order chosen before the shoot-out (ids 3, 7, 9) keeps its order but never calls up a player sent off
// in the meantime, even when the whole order goes round again.
using ShootoutOrder = rulestest::RulesTest;

TEST_F(ShootoutOrder, ChosenEarlierSkipsASentOffPlayer) {
  TeamSheet* sheet = TEAMSHEET_get(0);
  sheet->shootoutCount = 3;
  sheet->shootoutOrder[0] = 3;
  sheet->shootoutOrder[1] = 7;
  sheet->shootoutOrder[2] = 9;
  sheet->FindPlayerById(7)->offPitch = 1;
  g_aiEngine.clock.periodKind = 4;
  RULES_startShootout();
  EXPECT_EQ(sheet->shootoutCount, 2);
  std::vector<int32_t> kickers;
  for (int i = 0; i < 8; ++i) {
    if ((g_rules.shootout.flags & SHOOTOUT_SIDE_NEXT) == 0) kickers.push_back(g_rules.shootout.kicker->playerId);
    RULES_shootoutAfterKick(true);
  }
  EXPECT_EQ(kickers, (std::vector<int32_t>{3, 9, 3, 9}));
}

TEST_F(Shootout, ScoredKickThroughTheEventsEndsTheMatch) {
  RULES_registerHandlers();
  // Side 0 scores three, side 1 misses three.
  for (int i = 0; i < 3; ++i) {
    RULES_shootoutKickScored(0);
    RULES_shootoutKickMissed(MEV_OUT_FOR_GOAL_KICK);
  }
  EXPECT_TRUE(GuiIsAfterShootout());
  EXPECT_TRUE(g_aiEngine.matchFlags & AI_MF_DECIDED);
  EXPECT_EQ(g_aiEngine.clock.winner, 0);
}

// ---------------------------------------------------------------------------------------------------

using Stats = rulestest::RulesTest;

TEST_F(Stats, EmptyGoalListAnswersNull) {
  EXPECT_EQ(STATS_getLastGoal(), nullptr);
  EXPECT_EQ(STATS_findGoal(1, 2, 0), nullptr);
  EXPECT_EQ(STATS_findGoal(0, 2, 0), nullptr);
}

TEST_F(Stats, FullGoalListDropsTheOldest) {
  g_matchStats.firstGoalIndex = 3;
  for (int i = 0; i < STATS_GOALS_MAX + 1; ++i) STATS_recordGoal(i & 1, 1000 * (i & 1) + 5, false, false, i, false);
  EXPECT_EQ(g_matchStats.goalCount, STATS_GOALS_MAX);
  EXPECT_EQ(g_matchStats.goals[0].clock, 1);
  EXPECT_EQ(STATS_getLastGoal()->clock, STATS_GOALS_MAX);
  EXPECT_EQ(g_matchStats.firstGoalIndex, 2);
  EXPECT_EQ(STATS_findGoal(2, 0, 0)->clock, STATS_GOALS_MAX - 2);
}

TEST_F(Stats, SecondHalfPositionsAreNormalised) {
  g_aiEngine.clock.currentPeriod = 1;
  rulestest::Place(0, 9, 300.0f, -2000.0f);
  STATS_recordTouch(Player(0, 9), 0x4);
  STATS_recordGoal(0, 9, false, false, 3000, false);
  const GoalEntry* g = STATS_getLastGoal();
  EXPECT_FLOAT_EQ(g->position.x, -300.0f);
  EXPECT_FLOAT_EQ(g->position.z, 2000.0f);
  EXPECT_EQ(g->period, 1);
}

TEST_F(Stats, PossessionPassesAndMinutes) {
  EXPECT_EQ(STATS_getPossessionPercent(0), 50);
  EXPECT_EQ(STATS_getPossessionPercent(1), 50);
  TEAMSHEET_get(0)->stats[STAT_MIDDLE_THIRD_TICKS] = 60;
  TEAMSHEET_get(1)->stats[STAT_ATTACK_THIRD_TICKS] = 40;
  EXPECT_EQ(STATS_getPossessionPercent(0), 60);
  EXPECT_EQ(STATS_getPossessionPercent(1), 40);

  EXPECT_EQ(STATS_getPassAccuracy(0), 0);
  for (int i = 0; i < 7; ++i) STATS_recordPassComplete(0, 4);
  for (int i = 0; i < 2; ++i) STATS_recordPassAttempt(0, 4);
  EXPECT_EQ(STATS_getPassAccuracy(0), 77);

  TeamSheetPlayer* sub = &TEAMSHEET_get(0)->players[12];
  sub->playerId = 12;
  TEAMSHEET_get(0)->playerCount = 13;
  STATS_recordSubstitution(0, 12, 5, 3000);
  g_matchStats.resultsStored = 1;
  g_matchStats.storedClock = 5400;
  EXPECT_EQ(STATS_getMinutesPlayed(0, 12), 40);
  EXPECT_EQ(STATS_getMinutesPlayed(0, 5), 50);
  EXPECT_EQ(STATS_getMinutesPlayed(0, 4), 90);
}

TEST_F(Stats, SecondYellowSendsOff) {
  STATS_bookPlayer(1, 3, 1);
  TeamSheetPlayer* e = Player(1, 3)->Entry();
  EXPECT_EQ(e->yellowCard, 1);
  EXPECT_EQ(e->offPitch, 0);
  STATS_bookPlayer(1, 3, 1);
  EXPECT_EQ(e->yellowCard, 0);
  EXPECT_EQ(e->secondYellow, 1);
  EXPECT_EQ(e->thirdCounters[0], 1);
  EXPECT_EQ(e->offPitch, 1);
  EXPECT_EQ(g_matchStats.sentOffPending, 1);
}

TEST_F(Stats, ForfeitIsThreeNil) {
  STATS_recordGoal(1, 1005, false, false, 100, false);
  MATCH_forfeit(1);
  EXPECT_EQ(TEAMSHEET_get(0)->stats[STAT_GOALS], 3);
  EXPECT_EQ(TEAMSHEET_get(1)->stats[STAT_GOALS], 0);
  EXPECT_EQ(TEAMSHEET_get(1)->stats[STAT_FORFEIT], 3);
  EXPECT_EQ(TEAMSHEET_get(0)->stats[STAT_FORFEIT], 0);
  EXPECT_EQ(Player(1, 5)->Entry()->firstCounters[3], 0);
  EXPECT_EQ(STATS_getLastGoal(), nullptr);
  EXPECT_TRUE(RULES_hasTeamForfeited(1));
  EXPECT_FALSE(RULES_hasTeamForfeited(0));
  int32_t home = 0, away = 0;
  RULES_getScores(&home, &away);
  (void)home;
  (void)away;
}

TEST_F(Stats, TerritoryCountsThirdsAndWings) {
  const Vec3 attacking{-2000.0f, 0.0f, 2000.0f};  // team 0 attacks +z
  STATS_addTerritoryTicks(1, 0, 0, &attacking);
  EXPECT_EQ(TEAMSHEET_get(0)->stats[STAT_ATTACK_THIRD_TICKS], 1);
  EXPECT_EQ(TEAMSHEET_get(0)->stats[STAT_WING_B_TICKS], 1);
  STATS_addTerritoryTicks(1, 2, 0, &attacking);  // nobody in possession
  g_aiEngine.gameState = AI_GS_STOPPAGE;
  STATS_addTerritoryTicks(1, 0, 0, &attacking);
  EXPECT_EQ(TEAMSHEET_get(0)->stats[STAT_ATTACK_THIRD_TICKS], 1);
}

}  // namespace

namespace {

TEST_F(Stats, StoredResultsGiveOutcomesAndMinutesOnce) {
  TEAMSHEET_get(0)->stats[STAT_GOALS] = 2;
  TEAMSHEET_get(1)->stats[STAT_GOALS] = 1;
  g_aiEngine.clock.winner = 0;
  MATCH_storeResults();
  EXPECT_EQ(MATCH_getSheetsState(), 3);
  EXPECT_EQ(TEAMSHEET_get(0)->outcome, 0);
  EXPECT_EQ(TEAMSHEET_get(1)->outcome, 1);
  EXPECT_EQ(g_matchStats.resultsStored, 1);
  EXPECT_FALSE(MATCH_isUndecided());
  const int32_t stored = g_matchStats.storedClock;
  // A second store keeps the first clock.
  g_aiEngine.clock.periodSeconds += 600;
  MATCH_storeResults();
  EXPECT_EQ(g_matchStats.storedClock, stored);

  TEAMSHEET_get(1)->stats[STAT_GOALS] = 2;
  g_matchStats.resultsStored = 0;
  MATCH_storeResults();
  EXPECT_EQ(TEAMSHEET_get(0)->outcome, 2);
  EXPECT_EQ(TEAMSHEET_get(1)->outcome, 2);
}

}  // namespace

// A shot counts as on target when its flight reaches the goal: one that a defender blocks before the
// keeper or the goal is off target, one the keeper saves (or that goes in) stays on target.
namespace {

class ShotOnTarget : public rulestest::RulesTest {};

TEST_F(ShotOnTarget, BlockedShotsAreOffTargetSavedOnesOnTarget) {
  AiPlayer* shooter = Player(0, 9);
  AiPlayer* keeper = Player(1, 0);
  ASSERT_EQ(keeper->team->goalkeeper, keeper);
  enum End { kDefenderTouch, kKeeperTouch, kSave, kTeamMateThenDefender, kGoalThenDefender, kShooterThenDefender };
  const struct {
    End end;
    bool predictedOnTarget;
    int32_t onTarget;  // the side's count afterwards
  } cases[] = {
      {kDefenderTouch, true, 0},  // blocked
      {kKeeperTouch, true, 1},    // parried
      {kSave, true, 1},           // caught: the keeper's side records a save, no touch
      {kTeamMateThenDefender, true, 1},
      {kGoalThenDefender, true, 1},        // the defender's touch is the kick-off after the goal
      {kShooterThenDefender, true, 0},     // his own follow-through is not the end of the flight
      {kDefenderTouch, false, 0},          // a shot off target stays off target
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end));
    STATS_clearMatch();
    for (int t = 0; t < 2; ++t) TEAMSHEET_get(t)->stats[STAT_SHOTS_ON_TARGET] = TEAMSHEET_get(t)->stats[STAT_SHOTS] = 0;
    TeamSheetPlayer* entry = shooter->Entry();
    entry->firstCounters[1] = entry->firstCounters[2] = 0;
    STATS_recordTouch(shooter, 4);
    const Vec3 at{0.0f, 0.0f, 2000.0f};
    STATS_recordStruckShot(0, shooter->index, &at, c.predictedOnTarget);
    switch (c.end) {
      case kKeeperTouch: STATS_recordTouch(keeper, 0); break;
      case kSave: STATS_recordSave(1); break;
      case kTeamMateThenDefender: STATS_recordTouch(Player(0, 8), 0); break;
      case kGoalThenDefender: STATS_recordGoal(0, shooter->playerId, false, false, 600, false); break;
      case kShooterThenDefender: STATS_recordTouch(shooter, 0); break;
      default: break;
    }
    STATS_recordTouch(Player(1, 4), 0);
    EXPECT_EQ(TEAMSHEET_get(0)->stats[STAT_SHOTS], 1);
    EXPECT_EQ(TEAMSHEET_get(0)->stats[STAT_SHOTS_ON_TARGET], c.onTarget);
    EXPECT_EQ(entry->firstCounters[1], 1);
    EXPECT_EQ(entry->firstCounters[2], c.onTarget);
    ASSERT_GE(g_matchStats.shotCount, 1);
    EXPECT_EQ(g_matchStats.shots[0].bits, c.onTarget ? 0 : 1);
  }
}

// A save is a shot on target stopped by the defending keeper: the first to reach its flight, by his touch
// or his reported save, whichever comes first. A ball he gathers that was no shot on target is no save,
// and a save the ball goes in from after all is taken back.
TEST_F(ShotOnTarget, SavesAreTheShotsOnTargetTheKeeperStops) {
  AiPlayer* shooter = Player(0, 9);
  AiPlayer* keeper = Player(1, 0);
  enum Step { kShotOn, kShotWide, kKeeperTouch, kSaveReport, kDefenderTouch, kAttackerTouch, kGoal };
  const struct {
    const char* name;
    std::vector<Step> steps;
    int32_t saves;
  } cases[] = {
      {"parried", {kShotOn, kKeeperTouch}, 1},
      {"caught, reported before his touch", {kShotOn, kSaveReport, kKeeperTouch}, 1},
      {"caught, reported after his touch", {kShotOn, kKeeperTouch, kSaveReport}, 1},
      {"a shot wide gathered", {kShotWide, kKeeperTouch, kSaveReport}, 0},
      {"blocked, then gathered", {kShotOn, kDefenderTouch, kKeeperTouch, kSaveReport}, 0},
      {"a cross claimed", {kAttackerTouch, kKeeperTouch, kSaveReport}, 0},
      {"parried into the net", {kShotOn, kKeeperTouch, kGoal}, 0},
      {"parried, fumbled, in", {kShotOn, kKeeperTouch, kSaveReport, kKeeperTouch, kGoal}, 0},
      {"parried, the rebound scored", {kShotOn, kKeeperTouch, kAttackerTouch, kGoal}, 1},
      {"two shots saved", {kShotOn, kKeeperTouch, kShotOn, kSaveReport}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    STATS_clearMatch();
    for (int t = 0; t < 2; ++t) matchtest::ClearSheetResults(t);
    for (Step step : c.steps) {
      const Vec3 at{0.0f, 0.0f, 2000.0f};
      switch (step) {
        case kShotOn:
        case kShotWide:
          STATS_recordTouch(shooter, 4);
          STATS_recordStruckShot(0, shooter->index, &at, step == kShotOn);
          break;
        case kKeeperTouch: STATS_recordTouch(keeper, 0); break;
        case kSaveReport: STATS_recordSave(1); break;
        case kDefenderTouch: STATS_recordTouch(Player(1, 4), 0); break;
        case kAttackerTouch: STATS_recordTouch(Player(0, 8), 0); break;
        case kGoal: STATS_recordGoal(0, shooter->playerId, false, false, 600, false); break;
      }
    }
    EXPECT_EQ(g_matchTallies.saves[1], c.saves);
    EXPECT_EQ(g_matchTallies.saves[0], 0);
  }
}

// Passes as the soak measures them: a kick in play whose pass record names a team-mate is attempted; the
// next other player to touch or gain the ball settles it, completed for a team-mate while play goes on.
// The passer's own touches leave it in flight; a kick at nobody (a clearance, a shot) is no pass, but a
// cross is, as football counts it: completed when a team-mate reaches it first.
class PassTally : public ShotOnTarget {};

// Wide of the box, ten yards from the goal line that p's team attacks.
Vec3 crossSpot(const AiPlayer* p) {
  const float end = p->team->side == 1 ? -1.0f : 1.0f;
  return {g_fieldGeometry.penaltyAreaHalfWidth + 100.0f, 0.0f, end * (g_fieldGeometry.halfLength - 480.0f)};
}

TEST_F(PassTally, APassIsCompletedByTheNextTeamMateToTouchOrGainIt) {
  AiPlayer* passer = Player(0, 6);
  AiPlayer* mate = Player(0, 9);
  AiPlayer* opponent = Player(1, 4);
  enum Step { kPass, kKickAtNobody, kCross, kPasserTouch, kMateTouch, kMateGains, kOpponentTouch, kOut };
  const struct {
    const char* name;
    std::vector<Step> steps;
    int32_t attempted, completed;
  } cases[] = {
      {"received", {kPass, kMateTouch}, 1, 1},
      {"gained without a touch", {kPass, kMateGains}, 1, 1},
      {"intercepted", {kPass, kOpponentTouch, kMateTouch}, 1, 0},
      {"the passer's follow-through, then received", {kPass, kPasserTouch, kMateTouch}, 1, 1},
      {"out of play, the throw-in taken by a team-mate", {kPass, kOut, kMateTouch}, 1, 0},
      {"a kick at nobody", {kKickAtNobody, kMateTouch}, 0, 0},
      {"two passes, the second lost", {kPass, kMateTouch, kPass, kOpponentTouch}, 2, 1},
      {"a cross met by a team-mate", {kCross, kMateTouch}, 1, 1},
      {"a cross cleared", {kCross, kOpponentTouch, kMateTouch}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    STATS_clearMatch();
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    AiPlayer* kicker = passer;
    for (Step step : c.steps) {
      switch (step) {
        case kPass:
        case kKickAtNobody:
        case kCross:
          STATS_recordTouch(kicker, 2);
          g_ballSim.flightSerial += 1;
          BALL_setPassRecord(1, g_ballSim.flightSerial, 0, step == kPass ? mate : nullptr, nullptr,
                             g_aiEngine.matchTick + 30);
          // A cross is struck wide in the attacking third, its flight entering the box; the others from midfield.
          g_ballSim.livePos = step == kCross ? crossSpot(kicker) : Vec3{0.0f, 0.0f, 0.0f};
          g_ballSim.ring.eventTick[BALL_EV_PENALTY_AREA] = static_cast<int16_t>(step == kCross ? 20 : -1);
          TALLY_ballStruck(kicker, step == kCross ? 1 : 2);
          break;
        case kPasserTouch: STATS_recordTouch(passer, 0); break;
        case kMateTouch: STATS_recordTouch(mate, 0); break;
        case kMateGains: TALLY_ballGained(mate); break;
        case kOpponentTouch: STATS_recordTouch(opponent, 0); break;
        case kOut:
          g_aiEngine.gameState = AI_GS_THROWIN;
          break;
      }
    }
    EXPECT_EQ(g_matchTallies.passes[0], c.attempted);
    EXPECT_EQ(g_matchTallies.passesCompleted[0], c.completed);
    EXPECT_EQ(g_matchTallies.passes[1], 0);
    g_aiEngine.gameState = AI_GS_IN_PLAY;
  }
}

}  // namespace

// A goal counts once: a struck shot that goes in after the other side's touches (a block, a parry, a
// deflection) is the one shot already recorded, and on target; a goal that no shot of the scorer's
// reaches gets a shot of its own.
namespace {

class GoalShots : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    rulestest::RulesTest::SetUp();
    RULES_registerHandlers();
    g_aiEngine.gameState = AI_GS_IN_PLAY;
  }
  // A touch as the ball's touch registration makes it: the toucher becomes the last kicker.
  static void Touch(AiPlayer* p, int32_t kind = 0) {
    g_ballSim.kicker = g_ballSim.lastToucher = p;
    g_ballSim.lastTeamToucher[p->team->index] = p;
    g_ballSim.kickKind = kind;
    STATS_recordTouch(p, kind);
  }
};

TEST_F(GoalShots, AGoalCountsOnceInShotsOnTargetAndGoals) {
  AiPlayer* shooter = Player(0, 9);
  AiPlayer* mate = Player(0, 8);
  AiPlayer* defender = Player(1, 4);
  AiPlayer* keeper = Player(1, 0);
  rulestest::Place(0, 9, 100.0f, 2000.0f);
  rulestest::Place(0, 8, -300.0f, 2100.0f);
  rulestest::Place(1, 4, 60.0f, 2300.0f);
  rulestest::Place(1, 3, -100.0f, 2400.0f);
  rulestest::Place(1, 0, 0.0f, 2580.0f);
  enum Then { kNothing, kDefender, kKeeper, kMateThenDefender, kGoalKickThenDefender };
  const struct {
    const char* name;
    bool predictedOnTarget;
    Then then;
    AiPlayer* scorer;
    int32_t shots, onTarget;  // the scoring side's, afterwards
    int32_t shooterShots, shooterOnTarget;
  } cases[] = {
      {"straight in", true, kNothing, shooter, 1, 1, 1, 1},
      {"blocked by a defender, still in", true, kDefender, shooter, 1, 1, 1, 1},
      {"parried by the keeper, still in", true, kKeeper, shooter, 1, 1, 1, 1},
      {"heading wide, deflected in", false, kDefender, shooter, 1, 1, 1, 1},
      // The team-mate's touch starts play of his own: he scores with a shot of his own.
      {"blocked, a team-mate's touch, turned in", true, kMateThenDefender, mate, 2, 1, 1, 0},
      // The shot went out: the goal after the restart is not that shot.
      {"wide, a goal kick, turned in", false, kGoalKickThenDefender, shooter, 2, 1, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    STATS_clearMatch();
    for (int t = 0; t < 2; ++t) matchtest::ClearSheetResults(t);
    for (AiPlayer* p : {shooter, mate}) std::memset(p->Entry()->firstCounters, 0, sizeof p->Entry()->firstCounters);
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_ballSim.lastTeamToucher[0] = g_ballSim.lastTeamToucher[1] = nullptr;
    Touch(shooter, 4);
    const Vec3 at = *shooter->Position();
    STATS_recordStruckShot(0, shooter->index, &at, c.predictedOnTarget);
    switch (c.then) {
      case kDefender: Touch(defender); break;
      case kKeeper: Touch(keeper); break;
      case kMateThenDefender:
        Touch(defender);
        Touch(mate);
        Touch(Player(1, 3));
        break;
      case kGoalKickThenDefender:
        g_aiEngine.gameState = AI_GS_GOALKICK;
        Touch(keeper);
        g_aiEngine.gameState = AI_GS_IN_PLAY;
        Touch(defender);
        break;
      default: break;
    }
    g_ballSim.outPoint = {0.0f, 50.0f, g_fieldGeometry.halfLength + 20.0f};
    g_ballSim.ballFlags = BALL_BF_OUT_AFTER_GOAL;
    uint8_t payload[76] = {};
    MATCHEVENT_fire(MEV_BALL_OUT_OF_PLAY, payload);
    ASSERT_EQ(g_aiEngine.scorer, c.scorer);
    ASSERT_EQ(g_aiEngine.ownGoalScorer, nullptr);
    const TeamSheet* sheet = TEAMSHEET_get(0);
    EXPECT_EQ(sheet->stats[STAT_GOALS], 1);
    EXPECT_EQ(sheet->stats[STAT_SHOTS], c.shots);
    EXPECT_EQ(sheet->stats[STAT_SHOTS_ON_TARGET], c.onTarget);
    EXPECT_EQ(shooter->Entry()->firstCounters[1], c.shooterShots);
    EXPECT_EQ(shooter->Entry()->firstCounters[2], c.shooterOnTarget);
    EXPECT_EQ(c.scorer->Entry()->firstCounters[3], 1);  // the scorer's goal
    // The shot list agrees with the counters.
    int32_t listed = 0, listedOn = 0;
    for (int32_t i = 0; i < g_matchStats.shotCount; ++i) {
      listed += 1;
      listedOn += (g_matchStats.shots[i].bits & 0x7f) == 0 ? 1 : 0;
    }
    EXPECT_EQ(listed, c.shots);
    EXPECT_EQ(listedOn, c.onTarget);
  }
}

}  // namespace

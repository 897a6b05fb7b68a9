// The computer side's attitude, substitutions and difficulty factor, and its mentality: the tables, the
// attitude by score and clock, the side with a human, the substitution with its reasons, the re-draw of
// the directional-tactic slots and the test switches read at match start.
#include "ai/team/mentality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "ai/team/tests/team_fixture.h"
#include "match/analysis/difficulty.h"
#include "match/analysis/stats.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/rules/rules.h"
#include "match/squads/subs.h"

namespace {

using teamtest::TeamBrainTest;

class Mentality : public TeamBrainTest {
 protected:
  void SetUp() override {
    TeamBrainTest::SetUp();
    tunables_.Set("DO_CPU_SUB", 1);
    STATS_clearMatch();
    SUBS_reset();
    g_aiEngine.clock.periodLength = 100;
    CPUMANAGER_resetTeam(0);
    CPUMANAGER_resetTeam(1);
  }
  // Elapsed game seconds for a match fraction (half length 100).
  static void At(float m) { g_aiEngine.clock.matchSeconds = static_cast<int32_t>(m * 200.0f + 0.5f); }
  static void Score(int own, int other) {
    TEAMSHEET_get(0)->stats[STAT_GOALS] = own;
    TEAMSHEET_get(1)->stats[STAT_GOALS] = other;
  }
  // A bench player of team 0 for a position code.
  static void Bench(int32_t id, int32_t position) {
    TeamSheet* sheet = TEAMSHEET_get(0);
    TeamSheetPlayer& e = sheet->players[sheet->playerCount++];
    e = sheet->players[1];
    e.playerId = id;
    e.slot = POSITION_SUB1;
    e.preferredPosition = position;
  }
};

TEST_F(Mentality, TheTablesOneRowEach) {
  EXPECT_FLOAT_EQ(MENTALITY_urgencyForDifference(-1), 0.7f);
  EXPECT_FLOAT_EQ(MENTALITY_urgencyForDifference(-9), 1.0f);
  EXPECT_FLOAT_EQ(MENTALITY_urgencyForDifference(3), 0.061f);
  EXPECT_FLOAT_EQ(MENTALITY_urgencyForDifference(9), 0.0f);
  EXPECT_FLOAT_EQ(AIMATH_sampleCurve(0.5f, kMentalityFallingCurve, 11), 0.268f);
  EXPECT_FLOAT_EQ(AIMATH_sampleCurve(0.4f, kMentalityCentralCurve, 11), 0.6f);
  EXPECT_FLOAT_EQ(AIMATH_sampleCurve(5.0f / 9.0f, kMentalityTimeCurve, 10), 0.5f);
  // Slot 1's levels (0, 0.6, 0.2) against urgency, central play and time factor; no row past slot 3.
  TeamMentality m(0);
  m.urgency = 0.5f;
  m.centralPlay = 0.1f;
  m.timeFactor = 0.0f;
  TEAMSHEET_get(0)->savedTacticSwitches[1] = 0;
  EXPECT_FLOAT_EQ(m.GetSlotThreshold(1), 0.5f + 0.2f);
  TEAMSHEET_get(0)->savedTacticSwitches[1] = 1;
  EXPECT_FLOAT_EQ(m.GetSlotThreshold(1), 0.7f * 0.8f) << "a slot set before the match comes on more easily";
  EXPECT_GT(m.GetSlotThreshold(4), 1e30f);
}

TEST_F(Mentality, TheAttitudeByScoreAndClock) {
  struct Case {
    const char* what;
    int old, d;
    float m;
    std::set<int> allowed;
  };
  const Case cases[] = {
      {"level from all out", 4, 0, 0.5f, {3}},
      {"level from defensive", 1, 0, 0.5f, {2}},
      {"behind early", 2, -1, 0.2f, {2}},
      {"behind mid-match", 2, -1, 0.5f, {3}},
      {"behind late", 2, -1, 0.8f, {3, 4}},
      {"three behind late: never all out", 2, -3, 0.9f, {3}},
      {"ahead mid-match", 2, 1, 0.5f, {2}},
      {"one ahead late", 2, 1, 0.8f, {1}},
      {"three ahead late", 2, 3, 0.8f, {2}},
      {"two ahead at the end: shut down at once", 2, 2, 0.9f, {0}},
      {"one ahead at the end", 2, 1, 0.95f, {0, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::set<int> seen;
    for (int i = 0; i < 80; ++i) seen.insert(CPUMANAGER_chooseAttitude(0, k.old, k.d, k.m));
    EXPECT_EQ(seen, k.allowed);
  }
}

TEST_F(Mentality, TheUpdateMovesTheAttitudeOnlyForAFullComputerSideAtItsInstant) {
  Score(0, 1);
  At(0.5f);
  g_aiEngine.matchTick = 98 * 100;  // the 98-second mark of the half length
  g_ballSim.ring.eventTick[BALL_EV_OUT] = -1;
  struct Case {
    const char* what;
    int humans, offPitch;
    int attitude;
  };
  const Case cases[] = {
      {"a side with a human keeps its attitude", 1, 0, 2},
      {"ten on the pitch: the attitude waits", 0, 1, 2},
      {"behind at half time: attacking", 0, 0, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CPUMANAGER_setAttitude(0, 2);
    Team(0)->humanCount = k.humans;
    P(0, 5)->Entry()->offPitch = static_cast<uint8_t>(k.offPitch);
    CPUMANAGER_update(0);
    EXPECT_EQ(TEAMAI_getAttitude(0), k.attitude);
  }
  // A side that has made a substitution still has eleven on the pitch, while the swap waits and once
  // the substitute is on.
  Bench(150, teamtest::kRoles[5]);
  ASSERT_TRUE(SUBS_make(0, P(0, 5)->playerId, 150));
  for (bool made : {false, true}) {
    SCOPED_TRACE(made ? "substitute on" : "swap queued");
    if (made) ASSERT_TRUE(SUBS_applyPending());
    CPUMANAGER_setAttitude(0, 2);
    CPUMANAGER_update(0);
    EXPECT_EQ(TEAMAI_getAttitude(0), 3);
  }
  // The substitute who came on is not taken off again: with the others of his kind spoken for, nobody
  // of it is left, though a bench player would fit.
  const int32_t kind = POSITION_line(P(0, 5)->role);
  for (int i = 1; i < 11; ++i)
    if (i != 5 && POSITION_line(P(0, i)->role) == kind) P(0, i)->substitutionRequested = 1;
  Bench(151, P(0, 5)->role);
  EXPECT_FALSE(CPUMANAGER_makeSubstitution(0, 0, kind));
  EXPECT_EQ(P(0, 5)->substitutionRequested, 0);
  // Any other tick with the ball in play leaves it.
  CPUMANAGER_setAttitude(0, 2);
  ++g_aiEngine.matchTick;
  CPUMANAGER_update(0);
  EXPECT_EQ(TEAMAI_getAttitude(0), 2);
  // The ball two ticks from going out: reconsidered.
  g_ballSim.flightAge = 10;
  g_ballSim.ring.eventTick[BALL_EV_OUT] = 12;
  CPUMANAGER_update(0);
  EXPECT_EQ(TEAMAI_getAttitude(0), 3);
}

TEST_F(Mentality, AComputerSubstitutionReplacesTheWeakestOfItsKindOnceAndGivesItsReason) {
  // Team 0's forwards are places 8, 9 and 10 (roles 21, 25, 30); 9 has scored, 10 is booked.
  Bench(150, teamtest::kRoles[9]);
  P(0, 9)->Entry()->firstCounters[3] = 1;
  P(0, 10)->Entry()->yellowCard = 1;
  for (int i = 8; i <= 10; ++i) P(0, i)->stamina = 1.0f;
  g_aiEngine.matchTick = 7000;
  EXPECT_EQ(CPUMANAGER_getSubReason(0), 0);
  ASSERT_TRUE(CPUMANAGER_makeSubstitution(0, 0, CPUSUB_FORWARD));
  EXPECT_EQ(P(0, 10)->substitutionRequested, 1) << "the booked one scores lowest";
  EXPECT_NE(SUBS_findQueued(0, P(0, 10)->playerId), nullptr);
  const CpuTeamRecord* r = CPUMANAGER_record(0);
  EXPECT_TRUE(r->forwardSubDone);
  // Slots raised now: 1 (booked) and 6 (a substitution); the code is one of them, the slots cleared.
  EXPECT_TRUE(CPUMANAGER_getSubReason(0) == CPUREASON_BOOKED || CPUMANAGER_getSubReason(0) == CPUREASON_SUBSTITUTED);
  for (uint8_t f : r->reasonFlag) EXPECT_EQ(f, 0);
  EXPECT_FALSE(CPUMANAGER_makeSubstitution(0, 0, CPUSUB_FORWARD)) << "once a match per kind";
  // No bench player for a defender: nothing, and the kind may be tried again.
  EXPECT_FALSE(CPUMANAGER_makeSubstitution(0, 0, CPUSUB_DEFENDER));
  EXPECT_FALSE(r->defenderSubDone);
}

TEST_F(Mentality, AReasonOlderThan250TicksLeavesTheCodeZero) {
  g_aiEngine.matchTick = 1000;
  CPUMANAGER_raiseReason(0, CPUREASON_TIRED);
  g_aiEngine.matchTick = 1250;
  CPUMANAGER_pickSubReason(0);
  EXPECT_EQ(CPUMANAGER_getSubReason(0), 0);
  CPUMANAGER_raiseReason(0, CPUREASON_TIRED);
  g_aiEngine.matchTick = 1499;
  CPUMANAGER_pickSubReason(0);
  EXPECT_EQ(CPUMANAGER_getSubReason(0), CPUREASON_TIRED);
  CPUMANAGER_setSubReason(0, CPUREASON_INJURY);
  EXPECT_EQ(CPUMANAGER_getSubReason(0), CPUREASON_INJURY);
  CPUMANAGER_setSubReason(5, 1);  // no such side: nothing
  EXPECT_EQ(CPUMANAGER_getSubReason(5), 0);
}

TEST_F(Mentality, AReDrawClearsSlotSixAndDrawsTheLengthModeAmongThree) {
  TeamMentality m(0);
  m.urgency = 1.0f;
  m.centralPlay = 1.0f;
  m.timeFactor = 1.0f;
  TeamSheet* s = TEAMSHEET_get(0);
  // The opponent plays little through the middle third: the middle length mode has weight too.
  TeamSheet* o = TEAMSHEET_get(1);
  o->stats[STAT_OWN_THIRD_TICKS] = 100;
  o->stats[STAT_ATTACK_THIRD_TICKS] = 100;
  o->stats[STAT_MIDDLE_THIRD_TICKS] = 10;
  std::set<int> lengths;
  for (int i = 0; i < 60; ++i) {
    for (int& v : s->tacticSwitches) v = 1;
    m.RedrawTacticSlots();
    EXPECT_EQ(s->tacticSwitches[6], 0);
    EXPECT_TRUE(s->tacticSwitches[5] == 0 || s->tacticSwitches[5] == 1);
    lengths.insert(s->tacticSwitches[4]);
  }
  EXPECT_EQ(lengths, (std::set<int>{0, 1, 2}));
}

TEST_F(Mentality, TheLengthModeWalksTwoThenOneThenZero) {
  // The opponent's centre-lane share and its middle-third share are both 0.1, so the long (2) and the
  // middle (1) length modes weigh the same, 0.948, against the short one's 0.5: the draw r over the
  // total 2.396 gives 2 below 0.948, 1 below 1.896 and 0 above.
  TeamSheet* o = TEAMSHEET_get(1);
  o->stats[STAT_CENTRE_LANE_TICKS] = 10;
  o->stats[STAT_WING_A_TICKS] = 45;
  o->stats[STAT_WING_B_TICKS] = 45;
  o->stats[STAT_OWN_THIRD_TICKS] = 50;  // 0.7 x 50 = 35
  o->stats[STAT_ATTACK_THIRD_TICKS] = 55;
  o->stats[STAT_MIDDLE_THIRD_TICKS] = 10;
  TEAMSHEET_get(0)->savedTacticSwitches[4] = 0;
  const TeamMentality m(0);
  std::set<int> seen;
  for (int i = 0; i < 40; ++i) {
    const SimRandState before = SIMRAND_getState();
    const float r = static_cast<float>(SIMRAND_get()) * 2.396f / 65535.0f;
    SIMRAND_setState(before);
    if (std::fabs(r - 0.948f) < 1e-3f || std::fabs(r - 1.896f) < 1e-3f) {
      SIMRAND_get();
      continue;
    }
    const int expected = r < 0.948f ? 2 : r < 1.896f ? 1 : 0;
    EXPECT_EQ(m.DrawLengthMode(), expected) << "r " << r;
    seen.insert(expected);
  }
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2}));
}

TEST_F(Mentality, StrengthRatiosOfASideWithNobodyToJudgeAreOne) {
  // The opponent with only its goalkeeper and no team rating: squad strength 0.
  TEAMSHEET_get(1)->ratingHalf = 0;
  Team(1)->playerCount = 1;
  CPUMANAGER_resetTeam(1);
  EXPECT_EQ(CPUMANAGER_getStrength(1), 0);
  EXPECT_GT(CPUMANAGER_getStrength(0), 0);
  At(0.0f);
  Score(0, 0);
  CPUMANAGER_updateDifficultyFactor(0);
  EXPECT_FLOAT_EQ(g_difficulty.teamFactor[0], 0.25f) << "ratio 1.0";
  // Trailing by three at the start: t = 3 / 0.5 = 6, so the factor grows by half.
  Score(0, 3);
  CPUMANAGER_updateDifficultyFactor(0);
  EXPECT_FLOAT_EQ(g_difficulty.teamFactor[0], 0.375f);
  TeamMentality m(0);
  Team(0)->playerCount = 0;
  m.ComputeStrengthRatios();
  EXPECT_FLOAT_EQ(m.strengthRatio, 1.0f);
  EXPECT_FLOAT_EQ(m.attackRatio, 1.0f);
}

TEST_F(Mentality, TheTestSwitchesAreTakenAtMatchStartOnly) {
  At(0.5f);
  tunables_.Set("TEST_SAFE_EGT", 1);
  EXPECT_EQ(CPUMANAGER_chooseAttitude(0, 2, 0, 0.5f), 2) << "set after the match started";
  CPUMANAGER_resetTeam(0);
  EXPECT_EQ(CPUMANAGER_chooseAttitude(0, 2, 0, 0.5f), 0);
  EXPECT_EQ(CPUMANAGER_chooseAttitude(0, 2, 0, 0.01f), 2) << "not before 2 % of the match";
  tunables_.Set("TEST_DESPERATE_EGT", 1);
  CPUMANAGER_resetTeam(0);
  EXPECT_EQ(CPUMANAGER_chooseAttitude(0, 2, 0, 0.5f), 4) << "the desperate switch is asked last";
  EXPECT_EQ(CPUMANAGER_chooseAttitude(0, 2, 0, 0.03f), 0) << "not before 5 % of the match";
  tunables_.Set("TEST_SAFE_EGT", 0);
  tunables_.Set("TEST_DESPERATE_EGT", 0);
  EXPECT_EQ(CPUMANAGER_chooseAttitude(0, 2, 0, 0.5f), 4) << "thrown back during the match";
  CPUMANAGER_resetTeam(0);
  EXPECT_EQ(CPUMANAGER_chooseAttitude(0, 2, 0, 0.5f), 2) << "both thrown back at the next start";
}

TEST_F(Mentality, ASubstitutionJudgesEnergyNotStamina) {
  // Stamina comes back with rest and never exceeds energy; energy is what is left for the match.
  AiPlayer* p = P(0, 9);
  const SimRandState seed = SIMRAND_getState();
  p->energy = 1.0f;
  p->stamina = 0.2f;
  const int32_t fresh = CPUMANAGER_getSubScore(0, 9);
  SIMRAND_setState(seed);
  p->energy = 0.2f;
  const int32_t spent = CPUMANAGER_getSubScore(0, 9);
  EXPECT_EQ(fresh - spent, 6 - 1) << "6 x energy, whatever the stamina";

  struct Case {
    const char* what;
    float energy, stamina;
    bool tired;
  };
  const Case cases[] = {
      {"out of breath after a sprint, plenty left", 0.9f, 0.3f, false},
      {"below half energy", 0.45f, 0.45f, true},
  };
  g_aiEngine.matchTick = 3000;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CPUMANAGER_pickSubReason(0);  // clears the slots
    p->energy = k.energy;
    p->stamina = k.stamina;
    CPUMANAGER_noteSubReasons(0, 9);
    EXPECT_EQ(CPUMANAGER_record(0)->reasonFlag[CPUREASON_TIRED] != 0, k.tired);
  }
}

TEST_F(Mentality, ARecentSeriousFoulIsOfTheSeriousGradeNotOfTheCard) {
  struct Case {
    const char* what;
    int side;
    uint8_t serious;
    int card, ticksAgo;
    bool recent;
  };
  const Case cases[] = {
      {"serious, no card shown", 0, 1, 0, 10, true},
      {"booked for a foul too many, not serious", 0, 0, 1, 10, false},
      {"serious and booked", 0, 1, 1, 249, true},
      {"serious, 250 ticks ago", 0, 1, 1, 250, false},
      {"serious, by the other side", 1, 1, 1, 10, false},
  };
  g_aiEngine.matchTick = 5000;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CurrentFoul& f = g_rules.foul;
    f = CurrentFoul{};
    f.offender = P(k.side, 3);
    f.victim = P(1 - k.side, 8);
    f.serious = k.serious;
    f.card = k.card;
    f.tick = g_aiEngine.matchTick - k.ticksAgo;
    EXPECT_EQ(CPUMANAGER_recentSeriousFoul(0), k.recent);
  }
  g_rules.foul = CurrentFoul{};
}

TEST_F(Mentality, BehindAndDueDecideTheReDraw) {
  TeamMentality m(0);
  TeamSheet* own = TEAMSHEET_get(0);
  TeamSheet* them = TEAMSHEET_get(1);
  struct Case {
    const char* what;
    int ownGoals, theirGoals, ownTicks, theirTicks, goalClock;
    bool behind;
  };
  // The side's last goal came at goalClock (-1: none); the last re-draw at clock 500.
  const Case cases[] = {
      {"trailing", 0, 1, 90, 10, -1, true},
      {"level with less of the ball", 0, 0, 40, 60, -1, true},
      {"level with half of it", 0, 0, 50, 50, -1, false},
      {"ahead, but its goal came before the last re-draw", 1, 0, 90, 10, 400, true},
      {"ahead since the last re-draw", 1, 0, 90, 10, 600, false},
  };
  m.lastChangeClock = 500;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    STATS_clearMatch();
    Score(k.ownGoals, k.theirGoals);
    own->stats[STAT_MIDDLE_THIRD_TICKS] = k.ownTicks;
    them->stats[STAT_MIDDLE_THIRD_TICKS] = k.theirTicks;
    if (k.goalClock >= 0) {
      g_matchStats.goals[0] = GoalEntry{};
      g_matchStats.goals[0].clock = static_cast<int16_t>(k.goalClock);
      g_matchStats.goalCount = 1;
    }
    EXPECT_EQ(m.IsBehind(), k.behind);
  }
  // At difficulty 2 a re-draw waits more than a fifth of a half (100 seconds) since the last.
  m.lastChangeSecond = 30;
  g_aiEngine.clock.matchSeconds = 50;
  EXPECT_FALSE(m.IsChangeDue());
  g_aiEngine.clock.matchSeconds = 51;
  EXPECT_TRUE(m.IsChangeDue());
}

TEST_F(Mentality, ThePeriodStepKeepsAUserSideAndTheFirstPeriodAsTheyAre) {
  TeamSheet* s = TEAMSHEET_get(0);
  s->mentality = 1;
  CPUMANAGER_setAttitude(0, 0);
  TeamMentality m(0);
  At(0.0f);
  m.ResetForHalf();
  EXPECT_EQ(s->mentality, 1) << "no game second yet";
  At(0.5f);
  s->userSide = 1;
  m.ResetForHalf();
  EXPECT_EQ(s->mentality, 1) << "a user side";
  s->userSide = 0;
  m.ResetForHalf();
  EXPECT_EQ(s->mentality, 2) << "attitude 0: defensive";
}

}  // namespace

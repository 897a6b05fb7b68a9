// The option scorers on scripted option records: the gates every scorer shares, the one-two's hold on
// passes, the clearance through the middle, one row of the mixes, the shooting phase's depth cut, the
// cross bands, the plan-relative picks and the ranking of the manager's live options.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "ai/team/option_scorers.h"
#include "ai/team/tactic_manager.h"
#include "ai/team/tests/grid_fixture.h"
#include "match/analysis/difficulty.h"
#include "match/core/maths.h"

namespace {

class OptionScorerTest : public teamtest::ScriptedGridTest {
 protected:
  void SetUp() override {
    ScriptedGridTest::SetUp();
    carrier = P(0, 5);
    Place(carrier, 0.0f, 0.0f);  // at the grid's centre, facing the goal team 0 attacks (+z)
    for (int32_t t = 0; t < 2; ++t)
      for (int32_t i = 0; i < 11; ++i) P(t, i)->actionState.state = 0;
    c.carrier = carrier;
    c.phase = 0;
    c.progress = 0.5f;
    c.offsideZ = 1500.0f;
    c.targetGoalLineZ = 2640.0f;
    c.touchPoint = Vec3{0.0f, 0.0f, 0.0f};
    c.grid = &grid;
    c.goalDistance = 2640.0f;
  }
  // An option of runner at point, seen from the carrier; depth r0, openness r2, no opponents near it.
  TacticInstance& Option(AiPlayer* runner, float x, float z, float r0 = 0.5f, float r2 = 1.0f) {
    records.push_back(std::make_unique<TacticInstance>());
    TacticInstance& r = *records.back();
    r.Prepare();
    r.Clear();
    r.context.team = runner->team->index;
    r.context.runner = runner;
    r.context.point = Vec3{x, 0.0f, z};
    MATH_distAndHeadingXZ(carrier->Position(), &r.context.point, &r.context.ballDistance, &r.context.ballHeading);
    MATH_distAndHeadingXZ(runner->Position(), &r.context.point, &r.context.runnerDistance, &r.context.runnerHeading);
    r.components[0] = r0;
    r.components[2] = r2;
    return r;
  }
  void Opponent(TacticInstance& r, float distance, float runnerDistance) {
    r.context.opponents[0] = OptionOpponent{P(1, 3), distance, 0.0f, runnerDistance, 0.0f};
    r.context.opponentCount = 1;
  }

  AiPlayer* carrier = nullptr;
  OptionCarrierContext c{};
  std::vector<std::unique_ptr<TacticInstance>> records;
};

constexpr OPTION_SCORER kPhaseScorers[] = {OPTION_scorePhase0, OPTION_scorePhase1, OPTION_scorePhase2,
                                           OPTION_scorePhase3, OPTION_scoreWingPhase, OPTION_scoreWingPhase,
                                           OPTION_scorePhase6, OPTION_scorePhase7};

float scoreIn(int32_t phase, const TacticInstance& r, OptionCarrierContext c) {
  c.phase = phase;
  return kPhaseScorers[phase](r, c);
}

TEST_F(OptionScorerTest, OtherSideAndUnplayableTeamMatesScoreZeroInEveryPhase) {
  struct Case {
    const char* what;
    int32_t team;
    float x, z;
  } cases[] = {
      {"an option of the other side", 1, 300.0f, 600.0f},
      {"a team-mate within 240 of the grid origin", 0, 100.0f, 120.0f},
      {"a team-mate off the pitch", 0, 1700.0f, 300.0f},
      {"a team-mate beyond the offside line", 0, 200.0f, 1600.0f},
  };
  // The same option from a team-mate in a fair place scores in every phase.
  Place(P(0, 8), 300.0f, 500.0f);
  TacticInstance& fair = Option(P(0, 8), 300.0f, 600.0f);
  fair.goalAngle.goalDistance = 2000.0f;
  for (int32_t phase = 0; phase < 8; ++phase) EXPECT_GT(scoreIn(phase, fair, c), 0.0f) << "phase " << phase;

  for (const Case& k : cases) {
    AiPlayer* runner = P(k.team, 8);
    Place(runner, k.x, k.z);
    TacticInstance& r = Option(runner, k.x, k.z + 50.0f);
    r.goalAngle.goalDistance = 2000.0f;
    r.id = k.team == 0 ? 2 : TACTIC_SIDE_ONE_IDS + 2;
    for (int32_t phase = 0; phase < 8; ++phase) EXPECT_EQ(scoreIn(phase, r, c), 0.0f) << k.what << ", phase " << phase;
    if (k.team == 1) EXPECT_EQ(OPTION_scoreCross(r, c), 0.0f) << k.what;
  }
}

// The opponents' offside line on the halfway line (both signs of zero, as the line's own computation
// gives them) lies on the side of the end attacked: a team-mate in his own half is playable, one in the
// attacked half is beyond it, whichever way the side attacks.
TEST_F(OptionScorerTest, AnOffsideLineOnTheHalfwayLineTakesTheAttackedEndsSide) {
  struct Case {
    float goalZ, lineZ, runnerZ;
    bool beyond;
  } cases[] = {
      {2640.0f, 0.0f, -500.0f, false},  {2640.0f, -0.0f, -500.0f, false}, {2640.0f, 0.0f, 600.0f, true},
      {-2640.0f, 0.0f, 500.0f, false},  {-2640.0f, -0.0f, 500.0f, false}, {-2640.0f, -0.0f, -600.0f, true},
  };
  AiPlayer* runner = P(0, 8);
  for (const Case& k : cases) {
    c.targetGoalLineZ = k.goalZ;
    c.offsideZ = k.lineZ;
    Place(runner, 300.0f, k.runnerZ);
    TacticInstance& r = Option(runner, 300.0f, k.runnerZ + 50.0f);
    float value = -1.0f;
    const bool decided = OPTION_gate(r, c, false, &value);
    EXPECT_EQ(decided && value == 0.0f, k.beyond)
        << "goal " << k.goalZ << ", line " << k.lineZ << ", runner at z " << k.runnerZ;
    if (!k.beyond) EXPECT_GT(scoreIn(0, r, c), 0.0f) << "goal " << k.goalZ << ", runner at z " << k.runnerZ;
  }
}

TEST_F(OptionScorerTest, DuringAOneTwoOnlyTheLastToucherKeepsHisBase) {
  AiPlayer* toucher = P(0, 8);
  AiPlayer* other = P(0, 9);
  Place(toucher, 300.0f, 500.0f);
  Place(other, -300.0f, 500.0f);
  TacticInstance& mine = Option(toucher, 300.0f, 600.0f);
  TacticInstance& theirs = Option(other, -300.0f, 600.0f);
  TacticInstance& own = Option(carrier, 0.0f, 400.0f);
  const float base = OPTION_raceFactor(mine, true) * OPTION_widthSafety(mine);  // phases 0 and 1

  OptionCarrierContext free = c;  // no one-two
  // partnerOnBall: the carrier is the play's toucher seen himself (the partner on the ball) and the
  // toucher is the initiator: the return to him is the pass kept, where the plain rule would leave the
  // partner no pass at all.
  struct Case {
    int32_t playPhase;
    uint8_t returnAllowed;
    bool partnerOnBall;
    bool holds;
  } cases[] = {{0, 0, false, true}, {1, 0, false, true}, {3, 1, false, true},
               {3, 0, false, false}, {0, 1, true, true},  {1, 1, true, true}};
  for (const Case& k : cases) {
    OptionCarrierContext t = c;
    t.oneTwo = k.partnerOnBall ? OneTwoView{k.playPhase, k.returnAllowed, carrier, toucher}
                               : OneTwoView{k.playPhase, k.returnAllowed, toucher};
    for (int32_t phase : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "one-two phase " << k.playPhase << ", attack phase " << phase
                                      << (k.partnerOnBall ? ", partner on the ball" : ""));
      if (k.holds) {
        EXPECT_FLOAT_EQ(scoreIn(phase, mine, t), base);
        EXPECT_EQ(scoreIn(phase, theirs, t), 0.0f);
      } else {
        EXPECT_FLOAT_EQ(scoreIn(phase, mine, t), scoreIn(phase, mine, free));
        EXPECT_FLOAT_EQ(scoreIn(phase, theirs, t), scoreIn(phase, theirs, free));
      }
      EXPECT_FLOAT_EQ(scoreIn(phase, own, t), scoreIn(phase, own, free));
      EXPECT_GT(scoreIn(phase, own, t), 0.0f);
    }
  }
}

TEST_F(OptionScorerTest, ALongClearanceThroughTheMiddleNeedsAFreeLane) {
  const FreeDirInterval wholeRing{teamtest::kN, 0, teamtest::kN - 1};
  struct Case {
    const char* what;
    float x;
    float openness;
    bool freeLane;
    bool scores;
  } cases[] = {
      {"central, no free lane (W x F = 0.81)", 200.0f, 0.9f, false, false},
      {"central, in a free interval (W x F = 1)", 200.0f, 1.0f, true, true},
      {"wide of the middle", 600.0f, 0.9f, false, true},
  };
  c.phase = 6;
  c.offsideZ = 2000.0f;
  for (const Case& k : cases) {
    Place(P(0, 8), k.x, 1400.0f);
    TacticInstance& r = Option(P(0, 8), k.x, 1500.0f, 0.3f, k.openness);
    OptionCarrierContext t = c;
    t.intervals = k.freeLane ? &wholeRing : nullptr;
    t.intervalCount = k.freeLane ? 1 : 0;
    ASSERT_GT(r.context.ballDistance, 800.0f);
    if (k.scores)
      EXPECT_GT(OPTION_scorePhase6(r, t), 0.0f) << k.what;
    else
      EXPECT_EQ(OPTION_scorePhase6(r, t), 0.0f) << k.what;
  }
}

TEST_F(OptionScorerTest, PhaseOneEarlyMixWeighsRatingDepthAndBypassedOpponents) {
  // Team-mate, no opponents: base = race (1) x width safety (r2 = 0.5). p = 0.2 leans to 0.32, so the
  // depth term is 1 - |0.5 - 0.32| = 0.82; nobody bypassed. R = 0.3 x 0.4 + 0.3 x 0.2 + 0.2 x 0.5 +
  // 0.35 x 0.6 = 0.49. S = 0.1 R + 0.5 Y + 0.4 N = 0.459.
  Place(P(0, 8), 300.0f, 500.0f);
  TacticInstance& r = Option(P(0, 8), 300.0f, 600.0f, 0.5f, 0.5f);
  r.support.score = 0.5f;
  r.forwardMate.score = 0.4f;
  r.wing.score = 0.2f;
  r.goalAngle.score = 0.6f;
  c.progress = 0.2f;
  EXPECT_NEAR(scoreIn(1, r, c), 0.459f * 0.5f, 1e-5f);
  // With a clear run the mix reads the goal angle alone: S = 0.1 x 0.6 + 0.41.
  c.clearRun = 1;
  EXPECT_NEAR(scoreIn(1, r, c), 0.47f * 0.5f, 1e-5f);
  // A runner already in the positioning move gains 0.2 before the cut at 1.
  P(0, 8)->actionState.state = 31;
  EXPECT_NEAR(scoreIn(1, r, c), 0.67f * 0.5f, 1e-5f);
}

TEST_F(OptionScorerTest, ScoresAboveOneAreCutBeforeTheBase) {
  // The carrier's own run at the reference depth with a clear run along the facing: S = 0.2 x 1 + 0.4 x
  // 1 + 0.5 = 1.1 in phase 0's middle band, cut to 1; base = 0.7 x F(own run) = 0.7 x 0.7.
  TacticInstance& own = Option(carrier, 0.0f, 400.0f, 0.575f);
  own.goalAngle.score = 1.0f;
  c.clearRun = 1;
  EXPECT_NEAR(scoreIn(0, own, c), 0.49f, 1e-5f);
}

TEST_F(OptionScorerTest, PhaseTwoTradesRatingForDepthByTheLevelsRate) {
  // Team-mate, no opponents, a free cell: base = 1 x r2 (1) x 0.9. p = 0.5 leans to 0.575: Y = 0.925;
  // R = 0.4 x g0 = 0.2; nobody bypassed. S = (0.6 - x) R + x Y with x = 0.05 x (1 + 0.1 x rate).
  Place(P(0, 8), 300.0f, 500.0f);
  TacticInstance& r = Option(P(0, 8), 300.0f, 600.0f);
  r.support.score = 0.5f;
  const DifficultyBlock saved = g_difficulty;
  const struct {
    int32_t rate;
    float score;
  } rows[] = {
      {30, (0.4f * 0.2f + 0.2f * 0.925f) * 0.9f},
      {1000, 0.6f * 0.925f * 0.9f},  // a rate that would weigh the ratings below zero stops at x = 0.6
  };
  for (const auto& row : rows) {
    for (auto& level : g_difficulty.rows) level[DIFF_Z_RATE] = row.rate;
    EXPECT_NEAR(scoreIn(2, r, c), row.score, 1e-5f) << "rate " << row.rate;
  }
  g_difficulty = saved;
}

TEST_F(OptionScorerTest, ShootingPhaseDropsOptionsOutOfTheAttackingHalfAndFarBehind) {
  c.phase = 3;
  Place(P(0, 8), 300.0f, 500.0f);
  // The goal-angle rating did not apply (its goal distance keeps the largest float): no shooting place.
  TacticInstance& mate = Option(P(0, 8), 300.0f, 600.0f);
  ASSERT_EQ(mate.goalAngle.goalDistance, FLT_MAX);
  EXPECT_EQ(OPTION_scorePhase3(mate, c), 0.0f);
  mate.goalAngle.goalDistance = 2000.0f;
  EXPECT_GT(OPTION_scorePhase3(mate, c), 0.0f);

  // Far behind the reference depth (0 against 0.9 leaned to 0.915): only the carrier's own run along the
  // grid's facing keeps 0.5 x base, base = F(own run) = 0.7 outside every free interval.
  c.progress = 0.9f;
  TacticInstance& ahead = Option(carrier, 0.0f, 400.0f, 0.0f);
  ahead.goalAngle.goalDistance = 2000.0f;
  EXPECT_NEAR(OPTION_scorePhase3(ahead, c), 0.35f, 1e-6f);
  // A ball holder with trait bit 1 takes the square root of his own-run lane factor; bit 2 is not his.
  c.ballHolder = carrier;
  carrier->Entry()->flags = 2;
  EXPECT_NEAR(OPTION_scorePhase3(ahead, c), 0.35f, 1e-6f);
  carrier->Entry()->flags = 1;
  EXPECT_NEAR(OPTION_scorePhase3(ahead, c), 0.5f * std::sqrt(0.7f), 1e-6f);
  TacticInstance& back = Option(carrier, 0.0f, -400.0f, 0.0f);
  back.goalAngle.goalDistance = 2000.0f;
  EXPECT_EQ(OPTION_scorePhase3(back, c), 0.0f);
}

TEST_F(OptionScorerTest, BypassedOpponentsStandBetweenTheOptionAndTheTouchDepth) {
  // Touch point 2640 from the goal line; an option 1440 from it. By depth: opponents at 500, 1500 and
  // 2000, a team-mate at 1800, an opponent level with the touch point and one behind it, and one at
  // 1700 but on the far side of the pitch.
  struct Entry {
    int32_t team, index;
    float depth, x;
  } entries[] = {{1, 1, 500.0f, 0.0f},  {1, 2, 1500.0f, 0.0f},   {1, 7, 1700.0f, 1900.0f}, {0, 8, 1800.0f, 0.0f},
                 {1, 3, 2000.0f, 0.0f}, {1, 4, 2640.0f, 0.0f},   {1, 5, 3000.0f, 0.0f}};
  c.touchPoint = Vec3{-200.0f, 0.0f, 0.0f};
  PosAnaPlayerInfo infos[7];
  PlayerListEntry list[7];
  for (int32_t i = 0; i < 7; ++i) {
    const Entry& e = entries[i];
    infos[i] = PosAnaPlayerInfo{P(e.team, e.index), Vec3{e.x, 0.0f, 2640.0f - e.depth}, 0.0f, 0.0f, 0.0f, 0, 1.0f};
    list[i] = PlayerListEntry{e.depth, &infos[i]};
  }
  c.byDepth = list;
  c.byDepthCount = 7;
  // The range runs to the first player at or behind the touch depth and counts him too; the one behind
  // him and the team-mate never count, nor the opponent on the far side.
  EXPECT_EQ(OPTION_countBypassed(Vec3{0.0f, 0.0f, 1200.0f}, c), 3);  // 1500, 2000 and 2640
  EXPECT_EQ(OPTION_countBypassed(Vec3{0.0f, 0.0f, 2400.0f}, c), 4);  // from 500 on
  EXPECT_EQ(OPTION_countBypassed(Vec3{0.0f, 0.0f, -100.0f}, c), 0);  // not forward
  c.byDepthCount = 2;  // nobody at or behind the touch depth: the last entry closes the range
  EXPECT_EQ(OPTION_countBypassed(Vec3{0.0f, 0.0f, 2400.0f}, c), 2);
  c.byDepthCount = 1;  // nobody as far from the goal line as the point
  EXPECT_EQ(OPTION_countBypassed(Vec3{0.0f, 0.0f, 1200.0f}, c), 0);
}

TEST_F(OptionScorerTest, WingPhasesFavourTheirOwnWing) {
  Place(P(0, 8), 600.0f, 200.0f);
  Place(P(0, 9), -600.0f, 200.0f);
  TacticInstance& right = Option(P(0, 8), 600.0f, 300.0f);  // heading about +0.18
  TacticInstance& left = Option(P(0, 9), -600.0f, 300.0f);
  EXPECT_GT(scoreIn(4, right, c), scoreIn(4, left, c));
  EXPECT_GT(scoreIn(5, left, c), scoreIn(5, right, c));
  // The carrier's own run up the middle: a clear run along the facing adds 0.5 where it would lose a fifth.
  TacticInstance& own = Option(carrier, 0.0f, 400.0f);
  const float plain = scoreIn(4, own, c);
  c.clearRun = 1;
  EXPECT_GT(scoreIn(4, own, c), plain / 0.8f);
}

TEST_F(OptionScorerTest, FreeDirectionFactorByIntervalAndCellState) {
  TacticInstance& r = Option(P(0, 8), 0.0f, 600.0f);  // heading 0: cell 16
  const int32_t cell = grid.GetBinOfHeading(0.0f);
  const FreeDirInterval wide{9, 12, 20}, edge{3, 16, 18};
  EXPECT_FLOAT_EQ(OPTION_freeDirectionFactor(r, grid, &wide, 1, false), 1.0f);
  EXPECT_FLOAT_EQ(OPTION_freeDirectionFactor(r, grid, &edge, 1, false), 0.9f);
  EXPECT_FLOAT_EQ(OPTION_freeDirectionFactor(r, grid, nullptr, 0, true), 0.7f);
  const struct {
    int32_t state;
    float factor;
  } states[] = {{3, 0.8f}, {2, 0.7f}, {1, 0.9f}, {0, 0.9f}};
  for (const auto& s : states) {
    grid.bins[cell].state = s.state;
    EXPECT_FLOAT_EQ(OPTION_freeDirectionFactor(r, grid, nullptr, 0, false), s.factor) << "state " << s.state;
  }
}

TEST_F(OptionScorerTest, RaceFactorFavoursTheRunnerWhoGetsThereFirst) {
  Place(P(0, 8), 0.0f, 400.0f);
  TacticInstance& r = Option(P(0, 8), 0.0f, 600.0f);
  P(0, 8)->actor->heading = 0.0f;  // facing the point
  EXPECT_FLOAT_EQ(OPTION_raceFactor(r, false), 1.0f);  // nobody near the point
  Opponent(r, 600.0f, 400.0f);
  P(1, 3)->actor->heading = 0.0f;
  EXPECT_FLOAT_EQ(OPTION_raceFactor(r, false), 1.0f);  // 75 ticks away against 25
  Opponent(r, 80.0f, 150.0f);
  EXPECT_LT(OPTION_raceFactor(r, false), 0.5f);  // he is nearer
  // Both there before the ball: even.
  r.context.arrivalTicks = 200.0f;
  EXPECT_FLOAT_EQ(OPTION_raceFactor(r, true), 0.5f);
}

TEST_F(OptionScorerTest, CrossOptionsByDepthBand) {
  struct Case {
    float z;
    bool opponent;
    float expected;
  } cases[] = {
      {2400.0f, true, 0.75f},   // goal-area depth: the nearest opponent is ignored
      {2000.0f, false, 0.675f}, // between goal-area and penalty-area depths: 0.9 of it
      {1500.0f, false, 0.75f},
      {1500.0f, true, 0.375f},  // an opponent on the point halves it
  };
  for (const Case& k : cases) {
    Place(P(0, 8), 0.0f, k.z - 10.0f);
    TacticInstance& r = Option(P(0, 8), 0.0f, k.z);
    r.id = 2;
    r.goalAngle.baseHeading = 0.0f;
    r.context.runnerHeading = 0.0f;  // straight at the attacked end
    if (k.opponent) Opponent(r, 0.0f, 10.0f);
    EXPECT_NEAR(OPTION_scoreCross(r, c), k.expected, 1e-5f) << "z " << k.z;
  }
  TacticInstance& notAcross = Option(P(0, 8), 0.0f, 2400.0f);
  notAcross.id = 4;
  notAcross.goalAngle.baseHeading = 0.0f;
  EXPECT_EQ(OPTION_scoreCross(notAcross, c), 0.0f);
  TacticInstance& noGoalHeading = Option(P(0, 8), 0.0f, 2400.0f);
  noGoalHeading.id = 2;
  EXPECT_EQ(OPTION_scoreCross(noGoalHeading, c), 0.0f);
}

TEST_F(OptionScorerTest, PicksNeedAReferenceAndPreferOptionsItSupports) {
  AiPlayer* reference = P(0, 10);
  Place(P(0, 8), 200.0f, 300.0f);
  Place(P(0, 9), -200.0f, 300.0f);
  TacticInstance& supported = Option(P(0, 8), 200.0f, 350.0f);
  TacticInstance& alone = Option(P(0, 9), -200.0f, 350.0f);
  TacticInstance& own = Option(carrier, 0.0f, 300.0f);
  supported.support.count = 1;
  supported.support.entries[0] = RatedPlayer{reference, 0.0f, 100.0f, 1.0f};
  alone.support.count = 0;
  own.support.count = 1;
  own.support.entries[0] = RatedPlayer{reference, 0.0f, 100.0f, 1.0f};
  // The ranked list as the phase ranking left it: the unsupported option first.
  const OptionResult list[] = {{0.9f, &alone}, {0.8f, &supported}, {0.7f, &own}};
  c.planHeading = 0.0f;

  c.planFromTactic = 0;  // the plan target is not a tactic's: no reference
  EXPECT_EQ(OPTION_bestPassOption(c, list, 3), nullptr);
  c.planFromTactic = 1;
  c.planTacticRunner = reference;
  EXPECT_EQ(OPTION_bestPassOption(c, list, 3), &list[1]);
  EXPECT_EQ(OPTION_bestOwnRunOption(c, list, 3), &list[2]);

  // A shot plan takes the opposing goalkeeper; with none there is no pick.
  c.planKind = OPTION_PLAN_SHOT;
  for (int32_t i = 0; i < 11; ++i) P(1, i)->role = ROLE_UNASSIGNED;
  EXPECT_EQ(OPTION_bestPassOption(c, list, 3), nullptr);
  EXPECT_EQ(OPTION_bestOwnRunOption(c, list, 3), nullptr);
}

TEST_F(OptionScorerTest, AttributeDampingFallsWithSkill) {
  EXPECT_NEAR(OPTION_attributeDamping(carrier, 3), std::sqrt(1.0f - 0.36f), 0.02f);  // attribute 60
  EXPECT_FLOAT_EQ(OPTION_attributeDamping(carrier, 99), 1.0f);                       // no such attribute
}

TEST_F(OptionScorerTest, RankingOrdersTheManagersEvaluatedOptionsByThePhaseScorer) {
  GiveBall(carrier);
  for (int32_t i = 0; i < 60; ++i) TacticManager::Update(1);
  TacticScoreRecord own[TACTIC_RECORDS_MAX];
  const int32_t live = TacticManager::GetTacticsByScore(own);
  ASSERT_GT(live, 2);
  const PosAnaGrid* engineGrid = POSANA_getEngineGrid();
  ASSERT_NE(engineGrid, nullptr);
  c.grid = engineGrid;
  for (int32_t phase = 0; phase < 8; ++phase) {
    c.phase = phase;
    OptionResult out[TACTIC_RECORDS_MAX];
    const int32_t n = OPTION_scorePhaseOptions(out, c);
    ASSERT_EQ(n, live) << "phase " << phase;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_GE(out[i].score, 0.0f);
      EXPECT_LE(out[i].score, 1.0f);
      EXPECT_FLOAT_EQ(out[i].score, OPTION_scorerForPhase(phase)(*out[i].record, c));
      if (i > 0) EXPECT_LT(out[i].score - out[i - 1].score, 0.001f) << "phase " << phase << ", entry " << i;
    }
  }
  c.phase = 8;
  OptionResult out[TACTIC_RECORDS_MAX];
  EXPECT_EQ(OPTION_scorePhaseOptions(out, c), 0);
  EXPECT_EQ(OPTION_rankCrossOptions(out, c), live);
}

TEST(OptionResults, SortHighestFirstByThousandths) {
  TacticInstance a, b, d;
  OptionResult list[] = {{0.2f, &a}, {0.9f, &b}, {0.5f, &d}};
  OPTION_sortResults(list, 3);
  EXPECT_EQ(list[0].record, &b);
  EXPECT_EQ(list[1].record, &d);
  EXPECT_EQ(list[2].record, &a);
  // Two thousandths apart is enough to order them, whichever came first.
  OptionResult close[] = {{0.5f, &a}, {0.502f, &b}};
  OPTION_sortResults(close, 2);
  EXPECT_EQ(close[0].record, &b);
}

}  // namespace

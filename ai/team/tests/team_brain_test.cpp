// The team brain over the real engine: possession and the press, the team shapes' lines and slots, the
// two strategies' base lines and targets, the defensive duties, the movement orders and the top speeds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "ai/actions/interface.h"
#include "ai/team/brain.h"
#include "ai/team/run_order.h"
#include "ai/team/tests/team_fixture.h"
#include "animation/match_actor.h"
#include "match/analysis/difficulty.h"
#include "match/analysis/stats.h"
#include "match/core/maths.h"
#include "match/tests/bodies_fixture.h"

namespace {

using teamtest::TeamBrainTest;

// --- team brain --------------------------------------------------------------------------------------

TEST_F(TeamBrainTest, APossessionChangeClearsEveryDutyAndMarkBeforeNewOnes) {
  AiPlayer* carrier = P(0, 9);
  Place(carrier, 0.0f, 600.0f);
  GiveBall(carrier);
  AiPlayer* d = P(1, 2);
  AiPlayer* a = P(0, 8);
  d->teamAi.duty = DUTY_MARK;
  d->teamAi.ticksInDuty = 3;
  d->markObject = a;
  AiPlayer::AddMarkTarget(a, d);
  P(0, 5)->teamRunPlan = 1;
  // The tick possession changes: every player of both sides starts afresh.
  Team(0)->possessionTicks = 0;
  brain->AnalysePossession();
  EXPECT_EQ(d->teamAi.duty, DUTY_ZONE);
  EXPECT_EQ(d->teamAi.ticksInDuty, 0);
  EXPECT_EQ(d->markObject, nullptr);
  EXPECT_EQ(a->markTargets[0], nullptr);
  EXPECT_EQ(P(0, 5)->teamRunPlan, 0);
}

TEST_F(TeamBrainTest, ASideRefreshRederivesItsPlayersRadiiFromTheirAttributes) {
  // The momentum model calls this after changing attributes; the other side keeps what it had.
  for (int i = 1; i < 11; ++i) {
    P(0, i)->teamAi.markRadius = P(0, i)->teamAi.releaseRadius = P(0, i)->teamAi.viewAngle = -1.0f;
    P(1, i)->teamAi.markRadius = -1.0f;
  }
  TEAMAI_refreshSide(0);
  for (int i = 1; i < 11; ++i) {
    const AiPlayer* p = P(0, i);
    EXPECT_FLOAT_EQ(p->teamAi.markRadius, AIMATH_evalCurve(31, AiPlayer::GetAttributeScaled(p, 10, false)));
    EXPECT_FLOAT_EQ(p->teamAi.releaseRadius, AIMATH_evalCurve(33, AiPlayer::GetAttributeScaled(p, 31, false)));
    EXPECT_FLOAT_EQ(p->teamAi.viewAngle, AIMATH_evalCurve(32, AiPlayer::GetAttributeScaled(p, 10, false)));
    EXPECT_EQ(P(1, i)->teamAi.markRadius, -1.0f);
  }
}

TEST_F(TeamBrainTest, WithoutABallOwnerNoCandidatesAndNoPress) {
  Place(P(0, 9), 0.0f, 600.0f);
  GiveBall(P(0, 9));
  brain->AnalysePossession();
  EXPECT_NE(brain->firstCandidate, nullptr);
  g_ballSim.holder = g_ballSim.lastToucher = g_ballSim.kicker = nullptr;
  brain->pressState = 1;
  brain->AnalysePossession();
  EXPECT_EQ(brain->firstCandidate, nullptr);
  EXPECT_EQ(brain->secondCandidate, nullptr);
  EXPECT_EQ(brain->thirdCandidate, nullptr);
  EXPECT_EQ(brain->pressState, 3);  // nobody could pass the skipped test
}

TEST_F(TeamBrainTest, ThePressStateGoesOneThreeAndBackToZero) {
  AiPlayer* carrier = P(0, 9);
  Place(carrier, 0.0f, 600.0f);
  GiveBall(carrier);
  g_ballSim.gainTick = g_aiEngine.matchTick - 500;  // held long enough to call a second defender
  // Every defender stands near the carrier, so whoever is the second candidate passes.
  for (int i = 1; i < 11; ++i) {
    Place(P(1, i), -200.0f + 40.0f * i, 700.0f);
    P(1, i)->teamAi.markRadius = 2000.0f;
  }
  POSANA_feedEngineGrid();
  std::vector<int32_t> seen;
  for (int tick = 0; tick < 2; ++tick) {
    brain->AnalysePossession();
    seen.push_back(brain->pressState);
    // The called player takes duty 2, which keeps the call going.
    ASSERT_NE(brain->secondCandidate, nullptr);
    brain->secondCandidate->teamAi.duty = DUTY_SECOND;
  }
  for (int i = 1; i < 11; ++i) P(1, i)->teamAi.markRadius = 0.0f;  // the condition ends
  for (int tick = 0; tick < 3; ++tick) {
    brain->AnalysePossession();
    seen.push_back(brain->pressState);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 1, 3, 0, 0}));
}

TEST_F(TeamBrainTest, AManMarkNamingAPlayerOffThePitchGivesNone) {
  TEAMSHEET_get(1)->players[3].markingTarget = 109;  // team 0's forward, on the pitch
  TEAMSHEET_get(1)->players[4].markingTarget = 150;  // nobody of team 0
  TEAMSHEET_get(1)->players[5].markingTarget = 100;  // team 0's goalkeeper: not an outfield player
  AIManager::MatchReset();
  EXPECT_EQ(P(1, 3)->teamAi.assignedManMark, P(0, 9));
  EXPECT_EQ(P(1, 4)->teamAi.assignedManMark, nullptr);
  EXPECT_EQ(P(1, 5)->teamAi.assignedManMark, nullptr);
}

// --- lines and slots ---------------------------------------------------------------------------------

TEST_F(TeamBrainTest, LinesAreCompactAndALoneStrikerStandsCentral) {
  TeamStrategy* s = Team(0)->defenceStrategy;
  ASSERT_EQ(s->lineCount, 4);
  const int32_t types[4] = {0, 1, 3, 5};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s->activeLines[i]->type, types[i]) << i;
  EXPECT_EQ(s->lines[2].index, -1);  // no line of type 2
  EXPECT_EQ(s->GetAssignedLineType(P(0, 8)), 3);
  EXPECT_EQ(P(0, 8)->teamAi.strategy.assignedLine, 2);
  EXPECT_EQ(P(0, 0)->teamAi.strategy.homeLine, -1);  // the goalkeeper has no line
  EXPECT_EQ(s->GetPlayerTarget(P(0, 0)), nullptr);
  EXPECT_EQ(s->GetAssignedLane(P(0, 0)), -2);

  Place(P(0, 9), 300.0f, 0.0f);
  GiveBall(P(0, 9));
  s->Update();
  const StrategyLine* front = s->activeLines[3];
  ASSERT_EQ(front->current.slotCount, 1);
  EXPECT_EQ(front->current.slots[0].lane, 3);
  EXPECT_FLOAT_EQ(front->current.slots[0].formationPoint.x, s->lateralShift);
  EXPECT_EQ(front->gapToNext, 320.0f);
  EXPECT_FLOAT_EQ(s->activeLines[0]->gapToNext, s->activeLines[1]->depth - s->activeLines[0]->depth);
}

TEST_F(TeamBrainTest, TheTables) {
  // One row each: lanes, stretch, roles, curves.
  EXPECT_EQ(STRATEGY_laneOf(5, 4, false), 6);
  EXPECT_EQ(STRATEGY_laneOf(3, 0, true), 1);
  EXPECT_EQ(STRATEGY_laneOf(6, 5, false), 3);
  EXPECT_EQ(STRATEGY_laneOf(7, 6, false), 6);  // lines of seven take every lane
  EXPECT_FLOAT_EQ(STRATEGY_wideStretch(2, 2, 2), 3.5f);
  EXPECT_FLOAT_EQ(STRATEGY_wideStretch(1, 2, 2), 3.0f);
  for (const auto& [role, type, in] : {std::tuple{20, 2, true}, {21, 2, false}, {8, 0, true}, {9, 0, false}, {31, 5, true},
                                      {0, 0, false}, {32, 5, false}})
    EXPECT_EQ(STRATEGY_isRoleInLineType(role, type), in) << role << " " << type;
  EXPECT_EQ(STRATEGY_roleColumn(14), 0);
  EXPECT_EQ(STRATEGY_roleWideFlag(8), 2);
  const StrategyCurveRow rows[2] = {{0.0f, {0, 1, 2, 3, 4, 5}}, {100.0f, {10, 11, 12, 13, 14, 15}}};
  EXPECT_FLOAT_EQ(STRATEGY_sampleCurve(-5.0f, rows, 2, 2), 2.0f);
  EXPECT_FLOAT_EQ(STRATEGY_sampleCurve(25.0f, rows, 2, 2), 4.5f);
  EXPECT_FLOAT_EQ(STRATEGY_sampleCurve(100.0f, rows, 2, 2), 12.0f);
  EXPECT_FLOAT_EQ(STRATEGY_angleWeightedDistance(100.0f, -0.25f, 3.0f), 200.0f);

  // The depth curves: the kick-off row, and the normal curve with the ball at halfway.
  TeamStrategy* s = Team(0)->attackStrategy;
  s->situation = STRATEGY_KICKOFF;
  EXPECT_FLOAT_EQ(s->GetDepthFraction(3, 0.0f), 0.7f);
  s->situation = STRATEGY_OPEN_PLAY;
  s->mentality = 0;
  Team(0)->possessionState = POSSESSION_OURS;
  g_ballSim.holder = P(0, 9);
  EXPECT_FLOAT_EQ(s->GetDepthFraction(2, 0.0f), 0.45f);
  Team(0)->possessionState = POSSESSION_THEIRS;
  Team(1)->possessionState = POSSESSION_OURS;
  g_ballSim.holder = P(1, 9);
  EXPECT_FLOAT_EQ(s->GetDepthFraction(3, 0.0f), 0.45f);
}

TEST_F(TeamBrainTest, AfterTheKickOffTheTeamLengthRampsOverAHundredTicks) {
  TeamStrategy* s = Team(0)->attackStrategy;
  g_ballSim.lastToucher = nullptr;
  s->situation = STRATEGY_KICKOFF;
  EXPECT_FLOAT_EQ(s->GetTeamLength(0.0f), 1680.0f);
  s->situation = STRATEGY_OPEN_PLAY;
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_aiEngine.previousGameState = AI_GS_KICKOFF;
  g_aiEngine.matchTick = 1000;
  const float full = 2400.0f;
  for (const auto& [t, expected] : {std::pair{0, 1680.0f}, {50, 2040.0f}, {99, 2392.8f}, {100, full}, {400, full}}) {
    g_aiEngine.stateChangeTick = 1000 - t;
    EXPECT_NEAR(s->GetTeamLength(0.0f), expected, 0.01f) << t;
  }
}

// Up to eight pending moves every entry answers; the ninth shuts the table: a tenth is refused and
// nobody is reported as pending.
TEST_F(TeamBrainTest, PendingMovesRefuseATenthAndAnswerNobodyWhileNinePending) {
  TeamStrategy* s = Team(0)->attackStrategy;
  StrategyLine* a = s->activeLines[0];
  StrategyLine* b = s->activeLines[1];
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s->ScheduleMove(a, b, P(0, 1 + i), nullptr, 2, 5), i + 1);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(s->IsMovePending(P(0, 1 + i))) << i;
  EXPECT_FALSE(s->IsMovePending(P(0, 9)));
  EXPECT_EQ(s->ScheduleMove(a, b, P(0, 9), nullptr, 2, 5), 9);
  EXPECT_EQ(s->ScheduleMove(a, b, P(0, 10), nullptr, 2, 5), 0);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(s->IsMovePending(P(0, 1 + i))) << i;
}

TEST_F(TeamBrainTest, ASwapAcrossLinesExchangesLinesAndSlots) {
  TeamStrategy* s = Team(0)->attackStrategy;
  AiPlayer* d = P(0, 2);  // defence line, slot 1
  AiPlayer* m = P(0, 6);  // midfield line, slot 1
  const TeamAiStrategyFields before = d->teamAi.strategy;
  const TeamAiStrategyFields mid = m->teamAi.strategy;
  ASSERT_EQ(s->ScheduleMove(s->activeLines[0], s->activeLines[1], d, m, 2, 1), 1);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  Team(0)->possessionTicks = 1;  // no reorganisation but the swap's own
  s->Update();
  EXPECT_EQ(s->pendingCount, 0);
  EXPECT_EQ(d->teamAi.strategy.assignedLine, mid.assignedLine);
  EXPECT_EQ(d->teamAi.strategy.assignedSlot, mid.assignedSlot);
  EXPECT_EQ(m->teamAi.strategy.currentLine, before.currentLine);
  EXPECT_EQ(s->activeLines[1]->assigned.slots[mid.assignedSlot].player, d);
  EXPECT_EQ(s->activeLines[0]->current.slots[before.currentSlot].player, m);
}

// --- the two strategies ------------------------------------------------------------------------------

TEST_F(TeamBrainTest, BaseLinesStayOnThePitchAndTheAttackInItsOwnHalf) {
  const float l = g_fieldGeometry.halfLength;
  for (int side = 0; side < 2; ++side) {
    TeamStrategy* att = Team(side)->attackStrategy;
    TeamStrategy* def = Team(side)->defenceStrategy;
    const float own = Team(side)->side == 1 ? 1.0f : -1.0f;
    for (int m = 0; m < 3; ++m) {
      att->mentality = def->mentality = m;
      for (float z = -l; z <= l; z += 240.0f) {
        Place(P(side, 9), 0.0f, z);
        GiveBall(P(side, 9));
        g_ballSim.livePos.z = z;
        const float a = att->GetBaseLine();
        const float d = def->GetBaseLine();
        EXPECT_LE(std::fabs(a), l - 336.0f) << side << " " << z;
        def->Update();
        EXPECT_LE(std::fabs(def->baseLineZ), l - 336.0f + 0.01f) << side << " " << z;
        EXPECT_GE(a * own, 0.0f) << "the attack line crossed halfway " << side << " " << z;
        // In open play the defence line never stands beyond the ball.
        EXPECT_LE(std::fabs(d - own * l), std::fabs(z - own * l) + 0.01f) << side << " " << z;
      }
    }
  }
}

TEST_F(TeamBrainTest, TheSmoothedDefenceLineStaysGoalSideOfACarrierRunningAtGoal) {
  const float l = g_fieldGeometry.halfLength;
  for (int side = 0; side < 2; ++side) {
    AiTeam* team = Team(side);
    TeamStrategy* def = team->defenceStrategy;
    AiPlayer* carrier = P(1 - side, 9);
    const float own = team->side == 1 ? 1.0f : -1.0f;
    Place(carrier, 300.0f, 0.0f);
    GiveBall(carrier);
    g_aiEngine.previousGameState = AI_GS_IN_PLAY;
    def->Update();
    int beyondBefore = 0;
    // From halfway to the edge of the area at 8 units a tick: the line's aim stops at the ball, and
    // the line itself, smoothed toward that aim, must not trail beyond him.
    for (float d = l - 8.0f; d > 900.0f; d -= 8.0f) {
      const float z = own * (l - d);
      Place(carrier, 300.0f, z);
      GiveBall(carrier);
      beyondBefore += std::fabs(def->GetBaseLine() - own * l) > d + 0.01f;
      def->Update();
      ASSERT_LE(std::fabs(def->baseLineZ - own * l), d + 0.01f) << "side " << side << " ball " << z;
    }
    EXPECT_EQ(beyondBefore, 0) << side;
    // Running back from goal the carrier leaves the smoothed line behind him: the line is no copy of
    // the ball.
    Place(carrier, 300.0f, own * (l - 900.0f));
    for (int i = 0; i < 20; ++i) {
      carrier->actor->position.z -= own * 8.0f;
      GiveBall(carrier);
      def->Update();
    }
    EXPECT_LT(std::fabs(def->baseLineZ - own * l), std::fabs(carrier->actor->position.z - own * l) - 100.0f) << side;
  }
}

// The defence's base line by the figures of its design, for both ends: a reference the last toucher
// moved 720 (normal), 1440 (attacking) or 0 (defensive) away from the own goal, scaled along the pitch from
// 160 off the own goal line to 480 past halfway, and never beyond the ball. Half length 2640.
TEST_F(TeamBrainTest, TheDefenceLineAimStandsWhereTheMentalityPutsIt) {
  const float l = g_fieldGeometry.halfLength;
  ASSERT_FLOAT_EQ(l, 2640.0f);
  struct Case {
    int mentality;
    float ball;      // the carrier's distance from the defending goal line
    float forward;   // the opponents' most advanced player's distance from that line; 0 for none
    float expected;  // the aim's distance from the goal line
  };
  const Case cases[] = {
      {0, 2640.0f, 0.0f, 2043.64f},  // 160 + (2640 + 720) / 5280 x 2960
      {0, 1800.0f, 0.0f, 1572.73f},
      {0, 1000.0f, 0.0f, 1000.0f},   // 1124 would stand beyond the ball
      {1, 2640.0f, 0.0f, 2447.27f},
      {2, 2640.0f, 0.0f, 1640.0f},
      {2, 1000.0f, 0.0f, 720.61f},
      {0, 2640.0f, 100.0f, 2021.82f},  // a forward on the goal line pins the start: 100 + 0.636 x 3020
  };
  for (int side = 0; side < 2; ++side) {
    AiTeam* team = Team(side);
    TeamStrategy* def = team->defenceStrategy;
    const float own = team->side == 1 ? 1.0f : -1.0f;
    AiPlayer* carrier = P(1 - side, 9);
    AiPlayer* forward = P(1 - side, 10);
    for (const Case& c : cases) {
      Place(carrier, 300.0f, own * (l - c.ball));
      GiveBall(carrier);
      Place(forward, 0.0f, own * (l - (c.forward > 0.0f ? c.forward : 1500.0f)));
      team->opponent->mostAdvanced = c.forward > 0.0f ? forward : nullptr;
      def->mentality = c.mentality;
      def->situation = STRATEGY_OPEN_PLAY;
      def->reinitialising = def->keeperHasBall = false;
      EXPECT_NEAR(std::fabs(def->GetBaseLine() - own * l), c.expected, 0.05f)
          << "side " << side << " mentality " << c.mentality << " ball " << c.ball;
    }
  }
}

// The back line steps around its ball-side slot: the two central defenders drop 320 (beside it) and 160,
// the full-backs step 160 up, and every slot shuffles a tenth of the way across to the ball; the same
// seen from either end.
TEST_F(TeamBrainTest, TheBackLineDropsBesideTheBallSideSlotAndItsFullBacksStepUp) {
  const float l = g_fieldGeometry.halfLength;
  for (int side = 0; side < 2; ++side) {
    AiTeam* team = Team(side);
    TeamStrategy* def = team->defenceStrategy;
    const float own = team->side == 1 ? 1.0f : -1.0f;
    // Slot 0 is the defenders' left, which lies toward -x for side 0 and +x for side 1.
    AiPlayer* carrier = P(1 - side, 9);
    Place(carrier, own * 1500.0f, own * (l - 1400.0f));
    GiveBall(carrier);
    def->Update();
    Vec3 b;
    STRATEGY_predictBallPoint(&b, 15.0f);
    const StrategyLine* back = Line(def, 0);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->current.slotCount, 4);
    EXPECT_EQ(back->current.ballSideSlot, 0) << side;
    const int32_t lanes[4] = {1, 2, 4, 5};
    const float dropped[4] = {-160.0f, 320.0f, 160.0f, -160.0f};  // toward the own goal
    for (int k = 0; k < 4; ++k) {
      const LineSlot& slot = back->current.slots[k];
      EXPECT_EQ(slot.lane, lanes[k]) << side << " " << k;
      EXPECT_NEAR((slot.target.z - slot.formationPoint.z) * own, dropped[k], 0.01f) << side << " " << k;
      EXPECT_NEAR(slot.target.x, slot.formationPoint.x + 0.1f * (b.x - slot.formationPoint.x), 0.01f) << side << " " << k;
    }
  }
}

TEST_F(TeamBrainTest, TheKeeperHoldingTheBallResetsEveryPlayerHome) {
  AttackStrategy* s = static_cast<AttackStrategy*>(Team(0)->attackStrategy);
  AiPlayer* d = P(0, 2);
  AiPlayer* m = P(0, 6);
  ASSERT_GT(s->ScheduleMove(s->activeLines[0], s->activeLines[1], d, m, 2, 1), 0);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  Team(0)->possessionTicks = 30;
  s->Update();  // the swap is carried out
  ASSERT_NE(d->teamAi.strategy.currentLine, d->teamAi.strategy.homeLine);
  ASSERT_GT(s->ScheduleMove(s->activeLines[0], s->activeLines[2], P(0, 3), nullptr, 0, 50), 0);
  GiveBall(P(0, 0));
  g_ballSim.ballFlags = 0x20;
  s->Update();
  EXPECT_TRUE(s->keeperHasBall);
  EXPECT_EQ(s->pendingCount, 0);
  for (int i = 1; i < 11; ++i) {
    const TeamAiStrategyFields& f = P(0, i)->teamAi.strategy;
    EXPECT_EQ(f.currentLine, f.homeLine) << i;
    EXPECT_EQ(f.assignedLine, f.homeLine) << i;
    EXPECT_EQ(f.assignedSlot, f.homeSlot) << i;
  }
}

TEST_F(TeamBrainTest, AtAPenaltyTheAttackTakesNoForwardStep) {
  AttackStrategy* s = static_cast<AttackStrategy*>(Team(0)->attackStrategy);
  Place(P(0, 9), 0.0f, 0.0f);
  GiveBall(P(0, 9));
  s->Update();  // the lines' gaps
  s->situation = STRATEGY_PENALTY;
  for (int i = 0; i < s->lineCount; ++i) EXPECT_EQ(s->GetForwardStep(s->activeLines[i], 0.8f, 900.0f), 0.0f);
  s->situation = STRATEGY_OPEN_PLAY;
  s->holdBackLineFlag = false;
  EXPECT_GT(s->GetForwardStep(s->activeLines[1], 0.8f, 900.0f), 0.0f);
}

// With the overlap switched on, the side in possession past a hundred ticks and the ball in its own
// half, the full-backs of the shape step out toward the touch line on their own flank (the centre-backs
// stay), half as far with the ball on the other flank; none with the ball deep in a half, and none on the
// back line when a defender played the ball with an opposing forward within 480 of him.
TEST_F(TeamBrainTest, TheOverlapPushesTheFullBacksOutToTheirOwnTouchLine) {
  const float l = g_fieldGeometry.halfLength, w = g_fieldGeometry.halfWidth;
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side);
    AiTeam* team = Team(side);
    DefenceStrategy* def = static_cast<DefenceStrategy*>(team->defenceStrategy);
    const float own = team->side == 1 ? 1.0f : -1.0f;
    TEAMSHEET_get(side)->tacticSwitches[1] = 1;
    team->opponent->mostAdvanced = nullptr;
    // The share s of the way to the touch line each back-line slot is moved: the target with the overlap
    // against the target without it.
    const auto shares = [&](AiPlayer* toucher, float ballX, float ballZ, float out[4]) {
      Place(toucher, ballX, ballZ);
      GiveBall(toucher);
      team->possessionTicks = 150;
      def->Update();
      EXPECT_TRUE(def->overlapFlag);
      const StrategyLine* back = Line(def, 0);
      float with[4];
      for (int k = 0; k < 4; ++k) with[k] = back->current.slots[k].target.x;
      def->overlapFlag = false;
      def->UpdateTargets();
      for (int k = 0; k < 4; ++k) {
        const LineSlot& slot = back->current.slots[k];
        const float m = slot.formationPoint.x > 0.0f ? w : -w;  // the touch line on the slot's flank
        out[k] = (with[k] - slot.target.x) / (m - slot.target.x);
      }
    };
    AiPlayer* striker = P(side, 10);
    float near[4], far[4], deep[4];
    const float leftX = own * 800.0f;  // on the flank of slot 0 (lane 1): -x for side 0
    shares(striker, leftX, own * 800.0f, near);
    shares(striker, -leftX, own * 800.0f, far);
    EXPECT_GT(near[0], 0.1f);
    EXPECT_NEAR(far[0], 0.5f * near[0], 1e-4f);
    EXPECT_NEAR(near[3], 0.5f * far[3], 1e-4f);
    for (int k : {1, 2}) EXPECT_EQ(near[k], 0.0f) << "a centre-back moved out " << k;
    shares(striker, leftX, -own * 0.8f * l, deep);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(deep[k], 0.0f) << k;
    // A left-back on the ball with their forward 300 ahead of him holds the back line in.
    AiPlayer* forward = P(1 - side, 9);
    Place(forward, 0.0f, own * 500.0f);
    team->opponent->mostAdvanced = forward;
    shares(P(side, 1), leftX, own * 800.0f, deep);
    EXPECT_EQ(deep[0], 0.0f);
    TEAMSHEET_get(side)->tacticSwitches[1] = 0;
  }
}

// A possession's first tick lets a defender who pushed into the midfield swap with the midfielder nearest
// his place; later, past fifty ticks, he joins the line he stands in instead; between, nobody moves.
TEST_F(TeamBrainTest, ADefenderInTheMidfieldSwapsWithTheNearestMidfielderOrJoinsTheLine) {
  const float l = g_fieldGeometry.halfLength;
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side);
    AttackStrategy* s = static_cast<AttackStrategy*>(Team(side)->attackStrategy);
    const float own = Team(side)->side == 1 ? 1.0f : -1.0f;
    AiPlayer* d = P(side, 2);
    for (int i = 1; i <= 4; ++i) Place(P(side, i), 0.0f, own * (l - 200.0f));
    Place(P(side, 10), 0.0f, 0.0f);
    GiveBall(P(side, 10));
    s->Update();
    const Vec3 home = *s->GetPlayerTarget(d);
    const float midZ = s->baseLineZ - own * s->activeLines[1]->depth;
    Place(d, home.x, midZ);
    ASSERT_EQ(s->GetZoneLine(d->actor->position), 1);
    // The midfielder standing nearest the defender's place is his partner.
    Place(P(side, 5), home.x - 900.0f, midZ);
    Place(P(side, 6), home.x + 300.0f, home.z - own * 400.0f);
    Place(P(side, 7), home.x + 900.0f, midZ);
    struct Case {
      int32_t ticks;
      int32_t kind;  // -1: no move
      AiPlayer* other;
    } cases[] = {{1, 2, P(side, 6)}, {30, -1, nullptr}, {60, 0, nullptr}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.ticks);
      for (PendingLineMove& m : s->pendingMoves) m.active = false;
      s->pendingCount = 0;
      Team(side)->possessionTicks = c.ticks;
      s->Reorganise();
      ASSERT_EQ(s->pendingCount, c.kind < 0 ? 0 : 1);
      if (c.kind < 0) continue;
      const PendingLineMove* m = nullptr;
      for (const PendingLineMove& e : s->pendingMoves)
        if (e.active) m = &e;
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->player, d);
      EXPECT_EQ(m->kind, c.kind);
      EXPECT_EQ(m->otherPlayer, c.other);
      EXPECT_EQ(m->toLine, s->activeLines[1]);
      EXPECT_EQ(m->delay, 1);
    }
  }
}

// --- duties ------------------------------------------------------------------------------------------

TEST_F(TeamBrainTest, ADutyIsKeptElevenTicksUnlessPossessionJustChanged) {
  GiveBall(P(0, 9));
  g_ballSim.holder = g_ballSim.lastToucher = nullptr;  // no owner: a first defender is released
  brain->AnalysePossession();
  AiPlayer* p = P(1, 3);
  p->teamAi.duty = DUTY_FIRST;
  p->teamAi.ticksInDuty = 0;
  for (int t = 0; t < 11; ++t) {
    brain->AssignPlayerModes();
    ASSERT_EQ(p->teamAi.duty, DUTY_FIRST) << t;
  }
  brain->AssignPlayerModes();
  EXPECT_EQ(p->teamAi.duty, DUTY_ZONE);

  p->teamAi.duty = DUTY_SECOND;
  p->teamAi.ticksInDuty = 0;
  Team(0)->possessionTicks = 0;
  brain->AssignPlayerModes();
  EXPECT_EQ(p->teamAi.duty, DUTY_ZONE);
  // A reserved duty never stays.
  p->teamAi.duty = 5;
  p->teamAi.ticksInDuty = 50;
  brain->AssignPlayerModes();
  EXPECT_EQ(p->teamAi.duty, DUTY_ZONE);
}

TEST_F(TeamBrainTest, AtMostOnePlayerATickBecomesFirstDefender) {
  Place(P(0, 9), 0.0f, 900.0f);
  GiveBall(P(0, 9));
  for (int tick = 0; tick < 40; ++tick) {
    brain->AnalysePossession();
    brain->AssignPlayerModes();
    int first = 0;
    for (int i = 1; i < 11; ++i) first += P(1, i)->teamAi.duty == DUTY_FIRST;
    ASSERT_LE(first, 1) << tick;
    if (tick == 0) EXPECT_EQ(brain->firstCandidate->teamAi.duty, DUTY_FIRST);
  }
}

// The first defender is skipped by the second and third picks, so the nearest other defender is called
// to the carrier he has held long enough (before, the first defender stayed the nearest and so the
// second candidate, and nobody ever became second defender).
TEST_F(TeamBrainTest, TheSecondDefenderIsCalledBesideTheFirstNeverInsteadOfHim) {
  Place(P(0, 9), 0.0f, 900.0f);
  GiveBall(P(0, 9));
  g_ballSim.gainTick = g_aiEngine.matchTick - 500;
  for (int i = 1; i < 11; ++i) {
    Place(P(1, i), -200.0f + 40.0f * i, 700.0f);
    P(1, i)->teamAi.markRadius = 2000.0f;
  }
  POSANA_feedEngineGrid();
  int32_t second = 0;
  for (int tick = 0; tick < 20; ++tick) {
    // The candidates are picked before this tick's duties: whoever went to the carrier last tick is
    // skipped.
    brain->AnalysePossession();
    for (int i = 1; i < 11; ++i) {
      AiPlayer* p = P(1, i);
      if (p->teamAi.duty != DUTY_FIRST) continue;
      EXPECT_NE(brain->secondCandidate, p) << tick;
      EXPECT_NE(brain->thirdCandidate, p) << tick;
    }
    brain->AssignPlayerModes();
    second = 0;
    for (int i = 1; i < 11; ++i) second += P(1, i)->teamAi.duty == DUTY_SECOND;
  }
  EXPECT_EQ(second, 1);
}

TEST_F(TeamBrainTest, AnAssignedManMarkInTheMarkAreaIsKeptThoughAnotherIsNearer) {
  AiPlayer* a = P(0, 8);  // an attacker deep in team 1's half
  AiPlayer* marker = P(1, 2);
  AiPlayer* nearer = P(1, 3);
  GiveBall(P(0, 9));
  Place(P(0, 9), 0.0f, 0.0f);
  Place(a, 200.0f, 2000.0f);
  Place(marker, 200.0f, 2250.0f);
  Place(nearer, 220.0f, 2060.0f);
  marker->teamAi.assignedManMark = a;
  for (AiPlayer* d : {marker, nearer}) {
    d->teamAi.markRadius = 600.0f;
    d->teamAi.strategyPosition = d->actor->position;
    d->teamAi.viewAngle = 0.5f;
  }
  brain->AnalysePossession();
  brain->firstCandidate = brain->secondCandidate = brain->thirdCandidate = nullptr;
  brain->AssignPlayerModes();
  EXPECT_EQ(marker->teamAi.duty, DUTY_MARK);
  EXPECT_EQ(marker->markObject, a);
  EXPECT_EQ(a->markTargets[0], marker);
  EXPECT_NE(nearer->markObject, a);
  EXPECT_FALSE(brain->ShouldReleaseMark(marker));
}

TEST_F(TeamBrainTest, ASecondTackleJudgementWithinAHundredTicksIsRefusedWithoutADraw) {
  AiPlayer* d = P(1, 2);
  AiPlayer* a = P(0, 9);
  Place(a, 0.0f, 0.0f);
  g_aiEngine.matchTick = 5000;
  brain->IsTackleWorthwhile(d, a);
  EXPECT_EQ(brain->lastTackleDecision, 5000);
  g_aiEngine.matchTick = 5099;
  const SimRandState before = SIMRAND_getState();
  EXPECT_FALSE(brain->IsTackleWorthwhile(d, a));
  const SimRandState after = SIMRAND_getState();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(brain->lastTackleDecision, 5000);
}

// A booked defender with no aggression risks a foul-type tackle only on a draw of 5 or less; unbooked,
// the draw does not matter outside the penalty area.
TEST_F(TeamBrainTest, ABookedDefenderRisksAFoulTypeTackleOnlyOnALowDraw) {
  AiPlayer* d = P(1, 2);
  AiPlayer* a = P(0, 9);  // attacks +z, well outside team 1's penalty area
  Place(a, 0.0f, g_fieldGeometry.halfLength - 1400.0f);
  GiveBall(a);
  Team(1)->ownGoalGuardDistance = 2000.0f;
  d->Entry()->SetBaseAttribute(2, 0);
  d->Entry()->SetMatchAttribute(2, 0);
  g_aiEngine.matchTick = 5000;
  int low = 0, high = 0;
  for (int32_t n = 0; n < 200; ++n) {
    const SimRandState start = SIMRAND_getState();
    const int32_t r = SIMRAND_range(0, 100);
    const SimRandState next = SIMRAND_getState();
    for (const int32_t booked : {0, 1}) {
      SIMRAND_setState(start);
      d->Entry()->yellowCard = booked;
      brain->lastTackleDecision = 0;
      EXPECT_EQ(brain->IsTackleWorthwhile(d, a), !booked || r <= 5) << "draw " << r;
    }
    SIMRAND_setState(next);
    (r <= 5 ? low : high) += 1;
  }
  EXPECT_GT(low, 0);
  EXPECT_GT(high, 0);
  d->Entry()->yellowCard = 0;
}

TEST_F(TeamBrainTest, MarkAreaShrinksOnTheEasyLevelsForComputerSides) {
  AiPlayer* d = P(1, 2);
  AiPlayer* a = P(0, 8);
  Place(d, 0.0f, 1000.0f);
  Place(a, 0.0f, 1300.0f);
  d->teamAi.markRadius = 400.0f;
  d->teamAi.strategyPosition = d->actor->position;
  EXPECT_TRUE(brain->IsInMarkArea(d, a, true, false));
  tunables_.Set("OPTIONS/DIFFICULTY_LEVEL", 0);  // a quarter of the radius, with the scale absent
  EXPECT_FALSE(brain->IsInMarkArea(d, a, true, false));
  Place(a, 0.0f, 1090.0f);
  EXPECT_TRUE(brain->IsInMarkArea(d, a, true, false));
}

TEST_F(TeamBrainTest, LateInAPeriodTheMarkAreaHalvesOnlyWhileTheFacedSideHasNotScored) {
  AiPlayer* d = P(1, 2);  // team 1 faces team 0
  AiPlayer* a = P(0, 8);
  Place(d, 0.0f, 1000.0f);
  Place(a, 0.0f, 1300.0f);  // 300 away: inside 400, outside half of it
  d->teamAi.markRadius = 400.0f;
  d->teamAi.strategyPosition = d->actor->position;
  STATS_clearMatch();
  AiClock& c = g_aiEngine.clock;
  c.periodLength = 100;
  c.secondTicks = 0;
  c.periodSeconds = 80;  // exactly four fifths: not yet late
  EXPECT_TRUE(brain->IsInMarkArea(d, a, false, false));
  c.periodSeconds = 81;
  EXPECT_FALSE(brain->IsInMarkArea(d, a, false, false));
  STATS_recordGoal(1, P(1, 9)->playerId, false, false, 81, false);  // his own side's goal changes nothing
  EXPECT_FALSE(brain->IsInMarkArea(d, a, false, false));
  STATS_recordGoal(0, P(0, 9)->playerId, false, false, 82, false);
  EXPECT_TRUE(brain->IsInMarkArea(d, a, false, false));
  STATS_clearMatch();
}

TEST_F(TeamBrainTest, ADefenderSeesWhereHisHeadTurnsNotOnlyWhereHisBodyFaces) {
  testkit::BankImage img;
  img.sequences.push_back(testkit::bankCellClip("STAND_CLIP", 30));
  bodytest::AnimatedBodies bodies;
  ASSERT_TRUE(bodies.Open(img, 8));
  AiPlayer* d = P(1, 2);
  AiPlayer* a = P(0, 8);
  Place(d, 0.0f, 1000.0f);
  Place(a, 300.0f, 1000.0f);  // a quarter turn off his facing, beyond the 3 yards that need no look
  d->actor->heading = 0.0f;
  d->teamAi.viewAngle = 0.1f;
  Animation::MatchActor* body = bodies.Animate(d);
  struct Cases {
    float headYaw;
    bool sees;
  } cases[] = {{0.0f, false}, {0.2f, true}, {-0.2f, false}};
  if (body != nullptr)
    for (const Cases& c : cases) {
      body->headYaw = c.headYaw;
      EXPECT_EQ(brain->IsInView(d, a), c.sees) << c.headYaw;
    }
  EXPECT_NE(body, nullptr);
}

// --- movement orders ---------------------------------------------------------------------------------

TEST_F(TeamBrainTest, AttackersNearTheLineBeatTheirCurveSpeedButNotTheirTop) {
  AiPlayer* carrier = P(0, 5);
  Place(carrier, -800.0f, -600.0f);
  GiveBall(carrier);
  Team(0)->possessionTicks = 400;
  Team(1)->offsideLine = 900.0f;
  AiPlayer* p = P(0, 8);
  Place(p, 600.0f, 800.0f);
  p->actor->moveTarget = {600.0f, 0.0f, 1400.0f};
  brain->AnalysePossession();
  p->teamAi.strategyPosition = {600.0f, 0.0f, 1400.0f};
  p->teamAi.positioningKind = brain->ChoosePositioningKind(p);
  const float curve = brain->GetOrderSpeed(p);
  brain->UpdateAttackingOrders();
  EXPECT_GT(p->teamAi.orderSpeed, curve);
  EXPECT_LE(p->teamAi.orderSpeed, AiPlayer::GetSpeedFactor(p));
  EXPECT_EQ(p->positioning.speed, p->teamAi.orderSpeed);  // PLAY follows the order
}

// A runner out of PLAY (here given his run while on his way somewhere in RUN_TO_POINT) is not told to
// hold: his run waits, and his order keeps his move target at the speed he is running, not the one he
// was asked for. Back in PLAY, his run order steers him.
TEST_F(TeamBrainTest, ARunnerOutOfPlayKeepsHisWayAndSpeedAndHisRunWaits) {
  AiPlayer* carrier = P(0, 5);
  Place(carrier, -800.0f, -600.0f);
  GiveBall(carrier);
  Team(0)->possessionTicks = 400;
  Team(1)->offsideLine = 1500.0f;
  brain->AnalysePossession();
  brain->attackDecision.carrier = carrier;
  AiPlayer* p = P(0, 8);
  Place(p, 900.0f, 200.0f);
  AiPlayer::SetActionState(p, ACTIONSTATE_RUN_TO_POINT, false, 0, 0);
  brain->attackDecision.GiveRunOrder(p, RUN_SUPPORT, Vec3{600.0f, 0.0f, 700.0f});
  const Vec3 way{1100.0f, 0.0f, 900.0f};
  p->actor->moveTarget = way;
  p->actor->velocity = {0.0f, 0.0f, 5.0f};
  p->actor->desiredSpeed = 8.0f;
  const float running = PLAYER_bodySpeed(p);
  ASSERT_GT(running, 1.0f);
  ASSERT_NE(running, p->actor->desiredSpeed);
  brain->UpdateAttackingOrders();
  EXPECT_EQ(p->teamRunPlan, 1);
  EXPECT_NE(RUNORDER_get(p), nullptr);
  EXPECT_FLOAT_EQ(p->teamAi.orderTarget.x, way.x);
  EXPECT_FLOAT_EQ(p->teamAi.orderTarget.z, way.z);
  EXPECT_FLOAT_EQ(p->teamAi.orderLookAt.x, way.x);
  EXPECT_FLOAT_EQ(p->teamAi.orderLookAt.z, way.z);
  EXPECT_FLOAT_EQ(p->teamAi.orderSpeed, running);
  EXPECT_FLOAT_EQ(p->teamAi.orderTurn, TEAMAI_turnResponse(p));

  // In PLAY the support run starts with its reaction walk.
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
  brain->UpdateAttackingOrders();
  EXPECT_EQ(p->teamRunPlan, 1);
  EXPECT_FLOAT_EQ(p->teamAi.orderSpeed, 1.5f);
}

// A zonal player's speed toward his point: a defender scales the distance by 960, an attacker by 480;
// facing the point he runs up to 8 (curve 1.5 .. 8), with it behind him no faster than 4.5.
TEST_F(TeamBrainTest, ADefenderTakesHisZoneOnTwiceTheAttackersDistanceScale) {
  Place(P(0, 5), 0.0f, -600.0f);
  GiveBall(P(0, 5));
  Team(0)->possessionTicks = Team(1)->possessionTicks = 400;
  brain->AnalysePossession();
  struct Case {
    int team;
    float distance;
    bool facing;
    float expected;
  };
  const Case cases[] = {
      {1, 480.0f, true, 4.5f}, {1, 240.0f, true, 3.0f}, {1, 480.0f, false, 3.0f}, {1, 960.0f, false, 4.5f},
      {0, 240.0f, true, 4.5f}, {0, 240.0f, false, 3.0f},
  };
  for (const Case& c : cases) {
    AiPlayer* p = P(c.team, 6);
    Place(p, 0.0f, 0.0f);
    p->actor->moveTarget = {0.0f, 0.0f, c.distance};
    p->actor->heading = c.facing ? 0.0f : 0.5f;
    p->teamAi.positioningKind = POSKIND_NORMAL;
    EXPECT_NEAR(brain->GetOrderSpeed(p), std::fmin(c.expected, AiPlayer::GetSpeedFactor(p)), 0.001f)
        << c.team << " " << c.distance << " " << c.facing;
  }
}

// A zonal back-liner runs back at his top speed once the ball is within 240 of level with him; with it
// farther up the pitch he keeps his zonal pace.
TEST_F(TeamBrainTest, AZonalDefenderLevelWithTheBallRecoversAtTopSpeed) {
  const float l = g_fieldGeometry.halfLength;
  AiPlayer* d = P(1, 2);  // team 1's back line, its goal at +z
  for (const auto& [ballAhead, kind] : {std::pair{300.0f, POSKIND_NORMAL}, {200.0f, POSKIND_RECOVERING}, {-100.0f, POSKIND_RECOVERING}}) {
    Place(P(0, 5), 0.0f, l - 1200.0f - ballAhead);
    GiveBall(P(0, 5));
    Team(0)->possessionTicks = Team(1)->possessionTicks = 400;
    brain->AnalysePossession();
    Place(d, 300.0f, l - 1200.0f);
    d->actor->moveTarget = {300.0f, 0.0f, l - 700.0f};
    d->teamAi.duty = DUTY_ZONE;
    d->teamAi.ticksInDuty = 400;
    d->markObject = nullptr;
    d->teamAi.positioningKind = brain->ChoosePositioningKind(d);
    EXPECT_EQ(d->teamAi.positioningKind, kind) << ballAhead;
    if (kind == POSKIND_RECOVERING) EXPECT_EQ(brain->GetOrderSpeed(d), AiPlayer::GetSpeedFactor(d)) << ballAhead;
  }
}

TEST_F(TeamBrainTest, InsideTheHomeRadiusAPlayerDriftsFivePercent) {
  AiPlayer* p = P(1, 6);
  Place(p, 100.0f, 500.0f);
  p->teamAi.homeRadius = 200.0f;
  p->teamAi.positioningKind = POSKIND_NORMAL;
  p->teamAi.strategyPosition = {200.0f, 0.0f, 600.0f};
  TeamOrder o{};
  brain->MakeZonalOrder(p, &o);
  EXPECT_FLOAT_EQ(o.target.x, 105.0f);
  EXPECT_FLOAT_EQ(o.target.z, 505.0f);
  p->teamAi.strategyPosition = {400.0f, 0.0f, 600.0f};  // outside: straight there
  brain->MakeZonalOrder(p, &o);
  EXPECT_FLOAT_EQ(o.target.x, 400.0f);
}

TEST_F(TeamBrainTest, APlayerInTheCarriersLaneStepsAsideAndKeepsHisSide) {
  AiPlayer* c = P(0, 9);
  Place(c, 0.0f, 0.0f);
  c->actor->velocity = {0.0f, 0.0f, 6.0f};  // running up the pitch
  GiveBall(c);
  AiPlayer* p = P(0, 8);
  Place(p, 10.0f, 150.0f);  // in the lane, just on the +x side
  Vec3 target{10.0f, 0.0f, 600.0f};
  float speed = 2.0f;
  AIManager::AvoidCarrierLane(p, &target, &speed);
  ASSERT_NE(p->teamAi.laneSide, 0);
  EXPECT_NEAR(std::fabs(target.x - 10.0f), 480.0f, 0.01f);
  EXPECT_NEAR(target.z, 150.0f, 0.01f);
  EXPECT_EQ(speed, 7.0f);
  const int32_t side = p->teamAi.laneSide;
  const float away = target.x - 10.0f;
  // Drifted just over the lane's centre line, he keeps stepping the same way.
  Place(p, -10.0f, 150.0f);
  target = {-10.0f, 0.0f, 600.0f};
  AIManager::AvoidCarrierLane(p, &target, &speed);
  EXPECT_EQ(p->teamAi.laneSide, side);
  EXPECT_GT((target.x + 10.0f) * away, 0.0f);
}

// A presser stands off the still carrier toward the goal he defends (team 1's, at +z): 480 when far, his
// own distance from 288 to 480, 288 closer (his own distance inside the penalty area), at most 192 with
// the carrier in the area. A presser goal-side of the first-defender candidate blends toward his
// strategy position by their difference over 480 (less with the ball 0.15 to 0.25 of the pitch from
// goal); one behind the candidate keeps his strategy position unless the carrier is in the area.
TEST_F(TeamBrainTest, APresserStandsOffTheCarrierGoalSideOrKeepsHisPlaceBehindTheCandidate) {
  const float l = g_fieldGeometry.halfLength;
  ASSERT_EQ(l, 2640.0f);
  struct Case {
    const char* name;
    float ownerZ;
    Vec3 presser, candidate;  // candidate.y < 0: the presser is the candidate
    Vec3 strategy, expected;
  } cases[] = {
      {"far", 1000.0f, {0, 0, 1600}, {0, -1, 0}, {300, 0, 2000}, {0, 0, 1480}},
      {"between", 1000.0f, {0, 0, 1350}, {0, -1, 0}, {300, 0, 2000}, {0, 0, 1350}},
      {"close", 1000.0f, {0, 0, 1200}, {0, -1, 0}, {300, 0, 2000}, {0, 0, 1288}},
      {"close in the area", 1700.0f, {0, 0, 1850}, {0, -1, 0}, {300, 0, 2400}, {0, 0, 1850}},
      {"goal-side of the candidate", 1000.0f, {0, 0, 1760}, {0, 0, 1520}, {300, 0, 2000}, {150, 0, 1740}},
      {"nearer the goal: less blend", 1600.0f, {0, 0, 2200}, {0, 0, 1960}, {300, 0, 2400}, {70.45f, 0, 2155.15f}},
      {"behind the candidate", 1000.0f, {0, 0, 1400}, {0, 0, 1600}, {300, 0, 2000}, {300, 0, 2000}},
      {"behind, carrier in the area", 2300.0f, {100, 0, 1700}, {0, 0, 2200}, {300, 0, 2000}, {0, 0, 2492}},
  };
  AiPlayer* owner = P(0, 9);
  AiPlayer* p = P(1, 6);
  AiPlayer* other = P(1, 3);
  for (const Case& c : cases) {
    Place(owner, 0.0f, c.ownerZ);
    GiveBall(owner);
    brain->AnalysePossession();
    Place(p, c.presser.x, c.presser.z);
    Place(other, c.candidate.x, c.candidate.z);
    brain->firstCandidate = c.candidate.y < 0.0f ? p : other;
    p->teamAi.strategyPosition = c.strategy;
    TeamOrder o{};
    brain->MakePressOrder(p, &o);
    EXPECT_NEAR(o.target.x, c.expected.x, 0.5f) << c.name;
    EXPECT_NEAR(o.target.z, c.expected.z, 0.5f) << c.name;
    EXPECT_EQ(o.target.y, 0.0f) << c.name;
  }
}

// The lane rule holds for a team-mate whose run just ended as for one holding his zone: running head-on
// at the carrier inside his lane, each steps aside rather than into the ball's way.
TEST_F(TeamBrainTest, RunnersAndZonalPlayersAlikeStepOutOfTheCarriersLane) {
  for (const int32_t runFlag : {0, 1}) {
    AiPlayer* c = P(0, 9);
    Place(c, 0.0f, 0.0f);
    c->actor->velocity = {0.0f, 0.0f, 6.0f};  // up the pitch
    GiveBall(c);
    Team(0)->possessionTicks = 400;
    Team(1)->offsideLine = 1500.0f;
    brain->AnalysePossession();
    AiPlayer* p = P(0, 8);
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);  // a run ends in PLAY; out of it, it waits
    Place(p, 10.0f, 150.0f);
    p->actor->velocity = {0.0f, 0.0f, -6.0f};  // straight at him
    p->teamAi.strategyPosition = {10.0f, 0.0f, 60.0f};
    p->teamAi.laneSide = 0;
    p->teamRunPlan = runFlag;
    p->teamRunOrder.Clear();
    brain->UpdateAttackingOrders();
    EXPECT_NEAR(std::fabs(p->teamAi.orderTarget.x - 10.0f), 480.0f, 0.01f) << runFlag;
    EXPECT_GE(p->teamAi.orderSpeed, 7.0f) << runFlag;
    EXPECT_NE(p->teamAi.laneSide, 0) << runFlag;
  }
}

// The gaze turns from the ball to the move target as a pressing or positioned player runs faster: at
// walking pace he watches the ball, at his top speed (or above it) the target, in between a blend by
// how far his speed has come towards the top (from 4.5 pressing, from 7 positioned; a player whose top
// is not above 7 looks at his target once he runs).
TEST_F(TeamBrainTest, TheGazeBlendsFromTheBallToTheTargetByTheRunningSpeed) {
  AiPlayer* p = P(1, 6);
  Place(p, 0.0f, 500.0f);
  p->actor->moveTarget = {300.0f, 0.0f, 700.0f};
  g_ballSim.livePos = {-200.0f, 40.0f, 300.0f};
  p->stamina = 1.0f;
  const float top = AiPlayer::GetSpeedFactor(p);
  ASSERT_GT(top, 7.5f);
  struct Case {
    int32_t kind;
    float speed;
    int32_t injured;
    float towardTarget;  // the share of the way from the ball to the target; < 0: the blend by the top
  } cases[] = {
      {POSKIND_PRESSING, 3.0f, 0, 0.0f},
      {POSKIND_PRESSING, 0.5f * (4.5f + top), 0, -1.0f},
      {POSKIND_PRESSING, top + 1.0f, 0, 1.0f},
      {POSKIND_CLOSING, 0.5f * (4.5f + top), 0, -1.0f},
      {POSKIND_NORMAL, 4.0f, 0, 0.0f},
      {POSKIND_NORMAL, 6.0f, 0, 0.0f},
      {POSKIND_NORMAL, 0.5f * (7.0f + top), 0, -1.0f},
      {POSKIND_NORMAL, top + 1.0f, 0, 1.0f},
      {POSKIND_NORMAL, 6.0f, 1, 1.0f},  // injured: his top of 7 is not above 7
  };
  for (const Case& c : cases) {
    p->injured = c.injured;
    p->teamAi.positioningKind = c.kind;
    const float t = AiPlayer::GetSpeedFactor(p);
    float w = c.towardTarget;
    if (w < 0.0f) {
      const float from = c.kind == POSKIND_NORMAL ? 7.0f : 4.5f;
      w = t > from ? std::fmin(std::fmax((c.speed - from) / (t - from), 0.0f), 1.0f) : 1.0f;
    }
    Vec3 look{};
    brain->GetLookAtPoint(p, c.speed, &look);
    EXPECT_FLOAT_EQ(look.x, -200.0f * (1.0f - w) + 300.0f * w) << c.kind << " at " << c.speed;
    EXPECT_FLOAT_EQ(look.z, 300.0f * (1.0f - w) + 700.0f * w) << c.kind << " at " << c.speed;
    EXPECT_EQ(look.y, 0.0f);
  }
  p->injured = 0;
}

TEST_F(TeamBrainTest, AYoungKickedBallQuartersTheOrderSpeed) {
  AiPlayer* p = P(1, 6);
  Place(p, 0.0f, 500.0f);
  p->actor->moveTarget = {0.0f, 0.0f, 1500.0f};
  p->actor->heading = 0.0f;
  p->teamAi.positioningKind = POSKIND_RECOVERING;
  p->teamAi.reactionTicks = 8;
  g_ballSim.ballFlags = 0x100;
  g_ballSim.flightAge = 20;
  const float settled = brain->GetOrderSpeed(p);
  g_ballSim.flightAge = 3;
  EXPECT_FLOAT_EQ(brain->GetOrderSpeed(p), 0.25f * settled);
}

TEST_F(TeamBrainTest, KeepOnsideMovesTheTargetOneYardBackAfterTheDelay) {
  AiPlayer* p = P(0, 8);  // attacks +z
  Place(p, 0.0f, 1500.0f);
  p->teamAi.strategyPosition = {0.0f, 0.0f, 1600.0f};
  p->teamAi.stepUpDelay = 2;
  const float goal = g_fieldGeometry.halfLength;
  brain->KeepOnside(p, 1200.0f, goal);
  EXPECT_EQ(p->teamAi.strategyPosition.z, 1500.0f);  // stays where he is for now
  brain->KeepOnside(p, 1200.0f, goal);
  brain->KeepOnside(p, 1200.0f, goal);
  EXPECT_EQ(p->teamAi.offsideCount, 3);
  EXPECT_EQ(p->teamAi.strategyPosition.z, 1152.0f);
}

// --- top speed ---------------------------------------------------------------------------------------

TEST_F(TeamBrainTest, TopSpeedOnTheHardestLevelIgnoresStaminaOnlyForComputerSides) {
  AiPlayer* p = P(1, 6);
  tunables_.Set("OPTIONS/DIFFICULTY_LEVEL", 4);
  Team(1)->humanCount = 0;
  p->stamina = 1.0f;
  const float fresh = AiPlayer::GetSpeedFactor(p);
  p->stamina = 0.1f;
  EXPECT_FLOAT_EQ(AiPlayer::GetSpeedFactor(p), fresh);
  Team(1)->humanCount = 1;
  const float tired = AiPlayer::GetSpeedFactor(p);
  p->stamina = 1.0f;
  EXPECT_NE(AiPlayer::GetSpeedFactor(p), tired);
  EXPECT_GT(std::fabs(AiPlayer::GetSpeedFactor(p) - 8.0f), std::fabs(tired - 8.0f));
  p->injured = 1;
  EXPECT_EQ(AiPlayer::GetSpeedFactor(p), 7.0f);
  p->injured = 0;
  Team(1)->humanCount = 0;
}

// --- the match -----------------------------------------------------------------------------------------

// A seeded stretch of open play: each side's defending shape stands where the depth curves put it, and
// never more than one first defender per side.
TEST_F(TeamBrainTest, InTheMatchTheDefendingShapeFollowsTheDepthCurves) {
  SIMRAND_seed(3);
  MATCH_setGameState(AI_GS_IN_PLAY, 0);
  g_aiEngine.matchFlags &= ~(AI_MF_STOPPAGE | AI_MF_SETPIECE);
  GiveBall(P(0, 6));
  const int32_t sixtieths = (60 * 65536) / MATCH_getTickRate();
  int checked = 0;
  for (int tick = 0; tick < 1500; ++tick) {
    // The shapes are laid out before the ball's step of the tick.
    const float ballZ = g_ballSim.livePos.z;
    const int32_t before[2] = {Team(0)->possessionState, Team(1)->possessionState};
    AI_tick(0x10000, sixtieths);
    if (g_aiEngine.gameState != AI_GS_IN_PLAY) {
      MATCH_setGameState(AI_GS_IN_PLAY, 0);
      g_aiEngine.matchFlags &= ~(AI_MF_STOPPAGE | AI_MF_SETPIECE);
      continue;
    }
    for (int t = 0; t < 2; ++t) {
      int first = 0;
      for (int i = 1; i < 11; ++i) {
        const int32_t duty = P(t, i)->teamAi.duty;
        first += duty == DUTY_FIRST;
        ASSERT_TRUE(duty != 5 && duty != 7);
      }
      ASSERT_LE(first, 1) << "tick " << tick << " team " << t;
    }
    AiTeam* def = brain->defendingTeam;
    // A tick on which the possession judgement changed is left out: the curves depend on it.
    if (!def || tick % 25 != 0 || def->possessionState == POSSESSION_OURS || Team(0)->possessionState != before[0] ||
        Team(1)->possessionState != before[1])
      continue;
    const TeamStrategy* s = def->defenceStrategy;
    const float length = s->teamLength;
    for (int i = 0; i < s->lineCount; ++i) {
      const StrategyLine* l = s->activeLines[i];
      const float lineZ = s->baseLineZ - s->OwnSign() * s->GetDepthFraction(l->type, ballZ) * length;
      for (int k = 0; k < l->current.slotCount; ++k) {
        const float z = l->current.slots[k].formationPoint.z;
        if (std::fabs(z) >= g_fieldGeometry.halfLength - 240.0f) continue;  // kept off the goal line
        EXPECT_NEAR(z, lineZ, 32.0f) << "tick " << tick << " line " << i;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace

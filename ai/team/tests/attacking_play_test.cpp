// The computer carrier's attacking play: which behaviour the scores pick (ties included), a new carrier
// starting from no behaviour, a held button keeping the running behaviour, the analysis measured from
// the carrier when no touch is scheduled, the difficulty parameters, and the plan's shot, keep and
// secondary-kind decisions on the real engine's grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai/team/attacking_play.h"
#include "ai/team/tactic_manager.h"
#include "ai/team/tests/team_fixture.h"
#include "match/analysis/difficulty.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"

namespace {

using teamtest::TeamBrainTest;

TEST(AttackingPlayPick, TiesGoAsTheSelectionSortLeavesThem) {
  struct Row {
    const char* what;
    float scores[CARRIER_STATES];
    int32_t picked;
  };
  const Row rows[] = {
      {"all equal", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, CARRIER_STATE_PASS},
      {"0 and 1 tied on top", {0.9f, 0.9f, 0.1f, 0.3f, 0.3f, 0.0f, 0.0f}, CARRIER_STATE_PASS},
      {"0 and 2 tied on top", {0.9f, 0.1f, 0.9f, 0.3f, 0.3f, 0.0f, 0.0f}, CARRIER_STATE_LONG_BALL},
      {"within 0.001 is a tie", {0.9f, 0.1f, 0.9005f, 0.3f, 0.3f, 0.0f, 0.0f}, CARRIER_STATE_LONG_BALL},
      {"a clear best", {0.2f, 0.1f, 0.3f, 0.3f, 0.3f, 0.0f, 0.95f}, CARRIER_STATE_CLEAR},
      {"best exactly 0", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, CARRIER_STATE_NONE},
      {"best below the tie margin but not 0", {0.0f, 0.0f, 0.0f, 0.0005f, 0.0f, 0.0f, 0.0f}, CARRIER_STATE_NONE},
  };
  for (const Row& r : rows) EXPECT_EQ(AttackingPlay::PickState(r.scores), r.picked) << r.what;
}

// A behaviour whose score and answers a test scripts, and which counts what the play asks of it.
class Scripted final : public CarrierState {
 public:
  float next = 0.0f;
  bool ok = true;
  int32_t presses = 0;  // ticks its update holds button 0
  int32_t resets = 0, evaluations = 0, continuing = 0, enters = 0, updates = 0;
  int32_t seenState = -2;
  void Reset() override {
    ++resets;
    score = 0.0f;
  }
  bool Evaluate(const CarrierContext& c, VirtualPad&, bool cont) override {
    ++evaluations;
    if (cont) ++continuing;
    seenState = c.currentState;
    score = ok ? next : 0.0f;
    return ok;
  }
  void Enter(const CarrierContext&, VirtualPad&) override { ++enters; }
  void Update(const CarrierContext&, VirtualPad& pad) override {
    ++updates;
    if (presses > 0) {
      --presses;
      pad.PressButton(0, 1);
    }
  }
};

class AttackingPlayTest : public TeamBrainTest {
 protected:
  void SetUp() override {
    TeamBrainTest::SetUp();
    // Everyone far off in the corners; the carrier alone near the centre.
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 11; ++i) Place(P(t, i), t == 0 ? -1500.0f + 10.0f * i : 1500.0f - 10.0f * i, t == 0 ? -2500.0f : 2500.0f);
    carrier = P(0, 6);
    Place(carrier, 0.0f, 200.0f);
    GiveBall(carrier);
    g_aiEngine.matchTick = 3000;
    attack = AttackContext{};
    attack.phase = 2;
    attack.phaseTick = 0;
    play = new AttackingPlay(0, TacticManager::Get(), &pad);
  }
  void TearDown() override {
    delete play;
    TeamBrainTest::TearDown();
  }
  void Script() {
    for (int i = 0; i < CARRIER_STATES; ++i) play->SetState(i, &states[i]);
  }
  // One tick as the controller runs it: the play, then the pad.
  void Tick(AiPlayer* c) {
    play->Update(c, &attack);
    pad.Update(c);
    ++g_aiEngine.matchTick;
  }
  // A full think for the carrier at the current tick, as the choice path runs it.
  void Think() {
    if (play->Context().carrier != carrier) play->Begin(carrier);
    play->Context().tick = g_aiEngine.matchTick;
    play->RefreshCarrierFlags();
    play->ThinkFull(&attack);
  }

  AiPlayer* carrier = nullptr;
  AttackContext attack{};
  VirtualPad pad;
  AttackingPlay* play = nullptr;
  Scripted states[CARRIER_STATES];
};

TEST_F(AttackingPlayTest, ANewCarrierStartsFromNoBehaviourWithAFreshPlan) {
  Script();
  states[2].next = 0.9f;
  Tick(carrier);
  EXPECT_EQ(play->Context().currentState, CARRIER_STATE_LONG_BALL);
  EXPECT_EQ(states[2].enters, 1);
  EXPECT_EQ(states[2].updates, 1);
  play->Context().plan.primaryKind = PLAN_PASS;
  play->Context().plan.decisionTick = 1234;

  AiPlayer* other = P(0, 7);
  Place(other, 100.0f, 300.0f);
  GiveBall(other);
  Tick(other);
  const CarrierContext& c = play->Context();
  EXPECT_EQ(c.carrier, other);
  for (int i = 0; i < CARRIER_STATES; ++i) {
    EXPECT_EQ(states[i].resets, 2) << "once for each carrier: " << i;
    EXPECT_EQ(states[i].seenState, CARRIER_STATE_NONE) << "evaluated from no behaviour: " << i;
  }
  EXPECT_EQ(c.currentState, CARRIER_STATE_LONG_BALL);
  EXPECT_EQ(states[2].enters, 2) << "entered afresh for the new carrier";
  EXPECT_NE(c.plan.decisionTick, 1234) << "the old plan's decision is gone";
  EXPECT_EQ(c.difficulty.updateCount, 1);

  // No carrier: the play begins with nobody and does nothing else.
  Tick(nullptr);
  EXPECT_EQ(play->Context().carrier, nullptr);
  EXPECT_EQ(play->Context().currentState, CARRIER_STATE_NONE);
  EXPECT_EQ(states[2].updates, 2);
}

TEST_F(AttackingPlayTest, AHeldButtonKeepsTheRunningBehaviourEvenWhenItFails) {
  Script();
  states[1].next = 0.8f;
  states[1].presses = 2;  // presses on its first two ticks
  states[3].next = 0.3f;
  Tick(carrier);
  ASSERT_EQ(play->Context().currentState, CARRIER_STATE_PASS);
  ASSERT_TRUE(pad.IsAnyButtonHeld());

  // It fails now and the dribble scores best, but the button is held: only it is asked, continuing.
  states[1].ok = false;
  states[3].next = 1.0f;
  Tick(carrier);
  EXPECT_EQ(play->Context().currentState, CARRIER_STATE_PASS);
  EXPECT_EQ(play->Context().stateFailed, 1);
  EXPECT_EQ(states[1].continuing, 1);
  EXPECT_EQ(states[3].evaluations, 1) << "the others are not evaluated on the continuation path";
  EXPECT_EQ(states[1].updates, 2);

  // No press this tick, but the one of the last tick is still held: it runs on once more.
  Tick(carrier);
  EXPECT_EQ(play->Context().currentState, CARRIER_STATE_PASS);
  EXPECT_EQ(states[1].continuing, 2);
  EXPECT_FALSE(pad.IsAnyButtonHeld());
  // The first tick with no button held and no kick queued: the choice path, and the dribble takes over.
  Tick(carrier);
  EXPECT_EQ(play->Context().currentState, CARRIER_STATE_DRIBBLE);
  EXPECT_EQ(states[3].enters, 1);
  EXPECT_EQ(play->Context().stateFailed, 0);
}

TEST_F(AttackingPlayTest, WithoutAScheduledTouchTheAnalysisMeasuresFromTheCarrier) {
  carrier->actor->heading = 0.125f;
  Place(carrier, 300.0f, 1000.0f);
  carrier->actor->heading = 0.125f;
  GiveBall(carrier);
  play->Begin(carrier);
  play->Context().tick = g_aiEngine.matchTick;
  play->Analyse(&attack);
  const PlayAnalysis& a = play->Context().analysis;
  const float half = g_fieldGeometry.halfLength;
  EXPECT_FALSE(a.hasTouch);
  EXPECT_EQ(a.touchTick, 0);
  EXPECT_FLOAT_EQ(a.touchPoint.x, 300.0f);
  EXPECT_FLOAT_EQ(a.touchPoint.z, 1000.0f);
  EXPECT_EQ(a.touchDistance, 0.0f);
  EXPECT_FLOAT_EQ(a.touchHeading, 0.125f);
  EXPECT_NEAR(a.progress, 1.0f - (half - 1000.0f) / (2.0f * half), 1e-5f);
  EXPECT_NEAR(a.ownGoalDistance, std::sqrt(300.0f * 300.0f + (1000.0f + half) * (1000.0f + half)), 0.5f);
  EXPECT_FLOAT_EQ(a.targetGoalLineZ, half);
  EXPECT_FLOAT_EQ(a.ownGoalLineZ, -half);
  EXPECT_EQ(a.attack, &attack);
  ASSERT_NE(a.grid, nullptr);
  EXPECT_EQ(a.freeDirTick, g_aiEngine.matchTick);
  EXPECT_GT(a.intervalCount, 0) << "an empty pitch around him is open";
}

// The two attacking zones are the cross positions the kick buttons use: within 1,104 of the goal line
// attacked (outside the goal mouth), and wide of the area within 1,920 of it. Taken as the penalty
// area and the strip beside it within the area's depth, a winger 20 to 40 yards out was in neither,
// so the computer could not cross from where crosses come from and lobbed instead.
TEST_F(AttackingPlayTest, TheAttackingZonesAreTheCrossPositions) {
  const float half = g_fieldGeometry.halfLength;
  struct Case {
    float x, z;
    bool nearGoal, wide;
  } cases[] = {
      {1300.0f, half - 1500.0f, false, true},   // a winger 31 yards out
      {600.0f, half - 1000.0f, true, false},    // just outside the area
      {0.0f, half - 400.0f, true, false},       // in the area
      {0.0f, half - 100.0f, false, false},      // the goal mouth
      {1300.0f, half - 2000.0f, false, false},  // too far out
      {1300.0f, 400.0f - half, false, false},   // his own end
  };
  for (const Case& c : cases) {
    Place(carrier, c.x, c.z);
    GiveBall(carrier);
    play->Begin(carrier);
    play->Context().tick = g_aiEngine.matchTick;
    play->Analyse(&attack);
    const PlayAnalysis& a = play->Context().analysis;
    EXPECT_EQ(a.attackingZone != 0, c.nearGoal) << c.x << " " << c.z;
    EXPECT_EQ(a.wideAttackingZone != 0, c.wide) << c.x << " " << c.z;
  }
}

// The engine's grid follows the ball's last toucher. While the carrier goes to a ball a defender touched
// last, the grid stands on that defender; the goal mouth is still measured from the carrier.
TEST_F(AttackingPlayTest, TheGoalMouthIsMeasuredFromTheCarrierWhenTheGridStandsOnAnother) {
  const float half = g_fieldGeometry.halfLength;
  AiPlayer* defender = P(1, 4);
  Place(defender, -600.0f, half - 150.0f);
  Place(carrier, 300.0f, half - 700.0f);
  GiveBall(carrier);
  const Vec3 from = carrier->actor->position, goal{0.0f, 0.0f, half};
  float dist = 0.0f, h = 0.0f;
  MATH_distAndHeadingXZ(&from, &goal, &dist, &h);
  for (AiPlayer* last : {carrier, defender}) {
    g_ballSim.holder = last == carrier ? carrier : nullptr;
    g_ballSim.lastToucher = last;
    POSANA_feedEngineGrid();
    play->Begin(carrier);
    play->Context().tick = g_aiEngine.matchTick;
    play->Analyse(&attack);
    const PlayAnalysis& a = play->Context().analysis;
    ASSERT_NE(a.grid, nullptr);
    ASSERT_TRUE(a.shots.valid);
    EXPECT_NEAR(a.shots.goalDistance, dist, 0.5f) << PLAYER_code(last);
    EXPECT_NEAR(a.shots.goalHeading, h, 1e-4f) << PLAYER_code(last);
  }
}

// In the shooting phase an option scores less the farther from goal it lies than the carrier does. The
// carrier's distance is this analysis's: before, the options were ranked before the goal mouth was
// measured, so they were weighed against where the previous think stood, far out.
TEST_F(AttackingPlayTest, TheShootingPhaseWeighsOptionsAgainstWhereTheCarrierIsNow) {
  const float half = g_fieldGeometry.halfLength;
  play->Begin(carrier);
  CarrierContext& c = play->Context();
  c.tick = g_aiEngine.matchTick;
  play->Analyse(&attack);  // near the halfway line, 2,440 from goal
  ASSERT_GT(c.analysis.shots.goalDistance, 2000.0f);

  Place(carrier, 0.0f, half - 600.0f);
  Place(P(0, 8), 500.0f, half - 1100.0f);
  Place(P(0, 9), -600.0f, half - 900.0f);
  Place(P(0, 10), 300.0f, half - 250.0f);
  GiveBall(carrier);
  Team(1)->offsideLine = half - 100.0f;  // their defenders stand deep, off in the corner
  for (int i = 0; i < 60; ++i) TacticManager::Update(1);
  attack.phase = 3;
  c.tick = ++g_aiEngine.matchTick;
  play->Analyse(&attack);
  const PlayAnalysis& a = c.analysis;
  ASSERT_NEAR(a.shots.goalDistance, 600.0f, 1.0f);
  ASSERT_GT(a.optionCount, 0);
  const OptionCarrierContext view = c.OptionView();
  int32_t fartherOut = 0;
  for (int32_t i = 0; i < a.optionCount; ++i) {
    const TacticInstance& r = *a.options[i].record;
    EXPECT_FLOAT_EQ(a.options[i].score, OPTION_scorePhase3(r, view)) << "option " << r.id;
    if (r.context.team == 0 && r.goalAngle.goalDistance < 2000.0f && r.goalAngle.goalDistance > 700.0f) ++fartherOut;
  }
  EXPECT_GT(fartherOut, 0) << "options that lie farther out than the carrier but nearer than his last spot";
}

TEST_F(AttackingPlayTest, ACentralCarrierNearTheBoxIsNoClearRunWhileADefenderStandsDeeper) {
  // 1,000 from the goal line, straight in front, the way ahead open; team 1's last defender 400 from
  // its goal line off to one side and a team-mate the most advanced. The situation query's clear run on
  // goal holds for nearly anyone central within 1,200, but he is not past the last defender.
  const float half = g_fieldGeometry.halfLength;
  AiPlayer* defender = P(1, 4);
  Place(defender, 700.0f, half - 400.0f);
  Place(P(0, 9), -900.0f, half - 300.0f);
  Team(0)->mostAdvanced = P(0, 9);
  Place(carrier, 0.0f, half - 1000.0f);
  carrier->actor->heading = 0.0f;
  GiveBall(carrier);
  play->Begin(carrier);
  CarrierContext& c = play->Context();
  struct Case {
    const char* what;
    float defenderZ;
    bool clearRun;
  } cases[] = {
      {"a defender 600 deeper", half - 400.0f, false},
      {"the last defender behind him", half - 1300.0f, true},
  };
  for (const Case& k : cases) {
    Place(defender, 700.0f, k.defenderZ);
    Team(1)->lastDefender = defender;
    POSANA_feedEngineGrid();
    c.tick = ++g_aiEngine.matchTick;
    c.analysis.freeDirTick = -1;
    play->Analyse(&attack);
    EXPECT_EQ(c.analysis.clearRun, k.clearRun ? 1 : 0) << k.what;
  }
}

TEST_F(AttackingPlayTest, TheDifficultyKeysAreReadAtEveryPlanReset) {
  struct Key {
    const char* name;
    int32_t value;
  };
  const Key keys[] = {{"CPU_MIN_TIME_UPDATING_FREEDIR", 31},     {"CPU_MIN_TIME_UPDATING_TACTIC", 32},
                      {"CPU_MIN_TIME_UPDATING_RELAY_TACTIC", 33}, {"CPU_MIN_TIME_RELEASE_BALL", 34},
                      {"CPU_TIME_START_TO_AVOID_FROM_JOSTLING", 35}, {"CPU_FREQUENCY_USING_SPECIEL_DRIBBLE", 36},
                      {"CPU_LIMIT_MARKED_RATING_TO_CLEARANCE", 37}, {"CPU_MIN_TIME_UNMARKED_LONG_SHOT", 38},
                      {"CPU_ACTION_ERROR_RATE", 39},             {"CPU_SHOT_ACTION_SKILL", 40}};
  for (const Key& k : keys) {
    int32_t slot = -1;
    for (int32_t s = 0; s < DIFFICULTY_SLOTS; ++s)
      if (DIFFICULTY_slotKey(s) && std::strcmp(DIFFICULTY_slotKey(s), k.name) == 0) slot = s;
    ASSERT_GE(slot, 0) << k.name;
    for (auto& row : g_difficulty.rows) row[slot] = k.value;
  }
  play->Begin(carrier);
  const CarrierDifficulty& d = play->Context().difficulty;
  EXPECT_EQ(d.freeDirInterval, 31);
  EXPECT_EQ(d.decisionInterval, 32);
  EXPECT_EQ(d.relayInterval, 33);
  EXPECT_EQ(d.releaseTicks, 34);
  EXPECT_EQ(d.jostleAvoidTicks, 35);
  EXPECT_FLOAT_EQ(d.specialDribbleChance, 0.36f);
  EXPECT_FLOAT_EQ(d.clearanceMarkingLimit, 0.37f);
  EXPECT_EQ(d.longShotTicks, 38);
  EXPECT_FLOAT_EQ(d.actionErrorRate, 0.39f);
  EXPECT_FLOAT_EQ(d.shotSkill, 0.40f);
  EXPECT_EQ(d.level, 2);

  // An interval of 0 would re-plan every tick: the intervals are at least one tick.
  for (auto& row : g_difficulty.rows) std::memset(row, 0, sizeof row);
  play->Begin(nullptr);
  EXPECT_EQ(play->Context().difficulty.freeDirInterval, 1);
  EXPECT_EQ(play->Context().difficulty.decisionInterval, 1);
  EXPECT_EQ(play->Context().difficulty.relayInterval, 1);
}

TEST_F(AttackingPlayTest, AShotIsAimedOnTheGoalLineInsideThePostsAndKeptOnlyWhileItsTimeLasts) {
  // 800 from the goal attacked, straight in front, nobody near: desire (1 x (1 - 512 / 1080) + 1) / 2.
  const float half = g_fieldGeometry.halfLength;
  Place(carrier, 0.0f, half - 800.0f);
  GiveBall(carrier);
  // A fresh attempt is taken when a draw falls below the desire.
  const AttackPlan& p = play->Context().plan;
  for (int i = 0; i < 120 && p.primaryKind != PLAN_SHOOT; ++i, ++g_aiEngine.matchTick) Think();
  --g_aiEngine.matchTick;
  ASSERT_TRUE(play->Context().analysis.shots.valid);
  ASSERT_EQ(p.primaryKind, PLAN_SHOOT);
  EXPECT_TRUE(p.hasTarget);
  EXPECT_FLOAT_EQ(p.target.z, half);
  EXPECT_LE(std::fabs(p.target.x), 201.408f - 16.0f + 1e-3f);
  EXPECT_EQ(p.shotAttemptTick, g_aiEngine.matchTick);
  EXPECT_GE(p.shotWindow, 0);
  const float desire = p.desire;
  ASSERT_GT(desire, 0.4f);
  ASSERT_LT(desire, 1.0f);
  const int32_t keep = static_cast<int32_t>(60.0f * desire);

  // Re-committed while the ticks since the attempt stay below trunc(60 x desire) ...
  play->Context().plan.shotAttemptTick = g_aiEngine.matchTick - (keep - 1);
  Think();
  EXPECT_EQ(play->Context().plan.primaryKind, PLAN_SHOOT);
  // ... and dropped once they reach it: with nothing else on, he keeps the ball.
  play->Context().plan.shotAttemptTick = g_aiEngine.matchTick - keep;
  play->Context().plan.decisionTick = -1;
  Think();
  EXPECT_EQ(play->Context().plan.primaryKind, PLAN_KEEP);
}

// The generator's state whose next draw lies above (high) or below the given share of its range.
SimRandState stateDrawing(bool high, float share) {
  for (int32_t seed = 1;; ++seed) {
    SIMRAND_seed(seed);
    const SimRandState s = SIMRAND_getState();
    const float v = static_cast<float>(SIMRAND_get()) / 65535.0f;
    if (high ? v > share : v < share) return s;
  }
}

TEST_F(AttackingPlayTest, AShotDrawThatFailsStillWaitsItsTimeBeforeTheNextAttempt) {
  // 800 from goal, straight in front, nobody near: a desire of about 0.76, so attempts come
  // 60 - trunc(60 x desire) ticks apart. A draw every tick after a failed one made it a shot at once.
  const float half = g_fieldGeometry.halfLength;
  // Nobody level with anybody in depth: equal keys in the player lists would draw from the generator
  // before the shot does.
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 11; ++i) Place(P(t, i), t == 0 ? -1500.0f + 10.0f * i : 1500.0f - 10.0f * i, t == 0 ? -2500.0f + 13.0f * i : 2500.0f - 13.0f * i);
  Place(carrier, 0.0f, half - 800.0f);
  GiveBall(carrier);
  play->Begin(carrier);
  const AttackPlan& p = play->Context().plan;
  const SimRandState high = stateDrawing(true, 0.95f), low = stateDrawing(false, 0.05f);
  SIMRAND_setState(high);
  Think();
  ASSERT_TRUE(play->Context().analysis.shots.valid);
  ASSERT_NE(p.primaryKind, PLAN_SHOOT) << "the first draw fails";
  const int32_t attempt = g_aiEngine.matchTick;
  EXPECT_EQ(p.shotAttemptTick, attempt) << "a failed draw is an attempt too";

  int32_t committed = -1;
  for (int i = 0; i < 60 && committed < 0; ++i) {
    ++g_aiEngine.matchTick;
    SIMRAND_setState(low);  // any draw now would commit
    Think();
    if (p.primaryKind == PLAN_SHOOT) committed = g_aiEngine.matchTick;
  }
  ASSERT_GT(committed, 0);
  EXPECT_EQ(p.shotAttemptTick, committed);
  ASSERT_GT(p.desire, 0.6f);
  ASSERT_LT(p.desire, 0.9f);
  EXPECT_EQ(committed - attempt, 60 - static_cast<int32_t>(60.0f * p.desire) + 1);
}

TEST_F(AttackingPlayTest, ARecentDecisionIsKeptUntilItsIntervalHasPassed) {
  Place(carrier, 0.0f, -300.0f);
  GiveBall(carrier);
  play->Begin(carrier);
  CarrierContext& c = play->Context();
  c.difficulty.decisionInterval = 50;
  Think();
  ASSERT_EQ(c.plan.primaryKind, PLAN_KEEP);
  ASSERT_TRUE(c.plan.hasTarget);
  // A keep target of his own somewhere else, decided a tick ago: it stands.
  c.plan.target = Vec3{400.0f, 0.0f, 100.0f};
  c.plan.decisionTick = g_aiEngine.matchTick - 1;
  Think();
  EXPECT_FLOAT_EQ(c.plan.target.x, 400.0f);
  // Decided longer ago than the interval: the pass-or-keep decision runs again (a keep at his feet).
  c.plan.decisionTick = g_aiEngine.matchTick - 51;
  Think();
  EXPECT_FLOAT_EQ(c.plan.target.x, 0.0f);
  EXPECT_FLOAT_EQ(c.plan.target.z, -300.0f);
}

// A tactic that only holds a record in the pool: the test writes its option by hand.
class HeldTactic final : public Tactic {
 public:
  bool IsApplicable() const override { return true; }
  int32_t Evaluate() override { return TACTIC_KEEP; }
  int32_t OnPlayEvent(int32_t) override { return TACTIC_KEEP; }
};

// A keep on his own run is weighed against the team's best option whenever the decision runs again:
// it used to be refreshed for as long as its tactic lived, so a carrier who had chosen to run kept
// running into the defenders however well a team-mate came to stand.
TEST_F(AttackingPlayTest, AKeepOnHisOwnRunGivesWayWhenATeamMatesOptionNowLeads) {
  ASSERT_NE(TacticManager::Create(), nullptr);
  HeldTactic own, mate;
  TacticPool& pool = TacticManager::Get()->pool;
  ASSERT_TRUE(pool.Activate(&own, 900));
  ASSERT_TRUE(pool.Activate(&mate, 901));
  AiPlayer* receiver = P(0, 8);
  Place(receiver, 300.0f, 600.0f);
  own.record->context.team = 0;
  own.record->context.runner = carrier;
  own.record->context.point = Vec3{0.0f, 0.0f, 700.0f};
  own.record->context.ballHeading = 0.0f;
  mate.record->context.team = 0;
  mate.record->context.runner = receiver;
  mate.record->context.point = Vec3{300.0f, 0.0f, 600.0f};
  mate.record->context.ballHeading = 0.2f;

  struct Case {
    const char* what;
    int32_t decidedAgo;
    float mateScore;
    int32_t kind;
  };
  const Case cases[] = {
      {"decided long ago, a team-mate leads", 250, 0.5f, PLAN_PASS},
      {"decided lately, a team-mate leads clearly elsewhere", 50, 0.8f, PLAN_PASS},
      {"decided lately, a team-mate leads by less than a tenth", 50, 0.62f, PLAN_KEEP},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    AttackingPlay local(0, TacticManager::Get(), &pad);
    local.Begin(carrier);
    CarrierContext& c = local.Context();
    c.tick = g_aiEngine.matchTick;
    // He chose his own run, straight ahead, when it led the options.
    c.plan.primaryKind = PLAN_KEEP;
    c.plan.hasTarget = 1;
    c.plan.fromTactic = 1;
    c.plan.snapshotA.CopySnapshot(*own.record);
    c.plan.target = own.record->context.point;
    c.plan.primary.heading = 0.0f;
    c.plan.desire = 0.6f;
    c.plan.decisionTick = c.tick - k.decidedAgo;
    // Ranked now: the team-mate's option first, his own run still there.
    c.analysis.options[0] = OptionResult{k.mateScore, mate.record};
    c.analysis.options[1] = OptionResult{0.45f, own.record};
    c.analysis.optionCount = 2;
    EXPECT_TRUE(local.DecidePassOrKeep());
    EXPECT_EQ(c.plan.primaryKind, k.kind);
    EXPECT_EQ(c.plan.snapshotA.context.runner, k.kind == PLAN_PASS ? receiver : carrier);
  }
  TacticManager::Destroy();
}

TEST_F(AttackingPlayTest, AKeptTargetIsMeasuredFromWhereTheCarrierStandsNow) {
  Place(carrier, 0.0f, -300.0f);
  GiveBall(carrier);
  play->Begin(carrier);
  CarrierContext& c = play->Context();
  c.difficulty.decisionInterval = 250;
  Think();
  // A pass plan decided a tick ago, to a point 600 straight ahead, the carrier facing it.
  carrier->actor->heading = 0.0f;
  c.plan.primaryKind = PLAN_PASS;
  c.plan.fromTactic = 0;
  c.plan.target = Vec3{0.0f, 0.0f, 300.0f};
  c.plan.decisionTick = g_aiEngine.matchTick;
  ++g_aiEngine.matchTick;
  Think();
  ASSERT_EQ(c.plan.primaryKind, PLAN_PASS);
  EXPECT_NEAR(c.plan.primary.distance, 600.0f, 1.0f);
  EXPECT_NEAR(c.plan.primary.facingDiff, 0.0f, 1e-3f);

  // He dribbles 400 to his right and turns a quarter: still within the decision interval, the plan is
  // kept, but its target lies ahead-left of him now and he faces away from it by a quarter turn less
  // its angle. Measured from the old spot it stayed "600 straight ahead, no turn owed", so his pass
  // went along the old heading and the turn was never paid.
  Place(carrier, 400.0f, -300.0f);
  carrier->actor->heading = 0.25f;
  GiveBall(carrier);
  ++g_aiEngine.matchTick;
  Think();
  ASSERT_EQ(c.plan.primaryKind, PLAN_PASS);
  ASSERT_FLOAT_EQ(c.plan.target.x, 0.0f);
  const float expectedHeading = std::atan2(-400.0f, 600.0f) / 6.2831853f;
  EXPECT_NEAR(c.plan.primary.distance, std::sqrt(400.0f * 400.0f + 600.0f * 600.0f), 1.0f);
  EXPECT_NEAR(c.plan.primary.heading, expectedHeading, 1e-3f);
  EXPECT_NEAR(c.plan.primary.facingDiff, 0.25f - expectedHeading, 1e-3f);
  EXPECT_NEAR(c.plan.primary.refHeading, expectedHeading, 1e-3f);
}

TEST_F(AttackingPlayTest, SecondaryKindHoldsAPassUntilReleaseAndShootsPastAnOutKeeper) {
  Place(carrier, 0.0f, -300.0f);
  GiveBall(carrier);
  play->Begin(carrier);
  CarrierContext& c = play->Context();
  Think();
  // A pass plan to a point ahead, on a carrier who has had his first touch.
  c.plan.primaryKind = PLAN_PASS;
  c.plan.target = Vec3{0.0f, 0.0f, 500.0f};
  c.plan.hasTarget = 1;
  c.firstTouchPending = 0;
  c.difficulty.releaseTicks = 10;
  c.difficulty.updateCount = 9;
  play->SetSecondaryKind();
  EXPECT_EQ(c.plan.secondaryKind, PLAN_KEEP) << "held back: the carrier has not had the ball long enough";
  c.firstTouchPending = 1;
  play->SetSecondaryKind();
  EXPECT_EQ(c.plan.secondaryKind, PLAN_HOLD);
  c.firstTouchPending = 0;
  c.difficulty.updateCount = 10;
  play->SetSecondaryKind();
  EXPECT_EQ(c.plan.secondaryKind, PLAN_NONE) << "released";

  // Well into the attacking half, the ball central, their keeper off his area: an empty-goal shot,
  // whatever the primary kind.
  const float half = g_fieldGeometry.halfLength;
  Place(carrier, 200.0f, half / 3.0f + 100.0f);
  GiveBall(carrier);
  AiPlayer* keeper = Team(1)->goalkeeper;
  ASSERT_NE(keeper, nullptr);
  Place(keeper, 0.0f, half - 1200.0f);
  POSANA_feedEngineGrid();
  Think();
  ASSERT_NE(c.analysis.opposingKeeper, nullptr);
  EXPECT_EQ(c.plan.secondaryKind, PLAN_SHOOT);
  Place(keeper, 0.0f, half - 100.0f);
  POSANA_feedEngineGrid();
  Think();
  EXPECT_NE(c.plan.secondaryKind, PLAN_SHOOT) << "back in his area";
}

}  // namespace

namespace {

TEST_F(AttackingPlayTest, WithoutATargetTheInputsReadNoUnsetDescriptor) {
  // Straight after construction the descriptors and inputs are unset (all-ones): nothing that is read
  // before a target is described may come out as not-a-number.
  play->Begin(carrier);
  CarrierContext& c = play->Context();
  c.tick = g_aiEngine.matchTick;
  play->Analyse(&attack);
  ASSERT_FALSE(c.plan.hasTarget);
  play->DecideRelay();
  play->SetSecondaryKind();
  play->ComputeStateInputs();
  const StateInputs& in = c.inputs;
  for (float v : {in.blockedPath, in.pressure, in.passWeight, in.longWeight, in.turnSide}) EXPECT_FALSE(std::isnan(v));
  EXPECT_FALSE(std::isnan(c.analysis.smoothedPassWeight));
}

}  // namespace

namespace {

TEST_F(AttackingPlayTest, PressedDeepInHisOwnHalfHeAdvancesAndMayClear) {
  // A midfielder 2200 deep: his line lies at half length - 0.2 x length, so t = 1 - 616 / 1056.
  Place(carrier, 0.0f, -2200.0f);
  GiveBall(carrier);
  play->Begin(carrier);
  CarrierContext& c = play->Context();
  c.difficulty.clearanceMarkingLimit = 0.3f;
  attack.pressure = 0.2f;
  Think();
  EXPECT_NE(c.plan.primaryKind, PLAN_ADVANCE) << "t x pressure 0.083 is within the limit";
  attack.pressure = 1.0f;
  Think();
  ASSERT_EQ(c.plan.primaryKind, PLAN_ADVANCE);
  EXPECT_FLOAT_EQ(c.plan.desire, 1.0f);
  EXPECT_FALSE(c.plan.fromTactic);
  EXPECT_GT(c.plan.target.z, -2200.0f) << "up the pitch";
  EXPECT_TRUE(c.inputs.clearanceZone) << "deep in his own end an advance is a clearance";
}

}  // namespace

// The attack decision's runs over the real engine (team 0 attacks +z): the wait after a change of
// possession, the wait while the keeper plays his distribution move, the risk level, the box slots and
// the forward-run gate; and the run orders' phase machines: the support run's reaction and offside
// hold, the forward runner beyond the line, the box runner's jitter and end.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ai/actions/interface.h"
#include "ai/team/tests/team_fixture.h"
#include "match/analysis/momentum.h"
#include "match/core/maths.h"
#include "match/determinism/state_hash.h"

namespace {

class RunsTest : public teamtest::TeamBrainTest {
 protected:
  void SetUp() override {
    TeamBrainTest::SetUp();
    ad = &brain->attackDecision;
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 11; ++i) {
        AiPlayer* p = P(t, i);
        p->controller = nullptr;
        p->actionState.state = ACTIONSTATE_PLAY;
        p->actionState.phase = 0;
      }
    Team(0)->humanCount = Team(1)->humanCount = 0;
  }
  // Opponents far down the pitch in a line, so that the carrier has space around him.
  void SpreadOpponents(float z) {
    for (int i = 1; i < 11; ++i) Place(P(1, i), -1500.0f + 300.0f * i, z);
    Place(P(1, 0), 0.0f, 2600.0f);
  }
  void Tick() {
    ++g_aiEngine.matchTick;
    TEAM_refreshDefensiveLines();
    POSANA_feedEngineGrid();
    AIManager::Update();
  }
  // Opponents spread across z, carrier 6 of team 0 on the ball at (x, 0), one tick played, and the
  // attack decision's carrier set to him.
  AiPlayer* CarrierOnTheBall(float spread, float x) {
    SpreadOpponents(spread);
    AiPlayer* carrier = P(0, 6);
    Place(carrier, x, 0.0f);
    GiveBall(carrier);
    Tick();
    ad->carrier = carrier;
    return carrier;
  }
  int RunnersOf(int team) {
    int n = 0;
    for (int i = 0; i < 11; ++i) n += RUNORDER_get(P(team, i)) ? 1 : 0;
    return n;
  }
  // Updates the player's order as the team brain does; true once it is over.
  bool Step(AiPlayer* p, RunMove* m = nullptr) {
    ++g_aiEngine.matchTick;
    RunMove local{};
    return p->teamRunOrder.Update(p, m ? m : &local);
  }

  AttackDecision* ad = nullptr;
};

TEST_F(RunsTest, NoRunsForTwentyTicksAfterPossessionChangesTeam) {
  SpreadOpponents(2300.0f);
  for (int i = 1; i < 11; ++i) Place(P(0, i), -1200.0f + 240.0f * i, -400.0f + 40.0f * i);
  AiPlayer* carrier = P(0, 6);
  Place(carrier, 0.0f, 0.0f);
  GiveBall(carrier);
  int firstRunTick = -1;
  for (int tick = 1; tick <= 40 && firstRunTick < 0; ++tick) {
    Tick();
    if (RunnersOf(0) > 0) firstRunTick = tick;
  }
  // The first tick counts 0; runs are considered from the 21st tick the same team keeps the ball.
  ASSERT_GT(firstRunTick, 0) << "the open space should draw support runs";
  EXPECT_GE(firstRunTick, 21);

  // The other side wins the ball: their count starts again.
  AiPlayer* other = P(1, 6);
  Place(other, 0.0f, 200.0f);
  GiveBall(other);
  for (int tick = 1; tick <= 20; ++tick) {
    Tick();
    EXPECT_EQ(RunnersOf(1), 0) << "tick " << tick;
  }
}

TEST_F(RunsTest, NobodyRunsForAKeeperInHisDistributionMove) {
  // The keeper of team 0 has the ball out of his hands in open space, his team-mates spread in front of
  // him. While he plays his distribution move the decision waits; back on his feet he draws runs.
  SpreadOpponents(1600.0f);
  for (int i = 1; i < 11; ++i) Place(P(0, i), -1200.0f + 240.0f * i, -1500.0f + 60.0f * i);
  AiPlayer* keeper = P(0, 0);
  Place(keeper, 0.0f, -2300.0f);
  GiveBall(keeper);
  struct Row {
    int32_t state;
    bool runs;
  };
  for (const Row& r : {Row{ACTIONSTATE_KEEPER_DISTRIBUTE, false}, Row{ACTIONSTATE_PLAY, true}}) {
    keeper->actionState.state = r.state;
    int runners = 0;
    for (int tick = 0; tick < 60; ++tick) {
      Tick();
      runners += RunnersOf(0);
    }
    EXPECT_EQ(runners > 0, r.runs) << "keeper in action state " << r.state;
  }
}

TEST_F(RunsTest, RiskLevelCountsHumansAsAtLeastOneAndStaysAtLeastOne) {
  struct Row {
    float support, pressure, tempo;
    int humans, runs, expected;
  };
  const Row rows[] = {
      {0.2f, 0.0f, 0.0f, 0, 0, 3},  // 2 - 1 + 2, capped at 3
      {0.1f, 0.0f, 0.0f, 0, 0, 2},  // 1 - 1 + 2
      {0.1f, 0.0f, 0.0f, 1, 0, 2},  // one human counts as the side's one
      {0.1f, 0.0f, 0.0f, 2, 0, 1},  // a second lowers it by one
      {0.0f, 0.5f, 0.0f, 1, 0, 1},  // no support from the grid: still 1
      {0.0f, 0.5f, 0.0f, 1, 3, 1},  // nor with runs already going
      {0.1f, 0.0f, 1.0f, 0, 1, 2},  // tempo 1.5 -> 2 - 1 - 1 + 2
  };
  for (const Row& r : rows)
    EXPECT_EQ(AttackDecision::RiskLevel(r.support, r.pressure, r.tempo, r.humans, r.runs), r.expected)
        << r.support << " " << r.pressure << " " << r.humans << " " << r.runs;
}

TEST_F(RunsTest, BoxSlotsFillOneATickInSlotOrderEachAfterItsGate) {
  SpreadOpponents(2500.0f);
  AiPlayer* carrier = P(0, 8);
  Place(carrier, 1450.0f, 2200.0f);  // in the left corner box of the team attacking +z
  GiveBall(carrier);
  // Candidates near the four spots: (192, 1920), (-192, 1680), (-320, 1456), (-1120, 1776).
  Place(P(0, 5), 150.0f, 1800.0f);
  Place(P(0, 6), -250.0f, 1500.0f);
  Place(P(0, 7), -300.0f, 1300.0f);
  Place(P(0, 9), -1100.0f, 1500.0f);
  Place(P(0, 10), 600.0f, 600.0f);
  for (int i = 1; i < 5; ++i) Place(P(0, i), -900.0f + 450.0f * i, -1200.0f);
  Tick();
  ad->CollectActiveRuns();
  ad->boxPhase = 1;
  ad->boxEvent = 0;
  ad->boxFlag3 = 0;
  ad->boxPhaseEnd = -100000;
  ad->boxPhaseStart = g_aiEngine.matchTick - 25;  // past slot 0's gate (20), not slot 1's (30)
  ad->FillBoxSlots();
  EXPECT_EQ(ad->boxRunners[0], P(0, 5));
  ad->FillBoxSlots();
  EXPECT_EQ(ad->boxRunners[1], nullptr) << "slot 1 waits for its gate";
  std::vector<AiPlayer*> order;
  for (int tick = 0; tick < 30; ++tick) {
    ++g_aiEngine.matchTick;
    const int before = ad->CountBoxSlots();
    ad->FillBoxSlots();
    EXPECT_LE(ad->CountBoxSlots() - before, 1);
    for (int k = 1; k < 4; ++k)
      if (ad->boxRunners[k] && (order.size() < static_cast<size_t>(k))) order.push_back(ad->boxRunners[k]);
  }
  EXPECT_EQ(order, (std::vector<AiPlayer*>{P(0, 6), P(0, 7), P(0, 9)}));
  const RunOrder* r = RUNORDER_get(P(0, 9));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, RUN_BOX_FIRST + 3);
}

TEST_F(RunsTest, NoForwardRunWhileAForwardOrThroughRunIsActive) {
  AiPlayer* carrier = P(0, 8);
  Place(carrier, 800.0f, 600.0f);  // in the left side trigger of the team attacking +z
  GiveBall(carrier);
  Tick();
  for (SimRandPeriodic& row : g_simRandPeriodic)
    if (row.period == 100) row.value = 10;
  struct Row {
    uint8_t forward, through;
    bool expected;
  };
  for (const Row& r : {Row{0, 0, true}, Row{1, 0, false}, Row{0, 1, false}, Row{1, 1, false}}) {
    ad->carrier = carrier;
    ad->tempo = 0.9f;
    ad->overlapFlag = 1;
    ad->forwardRunTick = g_aiEngine.matchTick - 100;  // inside the gate, past the overlap's 60
    ad->forwardRunActive = r.forward;
    ad->throughRunActive = r.through;
    EXPECT_EQ(ad->WantsForwardRun(), r.expected) << int(r.forward) << int(r.through);
  }
  EXPECT_EQ(ad->forwardRunSide, 1);
}

TEST_F(RunsTest, AForwardRunWaitsOnlyForATeamMateAlreadyOutOnTheFlankAheadOfTheCarrier) {
  // The carrier on the left flank of the team attacking +z, his team-mates far behind him but one.
  SpreadOpponents(2300.0f);
  for (int i = 1; i < 11; ++i) Place(P(0, i), -1200.0f + 200.0f * i, -2000.0f);
  AiPlayer* carrier = P(0, 8);
  Place(carrier, 800.0f, 600.0f);
  GiveBall(carrier);
  AiPlayer* mate = P(0, 9);
  struct Row {
    float x, z;
    bool ahead;
  };
  const Row rows[] = {
      {1200.0f, 1400.0f, true},   // in front and wider than the carrier: the flank is taken
      {800.0f, 1500.0f, true},    // in front, level with him across the pitch
      {200.0f, 1400.0f, false},   // in front but inside him, in the channel: the flank is free
      {-400.0f, 1600.0f, false},  // in front on the other half
      {1100.0f, 300.0f, false},   // wider but behind him
  };
  for (const Row& r : rows) {
    Place(mate, r.x, r.z);
    Tick();
    ad->carrier = carrier;
    ad->forwardRunSide = 1;
    EXPECT_EQ(ad->IsRunnerAhead(), r.ahead) << r.x << " " << r.z;
  }
}

TEST_F(RunsTest, ACarrierBackOnTheBallAfterATickWithoutALastToucherIsNoNewCarrier) {
  struct Row {
    int next;  // the team-0 player who touches the ball after the tick without a toucher
    bool isNew;
  };
  for (const Row& r : {Row{6, false}, Row{7, true}}) {
    AiPlayer* carrier = CarrierOnTheBall(2300.0f, 0.0f);
    ad->BeginFrame();
    ad->tempo = 0.5f;
    BALL_release(carrier, false);  // his touch sends the ball ahead of him: nobody is the last toucher
    ad->BeginFrame();
    EXPECT_EQ(ad->newCarrier, 0);
    AiPlayer* next = P(0, r.next);
    Place(next, 0.0f, 0.0f);
    GiveBall(next);
    ad->BeginFrame();
    EXPECT_EQ(ad->newCarrier != 0, r.isNew) << r.next;
    EXPECT_EQ(ad->carrier, next);
    EXPECT_EQ(ad->tempo > 0.0f, !r.isNew) << "the motion history goes only with a new carrier";
  }
}

TEST_F(RunsTest, TriggerBoxesAndBoxSpotsOfBothEnds) {
  const float hw = g_fieldGeometry.halfWidth, hl = g_fieldGeometry.halfLength;
  const TriggerBox& l = ad->triggerBoxes[TRIGGER_L_CORNER];
  EXPECT_FLOAT_EQ(l.x0, 1056.0f);
  EXPECT_FLOAT_EQ(l.width, hw - 1056.0f);
  EXPECT_FLOAT_EQ(l.z0, hl - 1104.0f);
  EXPECT_FLOAT_EQ(l.depth, 1104.0f);
  // The other end's box is the same turned about the centre spot.
  const TriggerBox& m = ad->triggerBoxes[4 + TRIGGER_L_CORNER];
  EXPECT_FLOAT_EQ(m.x0, -hw);
  EXPECT_FLOAT_EQ(m.z0, -hl);
  Place(P(0, 8), 1300.0f, hl - 500.0f);
  Place(P(1, 8), -1300.0f, -(hl - 500.0f));
  EXPECT_TRUE(ad->IsInTriggerBox(TRIGGER_L_CORNER, P(0, 8)));
  EXPECT_TRUE(ad->IsInTriggerBox(TRIGGER_L_CORNER, P(1, 8)));
  EXPECT_FALSE(ad->IsInTriggerBox(TRIGGER_R_CORNER, P(0, 8)));

  GiveBall(P(0, 8));
  ad->BeginFrame();
  ad->boxFlag3 = 0;
  Vec3 s = ad->GetBoxSpot(1);
  EXPECT_FLOAT_EQ(s.x, -192.0f);
  EXPECT_FLOAT_EQ(s.z, hl - 960.0f);
  ad->boxFlag3 = 1;
  g_ballSim.livePos.x = -400.0f;  // the ball on the other side mirrors the spots
  s = ad->GetBoxSpot(3);
  EXPECT_FLOAT_EQ(s.x, -384.0f);
  EXPECT_FLOAT_EQ(s.z, hl - 864.0f);
}

// --- run orders --------------------------------------------------------------------------------------------

TEST_F(RunsTest, ASupportRunWaitsItsReactionAndNeverGoesBeyondTheOffsideLine) {
  SpreadOpponents(1000.0f);
  AiPlayer* carrier = P(0, 6);
  Place(carrier, 0.0f, 0.0f);
  GiveBall(carrier);
  Tick();
  AiPlayer* runner = P(0, 9);
  Place(runner, -600.0f, 300.0f);
  float off = 0.0f;
  TEAM_getOffsideLine(0, &off);
  ASSERT_GT(off, 500.0f) << "the opponents' line at 1000";
  ad->carrier = carrier;
  ad->GiveRunOrder(runner, RUN_SUPPORT, Vec3{-600.0f, 0.0f, off + 400.0f});
  const int wait = static_cast<int>(AIMATH_evalCurve(8, AiPlayer::GetAttributeScaled(runner, 34, false)));
  ASSERT_GT(wait, 0);
  RunMove m{};
  for (int t = 1; t <= wait; ++t) {
    ASSERT_FALSE(Step(runner, &m));
    EXPECT_EQ(runner->actionState.phase, 0) << "tick " << t;
    EXPECT_FLOAT_EQ(m.speed, 1.5f);
  }
  ASSERT_FALSE(Step(runner, &m));
  EXPECT_EQ(runner->actionState.phase, 1);
  EXPECT_LE(m.movePoint.z, off);
  ASSERT_FALSE(Step(runner, &m));
  EXPECT_FLOAT_EQ(RUNORDER_get(runner)->target.z, off);
  for (int t = 0; t < 20; ++t) {
    Step(runner, &m);
    EXPECT_LE(m.movePoint.z, off);
  }
}

TEST_F(RunsTest, ASupportRunEndsWhenTheCarrierLosesTheBall) {
  AiPlayer* carrier = P(0, 6);
  Place(carrier, 0.0f, 0.0f);
  GiveBall(carrier);
  AiPlayer* runner = P(0, 9);
  ad->carrier = carrier;
  ad->GiveRunOrder(runner, RUN_SUPPORT, Vec3{-600.0f, 0.0f, 600.0f});
  EXPECT_FALSE(Step(runner));
  g_ballSim.holder = g_ballSim.lastToucher = P(1, 6);
  EXPECT_TRUE(Step(runner));
}

TEST_F(RunsTest, AForwardRunnerAlreadyBeyondTheLineEndsAfterTheCurve13Delay) {
  SpreadOpponents(600.0f);
  AiPlayer* carrier = P(0, 6);
  Place(carrier, 500.0f, 0.0f);
  GiveBall(carrier);
  Tick();
  float off = 0.0f;
  TEAM_getOffsideLine(0, &off);
  AiPlayer* runner = P(0, 9);
  Place(runner, 900.0f, off + 100.0f);
  ad->carrier = carrier;
  ad->GiveRunOrder(runner, RUN_FORWARD, Vec3{1400.0f, 0.0f, off});
  const int wait = static_cast<int>(AIMATH_evalCurve(13, AiPlayer::GetAttributeScaled(runner, 35, false)));
  EXPECT_FALSE(Step(runner));
  EXPECT_EQ(runner->actionState.phase, 4);
  int ticks = 1;
  while (!Step(runner) && ticks < 500) ++ticks;
  EXPECT_EQ(ticks, wait + 1);
  EXPECT_EQ(runner->actionState.phase, RUN_PHASE_DONE);
}

TEST_F(RunsTest, BoxRunnersJitterEvery45TicksAndFinishWhenTheBallComesBack) {
  const float hl = g_fieldGeometry.halfLength;
  AiPlayer* carrier = P(0, 8);
  Place(carrier, 1450.0f, hl - 400.0f);
  GiveBall(carrier);
  Tick();
  AiPlayer* runner = P(0, 9);
  Place(runner, -200.0f, hl - 1000.0f);
  ad->carrier = carrier;
  ad->boxPhase = 0;  // no box phase: the runner waits at his spot
  ad->GiveRunOrder(runner, RUN_BOX_FIRST, Vec3{});
  EXPECT_FALSE(Step(runner));
  EXPECT_EQ(runner->actionState.phase, 4);
  const BoxRun* b = runner->teamRunOrder.AsBox();
  ASSERT_NE(b, nullptr);
  Vec3 last = b->target;
  std::vector<int> changes;
  for (int t = 1; t <= 60; ++t) {
    ASSERT_FALSE(Step(runner));
    if (b->target.x != last.x || b->target.z != last.z) changes.push_back(t);
    last = b->target;
  }
  EXPECT_EQ(changes, (std::vector<int>{45})) << "one jitter, 45 ticks after the spot was set";
  // The ball back within 1840 of halfway ends the run.
  g_ballSim.livePos.z = 1800.0f;
  carrier->actor->position.z = 1800.0f;
  EXPECT_TRUE(Step(runner));
}

TEST_F(RunsTest, ARunOrderIsATypedValueOfItsKindsClass) {
  AiPlayer* carrier = P(0, 6);
  Place(carrier, 0.0f, 0.0f);
  GiveBall(carrier);
  ad->carrier = carrier;
  AiPlayer* runner = P(0, 9);
  struct Row {
    int32_t kind, cls;
  };
  for (const Row& r : {Row{RUN_SUPPORT, 1}, Row{RUN_FORWARD, 2}, Row{4, 3}, Row{RUN_THROUGH, 4}, Row{RUN_WIDE, 4}}) {
    ad->GiveRunOrder(runner, r.kind, Vec3{100.0f, 0.0f, 300.0f});
    EXPECT_EQ(runner->teamRunOrder.ClassIndex(), r.cls) << r.kind;
    EXPECT_EQ(runner->teamRunPlan, 1);
    EXPECT_EQ(runner->actionState.phase, 0);
    EXPECT_EQ(RUNORDER_get(runner)->supported, carrier);
  }
  // The player hashes the same after a copy of his order, and differently with another target.
  StateHasher a, b, c;
  HASH_player(a, *runner);
  const RunOrderSlot copy = runner->teamRunOrder;
  runner->teamRunOrder.Clear();
  runner->teamRunOrder = copy;
  HASH_player(b, *runner);
  EXPECT_EQ(a.Value(), b.Value());
  RUNORDER_get(runner)->target.x += 1.0f;
  HASH_player(c, *runner);
  EXPECT_NE(a.Value(), c.Value());
  EXPECT_EQ(runner->teamRunOrder.Give(runner, RUN_KINDS, Vec3{}, carrier), nullptr);
  EXPECT_EQ(runner->teamRunOrder.Get(), nullptr);
}

// --- through runs and the forward runner's strip ----------------------------------------------------------

TEST_F(RunsTest, AThroughRunFollowsOnlyAPassBetweenPlayersPast1520TowardGoal) {
  AiPlayer* carrier = P(0, 6);
  Place(carrier, 0.0f, 1800.0f);
  GiveBall(carrier);
  Tick();
  struct Row {
    int team;
    int passer, toucher;  // places in the team: 1..4 defenders, 5..7 midfielders
    float passerZ, toucherZ;
    bool expected;
  };
  const Row rows[] = {
      {0, 7, 6, 1700.0f, 1800.0f, true},
      {0, 7, 6, 1700.0f, 1000.0f, false},  // past halfway, short of 1520: still deep
      {0, 7, 6, -1800.0f, 1800.0f, false},
      {0, 2, 6, 1700.0f, 1800.0f, false},  // a back-line passer is deep wherever he stands
      {1, 7, 6, -1700.0f, -1800.0f, true},
      {1, 7, 6, -1700.0f, -1000.0f, false},
  };
  for (const Row& r : rows) {
    AiPlayer* passer = P(r.team, r.passer);
    AiPlayer* toucher = P(r.team, r.toucher);
    Place(passer, 300.0f, r.passerZ);
    Place(toucher, -300.0f, r.toucherZ);
    ad->carrier = toucher;
    g_ballSim.lastToucher = toucher;
    g_ballSim.prevHolder = passer;
    const float s = r.team == 0 ? 1.0f : -1.0f;
    g_ballSim.livePos = Vec3{0.0f, 0.0f, ad->OffsideLine() - s * 800.0f};
    ad->throughFlag = ad->throughEvent = 1;
    ad->throughRunActive = ad->forwardRunActive = 0;
    EXPECT_EQ(ad->WantsThroughRun(), r.expected) << "team " << r.team << " " << r.passerZ << " " << r.toucherZ;
    EXPECT_EQ(ad->throughEvent, 0) << "the event is spent either way";
  }
}

TEST_F(RunsTest, AThroughRunTargetLeansTowardTheRunnerByAThirdOfHisDepth) {
  CarrierOnTheBall(1800.0f, 0.0f);
  ad->gapMaxWeight = 0.0f;
  const float off = ad->OffsideLine();
  ASSERT_GT(off, 1000.0f);
  g_ballSim.livePos = Vec3{200.0f, 0.0f, 0.0f};
  AiPlayer* runner = P(0, 9);
  struct Row {
    float depth, dx, x;  // the runner's depth short of the line and his x from the ball; the target's x
  };
  const Row rows[] = {
      {1400.0f, 600.0f, 200.0f + 1400.0f / 3.0f},  // within 1760 in depth and 1120 across: a third of the depth
      {500.0f, -900.0f, 200.0f - 500.0f / 3.0f},
      {500.0f, 100.0f, 300.0f},  // never past the runner himself
      {2000.0f, 300.0f, 200.0f},  // neither near nor far: the ball's x
      {2500.0f, 300.0f, 500.0f},  // far in depth: his own x
      {1000.0f, -1100.0f, -900.0f},  // far across: his own x
  };
  for (const Row& r : rows) {
    Place(runner, 200.0f + r.dx, off - r.depth);
    const Vec3 t = ad->SetThroughRunTarget(runner);
    EXPECT_NEAR(t.x, r.x, 0.01f) << r.depth << " " << r.dx;
    EXPECT_FLOAT_EQ(t.z, off);
  }
}

TEST_F(RunsTest, AForwardRunnersLaneFromHimToJustPastHisTargetHoldsNoSupportPieces) {
  CarrierOnTheBall(2300.0f, 0.0f);
  ad->goalDistance = g_fieldGeometry.halfLength;  // no shooting cone this far out
  ad->forwardRunActive = 0;
  ad->BuildFreeDirPieces();
  ad->FilterPieces();
  int k = -1;
  for (int i = 0; i < ad->pieceCount; ++i) {
    const AI::FreeDirInfo& p = ad->pieces[i];
    if (p.valid && std::fabs(p.target.x) > 200.0f && (k < 0 || p.target.z > ad->pieces[k].target.z)) k = i;
  }
  ASSERT_GE(k, 0);
  const Vec3 piece = ad->pieces[k].target;
  AiPlayer* runner = P(0, 9);
  ad->forwardRunner = runner;
  ad->forwardRunActive = 1;
  struct Row {
    float ahead;     // how far the piece lies beyond the runner toward goal
    float past;      // how far it lies beyond his target
    float side;      // +1: the runner's target on the piece's side of the pitch
    bool valid;
  };
  const Row rows[] = {
      {100.0f, -1000.0f, 1.0f, false}, {400.0f, -1000.0f, 1.0f, false}, {400.0f, 200.0f, 1.0f, false},
      {-100.0f, -1000.0f, 1.0f, true},  // behind him: free for support
      {400.0f, 300.0f, 1.0f, true},     // more than 240 past his target
      {100.0f, -1000.0f, -1.0f, true},  // the other side of the pitch
  };
  for (const Row& r : rows) {
    Place(runner, piece.x, piece.z - r.ahead);
    ad->forwardRunTarget = Vec3{r.side * piece.x, 0.0f, piece.z - r.past};
    ad->FilterPieces();
    EXPECT_EQ(ad->pieces[k].valid != 0, r.valid) << r.ahead << " " << r.past << " " << r.side;
  }
}

TEST_F(RunsTest, AForwardRunStopsForARunningTeamMateStandingAtItsTarget) {
  CarrierOnTheBall(1800.0f, 500.0f);
  AiPlayer* runner = P(0, 9);
  AiPlayer* mate = P(0, 8);
  // After the drift the forward target sits 160 short of the opponents' deepest outfielder.
  const Vec3 target{1500.0f, 0.0f, 1800.0f - 160.0f};
  const Vec3 away{-1000.0f, 0.0f, 0.0f};
  struct Row {
    bool mateRuns;
    Vec3 mateAt, mateTarget;
    int phase;
  };
  const Row rows[] = {
      {true, target, away, 4},  // he stands there: the forward run stops
      {true, away, target, 2},  // only his target is there: the run goes on
      {false, target, target, 2},  // not on a run
  };
  for (const Row& r : rows) {
    ad->CancelRun(mate);
    Place(mate, r.mateAt.x, r.mateAt.z);
    if (r.mateRuns) ad->GiveRunOrder(mate, RUN_SUPPORT, r.mateTarget);
    Place(runner, 1200.0f, 200.0f);
    ad->GiveRunOrder(runner, RUN_FORWARD, Vec3{1500.0f, 0.0f, ad->OffsideLine()});
    int guard = 0;
    while (runner->actionState.phase == 0 && guard++ < 200) ASSERT_FALSE(Step(runner));
    ASSERT_EQ(runner->actionState.phase, 2);
    Step(runner);
    EXPECT_EQ(runner->actionState.phase, r.phase) << r.mateRuns << " " << r.mateAt.x;
    ASSERT_NE(RUNORDER_get(runner), nullptr);
    EXPECT_NEAR(RUNORDER_get(runner)->target.z, target.z, 0.01f);
  }
}

TEST_F(RunsTest, ASupportRunTurnsIntoAWingRunUnlessARunningTeamMateIsBoundThere) {
  CarrierOnTheBall(1800.0f, 500.0f);
  AiPlayer* runner = P(0, 5);  // a midfielder: no line of types 2 to 4
  AiPlayer* mate = P(0, 8);
  Place(runner, 1300.0f, 500.0f);
  const float off = ad->OffsideLine();
  const Vec3 wing{0.5f * (1300.0f + g_fieldGeometry.halfWidth), 0.0f, off};
  const PosAnaPlayerInfo* info = ad->grid->GetOwnPlayerInfo(runner);
  ASSERT_NE(info, nullptr);
  Vec3* home = const_cast<Vec3*>(Team(0)->attackStrategy->GetPlayerTarget(mate));
  ASSERT_NE(home, nullptr);
  struct Row {
    bool mateRuns;
    Vec3 mateHome, mateTarget;
    bool wide;
  };
  const Vec3 away{-1000.0f, 0.0f, -500.0f};
  const Row rows[] = {
      {false, wing, wing, true},
      {true, away, wing, false},  // his run's target is there
      {true, wing, away, false},  // his formation target is there
      {true, away, away, true},
  };
  for (const Row& r : rows) {
    ad->CancelRun(mate);
    Place(mate, -800.0f, -800.0f);
    *home = r.mateHome;
    if (r.mateRuns) ad->GiveRunOrder(mate, RUN_SUPPORT, r.mateTarget);
    ad->GiveRunOrder(runner, RUN_SUPPORT, Vec3{1300.0f, 0.0f, 900.0f});
    // The carrier drives at goal at tempo, along the runner's grid direction, for long enough.
    ad->tempo = 0.9f;
    ad->goalwardMotion = 0.5f;
    ad->velocityHeading = info->heading;
    RUNORDER_get(runner)->wideTicks = 31;
    ASSERT_FALSE(Step(runner));
    const RunOrder* o = RUNORDER_get(runner);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->kind == RUN_WIDE, r.wide) << r.mateRuns << " " << r.mateHome.x << " " << r.mateTarget.x;
    if (r.wide) EXPECT_NEAR(o->target.x, wing.x, 0.01f);
  }
}

}  // namespace

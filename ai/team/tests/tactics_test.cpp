// Tactic records and their seven ratings on a scripted grid, the tactic pool with scripted tactics, and
// the tactic manager over the real engine.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "ai/team/tactic_instance.h"
#include "ai/team/tactic_manager.h"
#include "ai/team/tests/grid_fixture.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"

namespace {

using teamtest::kFar;
using teamtest::kN;
using teamtest::TeamBrainTest;

// --- ratings -----------------------------------------------------------------------------------------

class RatingTest : public teamtest::ScriptedGridTest {
 protected:
  // The record is prepared first and then has every rating kind switched on, so a single
  // EvaluateRatings call fills whichever rating a test wants to read.
  void SetUp() override {
    ScriptedGridTest::SetUp();
    runner = P(0, 9);
    Place(runner, 300.0f, 0.0f);
    record.Prepare();
    for (int32_t k = 0; k < RATING_KINDS; ++k) record.ActivateRating(k);
  }
  // The option at (x, z), the grid centred there facing the goal team 0 attacks (+z).
  OptionContext At(float x, float z, AiPlayer* who) {
    // The grid is shared by every context made here, not copied. A second call re-centres it under
    // the first context as well, so a test must evaluate one option before it builds the next. The
    // cells keep whatever the test wrote into them.
    grid.centre = Vec3{x, 0.0f, z};
    // Fields not assigned below keep their defaults. A test that wants opponents fills the list
    // and raises opponentCount itself.
    OptionContext c{};
    c.team = 0;
    c.point = grid.centre;
    c.runner = who;
    c.grid = &grid;
    c.gridFacing = 0.0f;
    return c;
  }
  AiPlayer* runner = nullptr;
  TacticInstance record;
};

// The three depths cover team 0's own half, the halfway line and the attacking half, so the zero
// weights come from the missing runner and not from the position. The loop stops before
// RATING_OPENNESS, the one kind that needs no runner.
TEST_F(RatingTest, WithoutARunnerOnlyOpennessAppliesAndWithoutOpponentsItIsFull) {
  for (float z : {-1000.0f, 0.0f, 1800.0f}) {
    record.EvaluateRatings(At(0.0f, z, nullptr));
    for (int32_t k = 0; k < RATING_OPENNESS; ++k) {
      EXPECT_EQ(record.GetRating(k)->weight, 0.0f) << k << " at " << z;
      EXPECT_EQ(record.GetRating(k)->score, 0.0f) << k << " at " << z;
    }
    EXPECT_EQ(record.openness.weight, 1.0f);
    EXPECT_EQ(record.openness.score, 1.0f);
  }
}

// Both half tests include z = 0, so the attacking ratings and ownHalfDepth all apply there. Ten
// units forward is enough to drop ownHalfDepth.
TEST_F(RatingTest, APointOnTheHalfwayLineIsInBothHalves) {
  record.EvaluateRatings(At(0.0f, 0.0f, runner));
  EXPECT_EQ(record.goalAngle.weight, 1.0f);
  EXPECT_EQ(record.wing.weight, 1.0f);
  EXPECT_EQ(record.ownHalfDepth.weight, 1.0f);
  record.EvaluateRatings(At(0.0f, 10.0f, runner));
  EXPECT_EQ(record.ownHalfDepth.weight, 0.0f);
}

TEST_F(RatingTest, SupportCountsFiveTeamMatesOnHeldCellsAndNoMore) {
  const OptionContext c = At(0.0f, 1000.0f, runner);
  for (int32_t k = 1; k <= 6; ++k) {
    // Mates 1 to 6 stand in cells 4, 8, up to 24, at distances 100 to 600.
    Put(0, k, 4 * k, 100.0f * static_cast<float>(k), 0.0f);
    grid.bins[4 * k].state = k == 6 ? 1 : 2;  // the sixth stands on a cell the opponents hold
  }
  record.EvaluateRatings(c);
  // Five mates are both the cap and a full score. The sixth is left out by his cell's state, not
  // by the cap; the cap is tried next with mate 7, whose contested cell does count. At 50 he is
  // nearer than the others and takes entry 0 while the count stays 5.
  EXPECT_EQ(record.support.count, 5);
  EXPECT_FLOAT_EQ(record.support.score, 1.0f);
  Put(0, 7, 30, 50.0f, 0.0f);
  grid.bins[30].state = 3;  // contested
  record.EvaluateRatings(c);
  EXPECT_EQ(record.support.count, 5);
  EXPECT_EQ(record.support.entries[0].player, P(0, 7));
}

TEST_F(RatingTest, ForwardMatesKeepTheThreeFarthestANearerFourthNeverEnters) {
  // From (0, 1000) the penalty-area corners lie in cells 13 and 19.
  const OptionContext c = At(0.0f, 1000.0f, runner);
  const float dist[5] = {300.0f, 600.0f, 900.0f, 200.0f, 1200.0f};
  // The mates land in cells 15, 16, 17 and 15 again, all inside the cone from 13 to 19. Distances
  // 300, 600 and 900 fill the three places, and the fourth mate at 200 is nearer than each of
  // them, so he is refused.
  for (int32_t k = 0; k < 4; ++k) Put(0, k + 1, 15 + k % 3, dist[k], 0.0f);
  record.EvaluateRatings(c);
  ASSERT_EQ(record.forwardMate.count, 3);
  EXPECT_EQ(record.forwardMate.entries[0].player, P(0, 1));
  EXPECT_EQ(record.forwardMate.farthestDistance, 900.0f);
  EXPECT_EQ(record.forwardMate.weight, 1.0f);
  // A farther one takes the place of the first kept one nearer than he is.
  Put(0, 5, 16, dist[4], 0.0f);
  // The kept distances are 300, 600 and 900. The newcomer at 1200 meets 300 first and replaces it,
  // which leaves 1200, 600, 900 and moves the farthest index from the last entry to 0.
  record.EvaluateRatings(c);
  EXPECT_EQ(record.forwardMate.entries[0].player, P(0, 5));
  EXPECT_EQ(record.forwardMate.farthestIndex, 0);
  EXPECT_EQ(record.forwardMate.farthestDistance, 1200.0f);
  // Beyond the goal's distance, or outside the cone, nobody counts.
  Put(0, 6, 16, 1700.0f, 0.0f);
  Put(0, 7, 25, 400.0f, 0.0f);
  record.EvaluateRatings(c);
  EXPECT_EQ(record.forwardMate.count, 3);
}

TEST_F(RatingTest, GoalPathScoresByDistanceOnlyWhileStraightAheadIsFree) {
  const float h = g_fieldGeometry.halfLength;
  // Half a half-length from the goal, on its line: curve sample 5 (0.4).
  const OptionContext c = At(0.0f, h * 0.5f, runner);
  record.EvaluateRatings(c);
  EXPECT_EQ(record.goalPath.weight, 1.0f);
  EXPECT_NEAR(record.goalPath.score, 0.4f, 1e-5f);
  EXPECT_NEAR(record.goalPath.goalwardHeading, 0.0f, 1e-6f);
  // The grid faces heading 0, which lies in the middle cell. An opponent there blocks the way
  // straight ahead, so the score falls to 0 although this point is much nearer the goal than the
  // last one, and the goalward heading reads -0.5 instead of 0.
  grid.bins[kN / 2].nearestOtherDist = 300.0f;
  const OptionContext nearGoal = At(0.0f, h - 100.0f, runner);
  record.EvaluateRatings(nearGoal);
  EXPECT_EQ(record.goalPath.score, 0.0f);
  EXPECT_EQ(record.goalPath.goalwardHeading, -0.5f);
}

TEST_F(RatingTest, GoalAngleGrowsAsThePointNearsTheGoalFromEitherEnd) {
  const float h = g_fieldGeometry.halfLength;
  // The first score is taken farther out, at half a half-length from the goal, and the second at
  // 300 from it. The rating must rise between them without passing 1.
  record.EvaluateRatings(At(0.0f, h * 0.5f, runner));
  const float far = record.goalAngle.score;
  record.EvaluateRatings(At(0.0f, h - 300.0f, runner));
  EXPECT_GT(record.goalAngle.score, far);
  EXPECT_LE(record.goalAngle.score, 1.0f);
  // Team 1 attacks -z: the same place mirrored scores the same.
  AiPlayer* other = P(1, 9);
  const float near = record.goalAngle.score;
  // The context still says team 0, as At() always sets it. Only the runner has changed sides, so
  // it is his team that decides which goal the rating looks at.
  record.EvaluateRatings(At(0.0f, -(h - 300.0f), other));
  EXPECT_NEAR(record.goalAngle.score, near, 1e-5f);
  // Headings are measured in turns: 0 faces +z and 0.5, half a turn, faces -z, the way team 1
  // attacks.
  EXPECT_EQ(record.goalAngle.baseHeading, 0.5f);
  // The same record re-pointed into the own half keeps nothing of the option before: its goal distance
  // and base heading read as never set, which is how the shooting phase and the crosses drop it.
  record.EvaluateRatings(At(0.0f, h * 0.5f, other));
  EXPECT_EQ(record.goalAngle.weight, 0.0f);
  EXPECT_EQ(record.goalAngle.goalDistance, FLT_MAX);
  EXPECT_EQ(record.goalAngle.baseHeading, FLT_MAX);
}

TEST_F(RatingTest, OpennessIsTheShareOfTheRingFreeOfOpponents) {
  OptionContext c = At(0.0f, 0.0f, runner);
  // Cells 0 to 7 get an opponent at 200, which leaves 24 of the 32 cells free.
  for (int32_t i = 0; i < 8; ++i) grid.bins[i].nearestOtherDist = 200.0f;
  c.opponentCount = 1;
  c.opponents[0].opponent = P(1, 3);
  record.EvaluateRatings(c);
  // The free share goes into the weight, 24 / 32 = 0.75, while the score stays at 1. Code that
  // reads the score alone would not notice the closed cells.
  EXPECT_FLOAT_EQ(record.openness.weight, 24.0f / 32.0f);
  EXPECT_EQ(record.openness.score, 1.0f);
  // The middle of the free run 8..31.
  EXPECT_NEAR(record.openness.centreHeading, ANGLE_wrap((8.0f + 31.0f) * 0.5f / 32.0f - 0.5f), 1e-5f);
}

TEST_F(RatingTest, ACopyKeepsItsOwnRatingsAndTheSourceCanChangeAfterwards) {
  record.EvaluateRatings(At(0.0f, 1000.0f, runner));
  record.id = 7;
  record.serial = 42;
  record.trailingWord = 9;
  TacticInstance copy;
  copy.CopySnapshot(record);
  for (int32_t k = 0; k < RATING_KINDS; ++k) {
    // The copy must hand out its own rating objects. If it shared the source's, re-rating the
    // source further down would change the copy's goal angle too.
    EXPECT_NE(copy.GetRating(k), record.GetRating(k));
    EXPECT_EQ(copy.GetRating(k)->GetKind(), k);
    EXPECT_EQ(copy.GetRating(k)->score, record.GetRating(k)->score);
  }
  EXPECT_EQ(copy.id, 7);
  EXPECT_EQ(copy.serial, 42);
  // The id and serial travel with the snapshot, but trailingWord does not: the source holds 9 and
  // the copy reads 0.
  EXPECT_EQ(copy.trailingWord, 0);
  // The value is read before the source is re-rated in the own half, then compared through both
  // the member and GetRating, which must lead to the same object.
  const float goalAngle = copy.goalAngle.score;
  record.EvaluateRatings(At(0.0f, -1000.0f, runner));
  EXPECT_EQ(copy.goalAngle.score, goalAngle);
  EXPECT_EQ(copy.GetRating(RATING_GOAL_ANGLE)->score, goalAngle);
}

// Cleared is distinct from rated with nothing found: the support count is -1 rather than 0, and
// the farthest index is -1, so neither can pass for a real result. RATING_KINDS is one past the
// last kind and yields null.
TEST(TacticInstanceTest, AClearedRecordHasUnsetComponentsUntilRated) {
  TacticInstance r;
  r.Prepare();
  r.Clear();
  for (float v : r.components) EXPECT_TRUE(TACTIC_isUnset(v));
  EXPECT_EQ(r.support.count, -1);
  EXPECT_EQ(r.forwardMate.farthestIndex, -1);
  EXPECT_EQ(r.GetRating(RATING_KINDS), nullptr);
}

// --- the pool ----------------------------------------------------------------------------------------

class ScriptedTactic final : public Tactic {
 public:
  bool IsApplicable() const override { return applicable; }
  // Counts the calls and returns the scripted answer, which the pool then acts on by keeping,
  // requeueing or dropping the tactic.
  int32_t Evaluate() override {
    ++evaluations;
    return answer;
  }
  void Rate() override { ++rated; }
  // The owned event is always answered with keep, whatever onEvent says. The script applies to the
  // other events.
  int32_t OnPlayEvent(int32_t event) override { return event == TACTIC_EVENT_OWNED ? TACTIC_KEEP : onEvent; }
  bool applicable = true;
  int32_t answer = TACTIC_KEEP;
  int32_t onEvent = TACTIC_REQUEUE;
  int32_t evaluations = 0, rated = 0;
};

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override { pool.Reset(nullptr); }
  TacticPool pool;
  // Enough to occupy all 48 records and still have tactics 48 and 49 to try against a full or
  // partly freed pool.
  ScriptedTactic tactics[50];
};

TEST_F(PoolTest, PendingRefusesARepeatedIdAndAThirtyThirdEntry) {
  EXPECT_TRUE(pool.AddPending(&tactics[0], 5));
  // The id is what counts as a repeat: a different tactic object under id 5 is still refused.
  EXPECT_FALSE(pool.AddPending(&tactics[1], 5));
  for (int32_t i = 1; i < TACTIC_PENDING_MAX; ++i) EXPECT_TRUE(pool.AddPending(&tactics[i], 100 + i));
  // Id 999 is new, so this refusal can only come from the full queue. The loop added 31 entries to
  // the first one.
  EXPECT_FALSE(pool.AddPending(&tactics[40], 999));
  EXPECT_EQ(pool.PendingCount(), TACTIC_PENDING_MAX);
  // Only applicable tactics leave the queue.
  for (int32_t i = 0; i < TACTIC_PENDING_MAX; ++i) tactics[i].applicable = i % 2 == 0;
  // The even-numbered half, 16 of 32, becomes active. The others stay queued instead of being
  // thrown away.
  pool.ProcessPending();
  EXPECT_EQ(pool.ActiveCount(), TACTIC_PENDING_MAX / 2);
  EXPECT_EQ(pool.PendingCount(), TACTIC_PENDING_MAX / 2);
}

TEST_F(PoolTest, AFortyNinthActivationFailsAndAnActiveIdIsNotActivatedTwice) {
  for (int32_t i = 0; i < TACTIC_RECORDS_MAX; ++i) ASSERT_TRUE(pool.Activate(&tactics[i], i));
  EXPECT_FALSE(pool.Activate(&tactics[48], 48));
  // A failed activation must leave the tactic without a record.
  EXPECT_EQ(tactics[48].record, nullptr);
  // Frees one record, so the refusal of id 4 that follows is due to that id being active and not
  // to a lack of room. Tactic 48 then takes the freed record under a serial of its own; the two
  // refusals used none up, so it gets 48.
  ASSERT_TRUE(pool.RemoveById(3, false));
  EXPECT_FALSE(pool.Activate(&tactics[49], 4));
  EXPECT_TRUE(pool.Activate(&tactics[48], 48));
  // Serials are unique per activation.
  EXPECT_EQ(tactics[48].record->serial, TACTIC_RECORDS_MAX);
}

TEST_F(PoolTest, RemovingTheOnlyActiveTacticLeavesNoCursor) {
  ASSERT_TRUE(pool.Activate(&tactics[0], 1));
  // The first activation puts the cursor on the head of the list. Removing that tactic must clear
  // the cursor, or the next update would step onto a node no longer in the list.
  EXPECT_EQ(pool.cursor, pool.activeHead);
  pool.RemoveById(1, false);
  EXPECT_EQ(pool.cursor, nullptr);
  pool.Update(1);
  EXPECT_EQ(tactics[0].evaluations, 0);
}

TEST_F(PoolTest, UpdateEvaluatesRoundRobinAndActsOnTheAnswer) {
  for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(pool.Activate(&tactics[i], i));
  tactics[1].answer = TACTIC_REQUEUE;
  tactics[2].answer = TACTIC_DROP;
  // One evaluation reaches tactic 0, which answers keep and is therefore rated.
  pool.UpdateSome(1);
  EXPECT_EQ(tactics[0].evaluations, 1);
  EXPECT_EQ(tactics[0].rated, 1);
  // Six evaluations are asked for with three tactics active. The pass stops after one round, so
  // tactic 0 reaches 2 and the others 1. Tactic 1 goes back to the queue, tactic 2 disappears, and
  // one stays active.
  pool.UpdateSome(6);  // the rest once each, not twice
  EXPECT_EQ(tactics[0].evaluations, 2);
  EXPECT_EQ(tactics[1].evaluations, 1);
  EXPECT_EQ(tactics[2].evaluations, 1);
  EXPECT_EQ(pool.ActiveCount(), 1);
  EXPECT_TRUE(pool.IsPending(1));
  EXPECT_FALSE(pool.IsPending(2));
}

// Tactic 2 keeps its default answer, requeue, so the three tactics cover the three possible
// answers to one event.
TEST_F(PoolTest, NotifyKeepsDropsOrQueuesAgainAsEachTacticAnswers) {
  for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(pool.Activate(&tactics[i], i));
  tactics[0].onEvent = TACTIC_KEEP;
  tactics[1].onEvent = TACTIC_DROP;
  pool.Notify(TACTIC_EVENT_SIDE_CHANGE);
  EXPECT_NE(pool.FindActive(0), nullptr);
  EXPECT_EQ(pool.ActiveCount(), 1);
  EXPECT_FALSE(pool.IsPending(1));
  EXPECT_TRUE(pool.IsPending(2));
}

// --- the manager over the engine ---------------------------------------------------------------------

class TacticManagerTest : public TeamBrainTest {
 protected:
  void SetUp() override {
    TeamBrainTest::SetUp();
    manager = TacticManager::Create();
    // A fatal failure in SetUp also keeps the test body from running, so the tests can use manager
    // without checking it.
    ASSERT_NE(manager, nullptr);
    TacticManager::Start();
  }
  static bool ZoneIdsOfTeamPending(TacticManager* m, int32_t team) {
    // Zone ids run from 0 for team 0 and from TACTIC_SIDE_ONE_IDS for team 1, one per kind. A
    // single id missing from the queue makes the answer false.
    for (int32_t k = 0; k < TACTIC_ZONE_KINDS; ++k)
      if (!m->pool.IsPending(team * TACTIC_SIDE_ONE_IDS + k)) return false;
    return true;
  }
  static int32_t ActiveOfTeam(TacticManager* m, int32_t team) {
    int32_t n = 0;
    // Walks the active list; the comparison adds 1 for a tactic of the team and 0 otherwise.
    for (TacticNode* p = m->pool.activeHead; p; p = p->next) n += p->tactic->team == team;
    return n;
  }
  // Puts the ball at the feet of p, standing at (x, z).
  static AiPlayer* HoldAt(AiPlayer* p, float x, float z) {
    Place(p, x, z);
    GiveBall(p);
    return p;
  }
  // Runs the manager on n ticks of play, one update a tick.
  static void RunTicks(int32_t n) {
    // The match tick advances before each update, so no two updates see the same tick. Nothing
    // else is stepped here.
    for (int32_t t = 0; t < n; ++t) {
      ++g_aiEngine.matchTick;
      TacticManager::Update(1);
    }
  }
  TacticManager* manager = nullptr;
};

TEST_F(TacticManagerTest, StartQueuesEveryZoneTacticAndActivatesNothing) {
  // Both teams' zone tactics are queued before either side has the ball. With nothing active, the
  // score list is empty as well.
  EXPECT_EQ(manager->pool.PendingCount(), TACTIC_ZONE_ROWS);
  EXPECT_EQ(manager->pool.ActiveCount(), 0);
  EXPECT_EQ(manager->dynamicSlots[0].id, TACTIC_FIRST_RECEIVER_ID);
  EXPECT_EQ(manager->dynamicSlots[TACTIC_DYNAMIC_SLOTS - 1].id, TACTIC_FIRST_DIRECTION_ID + 4);
  TacticScoreRecord out[TACTIC_RECORDS_MAX];
  EXPECT_EQ(TacticManager::GetTacticsByScore(out), 0);
}

TEST_F(TacticManagerTest, InPlayTheOwnersSideGetsRatedOptionsSortedByScore) {
  HoldAt(P(0, 7), 200.0f, 400.0f);
  // With one update a tick, the pool needs many ticks to get round its tactics, so the test allows
  // 40 before it looks at the ratings.
  RunTicks(40);
  EXPECT_EQ(ActiveOfTeam(manager, 1), 0);
  EXPECT_GT(ActiveOfTeam(manager, 0), TACTIC_ZONE_KINDS / 2);
  int32_t dynamic = 0;
  for (const DynamicSlot& d : manager->dynamicSlots) dynamic += d.inUse;
  EXPECT_GE(dynamic, 4);  // the four directions at least

  TacticScoreRecord out[TACTIC_RECORDS_MAX];
  const int32_t n = TacticManager::GetTacticsByScore(out);
  ASSERT_GT(n, 0);
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(out[i].team, 0);
    ASSERT_NE(out[i].player, nullptr);
    EXPECT_EQ(out[i].player->team->index, 0);
    // A component that was never worked out, or came from a division by zero, would show up here
    // as a value that is not finite.
    for (float v : out[i].record->components) EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(FIELD_isOnPitch(&out[i].record->context.point, 0.0f));
    EXPECT_GE(out[i].score, 0.0f);
    EXPECT_LE(out[i].score, 1.0f);
    // The order is descending with a tolerance of 0.001: 0.5000 followed by 0.5005 passes, 0.500
    // followed by 0.502 does not.
    if (i > 0) EXPECT_GE(out[i - 1].score + 0.001f, out[i].score);
  }
  // The lookup returns a pointer into the caller's own array, so it is valid only as long as that
  // array. An unknown serial gives null.
  EXPECT_EQ(TacticManager::FindBySerial(out[n - 1].record->serial, out, n), &out[n - 1]);
  EXPECT_EQ(TacticManager::FindBySerial(-5, out, n), nullptr);
}

TEST_F(TacticManagerTest, WhenTheBallChangesSidesTheZoneTacticsQueueAgainAndTheDynamicOnesGo) {
  HoldAt(P(0, 7), 200.0f, 400.0f);
  RunTicks(30);
  ASSERT_GT(ActiveOfTeam(manager, 0), 0);
  HoldAt(P(1, 7), 250.0f, 450.0f);
  // One tick is enough: the change of side is handled at once for the whole pool, not tactic by
  // tactic as the updates come round.
  RunTicks(1);
  EXPECT_EQ(ActiveOfTeam(manager, 0), 0);
  EXPECT_TRUE(ZoneIdsOfTeamPending(manager, 0));
  for (const DynamicSlot& d : manager->dynamicSlots)
    if (d.inUse) EXPECT_EQ(d.tactic.entry.player->team->index, 1);
  // Play stops: every zone tactic is queued and no dynamic one is left.
  g_aiEngine.gameState = AI_GS_THROWIN;
  RunTicks(1);
  EXPECT_EQ(manager->pool.ActiveCount(), 0);
  EXPECT_EQ(manager->pool.PendingCount(), TACTIC_ZONE_ROWS);
  for (const DynamicSlot& d : manager->dynamicSlots) EXPECT_EQ(d.inUse, 0);
}

TEST_F(TacticManagerTest, AShotInFlightStaysItsStrikersSoTheTakerDropsTheStrikersOptionsAtOnce) {
  AiPlayer* striker = HoldAt(P(0, 7), 200.0f, 400.0f);
  RunTicks(30);
  ASSERT_GT(ActiveOfTeam(manager, 0), 1);
  // The shot leaves nobody as last toucher; its flag names the kicker as the owner until it is touched.
  g_ballSim.holder = nullptr;
  g_ballSim.lastToucher = nullptr;
  g_ballSim.kicker = striker;
  g_ballSim.ballFlags |= BALL_BF_FLIGHT100;
  RunTicks(1);
  // Holder and last toucher are both null here, so the owner can only have come from the kicker
  // and the flight flag. Without that, the side's options would be dropped while its own shot is
  // still travelling.
  EXPECT_EQ(manager->lastOwner, striker);
  EXPECT_GT(ActiveOfTeam(manager, 0), 0);
  // A defender blocks it: the striker's side no longer has the ball.
  HoldAt(P(1, 4), 250.0f, 900.0f);
  RunTicks(1);
  EXPECT_EQ(ActiveOfTeam(manager, 0), 0);
  EXPECT_TRUE(ZoneIdsOfTeamPending(manager, 0));
}

// The options are rated against the players where they stand, whatever the ball's travel time, and a
// direction with nobody in it is open only as far as the pitch's own edge.
TEST_F(TacticManagerTest, TheOptionGridSeesPlayersWhereTheyStandAndThePitchEdgeUnwidened) {
  // Parks both teams near one corner, at x from -900 to -1100, far from the grid centre at (1000,
  // 500), so that many directions are left with nobody in them.
  for (int32_t t = 0; t < 2; ++t)
    for (int32_t i = 0; i < 11; ++i) Place(P(t, i), -900.0f - 20.0f * i, -2000.0f + 300.0f * t);
  AiPlayer* owner = P(0, 7);
  Place(owner, 1000.0f, 500.0f);
  AiPlayer* runner = P(1, 5);
  Place(runner, 200.0f, 1500.0f);
  // The speed along x is there to expose any look-ahead: a grid that projected the runner forward
  // would not read x as exactly 200.
  runner->actor->velocity = {8.0f, 0.0f, 0.0f};
  PosAnaGrid& grid = manager->optionGrid;
  const Vec3 centre{1000.0f, 0.0f, 500.0f};
  grid.Update(&centre, 0.0f, 0, 50, owner);

  const PosAnaPlayerInfo* r = grid.GetOwnPlayerInfo(runner);
  ASSERT_NE(r, nullptr);
  EXPECT_FLOAT_EQ(r->position.x, 200.0f);
  EXPECT_FLOAT_EQ(r->position.z, 1500.0f);

  int32_t empty = 0;
  for (int32_t i = 0; i < grid.dirCount; ++i) {
    const AI::POSANA::DirInfo& b = grid.bins[i];
    if (b.state != 0) continue;
    ++empty;
    // The two zeros ask for the distance to the pitch's edge with nothing added, which is what an
    // empty cell must hold as its nearest distance.
    const float edge = FIELD_distanceToBoundary(&centre, grid.GetDirectionAngle(i), 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(b.nearestDist, edge) << "bin " << i;
  }
  // Guards the loop above: if hardly any cell were empty, its comparison would pass without having
  // tested much.
  EXPECT_GT(empty, 8);
}

TEST_F(TacticManagerTest, ZoneKindsAnswerTheirSituationTest) {
  const float h = g_fieldGeometry.halfLength;
  const Vec3 ownHalf{0.0f, 0.0f, -800.0f}, otherHalf{0.0f, 0.0f, 800.0f}, deepWing{900.0f, 0.0f, h - 600.0f};
  struct Case {
    int32_t kind;
    Vec3 b;
    bool holds;
  } cases[] = {{1, ownHalf, false}, {1, otherHalf, true}, {12, ownHalf, true}, {12, otherHalf, false},
               {9, ownHalf, true},  {9, otherHalf, false}, {9, deepWing, true}, {11, deepWing, false},
               {6, otherHalf, true}};
  // The tactics are built for side 0, which attacks +z, so z = -800 is the own half. Kind 9 needs
  // three rows: it holds in the own half and on the deep wing, but not in the middle of the other
  // half.
  for (const Case& c : cases) {
    const ZoneTactic t(c.kind, 0);
    EXPECT_EQ(t.SituationHolds(c.b), c.holds) << c.kind << " at " << c.b.x << "," << c.b.z;
  }
  // Side index 1 mirrors the wings.
  EXPECT_GT(ZoneTactic(0, 0).ReferencePoint().x, 0.0f);
  EXPECT_LT(ZoneTactic(0, 1).ReferencePoint().x, 0.0f);
}

}  // namespace

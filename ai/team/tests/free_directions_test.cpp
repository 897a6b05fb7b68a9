// Free directions, player lists, target descriptions and goal-mouth windows on a scripted grid of 32
// cells (cell i at heading i / 32 - 0.5, facing +z), and the team AI's sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ai/team/free_directions.h"
#include "ai/team/team_sort.h"
#include "ai/team/tests/grid_fixture.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"

namespace {

using teamtest::TeamBrainTest;

using teamtest::kFar;
using teamtest::kN;
using FreeDirTest = teamtest::ScriptedGridTest;

// --- free runs and the scan ----------------------------------------------------------------------------

TEST_F(FreeDirTest, AnEmptyRingIsOneRunOfEveryCellKeptAsOneWrappingInterval) {
  FreeDirInterval runs[FREEDIR_MAX];
  ASSERT_EQ(FREEDIR_rawRuns(runs, FREEDIR_MAX, 0, 640.0f, grid), 1);
  EXPECT_EQ(runs[0].count, kN);
  FreeDirInterval list[FREEDIR_MAX];
  ASSERT_EQ(FREEDIR_scan(list, 0, 640.0f, 96.0f, grid), 1);
  EXPECT_EQ(list[0].count, kN);
  EXPECT_EQ(FREEDIR_fold(list[0].last + 1, kN), list[0].first);
  for (int32_t d : {0, 7, 31}) EXPECT_EQ(FREEDIR_intervalContaining(d, list, 1, kN), &list[0]);
}

TEST_F(FreeDirTest, RunsAreFoundInScanOrderTheWrappingOneFirstAndNoneNearTheEndIsLost) {
  // Free: 30..2 (through cell 0), 5, 8..9, 29 is blocked; then single free cells late in the ring,
  // which a walk that counted a run's closing cell twice would stop short of.
  for (int32_t i = 0; i < kN; ++i) Block(i);
  for (int32_t i : {30, 31, 0, 1, 2, 5, 8, 9}) Block(i, kFar);
  FreeDirInterval runs[FREEDIR_MAX];
  const int32_t n = FREEDIR_rawRuns(runs, FREEDIR_MAX, 0, 640.0f, grid);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(runs[0].count, 5);
  EXPECT_EQ(runs[0].first, 30);
  EXPECT_EQ(runs[0].last, 2);
  EXPECT_EQ(runs[1].first, 5);
  EXPECT_EQ(runs[2].first, 8);
  EXPECT_EQ(runs[2].last, 9);

  for (int32_t i = 0; i < kN; ++i) Block(i);
  for (int32_t i : {1, 3, 5, 29}) Block(i, kFar);
  ASSERT_EQ(FREEDIR_rawRuns(runs, FREEDIR_MAX, 0, 640.0f, grid), 4);
  EXPECT_EQ(runs[3].first, 29);
}

TEST_F(FreeDirTest, TheViewThatBlocksIsTheTeamsOpponents) {
  for (int32_t i = 0; i < kN; ++i) grid.bins[i].nearestOwnDist = 100.0f;  // the grid's own side everywhere
  FreeDirInterval runs[FREEDIR_MAX];
  EXPECT_EQ(FREEDIR_rawRuns(runs, FREEDIR_MAX, 0, 640.0f, grid), 1);  // team 0's opponents are view 1
  EXPECT_EQ(FREEDIR_rawRuns(runs, FREEDIR_MAX, 1, 640.0f, grid), 0);
}

TEST_F(FreeDirTest, LongRunsSplitIntoNearEqualPieces) {
  for (int32_t i = 0; i < kN; ++i) Block(i);
  for (int32_t i = 4; i < 14; ++i) Block(i, kFar);  // 10 cells
  Block(20, kFar);                                  // 1 cell
  FreeDirInterval pieces[FREEDIR_MAX];
  const int32_t n = FREEDIR_rawRunsSplit(pieces, FREEDIR_MAX, 0, 4, 640.0f, grid);
  ASSERT_EQ(n, 4);
  const int32_t want[4][3] = {{4, 4, 7}, {4, 8, 11}, {2, 12, 13}, {1, 20, 20}};
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(pieces[i].count, want[i][0]) << i;
    EXPECT_EQ(pieces[i].first, want[i][1]) << i;
    EXPECT_EQ(pieces[i].last, want[i][2]) << i;
  }
}

TEST_F(FreeDirTest, AShadowSplitsOnlyAtAStrictlyInnerCellAndTrimsTheEdgesBesideIt) {
  // The opponent stands 200 away facing the centre (heading back along his cell); his own cell is left
  // free in the cells so that only the shadow acts on the run 8..24.
  struct Case {
    int32_t cell;
    int32_t intervals;
  } cases[] = {{16, 2}, {8, 1}, {24, 1}};
  for (const Case& c : cases) {
    for (int32_t i = 0; i < kN; ++i) Block(i, i >= 8 && i <= 24 ? kFar : 100.0f);
    grid.players[1][3] = PosAnaPlayerInfo{};
    const PosAnaPlayerInfo* r = Put(1, 3, c.cell, 200.0f, ANGLE_wrap(grid.GetDirectionAngle(c.cell) + 0.5f));
    grid.bins[c.cell].nearestOtherDist = kFar;
    FreeDirInterval list[FREEDIR_MAX];
    const int32_t n = FREEDIR_scan(list, 0, 640.0f, 192.0f, grid);
    ASSERT_EQ(n, c.intervals) << c.cell;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_FALSE(FREEDIR_intervalContaining(r->bin, &list[i], 1, kN)) << c.cell;
      EXPECT_GT(list[i].count, 0);
    }
  }
  // Turned away from the centre he casts no shadow.
  for (int32_t i = 0; i < kN; ++i) Block(i, i >= 8 && i <= 24 ? kFar : 100.0f);
  Put(1, 3, 16, 200.0f, grid.GetDirectionAngle(16));
  grid.bins[16].nearestOtherDist = kFar;
  FreeDirInterval list[FREEDIR_MAX];
  ASSERT_EQ(FREEDIR_scan(list, 0, 640.0f, 192.0f, grid), 1);
  EXPECT_EQ(list[0].count, 17);
}

TEST_F(FreeDirTest, AShadowReachingPastAnIntervalDropsItAndOneEndingInsideTrimsIt) {
  // The opponent stands 400 away in cell 10 facing the centre; his arms reach two cells either side
  // of him. A free run beside him that ends within his reach is covered whole and goes; a longer run
  // keeps the cells beyond the arm.
  struct Case {
    int32_t first, last;
    int32_t intervals, keptFirst, keptLast;
  } cases[] = {{11, 11, 0, 0, 0}, {9, 9, 0, 0, 0}, {11, 13, 1, 13, 13}, {7, 9, 1, 7, 7}};
  for (const Case& c : cases) {
    for (int32_t i = 0; i < kN; ++i) Block(i, i >= c.first && i <= c.last ? kFar : 100.0f);
    Put(1, 3, 10, 400.0f, ANGLE_wrap(grid.GetDirectionAngle(10) + 0.5f));
    FreeDirInterval list[FREEDIR_MAX];
    const int32_t n = FREEDIR_scan(list, 0, 640.0f, 192.0f, grid);
    ASSERT_EQ(n, c.intervals) << c.first << ".." << c.last;
    if (n == 1) {
      EXPECT_EQ(list[0].first, c.keptFirst) << c.first;
      EXPECT_EQ(list[0].last, c.keptLast) << c.first;
      EXPECT_EQ(list[0].count, c.keptLast - c.keptFirst + 1) << c.first;
    }
  }
}

// --- queries on intervals ----------------------------------------------------------------------------

TEST_F(FreeDirTest, NearestEdgeTakesTheFirstIntervalOnATieAndNullForNone) {
  const FreeDirInterval list[2] = {{3, 2, 4}, {3, 12, 14}};
  int32_t edge = -1;
  EXPECT_EQ(FREEDIR_nearestEdge(8, kN, list, 2, &edge), &list[0]);
  EXPECT_EQ(edge, 4);
  EXPECT_EQ(FREEDIR_nearestEdge(11, kN, list, 2, &edge), &list[1]);
  EXPECT_EQ(edge, 12);
  EXPECT_EQ(FREEDIR_nearestEdge(8, kN, list, 0, &edge), nullptr);
  int32_t d = -1;
  EXPECT_EQ(FREEDIR_directionOrNearestEdge(13, kN, list, 2, &d), &list[1]);
  EXPECT_EQ(d, 13);
}

TEST_F(FreeDirTest, PickInsideKeepsAMarginAndTheMiddleOfAWrappingIntervalLiesInsideIt) {
  struct Case {
    int32_t wanted, first, last, margin, want;
  } cases[] = {
      {10, 4, 20, 4, 10},  // well inside
      {5, 4, 20, 4, 8},    // too near the first edge: first + margin
      {2, 4, 20, 4, 8},    // outside: taken to the nearer edge, then kept off it
      {19, 16, 22, 4, 19}, // the middle (19) is nearer than last - margin (18)
      {29, 28, 4, 8, 0},   // wrapping 28..4: the middle is cell 0, not cell 16
  };
  for (const Case& c : cases)
    EXPECT_EQ(FREEDIR_pickInside(c.wanted, c.first, c.last, kN, c.margin), c.want) << c.wanted << " " << c.first;
}

TEST_F(FreeDirTest, IntervalCentreLiesBetweenTheOuterBordersAlsoThroughCellZero) {
  float left = 0.0f, right = 0.0f;
  // 15..17 straddles straight ahead, where headings in [0, 1) wrap.
  EXPECT_NEAR(FREEDIR_intervalCentre(15, 17, grid, &left, &right), 0.0f, 1e-5f);
  EXPECT_NEAR(left, 14.5f / 32.0f - 0.5f + 1.0f, 1e-5f);
  EXPECT_LT(right, left);
  // 31..0 straddles straight behind.
  EXPECT_NEAR(FREEDIR_intervalCentre(31, 0, grid, &left, &right), 31.5f / 32.0f - 0.5f, 1e-5f);
  EXPECT_NEAR(FREEDIR_intervalCentre(8, 8, grid, nullptr, nullptr), -0.25f, 1e-5f);
}

// --- player lists ------------------------------------------------------------------------------------

TEST_F(FreeDirTest, PlayersWithinRadiusAreNearestFirstAndFiltered) {
  Put(1, 4, 10, 500.0f, 0.0f);
  Put(1, 2, 12, 300.0f, 0.0f);
  Put(1, 7, 20, 900.0f, 0.0f);
  Put(1, 9, 22, 1500.0f, 0.0f);
  PlayerListEntry list[PLAYERLIST_MAX];
  ASSERT_EQ(FREEDIR_playersWithin(list, grid, 1, 1000.0f, nullptr, nullptr), 3);
  EXPECT_EQ(list[0].record->player, P(1, 2));
  EXPECT_EQ(list[1].record->player, P(1, 4));
  EXPECT_EQ(list[2].record->player, P(1, 7));
  auto notSeven = [](const PosAnaPlayerInfo* r, void* data) { return r->player != data; };
  EXPECT_EQ(FREEDIR_playersWithin(list, grid, 1, 1000.0f, notSeven, P(1, 7)), 2);
}

TEST_F(FreeDirTest, PlayersByDepthOrderBothViewsByDistanceToTheAttackedGoalLine) {
  // Team 0 attacks the +z goal line.
  Put(0, 5, 16, 1000.0f, 0.0f);  // z = 1000
  Put(1, 5, 16, 2000.0f, 0.0f);  // z = 2000
  Put(1, 6, 0, 600.0f, 0.0f);    // behind: z = -600
  PlayerListEntry list[PLAYERLIST_MAX];
  ASSERT_EQ(FREEDIR_playersByDepth(list, 0, grid, 2, nullptr, nullptr), 3);
  EXPECT_EQ(list[0].record->player, P(1, 5));
  EXPECT_EQ(list[1].record->player, P(0, 5));
  EXPECT_EQ(list[2].record->player, P(1, 6));
  EXPECT_EQ(FREEDIR_playersByDepth(list, 0, grid, 1, nullptr, nullptr), 2);
}

TEST_F(FreeDirTest, NearestInSectorLooksHalfWidthLessOneCellsEitherSide) {
  Put(1, 1, 16, 800.0f, 0.0f);
  Put(1, 2, 19, 300.0f, 0.0f);
  EXPECT_EQ(FREEDIR_nearestInSector(0.0f, 1, grid, 3)->player, P(1, 1));  // cells 14..18
  EXPECT_EQ(FREEDIR_nearestInSector(0.0f, 1, grid, 4)->player, P(1, 2));  // cells 13..19
  EXPECT_EQ(FREEDIR_nearestInSector(0.25f, 1, grid, 2), nullptr);
}

// --- targets -----------------------------------------------------------------------------------------

TEST_F(FreeDirTest, ATargetInABlockedCellMovesIntoTheNearestIntervalByAtMostAnEighth) {
  for (int32_t i = 0; i < kN; ++i) Block(i, i >= 22 && i <= 28 ? kFar : 100.0f);
  const PosAnaPlayerInfo* opp = Put(1, 3, 16, 100.0f, 0.5f);
  FreeDirInterval list[FREEDIR_MAX];
  const int32_t n = FREEDIR_rawRuns(list, FREEDIR_MAX, 0, 640.0f, grid);
  ASSERT_EQ(n, 1);
  Vec3 target{0.0f, 0.0f, 800.0f};  // straight ahead, cell 16
  const Vec3 origin = grid.centre;
  TargetDescriptor d{};
  FREEDIR_describeTarget(&d, target, origin, origin, 0.0f, grid, 1, list, n);
  EXPECT_EQ(d.cell, 16);
  EXPECT_EQ(d.interval.count, 0);
  EXPECT_EQ(d.interval.first, kN / 2);
  EXPECT_EQ(d.cellOpponent, opp);
  EXPECT_EQ(d.nearOpponent3, opp);
  EXPECT_NEAR(d.distance, 800.0f, 0.01f);
  FREEDIR_moveIntoFreeSpace(&target, &d, origin, origin, 0.0f, grid, 1, list, n);
  EXPECT_NEAR(d.heading, 0.125f, 1e-4f);  // the middle, cell 25, lies 9 cells off; limited to 4
  EXPECT_NEAR(d.distance, 800.0f, 0.01f);
  EXPECT_EQ(d.cell, 20);
}

// --- goal-mouth windows --------------------------------------------------------------------------------

class ShotWindowTest : public FreeDirTest {
 protected:
  void SetUp() override {
    FreeDirTest::SetUp();
    grid.centre = Vec3{0.0f, 0.0f, 1600.0f};
    a.grid = &grid;
    a.origin = grid.centre;
    a.opponentView = 1;
    a.targetGoalLineZ = g_fieldGeometry.goalLineZ[1];
    a.ownGoalLineZ = g_fieldGeometry.goalLineZ[0];
  }
  float Span() const { return ANGLE_wrap(a.postHeading[1] - a.postHeading[0]); }
  ShotWindowAnalysis a{};
};

TEST_F(ShotWindowTest, AnOpenMouthIsOneWindowCentredBetweenThePosts) {
  FREEDIR_shotWindows(&a);
  ASSERT_EQ(a.valid, 1);
  ASSERT_EQ(a.count, 1);
  EXPECT_GT(Span(), 0.0f);
  EXPECT_EQ(a.windows[0].blocker, nullptr);
  EXPECT_NEAR(a.windows[0].centre, 0.0f, 1e-5f);
  EXPECT_NEAR(a.windows[0].width, Span(), 1e-5f);
  EXPECT_NEAR(a.goalDistance, g_fieldGeometry.halfLength - 1600.0f, 0.01f);
}

TEST_F(ShotWindowTest, AnOpponentBetweenThePostsCoversHisWindowAndLeavesTheTwoSidesOpen) {
  const float toGoal = g_fieldGeometry.halfLength - 1600.0f;
  const PosAnaPlayerInfo* keeper = Put(1, 0, 16, toGoal * 0.5f, 0.5f);
  FREEDIR_shotWindows(&a);
  ASSERT_EQ(a.count, 3);
  EXPECT_EQ(a.windows[0].blocker, keeper);
  EXPECT_NEAR(a.windows[0].width, 2.0f * MATH_atan2(32.0f, toGoal * 0.5f), 1e-5f);
  float total = 0.0f;
  for (int32_t i = 0; i < 3; ++i) total += a.windows[i].width;
  EXPECT_NEAR(total, Span(), 1e-4f);
  EXPECT_LT(a.windows[1].centre, 0.0f);
  EXPECT_GT(a.windows[2].centre, 0.0f);
  // A blocker covering the first post leaves one window from his edge to the second post.
  a.count = 0;
  grid.players[1][0] = PosAnaPlayerInfo{};
  Vec3 nearPost{-190.0f, 0.0f, g_fieldGeometry.halfLength - 150.0f};
  float dist = 0.0f, h = 0.0f;
  MATH_distAndHeadingXZ(&grid.centre, &nearPost, &dist, &h);
  grid.players[1][1] = PosAnaPlayerInfo{P(1, 1), nearPost, h, h, dist, grid.GetBinOfHeading(h), 1.0f};
  FREEDIR_shotWindows(&a);
  ASSERT_EQ(a.count, 2);
  EXPECT_NEAR(a.windows[1].to, a.postHeading[1], 1e-5f);
  EXPECT_GT(ANGLE_wrap(a.windows[1].from - a.postHeading[0]), 0.0f);
}

TEST_F(ShotWindowTest, InTheOwnHalfNoWindowsAndTheOldListStays) {
  FREEDIR_shotWindows(&a);
  ASSERT_EQ(a.count, 1);
  const float centre = a.windows[0].centre;
  a.origin.z = -100.0f;
  FREEDIR_shotWindows(&a);
  EXPECT_EQ(a.valid, 0);
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(a.windows[0].centre, centre);
}

// The grid follows the ball's last toucher. A carrier going to a ball an opponent touched last strikes
// from his own spot: the goal's distance, the mouth and its blockers are measured from there, not from
// the opponent the grid is centred on.
TEST_F(ShotWindowTest, MeasuredFromTheStrikePointWhereverTheGridIsCentred) {
  const float line = g_fieldGeometry.halfLength;
  const PosAnaPlayerInfo* keeper = Put(1, 0, 16, line - 1600.0f - 60.0f, 0.5f);  // on his line, in the middle
  const struct {
    Vec3 origin;
    int32_t windows;  // the keeper blocks the middle and leaves two open, or stands behind and leaves one
  } cases[] = {{{0.0f, 0.0f, 2000.0f}, 3}, {{0.0f, 0.0f, line - 40.0f}, 1}, {{-300.0f, 0.0f, 1500.0f}, 3}};
  for (const auto& c : cases) {
    a.origin = c.origin;
    FREEDIR_shotWindows(&a);
    ASSERT_EQ(a.valid, 1);
    const Vec3 goal{0.0f, 0.0f, line};
    float dist = 0.0f, h = 0.0f;
    MATH_distAndHeadingXZ(&c.origin, &goal, &dist, &h);
    EXPECT_NEAR(a.goalDistance, dist, 0.01f) << c.origin.x;
    ASSERT_EQ(a.count, c.windows) << c.origin.x;
    if (c.windows == 3) {
      float toKeeper = 0.0f;
      MATH_distAndHeadingXZ(&c.origin, &keeper->position, &toKeeper, &h);
      EXPECT_EQ(a.windows[0].blocker, keeper);
      EXPECT_NEAR(a.windows[0].blockerDistance, toKeeper, 0.01f);
      EXPECT_NEAR(a.windows[0].width, 2.0f * MATH_atan2(32.0f, toKeeper), 1e-5f);
    }
  }
}

// A player blocks when he stands between the strike point and the goal line. From an angle the far part
// of the mouth lies farther away than its centre: a keeper on his line there still blocks, and a player
// in the net, behind the line, never does however near he is.
TEST_F(ShotWindowTest, ABlockerStandsInFrontOfTheGoalLineWhereverTheMouthIsFarther) {
  const float line = g_fieldGeometry.halfLength;
  grid.centre = Vec3{-700.0f, 0.0f, line - 500.0f};
  a.origin = grid.centre;
  const struct {
    const char* what;
    Vec3 at;
    bool blocks;
  } cases[] = {
      {"keeper on his line, toward the far post", {60.0f, 0.0f, line - 30.0f}, true},
      {"defender halfway", {-400.0f, 0.0f, line - 250.0f}, true},
      {"player in the net", {-150.0f, 0.0f, line + 40.0f}, false},
  };
  for (const auto& c : cases) {
    float dist = 0.0f, h = 0.0f;
    MATH_distAndHeadingXZ(&grid.centre, &c.at, &dist, &h);
    grid.players[1][0] = PosAnaPlayerInfo{P(1, 0), c.at, h, h, dist, grid.GetBinOfHeading(h), 1.0f};
    FREEDIR_shotWindows(&a);
    ASSERT_EQ(a.valid, 1) << c.what;
    ASSERT_GT(ANGLE_wrap(h - a.postHeading[0]), 0.0f) << c.what;  // he stands inside the mouth's cone
    ASSERT_LT(ANGLE_wrap(h - a.postHeading[1]), 0.0f) << c.what;
    EXPECT_EQ(a.windows[0].blocker == &grid.players[1][0], c.blocks) << c.what;
    EXPECT_EQ(a.count, c.blocks ? 3 : 1) << c.what;
  }
}

// --- the team AI's sort ------------------------------------------------------------------------------

// Seven scores ordered as the carrier's state choice orders them: highest first, scores within 0.001
// equal; the winner of each tie is fixed by the selection sort.
int32_t Winner(std::vector<float> scores) {
  std::vector<int32_t> idx(scores.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int32_t>(i);
  TEAMAI_sort(idx.data(), static_cast<int32_t>(idx.size()), [&](int32_t a, int32_t b) {
    return static_cast<int32_t>((scores[b] - scores[a]) * 1000.0f);
  });
  return idx[0];
}

TEST(TeamSortTest, SelectionOrderDecidesTies) {
  EXPECT_EQ(Winner({0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}), 1);
  EXPECT_EQ(Winner({0.9f, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}), 1);
  EXPECT_EQ(Winner({0.9f, 0.1f, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f}), 2);
  EXPECT_EQ(Winner({0.1f, 0.2f, 0.3f, 0.9f, 0.4f, 0.5f, 0.6f}), 3);
}

TEST(TeamSortTest, LongListsSortAndEqualKeysDrawOncePerComparison) {
  SIMRAND_seed(11);
  std::vector<float> keys(48);
  for (float& k : keys) k = static_cast<float>(SIMRAND_get() % 20);
  std::vector<float> want = keys;
  std::sort(want.begin(), want.end());
  SIMRAND_seed(5);
  int32_t equal = 0;
  TEAMAI_sort(keys.data(), 48, [&](float a, float b) {
    equal += a == b;
    return TEAMAI_comparePlayerKeys(a, b);
  });
  EXPECT_EQ(keys, want);
  const int32_t next = SIMRAND_get();
  SIMRAND_seed(5);
  for (int32_t i = 0; i < equal; ++i) SIMRAND_get();
  EXPECT_EQ(SIMRAND_get(), next);

  // Keys within a unit compare equal without a draw, and take the selection sort's own order.
  std::vector<float> close = {3.5f, 3.0f, 3.9f};
  const SimRandState before = SIMRAND_getState();
  TEAMAI_sort(close.data(), 3, [](float a, float b) { return TEAMAI_comparePlayerKeys(a, b); });
  EXPECT_EQ(close, (std::vector<float>{3.0f, 3.9f, 3.5f}));
  const SimRandState after = SIMRAND_getState();
  EXPECT_TRUE(std::equal(std::begin(after.s), std::end(after.s), std::begin(before.s)));
}

TEST(TeamSortTest, AComparisonThatAnswersAtRandomStillGivesAPermutation) {
  SIMRAND_seed(3);
  std::vector<int32_t> v(40);
  for (int32_t i = 0; i < 40; ++i) v[i] = i;
  TEAMAI_sort(v.data(), 40, [](int32_t, int32_t) { return TEAMAI_comparePlayerKeys(1.0f, 1.0f); });
  std::vector<int32_t> s = v;
  std::sort(s.begin(), s.end());
  for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(s[i], i);
}

// --- the carrier's free directions for the passes ------------------------------------------------------

TEST_F(TeamBrainTest, TheCarriersFreeDirectionsAreTheCentresOfHisFreeIntervals) {
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 11; ++i) Place(P(t, i), -1500.0f + 150.0f * i, t == 0 ? -2000.0f : 2000.0f);
  AiPlayer* carrier = P(0, 9);
  Place(carrier, 0.0f, 0.0f);
  // An opponent 300 straight ahead, facing him, closes the front.
  AiPlayer* opp = P(1, 4);
  Place(opp, 0.0f, 300.0f);
  opp->actor->heading = 0.5f;
  GiveBall(carrier);
  float free[16];
  const int32_t n = TEAMAI_freeDirections(carrier, free, 16);
  ASSERT_EQ(n, 1);
  EXPECT_GT(ANGLE_absWrap(free[0]), 0.25f);
  EXPECT_EQ(TEAMAI_freeDirections(P(0, 8), free, 16), 0);  // the grid is not his
  EXPECT_EQ(TEAMAI_freeDirections(carrier, free, 0), 0);
}

}  // namespace

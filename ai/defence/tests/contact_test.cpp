// The contact states on two teams with a small bank: the run searches, the release of the ball, the
// contact reactions with their clip choices and clear-path test, the ball-contact clip against a touch,
// the ball-contact moves' take at the contact tick, their miss, the table planner and the poke.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_bins.h"
#include "ai/actions/moves/press.h"
#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/defence/contact_moves.h"
#include "ai/defence/interface.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/tests/bank_fixture.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/players/body_links.h"
#include "match/players/players.h"
#include "match/tests/match_fixture.h"
#include "testkit/sequence_bank_writer.h"

using Animation::Sequence;

namespace {

// ---------------------------------------------------------------------------------------------------
// The searches

TEST(RunSearches, AnArcMayWrapAndItsEndsAreOutside) {
  const struct {
    float from, to, angle;
    bool inside;
  } cases[] = {{0.9f, 0.1f, 0.95f, true}, {0.9f, 0.1f, 0.05f, true}, {0.9f, 0.1f, 0.5f, false},
               {0.9f, 0.1f, 0.9f, false}, {0.9f, 0.1f, 0.1f, false}, {0.2f, 0.4f, 0.3f, true},
               {0.2f, 0.4f, 0.1f, false}, {0.3f, 0.3f, 0.3f, false}};
  for (const auto& c : cases) EXPECT_EQ(ANGLE_inArc(c.from, c.to, c.angle), c.inside) << c.from << " " << c.to << " " << c.angle;
}

class Searches : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    // Everybody else far away.
    for (int32_t t = 0; t < 2; ++t)
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i) TEAM_getPlayer(t, i)->actor->position = {1600.0f, 0.0f, 2600.0f};
    Put(me, ACTIONSTATE_PLAY);
    for (const auto& kv : kFloats) tunables_.SetFloat(kv.first, kv.second);
  }
  static constexpr std::pair<const char*, float> kFloats[] = {
      {"FOS_MAX_ANGLE", 0.125f},         {"FOS_THREAT_DISTANCE_X", 720.0f}, {"FOS_THREAT_DISTANCE_Z", 960.0f},
      {"FS_SPACE_MOD", 1.0f},            {"FS_DISTANCE_MOD", 0.5f},         {"OFL_EVAL_SAFE_DISTANCE", 24.0f},
      {"OFL_SPACE_MOD", 1.0f},           {"OFL_TOWARD_GOAL_MOD", 1.0f},     {"OFL_AVAIL_TIME_MOD", 1.0f},
      {"WING_X_POS", 1200.0f}};
  matchtest::ScopedTunables tunables_{};
};

TEST_F(Searches, TheBoxIsTheGoalLineBetweenTheCorners) {
  const Vec3 centre{0.0f, 0.0f, 0.0f};
  EXPECT_TRUE(FIELD_isHeadingTowardsBox(&centre, 0.0f, 1));
  EXPECT_FALSE(FIELD_isHeadingTowardsBox(&centre, 0.5f, 1));
  EXPECT_TRUE(FIELD_isHeadingTowardsBox(&centre, 0.5f, 0));
  EXPECT_TRUE(FIELD_isHeadingTowardsBox(&centre, -0.5f, 0));
  EXPECT_FALSE(FIELD_isHeadingTowardsBox(&centre, 0.25f, 0));
}

TEST_F(Searches, NobodyInTheWayLeavesTheHeadingAlone) {
  float out = 0.3f;
  EXPECT_EQ(RUN_findFreeDirection(nullptr, me->Position(), 0.0f, &out), -1);
  EXPECT_EQ(RUN_findFreeDirection(me, me->Position(), 0.0f, &out), 0);
  EXPECT_FLOAT_EQ(out, 0.3f);
  // One who stands outside the box or outside the arc is not in the way either.
  AiPlayer* other = TEAM_getPlayer(1, 9);
  other->actor->position = {0.0f, 0.0f, 961.0f};
  EXPECT_EQ(RUN_findFreeDirection(me, me->Position(), 0.0f, &out), 0);
  other->actor->position = {300.0f, 0.0f, 0.0f};
  EXPECT_EQ(RUN_findFreeDirection(me, me->Position(), 0.0f, &out), 0);
}

TEST_F(Searches, APlayerStraightAheadSplitsTheArc) {
  TEAM_getPlayer(1, 9)->actor->position = {0.0f, 0.0f, 400.0f};
  // A second one on the same heading adds no gap.
  TEAM_getPlayer(1, 8)->actor->position = {0.0f, 0.0f, 600.0f};
  float out = 0.3f;
  EXPECT_EQ(RUN_findFreeDirection(me, me->Position(), 0.0f, &out), 1);
  // The two halves are equally wide and equally far from the heading: the first, on the left, wins.
  EXPECT_NEAR(out, 1.0f - 0.0625f, 1e-5f);
  // A busy player, the holder and the last toucher are not in the way.
  TEAM_getPlayer(1, 9)->remainingMoveTicks = 5;
  g_ballSim.holder = TEAM_getPlayer(1, 8);
  EXPECT_EQ(RUN_findFreeDirection(me, me->Position(), 0.0f, &out), 0);
  g_ballSim.holder = nullptr;
}

TEST_F(Searches, WithoutATouchTickAGapScoresByItsWidthAlone) {
  const Vec3 runner{0.0f, 0.0f, 0.0f};
  const Vec3 spot{500.0f, 0.0f, 1000.0f};
  const Vec3 touch{0.0f, 0.0f, 1000.0f};
  // OFL_EVAL_SAFE_DISTANCE x OFL_SPACE_MOD x half gap.
  const float safe = 24.0f;
  EXPECT_FLOAT_EQ(RUN_scoreOffsideGap(me, &runner, &spot, 100.0f, 1.0f / 3456.0f, 0.0f, 0.0f, &touch), safe * 100.0f);
  EXPECT_FLOAT_EQ(RUN_scoreOffsideGap(me, &runner, &spot, 100.0f, 1.0f / 3456.0f, 0.5f, 2.0f, &touch), safe * 100.0f);
  // With a touch tick the spot's way toward the middle and the runner's spare time count as well.
  EXPECT_GT(RUN_scoreOffsideGap(me, &runner, &spot, 100.0f, 1.0f / 3456.0f, 400.0f, 1.0f / 400.0f, &touch),
            safe * 100.0f);
}

}  // namespace

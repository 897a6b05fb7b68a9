// The shared geometry, the position tests of a side and a human's pad predicates.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/kicks/buttons/pad_geometry.h"
#include "ai/kicks/passing/role_runs.h"
#include "match/players/controllers.h"

namespace {

TEST(PadGeometry, MoveTowardByMode) {
  const Vec3 from{0.0f, 7.0f, 0.0f}, to{0.0f, 0.0f, 100.0f};
  struct Case {
    float amount;
    int32_t mode;
    float z;
  };
  // Mode 0 goes the amount, mode 1 stops the amount short (beyond the distance it backs away), mode 2
  // goes a percentage of the way.
  for (const Case& c : {Case{30.0f, 0, 30.0f}, Case{30.0f, 1, 70.0f}, Case{150.0f, 1, -50.0f}, Case{25.0f, 2, 25.0f}}) {
    Vec3 out{};
    MATH_moveTowardXZ(&from, &to, c.amount, c.mode, &out);
    EXPECT_FLOAT_EQ(out.z, c.z) << c.mode << " " << c.amount;
    EXPECT_FLOAT_EQ(out.x, 0.0f);
    EXPECT_FLOAT_EQ(out.y, 7.0f);  // the height is from's
  }
  // From on to: nothing to move along, in either distance mode.
  for (int32_t mode : {0, 1}) {
    Vec3 out{1.0f, 1.0f, 1.0f};
    MATH_moveTowardXZ(&to, &to, 40.0f, mode, &out);
    EXPECT_EQ(out.x, to.x);
    EXPECT_EQ(out.z, to.z);
  }
}

TEST(PadGeometry, ProjectionIsNotClampedToTheSegment) {
  const Vec3 a{0.0f, 0.0f, 0.0f}, b{100.0f, 0.0f, 50.0f};
  Vec3 foot{};
  // Beyond B: t above 1, the foot on the line past B.
  const Vec3 beyond{200.0f, 30.0f, 100.0f};
  EXPECT_NEAR(MATH_projectOntoLineXZ(&a, &b, &beyond, &foot), 2.0f, 1e-5f);
  EXPECT_NEAR(foot.x, 200.0f, 1e-3f);
  EXPECT_NEAR(foot.z, 100.0f, 1e-3f);
  EXPECT_EQ(foot.y, 0.0f);
  // Lines along an axis are exact; t is measured on the axis the line extends along.
  const Vec3 c{0.0f, 0.0f, 40.0f}, p{13.0f, 0.0f, 10.0f};
  EXPECT_FLOAT_EQ(MATH_projectOntoLineXZ(&a, &c, &p, &foot), 0.25f);
  EXPECT_EQ(foot.x, 0.0f);
  EXPECT_EQ(foot.z, 10.0f);
  // A = B: A itself and t = 1.
  EXPECT_FLOAT_EQ(MATH_projectOntoLineXZ(&b, &b, &p, &foot), 1.0f);
  EXPECT_EQ(foot.x, b.x);
}

TEST(PadGeometry, VectorHelpers) {
  Vec3 v{10.0f, 0.0f, 0.0f};
  MATH_rotateXZ(&v, 0.25f);  // a quarter turn takes +x to +z
  EXPECT_NEAR(v.x, 0.0f, 1e-4f);
  EXPECT_NEAR(v.z, 10.0f, 1e-4f);
  // Pitched by a negative angle a vector rises, keeping its heading, whatever that heading.
  for (const Vec3& start : {Vec3{0.0f, 0.0f, 10.0f}, Vec3{10.0f, 0.0f, 0.0f}, Vec3{-6.0f, 0.0f, -8.0f}}) {
    Vec3 w = start;
    MATH_pitchVector(&w, -1.0f / 12.0f);  // 30 degrees up
    EXPECT_NEAR(w.y, 5.0f, 1e-3f);
    EXPECT_NEAR(w.x, start.x * 0.8660254f, 1e-3f);
    EXPECT_NEAR(w.z, start.z * 0.8660254f, 1e-3f);
  }
  Vec3 zero{};
  MATH_setLength3(&zero, 5.0f);
  EXPECT_EQ(zero.x + zero.y + zero.z, 0.0f);
  Vec3 u{3.0f, 0.0f, 4.0f};
  MATH_setLength3(&u, 10.0f);
  EXPECT_FLOAT_EQ(u.x, 6.0f);
  EXPECT_FLOAT_EQ(u.z, 8.0f);
  const Vec3 o{};
  EXPECT_EQ(MATH_headingXZ(&o, &o), 0.0f);
}

TEST(PadGeometry, ThrowScoreRangeAndCost) {
  EXPECT_EQ(KEEPER_throwScore(2500.0f, 0.0f, 0.0f), -1000.0f);
  EXPECT_EQ(KEEPER_throwScore(400.0f, 0.0f, 0.0f), -1000.0f);
  EXPECT_EQ(KEEPER_throwScore(1600.0f, 0.2f, 0.0f), -1000.0f);
  EXPECT_FLOAT_EQ(KEEPER_throwScore(1600.0f, 0.0f, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(KEEPER_throwScore(1000.0f, 0.1f, 0.5f), -50.0f - 20.0f - 12.0f);
}

TEST(PadGeometry, ButtonLayouts) {
  // Layout 7 stops after input 22: its input 23 reads as not mapped; nothing above layout 8.
  ASSERT_NE(PAD_getLayoutTable(7), nullptr);
  EXPECT_EQ(PAD_getLayoutTable(7)[23], PAD_TYPE_ABSENT);
  EXPECT_EQ(PAD_getLayoutTable(7)[12], PAD_TYPE_DIGITAL_BUTTON);
  EXPECT_EQ(PAD_getLayoutTable(8)[6], PAD_TYPE_DIGITAL_BUTTON);
  EXPECT_EQ(PAD_getLayoutTable(0)[22], PAD_TYPE_HIGH_BYTE);
  EXPECT_EQ(PAD_getLayoutTable(9), nullptr);
  EXPECT_EQ(PAD_getLayoutTable(-1), nullptr);
}

class PositionTests : public TwoTeams {};

// Team 0 defends the -z end: its attacked end is z >= 0 (pitch 3456 x 5280).
TEST_F(PositionTests, WhereAPointLiesForTheAttackingSide) {
  const AiPlayer* p = TEAM_getPlayer(0, 6);
  struct Case {
    Vec3 at;
    bool cross;
    int32_t finalThird;
    bool wideCross;
    bool wideBox;
  };
  const Case cases[] = {
      {{600.0f, 0.0f, 2000.0f}, true, 1, false, false},     // inside the cross band
      {{0.0f, 0.0f, 2500.0f}, false, 1, false, false},      // the goal mouth
      {{1200.0f, 0.0f, 1000.0f}, false, 0, true, false},    // wide and short of the band
      {{1200.0f, 0.0f, 1600.0f}, true, 1, false, true},     // wide in the band
      {{600.0f, 0.0f, 1300.0f}, false, 1, false, false},    // the final third only
      {{600.0f, 0.0f, -2000.0f}, false, 0, false, false},   // the end the side defends
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TEAMAI_isCrossPosition(p, &c.at), c.cross) << c.at.x << " " << c.at.z;
    EXPECT_EQ(TEAMAI_getFinalThirdFlag(p, &c.at), c.finalThird) << c.at.x << " " << c.at.z;
    EXPECT_EQ(TEAMAI_isWideCrossPosition(p, &c.at), c.wideCross) << c.at.x << " " << c.at.z;
    EXPECT_EQ(TEAMAI_isWideBoxPosition(p, &c.at), c.wideBox) << c.at.x << " " << c.at.z;
  }
  // The other side attacks the other way.
  const Vec3 mirrored{600.0f, 0.0f, -2000.0f};
  EXPECT_TRUE(TEAMAI_isCrossPosition(TEAM_getPlayer(1, 6), &mirrored));
  // Out of play every test answers no.
  g_aiEngine.gameState = AI_GS_STOPPAGE;
  for (const Case& c : cases) {
    EXPECT_FALSE(TEAMAI_isCrossPosition(p, &c.at));
    EXPECT_EQ(TEAMAI_getFinalThirdFlag(p, &c.at), 0);
    EXPECT_FALSE(TEAMAI_isWideCrossPosition(p, &c.at));
    EXPECT_FALSE(TEAMAI_isWideBoxPosition(p, &c.at));
  }
  const Vec3 mouth{0.0f, 0.0f, 2500.0f};
  EXPECT_FALSE(FIELD_inGoalBox(1, &mouth, 400.0f, 288.0f));
}

TEST_F(PositionTests, GoalBoxByEnd) {
  const Vec3 mouth{0.0f, 0.0f, 2500.0f};
  EXPECT_TRUE(FIELD_inGoalBox(1, &mouth, 400.0f, 288.0f));
  EXPECT_FALSE(FIELD_inGoalBox(0, &mouth, 400.0f, 288.0f));
  EXPECT_FALSE(FIELD_inGoalBox(2, &mouth, 400.0f, 288.0f));
  EXPECT_FALSE(FIELD_inGoalBox(1, &mouth, 0.0f, 288.0f));      // the width is exclusive
  const Vec3 line{0.0f, 0.0f, 2640.0f};
  EXPECT_FALSE(FIELD_inGoalBox(1, &line, 400.0f, 288.0f));     // so is the goal line
  const Vec3 other{0.0f, 0.0f, -2500.0f};
  EXPECT_TRUE(FIELD_inGoalBox(0, &other, 400.0f, 288.0f));
}

TEST_F(PositionTests, KickButtonReleasedOnlyOnTheFrameOfRelease) {
  HumanController pad{};
  pad.frames[0][PAD_VALUE_DEVICE_KIND] = pad.frames[1][PAD_VALUE_DEVICE_KIND] = 0;  // buttons 6..13 digital
  EXPECT_FALSE(AiPlayer::IsKickButtonReleased(me));  // a computer player has no pad
  me->controller = &pad;
  auto frame = [&pad](int16_t input8) {
    pad.currentFrame ^= 1;
    pad.frames[pad.currentFrame][8] = input8;
  };
  frame(1);
  EXPECT_FALSE(AiPlayer::IsKickButtonReleased(me));  // pressed
  frame(1);
  EXPECT_FALSE(AiPlayer::IsKickButtonReleased(me));  // held
  frame(0);
  EXPECT_TRUE(AiPlayer::IsKickButtonReleased(me));   // let go
  frame(0);
  EXPECT_FALSE(AiPlayer::IsKickButtonReleased(me));  // still released
  // Input 10 is the modifier; input 12 does not count while a goalkeeper holds the ball in his hands.
  frame(0);
  pad.frames[pad.currentFrame][10] = 1;
  pad.frames[pad.currentFrame][12] = 1;
  EXPECT_TRUE(AiPlayer::IsPadInput10Active(me));
  EXPECT_TRUE(AiPlayer::IsPadInput12Active(me));
  g_ballSim.holder = TEAM_getPlayer(1, 0);
  g_ballSim.ballFlags |= BALL_BF_HOLD;
  EXPECT_FALSE(AiPlayer::IsPadInput12Active(me));
  g_ballSim.holder = nullptr;
  me->controller = nullptr;
}

// The keeper's surroundings are measured toward the end his own side defends, for either side: team
// 0 defends -z (goal line -2640), team 1 +z; the same spots, mirrored, give the same answers.
TEST_F(PositionTests, KeeperSurroundingsTowardTheEndHisSideDefends) {
  for (int32_t side = 0; side < 2; ++side) {
    const float s = side == 0 ? -1.0f : 1.0f;  // toward his own goal
    AiPlayer* keeper = TEAM_getPlayer(side, 0);
    AiTeam* them = TEAM_get(1 - side);
    AiPlayer* o = them->players[5];
    for (int32_t i = 1; i < TEAM_PLAYERS; ++i) them->players[i]->actor->position = {0.0f, 0.0f, -s * 2000.0f};
    keeper->actor->position = {0.0f, 0.0f, s * 2500.0f};
    them->nearestToBall = nullptr;
    EXPECT_EQ(KEEPER_isThreatInBoxDepth(keeper), 1) << side;  // nobody of theirs near the ball
    them->nearestToBall = o;
    const struct {
      float z;     // toward his own goal line, from the halfway line
      int32_t threat;
    } depths[] = {{1700.0f, 0}, {1800.0f, 1}, {2500.0f, 1}};  // the box depth reaches 2640 - 864 = 1776
    for (const auto& d : depths) {
      o->actor->position = {0.0f, 0.0f, s * d.z};
      EXPECT_EQ(KEEPER_isThreatInBoxDepth(keeper), d.threat) << side << " " << d.z;
    }
    // 1: just in front of him, between him and the halfway line; 2: as close but behind him; 0: far.
    const struct {
      float dx, dz;  // dz toward his own goal line
      int32_t closeness;
    } near[] = {{100.0f, -200.0f, 1}, {50.0f, 100.0f, 2}, {100.0f, -400.0f, 0}};
    for (const auto& n : near) {
      o->actor->position = {n.dx, 0.0f, s * (2500.0f + n.dz)};
      EXPECT_EQ(KEEPER_opponentCloseness(keeper), n.closeness) << side << " " << n.dz;
    }
    them->nearestToBall = nullptr;
  }
  // Side 1 sees a point as it is; side 0 sees it turned half round.
  const Vec3 at{100.0f, 5.0f, -300.0f};
  Vec3 out{};
  FIELD_mirrorForSide(TEAM_getPlayer(1, 3), &at, &out);
  EXPECT_EQ(out.x, 100.0f);
  EXPECT_EQ(out.z, -300.0f);
  FIELD_mirrorForSide(TEAM_getPlayer(0, 3), &at, &out);
  EXPECT_EQ(out.x, -100.0f);
  EXPECT_EQ(out.y, 5.0f);
  EXPECT_EQ(out.z, 300.0f);
}

TEST_F(PositionTests, KeeperThrowsToTheBestPlacedMateInTheWindow) {
  AiPlayer* keeper = TEAM_getPlayer(0, 0);
  keeper->actor->position = {0.0f, 0.0f, -2400.0f};
  g_ballSim.livePos = keeper->actor->position;
  for (int32_t i = 1; i < TEAM_PLAYERS; ++i) TEAM_getPlayer(0, i)->actor->position = {0.0f, 0.0f, 2500.0f};
  SetPlayRunRecord out{};
  EXPECT_FALSE(KEEPER_chooseThrowReceiver(keeper, &out, 0.0f));  // nobody within the window
  AiPlayer* straight = TEAM_getPlayer(0, 3);
  AiPlayer* wide = TEAM_getPlayer(0, 4);
  straight->actor->position = {0.0f, 0.0f, -1100.0f};  // 1300 along the aim
  wide->actor->position = {500.0f, 0.0f, -1300.0f};    // shorter and off the aim: scores lower
  ASSERT_TRUE(KEEPER_chooseThrowReceiver(keeper, &out, 0.0f));
  EXPECT_EQ(out.candidate, straight);
  // The run point lies along the gap from the keeper, inside the pitch.
  EXPECT_LT(std::fabs(out.runPoint.x), 1728.0f - 200.0f + 0.01f);
  EXPECT_GT(out.runDistance, 0.0f);
  // A mate in the wall or on a timed move is no candidate.
  straight->remainingMoveTicks = 5;
  ASSERT_TRUE(KEEPER_chooseThrowReceiver(keeper, &out, 0.0f));
  EXPECT_EQ(out.candidate, wide);
  straight->remainingMoveTicks = 0;
}

}  // namespace

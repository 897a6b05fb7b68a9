// The beach balls: which stands get one and in which colours, the clock they follow (the replay's,
// backwards too), the squash, and the switch that hides and stops them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/shape/shape.h"
#include "scene/effects/tests/effects_fixture.h"
#include "testkit/shape_writer.h"

namespace beach_balls_test {

using effectstest::EffectsTest;
using effectstest::Replay;

class BeachBallsTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    BEACHBALL_setStates(g_matchRenderData.beachBalls, 4);
    // Home wears pair 7 (sky blue, white), away pair 9 (red, dark grey).
    g_matchRenderData.teamEffectAsset[0] = 7;
    g_matchRenderData.teamEffectAsset[1] = 9;
    for (auto& t : textures) t = testkit::ShapeBuilder(SHAPE_TYPE_ARGB8888, 4, 2).build();
  }
  SHAPE* Texture(int32_t i) { return reinterpret_cast<SHAPE*>(textures[i].data()); }
  std::vector<uint8_t> textures[5];
};

TEST_F(BeachBallsTest, StandsWithLitOrOnlyShadedAreasGetBallsInTheirSupportersColours) {
  // Stand A (home) lit, stand B (away) only shaded, stand C nothing, stand D (away) lit.
  ASSERT_TRUE(Tags(File(12, Area("BeachballsLitA", 0, 100, 0, 50, 10) + Area("BeachballsShadB", 200, 300, 0, 50, 10) +
                                Area("BeachballsLitD", 600, 700, 0, 50, 10))));
  for (int32_t i = 0; i < 5; ++i) BEACHBALL_sceneLoad(Texture(i), nullptr);
  // Three balls: a fourth object without tags makes none, and a fifth object is ignored.
  ASSERT_EQ(BEACHBALL_count(), 3);
  EXPECT_TRUE(BEACHBALL_get(1)->shaded);
  EXPECT_FALSE(BEACHBALL_get(2)->shaded);
  // Left half primary, right half secondary; the shaded ball's colours at half their brightness.
  EXPECT_EQ(SHAPE_getpixel(Texture(0), 0, 1, 0), 0xFF87CEFAu);
  EXPECT_EQ(SHAPE_getpixel(Texture(0), 3, 0, 0), 0xFFDDDDDDu);
  EXPECT_EQ(SHAPE_getpixel(Texture(1), 1, 0, 0), 0xFF6E0000u);
  EXPECT_EQ(SHAPE_getpixel(Texture(1), 2, 1, 0), 0xFF151515u);
  EXPECT_EQ(SHAPE_getpixel(Texture(2), 0, 0, 0), 0xFFDD0000u);
  EXPECT_EQ(SHAPE_getpixel(Texture(4), 0, 0, 0), 0u);
  // Each ball starts at its area's top-left corner, its parity word beside the matrix.
  float m[16];
  std::memcpy(m, g_matchRenderData.beachBalls[1], sizeof m);
  EXPECT_EQ(m[12], 200.0f);
  EXPECT_EQ(m[13], 50.0f);
  EXPECT_EQ(g_matchRenderData.beachBalls[1][16], 1);
  BEACHBALL_sceneUnload();
  EXPECT_EQ(BEACHBALL_count(), 0);
}

TEST_F(BeachBallsTest, BallsFollowTheReplayClockBackwardsTooAndStopWhenSwitchedOff) {
  ASSERT_TRUE(Tags(File(4, Area("BeachballsLitA", 0, 100, 0, 50, 10))));
  g_aiEngine.matchTick = 1000;
  BEACHBALL_sceneLoad(Texture(0), nullptr);
  ASSERT_EQ(BEACHBALL_count(), 1);
  const SGSM::BeachBall& b = *BEACHBALL_get(0);
  g_aiEngine.matchTick = 1004;
  BEACHBALL_update(nullptr);
  // Four ticks at the start of an arc: (0.49 + 0.27) * 4 * 0.0125.
  EXPECT_NEAR(b.t, 0.038f, 1e-5f);
  EXPECT_EQ(b.spinX, 0.5f);
  // A replay from tick 1010 back to 1002: the ball moves back along its arc and past its start.
  Replay::playing = true;
  Replay::position = 1010.0f;
  BEACHBALL_update(nullptr);
  const float forwardT = b.t;
  EXPECT_GT(forwardT, 0.038f);
  Replay::position = 1008.0f;
  BEACHBALL_update(nullptr);
  EXPECT_LT(b.t, forwardT);
  EXPECT_EQ(b.spinX, 1.0f) << "no spin while going back";
  Replay::position = 990.0f;
  BEACHBALL_update(nullptr);
  // Below 0: a new arc from the end, going the other way.
  EXPECT_EQ(b.t, 1.0f);
  EXPECT_FALSE(b.forward);
  // The position is on the arc at t, inside the area's height plus the arc's rise.
  float m[16];
  std::memcpy(m, g_matchRenderData.beachBalls[0], sizeof m);
  EXPECT_NEAR(m[12], b.curveA[0] + b.curveB[0] + b.curveC[0], 1e-3f);
  // Switched off: hidden (nothing to hide here) and not moved.
  BEACHBALL_enable(false);
  Replay::position = 900.0f;
  BEACHBALL_update(nullptr);
  EXPECT_EQ(b.t, 1.0f);
}

TEST_F(BeachBallsTest, TheBallFlattensAfterLeavingAPointAndStretchesTowardsTheEnd) {
  EXPECT_FLOAT_EQ(BEACHBALL_squash(0.0f), 1.0f);
  EXPECT_LT(BEACHBALL_squash(0.1f), 1.0f);
  EXPECT_FLOAT_EQ(BEACHBALL_squash(0.5f), 1.0f);
  EXPECT_GT(BEACHBALL_squash(0.9f), 1.0f);
}

}  // namespace beach_balls_test

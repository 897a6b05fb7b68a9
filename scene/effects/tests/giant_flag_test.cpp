// The giant crowd flags: where they are placed by the stands' owners and tags, the visible switch that
// alone lets them ripple and draw, the sheet's frame, and the clock of the waves.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/core/sgr.h"
#include "scene/effects/tests/effects_fixture.h"

namespace giant_flag_test {

using effectstest::EffectsTest;
using effectstest::Replay;

class GiantFlagTest : public EffectsTest {
 protected:
  // Lit and shaded areas in every stand, each stand's at its own x.
  void AllTags() {
    std::string body;
    const char letters[4] = {'A', 'B', 'C', 'D'};
    for (int32_t s = 0; s < 4; ++s) {
      const float x = 1000.0f * s;
      body += Area(std::string("GiantFlagLit") + letters[s], x, x + 400, 100, 300, 50);
      body += Area(std::string("GiantFlagShad") + letters[s], x, x + 400, 400, 600, 50);
    }
    ASSERT_TRUE(Tags(File(32, body)));
  }
  // A camera at the origin looking down -z at the stands, so that every flag is in view.
  static void LookAtTheStands() {
    const Mat44 view{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1500, -300, -4000, 1}};
    SGR_setViewMatrix(view);
    SGR_setPerspective(60.0f, 10.0f, 30000.0f);
  }
};

TEST_F(GiantFlagTest, EachSideGetsALitFlagInOneOfItsStands) {
  ASSERT_NO_FATAL_FAILURE(AllTags());
  GiantFlag_init(nullptr);
  ASSERT_EQ(GiantFlag_slotCount(), 2);
  for (int32_t s = 0; s < 2; ++s) {
    const GiantFlagSlot* slot = GiantFlag_slot(s);
    EXPECT_TRUE(slot->lit);
    EXPECT_EQ(slot->home, s == 0);
    // Home owns A and C (x 0 and 2000), away B and D.
    const int32_t stand = static_cast<int32_t>(slot->corners[0][0] / 1000.0f);
    EXPECT_EQ(EFFECTS_stands().standOwner[stand], s);
    ASSERT_NE(slot->flag, nullptr);
    EXPECT_EQ(slot->flag->textureIndex, s);
    // The sheet's (0, 0) is the top-left corner and its x axis runs to the top-right one.
    const Mat44& m = slot->flag->matrix;
    EXPECT_FLOAT_EQ(m.m[0], 400.0f);
    EXPECT_FLOAT_EQ(m.m[5], -200.0f);
    EXPECT_FLOAT_EQ(m.m[12], slot->corners[0][0]);
    EXPECT_FLOAT_EQ(m.m[13], 300.0f);
    EXPECT_FLOAT_EQ(slot->flag->normalScale, 400.0f * 0.00625f);
  }
}

TEST_F(GiantFlagTest, StandsAllHomeGiveNoAwayFlagAndMissingTagsGiveNone) {
  ASSERT_NO_FATAL_FAILURE(AllTags());
  const int32_t home[4] = {0, 0, 0, 0};
  EFFECTS_setStandOwners(home);
  GiantFlag_init(nullptr);
  ASSERT_EQ(GiantFlag_slotCount(), 2);
  EXPECT_TRUE(GiantFlag_slot(0)->home && GiantFlag_slot(0)->lit);
  EXPECT_TRUE(GiantFlag_slot(1)->home && !GiantFlag_slot(1)->lit) << "the home side's shaded flag takes the room";
  GiantFlag_release();
  TAG_releaseAll();
  ASSERT_TRUE(Tags(File(3, "GiantFlagLitATL 1 Position\n0 0 0\nGiantFlagLitATR 1 Position\n1 0 0\n"
                           "GiantFlagLitABL 1 Position\n0 1 0\n")));
  GiantFlag_init(nullptr);
  EXPECT_EQ(GiantFlag_slotCount(), 0);
}

TEST_F(GiantFlagTest, OnlyTheVisibleSwitchLetsTheFlagsRippleAndDraw) {
  ASSERT_NO_FATAL_FAILURE(AllTags());
  GiantFlag_init(nullptr);
  LookAtTheStands();
  PRES::GiantFlag* flags[2] = {GiantFlag_slot(0)->flag, GiantFlag_slot(1)->flag};
  for (int32_t i = 0; i < 4; ++i) GiantFlag_update();
  EXPECT_EQ(flags[0]->ripples + flags[1]->ripples + flags[0]->draws + flags[1]->draws, 0);
  GiantFlag_setVisible(true);
  for (int32_t i = 0; i < 4; ++i) GiantFlag_update();
  // Drawn every frame, rippled every other frame, the two taking turns.
  EXPECT_EQ(flags[0]->draws, 4);
  EXPECT_EQ(flags[1]->draws, 4);
  EXPECT_EQ(flags[0]->ripples, 2);
  EXPECT_EQ(flags[1]->ripples, 2);
  GiantFlag_setVisible(false);
  GiantFlag_update();
  EXPECT_EQ(flags[0]->draws, 4);
}

TEST_F(GiantFlagTest, AZeroWidthLeavesTheFirstAxisZero) {
  ASSERT_TRUE(Tags(File(4, Area("GiantFlagLitA", 100, 100, 0, 200, 0))));
  const int32_t onlyAHome[4] = {0, 1, 1, 1};
  EFFECTS_setStandOwners(onlyAHome);
  GiantFlag_init(nullptr);
  ASSERT_EQ(GiantFlag_slotCount(), 1);
  const Mat44& m = GiantFlag_slot(0)->flag->matrix;
  EXPECT_EQ(m.m[0], 0.0f);
  EXPECT_EQ(m.m[1], 0.0f);
  EXPECT_EQ(m.m[2], 0.0f);
  // The third axis is x times y: zero too, and the shades stay numbers.
  EXPECT_EQ(m.m[8] + m.m[9] + m.m[10], 0.0f);
  for (const auto& p : GiantFlag_slot(0)->flag->grid) EXPECT_TRUE(std::isfinite(p.shade));
}

TEST_F(GiantFlagTest, TheWavesRunOnTheMatchClockAsIfTheTimerRanAtAThousandHertz) {
  g_aiEngine.matchTick = 500;
  EXPECT_FLOAT_EQ(GiantFlag_time(), 50.0f);
  Replay::playing = true;
  Replay::position = 120.0f;
  EXPECT_FLOAT_EQ(GiantFlag_time(), 12.0f);
  // The wave's three terms at the sheet's corner at time 0.
  const float d1 = std::sqrt(0.32f), d2 = std::sqrt(1.96f + 0.16f), d3 = 1.4f;
  const float expected = (22.4f * std::sin(50 * d1) + 94.1f * std::cos(50 * d1) + 49.8f * std::sin(70 * d2) -
                          43.6f * std::cos(70 * d2) + 33.7f * std::sin(65 * d3) - 14.2f * std::cos(65 * d3)) /
                         90.0f;
  EXPECT_NEAR(PRES::GiantFlag_wave(0, 0, 0), expected, 1e-4f);
}

}  // namespace giant_flag_test

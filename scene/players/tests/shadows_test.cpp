// The player shadows on the recording device: the settings file with its clamped counts, the effective
// switches of the three render keys, the soft quads (and those never divided by zero), and what one
// frame adds to the batch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "match/tests/match_fixture.h"
#include "scene/core/overlay.h"
#include "scene/core/tests/fixture.h"
#include "scene/graph/models.h"
#include "scene/match/render_data.h"
#include "scene/players/player_render.h"
#include "scene/players/player_state.h"
#include "scene/players/shadows.h"

namespace shadows_test {

// A whole settings file: the counts given, every other value numbered in file order (1, 2, 3 ...).
std::string SettingsFile(int hard, int soft, int foot) {
  std::string t = "Num_Hard_Shadows " + std::to_string(hard) + "\nNum_Soft_Shadows " + std::to_string(soft) +
                  "\nDraw_Soft_Foot_Shadow " + std::to_string(foot) + "\n";
  int n = 0;
  for (const char* key : {"Soft_Shadow_Min_Dist_Alpha", "Soft_Shadow_Max_Dist_Alpha", "Foot_Shadow_Min_Distance",
                          "Foot_Shadow_Max_Distance", "Foot_Shadow_Min_Distance_Alpha", "Foot_Shadow_Max_Distance_Alpha",
                          "Foot_Shadow_Min_Distance_Size", "Foot_Shadow_Max_Distance_Size"})
    t += std::string(key) + " " + std::to_string(++n) + "\n";
  // The slot numbers written in the lines count for nothing: 7 stands in every line.
  for (int i = 0; i < 4; ++i)
    for (const char* key : {"Col_r", "Col_g", "Col_b", "Col_a", "Toe_a", "Fade", "Pos_x", "Pos_y", "Pos_z"})
      t += "Hard_Shadow_7_" + std::string(key) + " " + std::to_string(++n) + "\n";
  for (int i = 0; i < 4; ++i)
    for (const char* key : {"h_mult", "v_mult", "adj", "Pos_x", "Pos_y", "Pos_z"})
      t += "Soft_Shadow_7_" + std::string(key) + " " + std::to_string(++n) + "\n";
  return t;
}

class ShadowsTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Start();
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    g_rmPlayer = RMPlayerState{};
    Shadows_loadForMatch();
  }
  void TearDown() override {
    Shadows_releaseBatch(nullptr, nullptr);
    g_rmPlayer = RMPlayerState{};
    SceneTest::TearDown();
  }
  // Players 0..n-1 active at spread positions with their feet on the ground, a light source above each
  // corner of the pitch.
  static void Players(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      PlayerLook& look = g_matchRenderData.looks[i];
      look.position[0] = 40.0f * static_cast<float>(i) - 400.0f, look.position[2] = 30.0f;
      look.height = 180;
      RMPlayerPerson& p = g_rmPlayer.people[i];
      p.active = true;
      p.feetValid = true;
      for (int f = 0; f < 2; ++f) p.feet[f][0] = look.position[0] + (f ? 5.0f : -5.0f), p.feet[f][1] = 3.0f, p.feet[f][2] = 30.0f;
    }
    for (int32_t k = 0; k < 4; ++k) {
      float* s = g_matchRenderData.softSources[k];
      s[0] = 1.6f, s[1] = 1.0f, s[2] = 0.5f;
      s[3] = k & 1 ? 4000.0f : -4000.0f, s[4] = 2500.0f, s[5] = k & 2 ? 4000.0f : -4000.0f;
    }
    g_matchRenderData.ballPosition[1] = 4.0f;
  }
};

TEST_F(ShadowsTest, TheSettingsFileFillsTheSlotsInFileOrderAndClampsTheCounts) {
  struct Case {
    int hard, soft;
    int32_t hardKept, softKept;
  } cases[] = {{2, 3, 2, 3}, {7, 9, 4, 4}, {-2, -1, 0, 0}};
  for (const Case& c : cases) {
    const std::string text = SettingsFile(c.hard, c.soft, 1);
    ASSERT_TRUE(Shadows_parseFile(text.data(), text.size()));
    EXPECT_EQ(Shadows_settings().hardCount, c.hardKept);
    EXPECT_EQ(Shadows_settings().softCount, c.softKept);
    EXPECT_EQ(g_matchRenderData.shadowSwitches[0], c.hardKept);
    EXPECT_EQ(g_matchRenderData.shadowSwitches[1], c.softKept);
    for (int32_t l = 0; l < 4; ++l) EXPECT_EQ(g_matchRenderData.looks[0].shadowLight[l], l < c.hardKept ? 1 : 0);
  }
  EXPECT_EQ(Shadows_settings().footMinHeight, 3.0f);
  EXPECT_EQ(Shadows_settings().footMaxSize, 8.0f);
  EXPECT_EQ(g_matchRenderData.hardLightColour[0][0], 9.0f);
  EXPECT_EQ(g_matchRenderData.hardLightFade[0][1], 14.0f);
  EXPECT_EQ(g_matchRenderData.hardLightPosition[3][2], 44.0f);
  EXPECT_EQ(g_matchRenderData.softSources[0][0], 45.0f);
  EXPECT_EQ(g_matchRenderData.softSources[3][5], 68.0f);
}

TEST_F(ShadowsTest, AShortFileKeepsWhatItReadAndALineThatDoesNotMatchKeepsItsValue) {
  std::string text = SettingsFile(3, 2, 1);
  // A line of another key keeps the value before it; the text ends in the middle of the soft sources.
  text.replace(text.find("Foot_Shadow_Max_Distance_Size"), 29, "Something_Else");
  text.resize(text.find("Soft_Shadow_7_adj") + 5);
  EXPECT_FALSE(Shadows_parseFile(text.data(), text.size()));
  EXPECT_EQ(Shadows_settings().footMaxSize, 48.0f);
  EXPECT_EQ(Shadows_settings().hardCount, 3);
  EXPECT_EQ(g_matchRenderData.softSources[0][1], 46.0f);
  // Not applied: the switches keep the defaults of match entry.
  EXPECT_EQ(g_matchRenderData.shadowSwitches[0], 1);
  // A zero byte ends the text like its end does.
  text = SettingsFile(2, 2, 1);
  text[text.find("Foot_Shadow_Min_Distance ")] = '\0';
  EXPECT_FALSE(Shadows_parseFile(text.data(), text.size()));
}

TEST_F(ShadowsTest, TheRenderKeysDecideTheEffectiveSwitches) {
  const std::string text = SettingsFile(3, 2, 0);
  ASSERT_TRUE(Shadows_parseFile(text.data(), text.size()));
  struct Case {
    int enabled, lowEnd, replace;
    int32_t hard, soft, foot;
  } cases[] = {{0, 1, 1, 0, 0, 0}, {1, 1, 1, 0, 1, 1}, {1, 0, 1, 0, 3, 1}, {1, 0, 0, 3, 2, 0}};
  for (const Case& c : cases) {
    matchtest::ScopedTunables keys{{"RMCONFIG_DATA/PLAYERSHADOW_ENABLED", c.enabled},
                                   {"RMCONFIG_DATA/PLAYERSHADOW_USELOWENDSOFTSHADOWS", c.lowEnd},
                                   {"RMCONFIG_DATA/PLAYERSHADOW_REPLACEHARDWITHSOFT", c.replace}};
    Shadows_applySettings();
    const int32_t* sw = g_matchRenderData.shadowSwitches;
    EXPECT_EQ(sw[0], c.hard) << c.enabled << c.lowEnd << c.replace;
    EXPECT_EQ(sw[1], c.soft) << c.enabled << c.lowEnd << c.replace;
    EXPECT_EQ(sw[2], c.foot) << c.enabled << c.lowEnd << c.replace;
    EXPECT_EQ(g_matchRenderData.looks[4].shadowLight[0], c.hard > 0 ? 1 : 0);
  }
}

TEST_F(ShadowsTest, AFrameAddsOneQuadPerSourceAndPlayerTwoFootBlobsAndTheBall) {
  Shadows_initBatch(nullptr, nullptr);
  ASSERT_NE(Shadows_batch(), nullptr);
  Players(RMPLAYER_PEOPLE);
  struct Case {
    int32_t soft, foot, quads;
  } cases[] = {
      {1, 1, RMPLAYER_PEOPLE * 3 + 1},  // the low-end form: one source and the foot blobs
      {4, 1, 139},                      // the most a frame adds: 23 x (4 + 2) + 1
      {0, 1, 0},                        // no soft shadows: no foot blob and no ball blob either
      {2, 0, 0},
  };
  for (const Case& c : cases) {
    g_matchRenderData.shadowSwitches[1] = c.soft;
    g_matchRenderData.shadowSwitches[2] = c.foot;
    Shadows_draw(nullptr, nullptr);
    EXPECT_EQ(Shadows_quadCount(), c.quads) << c.soft << " " << c.foot;
    EXPECT_EQ(Shadows_batch()->count, 2 * c.quads);
    EXPECT_LE(Shadows_batch()->count, Shadows_batch()->capacity);
  }
  // An untextured batch draws dark quads.
  EXPECT_EQ(Shadows_batch()->colours[0] & 0x00FFFFFFu, 0u);
}

TEST_F(ShadowsTest, AHeightOfZeroCountsAs178Centimetres) {
  Shadows_initBatch(nullptr, nullptr);
  Players(1);
  g_matchRenderData.shadowSwitches[1] = 1;
  g_matchRenderData.shadowSwitches[2] = 1;
  auto firstQuad = [] {
    Shadows_draw(nullptr, nullptr);
    const float* p = Shadows_batch()->positions;
    return std::vector<float>(p, p + 24);
  };
  g_matchRenderData.looks[0].height = 178;
  const std::vector<float> tall = firstQuad();
  g_matchRenderData.looks[0].height = 0;
  EXPECT_EQ(firstQuad(), tall);
  g_matchRenderData.looks[0].height = 150;
  EXPECT_NE(firstQuad(), tall);
}

TEST_F(ShadowsTest, ASoftQuadWithNoDirectionOrNoRiseIsSkipped) {
  const float base[3] = {100.0f, 0.0f, 50.0f}, head[3] = {100.0f, 93.4f, 50.0f};
  const float above[3] = {100.0f, 2500.0f, 50.0f}, aside[3] = {-4000.0f, 2500.0f, 50.0f};
  const float level[3] = {100.0f, 0.0f, 50.0f}, lowLight[3] = {-4000.0f, 0.0f, 50.0f};
  g_matchRenderData.shadowSwitches[1] = 0;
  Shadows_draw(nullptr, nullptr);  // the count starts from 0
  EXPECT_FALSE(Shadows_addSoftQuad(above, base, head, 1.6f, 1.0f, 1.0f, 0.0f));  // u = 0
  EXPECT_FALSE(Shadows_addSoftQuad(aside, base, level, 1.6f, 1.0f, 1.0f, 0.0f));  // base and head at one height
  EXPECT_FALSE(Shadows_addSoftQuad(lowLight, base, head, 1.6f, 1.0f, 1.0f, 0.0f));  // the base at the light's height
  EXPECT_EQ(Shadows_quadCount(), 0);
  EXPECT_TRUE(Shadows_addSoftQuad(aside, base, head, 1.6f, 1.0f, 1.0f, 0.0f));
  EXPECT_EQ(Shadows_quadCount(), 1);
}

}  // namespace shadows_test

/*
 * Checks the score and clock texts by writing goals, names and seconds into the global
 * g_matchRenderData, calling SCORETEXT_updateClock and reading the strings back through the
 * getters. The fixture zeroes that global around each test, since leftovers would reach the next
 * one. The last two tests cover the callbacks a scene finds by name, and the part model that one
 * of them keeps.
 */
#include "scene/match/score_text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "scene/graph/models.h"
#include "scene/match/render_data.h"
#include "scene/match/scene_bindings.h"

namespace {

class ScoreTextTest : public testing::Test {
 protected:
  void SetUp() override {
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    std::strcpy(g_matchRenderData.sides[0].name, "Home United");
    std::strcpy(g_matchRenderData.sides[1].name, "Away Rovers");
    SCORETEXT_init();
    // The zeroed data has the display off, and SCORETEXT_updateClock changes no text until this is
    // set.
    g_matchRenderData.timeShown = 1;
  }
  void TearDown() override { std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData); }
};

// Holds before the first update: a lone hyphen for score and clock, empty strings for the parts. A
// side past the two gives an empty string, not null.
TEST_F(ScoreTextTest, InitialTextsAndNames) {
  EXPECT_STREQ(HUD_getScoreText(), "-");
  EXPECT_STREQ(SCORETEXT_getClock(), "-");
  EXPECT_STREQ(SCORETEXT_getHome(), "");
  EXPECT_STREQ(SCORETEXT_getMinutes(), "");
  EXPECT_STREQ(SCORETEXT_getTeamName(0), "Home United");
  EXPECT_STREQ(SCORETEXT_getTeamName(1), "Away Rovers");
  EXPECT_STREQ(SCORETEXT_getTeamName(2), "");
}

TEST_F(ScoreTextTest, GoalsAreAlignedAroundTheHyphen) {
  // Home is right-aligned and away left-aligned in two columns each, so the text stays 7 long with
  // the hyphen at index 3. 123 keeps its last two digits, 23, and -2 shows as 0.
  const struct {
    int32_t home, away;
    const char *score, *homeText, *awayText;
  } cases[] = {{3, 12, " 3 - 12", "3", "12"}, {10, 0, "10 - 0 ", "10", "0"}, {0, 0, " 0 - 0 ", "0", "0"},
               {123, 7, "23 - 7 ", "23", "7"}, {-2, 99, " 0 - 99", "0", "99"}};
  for (const auto& c : cases) {
    g_matchRenderData.sides[0].goals = c.home;
    g_matchRenderData.sides[1].goals = c.away;
    SCORETEXT_updateClock();
    EXPECT_STREQ(HUD_getScoreText(), c.score) << c.home << "-" << c.away;
    EXPECT_STREQ(SCORETEXT_getHome(), c.homeText);
    EXPECT_STREQ(SCORETEXT_getAway(), c.awayText);
    EXPECT_EQ(std::strlen(HUD_getScoreText()), 7u);
  }
}

TEST_F(ScoreTextTest, TheClockShowsOneToThreeMinuteDigits) {
  // Seconds are padded to two digits, minutes are not: 6005 is 100 * 60 + 5, so "100:05".
  const struct {
    int32_t seconds;
    const char *clock, *minutes, *secs;
  } cases[] = {{125, "2:05", "2", "05"}, {725, "12:05", "12", "05"}, {6005, "100:05", "100", "05"},
               {0, "0:00", "0", "00"}, {5999, "99:59", "99", "59"}};
  for (const auto& c : cases) {
    g_matchRenderData.clock[0] = c.seconds;
    SCORETEXT_updateClock();
    EXPECT_STREQ(SCORETEXT_getClock(), c.clock) << c.seconds;
    EXPECT_STREQ(SCORETEXT_getMinutes(), c.minutes) << c.seconds;
    EXPECT_STREQ(SCORETEXT_getSeconds(), c.secs) << c.seconds;
  }
  // Nothing changes while the score display is off, the score included.
  g_matchRenderData.timeShown = 0;
  // An update let through would give "1:01" and " 4 - 0 "; the last case's texts must stand
  // instead.
  g_matchRenderData.clock[0] = 61;
  g_matchRenderData.sides[0].goals = 4;
  SCORETEXT_updateClock();
  EXPECT_STREQ(SCORETEXT_getClock(), "99:59");
  EXPECT_STREQ(HUD_getScoreText(), " 0 - 0 ");
}

TEST_F(ScoreTextTest, TheSceneInstanceCallbackKeepsItsFirstPart) {
  SGSM::ModelInstance instance;
  SGSM::PartModel part;
  RM_storeSceneInstance(&instance);
  EXPECT_EQ(RM_getStoredPartModel(), nullptr);
  instance.parts[0] = &part;
  instance.partCount = 1;
  RM_storeSceneInstance(&instance);
  EXPECT_EQ(RM_getStoredPartModel(), &part);
  // A null instance clears the kept part.
  RM_storeSceneInstance(nullptr);
  EXPECT_EQ(RM_getStoredPartModel(), nullptr);
}

TEST_F(ScoreTextTest, TheSceneFindsEachCallbackByItsBindingName) {
  // Ties the binding table to the lookup: a name changed on one side only fails here.
  for (int32_t index : {177, 178, 240, 241, 253, 254}) {
    const SceneBinding& b = SCENEBINDING_get(index);
    EXPECT_EQ(b.kind, SCENEBINDING_CALLBACK) << index;
    EXPECT_NE(SCORETEXT_findSceneCallback(b.name), nullptr) << b.name;
  }
  EXPECT_EQ(SCORETEXT_findSceneCallback("RM_setCameraPerspective"), nullptr);
  // Through the scene's form: the clock callback updates the texts, the instance callback keeps a part.
  g_matchRenderData.clock[0] = 725;
  // The clock callback works from g_matchRenderData, so null arguments will do.
  SCORETEXT_findSceneCallback("SCORETEXT_updateClock")(nullptr, nullptr);
  EXPECT_STREQ(SCORETEXT_getClock(), "12:05");
  SGSM::ModelInstance instance;
  SGSM::PartModel part;
  instance.parts[0] = &part;
  instance.partCount = 1;
  SCORETEXT_findSceneCallback("RM_storeSceneInstance")(&instance, nullptr);
  EXPECT_EQ(RM_getStoredPartModel(), &part);
}

}  // namespace

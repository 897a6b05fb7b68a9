// The location tags: what a header's words make of the points, the lookup order across slots, and the
// reader's bounds on names, short point lists and counts; the file of the stadium through the scene's files.
#include <gtest/gtest.h>

#include "foundation/tunables/game_keys.h"
#include "scene/effects/tests/effects_fixture.h"
#include "scene/graph/tests/scene_files_double.h"
#include "scene/match/match_assets.h"

namespace tags_test {

using effectstest::EffectsTest;

class TagsTest : public EffectsTest {};

TEST_F(TagsTest, TheHeaderWordsGiveTheStrideAndTheNumbersEachLineHolds) {
  ASSERT_TRUE(Tags(File(3,
                        "AtmosGlowA 3 Position\n1 2 3\n4 5 6\n7 8 9\n"
                        "LightGlowA 2 Position Direction\n1 2 3 0 0 1\n4 5 6 0 1 0\n"
                        "Bare 2\n1 1 1\n2 2 2\n")));
  struct Case {
    const char* name;
    int32_t count, stride, layout;
    float last;  // the last number of the last point
  } cases[] = {{"AtmosGlowA", 3, 12, 1, 9.0f}, {"LightGlowA", 2, 24, 3, 0.0f}};
  for (const Case& c : cases) {
    int32_t count = -1, stride = -1, layout = -1;
    const float* p = TAG_find(c.name, &count, &stride, &layout);
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
    EXPECT_EQ(stride, c.stride) << c.name;
    EXPECT_EQ(layout, c.layout) << c.name;
    EXPECT_EQ(p[c.count * c.stride / 4 - 1], c.last) << c.name;
  }
  const float* light = TAG_find("LightGlowA", nullptr, nullptr, nullptr);
  EXPECT_EQ(light[3], 0.0f);
  EXPECT_EQ(light[5], 1.0f);
  EXPECT_EQ(light[10], 1.0f);
  // Neither word: nothing is stored, yet its two lines are consumed (the file's last tag is whole).
  int32_t count = -1, stride = -1, layout = -1;
  EXPECT_EQ(TAG_find("Bare", &count, &stride, &layout), nullptr);
  EXPECT_EQ(stride, 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(layout, 0);
  EXPECT_EQ(TAG_reportedLines(), 0);
  EXPECT_EQ(TAG_find("Missing", &count, &stride, &layout), nullptr);
  EXPECT_EQ(count + stride + layout, 0);
}

TEST_F(TagsTest, ANameHeldInTwoSlotsIsFoundInTheEarlierSlot) {
  ASSERT_TRUE(Tags(File(1, "Sun 1 Position\n1 1 1\n")));
  ASSERT_TRUE(Tags(File(2, "Other 1 Position\n5 5 5\nSun 1 Position\n2 2 2\n")));
  EXPECT_EQ(TAG_find("Sun", nullptr, nullptr, nullptr)[0], 1.0f);
  EXPECT_EQ(TAG_find("Other", nullptr, nullptr, nullptr)[0], 5.0f);
  EXPECT_EQ(TAG_slotTagCount(1), 2);
  // The quad lookup fails as soon as one corner is missing.
  float corners[4][3];
  const char* names[4] = {"Sun", "Other", "Sun", "Gone"};
  EXPECT_FALSE(TAG_findQuad(corners, names));
  names[3] = "Other";
  EXPECT_TRUE(TAG_findQuad(corners, names));
  EXPECT_EQ(corners[1][0], 5.0f);
  // Every slot taken: the next file finds no room.
  for (int32_t i = 2; i < TAG_SLOTS; ++i) ASSERT_TRUE(Tags(File(1, "Filler 1 Position\n0 0 0\n")));
  EXPECT_FALSE(Tags(File(1, "Late 1 Position\n1 1 1\n")));
  TAG_releaseAll();
  EXPECT_EQ(TAG_find("Sun", nullptr, nullptr, nullptr), nullptr);
}

TEST_F(TagsTest, BadLinesAreReportedAndCutWhereTheyAre) {
  const std::string longName(40, 'N');
  ASSERT_TRUE(Tags(File(4,
                        longName + " 1 Position\n1 2 3\n"
                        "Short 3 Position\n1 2 3\n"
                        "Next 1 Position\n4 5 6\n"
                        "Huge 2000000000 Position\n7 8 9\n")));
  // The name is cut to 31 characters.
  EXPECT_NE(TAG_find(longName.substr(0, 31).c_str(), nullptr, nullptr, nullptr), nullptr);
  // The second line of "Short" is the next header: "Short" keeps one point and "Next" is read whole.
  int32_t count = 0;
  ASSERT_NE(TAG_find("Short", &count, nullptr, nullptr), nullptr);
  EXPECT_EQ(count, 1);
  const float* next = TAG_find("Next", &count, nullptr, nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next[0], 4.0f);
  // A count far beyond the file takes only the lines there are.
  ASSERT_NE(TAG_find("Huge", &count, nullptr, nullptr), nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(TAG_reportedLines(), 3);
  TAG_releaseAll();
  // A count line that does not scan, or a negative one, reads nothing.
  EXPECT_FALSE(Tags("tags\n"));
  EXPECT_FALSE(Tags("-3\n"));
  EXPECT_FALSE(Tags(""));
}

TEST_F(TagsTest, TheStadiumsFileIsReadThroughTheScenesFilesWhenTheFileSystemHasNone) {
  scenetest::MemoryFiles files;
  SGSM_setSceneFiles(&files);
  char name[64];
  std::snprintf(name, sizeof name, "data/tag-%d-%d.loc", static_cast<int>(kStadium.Get()),
                static_cast<int>(MATCHASSETS_getLightingSet()));
  const std::string text = File(1, "Sun 1 Position\n1 2 3\n");
  files.disk[name] = std::vector<uint8_t>(text.begin(), text.end());
  TAG_load(true);
  EXPECT_TRUE(files.requested.empty());
  TAG_load(false);
  files.Run();
  EXPECT_NE(TAG_find("Sun", nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(files.released, 1);
  TAG_releaseAll();
  files.disk.clear();
  TAG_load(false);
  files.Run();
  EXPECT_EQ(TAG_find("Sun", nullptr, nullptr, nullptr), nullptr);
  SGSM_setSceneFiles(nullptr);
}

}  // namespace tags_test

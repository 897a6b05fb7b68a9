// The stadium module: which cull groups a name joins and the bound of a group, the groups' visibility,
// the camera box's hysteresis, the board cycle, the corner flags with and without their switch, the
// texture variants and the view value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "match/tests/match_fixture.h"
#include "scene/core/immediate.h"
#include "scene/interface.h"
#include "scene/match/render_data.h"
#include "scene/stadium/links.h"
#include "scene/stadium/stadium.h"
#include "scene/stadium/tests/pitch_fixture.h"

namespace stadium_test {

// Group g is bit g, so Bits({1, 4}) is 2 + 16 = 18.
uint32_t Bits(std::initializer_list<int> groups) {
  uint32_t b = 0;
  for (int g : groups) b |= 1u << g;
  return b;
}

// What follows STDCULL is matched from its start: N, S, W, L and X join groups 4, 5, 7, 8 and 9,
// while NE, NW and SE join a corner group besides the group of their first letter. The match is
// case-sensitive, and one name can carry several marks.
TEST(StadiumCull, NamesJoinTheGroupsTheirTextBegins) {
  const struct {
    std::string name;
    uint32_t groups;
  } cases[] = {
      {"standA0_STDCULLN", Bits({4})},
      {"corner_STDCULLNW", Bits({1, 4})},
      {"corner_STDCULLNE", Bits({0, 4})},
      {"corner_STDCULLSE", Bits({2, 5})},
      {"track_STDCULLX", Bits({9})},
      {"a_STDCULLL_b_STDCULLW", Bits({8, 7})},
      {"stdcullN", 0},
      {"plain", 0},
      {"STDCULL", 0},
      // Only the first ten occurrences are read.
      {[] {
         std::string s;
         for (int i = 0; i < 10; ++i) s += "STDCULLQ";
         return s + "STDCULLE";
       }(),
       0},
  };
  for (const auto& c : cases) EXPECT_EQ(STADIUM_cullGroupsOfName(c.name.c_str()), c.groups) << c.name;
}

// Stands for a geometry part's record, of which byte 2, the visibility, matters here. It starts
// visible, so a part that no group holds stays so.
struct Part {
  uint8_t record[4] = {0, 0, 1, 0};
  bool Visible() const { return record[2] != 0; }
};

class StadiumCullGroups : public testing::Test {
 protected:
  void SetUp() override {
    STADIUM_resetCullGroups();
    SGR_clearDebugText();
  }
  // The groups hold pointers to Part objects on the test's stack, so they must be emptied before
  // another test updates the visibility.
  void TearDown() override {
    STADIUM_resetCullGroups();
    SGR_clearDebugText();
  }
  void Add(const char* name, Part* part, float x) {
    const float lo[3] = {x, 0, 0}, hi[3] = {x + 1, 1, 1};
    STADIUM_addCullPart(name, part->record, lo, hi);
  }
};

TEST_F(StadiumCullGroups, ATwentiethPartIsLeftOutVisibleAndTheGroupNamedOnce) {
  Part parts[21];
  for (int i = 0; i < 21; ++i) Add("seg_STDCULLN", &parts[i], static_cast<float>(i));
  const StadiumCullGroup& g = STADIUM_cullGroup(4);
  EXPECT_EQ(g.count, STADIUM_CULL_PARTS);
  // The box grew over the 19 parts kept only.
  EXPECT_EQ(g.minimum[0], 0.0f);
  EXPECT_EQ(g.maximum[0], 19.0f);
  int warnings = 0;
  for (int i = 0; i < SGR_LOG_LINES; ++i)
    if (std::strstr(SGR_logLine(i), "cull group N ")) ++warnings;
  EXPECT_EQ(warnings, 1);
  // A box test that fails for every group hides the 19 parts held. The two left out are in no
  // list, so nothing clears their flag.
  STADIUM_updateGroupVisibility(1, [](const float*, const float*) { return false; });
  for (int i = 0; i < 19; ++i) EXPECT_FALSE(parts[i].Visible()) << i;
  EXPECT_TRUE(parts[19].Visible());
  EXPECT_TRUE(parts[20].Visible());
}

TEST_F(StadiumCullGroups, GroupsXAndLAndThePartInTwoGroups) {
  Part always, benches, corner, north;
  Add("track_STDCULLX", &always, 0);
  Add("benches_STDCULLL", &benches, 0);
  Add("corner_STDCULLNE", &corner, 100);  // groups 0 and 4
  Add("stand_STDCULLN", &north, 0);       // group 4
  // Group 0's box lies at x >= 100: it fails; group 4's box holds x 0..101: it passes.
  const StadiumBoxTest test = [](const float* lo, const float*) { return lo[0] < 50.0f; };
  // Groups are worked through by rising number and each one writes its answer into its parts, so a
  // part in two groups ends with the higher group's answer: group 0 hides the corner, group 4
  // shows it again.
  STADIUM_updateGroupVisibility(0, test);
  EXPECT_TRUE(always.Visible());
  EXPECT_FALSE(benches.Visible());  // hidden in situation 0 whatever the box
  EXPECT_TRUE(corner.Visible());    // the later group's answer
  EXPECT_TRUE(north.Visible());
  STADIUM_updateGroupVisibility(3, [](const float*, const float*) { return false; });
  EXPECT_TRUE(always.Visible());
  EXPECT_FALSE(benches.Visible());
  EXPECT_FALSE(corner.Visible());
  STADIUM_updateGroupVisibility(3, [](const float*, const float*) { return true; });
  EXPECT_TRUE(benches.Visible());  // tested like the others outside situation 0
}

StadiumView View(float fieldOfView) {
  StadiumView v{};
  v.displayWidth = 640, v.displayHeight = 480, v.windowWidth = 640, v.windowHeight = 480, v.aspect = 4.0f / 3.0f;
  v.fieldOfView = fieldOfView, v.farDistance = 20000, v.nearDistance = 50;
  return v;
}

// The box takes 6 more than the view's angle when it has to widen, so small zooms do not rebuild
// it: 30 gives 36, which then serves 30 to 36. The distances get a margin too, 20000 + 100 and 50
// + 200.
TEST(StadiumCameraBox, FieldOfViewHysteresis) {
  STADIUM_resetCameraBox();
  float fov = 0, far = 0, near = 0;
  EXPECT_TRUE(STADIUM_updateCameraBox(View(30)));
  STADIUM_getCameraBox(&fov, &far, &near);
  EXPECT_EQ(fov, 36.0f);
  EXPECT_EQ(far, 20100.0f);
  EXPECT_EQ(near, 250.0f);
  for (float f : {30.0f, 31.0f, 33.5f, 36.0f}) {
    EXPECT_FALSE(STADIUM_updateCameraBox(View(f))) << f;
    STADIUM_getCameraBox(&fov, nullptr, nullptr);
    EXPECT_EQ(fov, 36.0f) << f;
  }
  EXPECT_TRUE(STADIUM_updateCameraBox(View(37)));
  STADIUM_getCameraBox(&fov, nullptr, nullptr);
  EXPECT_EQ(fov, 43.0f);
  // Widening past 36 gave 37 + 6 = 43; coming down from there the box takes 30 itself, without the
  // 6.
  EXPECT_TRUE(STADIUM_updateCameraBox(View(30)));
  STADIUM_getCameraBox(&fov, nullptr, nullptr);
  EXPECT_EQ(fov, 30.0f);
  // A moved window rebuilds though the distances held.
  StadiumView moved = View(30);
  moved.windowX = 8;
  EXPECT_TRUE(STADIUM_updateCameraBox(moved));
  EXPECT_FALSE(STADIUM_updateCameraBox(moved));
}

TEST(StadiumBoards, ACycleLasts901TicksAndScrollsInItsFirst120) {
  BOARDS_init();
  float v[4][4] = {};
  StadiumBoards& b = BOARDS_state();
  for (int i = 0; i < 4; ++i) b.values[i] = v[i];
  const int start = 500;
  BOARDS_step(start);
  EXPECT_EQ(b.state, 1);
  EXPECT_EQ(b.start, start);
  // Half of the 120 scroll ticks moves the value by half of one panel's third: 60 / 120 / 3 =
  // 0.1667.
  BOARDS_step(start + 60);
  EXPECT_FLOAT_EQ(v[0][1], 0.5f / 3.0f);
  EXPECT_FLOAT_EQ(v[3][1], v[1][1]);
  BOARDS_step(start + 120);
  EXPECT_EQ(b.state, 1);
  EXPECT_FLOAT_EQ(v[1][1], 1.0f / 3.0f);
  BOARDS_step(start + 121);
  EXPECT_EQ(b.state, 2);
  EXPECT_EQ(b.panel, 1);
  EXPECT_FLOAT_EQ(v[2][1], 1.0f / 3.0f);
  BOARDS_step(start + 900);
  EXPECT_EQ(b.state, 2);
  // Tick 901 only ends the cycle; the next step, at 902, begins another and records its own start.
  BOARDS_step(start + 901);
  EXPECT_EQ(b.state, 0);
  BOARDS_step(start + 902);
  EXPECT_EQ(b.start, start + 902);
  // The second panel scrolls from where the first stopped; after the third the first comes back.
  BOARDS_step(start + 902 + 60);
  EXPECT_FLOAT_EQ(v[0][1], 1.5f / 3.0f);
  // Set by hand to skip a cycle. The end of this scroll goes from panel 2 back to 0, with the
  // value at 3 / 3 = 1.
  b.panel = 2;
  BOARDS_step(start + 902 + 121);
  EXPECT_EQ(b.panel, 0);
  EXPECT_FLOAT_EQ(v[0][1], 1.0f);
}

// The first character goes into the top byte, so "ltr0" becomes 0x6C747230.
uint32_t Code(const char* s) {
  return static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16 | static_cast<uint32_t>(s[2]) << 8 |
         static_cast<uint32_t>(s[3]);
}

class StadiumCornerFlags : public testing::Test {
 protected:
  void SetUp() override {
    stadiumtest::ClearRenderDataWithPitch(3000, 5000);
  }
  // The record begins with a 4x4 float matrix whose elements 12 to 14 are the flag's position.
  const float* Matrix(int i) { return reinterpret_cast<const float*>(g_matchRenderData.cornerFlagRecords[i]); }
  uint32_t Texture(int i) { return static_cast<uint32_t>(g_matchRenderData.cornerFlagRecords[i][20]); }
};

TEST_F(StadiumCornerFlags, PlacedAtTheCornersAndWavingEveryTenTicks) {
  matchtest::ScopedTunables t({{"RMCONFIG_DATA/CORNERFLAGS_DISABLED", 0}});
  CORNERFLAGS_init(nullptr, nullptr);
  const float at[4][2] = {{1500, 2500}, {-1500, 2500}, {-1500, -2500}, {1500, -2500}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(Matrix(i)[12], at[i][0]) << i;
    EXPECT_FLOAT_EQ(Matrix(i)[13], 0.0f) << i;
    EXPECT_FLOAT_EQ(Matrix(i)[14], at[i][1]) << i;
    EXPECT_EQ(Texture(i), Code("aglf"));
  }
  // A quarter turn about x: the flag's y axis lies along -z or +z, its z along y.
  EXPECT_NEAR(std::abs(Matrix(0)[6]), 1.0f, 1e-6f);
  // The texture changes once ten ticks have passed since the last change: 100 changes it, 109 does
  // not, 110 does. The steps at 120 and 130 then bring back the first code.
  CORNERFLAGS_step(100);
  EXPECT_EQ(Texture(3), Code("bglf"));
  CORNERFLAGS_step(109);
  EXPECT_EQ(Texture(0), Code("bglf"));
  CORNERFLAGS_step(110);
  EXPECT_EQ(Texture(0), Code("cglf"));
  CORNERFLAGS_step(120);
  CORNERFLAGS_step(130);
  EXPECT_EQ(Texture(2), Code("aglf"));
}

TEST_F(StadiumCornerFlags, SwitchedOffTheyNeverChange) {
  matchtest::ScopedTunables t({{"RMCONFIG_DATA/CORNERFLAGS_DISABLED", 1}});
  // Each word gets a value of its own, such as 2005 for word 5 of flag 2, so a stray write shows
  // in the comparison.
  for (int i = 0; i < 4; ++i)
    for (int w = 0; w < 24; ++w) g_matchRenderData.cornerFlagRecords[i][w] = 1000 * i + w;
  decltype(g_matchRenderData.cornerFlagRecords) before;
  std::memcpy(before, g_matchRenderData.cornerFlagRecords, sizeof before);
  CORNERFLAGS_init(nullptr, nullptr);
  for (int now : {0, 10, 20, 1000}) CORNERFLAGS_step(now);
  EXPECT_EQ(std::memcmp(before, g_matchRenderData.cornerFlagRecords, sizeof before), 0);
}

TEST(StadiumVariants, TwoAdvancesAtMost) {
  STADIUM_resetTextureVariant();
  EXPECT_EQ(g_matchRenderData.stadiumVariantAdvance, 0);
  for (uint32_t c : g_matchRenderData.stadiumVariantCodes) EXPECT_EQ(c, Code("ltr0"));
  // The third call changes nothing: the digit and the counter stop at 2.
  for (int i = 0; i < 3; ++i) STADIUM_advanceTextureVariant();
  EXPECT_EQ(g_matchRenderData.stadiumVariantAdvance, 2);
  for (uint32_t c : g_matchRenderData.stadiumVariantCodes) EXPECT_EQ(c, Code("ltr2"));
}

TEST(StadiumView, ValueFromTheCameraAndFromTheFlow) {
  const struct {
    float height, fieldOfView;
    int32_t value;
  } cases[] = {
      // r = 1, t = 1 - 0.715 * -0.3 > 1: u = 1.2145; -(sqrt(1.25) * 38 + 52) * u = -114.76
      {140.0f, 1.0f, -114},
      // A low, wide camera: u = 1, -(sqrt(0.35) * 38 + 57.4) = -79.88
      {10.0f, 1.4f, -79},
      // r = 5 through a very narrow lens (u = 1.4): -1.4 * (sqrt(5.25) * 38 + 28) = -161.1.
      {700.0f, 0.0f, -160},
      // Very high: -6r outweighs the rest and the value comes out positive.
      {14000.0f, 1.3f, -70},
  };
  float cam[12] = {};
  for (const auto& c : cases) {
    cam[1] = c.height;
    cam[9] = c.fieldOfView;
    // The value drops its fraction toward zero, as the first two rows show: -114.76 gives -114 and
    // -79.88 gives -79.
    EXPECT_EQ(STADIUM_viewValue(cam), c.value) << c.height << " " << c.fieldOfView;
  }
  StadiumLinks links;
  // A last mode of 0 gives the fixed view -130, while the -95 set further down is taken as it is.
  links.lastCameraMode = [] { return 0; };
  STADIUM_setLinks(&links);
  STADIUM_updateCamera();
  EXPECT_EQ(g_matchRenderData.stadiumView, -130);
  EXPECT_FLOAT_EQ(g_matchRenderData.pitchMatrix[13], 0.5f);
  EXPECT_FLOAT_EQ(g_matchRenderData.pitchMatrix[10], 1.0f);
  links.lastCameraMode = [] { return -95; };
  STADIUM_setLinks(&links);
  STADIUM_updateCamera();
  EXPECT_EQ(g_matchRenderData.stadiumView, -95);
  // The last mode still answers -95, so scheme 9 takes precedence over it and the value comes from
  // cameraView, as in the table's first row.
  links.cameraScheme = [] { return 9; };
  STADIUM_setLinks(&links);
  g_matchRenderData.cameraView[1] = 140.0f;
  g_matchRenderData.cameraView[9] = 1.0f;
  STADIUM_updateCamera();
  EXPECT_EQ(g_matchRenderData.stadiumView, -114);
  STADIUM_setLinks(nullptr);
}

}  // namespace stadium_test

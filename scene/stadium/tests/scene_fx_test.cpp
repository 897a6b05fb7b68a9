// The scene-effects and skin files: the four fog forms and the lines that match none, the clamps, the
// overlay blocks and what a short file leaves; the skin file's fixed order; which files a match asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "match/tests/match_fixture.h"
#include "scene/graph/tests/scene_files_double.h"
#include "scene/match/render_data.h"
#include "scene/stadium/scene_fx.h"

namespace scene_fx_test {

// What one parse gave: the parser's return value beside the switch and the descriptor it wrote.
struct Fog {
  bool matched, on;
  SGR_FogDesc d;
};

// Everything starts at 0 except the fourth component of each colour. The marks 77 and 88 survive
// where the parser leaves that component alone, which tells a form that keeps the caller's value
// from one that supplies or clears it.
Fog Read(const char* line) {
  Fog f{};
  f.d.colour1[3] = 77;  // value 4 before the line
  f.d.colour2[3] = 88;  // value 8
  f.matched = SceneFx_parseFogLine(line, &f.d, &f.on);
  return f;
}

// The count of numbers picks the form: 15, 14, 12 or 8. Counting from 0, the full line holds the
// switch, two colours at 1 to 4 and 5 to 8, the start and end fractions, the scale, the unused
// value at 12, the density and the mode.
TEST(SceneFxFog, TheFourFormsAndLinesThatMatchNone) {
  Fog f = Read("1 10 20 30 40 50 60 70 80 0.1 0.5 0.25 0.75 0.3 2");
  ASSERT_TRUE(f.matched);
  EXPECT_TRUE(f.on);
  EXPECT_EQ(f.d.colour1[0], 10u);
  EXPECT_EQ(f.d.colour1[3], 40u);
  EXPECT_EQ(f.d.colour2[0], 50u);
  EXPECT_EQ(f.d.colour2[3], 80u);
  EXPECT_FLOAT_EQ(f.d.startFraction, 0.1f);
  EXPECT_FLOAT_EQ(f.d.endFraction, 0.5f);
  EXPECT_FLOAT_EQ(f.d.scale, 0.25f);
  EXPECT_FLOAT_EQ(f.d.unused, 0.75f);
  EXPECT_FLOAT_EQ(f.d.density, 0.3f);
  EXPECT_EQ(f.d.mode, 2);

  f = Read("1 10 20 30 40 50 60 70 80 0.1 0.5 0.25 0.3 2");  // 14: value 12 becomes 0
  ASSERT_TRUE(f.matched);
  EXPECT_FLOAT_EQ(f.d.scale, 0.25f);
  EXPECT_FLOAT_EQ(f.d.unused, 0.0f);
  EXPECT_FLOAT_EQ(f.d.density, 0.3f);

  f = Read("0 10 20 30 50 60 70 0.1 0.5 0.25 0.3 1");  // 12: values 4 and 8 kept
  ASSERT_TRUE(f.matched);
  EXPECT_FALSE(f.on);
  EXPECT_EQ(f.d.colour1[3], 77u);
  EXPECT_EQ(f.d.colour2[0], 50u);
  EXPECT_EQ(f.d.colour2[2], 70u);
  EXPECT_EQ(f.d.colour2[3], 88u);
  EXPECT_EQ(f.d.mode, 1);

  f = Read("1 10 20 30 0.1 0.5 0.3 3\r");  // 8: values 5..7 copy the colour
  ASSERT_TRUE(f.matched);
  EXPECT_EQ(f.d.colour2[0], 10u);
  EXPECT_EQ(f.d.colour2[1], 20u);
  EXPECT_EQ(f.d.colour2[2], 30u);
  EXPECT_FLOAT_EQ(f.d.scale, 0.0f);
  EXPECT_EQ(f.d.mode, 3);

  for (const char* none : {"1 10 20 30 40 50 60 70 80 0.1 0.5 0.25 0.3",  // 13 numbers
                           "1 10 20 30 40 50 60 70 80 0.1 0.5 0.25 0.75 0.3 2 9", "1 2 3", "", "fog on",
                           "1 10 20 30 0.1 0.5 0.3 3 trailing"}) {
    // Read sets its marks afresh for each line, so the 0 expected in colour1[3] proves that a
    // refused line clears the descriptor; 77 would mean it had been left as it was.
    f = Read(none);
    EXPECT_FALSE(f.matched) << none;
    EXPECT_FALSE(f.on) << none;
    EXPECT_EQ(f.d.colour1[3], 0u) << none;
    EXPECT_EQ(f.d.startFraction, 0.0f) << none;
  }
}

TEST(SceneFxFog, Clamps) {
  const struct {
    const char* line;
    bool on;
    // A component is held to 255 after an unsigned reading, so 300 and -1 both give 255, and so
    // does -400 as value 4. The 8-number lines carry no value 4 and keep the mark 77.
    uint32_t red, value4;
    // The end is held to 0.01..4 and the start is kept at least 0.01 below it: 0.5 against an end
    // of 0.3 becomes 0.29, and 1.5 against 0.001 becomes 0.01 - 0.01 = 0. A start or density of
    // nan reads as 0.
    float start, end, density;
    int32_t mode;
  } cases[] = {
      {"1 10 20 30 0.5 0.3 0.3 0", true, 10, 77, 0.29f, 0.3f, 0.3f, 0},
      {"5 300 20 30 -1 9 2 7", true, 255, 77, 0.0f, 4.0f, 1.0f, 3},
      {"-3 -1 20 30 1.5 0.001 -0.5 -2", false, 255, 77, 0.0f, 0.01f, 0.0f, 0},
      {"1 10 20 30 nan 0.5 nan 1", true, 10, 77, 0.0f, 0.5f, 0.0f, 1},
      {"1 10 20 30 -400 50 60 70 900 0.1 0.5 0 0 0.3 0", true, 10, 255, 0.1f, 0.5f, 0.3f, 0},
  };
  for (const auto& c : cases) {
    const Fog f = Read(c.line);
    ASSERT_TRUE(f.matched) << c.line;
    EXPECT_EQ(f.on, c.on) << c.line;
    EXPECT_EQ(f.d.colour1[0], c.red) << c.line;
    EXPECT_EQ(f.d.colour1[3], c.value4) << c.line;
    EXPECT_FLOAT_EQ(f.d.startFraction, c.start) << c.line;
    EXPECT_FLOAT_EQ(f.d.endFraction, c.end) << c.line;
    EXPECT_FLOAT_EQ(f.d.density, c.density) << c.line;
    EXPECT_EQ(f.d.mode, c.mode) << c.line;
  }
}

TEST(SceneFxFile, OverlaysExtentsAndShortFiles) {
  // The defaults go in first because the checks of unread blocks below rest on lighting set 0's
  // values.
  SceneFx_setDefaults(0);
  SceneFxState s = SceneFx_state();
  const std::string text =
      "1 10 20 30 0.1 0.5 0.3 3\n"
      "1 40 1 2 3 50 4 5 6 2\n"
      "0 9\n"
      "3.0 1.5\n"
      "0 0 0\n";
  SceneFx_parseEffects(text.data(), text.size(), &s);
  // The file gives alpha before red, green and blue, while the block stores them the other way
  // round: 40 1 2 3 becomes 3, 2, 1, 40. The switch stays first and the last number last.
  const int32_t grain[SCENEFX_OVERLAY_WORDS] = {1, 3, 2, 1, 40, 6, 5, 4, 50, 2};
  EXPECT_EQ(std::memcmp(s.grain, grain, sizeof grain), 0);
  // The gradient's line had two fields: the block as it was.
  EXPECT_EQ(s.gradient[SCENEFX_ON], 1);
  EXPECT_EQ(s.gradient[SCENEFX_ALPHA1], 136);
  EXPECT_FLOAT_EQ(s.grainExtentU, 3.0f);
  EXPECT_FLOAT_EQ(s.grainExtentV, 1.5f);

  // A file that stops inside its second line: the fog read, the grain left as it was.
  SceneFxState t = SceneFx_state();
  const std::string cut = "1 10 20 30 0.1 0.5 0.3 3\n1 40 1 2 3 50 4 5 6 2";
  SceneFx_parseEffects(cut.data(), cut.size(), &t);
  EXPECT_TRUE(t.fogOn);
  EXPECT_EQ(t.grain[SCENEFX_ALPHA1], 40);  // the lighting set 0's grain alpha
  // This word tells the two outcomes apart: the cut line has all ten numbers and lacks only its
  // newline, and reading it would have set 1 here, while its alpha of 40 equals the default.
  EXPECT_EQ(t.grain[SCENEFX_ON], 0);
  // A line longer than the line buffer is cut, never overrun.
  SceneFxState u = SceneFx_state();
  const std::string longLine = std::string(5000, '7') + "\n";
  SceneFx_parseEffects(longLine.data(), longLine.size(), &u);
  EXPECT_FALSE(u.fogOn);
}

TEST(SceneFxSkin, OnlyTheFirstLineLeavesTheRestOffAndBlack) {
  SceneFxSkin s{};
  const std::string one = "subsurfon 1\n";
  SceneFx_parseSkin(one.data(), one.size(), &s);
  EXPECT_EQ(s.subSurfaceOn, 1);
  EXPECT_EQ(s.specularOn, 0);
  EXPECT_EQ(s.rimOn, 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(s.specular.colour[k], 0.0f);
    EXPECT_EQ(s.rim[k], 0.0f);
    EXPECT_EQ(s.cutSceneRim[k], 0.0f);
  }
  EXPECT_EQ(s.subSurface[0], 0u);

  const std::string full =
      "subsurfon 1\ncolour 40 2 22\ndensity 60\nspecularon 2\ncolour 255 0 300\npower 20.0\n"
      "direction -0.7 -0.7 0.0\nbindToCamera 5\nCameraOffset 1 2 3\nrimon 1\ncolour 51 102 -1\n"
      "niscolour 255 255 255\n";
  SceneFx_parseSkin(full.data(), full.size(), &s);
  EXPECT_EQ(s.subSurface[3], 60u);
  EXPECT_EQ(s.specularOn, 0);  // on only for exactly 1
  EXPECT_FLOAT_EQ(s.specular.colour[0], 1.0f);
  EXPECT_FLOAT_EQ(s.specular.colour[2], 1.0f);  // 300 held to 255
  EXPECT_FLOAT_EQ(s.specular.colour[3], 20.0f);
  EXPECT_EQ(s.specular.bindToCamera, 1u);
  EXPECT_FLOAT_EQ(s.specular.cameraOffset[2], 3.0f);
  EXPECT_EQ(s.rimOn, 1);
  // Colours are divided by 255: 102 / 255 = 0.4.
  EXPECT_FLOAT_EQ(s.rim[1], 0.4f);
  EXPECT_FLOAT_EQ(s.rim[2], 1.0f);  // -1 read unsigned
  EXPECT_FLOAT_EQ(s.cutSceneRim[0], 1.0f);
}

TEST(SceneFxLoad, FilesAndFallBacks) {
  const auto none = [](const char*) { return false; };
  const auto all = [](const char*) { return true; };
  const auto plain = [](const char* n) { return std::string(n) == "scfx-4-1.txt"; };
  char fx[64], skin[64];
  // The effects name is tried with the lighting set, then with the third argument in its place,
  // then as the xxx file of the lighting set. The skin name falls back straight to its xx file.
  SceneFx_chooseFiles(4, 2, 1, all, fx, skin);
  EXPECT_STREQ(fx, "scfx-4-2.txt");
  EXPECT_STREQ(skin, "s_4_2.skn");
  SceneFx_chooseFiles(4, 2, 1, plain, fx, skin);
  EXPECT_STREQ(fx, "scfx-4-1.txt");
  SceneFx_chooseFiles(4, 2, 1, none, fx, skin);
  EXPECT_STREQ(fx, "scfx-xxx-2.txt");
  EXPECT_STREQ(skin, "s_xx_2.skn");
  // Lighting set 6 gets an empty effects name even though every file is reported present.
  SceneFx_chooseFiles(4, 6, 1, all, fx, skin);
  EXPECT_STREQ(fx, "");
  EXPECT_STREQ(skin, "s_4_6.skn");
}

TEST(SceneFxLoad, LightingSixLoadsOnlyTheSkinFile) {
  matchtest::ScopedTunables t({{"STADIUM", 3}});
  scenetest::MemoryFiles files;
  files.disk["s_3_6.skn"] = {'r', 'i', 'm', 'o', 'n', ' ', '1', '\n'};
  // The effects file is there on purpose, so that its absence from the requests comes from the
  // lighting set and not from a missing file.
  files.disk["scfx-3-6.txt"] = {'1', '\n'};
  SGSM::SceneFiles* before = SGSM_getSceneFiles();
  SGSM_setSceneFiles(&files);
  std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
  g_matchRenderData.lightingSet = 6;
  SceneFx_loadForMatch();
  files.Run();
  ASSERT_EQ(files.requested.size(), 1u);
  EXPECT_EQ(files.requested[0], "s_3_6.skn");
  EXPECT_EQ(files.released, 1);
  // The file's first line is "subsurfon": a line that reads otherwise leaves every value 0.
  EXPECT_EQ(SceneFx_state().skin.rimOn, 0);
  // The lighting set's grain colour was set before the files.
  EXPECT_EQ(SceneFx_state().grain[SCENEFX_RED1], 171);
  SGSM_setSceneFiles(before);
}

TEST(SceneFxFog, AppliedFogInModeZeroBecomesLinear) {
  SceneFx_setDefaults(0);
  SceneFx_state().fogOn = true;
  SceneFx_state().fog.mode = 0;
  SceneFx_applyFog(nullptr, nullptr);
  // The new mode is written back into the stored fog, and the second half shows that this happens
  // only while the fog is on.
  EXPECT_EQ(SceneFx_state().fog.mode, 3);
  SceneFx_state().fogOn = false;
  SceneFx_state().fog.mode = 0;
  SceneFx_applyFog(nullptr, nullptr);
  EXPECT_EQ(SceneFx_state().fog.mode, 0);
}

}  // namespace scene_fx_test

// The stadium light rig and the lighting files: coverage from a map made by the shape writer, the
// multipliers over the camera's height, frozen coefficients and their turn, the irradiance text read
// line by line and never past its end, the light file into the light sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/tunables/mirelin.h"
#include "qvgl/render/light_coefficients.h"
#include "scene/core/sgr.h"
#include "scene/graph/lighting.h"
#include "testkit/shape_writer.h"

namespace {

// An 8-bit coverage map of width x height texels, value(u, v) each.
template <typename F>
std::vector<uint8_t> coverageFile(int width, int height, F value) {
  // Texels are stored row by row, so (u, v) lies at v * width + u: in a 10 x 4 map, (3, 2) is byte
  // 23. The cast keeps eight bits, so a value above 255 would wrap.
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
  for (int v = 0; v < height; ++v)
    for (int u = 0; u < width; ++u) pixels[static_cast<size_t>(v * width + u)] = static_cast<uint8_t>(value(u, v));
  return testkit::ShapeFileWriter().add("covm", testkit::ShapeBuilder(100, width, height).pixels(pixels).build()).build();
}

// A global, because the height source's signature has no context argument. SetUp does not reset
// it, so a test that installs cameraHeight sets the height itself before it relies on the result.
float g_height = 10.0f;
bool cameraHeight(float* h) {
  *h = g_height;
  return true;
}

class LightingTest : public testing::Test {
 protected:
  void SetUp() override {
    // The rig is shared by the whole process, so a map or frozen coefficients left by an earlier
    // test are dropped before the defaults go in.
    LIGHTRIG_releaseCoverage();
    LIGHTRIG_unfreeze();
    LIGHTRIG_setDefaults();
    LIGHTING_setCameraHeightSource(nullptr);
    StadiumLightRig& rig = LIGHTRIG_get();
    // With both multipliers at 1 the camera height has no say and the coefficients come out
    // unscaled, so the blend test can compare with raw values such as 5.0 and -0.0450.
    rig.multiplierLow = rig.multiplierHigh = 1.0f;
    rig.multiplierLowPos = rig.multiplierHighPos = 0.0f;
  }
  void TearDown() override {
    // The map is the test's: let the rig forget it without giving it to the loader.
    LIGHTRIG_get().coverageData = nullptr;
    // The file vector is a local of the test body and already destroyed here. Both pointers are
    // cleared so that the release in the next SetUp finds nothing to give back.
    LIGHTRIG_get().coverageMap = nullptr;
    LIGHTRIG_clearPitchExtent();
    LIGHTRIG_unfreeze();
    LIGHTING_setCameraHeightSource(nullptr);
  }
  void TakeMap(std::vector<uint8_t>& file) {
    // The rig goes on reading the caller's vector, which therefore has to outlive the lookups. A
    // failed ASSERT leaves just this helper, not the calling test, and the extent then stays
    // unset.
    ASSERT_TRUE(LIGHTING_takeCoverageFile(file.data(), file.size()));
    LIGHTRIG_setPitchExtent(100.0f, 200.0f);
  }
};

TEST_F(LightingTest, CoverageMapsTheDarkestTexelToFullCoverAndClampsPointsOffThePitch) {
  // Columns run along the length from +z; rows across the width from -x. Texel value = 10 x column.
  std::vector<uint8_t> file = coverageFile(10, 4, [](int u, int) { return 10 * u; });
  TakeMap(file);
  EXPECT_EQ(LIGHTRIG_get().coverageMin, 0);
  EXPECT_EQ(LIGHTRIG_get().coverageMax, 90);
  // The extent's 200 is half the length: z = -199 gives (200 + 199) / 400 = 0.9975. Cover falls in
  // a straight line from 1 at the lowest texel to 0 at the highest. For z = 0 the column is 0.5 x
  // 0.99 x 10 = 4.95, so column 4 with texel 40, and the cover is 1 - 40 / 90 = 0.556.
  struct Case {
    float x, z, expected;
  } cases[] = {
      {0.0f, 199.0f, 1.0f},          // the +z end: column 0, the darkest
      {0.0f, -199.0f, 0.0f},         // 0.9975 x 0.99 x 10: column 9, the brightest
      {0.0f, 10000.0f, 1.0f},        // beyond the +z end: the border column
      {0.0f, -1.0e9f, 0.0f},         // beyond the -z end: the last column, the brightest
      {-1.0e9f, 0.0f, 1.0f - 40.0f / 90.0f},  // off the side: the first row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
    EXPECT_NEAR(LIGHTING_coverageAt({c.x, 0.0f, c.z}), c.expected, 1e-5f);
  }
}

TEST_F(LightingTest, AMapOfOneValueCoversEverywhereAndNoExtentOrNoMapCoversNothing) {
  // Lowest and highest texel are equal here, so there is no range to divide by. The result is full
  // cover, even at z = -300, beyond the end of the pitch.
  std::vector<uint8_t> flat = coverageFile(8, 8, [](int, int) { return 77; });
  TakeMap(flat);
  for (float z : {-300.0f, 0.0f, 150.0f}) EXPECT_EQ(LIGHTING_coverageAt({20.0f, 0.0f, z}), 1.0f);
  // Without the corner flags' position the map has no extent on the pitch.
  LIGHTRIG_clearPitchExtent();
  EXPECT_EQ(LIGHTING_coverageAt({20.0f, 0.0f, 0.0f}), 0.0f);
  LIGHTRIG_get().coverageMap = nullptr;
  LIGHTRIG_get().coverageData = nullptr;
  // The extent is put back so that the missing map alone accounts for the 0.
  LIGHTRIG_setPitchExtent(100.0f, 200.0f);
  EXPECT_EQ(LIGHTING_coverageAt({20.0f, 0.0f, 0.0f}), 0.0f);
}

TEST_F(LightingTest, ACoverageFileThatIsNotAWholeShapeFileIsRefused) {
  std::vector<uint8_t> file = coverageFile(8, 8, [](int u, int) { return u; });
  // The start of the file is intact, so it is the size passed in that shows the end is missing.
  std::vector<uint8_t> cut(file.begin(), file.end() - 10);
  EXPECT_FALSE(LIGHTING_takeCoverageFile(cut.data(), cut.size()));
  std::vector<uint8_t> junk(64, 0xAB);
  EXPECT_FALSE(LIGHTING_takeCoverageFile(junk.data(), junk.size()));
  EXPECT_EQ(LIGHTRIG_get().coverageMap, nullptr);
}

TEST_F(LightingTest, TheMultiplierFollowsTheCameraHeightBetweenItsTwoPositions) {
  StadiumLightRig& rig = LIGHTRIG_get();
  rig.multiplierLow = 2.0f, rig.multiplierHigh = 4.0f;
  rig.multiplierLowPos = 10.0f, rig.multiplierHighPos = 20.0f;
  LIGHTING_setCameraHeightSource(cameraHeight);
  // Between the two positions the multiplier is interpolated: height 15 lies halfway from 10 to
  // 20, which gives 2 + 0.5 x (4 - 2) = 3. Below 10 and above 20 it stays at the nearer end's
  // value.
  struct Case {
    float height, multiplier;
  } cases[] = {{5.0f, 2.0f}, {10.0f, 2.0f}, {15.0f, 3.0f}, {20.0f, 4.0f}, {50.0f, 4.0f}};
  for (const Case& c : cases) {
    g_height = c.height;
    // Cover is asked for, but without a map it is 0, so the default lit set comes through, scaled
    // by the multiplier alone.
    const float(*out)[4] = LIGHTING_computeAt({0, 0, 0}, true);
    EXPECT_FLOAT_EQ(out[0][0], c.multiplier * 1.0834f) << c.height;
    EXPECT_FLOAT_EQ(out[9][2], c.multiplier * 0.7217f) << c.height;
    EXPECT_EQ(out[3][3], 0.0f);
  }
  // Without a camera the height is 10.
  LIGHTING_setCameraHeightSource(nullptr);
  EXPECT_FLOAT_EQ(LIGHTING_computeAt({0, 0, 0}, false)[0][0], 2.0f * 1.0834f);
}

TEST_F(LightingTest, CoverageBlendsTheLitAndShadowedSets) {
  std::vector<uint8_t> flat = coverageFile(4, 4, [](int, int) { return 9; });
  TakeMap(flat);
  // One shadow coefficient gets a value the lit set does not have at that place. The flat map
  // gives cover 1, so 5.0 shows that the shadow set replaced the lit one entirely; with the flag
  // false the map is ignored.
  LIGHTRIG_get().irradianceShadow[2][1] = 5.0f;
  EXPECT_FLOAT_EQ(LIGHTING_computeAt({0, 0, 0}, true)[2][1], 5.0f);
  EXPECT_FLOAT_EQ(LIGHTING_computeAt({0, 0, 0}, false)[2][1], -0.0450f);
}

// Evaluates the ten coefficients as a quadratic polynomial in the direction n, for one colour
// channel. For n = (0.6, 0, 0.8) it is constant + 0.36 XX + 0.64 ZZ + 0.48 XZ + 0.6 X + 0.8 Z; the
// terms with y vanish.
float evaluate(const float c[10][4], const float n[3], int ch) {
  using L = LightCoefficients;
  return c[L::kConstant][ch] + c[L::kXX][ch] * n[0] * n[0] + c[L::kYY][ch] * n[1] * n[1] + c[L::kZZ][ch] * n[2] * n[2] +
         c[L::kXY][ch] * n[0] * n[1] + c[L::kXZ][ch] * n[0] * n[2] + c[L::kYZ][ch] * n[1] * n[2] + c[L::kX][ch] * n[0] +
         c[L::kY][ch] * n[1] + c[L::kZ][ch] * n[2];
}

TEST_F(LightingTest, FrozenCoefficientsAreMirroredFirstThenTurnedAndStayWhateverThePlace) {
  // Each row and channel gets its own value, from 0.10 in row 0 to 1.02 in row 9, so a swapped row
  // or channel cannot go unnoticed.
  float given[10][4];
  for (int k = 0; k < 10; ++k)
    for (int ch = 0; ch < 4; ++ch) given[k][ch] = ch == 3 ? 0.0f : 0.1f * static_cast<float>(k + 1) + 0.01f * ch;

  // Angle 0 without mirror: a plain copy.
  LIGHTING_setCoefficients(given, false, 0.0f);
  EXPECT_EQ(LIGHTRIG_get().frozen, 1);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(std::memcmp(LIGHTRIG_get().irradianceOut[k], given[k], 12), 0);

  // Mirror and a quarter turn: the same as a mirror in x followed by a turn by -0.25.
  LIGHTING_setCoefficients(given, true, 0.25f);
  // The angle is counted in whole turns, so a quarter is multiplied by two pi; it is negated
  // because the mirror has reversed the sense of the turn.
  const float theta = -0.25f * 6.2831853f;
  const float c = std::cos(theta), s = std::sin(theta);
  const float mirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float turn[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
  // Vectors are rows multiplied from the left, so mirror * turn mirrors first. The sums accumulate
  // in place and need the zeros to start from.
  float both[16] = {};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 4; ++j) both[4 * r + k] += mirror[4 * r + j] * turn[4 * j + k];
  LightCoefficients expected;
  std::memcpy(expected.c, given, sizeof expected.c);
  expected.Rotate(both);
  const float (*frozen)[4] = LIGHTRIG_get().irradianceOut;
  for (int k = 0; k < 10; ++k)
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(frozen[k][ch], expected.c[k][ch], 1e-5f) << k << "," << ch;
  // Its meaning: the light the frozen set gives along n x M is what the given set gave along n.
  const float n[3] = {0.6f, 0.0f, 0.8f};
  // Here (0.6, 0, 0.8) is mirrored to (-0.6, 0, 0.8) and then turned to about (-0.8, 0, -0.6).
  float moved[3] = {};
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j) moved[k] += n[j] * both[4 * j + k];
  EXPECT_NEAR(evaluate(frozen, moved, 0), evaluate(given, n, 0), 1e-4f);

  // While frozen, position and height change nothing and the light sets are not handed out.
  const SGR_LightSet before = SGR_getLightSet(1);
  LIGHTING_setCameraHeightSource(cameraHeight);
  g_height = 999.0f;
  float copy[10][4];
  // frozen points into the rig itself, so comparing with it after the next call would prove
  // nothing; the copy holds the earlier values.
  std::memcpy(copy, frozen, sizeof copy);
  EXPECT_EQ(std::memcmp(LIGHTING_computeAt({500, 0, -500}, true), copy, sizeof copy), 0);
  EXPECT_EQ(std::memcmp(&SGR_getLightSet(1), &before, sizeof before), 0);
  LIGHTING_clearCoefficients();
  EXPECT_NE(std::memcmp(LIGHTING_computeAt({0, 0, 0}, true), copy, sizeof copy), 0);
}

// Builds the first lines of a 43-line text: 1 to 10 are the named values, 12 to 21 the lit rows,
// 23 to 32 the shadow rows, and 11, 22 and 33 are blank. A row's first number is its line number,
// so lit row 0 must read 12 and shadow row 0 must read 23.5.
std::string irradianceText(int lines) {
  std::string t;
  const char* header[10] = {"irradMultiplierLow 0.5", "irradMultiplierHigh 1.5", "irradMultiplierLowPos 100",
                            "irradMultiplierHighPos 900", "rimShadowBias 1", "shadowScaleR 1", "shadowScaleG 1",
                            "shadowScaleB 1", "shadowToneDown 1", "irradianceScale 1.25"};
  for (int n = 1; n <= lines; ++n) {
    if (n <= 10) t += header[n - 1];
    else if (n >= 12 && n <= 21) t += std::to_string(n) + ", 0.5, -0.25";
    else if (n >= 23 && n <= 32) t += std::to_string(n) + ".5, 1, 2";
    else if (n >= 34) t += "7";
    t += "\n";
  }
  return t;
}

TEST_F(LightingTest, TheIrradianceTextIsReadLineByLine) {
  std::string text = irradianceText(43);
  // The replacement is also 23 characters long and has no line feed, so the later lines keep their
  // places.
  text.replace(text.find("irradMultiplierHigh 1.5"), 23, "something else entirely");
  std::vector<char> exact(text.begin(), text.end());  // no terminating zero: the reader stops at its end
  ASSERT_TRUE(LIGHTING_parseIrradiance(exact.data(), exact.size()));
  const StadiumLightRig& rig = LIGHTRIG_get();
  EXPECT_EQ(rig.multiplierLow, 0.5f);
  EXPECT_EQ(rig.multiplierHigh, 1.0f);  // its line did not match
  EXPECT_EQ(rig.multiplierLowPos, 100.0f);
  EXPECT_EQ(rig.multiplierHighPos, 900.0f);
  EXPECT_EQ(rig.irradianceScale, 1.25f);
  EXPECT_EQ(rig.irradianceLit[0][0], 12.0f);
  EXPECT_EQ(rig.irradianceLit[9][2], -0.25f);
  EXPECT_EQ(rig.irradianceShadow[0][0], 23.5f);
  EXPECT_EQ(rig.irradianceShadow[9][2], 2.0f);
  EXPECT_EQ(rig.irradianceShadow[9][3], 0.0f);
}

TEST_F(LightingTest, AnIrradianceTextThatEndsEarlyKeepsWhatWasRead) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"cut after line 20", irradianceText(20)},
      {"last line without its line feed", irradianceText(43).substr(0, irradianceText(43).size() - 1)},
      {"a zero byte", irradianceText(15) + std::string(1, '\0') + irradianceText(43)},
      {"a byte 255", irradianceText(15) + std::string(1, '\xFF') + "\n" + irradianceText(43)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LIGHTRIG_setDefaults();
    // The iterators carry an embedded zero byte along, which a copy through c_str() would cut off.
    std::vector<char> exact(c.text.begin(), c.text.end());
    EXPECT_FALSE(LIGHTING_parseIrradiance(exact.data(), exact.size()));
    EXPECT_EQ(LIGHTRIG_get().irradianceScale, 1.25f);
    EXPECT_EQ(LIGHTRIG_get().irradianceLit[0][0], 12.0f);
  }
  EXPECT_FALSE(LIGHTING_parseIrradiance(nullptr, 0));
}

TEST_F(LightingTest, FileNamesFollowTheLightingSet) {
  char name[32];
  // Sets 6 and 7 share a file, baked overrides the set number, and an unknown set such as 42 gets
  // the file of set 0.
  struct Case {
    int set;
    bool baked;
    const char* expected;
  } cases[] = {{0, false, "direct_od.ini"}, {5, false, "direct_rn.ini"}, {6, false, "direct_vz.ini"},
               {7, false, "direct_vz.ini"}, {3, true, "baked.ini"},     {42, false, "direct_od.ini"}};
  for (const Case& c : cases) {
    LIGHTING_lightFileName(c.set, c.baked, name, sizeof name);
    EXPECT_STREQ(name, c.expected) << c.set;
  }
}

TEST_F(LightingTest, TheLightFileSetsTheRigsLightsAndLeavesAbsentKeys) {
  // Static, because the database is one for the whole process and works in this block after the
  // test has returned.
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  Mirelin& db = Mirelin::Instance();
  if (!db.IsInitialised()) db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
  // The key's numbers are the set, the light and the component. Directions fill the row of the
  // light's number and colours the row three further on: COL_1_3_1 lands in lights[1][6][1]. The
  // direction (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
  const std::string text =
      "[LIGHTS]\nCOL_0_1_0 = 0.25\nCOL_0_1_2 = 0.75\nDIR_0_1_0 = 0\nDIR_0_1_1 = 3\nDIR_0_1_2 = 4\nCOL_1_3_1 = 0.5\n";
  LIGHTING_takeLightFile(text.data(), text.size());
  const StadiumLightRig& rig = LIGHTRIG_get();
  EXPECT_EQ(rig.lights[0][4][0], 0.25f);
  EXPECT_EQ(rig.lights[0][4][1], 1.0f);  // absent: the default stays
  EXPECT_EQ(rig.lights[0][4][2], 0.75f);
  EXPECT_FLOAT_EQ(rig.lights[0][1][1], 0.6f);  // normalised
  EXPECT_FLOAT_EQ(rig.lights[0][1][2], 0.8f);
  EXPECT_EQ(rig.lights[1][6][1], 0.5f);
  EXPECT_EQ(rig.lights[1][6][0], 0.1f);
  // The keys would otherwise stay in the shared database for later tests to find.
  for (const char* key : {"LIGHTS/COL_0_1_0", "LIGHTS/COL_0_1_2", "LIGHTS/DIR_0_1_0", "LIGHTS/DIR_0_1_1",
                          "LIGHTS/DIR_0_1_2", "LIGHTS/COL_1_3_1"})
    db.Remove(key);
}

TEST(SceneLightsTest, DefaultLightsFillTheBlockAndSlotThreeIsTheAmbient) {
  SGR_setDefaultLights();
  // A reference, so the later SGR_setLight calls show up in it without another fetch.
  const SGR_LightBlock& b = SGR_getLightBlock();
  const float length = std::sqrt(1.0f + 0.04f);
  EXPECT_FLOAT_EQ(b.dirX[0], 1.0f / length);
  EXPECT_FLOAT_EQ(b.dirY[0], 0.2f / length);
  EXPECT_FLOAT_EQ(b.colour[0][1], 0.93f);
  EXPECT_FLOAT_EQ(b.ambient[0], 0.2f);
  Vec3 d = {0, 0, 2};
  const float colour[4] = {0.1f, 0.2f, 0.3f, 1.0f};
  SGR_setLight(1, 3, &d, colour);
  EXPECT_EQ(std::memcmp(SGR_getLightSet(1).ambient, colour, sizeof colour), 0);
  EXPECT_EQ(std::memcmp(b.ambient, colour, sizeof colour), 0);
  SGR_setLight(0, 2, &d, colour);
  EXPECT_EQ(d.z, 1.0f);  // normalised in place
  EXPECT_EQ(b.dirZ[2], 1.0f);
  // 0.9 + 0.2 is held at 1, while 0.5 + 0.2 = 0.7 passes unchanged.
  float sum[4] = {0.9f, 0.5f, 0.0f, 1.0f};
  const float add[4] = {0.2f, 0.2f, 0.2f, 0.2f};
  SGR_addClampedColour(sum, add);
  EXPECT_FLOAT_EQ(sum[0], 1.0f);
  EXPECT_FLOAT_EQ(sum[1], 0.7f);
  SGR_setDefaultLights();
}

}  // namespace

namespace {

TEST(ShadowColoursTest, TheSecondColourCarriesTheFadeOnlyWithBothValues) {
  const float record[4] = {0.1f, 0.2f, 0.3f, 0.8f};
  // If either value is 0 the second colour falls back to the record's fourth number, 0.8, followed
  // by zeros. The first colour is the record itself in all three cases.
  struct Case {
    float nearValue, farValue;
    float expected[3];
  } cases[] = {{0.25f, 2.0f, {0.25f, 0.55f, 0.5f}}, {0.0f, 2.0f, {0.8f, 0.0f, 0.0f}}, {0.25f, 0.0f, {0.8f, 0.0f, 0.0f}}};
  for (const Case& c : cases) {
    SGR_setShadowColours(record, c.nearValue, c.farValue);
    EXPECT_EQ(std::memcmp(SGR_getShadowColour(0), record, sizeof record), 0);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(SGR_getShadowColour(1)[i], c.expected[i]) << c.nearValue << "," << i;
  }
  SGR_stencilOff();
}

}  // namespace

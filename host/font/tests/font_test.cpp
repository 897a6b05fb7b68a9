// The FreeType engine over a free font of the distribution: faces from memory, refusal of bad data,
// metrics, a real rendered glyph, the shear, the cache and the face name.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/font/font.h"

namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A missing file gives an empty vector, which SetUp reports.
std::vector<uint8_t> readFont() {
  std::ifstream in(kFontPath, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Gives each test an engine with the font open as face 0 and already selected.
class FontEngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    data = readFont();
    ASSERT_FALSE(data.empty()) << kFontPath << " is missing (fonts-dejavu-core)";
    char error[128] = "";
    ASSERT_EQ(engine.OpenFace(data.data(), data.size(), error, sizeof error), 0) << error;
    ASSERT_TRUE(engine.SelectFace(0));
  }
  // Declared before the engine and so destroyed after it: the open face still reads these bytes.
  std::vector<uint8_t> data;
  host::FreeTypeFontEngine engine;
};

// A suite of its own, since GoogleTest does not allow TEST and TEST_F to share a suite name.
TEST(FontEngine, RefusesDataThatIsNoFont) {
  host::FreeTypeFontEngine engine;
  std::vector<uint8_t> junk(4096, 0xAB);
  std::vector<uint8_t> truncated = readFont();
  // Keeps the start of a real font but cuts off its tables, so the refusal cannot rest on the
  // first bytes alone.
  truncated.resize(200);
  for (auto* bytes : {&junk, &truncated}) {
    char error[128] = "";
    EXPECT_EQ(engine.OpenFace(bytes->data(), bytes->size(), error, sizeof error), -1);
    EXPECT_NE(std::string(error).find("font refused"), std::string::npos) << error;
  }
  char error[128] = "";
  EXPECT_EQ(engine.OpenFace(nullptr, 0, error, sizeof error), -1);
  EXPECT_EQ(engine.FaceCount(), 0);
  EXPECT_FALSE(engine.SelectFace(0));
  EXPECT_EQ(engine.Glyph('A'), nullptr);
}

TEST_F(FontEngineTest, RendersAGlyphWithCoverageAndMetrics) {
  engine.SetTransform(32 << 16, 0, 0, 32 << 16);
  int32_t a, d, g;
  engine.LineMetrics(&a, &d, &g);
  // At 32 pixels the ascender should lie between 20 and 40 pixels, both in 16.16.
  EXPECT_GT(a, 20 << 16);
  EXPECT_LT(a, 40 << 16);
  EXPECT_LT(d, 0);
  EXPECT_GE(g, 0);
  const host::FontGlyph* glyph = engine.Glyph('H');
  ASSERT_NE(glyph, nullptr);
  EXPECT_GT(glyph->width, 10);
  EXPECT_GT(glyph->height, 18);
  // The top is in 26.6, so dividing by 64 gives pixels; one pixel is allowed for rounding.
  EXPECT_NEAR(glyph->top / 64, glyph->height, 1) << "H stands on the baseline";
  EXPECT_GT(glyph->advanceX, glyph->width << 16);
  int full = 0;
  for (int i = 0; i < glyph->width * glyph->height; ++i) full += glyph->coverage[i] == 255;
  EXPECT_GT(full, glyph->width * glyph->height / 4) << "the stems are solid";
  // This call may flush the cache, so the pointer to the H is not used after it.
  const host::FontGlyph* space = engine.Glyph(' ');
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->coverage, nullptr);
  EXPECT_GT(space->advanceX, 0);
}

TEST_F(FontEngineTest, ShearLeansTheGlyphAndSizeScales) {
  engine.SetTransform(20 << 16, 0, 0, 20 << 16);
  // Copied, because a later Glyph call may flush the entry. Only the sizes are read from the copy,
  // as its coverage pointer may no longer be good.
  host::FontGlyph upright = *engine.Glyph('l');
  // Each pixel of height moves the outline 0.65 pixels sideways, so a stem about 15 pixels tall
  // leans by nearly 10.
  engine.SetTransform(20 << 16, static_cast<int32_t>(0.6503 * 20 * 65536), 0, 20 << 16);
  host::FontGlyph leaning = *engine.Glyph('l');
  EXPECT_GT(leaning.width, upright.width + 5);
  engine.SetTransform(40 << 16, 0, 0, 40 << 16);
  host::FontGlyph big = *engine.Glyph('l');
  EXPECT_NEAR(big.height, upright.height * 2, 2);
}

TEST_F(FontEngineTest, CacheStaysWithinItsBudget) {
  host::FreeTypeFontEngine small(2048);
  char error[128];
  ASSERT_EQ(small.OpenFace(data.data(), data.size(), error, sizeof error), 0);
  small.SelectFace(0);
  small.SetTransform(48 << 16, 0, 0, 48 << 16);
  for (uint32_t c = 'A'; c <= 'Z'; ++c) {
    ASSERT_NE(small.Glyph(c), nullptr);
    // A single glyph may exceed the 2048 bytes by itself; the extra 4608 allow for that.
    EXPECT_LE(small.CachedGlyphBytes(), 2048u + 48 * 48 * 2);
  }
  // The first call may have to render Q again after a flush; the second must then find that same
  // entry.
  const host::FontGlyph* first = small.Glyph('Q');
  EXPECT_EQ(small.Glyph('Q'), first) << "a cached glyph is answered again";
}

TEST_F(FontEngineTest, FaceNameByLanguage) {
  uint16_t name[128];
  int n = engine.FaceName(0, name, 128, 1033);
  std::string ascii;
  for (int i = 0; i < n; ++i) ascii += static_cast<char>(name[i]);
  EXPECT_EQ(ascii, "DejaVu Sans");
  uint16_t shortName[4];
  EXPECT_EQ(engine.FaceName(0, shortName, 4, 1033), 3);
  EXPECT_EQ(shortName[3], 0);
  EXPECT_EQ(engine.FaceName(0, name, 128, 1041), 0) << "no Japanese name";
  // The text is emptied even when no name matches, so the earlier one does not linger.
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(engine.FaceName(5, name, 128, 1033), 0);
}

}  // namespace

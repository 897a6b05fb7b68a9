#include "scene/match/fonts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/system/allocator.h"
#include "platform/file/asyncfile.h"
#include "platform/file/filesys.h"
#include "scene/core/immediate.h"
#include "testkit/font_writer.h"
#include "testkit/shape_writer.h"

namespace {

// What the text renderer was asked to draw: one entry per string, with the font, its colour and scale
// at the time, where the first glyph went and how many glyphs there were.
struct DrawnString {
  TEXT_FONT* font;
  uint32_t colour;
  float scaleX;
  float x, y;
  int glyphs;
};
std::vector<DrawnString> g_drawn;
int g_prepared = 0, g_released = 0;

const TEXT_HOOKS kHooks = {
    [](TEXT_FONT*, const TEXT_GLYPH*, float x, float y) {
      DrawnString& s = g_drawn.back();
      if (s.glyphs++ == 0) s.x = x, s.y = y;
    },
    [](TEXT_FONT* font) {
      g_drawn.push_back({font, TEXT_getfontvalue(font, TEXT_VALUE_COLOUR), TEXT_getfontfloat(font, TEXT_VALUE_SCALEX), 0, 0, 0});
    },
    nullptr,
    [](TEXT_FONT*) { ++g_prepared; },
    [](TEXT_FONT*) {
      ++g_released;
      return 1;
    }};

// The last few lines of the renderer's log as one text (long messages are cut into lines of 80).
std::string RecentLog() {
  std::string text;
  for (int i = 3; i >= 0; --i) text += SGR_logLine(i);
  return text;
}

// A font of the letters a-z, each 4 x 6 and 5 apart.
std::vector<uint8_t> letterFont() {
  testkit::FontWriter w;
  for (int c = 'a'; c <= 'z'; ++c)
    w.glyph({static_cast<uint16_t>(c), 4, 6, static_cast<uint16_t>(4 * (c - 'a')), 0, 5, 0, 0, {}});
  return w.lineHeight(7).bitmap(testkit::ShapeBuilder(123, 128, 8).build()).build();
}

class FontsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(System::RealMemory::Create(16 << 20));
    ASSERT_TRUE(FILESYS_init(0, 0, 0));
    ASYNCFILE_init(20, 0);
    const char* base = getenv("ZEVO_TEST_TMP");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/fontsXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder = name.data();
    TEXT_sethooks(&kHooks);
    g_drawn.clear();
    SGR_clearDebugText();
    FONTS_init();
    // A first font load in the process also prepares what it keeps for good: done here, so that every
    // test counts only its own loads, whatever order the tests run in.
    FONTS_setSlot(Put("warm.fnt", letterFont()).c_str(), 8);
    FONTS_unbindAll();
    FONTS_releaseUnbound();
    g_drawn.clear();
    g_prepared = g_released = 0;
  }
  void TearDown() override {
    FONTS_shutdown();
    TEXT_sethooks(nullptr);
    ASYNCFILE_shutdown();
    FILESYS_shutdown();
    std::system(("rm -rf '" + folder + "'").c_str());
  }
  std::string Put(const std::string& file, const std::vector<uint8_t>& bytes) {
    const std::string path = folder + "/" + file;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::string folder;
};

TEST_F(FontsTest, SlotNineHoldsTheBuiltInFontAndStandsInForUnboundSlots) {
  EXPECT_EQ(FONTS_getCurrentSlot(), 9);
  ASSERT_NE(FONTS_getFont(9), nullptr);
  EXPECT_EQ(FONTS_getFont(9), TEXT_defaultfont());
  FONTS_selectSlot(4);
  EXPECT_EQ(FONTS_getCurrentSlot(), 9);
  FONTS_selectSlot(12);
  EXPECT_EQ(FONTS_getCurrentSlot(), 9);
  // Logical fonts map to slot 9 until set, with that slot's scale pair.
  int slot = -1;
  float sx = 0, sy = 0;
  FONTS_getLogicalFont(3, &slot, &sx, &sy);
  EXPECT_EQ(slot, 9);
  FONTS_setSlot(nullptr, 2);
  FONTS_setLogicalFont(3, 2);
  FONTS_getLogicalFont(3, &slot, &sx, &sy);
  EXPECT_EQ(slot, 2);
  EXPECT_FLOAT_EQ(sx, TEXT_getfontfloat(FONTS_getFont(2), TEXT_VALUE_SCALEX));
  // Slot 9 and slots outside 0-8 cannot be bound.
  FONTS_setSlot(nullptr, 9, nullptr);
  EXPECT_STREQ(SGR_logLine(0), "FONTS: slot 9 cannot be bound");
}

TEST_F(FontsTest, TheSameFileOnASlotLoadsOnceAndAnotherReplacesIt) {
  const std::string a = Put("a.fnt", letterFont()), b = Put("b.fnt", letterFont());
  FONTS_setSlot(a.c_str(), 3);
  TEXT_FONT* first = FONTS_getFont(3);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, FONTS_getFont(9));
  EXPECT_EQ(g_prepared, 1);
  EXPECT_EQ(FONTS_getNameHash(3), FONTS_hashName(a.c_str()));
  EXPECT_EQ(FONTS_getCurrentSlot(), 3);
  EXPECT_FLOAT_EQ(TEXT_getfontfloat(first, TEXT_VALUE_TEXELX), 0.5f);
  FONTS_setSlot(a.c_str(), 3);
  EXPECT_EQ(FONTS_getFont(3), first);
  EXPECT_EQ(g_prepared, 1);
  FONTS_setSlot(b.c_str(), 3);
  EXPECT_EQ(g_released, 1);
  EXPECT_EQ(g_prepared, 2);
  // Unbinding and releasing the unbound drops the file's font; a slot bound again is kept.
  FONTS_setSlot(a.c_str(), 4);
  FONTS_unbindAll();
  FONTS_setSlot(b.c_str(), 3);
  FONTS_releaseUnbound();
  EXPECT_EQ(g_released, 2);
  EXPECT_NE(FONTS_getFont(3), nullptr);
  EXPECT_EQ(FONTS_getFont(4), nullptr);
  EXPECT_FALSE(FONTS_isBound(4));
  // A slot holding the built-in font never releases it.
  FONTS_setSlot(nullptr, 5);
  FONTS_release(5);
  EXPECT_EQ(g_released, 2);
  EXPECT_EQ(FONTS_getFont(9), TEXT_defaultfont());
}

TEST_F(FontsTest, ADamagedOrMissingFontFileIsRefusedAndTheSlotDrawsTheBuiltInFont) {
  std::vector<uint8_t> cut = letterFont();
  cut.resize(cut.size() / 2);
  const std::string bad = Put("cut.fnt", cut);
  FONTS_setSlot(bad.c_str(), 1);
  EXPECT_NE(RecentLog().find("cut.fnt' is not a font"), std::string::npos) << RecentLog();
  EXPECT_EQ(FONTS_getFont(1), FONTS_getFont(9));
  EXPECT_TRUE(FONTS_isBound(1));
  FONTS_setSlot((folder + "/none.fnt").c_str(), 2);
  EXPECT_NE(RecentLog().find("couldn't load"), std::string::npos) << RecentLog();
  EXPECT_EQ(FONTS_getFont(2), FONTS_getFont(9));
  EXPECT_EQ(g_prepared, 0);
}

TEST_F(FontsTest, SlotZeroTextIsQueuedUntilTheSceneFlushesIt) {
  FONTS_setSlot(nullptr, 0);
  FONTS_openQueue();
  for (int i = 0; i < FONTS_QUEUE_LINES; ++i) FONTS_draw(i, 10, 0xFF000000u | i, "ab");
  EXPECT_TRUE(g_drawn.empty());
  // The 41st 8-bit line is drawn at once; a 16-bit line still has room in its own queue.
  FONTS_draw(500, 20, 0xFF123456u, "ab");
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_FLOAT_EQ(g_drawn[0].x, 500.0f);
  EXPECT_EQ(g_drawn[0].colour, 0xFF123456u);
  const std::string longLine(60, 'x');
  const std::vector<uint16_t> wide(longLine.begin(), longLine.end() + 1);
  FONTS_drawW(7, 30, 0xFFFFFFFFu, wide.data());
  EXPECT_EQ(FONTS_queuedLines(true), 1);
  g_drawn.clear();
  FONTS_flushQueue();
  // The 16-bit line first, cut to 50 characters; then the 8-bit lines in order, each in its colour.
  ASSERT_EQ(g_drawn.size(), 41u);
  EXPECT_FLOAT_EQ(g_drawn[0].x, 7.0f);
  EXPECT_EQ(g_drawn[0].glyphs, FONTS_QUEUE_TEXT);
  EXPECT_EQ(g_drawn[0].font, FONTS_getFont(0));
  for (int i = 0; i < FONTS_QUEUE_LINES; ++i) EXPECT_EQ(g_drawn[1 + i].colour, 0xFF000000u | i) << i;
  EXPECT_FALSE(FONTS_isQueueOpen());
  // Closed, or with another slot current, text is drawn at once.
  g_drawn.clear();
  FONTS_draw(1, 1, 0xFFFFFFFFu, "a");
  FONTS_selectSlot(9);
  FONTS_openQueue();
  FONTS_draw(2, 2, 0xFFFFFFFFu, "a");
  FONTS_draw(3, 3, 0xFFFFFFFFu, nullptr);
  EXPECT_EQ(g_drawn.size(), 2u);
  // A scaled draw uses its scale for that text only.
  g_drawn.clear();
  const uint16_t two[3] = {'a', 'b', 0};
  FONTS_drawScaled(0, 0, 0xFFFFFFFFu, two, 2.5f, 2.0f);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_FLOAT_EQ(g_drawn[0].scaleX, 2.5f);
  EXPECT_FLOAT_EQ(TEXT_getfontfloat(FONTS_getFont(9), TEXT_VALUE_SCALEX), 1.0f);
  FONTS_resetQueue();
}

// An 8-bit image of the given coverage rows.
SHAPE* coverageImage(std::initializer_list<std::initializer_list<int>> rows) {
  SHAPE* image = SHAPE_create(static_cast<int>(rows.begin()->size()), static_cast<int>(rows.size()), 8, 0, 0, 0, 0, 0);
  int y = 0;
  for (const auto& row : rows) {
    int x = 0;
    for (int v : row) SHAPE_setpixel(image, x++, y, 0, static_cast<uint32_t>(v));
    ++y;
  }
  return image;
}

TEST_F(FontsTest, ScalingStepsInFixedPointAndBlendsNeighboursInsideTheSource) {
  SHAPE* source = coverageImage({{0, 255}, {0, 255}});
  SHAPE* target = SHAPE_create(4, 2, 8, 0, 0, 0, 0, 0);
  FONTS_scaleImage(target, source, 0, 0, 4, 2, true);
  // Half a pixel per step: 0, halfway, the last column reached and held.
  const uint32_t filtered[4] = {0, 127, 255, 255};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(SHAPE_getpixel(target, x, 1, 0), filtered[x]) << x;
  FONTS_scaleImage(target, source, 0, 0, 4, 2, false);
  const uint32_t nearest[4] = {0, 0, 255, 255};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(SHAPE_getpixel(target, x, 0, 0), nearest[x]) << x;
  SHAPE_free(source);
  SHAPE_free(target);
}

TEST_F(FontsTest, TextIsDrawnIntoAnImageCentredOrScaledToFit) {
  // Glyph "a": a solid 4 x 6 cell at the bitmap's corner, 5 apart.
  std::vector<uint8_t> pixels(128 * 8, 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 4; ++x) pixels[size_t(y) * 128 + size_t(x)] = 0xFF;
  testkit::FontWriter w;
  w.glyph({'a', 4, 6, 0, 0, 5, 0, 0, {}});
  const std::string path = Put("solid.fnt", w.bitmap(testkit::ShapeBuilder(123, 128, 8).pixels(pixels).build()).build());
  FONTS_setSlot(path.c_str(), 1);
  const uint16_t text[3] = {'a', 'a', 0};
  SHAPE* target = SHAPE_create(16, 16, 32, 0, 0, 0, 0, 0);
  ASSERT_TRUE(FONTS_renderStringToImage(target, text, 0, 0, 0x00FF8040u));
  // "aa" measures 9 x 6: at (3, 5), with the one-pixel gap between the glyphs at x 7.
  EXPECT_EQ(SHAPE_getpixel(target, 3, 5, 0), 0xFFFF8040u);
  EXPECT_EQ(SHAPE_getpixel(target, 11, 10, 0) >> 24, 0xFFu);
  EXPECT_EQ(SHAPE_getpixel(target, 7, 5, 0) >> 24, 0u);
  EXPECT_EQ(SHAPE_getpixel(target, 3, 4, 0) >> 24, 0u);
  // Too wide for a 4 x 4 image: resampled over all of it.
  SHAPE* small = SHAPE_create(4, 4, 32, 0, 0, 0, 0, 0);
  ASSERT_TRUE(FONTS_renderStringToImage(small, text, 0, 0, 0x00FFFFFFu));
  EXPECT_EQ(SHAPE_getpixel(small, 0, 0, 0) >> 24, 0xFFu);
  // A format without a coverage mapping, or nothing to draw, is refused.
  SHAPE* odd = SHAPE_create(4, 4, 24, 0, 0, 0, 0, 0);
  EXPECT_FALSE(FONTS_renderStringToImage(odd, text, 0, 0, 0));
  const uint16_t none[2] = {'z', 0};
  EXPECT_FALSE(FONTS_renderStringToImage(small, none, 0, 0, 0));
  SHAPE_free(target);
  SHAPE_free(small);
  SHAPE_free(odd);
}

}  // namespace

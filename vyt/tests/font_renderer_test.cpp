// Text layout over a synthetic monospace engine (every cell 10 pixels wide, glyphs 8 by 8 with the
// character code as their coverage, so the buffer shows which character landed where), and one real
// rendering over FreeType with a free font of the distribution.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/font/font.h"
#include "vyt/font_renderer.h"

namespace {

// Stands in for a real font engine and remembers the last transform and the number of flushes for
// the tests to check. It offers two faces and answers the same metrics whatever the size, which
// keeps the expected widths and heights simple sums.
struct Monospace final : host::FontEngine {
  int32_t xx = 0, xy = 0, yy = 0;
  int flushes = 0;
  host::FontGlyph glyph;
  std::vector<uint8_t> cell;
  int FaceCount() const override { return 2; }
  bool SelectFace(int face) override { return face >= 0 && face < 2; }
  void SetTransform(int32_t a, int32_t b, int32_t, int32_t d) override { xx = a, xy = b, yy = d; }
  // Ascent 8, descent -2 and gap 2 in 16.16 fixed point, so one line follows another after 8 + 2 +
  // 2 = 12 pixels.
  void LineMetrics(int32_t* a, int32_t* d, int32_t* g) override {
    *a = 8 << 16;
    *d = -2 << 16;
    *g = 2 << 16;
  }
  const host::FontGlyph* Glyph(uint32_t code) override {
    // The one glyph is reused, so a result holds only until the next call. Resetting it gives
    // space and tab an advance but no size or coverage.
    glyph = host::FontGlyph{};
    glyph.advanceX = 10 << 16;
    if (code == ' ' || code == '\t') return &glyph;
    // 'W' is wider than its cell, to reach past the box.
    int width = code == 'W' ? 60 : 8;
    cell.assign(static_cast<size_t>(width) * 8, static_cast<uint8_t>(code));
    glyph.width = width;
    glyph.height = 8;
    // The top is given in 64ths of a pixel, unlike the advance, which is 16.16.
    glyph.top = 8 * 64;
    glyph.coverage = cell.data();
    return &glyph;
  }
  void FlushGlyphs() override { ++flushes; }
  int FaceName(int, uint16_t* out, int capacity, int) override {
    const char* name = "Mono";
    int n = 0;
    // Stops one short of the capacity to leave room for the closing zero.
    for (; name[n] && n < capacity - 1; ++n) out[n] = static_cast<uint16_t>(name[n]);
    out[n] = 0;
    return n;
  }
};

std::u16string u(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// The pointer leads into the string passed in, so that string must live on while it is used. A
// temporary such as p(u"a") lasts until the end of the full call.
const uint16_t* p(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }

class FontRendererTest : public ::testing::Test {
protected:
  void SetUp() override { FontRenderer::InitWithEngine(&engine); }
  // The renderer works on the fixture's engine, so it is shut down before that member is
  // destroyed.
  void TearDown() override { FontRenderer::Shutdown(); }
  Monospace engine;
};

TEST_F(FontRendererTest, BreaksLines) {
  // The last character of a line counts with its drawn width instead of its advance, so n
  // characters measure 10 * (n - 1) + 8. In a width of 35, three characters take 28 and a fourth
  // would need 38, which is why "abcdefghij" is cut after "abc".
  struct Case {
    const char* text;
    bool wrap;
    int maxWidth;
    int count, width;
    const char* rest;
  } cases[] = {
      {"ab\r\ncd", false, 0, 2, 18, "cd"},
      {"ab\r\ncd", true, 100, 2, 18, "cd"},
      {"ab\rcd", false, 0, 2, 18, "cd"},
      {"ab\ncd", true, 100, 2, 18, "cd"},
      {"abcdefghij", true, 35, 3, 28, "defghij"},  // an over-long word is cut where it stops fitting
      {"ab cd", true, 45, 2, 18, "cd"},            // a space is the break, and is skipped
      {"ab\tcd", true, 45, 2, 18, "cd"},
      {"abc", true, 5, 1, 8, "bc"},                // one character wider than the box stands alone
      {"abc", false, 5, 3, 28, ""},                // without wrapping the width does not matter
      {"", true, 50, 0, 0, ""},
  };
  for (const Case& c : cases) {
    std::u16string t = u(c.text);
    // The answer's next points into t, so t has to outlive the checks below.
    FontRenderer::Line l = FontRenderer::BreakLine(p(t), c.wrap, c.maxWidth);
    EXPECT_EQ(l.count, c.count) << c.text;
    EXPECT_EQ(l.width, c.width) << c.text;
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(l.next)), u(c.rest)) << c.text;
  }
}

TEST_F(FontRendererTest, MeasuresTextHeightAndWidth) {
  const int64_t A = 8 << 16, D = -2 << 16, G = 2 << 16;
  // Adding 0x8000 rounds to the nearest pixel. Two lines without leading give 2 + 8 + 0.5 + 2 * 12
  // - 2 - 2 = 30.5, cut to 30; an empty text still gives 6.
  auto expectedHeight = [&](int lines, int leading) {
    return static_cast<int>((G + A + leading * 65536LL + 0x8000 + lines * (G + A - D) + D - G) >> 16);
  };
  struct Case {
    const char* text;
    bool wrap;
    int wrapWidth, leading, lines, width;
  } cases[] = {
      {"", false, 0, 0, 0, 0},
      {"", false, 0, 3, 0, 0},
      {"ab\r\ncd", false, 0, 0, 2, 18},
      {"ab\r\ncd", true, 200, 0, 2, 18},
      {"ab cd ef", true, 54, 0, 2, 48},
      {"abcdef", false, 0, 1, 1, 58},
  };
  for (const Case& c : cases) {
    std::u16string t = u(c.text);
    int width = 0, height = 0;
    EXPECT_EQ(FontRenderer::MeasureText(0, p(t), 20, &width, &height, 2, c.leading, c.wrap, 0, c.wrapWidth), 2);
    EXPECT_EQ(height, expectedHeight(c.lines, c.leading)) << c.text;
    // The margin of 2 counts on both sides and one more pixel is added, so "ab" at 18 measures 23
    // and an empty text 5.
    EXPECT_EQ(width, c.width + 2 * 2 + 1) << c.text;
  }
}

TEST_F(FontRendererTest, SizeAndStyleSelectTheTransform) {
  int w, h;
  // 63 and 64 stand on either side of the limit: the first is passed on at full size, the second
  // as 32.
  FontRenderer::MeasureText(0, p(u"a"), 63, &w, &h, 0, 0, false, 0, 0);
  EXPECT_EQ(engine.yy, 63 << 16);
  EXPECT_EQ(engine.xx, 63 << 16);
  FontRenderer::MeasureText(0, p(u"a"), 64, &w, &h, 0, 0, false, 0, 0);
  EXPECT_EQ(engine.yy, 32 << 16) << "from 64 pixels glyphs are drawn at half scale";
  EXPECT_EQ(engine.xy, 0);
  uint8_t buffer[16 * 16] = {};
  // Earlier calls may have flushed too, so only the increase from here on is compared.
  int flushes = engine.flushes;
  FontRenderer::RenderText(0, p(u"a"), 20, 16, buffer, nullptr, nullptr, nullptr, 0, 0, 0, false,
                           FontRenderer::kItalic, 16, 16, 0, 1);
  EXPECT_NEAR(engine.xy, std::sin(15.0) * 20 * 65536, 2) << "the lean is the sine of 15 radians";
  EXPECT_EQ(engine.flushes, flushes + 1) << "a change of style flushes the glyphs";
  FontRenderer::RenderText(0, p(u"a"), 20, 16, buffer, nullptr, nullptr, nullptr, 0, 0, 0, false,
                           FontRenderer::kItalic, 16, 16, 0, 1);
  EXPECT_EQ(engine.flushes, flushes + 1) << "the same style keeps them";
}

// Renders into a box and answers, per buffer row that holds coverage, the character drawn there first.
struct Drawn {
  std::string rows;  // one character per text line found, top to bottom
  int result, maxWidth, height;
  float baseline;
  std::vector<uint8_t> buffer;
};
// Draws at size 20 with margins of 2 and turns the buffer into one letter per line of text. This
// works because the coverage of each pixel is the character's code.
Drawn render(const std::string& text, int w, int h, int align, int scroll, bool wrap = false) {
  Drawn d{};
  d.buffer.assign(static_cast<size_t>(w) * h, 0);
  std::u16string t = u(text);
  d.result = FontRenderer::RenderText(0, p(t), 20, w, d.buffer.data(), &d.maxWidth, &d.height, &d.baseline, 2, 0, 0,
                                      wrap, 0, w, h, align, scroll);
  char last = 0;
  for (int r = 0; r < h; ++r) {
    char first = 0;
    for (int c = 0; c < w && !first; ++c) first = static_cast<char>(d.buffer[r * w + c]);
    if (first && first != last) d.rows += first;
    // A blank row sets this back to 0, so two lines that start with the same letter still count
    // separately as long as a gap lies between them.
    last = first;
  }
  return d;
}

TEST_F(FontRendererTest, ScrollsToTheLastLinesThatFit) {
  // Lines of 12.5 pixels with margins of 2: a box 44 high holds 3 lines.
  std::string ten = "0\n1\n2\n3\n4\n5\n6\n7\n8\n9";
  Drawn top = render(ten, 40, 44, 0, 1);
  EXPECT_EQ(top.rows, "012");
  EXPECT_EQ(top.result, 10 - 3 + 1);
  Drawn s5 = render(ten, 40, 44, 0, 5);
  // Scroll positions count from 1, so position 5 begins with the line "4".
  EXPECT_EQ(s5.rows.substr(0, 3), "456");
  Drawn s9 = render(ten, 40, 44, 0, 9);
  EXPECT_EQ(s9.rows, "789") << "past the last full box, drawing starts three lines before the end";
  EXPECT_EQ(s9.result, 10 - 3 + 1) << "the answer counts from the lines drawn, wherever they start";
  // The margin 2 and the ascent 8 with half a pixel for rounding make 10.5, which is cut to 10.
  EXPECT_EQ(s9.baseline, std::floor((8 * 65536 + 2 * 65536 + 0x8000) / 65536.0));
  EXPECT_EQ(top.maxWidth, 8);
}

TEST_F(FontRendererTest, AlignsWithinTheBox) {
  // Scans row by row, so the remainder by the width is the column of the first covered pixel in
  // the topmost drawn row; -1 means that nothing was drawn.
  auto firstColumn = [](const Drawn& d, int w) {
    for (size_t i = 0; i < d.buffer.size(); ++i)
      if (d.buffer[i]) return static_cast<int>(i % w);
    return -1;
  };
  // "ab" is 18 wide; the box 60 with margins of 2 leaves 38 to spare.
  EXPECT_EQ(firstColumn(render("ab", 60, 20, 0, 1), 60), 2);
  // Alignment 1 puts all 38 spare pixels on the left, so the text starts at column 40; alignment 2
  // puts half of them there and starts at 21.
  EXPECT_EQ(firstColumn(render("ab", 60, 20, 1, 1), 60), 2 + 38);
  EXPECT_EQ(firstColumn(render("ab", 60, 20, 2, 1), 60), 2 + 19);
  EXPECT_EQ(firstColumn(render("abcdefghij", 60, 20, 1, 1), 60), 2) << "a line wider than the box is not moved left";
}

TEST_F(FontRendererTest, WrappedDrawingStopsAtACharacterWiderThanTheBox) {
  // The margins leave 26 of the 30 pixels. "ab" needs 18 and is drawn; W covers 60 and cannot fit
  // on any line.
  Drawn d = render("ab W cd", 30, 80, 0, 1, true);
  EXPECT_EQ(d.rows, "a") << "the lone W is wider than the box and its margins: drawing ends there";
  EXPECT_EQ(d.result, 4 - 1 + 1) << "lines ab, W, \" c\" and d; one drawn";
}

TEST_F(FontRendererTest, NamesComeFromTheEngine) {
  uint16_t name[8];
  FontRenderer::GetFontName(0, name, 8, 1033);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name)), u"Mono");
}

TEST(FontRendererFreeType, RendersRealGlyphs) {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(data.empty()) << "fonts-dejavu-core is missing";
  // A thousand equal bytes are no font. They come first on purpose: the good face then moves up
  // and is addressed as face 0 below.
  std::vector<uint8_t> junk(1000, 7);
  const void* faces[2] = {junk.data(), data.data()};
  uint32_t sizes[2] = {static_cast<uint32_t>(junk.size()), static_cast<uint32_t>(data.size())};
  char error[128] = "";
  EXPECT_EQ(FontRenderer::Init(2, faces, sizes, error, sizeof error), 1) << "the bad face is left out";
  EXPECT_NE(std::string(error).find("font refused"), std::string::npos);
  int w = 0, h = 0;
  std::u16string text = u"Hello";
  FontRenderer::MeasureText(0, p(text), 24, &w, &h, 2, 0, false, 0, 0);
  EXPECT_GT(w, 40);
  EXPECT_LT(w, 90);
  EXPECT_GT(h, 20);
  std::vector<uint8_t> buffer(128 * 40, 0);
  int widest = 0, height = 0;
  int more = FontRenderer::RenderText(0, p(text), 24, 128, buffer.data(), &widest, &height, nullptr, 2, 0, 0, false, 0,
                                      128, 40, 0, 1);
  // One line, all of it shown, leaves a single scroll position.
  EXPECT_EQ(more, 1);
  // The measured width includes both margins of 2 and the extra pixel, while the drawn width is
  // that of the line alone.
  EXPECT_EQ(widest + 5, w);
  int solid = 0;
  for (uint8_t b : buffer) solid += b == 255;
  EXPECT_GT(solid, 50) << "the letters are drawn";
  uint16_t name[128];
  FontRenderer::GetFontName(0, name, 128, 1033);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name)), u"DejaVu Sans");
  // This test has no fixture to do it, and the renderer's state is shared with whatever runs next.
  FontRenderer::Shutdown();
  EXPECT_FALSE(FontRenderer::IsInitialised());
}

}  // namespace

// The font backend on the recording device: pages used as they are or converted, batches of glyphs.
#include <string>

#include "fixture.h"
#include "platform/shape/shape.h"
#include "qvgl/render/font.h"
#include "testkit/font_writer.h"
#include "testkit/shape_writer.h"

using namespace host::gfx;

namespace {

// A font of glyphs 'A' to 'C' (8 x 8 cells) on a page of the given type and size.
std::vector<uint8_t> makeFont(int type, int width, int height) {
  testkit::FontWriter w;
  for (int c = 'A'; c <= 'C'; ++c) {
    testkit::FontGlyph g;
    g.code = static_cast<uint16_t>(c);
    g.width = 8;
    g.height = 8;
    // The cells lie side by side at x = 0, 8 and 16, so the three glyphs need 24 of the page's 32
    // columns.
    g.cellX = static_cast<uint16_t>(8 * (c - 'A'));
    g.advance = 9;
    w.glyph(g);
  }
  w.bitmap(testkit::ShapeBuilder(type, width, height).build());
  return w.build();
}

class FontTest : public ObjectTest {
 protected:
  // The hooks have to be in place before a test loads its first font.
  void SetUp() override {
    ObjectTest::SetUp();
    TEXT_sethooks(QVGL::GetTextHooks());
  }
  // Fonts are released while the text hooks and the device are still there; only then are the
  // hooks removed and the system shut down.
  void TearDown() override {
    for (TEXT_FONT* f : fonts) TEXT_releasefont(f);
    TEXT_sethooks(nullptr);
    ObjectTest::TearDown();
  }
  // Only fonts that loaded are remembered, so TearDown() never releases a null one; the caller
  // checks the result.
  TEXT_FONT* Load(std::vector<uint8_t>& data) {
    TEXT_FONT* f = TEXT_loadfont(data.data(), data.size());
    if (f) fonts.push_back(f);
    return f;
  }
  std::vector<TEXT_FONT*> fonts;
};

TEST_F(FontTest, ASupportedPowerOfTwoPageIsUsedAsItIsAndPreparingTwiceKeepsTheTexture) {
  Open();
  std::vector<uint8_t> data = makeFont(SHAPE_TYPE_ARGB8888, 32, 64);
  TEXT_FONT* f = Load(data);
  ASSERT_NE(f, nullptr);
  TEXT_initfont(f);
  EXPECT_FALSE(QVGL::FontWasConverted(f));
  EXPECT_EQ(QVGL::GetFontShape(f), TEXT_fontbitmap(f));
  TAR* first = QVGL::GetFontTexture(f);
  ASSERT_NE(first, nullptr);
  EXPECT_FLOAT_EQ(TEXT_getfontfloat(f, TEXT_VALUE_INVHEIGHT), 1.0f / 64.0f);
  // A second preparation must find the first one's work: the same texture pointer, and still one
  // prepared font in the count.
  TEXT_initfont(f);
  EXPECT_EQ(QVGL::GetFontTexture(f), first);
  EXPECT_EQ(QVGL::GetPreparedFontCount(), 1);
}

// 48 is not a power of two, so the page grows to the next one, 64, while the width of 32 already
// fits and stays.
TEST_F(FontTest, APageOfHeight48IsConvertedToHeight64) {
  Open();
  std::vector<uint8_t> data = makeFont(SHAPE_TYPE_ARGB8888, 32, 48);
  TEXT_FONT* f = Load(data);
  ASSERT_NE(f, nullptr);
  TEXT_initfont(f);
  // Anything reported during the conversion is shown as a failure first, because the ASSERT after
  // it would end the test without giving the reason.
  for (const std::string& r : g_reports) ADD_FAILURE() << r;
  ASSERT_TRUE(QVGL::FontWasConverted(f));
  const SHAPE* page = QVGL::GetFontShape(f);
  EXPECT_EQ(SHAPE_width(page), 32);
  EXPECT_EQ(SHAPE_height(page), 64);
  EXPECT_NE(QVGL::GetFontTexture(f), nullptr);
}

TEST_F(FontTest, ThreeGlyphsMakeOneDrawAndLongStringsGoInBatchesOf1024) {
  Open();
  std::vector<uint8_t> data = makeFont(SHAPE_TYPE_ARGB8888, 32, 64);
  TEXT_FONT* f = Load(data);
  ASSERT_NE(f, nullptr);
  TEXT_initfont(f);
  size_t mark = script.Mark();
  // Each glyph is a quad of 4 vertices and 6 indices, so three glyphs give 12 vertices and 18
  // indices in a single call.
  TEXT_drawstring(f, 10, 20, "ABC");
  ASSERT_EQ(script.Count(Op::DrawIndexedPrimitiveUP, mark), 1u);
  EXPECT_EQ(last_arg(script, Op::DrawIndexedPrimitiveUP, 2), 12u);  // vertices
  EXPECT_EQ(last_arg(script, Op::DrawIndexedPrimitiveUP, 3), 6u);   // 18 indices, 6 triangles
  EXPECT_EQ(last_arg(script, Op::DrawIndexedPrimitiveUP, 4), 28u);
  mark = script.Mark();
  // 3000 glyphs split into 1024 + 1024 + 952, which makes three draws.
  const std::string text(3000, 'A');
  TEXT_drawstring(f, 0, 0, text.c_str());
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitiveUP, mark), 3u);
}

}  // namespace

// Bitmap-font text: font checks, lookup and fall-backs, layout through recording hooks, kerning,
// measuring, batches, the built-in font and word wrap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/shape/shape.h"
#include "platform/text/wrap_alloc.h"
#include "platform/text/text.h"
#include "testkit/font_writer.h"
#include "testkit/shape_writer.h"

using testkit::FontGlyph;
using testkit::FontWriter;

namespace {

// What the graphics renderer's draw hook would make of a glyph: its quad corner and size, and the
// texture page (the font's bitmap) it samples.
struct Quad {
  int code;
  float x, y, w, h;
  const SHAPE* page;
};
std::vector<Quad> gQuads;
int gBegins = 0, gEnds = 0, gPrepared = 0, gReleased = 0;

void recordGlyph(TEXT_FONT* f, const TEXT_GLYPH* g, float x, float y) {
  const float sx = TEXT_getfontfloat(f, TEXT_VALUE_SCALEX), sy = TEXT_getfontfloat(f, TEXT_VALUE_SCALEY);
  gQuads.push_back({TEXT_glyphcode(g), x + TEXT_glyphxoffset(g) * sx, y + TEXT_glyphyoffset(g) * sy,
                    TEXT_glyphwidth(g) * sx, TEXT_glyphheight(g) * sy, TEXT_fontbitmap(f)});
}
void recordBegin(TEXT_FONT*) { ++gBegins; }
void recordEnd(TEXT_FONT*) { ++gEnds; }
void recordPrepare(TEXT_FONT*) { ++gPrepared; }
int recordRelease(TEXT_FONT*) { return ++gReleased; }
const TEXT_HOOKS kRecording = {recordGlyph, recordBegin, recordEnd, recordPrepare, recordRelease};

FontGlyph cell(int code, int advance = 6, int8_t xoff = 0, uint8_t width = 6) {
  FontGlyph g;
  g.code = uint16_t(code);
  g.width = width;
  g.height = 8;
  g.cellX = uint16_t((code % 16) * 8);
  g.cellY = uint16_t(((code / 16) % 8) * 8);
  g.advance = advance;
  g.xOffset = xoff;
  return g;
}

// A monospaced font: space (no cell) and letters 6 wide, advance 6.
FontWriter monoWriter(bool with127 = true, int skip = 0) {
  FontWriter w;
  w.bitmap(testkit::ShapeBuilder(123, 128, 64).build());
  FontGlyph space;
  space.code = 32;
  space.advance = 6;
  w.glyph(space);
  for (int c = 'a'; c <= 'z'; ++c)
    if (c != skip) w.glyph(cell(c));
  for (int c = 'A'; c <= 'Z'; ++c)
    if (c != skip) w.glyph(cell(c));
  w.glyph(cell(0xC9));
  if (with127) w.glyph(cell(127));
  return w;
}

struct Font {
  std::vector<uint8_t> bytes;
  TEXT_FONT* font() { return reinterpret_cast<TEXT_FONT*>(bytes.data()); }
};

class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    gQuads.clear();
    gBegins = gEnds = gPrepared = gReleased = 0;
    TEXT_sethooks(&kRecording);
    TEXT_setbatchhooks(nullptr);
  }
  void TearDown() override {
    TEXT_setbatchhooks(nullptr);
    TEXT_sethooks(nullptr);
  }
  static Font make(const FontWriter& w) {
    Font f{w.build()};
    char message[160];
    EXPECT_TRUE(TEXT_checkfont(f.bytes.data(), f.bytes.size(), message, sizeof message)) << message;
    return f;
  }
};

std::string codes() {
  std::string s;
  for (const Quad& q : gQuads) s += char(q.code);
  return s;
}

}  // namespace

TEST_F(Text, LookupAndFallBacks) {
  Font f = make(monoWriter());
  EXPECT_EQ(TEXT_glyphcode(TEXT_findglyph(f.font(), 'q')), 'q');
  EXPECT_EQ(TEXT_glyphcode(TEXT_findglyph(f.font(), 32)), 32);  // the direct slot
  EXPECT_EQ(TEXT_findglyph(f.font(), '!'), nullptr);
  EXPECT_EQ(TEXT_findglyph(f.font(), 0x1234), nullptr);
  for (int c : {int('A'), int('Z'), int('a'), int('z'), 0xC9, 127}) EXPECT_NE(TEXT_findglyph(f.font(), c), nullptr) << c;
  EXPECT_EQ(TEXT_swapcase(0xE9), 0xC9);
  EXPECT_EQ(TEXT_swapcase('q'), 'Q');
  EXPECT_EQ(TEXT_swapcase(0xD7), 0);  // the multiplication sign has no partner
  EXPECT_EQ(TEXT_swapcase('1'), 0);

  // e acute draws E acute; '!' (no partner) draws 127.
  TEXT_drawstring(f.font(), 10, 20, "\xE9!a");
  ASSERT_EQ(gQuads.size(), 3u);
  EXPECT_EQ(gQuads[0].code, 0xC9);
  EXPECT_EQ(gQuads[1].code, 127);
  EXPECT_FLOAT_EQ(gQuads[2].x, 22.0f);
  EXPECT_EQ(gQuads[0].page, TEXT_fontbitmap(f.font()));
  EXPECT_EQ(gBegins, 1);
  EXPECT_EQ(gEnds, 1);

  // Without 127 the unit is skipped and the pen stays.
  Font g = make(monoWriter(false));
  gQuads.clear();
  TEXT_drawstring(g.font(), 0, 0, "a!b");
  ASSERT_EQ(codes(), "ab");
  EXPECT_FLOAT_EQ(gQuads[1].x, 6.0f);
}

TEST_F(Text, NewlinesUseTheLineStepBytes) {
  FontWriter w = monoWriter();
  w.lineSteps(7, 5).lineHeight(99).scale(1.5f, 2.0f).spacing(1.0f);
  Font f = make(w);
  EXPECT_EQ(TEXT_getlineheight(f.font()), 99u);
  TEXT_drawstring(f.font(), 3, 4, "AB\nC");
  ASSERT_EQ(codes(), "ABC");
  EXPECT_FLOAT_EQ(gQuads[1].x, 3 + 6 * 1.5f + 1.0f);  // advance times x scale plus the extra spacing
  EXPECT_FLOAT_EQ(gQuads[2].x, 3.0f);
  EXPECT_FLOAT_EQ(gQuads[2].y, 4.0f + 24.0f);  // trunc(2.0 x (7 + 5))
  EXPECT_FLOAT_EQ(gQuads[2].w, 9.0f);
  EXPECT_FLOAT_EQ(gQuads[2].h, 16.0f);

  // 16-bit strings lay out the same way.
  gQuads.clear();
  const uint16_t wide[] = {'A', 10, 0xE9, 0};
  TEXT_drawstringw(f.font(), 0, 0, wide);
  ASSERT_EQ(gQuads.size(), 2u);
  EXPECT_EQ(gQuads[1].code, 0xC9);
  EXPECT_FLOAT_EQ(gQuads[1].y, 24.0f);
}

TEST_F(Text, KerningBetweenConsecutiveGlyphsOfALine) {
  for (bool wide : {false, true}) {
    FontWriter w = monoWriter(true, 'V');
    FontGlyph v = cell('V');
    v.kerning = {{'A', -2}, {'T', 3}};
    w.glyph(v).wide(wide);
    FontGlyph big = cell(0x152, 300);  // beyond the 8-bit advance and code
    big.kerning = {{'A', 5}};
    w.glyph(big);
    Font f = make(w);
    gQuads.clear();
    TEXT_drawstring(f.font(), 0, 0, "AVTV\nV");
    ASSERT_EQ(gQuads.size(), 5u) << wide;
    EXPECT_FLOAT_EQ(gQuads[1].x, 4.0f) << wide;          // 6 - 2
    EXPECT_FLOAT_EQ(gQuads[3].x, 4 + 6 + 6 + 3.0f) << wide;
    EXPECT_FLOAT_EQ(gQuads[4].x, 0.0f) << wide;          // nothing after a newline
    EXPECT_EQ(TEXT_kerning(f.font(), TEXT_findglyph(f.font(), 'V'), 0), 0);
    const TEXT_GLYPH* b = TEXT_findglyph(f.font(), 0x152);
    ASSERT_NE(b, nullptr);
    // The 12-byte form keys pairs by the following code's low byte: codes above 255 get none.
    EXPECT_EQ(TEXT_kerning(f.font(), b, 'A'), wide ? 5 : 0);
    EXPECT_EQ(TEXT_glyphadvance(f.font(), b), wide ? 300 : 127);
  }
}

TEST_F(Text, Measuring) {
  FontWriter w = monoWriter(true, 'x');
  FontGlyph x = cell('x', 6, 1, 6);
  w.glyph(x).scale(2.0f, 2.0f);
  Font f = make(w);
  float l = -1, t = -1, wd = -1, h = -1;
  TEXT_measurestring(f.font(), "", &l, &t, &wd, &h);
  EXPECT_EQ(l + t + wd + h, 0.0f);
  TEXT_measurestring(f.font(), "x", &l, &t, &wd, &h);
  EXPECT_FLOAT_EQ(l, 2.0f);
  EXPECT_FLOAT_EQ(wd, 12.0f);
  EXPECT_FLOAT_EQ(h, 16.0f);
  TEXT_measurestring(f.font(), "ab\nabcd", nullptr, nullptr, &wd, &h);  // the widest line
  EXPECT_FLOAT_EQ(wd, 4 * 12.0f);
  EXPECT_FLOAT_EQ(h, 20.0f + 16.0f);
  TEXT_measurestring(f.font(), "!!", nullptr, nullptr, nullptr, nullptr);  // no outputs asked for
  EXPECT_TRUE(gQuads.empty());  // measuring draws nothing
}

TEST_F(Text, BatchesOf128AndCallerValues) {
  Font f = make(monoWriter());
  static std::vector<int> sizes;
  static std::vector<int> firsts;
  sizes.clear();
  firsts.clear();
  TEXT_BATCHHOOKS hooks = {};
  hooks.size = sizeof hooks;
  hooks.draw = [](TEXT_FONT*, const TEXT_GLYPHPOS*, int n) { sizes.push_back(n); };
  hooks.drawUser = [](TEXT_FONT*, const TEXT_GLYPHPOS* g, int n, uintptr_t caller, bool first) {
    EXPECT_EQ(caller, 77u);
    EXPECT_FLOAT_EQ(g[0].x, first ? 0.0f : 128 * 6.0f);
    sizes.push_back(-n);
    firsts.push_back(first);
  };
  TEXT_setbatchhooks(&hooks);
  const std::string text(200, 'a');
  TEXT_drawstring(f.font(), 0, 0, text.c_str());
  EXPECT_EQ(sizes, (std::vector<int>{128, 72}));
  sizes.clear();
  TEXT_drawstringuser(f.font(), 77, text.c_str());
  EXPECT_EQ(sizes, (std::vector<int>{-128, -72}));
  EXPECT_EQ(firsts, (std::vector<int>{1, 0}));
  EXPECT_TRUE(gQuads.empty());

  // A record that states a shorter size leaves the later slots empty: glyphs go to the draw hook.
  hooks.size = 4;
  TEXT_setbatchhooks(&hooks);
  TEXT_drawstring(f.font(), 0, 0, "ab");
  EXPECT_EQ(gQuads.size(), 2u);
}

TEST_F(Text, PrintfIsCutTo8191Characters) {
  Font f = make(monoWriter());
  const std::string text(9000, 'a');
  TEXT_printf(f.font(), 0, 0, "%s", text.c_str());
  EXPECT_EQ(gQuads.size(), 8191u);
  gQuads.clear();
  TEXT_printf(f.font(), 0, 0, "%d%s", 42, "ab");
  EXPECT_EQ(codes(), "\x7F\x7F" "ab");  // no digits in this font: the stand-by glyph
}

TEST_F(Text, WordWrap) {
  Font f = make(monoWriter());
  struct Case {
    const char* text;
    float width;
    const char* want;  // null: the caller's text, not allocated
  } cases[] = {
      {"the quick brown", 100, nullptr},
      {"the quick brown", 60, "the quick\nbrown"},
      {"the quick brown", 40, "the\nquick\nbrown"},
      {"abcdefgh", 31, "abcde\nfgh"},  // the longest prefix that fits (5 x 6 = 30 < 31)
      {"ab abcdefgh", 31, "ab\nabcde\nfgh"},
      {"abc", 5, "a\nb\nc"},           // too narrow for one character: one per line
      {"abc", 0, "a\nb\nc"},
  };
  for (const Case& c : cases) {
    const char* out = nullptr;
    bool allocated = true;
    RCMP::WordWrapString(f.font(), c.width, c.text, &out, &allocated);
    if (!c.want) {
      EXPECT_EQ(out, c.text);
      EXPECT_FALSE(allocated);
      continue;
    }
    ASSERT_TRUE(allocated) << c.text;
    EXPECT_STREQ(out, c.want) << c.text << " / " << c.width;
    TEXT_freewrapped(out);
  }

  const uint16_t wide[] = {'t', 'h', 'e', ' ', 'q', 'u', 'i', 'c', 'k', 0};
  const uint16_t* out = nullptr;
  bool allocated = false;
  RCMP::WordWrapString(f.font(), 30, wide, &out, &allocated);
  ASSERT_TRUE(allocated);
  const uint16_t want[] = {'t', 'h', 'e', '\n', 'q', 'u', 'i', 'c', '\n', 'k', 0};
  EXPECT_EQ(0, memcmp(out, want, sizeof want));
  TEXT_freewrapped(out);

  // Longer than the fixed buffer: returned as it is, never written past.
  std::string longText;
  while (longText.size() < size_t(TEXT_WRAPMAX) + 10) longText += "word ";
  const char* res = nullptr;
  RCMP::WordWrapString(f.font(), 50, longText.c_str(), &res, &allocated);
  EXPECT_EQ(res, longText.c_str());
  EXPECT_FALSE(allocated);
  // At the limit it still wraps: every unit on its own line at most doubles the text.
  const std::string limit(size_t(TEXT_WRAPMAX), 'a');
  RCMP::WordWrapString(f.font(), 1, limit.c_str(), &res, &allocated);
  ASSERT_TRUE(allocated);
  EXPECT_EQ(strlen(res), 2 * limit.size() - 1);
  TEXT_freewrapped(res);
}

// The movie library's allocation hooks, as it installs them: what they were asked, and the blocks
// they gave out and took back.
struct WrapHooks {
  static std::string tag;
  static size_t size;
  static uint32_t flags;
  static int frees;
  static void* Alloc(const char* t, size_t n, int, int, uint32_t heapFlags) {
    tag = t;
    size = n;
    flags = heapFlags;
    return std::malloc(n);
  }
  static void Free(void* block) {
    ++frees;
    std::free(block);
  }
};
std::string WrapHooks::tag;
size_t WrapHooks::size = 0;
uint32_t WrapHooks::flags = 0;
int WrapHooks::frees = 0;

TEST_F(Text, WordWrapAllocatesThroughTheInstalledHooks) {
  WrapHooks::tag.clear();
  WrapHooks::size = 0;
  WrapHooks::flags = 0;
  WrapHooks::frees = 0;
  Font f = make(monoWriter());
  uint32_t heapFlags = 0x100;
  TEXT_setwrapallocator(WrapHooks::Alloc, WrapHooks::Free, &heapFlags);
  heapFlags = 0x400;  // read at the allocation, not at installation
  const char* out = nullptr;
  bool allocated = false;
  RCMP::WordWrapString(f.font(), 60, "the quick brown", &out, &allocated);
  ASSERT_TRUE(allocated);
  EXPECT_EQ(WrapHooks::tag, "RCMP::WordWrapString");
  EXPECT_EQ(WrapHooks::size, strlen("the quick\nbrown") + 1);
  EXPECT_EQ(WrapHooks::flags, 0x400u);
  TEXT_freewrapped(out);
  EXPECT_EQ(WrapHooks::frees, 1);

  // A free hook alone is no allocator: the C library is back.
  TEXT_setwrapallocator(nullptr, WrapHooks::Free, &heapFlags);
  RCMP::WordWrapString(f.font(), 60, "the quick brown", &out, &allocated);
  ASSERT_TRUE(allocated);
  TEXT_freewrapped(out);
  EXPECT_EQ(WrapHooks::frees, 1);
  TEXT_setwrapallocator(nullptr, nullptr, nullptr);
}

TEST_F(Text, DamagedFontsAreRefused) {
  FontWriter w = monoWriter(true, 'V');
  FontGlyph v = cell('V');
  v.kerning = {{'A', -2}};
  w.glyph(v).wide(true);
  const std::vector<uint8_t> good = w.build();
  char message[160];
  ASSERT_TRUE(TEXT_checkfont(good.data(), good.size(), message, sizeof message)) << message;
  auto refused = [&](std::vector<uint8_t> bytes, size_t size) {
    return !TEXT_checkfont(bytes.data(), size, message, sizeof message);
  };
  auto with32 = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    memcpy(&b[at], &v, 4);
    return b;
  };
  EXPECT_TRUE(refused(good, 0x7F));                            // shorter than the header
  EXPECT_TRUE(refused(good, good.size() - 1));                 // stated size past the data
  EXPECT_TRUE(refused(with32(0, 0x12345678), good.size()));     // wrong tag
  EXPECT_TRUE(refused(with32(0x14, uint32_t(good.size()) - 4), good.size()));  // glyph table leaves the font
  std::vector<uint8_t> manyGlyphs = good;
  manyGlyphs[0x0A] = 0xFF;
  manyGlyphs[0x0B] = 0xFF;
  EXPECT_TRUE(refused(manyGlyphs, good.size()));
  EXPECT_TRUE(refused(with32(0x18, 0xFFFFFFF0), good.size()));  // kerning table outside
  EXPECT_TRUE(refused(with32(0x1C, uint32_t(good.size()) - 8), good.size()));  // bitmap cut short
  uint32_t kt;
  memcpy(&kt, &good[0x18], 4);
  EXPECT_TRUE(refused(with32(kt, 100000), good.size()));        // more pairs than bytes
  EXPECT_TRUE(refused(with32(kt, 0), good.size()));             // glyph pairs past the table
  // A cell outside the bitmap.
  FontWriter c = monoWriter();
  FontGlyph far = cell('!');
  far.cellX = 125;
  c.glyph(far);
  const auto bad = c.build();
  EXPECT_FALSE(TEXT_checkfont(bad.data(), bad.size(), message, sizeof message));
  EXPECT_NE(std::string(message).find("outside"), std::string::npos);
  std::vector<uint8_t> copy = bad;
  EXPECT_EQ(TEXT_loadfont(copy.data(), copy.size()), nullptr);
}

TEST_F(Text, BuiltInDefaultFont) {
  TEXT_FONT* b = TEXT_builtinfont();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TEXT_glyphcount(b), 111);
  EXPECT_EQ(TEXT_fontflags(b), 0u);
  EXPECT_EQ(TEXT_getlineheight(b), 10u);
  EXPECT_EQ(b->bytes[0x12] + b->bytes[0x13], 10);
  EXPECT_FLOAT_EQ(TEXT_getfontfloat(b, TEXT_VALUE_SCALEX), 1.0f);
  EXPECT_FLOAT_EQ(TEXT_getfontfloat(b, TEXT_VALUE_INVWIDTH), 1.0f / 128);
  EXPECT_FLOAT_EQ(TEXT_getfontfloat(b, TEXT_VALUE_INVHEIGHT), 1.0f / 91);
  EXPECT_EQ(TEXT_getfontvalue(b, TEXT_VALUE_COLOUR), 0xFFFFFFFFu);
  for (int code = 32; code <= 142; ++code) {
    const TEXT_GLYPH* g = TEXT_findglyph(b, code);
    ASSERT_NE(g, nullptr) << code;
    EXPECT_EQ(TEXT_glyphadvance(b, g), 8);
    EXPECT_EQ(TEXT_glyphwidth(g), code == 32 ? 0 : 8) << code;
  }
  const SHAPE* bm = TEXT_fontbitmap(b);
  EXPECT_EQ(SHAPE_width(bm), 128);
  EXPECT_EQ(SHAPE_height(bm), 91);
  EXPECT_EQ(SHAPE_bitsperpixel(bm), 4);
  const SHAPE* pal = SHAPE_findpalette(bm);
  ASSERT_NE(pal, nullptr);
  EXPECT_EQ(SHAPE_width(pal), 16);
  for (int i = 0; i < 16; ++i) {
    uint32_t e;
    memcpy(&e, SHAPE_pixels(pal) + 4 * i, 4);
    EXPECT_EQ(e, (uint32_t(i) * 0x11u) << 24 | 0xFFFFFFu);
  }
  // 'A' has ink; the space has no cell.
  const TEXT_GLYPH* a = TEXT_findglyph(b, 'A');
  int ink = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ink += SHAPE_getpixel(bm, TEXT_glyphcellx(a) + x, TEXT_glyphcelly(a) + y, 0) != 0;
  EXPECT_GT(ink, 8);

  // The default font is prepared once and released through the hooks.
  EXPECT_EQ(TEXT_defaultfont(), nullptr);
  TEXT_initbuiltinfont();
  TEXT_initbuiltinfont();
  EXPECT_EQ(TEXT_defaultfont(), b);
  EXPECT_EQ(gPrepared, 1);
  TEXT_drawstring(TEXT_defaultfont(), 0, 0, "Hi");
  EXPECT_EQ(codes(), "Hi");
  TEXT_releasedefaultfont();
  EXPECT_EQ(TEXT_defaultfont(), nullptr);
  EXPECT_EQ(gReleased, 1);
  EXPECT_EQ(TEXT_releasefont(b), 2);  // the hook's result
  TEXT_sethooks(nullptr);
  EXPECT_EQ(TEXT_releasefont(b), 0);
  TEXT_drawstring(b, 0, 0, "x");  // empty slots do nothing
}

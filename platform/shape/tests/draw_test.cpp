// Drawing into shapes: context, clipped blits and fills, pixels and blends, colour adjustment, scaled,
// filtered and quadrilateral drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/shape/draw.h"
#include "platform/shape/shape.h"
#include "testkit/shape_writer.h"

using testkit::ShapeBuilder;

namespace {

struct Image {
  std::vector<uint8_t> bytes;
  SHAPE* shape() { return reinterpret_cast<SHAPE*>(bytes.data()); }
};

// A 32-bit shape whose pixel (x, y) is opaque with red = x, green = y, blue = seed.
Image gradient(int w, int h, uint8_t seed = 7) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = seed;
      p[1] = uint8_t(y);
      p[2] = uint8_t(x);
      p[3] = 255;
    }
  return {ShapeBuilder(125, w, h).pixels(px).build()};
}

Image blank(int type, int w, int h) { return {ShapeBuilder(type, w, h).build()}; }

uint32_t at(SHAPE* s, int x, int y) { return SHAPE_getpixel(s, x, y, 0); }

class Draw : public ::testing::Test {
 protected:
  void TearDown() override { DRAW_deselect(); }
};

}  // namespace

TEST_F(Draw, BlitIsClippedToTargetAndSource) {
  Image src = gradient(64, 64);
  Image dst = blank(125, 32, 32);
  DRAW_settarget(dst.shape());
  DRAW_drawshape(src.shape(), -10, -10);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(at(dst.shape(), x, y), 0xFF000007u | ((x + 10) << 16) | ((y + 10) << 8));

  // A source area reaching past the source is cut at its edge (the sanitizer sees any read past it).
  Image dst2 = blank(125, 32, 32);
  Image small = gradient(4, 4);
  DRAW_settarget(dst2.shape());
  DRAW_blit(&DRAW_copyset, 0, 0, small.shape(), 2, 2, 20, 20);
  EXPECT_EQ(at(dst2.shape(), 1, 1), 0xFF000007u | (3 << 16) | (3 << 8));
  EXPECT_EQ(at(dst2.shape(), 2, 0), 0u);
  EXPECT_EQ(at(dst2.shape(), 0, 2), 0u);
  DRAW_blit(&DRAW_copyset, 5, 5, small.shape(), -3, 0, 4, 1);  // starts left of the source
  EXPECT_EQ(at(dst2.shape(), 7, 5), 0u);
  EXPECT_EQ(at(dst2.shape(), 8, 5), 0xFF000007u);

  // A narrowed clip rectangle.
  Image dst3 = blank(125, 8, 8);
  DRAW_settarget(dst3.shape());
  DRAW_setclip(2, 3, 5, 6);
  DRAW_drawshape(src.shape(), 0, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(dst3.shape(), x, y) != 0, x >= 2 && x < 5 && y >= 3 && y < 6);
}

TEST_F(Draw, BlitConvertsIntoTheTargetFormat) {
  // 5:6:5 source into a 32-bit target, and a 4-bit palettised source from an odd column.
  std::vector<uint8_t> px565 = {0x00, 0xF8, 0x41, 0x08};  // 0xF800 red, 0x0841
  Image s565 = {ShapeBuilder(120, 2, 1).pixels(px565).build()};
  Image dst = blank(125, 8, 2);
  DRAW_settarget(dst.shape());
  DRAW_drawshape(s565.shape(), 1, 0);
  EXPECT_EQ(at(dst.shape(), 1, 0), 0xFFFF0000u);
  EXPECT_EQ(at(dst.shape(), 2, 0), 0xFF080808u);

  std::vector<uint8_t> pal(16 * 4);
  for (int i = 0; i < 16; ++i) {
    pal[i * 4] = uint8_t(i);
    pal[i * 4 + 3] = 255;
  }
  Image s4 = {ShapeBuilder(121, 4, 1).pixels({0x21, 0x43}).palette(42, 16, pal).build()};  // 1, 2, 3, 4
  DRAW_blit(&DRAW_copyset, 0, 1, s4.shape(), 1, 0, 3, 1);
  EXPECT_EQ(at(dst.shape(), 0, 1), 0xFF000002u);
  EXPECT_EQ(at(dst.shape(), 1, 1), 0xFF000003u);
  EXPECT_EQ(at(dst.shape(), 2, 1), 0xFF000004u);
  EXPECT_EQ(at(dst.shape(), 3, 1), 0u);

  // 32-bit source into a swizzled 16-bit target goes pixel by pixel through the swizzled addresses.
  Image z = {ShapeBuilder(120, 8, 8).flags(SHAPE_FLAG_SWIZZLED).build()};
  Image g = gradient(8, 8);
  DRAW_settarget(z.shape());
  DRAW_drawshape(g.shape(), 0, 0);
  SHAPE* linear = SHAPE_unswizzle(z.shape());
  ASSERT_NE(linear, nullptr);
  EXPECT_EQ(at(linear, 5, 2), ((5u >> 3) << 11) | ((2u >> 2) << 5) | (7u >> 3));
  EXPECT_EQ(at(linear, 7, 7), 1u << 5);  // red and blue 7 drop below 5 bits; green 7 keeps 1 of 6
  SHAPE_free(linear);
}

TEST_F(Draw, FillsWriteThePatternInsideTheClip) {
  Image d16 = blank(120, 6, 4);
  DRAW_settarget(d16.shape());
  DRAW_fillrect(-2, 1, 5, 10, 0x1234);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(at(d16.shape(), x, y), (y >= 1 && x < 3) ? 0x1234u : 0u);

  Image d24 = blank(127, 3, 1), d8 = blank(123, 5, 1), d32 = blank(125, 2, 2);
  DRAW_settarget(d24.shape());
  DRAW_clear(0xAB123456);
  EXPECT_EQ(at(d24.shape(), 2, 0), 0x123456u);
  DRAW_settarget(d8.shape());
  DRAW_fillrect(1, 0, 3, 1, 0x1FF);
  EXPECT_EQ(at(d8.shape(), 0, 0), 0u);
  EXPECT_EQ(at(d8.shape(), 3, 0), 0xFFu);
  EXPECT_EQ(at(d8.shape(), 4, 0), 0u);
  DRAW_settarget(d32.shape());
  DRAW_clear(0x80402010);
  EXPECT_EQ(at(d32.shape(), 1, 1), 0x80402010u);

  // 4-bit targets have no row routine: nothing is written.
  Image d4 = blank(121, 4, 2);
  DRAW_settarget(d4.shape());
  DRAW_clear(5);
  EXPECT_EQ(d4.bytes[16], 0);
}

TEST_F(Draw, PixelsAndPlots) {
  DRAW_settarget(nullptr);
  EXPECT_EQ(DRAW_context()->type, 0);
  EXPECT_EQ(DRAW_getpixel(0, 0), 0u);
  DRAW_putpixel(0, 0, 1);  // no target: nothing happens

  Image d = blank(125, 4, 4);
  DRAW_settarget(d.shape());
  EXPECT_EQ(DRAW_context()->tag, DRAW_CONTEXT_TAG);
  DRAW_plot(1, 1, 0x80FF0000);  // over a transparent pixel: stored unchanged
  EXPECT_EQ(DRAW_getpixel(1, 1), 0x80FF0000u);
  DRAW_plot(2, 2, 0x00FFFFFF);  // alpha 0 draws nothing
  EXPECT_EQ(DRAW_getpixel(2, 2), 0u);
  DRAW_putpixel(0, 0, 0xFF0000FF);
  DRAW_plot(0, 0, 0x80FF0000);  // g = 128, h = 255 * 127 >> 8 = 126, l = 255
  EXPECT_EQ(DRAW_getpixel(0, 0), 0xFF000000u | (((255u * 128) / 255) << 16) | ((255u * 126) / 255));
  DRAW_plot(4, 0, 0xFFFFFFFF);  // outside
  DRAW_plot(-1, 0, 0xFFFFFFFF);
  EXPECT_EQ(DRAW_getpixel(4, 0), 0u);

  Image d565 = blank(120, 2, 2);
  DRAW_settarget(d565.shape());
  DRAW_plot(0, 0, 0xFFFF0000);
  const uint32_t c = DRAW_unpack(DRAW_getpixel(0, 0));
  EXPECT_EQ(c >> 24, 255u);
  EXPECT_EQ((c >> 16) & 255, 248u);
  // Half-transparent white over that red: (s a + d (255 - a) + 128) >> 8 per channel.
  DRAW_plot(0, 0, 0x80FFFFFF);
  const uint32_t m = DRAW_unpack(DRAW_getpixel(0, 0));
  EXPECT_EQ((m >> 16) & 255, ((255u * 128 + 248 * 127 + 128) >> 8) & 0xF8);
  EXPECT_EQ((m >> 8) & 255, ((255u * 128 + 128) >> 8) & 0xFC);

  // Format codecs of the table.
  struct Case { int type; uint32_t argb, packed, unpacked; } cases[] = {
      {126, 0xFFFF8040, 0x8000 | (31 << 10) | (16 << 5) | 8, 0xFFF88040},
      {126, 0x00FFFFFF, 0, 0x00000000},
      {109, 0x12345678, 0x1357, 0x10305070},
      {101, 0x80C01020, 0x80C0, 0x80C0C0C0},
      {102, 0xFCFCFCFC, 0xFFFFFF, 0xFCFCFCFC},
      {106, 0x40FF0001, (1u << 30) | (255u << 22) | (1u << 2), 0x55FF0001},
  };
  for (const Case& k : cases) {
    Image t = blank(k.type, 1, 1);
    DRAW_settarget(t.shape());
    EXPECT_EQ(DRAW_pack(k.argb), k.packed) << k.type;
    EXPECT_EQ(DRAW_unpack(k.packed), k.unpacked) << k.type;
  }
}

TEST_F(Draw, HsvAdjustment) {
  Image grey = gradient(2, 1);
  for (int i = 0; i < 2; ++i) memcpy(SHAPE_pixels(grey.shape()) + 4 * i, "\x50\x50\x50\xC0", 4);
  DRAW_adjusthsv(grey.shape(), 0, 0, 0);
  EXPECT_EQ(at(grey.shape(), 1, 0), 0xC0505050u);
  Image colour = gradient(4, 4);
  const std::vector<uint8_t> before = colour.bytes;
  DRAW_adjusthsv(colour.shape(), 360, 0, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint32_t a = at(colour.shape(), x, y);
      uint32_t b;
      memcpy(&b, &before[16 + (size_t(y) * 4 + x) * 4], 4);
      for (int sh = 0; sh < 24; sh += 8) EXPECT_NEAR(int((a >> sh) & 255), int((b >> sh) & 255), 1);
    }
  float h, s, v, r, g, b;
  DRAW_rgbtohsv(0, 1, 0, &h, &s, &v);
  EXPECT_FLOAT_EQ(h, 1.0f / 3.0f);
  DRAW_hsvtorgb(2.0f / 3.0f, 1, 1, &r, &g, &b);
  EXPECT_FLOAT_EQ(b, 1.0f);
  EXPECT_FLOAT_EQ(r, 0.0f);
}

TEST_F(Draw, ScaledCopies) {
  Image src = gradient(8, 4);
  Image dst = blank(125, 16, 8);
  DRAW_settarget(dst.shape());
  DRAW_drawscaled(src.shape(), 0, 0, -8, 4);  // mirrored at its own size
  for (int x = 0; x < 8; ++x) EXPECT_EQ((at(dst.shape(), x, 2) >> 16) & 255, uint32_t(7 - x));
  DRAW_clear(0);
  DRAW_drawscaled(src.shape(), 0, 0, 16, 8);  // ratio 2: every column and row twice
  for (int x = 0; x < 16; ++x) EXPECT_EQ((at(dst.shape(), x, 5) >> 16) & 255, uint32_t(x / 2));
  EXPECT_EQ((at(dst.shape(), 3, 5) >> 8) & 255, 2u);
  DRAW_clear(0);
  DRAW_drawscaled(src.shape(), -4, 6, 8, 4);  // clipped on the left and bottom
  EXPECT_EQ(at(dst.shape(), 0, 7), 0xFF000007u | (4 << 16) | (1 << 8));
  EXPECT_EQ(at(dst.shape(), 4, 7), 0u);
  EXPECT_EQ(at(dst.shape(), 0, 5), 0u);

  // Centred on its hot spot: a 2:1 enlargement of a shape centred at (4, 2) placed at (8, 4).
  std::vector<uint8_t> px(8 * 4 * 4, 0xFF);
  Image c = {ShapeBuilder(125, 8, 4).pixels(px).centre(4, 2).build()};
  DRAW_clear(0);
  DRAW_drawscaledcentred(c.shape(), 8, 4, 16, 8);
  EXPECT_EQ(at(dst.shape(), 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(at(dst.shape(), 15, 7), 0xFFFFFFFFu);

  // Into a 16-bit target: the source is converted to the target's type first.
  Image d16 = blank(120, 8, 4);
  DRAW_settarget(d16.shape());
  DRAW_drawscaled(src.shape(), 0, 0, 8, 4);
  EXPECT_EQ(at(d16.shape(), 7, 0), uint32_t(((7 >> 3) << 11) | (7 >> 3)));
}

TEST_F(Draw, FilteredCopyAtOwnSizeEqualsSource) {
  for (uint8_t alpha : {uint8_t(255), uint8_t(100)}) {
    Image src = gradient(16, 8, 33);
    for (size_t i = 16 + 3; i < src.bytes.size(); i += 4) src.bytes[i] = alpha;
    Image dst = blank(125, 16, 8);
    DRAW_settarget(dst.shape());
    DRAW_drawfiltered(src.shape(), 0, 0, 16, 8);
    EXPECT_EQ(0, memcmp(SHAPE_pixels(dst.shape()), SHAPE_pixels(src.shape()), 16 * 8 * 4)) << int(alpha);
  }
}

TEST_F(Draw, FilteredReductions) {
  Image src = gradient(64, 4);
  Image dst = blank(125, 4, 4);
  DRAW_settarget(dst.shape());
  DRAW_drawfiltered(src.shape(), 0, 0, 1, 2);  // drawn as 2 columns, both at source x 31.5
  EXPECT_EQ((at(dst.shape(), 0, 0) >> 16) & 255, 31u);  // 31/2 + 32/2 truncated per half
  EXPECT_EQ(at(dst.shape(), 0, 0), at(dst.shape(), 1, 0));
  EXPECT_EQ(at(dst.shape(), 2, 0), 0u);

  std::vector<uint8_t> wide(1000 * 2 * 4, 0xFF);
  Image big = {ShapeBuilder(125, 1000, 2).pixels(wide).build()};
  Image d2 = blank(125, 16, 2);
  DRAW_settarget(d2.shape());
  DRAW_drawfiltered(big.shape(), 0, 0, 9, 2);  // |g| about 590: nothing
  for (int x = 0; x < 16; ++x) EXPECT_EQ(at(d2.shape(), x, 0), 0u);
  DRAW_drawfiltered(big.shape(), -3, 0, 12, 2);  // 1/83: drawn, clipped on the left
  // Blended samples of white: each weighted term is truncated, so channels may come out a little low.
  EXPECT_GE(at(d2.shape(), 0, 0), 0xF0F0F0F0u);
  EXPECT_GE(at(d2.shape(), 8, 0), 0xF0F0F0F0u);
  EXPECT_EQ(at(d2.shape(), 9, 0), 0u);

  // Enlargement of a two-pixel row blends between them; the ends are the source pixels.
  std::vector<uint8_t> two = {0, 0, 0, 255, 0, 0, 240, 255};
  Image t = {ShapeBuilder(125, 2, 1).pixels(two).build()};
  Image d3 = blank(125, 9, 2);
  DRAW_settarget(d3.shape());
  DRAW_drawfiltered(t.shape(), 0, 0, 9, 2);
  EXPECT_EQ((at(d3.shape(), 0, 0) >> 16) & 255, 0u);
  EXPECT_EQ((at(d3.shape(), 4, 0) >> 16) & 255, 120u);
  EXPECT_EQ((at(d3.shape(), 8, 0) >> 16) & 255, 240u);
}

TEST_F(Draw, SamplerWeights) {
  const uint8_t px[16] = {0, 0, 0, 0, 80, 80, 80, 80, 160, 160, 160, 160, 240, 240, 240, 240};
  // Fraction 0: the pixel itself, neighbours unread. Half and half in x: 0 + 80 / 2.
  EXPECT_EQ(DRAW_sample32(px + 4, 0, 0, 8), 0x50505050u);
  EXPECT_EQ(DRAW_sample32(px, 0x8000, 0, 8), 0x28282828u);
  // fy 7, fx 7: weights 0/1/1/6 -> 80 >> 3 + 160 >> 3 + 240 - 240 / 4 = 10 + 20 + 180.
  EXPECT_EQ(DRAW_sample32(px, 0xE000, 0xE000, 8) & 255, 10u + 20 + (120 + 60));
  const uint32_t pal[4] = {0, 0xFF000000, 0x00FF0000, 0xFFFFFFFF};
  const uint8_t idx[4] = {0, 1, 2, 3};
  EXPECT_EQ(DRAW_sample8(idx, 0x8000, 0x8000, 2, pal), 0x7E7E3F3Fu);  // each a quarter, truncated
}

TEST_F(Draw, QuadrilateralsFillTheirRowsAndStayInsideTheTables) {
  Image src = gradient(8, 8);
  Image dst = blank(125, 16, 16);
  DRAW_settarget(dst.shape());
  const DRAW_POINT s[4] = {{0, 0}, {7 << 16, 0}, {7 << 16, 7 << 16}, {0, 7 << 16}};
  const DRAW_POINT d[4] = {{2, 2}, {9, 2}, {9, 9}, {2, 9}};
  DRAW_drawquad(src.shape(), s, d);
  int drawn = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inside = x >= 2 && x <= 9 && y >= 2 && y <= 9;
      if (!inside) {
        EXPECT_EQ(at(dst.shape(), x, y), 0u) << x << "," << y;
      }
      drawn += at(dst.shape(), x, y) != 0;
    }
  EXPECT_GT(drawn, 40);
  EXPECT_EQ(at(dst.shape(), 2, 2), 0xFF000007u);  // top-left corner samples the source's first pixel

  // A quadrilateral taller than the edge tables, and one with a corner above the target: drawn only
  // where the tables and the clip reach.
  Image tall = blank(125, 4, 1300);
  DRAW_settarget(tall.shape());
  const DRAW_POINT dt[4] = {{0, -50}, {3, -50}, {3, 1400}, {0, 1400}};
  DRAW_drawquad(src.shape(), s, dt);
  EXPECT_NE(at(tall.shape(), 1, 0), 0u);
  EXPECT_NE(at(tall.shape(), 1, 1199), 0u);
  EXPECT_EQ(at(tall.shape(), 1, 1200), 0u);

  // An 8-bit palettised source is sampled through its palette; a degenerate quad draws safely.
  std::vector<uint8_t> pal(256 * 4, 0);
  pal[4 * 1 + 2] = 200;
  pal[4 * 1 + 3] = 255;
  Image s8 = {ShapeBuilder(123, 2, 2).pixels({1, 1, 1, 1}).palette(42, 256, pal).build()};
  Image d8 = blank(125, 4, 4);
  DRAW_settarget(d8.shape());
  const DRAW_POINT s2[4] = {{0, 0}, {1 << 16, 0}, {1 << 16, 1 << 16}, {0, 1 << 16}};
  const DRAW_POINT d2[4] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
  DRAW_drawquad(s8.shape(), s2, d2);
  const uint32_t p = at(d8.shape(), 1, 1);
  EXPECT_GE(p >> 24, 0xF8u);
  EXPECT_NEAR(int((p >> 16) & 255), 200, 6);
  EXPECT_EQ(p & 0xFFFF, 0u);
  const DRAW_POINT bow[4] = {{0, 3}, {3, 0}, {0, 0}, {3, 3}};
  DRAW_drawquad(s8.shape(), s2, bow);
}

TEST_F(Draw, RowsWiderThanTheFixedBuffersAreDrawnInPieces) {
  // A converted row wider than the conversion buffer (8192 words).
  const int w = 9000;
  std::vector<uint8_t> px(size_t(w) * 2);
  for (int x = 0; x < w; ++x) px[size_t(x) * 2 + 1] = uint8_t((x & 31) << 3);  // red = x & 31
  Image src = {ShapeBuilder(120, w, 1).pixels(px).build()};
  Image dst = blank(125, w, 1);
  DRAW_settarget(dst.shape());
  DRAW_drawshape(src.shape(), 0, 0);
  for (int x : {0, 8189, 8190, 8191, 8999}) {
    const uint32_t v = ((x & 31) << 3) | ((x & 31) >> 2);
    EXPECT_EQ(at(dst.shape(), x, 0), 0xFF000000u | (v << 16)) << x;
  }
  // A scaled row wider than the column table (1552 entries).
  Image four = gradient(4, 1);
  Image wide = blank(125, 2000, 1);
  DRAW_settarget(wide.shape());
  DRAW_drawscaled(four.shape(), 0, 0, 2000, 1);
  EXPECT_EQ((at(wide.shape(), 1551, 0) >> 16) & 255, 3u);
  EXPECT_EQ((at(wide.shape(), 1999, 0) >> 16) & 255, 3u);
  EXPECT_EQ((at(wide.shape(), 499, 0) >> 16) & 255, 0u);
  EXPECT_EQ((at(wide.shape(), 500, 0) >> 16) & 255, 1u);
}

TEST_F(Draw, WindowTemplateSelectsATargetAndNullClearsIt) {
  Image dst = blank(125, 8, 8);
  DRAW_settarget(dst.shape());
  DRAW_CONTEXT saved = *DRAW_context();
  DRAW_deselect();
  ASSERT_EQ(DRAW_context()->pixels, nullptr);

  SHAPE_setwindowtemplate(&saved);  // the copied record draws into the same shape
  EXPECT_EQ(DRAW_context()->tag, DRAW_CONTEXT_TAG);
  DRAW_fillrect(0, 0, 8, 8, 0xFF112233u);
  EXPECT_EQ(at(dst.shape(), 7, 7), 0xFF112233u);

  SHAPE_setwindowtemplate(nullptr);  // cleared, but keeps the default type and depth
  EXPECT_EQ(DRAW_context()->pixels, nullptr);
  EXPECT_EQ(DRAW_context()->width, 0);
  EXPECT_EQ(DRAW_context()->type, DRAW_screencontext()->type);
  EXPECT_EQ(DRAW_context()->bits, DRAW_screencontext()->bits);
  DRAW_fillrect(0, 0, 8, 8, 0xFF445566u);  // nothing selected: nothing drawn
  EXPECT_EQ(at(dst.shape(), 0, 0), 0xFF112233u);
}

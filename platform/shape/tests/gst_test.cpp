// GST compressed textures: layout sizes, decoding, the palette builder and block coder, shape front ends.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/shape/gst.h"
#include "platform/shape/shape.h"
#include "testkit/shape_writer.h"

using testkit::ShapeBuilder;

namespace {

std::vector<uint8_t> pixelsOf(const SHAPE* s) {
  const size_t n = size_t(SHAPE_width(s)) * SHAPE_height(s) * 4;
  return std::vector<uint8_t>(SHAPE_pixels(s), SHAPE_pixels(s) + n);
}

void put(std::vector<uint8_t>& px, int w, int x, int y, uint32_t argb) {
  memcpy(&px[(size_t(y) * w + x) * 4], &argb, 4);
}

// An image whose every block of bw x 2 pixels uses at most `perBlock` colours of one of a few sets.
std::vector<uint8_t> blockyImage(int w, int h, int bw, int perBlock) {
  static const uint32_t sets[4][4] = {
      {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0},
      {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF},
      {0x80112233, 0x80445566, 0x80778899, 0x80AABBCC},
      {0xFF000000, 0xFF202020, 0xFFE0E0E0, 0xFF7F7F7F},
  };
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int block = (y / 2) * (w / bw) + x / bw;
      const int set = (block * 7 + 3) % 4;
      put(px, w, x, y, sets[set][(x * 3 + y) % perBlock]);
    }
  return px;
}

}  // namespace

TEST(ShapeGst, SizesAndPaletteOffset) {
  struct Case { int type, w, h; uint64_t blocks, data; } cases[] = {
      {14, 64, 64, 512, 1536},      // 512 base bytes, no padding, 1024 offset bytes
      {12, 4, 2, 4, 16 + 2},        // 4 bases padded to 16, then 2 offset bytes
      {8, 8, 2, 8, 16 + 2},         // 1-bit offsets: eight pixels per byte
      {11, 64, 4, 16, 16 + 32},
      {15, 32, 8, 16, 16 + 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SHAPE_gstblocks(c.type, c.w, c.h), c.blocks) << c.type;
    EXPECT_EQ(SHAPE_gstdatasize(c.type, c.w, c.h), c.data) << c.type;
    // The shape library sizes GST records by the same rule.
    EXPECT_EQ(SHAPE_imagebytes(c.type, c.w, c.h, 0, false), 16 + c.data) << c.type;
  }
  auto src = ShapeBuilder(125, 64, 64).build();
  SHAPE* g = SHAPE_gstcreate(14, reinterpret_cast<const SHAPE*>(src.data()), 42, 0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(SHAPE_type(g), 14);
  EXPECT_EQ(SHAPE_nextoffset(g), 1552u);
  const SHAPE* pal = SHAPE_next(g);
  EXPECT_EQ(SHAPE_type(pal), 42);
  EXPECT_EQ(SHAPE_width(pal), 256);
  EXPECT_EQ(SHAPE_nextoffset(pal), 0u);
  EXPECT_EQ(SHAPE_gstsize(reinterpret_cast<const SHAPE*>(src.data()), 14, 42), 1552u + 1040u);
  SHAPE_free(g);

  int bw = 4, bh = 2, b = 2;
  GST_blockparams(3, &bw, &bh, &b);  // not a GST code: the caller's values stay
  EXPECT_EQ(bw * 100 + bh * 10 + b, 422);
  for (int v = 8; v <= 15; ++v) {
    int w1, h1, b1, w2, h2, b2;
    GST_blockparams(v, &w1, &h1, &b1);
    ASSERT_TRUE(SHAPE_gstblockparams(v, &w2, &h2, &b2));
    EXPECT_EQ(w1 * 100 + h1 * 10 + b1, w2 * 100 + h2 * 10 + b2);
  }
}

TEST(ShapeGst, DecodeAddsOffsetInEightBits) {
  // 4 x 2, type 12: bases 254, 1, 2, 3; offsets of row 0 = 3, 0, 1, 2; row 1 = 0, 0, 0, 3.
  std::vector<uint8_t> data(18, 0);
  data[0] = 254;
  data[1] = 1;
  data[2] = 2;
  data[3] = 3;
  data[16] = uint8_t(3 | (0 << 2) | (1 << 4) | (2 << 6));
  data[17] = uint8_t(3 << 6);
  uint8_t out[8];
  ASSERT_TRUE(GST_decode(out, sizeof out, data.data(), data.size(), 12, 4, 2, false));
  const uint8_t want[8] = {1, 1, 3, 5, 254, 1, 2, 6};
  EXPECT_EQ(0, memcmp(out, want, 8));
}

// Preset bases are coded as given: a base near the end of the palette reaches entries 0 and 1 through
// the 8-bit wrap, exactly as the decoder reads them back.
TEST(ShapeGst, PresetBasesWrapPastTheLastEntry) {
  for (int n : {256, 2}) {  // a short palette still reaches entries past its end without reading them
    std::vector<uint8_t> palette(size_t(n) * 4);
    for (int i = 0; i < n; ++i) {
      const uint8_t entry[4] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 255};
      memcpy(&palette[size_t(i) * 4], entry, 4);
    }
    // 4 x 2, type 12: four blocks of 1 x 2 pixels; the top pixels use entry 0, the bottom ones entry 1.
    std::vector<uint8_t> px(4 * 2 * 4);
    for (int x = 0; x < 4; ++x) {
      memcpy(&px[size_t(x) * 4], &palette[0], 4);
      memcpy(&px[size_t(4 + x) * 4], &palette[4], 4);
    }
    const GST_IMAGEDESC src = {px.data(), 16, 4, 2, 32, 0};
    std::vector<uint8_t> data(SHAPE_gstdatasize(12, 4, 2), 0);
    const uint8_t presets[4] = {254, 255, 254, 0};
    memcpy(data.data(), presets, 4);
    ASSERT_TRUE(GST_encodeblocks(&src, 12, palette.data(), n, data.data(), true, false)) << n;
    EXPECT_EQ(0, memcmp(data.data(), presets, 4)) << n;
    uint8_t out[8];
    ASSERT_TRUE(GST_decode(out, sizeof out, data.data(), data.size(), 12, 4, 2, false));
    const uint8_t want[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    EXPECT_EQ(0, memcmp(out, want, 8)) << n;
  }
}

TEST(ShapeGst, DecodeRefusesWhatTheLayoutCannotHold) {
  std::vector<uint8_t> data(4096, 0);
  uint8_t out[4096];
  EXPECT_FALSE(GST_decode(out, sizeof out, data.data(), data.size(), 12, 6, 2, false));   // width not /4
  EXPECT_FALSE(GST_decode(out, sizeof out, data.data(), data.size(), 8, 4, 2, false));    // 1-bit needs /8
  EXPECT_FALSE(GST_decode(out, sizeof out, data.data(), data.size(), 14, 8, 3, false));   // odd height
  EXPECT_FALSE(GST_decode(out, sizeof out, data.data(), data.size(), 14, 16, 8, true));   // swizzled too narrow
  EXPECT_FALSE(GST_decode(out, sizeof out, data.data(), data.size(), 7, 8, 2, false));    // not a GST type
  EXPECT_FALSE(GST_decode(out, sizeof out, data.data(), 17, 12, 4, 2, false));            // data too short
  EXPECT_FALSE(GST_decode(out, 7, data.data(), data.size(), 12, 4, 2, false));            // output too short
  EXPECT_TRUE(GST_decode(out, sizeof out, data.data(), data.size(), 14, 32, 8, true));
}

TEST(ShapeGst, NearestOffsetPrefersTheHigherOnTies) {
  const uint8_t palette[16] = {10, 10, 10, 255, 30, 30, 30, 255, 50, 50, 50, 255, 90, 90, 90, 255};
  const uint8_t px[8] = {20, 20, 20, 255, 50, 50, 50, 255};
  uint8_t off[2];
  GST_initsquares();
  GST_assigndeltas(px, 2, palette, 0, 4, off);
  EXPECT_EQ(off[0], 1);  // 20 is as near 10 as 30
  EXPECT_EQ(off[1], 2);
}

TEST(ShapeGst, BlocksOfFourColoursOrFewerRoundTripExactly) {
  struct Case { int type, w, h, perBlock, quality; } cases[] = {
      {14, 32, 16, 4, 0}, {14, 32, 16, 4, 100}, {15, 64, 8, 4, 50}, {13, 16, 4, 3, 80},
      {12, 8, 4, 4, 0},   {10, 32, 8, 2, 0},    {11, 64, 8, 2, 100}, {9, 16, 8, 2, 30},
  };
  for (const Case& c : cases) {
    int bw, bh, b;
    GST_blockparams(c.type, &bw, &bh, &b);
    const auto px = blockyImage(c.w, c.h, bw, c.perBlock);
    auto src = ShapeBuilder(125, c.w, c.h).pixels(px).name("kit").build();
    SHAPE* g = SHAPE_gstencode(reinterpret_cast<const SHAPE*>(src.data()), c.type, c.quality, 0);
    ASSERT_NE(g, nullptr) << c.type;
    EXPECT_STREQ(SHAPE_findname(g), "kit");
    SHAPE* back = SHAPE_gstdecode(g);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(SHAPE_type(back), 125);
    EXPECT_EQ(pixelsOf(back), px) << "type " << c.type << " quality " << c.quality;
    EXPECT_STREQ(SHAPE_findname(back), "kit");
    SHAPE_free(back);
    SHAPE_free(g);
  }
}

TEST(ShapeGst, SingleColourImageIsOneClassWithZeroOffsets) {
  const int w = 16, h = 8;
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int i = 0; i < w * h; ++i) put(px, w, i % w, i / w, 0xC8336699);
  uint8_t palette[1024];
  std::vector<uint8_t> data(SHAPE_gstdatasize(14, w, h));
  const GST_IMAGEDESC desc = {px.data(), w * 4, w, h, 32, 0};
  for (int quality : {0, 100}) {
    int count = 256;
    ASSERT_TRUE(GST_encode(&desc, 14, palette, &count, data.data(), quality, false));
    EXPECT_EQ(count, 4);
    // One colour made: the class's first entry; the entries it did not make keep their old bytes.
    uint32_t v;
    memcpy(&v, palette, 4);
    EXPECT_EQ(v, 0xC8336699u);  // the constant alpha is carried by the entry
    for (size_t i = 16; i < data.size(); ++i) EXPECT_EQ(data[i], 0) << i;
  }
}

TEST(ShapeGst, ClassCountFollowsOffsetBits) {
  // Noise: more distinct blocks than classes, so the builder fills the whole palette.
  const int w = 64, h = 32;
  std::vector<uint8_t> px(size_t(w) * h * 4);
  uint32_t r = 12345;
  for (size_t i = 0; i < px.size(); ++i) {
    r = r * 1103515245u + 12345u;
    px[i] = (i % 4 == 3) ? 255 : uint8_t(r >> 16);
  }
  const GST_IMAGEDESC desc = {px.data(), w * 4, w, h, 32, 0};
  uint8_t palette[1024];
  for (int type : {10, 14}) {
    std::vector<uint8_t> data(SHAPE_gstdatasize(type, w, h));
    int count = 0;  // not given: 256
    ASSERT_TRUE(GST_encode(&desc, type, palette, &count, data.data(), 0, false));
    EXPECT_EQ(count, 256) << type;  // 128 classes of 2, or 64 of 4
    count = 64;                     // a smaller palette limits the classes
    ASSERT_TRUE(GST_encode(&desc, type, palette, &count, data.data(), 100, false));
    EXPECT_LE(count, 64) << type;
    // Every base stays within the built palette.
    int bw, bh, b;
    GST_blockparams(type, &bw, &bh, &b);
    for (uint64_t k = 0; k < SHAPE_gstblocks(type, w, h); ++k) EXPECT_LE(data[k] + (1 << b), count);
  }
}

TEST(ShapeGst, SwizzledDataDecodesToTheSameIndices) {
  const int w = 32, h = 8;
  const auto px = blockyImage(w, h, 4, 4);
  const GST_IMAGEDESC desc = {px.data(), w * 4, w, h, 32, 0};
  for (int type : {14, 10}) {
    std::vector<uint8_t> plain(SHAPE_gstdatasize(type, w, h)), swz(plain.size());
    uint8_t palette[1024];
    int count = 256;
    ASSERT_TRUE(GST_encode(&desc, type, palette, &count, plain.data(), 100, false));
    count = 256;
    ASSERT_TRUE(GST_encode(&desc, type, palette, &count, swz.data(), 100, true));
    EXPECT_NE(plain, swz);
    uint8_t a[w * h], bidx[w * h];
    ASSERT_TRUE(GST_decode(a, sizeof a, plain.data(), plain.size(), type, w, h, false));
    ASSERT_TRUE(GST_decode(bidx, sizeof bidx, swz.data(), swz.size(), type, w, h, true));
    EXPECT_EQ(0, memcmp(a, bidx, sizeof a)) << type;
  }
  // Too small for the swizzled orders: refused rather than written outside the areas.
  std::vector<uint8_t> data(SHAPE_gstdatasize(14, 16, 8));
  uint8_t palette[1024];
  int count = 256;
  const GST_IMAGEDESC small = {px.data(), w * 4, 16, 8, 32, 0};
  EXPECT_FALSE(GST_encode(&small, 14, palette, &count, data.data(), 0, true));
}

TEST(ShapeGst, ShapesThroughTheConverter) {
  const auto px = blockyImage(32, 8, 4, 4);
  auto src = ShapeBuilder(125, 32, 8).pixels(px).build();
  SHAPE* g = SHAPE_converttype(reinterpret_cast<const SHAPE*>(src.data()), 14, true, 0, 0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(SHAPE_type(g), 14);
  SHAPE* back = SHAPE_convert(g, 125);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(pixelsOf(back), px);
  SHAPE_free(back);

  // A swizzled GST shape decodes to a linear 32-bit one.
  std::vector<uint8_t> raw(SHAPE_gstsize(g, 14, 42));
  memcpy(raw.data(), g, raw.size());
  SHAPE* rs = reinterpret_cast<SHAPE*>(raw.data());
  const GST_IMAGEDESC desc = {px.data(), 32 * 4, 32, 8, 32, 0};
  int count = 256;
  ASSERT_TRUE(GST_encode(&desc, 14, SHAPE_pixels(SHAPE_next(rs)), &count, SHAPE_pixels(rs), 100, true));
  SHAPE_setflags(rs, SHAPE_flags(rs) | SHAPE_FLAG_SWIZZLED);
  SHAPE* d = SHAPE_gstdecode(rs);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(SHAPE_isswizzled(d));
  EXPECT_EQ(pixelsOf(d), px);
  SHAPE_free(d);
  SHAPE_free(g);

  // Sizes the layout cannot hold, and GST data without a palette, give no shape.
  auto odd = ShapeBuilder(125, 6, 2).build();
  EXPECT_EQ(SHAPE_gstencode(reinterpret_cast<const SHAPE*>(odd.data()), 14, 0, 0), nullptr);
  auto bare = ShapeBuilder(14, 8, 2).build();
  EXPECT_EQ(SHAPE_gstdecode(reinterpret_cast<const SHAPE*>(bare.data())), nullptr);
  EXPECT_EQ(SHAPE_gstdecode(nullptr), nullptr);
}

TEST(ShapeGst, QuantiserSplitsAlongTheWidestSpread) {
  // Two tight groups far apart on one channel: two clusters, each group contiguous.
  uint8_t pts[8 * 4];
  int32_t idx[8];
  uint8_t labels[8];
  for (int i = 0; i < 8; ++i) {
    const bool high = (i % 2) == 1;
    pts[i * 4 + 0] = high ? 200 : 10;
    pts[i * 4 + 1] = uint8_t(50 + (i & 2));
    pts[i * 4 + 2] = 7;
    pts[i * 4 + 3] = 255;
    idx[i] = i;
  }
  GST_CLUSTER cl[4];
  ASSERT_EQ(GST_quantize3(pts, labels, idx, 4, 8, cl, 2), 2);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(pts[i * 4] == 200, labels[i] == labels[7]) << i;
    EXPECT_EQ(idx[i] % 2 == 1, pts[i * 4] == 200) << "indices move with their points";
  }
  EXPECT_EQ(cl[labels[0]].last - cl[labels[0]].first + 1, 4);
  // Identical points: one cluster on the first point; no points: none.
  uint8_t same[3 * 4] = {9, 9, 9, 0, 9, 9, 9, 0, 9, 9, 9, 0};
  EXPECT_EQ(GST_quantize3(same, nullptr, nullptr, 4, 3, cl, 4), 1);
  EXPECT_EQ(cl[0].centre[0], 9);
  EXPECT_EQ(GST_quantize3(same, nullptr, nullptr, 4, 0, cl, 4), 0);
}

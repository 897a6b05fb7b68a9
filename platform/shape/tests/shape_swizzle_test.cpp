// Swizzled orders.
#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <vector>

#include "platform/shape/shape.h"

// Checks the swizzled pixel orders by their addresses and by round trips. Single addresses are
// pinned first, then the raw 8-, 16- and 32-bit routines and whole shapes with levels are swizzled
// and brought back, and finally the GST orders are shown to hit each position once.
// SHAPE_swizzleaddress counts in bits, so the tests divide by the pixel size to get an index; at
// 24 bits it gives the bare index instead. Within a tile the x and y bits alternate, x lowest, and
// a 32 x 32 tile of 1024 pixels is followed by the next tile.
TEST(ShapeSwizzle, SquareTileOffsets) {
  EXPECT_EQ(SHAPE_swizzleaddress(1, 0, 64, 64, 32), 32u);
  EXPECT_EQ(SHAPE_swizzleaddress(0, 1, 64, 64, 32), 64u);
  EXPECT_EQ(SHAPE_swizzleaddress(2, 0, 64, 64, 32), 128u);
  EXPECT_EQ(SHAPE_swizzleaddress(32, 0, 128, 32, 8) / 8, 1024u);
  EXPECT_EQ(SHAPE_swizzleaddress(0, 32, 32, 128, 16) / 16, 1024u);
  EXPECT_EQ(SHAPE_swizzleaddress(3, 3, 4, 4, 4), 15u * 4);
  EXPECT_EQ(SHAPE_swizzleaddress(3, 3, 4, 4, 24), 15u);
}

TEST(ShapeSwizzle, RoutinesRoundTrip) {
  struct Size {
    int w, h;
  } sizes[] = {{1, 1}, {8, 8}, {16, 4}, {4, 32}, {5, 3}, {7, 2}};
  for (const auto& sz : sizes) {
    const size_t n = size_t(sz.w) * sz.h;
    std::vector<uint32_t> src(n), tiles(n, 0), back(n, 0);
    // Values start at 1, so a pixel that was never written stands out as 0.
    std::iota(src.begin(), src.end(), 1u);
    ASSERT_TRUE(SHAPE_swizzle32(tiles.data(), src.data(), sz.w, sz.h));
    ASSERT_TRUE(SHAPE_unswizzle32(back.data(), tiles.data(), sz.w, sz.h));
    // Only power-of-two sides are expected to come back unchanged; the other sizes just have to
    // run without leaving their buffers.
    const bool pow2 = !(sz.w & (sz.w - 1)) && !(sz.h & (sz.h - 1));
    if (pow2) {
      EXPECT_EQ(back, src) << sz.w << "x" << sz.h;
      std::vector<uint16_t> s16(n), t16(n), b16(n);
      std::vector<uint8_t> s8(n), t8(n), b8(n);
      // The 8-bit values wrap, but a step of 5 does not repeat within 256, and the largest size
      // here has 128 pixels.
      for (size_t i = 0; i < n; ++i) s16[i] = uint16_t(i * 3), s8[i] = uint8_t(i * 5);
      SHAPE_swizzle16(t16.data(), s16.data(), sz.w, sz.h);
      SHAPE_unswizzle16(b16.data(), t16.data(), sz.w, sz.h);
      SHAPE_swizzle8(t8.data(), s8.data(), sz.w, sz.h);
      SHAPE_unswizzle8(b8.data(), t8.data(), sz.w, sz.h);
      EXPECT_EQ(b16, s16);
      EXPECT_EQ(b8, s8);
      for (int y = 0; y < sz.h; ++y)
        for (int x = 0; x < sz.w; ++x)
          EXPECT_EQ(tiles[SHAPE_swizzleaddress(x, y, sz.w, sz.h, 32) / 32], src[size_t(y) * sz.w + x]);
    }
    // Other sizes stay inside their buffers (the sanitizers watch this).
  }
  uint8_t b[4];
  EXPECT_FALSE(SHAPE_swizzle8(b, nullptr, 2, 2));
  EXPECT_FALSE(SHAPE_swizzle8(b, b, 0, 2));
  EXPECT_FALSE(SHAPE_unswizzle32(nullptr, b, 1, 1));
  // Source and destination may be the same buffer here.
  EXPECT_TRUE(SHAPE_swizzle4(b, b, 2, 2));
}

TEST(ShapeSwizzle, WholeShapeRoundTripWithLevels) {
  // Levels of 16 x 8, 8 x 4, 4 x 2 and 2 x 1 at two bytes a pixel: 256 + 64 + 16 + 4 = 340 bytes,
  // with no side shifted down to 0.
  SHAPE* s = SHAPE_create(16, 8, 16, 0, 3, 0, 0, 64);
  ASSERT_NE(s, nullptr);
  const uint64_t n = SHAPE_recordsize(s) - 16;
  for (uint64_t i = 0; i < n; ++i) SHAPE_pixels(s)[i] = uint8_t(i * 13 + 1);
  SHAPE* z = SHAPE_swizzle(s);
  ASSERT_TRUE(SHAPE_isswizzled(z));
  for (int l = 0; l <= 3; ++l)
    for (int y = 0; y < (8 >> l); ++y)
      for (int x = 0; x < (16 >> l); ++x) EXPECT_EQ(SHAPE_getpixel(z, x, y, l), SHAPE_getpixel(s, x, y, l));
  SHAPE* u = SHAPE_unswizzle(z);
  EXPECT_FALSE(SHAPE_isswizzled(u));
  EXPECT_EQ(memcmp(SHAPE_pixels(u), SHAPE_pixels(s), size_t(n)), 0);
  for (SHAPE* p : {s, z, u}) SHAPE_free(p);
}

TEST(ShapeSwizzle, GstOrdersArePermutations) {
  std::set<uint32_t> bits;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x) bits.insert(GST_swizzlebit1(x, y, 32));
  // 256 distinct values with a maximum of 255 can only be 0 to 255, each used once.
  EXPECT_EQ(bits.size(), 256u);
  EXPECT_EQ(*bits.rbegin(), 255u);
  EXPECT_EQ(GST_swizzlebit2(5, 3, 32), 2 * GST_swizzlebit1(5, 3, 32));

  std::set<uint32_t> bases;
  // Cells of 4 x 2 split the 32 x 8 area into 8 columns and 4 rows, so the bases must be 0 to 31.
  for (int r = 0; r < 4; ++r)
    for (int q = 0; q < 8; ++q) bases.insert(GST_swizzlebaseaddress(q * 4, r * 2, 32, 4, 2));
  EXPECT_EQ(bases.size(), 32u);
  EXPECT_EQ(*bases.rbegin(), 31u);

  std::vector<uint8_t> seq(32), out(32, 0);
  std::iota(seq.begin(), seq.end(), 100);
  GST_swizzlebases(seq.data(), out.data(), out.size(), 32, 8, 4, 2);
  EXPECT_EQ(std::set<uint8_t>(out.begin(), out.end()).size(), 32u);

  // A plane of 2-bit values comes back through the plane order.
  std::vector<uint8_t> packed(32 * 8 / 4), plane(64, 0);
  for (size_t i = 0; i < packed.size(); ++i) packed[i] = uint8_t(i * 37 + 11);
  GST_swizzleplane2(packed.data(), plane.data(), plane.size(), 32, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x) {
      const int i = y * 32 + x;
      // Four values share a byte, lowest bits first. For (5, 3), i is 101, so byte 25 (0xA8)
      // shifted by 2 gives the value 2.
      const uint32_t want = (packed[i / 4] >> (2 * (i % 4))) & 3;
      const uint32_t at = GST_swizzlebit2(x, y, 32);
      EXPECT_EQ((plane[at / 8] >> (at & 7)) & 3, want);
    }
  // Narrow planes reach past their area; the bound keeps the writes inside.
  std::vector<uint8_t> small(2, 0);
  GST_swizzleplane1(packed.data(), small.data(), small.size(), 4, 4);
}

// Shape creation and conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/shape/shape.h"
#include "testkit/shape_writer.h"

using testkit::ShapeBuilder;

namespace {

// Counting hooks over malloc: names seen, blocks outstanding.
std::vector<std::string> gNames;
// Blocks handed out minus blocks freed. Both allocation hooks raise it and countFree lowers it, so
// it must be back at zero when a test ends.
int gOutstanding = 0;
// Records the requested name, so tests can read the list of passes a conversion ran. The alignment
// arguments are ignored; the returned pointer lies 16 bytes inside the malloc block, so it can
// only be released through countFree.
void* countAlign(const char* name, size_t size, size_t, size_t, uint32_t) {
  gNames.push_back(name ? name : "");
  ++gOutstanding;
  void* p = malloc(size + 16);
  return static_cast<uint8_t*>(p) + 16;  // pixels at +16 end up 16-aligned too
}
// Goes through countAlign so that both kinds of block carry the same 16-byte lead, which lets one
// free hook serve either.
void* countAlloc(const char* name, size_t size, uint32_t flags) { return countAlign(name, size, 0, 0, flags); }
void countFree(void* p) {
  --gOutstanding;
  free(static_cast<uint8_t*>(p) - 16);
}

// Runs each test on the counting hooks and fails it if shapes are left over. Tests must therefore
// free every shape they receive, including intermediate ones made only for comparison.
class ShapeConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    gNames.clear();
    gOutstanding = 0;
    // The current hooks must be read before they are replaced, or TearDown would have nothing to
    // put back.
    SHAPE_getallocator(&saved_.a, &saved_.b, &saved_.c);
    SHAPE_setallocator(countAlloc, countAlign, countFree);
  }
  void TearDown() override {
    // googletest calls TearDown after a failed ASSERT too, so a test that stops early may also
    // report the shapes it had not yet freed.
    EXPECT_EQ(gOutstanding, 0) << "blocks left allocated";
    SHAPE_setallocator(saved_.a, saved_.b, saved_.c);
  }
  struct Saved {
    SHAPE_ALLOCFN a = nullptr;
    SHAPE_ALLOCALIGNFN b = nullptr;
    SHAPE_FREEFN c = nullptr;
  } saved_;
};

// Takes levels before paletteBits, the reverse of SHAPE_create's order. Each shape gets a 64-byte
// attachment, so tests can check that conversions carry it along.
SHAPE* make(int w, int h, int bits, int levels = 0, int paletteBits = 0) {
  return SHAPE_create(w, h, bits, paletteBits, levels, 0, 0, 64);
}

// Fills the pixel bytes of all levels with a repeatable pattern, for any pixel depth. The record
// size includes a 16-byte header, which is subtracted so the loop stops at the end of the pixels.
// With seed 3 the first two bytes are 3 >> 1 = 1 and 134 >> 1 = 67.
void fill32(SHAPE* s, uint32_t seed) {
  uint8_t* p = SHAPE_pixels(s);
  const uint64_t n = SHAPE_recordsize(s) - 16;
  for (uint64_t i = 0; i < n; ++i) p[i] = uint8_t((i * 131 + seed) >> 1);
}

}  // namespace

TEST_F(ShapeConvert, CreateWritesRecords) {
  SHAPE* s = make(8, 4, 8, 0, 32);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(gNames.back(), "SHP8x4x8");
  EXPECT_EQ(SHAPE_type(s), 123);
  const SHAPE* pal = SHAPE_findpalette(s);
  ASSERT_NE(pal, nullptr);
  // The palette record follows the pixels directly: 16 header bytes plus 8 x 4 pixels of one byte
  // is 48.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(pal) - s->bytes, 48);
  EXPECT_EQ(SHAPE_type(pal), 42);
  EXPECT_EQ(SHAPE_width(pal), 256);
  uint32_t e;
  memcpy(&e, SHAPE_pixels(pal) + 4 * 9, 4);
  EXPECT_EQ(e, 0xFF090909u);  // grey ramp
  ASSERT_NE(SHAPE_findattachment(s), nullptr);
  // 48 for the image, 16 + 1024 for 256 palette entries of 4 bytes, and 80 for the attachment, a
  // 16-byte header plus 64 bytes.
  EXPECT_EQ(SHAPE_size(8, 4, 8, 32, 0, 0, 64), 48u + 16 + 1024 + 80);
  EXPECT_EQ(SHAPE_chainsize(s), SHAPE_size(8, 4, 8, 32, 0, 0, 64));
  SHAPE_free(s);

  s = SHAPE_create(3, 3, 4, 16, 0, 0, 5, 0);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(SHAPE_findcomment(s), nullptr);
  EXPECT_EQ(SHAPE_width(SHAPE_findpalette(s)), 16);
  // Entry 0 of the 32-bit grey ramp would be black; a 16-bit palette starts with a 0xFF byte
  // instead.
  EXPECT_EQ(SHAPE_pixels(SHAPE_findpalette(s))[0], 0xFF);
  SHAPE_free(s);
  // An attachment of another size says so, so its record is never read past its end.
  s = SHAPE_create(2, 2, 32, 0, 0, 0, 0, 8);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SHAPE_chainsize(s), SHAPE_size(2, 2, 32, 0, 0, 0, 8));
  SHAPE_free(s);
}

TEST_F(ShapeConvert, OwnTypeIsOneCopyPass) {
  SHAPE* s = make(4, 4, 32);
  fill32(s, 3);
  // Drops the name logged when the source was created, leaving only what the conversion allocates.
  gNames.clear();
  SHAPE* c = SHAPE_convert(s, 125);
  ASSERT_NE(c, nullptr);
  // One allocation holds the pixels and the attachment together, so a copied attachment adds no
  // second name.
  ASSERT_EQ(gNames.size(), 1u);
  EXPECT_EQ(gNames[0], "32to32");
  EXPECT_EQ(memcmp(SHAPE_pixels(c), SHAPE_pixels(s), 64), 0);
  EXPECT_NE(SHAPE_findattachment(c), nullptr);
  SHAPE_free(c);
  SHAPE_free(s);
}

TEST_F(ShapeConvert, PalettisedThroughTwoPasses) {
  SHAPE* s = make(4, 2, 4, 0, 32);
  SHAPE_setpixel(s, 0, 0, 0, 5);
  SHAPE_setpixel(s, 3, 1, 0, 15);
  gNames.clear();
  SHAPE* c = SHAPE_convert(s, 127);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(SHAPE_type(c), 127);
  // The 8-bit result of the first pass is scratch. It has to be freed inside SHAPE_convert,
  // because the test never sees it and TearDown would count it.
  EXPECT_EQ(gNames, (std::vector<std::string>{"4to8", "8to24"}));
  EXPECT_EQ(SHAPE_getpixel(c, 0, 0, 0), 0x050505u);
  EXPECT_EQ(SHAPE_getpixel(c, 3, 1, 0), 0x0F0F0Fu);
  SHAPE_free(c);
  SHAPE* d = SHAPE_convert(s, 120);  // through the narrowed scratch palette
  // Grey 15 narrowed to 5, 6 and 5 bits: 15 >> 3 = 1 for the outer channels and 15 >> 2 = 3 for
  // the middle one.
  EXPECT_EQ(SHAPE_getpixel(d, 3, 1, 0), (1u << 11) | (3u << 5) | 1u);
  SHAPE_free(d);
  SHAPE_free(s);
}

// The last argument of SHAPE_converttype selects the levels: 0 keeps only the top one, -1 keeps
// those of the source, and 1 builds a chain from the top level.
TEST_F(ShapeConvert, LevelModes) {
  SHAPE* s = make(64, 64, 32, 6);
  fill32(s, 1);
  SHAPE* a = SHAPE_converttype(s, 120, true, 0, 0);
  EXPECT_EQ(SHAPE_mipcount(a), 0);
  EXPECT_EQ(SHAPE_recordsize(a), 16u + 64 * 64 * 2);
  SHAPE* b = SHAPE_converttype(s, 120, true, 0, -1);
  EXPECT_EQ(SHAPE_mipcount(b), 6);
  // Level 6 of a 64 x 64 image is a single pixel, so (1, 1) lies outside it and reads as 0.
  EXPECT_EQ(SHAPE_getpixel(b, 1, 1, 6), 0u);
  EXPECT_EQ(SHAPE_getpixel(b, 0, 0, 6), SHAPE_packpixel(120, SHAPE_getpixel(s, 0, 0, 6)) & 0xFFFF);
  SHAPE_free(a);
  SHAPE_free(b);
  SHAPE_free(s);

  s = make(64, 16, 32);
  fill32(s, 2);
  SHAPE* m = SHAPE_converttype(s, 125, true, 0, 1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(SHAPE_mipcount(m), 4);  // 64x16, 32x8, 16x4, 8x2, 4x1
  EXPECT_EQ(SHAPE_recordsize(m), 16u + 4 * (64 * 16 + 32 * 8 + 16 * 4 + 8 * 2 + 4 * 1));
  // Level 1 pixel (0, 0) is the average of the 2x2 corner of level 0.
  uint32_t sum[4] = {};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 4; ++c) sum[c] += (SHAPE_getpixel(s, x, y, 0) >> (8 * c)) & 255;
  uint32_t want = 0;
  // The average is cut, not rounded: a channel sum of 7 gives 1. Each channel is summed on its own
  // so that no carry reaches its neighbour.
  for (int c = 0; c < 4; ++c) want |= (sum[c] / 4) << (8 * c);
  EXPECT_EQ(SHAPE_getpixel(m, 0, 0, 1), want);
  EXPECT_NE(SHAPE_findattachment(m), nullptr);
  SHAPE_free(m);
  SHAPE_free(s);
}

// The fourth argument of SHAPE_converttype selects the pixel order: 1 asks for swizzled and -1
// follows the source, except that a type 104 result comes out linear even from a swizzled source.
TEST_F(ShapeConvert, SwizzleModes) {
  SHAPE* s = make(8, 8, 32);
  fill32(s, 4);
  SHAPE* lin = SHAPE_converttype(s, 125, true, -1, -1);
  EXPECT_FALSE(SHAPE_isswizzled(lin));
  SHAPE* swz = SHAPE_converttype(s, 120, true, 1, -1);
  EXPECT_TRUE(SHAPE_isswizzled(swz));
  // SHAPE_getpixel takes image coordinates in either order, so the same x and y can be compared
  // across a linear and a swizzled shape.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(SHAPE_getpixel(swz, x, y, 0), SHAPE_packpixel(120, SHAPE_getpixel(s, x, y, 0)) & 0xFFFF);
  SHAPE* back = SHAPE_converttype(swz, 125, true, -1, -1);
  EXPECT_TRUE(SHAPE_isswizzled(back));
  SHAPE* yuv = SHAPE_converttype(swz, 104, true, -1, -1);
  EXPECT_FALSE(SHAPE_isswizzled(yuv));
  for (SHAPE* p : {s, lin, swz, back, yuv}) SHAPE_free(p);
}

TEST_F(ShapeConvert, BlockCompressedTargetsAndSources) {
  SHAPE* s = make(30, 30, 32);
  fill32(s, 5);
  SHAPE* packed = SHAPE_converttype(s, 97, true, 0, -1);
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(SHAPE_type(packed), 97);
  EXPECT_EQ(SHAPE_width(packed), 30);
  // 30 pixels round up to 8 blocks of 4 per side, and each block takes 16 bytes. The record still
  // reports a width of 30, while unpacking yields whole blocks and so 32 x 32.
  EXPECT_EQ(SHAPE_recordsize(packed), 16u + 8 * 8 * 16);
  EXPECT_NE(SHAPE_findattachment(packed), nullptr);
  SHAPE* un = SHAPE_convert(packed, 125);
  ASSERT_NE(un, nullptr);
  EXPECT_EQ(SHAPE_width(un), 32);
  EXPECT_EQ(SHAPE_height(un), 32);
  EXPECT_NE(SHAPE_findattachment(un), nullptr);
  // Adding 0x80 to type 125 asks for a block-compressed result, which is stored as type 96.
  SHAPE* bit7 = SHAPE_converttype(s, 125 | 0x80, true, 0, -1);
  EXPECT_EQ(SHAPE_type(bit7), 96);
  for (SHAPE* p : {s, packed, un, bit7}) SHAPE_free(p);
}

TEST_F(ShapeConvert, HalfSize) {
  SHAPE* s = make(5, 3, 32);
  // The largest value is 4 x 16 + 2 x 64 = 192, so multiplying by 0x01010101 repeats it in all
  // four bytes without a carry. Halving 5 x 3 gives 2 x 1, so column 4 and row 2 contribute
  // nothing.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) SHAPE_setpixel(s, x, y, 0, uint32_t(x * 16 + y * 64) * 0x01010101u);
  SHAPE* h = SHAPE_halfsize(s);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SHAPE_width(h), 2);
  EXPECT_EQ(SHAPE_height(h), 1);
  EXPECT_EQ(SHAPE_getpixel(h, 0, 0, 0), 40u * 0x01010101u);   // (0 + 16 + 64 + 80) / 4
  EXPECT_EQ(SHAPE_getpixel(h, 1, 0, 0), 72u * 0x01010101u);   // (32 + 48 + 96 + 112) / 4
  SHAPE_free(h);
  SHAPE_free(s);

  SHAPE* m = make(8, 8, 24, 3);
  fill32(m, 6);
  h = SHAPE_halfsize(m);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SHAPE_mipcount(h), 2);
  // With levels present, halving drops the top one and copies the rest instead of averaging again.
  // The pattern is not a true mip chain, so recomputed levels would differ. The bytes compared are
  // levels 1 to 3: 48 + 12 + 3.
  EXPECT_EQ(memcmp(SHAPE_pixels(h), SHAPE_pixeladdr(m, 0, 0, 1), 4 * 4 * 3 + 2 * 2 * 3 + 3), 0);
  SHAPE_free(h);
  SHAPE_free(m);

  SHAPE* o = make(4, 4, 2101010);
  EXPECT_EQ(SHAPE_halfsize(o), nullptr);
  EXPECT_EQ(SHAPE_makemips(o), nullptr);
  SHAPE_free(o);

  SHAPE* a = make(4, 2, 1555);
  SHAPE_setpixel(a, 0, 0, 0, 0xFFFF);
  SHAPE_setpixel(a, 1, 0, 0, 0xFFFF);
  SHAPE_setpixel(a, 0, 1, 0, 0xFFFF);
  SHAPE_setpixel(a, 1, 1, 0, 0x7FFF);
  SHAPE_setpixel(a, 2, 0, 0, 0x8000);
  SHAPE_setpixel(a, 3, 0, 0, 0x8000);
  SHAPE_setpixel(a, 2, 1, 0, 0x8000);
  SHAPE_setpixel(a, 3, 1, 0, 0x8000);
  h = SHAPE_halfsize(a);
  EXPECT_EQ(SHAPE_getpixel(h, 0, 0, 0), 0x7FFFu);  // alpha only when all four have it
  EXPECT_EQ(SHAPE_getpixel(h, 1, 0, 0), 0x8000u);
  SHAPE_free(h);
  SHAPE_free(a);
}

// Failures return null, and the fixture's count also shows that they leave no partly built shape
// behind. The builder's data lives in vectors, outside the hooks, and is not freed here.
TEST_F(ShapeConvert, UnconvertibleFailsCleanly) {
  const auto v = ShapeBuilder(108, 4, 4).build();
  EXPECT_EQ(SHAPE_convert(reinterpret_cast<const SHAPE*>(v.data()), 125), nullptr);
  SHAPE* s = make(4, 4, 32);
  EXPECT_EQ(SHAPE_convert(s, 1), nullptr);
  EXPECT_EQ(SHAPE_convert(nullptr, 125), nullptr);
  SHAPE_free(s);
  // A GST record without a palette record behind it cannot be decoded: it fails as well.
  const auto g = ShapeBuilder(12, 32, 8).build();
  EXPECT_EQ(SHAPE_convert(reinterpret_cast<const SHAPE*>(g.data()), 125), nullptr);
}

TEST_F(ShapeConvert, PackedAndOffsetSourcesFromFiles) {
  std::vector<uint8_t> px(16 * 16 * 2);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
  for (bool pack : {false, true}) {
    ShapeBuilder b(120, 16, 16);
    b.pixels(px).name("tex");
    if (pack) b.packed();
    else b.pixelOffset(40);
    const auto v = b.build();
    char msg[100];
    ASSERT_TRUE(SHAPE_checkchain(reinterpret_cast<const SHAPE*>(v.data()), v.size(), msg, sizeof msg)) << msg;
    // Source and target type are the same, so only the storage changes: packed data must be
    // expanded and offset pixels found at their real place to match the original bytes.
    SHAPE* c = SHAPE_converttype(reinterpret_cast<const SHAPE*>(v.data()), 120, true, 0, -1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SHAPE_type(c), 120);
    EXPECT_EQ(memcmp(SHAPE_pixels(c), px.data(), px.size()), 0) << pack;
    EXPECT_STREQ(SHAPE_findname(c), "tex");
    SHAPE_free(c);
  }
}

TEST_F(ShapeConvert, EveryClassRoundTripsThroughArgb) {
  // Colours exact in every format survive a trip there and back.
  const uint32_t colours[] = {0xFF000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
  for (int t : {126, 120, 127, 109, 102, 106, 101}) {
    SHAPE* s = make(5, 1, 32);
    for (int i = 0; i < 5; ++i) SHAPE_setpixel(s, i, 0, 0, colours[i]);
    SHAPE* there = SHAPE_convert(s, t);
    ASSERT_NE(there, nullptr) << t;
    EXPECT_EQ(SHAPE_type(there), t);
    SHAPE* back = SHAPE_convert(there, 125);
    ASSERT_NE(back, nullptr) << t;
    for (int i = 0; i < 5; ++i) {
      uint32_t want = colours[i];
      // Type 101 keeps a single channel taken from red, which comes back as opaque grey: red
      // returns as white, green and blue as black.
      if (t == 101) want = 0xFF000000u | ((want >> 16) & 255) * 0x010101u;
      EXPECT_EQ(SHAPE_getpixel(back, i, 0, 0), want) << t << " " << i;
    }
    for (SHAPE* p : {s, there, back}) SHAPE_free(p);
  }
}

TEST_F(ShapeConvert, YuvShapesWithOddPixelCounts) {
  // Groups run across rows and levels; the last odd pixel must not reach past the pixel data.
  SHAPE* s = make(5, 3, 32, 2);
  const uint64_t n = (SHAPE_recordsize(s) - 16) / 4;
  for (uint64_t i = 0; i < n; ++i) memcpy(SHAPE_pixels(s) + 4 * i, "\x80\x80\x80\xFF", 4);
  SHAPE* yuv = SHAPE_convert(s, 104);
  ASSERT_NE(yuv, nullptr);
  // Levels of 5 x 3, 2 x 1 and 1 x 1 give 18 pixels of 2 bytes. Level 0 has 15, so its last pixel
  // shares a two-pixel group with the first of level 1.
  EXPECT_EQ(SHAPE_recordsize(yuv), 16u + 2 * (15 + 2 + 1));
  SHAPE* back = SHAPE_convert(yuv, 125);
  ASSERT_NE(back, nullptr);
  for (int l = 0; l <= 2; ++l) {
    const uint32_t v = SHAPE_getpixel(back, 0, 0, l);
    EXPECT_EQ(v >> 24, 255u);
    // Stored as 128 x 224 / 255 + 16 = 128 and read back as 128 x 1.0625.
    EXPECT_NEAR(double(v & 255), 136.0, 2.0) << l;
  }
  for (SHAPE* p : {s, yuv, back}) SHAPE_free(p);
}

// GST data holds block bases and offsets, so averaging its bytes would give meaningless indices.
// Halving and mip building return null, and a pixel read returns 0.
TEST_F(ShapeConvert, GstShapesAreNotSteppedAsPixels) {
  const auto g = ShapeBuilder(13, 32, 8, 1).build();
  const SHAPE* s = reinterpret_cast<const SHAPE*>(g.data());
  EXPECT_EQ(SHAPE_halfsize(s), nullptr);
  EXPECT_EQ(SHAPE_makemips(s), nullptr);
  EXPECT_EQ(SHAPE_getpixel(s, 0, 0, 0), 0u);
  SHAPE* copy = SHAPE_swizzle(s);  // the data keeps its order; only the flag changes
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(memcmp(SHAPE_pixels(copy), SHAPE_pixels(s), size_t(SHAPE_recordsize(s) - 16)), 0);
  SHAPE_free(copy);
}

/*
 * Checks the conversion of planar 4:2:0 pictures to YUYV and to 16-bit and 32-bit RGB. The
 * conversion to RGB adds entries of global lookup tables, so its result depends on which set was
 * built last: full range by YUV_buildtables or video range by YUV_buildvideotables. Tests that
 * need full range build it first, and the fixture puts the video set back afterwards. Fixed values
 * cover the tables, the dither and the refused arguments, and a random picture is then compared
 * pixel by pixel with sums of table entries.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "video/yuv.h"

namespace {

// A small picture with constant planes, enough rows and columns for the dither pattern.
struct Picture {
  int width, height;
  std::vector<uint8_t> y, u, v;
  // Each chroma plane has a quarter of the luma samples, so 8 x 4 gives 32 and 8. Width and height
  // should be even for this to cover the picture.
  Picture(int w, int h, uint8_t yy, uint8_t uu, uint8_t vv)
      : width(w), height(h), y(size_t(w * h), yy), u(size_t(w * h / 4), uu), v(size_t(w * h / 4), vv) {}
  // The stride is the picture's full width even when a smaller w is given; -1 converts the full
  // width.
  int convert(void* dest, int pitch, int mode, int w = -1) {
    return YUV_convert(y.data(), u.data(), v.data(), width, w < 0 ? width : w, height, dest, pitch, mode);
  }
};

class Yuv : public ::testing::Test {
 protected:
  // Some tests build no tables and expect video-range results, so a full-range set must not be
  // left behind.
  void TearDown() override { YUV_buildvideotables(); }
};

TEST_F(Yuv, TablesOfBothSets) {
  YUV_buildvideotables();
  // The pointer is fetched once and read again after the other set is built: the tables are
  // refilled in place.
  const YUV_TABLES* t = YUV_tables();
  EXPECT_FALSE(t->fullRange);
  // The second index is the component in the order blue, green, red. Luma 16 is black in video
  // range, so it adds 0.
  EXPECT_EQ(t->luma[16][0], 0);
  EXPECT_EQ(t->luma[235][2], 255);  // 1.164 * 219 = 254.9 rounds to 255
  // 1.164 * -16 = -18.6. Entries may be negative or above 255, since clamping happens on the sum.
  EXPECT_EQ(t->luma[0][1], -19);    // rounds away from zero
  EXPECT_EQ(t->luma[0][3], 255);
  EXPECT_EQ(t->u[255][0], 256);
  EXPECT_EQ(t->u[0][1], 50);
  // Chroma 128 is neutral and adds nothing.
  EXPECT_EQ(t->v[128][2], 0);
  YUV_buildtables();
  EXPECT_TRUE(t->fullRange);
  EXPECT_EQ(t->luma[200][1], 200);
  EXPECT_EQ(t->u[255][0], 225);  // 1.772 * 127 = 225.04
  EXPECT_EQ(t->v[0][1], 91);     // -0.7141 * -128 = 91.4
  // 1.402 * 127 = 178.05.
  EXPECT_EQ(t->v[255][2], 178);
}

TEST_F(Yuv, GreyInEveryMode) {
  YUV_buildtables();
  struct Case {
    int mode;
    // In the 16-bit modes grey 128 becomes 132 >> 3 = 16 for red and blue. With 5-bit green that
    // packs to 0xC210 including the top bit; in 565 green is 130 >> 2 = 32, giving 0x8410.
    uint32_t first;  // first pixel (bytes per the mode)
  };
  // Even row, even column: mode 3 adds 4, 2, 4; mode 2 adds 4 to each component.
  const Case cases[] = {{YUV_MODE_YUYV, 0x80808080u}, {YUV_MODE_BGRA, 0xFF808080u}, {YUV_MODE_1555, 0xC210},
                        {YUV_MODE_565, 0x8410},        {YUV_MODE_1555_WIDE, 0xC210}, {YUV_MODE_565_WIDE, 0x8410},
                        {YUV_MODE_1555_DOUBLE, 0xC210}, {YUV_MODE_565_DOUBLE, 0x8410}};
  for (const Case& c : cases) {
    Picture p(8, 4, 128, 128, 128);
    alignas(16) uint8_t out[8 * 64 * 4] = {};
    ASSERT_EQ(p.convert(out, 64, c.mode), YUV_OK) << c.mode;
    // Zeroed first because 16-bit modes fill just the low two bytes.
    uint32_t got = 0;
    memcpy(&got, out, c.mode == YUV_MODE_YUYV || c.mode == YUV_MODE_BGRA ? 4 : 2);
    EXPECT_EQ(got, c.first) << "mode " << c.mode;
  }
  YUV_buildvideotables();
  Picture p(8, 2, 128, 128, 128);
  alignas(16) uint8_t out[2 * 32] = {};
  ASSERT_EQ(p.convert(out, 32, YUV_MODE_BGRA), YUV_OK);
  // Video range stretches the grey: 1.164 * (128 - 16) = 130.4.
  EXPECT_EQ(out[0], 130);
  EXPECT_EQ(out[2], 130);
}

TEST_F(Yuv, VideoRangeBlackWhiteAndClampedRed) {
  alignas(16) uint8_t out[64] = {};
  // No tables are built here, so this relies on the video-range set being in effect.
  Picture black(4, 2, 16, 128, 128);
  ASSERT_EQ(black.convert(out, 16, YUV_MODE_BGRA), YUV_OK);
  // The OR is 0 just when the three components are 0; the AND below is 255 just when they are all
  // 255.
  EXPECT_EQ(out[0] | out[1] | out[2], 0);
  Picture white(4, 2, 235, 128, 128);
  ASSERT_EQ(white.convert(out, 16, YUV_MODE_BGRA), YUV_OK);
  EXPECT_EQ(out[0] & out[1] & out[2], 255);
  YUV_buildtables();
  Picture red(4, 2, 255, 128, 255);
  ASSERT_EQ(red.convert(out, 16, YUV_MODE_BGRA), YUV_OK);
  EXPECT_EQ(out[2], 255);
  // Red would be 255 + 178 and is clamped. Green is 255 - 91 = 164, and neutral U leaves blue at
  // 255.
  EXPECT_EQ(out[1], 164);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[3], 255);
}

TEST_F(Yuv, DitherPatternOverTwoRows) {
  YUV_buildtables();
  // Y 100: red/blue (100+a)>>3, green (100+a/2)>>2 in mode 3; (100+a)>>3 everywhere in mode 2.
  Picture p(4, 2, 100, 128, 128);
  alignas(16) uint16_t out[2][4];
  ASSERT_EQ(p.convert(out, 8, YUV_MODE_565), YUV_OK);
  auto rgb565 = [](int r, int g, int b) { return uint16_t((r << 11) | (g << 5) | b); };
  // The dither shows in the result: 104 >> 3 is 13, where the undithered 100 >> 3 is 12.
  EXPECT_EQ(out[0][0], rgb565(104 >> 3, 102 >> 2, 104 >> 3));
  EXPECT_EQ(out[0][1], rgb565(100 >> 3, 100 >> 2, 100 >> 3));
  EXPECT_EQ(out[1][0], rgb565(102 >> 3, 101 >> 2, 102 >> 3));
  EXPECT_EQ(out[1][1], rgb565(106 >> 3, 103 >> 2, 106 >> 3));
  // The pattern repeats after two columns.
  EXPECT_EQ(out[0][2], out[0][0]);
  ASSERT_EQ(p.convert(out, 8, YUV_MODE_1555), YUV_OK);
  auto rgb555 = [](int c) { return uint16_t(0x8000 | (c << 10) | (c << 5) | c); };
  EXPECT_EQ(out[0][0], rgb555(104 >> 3));
  EXPECT_EQ(out[1][1], rgb555(106 >> 3));
  // 254 + 6 saturates at 255 rather than wrapping.
  Picture bright(2, 2, 254, 128, 128);
  ASSERT_EQ(bright.convert(out, 8, YUV_MODE_1555), YUV_OK);
  // Wrapping would turn 260 into 4 and give a black pixel in place of full white.
  EXPECT_EQ(out[1][1], rgb555(31));
}

TEST_F(Yuv, ChecksAndAlignment) {
  Picture p(8, 2, 128, 128, 128);
  alignas(16) uint8_t out[2 * 64 + 16];
  memset(out, 0xEE, sizeof out);
  EXPECT_EQ(p.convert(out, 64, 8), YUV_BAD_MODE);
  EXPECT_EQ(out[0], 0xEE) << "a refused mode writes nothing";
  // Chroma rows are half a stride apart, so an odd stride is refused.
  EXPECT_EQ(YUV_convert(p.y.data(), p.u.data(), p.v.data(), 7, 6, 2, out, 64, 1), YUV_ODD_STRIDE);
  // 60 is a multiple of 4 but not of 8, so a pitch of whole 32-bit pixels is not enough.
  EXPECT_EQ(p.convert(out, 60, YUV_MODE_BGRA), YUV_BAD_PITCH);
  EXPECT_EQ(p.convert(out, 62, YUV_MODE_565), YUV_BAD_PITCH);
  // The address must be a multiple of the pixel size: 2 is refused for 32-bit pixels and 1 for
  // 16-bit ones, while 4 and 2 are accepted below.
  EXPECT_EQ(p.convert(out + 2, 64, YUV_MODE_BGRA), YUV_BAD_ADDRESS);
  EXPECT_EQ(p.convert(out + 1, 64, YUV_MODE_565), YUV_BAD_ADDRESS);
  std::vector<uint8_t> wide(2048 * 2, 128);
  EXPECT_EQ(YUV_convert(wide.data(), wide.data(), wide.data(), 2048, 1026, 1, out, 64, 7), YUV_TOO_WIDE);
  EXPECT_EQ(p.convert(out, 64, YUV_MODE_BGRA, 1), YUV_OK);
  EXPECT_EQ(out[0], 0xEE) << "below two pixels nothing is written";

  // A 32-bit row at an address 4 past an 8-byte boundary starts one pixel later, two pixels shorter.
  ASSERT_EQ(p.convert(out + 4, 64, YUV_MODE_BGRA), YUV_OK);
  EXPECT_EQ(out[4], 0xEE);
  EXPECT_EQ(out[8], 130);
  // The last byte of the sixth pixel, its alpha; the byte after it must be untouched.
  EXPECT_EQ(out[8 + 6 * 4 - 1], 255);
  EXPECT_EQ(out[8 + 6 * 4], 0xEE);
  // Refilled because the 32-bit rows have overwritten the bytes checked next.
  memset(out, 0xEE, sizeof out);
  ASSERT_EQ(p.convert(out + 2, 64, YUV_MODE_565), YUV_OK);
  EXPECT_EQ(out[2], 0xEE);
  EXPECT_NE(out[4], 0xEE);
  EXPECT_NE(out[4 + 5 * 2], 0xEE);
  // Six of the eight pixels are written, in bytes 4 to 15.
  EXPECT_EQ(out[4 + 6 * 2], 0xEE);
}

TEST_F(Yuv, ChromaPairsAndRowsFollowTheStride) {
  YUV_buildtables();
  // 4x4 luma with stride 6: chroma samples differ per pair and per row pair.
  std::vector<uint8_t> y(6 * 4, 128), u(3 * 2, 128), v(3 * 2, 128);
  v[1] = 255;  // second pair of the first two rows: red
  // The chroma stride is 6 / 2 = 3, so index 3 starts the second chroma row. Taking half the
  // width, 2, would put this sample in the second pair instead.
  u[3] = 255;  // first pair of rows 2-3: blue
  alignas(16) uint8_t out[4][16];
  ASSERT_EQ(YUV_convert(y.data(), u.data(), v.data(), 6, 4, 4, out, 16, YUV_MODE_BGRA), YUV_OK);
  EXPECT_EQ(out[0][2], 128);
  // Byte 8 starts pixel 2 and byte 2 within it is red: 128 + 178, clamped.
  EXPECT_EQ(out[1][8 + 2], 255) << "pixel 2 of row 1 uses the second pair";
  EXPECT_EQ(out[1][8 + 0], 128);
  EXPECT_EQ(out[2][0], 255) << "row 2 moved to the next chroma row";
  EXPECT_EQ(out[3][4], 255);
  EXPECT_EQ(out[3][8], 128);
}

// Every pixel of a random picture against the sum of its table entries, clamped, dithered and packed.
TEST_F(Yuv, RandomPicturesMatchTheTablesPixelByPixel) {
  // The fixed seed gives the same picture in each run.
  std::mt19937 rng(3);
  // The width is not a multiple of 4, the stride is wider than the width, and the odd height
  // leaves a last row with a chroma row to itself, hence three chroma rows.
  const int w = 22, h = 5, stride = 24;
  std::vector<uint8_t> y(size_t(stride * h)), u(size_t(stride / 2 * 3)), v(size_t(stride / 2 * 3));
  for (auto* plane : {&y, &u, &v})
    for (auto& b : *plane) b = uint8_t(rng());
  for (bool full : {false, true}) {
    full ? YUV_buildtables() : YUV_buildvideotables();
    const YUV_TABLES* t = YUV_tables();
    for (int mode : {YUV_MODE_BGRA, YUV_MODE_1555, YUV_MODE_565}) {
      alignas(16) uint8_t out[h][64 * 2];
      ASSERT_EQ(YUV_convert(y.data(), u.data(), v.data(), stride, w, h, out, 128, mode), YUV_OK);
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
          const int yy = y[size_t(r * stride + c)], uu = u[size_t(r / 2 * 12 + c / 2)], vv = v[size_t(r / 2 * 12 + c / 2)];
          int comp[3];
          // The sum is clamped before the dither is added, and the dithered value is capped again
          // below.
          for (int k = 0; k < 3; ++k) comp[k] = std::clamp(t->luma[yy][k] + t->u[uu][k] + t->v[vv][k], 0, 255);
          static const int add[2][2] = {{4, 0}, {2, 6}};
          const int a = add[r & 1][c & 1];
          if (mode == YUV_MODE_BGRA) {
            const uint8_t* px = &out[r][c * 4];
            ASSERT_EQ(px[0], comp[0]);
            ASSERT_EQ(px[1], comp[1]);
            ASSERT_EQ(px[2], comp[2]);
            ASSERT_EQ(px[3], 255);
            continue;
          }
          uint16_t got;
          memcpy(&got, &out[r][c * 2], 2);
          // Component 0 is blue and 2 is red. Green is handled apart because 565 gives it 6 bits
          // and half the dither.
          const int b = std::min(comp[0] + a, 255), rr = std::min(comp[2] + a, 255);
          const uint16_t want = mode == YUV_MODE_565
                                    ? uint16_t((rr >> 3) << 11 | (std::min(comp[1] + a / 2, 255) >> 2) << 5 | (b >> 3))
                                    : uint16_t(0x8000 | (rr >> 3) << 10 | (std::min(comp[1] + a, 255) >> 3) << 5 | (b >> 3));
          ASSERT_EQ(got, want) << "mode " << mode << " at " << c << "," << r;
        }
    }
  }
}

TEST_F(Yuv, PackedAndDoubledModes) {
  YUV_buildtables();
  std::vector<uint8_t> y = {10, 20, 30, 40, 50, 60, 70, 80}, u = {1, 2}, v = {3, 4};
  alignas(16) uint8_t yuyv[2][8];
  ASSERT_EQ(YUV_convert(y.data(), u.data(), v.data(), 4, 4, 2, yuyv, 8, YUV_MODE_YUYV), YUV_OK);
  // The samples are copied as Y U Y V without the tables, and both rows share the single chroma
  // row.
  const uint8_t row0[8] = {10, 1, 20, 3, 30, 2, 40, 4};
  const uint8_t row1[8] = {50, 1, 60, 3, 70, 2, 80, 4};
  EXPECT_EQ(memcmp(yuyv[0], row0, 8), 0);
  EXPECT_EQ(memcmp(yuyv[1], row1, 8), 0);

  // Two rows of grey 96 and 160 at twice the size: the inserted row is 48 + 80 = 128, and columns
  // carry the same values pairwise.
  std::vector<uint8_t> g = {96, 96, 160, 160}, c = {128};
  alignas(16) uint16_t big[4][4];
  // The doubled picture is 4 x 4, so a pitch of 8 bytes is exactly four 16-bit pixels.
  ASSERT_EQ(YUV_convert(g.data(), c.data(), c.data(), 2, 2, 2, big, 8, YUV_MODE_1555_DOUBLE), YUV_OK);
  auto grey555 = [](int v) { return uint16_t(0x8000 | (v << 10) | (v << 5) | v); };
  EXPECT_EQ(big[0][0], grey555((96 + 4) >> 3));
  EXPECT_EQ(big[1][0], grey555((128 + 2) >> 3));
  // Dither goes by the position in the enlarged picture, so the two copies of a pixel can differ:
  // here 2 and 6 are added.
  EXPECT_EQ(big[1][1], grey555((128 + 6) >> 3));
  EXPECT_EQ(big[2][1], grey555(160 >> 3));
  EXPECT_EQ(big[3][0], grey555((160 + 2) >> 3)) << "the last row repeats";
  alignas(16) uint16_t twice[2][4];
  // This mode doubles the columns and leaves the two rows as they are.
  ASSERT_EQ(YUV_convert(g.data(), c.data(), c.data(), 2, 2, 2, twice, 8, YUV_MODE_565_WIDE), YUV_OK);
  EXPECT_EQ(twice[0][0], uint16_t((100 >> 3) << 11 | (98 >> 2) << 5 | (100 >> 3)));
  EXPECT_EQ(twice[0][1], uint16_t((96 >> 3) << 11 | (96 >> 2) << 5 | (96 >> 3)));
}

}  // namespace

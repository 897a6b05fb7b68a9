// Pixel formats, converters and palettes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/shape/shape.h"
#include "testkit/shape_writer.h"

using testkit::ShapeBuilder;

namespace {

// Takes the pixel from the low bytes of value and returns the converted one the same way, which
// relies on a little-endian machine.
uint32_t convertOne(int from, int to, uint32_t value, bool opaque = true) {
  SHAPE_ROWCONVERTER r = SHAPE_rowconverter(from, to, opaque);
  EXPECT_NE(r, nullptr) << from << "->" << to;
  // EXPECT_NE records a failure but lets the function run on, so a null converter has to be
  // stopped here before the call.
  if (!r) return 0xDEADBEEF;
  uint8_t src[8] = {}, dst[8] = {};
  memcpy(src, &value, 4);
  r(dst, src, 1);
  uint32_t out = 0;
  memcpy(&out, dst, 4);
  // A 15-bit result keeps 16 bits so the cases can see bit 15, and one under 8 bits keeps its
  // whole byte. Results of 32 bits skip the mask, because shifting a 32-bit 1 by 32 is undefined.
  const int bits = SHAPE_typebitsperpixel(to);
  return bits >= 32 ? out : out & ((1u << (bits == 15 ? 16 : bits < 8 ? 8 : bits)) - 1);
}

}  // namespace

// Widening copies a field's top bits into the new low ones: 5-bit 31 becomes 255, while 1 becomes
// 8. For 126 to 120, green 16 becomes 33. Type 101 keeps alpha and one colour byte, so 0x80402010
// packs to 0x8040 and comes back as 0x80404040.
TEST(ShapePixel, DirectConverterCases) {
  struct Case {
    int from, to;
    uint32_t in, out;
    bool opaque;
  } cases[] = {
      {120, 125, 0x0841, 0xFF080808u, true},
      {120, 125, 0xF800, 0xFFFF0000u, true},
      {125, 120, 0x00FFFFFFu, 0, true},          // alpha 0 gives 0 whatever the colour
      {125, 120, 0x01FF0000u, 0xF800, true},
      {106, 125, 0x40000000u, 0x55000000u, true},  // alpha field 1 -> 85
      {106, 125, 0xC0000000u | (255u << 22) | (1u << 12) | (2u << 2), 0xFFFF0102u, true},
      {120, 126, 0xFFFF, 0xFFFF, true},
      {120, 126, 0xFFFF, 0x7FFF, false},          // opaque flag clear: bit 15 stays clear
      {126, 120, 0x8000 | (1u << 5), 1u << 6, true},
      {126, 120, 0x8000 | (16u << 5), (32u | 1u) << 5, true},  // green's top bit copied into bit 0
      {126, 125, 0x7C00, 0x00FF0000u, true},
      {125, 126, 0x80FF0000u, 0xFC00, true},
      {125, 109, 0xF0E0D0C0u, 0xFEDC, true},
      {109, 125, 0x1F0A, 0x11FF00AAu, true},
      {125, 102, 0xFFFFFFFFu, 0xFFFFFF, true},
      {102, 125, 0xFC0FC1u, 0xFF00FF04u, true},
      {125, 101, 0x80402010u, 0x8040, true},
      {101, 125, 0x8040, 0x80404040u, true},
      {127, 125, 0x030201, 0xFF030201u, true},
      {125, 127, 0x99030201u, 0x030201, true},
      {122, 121, 0xA5, 0x5A, true},
      {121, 123, 0x3C, 0x0C, true},
      {123, 121, 0xF7, 0x07, true},              // the high 4 bits of the index are dropped
  };
  for (const auto& c : cases)
    EXPECT_EQ(convertOne(c.from, c.to, c.in, c.opaque), c.out) << c.from << "->" << c.to << " of " << std::hex << c.in;
}

TEST(ShapePixel, ViaTableAndClasses) {
  // The result is the next type on the way to the target: 121 reaches 127 through 123, and the
  // step after that names 127 itself. 0 means there is no way.
  EXPECT_EQ(SHAPE_viatype(121, 127), 123);
  EXPECT_EQ(SHAPE_viatype(123, 127), 127);
  EXPECT_EQ(SHAPE_viatype(109, 120), 125);
  EXPECT_EQ(SHAPE_viatype(100, 125), 125);
  EXPECT_EQ(SHAPE_viatype(96, 125), 0);
  EXPECT_EQ(SHAPE_typeclass(45), 3);
  EXPECT_EQ(SHAPE_typeclass(108), -1);
  // The decimal digits spell the channel widths, so 2101010 is 2, 10, 10 and 10 bits; a layout
  // that is not known gives 0.
  EXPECT_EQ(SHAPE_typeforbits(2101010), 106);
  EXPECT_EQ(SHAPE_typeforbits(1555), 126);
  EXPECT_EQ(SHAPE_typeforbits(12), 0);
  EXPECT_EQ(SHAPE_palettetypeforbits(18), 34);
  EXPECT_EQ(SHAPE_palettetypeforbits(8), 0);
  EXPECT_EQ(SHAPE_rowconverter(125, 96, true), nullptr);
  for (int c = 0; c < 12; ++c) {
    const int t[] = {122, 121, 123, 126, 120, 127, 125, 109, 102, 106, 104, 101};
    EXPECT_EQ(SHAPE_viatype(t[c], t[c]), t[c]);
    EXPECT_NE(SHAPE_rowconverter(t[c], t[c], true), nullptr);
  }
}

TEST(ShapePixel, PaletteRecordsBecomeArgb) {
  std::vector<uint8_t> rgb(256 * 3, 0);
  rgb[3] = 10; rgb[4] = 20; rgb[5] = 30;
  // Gives entry 255 a colour, so the alpha check below shows that this index turns transparent in
  // a palette without alpha.
  rgb[255 * 3] = 1;
  const auto a = ShapeBuilder(123, 4, 4).palette(36, 256, rgb).build();
  uint32_t table[256];
  const uint32_t* p = SHAPE_getpalette(reinterpret_cast<const SHAPE*>(a.data()), table);
  EXPECT_EQ(p, table);
  EXPECT_EQ(p[1], 0xFF0A141Eu);
  EXPECT_EQ(p[255] >> 24, 0u);

  // Records of type 42 carry their own alpha in the fourth byte, and entry 255 keeps it.
  std::vector<uint8_t> argb(256 * 4, 0);
  argb[4 * 255 + 3] = 0x7F;
  const auto b = ShapeBuilder(123, 4, 4).palette(42, 256, argb).build();
  p = SHAPE_getpalette(reinterpret_cast<const SHAPE*>(b.data()), table);
  EXPECT_EQ(p[255], 0x7F000000u);

  // Six-bit channels widen by repeating their top bits: 63 becomes 255, and 32 becomes 128 + 2 =
  // 130, or 0x82.
  std::vector<uint8_t> six = {63, 0, 32};
  const auto c = ShapeBuilder(121, 4, 4).palette(34, 1, six).build();
  p = SHAPE_getpalette(reinterpret_cast<const SHAPE*>(c.data()), table);
  EXPECT_EQ(p[0], 0xFFFF0082u);

  // A short '*' palette is not read past its end: missing entries are transparent black.
  const auto d = ShapeBuilder(123, 4, 4).palette(42, 2, std::vector<uint8_t>(8, 0xFF)).build();
  p = SHAPE_getpalette(reinterpret_cast<const SHAPE*>(d.data()), table);
  EXPECT_EQ(p[1], 0xFFFFFFFFu);
  EXPECT_EQ(p[2], 0u);

  // Without a palette, type 100 gets white entries whose alpha is the index.
  const auto e = ShapeBuilder(100, 4, 4).build();
  p = SHAPE_getpalette(reinterpret_cast<const SHAPE*>(e.data()), table);
  EXPECT_EQ(p[7], 0x07FFFFFFu);
  const auto f = ShapeBuilder(123, 4, 4).build();
  // Here the result is the shared default palette and not table, so callers must read through the
  // returned pointer.
  EXPECT_EQ(SHAPE_getpalette(reinterpret_cast<const SHAPE*>(f.data()), table), SHAPE_defaultpalette);
}

TEST(ShapePixel, NearestIndexSkipsTheLastTwo) {
  uint32_t pal[256] = {};
  for (int i = 0; i < 256; ++i) pal[i] = 0xFF000000u | uint32_t(i) << 16;
  EXPECT_EQ(SHAPE_nearestindex(pal, 0xFF7F0000u), 127);
  EXPECT_EQ(SHAPE_nearestindex(pal, 0xFFFF0000u), 253);
  // Entry 254 matches this red exactly but is passed over for 253.
  EXPECT_EQ(SHAPE_nearestindex(pal, 0x00FE0000u), 253);
  // No entry within the starting distance: index 0.
  uint32_t far[256];
  for (auto& v : far) v = 0xFFFFFFFFu;
  EXPECT_EQ(SHAPE_nearestindex(far, 0), 0);
  EXPECT_EQ(SHAPE_quantize(0xFF123456u), 0);  // default palette all zero
}

TEST(ShapePixel, YuvRows) {
  // Grey pixels keep neutral chroma, and neutral groups decode to grey.
  uint32_t in[3] = {0xFF808080u, 0xFF808080u, 0xFF808080u};
  uint8_t yuv[8] = {};
  // Two pixels share four bytes, with luma at 0 and 2 and chroma at 1 and 3, so three pixels need
  // two groups, which fill all 8 bytes.
  SHAPE_yuvencoderow(yuv, in, 3, 0, yuv + 8);
  EXPECT_EQ(yuv[1], 128);
  EXPECT_EQ(yuv[3], 128);
  EXPECT_EQ(yuv[0], yuv[2]);
  EXPECT_NEAR(yuv[0], 128 * 224 / 255 + 16, 1);
  const uint8_t neutral[4] = {128, 128, 128, 128};
  uint32_t out[2];
  SHAPE_yuvdecoderow(out, neutral, 2, 0, neutral + 4);
  EXPECT_EQ(out[0], 0xFF888888u);  // 128 x 1.0625
  EXPECT_EQ(out[1], 0xFF888888u);
  // A row starting in the middle of a group takes the group's second half.
  const uint8_t group[4] = {0, 128, 200, 128};
  uint32_t one;
  // The source already points at byte 2, so the luma must be 200 and not the 0 at the group's
  // start; 212.5 is cut to 212, or 0xD4.
  SHAPE_yuvdecoderow(&one, group + 2, 1, 2, nullptr);
  EXPECT_EQ(one, 0xFFD4D4D4u);  // 200 x 1.0625
  // An odd pixel at the very end writes only its half of the group.
  uint8_t tail[4] = {9, 9, 9, 9};
  // The last argument is the end of the output. Only luma and the first chroma byte fit before it,
  // and the 9s show that nothing was written past it.
  SHAPE_yuvencoderow(tail, in, 1, 0, tail + 2);
  EXPECT_EQ(tail[2], 9);
  EXPECT_EQ(tail[3], 9);
}

TEST(ShapePixel, PackPixel) {
  // Red 31, green 32 and blue 8 give 0xF800 + 0x0400 + 0x0008.
  EXPECT_EQ(SHAPE_packpixel(120, 0xFFFF8040u), 0xFC08u);
  EXPECT_EQ(SHAPE_packpixel(120, 0x00FF8040u), 0u);
  // Alpha of just 1 already sets bit 15.
  EXPECT_EQ(SHAPE_packpixel(126, 0x01FF8040u), 0xFE08u);
  EXPECT_EQ(SHAPE_packpixel(109, 0xF0E0D0C0u), 0xFEDCu);
  // Eight-bit channels move up two places in their ten-bit fields, so blue 3 lands at bit 2; alpha
  // keeps its top two bits.
  EXPECT_EQ(SHAPE_packpixel(106, 0xC0010203u), 0xC0000000u | (1u << 22) | (2u << 12) | (3u << 2));
  EXPECT_EQ(SHAPE_packpixel(102, 0xFCFCFCFCu), 0xFFFFFFu);
  EXPECT_EQ(SHAPE_packpixel(125, 0x12345678u), 0x12345678u);
  EXPECT_EQ(SHAPE_packpixel(96, 0x12345678u), 0u);
  EXPECT_EQ(SHAPE_ilog2(1), 0);
  // The logarithm rounds down, so 1023 stays at 9.
  EXPECT_EQ(SHAPE_ilog2(1023), 9);
  EXPECT_EQ(SHAPE_ilog2(1024), 10);
}

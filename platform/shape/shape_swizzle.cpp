// Swizzled pixel orders: the square-tile (Morton) order of swizzled shapes, the column-interleaved
// orders of swizzled GST data, and a few small shape routines.
#include <cstring>

#include "platform/shape/shape.h"
#include "platform/shape/shape_internal.h"

using namespace shapeint;

namespace {

// Spreads the 8 bits of a byte to the even bits of a 16-bit word.
struct SpreadTable {
  uint16_t v[256] = {};
  constexpr SpreadTable() {
    for (int i = 0; i < 256; ++i) {
      uint16_t r = 0;
      // Bit b moves to bit 2b, so 11 (binary 1011) becomes 0x45.
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r = uint16_t(r | (1 << (2 * b)));
      v[i] = r;
    }
  }
};
constexpr SpreadTable kSpread;

// Interleaves the low 16 bits of both coordinates, x on the even bits and y on the odd ones: (3,
// 1) gives 5 | 2 = 7.
inline uint32_t morton(uint32_t x, uint32_t y) {
  const uint32_t lo = kSpread.v[x & 255] | (uint32_t(kSpread.v[y & 255]) << 1);
  const uint32_t hi = kSpread.v[(x >> 8) & 255] | (uint32_t(kSpread.v[(y >> 8) & 255]) << 1);
  return lo | (hi << 16);
}

// Squares as wide as the shorter side follow one another along the longer side, with Morton order
// inside each. In an 8x2 image pixel (5, 1) lies in square 2 at place 3, which gives 2 * 4 + 3 =
// 11.
inline uint64_t tileIndex(int x, int y, int lw, int lh) {
  const int c = lw < lh ? lw : lh;
  const uint32_t d = uint32_t(lw < lh ? y : x);
  const uint64_t mask = (uint64_t(1) << (2 * c)) - 1;
  return (uint64_t(d >> c) << (2 * c)) | (morton(uint32_t(x), uint32_t(y)) & mask);
}

// Copies pixels between linear and square-tile order. A tile position outside the level (sizes that
// are not powers of two) is skipped, and its linear pixel left as the destination had it.
template <int BYTES, bool TO_TILES>
bool moveTiles(void* dest, const void* src, int width, int height) {
  // The buffers must be separate: in place, a move would overwrite pixels that have not been read
  // yet.
  if (!dest || !src || width < 1 || height < 1) return false;
  uint8_t* d = static_cast<uint8_t*>(dest);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  const int lw = SHAPE_ilog2(uint32_t(width)), lh = SHAPE_ilog2(uint32_t(height));
  const uint64_t area = uint64_t(width) * uint64_t(height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint64_t t = tileIndex(x, y, lw, lh);
      // In a 3x2 image pixel (2, 1) gets index 6, one past the last of the six pixels.
      if (t >= area) continue;
      const uint64_t l = uint64_t(y) * uint64_t(width) + uint64_t(x);
      if (TO_TILES) memcpy(d + t * BYTES, s + l * BYTES, BYTES);
      else memcpy(d + l * BYTES, s + t * BYTES, BYTES);
    }
  }
  return true;
}

// Closes the gap left by dropping bit 1 of y: rows 4 to 7 become 2, 3, 2, 3.
inline uint32_t gstS(uint32_t y) { return ((y >> 1) & ~1u) | (y & 1); }
// Drops bits 1 and 2 of y and keeps bit 0 in place, so row 13 becomes 3.
inline uint32_t gstT(uint32_t y) { return ((y >> 2) & ~1u) | (y & 1); }
// Flips bit 2 of x when bits 1 and 2 of y differ, which holds for rows 2 to 5 of each eight, and
// drops bit 3 of x. So (1, 2) gives 5.
inline uint32_t gstU(uint32_t x, uint32_t y) { return ((x ^ ((y ^ (2 * y)) & ~3u)) & 7) + ((x >> 1) & ~7u); }
inline uint32_t gstV(uint32_t u, uint32_t s) { return (u ^ ((s ^ (2 * s)) & ~3u)) & 7; }

}  // namespace

// Returns a bit offset, not an index or a byte address: index 3 at 32 bits gives 96. Depths
// without a case get the bare index. Sides below 1 count as 1.
uint64_t SHAPE_swizzleaddress(int x, int y, int width, int height, int bits) {
  const int lw = SHAPE_ilog2(uint32_t(width < 1 ? 1 : width));
  const int lh = SHAPE_ilog2(uint32_t(height < 1 ? 1 : height));
  const uint64_t index = tileIndex(x, y, lw, lh);
  switch (bits) {
    case 4: return index << 2;
    case 8: return index << 3;
    case 15: case 16: return index << 4;
    case 32: return index << 5;
    default: return index;
  }
}

bool SHAPE_swizzle32(void* d, const void* s, int w, int h) { return moveTiles<4, true>(d, s, w, h); }
bool SHAPE_swizzle16(void* d, const void* s, int w, int h) { return moveTiles<2, true>(d, s, w, h); }
bool SHAPE_swizzle8(void* d, const void* s, int w, int h) { return moveTiles<1, true>(d, s, w, h); }
bool SHAPE_unswizzle32(void* d, const void* s, int w, int h) { return moveTiles<4, false>(d, s, w, h); }
bool SHAPE_unswizzle16(void* d, const void* s, int w, int h) { return moveTiles<2, false>(d, s, w, h); }
bool SHAPE_unswizzle8(void* d, const void* s, int w, int h) { return moveTiles<1, false>(d, s, w, h); }
// Four-bit pixels keep their order.
bool SHAPE_swizzle4(void*, const void*, int, int) { return true; }
// Reports success without touching either buffer, so a caller using two buffers has to copy the
// pixels itself.
bool SHAPE_unswizzle4(void*, const void*, int, int) { return true; }

// ---------------------------------------------------------------------------------------------------
// Column-interleaved orders of GST data

uint32_t GST_swizzlebit1(int xi, int yi, int width) {
  const uint32_t x = uint32_t(xi), y = uint32_t(yi), w = uint32_t(width);
  // The bits dropped by these helpers are not lost: bit 3 of x and bits 1 and 2 of y return below
  // as small steps within a word.
  const uint32_t s = gstS(y), t = gstT(y), u = gstU(x, y), v = gstV(u, s);
  const uint32_t word = t * w / 4 + v + ((u >> 1) & ~7u);
  // Yields a bit position. For a width of 16, (1, 0) lands on bit 16, (9, 0) on bit 18 and (0, 2)
  // on bit 65.
  return ((x >> 2) & 2) + 4 * (((u >> 2) & 2) + 4 * word + ((y >> 2) & 1)) + ((y >> 1) & 1);
}

uint32_t GST_swizzlebit2(int x, int y, int width) { return 2 * GST_swizzlebit1(x, y, width); }

// Gives the byte where the base of the block at pixel (xi, yi) belongs. With blocks 8 wide in row
// 0, x = 8 gives byte 2 and x = 16 gives byte 4. Zero block sizes are caught before each division.
uint32_t GST_swizzlebaseaddress(int xi, int yi, int width, int bw, int bh) {
  const uint32_t x = uint32_t(xi), y = uint32_t(yi);
  const uint32_t W = bw > 0 ? uint32_t(width / bw) : 0;
  const uint32_t s = gstS(y), u = gstU(x, y);
  const uint32_t sb = bh > 0 ? s / uint32_t(bh) : 0, ub = bw > 0 ? u / uint32_t(bw) : 0;
  return 4 * (sb * W / 2 + ub) + ((x >> 2) & 2) + ((y >> 1) & 1);
}

void GST_swizzlebases(const uint8_t* bases, uint8_t* dest, size_t destSize, int w, int h, int bw, int bh) {
  if (!bases || !dest || bw < 1 || bh < 1) return;
  // Only whole blocks are visited; a remainder at the right or bottom edge has no base in the
  // input.
  for (int r = 0; r < h / bh; ++r)
    for (int q = 0; q < w / bw; ++q) {
      const uint32_t a = GST_swizzlebaseaddress(q * bw, r * bh, w, bw, bh);
      // The input advances even when the target is out of range, so the following bases still meet
      // their own blocks.
      const uint8_t b = *bases++;
      if (a < destSize) dest[a] = b;
    }
}

static void swizzlePlane(const uint8_t* packed, uint8_t* dest, size_t destSize, int w, int h, int bits) {
  if (!packed || !dest || w < 1 || h < 1) return;
  const int perByte = 8 / bits;
  const uint32_t mask = (1u << bits) - 1;
  uint64_t i = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, ++i) {
      // The source is one unbroken run of values, lowest bits first and without padding between
      // rows. At 2 bits, value 5 comes from bits 2 and 3 of byte 1.
      const uint32_t value = (packed[i / perByte] >> ((i % perByte) * bits)) & mask;
      const uint32_t at = bits == 2 ? GST_swizzlebit2(x, y, w) : GST_swizzlebit1(x, y, w);
      if (at / 8 >= destSize) continue;
      uint8_t& byte = dest[at / 8];
      // Replaces just this pixel's bits and keeps the rest of the byte. Two-bit positions are
      // even, so a value never spans two bytes.
      byte = uint8_t((byte & ~(mask << (at & 7))) | (value << (at & 7)));
    }
}

void GST_swizzleplane2(const uint8_t* p, uint8_t* d, size_t n, int w, int h) { swizzlePlane(p, d, n, w, h, 2); }
void GST_swizzleplane1(const uint8_t* p, uint8_t* d, size_t n, int w, int h) { swizzlePlane(p, d, n, w, h, 1); }

// ---------------------------------------------------------------------------------------------------
// Small routines

uint32_t SHAPE_packpixel(int type, uint32_t c) {
  const uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
  switch (type) {
    case 36: case 42: case 125: case 127: return c;
    // Alpha 0 gives 0 whatever the colour. This format has no alpha bit, so opaque black packs to
    // the same 0.
    case 41: case 120: return a ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3) : 0;
    // Any alpha but 0 sets the top bit: 0xFFFF8040 becomes 0xFE08.
    case 45: case 126: return a ? 0x8000u | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3) : 0;
    case 102: return ((a >> 2) << 18) | ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2);
    // Keeps two bits of alpha and shifts each colour to the top of a 10-bit field, so 0x40FF0001
    // becomes 0x7FC00004.
    case 106: return ((a >> 6) << 30) | (r << 22) | (g << 12) | (b << 2);
    case 109: return ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    default: return 0;
  }
}

// Takes the rounded-down logarithm from a float's exponent, so 12 gives 3, and 0 is answered with
// 0. A float holds integers exactly up to 2^24, far beyond the 16-bit sides stored in a shape.
int SHAPE_ilog2(uint32_t n) {
  if (n < 1) return 0;
  const float f = float(n);
  uint32_t bits;
  memcpy(&bits, &f, sizeof bits);
  return int((bits >> 23) & 255) - 127;
}

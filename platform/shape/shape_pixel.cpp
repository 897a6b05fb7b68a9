// Pixel formats: converter classes, the via table, the row converters and palettes.
#include <cstring>

#include "platform/shape/shape.h"
#include "platform/shape/shape_internal.h"

// Zeroed at start, so until it is filled every lookup through it gives transparent black.
// SHAPE_getpalette falls back to it for shapes without a palette, and colour searches match
// against it.
uint32_t SHAPE_defaultpalette[SHAPE_PALETTE_ENTRIES];
// The table that the paletted rows to 24 and 32 bits read. SHAPE_preparepalette repoints it,
// possibly straight into a shape's own palette pixels, so that shape must outlive the row calls.
const uint32_t* SHAPE_currentpalette = SHAPE_defaultpalette;
// Holds either 256 expanded 32-bit colours or, over its first half, 256 packed 16-bit ones. It is
// shared, so preparing a second palette breaks a converter still in use for the first.
uint32_t SHAPE_scratchpalette[SHAPE_PALETTE_ENTRIES];
// Maps a 15-bit colour, five bits each of red, green and blue from the top, to a palette index, so
// it needs 32768 entries. Null makes the callers search SHAPE_defaultpalette instead.
const uint8_t* SHAPE_inversetable = nullptr;

using namespace shapeint;

namespace {

// Nothing is masked here: a channel above 255 would spill into the one above it.
inline uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }
// Repeats the top bits in the freed low ones so that full scale stays full scale: 31 gives 248 | 7
// = 255, and 16 gives 128 | 4 = 132.
inline uint32_t x5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t x6(uint32_t v) { return (v << 2) | (v >> 4); }

// The scratch palette read as 256 16-bit entries over its first half.
inline uint16_t scratch16(int i) { return rd16(reinterpret_cast<const uint8_t*>(SHAPE_scratchpalette) + 2 * i); }
inline uint32_t current(int i) { return SHAPE_currentpalette[i]; }

// The red shift has no mask, so p must fit in 16 bits.
uint32_t from565(uint32_t p) { return argb(255, x5(p >> 11), x6((p >> 5) & 63), x5(p & 31)); }
uint32_t from1555(uint32_t p) { return argb((p & 0x8000) ? 255 : 0, x5((p >> 10) & 31), x5((p >> 5) & 31), x5(p & 31)); }
// A pixel with zero alpha becomes 0 whatever its colour; any other alpha is dropped. 0xFFFF8040
// gives 31, 32 and 8, packed as 0xFC08.
uint32_t to565(uint32_t c) {
  if (!(c >> 24)) return 0;
  return (((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31);
}
// Alpha is cut to its top bit, so 128 and above stays opaque and 127 turns transparent.
uint32_t to1555(uint32_t c) {
  return ((c >> 31) << 15) | (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
}
uint32_t to4444(uint32_t c) {
  return ((c >> 28) << 12) | (((c >> 20) & 15) << 8) | (((c >> 12) & 15) << 4) | ((c >> 4) & 15);
}

// ---------------------------------------------------------------------------------------------------
// Row converters. dest, src: rows; n: pixel count.

#define ROW(name) void name(void* dv, const void* sv, int n)
// Gives a row its byte pointers. The casts to void keep rows that use just one of them, such as
// the YUV pair, free of unused-variable warnings.
#define ROWVARS                                          \
  uint8_t* d = static_cast<uint8_t*>(dv);                \
  const uint8_t* s = static_cast<const uint8_t*>(sv);    \
  (void)d; (void)s

// Rounds up to whole bytes, so an odd n also overwrites the unused nibble of the last destination
// byte. memmove lets the two rows overlap.
ROW(copy4) { ROWVARS; memmove(d, s, size_t((n + 1) / 2)); }
ROW(copy8) { ROWVARS; memmove(d, s, size_t(n)); }
ROW(copy16) { ROWVARS; memmove(d, s, size_t(n) * 2); }
ROW(copy24) { ROWVARS; memmove(d, s, size_t(n) * 3); }
ROW(copy32) { ROWVARS; memmove(d, s, size_t(n) * 4); }

// Serves both directions between classes 0 and 1, which differ just in which nibble comes first;
// swapping twice restores the row.
ROW(swapNibbles) {
  ROWVARS;
  for (int i = 0; i < (n + 1) / 2; ++i) d[i] = uint8_t((s[i] >> 4) | (s[i] << 4));
}
// Even pixels sit in the low nibble, which is class 1's order. Class 0 rows must go through
// swapNibbles first, which is why its row in kVia leads to 121.
inline int nib(const uint8_t* s, int i) { return (i & 1) ? (s[i >> 1] >> 4) : (s[i >> 1] & 15); }
// Like the other widening rows, it writes ahead of its reads, so it can't run in place: d[1] would
// replace s[1] before pixels 2 and 3 were read.
ROW(p4to8) { ROWVARS; for (int i = 0; i < n; ++i) d[i] = uint8_t(nib(s, i)); }
// Relies on SHAPE_preparepalette having packed the scratch table for this very target type; the
// row itself can't tell 565 entries from 1555 or 4444 ones.
ROW(p4to16) { ROWVARS; for (int i = 0; i < n; ++i) wr16(d + 2 * i, scratch16(nib(s, i))); }
ROW(p4to32) { ROWVARS; for (int i = 0; i < n; ++i) wr32(d + 4 * i, current(nib(s, i))); }
// Keeps the low four bits of an index, so 0x23 becomes 3. The even pixel sets the whole byte and
// the odd one merges into it, so the order matters and an odd n leaves the last high nibble zero.
ROW(p8to4) {
  ROWVARS;
  for (int i = 0; i < n; ++i) {
    if (i & 1) d[i >> 1] = uint8_t((d[i >> 1] & 0x0F) | ((s[i] & 15) << 4));
    else d[i >> 1] = uint8_t(s[i] & 15);
  }
}
ROW(p8to16) { ROWVARS; for (int i = 0; i < n; ++i) wr16(d + 2 * i, scratch16(s[i])); }
ROW(p8to24) {
  ROWVARS;
  for (int i = 0; i < n; ++i) {
    const uint32_t c = current(s[i]);
    d[3 * i] = uint8_t(c); d[3 * i + 1] = uint8_t(c >> 8); d[3 * i + 2] = uint8_t(c >> 16);
  }
}
ROW(p8to32) { ROWVARS; for (int i = 0; i < n; ++i) wr32(d + 4 * i, current(s[i])); }

// Green grows to six bits by repeating its top bit: 31 becomes 63 and 16 becomes 33. The alpha bit
// is dropped, so a transparent pixel keeps its colour here, unlike in to565.
ROW(c1555to565) {
  ROWVARS;
  for (int i = 0; i < n; ++i) {
    const uint32_t p = rd16(s + 2 * i);
    const uint32_t g = (p >> 5) & 31;
    wr16(d + 2 * i, (((p >> 10) & 31) << 11) | (((g << 1) | (g >> 4)) << 5) | (p & 31));
  }
}
ROW(c1555to8888) { ROWVARS; for (int i = 0; i < n; ++i) wr32(d + 4 * i, from1555(rd16(s + 2 * i))); }
ROW(c1555to4444) {
  ROWVARS;
  for (int i = 0; i < n; ++i) {
    const uint32_t p = rd16(s + 2 * i);
    wr16(d + 2 * i, ((p & 0x8000) ? 0xF000u : 0u) | (((p >> 11) & 15) << 8) | (((p >> 6) & 15) << 4) | ((p >> 1) & 15));
  }
}
ROW(c565to8) {
  ROWVARS;
  for (int i = 0; i < n; ++i) {
    const uint32_t p = rd16(s + 2 * i);
    if (SHAPE_inversetable) {
      // Green loses its lowest bit to fit the 15-bit index: 0xFFFF looks up entry 32767.
      d[i] = SHAPE_inversetable[((p >> 11) << 10) | (((p >> 6) & 31) << 5) | (p & 31)];
    } else {
      // Without the table, every pixel costs a full palette search.
      d[i] = uint8_t(SHAPE_nearestindex(SHAPE_defaultpalette, from565(p)));
    }
  }
}
// Sets the alpha bit that c565to1555 leaves clear: 0xF800 becomes 0xFC00 here and 0x7C00 there,
// which from1555 reads as transparent.
ROW(c565to1555opaque) {
  ROWVARS;
  for (int i = 0; i < n; ++i) {
    const uint32_t p = rd16(s + 2 * i);
    wr16(d + 2 * i, 0x8000u | ((p >> 11) << 10) | (((p >> 6) & 31) << 5) | (p & 31));
  }
}
ROW(c565to1555) {
  ROWVARS;
  for (int i = 0; i < n; ++i) {
    const uint32_t p = rd16(s + 2 * i);
    wr16(d + 2 * i, ((p >> 11) << 10) | (((p >> 6) & 31) << 5) | (p & 31));
  }
}
ROW(c565to888) {
  ROWVARS;
  for (int i = 0; i < n; ++i) {
    const uint32_t c = from565(rd16(s + 2 * i));
    d[3 * i] = uint8_t(c); d[3 * i + 1] = uint8_t(c >> 8); d[3 * i + 2] = uint8_t(c >> 16);
  }
}
ROW(c565to8888) { ROWVARS; for (int i = 0; i < n; ++i) wr32(d + 4 * i, from565(rd16(s + 2 * i))); }
ROW(c565to4444) {
  ROWVARS;
  for (int i = 0; i < n; ++i) {
    const uint32_t p = rd16(s + 2 * i);
    wr16(d + 2 * i, 0xF000u | ((p >> 12) << 8) | (((p >> 7) & 15) << 4) | ((p >> 1) & 15));
  }
}
ROW(c888to8888) { ROWVARS; for (int i = 0; i < n; ++i) wr32(d + 4 * i, argb(255, s[3 * i + 2], s[3 * i + 1], s[3 * i])); }
ROW(c8888to1555) { ROWVARS; for (int i = 0; i < n; ++i) wr16(d + 2 * i, to1555(rd32(s + 4 * i))); }
ROW(c8888to565) { ROWVARS; for (int i = 0; i < n; ++i) wr16(d + 2 * i, to565(rd32(s + 4 * i))); }
ROW(c8888to888) {
  ROWVARS;
  for (int i = 0; i < n; ++i) { d[3 * i] = s[4 * i]; d[3 * i + 1] = s[4 * i + 1]; d[3 * i + 2] = s[4 * i + 2]; }
}
ROW(c8888to4444) { ROWVARS; for (int i = 0; i < n; ++i) wr16(d + 2 * i, to4444(rd32(s + 4 * i))); }
ROW(c8888to6666) {
  ROWVARS;
  for (int i = 0; i < n; ++i) {
    const uint32_t c = rd32(s + 4 * i);
    // Packs the top six bits of each channel with alpha highest, stored low byte first: 0xFF804020
    // gives 0xFE0408, written as 08 04 FE.
    const uint32_t v = ((c >> 26) << 18) | (((c >> 18) & 63) << 12) | (((c >> 10) & 63) << 6) | ((c >> 2) & 63);
    d[3 * i] = uint8_t(v); d[3 * i + 1] = uint8_t(v >> 8); d[3 * i + 2] = uint8_t(v >> 16);
  }
}
ROW(c8888to2101010) {
  ROWVARS;
  for (int i = 0; i < n; ++i) {
    const uint32_t c = rd32(s + 4 * i);
    // Colours go into the upper eight bits of their ten-bit fields, so 255 is stored as 1020 and
    // c2101010to8888 gets it back exactly. Alpha keeps two bits.
    wr32(d + 4 * i, ((c >> 30) << 30) | (((c >> 16) & 255) << 22) | (((c >> 8) & 255) << 12) | ((c & 255) << 2));
  }
}
// The shift leaves alpha in the high byte and red in the low one; green and blue play no part.
ROW(c8888to88) { ROWVARS; for (int i = 0; i < n; ++i) wr16(d + 2 * i, rd32(s + 4 * i) >> 16); }
ROW(c4444to8888) {
  ROWVARS;
  for (int i = 0; i < n; ++i) {
    const uint32_t p = rd16(s + 2 * i);
    // Multiplying by 17 repeats the nibble, so 8 becomes 136 and 15 becomes 255.
    wr32(d + 4 * i, argb((p >> 12) * 17, ((p >> 8) & 15) * 17, ((p >> 4) & 15) * 17, (p & 15) * 17));
  }
}
ROW(c6666to8888) {
  ROWVARS;
  for (int i = 0; i < n; ++i) {
    const uint32_t v = uint32_t(s[3 * i]) | (uint32_t(s[3 * i + 1]) << 8) | (uint32_t(s[3 * i + 2]) << 16);
    wr32(d + 4 * i, argb(x6(v >> 18), x6((v >> 12) & 63), x6((v >> 6) & 63), x6(v & 63)));
  }
}
ROW(c2101010to8888) {
  ROWVARS;
  for (int i = 0; i < n; ++i) {
    const uint32_t v = rd32(s + 4 * i);
    // Spreads two-bit alpha over the full range with rounding: 0, 1, 2 and 3 give 0, 85, 170 and
    // 255.
    wr32(d + 4 * i, argb(((v >> 30) * 255 + 2) / 3, (v >> 22) & 255, (v >> 12) & 255, (v >> 2) & 255));
  }
}
ROW(c88to8888) {
  ROWVARS;
  for (int i = 0; i < n; ++i) {
    const uint32_t l = s[2 * i], a = s[2 * i + 1];
    wr32(d + 4 * i, argb(a, l, l, l));
  }
}
// YUV rows as stand-alone routines take their group phase from the address, as the blitter expects.
ROW(yuvToArgb) {
  ROWVARS;
  // Two pixels share four bytes, and groups are taken to start at multiples of four, so an address
  // with bit 1 set points at a group's second half.
  const int phase = int(reinterpret_cast<uintptr_t>(s) & 2);
  SHAPE_yuvdecoderow(static_cast<uint32_t*>(dv), s, n, phase, nullptr);
}
ROW(argbToYuv) {
  ROWVARS;
  const int phase = int(reinterpret_cast<uintptr_t>(d) & 2);
  // With a null end, an odd last pixel writes V as well, so the destination must have room for the
  // whole group.
  SHAPE_yuvencoderow(d, static_cast<const uint32_t*>(sv), n, phase, nullptr);
}

// The type a conversion passes through, by source class (row) and target class (column). The classes'
// order, by each one's main type: 122, 121, 123, 126, 120, 127, 125, 109, 102, 106, 104, 101.
constexpr uint8_t kVia[12][12] = {
    {122, 121, 121, 121, 121, 121, 121, 121, 121, 121, 121, 121},
    {122, 121, 123, 126, 120, 123, 125, 123, 123, 123, 125, 125},
    {121, 121, 123, 126, 120, 127, 125, 109, 125, 125, 125, 125},
    {120, 120, 120, 126, 120, 120, 125, 109, 125, 125, 125, 125},
    {123, 123, 123, 126, 120, 127, 125, 109, 125, 125, 125, 125},
    {125, 125, 125, 125, 125, 127, 125, 125, 125, 125, 125, 125},
    {120, 120, 120, 126, 120, 127, 125, 109, 102, 106, 104, 101},
    {125, 125, 125, 125, 125, 125, 125, 109, 125, 125, 125, 125},
    {125, 125, 125, 125, 125, 125, 125, 125, 102, 125, 125, 125},
    {125, 125, 125, 125, 125, 125, 125, 125, 125, 106, 125, 125},
    {125, 125, 125, 125, 125, 125, 125, 125, 125, 125, 104, 125},
    {125, 125, 125, 125, 125, 125, 125, 125, 125, 125, 125, 101},
};

// Finds the single-step row between two classes, not types. Null means there is none and the
// conversion must go through the type SHAPE_viatype names: 109 to 120 passes through 125, by cases
// 0x76 and 0x64.
SHAPE_ROWCONVERTER direct(int from, int to, bool opaque) {
  if (from == to) {
    switch (from) {
      case 0: case 1: return copy4;
      case 2: return copy8;
      case 3: case 4: case 7: case 10: case 11: return copy16;
      case 5: case 8: return copy24;
      case 6: case 9: return copy32;
      default: return nullptr;
    }
  }
  // The high hex digit is the source class and the low one the target class, so 0xA6 is class 10
  // to class 6. Renumbering SHAPE_typeclass means changing these cases and kVia together.
  switch (from * 16 + to) {
    case 0x01: case 0x10: return swapNibbles;
    case 0x12: return p4to8;
    case 0x13: case 0x14: return p4to16;
    case 0x16: return p4to32;
    case 0x21: return p8to4;
    case 0x23: case 0x24: case 0x27: return p8to16;
    case 0x25: return p8to24;
    case 0x26: return p8to32;
    case 0x34: return c1555to565;
    case 0x36: return c1555to8888;
    case 0x37: return c1555to4444;
    case 0x42: return c565to8;
    // The one pair where opaque makes a difference.
    case 0x43: return opaque ? c565to1555opaque : c565to1555;
    case 0x45: return c565to888;
    case 0x46: return c565to8888;
    case 0x47: return c565to4444;
    case 0x56: return c888to8888;
    case 0x63: return c8888to1555;
    case 0x64: return c8888to565;
    case 0x65: return c8888to888;
    case 0x67: return c8888to4444;
    case 0x68: return c8888to6666;
    case 0x69: return c8888to2101010;
    case 0x6A: return argbToYuv;
    case 0x6B: return c8888to88;
    case 0x76: return c4444to8888;
    case 0x86: return c6666to8888;
    case 0x96: return c2101010to8888;
    case 0xA6: return yuvToArgb;
    case 0xB6: return c88to8888;
    default: return nullptr;
  }
}

// Clamps before the cast, since converting an out-of-range float to int is undefined. The fraction
// is cut off, so 254.9 gives 254.
inline int clamp255(float v) { return v < 0.0f ? 0 : v > 255.0f ? 255 : int(v); }

void yuvPixel(uint32_t* out, int y, int u, int v) {
  // The factor takes a stored luma of 240 to 255; both chroma values are centred on 128, which
  // means no colour.
  const float yy = float(y) * 1.0625f, uu = float(u - 128), vv = float(v - 128);
  const int r = clamp255(yy + 1.14f * vv);
  const int g = clamp255(yy - 0.394f * uu - 0.581f * vv);
  const int b = clamp255(yy + 2.028f * uu);
  *out = argb(255, uint32_t(r), uint32_t(g), uint32_t(b));
}

inline float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }
// Squeezes 0..255 into 16..240: 128 gives 112 + 16 = 128, and 255 gives 240.
inline int storedY(float y) { return clamp255(y) * 224 / 255 + 16; }

}  // namespace

// ---------------------------------------------------------------------------------------------------

void SHAPE_yuvdecoderow(uint32_t* dest, const uint8_t* src, int count, int phase, const uint8_t* end) {
  uint8_t* out = reinterpret_cast<uint8_t*>(dest);
  // A row splits into an optional leading half group, whole pairs and an optional trailing half: 4
  // pixels with a phase are handled as 1, 2 and 1.
  int i = 0;
  const uint8_t* p = src;
  uint32_t c;
  if (phase && count > 0) {  // second half of the group that began two bytes earlier
    // Reads two bytes before src, as the U this pixel shares lies there; a nonzero phase therefore
    // requires those bytes to exist.
    const uint8_t* g = p - 2;
    yuvPixel(&c, g[2], g[1], g[3]);
    wr32(out, c);
    ++i;
    p += 2;
  }
  // Bytes run Y0, U, Y1, V, and both pixels use the same U and V.
  for (; i + 1 < count; i += 2, p += 4) {
    yuvPixel(&c, p[0], p[1], p[3]);
    wr32(out + 4 * i, c);
    yuvPixel(&c, p[2], p[1], p[3]);
    wr32(out + 4 * i + 4, c);
  }
  if (i < count) {  // an odd pixel: the first half of a group; V only when the group lies inside
    // When the group crosses end, just two bytes are read and V takes the neutral 128. A null end
    // promises that the whole group is readable.
    const int v = (!end || p + 4 <= end) ? p[3] : 128;
    yuvPixel(&c, p[0], p[1], v);
    wr32(out + 4 * i, c);
  }
}

void SHAPE_yuvencoderow(uint8_t* dest, const uint32_t* src, int count, int phase, uint8_t* end) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(src);
  auto pix = [&](int k, float* r, float* g, float* b) {
    const uint32_t c = rd32(in + 4 * k);
    *r = float((c >> 16) & 255); *g = float((c >> 8) & 255); *b = float(c & 255);
  };
  // Writes one group from pixels k0 and k1. Chroma is replaced every time, taken from the average
  // of the two, while first and second choose which luma bytes change, so a neighbour's luma
  // survives at either edge of the row.
  auto group = [&](uint8_t* g, int k0, int k1, bool first, bool second) {
    float r0, g0, b0, r1, g1, b1;
    pix(k0, &r0, &g0, &b0);
    pix(k1, &r1, &g1, &b1);
    const float ar = (r0 + r1) * 0.5f, ag = (g0 + g1) * 0.5f, ab = (b0 + b1) * 0.5f;
    const float y = luma(ar, ag, ab);
    // The factors are the inverses of yuvPixel's: 1 / 0.493 is about 2.028 and 1 / 0.877 about
    // 1.14. Change them together.
    const int u = clamp255(0.493f * (ab - y) + 128.0f), v = clamp255(0.877f * (ar - y) + 128.0f);
    if (first) g[0] = uint8_t(storedY(luma(r0, g0, b0)));
    if (second) g[2] = uint8_t(storedY(luma(r1, g1, b1)));
    g[1] = uint8_t(u);
    g[3] = uint8_t(v);
  };
  int i = 0;
  uint8_t* p = dest;
  if (phase && count > 0) {  // finish the group that began two bytes earlier
    // Passing pixel 0 twice makes the average its own colour. The earlier pixel in the group keeps
    // its luma but takes on this chroma, and the U byte written lies before dest.
    group(p - 2, 0, 0, false, true);
    ++i;
    p += 2;
  }
  for (; i + 1 < count; i += 2, p += 4) group(p, i, i + 1, true, true);
  if (i < count) {
    if (!end || p + 4 <= end) {
      // The group's second luma byte is left as it was.
      group(p, i, i, true, false);
    } else {  // the group's second half lies past the area: write Y0 and U only
      uint8_t tmp[4] = {0, 0, 0, 0};
      group(tmp, i, i, true, false);
      p[0] = tmp[0];
      p[1] = tmp[1];
    }
  }
}

// Types in one class share a pixel layout and so convert by plain copy, such as 123 and 100. The
// result indexes kVia and forms the case digits in direct; -1 marks a type with no conversions.
int SHAPE_typeclass(int type) {
  switch (type) {
    case 122: return 0;
    case 121: return 1;
    case 123: case 100: return 2;
    case 126: case 45: return 3;
    case 120: case 41: return 4;
    case 127: case 36: return 5;
    case 125: case 42: return 6;
    case 109: return 7;
    case 102: return 8;
    case 106: return 9;
    case 104: return 10;
    case 101: return 11;
    default: return -1;
  }
}

// Takes either a depth or the channel widths written as digits, so 16 and 565 both mean 120.
// Unknown values give 0.
int SHAPE_typeforbits(int n) {
  switch (n) {
    case 4: return 121;
    case 8: return 123;
    case 15: case 555: case 1555: return 126;
    case 16: case 565: return 120;
    case 24: case 888: return 127;
    case 32: case 8888: return 125;
    case 484: return 104;
    case 4444: return 109;
    case 6666: return 102;
    case 2101010: return 106;
    default: return 0;
  }
}

int SHAPE_palettetypeforbits(int bits) {
  switch (bits) {
    case 15: return 45;
    case 16: return 41;
    case 18: return 34;
    case 24: return 36;
    case 32: return 42;
    default: return 0;
  }
}

// Names the next step, so longer routes take repeated calls: 126 to 121 goes to 120, then 123,
// then 121. The answer is a class's main type, so asking for 100 from 123 gives 123. Zero means an
// unknown type.
int SHAPE_viatype(int sourceType, int targetType) {
  const int a = SHAPE_typeclass(sourceType), b = SHAPE_typeclass(targetType);
  if (a < 0 || b < 0) return 0;
  return kVia[a][b];
}

// Leaves the palette tables untouched; for paletted sources SHAPE_getconverter also fills them.
SHAPE_ROWCONVERTER SHAPE_rowconverter(int sourceType, int targetType, bool opaque) {
  const int a = SHAPE_typeclass(sourceType), b = SHAPE_typeclass(targetType);
  if (a < 0 || b < 0) return nullptr;
  return direct(a, b, opaque);
}

void SHAPE_alpharamp(uint32_t* table) {
  for (int i = 0; i < 256; ++i) table[i] = argb(uint32_t(i), 255, 255, 255);
}

// The table must hold 256 entries, but the result may point to the default palette or into the
// shape instead, so callers must use the returned pointer.
const uint32_t* SHAPE_getpalette(const SHAPE* s, uint32_t* table) {
  const SHAPE* p = SHAPE_findpalette(s);
  if (!p) {
    if (SHAPE_type(s) == 100) {
      SHAPE_alpharamp(table);
      return table;
    }
    return SHAPE_defaultpalette;
  }
  // A palette's width is its number of entries.
  int count = SHAPE_width(p);
  if (count > 256) count = 256;  // the tables hold 256 entries
  if (count < 0) count = 0;
  const uint8_t* e = SHAPE_pixels(p);
  switch (SHAPE_type(p)) {
    case 42:
      // Used in place when it is a whole, aligned table; a short or unaligned one is copied, and the
      // entries it lacks read as transparent black.
      if (count == 256 && (reinterpret_cast<uintptr_t>(e) & 3) == 0) return reinterpret_cast<const uint32_t*>(e);
      for (int i = 0; i < 256; ++i) table[i] = i < count ? rd32(e + 4 * i) : 0;
      return table;
    case 34:
      // Scales six-bit channels with rounding: 32 gives 8192 / 63 = 130 and 63 gives 255. Entry
      // 255 is made transparent.
      for (int i = 0; i < count; ++i)
        table[i] = argb(i == 255 ? 0 : 255, (e[3 * i] * 255u + 32) / 63, (e[3 * i + 1] * 255u + 32) / 63,
                        (e[3 * i + 2] * 255u + 32) / 63);
      return table;
    case 36:
      // Makes the last entry transparent even when the palette is too short for the loop to reach
      // it.
      table[255] = 0;
      for (int i = 0; i < count; ++i) table[i] = argb(i == 255 ? 0 : 255, e[3 * i], e[3 * i + 1], e[3 * i + 2]);
      return table;
    case 41:
      for (int i = 0; i < count; ++i) table[i] = from565(rd16(e + 2 * i));
      return table;
    case 44:
      for (int i = 0; i < count; ++i) {
        const uint32_t v = rd32(e + 4 * i);
        // Alpha comes from the top byte, so the 255 that from565 supplies is masked off.
        table[i] = (v & 0xFF000000u) | (from565(v & 0xFFFF) & 0xFFFFFF);
      }
      return table;
    case 45:
      for (int i = 0; i < count; ++i) table[i] = from1555(rd16(e + 2 * i));
      return table;
    case 46:
      for (int i = 0; i < count; ++i) {
        const uint32_t v = rd32(e + 4 * i);
        table[i] = (v & 0xFF000000u) | (from1555(v & 0x7FFF) & 0xFFFFFF);
      }
      return table;
    default:
      return table;
  }
}

void SHAPE_preparepalette(const SHAPE* s, int targetType, int count) {
  SHAPE_currentpalette = SHAPE_getpalette(s, SHAPE_scratchpalette);
  const int bits = SHAPE_typebitsperpixel(targetType);
  // Other targets read SHAPE_currentpalette directly and need no packed entries.
  if (targetType != 109 && bits != 15 && bits != 16) return;
  if (count > 256) count = 256;
  uint8_t* out = reinterpret_cast<uint8_t*>(SHAPE_scratchpalette);
  // In place when the palette already lives in the scratch table: entry i is read before the 16-bit
  // entries written so far can reach it.
  for (int i = 0; i < count; ++i) {
    const uint32_t c = SHAPE_currentpalette[i];
    uint32_t v;
    // Type 109 is tested before the depth, so it gets 4444 entries whatever depth its type
    // reports.
    if (targetType == 109) v = to4444(c);
    else if (bits == 15) v = to1555(c);
    else v = to565(c);
    // If the current palette is the scratch table itself, this overwrites its 32-bit colours, so
    // rows to 24 or 32 bits need a fresh prepare afterwards.
    wr16(out + 2 * i, v);
  }
}

// The converter returned for a paletted source depends on the shared tables set here, so finish
// its rows before asking for another. A null result leaves those tables unchanged.
SHAPE_ROWCONVERTER SHAPE_getconverter(const SHAPE* s, int targetType, bool opaque) {
  SHAPE_ROWCONVERTER r = SHAPE_rowconverter(SHAPE_type(s), targetType, opaque);
  if (!r) return nullptr;
  const int sb = SHAPE_bitsperpixel(s), tb = SHAPE_typebitsperpixel(targetType);
  // Index-to-index conversions need no colours. The count is 16 for a 4-bit source and 256 for an
  // 8-bit one.
  if (sb <= 8 && tb > 8) SHAPE_preparepalette(s, targetType, 1 << sb);
  return r;
}

// Compares squared RGB distance and ignores alpha: (10,0,0) against (8,1,0) scores 4 + 1 = 5.
int SHAPE_nearestindex(const uint32_t* palette, uint32_t colour) {
  if (!palette) palette = SHAPE_defaultpalette;
  const int r = (colour >> 16) & 255, g = (colour >> 8) & 255, b = colour & 255;
  int best = 99999, index = 0;
  // Stops at 253, so the last two entries are never chosen.
  for (int i = 0; i < 254; ++i) {
    const uint32_t e = palette[i];
    const int dr = int((e >> 16) & 255) - r, dg = int((e >> 8) & 255) - g, db = int(e & 255) - b;
    const int d = dr * dr + dg * dg + db * db;
    // The strict comparison gives ties and duplicate colours to the lowest index.
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return index;
}

// With the table, colours that agree in the top five bits of each channel share an index: pure red
// looks up 31 << 10 = 31744. The search weighs all eight bits, so the two paths can differ.
int SHAPE_quantize(uint32_t colour) {
  if (SHAPE_inversetable)
    return SHAPE_inversetable[(((colour >> 19) & 31) << 10) | (((colour >> 11) & 31) << 5) | ((colour >> 3) & 31)];
  return SHAPE_nearestindex(SHAPE_defaultpalette, colour);
}

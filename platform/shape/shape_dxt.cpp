// Block-compressed textures: decoding of 4x4 colour and alpha blocks into common pixels, and the
// encoder. Blocks of one or two distinct 5:6:5 colours keep their exact reference colours; the others
// are fitted along the principal axis of their pixels and refitted by least squares, with SSE2 doing
// the per-pixel work. Every choice is weighed under both interpolations a block meets: the library's
// own decoder (5/8, 3/8) and the graphics cards' (thirds).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <emmintrin.h>

#include "platform/shape/shape.h"
#include "platform/shape/shape_internal.h"

using namespace shapeint;

namespace {

inline int blockBytes(int kind) { return kind == 1 ? 8 : 16; }
inline int kindOfType(int type) { return type == 96 ? 1 : type == 97 ? 3 : 5; }

}  // namespace

uint32_t SHAPE_dxtexpand565(uint16_t c) {
  const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
  return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

// Writes the colours of a block into a 4x4 area of common pixels (w x h of it).
static void decodeColourArea(uint8_t* dest, int stride, const uint8_t* block, int w, int h) {
  const uint16_t c0 = rd16(block), c1 = rd16(block + 2);
  uint32_t colour[4];
  colour[0] = SHAPE_dxtexpand565(c0);
  colour[1] = SHAPE_dxtexpand565(c1);
  const uint32_t e0 = colour[0], e1 = colour[1];
  auto ch = [](uint32_t v, int shift) { return (v >> shift) & 255; };
  if (c0 > c1) {
    uint32_t c2 = 0xFF000000u, c3 = 0xFF000000u;
    for (int sh = 0; sh <= 16; sh += 8) {
      c2 |= ((5 * ch(e0, sh) + 3 * ch(e1, sh)) >> 3) << sh;
      c3 |= ((3 * ch(e0, sh) + 5 * ch(e1, sh)) >> 3) << sh;
    }
    colour[2] = c2;
    colour[3] = c3;
  } else {
    uint32_t c2 = 0xFF000000u;
    for (int sh = 0; sh <= 16; sh += 8) c2 |= ((ch(e0, sh) + ch(e1, sh)) >> 1) << sh;
    colour[2] = c2;
    colour[3] = 0;
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t bits = block[4 + y];
    uint8_t* row = dest + ptrdiff_t(y) * stride;
    for (int x = 0; x < w; ++x) wr32(row + 4 * x, colour[(bits >> (2 * x)) & 3]);
  }
}

static void decodeAlphaArea(uint8_t* dest, int stride, const uint8_t* block, int kind, int w, int h) {
  if (kind == 3) {
    for (int y = 0; y < h; ++y) {
      const uint16_t row = rd16(block + 2 * y);
      for (int x = 0; x < w; ++x) dest[ptrdiff_t(y) * stride + 4 * x + 3] = uint8_t(((row >> (4 * x)) & 15) * 17);
    }
    return;
  }
  const uint32_t a0 = block[0], a1 = block[1];
  uint8_t a[8];
  a[0] = uint8_t(a0);
  a[1] = uint8_t(a1);
  if (a1 >= a0) {
    for (int i = 1; i <= 4; ++i) a[1 + i] = uint8_t(((5 - i) * a0 + i * a1 + 2) / 5);
    a[6] = 0;
    a[7] = 255;
  } else {
    for (int i = 1; i <= 6; ++i) a[1 + i] = uint8_t(((7 - i) * a0 + i * a1 + 3) / 7);
  }
  uint64_t codes = 0;
  for (int i = 0; i < 6; ++i) codes |= uint64_t(block[2 + i]) << (8 * i);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) dest[ptrdiff_t(y) * stride + 4 * x + 3] = a[(codes >> (3 * (4 * y + x))) & 7];
}

void SHAPE_dxtdecodecolour(uint8_t* dest, int stride, const uint8_t* block) { decodeColourArea(dest, stride, block, 4, 4); }
void SHAPE_dxtdecodealpha(uint8_t* dest, int stride, const uint8_t* block, int kind) {
  decodeAlphaArea(dest, stride, block, kind, 4, 4);
}

bool SHAPE_dxthasalpha(const uint8_t* blocks, size_t count, int kind) {
  if (kind == 1) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* b = blocks + 16 * i;
    if (kind == 3) {
      for (int k = 0; k < 8; ++k)
        if (b[k] != 0xFF) return true;
    } else if (b[0] != 255 || b[1] != 255) {
      return true;
    }
  }
  return false;
}

void SHAPE_dxtdecodeimage(uint8_t* dest, int height, const uint8_t* blocks, int kind, int width) {
  if (width < 1 || height < 1) return;
  const int bw = (width + 3) / 4, bh = (height + 3) / 4;
  const int stride = width * 4;
  const int bytes = blockBytes(kind);
  const bool alpha = kind != 1 && SHAPE_dxthasalpha(blocks, size_t(bw) * size_t(bh), kind);
  for (int by = 0; by < bh; ++by) {
    const int h = height - 4 * by < 4 ? height - 4 * by : 4;
    for (int bx = 0; bx < bw; ++bx) {
      const int w = width - 4 * bx < 4 ? width - 4 * bx : 4;
      const uint8_t* b = blocks + (size_t(by) * size_t(bw) + size_t(bx)) * size_t(bytes);
      uint8_t* out = dest + (size_t(by) * 4 * size_t(stride)) + size_t(bx) * 16;
      if (kind == 1) {
        decodeColourArea(out, stride, b, w, h);
      } else {
        decodeColourArea(out, stride, b + 8, w, h);
        if (alpha) decodeAlphaArea(out, stride, b, kind, w, h);
      }
    }
  }
}

SHAPE* shapeint::dxtUnpack(const SHAPE* s) {
  const int type = SHAPE_type(s);
  const int kind = kindOfType(type);
  const int w = (SHAPE_width(s) + 3) & ~3, h = (SHAPE_height(s) + 3) & ~3;
  SHAPE header = *s;
  SHAPE_settype(&header, 125);
  SHAPE_setsize(&header, w, h);
  SHAPE_setflags(&header, SHAPE_flags(s) & ~(SHAPE_FLAG_SWIZZLED | SHAPE_FLAG_PIXELOFFSET));
  SHAPE_setnextoffset(&header, 0);
  const uint64_t rec = SHAPE_recordsize(&header);
  const SHAPE* rest = SHAPE_next(s);
  if (rec < 16 || (rest && round16(rec) > kMaxLink)) return nullptr;
  const uint64_t size = rest ? round16(rec) + SHAPE_chainsize(rest) : rec;
  SHAPE* d = static_cast<SHAPE*>(SHAPE_allocalign("undxt", size_t(size), 128, 16, 1024));
  if (!d) return nullptr;
  *d = header;
  memset(raw(d) + 16, 0, size_t(rec - 16));
  // Levels are found the way the packer placed them; one that would reach past the data is left blank.
  const uint64_t available = SHAPE_recordsize(s) - 16;
  const uint8_t* src = SHAPE_pixels(s);
  uint8_t* out = raw(d) + 16;
  int lw = w, lh = h;
  for (int i = 0; i <= SHAPE_mipcount(s); ++i) {
    const uint64_t at = SHAPE_pixelbitoffset(s, 0, 0, i) / 8;
    const uint64_t need = uint64_t((lw + 3) / 4) * uint64_t((lh + 3) / 4) * uint64_t(blockBytes(kind));
    if (at + need <= available) SHAPE_dxtdecodeimage(out, lh, src + at, kind, lw);
    out += uint64_t(lw) * uint64_t(lh) * 4;
    if (lw >= 2) lw >>= 1;
    if (lh >= 2) lh >>= 1;
  }
  attachChain(d, round16(rec), rest);
  return d;
}

// ---------------------------------------------------------------------------------------------------
// Encoding

namespace {

struct Entry {
  uint8_t r, g, b;   // red5, green6, blue5
  bool transparent;
};

inline uint16_t pack565(int r, int g, int b) { return uint16_t((r << 11) | (g << 5) | b); }

// Channel k (0 blue, 1 green, 2 red) of a 5:6:5 colour widened to 8 bits.
inline int expanded(uint16_t c, int k) {
  if (k == 1) {
    const int g = (c >> 5) & 63;
    return (g << 2) | (g >> 4);
  }
  const int v = k == 0 ? c & 31 : c >> 11;
  return (v << 3) | (v >> 2);
}
inline uint16_t pack565(const Entry& e) { return pack565(e.r, e.g, e.b); }

// The eight alphas of a pair of references as the decoder makes them (six interpolated, or four and
// 0 and 255 when a1 >= a0), each in both bytes of its 16-bit lane. The divisions by 7 and 5 are
// multiplications by their reciprocals, exact for every sum that occurs.
inline __m128i alphaTable(int a0, int a1) {
  const __m128i x0 = _mm_set1_epi16(short(a0)), x1 = _mm_set1_epi16(short(a1));
  __m128i t;
  if (a1 >= a0) {
    t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x0, _mm_setr_epi16(5, 0, 4, 3, 2, 1, 0, 0)),
                                    _mm_mullo_epi16(x1, _mm_setr_epi16(0, 5, 1, 2, 3, 4, 0, 0))),
                      _mm_set1_epi16(2));
    t = _mm_mulhi_epu16(t, _mm_set1_epi16(13108));  // / 5 up to 1277
    t = _mm_or_si128(_mm_and_si128(t, _mm_setr_epi16(-1, -1, -1, -1, -1, -1, 0, 0)), _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 255));
  } else {
    t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x0, _mm_setr_epi16(7, 0, 6, 5, 4, 3, 2, 1)),
                                    _mm_mullo_epi16(x1, _mm_setr_epi16(0, 7, 1, 2, 3, 4, 5, 6))),
                      _mm_set1_epi16(3));
    t = _mm_mulhi_epu16(t, _mm_set1_epi16(9363));  // / 7 up to 1788
  }
  return _mm_or_si128(t, _mm_slli_epi16(t, 8));
}

// Alpha K of alphaTable() in every byte.
template <int K>
inline __m128i alphaAt(__m128i tab) {
  if constexpr (K < 4) return _mm_shuffle_epi32(_mm_shufflelo_epi16(tab, K * 0x55), 0);
  else return _mm_shuffle_epi32(_mm_shufflehi_epi16(tab, (K - 4) * 0x55), 0xAA);
}

// Interpolated alpha block for kind 5: the extremes in eight-value mode, or six-value mode with its
// fixed 0 and 255 when that fits better. The sixteen alphas sit in the bytes of one register; places
// outside the image are left out of the extremes and the error.
void encodeAlpha5(const uint8_t* src, int stride, int bw, int bh, uint8_t* out) {
  __m128i a, in;
  if (bw == 4 && bh == 4) {
    __m128i row[4];
    for (int y = 0; y < 4; ++y)
      row[y] = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + ptrdiff_t(y) * stride * 4)), 24);
    a = _mm_packus_epi16(_mm_packs_epi32(row[0], row[1]), _mm_packs_epi32(row[2], row[3]));
    in = _mm_set1_epi8(-1);
  } else {
    alignas(16) uint8_t alpha[16] = {}, inside[16] = {};
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) {
        alpha[4 * y + x] = src[(ptrdiff_t(y) * stride + x) * 4 + 3];
        inside[4 * y + x] = 0xFF;
      }
    a = _mm_load_si128(reinterpret_cast<const __m128i*>(alpha));
    in = _mm_load_si128(reinterpret_cast<const __m128i*>(inside));
  }
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi8(-1);
  // Extremes, and those of the alphas other than 0 and 255.
  const __m128i inner = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(a, full)), in);
  // The four extremes in one reduction: the least alpha inside, and inside without 0 and 255, then
  // the greatest of each as 255 less the least of its complement. Places left out count as 255.
  auto kept = [&](__m128i where, __m128i v) { return _mm_or_si128(_mm_and_si128(where, v), _mm_andnot_si128(where, full)); };
  const __m128i notA = _mm_xor_si128(a, full);
  const __m128i m1 = _mm_min_epu8(_mm_unpacklo_epi64(kept(in, a), kept(inner, a)),
                                  _mm_unpackhi_epi64(kept(in, a), kept(inner, a)));
  const __m128i m2 = _mm_min_epu8(_mm_unpacklo_epi64(kept(in, notA), kept(inner, notA)),
                                  _mm_unpackhi_epi64(kept(in, notA), kept(inner, notA)));
  auto halves = [](__m128i x, __m128i y, int order) {
    return _mm_castps_si128(order ? _mm_shuffle_ps(_mm_castsi128_ps(x), _mm_castsi128_ps(y), _MM_SHUFFLE(3, 1, 3, 1))
                                  : _mm_shuffle_ps(_mm_castsi128_ps(x), _mm_castsi128_ps(y), _MM_SHUFFLE(2, 0, 2, 0)));
  };
  __m128i m = _mm_min_epu8(halves(m1, m2, 0), halves(m1, m2, 1));
  m = _mm_min_epu8(m, _mm_srli_epi32(m, 16));
  m = _mm_min_epu8(m, _mm_srli_epi32(m, 8));  // byte 0 of each lane: least inside, without 0 and 255, greatest, likewise
  const uint64_t first = uint64_t(_mm_cvtsi128_si64(m)), second = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(m, m)));
  const int lo = int(first & 255), hi = 255 - int(second & 255);
  int lo6 = int((first >> 32) & 255), hi6 = 255 - int((second >> 32) & 255);
  if (lo == hi) {  // one alpha: both references hold it and every code is 0
    out[0] = out[1] = uint8_t(lo);
    memset(out + 2, 0, 6);
    return;
  }
  // Nearest code for every alpha (the first of equally near ones) by absolute difference, which
  // orders as the squared error does; returns the summed squared error inside the image. Each
  // distance, its top bit flipped so that signed order is its order, sits above its code in a 16-bit
  // lane, so one signed minimum keeps the nearer code and, on a tie, the first.
  auto fit = [&](int a0, int a1, __m128i* codes) {
    const __m128i tab = alphaTable(a0, a1);
    const __m128i flip = _mm_set1_epi8(char(0x80));
    __m128i bestLo = _mm_set1_epi16(0x7FFF), bestHi = bestLo;
    auto step = [&](__m128i v, int k) {
      const __m128i d = _mm_xor_si128(_mm_or_si128(_mm_subs_epu8(a, v), _mm_subs_epu8(v, a)), flip);
      const __m128i code = _mm_set1_epi8(char(k));
      bestLo = _mm_min_epi16(bestLo, _mm_unpacklo_epi8(code, d));
      bestHi = _mm_min_epi16(bestHi, _mm_unpackhi_epi8(code, d));
    };
    step(alphaAt<0>(tab), 0);
    step(alphaAt<1>(tab), 1);
    step(alphaAt<2>(tab), 2);
    step(alphaAt<3>(tab), 3);
    step(alphaAt<4>(tab), 4);
    step(alphaAt<5>(tab), 5);
    step(alphaAt<6>(tab), 6);
    step(alphaAt<7>(tab), 7);
    const __m128i lowByte = _mm_set1_epi16(0xFF), top = _mm_set1_epi16(0x80);
    const __m128i dLo = _mm_and_si128(_mm_xor_si128(_mm_srli_epi16(bestLo, 8), top), _mm_unpacklo_epi8(in, in));
    const __m128i dHi = _mm_and_si128(_mm_xor_si128(_mm_srli_epi16(bestHi, 8), top), _mm_unpackhi_epi8(in, in));
    __m128i sq = _mm_add_epi32(_mm_madd_epi16(dLo, dLo), _mm_madd_epi16(dHi, dHi));
    sq = _mm_add_epi32(sq, _mm_shuffle_epi32(sq, _MM_SHUFFLE(1, 0, 3, 2)));
    sq = _mm_add_epi32(sq, _mm_shuffle_epi32(sq, _MM_SHUFFLE(2, 3, 0, 1)));
    *codes = _mm_and_si128(_mm_packus_epi16(_mm_and_si128(bestLo, lowByte), _mm_and_si128(bestHi, lowByte)), in);
    return _mm_cvtsi128_si32(sq);
  };
  __m128i codes8, codes6;
  int a0 = hi, a1 = lo;
  const int err8 = fit(hi, lo, &codes8);
  if (lo6 > hi6) {  // only 0 and 255 present
    lo6 = hi6 = 128;
  }
  const int err6 = fit(lo6, hi6, &codes6);
  if (err6 < err8) {
    a0 = lo6;
    a1 = hi6;
    codes8 = codes6;
  }
  // Sixteen 3-bit codes into 48 bits: pairs of bytes into 6 bits, pairs of those into 12, then 24.
  __m128i v = _mm_or_si128(_mm_and_si128(codes8, _mm_set1_epi16(0x7)), _mm_and_si128(_mm_srli_epi16(codes8, 5), _mm_set1_epi16(0x38)));
  v = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi32(0x3F)), _mm_and_si128(_mm_srli_epi32(v, 10), _mm_set1_epi32(0xFC0)));
  v = _mm_or_si128(_mm_and_si128(v, _mm_set_epi32(0, 0xFFF, 0, 0xFFF)), _mm_and_si128(_mm_srli_epi64(v, 20), _mm_set_epi32(0, 0xFFF000, 0, 0xFFF000)));
  const uint64_t bits = uint64_t(uint32_t(_mm_cvtsi128_si32(v))) | uint64_t(uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)))) << 24;
  const uint64_t word = uint64_t(uint8_t(a0)) | uint64_t(uint8_t(a1)) << 8 | bits << 16;
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(word >> (8 * i));
}

uint32_t spreadOf(const Entry* e, int n) {
  uint32_t s = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t d = int64_t(8 * e[i].r) - int64_t(s);
    s = s + uint32_t(d < 0 ? -d : d) + 4u * e[i].g + 8u * e[i].b;
  }
  return s;
}

void writeAlpha(const uint8_t* src, uint8_t* block, int stride, int bw, int bh, int kind) {
  if (kind == 3) {
    for (int y = 0; y < bh; ++y) {
      uint32_t row = 0;
      for (int x = 0; x < bw; ++x) row |= uint32_t(src[(ptrdiff_t(y) * stride + x) * 4 + 3] >> 4) << (4 * x);
      wr16(block + 2 * y, row);
    }
  } else if (kind == 5) {
    encodeAlpha5(src, stride, bw, bh, block);
  }
}

void writeColourBlock(uint8_t* colour, uint16_t c0, uint16_t c1, const uint8_t* pixelIndex, int bw, int bh) {
  wr16(colour, c0);
  wr16(colour + 2, c1);
  // Each index is below 4: neighbouring bytes are folded into 4 bits, then neighbouring 16-bit
  // halves into the low byte of each row's 32 bits.
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixelIndex));
  v = _mm_or_si128(v, _mm_srli_epi16(v, 6));
  v = _mm_and_si128(_mm_or_si128(v, _mm_srli_epi32(v, 12)), _mm_set1_epi32(0xFF));
  v = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
  uint32_t rows = uint32_t(_mm_cvtsi128_si32(v));
  if (bw < 4 || bh < 4) {
    // Row masks keep the places inside the block.
    const uint32_t keep = bw >= 4 ? 0xFFu : (1u << (2 * bw)) - 1;
    rows &= (keep * 0x01010101u) & (bh >= 4 ? ~0u : (1u << (8 * bh)) - 1);
  }
  wr32(colour + 4, rows);
}

// The colours the decoder makes of a pair, as B, G, R. In three-colour mode (c0 <= c1) entry 3 is the
// transparent black, which the fit never gives an opaque pixel.
inline void paletteOf(uint16_t c0, uint16_t c1, int pal[4][3]) {
  for (int k = 0; k < 3; ++k) {
    const int a = expanded(c0, k), b = expanded(c1, k);
    pal[0][k] = a;
    pal[1][k] = b;
    if (c0 > c1) {
      pal[2][k] = (5 * a + 3 * b) >> 3;
      pal[3][k] = (3 * a + 5 * b) >> 3;
    } else {
      pal[2][k] = (a + b) >> 1;
      pal[3][k] = 0;
    }
  }
}

// Colours 2 and 3 of a four-colour pair as the common decoders make them (thirds, truncated), B, G, R.
// Textures go to the graphics card, which decodes that way, and to the library's own decoder; the
// encoder weighs its choices under both, so that neither sees the other's bias.
inline void thirdsOf(uint16_t c0, uint16_t c1, int th[2][3]) {
  for (int k = 0; k < 3; ++k) {
    const int a = expanded(c0, k), b = expanded(c1, k);
    th[0][k] = (2 * a + b) / 3;
    th[1][k] = (a + 2 * b) / 3;
  }
}

// Set bits of a 16-bit mask (without relying on a population-count instruction).
inline int bitCount16(uint32_t v) {
  v = v - ((v >> 1) & 0x5555u);
  v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
  v = (v + (v >> 4)) & 0x0F0Fu;
  return int((v + (v >> 8)) & 0x1Fu);
}

inline int channel(uint32_t pixel, int k) { return int((pixel >> (8 * k)) & 255); }

// The pixels of one block as the colour fit sees them: sixteen places in block order, of which those
// inside the image and not transparent take part (the others hold 0). Blue and green sit as 16-bit
// pairs and red alone in 32-bit lanes, so that one multiply-add gives a pixel's squared distance to a
// colour.
struct FitPixels {
  __m128i bg[4];
  __m128i r[4];
  __m128i mask[4];  // all ones for the pixels that take part
  __m128i bg4[4], r4[4];  // bg and r times four, as the nearest-entry search compares them
  __m128i plane[3];       // B, G, R of the sixteen places as bytes (0 where not taking part)
  __m128i ones;           // 1 in the bytes of the places that take part
  __m128i totals;         // sums of B, G, R and the count of pixels taking part (see IndexSums)
  const uint32_t* pixel;  // the block's pixels (B, G, R, A in block order)
  int m;                  // pixels that take part
};

// Sums of B, G, R and the count of the places selected by a byte mask, in the 16-bit fields of the
// low 64 bits (no sum reaches 2^12): one sum of absolute differences per channel adds up the bytes.
inline __m128i selectedSums(const FitPixels& f, __m128i select) {
  const __m128i zero = _mm_setzero_si128();
  __m128i t = _mm_sad_epu8(_mm_and_si128(select, f.plane[0]), zero);
  t = _mm_or_si128(t, _mm_slli_epi64(_mm_sad_epu8(_mm_and_si128(select, f.plane[1]), zero), 16));
  t = _mm_or_si128(t, _mm_slli_epi64(_mm_sad_epu8(_mm_and_si128(select, f.plane[2]), zero), 32));
  t = _mm_or_si128(t, _mm_slli_epi64(_mm_sad_epu8(_mm_and_si128(select, f.ones), zero), 48));
  return _mm_add_epi16(t, _mm_unpackhi_epi64(t, t));
}

template <bool kAll>
void loadPixelsOf(const uint32_t* pixel, uint32_t take, FitPixels& f) {
  f.m = kAll ? 16 : bitCount16(take);
  f.pixel = pixel;
  const __m128i low = _mm_set1_epi32(0xFF), placeBits = _mm_setr_epi32(1, 2, 4, 8);
  __m128i lanes[3][4];
  for (int g = 0; g < 4; ++g) {
    const __m128i keep = kAll ? _mm_set1_epi32(-1)
                              : _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(int((take >> (4 * g)) & 15)), placeBits), placeBits);
    __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(pixel + 4 * g));
    if (!kAll) v = _mm_and_si128(v, keep);
    const __m128i b = _mm_and_si128(v, low), gr = _mm_and_si128(_mm_srli_epi32(v, 8), low);
    const __m128i r = _mm_and_si128(_mm_srli_epi32(v, 16), low);
    f.bg[g] = _mm_or_si128(b, _mm_and_si128(_mm_slli_epi32(v, 8), _mm_set1_epi32(0xFF0000)));
    f.r[g] = r;
    f.mask[g] = keep;
    f.bg4[g] = _mm_slli_epi16(f.bg[g], 2);
    f.r4[g] = _mm_slli_epi32(r, 2);
    lanes[0][g] = b;
    lanes[1][g] = gr;
    lanes[2][g] = r;
  }
  for (int k = 0; k < 3; ++k)
    f.plane[k] = _mm_packus_epi16(_mm_packs_epi32(lanes[k][0], lanes[k][1]), _mm_packs_epi32(lanes[k][2], lanes[k][3]));
  f.ones = kAll ? _mm_set1_epi8(1)
                : _mm_and_si128(_mm_packs_epi16(_mm_packs_epi32(f.mask[0], f.mask[1]), _mm_packs_epi32(f.mask[2], f.mask[3])),
                                _mm_set1_epi8(1));
  f.totals = selectedSums(f, _mm_set1_epi8(-1));
}

// `pixel` holds the block's pixels in block order; `take` has a bit for each place that takes part.
void loadPixels(const uint32_t* pixel, uint32_t take, FitPixels& f) {
  if (take == 0xFFFF) loadPixelsOf<true>(pixel, take, f);
  else loadPixelsOf<false>(pixel, take, f);
}

// Gives every place the nearest colour of the pair's palette (the first of equally near ones; entry 3
// only in four-colour mode) and returns the summed squared error of the pixels that take part. Both
// the error and the nearness count each pixel under the library's decoder and the common one: they
// differ only in colours 2 and 3 of four-colour pairs.
//
// A pixel x's distances to the two decoders' forms p and q of one entry add up to
// |2x - (p + q)|^2 / 2 + |p - q|^2 / 2, so twice that sum is one distance to the entries' sum plus a
// constant of the pair: four distances instead of six. Pixels and entry sums are both doubled once
// more, so each distance comes out four times too large with its two low bits free for the entry
// number. The tagged distances stay below 2^23, so with the bits of 1.0f added they are normal floats
// in [1, 2) that order as the integers do: one float minimum keeps the nearer entry, and the tags
// make every value distinct, so it never has to break a tie.
//
// The palette is built in 16-bit lanes, both colours of a pair side by side (B, G, R, 0 of one in the
// low half, of the other in the high half): scalar set-up stored and reloaded a lane at a time stalls.
constexpr int kFloatOne = 0x3F800000;

// Two 5:6:5 colours widened to 8 bits a channel, as B, G, R, 0 of `lo` then of `hi` in 16-bit lanes.
inline __m128i expandedPair(uint16_t lo, uint16_t hi) {
  const __m128i both = _mm_cvtsi32_si128(int(uint32_t(lo) | uint32_t(hi) << 16));
  const __m128i c = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpacklo_epi64(both, both), 0), 0x55);
  // Each field moved to the top of its lane, then shifted down twice by multiplying the high halves:
  // the widened value is the field's bits followed by its own top bits.
  const __m128i top = _mm_and_si128(_mm_mullo_epi16(c, _mm_setr_epi16(1 << 11, 1 << 5, 1, 0, 1 << 11, 1 << 5, 1, 0)),
                                    _mm_setr_epi16(-2048, -1024, -2048, 0, -2048, -1024, -2048, 0));
  return _mm_or_si128(_mm_mulhi_epu16(top, _mm_set1_epi16(256)),
                      _mm_mulhi_epu16(top, _mm_setr_epi16(8, 4, 8, 0, 8, 4, 8, 0)));
}

// The (B | G << 16) and R lanes of the entry in the low half (kHalf 0) or the high half, spread over
// all four lanes.
template <int kHalf>
inline void spreadEntry(__m128i v, __m128i& bg, __m128i& r) {
  bg = _mm_shuffle_epi32(v, kHalf ? _MM_SHUFFLE(2, 2, 2, 2) : 0);
  r = _mm_shuffle_epi32(v, kHalf ? _MM_SHUFFLE(3, 3, 3, 3) : _MM_SHUFFLE(1, 1, 1, 1));
}

template <int kCount>
uint32_t nearestOf(const FitPixels& f, const __m128i* pbg, const __m128i* pr, const __m128i* tag, uint8_t* idx) {
  const __m128i keepDistance = _mm_set1_epi32(0x7FFFFC);
  __m128i total = _mm_setzero_si128(), which[4];
  for (int g = 0; g < 4; ++g) {
    // The sum is formed as integers (adding as floats would round); only the minimum is taken as
    // floats.
    auto tagged = [&](int k) {
      const __m128i d = _mm_sub_epi16(f.bg4[g], pbg[k]), e = _mm_sub_epi16(f.r4[g], pr[k]);
      return _mm_castsi128_ps(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(d, d), _mm_madd_epi16(e, e)), tag[k]));
    };
    __m128 best = tagged(0);
    for (int k = 1; k < kCount; ++k) best = _mm_min_ps(best, tagged(k));
    const __m128i b = _mm_castps_si128(best);
    which[g] = b;
    total = _mm_add_epi32(total, _mm_and_si128(b, _mm_and_si128(f.mask[g], keepDistance)));
  }
  const __m128i low2 = _mm_set1_epi32(3);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(_mm_and_si128(which[0], low2), _mm_and_si128(which[1], low2)),
                                         _mm_packs_epi32(_mm_and_si128(which[2], low2), _mm_and_si128(which[3], low2)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(idx), bytes);
  total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(1, 0, 3, 2)));
  total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(2, 3, 0, 1)));
  return uint32_t(_mm_cvtsi128_si32(total)) >> 3;
}

uint32_t nearestIndices(const FitPixels& f, uint16_t c0, uint16_t c1, uint8_t* idx) {
  const __m128i x = expandedPair(c0, c1);                           // c0 | c1
  const __m128i y = _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2));  // c1 | c0
  const __m128i x2 = _mm_add_epi16(x, x);
  // Entries 0 and 1: each decoder's form is the colour itself, so the sum is twice it, doubled again.
  const __m128i p01 = _mm_add_epi16(x2, x2);
  __m128i pbg[4], pr[4], tag[4];
  spreadEntry<0>(p01, pbg[0], pr[0]);
  spreadEntry<1>(p01, pbg[1], pr[1]);
  tag[0] = _mm_set1_epi32(kFloatOne);
  tag[1] = _mm_set1_epi32(kFloatOne + 1);
  if (c0 > c1) {
    // Entries 2 | 3: the library's (5 c0 + 3 c1) / 8 | (3 c0 + 5 c1) / 8 and the common decoder's
    // (2 c0 + c1) / 3 | (c0 + 2 c1) / 3, both truncated.
    const __m128i y3 = _mm_add_epi16(_mm_add_epi16(y, y), y);
    const __m128i own = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(x2, x2), x), y3), 3);
    const __m128i common = _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(x2, y), _mm_set1_epi16(-21845)), 1);
    const __m128i s = _mm_add_epi16(own, common);
    const __m128i p23 = _mm_add_epi16(s, s);
    spreadEntry<0>(p23, pbg[2], pr[2]);
    spreadEntry<1>(p23, pbg[3], pr[3]);
    // The pair's constant: four times the squared difference of the two forms, one sum per half.
    const __m128i d = _mm_sub_epi16(own, common);
    const __m128i sq = _mm_madd_epi16(d, d);
    const __m128i both = _mm_slli_epi32(_mm_add_epi32(sq, _mm_shuffle_epi32(sq, _MM_SHUFFLE(2, 3, 0, 1))), 2);
    const __m128i tags = _mm_add_epi32(both, _mm_setr_epi32(kFloatOne + 2, 0, kFloatOne + 3, 0));
    tag[2] = _mm_shuffle_epi32(tags, 0);
    tag[3] = _mm_shuffle_epi32(tags, _MM_SHUFFLE(2, 2, 2, 2));
    return nearestOf<4>(f, pbg, pr, tag, idx);
  }
  // Three-colour mode: entry 2 is the truncated mean, the same for both decoders.
  const __m128i mid = _mm_srli_epi16(_mm_add_epi16(x, y), 1);
  const __m128i p2 = _mm_slli_epi16(mid, 2);
  spreadEntry<0>(p2, pbg[2], pr[2]);
  tag[2] = _mm_set1_epi32(kFloatOne + 2);
  return nearestOf<3>(f, pbg, pr, tag, idx);
}

inline int widen(int q, bool six) { return six ? ((q << 2) | (q >> 4)) : ((q << 3) | (q >> 2)); }

// For each 8-bit value: the 5- and 6-bit values whose widened forms come nearest it.
struct ChannelTables {
  uint8_t nearest[2][256];
  ChannelTables() {
    for (int six = 0; six < 2; ++six) {
      const int top = six ? 63 : 31;
      for (int v = 0; v < 256; ++v) {
        int near = 0;
        for (int q = 0; q <= top; ++q)
          if (std::abs(widen(q, six) - v) < std::abs(widen(near, six) - v)) near = q;
        nearest[six][v] = uint8_t(near);
      }
    }
  }
};
const ChannelTables& channelTables() {
  static const ChannelTables tables;
  return tables;
}

// Channel sums and pixel counts of the pixels that take each palette index, as 16-bit pairs of
// indices 0 and 1 (`low`) and of 2 and 3 (`high`) in 32-bit lanes: B, G, R, count.
struct IndexSums {
  __m128i low, high;
};

void indexSums(const FitPixels& f, const uint8_t* idx, IndexSums& s) {
  const __m128i all = _mm_loadu_si128(reinterpret_cast<const __m128i*>(idx));
  const __m128i t0 = selectedSums(f, _mm_cmpeq_epi8(all, _mm_setzero_si128()));
  const __m128i t1 = selectedSums(f, _mm_cmpeq_epi8(all, _mm_set1_epi8(1)));
  const __m128i t2 = selectedSums(f, _mm_cmpeq_epi8(all, _mm_set1_epi8(2)));
  // Every index is below 4, so index 3 has what the others leave of the totals.
  const __m128i t3 = _mm_sub_epi16(_mm_sub_epi16(f.totals, t0), _mm_add_epi16(t1, t2));
  s.low = _mm_unpacklo_epi16(t0, t1);
  s.high = _mm_unpacklo_epi16(t2, t3);
}

// Two 16-bit values as one 32-bit lane, the first in the low half.
constexpr int32_t pairOf(int lo, int hi) { return int32_t(uint32_t(lo) | uint32_t(hi) << 16); }

// A 5- or 6-bit value widened to 8 bits in each 16-bit lane, with 5-bit lanes B, R and the 6-bit lane
// G in each half (the fourth lane of each half is left 0).
inline __m128i widenLanes(__m128i q) {
  return _mm_or_si128(_mm_mullo_epi16(q, _mm_setr_epi16(8, 4, 8, 0, 8, 4, 8, 0)),
                      _mm_mulhi_epu16(q, _mm_setr_epi16(1 << 14, 1 << 12, 1 << 14, 0, 1 << 14, 1 << 12, 1 << 14, 0)));
}

// Reference colours for the given indices: the least-squares solution under both decoders' weights
// at once (1, 0, 5/8 and 2/3, 3/8 and 1/3 of c0 in four-colour mode; 1, 0, 1/2 in three-colour mode),
// then for each channel the pair of 5- or 6-bit values around it whose decoded colours, truncation
// included, give the indexed pixels the least squared error under both. False when every pixel has
// the same weight, which leaves no line.
bool fitPair(const IndexSums& s, bool four, uint16_t* c0, uint16_t* c1) {
  // Weights of c0 in 24ths, one per decoder (w, then w' for the other), summed over both decoders:
  // a = w + w' and b = 48 - w - w' weigh the channel sums, and in the count lane
  // aa = w^2 + w'^2, bb = (24 - w)^2 + (24 - w')^2 and ab = w (24 - w) + w' (24 - w') weigh the
  // counts. Each constant holds the weights of two indices as a 16-bit pair, matching IndexSums.
  // Rows: a for indices 0, 1 and 2, 3; b likewise; ab likewise.
  alignas(16) static constexpr int32_t kFour[6][4] = {
      {pairOf(48, 0), pairOf(48, 0), pairOf(48, 0), pairOf(1152, 0)},
      {pairOf(31, 17), pairOf(31, 17), pairOf(31, 17), pairOf(481, 145)},
      {pairOf(0, 48), pairOf(0, 48), pairOf(0, 48), pairOf(0, 1152)},
      {pairOf(17, 31), pairOf(17, 31), pairOf(17, 31), pairOf(145, 481)},
      {0, 0, 0, 0},
      {0, 0, 0, pairOf(263, 263)}};
  alignas(16) static constexpr int32_t kThree[6][4] = {
      {pairOf(48, 0), pairOf(48, 0), pairOf(48, 0), pairOf(1152, 0)},
      {pairOf(24, 0), pairOf(24, 0), pairOf(24, 0), pairOf(288, 0)},
      {pairOf(0, 48), pairOf(0, 48), pairOf(0, 48), pairOf(0, 1152)},
      {pairOf(24, 48), pairOf(24, 48), pairOf(24, 48), pairOf(288, 1152)},
      {0, 0, 0, 0},
      {0, 0, 0, pairOf(288, 0)}};
  const int32_t(*w)[4] = four ? kFour : kThree;
  auto row = [&](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(w[i])); };
  // Lanes B, G, R, then aa (ax), bb (bx) and ab.
  const __m128i ax = _mm_add_epi32(_mm_madd_epi16(s.low, row(0)), _mm_madd_epi16(s.high, row(1)));
  const __m128i bx = _mm_add_epi32(_mm_madd_epi16(s.low, row(2)), _mm_madd_epi16(s.high, row(3)));
  const __m128i abx = _mm_add_epi32(_mm_madd_epi16(s.low, row(4)), _mm_madd_epi16(s.high, row(5)));
  const int aa = _mm_cvtsi128_si32(_mm_shuffle_epi32(ax, _MM_SHUFFLE(3, 3, 3, 3)));
  const int bb = _mm_cvtsi128_si32(_mm_shuffle_epi32(bx, _MM_SHUFFLE(3, 3, 3, 3)));
  const int ab = _mm_cvtsi128_si32(_mm_shuffle_epi32(abx, _MM_SHUFFLE(3, 3, 3, 3)));
  const int64_t det = int64_t(aa) * bb - int64_t(ab) * ab;
  if (det == 0) return false;
  // Weights are in 24ths, so the solution carries a factor of 24. Every product below is a whole
  // number well inside a double's exact range, so only the last multiplication rounds.
  const __m128d scale = _mm_set1_pd(24.0 / double(det));
  const __m128d aaD = _mm_set1_pd(double(aa)), bbD = _mm_set1_pd(double(bb)), abD = _mm_set1_pd(double(ab));
  const __m128d axBG = _mm_cvtepi32_pd(ax), axR = _mm_cvtepi32_pd(_mm_unpackhi_epi64(ax, ax));
  const __m128d bxBG = _mm_cvtepi32_pd(bx), bxR = _mm_cvtepi32_pd(_mm_unpackhi_epi64(bx, bx));
  auto clamped = [](__m128d e) {
    return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(e, _mm_setzero_pd()), _mm_set1_pd(255.0)));
  };
  const __m128i e0BG = clamped(_mm_mul_pd(_mm_sub_pd(_mm_mul_pd(axBG, bbD), _mm_mul_pd(bxBG, abD)), scale));
  const __m128i e0R = clamped(_mm_mul_pd(_mm_sub_pd(_mm_mul_pd(axR, bbD), _mm_mul_pd(bxR, abD)), scale));
  const __m128i e1BG = clamped(_mm_mul_pd(_mm_sub_pd(_mm_mul_pd(bxBG, aaD), _mm_mul_pd(axBG, abD)), scale));
  const __m128i e1R = clamped(_mm_mul_pd(_mm_sub_pd(_mm_mul_pd(bxR, aaD), _mm_mul_pd(axR, abD)), scale));
  // 16-bit lanes: c0's B, G, R, (unused), then c1's.
  const __m128i e = _mm_packs_epi32(_mm_unpacklo_epi64(e0BG, e0R), _mm_unpacklo_epi64(e1BG, e1R));
  // For each, the largest 5- or 6-bit value whose widened form does not exceed it (the cut value,
  // less one where the widened cut lies above), and the next one up unless that is the top.
  const __m128i cut = _mm_mulhi_epu16(e, _mm_setr_epi16(1 << 13, 1 << 14, 1 << 13, 0, 1 << 13, 1 << 14, 1 << 13, 0));
  const __m128i lows = _mm_add_epi16(cut, _mm_cmpgt_epi16(widenLanes(cut), e));
  const __m128i highs = _mm_min_epi16(_mm_add_epi16(lows, _mm_set1_epi16(1)), _mm_setr_epi16(31, 63, 31, 0, 31, 63, 31, 0));
  // Per channel, the four candidate pairs (c0 low or high, c1 low or high) as 16-bit pairs of
  // palette values (c0, c1) in 32-bit lanes: (lo, lo), (lo, hi), (hi, lo), (hi, hi).
  const __m128i wl = widenLanes(lows), wh = widenLanes(highs);
  const __m128i u = _mm_unpacklo_epi16(wl, wh), v = _mm_unpackhi_epi16(wl, wh);  // c0 lo, hi by channel; c1's
  const __m128i bgEnds = _mm_unpacklo_epi32(u, v), rEnds = _mm_unpackhi_epi32(u, v);  // c0 lo, hi, c1 lo, hi
  auto candidates = [](__m128i ends) {
    const __m128i both = _mm_unpacklo_epi64(ends, ends);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, _MM_SHUFFLE(3, 0, 2, 0)), _MM_SHUFFLE(3, 1, 2, 1));
  };
  const __m128i p01[3] = {candidates(bgEnds), candidates(_mm_unpackhi_epi64(bgEnds, bgEnds)), candidates(rEnds)};
  // Each lane's squared error less the pixels' own sum of squares is the sum over palette entries of
  // p (n p - 2 S), n the pixels and S their channel sum, which the 16-bit multiply-add gives directly;
  // c0 and c1 count once for each decoder.
  const __m128i counts01 = _mm_shuffle_epi32(s.low, _MM_SHUFFLE(3, 3, 3, 3));
  const __m128i counts23 = _mm_shuffle_epi32(s.high, _MM_SHUFFLE(3, 3, 3, 3));
  const __m128i twiceLow = _mm_add_epi16(s.low, s.low), twiceHigh = _mm_add_epi16(s.high, s.high);
  const __m128i twice01[3] = {_mm_shuffle_epi32(twiceLow, 0), _mm_shuffle_epi32(twiceLow, 0x55),
                              _mm_shuffle_epi32(twiceLow, 0xAA)};
  const __m128i twice23[3] = {_mm_shuffle_epi32(twiceHigh, 0), _mm_shuffle_epi32(twiceHigh, 0x55),
                              _mm_shuffle_epi32(twiceHigh, 0xAA)};
  const __m128i third = _mm_set1_epi16(-21845);  // the high half of x * 0xAAAB, halved, is x / 3
  // The least cost of each channel, with the candidate's number in the two low bits of four times
  // the cost; with 2^27 and the bits of 1.0f added (costs lie within 2^24 either way) these are
  // positive normal floats that order as the integers do.
  __m128 least[3];
  for (int k = 0; k < 3; ++k) {
    const __m128i pc = p01[k];
    const __m128i swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pc, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    const __m128i t01 = _mm_sub_epi16(_mm_mullo_epi16(pc, counts01), twice01[k]);
    __m128i cost;
    if (four) {
      // Colours 2 | 3: the library's (5 c0 + 3 c1) / 8 | (3 c0 + 5 c1) / 8, the thirds decoder's
      // (2 c0 + c1) / 3 | (c0 + 2 c1) / 3.
      const __m128i s3 = _mm_add_epi16(_mm_add_epi16(swapped, swapped), swapped);
      const __m128i p23 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(pc, 2), pc), s3), 3);
      const __m128i r23 = _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(pc, pc), swapped), third), 1);
      const __m128i t23 = _mm_sub_epi16(_mm_mullo_epi16(p23, counts23), twice23[k]);
      const __m128i u23 = _mm_sub_epi16(_mm_mullo_epi16(r23, counts23), twice23[k]);
      cost = _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(pc, t01), 1),
                           _mm_add_epi32(_mm_madd_epi16(p23, t23), _mm_madd_epi16(r23, u23)));
    } else {
      // Both decoders agree in three-colour mode; colour 3 is no colour.
      const __m128i p23 = _mm_and_si128(_mm_srli_epi16(_mm_add_epi16(pc, swapped), 1), _mm_set1_epi32(0xFFFF));
      const __m128i t23 = _mm_sub_epi16(_mm_mullo_epi16(p23, counts23), twice23[k]);
      cost = _mm_add_epi32(_mm_madd_epi16(pc, t01), _mm_madd_epi16(p23, t23));
    }
    const int base = kFloatOne + (1 << 27);
    const __m128i tagged = _mm_add_epi32(_mm_slli_epi32(cost, 2), _mm_setr_epi32(base, base + 1, base + 2, base + 3));
    __m128 m = _mm_castsi128_ps(tagged);
    m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
    least[k] = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  }
  // The chosen candidates: c0's high value where the number's upper bit is set, c1's where the lower.
  const __m128i chosen = _mm_and_si128(_mm_castps_si128(_mm_unpacklo_ps(_mm_unpacklo_ps(least[0], least[2]), least[1])),
                                       _mm_set1_epi32(3));  // B, G, R, 0 as 32-bit lanes
  const __m128i numbers = _mm_packs_epi32(chosen, chosen);  // for c0 in the low half, c1 in the high
  const __m128i bit = _mm_setr_epi16(2, 2, 2, 2, 1, 1, 1, 1);
  const __m128i high = _mm_cmpeq_epi16(_mm_and_si128(numbers, bit), bit);
  const __m128i q = _mm_or_si128(_mm_and_si128(high, highs), _mm_andnot_si128(high, lows));
  // Packed as 5:6:5: B + 32 G in the first 32-bit lane of each half, 2048 R in the second.
  const __m128i placed = _mm_madd_epi16(q, _mm_setr_epi16(1, 32, 2048, 0, 1, 32, 2048, 0));
  const __m128i packed = _mm_add_epi32(placed, _mm_shuffle_epi32(placed, _MM_SHUFFLE(2, 3, 0, 1)));
  *c0 = uint16_t(_mm_cvtsi128_si32(packed));
  *c1 = uint16_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(packed, packed)));
  return true;
}

// Reference colours at the two ends of the pixels' principal axis: the pixels that reach furthest
// along it each way, cut to 5:6:5; with `spreadIdx`, also indices by place along the axis. False when
// the pixels have no spread.
bool axisEnds(const FitPixels& f, bool four, uint16_t* hi, uint16_t* lo, uint8_t* spreadIdx) {
  if (f.m < 2) return false;
  // Products of the channels summed over the places by 16-bit multiply-adds of the byte planes, four
  // totals at a time; places not taking part are 0.
  const __m128i zero = _mm_setzero_si128();
  __m128i c[3][2];
  for (int k = 0; k < 3; ++k) {
    c[k][0] = _mm_unpacklo_epi8(f.plane[k], zero);
    c[k][1] = _mm_unpackhi_epi8(f.plane[k], zero);
  }
  auto dot = [&](int i, int j) { return _mm_add_epi32(_mm_madd_epi16(c[i][0], c[j][0]), _mm_madd_epi16(c[i][1], c[j][1])); };
  auto totals4 = [](__m128i a, __m128i b, __m128i c2, __m128i d) {
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c2, d), _mm_unpackhi_epi32(c2, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
  };
  const __m128i squares = totals4(dot(0, 0), dot(1, 1), dot(2, 2), zero);  // BB, GG, RR
  const __m128i mixed = totals4(dot(0, 1), dot(0, 2), dot(1, 2), zero);    // BG, BR, GR
  auto lane = [](__m128i v, int i) {
    return int64_t(_mm_cvtsi128_si32(i == 0 ? v : i == 1 ? _mm_shuffle_epi32(v, 1) : _mm_shuffle_epi32(v, 2)));
  };
  const int64_t m = f.m, s0 = _mm_extract_epi16(f.totals, 0), s1 = _mm_extract_epi16(f.totals, 1),
                s2 = _mm_extract_epi16(f.totals, 2);
  // Covariance times m squared, which keeps it integral.
  const float c00 = float(m * lane(squares, 0) - s0 * s0), c11 = float(m * lane(squares, 1) - s1 * s1),
              c22 = float(m * lane(squares, 2) - s2 * s2);
  const float c01 = float(m * lane(mixed, 0) - s0 * s1), c02 = float(m * lane(mixed, 1) - s0 * s2),
              c12 = float(m * lane(mixed, 2) - s1 * s2);
  const float diagonal[3] = {c00, c11, c22};
  int start = 0;
  for (int i = 1; i < 3; ++i)
    if (diagonal[i] > diagonal[start]) start = i;
  if (diagonal[start] <= 0.0f) return false;
  // Power iteration from the row of the widest channel, which cannot be orthogonal to the axis. With
  // the matrix scaled by its largest diagonal entry no entry exceeds 1, so four steps stay far inside
  // the range of a float and need no scaling between them. The matrix is symmetric: its columns are
  // its rows, and each step adds the three columns weighted by the vector's parts in that order.
  const __m128 scale = _mm_set1_ps(1.0f / diagonal[start]);
  const __m128 col[3] = {_mm_mul_ps(_mm_setr_ps(c00, c01, c02, 0.0f), scale), _mm_mul_ps(_mm_setr_ps(c01, c11, c12, 0.0f), scale),
                         _mm_mul_ps(_mm_setr_ps(c02, c12, c22, 0.0f), scale)};
  __m128 v = col[start];
  for (int it = 0; it < 4; ++it) {
    const __m128 first = _mm_mul_ps(col[0], _mm_shuffle_ps(v, v, 0)), second = _mm_mul_ps(col[1], _mm_shuffle_ps(v, v, 0x55));
    v = _mm_add_ps(_mm_add_ps(first, second), _mm_mul_ps(col[2], _mm_shuffle_ps(v, v, 0xAA)));
  }
  const __m128 size = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
  const float top = std::max(_mm_cvtss_f32(size), std::max(_mm_cvtss_f32(_mm_shuffle_ps(size, size, 0x55)),
                                                           _mm_cvtss_f32(_mm_shuffle_ps(size, size, 0xAA))));
  if (!(top > 0.0f)) return false;
  v = _mm_div_ps(v, _mm_set1_ps(top));
  const __m128 axis = _mm_mul_ps(v, _mm_set1_ps(1024.0f));
  // Positions along the axis in whole numbers (the axis scaled so its largest component is 1024).
  auto whole = [](float x) { return int(x < 0.0f ? x - 0.5f : x + 0.5f); };
  const int vb = whole(_mm_cvtss_f32(axis)), vg = whole(_mm_cvtss_f32(_mm_shuffle_ps(axis, axis, 0x55))),
            vr = whole(_mm_cvtss_f32(_mm_shuffle_ps(axis, axis, 0xAA)));
  const __m128i wbg = _mm_set1_epi32(int((uint32_t(vb) & 0xFFFFu) | (uint32_t(vg) << 16))),
                wr = _mm_set1_epi32(int(uint32_t(vr) & 0xFFFFu));
  // Positions lie within 2^20 of 0 (channels of 255 times axis parts of at most 1024); moved up by
  // 2^20 and given the bits of 1.0f they are floats in [1, 1.25) that order as the integers do, so
  // float minima and maxima find the ends. Places not taking part sit beyond both ends: at 1.5 or more
  // for the least (one bit above every position's), at 0 for the greatest. The first place of each
  // end: the extreme value across the lanes, then the first lane that holds it.
  const __m128i bias = _mm_set1_epi32(kFloatOne + (1 << 20)), beyond = _mm_set1_epi32(0x00400000);
  __m128i forMin[4], forMax[4];
  for (int g = 0; g < 4; ++g) {
    const __m128i along = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(f.bg[g], wbg), _mm_madd_epi16(f.r[g], wr)), bias);
    forMin[g] = _mm_or_si128(along, _mm_andnot_si128(f.mask[g], beyond));
    forMax[g] = _mm_and_si128(along, f.mask[g]);
  }
  auto select = [](__m128i take, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(take, a), _mm_andnot_si128(take, b));
  };
  auto asFloat = [](__m128i v) { return _mm_castsi128_ps(v); };
  __m128 leastF = _mm_min_ps(_mm_min_ps(asFloat(forMin[0]), asFloat(forMin[1])),
                             _mm_min_ps(asFloat(forMin[2]), asFloat(forMin[3])));
  __m128 mostF = _mm_max_ps(_mm_max_ps(asFloat(forMax[0]), asFloat(forMax[1])),
                            _mm_max_ps(asFloat(forMax[2]), asFloat(forMax[3])));
  leastF = _mm_min_ps(leastF, _mm_shuffle_ps(leastF, leastF, _MM_SHUFFLE(1, 0, 3, 2)));
  mostF = _mm_max_ps(mostF, _mm_shuffle_ps(mostF, mostF, _MM_SHUFFLE(1, 0, 3, 2)));
  const __m128i least = _mm_castps_si128(_mm_min_ps(leastF, _mm_shuffle_ps(leastF, leastF, _MM_SHUFFLE(2, 3, 0, 1))));
  const __m128i most = _mm_castps_si128(_mm_max_ps(mostF, _mm_shuffle_ps(mostF, mostF, _MM_SHUFFLE(2, 3, 0, 1))));
  int atMin = 0, atMax = 0;
  for (int g = 0; g < 4; ++g) {
    atMin |= _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(forMin[g], least))) << (4 * g);
    atMax |= _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(forMax[g], most))) << (4 * g);
  }
  const int minPos = __builtin_ctz(unsigned(atMin)), maxPos = __builtin_ctz(unsigned(atMax));
  const int minAlong = _mm_cvtsi128_si32(least), maxAlong = _mm_cvtsi128_si32(most);  // both moved up alike
  // Indices by place along the axis, in quarters (four-colour mode) or thirds of the way between the
  // ends; places not taking part go with the lower end.
  if (spreadIdx) {
    // Sixteen times the spread of the positions fits 32 bits. Places not taking part count as the
    // lower end.
    const int32_t range = maxAlong - minAlong;
    const __m128i low = _mm_set1_epi32(minAlong);
    const __m128i cut1 = _mm_set1_epi32((four ? 3 : 4) * range), cut2 = _mm_set1_epi32((four ? 8 : 12) * range);
    const __m128i cut3 = _mm_set1_epi32(13 * range);
    __m128i index[4];
    for (int g = 0; g < 4; ++g) {
      const __m128i t = _mm_and_si128(_mm_slli_epi32(_mm_sub_epi32(forMin[g], low), 4), f.mask[g]);
      const __m128i below1 = _mm_cmplt_epi32(t, cut1), below2 = _mm_cmplt_epi32(t, cut2);
      __m128i v;
      if (four) {  // 1, 3, 2, 0 from the lower end up
        v = _mm_and_si128(_mm_cmplt_epi32(t, cut3), _mm_set1_epi32(2));
        v = select(below2, _mm_set1_epi32(3), v);
      } else {  // 1, 2, 0
        v = _mm_and_si128(below2, _mm_set1_epi32(2));
      }
      index[g] = select(below1, _mm_set1_epi32(1), v);
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(index[0], index[1]), _mm_packs_epi32(index[2], index[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(spreadIdx), bytes);
  }
  const ChannelTables& t = channelTables();
  const uint32_t far = f.pixel[maxPos], near = f.pixel[minPos];
  *hi = pack565(t.nearest[0][channel(far, 2)], t.nearest[1][channel(far, 1)], t.nearest[0][channel(far, 0)]);
  *lo = pack565(t.nearest[0][channel(near, 2)], t.nearest[1][channel(near, 1)], t.nearest[0][channel(near, 0)]);
  return true;
}

// Best pair of channel values (c0's, c1's) whose colour 2 comes nearest each 8-bit value, under the
// library's decoder (5/8 : 3/8) and the common one (2/3 : 1/3) together. The least summed squared
// error wins, then the closer pair, then the first pair in order of c0's value then c1's.
struct MixTable {
  uint8_t e0[2][256], e1[2][256];
  MixTable() {
    for (int t = 0; t < 2; ++t) {
      const int lim = t ? 63 : 31;
      for (int v = 0; v < 256; ++v) {
        int bestErr = -1, bestGap = 0;
        for (int a = 0; a <= lim; ++a)
          for (int b = 0; b <= lim; ++b) {
            const int wa = widen(a, t), wb = widen(b, t);
            const int own = ((5 * wa + 3 * wb) >> 3) - v, common = (2 * wa + wb) / 3 - v;
            const int err = own * own + common * common, gap = std::abs(a - b);
            if (bestErr < 0 || err < bestErr || (err == bestErr && gap < bestGap)) {
              bestErr = err;
              bestGap = gap;
              e0[t][v] = uint8_t(a);
              e1[t][v] = uint8_t(b);
            }
          }
      }
    }
  }
};

// A pair whose colour 2 comes nearest a colour (B, G, R bytes). False when it collapses to one
// value.
bool mixFor(uint32_t colour, uint16_t* c0, uint16_t* c1) {
  static const MixTable table;
  const int b = channel(colour, 0), g = channel(colour, 1), r = channel(colour, 2);
  *c0 = pack565(table.e0[0][r], table.e0[1][g], table.e0[0][b]);
  *c1 = pack565(table.e1[0][r], table.e1[1][g], table.e1[0][b]);
  return *c0 != *c1;
}

// The pixels' mean colour (B, G, R bytes, rounded).
uint32_t meanColour(const FitPixels& f) {
  // Division by the count (1 to 16) as a multiplication by 2^20 / count rounded up, exact for every
  // dividend below 2^20 / 15; the sums stay below 2^13. The quotients are on the block's critical
  // path, where three divisions would hold it up.
  static constexpr uint32_t kReciprocal[17] = {0,           1u << 20,    1u << 19,    349526, 1u << 18, 209716,
                                               174763,      149797,      1u << 17,    116509, 104858,   95326,
                                               87382,       80660,       74899,       69906,  1u << 16};
  const int n = f.m > 0 ? f.m : 1;
  const uint32_t half = uint32_t(n / 2), scale = kReciprocal[n];
  // The lane number of an extraction must be a constant.
  auto mean = [&](int total) { return ((uint32_t(total) + half) * scale) >> 20; };
  return mean(_mm_extract_epi16(f.totals, 0)) | mean(_mm_extract_epi16(f.totals, 1)) << 8 |
         mean(_mm_extract_epi16(f.totals, 2)) << 16;
}

// Error of every pixel taking its own colour cut to 5:6:5, counted once for each decoder as
// nearestIndices() counts it.
uint32_t cutError(const FitPixels& f) {
  // Blue and green sit in the 16-bit halves of the bg lanes, red alone in its lanes.
  const __m128i keepBG = _mm_set1_epi32(0x00FC00F8), lowBG = _mm_set1_epi32(0x00030007);
  __m128i total = _mm_setzero_si128();
  for (int g = 0; g < 4; ++g) {
    const __m128i bg = f.bg[g], r = f.r[g];
    const __m128i widenedB = _mm_srli_epi16(bg, 5), widenedG = _mm_srli_epi16(bg, 6);
    const __m128i tail = _mm_or_si128(_mm_and_si128(widenedB, _mm_set1_epi32(0x7)), _mm_and_si128(widenedG, _mm_set1_epi32(0x30000)));
    const __m128i cutBG = _mm_or_si128(_mm_and_si128(bg, keepBG), _mm_and_si128(tail, lowBG));
    const __m128i cutR = _mm_or_si128(_mm_and_si128(r, _mm_set1_epi32(0xF8)), _mm_srli_epi32(r, 5));
    const __m128i d = _mm_sub_epi16(bg, cutBG), e = _mm_sub_epi16(r, cutR);
    total = _mm_add_epi32(total, _mm_and_si128(_mm_add_epi32(_mm_madd_epi16(d, d), _mm_madd_epi16(e, e)), f.mask[g]));
  }
  total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(1, 0, 3, 2)));
  total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(2, 3, 0, 1)));
  return 2 * uint32_t(_mm_cvtsi128_si32(total));
}

// The best pair found so far with its pixel indices and error.
struct Choice {
  uint16_t c0 = 0, c1 = 0;
  uint32_t err = 0xFFFFFFFFu;
  uint8_t idx[16] = {};
};

// Tries a pair in four-colour order (c0 > c1) or three-colour order (c0 <= c1) with the nearest colour
// for every pixel; keeps it when it lowers the error. Swapping a four-colour pair keeps its colours.
bool tryPair(const FitPixels& f, uint16_t a, uint16_t b, bool four, Choice& best) {
  if (four ? a < b : a > b) std::swap(a, b);
  if (a == best.c0 && b == best.c1 && best.err != 0xFFFFFFFFu) return false;  // already the best
  uint8_t idx[16];
  const uint32_t err = nearestIndices(f, a, b, idx);
  if (err >= best.err) return false;
  best.c0 = a;
  best.c1 = b;
  best.err = err;
  memcpy(best.idx, idx, sizeof idx);
  return true;
}

// Refitting rounds from the best pair while they lower the error, at most `rounds` of them; the
// caller may be content with an error below `enough`, before the first round or after any.
void refine(const FitPixels& f, bool four, int rounds, uint32_t enough, Choice& best) {
  for (int round = 0; round < rounds && best.err != 0 && best.err >= enough; ++round) {
    IndexSums s;
    indexSums(f, best.idx, s);
    uint16_t a, b;
    if (!fitPair(s, best.c0 > best.c1, &a, &b)) return;
    if (four ? a < b : a > b) std::swap(a, b);
    if (a == best.c0 && b == best.c1) return;
    if (!tryPair(f, a, b, four, best)) return;
  }
}

// Refitting rounds after the first pair; a third seldom gains anything.
constexpr int kRefineRounds = 1;
// Blocks of more distinct 5:6:5 colours than this keep their first fit: the fit to the pixels spread
// along their axis is already close, and a refit gains a few per cent of error for a third of the
// block's time. Two-colour blocks start from their own pair, which a refit improves much more.
constexpr int kRefineMostColours = 2;

// Nearest entry of a pair's palette to a colour (B, G, R bytes), the first of equally near ones, and
// its squared distance, both counted under the library's decoder and the common one.
int nearestEntry(uint16_t c0, uint16_t c1, uint32_t colour, uint32_t* err) {
  int pal[4][3], th[2][3];
  paletteOf(c0, c1, pal);
  const bool four = c0 > c1;
  if (four) thirdsOf(c0, c1, th);
  const int count = four ? 4 : 3;
  int best = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t d = 0;
    for (int k = 0; k < 3; ++k) {
      const int own = channel(colour, k) - pal[i][k];
      const int common = channel(colour, k) - (four && i >= 2 ? th[i - 2][k] : pal[i][k]);
      d += uint32_t(own * own + common * common);
    }
    if (i == 0 || d < *err) {
      *err = d;
      best = i;
    }
  }
  return best;
}

// The last uniform block's colour and result, kept by a level's encoder: flat areas repeat them.
struct UniformMemo {
  bool valid = false;
  uint32_t key = 0;
  uint16_t c0 = 0, c1 = 0;
  int index = 0;
  // Blocks of two colours, as along the edges of flat areas: the pair and the two indices depend only
  // on the colours and how many pixels have each, not on where they are.
  struct Two {
    uint32_t a = 0, b = 0;
    int countA = -1;
    uint16_t c0 = 0, c1 = 0;
    uint8_t indexA = 0, indexB = 0;
  } two[1024];
};

// A full block of sixteen equal pixels gets what the general path gives it (the exact one-colour
// result, or a pair whose mix meets the colour more nearly), without the work. False for other blocks.
bool uniformBlock(const uint8_t* src, int stride, int kind, uint8_t* block, UniformMemo* memo) {
  // Kinds 3 and 5 keep alpha apart, so only the colours need be equal; kind 1 also needs the alphas
  // equal, which keeps transparent and opaque pixels apart.
  const uint32_t first = rd32(src);
  const __m128i part = _mm_set1_epi32(kind == 1 ? -1 : 0x00FFFFFF);
  const __m128i want = _mm_and_si128(_mm_set1_epi32(int(first)), part);
  __m128i same = _mm_set1_epi32(-1);
  for (int y = 0; y < 4; ++y) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + ptrdiff_t(y) * stride * 4));
    same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_and_si128(row, part), want));
  }
  if (_mm_movemask_epi8(same) != 0xFFFF) return false;
  const uint32_t key = kind == 1 ? first : first & 0x00FFFFFFu;
  uint16_t c0, c1;
  int index;
  if (memo && memo->valid && memo->key == key) {
    c0 = memo->c0;
    c1 = memo->c1;
    index = memo->index;
  } else if (kind == 1 && (first >> 24) < 0x60) {
    c0 = 0;
    c1 = 0x0821;
    index = 3;
  } else {
    c0 = pack565(channel(first, 2) >> 3, channel(first, 1) >> 2, channel(first, 0) >> 3);
    c1 = 0;
    uint32_t err = 0, mixErr = 0;
    index = nearestEntry(c0, c1, first, &err);
    uint16_t a, b;
    if (err != 0 && mixFor(first, &a, &b)) {
      if (a < b) std::swap(a, b);
      const int mixIndex = nearestEntry(a, b, first, &mixErr);
      if (mixErr < err) {
        c0 = a;
        c1 = b;
        index = mixIndex;
      }
    }
  }
  if (memo) {
    memo->valid = true;
    memo->key = key;
    memo->c0 = c0;
    memo->c1 = c1;
    memo->index = index;
  }
  writeAlpha(src, block, stride, 4, 4, kind);
  uint8_t* colour = kind == 1 ? block : block + 8;
  wr16(colour, c0);
  wr16(colour + 2, c1);
  memset(colour + 4, index * 0x55, 4);
  return true;
}

void encodeBlock(const uint8_t* src, uint8_t* block, int stride, int bw, int bh, int kind, uint32_t spreadLimit,
                 int countLimit, uint32_t errorLimit, UniformMemo* memo);

}  // namespace

void SHAPE_dxtencodeblock(const uint8_t* src, uint8_t* block, int stride, int bw, int bh, int kind,
                          uint32_t spreadLimit, int countLimit, uint32_t errorLimit) {
  encodeBlock(src, block, stride, bw, bh, kind, spreadLimit, countLimit, errorLimit, nullptr);
}

namespace {

// What the memo is to learn of a block of two colours once it is encoded: its slot (none for other
// blocks), and the places of colour `a`.
struct TwoColourLesson {
  UniformMemo::Two* slot = nullptr;
  uint32_t atA = 0;
};

// A full block of exactly two colours (alpha counts in kind 1 only, as in uniformBlock) takes its pair
// and indices from the memo when they are known (true); otherwise the caller encodes it whole and
// `lesson` tells it what the memo learns. False for other blocks, with no lesson.
bool twoColourBlock(const uint8_t* src, int stride, int kind, uint8_t* block, UniformMemo* memo,
                    TwoColourLesson* lesson) {
  const __m128i part = _mm_set1_epi32(kind == 1 ? -1 : 0x00FFFFFF);
  __m128i row[4];
  for (int y = 0; y < 4; ++y)
    row[y] = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + ptrdiff_t(y) * stride * 4)), part);
  auto places = [&](uint32_t colour) {
    const __m128i want = _mm_set1_epi32(int(colour));
    const __m128i lo = _mm_packs_epi32(_mm_cmpeq_epi32(row[0], want), _mm_cmpeq_epi32(row[1], want));
    const __m128i hi = _mm_packs_epi32(_mm_cmpeq_epi32(row[2], want), _mm_cmpeq_epi32(row[3], want));
    return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
  };
  const uint32_t first = uint32_t(_mm_cvtsi128_si32(row[0]));
  const uint32_t atFirst = places(first);
  const int other = __builtin_ctz(~atFirst | 0x10000u);
  if (other >= 16) return false;
  const uint32_t second = rd32(src + (ptrdiff_t(other / 4) * stride + other % 4) * 4) & (kind == 1 ? ~0u : 0x00FFFFFFu);
  const uint32_t atSecond = places(second);
  if ((atFirst | atSecond) != 0xFFFF) return false;
  // The colour of lower value is `a`.
  const bool firstIsA = first < second;
  const uint32_t a = firstIsA ? first : second, b = firstIsA ? second : first;
  const uint32_t atA = firstIsA ? atFirst : atSecond;
  const int countA = bitCount16(atA);
  UniformMemo::Two& slot = memo->two[((a * 0x9E3779B1u) ^ (b * 0x85EBCA77u) ^ (uint32_t(countA) * 0xC2B2AE35u)) >> 22];
  uint8_t* colour = kind == 1 ? block : block + 8;
  if (slot.countA == countA && slot.a == a && slot.b == b) {
    writeAlpha(src, block, stride, 4, 4, kind);
    wr16(colour, slot.c0);
    wr16(colour + 2, slot.c1);
    for (int y = 0; y < 4; ++y) {
      uint32_t bits = 0;
      for (int x = 0; x < 4; ++x) bits |= uint32_t((atA >> (4 * y + x)) & 1 ? slot.indexA : slot.indexB) << (2 * x);
      colour[4 + y] = uint8_t(bits);
    }
    return true;
  }
  slot.a = a;
  slot.b = b;
  slot.countA = countA;
  lesson->slot = &slot;
  lesson->atA = atA;
  return false;
}

// The memo learns the pair and the two colours' indices of an encoded block of two colours.
void learnTwoColours(const TwoColourLesson& lesson, const uint8_t* colour) {
  const int posA = __builtin_ctz(lesson.atA), posB = __builtin_ctz(~lesson.atA & 0xFFFFu);
  UniformMemo::Two& slot = *lesson.slot;
  slot.c0 = rd16(colour);
  slot.c1 = rd16(colour + 2);
  slot.indexA = uint8_t((colour[4 + posA / 4] >> (2 * (posA % 4))) & 3);
  slot.indexB = uint8_t((colour[4 + posB / 4] >> (2 * (posB % 4))) & 3);
}

void encodeBlock(const uint8_t* src, uint8_t* block, int stride, int bw, int bh, int kind, uint32_t spreadLimit,
                 int countLimit, uint32_t errorLimit, UniformMemo* memo) {
  const bool full = bw == 4 && bh == 4;
  alignas(16) uint32_t pixel[16];  // B, G, R, A in block order
  if (full) {
    for (int y = 0; y < 4; ++y)
      _mm_store_si128(reinterpret_cast<__m128i*>(pixel + 4 * y),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + ptrdiff_t(y) * stride * 4)));
    // From here on the block's own copy stands for the source (a stride of four pixels).
    if (uniformBlock(reinterpret_cast<const uint8_t*>(pixel), 4, kind, block, memo)) return;
  } else {
    memset(pixel, 0, sizeof pixel);
    for (int y = 0; y < bh; ++y) memcpy(pixel + 4 * y, src + ptrdiff_t(y) * stride * 4, size_t(bw) * 4);
  }
  const bool pastTwoColourCheck = memo && full;
  // Reduce to distinct colours. A colour's key is its packed 5:6:5 value, or one value above all of
  // them for every transparent pixel; places outside the image get a key no pixel has. Entries are
  // numbered in order of first appearance, row by row.
  const uint32_t inside = (bw == 4 ? 0xFu : (1u << bw) - 1) * (bh == 4 ? 0x1111u : bh == 3 ? 0x111u : bh == 2 ? 0x11u : 1u);
  alignas(16) uint32_t pixelKey[16], colour[16];
  __m128i keys[4];
  uint32_t transparentBits = 0;
  const __m128i low5 = _mm_set1_epi32(0x1F), mid6 = _mm_set1_epi32(0x7E0), high5 = _mm_set1_epi32(0xF800);
  const __m128i alphaLimit = _mm_set1_epi32(kind == 1 ? 0x60 : 0);
  const __m128i placeBits = _mm_setr_epi32(1, 2, 4, 8);
  for (int g = 0; g < 4; ++g) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(pixel + 4 * g));
    const __m128i c = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 3), low5), _mm_and_si128(_mm_srli_epi32(v, 5), mid6)),
                                   _mm_and_si128(_mm_srli_epi32(v, 8), high5));
    _mm_store_si128(reinterpret_cast<__m128i*>(colour + 4 * g), c);
    if (full && kind != 1) {  // every place inside, none transparent
      keys[g] = c;
    } else {
      const __m128i in = full ? _mm_set1_epi32(-1)
                              : _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(int((inside >> (4 * g)) & 15)), placeBits), placeBits);
      const __m128i tr = _mm_and_si128(in, _mm_cmplt_epi32(_mm_srli_epi32(v, 24), alphaLimit));
      transparentBits |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(tr))) << (4 * g);
      keys[g] = _mm_or_si128(_mm_or_si128(_mm_and_si128(tr, _mm_set1_epi32(0x10000)), _mm_andnot_si128(tr, _mm_and_si128(in, c))),
                             _mm_andnot_si128(in, _mm_set1_epi32(-1)));
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(pixelKey + 4 * g), keys[g]);
  }
  // The early stop needs every entry and the spread; without it (error limit 0) the entries of a
  // block of many colours are never read.
  // Only refitted blocks (at most kRefineMostColours colours) can stop early, and only when the
  // quality's count limit lies below that.
  const bool wholeReduction = errorLimit > 0 && countLimit < kRefineMostColours;
  // The first place of each distinct key, found a key at a time: the places that share the first
  // remaining place's key are taken out together. Past the refitted blocks' count, more colours
  // change nothing unless the early stop needs them all, so the count stops there.
  const int countUpTo = wholeReduction ? 16 : kRefineMostColours + 1;
  uint32_t firsts = 0, firstEntry = 0;  // firstEntry: the places of entry 0
  int n = 0;
  for (uint32_t rest = inside; rest && n < countUpTo; ++n) {
    const int pos = __builtin_ctz(rest);
    const __m128i want = _mm_set1_epi32(int(pixelKey[pos]));
    const __m128i lo = _mm_packs_epi32(_mm_cmpeq_epi32(keys[0], want), _mm_cmpeq_epi32(keys[1], want));
    const __m128i hi = _mm_packs_epi32(_mm_cmpeq_epi32(keys[2], want), _mm_cmpeq_epi32(keys[3], want));
    const uint32_t same = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
    if (!firsts) firstEntry = same;
    firsts |= 1u << pos;
    rest &= ~same;
  }
  // Only blocks of at most two 5:6:5 colours can hold exactly two colours.
  TwoColourLesson lesson;
  if (pastTwoColourCheck && n <= 2 && twoColourBlock(reinterpret_cast<const uint8_t*>(pixel), 4, kind, block, memo, &lesson))
    return;
  // Full blocks past the two-colour check hold more than two colours, but for those the memo learns.
  const bool moreThanTwo = pastTwoColourCheck && !lesson.slot;
  const bool anyTransparent = transparentBits != 0;
  const bool exactCases = n <= 2;
  Entry e[16];
  if (exactCases || wholeReduction) {
    // The first transparent pixel's colour stands for the transparent entry in the spread.
    const uint32_t transparentColour = anyTransparent ? colour[__builtin_ctz(transparentBits)] : 0;
    int at = 0;
    for (uint32_t rest = firsts; rest; rest &= rest - 1, ++at) {
      const int pos = __builtin_ctz(rest);
      const bool tr = (transparentBits >> pos) & 1;
      const uint32_t c = tr ? transparentColour : pixelKey[pos];
      e[at] = Entry{uint8_t(c >> 11), uint8_t((c >> 5) & 63), uint8_t(c & 31), tr};
    }
  }
  // The exact cases: one or two distinct colours.
  uint8_t index[16] = {};
  uint16_t c0 = 0, c1 = 0;
  uint32_t spread = 0;
  if (n == 1) {
    if (anyTransparent) {
      c0 = 0;
      c1 = 0x0821;
      index[0] = 3;
    } else {
      c0 = pack565(e[0]);
      c1 = 0;
      index[0] = 0;
    }
  } else if (n == 2) {
    if (anyTransparent) {
      const int opaque = e[0].transparent ? 1 : 0;
      c0 = 0;
      c1 = pack565(e[opaque]);
      index[opaque] = 1;
      index[1 - opaque] = 3;
    } else {
      const uint16_t p0 = pack565(e[0]), p1 = pack565(e[1]);
      c0 = p0 > p1 ? p0 : p1;
      c1 = p0 > p1 ? p1 : p0;
      index[0] = p0 == c0 ? 0 : 1;
      index[1] = p1 == c0 ? 0 : 1;
    }
  } else if (wholeReduction) {
    spread = spreadOf(e, n);
  }
  uint8_t pixelIndex[16] = {};
  // Only the exact blocks with transparency keep these indices; the others are fitted below.
  if (exactCases && anyTransparent) {
    for (int pos = 0; pos < 16; ++pos) pixelIndex[pos] = (firstEntry >> pos) & 1 ? index[0] : index[1];
  }
  // Blocks of one transparent and at most one opaque colour are exact as they stand. The others are
  // fitted to the pixels themselves: the exact cases only where their colours, cut to 5:6:5, are not
  // the pixels' own, and blocks of three or more colours along their principal axis, where trying
  // every pair of their colours would cost up to 120 pairs.
  if (!(anyTransparent && n <= 2)) {
    FitPixels f;
    loadPixels(pixel, inside & ~transparentBits, f);
    const bool four = !anyTransparent;
    Choice best;
    // One colour: its pixels sit within a 5:6:5 step of each other, and a pair mixed to their mean
    // meets them better than the cut colour does unless that is exact. Every pixel on the cut colour
    // bounds the cut pair's error, which tells that without fitting the cut pair.
    const uint32_t exactBound = n == 1 ? cutError(f) : 0;
    if (exactCases && (n != 1 || exactBound == 0)) tryPair(f, c0, c1, four, best);
    if (best.err != 0) {
      uint16_t a, b;
      uint8_t spreadIdx[16];
      if (n == 1) {
        if (!mixFor(meanColour(f), &a, &b) || !tryPair(f, a, b, true, best) || best.err > exactBound)
          tryPair(f, c0, c1, four, best);
      } else if (n == 2) {
        // Pixels of exactly two colours (all that reach here without the memo's two-colour check)
        // gain from the axis ends; pixels spread around two 5:6:5 colours, as in a smooth gradient,
        // get as much from the refit of their own pair below.
        if (!moreThanTwo && axisEnds(f, four, &a, &b, nullptr)) tryPair(f, a, b, four, best);
      } else if (axisEnds(f, four, &a, &b, spreadIdx)) {
        // Start from a fit to the pixels spread evenly between the ends by their place along the
        // axis, which does not hang on the two outermost pixels (the ends themselves if that fit has
        // no line).
        IndexSums s;
        indexSums(f, spreadIdx, s);
        fitPair(s, four, &a, &b);
        tryPair(f, a, b, four, best);
      }
      // The quality's early stop: a block of many widely spread colours may settle for a good enough
      // fit without refitting it.
      // Pixels that all cut to one 5:6:5 colour sit within a few levels of their mean, which the
      // mixed pair meets as well as a refit would.
      const bool mayStop = spread > spreadLimit && countLimit < n;
      // Only blocks of a few colours are refitted (see kRefineMostColours).
      if (n != 1 && n <= kRefineMostColours) refine(f, four, kRefineRounds, mayStop ? 2 * errorLimit : 0, best);
    }
    if (best.err == 0xFFFFFFFFu) {  // no pair at all (pixels without spread): the nearest of their mean
      const uint32_t mean = meanColour(f);
      const ChannelTables& t = channelTables();
      const uint16_t c = pack565(t.nearest[0][channel(mean, 2)], t.nearest[1][channel(mean, 1)], t.nearest[0][channel(mean, 0)]);
      tryPair(f, c, c, four, best);
    }
    c0 = best.c0;
    c1 = best.c1;
    memcpy(pixelIndex, best.idx, 16);
    if (anyTransparent)
      for (int i = 0; i < 16; ++i)
        if ((transparentBits >> i) & 1) pixelIndex[i] = 3;
  }
  writeAlpha(src, block, stride, bw, bh, kind);
  writeColourBlock(kind == 1 ? block : block + 8, c0, c1, pixelIndex, bw, bh);
  if (lesson.slot) learnTwoColours(lesson, kind == 1 ? block : block + 8);
}

}  // namespace

void SHAPE_dxtencodeimage(const uint8_t* src, uint8_t* blocks, int width, int height, int kind, int quality) {
  const uint32_t spreadLimit = uint32_t(quality) * 104857u;
  // The count limit is taken with the factor as a single-precision number and the product wider, so
  // that quality 100 gives 15 and quality 25 gives 9.
  const float factor = -0.08f;
  const int countLimit = 8 - int(double(quality) * double(factor));
  const uint32_t errorLimit = uint32_t(100 - quality) * 200u;
  const int bytes = blockBytes(kind);
  UniformMemo memo;
  for (int y = 0; y < height; y += 4) {
    const int bh = height - y < 4 ? height - y : 4;
    for (int x = 0; x < width; x += 4) {
      const int bw = width - x < 4 ? width - x : 4;
      encodeBlock(src + (size_t(y) * size_t(width) + size_t(x)) * 4, blocks, width, bw, bh, kind, spreadLimit,
                  countLimit, errorLimit, &memo);
      blocks += bytes;
    }
  }
}

SHAPE* SHAPE_dxtpack(const SHAPE* s, int kind, int quality) {
  if (!s || (kind != 1 && kind != 3 && kind != 5)) return nullptr;
  const int type = kind == 1 ? 96 : kind == 3 ? 97 : 98;
  const SHAPE* src = s;
  SHAPE* tmp = nullptr;
  if (SHAPE_type(s) != 125) {
    tmp = SHAPE_convertbits(s, 32);
    if (!tmp) return nullptr;
    src = tmp;
  }
  if (SHAPE_isswizzled(src)) {
    SHAPE* lin = SHAPE_unswizzle(src);
    SHAPE_free(tmp);
    if (!lin) return nullptr;
    src = tmp = lin;
  }
  SHAPE header = *src;
  SHAPE_settype(&header, type);
  SHAPE_setnextoffset(&header, 0);
  SHAPE_setflags(&header, SHAPE_flags(src) & ~SHAPE_FLAG_PIXELOFFSET);
  const uint64_t rec = SHAPE_recordsize(&header);
  const SHAPE* rest = SHAPE_next(src);
  // Further records follow the record directly; the packer writes no padding.
  const uint64_t size = rest ? rec + SHAPE_chainsize(rest) : rec;
  SHAPE* d = (rec >= 16 && !(rest && rec > kMaxLink))
                 ? static_cast<SHAPE*>(SHAPE_allocalign("dxtpacked", size_t(size), 128, 16, 1024))
                 : nullptr;
  if (!d) {
    SHAPE_free(tmp);
    return nullptr;
  }
  *d = header;
  memset(raw(d) + 16, 0, size_t(rec - 16));
  int w = SHAPE_width(src), h = SHAPE_height(src);
  const uint8_t* in = SHAPE_pixels(src);
  for (int i = 0; i <= SHAPE_mipcount(src); ++i) {
    SHAPE_dxtencodeimage(in, SHAPE_pixeladdr(d, 0, 0, i), w, h, kind, quality);
    in += uint64_t(w) * uint64_t(h) * 4;
    w = halve(w);
    h = halve(h);
  }
  attachChain(d, rec, rest);
  SHAPE_free(tmp);
  return d;
}

// YUV to RGB through three tables of per-component contributions. The table sum and the clamp run four
// pixels at a time in SSE2 registers (saturating adds, then a saturating pack to bytes does the clamp);
// the 16-bit packers and the dither work from those clamped bytes.
#include "video/yuv.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace {

YUV_TABLES g_tables;
bool g_built = false;

// Round half away from zero, then truncate.
int16_t r(double x) {
  // The cast drops the fraction toward zero, so half a unit is added away from zero first: -0.391
  // * 4 = -1.564 becomes -2.064 and then -2.
  if (x > 0) return static_cast<int16_t>(static_cast<int>(x + 0.5));
  if (x < 0) return static_cast<int16_t>(static_cast<int>(x - 0.5));
  return 0;
}

// Chroma is centred on 128, so grey adds nothing. The video set stretches luma 16..235 to 0..255,
// and codes outside that run over: luma 0 gives -19 and luma 255 gives 278. The later pack to
// bytes clamps them.
void fill(bool full) {
  for (int i = 0; i < 256; ++i) {
    const int c = i - 128;
    int16_t* l = g_tables.luma[i];
    int16_t* u = g_tables.u[i];
    int16_t* v = g_tables.v[i];
    if (full) {
      l[0] = l[1] = l[2] = static_cast<int16_t>(i);
      u[0] = r(1.772 * c);
      u[1] = r(-0.3441 * c);
      v[1] = r(-0.7141 * c);
      v[2] = r(1.402 * c);
    } else {
      l[0] = l[1] = l[2] = r(1.164 * (i - 16));
      u[0] = r(2.018 * c);
      u[1] = r(-0.391 * c);
      v[1] = r(-0.813 * c);
      v[2] = r(1.596 * c);
    }
    // Only luma carries alpha; with zero in both chroma tables the sum is 255 for each pixel.
    l[3] = 255;
    u[2] = u[3] = 0;
    v[0] = v[3] = 0;
  }
  g_tables.fullRange = full;
  g_built = true;
}

void ensure() {
  // Builds the video set on first use and leaves a full-range set already chosen alone.
  if (!g_built) fill(false);
}

inline __m128i entry(const int16_t (*table)[4], uint8_t index) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table[index]));
}

// Two pixels of one chroma pair as eight 16-bit components, unclamped.
inline __m128i pair(const uint8_t* y, uint8_t u, uint8_t v) {
  const __m128i uv = _mm_adds_epi16(entry(g_tables.u, u), entry(g_tables.v, v));
  const __m128i l = _mm_unpacklo_epi64(entry(g_tables.luma, y[0]), entry(g_tables.luma, y[1]));
  return _mm_adds_epi16(l, _mm_unpacklo_epi64(uv, uv));
}

// One row of width (even) pixels as clamped bytes blue, green, red, alpha.
void rowBGRA(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, uint8_t* out) {
  int x = 0;
  // Four pixels take two chroma samples. A width of 6 makes one pass here and leaves two pixels
  // for the tail, which stores just 8 bytes and so stays inside the row.
  for (; x + 4 <= width; x += 4) {
    const __m128i a = pair(y + x, u[x >> 1], v[x >> 1]);
    const __m128i b = pair(y + x + 2, u[(x >> 1) + 1], v[(x >> 1) + 1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_packus_epi16(a, b));
  }
  if (x < width) {
    const __m128i a = pair(y + x, u[x >> 1], v[x >> 1]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x * 4), _mm_packus_epi16(a, a));
  }
}

// Dither addends per column parity for blue, green, red.
struct Dither {
  uint8_t add[2][3];
};

Dither ditherFor(bool mode565, bool oddRow) {
  Dither d{};
  static const uint8_t base[2][2] = {{4, 0}, {2, 6}};  // [row parity][column parity]
  for (int c = 0; c < 2; ++c) {
    const uint8_t a = base[oddRow][c];
    d.add[c][0] = a;
    d.add[c][1] = mode565 ? static_cast<uint8_t>(a >> 1) : a;
    d.add[c][2] = a;
  }
  return d;
}

// Keeps a dithered byte in its field: 250 + 6 = 256 would shift to 32, one bit too wide for five.
inline int sat(int a) { return a > 255 ? 255 : a; }

// Scalar form of the packing in pack16Row, used for leftover and repeated pixels. Both must give
// the same values, or the end of a row would differ from the rest.
inline uint16_t pack16(const uint8_t* bgra, const uint8_t* add, bool mode565) {
  const int b = sat(bgra[0] + add[0]);
  const int g = sat(bgra[1] + add[1]);
  const int rr = sat(bgra[2] + add[2]);
  if (mode565) return static_cast<uint16_t>(((rr >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
  return static_cast<uint16_t>(0x8000 | ((rr >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

// Packs count pixels of clamped bytes to 16 bits, repeating each pixel `repeat` times; the dither
// column counts output pixels.
void pack16Row(const uint8_t* bgra, int count, int repeat, bool mode565, bool oddRow, uint16_t* out) {
  const Dither d = ditherFor(mode565, oddRow);
  if (repeat == 1) {
    int x = 0;
    // Four pixels at a time: saturating dither add on the bytes, then each pixel's components masked
    // and weighted so that one multiply-add and one add give the packed value times eight.
    const __m128i dither = _mm_setr_epi8(char(d.add[0][0]), char(d.add[0][1]), char(d.add[0][2]), 0,
                                         char(d.add[1][0]), char(d.add[1][1]), char(d.add[1][2]), 0,
                                         char(d.add[0][0]), char(d.add[0][1]), char(d.add[0][2]), 0,
                                         char(d.add[1][0]), char(d.add[1][1]), char(d.add[1][2]), 0);
    // The mask does the work of pack16's right shifts. The kept bits times the weight land three
    // bits above their final place: green 0xFC * 64 is 63 << 8, which the later shift by 3 turns
    // into 63 << 5.
    const __m128i mask = mode565 ? _mm_setr_epi16(0xF8, 0xFC, 0xF8, 0, 0xF8, 0xFC, 0xF8, 0)
                                 : _mm_setr_epi16(0xF8, 0xF8, 0xF8, 0, 0xF8, 0xF8, 0xF8, 0);
    const __m128i weight = mode565 ? _mm_setr_epi16(1, 64, 2048, 0, 1, 64, 2048, 0)
                                   : _mm_setr_epi16(1, 32, 1024, 0, 1, 32, 1024, 0);
    const __m128i alpha = _mm_set1_epi16(mode565 ? 0 : static_cast<short>(0x8000));
    // The signed pack would cap values above 32767. Taking 0x8000 off first and adding it back in
    // 16 bits keeps them: 0xF800 becomes 0x7800, fits, and returns as 0xF800.
    const __m128i bias = _mm_set1_epi32(0x8000);
    const __m128i zero = _mm_setzero_si128();
    auto four = [&](__m128i px) {
      const __m128i lo = _mm_and_si128(_mm_unpacklo_epi8(px, zero), mask);
      const __m128i hi = _mm_and_si128(_mm_unpackhi_epi8(px, zero), mask);
      __m128i a = _mm_madd_epi16(lo, weight);  // {b + g*k, r*k'} per pixel
      __m128i b = _mm_madd_epi16(hi, weight);
      // The 64-bit shift brings each pixel's red product down beside its blue and green sum, so
      // the even lanes hold whole pixels; the shuffle then moves those two lanes together.
      a = _mm_srli_epi32(_mm_add_epi32(a, _mm_srli_epi64(a, 32)), 3);
      b = _mm_srli_epi32(_mm_add_epi32(b, _mm_srli_epi64(b, 32)), 3);
      a = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0));
      b = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0));
      __m128i v = _mm_sub_epi32(_mm_unpacklo_epi64(a, b), bias);
      v = _mm_add_epi16(_mm_packs_epi32(v, v), _mm_set1_epi16(static_cast<short>(0x8000)));
      return _mm_or_si128(v, alpha);
    };
    for (; x + 4 <= count; x += 4) {
      const __m128i px = _mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra + x * 4)), dither);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), four(px));
    }
    // x is even here and at the last pixel, so the dither columns carry on from the SIMD part.
    for (; x + 2 <= count; x += 2) {
      out[x] = pack16(bgra + x * 4, d.add[0], mode565);
      out[x + 1] = pack16(bgra + x * 4 + 4, d.add[1], mode565);
    }
    if (x < count) out[x] = pack16(bgra + x * 4, d.add[0], mode565);
    return;
  }
  for (int x = 0; x < count; ++x) {
    out[2 * x] = pack16(bgra + x * 4, d.add[0], mode565);
    out[2 * x + 1] = pack16(bgra + x * 4, d.add[1], mode565);
  }
}

// Halved before adding, so both low bits are lost: 255 and 255 give 254.
inline uint8_t mean(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a >> 1) + (b >> 1)); }

// A row at twice the width: each inserted pixel the mean of its neighbours (the last repeats).
void widen(const uint8_t* in, int width, uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* a = in + x * 4;
    // The last pixel has no right neighbour; b stays on it so that nothing past the row is read.
    // out takes width * 8 bytes and must not overlap in.
    const uint8_t* b = x + 1 < width ? a + 4 : a;
    memcpy(out + x * 8, a, 4);
    for (int c = 0; c < 4; ++c) out[x * 8 + 4 + c] = x + 1 < width ? mean(a[c], b[c]) : a[c];
  }
}

}  // namespace

void YUV_buildtables() { fill(true); }
void YUV_buildvideotables() { fill(false); }

const YUV_TABLES* YUV_tables() {
  ensure();
  return &g_tables;
}

// Arguments are checked before the tables or dest are touched, so an error code means nothing was
// written.
int YUV_convert(const uint8_t* y, const uint8_t* u, const uint8_t* v, int lumaStride, int width, int height,
                void* dest, int pitch, int mode) {
  if (mode < 0 || mode >= YUV_MODES) return YUV_BAD_MODE;
  if (lumaStride & 1) return YUV_ODD_STRIDE;
  const bool wide32 = mode == YUV_MODE_BGRA;
  // A pitch in whole alignment units gives each row the alignment of the first.
  if (pitch % (wide32 ? 8 : 4) != 0) return YUV_BAD_PITCH;
  uintptr_t address = reinterpret_cast<uintptr_t>(dest);
  if (address % (wide32 ? 4 : 2) != 0) return YUV_BAD_ADDRESS;
  const bool doubled = mode == YUV_MODE_1555_DOUBLE || mode == YUV_MODE_565_DOUBLE;
  if (doubled && width > YUV_DOUBLE_MAXWIDTH) return YUV_TOO_WIDE;
  ensure();

  // The packed stores want 8-byte (32-bit output) or 4-byte aligned rows: start one pixel later.
  if (wide32 && address % 8 != 0) {
    address += 4;
    --width;
  } else if (!wide32 && address % 4 != 0) {
    address += 2;
    --width;
  }
  // Pixels are made in pairs: a width of 320 with a shifted start becomes 319 and then 318.
  width &= ~1;
  if (width < 2 || height < 1) return YUV_OK;

  uint8_t* out = reinterpret_cast<uint8_t*>(address);
  const int chromaStride = lumaStride / 2;
  const bool mode565 = mode == YUV_MODE_565 || mode == YUV_MODE_565_WIDE || mode == YUV_MODE_565_DOUBLE;

  if (mode == YUV_MODE_YUYV) {
    for (int row = 0; row < height; ++row) {
      const uint8_t* ys = y + static_cast<ptrdiff_t>(row) * lumaStride;
      const uint8_t* us = u + static_cast<ptrdiff_t>(row >> 1) * chromaStride;
      const uint8_t* vs = v + static_cast<ptrdiff_t>(row >> 1) * chromaStride;
      uint8_t* o = out + static_cast<ptrdiff_t>(row) * pitch;
      for (int x = 0; x < width; x += 2) {
        o[x * 2] = ys[x];
        o[x * 2 + 1] = us[x >> 1];
        o[x * 2 + 2] = ys[x + 1];
        o[x * 2 + 3] = vs[x >> 1];
      }
    }
    return YUV_OK;
  }

  alignas(16) uint8_t line[2][YUV_DOUBLE_MAXWIDTH * 2 * 4];
  alignas(16) uint8_t blend[YUV_DOUBLE_MAXWIDTH * 2 * 4];
  // Even, so each chunk starts on a whole chroma pair and on dither column 0.
  const int chunk = YUV_DOUBLE_MAXWIDTH;  // pixels per pass for the single-row modes

  auto sourceRow = [&](int row, int x0, int count, uint8_t* bgra) {
    rowBGRA(y + static_cast<ptrdiff_t>(row) * lumaStride + x0,
            u + static_cast<ptrdiff_t>(row >> 1) * chromaStride + (x0 >> 1),
            v + static_cast<ptrdiff_t>(row >> 1) * chromaStride + (x0 >> 1), count, bgra);
  };

  if (doubled) {
    const int w2 = width * 2;
    // blend first holds the narrow source row and later the averaged row, so widen has to be done
    // with it before the averages are written.
    sourceRow(0, 0, width, blend);
    widen(blend, width, line[0]);
    for (int row = 0; row < height; ++row) {
      // The two lines swap roles from row to row: what was made as next is cur in the following
      // pass and need not be converted again.
      uint8_t* cur = line[row & 1];
      uint8_t* next = line[(row + 1) & 1];
      if (row + 1 < height) {
        sourceRow(row + 1, 0, width, blend);
        widen(blend, width, next);
        for (int i = 0; i < w2 * 4; ++i) blend[i] = mean(cur[i], next[i]);
      } else {
        memcpy(blend, cur, static_cast<size_t>(w2) * 4);
      }
      uint8_t* o = out + static_cast<ptrdiff_t>(row) * 2 * pitch;
      // Source row 1 fills output rows 2 and 3, hence the fixed even and odd dither rows.
      pack16Row(cur, w2, 1, mode565, false, reinterpret_cast<uint16_t*>(o));
      pack16Row(blend, w2, 1, mode565, true, reinterpret_cast<uint16_t*>(o + pitch));
    }
    return YUV_OK;
  }

  for (int row = 0; row < height; ++row) {
    uint8_t* o = out + static_cast<ptrdiff_t>(row) * pitch;
    const bool oddRow = row & 1;
    for (int x0 = 0; x0 < width; x0 += chunk) {
      const int count = width - x0 < chunk ? width - x0 : chunk;
      if (wide32) {
        sourceRow(row, x0, count, o + x0 * 4);
        continue;
      }
      sourceRow(row, x0, count, line[0]);
      const bool repeat = mode == YUV_MODE_1555_WIDE || mode == YUV_MODE_565_WIDE;
      pack16Row(line[0], count, repeat ? 2 : 1, mode565, oddRow,
                reinterpret_cast<uint16_t*>(o) + (repeat ? x0 * 2 : x0));
    }
  }
  return YUV_OK;
}

// Block-compressed textures: decoding of 4x4 colour and alpha blocks into common pixels, and the
// encoder that picks reference colours among each block's own distinct colours.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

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
  int count;
};

inline uint16_t pack565(int r, int g, int b) { return uint16_t((r << 11) | (g << 5) | b); }
inline uint16_t pack565(const Entry& e) { return pack565(e.r, e.g, e.b); }
inline int dist(const Entry& e, const int* c) { return abs(e.r - c[0]) + abs(e.g - c[1]) + abs(e.b - c[2]); }

// Interpolated alpha block for kind 5: the extremes in eight-value mode, or six-value mode with its
// fixed 0 and 255 when that fits better.
void encodeAlpha5(const uint8_t* src, int stride, int bw, int bh, uint8_t* out) {
  int lo = 255, hi = 0, lo6 = 255, hi6 = 0;
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      const int a = src[(ptrdiff_t(y) * stride + x) * 4 + 3];
      if (a < lo) lo = a;
      if (a > hi) hi = a;
      if (a != 0 && a != 255) {
        if (a < lo6) lo6 = a;
        if (a > hi6) hi6 = a;
      }
    }
  auto table = [](int a0, int a1, int* t) {
    t[0] = a0;
    t[1] = a1;
    if (a1 >= a0) {
      for (int i = 1; i <= 4; ++i) t[1 + i] = ((5 - i) * a0 + i * a1 + 2) / 5;
      t[6] = 0;
      t[7] = 255;
    } else {
      for (int i = 1; i <= 6; ++i) t[1 + i] = ((7 - i) * a0 + i * a1 + 3) / 7;
    }
  };
  auto fit = [&](int a0, int a1, uint64_t* codes) {
    int t[8];
    table(a0, a1, t);
    int err = 0;
    *codes = 0;
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) {
        const int a = src[(ptrdiff_t(y) * stride + x) * 4 + 3];
        int best = 0, bestErr = 1 << 30;
        for (int k = 0; k < 8; ++k) {
          const int e = (a - t[k]) * (a - t[k]);
          if (e < bestErr) {
            bestErr = e;
            best = k;
          }
        }
        err += bestErr;
        *codes |= uint64_t(best) << (3 * (4 * y + x));
      }
    return err;
  };
  uint64_t codes8 = 0, codes6 = 0;
  int a0 = hi, a1 = lo;
  int err8 = hi > lo ? fit(hi, lo, &codes8) : fit(lo, lo, &codes8);
  if (hi == lo) a0 = a1 = lo;
  if (lo6 > hi6) {  // only 0 and 255 present
    lo6 = hi6 = 128;
  }
  const int err6 = fit(lo6, hi6, &codes6);
  if (err6 < err8) {
    a0 = lo6;
    a1 = hi6;
    codes8 = codes6;
  }
  out[0] = uint8_t(a0);
  out[1] = uint8_t(a1);
  for (int i = 0; i < 6; ++i) out[2 + i] = uint8_t(codes8 >> (8 * i));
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
  for (int y = 0; y < 4; ++y) {
    uint8_t bits = 0;
    if (y < bh)
      for (int x = 0; x < bw; ++x) bits = uint8_t(bits | (pixelIndex[y * 4 + x] << (2 * x)));
    colour[4 + y] = bits;
  }
}

// The four colours the decoder makes of c0 > c1, as B, G, R.
void fourColours(uint16_t c0, uint16_t c1, int pal[4][3]) {
  const uint32_t e0 = SHAPE_dxtexpand565(c0), e1 = SHAPE_dxtexpand565(c1);
  for (int k = 0; k < 3; ++k) {
    const int a = int((e0 >> (8 * k)) & 255), b = int((e1 >> (8 * k)) & 255);
    pal[0][k] = a;
    pal[1][k] = b;
    pal[2][k] = (5 * a + 3 * b) >> 3;
    pal[3][k] = (3 * a + 5 * b) >> 3;
  }
}

// Nearest decoded colour for every pixel; returns the summed squared error.
uint32_t indexPixels(const uint8_t* src, int stride, int bw, int bh, uint16_t c0, uint16_t c1, uint8_t* out) {
  int pal[4][3];
  fourColours(c0, c1, pal);
  uint32_t total = 0;
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      const uint8_t* p = src + (ptrdiff_t(y) * stride + x) * 4;
      uint32_t best = 0xFFFFFFFFu;
      uint8_t bi = 0;
      for (uint8_t i = 0; i < 4; ++i) {
        const int d0 = p[0] - pal[i][0], d1 = p[1] - pal[i][1], d2 = p[2] - pal[i][2];
        const uint32_t d = uint32_t(d0 * d0 + d1 * d1 + d2 * d2);
        if (d < best) {
          best = d;
          bi = i;
        }
      }
      out[y * 4 + x] = bi;
      total += best;
    }
  return total;
}

uint32_t errorOf(const uint8_t* src, int stride, int bw, int bh, uint16_t c0, uint16_t c1, const uint8_t* idx) {
  int pal[4][3];
  fourColours(c0, c1, pal);
  uint32_t total = 0;
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      const uint8_t* p = src + (ptrdiff_t(y) * stride + x) * 4;
      const int* q = pal[idx[y * 4 + x]];
      const int d0 = p[0] - q[0], d1 = p[1] - q[1], d2 = p[2] - q[2];
      total += uint32_t(d0 * d0 + d1 * d1 + d2 * d2);
    }
  return total;
}

// Least-squares reference colours for the given pixel indices under the decoder's weights
// (1, 0, 5/8, 3/8 of c0), rounded to 5:6:5. False when the system is degenerate.
bool fitEndpoints(const uint8_t* src, int stride, int bw, int bh, const uint8_t* idx, uint16_t* c0, uint16_t* c1) {
  static const double w0[4] = {1.0, 0.0, 5.0 / 8.0, 3.0 / 8.0};
  double aa = 0, ab = 0, bb = 0, ax[3] = {0, 0, 0}, bx[3] = {0, 0, 0};
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      const uint8_t* p = src + (ptrdiff_t(y) * stride + x) * 4;
      const double a = w0[idx[y * 4 + x]], b = 1.0 - a;
      aa += a * a;
      ab += a * b;
      bb += b * b;
      for (int k = 0; k < 3; ++k) {
        ax[k] += a * p[k];
        bx[k] += b * p[k];
      }
    }
  const double det = aa * bb - ab * ab;
  if (std::fabs(det) < 1e-9) return false;
  int e0[3], e1[3];
  for (int k = 0; k < 3; ++k) {
    const double v0 = (ax[k] * bb - bx[k] * ab) / det, v1 = (bx[k] * aa - ax[k] * ab) / det;
    const int lim = k == 1 ? 63 : 31;
    const double scale = lim / 255.0;
    e0[k] = std::clamp(int(std::lround(v0 * scale)), 0, lim);
    e1[k] = std::clamp(int(std::lround(v1 * scale)), 0, lim);
  }
  *c0 = pack565(e0[2], e0[1], e0[0]);
  *c1 = pack565(e1[2], e1[1], e1[0]);
  return true;
}

// Best pair of channel values (c0's, c1's) whose 5/8 : 3/8 mix comes nearest each 8-bit value.
struct MixTable {
  uint8_t e0[2][256], e1[2][256];
  MixTable() {
    for (int t = 0; t < 2; ++t) {
      const int lim = t ? 63 : 31;
      for (int v = 0; v < 256; ++v) {
        int best = 1 << 30;
        for (int a = 0; a <= lim; ++a)
          for (int b = 0; b <= lim; ++b) {
            const int ea = t ? ((a << 2) | (a >> 4)) : ((a << 3) | (a >> 2));
            const int eb = t ? ((b << 2) | (b >> 4)) : ((b << 3) | (b >> 2));
            const int d = std::abs(v - ((5 * ea + 3 * eb) >> 3)) * 256 + std::abs(a - b);
            if (d < best) {
              best = d;
              e0[t][v] = uint8_t(a);
              e1[t][v] = uint8_t(b);
            }
          }
      }
    }
  }
};

// Reference colours for a block of one colour (its mean), drawn with index 2 (or 3 when the order of
// the pair has to be swapped). False when the pair collapses to one value.
bool singleColour(const uint8_t* src, int stride, int bw, int bh, uint16_t* c0, uint16_t* c1, uint8_t* idx) {
  static const MixTable table;
  int sum[3] = {0, 0, 0};
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x)
      for (int k = 0; k < 3; ++k) sum[k] += src[(ptrdiff_t(y) * stride + x) * 4 + k];
  const int n = bw * bh, half = n / 2;
  const int b = (sum[0] + half) / n, g = (sum[1] + half) / n, r = (sum[2] + half) / n;
  uint16_t a0 = pack565(table.e0[0][r], table.e0[1][g], table.e0[0][b]);
  uint16_t a1 = pack565(table.e1[0][r], table.e1[1][g], table.e1[0][b]);
  if (a0 == a1) return false;
  uint8_t index = 2;
  if (a0 < a1) {
    std::swap(a0, a1);
    index = 3;
  }
  *c0 = a0;
  *c1 = a1;
  memset(idx, index, 16);
  return true;
}

// Improves four-colour reference colours chosen among the block's own colours: pixels take the nearest
// decoded colour, and least-squares reference colours are tried twice. Keeps the result only when it
// lowers the block's error. True when c0, c1 and the pixel indices changed.
bool refineFourColour(const uint8_t* src, int stride, int bw, int bh, uint16_t* c0, uint16_t* c1, uint8_t* pixelIndex,
                      bool oneColour) {
  if (*c0 <= *c1) return false;
  const uint32_t start = errorOf(src, stride, bw, bh, *c0, *c1, pixelIndex);
  if (start == 0) return false;
  uint8_t bestIdx[16];
  uint16_t b0 = *c0, b1 = *c1;
  uint32_t best = indexPixels(src, stride, bw, bh, b0, b1, bestIdx);
  uint16_t m0, m1;
  uint8_t mixIdx[16];
  if (oneColour && singleColour(src, stride, bw, bh, &m0, &m1, mixIdx)) {
    const uint32_t err = indexPixels(src, stride, bw, bh, m0, m1, mixIdx);
    if (err < best) {
      best = err;
      b0 = m0;
      b1 = m1;
      memcpy(bestIdx, mixIdx, sizeof mixIdx);
    }
  }
  for (int round = 0; round < 2; ++round) {
    uint16_t n0, n1;
    if (!fitEndpoints(src, stride, bw, bh, bestIdx, &n0, &n1)) break;
    if (n0 == n1) break;
    if (n0 < n1) std::swap(n0, n1);
    uint8_t idx[16];
    const uint32_t err = indexPixels(src, stride, bw, bh, n0, n1, idx);
    if (err >= best) break;
    best = err;
    b0 = n0;
    b1 = n1;
    memcpy(bestIdx, idx, sizeof idx);
  }
  if (best >= start) return false;
  *c0 = b0;
  *c1 = b1;
  memcpy(pixelIndex, bestIdx, 16);
  return true;
}

}  // namespace

void SHAPE_dxtencodeblock(const uint8_t* src, uint8_t* block, int stride, int bw, int bh, int kind,
                          uint32_t spreadLimit, int countLimit, uint32_t errorLimit) {
  Entry e[16];
  uint8_t pixelEntry[16] = {};
  int n = 0;
  bool anyTransparent = false;
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      const uint8_t* p = src + (ptrdiff_t(y) * stride + x) * 4;  // B, G, R, A
      const bool tr = kind == 1 && p[3] < 0x60;
      const uint8_t r = p[2] >> 3, g = p[1] >> 2, b = p[0] >> 3;
      int k = 0;
      for (; k < n; ++k) {
        if (tr ? e[k].transparent : (!e[k].transparent && e[k].r == r && e[k].g == g && e[k].b == b)) break;
      }
      if (k == n) e[n++] = Entry{r, g, b, tr, 0};
      e[k].count++;
      pixelEntry[y * 4 + x] = uint8_t(k);
      anyTransparent |= tr;
    }
  uint8_t index[16] = {};
  uint16_t c0 = 0, c1 = 0;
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
  } else {
    const uint32_t spread = spreadOf(e, n);
    uint32_t best = 0xFFFFFFFFu;
    uint8_t cand[16];
    for (int i = 0; i < n; ++i) {
      if (e[i].transparent) continue;
      for (int j = i + 1; j < n; ++j) {
        if (e[j].transparent) continue;
        const bool iLarger = pack565(e[i]) > pack565(e[j]);
        const Entry& A = iLarger ? e[i] : e[j];
        const Entry& Bm = iLarger ? e[j] : e[i];
        const int a[3] = {A.r, A.g, A.b}, b[3] = {Bm.r, Bm.g, Bm.b};
        uint32_t err = 0;
        uint16_t cc0, cc1;
        if (anyTransparent) {
          const int m[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
          const int* pal[3] = {b, a, m};
          for (int k = 0; k < n; ++k) {
            if (e[k].transparent) {
              cand[k] = 3;
              continue;
            }
            const int db = dist(e[k], b), da = dist(e[k], a), dm = dist(e[k], m);
            const uint8_t idx = (dm < da && dm < db) ? 2 : (da < db ? 1 : 0);
            cand[k] = idx;
            const int* c = pal[idx];
            const int dr = 8 * (e[k].r - c[0]), dg = 4 * (e[k].g - c[1]), dbb = 8 * (e[k].b - c[2]);
            err += uint32_t(e[k].count) * uint32_t(dr * dr + dg * dg + dbb * dbb);
            if (err >= best) break;  // this pair can no longer win
          }
          cc0 = pack565(b[0], b[1], b[2]);
          cc1 = pack565(a[0], a[1], a[2]);
        } else {
          int p[3], r[3];
          for (int c = 0; c < 3; ++c) {
            p[c] = ((2 * a[c] + b[c]) * 43690 + 21845) >> 17;
            r[c] = ((a[c] + 2 * b[c]) * 43690 + 21845) >> 17;
          }
          const int* pal[4] = {a, b, p, r};
          for (int k = 0; k < n; ++k) {
            const int da = dist(e[k], a), db = dist(e[k], b), dp = dist(e[k], p), dr2 = dist(e[k], r);
            uint8_t idx;
            if (!(dp < da)) idx = 0;
            else if (dp < dr2) idx = 2;
            else idx = db <= dr2 ? 1 : 3;
            cand[k] = idx;
            const int* c = pal[idx];
            const int dr = 8 * (e[k].r - c[0]), dg = 4 * (e[k].g - c[1]), dbb = 8 * (e[k].b - c[2]);
            err += uint32_t(e[k].count) * uint32_t(dr * dr + dg * dg + dbb * dbb);
            if (err >= best) break;
          }
          cc0 = pack565(a[0], a[1], a[2]);
          cc1 = pack565(b[0], b[1], b[2]);
        }
        if (err < best) {
          best = err;
          c0 = cc0;
          c1 = cc1;
          memcpy(index, cand, size_t(n));
        }
        if (spread > spreadLimit && countLimit < n && best < errorLimit) break;
      }
    }
  }
  uint8_t pixelIndex[16] = {};
  for (int i = 0; i < 16; ++i) pixelIndex[i] = index[pixelEntry[i]];
  // Opaque blocks whose colours are not met exactly by the chosen pair get their reference colours
  // refined against the pixels themselves (the pair search works on colours cut to 5:6:5).
  if (!anyTransparent) refineFourColour(src, stride, bw, bh, &c0, &c1, pixelIndex, n == 1);
  writeAlpha(src, block, stride, bw, bh, kind);
  writeColourBlock(kind == 1 ? block : block + 8, c0, c1, pixelIndex, bw, bh);
}

void SHAPE_dxtencodeimage(const uint8_t* src, uint8_t* blocks, int width, int height, int kind, int quality) {
  const uint32_t spreadLimit = uint32_t(quality) * 104857u;
  // The count limit is taken with the factor as a single-precision number and the product wider, so
  // that quality 100 gives 15 and quality 25 gives 9.
  const float factor = -0.08f;
  const int countLimit = 8 - int(double(quality) * double(factor));
  const uint32_t errorLimit = uint32_t(100 - quality) * 200u;
  const int bytes = blockBytes(kind);
  for (int y = 0; y < height; y += 4) {
    const int bh = height - y < 4 ? height - y : 4;
    for (int x = 0; x < width; x += 4) {
      const int bw = width - x < 4 ? width - x : 4;
      SHAPE_dxtencodeblock(src + (size_t(y) * size_t(width) + size_t(x)) * 4, blocks, width, bw, bh, kind,
                           spreadLimit, countLimit, errorLimit);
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

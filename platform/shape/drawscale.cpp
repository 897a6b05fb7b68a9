// Scaled, filtered and quadrilateral drawing into the current target. Source coordinates are 16.16
// fixed point; the filtered paths sample bilinearly at 1/8 pixel and put every sample into the target
// through the blends of the drawing context.
#include <cstring>
#include <utility>

#include "platform/shape/draw.h"
#include "platform/shape/shape_internal.h"

using namespace shapeint;

namespace {

// Weights in eighths (p00, p10, p01, p11) by y fraction (rows) and x fraction (columns).
const uint8_t kWeights[8][8][4] = {
    {{8, 0, 0, 0}, {7, 1, 0, 0}, {6, 2, 0, 0}, {5, 3, 0, 0}, {4, 4, 0, 0}, {3, 5, 0, 0}, {2, 6, 0, 0}, {1, 7, 0, 0}},
    {{7, 0, 1, 0}, {6, 1, 1, 0}, {5, 2, 1, 0}, {4, 3, 1, 0}, {4, 4, 0, 0}, {3, 4, 0, 1}, {2, 5, 0, 1}, {1, 6, 0, 1}},
    {{6, 0, 2, 0}, {5, 1, 2, 0}, {4, 2, 2, 0}, {4, 2, 1, 1}, {3, 3, 1, 1}, {2, 4, 1, 1}, {2, 4, 0, 2}, {1, 5, 0, 2}},
    {{5, 0, 3, 0}, {4, 1, 3, 0}, {4, 1, 2, 1}, {3, 2, 2, 1}, {2, 2, 2, 2}, {2, 3, 1, 2}, {1, 4, 1, 2}, {1, 4, 0, 3}},
    {{4, 0, 4, 0}, {4, 0, 4, 0}, {3, 1, 3, 1}, {2, 2, 2, 2}, {2, 2, 2, 2}, {2, 2, 2, 2}, {1, 3, 1, 3}, {0, 4, 0, 4}},
    {{3, 0, 5, 0}, {3, 0, 4, 1}, {2, 1, 4, 1}, {2, 1, 3, 2}, {2, 2, 2, 2}, {1, 2, 2, 3}, {1, 2, 1, 4}, {0, 3, 1, 4}},
    {{2, 0, 6, 0}, {2, 0, 5, 1}, {2, 0, 4, 2}, {1, 1, 4, 2}, {1, 1, 3, 3}, {1, 1, 2, 4}, {0, 2, 2, 4}, {0, 2, 1, 5}},
    {{1, 0, 7, 0}, {1, 0, 6, 1}, {1, 0, 5, 2}, {1, 0, 4, 3}, {0, 0, 4, 4}, {0, 1, 3, 4}, {0, 1, 2, 5}, {0, 1, 1, 6}},
};

// One weighted term per channel, built from truncated halves, quarters and eighths without carries
// between channels.
inline uint32_t weighted(uint32_t p, int w) {
  // The weights of a table cell add up to 8, and the terms are cut so that their sum never passes
  // 255 in a channel. Shifting moves bits into the byte below, so the masks must drop them. Weight
  // 7 subtracts an eighth instead, which keeps white exact next to weight 1: 224 + 31 = 255. Two
  // weights of 4 give 127 + 127 = 254.
  if (w == 8) return p;
  if (w == 7) return p - ((p >> 3) & 0x1F1F1F1F);
  uint32_t r = 0;
  if (w & 4) r += (p >> 1) & 0x7F7F7F7F;
  if (w & 2) r += (p >> 2) & 0x3F3F3F3F;
  if (w & 1) r += (p >> 3) & 0x1F1F1F1F;
  return r;
}

// Source of the current drawing call, borrowed and not owned. sampleAt and texel read it, so only
// one source can be active at a time.
struct SampleSource {
  const uint8_t* pixels = nullptr;
  int pitch = 0, width = 0, height = 0, bits = 32;
  const uint32_t* palette = nullptr;
};
SampleSource g_src;

uint32_t texel(int x, int y) {
  const uint8_t* p = g_src.pixels + int64_t(y) * g_src.pitch;
  if (g_src.bits == 8) return g_src.palette ? g_src.palette[p[x]] : 0;
  return rd32(p + int64_t(x) * 4);
}

// Bilinear sample at (x, y) in 16.16; positions outside the source read its edge.
uint32_t sampleAt(int64_t x, int64_t y) {
  if (!g_src.pixels || g_src.width < 1 || g_src.height < 1) return 0;
  int64_t ix = x >> 16, iy = y >> 16;
  // The top three fraction bits pick the eighth: x = 0x28000 (2.5) gives pixel 2 and fx = 4. The
  // shift rounds down, so -0.5 gives pixel -1 and is caught by the clamp below.
  int fx = int((x >> 13) & 7), fy = int((y >> 13) & 7);
  if (ix < 0) ix = 0, fx = 0;
  if (iy < 0) iy = 0, fy = 0;
  // The fraction is dropped at the last column too, because cells for x fraction 0 give the right
  // neighbour no weight; otherwise texel would read past the row. The last row works the same way.
  if (ix >= g_src.width - 1) ix = g_src.width - 1, fx = 0;
  if (iy >= g_src.height - 1) iy = g_src.height - 1, fy = 0;
  const uint8_t* w = kWeights[fy][fx];
  uint32_t r = 0;
  const int X = int(ix), Y = int(iy);
  if (w[0]) r += weighted(texel(X, Y), w[0]);
  if (w[1]) r += weighted(texel(X + 1, Y), w[1]);
  if (w[2]) r += weighted(texel(X, Y + 1), w[2]);
  if (w[3]) r += weighted(texel(X + 1, Y + 1), w[3]);
  return r;
}

void span(int64_t sx, int64_t sy, int64_t xstep, int64_t ystep, int tx, int ty, int count) {
  for (int i = 0; i < count; ++i) {
    DRAW_putsample(tx + i, ty, sampleAt(sx, sy));
    sx += xstep;
    sy += ystep;
  }
}

// The source as the spans need it: a linear shape of 32-bit ARGB or 8-bit indices. Returns the shape
// to read (possibly a converted copy in *temp).
const SHAPE* spanSource(const SHAPE* s, bool allow8, SHAPE** temp) {
  *temp = nullptr;
  // Type 125 is read directly, as are types 123 and 100 when the caller accepts indices; other
  // types and swizzled shapes are converted. The caller frees *temp when it is set. A failed
  // conversion returns null.
  const int type = SHAPE_type(s);
  const bool ok = !SHAPE_isswizzled(s) && (type == 125 || (allow8 && (type == 123 || type == 100)));
  if (ok) return s;
  *temp = SHAPE_converttype(s, 125, true, 0, 0);
  return *temp;
}

int32_t g_edges[6][DRAW_EDGEROWS];  // left x, right x, left u, right u, left v, right v

}  // namespace

// Keeps the pointers without copying, so pixels and palette must stay alive until the source is
// replaced or cleared with null pixels, after which samples are 0. A depth other than 8 is read as
// 32-bit.
void DRAW_setsamplesource(const uint8_t* pixels, int pitch, int width, int height, int bits,
                          const uint32_t* palette) {
  g_src.pixels = pixels;
  g_src.pitch = pitch;
  g_src.width = width;
  g_src.height = height;
  g_src.bits = bits == 8 ? 8 : 32;
  g_src.palette = palette;
}

void DRAW_span32(int32_t sx, int32_t sy, int32_t xstep, int32_t ystep, int tx, int ty, int count) {
  span(sx, sy, xstep, ystep, tx, ty, count);
}

void DRAW_span8(int32_t sx, int32_t sy, int32_t xstep, int32_t ystep, int tx, int ty, int count) {
  span(sx, sy, xstep, ystep, tx, ty, count);
}

// Works from the address alone and not from the shared source, so the caller must handle the edges
// itself. Only bits 13 to 15 of the fractions count, so whole 16.16 coordinates may be passed.
uint32_t DRAW_sample32(const uint8_t* p, uint32_t xf, uint32_t yf, int pitch) {
  const uint8_t* w = kWeights[(yf >> 13) & 7][(xf >> 13) & 7];
  uint32_t r = 0;
  if (w[0]) r += weighted(rd32(p), w[0]);
  if (w[1]) r += weighted(rd32(p + 4), w[1]);
  if (w[2]) r += weighted(rd32(p + pitch), w[2]);
  if (w[3]) r += weighted(rd32(p + pitch + 4), w[3]);
  return r;
}

uint32_t DRAW_sample8(const uint8_t* p, uint32_t xf, uint32_t yf, int pitch, const uint32_t* palette) {
  if (!palette) return 0;
  const uint8_t* w = kWeights[(yf >> 13) & 7][(xf >> 13) & 7];
  uint32_t r = 0;
  if (w[0]) r += weighted(palette[p[0]], w[0]);
  if (w[1]) r += weighted(palette[p[1]], w[1]);
  if (w[2]) r += weighted(palette[p[pitch]], w[2]);
  if (w[3]) r += weighted(palette[p[pitch + 1]], w[3]);
  return r;
}

// ---------------------------------------------------------------------------------------------------
// Nearest-sample scaled copy

void DRAW_drawscaled(const SHAPE* shape, int x, int y, int w, int h) {
  const DRAW_CONTEXT& c = *DRAW_context();
  if (!shape || w == 0 || h == 0 || !c.pixels || c.storageBits < 8) return;
  SHAPE* temp = nullptr;
  const SHAPE* src = shape;
  // Pixels are copied as raw bytes further down, so the source must first have the target's type
  // and a linear layout.
  if (SHAPE_type(shape) != c.type || SHAPE_isswizzled(shape)) {
    temp = SHAPE_converttype(shape, c.type, true, 0, 0);
    if (!temp) return;
    src = temp;
  }
  const int64_t width = SHAPE_width(src), height = SHAPE_height(src);
  const int64_t aw = w < 0 ? -int64_t(w) : w, ah = h < 0 ? -int64_t(h) : h;
  if (width < 1 || height < 1 || x >= c.clipRight || x + aw <= c.clipLeft || y >= c.clipBottom ||
      y + ah <= c.clipTop) {
    if (temp) SHAPE_free(temp);
    return;
  }
  // A negative size gives a negative step and mirrors the image, which still extends right and
  // down from (x, y). Sampling starts half a step in: width 4 to w 8 gives xs 32768, u 16384 and
  // columns 0, 0, 1, 1. With w -4, u is 229376 (3.5) and the columns are 3, 2, 1, 0.
  const int64_t xs = width * 65536 / w, ys = height * 65536 / h;
  int64_t u = xs / 2 + (w < 0 ? width * 65536 : 0), v = ys / 2 + (h < 0 ? height * 65536 : 0);
  if (x < c.clipLeft) u += (c.clipLeft - int64_t(x)) * xs;
  if (y < c.clipTop) v += (c.clipTop - int64_t(y)) * ys;
  const int64_t x0 = x > c.clipLeft ? x : c.clipLeft, x1 = x + aw < c.clipRight ? x + aw : c.clipRight;
  const int64_t y0 = y > c.clipTop ? y : c.clipTop, y1 = y + ah < c.clipBottom ? y + ah : c.clipBottom;
  const int bytes = c.storageBits / 8;
  const uint8_t* pixels = SHAPE_pixels(src);
  const int64_t pitch = SHAPE_pitch(src);
  auto clampTo = [](int64_t v, int64_t n) { return v < 0 ? 0 : v >= n ? n - 1 : v; };
  int32_t columns[DRAW_COLUMNTABLE];
  // Rows wider than the column table are drawn in pieces.
  for (int64_t i0 = 0; i0 < x1 - x0; i0 += DRAW_COLUMNTABLE) {
    const int64_t n = x1 - x0 - i0 < DRAW_COLUMNTABLE ? x1 - x0 - i0 : DRAW_COLUMNTABLE;
    // Column lookups are the same for every row, so they are worked out once per piece. A visible
    // width of 2000 gives pieces of 1552 and 448.
    for (int64_t i = 0; i < n; ++i) columns[i] = int32_t(clampTo((u + (i0 + i) * xs) >> 16, width));
    for (int64_t j = 0; j < y1 - y0; ++j) {
      const int64_t row = clampTo((v + j * ys) >> 16, height);
      const uint8_t* srow = pixels + row * pitch;
      for (int64_t i = 0; i < n; ++i)
        memcpy(SHAPE_pixeladdr(c.target, int(x0 + i0 + i), int(y0 + j), 0), srow + int64_t(columns[i]) * bytes,
               size_t(bytes));
    }
  }
  if (temp) SHAPE_free(temp);
}

// Product of a 16.16 factor and a whole number, rounded to the nearest integer with halves
// upwards: 0x18000 * 3 = 0x48000 (4.5) becomes 5, and -1.5 becomes -1.
static int64_t fixmul(int64_t a, int64_t b) {
  const int64_t p = a * b;
  return (p >> 16) + ((p >> 15) & 1);
}

void DRAW_drawscaledcentred(const SHAPE* shape, int x, int y, int w, int h) {
  if (!shape) return;
  const int width = SHAPE_width(shape), height = SHAPE_height(shape);
  if (width < 1 || height < 1) return;
  const int64_t fx = int64_t(w) * 65536 / width, fy = int64_t(h) * 65536 / height;
  // A mirrored image has its centre at width - xcentre from the left. With width 10 and centre 2,
  // w 20 puts left at x - 4, and w -20 puts it at x - 16.
  const int64_t left = fx < 0 ? x + fixmul(fx, width - SHAPE_xcentre(shape)) : x - fixmul(fx, SHAPE_xcentre(shape));
  const int64_t top = fy < 0 ? y + fixmul(fy, height - SHAPE_ycentre(shape)) : y - fixmul(fy, SHAPE_ycentre(shape));
  if (left < INT32_MIN / 2 || left > INT32_MAX / 2 || top < INT32_MIN / 2 || top > INT32_MAX / 2) return;
  DRAW_drawscaled(shape, int(left), int(top), w, h);
}

void DRAW_drawscaledatpos(const SHAPE* shape, int w, int h) {
  if (shape) DRAW_drawscaled(shape, SHAPE_xpos(shape), SHAPE_ypos(shape), w, h);
}

// ---------------------------------------------------------------------------------------------------
// Filtered copy

void DRAW_drawfiltered(const SHAPE* shape, int x, int y, int w, int h) {
  const DRAW_CONTEXT& c = *DRAW_context();
  if (!shape || !c.pixels) return;
  SHAPE* temp = nullptr;
  const SHAPE* src = spanSource(shape, false, &temp);
  if (!src) return;
  const int64_t width = SHAPE_width(src), height = SHAPE_height(src);
  // Horizontal scale in 16.16, taken before the size is raised to 2. That minimum keeps the
  // divisions by w - 1 and h - 1 below from dividing by zero.
  const int64_t g = width > 0 ? int64_t(w) * 65536 / width : 0;
  if (w < 2) w = 2;
  if (h < 2) h = 2;
  // 656 is about a hundredth of 65536: smaller scales draw nothing, which also keeps g = 0 out of
  // the division below.
  if (width < 1 || height < 1 || (g < 0 ? -g : g) < 656) {
    if (temp) SHAPE_free(temp);
    return;
  }
  DRAW_setsamplesource(SHAPE_pixels(src), SHAPE_pitch(src), int(width), int(height), 32, nullptr);
  // inv is the source distance per target pixel. When shrinking, the end samples move in to the
  // middle of the area a target pixel covers: width 8 to w 4 gives inv 0x20000 and start 0x8000,
  // so the samples lie at 0.5, 2.5, 4.5 and 6.5. At twice the size start is 0, and the samples run
  // from the first pixel to the last.
  const int64_t inv = (int64_t(1) << 32) / (g < 0 ? -g : g);
  const int64_t start = inv / 2 > 0x7FFF ? inv / 2 - 0x8000 : 0;
  int64_t xa = start, xb = width * 65536 - start - 0x10000;
  int64_t ya = start, yb = height * 65536 - start - 0x10000;
  if (g < 0) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  const int64_t xstep = (xb - xa) / (w - 1), ystep = (yb - ya) / (h - 1);
  int64_t X = x, Y = y, cols = w, rows = h, sx = xa, sy = ya;
  if (X < c.clipLeft) {
    sx += (c.clipLeft - X) * xstep;
    cols -= c.clipLeft - X;
    X = c.clipLeft;
  }
  if (Y < c.clipTop) {
    sy += (c.clipTop - Y) * ystep;
    rows -= c.clipTop - Y;
    Y = c.clipTop;
  }
  if (X + cols > c.clipRight) cols = c.clipRight - X;
  if (Y + rows > c.clipBottom) rows = c.clipBottom - Y;
  for (int64_t r = 0; r < rows && cols > 0; ++r, sy += ystep) span(sx, sy, xstep, 0, int(X), int(Y + r), int(cols));
  // Cleared before the copy is freed, so that the shared source never points at freed pixels.
  DRAW_setsamplesource(nullptr, 0, 0, 0, 32, nullptr);
  if (temp) SHAPE_free(temp);
}

// ---------------------------------------------------------------------------------------------------
// Quadrilateral

void DRAW_drawquad(const SHAPE* shape, const DRAW_POINT source[4], const DRAW_POINT dest[4]) {
  const DRAW_CONTEXT& c = *DRAW_context();
  if (!shape || !source || !dest || !c.pixels) return;
  int top = 0, bottom = 2;
  for (int i = 1; i < 4; ++i)
    if (dest[i].y < dest[top].y) top = i;
  // Corner 2 is the first choice for the bottom, so a flat quadrilateral gets top 0 and bottom 2.
  // Top and bottom are therefore always different corners, which the edge walk below relies on.
  static const int kBottomOrder[4] = {2, 0, 1, 3};
  for (int i : kBottomOrder)
    if (dest[i].y > dest[bottom].y) bottom = i;
  const int64_t ytop = dest[top].y, ybot = dest[bottom].y;
  if (ybot < c.clipTop || ytop >= c.clipBottom) return;
  // The edge tables bound the rows that can be drawn.
  const int64_t r0 = ytop > c.clipTop ? ytop : c.clipTop;
  // Rows are inclusive at both ends. r0 and r1 index g_edges, so they must stay within 0 to
  // DRAW_EDGEROWS - 1.
  int64_t r1 = ybot < c.clipBottom - 1 ? ybot : c.clipBottom - 1;
  if (r1 > DRAW_EDGEROWS - 1) r1 = DRAW_EDGEROWS - 1;
  if (r0 < 0 || r0 > r1) return;

  SHAPE* temp = nullptr;
  const SHAPE* src = spanSource(shape, true, &temp);
  if (!src) return;
  uint32_t table[256] = {};
  const uint32_t* palette = SHAPE_bitsperpixel(src) == 8 ? SHAPE_getpalette(src, table) : nullptr;
  DRAW_setsamplesource(SHAPE_pixels(src), SHAPE_pitch(src), SHAPE_width(src), SHAPE_height(src),
                       SHAPE_bitsperpixel(src), palette);

  for (int64_t y = r0; y <= r1; ++y) {
    g_edges[0][y] = 1;  // rows no edge reaches stay empty
    g_edges[1][y] = 0;
  }
  // Fills one side's x, u and v for the rows from corner a to corner b, both included; dividing by
  // dy + 1 also covers horizontal edges. An edge that moves outwards starts one step further, so
  // that the span reaches its outermost x. From (0, 0) to (10, 4) the step is 2, giving 0, 2, 4,
  // 6, 8 on the left side and 2, 4, 6, 8, 10 on the right.
  auto edge = [&](int a, int b, bool left) {
    const int64_t y0 = dest[a].y, dy = int64_t(dest[b].y) - y0;
    if (dy < 0) return;  // not monotone from the top: no rows
    const int64_t n = dy + 1;
    const int64_t xstep = ((int64_t(dest[b].x) - dest[a].x) * 65536) / n;
    const int64_t ustep = (int64_t(source[b].x) - source[a].x) / n, vstep = (int64_t(source[b].y) - source[a].y) / n;
    int64_t X = int64_t(dest[a].x) * 65536, U = source[a].x, V = source[a].y;
    if (left ? xstep < 0 : xstep > 0) {
      X += xstep;
      U += ustep;
      V += vstep;
    }
    const int side = left ? 0 : 1;
    for (int64_t r = 0; r <= dy; ++r, X += xstep, U += ustep, V += vstep) {
      const int64_t yy = y0 + r;
      if (yy < r0 || yy > r1) continue;
      g_edges[side][yy] = int32_t(X >> 16);
      g_edges[2 + side][yy] = int32_t(U);
      g_edges[4 + side][yy] = int32_t(V);
    }
  };
  auto slope = [&](int a, int b) {
    return ((int64_t(dest[b].x) - dest[a].x) * 65536) / (int64_t(dest[b].y) - dest[a].y + 1);
  };
  const int next = (top + 1) & 3, prev = (top + 3) & 3;
  // The top corner's neighbour with the smaller slope starts the left side. For a rectangle
  // numbered clockwise from the top left, corner 1 has the larger slope, so increasing indices
  // form the right side.
  const bool forwardLeft = slope(top, next) < slope(top, prev);
  for (int dir : {1, 3}) {
    const bool left = (dir == 1) == forwardLeft;
    for (int a = top, steps = 0; a != bottom && steps < 3; ++steps) {
      const int b = (a + dir) & 3;
      edge(a, b, left);
      a = b;
    }
  }
  for (int64_t y = r0; y <= r1; ++y) {
    int64_t lx = g_edges[0][y], rx = g_edges[1][y];
    if (rx < lx || rx < c.clipLeft || lx >= c.clipRight) continue;
    // Both ends belong to the span, so count is at least 1 and can be divided by. The steps are
    // taken before clipping, so that a cut span keeps the full mapping.
    int64_t count = rx - lx + 1;
    const int64_t us = (int64_t(g_edges[3][y]) - g_edges[2][y]) / count;
    const int64_t vs = (int64_t(g_edges[5][y]) - g_edges[4][y]) / count;
    int64_t U = g_edges[2][y], V = g_edges[4][y];
    if (lx < c.clipLeft) {
      const int64_t skip = c.clipLeft - lx;
      U += skip * us;
      V += skip * vs;
      count -= skip;
      lx = c.clipLeft;
    }
    if (lx + count > c.clipRight) count = c.clipRight - lx;
    span(U, V, us, vs, int(lx), int(y), int(count));
  }
  DRAW_setsamplesource(nullptr, 0, 0, 0, 32, nullptr);
  if (temp) SHAPE_free(temp);
}

// Drawing into shapes: the context, blits with conversion, fills, pixels, plots and colour adjustment.
#include "platform/shape/draw.h"

#include <cstring>

#include "platform/shape/shape_internal.h"

using namespace shapeint;

namespace {

// Draws into one selected shape at a time. DRAW_settarget fills g_context with a shape's format,
// clip and pixel pointer, and the drawing calls read everything from there, so a target must be
// selected first; while the pixel pointer is null they draw nothing. Rectangles and shapes go
// through DRAW_blit, which clips, converts the source to the target's type if needed and hands
// runs of pixels to a row routine, and fills take the same path with their colour left in
// g_fillPattern. Single pixels are tested against the clip, with DRAW_pack and DRAW_unpack
// translating between ARGB colours and stored values.
DRAW_CONTEXT g_context;
// Starts with no pixels, so selecting it turns drawing off unless a caller has filled it through
// DRAW_screencontext. DRAW_settarget also takes its starting type and bits from here, which are
// what remain when no shape is given.
DRAW_CONTEXT g_screen = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, nullptr, nullptr};
DRAW_CONTEXT g_back = {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, nullptr, nullptr};
// Set by DRAW_fillrect just before it blits, because the row routine signature has no room for a
// colour.
uint32_t g_fillPattern = 0;
// Scratch row shared by all converting blits; its contents last only until the next piece is
// converted.
uint32_t g_convert[DRAW_CONVERTWORDS];

// Copy rows.
void copy8(uint8_t* d, const uint8_t* s, int n) { memcpy(d, s, size_t(n)); }
void copy16(uint8_t* d, const uint8_t* s, int n) { memcpy(d, s, size_t(n) * 2); }
void copy24(uint8_t* d, const uint8_t* s, int n) { memcpy(d, s, size_t(n) * 3); }
void copy32(uint8_t* d, const uint8_t* s, int n) { memcpy(d, s, size_t(n) * 4); }

// Fill rows: the pattern, whatever the source.
void fill8(uint8_t* d, const uint8_t*, int n) { memset(d, int(g_fillPattern & 255), size_t(n)); }
void fill16(uint8_t* d, const uint8_t*, int n) {
  for (int i = 0; i < n; ++i) wr16(d + 2 * i, g_fillPattern);
}
void fill24(uint8_t* d, const uint8_t*, int n) {
  for (int i = 0; i < n; ++i) SHAPE_writepixelbytes(d + 3 * i, 3, g_fillPattern);
}
void fill32(uint8_t* d, const uint8_t*, int n) {
  for (int i = 0; i < n; ++i) wr32(d + 4 * i, g_fillPattern);
}

// The entries must stay in the order rowIndex gives: 8, 15, 16, 24, 32 bits. 15 and 16 share a
// routine because both write two bytes per pixel.
const DRAW_OPSET kFillSets[1] = {{{fill8, fill16, fill16, fill24, fill32}, nullptr, 0, 0}};

int rowIndex(int bits) {
  switch (bits) {
    case 8: return 0;
    case 15: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return -1;
  }
}

inline uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// Right and bottom are exclusive, so an empty clip, where left equals right, rejects every x. The
// null test on pixels also covers the state with no target.
bool insideClip(int x, int y) {
  return g_context.pixels && x >= g_context.clipLeft && x < g_context.clipRight && y >= g_context.clipTop &&
         y < g_context.clipBottom;
}

// Does no bounds check of its own; callers first pass insideClip or the clipping in DRAW_blit.
uint8_t* targetAddr(int x, int y) { return SHAPE_pixeladdr(g_context.target, x, y, 0); }

// Gives 0 when storage is under 8 bits, so code that divides by it needs a guard.
int targetBytes() { return g_context.storageBits / 8; }

uint32_t unpack565(uint32_t v) {
  // The format has no alpha bits, so the value 0 stands for transparent and every other value
  // reads as opaque.
  if (v == 0) return 0;
  return argb(255, ((v >> 11) & 31) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3);
}
uint32_t unpack1555(uint32_t v) {
  return argb((v & 0x8000) ? 255 : 0, ((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3);
}
uint32_t pack565(uint32_t c) {
  if (!(c >> 24)) return 0;
  // Low bits are dropped, not rounded: 0xFFFF8040 packs to 0xFC08 and unpacks to 0xFFF88040.
  // Opaque black also packs to 0, the value that unpack565 reads as transparent.
  return (((c >> 16) & 0xF8) << 8) | (((c >> 8) & 0xFC) << 3) | ((c & 0xFF) >> 3);
}
uint32_t pack1555(uint32_t c) {
  if (!(c >> 24)) return 0;
  // Any alpha above 0 sets the single alpha bit, so a colour with alpha 1 is stored as opaque.
  return 0x8000 | (((c >> 16) & 0xF8) << 7) | (((c >> 8) & 0xF8) << 2) | ((c & 0xFF) >> 3);
}

}  // namespace

const DRAW_OPSET DRAW_copyset = {{copy8, copy16, copy16, copy24, copy32}, nullptr, 1, 0};

const DRAW_OPSET* DRAW_fillset(int mode) {
  (void)mode;  // negative numbers are 0, and the table holds only set 0
  return &kFillSets[0];
}

// ---------------------------------------------------------------------------------------------------
// Context

bool DRAW_settarget(SHAPE* s) {
  // Clears everything first, so a null shape leaves pixels null and later drawing calls return
  // early.
  memset(&g_context, 0, sizeof g_context);
  g_context.type = g_screen.type;
  g_context.bits = g_screen.bits;
  if (!s) return true;
  const int bits = SHAPE_bitsperpixel(s);
  const int stored = storedBits(bits);
  g_context.tag = DRAW_CONTEXT_TAG;
  g_context.width = SHAPE_width(s);
  g_context.height = SHAPE_height(s);
  g_context.type = uint8_t(SHAPE_type(s));
  g_context.bits = uint8_t(bits);
  g_context.storageBits = uint8_t(stored);
  g_context.byteShift = uint8_t(stored >= 32 ? 2 : stored >= 16 ? 1 : stored == 24 ? 1 : 0);
  g_context.kind = 0;
  g_context.clipLeft = 0;
  g_context.clipTop = 0;
  // Records without addressable pixels (packed, block-compressed, GST, palettes) keep an empty clip.
  const int type = SHAPE_type(s);
  const bool drawable = bits && !(type & 0x80) && !SHAPE_isdxttype(type) && !SHAPE_isgsttype(type) &&
                        SHAPE_isimagetype(type) && g_context.width > 0 && g_context.height > 0;
  g_context.clipRight = drawable ? g_context.width : 0;
  g_context.clipBottom = drawable ? g_context.height : 0;
  g_context.pitch = SHAPE_pitch(s);
  g_context.target = s;
  // Null here is the one sign of an undrawable target that the clip, blit, fill and pixel calls
  // all test.
  g_context.pixels = drawable ? SHAPE_pixels(s) : nullptr;
  return true;
}

// Copies the whole context, including its raw pointers, so the shape a saved context points to
// must still exist when it is restored.
void DRAW_restore(const DRAW_CONTEXT* saved) {
  if (saved) g_context = *saved;
  else DRAW_settarget(nullptr);
}

void DRAW_deselect() { DRAW_restore(nullptr); }
void SHAPE_setwindowtemplate(const DRAW_CONTEXT* tmpl) { DRAW_restore(tmpl); }
void DRAW_selectscreen() { DRAW_restore(&g_screen); }
void DRAW_selectback() { DRAW_restore(&g_back); }
DRAW_CONTEXT* DRAW_screencontext() { return &g_screen; }
DRAW_CONTEXT* DRAW_backcontext() { return &g_back; }
// Returns the live context, not a snapshot. To save it for DRAW_restore, copy the struct, since
// the next DRAW_settarget overwrites what this points to.
DRAW_CONTEXT* DRAW_context() { return &g_context; }
void DRAW_flush() {}

void DRAW_setclip(int left, int top, int right, int bottom) {
  // The new clip is limited by the target's size only, not by the previous clip, so a later call
  // can widen it again.
  if (!g_context.pixels) return;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > g_context.width) right = g_context.width;
  if (bottom > g_context.height) bottom = g_context.height;
  g_context.clipLeft = left;
  g_context.clipTop = top;
  // Keeps right from falling below left. On a target 64 wide, left 80 and right 100 become 80 and
  // 80, an empty clip.
  g_context.clipRight = right > left ? right : left;
  g_context.clipBottom = bottom > top ? bottom : top;
}

// ---------------------------------------------------------------------------------------------------
// Blits

void DRAW_blit(const DRAW_OPSET* set, int x, int y, const SHAPE* source, int sx, int sy, int w, int h) {
  if (!set || !source || !g_context.pixels) return;
  // Any mode other than 1 is a fill: the source must still be non-null, but its size and pixels
  // are ignored.
  const bool fill = set->mode != 1;
  // Clip against the target's clip rectangle, and against the source so that nothing outside it is read.
  int64_t X = x, Y = y, SX = sx, SY = sy, W = w, H = h;
  // Trims the span d..d+n to lo..hi and moves s by the same amount as d, so both sides stay
  // aligned. The 64-bit values keep these sums from overflowing with extreme int arguments; n may
  // go negative, which the size test after the cuts catches.
  auto cut = [](int64_t& d, int64_t& s, int64_t& n, int64_t lo, int64_t hi) {
    if (d < lo) {
      s += lo - d;
      n -= lo - d;
      d = lo;
    }
    if (d + n > hi) n = hi - d;
  };
  cut(Y, SY, H, g_context.clipTop, g_context.clipBottom);
  cut(X, SX, W, g_context.clipLeft, g_context.clipRight);
  if (!fill) {
    // The roles are swapped here: the source is trimmed and the target position follows. With a
    // clip starting at 0, x = -5, w = 20 and a source 10 wide, the first cuts give X = 0, SX = 5,
    // W = 15, and this pair cuts W to 5, so columns 5 to 9 land at 0 to 4.
    cut(SY, Y, H, 0, SHAPE_height(source));
    cut(SX, X, W, 0, SHAPE_width(source));
  }
  if (W < 1 || H < 1) return;

  const int T = set->forcedType ? set->forcedType : g_context.type;
  const int ri = rowIndex(g_context.bits);
  // A replace routine overrides the table for all depths, including those rowIndex doesn't know.
  DRAW_ROWFN R = set->replace ? set->replace : (ri >= 0 ? set->rows[ri] : nullptr);
  // 4-bit targets have no row routine: nothing is drawn into them.
  if (!R || T != g_context.type) return;
  const int tbytes = targetBytes();

  SHAPE_ROWCONVERTER conv = nullptr;
  SHAPE* temp = nullptr;
  const SHAPE* src = source;
  if (!fill && SHAPE_type(source) != T) {
    // Swizzled sources are read through a linear copy.
    if (!SHAPE_isswizzled(source)) conv = SHAPE_getconverter(source, T, set->mode != 1);
    if (!conv) {
      // No direct converter, so the whole source is converted into a temporary shape. From here on
      // the blit must reach the SHAPE_free at its end; an early return added in between would leak
      // it.
      temp = SHAPE_converttype(source, T, set->mode != 1, 0, 0);
      if (!temp) return;
      src = temp;
    }
  } else if (!fill && SHAPE_isswizzled(source)) {
    // The type already matches, but the rows are read as consecutive pixels, which a swizzled
    // layout doesn't provide.
    temp = SHAPE_unswizzle(source);
    if (!temp) return;
    src = temp;
  }
  const int srcBits = fill ? 0 : SHAPE_bitsperpixel(src);
  const bool targetSwizzled = SHAPE_isswizzled(g_context.target);
  // Conversion goes through the row buffer in pieces that fit it.
  const int piece = DRAW_CONVERTWORDS * 4 / (tbytes ? tbytes : 1) - 2;
  uint8_t* buffer = reinterpret_cast<uint8_t*>(g_convert);

  for (int64_t row = 0; row < H; ++row) {
    const int ty = int(Y + row), syr = int(SY + row);
    for (int64_t done = 0; done < W;) {
      int n = int(W - done < piece ? W - done : piece);
      const int tx = int(X + done), scol = int(SX + done);
      const uint8_t* from = nullptr;
      if (conv) {
        // A 4-bit source starting at an odd column is converted from the pixel before.
        const int skip = srcBits == 4 ? (scol & 1) : 0;
        conv(buffer, SHAPE_pixeladdr(src, scol - skip, syr, 0), n + skip);
        // Steps over the extra pixel in the converted output, hence target bytes and not source
        // bits.
        from = buffer + size_t(skip) * tbytes;
      } else if (!fill) {
        from = SHAPE_pixeladdr(src, scol, syr, 0);
      }
      if (!targetSwizzled) {
        R(targetAddr(tx, ty), from, n);
      } else {
        // Neighbouring pixels aren't adjacent in a swizzled target, so each address is worked out
        // separately and the row routine runs on one pixel at a time. The source is already in the
        // target's format here, so it advances by tbytes.
        for (int i = 0; i < n; ++i) R(targetAddr(tx + i, ty), from ? from + size_t(i) * tbytes : nullptr, 1);
      }
      done += n;
    }
  }
  if (temp) SHAPE_free(temp);
}

void DRAW_drawshape(const SHAPE* s, int x, int y) {
  if (s) DRAW_blit(&DRAW_copyset, x, y, s, 0, 0, SHAPE_width(s), SHAPE_height(s));
}

void DRAW_drawshapeatpos(const SHAPE* s) {
  if (s) DRAW_drawshape(s, SHAPE_xpos(s), SHAPE_ypos(s));
}

void DRAW_drawshapecentred(const SHAPE* s, int x, int y) {
  if (s) DRAW_drawshape(s, x - SHAPE_xcentre(s), y - SHAPE_ycentre(s));
}

void DRAW_fillrect(int x, int y, int w, int h, uint32_t colour) {
  if (!g_context.pixels) return;
  switch (g_context.bits) {
    // Repeats the value across the pattern's bytes: 5 becomes 0x55 here, and the 8-bit and 16-bit
    // cases fill all 32 bits the same way.
    case 4: g_fillPattern = (colour & 15) * 17; break;
    case 8: g_fillPattern = (colour & 255) * 0x01010101u; break;
    case 15: case 16: g_fillPattern = (colour & 0xFFFF) * 0x00010001u; break;
    default: g_fillPattern = colour; break;
  }
  // A source record of the target's type and the rectangle's size; its pixels are never read.
  SHAPE rect = {};
  SHAPE_settype(&rect, g_context.type);
  // The clamp applies to this record only. The full w and h go to DRAW_blit, which doesn't clip
  // fills against the source, so wider fills aren't cut short.
  SHAPE_setsize(&rect, w > 0x7FFF ? 0x7FFF : w, h > 0x7FFF ? 0x7FFF : h);
  DRAW_blit(DRAW_fillset(0), x, y, &rect, 0, 0, w, h);
}

void DRAW_clear(uint32_t colour) {
  // Covers the current clip rectangle, not the whole target, unless the clip is still the one
  // DRAW_settarget made.
  DRAW_fillrect(g_context.clipLeft, g_context.clipTop, g_context.clipRight - g_context.clipLeft,
                g_context.clipBottom - g_context.clipTop, colour);
}

// ---------------------------------------------------------------------------------------------------
// Pixels

uint32_t DRAW_getpixel(int x, int y) {
  // Outside the clip the result is 0, which a caller can't tell from a stored 0.
  if (!insideClip(x, y)) return 0;
  const uint8_t* p = targetAddr(x, y);
  // Two pixels share a byte, with even x in the low half and odd x in the high half; DRAW_putpixel
  // must keep the same order.
  if (g_context.bits == 4) return (x & 1) ? (p[0] >> 4) : (p[0] & 15);
  return SHAPE_readpixelbytes(p, targetBytes());
}

void DRAW_putpixel(int x, int y, uint32_t value) {
  if (!insideClip(x, y)) return;
  uint8_t* p = targetAddr(x, y);
  if (g_context.bits == 4) {
    // Reads the byte back and replaces one half, so the neighbouring pixel survives.
    p[0] = (x & 1) ? uint8_t((p[0] & 0x0F) | ((value & 15) << 4)) : uint8_t((p[0] & 0xF0) | (value & 15));
    return;
  }
  SHAPE_writepixelbytes(p, targetBytes(), value);
}

uint32_t DRAW_pack(uint32_t c) {
  const uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
  // The result is a palette index, matched by DRAW_unpack looking it up in SHAPE_defaultpalette.
  if (g_context.bits <= 8) return uint32_t(SHAPE_quantize(c));
  switch (g_context.type) {
    case 126: return pack1555(c);
    case 120: return pack565(c);
    case 109: return ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    // Keeps alpha and red only, so red serves as the grey level: 0x80C01020 gives 0x80C0, which
    // unpacks to 0x80C0C0C0.
    case 101: return c >> 16;
    case 102: return ((a >> 2) << 18) | ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2);
    case 106: return ((a >> 6) << 30) | (r << 22) | (g << 12) | (b << 2);
    default: break;
  }
  // Other 16-bit types are treated as 565, and DRAW_unpack has the same fallback; change both
  // together.
  if (g_context.storageBits == 16) return pack565(c);
  return c;
}

uint32_t DRAW_unpack(uint32_t v) {
  if (g_context.bits <= 8) return SHAPE_defaultpalette[v & 255];
  switch (g_context.type) {
    case 126: return unpack1555(v);
    case 120: return unpack565(v);
    case 109:
      // Shifting doesn't restore full range: 15 becomes 240, so an opaque pixel reads back with
      // alpha 240. The 6-bit case tops out at 252 in the same way.
      return argb(((v >> 12) & 15) << 4, ((v >> 8) & 15) << 4, ((v >> 4) & 15) << 4, (v & 15) << 4);
    case 101: {
      const uint32_t hi = v << 16;
      const uint32_t l = (hi >> 16) & 255;
      return hi | (l << 8) | l;
    }
    case 102:
      return argb(((v >> 18) & 63) << 2, ((v >> 12) & 63) << 2, ((v >> 6) & 63) << 2, (v & 63) << 2);
    case 106:
      // Spreads the two alpha bits over the full range with rounding: 0, 1, 2, 3 become 0, 85,
      // 170, 255.
      return argb(((v >> 30) * 255 + 2) / 3, (v >> 22) & 255, (v >> 12) & 255, (v >> 2) & 255);
    default: break;
  }
  if (g_context.storageBits == 16) return unpack565(v);
  return v;
}

namespace {

void blend16(uint8_t* p, int type, uint32_t c) {
  const uint32_t a = c >> 24;
  if (a == 0) return;
  if (a == 255) {
    wr16(p, type == 126 ? pack1555(c) : pack565(c));
    return;
  }
  const uint32_t d = type == 126 ? unpack1555(rd16(p)) : unpack565(rd16(p));
  const uint32_t da = d >> 24;
  // Takes the larger alpha. As a is above 0 here, the packing never treats the blended result as
  // transparent.
  uint32_t out = (a > da ? a : da) << 24;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t s = (c >> shift) & 255, t = (d >> shift) & 255;
    // Adds 128 to round and shifts by 8 in place of dividing by 255. White over white gives 65153
    // >> 8 = 254, which still packs to full 5-bit or 6-bit white.
    out |= (((s * a + t * (255 - a) + 128) >> 8) & 255) << shift;
  }
  wr16(p, type == 126 ? pack1555(out) : pack565(out));
}

void store8(uint8_t* p, uint32_t c) {
  const uint32_t a = c >> 24;
  if (a == 0) return;
  if (a == 255) p[0] = uint8_t(SHAPE_quantize(c));
  else p[0] = uint8_t(SHAPE_quantize(SHAPE_defaultpalette[p[0]]));
}

}  // namespace

void DRAW_plot(int x, int y, uint32_t c) {
  if (!insideClip(x, y)) return;
  // Type 120 has no stored alpha to combine with, so it takes the simpler blend.
  if (g_context.type == 120) {
    blend16(targetAddr(x, y), 120, c);
    return;
  }
  const uint32_t sa = c >> 24;
  if (sa == 0) return;
  if (sa == 255) {
    DRAW_putpixel(x, y, DRAW_pack(c));
    return;
  }
  const uint32_t d = DRAW_unpack(DRAW_getpixel(x, y));
  const uint32_t da = d >> 24;
  // Nothing visible lies below, so the colour is stored with its own alpha instead of being mixed
  // with a hidden one.
  if (da == 0) {
    DRAW_putpixel(x, y, DRAW_pack(c));
    return;
  }
  // Weights for source over target: g for the new colour, h for what shows through. With sa = 128
  // over an opaque pixel, h = 255 * 127 >> 8 = 126 and l = 255, so white over black gives 128.
  const uint32_t g = sa, h = (da * (255 - g)) >> 8;
  const uint32_t l = 255 - (255 - da) * (255 - g) / 255;
  uint32_t out = l << 24;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t s = (c >> shift) & 255, t = (d >> shift) & 255;
    // Dividing by the combined alpha brings the weighted sum back to a plain colour. l can't be 0,
    // since both alphas are above 0 by now.
    uint32_t v = (s * g + t * h) / l;
    if (v > 255) v = 255;
    out |= v << shift;
  }
  DRAW_putpixel(x, y, DRAW_pack(out));
}

void DRAW_putsample(int x, int y, uint32_t c) {
  if (!insideClip(x, y)) return;
  switch (g_context.type) {
    // Unlike DRAW_plot, this sends type 126 through blend16 as well.
    case 126: case 120: blend16(targetAddr(x, y), g_context.type, c); break;
    case 123: store8(targetAddr(x, y), c); break;
    default: DRAW_plot(x, y, c); break;
  }
}

// ---------------------------------------------------------------------------------------------------
// Colour adjustment

void DRAW_rgbtohsv(float r, float g, float b, float* h, float* s, float* v) {
  float mx = r > g ? r : g;
  if (b > mx) mx = b;
  float mn = r < g ? r : g;
  if (b < mn) mn = b;
  // Black has a maximum of 0, so it gets saturation 0 instead of a division by zero. Saturation 0
  // also skips the hue step, where d would be 0.
  const float sat = mx == 0.0f ? 0.0f : (mx - mn) / mx;
  float hue = 0.0f;
  if (sat != 0.0f) {
    const float d = mx - mn;
    if (r == mx) hue = (g - b) / d;
    else if (g == mx) hue = (b - r) / d + 2.0f;
    else hue = (r - g) / d + 4.0f;
    hue *= 60.0f;
    // Red as the maximum with blue above green gives a negative angle: (1, 0, 0.5) yields -30,
    // wrapped to 330 and returned as about 0.917.
    if (hue < 0.0f) hue += 360.0f;
    hue /= 360.0f;
  }
  if (h) *h = hue;
  if (s) *s = sat;
  if (v) *v = mx;
}

void DRAW_hsvtorgb(float h, float s, float v, float* r, float* g, float* b) {
  float R = v, G = v, B = v;
  if (s != 0.0f) {
    float H = h * 360.0f;
    // A hue of exactly 1 is the same red as 0; without this it would reach sector 6 and come out
    // black.
    if (H == 360.0f) H = 0.0f;
    H /= 60.0f;
    // Picks one of six 60-degree sectors, with f the position inside it. h = 0.5 with s = v = 1
    // gives k = 3 and f = 0, so the result is (0, 1, 1).
    const int k = int(H);
    const float f = H - float(k);
    const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
    switch (k) {
      case 0: R = v, G = t, B = p; break;
      case 1: R = q, G = v, B = p; break;
      case 2: R = p, G = v, B = t; break;
      case 3: R = p, G = q, B = v; break;
      case 4: R = t, G = p, B = v; break;
      case 5: R = v, G = p, B = q; break;
      default: R = G = B = 0.0f; break;
    }
  }
  if (r) *r = R;
  if (g) *g = G;
  if (b) *b = B;
}

void DRAW_adjusthsv(SHAPE* shape, float hue, float saturation, float value) {
  if (!shape) return;
  // Selects the shape with a full clip, so every pixel passes insideClip, and leaves it selected
  // on return. A caller that needs its earlier target must copy the context first.
  DRAW_settarget(shape);
  for (int y = 0; y < g_context.height && g_context.pixels; ++y)
    for (int x = 0; x < g_context.width; ++x) {
      const uint32_t c = DRAW_unpack(DRAW_getpixel(x, y));
      float h, s, v;
      DRAW_rgbtohsv(float((c >> 16) & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float(c & 255) / 255.0f, &h,
                    &s, &v);
      // Hue is in degrees, saturation and value in steps of 1/255. The single wrap each way is
      // enough for hue shifts from -360 to 360.
      h += hue / 360.0f;
      if (h > 1.0f) h -= 1.0f;
      if (h < 0.0f) h += 1.0f;
      // Greys keep saturation 0; they have no hue of their own, so adding saturation would tint
      // them.
      if (s != 0.0f) {
        s += saturation / 255.0f;
        s = s < 0.0f ? 0.0f : s > 1.0f ? 1.0f : s;
      }
      v += value / 255.0f;
      v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
      float r, g, b;
      DRAW_hsvtorgb(h, s, v, &r, &g, &b);
      // The original alpha is carried over unchanged, and channels are cut down to whole numbers,
      // not rounded.
      const uint32_t out = (c & 0xFF000000u) | (uint32_t(255.0f * r) << 16) | (uint32_t(255.0f * g) << 8) |
                           uint32_t(255.0f * b);
      DRAW_putpixel(x, y, DRAW_pack(out));
    }
}

/*
 * Lays out Unicode text with a host font engine, measuring it or drawing it into an 8-bit coverage
 * buffer. Measuring and drawing both start in select, which sets face, scale and slant on the
 * engine and stores the line metrics in the shared state g, then walk the text with BreakLine,
 * which takes its widths from MeasureRun. Those helpers use whatever face and transform was
 * selected last, so calling one without a select measures with the previous text's settings.
 * Metrics, pens and advances are 16.16 fixed point, while glyph bearings are in 64ths of a pixel.
 */
#include "vyt/font_renderer.h"

#include <cmath>

#include "host/font/font.h"

namespace {

constexpr int kLargeSize = 64;
constexpr double kItalicShear = 15.0;  // radians: the lean is sin(15.0), a steep 0.65
constexpr uint32_t kGlyphCacheBytes = 32768;
// Texts longer than this are laid out only up to here: a field never needs more, and it bounds the work.
constexpr int kMaxCharacters = 1 << 16;

struct State {
  host::FontEngine* engine = nullptr;
  // Set only by Init, and the one engine Shutdown deletes; one passed to InitWithEngine stays the
  // caller's and must outlive its use here.
  host::FreeTypeFontEngine* owned = nullptr;
  bool initialised = false;
  int currentFace = -1;
  int currentStyle = -1;
  bool haveScaler = false;
  int64_t ascender = 0, descender = 0, gap = 0;
} g;

const host::FontGlyph* glyph(uint16_t c) { return g.engine ? g.engine->Glyph(c) : nullptr; }

// Steps 1 to 5 of every measure and render: flags, face, transform, metrics.
bool select(int face, int size, int style) {
  if (!g.engine) return false;
  // Only RenderText records currentStyle, so measuring in another style flushes the glyphs on each
  // call until a render adopts that style.
  if (style != g.currentStyle) g.engine->FlushGlyphs();
  if (face != g.currentFace || !g.haveScaler) {
    if (!g.engine->SelectFace(face)) return false;
    g.currentFace = face;
    g.haveScaler = true;
  }
  // From size 64 up the scale is halved: 63 gives 63.0 in 16.16, 64 gives 32.0.
  double k = size < kLargeSize ? 1.0 : 0.5;
  double px = static_cast<double>(size) * 65536.0;
  int32_t xx = static_cast<int32_t>(px * 1.0 * k);
  int32_t shear = (style & FontRenderer::kItalic) ? static_cast<int32_t>(k * std::sin(kItalicShear) * px) : 0;
  int32_t yy = static_cast<int32_t>(k * px);
  g.engine->SetTransform(xx, shear, 0, yy);
  int32_t a, d, l;
  g.engine->LineMetrics(&a, &d, &l);
  g.ascender = a;
  g.descender = d;
  g.gap = l;
  return true;
}

const uint16_t kEmpty[1] = {0};

int length(const uint16_t* t) {
  int n = 0;
  while (t[n] && n < kMaxCharacters) ++n;
  return n;
}

}  // namespace

int FontRenderer::Init(int count, const void* const* data, const uint32_t* sizes, char* error, unsigned errorSize) {
  Shutdown();
  g.owned = new host::FreeTypeFontEngine(kGlyphCacheBytes);
  if (count > kMaxFaces) count = kMaxFaces;
  for (int i = 0; i < count; ++i)
    if (data && sizes) g.owned->OpenFace(data[i], sizes[i], error, errorSize);
  g.engine = g.owned;
  // Set even when no face could be opened; the returned face count tells the caller.
  g.initialised = true;
  return g.owned->FaceCount();
}

void FontRenderer::InitWithEngine(host::FontEngine* engine) {
  Shutdown();
  g.engine = engine;
  g.initialised = engine != nullptr;
}

void FontRenderer::Shutdown() {
  delete g.owned;
  g.owned = nullptr;
  g.engine = nullptr;
  g.initialised = false;
  g.currentFace = -1;
  g.currentStyle = -1;
  g.haveScaler = false;
}

bool FontRenderer::IsInitialised() { return g.initialised; }
int FontRenderer::FontCount() { return g.engine ? g.engine->FaceCount() : 0; }

void FontRenderer::GetFontName(int face, uint16_t* out, int capacity, int language) {
  if (!out || capacity <= 0) return;
  out[0] = 0;
  if (g.engine) g.engine->FaceName(face, out, capacity, language);
}

// Returns the furthest right ink edge, not the sum of advances, so a trailing space adds nothing
// of its own advance. Each advance is cut to whole pixels: 7.5 counts as 7.
int FontRenderer::MeasureRun(const uint16_t* text, int count) {
  if (count < 1) return 0;
  int pen = 0, widest = 0;
  for (int i = 0; i < count; ++i) {
    const host::FontGlyph* gl = glyph(text[i]);
    if (!gl) continue;
    // A first glyph reaching left of the origin moves the pen so its ink starts at 0: left -128
    // and width 10 give pen 2 and right edge 10.
    if (i == 0 && gl->left < 0) pen = -(gl->left / 64);
    int right = pen + gl->left / 64 + gl->width;
    if (right > widest) widest = right;
    pen += gl->advanceX >> 16;
  }
  return widest;
}

FontRenderer::Line FontRenderer::BreakLine(const uint16_t* text, bool wrap, int maxWidth) {
  auto hardBreak = [&](int i, int width) {
    int skip = 0;
    // CR LF counts as one break. At the terminator nothing is skipped, so next points at the zero
    // and ends the caller's loop.
    if (text[i] == 13) skip = text[i + 1] == 10 ? 2 : 1;
    if (text[i] == 10) skip = 1;
    return Line{text + i + skip, i, width};
  };
  if (!wrap) {
    int i = 0;
    while (text[i] && text[i] != 13 && text[i] != 10 && i < kMaxCharacters) ++i;
    return hardBreak(i, MeasureRun(text, i));
  }
  // Candidate 0 means no break point yet, so a space at the very start of a line is never one.
  int candidate = 0, candidateWidth = 0, width = 0;
  for (int i = 0;; ++i) {
    uint16_t c = text[i];
    if (c == 0 || c == 13 || c == 10 || i >= kMaxCharacters) return hardBreak(i, width);
    if (c == 32 || c == 9) {
      candidate = i;
      candidateWidth = width;
    }
    int w = MeasureRun(text, i + 1);
    if (w < maxWidth) {
      width = w;
      continue;
    }
    // The space is dropped: if "ab cd" overflows at d, the line is "ab" and the next starts at c.
    if (candidate != 0) return Line{text + candidate + 1, candidate, candidateWidth};
    // A character too wide by itself is still consumed, or the callers would loop forever.
    if (i == 0) return Line{text + 1, 1, w};
    return Line{text + i, i, width};
  }
}

// Returns zero or the negative row of the highest glyph top. With the baseline at 10 pixels and a
// top of 768 (12 pixels), the result is -2.
int FontRenderer::TopOverhang(const uint16_t* text, int count, int64_t penY) {
  int u = 0;
  for (int i = -1; i < count; ++i) {
    const host::FontGlyph* gl = glyph(text[i < 0 ? 0 : i]);
    if (!gl || !text[0]) continue;
    int v = static_cast<int>(((penY >> 10) - gl->top) >> 6);
    if (v < u) u = v;
  }
  return u;
}

int FontRenderer::MeasureText(int face, const uint16_t* text, int size, int* width, int* height, int margin,
                              int extraLeading, bool wordWrap, int styleFlags, int wrapWidth) {
  int widest = 0;
  int64_t h = 0;
  if (select(face, size, styleFlags)) {
    const int64_t A = g.ascender, D = g.descender, G = g.gap;
    // Extra leading is added once for the whole text, not per line.
    h = G + A + static_cast<int64_t>(extraLeading) * 65536 + 0x8000;
    const uint16_t* p = text ? text : kEmpty;
    const uint16_t* end = p + length(p);
    while (*p && p < end) {
      Line l = BreakLine(p, wordWrap, wrapWidth - 2 * margin);
      if (l.width > widest) widest = l.width;
      h += G + A - D;
      p = l.next;
    }
    h = (h + D - G) >> 16;
  }
  if (width) *width = widest + 2 * margin + 1;
  if (height) *height = static_cast<int>(h);
  return margin;
}

int FontRenderer::RenderText(int face, const uint16_t* text, int size, int pitch, uint8_t* buffer, int* maxLineWidth,
                             int* textHeight, float* firstBaseline, int m, int xOffset, int yOffset, bool wrap,
                             int styleFlags, int w, int h, int align, int scroll) {
  if (!select(face, size, styleFlags)) return 1;
  g.currentStyle = styleFlags;
  const int64_t A = g.ascender, D = g.descender, G = g.gap;
  const int64_t lineStep = A - D + G;
  // Lines that fit the box: h 104, margin 2 and a line step of 16 give 100 / 16.5, so 6.
  const int64_t perBox = ((static_cast<int64_t>(h) - 2 * m) * 65536) / (A + G - D + 0x8000);
  int64_t y = A + static_cast<int64_t>(yOffset) * 65536 + G + static_cast<int64_t>(m) * 65536 + 0x8000;
  if (!text) text = kEmpty;
  const uint16_t* end = text + length(text);

  // First pass: count the lines, the widest, and where each of the last 128 starts.
  const uint16_t* ring[128];
  int ringPos = 0, total = 0, widest = 0, lastCount = 0;
  const uint16_t* scrollStart = text;
  for (const uint16_t* p = text; *p && p < end;) {
    ring[ringPos] = p;
    ringPos = (ringPos + 1) & 127;
    // Scroll is 1-based; a value outside the lines found leaves the start at the top.
    if (++total == scroll) scrollStart = p;
    Line l = BreakLine(p, wrap, w - 2 * m);
    if (l.width > widest) widest = l.width;
    lastCount = l.count;
    p = l.next;
  }
  int64_t maxFirst = total >= perBox ? total - perBox + 1 : 1;
  const uint16_t* start = scrollStart;
  if (maxFirst < scroll) {
    // Scrolling too far falls back to the last full box: with 10 lines and 6 per box, a scroll of
    // 8 exceeds 5, and slot 10 - 6 = 4 holds the fifth line.
    int64_t index = ringPos - perBox;
    if (index < 0) index += 128;
    // Only lines still in the ring can be started from; further back, the scroll line it is.
    if (perBox >= 1 && perBox <= 128 && perBox <= total) start = ring[index];
  }
  int u = TopOverhang(start, lastCount, y);

  int drawn = 0;
  for (const uint16_t* p = start; *p && p < end;) {
    Line l = BreakLine(p, wrap, w - 2 * m);
    if (wrap && l.count == 1 && l.width > w + 2 * m + 1) break;
    int64_t offset = 0;
    // Align 1 shifts by all the free width, 2 by half: 36 spare pixels give 36 or 18. Negative
    // space is clamped so the line starts at the margin.
    if (align == 1) offset = static_cast<int64_t>(w - l.width - 2 * m) * 65536;
    if (align == 2) offset = static_cast<int64_t>(w - l.width - 2 * m) * 32768;
    if (offset < 0) offset = 0;
    int64_t x = static_cast<int64_t>(m) * 65536 + offset + static_cast<int64_t>(xOffset) * 65536;
    for (int i = 0; i < l.count; ++i) {
      const host::FontGlyph* gl = glyph(p[i]);
      if (!gl) continue;
      if (gl->coverage && buffer) {
        // Subtracting the overhang, which is never positive, moves all lines down by the same
        // amount so the top ink isn't cut.
        int64_t row0 = (((y >> 10) - gl->top) >> 6) - u;
        int64_t col0 = ((x >> 10) + gl->left) >> 6;
        // Limiting columns to the pitch keeps a wide glyph from spilling into the next row.
        int columns = w < pitch ? w : pitch;
        for (int r = 0; r < gl->height; ++r) {
          int64_t row = row0 + r;
          if (row < 0 || row >= h) continue;
          uint8_t* dst = buffer + row * pitch;
          const uint8_t* src = gl->coverage + static_cast<int64_t>(r) * gl->width;
          for (int c = 0; c < gl->width; ++c) {
            int64_t col = col0 + c;
            if (col >= columns) break;
            // Coverage is ORed in, so overlapping glyphs keep each other's ink; the buffer is
            // never cleared here, so the caller must do it.
            if (col >= 0) dst[col] |= src[c];
          }
        }
      }
      x += gl->advanceX;
      y += gl->advanceY;
    }
    ++drawn;
    y += lineStep;
    p = l.next;
    if (((y + A - G) >> 16) > h + 2 * m) break;
  }
  if (maxLineWidth) *maxLineWidth = widest;
  // Lines not drawn are added at the normal step, so the height covers the whole text wherever
  // drawing started.
  if (textHeight) *textHeight = static_cast<int>((y + (total - drawn) * lineStep - G + D - G - A) >> 16);
  if (firstBaseline) *firstBaseline = static_cast<float>((A + static_cast<int64_t>(m) * 65536 + 0x8000) / 65536);
  // With 10 lines and 6 drawn this is 5; when all are drawn it is 1, the same value a failed
  // select returns.
  return total - drawn + 1;
}

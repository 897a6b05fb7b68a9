// Bitmap-font text renderer: font checks, glyph lookup, kerning, layout, measuring and the default font.
#include "platform/text/text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/core/sys.h"

namespace {

// Reads bitmap fonts straight from their byte records, lays strings out and passes the glyphs to
// installable hooks. TEXT_checkfont proves that the tables, kerning pairs and cells lie inside the
// given bytes; the later readers follow the stored offsets without checking them again, so it has
// to run first. Drawing and measuring share one layout walk, which picks a glyph, applies kerning,
// calls a visitor and moves the pen. Drawing sends glyphs to a batch hook or one by one to the
// draw hook, while measuring only grows a box. The hook records and the default font are state
// shared by the whole program.
inline uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t rd32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline const uint8_t* raw(const TEXT_FONT* f) { return f->bytes; }
inline const uint8_t* raw(const TEXT_GLYPH* g) { return g->bytes; }

void emptyDrawGlyph(TEXT_FONT*, const TEXT_GLYPH*, float, float) {}
// At the start the draw slot is filled with a function that does nothing; TEXT_sethooks(nullptr)
// empties it as well, so callers test each slot before use.
const TEXT_HOOKS kStartHooks = {emptyDrawGlyph, nullptr, nullptr, nullptr, nullptr};
TEXT_HOOKS g_hooks = kStartHooks;
TEXT_BATCHHOOKS g_batch = {};
TEXT_FONT* g_default = nullptr;

// Glyph records are 12 bytes, or 16 with the wide flag. The 16-byte form adds the index of the
// first kerning pair at 12 and a 16-bit advance at 14.
int recordSize(const TEXT_FONT* f) { return (TEXT_fontflags(f) & TEXT_FLAG_WIDEGLYPHS) ? 16 : 12; }

const uint8_t* kerningTable(const TEXT_FONT* f) { return raw(f) + rd32(raw(f) + 0x18); }

// Returns false so that a check can report and leave in one statement. Both values are passed as
// long, so a text may use at most two %ld; unused ones are ignored.
bool fail(char* message, size_t size, const char* text, long a = 0, long b = 0) {
  if (message && size) snprintf(message, size, text, a, b);
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Fonts

bool TEXT_checkfont(const void* data, size_t size, char* message, size_t messageSize) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p || size < size_t(TEXT_HEADERSIZE)) return fail(message, messageSize, "font shorter than its header");
  if (memcmp(p, "FNTF", 4)) return fail(message, messageSize, "not a font (no FNTF tag)");
  const uint64_t stated = rd32(p + 4);
  // From here on the size stated in the font is the limit, not the buffer size, so bytes after the
  // font never count as part of it.
  if (stated < uint64_t(TEXT_HEADERSIZE) || stated > size)
    return fail(message, messageSize, "font size %ld does not fit the %ld bytes given", long(stated), long(size));
  const uint64_t end = stated;
  const uint32_t count = rd16(p + 0x0A);
  const uint64_t rec = (rd32(p + 0x0C) & TEXT_FLAG_WIDEGLYPHS) ? 16 : 12;
  const uint64_t glyphs = rd32(p + 0x14);
  // Testing the offset first keeps end - glyphs from wrapping below zero, and 64-bit arithmetic
  // keeps count * rec from overflowing. The kerning and bitmap checks follow the same pattern.
  if (glyphs > end || uint64_t(count) * rec > end - glyphs)
    return fail(message, messageSize, "glyph table of %ld glyphs leaves the font", long(count));

  // Kerning is read only by glyphs that have pairs.
  bool kerned = false;
  uint32_t pairs = 0;
  // Byte 11 is the glyph's pair count. The table bound above has to come first, as this reads
  // every record.
  for (uint32_t i = 0; i < count; ++i) kerned |= p[glyphs + i * rec + 11] != 0;
  if (kerned) {
    const uint64_t kt = rd32(p + 0x18);
    if (kt > end || end - kt < 4) return fail(message, messageSize, "kerning table outside the font");
    pairs = rd32(p + kt);
    if (uint64_t(pairs) * 4 > end - kt - 4)
      return fail(message, messageSize, "kerning table of %ld pairs leaves the font", long(pairs));
    // Only wide records name a first pair: with 10 pairs in the table, first 8 and count 3 reach
    // 11 and are refused. The 12-byte form scans the table by its total, so the bound above is
    // enough.
    if (rec == 16)
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* g = p + glyphs + i * rec;
        if (uint64_t(rd16(g + 12)) + g[11] > pairs)
          return fail(message, messageSize, "glyph %ld names kerning pairs past the table", long(rd16(g)));
      }
  }

  const uint64_t bm = rd32(p + 0x1C);
  if (bm > end || end - bm < 16) return fail(message, messageSize, "glyph bitmap outside the font");
  const SHAPE* bitmap = reinterpret_cast<const SHAPE*>(p + bm);
  char inner[120] = "";
  // The chain is checked before its type and size are used. The top bit of the type is masked off
  // for the image test.
  if (!SHAPE_checkchain(bitmap, size_t(end - bm), inner, sizeof inner) || !SHAPE_isimagetype(SHAPE_type(bitmap) & 0x7F)) {
    if (message && messageSize) snprintf(message, messageSize, "bad glyph bitmap: %s", inner[0] ? inner : "not an image");
    return false;
  }
  const int bw = SHAPE_width(bitmap), bh = SHAPE_height(bitmap);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* g = p + glyphs + i * rec;
    // A glyph with zero width or height has no cell, as with a space, so its position is not
    // checked. Otherwise a cell at x 125 that is 6 wide ends at 131 and fails on a 128-wide
    // bitmap.
    if (g[2] && g[3] && (rd16(g + 4) + g[2] > bw || rd16(g + 6) + g[3] > bh))
      return fail(message, messageSize, "cell of glyph %ld lies outside the %ld-pixel-wide bitmap", long(rd16(g)),
                  long(bw));
  }
  return true;
}

TEXT_FONT* TEXT_loadfont(void* data, size_t size) {
  char message[160];
  if (!TEXT_checkfont(data, size, message, sizeof message)) {
    PRINT_alert("TEXT_loadfont - %s\n", message);
    return nullptr;
  }
  // The font is used in place: the result points at the caller's own bytes, which must stay alive
  // as long as the font does.
  return static_cast<TEXT_FONT*>(data);
}

uint16_t TEXT_glyphcount(const TEXT_FONT* f) { return rd16(raw(f) + 0x0A); }
uint32_t TEXT_fontflags(const TEXT_FONT* f) { return rd32(raw(f) + 0x0C); }

// Indexes the table by position, not by character code; a null font or an index out of range gives
// null.
const TEXT_GLYPH* TEXT_glyphat(const TEXT_FONT* f, int index) {
  if (!f || index < 0 || index >= TEXT_glyphcount(f)) return nullptr;
  return reinterpret_cast<const TEXT_GLYPH*>(raw(f) + rd32(raw(f) + 0x14) + size_t(index) * recordSize(f));
}

const SHAPE* TEXT_fontbitmap(const TEXT_FONT* f) {
  return f ? reinterpret_cast<const SHAPE*>(raw(f) + rd32(raw(f) + 0x1C)) : nullptr;
}

uint32_t TEXT_getfontvalue(const TEXT_FONT* f, int i) {
  if (!f || i < 0 || i >= TEXT_VALUE_COUNT) return 0;
  // The values are 4-byte slots starting at 0x20, read byte by byte so the font needs no
  // alignment.
  return rd32(raw(f) + 0x20 + 4 * i);
}

// Takes the slot's bits as a float without conversion; an index out of range therefore reads as
// 0.0.
float TEXT_getfontfloat(const TEXT_FONT* f, int i) {
  const uint32_t v = TEXT_getfontvalue(f, i);
  float r;
  memcpy(&r, &v, 4);
  return r;
}

void TEXT_setfontvalue(TEXT_FONT* f, int i, uint32_t v) {
  if (!f || i < 0 || i >= TEXT_VALUE_COUNT) return;
  uint8_t* p = f->bytes + 0x20 + 4 * i;
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void TEXT_setfontfloat(TEXT_FONT* f, int i, float v) {
  uint32_t u;
  memcpy(&u, &v, 4);
  TEXT_setfontvalue(f, i, u);
}

uint32_t TEXT_getlineheight(const TEXT_FONT* f) { return TEXT_getfontvalue(f, TEXT_VALUE_LINEHEIGHT); }

int TEXT_glyphcode(const TEXT_GLYPH* g) { return rd16(raw(g)); }
int TEXT_glyphwidth(const TEXT_GLYPH* g) { return raw(g)[2]; }
int TEXT_glyphheight(const TEXT_GLYPH* g) { return raw(g)[3]; }
int TEXT_glyphcellx(const TEXT_GLYPH* g) { return rd16(raw(g) + 4); }
int TEXT_glyphcelly(const TEXT_GLYPH* g) { return rd16(raw(g) + 6); }
// The offsets are signed bytes, so 0xFF moves the glyph one unit left.
int TEXT_glyphxoffset(const TEXT_GLYPH* g) { return int8_t(raw(g)[9]); }
int TEXT_glyphyoffset(const TEXT_GLYPH* g) { return int8_t(raw(g)[10]); }
// The advance is signed in both forms: 16 bits at 14 in wide records, 8 bits at 8 otherwise, which
// ends at 127.
int TEXT_glyphadvance(const TEXT_FONT* f, const TEXT_GLYPH* g) {
  if (TEXT_fontflags(f) & TEXT_FLAG_WIDEGLYPHS) return int16_t(rd16(raw(g) + 14));
  return int8_t(raw(g)[8]);
}

// ---------------------------------------------------------------------------------------------------
// Hooks and the default font

void TEXT_sethooks(const TEXT_HOOKS* hooks) { g_hooks = hooks ? *hooks : TEXT_HOOKS{}; }

void TEXT_setbatchhooks(const TEXT_BATCHHOOKS* hooks) {
  // The record says how much of it there is; a shorter one leaves the later slots empty.
  g_batch = {};
  if (!hooks) return;
  size_t n = hooks->size;
  // A larger record is cut to the known slots. A stated size of 4 copies only the size field, so
  // both draw slots stay null and glyphs go to the draw hook.
  if (n > sizeof g_batch) n = sizeof g_batch;
  memcpy(&g_batch, hooks, n);
  g_batch.size = uint32_t(n);
}

// Passes the font through, null included, so the call can wrap the one that fetches it.
TEXT_FONT* TEXT_initfont(TEXT_FONT* font) {
  if (font && g_hooks.prepare) g_hooks.prepare(font);
  return font;
}

int TEXT_releasefont(TEXT_FONT* font) {
  if (font && g_hooks.release) return g_hooks.release(font);
  return 0;
}

void TEXT_initbuiltinfont() {
  // A second call must not prepare the font again or register a second exit handler. If the
  // built-in font is refused, g_default stays null and a later call tries again.
  if (g_default) return;
  g_default = TEXT_initfont(TEXT_builtinfont());
  if (g_default) SYS_atexit(TEXT_releasedefaultfont);
}

void TEXT_releasedefaultfont() {
  if (!g_default) return;
  TEXT_releasefont(g_default);
  g_default = nullptr;
  // Clearing the pointer and removing the handler keep the exit run from releasing the font a
  // second time.
  SYS_removeexit(TEXT_releasedefaultfont);
}

TEXT_FONT* TEXT_defaultfont() { return g_default; }

// ---------------------------------------------------------------------------------------------------
// Glyphs and kerning

int TEXT_swapcase(int c) {
  // Upper and lower case lie 0x20 apart, so 0xE9 gives 0xC9. 0xD7 and 0xF7 are not letters and are
  // left out, as are 0xDF and 0xFF, which have no partner in this range; they give 0.
  if ((c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE)) return c + 0x20;
  if ((c >= 0x61 && c <= 0x7A) || (c >= 0xE0 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFE)) return c - 0x20;
  return 0;
}

// Tries the slot where a font starting at code 32 without gaps would keep the glyph, then searches
// the table by halves. The search relies on the records being in ascending order of code.
const TEXT_GLYPH* TEXT_findglyph(const TEXT_FONT* f, int code) {
  if (!f) return nullptr;
  const int count = TEXT_glyphcount(f), s = recordSize(f);
  const uint8_t* table = raw(f) + rd32(raw(f) + 0x14);
  if (code >= 32 && code - 32 < count && rd16(table + size_t(code - 32) * s) == code)
    return reinterpret_cast<const TEXT_GLYPH*>(table + size_t(code - 32) * s);
  const uint8_t* base = table;
  int n = count;
  while (n != 0) {
    const uint8_t* mid = base + size_t(n / 2) * s;
    const int c = rd16(mid);
    if (c == code) return reinterpret_cast<const TEXT_GLYPH*>(mid);
    if (code > c) {
      base = mid + s;
      // The middle record is dropped before halving: from 4 records with the middle at index 2,
      // one remains on the right, (4 - 1) / 2.
      n -= 1;
    }
    n /= 2;
  }
  return nullptr;
}

// Pairs belong to the following glyph and are keyed by the code before it. An entry is a 16-bit
// preceding code, a signed amount and the low byte of the following code. With an amount of -2 for
// A before V, a V after an A that advances 6 lands at 4.
int TEXT_kerning(const TEXT_FONT* f, const TEXT_GLYPH* g, int preceding) {
  if (!f || !g) return 0;
  const int pairs = raw(g)[11];
  if (pairs == 0) return 0;
  const uint8_t* kt = kerningTable(f);
  if (TEXT_fontflags(f) & TEXT_FLAG_WIDEGLYPHS) {
    const uint8_t* pr = kt + 4 + size_t(rd16(raw(g) + 12)) * 4;
    for (int i = 0; i < pairs; ++i, pr += 4)
      if (rd16(pr) == preceding) return int8_t(pr[2]);
    return 0;
  }
  // Records of 12 bytes have no first index, so the whole table is scanned. The following code is
  // compared with a single byte, so codes above 255 never match.
  const uint32_t total = rd32(kt);
  const int code = TEXT_glyphcode(g);
  const uint8_t* pr = kt + 4;
  for (uint32_t i = 0; i < total; ++i, pr += 4)
    if (rd16(pr) == preceding && pr[3] == code) return int8_t(pr[2]);
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Layout

namespace {

float lineStep(const TEXT_FONT* f) {
  return std::trunc(TEXT_getfontfloat(f, TEXT_VALUE_SCALEY) * float(int(raw(f)[0x12]) + int(raw(f)[0x13])));
}

// The glyph a font draws for units it has no glyph for.
constexpr int kStandbyGlyph = 127;

// The glyph for a unit: its own, its case partner's, or the stand-by glyph. `code` becomes the code
// that was found. Null when there is none.
const TEXT_GLYPH* lookup(const TEXT_FONT* f, int* code) {
  if (const TEXT_GLYPH* g = TEXT_findglyph(f, *code)) return g;
  if (const int other = TEXT_swapcase(*code)) {
    if (const TEXT_GLYPH* g = TEXT_findglyph(f, other)) {
      *code = other;
      return g;
    }
  }
  if (const TEXT_GLYPH* g = TEXT_findglyph(f, kStandbyGlyph)) {
    *code = kStandbyGlyph;
    return g;
  }
  return nullptr;
}

// Walks a zero-terminated string and calls visit with each glyph and its pen position. Positions
// are unrounded, and the glyph's own offsets are left for the visitor to add.
template <typename Unit, typename Visit>
void layout(const TEXT_FONT* f, float x0, float y0, const Unit* text, Visit visit) {
  const float sx = TEXT_getfontfloat(f, TEXT_VALUE_SCALEX);
  const float spacing = TEXT_getfontfloat(f, TEXT_VALUE_SPACING);
  float x = x0, y = y0;
  int preceding = 0;
  for (const Unit* u = text; *u; ++u) {
    // Plain char may be signed: without this step 0xE9 would become -23 and find no glyph.
    int c = int(std::make_unsigned_t<Unit>(*u));
    // Code 10 breaks the line only in a font without a glyph for it. Clearing preceding keeps
    // kerning from reaching across lines.
    if (!TEXT_findglyph(f, c) && c == 10) {
      y += lineStep(f);
      x = x0;
      preceding = 0;
      continue;
    }
    const TEXT_GLYPH* g = lookup(f, &c);
    if (!g) continue;
    // Kerning moves the pen before the glyph is placed, so it shifts this glyph and those after it
    // on the line.
    x += float(TEXT_kerning(f, g, preceding)) * sx;
    visit(g, x, y);
    // Spacing is added after scaling: an advance of 6 at scale 1.5 with spacing 1 moves the pen by
    // 10.
    x += float(TEXT_glyphadvance(f, g)) * sx + spacing;
    // Holds the code actually drawn, so after a fall-back the next pair is looked up by the
    // substitute glyph.
    preceding = c;
  }
}

template <typename Unit>
void draw(TEXT_FONT* f, float x, float y, const Unit* text, uintptr_t caller) {
  if (!f || !text) return;
  if (g_hooks.begin) g_hooks.begin(f);
  // The caller's value counts only when it is nonzero and drawUser is set; otherwise the plain
  // batch hook or the draw hook gets the glyphs.
  const bool user = caller && g_batch.drawUser;
  const bool batched = user || g_batch.draw;
  TEXT_GLYPHPOS batch[TEXT_BATCH];
  int n = 0;
  bool first = true;
  auto flush = [&] {
    if (!n) return;
    if (user) {
      g_batch.drawUser(f, batch, n, caller, first);
      first = false;
    } else {
      g_batch.draw(f, batch, n);
    }
    n = 0;
  };
  layout(f, x, y, text, [&](const TEXT_GLYPH* g, float gx, float gy) {
    if (batched) {
      batch[n++] = {g, gx, gy};
      // Flushing as soon as the array is full keeps the next write inside it: 200 glyphs go out as
      // 128 and 72.
      if (n == TEXT_BATCH) flush();
    } else if (g_hooks.drawGlyph) {
      g_hooks.drawGlyph(f, g, gx, gy);
    }
  });
  // Sends the remainder while the begin and end bracket is still open; flush does nothing when no
  // glyph is left.
  if (batched) flush();
  if (g_hooks.end) g_hooks.end(f);
}

// Boxes the glyph cells, not the pen path, so the advance of a trailing space adds no width.
// Outputs may be null, and a null font or text measures as 0.
template <typename Unit>
void measure(const TEXT_FONT* f, const Unit* text, float* left, float* top, float* width, float* height) {
  float minX = 1.0e7f, minY = 1.0e7f, maxX = -1.0e7f, maxY = -1.0e7f;
  if (f && text) {
    const float sx = TEXT_getfontfloat(f, TEXT_VALUE_SCALEX), sy = TEXT_getfontfloat(f, TEXT_VALUE_SCALEY);
    layout(f, 0.0f, 0.0f, text, [&](const TEXT_GLYPH* g, float x, float y) {
      const float l = x + float(TEXT_glyphxoffset(g)) * sx, t = y + float(TEXT_glyphyoffset(g)) * sy;
      const float r = l + float(TEXT_glyphwidth(g)) * sx, b = t + float(TEXT_glyphheight(g)) * sy;
      if (l < minX) minX = l;
      if (t < minY) minY = t;
      if (r > maxX) maxX = r;
      if (b > maxY) maxY = b;
      // Both edges feed both limits because a negative scale swaps them: at -1 a 6-wide glyph runs
      // from 0 to -6.
      if (l > maxX) maxX = l;
      if (t > maxY) maxY = t;
      if (r < minX) minX = r;
      if (b < minY) minY = b;
    });
  }
  // With no glyphs the start values stay crossed, and blank cells at one point leave the limits
  // equal; both cases report 0 rather than a start value.
  const bool wide = maxX > minX, tall = maxY > minY;
  if (left) *left = wide ? minX : 0.0f;
  if (width) *width = wide ? maxX - minX : 0.0f;
  if (top) *top = tall ? minY : 0.0f;
  if (height) *height = tall ? maxY - minY : 0.0f;
}

}  // namespace

void TEXT_drawstring(TEXT_FONT* f, float x, float y, const char* text) { draw(f, x, y, text, 0); }
void TEXT_drawstringw(TEXT_FONT* f, float x, float y, const uint16_t* text) { draw(f, x, y, text, 0); }
// Lays out from the origin, so the positions are relative and placing them is up to the hook that
// gets the caller's value.
void TEXT_drawstringuser(TEXT_FONT* f, uintptr_t caller, const char* text) { draw(f, 0.0f, 0.0f, text, caller); }
void TEXT_drawstringuserw(TEXT_FONT* f, uintptr_t caller, const uint16_t* text) {
  draw(f, 0.0f, 0.0f, text, caller);
}

void TEXT_printf(TEXT_FONT* f, float x, float y, const char* format, ...) {
  char buffer[TEXT_PRINTFBUFFER];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);  // longer output is cut to 8191 characters
  va_end(args);
  TEXT_drawstring(f, x, y, buffer);
}

void TEXT_measurestring(const TEXT_FONT* f, const char* text, float* l, float* t, float* w, float* h) {
  measure(f, text, l, t, w, h);
}

void TEXT_measurestringw(const TEXT_FONT* f, const uint16_t* text, float* l, float* t, float* w, float* h) {
  measure(f, text, l, t, w, h);
}

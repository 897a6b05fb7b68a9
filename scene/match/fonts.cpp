// The in-game fonts (scene/match/fonts.h).
#include "scene/match/fonts.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "foundation/system/fileio.h"
#include "scene/core/immediate.h"

namespace {

// A null file stops a release from freeing a font that belongs elsewhere. bound marks the slot as
// wanted and is separate from font: an unbound slot keeps its font until FONTS_releaseUnbound.
struct Slot {
  TEXT_FONT* font;
  uint32_t nameHash;
  int32_t bound;
  void* file;  // the loaded font file, owned; null for a font the slot was given
};

template <typename Unit>
struct QueuedLine {
  Unit text[FONTS_QUEUE_TEXT + 1];
  uint32_t colour;
  int32_t x, y;
};

template <typename Unit>
struct Queue {
  QueuedLine<Unit> lines[FONTS_QUEUE_LINES];
  int32_t count;
};

// The slot FONTS_DEFAULT_SLOT is kept for the built-in font; FONTS_setSlot and FONTS_release
// accept only the slots below it. logical holds slot numbers, -1 where none is set.
struct Fonts {
  Slot slots[FONTS_SLOTS];
  int32_t current;
  TEXT_FONT* defaultFont;
  int32_t logical[FONTS_LOGICAL];
  int32_t queueOpen;
  Queue<char> narrow;
  Queue<uint16_t> wide;
};
Fonts g_fonts;

bool validSlot(int slot) { return slot >= 0 && slot < FONTS_SLOTS; }

// The layout values the text renderer reads: depth and w (0 and 1.0), and the texel offsets (0.5).
void setLayout(TEXT_FONT* font, bool spacing) {
  if (!font) return;
  if (spacing) {
    TEXT_setfontfloat(font, TEXT_VALUE_DEPTH, 0.0f);
    TEXT_setfontfloat(font, TEXT_VALUE_W, 1.0f);
  }
  TEXT_setfontfloat(font, TEXT_VALUE_TEXELX, 0.5f);
  TEXT_setfontfloat(font, TEXT_VALUE_TEXELY, 0.5f);
}

// The font file whole, checked; null (the reason logged) when it cannot be read or is not a font.
TEXT_FONT* loadFontFile(const char* name, void** file) {
  // On success the buffer passes to the caller through file, and the returned font is that same
  // memory; on failure file is not written.
  uint32_t size = 0;
  void* data = FILEIO_loadEx("Fonts", name, 1024, &size, true, 16, 0);
  if (!data) {
    SGR_printf("FONTS: couldn't load '%s'\n", name);
    return nullptr;
  }
  char reason[160];
  if (!TEXT_checkfont(data, size, reason, sizeof reason)) {
    SGR_printf("FONTS: '%s' is not a font: %s\n", name, reason);
    FILEIO_free(data);
    return nullptr;
  }
  *file = data;
  return static_cast<TEXT_FONT*>(data);
}

template <typename Unit>
void drawNow(TEXT_FONT* font, float x, float y, const Unit* text) {
  if constexpr (sizeof(Unit) == 1) TEXT_drawstring(font, x, y, text);
  else TEXT_drawstringw(font, x, y, text);
}

template <typename Unit>
void drawText(int32_t x, int32_t y, uint32_t colour, const Unit* text, Queue<Unit>& queue) {
  if (!text) return;
  // Text waits only for slot 0 with the queue open. Once the queue is full, a further line is
  // drawn at once and so comes out before the waiting ones.
  if (g_fonts.current == 0 && g_fonts.queueOpen && queue.count < FONTS_QUEUE_LINES) {
    QueuedLine<Unit>& line = queue.lines[queue.count++];
    // The text is copied, so the caller may reuse its buffer; anything past FONTS_QUEUE_TEXT units
    // is cut off.
    int n = 0;
    while (n < FONTS_QUEUE_TEXT && text[n]) ++n;
    std::copy(text, text + n, line.text);
    line.text[n] = 0;
    line.colour = colour;
    line.x = x;
    line.y = y;
    return;
  }
  // An empty slot moves the selection itself to the default, so later draws stay there too.
  if (!g_fonts.slots[g_fonts.current].font) g_fonts.current = FONTS_DEFAULT_SLOT;
  TEXT_FONT* font = g_fonts.slots[g_fonts.current].font;
  TEXT_setfontvalue(font, TEXT_VALUE_COLOUR, colour);
  drawNow(font, static_cast<float>(x), static_cast<float>(y), text);
}

template <typename Unit>
void drawQueue(TEXT_FONT* font, const Queue<Unit>& queue) {
  for (int32_t i = 0; i < queue.count; ++i) {
    // The lines share one font, so its colour has to be set again before each.
    TEXT_setfontvalue(font, TEXT_VALUE_COLOUR, queue.lines[i].colour);
    drawNow(font, static_cast<float>(queue.lines[i].x), static_cast<float>(queue.lines[i].y), queue.lines[i].text);
  }
}

}  // namespace

uint32_t FONTS_hashName(const char* name) {
  // The cast below keeps bytes above 127 positive whatever the sign of char, and the sum wraps at
  // 32 bits. "A" gives 5381 x 33 + 65 = 177638; a null or empty name gives 5381.
  uint32_t hash = 5381;
  for (const char* p = name; p && *p; ++p) hash = hash * 33 + static_cast<uint8_t>(*p);
  return hash;
}

void FONTS_init() {
  // This clears the table without releasing anything, so loaded fonts must be released before a
  // second call.
  g_fonts = Fonts{};
  // Slot 0 is a real slot, so the cleared zeros have to become -1.
  std::fill(std::begin(g_fonts.logical), std::end(g_fonts.logical), -1);
  TEXT_initbuiltinfont();
  g_fonts.defaultFont = TEXT_defaultfont();
  if (g_fonts.defaultFont) TEXT_setfontvalue(g_fonts.defaultFont, TEXT_VALUE_COLOUR, 0xFFFFFFFFu);
  Slot& fallback = g_fonts.slots[FONTS_DEFAULT_SLOT];
  fallback.font = g_fonts.defaultFont;
  fallback.bound = 1;
  g_fonts.current = FONTS_DEFAULT_SLOT;
}

// Binds a slot and selects it. A file name takes precedence over font, and the built-in font
// stands in when the load fails or both are null.
void FONTS_setSlot(const char* file, int slot, TEXT_FONT* font) {
  if (slot < 0 || slot >= FONTS_DEFAULT_SLOT) {
    SGR_printf("FONTS: slot %d cannot be bound\n", slot);
    return;
  }
  Slot& s = g_fonts.slots[slot];
  if (file) {
    const uint32_t hash = FONTS_hashName(file);
    // The same name with its file still held is not read again. After a failed load file is null,
    // so the next call tries once more.
    if (hash != s.nameHash || !s.file) {
      if (s.file) FONTS_release(slot);
      void* data = nullptr;
      TEXT_FONT* loaded = loadFontFile(file, &data);
      if (loaded) {
        s.nameHash = hash;
        s.file = data;
        s.font = TEXT_initfont(loaded);
        TEXT_setfontvalue(s.font, TEXT_VALUE_COLOUR, 0xFFFFFFFFu);
        setLayout(s.font, true);
      } else {
        s.nameHash = 0;
        s.font = g_fonts.defaultFont;
      }
    }
  } else {
    if (s.file) FONTS_release(slot);
    s.font = font ? font : g_fonts.defaultFont;
  }
  setLayout(s.font, false);
  s.bound = 1;
  g_fonts.current = slot;
}

void FONTS_selectSlot(int slot) {
  g_fonts.current = validSlot(slot) && g_fonts.slots[slot].bound ? slot : FONTS_DEFAULT_SLOT;
}

int32_t FONTS_getCurrentSlot() { return g_fonts.current; }
TEXT_FONT* FONTS_getFont(int slot) { return validSlot(slot) ? g_fonts.slots[slot].font : nullptr; }
bool FONTS_isBound(int slot) { return validSlot(slot) && g_fonts.slots[slot].bound != 0; }
uint32_t FONTS_getNameHash(int slot) { return validSlot(slot) ? g_fonts.slots[slot].nameHash : 0; }

TEXT_FONT* FONTS_setColour(int slot, uint32_t colour) {
  TEXT_FONT* font = FONTS_getFont(slot);
  if (font) TEXT_setfontvalue(font, TEXT_VALUE_COLOUR, colour);
  return font;
}

int32_t FONTS_getLineHeight(int slot) {
  const TEXT_FONT* font = FONTS_getFont(slot);
  return font ? static_cast<int32_t>(TEXT_getlineheight(font)) : 0;
}

float FONTS_measure(int slot, const char* text) {
  float width = 0;
  TEXT_measurestring(FONTS_getFont(slot), text, nullptr, nullptr, &width, nullptr);
  return width;
}

float FONTS_measureW(int slot, const uint16_t* text) {
  float width = 0;
  TEXT_measurestringw(FONTS_getFont(slot), text, nullptr, nullptr, &width, nullptr);
  return width;
}

void FONTS_draw(int32_t x, int32_t y, uint32_t colour, const char* text) { drawText(x, y, colour, text, g_fonts.narrow); }
void FONTS_drawW(int32_t x, int32_t y, uint32_t colour, const uint16_t* text) { drawText(x, y, colour, text, g_fonts.wide); }

// Goes past the queue, so it is drawn at once even while slot 0's text waits. The scale stays with
// the font and is therefore put back afterwards; the colour is not.
void FONTS_drawScaled(int32_t x, int32_t y, uint32_t colour, const uint16_t* text, float scaleX, float scaleY) {
  if (!text) return;
  if (!g_fonts.slots[g_fonts.current].font) g_fonts.current = FONTS_DEFAULT_SLOT;
  TEXT_FONT* font = g_fonts.slots[g_fonts.current].font;
  if (!font) return;
  const uint32_t sx = TEXT_getfontvalue(font, TEXT_VALUE_SCALEX), sy = TEXT_getfontvalue(font, TEXT_VALUE_SCALEY);
  TEXT_setfontfloat(font, TEXT_VALUE_SCALEX, scaleX);
  TEXT_setfontfloat(font, TEXT_VALUE_SCALEY, scaleY);
  TEXT_setfontvalue(font, TEXT_VALUE_COLOUR, colour);
  TEXT_drawstringw(font, static_cast<float>(x), static_cast<float>(y), text);
  TEXT_setfontvalue(font, TEXT_VALUE_SCALEX, sx);
  TEXT_setfontvalue(font, TEXT_VALUE_SCALEY, sy);
}

void FONTS_setLogicalFont(int id, int slot) {
  if (id >= 0 && id < FONTS_LOGICAL) g_fonts.logical[id] = validSlot(slot) ? slot : -1;
}

// An unset or unknown id falls back to the default slot, and a slot without a font reports scales
// of 1.
void FONTS_getLogicalFont(int id, int* slot, float* scaleX, float* scaleY) {
  int s = id >= 0 && id < FONTS_LOGICAL ? g_fonts.logical[id] : -1;
  if (s < 0) s = FONTS_DEFAULT_SLOT;
  if (slot) *slot = s;
  const TEXT_FONT* font = FONTS_getFont(s);
  if (scaleX) *scaleX = font ? TEXT_getfontfloat(font, TEXT_VALUE_SCALEX) : 1.0f;
  if (scaleY) *scaleY = font ? TEXT_getfontfloat(font, TEXT_VALUE_SCALEY) : 1.0f;
}

// Unbinding frees nothing: a slot bound again before FONTS_releaseUnbound keeps a file of the same
// name without rereading it, and the slots still unbound are released there.
void FONTS_unbindAll() {
  for (int slot = 0; slot < FONTS_DEFAULT_SLOT; ++slot) g_fonts.slots[slot].bound = 0;
}

void FONTS_releaseUnbound() {
  for (int slot = 0; slot < FONTS_DEFAULT_SLOT; ++slot)
    if (!g_fonts.slots[slot].bound) FONTS_release(slot);
}

void FONTS_release(int slot) {
  if (slot < 0 || slot >= FONTS_DEFAULT_SLOT) return;
  Slot& s = g_fonts.slots[slot];
  // Only a font made from the slot's own file is released: the built-in font and a caller's record
  // live on in the other slots that hold them.
  if (s.file) {
    // The font was made from the file's memory, so it has to go before the file.
    TEXT_releasefont(s.font);
    FILEIO_free(s.file);
  }
  // Clearing the hash and the file makes the next binding of the same name load it afresh.
  s = Slot{};
  if (g_fonts.current == slot) g_fonts.current = FONTS_DEFAULT_SLOT;
}

void FONTS_releaseAll() {
  for (int slot = 0; slot < FONTS_DEFAULT_SLOT; ++slot) FONTS_release(slot);
  g_fonts.current = FONTS_DEFAULT_SLOT;
}

// Afterwards the default slot has no font, so FONTS_init has to run before text is drawn again.
void FONTS_shutdown() {
  FONTS_releaseAll();
  // The built-in font belongs to the text renderer, which releases it at exit; this table forgets it.
  g_fonts.slots[FONTS_DEFAULT_SLOT] = Slot{};
  g_fonts.defaultFont = nullptr;
}

void FONTS_openQueue() { g_fonts.queueOpen = 1; }

// Closes the queue and drops its lines undrawn.
void FONTS_resetQueue() {
  g_fonts.queueOpen = 0;
  g_fonts.narrow.count = g_fonts.wide.count = 0;
}

// Uses slot 0's font as it is now, not as it was when the lines were queued. Wide lines go first,
// so narrow ones land on top whatever the order of the calls. The reset also closes the queue, so
// it has to be opened again before further text will wait.
void FONTS_flushQueue() {
  TEXT_FONT* font = g_fonts.slots[0].font ? g_fonts.slots[0].font : g_fonts.defaultFont;
  if (font) {
    drawQueue(font, g_fonts.wide);
    drawQueue(font, g_fonts.narrow);
  }
  FONTS_resetQueue();
}

bool FONTS_isQueueOpen() { return g_fonts.queueOpen != 0; }
int32_t FONTS_queuedLines(bool wide) { return wide ? g_fonts.wide.count : g_fonts.narrow.count; }

// Bitmap-font text: fonts ("FNTF" records, used in place), glyph lookup with a case fall-back and a
// stand-by glyph, kerning, layout of 8-bit and 16-bit strings handed to drawing hooks that the game
// installs, measuring, the built-in default font and word wrap. The renderer itself draws nothing.
//
// A font is outside data: TEXT_checkfont validates a whole font against its size (header, glyph table,
// kerning table, glyph bitmap) before anything reads it; every other routine takes a checked font.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/shape/shape.h"

// Font record (little-endian; offsets from its first byte):
//   0x00 "FNTF", 0x04 u32 size, 0x08 u16 (not read), 0x0A u16 glyph count, 0x0C u32 flags
//   (0x40000 = 16-byte glyph records with their own kerning lists), 0x10 u16 (not read), 0x12 and 0x13
//   line-step bytes (a newline advances by their sum), 0x14 u32 glyph table offset, 0x18 u32 kerning
//   table offset, 0x1C u32 glyph bitmap offset (a SHAPE record), 0x20.. the value slots below.
struct TEXT_FONT {
  uint8_t bytes[0x80];
};

// Glyph record (12 bytes, or 16 with flag 0x40000), sorted by code:
//   0 u16 code, 2 width, 3 height, 4 u16 cell x, 6 u16 cell y, 8 i8 advance, 9 i8 x offset,
//   10 i8 y offset, 11 kerning pair count, [12 u16 first pair, 14 i16 advance].
struct TEXT_GLYPH {
  uint8_t bytes[12];
};

constexpr uint32_t TEXT_FLAG_WIDEGLYPHS = 0x40000;
constexpr int TEXT_HEADERSIZE = 0x80;
constexpr int TEXT_PRINTFBUFFER = 8192;
constexpr int TEXT_BATCH = 128;
// Longest text the word wrap works on (units, without the terminator); longer text is returned as it is.
constexpr int TEXT_WRAPMAX = 2047;

// Value slots from 0x20 (TEXT_getfontvalue index).
enum : int {
  TEXT_VALUE_COLOUR = 0,      // 0x20 ARGB
  TEXT_VALUE_LINEHEIGHT = 1,  // 0x24
  TEXT_VALUE_DEPTH = 2,       // 0x28 f32
  TEXT_VALUE_W = 3,           // 0x2C f32
  TEXT_VALUE_TEXELX = 4,      // 0x30 f32
  TEXT_VALUE_TEXELY = 5,      // 0x34 f32
  TEXT_VALUE_SCALEX = 6,      // 0x38 f32
  TEXT_VALUE_SCALEY = 7,      // 0x3C f32
  TEXT_VALUE_INVWIDTH = 8,    // 0x40 f32
  TEXT_VALUE_INVHEIGHT = 9,   // 0x44 f32
  TEXT_VALUE_RENDER0 = 10,    // 0x48
  TEXT_VALUE_RENDER1 = 11,    // 0x4C
  TEXT_VALUE_SPACING = 12,    // 0x50 f32
  TEXT_VALUE_RUNTIME = 13,    // 0x54..0x7F: slots of the hooks
  TEXT_VALUE_COUNT = 24,
};

typedef void (*TEXT_DRAWGLYPHFN)(TEXT_FONT* font, const TEXT_GLYPH* glyph, float x, float y);
typedef void (*TEXT_FONTFN)(TEXT_FONT* font);
typedef int (*TEXT_RELEASEFN)(TEXT_FONT* font);

struct TEXT_HOOKS {
  TEXT_DRAWGLYPHFN drawGlyph;
  TEXT_FONTFN begin;
  TEXT_FONTFN end;
  TEXT_FONTFN prepare;
  TEXT_RELEASEFN release;
};

struct TEXT_GLYPHPOS {
  const TEXT_GLYPH* glyph;
  float x, y;
};

typedef void (*TEXT_BATCHFN)(TEXT_FONT* font, const TEXT_GLYPHPOS* glyphs, int count);
typedef void (*TEXT_BATCHUSERFN)(TEXT_FONT* font, const TEXT_GLYPHPOS* glyphs, int count, uintptr_t caller,
                                 bool first);
struct TEXT_BATCHHOOKS {
  uint32_t size;  // bytes of the record, this field included
  TEXT_BATCHFN draw;
  void* unused;
  TEXT_BATCHUSERFN drawUser;
};

// ---------------------------------------------------------------------------------------------------
// Fonts

// True when the font data of `size` bytes is whole and consistent; otherwise a reason in message.
bool TEXT_checkfont(const void* data, size_t size, char* message, size_t messageSize);
// The data as a font when it passes the check, else null (the reason goes to the alert channel).
TEXT_FONT* TEXT_loadfont(void* data, size_t size);

uint16_t TEXT_glyphcount(const TEXT_FONT* font);
uint32_t TEXT_fontflags(const TEXT_FONT* font);
const TEXT_GLYPH* TEXT_glyphat(const TEXT_FONT* font, int index);
const SHAPE* TEXT_fontbitmap(const TEXT_FONT* font);
uint32_t TEXT_getfontvalue(const TEXT_FONT* font, int index);
float TEXT_getfontfloat(const TEXT_FONT* font, int index);
void TEXT_setfontvalue(TEXT_FONT* font, int index, uint32_t value);
void TEXT_setfontfloat(TEXT_FONT* font, int index, float value);
uint32_t TEXT_getlineheight(const TEXT_FONT* font);

// Glyph fields.
int TEXT_glyphcode(const TEXT_GLYPH* g);
int TEXT_glyphwidth(const TEXT_GLYPH* g);
int TEXT_glyphheight(const TEXT_GLYPH* g);
int TEXT_glyphcellx(const TEXT_GLYPH* g);
int TEXT_glyphcelly(const TEXT_GLYPH* g);
int TEXT_glyphxoffset(const TEXT_GLYPH* g);
int TEXT_glyphyoffset(const TEXT_GLYPH* g);
int TEXT_glyphadvance(const TEXT_FONT* font, const TEXT_GLYPH* g);

// ---------------------------------------------------------------------------------------------------
// Hooks and the default font

void TEXT_sethooks(const TEXT_HOOKS* hooks);
void TEXT_setbatchhooks(const TEXT_BATCHHOOKS* hooks);
TEXT_FONT* TEXT_initfont(TEXT_FONT* font);
int TEXT_releasefont(TEXT_FONT* font);
void TEXT_initbuiltinfont();
void TEXT_releasedefaultfont();
TEXT_FONT* TEXT_defaultfont();  // null until created
// The built-in font's record (a writable copy, prepared or not).
TEXT_FONT* TEXT_builtinfont();

// ---------------------------------------------------------------------------------------------------
// Layout

const TEXT_GLYPH* TEXT_findglyph(const TEXT_FONT* font, int code);
int TEXT_swapcase(int code);
int TEXT_kerning(const TEXT_FONT* font, const TEXT_GLYPH* glyph, int preceding);

void TEXT_drawstring(TEXT_FONT* font, float x, float y, const char* text);
void TEXT_drawstringw(TEXT_FONT* font, float x, float y, const uint16_t* text);
void TEXT_drawstringuser(TEXT_FONT* font, uintptr_t caller, const char* text);
void TEXT_drawstringuserw(TEXT_FONT* font, uintptr_t caller, const uint16_t* text);
void TEXT_printf(TEXT_FONT* font, float x, float y, const char* format, ...) __attribute__((format(printf, 4, 5)));

void TEXT_measurestring(const TEXT_FONT* font, const char* text, float* left, float* top, float* width,
                        float* height);
void TEXT_measurestringw(const TEXT_FONT* font, const uint16_t* text, float* left, float* top, float* width,
                         float* height);

namespace RCMP {
// Inserts line breaks so that every line fits the width. *result is the text itself (allocated false)
// when it already fits, else a new block from the movie library's allocation hook (allocated true).
void WordWrapString(const TEXT_FONT* font, float width, const char* text, const char** result, bool* allocated);
void WordWrapString(const TEXT_FONT* font, float width, const uint16_t* text, const uint16_t** result,
                    bool* allocated);
}  // namespace RCMP

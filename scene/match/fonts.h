// The in-game fonts: ten font slots of the platform's bitmap-font text renderer, one of them current,
// thirty logical font ids mapped to slots, and a per-frame queue of slot-0 text lines that the scene
// draws at the layer its file chooses (so queued text lies over the 3-D scene).
//
// Slot 9 always holds the renderer's built-in font and stands in for every slot without a font. A slot
// bound from a file owns the file's data and the font made from it; a font file is outside data and is
// checked whole before use: a damaged one is refused with a message and the slot takes the built-in
// font. A slot given a font record by its caller does not own it.
//
// The queue keeps 40 lines of each width (8-bit and 16-bit text), each cut to 50 characters; a line
// that does not fit is drawn at once.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "platform/text/text.h"

constexpr int FONTS_SLOTS = 10;
constexpr int FONTS_DEFAULT_SLOT = 9;
constexpr int FONTS_LOGICAL = 30;
constexpr int FONTS_QUEUE_LINES = 40;
constexpr int FONTS_QUEUE_TEXT = 50;

// Clears every slot, maps every logical font to the default, makes the built-in font slot 9's and slot 9
// current.
void FONTS_init();
// Binds a slot (0-8) and makes it current: with a file name, the font of that file (loaded once: the
// same name again keeps the slot's font); without, the given font record or, with none, the built-in
// font. A slot outside 0-8 is refused.
void FONTS_setSlot(const char* file, int slot, TEXT_FONT* font = nullptr);
// The slot becomes current, or slot 9 when that slot is not bound.
void FONTS_selectSlot(int slot);
int32_t FONTS_getCurrentSlot();
// The slot's font; null for a slot without one or outside 0-9.
TEXT_FONT* FONTS_getFont(int slot);
// Whether the slot is bound, and the DJB2 hash of the file it was bound from (0 without one).
bool FONTS_isBound(int slot);
uint32_t FONTS_getNameHash(int slot);
// The DJB2 hash of a file name (seed 5381, hash x 33 + character).
uint32_t FONTS_hashName(const char* name);

TEXT_FONT* FONTS_setColour(int slot, uint32_t colour);
int32_t FONTS_getLineHeight(int slot);
float FONTS_measure(int slot, const char* text);
float FONTS_measureW(int slot, const uint16_t* text);

// Draws with the current slot's font; slot 0's lines are queued while the queue is open.
void FONTS_draw(int32_t x, int32_t y, uint32_t colour, const char* text);
void FONTS_drawW(int32_t x, int32_t y, uint32_t colour, const uint16_t* text);
// Draws at once with the current slot's scale pair replaced for this text.
void FONTS_drawScaled(int32_t x, int32_t y, uint32_t colour, const uint16_t* text, float scaleX, float scaleY);

// Logical ids 0-29; another id is ignored (set) or answers slot 9 (get).
void FONTS_setLogicalFont(int id, int slot);
void FONTS_getLogicalFont(int id, int* slot, float* scaleX, float* scaleY);

// Slots 0-8 become unbound; FONTS_releaseUnbound then releases every unbound slot's font and file.
void FONTS_unbindAll();
void FONTS_releaseUnbound();
void FONTS_release(int slot);
// Releases slots 0-8; slot 9 becomes current.
void FONTS_releaseAll();
void FONTS_shutdown();

// Text rendered into a texture image (player names and numbers on kits): the text, measured with the
// current slot's font, is drawn as coverage into a temporary 8-bit image, glyph by glyph from the font's
// glyph image; then placed into the target centred (shifted by x, y) when it fits, else resampled to the
// target's size with filtering. The target takes the coverage in its own format: 4-bit and 8-bit
// targets the coverage itself, 16-bit (4444) and 32-bit targets as alpha over the colour. False for a
// target of another format, an empty text or a text without a glyph.
bool FONTS_renderStringToImage(SHAPE* target, const uint16_t* text, int32_t x, int32_t y, uint32_t colour);
// The source's coverage resampled into the target's rectangle (x, y, width, height), stepping through
// the source in 16.16 fixed point; with filtering the four neighbouring source pixels are blended.
void FONTS_scaleImage(SHAPE* target, const SHAPE* source, int32_t x, int32_t y, int32_t width, int32_t height,
                      bool filter, uint32_t colour = 0xFFFFFFFFu);

// The text queue: opened by each match frame; reset (scene binding 177) and flushed (binding 178) by the
// scene. The flush draws the queued 16-bit lines, then the 8-bit ones, with slot 0's font, and closes it.
void FONTS_openQueue();
void FONTS_resetQueue();
void FONTS_flushQueue();
bool FONTS_isQueueOpen();
int32_t FONTS_queuedLines(bool wide);

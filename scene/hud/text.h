// The HUD's text: string shapes and the two deferred lists.
//
// Texts that change rarely (team names, player names, goal counts) are string shapes: each keeps its
// text and, in the font-engine back end, a rectangle of one shared atlas texture that it is rasterised
// into once; setting the same text again changes nothing. Texts that change every frame (the clock,
// counts) are queued as plain text. Shapes and texts are queued during the HUD pass with the 2-D
// transform and colour of the moment, and HUD_flushText draws them together at its end, above every
// HUD picture.
//
// Two back ends, chosen by "VYT_FONT_MODE": non-zero, shapes are rasterised by the font engine that the
// layer above installs (HUD_setFontEngine) into the atlas and drawn as textured quads; zero, the atlas
// keeps only positions and the shapes are drawn with the in-game bitmap fonts (scene/match/fonts.h).
//
// A full list drops what is queued beyond it (96 shapes, 16 texts a frame); a full atlas gives no shape
// (callers draw on without it); an image the engine cannot make leaves a 0 x 0 shape that draws nothing.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "foundation/system/string.h"
#include "scene/core/overlay.h"

struct SHAPE;

constexpr int32_t HUD_SHAPE_LIST = 96;
constexpr int32_t HUD_TEXT_LIST = 16;
constexpr int32_t HUD_ATLAS_ENTRIES = 96;
constexpr int32_t HUD_ATLAS_WIDTH = 512;
// The font slot of the deferred texts and of every measure in the bitmap back end.
constexpr int HUD_FONT_SLOT = 9;
// The longest text a deferred entry or a shape's wide copy keeps (longer text is cut).
constexpr int32_t HUD_TEXT_CHARS = 63;

enum HudAlign : int32_t { HUD_ALIGN_LEFT = 0, HUD_ALIGN_CENTRE = 1, HUD_ALIGN_RIGHT = 2 };

// The font engine of the layer above (the user-interface runtime's font renderer). Both calls take
// UTF-16 text with a terminating zero; style is the font engine's style code (1, 2 or 4; 0 none).
struct HudFontEngine {
  // The size of the text's image at the font size; false when it cannot be measured.
  bool (*measure)(const uint16_t* text, int32_t size, int32_t style, int32_t* width, int32_t* height) = nullptr;
  // Renders the text white into 16-bit ARGB 4444 pixels: `pixels` is the top-left of a box of
  // boxWidth x boxHeight pixels in rows of `pitch` bytes, and nothing is written outside it. The image's
  // own size goes to width and height (it may exceed the box: the rest is cut). False when no image is
  // made.
  bool (*render)(const uint16_t* text, int32_t size, int32_t style, uint8_t* pixels, int32_t pitch, int32_t boxWidth,
                 int32_t boxHeight, int32_t* width, int32_t* height) = nullptr;
};
// Copies the engine; null removes it (then measures are 0 x 0 and no image is made).
void HUD_setFontEngine(const HudFontEngine* engine);
// Whether the font-engine back end is chosen: "VYT_FONT_MODE" non-zero and an engine installed (without
// one the bitmap fonts draw the shapes rather than leave every name and count empty).
bool HUD_isFontEngineMode();

class StringShapeAtlas;

// One text of the atlas.
class StringShape {
 public:
  StringShape() = default;
  virtual ~StringShape() = default;
  StringShape(const StringShape&) = delete;
  StringShape& operator=(const StringShape&) = delete;
  // Marks the shape dirty and measures its text (0 x 0 without a font size or text).
  virtual void Measure();

  // Changes the text only when it differs; null empties the shape.
  void SetText(const char* text);
  void SetStyle(int32_t style);
  void SetFontSize(int32_t size);
  const char* Text() const { return text.c_str(); }
  const uint16_t* Wide() const { return wide; }

  System::STRING text;
  uint16_t wide[HUD_TEXT_CHARS + 1] = {};
  int32_t style = 0;     // 0 none; 1, 2, 3 the engine's style codes 1, 2, 4
  int32_t fontSize = 0;  // 14 or 18 in the HUD
  int32_t flags = 0;
  int32_t width = 0, height = 0;  // measured size in canvas units
  float texture[4] = {};          // left, top, right, bottom coordinates inside the atlas
  StringShapeAtlas* owner = nullptr;
  bool dirty = true;
  int32_t x = 0, y = 0;                            // top-left inside the atlas
  int32_t reservedWidth = 0, reservedHeight = 0;   // the room kept for it
};

class StringShapeAtlas {
 public:
  StringShapeAtlas() = default;
  ~StringShapeAtlas() { Release(); }
  StringShapeAtlas(const StringShapeAtlas&) = delete;
  StringShapeAtlas& operator=(const StringShapeAtlas&) = delete;

  // Releases any previous content, then `capacity` free entries; false when memory is short.
  bool Init(const char* name, int32_t capacity, int32_t width);
  // The entry at the next free index, or the first free one; null when the next free index has
  // reached the capacity. Marks it in use and dirty with its reserved size and drops the texture, so
  // that the next use packs everything again.
  StringShape* Allocate(int32_t reservedWidth, int32_t reservedHeight);
  // A shape of the text's measured size (at least minWidth x minHeight) with its font size, flags and
  // style.
  StringShape* Create(const char* text, int32_t fontSize, int32_t flags, int32_t style, int32_t minWidth = 0,
                      int32_t minHeight = 0);
  // Packs (when no texture exists) and renders what is dirty; the texture, or null when none can be
  // made. `created` tells whether a new texture was made.
  SHAPE* GetTexture(bool* created = nullptr);
  void Release();

  int32_t Capacity() const { return capacity_; }
  int32_t Width() const { return textureWidth_; }
  int32_t Height() const { return textureHeight_; }
  SHAPE* Texture() const { return texture_; }
  // Entries rasterised since Init (each render of one entry counts).
  int32_t RenderCount() const { return renders_; }
  StringShape* Entry(int32_t i) { return i >= 0 && i < capacity_ ? &entries_[i] : nullptr; }

 private:
  void Pack();
  void Render(StringShape& s);

  int32_t capacity_ = 0;
  int32_t width_ = 0;
  int32_t nextFree_ = 0;
  StringShape* entries_ = nullptr;
  SHAPE* texture_ = nullptr;
  int32_t textureWidth_ = 0, textureHeight_ = 0;
  int32_t renders_ = 0;
};

// The text's size in canvas units at the font size: the font engine's in its back end, else the HUD
// slot's text width + 2 and line height + 2.
void HUD_measureText(const char* text, int32_t fontSize, int32_t* width, int32_t* height);

// --- The deferred lists ---------------------------------------------------------------------------

// The lists (96 shapes, 16 texts) and the atlas object; false when memory is short (the lists are then
// null and nothing is queued).
bool HUD_createTextBuffers();
void HUD_releaseTextBuffers();
StringShapeAtlas* HUD_getAtlas();

// (x, y) and the colour are taken through the current 2-D transform and colour; alignment moves x by
// the width (centred: half of it).
void HUD_queueShape(float x, float y, uint32_t colour, int32_t alignment, const StringShape* shape);
void HUD_queueText(float x, float y, uint32_t colour, int32_t alignment, const uint16_t* text);
void HUD_drawText(float x, float y, uint32_t colour, int32_t alignment, const System::STRING& text);
void HUD_drawTextUtf8(float x, float y, uint32_t colour, int32_t alignment, const char* text);
// Draws both lists and empties them.
void HUD_flushText();
int32_t HUD_queuedShapes();
int32_t HUD_queuedTexts();
// Entry i of the lists as queued (mapped corners and combined colour); false outside.
bool HUD_getQueuedShape(int32_t i, float corners[4], uint32_t* colour, const StringShape** shape);
bool HUD_getQueuedText(int32_t i, float* x, float* y, uint32_t* colour, const uint16_t** text);

// UTF-8 to UTF-16, cut to capacity - 1 units, always terminated; answers the units written.
int32_t HUD_toWide(const char* text, uint16_t* out, int32_t capacity);

// --- The HUD's own shapes -------------------------------------------------------------------------

constexpr int32_t HUD_NAMEBAR_SHAPES = 11;
// The shapes HUD_init makes in the atlas: the two goal counts (font size 18), each team's short name
// and name, a name-bar name and a shirt number for each of the first eleven squad players whose line-up
// slot is below 32 (font size 14; a team's name shapes all keep the room of its widest and tallest
// name, at least 160 units wide), and the replay and highlights captions (texts 784, 5756). Null where
// the atlas had no room.
struct HudShapes {
  StringShape* goals[2];
  StringShape* shortNames[2];
  StringShape* names[2];
  StringShape* nameBars[2][HUD_NAMEBAR_SHAPES];
  StringShape* numbers[2][HUD_NAMEBAR_SHAPES];
  int32_t nameBarEntry[2][HUD_NAMEBAR_SHAPES];  // the team-sheet entry of each, -1 none
  StringShape* captions[2];
};
// Makes the shapes from the team sheets (after HUD_createTextBuffers and the atlas's Init).
void HUD_createShapes();
void HUD_forgetShapes();
const HudShapes& HUD_getShapes();
// The goal counts from the score texts and the short names from the team sheets (a shape whose text is
// unchanged stays as it is).
void HUD_refreshTeamShapes();

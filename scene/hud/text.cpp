// The HUD's string shapes, their atlas and the deferred lists (scene/hud/text.h).
#include "scene/hud/text.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/system/tunable.h"
#include "platform/shape/shape.h"
#include "scene/core/sgr.h"
#include "scene/match/fonts.h"

namespace {

// Turns HUD strings into drawing at the end of the HUD pass. A shape's setters measure it and mark
// it dirty; callers queue shapes and plain texts, whose position and colour are fixed at that
// moment, and HUD_flushText draws and empties both queues. With a font engine, the flush has the
// atlas pack and render what is dirty, then draws quads from one sheet; otherwise the shapes' wide
// text goes to the bitmap fonts. The queues live in g_text, so HUD_createTextBuffers must come
// before queueing, and a queued shape must outlive the flush because only its pointer is kept.
Tunable<int32_t> kVytFontMode{"VYT_FONT_MODE", 0};

HudFontEngine g_engine;

// Corners and colour are final once queued, but the image size and atlas coordinates are read
// through the pointer at the flush.
struct QueuedShape {
  float x0, y0, x1, y1;
  uint32_t colour;
  const StringShape* shape;
};
// Holds its own copy of the text, so the caller's buffer may be temporary, as the stack array in
// HUD_drawTextUtf8 is.
struct QueuedText {
  float x, y;
  uint32_t colour;
  uint16_t text[HUD_TEXT_CHARS + 1];
};

struct TextState {
  QueuedShape* shapes = nullptr;
  QueuedText* texts = nullptr;
  int32_t shapeCount = 0, textCount = 0;
  StringShapeAtlas* atlas = nullptr;
  RM2D::Sheet* atlasSheet = nullptr;  // "Effects::IndicatorStrings", over the atlas texture
};
TextState g_text;

// The engine's style code of a shape style (1, 2, 3 -> 1, 2, 4).
int32_t engineStyle(int32_t style) { return style == 3 ? 4 : style == 1 || style == 2 ? style : 0; }

// The smallest power of two not below v, stopping at 16384: 33 gives 64, 512 stays 512, and
// anything above 16384 still gives 16384.
int32_t powerOfTwo(int32_t v) {
  int32_t p = 1;
  while (p < v && p < (1 << 14)) p <<= 1;
  return p;
}

// The canvas-to-screen factors that the bitmap fonts are drawn with.
void screenScale(float* sx, float* sy) {
  *sx = SGR_getScreenWidth() / 640.0f * (SGR_isWidescreen() ? 0.75f : 1.0f);
  *sy = SGR_getScreenHeight() / 480.0f;
}

}  // namespace

// Measures and renders nothing by itself: existing shapes keep their size until their next Measure
// or render.
void HUD_setFontEngine(const HudFontEngine* engine) { g_engine = engine ? *engine : HudFontEngine{}; }
// Without an engine to ask the shapes would all be empty: the bitmap fonts draw them instead.
bool HUD_isFontEngineMode() { return kVytFontMode.Get() != 0 && g_engine.measure && g_engine.render; }

int32_t HUD_toWide(const char* text, uint16_t* out, int32_t capacity) {
  if (!out || capacity <= 0) return 0;
  int32_t n = 0;
  const char* cursor = text ? text : "";
  // Leaves one unit for the terminator. A code point above 0xFFFF becomes a single '?', so each
  // one takes exactly one unit.
  while (*cursor && n < capacity - 1) {
    const uint32_t c = System::STRING::DecodeUtf8(&cursor);
    out[n++] = static_cast<uint16_t>(c > 0xFFFF ? '?' : c);
  }
  out[n] = 0;
  return n;
}

void HUD_measureText(const char* text, int32_t fontSize, int32_t* width, int32_t* height) {
  int32_t w = 0, h = 0;
  if (HUD_isFontEngineMode()) {
    uint16_t wide[HUD_TEXT_CHARS + 1];
    HUD_toWide(text, wide, HUD_TEXT_CHARS + 1);
    // A failed measure may already have written one of the two sizes, so both are reset.
    if (!g_engine.measure || !g_engine.measure(wide, fontSize, 0, &w, &h)) w = h = 0;
  } else {
    // The bitmap slot has one size, so fontSize plays no part in this branch.
    w = static_cast<int32_t>(FONTS_measure(HUD_FONT_SLOT, text ? text : "")) + 2;
    h = FONTS_getLineHeight(HUD_FONT_SLOT) + 2;
  }
  if (width) *width = w < 0 ? 0 : w;
  if (height) *height = h < 0 ? 0 : h;
}

// --- Shapes ---------------------------------------------------------------------------------------

void StringShape::Measure() {
  // Set even when the size comes out the same: different text of equal size still needs new
  // pixels.
  dirty = true;
  if (fontSize >= 1 && !text.Empty()) {
    HUD_measureText(text.c_str(), fontSize, &width, &height);
  } else {
    width = height = 0;
  }
}

void StringShape::SetText(const char* value) {
  if (!value) value = "";
  // This early return is what saves a render, because Measure marks the shape dirty
  // unconditionally.
  if (std::strcmp(text.c_str(), value) == 0) return;
  text = value;
  HUD_toWide(value, wide, HUD_TEXT_CHARS + 1);
  Measure();
}

void StringShape::SetStyle(int32_t value) {
  if (value == style) return;
  style = value;
  // Needed for its dirty mark: the new style reaches the pixels only when the atlas renders the
  // shape again.
  Measure();
}

void StringShape::SetFontSize(int32_t value) {
  if (value == fontSize) return;
  fontSize = value;
  Measure();
}

// --- The atlas ------------------------------------------------------------------------------------

bool StringShapeAtlas::Init(const char*, int32_t capacity, int32_t width) {
  // Deletes the old entries, so StringShape pointers from an earlier Init must no longer be used
  // or remain queued.
  Release();
  if (capacity <= 0) return false;
  entries_ = new (std::nothrow) StringShape[capacity];
  if (!entries_) return false;
  capacity_ = capacity;
  width_ = width;
  return true;
}

StringShape* StringShapeAtlas::Allocate(int32_t reservedWidth, int32_t reservedHeight) {
  if (!entries_ || nextFree_ >= capacity_) return nullptr;
  StringShape* s = &entries_[nextFree_];
  // The entry at the running index is already taken, so the first one without an owner serves
  // instead.
  if (s->owner) {
    s = nullptr;
    for (int32_t i = 0; i < capacity_ && !s; ++i)
      if (!entries_[i].owner) s = &entries_[i];
    if (!s) return nullptr;
  }
  // Advances whichever entry was chosen, so at most capacity_ allocations succeed between two
  // calls of Init.
  ++nextFree_;
  s->owner = this;
  s->dirty = true;
  s->reservedWidth = std::max(reservedWidth, 0);
  s->reservedHeight = std::max(reservedHeight, 0);
  // A new entry changes the packing: everything is placed and rendered again at the next use.
  if (texture_) {
    SHAPE_free(texture_);
    texture_ = nullptr;
  }
  return s;
}

StringShape* StringShapeAtlas::Create(const char* text, int32_t fontSize, int32_t flags, int32_t style,
                                      int32_t minWidth, int32_t minHeight) {
  int32_t w = 0, h = 0;
  HUD_measureText(text, fontSize, &w, &h);
  // The room is fixed here for the shape's lifetime in the atlas. Text set later that is wider
  // gets cut to it by Render, so minWidth and minHeight are the way to leave space for growth.
  StringShape* s = Allocate(std::max(w, minWidth), std::max(h, minHeight));
  if (!s) return nullptr;
  // The fields are set directly rather than through the setters, so that one Measure at the end
  // covers them all.
  s->fontSize = fontSize;
  s->flags = flags;
  s->style = style;
  s->text = text ? text : "";
  HUD_toWide(text, s->wide, HUD_TEXT_CHARS + 1);
  s->Measure();
  return s;
}

// Places the entries in index order, left to right in rows, with one texel between neighbours. It
// uses the reserved sizes rather than the measured ones, so a text change never moves an entry. On
// failure texture_ stays null and the next GetTexture tries again.
void StringShapeAtlas::Pack() {
  // Rows start one texel in, so the texture is one wider than the widest entry (an entry as wide as
  // the configured width would otherwise run past the edge).
  int32_t width = width_;
  for (int32_t i = 0; i < capacity_; ++i)
    if (entries_[i].owner) width = std::max(width, entries_[i].reservedWidth + 1);
  width = powerOfTwo(width);
  int32_t x = 1, y = 1, rowHeight = 0;
  for (int32_t i = 0; i < capacity_; ++i) {
    StringShape& s = entries_[i];
    if (!s.owner) continue;
    // Starts a new row when the entry and the texel after it no longer fit. At width 512, a 300 x
    // 20 entry goes to x = 1 and leaves x at 302; a second one 300 wide finds 512 - 300 - 1 = 211
    // < 302 and goes to x = 1, y = 1 + 20 + 1 = 22.
    if (width - s.reservedWidth - 1 < x) {
      x = 1;
      y += rowHeight + 1;
      rowHeight = 0;
    }
    s.x = x;
    s.y = y;
    rowHeight = std::max(rowHeight, s.reservedHeight);
    x += s.reservedWidth + 1;
  }
  // With that second entry 10 high, 22 + 10 + 1 = 33 rounds up to 64.
  const int32_t height = powerOfTwo(y + rowHeight + 1);
  texture_ = SHAPE_create(width, height, 4444, 0, 0, 0, 0, 0);
  if (!texture_) return;
  // Render writes only inside the entries' boxes, so the gaps between them stay transparent from
  // this clear.
  std::memset(SHAPE_pixels(texture_), 0, static_cast<size_t>(SHAPE_pitch(texture_)) * height);
  textureWidth_ = width;
  textureHeight_ = height;
}

// Needs a texture, and the position that Pack gave the entry. Replaces the measured size with the
// size really drawn and updates the atlas coordinates to match.
void StringShapeAtlas::Render(StringShape& s) {
  uint8_t* pixels = SHAPE_pixels(texture_);
  const int32_t pitch = SHAPE_pitch(texture_);
  // The room kept for the entry, inside the texture.
  const int32_t boxWidth = std::min(s.reservedWidth, textureWidth_ - s.x);
  const int32_t boxHeight = std::min(s.reservedHeight, textureHeight_ - s.y);
  // Two bytes a pixel (ARGB 4444), while the pitch is already in bytes.
  uint8_t* at = pixels + static_cast<size_t>(s.y) * pitch + static_cast<size_t>(s.x) * 2;
  // Wipes the previous image first, or a shorter text would keep the tail of the longer one.
  for (int32_t row = 0; row < boxHeight; ++row) std::memset(at + static_cast<size_t>(row) * pitch, 0, boxWidth * 2);
  int32_t w = 0, h = 0;
  if (boxWidth > 0 && boxHeight > 0 && g_engine.render &&
      g_engine.render(s.wide, s.fontSize, engineStyle(s.style), at, pitch, boxWidth, boxHeight, &w, &h)) {
    // Only what was copied is drawn: an image larger than its room would show its neighbours.
    s.width = std::clamp(w, 0, boxWidth);
    s.height = std::clamp(h, 0, boxHeight);
  } else {
    // The flush skips a 0 x 0 shape. The dirty mark is cleared all the same, so a failed render is
    // not repeated until the shape changes or the atlas is packed again.
    s.width = s.height = 0;
  }
  ++renders_;
  s.dirty = false;
  const float W = static_cast<float>(textureWidth_), H = static_cast<float>(textureHeight_);
  // For example, an image 21 wide at x = 1 in a texture 512 wide runs from 1/512 to 22/512.
  s.texture[0] = s.x / W;
  s.texture[1] = s.y / H;
  s.texture[2] = (s.x + s.width) / W;
  s.texture[3] = (s.y + s.height) / H;
}

SHAPE* StringShapeAtlas::GetTexture(bool* created) {
  if (created) *created = false;
  if (!entries_) return nullptr;
  const bool fresh = !texture_;
  if (fresh) {
    Pack();
    if (!texture_) return nullptr;
    if (created) *created = true;
  }
  // A fresh texture is blank, so entries that are not dirty must be rendered into it as well.
  for (int32_t i = 0; i < capacity_; ++i)
    if (entries_[i].owner && (fresh || entries_[i].dirty)) Render(entries_[i]);
  return texture_;
}

void StringShapeAtlas::Release() {
  delete[] entries_;
  entries_ = nullptr;
  if (texture_) SHAPE_free(texture_);
  texture_ = nullptr;
  capacity_ = nextFree_ = 0;
  textureWidth_ = textureHeight_ = 0;
  renders_ = 0;
}

// --- The deferred lists ---------------------------------------------------------------------------

bool HUD_createTextBuffers() {
  HUD_releaseTextBuffers();
  g_text.shapes = new (std::nothrow) QueuedShape[HUD_SHAPE_LIST];
  g_text.texts = new (std::nothrow) QueuedText[HUD_TEXT_LIST];
  // The atlas has no entries yet: Allocate and GetTexture give null until its Init has run.
  g_text.atlas = new (std::nothrow) StringShapeAtlas;
  return g_text.shapes && g_text.texts && g_text.atlas;
}

void HUD_releaseTextBuffers() {
  // Goes before the atlas, which frees the texture that this sheet was made over.
  if (g_text.atlasSheet) RM2D_destroySheet(g_text.atlasSheet);
  delete[] g_text.shapes;
  delete[] g_text.texts;
  delete g_text.atlas;
  g_text = TextState{};
}

StringShapeAtlas* HUD_getAtlas() { return g_text.atlas; }

void HUD_queueShape(float x, float y, uint32_t colour, int32_t alignment, const StringShape* shape) {
  if (!g_text.shapes || !shape || g_text.shapeCount >= HUD_SHAPE_LIST) return;
  // Alignment is applied before the transform, so the shift scales with the shape. A width of 21
  // centred on x = 0 spans -10.5 to 10.5, and a translation by 100 then makes that 89.5 to 110.5.
  if (alignment == HUD_ALIGN_CENTRE) x -= shape->width * 0.5f;
  else if (alignment == HUD_ALIGN_RIGHT) x -= static_cast<float>(shape->width);
  QueuedShape& q = g_text.shapes[g_text.shapeCount++];
  RM2D_transformPoint(x, y, &q.x0, &q.y0);
  RM2D_transformPoint(x + shape->width, y + shape->height, &q.x1, &q.y1);
  q.colour = RM2D_applyColour(colour);
  q.shape = shape;
}

void HUD_queueText(float x, float y, uint32_t colour, int32_t alignment, const uint16_t* text) {
  if (!g_text.texts || !text || g_text.textCount >= HUD_TEXT_LIST) return;
  if (alignment != HUD_ALIGN_LEFT) {
    const float width = FONTS_measureW(HUD_FONT_SLOT, text);
    x -= alignment == HUD_ALIGN_CENTRE ? width * 0.5f : width;
  }
  QueuedText& q = g_text.texts[g_text.textCount++];
  RM2D_transformPoint(x, y, &q.x, &q.y);
  q.colour = RM2D_applyColour(colour);
  int32_t n = 0;
  while (text[n] && n < HUD_TEXT_CHARS) q.text[n] = text[n], ++n;
  q.text[n] = 0;
}

void HUD_drawTextUtf8(float x, float y, uint32_t colour, int32_t alignment, const char* text) {
  uint16_t wide[HUD_TEXT_CHARS + 1];
  HUD_toWide(text, wide, HUD_TEXT_CHARS + 1);
  HUD_queueText(x, y, colour, alignment, wide);
}

void HUD_drawText(float x, float y, uint32_t colour, int32_t alignment, const System::STRING& text) {
  HUD_drawTextUtf8(x, y, colour, alignment, text.c_str());
}

int32_t HUD_queuedShapes() { return g_text.shapeCount; }
int32_t HUD_queuedTexts() { return g_text.textCount; }

bool HUD_getQueuedShape(int32_t i, float corners[4], uint32_t* colour, const StringShape** shape) {
  if (i < 0 || i >= g_text.shapeCount) return false;
  const QueuedShape& q = g_text.shapes[i];
  if (corners) corners[0] = q.x0, corners[1] = q.y0, corners[2] = q.x1, corners[3] = q.y1;
  if (colour) *colour = q.colour;
  if (shape) *shape = q.shape;
  return true;
}

// The text pointer refers to the list's own storage, which entries queued after the next flush
// overwrite.
bool HUD_getQueuedText(int32_t i, float* x, float* y, uint32_t* colour, const uint16_t** text) {
  if (i < 0 || i >= g_text.textCount) return false;
  const QueuedText& q = g_text.texts[i];
  if (x) *x = q.x;
  if (y) *y = q.y;
  if (colour) *colour = q.colour;
  if (text) *text = q.text;
  return true;
}

void HUD_flushText() {
  // The bitmap fonts draw at once: what the batch holds goes first, so that the text lies above it.
  RM2D_flush();
  float sx = 1.0f, sy = 1.0f;
  screenScale(&sx, &sy);
  // Drawing selects the HUD slot; the caller's slot is put back at the end.
  const int previousSlot = FONTS_getCurrentSlot();
  if (g_text.shapeCount > 0) {
    if (HUD_isFontEngineMode()) {
      bool created = false;
      // Read before GetTexture, so that a different count afterwards reveals that pixels changed
      // in a texture that already has a sheet.
      const int32_t renders = g_text.atlas ? g_text.atlas->RenderCount() : 0;
      SHAPE* texture = g_text.atlas ? g_text.atlas->GetTexture(&created) : nullptr;
      // A new sheet is bound afresh, and binding uploads the texture: so also after a shape's text changed.
      if (texture && (created || !g_text.atlasSheet || g_text.atlas->RenderCount() != renders)) {
        if (g_text.atlasSheet) RM2D_destroySheet(g_text.atlasSheet);
        g_text.atlasSheet = RM2D_createSheet("Effects::IndicatorStrings", texture);
      }
      if (texture && g_text.atlasSheet) {
        RM2D_pushTransform();
        // The corners were transformed when queued; the current transform would otherwise apply a
        // second time.
        RM2D_identity();
        for (int32_t i = 0; i < g_text.shapeCount; ++i) {
          const QueuedShape& q = g_text.shapes[i];
          const StringShape& s = *q.shape;
          // Covers shapes emptied after they were queued as well as those whose render failed.
          if (s.width <= 0 || s.height <= 0) continue;
          RM2D::Region region{};
          region.sheet = g_text.atlasSheet;
          region.width = s.width;
          region.height = s.height;
          region.u = s.texture[0];
          region.v = s.texture[1];
          region.du = s.texture[2] - s.texture[0];
          region.dv = s.texture[3] - s.texture[1];
          RM2D_drawRegion(&region, q.x0 - 3.0f, q.y0 - 2.0f, q.x1 - q.x0, q.y1 - q.y0, q.colour);
        }
        RM2D_popTransform();
        // Sends the quads out before the texts below, which draw at once and must lie above them.
        RM2D_flush();
      }
    } else {
      FONTS_selectSlot(HUD_FONT_SLOT);
      for (int32_t i = 0; i < g_text.shapeCount; ++i) {
        const QueuedShape& q = g_text.shapes[i];
        if (q.shape->width <= 0) continue;
        // Only the top-left corner is used, cut to whole units; the size comes from the screen
        // scale, not from the queued rectangle.
        FONTS_drawScaled(static_cast<int32_t>(q.x0), static_cast<int32_t>(q.y0), q.colour, q.shape->wide, sx, sy);
      }
    }
    // Reset even if no texture could be made, so that undrawn shapes do not pile up into the next
    // frame.
    g_text.shapeCount = 0;
  }
  if (g_text.textCount > 0) {
    FONTS_selectSlot(HUD_FONT_SLOT);
    for (int32_t i = 0; i < g_text.textCount; ++i) {
      const QueuedText& q = g_text.texts[i];
      FONTS_drawScaled(static_cast<int32_t>(q.x), static_cast<int32_t>(q.y), q.colour, q.text, sx, sy);
    }
    g_text.textCount = 0;
  }
  FONTS_selectSlot(previousSlot);
}

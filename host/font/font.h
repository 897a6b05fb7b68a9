// The font engine: TrueType faces opened from memory, a 2 by 2 transform in 16.16 (scale and shear),
// line metrics in 16.16, and glyphs as 8-bit coverage with their advance (16.16) and their left and
// top bearing (26.6). Glyphs are kept in a small cache keyed by face, transform and character; the
// cache is flushed as a whole when it passes its byte budget or when the caller asks.
//
// Font data comes from outside (files in archives): the engine's own loader checks it, and a face it
// refuses is reported with the engine's reason, never half-opened.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

struct FontGlyph {
  int32_t advanceX = 0, advanceY = 0;  // 16.16
  int32_t left = 0, top = 0;           // 26.6; top counts up from the baseline
  int32_t width = 0, height = 0;       // bitmap size in pixels
  const uint8_t* coverage = nullptr;   // height rows of width bytes; none for an empty glyph
};

// What a text renderer needs of a font engine; the FreeType engine below implements it, and tests may
// put a synthetic one in its place.
class FontEngine {
public:
  virtual ~FontEngine() = default;
  virtual int FaceCount() const = 0;
  // Makes the face current; false for an index that names no open face.
  virtual bool SelectFace(int face) = 0;
  // Scale and shear of the current face in 16.16 pixels: x' = xx x + xy y, y' = yx x + yy y.
  virtual void SetTransform(int32_t xx, int32_t xy, int32_t yx, int32_t yy) = 0;
  // Ascender, descender (negative below the baseline) and line gap of the current face and size, 16.16.
  virtual void LineMetrics(int32_t* ascender, int32_t* descender, int32_t* lineGap) = 0;
  // The glyph of a character at the current face and transform; none when the face cannot draw it
  // (the pointer stays good until the next call of Glyph or FlushGlyphs).
  virtual const FontGlyph* Glyph(uint32_t code) = 0;
  virtual void FlushGlyphs() = 0;
  // The face's name in the language (a Windows language id, 1033 English) as UTF-16 with a zero,
  // cut to fit; an empty text when it has none. Answers the unit count without the zero.
  virtual int FaceName(int face, uint16_t* out, int capacity, int language) = 0;
};

class FreeTypeFontEngine final : public FontEngine {
public:
  explicit FreeTypeFontEngine(uint32_t glyphCacheBytes = 32768);
  ~FreeTypeFontEngine() override;
  FreeTypeFontEngine(const FreeTypeFontEngine&) = delete;
  FreeTypeFontEngine& operator=(const FreeTypeFontEngine&) = delete;

  // Opens face 0 of the font data, which must outlive the face. Answers the new face's index, or -1
  // with the reason in `error`.
  int OpenFace(const void* data, size_t size, char* error, size_t errorSize);
  void CloseAll();
  uint32_t CachedGlyphBytes() const;

  int FaceCount() const override;
  bool SelectFace(int face) override;
  void SetTransform(int32_t xx, int32_t xy, int32_t yx, int32_t yy) override;
  void LineMetrics(int32_t* ascender, int32_t* descender, int32_t* lineGap) override;
  const FontGlyph* Glyph(uint32_t code) override;
  void FlushGlyphs() override;
  int FaceName(int face, uint16_t* out, int capacity, int language) override;

private:
  struct State;
  State* s_;
};

}  // namespace host

// Writer of bitmap fonts ("FNTF" records) for tests, fuzz seeds and the built-in font.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace testkit {

struct FontGlyph {
  uint16_t code = 0;
  uint8_t width = 0, height = 0;
  uint16_t cellX = 0, cellY = 0;
  int advance = 0;
  int8_t xOffset = 0, yOffset = 0;
  // Pairs (preceding code, adjustment) that apply when this glyph follows the preceding one.
  std::vector<std::pair<uint16_t, int8_t>> kerning;
};

class FontWriter {
 public:
  // 16-byte glyph records with per-glyph kerning lists and 16-bit advances (flag 0x40000).
  FontWriter& wide(bool on);
  FontWriter& glyph(FontGlyph g);  // glyphs are sorted by code when built
  FontWriter& lineSteps(uint8_t first, uint8_t second);
  FontWriter& lineHeight(uint32_t height);
  FontWriter& scale(float x, float y);
  FontWriter& spacing(float extra);
  FontWriter& colour(uint32_t argb);
  FontWriter& renderSettings(uint32_t a, uint32_t b);
  FontWriter& headerWords(uint16_t at8, uint16_t at16);
  // The glyph bitmap: one SHAPE chain (for example from ShapeBuilder). Without one, a 1 x 1 8-bit shape.
  FontWriter& bitmap(std::vector<uint8_t> chain);

  std::vector<uint8_t> build() const;

 private:
  bool wide_ = false;
  std::vector<FontGlyph> glyphs_;
  uint8_t step1_ = 10, step2_ = 0;
  uint32_t lineHeight_ = 10;
  float sx_ = 1.0f, sy_ = 1.0f, spacing_ = 0.0f;
  uint32_t colour_ = 0xFFFFFFFF;
  uint32_t render0_ = 1, render1_ = 0;
  uint16_t at8_ = 352, at16_ = 0;
  std::vector<uint8_t> bitmap_;
};

}  // namespace testkit

/*
 * Collects glyphs and header settings through chained setters and turns them into one "FNTF"
 * record in build. The record is a header of 0x80 bytes, the glyph records sorted by code, the
 * kerning count with its pairs, and the bitmap on a 16-byte boundary. build works on copies, so it
 * can be called again after further changes.
 */
#include "testkit/font_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "testkit/bytes.h"

namespace testkit {

namespace {
void putf(std::vector<uint8_t>& v, size_t at, float f) {
  uint32_t x;
  memcpy(&x, &f, 4);
  putLe32(v, at, x);
}
uint32_t rd16(const std::vector<uint8_t>& v, size_t at) { return v[at] | (v[at + 1] << 8); }
}  // namespace

FontWriter& FontWriter::wide(bool on) { wide_ = on; return *this; }
FontWriter& FontWriter::glyph(FontGlyph g) { glyphs_.push_back(std::move(g)); return *this; }
FontWriter& FontWriter::lineSteps(uint8_t a, uint8_t b) { step1_ = a; step2_ = b; return *this; }
FontWriter& FontWriter::lineHeight(uint32_t h) { lineHeight_ = h; return *this; }
FontWriter& FontWriter::scale(float x, float y) { sx_ = x; sy_ = y; return *this; }
FontWriter& FontWriter::spacing(float s) { spacing_ = s; return *this; }
FontWriter& FontWriter::colour(uint32_t c) { colour_ = c; return *this; }
FontWriter& FontWriter::renderSettings(uint32_t a, uint32_t b) { render0_ = a; render1_ = b; return *this; }
FontWriter& FontWriter::headerWords(uint16_t a, uint16_t b) { at8_ = a; at16_ = b; return *this; }
FontWriter& FontWriter::bitmap(std::vector<uint8_t> chain) { bitmap_ = std::move(chain); return *this; }

std::vector<uint8_t> FontWriter::build() const {
  std::vector<FontGlyph> glyphs = glyphs_;
  // The stable sort keeps glyphs that share a code in the order they were added; duplicates are
  // not removed.
  std::stable_sort(glyphs.begin(), glyphs.end(), [](const FontGlyph& a, const FontGlyph& b) { return a.code < b.code; });
  if (glyphs.size() > 0xFFFF) throw std::runtime_error("too many glyphs");
  const size_t rec = wide_ ? 16 : 12;
  const size_t glyphAt = 0x80;
  size_t pairs = 0;
  for (const auto& g : glyphs) {
    // The glyph record has one byte for its pair count.
    if (g.kerning.size() > 255) throw std::runtime_error("too many kerning pairs for one glyph");
    pairs += g.kerning.size();
  }
  const size_t kernAt = glyphAt + glyphs.size() * rec;
  // Rounds up to 16 after the 4-byte count and the pairs. One narrow glyph with one pair: kernAt
  // is 0x8C, the pairs end at 0x94 and the bitmap starts at 0xA0.
  const size_t bitmapAt = (kernAt + 4 + pairs * 4 + 15) & ~size_t(15);
  std::vector<uint8_t> bm = bitmap_;
  if (bm.empty()) {
    // A 1 x 1 8-bit shape.
    bm.assign(32, 0);
    bm[0] = 123;
    bm[4] = 1;
    bm[6] = 1;
  }
  std::vector<uint8_t> out(bitmapAt + bm.size(), 0);
  memcpy(out.data(), "FNTF", 4);
  putLe32(out, 4, uint32_t(out.size()));
  putLe16(out, 8, at8_);
  putLe16(out, 0x0A, uint32_t(glyphs.size()));
  putLe32(out, 0x0C, wide_ ? 0x40000u : 0u);
  putLe16(out, 0x10, at16_);
  out[0x12] = step1_;
  out[0x13] = step2_;
  putLe32(out, 0x14, uint32_t(glyphAt));
  putLe32(out, 0x18, uint32_t(kernAt));
  putLe32(out, 0x1C, uint32_t(bitmapAt));
  putLe32(out, 0x20, colour_);
  putLe32(out, 0x24, lineHeight_);
  putf(out, 0x28, 0.0f);
  putf(out, 0x2C, 1.0f);
  putf(out, 0x30, 0.5f);
  putf(out, 0x34, 0.5f);
  putf(out, 0x38, sx_);
  putf(out, 0x3C, sy_);
  // The bitmap's size is read from its own header, so a chain passed to bitmap() must hold at
  // least 8 bytes. The header stores the reciprocals, 1/256 for a width of 256, and 0 for a zero
  // size to avoid dividing by it.
  const float bw = float(rd16(bm, 4)), bh = float(rd16(bm, 6));
  putf(out, 0x40, bw > 0 ? 1.0f / bw : 0.0f);
  putf(out, 0x44, bh > 0 ? 1.0f / bh : 0.0f);
  putLe32(out, 0x48, render0_);
  putLe32(out, 0x4C, render1_);
  putf(out, 0x50, spacing_);

  // Counts pairs across all glyphs, so that at the start of each glyph it is the index of that
  // glyph's first pair, which wide records store.
  size_t pair = 0;
  putLe32(out, kernAt, uint32_t(pairs));
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const FontGlyph& g = glyphs[i];
    const size_t at = glyphAt + i * rec;
    putLe16(out, at, g.code);
    out[at + 2] = g.width;
    out[at + 3] = g.height;
    putLe16(out, at + 4, g.cellX);
    putLe16(out, at + 6, g.cellY);
    // This byte holds -128 to 127, so an advance of 200 is stored as 127; the wide record repeats
    // it below in 16 bits as 200.
    out[at + 8] = uint8_t(int8_t(std::clamp(g.advance, -128, 127)));
    out[at + 9] = uint8_t(g.xOffset);
    out[at + 10] = uint8_t(g.yOffset);
    out[at + 11] = uint8_t(g.kerning.size());
    if (wide_) {
      putLe16(out, at + 12, uint32_t(pair));
      putLe16(out, at + 14, uint32_t(uint16_t(int16_t(g.advance))));
    }
    for (const auto& [preceding, adjust] : g.kerning) {
      // Skips the 4-byte count; each pair takes 4 bytes, as reckoned in bitmapAt.
      const size_t p = kernAt + 4 + pair * 4;
      putLe16(out, p, preceding);
      out[p + 2] = uint8_t(adjust);
      out[p + 3] = uint8_t(g.code);
      ++pair;
    }
  }
  memcpy(out.data() + bitmapAt, bm.data(), bm.size());
  return out;
}

}  // namespace testkit

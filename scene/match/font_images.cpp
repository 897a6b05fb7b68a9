// Text rendered into texture images (scene/match/fonts.h).
#include <algorithm>
#include <cmath>

#include "platform/shape/shape.h"
#include "scene/core/immediate.h"
#include "scene/match/fonts.h"

namespace {

// An image's pixel as 8-bit coverage: a 4-bit pixel's low nibble, a 32-bit pixel's top byte, else the
// low byte.
uint32_t coverageAt(const SHAPE* image, int x, int y) {
  const uint32_t v = SHAPE_getpixel(image, x, y, 0);
  switch (SHAPE_typebitsperpixel(SHAPE_type(image))) {
    // Times 17 copies the nibble into both halves of the byte: 0xF gives 255, 0x8 gives 136.
    case 4: return (v & 0xF) * 17;
    case 32: return v >> 24;
    default: return v & 0xFF;
  }
}

bool writable(const SHAPE* target) {
  const int bits = target ? SHAPE_typebitsperpixel(SHAPE_type(target)) : 0;
  return bits == 4 || bits == 8 || bits == 16 || bits == 32;
}

// Writes coverage c (0-255) in the target's own format. Only the 16-bit and 32-bit formats carry
// the colour; the others keep coverage alone. The old pixel is not read, so zero coverage
// overwrites it too.
void putCoverage(SHAPE* target, int x, int y, uint32_t c, uint32_t colour) {
  uint32_t value = c;
  switch (SHAPE_typebitsperpixel(SHAPE_type(target))) {
    case 4: value = c >> 4; break;
    case 16:
      // Four bits each of coverage, red, green and blue: c of 255 with colour 0x00FF8040 gives
      // 0xFF84.
      value = (c >> 4) << 12 | ((colour >> 20) & 0xF) << 8 | ((colour >> 12) & 0xF) << 4 | ((colour >> 4) & 0xF);
      break;
    case 32: value = c << 24 | (colour & 0x00FFFFFFu); break;
    default: break;
  }
  SHAPE_setpixel(target, x, y, 0, value);
}

// Where a 16.16 source position falls: the nearest pixel, and the two pixels to blend with the second's
// weight (0-256). The pair stays one pixel inside the last row or column, the weight carrying the rest.
struct Sample {
  int32_t nearest, first, second;
  uint32_t weight;
};
// In an image 4 wide, position 2.5 gives the pair 2 and 3 with weight 128; 3.75 is held to 3.0,
// the same pair with weight 256, so only pixel 3 counts. A size of 1 gives pixel 0 twice with
// weight 0.
Sample sample(int64_t position, int32_t size) {
  const int64_t last = int64_t(size - 1) << 16;
  const int64_t p = std::min(position, last);
  const int32_t first = std::max(std::min(static_cast<int32_t>(p >> 16), size - 2), 0);
  return {static_cast<int32_t>(p >> 16), first, std::min(first + 1, size - 1),
          static_cast<uint32_t>(std::min<int64_t>((p - (int64_t(first) << 16)) >> 8, 256))};
}

}  // namespace

void FONTS_scaleImage(SHAPE* target, const SHAPE* source, int32_t x, int32_t y, int32_t width, int32_t height,
                      bool filter, uint32_t colour) {
  if (!writable(target) || !source || width <= 0 || height <= 0) return;
  const int32_t sw = SHAPE_width(source), sh = SHAPE_height(source);
  if (sw <= 0 || sh <= 0) return;
  // The source distance per target pixel in 16.16: 100 pixels drawn 200 wide step by 32768, half a
  // pixel. The 64-bit type keeps the products from overflowing.
  const int64_t stepX = int64_t(sw) * 65536 / width, stepY = int64_t(sh) * 65536 / height;
  for (int32_t dy = 0; dy < height; ++dy) {
    const Sample sy = sample(dy * stepY, sh);
    for (int32_t dx = 0; dx < width; ++dx) {
      const Sample sx = sample(dx * stepX, sw);
      uint32_t c;
      if (filter) {
        const uint32_t top = coverageAt(source, sx.first, sy.first) * (256 - sx.weight) +
                             coverageAt(source, sx.second, sy.first) * sx.weight;
        const uint32_t bottom = coverageAt(source, sx.first, sy.second) * (256 - sx.weight) +
                                coverageAt(source, sx.second, sy.second) * sx.weight;
        // Each of the two passes scales by 256, so the shift by 16 takes both out; the largest
        // sum, 255 x 65536, still fits 32 bits.
        c = (top * (256 - sy.weight) + bottom * sy.weight) >> 16;
      } else {
        c = coverageAt(source, sx.nearest, sy.nearest);
      }
      putCoverage(target, x + dx, y + dy, c, colour);
    }
  }
}

// Draws the string into a temporary 8-bit coverage image, then transfers that to the target. x and
// y shift the text from the centred position and are ignored when it has to be scaled to fit.
// False means that the target was not written.
bool FONTS_renderStringToImage(SHAPE* target, const uint16_t* text, int32_t x, int32_t y, uint32_t colour) {
  if (!writable(target)) {
    if (target) SGR_printf("FONTS: text cannot be drawn into an image of type %d\n", SHAPE_type(target));
    return false;
  }
  const TEXT_FONT* font = FONTS_getFont(FONTS_getCurrentSlot());
  const SHAPE* glyphs = font ? TEXT_fontbitmap(font) : nullptr;
  if (!text || !glyphs) return false;
  float left = 0, top = 0, width = 0, height = 0;
  TEXT_measurestringw(font, text, &left, &top, &width, &height);
  const int32_t w = static_cast<int32_t>(std::ceil(width)), h = static_cast<int32_t>(std::ceil(height));
  if (w <= 0 || h <= 0) return false;
  SHAPE* image = SHAPE_create(w, h, 8, 0, 0, 0, 0, 0);
  if (!image) return false;
  // Cleared first because the glyph loop compares each pixel with what is already there.
  for (int32_t py = 0; py < h; ++py)
    for (int32_t px = 0; px < w; ++px) SHAPE_setpixel(image, px, py, 0, 0);
  // The pen starts so that the measured extents begin at the image's corner.
  int32_t pen = -static_cast<int32_t>(std::floor(left));
  const int32_t base = -static_cast<int32_t>(std::floor(top));
  for (const uint16_t* c = text; *c; ++c) {
    const TEXT_GLYPH* g = TEXT_findglyph(font, *c);
    if (!g) continue;
    const int32_t gx = pen + TEXT_glyphxoffset(g), gy = base + TEXT_glyphyoffset(g);
    for (int32_t j = 0; j < TEXT_glyphheight(g); ++j)
      for (int32_t i = 0; i < TEXT_glyphwidth(g); ++i) {
        const uint32_t v = coverageAt(glyphs, TEXT_glyphcellx(g) + i, TEXT_glyphcelly(g) + j);
        // Where glyph cells overlap the stronger coverage stays, so a glyph cannot rub out its
        // neighbour.
        if (v) SHAPE_setpixel(image, gx + i, gy + j, 0, std::max(v, SHAPE_getpixel(image, gx + i, gy + j, 0)));
      }
    pen += TEXT_glyphadvance(font, g);
  }
  const int32_t tw = SHAPE_width(target), th = SHAPE_height(target);
  if (w <= tw && h <= th) {
    // A text 100 wide in a target 256 wide starts at 78 + x.
    const int32_t ox = (tw - w) / 2 + x, oy = (th - h) / 2 + y;
    for (int32_t py = 0; py < h; ++py)
      for (int32_t px = 0; px < w; ++px) putCoverage(target, ox + px, oy + py, coverageAt(image, px, py), colour);
  } else {
    // Width and height are fitted separately, so text too wide for the target is also scaled to
    // its full height.
    FONTS_scaleImage(target, image, 0, 0, tw, th, true, colour);
  }
  SHAPE_free(image);
  return true;
}

/*
 * Fills rectangles in a picture and turns the picture into a shape whose comment carries a hash of
 * its pixels. The bytes are taken once and used for both the pixels and the comment, so the two
 * agree.
 */
#include "testkit/picture.h"

#include "testkit/bytes.h"
#include "testkit/shape_writer.h"

namespace testkit {

// A width or height of zero or less draws nothing.
void Picture::fillRect(int x, int y, int w, int h, uint32_t colour) {
  for (int v = y; v < y + h; ++v)
    for (int u = x; u < x + w; ++u) set(u, v, colour);
}

std::vector<uint8_t> Picture::bytes() const {
  std::vector<uint8_t> out(argb.size() * 4);
  for (size_t i = 0; i < argb.size(); ++i) putLe32(out, 4 * i, argb[i]);
  return out;
}

std::string pageComment(const std::string& code, int width, int height, const std::vector<uint8_t>& pixels,
                        int mode) {
  // FNV-1a over the pixel bytes, so the result depends on their order.
  uint32_t h = 2166136261u;
  for (uint8_t b : pixels) h = (h ^ b) * 16777619u;
  // Clearing the top bit and setting the lowest keeps the number positive as a signed 32-bit value
  // and never zero.
  return "TXLY," + code + "," + std::to_string(mode) + ",0," + std::to_string(width) + "," + std::to_string(height) + "," +
         std::to_string((h & 0x7FFFFFFFu) | 1u);
}

std::vector<uint8_t> pageShape(const std::string& code, const Picture& picture) {
  const std::vector<uint8_t> pixels = picture.bytes();
  return ShapeBuilder(125, picture.width, picture.height)
      .pixels(pixels)
      .comment(pageComment(code, picture.width, picture.height, pixels))
      .build();
}

}  // namespace testkit

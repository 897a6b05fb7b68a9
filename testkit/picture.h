// A 32-bit picture for the generators that draw textures by code (kits, digits, HUD plates, effects),
// and its texture-page shape: an ARGB8888 image with the "TXLY" comment the texture pages read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct Picture {
  Picture(int w, int h, uint32_t fill = 0) : width(w), height(h), argb(static_cast<size_t>(w) * h, fill) {}

  // Writes outside the picture are dropped, so shapes may be drawn partly off its edge.
  void set(int x, int y, uint32_t colour) {
    if (x >= 0 && y >= 0 && x < width && y < height) argb[static_cast<size_t>(y) * width + x] = colour;
  }
  uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
  void fillRect(int x, int y, int w, int h, uint32_t colour);
  // Little-endian words, as shape type 125 stores them.
  std::vector<uint8_t> bytes() const;

  int width, height;
  std::vector<uint32_t> argb;
};

// "TXLY,<code>,<mode>,0,<width>,<height>,<content id>": a page of its own for the shape, composite (mode 0)
// or whole-file (1: the page image copies the shape chain with its sub-image table); the content id
// (never 0) is a hash of the pixels, so two pictures under one code are told apart.
std::string pageComment(const std::string& code, int width, int height, const std::vector<uint8_t>& pixels,
                        int mode = 0);

// One shape chain of type 125 holding the picture, with its page comment under `code`.
std::vector<uint8_t> pageShape(const std::string& code, const Picture& picture);

}  // namespace testkit

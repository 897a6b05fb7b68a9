// Screen-aligned sprites of the effects through the shared vertex batch: a pass over one atlas texture
// that opens with its first sprite and sets the batch's state then, the culling of a sprite behind the
// camera and off the screen, and a tag's points read with their stride.
//
// Game thread only.
#pragma once

#include <cstdint>

struct SHAPE;
namespace RM2D {
struct Region;
}

namespace Effects::RM {

enum SpriteDepth : int32_t { kDepthLessEqual = 4, kDepthAlways = 8 };
enum SpriteBlend : int32_t { kBlendAlpha = 1, kBlendAdditive = 2 };

// One drawing pass of the shared batch over one texture. Nothing touches the batch until the first
// sprite or quad; Close flushes what remains and puts the fog back, and does nothing for a pass that drew
// nothing.
class SpritePass {
 public:
  SpritePass(SHAPE* texture, int32_t blend, bool zWrites, int32_t depth = kDepthLessEqual);
  ~SpritePass() { Close(); }
  SpritePass(const SpritePass&) = delete;
  SpritePass& operator=(const SpritePass&) = delete;

  // The sprite recipe: a rectangle of half-width hw and half-height hh around the world point p, in view
  // space; false when it is behind the camera or off the screen (nothing written).
  bool Sprite(const float p[3], float hw, float hh, const RM2D::Region& image, uint32_t argb);
  // The rectangle between the screen points a and b (x, y, z) with the texture corners (u0, v0) at a and
  // (u1, v1) at b, under the given depth test.
  void Quad(const float a[3], const float b[3], float u0, float v0, float u1, float v1, uint32_t argb, int32_t depth);
  void Close();
  bool drew() const { return drew_; }

 private:
  void Open(int32_t depth);

  SHAPE* texture_;
  int32_t blend_, depth_;
  bool zWrites_;
  bool open_ = false, drew_ = false;
};

// The corners of a world point's sprite: A (x - hw, y + hh) and B (x + hw, y - hh) in view space,
// projected (EFFECTS_toScreen maps them to the screen); false when the point is behind the camera.
bool EFFECTS_spriteCorners(float a[4], float b[4], const float p[3], float hw, float hh);
// A screen rectangle overlaps the viewport: in x one corner lies strictly inside 0..width or the two lie
// on opposite sides of it, and the same in y against 0..height.
bool EFFECTS_screenRectVisible(const float a[3], const float b[3]);
// An ARGB colour of R, G, B, A bytes.
constexpr uint32_t EFFECTS_argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// A tag's points that carry a position; a tag without positions, or absent, has none.
struct TagPoints {
  const float* points = nullptr;
  int32_t count = 0;
  int32_t stride = 0;  // floats per point: 3, or 6 with a direction
  const float* position(int32_t i) const { return points + stride * i; }
  // The point's direction, or null when the tag carries none.
  const float* direction(int32_t i) const { return stride >= 6 ? points + stride * i + 3 : nullptr; }
};
TagPoints EFFECTS_findTagPoints(const char* name);

}  // namespace Effects::RM

// Screen-aligned sprites of the celebration effects: a world point taken to the camera's view, a
// rectangle of the given half-sizes around it projected, culled against the screen square and written as
// one corner pair into the shared batch, in the 2-D overlay projection. The glow-like effects (lights,
// balloons, fireworks) draw their particles this way.
//
// A pass opens the batch at its first sprite (so an effect with nothing in view changes no render state)
// and is closed once by EFFECTS_endSprites.
//
// Game thread only.
#pragma once

#include <cstdint>

struct SHAPE;
struct EffectAtlas;
namespace RM2D {
struct Region;
}

struct EffectsSpritePass {
  SHAPE* texture = nullptr;
  int32_t blendMode = 2;  // additive unless the effect says otherwise
  bool open = false;
  int32_t drawn = 0;  // sprites written since the pass began
};

// Switches into the 2-D overlay projection and empties the pass.
void EFFECTS_beginSprites(EffectsSpritePass& pass, SHAPE* texture, int32_t blendMode);
// False when the point is behind the camera or its rectangle lies off the screen (nothing written).
bool EFFECTS_drawSprite(EffectsSpritePass& pass, const float p[3], float halfWidth, float halfHeight,
                        const RM2D::Region& image, uint32_t argb);
// Flushes what remains and puts the fog back when the pass opened the batch; back to the 3-D projection.
void EFFECTS_endSprites(EffectsSpritePass& pass);
// The image of an atlas by its four-character code; null without an atlas or such an image.
const RM2D::Region* EFFECTS_findImage(const EffectAtlas* atlas, uint32_t code);
// Four 0..255 channels as an ARGB colour, each clamped to 0..255.
uint32_t EFFECTS_packColour(float r, float g, float b, float a);

#include "scene/effects/sprites.h"

#include "qvgl/render/geoprim_state.h"
#include "scene/core/immediate.h"
#include "scene/core/overlay.h"
#include "scene/core/sgr.h"
#include "scene/effects/effects.h"

namespace {
constexpr int32_t kDepthLessOrEqual = 4;
constexpr int32_t kPrimTriangles = 2;

uint32_t channel(float c) {
  if (!(c > 0.0f)) return 0;  // NaN too
  if (c >= 255.0f) return 255;
  return static_cast<uint32_t>(c);
}

// The batch set up for rectangles at the pass's first sprite.
void open(EffectsSpritePass& pass) {
  Effects::RM::DrawArray& d = Effects::RM::SharedDrawArray();
  d.Begin(pass.texture);
  if (d.drawArray != nullptr) {
    GeoPrimState* state = SGRDA_getState(d.drawArray);
    state->SetZWritesEnable(0);
    state->SetDepthTestMethod(kDepthLessOrEqual);
    state->SetAlphaBlendMode(pass.blendMode);
    state->SetTransparencyMethod(1);
    SGRDA_setPrimType(d.drawArray, kPrimTriangles);
  }
  d.mode = Effects::RM::DrawArray::kQuadPairs;
  d.vertexCount = 0;
  pass.open = true;
}
}  // namespace

void EFFECTS_beginSprites(EffectsSpritePass& pass, SHAPE* texture, int32_t blendMode) {
  pass.texture = texture;
  pass.blendMode = blendMode;
  pass.open = false;
  pass.drawn = 0;
  SGR_set2D(true);
}

bool EFFECTS_drawSprite(EffectsSpritePass& pass, const float p[3], float halfWidth, float halfHeight,
                        const RM2D::Region& image, uint32_t argb) {
  float q[4];
  if (!EFFECTS_toView(q, p)) return false;
  const float qa[4] = {q[0] - halfWidth, q[1] + halfHeight, q[2], q[3]};
  const float qb[4] = {q[0] + halfWidth, q[1] - halfHeight, q[2], q[3]};
  float a[4], b[4];
  EFFECTS_project(a, qa);
  EFFECTS_project(b, qb);
  if (!EFFECTS_rectOnScreen(a, b)) return false;
  EFFECTS_toScreen(a);
  EFFECTS_toScreen(b);
  if (!pass.open) open(pass);
  Effects::RM::DrawArray& d = Effects::RM::SharedDrawArray();
  d.colour = argb;
  d.u = image.u, d.v = image.v;
  d.Emit(a[0], a[1], a[2]);
  d.u = image.u + image.du, d.v = image.v + image.dv;
  d.Emit(b[0], b[1], b[2]);
  ++pass.drawn;
  return true;
}

void EFFECTS_endSprites(EffectsSpritePass& pass) {
  if (pass.open) {
    Effects::RM::DrawArray& d = Effects::RM::SharedDrawArray();
    d.End();
    d.vertexCount = 0;
    pass.open = false;
  }
  SGR_set2D(false);
}

const RM2D::Region* EFFECTS_findImage(const EffectAtlas* atlas, uint32_t code) {
  if (atlas == nullptr || atlas->sheet == nullptr) return nullptr;
  return RM2D_findRegion(atlas->sheet, code);
}

uint32_t EFFECTS_packColour(float r, float g, float b, float a) {
  return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

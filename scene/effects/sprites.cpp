/*
 * Draws screen-aligned textured rectangles through one shared vertex batch and fetches tag points
 * for the effects that place them. Sprite projects two opposite corners around a world point,
 * drops the rectangle if it is unseen and hands it to Quad, which opens the batch on first use and
 * emits the corners. Passes share one DrawArray, so one must be closed before another opens, or
 * they overwrite each other's mode and vertex count.
 */
#include "scene/effects/sprites.h"

#include "qvgl/render/geoprim_state.h"
#include "scene/core/immediate.h"
#include "scene/core/overlay.h"
#include "scene/effects/effects.h"
#include "scene/effects/tags.h"

namespace Effects::RM {

namespace {
constexpr int32_t kPrimTriangles = 2;

void setDepth(int32_t depth) {
  DrawArray& d = SharedDrawArray();
  if (d.drawArray != nullptr) SGRDA_getState(d.drawArray)->SetDepthTestMethod(depth);
}
}  // namespace

SpritePass::SpritePass(SHAPE* texture, int32_t blend, bool zWrites, int32_t depth)
    : texture_(texture), blend_(blend), depth_(depth), zWrites_(zWrites) {}

void SpritePass::Open(int32_t depth) {
  DrawArray& d = SharedDrawArray();
  d.Begin(texture_);
  // Without a drawArray the state is skipped, yet the pass still counts as open, so Close runs
  // End.
  if (d.drawArray != nullptr) {
    GeoPrimState* state = SGRDA_getState(d.drawArray);
    state->SetZWritesEnable(zWrites_ ? 1 : 0);
    state->SetAlphaBlendMode(blend_);
    state->SetTransparencyMethod(1);
    SGRDA_setPrimType(d.drawArray, kPrimTriangles);
  }
  setDepth(depth);
  depth_ = depth;
  d.mode = DrawArray::kQuadPairs;
  d.vertexCount = 0;
  open_ = true;
}

void SpritePass::Quad(const float a[3], const float b[3], float u0, float v0, float u1, float v1, uint32_t argb,
                      int32_t depth) {
  DrawArray& d = SharedDrawArray();
  if (!open_) {
    Open(depth);
  } else if (depth != depth_) {
    // The state belongs to the whole batch: what is pending is drawn under the old test first.
    d.Flush();
    setDepth(depth);
    // Sprite draws with this value, so a Quad under another depth test also changes the test for
    // the sprites after it.
    depth_ = depth;
  }
  d.colour = argb;
  d.u = u0, d.v = v0;
  d.Emit(a[0], a[1], a[2]);
  d.u = u1, d.v = v1;
  d.Emit(b[0], b[1], b[2]);
  drew_ = true;
}

bool SpritePass::Sprite(const float p[3], float hw, float hh, const RM2D::Region& image, uint32_t argb) {
  float a[4], b[4];
  // Culling comes before EFFECTS_toScreen, so the test sees projected corners, not screen ones.
  if (!EFFECTS_spriteCorners(a, b, p, hw, hh) || !EFFECTS_rectOnScreen(a, b)) return false;
  EFFECTS_toScreen(a);
  EFFECTS_toScreen(b);
  Quad(a, b, image.u, image.v, image.u + image.du, image.v + image.dv, argb, depth_);
  return true;
}

void SpritePass::Close() {
  if (!open_) return;
  DrawArray& d = SharedDrawArray();
  d.End();
  d.vertexCount = 0;
  open_ = false;
}

bool EFFECTS_spriteCorners(float a[4], float b[4], const float p[3], float hw, float hh) {
  float q[4];
  if (!EFFECTS_toView(q, p)) return false;
  // Both corners keep the point's view depth, which holds the rectangle parallel to the screen.
  const float ca[4] = {q[0] - hw, q[1] + hh, q[2], q[3]};
  const float cb[4] = {q[0] + hw, q[1] - hh, q[2], q[3]};
  EFFECTS_project(a, ca);
  EFFECTS_project(b, cb);
  return true;
}

bool EFFECTS_screenRectVisible(const float a[3], const float b[3]) {
  const EffectCamera& c = EFFECTS_camera();
  auto overlaps = [](float p, float q, float size) {
    const float lo = p < q ? p : q, hi = p < q ? q : p;
    // The last test catches a rectangle wider than the viewport: with size 1280, corners at -10
    // and 1290 both lie outside yet cover it.
    return (lo > 0.0f && lo < size) || (hi > 0.0f && hi < size) || (lo < 0.0f && hi > size);
  };
  return overlaps(a[0], b[0], c.width) && overlaps(a[1], b[1], c.height);
}

TagPoints EFFECTS_findTagPoints(const char* name) {
  int32_t count = 0, stride = 0, layout = 0;
  const float* points = TAG_find(name, &count, &stride, &layout);
  // Points without a position (a direction alone, or nothing) place nothing.
  if (points == nullptr || count <= 0 || (layout & 1) == 0 || stride < 12) return {};
  TagPoints t;
  t.points = points;
  t.count = count;
  // The tag's stride is in bytes: 24 becomes 6 floats.
  t.stride = stride / 4;
  return t;
}

}  // namespace Effects::RM

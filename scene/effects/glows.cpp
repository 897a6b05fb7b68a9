/*
 * Draws the stadium's lights, the sun and the camera flashes as additive images cut from one
 * atlas. Init looks up that atlas and the effect's location tags, Reset drops both, and Render
 * returns at once without an atlas, so an effect draws nothing between Reset and the next Init.
 * The plain glows and the flashes hand a world point and a half size to the sprite pass; the
 * floodlights and the sun project a base rectangle first, then scale it on the screen by how
 * directly the camera and the light face each other.
 */
#include "scene/effects/glows.h"

#include <algorithm>
#include <cmath>

#include "scene/core/overlay.h"
#include "scene/core/sgr.h"

namespace Effects::RM {

namespace {

constexpr int32_t kLightGroup = 5;
constexpr uint32_t kLightAtlas = EFFECTS_code("lght");

// Row e belongs to tags[e] of PointGlows, which looks up the row's tag at Init and draws the row's
// image at the points found. Sizes are full widths; HalfSize halves them.
constexpr GlowEntry kAtmosGlows[PointGlows::kEntries] = {
    {"AtmosGlowA", EFFECTS_code("atms"), 5000.0f, 3500.0f, {0x66, 0x60, 0x94, 0x2C}},
    {"AtmosGlowB", EFFECTS_code("atms"), 5000.0f, 3500.0f, {0x50, 0x4A, 0x3E, 0x30}},
    {"AtmosGlowC", EFFECTS_code("atms"), 1600.0f, 3500.0f, {0x78, 0x48, 0x3E, 0x89}},
    {"AtmosGlowD", EFFECTS_code("atms"), 4000.0f, 5000.0f, {0x66, 0x73, 0xA1, 0x18}},
};

// The full-size distance of 0 is not read here: PinLight::HalfSize ignores it, whereas
// AtmosGlow::HalfSize would divide by it.
constexpr GlowEntry kPinLights[PointGlows::kEntries] = {
    {"PinLightA", EFFECTS_code("pinl"), 135.0f, 0.0f, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"PinLightB", EFFECTS_code("pinl"), 135.0f, 0.0f, {0xFF, 0x00, 0x00, 0xFF}},
    {"PinLightC", EFFECTS_code("pinl"), 135.0f, 0.0f, {0x00, 0xFF, 0x00, 0xFF}},
    {"PinLightD", EFFECTS_code("pinl"), 135.0f, 0.0f, {0x00, 0x00, 0xFF, 0xFF}},
};

constexpr uint32_t kHaloImage = EFFECTS_code("glwl"), kCoreImage = EFFECTS_code("glwc");
// The last two numbers are the core's scale and the flare's sharpness. A higher sharpness narrows
// the flare: with 3.2 it starts once the product of the two cosines in Flare passes 2.2 / 3.2 =
// 0.6875, with LightGlowC's 6.188 only past about 0.84.
constexpr LampEntry kLamps[LightGlow::kEntries] = {
    {"LightGlowA", 512.0f, {0x64, 0x74, 0x96, 0xFF}, {0x64, 0x74, 0x96, 0xBE}, 5.0f, 3.2f},
    {"LightGlowB", 512.0f, {0xE9, 0xC9, 0x7F, 0xD0}, {0xE7, 0xC1, 0x86, 0xBE}, 5.0f, 3.2f},
    {"LightGlowC", 512.0f, {0xE9, 0xC9, 0x7F, 0x84}, {0xE6, 0xC1, 0x86, 0xBE}, 2.158f, 6.188f},
    {"LightGlowD", 512.0f, {0x64, 0x74, 0xAC, 0xFF}, {0x64, 0x74, 0xAC, 0x32}, 5.0f, 2.1f},
};

constexpr uint32_t kSunCore = EFFECTS_code("sunl"), kSunBloom = EFFECTS_code("sunb");
constexpr float kSunSize = 3000.0f;
constexpr uint8_t kSunCoreColour[4] = {0xFF, 0xC8, 0x8C, 0xFF}, kSunBloomColour[4] = {0xFF, 0xC8, 0x64, 0xBE};
constexpr float kSunBloomScale = 20.0f, kSunSharpness = 0.9f;
// The bloom's far texture edges are pulled in so that its quadrants never sample the next image.
constexpr float kBloomEdgeInset = 0.005f;

// The order is that of CamFlash::corners and of the corner arguments in MoveFlashes.
constexpr const char* kFlashCorners[4] = {"CamFlashTL", "CamFlashTR", "CamFlashBL", "CamFlashBR"};
constexpr uint32_t kFlashImage = EFFECTS_code("flsh");
constexpr float kFlashHalfSize = 64.0f;

uint32_t argbOf(const uint8_t c[4]) { return EFFECTS_argb(c[0], c[1], c[2], c[3]); }

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The part of the screen rectangle a..b between the fractions 0.5 - s and 0.5 + s of its width and
// height.
void centredPart(float lo[3], float hi[3], const float a[4], const float b[4], float s) {
  // The fractions are not clamped: s = 0.5 gives a..b itself and a larger s reaches beyond it. For
  // x from 100 to 200, s = 0.25 gives 125..175 and s = 1 gives 50..250. The depths are carried
  // over unscaled.
  for (int32_t i = 0; i < 2; ++i) {
    lo[i] = a[i] + (b[i] - a[i]) * (0.5f - s);
    hi[i] = a[i] + (b[i] - a[i]) * (0.5f + s);
  }
  lo[2] = a[2];
  hi[2] = b[2];
}

// The base rectangle of a world point on the screen, with no test against the viewport.
bool screenRect(float a[4], float b[4], const float p[3], float half) {
  // The callers test visibility themselves, because a halo or a bloom can reach into the view
  // while this base rectangle lies outside it. On false the corners are not converted to the
  // screen, so the point has to be skipped.
  if (!EFFECTS_spriteCorners(a, b, p, half, half)) return false;
  EFFECTS_toScreen(a);
  EFFECTS_toScreen(b);
  return true;
}

}  // namespace

// --- What the light effects share ------------------------------------------------------------------------

void LightEffect::InitLight() {
  SetEnabled(!EFFECTS_camera().cameraSuppressed);
  atlas = EFFECTS_findAtlas(kLightGroup, kLightAtlas);
}

void LightEffect::Reset() { atlas = nullptr; }

const RM2D::Region* LightEffect::Image(uint32_t key) const {
  return atlas != nullptr ? RM2D_findRegion(atlas->sheet, key) : nullptr;
}

// --- Glows drawn as plain sprites ------------------------------------------------------------------------

void PointGlows::Init() {
  InitLight();
  for (int32_t e = 0; e < kEntries; ++e) tags[e] = EFFECTS_findTagPoints(table_[e].tag);
}

void PointGlows::Reset() {
  LightEffect::Reset();
  // The tags' points are freed when the match is left: nothing may keep pointing at them.
  for (TagPoints& t : tags) t = TagPoints{};
}

void PointGlows::Render() {
  if (!IsKindEnabled(0) || atlas == nullptr) return;
  SGR_set2D(true);
  for (int32_t e = 0; e < kEntries; ++e) {
    const GlowEntry& entry = table_[e];
    const RM2D::Region* image = Image(entry.image);
    // An image missing from the atlas costs only its own row; the other rows are still drawn.
    if (image == nullptr) continue;
    // The pass is local to the iteration, so the last one has ended before the 2D mode is switched
    // off.
    SpritePass pass(atlas->texture, kBlendAdditive, false);
    for (int32_t i = 0; i < tags[e].count; ++i) {
      const float* p = tags[e].position(i);
      const float h = HalfSize(entry, p);
      pass.Sprite(p, h, h, *image, argbOf(entry.colour));
    }
  }
  SGR_set2D(false);
}

AtmosGlow::AtmosGlow() : PointGlows(kAtmosGlows) {}

// The scale is the camera distance over the full-size distance, capped at 1. For AtmosGlowA a
// point 1750 away gets 0.5 * 5000 * 0.5 = 1250, and one 3500 or more away gets 2500. Below that
// distance the width shrinks in step with it, so in perspective the glow keeps about the same size
// on the screen instead of swelling as the camera comes near.
float AtmosGlow::HalfSize(const GlowEntry& entry, const float p[3]) const {
  const float scale = EFFECTS_distanceToCamera(p) / entry.fullSizeDistance;
  return (scale < 1.0f ? scale : 1.0f) * entry.size * 0.5f;
}

PinLight::PinLight() : PointGlows(kPinLights) {}

bool PinLight::Update(float) {
  SetEnabled(false);
  return IsKindEnabled(0);
}

float PinLight::HalfSize(const GlowEntry& entry, const float*) const { return entry.size * 0.5f; }

// --- Floodlights -----------------------------------------------------------------------------------------

void LightGlow::Init() {
  InitLight();
  for (int32_t e = 0; e < kEntries; ++e) tags[e] = EFFECTS_findTagPoints(kLamps[e].tag);
}

void LightGlow::Reset() {
  LightEffect::Reset();
  for (TagPoints& t : tags) t = TagPoints{};
}

float LightGlow::Flare(const float p[3], const float d[3], float sharpness) {
  float toCamera[3], axis[3];
  EFFECTS_directionToCamera(toCamera, p);
  EFFECTS_cameraAxis(axis);
  // Each cosine is clamped before the product is taken, since two negative ones would multiply to
  // a positive flare.
  const float f1 = std::max(dot(toCamera, d), 0.0f);
  const float f2 = std::max(dot(axis, d), 0.0f);
  return std::max(f1 * f2 * sharpness - (sharpness - 1.0f), 0.0f);
}

void LightGlow::Render() {
  if (!IsKindEnabled(0) || atlas == nullptr) return;
  const RM2D::Region* halo = Image(kHaloImage);
  const RM2D::Region* core = Image(kCoreImage);
  SGR_set2D(true);
  for (int32_t e = 0; e < kEntries; ++e) {
    const LampEntry& lamp = kLamps[e];
    SpritePass pass(atlas->texture, kBlendAdditive, false);
    for (int32_t i = 0; i < tags[e].count; ++i) {
      const float* p = tags[e].position(i);
      float a[4], b[4];
      if (!screenRect(a, b, p, lamp.size * 0.5f)) continue;
      // A lamp tag without directions never flares.
      const float* d = tags[e].direction(i);
      const float g = d != nullptr ? Flare(p, d, lamp.sharpness) : 0.0f;
      // Squaring the flare keeps its growth slow at first. With g = 0.5 and a core scale of 5 both
      // layers get s = 0.625, which is 1.25 times the base rectangle; with g = 1 the halo reaches
      // twice the base and the core five times. At g = 0 the halo still covers the base rectangle.
      const struct {
        const RM2D::Region* image;
        float s;
        const uint8_t* colour;
      } layers[2] = {{halo, (g * g + 1.0f) * 0.5f, lamp.halo}, {core, g * g * lamp.coreScale * 0.5f, lamp.core}};
      for (const auto& layer : layers) {
        // A core of no extent shows nothing.
        if (layer.image == nullptr || layer.s <= 0.0f) continue;
        float lo[3], hi[3];
        centredPart(lo, hi, a, b, layer.s);
        if (!EFFECTS_screenRectVisible(lo, hi)) continue;
        const RM2D::Region& r = *layer.image;
        pass.Quad(lo, hi, r.u, r.v, r.u + r.du, r.v + r.dv, argbOf(layer.colour), kDepthLessEqual);
      }
    }
  }
  SGR_set2D(false);
}

// --- The sun ---------------------------------------------------------------------------------------------

void Sun::Init() {
  InitLight();
  tag = EFFECTS_findTagPoints("Sun");
}

void Sun::Reset() {
  LightEffect::Reset();
  tag = TagPoints{};
}

// A sharpness below 1 gives the bloom a minimum size instead of a threshold, because the
// subtracted term is negative and adds 0.1. With a = 0, e is 0.1 and the fraction 0.1; with a = 1,
// e is 1 and the fraction 10, a bloom twenty times as wide as the disc.
float Sun::BloomFraction(const float p[3]) {
  float toCamera[3], axis[3];
  EFFECTS_directionToCamera(toCamera, p);
  EFFECTS_cameraAxis(axis);
  const float a = std::max(dot(axis, toCamera), 0.0f);
  const float e = std::max(a * kSunSharpness - (kSunSharpness - 1.0f), 0.0f);
  return e * e * kSunBloomScale * 0.5f;
}

void Sun::Render() {
  if (!IsKindEnabled(0) || atlas == nullptr) return;
  const RM2D::Region* core = Image(kSunCore);
  const RM2D::Region* bloom = Image(kSunBloom);
  SGR_set2D(true);
  SpritePass pass(atlas->texture, kBlendAdditive, false);
  for (int32_t i = 0; i < tag.count; ++i) {
    const float* p = tag.position(i);
    float a[4], b[4];
    if (!screenRect(a, b, p, kSunSize * 0.5f)) continue;
    // The disc is tested apart from the bloom, whose quadrants can be in view while the disc is
    // not.
    if (core != nullptr && EFFECTS_screenRectVisible(a, b))
      pass.Quad(a, b, core->u, core->v, core->u + core->du, core->v + core->dv, argbOf(kSunCoreColour),
                kDepthLessEqual);
    if (bloom == nullptr) continue;
    // Four quadrants around the disc's centre, each showing the image mirrored so that its first texel
    // corner lies at the centre; drawn over the stadium whatever the depth.
    const float D = BloomFraction(p);
    const float centre[3] = {(a[0] + b[0]) * 0.5f, (a[1] + b[1]) * 0.5f, a[2]};
    const float u1 = bloom->u + bloom->du - kBloomEdgeInset, v1 = bloom->v + bloom->dv - kBloomEdgeInset;
    for (int32_t q = 0; q < 4; ++q) {
      // An even q takes the low x fraction and the first two take the low y fraction, so the four
      // corners surround the centre. D = 0.1 gives the fractions 0.4 and 0.6.
      const float fx = q % 2 == 0 ? 0.5f - D : 0.5f + D;
      const float fy = q < 2 ? 0.5f - D : 0.5f + D;
      const float corner[3] = {a[0] + (b[0] - a[0]) * fx, a[1] + (b[1] - a[1]) * fy, b[2]};
      if (!EFFECTS_screenRectVisible(centre, corner)) continue;
      pass.Quad(centre, corner, bloom->u, bloom->v, u1, v1, argbOf(kSunBloomColour), kDepthAlways);
    }
  }
  // The pass stays in scope until the function returns, so it is closed by hand before the 2D mode
  // is switched off.
  pass.Close();
  SGR_set2D(false);
}

// --- Camera flashes --------------------------------------------------------------------------------------

void CamFlash::Init() {
  InitLight();
  flashAreaCount = 0;
  for (int32_t c = 0; c < 4; ++c) {
    corners[c] = EFFECTS_findTagPoints(kFlashCorners[c]);
    // Keeps the smallest of the four counts, so that one index is valid in every corner list:
    // counts of 6, 6, 5 and 6 leave 5 areas. A corner tag without points leaves no area, and then
    // no flash is drawn.
    flashAreaCount = c == 0 || corners[c].count < flashAreaCount ? corners[c].count : flashAreaCount;
  }
  // The first update after a load does not step the clock: the flashes start in the stands, not at the
  // origin (the centre spot) or where the last match left them.
  MoveFlashes();
}

void CamFlash::Reset() {
  LightEffect::Reset();
  for (TagPoints& t : corners) t = TagPoints{};
  flashAreaCount = 0;
}

// Each flash picks its area independently, so several can land in the same one. Index k takes the
// same entry from all four lists, which must therefore list the areas in the same order. The early
// return also prevents a modulo by zero.
void CamFlash::MoveFlashes() {
  if (flashAreaCount < 1) return;
  for (float* flash : flashes) {
    const int32_t k = static_cast<int32_t>(EFFECTS_random() % static_cast<uint32_t>(flashAreaCount));
    EFFECTS_randomPointInQuad(flash, corners[0].position(k), corners[1].position(k), corners[2].position(k),
                              corners[3].position(k));
  }
}

bool CamFlash::Update(float dt) {
  SetEnabled(!EFFECTS_camera().cameraSuppressed);
  // A step of practically zero leaves the flashes where they are. With any larger step they all
  // jump once per update, however long the step is.
  if (std::fabs(dt) < 0.000001f || !enabled || flashAreaCount < 1) return IsKindEnabled(0);
  MoveFlashes();
  return IsKindEnabled(0);
}

void CamFlash::Render() {
  if (!IsKindEnabled(0) || flashAreaCount <= 0 || atlas == nullptr) return;
  const RM2D::Region* image = Image(kFlashImage);
  if (image == nullptr) return;
  SGR_set2D(true);
  {
    // The inner block ends the pass before the 2D mode is switched off.
    SpritePass pass(atlas->texture, kBlendAdditive, false);
    for (const float* flash : flashes) pass.Sprite(flash, kFlashHalfSize, kFlashHalfSize, *image, 0xFFFFFFFFu);
  }
  SGR_set2D(false);
}

// --- The objects -----------------------------------------------------------------------------------------

AtmosGlow& AtmosGlowEffect() {
  static AtmosGlow effect;
  return effect;
}
LightGlow& LightGlowEffect() {
  static LightGlow effect;
  return effect;
}
PinLight& PinLightEffect() {
  static PinLight effect;
  return effect;
}
Sun& SunEffect() {
  static Sun effect;
  return effect;
}
CamFlash& CamFlashEffect() {
  static CamFlash effect;
  return effect;
}

}  // namespace Effects::RM

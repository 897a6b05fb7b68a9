/*
 * Keeps one set of four-component constants in g_c and rewrites them in place as callers hand in
 * fog, light, rim, sub-surface and highlight settings. SGR_initShaderConstants registers the
 * address of each array under its name, so later setters only write values. Setters for fog,
 * specular and sub-surface store the raw description and then run an apply step that converts it.
 * SGR_refreshFrameConstants repeats that step for the specular light and the sub-surface factor
 * and advances the highlight pulse. Fog and the rim light change only when their own functions are
 * called.
 */
#include "scene/core/constants.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "qvgl/render/display.h"
#include "qvgl/render/symbols.h"
#include "scene/core/sgr.h"

namespace {

// Holds the raw settings beside the published result, so an apply step can rebuild the constants
// without the caller passing the settings again.
struct Constants {
  SGR_ShaderConstants published = {};
  bool fogAllowed = true;
  bool fogOn = false;
  SGR_FogDesc fog = {};
  bool specularOn = false;
  SGR_SpecularDesc specular = {};
  float rimScale = 1.0f;
  uint32_t subSurface[4] = {0, 0, 0, 0};
  bool subSurfaceOn = false;
  bool highlightEnabled = false;
  bool pulsing = false;
  bool rising = true;
  float heading = 0.0f, pitch = 0.0f;
  SGR_COMPUTATIONFN computation = nullptr;
  bool postEffect = false;
};
Constants g_c;

// The order matters: the first four names pair with postFx[0..3] and the last three with
// combo[0..2], which SGR_initShaderConstants reaches as index 4 + i.
const char* const kPostFxNames[7] = {"PostFXMatrix0", "PostFXMatrix1", "PostFXMatrix2", "PostFXMatrix3",
                                     "ComboMatrix0",  "ComboMatrix1",  "ComboMatrix2"};

void set4(float* out, float a, float b, float c, float d) {
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
}

void normalise3(float* v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector stays as it is, which avoids a division by zero.
  if (length <= 0.0f) return;
  v[0] /= length;
  v[1] /= length;
  v[2] /= length;
}

void applyFog() {
  if (!g_c.fogAllowed) return;
  // The device's own fog stays off: the render methods fog from the constants.
  if (PCDisplay* d = SGR_getDisplay()) d->SetFogEnable(false);
  if (!SGR_getCardCaps().shaders) return;
  float (*fog)[4] = g_c.published.fog;
  // Slope 0, offset 1 and density 0 are written first, so fog that is off, or a mode outside 1 to
  // 3, leaves neutral parameters.
  fog[0][0] = 0.0f;
  fog[0][1] = 1.0f;
  fog[0][3] = 0.0f;
  if (!g_c.fogOn) return;
  const SGR_FogDesc& d = g_c.fog;
  float nearZ = 0.0f, farZ = 0.0f;
  SGR_getPerspective(nullptr, &nearZ, &farZ);
  // Linear fog measures its fractions over this fixed range instead of the projection's near and
  // far planes.
  if (d.mode == 3) {
    nearZ = 20.0f;
    farZ = 85000.0f;
  }
  const float start = nearZ + (farZ - nearZ) * d.startFraction;
  const float end = nearZ + (farZ - nearZ) * d.endFraction;
  if (d.mode == 1) {
    fog[0][3] = d.density * 0.0002f * 1.442695f;
  } else if (d.mode == 2) {
    fog[0][3] = d.density * 0.0002f * 1.2011224f;
  } else if (d.mode == 3 && end != start) {
    // Depth times the slope plus the offset gives 1 at start and 0 at end. With fractions 0 and 1
    // the slope is -1/84980 and the offset 85000/84980, so depth 20 gives 1 and depth 85000 gives
    // 0.
    fog[0][0] = -1.0f / (end - start);
    fog[0][1] = end / (end - start);
  }
  for (int i = 0; i < 4; ++i) {
    fog[1][i] = static_cast<float>(d.colour1[i]) / 255.0f;
    // Stores the difference between the colours, so colour1 plus t times this value blends towards
    // colour2. fog[1] must be written first.
    fog[2][i] = static_cast<float>(d.colour2[i]) / 255.0f - fog[1][i];
  }
  set4(fog[3], 1.0f, d.scale > 0.0f ? 1.0f / d.scale : 0.0f, 0.0f, 0.0f);
}

void applySpecular() {
  const SGR_SpecularDesc& s = g_c.specular;
  float* dir = g_c.published.specLightVec;
  // Only the low byte decides: 0x100 counts as not bound.
  if (s.bindToCamera & 0xFFu) {
    const float h = g_c.heading, p = g_c.pitch;
    // The offset is added before normalising, so it bends the direction and does not change its
    // length.
    dir[0] = std::sin(h) * std::cos(p) + s.cameraOffset[0];
    dir[1] = -std::sin(p) + s.cameraOffset[1];
    dir[2] = std::cos(h) + s.cameraOffset[2];
    normalise3(dir);
  } else {
    set4(dir, s.direction[0], s.direction[1], s.direction[2], 1.0f);
  }
  if (g_c.specularOn)
    std::memcpy(g_c.published.specLightCol, s.colour, sizeof s.colour);
  else
    set4(g_c.published.specLightCol, 0, 0, 0, 0);
}

void applySubSurface() {
  float* f = g_c.published.subSurfFactor;
  // Channels go from 0..255 to 0..1, for example 51 becomes 0.2; switched off, all four are zero.
  for (int i = 0; i < 4; ++i) f[i] = g_c.subSurfaceOn ? static_cast<float>(g_c.subSurface[i]) / 255.0f : 0.0f;
}

}  // namespace

SGR_ShaderConstants& SGR_shaderConstants() { return g_c.published; }

void SGR_initShaderConstants() {
  SGR_ShaderConstants& p = g_c.published;
  set4(p.fog[0], 0.0f, 1.0f, 0.0f, 0.0f);
  set4(p.highlightAlpha, 0, 0, 0, 0);
  set4(p.rimLightCol, 0, 0, 0, 1.0f);
  g_c.highlightEnabled = false;
  g_c.pulsing = false;
  g_c.rising = true;
  static const char* const kFog[4] = {"SGR::Fog::Parameters0", "SGR::Fog::Parameters1", "SGR::Fog::Parameters2",
                                      "SGR::Fog::Parameters3"};
  for (int i = 0; i < 4; ++i) SGR_publishSymbol(kFog[i], p.fog[i]);
  SGR_publishSymbol("SGR::SubSurf::SubSurfFactor", p.subSurfFactor);
  SGR_publishSymbol("SGR::Specular::SpecLightVec", p.specLightVec);
  SGR_publishSymbol("SGR::Specular::SpecLightCol", p.specLightCol);
  SGR_publishSymbol("SGR::Specular::HalfVector", p.halfVector);
  SGR_publishSymbol("SGR::Rim::RimLightCol", p.rimLightCol);
  SGR_publishSymbol("SGR::Visagen::HighlightAlpha", p.highlightAlpha);
  // The post-effect stage: its matrices are published, and no pass is drawn.
  for (int i = 0; i < 4; ++i) set4(p.postFx[i], 0, 0, 0, 0);
  for (int i = 0; i < 3; ++i) {
    set4(p.combo[i], 0, 0, 0, 0);
    // The three rows start as an identity with a zero fourth column.
    p.combo[i][i] = 1.0f;
  }
  for (int i = 0; i < 4; ++i) SGR_publishSymbol(kPostFxNames[i], p.postFx[i]);
  for (int i = 0; i < 3; ++i) SGR_publishSymbol(kPostFxNames[4 + i], p.combo[i]);
  g_c.postEffect = true;
}

void SGR_setFogAllowed(bool flag) {
  g_c.fogAllowed = flag;
  // Dropping fogOn here means that allowing fog again does not bring the old fog back; SGR_setFog
  // has to ask for it.
  if (!flag) g_c.fogOn = false;
}

void SGR_setFog(const SGR_FogDesc& fog, bool on) {
  if (!g_c.fogAllowed) {
    g_c.fogOn = false;
    return;
  }
  // With on false the argument is ignored and the last description stays stored.
  if (on) g_c.fog = fog;
  g_c.fogOn = on;
  applyFog();
}

void SGR_reapplyFog() { applyFog(); }
bool SGR_isFogOn() { return g_c.fogOn; }

void SGR_setSpecular(const SGR_SpecularDesc& specular, bool on) {
  g_c.specular = specular;
  g_c.specularOn = on;
  applySpecular();
}

void SGR_reapplySpecular() { applySpecular(); }

// Adds the light direction to the view vector and normalises the sum. It reads specLightVec as
// last applied, so a light changed later shows here only at the next call.
void SGR_updateHalfVector(const float viewVector[3]) {
  float* h = g_c.published.halfVector;
  const float* d = g_c.published.specLightVec;
  h[0] = d[0] + viewVector[0];
  h[1] = d[1] + viewVector[1];
  h[2] = d[2] + viewVector[2];
  normalise3(h);
  h[3] = 1.0f;
}

void SGR_setRimLight(const float colour[3], bool on) {
  float* r = g_c.published.rimLightCol;
  if (on)
    set4(r, g_c.rimScale * colour[0], g_c.rimScale * colour[1], g_c.rimScale * colour[2], 1.0f);
  else
    set4(r, 0, 0, 0, 1.0f);
}

// Takes effect at the next SGR_setRimLight, since the published colour is already multiplied.
void SGR_setRimScale(float scale) { g_c.rimScale = scale; }

void SGR_setSubSurface(const uint32_t colour[4], bool on) {
  std::memcpy(g_c.subSurface, colour, sizeof g_c.subSurface);
  g_c.subSurfaceOn = on;
  applySubSurface();
}

void SGR_reapplySubSurface() { applySubSurface(); }

// Only stores the angles; a camera-bound light turns when applySpecular next runs, at the latest
// at the next frame begin.
void SGR_setCameraAngles(float heading, float pitch) {
  g_c.heading = heading;
  g_c.pitch = pitch;
}

void SGR_setComputationIndexHook(SGR_COMPUTATIONFN hook) { g_c.computation = hook; }

void SGR_enableHighlight(void* model) {
  // The hook runs only when the state changes, so repeated calls do not set the index again.
  if (g_c.highlightEnabled) return;
  g_c.highlightEnabled = true;
  if (g_c.computation && model) g_c.computation(model, 3);
}

void SGR_disableHighlight(void* model) {
  if (!g_c.highlightEnabled) return;
  g_c.highlightEnabled = false;
  if (g_c.computation && model) g_c.computation(model, 0);
}

bool SGR_isHighlightEnabled() { return g_c.highlightEnabled; }

void SGR_pulseHighlight(float startAlpha) {
  g_c.published.highlightAlpha[3] = startAlpha;
  g_c.pulsing = true;
  g_c.rising = true;
}

// Moves alpha by 0.01 a call, up to 0.25 and back to 0, then stops; from 0 that is about 25 calls
// each way. Disabling the highlight freezes a running pulse, and enabling it resumes from the same
// alpha.
void SGR_updateHighlight() {
  if (!g_c.highlightEnabled || !g_c.pulsing) return;
  float& a = g_c.published.highlightAlpha[3];
  if (g_c.rising) {
    a += 0.01f;
    if (a >= 0.25f) {
      a = 0.25f;
      g_c.rising = false;
    }
  } else {
    a -= 0.01f;
    if (a <= 0.0f) {
      a = 0.0f;
      g_c.pulsing = false;
      g_c.rising = true;
    }
  }
}

void SGR_applyPostEffect() {}

void SGR_shutdownPostEffect() {
  // The flag makes a second shutdown do nothing until SGR_initShaderConstants has published the
  // names again.
  if (!g_c.postEffect) return;
  for (const char* name : kPostFxNames) QVGL::RemoveSymbol(name);
  g_c.postEffect = false;
}

// The list must match the names SGR_initShaderConstants publishes, apart from the post-effect
// names, which SGR_shutdownPostEffect removes.
void SGR_withdrawShaderConstants() {
  for (const char* name : {"SGR::Fog::Parameters0", "SGR::Fog::Parameters1", "SGR::Fog::Parameters2",
                           "SGR::Fog::Parameters3", "SGR::SubSurf::SubSurfFactor", "SGR::Specular::SpecLightVec",
                           "SGR::Specular::SpecLightCol", "SGR::Specular::HalfVector", "SGR::Rim::RimLightCol",
                           "SGR::Visagen::HighlightAlpha"})
    QVGL::RemoveSymbol(name);
}

void SGR_refreshFrameConstants() {
  SGR_reapplySpecular();
  SGR_reapplySubSurface();
  SGR_updateHighlight();
}

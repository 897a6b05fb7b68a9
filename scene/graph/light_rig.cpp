// The stadium light rig: defaults, the coverage map's range and sampling, and the coefficients frozen
// for a cut-scene shot.
#include <cstring>

#include "foundation/system/asynchloader.h"
#include "platform/shape/shape.h"
#include "qvgl/render/light_coefficients.h"
#include "scene/graph/lighting.h"

namespace {

// Keeps the one shared light rig that the lighting code reads and changes through LIGHTRIG_get.
// The defaults fill the irradiance coefficients and both light sets. A coverage shape, once its
// range is computed, is sampled at a point on the pitch and gives a weight from 0 to 1 for
// blending lit with shadowed irradiance. That sampling needs both the map and the pitch extent,
// and gives 0 while either is missing. Freezing writes fixed coefficients into irradianceOut, the
// same array the normal computation fills.
constexpr float kDefaultCoefficients[10][3] = {
    {1.0834f, 1.1657f, 1.2327f},    {0.0552f, 0.0450f, 0.0580f},    {-0.0552f, -0.0450f, -0.0580f},
    {0.2590f, 0.3052f, 0.5207f},    {-0.2757f, -0.2839f, -0.2583f}, {-0.0387f, -0.0432f, -0.0726f},
    {0.1081f, 0.1336f, 0.2323f},    {0.1284f, 0.0753f, -0.0934f},   {0.5903f, 0.7081f, 1.0452f},
    {0.3336f, 0.4073f, 0.7217f},
};

StadiumLightRig g_rig;

void set4(float* v, float a, float b, float c, float d) {
  v[0] = a, v[1] = b, v[2] = c, v[3] = d;
}

// Only the low eight bits of a pixel count, so coverage runs from 0 to 255.
int32_t texel(const SHAPE* map, int u, int v) { return static_cast<int32_t>(SHAPE_getpixel(map, u, v, 0) & 0xFFu); }

}  // namespace

StadiumLightRig::StadiumLightRig() {
  std::memset(irradianceLit, 0, sizeof irradianceLit);
  std::memset(irradianceShadow, 0, sizeof irradianceShadow);
  std::memset(irradianceOut, 0, sizeof irradianceOut);
  std::memset(lights, 0, sizeof lights);
}

StadiumLightRig& LIGHTRIG_get() { return g_rig; }

void LIGHTRIG_setDefaults() {
  for (int k = 0; k < 10; ++k) {
    set4(g_rig.irradianceLit[k], kDefaultCoefficients[k][0], kDefaultCoefficients[k][1], kDefaultCoefficients[k][2], 0);
    // Lit and shadow start equal, so coverage changes nothing in the blend until an irradiance
    // file sets them apart.
    std::memcpy(g_rig.irradianceShadow[k], g_rig.irradianceLit[k], sizeof g_rig.irradianceLit[k]);
  }
  // In each set, rows 0 to 2 are directions, 3 to 5 the colours of the same lights, and 6 the
  // ambient.
  for (auto& set : g_rig.lights) {
    set4(set[0], 1, 0, 0, 1);
    set4(set[1], 0, 1, 0, 1);
    set4(set[2], 0, 0, 1, 1);
    set4(set[6], 0.1f, 0.1f, 0.1f, 1);
  }
  set4(g_rig.lights[0][3], 1, 0, 0, 1);
  set4(g_rig.lights[0][4], 0.5f, 1, 0.5f, 1);
  set4(g_rig.lights[0][5], 0.2f, 0.2f, 1, 1);
  for (int i = 3; i < 6; ++i) set4(g_rig.lights[1][i], 0.5f, 0.5f, 0.5f, 1);
}

void LIGHTRIG_computeCoverageRange() {
  // The range starts inverted, so the first texel read sets both ends.
  g_rig.coverageMin = 255;
  g_rig.coverageMax = 0;
  const SHAPE* map = g_rig.coverageMap;
  if (!map || SHAPE_width(map) <= 0) return;
  for (int v = 0; v < SHAPE_height(map); ++v)
    for (int u = 0; u < SHAPE_width(map); ++u) {
      const int32_t c = texel(map, u, v);
      if (c < g_rig.coverageMin) g_rig.coverageMin = c;
      if (c > g_rig.coverageMax) g_rig.coverageMax = c;
    }
}

float LIGHTRIG_sampleCoverage(const Vec3& p) {
  const SHAPE* map = g_rig.coverageMap;
  // Without the corner flags' position the map has no place on the pitch: no cover anywhere.
  if (!map || !g_rig.pitchExtentSet || g_rig.pitchHalfWidth == 0.0f || g_rig.pitchHalfLength == 0.0f) return 0.0f;
  const int width = SHAPE_width(map), height = SHAPE_height(map);
  if (width <= 0 || height <= 0) return 0.0f;
  const float w = g_rig.pitchHalfWidth, l = g_rig.pitchHalfLength;
  // Clamped as floats first, so that a point far off the pitch cannot overflow the conversion.
  auto index = [](float f, int size) {
    // Written as a negation so that a NaN also lands on index 0.
    if (!(f > 0.0f)) return 0;
    if (f >= static_cast<float>(size - 1)) return size - 1;
    return static_cast<int>(f);
  };
  // With a scale of 1 and a width of 64, z = 0 gives 0.5 x 64 = 32, and z = -l gives 64, which is
  // cut to 63.
  const int u = index((l - p.z) / (2.0f * l) * g_rig.coverageScaleX * static_cast<float>(width), width);
  const int v = index((w + p.x) / (2.0f * w) * g_rig.coverageScaleZ * static_cast<float>(height), height);
  const int32_t c = texel(map, u, v);
  // A map of one value has no range to divide by and counts as full cover.
  if (g_rig.coverageMax == g_rig.coverageMin) return 1.0f;
  // Low texels mean cover: with a range of 50 to 200, texel 80 gives 1 - 30 / 150 = 0.8.
  return 1.0f - static_cast<float>(c - g_rig.coverageMin) / static_cast<float>(g_rig.coverageMax - g_rig.coverageMin);
}

void LIGHTRIG_releaseCoverage() {
  if (g_rig.coverageData) {
    if (System::AsynchLoader* loader = System::AsynchLoader::Instance()) loader->Release(g_rig.coverageData);
    // The map points into this buffer, so both pointers go together.
    g_rig.coverageData = nullptr;
    g_rig.coverageMap = nullptr;
  }
  LIGHTRIG_clearPitchExtent();
}

void LIGHTRIG_setPitchExtent(float halfWidth, float halfLength) {
  g_rig.pitchExtentSet = true;
  g_rig.pitchHalfWidth = halfWidth;
  g_rig.pitchHalfLength = halfLength;
}

void LIGHTRIG_clearPitchExtent() {
  g_rig.pitchExtentSet = false;
  g_rig.pitchHalfWidth = g_rig.pitchHalfLength = 0.0f;
}

void LIGHTRIG_freeze(const float vectors[10][4], bool mirror, float angle) {
  // Three floats per vector are copied; the fourth in irradianceOut keeps its value.
  for (int k = 0; k < 10; ++k) std::memcpy(g_rig.irradianceOut[k], vectors[k], 3 * sizeof(float));
  Mat44 m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  if (mirror) {
    const Vec4 flip = {-1, 1, 1, 1};
    MAT44_scale(&m, &flip, &m);
    // A mirror image turns the other way, hence the changed sign.
    angle = -angle;
  }
  // Mirroring first, then the turn about the vertical axis.
  if (angle != 0.0f) MAT44_rotatey(&m, angle, &m);
  LightCoefficients c;
  std::memcpy(c.c, g_rig.irradianceOut, sizeof c.c);
  c.Rotate(m.m);
  std::memcpy(g_rig.irradianceOut, c.c, sizeof c.c);
  // While this is set, LIGHTING_computeAt returns irradianceOut without recomputing it.
  g_rig.frozen = 1;
}

void LIGHTRIG_unfreeze() { g_rig.frozen = 0; }

// The grass shells' blade texture, pitch quad and published inputs.
#include "scene/stadium/grass.h"

#include <cstring>

#include "foundation/system/tunable.h"
#include "platform/math/vmath.h"
#include "platform/shape/shape.h"
#include "qvgl/render/draw_array.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/tar.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/match/frame_calls.h"
#include "scene/match/render_data.h"
#include "scene/stadium/links.h"
#include "scene/stadium/stadium.h"

namespace {

Tunable<int32_t> kGrassEnabled{"RMGRASS_ENABLED", 1, "1 builds the grass shells' inputs; any other value leaves them out"};

constexpr float kRepeatAcross = 160.0f, kRepeatAlong = 91.428574f;
constexpr float kExtentAcross = 1.1f, kExtentAlong = 1.12f;
constexpr float kBase[3] = {0.31f, 0.4f, 0.149f};   // red, green, blue
constexpr float kSpread[3] = {0.15f, 0.2f, 0.1f};
constexpr float kAlphaBase = 0.376f, kAlphaSpread = 0.3f;

RMGrassState g_grass = [] {
  RMGrassState s{};
  s.enabled = true;
  const float vs[4] = {6.0f, 6.0f, 0.2f, 1.0f}, ps[4] = {0.0f, 0.0f, 1.0f, 0.5f};
  std::memcpy(s.vsConstants, vs, sizeof vs);
  std::memcpy(s.psConstants, ps, sizeof ps);
  return s;
}();

uint32_t platformRandom() { return MATH_rand(); }

float channel(uint32_t r, float base, float spread) {
  const float v = base + (static_cast<float>(r % 32767u) - 16383.0f) * spread / 32767.0f;
  return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

uint32_t byteOf(float v) { return static_cast<uint32_t>(v * 255.0f + 0.5f); }

void build() {
  float w = 0.0f, l = 0.0f;
  STADIUM_pitchHalfSize(&w, &l);
  g_grass.halfWidth = w;
  g_grass.halfLength = l;
  const float corners[4][3] = {{-kExtentAcross * w, 0.0f, -kExtentAlong * l},
                               {kExtentAcross * w, 0.0f, -kExtentAlong * l},
                               {kExtentAcross * w, 0.0f, kExtentAlong * l},
                               {-kExtentAcross * w, 0.0f, kExtentAlong * l}};
  const float uvs[4][2] = {{0.0f, 0.0f}, {kRepeatAcross, 0.0f}, {kRepeatAcross, kRepeatAlong}, {0.0f, kRepeatAlong}};
  std::memcpy(g_grass.corners, corners, sizeof corners);
  std::memcpy(g_grass.uvs, uvs, sizeof uvs);
  g_grass.cornerCount = 4;

  const int n = RMGRASS_TEXTURE_SIZE;
  // One level: the blades are written into the first only, and a smaller level left unwritten is what
  // the device samples once the pitch is seen from afar.
  const uint64_t bytes = SHAPE_size(n, n, 32, 0, 0, 0, 0);
  void* block = SHAPE_allocalign("SGSM::env::grass_shell_tex", static_cast<size_t>(bytes), 16, 0, 64);
  if (!block) return;
  SHAPE_init(block, n, n, 32, 0, 0, 0, 0);
  g_grass.texture = static_cast<SHAPE*>(block);
  const StadiumLinks& links = STADIUM_links();
  RMGrass_makeTexture(g_grass.texture, links.uiRandom ? links.uiRandom : platformRandom);
  if ((g_grass.textureObject = TAR::CreateFromShape(g_grass.texture)) != nullptr) {
    g_grass.textureObject->SetAddress(1, 1, 1);
    g_grass.textureObject->SetFilterMode(1);
  }
  if (SGR_getSystem() && g_grass.textureObject) {
    auto* batch = QVGL::New<TextureBatch>("RMGrass");
    if (batch && batch->Init()) {
      batch->SetTexture(g_grass.textureObject);
      g_grass.batch = batch;
    } else if (batch) {
      QVGL::Delete(batch);
    }
  }
  g_grass.built = true;
}

}  // namespace

const RMGrassState& RMGrass_state() { return g_grass; }

void RMGrass_publishSymbols() {
  SGR_publishSymbol("RMGrass::CameraPosition", g_grass.cameraPosition);
  SGR_publishSymbol("RMGrass::VSConstants", g_grass.vsConstants);
  SGR_publishSymbol("RMGrass::PSConstants", g_grass.psConstants);
}

void RMGrass_makeTexture(SHAPE* shape, uint32_t (*random)()) {
  const int n = RMGRASS_TEXTURE_SIZE;
  uint8_t* pixels = SHAPE_pixels(shape);
  if (!pixels || !random) return;
  std::memset(pixels, 0, static_cast<size_t>(n) * n * 4);
  for (int blade = 0; blade < n * n; ++blade) {
    const uint32_t x = random() % static_cast<uint32_t>(n);
    const uint32_t y = random() % static_cast<uint32_t>(n);
    const float blue = channel(random(), kBase[2], kSpread[2]);
    const float green = channel(random(), kBase[1], kSpread[1]);
    const float red = channel(random(), kBase[0], kSpread[0]);
    const float alpha = channel(random(), kAlphaBase, kAlphaSpread);
    const uint32_t argb = byteOf(alpha) << 24 | byteOf(red) << 16 | byteOf(green) << 8 | byteOf(blue);
    std::memcpy(pixels + 4 * (static_cast<size_t>(y) * n + x), &argb, 4);
  }
}

void RMGrass_init(void* instance, void*) {
  if (kGrassEnabled.Exists()) g_grass.enabled = kGrassEnabled.Get() == 1;
  if (g_grass.enabled && !g_grass.built) build();
  // The scene's grass model draws its shells in the blade texture; without one (grass switched off, or
  // no room for the texture) its texture slot would be empty and the shells would draw as solid sheets.
  auto* model = static_cast<SGSM::ModelInstance*>(instance);
  if (!model) return;
  if (g_grass.built && g_grass.texture) {
    SGSM_setPartTexture(model, SGSM::FourCC(RMGRASS_TEXTURE_SLOT), g_grass.texture);
    SGSM_setInstanceVisible(model, 1);
  } else {
    SGSM_setInstanceVisible(model, 0);
  }
}

void RMGrass_update(void*, void*) {
  // The frame's camera block holds the debug camera's view while it overrides the camera.
  for (int k = 0; k < 3; ++k) g_grass.cameraPosition[k] = g_matchRenderData.cameraView[k];
}

void RMGrass_release(void* instance, void*) {
  // The model keeps the texture bound: hidden, it never draws from the texture freed here.
  if (instance) SGSM_setInstanceVisible(static_cast<SGSM::ModelInstance*>(instance), 0);
  if (!g_grass.built) return;
  if (g_grass.batch) QVGL::Delete(static_cast<TextureBatch*>(g_grass.batch));
  if (g_grass.textureObject) QVGL::Delete(g_grass.textureObject);
  if (g_grass.texture) SHAPE_freeblock(g_grass.texture);
  g_grass.batch = nullptr;
  g_grass.textureObject = nullptr;
  g_grass.texture = nullptr;
  g_grass.built = false;
}

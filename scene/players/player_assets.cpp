// A person's loaded assets applied after an asset pass, the frame's late player effects and the refresh
// bytes of a person's scene instance.
#include <cstring>

#include "platform/shape/shape.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/frame_calls.h"
#include "scene/match/scene_calls.h"
#include "scene/players/player_render.h"

namespace {

constexpr int32_t kRecords = 23;
// Per record: the render refresh byte and the second refresh byte that a player swap clears with it.
uint8_t g_refresh[kRecords][2] = {};

// The kit's three textures. A kit without a texture file (a team or year the kit files do not hold)
// leaves them unbound, and an unbound texture draws the renderer's loud missing-texture checker across
// the shirt; a plain undyed cloth stands in for them instead.
constexpr const char* kKitSlots[] = {"jrsy", "shrt", "sock"};
constexpr uint32_t kPlainCloth = 0xFFC8C8C8u;

// One 4 x 4 A8R8G8B8 image of the plain cloth, built once and never freed (textures share it by address).
SHAPE* plainCloth() {
  constexpr int kSize = 4;
  alignas(16) static uint8_t bytes[16 + 4 * kSize * kSize] = {};
  static SHAPE* shape = [] {
    SHAPE* s = reinterpret_cast<SHAPE*>(bytes);
    SHAPE_settype(s, SHAPE_TYPE_ARGB8888);
    SHAPE_setnextoffset(s, 0);
    SHAPE_setsize(s, kSize, kSize);
    SHAPE_setflags(s, 0);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) SHAPE_setpixel(s, x, y, 0, kPlainCloth);
    return s;
  }();
  return shape;
}

}  // namespace

SHAPE* RMPlayer_plainCloth() { return plainCloth(); }

void RMPlayer_applyAssets(int32_t record) {
  SGSM::ModelInstance* instance = RMPlayer_getInstance(record);
  if (instance == nullptr) return;
  for (const char* slot : kKitSlots) {
    const uint32_t code = SGSM::FourCC(slot);
    if (SGSM_findPageWithTexture(instance, code) == nullptr) SGSM_setPartTexture(instance, code, plainCloth());
  }
}

// The late effects of the frame (drawn after the transitions) have nothing to draw: every person effect
// is drawn with the person or by the shadows.
void RMPlayer_lateEffects() {}

void RMPlayer_requestRefresh(int32_t record) {
  if (record >= 0 && record < kRecords) g_refresh[record][0] = 1;
}

void RMPlayer_clearRefresh(int32_t record) {
  if (record >= 0 && record < kRecords) std::memset(g_refresh[record], 0, sizeof g_refresh[record]);
}

bool RMPlayer_refreshRequested(int32_t record) { return record >= 0 && record < kRecords && g_refresh[record][0] != 0; }

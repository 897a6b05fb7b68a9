// The giant crowd flags: up to two 10 x 10-cell sheets over the stands, one in a stand of the home
// team's supporters and one of the away team's, placed by four corner location tags each
// ("GiantFlag<Lit|Shad><stand><corner>"), crumpled once at random and rippled by three circular waves.
// They are rippled and drawn only while the cut-scene player shows them.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

struct SHAPE;
namespace SGSM {
class DrawArray;
struct ModelInstance;
}  // namespace SGSM

namespace PRES {

class GiantFlag {
 public:
  static constexpr int32_t W = 10, H = 10;
  static constexpr int32_t kGridPoints = (W + 1) * (H + 1);
  static constexpr int32_t kVertices = 6 * W * H;

  // Null when the arrays cannot be made. textureIndex 0 draws the home flag's picture, 1 the away one's.
  static GiantFlag* Create(float width, float height, const Mat44& matrix, int32_t textureIndex, bool lit);
  static void Destroy(GiantFlag* flag);
  void Ripple(float t);
  void Draw();

  float width = 0, height = 0, normalScale = 0;
  Mat44 matrix{};
  struct GridPoint {
    float x, y, baseZ, wave, shade;
  } grid[kGridPoints] = {};
  float* positions = nullptr;  // x, y, z, w per vertex
  uint32_t* colours = nullptr;
  SGSM::DrawArray* drawArray = nullptr;
  int32_t textureIndex = 0;
  bool lit = false;
  int32_t ripples = 0, draws = 0;
};

// The wave height at (u, v) of the sheet at time t.
float GiantFlag_wave(float u, float v, float t);

}  // namespace PRES

struct GiantFlagSlot {
  float corners[4][3];  // TL, TR, BL, BR
  bool home;
  bool lit;
  PRES::GiantFlag* flag;
};

// Scene callbacks: set-up (the object's first two texture pages are the home and away pictures), release
// and the per-frame ripple and draw.
void GiantFlag_init(SGSM::ModelInstance* object);
void GiantFlag_release();
void GiantFlag_update();
// The texture handles of the home and away pictures (tests; the set-up takes them from its object).
void GiantFlag_setTextures(SHAPE** home, SHAPE** away);
void GiantFlag_place();
void GiantFlag_destroyAll();
void GiantFlag_setVisible(bool visible);
bool GiantFlag_isVisible();
int32_t GiantFlag_slotCount();
const GiantFlagSlot* GiantFlag_slot(int32_t index);
// The time the waves run on: the effects' clock scaled as if the platform timer ran at 1000 Hz.
float GiantFlag_time();

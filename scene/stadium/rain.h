// Rain over the pitch: a few thousand short additive lines that fall and wrap around inside one unit
// cube, drawn once for every visible cell of a grid over the pitch and the air above it (the cube scaled
// and moved to the cell). Drops fall on the match tick, on the replay position while a replay plays (a
// replay scrubbed back up to 16 ticks lifts them, a longer jump holds them for that frame) and on the
// platform timer in camera situation 28. Their variety comes from the platform generator (MATH_rand).
//
// Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

namespace SGSM {

class DrawArray;

class RMRain {
 public:
  // A cell of the grid: its centre and whether the view met it this frame.
  struct Cell {
    float x, y, z, one;
    int32_t visible;
  };
  static constexpr int32_t kMaxDrops = 8192;  // two vertices each fill a draw array's batch
  static constexpr int32_t kMaxCellsPerAxis = 64;
  static constexpr int32_t kDropsPerFrame = 50;  // the active count moves by at most this a frame

  // Builds from the settings below, the colour tunables and the match render data's pitch size. False
  // (nothing built, with a line in the renderer's log) for a drop count or cell count out of range, or
  // when the heaps or the draw array fail.
  bool Build();
  void Free();
  void Update();
  void Draw();
  // Drop i at a random place of the cube, with the tables' direction, length and colours.
  void InitDrop(int32_t i);
  // The time this frame runs on (replay position, the timer in situation 28, else the match tick).
  static float Now();

  // The settings the scene binds ("RMCONFIG_DATA/RMRAIN_*").
  int32_t enabled = 0;
  int32_t drops = 0;
  int32_t cellsX = 0, cellsY = 0, cellsZ = 0;

  int32_t built = 0;
  float amount = 0.05f;
  float speedMin = 0.03f, speedMax = 0.05f;
  float lengthMin = 0.14f, lengthMax = 0.16f;
  float speedSpread = 0.1f, lengthSpread = 0.1f;
  uint32_t base0 = 0, base1 = 0, tip0 = 0, tip1 = 0;
  // The drop count and cell counts of the build: a later change of the settings needs a rebuild.
  int32_t builtDrops = 0;
  int32_t active = 0;
  int32_t cellCount = 0;
  Cell* cells = nullptr;
  float dx = 0.0f, dy = 0.0f, dz = 0.0f, radius = 0.0f;
  float* coords = nullptr;       // per drop: head x, y, z, 1, then tail x, y, z, 1
  uint32_t* colours = nullptr;   // per drop: head, tail
  float halfWidth = 0.0f, halfLength = 0.0f, quarterWidth = 0.0f;
  float lastUpdate = -1.0f;
  uint32_t headColours[32] = {};
  uint32_t tailColours[32] = {};
  float speeds[8] = {};
  float lengths[8] = {};
  Vec3 directions[16] = {};
  DrawArray* drawArray = nullptr;
};

}  // namespace SGSM

// The module's one instance.
SGSM::RMRain& RMRain_instance();
// Scene callbacks (binding indices 225, 226, 227): bind the settings and build when rain is enabled and
// visible; update and draw; free everything.
void RMRain_bind(void* instance, void* argument);
void RMRain_update(void* instance, void* argument);
void RMRain_release(void* instance, void* argument);
// The render quality changed: built again under the same condition as at the scene's start.
void RMRain_rebuild();

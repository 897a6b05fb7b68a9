/*
 * Simulates and draws rain as a pool of line segments in one unit cube, repeated over a grid of
 * cells. Build turns the bound settings and colour tunables into vertex arrays, small random
 * tables and a draw array created over the vertices. The per-frame callback then moves the active
 * drops by the time passed, wraps them at the cube's faces and draws the same array once for each
 * cell in view. The callbacks share g_rain, whose built flag gates them: before Build succeeds,
 * and again after Free, a frame does nothing. Settings and colours are read at build time, so
 * changing them takes a rebuild.
 */
#include "scene/stadium/rain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/system/tunable.h"
#include "foundation/tunables/mirelin.h"
#include "match/core/engine_state.h"
#include "platform/core/timer.h"
#include "platform/memory/mem.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"
#include "scene/graph/render_config.h"
#include "scene/match/assets_links.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"
#include "scene/stadium/links.h"

namespace {

// These five serve only for their keys: RMRain_bind ties each key to a field of g_rain, and Build
// reads the fields. The colour tunables are read directly.
Tunable<int32_t> kRainEnabled{"RMCONFIG_DATA/RMRAIN_ENABLED", 0};
Tunable<int32_t> kRainDrops{"RMCONFIG_DATA/RMRAIN_NUM_DROPS", 0};
Tunable<int32_t> kRainCellsX{"RMCONFIG_DATA/RMRAIN_REGIONS_X", 0};
Tunable<int32_t> kRainCellsY{"RMCONFIG_DATA/RMRAIN_REGIONS_Y", 0};
Tunable<int32_t> kRainCellsZ{"RMCONFIG_DATA/RMRAIN_REGIONS_Z", 0};
// The four colours' channels in the order alpha, red, green, blue: base 0, base 1, tip 0, tip 1.
Tunable<int32_t> kRainColours[16] = {
    Tunable<int32_t>{"RMCONFIG_DATA/RMRAIN_BASE0_A", 64}, Tunable<int32_t>{"RMCONFIG_DATA/RMRAIN_BASE0_R", 96},
    Tunable<int32_t>{"RMCONFIG_DATA/RMRAIN_BASE0_G", 96}, Tunable<int32_t>{"RMCONFIG_DATA/RMRAIN_BASE0_B", 128},
    Tunable<int32_t>{"RMCONFIG_DATA/RMRAIN_BASE1_A", 64}, Tunable<int32_t>{"RMCONFIG_DATA/RMRAIN_BASE1_R", 96},
    Tunable<int32_t>{"RMCONFIG_DATA/RMRAIN_BASE1_G", 96}, Tunable<int32_t>{"RMCONFIG_DATA/RMRAIN_BASE1_B", 128},
    Tunable<int32_t>{"RMCONFIG_DATA/RMRAIN_TIP0_A", 12},  Tunable<int32_t>{"RMCONFIG_DATA/RMRAIN_TIP0_R", 96},
    Tunable<int32_t>{"RMCONFIG_DATA/RMRAIN_TIP0_G", 96},  Tunable<int32_t>{"RMCONFIG_DATA/RMRAIN_TIP0_B", 128},
    Tunable<int32_t>{"RMCONFIG_DATA/RMRAIN_TIP1_A", 12},  Tunable<int32_t>{"RMCONFIG_DATA/RMRAIN_TIP1_R", 96},
    Tunable<int32_t>{"RMCONFIG_DATA/RMRAIN_TIP1_G", 96},  Tunable<int32_t>{"RMCONFIG_DATA/RMRAIN_TIP1_B", 128},
};

// A backward step longer than this (a replay jumping back) holds the rain for the frame.
constexpr float kLongestBackStep = -16.0f;
constexpr int32_t kSituationTimerTime = 28;

SGSM::RMRain g_rain;

// 10 bits of the platform generator as 0 to 1.
float random01() { return static_cast<float>(MATH_rand() & 1023u) / 1023.0f; }

// The argument is the index of a colour's alpha: 0, 4, 8 or 12. Alpha is shifted in first and ends
// in the top byte, so the default base 64, 96, 96, 128 packs to 0x40606080.
uint32_t packColour(int32_t first) {
  uint32_t c = 0;
  for (int32_t k = 0; k < 4; ++k) c = c << 8 | static_cast<uint32_t>(std::clamp(kRainColours[first + k].Get(), 0, 255));
  return c;
}

// a x (1 - t) + b x t channel by channel: each product truncated and kept to 0-255, the sum saturated.
uint32_t mixColour(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int32_t shift = 24; shift >= 0; shift -= 8) {
    auto part = [&](uint32_t c, float w) {
      return std::clamp(static_cast<int32_t>(static_cast<float>((c >> shift) & 0xFFu) * w), 0, 255);
    };
    // Truncating both products can lose a step even between equal colours: 96 and 96 at t = 0.3
    // give 67 + 28 = 95.
    const int32_t sum = std::min(part(a, 1.0f - t) + part(b, t), 255);
    out |= static_cast<uint32_t>(sum) << shift;
  }
  return out;
}

float pitchValue(int32_t index) {
  float v;
  std::memcpy(&v, &g_matchRenderData.pitchGeometry[index], sizeof v);
  return v;
}

}  // namespace

namespace SGSM {

bool RMRain::Build() {
  Free();
  if (drops < 0 || drops > kMaxDrops) {
    SGR_printf("RMRain: %d drops is outside 0-%d; no rain\n", drops, kMaxDrops);
    return false;
  }
  if (cellsX < 1 || cellsY < 1 || cellsZ < 1 || cellsX > kMaxCellsPerAxis || cellsY > kMaxCellsPerAxis ||
      cellsZ > kMaxCellsPerAxis) {
    SGR_printf("RMRain: a grid of %d x %d x %d cells is outside 1-%d a side; no rain\n", cellsX, cellsY, cellsZ,
               kMaxCellsPerAxis);
    return false;
  }
  base0 = packColour(0), base1 = packColour(4), tip0 = packColour(8), tip1 = packColour(12);
  amount = 0.05f;
  speedMin = 0.03f, speedMax = 0.05f;
  lengthMin = 0.14f, lengthMax = 0.16f;
  speedSpread = 0.1f, lengthSpread = 0.1f;
  halfWidth = pitchValue(0) * 0.55f;
  halfLength = pitchValue(1) * 0.56f;
  quarterWidth = halfWidth / 2.0f;
  // Negative means no time taken yet, so the first Update makes no step instead of one from time
  // zero.
  lastUpdate = -1.0f;
  active = 0;

  builtDrops = drops;
  cellCount = cellsX * cellsY * cellsZ;
  dx = 2.0f * halfWidth / static_cast<float>(cellsX);
  // The grid is halfWidth high, not twice that: cells stack upwards from y = 0, while x and z are
  // centred on the origin.
  dy = halfWidth / static_cast<float>(cellsY);
  dz = 2.0f * halfLength / static_cast<float>(cellsZ);
  // Half the diagonal of a cube whose side is the longest cell edge (0.8660254 is half the square
  // root of 3), so the sphere encloses a cell of any proportions.
  radius = std::max({dx, dy, dz}) * 0.8660254f;
  cells = static_cast<Cell*>(MEM_alloc("SGSM::RMRain - RainBlocks", static_cast<int32_t>(sizeof(Cell)) * cellCount, 0));
  const int32_t room = std::max(builtDrops, 1);
  coords = static_cast<float*>(MEM_alloc("SGSM::RMRain - Coords", 32 * room, 0));
  colours = static_cast<uint32_t*>(MEM_alloc("SGSM::RMRain - Colours", 8 * room, 0));
  if (!cells || !coords || !colours) {
    SGR_printf("RMRain: no room for %d drops; no rain\n", builtDrops);
    Free();
    return false;
  }
  int32_t c = 0;
  for (int32_t i = 0; i < cellsX; ++i)
    for (int32_t j = 0; j < cellsY; ++j)
      for (int32_t k = 0; k < cellsZ; ++k)
        cells[c++] = Cell{-halfWidth + dx * (static_cast<float>(i) + 0.5f), dy * (static_cast<float>(j) + 0.5f),
                          -halfLength + dz * (static_cast<float>(k) + 0.5f), 1.0f, 0};
  // Drops become active only through Update, which places them again once the tables below are made.
  for (int32_t i = 0; i < builtDrops; ++i) InitDrop(i);
  for (int32_t k = 0; k < 32; ++k) {
    const float t = random01();
    headColours[k] = mixColour(base0, base1, t);
    tailColours[k] = mixColour(tip0, tip1, t);
  }
  // With f from 0.05 to 0.15, speeds lie between 0.031 and 0.033 cube sides per unit of time; the
  // lengths below come out between 0.141 and 0.143.
  for (float& s : speeds) {
    const float f = random01() * speedSpread + amount;
    s = speedMin * (1.0f - f) + speedMax * f;
  }
  for (float& l : lengths) {
    const float f = random01() * lengthSpread + amount;
    l = lengthMin * (1.0f - f) + lengthMax * f;
  }
  for (Vec3& d : directions) {
    const float x = random01() * 0.03f + 0.1f;
    const float z = random01() * 0.03f + 0.1f;
    const Vec3 raw{x, -1.0f, z};
    VEC3_normalize(&raw, &d);
  }

  drawArray = SGRDA_createGouraud(coords, colours);
  if (!drawArray) {
    SGR_printf("RMRain: the rain's draw array cannot be made; no rain\n");
    Free();
    return false;
  }
  SGRDA_setPrimType(drawArray, 1);
  SGRDA_setZWrite(drawArray, 0);
  SGRDA_setDepthTest(drawArray, 1);
  GeoPrimState* s = SGRDA_getState(drawArray);
  s->SetAlphaBlend(5, 2, 1);  // source alpha, destination one, add
  s->SetTransparencyMethod(1);
  s->SetShading(1);
  s->SetTextureEnable(0);
  s->SetAlphaTestEnable(0);
  s->SetCullEnable(0);
  s->SetDepthTestMethod(4);
  s->SetZWritesEnable(0);
  built = 1;
  return true;
}

void RMRain::Free() {
  // The draw array was created over coords and colours, so it goes before they are freed.
  SGRDA_destroy(drawArray);
  drawArray = nullptr;
  if (coords) MEM_free(coords);
  if (colours) MEM_free(colours);
  if (cells) MEM_free(cells);
  coords = nullptr;
  colours = nullptr;
  cells = nullptr;
  cellCount = 0;
  builtDrops = 0;
  active = 0;
  built = 0;
}

// Tables are indexed modulo their size: drop 19 takes direction 3, length 3 and colour pair 19.
// The direction points along the fall, so subtracting it puts the tail behind the head. Once the
// draw array exists, call this only under its lock, as Update does.
void RMRain::InitDrop(int32_t i) {
  float* head = &coords[8 * i];
  float* tail = head + 4;
  head[0] = random01(), head[1] = random01(), head[2] = random01(), head[3] = 1.0f;
  const Vec3& d = directions[i % 16];
  const float length = lengths[i % 8];
  tail[0] = head[0] - d.x * length, tail[1] = head[1] - d.y * length, tail[2] = head[2] - d.z * length;
  tail[3] = 1.0f;
  colours[2 * i] = headColours[i % 32];
  colours[2 * i + 1] = tailColours[i % 32];
}

// The timer counts 50 units a second, multiplied in double so that a large count keeps its low
// digits. A frequency of 0 falls through to the match tick.
float RMRain::Now() {
  const MatchAssetsLinks& assets = MATCHASSETS_links();
  if (assets.replayPlaying && assets.replayPlaying()) {
    const StadiumLinks& links = STADIUM_links();
    return links.replayPosition ? links.replayPosition() : 0.0f;
  }
  if (assets.cameraSituation && assets.cameraSituation() == kSituationTimerTime) {
    const int frequency = TIMER_frequency();
    if (frequency > 0) return static_cast<float>(static_cast<double>(TIMER_get()) * 50.0 / frequency);
  }
  return static_cast<float>(g_aiEngine.matchTick);
}

void RMRain::Update() {
  if (!built) return;
  const float now = Now();
  float dt = lastUpdate >= 0.0f ? now - lastUpdate : 0.0f;
  lastUpdate = now;
  // Only backward steps are bounded. A long forward step needs no limit, since the floor below
  // removes any number of whole cubes.
  if (dt < kLongestBackStep || !std::isfinite(dt)) dt = 0.0f;
  // At amount 0.05 a build of 4000 drops aims for 200 active ones, reached from none in four
  // frames of 50.
  const int32_t target = static_cast<int32_t>(static_cast<float>(builtDrops) * amount);
  bool locked = false;
  if (dt != 0.0f) {
    SGRDA_lock(drawArray);
    locked = true;
    Vec3 step[16];
    for (int32_t k = 0; k < 16; ++k) {
      // Sixteen steps cover every drop: 16 is a multiple of 8, so drop i gets speed i % 8 as well
      // as direction i % 16.
      const float s = speeds[k % 8] * dt;
      step[k] = Vec3{directions[k].x * s, directions[k].y * s, directions[k].z * s};
    }
    for (int32_t i = 0; i < active; ++i) {
      float* head = &coords[8 * i];
      float* tail = head + 4;
      const Vec3& s = step[i % 16];
      head[0] += s.x, head[1] += s.y, head[2] += s.z;
      tail[0] += s.x, tail[1] += s.y, tail[2] += s.z;
      // Out through a face of the cube: back in through the opposite one, the tail by the same amount.
      for (int32_t a = 0; a < 3; ++a)
        if (head[a] < 0.0f || head[a] > 1.0f) {
          // Floor serves both sides: 1.3 returns at 0.3, and -0.2, whose floor is -1, returns at
          // 0.8. The tail takes the head's shift, not its own; it may lie outside the cube, but
          // the line is never stretched across it.
          const float whole = std::floor(head[a]);
          head[a] -= whole;
          tail[a] -= whole;
        }
    }
  }
  if (active < target) {
    // New drops write vertices, so they need the lock even when time stood still. Shrinking only
    // lowers the count and needs none.
    if (!locked) SGRDA_lock(drawArray), locked = true;
    const int32_t more = std::min(target - active, kDropsPerFrame);
    for (int32_t i = active; i < active + more; ++i) InitDrop(i);
    active += more;
  } else if (active > target) {
    active -= std::min(active - target, kDropsPerFrame);
  }
  if (locked) SGRDA_unlock(drawArray);
}

void RMRain::Draw() {
  if (!built || active <= 0) return;
  bool any = false;
  for (int32_t c = 0; c < cellCount; ++c) {
    Cell& cell = cells[c];
    cell.visible = SGR_isSphereVisible(host::gfx::Vector3{cell.x, cell.y, cell.z}, radius) ? 1 : 0;
    any = any || cell.visible;
  }
  if (!any) return;
  Mat44 m{};
  m.m[0] = dx, m.m[5] = dy, m.m[10] = dz, m.m[15] = 1.0f;
  for (int32_t c = 0; c < cellCount; ++c) {
    if (!cells[c].visible) continue;
    // The cube runs from 0 to 1, so it is moved to the cell's lowest corner, not its centre.
    m.m[12] = cells[c].x - dx / 2.0f, m.m[13] = cells[c].y - dy / 2.0f, m.m[14] = cells[c].z - dz / 2.0f;
    SGRDA_setMatrix(drawArray, m);
    SGRDA_draw(drawArray, active);
  }
}

}  // namespace SGSM

SGSM::RMRain& RMRain_instance() { return g_rain; }

namespace {
void buildWhenRaining() {
  if (g_rain.enabled != 0 && MATCHASSETS_isRainVisible()) g_rain.Build();
}
}  // namespace

void RMRain_bind(void*, void*) {
  RM_addQualityCallback(RMRain_rebuild);
  Mirelin& db = Mirelin::Instance();
  // Binding comes before the build, which reads these fields. Without an initialised database they
  // keep their values, and enabled starts at 0, which builds nothing.
  if (db.IsInitialised()) {
    db.BindInt(kRainEnabled.Key(), &g_rain.enabled);
    db.BindInt(kRainDrops.Key(), &g_rain.drops);
    db.BindInt(kRainCellsX.Key(), &g_rain.cellsX);
    db.BindInt(kRainCellsY.Key(), &g_rain.cellsY);
    db.BindInt(kRainCellsZ.Key(), &g_rain.cellsZ);
  }
  buildWhenRaining();
}

void RMRain_rebuild() {
  // Freed here as well as in Build, because Build is not reached when the rain is now disabled or
  // not visible.
  g_rain.Free();
  buildWhenRaining();
}

void RMRain_update(void*, void*) {
  if (!g_rain.built) return;
  g_rain.Update();
  if (g_rain.active > 0) g_rain.Draw();
}

void RMRain_release(void*, void*) { g_rain.Free(); }

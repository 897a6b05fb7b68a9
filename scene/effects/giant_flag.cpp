/*
 * Builds and draws up to two large supporters' flags over tagged quads in the stands.
 * GiantFlag_init fills the shared texture coordinates and picks the pictures, then GiantFlag_place
 * chooses stands and has GiantFlag::Create make a crumpled, shaded grid for each quad it finds.
 * GiantFlag_update, while the module is visible, culls the flags, moves their vertices with
 * GiantFlag_wave and draws them. The state shared by these functions sits in g_gf. Flags are
 * created with its texture coordinates, and GiantFlag_release destroys them before freeing that
 * buffer.
 */
#include "scene/effects/giant_flag.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/memory/mem.h"
#include "qvgl/render/viewport.h"
#include "scene/core/immediate.h"
#include "scene/effects/effects.h"
#include "scene/effects/tags.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"

using PRES::GiantFlag;

namespace {

constexpr int32_t kMaxSlots = 2;
// Indexed by the stand numbers in EffectStands, which therefore have to stay within 0 to 3.
constexpr char kStandLetters[4] = {'A', 'B', 'C', 'D'};
constexpr const char* kCorners[4] = {"TL", "TR", "BL", "BR"};
// The waves' clock: match ticks (50 a second) as the platform timer's counts at 1000 Hz, doubled.
constexpr float kTicksToWaveTime = 50.0f / 1000.0f * 2.0f;

struct GiantFlagModule {
  float* texCoords = nullptr;  // u, v and two spare floats per vertex, shared by both flags
  SHAPE** items[2] = {};       // the home and away pictures
  GiantFlagSlot slots[kMaxSlots] = {};
  int32_t slotCount = 0;
  ViewFrustum frustum;
  int32_t parity = 0;
  bool visible = false;
};
GiantFlagModule g_gf;

float length3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Row-major with W + 1 points per row. The column j comes first here, while gridZ takes the row i
// first.
int32_t gridIndex(int32_t j, int32_t i) { return i * (GiantFlag::W + 1) + j; }

// Indices beyond the edge are clamped to it, so Create can ask for the neighbours of border
// points; the slope there is taken over one cell instead of two.
float gridZ(const GiantFlag& f, int32_t i, int32_t j) {
  i = i < 0 ? 0 : i > GiantFlag::H ? GiantFlag::H : i;
  j = j < 0 ? 0 : j > GiantFlag::W ? GiantFlag::W : j;
  return f.grid[gridIndex(j, i)].baseZ;
}

// The six corners of cell (j, i), two triangles.
void cellCorners(int32_t j, int32_t i, int32_t out[6][2]) {
  // Both triangles share the diagonal from (j, i) to (j + 1, i + 1). fillTexCoords, Create and
  // Ripple walk the cells and corners in this same order, which is all that ties a vertex's
  // texture coordinates, colour and position together.
  const int32_t c[6][2] = {{j, i}, {j, i + 1}, {j + 1, i + 1}, {j + 1, i + 1}, {j + 1, i}, {j, i}};
  std::memcpy(out, c, sizeof c);
}

void fillTexCoords(float* uv) {
  int32_t v = 0;
  for (int32_t i = 0; i < GiantFlag::H; ++i)
    for (int32_t j = 0; j < GiantFlag::W; ++j) {
      int32_t c[6][2];
      cellCorners(j, i, c);
      for (int32_t k = 0; k < 6; ++k, ++v) {
        // Taken from the grid indices, not the crumpled positions, so the picture is pulled along
        // with the cloth.
        uv[4 * v] = static_cast<float>(c[k][0]) / GiantFlag::W;
        uv[4 * v + 1] = static_cast<float>(c[k][1]) / GiantFlag::H;
        uv[4 * v + 2] = uv[4 * v + 3] = 0.0f;
      }
    }
}

// Gives 0 to modulus - 1. The modulus must be above zero; GiantFlag_place checks the stand count
// before calling.
int32_t randomIn(int32_t modulus) { return static_cast<int32_t>(EFFECTS_random() % static_cast<uint32_t>(modulus)); }

}  // namespace

namespace PRES {

// Adds three ring waves centred outside the sheet at (-0.4, -0.4), (1.4, -0.4) and (0, 1.4). As t
// grows the phase grows, so the crests run towards these centres. The amplitudes are about 96.7,
// 66.2 and 36.6, so after the division the result stays within about 2.22 either way.
float GiantFlag_wave(float u, float v, float t) {
  const float d1 = std::sqrt((u + 0.4f) * (u + 0.4f) + (v + 0.4f) * (v + 0.4f));
  const float d2 = std::sqrt((u - 1.4f) * (u - 1.4f) + (v + 0.4f) * (v + 0.4f));
  const float d3 = std::sqrt(u * u + (v - 1.4f) * (v - 1.4f));
  const float a1 = 50.0f * d1 + t / 19.0f, a2 = 70.0f * d2 + t / 23.0f, a3 = 65.0f * d3 + t / 31.0f;
  return (22.4f * std::sin(a1) + 94.1f * std::cos(a1) + 49.8f * std::sin(a2) - 43.6f * std::cos(a2) +
          33.7f * std::sin(a3) - 14.2f * std::cos(a3)) /
         90.0f;
}

GiantFlag* GiantFlag::Create(float width, float height, const Mat44& matrix, int32_t textureIndex, bool lit) {
  auto* f = static_cast<GiantFlag*>(MEM_allocalign("PRES::GiantFlag", static_cast<int32_t>(sizeof(GiantFlag)), 16, 0, 0));
  if (f == nullptr) return nullptr;
  // Placement new into aligned memory; Destroy has to match it with an explicit destructor call
  // and MEM_free, not delete.
  new (f) GiantFlag();
  f->width = width;
  f->height = height;
  f->normalScale = width * 0.00625f;
  f->textureIndex = textureIndex;
  f->lit = lit;
  f->matrix = matrix;
  const float scales[3] = {width, height, f->normalScale};
  // Only the three axis rows are scaled, leaving the translation alone. Depth uses width / 160, so
  // a wave of 3.3 on a unit normal moves the cloth by about 2% of the flag's width.
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) f->matrix.m[r * 4 + c] *= scales[r];
  for (int32_t i = 0; i <= H; ++i)
    for (int32_t j = 0; j <= W; ++j) {
      GridPoint& p = f->grid[gridIndex(j, i)];
      // The far edge falls on 1 only while W and H are both 11, since the divisor is written out
      // here.
      p = {static_cast<float>(j) / 11.0f, static_cast<float>(i) / 11.0f, 0.0f, 0.0f, 0.0f};
    }
  // Ten crumples, each pulling the sheet towards a random centre.
  for (int32_t pass = 0; pass < 10; ++pass) {
    const float c[3] = {static_cast<float>(randomIn(1200) - 200) * 0.00125f,
                        static_cast<float>(randomIn(1200) - 200) * 0.00125f,
                        static_cast<float>(randomIn(1200) - 200) * 0.0000125f};
    const float s = static_cast<float>(randomIn(1000)) * 0.00001f;
    for (GridPoint& p : f->grid) {
      float d3[3] = {p.x - c[0], p.y - c[1], p.baseZ - c[2]};
      const float d = length3(d3);
      if (d <= 0.0f) continue;
      // The pull weakens with distance and is at most half of it, so no point jumps past the
      // centre. With s = 0.005, a point at 0.5 moves 0.01; one at 0.05 would move 0.1 but is held
      // to 0.025.
      const float move = s / d < d / 2.0f ? s / d : d / 2.0f;
      p.x -= d3[0] / d * move;
      p.y -= d3[1] / d * move;
      p.baseZ -= d3[2] / d * move;
    }
  }
  for (int32_t i = 0; i <= H; ++i)
    for (int32_t j = 0; j <= W; ++j) {
      const float a = (gridZ(*f, i, j - 1) - gridZ(*f, i, j + 1)) / (height / H);
      const float b = (gridZ(*f, i - 1, j) - gridZ(*f, i + 1, j)) / (width / W);
      const float n = std::sqrt(0.00004f * 0.00004f + a * a + b * b);
      // Flat cloth gets 1 and slopes get darker: a combined slope of 0.00003 gives 0.00004 /
      // 0.00005 = 0.8. A flag without height or width makes the slopes infinite or NaN, and the
      // test turns those into 0.
      float shade = n > 0.0f && std::isfinite(n) ? 0.00004f / n : 0.0f;
      if (!lit) shade *= 0.5f;
      f->grid[gridIndex(j, i)].shade = shade;
    }
  f->positions = static_cast<float*>(MEM_allocalign("SGSM::env::RM_GIANTFLAG", kVertices * 16, 16, 0, 0));
  f->colours = static_cast<uint32_t*>(MEM_alloc("SGSM::env::RM_GIANTFLAG", kVertices * 4, 0));
  if (f->positions == nullptr || f->colours == nullptr) {
    Destroy(f);
    return nullptr;
  }
  int32_t v = 0;
  for (int32_t i = 0; i < H; ++i)
    for (int32_t j = 0; j < W; ++j) {
      int32_t c[6][2];
      cellCorners(j, i, c);
      for (int32_t k = 0; k < 6; ++k, ++v) {
        const GridPoint& p = f->grid[gridIndex(c[k][0], c[k][1])];
        float* out = f->positions + 4 * v;
        out[0] = p.x, out[1] = p.y, out[2] = p.baseZ, out[3] = 1.0f;
        float grey = p.shade * 256.0f;
        // Flat lit cloth reaches 256 and must be held to 255, or the shift would spill into the
        // next channel. A shade of 0.8 gives grey 204, and half that, for an unlit flag, gives
        // 102.
        grey = grey < 0.0f ? 0.0f : grey > 255.0f ? 255.0f : grey;
        const uint32_t g = static_cast<uint32_t>(grey);
        f->colours[v] = 0xFF000000u | g << 16 | g << 8 | g;
      }
    }
  // The picture is looked up only now, so later changes to g_gf.items don't reach this flag. Index
  // 0 is home and 1 away; another index or an empty entry makes a flag without a texture handle.
  SHAPE** handle = textureIndex >= 0 && textureIndex < 2 ? g_gf.items[textureIndex] : nullptr;
  f->drawArray = handle ? SGRDA_createTexturedByHandle(handle, g_gf.texCoords, f->positions, f->colours)
                        : SGRDA_createTextured(nullptr, g_gf.texCoords, f->positions, f->colours);
  if (f->drawArray != nullptr) {
    SGRDA_setPrimType(f->drawArray, 2);
    SGRDA_setBlendMode(f->drawArray, 0);
    SGRDA_setAlphaRef(f->drawArray, 16);
  }
  return f;
}

// The draw array goes before the buffers it was created with. Null is accepted, as happens for
// slots without a flag.
void GiantFlag::Destroy(GiantFlag* f) {
  if (f == nullptr) return;
  if (f->drawArray) SGRDA_destroy(f->drawArray);
  if (f->positions) MEM_free(f->positions);
  if (f->colours) MEM_free(f->colours);
  f->~GiantFlag();
  MEM_free(f);
}

// Computes each grid point's wave once, then copies it to the vertices that share the point. Only
// z changes; x, y and the colours stay as Create left them, so the shading doesn't follow the
// waves.
void GiantFlag::Ripple(float t) {
  for (int32_t i = 0; i <= H; ++i)
    for (int32_t j = 0; j <= W; ++j)
      grid[gridIndex(j, i)].wave =
          GiantFlag_wave(static_cast<float>(j) / W, static_cast<float>(i) / H, t) * 1.5f;
  int32_t v = 0;
  for (int32_t i = 0; i < H; ++i)
    for (int32_t j = 0; j < W; ++j) {
      int32_t c[6][2];
      cellCorners(j, i, c);
      for (int32_t k = 0; k < 6; ++k, ++v) {
        const GridPoint& p = grid[gridIndex(c[k][0], c[k][1])];
        // Added to the resting depth, not to the last result, so the waves don't build up from
        // call to call.
        positions[4 * v + 2] = p.baseZ + p.wave;
      }
    }
  ++ripples;
}

void GiantFlag::Draw() {
  ++draws;
  if (drawArray == nullptr) return;
  SGR_setZWrite(1);
  SGRDA_setMatrix(drawArray, matrix);
  SGRDA_draw(drawArray, 2 * W * H);
}

}  // namespace PRES

// Affects flags created afterwards; call it before GiantFlag_place for the pictures to show.
void GiantFlag_setTextures(SHAPE** home, SHAPE** away) {
  g_gf.items[0] = home;
  g_gf.items[1] = away;
}

void GiantFlag_place() {
  GiantFlagModule& m = g_gf;
  GiantFlag_destroyAll();
  // One random stand of each team's supporters gives that team's letter.
  const EffectStands& stands = EFFECTS_stands();
  char letters[2] = {0, 0};
  for (int32_t team = 0; team < 2; ++team)
    if (stands.teamStandCount[team] > 0)
      letters[team] = kStandLetters[stands.teamStands[team][randomIn(stands.teamStandCount[team])]];
  // Lit quads of both teams are tried before shaded ones, so they win the two slots. If only the
  // home stand has tags, it may fill both, one lit and one shaded. A name looks like
  // "GiantFlagLitATL".
  for (const char* kind : {"Lit", "Shad"})
    for (int32_t team = 0; team < 2; ++team) {
      if (letters[team] == 0 || m.slotCount >= kMaxSlots) continue;
      char names[4][40];
      const char* list[4];
      for (int32_t c = 0; c < 4; ++c) {
        std::snprintf(names[c], sizeof names[c], "GiantFlag%s%c%s", kind, letters[team], kCorners[c]);
        list[c] = names[c];
      }
      GiantFlagSlot& slot = m.slots[m.slotCount];
      // A failed search leaves slotCount alone, so the next candidate uses the same slot.
      if (!TAG_findQuad(slot.corners, list)) continue;
      slot.home = team == 0;
      slot.lit = std::strcmp(kind, "Lit") == 0;
      ++m.slotCount;
    }
  for (int32_t s = 0; s < m.slotCount; ++s) {
    GiantFlagSlot& slot = m.slots[s];
    const float* tl = slot.corners[0];
    float x[3], y[3], z[3];
    for (int32_t i = 0; i < 3; ++i) {
      x[i] = slot.corners[1][i] - tl[i];
      y[i] = slot.corners[2][i] - tl[i];
    }
    const float width = length3(x), height = length3(y);
    for (int32_t i = 0; i < 3; ++i) {
      // Coinciding corners would divide by zero; the axis becomes zero instead.
      x[i] = width > 0.0f ? x[i] / width : 0.0f;
      y[i] = height > 0.0f ? y[i] / height : 0.0f;
    }
    z[0] = x[1] * y[2] - x[2] * y[1];
    z[1] = x[2] * y[0] - x[0] * y[2];
    z[2] = x[0] * y[1] - x[1] * y[0];
    // Rows x, y and z with the translation at the top-left corner, so that the sheet's (0, 0) .. (1, 1)
    // spans the tagged area from TL towards TR and BL.
    Mat44 matrix{};
    for (int32_t i = 0; i < 3; ++i) {
      matrix.m[i] = x[i];
      matrix.m[4 + i] = y[i];
      matrix.m[8 + i] = z[i];
      matrix.m[12 + i] = tl[i];
    }
    matrix.m[15] = 1.0f;
    slot.flag = GiantFlag::Create(width, height, matrix, slot.home ? 0 : 1, slot.lit);
  }
}

void GiantFlag_init(SGSM::ModelInstance* object) {
  GiantFlagModule& m = g_gf;
  if (m.texCoords == nullptr) {
    m.texCoords = static_cast<float*>(MEM_allocalign("SGSM::env::RM_GIANTFLAG", GiantFlag::kVertices * 16, 16, 0, 0));
    // Without this buffer no flags are placed. Once made, it is kept for later calls until
    // GiantFlag_release.
    if (m.texCoords == nullptr) return;
    fillTexCoords(m.texCoords);
  }
  for (int32_t i = 0; i < 2; ++i) {
    SGSM::TexturePage* page = SGSM_getInstancePage(object, i);
    // Holds the address of the page's image pointer, so the page must stay in place as long as the
    // entry is used.
    m.items[i] = page != nullptr ? &page->image : nullptr;
  }
  GiantFlag_place();
}

void GiantFlag_destroyAll() {
  // Goes over the whole array and resets each slot, so a second call finds no old flag pointers.
  for (GiantFlagSlot& slot : g_gf.slots) {
    GiantFlag::Destroy(slot.flag);
    slot = GiantFlagSlot{};
  }
  g_gf.slotCount = 0;
}

void GiantFlag_release() {
  GiantFlag_destroyAll();
  if (g_gf.texCoords) MEM_free(g_gf.texCoords);
  g_gf.texCoords = nullptr;
  g_gf.items[0] = g_gf.items[1] = nullptr;
}

// The factor comes to 0.1, so a clock of 1000 gives t = 100. The waves stop whenever EFFECTS_clock
// does.
float GiantFlag_time() { return EFFECTS_clock() * kTicksToWaveTime; }

void GiantFlag_update() {
  GiantFlagModule& m = g_gf;
  if (!m.visible) return;
  const float t = GiantFlag_time();
  m.frustum.Build();
  // Flips each visible update so that the two slots take turns: slot 1 ripples first, then slot 0.
  // Each flag is still drawn in every update, using its last shape in between.
  m.parity ^= 1;
  for (int32_t s = 0; s < m.slotCount; ++s) {
    GiantFlagSlot& slot = m.slots[s];
    if (slot.flag == nullptr) continue;
    const float* tr = slot.corners[1];
    const float* bl = slot.corners[2];
    // The box test needs ordered limits on each axis: corners (10, 8, 3) and (2, 5, 9) give lo (2,
    // 5, 3) and hi (10, 8, 9).
    const host::gfx::Vector3 lo{std::fmin(tr[0], bl[0]), std::fmin(tr[1], bl[1]), std::fmin(tr[2], bl[2])};
    const host::gfx::Vector3 hi{std::fmax(tr[0], bl[0]), std::fmax(tr[1], bl[1]), std::fmax(tr[2], bl[2])};
    if (!m.frustum.IsBoxVisible(lo, hi)) continue;
    if ((s & 1) == m.parity) slot.flag->Ripple(t);
    slot.flag->Draw();
  }
}

void GiantFlag_setVisible(bool visible) { g_gf.visible = visible; }
bool GiantFlag_isVisible() { return g_gf.visible; }
int32_t GiantFlag_slotCount() { return g_gf.slotCount; }
// Gives null outside the filled slots; the pointer refers to module storage that GiantFlag_place
// and GiantFlag_destroyAll overwrite.
const GiantFlagSlot* GiantFlag_slot(int32_t index) {
  return index >= 0 && index < g_gf.slotCount ? &g_gf.slots[index] : nullptr;
}

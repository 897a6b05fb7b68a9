// The player shadows: the settings file, the effective switches and the soft-shadow batch.
#include "scene/players/shadows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/system/asynchloader.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"
#include "scene/core/overlay.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"
#include "scene/players/player_render.h"

namespace {

Tunable<int32_t> kShadowsEnabled{"RMCONFIG_DATA/PLAYERSHADOW_ENABLED", 1};
Tunable<int32_t> kLowEndSoftShadows{"RMCONFIG_DATA/PLAYERSHADOW_USELOWENDSOFTSHADOWS", 0};
Tunable<int32_t> kReplaceHardWithSoft{"RMCONFIG_DATA/PLAYERSHADOW_REPLACEHARDWITHSOFT", 0};

// Enough for the largest frame: 23 people with 4 soft quads and 2 foot blobs each make 138, and
// the ball's blob makes 139. Raising the slot count or adding blobs means working this out again.
constexpr int32_t kQuads = 144;
constexpr int32_t kSlots = 4;
// Match units per centimetre of a player's height, and the height of a record that gives none.
constexpr float kUnitsPerCentimetre = 0.5249344f;
constexpr int32_t kDefaultHeight = 178;
// The corners of every quad in vertex order, two triangles: c0 c1 c2 and c1 c2 c3.
constexpr int32_t kCornerOrder[6] = {0, 1, 2, 1, 2, 3};
// Indexed by corner, not by vertex. Corners 0 and 1 share one edge of the texture and 2 and 3 the
// opposite one, so callers of addQuad must pass their corners in that order or the quad folds over
// itself.
constexpr float kCornerUV[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

ShadowSettings g_settings;
RMDA g_batch;
bool g_batchMade = false;
bool g_textured = false;
// Counts quads even when there is no batch, whereas g_batch.count advances by two triangles per
// quad and only when vertices are written.
int32_t g_quads = 0;

int32_t clampCount(int32_t n) { return std::clamp(n, 0, kSlots); }

// Truncates to 0-255. The negated comparison also sends a NaN to 0, which a plain a <= 0 test
// would let through to the cast.
int32_t alphaByte(float a) {
  if (!(a > 0.0f)) return 0;
  return a >= 255.0f ? 255 : static_cast<int32_t>(a);
}

// Adds a quad of four ground corners (x, z) with one alpha; false when the batch is full.
bool addQuad(const float corners[4][2], int32_t alpha) {
  if (g_quads >= kQuads) return false;
  // Without a batch (no scene object) the quads are only counted.
  if (g_batchMade && g_batch.positions) {
    // An untextured batch draws the colour itself: dark, so that it still reads as a shadow.
    const uint32_t colour = static_cast<uint32_t>(alpha) << 24 | (g_textured ? 0x00FFFFFFu : 0u);
    // The batch counts triangles, so three vertices each: the second quad finds count 2 and starts
    // at vertex 6, float 24 of the positions.
    const int32_t first = g_batch.count * 3;
    for (int32_t v = 0; v < 6; ++v) {
      const float* c = corners[kCornerOrder[v]];
      // Only x and z are written here; y, w and the texture coordinates were laid down for every
      // vertex by Shadows_initBatch and stay valid because a quad always starts at a multiple of
      // six vertices.
      float* p = &g_batch.positions[4 * (first + v)];
      p[0] = c[0];
      p[2] = c[1];
      g_batch.colours[first + v] = colour;
    }
    g_batch.count += 2;
  }
  ++g_quads;
  return true;
}

// The ground point under p along the ray from the light s; false when the ray never meets the ground.
bool project(const float s[3], const float p[3], float out[2]) {
  const float dy = p[1] - s[1];
  if (dy == 0.0f) return false;
  // Solves s.y + t * dy = 0. With the light at height 100 and the point at 50, dy is -50 and t is
  // 2, so the ground point lies twice as far from the light horizontally; a point already on the
  // ground gives t = 1 and maps to itself.
  const float t = -s[1] / dy;
  out[0] = s[0] + t * (p[0] - s[0]);
  out[1] = s[2] + t * (p[2] - s[2]);
  return std::isfinite(out[0]) && std::isfinite(out[1]);
}

void addFootBlob(const float p[3]) {
  const ShadowSettings& s = g_settings;
  const float span = s.footMaxHeight - s.footMinHeight;
  // Equal minimum and maximum heights would divide by zero, so the blend becomes a step at that
  // height instead.
  float g = span != 0.0f ? (p[1] - s.footMinHeight) / span : (p[1] >= s.footMaxHeight ? 1.0f : 0.0f);
  g = std::clamp(g, 0.0f, 1.0f);
  const int32_t alpha = alphaByte((1.0f - g) * s.footMinAlpha + g * s.footMaxAlpha);
  const float half = 0.5f * ((1.0f - g) * s.footMinSize + g * s.footMaxSize);
  const float corners[4][2] = {{p[0] - half, p[2] - half}, {p[0] + half, p[2] - half},
                               {p[0] - half, p[2] + half}, {p[0] + half, p[2] + half}};
  addQuad(corners, alpha);
}

// Size and alpha both grow with the ball's height up to 1 and then hold: a height of 0.5 gives a
// half size of 5 and alpha 45, and any height from 1 up gives 10 and 90.
void addBallBlob(const float ball[3]) {
  const float g = std::clamp(ball[1], 0.0f, 1.0f);
  const float half = 10.0f * g;
  const int32_t alpha = alphaByte(90.0f * g);
  const float corners[4][2] = {{ball[0] - half, ball[2] - half}, {ball[0] + half, ball[2] - half},
                               {ball[0] - half, ball[2] + half}, {ball[0] + half, ball[2] + half}};
  addQuad(corners, alpha);
}

// A load that delivers no buffer leaves the defaults of Shadows_loadForMatch in force. The buffer
// goes back to the loader only after parsing, which copies out every value it keeps, so nothing
// refers to the text afterwards.
void onShadowFile(void* buffer, int32_t size, int32_t, void*) {
  if (!buffer) return;
  Shadows_parseFile(static_cast<const char*>(buffer), size > 0 ? static_cast<size_t>(size) : 0);
  if (System::AsynchLoader* loader = System::AsynchLoader::Instance()) loader->Release(buffer);
}

}  // namespace

const ShadowSettings& Shadows_settings() { return g_settings; }
int32_t Shadows_quadCount() { return g_quads; }
const RMDA* Shadows_batch() { return g_batchMade ? &g_batch : nullptr; }

// The tunables are tested in order of precedence: disabled beats low-end, and low-end beats
// replacement. Low-end ignores the file's counts altogether.
void Shadows_applySettings() {
  int32_t* sw = g_matchRenderData.shadowSwitches;
  const int32_t hard = clampCount(g_settings.hardCount), soft = clampCount(g_settings.softCount);
  if (kShadowsEnabled.Get() == 0) {
    sw[0] = sw[1] = sw[2] = 0;
  } else if (kLowEndSoftShadows.Get() != 0) {
    sw[0] = 0, sw[1] = 1, sw[2] = 1;
  } else if (kReplaceHardWithSoft.Get() != 0) {
    sw[0] = 0;
    // Takes the larger count rather than the sum, so 2 hard and 1 soft become 2 soft, which keeps
    // the result within the four slots.
    sw[1] = std::max(hard, soft);
    sw[2] = sw[1] > 0 ? 1 : 0;
  } else {
    sw[0] = hard, sw[1] = soft, sw[2] = g_settings.footShadows != 0 ? 1 : 0;
  }
  MATCHASSETS_setShadowFlags();
}

void Shadows_loadForMatch() {
  // Starting from the defaults keeps one match's settings out of the next. They are applied at
  // once because the file arrives later through the callback, and may not arrive at all.
  g_settings = ShadowSettings{};
  Shadows_applySettings();
  System::AsynchLoader* loader = System::AsynchLoader::Instance();
  if (!loader) return;
  const int32_t set = MATCHASSETS_getLightingSet();
  char name[64];
  // Stadium 12 with lighting set 3 asks for "shad_12_3.shd" and falls back to "shad_xx3.shd".
  std::snprintf(name, sizeof name, "shad_%d_%d.shd", static_cast<int>(kStadium.Get()), static_cast<int>(set));
  if (!loader->FileExists(name)) std::snprintf(name, sizeof name, "shad_xx%d.shd", static_cast<int>(set));
  loader->Load("Effects", name, 10, 256, onShadowFile, nullptr, 0);
}

// The format is positional: 3 counts, 8 blend values, 4 x 9 hard-light lines and 4 x 6 soft-source
// lines, 71 in all, each ending in a newline, the last one included. Values go straight into the
// settings and the render data as they are read.
bool Shadows_parseFile(const char* text, size_t size) {
  if (!text) return false;
  MatchRenderData& d = g_matchRenderData;
  ShadowSettings& s = g_settings;
  size_t at = 0;
  // Reads the next line against a format with one value after an optional slot number; false when the
  // text ends before the line's "\n" (a byte 0 or 255 ends the text).
  auto next = [&](const char* format, bool slot, float* f, int32_t* i) {
    size_t end = at;
    while (end < size && text[end] != '\n' && text[end] != '\0' && static_cast<uint8_t>(text[end]) != 255) ++end;
    if (end >= size || text[end] != '\n') return false;
    char line[256];
    // An overlong line is cut to 255 characters for scanning, but the position still moves past
    // its real end, so the following lines stay in step.
    const size_t length = std::min(end - at, sizeof line - 1);
    std::memcpy(line, text + at, length);
    line[length] = '\0';
    at = end + 1;
    int number = 0;
    float value = 0.0f;
    int whole = 0;
    // A line that does not match its format is still consumed and leaves its value as it was; only
    // running out of text stops the parse.
    if (i) {
      if (std::sscanf(line, format, &whole) == 1) *i = whole;
    } else if (slot) {
      if (std::sscanf(line, format, &number, &value) == 2) *f = value;
    } else if (std::sscanf(line, format, &value) == 1) {
      *f = value;
    }
    return true;
  };
  const bool complete = [&] {
    if (!next("Num_Hard_Shadows %i", false, nullptr, &s.hardCount)) return false;
    if (!next("Num_Soft_Shadows %i", false, nullptr, &s.softCount)) return false;
    if (!next("Draw_Soft_Foot_Shadow %i", false, nullptr, &s.footShadows)) return false;
    const std::pair<const char*, float*> floats[] = {
        {"Soft_Shadow_Min_Dist_Alpha %f", &s.softMinDistanceAlpha},
        {"Soft_Shadow_Max_Dist_Alpha %f", &s.softMaxDistanceAlpha},
        {"Foot_Shadow_Min_Distance %f", &s.footMinHeight},
        {"Foot_Shadow_Max_Distance %f", &s.footMaxHeight},
        {"Foot_Shadow_Min_Distance_Alpha %f", &s.footMinAlpha},
        {"Foot_Shadow_Max_Distance_Alpha %f", &s.footMaxAlpha},
        {"Foot_Shadow_Min_Distance_Size %f", &s.footMinSize},
        {"Foot_Shadow_Max_Distance_Size %f", &s.footMaxSize},
    };
    for (const auto& [format, value] : floats)
      if (!next(format, false, value, nullptr)) return false;
    // The slot number a line names plays no part: the slots are filled in file order.
    for (int32_t i = 0; i < kSlots; ++i) {
      float* hard[9] = {&d.hardLightColour[i][0], &d.hardLightColour[i][1], &d.hardLightColour[i][2],
                        &d.hardLightColour[i][3], &d.hardLightFade[i][0],   &d.hardLightFade[i][1],
                        &d.hardLightPosition[i][0], &d.hardLightPosition[i][1], &d.hardLightPosition[i][2]};
      const char* names[9] = {"Col_r", "Col_g", "Col_b", "Col_a", "Toe_a", "Fade", "Pos_x", "Pos_y", "Pos_z"};
      for (int32_t k = 0; k < 9; ++k) {
        char format[48];
        // The doubled percent signs survive this call as the scan format, for example
        // "Hard_Shadow_%i_Col_g %f", which is why a slot line must yield two conversions.
        std::snprintf(format, sizeof format, "Hard_Shadow_%%i_%s %%f", names[k]);
        if (!next(format, true, hard[k], nullptr)) return false;
      }
    }
    for (int32_t i = 0; i < kSlots; ++i) {
      // This order fixes the layout of a soft source that Shadows_draw relies on: the three
      // factors at 0-2 and the light's position from 3.
      const char* names[6] = {"h_mult", "v_mult", "adj", "Pos_x", "Pos_y", "Pos_z"};
      for (int32_t k = 0; k < 6; ++k) {
        char format[48];
        std::snprintf(format, sizeof format, "Soft_Shadow_%%i_%s %%f", names[k]);
        if (!next(format, true, &d.softSources[i][k], nullptr)) return false;
      }
    }
    return true;
  }();
  // The counts index the four light slots and fill the batch: anything outside 0-4 is taken to its end.
  s.hardCount = clampCount(s.hardCount);
  s.softCount = clampCount(s.softCount);
  // Only the switches wait for a complete file. The blend settings are read directly by the quad
  // code, so those already parsed from a short file take effect anyway.
  if (complete) Shadows_applySettings();
  return complete;
}

// --- The batch -----------------------------------------------------------------------------------------

void Shadows_initBatch(void* instance, void*) {
  // The scene may set the batch up again without a release in between; the old one has to go
  // first, since its handle is about to be overwritten.
  if (g_batchMade) RMDA_destroy(&g_batch);
  SHAPE* texture = nullptr;
  if (SGSM::TexturePage* page = SGSM_getInstancePage(static_cast<SGSM::ModelInstance*>(instance), 0))
    texture = page->image;
  g_batchMade = RMDA_create(&g_batch, nullptr, texture, 2 * kQuads, 0, nullptr);
  g_textured = g_batchMade && texture != nullptr;
  if (!g_batchMade) return;
  // With depth writes off, quads lying in the same ground plane cannot hide one another; the depth
  // test still lets nearer geometry cover them.
  SGRDA_setZWrite(g_batch.array, 0);
  SGRDA_setDepthTest(g_batch.array, 1);
  for (int32_t q = 0; q < kQuads; ++q)
    for (int32_t v = 0; v < 6; ++v) {
      const int32_t at = 4 * (6 * q + v);
      g_batch.positions[at + 1] = 0.0f;
      g_batch.positions[at + 3] = 1.0f;
      if (g_batch.uvs) {
        g_batch.uvs[at] = kCornerUV[kCornerOrder[v]][0];
        g_batch.uvs[at + 1] = kCornerUV[kCornerOrder[v]][1];
      }
    }
}

// Clearing the flag as well makes addQuad fall back to counting and Shadows_batch return null, so
// nothing touches the destroyed arrays.
void Shadows_releaseBatch(void*, void*) {
  if (g_batchMade) RMDA_destroy(&g_batch);
  g_batchMade = false;
  g_textured = false;
}

// Projects base and head from the light onto the ground and lays a quad along the line between the
// two points, widened in proportion to its length.
bool Shadows_addSoftQuad(const float light[3], const float base[3], const float head[3], float horizontal,
                         float vertical, float adjustment, float fade) {
  // Base and head at one height have no length to stretch along.
  const float rise = std::fabs(head[1] - base[1]);
  if (rise == 0.0f) return false;
  float b[2], t[2];
  if (!project(light, base, b) || !project(light, head, t)) return false;
  const float dx = t[0] - b[0], dz = t[1] - b[1];
  const float u = std::sqrt(dx * dx + dz * dz);
  // A light straight above the player casts no direction to stretch the quad along.
  if (!(u > 0.0f) || !std::isfinite(u)) return false;
  const float d[2] = {dx / u, dz / u};
  // The direction turned by a right angle in the ground plane, along which the quad gets its
  // width.
  const float e[2] = {d[1], -d[0]};
  // The quad overshoots both ends by a tenth of the shadow's length. For u = 100 and both factors
  // 1, it is 120 long and h is about 40.6, so about 81 wide.
  const float g = 0.1f * u;
  const float h = (u + 2.0f * g) * horizontal * 0.3380282f;
  const float far[2] = {b[0] + u * d[0], b[1] + u * d[1] * vertical};
  const float corners[4][2] = {{b[0] - g * d[0] - h * e[0], b[1] - g * d[1] - h * e[1]},
                               {b[0] - g * d[0] + h * e[0], b[1] - g * d[1] + h * e[1]},
                               {far[0] + g * d[0] - h * e[0], far[1] + g * d[1] - h * e[1]},
                               {far[0] + g * d[0] + h * e[0], far[1] + g * d[1] + h * e[1]}};
  const ShadowSettings& s = g_settings;
  // Compares the shadow's length with twice the person's height: a short shadow takes the
  // minimum-distance alpha, and one at least twice as long as the person is tall takes the
  // maximum-distance alpha.
  const float w = std::clamp(u / (2.0f * rise), 0.0f, 1.0f);
  float a = (1.0f - w) * s.softMinDistanceAlpha + w * s.softMaxDistanceAlpha;
  const float across = std::trunc((light[2] - base[2]) + (light[0] - base[0]));
  const float q = std::min(std::fabs(across) / 60000.0f, 1.0f);
  a = (a - 0.3f * q) * (1.0f - 0.25f * fade) * adjustment;
  // An alpha that comes out at zero or below still adds a quad, which is invisible but uses up a
  // place in the batch.
  return addQuad(corners, alphaByte(a));
}

void Shadows_draw(void*, void*) {
  SGR_set2D(true);
  SGR_set2D(false);
  // Reset before the early return below, so the count reads 0 for a frame with soft shadows
  // switched off.
  g_quads = 0;
  if (g_batchMade) RMDA_begin(&g_batch);
  const int32_t* sw = g_matchRenderData.shadowSwitches;
  const int32_t soft = clampCount(sw[1]);
  // Either switch at zero leaves out the stretched quads, the foot blobs and the ball's blob
  // together.
  if (soft <= 0 || sw[2] == 0) return;
  for (int32_t i = 0; i < RMPLAYER_PEOPLE; ++i) {
    if (!RMPlayer_isActive(i)) continue;
    const PlayerLook& look = g_matchRenderData.looks[i];
    // A height of 178 gives about 93.4 units, which puts the head point straight above the
    // record's position whatever the pose.
    const float height = static_cast<float>(look.height != 0 ? look.height : kDefaultHeight) * kUnitsPerCentimetre;
    const float head[3] = {look.position[0], look.position[1] + height, look.position[2]};
    for (int32_t k = 0; k < soft; ++k) {
      const float* source = g_matchRenderData.softSources[k];
      Shadows_addSoftQuad(&source[3], look.position, head, source[0], source[1], source[2], 0.0f);
    }
    float feet[2][3];
    // A person not yet posed has no ankle points and gets only the stretched quads.
    if (RMPlayer_footPoints(i, feet[0], feet[1])) {
      addFootBlob(feet[0]);
      addFootBlob(feet[1]);
    }
  }
  addBallBlob(g_matchRenderData.ballPosition);
  if (g_batchMade) RMDA_draw(&g_batch);
}

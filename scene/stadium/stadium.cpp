// The stadium module: published variables, the stadium instance's hooks, light mix, texture variants,
// the view value and pitch matrix, the advertising boards and the corner flags. The culling lives in
// stadium_cull.cpp.
#include "scene/stadium/stadium.h"

#include <cmath>
#include <cstring>

#include "foundation/system/tunable.h"
#include "match/core/engine_state.h"
#include "platform/core/timer.h"
#include "qvgl/render/geoprim_state.h"
#include "qvgl/render/loader.h"
#include "scene/core/sgr.h"
#include "scene/graph/lighting.h"
#include "scene/graph/models.h"
#include "qvgl/render/model.h"
#include "scene/interface.h"
#include "scene/match/assets_links.h"
#include "scene/match/frame_calls.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"
#include "scene/stadium/links.h"

namespace {

Tunable<int32_t> kCullEnabled{"STADIUM_CULL_ENABLED", 1, "1 switches groups of stadium geometry off outside the view"};
Tunable<int32_t> kCornerFlagsDisabled{"RMCONFIG_DATA/CORNERFLAGS_DISABLED", 0,
                                      "non-zero leaves the corner flags unplaced and still"};

constexpr int kLightValues = 8;  // values of one multiplier kept per part model

// Pointers into the model's own variable storage, not copies: writing through them changes the
// model directly. Only the first count0 and count1 entries are valid.
struct LightMultipliers {
  float* mul0[kLightValues];
  float* mul1[kLightValues];
  int32_t count0, count1;
};

struct CornerFlag {
  float matrix[16];
  float position[4];
  uint32_t texture;
};
// cornerFlag() lays this struct over the shared render data's records, so a field added here must
// still fit in one record.
static_assert(sizeof(CornerFlag) <= sizeof(MatchRenderData::cornerFlagRecords[0]));

struct State {
  StadiumPublished published;
  StadiumPitchDetail pitchDetail;
  LightMultipliers lights[2];
  bool cullEnabled = false;
  StadiumBoards boards;
  void* boardHandles[4];
  int32_t flagFrame = 0;
  int32_t flagNextChange = 0;
  bool flagsEnabled = false;
};
State g_stadium;

// Copies the bits instead of converting the number, because pitchParams keeps floats and an
// integer side by side in one array of words.
uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Packs the first character into the highest byte and the last into the lowest, so adding 1 to a
// code steps its last character.
constexpr uint32_t fourcc(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}
constexpr uint32_t kFlagFrames[4] = {fourcc("aglf"), fourcc("bglf"), fourcc("cglf"), fourcc("dglf")};

// The values of a model variable that hold at least `floats` floats inside the object.
int32_t collectFloats(SGSM::VariableIterator* it, float** out, int32_t capacity, int32_t floats) {
  // A value is taken only if its loader reports enough bytes behind it; four floats need 16. With
  // no loader the size counts as 0 and the value is skipped. SIZE_MAX is not accepted as a size,
  // and the count never passes `capacity`, so `out` cannot overrun.
  int32_t n = 0;
  for (void* v = SGSM_firstVariableValue(it); v && n < capacity; v = SGSM_nextVariableValue(it)) {
    const size_t bytes = it->loader ? it->loader->BytesAt(v) : 0;
    if (bytes != SIZE_MAX && bytes >= sizeof(float) * static_cast<size_t>(floats)) out[n++] = static_cast<float*>(v);
  }
  return n;
}

void setAll(float* const* values, int32_t count, float a, float b, float c, float d) {
  for (int32_t i = 0; i < count; ++i) {
    values[i][0] = a, values[i][1] = b, values[i][2] = c, values[i][3] = d;
  }
}

void opaqueLayer(GeoPrimState* s, void*) {
  int32_t value = 0;
  // States that already compare alpha against 186, 187 or 188 keep their settings; the rest are
  // all given the same blend and alpha test.
  if (s->GetAlphaCompareValue(&value) && value >= 186 && value <= 188) return;
  s->SetTransparencyMethod(1);
  s->SetAlphaBlendMode(1);
  s->SetAlphaTestEnable(1);
  s->SetAlphaTestMethod(7);
  s->SetAlphaCompareValue(4);
}

void identity(float m[16]) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

CornerFlag* cornerFlag(int32_t i) { return reinterpret_cast<CornerFlag*>(g_matchRenderData.cornerFlagRecords[i]); }

// The boards' time: the replay's playback position while a replay plays, else the match tick.
int32_t moduleTime() {
  // Both links are optional. If either is absent, the match tick is used even during a replay.
  const MatchAssetsLinks& assets = MATCHASSETS_links();
  if (assets.replayPlaying && assets.replayPlaying() && STADIUM_links().replayPosition)
    return static_cast<int32_t>(STADIUM_links().replayPosition());
  return g_aiEngine.matchTick;
}

}  // namespace

// --- Published variables -----------------------------------------------------------------------------

void STADIUM_publishVariables() {
  StadiumPublished& p = g_stadium.published;
  // The block is cleared first, so the identity matrix and the parameters have to be written after
  // it. The addresses handed out point into a static object and stay valid as long as the program
  // runs.
  std::memset(&p, 0, sizeof p);
  identity(p.pitchTransform.m);
  p.pitchParams[0] = floatBits(0.09f);
  p.pitchParams[1] = floatBits(45.0f);
  p.pitchParams[2] = floatBits(0.0f);
  p.pitchParams[3] = floatBits(0.0f);
  p.pitchParams[4] = 0;
  SGR_publishSymbol("RMStadium::CameraPos", p.cameraPos);
  SGR_publishSymbol("RMStadium::PitchTransform", &p.pitchTransform);
  SGR_publishSymbol("RMStadium::PitchParams", p.pitchParams);
}

const StadiumPublished& STADIUM_published() { return g_stadium.published; }
const StadiumPitchDetail& STADIUM_pitchDetail() { return g_stadium.pitchDetail; }

// --- The stadium instance ----------------------------------------------------------------------------

void STADIUM_clearColour(int32_t set, float out[3]) {
  // These first values serve set 4 and any number outside 0 to 5.
  float r = 0.3f, g = 0.3f, b = 0.5f;
  if (set == 0 || set == 2) r = 0.6f, g = 0.6f, b = 0.62f;
  else if (set == 1) r = 0.6f, g = 0.6f, b = 1.0f;
  else if (set == 3 || set == 5) r = 0.1f, g = 0.1f, b = 0.15f;
  out[0] = r, out[1] = g, out[2] = b;
}

// Runs before the first STADIUM_update: it finds the boards, builds the cull groups and collects
// the light multipliers that the update writes. The cull switch is read only here, so changing the
// tunable later has no effect until the next call.
void STADIUM_initHook(void* instanceArg, void*) {
  auto* instance = static_cast<ModelInstance*>(instanceArg);
  if (g_matchRenderData.pitchLayoutFlag == 1) g_stadium.published.pitchParams[4] = 135;
  BOARDS_init();
  g_stadium.cullEnabled = kCullEnabled.Get() != 0;
  if (g_stadium.cullEnabled) {
    STADIUM_buildCullGroups(instance);
    STADIUM_resetCameraBox();
  }
  if (g_matchRenderData.openAir == 0) {
    float c[3];
    STADIUM_clearColour(MATCHASSETS_getLightingSetForWeather(), c);
    SGR_setClearColour(c[0], c[1], c[2]);
  }
  // Cleared before the null test, so without an instance both counts are 0 and STADIUM_setLightMix
  // writes nothing, instead of using pointers from an earlier stadium.
  std::memset(g_stadium.lights, 0, sizeof g_stadium.lights);
  if (!instance) return;
  // Only the first two part models carry light multipliers. Asking collectFloats for four floats
  // matches the four that setAll writes to each value.
  for (int32_t i = 0; i < 2 && i < instance->partCount; ++i) {
    PartModel* part = instance->parts[i];
    LightMultipliers& l = g_stadium.lights[i];
    if (SGSM::VariableIterator* it = SGSM_findModelVariable(part, "Coordinate4::LightMul0"))
      l.count0 = collectFloats(it, l.mul0, kLightValues, 4);
    if (SGSM::VariableIterator* it = SGSM_findModelVariable(part, "Coordinate4::LightMul1"))
      l.count1 = collectFloats(it, l.mul1, kLightValues, 4);
    setAll(l.mul0, l.count0, 1, 1, 1, 1);
    setAll(l.mul1, l.count1, 0, 0, 0, 0);
  }
  for (int32_t i = 0; i < instance->partCount; ++i) {
    PartModel* part = instance->parts[i];
    if (!part) continue;
    // Layer 1 parts stop writing depth and get their blend set for the whole part; parts on other
    // layers are changed state by state through opaqueLayer.
    if (part->layer == 1) {
      SGR_setPartZWrite(part, false);
      SGR_setPartBlend(part, false, false, 0, 5, 0);
    } else {
      SGR_forEachGeoPrimState(part, opaqueLayer, nullptr);
    }
  }
}

// Sets the mix to 0 on every call, making LightMul0 (0, 0, 0, 1) and LightMul1 (1, 1, 1, 0). A mix
// set elsewhere therefore lasts only until the next update.
void STADIUM_update(void*, void*) {
  BOARDS_update();
  if (g_stadium.cullEnabled) STADIUM_updateCulling();
  STADIUM_setLightMix(0.0f);
}

void STADIUM_setLightMix(float x) {
  // After the clamp the two multipliers share out the light and their colour parts add up to 1: x
  // = 0.25 gives 0.25 and 0.75.
  x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
  for (LightMultipliers& l : g_stadium.lights) {
    setAll(l.mul0, l.count0, x, x, x, 1.0f);
    setAll(l.mul1, l.count1, 1.0f - x, 1.0f - x, 1.0f - x, 0.0f);
  }
}

void STADIUM_initPitchDetail(void* instanceArg, void*) {
  auto* instance = static_cast<ModelInstance*>(instanceArg);
  StadiumPitchDetail& d = g_stadium.pitchDetail;
  // The record is reset and state[0] set before any early return, so readers never see entries of
  // a previous instance. The texture entries stay null when the part has no model.
  d = StadiumPitchDetail{};
  d.state[0] = 1;
  if (!instance || instance->partCount < 1) return;
  d.part = instance->parts[0];
  if (!d.part || !d.part->model) return;
  d.detail = d.part->model->FindTextureGroup("detl");
  d.detail2 = d.part->model->FindTextureGroup("dtl2");
}

void STADIUM_hideInstance(void* instance, void*) {
  if (instance) SGSM_setInstanceVisible(static_cast<ModelInstance*>(instance), 0);
}

// --- Texture variants ----------------------------------------------------------------------------------

void STADIUM_resetTextureVariant() {
  for (uint32_t& code : g_matchRenderData.stadiumVariantCodes) code = fourcc("ltr0");
  g_matchRenderData.stadiumVariantAdvance = 0;
}

void STADIUM_advanceTextureVariant() {
  int32_t& n = g_matchRenderData.stadiumVariantAdvance;
  // The counter stops at 2, so the codes go from "ltr0" to "ltr1" to "ltr2" and stay there until
  // STADIUM_resetTextureVariant.
  if (n < 0 || n >= 2) return;
  ++n;
  for (uint32_t& code : g_matchRenderData.stadiumVariantCodes) code = fourcc("ltr0") + static_cast<uint32_t>(n);
}

// --- View value and pitch matrix ------------------------------------------------------------------------

int32_t STADIUM_viewValue(const float cam[12]) {
  // r is the eye height in units of 140. The floor of 0.1 keeps the division below from meeting
  // zero and the square root from a negative number.
  float r = cam[1] * (1.0f / 140.0f);
  if (r < 0.1f) r = 0.1f;
  // A field of view narrower than 1.3 radians raises the factor u, which is held to 1..1.4. At r =
  // 1, a field of view of 1.3 gives u = 1 and a raw value near -94.5; 0.8 gives u = 1.3575 and
  // about -128.3.
  const float t = 1.0f - (0.215f + 0.5f / r) * (cam[9] - 1.3f);
  float u = t < 1.0f ? 1.0f : t;
  if (u > 1.4f) u = 1.4f;
  const float raw = -u * (std::sqrt(0.25f + r) * 38.0f + 58.0f - 6.0f * r);
  // Outside the int range (a camera far out of the stadium) the value is clamped like any other.
  if (!(raw > -160.0f)) return -160;
  // The cast drops the fraction towards zero, so -94.5 becomes -94.
  const int32_t value = static_cast<int32_t>(raw);
  return value >= -69 ? -70 : (value < -160 ? -160 : value);
}

void STADIUM_updateCamera() {
  float* m = g_matchRenderData.pitchMatrix;
  identity(m);
  m[13] = 0.5f;
  const MatchAssetsLinks& assets = MATCHASSETS_links();
  const StadiumLinks& links = STADIUM_links();
  const bool cutScene = assets.cutScenePlaying && assets.cutScenePlaying();
  const bool freeCamera = links.cameraScheme && links.cameraScheme() == 9;
  int32_t value;
  // The value is worked out from the camera block only in a cut-scene or under camera scheme 9;
  // otherwise the last camera mode supplies it. An absent link counts as 0, which the line below
  // turns into -130.
  if (cutScene || freeCamera) value = STADIUM_viewValue(g_matchRenderData.cameraView);
  else value = links.lastCameraMode ? links.lastCameraMode() : 0;
  g_matchRenderData.stadiumView = value == 0 ? -130 : value;
}

// --- Advertising boards ---------------------------------------------------------------------------------

void** BOARDS_handles() { return g_stadium.boardHandles; }
StadiumBoards& BOARDS_state() { return g_stadium.boards; }

void BOARDS_init() {
  StadiumBoards& b = g_stadium.boards;
  b = StadiumBoards{};
  for (int i = 0; i < 4; ++i) {
    // The handles must be filled through BOARDS_handles() before this runs. Two floats are enough,
    // since the step writes only elements 0 and 1; a board without such a value stays null and is
    // skipped.
    auto* it = static_cast<SGSM::VariableIterator*>(g_stadium.boardHandles[i]);
    float* value = nullptr;
    if (it && collectFloats(it, &value, 1, 2) == 1) b.values[i] = value;
  }
  b.state = 0;
  b.panels = 3;
  b.panel = 0;
}

// One cycle is a scroll of 120 ticks to the next panel, then a hold until more than 900 ticks
// after the scroll began. BOARDS_init must have run first, because it sets the panel count used as
// divisor.
void BOARDS_step(int32_t t) {
  StadiumBoards& b = g_stadium.boards;
  // Boards 2 and 3 mirror boards 0 and 1, so this has to follow each write to the first two.
  auto copyToOthers = [&](int k) {
    for (int i = 2; i < 4; ++i)
      if (b.values[i] && b.values[i - 2]) b.values[i][k] = b.values[i - 2][k];
  };
  // Not an else-chain with the next test: a cycle that starts here also does its first scroll step
  // in the same call.
  if (b.state == 0) {
    b.start = t;
    b.scrollTime = 120;
    b.cycleTime = 900;
    b.state = 1;
    for (int i = 0; i < 2; ++i)
      if (b.values[i]) b.values[i][0] = 0.0f;
    copyToOthers(0);
  }
  if (b.state == 1) {
    float h = static_cast<float>(t - b.start) / static_cast<float>(b.scrollTime);
    // Kept from before the advance, so the last step ends on the old panel plus 1. Panel 1 halfway
    // gives (0.5 + 1) / 3 = 0.5; panel 2 ends at 1, and the next cycle starts from panel 0 at 0.
    const int32_t panel = b.panel;
    if (h > 1.0f) {
      h = 1.0f;
      b.panel = (b.panel + 1) % b.panels;
      b.state = 2;
    } else if (h < 0.0f) {
      h = 0.0f;
      b.state = 2;
    }
    for (int i = 0; i < 2; ++i)
      if (b.values[i]) b.values[i][1] = (h + static_cast<float>(panel)) * (1.0f / 3.0f);
    copyToOthers(1);
  } else if (b.state == 2) {
    if (t - b.start > b.cycleTime) b.state = 0;
  }
}

void BOARDS_update() { BOARDS_step(moduleTime()); }

// --- Corner flags ---------------------------------------------------------------------------------------

void STADIUM_pitchHalfSize(float* halfWidth, float* halfLength) {
  float width = 0.0f, length = 0.0f;
  // The geometry words are read as raw float bits, hence the copy rather than a conversion.
  std::memcpy(&width, &g_matchRenderData.pitchGeometry[0], 4);
  std::memcpy(&length, &g_matchRenderData.pitchGeometry[1], 4);
  *halfWidth = width * 0.5f;
  *halfLength = length * 0.5f;
}

void CORNERFLAGS_init(void*, void*) {
  g_stadium.flagsEnabled = kCornerFlagsDisabled.Get() == 0;
  if (!g_stadium.flagsEnabled) return;
  float hx = 0.0f, hz = 0.0f;
  STADIUM_pitchHalfSize(&hx, &hz);
  const float at[4][2] = {{hx, hz}, {-hx, hz}, {-hx, -hz}, {hx, -hz}};
  for (int i = 0; i < 4; ++i) {
    CornerFlag* f = cornerFlag(i);
    f->position[0] = at[i][0], f->position[1] = 0.0f, f->position[2] = at[i][1], f->position[3] = 1.0f;
    Mat44 m;
    identity(m.m);
    MAT44_rotatex(&m, -0.25f, &m);
    const Vec4 p = {f->position[0], f->position[1], f->position[2], 1.0f};
    MAT44_translate(&m, &p, &m);
    std::memcpy(f->matrix, m.m, sizeof f->matrix);
    f->texture = kFlagFrames[0];
  }
  LIGHTRIG_setPitchExtent(hx, hz);
  g_stadium.flagFrame = 0;
  g_stadium.flagNextChange = 0;
}

void CORNERFLAGS_step(int32_t now) {
  // The next change is counted from `now`, so a long gap advances one frame, not several. After
  // init a step at tick 500 shows frame 1 at once, and the next change comes at 510 or later.
  if (!g_stadium.flagsEnabled || now < g_stadium.flagNextChange) return;
  g_stadium.flagNextChange = now + 10;
  g_stadium.flagFrame = (g_stadium.flagFrame + 1) % 4;
  for (int i = 0; i < 4; ++i) cornerFlag(i)->texture = kFlagFrames[g_stadium.flagFrame];
}

void CORNERFLAGS_update(void*, void*) { CORNERFLAGS_step(TIMER_get()); }

// Scene effects and skin shading: the files, their clamps, the shading applied, the passes after the
// scene and the cut-scene overlay.
#include "scene/stadium/scene_fx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"
#include "platform/math/vmath.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/graph/scene_loader.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/assets_links.h"
#include "scene/match/frame_calls.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"
#include "scene/stadium/links.h"

namespace {

Tunable<int32_t> kFilmGrainOn{"FILM_GRAIN_ON", 0, "overrides the film grain's switch of the scene-effects file"};
Tunable<int32_t> kFilmGrainAmount{"FILM_GRAIN_AMOUNT", 0, "overrides the film grain's alpha (0-255)"};

constexpr size_t kLineBytes = 256;

// Filled in layers: SceneFx_setDefaults first, then whatever the two files supply on arrival, then
// the grain tunables in SceneFx_applyShading. The passes read the result.
SceneFxState g_fx;

// The static defaults: grain off in grey 128 with alpha 0; the gradient on in grey 64 with alpha 136.
void staticOverlays(SceneFxState* s) {
  // A block holds the switch, then blue, green, red, alpha for each of two colours, then the blend
  // mode.
  const int32_t grain[SCENEFX_OVERLAY_WORDS] = {0, 128, 128, 128, 0, 128, 128, 128, 0, 0};
  const int32_t gradient[SCENEFX_OVERLAY_WORDS] = {1, 64, 64, 64, 136, 64, 64, 64, 136, 0};
  std::memcpy(s->grain, grain, sizeof grain);
  std::memcpy(s->gradient, gradient, sizeof gradient);
  s->grainExtentU = 2.5f;
  s->grainExtentV = 1.75f;
}

// Fog starts switched off, so these values matter mainly as a base for SceneFx_parseFogLine: its
// two shortest forms take the fourth entry of each colour, 255 here, from the description they are
// given.
SGR_FogDesc defaultFog() {
  SGR_FogDesc f{};
  const uint32_t c1[4] = {108, 114, 128, 255}, c2[4] = {255, 0, 0, 255};
  std::memcpy(f.colour1, c1, sizeof c1);
  std::memcpy(f.colour2, c2, sizeof c2);
  f.startFraction = 0.172f;
  f.endFraction = 0.763f;
  f.scale = 0.0f;
  f.unused = 0.0f;
  f.density = 0.283f;
  f.mode = 0;
  return f;
}

SceneFxSkin defaultSkin() {
  SceneFxSkin s{};
  s.subSurfaceOn = s.specularOn = s.rimOn = 1;
  const uint32_t sub[4] = {40, 2, 22, 60};
  std::memcpy(s.subSurface, sub, sizeof sub);
  s.specular.colour[0] = 0.8f, s.specular.colour[1] = 0.8f, s.specular.colour[2] = 0.6f, s.specular.colour[3] = 20.0f;
  s.specular.direction[0] = -0.707f, s.specular.direction[1] = -0.707f, s.specular.direction[2] = 0.0f;
  s.specular.bindToCamera = 0;
  for (int k = 0; k < 3; ++k) s.rim[k] = s.cutSceneRim[k] = 1.0f;
  return s;
}

// A float inside [lo, hi]; one that is not a number takes lo.
float clampf(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}
// A value read as unsigned, at most `hi` (a negative one reads as a large unsigned value).
uint32_t clampUnsigned(int v, uint32_t hi) { return std::min(static_cast<uint32_t>(v), hi); }
int32_t clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The next "\n"-ended line of the text into `line` (cut to fit); false when no whole line is left.
bool nextLine(const char* text, size_t size, size_t* at, char (&line)[kLineBytes]) {
  if (!text || *at >= size) return false;
  const char* start = text + *at;
  const void* end = std::memchr(start, '\n', size - *at);
  // A last line without its newline counts as missing. The search is bounded by the size, so the
  // text needs no terminating zero.
  if (!end) return false;
  const size_t length = static_cast<size_t>(static_cast<const char*>(end) - start);
  // An overlong line keeps its first 255 characters, but the position still moves past all of it,
  // so the next call starts on a true line.
  const size_t kept = std::min(length, kLineBytes - 1);
  std::memcpy(line, start, kept);
  line[kept] = '\0';
  *at += length + 1;
  return true;
}

// Only blanks (or a carriage return) may follow the fields of a form.
bool onlyBlanks(const char* rest) {
  for (; *rest; ++rest)
    if (*rest != ' ' && *rest != '\t' && *rest != '\r') return false;
  return true;
}

// The file gives alpha, red, green, blue and the block stores the reverse: "1 40 10 20 30 ..."
// puts 30, 20, 10, 40 after the switch. With fewer than ten numbers the block keeps its old
// contents.
void readOverlay(const char* line, int32_t block[SCENEFX_OVERLAY_WORDS]) {
  int on, a1, r1, g1, b1, a2, r2, g2, b2, blend;
  if (std::sscanf(line, "%d %d %d %d %d %d %d %d %d %d", &on, &a1, &r1, &g1, &b1, &a2, &r2, &g2, &b2, &blend) != 10)
    return;
  const int32_t words[SCENEFX_OVERLAY_WORDS] = {on, b1, g1, r1, a1, b2, g2, r2, a2, blend};
  std::memcpy(block, words, sizeof words);
}

// This sets the plain rim colour; SceneFx_drawPasses sets the rim again and swaps in the cut-scene
// colour when needed.
void applySkin(const SceneFxSkin& s) {
  SGR_setSubSurface(s.subSurface, s.subSurfaceOn != 0);
  SGR_setSpecular(s.specular, s.specularOn != 0);
  SGR_setRimScale(1.0f);
  SGR_setRimLight(s.rim, s.rimOn != 0);
}

// The files' completions: each file is read once it arrives and then released.
void onEffectsFile(void* data, int32_t size, int32_t, void*) {
  // Without data the defaults stay in force. The parser copies its values into g_fx, so nothing
  // refers to the buffer once it is released.
  if (!data || size <= 0) return;
  SceneFx_parseEffects(static_cast<const char*>(data), static_cast<size_t>(size), &g_fx);
  SGSM_getSceneFiles()->Release(data);
}

void onSkinFile(void* data, int32_t size, int32_t, void*) {
  if (!data || size <= 0) return;
  SceneFx_parseSkin(static_cast<const char*>(data), static_cast<size_t>(size), &g_fx.skin);
  SGSM_getSceneFiles()->Release(data);
}

bool sceneFileExists(const char* name) { return SGSM_getSceneFiles()->FileExists(name); }

}  // namespace

SceneFxState& SceneFx_state() { return g_fx; }

// Runs before the files are read. The static blocks must be laid down first, because the set's
// colour then replaces only blue, green, red and alpha of the grain's first colour; its switch
// stays off. The cut-scene overlay is not reset.
void SceneFx_setDefaults(int32_t set) {
  g_fx.skin = defaultSkin();
  staticOverlays(&g_fx);
  // The lighting set's grain colour (blue, green, red, alpha).
  int32_t grain[4] = {190, 190, 190, 40};
  if (set == 1 || set == 6) grain[0] = 255, grain[1] = 255, grain[2] = 171, grain[3] = 40;
  else if (set == 4) grain[0] = 190, grain[1] = 190, grain[2] = 129, grain[3] = 45;
  std::memcpy(&g_fx.grain[SCENEFX_BLUE1], grain, sizeof grain);
  g_fx.fog = defaultFog();
  g_fx.fogOn = false;
}

// --- The files ------------------------------------------------------------------------------------------

bool SceneFx_parseFogLine(const char* line, SGR_FogDesc* fog, bool* on) {
  // Tries four line forms, from 15 fields down to 14, 12 and 8. The field count alone is not
  // enough: a shorter form could stop inside a longer line, for instance reading 0 from "0.283" as
  // the mode. So %n records where reading ended and only blanks may follow. It is written only
  // when sscanf gets that far, hence the reset to -1 before each new form. Work is done on a copy,
  // and the caller's fog is replaced at the end.
  int v[10] = {};
  float f[5] = {};
  int mode = 0, used = -1;
  SGR_FogDesc d = *fog;
  int fogOn = 0;
  bool matched = false;
  // On, red, green, blue, values 4..8, start, end, values 11 and 12, density, mode.
  if (std::sscanf(line, "%d %d %d %d %d %d %d %d %d %f %f %f %f %f %d%n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                  &v[6], &v[7], &v[8], &f[0], &f[1], &f[2], &f[3], &f[4], &mode, &used) == 15 &&
      used >= 0 && onlyBlanks(line + used)) {
    matched = true;
  } else if (used = -1, std::sscanf(line, "%d %d %d %d %d %d %d %d %d %f %f %f %f %d%n", &v[0], &v[1], &v[2], &v[3],
                                    &v[4], &v[5], &v[6], &v[7], &v[8], &f[0], &f[1], &f[2], &f[4], &mode, &used) == 14 &&
                        used >= 0 && onlyBlanks(line + used)) {
    f[3] = 0.0f;
    matched = true;
  } else if (used = -1, std::sscanf(line, "%d %d %d %d %d %d %d %f %f %f %f %d%n", &v[0], &v[1], &v[2], &v[3], &v[5],
                                    &v[6], &v[7], &f[0], &f[1], &f[2], &f[4], &mode, &used) == 12 &&
                        used >= 0 && onlyBlanks(line + used)) {
    // Values 4 and 8 keep what the description held.
    v[4] = static_cast<int>(d.colour1[3]);
    v[8] = static_cast<int>(d.colour2[3]);
    f[3] = 0.0f;
    matched = true;
  } else if (used = -1, std::sscanf(line, "%d %d %d %d %f %f %f %d%n", &v[0], &v[1], &v[2], &v[3], &f[0], &f[1], &f[4],
                                    &mode, &used) == 8 &&
                        used >= 0 && onlyBlanks(line + used)) {
    // Failed attempts leave partial values behind, so each field this form lacks must be set here.
    // On "1 108 114 128 0.1 0.7 0.3 2" the first form has already put 0, read from "0.1", into
    // v[4]. The second colour repeats the first.
    v[4] = static_cast<int>(d.colour1[3]);
    v[5] = v[1], v[6] = v[2], v[7] = v[3];
    v[8] = static_cast<int>(d.colour2[3]);
    f[2] = f[3] = 0.0f;
    matched = true;
  }
  // A line of no known form switches the fog off and clears the description, rather than keeping
  // the earlier values.
  if (!matched) {
    *fog = SGR_FogDesc{};
    *on = false;
    return false;
  }
  fogOn = clampInt(v[0], 0, 1);
  // A negative channel ends at 255, not 0: -1 reads as 4294967295 and is then cut.
  d.colour1[0] = clampUnsigned(v[1], 255);
  d.colour1[1] = clampUnsigned(v[2], 255);
  d.colour1[2] = clampUnsigned(v[3], 255);
  d.colour1[3] = clampUnsigned(v[4], 255);
  d.colour2[0] = clampUnsigned(v[5], 255);
  d.colour2[1] = clampUnsigned(v[6], 255);
  d.colour2[2] = clampUnsigned(v[7], 255);
  d.colour2[3] = clampUnsigned(v[8], 255);
  d.startFraction = clampf(f[0], 0.0f, 0.99f);
  d.endFraction = clampf(f[1], 0.01f, 4.0f);
  // Keeps the start from passing the end: 0.8 with an end of 0.5 becomes 0.49. The end is at least
  // 0.01, so the start cannot turn negative.
  if (d.startFraction > d.endFraction) d.startFraction = d.endFraction - 0.01f;
  d.scale = std::isfinite(f[2]) ? f[2] : 0.0f;
  d.unused = std::isfinite(f[3]) ? f[3] : 0.0f;
  d.density = clampf(f[4], 0.0f, 1.0f);
  d.mode = clampInt(mode, 0, 3);
  *fog = d;
  *on = fogOn != 0;
  return true;
}

// Lines count by position: fog, grain, gradient, grain extent. Reading stops at the first missing
// line and what follows keeps its current values. A malformed line still uses up its place, and
// the lines after it are read.
void SceneFx_parseEffects(const char* text, size_t size, SceneFxState* s) {
  size_t at = 0;
  char line[kLineBytes];
  if (!nextLine(text, size, &at, line)) return;
  SceneFx_parseFogLine(line, &s->fog, &s->fogOn);
  if (!nextLine(text, size, &at, line)) return;
  readOverlay(line, s->grain);
  if (!nextLine(text, size, &at, line)) return;
  readOverlay(line, s->gradient);
  if (!nextLine(text, size, &at, line)) return;
  float u = 0.0f, v = 0.0f;
  if (std::sscanf(line, "%f %f", &u, &v) == 2 && std::isfinite(u) && std::isfinite(v)) {
    s->grainExtentU = u;
    s->grainExtentV = v;
  }
  // Three further lines that nothing reads.
}

// Builds a fresh block from zeros and replaces the whole skin at the end, so a missing or
// malformed line leaves zeros and not the defaults. A file that ends after "density" therefore has
// specular and rim off. Position decides the meaning: three lines start with "colour", and only
// their place tells which colour they set.
void SceneFx_parseSkin(const char* text, size_t size, SceneFxSkin* skin) {
  SceneFxSkin s{};
  size_t at = 0;
  char line[kLineBytes];
  int i[3];
  float f[3];
  auto colour255 = [](const int c[3], float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(clampUnsigned(c[k], 255)) / 255.0f;
  };
  auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
  // Each step reads its line; reading stops at the first line that is missing.
  const auto steps = [&](int n) -> bool {
    if (!nextLine(text, size, &at, line)) return false;
    i[0] = i[1] = i[2] = 0;
    f[0] = f[1] = f[2] = 0.0f;
    switch (n) {
      case 0:
        if (std::sscanf(line, "subsurfon %d", &i[0]) == 1) s.subSurfaceOn = i[0] == 1;
        break;
      case 1:
        // Subsurface channels stay whole numbers from 0 to 255, while the specular and rim colours
        // are scaled to 0-1, so 51 becomes 0.2 there.
        if (std::sscanf(line, "colour %d %d %d", &i[0], &i[1], &i[2]) == 3)
          for (int k = 0; k < 3; ++k) s.subSurface[k] = clampUnsigned(i[k], 255);
        break;
      case 2:
        if (std::sscanf(line, "density %d", &i[0]) == 1) s.subSurface[3] = clampUnsigned(i[0], 255);
        break;
      case 3:
        if (std::sscanf(line, "specularon %d", &i[0]) == 1) s.specularOn = i[0] == 1;
        break;
      case 4:
        if (std::sscanf(line, "colour %d %d %d", &i[0], &i[1], &i[2]) == 3) colour255(i, s.specular.colour);
        break;
      case 5:
        if (std::sscanf(line, "power %f", &f[0]) == 1) s.specular.colour[3] = finite(f[0]);
        break;
      case 6:
        if (std::sscanf(line, "direction %f %f %f", &f[0], &f[1], &f[2]) == 3)
          for (int k = 0; k < 3; ++k) s.specular.direction[k] = finite(f[k]);
        break;
      case 7:
        // Any nonzero number switches this on, whereas the other three switches accept only 1.
        if (std::sscanf(line, "bindToCamera %d", &i[0]) == 1) s.specular.bindToCamera = i[0] != 0 ? 1 : 0;
        break;
      case 8:
        if (std::sscanf(line, "CameraOffset %f %f %f", &f[0], &f[1], &f[2]) == 3)
          for (int k = 0; k < 3; ++k) s.specular.cameraOffset[k] = finite(f[k]);
        break;
      case 9:
        if (std::sscanf(line, "rimon %d", &i[0]) == 1) s.rimOn = i[0] == 1;
        break;
      case 10:
        if (std::sscanf(line, "colour %d %d %d", &i[0], &i[1], &i[2]) == 3) colour255(i, s.rim);
        break;
      default:
        if (std::sscanf(line, "niscolour %d %d %d", &i[0], &i[1], &i[2]) == 3) colour255(i, s.cutSceneRim);
        break;
    }
    return true;
  };
  for (int n = 0; n < 12 && steps(n); ++n) {
  }
  *skin = s;
}

// For stadium 12, set 3 and plain set 1 this tries scfx-12-3.txt, then scfx-12-1.txt, and settles
// on scfx-xxx-3.txt; the skin goes from s_12_3.skn to s_xx_3.skn. The general names are returned
// without an existence check. Set 6 gets an empty effects name, which the caller takes as no file
// to load.
void SceneFx_chooseFiles(int32_t stadium, int32_t set, int32_t plainSet, bool (*exists)(const char*), char effects[64],
                         char skin[64]) {
  effects[0] = '\0';
  if (set != 6) {
    std::snprintf(effects, 64, "scfx-%d-%d.txt", static_cast<int>(stadium), static_cast<int>(set));
    if (!exists(effects)) {
      std::snprintf(effects, 64, "scfx-%d-%d.txt", static_cast<int>(stadium), static_cast<int>(plainSet));
      if (!exists(effects)) std::snprintf(effects, 64, "scfx-xxx-%d.txt", static_cast<int>(set));
    }
  }
  std::snprintf(skin, 64, "s_%d_%d.skn", static_cast<int>(stadium), static_cast<int>(set));
  if (!exists(skin)) std::snprintf(skin, 64, "s_xx_%d.skn", static_cast<int>(set));
}

// The defaults must be in place before the loads are requested, since a completion writes over
// them and later defaults would undo it. Without a file system the match runs on the defaults.
void SceneFx_loadForMatch() {
  const int32_t set = g_matchRenderData.lightingSet;
  SceneFx_setDefaults(set);
  g_fx.grainTexture = nullptr;
  SGSM::SceneFiles* files = SGSM_getSceneFiles();
  if (!files) return;
  char effects[64], skin[64];
  SceneFx_chooseFiles(kStadium.Get(), set, MATCHASSETS_getLightingSet(), sceneFileExists, effects, skin);
  if (effects[0]) files->Load("SGSM", effects, 10, 0, onEffectsFile, nullptr);
  files->Load("SGSM", skin, 10, 0, onSkinFile, nullptr);
}

// --- Scene callbacks ----------------------------------------------------------------------------------

void SceneFx_applyShading(void* instanceArg, void*) {
  applySkin(g_fx.skin);
  auto* instance = static_cast<SGSM::ModelInstance*>(instanceArg);
  // Cleared before the search, so a model without the "noiz" texture leaves no old pointer and the
  // grain is skipped. The image belongs to the page.
  g_fx.grainTexture = nullptr;
  if (SGSM::TexturePage* page = SGSM_findPageWithTexture(instance, SGSM::FourCC("noiz"))) g_fx.grainTexture = &page->image;
  // Exists is asked rather than the value tested, so an explicit 0 can switch the grain off. The
  // overrides go into the shared block, and a grain line parsed later replaces them.
  if (kFilmGrainOn.Exists()) g_fx.grain[SCENEFX_ON] = kFilmGrainOn.Get();
  if (kFilmGrainAmount.Exists()) g_fx.grain[SCENEFX_ALPHA1] = kFilmGrainAmount.Get();
}

// Fog that is on never reaches the renderer with mode 0: it becomes 3, and the change is kept in
// g_fx.
void SceneFx_applyFog(void*, void*) {
  if (g_fx.fogOn && g_fx.fog.mode == 0) g_fx.fog.mode = 3;
  SGR_setFog(g_fx.fog, g_fx.fogOn);
}

void SceneFx_reapplyFog(void*, void*) { SGR_reapplyFog(); }

void SceneFx_setOverlayOn(bool on) { g_fx.overlayOn = on; }

void SceneFx_setOverlayColour(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue) {
  g_fx.overlayColour[0] = alpha, g_fx.overlayColour[1] = red, g_fx.overlayColour[2] = green, g_fx.overlayColour[3] = blue;
}

namespace {

// Overlay words are stored as read, so the limit is applied here; without it, 300 in one channel
// would spill into the next.
uint32_t argb(int32_t a, int32_t r, int32_t g, int32_t b) {
  auto byte = [](int32_t v) { return static_cast<uint32_t>(clampInt(v, 0, 255)); };
  return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

uint32_t colour1(const int32_t* block) {
  return argb(block[SCENEFX_ALPHA1], block[SCENEFX_RED1], block[SCENEFX_GREEN1], block[SCENEFX_BLUE1]);
}
uint32_t colour2(const int32_t* block) {
  return argb(block[SCENEFX_ALPHA2], block[SCENEFX_RED2], block[SCENEFX_GREEN2], block[SCENEFX_BLUE2]);
}

void alphaTested(int32_t blend) {
  SGR_setBlendMode(blend);
  SGR_setAlphaTest(1);
  SGR_setAlphaTestMethod(5);
  SGR_setAlphaRef(8);
}

}  // namespace

// The order sets the layers: grain before the post effect, cut-scene overlay after it. The rim
// colour is chosen on each call, and a missing cut-scene link counts as no cut scene.
void SceneFx_drawPasses(void*, void*) {
  SGR_reapplySpecular();
  const MatchAssetsLinks& assets = MATCHASSETS_links();
  const bool cutScene = assets.cutScenePlaying && assets.cutScenePlaying();
  SGR_setRimLight(cutScene ? g_fx.skin.cutSceneRim : g_fx.skin.rim, g_fx.skin.rimOn != 0);
  SGR_set2D(false);
  SGR_set2D(true);
  // The grain needs its texture: an untextured grain would wash the picture in its colour.
  if (g_fx.grain[SCENEFX_ON] != 0 && g_fx.grainTexture) {
    alphaTested(g_fx.grain[SCENEFX_BLEND]);
    SGR_setTextureAddressMode(1);
    // A new random offset on each call keeps the grain from standing still. It is added to both
    // edges, so the extent is unchanged: offset 0.25 with extent 2.5 spans 0.25 to 2.75.
    const float du = static_cast<float>(MATH_rand() % 32768u) / 32767.0f;
    const float dv = static_cast<float>(MATH_rand() % 32768u) / 32767.0f;
    // The grain uses only the first colour of its block, at all four corners.
    const uint32_t c = colour1(g_fx.grain);
    const uint32_t colours[4] = {c, c, c, c};
    const float u = g_fx.grainExtentU, v = g_fx.grainExtentV;
    const float uvs[4][2] = {{du, dv}, {u + du, dv}, {du, v + dv}, {u + du, v + dv}};
    Screen_drawFullQuad(g_fx.grainTexture, colours, uvs);
  }
  SGR_applyPostEffect();
  if (g_fx.overlayOn) {
    alphaTested(1);
    const uint32_t c = argb(g_fx.overlayColour[0], g_fx.overlayColour[1], g_fx.overlayColour[2], g_fx.overlayColour[3]);
    const uint32_t colours[4] = {c, c, c, c};
    const float uvs[4][2] = {};
    Screen_drawFullQuad(nullptr, colours, uvs);
  }
  SGR_setBlendMode(0);
  const StadiumLinks& links = STADIUM_links();
  // With the scene's depth gone, what is drawn after this is no longer hidden by it.
  if (links.freeKickPhase && links.freeKickPhase() != 0) SGR_clearDepth();
}

// Returns before touching any render state when switched off. Corners are listed top pair first,
// then bottom pair, so the block's two colours blend down the screen. Blend mode 0 and 3D drawing
// are put back for what follows.
void SceneFx_drawGradient(void*, void*) {
  if (g_fx.gradient[SCENEFX_ON] == 0) return;
  SGR_set2D(true);
  SGR_setBlendMode(g_fx.gradient[SCENEFX_BLEND]);
  const uint32_t top = colour1(g_fx.gradient), bottom = colour2(g_fx.gradient);
  const uint32_t colours[4] = {top, top, bottom, bottom};
  const float uvs[4][2] = {};
  Screen_drawFullQuad(nullptr, colours, uvs);
  SGR_setBlendMode(0);
  SGR_set2D(false);
}

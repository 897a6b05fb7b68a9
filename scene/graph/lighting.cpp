// Scene lights, the stadium's lighting files and how each part model is lit.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/system/asynchloader.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"
#include "platform/shape/shape.h"
#include "platform/window/tweaker.h"
#include "qvgl/render/display.h"
#include "qvgl/render/loader.h"
#include "scene/core/immediate.h"
#include "scene/core/constants.h"
#include "scene/core/sgr.h"
#include "scene/graph/lighting.h"
#include "scene/graph/models.h"

namespace {

// The light sets of a direct-light or baked file: "LIGHTS/COL_<set>_<light>_<channel>" and
// "LIGHTS/DIR_<set>_<light>_<axis>", light 3 being the ambient.
TunableStem<float> kLightColour{"LIGHTS/COL_*"};
TunableStem<float> kLightDirection{"LIGHTS/DIR_*"};

// Set 0 lights a part without cover and set 1 one in full cover; SGR_applyPartLighting blends
// their colours by the coverage.
SGR_LightSet g_sets[2];
// The working block that is copied into the part models' entries. It has room for one set only, so
// its directions and ambient are those of the last SGR_setLight call.
SGR_LightBlock g_block;
// The default lights exist from the start.
struct DefaultLights {
  DefaultLights() { SGR_setDefaultLights(); }
};
bool g_loaded = false;
// Whether the shadow's stencil is on, so that switching it off costs nothing when it is not.
bool g_stencilOn = false;
LIGHTING_CAMERAHEIGHTFN g_cameraHeight = nullptr;

void normalise(Vec3* v) {
  // A zero vector has no direction and is left as it is, which avoids a division by zero.
  const float length = VEC3_length(v);
  if (length > 0.0f) VEC3_normalize(v, v);
}

void set4(float* v, float a, float b, float c, float d) {
  v[0] = a, v[1] = b, v[2] = c, v[3] = d;
}

// The lighting set with and without weather for LIGHTING_load; until the match assets say, set 0.
struct LoadNames {
  int32_t stadium, set, setWithoutWeather;
};

void onCoverage(void* buffer, int32_t size, int32_t, void*) {
  if (!buffer || size <= 0) return;
  // On success the rig keeps the buffer, because its map points into it; only a refused file is
  // released here.
  if (!LIGHTING_takeCoverageFile(buffer, static_cast<size_t>(size))) {
    if (System::AsynchLoader* loader = System::AsynchLoader::Instance()) loader->Release(buffer);
  }
}

void onLightFile(void* buffer, int32_t size, int32_t, void*) {
  if (!buffer) return;
  // The text is used up during the call, so the buffer can be released straight after. A size
  // below zero is passed as 0, which skips the parsing but still reads the tunables.
  LIGHTING_takeLightFile(static_cast<const char*>(buffer), size > 0 ? static_cast<size_t>(size) : 0);
  if (System::AsynchLoader* loader = System::AsynchLoader::Instance()) loader->Release(buffer);
}

void onIrradiance(void* buffer, int32_t size, int32_t, void*) {
  if (!buffer) return;
  // A failed parse is only reported: values stored before the text ended stay in the rig.
  if (!LIGHTING_parseIrradiance(static_cast<const char*>(buffer), size > 0 ? static_cast<size_t>(size) : 0))
    TWEAKER_message("Could not load irradiance file");
  if (System::AsynchLoader* loader = System::AsynchLoader::Instance()) loader->Release(buffer);
}

// Reads one line of at most 255 characters into out; false when the text ends (its end, a zero byte
// or a byte 255) before the line feed.
bool takeLine(const char* text, size_t size, size_t* at, char* out, size_t outSize) {
  size_t n = 0;
  for (size_t i = *at; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The position is not moved on failure, and a last line without a line feed counts as missing.
    if (c == 0 || c == 255) return false;
    if (c == '\n') {
      out[n] = 0;
      *at = i + 1;
      return true;
    }
    // Characters beyond the buffer are dropped but still read up to the line feed, so an overlong
    // line counts as one and the line numbers after it stay right.
    if (n + 1 < outSize) out[n++] = static_cast<char>(c);
  }
  return false;
}

void writeComputationIndex(void* data, size_t bytes, void* arg) {
  // Entries too small for the 16-bit index are skipped.
  if (bytes >= 2) std::memcpy(data, arg, 2);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Light sets and the block

void SGR_setDefaultLights() {
  const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  Vec3 d0 = {1.0f, 0.2f, 0.0f}, d1 = {-0.56f, 0.51f, 0.0f}, d2 = {0.0f, 0.7f, 0.937f};
  const float c0[4] = {1.0f, 0.93f, 0.81f, 1.0f}, c1[4] = {0.36f, 0.33f, 0.32f, 1.0f}, c2[4] = {0.5f, 0.46f, 0.42f, 1.0f};
  for (int set = 0; set < 2; ++set) {
    // SGR_setLight normalises the vector it is given in place, so each set gets its own copies.
    Vec3 a = d0, b = d1, c = d2;
    SGR_setLight(set, 0, &a, c0);
    SGR_setLight(set, 1, &b, c1);
    SGR_setLight(set, 2, &c, c2);
    Vec3 none = {0, 0, 0};
    SGR_setLight(set, 3, &none, ambient);
  }
  // SGR_setLight puts no light colour into the block, only directions and the ambient, so set 0's
  // colours are written separately.
  for (int i = 0; i < 3; ++i) SGR_writeLightColour(&g_block, i, g_sets[0].colour[i]);
}

void SGR_setLight(int set, int slot, Vec3* direction, const float colour[4]) {
  if (set < 0 || set > 1 || slot < 0 || slot > 3) return;
  SGR_LightSet& s = g_sets[set];
  // Slot 3 is the ambient: it has no direction, so the argument is ignored and may be null.
  if (slot == 3) {
    std::memcpy(s.ambient, colour, sizeof s.ambient);
    std::memcpy(g_block.ambient, colour, sizeof g_block.ambient);
    return;
  }
  // A null direction keeps the old one and changes the colour alone.
  if (direction) {
    normalise(direction);
    s.direction[slot] = *direction;
    // The block groups directions by axis: dirX holds the x of all three lights, then dirY and
    // dirZ likewise.
    g_block.dirX[slot] = direction->x;
    g_block.dirY[slot] = direction->y;
    g_block.dirZ[slot] = direction->z;
  }
  std::memcpy(s.colour[slot], colour, sizeof s.colour[slot]);
}

// Any number other than 1 gives set 0, so the reference is valid for every argument.
const SGR_LightSet& SGR_getLightSet(int set) { return g_sets[set == 1 ? 1 : 0]; }
SGR_LightBlock& SGR_getLightBlock() { return g_block; }

void SGR_writeLightColour(SGR_LightBlock* block, int slot, const float colour[4]) {
  if (block && slot >= 0 && slot < 3) std::memcpy(block->colour[slot], colour, sizeof block->colour[slot]);
}

void SGR_readLightColour(const SGR_LightBlock* block, int slot, float colour[4]) {
  // With a null block or a slot outside 0 to 2 the caller's colour is left untouched, so it should
  // hold a value beforehand.
  if (block && slot >= 0 && slot < 3) std::memcpy(colour, block->colour[slot], sizeof block->colour[slot]);
}

void SGR_addClampedColour(float colour[4], const float add[4]) {
  // Only the upper end is limited: 0.9 + 0.3 gives 1, while a negative sum stays negative. The
  // fourth component is treated the same way.
  for (int i = 0; i < 4; ++i) colour[i] = std::min(colour[i] + add[i], 1.0f);
}

void SGR_scaleColour(float colour[4], const float scale[4]) {
  for (int i = 0; i < 4; ++i) colour[i] *= scale[i];
}

// Leaves all colours and the ambient at zero and points the three lights along x, y and z, so the
// directions are unit vectors even where no light is wanted.
void SGR_initLightBlock(SGR_LightBlock* block) {
  std::memset(block, 0, sizeof *block);
  block->dirX[0] = 1.0f;
  block->dirY[1] = 1.0f;
  block->dirZ[2] = 1.0f;
}

namespace {
// Must stay below g_sets and g_block: objects in one file are initialised in the order of their
// definition, and this constructor writes to both.
const DefaultLights g_defaultLights;
}

// ---------------------------------------------------------------------------------------------------
// Lighting files

void LIGHTING_setCameraHeightSource(LIGHTING_CAMERAHEIGHTFN source) { g_cameraHeight = source; }

const char* LIGHTING_setCode(int32_t lightingSet) {
  static const char* const kCodes[8] = {"od", "sd", "rd", "cn", "ss", "rn", "vz", "vz"};
  // A number outside 0 to 7 falls back to the first code; 6 and 7 share one. Set 3 gives the file
  // direct_cn.ini.
  return lightingSet >= 0 && lightingSet < 8 ? kCodes[lightingSet] : kCodes[0];
}

void LIGHTING_lightFileName(int32_t lightingSet, bool baked, char* out, size_t size) {
  if (baked) std::snprintf(out, size, "baked.ini");
  else std::snprintf(out, size, "direct_%s.ini", LIGHTING_setCode(lightingSet));
}

namespace {
LIGHTING_SETSFN g_setSource = nullptr;
}

void LIGHTING_setLightingSetSource(LIGHTING_SETSFN source) { g_setSource = source; }

void LIGHTING_load() {
  int32_t set = 0, setWithoutWeather = 0;
  // Both numbers stay 0 when no source is registered.
  if (g_setSource) g_setSource(&set, &setWithoutWeather);
  LIGHTING_loadFor(kStadium.Get(), set, setWithoutWeather);
}

void LIGHTING_loadFor(int32_t stadium, int32_t set, int32_t setWithoutWeather) {
  // Defaults go in first, so the rig is usable before the files arrive and where one of them is
  // absent or incomplete.
  LIGHTRIG_setDefaults();
  // Loaded means that loading was started: it is set before any file has arrived, and also when
  // there is no loader.
  g_loaded = true;
  System::AsynchLoader* loader = System::AsynchLoader::Instance();
  if (!loader) return;
  char name[64];
  std::snprintf(name, sizeof name, "covmap-%d-%d.%s", stadium, set, "fsh");
  // For stadium 12, set 2 and set 0 without weather, covmap-12-2.fsh is tried first, then
  // covmap-12-0.fsh. If neither exists no map is requested.
  if (!loader->FileExists(name)) std::snprintf(name, sizeof name, "covmap-%d-%d.%s", stadium, setWithoutWeather, "fsh");
  if (loader->FileExists(name)) loader->Load("Effects", name, 10, 0, onCoverage, nullptr, 0);

  LIGHTING_lightFileName(set, SGR_isBakedLighting(), name, sizeof name);
  loader->Load("Effects", name, 10, 256, onLightFile, nullptr, 0);

  std::snprintf(name, sizeof name, "i_%d_%d.irr", stadium, set);
  // The stadium's own file comes first, then the one shared by all stadiums for that set:
  // i_12_2.irr, then i_xx_2.irr.
  if (!loader->FileExists(name)) std::snprintf(name, sizeof name, "i_xx_%d.irr", set);
  loader->Load("Effects", name, 10, 256, onIrradiance, nullptr, 0);
}

bool LIGHTING_isLoaded() { return g_loaded; }

void LIGHTING_release() {
  LIGHTRIG_releaseCoverage();
  // Only the coverage map and the pitch extent are dropped; the lights and coefficients keep their
  // values until the next load.
  g_loaded = false;
}

// Returns true when the rig has taken over the buffer, which the caller must then not release. On
// false the buffer stays the caller's and the rig is unchanged.
bool LIGHTING_takeCoverageFile(void* file, size_t size) {
  char why[128] = "";
  if (!file || !SHAPE_checkfile(file, size, why, sizeof why) || SHAPE_getentrycount(file) == 0) {
    // The reason is empty when the file passed the check but holds no entries, hence the second
    // text.
    SGR_printf("coverage map refused: %s\n", why[0] ? why : "no shape");
    return false;
  }
  const SHAPE* map = SHAPE_getentry(file, 0);
  // The size test matters to sampling, which needs at least one texel to clamp its indices to.
  if (!map || !SHAPE_isimagetype(SHAPE_type(map) & 0x7F) || (SHAPE_type(map) & SHAPE_TYPE_PACKED) ||
      SHAPE_width(map) <= 0 || SHAPE_height(map) <= 0) {
    SGR_printf("coverage map refused: its first shape is not an image\n");
    return false;
  }
  // The old map goes only once the new one has passed, so a refused file leaves it in use. This
  // also clears the pitch extent, so coverage reads 0 until LIGHTRIG_setPitchExtent is called
  // again.
  LIGHTRIG_releaseCoverage();
  StadiumLightRig& rig = LIGHTRIG_get();
  rig.coverageData = file;
  rig.coverageMap = map;
  // Sampling scales by this range, so it has to follow every change of the map.
  LIGHTRIG_computeCoverageRange();
  return true;
}

void LIGHTING_takeLightFile(const char* text, size_t size) {
  // The parser fills the tunables and the rig is filled from those, so the order matters. With
  // empty text the tunables are still read as they stand.
  if (text && size > 0) Mirelin::Instance().ParseText(text, size, nullptr);
  LIGHTING_readTunableLights();
}

void LIGHTING_readTunableLights() {
  StadiumLightRig& rig = LIGHTRIG_get();
  char key[64];
  for (int set = 0; set < 2; ++set) {
    for (int light = 0; light < 4; ++light) {
      // Lights 0 to 2 have their colours in rows 3 to 5, and the ambient, light 3, goes to row 6.
      // The key LIGHTS/COL_1_2_0 therefore ends in lights[1][5][0].
      float* colour = rig.lights[set][light == 3 ? 6 : 3 + light];
      for (int ch = 0; ch < 3; ++ch) {
        std::snprintf(key, sizeof key, "LIGHTS/COL_%d_%d_%d", set, light, ch);
        kLightColour.GetIf(key, &colour[ch]);
      }
      colour[3] = 1.0f;
      if (light == 3) continue;
      float* direction = rig.lights[set][light];
      for (int axis = 0; axis < 3; ++axis) {
        std::snprintf(key, sizeof key, "LIGHTS/DIR_%d_%d_%d", set, light, axis);
        kLightDirection.GetIf(key, &direction[axis]);
      }
      direction[3] = 1.0f;
      // Only x, y and z are normalised; the fourth component stays 1 and must not count towards
      // the length.
      Vec3 d = {direction[0], direction[1], direction[2]};
      normalise(&d);
      direction[0] = d.x, direction[1] = d.y, direction[2] = d.z;
    }
  }
}

// The format goes by line number: 1 to 10 are named values, 12 to 21 the lit and 23 to 32 the
// shadowed coefficients. The other lines are skipped, but all 43 must be there or the result is
// false. A line that does not match its pattern keeps the former value and does not fail the
// parse.
bool LIGHTING_parseIrradiance(const char* text, size_t size) {
  if (!text) return false;
  StadiumLightRig& rig = LIGHTRIG_get();
  static const char* const kHeader[10] = {"irradMultiplierLow %f", "irradMultiplierHigh %f", "irradMultiplierLowPos %f",
                                          "irradMultiplierHighPos %f", "rimShadowBias %f", "shadowScaleR %f",
                                          "shadowScaleG %f", "shadowScaleB %f", "shadowToneDown %f",
                                          "irradianceScale %f"};
  // A null target marks a value that is recognised in the file but not stored.
  float* const targets[10] = {&rig.multiplierLow, &rig.multiplierHigh, &rig.multiplierLowPos, &rig.multiplierHighPos,
                              nullptr, nullptr, nullptr, nullptr, nullptr, &rig.irradianceScale};
  char line[256];
  size_t at = 0;
  for (int n = 1; n <= 43; ++n) {
    if (!takeLine(text, size, &at, line, sizeof line)) return false;
    float value = 0.0f;
    if (n <= 10) {
      if (std::sscanf(line, kHeader[n - 1], &value) == 1 && targets[n - 1]) *targets[n - 1] = value;
    } else if ((n >= 12 && n <= 21) || (n >= 23 && n <= 32)) {
      float rgb[3];
      if (std::sscanf(line, "%f, %f, %f", &rgb[0], &rgb[1], &rgb[2]) == 3) {
        float* v = n <= 21 ? rig.irradianceLit[n - 12] : rig.irradianceShadow[n - 23];
        set4(v, rgb[0], rgb[1], rgb[2], 0.0f);
      }
    }
  }
  return true;
}

float LIGHTING_coverageAt(const Vec3& position) { return LIGHTRIG_sampleCoverage(position); }

const float (*LIGHTING_computeAt(const Vec3& position, bool useCoverage))[4] {
  StadiumLightRig& rig = LIGHTRIG_get();
  // Frozen coefficients are returned as they are, and the light sets are not refreshed from the
  // rig either.
  if (rig.frozen) return rig.irradianceOut;
  for (int set = 0; set < 2; ++set) {
    for (int light = 0; light < 3; ++light) {
      // A copy, because SGR_setLight normalises in place and the rig's rows are to stay as they
      // are.
      Vec3 d = {rig.lights[set][light][0], rig.lights[set][light][1], rig.lights[set][light][2]};
      SGR_setLight(set, light, &d, rig.lights[set][3 + light]);
    }
    SGR_setLight(set, 3, nullptr, rig.lights[set][6]);
  }
  // The result lives in the rig, so the next call overwrites what an earlier caller still points
  // to. Clearing it also zeroes the fourth components, which the loop below does not write.
  std::memset(rig.irradianceOut, 0, sizeof rig.irradianceOut);
  const float c = useCoverage ? LIGHTING_coverageAt(position) : 0.0f;
  // This height stands when no source is set or the source returns false.
  float h = 10.0f;
  if (g_cameraHeight) {
    float eye = 0.0f;
    if (g_cameraHeight(&eye)) h = eye;
  }
  float m;
  // The multiplier is constant outside the two heights and linear between them. With 1 at height 5
  // and 2 at height 15, height 10 gives 1.5. The last branch is reached only when the high
  // position lies above the low one, so its divisor is not zero.
  if (h <= rig.multiplierLowPos) m = rig.multiplierLow;
  else if (h >= rig.multiplierHighPos) m = rig.multiplierHigh;
  else
    m = rig.multiplierLow + (h - rig.multiplierLowPos) / (rig.multiplierHighPos - rig.multiplierLowPos) *
                                (rig.multiplierHigh - rig.multiplierLow);
  // With m = 2, c = 0.25, lit 1 and shadow 0.4 a channel becomes 2 x (0.75 + 0.1) = 1.7.
  for (int k = 0; k < 10; ++k)
    for (int ch = 0; ch < 3; ++ch)
      rig.irradianceOut[k][ch] = m * ((1.0f - c) * rig.irradianceLit[k][ch] + c * rig.irradianceShadow[k][ch]);
  return rig.irradianceOut;
}

void LIGHTING_setCoefficients(const float vectors[10][4], bool mirror, float angle) {
  LIGHTRIG_freeze(vectors, mirror, angle);
}
void LIGHTING_clearCoefficients() { LIGHTRIG_unfreeze(); }
float LIGHTING_getIrradianceScale() { return LIGHTRIG_get().irradianceScale; }

// ---------------------------------------------------------------------------------------------------
// Part models

void SGR_setComputationIndex(PartModel* part, uint16_t value) {
  // The callback gets the address of this parameter, so it has to run before the function returns.
  if (part) SGSM_forEachEntry(part, "ComputationIndex", writeComputationIndex, &value);
}

// Keeps the part's fog flag and its index in step. It overwrites whatever index was there,
// including the 2 of a baked part.
void SGR_refreshComputationIndex(PartModel* part) {
  if (!part) return;
  const bool fog = SGR_isFogOn();
  if (fog) part->flags |= SGSM::kPartFogOn;
  else part->flags &= ~SGSM::kPartFogOn;
  SGR_setComputationIndex(part, fog ? 1 : 0);
}

namespace {
struct FirstEntry {
  void* data = nullptr;
  int32_t count = 0;
};
void keepFirst(void* data, size_t, void* arg) {
  auto* f = static_cast<FirstEntry*>(arg);
  // All entries are counted although one is kept, so that the caller can warn about extras.
  if (f->count++ == 0) f->data = data;
}

// The entries a part's lighting writes: those of the type with room for the block.
struct Collect {
  PartModel* part;
  size_t bytes;
};
void collectEntry(void* data, size_t bytes, void* arg) {
  auto* c = static_cast<Collect*>(arg);
  // copyToEntries copies this many bytes without a further check, so smaller entries must be left
  // out here.
  if (bytes < c->bytes) return;
  if (c->part->lightEntryCount == PartModel::kMaxLightEntries) {
    SGR_printf("warning: model '%s' has more than %d light entries, the rest stay unlit\n", c->part->nameText,
               PartModel::kMaxLightEntries);
    return;
  }
  c->part->lightEntries[c->part->lightEntryCount++] = data;
}
void collectEntries(PartModel* part, const char* name, size_t bytes) {
  part->lightEntryCount = 0;
  Collect c = {part, bytes};
  SGSM_forEachEntry(part, name, collectEntry, &c);
}
void copyToEntries(PartModel* part, const void* block, size_t bytes) {
  // The size must not exceed the one the entries were collected with: 40 floats for kind 2, an
  // SGR_LightBlock for the others.
  for (int32_t i = 0; i < part->lightEntryCount; ++i) std::memcpy(part->lightEntries[i], block, bytes);
}
}  // namespace

// Sorts a part into a kind: 0 unlit, 1 light block, 2 irradiance, 3 baked, 4 baked ball. It then
// gathers the entries that SGR_applyPartLighting writes, so it has to run before that function and
// again when the lighting mode changes.
void SGR_chooseLightKind(PartModel* part) {
  if (!part) return;
  part->lightingKind = 0;
  part->lightEntry = nullptr;
  const char* model = part->nameText;
  FirstEntry irradiance;
  SGSM_forEachEntry(part, "IrradLight::IrradBlock", keepFirst, &irradiance);
  if (irradiance.count > 0) {
    if (irradiance.count > 1)
      SGR_printf("warning: more then one IrradBlock in model '%s', using first one only\n", model);
    // A part whose irradiance block is not used in this mode stays at kind 0 and gets a second
    // chance with its light block below.
    if (SGR_isIrradianceLighting() && !SGR_isBakedLighting()) {
      part->lightEntry = irradiance.data;
      part->lightingKind = 2;
    }
  }
  if (part->lightingKind == 0) {
    FirstEntry light;
    SGSM_forEachEntry(part, "Light", keepFirst, &light);
    if (light.count > 0) {
      if (light.count > 1) SGR_printf("warning: more then one LightBlock in model '%s', using first one only\n", model);
      part->lightEntry = light.data;
      part->lightingKind = 1;
    }
  }
  // Kind 2 needs baked lighting to be off, so only kind 1 is turned into 3 or 4 here.
  if (SGR_isBakedLighting() && part->lightingKind != 0)
    part->lightingKind = std::strncmp(part->nameText, "Ball_", 5) == 0 ? 4 : 3;
  part->lightEntryCount = 0;
  if (part->lightingKind == 2) collectEntries(part, "IrradLight::IrradBlock", 40 * sizeof(float));
  else if (part->lightingKind != 0) collectEntries(part, "Light", sizeof(SGR_LightBlock));
  // This writes the index for fog or no fog, so it must come before the 2 that marks a baked part.
  SGR_refreshComputationIndex(part);
  if (part->lightingKind >= 3) {
    // Tells SGR_applyPartLighting that the baked lights still have to be written once.
    part->flags |= SGSM::kPartNotApplied;
    SGR_setComputationIndex(part, 2);
  }
}

void SGR_applyPartLighting(PartModel* part, const float block[40], int32_t irradianceType, float intensity, int32_t) {
  if (!part) return;
  switch (part->lightingKind) {
    case 1: {
      Vec3 at = {0, 0, 0};
      // Elements 12 to 14 of the matrix are its translation. A part without a matrix is lit as if
      // it stood at the origin.
      if (part->matrixSource) at = {part->matrixSource->m[12], part->matrixSource->m[13], part->matrixSource->m[14]};
      // One coverage value is used for the whole part, taken at its position: 0 gives set 0's
      // colours, 1 gives set 1's.
      const float c = LIGHTING_coverageAt(at);
      for (int i = 0; i < 3; ++i) {
        float colour[4];
        for (int ch = 0; ch < 3; ++ch)
          colour[ch] = (1.0f - c) * g_sets[0].colour[i][ch] + c * g_sets[1].colour[i][ch];
        colour[3] = 1.0f;
        SGR_writeLightColour(&g_block, i, colour);
      }
      copyToEntries(part, &g_block, sizeof g_block);
      break;
    }
    case 2: {
      float out[40];
      // Without coefficients the part starts from zeros; type 2 then still gives it 1 - j in the
      // first three values.
      if (block) std::memcpy(out, block, sizeof out);
      else std::memset(out, 0, sizeof out);
      const float j = intensity;
      // Type 2 fades towards plain white as the intensity falls: the first three values move to 1,
      // the rest to 0. With j = 0.25 a first value of 2 becomes 0.5 + 0.75 = 1.25. Type 3 scales
      // everything, type 1 ignores the input for a fixed grey, and other types copy it unscaled.
      if (irradianceType == 2) {
        for (int i = 0; i < 3; ++i) out[i] = j * out[i] + 1.0f - j;
        for (int i = 3; i < 40; ++i) out[i] *= j;
      } else if (irradianceType == 3) {
        for (float& v : out) v *= j;
      } else if (irradianceType == 1) {
        std::memset(out, 0, sizeof out);
        out[0] = out[1] = out[2] = 0.75f;
      }
      copyToEntries(part, out, sizeof out);
      break;
    }
    case 3:
    case 4: {
      // Baked lights are written once; later light changes do not reach the part until
      // SGR_chooseLightKind sets the flag again.
      if (!(part->flags & SGSM::kPartNotApplied)) break;
      part->flags &= ~SGSM::kPartNotApplied;
      // The block may hold the ambient of set 1, which LIGHTING_computeAt writes last, so set 0's
      // is put back.
      std::memcpy(g_block.ambient, g_sets[0].ambient, sizeof g_block.ambient);
      if (part->lightingKind == 3) {
        copyToEntries(part, &g_block, sizeof g_block);
        break;
      }
      // The ball: one ambient, set 0's plus a little of each light, and no directional light.
      SGR_LightBlock ball;
      SGR_initLightBlock(&ball);
      std::memcpy(ball.ambient, g_sets[0].ambient, sizeof ball.ambient);
      for (int i = 0; i < 3; ++i) {
        float add[4];
        // With the default lights the red channel becomes 0.2 + 0.16 x (1 + 0.36 + 0.5) = 0.4976.
        for (int ch = 0; ch < 4; ++ch) add[ch] = 0.16f * g_block.colour[i][ch];
        SGR_addClampedColour(ball.ambient, add);
      }
      copyToEntries(part, &ball, sizeof ball);
      break;
    }
    default:
      break;
  }
}

void SGR_setInstanceIrradiance(ModelInstance* instance, const float block[40], float intensity, int32_t extra) {
  if (!instance) return;
  // A null block keeps the earlier coefficients while the intensity and the extra value are still
  // replaced.
  if (block) std::memcpy(instance->irradiance, block, sizeof instance->irradiance);
  instance->irradianceIntensity = intensity;
  instance->irradianceExtra = extra;
}

void SGR_setShadowColours(const float record[4], float nearValue, float farValue) {
  float* colour = static_cast<float*>(SGR_getShadowColour(0));
  float* colour2 = static_cast<float*>(SGR_getShadowColour(1));
  std::memcpy(colour, record, 4 * sizeof(float));
  // Both distances must be positive, which also keeps 1 / farValue from dividing by zero. With
  // record[3] = 0.6, near 0.2 and far 50 the second colour is 0.2, 0.4, 0.02, 0.
  if (nearValue > 0.0f && farValue > 0.0f) {
    set4(colour2, nearValue, record[3] - nearValue, 1.0f / farValue, 0.0f);
  } else {
    // Without distances the strength is the constant record[3]; the fourth component is not
    // written.
    colour2[0] = record[3];
    colour2[1] = colour2[2] = 0.0f;
  }
  PCDisplay* display = SGR_getDisplay();
  if (display && SGR_getCardCaps().stencil) {
    display->SetStencilZFail(1);
    display->SetStencilPass(3);
    display->SetStencilFail(1);
    display->SetStencilFunc(6);
    // The reference and both masks are 1, so the shadow uses a single stencil bit and leaves the
    // others alone.
    display->SetStencilRef(1);
    display->SetStencilMask(1);
    display->SetStencilWriteMask(1);
    display->SetStencilEnable(1);
    g_stencilOn = true;
  }
}

void SGR_stencilOff() {
  if (!g_stencilOn) return;
  // Cleared even when there is no display, so a later call does not try again.
  g_stencilOn = false;
  if (PCDisplay* display = SGR_getDisplay()) display->SetStencilEnable(0);
}

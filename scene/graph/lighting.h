// The scene's lights: two sets of three directional lights with an ambient colour and the 28-float
// light-constant block that lit models read; the stadium light rig (lit and shadowed irradiance
// coefficients, the multipliers over the camera's height, the coverage map of the stands' shadow on the
// pitch, and the coefficients frozen for a cut-scene shot); the stadium's three lighting files; and how
// each part model is lit (kinds 0 none, 1 light block, 2 irradiance block, 3 baked, 4 baked ball).
//
// The lighting files are outside data: the irradiance text is read line by line and never past its
// buffer, the coverage file is checked whole as a shape file before its first shape becomes the map.
//
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/math/vmath.h"

struct SHAPE;
namespace SGSM {
struct PartModel;
struct ModelInstance;
}  // namespace SGSM

// --- Scene light sets and the light-constant block ---------------------------------------------------

// Rows x, y and z of the three light directions (the fourth column is not read), the three light
// colours and the ambient colour, each red, green, blue, alpha.
struct SGR_LightBlock {
  float dirX[4], dirY[4], dirZ[4];
  float colour[3][4];
  float ambient[4];
};
static_assert(sizeof(SGR_LightBlock) == 28 * sizeof(float));

struct SGR_LightSet {
  Vec3 direction[3];
  float colour[3][4];  // red, green, blue, alpha
  float ambient[4];
};

void SGR_setDefaultLights();
// Slot 3 is the set's ambient (also written into the block); slots 0-2 normalise the direction in place,
// write it into the block's column and keep the colour in the set.
void SGR_setLight(int set, int slot, Vec3* direction, const float colour[4]);
const SGR_LightSet& SGR_getLightSet(int set);
SGR_LightBlock& SGR_getLightBlock();
void SGR_writeLightColour(SGR_LightBlock* block, int slot, const float colour[4]);
void SGR_readLightColour(const SGR_LightBlock* block, int slot, float colour[4]);
// Adds b to a component by component, each clamped at 1.0; multiplies a by b.
void SGR_addClampedColour(float colour[4], const float add[4]);
void SGR_scaleColour(float colour[4], const float scale[4]);
// Directions along x, y and z for lights 0, 1 and 2; every colour and the ambient 0.
void SGR_initLightBlock(SGR_LightBlock* block);

// --- The stadium light rig ---------------------------------------------------------------------------

struct StadiumLightRig {
  float irradianceLit[10][4];
  float irradianceShadow[10][4];
  float irradianceOut[10][4];
  float multiplierLow = 1.0f, multiplierHigh = 1.0f;
  float multiplierLowPos = 0.0f, multiplierHighPos = 0.0f;
  float irradianceScale = 1.0f;
  uint8_t frozen = 0;
  // Per set: directions of lights 0-2, their colours, the ambient colour.
  float lights[2][7][4];
  const SHAPE* coverageMap = nullptr;
  void* coverageData = nullptr;
  int32_t coverageMin = 0, coverageMax = 0;
  float coverageScaleX = 0.99f, coverageScaleZ = 0.99f;
  // The pitch's half-width and half-length, from the first corner flag; without them the map has no
  // extent on the pitch and every point has coverage 0.
  bool pitchExtentSet = false;
  float pitchHalfWidth = 0.0f, pitchHalfLength = 0.0f;

  StadiumLightRig();
};

StadiumLightRig& LIGHTRIG_get();
void LIGHTRIG_setDefaults();
void LIGHTRIG_computeCoverageRange();
float LIGHTRIG_sampleCoverage(const Vec3& point);
void LIGHTRIG_releaseCoverage();
void LIGHTRIG_freeze(const float vectors[10][4], bool mirror, float angle);
void LIGHTRIG_unfreeze();
// The first corner flag's position (x the pitch's half-width, z its half-length), given by the corner
// flags' set-up; cleared when the coverage is released.
void LIGHTRIG_setPitchExtent(float halfWidth, float halfLength);
void LIGHTRIG_clearPitchExtent();

// --- The stadium's lighting files --------------------------------------------------------------------

// The camera's eye height for the irradiance multipliers; without a source the height is 10.0.
typedef bool (*LIGHTING_CAMERAHEIGHTFN)(float* height);
void LIGHTING_setCameraHeightSource(LIGHTING_CAMERAHEIGHTFN source);

// The direct-light file's code of a lighting set with weather (0-7): "od", "sd", "rd", "cn", "ss", "rn",
// "vz", "vz"; "od" for a set outside the table.
const char* LIGHTING_setCode(int32_t lightingSet);
// "baked.ini" with baked lighting, else "direct_<code>.ini", into out.
void LIGHTING_lightFileName(int32_t lightingSet, bool baked, char* out, size_t size);

// Defaults, then the coverage map, the light file and the irradiance file of the stadium ("STADIUM") and
// lighting set with weather (the match assets'), each with its fallback name, through the asynchronous
// loader. Files that never arrive leave the defaults.
void LIGHTING_load();
// The same for a stadium and lighting set with and without weather.
void LIGHTING_loadFor(int32_t stadium, int32_t lightingSet, int32_t lightingSetWithoutWeather);
// Where LIGHTING_load takes the lighting sets from (the match assets); without one, set 0.
typedef void (*LIGHTING_SETSFN)(int32_t* lightingSet, int32_t* lightingSetWithoutWeather);
void LIGHTING_setLightingSetSource(LIGHTING_SETSFN source);
// Loaded from LIGHTING_load (or LIGHTING_loadFor) until LIGHTING_release, which frees the coverage map.
bool LIGHTING_isLoaded();
void LIGHTING_release();
// What the files' arrivals do (also used by tests and fuzzing). The coverage file stays the caller's
// until LIGHTRIG_releaseCoverage releases it through the asynchronous loader; a file that is not a whole
// shape file with an image first is refused (false) and left to the caller.
bool LIGHTING_takeCoverageFile(void* file, size_t size);
// The light file's text into the tunables, then the light sets from them.
void LIGHTING_takeLightFile(const char* text, size_t size);
void LIGHTING_readTunableLights();
// False when the text ends before its last line is complete (the values read so far stay).
bool LIGHTING_parseIrradiance(const char* text, size_t size);

float LIGHTING_coverageAt(const Vec3& position);
// The ten coefficient vectors for a position (frozen ones while frozen).
const float (*LIGHTING_computeAt(const Vec3& position, bool useCoverage))[4];
void LIGHTING_setCoefficients(const float vectors[10][4], bool mirror, float angle);
void LIGHTING_clearCoefficients();
float LIGHTING_getIrradianceScale();

// --- How part models are lit -------------------------------------------------------------------------

void SGR_chooseLightKind(SGSM::PartModel* part);
void SGR_applyPartLighting(SGSM::PartModel* part, const float block[40], int32_t irradianceType, float intensity,
                           int32_t extra);
void SGR_setComputationIndex(SGSM::PartModel* part, uint16_t value);
void SGR_refreshComputationIndex(SGSM::PartModel* part);
void SGR_setInstanceIrradiance(SGSM::ModelInstance* instance, const float block[40], float intensity, int32_t extra);
// "gShadowColour" and "gShadowColour2" from a part's shadow record (four floats) and the render data's
// near and far values, and the display's stencil set for the shadow.
void SGR_setShadowColours(const float record[4], float nearValue, float farValue);
void SGR_stencilOff();

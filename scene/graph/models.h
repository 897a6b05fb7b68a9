// Model instances, part models, shared model records, morph slots, texture overrides and the
// render-method package. Everything the scene draws in 3-D is a model instance: a named object owning up
// to 47 part models, each drawing one model of a loaded relocatable object with its render method.
//
// Model records are shared by key (acquiring a known key raises its count) and all released together
// by SGR_deleteAllObjects. Objects go through the graphics library's loader, which checks an image whole
// and refuses it on a bad relocation: such an object gives no record.
//
// Every table is bounded: the 121st instance, the 513th part, the 48th part of an instance, the 257th
// record, the 16th page of an instance, the 65th override or iterator and the fifth morph slot are
// refused with a logged error and a null result, which every operation takes as "draw nothing".
//
// A model's named entries are the typed symbols of its loaded object ("Light", "ComputationIndex",
// "GeoPrimState", "IrradLight::IrradBlock", "Coordinate4::LightMul0", "QVGL::TAR" ...), found by
// "Type::name" or by type alone.
//
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/math/vmath.h"

class DynamicLoader;
class GeoPrimState;
class Model;
class TAR;
struct SHAPE;

namespace SGSM {

struct TexturePage;

constexpr int kMaxInstances = 120;
constexpr int kMaxParts = 512;
constexpr int kMaxRecords = 256;
constexpr int kMaxPartsPerInstance = 47;
constexpr int kMaxPagesPerInstance = 15;
constexpr int kLodGroups = 10;
constexpr int kLodEntries = 10;
constexpr int kLayers = 31;
constexpr int kMaxModelsPerRecord = 64;
constexpr int kMaxMorphSlots = 4;
constexpr int kMaxOverrides = 64;
constexpr int kMaxIterators = 64;
constexpr int kMaxInstanceTextures = 16;

struct ModelRecord {
  DynamicLoader* loader = nullptr;
  int32_t references = 0;
  const void* key = nullptr;
  void* data = nullptr;
  uint32_t size = 0;
  const void* companion = nullptr;
  Model* models[kMaxModelsPerRecord] = {};
  Mat44 matrices[kMaxModelsPerRecord];
  int32_t modelCount = 0;
  int32_t cursor = 0;
  void* morph = nullptr;
  // The instance whose pages and part textures each model holds now: instances share a record, so
  // each one's textures are bound again before its parts draw.
  const void* texturesOf[kMaxModelsPerRecord] = {};
};

struct LodRange {
  float upper = -1.0f, lower = -1.0f;
};

struct LodGroup {
  LodRange entries[kLodEntries];
  int32_t count = 0;
  int32_t current = -1;
};

enum PartFlags : uint32_t {
  kPartNotApplied = 1u << 0,  // baked lighting not yet given to the render method
  kPartEnabled = 1u << 1,
  kPartFogOn = 1u << 2,       // the fog state when the computation index was last set
};

struct ModelInstance;

struct PartModel {
  uint32_t name = 0;  // four characters, first in the high byte
  uint32_t flags = 0;
  int32_t lightingKind = 0;
  ModelRecord* record = nullptr;
  Model* model = nullptr;
  Mat44* modelMatrix = nullptr;  // the record's matrix of this model
  const Mat44* matrixSource = nullptr;
  LodRange lod;
  int32_t lodGroup = 0;
  int32_t layer = 0;
  void* lightEntry = nullptr;       // the first "Light" or irradiance entry
  // Every entry the part's lighting writes at each draw ("Light" blocks of 28 floats, or irradiance
  // blocks of 40), found once when the kind is chosen.
  static constexpr int kMaxLightEntries = 8;
  void* lightEntries[kMaxLightEntries] = {};
  int32_t lightEntryCount = 0;
  const float* shadowRecord = nullptr;
  int32_t matrixCount = 0;
  int32_t irradianceType = 2;
  bool enabled = false;
  uint8_t stadiumFlag = 0;
  ModelInstance* instance = nullptr;
  char nameText[32] = {};  // the name given at creation (its first four characters are `name`)
};

struct InstanceTexture {
  uint32_t slot;
  SHAPE* texture;
};

struct ModelInstance {
  TexturePage* pages[kMaxPagesPerInstance] = {};
  int32_t pageCount = 0;
  LodGroup lodGroups[kLodGroups];
  PartModel* parts[kMaxPartsPerInstance] = {};
  int32_t partCount = 0;
  int32_t layerStart[kLayers + 1] = {};
  uint32_t layerMask = 0;
  int32_t visibleResult = 0;
  uint8_t visible = 0;
  void* userValue = nullptr;
  const Mat44* matrix = nullptr;
  int32_t boundsKind = 0;  // 0 unset, 1 sphere, 2 never culled
  Vec3 centre = {0, 0, 0};
  float radius = 0.0f;
  float irradiance[40] = {};
  float irradianceIntensity = 0.0f;
  int32_t irradianceExtra = 0;
  float envmapAlpha = 0.0f;
  InstanceTexture textures[kMaxInstanceTextures] = {};
  int32_t textureCount = 0;
  uint32_t tag = 0;
  bool sorted = false;
};

struct MorphSlot {
  uint32_t name = 0;
  ModelRecord* record = nullptr;
  void* morph = nullptr;
  int32_t weightCount = 0;
};

struct TextureOverride {
  TAR* target = nullptr;
  ModelInstance* instance = nullptr;
  uint32_t slot = 0;
  bool searched = false;
  bool disabled = false;
  SHAPE* texture = nullptr;
};

// The entries of a model's named variable, walked with SGSM_firstVariableValue / SGSM_nextVariableValue.
struct VariableIterator {
  const DynamicLoader* loader = nullptr;
  uint32_t first = 0, end = 0, cursor = 0;
  char name[64] = {};
  bool pattern = false;
};

// A four-character code from text ("Net_" -> 0x4E65745F) and back (out holds five bytes).
uint32_t FourCC(const char* text);
void FourCCText(uint32_t code, char out[5]);

}  // namespace SGSM

using SGSM::ModelInstance;
using SGSM::PartModel;

// --- Instances and parts -----------------------------------------------------------------------------

ModelInstance* SGSM_createModelInstance(const char* tag);
PartModel* SGSM_addPartModel(ModelInstance* instance, int32_t lodGroup, int32_t layer, const void* key, void* data,
                             uint32_t size, const void* companion, const char* name, uint8_t stadiumFlag);
bool SGSM_replacePartModel(PartModel* part, const void* key, void* data, uint32_t size, const void* companion);
void SGSM_resetPartModel(const void* key, const char* name);
SGSM::ModelRecord* SGR_acquireModel(const void* key, void* data, uint32_t size, const void* companion, bool resolve);
int32_t SGSM_getInstanceCount();
ModelInstance* SGSM_getInstanceAt(int32_t index);
int32_t SGSM_getPartCount();
int32_t SGSM_getRecordCount();

SGSM::MorphSlot* SGSM_createMorphModel(const char* name, const void* key, void* data, uint32_t size);
void SGSM_applyMorph(PartModel* part, SGSM::MorphSlot* slot, int32_t count, const float* weights);
void SGSM_freeMorphModel(SGSM::MorphSlot* slot);

// --- Textures ----------------------------------------------------------------------------------------

void SGSM_attachTexturePage(ModelInstance* instance, SGSM::TexturePage* page);
void SGSM_bindPageTextures(PartModel* part, SGSM::TexturePage* page, SHAPE* texture);
void SGSM_setPartTexture(ModelInstance* instance, uint32_t slot, SHAPE* texture);
SGSM::TextureOverride* SGSM_createTextureOverride(ModelInstance* instance, uint32_t slot);
void SGSM_setTextureOverride(SGSM::TextureOverride* override, SHAPE* texture);
SGSM::TexturePage* SGSM_getInstancePage(ModelInstance* instance, int32_t index);
SGSM::TexturePage* SGSM_findPageWithTexture(ModelInstance* instance, uint32_t code);

// --- Instance settings -------------------------------------------------------------------------------

void SGSM_setInstanceUserValue(ModelInstance* instance, void* value);
void* SGSM_getInstanceUserValue(ModelInstance* instance);
void SGSM_setInstanceMatrix(ModelInstance* instance, const Mat44* matrix);
bool SGSM_setInstanceVisible(ModelInstance* instance, int value);
void SGSM_setInstanceBounds(ModelInstance* instance, const Vec3& centre, float radius);
void SGSM_setInstanceEnvmapAlpha(ModelInstance* instance, float alpha);
PartModel* SGSM_getPart(ModelInstance* instance, int32_t index);
void SGSM_setPartLodValues(PartModel* part, float upper, float lower);
void SGSM_setPartMatrixSource(PartModel* part, const Mat44* matrix);
void SGSM_setPartEnabled(PartModel* part, bool flag);
void SGSM_setPartVariable(PartModel* part, const char* name, int flag);
void SGSM_setPartState(PartModel* part, const float* shadowRecord);
void SGSM_setPartMatrixCount(PartModel* part, int32_t count);

// --- LOD, sorting and drawing ------------------------------------------------------------------------

int32_t SGSM_getLodIndex(ModelInstance* instance, int32_t group);
int32_t SGSM_findLodEntry(ModelInstance* instance, float upper, float lower, int32_t group);
void SGSM_resetLod(ModelInstance* instance);
void SGSM_setLodEntry(ModelInstance* instance, int32_t group, int32_t entry, float upper, float lower);
// Whether a LOD range holds a projected size (a negative size: only a range open upwards).
bool SGSM_lodContains(const SGSM::LodRange& range, float size);
// The projected size of an instance, -1 for one never culled or behind the camera; false when culled.
bool SGSM_projectedSize(ModelInstance* instance, float* size);
int32_t SGSM_updateInstanceLod(ModelInstance* instance);
bool SGSM_isInstanceVisible(ModelInstance* instance, bool boxTest);
void SGSM_sortInstanceParts(ModelInstance* instance);
// The goal net's mip-map LOD bias, set while an instance tagged "Net_" draws.
void SGSM_setNetLodBias(float bias);
// Draws the enabled parts of the layer whose LOD range is current; the number of parts drawn.
int32_t SGSM_drawInstanceLayer(ModelInstance* instance, int32_t layer);
// The palette an instance hands its skinned parts (its user value) was written again: the next skinned
// part copies it into the skin buffer even when the instance drew last.
void SGSM_forgetPalette();

// --- Model variables and primitive states ------------------------------------------------------------

SGSM::VariableIterator* SGSM_findModelVariable(PartModel* part, const char* name);
void* SGSM_firstVariableValue(SGSM::VariableIterator* iterator);
void* SGSM_nextVariableValue(SGSM::VariableIterator* iterator);
// Each entry of the model's object named "Type::name" (or of the type alone when name has no "::"):
// the callback gets its data and the bytes readable there. The number of entries.
int32_t SGSM_forEachEntry(const PartModel* part, const char* name, void (*fn)(void* data, size_t bytes, void* arg),
                          void* arg);
typedef void (*SGR_GEOPRIMFN)(GeoPrimState* state, void* argument);
void SGR_forEachGeoPrimState(PartModel* part, SGR_GEOPRIMFN fn, void* argument);
void SGR_setPartBlend(PartModel* part, bool blend, bool alphaTest, int32_t blendType, int32_t compareType,
                      int32_t compareValue);
void SGR_setPartZWrite(PartModel* part, bool flag);
void SGR_setPartDepth(PartModel* part, bool depthTest, bool zWrite);
void SGR_setPartCulling(PartModel* part, int32_t mode, int32_t direction);
void SGR_runModelStep(PartModel* part, const char* step);

// --- The render-method package and the end of a scene ------------------------------------------------

// Opens "data\qvglrm.big" and acquires its member "qvglrm.o"; false (reported) when either is missing or
// the object is refused.
bool SGR_loadRenderMethodPackage();
// The same from an archive in memory; on success the package keeps it and hands it to release when it
// is freed, on failure it stays the caller's.
bool SGR_takeRenderMethodPackage(void* archive, uint32_t size, void (*release)(void*));
void SGR_freeRenderMethodPackage();
SGSM::ModelRecord* SGR_getRenderMethodPackage();
void SGR_deleteAllObjects();

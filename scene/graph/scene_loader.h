// Scene files and the scene runtime. A scene file (the match's "data/BEscene.cs", the front end's
// scenes) describes every object drawn in one 3-D setting: objects with their model parts, texture
// groups and callbacks, the hook order, and the names of model variables and nodes. It reaches game
// variables and render callbacks only through indices of the scene binding table, which a resolver
// turns into addresses.
//
// The file is outside data: SGSM_loadScene checks it whole before anything is applied (every offset,
// count and text inside the file, every binding index of the kind its field needs, file-name formats
// holding only "%d", "%0Nd" and "%%", as many as their arguments) and refuses it with a message naming
// the field. A loaded scene is used in place: the image keeps its 32-bit fields, the resolved addresses
// live in side tables beside it, keyed by the record they belong to.
//
// Loading order: SGSM_loadScene -> SGSM_requestSceneFiles -> (the loader runs until every request has
// completed) -> SGSM_initScene -> each frame SGSM_drawScene with SGSM_refreshSceneTextures, or
// SGSM_refreshSceneFiles -> (loader) -> SGSM_updateScene -> SGSM_purgeScene. One scene at a time is
// requested; every fixed capacity (requests and store entries per pass, morph slots and links, deferred
// releases) refuses its next entry with a logged error rather than overrunning.
//
// Game thread only.
#pragma once

#include <cstdint>

namespace SGSM {

struct ModelInstance;

// A render callback of the scene: set-up, draw and release get (instance, argument); hook callbacks get
// (null, null).
typedef void (*SceneCallback)(void* instance, void* argument);

// What a binding index addresses, as the binding table records it.
enum SceneBindingKind : uint8_t {
  kBindingNone = 0,   // outside the table, or an index that addresses nothing: a file naming it is refused
  kBindingVariable,   // a game variable (integer, float, matrix or array); null while its owner is not built
  kBindingCallback,   // a render callback; null while its owner is not built
};
struct SceneBindingTarget {
  SceneBindingKind kind = kBindingNone;
  void* variable = nullptr;
  SceneCallback callback = nullptr;
};
typedef SceneBindingTarget (*SceneResolver)(int32_t index);

// A load's completion: (data, size, request handle, user data), the asynchronous loader's form.
typedef void (*SceneLoadCallback)(void* data, int32_t size, int32_t handle, void* user);

// How the scene reaches its files: the asynchronous loader in the game, a double in tests. Every load
// calls its completion exactly once (data null and size 0 for a file that did not arrive), later, while
// the caller services the loader.
class SceneFiles {
 public:
  virtual ~SceneFiles() = default;
  // A request handle (non-zero), or 0 when nothing was queued (the completion is then not called).
  virtual int32_t Load(const char* tag, const char* name, int32_t priority, uint32_t flags,
                       SceneLoadCallback completion, void* user) = 0;
  virtual int32_t LoadToBuffer(const char* name, void* buffer, uint32_t size, int32_t priority,
                               SceneLoadCallback completion, void* user) = 0;
  virtual uint32_t GetFileSize(const char* name) = 0;
  virtual bool FileExists(const char* name) = 0;
  virtual void Release(void* data) = 0;
  // A request pass outside the loader's own batches (the render manager's asset passes): requests made
  // ready, started without waiting, run until every one has completed, and finished.
  virtual void BeginPass(uint32_t requests) { (void)requests; }
  virtual void StartPass() {}
  virtual void RunPass() {}
  virtual void EndPass() {}
  // A started pass still has requests to complete (the front-end scenes load while they draw), and one
  // turn of servicing it.
  virtual bool PassRunning() { return false; }
  virtual void ServicePass() {}
};

class Scene;

// Up to four variable addresses: which file a scene would load for exactly these variables.
struct VariableList {
  static constexpr int kMax = 4;
  int32_t count = 0;
  const void* variables[kMax] = {};
  void Clear() { count = 0; }
  // False (nothing added) when the list is full.
  bool Add(const void* variable);
  bool Equals(int32_t n, const void* const* list) const;
};

constexpr int32_t kSceneLayerSwitches = 20;
constexpr int32_t kMaxSceneLayers = 31;
constexpr int32_t kMaxFileArguments = 5;
constexpr int32_t kMaxGroupFiles = 256;
constexpr int32_t kMorphModelSlots = 4;
constexpr int32_t kMaxMorphLinks = 64;
constexpr int32_t kMaxDeferredReleases = 256;

// Figures of the scene and its passes, for tests and the log.
struct SceneStats {
  int32_t objects = 0, activeObjects = 0, renderSlots = 0;
  int32_t modelRequestsInUse = 0, modelRequestsHigh = 0;
  int32_t textureRequestsInUse = 0, textureRequestsHigh = 0;
  int32_t requestsIssued = 0;       // loads and buffer loads of the passes so far
  int32_t fallbackModels = 0;       // parts drawn with the built-in fallback model
  int32_t textureSets = 0, textureOverrides = 0;  // texture bindings applied, overrides made for them
  int32_t morphLinks = 0, morphSlotsUsed = 0;
  int32_t capacityErrors = 0;       // entries refused because a fixed capacity ran out
};

// The built-in fallback model: an empty model image ("missing_geometry") in the graphics library's object
// format, drawn where a part's model did not arrive.
const uint8_t* SGSM_fallbackModel();
uint32_t SGSM_fallbackModelSize();

}  // namespace SGSM

using SGSM::ModelInstance;

// The files the scene runtime (and the render manager's scene file) are read through; null returns to
// the asynchronous loader.
void SGSM_setSceneFiles(SGSM::SceneFiles* files);
SGSM::SceneFiles* SGSM_getSceneFiles();

// Checks the image whole and binds it in place; null, with the reason in the log (and in error when
// given), for a file that is refused. The scene keeps the image; the caller releases it after the purge.
SGSM::Scene* SGSM_loadScene(void* image, uint32_t size, SGSM::SceneResolver resolver, char* error = nullptr,
                            uint32_t errorSize = 0);
// The checks alone: true when the file would load.
bool SGSM_checkScene(const void* image, uint32_t size, SGSM::SceneResolver resolver, char* error,
                     uint32_t errorSize);
void SGSM_requestSceneFiles(SGSM::Scene* scene);
void SGSM_refreshSceneFiles(SGSM::Scene* scene);
void SGSM_initScene(SGSM::Scene* scene);
void SGSM_updateScene(SGSM::Scene* scene);
void SGSM_refreshSceneTextures(SGSM::Scene* scene, bool force);
void SGSM_drawScene(SGSM::Scene* scene);
// Releases everything the scene loaded and deletes the scene record (the image stays the caller's).
void SGSM_purgeScene(SGSM::Scene* scene);
void SGSM_setLayerEnabled(int32_t layer, bool flag);
bool SGSM_isLayerEnabled(int32_t layer);
int32_t SGSM_getLayerCount();
void SGSM_setMorphModelsTransient(int32_t flag);
bool SGSM_sceneFileExists(SGSM::Scene* scene, const SGSM::VariableList& list);
SGSM::SceneStats SGSM_getSceneStats(const SGSM::Scene* scene);
// The image the scene was loaded from.
const void* SGSM_getSceneImage(const SGSM::Scene* scene);
// An object's model instance by table index (null when inactive or outside), and whether it is active.
ModelInstance* SGSM_getSceneObjectInstance(const SGSM::Scene* scene, int32_t object);
// The render slots as (kind, object or layer) pairs: kind 0 parts, 1 draw callback, 2 layer marker.
int32_t SGSM_getRenderSlotCount(const SGSM::Scene* scene);
void SGSM_getRenderSlot(const SGSM::Scene* scene, int32_t index, int32_t* kind, int32_t* value);

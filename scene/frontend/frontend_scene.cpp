// The front-end scene protocol and the globe's scene.
#include "scene/frontend/frontend_scene.h"

#include <cstring>
#include <new>

#include "foundation/tunables/game_keys.h"
#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "platform/math/vmath.h"
#include "scene/core/sgr.h"
#include "scene/frontend/globe.h"
#include "scene/graph/lighting.h"
#include "scene/graph/models.h"
#include "scene/graph/scene_loader.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/frame_calls.h"
#include "scene/match/loading_screen.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"
#include "scene/match/render_manager.h"
#include "scene/players/player_render.h"

namespace {

// Holds a copy of the links last set, so the caller's struct need not outlive the call; null puts
// the empty links back.
FrontEndSceneLinks g_links;

// The loader's request pools of a scene start and of a refresh.
constexpr uint32_t kStartRequests = 500;
constexpr uint32_t kRefreshRequests = 100;
// How long Stop lets the last frame's work settle, in platform timer ticks.
constexpr int32_t kStopWaitTicks = 50;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

void FESCENE_setLinks(const FrontEndSceneLinks* links) { g_links = links ? *links : FrontEndSceneLinks{}; }

// Gives the time since the previous call in fiftieths of a second: at a frequency of 1000, going
// from tick 5000 to 5020 gives 20 / 1000 * 50 = 1.0. The tick is stored before either return, so a
// first call, with a last tick of 0, answers 0.01 and the next one measures properly.
float FESCENE_frameTime(int32_t now, int32_t* lastTick, int32_t frequency) {
  const int32_t last = *lastTick;
  *lastTick = now;
  if (last <= 0 || frequency <= 0) return 0.01f;
  return static_cast<float>(now - last) / static_cast<float>(frequency) * 50.0f;
}

namespace GUI {

// The ids are stored before Start because Start runs Init, and they change even when Start finds a
// scene already up and returns.
void FrontEndScene::StartWith(int32_t playerId, int32_t teamId) {
  playerId_ = playerId;
  teamId_ = teamId;
  Start();
}

void FrontEndScene::Start() {
  // A scene that is loading or set up is left alone; after a failed load both are still clear, so
  // Start may be tried again.
  if (setUp_ || scene_ != nullptr) return;
  released_ = false;
  SGR_resetMatrices();
  widescreen_ = kWidescreenOption.Get() != 0;
  SGR_setWidescreen(widescreen_ ? 1 : 0);
  SGSM_createTexturePool(0);
  SGSM_setMorphModelsTransient(0);
  // The scene file comes first, on its own, so that the scene's requests can follow it in one batch.
  SGSM::SceneFiles* files = SGSM_getSceneFiles();
  // Marks the pass as open. Whichever of Start, SetUpWhenLoaded or Stop ends it clears the flag,
  // so the pass is ended once.
  poolHeld_ = true;
  files->BeginPass(kStartRequests);
  if (files->Load("SGSM::sys", SceneFile(), 5, 0, OnSceneFile, this) != 0) files->RunPass();
  if (scene_ == nullptr) {
    // Nothing to show: the screen goes on without its 3-D view until it stops the scene.
    files->EndPass();
    poolHeld_ = false;
    return;
  }
  g_matchRenderData.shared.frontEndMarker = FESCENE_MARKER;
  g_matchRenderData.faceEditorHighlight = 0.0f;
  g_matchRenderData.stadiumModel = FESCENE_STADIUM_MODEL;
  LoadingScreen::Update();
  if (g_links.applyCameraOptions) g_links.applyCameraOptions();
  TAG_load(true);
  // Init comes before the scene's requests, so what it loads or queues goes ahead of them.
  Init();
  SGSM_requestSceneFiles(scene_);
  LoadingScreen::Update();
  // Only starts the pass; SetUpWhenLoaded, polled by Frame, carries it to its end.
  files->StartPass();
}

// Reports failure by leaving scene_ null, which Start tests after running the pass. A refused
// image is released here, while an accepted one is kept until Stop has purged the scene.
void FrontEndScene::OnSceneFile(void* data, int32_t size, int32_t, void* user) {
  auto* self = static_cast<FrontEndScene*>(user);
  if (data == nullptr || size <= 0) {
    PRINT_alert("FE scene: the scene file %s did not arrive; nothing is shown\n", self->SceneFile());
    return;
  }
  char why[256] = {};
  self->scene_ = SGSM_loadScene(data, static_cast<uint32_t>(size), RM_getSceneBinding, why, sizeof why);
  if (self->scene_ == nullptr) {
    PRINT_alert("FE scene: the scene file %s is refused (%s); nothing is shown\n", self->SceneFile(), why);
    SGSM_getSceneFiles()->Release(data);
    return;
  }
  self->sceneImage_ = data;
}

bool FrontEndScene::SetUpWhenLoaded() {
  if (setUp_) return true;
  if (released_ || scene_ == nullptr) return false;
  SGSM::SceneFiles* files = SGSM_getSceneFiles();
  if (files->PassRunning()) {
    // Services the loader for up to a thirtieth of a second; a timer that stands still allows one turn.
    const int32_t start = TIMER_get(), budget = TIMER_frequency() / 30;
    // The loop tests after servicing, so each call makes at least one turn even when the budget is
    // 0, as with a frequency below 30.
    do files->ServicePass();
    while (files->PassRunning() && TIMER_get() - start < budget);
    if (files->PassRunning()) return false;
  }
  if (poolHeld_) files->EndPass();
  poolHeld_ = false;
  SGSM_initScene(scene_);
  AfterSetUp();
  setUp_ = ready_ = true;
  return true;
}

void FrontEndScene::Frame() {
  if (!SetUpWhenLoaded() || !ready_) return;
  if (facesPending_) BindFaces();
  // Render may select a viewport of its own, so the caller's is put back. Clearing depth keeps the
  // scene from hiding what is drawn after it.
  const int32_t viewport = SGR_getCurrentViewportIndex();
  Render();
  SGSM_drawScene(scene_);
  SGR_selectViewport(viewport);
  SGR_clearDepth();
}

void FrontEndScene::Refresh() {
  if (!ready_) return;
  BeforeRefresh();
  SGSM::SceneFiles* files = SGSM_getSceneFiles();
  // This pass opens and closes within the call, so poolHeld_ is not involved; the files are run to
  // the end before the scene is updated.
  files->BeginPass(kRefreshRequests);
  SGSM_refreshSceneFiles(scene_);
  AfterRefreshRequests();
  files->RunPass();
  files->EndPass();
  SGSM_updateScene(scene_);
  AfterRefresh();
}

void FrontEndScene::Stop() {
  // From here Frame returns at once, until the next Start clears the flag.
  released_ = true;
  setUp_ = ready_ = false;
  TIMER_wait(kStopWaitTicks);
  SGSM::SceneFiles* files = SGSM_getSceneFiles();
  if (poolHeld_) {
    // Stopped while loading: what is still queued is dropped with the pool.
    while (files->PassRunning()) files->ServicePass();
    files->EndPass();
    poolHeld_ = false;
  }
  SGR_deleteAllObjects();
  // The scene is purged before the image it was loaded from is released.
  if (scene_ != nullptr) SGSM_purgeScene(scene_);
  scene_ = nullptr;
  if (sceneImage_ != nullptr) files->Release(sceneImage_);
  sceneImage_ = nullptr;
  TAG_releaseAll();
  LIGHTING_release();
  SGSM_destroyTexturePool();
  SGSM_setMorphModelsTransient(1);
  // Must stay last: FrontEndGlobe deletes itself in Release, so no member may be touched
  // afterwards.
  Release();
}

void FrontEndScene::AttachFaces(PlayerLook* look, int32_t index) {
  if (look == nullptr || index < 0 || index >= MATCHRENDER_ACTIVE) return;
  // Only the pointer is kept, so the look must stay alive until BindFaces has run, which before
  // set-up means the first ready frame.
  facesLook_ = look;
  facesIndex_ = index;
  facesPending_ = !ready_;
  if (!facesPending_) BindFaces();
}

void FrontEndScene::BindFaces() {
  facesPending_ = false;
  if (facesLook_ == nullptr || scene_ == nullptr) return;
  RMPlayer_attachFaceTextures(facesIndex_, facesLook_);
  SGSM_refreshSceneTextures(scene_, true);
}

// Changes the caller's kit in place. otherKit counts only for a goalkeeper. The double remainder
// keeps negative ids in range: team 37 gives 5005, and team -3 gives (-3 + 16) % 16 = 13, so 5013.
int32_t FrontEndScene::SelectKit(bool goalkeeper, int32_t teamId, KitRecord* kit, const KitRecord* otherKit) {
  if (kit == nullptr) return KITTYPE_NONE;
  const int32_t type = goalkeeper ? MATCHASSETS_lookupKit(kit, otherKit, teamId, KITTYPE_KEEPER)
                                  : MATCHASSETS_lookupKit(kit, nullptr, teamId, KITTYPE_HOME);
  // The generic goalkeeper kits stand for the team's own: one of the sixteen by the team's id.
  if (kit->teamId >= 5000 && kit->teamId <= 5015) kit->teamId = 5000 + (teamId % 16 + 16) % 16;
  return type;
}

// --- The globe ----------------------------------------------------------------------------------------

namespace {
FrontEndGlobe* g_globeScene = nullptr;
}

// Made on first use, and null if the allocation fails. Stop destroys the instance, so a pointer
// must not be kept across it.
FrontEndGlobe* FrontEndGlobe::Instance() {
  if (g_globeScene == nullptr) g_globeScene = new (std::nothrow) FrontEndGlobe();
  return g_globeScene;
}

bool FrontEndGlobe::Exists() { return g_globeScene != nullptr; }

void FrontEndGlobe::Init() {
  g_matchRenderData.lightingSet = FESCENE_LIGHTING_GLOBE;
  LIGHTING_loadFor(kStadium.Get(), FESCENE_LIGHTING_GLOBE, FESCENE_LIGHTING_GLOBE);
  GLOBE_init();
}

void FrontEndGlobe::Render() {
  const float w = SGR_getScreenWidth(), h = SGR_getScreenHeight();
  // The fractions shrink as the screen grows: at 854 x 480 both are 0.5. A size of zero gives 0
  // instead of a division by zero.
  SGR_setViewportRect(1, w, h, w > 0.0f ? 427.0f / w : 0.0f, h > 0.0f ? 240.0f / h : 0.0f);
  SGR_selectViewport(1);
  SGR_setPerspective(FESCENE_FIELD_OF_VIEW, 10.0f, 1000.0f);
  SGR_clearDepth();
  Mat44 view;
  std::memcpy(view.m, kIdentity, sizeof kIdentity);
  // Moves the world's origin 300 down the view's -z axis, between the near plane of 10 and the far
  // plane of 1000.
  view.m[14] = -300.0f;
  float* camera = g_matchRenderData.cameraView;
  // Eye, target, heading, pitch, roll, lens, near, far.
  const float block[12] = {0.0f, 0.0f, -300.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, FESCENE_LENS, 10.0f, 1000.0f};
  std::memcpy(camera, block, sizeof block);
  SGR_setViewMatrix(view);
  // Both matrices are reset each frame, before Frame draws the scene.
  std::memcpy(g_matchRenderData.shared.globeMatrix, kIdentity, sizeof kIdentity);
  std::memcpy(g_matchRenderData.shared.globeRingMatrix, kIdentity, sizeof kIdentity);
}

void FrontEndGlobe::Release() {
  GLOBE_release();
  // Cleared before the delete so that Exists answers false and Instance makes a new globe.
  g_globeScene = nullptr;
  delete this;
}

}  // namespace GUI

FrontEndSceneCallback FRONTEND_findSceneCallback(const char* name) {
  if (name == nullptr) return nullptr;
  struct Entry {
    const char* name;
    FrontEndSceneCallback callback;
  };
  // A callback can be found only if it is listed here; names match exactly, including case, and
  // any other name gives null.
  static const Entry kCallbacks[] = {
      {"GLOBE_sceneLoad", GLOBE_sceneLoad},
      {"GLOBE_draw", GLOBE_draw},
      {"GLOBE_drawRing", GLOBE_drawRing},
  };
  for (const Entry& e : kCallbacks)
    if (std::strcmp(e.name, name) == 0) return e.callback;
  return nullptr;
}

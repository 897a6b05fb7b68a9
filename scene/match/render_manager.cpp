// The render manager: boot, match entry and leave, the scene file's arrival and load, the frame, asset
// passes outside the frame, the render switches and pause handling.
#include "scene/match/render_manager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/system/tunable.h"
#include "foundation/tunables/mirelin.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/match_state.h"
#include "platform/core/sys.h"
#include "scene/core/immediate.h"
#include "scene/core/safe_frame.h"
#include "scene/core/sgr.h"
#include "scene/graph/lighting.h"
#include "scene/graph/models.h"
#include "scene/graph/render_config.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/assets_links.h"
#include "scene/match/ball_highlight.h"
#include "scene/match/frame_calls.h"
#include "scene/match/overlay_calls.h"
#include "scene/match/render_data.h"
#include "scene/match/scene_bindings.h"
#include "scene/match/scene_calls.h"
#include "scene/match/score_text.h"
#include "scene/match/screenshot.h"
#include "scene/match/transitions.h"
#include "shell/language/language.h"

namespace {

constexpr const char* kMatchScene = "data/BEscene.cs";

Tunable<const char*> kUserDefinedScene{"USER_DEFINED_SCENE", nullptr, "a scene file inside data/ in place of the match scene"};
Tunable<int32_t> kUserDefinedScenePause{"USER_DEFINED_SCENE_PAUSE", 0, TunableRange<int32_t>{0, 1}};
Tunable<int32_t> kUserDefinedScenePauseTimer{"USER_DEFINED_SCENE_PAUSE_TIMER"};
Tunable<int32_t> kBlueScreenMode{"BLUESCREEN_MODE", 0, TunableRange<int32_t>{0, 1}};
Tunable<float> kNisGuardBand{"NIS_GUARDBAND"};
Tunable<int32_t> kDisablePerformanceStats{"SGR_DISABLE_PERFORMANCE_STATS", 0, TunableFlags::kCreatedAtLoad,
                                          TunableRange<int32_t>{0, 1}};
Tunable<int32_t> kDisplaySgrMetrics{"DISPLAY_SGRMETRICS", 0, TunableRange<int32_t>{0, 1}};
Tunable<int32_t> kPitchDetailRender{"RMCONFIG_DATA/PITCH_DETAIL_RENDER", 1};
Tunable<int32_t> kPitchShadowRender{"RMCONFIG_DATA/PITCH_SHADOW_RENDER", 1};
Tunable<int32_t> kCrowdRender{"RMCONFIG_DATA/CROWD_RENDER", 1};
Tunable<int32_t> kSidelineRender{"RMCONFIG_DATA/SIDELINE_ELEMENT_RENDER", 1};
Tunable<int32_t> kTrackRender{"RMCONFIG_DATA/TRACK_RENDER", 1};
Tunable<int32_t> kCrowdAnimation{"RMCONFIG_DATA/CROWD_ANIMATION", 1};
Tunable<int32_t> kParticlesDisabled{"RMPARTICLES_DISABLED"};

struct State {
  SGSM::Scene* scene = nullptr;
  void* sceneFile = nullptr;
  const char* sceneName = kMatchScene;
  char userScene[256] = {};
  int32_t refreshRequested = 0;
  bool loadingInProgress = false;
  bool sceneSuspended = false;
  bool statisticsBound = false;
  int32_t westernText = 1;
  int32_t blueScreen = 0;
  int32_t shadowCapture = 0;
  int32_t crowdAnimation = 0;
  int32_t particlesDisabled = 0;
  bool guardBandRead = false;
  float guardBand = 0.0f;
  int32_t frames = 0;
  uint8_t frameFlag = 0;
  int32_t playerTexturesChanged = 0;
};
State g_rm;
RenderManagerLinks g_links;

// The six words the scene may fill (bindings 1907..1912).
int32_t g_spareWords[6];

// The render callbacks the render manager binds, by their names in the binding table: its own and the
// render modules' it calls.
struct OwnCallback {
  const char* name;
  SGSM::SceneCallback callback;
};
const OwnCallback kOwnCallbacks[] = {
    {"RM_setCameraPerspective", RM_setCameraPerspective},
    {"RM_setCameraPerspectiveFull", RM_setCameraPerspectiveFull},
    // The render modules' (frame_calls.h, render_config.h).
    {"RMPlayer_markVisible", RMPlayer_markVisible},
    {"RMPlayer_initInstance", RMPlayer_initInstance},
    {"RMPlayer_draw", RMPlayer_draw},
    {"Shadows_initBatch", Shadows_initBatch},
    {"Shadows_draw", Shadows_draw},
    {"Shadows_releaseBatch", Shadows_releaseBatch},
    // The ball highlight's (ball_highlight.h): its event's registration, by the scene's own binding and by
    // the stadium lighting's, and the ball re-placed and re-lit.
    {"BALL_registerHighlightHandler", BALL_registerHighlightHandler},
    {"BALL_registerHighlightEvent", BALL_registerHighlightEvent},
    {"BALL_updateHighlight", BALL_updateHighlight},
    {"BALL_updateLighting", BALL_updateLighting},
};

void onPauseEvent(int32_t id, void*) { RM_onPauseEvent(id); }
void onCameraScheme(int32_t, void*) {}

// The camera block: eye x, y, z, target x, y, z, heading, pitch, roll, field of view, near, far.
const float* cameraBlock() { return g_matchRenderData.cameraView; }

void refreshPass() {
  RMPlayer_updateSceneLod(g_rm.scene);
  for (int32_t r = 0; r < MATCHRENDER_ACTIVE; ++r) FACETEX_pass(r);
}

void applyPersonAssets() {
  for (int32_t r = 0; r < MATCHRENDER_ACTIVE; ++r) RMPlayer_applyAssets(r);
}

}  // namespace

void RM_setLinks(const RenderManagerLinks* links) { g_links = links ? *links : RenderManagerLinks{}; }

// --- The binding table's resolver -------------------------------------------------------------------

SGSM::SceneBindingTarget RM_getSceneBinding(int32_t index) {
  if (index < 0 || index >= SCENEBINDING_COUNT) return {};
  const SceneBinding& b = SCENEBINDING_get(index);
  switch (b.kind) {
    case SCENEBINDING_DATA:
      return {SGSM::kBindingVariable, SCENEBINDING_dataAddress(index), nullptr};
    case SCENEBINDING_MODULE:
      // A module's own variable; one that no module owns binds the field's default.
      return {SGSM::kBindingVariable, STADIUM_findSceneVariable(b.name), nullptr};
    case SCENEBINDING_SPARE:
      if (index >= 1907 && index <= 1912) return {SGSM::kBindingVariable, &g_spareWords[index - 1907], nullptr};
      return {SGSM::kBindingVariable, nullptr, nullptr};
    case SCENEBINDING_CALLBACK:
      for (const OwnCallback& c : kOwnCallbacks)
        if (std::strcmp(c.name, b.name) == 0) return {SGSM::kBindingCallback, nullptr, c.callback};
      if (SGSM::SceneCallback callback = SCORETEXT_findSceneCallback(b.name))
        return {SGSM::kBindingCallback, nullptr, callback};
      if (SGSM::SceneCallback callback = STADIUM_findSceneCallback(b.name))
        return {SGSM::kBindingCallback, nullptr, callback};
      if (SGSM::SceneCallback callback = EFFECTS_findSceneCallback(b.name))
        return {SGSM::kBindingCallback, nullptr, callback};
      if (SGSM::SceneCallback callback = FRONTEND_findSceneCallback(b.name))
        return {SGSM::kBindingCallback, nullptr, callback};
      return {SGSM::kBindingCallback, nullptr, g_links.sceneCallback ? g_links.sceneCallback(b.name) : nullptr};
    default:
      return {};
  }
}

// --- Boot, match entry and leave ---------------------------------------------------------------------

void RM_init() {
  RM2D_resetBatch();
  TRANSITION_initTable();
  STADIUM_publishVariables();
  GLOBE_registerVariables();
  if (!SGR_getRenderMethodPackage()) SGR_loadRenderMethodPackage();
  RM_updateSafeFrame();
  RMGrass_publishSymbols();
}

bool RM_isAcceptableSceneName(const char* name) {
  if (!name || std::strncmp(name, "data/", 5) != 0 || name[5] == '\0') return false;
  if (std::strchr(name, '\\') || std::strstr(name, "..") || std::strstr(name, "//")) return false;
  return std::strlen(name) < sizeof g_rm.userScene;
}

const char* RM_getSceneName() { return g_rm.sceneName; }
SGSM::Scene* RM_getCurrentScene() { return g_rm.scene; }

void RM_bindConfig() {
  Mirelin& db = Mirelin::Instance();
  if (!db.IsInitialised()) return;
  // The switches the scene file reads as variables 5..10 live in the match render data.
  int32_t* switches = g_matchRenderData.renderSwitches;
  db.BindInt(kPitchDetailRender.Key(), &switches[0]);
  db.BindInt(kPitchShadowRender.Key(), &switches[1]);
  db.BindInt(kTrackRender.Key(), &switches[2]);
  db.BindInt("RMCONFIG_DATA/CROWD_NETS_RENDER", &switches[3]);
  db.BindInt(kCrowdRender.Key(), &switches[4]);
  db.BindInt(kSidelineRender.Key(), &switches[5]);
  db.BindInt(kCrowdAnimation.Key(), &g_rm.crowdAnimation);
  db.BindInt(kParticlesDisabled.Key(), &g_rm.particlesDisabled);
}

void RM_prepareMatch() { EFFECTS_matchEnter(); }

// After a display change the one setting of the render manager that follows the screen's size is the
// safe frame; the switches and the quality level are tunables and stay as they are.
void RM_refresh() { RM_updateSafeFrame(); }

// The render modules' match set-up after the match entry: every module is set up by RM_enterMatch and
// the scene's load, so this step has nothing left to do.
void RMOD_setUpMatch() {}

// The scene's steps of the match cycle that the shell calls around the render manager's own. The match
// scene is chosen, loaded and reset by RM_enterMatch and RM_loadScene (a user-defined scene among them),
// so a fresh match set-up and the match task's start have nothing to reset, and the scene holds back
// neither the replay viewer's frame nor the user interface's update.
void SCENE_resetForMatch() {}
void SCENE_matchStarts() {}
bool SCENE_testMatchOverlay() { return false; }

void RM_enterMatch() {
  MATCHEVENT_register(MEV_CAMERA_SCHEME_CHANGED, 0, onCameraScheme);
  MATCHEVENT_register(MEV_MENU_OPEN, 0, onPauseEvent);
  MATCHEVENT_register(MEV_MENU_CLOSE, 0, onPauseEvent);
  SGSM_createTexturePool(1);
  g_rm.sceneName = kMatchScene;
  if (kUserDefinedScene.Exists()) {
    const char* name = kUserDefinedScene.Get();
    if (RM_isAcceptableSceneName(name)) {
      std::snprintf(g_rm.userScene, sizeof g_rm.userScene, "%s", name);
      g_rm.sceneName = g_rm.userScene;
      if (kUserDefinedScenePause.Get() == 1 && g_links.pauseMatch)
        g_links.pauseMatch(kUserDefinedScenePauseTimer.Exists() ? kUserDefinedScenePauseTimer.Get() : -1);
    } else {
      PRINT_alert("RM: USER_DEFINED_SCENE \"%s\" is not a relative name inside data/; the match scene is used\n",
                  name ? name : "");
    }
  }
  Mirelin& db = Mirelin::Instance();
  if (db.IsInitialised()) {
    db.BindInt("PITCH_SHADOW_CAPTURE", &g_rm.shadowCapture);
    db.BindInt(kBlueScreenMode.Key(), &g_rm.blueScreen);
  }
  RM_bindConfig();
  TAG_load(false);
  RM2D_init();
  SmallFlags_place();
  SceneFx_loadForMatch();
  RM_updateSafeFrame();
  RMPlayer_enterMatch();
  SmallFlags_enterMatch();
  g_rm.scene = nullptr;
  g_rm.sceneFile = nullptr;
  g_rm.frames = 0;
  if (SGSM_getSceneFiles()->Load("SGSM::sys", g_rm.sceneName, 5, 0, RM_onSceneFileLoaded, nullptr) == 0)
    PRINT_alert("RM: the scene file %s could not be requested; the match runs without a picture\n", g_rm.sceneName);
  LIGHTING_load();
  RMPlayer_startLookTextures();
  Shadows_loadForMatch();
  SCREENSHOT_enterMatch();
}

void RM_onSceneFileLoaded(void* data, int32_t size, int32_t, void*) {
  if (!data || size <= 0) {
    PRINT_alert("RM: the scene file %s did not arrive; the match runs without a picture\n", g_rm.sceneName);
    return;
  }
  g_rm.sceneFile = data;
  char why[256] = {};
  g_rm.scene = SGSM_loadScene(data, static_cast<uint32_t>(size), RM_getSceneBinding, why, sizeof why);
  if (!g_rm.scene) {
    PRINT_alert("RM: the scene file %s is refused (%s); the match runs without a picture\n", g_rm.sceneName, why);
    return;
  }
  RMPlayer_updateSceneLod(g_rm.scene);
  SGSM_requestSceneFiles(g_rm.scene);
}

void RM_loadScene() {
  SGSM_initScene(g_rm.scene);
  Mirelin& db = Mirelin::Instance();
  const char* language = db.IsInitialised() ? kDefaultTextLanguage.Get() : nullptr;
  g_rm.westernText = language && (std::strcmp(language, "jpn") == 0 || std::strcmp(language, "kor") == 0) ? 0 : 1;
  g_rm.refreshRequested = 1;
  g_rm.frames = 0;
  TRANSITION_prepareAll();
  SGR_resetViewportsToScreen();
  if (g_rm.blueScreen == 1) {
    for (int32_t l = 0; l < SGSM_getLayerCount(); ++l) SGSM_setLayerEnabled(l, false);
    SGSM_setLayerEnabled(1, true);
    SGSM_setLayerEnabled(11, true);
    g_matchRenderData.openAir = 0;
    g_matchRenderData.goalEnds[0].netStyle = -1;
    g_matchRenderData.goalEnds[1].netStyle = -1;
    SGR_setClearColour(0.0f, 0.0f, 1.0f);
  }
}

void RM_leaveMatch() {
  SGR_endFrame();
  TRANSITION_end();
  TRANSITION_releaseAll();
  SGR_clearTextureCache();
  SGR_deleteAllObjects();
  SGSM_purgeScene(g_rm.scene);
  g_rm.scene = nullptr;
  if (g_rm.sceneFile) SGSM_getSceneFiles()->Release(g_rm.sceneFile);
  g_rm.sceneFile = nullptr;
  LIGHTING_release();
  RM_clearQualityCallbacks();
  RMPlayer_stopLookTextures();
  RM2D_release();
  TAG_releaseAll();
  SGSM_destroyTexturePool();
  SCREENSHOT_leaveMatch();
}

// --- Frames ------------------------------------------------------------------------------------------

void RM_clipDistances(float fieldOfView, float cameraNear, float cameraFar, int32_t depthBits, float* nearOut,
                      float* farOut) {
  float candidate = fieldOfView > 0.0f ? 5.0f / fieldOfView : 5.0f;
  if (!(candidate >= 5.0f)) candidate = 5.0f;
  float nearZ = std::fmax(candidate, cameraNear);
  float farZ = std::fmin(100000.0f, cameraFar);
  if (!(nearZ < farZ)) {
    nearZ = 5.0f;
    farZ = 100000.0f;
  }
  if (depthBits < 24 && nearZ < 40.0f) nearZ = 40.0f;
  *nearOut = nearZ;
  *farOut = farZ;
}

void RM_viewMatrix(const float position[3], float pitch, float heading, float roll, float out[16]) {
  // Identity rotated by -roll about z, then -pitch about x, then -heading about y (row vectors: each later
  // rotation multiplies on the right), then translated by minus the position.
  auto rotate = [](float m[16], int axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    float r[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const int a = axis == 0 ? 1 : 0, b = axis == 2 ? 1 : 2;  // the plane the rotation turns
    r[a * 4 + a] = c;
    r[a * 4 + b] = axis == 1 ? -s : s;
    r[b * 4 + a] = axis == 1 ? s : -s;
    r[b * 4 + b] = c;
    float t[16];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) t[i * 4 + j] = m[i * 4] * r[j] + m[i * 4 + 1] * r[4 + j] + m[i * 4 + 2] * r[8 + j] +
                                                 m[i * 4 + 3] * r[12 + j];
    std::memcpy(m, t, sizeof t);
  };
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Translating first and rotating after gives the same as rotating the identity and translating the
  // rotated frame by minus the position.
  m[12] = -position[0];
  m[13] = -position[1];
  m[14] = -position[2];
  rotate(m, 1, -heading);
  rotate(m, 0, -pitch);
  rotate(m, 2, -roll);
  std::memcpy(out, m, sizeof m);
}

int32_t RM_getFrameNumber() { return g_rm.frames; }

void RM_renderFrame(int forceTextureRefresh) {
  if (!g_rm.guardBandRead) {
    g_rm.guardBand = kNisGuardBand.Get();
    g_rm.guardBandRead = true;
  }
  const MatchAssetsLinks& assets = MATCHASSETS_links();
  if (assets.cameraSituation && assets.cameraSituation() != 0) SGR_setGuardBand(g_rm.guardBand);
  if (g_links.flowIdle && g_links.flowIdle()) return;
  ++g_rm.frames;
  const float* cam = cameraBlock();
  float nearZ, farZ;
  RM_clipDistances(cam[9], cam[10], cam[11], SGR_getDepthBits(), &nearZ, &farZ);
  float view[16];
  RM_viewMatrix(cam, cam[7], cam[6], cam[8], view);
  Mat44 viewMatrix;
  std::memcpy(&viewMatrix, view, sizeof view);
  SGR_setViewMatrix(viewMatrix);
  SGR_setPerspective(cam[9] * 180.0f / 3.14159265f, nearZ, farZ);
  STADIUM_updateCamera();
  if (!g_rm.loadingInProgress) {
    if (g_rm.refreshRequested) {
      refreshPass();
      SGSM::SceneFiles* files = SGSM_getSceneFiles();
      files->BeginPass(500);
      SGSM_refreshSceneFiles(g_rm.scene);
      files->RunPass();
      files->EndPass();
      SGSM_updateScene(g_rm.scene);
      applyPersonAssets();
    } else {
      SGSM_refreshSceneTextures(g_rm.scene, forceTextureRefresh != 0);
    }
  }
  g_rm.refreshRequested = 0;
  // The frame opened by the previous call is presented here; a screenshot due reads it.
  const bool presented = SGR_endFrame() != 0;
  SCREENSHOT_framePresented(presented, g_rm.frames - 1);
  if (g_links.frameStatistics) g_links.frameStatistics();
  // Headless with a screenshot asked for, only the frames leading up to it are drawn.
  if (!SCREENSHOT_drawsFrame(g_rm.frames)) return;
  SGR_selectViewport(0);
  SGR_beginFrame(true);
  SGR_set2D(false);
  FONTS_openQueue();
  RMPlayer_frameState();
  if (!g_rm.sceneSuspended) {
    if (g_rm.scene)
      SGSM_drawScene(g_rm.scene);
    else
      RM_drawFallbackView();
  }
  TRANSITION_update(false);
  RMPlayer_lateEffects();
  SGR_selectViewport(0);
  const AiMatchState& match = AI_getMatchState();
  const bool liveBall = match.state == AI_GS_IN_PLAY && !(match.flags & AI_MS_PAUSED) && TRANSITION_isIdle();
  if (!liveBall && g_links.drawUserInterface) g_links.drawUserInterface();
  if (!g_rm.statisticsBound) {
    Mirelin& db = Mirelin::Instance();
    if (db.IsInitialised() && !kDisablePerformanceStats.Exists()) db.SetInt(kDisablePerformanceStats.Key(), 0);
    g_rm.statisticsBound = true;
  }
  const int32_t statsDisabled = kDisablePerformanceStats.Get();
  if (statsDisabled == 0)
    SGR_printXY(SGR_getScreenWidth() - 255.0f, 30.0f, "Game: %i", g_links.gameCounter ? g_links.gameCounter() : 0);
  SGR_showPerformanceOverlay(statsDisabled == 0);
  if (kDisplaySgrMetrics.Get() == 1 && g_links.showStatistics) g_links.showStatistics();
  SCREENSHOT_frameDrawn(g_rm.frames);
}

void RM_clearFrameFlag(int flag) { g_rm.frameFlag = flag != 0 ? 1 : 0; }
int32_t RM_getFrameFlag() { return g_rm.frameFlag; }

void RM_markPlayerTexturesChanged() { g_rm.playerTexturesChanged = 1; }
bool RM_playerTexturesChanged() { return g_rm.playerTexturesChanged != 0; }

void RM_suspendSceneRender() { g_rm.sceneSuspended = true; }
void RM_resumeSceneRender() { g_rm.sceneSuspended = false; }
bool RM_isSceneSuspended() { return g_rm.sceneSuspended; }

int32_t RM_onPauseEvent(int32_t event) {
  if (event == MEV_MENU_OPEN) {
    if (g_links.slowMachine && g_links.slowMachine()) g_rm.sceneSuspended = true;
  } else if (event == MEV_MENU_CLOSE) {
    g_rm.sceneSuspended = false;
  }
  return 0;
}

void RM_requestAssetRefresh() { g_rm.refreshRequested = 1; }
int32_t RM_getParticlesDisabled() { return g_rm.particlesDisabled; }
bool RM_isRefreshRequested() { return g_rm.refreshRequested != 0; }

void RM_beginAssetLoad() {
  refreshPass();
  g_rm.loadingInProgress = true;
  SGSM::SceneFiles* files = SGSM_getSceneFiles();
  files->BeginPass(500);
  SGSM_refreshSceneFiles(g_rm.scene);
  files->StartPass();
}

void RM_waitAssetLoad() { SGSM_getSceneFiles()->RunPass(); }

void RM_endAssetLoad() {
  SGSM::SceneFiles* files = SGSM_getSceneFiles();
  files->RunPass();
  files->EndPass();
  SGSM_updateScene(g_rm.scene);
  applyPersonAssets();
  g_rm.loadingInProgress = false;
  SGSM_refreshSceneTextures(g_rm.scene, true);
}

int32_t RM_isWesternText() { return g_rm.westernText; }

void RM_setCameraPerspective(void*, void*) {
  const float* cam = cameraBlock();
  SGR_setPerspective(cam[9] * 180.0f / 3.14159265f, 20.0f, cam[11]);
}

void RM_setCameraPerspectiveFull(void*, void*) {
  const float* cam = cameraBlock();
  SGR_setPerspective(cam[9] * 180.0f / 3.14159265f, cam[10], cam[11]);
}

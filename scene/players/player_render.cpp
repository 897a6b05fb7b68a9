// The player render set-up: levels of detail and the close-up override, instance set-up, the frame's
// projection, the visibility pass, the posing budget and the per-person draw.
#include "scene/players/player_render.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "animation/part_eval.h"
#include "animation/pose_driver.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/mirelin.h"
#include "match/core/engine_state.h"
#include "match/core/match_state.h"
#include "match/players/players.h"
#include "match/rules/officials.h"
#include "scene/core/constants.h"
#include "scene/core/sgr.h"
#include "scene/graph/lighting.h"
#include "scene/graph/models.h"
#include "scene/graph/render_config.h"
#include "scene/graph/scene_loader.h"
#include "scene/match/assets_links.h"
#include "scene/match/frame_calls.h"
#include "scene/players/face_textures.h"
#include "scene/players/kit_decals.h"
#include "scene/players/kit_numbers.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"
#include "scene/match/render_manager.h"
#include "scene/players/player_links.h"
#include "scene/players/player_state.h"
#include "scene/players/shadows.h"

namespace {

// The 18 LOD floats in the order the render data keeps them: player HIGH, MED, LOW, SLOW (near, far),
// head HIGH, MED, LOW, shadow HIGH, LOW.
Tunable<float> kLodKeys[18] = {
    Tunable<float>{"RMCONFIG_DATA/PLAYER_LOD_HIGH_NEAR", -1.0f},  Tunable<float>{"RMCONFIG_DATA/PLAYER_LOD_HIGH_FAR", 1.0f},
    Tunable<float>{"RMCONFIG_DATA/PLAYER_LOD_MED_NEAR", 1.2f},    Tunable<float>{"RMCONFIG_DATA/PLAYER_LOD_MED_FAR", 0.5f},
    Tunable<float>{"RMCONFIG_DATA/PLAYER_LOD_LOW_NEAR", 0.6f},    Tunable<float>{"RMCONFIG_DATA/PLAYER_LOD_LOW_FAR", 0.25f},
    Tunable<float>{"RMCONFIG_DATA/PLAYER_LOD_SLOW_NEAR", 0.3f},   Tunable<float>{"RMCONFIG_DATA/PLAYER_LOD_SLOW_FAR", 0.0f},
    Tunable<float>{"RMCONFIG_DATA/PLAYERHEAD_LOD_HIGH_NEAR", -1.0f}, Tunable<float>{"RMCONFIG_DATA/PLAYERHEAD_LOD_HIGH_FAR", 0.7f},
    Tunable<float>{"RMCONFIG_DATA/PLAYERHEAD_LOD_MED_NEAR", 0.9f},   Tunable<float>{"RMCONFIG_DATA/PLAYERHEAD_LOD_MED_FAR", 0.25f},
    Tunable<float>{"RMCONFIG_DATA/PLAYERHEAD_LOD_LOW_NEAR", 0.3f},   Tunable<float>{"RMCONFIG_DATA/PLAYERHEAD_LOD_LOW_FAR", 0.0f},
    Tunable<float>{"RMCONFIG_DATA/PLAYERSHADOW_LOD_HIGH_NEAR", -1.0f}, Tunable<float>{"RMCONFIG_DATA/PLAYERSHADOW_LOD_HIGH_FAR", -1.0f},
    Tunable<float>{"RMCONFIG_DATA/PLAYERSHADOW_LOD_LOW_NEAR", -0.8f},  Tunable<float>{"RMCONFIG_DATA/PLAYERSHADOW_LOD_LOW_FAR", 0.0f},
};
// Where the pairs start among the 18: body levels, head levels, and the five pairs the close-up saves
// (head HIGH, MED, LOW, shadow HIGH, LOW).
constexpr int32_t kBodyPair[4] = {0, 2, 4, 6};
constexpr int32_t kHeadPair[3] = {8, 10, 12};
constexpr int32_t kSavedPair[5] = {8, 10, 12, 14, 16};
// The close-up's values of the same 18 floats.
constexpr float kCloseUp[18] = {-1.0f, 0.002f, 0.0025f, 0.0f, 0.0f, 0.0f, 0.0f,   0.0f, -1.0f,
                                0.002f, 0.0025f, 0.0f, 0.0f,  0.0f, -1.0f, 0.002f, 0.0025f, 0.0f};

// The head words the head and hair models name their files by.
constexpr int32_t kHeadModelWords[2] = {0, 2};

// Models that read the whole skeleton's palette; the others read the body's 26 joints.
constexpr const char* kFullSkeletonModels[] = {"m228", "m200", "m237", "m335"};

RMPlayerLinks g_links;

}  // namespace

RMPlayerState g_rmPlayer;

void RMPlayer_setLinks(const RMPlayerLinks* links) { g_links = links ? *links : RMPlayerLinks{}; }

float* RMPlayer_lodValues() { return g_matchRenderData.shared.levelOfDetail; }

bool RMPlayer_frontEnd() { return g_links.frontEndRunning && g_links.frontEndRunning(); }
int32_t RMPlayer_cameraScheme() { return g_links.cameraScheme ? g_links.cameraScheme() : 3; }
int32_t RMPlayer_cameraSituation() {
  const MatchAssetsLinks& a = MATCHASSETS_links();
  return a.cameraSituation ? a.cameraSituation() : 0;
}

static_assert(offsetof(PlayerLook, shadowMatrices) - offsetof(PlayerLook, second) == RMPLAYER_BONES * 16 * sizeof(float),
              "the bone block runs from the second matrix to the shadow matrices");

float* RMPlayer_boneBlock(PlayerLook* look) {
  return look ? reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(look) + offsetof(PlayerLook, second)) : nullptr;
}

int32_t RMPlayer_lookIndex(const PlayerLook* look) {
  if (!look) return -1;
  const PlayerLook* first = g_matchRenderData.looks;
  if (look < first || look >= first + RMPLAYER_PEOPLE) return -1;
  return static_cast<int32_t>(look - first);
}

// --- Match entry ---------------------------------------------------------------------------------------

void RMPlayer_onQualityChanged() { Shadows_applySettings(); }

void RMPlayer_loadLodValues() {
  float* lod = RMPlayer_lodValues();
  for (int32_t i = 0; i < 18; ++i) lod[i] = kLodKeys[i].Get();
}

void RMPlayer_enterMatch() {
  RMPlayerState& s = g_rmPlayer;
  RM_addQualityCallback(RMPlayer_onQualityChanged);
  Shadows_applySettings();
  float* lod = RMPlayer_lodValues();
  Mirelin& db = Mirelin::Instance();
  if (db.IsInitialised())
    for (int32_t i = 0; i < 18; ++i) db.BindFloat(kLodKeys[i].Key(), &lod[i]);
  std::memcpy(s.savedPlayer, lod, sizeof s.savedPlayer);
  // The close-up saves each head and shadow pair the first time it is seen in a match: a new match
  // (whose tunables may differ) saves them again.
  s.savedMask = 0;
  s.closeUp = false;
  const float width = SGR_getScreenWidth(), height = SGR_getScreenHeight();
  s.focusRadius = width * 0.0015625f * 200.0f;
  s.marginX = width * 0.1f;
  s.marginY = height * 0.1f;
  s.slowThreshold = 3.0f;
  s.counters = RMPlayerCounters{};
  s.online = g_links.onlineConnected && g_links.onlineConnected();
  s.lightCache.Clear();
  for (RMPlayerPerson& p : s.people) {
    p.active = p.animated = p.posed = p.feetValid = false;
  }
  RMPlayer_loadBodyTypes();
}

// --- Instances -----------------------------------------------------------------------------------------

void RMPlayer_setInstance(void* instance, void* look) {
  const int32_t i = RMPlayer_lookIndex(static_cast<const PlayerLook*>(look));
  if (i >= 0) g_rmPlayer.people[i].instance = static_cast<SGSM::ModelInstance*>(instance);
}

SGSM::ModelInstance* RMPlayer_getInstance(int32_t index) {
  return index >= 0 && index < RMPLAYER_PEOPLE ? g_rmPlayer.people[index].instance : nullptr;
}

SGSM::ModelInstance* const* RMPlayer_getInstances() {
  static SGSM::ModelInstance* list[RMPLAYER_PEOPLE];
  for (int32_t i = 0; i < RMPLAYER_PEOPLE; ++i) list[i] = g_rmPlayer.people[i].instance;
  return list;
}

void RMPlayer_attachFaceTextures(int32_t index, PlayerLook* look) {
  SGSM::ModelInstance* instance = RMPlayer_getInstance(index);
  if (instance == nullptr || look == nullptr) return;
  if (RMPlayer_frontEnd() && look->createdFace != 0 && VisagenTexFE::Inst()->Loaded())
    VisagenTexFE::Inst()->ComposeFace(instance, FACETEX_valuesOf(*look));
  else
    FACETEX_installFace(instance, look, index);
}

void RMPlayer_initInstance(void* handle, void* argument) {
  auto* instance = static_cast<SGSM::ModelInstance*>(handle);
  const int32_t index = RMPlayer_lookIndex(static_cast<const PlayerLook*>(argument));
  if (!instance || index < 0) return;
  RMPlayerPerson& person = g_rmPlayer.people[index];
  person.instance = instance;
  for (int32_t i = 0; i < instance->partCount; ++i) {
    SGSM::PartModel* part = instance->parts[i];
    bool full = false;
    for (const char* name : kFullSkeletonModels) full |= std::strstr(part->nameText, name) != nullptr;
    SGSM_setPartMatrixCount(part, full ? RMPLAYER_BONES : RMPLAYER_BODY_BONES);
  }
  // The palette the skinned parts read is the record's own bone block, rewritten at every pose.
  SGSM_setInstanceUserValue(instance, RMPlayer_boneBlock(&g_matchRenderData.looks[index]));
  person.posed = false;
  person.partCount = 0;
  if (!RMPlayer_frontEnd()) {
    const float* lod = RMPlayer_lodValues();
    for (int32_t l = 0; l < 4; ++l)
      person.bodyLod[l] = SGSM_findLodEntry(instance, lod[kBodyPair[l]], lod[kBodyPair[l] + 1], 0);
    for (int32_t l = 0; l < 3; ++l)
      person.headLod[l] = SGSM_findLodEntry(instance, lod[kHeadPair[l]], lod[kHeadPair[l] + 1], 1);
    // Which entry each part draws at, so that rewriting an entry's values moves its parts with it.
    for (int32_t i = 0; i < instance->partCount && person.partCount < SGSM::kMaxPartsPerInstance; ++i) {
      SGSM::PartModel* part = instance->parts[i];
      const int32_t entry = SGSM_findLodEntry(instance, part->lod.upper, part->lod.lower, part->lodGroup);
      if (entry >= 0) person.parts[person.partCount++] = {part, part->lodGroup, entry};
    }
  }
  // The kit's decals: a clean kit with this match's dirt, and the shirt's name and number pages.
  PlayerLook* look = &g_matchRenderData.looks[index];
  look->dirtFlags.Reset();
  PlayerDirt_apply(index);
  PlayerNames_createTextures(instance, look);
}

// The kit numbers' store and the created faces live from the scene's load to the match's leave.
void RMPlayer_startLookTextures() {
  if (KitNumbers* numbers = KitNumbers::Create()) numbers->QueueAll();
  FACETEX_composeAll(g_matchRenderData.looks, false);
}

void RMPlayer_stopLookTextures() {
  KitNumbers::Destroy();
  FACETEX_freeFaces();
  FACETEX_destroySlots();
}

// --- Close-up levels -----------------------------------------------------------------------------------

namespace {

// Writes entry `entry` of a LOD group and moves the parts that draw at it along.
void rewriteEntry(RMPlayerPerson& person, int32_t group, int32_t entry, const float pair[2]) {
  SGSM::ModelInstance* instance = person.instance;
  if (!instance || entry < 0 || entry >= SGSM::kLodEntries) return;
  for (int32_t i = 0; i < person.partCount; ++i)
    if (person.parts[i].group == group && person.parts[i].entry == entry) person.parts[i].part->lod = {pair[0], pair[1]};
  SGSM_setLodEntry(instance, group, entry, pair[0], pair[1]);
}

}  // namespace

void RMPlayer_setCloseUpLods(bool on) {
  RMPlayerState& s = g_rmPlayer;
  float* lod = RMPlayer_lodValues();
  for (int32_t k = 0; k < 5; ++k)
    if (!(s.savedMask & (1u << k))) {
      s.savedPairs[k][0] = lod[kSavedPair[k]];
      s.savedPairs[k][1] = lod[kSavedPair[k] + 1];
      s.savedMask |= 1u << k;
    }
  if (on == s.closeUp) return;
  if (on) {
    std::memcpy(lod, kCloseUp, sizeof kCloseUp);
  } else {
    std::memcpy(lod, s.savedPlayer, sizeof s.savedPlayer);
    for (int32_t k = 0; k < 5; ++k) {
      lod[kSavedPair[k]] = s.savedPairs[k][0];
      lod[kSavedPair[k] + 1] = s.savedPairs[k][1];
    }
  }
  for (RMPlayerPerson& person : s.people) {
    if (!person.instance) continue;
    SGSM_resetLod(person.instance);
    for (int32_t l = 0; l < 4; ++l) rewriteEntry(person, 0, person.bodyLod[l], &lod[kBodyPair[l]]);
    for (int32_t l = 0; l < 3; ++l) rewriteEntry(person, 1, person.headLod[l], &lod[kHeadPair[l]]);
    rewriteEntry(person, 2, 0, &lod[kHeadPair[0]]);
    // The choice was cleared: choose again now, so the people do not vanish for the rest of the frame.
    SGSM_updateInstanceLod(person.instance);
  }
  s.closeUp = on;
}

// --- The frame -----------------------------------------------------------------------------------------

void RMPlayer_projectToScreen(const float point[3], float out[4]) {
  const RMPlayerState& s = g_rmPlayer;
  const Vec4 p = {point[0], point[1], point[2], 1.0f};
  Vec4 q;
  MAT44_transformvec4(&p, &s.viewProjection, &q);
  // A point in the camera's plane has no place on the screen: it is put far outside it.
  if (std::fabs(q.w) < 1e-6f) {
    out[0] = out[1] = -1e6f;
    out[2] = 0.0f;
  } else {
    out[0] = (q.x / q.w + 1.0f) * s.halfWidth;
    out[1] = (-q.y / q.w + 1.0f) * s.halfHeight;
    out[2] = q.z / q.w;
  }
  out[3] = 1.0f;
}

const float* RMPlayer_screenPosition(int32_t index) {
  return index >= 0 && index < RMPLAYER_PEOPLE ? g_rmPlayer.people[index].screen : nullptr;
}

void RMPlayer_beginFrame() {
  RMPlayerState& s = g_rmPlayer;
  const MatchAssetsLinks& a = MATCHASSETS_links();
  const bool replay = a.replayPlaying && a.replayPlaying();
  if (g_links.setPoseBlendValue)
    g_links.setPoseBlendValue(AI_getMatchState().state == AI_GS_IN_PLAY && !replay ? 0.02f : 0.0f);
  s.halfWidth = SGR_getScreenWidth() * 0.5f;
  s.halfHeight = SGR_getScreenHeight() * 0.5f;
  Mat44 view, perspective;
  SGR_getViewMatrix(&view);
  SGR_getPerspectiveMatrix(&perspective);
  MAT44_mul(&view, &perspective, &s.viewProjection);
  RMPlayer_projectToScreen(g_matchRenderData.ballPosition, s.ballScreen);
  s.counters.lastSlowCandidates = s.counters.slowCandidates;
  s.counters.slowCandidates = s.counters.skipped = s.counters.animated = s.counters.drawn = 0;
}

void RMPlayer_markVisible(void*, void*) {
  RMPlayerState& s = g_rmPlayer;
  for (int32_t i = 0; i < RMPLAYER_PEOPLE; ++i) {
    RMPlayerPerson& p = s.people[i];
    const PlayerLook& look = g_matchRenderData.looks[i];
    p.active = p.instance && SGSM_isInstanceVisible(p.instance, true) && look.drawnVisible != 0;
    if (!p.active) {
      p.animated = false;
      ++s.counters.skipped;
    }
  }
}

bool RMPlayer_isActive(int32_t index) { return index >= 0 && index < RMPLAYER_PEOPLE && g_rmPlayer.people[index].active; }

void RMPlayer_setAnimationLimit(bool on) { g_rmPlayer.animationLimit = on; }
void RMPlayer_setRenderMode(int32_t mode) { g_rmPlayer.renderMode = mode; }
RMPlayerCounters RMPlayer_getCounters() { return g_rmPlayer.counters; }

bool RMPlayer_isInFocus(int32_t index) {
  const RMPlayerState& s = g_rmPlayer;
  if (index < 0 || index >= RMPLAYER_PEOPLE) return false;
  const float* p = s.people[index].screen;
  const float dx = p[0] - s.ballScreen[0], dy = p[1] - s.ballScreen[1];
  if (dx * dx + dy * dy > s.focusRadius * s.focusRadius) return false;
  const float width = s.halfWidth * 2.0f, height = s.halfHeight * 2.0f;
  return p[0] >= s.marginX && p[0] <= width - s.marginX && p[1] >= s.marginY && p[1] <= height - s.marginY;
}

namespace {

// The match's record of the person a look draws (the line-up player at the record's index, or the
// referee), or null.
const AiPlayer* playerOf(const PlayerLook& look) {
  if (look.side != 0 && look.side != 1) return nullptr;
  return TEAM_getPlayer(look.side, look.index);
}

bool hasAnimationSource(int32_t index, const PlayerLook& look) {
  if (MATCHASSETS_poseHook()) return true;
  if (index == 22) return g_referee.body != nullptr;
  const AiPlayer* p = playerOf(look);
  return p != nullptr && p->actor != nullptr;
}

}  // namespace

bool RMPlayer_shouldAnimate(const PlayerLook* look, int32_t index, int32_t bodyLod) {
  RMPlayerState& s = g_rmPlayer;
  if (s.online || RMPlayer_frontEnd() || !s.animationLimit) return true;
  if (!look || index < 0 || index >= RMPLAYER_PEOPLE) return false;
  const RMPlayerPerson& person = s.people[index];
  if (!person.active || !hasAnimationSource(index, *look)) return false;
  if (bodyLod != person.bodyLod[RMPLAYER_LOD_SLOW]) return true;
  float x = s.slowThreshold + 1.0f;
  if (const AiPlayer* p = playerOf(*look)) x = GetPlayerAnimValue(p);
  if (RMPlayer_isInFocus(index) && x > 3.0f) return true;
  ++s.counters.slowCandidates;
  // One not posed last frame is posed now: a distant player skips every other frame at most.
  if (!person.animated) return true;
  return s.counters.skipped >= static_cast<int32_t>(std::lround(s.counters.lastSlowCandidates * 0.5f));
}

float RMPlayer_rimScaleForDistance(const PlayerLook* look, float a, float b, float c, float d) {
  const float* camera = g_matchRenderData.cameraView;
  const float dx = camera[0] - look->position[0], dz = camera[2] - look->position[2];
  const float h = std::sqrt(dx * dx + dz * dz) * std::tan(camera[9] * 0.5f);
  if (h == 0.0f) return d;
  const float q = 13.5f / h;
  if (q <= a) return d;
  const float r = d + (q - a) * (c - d) * b;
  return r < c ? c : r;
}

bool RMPlayer_footPoints(int32_t index, float left[3], float right[3]) {
  if (index < 0 || index >= RMPLAYER_PEOPLE || !g_rmPlayer.people[index].feetValid) return false;
  std::memcpy(left, g_rmPlayer.people[index].feet[0], 3 * sizeof(float));
  std::memcpy(right, g_rmPlayer.people[index].feet[1], 3 * sizeof(float));
  return true;
}

namespace {

// The body type a person is skinned with this frame.
int32_t bodyTypeFor(const PlayerLook& look, int32_t bodyLod, bool frontEnd) {
  const MatchAssetsLinks& a = MATCHASSETS_links();
  if (RMPlayer_cameraSituation() == RMPLAYER_NEUTRAL_SITUATION) return RMPLAYER_NEUTRAL_BODY;
  if (!frontEnd) {
    const bool cutScene = a.cutScenePlaying && a.cutScenePlaying();
    const bool highlight = g_links.highlightPlaying && g_links.highlightPlaying();
    const bool replay = a.replayPlaying && a.replayPlaying();
    if (AI_getMatchState().state != AI_GS_IN_PLAY || cutScene || highlight || (replay && bodyLod < 3))
      return RMPLAYER_NEUTRAL_BODY;
  }
  return look.bodySize >= 0 && look.bodySize < RMPLAYER_BODY_TYPES ? look.bodySize : RMPLAYER_NEUTRAL_BODY;
}

// Poses person `index` into the pose buffer and skins it into the record's bone block.
void pose(int32_t index, PlayerLook& look, int32_t skeleton, int32_t bodyLod, bool frontEnd) {
  RMPlayerPerson& person = g_rmPlayer.people[index];
  const MatchAssetsLinks& a = MATCHASSETS_links();
  const bool cutScene = a.cutScenePlaying && a.cutScenePlaying();
  const bool full = skeleton == RMPLAYER_BONES && (AI_getMatchState().state != AI_GS_IN_PLAY || cutScene);
  Animation::Pose* buffer = ANIM_getPoseBuffer();
  Animation::PoseDriver* driver = Animation::PoseDriver::Instance();
  if (!buffer) return;
  // A person nothing poses stands in the bind pose rather than in whoever was posed before.
  if (driver) driver->SetBindPose(buffer);
  MATCHASSETS_poseLook(index, buffer, full ? 1 : 0);
  if (driver) {
    driver->SkinMatrices(buffer, RMPlayer_boneBlock(&look), full ? RMPLAYER_BONES : RMPLAYER_BODY_BONES, RMPLAYER_BONES,
                         RMPlayer_bodyType(bodyTypeFor(look, bodyLod, frontEnd)));
    SGSM_forgetPalette();
  }
  const Vec3 at = {look.position[0], look.position[1], look.position[2]};
  float world[Animation::kBodyJoints * 16];
  POSE_worldMatrices(buffer, &at, world);
  // The feet: the ankles' points.
  for (int32_t f = 0; f < 2; ++f) {
    const Vec3 ankle = POSE_jointPosition(world, f == 0 ? POSE_JOINT_LEFT_ANKLE : POSE_JOINT_RIGHT_ANKLE);
    person.feet[f][0] = ankle.x;
    person.feet[f][1] = ankle.y;
    person.feet[f][2] = ankle.z;
  }
  person.feetValid = true;
  person.posed = true;
}

}  // namespace

void RMPlayer_draw(void* handle, void* argument) {
  RMPlayerState& s = g_rmPlayer;
  auto* instance = static_cast<SGSM::ModelInstance*>(handle);
  auto* look = static_cast<PlayerLook*>(argument);
  const int32_t index = RMPlayer_lookIndex(look);
  if (index < 0 || !instance) return;
  RMPlayerPerson& person = s.people[index];
  if (!person.active) return;
  const bool frontEnd = RMPlayer_frontEnd();
  if (frontEnd && look->lookMode != 0) MATCHASSETS_setLookMode(look, 0);
  ++s.counters.drawn;
  if (!frontEnd) RMPlayer_setCloseUpLods(RMPlayer_cameraSituation() == RMPLAYER_CLOSE_UP_SITUATION);
  const int32_t bodyLod = SGSM_getLodIndex(instance, 0), headLod = SGSM_getLodIndex(instance, 1);
  const bool high = frontEnd || (bodyLod >= 0 && bodyLod == person.bodyLod[RMPLAYER_LOD_HIGH]) ||
                    (headLod >= 0 && headLod == person.headLod[RMPLAYER_LOD_HIGH]);
  const int32_t skeleton = high ? RMPLAYER_BONES : RMPLAYER_BODY_BONES;
  for (int32_t l = 0; l < 4; ++l)
    if (look->shadowLight[l]) MATCHASSETS_shadowMatrixFromLight(l, look->position, look->shadowMatrices[l]);
  RMPlayer_projectToScreen(look->position, person.screen);
  if (RMPlayer_shouldAnimate(look, index, bodyLod)) {
    person.animated = true;
    ++s.counters.animated;
    // Without a display nothing shows the pose: a headless run spends no time on it.
    if (SGR_getDisplay()) pose(index, *look, skeleton, bodyLod, frontEnd);
  } else {
    ++s.counters.skipped;
    person.animated = false;
  }
  if (s.renderMode == 0) {
    const float irradiance = LIGHTING_getIrradianceScale();
    const float rim = RMPlayer_rimScaleForDistance(look, 0.1f, 4.0f, 0.3f, irradiance);
    SGR_setRimScale(rim);
    RMPlayer_setCachedLight(instance, look->position, rim);
  } else if (s.renderMode == 1) {
    static const float kDark[40] = {};
    SGR_setInstanceIrradiance(instance, kDark, 0.99f, 0);
    if (!(SGR_isIrradianceLighting() && !SGR_isBakedLighting())) look->world[13] = -10000.0f;
  }
}

// --- Asset fall-backs ----------------------------------------------------------------------------------

void RMPlayer_checkAssetFallbacks(SGSM::Scene* scene) {
  for (int32_t i = 0; i < RMPLAYER_PEOPLE; ++i) {
    PlayerLook& look = g_matchRenderData.looks[i];
    // A created face never falls back, and a record that has fallen back stays so until it is set up again.
    if (look.createdFace || !look.headAssetsInUse) continue;
    bool missing = look.starHeadDisabled != 0;
    if (!missing && scene) {
      for (const int32_t word : kHeadModelWords) {
        SGSM::VariableList list;
        list.Add(&look.head[word]);
        missing |= !SGSM_sceneFileExists(scene, list);
      }
    }
    if (!missing) continue;
    std::memcpy(look.head, look.fallbackHead, sizeof look.head);
    look.headAssetsInUse = 0;
  }
}

// --- What the render manager calls ---------------------------------------------------------------------

void RMPlayer_updateSceneLod(SGSM::Scene* scene) { RMPlayer_checkAssetFallbacks(scene); }

void RMPlayer_frameState() {
  RMPlayer_checkAssetFallbacks(RM_getCurrentScene());
  RMPlayer_beginFrame();
}

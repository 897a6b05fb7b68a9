// The ball highlight: the saved shadow switches and words, the event handler, and the ball placed between
// two bones of the player the cut-scene's ball track follows.
#include "scene/match/ball_highlight.h"

#include <cmath>
#include <cstring>

#include "animation/actor_anim.h"
#include "animation/part_eval.h"
#include "animation/pose_driver.h"
#include "animation/pose_math.h"
#include "match/core/event_bus.h"
#include "match/core/match_events.h"
#include "match/players/players.h"
#include "scene/graph/lighting.h"
#include "scene/graph/models.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"
#include "scene/match/render_manager.h"

namespace {

BallHighlightLinks g_links;

struct State {
  bool highlighted = false;
  bool savedLights[4] = {};
  int32_t savedWords[2] = {};
};
State g_highlight;

// The two bones the ball sits between, and how far apart they may be before it moves out along the first.
constexpr int32_t kFirstBone = 17;
constexpr int32_t kSecondBone = 11;
constexpr float kNear = 3.5f;

struct V3 {
  float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(float s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// Scaled to length l; a zero vector has no direction and stays as it is.
V3 withLength(V3 a, float l) {
  const float n = length(a);
  return n > 0.0f ? (l / n) * a : a;
}
V3 row(const float m[16], int r) { return {m[4 * r], m[4 * r + 1], m[4 * r + 2]}; }
void setRow(float m[16], int r, V3 v, float w) {
  m[4 * r] = v.x;
  m[4 * r + 1] = v.y;
  m[4 * r + 2] = v.z;
  m[4 * r + 3] = w;
}

}  // namespace

void BALL_setHighlightLinks(const BallHighlightLinks* links) { g_links = links ? *links : BallHighlightLinks{}; }

void BALL_setHighlight(bool on) {
  State& s = g_highlight;
  MatchRenderData& d = g_matchRenderData;
  if (on == s.highlighted) return;  // a second "on" must not save the changed values over the first
  if (on) {
    s.savedWords[0] = d.ballType;
    s.savedWords[1] = d.ballWord75;
    d.ballType = -1;
    d.ballWord75 = -1;
    for (int32_t l = 0; l < 4; ++l) {
      s.savedLights[l] = d.ballShadowLights[l] != 0;
      d.ballShadowLights[l] = 0;
    }
  } else {
    d.ballType = s.savedWords[0];
    d.ballWord75 = s.savedWords[1];
    for (int32_t l = 0; l < 4; ++l) d.ballShadowLights[l] = s.savedLights[l] ? 1 : 0;
  }
  s.highlighted = on;
  RM_requestAssetRefresh();
}

bool BALL_isHighlighted() { return g_highlight.highlighted; }

void BALL_onHighlightEvent(int32_t, void* payload) {
  if (!payload) return;
  int32_t value = 0;
  std::memcpy(&value, payload, sizeof value);
  if (value == 1) BALL_setHighlight(true);
  if (value == 0) BALL_setHighlight(false);
}

void BALL_registerHighlightHandler(void*, void*) {
  MATCHEVENT_register(MEV_BALL_HIGHLIGHT, sizeof(int32_t), BALL_onHighlightEvent);
}

void BALL_registerHighlightEvent(void* instance, void* argument) { BALL_registerHighlightHandler(instance, argument); }

int32_t BALL_findPlayerSlot(int32_t serial) {
  for (int32_t side = 0; side < 2; ++side)
    for (int32_t i = 0; i < 11; ++i) {
      const AiPlayer* p = TEAM_getPlayer(side, i);
      if (!p || !p->actor || !p->actor->anim) continue;
      if (static_cast<const Animation::ActorAnim*>(p->actor->anim)->Serial() == serial) return side * 11 + i;
    }
  return -1;
}

void BALL_placeBetweenBones(const float m[16], const float n[16], float out[16]) {
  const V3 mAt = row(m, 3), d = row(n, 3) - mAt;
  float a = (length(d) - kNear) * 0.1f;
  a = a < 0.0f ? 0.0f : a > 1.0f ? 1.0f : a;
  const V3 v = withLength(row(m, 2), kNear);
  const V3 f = a * v + (1.0f - a) * d;
  const V3 p = 2.0f * row(m, 1) - row(m, 0);
  const V3 q = 2.0f * row(n, 1) - row(n, 0);
  const float k = 0.5f + 0.5f * a;
  const V3 u = k * p + (0.5f * a * (1.0f - a)) * q;
  const V3 w = withLength(f, 1.0f);
  const V3 s = withLength(cross(w, u), 1.0f);
  const V3 t = withLength(cross(s, w), 1.0f);
  const V3 b = mAt + k * f;
  setRow(out, 0, w, 0.0f);
  setRow(out, 1, -1.0f * t, 0.0f);
  setRow(out, 2, -1.0f * s, 0.0f);
  setRow(out, 3, b + 6.0f * t - 3.0f * s, 1.0f);
}

void BALL_updateHighlight(void* instance, void*) {
  MatchRenderData& d = g_matchRenderData;
  int32_t serial = 0;
  bool placed = false;
  if (g_links.followedActor && g_links.followedActor(&serial)) {
    int32_t slot = BALL_findPlayerSlot(serial);
    if (slot < 0) slot = 0;
    const PlayerLook* look = MATCHASSETS_look(slot);
    Animation::Pose* pose = ANIM_getPoseBuffer();
    if (look && pose) {
      if (Animation::PoseDriver* driver = Animation::PoseDriver::Instance()) driver->SetBindPose(pose);
      MATCHASSETS_poseLook(slot, pose, 0);
      const Vec3 at = {look->position[0], look->position[1], look->position[2]};
      float world[Animation::kBodyJoints * 16];
      POSE_worldMatrices(pose, &at, world);
      BALL_placeBetweenBones(&world[kFirstBone * 16], &world[kSecondBone * 16], d.ballMatrix);
      placed = true;
    }
  }
  if (!placed) d.ballMatrix[13] -= 2.0f;
  auto* ball = static_cast<SGSM::ModelInstance*>(instance);
  if (!ball) return;
  SGSM_setInstanceEnvmapAlpha(ball, 0.5f);
  const Vec3 centre = {d.ballMatrix[12], d.ballMatrix[13], d.ballMatrix[14]};
  const float(*light)[4] = LIGHTING_computeAt(centre, true);
  if (light) SGR_setInstanceIrradiance(ball, &light[0][0], LIGHTING_getIrradianceScale() * 1.8f, -1);
}

// The ball's own lighting, each frame the scene calls it: the planar shadow of every hard light that casts
// one, the stadium's irradiance at the ball, and, while the highlight is on, the highlight's placing and
// light over that.
void BALL_updateLighting(void* instance, void*) {
  MatchRenderData& d = g_matchRenderData;
  for (int32_t l = 0; l < 4; ++l)
    if (d.ballShadowLights[l] != 0) MATCHASSETS_shadowMatrixFromLight(l, d.ballPosition, d.ballShadowMatrices[l]);
  auto* ball = static_cast<SGSM::ModelInstance*>(instance);
  if (ball != nullptr) {
    const Vec3 at = {d.ballPosition[0], d.ballPosition[1], d.ballPosition[2]};
    const float(*light)[4] = LIGHTING_computeAt(at, true);
    if (light) SGR_setInstanceIrradiance(ball, &light[0][0], 1.2f, -1);
  }
  if (BALL_isHighlighted()) BALL_updateHighlight(instance, nullptr);
}

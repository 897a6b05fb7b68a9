/*
 * Keeps a pool of tumbling flakes around the broadcast camera and draws the visible ones as
 * textured strips through the shared draw array. The switches and ChooseGroups decide how many
 * flakes each group has and in whose colours; Init fetches the atlas, without which Render stops
 * early. Render does all the movement: it derives the camera's axes, which Spawn relies on, then
 * spawns, steps, culls, shades and emits flake by flake. A flake cleared in one frame is spawned
 * afresh in a later one, so the pool needs no other refill.
 */
#include "scene/effects/camera_confetti.h"

#include <cmath>
#include <cstring>

#include "foundation/tunables/game_keys.h"
#include "qvgl/render/geoprim_state.h"
#include "scene/core/immediate.h"
#include "scene/core/overlay.h"
#include "scene/core/sgr.h"
#include "scene/effects/sprites.h"
#include "scene/match/render_data.h"

namespace Effects::RM {

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;
constexpr float kFrustumFactor = 1.55f;
constexpr float kSpawnNear = 20.0f, kSpawnDepth = 100.0f;
constexpr float kCullDistance = 200.0f;
constexpr float kWidescreenWidth = 1.33f;
constexpr float kSquare[4][3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};

float uniform() { return static_cast<float>(EFFECTS_random() % 1000) * 0.001f; }

// tan of half the snapshot's field of view (kept in degrees, as the renderer gives it).
float tanHalfView() { return std::tan(EFFECTS_camera().fieldOfView * kDegrees * 0.5f); }

// Turns p by `turns` of a turn about axis 0 (x), 1 (y) or 2 (z).
void turn(float p[3], int32_t axis, float turns) {
  if (turns == 0.0f) return;
  const float a = turns * MATH_TWOPI, c = std::cos(a), s = std::sin(a);
  const int32_t i = (axis + 1) % 3, j = (axis + 2) % 3;
  const float pi = p[i], pj = p[j];
  p[i] = pi * c - pj * s;
  p[j] = pi * s + pj * c;
}

// Finds the one nonzero entry that Spawn leaves in angle or spinAxis. All zeros, possible when the
// tilt drawn is 0, gives axis 2, where a zero turn does nothing.
int32_t axisOf(const float v[3]) { return v[0] != 0.0f ? 0 : v[1] != 0.0f ? 1 : 2; }

// The count is per group, so choice 2 on all four stands fills the 8 groups of 50. An unknown
// choice keeps the present count.
int32_t countForChoice(int32_t choice, int32_t current) {
  switch (choice) {
    case 0: return 0;
    case 1: return 25;
    case 2: return 50;
    default: return current;
  }
}

}  // namespace

CameraConfetti::CameraConfetti() { ClearFlakes(); }

CameraConfetti& CameraConfettiEffect() {
  static CameraConfetti effect;
  return effect;
}

void CameraConfetti::ClearFlakes() { std::memset(flakes, 0, sizeof flakes); }

int32_t CameraConfetti::ActiveFlakes() const {
  int32_t n = 0;
  for (const auto& group : flakes)
    for (const Flake& f : group) n += f.active ? 1 : 0;
  return n;
}

void CameraConfetti::ChooseGroups(bool followSwitches) {
  const EffectStands& stands = EFFECTS_stands();
  for (int32_t s = 0; s < 4; ++s) {
    const int32_t owner = stands.standOwner[s] != 0 ? 1 : 0;
    // When following the switches, a stand whose own team is off takes the other team's count and
    // colours: owner 0 with teamEnabled {0, 1} gives source 1.
    const int32_t source = followSwitches && teamEnabled[owner] == 0 ? 1 - owner : owner;
    const int32_t count = countForChoice(EFFECTS_getChoice("confetti", source), groupCount[2 * s]);
    groupCount[2 * s] = groupCount[2 * s + 1] = count;
    EFFECTS_teamColour(groupColour[2 * s], source, false);
    EFFECTS_teamColour(groupColour[2 * s + 1], source, true);
  }
}

void CameraConfetti::SetEnabled(bool on) {
  if (!on) {
    // Both switches go with the effect, so that IsTeamEnabled never reports a team of a stopped effect.
    enabled = false;
    teamEnabled[0] = teamEnabled[1] = 0;
    return;
  }
  teamEnabled[0] = teamEnabled[1] = 1;
  ChooseGroups(false);
  enabled = true;
}

// Switching a team on switches the other off; SetEnabled is what turns both on. Switching one of
// two off hands its stands to the other team.
void CameraConfetti::SetTeamEnabled(uint32_t, int32_t team, bool on) {
  const int32_t t = team != 0 ? 1 : 0;
  teamEnabled[t] = on ? 1 : 0;
  if (on) teamEnabled[1 - t] = 0;
  if (teamEnabled[0] == 0 && teamEnabled[1] == 0) {
    enabled = false;
    return;
  }
  enabled = true;
  ChooseGroups(true);
}

bool CameraConfetti::IsTeamEnabled(int32_t team) { return teamEnabled[team != 0 ? 1 : 0] != 0; }

bool CameraConfetti::IsKindEnabled(uint32_t) { return enabled; }

void CameraConfetti::Init() {
  atlas = EFFECTS_findAtlas(1, EFFECTS_code("lbcf"));
  widescreen = kWidescreenOption.Get() != 0;
  ChooseGroups(false);
}

// The atlas goes with the scene: a flake drawn after the unload would bind a freed texture.
void CameraConfetti::Reset() { atlas = nullptr; }

// The qualified name calls the base class's version, not the override above. No flake moves here,
// so dt has no part in their speed.
bool CameraConfetti::Update(float) { return Effect::IsKindEnabled(0); }

void CameraConfetti::Spawn(Flake& f) {
  std::memset(&f, 0, sizeof f);
  const float t = tanHalfView();
  // The distance grows as the view narrows, so flakes keep about the same size on screen at any
  // zoom: t = 0.5 gives 62 to about 372 units. Below, t * q cancels the zoom again and leaves a
  // spread of 31 to about 186.
  const float q = kFrustumFactor * (kSpawnNear + kSpawnDepth * uniform()) / t;
  const float o = (2.0f * uniform() - 1.0f) * (widescreen ? kWidescreenWidth : 1.0f);
  const float v = 2.0f * uniform() - 1.0f;
  const float* eye = EFFECTS_camera().eye;
  for (int32_t k = 0; k < 3; ++k) f.position[k] = eye[k] + forward[k] * q + (right[k] * o + up[k] * v) * t * q;
  f.fallSpeed = 0.5f + 5.0f * uniform();
  f.spinSpeed = 0.005f + 0.1f * uniform();
  const int32_t tiltAxis = static_cast<int32_t>(EFFECTS_random() % 3);
  f.angle[tiltAxis] = uniform();
  // Adding 1 or 2 modulo 3 never lands on the tilt axis: tilt axis 2 gives 0 or 1.
  const int32_t spinAxis = (tiltAxis + 1 + static_cast<int32_t>(EFFECTS_random() % 2)) % 3;
  f.spinAxis[spinAxis] = 1.0f;
  f.driftX = 2.0f * uniform() - 1.0f;
  f.driftZ = 2.0f * uniform() - 1.0f;
  f.active = true;
  f.seen = false;
}

bool CameraConfetti::Step(Flake& f) {
  if (f.position[1] <= 0.0f) {
    f.active = false;
    return false;
  }
  f.position[0] += f.driftX;
  f.position[1] -= f.fallSpeed;
  f.position[2] += f.driftZ;
  f.spin += f.spinSpeed;
  const int32_t tiltAxis = axisOf(f.angle), spinAxis = axisOf(f.spinAxis);
  const float tilt = f.angle[tiltAxis];
  // The corners are rebuilt from kSquare each frame, so rounding errors do not build up in them.
  // Tilting, spinning and tilting back amounts to one spin about a slanted axis.
  for (int32_t c = 0; c < 4; ++c) {
    float* p = f.corners[c];
    std::memcpy(p, kSquare[c], sizeof kSquare[c]);
    turn(p, tiltAxis, tilt);
    turn(p, spinAxis, f.spin);
    turn(p, tiltAxis, -tilt);
    for (int32_t k = 0; k < 3; ++k) p[k] += f.position[k];
  }
  return true;
}

void CameraConfetti::Render() {
  flakesDrawn = 0;
  if (!enabled) return;
  const RM2D::Region* image =
      atlas != nullptr && atlas->sheet != nullptr ? RM2D_findRegion(atlas->sheet, EFFECTS_code("lbcf")) : nullptr;
  const float t = tanHalfView();
  if (image == nullptr || !(t > 0.0f)) return;
  const float h = g_matchRenderData.cameraView[6], p = g_matchRenderData.cameraView[7];
  const float ch = std::cos(h), sh = std::sin(h), cp = std::cos(p), sp = std::sin(p);
  forward[0] = -sh * cp, forward[1] = sp, forward[2] = -ch * cp;
  right[0] = -ch, right[1] = 0.0f, right[2] = sh;
  up[0] = sp * sh, up[1] = cp, up[2] = sp * ch;
  const EffectCamera& cam = EFFECTS_camera();
  // Compared axis by axis, so the limit is a box around the eye. It widens with zoom as the spawn
  // distance does: at t = 0.5 it is 620 units, beyond the farthest spawn depth of about 372.
  const float cull = static_cast<float>(static_cast<int32_t>(kCullDistance / t * kFrustumFactor));
  const float us[4] = {image->u, image->u + image->du, image->u, image->u + image->du};
  const float vs[4] = {image->v, image->v, image->v + image->dv, image->v + image->dv};
  DrawArray& d = SharedDrawArray();
  SGR_set2D(true);
  passOpen = false;
  float last[3] = {};
  for (int32_t g = 0; g < kGroups; ++g) {
    // Flakes past the count keep their state and stand still until the count rises again.
    const int32_t count = groupCount[g] < kFlakesPerGroup ? groupCount[g] : kFlakesPerGroup;
    for (int32_t i = 0; i < count; ++i) {
      Flake& f = flakes[g][i];
      if (!f.active) Spawn(f);
      if (!Step(f)) continue;
      bool far = false;
      for (int32_t k = 0; k < 3; ++k) far = far || std::fabs(f.position[k] - cam.eye[k]) > cull;
      if (far) {
        f.seen = true;
        f.active = false;
        continue;
      }
      // Facing the camera, the flake glints towards white.
      const float* c = f.corners[0];
      const float e1[3] = {f.corners[1][0] - c[0], f.corners[1][1] - c[1], f.corners[1][2] - c[2]};
      const float e2[3] = {f.corners[2][0] - c[0], f.corners[2][1] - c[1], f.corners[2][2] - c[2]};
      const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
      const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      const float facing = nl > 0.0f ? std::fabs(n[0] * forward[0] + n[1] * forward[1] + n[2] * forward[2]) / nl : 0.0f;
      const float glint = facing * facing;
      const uint8_t* base = groupColour[g];
      auto shade = [glint](uint8_t c) { return static_cast<uint8_t>(c + glint * (255.0f - c)); };
      const uint32_t colour = EFFECTS_argb(shade(base[0]), shade(base[1]), shade(base[2]), base[3]);
      float q[4][4], s[4][4];
      bool front = false;
      // The call stands before the || so that all four corners are converted; the other way round,
      // the first true would skip the rest and leave their q unset.
      for (int32_t k = 0; k < 4; ++k) front = EFFECTS_toView(q[k], f.corners[k]) || front;
      bool drawn = false;
      if (front) {
        bool insideX = false, insideY = false;
        float minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (int32_t k = 0; k < 4; ++k) {
          EFFECTS_project(s[k], q[k]);
          insideX = insideX || (s[k][0] > -1.0f && s[k][0] < 1.0f);
          insideY = insideY || (s[k][1] > -1.0f && s[k][1] < 1.0f);
          minX = k == 0 || s[k][0] < minX ? s[k][0] : minX;
          maxX = k == 0 || s[k][0] > maxX ? s[k][0] : maxX;
          minY = k == 0 || s[k][1] < minY ? s[k][1] : minY;
          maxY = k == 0 || s[k][1] > maxY ? s[k][1] : maxY;
        }
        // Corners on both sides count too: x from -1.5 to 1.5 has no corner in range yet crosses
        // the view.
        drawn = (insideX || (minX < -1.0f && maxX > 1.0f)) && (insideY || (minY < -1.0f && maxY > 1.0f));
      }
      if (!drawn) {
        // Gone from the view after being seen: replaced. Never seen yet: it falls on until it is.
        if (f.seen) f.active = false;
        continue;
      }
      // Opened by the first visible flake, so a frame without one leaves the shared array alone.
      // Begin flushes leftover triangles under their old state and mode, so both are changed after
      // it.
      if (!passOpen) {
        d.Begin(atlas->texture);
        if (d.drawArray != nullptr) {
          GeoPrimState* state = SGRDA_getState(d.drawArray);
          state->SetZWritesEnable(0);
          state->SetDepthTestMethod(kDepthLessEqual);
          state->SetAlphaBlendMode(kBlendAlpha);
        }
        d.mode = DrawArray::kStrip;
        d.vertexCount = 0;
        passOpen = true;
      }
      for (int32_t k = 0; k < 4; ++k) EFFECTS_toScreen(s[k]);
      // The flakes of a pass share one strip, each joined to the last by two repeated vertices (triangles
      // of no area) rather than drawn and flushed alone; a flake never straddles a full batch.
      if (d.writeVertex + 6 > DrawArray::kVertices) {
        d.Flush();
        d.vertexCount = 0;
      }
      // A vertexCount of 0 means a new strip, with no earlier flake to join. Six vertices per
      // joined flake, an even number, keep the winding the same.
      if (d.vertexCount > 0) {
        d.Emit(last[0], last[1], last[2]);
        d.Emit(s[0][0], s[0][1], s[0][2]);
      }
      d.colour = colour;
      for (int32_t k = 0; k < 4; ++k) {
        d.u = us[k], d.v = vs[k];
        d.Emit(s[k][0], s[k][1], s[k][2]);
      }
      std::memcpy(last, s[3], sizeof last);
      f.seen = true;
      ++flakesDrawn;
    }
  }
  // End also restores the fog that Begin switched off, so it runs just when Begin did.
  if (passOpen) {
    d.End();
    d.vertexCount = 0;
    passOpen = false;
  }
  SGR_set2D(false);
}

}  // namespace Effects::RM

#include "scene/effects/strips.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "platform/memory/mem.h"
#include "scene/core/immediate.h"
#include "scene/effects/sprites.h"
#include "scene/match/render_data.h"

namespace Effects::RM {

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;
constexpr int32_t kPrimStrip = 3;
constexpr float kLowestAnchor = 0.3f;
constexpr float kGroundStripDrop = 2000.0f;
constexpr float kStreamerRise = 200.0f;
constexpr float kStreamerLeastScale = 300.0f;
constexpr char kStandLetters[4] = {'A', 'B', 'C', 'D'};

// u uniform 0..1 in steps of 0.001.
float uniform() { return static_cast<float>(EFFECTS_random() % 1000) * 0.001f; }

void transform(const Mat44& m, float x, float y, float z, float out[3]) {
  for (int32_t i = 0; i < 3; ++i) out[i] = x * m.m[i] + y * m.m[4 + i] + z * m.m[8 + i] + m.m[12 + i];
}

void cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// The render camera's heading in radians, from the camera view of the render data.
float cameraHeading() { return g_matchRenderData.cameraView[6]; }

}  // namespace

StandStrips::StandStrips(const Config& config) : textureRepeat(config.textureRepeat), config_(config) {}

void StandStrips::SetTeamEnabled(uint32_t, int32_t team, bool on) {
  const int32_t t = team != 0 ? 1 : 0;
  teamEnabled[t] = on ? 1 : 0;
  const EffectStands& stands = EFFECTS_stands();
  for (int32_t s = 0; s < kStands; ++s)
    if (stands.standOwner[s] == t) standEnabled[s] = teamEnabled[t];
}

void StandStrips::SetKindEnabled(uint32_t kind, bool on) {
  SetTeamEnabled(kind, 0, on);
  SetTeamEnabled(kind, 1, on);
}

void StandStrips::SetEnabled(bool on) { SetKindEnabled(0, on); }

bool StandStrips::IsTeamEnabled(int32_t team) { return teamEnabled[team != 0 ? 1 : 0] != 0; }

bool StandStrips::IsKindEnabled(uint32_t) { return teamEnabled[0] != 0 || teamEnabled[1] != 0; }

Ribbon* StandStrips::MakeRibbon(const float point[3]) const {
  void* memory = MEM_allocalign(config_.allocationTag, static_cast<int32_t>(sizeof(Ribbon)), 16, 0, 0);
  if (memory == nullptr) return nullptr;
  Ribbon* r = new (memory) Ribbon;
  r->width = config_.width;
  r->hanging = config_.hanging ? 1 : 0;
  r->phase = uniform();
  r->drift = (uniform() - 0.5f) * 0.25f;
  Mat44& f = r->frame;
  f = Mat44{};
  f.m[15] = 1.0f;
  if (config_.hanging) {
    // A strip hangs from its point to the ground; a point on the ground hangs it from 2000 above.
    r->period = 1200.0f + 100.0f * (2.0f * uniform() - 1.0f);
    const bool low = point[1] <= kLowestAnchor;
    f.m[0] = f.m[10] = 1.0f;
    f.m[5] = low ? kGroundStripDrop : point[1];
    f.m[12] = point[0];
    f.m[13] = low ? point[1] + kGroundStripDrop : point[1];
    f.m[14] = point[2];
  } else {
    // An arc thrown from 200 above its point, turned to face the pitch's centre give or take 45 degrees:
    // the local x axis goes to (cos a, 0, -sin a), and the bearing is measured from +z towards +x, so a
    // turn of bearing + 90 degrees points it from the point back at the centre.
    r->period = 50.0f + 350.0f * uniform();
    const float bearing = std::atan2(point[0], point[2]) / kDegrees;
    const float a = ((2.0f * uniform() - 1.0f) * 45.0f + bearing + 90.0f) * kDegrees;
    const float scale = point[1] > kStreamerLeastScale ? point[1] : kStreamerLeastScale;
    const float c = std::cos(a) * scale, s = std::sin(a) * scale;
    f.m[0] = c, f.m[2] = -s;
    f.m[5] = scale;
    f.m[8] = s, f.m[10] = c;
    f.m[12] = point[0];
    f.m[13] = point[1] + kStreamerRise;
    f.m[14] = point[2];
  }
  return r;
}

void StandStrips::FreeRibbons() {
  for (int32_t s = 0; s < kStands; ++s) {
    for (int32_t i = 0; i < ribbonCount[s]; ++i) {
      if (ribbons[s][i] != nullptr) MEM_free(ribbons[s][i]);
      ribbons[s][i] = nullptr;
    }
    ribbonCount[s] = 0;
  }
}

void StandStrips::Init() {
  FreeRibbons();
  for (int32_t s = 0; s < kStands; ++s) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%c", config_.tagBase, kStandLetters[s]);
    // Points without a position place nothing.
    const TagPoints points = EFFECTS_findTagPoints(name);
    const int32_t n = points.count < kRibbonsPerStand ? points.count : kRibbonsPerStand;
    for (int32_t i = 0; i < n; ++i) ribbons[s][i] = MakeRibbon(points.position(i));
    ribbonCount[s] = n;
  }
  teamAtlas[0] = EFFECTS_findAtlas(2, config_.code);
  teamAtlas[1] = EFFECTS_findAtlas(3, config_.code);
  for (int32_t t = 0; t < 2; ++t) teamChoice[t] = EFFECTS_getChoice(config_.choiceColumn, t);
  stepTime = time = 0.0f;
}

void StandStrips::Reset() {
  teamAtlas[0] = teamAtlas[1] = nullptr;
  FreeRibbons();
  stepTime = time = 0.0f;
}

bool StandStrips::Update(float dt) {
  stepTime = dt;
  time += dt;
  return IsKindEnabled(0);
}

bool StandStrips::InView(const Ribbon& ribbon) const {
  const EffectCamera& cam = EFFECTS_camera();
  const float vx = cam.eye[0] - ribbon.frame.m[12], vz = cam.eye[2] - ribbon.frame.m[14];
  const float d = std::sqrt(vx * vx + vz * vz);
  if (!(d > config_.viewTestDistance)) return true;
  float axis[3];
  EFFECTS_cameraAxis(axis);
  const float length = std::sqrt(axis[0] * axis[0] + axis[2] * axis[2]);
  // A camera looking straight down has no horizontal axis: nothing is turned away from it.
  if (length < 1e-6f) return true;
  const float facing = (axis[0] * vx + axis[2] * vz) / (length * d);
  // The snapshot keeps the field of view in degrees, as the renderer gives it.
  return !(std::cos(cam.fieldOfView * kDegrees * 0.5f + 0.2f) > facing);
}

void StandStrips::BuildStrip(const Ribbon& r, float t0, RibbonVertex out[RIBBON_VERTICES]) const {
  const float scroll = [&] {
    const float x = r.period != 0.0f ? t0 / r.period : 0.0f;
    const float f = x - std::floor(x);
    return f < 0.0f ? f + 1.0f : f;
  }();
  const float heading = cameraHeading();
  const float side[3] = {std::cos(heading), 0.0f, -std::sin(heading)};
  const float* eye = EFFECTS_camera().eye;
  const float w = r.width;
  for (int32_t i = 0; i < RIBBON_SECTIONS; ++i) {
    const float along = static_cast<float>(i) / 14.0f;
    const float t = along * r.lengthScale + r.start;
    float p[3], widthVector[3];
    if (r.hanging) {
      const float y = -t * t;
      transform(r.frame, 0.0f, y, 0.0f, p);
      const float half = w + along * (0.2f * w * std::sin(6.28f * along + 4.0f * r.phase + t0 / 300.0f) + 0.2f * w) +
                         0.1f * w * std::sin(15.0f * y + 0.005f * t0);
      for (int32_t k = 0; k < 3; ++k) widthVector[k] = side[k] * half;
    } else {
      // The arc faces the camera: across it runs the normal of the plane through the eye and the arc.
      transform(r.frame, t, -t * t, 0.0f, p);
      const float t2 = t + 0.01f;
      float next[3];
      transform(r.frame, t2, -t2 * t2, 0.0f, next);
      const float tangent[3] = {next[0] - p[0], next[1] - p[1], next[2] - p[2]};
      const float toEye[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
      float n[3];
      cross(tangent, toEye, n);
      const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (length > 1e-6f) {
        for (int32_t k = 0; k < 3; ++k) widthVector[k] = n[k] / length * w;
      } else {
        widthVector[0] = widthVector[2] = 0.0f;
        widthVector[1] = w;
      }
    }
    const float u = static_cast<float>(i) * 0.25f - scroll + r.phase;
    RibbonVertex& a = out[2 * i];
    RibbonVertex& b = out[2 * i + 1];
    for (int32_t k = 0; k < 3; ++k) {
      a.position[k] = p[k] - widthVector[k];
      b.position[k] = p[k] + widthVector[k];
    }
    a.u = u - 8.0f * r.drift, a.v = 0.0f;
    b.u = u + 8.0f * r.drift, b.v = static_cast<float>(textureRepeat);
  }
}

uint32_t StandStrips::RibbonColour(int32_t owner, int32_t index) const {
  const bool shared = teamAtlas[0] != nullptr && teamAtlas[1] != nullptr && teamAtlas[0]->texture == teamAtlas[1]->texture;
  if (!shared) return 0xFFFFFFFFu;
  uint8_t c[4];
  EFFECTS_teamColour(c, owner, index % 2 == 1);
  return EFFECTS_argb(c[0], c[1], c[2], c[3]);
}

void StandStrips::Render() {
  stripsDrawn = 0;
  // Both teams' atlases or nothing: one missing stops the whole effect.
  if (teamAtlas[0] == nullptr || teamAtlas[1] == nullptr) return;
  const EffectStands& stands = EFFECTS_stands();
  bool stateSet = false;
  RibbonVertex strip[RIBBON_VERTICES];
  // Each team's strips go to the device as one strip primitive over its sheet, joined by two repeated
  // vertices (triangles of no area): a primitive of its own would be a draw call per ribbon, a thousand
  // of them with every ribbon out.
  for (int32_t team = 0; team < 2; ++team) {
    bool open = false;
    for (int32_t s = 0; s < kStands; ++s) {
      const int32_t owner = stands.standOwner[s] != 0 ? 1 : 0;
      if (owner != team || standEnabled[s] == 0 || teamChoice[owner] == 0) continue;
      for (int32_t i = 0; i < ribbonCount[s]; ++i) {
        const Ribbon* r = ribbons[s][i];
        if (r == nullptr || r->visible == 0 || !InView(*r)) continue;
        if (!stateSet) {
          SGR_setCullEnable(0);
          SGR_setTextureFilter(0);
          SGR_setTextureAddressMode(1);
          SGR_setBlendMode(0);
          SGR_setZWrite(1);
          stateSet = true;
        }
        const bool join = open;
        if (!open) {
          SGR_setTextureFromHandle(&teamAtlas[owner]->texture);
          SGR_begin(kPrimStrip);
          open = true;
        }
        if (join) SGR_vertex(strip[RIBBON_VERTICES - 1].position);
        BuildStrip(*r, time, strip);
        SGR_setColour(RibbonColour(owner, i));
        if (join) SGR_vertex(strip[0].position);
        for (const RibbonVertex& v : strip) {
          SGR_setUVValues(v.u, v.v);
          SGR_vertex(v.position);
        }
        ++stripsDrawn;
      }
    }
    if (open) SGR_end();
  }
  if (stateSet) {
    SGR_setTextureFilter(1);
    SGR_setTextureAddressMode(0);
  }
}

// --- The two effects --------------------------------------------------------------------------------------

Confetti::Confetti()
    : StandStrips({EFFECTS_code("conf"), "Confetti", "Effects::RM::Confetti", "confetti", true, 600.0f, 3, 1500.0f}) {}

Confetti& ConfettiEffect() {
  static Confetti effect;
  return effect;
}

Streamers::Streamers()
    : StandStrips(
          {EFFECTS_code("strm"), "Streamers", "Effects::RM::Streamers", "streamers", false, 200.0f, 2, 3500.0f}) {}

Streamers& StreamersEffect() {
  static Streamers effect;
  return effect;
}

}  // namespace Effects::RM

// The radar (scene/hud/elements.h): a small map of the pitch at the bottom centre, a plane tilted away
// from the viewer, with a dot per player in his team's colour class, a ring round every player a
// controller drives, a pulse on players about to be offside, and the ball.
//
// The plane is seen through a fixed perspective: a 45-degree view from 700 units, the map tilted back by
// 65 degrees and, for the end-to-end camera schemes, turned a quarter. Its corners are projected here
// into the canvas and drawn through the 2-D batch, so the radar needs nothing of the 3-D view the scene
// was drawn with; it keeps its 4:3 shape in widescreen as every other canvas element does.
#include <algorithm>
#include <cmath>

#include "foundation/tunables/game_keys.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/players/controllers.h"
#include "match/players/players.h"
#include "scene/hud/elements.h"
#include "scene/hud/hud.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"

namespace {

constexpr int32_t kClasses = 10;
constexpr uint32_t kClassColours[kClasses] = {0xFFE8E8E8u, 0xFFFFCC3Au, 0xFFF2873Au, 0xFFC73C3Cu, 0xFF57B04Du,
                                              0xFF2985D4u, 0xFFA860CCu, 0xFFA88572u, 0xFF7D7D7Du, 0xFFADADADu};
// The camera schemes that look along the pitch (widescreen, end to end): the map turns with them.
constexpr int32_t kSchemeWidescreen = 7;
constexpr int32_t kSchemeEndToEnd = 1;
// Within a third of a yard of being offside, or beyond.
constexpr float kOffsideNear = -16.0f;

struct RadarState {
  const RM2D::Region *pitch = nullptr, *dot = nullptr, *ring = nullptr, *ball = nullptr;
  float width = 0, height = 0;    // the pitch picture
  float scaleX = 0, scaleY = 0;   // map units per pitch unit: along the length, across the width
  int32_t classes[2] = {0, 8};
  int32_t phase = 0, step = 20;
  // The plane's projection of the frame: model-view rows and the turn.
  float m[3][3] = {};
  float t[3] = {};
};
RadarState g_radar;
RadarDrawn g_drawn;

// The map's model-view for the camera scheme: flip y (the canvas runs down), turn about z, tilt back
// about x, then move away from the eye.
void setView(int32_t scheme) {
  const bool along = scheme == kSchemeWidescreen || scheme == kSchemeEndToEnd;
  const float turn = along ? 0.25f : 0.0f;
  const float tilt = -65.0f / 360.0f;
  const float cz = std::cos(turn * 6.2831853f), sz = std::sin(turn * 6.2831853f);
  const float cx = std::cos(tilt * 6.2831853f), sx = std::sin(tilt * 6.2831853f);
  // Row i: where the map's axis i goes (x, then -y after the flip).
  const float axes[2][2] = {{cz, sz}, {sz, -cz}};
  for (int i = 0; i < 2; ++i) {
    const float x = axes[i][0], y = axes[i][1];
    g_radar.m[i][0] = x;
    g_radar.m[i][1] = y * cx;
    g_radar.m[i][2] = y * sx;
  }
  g_radar.t[0] = 0.0f;
  g_radar.t[1] = along ? -150.0f : -160.0f;
  g_radar.t[2] = -700.0f;
}

// A point of the map plane to the canvas: a 45-degree perspective over a 640 x 480 box centred on the
// bottom row's centre anchor.
void project(float x, float y, float* outX, float* outY) {
  const float vx = x * g_radar.m[0][0] + y * g_radar.m[1][0] + g_radar.t[0];
  const float vy = x * g_radar.m[0][1] + y * g_radar.m[1][1] + g_radar.t[1];
  const float vz = x * g_radar.m[0][2] + y * g_radar.m[1][2] + g_radar.t[2];
  const float f = 1.0f / std::tan(22.5f * 3.14159265f / 180.0f), depth = std::max(-vz, 1.0f);
  *outX = HUD_getAnchors().centre + f * 0.75f * vx / depth * 320.0f;
  *outY = 240.0f - f * vy / depth * 240.0f;
}

// A picture laid on the map at (x, y) with its size.
void drawOnMap(const RM2D::Region* region, float x, float y, float w, float h, uint32_t colour) {
  if (!region) return;
  const float corners[4][2] = {{x, y}, {x, y + h}, {x + w, y}, {x + w, y + h}};
  const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  RM2D::MeshVertex mesh[4];
  for (int i = 0; i < 4; ++i) {
    project(corners[i][0], corners[i][1], &mesh[i].x, &mesh[i].y);
    mesh[i].u = uv[i][0];
    mesh[i].v = uv[i][1];
  }
  RM2D_drawRegionMesh(mesh, 4, region, colour);
}

float size(const RM2D::Region* r) { return r ? static_cast<float>(r->width) : 0.0f; }

uint32_t saturatingAdd(uint32_t colour, int32_t c) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t v = std::min<uint32_t>(255u, (colour >> shift & 0xFFu) + static_cast<uint32_t>(c));
    out |= v << shift;
  }
  return out;
}

uint32_t scaledAlpha(uint32_t colour, int32_t numerator) {
  return ((colour >> 24) * static_cast<uint32_t>(numerator) / 256u) << 24 | (colour & 0xFFFFFFu);
}

// The pulse of the offside blink: up and down between 20 and 150.
int32_t pulse() {
  g_radar.phase += g_radar.step;
  int32_t c = g_radar.phase + 20;
  if (c > 150 || c < 20) {
    c = std::clamp(c, 20, 150);
    g_radar.step = -g_radar.step;
  }
  return c;
}

}  // namespace

int32_t RADAR_colourIdClass(int32_t id) {
  if (id == 1 || id == 27 || id == 49) return 0;
  if (id >= 3 && id <= 8) return 1;
  if (id >= 9 && id <= 14) return 2;
  if ((id >= 15 && id <= 25) || (id >= 28 && id <= 30)) return 3;
  if (id >= 42 && id <= 48) return 4;
  if (id == 41 || (id >= 56 && id <= 64)) return 5;
  if (id == 26 || (id >= 31 && id <= 33)) return 6;
  if (id >= 35 && id <= 40) return 7;
  return 8;  // 2, 34, 50-55 and every id outside 1..64
}

uint32_t RADAR_classColour(int32_t colourClass) {
  return colourClass >= 0 && colourClass < kClasses ? kClassColours[colourClass] : kClassColours[8];
}

int32_t RADAR_getColourClass(int32_t team) { return team == 0 || team == 1 ? g_radar.classes[team] : 8; }

void RADAR_chooseColours() {
  const KitRecord& home = g_matchRenderData.kits[KIT_HOME];
  const KitRecord& away = g_matchRenderData.kits[KIT_AWAY];
  const int32_t homeClass = RADAR_colourIdClass(home.jerseyColour[0]);
  int32_t awayClass = RADAR_colourIdClass(away.jerseyColour[0]);
  if (awayClass == homeClass) awayClass = RADAR_colourIdClass(away.jerseyColour[1]);
  if (awayClass == homeClass) awayClass = homeClass == 0 ? 8 : 0;
  g_radar.classes[0] = homeClass;
  g_radar.classes[1] = awayClass;
}

void RADAR_init() {
  g_radar = RadarState{};
  g_radar.pitch = HUD_indicatorPicture("rpit");
  g_radar.dot = HUD_indicatorPicture("rdot");
  g_radar.ring = HUD_indicatorPicture("rrng");
  g_radar.ball = HUD_indicatorPicture("rh_2");
  if (g_radar.pitch) {
    g_radar.width = static_cast<float>(g_radar.pitch->width);
    g_radar.height = static_cast<float>(g_radar.pitch->height);
  }
  const FieldGeometry& f = g_fieldGeometry;
  if (f.length > 0.0f) g_radar.scaleX = (g_radar.width - 4.0f) / f.length;
  if (f.width > 0.0f) g_radar.scaleY = (g_radar.height - 4.0f) / f.width;
  RADAR_chooseColours();
  g_drawn = RadarDrawn{};
}

const RadarDrawn& RADAR_lastDrawn() { return g_drawn; }

void RADAR_render() {
  g_drawn = RadarDrawn{};
  if (!g_radar.pitch) return;
  const HudLinks& links = HUD_links();
  setView(links.cameraScheme ? links.cameraScheme() : 0);
  const float w = g_radar.width, h = g_radar.height;
  // "OPTIONS/RADAR" 1 shows the pitch see-through; any other value on, opaque.
  g_drawn.pitchColour = kRadarOption.Get() == 1 ? scaledAlpha(0xFFFFFFFFu, 75) : 0xFFFFFFFFu;
  drawOnMap(g_radar.pitch, -w * 0.5f, -h * 0.5f, w, h, g_drawn.pitchColour);

  const int32_t c = pulse();
  const float dot = size(g_radar.dot), ring = size(g_radar.ring), mark = size(g_radar.ball);
  for (int32_t team = 0; team < 2; ++team) {
    const AiTeam* t = TEAM_get(team);
    if (!t) continue;
    const uint32_t colour = RADAR_classColour(g_radar.classes[team]);
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      const AiPlayer* p = t->players[i];
      if (!p || !p->actor) continue;
      const Vec3& at = p->actor->position;
      const float x = -g_radar.scaleX * at.z, y = g_radar.scaleY * at.x;
      uint32_t tint = colour;
      if (AiPlayer::GetOffsideDistance(p) > kOffsideNear)
        tint = g_radar.classes[team] == 0 ? scaledAlpha(colour, c) : saturatingAdd(colour, c);
      drawOnMap(g_radar.dot, x - dot * 0.5f, y - dot * 0.5f, dot, dot, tint);
      ++g_drawn.dots;
      if (p->controller) {
        const int32_t pad = MATCHASSETS_padIndicatorColour(CONTROLLER_getIndex(p->controller));
        const uint32_t ringColour = MATCHASSETS_indicatorColour(pad) & 0xAAFFFFFFu;
        drawOnMap(g_radar.ring, x - ring * 0.5f, y - ring * 0.5f, ring, ring, ringColour);
        ++g_drawn.rings;
      }
    }
  }
  // The ball (its holder's place while held), only while it is over the map.
  const Vec3 ball = g_ballSim.holder && g_ballSim.holder->actor ? g_ballSim.holder->actor->position : g_ballSim.livePos;
  const FieldGeometry& f = g_fieldGeometry;
  const float bx = -w * 0.5f + 2.0f + g_radar.scaleX * (f.halfLength - ball.z);
  const float by = -h * 0.5f + 2.0f + g_radar.scaleY * (f.halfWidth + ball.x);
  if (bx > -w * 0.5f && bx < w * 0.5f && by > -h * 0.5f && by < h * 0.5f) {
    drawOnMap(g_radar.ball, bx - mark * 0.5f, by - mark * 0.5f, mark, mark, 0xFFFFFFFFu);
    g_drawn.ball = true;
  }
}

// The on-pitch indicators (scene/hud/hud.h): a marker over each player a row names, held at the edge of
// the visible rectangle and blinking while he is off screen, the aim wedge of a set piece and the
// offside line.
#include <algorithm>
#include <cmath>

#include "match/analysis/notify.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "platform/core/timer.h"
#include "scene/core/immediate.h"
#include "scene/core/safe_frame.h"
#include "scene/core/sgr.h"
#include "scene/hud/elements.h"
#include "scene/hud/hud.h"
#include "scene/match/assets_keys.h"
#include "scene/match/assets_links.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"

namespace {

// Takes viewport pixels across to the widened x range the markers use in widescreen: 640 becomes
// about 853.3.
constexpr float kWide = 1.3333334f;
// Takes the frame's widened left and right back to viewport pixels for the edge test. It is
// slightly below 3/4, so a right edge of 608, widened to 810.7, comes back as about 607.5.
constexpr float kWideTest = 0.7494145f;
// Height of the marker over a player of vertical scale 1.
constexpr float kHeadHeight = 96.8f;
// A controller number from 25 on drives no pad here.
constexpr int32_t kControllers = 25;
// Alpha 0x66, about 40 percent, so the pitch shows through the line.
constexpr uint32_t kOffsideColour = 0x66FFC104u;
// Sizes both the draw array at creation and the loop that fills it, so the two change together.
constexpr int32_t kOffsideSegments = 10;

// The regions are borrowed from the indicator page; the wedge and the line are owned here and
// destroyed by INDICATOR_releaseMarkers.
struct Markers {
  const RM2D::Region *marker = nullptr, *starMarker = nullptr;
  // The aim wedge: one triangle.
  float wedgePositions[12] = {0, 0, 0, 1, -100, 0, 900, 1, 100, 0, 900, 1};
  // The apex has alpha 0x60 and the two far corners alpha 1, so the shading fades the wedge out
  // with distance.
  uint32_t wedgeColours[3] = {0x60FCC518u, 0x01FFFFFFu, 0x01FFFFFFu};
  SGRDA* wedge = nullptr;
  RMDA line{};
};
Markers g_markers;
// Filled by INDICATOR_beginFrame. Projection and placement read it without checking, so they work
// from the previous pass's camera until that has run.
IndicatorFrame g_frame;
IndicatorMarkerDrawn g_lastMarker;

bool widescreen() { return SGR_isWidescreen(); }

// v x m for a row vector (x, y, z, w).
void transform(const float v[4], const Mat44& m, float out[4]) {
  // Elements 12 to 14 of the matrix are therefore the translation, which is where drawWedge puts
  // its point.
  for (int c = 0; c < 4; ++c) out[c] = v[0] * m.m[c] + v[1] * m.m[4 + c] + v[2] * m.m[8 + c] + v[3] * m.m[12 + c];
}

// Online, only this machine's markers at a throw-in, and the wedge only for the side of the restart.
bool visibleHere(const Notification* row) {
  const HudLinks& links = HUD_links();
  const int32_t local = links.localSide ? links.localSide() : -1;
  if (local != 0 && local != 1) return true;
  // A null row stands for the wedge, which is judged by the restarting team instead of a player's.
  if (!row) return g_aiEngine.restartTeam == local;
  return g_aiEngine.gameState != AI_GS_THROWIN || HUD_rowTeam(row->key) == local;
}

void drawWedge(const Notification& row) {
  if (!g_markers.wedge) return;
  const float angle = HUD_rowFloat(row, 0);
  const float x = HUD_rowFloat(row, 1), y = HUD_rowFloat(row, 2), z = HUD_rowFloat(row, 3);
  // Turned about the vertical by the angle (turns), its apex at the point.
  const float c = MATH_cos(angle), s = MATH_sin(angle);
  // The wedge's length runs along local z, which maps to (s, 0, c): angle 0 points it along +z,
  // and 0.25 puts its far edge 900 units along +x.
  const Mat44 world = {{c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, x, y, z, 1}};
  // The wedge lies in the world, so 2-D mode is off for its draw and back on for the markers that
  // follow in the same walk.
  SGR_set2D(false);
  SGRDA_setMatrix(g_markers.wedge, world);
  SGRDA_draw(g_markers.wedge, 1);
  SGR_set2D(true);
}

}  // namespace

IndicatorFrame& INDICATOR_getFrame() { return g_frame; }
const IndicatorMarkerDrawn& INDICATOR_lastMarker() { return g_lastMarker; }

void INDICATOR_initMarkers() {
  // Frees what an earlier init made, so a repeated call does not leak the draw arrays.
  INDICATOR_releaseMarkers();
  g_markers.marker = RM2D_findRegion(INDICATOR_getPage(), RM2D_code("ind1"));
  g_markers.starMarker = RM2D_findRegion(INDICATOR_getPage(), RM2D_code("ind2"));
  g_markers.wedge = SGRDA_createGouraud(g_markers.wedgePositions, g_markers.wedgeColours);
  if (g_markers.wedge) {
    SGRDA_setPrimType(g_markers.wedge, 2);
    // With neither depth test nor depth write, the wedge shows over whatever is already drawn and
    // leaves the depth buffer unchanged.
    SGRDA_setDepthTest(g_markers.wedge, 0);
    SGRDA_setZWrite(g_markers.wedge, 0);
  }
  // Room for two triangles per segment. On failure the line is left empty, and
  // INDICATOR_renderLines then draws nothing.
  if (!RMDA_create(&g_markers.line, nullptr, nullptr, 2 * kOffsideSegments, 0, nullptr)) g_markers.line = RMDA{};
  if (g_markers.line.array) {
    SGRDA_setDepthTest(g_markers.line.array, 0);
    SGRDA_setZWrite(g_markers.line.array, 0);
  }
}

void INDICATOR_releaseMarkers() {
  if (g_markers.wedge) SGRDA_destroy(g_markers.wedge);
  RMDA_destroy(&g_markers.line);
  g_markers = Markers{};
}

void INDICATOR_beginFrame() {
  IndicatorFrame& f = g_frame;
  float vx = 0, vy = 0, vw = 0, vh = 0, n = 0, far = 0;
  SGR_getViewportRect(SGR_getCurrentViewportIndex(), &vx, &vy, &vw, &vh, &n, &far);
  const float* safe = RM_getSafeFrame();
  f.viewportWidth = vw;
  f.viewportHeight = vh;
  // Each edge is the inner one of viewport and safe frame, less the viewport's origin. A 640 x 480
  // viewport at 0, 0 with the safe frame 32, 24, 576, 432 gives 32, 24, 608, 456.
  f.left = std::max(vx, safe[0]) - vx;
  f.top = std::max(vy, safe[1]) - vy;
  f.right = std::min(vx + vw, safe[0] + safe[2]) - vx;
  f.bottom = std::min(vy + vh, safe[1] + safe[3]) - vy;
  if (widescreen()) {
    f.left *= kWide;
    f.right *= kWide;
  }
  SGR_getViewMatrix(&f.view);
  SGR_getPerspectiveMatrix(&f.projection);
  const float half = static_cast<float>(TIMER_frequency()) * 0.5f;
  // A ramp that climbs from 0 to 1 and drops back. A timer frequency of zero gives 1, a steady
  // marker.
  f.blink = half > 0.0f ? std::fmod(static_cast<float>(TIMER_get()), half) / half : 1.0f;
}

bool INDICATOR_project(float out[2], const Vec3& p, bool wide) {
  const float point[4] = {p.x, p.y, p.z, 1.0f};
  float v[4], c[4];
  transform(point, g_frame.view, v);
  // The camera looks along -z in view space, so a positive z is behind it.
  const bool front = v[2] <= 0.0f;
  if (!front) {
    // Behind the camera the perspective divide has a w of opposite sign and would flip the point;
    // negating x and y first keeps it on its true side.
    v[0] = -v[0];
    v[1] = -v[1];
  }
  transform(v, g_frame.projection, c);
  // A point in the camera's own plane can give w = 0; 1 stands in to avoid the division by zero.
  const float w = c[3] != 0.0f ? c[3] : 1.0f;
  out[0] = (c[0] / w + 1.0f) * g_frame.viewportWidth * 0.5f;
  // Screen y grows downwards, so the sign is turned: 0.5 in a 480 high viewport gives 120.
  out[1] = (1.0f - c[1] / w) * g_frame.viewportHeight * 0.5f;
  if (wide && widescreen()) out[0] *= kWide;
  return front;
}

bool INDICATOR_placeOnScreen(float* x, float* y, float* angle, const AiPlayer* player, float margin) {
  // The outputs are left untouched here, so a caller must set them beforehand.
  if (!player || !player->actor || !player->team) return false;
  const int32_t record = player->team->index * 11 + player->index;
  const float scale = record >= 0 && record < 22 ? g_matchRenderData.looks[record].verticalScale : 1.0f;
  Vec3 head = player->actor->position;
  head.y += (std::isfinite(scale) ? scale : 1.0f) * kHeadHeight;
  return INDICATOR_placePoint(x, y, angle, head, margin);
}

bool INDICATOR_placePoint(float* x, float* y, float* angle, const Vec3& point, float margin) {
  const IndicatorFrame& f = g_frame;
  float at[2];
  // Projected without widening because the edge test works in viewport pixels; x is widened only
  // at the end.
  const bool front = INDICATOR_project(at, point, false);
  // In front, the marker sits 16 pixels above the point. Behind, y is the frame's bottom, which
  // fails the test below for a margin of zero or more, so such a marker is held.
  const float px = at[0], py = front ? at[1] - 16.0f : f.bottom;
  const float test = widescreen() ? kWideTest : 1.0f;
  const float left = f.left * test, right = f.right * test;
  bool held = false;
  float ox = px, oy = py, turn = 0.0f;
  if (!(left + margin <= px && f.top + margin <= py && px < right - margin && py < f.bottom - margin)) {
    // Held at the edge, in the player's direction from the viewport's centre.
    held = true;
    // Half the rectangle less the margin, the furthest the marker's centre may move from the
    // viewport's centre on each axis.
    const float hx = (right - left) * 0.5f - margin, hy = (f.bottom - f.top) * 0.5f - margin;
    const float cx = f.viewportWidth * 0.5f, cy = f.viewportHeight * 0.5f;
    float dx = px - cx, dy = py - cy;
    // Scales both components together so the direction survives. With limits 272 and 200, an
    // offset of (544, 100) is halved to (272, 50).
    auto clampAxis = [](float* a, float* b, float limit) {
      if (*a < -limit || *a > limit) {
        const float k = (*a < 0 ? -limit : limit) / *a;
        *a *= k;
        *b *= k;
      }
    };
    clampAxis(&dx, &dy, hx);
    clampAxis(&dy, &dx, hy);
    ox = cx + dx;
    oy = cy + dy;
    // In turns with y downwards: 0 is right, 0.25 is straight down.
    turn = MATH_atan2(dy, dx);
  }
  *x = std::trunc(ox) * (widescreen() ? kWide : 1.0f);
  *y = std::trunc(oy);
  *angle = turn;
  return held;
}

void INDICATOR_drawPlayer(const Notification& row, bool opaque) {
  const int32_t team = HUD_rowTeam(row.key);
  const AiPlayer* p = team >= 0 ? TEAM_getPlayer(team, row.key % 11) : nullptr;
  if (!p) return;
  const PlayerLook& look = g_matchRenderData.looks[row.key];
  const RM2D::Region* sprite = look.superstar ? g_markers.starMarker : g_markers.marker;
  if (!sprite) return;
  const float w = static_cast<float>(sprite->width), h = static_cast<float>(sprite->height);
  float x = 0, y = 0, angle = 0;
  // The sprite's width serves as the margin, keeping the marker's centre that far inside the edge.
  const bool held = INDICATOR_placeOnScreen(&x, &y, &angle, p, w);
  const float number = HUD_rowFloat(row, 0);
  // Negative or too large numbers become kControllers, which selects colour index 1 below instead
  // of a pad's colour.
  const int32_t controller = number >= 0.0f && number < kControllers ? static_cast<int32_t>(number) : kControllers;
  uint32_t colour = MATCHASSETS_indicatorColour(controller < kControllers ? MATCHASSETS_padIndicatorColour(controller) : 1);
  // Keeps only the top alpha bit, so 0xFF becomes 0x80.
  if (!opaque) colour &= 0x80FFFFFFu;
  if (!RM2D_pushTransform()) return;
  RM2D_translate(x, y);
  uint32_t scale = 256;
  if (!held) {
    RM2D_drawRegionNatural(sprite, -w * 0.5f, -h * 0.5f - 1.0f, colour);
  } else {
    // The quarter turn is taken off because the picture points down by itself; at 0.25 it is drawn
    // unturned.
    RM2D_rotate(angle - 0.25f);
    scale = static_cast<uint32_t>(std::min(255.0f, std::max(g_frame.blink, 0.0f) * 255.0f));
    const bool pushed = RM2D_pushColour();
    // White in the colour channels, so only alpha is scaled: a blink of 0.5 gives 127.
    if (pushed) RM2D_multiplyColour(scale << 24 | 0xFFFFFFu);
    RM2D_drawRegionNatural(sprite, -w * 0.5f, -h * 0.5f, colour);
    if (pushed) RM2D_popColour();
  }
  RM2D_popTransform();
  g_lastMarker = IndicatorMarkerDrawn{x, y, held, colour, scale};
}

void INDICATOR_render() {
  if (!INDICATOR_getPage() || kVisualIndicators.Get() == 0) return;
  const MatchAssetsLinks& assets = MATCHASSETS_links();
  const HudLinks& links = HUD_links();
  if ((assets.replayPlaying && assets.replayPlaying()) || (links.pauseMenuUp && links.pauseMenuUp())) return;
  INDICATOR_beginFrame();
  SGR_set2D(true);
  const bool scaled = widescreen() && RM2D_pushTransform();
  // Undoes the 4/3 in the marker positions, so x 853.3 lands on 640, and keeps the pictures'
  // proportions.
  if (scaled) RM2D_scale(0.75f, 1.0f);
  NOTIFY_rewind();
  while (const Notification* row = NOTIFY_nextUnread()) {
    if ((row->kind == HUDROW_INDICATOR || row->kind == HUDROW_INDICATOR_ALT) && visibleHere(row))
      INDICATOR_drawPlayer(*row, row->kind == HUDROW_INDICATOR_ALT);
    else if (row->kind == HUDROW_AIM_WEDGE && visibleHere(nullptr)) {
      // Markers queued so far must go out before drawWedge leaves 2-D mode.
      RM2D_flush();
      drawWedge(*row);
    }
  }
  RM2D_flush();
  if (scaled) RM2D_popTransform();
  SGR_set2D(false);
}

void INDICATOR_renderLines() {
  RMDA& m = g_markers.line;
  // Also covers a line whose creation failed.
  if (!m.array || !m.positions || !m.colours) return;
  const FieldGeometry& f = g_fieldGeometry;
  NOTIFY_rewind();
  while (const Notification* row = NOTIFY_nextUnread()) {
    if (row->kind != HUDROW_OFFSIDE_LINE) continue;
    // Ten strips of 16 units on the ground from touchline to touchline, across the pitch at the line.
    const float z0 = static_cast<float>(row->values[0]) - 8.0f, z1 = z0 + 16.0f;
    const float step = f.width / kOffsideSegments;
    RMDA_begin(&m);
    for (int32_t i = 0; i < kOffsideSegments; ++i) {
      const float x0 = -f.halfWidth + step * static_cast<float>(i), x1 = x0 + step;
      // Two triangles that share the diagonal from (x1, z0) to (x0, z1).
      const float quad[6][2] = {{x0, z0}, {x1, z0}, {x0, z1}, {x1, z0}, {x1, z1}, {x0, z1}};
      for (int v = 0; v < 6; ++v) {
        // Six vertices of four floats per segment: vertex 3 of segment 2 is vertex 15, at float
        // 60.
        float* p = m.positions + 4 * (6 * i + v);
        p[0] = quad[v][0];
        p[1] = 0.0f;
        p[2] = quad[v][1];
        p[3] = 1.0f;
        m.colours[6 * i + v] = kOffsideColour;
      }
    }
    // Counted in triangles, 20 for the 60 vertices written.
    m.count = 2 * kOffsideSegments;
    SGR_set2D(false);
    RMDA_draw(&m);
  }
}

/*
 * Copies the running match into a plain snapshot and paints that snapshot as flat quads and lines.
 * RM_drawFallbackView joins the two halves: the capture fills a local state, and nothing is drawn
 * when it reports failure. The drawing reads the snapshot alone, so it needs a display but no
 * running match. Pitch positions pass through one Mapping, and since the depth test is off, the
 * order of the calls decides what covers what: grass, lines, players, ball, clock.
 */
#include "scene/match/debug_view.h"

#include <initializer_list>

#include "match/ball/field.h"
#include "match/core/match_state.h"
#include "match/players/players.h"
#include "match/rules/clock.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"

namespace {

constexpr uint32_t kGrass = 0xFF1E6B2Au;
constexpr uint32_t kLines = 0xFFE8E8E8u;
constexpr uint32_t kTeam[2] = {0xFFE0302Au, 0xFF2A4AE0u};
constexpr uint32_t kBall = 0xFFFFE040u;

// Pitch units to screen pixels: the pitch's length across the screen, a margin around it.
struct Mapping {
  // The axes swap: pitch z runs across the screen and pitch x down it, with the pitch's centre at
  // (cx, cy).
  float scale, cx, cy;
  void Point(float x, float z, float* sx, float* sy) const {
    *sx = cx + z * scale;
    *sy = cy + x * scale;
  }
};

void quad(float x0, float y0, float x1, float y1, uint32_t colour) {
  SGR_setColour(colour);
  SGR_begin(3);  // a strip
  // A strip needs its corners in zigzag order, the y0 pair and then the y1 pair; going round the
  // edge would not fill the square.
  SGR_vertexValues(x0, y0, 0.5f, 1.0f);
  SGR_vertexValues(x1, y0, 0.5f, 1.0f);
  SGR_vertexValues(x0, y1, 0.5f, 1.0f);
  SGR_vertexValues(x1, y1, 0.5f, 1.0f);
  SGR_end();
}

void line(const Mapping& m, float x0, float z0, float x1, float z1) {
  float a[2], b[2];
  m.Point(x0, z0, &a[0], &a[1]);
  m.Point(x1, z1, &b[0], &b[1]);
  SGR_setColour(kLines);
  SGR_begin(1);  // a line list
  SGR_vertexValues(a[0], a[1], 0.5f, 1.0f);
  SGR_vertexValues(b[0], b[1], 0.5f, 1.0f);
  SGR_end();
}

void box(const Mapping& m, float x0, float z0, float x1, float z1) {
  line(m, x0, z0, x1, z0);
  line(m, x1, z0, x1, z1);
  line(m, x1, z1, x0, z1);
  line(m, x0, z1, x0, z0);
}

// A square marker of `half` pixels around a pitch point.
void marker(const Mapping& m, float x, float z, float half, uint32_t colour) {
  float sx, sy;
  m.Point(x, z, &sx, &sy);
  quad(sx - half, sy - half, sx + half, sy + half, colour);
}

}  // namespace

void DEBUGVIEW_draw(const DebugViewState& s) {
  // A pitch size of zero would divide by zero in the scales below.
  if (!SGR_getDisplay() || s.halfLength <= 0.0f || s.halfWidth <= 0.0f) return;
  const float width = SGR_getScreenWidth(), height = SGR_getScreenHeight();
  const float sx = width * 0.9f / (2.0f * s.halfLength), sy = height * 0.8f / (2.0f * s.halfWidth);
  // The smaller scale wins so that the pitch fits both ways undistorted. At 1280 x 720 with half
  // sizes 2640 and 1800, sx is 0.218 and sy 0.16, so the pitch covers about 845 x 576 pixels.
  const Mapping m = {sx < sy ? sx : sy, width * 0.5f, height * 0.55f};
  SGR_set2D(true);
  SGR_setTexture(nullptr);
  SGR_setZWrite(0);
  SGR_setDepthTest(0);
  SGR_setBlendMode(0);
  // The grass, a little beyond the lines.
  float gx0, gy0, gx1, gy1;
  m.Point(-s.halfWidth * 1.05f, -s.halfLength * 1.03f, &gx0, &gy0);
  m.Point(s.halfWidth * 1.05f, s.halfLength * 1.03f, &gx1, &gy1);
  quad(gx0, gy0, gx1, gy1, kGrass);
  // Touch and goal lines, the halfway line, the penalty areas (18 yards deep, 44 wide: 864 and 2112
  // pitch units) and the centre circle as an octagon of 10 yards.
  box(m, -s.halfWidth, -s.halfLength, s.halfWidth, s.halfLength);
  line(m, -s.halfWidth, 0.0f, s.halfWidth, 0.0f);
  for (float end : {-1.0f, 1.0f}) box(m, -1056.0f, end * s.halfLength, 1056.0f, end * (s.halfLength - 864.0f));
  const float r = 480.0f, d = r * 0.70710678f;
  // The first point is repeated at the end so that line i can join points i and i + 1 and still
  // close the ring.
  const float ring[9][2] = {{r, 0}, {d, d}, {0, r}, {-d, d}, {-r, 0}, {-d, -d}, {0, -r}, {d, -d}, {r, 0}};
  for (int i = 0; i < 8; ++i) line(m, ring[i][0], ring[i][1], ring[i + 1][0], ring[i + 1][1]);
  for (int32_t i = 0; i < s.playerCount && i < DebugViewState::kPlayers; ++i)
    marker(m, s.players[i].x, s.players[i].z, 4.0f, kTeam[s.players[i].team & 1]);
  // The ball, larger the higher it is.
  const float lift = s.ball[1] > 0.0f ? (s.ball[1] < 400.0f ? s.ball[1] : 400.0f) / 200.0f : 0.0f;
  // Half the marker's side is 2.5 pixels on the ground, 3.5 at height 200 and 4.5 from 400 up.
  marker(m, s.ball[0], s.ball[2], 2.5f + lift, kBall);
  const int32_t seconds = s.clockSeconds < 0 ? 0 : s.clockSeconds;
  SGR_printXYColour(8.0f, 8.0f, 0xFFFFFFFFu, "%02d:%02d  %d - %d", seconds / 60, seconds % 60, s.score[0], s.score[1]);
}

bool DEBUGVIEW_capture(DebugViewState* out) {
  if (!out) return false;
  const AiMatchState& match = AI_getMatchState();
  if (g_fieldGeometry.halfLength <= 0.0f || g_fieldGeometry.halfWidth <= 0.0f) return false;
  *out = DebugViewState{};
  out->halfWidth = g_fieldGeometry.halfWidth;
  out->halfLength = g_fieldGeometry.halfLength;
  for (int32_t team = 0; team < 2; ++team)
    for (int32_t i = 0; i < TEAM_PLAYERS && out->playerCount < DebugViewState::kPlayers; ++i) {
      const AiPlayer* p = TEAM_getPlayer(team, i);
      // Entries without an actor are skipped, so players is packed and its index is not the
      // line-up index.
      if (!p || !p->actor) continue;
      out->players[out->playerCount++] = {p->actor->position.x, p->actor->position.z, team};
    }
  for (int k = 0; k < 3; ++k) out->ball[k] = match.ball[k];
  int32_t added = 0;
  MATCH_getClock(&out->clockSeconds, &added);
  // Both parts are shown as one running time: 2700 and 65 seconds print as 46:05.
  out->clockSeconds += added;
  RULES_getScores(&out->score[0], &out->score[1]);
  return true;
}

void RM_drawFallbackView() {
  DebugViewState view;
  if (SGR_getDisplay() && DEBUGVIEW_capture(&view)) DEBUGVIEW_draw(view);
}

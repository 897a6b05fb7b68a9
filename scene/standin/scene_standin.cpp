// Stand-in of the parts of the scene renderer that are not built yet. Where the render manager has no
// scene to draw it draws the top-down debug view of the running match (scene/standin/debug_view.h).
#include "match/ball/field.h"
#include "match/core/match_state.h"
#include "match/players/players.h"
#include "match/rules/clock.h"
#include "scene/interface.h"
#include "scene/standin/debug_view.h"

// ---------------------------------------------------------------------------------------------------
// Display settings of other parts of the renderer

void SGR_setHalfSizeTextures(int) {}
bool SGR_hasHardwareShadows() { return false; }
void SGR_startStep() {}
void RM_refresh() {}

// ---------------------------------------------------------------------------------------------------
// Frames

void RM_drawFallbackView() {
  DebugViewState view;
  if (SGR_getDisplay() && DEBUGVIEW_capture(&view)) DEBUGVIEW_draw(view);
}
void RM_clearFrameFlag(int) {}

namespace {
int32_t g_projectionBefore2D = 0;
}  // namespace

void SGR_begin2D() {
  g_projectionBefore2D = SGR_getProjectionMode();
  SGR_set2D(true);
  SGR_setTexture(nullptr);
}

void SGR_end2D() {
  if (g_projectionBefore2D == 2) SGR_set2D(false);
}

void SGR_fillRect(float x, float y, float width, float height, uint32_t colour) {
  if (width <= 0.0f || height <= 0.0f) return;
  SGR_begin(3);  // a strip
  SGR_setColour(colour);
  SGR_vertexValues(x, y, 0.0f, 1.0f);
  SGR_vertexValues(x + width, y, 0.0f, 1.0f);
  SGR_vertexValues(x, y + height, 0.0f, 1.0f);
  SGR_vertexValues(x + width, y + height, 0.0f, 1.0f);
  SGR_end();
}

bool DEBUGVIEW_capture(DebugViewState* out) {
  if (!out) return false;
  const AiMatchState& match = AI_getMatchState();
  if (g_fieldGeometry.halfLength <= 0.0f || g_fieldGeometry.halfWidth <= 0.0f) return false;
  *out = DebugViewState{};
  out->halfWidth = g_fieldGeometry.halfWidth;
  out->halfLength = g_fieldGeometry.halfLength;
  for (int32_t team = 0; team < 2; ++team)
    for (int32_t i = 0; i < TEAM_PLAYERS; ++i) {
      const AiPlayer* p = TEAM_getPlayer(team, i);
      if (!p || !p->actor) continue;
      out->players[out->playerCount++] = {p->actor->position.x, p->actor->position.z, team};
    }
  for (int k = 0; k < 3; ++k) out->ball[k] = match.ball[k];
  int32_t added = 0;
  MATCH_getClock(&out->clockSeconds, &added);
  out->clockSeconds += added;
  RULES_getScores(&out->score[0], &out->score[1]);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Match cycle

void RMOD_setUpMatch() {}
void SCENE_resetForMatch() {}
void SCENE_matchStarts() {}
bool SCENE_testMatchOverlay() { return false; }

// ---------------------------------------------------------------------------------------------------
// What the match assets ask of the render manager and the players' render set-up: nothing
// is drawn yet, so nothing is done.

void RM_markPlayerTexturesChanged() {}
void RMPlayer_requestRefresh(int32_t) {}
void RMPlayer_clearRefresh(int32_t) {}

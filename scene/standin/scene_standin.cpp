// Stand-in of the parts of the scene renderer, the render manager, the match assets and the in-game
// fonts that are not built yet. The renderer core draws: each render step presents the frame the
// previous one opened and opens the next, cleared, with the top-down debug view of a running match in it
// (scene/standin/debug_view.h).
#include "database/holders.h"
#include "database/query.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"
#include "match/ball/field.h"
#include "match/core/match_state.h"
#include "match/players/players.h"
#include "match/rules/clock.h"
#include "scene/interface.h"
#include "scene/standin/debug_view.h"

namespace {
// The weather the world view forces on a match; without it the options' weather holds.
Tunable<int32_t> kForcedWeather{"WV_WEATHER"};
int32_t g_pitchWear = 0;
}  // namespace

// ---------------------------------------------------------------------------------------------------
// Start-up and shutdown

void PRESSETTINGS_init() {}
void RM_init() { RM_updateSafeFrame(); }
void FONTS_init() {}
void FONTS_reset() {}
void FONTS_setSlot(const char*, int) {}
void FONTS_commit() {}
void FONTS_releaseAll() {}

// ---------------------------------------------------------------------------------------------------
// Display settings of other parts of the renderer

void SGR_setHalfSizeTextures(int) {}
bool SGR_hasHardwareShadows() { return false; }
void SGR_startStep() {}
void RM_refresh() {}
void RM_requestAssetRefresh() {}
void RMPlayer_initInstance(void*, void*) {}
void RMPlayer_setInstance(void*, void*) {}

// ---------------------------------------------------------------------------------------------------
// Frames and the loading screen

void RM_renderFrame(int) {
  SGR_endFrame();
  SGR_set2D(false);
  SGR_beginFrame(true);
  DebugViewState view;
  if (SGR_getDisplay() && DEBUGVIEW_capture(&view)) DEBUGVIEW_draw(view);
}
void RM_clearFrameFlag(int) {}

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

namespace LoadingScreen {
void Start() {}
void Update() {}
void Stop() {}
}  // namespace LoadingScreen
bool FE_isLoadingScreenUp() { return false; }

// ---------------------------------------------------------------------------------------------------
// Match cycle

void RM_prepareMatch() {}
void MATCHASSETS_setUpKits() {}
void MATCHASSETS_setUpWorld() {}
void KITCOLOURS_load() {}
void RMOD_setUpMatch() {}
void RM_enterMatch() {}
void RM_resumeSceneRender() {}
void RM_loadScene() {}
void RM_leaveMatch() {}
void MATCHASSETS_preRender() {}
int MATCHASSETS_getLightingSet() {
  static const int kSets[4] = {1, 0, 3, 4};
  const int lighting = kLighting.Get();
  return lighting >= 0 && lighting < 4 ? kSets[lighting] : 1;
}
bool MATCHASSETS_hasRetractableRoof() {
  DB::Interface* game = DB::GetGameDb();
  if (!game) return false;
  const int32_t stadium = kStadium.Get();
  DB::ResultSetHandle rows = game->Query("stadiums").Where(DB::EqualsCondition("stadiumid", stadium)).Execute();
  return rows.GetNumRows() == 1 && rows->GetRow(0).GetInt("hasretractableroof") == 1;
}
bool MATCHASSETS_isRaining() {
  // The world view's forced weather wins over the options' weather.
  const int32_t weather = kForcedWeather.Exists() ? kForcedWeather.Get() : kWeatherOption.Get();
  return weather == 1 && !MATCHASSETS_hasRetractableRoof();
}
void SCENE_resetForMatch() {}
void SCENE_startMatch() {}
void SCENE_matchStarts() {}
bool SCENE_testMatchOverlay() { return false; }

// ---------------------------------------------------------------------------------------------------
// What the match flow drives: no transition runs, the wear level is only kept.

void TRANSITION_start(int32_t, int32_t, bool) {}
void TRANSITION_end() {}
void STADIUM_resetTextureVariant() {}
void STADIUM_advanceTextureVariant() {}
void RM_beginAssetLoad() {}
void RM_endAssetLoad() {}
int32_t MATCHASSETS_getPitchWear() { return g_pitchWear; }
void MATCHASSETS_setPitchWear(int32_t level) { g_pitchWear = level; }
int32_t MATCHASSETS_getStadiumModel() { return 0; }

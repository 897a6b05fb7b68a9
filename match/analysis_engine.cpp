// The analysis parts' share of the engine's steps: the difficulty table, the positional grid, the
// situation analysis, momentum, the timed notifications and the kick display.
#include "match/analysis_engine.h"

#include "match/analysis.h"
#include "match/difficulty.h"
#include "match/engine_hooks.h"
#include "match/momentum.h"
#include "match/notify.h"
#include "match/posana.h"

bool ANALYSIS_runEngineStep(int32_t step, int32_t a, int32_t b) {
  switch (step) {
    case AI_STEP_DIFFICULTY_INIT: DIFFICULTY_init(); return true;
    case AI_STEP_CREATE_POSANA_GRID: POSANA_createEngineGrid(); return true;
    case AI_STEP_DIFFICULTY_MATCH_START: DIFFICULTY_matchStart(); return true;
    case AI_STEP_SITUATION_ANALYSIS_START: SITUATION_reset(); return true;
    case AI_STEP_MOMENTUM_START:
      // b carries the home morale in its low byte and the away morale in the next.
      Momentum::Start(Momentum::MatchCategory(a), Momentum::TeamCategory(b & 0xff),
                      Momentum::TeamCategory((b >> 8) & 0xff));
      return true;
    case AI_STEP_MOMENTUM_PERIOD_START: Momentum::PeriodStart(); return true;
    case AI_STEP_NOTIFY_TICK: NOTIFY_tick(); return true;
    case AI_STEP_MOMENTUM_UPDATE: Momentum::Update(); return true;
    case AI_STEP_POSANA_FEED: POSANA_feedEngineGrid(); return true;
    case AI_STEP_DIFFICULTY_UPDATE: DIFFICULTY_update(); return true;
    case AI_STEP_TEAM_HUD_STATE: AI_updateTeamHudState(); return true;
    case AI_STEP_NOTIFY_RESET: NOTIFY_reset(); return true;
    case AI_STEP_RELEASE_ALL: POSANA_freeEngineGrid(); return false;  // others release their own too
    default: return false;
  }
}

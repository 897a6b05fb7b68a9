#include "match/core/match_state.h"

#include "match/ball/ball.h"
#include "match/core/engine_state.h"

static_assert(AI_MS_PAUSED == static_cast<uint32_t>(AI_EF_PAUSED) &&
              AI_MS_DRILL_PAUSE == static_cast<uint32_t>(AI_EF_DRILL_PAUSE) &&
              AI_MS_NOT_RUNNING == static_cast<uint32_t>(AI_MF_NOT_RUNNING));

namespace {
AiMatchState g_view;
}  // namespace

AiMatchState& AI_getMatchState() {
  const AiEngineState& e = g_aiEngine;
  g_view.state = e.gameState;
  // The shell's one flags word gathers the engine's two pause flags and the match's "not running"
  // flag, which sit at the same bits in their own words.
  g_view.flags = (static_cast<uint32_t>(e.engineFlags) & (AI_EF_PAUSED | AI_EF_DRILL_PAUSE)) |
                 (static_cast<uint32_t>(e.matchFlags) & AI_MF_NOT_RUNNING);
  g_view.practiceMode = e.practiceMode;
  const Vec3* ball = &g_ballSim.livePos;
  g_view.ball[0] = ball ? ball->x : 0.0f;
  g_view.ball[1] = ball ? ball->y : 0.0f;
  g_view.ball[2] = ball ? ball->z : 0.0f;
  g_view.checkInt = e.matchTick;
  return g_view;
}

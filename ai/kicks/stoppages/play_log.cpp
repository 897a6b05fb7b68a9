// The play log of the headless match: restarts as they are taken (the restart-taken events), every
// struck ball, and the handlers' own lines. Printed only when "STANDIN_PLAY_LOG" asks for it.
#include <cstdarg>
#include <cstdio>

#include "ai/kicks/interface.h"
#include "ai/kicks/stoppages/situations.h"
#include "foundation/tunables/game_keys.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/players/players.h"
#include "platform/core/sys.h"

namespace {

int32_t g_level = 0;
const char* const kRestartNames[] = {"kick-off", "throw-in", "corner", "goal kick", "penalty", "free kick", "shoot-out kick"};

int32_t sideOf(const AiPlayer* p) { return p && p->team ? p->team->index : 0; }

// The restart just taken: the rules may have moved the game state on to play already.
void onRestartTaken(int32_t, void*) {
  const AiEngineState& e = g_aiEngine;
  int32_t state = e.gameState;
  if (state == AI_GS_IN_PLAY || state == AI_GS_LATE_PLAY) state = e.previousGameState;
  const AiPlayer* taker = e.restartTaker;
  if (state < AI_GS_KICKOFF || state > AI_GS_SHOOTOUT_KICK || taker == nullptr) return;
  STOPPAGE_playLog(1, "%s taken by %d/%d", kRestartNames[state], sideOf(taker), taker->index);
}

// Shots at level 1, passes at level 2.
void onBallStruck(int32_t, void* payload) {
  const auto* r = static_cast<const MatchEventRecord*>(payload);
  if (r == nullptr || r->player == nullptr) return;
  if ((r->flags & KICK_KIND_SHOT) != 0)
    STOPPAGE_playLog(1, "shot by %d/%d from %.0f %.0f", sideOf(r->player), r->player->index, r->ballPosition.x, r->ballPosition.z);
  else if ((r->flags & KICK_KIND_PASS) != 0)
    STOPPAGE_playLog(2, "pass by %d/%d from %.0f %.0f", sideOf(r->player), r->player->index, r->ballPosition.x, r->ballPosition.z);
}

}  // namespace

void STOPPAGE_playLog(int32_t level, const char* format, ...) {
  if (g_level < level) return;
  char line[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  PRINT_progress("Play (stand-in) %d: %s\n", g_aiEngine.matchTick, line);
}

bool STOPPAGE_playLogLevel(int32_t level) { return g_level >= level; }

void STOPPAGE_startPlayLog() {
  g_level = kStandinPlayLog.Get();
  MATCHEVENT_register(MEV_BALL_STRUCK, MATCHEVENT_RECORD_SIZE, onBallStruck);
  MATCHEVENT_register(MEV_RESTART_TAKEN, 0, onRestartTaken);
  MATCHEVENT_register(MEV_RESTART_TAKEN_LATE, 0, onRestartTaken);
}

void STOPPAGE_logStateOfPlay() {
  const AiEngineState& e = g_aiEngine;
  if (g_level < 2 || e.matchTick % 100 != 0) return;
  const BallSim& b = g_ballSim;
  STOPPAGE_playLog(2, "state %d, ball %.0f %.0f %.0f at %.1f, held by %d/%d", e.gameState, b.livePos.x, b.livePos.y,
                   b.livePos.z, BALL_getSpeed(), b.holder ? sideOf(b.holder) : -1, b.holder ? b.holder->index : -1);
}

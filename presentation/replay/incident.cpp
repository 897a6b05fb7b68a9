/*
 * Turns the engine's current state into a side, a pitch end and a kind. The state is first reduced
 * to one value, with the restart state standing in during a stoppage, and a switch then picks the
 * sources for that case. Each branch writes all three outputs, so the caller must pass valid
 * pointers.
 */
#include "presentation/replay/incident.h"

#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/rules/rules.h"

namespace {

// Team index 1 gives side 1 and any other index gives 0; the fallback covers a missing player or
// team.
int32_t sideOf(const AiPlayer* p, int32_t otherwise) {
  return p && p->team ? (p->team->index == 1 ? 1 : 0) : otherwise;
}

int32_t direction(int32_t side) { return g_aiEngine.teamSide[side & 1]; }

}  // namespace

void MATCH_describeIncident(int32_t* side, int32_t* flag, int32_t* kind) {
  const AiEngineState& e = g_aiEngine;
  int32_t state = e.gameState == AI_GS_STOPPAGE ? e.restartState : e.gameState;
  // Comes after the stoppage choice so that period kind 4 overrides whatever state was found.
  if (e.clock.periodKind == 4) state = AI_GS_SHOOTOUT_KICK;
  const int32_t restartSide = e.restartTeam == 1 ? 1 : 0;
  const int32_t ballEnd = g_ballSim.livePos.z > 0.0f ? 1 : 0;
  switch (state) {
    case AI_GS_CORNER:
      *side = restartSide;
      *flag = direction(restartSide);
      *kind = 3;
      return;
    case AI_GS_GOALKICK:
      *side = restartSide ^ 1;
      *flag = direction(restartSide);
      *kind = 2;
      return;
    case AI_GS_SHOOTOUT_KICK: {
      const AiPlayer* kicker = g_rules.shootout.kicker ? g_rules.shootout.kicker : g_rules.setPiecePlayer;
      *side = sideOf(kicker, restartSide);
      *flag = ballEnd;
      *kind = 6;
      return;
    }
    case AI_GS_SETPIECE_A:  // the foul's whistle
      *side = sideOf(g_rules.foul.offender, restartSide ^ 1);
      *flag = g_rules.foul.position.z > 0.0f ? 1 : 0;
      *kind = 0;
      return;
    case AI_GS_SETPIECE_B: {  // offside
      *side = sideOf(g_rules.foul.offender, restartSide ^ 1);
      *flag = direction(*side);
      *kind = 1;
      return;
    }
    case AI_GS_SETPIECE_C: {  // a goal: the side that scored it, and the end it attacked
      // An own goal counts for the other side: a scorer from side 1 gives 1 ^ 1 = 0. Without a
      // known scorer, the side that does not restart is taken.
      const int32_t scoring = e.ownGoalScorer ? sideOf(e.ownGoalScorer, 0) ^ 1 : sideOf(e.scorer, restartSide ^ 1);
      *side = scoring;
      *flag = direction(scoring);
      *kind = 5;
      return;
    }
    default:
      *flag = ballEnd;
      *side = ballEnd == direction(0) ? 1 : 0;
      *kind = 2;
      return;
  }
}

// The game's links from the match to the player AI. The match reaches the AI only through the hooks it
// owns; this fills them from the AI's interfaces, keeping every hook that is already installed (the
// animated bodies add their own step to the players' tick hooks when the animation starts).
#include "shell/boot/ai_links.h"

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/team/interface.h"
#include "match/ai_hooks.h"
#include "match/ball.h"
#include "match/engine_hooks.h"
#include "match/formation.h"
#include "match/player_tick.h"
#include "match/players.h"
#include "match/restart.h"

namespace {

void aiStep(int32_t step, int32_t a, int32_t) {
  switch (step) {
    case AI_STEP_STOPPAGE_HANDLER: SITUATION_update(); break;
    case AI_STEP_SITUATION_HANDLER: SITUATION_start(a); break;
    case AI_STEP_AIMANAGER_UPDATE: AIManager::Update(); break;
    case AI_STEP_CHASE_UPDATE: CHASE_update(); break;
    case AI_STEP_GK_RESET: GK_reset(); break;
    case AI_STEP_TEAM_AI_MATCH_START:
      // Whatever the AI kept of an earlier match goes.
      SITUATION_resetHandlers();
      ACTION_matchStart();
      AIManager::MatchStart();
      GK_reset();
      break;
    default: break;
  }
}

bool aiQueryInt(int32_t query, int32_t, int32_t* out) {
  if (query != AI_Q_STOPPAGE_HANDLER) return false;
  *out = SITUATION_getActive();
  return true;
}

AiPlayer* firstToBall(int32_t within, int32_t team) { return CHASE_findFirstToBall(within, nullptr, team); }

bool strategyTarget(AiPlayer* p, bool attack, Vec3* out) { return TeamStrategy::GetPlayerTarget(p, attack, out); }

}  // namespace

void GAME_installAiLinks() {
  static const MatchAiHooks ai = {aiStep, aiQueryInt};
  MATCH_setAiHooks(&ai);

  PlayerHooks player = PLAYER_hooks();
  player.setActionState = ACTION_setState;
  player.speedFactor = TEAMAI_getSpeedFactor;
  PLAYER_setHooks(&player);

  PlayerTickHooks tick = TICK_hooks();
  tick.findFirstToBall = firstToBall;
  TICK_setHooks(&tick);

  RestartHooks restart = RESTART_hooks();
  restart.keeperTakeGoalKick = GK_takeGoalKick;
  restart.keeperStoppagePosition = GK_takeStoppagePosition;
  restart.keeperResume = GK_resumePlay;
  restart.startWithBall = RESTART_startWithBall;
  restart.releaseBallState = ACTION_releaseBallState;
  RESTART_setHooks(&restart);

  BallHooks ball = BALL_getHooks();
  ball.freeBallStep = BALL_handleFreeBall;
  BALL_setHooks(&ball);

  FormationHooks formation{};
  formation.strategyTarget = strategyTarget;
  FORMATION_setHooks(&formation);
}

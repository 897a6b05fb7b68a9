// The game's links from the match to the player AI. The match reaches the AI only through the hooks it
// owns; this fills them from the AI's interfaces, keeping every hook that is already installed (the
// animated bodies add their own step to the players' tick hooks when the animation starts).
#include "shell/boot/ai_links.h"

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/team/interface.h"
#include "match/ball.h"
#include "match/formation.h"
#include "match/player_tick.h"
#include "match/players.h"
#include "match/restart.h"

namespace {

AiPlayer* firstToBall(int32_t within, int32_t team) { return CHASE_findFirstToBall(within, nullptr, team); }

bool strategyTarget(AiPlayer* p, bool attack, Vec3* out) { return TeamStrategy::GetPlayerTarget(p, attack, out); }

}  // namespace

void GAME_installAiLinks() {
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

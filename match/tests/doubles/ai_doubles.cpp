#include "match/tests/doubles/ai_doubles.h"

#include <cstring>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/team/interface.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"

namespace aidouble {

AiDouble& Ai() {
  static AiDouble state;
  return state;
}

void Reset() { Ai() = AiDouble{}; }

}  // namespace aidouble

using aidouble::Ai;

void SITUATION_start(int32_t n) {
  Ai().handlersStarted.push_back(n);
  if (Ai().onHandlerStart) Ai().onHandlerStart(n);
}
void SITUATION_update() { ++Ai().handlerUpdates; }
int32_t SITUATION_getActive() { return Ai().activeHandler; }
void SITUATION_resetHandlers() { Ai().activeHandler = 0; }

void ACTION_matchStart() { ++Ai().matchStarts; }

void AIManager::Update() { ++Ai().managerUpdates; }
void AIManager::MatchStart() {}

void CHASE_update() { ++Ai().chaseUpdates; }
void GK_reset() { ++Ai().keeperResets; }

void ACTION_setState(AiPlayer* p, int32_t state, int32_t a, int32_t b, int32_t c, int32_t d) {
  if (Ai().setActionState) {
    Ai().setActionState(p, state, a, b, c, d);
    return;
  }
  // Without the player actions the state is only recorded.
  p->actionState[0] = p->actionState[1];
  p->actionState[1] = state;
  p->actionState[4] = g_aiEngine.matchTick;
  std::memset(p->scratch, 0, sizeof p->scratch);
}
void ACTION_releaseBallState(AiPlayer* p) { AiPlayer::SetActionState(p, ACTION_STATE_IDLE_WALK, 0, 0, 0, 0); }

float TEAMAI_getSpeedFactor(AiPlayer*) { return 1.0f; }
bool TeamStrategy::GetPlayerTarget(AiPlayer* p, bool attack, Vec3* out) {
  return Ai().strategyTarget && Ai().strategyTarget(p, attack, out);
}

AiPlayer* CHASE_findFirstToBall(int32_t, int32_t*, int32_t) { return nullptr; }
void BALL_handleFreeBall() { ++Ai().freeBallSteps; }
void BALL_rebuildVerticalTables(float airResistanceY, float gravity, float rollingLoss) {
  ++Ai().verticalRebuilds;
  Ai().verticalArgs[0] = airResistanceY;
  Ai().verticalArgs[1] = gravity;
  Ai().verticalArgs[2] = rollingLoss;
}

void GK_takeGoalKick(AiPlayer*) { ++Ai().keeperCalls; }
void GK_takeStoppagePosition(AiPlayer*) { ++Ai().keeperCalls; }
void GK_resumePlay(AiPlayer*) { ++Ai().keeperCalls; }
void RESTART_startWithBall(AiPlayer* p) {
  if (p->team) ++p->team->restartControlCount;
  AiPlayer::SetActionState(p, ACTION_STATE_RESTART_WITH_BALL, 0, 0, 0, 0);
}

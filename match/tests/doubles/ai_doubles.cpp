#include "match/tests/doubles/ai_doubles.h"

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/team/interface.h"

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

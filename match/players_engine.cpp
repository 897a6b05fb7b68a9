/*
 * Connects the teams and players to the engine's steps, the ball code and the command stream.
 * PLAYERS_runEngineStep and PLAYERS_queryInt switch on a code, and their return value says whether
 * it was fully dealt with here. The player and team helpers are handed out as function pointers in
 * the hook tables, so they accept a null player or a missing team and answer with a default. No
 * state is kept here; it lives in the teams, sheets and controllers.
 */
#include "match/ball.h"
#include "match/command_stream.h"
#include "match/controllers.h"
#include "match/engine_hooks.h"
#include "match/field.h"
#include "match/player_tick.h"
#include "match/players.h"

namespace {

// Without a player or team the answer is 0, which is also the first team's index, so a caller who
// must tell them apart has to test the player.
int32_t teamIndex(AiPlayer* p) { return p && p->team ? p->team->index : 0; }
int32_t playerIndex(AiPlayer* p) { return p ? p->index : 0; }
const Vec3* playerPosition(AiPlayer* p) { return p ? p->Position() : nullptr; }
bool isGoalkeeper(AiPlayer* p) { return p && p->team && p->team->goalkeeper == p; }
AiPlayer* teamGoalkeeper(int32_t team) {
  const AiTeam* t = TEAM_get(team);
  return t ? t->goalkeeper : nullptr;
}
int32_t humanCount(int32_t team) {
  const AiTeam* t = TEAM_get(team);
  return t ? t->humanCount : 0;
}
float bodySize(AiPlayer* p) {
  const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
  // A missing sheet entry or a height of 0 or less gives 178, so the result is above zero.
  return e && e->height > 0 ? static_cast<float>(e->height) : 178.0f;
}
bool inOwnThird(AiPlayer* p) {
  if (!p || !p->team) return false;
  const float z = p->Position()->z;
  return p->team->side == 1 ? z > g_fieldGeometry.thirdLineZ[1] : z < g_fieldGeometry.thirdLineZ[0];
}

bool playersReady() { return TEAM_getPlayer(0, 0)->team != nullptr; }

// A controller given to a side starts afresh: no set-piece value, its preset read again.
void controllerAssigned(uint32_t controller) {
  HumanController* slot = CONTROLLER_get(static_cast<int>(controller));
  if (!slot) return;
  slot->setPieceValue = 0;
  CONTROLLER_loadPreset(slot);
}

}  // namespace

// True means the step is finished. False covers unknown steps, but also the two that do their
// share here and leave the rest to others, so it doesn't mean that nothing ran.
bool PLAYERS_runEngineStep(int32_t step, int32_t a, int32_t b) {
  switch (step) {
    case AI_STEP_CREATE_PLAYERS: AI_createTeams(); return true;
    case AI_STEP_INIT_ACTION_TABLES: CONTROL_initAll(); return false;  // the other tables are the actions'
    case AI_STEP_INIT_MOVE_GROUPS: MOVEGROUP_initShared(); return true;
    case AI_STEP_BUILD_TEAMS:
      TEAM_setupFromSheet(0, TEAM_PLAYERS);
      TEAM_setupFromSheet(1, TEAM_PLAYERS);
      return true;
    case AI_STEP_TEAM_RESET_PLAYERS: TEAM_resetPlayers(a); return true;
    case AI_STEP_TEAM_SET_SIDE: TEAM_setSide(a, b); return true;
    case AI_STEP_CONTROL_UPDATE_ALL: CONTROL_updateAll(); return true;
    case AI_STEP_TEAM_UPDATE: TEAM_update(a); return true;
    case AI_STEP_TEAM_UPDATE_MOVEMENT: TEAM_updateMovement(a); return true;
    case AI_STEP_TEAM_RUN_BRAINS: TEAM_runPlayerBrains(a); return true;
    case AI_STEP_TEAM_RUN_THINK: TEAM_runPlayerThink(a); return true;
    case AI_STEP_HANDLE_INJURIES: TEAM_handleInjuries(); return true;
    case AI_STEP_STAMINA_ALL:
      TEAM_updateStamina(TEAM_get(0), a);
      TEAM_updateStamina(TEAM_get(1), a);
      return true;
    case AI_STEP_RELEASE_ALL: AI_destroyTeams(); return false;  // the rest is released elsewhere
    default: return false;
  }
}

// False leaves *out unwritten, so read it only after true. A missing team or sheet is answered
// with 0 and true.
bool PLAYERS_queryInt(int32_t query, int32_t arg, int32_t* out) {
  switch (query) {
    case AI_Q_TEAM_HAS_PLAYERS: {
      const AiTeam* t = TEAM_get(arg);
      *out = t && t->playerCount > 0 ? 1 : 0;
      return true;
    }
    case AI_Q_TEAM_FORFEITED: {
      const TeamSheet* s = TEAMSHEET_get(arg);
      *out = s ? s->forfeited : 0;
      return true;
    }
    case AI_Q_SHEET_TEAM_ID: {
      const TeamSheet* s = TEAMSHEET_get(arg);
      *out = s ? s->teamId : 0;
      return true;
    }
    case AI_Q_SHEET_GOALS: {
      const TeamSheet* s = TEAMSHEET_get(arg);
      *out = s ? s->stats[4] : 0;
      return true;
    }
    case AI_Q_SHEET_EARLIER_GOALS: {
      const TeamSheet* s = TEAMSHEET_get(arg);
      *out = s ? s->earlierLegGoals : 0;
      return true;
    }
    default: return false;
  }
}

void PLAYERS_fillBallHooks(BallHooks* hooks) {
  if (!hooks) return;
  hooks->teamOf = teamIndex;
  hooks->indexOf = playerIndex;
  hooks->positionOf = playerPosition;
  hooks->isGoalkeeper = isGoalkeeper;
  hooks->inOwnThird = inOwnThird;
  hooks->bodySize = bodySize;
  hooks->teamGoalkeeper = teamGoalkeeper;
  hooks->humanCount = humanCount;
}

void PLAYERS_fillCommandHooks(AicmdHooks* hooks) {
  if (!hooks) return;
  hooks->playersReady = playersReady;
  hooks->controllerAssigned = controllerAssigned;
}

#include "match/ball/ball.h"
#include "match/determinism/command_stream.h"
#include "match/players/controllers.h"
#include "match/ball/field.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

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
  return e && e->height > 0 ? static_cast<float>(e->height) : 178.0f;
}
bool inOwnThird(AiPlayer* p) {
  if (!p || !p->team) return false;
  const float z = p->Position()->z;
  return p->team->side == 1 ? z > g_fieldGeometry.thirdLineZ[1] : z < g_fieldGeometry.thirdLineZ[0];
}


}  // namespace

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

// What the ball reads of the players and teams: their team and index, places, keepers and sizes. The
// ball and the players are one layer, so these read the player records directly; a null player (or one
// without a team) answers as nobody's.
#pragma once

#include <cstdint>

#include "match/ball/field.h"
#include "match/players/players.h"

namespace ballplayers {

inline int32_t teamOf(const AiPlayer* p) { return p && p->team ? p->team->index : 0; }
inline int32_t indexOf(const AiPlayer* p) { return p ? p->index : 0; }
inline bool isKeeper(const AiPlayer* p) { return p && p->team && p->team->goalkeeper == p; }
// Whether he stands in the half of the pitch his team defends (side 0 defends negative z).
inline bool inOwnHalf(const AiPlayer* p) {
  if (!p || !p->team) return false;
  const float z = p->Position()->z;
  return p->team->side == 1 ? z >= 0.0f : z < 0.0f;
}
// Whether he stands in the third of the pitch his team defends.
inline bool inOwnThird(const AiPlayer* p) {
  if (!p || !p->team) return false;
  const float z = p->Position()->z;
  return p->team->side == 1 ? z > g_fieldGeometry.thirdLineZ[1] : z < g_fieldGeometry.thirdLineZ[0];
}
inline AiPlayer* teamKeeper(int32_t team) {
  const AiTeam* t = TEAM_get(team);
  return t ? t->goalkeeper : nullptr;
}
inline int32_t humanCount(int32_t team) {
  const AiTeam* t = TEAM_get(team);
  return t ? t->humanCount : 0;
}
// His height in centimetres from the team sheet (178 when the sheet has none).
inline float bodySize(const AiPlayer* p) {
  const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
  return e && e->height > 0 ? static_cast<float>(e->height) : 178.0f;
}

}  // namespace ballplayers

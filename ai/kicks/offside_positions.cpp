// The offside positions noted when the ball leaves a player: the rules judge a receiver later against
// where he stood at that moment.
#include "ai/actions/interface.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/stoppages/situations.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/players/players.h"
#include "match/rules/rules.h"

namespace {

bool inOwnHalf(const AiPlayer* p) {
  const float z = p->Position()->z;
  return p->team->side == 1 ? z >= 0.0f : z < 0.0f;
}

bool takesKickOffOrThrowIn(const AiPlayer* p) {
  const int32_t s = p->actionState.state;
  return s == ACTIONSTATE_KICKOFF_TAKER || s == ACTIONSTATE_THROW_IN;
}

}  // namespace

void RULES_recordOffsidePositions(AiPlayer* passer) {
  RULES_clearOffsideRecords();
  const int32_t state = g_aiEngine.gameState;
  if (state == AI_GS_PENALTY || state == AI_GS_SHOOTOUT_KICK || RULES_offsideSwitchedOff()) return;
  // A throw-in's receiver may not be offside for a moment once settled.
  if (RULES_throwInExemptionRunning()) return;
  if (passer == nullptr || passer->team == nullptr) return;
  AiTeam* team = passer->team;
  // The side's player nearest the ball is, at an ordinary pass, the passer himself: the team analysis
  // found him so on this tick, before he kicked. Refusing to note anything when the nearest is the passer
  // would leave every pass without offside positions, so offside could never be given; only his half and
  // his restart matter.
  const AiPlayer* nearest = team->nearestToBall;
  if (nearest == nullptr || nearest->team == nullptr || inOwnHalf(nearest) || takesKickOffOrThrowIn(nearest)) return;
  int32_t written = 0;
  for (int32_t i = 0; i < TEAM_countedPlayers(team) && written < OFFSIDE_RECORDS; ++i) {
    AiPlayer* p = team->players[i];
    if (p == nullptr || p->actor == nullptr || p == g_ballSim.holder) continue;
    const float distance = AiPlayer::GetOffsideDistance(p);
    if (!(distance > -16.0f)) continue;
    g_rules.offside[written++] = {distance, *p->Position(), p};
  }
  // The line is held only when somebody was noted: an active line with an empty list would still stop
  // an advantage at the next touch by a player who merely stands beyond the line now.
  if (written > 0) {
    team->offsideFlag = 1;
    MATCHEVENT_fire(MEV_OFFSIDE_POSITIONS, nullptr);
  }
}

// Each team's action states for a new game state: who takes a kick-off, a throw-in, a penalty or a
// shoot-out kick, the set-play roles at corners and free kicks, and everybody idling in the stoppages.
#include <algorithm>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/team/interface.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/squads/formation.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/setpieces/restart.h"
#include "match/rules/rules.h"
#include "match/setpieces/setplay.h"
#include "match/squads/team_sheet.h"

namespace {



// A null team counts as zero players, so the loops below need no null check of their own, and the
// clamp keeps a bad playerCount from running past the players array.
int32_t activeCount(const AiTeam* t) { return t ? std::clamp(t->playerCount, 0, TEAM_PLAYERS) : 0; }
int32_t stateOf(const AiPlayer* p) { return p->actionState.state; }

void keeperStoppage(AiTeam* t) {
  if (t->goalkeeper) GK_takeStoppagePosition(t->goalkeeper);
}
// Unlike keeperStoppage this accepts a null team, because defaultRoles passes t->opponent
// unchecked.
void keeperResume(AiTeam* t) {
  if (t && t->goalkeeper) GK_resumePlay(t->goalkeeper);
}

void startWithBall(AiPlayer* p) {
  if (p) KEEPER_startSetPieceKick(p);
}

// The halfway line itself counts as own half for both sides: a spot at z = 0 gives true whichever
// way the team plays.
bool inOwnHalf(const AiTeam* t, const Vec3& spot) { return t->side == 0 ? spot.z <= 0.0f : spot.z >= 0.0f; }

// Everybody stands, the keepers play on and the taker starts the restart with the ball: a free kick
// without a routine, and the default roles when the routine is missing.
void defaultRoles(AiTeam* t, AiPlayer* taker) {
  // Role 0, the keeper, is left out here and handled by keeperResume. The taker has to come last,
  // since standing everybody afterwards would overwrite his kick state.
  TEAM_setStateAll(t->index, ACTIONSTATE_STAND, SKIP_NOBODY, 0);
  TEAM_setStateAll(t->index ^ 1, ACTIONSTATE_STAND, SKIP_NOBODY, 0);
  keeperResume(t);
  keeperResume(t->opponent);
  startWithBall(taker);
}

void setPlayRestart(AiTeam* t, int32_t state) {
  AiEngineState& e = g_aiEngine;
  SetPieceRestart& r = g_setPieceRestart;
  // A routine marked for reuse is kept and only its roles are rebuilt around the current spot; no
  // random numbers are drawn and the ball is not moved.
  if (r.reuse && r.setPlay) {
    RESTART_rebuildRoles(&e.restartSpot);
  } else {
    if (state == AI_GS_CORNER) {
      // Two draws from the simulation's random stream, giving 0 to 3 and then 0 or 1. Their number
      // and order affect every later draw, so they must stay the same for a match to replay
      // identically.
      r.variantA = SIMRAND_get() & 3;
      r.variantB = SIMRAND_get() & 1;
    } else {
      r.variantA = r.variantB = -1;
    }
    SetPlay* sp = RESTART_chooseSetPlay(state);
    if (sp && state == AI_GS_FREEKICK) {
      // The routine's ball point, mirrored into the corner of the pitch the kick is taken in.
      Vec3 spot = sp->spot;
      // With the kick given at x = -500, z = 2000, a routine point of x = 600, z = 1800 becomes x
      // = -600, z = 1800. The restart spot and the ball both move there before the roles are built
      // from that spot.
      if (e.restartSpot.x < 0.0f) spot.x = -spot.x;
      if (e.restartSpot.z < 0.0f) spot.z = -spot.z;
      e.restartSpot = spot;
      BALL_placeAt(&spot, false);
    }
    RESTART_buildRoles(sp, &e.restartSpot);
  }
  // Tested after both branches, on the shared record rather than on sp, so it covers whatever the
  // role building left there.
  if (!r.setPlay) {
    RESTART_clearRoles();
    AiPlayer* taker = e.restartTaker;
    if (!taker) {
      // True when exactly one coordinate is negative, so diagonally opposite corners share a
      // taker: x < 0 with z > 0 asks for kind 1, x < 0 with z < 0 for kind 0. A free kick asks for
      // kind 2.
      const bool right = (e.restartSpot.x < 0.0f) != (e.restartSpot.z < 0.0f);
      taker = TEAM_getKickTaker(t->index, state == AI_GS_CORNER ? (right ? 1 : 0) : 2);
    }
    defaultRoles(t, taker);
    return;
  }
  RESTART_assignRoles(t->index);
  RESTART_startRoles();
}

void freeKick(AiTeam* t) {
  AiEngineState& e = g_aiEngine;
  // This choice stands only if the kick goes without a routine; otherwise the designated free-kick
  // taker replaces it below.
  e.restartTaker = TEAM_findNearestPlayer(&e.restartSpot, t->index, SKIP_NOBODY, nullptr);
  const bool forfeited = TEAMSHEET_isForfeited(0) || TEAMSHEET_isForfeited(1);
  if (forfeited || inOwnHalf(t, e.restartSpot) || !RESTART_isInZone(&e.restartSpot)) {
    // No routine here: the nearest player takes it. The last corner's or free kick's routine leaves
    // the record, or this kick would read as one of its kind.
    g_setPieceRestart.setPlay = nullptr;
    RESTART_clearRoles();
    defaultRoles(t, e.restartTaker);
    return;
  }
  e.restartTaker = TEAM_getKickTaker(t->index, 2);
  setPlayRestart(t, AI_GS_FREEKICK);
}

}  // namespace

void RESTART_clearKickCountdowns() { g_aiEngine.restartKickCountdown = 0; }

// The two filters are independent and either one spares a player. Zero is a real role, the
// keeper's, so only SKIP_NOBODY turns a filter off.
void TEAM_setStateAll(int32_t team, int32_t state, int32_t skipState, int32_t skipRole) {
  const AiTeam* t = TEAM_get(team);
  for (int32_t i = 0; i < activeCount(t); ++i) {
    AiPlayer* p = t->players[i];
    if (!p) continue;
    if (skipState != SKIP_NOBODY && stateOf(p) == skipState) continue;
    if (skipRole != SKIP_NOBODY && p->role == skipRole) continue;
    AiPlayer::SetActionState(p, state, false, 0, 0);
  }
}

// Players already idling are left untouched, and a keeper is idled only out of
// ACTIONSTATE_KEEPER_PLAY. A player dribbling or trapping goes through ACTION_releaseBallState
// instead of being set to idle directly, unless keepBallRole names his role.
void TEAM_sendToIdle(int32_t team, int32_t keepRole, int32_t keepBallRole) {
  const AiTeam* t = TEAM_get(team);
  for (int32_t i = 0; i < activeCount(t); ++i) {
    AiPlayer* p = t->players[i];
    if (!p || stateOf(p) == ACTIONSTATE_IDLE_WALK) continue;
    if (keepRole != SKIP_NOBODY && p->role == keepRole) continue;
    if (p->role == 0 && stateOf(p) != ACTIONSTATE_KEEPER_PLAY) continue;
    if (stateOf(p) == ACTIONSTATE_DRIBBLE || stateOf(p) == ACTIONSTATE_TRAP) {
      if (keepBallRole != SKIP_NOBODY && p->role == keepBallRole) continue;
      ACTION_releaseBallState(p);
      continue;
    }
    AiPlayer::SetActionState(p, ACTIONSTATE_IDLE_WALK, false, 0, 0);
  }
}

void TEAM_placeAtFormation(int32_t team, int32_t formationState, bool keepDistance) {
  const AiTeam* t = TEAM_get(team);
  for (int32_t i = 0; i < activeCount(t); ++i) {
    AiPlayer* p = t->players[i];
    Vec3 place;
    // A player without a place in this formation state keeps his present target; place is read
    // only after the lookup succeeds.
    if (!p || !FormationBE::GetPlayerPlace(formationState, p, &place)) continue;
    AiPlayer::SetMoveTarget(p, &place);
    if (keepDistance) PLAYER_keepRestartDistance(p);
  }
}

void TEAM_setupRestart(int32_t team) {
  AiTeam* t = TEAM_get(team);
  if (!t) return;
  AiEngineState& e = g_aiEngine;
  const bool restartSide = e.restartTeam == team;
  g_setPieceRestart.restartReady = 0;
  switch (e.gameState) {
    case AI_GS_KICKOFF:
      // The whole team is set first so that the taker and his partner can then be given their own
      // states.
      TEAM_setStateAll(team, ACTIONSTATE_PLAY, SKIP_NOBODY, SKIP_NOBODY);
      if (restartSide) {
        AiPlayer* taker = nullptr;
        AiPlayer* partner = nullptr;
        FormationBE::FindKickOffPair(team, &taker, &partner);
        AiPlayer::SetActionState(taker, ACTIONSTATE_KICKOFF_TAKER, false, 1, 0);
        AiPlayer::SetActionState(partner, ACTIONSTATE_KICKOFF_PARTNER, false, 1, 0);
      }
      return;
    case AI_GS_THROWIN:
      t->lossPlayer = nullptr;
      TEAM_setStateAll(team, ACTIONSTATE_FACE_BALL, SKIP_NOBODY, 0);
      if (restartSide) AiPlayer::SetActionState(t->throwInTaker, ACTIONSTATE_THROW_IN, false, 1, 0);
      return;
    case AI_GS_CORNER:
      if (restartSide) setPlayRestart(t, AI_GS_CORNER);
      return;
    case AI_GS_GOALKICK:
      if (restartSide && t->goalkeeper) KEEPER_startSetPieceKick(t->goalkeeper);
      return;
    case AI_GS_PENALTY:
    case AI_GS_SHOOTOUT_KICK:
      TEAM_setStateAll(team, ACTIONSTATE_PLAY, SKIP_NOBODY, SKIP_NOBODY);
      // The side facing the kick overrides its keeper's state after the team-wide change above.
      if (!restartSide) {
        keeperStoppage(t);
      } else if (e.gameState == AI_GS_PENALTY) {
        AiPlayer::SetActionState(TEAM_getKickTaker(team, 3), ACTIONSTATE_PENALTY_TAKER_B, false, 1, 0);
      } else {
        const int32_t i = g_rules.shootout.kickerIndex[team];
        // An index outside the team, such as -1, falls back to player 0.
        AiPlayer::SetActionState(TEAM_getPlayer(team, i >= 0 && i < TEAM_PLAYERS ? i : 0), ACTIONSTATE_PENALTY_TAKER,
                                 false, 1, 0);
      }
      return;
    case AI_GS_FREEKICK:
      // The other side's call does nothing here; defaultRoles reaches both teams from the taking
      // side's call.
      if (restartSide) freeKick(t);
      return;
    case AI_GS_STOPPAGE:
    case AI_GS_PERIOD_START:
    case AI_GS_PERIOD_OVER:
    case AI_GS_DRAW:
    case AI_GS_LEVEL:
    case AI_GS_WON:
    case 19:
      TEAM_sendToIdle(team, 0, SKIP_NOBODY);
      return;
    case AI_GS_SETPIECE_A:
      // No role is spared, so a keeper in play idles too, unlike in the stoppages above.
      TEAM_sendToIdle(team, SKIP_NOBODY, SKIP_NOBODY);
      return;
    case AI_GS_SETPIECE_B: {
      const AiPlayer* defender = g_rules.foul.defender;
      // The defender's team spares his role instead of the keeper's; the other team spares its
      // keeper.
      if (defender && defender->team == t)
        TEAM_sendToIdle(team, defender->role, SKIP_NOBODY);
      else
        TEAM_sendToIdle(team, 0, SKIP_NOBODY);
      return;
    }
    default:
      keeperStoppage(t);
      return;
  }
}

namespace {
// Both teams' places are laid out once per change of state, before the first team's roles.
int32_t s_layoutTick = -1, s_layoutState = -1;
}  // namespace

void RESTART_matchStart() {
  FormationBE::Clear();
  RESTART_reset();
  // Forgetting the last layout forces a fresh one even if the new match reaches the same tick and
  // state as the old one.
  s_layoutTick = s_layoutState = -1;
}

void RESTART_setupTeam(int32_t team) {
  // Call team 0 first. It lays out both teams and stores, say, tick 500 with the state; team 1
  // then finds both equal and goes straight to its roles. Team 0 repeats the layout on every call,
  // so calling it second would redo the shapes after team 1 had taken its roles.
  if (s_layoutTick != g_aiEngine.stateChangeTick || s_layoutState != g_aiEngine.gameState || team == 0) {
    // The team brain starts every player's duty afresh and lays the shapes out for the restart.
    if (g_aiEngine.gameState != AI_GS_IN_PLAY) AIManager::RestartReset();
    FormationBE::SetupForRestart(g_aiEngine.gameState);
    s_layoutTick = g_aiEngine.stateChangeTick;
    s_layoutState = g_aiEngine.gameState;
  }
  TEAM_setupRestart(team);
}

void RESTART_release() {
  SETPLAY_freeLibrary();
  FormationBE::Release();
}

// The team passes of every update and the per-player brain steps: the action state, the timed
// callback, keeping clear of a restart, and fitness. Goalkeepers think less often while the ball is far.
#include <cmath>

#include "foundation/system/tunable.h"
#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "match/ball/ball.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/subs.h"

namespace {

int32_t now() { return g_aiEngine.matchTick; }

}  // namespace

void TEAM_updateMovement(int32_t team) {
  AiTeam* t = TEAM_get(team);
  if (!t) return;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    PLAYER_updateLookAndIdles(t->players[i]);
    PLAYER_updateBody(t->players[i]);
  }
}

void TEAM_runPlayerThink(int32_t team) {
  AiTeam* t = TEAM_get(team);
  if (!t) return;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    PLAYER_separateFromOthers(p);
    ENV_collidePlayer(p);
  }
  // The play log's tally of bodies left too close, once both sides have had their pass.
  if (team == 1) SPACING_countTick();
}

void TEAM_applyPracticeLayout(int32_t team) {
  const AiEngineState& e = g_aiEngine;
  if (e.practiceMode < 2 || e.practiceMode > 4) return;
  AiTeam* t = TEAM_get(team);
  if (!t) return;
  const int32_t keep = team == 1 ? e.practicePlayersCpu : e.practicePlayers;
  // A lone computer opponent (or none) in modes 3 and 4 keeps his players parked beside the pitch.
  const bool park = team == 1 && keep <= 1 && e.practiceMode != 2;
  int32_t gathered[TEAM_PLAYERS];
  int32_t count = 0;
  for (int32_t j = 0; j < TEAM_countedPlayers(t); ++j) {
    AiPlayer* p = t->players[j];
    if (p->role == 0 || j < keep) continue;
    if (park)
      AiPlayer::ParkOffPitch(p);
    else
      gathered[count++] = p->playerId;
  }
  while (count > 0) TEAM_removePlayer(team, gathered[--count]);
}

void TEAM_runPlayerBrains(int32_t team) {
  AiTeam* t = TEAM_get(team);
  if (!t) return;
  TEAM_applyPracticeLayout(team);
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (p->role != 0)
      PLAYER_think(p);
    else
      GK_brainTick(p);
  }
  TEAM_recoverBench(team);
}

namespace {

Tunable<int32_t> kDebugTask{"DEBUG_TASK"};

// The debug layouts: with "ONE_ON_ONE" everybody but player 6 waits behind his own goal in play; with
// "DEBUG_TASK" everybody but team 0's player 6 waits there with his goalkeeper.
void debugLayouts(AiPlayer* p) {
  const AiEngineState& e = g_aiEngine;
  const int32_t task = kDebugTask.Get();
  if (!p->team || !p->actor || (task == 0 && e.oneOnOne != 1)) return;
  const Vec3 behind{0.0f, 0.0f, 2.0f * g_fieldGeometry.goalLineZ[p->team->side == 1 ? 1 : 0]};
  if (task == 0) {
    if (e.gameState == AI_GS_IN_PLAY && p->index != 6) BODY_setPosition(p->actor, &behind);
  } else if (!(p->team->index == 0 && p->index == 6)) {
    BODY_setPosition(p->actor, &behind);
    if (AiPlayer* k = p->team->goalkeeper; k && k->actor) BODY_setPosition(k->actor, &behind);
  }
}

}  // namespace

void PLAYER_think(AiPlayer* p) {
  if (!p) return;
  g_aiEngine.thinkingPlayer = p;
  debugLayouts(p);
  PLAYER_runActionState(p);
  PLAYER_fitnessTick(p);
}

bool PLAYER_isKeeperThinkDue(AiPlayer* p) {
  if (g_aiEngine.gameState == AI_GS_STOPPAGE) return true;
  const float d = std::sqrt(MATH_distSqXZ(p->Position(), &g_ballSim.livePos));
  const float l = g_fieldGeometry.halfLength;
  if (now() < p->keeperThinkTick) return d < l - 288.0f;
  p->keeperThinkTick = static_cast<int32_t>(static_cast<float>(now()) + (l > 0.0f ? d / (2.0f * l) * 300.0f : 0.0f));
  return true;
}

void PLAYER_keeperThink(AiPlayer* p) {
  if (!p) return;
  g_aiEngine.thinkingPlayer = p;
  if (!PLAYER_isKeeperThinkDue(p)) return;
  GK_countdownStep(p);
  GK_tickDelayedReaction(p);
  PLAYER_runActionState(p);
  PLAYER_fitnessTick(p);
}

void PLAYER_runActionState(AiPlayer* p) {
  if (!p) return;
  const bool drill = (g_aiEngine.engineFlags & AI_EF_DRILL_PAUSE) != 0;
  if (p->stateUpdateFn) {
    if (!drill) p->stateUpdateFn(p);
  } else if (!drill) {
    PLAYER_standInAction(p);
  }
  if (p->timedCallback && p->timedCallbackTick <= now()) {
    // Cleared before it runs, so that the callback may set a new one.
    void (*fn)(AiPlayer*) = p->timedCallback;
    p->timedCallbackTick = -1;
    p->timedCallback = nullptr;
    fn(p);
  }
  // The row is looked up again: a change of state made by the update counts.
  if (p->actor && !(ACTION_stateFlags(p) & ACTIONFLAG_OWN_ACCEL))
    p->actor->acceleration = 0.4f;
  if (g_aiEngine.gameState != AI_GS_IN_PLAY && !drill) PLAYER_keepRestartDistance(p);
}

void PLAYER_keepRestartDistance(AiPlayer* p) {
  if (!p || !p->actor || !p->team) return;
  const int32_t gs = g_aiEngine.gameState;
  const Vec3 pos = p->actor->position;
  Vec3 target = p->actor->moveTarget;
  const Vec3& s = g_aiEngine.restartSpot;
  const int32_t st = p->actionState.state;
  if (gs == AI_GS_IN_PLAY || gs == AI_GS_THROWIN) return;
  if (gs == AI_GS_KICKOFF && !(p->team->side == 1 ? pos.z >= 0.0f : pos.z < 0.0f)) return;
  if (gs == AI_GS_GOALKICK || ((gs == AI_GS_PENALTY || gs == AI_GS_SHOOTOUT_KICK) && st != 11 && st != 12)) {
    if (p->role == 0) return;
    FIELD_keepOutOfPenaltyArea(g_ballSim.livePos.z > 0.0f, &pos, &target);
    BODY_setMoveTarget(p->actor, &target, 1);
    return;
  }
  const bool restartTeam = p->team->index == g_aiEngine.restartTeam;
  if (restartTeam && !(gs == AI_GS_KICKOFF && st == 3)) return;
  if (!(g_aiEngine.engineFlags & AI_EF_RESTARTED) || st == 46) return;
  float r = 480.0f;
  const AiPlayer* taker = g_aiEngine.restartTaker;
  if (gs == AI_GS_FREEKICK && taker) {
    const float a = AiPlayer::GetHeadingToBall(taker);
    const float b = AiPlayer::GetHeadingToPlayer(taker, p);
    const float d = std::fabs(ANGLE_wrap(a - b));
    // Behind the taker the distance grows to twice the circle straight behind him.
    if (d > 0.25f) r = d * 4.0f * 480.0f;
  }
  if (g_aiEngine.engineFlags & AI_EF_PERIOD_ENDED) r += 32.0f;
  const float dx = pos.x - s.x, dz = pos.z - s.z;
  const float dist = std::sqrt(dx * dx + dz * dz);
  if (dist < r) {
    Vec3 out{s.x + r + 48.0f, s.y, s.z};
    if (dist > 0.0f) out = {s.x + dx / dist * (r + 48.0f), s.y, s.z + dz / dist * (r + 48.0f)};
    AiPlayer::SetDesiredSpeed(p, 3.0f);
    BODY_setMoveTarget(p->actor, &out, 1);
    return;
  }
  const float ex = target.x - pos.x, ez = target.z - pos.z;
  const float qa = ex * ex + ez * ez;
  if (qa <= 0.0f) return;
  const float qb = 2.0f * (dx * ex + dz * ez);
  const float qc = dx * dx + dz * dz - r * r;
  const float disc = qb * qb - 4.0f * qa * qc;
  if (disc < 0.0f) return;
  const float root = std::sqrt(disc);
  float t0 = (-qb - root) / (2.0f * qa), t1 = (-qb + root) / (2.0f * qa);
  if (t0 < 0.0f && t1 < 0.0f) return;
  if (t0 < 0.0f) t0 = t1;
  if (t1 < 0.0f) t1 = t0;
  const float t = t0 < t1 ? t0 : t1;
  if (t < 1.0f) {
    const Vec3 stop{pos.x + t * ex, 0.0f, pos.z + t * ez};
    BODY_setMoveTarget(p->actor, &stop, 1);
  }
}

bool PLAYER_isClearOfRestart(const AiPlayer* p) {
  const Vec3& s = g_aiEngine.restartSpot;
  const Vec3* pos = p->Position();
  const float r = g_aiEngine.gameState == AI_GS_THROWIN ? 192.0f : 480.0f;
  return r <= MATH_approxDist2D(s.x - pos->x, s.z - pos->z);
}

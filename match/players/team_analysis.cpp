// The per-tick team analysis. The expensive searches run for the analysed team of this update only, so
// each team's key players are refreshed every second tick; the bookkeeping runs for both every tick.
#include <cmath>

#include "ai/team/interface.h"
#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/rules/rules.h"


namespace {

int32_t g_arrivalTick[2] = {0, 0};

int32_t now() { return g_aiEngine.matchTick; }
bool isOf(const AiPlayer* p, const AiTeam* t) { return p && p->team == t; }
float ownGoalLine(const AiTeam* t) { return g_fieldGeometry.goalLineZ[t->side == 1 ? 1 : 0]; }
float otherGoalLine(const AiTeam* t) { return g_fieldGeometry.goalLineZ[t->side == 1 ? 0 : 1]; }

bool offsideEnabled() { return !RULES_offsideSwitchedOff(); }

}  // namespace

void TEAM_setBallArrivalTick(int32_t team, int32_t tick) {
  if (team == 0 || team == 1) g_arrivalTick[team] = tick;
}

int32_t TEAM_ticksToBall(int32_t team) {
  if (g_ballSim.holder) return -1;
  if (team != 0 && team != 1) return -1;
  return g_arrivalTick[team] - now();
}

float TEAM_computeOffsideLine(int32_t team) {
  const AiTeam* t = TEAM_get(team);
  if (!t) return 0.0f;
  // s x z grows toward the team's own goal.
  const float s = t->side == 1 ? 1.0f : -1.0f;
  float first = 0.0f, second = 0.0f;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    const float v = s * t->players[i]->Position()->z;
    if (v > second) {
      second = v;
      if (second > first) {
        const float x = first;
        first = second;
        second = x;
      }
    }
  }
  const float bz = g_ballSim.livePos.z;
  return s * bz > second ? bz : s * second;
}

int32_t TEAM_getOffsideLine(int32_t attackingTeam, float* out) {
  const AiTeam* t = TEAM_get(attackingTeam);
  if (out && t && t->opponent) *out = t->opponent->offsideLine;
  return 1;
}

void TEAM_refreshDefensiveLines() {
  for (int32_t i = 0; i < 2; ++i) {
    AiTeam* t = TEAM_get(i);
    t->lastDefender = TEAM_findNearestInZ(ownGoalLine(t), i, 0);
    t->offsideLine = TEAM_computeOffsideLine(i);
  }
}

void TEAM_findBallPathPlayer(AiTeam* t) {
  t->ballPathPlayer = nullptr;
  if (g_ballSim.holder || isOf(g_ballSim.prevHolder, t) || g_ballSim.speedXZ < 15.0f) return;
  Vec3 p;
  BALL_getFuturePos(20, true, &p);
  const Vec3& b = g_ballSim.livePos;
  // A ball that will not move in those ticks has no path to stand in.
  if (std::fabs(p.x - b.x) < 0.2f && std::fabs(p.z - b.z) < 0.2f) return;
  float best = g_fieldGeometry.length;
  for (int32_t i = 1; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    if (MATH_distSqXZ(q->Position(), &b) > 720.0f * 720.0f) continue;
    float u = 0.0f, d = 0.0f;
    AIMATH_projectOntoLine(&b, &p, q->Position(), &u, &d);
    if (u >= 0.0f && u <= 1.0f && d < best) {
      best = d;
      t->ballPathPlayer = q;
    }
  }
}

void TEAM_updateOffsideFlag(AiTeam* t) {
  AiPlayer* m = t->mostAdvanced;
  const AiPlayer* d = t->opponent ? t->opponent->lastDefender : nullptr;
  if (!m || !d) return;
  const int32_t gs = g_aiEngine.gameState;
  if (gs != AI_GS_GOALKICK && gs != AI_GS_FREEKICK && gs != AI_GS_IN_PLAY) return;
  if (!offsideEnabled()) return;
  if (g_ballSim.holder == m) return;
  const float z = m->Position()->z;
  if (t->side == 1 ? z >= 0.0f : z < 0.0f) return;
  // Side 0 attacks toward +z.
  const float dz = d->Position()->z;
  const bool beyond = t->side == 1 ? z <= dz : z >= dz;
  const AiPlayer* h = g_ballSim.holder;
  if (beyond && (!h || isOf(h, t))) t->offsideFlag = 1;
}

int32_t TEAM_getPossessionOwner(const AiTeam* t) {
  if (g_aiEngine.gameState != AI_GS_IN_PLAY) return g_aiEngine.restartTeam == t->index ? 1 : 2;
  const AiPlayer* h = g_ballSim.holder ? g_ballSim.holder : g_ballSim.animHolder;
  if (h) return isOf(h, t) ? 1 : 2;
  AiPlayer* lt = g_ballSim.lastToucher;
  if (lt && ACTION_isDribbleControlled(lt)) return isOf(lt, t) ? 1 : 2;
  return 0;
}

bool TEAM_isPossessionState(const AiTeam* t, int32_t state) { return t && t->possessionState == state; }

namespace {

// What a team's claim to a ball nobody holds rests on.
enum class Claim {
  kNone,
  kHeld,       // its possession state names it
  kKickWon,    // its last kick reached the point the ball prediction marks for it
  kKept,       // it had the ball before the ball came loose
  kLooseBall,  // it touched the loose ball last and gets there long before the opponents
};

Claim claimOf(const AiTeam* t) {
  if (t->possessionState == POSSESSION_OURS) return Claim::kHeld;
  if (t->possessionState != POSSESSION_NOBODY) return Claim::kNone;
  const AiPlayer* k = g_ballSim.kicker;
  bool judgeByTicks = false;
  if (k && k->role != 0 && (g_ballSim.kickStyle != 0x80 || g_ballSim.kickKind == 4)) {
    // The kick is complete once the ball reaches the point the prediction marks for it.
    const int16_t slot = g_ballSim.ring.eventTick[BALL_EV_FIRST_BOUNCE];
    if (slot == -1 || slot == g_ballSim.flightAge) {
      if (isOf(k, t)) return Claim::kKickWon;
      judgeByTicks = true;
    }
  }
  if (!judgeByTicks && t->previousPossessionState == POSSESSION_OURS) return Claim::kKept;
  if (!isOf(g_ballSim.lastToucher, t)) return Claim::kNone;
  const int32_t a = TEAM_ticksToBall(t->index);
  const int32_t b = t->opponent ? TEAM_ticksToBall(t->opponent->index) : -1;
  return a >= 0 && a < 20 && (b < 0 || b - a > 50) ? Claim::kLooseBall : Claim::kNone;
}

}  // namespace

bool TEAM_hasPossession(AiTeam* t) {
  if (!t) return false;
  const Claim c = claimOf(t);
  if (c == Claim::kNone) return false;
  AiTeam* o = t->opponent;
  // The loose-ball test holds for a side only while its opponent still has the ball from before or from
  // its kick. Both cannot be on the ball (each would take up its attacking shape and nobody would
  // defend): the side that touched the ball since and reaches it first has it.
  if ((c == Claim::kKickWon || c == Claim::kKept) && o && claimOf(o) == Claim::kLooseBall) return false;
  // Winning the ball, by a kick that came off or by reaching the loose ball first, makes it ours until it
  // changes hands, so that the side that lost it does not take it back when the test lapses. A loose ball
  // is won only once the opponents' state has caught up (team 0 is analysed before team 1): their own
  // change of state would overwrite the swap.
  const bool won = c == Claim::kKickWon || (c == Claim::kLooseBall && o && o->possessionState == POSSESSION_NOBODY);
  if (won && t->previousPossessionState == POSSESSION_THEIRS) {
    t->previousPossessionState = POSSESSION_OURS;
    if (o) o->previousPossessionState = POSSESSION_THEIRS;
  }
  return true;
}

bool TEAM_hasPossessionByIndex(int32_t team) { return TEAM_hasPossession(TEAM_get(team)); }

AiTeam* TEAM_getTeamInPossession() { return TEAM_hasPossession(TEAM_get(0)) ? TEAM_get(0) : TEAM_get(1); }

int32_t TEAM_getPossessionTime() { return TEAM_getTeamInPossession()->possessionTicks; }

bool TEAM_isFirstToBallDue(const AiTeam* t) {
  if (!t->firstToBall) return true;
  const AiPlayer* n = t->nearestToBall;
  const bool differs = n && n != t->firstToBall;
  if (differs && MATH_distSqXZ(n->Position(), &g_ballSim.livePos) < 144.0f * 144.0f) return true;
  const AiPlayer* lt = g_ballSim.lastToucher;
  if (!lt || isOf(lt, t)) {
    if (differs && now() % 7 == t->index) return true;
    if (g_ballSim.holder) return false;
    return TEAM_ticksToBall(t->index) > 30 && now() % 7 == t->index;
  }
  return differs && now() % 30 == t->index;
}

void TEAM_updatePossession(AiTeam* t) {
  const int32_t owner = TEAM_getPossessionOwner(t);
  if (owner == t->possessionState) {
    ++t->possessionStateTicks;
  } else {
    t->previousPossessionState = t->possessionState;
    t->possessionState = owner;
    t->possessionStateTicks = 0;
  }
  if (TEAM_hasPossession(t))
    ++t->possessionTicks;
  else
    t->possessionTicks = -1;
  if (t->possessionState != 0) {
    t->firstToBall = nullptr;
  } else if (TEAM_isFirstToBallDue(t)) {
    AiPlayer* r = CHASE_findFirstToBall(150.0f, nullptr, t->index);
    if (r && r != t->firstToBall) t->firstToBall = r;
  }
}

void TEAM_update(int32_t team) {
  AiTeam* t = TEAM_get(team);
  if (!t) return;
  TEAM_findBallPathPlayer(t);
  if (TEAM_countedPlayers(t) == 0) return;
  if (team == g_aiEngine.teamUpdateParity) {
    t->lastDefender = TEAM_findNearestInZ(ownGoalLine(t), team, 0);
    t->mostAdvanced = TEAM_findNearestInZ(otherGoalLine(t), team, 0);
    t->offsideLine = TEAM_computeOffsideLine(team);
    TEAM_findNearestPlayer(&g_fieldGeometry.goalCentre[t->side == 1 ? 1 : 0], team, 0, &t->ownGoalGuardDistance);
    // A high ball is judged where it first comes down, while it is still on its way there.
    const float top = std::fmax(g_ballSim.apexHeight, g_ballSim.livePos.y);
    const int32_t land0 = BALL_getLandingTick(0);
    const Vec3* rp = top > 120.0f && land0 > 0 && g_ballSim.flightAge < land0 / 2 ? BALL_getLandingPos(0)
                                                                                 : BALL_getLandingPos(1);
    const Vec3 r = rp ? *rp : g_ballSim.livePos;
    t->nearestToBall = TEAM_findNearestAvailable(&r, team, SKIP_NOBODY);
    if (!t->nearestToBall) t->nearestToBall = TEAM_findNearestPlayerAny(&r, team, SKIP_NOBODY, nullptr);
    AiPlayer* n = TEAM_findNearestAvailable(&r, team, 0);
    if (!n) n = t->nearestToBall;
    // A small margin keeps the chaser from flickering between two players at almost the same distance.
    if (!t->chaser) {
      t->chaser = n;
    } else if (n && t->chaser != n) {
      const Vec3* a = t->chaser->Position();
      const Vec3* b = n->Position();
      if (MATH_approxDist2D(a->x - b->x, a->z - b->z) > 128.0f) t->chaser = n;
    }
    AiPlayer* g = TEAM_findGoalSideDefender(team, 0);
    if (!g) g = TEAM_findNearestPlayerAny(&r, team, 0, nullptr);
    if (g) t->goalSideDefender = g;
    AiPlayer* h = g_ballSim.holder;
    t->onBallPlayer = h ? (isOf(h, t) ? h : t->goalSideDefender) : t->chaser;
  }
  if (!t->mostAdvanced) t->mostAdvanced = TEAM_findNearestInZ(otherGoalLine(t), team, 0);
  if (!t->lastDefender) t->lastDefender = TEAM_findNearestInZ(ownGoalLine(t), team, 0);
  const int32_t step = g_aiEngine.stepTicks > 0 ? g_aiEngine.stepTicks : 1;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    p->actionState.ticksInState += step;
    p->remainingMoveTicks = p->remainingMoveTicks > step ? p->remainingMoveTicks - step : 0;
    if (p->role == 0 && g_ballSim.holder == p) t->onBallPlayer = p;
  }
  t->offsideFlag = 0;
  TEAM_updateOffsideFlag(t);
  TEAM_updatePossession(t);
  if (t->controller) t->controller->Update();
}

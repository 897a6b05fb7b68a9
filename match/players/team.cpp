/*
 * Holds both teams, their players and their body records in fixed arrays, and answers searches
 * over them. AI_createTeams links these together and has to run before TEAM_setupFromSheet, which
 * fills the player objects from the sheet and settles the count that bounds later walks.
 * TEAM_setSide then puts a team's running state back to its starting values for a side of the
 * field. The distance searches other than the goal-side one pass a distance function to a single
 * shared walk. A team number other than 0 or 1 becomes a null team, which the searches answer with
 * no player.
 */
#include <cmath>
#include <cstring>

#include "ai/team/interface.h"
#include "ai/actions/interface.h"
#include "match/ball/ball.h"
#include "match/players/body_links.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/players/players.h"
#include "match/rules/officials.h"


AiTeam g_aiTeams[2];
AiPlayer g_aiPlayers[2][TEAM_PLAYERS];

namespace {

// The players' body records: fixed like the players, so only an animated body can fail to be made.
PlayerBody g_bodies[2][TEAM_PLAYERS];
// Each team's sideCell points at its entry here, and TEAM_setSide writes the new side through that
// pointer.
int32_t g_sideCells[2];

AiTeam* teamOf(int32_t team) { return team == 0 || team == 1 ? &g_aiTeams[team] : nullptr; }
const Vec3* ballPos() { return &g_ballSim.livePos; }

// A null player counts as skipped, so callers may read his other fields once this returns false.
bool skipped(const AiPlayer* p, int32_t skipRole) {
  return !p || p->searchExcluded || (skipRole != SKIP_NOBODY && p->role == skipRole);
}

// The common walk of the searches: dist answers a distance or a negative value to skip the player.
template <typename Dist>
AiPlayer* nearest(int32_t team, float bound, float* outBest, Dist dist) {
  const AiTeam* t = teamOf(team);
  float best = bound;
  AiPlayer* found = nullptr;
  if (t) {
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      AiPlayer* p = t->players[i];
      if (!p) continue;
      const float d = dist(p);
      if (d < 0.0f) continue;
      // The strict comparison keeps the first of equally near players in team order, so the order
      // of the players array decides ties.
      if (d < best) {
        best = d;
        found = p;
      }
    }
  }
  // When nobody qualifies this hands back the bound itself, so callers should check the returned
  // player before using the distance.
  if (outBest) *outBest = best;
  return found;
}

}  // namespace

// Numbers the players of both teams in one range: index 3 of team 1 becomes TEAM_PLAYERS + 3.
// PLAYER_byCode divides by TEAM_PLAYERS to get the team back and takes the remainder as the index.
int32_t PLAYER_code(const AiPlayer* p) {
  return p != nullptr && p->team != nullptr && p->index >= 0 && p->index < TEAM_PLAYERS
             ? p->team->index * TEAM_PLAYERS + p->index
             : -1;
}

AiPlayer* PLAYER_byCode(int32_t code) {
  return code >= 0 && code < 2 * TEAM_PLAYERS ? TEAM_getPlayer(code / TEAM_PLAYERS, code % TEAM_PLAYERS) : nullptr;
}

// Returns false at the first animation that cannot be made, before any controller or strategy
// exists. The bodies finished by then are already linked to their players, so the walk in
// AI_destroyTeams can release their animations.
bool AI_createTeams() {
  std::memset(static_cast<void*>(g_aiPlayers), 0, sizeof g_aiPlayers);
  std::memset(g_bodies, 0, sizeof g_bodies);
  for (int32_t i = 0; i < TEAM_PLAYERS; ++i) {
    for (int32_t t = 0; t < 2; ++t) {
      AiPlayer* p = &g_aiPlayers[t][i];
      g_aiTeams[t].players[i] = p;
      PlayerBody* body = &g_bodies[t][i];
      body->headTracking = 1;
      body->locomotionGroup = SEQUENCE_NONE;
      if (BODY_animated()) {
        body->anim = BODY_createAnimation();
        if (!body->anim) return false;
      }
      p->actor = body;
      p->sheetIndex = 0;
    }
  }
  g_sideCells[0] = 1;
  g_sideCells[1] = 0;
  for (int32_t t = 0; t < 2; ++t) {
    // The new players have no team until the sheets are read: a count left from an earlier match
    // would reach players with none.
    g_aiTeams[t].playerCount = 0;
    g_aiTeams[t].sideCell = &g_sideCells[t];
    TeamController::Create(&g_aiTeams[t]);
    STRATEGY_create(&g_aiTeams[t]);
  }
  return true;
}

void AI_destroyTeams() {
  for (int32_t t = 0; t < 2; ++t) {
    for (AiPlayer& p : g_aiPlayers[t]) {
      // The animation has to be released before the next two lines drop the pointers to it. The
      // cleared actor also makes a repeated call pass over the player.
      if (p.actor && p.actor->anim && BODY_animated()) BODY_destroyAnimation(p.actor->anim);
      if (p.actor) p.actor->anim = nullptr;
      p.actor = nullptr;
    }
    TeamController::Destroy(&g_aiTeams[t]);
    g_aiTeams[t].attackStrategy = nullptr;
    g_aiTeams[t].defenceStrategy = nullptr;
    g_aiTeams[t].controller = nullptr;
    g_aiTeams[t].sideCell = nullptr;
  }
}

// Needs the players made by AI_createTeams. The requested count is clamped to 0..TEAM_PLAYERS, so
// the loop cannot run past the players array.
void TEAM_setupFromSheet(int32_t team, int32_t count) {
  AiTeam* t = teamOf(team);
  TeamSheet* sheet = TEAMSHEET_get(team);
  if (!t || !sheet) return;
  if (count < 0) count = 0;
  if (count > TEAM_PLAYERS) count = TEAM_PLAYERS;
  t->opponent = teamOf(1 - team);
  t->playerCount = count;
  t->index = team;
  t->restartControlCount = 0;
  t->injuryCount = 0;
  t->presentationWord = 0;
  t->possessionStateTicks = 0;
  t->setupWord = 0;
  t->possessionTicks = -1;
  t->formationId = sheet->formationId;
  t->goalkeeper = nullptr;
  // Uses the side the team holds at the time of the call, as the starting spot of every player
  // reset below.
  const Vec3 bench = g_fieldGeometry.benchPoints[t->side == 1 ? 1 : 0];
  const int32_t entries = sheet->Count();
  int32_t j = 0;
  for (int32_t i = 0; i < entries && j < count; ++i) {
    const TeamSheetPlayer& e = sheet->players[i];
    // Substitutes take no player object, so j can fall behind i. If entry 3 is a substitute, entry
    // 4 fills player 3, whose sheetIndex stays 4 and still leads back to the right sheet entry.
    if (e.slot >= POSITION_SUB1) continue;
    AiPlayer* p = t->players[j];
    p->index = j;
    p->playerId = e.playerId;
    p->team = t;
    p->role = ROLE_UNASSIGNED;
    p->sheetIndex = i;
    AiPlayer::Reset(p, &bench, 8, false);
    AiPlayer::SetActionState(p, 3, false, 0, 0);
    if (e.slot == 0) t->goalkeeper = p;
    ++j;
  }
  // A sheet with fewer players than asked for leaves the team short.
  t->playerCount = j;
  MATCH_setSheetsState(1);
  LINEUP_rebuildForMatch(team);
  if (t->controller) t->controller->ClearContext();
}

void TEAM_setSide(int32_t team, int32_t side) {
  AiTeam* t = teamOf(team);
  if (!t) return;
  t->side = side;
  // These four start at the first player rather than null, while the pointers on the next line
  // start empty.
  t->onBallPlayer = t->nearestToBall = t->chaser = t->goalSideDefender = t->players[0];
  t->lastDefender = t->mostAdvanced = t->lossPlayer = t->firstToBall = nullptr;
  t->offsideLine = 0.0f;
  t->outfieldTouchFlag = 0;
  t->possessionHookFlag = 0;
  t->offsideFlag = 0;
  t->ownGoalGuardDistance = 0.0f;
  t->possessionStateTicks = 0;
  t->setupWord = 0;
  std::memset(t->words, 0, sizeof t->words);
  t->throwInTaker = nullptr;
  t->actionWord = -1;
  t->possessionTicks = -1;
  // Both teams start from a matching pair of states, 1 for team 0 and 2 for team 1. The previous
  // state is set equal to the current one, so a comparison of the two shows no change.
  t->possessionState = t->previousPossessionState = team == 0 ? 1 : 2;
  const Vec3 bench = g_fieldGeometry.benchPoints[side == 1 ? 1 : 0];
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    // Up to the first period the players are placed at the bench point of their side; in later
    // periods Reset gets no position.
    if (g_aiEngine.clock.currentPeriod <= 1) {
      AiPlayer::Reset(t->players[i], &bench, 8, false);
    } else {
      AiPlayer::Reset(t->players[i], nullptr, 0, false);
    }
  }
  if (t->sideCell) *t->sideCell = side;
  t->subSuggestionDirty = 0;
  t->subSuggestionIndex = -1;
  t->storedBaseLine = 0.0f;
  if (t->controller) t->controller->Reset();
  TeamStrategy::Init(team);
}

// Refreshes only the maximum speeds; positions and action states stay as they are.
void TEAM_resetPlayers(int32_t team) {
  if (AiTeam* t = teamOf(team))
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) AiPlayer::RefreshMaxSpeed(t->players[i]);
}

namespace {

void flushBodyCache(PlayerBody* b) {
  if (!b) return;
  // Counts the flush even for a body without an animation, so the counter moves on every call with
  // a body.
  ++b->cacheFlushes;
  if (b->anim && BODY_animated()) BODY_flushAnimationCache(b->anim);
}

}  // namespace

void TEAM_flushBodyCaches() {
  // Every body a cut-scene can have played on: the players and the three officials.
  for (auto& team : g_bodies)
    for (PlayerBody& b : team) flushBodyCache(&b);
  flushBodyCache(g_referee.body);
  for (Linesman& l : g_linesmen) flushBodyCache(l.body);
}

void TEAM_reviewMentality(int32_t team) {
  if (AiTeam* t = teamOf(team))
    if (t->controller) t->controller->UpdateMentality();
}

// Keeps outfieldTouchFlag up to date for both teams, as the ball is gained and otherwise. A gain
// clears the opponents' flag, and an outfield player sets his own team's.
void TEAM_updatePlayerOnBall(AiPlayer* p, bool gained) {
  if (!p || !p->team) return;
  AiTeam* t = p->team;
  AiTeam* o = t->opponent;
  const bool keeper = p == t->goalkeeper;
  if (gained) {
    if (o) o->outfieldTouchFlag = 0;
    // A goalkeeper clears his team's flag only when the ball had no previous holder; otherwise the
    // flag keeps its value.
    if (!g_ballSim.prevHolder) {
      t->outfieldTouchFlag = keeper ? 0 : 1;
    } else if (!keeper) {
      t->outfieldTouchFlag = 1;
    }
    return;
  }
  // This bit of the kick kind clears the flag for both teams, and the return keeps the
  // holding-time rule below from setting it again.
  if (g_ballSim.kickKind & 0x8) {
    t->outfieldTouchFlag = 0;
    if (o) o->outfieldTouchFlag = 0;
    return;
  }
  // The sub-step counter of the goalkeeper's action state: how long he has held the ball.
  if (keeper && p->actionState.ticksInState > 50) t->outfieldTouchFlag = 1;
}

uint8_t TEAM_isSubSuggestionDirty(int32_t team) { return teamOf(team) ? teamOf(team)->subSuggestionDirty : 0; }
void TEAM_setSubSuggestionDirty(int32_t team, uint8_t dirty) {
  if (AiTeam* t = teamOf(team)) t->subSuggestionDirty = dirty;
}
int32_t TEAM_getSubSuggestion(int32_t team) { return teamOf(team) ? teamOf(team)->subSuggestionIndex : -1; }
void TEAM_setSubSuggestion(int32_t team, int32_t index) {
  if (AiTeam* t = teamOf(team)) t->subSuggestionIndex = index;
}
void TEAM_clearFirstToBall() { g_aiTeams[0].firstToBall = g_aiTeams[1].firstToBall = nullptr; }
// offsideFlag is cleared only together with a set hook flag; without the hook it is left alone.
void TEAM_clearPossessionHook(int32_t team) {
  AiTeam* t = teamOf(team);
  if (t && t->possessionHookFlag) {
    t->possessionHookFlag = 0;
    t->offsideFlag = 0;
  }
}
void TEAM_setRestartTakerFlags(int32_t team, bool flag) {
  if (AiTeam* t = teamOf(team))
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) t->players[i]->restartPending = flag;
}
bool TEAM_hasRestartTaker(int32_t team) {
  const AiTeam* t = teamOf(team);
  if (!t) return false;
  // Outside match mode 0, a team without human players reports no taker even when one of its
  // players has restartPending set.
  if (TEAM_getMatchMode() != 0 && t->humanCount == 0) return false;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i)
    if (t->players[i]->restartPending) return true;
  return false;
}
// Positive z belongs to side 1 and the rest to side 0, so a ball exactly on z = 0 counts as in
// side 0's half.
bool TEAM0_isInOwnHalf(float z) { return z > 0.0f ? g_aiTeams[0].side == 1 : g_aiTeams[0].side == 0; }
int32_t TEAM_getMatchMode() { return g_aiEngine.practiceMode; }

// ---------------------------------------------------------------------------------------------------
// Searches

AiPlayer* TEAM_findNearestPlayer(const Vec3* point, int32_t team, int32_t skipRole, float* outDist) {
  float best = 0.0f;
  AiPlayer* p = nearest(team, 1e15f, &best, [&](AiPlayer* q) {
    return skipped(q, skipRole) || q->injured ? -1.0f : MATH_distSqXZ(q->Position(), point);
  });
  // The walk compares squared distances and the root is taken once at the end. With nobody found,
  // outDist becomes the root of 1e15, about 3.2e7.
  if (outDist) *outDist = std::sqrt(best);
  return p;
}

// Differs from TEAM_findNearestPlayer in that injured players can also be found.
AiPlayer* TEAM_findNearestPlayerAny(const Vec3* point, int32_t team, int32_t skipRole, float* outDist) {
  float best = 0.0f;
  AiPlayer* p = nearest(team, 1e15f, &best, [&](AiPlayer* q) {
    return skipped(q, skipRole) ? -1.0f : MATH_distSqXZ(q->Position(), point);
  });
  if (outDist) *outDist = std::sqrt(best);
  return p;
}

AiPlayer* TEAM_findNearestToBall(int32_t team, int32_t skipRole) {
  return nearest(team, 1e15f, nullptr, [&](AiPlayer* q) {
    return skipped(q, skipRole) || q->injured ? -1.0f : MATH_distSqXZ(q->Position(), ballPos());
  });
}

// Measures along z alone, so a player far away across the field can win. Injured players count
// too.
AiPlayer* TEAM_findNearestInZ(float z, int32_t team, int32_t skipRole) {
  return nearest(team, 1e15f, nullptr,
                 [&](AiPlayer* q) { return skipped(q, skipRole) ? -1.0f : std::fabs(z - q->Position()->z); });
}

AiPlayer* TEAM_findNearestFreeOutfield(const Vec3* point, int32_t team, int32_t skipRole) {
  const AiTeam* t = teamOf(team);
  // The function reads t->goalkeeper without a null check because nearest calls it only when the
  // team exists.
  return nearest(team, 1e15f, nullptr, [&](AiPlayer* q) {
    return skipped(q, skipRole) || q->injured || q->controller || q == t->goalkeeper
               ? -1.0f
               : MATH_distSqXZ(q->Position(), point);
  });
}

AiPlayer* TEAM_findNearestFree(const Vec3* point, int32_t team, int32_t skipRole) {
  return nearest(team, 1e18f, nullptr, [&](AiPlayer* q) {
    return skipped(q, skipRole) || q->injured || q->controller ? -1.0f : MATH_distSqXZ(q->Position(), point);
  });
}

// The second search admits the goalkeeper, so he is the answer only when no outfield player is
// free.
AiPlayer* TEAM_findNearestFreePlayer(const Vec3* point, int32_t team, int32_t skipRole) {
  AiPlayer* p = TEAM_findNearestFreeOutfield(point, team, skipRole);
  return p ? p : TEAM_findNearestFree(point, team, skipRole);
}

AiPlayer* TEAM_findNearestFreeExcept(const Vec3* point, int32_t team, int32_t skipRole, int32_t allowedRole,
                                     bool outfieldOnly) {
  const AiTeam* t = teamOf(team);
  return nearest(team, 1e17f, nullptr, [&](AiPlayer* q) {
    if (skipped(q, skipRole) || q->injured) return -1.0f;
    // A controlled player is normally out, but one whose role is allowedRole stays in the search.
    if (q->controller && q->role != allowedRole) return -1.0f;
    if (outfieldOnly && q == t->goalkeeper) return -1.0f;
    return MATH_distSqXZ(q->Position(), point);
  });
}

AiPlayer* TEAM_findNearestFreeAllowing(const Vec3* point, int32_t team, int32_t allowedRole, bool outfieldOnly) {
  return TEAM_findNearestFreeExcept(point, team, SKIP_NOBODY, allowedRole, outfieldOnly);
}

AiPlayer* TEAM_findNearestByTarget(const Vec3* point, int32_t team, int32_t skipRole, float* outDist) {
  float best = 0.0f;
  AiPlayer* p = nearest(team, 1e17f, &best, [&](AiPlayer* q) {
    // Measures from the spot the body is moving to, not from where the player stands, so a player
    // without a body cannot be judged and is skipped.
    return skipped(q, skipRole) || q->injured || !q->actor ? -1.0f : MATH_distSqXZ(&q->actor->moveTarget, point);
  });
  if (outDist) *outDist = std::sqrt(best);
  return p;
}

AiPlayer* TEAM_findNearestByTargetAny(const Vec3* point, int32_t team, int32_t skipRole, float* outDist) {
  float best = 0.0f;
  AiPlayer* p = nearest(team, 1e17f, &best, [&](AiPlayer* q) {
    return skipped(q, skipRole) || !q->actor ? -1.0f : MATH_distSqXZ(&q->actor->moveTarget, point);
  });
  if (outDist) *outDist = std::sqrt(best);
  return p;
}

AiPlayer* TEAM_findNearestAvailable(const Vec3* point, int32_t team, int32_t skipRole) {
  return nearest(team, 1e14f, nullptr, [&](AiPlayer* q) {
    if (skipped(q, skipRole) || q->injured) return -1.0f;
    if (ACTION_stateFlags(q) & ACTIONFLAG_NOT_AVAILABLE) return -1.0f;
    return MATH_distSqXZ(q->Position(), point);
  });
}

AiPlayer* TEAM_findNearestClose(const Vec3* point, int32_t team, int32_t skipRole) {
  return nearest(team, 1e13f, nullptr,
                 [&](AiPlayer* q) { return skipped(q, skipRole) ? -1.0f : MATH_distSqXZ(q->Position(), point); });
}

namespace {

// Compared with plain distances, unlike the bounds of the squared searches above.
constexpr float kGoalSideBound = 1e16f;

// The goal-side heading test of q at distance d from the ball: within 96 he passes, further away his
// heading to the ball must lie within a sixth of a turn of the goal's.
bool goalSideHeading(const AiPlayer* q, float d, float goalToBall) {
  if (!(d > 96.0f)) return true;
  float diff = AiPlayer::GetHeadingToBall(q) - goalToBall;
  // Headings are fractions of a turn, and this wraps the difference to the range from -0.5 up to
  // 0.5. A raw 0.9 becomes 0.9 - floor(1.4) = -0.1, which passes, where the unwrapped value would
  // fail.
  diff -= std::floor(diff + 0.5f);
  return !(std::fabs(diff) > 1.0f / 6.0f);
}

// The goal-side defender search's distance for q (negative when q is not a candidate).
float goalSideDistance(const AiPlayer* q, int32_t skipRole, const Vec3* b, float goalToBall) {
  if (skipped(q, skipRole) || q->injured) return -1.0f;
  // The root is needed here because the heading test compares the distance with 96 in field units.
  const float d = std::sqrt(MATH_distSqXZ(q->Position(), b));
  return goalSideHeading(q, d, goalToBall) ? d : -1.0f;
}

float goalToBallHeading(const AiTeam* t, const Vec3* b) {
  const Vec3& goal = g_fieldGeometry.goalCentre[t->side == 1 ? 1 : 0];
  return ANGLE_headingXZ(&goal, b);
}

}  // namespace

AiPlayer* TEAM_findGoalSideDefender(int32_t team, int32_t skipRole) {
  const AiTeam* t = teamOf(team);
  if (!t) return nullptr;
  const Vec3* b = ballPos();
  const float goalToBall = goalToBallHeading(t, b);
  // The nearest candidate (the first of equals) that passes the heading test: every distance first, then
  // the test asked in order of distance until one passes, where a walk in team order would ask it of all.
  AiPlayer* near[TEAM_PLAYERS];
  // Runs parallel to near: entry n of both belongs to the same player, so every removal below must
  // shift the two together.
  float dist[TEAM_PLAYERS];
  int32_t n = 0;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    if (skipped(q, skipRole) || q->injured) continue;
    const float d = std::sqrt(MATH_distSqXZ(q->Position(), b));
    if (!(d < kGoalSideBound)) continue;
    near[n] = q;
    dist[n++] = d;
  }
  while (n > 0) {
    int32_t k = 0;
    for (int32_t j = 1; j < n; ++j)
      if (dist[j] < dist[k]) k = j;
    if (goalSideHeading(near[k], dist[k], goalToBall)) return near[k];
    // Closes the gap by shifting, which keeps the rest in team order so that ties still go to the
    // earlier player. With distances 5, 3, 3 the first 3 is tested, and if it fails 5, 3 remain.
    // Moving the last entry into the gap could change who wins a tie.
    for (int32_t j = k + 1; j < n; ++j) {
      near[j - 1] = near[j];
      dist[j - 1] = dist[j];
    }
    --n;
  }
  return nullptr;
}

// Gives the same answer as comparing p with the result of TEAM_findGoalSideDefender, so the bound,
// the filters and the tie rule must stay alike in both.
bool TEAM_isGoalSideDefender(int32_t team, const AiPlayer* p, int32_t skipRole) {
  const AiTeam* t = teamOf(team);
  if (!t || !p) return false;
  const Vec3* b = ballPos();
  const float goalToBall = goalToBallHeading(t, b);
  const float dp = goalSideDistance(p, skipRole, b, goalToBall);
  if (!(dp >= 0.0f && dp < kGoalSideBound)) return false;
  // The search keeps the first of the nearest: p is its answer when no candidate before him is as near
  // and none after him nearer. Only a player that near can take his place, so the distance is asked
  // first and the heading test only of those.
  bool seen = false;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    const AiPlayer* q = t->players[i];
    if (!q) continue;
    if (q == p) {
      seen = true;
      continue;
    }
    if (skipped(q, skipRole) || q->injured) continue;
    const float d = std::sqrt(MATH_distSqXZ(q->Position(), b));
    // With p at distance 10, a player before him at exactly 10 may beat him, while one after him
    // must be nearer than 10.
    if (seen ? !(d < dp) : !(d <= dp)) continue;
    if (goalSideDistance(q, skipRole, b, goalToBall) >= 0.0f) return false;
  }
  // Stays false when p is not among this team's counted players, even if he passed the distance
  // and heading tests.
  return seen;
}

AiPlayer* TEAM_findHumanPlayer(int32_t team) {
  const AiTeam* t = teamOf(team);
  if (t)
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i)
      if (t->players[i]->controller) return t->players[i];
  return nullptr;
}

// Goes by the current role, whereas the team's goalkeeper pointer was set from sheet slot 0, so
// the two can name different players.
AiPlayer* TEAM_findGoalkeeper(int32_t team) {
  const AiTeam* t = teamOf(team);
  if (t)
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i)
      if (t->players[i]->role == 0) return t->players[i];
  return nullptr;
}

AiPlayer* TEAM_findBySheetIndex(int32_t team, int32_t sheetIndex) {
  const AiTeam* t = teamOf(team);
  if (t)
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i)
      if (t->players[i]->sheetIndex == sheetIndex) return t->players[i];
  return nullptr;
}

int32_t TEAM_indexOfPlayerId(int32_t team, int32_t id) {
  const AiTeam* t = teamOf(team);
  if (t)
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i)
      if (t->players[i]->playerId == id) return i;
  return -1;
}

AiPlayer* TEAM_findPlayerByIdAmong(int32_t team, int32_t id) {
  const int32_t i = TEAM_indexOfPlayerId(team, id);
  // A team number out of range gives index -1, so teamOf is followed only when it is not null.
  return i >= 0 ? teamOf(team)->players[i] : nullptr;
}

// Walks the whole players array, including slots past the counted players, which
// TEAM_findPlayerByIdAmong does not look at.
AiPlayer* TEAM_findPlayerById(int32_t team, int32_t id) {
  const AiTeam* t = teamOf(team);
  if (t)
    for (AiPlayer* p : t->players)
      if (p && p->playerId == id) return p;
  return nullptr;
}

// Slots 0 to 4 name a taker on the sheet. Any other slot, or a taker who is not among the counted
// players, falls back to the last counted player, so the answer is null only without a team, a
// sheet or players.
AiPlayer* TEAM_getKickTaker(int32_t team, int32_t slot) {
  const AiTeam* t = teamOf(team);
  const TeamSheet* sheet = TEAMSHEET_get(team);
  if (!t || !sheet || TEAM_countedPlayers(t) == 0) return nullptr;
  if (slot >= 0 && slot < 5) {
    AiPlayer* p = TEAM_findPlayerByIdAmong(team, sheet->kickTakers[slot]);
    if (p) return p;
  }
  return t->players[TEAM_countedPlayers(t) - 1];
}

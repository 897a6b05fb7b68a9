// What every commentary trigger shares: zones, teams, the clock and distances.
#include <cmath>

#include "audio/game/director.h"
#include "audio/game/triggers.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/analysis/stats.h"
#include "match/squads/team_sheet.h"

// Points into the live actor, so the value moves with the player and must not be kept beyond the
// actor's life.
const Vec3* AiAUDIO_position(const AiPlayer* p) { return p && p->actor ? &p->actor->position : nullptr; }
int32_t AiAUDIO_teamof(const AiPlayer* p) { return p && p->team ? p->team->index : -1; }
// A player without a team answers 0, the same as side 0; AiAUDIO_teamof tells the two apart.
int32_t AiAUDIO_sideof(const AiPlayer* p) { return p && p->team ? p->team->side : 0; }
bool AiAUDIO_iskeeper(const AiPlayer* p) { return p && p->role == 0; }

float AiAUDIO_distance(const Vec3* a, const Vec3* b) {
  // A missing point gives 0, which looks the same as two points that coincide.
  if (!a || !b) return 0.0f;
  return MATH_approxDist2D(b->x - a->x, b->z - a->z);
}

// The sign of t flips with the side, so one pair of comparisons serves both directions. With a
// length of 120, t is -20 for side 0: z = -30 is its own third, 0 the middle and 20 the attacking
// third. For side 1 the same z = 20 is its own third.
int32_t AiAUDIO_thirdof(float z, int32_t side) {
  const float t = (side == 0 ? -1.0f : 1.0f) * g_fieldGeometry.length / 6.0f;
  const bool own = (z - t >= 0.0f) == (side != 0);
  const bool attacking = (z + t >= 0.0f) != (side != 0);
  return attacking ? 0 : own ? 1 : 2;
}

int32_t AiAUDIO_playerthird(const AiPlayer* p) {
  const Vec3* at = AiAUDIO_position(p);
  return at ? AiAUDIO_thirdof(at->z, AiAUDIO_sideof(p)) : 2;
}

bool AiAUDIO_inownthird(const AiPlayer* p) { return p && AiAUDIO_playerthird(p) == 1; }
bool AiAUDIO_inattackingthird(const AiPlayer* p) { return p && AiAUDIO_playerthird(p) == 0; }
// The null test matters here: AiAUDIO_playerthird answers 2 without a position, so a player
// without an actor counts as in the middle third, but a null one does not.
bool AiAUDIO_inmiddlethird(const AiPlayer* p) { return p && AiAUDIO_playerthird(p) == 2; }

bool AiAUDIO_inownhalf(const AiPlayer* p) {
  const Vec3* at = AiAUDIO_position(p);
  if (!at) return false;
  // A player exactly on the halfway line is in neither side's own half.
  return AiAUDIO_sideof(p) == 0 ? at->z < 0.0f : at->z > 0.0f;
}

bool AiAUDIO_inpenaltyarea(const AiPlayer* p) {
  const Vec3* at = AiAUDIO_position(p);
  return at && FIELD_inPenaltyArea(at);
}

// Human controllers decide when just one team has them. With both or neither, the sheets decide,
// and home wins unless the away sheet alone is the user's.
int32_t AiAUDIO_userteam() {
  const AiTeam* home = TEAM_get(0);
  const AiTeam* away = TEAM_get(1);
  const bool h = home && home->humanCount > 0, a = away && away->humanCount > 0;
  if (h && !a) return 0;
  if (a && !h) return 1;
  const TeamSheet* hs = TEAMSHEET_get(0);
  const TeamSheet* as = TEAMSHEET_get(1);
  return (as && as->userSide) && !(hs && hs->userSide) ? 1 : 0;
}

// An index other than 0 or 1, such as the 2 for level or the -1 for no team, gives 0 goals.
int32_t AiAUDIO_goals(int32_t team) {
  const TeamSheet* s = team == 0 || team == 1 ? TEAMSHEET_get(team) : nullptr;
  return s ? s->stats[STAT_GOALS] : 0;
}

int32_t AiAUDIO_leadingteam() {
  int32_t a, b;
  if (g_aiEngine.clock.periodKind == 4) {
    a = g_rules.shootout.goals[0];
    b = g_rules.shootout.goals[1];
  } else if (g_aiEngine.clock.periodKind == 3) {
    // In this period kind the last team to score leads, whatever the score; 2 until a valid team
    // has scored.
    const int32_t t = g_aiAudio.lastScoringTeam;
    return t == 0 || t == 1 ? t : 2;
  } else {
    a = AiAUDIO_goals(0);
    b = AiAUDIO_goals(1);
  }
  return a > b ? 0 : a < b ? 1 : 2;
}

float AiAUDIO_distancetogoal(const AiPlayer* p) {
  if (!p) return 0.0f;
  const Vec3* from = p == g_aiAudio.kicker ? &g_aiAudio.kickOrigin : AiAUDIO_position(p);
  if (!from) return 0.0f;
  const Vec3 goal{0.0f, 0.0f, AiAUDIO_sideof(p) == 0 ? g_fieldGeometry.halfLength : -g_fieldGeometry.halfLength};
  return AiAUDIO_distance(from, &goal);
}

int32_t AiAUDIO_periodclock() {
  const AiClock& c = g_aiEngine.clock;
  // A period without a length has no clock (the scaling divides by it).
  if (c.periodLength <= 0) return 0;
  // Scales the real period to 2700 seconds, or 900 in extra time: 100 seconds into a 300-second
  // half reads 900, minute 15. The 64-bit product cannot overflow, and the result is not capped,
  // so it runs past 2700 if the period overruns its length.
  const int64_t base = c.currentPeriod == 2 || c.currentPeriod == 3 ? 900 : 2700;
  return int32_t(int64_t(c.periodSeconds) * base / c.periodLength);
}

// Late is from minute 35 of the second half, or whenever lateFlag is set, in whichever period.
bool AiAUDIO_islate() {
  return (g_aiEngine.clock.currentPeriod == 1 && AiAUDIO_periodclock() >= 2100) || g_aiAudio.lateFlag;
}
bool AiAUDIO_isearly() { return g_aiEngine.clock.currentPeriod == 0 && AiAUDIO_periodclock() <= 720; }
bool AiAUDIO_inextratime() { return g_aiEngine.clock.currentPeriod == 2 || g_aiEngine.clock.currentPeriod == 3; }
bool AiAUDIO_inplay() { return g_aiEngine.gameState == AI_GS_IN_PLAY; }
bool AiAUDIO_inshootout() { return g_aiEngine.clock.periodKind == 4 || g_aiEngine.clock.shootoutPeriod != 0; }
// Never below 1, so a caller can step or divide by it.
int32_t AiAUDIO_tickstep() { return g_aiEngine.stepTicks > 0 ? g_aiEngine.stepTicks : 1; }

int32_t AiAUDIO_matchminute() {
  const AiClock& c = g_aiEngine.clock;
  int32_t minutes = 0;
  // Adds the nominal minutes of the periods already finished; the second bound keeps the index
  // inside the table.
  for (int32_t p = 0; p < c.currentPeriod && p < MATCH_PERIODS; ++p) minutes += g_matchPeriods[p].minutes;
  return minutes + AiAUDIO_periodclock() / 60;
}

bool AiAUDIO_mayremark(int32_t* remarkTick, int32_t window) {
  if (g_aiAudio.inFoulSequence) return false;
  // With a last remark at tick 1000 and a window of 300, tick 1299 is silent and 1300 may speak.
  if (g_aiEngine.matchTick - *remarkTick < window) return false;
  *remarkTick = g_aiEngine.matchTick;
  // The window is now used up even if the caller says nothing, so this belongs after a trigger's
  // other conditions.
  return true;
}

/*
 * Keeps the record of a match in two places: counters on the team sheets and their player entries,
 * and lists of shots, goals, tackles, bookings and substitutions in g_matchStats. Play reports
 * events through the STATS_record functions. Recent touches and two remembered shooters link a
 * struck shot to what follows, so a block, save or goal can correct or classify it; touches must
 * therefore be reported before the goal they lead to. MATCH_storeResults fixes the clock and
 * outcome once and hands the totals on.
 */
#include "match/analysis/stats.h"

#include "match/squads/game_data.h"
#include <cstring>
#include <initializer_list>

#include "match/ball/ball.h"
#include "match/rules/clock.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/analysis/momentum.h"
#include "match/analysis/tallies.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/rules/rules_players.h"
#include "match/squads/team_sheet.h"

// shotInFlight is the shooter of an on-target shot that can still be blocked or saved; goalShot is
// the shooter whose struck shot, on target or not, may still become a goal. They are cleared by
// different events.
MatchStats g_matchStats;

namespace {

using namespace rulesplayers;


TeamSheetPlayer* entryAt(int32_t side, int32_t playerIndex) {
  AiPlayer* p = TEAM_getPlayer(side, playerIndex);
  return p ? p->Entry() : nullptr;
}

// Goes by player id through the sheet and needs no AiPlayer, unlike entryAt, which takes an index
// into the team.
TeamSheetPlayer* entryById(int32_t side, int32_t id) {
  TeamSheet* s = TEAMSHEET_get(side);
  return s ? s->FindPlayerById(id) : nullptr;
}

// n may be negative: endShotFlight takes back a shot on target with -1. Without a sheet the count
// is dropped.
void addTeam(int32_t side, int32_t counter, int32_t n = 1) {
  if (TeamSheet* s = TEAMSHEET_get(side)) s->stats[counter] += n;
}

// Shown time in seconds, without the added time that MATCH_storeResults includes.
int16_t shownClock() {
  int32_t shown = 0;
  MATCH_getClock(&shown, nullptr);
  return static_cast<int16_t>(shown);
}

// Every period plays in the same direction in the lists.
Vec3 normalised(const Vec3& p) {
  // Odd periods are turned by half a turn: (100, 0, 200) in period 1 is stored as (-100, 0, -200).
  // Apply it once only, since a second call would undo it.
  if (g_aiEngine.clock.currentPeriod & 1) return {-p.x, p.y, -p.z};
  return p;
}

// Momentum cues are dropped once the results are stored, while the counters have no such gate.
bool live() { return MATCH_getSheetsState() == 1 && !g_matchStats.resultsStored; }

void momentum(int32_t cue, int32_t side) {
  if (live()) Momentum::OnCue(cue, side);
}


// A full list loses its oldest entry and the others move down one, so indices and pointers into it
// shift. The returned slot may still hold old data, so the caller must assign the whole entry.
template <typename T, int N>
T* append(T (&ring)[N], int32_t& count) {
  if (count >= N) {
    std::memmove(&ring[0], &ring[1], sizeof(T) * (N - 1));
    count = N - 1;
  }
  return &ring[count++];
}

// The top bit is the side and the low seven are the kind: 0 on target, 1 off target, 2 offside. An
// off-target shot by side 1 is 0x81.
void appendShot(int32_t side, int32_t playerId, int32_t kind, const Vec3& at) {
  ShotEntry* e = append(g_matchStats.shots, g_matchStats.shotCount);
  *e = {static_cast<uint8_t>((side ? 0x80 : 0) | kind), playerId, shownClock(), normalised(at)};
}

// Same packing as for shots, with kind 0 for a foul, 1 for a tackle won cleanly and 2 for one won
// otherwise.
void appendTackle(int32_t side, int32_t kind, const Vec3& at) {
  TackleEntry* e = append(g_matchStats.tackles, g_matchStats.tackleCount);
  *e = {static_cast<uint8_t>((side ? 0x80 : 0) | kind), shownClock(), normalised(at)};
}


// The shooter's newest shot in the ring becomes on target (a blocked shot that still went in).
void countShotOnTarget(const AiPlayer* shooter) {
  MatchStats& m = g_matchStats;
  const int32_t side = shooter->team->index;
  for (int32_t i = m.shotCount - 1; i >= 0; --i) {
    ShotEntry& e = m.shots[i];
    const int32_t kind = e.bits & 0x7f;
    // Offside entries share the list and are not shots, so the search passes over them and over
    // other players' entries.
    if (kind == 2 || e.playerId != shooter->playerId || ((e.bits & 0x80) != 0) != (side != 0)) continue;
    // Already on target, so counting again would double it. Only a shot turned to off target, as
    // endShotFlight does after a block, gets its counts back.
    if (kind == 0) return;
    e.bits = static_cast<uint8_t>((e.bits & 0x80) | 0);
    addTeam(side, STAT_SHOTS_ON_TARGET);
    if (TeamSheetPlayer* entry = shooter->Entry()) entry->firstCounters[2] += 1;
    return;
  }
}

// The goal kind of a scored goal from the recent touches.
int32_t goalKind(const AiPlayer* scorer, bool penalty, Vec3* position) {
  // Classifies by the first test that fits, so the order of the tests matters. It also fills in
  // the position in raw pitch coordinates, and may add or correct a shot on the way.
  const MatchStats& m = g_matchStats;
  const bool shootout = g_aiEngine.clock.periodKind == 4;
  if (m.touchCount == 0 || !m.touches[0].player) {
    *position = kOrigin;
    return shootout ? 6 : 9;
  }
  const TouchEntry& t = m.touches[0];
  const bool byScorer = t.player == scorer;
  if (byScorer && (t.kind & 0x4)) {
    *position = t.position;
  } else if (byScorer && (t.kind & 0x3)) {
    *position = {t.position.x, positionOf(scorer).y, t.position.z};
  } else {
    *position = positionOf(scorer);
    // A goal from the scorer's struck shot that someone else touched on its way in is that shot, already
    // counted: it went in, so it was on target. Any other goal of his after another's touch is a shot
    // of its own.
    if (scorer && scorer->team && m.goalShot == scorer) countShotOnTarget(scorer);
    else if (scorer && scorer->team) STATS_recordShotAt(scorer->team->index, scorer->index, position, true);
  }
  // Comes after the position is settled and before any look at the touches, so a penalty is 6
  // whoever touched the ball last.
  if (shootout || penalty) return 6;
  if (m.touchCount >= 2 && m.touches[1].player && m.touches[1].player->team &&
      m.touches[1].player->team->goalkeeper == m.touches[1].player && m.touches[1].kind == 0)
    return 5;
  // From here on the scorer is the non-null player of the newest touch, which is why the code
  // below uses him without a check.
  if (!byScorer) return 9;
  const AiEngineState& e = g_aiEngine;
  const int32_t sinceChange = e.matchTick - e.stateChangeTick;
  // Counts as coming from the corner or free kick for 300 ticks after the last state change.
  if ((e.previousGameState == AI_GS_CORNER || e.previousGameState == AI_GS_FREEKICK) && sinceChange <= 300) {
    if (t.kind == 0 || (t.kind & 0x828)) return 3;
    if (t.kind & 0x7) return 4;
    return 9;
  }
  // The centre of the goal line the scorer attacks.
  const float goalZ = scorer->team && scorer->team->side == 1 ? -g_fieldGeometry.halfLength : g_fieldGeometry.halfLength;
  const float dx = t.position.x, dz = t.position.z - goalZ;
  // Compares squares to avoid a root. A touch 600 across and 400 short of the goal line gives
  // 520000 against 518400, so it counts as farther than 720.
  if (dx * dx + dz * dz > 720.0f * 720.0f) return 1;
  if (e.matchTick - g_ballSim.touchTick > 150) return 2;
  if (m.touchCount < 2 || !m.touches[1].player) return 9;
  const TouchEntry& before = m.touches[1];
  if (before.player->team != scorer->team) return 9;
  // The touch before the scorer's must lie in the half he attacks and more than 1056 from the
  // pitch's long middle line to reach the kind 0 case.
  const bool attackingHalf = goalZ > 0 ? before.position.z >= 0.0f : before.position.z < 0.0f;
  const float ax = before.position.x < 0 ? -before.position.x : before.position.x;
  if (attackingHalf && ax > 1056.0f) return (before.kind & 1) ? 0 : 8;
  return 8;
}

}  // namespace


void STATS_clearMatch() {
  g_matchStats = MatchStats{};
  TALLY_clear();
}

// The meaning of a depends on countOnly. When only counting, a is the scorer's side and an own
// goal goes to the other side; otherwise a is the side credited with the goal, own goal or not.
void STATS_recordGoal(int32_t a, int32_t id, bool own, bool pen, int32_t clock, bool countOnly) {
  const bool shootout = g_aiEngine.clock.periodKind == 4;
  const int32_t other = a == 0 ? 1 : 0;
  TeamSheetPlayer* scorerEntry = entryById(a, id);
  // An own goal's scorer may belong to either side depending on the call, so the other sheet is
  // tried when the first has no such id.
  if (!scorerEntry && own) scorerEntry = entryById(other, id);
  if (countOnly) {
    if (shootout) {
      // A shoot-out kick: only a scored one counts (the caller passes "not scored" as own goal).
      if (own) return;
      addTeam(a, STAT_SHOOTOUT_GOALS);
      addTeam(a, STAT_SHOOTOUT_GOALS_B);
      if (scorerEntry) scorerEntry->secondCounters[1] += 1;
      return;
    }
    if (own) {
      if (scorerEntry) scorerEntry->secondCounters[0] += 1;
      addTeam(other, STAT_GOALS);
    } else {
      if (scorerEntry) scorerEntry->firstCounters[3] += 1;
      addTeam(a, STAT_GOALS);
    }
    return;
  }
  if (!shootout) addTeam(a, STAT_GOALS);
  MatchStats& m = g_matchStats;
  // A scored shot can no longer be blocked or saved by a later touch.
  m.shotInFlight = nullptr;
  // append is about to drop the oldest goal, so the index moves down with the entries. Done after
  // the append, it would also fire for the goal that just fills the list, when nothing has moved.
  if (m.goalCount >= STATS_GOALS_MAX && m.firstGoalIndex > 0) --m.firstGoalIndex;
  GoalEntry* g = append(m.goals, m.goalCount);
  *g = GoalEntry{};
  // The side bit is the scoring player's, so an own goal (counted for a) carries the other side's.
  const int32_t scoringSide = own ? other : a;
  g->flags = static_cast<uint8_t>((scoringSide ? GOAL_SIDE1 : 0) | (own ? GOAL_OWN : 0) | (pen ? GOAL_PENALTY : 0) |
                                  (shootout ? GOAL_SHOOTOUT : 0));
  g->period = static_cast<uint8_t>(g_aiEngine.clock.currentPeriod);
  g->scorerId = id;
  g->clock = static_cast<int16_t>(clock);
  const TeamSheet* home = TEAMSHEET_get(0);
  const TeamSheet* away = TEAMSHEET_get(1);
  // The score includes this goal, because the team counter was raised above.
  g->homeGoals = static_cast<uint8_t>(home ? home->stats[STAT_GOALS] : 0);
  g->awayGoals = static_cast<uint8_t>(away ? away->stats[STAT_GOALS] : 0);
  if (own) {
    g->position = m.touchCount > 0 ? m.touches[0].position : kOrigin;
    g->kind = 7;
  } else {
    // Needs goalShot, so that is cleared only afterwards, and raw coordinates, so the position is
    // turned only after this.
    g->kind = goalKind(TEAM_findPlayerById(a, id), pen, &g->position);
  }
  m.goalShot = nullptr;
  g->position = normalised(g->position);
  // The side that conceded is the credited side's opponent; an own goal is credited to the other side.
  const int32_t conceding = a == 0 ? 1 : 0;
  TALLY_goalConceded(conceding);
  if (AiPlayer* keeper = TEAM_findGoalkeeper(conceding)) {
    if (TeamSheetPlayer* k = keeper->Entry()) k->thirdCounters[4] += 1;
  }
  if (scorerEntry) {
    if (own) scorerEntry->secondCounters[0] += 1;
    else scorerEntry->firstCounters[3] += 1;
  }
  momentum(0, a);
}

// Unless noDedupe is set, a shot from exactly the same x and z as the newest entry is taken as a
// repeat and ignored. The comparison uses turned coordinates because that is how entries are
// stored.
void STATS_recordShot(int32_t a, int32_t i, bool onTarget, bool noDedupe) {
  AiPlayer* p = TEAM_getPlayer(a, i);
  const Vec3 at = normalised(positionOf(p));
  MatchStats& m = g_matchStats;
  if (m.shotCount > 0 && !noDedupe) {
    const ShotEntry& last = m.shots[m.shotCount - 1];
    if (last.position.x == at.x && last.position.z == at.z) return;
  }
  if (g_aiEngine.gameState == AI_GS_SHOOTOUT_KICK) return;
  // Passes the raw position, since appendShot turns it itself.
  STATS_recordShotAt(a, i, p ? p->Position() : &kOrigin, onTarget);
  momentum(3, a);
}

// Counts and lists a shot without a momentum cue or repeat check, which lets goalKind add a shot
// for a goal without those effects. A missing player is listed with id 0.
void STATS_recordShotAt(int32_t a, int32_t i, const Vec3* position, bool onTarget) {
  if (g_aiEngine.gameState == AI_GS_SHOOTOUT_KICK) return;
  AiPlayer* p = TEAM_getPlayer(a, i);
  TeamSheetPlayer* e = p ? p->Entry() : nullptr;
  addTeam(a, STAT_SHOTS);
  if (e) e->firstCounters[1] += 1;
  if (onTarget) {
    addTeam(a, STAT_SHOTS_ON_TARGET);
    if (e) e->firstCounters[2] += 1;
  }
  appendShot(a, p ? p->playerId : 0, onTarget ? 0 : 1, position ? *position : kOrigin);
}

void STATS_recordStruckShot(int32_t a, int32_t i, const Vec3* position, bool onTarget) {
  // Any new strike ends the previous shot's story, and this comes before the shoot-out return so
  // that nothing old survives into the kicks.
  g_matchStats.shotInFlight = nullptr;
  g_matchStats.goalShot = nullptr;
  if (g_aiEngine.gameState == AI_GS_SHOOTOUT_KICK) return;
  STATS_recordShotAt(a, i, position, onTarget);
  // The match's shots are struck here, so this is where momentum hears of them.
  momentum(3, a);
  // Set after the shot is listed. Only an on-target shot can lose that status to a block, while a
  // shot going wide can still be turned in and so is kept as goalShot too.
  if (onTarget) g_matchStats.shotInFlight = TEAM_getPlayer(a, i);
  g_matchStats.goalShot = TEAM_getPlayer(a, i);
}

void STATS_recordPassAttempt(int32_t a, int32_t i) {
  addTeam(a, STAT_PASSES);
  if (TeamSheetPlayer* e = entryAt(a, i)) e->secondCounters[2] += 1;
}

// Includes the attempt, so a completed pass is reported here alone; reporting it through
// STATS_recordPassAttempt as well would count two passes.
void STATS_recordPassComplete(int32_t a, int32_t i) {
  addTeam(a, STAT_PASSES);
  addTeam(a, STAT_PASSES_COMPLETED);
  if (TeamSheetPlayer* e = entryAt(a, i)) {
    e->secondCounters[2] += 1;
    e->secondCounters[3] += 1;
  }
}

void STATS_recordReception(int32_t a, int32_t i) {
  if (TeamSheetPlayer* e = entryAt(a, i)) e->thirdCounters[5] += 1;
}

void STATS_recordTackleAttempt(int32_t a, int32_t i) {
  addTeam(a, STAT_TACKLES);
  if (TeamSheetPlayer* e = entryAt(a, i)) e->thirdCounters[1] += 1;
}

// Counts the attempt as well, so a won tackle must not also go to STATS_recordTackleAttempt.
void STATS_recordTackleWon(int32_t a, int32_t i, bool clean) {
  addTeam(a, STAT_TACKLES);
  addTeam(a, STAT_TACKLES_WON);
  AiPlayer* p = TEAM_getPlayer(a, i);
  if (TeamSheetPlayer* e = p ? p->Entry() : nullptr) {
    e->thirdCounters[1] += 1;
    e->thirdCounters[2] += 1;
  }
  appendTackle(a, clean ? 1 : 2, positionOf(p));
}

void STATS_recordFoulCommitted(const CurrentFoul* f) {
  if (!f) return;
  if (f->offender) {
    addTeam(teamOf(f->offender), STAT_FOULS);
    if (TeamSheetPlayer* e = f->offender->Entry()) e->secondCounters[4] += 1;
  }
  if (f->victim) {
    if (TeamSheetPlayer* e = f->victim->Entry()) e->foulsSuffered += 1;
  }
  // A foul goes in the tackle list under the offender's side, at the place of the foul.
  appendTackle(teamOf(f->offender), 0, f->position);
}

void STATS_recordOffside(int32_t side) { addTeam(side, STAT_OFFSIDES); }

void STATS_recordSave(int32_t side) {
  // The keeper reached it before his touch was registered: it stays on target, and it is a save of a
  // shot when the other side struck it.
  const AiPlayer* shooter = g_matchStats.shotInFlight;
  // Cleared so that the keeper's own touch, when it arrives at endShotFlight, does not tally the
  // same save again.
  g_matchStats.shotInFlight = nullptr;
  if (shooter && shooter->team && shooter->team->index != side) TALLY_shotSaved(side, TEAM_findGoalkeeper(side));
  addTeam(side, STAT_SAVES);
}

// Raises the player's counter and lists the spot; the team's total is raised separately by
// STATS_recordOffside.
void STATS_recordPlayerOffside(int32_t a, int32_t id) {
  if (TeamSheetPlayer* e = entryById(a, id)) e->thirdCounters[6] += 1;
  AiPlayer* p = TEAM_findPlayerById(a, id);
  appendShot(a, id, 2, positionOf(p));
}

// Adds the card to the team count and the list but leaves the player's own state to
// STATS_bookPlayer. Bit 0 is the side, bit 1 red and bit 2 the flag, so a plain red for side 1 is
// 3.
void STATS_recordBooking(int32_t a, int32_t id, bool red, int32_t minute, bool flag) {
  addTeam(a, red ? STAT_RED_CARDS : STAT_YELLOW_CARDS);
  BookingEntry* b = append(g_matchStats.bookings, g_matchStats.bookingCount);
  *b = {static_cast<uint8_t>((a ? 1 : 0) | (red ? 2 : 0) | (flag ? 4 : 0)), id, static_cast<int16_t>(minute)};
  if (red) momentum(2, a);
}

// Kind 1 is a yellow and kind 2 a straight red; a yellow for a player already on one becomes a
// red.
void STATS_bookPlayer(int32_t a, int32_t i, int32_t kind) {
  TeamSheetPlayer* e = entryAt(a, i);
  if (!e) return;
  bool red = kind == 2;
  if (kind == 1) {
    if (!e->yellowCard) {
      e->yellowCard = 1;
    } else {
      // The second yellow replaces the first, so STATS_hasYellowCard is false for him afterwards.
      e->yellowCard = 0;
      e->secondYellow = 1;
      red = true;
    }
  }
  if (red) {
    // Set rather than counted: with offPitch it tells STATS_getMinutesPlayed to stop at the
    // sending-off time.
    e->thirdCounters[0] = 1;
    e->offPitch = 1;
    g_matchStats.sentOffPending = 1;
  }
}

void STATS_recordInjury(AiPlayer* p, int32_t severity, int32_t value) {
  if (!p) return;
  InjuryEntry* e = append(g_matchStats.injuries, g_matchStats.injuryCount);
  *e = {static_cast<uint8_t>(teamOf(p)), static_cast<uint8_t>(severity), static_cast<int16_t>(value), p->playerId};
  momentum(1, teamOf(p));
}

// A full list refuses new entries instead of dropping the oldest, as STATS_getMinutesPlayed needs
// the early ones.
void STATS_recordSubstitution(int32_t a, int32_t in, int32_t out, int32_t clock) {
  MatchStats& m = g_matchStats;
  if (m.subCount >= STATS_SUBS_MAX) return;
  // The top bit is the side and the rest the clock in seconds: side 1 at 3600 is 0x80000E10.
  m.subs[m.subCount++] = {(a ? 0x80000000u : 0u) | (static_cast<uint32_t>(clock) & 0x7fffffffu), in, out};
}

int32_t STATS_countSubstitutions(int32_t side) {
  const MatchStats& m = g_matchStats;
  int32_t n = 0;
  for (int32_t i = 0; i < m.subCount && i < STATS_SUBS_MAX; ++i) n += ((m.subs[i].sideAndClock >> 31) != 0) == (side != 0);
  return n;
}

void STATS_recordClearance(int32_t side) { addTeam(side, STAT_CLEARANCES); }

namespace {
// A touch by anyone but the shooter ends the newest shot's flight; an outfield player of the defending
// side has blocked it short of the goal, so it was not on target after all.
void endShotFlight(const AiPlayer* p) {
  MatchStats& m = g_matchStats;
  AiPlayer* shooter = m.shotInFlight;
  if (!shooter || p == shooter) return;
  // The flight ends even on a team-mate's touch; only a touch by the other side goes on to count
  // as a save or a block.
  m.shotInFlight = nullptr;
  if (!p || !p->team || !shooter->team || p->team == shooter->team) return;
  // The defending keeper reached it first: a save, and the shot stays on target.
  if (p->team->goalkeeper == p) {
    TALLY_shotSaved(p->team->index, p);
    return;
  }
  if (m.shotCount <= 0) return;
  ShotEntry& last = m.shots[m.shotCount - 1];
  // Corrects only the newest entry, and only if it is still an on-target shot; an offside entry
  // added since leaves everything unchanged.
  if ((last.bits & 0x7f) != 0) return;
  last.bits = static_cast<uint8_t>((last.bits & 0x80) | 1);
  // Takes back what STATS_recordShotAt added. If the blocked ball still goes in, countShotOnTarget
  // restores it.
  addTeam((last.bits & 0x80) ? 1 : 0, STAT_SHOTS_ON_TARGET, -1);
  if (TeamSheetPlayer* e = shooter->Entry()) e->firstCounters[2] -= 1;
}
}  // namespace

// The tally and both remembered shooters are handled before the repeat check, so a second touch on
// the same spot still affects them.
void STATS_recordTouch(AiPlayer* p, int32_t kind) {
  TALLY_touch(p);
  endShotFlight(p);
  MatchStats& m = g_matchStats;
  // A team-mate's touch or a restart (a touch while the ball is not in play) starts play that the shot
  // no longer owns; the shooter's own touches and the other side's leave it.
  const int32_t gs = g_aiEngine.gameState;
  if (m.goalShot && p != m.goalShot &&
      (!p || p->team == m.goalShot->team || (gs != AI_GS_IN_PLAY && gs != AI_GS_LATE_PLAY)))
    m.goalShot = nullptr;
  const Vec3& at = positionOf(p);
  // A touch at exactly the place of the newest one is not listed again, even with another kind or
  // player.
  if (m.touchCount > 0 && m.touches[0].position.x == at.x && m.touches[0].position.y == at.y &&
      m.touches[0].position.z == at.z)
    return;
  // This list runs newest first, unlike the others: index 0 is the latest touch and 1 the one
  // before, as goalKind expects.
  std::memmove(&m.touches[1], &m.touches[0], sizeof(TouchEntry) * (STATS_TOUCHES_MAX - 1));
  m.touches[0] = {p, kind, at};
  if (m.touchCount < STATS_TOUCHES_MAX) ++m.touchCount;
}

// Adds t ticks to one third and one lane for the side, and only in normal play. Side 2 means
// neither team.
void STATS_addTerritoryTicks(int32_t t, int32_t side, int32_t, const Vec3* ball) {
  if (side == 2 || side < 0 || side > 1 || !ball || g_aiEngine.gameState != AI_GS_IN_PLAY) return;
  const AiTeam* team = TEAM_get(side);
  const int32_t dir = team ? team->side : 0;
  // A sixth of the length on each side of the halfway line makes the middle third: a length of
  // 5040 gives 840 each way.
  const float d = g_fieldGeometry.length / 6.0f;
  const float az = ball->z < 0 ? -ball->z : ball->z;
  if (az > d) {
    // A side whose direction word is 0 defends the -z end.
    const bool own = (ball->z > 0.0f) == (dir == 1);
    addTeam(side, own ? STAT_OWN_THIRD_TICKS : STAT_ATTACK_THIRD_TICKS, t);
  } else {
    addTeam(side, STAT_MIDDLE_THIRD_TICKS, t);
  }
  const float w = g_fieldGeometry.width / 3.0f;
  int32_t lane = STAT_CENTRE_LANE_TICKS;
  // The wings swap with the team's direction, so a wing counter means the same flank as seen by
  // the team whichever way it plays.
  if (ball->x > w) lane = dir == 1 ? STAT_WING_B_TICKS : STAT_WING_A_TICKS;
  else if (ball->x < -w) lane = dir == 1 ? STAT_WING_A_TICKS : STAT_WING_B_TICKS;
  addTeam(side, lane, t);
}

// Takes the newest booking without looking at its red bit, so it has to run after the red card is
// recorded and before another booking. The time stored here ends the player's minutes.
void STATS_sendOffLastBooked() {
  const MatchStats& m = g_matchStats;
  if (m.bookingCount == 0) return;
  const BookingEntry& b = m.bookings[m.bookingCount - 1];
  if (TeamSheetPlayer* e = entryById(b.bits & 1, b.playerId)) {
    e->offPitch = 1;
    e->sendingOffTime = shownClock();
  }
  g_matchStats.sentOffPending = 0;
}

void STATS_clearSentOffPending() { g_matchStats.sentOffPending = 0; }

void STATS_storeZoneTotals(int32_t a, int32_t b) {
  g_matchStats.zoneTotals[0] = a;
  g_matchStats.zoneTotals[1] = b;
}

// The fraction is cut, not rounded: 7 of 9 gives 77. No passes gives 0.
int32_t STATS_getPassAccuracy(int32_t side) {
  const TeamSheet* s = TEAMSHEET_get(side);
  if (!s || s->stats[STAT_PASSES] <= 0) return 0;
  return static_cast<int32_t>(static_cast<float>(s->stats[STAT_PASSES_COMPLETED]) * 100.0f /
                              static_cast<float>(s->stats[STAT_PASSES]));
}

// Shares out the territory ticks of the three thirds. The away figure is the remainder, so both
// always add up to 100: 200 ticks against 100 gives 66 and 34. No ticks at all gives 50.
int32_t STATS_getPossessionPercent(int32_t side) {
  const TeamSheet* s0 = TEAMSHEET_get(0);
  const TeamSheet* s1 = TEAMSHEET_get(1);
  if (!s0 || !s1) return 50;
  auto thirds = [](const TeamSheet* s) {
    return static_cast<int64_t>(s->stats[STAT_OWN_THIRD_TICKS]) + s->stats[STAT_ATTACK_THIRD_TICKS] +
           s->stats[STAT_MIDDLE_THIRD_TICKS];
  };
  const int64_t a = thirds(s0);
  const int64_t c = a + thirds(s1);
  if (c == 0) return 50;
  const int32_t home = static_cast<int32_t>(a * 100 / c);
  return side == 0 ? home : 100 - home;
}

const GoalEntry* STATS_getLastGoal() {
  const MatchStats& m = g_matchStats;
  return m.goalCount > 0 ? &m.goals[m.goalCount - 1] : nullptr;
}

// Counts back from the newest goal, so n = 1 is the latest that fits. Side 2 accepts either side,
// and goals before firstIndex are ignored.
const GoalEntry* STATS_findGoal(int32_t n, int32_t side, int32_t firstIndex) {
  const MatchStats& m = g_matchStats;
  if (n < 1) return nullptr;
  if (firstIndex < 0) firstIndex = 0;
  int32_t seen = 0;
  for (int32_t i = m.goalCount - 1; i >= firstIndex; --i) {
    const GoalEntry& g = m.goals[i];
    if (side == 2 || GOAL_creditedSide(&g) == side) {
      if (++seen == n) return &g;
    }
  }
  return nullptr;
}

// Whole minutes between coming on and going off. A starter begins at 0; anyone else begins at the
// end time, so an unused substitute gets 0. Coming on at 3600 with the end at 5400 gives 30.
int32_t STATS_getMinutesPlayed(int32_t a, int32_t id) {
  const MatchStats& m = g_matchStats;
  int32_t end = m.storedClock;
  if (!m.resultsStored) end = shownClock();
  const TeamSheetPlayer* e = entryById(a, id);
  int32_t start = e && e->started ? 0 : end;
  for (int32_t i = 0; i < m.subCount; ++i) {
    const SubstitutionEntry& s = m.subs[i];
    if (static_cast<int32_t>(s.sideAndClock >> 31) != (a ? 1 : 0)) continue;
    const int32_t second = static_cast<int32_t>(s.sideAndClock & 0x7fffffffu);
    if (s.playerOff == id) end = second;
    if (s.playerOn == id) start = second;
  }
  // Comes last so that a sending-off overrides the end time found above.
  if (e && e->thirdCounters[0] && e->offPitch) end = e->sendingOffTime;
  return (end - start) / 60;
}

bool STATS_hasYellowCard(const AiPlayer* p) {
  const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
  return e && e->yellowCard;
}

// Fewer than 7 players also counts as a forfeit, whether or not the sheet is marked.
bool RULES_hasTeamForfeited(int32_t side) {
  const TeamSheet* s = TEAMSHEET_get(side);
  const AiTeam* t = TEAM_get(side);
  if (!s) return false;
  return s->forfeited || (t && t->playerCount < 7);
}

// Replaces the score with 3-0 to the other side, empties the goal list and marks both the sheet
// and the match.
void MATCH_forfeit(int32_t a) {
  TeamSheet* loser = TEAMSHEET_get(a);
  TeamSheet* winner = TEAMSHEET_get(a == 0 ? 1 : 0);
  if (!loser || !winner) return;
  g_matchStats.goalCount = 0;
  g_matchStats.forfeited = 1;
  loser->forfeited = 1;
  loser->stats[STAT_GOALS] = 0;
  loser->stats[STAT_FORFEIT] = 3;
  winner->stats[STAT_GOALS] = 3;
  winner->stats[STAT_FORFEIT] = 0;
  for (TeamSheet* s : {loser, winner})
    for (int32_t i = 0; i < s->Count(); ++i) {
      // Goals and own goals are wiped for both teams, so player totals do not contradict the
      // awarded score.
      s->players[i].firstCounters[3] = 0;
      s->players[i].secondCounters[0] = 0;
    }
}

// The sheet state is set on each call, but the rest runs once, so results are not handed over
// twice.
void MATCH_storeResults() {
  MatchStats& m = g_matchStats;
  MATCH_setSheetsState(3);
  if (m.resultsStored) return;
  int32_t shown = 0, added = 0;
  MATCH_getClock(&shown, &added);
  // Must be set before resultsStored matters below: STATS_getMinutesPlayed reads storedClock
  // instead of the running clock once that flag is up.
  m.storedClock = shown + added;
  m.undecided = MATCH_isUndecided() ? 1 : 0;
  m.shootoutDecided = GuiIsAfterShootout() ? 1 : 0;
  m.resultsStored = 1;
  for (int32_t side = 0; side < 2; ++side) {
    TeamSheet* s = TEAMSHEET_get(side);
    const TeamSheet* o = TEAMSHEET_get(side == 0 ? 1 : 0);
    if (!s || !o) continue;
    // Outcome 2 is level on goals, which is tested first and so holds even if the clock names a
    // winner; 0 is won and 1 lost.
    if (s->stats[STAT_GOALS] == o->stats[STAT_GOALS]) s->outcome = 2;
    else s->outcome = g_aiEngine.clock.winner == side ? 0 : 1;
    GameDataInterface::Get().StoreTeamResult(side);
    for (int32_t i = 0; i < s->Count(); ++i) {
      // The minutes are filled in before the player's result is handed over, and the commit waits
      // until both sides are done.
      s->players[i].firstCounters[0] = STATS_getMinutesPlayed(side, s->players[i].playerId);
      GameDataInterface::Get().StorePlayerResult(side, i);
    }
  }
  GameDataInterface::Get().CommitResults();
}

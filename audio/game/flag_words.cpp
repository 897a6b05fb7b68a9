/*
 * Packs the live match, the director's record g_aiAudio and the tournament context
 * g_aiAudioContext into words of bits that commentary phrases are matched against. The functions
 * assign no shared state and cache nothing, so a word describes the moment of the call and must be
 * built again once score, clock or counters have moved. Larger words rest on smaller ones: the
 * formation match-up on the two formation flags, the qualification word on the goals needed. The
 * injury word draws by chance, so two calls in one tick can differ.
 */
#include "audio/game/flag_words.h"

#include <cmath>
#include <cstdlib>

#include "audio/game/audio_system.h"
#include "audio/game/director.h"
#include "audio/game/play_evaluation.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/analysis/event_log.h"
#include "match/ball/field.h"
#include "match/analysis/momentum.h"
#include "match/players/players.h"
#include "match/squads/subs.h"
#include "match/squads/team_sheet.h"

namespace {

int32_t now() { return g_aiEngine.matchTick; }
int32_t other(int32_t team) { return 1 - team; }
const TeamSheet* sheetOf(int32_t team) { return team == 0 || team == 1 ? TEAMSHEET_get(team) : nullptr; }
const TeamSheetPlayer* entryOf(const AiPlayer* p) { return p ? p->Entry() : nullptr; }
int32_t onPitch(int32_t team) {
  const AiTeam* t = TEAM_get(team);
  return t ? TEAM_countedPlayers(t) : 0;
}
// Tick 0 stands for "has not happened", so it is never recent, however early in the match. The
// window is exclusive: with a window of 1000 at tick 5000, an event at 4001 counts and one at 4000
// does not.
bool recent(int32_t tick, int32_t window) { return tick != 0 && now() - tick < window; }

struct IdFlag {
  int32_t id;
  int32_t flag;
};

// The caller passes the table's length by hand, so a row added to a table needs the count in its
// lookups raised too.
int32_t lookup(const IdFlag* table, int n, int32_t id, int32_t absent) {
  for (int i = 0; i < n; ++i)
    if (table[i].id == id) return table[i].flag;
  return absent;
}

const IdFlag kTeamsA[] = {{1318, 0x1},  {1337, 0x2},     {1362, 0x4},   {1343, 0x8},   {1335, 0x10},  {1387, 0x20},
                          {1370, 0x40}, {1369, 0x80},    {105035, 0x100}, {1354, 0x200}, {1386, 0x400}, {1411, 0x800}};
// Without 105035, the ids after 1369 sit one bit lower than in kTeamsA: 1354 is 0x100 here and
// 0x200 there. A bit from one table must not be tested against the other.
const IdFlag kTeamsB[] = {{1318, 0x1},  {1337, 0x2},  {1362, 0x4},   {1343, 0x8},   {1335, 0x10}, {1387, 0x20},
                          {1370, 0x40}, {1369, 0x80}, {1354, 0x100}, {1386, 0x200}, {1411, 0x400}};
const IdFlag kTeamsD[] = {{1318, 0x10}, {1337, 0x2}, {1343, 0x4}, {1335, 0x8}, {1370, 0x1}, {1377, 0x20}, {1369, 0x40}};

// A missing sheet gives id 0, which no table here lists, so lookups fall through to their absent
// value.
int32_t teamId(int32_t team) {
  const TeamSheet* s = sheetOf(team);
  return s ? s->teamId : 0;
}

// Groups role codes for the formation count, where class 1 counts as a defender and class 2 as a
// midfielder. Codes such as 32 to 35 belong to no class and give -1.
int32_t positionClass(int32_t role) {
  if (role == 0 || role == 38 || role == 39) return 0;
  if (role >= 1 && role <= 8) return 1;
  if ((role >= 9 && role <= 25) || role == 36 || role == 37) return 2;
  if (role >= 26 && role <= 31) return 3;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Small helpers

bool AiAUDIO_intournament() { return g_aiAudioContext.matchType == 1; }

void AiAUDIO_scorepair(int32_t* high, int32_t* low) {
  const int32_t a = AiAUDIO_goals(0), b = AiAUDIO_goals(1);
  if (high) *high = a > b ? a : b;
  if (low) *low = a > b ? b : a;
}

// Absolute values let one test serve both ends of the pitch. A point beyond the goal line is
// outside, as is one more than 288 in front of it.
bool AiAUDIO_ingoalarea(const Vec3* p) {
  if (!p) return false;
  const float h = g_fieldGeometry.halfLength, z = std::fabs(p->z);
  return std::fabs(p->x) <= 480.0f && z >= h - 288.0f && z <= h;
}

// Counts 3 to 12 take ids 1400 to 1409 and bits 0 to 9; the six larger counts continue at id 1410
// and bit 10. So 5 gives 1402 and flag 4, and 20 gives 1411 and flag 2048.
void AiAUDIO_countphrase(int32_t n, int32_t* phrase, int32_t* code, int32_t* flag) {
  static const int32_t kLarge[] = {15, 20, 25, 30, 40, 50};
  int32_t id = -1, f = 0;
  if (n >= 3 && n <= 12) {
    id = 1400 + (n - 3);
    f = 1 << (n - 3);
  }
  for (int i = 0; i < 6; ++i)
    if (n == kLarge[i]) {
      id = 1410 + i;
      f = 1024 << i;
    }
  if (phrase) *phrase = id;
  // Without a phrase, *code and *flag keep what the caller had in them, so *phrase has to be
  // tested first.
  if (id < 0) return;
  if (code) *code = 13;
  if (flag) *flag = f;
}

int32_t AiAUDIO_attitude(int32_t mentality) { return mentality == 1 ? 3 : mentality == 2 ? 1 : 2; }

// ---------------------------------------------------------------------------------------------------
// Team and control

int32_t AiAUDIO_teambit(int32_t team) { return team == 0 ? 1 : team == 1 ? 2 : 0; }

// Level 0 gives 2 and level 2 gives 1; match flag 0x10 moves either answer two bits up, to 8 or 4.
// Level 1 has no bit.
int32_t AiAUDIO_momentumflags(int32_t team) {
  if (team < 0 || team > 1) return 0;
  const int32_t phase = g_momentum.level[team];
  const bool decided = (g_aiEngine.matchFlags & 0x10) != 0;
  if (phase == 0) return decided ? 8 : 2;
  if (phase == 2) return decided ? 4 : 1;
  return 0;
}

// AiAUDIO_leadingteam answers 2 for a level score, which is tested before the comparison with the
// team.
int32_t AiAUDIO_leadflags(int32_t team) {
  const int32_t lead = AiAUDIO_leadingteam();
  return lead == 2 ? 4 : lead == team ? 1 : 2;
}

// Describes an outfield player of the side not taking the restart who stands within 128 of the
// ball. His third picks bit 1 or 2, and opponent pressure above 0.2 turns these into 4 or 8; the
// third not listed gives 0.
int32_t AiAUDIO_restartposition(const AiPlayer* p) {
  if (!p || AiAUDIO_iskeeper(p)) return 0;
  const Vec3* at = AiAUDIO_position(p);
  if (!at || AiAUDIO_distance(at, &g_ballSim.livePos) >= 128.0f) return 0;
  if (AiAUDIO_teamof(p) == g_aiEngine.restartTeam) return 0;
  const bool pressed = AiPlayer::GetOpponentPressure(p, 0, nullptr, nullptr, -1) > 0.2f;
  switch (AiAUDIO_playerthird(p)) {
    case 1: return pressed ? 4 : 1;
    case 0: return pressed ? 8 : 2;
    default: return 0;
  }
}

int32_t AiAUDIO_speechname(const AiPlayer* p) {
  const TeamSheetPlayer* e = entryOf(p);
  // The sample squads record every name; a player whose name is not recorded is not named.
  return e && e->originalName ? e->playerId : 0;
}

// The player must belong to the side opposing the given team. The answer is 2 when his nearest
// opponent is more than 480 away, and 0 when no opponent is found at all.
int32_t AiAUDIO_unmarked(const AiPlayer* p, int32_t team) {
  if (!p || AiAUDIO_teamof(p) == team || !p->team) return 0;
  float d = 0.0f;
  const AiPlayer* n = TEAM_findNearestPlayer(AiAUDIO_position(p), 1 - AiAUDIO_teamof(p), 0, &d);
  return n && d > 480.0f ? 2 : 0;
}

// The three player tests share one pattern: the same player as recorded, and less than 1000 ticks
// since the recorded tick.
bool AiAUDIO_recentlongball(const AiPlayer* p) { return p && p == g_aiAudio.longBallPlayer && recent(g_aiAudio.longBallPairTick, 1000); }
bool AiAUDIO_recentrepeat(const AiPlayer* p) { return p && p == g_aiAudio.repeatPlayer && recent(g_aiAudio.repeatTick, 1000); }
bool AiAUDIO_recentoneonone(const AiPlayer* p) {
  return p && p == g_aiAudio.oneOnOnePlayer && g_aiAudio.oneOnOneFlag && recent(g_aiAudio.oneOnOneTick, 1000);
}
bool AiAUDIO_recentthroughball() { return now() - g_aiAudio.lastThroughBallTick < 1000 && g_aiAudio.lastThroughBallTick != 0; }

bool AiAUDIO_isremarkedrunner(const AiPlayer* p) {
  const AiAudioRun& r = g_aiAudio.run;
  return p && (p == r.throughRunner || p == r.defenderRunner || p == r.keeperRunner || p == r.soloRunner);
}

// A single change is described by the restart first, then by the pending reason, and last by how
// many changes the team has made. Larger batches are described by their split between the teams.
int32_t AiAUDIO_substitutionflags() {
  const AiAudioContext& c = g_aiAudio;
  const int32_t a = c.teams[0].subsInBatch, b = c.teams[1].subsInBatch, k = c.restartKind;
  const int32_t w = c.pendingSubReason;
  if (a + b == 1) {
    switch (k) {
      case 2: return 0x4000;
      case 3: return 0x8000;
      case 5: return 0x10000;
      case 6: return 0x20000;
      case 7: case 8: return 4096;
      case 9: case 10: return 8192;
      default: break;
    }
    if (w == 2) return 16;
    if (w == 1 || k == 4) return 8;
    if (w == 0 || k == 1) return 1;
    // By now k is 0 or a kind not listed above. With k 0 and the team's second change the word is
    // 4 + 1024 = 1028.
    const int32_t f = k == 0 ? 4 : 0;
    // A player without a team falls to team 0, which keeps the index in range.
    const int32_t team = AiAUDIO_teamof(c.pendingSubPlayer) == 1 ? 1 : 0;
    const int32_t n = c.teams[team].subsMade;
    if (n == 1) return f | 2;
    if (n == 2) return f + 1024;
    if (n == 3) return f | 0x20;
    return k ? 4 : f;
  }
  // One each gives 256, a larger mix of both teams 64, two for one team 512; the rest, an empty
  // batch included, gives 128.
  if (a == 1 && b == 1) return 256;
  if (a >= 1 && b >= 1) return 64;
  return a + b == 2 ? 512 : 128;
}

// Narrower than the flags above: kinds 8 and 10 give 0 here, although there they share a bit with
// 7 and 9.
int32_t AiAUDIO_substitutionkind() {
  const AiAudioContext& c = g_aiAudio;
  if (c.teams[0].subsInBatch + c.teams[1].subsInBatch != 1) return 0;
  switch (c.restartKind) {
    case 1: case 4: return c.restartKind;
    case 7: return 16;
    case 9: return 8;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------------------------------
// Score and result

int32_t AiAUDIO_scoreflags(int32_t team) {
  // The bits overlap on purpose of grouping: 0x10 marks a gap of at most one goal, 0x2 a gap of
  // exactly one, 0x4 exactly two and 0x8 two or more. A 2-1 lead gives 0x2032, a 1-2 deficit 0x52.
  const int32_t d = AiAUDIO_goals(team) - AiAUDIO_goals(other(team));
  if (d == 0) return 0x2011;
  if (d == 1) return 0x2032;
  if (d == -1) return 0x52;
  if (d == 2) return 0x28C;
  if (d == -2) return 0x90C;
  return d >= 3 ? 0x408 : 0x1008;
}

// Goals 1 to 15 set the bit of that number and more set 0x10000; no goals set nothing. A third
// goal adds 0x20000, and 1-0 gives 0x40002.
int32_t AiAUDIO_goalcountflags(int32_t team) {
  const int32_t g = AiAUDIO_goals(team);
  int32_t f = g >= 1 && g <= 15 ? 1 << g : g > 15 ? 0x10000 : 0;
  if (g >= 3) f |= 0x20000;
  if (g == 1 && AiAUDIO_goals(other(team)) == 0) f |= 0x40000;
  return f;
}

// Numbers the scorelines as a triangle, so each pair with a high score up to 6 has its own bit:
// 0-0 is bit 0, 2-1 is 3 + 1 = bit 4, 6-6 is bit 27. Which team leads is not kept. Above 6 the bit
// tells whether the low score is under half the high one: 7-3 gives 0x10000000, 7-4 gives
// 0x20000000.
int32_t AiAUDIO_scorelineflags() {
  int32_t h, l;
  AiAUDIO_scorepair(&h, &l);
  if (h <= 6) return 1 << (h * (h + 1) / 2 + l);
  return 2 * l < h ? 0x10000000 : 0x20000000;
}

// Compares the stored aggregate without adding this match's goals. Level ties are split into 0-0
// (16), 1-1 (4) and the others (8).
int32_t AiAUDIO_aggregateflags() {
  const AiAudioTournamentContext& t = g_aiAudioContext;
  if (!AiAUDIO_intournament() || t.leg != 2) return 0;
  const int32_t a = t.aggregateScores[0], b = t.aggregateScores[1];
  if (a > b) return 1;
  if (a < b) return 2;
  return a == 1 ? 4 : a == 0 ? 16 : 8;
}

// Joins two views of the earlier leg: the user's result (32, 64 or 1) and the winner by team
// number, with a larger bit for a margin above two. If team 1 is the user's and won 3-0, the word
// is 32 + 16 = 48. A stored score of -1 means there is no earlier leg.
int32_t AiAUDIO_firstlegflags() {
  const AiAudioTournamentContext& t = g_aiAudioContext;
  if (!AiAUDIO_intournament() || t.previousScores[0] == -1) return 0;
  const int32_t u = AiAUDIO_userteam();
  const int32_t mine = t.previousScores[u], theirs = t.previousScores[1 - u];
  int32_t e = mine > theirs || t.firstLegOutcome[u] == 1 ? 32 : mine < theirs || t.firstLegOutcome[u] == -1 ? 64 : 1;
  const int32_t p0 = t.previousScores[0], p1 = t.previousScores[1];
  if (p0 > p1) e += p0 - p1 > 2 ? 8 : 2;
  if (p0 < p1) e += p1 - p0 > 2 ? 16 : 4;
  return e;
}

// ---------------------------------------------------------------------------------------------------
// Competition

int32_t AiAUDIO_roundflags() {
  // Bit 1 is set on every path. Cup types 3 to 7 add one bit rising from 32 to 512. Unlike the
  // next builder, this one does not ask whether a tournament is being played.
  const AiAudioTournamentContext& t = g_aiAudioContext;
  switch (t.cupType) {
    case 1:
      if (t.leg == 2) return t.gameMode == 1 || t.gameMode == 5 || t.gameMode == 8 ? 25 : 1033;
      return 1;
    case 3: return 33;
    case 4: return 65;
    case 5: return 129;
    case 6: return 257;
    case 7: return 513;
    default: return 1;
  }
}

int32_t AiAUDIO_competitionflags() {
  const AiAudioTournamentContext& t = g_aiAudioContext;
  if (!AiAUDIO_intournament()) return 0;
  switch (t.cupType) {
    case 1:
      if (t.leg == 2) return 0x1000500;
      if (t.leg == 0) return 256;
      // The modes share 0x800300 and add one high bit of their own; mode 5, for instance, adds
      // 0x10000000.
      switch (t.gameMode) {
        case 1: return 0x4800300;
        case 4: return 0x2800300;
        case 5: return 0x10800300;
        case 7: return 0x8800300;
        case 8: return 0x20800300;
        default: return 0x800300;
      }
    case 2:
      if (t.gameMode == 9) {
        // Games 1 to 3 of the user's team add 4, 8 or 16 to the common 0x100000.
        switch (t.currentGame[AiAUDIO_userteam()]) {
          case 1: return 0x100004;
          case 2: return 0x100008;
          case 3: return 0x100010;
          default: return 0x100000;
        }
      }
      return 2;
    case 3: return 0x40000000;
    case 4: return 2048;
    case 5: return 0x4000;
    case 6: return 0x20000;
    // This is the sign bit, so the word is negative: test it with a mask, not with "greater than
    // zero".
    case 7: return int32_t(0x80000000u);
    default: return 0;
  }
}

// The first matching rule wins, so the order is part of the result: first-stage status 9 with the
// other two at 0 gives 1, and the rule that gives 8 is reached only when the later stages hold
// other values.
int32_t AiAUDIO_groupflags(int32_t team) {
  const AiAudioTournamentContext& t = g_aiAudioContext;
  if (team < 0 || team > 1) return 0;
  if (t.cupType == 2) {
    const int32_t f = t.firstStageStatus[team], s = t.secondStageStatus[team], d = t.thirdStageStatus[team];
    if (f == 0 && s == 0 && d == 0) return 0;
    if ((s == 0 || s == 5) && (d == 0 || d == 5) && f != 5 && f != 6) return 1;
    if (s == 9 && d == 9 && f != 9) return 16;
    if ((s == 1 || s == 2 || s == 7 || s == 8) && (d == 0 || d == 5 || d == 9)) return 2;
    if (d == 3 || d == 4) return 4;
    if (f == 6 || f == 9) return 8;
    return 0;
  }
  return t.cupType > 2 ? 1 : 0;
}

// The result is a total for this match, not goals still to come; callers compare it with the
// team's present goals. In a single match it is the opponent's goals plus one.
int32_t AiAUDIO_goalsneeded(int32_t team) {
  const AiAudioTournamentContext& t = g_aiAudioContext;
  if (team < 0 || team > 1 || !AiAUDIO_intournament() || t.cupType == 6) return -1;
  const int32_t other = AiAUDIO_goals(1 - team);
  if (t.leg == 0) return other + 1;
  if (t.leg != 2) return -1;
  // The second leg: the goals that bring the team level on aggregate, and one more unless away goals
  // would then favour it.
  const int32_t a = t.aggregateScores[team], b = t.aggregateScores[1 - team];
  // The total that levels the aggregate. With 1-2 carried over and the opponent on 1 now, it is 2
  // + 1 - 1 = 2. A negative total means the team is ahead even without scoring.
  const int32_t e = b + other - a;
  if (e < 0) return 0;
  // Away goals count double in both sums: team 0 earned its own in the first leg, team 1 earns
  // them now. In the example, 2 + 2 = 4 against 2 + 2 = 4 is still level, so one more is needed
  // and the answer is 3.
  const bool awayGoalsAgainst = team == 0 ? b + 2 * other >= e + 2 * a
                                          : AiAUDIO_goals(0) + 2 * t.aggregateScores[0] >= a + 2 * e;
  return awayGoalsAgainst ? e + 1 : e;
}

int32_t AiAUDIO_qualificationflags(int32_t team) {
  const AiAudioTournamentContext& t = g_aiAudioContext;
  // Cup type 2 is judged by its stage statuses and returns early; other types go by goals needed,
  // or by the carried aggregate while a second leg is in its first period.
  if (!AiAUDIO_intournament() || team < 0 || team > 1) return 0;
  const int32_t g = AiAUDIO_goals(team), o = AiAUDIO_goals(1 - team);
  if (t.cupType == 2) {
    const int32_t f = t.firstStageStatus[team], s = t.secondStageStatus[team], d = t.thirdStageStatus[team];
    if (d == 3 || d == 4) return 256;
    if (f == 6) return 512;
    const bool sGood = s == 1 || s == 2 || s == 7 || s == 8;
    if (Audio::GameMode() == 7) return 0;
    if (g == o && (d == 5 || d == 9) && sGood) return 0x40080;
    if (g == o + 1 && (s == 5 || s == 9) && (f == 1 || f == 2 || f == 7 || f == 8)) return 0x40080;
    return 0;
  }
  const int32_t period = g_aiEngine.clock.currentPeriod;
  // 4 means one more goal reaches the target, 2 that the team stands exactly on it, 8 that it is
  // two or more short without being behind, before the late stage.
  if (period > 0 || t.leg != 2) {
    const int32_t n = AiAUDIO_goalsneeded(team);
    if (n == -1) return 0;
    int32_t r = 0;
    if (n == g + 1) r = 4;
    else if (n == g) r = 2;
    else if (!AiAUDIO_islate() && n >= 2 && g <= n - 2 && g >= o) r = 8;
    // Adds 1 when the away-goals sums are equal too. With 1-1 carried over and 1-1 now, both sums
    // are 3, the target is 2 and the word is 4 + 1 = 5.
    if (t.leg == 2 && g == o && AiAUDIO_goals(0) + 2 * t.aggregateScores[0] == t.aggregateScores[1] + 2 * AiAUDIO_goals(1))
      r += 1;
    return r;
  }
  // 64 is left for a 1-0 lead on a level aggregate, because a positive one has already returned
  // 32.
  const bool leadsOneNil = g == 1 && o == 0;
  const int32_t agg = t.aggregateScores[team] - t.aggregateScores[1 - team];
  if (leadsOneNil && agg < 0) return 16;
  if (g >= o && agg > 0) return 32;
  if (leadsOneNil) return 64;
  return 0;
}

// Injuries 1 to 10 take bits 1 to 10 and suspensions 1 to 7 bits 12 to 18. Two injured and one
// suspended give 4 + 4096 + 0x80000.
int32_t AiAUDIO_injuryflags() {
  const AiAudioTournamentContext& t = g_aiAudioContext;
  const int32_t u = AiAUDIO_userteam();
  const int32_t i = t.injuredPlayers[u], s = t.suspendedPlayers[u];
  // This draw can end the word with 1 alone, even if players are suspended. The draws happen only
  // when a count is 0, so how many are used depends on the squad.
  if (i == 0 && AiAUDIO_chance(20)) return 1;
  int32_t f = 0;
  if (s >= 1 && s <= 7) f |= 4096 << (s - 1);
  if (i >= 1 && i <= 10) f |= 2 << (i - 1);
  if (s == 0 && AiAUDIO_chance(20)) f |= 0x800;
  if (i && s) f |= 0x80000;
  return f;
}

int32_t AiAUDIO_teamsonpitchflags(int32_t team) {
  const int32_t p = onPitch(team), q = onPitch(1 - team);
  int32_t f = 0;
  switch (p) {
    case 11: f = 1; break;
    case 10: f = q == 11 ? 82 : 2; break;
    case 9: f = q == 11 ? 148 : 4; break;
    case 8: f = q == 11 ? 280 : 8; break;
    default: break;
  }
  if (q < p) f += 0x20;
  if (q > p) f += 0x10;
  return f;
}

// ---------------------------------------------------------------------------------------------------
// Formation

int32_t AiAUDIO_formationflags(int32_t team) {
  // Counts by current role, then looks up a table with a row for three, four or five defenders.
  // Columns start at three midfielders for a back three and at two otherwise: 4-4 is row 1, column
  // 2, flag 32. Shapes outside the table give 0.
  const AiTeam* t = TEAM_get(team);
  if (!t) return 0;
  int32_t defenders = 0, midfielders = 0;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    const AiPlayer* p = t->players[i];
    if (!p) continue;
    const int32_t c = positionClass(p->role);
    if (c == 1) ++defenders;
    if (c == 2) ++midfielders;
  }
  static const int32_t kTable[3][4] = {{1, 2, 4, 0}, {8, 16, 32, 64}, {128, 256, 512, 0}};
  if (defenders < 3 || defenders > 5) return 0;
  const int32_t row = defenders - 3;
  const int32_t lo = row == 0 ? 3 : 2;
  const int32_t col = midfielders - lo;
  if (col < 0 || col > 3 || kTable[row][col] == 0) return 0;
  return kTable[row][col];
}

// Class 2 holds 3-3, 3-4 and 4-2 (defenders, then midfielders), class 1 the rows with five
// defenders. Class 0 takes the rest, unrecognised shapes included.
int32_t AiAUDIO_formationclass(int32_t f) {
  switch (f) {
    case 1: case 2: case 8: return 2;
    case 128: case 256: case 512: return 1;
    default: return 0;
  }
}

int32_t AiAUDIO_formationmatchup() {
  const int32_t a = AiAUDIO_formationclass(AiAUDIO_formationflags(0));
  const int32_t b = AiAUDIO_formationclass(AiAUDIO_formationflags(1));
  if (a == 2) return b == 2 ? 1 : b == 0 ? 2 : 4;
  if (a == 1) return b == 0 ? 2 : b == 1 ? 32 : 4;
  return b == 0 ? 8 : b == 1 ? 16 : 2;
}

// ---------------------------------------------------------------------------------------------------
// Time

int32_t AiAUDIO_timeflags() {
  // Works in nominal seconds: e is the period's full length, c the time played scaled to it, and d
  // what remains, negative once the nominal time is over.
  const AiClock& clock = g_aiEngine.clock;
  const int32_t period = clock.currentPeriod;
  const int32_t e = period >= 0 && period < MATCH_PERIODS ? g_matchPeriods[period].minutes * 60 : 0;
  int32_t c = 0;
  // The 64-bit product avoids overflow. If a 45-minute period is played in 300 clock seconds, 150
  // of them become 150 * 2700 / 300 = 1350.
  if (period < 4 && clock.periodLength > 0) c = int32_t(int64_t(clock.periodSeconds) * e / clock.periodLength);
  const int32_t d = e - c;
  switch (period) {
    case 0:
      // The end of the period is tested before its start, here and in the cases below; the 301
      // limits are the first and last five nominal minutes.
      if (d < 0) return 0x200030;
      if (d < 301) return 0x200028;
      if (c < 301) return 0x200001;
      return e < 2 * c ? 0x200004 : 0x200002;
    case 1: {
      // 0x200 marks the last ten minutes and is combined with the finer bits below.
      const int32_t base = d < 601 ? 0x400200 : 0x400000;
      if (d < 0) return base | 0x1800;
      if (d < 301) return base | 0x1400;
      if (c < 301) return base | 0x40;
      return e >= 2 * c ? base | 0x80 : base | 0x100;
    }
    case 2:
      if (d < 0) return 0x414000;
      if (d < 301) return 0x40C000;
      return c < 301 ? 0x406000 : 0x404000;
    case 3:
      if (d < 0) return 0x540000;
      if (d < 301) return 0x4C0000;
      return c < 301 ? 0x460000 : 0x440000;
    case 4: case 5: case 6: return 0x400000;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------------------------------
// Players

int32_t AiAUDIO_playerformflags(int32_t team, const AiPlayer* p) {
  // Gathers bits from the event log, the player's records and the director's timers. Several may
  // be set together, and a null player leaves out just the bits tied to him.
  const AiAudioContext& c = g_aiAudio;
  int32_t f = 0;
  if (AiAUDIO_periodclock() <= 19) f |= 1024;
  const MatchEventLog& log = g_matchEventLog;
  const MatchEventLogEntry* e = log.GetFirst();
  // Looks for the team's first telling event within 1000 ticks, by mask bit 18, 3, 17, then 0.
  // Stopping at the first entry that is too old relies on the log being walked from newest to
  // oldest.
  for (; e; e = log.GetNext(e)) {
    if (e->team != team) continue;
    if (now() - e->tick >= 1000) break;
    if (e->mask & (1u << 18)) { f |= 2; break; }
    if (e->mask & (1u << 3)) { f |= 16; break; }
    if (e->mask & (1u << 17)) { f |= 1; break; }
    if (e->mask & 1u) { f |= 32; break; }
  }
  // Goes on from the entry where the first loop stopped, so bit 0 is still found up to 1500 ticks
  // back, even after another event was matched.
  for (; e; e = log.GetNext(e)) {
    if (e->team != team) continue;
    if (now() - e->tick >= 1500) break;
    if (e->mask & 1u) { f |= 32; break; }
  }
  if (const AiAudioPlayerRecord* r = AiAUDIO_playerrecord(p))
    if (r->substitute) f |= 0x200;
  if (const TeamSheetPlayer* s = entryOf(p))
    if (s->firstCounters[3] >= 1) f |= 0x20;
  if (recent(c.triggerWords[0], 200)) f |= 0x400000;
  if (recent(c.triggerWords[1], 200)) f |= 0x800000;
  // Word 3 is a count; words 0, 1, 2 and 4 are ticks.
  if (recent(c.triggerWords[2], 1000) && c.triggerWords[3] > 2) f |= 0x8000000;
  if (AiAUDIO_recentthroughball()) f |= 0x80000;
  if (AiAUDIO_recentoneonone(p)) f |= 0x20000000;
  if (AiAUDIO_recentrepeat(p) && AiAUDIO_distancetogoal(p) <= 1056.0f) f |= 0x40000000;
  if (AiAUDIO_recentlongball(p)) f |= int32_t(0x80000000u);
  // A save sets 256 for 1250 ticks, and 0x4000000 as well during the first 250.
  if (c.lastSaveTeam == team && recent(c.lastSaveTick, 1250)) f |= recent(c.lastSaveTick, 250) ? 0x4000100 : 256;
  for (const MatchEventLogEntry* o = log.GetFirst(); o; o = log.GetNext(o)) {
    if (now() - o->tick >= 2500) break;
    if (o->team == 1 - team && (o->mask & 1u)) {
      f |= 0x1000000;
      break;
    }
  }
  const AiAudioRun& r = c.run;
  if (p && p == r.throughRunner) f |= 0x40;
  if (p && p == r.defenderRunner) f |= 0x20000;
  if (p && p == r.keeperRunner) f |= 0x10000000;
  if (p && p == r.soloRunner) f |= 0x8000;
  if (r.previousSolo && p != r.previousSolo) f |= 0x10000;
  if (c.foulGivenTeam == team && recent(c.foulGivenTick, 1500)) f |= 0x4000;
  if (recent(c.triggerWords[4], 250)) f |= 4;
  if (p && p == c.recentPlayers[0]) f |= 0x2000000;
  else if (p && p == c.recentPlayers[1]) f |= 8;
  if (p && p->injured) f |= 0x80;
  return f;
}

// A player without an entry counts as having no goals and gets bit 0. Four goals give 16 + 1024 +
// 0x800.
int32_t AiAUDIO_playergoalsflags(const AiPlayer* p) {
  const TeamSheetPlayer* e = entryOf(p);
  const int32_t n = e ? e->goals : 0;
  int32_t f = n >= 0 && n <= 8 ? 1 << n : 0x200;
  if (n >= 2) f |= 1024;
  if (n > 3) f |= 0x800;
  return f;
}

// Table values from index 2 on carry 0x1000 beside the count's own bit. The counter is then set
// against the entry's goals: 3 against 0 gives 4104 + 0x800.
int32_t AiAUDIO_playermatchgoalsflags(const AiPlayer* p) {
  static const int32_t kTable[] = {1, 2, 4100, 4104, 4112, 4128, 4160, 4224, 4352};
  const int32_t m = AiAUDIO_playercounters(p);
  const TeamSheetPlayer* e = entryOf(p);
  const int32_t n = e ? e->goals : 0;
  int32_t f = m >= 0 && m <= 8 ? kTable[m] : 4608;
  if (m == n) f |= 0x400;
  if (m > n + 2) f |= 0x800;
  return f;
}

// Counters of 1 and 0 get a word of their own and skip the ratio. Otherwise 0x80000 asks for at
// least half as many again as the opponent: 3 against 2 passes, as 6 >= 6.
int32_t AiAUDIO_teamgoalsflags(int32_t team) {
  const int32_t t = AiAUDIO_teamcounters(team), u = AiAUDIO_teamcounters(1 - team);
  int32_t f;
  if (t == 1 && u == 0) {
    f = 0x40002;
  } else {
    f = t >= 0 && t <= 15 ? 1 << t : 0x10000;
    if (t > 2) f |= 0x20000;
    if (2 * t >= 3 * u) f |= 0x80000;
  }
  const TeamSheet* o = sheetOf(1 - team);
  if (o && 2 * AiAUDIO_goals(team) > o->stats[13]) f |= 0x100000;
  return f;
}

// ---------------------------------------------------------------------------------------------------
// Ball and position

int32_t AiAUDIO_goalmouthflags() {
  // A restart state from 1 to 4 decides alone; otherwise the out point is judged, with the fast
  // shots into the high and low corners before the plain nearness to bar or post.
  switch (g_aiEngine.restartState) {
    case 1: return 256;
    case 2: return 128;
    case 3: return 4096;
    case 4: return 2048;
    default: break;
  }
  const FieldGeometry& f = g_fieldGeometry;
  const Vec3& at = g_ballSim.outPoint;
  const float v = BALL_getSpeed();
  const float ax = std::fabs(at.x);
  if (at.y >= f.goalHeight * 2.0f / 3.0f && ax >= f.goalHalfWidth * 0.5f && v > 12.0f) return 2;
  if (at.y <= f.goalHeight * 0.25f && ax >= f.goalHalfWidth * 0.5f && v > 12.0f) return 1;
  if (at.y > f.goalHeight - 32.0f) return 64;
  if (ax > f.goalHalfWidth - 32.0f) return 0x8000;
  return 0;
}

int32_t AiAUDIO_shotflags(int32_t team, const AiPlayer* p) {
  const AiAudioContext& c = g_aiAudio;
  int32_t f = 0;
  // Only the team's first entry in the log is considered: the break is reached whether or not it
  // belongs to this player.
  for (const MatchEventLogEntry* e = g_matchEventLog.GetFirst(); e; e = g_matchEventLog.GetNext(e)) {
    if (e->team != team) continue;
    if (p && e->playerId == p->playerId) f |= e->IsKind9() ? 1 : e->IsTagged18() ? 8 : 0;
    break;
  }
  const bool kicker = p && p == c.kicker;
  if (kicker && (c.kickFlags & 0x8)) f |= 1;
  if (g_aiEngine.restartState == 1) f |= 1;
  if (g_aiEngine.restartState == 3) f |= 8;
  if (kicker && AiAUDIO_inattackingthird(p) &&
      std::fabs(c.kickOrigin.z) >= g_fieldGeometry.halfLength - 288.0f && std::fabs(c.kickOrigin.x) >= 560.0f)
    f |= 2;
  if (p && p == g_ballSim.holder && c.run.ticks > 49) f |= 4;
  if (g_aiEngine.restartState == 11 && c.run.ticks <= 150) f |= 16;
  return f;
}

// Pace gives 1 or 2, and a fast ball adds 8 if low or 4 if high. At speed 40 with peak 40 and out
// height 20 the word is 9.
int32_t AiAUDIO_flightflags() {
  const float h = BALL_getPeakHeight(), v = BALL_getSpeed(), y = g_ballSim.outPoint.y;
  int32_t r = v <= 4.0f && h < 32.0f && y < 16.0f ? 2 : v > 35.0f ? 1 : 0;
  if (h <= 48.0f && y <= 32.0f && v >= 20.0f) return r | 8;
  if (y >= g_fieldGeometry.goalHeight - 16.0f && v >= 20.0f) return r | 4;
  return r;
}

int32_t AiAUDIO_distanceflags(const AiPlayer* p) {
  if (!p) return 0;
  const float d = AiAUDIO_distancetogoal(p);
  int32_t f = d >= 1680.0f ? 2 : d <= 1056.0f ? 1 : 0;
  // The kicker is placed where he struck the ball, as he may have moved since; the distance above
  // still uses the player himself.
  const Vec3* at = p == g_aiAudio.kicker ? &g_aiAudio.kickOrigin : AiAUDIO_position(p);
  if (at && AiAUDIO_ingoalarea(at)) f += 4;
  else if (at && FIELD_inPenaltyArea(at)) f += 8;
  return f;
}

// ---------------------------------------------------------------------------------------------------
// Tables

int32_t AiAUDIO_rivalryflags() { return AiAUDIO_rivalry(teamId(0), teamId(1)); }
int32_t AiAUDIO_teamflagsA(int32_t team) { return lookup(kTeamsA, 12, teamId(team), 0); }
int32_t AiAUDIO_teamflagsB(int32_t team) { return lookup(kTeamsB, 11, teamId(team), 0); }
// The same table as A, but a team not listed gets 4096 instead of 0, a bit no row uses.
int32_t AiAUDIO_teamflagsC(int32_t team) { return lookup(kTeamsA, 12, teamId(team), 4096); }
int32_t AiAUDIO_teamflagsD(int32_t team) { return lookup(kTeamsD, 7, teamId(team), 4096); }

/*
 * Turns a front-end description of a half-played match into live match state. Start copies the
 * active global record into one heap runtime object and loads the later injuries, and the other
 * steps work from that object and the record. Each event names a line and a rank rather than a
 * player, so it is resolved through per-team candidate lists, which must be rebuilt whenever the
 * players in play change. ApplyAtPeriodStart replays the past events into the statistics and team
 * sheets, ApplyRestart stages the opening set piece once, and scheduled injuries are first tied to
 * players and later taken when their time has come.
 */
#include "match/squads/situation.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "ai/kicks/interface.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"
#include "match/rules/clock.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/analysis/stats.h"
#include "match/rules/rules.h"
#include "match/squads/subs.h"
#include "match/squads/team_sheet.h"

SituationRecord g_situationRecord{};

namespace {

// Owned here: Start creates or reuses it and Release deletes it. While it is null the steps that
// need it return early.
SituationMode* g_runtime = nullptr;
constexpr int32_t LINES = 3, PER_LINE = 5;
AiPlayer* g_candidates[2][LINES][PER_LINE];

Mirelin& db() { return Mirelin::Instance(); }

// The injuries the situation the front end set up schedules ("OPTIONS/AIS_FUTURE_INJURY<n>_<TEAM,
// SEVERITY, POSITION, SKILL, TIME>", the chosen player written back as "_PLAYER_ID"); whether it is on
// is kSituationMode (game_keys.h).
Tunable<int32_t> kFutureInjuryCount{"OPTIONS/AIS_NUM_FUTURE_INJURIES"};
TunableStem<int32_t> kFutureInjury{"OPTIONS/AIS_FUTURE_INJURY*"};

// Roles outside 1 to 31, such as 0, give -1, and RebuildCandidates leaves those players out, so no
// event can land on them.
int32_t lineOf(int32_t role) {
  if (role >= 1 && role <= 8) return 2;
  if (role >= 9 && role <= 25) return 1;
  if (role >= 26 && role <= 31) return 0;
  return -1;
}

int32_t activeCount(const AiTeam* t) {
  return t->playerCount < 0 ? 0 : t->playerCount > TEAM_PLAYERS ? TEAM_PLAYERS : t->playerCount;
}

bool booked(const AiPlayer* p) {
  const TeamSheetPlayer* e = p->Entry();
  return e && (e->yellowCard || e->thirdCounters[0]);
}

// One wanted place in the candidate table; out-of-range values are allowed, because pickPlayers
// then goes straight to its fallback search.
struct Item {
  int32_t line, rank;
};

// The players for a list of descriptions: each takes its own line and rank when that player is free,
// otherwise the first free one found from its line onwards.
void pickPlayers(const Item* items, int32_t count, int32_t team, AiPlayer** out, bool anyCards) {
  // Compares only with the picks before upto, since later entries of out have not been written yet
  // during the first pass.
  auto qualifies = [&](AiPlayer* c, int32_t upto) {
    if (!c || (!anyCards && booked(c))) return false;
    for (int32_t k = 0; k < upto; ++k)
      if (out[k] == c) return false;
    return true;
  };
  for (int32_t i = 0; i < count; ++i) {
    out[i] = nullptr;
    const Item& it = items[i];
    if (it.line < 0 || it.line >= LINES || it.rank < 0 || it.rank >= PER_LINE) continue;
    AiPlayer* c = g_candidates[team][it.line][it.rank];
    if (qualifies(c, i)) out[i] = c;
  }
  // Fallbacks wait until every exact match is settled, so a substitute choice can't take a player
  // whom a later description names exactly. An entry stays null when nobody is left.
  for (int32_t i = 0; i < count; ++i) {
    if (out[i]) continue;
    // The search wraps round the lines: a start of 2 looks through 2, then 0, then 1, each from
    // rank 0 upwards.
    const int32_t start = items[i].line < 0 ? 0 : items[i].line % LINES;
    for (int32_t l = 0; l < LINES && !out[i]; ++l) {
      for (int32_t r = 0; r < PER_LINE && !out[i]; ++r) {
        AiPlayer* c = g_candidates[team][(start + l) % LINES][r];
        bool taken = false;
        // By now the whole of out is filled in, so picks after i count as taken too, not just
        // those before it.
        for (int32_t k = 0; k < count; ++k) taken = taken || (k != i && out[k] == c);
        if (c && !taken && (anyCards || !booked(c))) out[i] = c;
      }
    }
  }
}

bool validTeam(int32_t t) { return t == 0 || t == 1; }

// Works in two passes like pickPlayers: exact places first, then the first unmarked candidate for
// the rows left over. The marks, kept by team and player index, stop two rows from injuring the
// same player. A fallback passes 1 and 0 as the last two arguments instead of the row's own value
// and 1.
void applyInjuries(SituationMode* s) {
  const SituationRecord& r = g_situationRecord;
  bool marked[2][TEAM_PLAYERS] = {};
  bool done[4] = {};
  const int32_t n = r.injuryCount < 0 ? 0 : r.injuryCount > 4 ? 4 : r.injuryCount;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t* e = r.injuries[i];
    if (!validTeam(e[0]) || e[2] < 0 || e[2] >= LINES || e[3] < 0 || e[3] >= PER_LINE) continue;
    AiPlayer* p = g_candidates[e[0]][e[2]][e[3]];
    if (!p || marked[e[0]][p->index]) continue;
    INJURY_apply(2, p, 0, e[4], e[1], 1);
    marked[e[0]][p->index] = true;
    done[i] = true;
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t* e = r.injuries[i];
    if (done[i] || !validTeam(e[0])) continue;
    const int32_t start = e[2] < 0 ? 0 : e[2] % LINES;
    AiPlayer* found = nullptr;
    for (int32_t l = 0; l < LINES && !found; ++l)
      for (int32_t k = 0; k < PER_LINE && !found; ++k) {
        AiPlayer* c = g_candidates[e[0]][(start + l) % LINES][k];
        if (c && !marked[e[0]][c->index]) found = c;
      }
    // A row with no unmarked candidate left is dropped.
    if (!found) continue;
    INJURY_apply(2, found, 0, e[4], 1, 0);
    marked[e[0]][found->index] = true;
  }
  (void)s;
}

void rebuildBoth() {
  SituationMode::RebuildCandidates(0);
  SituationMode::RebuildCandidates(1);
}

}  // namespace


// Zeroing the record also clears its active flag, so a following Start returns without touching
// the runtime object.
void SituationMode::Reset() { std::memset(&g_situationRecord, 0, sizeof g_situationRecord); }

void SituationMode::ClearEvents(SituationRecord* r) {
  if (!r) return;
  std::memset(r->goals, 0, sizeof r->goals);
  std::memset(r->bookings, 0, sizeof r->bookings);
  std::memset(r->injuries, 0, sizeof r->injuries);
  std::memset(r->shots, 0, sizeof r->shots);
  std::memset(r->tackles, 0, sizeof r->tackles);
  std::memset(r->fouls, 0, sizeof r->fouls);
}

// The runtime object may exist while the mode is switched off, and callers then get null. The
// other methods here look at g_runtime directly and don't consult the switch.
SituationMode* SituationMode::GetActive() { return kSituationMode.Get() ? g_runtime : nullptr; }

void SituationMode::Start() {
  const SituationRecord& r = g_situationRecord;
  if (!r.active) return;
  if (!g_runtime) g_runtime = new (std::nothrow) SituationMode{};
  SituationMode* s = g_runtime;
  if (!s) return;
  *s = SituationMode{};
  s->goals[0] = r.homeGoals;
  s->goals[1] = r.awayGoals;
  s->restartPeriod = r.restartPeriod;
  s->minute = r.minute;
  s->restartTeam = r.restartTeam;
  s->restartKind = r.restartKind;
  s->restartVariant = r.restartVariant;
  s->periodSetup = r.periodSetup;
  s->injuryCount = r.injuryCount;
  s->bookingCount = r.bookingCount;
  s->shotCount = r.shotCount;
  // Filling the bytes with 0xff makes every 32-bit entry -1, the mark for no injury.
  std::memset(s->injuryMap, 0xff, sizeof s->injuryMap);
  // The key comes from the front end's options: only as many injuries as the two lists can hold.
  int32_t n = kFutureInjuryCount.Get();
  if (n < 0) n = 0;
  if (n > 2 * SITUATION_MAX_INJURIES) n = 2 * SITUATION_MAX_INJURIES;
  char key[64];
  for (int32_t i = 0; i < n; ++i) {
    auto get = [&](const char* field) {
      std::snprintf(key, sizeof key, "OPTIONS/AIS_FUTURE_INJURY%d_%s", i, field);
      return kFutureInjury.Get(key);
    };
    const int32_t team = get("TEAM") != 0 ? 1 : 0;
    // A team's list holds six; a further injury for that team is skipped, while the other team's
    // can still be added.
    if (s->scheduledCount[team] >= SITUATION_MAX_INJURIES) continue;
    s->scheduled[team][s->scheduledCount[team]++] = {get("SEVERITY"), get("POSITION"), get("SKILL"), get("TIME"), 0};
  }
}

void SituationMode::Release() {
  delete g_runtime;
  g_runtime = nullptr;
}

// Fills the period table, which needs at least seven rows. It also works without a runtime object,
// using setup 0. Unless rows is null it takes exactly one draw from the simulation's generator.
void SituationMode::SetupPeriods(MatchPeriod* rows) {
  if (!rows) return;
  SituationMode* s = g_runtime;
  const int32_t h = MATCH_halfLengthMinutes();
  const int32_t setup = s ? s->periodSetup : 0;
  // The third value scales with the half length: with h = 6 a 45 row gets 360 and a 15 row gets
  // 120, so both keep the same ratio.
  rows[0] = {45, 0, h * 60, 0, 0};
  rows[1] = {45, 2, h * 60, 0, 0};
  switch (setup) {
    case 1: rows[2] = {15, 2, h * 20, 0, 0}; rows[3] = {15, 2, h * 20, 0, 0}; break;
    case 2: rows[2] = {15, 3, h * 20, 0, 0}; rows[3] = {15, 3, h * 20, 0, 0}; break;
    case 3: {
      // These rows get a length of 15 only when the situation restarts in period 6; otherwise they
      // are zero.
      const int32_t m = s && s->restartPeriod == 6 ? 15 : 0;
      rows[2] = {m, 4, 0, 0, 0};
      rows[3] = {m, 4, 0, 0, 0};
      break;
    }
    case 4:
      rows[1].kind = 1;
      rows[2] = {0, 1, 0, 0, 0};
      rows[3] = {0, 1, 0, 0, 0};
      break;
    default: rows[2] = {15, 0, h * 20, 0, 0}; rows[3] = {15, 2, h * 20, 0, 0}; break;
  }
  for (int32_t i = 4; i < MATCH_PERIODS; ++i) rows[i] = {0, 4, 0, 0, 0};
  const int32_t r = SIMRAND_get();
  // Neighbouring rows get opposite coin values from the single draw: an odd r gives 0, 1, 0, 1, 0,
  // 1 and an even r the reverse. Row 6 is then set to 1 whatever the draw.
  for (int32_t i = 0; i < 6; ++i) {
    rows[i].side = i % 2 == 0 ? 1 : 0;
    rows[i].coin = i % 2 == 0 ? 1 - (r & 1) : r & 1;
  }
  rows[6].coin = 1;
}

// Builds each line by insertion, highest attribute 0 first. Equal values keep squad order, because
// the scan passes over them: 75 entering 80, 75, 75, 60 lands at index 3 and pushes 60 to index 4.
// A team that can't be found is left with empty lists.
void SituationMode::RebuildCandidates(int32_t team) {
  if (!validTeam(team)) return;
  std::memset(g_candidates[team], 0, sizeof g_candidates[team]);
  AiTeam* t = TEAM_get(team);
  if (!t) return;
  for (int32_t i = 0; i < activeCount(t); ++i) {
    AiPlayer* p = t->players[i];
    const int32_t line = lineOf(p->role);
    if (line < 0) continue;
    AiPlayer** row = g_candidates[team][line];
    const int32_t v = AiPlayer::GetAttribute(p, 0, false);
    int32_t k = 0;
    while (k < PER_LINE && row[k] && AiPlayer::GetAttribute(row[k], 0, false) >= v) ++k;
    if (k >= PER_LINE) continue;
    // Shifts from the end so nothing is overwritten before it is copied; a player in the last
    // place drops off the list.
    for (int32_t m = PER_LINE - 1; m > k; --m) row[m] = row[m - 1];
    row[k] = p;
  }
}

// Exact lookup only: an empty place gives null, where PickOne would go on to search for someone
// else.
AiPlayer* SituationMode::Candidate(int32_t team, int32_t line, int32_t rank) {
  if (!validTeam(team) || line < 0 || line >= LINES || rank < 0 || rank >= PER_LINE) return nullptr;
  return g_candidates[team][line][rank];
}

// Falls back to the start of the line, not to the nearest rank: asking for rank 4 among four
// defenders returns the one at rank 0. Booked players qualify, and null means the team has no
// candidates at all.
AiPlayer* SituationMode::PickOne(int32_t team, int32_t line, int32_t rank) {
  if (!validTeam(team)) return nullptr;
  const Item item{line, rank};
  AiPlayer* out = nullptr;
  pickPlayers(&item, 1, team, &out, true);
  return out;
}

void SituationMode::ApplyAtPeriodStart() {
  SituationMode* s = g_runtime;
  if (!s) return;
  SituationRecord& r = g_situationRecord;
  rebuildBoth();
  for (int32_t team = 0; team < 2; ++team)
    if (TeamSheet* sheet = TEAMSHEET_get(team)) {
      sheet->stats[STAT_CORNERS] = r.corners[team];
      sheet->stats[STAT_OFFSIDES] = r.offsides[team];
    }
  const int32_t shots = r.shotCount < 0 ? 0 : r.shotCount > 45 ? 45 : r.shotCount;
  for (int32_t i = 0; i < shots; ++i) {
    const int32_t* e = r.shots[i];
    AiPlayer* p = validTeam(e[0]) ? PickOne(e[0], e[2], e[3]) : nullptr;
    if (p) STATS_recordShot(e[0], p->index, e[6] != 0, true);
  }
  const int32_t bookings = r.bookingCount < 0 ? 0 : r.bookingCount > 12 ? 12 : r.bookingCount;
  for (int32_t i = 0; i < bookings; ++i) {
    const int32_t* e = r.bookings[i];
    AiPlayer* p = validTeam(e[0]) ? PickOne(e[0], e[2], e[3]) : nullptr;
    if (!p) continue;
    STATS_bookPlayer(e[0], p->index, e[5]);
    STATS_recordBooking(e[0], p->playerId, e[5] != 1, e[1], e[5] != 1);
    if (e[5] == 2) {
      TEAM_removePlayer(e[0], p->playerId);
      // The sent-off player must leave the lists before the next row is resolved, or later events
      // could be credited to him.
      RebuildCandidates(e[0]);
    }
  }
  rebuildBoth();
  applyInjuries(s);
  rebuildBoth();
  // The number of goal rows comes from the score, not from a count field, and is capped at the ten
  // rows the record has: 7-6 replays ten.
  int32_t goals = r.homeGoals + r.awayGoals;
  if (goals < 0) goals = 0;
  if (goals > 10) goals = 10;
  for (int32_t i = 0; i < goals; ++i) {
    const int32_t* e = r.goals[i];
    AiPlayer* p = validTeam(e[0]) ? PickOne(e[0], e[2], e[3]) : nullptr;
    if (!p) continue;
    g_aiEngine.scorer = p;
    STATS_recordGoal(e[0], p->playerId, false, false, e[1], false);
  }
  const int32_t fouls = r.foulCount < 0 ? 0 : r.foulCount > 20 ? 20 : r.foulCount;
  for (int32_t i = 0; i < fouls; ++i) {
    const int32_t* e = r.fouls[i];
    // Fouls carry no rank, so each goes to the first candidate of its line; tackles below do the
    // same.
    AiPlayer* p = validTeam(e[0]) ? PickOne(e[0], e[2], 0) : nullptr;
    if (!p) continue;
    CurrentFoul foul{};
    foul.offender = p;
    STATS_recordFoulCommitted(&foul);
  }
  const int32_t tackles = r.tackleCount < 0 ? 0 : r.tackleCount > 40 ? 40 : r.tackleCount;
  for (int32_t i = 0; i < tackles; ++i) {
    const int32_t* e = r.tackles[i];
    AiPlayer* p = validTeam(e[0]) ? PickOne(e[0], e[2], 0) : nullptr;
    if (p) STATS_recordTackleWon(e[0], p->index, e[3] != 0);
  }
  // Equal possession so far; the world challenge keeps its own pass counts.
  const bool challenge = kGameMode.Get() == GAMEMODE_WORLD_CHALLENGE;
  for (int32_t team = 0; team < 2; ++team) {
    // Drawn from the simulation's generator, like every other random decision of the match.
    const int32_t completed = challenge ? -1 : 20 + SIMRAND_get() % 10;
    TeamSheet* sheet = TEAMSHEET_get(team);
    if (!sheet) continue;
    sheet->stats[STAT_OWN_THIRD_TICKS] = sheet->stats[STAT_MIDDLE_THIRD_TICKS] =
        sheet->stats[STAT_ATTACK_THIRD_TICKS] = r.minute;
    if (!challenge) {
      sheet->stats[STAT_PASSES] = 30;
      sheet->stats[STAT_PASSES_COMPLETED] = completed;
    }
  }
}

Vec3 SituationMode::GetRestartSpot() {
  SituationMode* s = g_runtime;
  if (!s) return {0.0f, 0.0f, 0.0f};
  // The spot is worked out once and kept, so a later change of sides or of spotIndex has no effect
  // until Start resets the object.
  if (s->spotComputed) return s->spot;
  const float W = g_fieldGeometry.halfWidth, L = g_fieldGeometry.halfLength;
  const int32_t k = g_situationRecord.spotIndex;
  Vec3 p{0.0f, 0.0f, 0.0f};
  if (s->restartKind == 5) {
    const bool nearTable = s->restartVariant == 1;
    const Vec3 nearSpots[10] = {{720, 0, L - 960},      {0, 0, L - 960},       {-720, 0, L - 960},
                                {720, 0, L - 1344},     {0, 0, L - 1344},      {-720, 0, L - 1344},
                                {W - 480, 0, L - 960},  {480 - W, 0, L - 960}, {W - 480, 0, L - 1728},
                                {480 - W, 0, L - 1728}};
    const Vec3 farSpots[5] = {{0.5f * W, 0, L - 1200}, {0, 0, L - 1200}, {-0.5f * W, 0, L - 1200},
                              {0.25f * W, 0, L - 1584}, {-0.25f * W, 0, L - 1584}};
    if (nearTable && k >= 0 && k < 10) p = nearSpots[k];
    if (!nearTable && k >= 0 && k < 5) p = farSpots[k];
    const int32_t parityTeam = s->restartPeriod % 2 == 0 ? 0 : 1;
    // The tables describe spots near the +z goal line, and this flips them to the other end. In
    // period 0 with team 0 and variant 1, both sides are true, so L - 960 becomes 960 - L.
    if ((parityTeam == s->restartTeam) == nearTable) p.z = -p.z;
  } else if (s->restartKind == 1 && k >= 0 && k < 6) {
    const float zs[3] = {0.25f * L, 0.5f * L, 0.75f * L};
    // Even indices lie on the +W touchline and odd ones on -W, with each pair sharing a depth: k =
    // 3 gives -W and half of L.
    p = {k % 2 == 0 ? W : -W, 0.0f, zs[k / 2]};
    const int32_t side = validTeam(s->restartTeam) ? g_aiEngine.teamSide[s->restartTeam] : 0;
    const bool keep = (s->restartVariant != 1 && side != 0) || (s->restartVariant == 1 && side == 0);
    if (!keep) p.z = -p.z;
  }
  s->spot = p;
  s->spotComputed = 1;
  return p;
}

void SituationMode::ApplyRestart() {
  SituationMode* s = g_runtime;
  // Calls in other periods change nothing, so this can be called repeatedly until the restart
  // period comes round.
  if (!s || s->restartApplied || g_aiEngine.clock.currentPeriod != s->restartPeriod) return;
  const int32_t team = validTeam(s->restartTeam) ? s->restartTeam : 0;
  const Vec3 spot = GetRestartSpot();
  switch (s->restartKind) {
    case 1: MATCH_setupThrowInAt(team, &spot); break;
    // Variant 3 swaps the corner's side: side 0 passes 1 and side 1 passes 0, while other variants
    // pass the side unchanged.
    case 2: MATCH_setupCorner(team, (g_aiEngine.teamSide[team] != 0) ^ (s->restartVariant == 3) ? 1 : 0); break;
    case 3: MATCH_setupGoalKick(team); break;
    case 4: MATCH_setupPenaltyKick(team); break;
    case 5: MATCH_setupFreeKickAt(team, &spot); break;
    default: break;
  }
  s->restartApplied = 1;
}

// Rebuilds the team's player-to-injury map from scratch, so it can run again after the line-up
// changes; injuries already taken are left out.
void SituationMode::AssignFutureInjuries(int32_t team) {
  SituationMode* s = g_runtime;
  if (!s || !validTeam(team)) return;
  RebuildCandidates(team);
  for (int32_t& m : s->injuryMap[team]) m = -1;
  Item items[SITUATION_MAX_INJURIES];
  int32_t which[SITUATION_MAX_INJURIES];
  int32_t n = 0;
  for (int32_t i = 0; i < s->scheduledCount[team]; ++i) {
    if (s->scheduled[team][i].used) continue;
    items[n] = {s->scheduled[team][i].line, s->scheduled[team][i].rank};
    // Remembers the schedule index behind each packed item: with injury 0 of three used, items 0
    // and 1 stand for injuries 1 and 2.
    which[n++] = i;
  }
  AiPlayer* picked[SITUATION_MAX_INJURIES];
  pickPlayers(items, n, team, picked, true);
  char key[64];
  for (int32_t k = 0; k < n; ++k) {
    AiPlayer* p = picked[k];
    // An injury whose pick is missing or already hurt stays unassigned but unused, so a later call
    // can place it.
    if (!p || p->injured || p->index < 0 || p->index >= TEAM_PLAYERS) continue;
    s->injuryMap[team][p->index] = which[k];
    std::snprintf(key, sizeof key, "OPTIONS/AIS_FUTURE_INJURY%d_PLAYER_ID", which[k]);
    db().SetInt(key, p->playerId);
  }
}

// Returns the severity of the injury p should suffer now, or 0 for none. Even a call that returns
// 0 may move injuries between players in the map.
int32_t SituationMode::TakeScheduledInjury(AiPlayer* p, bool contact) {
  SituationMode* s = g_runtime;
  if (!s || !p || !p->team || !validTeam(p->team->index)) return 0;
  const int32_t team = p->team->index;
  AiTeam* t = p->team;
  const int32_t last = activeCount(t) - 1;
  // Injuries of players who have left play pass to whoever now holds the last active place.
  for (int32_t i = last + 1; i < TEAM_PLAYERS && last >= 0; ++i) {
    // The last active place takes at most one injury; once it holds one, the rest stay where they
    // are.
    if (s->injuryMap[team][i] >= 0 && s->injuryMap[team][last] < 0) {
      s->injuryMap[team][last] = s->injuryMap[team][i];
      s->injuryMap[team][i] = -1;
    }
  }
  if (p->index < 0 || p->index >= TEAM_PLAYERS) return 0;
  // A player who is no forward and whose flag word after his role is set passes his injury to the
  // active player with the highest role code (the first of equals), unless that one has one already.
  if (s->injuryMap[team][p->index] >= 0 && POSITION_line(p->role) != 3 && p->teamAiValue != 0) {
    AiPlayer* top = nullptr;
    for (int32_t i = 0; i <= last; ++i) {
      AiPlayer* q = t->players[i];
      if (q && (!top || q->role > top->role)) top = q;
    }
    if (top && top != p && top->index >= 0 && top->index < TEAM_PLAYERS && s->injuryMap[team][top->index] < 0) {
      s->injuryMap[team][top->index] = s->injuryMap[team][p->index];
      s->injuryMap[team][p->index] = -1;
    }
  }
  // Read again here because the injury may just have passed to another player, in which case p
  // gets 0.
  const int32_t which = s->injuryMap[team][p->index];
  if (which < 0) return 0;
  ScheduledInjury& inj = s->scheduled[team][which];
  int32_t shown = 0, added = 0;
  MATCH_getClock(&shown, &added);
  // Returning before anything is marked keeps the injury waiting, so a later call can still take
  // it. Contact calls face the extra 5099 limit whatever the scheduled time.
  if (shown < inj.time || p->injured || (contact && shown <= 5099)) return 0;
  // Marking it used keeps AssignFutureInjuries from handing it out again, and clearing the map
  // entry stops a second take by this player.
  inj.used = 1;
  s->injuryMap[team][p->index] = -1;
  return inj.severity;
}

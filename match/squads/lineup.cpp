/*
 * Arranges a squad into the slots of its formation, choosing replacements by overall rating times
 * suitability. The two entry points, one for a match sheet and one for stored squad rows, copy
 * players into a work record, take the formation's slots and run the same pass. That pass sorts
 * rows and target slots and pairs them by index, so it sorts again after a change. Results go back
 * through each row's reference, because sorting loses the original order.
 */
#include "match/squads/lineup.h"

#include <algorithm>
#include <cstring>

#include "ai/team/interface.h"
#include "database/holders.h"
#include "database/match_squads.h"
#include "database/query.h"
#include "match/squads/formation.h"
#include "match/players/players.h"
#include "match/squads/situation.h"
#include "match/squads/team_sheet.h"

namespace {


// Suitability of a preferred position (columns 0..31) for each slot group.
const float kSuit[11][32] = {
    {1, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f,
     0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
    {0.1f, 1, 0.95f, 0.95f, 1, 1, 1, 0.95f, 0.95f, 0.7f, 0.8f, 0.8f, 0.8f, 0.7f, 0.4f, 0.5f,
     0.6f, 0.6f, 0.6f, 0.5f, 0.4f, 0.3f, 0.4f, 0.4f, 0.4f, 0.3f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f},
    {0.1f, 0.9f, 1, 1, 0.95f, 0.9f, 0.85f, 0.85f, 0.8f, 1, 0.9f, 0.8f, 0.75f, 0.7f, 0.85f, 0.8f,
     0.7f, 0.5f, 0.5f, 0.4f, 0.4f, 0.5f, 0.4f, 0.4f, 0.3f, 0.4f, 0.2f, 0.2f, 0.15f, 0.2f, 0.2f, 0.15f},
    {0.1f, 0.9f, 0.8f, 0.85f, 0.85f, 0.9f, 0.95f, 1, 1, 0.7f, 0.75f, 0.8f, 0.9f, 1, 0.4f, 0.4f,
     0.5f, 0.5f, 0.7f, 0.8f, 0.85f, 0.4f, 0.3f, 0.4f, 0.4f, 0.5f, 0.15f, 0.2f, 0.2f, 0.16f, 0.2f, 0.2f},
    {0.1f, 0.9f, 0.7f, 0.8f, 0.9f, 0.9f, 0.9f, 0.8f, 0.7f, 0.9f, 1, 1, 1, 0.9f, 0.7f, 0.9f,
     1, 1, 1, 0.9f, 0.7f, 0.8f, 0.85f, 0.9f, 0.85f, 0.5f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f},
    {0.1f, 0.2f, 0.9f, 0.85f, 0.5f, 0.5f, 0.5f, 0.5f, 0.4f, 1, 0.95f, 0.9f, 0.8f, 0.75f, 1, 1,
     0.95f, 0.9f, 0.85f, 0.8f, 0.7f, 0.95f, 0.95f, 0.9f, 0.85f, 0.8f, 0.7f, 0.6f, 0.5f, 0.5f, 0.5f, 0.4f},
    {0.1f, 0.2f, 0.4f, 0.5f, 0.5f, 0.5f, 0.5f, 0.85f, 0.9f, 0.75f, 0.8f, 0.9f, 0.95f, 1, 0.7f, 0.8f,
     0.85f, 0.9f, 0.95f, 1, 1, 0.8f, 0.85f, 0.9f, 0.95f, 0.95f, 0.5f, 0.6f, 0.7f, 0.4f, 0.5f, 0.5f},
    {0.1f, 0.5f, 0.4f, 0.5f, 0.6f, 0.6f, 0.6f, 0.5f, 0.4f, 0.85f, 0.9f, 0.9f, 0.9f, 0.85f, 0.9f, 0.9f,
     0.95f, 0.95f, 0.95f, 0.9f, 0.9f, 0.95f, 1, 1, 1, 0.95f, 0.95f, 0.95f, 0.95f, 0.9f, 0.9f, 0.9f},
    {0.1f, 0.2f, 0.8f, 0.7f, 0.4f, 0.4f, 0.35f, 0.35f, 0.3f, 0.8f, 0.7f, 0.7f, 0.65f, 0.5f, 1, 1,
     0.95f, 0.9f, 0.85f, 0.8f, 0.7f, 1, 1, 0.95f, 0.9f, 0.85f, 0.9f, 0.9f, 0.85f, 0.7f, 0.7f, 0.65f},
    {0.1f, 0.2f, 0.3f, 0.35f, 0.35f, 0.4f, 0.4f, 0.7f, 0.8f, 0.5f, 0.65f, 0.7f, 0.7f, 0.8f, 0.7f, 0.8f,
     0.85f, 0.9f, 0.95f, 1, 1, 0.85f, 0.9f, 0.95f, 1, 1, 0.85f, 0.9f, 0.9f, 0.65f, 0.7f, 0.7f},
    {0.1f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.8f, 0.85f,
     0.85f, 0.85f, 0.85f, 0.85f, 0.8f, 0.95f, 0.95f, 0.95f, 0.95f, 0.95f, 1, 1, 1, 1, 1, 1},
};
// Codes 32 to 35 fall in group 0, the goalkeeper's row. For a POSITION_SUB1 target bestFor
// therefore scores against the row's preferred position instead of the bench code.
const int8_t kGroup[36] = {0, 1, 2, 2, 1, 1, 1, 3, 3, 5, 4, 4, 4, 6, 5, 5, 4, 4,
                           4, 6, 6, 8, 7, 7, 7, 9, 10, 10, 10, 10, 10, 10, 0, 0, 0, 0};

struct Target {
  int32_t slot;
  int32_t index;
};

bool isKeeper(const LineupRow& r) { return r.preferred == 0; }
bool available(const LineupRow& r) { return !r.unavailable[0] && !r.unavailable[1]; }
// An outfield player in the goalkeeper's slot, or a goalkeeper anywhere else.
bool misplaced(const LineupRow& r) { return isKeeper(r) ? r.slot != 0 : r.slot == 0; }
bool fits(const LineupRow& r, int32_t target) { return target >= POSITION_SUB1 || isKeeper(r) == (target == 0); }

void sortBySlot(LineupWork* w) {
  std::stable_sort(w->rows, w->rows + w->count, [](const LineupRow& a, const LineupRow& b) {
    return a.slot != b.slot ? a.slot < b.slot : a.order < b.order;
  });
}
// Within equal slots the available rows come first, so the last pairing in LINEUP_arrange gives
// them the lower targets.
void sortAvailableFirst(LineupWork* w) {
  std::stable_sort(w->rows, w->rows + w->count, [](const LineupRow& a, const LineupRow& b) {
    if (a.slot != b.slot) return a.slot < b.slot;
    if (available(a) != available(b)) return available(a);
    return a.order < b.order;
  });
}

// Needs rows sorted by slot, because it stops at the first slot at or above the limit. Row i is
// tested against target i.
int32_t fittingCount(const LineupWork* w, const Target* targets, int32_t limit) {
  int32_t n = 0;
  for (int32_t i = 0; i < w->count && w->rows[i].slot < limit; ++i)
    if (fits(w->rows[i], targets[i].slot)) ++n;
  return n;
}

// Returns the available row with the highest score for target i, or -1. Candidates come from
// outside the eleven or stand misplaced; for a bench target they come from the reserves and are
// scored against the preferred position of the row now at i, so like replaces like. If goal has no
// candidate, the last row is returned whatever its position or availability.
int32_t bestFor(const LineupWork* w, const Target* targets, int32_t i) {
  const int32_t t = targets[i].slot;
  const int32_t reference = t == POSITION_SUB1 ? w->rows[i].preferred : t;
  const int32_t threshold = t == POSITION_SUB1 ? POSITION_SUB2 : POSITION_SUB1;
  int32_t best = -1, bestScore = 0;
  for (int32_t k = 0; k < w->count; ++k) {
    const LineupRow& r = w->rows[k];
    if (!available(r) || !(r.slot >= threshold || misplaced(r))) continue;
    if (isKeeper(r) != (reference == 0)) continue;
    // The product is cut to a whole number: overall 83 for slot 3 with preferred position 13 is 83
    // * 0.7 = 58.1, so 58. Equal scores go to the later row.
    int32_t score = static_cast<int32_t>(static_cast<float>(r.overall) * LINEUP_suitability(reference, r.preferred));
    if (score < 0) score = 0;
    if (score >= bestScore) {
      bestScore = score;
      best = k;
    }
  }
  // No goalkeeper at all: somebody has to stand in goal.
  if (best < 0 && t < POSITION_SUB1 && reference == 0) return w->count - 1;
  return best;
}

}  // namespace

int32_t LINEUP_group(int32_t code) { return code >= 0 && code < 36 ? kGroup[code] : -1; }

float LINEUP_suitability(int32_t slot, int32_t p) {
  const int32_t g = LINEUP_group(slot);
  return g < 0 || p < 0 || p >= 32 ? 0.0f : kSuit[g][p];
}


// Works in three steps: fill gaps in the eleven, replace the unavailable, then deal the sorted
// targets out to the sorted rows.
void LINEUP_arrange(LineupWork* w) {
  if (!w) return;
  w->count = std::clamp(w->count, 0, LINEUP_ROWS);
  w->slotCount = std::clamp(w->slotCount, 0, LINEUP_STARTERS);
  Target targets[LINEUP_ROWS];
  for (int32_t i = 0; i < LINEUP_ROWS; ++i) {
    const int32_t k = i - w->slotCount;
    // With eleven slots and a bench of 7, targets 0 to 10 are the formation's, 11 to 17 are
    // POSITION_SUB1 and 18 to 49 are POSITION_SUB2.
    targets[i] = {i < w->slotCount ? w->slots[i] : k < w->bench ? POSITION_SUB1 : POSITION_SUB2, i};
  }
  std::stable_sort(targets, targets + LINEUP_ROWS, [](const Target& a, const Target& b) {
    return a.slot != b.slot ? a.slot < b.slot : a.index < b.index;
  });
  sortBySlot(w);

  // Gaps in the eleven are filled from the bench (or by moving a player who stands in the wrong kind
  // of slot).
  const int32_t e = fittingCount(w, targets, POSITION_SUB1);
  int32_t broughtIn = 0;
  // With nine fitting starters, the loop ends once 11 - 9 = 2 players have been brought in. With
  // eleven fitting it does not run, and if all are available a new formation only renumbers their
  // slots in the last loop.
  for (int32_t i = 0; i < w->count && broughtIn < LINEUP_STARTERS - e; ++i) {
    LineupRow& r = w->rows[i];
    if (r.slot == targets[i].slot && fits(r, targets[i].slot)) continue;
    const int32_t b = bestFor(w, targets, i);
    if (b < 0) continue;
    if (misplaced(r)) r.slot = POSITION_SUB1;
    // Read after the line above may have benched r, so when b is that same row it counts as
    // brought in.
    const int32_t previous = w->rows[b].slot;
    w->rows[b].slot = targets[i].slot;
    sortBySlot(w);
    if (previous >= POSITION_SUB1) ++broughtIn;
  }

  // Players who cannot play give their place to the best one who can.
  const int32_t n = fittingCount(w, targets, w->limit);
  // The limit sets the reach: POSITION_SUB1 covers the eleven, POSITION_SUB2 the bench as well. A
  // swap needs a replacement further down the rows; otherwise the unavailable player goes to the
  // reserves.
  for (int32_t k = 0; k < n && k < w->count; ++k) {
    if (available(w->rows[k])) continue;
    const int32_t b = bestFor(w, targets, k);
    if (b > k) {
      std::swap(w->rows[k].slot, w->rows[b].slot);
    } else {
      w->rows[k].slot = POSITION_SUB2;
    }
    sortAvailableFirst(w);
  }
  sortAvailableFirst(w);

  for (int32_t i = 0; i < w->count; ++i) {
    // An unavailable row still uses up its target, so that slot stays unfilled while the player
    // goes to the reserves.
    w->rows[i].slot = available(w->rows[i]) ? targets[i].slot : POSITION_SUB2;
    w->rows[i].order = targets[i].index;
  }
  sortBySlot(w);
}

namespace {

// The formation's slots; for a formation the table does not have the eleven keep the slots they hold.
void formationSlots(LineupWork* w, int32_t formationId) {
  w->slotCount = 0;
  // The table's slots go straight into w->slots, so LINEUP_STARTERS must not fall below
  // FORMATION_SLOTS; both are 11.
  if (FORMATION_lineupSlots(formationId, w->slots, &w->slotCount) && w->slotCount > 0) {
    w->slotCount = std::clamp(w->slotCount, 0, LINEUP_STARTERS);
    return;
  }
  w->slotCount = 0;
  // The fallback reads startSlot, so rows and count have to be filled before the call. Ten
  // starters give ten slots, not eleven.
  int32_t held[LINEUP_ROWS];
  int32_t n = 0;
  for (int32_t i = 0; i < w->count; ++i)
    if (w->rows[i].startSlot >= 0 && w->rows[i].startSlot < POSITION_SUB1) held[n++] = w->rows[i].startSlot;
  std::sort(held, held + n);
  for (int32_t i = 0; i < n && w->slotCount < LINEUP_STARTERS; ++i) w->slots[w->slotCount++] = held[i];
}

int32_t benchSize() {
  const int32_t b = DB::GetBenchSize();
  return std::clamp(b, 0, LINEUP_ROWS);
}

}  // namespace

// During a match no row is marked unavailable, so the replacement step changes nothing. The
// entries then keep their order on the sheet and the players found by id take the new slot as
// their role; outside a match the sheet is sorted by slot instead.
void LINEUP_rebuildForMatch(int32_t side) {
  TeamSheet* sheet = TEAMSHEET_get(side);
  if (!sheet) return;
  const bool inMatch = MATCH_getSheetsState() == 1;
  LineupWork w{};
  w.bench = benchSize();
  w.limit = inMatch ? POSITION_SUB1 : POSITION_SUB2;
  w.count = sheet->Count();
  for (int32_t i = 0; i < w.count; ++i) {
    const TeamSheetPlayer& e = sheet->players[i];
    LineupRow& r = w.rows[i];
    r.slot = r.startSlot = e.slot;
    r.preferred = e.preferredPosition;
    r.unavailable[0] = !inMatch && e.savedRedCard ? 1 : 0;
    r.unavailable[1] = !inMatch && e.savedInjured ? 1 : 0;
    r.reference = r.order = i;
    r.overall = e.GetBaseAttribute(0);
  }
  formationSlots(&w, sheet->formationId);
  LINEUP_arrange(&w);
  for (int32_t i = 0; i < w.count; ++i) sheet->players[w.rows[i].reference].slot = w.rows[i].slot;
  if (!inMatch) {
    sheet->SortBySlot();
    return;
  }
  for (int32_t i = 0; i < w.count && i < LINEUP_STARTERS; ++i) {
    if (AiPlayer* p = TEAM_findPlayerById(side, sheet->players[w.rows[i].reference].playerId)) p->role = w.rows[i].slot;
  }
  FORMATION_setTeamFormation(side, sheet->formationId);
  SituationMode::AssignFutureInjuries(side);
  TeamStrategy::Init(side);
}

// Does nothing without an open database or a squad result. The unavailable flags stay 0, so nobody
// is left out here for an injury or a ban.
void LINEUP_autoSelect(int32_t teamId, int32_t bench) {
  DB::Interface* db = DB::GetGameDb();
  if (!db || !db->IsOpen()) return;
  DB::ResultSetHandle squad = db->Query("teamplayerlinks")
                                  .JoinOptional("players", "playerstats", "playerwrite")
                                  .Where(DB::EqualsCondition("teamid", teamId))
                                  .Execute();
  if (!squad) return;
  DB::ResultSet::SortKey key{"position", 1};
  squad->Sort(&key, 1);
  LineupWork w{};
  w.bench = std::clamp(bench, 0, LINEUP_ROWS);
  w.limit = POSITION_SUB2;
  // The cut comes after the sort by position, so rows past the fiftieth have the highest codes and
  // keep their stored position.
  w.count = std::min(squad->GetNumRows(), LINEUP_ROWS);
  for (int32_t i = 0; i < w.count; ++i) {
    DB::Row row = squad->GetRow(i);
    LineupRow& r = w.rows[i];
    r.slot = r.startSlot = row.GetInt("position");
    r.preferred = row.GetInt("preferredposition1");
    r.reference = row.GetInt("playerid");
    r.order = i;
    r.overall = row.GetInt("_overall");
  }
  int32_t formation = -1;
  DB::ResultSetHandle write = db->Query("teamwrite").Where(DB::EqualsCondition("teamid", teamId)).Execute();
  if (write.GetNumRows() > 0) formation = write->GetRow(0).GetInt("formationid");
  formationSlots(&w, formation);
  LINEUP_arrange(&w);
  for (int32_t i = 0; i < w.count; ++i) {
    const LineupRow& r = w.rows[i];
    // Only rows whose slot moved are written back; reference holds the player id here, not a sheet
    // index.
    if (r.slot == r.startSlot) continue;
    db->Query("teamplayerlinks")
        .Where(DB::AndCondition(DB::EqualsCondition("teamid", teamId), DB::EqualsCondition("playerid", r.reference)))
        .Update(DB::IntFieldSetter("position", r.slot));
  }
}

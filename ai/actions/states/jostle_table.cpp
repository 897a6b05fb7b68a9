// The jostle-pair tables: the row layout, JOSTLE_addPair and the 42 rows of the jostle state's table.
#include <cstring>

#include "ai/actions/states/action_maths.h"
#include "ai/actions/states/jostle.h"
#include "ai/actions/states/open_play.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "platform/core/sys.h"

// Builds the table from which a jostle draws its paired animations, one clip for the carrier and
// one for the defender, in bins by where the defender stands around the carrier. JOSTLE_initTable
// empties the table and adds the rows, turning clip names into sequences and end times as it goes.
// JOSTLE_pickPair later looks for a row whose outcome equals the one rolled, and startPair plays
// the defender's half once the carrier's is running. Until the table is filled its bins are empty
// and no pair is picked.
JostleTable g_jostleTable;
JostleCounts g_jostleCounts;

namespace {

Animation::Sequence* named(const char* name) { return ACTION_sequenceNamed(name); }

// JOSTLE_pickPair compares outcomes with memcmp, so all four values must equal a rolled outcome
// for a row to match. When nothing in the bin matches, it takes a random row of that bin instead.
constexpr JostleOutcome kPlain{0, 0, 0, 0};
constexpr JostleOutcome kDefenderStumblesReported{0, 1, 1, 0};
constexpr JostleOutcome kDefenderStumbles{0, 1, 0, 0};
constexpr JostleOutcome kCarrierFalls{1, 0, 0, 1};

void add(int32_t bin, const char* carrier, bool carrierMirror, const char* defender, bool defenderMirror,
         JostleOutcome outcome) {
  JOSTLE_addPair(&g_jostleTable, bin, carrier, carrierMirror, defender, defenderMirror, outcome);
}

// The four defender stumbles beside the carrier (bins 2, 3 mirrored on the defender's half, 5, 6 plain).
void addStumbles(int32_t bin, const char* carrier, bool defenderMirror) {
  // The same two clips go in under both outcomes, so whichever stumble is rolled finds two rows to
  // choose between.
  add(bin, carrier, false, "7SP_DEFENSE_JOSTLE_LEFT_STUMBLE_1", defenderMirror, kDefenderStumblesReported);
  add(bin, carrier, false, "7SP_DEFENSE_JOSTLE_LEFT_STUMBLE_2", defenderMirror, kDefenderStumblesReported);
  add(bin, carrier, false, "7SP_DEFENSE_JOSTLE_LEFT_STUMBLE_1", defenderMirror, kDefenderStumbles);
  add(bin, carrier, false, "7SP_DEFENSE_JOSTLE_LEFT_STUMBLE_2", defenderMirror, kDefenderStumbles);
}

}  // namespace

float JOSTLE_endTime(const Animation::Sequence* s) { return Animation::SEQ_getEndTime(s); }

int32_t JOSTLE_addPair(JostleTable* table, int32_t bin, const char* carrierName, bool carrierMirror,
                       const char* defenderName, bool defenderMirror, JostleOutcome outcome) {
  if (table == nullptr || bin < 0 || bin >= JOSTLE_BINS) {
    PRINT_printf(PRINT_CH_ALERT, "Jostle table: no bin %d for the pair %s / %s\n", static_cast<int>(bin),
                 carrierName != nullptr ? carrierName : "-", defenderName != nullptr ? defenderName : "-");
    return -1;
  }
  JostleBin& b = table->bins[bin];
  // The cap also protects JOSTLE_pickPair, whose list of matching rows holds JOSTLE_ROWS_MAX
  // entries.
  if (b.count >= JOSTLE_ROWS_MAX) {
    PRINT_printf(PRINT_CH_ALERT, "Jostle table: bin %d is full (%d rows), the pair %s / %s is left out\n",
                 static_cast<int>(bin), static_cast<int>(JOSTLE_ROWS_MAX), carrierName != nullptr ? carrierName : "-",
                 defenderName != nullptr ? defenderName : "-");
    return -1;
  }
  JostleRow& r = b.rows[b.count];
  // startPair checks this pointer against the sequence the carrier is playing, and a null one
  // never starts a pair.
  r.carrierSequence = named(carrierName);
  r.carrierMirror = carrierMirror ? 1 : 0;
  r.carrierEndTime = JOSTLE_endTime(r.carrierSequence);
  r.defenderSequence = named(defenderName);
  r.defenderMirror = defenderMirror ? 1 : 0;
  // startPair cuts this to whole ticks for its blocks: 40.5 gives 40, barring the carrier from
  // pairs for 140 ticks and the defender for 240, and the defender from a new jostle for 90.
  r.defenderEndTime = JOSTLE_endTime(r.defenderSequence);
  r.outcome = outcome;
  // Returns the bin's new row count, so 1 for its first row, against -1 for a refused pair.
  return ++b.count;
}

void JOSTLE_initTable() {
  // Zeroing the counts makes a second call refill the table rather than append to it.
  std::memset(&g_jostleTable, 0, sizeof g_jostleTable);
  g_jostleCounts = JostleCounts{};
  // Angles are in turns, and JOSTLE_getBin uses the same octant function, so rows land where the
  // lookup searches. Directly behind must give 4, which the outcome roll tests as a literal.
  const int32_t b2 = ANGLE_toOctant(0.25f), b3 = ANGLE_toOctant(0.375f), b4 = ANGLE_toOctant(0.5f);
  const int32_t b5 = ANGLE_toOctant(-0.375f), b6 = ANGLE_toOctant(-0.25f);
  // The pulls and pushes, bins 2, 3, 6, 5 and 4.
  add(b2, "7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PULL_B", false, "7SP_DEFENSE_JOSTLE_PULL_B", false, kPlain);
  add(b2, "7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PULL_C", false, "7SP_DEFENSE_JOSTLE_PULL_C", false, kPlain);
  add(b3, "7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PULL", false, "7SP_DEFENSE_JOSTLE_PULL", false, kPlain);
  add(b3, "7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PUSH_B", false, "7SP_DEFENSE_JOSTLE_PUSH_B", false, kPlain);
  add(b3, "7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PULL_C", false, "7SP_DEFENSE_JOSTLE_PULL_C", false, kPlain);
  // The other flank reuses these clips with both halves mirrored; flipping one alone would break
  // the match between the two bodies.
  add(b6, "7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PULL", true, "7SP_DEFENSE_JOSTLE_PULL", true, kPlain);
  add(b6, "7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PULL_B", true, "7SP_DEFENSE_JOSTLE_PULL_B", true, kPlain);
  add(b6, "7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PULL_C", true, "7SP_DEFENSE_JOSTLE_PULL_C", true, kPlain);
  add(b5, "7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PULL", true, "7SP_DEFENSE_JOSTLE_PULL", true, kPlain);
  add(b5, "7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PUSH_B", true, "7SP_DEFENSE_JOSTLE_PUSH_B", true, kPlain);
  add(b5, "7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PULL_C", true, "7SP_DEFENSE_JOSTLE_PULL_C", true, kPlain);
  add(b4, "7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PUSH", false, "7SP_DEFENSE_JOSTLE_PUSH", false, kPlain);
  add(b4, "7SP_DRIBBLE_JOSTLE_STUMBLE_FROM_PUSH_B", false, "7SP_DEFENSE_JOSTLE_PUSH_B", false, kPlain);
  // The side-steps, bins 2, 3, 6 and 5; the forward jostle from behind.
  add(b2, "7SP_DRIBBLE_JOSTLE_LEFT_1", false, "7SP_DEFENSE_JOSTLE_RIGHT_1", false, kPlain);
  add(b3, "7SP_DRIBBLE_JOSTLE_LEFT_1", false, "7SP_DEFENSE_JOSTLE_RIGHT_1", false, kPlain);
  add(b6, "7SP_DRIBBLE_JOSTLE_RIGHT_1", false, "7SP_DEFENSE_JOSTLE_LEFT_1", false, kPlain);
  add(b5, "7SP_DRIBBLE_JOSTLE_RIGHT_1", false, "7SP_DEFENSE_JOSTLE_LEFT_1", false, kPlain);
  add(b4, "7SP_DRIBBLE_JOSTLE_BEHIND_1", false, "7SP_DEFENSE_JOSTLE_FWD_1", false, kPlain);
  // The defender stumbles: behind, then beside (bins 6, 5, 2, 3).
  add(b4, "7SP_DRIBBLE_JOSTLE_BEHIND_1", false, "7SP_DEFENSE_JOSTLE_FWD_STUMBLE_1", false, kDefenderStumblesReported);
  add(b4, "7SP_DRIBBLE_JOSTLE_BEHIND_1", false, "7SP_DEFENSE_JOSTLE_FWD_STUMBLE_2", false, kDefenderStumblesReported);
  add(b4, "7SP_DRIBBLE_JOSTLE_BEHIND_1", false, "7SP_DEFENSE_JOSTLE_FWD_STUMBLE_1", false, kDefenderStumbles);
  add(b4, "7SP_DRIBBLE_JOSTLE_BEHIND_1", false, "7SP_DEFENSE_JOSTLE_FWD_STUMBLE_2", false, kDefenderStumbles);
  addStumbles(b6, "7SP_DRIBBLE_JOSTLE_RIGHT_1", false);
  addStumbles(b5, "7SP_DRIBBLE_JOSTLE_RIGHT_1", false);
  addStumbles(b2, "7SP_DRIBBLE_JOSTLE_LEFT_1", true);
  addStumbles(b3, "7SP_DRIBBLE_JOSTLE_LEFT_1", true);
  // The carrier goes down in front of a defender behind him.
  add(b4, "7SP_DRIBBLE_JOSTLE_FALL_FWD_1", false, "7SP_DEFENSE_JOSTLE_FWD_1", false, kCarrierFalls);
  add(b4, "7SP_DRIBBLE_JOSTLE_FALL_FWD_2", false, "7SP_DEFENSE_JOSTLE_FWD_1", false, kCarrierFalls);
  add(b4, "7SP_DRIBBLE_JOSTLE_STUMBLE_FWD_1", false, "7SP_DEFENSE_JOSTLE_FWD_1", false, kCarrierFalls);
  add(b4, "7SP_DRIBBLE_JOSTLE_STUMBLE_FWD_2", false, "7SP_DEFENSE_JOSTLE_FWD_1", false, kCarrierFalls);
}

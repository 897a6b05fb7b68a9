// The kick move table: every canned head clip of the bank's strike cell (canned sequences of column 15
// that carry a kick class flag), searched by the first-time strikes for a move of given class flags,
// foot, ball direction, start speed and curl. Built when the bank loads, read-only afterwards. A clip's
// foot is the right one when it carries flag 0x10000; its curl sign is +1 when exactly one of the flags
// 0x4000 and 0x10000 is set, else -1. Game thread only.
#pragma once

#include <cstdint>

namespace Animation {
class Sequence;
}

struct KickMoveEntry {
  Animation::Sequence* sequence;
  uint32_t flags;
  int32_t foot;          // 0 left, 1 right
  float ballDirection;   // its ball-direction event (type 21), turns; 0 without one
  float startSpeed;
  float curlSign;
};

constexpr int32_t KICKMOVE_ROWS = 4096;
// How many rows one search hands back at most: the timings of one kick (its contact early, as made,
// late) for a foot, a direction and a speed, with room to spare.
constexpr int32_t KICKMOVE_CHOICES = 8;
// The flag of a kick met at another time than as made (the dribble's keyed touches leave such clips out):
// rows that differ only by it are the same kick.
constexpr uint32_t KICKMOVE_TIMING_FLAG = 0x2000000u;
// The bits that make a column-15 clip a kick (the class flags the first-time strikes ask for).
constexpr uint32_t KICKMOVE_CLASS_BITS = 0x2000u | 0x1000u | 0x400u | 0x100u | 0x20u | 0x10u | 0x8u | 0x4u | 0x2u;

// How many class bits KICKMOVE_CLASS_BITS holds: the index keeps one list of rows for each.
constexpr int32_t KICKMOVE_CLASSES = 9;

struct KickMoveTable {
  KickMoveEntry rows[KICKMOVE_ROWS];
  int32_t count;
  // The index (KICKMOVE_index), so that a search visits only rows that can answer, in the same bank order
  // as a scan of every row: for each class bit, the rows that carry it; for each row, the first row of
  // its kick (the rows whose flags differ at most by the timing flag) and the next one after it (-1: none).
  // It holds while indexedCount == count; otherwise the searches scan every row.
  uint16_t classRows[KICKMOVE_CLASSES][KICKMOVE_ROWS];
  int32_t classRowCount[KICKMOVE_CLASSES];
  int16_t kickFirst[KICKMOVE_ROWS];
  int16_t kickNext[KICKMOVE_ROWS];
  int32_t indexedCount;
};
extern KickMoveTable g_kickMoves;

// Fills the table from the global bank (empty without one) and indexes it; rows beyond its room are left
// out with a message.
void KICKMOVE_build();
void KICKMOVE_clear();
// Indexes the table's rows as they are now; rows changed afterwards need it called again.
void KICKMOVE_index();
// The best row carrying every bit of classFlags, of the foot (-1: either), nearest the ball direction,
// then the start speed, then of the curl sign (0: either), then in bank order; null when none.
const KickMoveEntry* KICKMOVE_find(uint32_t classFlags, float speed, float direction, int32_t foot, float curlSign);
// Every row of the best one's flag word as good as it by direction and start speed (the same kick made
// to meet the ball sooner or later), those of the curl sign first, then in bank order: at most `room`
// into out; how many.
// The strikes try them in turn, so the one whose contact fits the ball is played.
int32_t KICKMOVE_findTimings(uint32_t classFlags, float speed, float direction, int32_t foot, float curlSign,
                             const KickMoveEntry** out, int32_t room);
// How many searches were made since the table was built (the first-time strikes' tests count them).
extern int32_t g_kickMoveSearches;

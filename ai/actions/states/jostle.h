// JOSTLE (action state 39): a defender who has caught the ball carrier from the side or from behind
// shoulders along beside him, working round towards the ball side, until the jostle turns into a tackle
// (standing, aggressive or the automatic "even" tackle), the carrier shrugs him off, or the two play a
// matched reaction pair from the jostle table. The player in the state is always the defender; the
// carrier stays in his DRIBBLE or TRAP and is only told. Also the jostle-pair tables (this state's and
// the three of the contested receptions, filled with the same JOSTLE_addPair) and the per-player jostle
// blocks. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
class StateHasher;
namespace Animation {
class Sequence;
}  // namespace Animation

// One matched pair: the carrier's half, the defender's half (each with its mirror byte and its end time
// in ticks, taken when the row is added) and the outcome the pair stands for.
struct JostleOutcome {
  uint8_t carrierGoesDown;   // the carrier falls or stumbles forward
  uint8_t defenderStumbles;  // the defender stumbles
  uint8_t carrierChallenge;  // a challenge by the carrier on the defender is reported
  uint8_t defenderChallenge; // a challenge by the defender on the carrier is reported
};
struct JostleRow {
  Animation::Sequence* carrierSequence;
  uint8_t carrierMirror;
  float carrierEndTime;
  Animation::Sequence* defenderSequence;
  uint8_t defenderMirror;
  float defenderEndTime;
  JostleOutcome outcome;
};
constexpr int32_t JOSTLE_BINS = 8;
constexpr int32_t JOSTLE_ROWS_MAX = 12;
struct JostleBin {
  int32_t count;
  JostleRow rows[JOSTLE_ROWS_MAX];
};
// Eight bins by the octant of a bearing (ANGLE_toOctant): 0 ahead, 2 a quarter turn to the positive side,
// 4 behind, 6 a quarter turn to the negative side.
struct JostleTable {
  JostleBin bins[JOSTLE_BINS];
};
// The state's table: bins by the defender's bearing from the carrier's running direction.
extern JostleTable g_jostleTable;

// Empties the state's table and adds its 42 rows (engine initialisation, once the bank has loaded).
void JOSTLE_initTable();
// Appends a row to a bin of a table: both names looked up in the match bank (a missing name leaves a
// null half with end time 0). Answers the bin's new count; a bin outside 0..7 or a thirteenth row is
// refused with a message and answers -1.
int32_t JOSTLE_addPair(JostleTable* table, int32_t bin, const char* carrierName, bool carrierMirror,
                       const char* defenderName, bool defenderMirror, JostleOutcome outcome);
// The end time of a canned sequence in ticks (0 for none or for a sequence that is no canned clip).
float JOSTLE_endTime(const Animation::Sequence* s);

// Entry from BLOCK and TRAP: false (the defender stays in his state) when a team-mate already jostles or
// plays a paired tackle, or while his jostle block runs.
bool JOSTLE_start(AiPlayer* defender, AiPlayer* carrier);
// The update of row 39 and its exit.
void JOSTLE_update(AiPlayer* defender);
void JOSTLE_exit(AiPlayer* defender);

// The carrier's side the defender works on: -1, 0 or +1.
int32_t JOSTLE_getSide(const AiPlayer* defender, const AiPlayer* carrier);
// The point 32 from the carrier at his heading to the ball plus the side times the angle.
void JOSTLE_getSidePoint(const AiPlayer* defender, const AiPlayer* carrier, float angle, Vec3* out);
// The defender's bin around the carrier, or -1: both exist, the defender is in JOSTLE, runs within 1/12
// turn of the carrier's movement and stands within 48 of him.
int32_t JOSTLE_getBin(const AiPlayer* carrier, const AiPlayer* defender);
// The player stands behind the carrier: more than a third of a turn off the carrier's movement heading.
bool JOSTLE_isBehind(const AiPlayer* carrier, const AiPlayer* player);
// There is a ball holder and the player stands behind him (JOSTLE_isBehind).
bool JOSTLE_isBehindCarrier(const AiPlayer* player);
// At a touch of a dribbling carrier: each jostling defender of the other side close behind him stumbles
// when the touch goes across him, else goes back to BLOCK with the touch argument.
void JOSTLE_checkDefenderStumble(int32_t touchArgument);

// The pieces of the update, open to their tests.
JostleOutcome JOSTLE_rollOutcome(const AiPlayer* carrier, const AiPlayer* defender, int32_t bin);
int32_t JOSTLE_pickPair(AiPlayer* defender);
float JOSTLE_getTackleAngleLimit(const AiPlayer* p);
float JOSTLE_getOffsetStep(const AiPlayer* defender, const AiPlayer* carrier);
float JOSTLE_steer(AiPlayer* defender, Vec3* outTarget, float* outSpeed);
bool JOSTLE_cpuWantsAggressiveTackle(AiPlayer* defender);
bool JOSTLE_pickAggressiveTackle(AiPlayer* defender, Animation::Sequence** outDefender,
                                 Animation::Sequence** outCarrier, int32_t* outKind);
void JOSTLE_autoTackle(AiPlayer* defender);

// The state's view of the work area (the defender's ActionStateScratch). It holds no address: the
// opponent is a player code (team x 11 + place, -1 none), the pending row a bin and row (-1 none) and the
// tackle value a sequence handle.
struct JostleScratch {
  int32_t opponent;
  uint8_t engaged;
  uint8_t tackleRequested;
  uint8_t aggressiveTackle;
  uint8_t forceAggressive;
  int32_t side;
  float offsetAngle;
  uint32_t tackleValue;
  int32_t tackleEndTick;
  int32_t aggressiveWait;
  int32_t pendingBin;
  int32_t pendingRow;
  int32_t pendingRowTick;
  int32_t jostleStartTick;
  uint8_t challengeReported;
};
JostleScratch* JOSTLE_scratch(AiPlayer* defender);

// Per player: the tick before which he may start no jostle, and before which no reaction pair is chosen
// for him; and the tick his last contested reception began, which outlives the trap's block (a new entry
// into TRAP clears that). Cleared at match start; part of the state hash.
struct JostleBlocks {
  int32_t jostleBlockedUntil;
  int32_t jostlePairBlockedUntil;
  int32_t contestStartTick = kNoContest;
  static constexpr int32_t kNoContest = -1000000;
};
JostleBlocks* JOSTLE_blocks(const AiPlayer* p);
void JOSTLE_hashRecords(StateHasher& h);

// What the jostles and contested receptions did over a match, for the play log (cleared when the
// bank's tables are built).
struct JostleCounts {
  int32_t started, engaged, pairs, autoTackles, standingTackles, aggressiveTackles, pushOffs, stumbles;
  int32_t contests, looseContests, pushPairs, contestMoves, contestTackles;
};
extern JostleCounts g_jostleCounts;

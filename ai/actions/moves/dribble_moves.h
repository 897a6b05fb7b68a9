// The dribble's move tables, built once when the global bank loads and kept until the animation shuts
// down: the touch moves scanned from the bank's dribble-touch cell, the named touch, turn and chase-trap
// moves, the sorted table of touch keys that the trap and receive code look touches up in, and the
// locomotion move groups a dribbling body plays. Also the plain direction and speed bins they are keyed
// by. Headings in turns, speeds in units per tick. Game thread only.
#pragma once

#include <cstdint>

#include "ai/actions/moves/contact_moves.h"

namespace Animation {
class MoveGroupSequence;
class Sequence;
class SequenceBank;
}  // namespace Animation

// One touch, turn or chase-trap move.
struct DribbleTouchMove {
  ContactMove move;
  float direction;       // where the move plays the ball, relative to the body (event 21, or the pole's)
  float clipStartSpeed;  // speed of the clip's start motion values
  float clipEndSpeed;    // speed of its end motion values
  Animation::Sequence* clip;  // what actually plays: the sequence, or a pole group's first pole
};

struct DribbleTouchKey {
  uint32_t key;
  Animation::Sequence* sequence;
};

// The bank cell the dribble touches live in, the flag mask of the touch moves and of the keyed touches.
constexpr int32_t DRIBBLE_TOUCH_KIND = 1;
constexpr int32_t DRIBBLE_TOUCH_CATEGORY = 15;
constexpr uint32_t DRIBBLE_TOUCH_MOVE_MASK = 0x1u;
constexpr uint32_t DRIBBLE_TOUCH_KEY_MASK = 0xEu;
constexpr int32_t DRIBBLE_TOUCH_MOVES_MAX = 64;
constexpr int32_t DRIBBLE_TOUCH_KEYS_MAX = 1024;

// The named moves, in the order of g_dribbleMoveNames.
enum DribbleMoveId : int32_t {
  DM_TOUCH,
  DM_TRANSITION_STAR,
  DM_TRANSITION_GOOD,
  DM_TRANSITION_BAD,
  DM_TURN_67L,
  DM_TURN_67R,
  DM_TURN_112L,
  DM_TURN_112R,
  DM_TURN_157L,
  DM_TURN_157R,
  DM_STRETCH_45L,
  DM_STRETCH_45R,
  DM_STRETCH_90L,
  DM_STRETCH_90R,
  DM_LONG_45L,
  DM_LONG_45R,
  DM_LONG_90L,
  DM_LONG_90R,
  DM_LONG_135L,
  DM_LONG_135R,
  DM_LONG_180L,
  DM_LONG_180R,
  DM_SPRINT_23L_LEFTFOOT,
  DM_SPRINT_23L_RIGHTFOOT,
  DM_SPRINT_23R_LEFTFOOT,
  DM_SPRINT_23R_RIGHTFOOT,
  DM_SPRINT_23L_FAR_LEFTFOOT,
  DM_SPRINT_23L_FAR_RIGHTFOOT,
  DM_SPRINT_23R_FAR_LEFTFOOT,
  DM_SPRINT_23R_FAR_RIGHTFOOT,
  DM_SPRINT_135L,
  DM_SPRINT_135R,
  DM_SPRINT_180_GOOD,
  DM_SPRINT_180_BAD,
  DM_CHASE_7SP_FOOT,
  DM_CHASE_3SP_FOOT,
  DM_CHASE_7SP_CLOSE,
  DM_CHASE_3SP_CLOSE,
  DRIBBLE_MOVE_COUNT
};
extern const char* const g_dribbleMoveNames[DRIBBLE_MOVE_COUNT];
// The left-leg alternate of each named move (null: none).
extern const char* const g_dribbleMoveAlternates[DRIBBLE_MOVE_COUNT];

struct DribbleMoveTables {
  DribbleTouchMove touchMoves[DRIBBLE_TOUCH_MOVES_MAX];
  int32_t touchMoveCount;
  DribbleTouchMove named[DRIBBLE_MOVE_COUNT];
  DribbleTouchKey keys[DRIBBLE_TOUCH_KEYS_MAX];
  int32_t keyCount;
  Animation::MoveGroupSequence* dribbleGroup;       // "DRIBBLE_MOVEGROUP_05"
  Animation::MoveGroupSequence* dribbleGroupQuick;  // "DRIBBLE_MOVEGROUP_QUIVERO_05"
  Animation::MoveGroupSequence* jostleGroup;        // "DRIBBLE_JOSTLE_MG_05"
  Animation::MoveGroupSequence* walkGroup;          // "PLAYER_WALK_MG"
};
extern DribbleMoveTables g_dribbleMoves;

// Builds every table from the global bank (the touch moves, the named moves, the sorted keys, the move
// groups). The touch-move table and the key table take no more than their room: what is left over is
// refused with one message per table.
void DRIBBLE_initTouchMoves(Animation::SequenceBank* bank);
// Empties every table (the bank is going).
void DRIBBLE_clearTouchMoves();

// Fills a record from a bank sequence with a ball-direction event; false (record untouched) without
// one or with a start speed above 8.0.
bool DRIBBLE_fillTouchMove(DribbleTouchMove* record, Animation::Sequence* sequence);
// Fills a record from a named sequence of the global bank (no sequence when the name is missing).
void DRIBBLE_bindTouchMove(DribbleTouchMove* record, const char* name, const char* alternateName);

// Bits 0-2: direction bin, 3-4: speed band, 5-18: flags & 0x3fff, 19-21: bin of the facing change.
uint32_t DRIBBLE_makeTouchKey(float direction, float startSpeed, uint32_t flags, float facingChange);
int32_t DRIBBLE_compareKeys(const DribbleTouchKey* a, const DribbleTouchKey* b);

// The nearest multiple of 1/8 turn as a bin 0..7; a bin's angle (wrapped); the speed band 0..3 (0 below
// 3.0, 1 from 3.0, 2 above 5.5, 3 above 8.0).
int32_t DRIBBLE_directionBin8(float angle);
float DRIBBLE_binAngle(int32_t bin);
int32_t DRIBBLE_speedBand(float speed);

// The touch-key look-ups. flags are the request's sequence flags (0x2000 also compares the facing-change
// bin); the variant is picked for variantAngle. Null when no key is equal.
Animation::Sequence* DRIBBLE_findKeyedTouch(uint32_t flags, float speed, float direction, float variantAngle,
                                            float secondAngle);
Animation::Sequence* DRIBBLE_findKeyedTouchPlain(uint32_t flags, float speed, float direction, float variantAngle,
                                                 float secondAngle);
// Among equal keys, prefers the mirror bit (0x4000) the request has, then one passing the height test.
Animation::Sequence* DRIBBLE_findKeyedTouchBest(uint32_t flags, float speed, float direction, bool mirror,
                                                float heightValue, float secondAngle);
bool DRIBBLE_keyedTouchHeightOk(const Animation::Sequence* sequence, float value);

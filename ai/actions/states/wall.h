// The free-kick wall (action state 46). The restart set-up sends every defender whose layout role is
// "wall" in through WALL_enter: he is put on his spot at once, stands in one of the four stand clips
// facing the ball and from then on only reacts. Every command goes to the whole wall at once, each
// player with his own random delay, so that the wall moves raggedly: it cringes or jumps at the kick
// (an end player may kick a leg out), a human who controls it shuffles it sideways or asks it to jump,
// and a computer side may send one defender from behind it at the ball (the wall charger,
// ai/kicks/setpieces/wall_charger.h). Ten ticks after the free kick is over the wall breaks up into
// PLAY. Distances in 1/48 yard, headings in turns, times in ticks. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
class StateHasher;
namespace Animation {
class Sequence;
}

// Commands given to the wall.
enum : int32_t {
  WALLCMD_NONE = 0,
  WALLCMD_CRINGE = 1,
  WALLCMD_JUMP_REQUEST = 2,  // a human asks: the wall jumps at the next kick
  WALLCMD_JUMP = 3,
  WALLCMD_CHARGE = 4,        // send the runner
  WALLCMD_STEP = 5,          // a side step (counts -1)
  WALLCMD_STEP_MIRRORED = 6, // the mirrored side step (counts +1)
};

// WALL's view of the player's work area. The first word is the set-piece kick serial that every
// player of states 43 to 47 keeps (SetPieceView). Sequences are kept as CARRIER_sequenceRef, never
// as addresses, so the area hashes the same in every build.
struct WallScratch {
  int32_t kickSerial;
  uint32_t standSequence;  // the player's variant of "SP_WALL_BASE"
  Vec3 wallSpot;           // his place in the wall (his layout slot's position)
  int32_t pendingCommand;  // WALLCMD_*, waiting to be played
  int32_t commandDueTick;
  int32_t breakUpTick;     // 0, or the tick at which the wall breaks up
  int32_t stepCount;       // net side steps taken, -2..+2
  uint8_t willJump;        // the wall jumps at the next kick even though a human controls it
  int32_t endMark;         // -1 not assigned, 0 inner, 1 nearest the reference end, 2 farthest from it
};
WallScratch* WALL_view(AiPlayer* p);

// A deal of small integers without repetition: dealt from the end, refilled when empty.
struct ShuffleBag {
  int32_t count;
  int32_t size;
  int32_t entries[5];
};
enum : int32_t { WALLBAG_STAND = 0, WALLBAG_CRINGE = 1, WALLBAG_JUMP = 2, WALLBAG_STEP = 3, WALLBAG_COUNT = 4 };
// The next entry of a bag (the cringe bag refills by swapping its two entries on an even draw, the
// others by a Fisher-Yates shuffle).
int32_t WALL_deal(int32_t bag);
void WALL_resetBags();

// The average root displacement of the side-step clips found in the bank: its length and its heading
// relative to the clip's start facing. Both 0 when none is found.
struct WallStepAverage {
  float stepLength;
  float stepHeading;
};
extern WallStepAverage g_wallStep;
// Averages the displacement vectors of the side steps found in the global bank.
void WALL_computeStepAverage();

// When the bank loads: the side-step clips' handles and their average step. At match start
// (WALL_matchStart, ai/actions/interface.h): the kick reactions' events registered and the bags reset,
// so that a match replays from its seed.
void WALL_init();

// Which side of the line from the spot to the wall centre the goal at goal lies: +1 above 0.001, -1
// below it (a goal on the line included), 0 only at 0.001 itself (the free-kick spot's end).
int32_t WALL_goalSideOf(const Vec3& spot, const Vec3& wallCentre, const Vec3& goal);
int32_t WALL_getGoalSide();

// Gives the command to every idle wall player of the defending side; false (nothing given) when one
// of them still has a command waiting. Command 4 sends the runner instead.
bool WALL_issueCommand(AiPlayer* p, int32_t command, int32_t delay);
// The end marks of the wall players not marked yet.
void WALL_assignEndMarks();
// The clip that plays a command for the player (null: none) and whether it is mirrored; the step
// count moves with a side step.
Animation::Sequence* WALL_pickReaction(AiPlayer* p, int32_t command, bool* mirror);
// The kick is coming (kind 1 a lofted ball, 2 a short pass, 4 a shot): the kicker's opponents in the
// wall jump, their charger runs (delay 0 only).
void WALL_reactToKick(AiPlayer* kicker, int32_t kickKind, int32_t delay);
// Sends the side's runner from behind the wall; false when none was sent.
bool WALL_sendRunner(int32_t side);
// The wall's match records into the per-tick state hash: the bags, the average step and the charger's
// waiting point.
void WALL_hashRecords(StateHasher& h);
// Events 85 (a kick) and 107 (the free-kick taker's run-up started).
void WALL_onMatchEvent(int32_t id, void* payload);

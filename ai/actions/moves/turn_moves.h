// Move-group steering: a player who runs without the ball on his locomotion move group is steered by
// setting its speed, movement heading and facing every tick, within acceleration limits and turn rates,
// with a body lean; when the wanted heading lies too far off, a turn clip of one of eight turn move
// groups plays for a moment, and at walking speeds a speed-transition clip between jog and sprint. Also
// the human player's stick read into a wanted heading and speed, and the rules that keep him off a
// restart and inside the pitch. Headings in turns, speeds in units per tick. Game thread only.
#pragma once

#include <cstdint>

#include "match/core/maths.h"

class AiPlayer;
namespace Animation {
class Sequence;
}

struct TurnMoveRecord {
  float startSpeed;     // the first member's motion record start speed
  float startMoveTurn;  // its start move-turn (0 when the start speed is not positive)
  float endValue;
  Animation::Sequence* group;
};
enum : int32_t {
  TURNREC_STAND_FWD,
  TURNREC_JOG_FWD,
  TURNREC_SPRINT_FWD,
  TURNREC_STAND_STRAFE,
  TURNREC_STRAFE_FWD,  // the strafe turns by move style 0..3
  TURNREC_STRAFE_BP,
  TURNREC_STRAFE_SSL,
  TURNREC_STRAFE_SSR,
  TURNREC_COUNT
};
extern TurnMoveRecord g_turnMoveRecords[TURNREC_COUNT];
extern const char* const g_turnMoveNames[TURNREC_COUNT];

// Binds one record from the global bank (a missing name leaves the record empty: no clip from it).
void TURN_bindMoveGroup(const char* name, TurnMoveRecord* out);
// Binds the eight records (engine initialisation, after the contact moves).
void TURN_initMoveGroups();
// The member of the record's group for a wanted turn, its variant suited to the gait phase; null when
// the record has no group or the group no candidate.
Animation::Sequence* TURN_pickClip(const TurnMoveRecord* record, float turn, float phase, int32_t mask);

// The three values of a move-group instance that the steering sets, the gait phase it reads, the
// group's speed limit for the facing-to-movement turn (strafe) and the body's lean.
struct MoveSteerState {
  float speed;
  float moveHeading;
  float facing;
  float phase;
  float speedLimit;
  float lean;
};

// The run steering (computer players, and humans whose stick has settled may take a clip). True when a
// clip was chosen: *outClip and the heading to play it at.
bool PRESS_steerRunState(AiPlayer* player, MoveSteerState* s, float wantedHeading, float wantedSpeed, bool snap,
                         Animation::Sequence** outClip, float* outHeading, int32_t mask);

// The stick fields of a player's pressing move.
struct PressInput {
  int32_t lastInputTick;
  float snappedDirection;
  int32_t steadyCount;
  DirectionFilter filter;  // fed every read: a human may take a turn clip once it is stable
};
PressInput* PRESS_inputOf(const AiPlayer* player);
void PRESS_resetInputs();
// The stick step with the direction given (hasDirection false: neutral) and pad input 11's state.
void PRESS_readDirection(AiPlayer* player, bool steadyFlag, bool hasDirection, float direction, bool sprintHeld,
                         float* outHeading, float* outSpeed);
// The pressing move's input step: the stick, then the restart distance and the pitch edge.
void PRESS_readInput(AiPlayer* player, bool steadyFlag, float* outHeading, float* outSpeed);
void PRESS_keepSetPieceDistance(AiPlayer* player, float* heading, float* speed);
void PRESS_keepInsidePitch(AiPlayer* player, float heading, float* speed);

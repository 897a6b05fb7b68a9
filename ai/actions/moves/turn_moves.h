// Move-group steering: a player who runs without the ball on his locomotion move group is steered by
// setting its speed, movement heading and facing every tick, within acceleration limits and turn rates,
// with a body lean; when the wanted heading lies too far off, a turn clip of one of eight turn move
// groups plays for a moment, and at walking speeds a speed-transition clip between jog and sprint. Also
// the human player's stick read into a wanted heading and speed, and the rules that keep him off a
// restart and inside the pitch. Headings in turns, speeds in units per tick. Game thread only.
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"
#include "match/core/maths.h"

// "PRESSMARKING" 1: pressing players brake twice as hard when they steer a run, and a human's marking
// instance starts with press marking on.
inline Tunable<int32_t> kPressMarking{"PRESSMARKING", 0, "1: pressing players brake by 0.4 a tick (else 0.2) and a human's marking presses"};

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

// Running forwards 0, backwards 1, sideways with the facing to the left of the movement 2, else 3.
int32_t PRESS_moveStyle(float facing, float moveHeading);
// The strafe steering: the facing follows target (the ball, or the body's facing target) while the
// body moves along the wanted heading; strafe turn clips by move style.
bool PRESS_steerStrafeState(AiPlayer* player, MoveSteerState* s, float wantedHeading, float wantedSpeed, float target,
                            bool snap, Animation::Sequence** outClip, float* outHeading, int32_t mask);
// A human walker's speed transition between jog and sprint (null for none), by his new and wanted speed.
Animation::Sequence* WALK_pickSpeedTransition(AiPlayer* player, float speed, float wantedSpeed);
// The steering of an IDLE_WALK player: a slow heading turn (1/18 a tick below speed 2, else 1/180), the
// facing following target (1/180 a tick while he walks a step of his script, else 1/60), braking by his
// script's speed change, a slight lean, and at walking speeds a speed transition (humans only) when the
// turn is small. True when a clip was chosen.
bool WALK_steerState(AiPlayer* player, MoveSteerState* s, float wantedHeading, float wantedSpeed, float target,
                     bool snap, Animation::Sequence** outClip, float* outHeading, int32_t mask);

// Steers the move group the body plays (nothing when it plays none) by the walk (IDLE_WALK players), the
// strafe or the run steering, with the body's lean, and plays the turn or transition clip they choose.
// The body's own move-group steering rests for the tick.
void PRESS_applySteering(AiPlayer* player, float heading, float speed, bool snap, bool strafe, int32_t mask);
// A human player's step: the stick read, the move target 160 ahead (or where he stands), the desired
// speed, then the steering (strafing when steadyFlag is set).
void PLAYER_humanMoveStep(AiPlayer* player, bool steadyFlag, int32_t mask);
// Whether a human may break the canned clip his body plays for a new stick heading: the heading lies at
// least 1/8 turn from his last turn's, his turn hold has passed, and the clip's time lies inside one of
// its type-8 windows [tick, value]; a break holds the next one off for 50 ticks.
bool PLAYER_canBreakCannedTurn(AiPlayer* player, float heading);
// The move group the body plays (SEQUENCE_NONE for none) and a switch to another, keeping the body's
// move turn, speed and phase, blended in over blendTicks.
uint16_t MOVEGROUP_playing(AiPlayer* player);
void MOVEGROUP_switch(AiPlayer* player, uint16_t group, float blendTicks);

// The stick fields of a player's pressing move.
struct PressInput {
  int32_t lastInputTick;
  float snappedDirection;
  int32_t steadyCount;
  DirectionFilter filter;  // fed every read: a human may take a turn clip once it is stable
  int32_t steerHoldTick;   // the strafe's heading is not turned before this tick
  float lastTurnHeading;   // the heading the last turn or transition clip was asked for
  int32_t turnHoldTick;    // a canned turn is not broken again before this tick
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

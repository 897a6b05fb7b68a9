// The set-piece runs and marking (action state 47, SETPIECE_POSITION): every outfield player whom a
// corner's or free kick's layout gives a route, a man to mark or a post to guard walks his route to its
// holding point, waits, and runs to its last point so as to arrive with the ball; a defender paired
// with an attacker sets off with him, marks him goal-side and jostles with him; a post guard clears a
// ball crossing the goal line beside him. Once the job is over each goes back to PLAY. Distances in
// 1/48 yard, headings in turns, times in ticks. Game thread only.
#pragma once

#include <cstdint>

#include "ai/actions/states/set_piece_support.h"
#include "platform/math/vmath.h"

class AiPlayer;

// The state's view of the work area. The set pieces' shared view comes first: its kick serial, final
// point (height 0), run start tick and post-guard byte are this state's own. The marked opponent is
// kept as his place in his team (-1 none): the work area is part of the hashed match state.
struct SetPieceRunScratch {
  SetPieceView view;
  int32_t routeWord;       // copied from the route; its meaning lies with the set-play library
  Vec3 spot;               // the slot's position
  float facing;            // at entry
  int32_t markedOpponent;  // place in the other team, -1 none
  uint8_t isDefender;
  uint8_t watchBall;       // a marking defender in phase 0 watches the ball, not his man
  int32_t waypointCount;
  int32_t waypointIndex;
  int32_t lastWaypoint;
  int32_t waitCount;
  Vec3 moveTargetPoint;
  int32_t startDelay;
  int32_t arrivalTick;     // 0 not yet
  Vec3 wanderTarget;
  int32_t wanderRepickTick;
  float wanderSpeed;
};
inline SetPieceRunScratch* SETPIECE_runScratch(AiPlayer* p) { return reinterpret_cast<SetPieceRunScratch*>(p->scratch); }

// Phases.
enum : int32_t {
  SETPIECE_PHASE_ROUTE = 0,
  SETPIECE_PHASE_HUMAN = 1,
  SETPIECE_PHASE_MARK_HUMAN = 2,
  SETPIECE_PHASE_JOSTLE = 3,
  SETPIECE_PHASE_RUN = 4,
  SETPIECE_PHASE_MARK_CARRIER = 5,
  SETPIECE_PHASE_AFTER = 6,
};

// The restart set-up's entry (postGuard: layout role 7); the row's update and exit are
// SETPIECE_positionUpdate and SETPIECE_positionExit (ai/actions/interface.h).
void SETPIECE_POSITION_enter(AiPlayer* player, int32_t postGuard);
// Every player of both sides in state 47 gets the tick his run starts: so as to reach his final point
// delay ticks from now, or, with a touch scheduled, 10 to 59 ticks before it.
void SETPIECE_syncRunStarts(int32_t delay);
// Whether the player's set-piece job still holds (false: he plays on).
bool SETPIECE_keepPosition(AiPlayer* player);
// A post guard's clearance of a ball crossing the goal line within 48 of him; true when a move started.
bool SETPIECE_tryClearAtLine(AiPlayer* player);
// How far goal-side a marker of marking m (0..1) stands, and how many ticks of the relative velocity he
// leads his man by.
void SETPIECE_markOffsets(float m, float* back, float* lead);
// The marker's goal-side point from his man's position and the relative velocity (man minus marker).
Vec3 SETPIECE_markTarget(const Vec3* man, const Vec3* relativeVelocity, float marking, int32_t markerSide);
// False when the body plays a move group other than "PHASE_MARKING_CORNER".
bool SETPIECE_notInOtherMoveGroup(AiPlayer* player);

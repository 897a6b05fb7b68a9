// The view of the action-state work area that DRIBBLE and TRAP share and keep across a change between
// the two. Players are kept as team x 11 + place (-1 none), never as addresses, so the work area hashes
// the same in every build. It grows as the ball states are built.
#pragma once

#include <cstdint>

#include "ai/actions/interface.h"
#include "ai/kicks/commands/action_commands.h"
#include "match/players/players.h"

namespace Animation {
class Sequence;
}

// A sequence kept in the work area: its bank handle plus one, 0 for none (the area is zeroed by every
// state change).
uint32_t CARRIER_sequenceRef(const Animation::Sequence* seq);
Animation::Sequence* CARRIER_sequence(uint32_t ref);

constexpr int32_t CONTACTPLAN_RING = 30;

// The planned move. step: 0 the move's touch is still to come, 1 only its links are followed, 2 it is
// over and control is taken. The touch: when, where, how long the ball rolls, the clip's contact frame,
// the point the clip was played from and its heading.
struct ContactPlan {
  int32_t step;
  int32_t touchTick;
  Vec3 touchPoint;
  int32_t rollTicks;
  int32_t contactFrame;
  Vec3 origin;
  float playHeading;
  uint8_t timedKick;     // the touch goes by the timed kick
  uint8_t direct;        // mode bytes of the choosers
  uint8_t chosen;
  uint8_t gestureMode;
  uint8_t opponentAhead;
  uint8_t flip;
  uint8_t skipHeight;    // plan bytes: the reach tests skip the height band
  uint8_t opponentNear;
  uint8_t jostleBound;
  uint8_t ballAhead;
  uint8_t waitForBall;
  uint8_t moveGroup;     // a move group follows the move
  uint8_t shield;
  uint8_t flagBit7;      // bits 7 and 9 of the played clip's flag word
  uint8_t flagBit9;
  uint8_t jostleMirror;    // a jostle-bound move plays mirrored
  int32_t jostleOpponent;  // team x 11 + place, -1 none
  int32_t jostleBin;
  float jostleHeading;     // and at this heading: his movement heading when the jostle asked for it
  // The touch-history ring: a flag and a tick per slot.
  int32_t ringFlag[CONTACTPLAN_RING];
  int32_t ringTick[CONTACTPLAN_RING];
  int32_t ringStart;
  int32_t ringCount;
  uint32_t moveSequence;  // CARRIER_sequenceRef, 0 none
  uint32_t alternate;     // CARRIER_sequenceRef, 0 none
  uint32_t nextMove;      // the pre-chosen next move, CARRIER_sequenceRef
};

struct BallCarrierState {
  float wantedHeading;
  int32_t contestingPlayer;  // team x 11 + place, -1 none
  // The touches: the flight serial of the last one, how many, when and where the next one is due
  // (touchTick 0: none scheduled).
  int32_t touchSerial;
  int32_t touchCount;
  int32_t touchTick;
  Vec3 touchPoint;
  int32_t controlStartTick;
  uint8_t kickQueued;   // a command is issued and waits for its strike (1 while it may be re-aimed)
  uint8_t kickStruck;
  uint8_t strikeStarted;
  uint8_t controlPaused;
  uint8_t shielding;
  uint8_t commandIssued;
  uint8_t turnLock;
  uint8_t pad1;
  int32_t turnLockTicks;
  // The receive button: tick of the last press, 0 none / 1 low ball / 2 ball above 48, held from the
  // press until a release within 12 ticks.
  int32_t trapPressTick;
  int32_t trapPressKind;
  int32_t trapPressHeld;
  uint8_t trapMoveStarted;
  uint8_t trapCommitted;
  uint8_t firstTimeKick;
  uint8_t pad0;
  float firstTimeHeading;
  // The sprint: on, started by input (or by the state), when it started and stopped, its heading,
  // how long it has been held, whether this touch is a sprint touch.
  uint8_t sprintOn;
  uint8_t sprintFromInput;
  uint8_t sprinting;
  uint8_t strikePlanned;  // the dribble strike's second flag: a strike is planned
  int32_t sprintStartTick;
  int32_t sprintStopTick;
  float sprintHeading;
  int32_t sprintHoldTicks;
  // The strike under way: the tick its move meets the ball.
  int32_t moveContactTick;
  // A turn: its tick, the facing when it was asked and the attempts since.
  int32_t turnTick;
  float turnFacing;
  int32_t turnAttempts;
  uint8_t hasMove;        // a move is planned
  uint8_t earlyContact;
  uint8_t pad2[2];
  // A linked clip: when its link is due, the clip (bank handle), the facing and wanted heading then.
  int32_t linkTick;
  uint32_t linkSequence;
  float linkFacing;
  float linkWanted;
  int32_t releaseDeadline;  // 0 none
  // The strike's update of the live command, read at ball contact.
  StrikeCommandUpdate strikeUpdate;
  // The dribble's wish: speed, steering at the ball's path; the queued kick's heading and power; a kick
  // request made in this stay (follow-ups need one) and the earliest tick of a follow-up shot.
  float wantedSpeed;
  uint8_t steerToBall;
  uint8_t kickRequested;
  uint8_t jostling;  // the dribble's jostle switch
  uint8_t pad3;
  float kickHeading;
  float kickPower;
  int32_t followUpTick;
  int32_t jostleOpponent;  // team x 11 + place, -1 none
  int32_t jostleValue;
  // No new gesture skill move before this tick (-1: a plan cancelled by the run).
  int32_t touchWindowTick;
  // The stick's lane change: the tick and side (1 left, -1 right, 0 none).
  int32_t laneChangeTick;
  int32_t laneChangeSide;
  // The move planned for the dribble (a skill move, a planned turn, a chained move) and its touch.
  ContactPlan plan;
  // The anticipation move that phase 3 follows up: its clip and base sequence, and whether the move
  // now playing has no strike of its own to follow (or the contested header came late).
  uint32_t receiveClip;      // CARRIER_sequenceRef, 0 none
  uint32_t receiveSequence;  // CARRIER_sequenceRef, 0 none
  uint8_t interceptLate;
  uint8_t pad4[3];
  // The facing a skill move is played at, kept for the moves that follow it; the link of the playing
  // move that is examined next and its tick.
  float skillHeading;
  int32_t linkIndex;
  int32_t nextLinkTick;
  // The trap move held back for a tick because it fits better then (trap-move id + 1, 0 none); the
  // ball taken without a trap move; the ball likely to run out of play from the touch.
  int32_t pendingTrapMove;
  uint8_t takenWithoutTrap;
  uint8_t outOfPlayRisk;
  // The strike: its kick launched; this player won the contest; the stretch slide shot is asked for;
  // the strike is a touch pass.
  uint8_t kickDone;
  uint8_t contestWinner;
  uint8_t slideShotRequested;
  uint8_t touchPass;
  uint8_t pad5[2];
  uint32_t strikeSequence;  // bank handle of the strike clip + 1, 0 none
  int32_t firstTimePower;
  // The receive: how it was started (1 the run onto the ball, 2 the prescribed run to a standing trap,
  // 3 the prescribed run along the ground, 6 an anticipation move), when the prescribed run to a standing
  // trap ends and the trap sequence whose contact it aims at.
  int32_t receiveKind;
  int32_t prescribedRunEndTick;
  uint32_t prescribedRunMove;  // CARRIER_sequenceRef, 0 none
  // TRAP's own: the hold after control was taken, the first-time request's tick, the trap clip ended
  // without a dribble, the mode the caller gave (0 normal, 1 aligned canned receive, 2 intercept) with its
  // intercept sub-mode, the contest test's bytes and times, the move-group phase's time counter, an
  // anticipation's request flags.
  int32_t controlHoldTick;
  int32_t firstTimeRequestTick;
  uint8_t firstTimeDone;
  uint8_t trapContested;
  uint8_t faceToFaceContest;
  uint8_t receiveModeVisited;  // the intercept mode's first visit is over
  int32_t receiveMode;
  int32_t interceptFlag;
  int32_t contestStartTick;
  int32_t contestTime;
  float moveGroupTime;
  int32_t receiveFlags;
  // The skill moves' input: the facing the stick codes are read against, the last stick heading kept,
  // the jog moves' asks in this stay, the sprint move refused in a row, and a planned shield's two
  // event values (its type-8 event's tick and value).
  float stickFacing;
  float lastStickHeading;
  int32_t jogAsks;
  int32_t sprintRefusals;
  int32_t shieldTick;
  int32_t shieldValue;
  // The defender closing him down while he dribbles (PLAYER_ref: team x 11 + place + 1, 0 none).
  int32_t markerRef;
};
static_assert(sizeof(BallCarrierState) <= ACTION_SCRATCH_BYTES, "the carrier view must fit the work area");

inline BallCarrierState* CARRIER_state(AiPlayer* p) { return reinterpret_cast<BallCarrierState*>(p->scratch); }
// The player is in a ball state (DRIBBLE or TRAP), where the work area holds this view.
inline bool CARRIER_onBall(const AiPlayer* p) {
  return p != nullptr && (p->actionState.state == ACTIONSTATE_DRIBBLE || p->actionState.state == ACTIONSTATE_TRAP);
}
// Forgets the carrier's queued kick: not queued, no strike started, the turn free again and his
// action-command slot reset (a fresh request and a cancelled kick both start from here).
void CARRIER_clearKick(AiPlayer* p);

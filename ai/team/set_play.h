// The one-two (give-and-go): a pass to a team-mate, a run into space and the team-mate's return ball
// into that run. The match holds at most one such play at a time. The engine's set-play step advances it
// once a tick after the ball step; the passer runs in action state 31 (PHASE_MOVE); the ball-carrier
// states, the pass evaluator, the release state, the chase and the kick buttons read it. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
class StateHasher;

// Phases of the play. IDLE is "no play": the player actions and kicks read the phase as the running set
// play's kind, in which 5 means that no set play runs, and 1 and 4 that the taker's run is on.
enum : int32_t {
  SETPLAY_WAIT_PASS = 0,   // waiting for the initiator's pass
  SETPLAY_TO_PARTNER = 1,  // the ball on its way to, or at, the partner
  SETPLAY_RUN_ON = 2,      // no return allowed: the initiator keeps running
  SETPLAY_RUN_OUT = 3,     // the run's last ticks
  SETPLAY_RETURNED = 4,    // the return has been played
  SETPLAY_IDLE = 5,
};

// How the partner returns the ball.
enum : int32_t {
  SETPLAY_RETURN_NONE = 0,  // he chooses himself (a human partner)
  SETPLAY_RETURN_KICK = 1,  // a lofted ball kicked to the run target
  SETPLAY_RETURN_PASS = 2,  // a through pass at the runner
};

// The one play. What the player actions and kicks call "the running set play" is this record: its kind
// is the phase (5 none), its designated player and taker the initiator, and a pass at a set play
// restarts it with Begin(kicker, 0). The option flag, the option and the power are the kick buttons'
// (they read and write them while a play is in phase 0 or 1); the return pass goes from the partner's
// position towards the return point, which is also the target of the pass to the designated player.
struct SetPlayState {
  AiPlayer* initiator;    // passed and runs
  AiPlayer* partner;      // chosen to return the ball
  AiPlayer* toucherSeen;  // the ball's last toucher on the previous tick
  int32_t returnKind;     // SETPLAY_RETURN_*
  int32_t phase;          // SETPLAY_*
  Vec3 runTarget;         // where the initiator runs
  float runHeading;       // from the initiator to the run target (turns)
  float startTick;        // when the current phase's timing started
  int32_t flightMark;     // ball flight serial when the return was ordered, plus 1; -1 none
  uint8_t returned;       // the partner has played the ball
  float timeLimit;        // ticks phase 1 or 4 may last
  uint8_t returnAllowed;  // cleared when someone else kicks in phase 1 without a return kind
  Vec3 partnerPosition;   // the partner's position when the return was ordered
  Vec3 returnPoint;       // the run target when the return was ordered
  uint8_t returnOrdered;  // the two points above hold a return (else they are unset)
  int32_t timer;          // countdown of phases 2 and 3
  float goalHeading;      // from the initiator to the centre of the goal he attacks
  float initiatorSpeed;
  float initiatorTopSpeed;
  float baseLength;       // run length standing still
  float speedLength;      // run length added at top speed
  int32_t runKinds[3];    // run-target kinds to try, in order
  int32_t runKindCount;
  uint8_t runKindsChosen;
  int32_t phase1Ticks;
  uint8_t waiting;        // phase 0 has waited for the initiator's kick
  // The kick buttons' share.
  uint8_t optionFlag;
  int32_t option;
  float power;

  // The one record, made on first use; Destroy frees it (engine reset).
  static SetPlayState* Instance();
  // The initiator of the running play (the pass evaluator's designated player); null when none runs.
  static AiPlayer* RunningInitiator();
  // Where a return pass by the kicker goes, and the heading it leaves along: the points of the ordered
  // return, else from the kicker to the run target (a partner who returns the ball of his own accord).
  static Vec3 ReturnTarget();
  static float ReturnHeading(const AiPlayer* kicker);
  static void Destroy();
  // No play; the time limit is kept.
  static void Reset();
  // A play by the initiator with that return kind, advanced once at once.
  static void Begin(AiPlayer* initiator, int32_t returnKind);
  // The engine's per-tick step.
  static void Update();
  // Recomputes the run target and sends the initiator's body there.
  static void ChooseRunTarget();
  // The record into the match's state hash (players as team x 11 + place).
  static void Hash(StateHasher& h);
};

// The action-state row of a phase run (31, PHASE_MOVE): the one-two's initiator runs to the run target.
void PHASEMOVE_update(AiPlayer* p);
void PHASEMOVE_exit(AiPlayer* p);

// What the computer's ball carrier knows while his side's attacking play runs him: the flags of his
// touch and kick, the attack plan (what he is trying to do and where), the weights and permissions
// the plan gives his behaviours, the analysis of the situation around him and the skill parameters of
// his side. AttackingPlay (attacking_play.h) keeps one CarrierContext, writes it on every think and
// hands it, read-only, to the seven carrier behaviours (carrier_state.h). Every list is a fixed array:
// nothing here allocates. Game thread only.
#pragma once

#include <cstdint>

#include "ai/team/free_directions.h"
#include "ai/team/option_scorers.h"
#include "ai/team/tactic_instance.h"
#include "ai/team/tactic_manager.h"
#include "platform/math/vmath.h"

class AiPlayer;
class PosAnaGrid;
struct AttackContext;

// What the plan has the carrier try. A hold is only ever a secondary kind; kind 1 is never produced
// and reads as a keep kind.
enum PlanKind : int32_t {
  PLAN_KEEP = 0,
  PLAN_KEEP_OTHER = 1,
  PLAN_HOLD = 2,
  PLAN_PASS = 3,
  PLAN_CROSS = 4,
  PLAN_SHOOT = 5,
  PLAN_ADVANCE = 6,
  PLAN_NONE = 7,
};
// Keep kinds: keep, the unused keep kind and hold.
inline bool PLAN_isKeepKind(int32_t kind) { return kind >= PLAN_KEEP && kind <= PLAN_HOLD; }

// The carrier behaviours by their place in the play's table; CARRIER_STATE_NONE when none runs.
enum : int32_t {
  CARRIER_STATE_SHOOT = 0,
  CARRIER_STATE_PASS = 1,
  CARRIER_STATE_LONG_BALL = 2,
  CARRIER_STATE_DRIBBLE = 3,
  CARRIER_STATE_FIRST_TOUCH = 4,
  CARRIER_STATE_CROSS = 5,
  CARRIER_STATE_CLEAR = 6,
  CARRIER_STATE_NONE = 7,
  CARRIER_STATES = 7,
};

// The carrier's command kind while his action-command slot is idle.
constexpr int32_t CARRIER_COMMAND_IDLE = 16;
// A touch is due when it is fewer than this many ticks ahead.
constexpr int32_t CARRIER_TOUCH_DUE_TICKS = 24;
// Opponents nearer than this to the grid origin are the nearby ones.
constexpr float CARRIER_NEARBY_RADIUS = 960.0f;

// The attack plan: kinds, target and its descriptions, the followed tactic, the shot and relay timers.
struct AttackPlan {
  int32_t primaryKind;    // PlanKind; PLAN_NONE after a reset
  int32_t secondaryKind;  // PlanKind; PLAN_NONE after a reset
  uint8_t hasTarget;
  uint8_t fromTactic;        // the target is a tactic's: snapshotA follows it (its serial)
  TacticInstance snapshotA;  // the tactic the plan follows
  Vec3 target;
  float desire;        // 0..1: the option's score, the shot or cross desire, 0.5 plain keep, 1 advance
  uint8_t follow;      // a pass plan that keeps following the best pass option
  int32_t decisionTick;     // the last plan decision by any decider; -1 none
  int32_t shotAttemptTick;  // -1 none
  Vec3 previousTarget;      // kept when a pass replaces the plan, with its distance and heading from the carrier
  float previousDistance;
  float previousHeading;
  int32_t shotWindow;      // index into the analysis's shot windows; -1 none (set before every choice)
  int32_t longShotTicks;   // the long-shot counter
  TargetDescriptor primary;    // of target
  TargetDescriptor freeSpace;  // of target turned into free space
  uint8_t relayActive;
  uint8_t relayFromTactic;
  TacticInstance snapshotB;  // the relay tactic: the carrier's own run
  Vec3 relayPoint;
  int32_t relayTick;     // -1 none
  uint8_t relayRequest;  // the carrier should turn away from a tight marker
  int32_t stallCount;    // decisions in a row tracked closely by a defender
  TargetDescriptor relay;
};

// The weights and permissions the plan gives the behaviours, written on every think.
struct StateInputs {
  float blockedPath;  // w0: an opponent in the way of the primary heading lowers it
  float pressure;     // w1: from the pressure and the turn to the target
  float passWeight;   // w2: short pass
  float longWeight;   // w3: long ball
  uint8_t useRelay;   // steer by the relay target, not the plan's
  float turnSide;     // +1 or -1: the side of the carrier's facing the steering target lies on
  uint8_t dribbleAllowed;  // F1
  uint8_t sprintAllowed;   // F2
  uint8_t holdAllowed;     // F3
  uint8_t clearanceZone;
};

// The situation around the carrier, measured from his next touch (his own position without one).
struct PlayAnalysis {
  uint8_t attackingZone;      // the cross positions of the touch point: near the goal
  uint8_t wideAttackingZone;  // wide near the goal line (excludes the first)
  uint8_t longTouchAhead;     // a low ball still far off
  uint8_t clearRun;
  uint8_t openSpaceAhead;
  float offsideZ;          // the defending team's offside line
  float targetGoalLineZ;   // the goal line attacked
  float ownGoalLineZ;
  float ownGoalDistance;   // XZ, touch point to the own goal's centre
  float ownGoalHeading;
  uint8_t hasTouch;
  int32_t touchTick;
  Vec3 touchPoint;
  AiPlayer* lastToucher;
  float touchDistance;  // carrier to the touch point
  float touchHeading;
  float progress;  // 0 at the own goal line .. 1 at the one attacked
  const AttackContext* attack;  // the controller's record: phase, pressure, holdingTicks, urgency
  const PosAnaGrid* grid;       // the engine's grid; null when none
  int32_t ownView;              // 0 or 1: the grid's view of the carrier's side
  int32_t opponentView;
  int32_t optionCount;
  OptionResult options[TACTIC_RECORDS_MAX];  // ranked for the attack phase, highest first
  int32_t nearbyCount;
  PlayerListEntry nearby[PLAYERLIST_MAX];  // opponents within 960, nearest first
  const PosAnaPlayerInfo* opposingKeeper;  // null when not listed
  const PosAnaPlayerInfo* nearestOpponent;  // null when none within 960
  int32_t byDepthCount;
  PlayerListEntry byDepth[PLAYERLIST_MAX];  // both sides within 4000, by Z distance to the goal attacked
  float frustration;  // 0..1
  int32_t stallCount;
  float smoothedPassWeight;
  int32_t freeDirTick;  // the last free-direction scan; -1 never
  int32_t intervalCount;
  FreeDirInterval intervals[FREEDIR_MAX];
  ShotWindowAnalysis shots;  // valid, the windows, goal distance and heading, the post headings
};

// The side's skill, read from the difficulty table at every plan reset. Ticks as they stand; the
// percentages are already scaled by 0.01.
struct CarrierDifficulty {
  int32_t level;                // the difficulty option, 0..4
  int32_t freeDirInterval;      // ticks between free-direction scans
  int32_t decisionInterval;     // ticks between a decision and the next pass-or-keep decision
  int32_t relayInterval;        // ticks between relay decisions
  int32_t updateCount;          // ticks since the carrier began
  int32_t releaseTicks;         // a pass is not released before updateCount reaches it
  int32_t jostleAvoidTicks;     // close tracking before the carrier turns away
  float specialDribbleChance;   // of a special move on entering the dribble or first-touch behaviour
  float clearanceMarkingLimit;  // pressure limit of the advance decision
  int32_t longShotTicks;        // a long shot stays on this long before it is taken
  float actionErrorRate;        // scales the behaviours' random aim and power errors
  float shotSkill;              // shot quality of the shoot behaviour
};

// Everything the behaviours read. The carrier flags are refreshed at the start of every tick the play
// runs; the rest on every think.
struct CarrierContext {
  int32_t team;
  int32_t tick;  // the match tick of the current update
  int32_t currentState;  // CARRIER_STATE_SHOOT..CARRIER_STATE_CLEAR, CARRIER_STATE_NONE
  uint8_t stateFailed;   // the running behaviour's last evaluation failed
  uint8_t firstTouchPending;  // false only in DRIBBLE or TRAP once a touch was taken
  uint8_t kickQueued;
  int32_t commandKind;  // of the active action command; CARRIER_COMMAND_IDLE when idle
  uint8_t kickStruck;   // queued and struck
  AiPlayer* carrier;    // null when none
  AttackPlan plan;
  StateInputs inputs;
  PlayAnalysis analysis;
  CarrierDifficulty difficulty;

  // The plan's primary or secondary kind is kind.
  bool PlanIs(int32_t kind) const { return plan.primaryKind == kind || plan.secondaryKind == kind; }
  // The next touch is fewer than CARRIER_TOUCH_DUE_TICKS ahead.
  bool TouchDue() const { return analysis.hasTouch && analysis.touchTick - tick < CARRIER_TOUCH_DUE_TICKS; }
  bool CommandActive(int32_t kind) const { return commandKind == kind; }
  // The carrier is in DRIBBLE or TRAP.
  bool OnBall() const;
  // The attack phase of the side (0..7; 0 without a context).
  int32_t AttackPhase() const;
  // The ranked options as the scorers' picks read them, with the plan's kind, tactic and heading.
  OptionCarrierContext OptionView() const;
};

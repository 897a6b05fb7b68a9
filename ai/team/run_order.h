// The run orders of the computer ball carrier's team-mates: while the carrier plays, the attack decision
// (ai/team/attack_decision.h) sends team-mates on runs (beside the carrier, forward on the flank, into
// the box for a cross, deep behind the defence) and each run is a small phase machine that tells the
// runner, tick by tick, where to run, what to look at and how fast, until the run is over. The machine's
// phase is the runner's action-state phase (he runs in PLAY); the order itself is a member of the
// player record, one of the four run classes, so that it is copied and hashed as a value.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

// Run kinds: the class of a run follows from its kind.
enum : int32_t {
  RUN_SUPPORT = 0,
  RUN_FORWARD = 1,
  RUN_BOX_FIRST = 2,  // box slot 0; kinds 2..6 are box slots 0..4
  RUN_BOX_LAST = 6,
  RUN_THROUGH = 7,
  RUN_GAP = 8,
  RUN_SWITCH = 9,
  RUN_OUTSIDE = 10,
  RUN_WIDE = 11,  // a support run turned into a run down the wing
};
constexpr int32_t RUN_KINDS = 12;
// The runner's phase once a run is finished.
constexpr int32_t RUN_PHASE_DONE = 7;

// One tick of a run's movement: where to run, what to look at, how fast (the PLAY state's units: 1.5
// walk, 3.0 jog, 4.5 run, 7.0 and 8.0 fast runs, or the runner's top speed), and whether he faces the
// look point while moving (else he faces where he runs).
struct RunMove {
  Vec3 movePoint;
  Vec3 lookPoint;
  float speed;
  bool faceBall;
};

// What every run keeps. The four run classes below add behaviour only, so that one record holds any of
// them and the player record stays a plain copyable value.
class RunOrder {
 public:
  AiPlayer* runner;
  int32_t kind;
  AiPlayer* supported;  // normally the carrier when the run was given
  Vec3 target;
  Vec3 start;
  Vec3 working;
  float distanceSq;  // support runs: the runner to his aim point, last tick
  int32_t delay;     // a count-down some phases stand still for
  int32_t ticks;     // the reaction wait of the current phase
  uint8_t flag;      // the gesture was shown (bit 0), the runner is near his target (bit 1)
  int32_t wideTicks;   // support runs: ticks the conditions for a run down the wing have held
  int32_t jitterTick;  // box runs: the match tick of the last jitter of the target (0 before the first)
  float earlierZ;      // box runs: the box target's z before the last set

  // The runner's phase is RUN_PHASE_DONE or he has left PLAY.
  bool IsOver(const AiPlayer* p) const;

 protected:
  // A reaction wait that depends on an attribute: counts the ticks and says true (the counter reset)
  // once they pass trunc(curve c at attribute a).
  bool Delay(const AiPlayer* p, int32_t curve, int32_t attribute);
  // Cancelled unless the ball is in play, the runner's team has it, he runs in PLAY with his run flag,
  // and nobody or a team-mate holds it; keeper: also when his team's goalkeeper holds it.
  bool IsCancelledCommon(const AiPlayer* p, bool keeper) const;
};

class SupportRun : public RunOrder {
 public:
  // One tick: true when the run is over. The movement is written to out.
  bool Update(AiPlayer* p, RunMove* out);
  bool IsCancelled(const AiPlayer* p) const { return IsCancelledCommon(p, false); }
  // A new piece of space: target, start and working point, and the run starts over at phase 1.
  void SetTarget(const Vec3& point);

 private:
  int32_t Phase(AiPlayer* p, int32_t phase);
  void Output(AiPlayer* p, int32_t phase, RunMove* out);
  void TryWideRun(AiPlayer* p);
};

class ForwardRun : public RunOrder {
 public:
  bool Update(AiPlayer* p, RunMove* out);
  bool IsCancelled(const AiPlayer* p) const { return IsCancelledCommon(p, true); }

 private:
  int32_t Phase(AiPlayer* p, int32_t phase);
  void Output(AiPlayer* p, int32_t phase, RunMove* out);
  bool BeyondOffside(const AiPlayer* p) const;
  bool BallSideChanged(const AiPlayer* p) const;
  bool InsideOfCarrier(const AiPlayer* p) const;
  bool DriftSaysStop(AiPlayer* p);
};

class BoxRun : public RunOrder {
 public:
  bool Update(AiPlayer* p, RunMove* out);
  bool IsCancelled(const AiPlayer* p) const { return IsCancelledCommon(p, true); }
  int32_t Slot() const { return kind - RUN_BOX_FIRST; }
  // The slot's spot, deeper when the carrier is far from goal, jittered (or drawn toward the earlier
  // spot when jitter is false); the working point follows.
  void SetBoxTarget(const AiPlayer* p, bool jitter);
  // The far post of the slot's spot; the delay counter makes him wait less the farther he has to go.
  void SetFarPostTarget(const AiPlayer* p);

 private:
  int32_t Phase(AiPlayer* p, int32_t phase);
  void Output(AiPlayer* p, int32_t phase, RunMove* out);
  bool InBoxPhaseKind() const;
  void Gesture(AiPlayer* p, float distance);
  // Now and then two waiting box runners exchange their slots; true when p was one of them.
  bool SwapSlots(AiPlayer* p);
};

class DeepRun : public RunOrder {
 public:
  bool Update(AiPlayer* p, RunMove* out);
  bool IsCancelled(const AiPlayer* p) const { return IsCancelledCommon(p, true); }

 private:
  int32_t Phase(AiPlayer* p, int32_t phase);
  void Output(AiPlayer* p, int32_t phase, RunMove* out);
  bool Blocked(const AiPlayer* p) const;
};

// A player's run order: none or one of the four run classes.
class RunOrderSlot {
 public:
  // The order, null when there is none.
  RunOrder* Get();
  const RunOrder* Get() const;
  // A fresh order of the class of the kind, built over the old one: runner, kind and the target copied
  // into target, start and working point, with the supported player; null for a kind out of range.
  RunOrder* Give(AiPlayer* runner, int32_t kind, const Vec3& target, AiPlayer* supported);
  void Clear() {
    cls_ = RUNCLASS_NONE;
    order_.support = SupportRun{};
  }
  // The order's tick (true when it is over; no order is over at once).
  bool Update(AiPlayer* p, RunMove* out);
  bool IsCancelled(const AiPlayer* p) const;
  SupportRun* AsSupport() { return cls_ == RUNCLASS_SUPPORT ? &order_.support : nullptr; }
  const SupportRun* AsSupport() const { return cls_ == RUNCLASS_SUPPORT ? &order_.support : nullptr; }
  BoxRun* AsBox() { return cls_ == RUNCLASS_BOX ? &order_.box : nullptr; }
  const BoxRun* AsBox() const { return cls_ == RUNCLASS_BOX ? &order_.box : nullptr; }
  int32_t ClassIndex() const { return cls_; }
  // The record as it is stored, whatever its class (every class has the same fields): for the hash.
  const RunOrder& Record() const { return order_.support; }

  enum : int32_t { RUNCLASS_NONE = 0, RUNCLASS_SUPPORT = 1, RUNCLASS_FORWARD = 2, RUNCLASS_BOX = 3, RUNCLASS_DEEP = 4 };

 private:
  int32_t cls_;
  union {
    SupportRun support;
    ForwardRun forward;
    BoxRun box;
    DeepRun deep;
  } order_;
};

// The player's run order when his run flag is set and he has one; null otherwise.
RunOrder* RUNORDER_get(AiPlayer* p);
const RunOrder* RUNORDER_get(const AiPlayer* p);

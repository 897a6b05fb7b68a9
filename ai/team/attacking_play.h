// The computer's ball carrier: each computer side's attacking play, made by its team controller with
// the side's pad and run by it on every tick its player has the ball at his feet (DRIBBLE or TRAP).
// Each tick it analyses the carrier's situation (his next touch, the free directions around him, the
// players near him, the ranked options of the tactic manager, the open windows of the goal mouth),
// keeps an attack plan (keep, pass, cross, shoot or advance, with a target), a relay target of his own
// and the weights its seven behaviours read, lets the behaviours score themselves and runs the best
// one; while a kick is pending or a button held the running behaviour keeps going. It acts only
// through the pad and the action commands, as a human would. Nothing is allocated after construction.
// Game thread only.
#pragma once

#include <cstdint>

#include "ai/team/carrier_context.h"
#include "ai/team/carrier_states.h"

class AiPlayer;
class StateHasher;
class TacticManager;
class VirtualPad;
struct AttackContext;

class AttackingPlay {
 public:
  // tactics: the match's tactic manager (null until it exists: it is looked up again on every update).
  AttackingPlay(int32_t team, TacticManager* tactics, VirtualPad* pad);
  ~AttackingPlay() = default;
  AttackingPlay(const AttackingPlay&) = delete;
  AttackingPlay& operator=(const AttackingPlay&) = delete;

  // At each period start: the plan cleared, no carrier.
  void Reset();
  // A new carrier (null: none): the flags cleared, no behaviour running, the plan reset, the
  // behaviours reset.
  void Begin(AiPlayer* carrier);
  // One tick of the carrier's play with the side's attack context.
  void Update(AiPlayer* carrier, const AttackContext* attack);

  // The behaviour the seven scores pick: the best by a selection sort whose ties go as the team AI's
  // sort leaves them (all equal: 1); CARRIER_STATE_NONE when the best score is exactly 0.
  static int32_t PickState(const float scores[CARRIER_STATES]);

  // The steps of a tick, open to the tests.
  void RefreshCarrierFlags();
  void ThinkFull(const AttackContext* attack);
  void ThinkLight(const AttackContext* attack);
  void Analyse(const AttackContext* attack);
  void AnalyseShotWindows();
  // The plan (attack_plan.cpp): its reset and clear, the full think's choice, the light think's
  // refresh of a followed tactic, the relay decision, the secondary kind and the state inputs.
  void ResetPlan();
  void ClearPlan();
  void ChoosePlan();
  // The pass-or-keep decider: always reports a decision.
  bool DecidePassOrKeep();
  bool RefreshTactic();
  void DecideRelay();
  void SetSecondaryKind();
  void ComputeStateInputs();

  int32_t Team() const { return ctx_.team; }
  int32_t LastUpdateTick() const { return lastUpdateTick_; }
  const CarrierContext& Context() const { return ctx_; }
  CarrierContext& Context() { return ctx_; }
  CarrierState* State(int32_t index) const {
    return index >= 0 && index < CARRIER_STATES ? table_[index] : nullptr;
  }
  // Puts another behaviour at index of the table (the tests script behaviours with it); null puts
  // the play's own back.
  void SetState(int32_t index, CarrierState* state);
  // The side's sprint as its own dribble behaviour holds it (the virtual pad's sprint flag).
  bool SprintStarted() const { return dribble_.sprintStarted != 0; }
  // The per-match state for the match's state hash (players as team x 11 + place, no addresses).
  void Hash(StateHasher& h) const;

 private:
  // The deciders of the plan choice.
  bool DecideShot();
  bool DecideCross();
  bool DecideAdvance();
  bool KeepOrPass(const OptionResult* teamOption);
  bool IsStale(const OptionResult* best) const;
  bool ShouldPass() const;
  bool ReadyToGo() const;
  void ComputeRelayRequest();
  void FollowOption(const OptionResult& option, int32_t kind);
  const OptionResult* TeamOption() const;
  const OptionResult* FindOption(int32_t serial) const;
  void Describe(TargetDescriptor* out, const Vec3& target) const;
  void MoveIntoFreeSpace(Vec3* target, TargetDescriptor* desc) const;
  float CarrierFacing() const;
  CarrierState* OwnState(int32_t index);

  CarrierContext ctx_;
  int32_t lastUpdateTick_;
  VirtualPad* pad_;
  TacticManager* tactics_;
  CarrierState* table_[CARRIER_STATES];
  ShootState shoot_;
  PassState pass_;
  LongBallState longBall_;
  DribbleState dribble_;
  FirstTouchState firstTouch_;
  CrossState cross_;
  ClearState clear_;
  // Room for the cross ranking of the cross decision.
  OptionResult crossOptions_[TACTIC_RECORDS_MAX];
};

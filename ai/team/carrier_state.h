// One behaviour of the computer's ball carrier (shoot, pass, long ball, dribble, first touch, cross,
// clear; carrier_states.h). On every full think of the attacking play each behaviour scores itself
// against the plan and the analysis; the best one is entered and updated, and a behaviour whose kick
// is on its way keeps running. A behaviour acts only through the side's virtual pad and the carrier's
// action-command requests, as a human's input would. Game thread only.
#pragma once

#include <cstdint>

#include "ai/team/carrier_context.h"

class StateHasher;
class VirtualPad;

class CarrierState {
 public:
  virtual ~CarrierState() = default;
  // Clears the score and the behaviour's own fields (a new carrier).
  virtual void Reset() = 0;
  // Leaves the score in score (0 when the behaviour cannot run); false when it cannot run. continuing:
  // the behaviour is running and its kick is pending, so only its aim is refreshed.
  virtual bool Evaluate(const CarrierContext& c, VirtualPad& pad, bool continuing) = 0;
  // On becoming the running behaviour: the per-entry random errors.
  virtual void Enter(const CarrierContext& c, VirtualPad& pad) = 0;
  // Every tick it runs: the pad and the command requests.
  virtual void Update(const CarrierContext& c, VirtualPad& pad) = 0;
  // The behaviour's per-match state for the match's state hash (players as team x 11 + place).
  virtual void Hash(StateHasher& h) const;

  float score = 0.0f;

 protected:
  CarrierState() = default;
  CarrierState(const CarrierState&) = default;
  CarrierState& operator=(const CarrierState&) = default;
};

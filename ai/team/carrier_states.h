// The seven behaviours of the computer's ball carrier, in the order of the attacking play's table:
// shoot, pass, long ball, dribble, first touch, cross, clear. Each scores itself from the plan and
// the analysis of the carrier context and, while it runs, plays its kick or its dribble through the
// side's virtual pad. Game thread only.
#pragma once

#include "ai/team/carrier_state.h"

class ShootState final : public CarrierState {
 public:
  void Reset() override;
  bool Evaluate(const CarrierContext& c, VirtualPad& pad, bool continuing) override;
  void Enter(const CarrierContext& c, VirtualPad& pad) override;
  void Update(const CarrierContext& c, VirtualPad& pad) override;
};

class PassState final : public CarrierState {
 public:
  void Reset() override;
  bool Evaluate(const CarrierContext& c, VirtualPad& pad, bool continuing) override;
  void Enter(const CarrierContext& c, VirtualPad& pad) override;
  void Update(const CarrierContext& c, VirtualPad& pad) override;
};

class LongBallState final : public CarrierState {
 public:
  void Reset() override;
  bool Evaluate(const CarrierContext& c, VirtualPad& pad, bool continuing) override;
  void Enter(const CarrierContext& c, VirtualPad& pad) override;
  void Update(const CarrierContext& c, VirtualPad& pad) override;
};

class DribbleState final : public CarrierState {
 public:
  void Reset() override;
  bool Evaluate(const CarrierContext& c, VirtualPad& pad, bool continuing) override;
  void Enter(const CarrierContext& c, VirtualPad& pad) override;
  void Update(const CarrierContext& c, VirtualPad& pad) override;
};

class FirstTouchState final : public CarrierState {
 public:
  void Reset() override;
  bool Evaluate(const CarrierContext& c, VirtualPad& pad, bool continuing) override;
  void Enter(const CarrierContext& c, VirtualPad& pad) override;
  void Update(const CarrierContext& c, VirtualPad& pad) override;
};

class CrossState final : public CarrierState {
 public:
  void Reset() override;
  bool Evaluate(const CarrierContext& c, VirtualPad& pad, bool continuing) override;
  void Enter(const CarrierContext& c, VirtualPad& pad) override;
  void Update(const CarrierContext& c, VirtualPad& pad) override;
};

class ClearState final : public CarrierState {
 public:
  void Reset() override;
  bool Evaluate(const CarrierContext& c, VirtualPad& pad, bool continuing) override;
  void Enter(const CarrierContext& c, VirtualPad& pad) override;
  void Update(const CarrierContext& c, VirtualPad& pad) override;
};

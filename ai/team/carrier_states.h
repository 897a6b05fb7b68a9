// The seven behaviours of the computer's ball carrier, in the order of the attacking play's table:
// shoot, pass, long ball, dribble, first touch, cross, clear. Each scores itself from the plan and
// the analysis of the carrier context and, while it runs, plays its kick or its dribble through the
// side's virtual pad. Game thread only.
#pragma once

#include "ai/team/carrier_state.h"

class AiPlayer;

// What the kicking behaviours keep of their kick: the way to run before it, the aim, the stick's
// weight, the power wanted, the errors drawn on entry and whether the power has been built.
struct CarrierKick {
  int32_t subKind = 0;
  float runHeading = 0.0f;
  float aimHeading = 0.0f;
  float weight = 1.0f;
  float power = 0.0f;
  float aimError = 0.0f;
  float powerError = 0.0f;
  float commandHeading = 0.0f;  // a command that goes its own way (the pass to the runner)
  uint8_t powerReached = 0;

  void Clear() { *this = CarrierKick{}; }
  void Hash(StateHasher& h) const;
};

// A kick request of a behaviour: the stick's heading, the pad's power, the phase (0 press, 1 release).
using CarrierKickRequest = bool (*)(AiPlayer* carrier, const CarrierKick& k, float heading, float power, bool release);

// The kick pattern the pass, long-ball and cross behaviours share (the shot has its own timing): the
// run heading until the command is live or the touch is due; then the aim with its error, the button
// pressed until the pad's power reaches the power wanted, the command pressed (phase 0) and, once the
// power is there, released (phase 1) when release is allowed. pressValue is the button's value.
void CARRIER_kickPattern(CarrierKick& k, const CarrierContext& c, VirtualPad& pad, int32_t button, int32_t command,
                         int32_t pressValue, float lowPower, bool release, CarrierKickRequest request);

// Before the pattern of a behaviour that releases its kick: a kick that went nowhere after its release
// (no command, none queued, no button held) builds its power again.
void CARRIER_rebuildLostKick(CarrierKick& k, const CarrierContext& c, const VirtualPad& pad, int32_t command);

// The play log's line (level 2) of a behaviour taking over, with the plan's two kinds.
void CARRIER_logEnter(const CarrierContext& c, const char* behaviour);

// The skill-shaped random draw of a skill 0..1: a skilled player mostly draws below 0.1.
float CARRIER_skillRandom(float skill);
// Its shape for a draw r in 0..1: r < g = 0.9 skill + 0.1 gives 0.1 r / g, above g the rest spreads
// over 0.1..1 (0.1 at a perfect skill, which leaves nothing above g).
float CARRIER_skillShape(float r, float skill);
// A behaviour's per-entry error at difficulty level 0: three times larger, within +-cap.
float CARRIER_levelZeroError(float error, float cap);

// Whether the holder tries a special move: drawn once per holder and kept while his depth in the pitch
// stays within 0.1 of the depth it was drawn at.
class SpecialMoveChance {
 public:
  bool Fires(const AiPlayer* holder);
  // The depth term of a carrier: his distance from his own goal line as a share of the length, 0 below
  // 0.4, else its square root.
  static float Depth(const AiPlayer* carrier);
  void Clear() { *this = SpecialMoveChance{}; }
  void Hash(StateHasher& h) const;

 private:
  const AiPlayer* holder_ = nullptr;
  float depth_ = 0.0f;
  uint8_t result_ = 0;
};

class ShootState final : public CarrierState {
 public:
  void Reset() override;
  bool Evaluate(const CarrierContext& c, VirtualPad& pad, bool continuing) override;
  void Enter(const CarrierContext& c, VirtualPad& pad) override;
  void Update(const CarrierContext& c, VirtualPad& pad) override;
  void Hash(StateHasher& h) const override;

  CarrierKick kick;
  int32_t shotType = 0;  // 0 driven, 1 lob
  float keeperTerm = 0.25f;
  float curl = 0.0f;
  float timingJitter = 0.0f;
  float curlShare = 0.0f;
  int32_t strikeOffset = 0;  // "SHOT_T2P_DIFFTIME_MIN"
};

class PassState final : public CarrierState {
 public:
  void Reset() override;
  bool Evaluate(const CarrierContext& c, VirtualPad& pad, bool continuing) override;
  void Enter(const CarrierContext& c, VirtualPad& pad) override;
  void Update(const CarrierContext& c, VirtualPad& pad) override;
  void Hash(StateHasher& h) const override;

  CarrierKick kick;  // sub-kind 0 pass, 1 pass to the runner, 2 through pass, 3 a set play's
};

class LongBallState final : public CarrierState {
 public:
  void Reset() override;
  bool Evaluate(const CarrierContext& c, VirtualPad& pad, bool continuing) override;
  void Enter(const CarrierContext& c, VirtualPad& pad) override;
  void Update(const CarrierContext& c, VirtualPad& pad) override;
  void Hash(StateHasher& h) const override;

  CarrierKick kick;  // sub-kind 0 lob, 1 lofted through ball, 2 a set play's
};

class DribbleState final : public CarrierState {
 public:
  void Reset() override;
  bool Evaluate(const CarrierContext& c, VirtualPad& pad, bool continuing) override;
  void Enter(const CarrierContext& c, VirtualPad& pad) override;
  void Update(const CarrierContext& c, VirtualPad& pad) override;
  void Hash(StateHasher& h) const override;

  // Sub-modes: 0 run, 1 run fast, 2 special move, 3 sprint (or stop), 5 skill move.
  int32_t subMode = 0;
  float weight = 0.0f;
  float desiredHeading = 0.0f;
  float secondHeading = 0.0f;
  uint8_t relayFlag = 0;
  uint8_t special = 0;
  uint8_t sprintStarted = 0;
  float touchDistance = 0.0f;  // tick distance of the touch when the evaluation ran
  SpecialMoveChance chance;
};

class FirstTouchState final : public CarrierState {
 public:
  void Reset() override;
  bool Evaluate(const CarrierContext& c, VirtualPad& pad, bool continuing) override;
  void Enter(const CarrierContext& c, VirtualPad& pad) override;
  void Update(const CarrierContext& c, VirtualPad& pad) override;
  void Hash(StateHasher& h) const override;

  // Sub-modes: 0 steer, 1 and 2 run onto a long touch, 4 special first touch, 5 turn with the ball.
  int32_t subMode = 0;
  float weight = 0.0f;
  float runHeading = 0.0f;
  float secondHeading = 0.0f;
  uint8_t relayFlag = 0;
  uint8_t special = 0;
};

class CrossState final : public CarrierState {
 public:
  void Reset() override;
  bool Evaluate(const CarrierContext& c, VirtualPad& pad, bool continuing) override;
  void Enter(const CarrierContext& c, VirtualPad& pad) override;
  void Update(const CarrierContext& c, VirtualPad& pad) override;
  void Hash(StateHasher& h) const override;

  CarrierKick kick;  // sub-kind 0..4: commands 4..8
};

class ClearState final : public CarrierState {
 public:
  void Reset() override;
  bool Evaluate(const CarrierContext& c, VirtualPad& pad, bool continuing) override;
  void Enter(const CarrierContext& c, VirtualPad& pad) override;
  void Update(const CarrierContext& c, VirtualPad& pad) override;
  void Hash(StateHasher& h) const override;

  float aimHeading = 0.0f;
  float runHeading = 0.0f;
};

// The animation instance a receiving body plays while a trap move runs. It wraps the move's own
// instance (canned, contact pole or branching touch), counts down to the move's ball-contact frame and
// there takes the first touch: where the ball goes, how fast and high, when the player touches it next;
// it kicks the ball there, gives it to the player and fires the touch events. At the clip's end it says
// whether the player can run on with the ball in a dribble. Distances 1/48 yard, speeds per tick,
// headings turns, times ticks. Game thread only, inside one body's update.
#pragma once

#include <cstdint>

#include "animation/sequence_instance.h"
#include "platform/math/vmath.h"

class AiPlayer;
namespace Animation {
class Sequence;
struct SequenceEvent;
}  // namespace Animation

using TrapTouchFn = void (*)(Animation::SequenceInstance* instance, AiPlayer* player);

class TrapInstance : public Animation::SequenceInstance {
 public:
  // inner: the move's instance (held); sequence: the move's clip. A move flag of 1 marks a trap
  // move's start.
  TrapInstance(Animation::SequenceInstance* inner, Animation::Sequence* sequence, TrapTouchFn touchCallback,
               AiPlayer* player, bool moveFlag, bool firstTimeKick, int32_t firstTimePower, bool closeControl,
               bool tightTrap);
  ~TrapInstance() override = default;

  void Sample(Animation::PoseHandle* poseHandle, Animation::ActorAnimHandleList* handleCache, int32_t flags) override;
  void Advance(float dt) override;
  void Start(const float rootState[3], float heading) override;
  void Successor(Animation::InstanceRef* out) override;
  float BlendOut() const override;
  float EndHeading() const override;
  int32_t BlendCurve() const override;
  Animation::Sequence* GetSequence() const override { return sequence; }
  float Speed() const override;
  float MoveDirection() const override;
  float GetTime() const override;
  bool GetHandles(uint32_t* primary, uint32_t* secondary) const override;
  float TimeLeft() const override;
  int32_t Kind() const override { return 1; }
  uint32_t TypeId() const override { return StaticTypeId(); }
  void SetRootState(const float rootState[3]) override;
  void WriteState(uint8_t** cursor, int32_t* byteCount) override;
  bool UsesBank(const Animation::SequenceBank* bank) const override;
  float ContactFrame() const;
  float FramesToContact() const { return framesToContact; }

  static uint32_t StaticTypeId();

  // A first-time kick asked for while the move runs: armed only 0 to 19 frames before the contact and
  // not for a standing trap (true when it is armed, also when it already was).
  bool ArmFirstTimeKick();
  void RaisePower(int32_t power);
  // The player may leave the clip: its time is at most 2 (the sliding traps) or 4, or it is past the
  // hand-over limit.
  bool IsHandOverDue() const;
  // At the clip's end: whether the player runs on with the ball in a dribble.
  bool CanDribbleOn() const;
  // A new dribble continuing the inner instance's speed and phase.
  void CreateDribble();
  // The first touch: target, ticks and spin worked out, the next touch scheduled; the touch's vertical
  // speed comes back.
  float ComputeTouch();
  void FireTouchEvent();
  float MinTouchDistance(float turn, float startSpeed) const;
  const Animation::SequenceEvent* FindEvent52() const;

  Animation::InstanceRef inner;
  TrapTouchFn touchCallback;
  Animation::Sequence* sequence;
  const Animation::SequenceEvent* contactEvent = nullptr;
  AiPlayer* player;
  float framesToContact = 0.0f;
  Vec3 touchTarget = {0.0f, 0.0f, 0.0f};
  int32_t touchTicks = 1;
  uint8_t moveFlag;
  uint8_t firstTimeKick;
  int32_t firstTimePower;
  uint8_t standingTrap = 0;
  float startHeading = 0.0f;
  float touchHeading = 0.0f;
  int32_t directionBin = 0;
  float touchQuality = 0.0f;
  int32_t settleTicks = 0;
  float handOverLimit = 0.0f;
  float touchSpin = 0.0f;
  uint8_t closeControl;
  uint8_t tightTrap;
  uint8_t touched = 0;  // the touch has been made

 private:
  // The clip whose events the move follows: a pole group's member for the pole's contact value, else
  // the sequence.
  const Animation::Sequence* EventSequence() const;
  // The rest of the clip from the inner instance: the player's root at its end, the time left, and the
  // contact kind a pole's flags make of it.
  void RestOfClip(Vec3* end, float* timeLeft, int32_t* contactKind);
};

// The trap instance the body plays, or null.
TrapInstance* TRAP_asInstance(Animation::SequenceInstance* instance);

// Makes the trap instance of a trap move (inner null: a canned instance of the sequence at rate 1.0),
// with the receive-touch callback. False (out empty) when the pool has no block.
bool TRAP_createInstance(Animation::InstanceRef* out, AiPlayer* player, Animation::SequenceInstance* inner,
                         Animation::Sequence* sequence, bool moveFlag, bool firstTimeKick, int32_t firstTimePower,
                         bool closeControl, bool tightTrap);

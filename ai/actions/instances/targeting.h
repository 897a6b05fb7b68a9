// The run onto the ball: an animation instance that steers a receiving player towards the point where
// he can meet the ball. It wraps a driven move group of the player's own locomotion group; every
// advance it recomputes the meeting point and time with the interception solver (or keeps a fixed
// meeting tick while it can still be made), turns the run towards it and sets the running speed so
// that the player arrives in time without overrunning the ball. The trap state reads its meeting point
// and time to schedule the touch and to choose the trap move. Headings in turns, distances in 1/48
// yard, times in ticks. Game thread only.
#pragma once

#include <cstdint>

#include "animation/move_group.h"
#include "animation/sequence_instance.h"
#include "platform/math/vmath.h"

class AiPlayer;

class PlayerTargeting : public Animation::SequenceInstance {
 public:
  static constexpr float kNoTime = 3.4028235e38f;

  // The run of the player at speed and heading; moveValue is the inner move group's start phase;
  // targetTick a fixed meeting tick (0 none). The player's locomotion group drives it (none: the run
  // still steers, nothing is sampled).
  PlayerTargeting(AiPlayer* player, float speed, float heading, float moveValue, uint32_t bankValue,
                  int32_t targetTick);
  ~PlayerTargeting() override;

  void Sample(Animation::PoseHandle* poseHandle, Animation::ActorAnimHandleList* handleCache, int32_t flags) override;
  void Advance(float dt) override;
  void Start(const float rootState[3], float heading) override;
  void Successor(Animation::InstanceRef* out) override;
  Animation::Sequence* GetSequence() const override { return moveGroup; }
  float Speed() const override { return speed; }
  float MoveDirection() const override { return runHeading; }
  float Phase() const override;
  float GetTime() const override;
  bool GetHandles(uint32_t* primary, uint32_t* secondary) const override;
  int32_t Kind() const override { return 6; }
  uint32_t TypeId() const override { return StaticTypeId(); }
  void WriteState(uint8_t** cursor, int32_t* byteCount) override;
  bool UsesBank(const Animation::SequenceBank* bank) const override;

  static uint32_t StaticTypeId();
  void GetTarget(Vec3* out) const { *out = target; }
  float GetTimeToTarget() const { return timeToTarget; }
  // The run's top speed: at most the move group's top speed.
  void SetSpeed(float v);
  // A standing player waiting a while for the ball turns to face it (a wider approach).
  void FaceBall();

  AiPlayer* player = nullptr;
  float speed = 0.0f;
  Animation::InstanceRef inner;
  uint32_t bankValue = 0;
  Animation::MoveGroupSequence* moveGroup = nullptr;
  float runHeading = 0.0f;
  int32_t advanceCount = 0;
  float speedLimit = 7.0f;
  float heldHeading = 0.0f;
  // Passed to the interception solver as the highest ball the run may meet before its first bounce:
  // 80 (10 for a goalkeeper), 16 or 72 by the penalty-area rules, 96 once he faces the ball.
  float approachOffset = 80.0f;
  float timeToTarget = kNoTime;
  float previousTime = kNoTime;
  float runTime = 0.0f;
  float targetTick = 0.0f;
  Vec3 target = {0.0f, 0.0f, 0.0f};
  uint8_t brakeToTarget = 0;
  uint8_t scheduleInBlock = 0;
  uint8_t atSpeedLimit = 0;
  uint8_t sprint = 0;
  uint8_t holdHeading = 0;
  int32_t ballSerial = 0;

  // The steps of an advance, open to the tests.
  void UpdateMeeting();
  bool IsThroughPassRun(float* outProjection) const;
  void ThroughPassRun(float projection);
  void NormalRun(float dt);

 private:
  Animation::MoveGroupInstance* Inner() const { return static_cast<Animation::MoveGroupInstance*>(inner.Get()); }
  void Drive(float dt, float targetSpeed);
};

// Whether the instance is a run onto the ball, and it, or null.
PlayerTargeting* TARGETING_asInstance(Animation::SequenceInstance* instance);

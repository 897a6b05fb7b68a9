// The prescribed run: an animation instance that brings a player's body from its present pose to a
// target point, where it must arrive with a given facing, movement heading, stride phase and speed,
// optionally at a given time. The path is a turning arc, a straight and a second turning arc (the
// shortest of the four combinations of turn directions); the speed is constant on the arcs and follows
// ramps of +-0.222 per tick squared and a cruise on the straight. Each advance derives the body's pose
// from the plan; the pose is the player's locomotion move group sampled there. Headings in turns (0
// along +Z), distances in 1/48 yard, times in ticks. Game thread only.
#pragma once

#include <cstdint>

#include "animation/move_group.h"
#include "animation/sequence_instance.h"
#include "match/players/player_tick.h"  // PRESCRIPTION_turnRate: the arcs' radius is speed / (rate x 2 pi)
#include "platform/math/vmath.h"

// A pose of the run: facing, movement heading, stride phase (fraction of a stride) and speed.
struct PrescriptionPose {
  float facing;
  float moveHeading;
  float phase;
  float speed;
};

// One turning arc of the plan: its direction, its circle, the heading from the centre at its start, the
// signed turn, and its length, speed and time.
struct PrescriptionArc {
  uint8_t isArc;
  uint8_t turnsLeft;  // the movement heading decreases along it
  Vec3 centre;
  float startAngle;
  float radius;
  float turn;
  float length;
  float speed;
  float time;
};

// The straight between the arcs and its speed profile: a first ramp, a cruise and a second ramp, and the
// distances covered at the end of the first two.
struct PrescriptionStraight {
  float heading;
  float length;
  float maxSpeed;
  float startSpeed;
  float accel1, time1;
  float cruiseSpeed, cruiseTime;
  float accel2, time2;
  float distance1, distance2;
};

class PlayerPrescription : public Animation::SequenceInstance {
 public:
  static constexpr float kRampAccel = 0.222f;
  // The facing of facingMode 3, asked from the callback with its argument.
  using FacingFn = float (*)(void* argument, const PlayerPrescription* run);

  // A move group may be absent (the plan then runs up to maxSpeed and the stride phase stands still).
  PlayerPrescription(Animation::MoveGroupSequence* moveGroup, Animation::SequenceBank* bank, void* facingArgument);

  // Plans the run from the start pose to the target pose, the target lying distance away at heading
  // from the start point; time > 0 asks to arrive in that many ticks. False (and nothing played)
  // when no plan meets the time.
  bool Plan(const PrescriptionPose& start, const PrescriptionPose& target, float distance, float heading, float time,
            uint8_t faceMode);

  void Sample(Animation::PoseHandle* poseHandle, Animation::ActorAnimHandleList* handleCache, int32_t flags) override;
  void Advance(float dt) override;
  // Reset: the clock back to 0 at the start point, the pose the start pose.
  void Start(const float rootState[3], float heading) override;
  void Successor(Animation::InstanceRef* out) override;
  float BlendOut() const override;
  Animation::Sequence* GetSequence() const override { return moveGroup; }
  float Speed() const override { return speed; }
  float MoveDirection() const override { return moveHeading; }
  float Phase() const override { return phase; }
  float GetTime() const override { return elapsed; }
  bool GetHandles(uint32_t* primary, uint32_t* secondary) const override;
  float TimeLeft() const override;
  int32_t Kind() const override { return 0; }
  uint32_t TypeId() const override { return StaticTypeId(); }
  // A moved body (a collision push) moves the rest of the plan with it.
  void SetRootState(const float rootState[3]) override;
  void WriteState(uint8_t** cursor, int32_t* byteCount) override;
  bool UsesBank(const Animation::SequenceBank* bank) const override;

  static uint32_t StaticTypeId();
  // totalTime of a valid plan, else 0.
  float GetDuration() const { return valid ? totalTime : 0.0f; }
  // The pose at time t of the plan (offset included), without moving the clock.
  void PoseAt(float t, Vec3* outPosition, float* outMoveHeading, float* outSpeed) const;

  FacingFn facingCallback = nullptr;
  void* facingArgument = nullptr;
  uint8_t valid = 0;
  uint8_t faceMode = 0;
  PrescriptionPose start = {};
  PrescriptionPose target = {};
  Animation::MoveGroupSequence* moveGroup = nullptr;
  Animation::SequenceBank* bank = nullptr;
  Animation::Sequence* successorClip = nullptr;
  float moveHeading = 0.0f;
  float facing = 0.0f;
  float elapsed = 0.0f;
  float phase = 0.0f;
  float speed = 0.0f;
  float targetDistance = 0.0f;
  float targetHeading = 0.0f;
  PrescriptionArc arc1 = {};
  PrescriptionStraight straight = {};
  PrescriptionArc arc2 = {};
  float segmentStart[3] = {};
  float totalTime = 0.0f;
  float phaseSum = 0.0f;
  float phaseCorrection = 0.0f;
  float maxSpeed = 10.0f;
  Vec3 offset = {0.0f, 0.0f, 0.0f};
  int32_t facingMode = 0;

 private:
  bool Solve(float time);
  bool SolveStraight(float straightTime);
  bool SolveProfile(float straightTime);
  float SpeedLimit(float moveTurn) const;
  float PhaseRate(float moveTurn, float v) const;
  void SumPhase();
  float FacingAt(float dt);
};

// Whether the instance is a prescribed run, and it, or null.
PlayerPrescription* PRESCRIPTION_asInstance(Animation::SequenceInstance* instance);

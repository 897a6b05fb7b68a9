// Playing a move group: locomotion synthesised from cyclic clips. The instance keeps a speed, a phase
// in the cycle, a facing and a direction of travel; it moves the root at that speed along that
// direction and advances the phase at the rate the blended loops need. The speed-blend and move-group
// queries it uses are members of those sequences (sequence.h), built in move_group.cpp.
#pragma once

#include <cstdint>

#include "animation/sequence.h"
#include "animation/sequence_instance.h"

namespace Animation {

class MoveGroupInstance : public SequenceInstance {
 public:
  MoveGroupInstance(MoveGroupSequence* moveGroup, float headingOffset, float speed, float phase);

  // Final: a sample is its move group's at a few values (DeferSample), for every class built on this.
  void Sample(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) final;
  void Advance(float dt) override;
  void Start(const float rootState[3], float heading) override;
  void Successor(InstanceRef* out) override { out->Reset(); }
  float BlendOut() const override { return 0.0f; }
  float EndHeading() const override { return 0.0f; }
  int32_t BlendCurve() const override { return 0; }
  float Rate() const override { return 1.0f; }
  Sequence* GetSequence() const override { return m_moveGroup; }
  float Speed() const override { return m_speed; }
  float MoveDirection() const override { return m_travelDirection; }
  float Phase() const override { return m_phase; }
  float GetTime() const override { return m_time; }
  bool GetHandles(uint32_t* primary, uint32_t* secondary) const override;
  float TimeLeft() const override { return 3.4028235e38f; }
  int32_t Kind() const override { return 6; }
  uint32_t TypeId() const override { return StaticTypeId(); }
  void SetHeading(float heading) override { SetFacing(heading); }
  void SetRate(float) override {}
  void WriteState(uint8_t** cursor, int32_t* byteCount) override;
  bool UsesBank(const SequenceBank* bank) const override;
  bool DeferSample(SamplePart* out) const final;

  // Kept inside what the move group can play in the current direction of travel.
  virtual void SetSpeed(float speed);
  virtual void SetFacing(float heading) { m_heading = heading; }
  // The pose follows at once unless a gradual turn is running.
  virtual void SetTravelDirection(float direction);
  virtual void SetPhase(float phase) { m_phase = phase; }
  virtual float GetMaxSpeed(float angle) const { return m_moveGroup->GetMaxSpeed(angle); }
  virtual float GetFacing() const { return m_heading; }
  virtual MoveGroupSequence* GetMoveGroup() const { return m_moveGroup; }

  static constexpr uint32_t StaticTypeId() { return SEQ_typeHashOf("MoveGroupInstance"); }
  float StartPhase() const { return m_startPhase; }
  float StartSpeed() const { return m_startSpeed; }
  float HeadingOffset() const { return m_headingOffset; }
  float TravelDirection() const { return m_travelDirection; }
  float ShownDirection() const { return m_shownDirection; }
  float TurnTime() const { return m_turnTime; }

 protected:
  MoveGroupSequence* m_moveGroup;
  float m_startPhase;
  float m_startSpeed;
  float m_headingOffset;
  float m_phase;
  float m_speed;
  float m_travelDirection = 0.0f;
  float m_time = 0.0f;
  // Ticks left of a gradual turn of the shown direction (set by the steering classes built on this).
  float m_turnTime = 0.0f;
  float m_shownDirection = 0.0f;
};

}  // namespace Animation

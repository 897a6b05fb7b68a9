// A canned move that may branch at authored moments into one of several follow-on moves: a run with
// the ball that can turn off into a new direction at each touch. The branch points are the sequence's
// links; each link has a tick and alternative motion records, each naming a canned follow-on whose
// heading window says which way it leaves. When a step passes a link's tick and an alternative
// leaves close enough to the wanted heading, the touch cuts over to it in the middle of the step,
// blended. It plays through a channel of its own, so its pose, root, speed and state record are the
// channel's.
#pragma once

#include <cstdint>

#include "animation/sequence.h"
#include "animation/sequence_channel.h"
#include "animation/sequence_instance.h"

namespace Animation {

class BranchingTouch : public SequenceInstance {
 public:
  // The channel takes a pool block of its own; with none free the touch plays nothing.
  BranchingTouch(CannedSequence* sequence, SequenceBank* bank, void* animContext);

  void Sample(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) override;
  void Advance(float dt) override;
  void Start(const float rootState[3], float heading) override;
  void Successor(InstanceRef* out) override;
  float BlendOut() const override { return static_cast<float>(m_sequence->BlendOutTicks()); }
  float EndHeading() const override { return m_sequence->motion.endHeading; }
  int32_t BlendCurve() const override { return 0; }
  float Rate() const override { return 1.0f; }
  Sequence* GetSequence() const override { return m_sequence; }
  float Speed() const override;
  float MoveDirection() const override;
  float Phase() const override { return 0.0f; }
  float GetTime() const override { return m_time; }
  bool GetHandles(uint32_t* primary, uint32_t* secondary) const override;
  float TimeLeft() const override { return m_sequence->GetEndTime() - m_time; }
  int32_t Kind() const override { return 1; }
  uint32_t TypeId() const override { return StaticTypeId(); }
  void SetRootState(const float rootState[3]) override;
  void SetHeading(float heading) override;
  void SetRate(float) override {}
  void WriteState(uint8_t** cursor, int32_t* byteCount) override;
  bool UsesBank(const SequenceBank* bank) const override;

  static uint32_t StaticTypeId();
  // A follow-on of the sequence's links to start a move with: the first of the given category (and
  // sharing a flag with flagMask, unless it is 0) leaving in the eighth of a turn around heading, else
  // the one leaving nearest to it; null when none qualifies.
  static CannedSequence* FindBranchTarget(const Sequence* sequence, const SequenceBank* bank, float heading,
                                          int32_t category, uint32_t flagMask);

  void SetWantedHeading(float heading) { m_wantedHeading = heading; }
  float WantedHeading() const { return m_wantedHeading; }
  float BaseHeading() const { return m_baseHeading; }
  SequenceChannel* Channel() const { return static_cast<SequenceChannel*>(m_channel.Get()); }

 private:
  void TakeChannelState();

  InstanceRef m_channel;
  CannedSequence* m_sequence;
  float m_time = 0.0f;
  float m_wantedHeading = 0.0f;
  float m_baseHeading = 0.0f;
  SequenceBank* m_bank;
};

// x brought into [0, 1); values just below 1 count as 0.
float ANGLE_toUnit(float x);

}  // namespace Animation

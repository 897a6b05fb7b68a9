// The animation instance two players play while they jostle: the move group "STAND_JOSTLE_MG" steered
// by a facing and a speed that the jostle code changes between steps, played through a channel of its
// own. It never ends by itself; its owner replaces it.
#pragma once

#include <cstdint>

#include "animation/sequence_channel.h"
#include "animation/sequence_instance.h"

namespace Animation {
class MatchActor;
class MoveGroupSequence;
}  // namespace Animation

class JostleInstance : public Animation::SequenceInstance {
 public:
  // The channel takes a pool block of its own; with none free the instance plays nothing.
  JostleInstance(Animation::MoveGroupSequence* moveGroup, int32_t ignored, Animation::MatchActor* body, float facing,
                 float speed);
  ~JostleInstance() override;

  void Sample(Animation::PoseHandle* poseHandle, Animation::ActorAnimHandleList* handleCache, int32_t flags) override;
  void Advance(float dt) override;
  void Start(const float rootState[3], float heading) override;
  void Successor(Animation::InstanceRef* out) override { out->Reset(); }
  float BlendOut() const override { return 0.0f; }
  float EndHeading() const override { return 0.0f; }
  int32_t BlendCurve() const override { return 0; }
  Animation::Sequence* GetSequence() const override;
  float Speed() const override { return 0.0f; }
  float MoveDirection() const override { return m_heading; }
  float GetTime() const override { return 0.0f; }
  bool GetHandles(uint32_t* primary, uint32_t* secondary) const override;
  float TimeLeft() const override { return 3.4028235e38f; }
  int32_t Kind() const override { return 6; }
  uint32_t TypeId() const override { return StaticTypeId(); }
  void SetRootState(const float rootState[3]) override;
  void SetHeading(float heading) override;
  void SetRate(float) override {}
  void WriteState(uint8_t** cursor, int32_t* byteCount) override;
  bool UsesBank(const Animation::SequenceBank* bank) const override;

  static uint32_t StaticTypeId();

  // The jostle code steers these between steps; every Start resets them to the constructor's values.
  float facing;
  float speed;

  float InitialFacing() const { return m_initialFacing; }
  float InitialSpeed() const { return m_initialSpeed; }
  Animation::SequenceInstance* MoveGroupInstance() const { return m_moveGroupInstance.Get(); }
  Animation::SequenceChannel* Channel() const { return static_cast<Animation::SequenceChannel*>(m_channel.Get()); }

 private:
  Animation::MoveGroupSequence* m_moveGroup;
  Animation::InstanceRef m_moveGroupInstance;
  Animation::InstanceRef m_channel;
  float m_initialFacing;
  float m_initialSpeed;
};

// The sequence channel: the instance an animated body actually plays. It holds up to two instances,
// the current one fading in and the previous one fading out; playing a new instance starts a
// cross-fade of a length in ticks and a shape given by one of four blend curves. The body's root
// follows the current instance, or a cross-fade of both.
#pragma once

#include <cstdint>

#include "animation/sequence_instance.h"

namespace Animation {

// A channel's sample put off (SamplePart): its current instance's, and while it fades from another,
// that one's and the fade's weight. The kinds put off are those whose pose is a function of their
// sequence and a few values: a move group and a canned clip, alone or fading one into another.
struct DeferredSample {
  SamplePart current;
  // With blends, sampled into a temporary handle and blended in by previousWeight.
  SamplePart previous;
  float previousWeight = 0.0f;
  bool blends = false;

  // What SequenceChannel::Sample would have built when this was taken.
  void Play(void* context, PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) const;
};

// Weight falling from about 1 at x = 0 to 0 at x = 1: curve 3 is 1 - x; curves 0-2 interpolate
// tables of 20 samples (cosine, logistic, one minus sine). Other curves answer as curve 3; x is
// taken as 0 below 0.
float BLEND_curve(int32_t curve, float x);

struct BlendSlot {
  InstanceRef instance;
  float weightRate = 0.0f;  // weight gained per tick
  float weight = 0.0f;      // 0-1
  int32_t curve = 0;        // 0-3
  int32_t rootMode = 0;     // 0 current root, 1 cross-faded root, else left alone
};

class SequenceChannel : public SequenceInstance {
 public:
  explicit SequenceChannel(void* animContext);
  ~SequenceChannel() override;

  void Sample(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) override;
  void Advance(float dt) override;
  void Start(const float rootState[3], float heading) override;
  void Successor(InstanceRef* out) override;
  float BlendOut() const override { return 0.0f; }
  float EndHeading() const override { return m_heading; }
  int32_t BlendCurve() const override { return 0; }
  float Rate() const override { return 1.0f; }
  Sequence* GetSequence() const override;
  float Speed() const override;
  float MoveDirection() const override;
  float Phase() const override { return 0.0f; }
  float GetHeading() const override { return m_heading; }
  float GetTime() const override;
  bool GetHandles(uint32_t* primary, uint32_t* secondary) const override;
  float TimeLeft() const override { return BlendTimeLeft(); }
  int32_t Kind() const override { return -1; }
  uint32_t TypeId() const override { return StaticTypeId(); }
  void SetRootState(const float rootState[3]) override;
  void SetHeading(float heading) override;
  void SetRate(float) override {}
  void WriteState(uint8_t** cursor, int32_t* byteCount) override;
  bool UsesBank(const SequenceBank* bank) const override;
  // The sample put off, when the instances it samples can put theirs off (else false).
  bool DeferChannelSample(DeferredSample* out) const;
  // Ticks until the current instance is fully in.
  virtual float BlendTimeLeft() const;
  // Makes the running fade-in end in ticks.
  virtual void SetBlendTimeLeft(float ticks);

  static uint32_t StaticTypeId();

  void Play(const InstanceRef& instance, float heading, float blendTicks, int32_t curve, int32_t rootMode);
  // Puts the instance in the current slot without touching the weights or the previous slot.
  void Cut(const InstanceRef& instance, bool keepHeading);
  float GetBlendTicks() const;
  void GetDominantInstance(InstanceRef* out) const;
  void RefreshHeading();
  // The owner's three values in front of the channel's state record.
  void WriteStateWithPrefix(uint8_t** cursor, int32_t* byteCount);

  float* Prefix() { return m_prefix; }
  float TargetHeading() const { return m_targetHeading; }
  const BlendSlot& Current() const { return *m_current; }
  const BlendSlot& Previous() const { return *m_previous; }

 private:
  // The previous instance's weight in the cross-fade.
  float PreviousWeight() const;

  void* m_animContext;
  float m_targetHeading = 0.0f;
  float m_prefix[3] = {0.0f, 0.0f, 0.0f};
  BlendSlot* m_current;
  BlendSlot* m_previous;
  BlendSlot m_slotA;
  BlendSlot m_slotB;
};

}  // namespace Animation

// Playing moves that must meet the ball at a place or a time known only at play time.
//   ContactPoleInstance        a top-level contact-pole sequence: it picks the pole that fits the
//                              wanted contact value and heading, and blends the pole's two variants
//                              nearest to the value.
//   CompositeSequenceInstance  one pole given directly.
//   BlendedContactInstance     a blended-contact sequence: the two variants whose ball contacts
//                              bracket the wanted tick, each time-warped to touch at it.
// The sequences' own queries are members of their classes (sequence.h), built in contact.cpp.
#pragma once

#include <cstdint>

#include "animation/canned_instance.h"
#include "animation/sequence.h"
#include "animation/sequence_instance.h"

namespace Animation {

class ContactPoleInstance : public TimedSequenceInstance {
 public:
  ContactPoleInstance(ContactPoleSequence* sequence, float contactValue, float wantedHeading, float rate,
                      float startTime, bool mirror);

  void Sample(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) override;
  void Advance(float dt) override;
  void Start(const float rootState[3], float heading) override;
  void Successor(InstanceRef* out) override;
  float BlendOut() const override;
  float EndHeading() const override;
  int32_t BlendCurve() const override;
  Sequence* GetSequence() const override { return m_sequence; }
  bool GetHandles(uint32_t* primary, uint32_t* secondary) const override;
  float TimeLeft() const override { return TimeLeftTo(PoleEnd(), m_rate); }
  int32_t Kind() const override { return 1; }
  uint32_t TypeId() const override { return StaticTypeId(); }
  void SetRate(float) override {}
  void WriteState(uint8_t** cursor, int32_t* byteCount) override;
  bool UsesBank(const SequenceBank* bank) const override;

  // Chooses the pole again for a new value and heading.
  void Retarget(float contactValue, float wantedHeading);

  static constexpr uint32_t StaticTypeId() { return SEQ_typeHashOf("ContactPoleInstance"); }
  ContactPoleSequence* Pole() const { return m_pole; }
  float ContactValue() const { return m_contactValue; }
  float WantedHeading() const { return m_wantedHeading; }

 private:
  float PoleEnd() const { return m_pole != nullptr ? m_pole->GetEndTime() : 0.0f; }

  ContactPoleSequence* m_sequence;
  ContactPoleSequence* m_pole = nullptr;  // null when the sequence has no pole
  float m_contactValue;
  float m_wantedHeading;
};

class CompositeSequenceInstance : public TimedSequenceInstance {
 public:
  CompositeSequenceInstance(ContactPoleSequence* pole, float contactValue, float rate, float startTime, bool mirror);

  void Sample(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) override;
  void Advance(float dt) override;
  void Start(const float rootState[3], float heading) override;
  void Successor(InstanceRef* out) override;
  float BlendOut() const override;
  float EndHeading() const override;
  int32_t BlendCurve() const override { return 0; }
  Sequence* GetSequence() const override { return m_pole; }
  bool GetHandles(uint32_t* primary, uint32_t* secondary) const override;
  float TimeLeft() const override { return TimeLeftTo(m_pole->GetEndTime(), m_rate); }
  int32_t Kind() const override { return 1; }
  uint32_t TypeId() const override { return StaticTypeId(); }
  void SetRate(float) override {}
  void WriteState(uint8_t** cursor, int32_t* byteCount) override;
  bool UsesBank(const SequenceBank* bank) const override { return m_pole->GetBank() == bank; }

  void SetContactValue(float value) { m_contactValue = value; }
  float ContactValue() const { return m_contactValue; }
  static uint32_t StaticTypeId();

 private:
  ContactPoleSequence* m_pole;
  float m_contactValue;
};

class BlendedContactInstance : public TimedSequenceInstance {
 public:
  // The tick is kept inside the sequence's contact ticks.
  BlendedContactInstance(BlendedContactSequence* sequence, int32_t contactTick, bool mirror);

  void Sample(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) override;
  void Advance(float dt) override;
  void Start(const float rootState[3], float heading) override;
  void Successor(InstanceRef* out) override;
  float BlendOut() const override;
  float EndHeading() const override;
  int32_t BlendCurve() const override;
  Sequence* GetSequence() const override { return m_sequence; }
  bool GetHandles(uint32_t* primary, uint32_t* secondary) const override;
  float TimeLeft() const override;
  int32_t Kind() const override { return 4; }
  uint32_t TypeId() const override { return StaticTypeId(); }
  void SetRate(float) override {}
  void WriteState(uint8_t** cursor, int32_t* byteCount) override;
  bool UsesBank(const SequenceBank* bank) const override { return m_sequence->GetBank() == bank; }

  static constexpr uint32_t StaticTypeId() { return SEQ_typeHashOf("BlendedContactInstance"); }
  int32_t ContactTick() const { return m_contactTick; }
  Sequence* NearestMember() const { return m_nearestMember; }

 private:
  Sequence* m_nearestMember;
  BlendedContactSequence* m_sequence;
  int32_t m_contactTick;
};

}  // namespace Animation

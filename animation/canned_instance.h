// Playing one canned clip: from a start time, at a rate, optionally mirrored, moving the body's root
// by the clip's root motion. TimedSequenceInstance holds what every clip-timed instance keeps (the
// canned instance, the composite contact instance and the blended-contact instance).
#pragma once

#include <cstdint>

#include "animation/sequence.h"
#include "animation/sequence_instance.h"

namespace Animation {

class TimedSequenceInstance : public SequenceInstance {
 public:
  float Rate() const override { return m_rate; }
  float Speed() const override { return m_speed; }
  float MoveDirection() const override { return m_moveDirection; }
  float GetTime() const override { return m_time; }
  void SetHeading(float heading) override {
    m_heading = heading;
    m_baseHeading = heading - m_turned;
  }
  bool Mirror() const { return m_mirror != 0; }
  float StartTime() const { return m_startTime; }
  float BaseHeading() const { return m_baseHeading; }
  float TurnAtStart() const { return m_turnAtStart; }
  float Turned() const { return m_turned; }

 protected:
  TimedSequenceInstance(float rate, float startTime, bool mirror)
      : m_rate(rate), m_mirror(mirror ? 1 : 0), m_time(startTime), m_startTime(startTime) {}
  // Time left to an end at the current rate; a stopped clip (rate 0) reports none.
  float TimeLeftTo(float end, float rate) const;
  // One step: time moves on by dt x rate and the root by the displacement over the step, taken in the
  // heading before it. displace(t0, t1, tRef, &distance, &direction) measures the clip.
  struct Step {
    float t0, t1, distance, direction;
  };
  template <class Displace>
  Step MoveOn(float dt, Displace displace) {
    Step s{m_time, m_time + dt * m_rate, 0.0f, 0.0f};
    m_time = s.t1;
    displace(s.t0, s.t1, s.t0, &s.distance, &s.direction);
    MoveRoot(s.distance, s.direction + m_heading);
    return s;
  }
  void MoveRoot(float distance, float direction);

  float m_rate;
  uint8_t m_mirror;
  float m_turnAtStart = 0.0f;
  float m_time;
  float m_baseHeading = 0.0f;
  float m_startTime;
  float m_turned = 0.0f;
  float m_speed = 0.0f;
  float m_moveDirection = 0.0f;
};

class CannedSequenceInstance : public TimedSequenceInstance {
 public:
  // startTime is kept inside [0, playable end]; time takes it as given until Start.
  CannedSequenceInstance(CannedSequence* sequence, float rate, float startTime, bool mirror);

  // Final: a sample is its clip's at a heading and a time (DeferSample), for every class built on this.
  void Sample(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) final;
  void Advance(float dt) override;
  void Start(const float rootState[3], float heading) override;
  void Successor(InstanceRef* out) override;
  float BlendOut() const override;
  float EndHeading() const override { return m_sequence->motion.endHeading; }
  int32_t BlendCurve() const override { return m_sequence->motion.blendCurve; }
  Sequence* GetSequence() const override { return m_sequence; }
  bool GetHandles(uint32_t* primary, uint32_t* secondary) const override;
  float TimeLeft() const override;
  int32_t Kind() const override { return 1; }
  uint32_t TypeId() const override { return StaticTypeId(); }
  void SetRate(float rate) override { m_rate = rate; }
  void WriteState(uint8_t** cursor, int32_t* byteCount) override;
  bool UsesBank(const SequenceBank* bank) const override;
  bool DeferSample(SamplePart* out) const final;

  static constexpr uint32_t StaticTypeId() { return SEQ_typeHashOf("CannedSequenceInstance"); }
  CannedSequence* Clip() const { return m_sequence; }
  // The samples the last steps asked for: a reader of this clip's timeline from the instance's time on
  // asks them again (a sample is the same float whether kept or not).
  RootSampleMemo* RootMemo() { return &m_rootMemo; }

 private:
  CannedSequence* m_sequence;
  RootSampleMemo m_rootMemo;  // the clip's samples the last steps asked for
};

// The canned clip a sequence is, or null.
CannedSequence* SEQ_asCanned(Sequence* s);
const CannedSequence* SEQ_asCanned(const Sequence* s);

// What follows a clip with a motion target: a canned target starts a canned instance at this rate and
// mirror from the target's start tick; any other target makes its own instance. False (out untouched)
// when there is no target.
bool SEQ_followTarget(MotionTarget* target, float rate, bool mirror, InstanceRef* out);

}  // namespace Animation

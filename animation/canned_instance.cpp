/*
 * Steps a clip's time and turns its root motion into world movement. Start fixes the heading the
 * clip plays from and must run before Advance, which moves the root first and updates the heading
 * after. The pose and the state record use the clip's own heading, the base heading less the turn
 * made before the start time, while m_heading is the body's current one.
 */
#include "animation/canned_instance.h"

#include <algorithm>
#include <cmath>

#include "animation/sequence_channel.h"
#include "animation/state_record.h"
#include "platform/math/vmath.h"

namespace Animation {

namespace {
const size_t kCannedSize = SEQ_registerInstanceSize(sizeof(CannedSequenceInstance));
}  // namespace

CannedSequence* SEQ_asCanned(Sequence* s) {
  return s != nullptr && s->GetKind() == 1 ? static_cast<CannedSequence*>(s) : nullptr;
}

const CannedSequence* SEQ_asCanned(const Sequence* s) {
  return s != nullptr && s->GetKind() == 1 ? static_cast<const CannedSequence*>(s) : nullptr;
}

bool SEQ_followTarget(MotionTarget* target, float rate, bool mirror, InstanceRef* out) {
  if (target == nullptr) return false;
  SequenceBank* bank = target->Bank();
  CannedSequence* canned = SEQ_asCanned(bank != nullptr ? bank->At(target->TargetIndex()) : nullptr);
  // The sequence found decides, not the target's kind; a target of another kind that leads to a
  // canned clip starts it at 0.
  if (canned != nullptr) {
    const float start = target->GetKind() == 1 ? static_cast<float>(static_cast<CannedMotionTarget*>(target)->StartTick())
                                               : 0.0f;
    SEQ_makeInstance<CannedSequenceInstance>(out, canned, rate, start, mirror);
  } else {
    target->CreateInstance(out, mirror);
  }
  // True says only that there was a target, not that an instance was made.
  return true;
}

void TimedSequenceInstance::MoveRoot(float distance, float direction) {
  m_rootState[0] += MATH_sin(direction) * distance;
  m_rootState[2] += MATH_cos(direction) * distance;
}

float TimedSequenceInstance::TimeLeftTo(float end, float rate) const {
  // A stopped clip would divide by zero. Otherwise the result is in simulation ticks: end 30, time
  // 10 and rate 2 leave 10.
  if (rate == 0.0f) return 0.0f;
  return (end - m_time) / rate;
}

CannedSequenceInstance::CannedSequenceInstance(CannedSequence* sequence, float rate, float startTime, bool mirror)
    : TimedSequenceInstance(rate, startTime, mirror), m_sequence(sequence) {
  const float end = sequence->GetEndTime();
  m_startTime = startTime < 0.0f ? 0.0f : (startTime > end ? end : startTime);
}

void CannedSequenceInstance::Sample(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) {
  SampleNow(poseHandle, handleCache, flags);
}

bool CannedSequenceInstance::DeferSample(SamplePart* out) const {
  SamplePart& p = *out;
  p.kind = SamplePart::kCanned;
  p.clip = m_sequence;
  p.heading = SEQ_wrap(m_baseHeading - m_turnAtStart);
  p.mirror = Mirror();
  p.time = m_time;
  return true;
}

void CannedSequenceInstance::Start(const float rootState[3], float heading) {
  SetRootState(rootState);
  m_heading = heading;
  const bool mirror = Mirror();
  // The turn the clip has made by its start time. Started at heading 0.25 after a turn of 0.1, the
  // clip itself is laid at 0.15, so that its own turn brings the body to 0.25.
  m_turnAtStart = m_sequence->GetHeadingChange(0.0f, m_startTime, mirror);
  m_baseHeading = heading;
  m_time = m_startTime;
  m_turned = 0.0f;
  // The speed and direction of one tick around the start.
  float distance = 0.0f, direction = 0.0f;
  // Near the beginning the tick after the start is measured, since the one before would reach
  // below 0; elsewhere the tick before, so that a start at the end stays inside the clip.
  if (m_startTime < 1.0f)
    m_sequence->GetDisplacement(m_startTime, m_startTime + 1.0f, m_startTime, mirror, &distance, &direction);
  else
    m_sequence->GetDisplacement(m_startTime - 1.0f, m_startTime, m_startTime - 1.0f, mirror, &distance, &direction);
  m_speed = distance;
  m_moveDirection = SEQ_wrap(SEQ_wrap(m_baseHeading - m_turnAtStart) + direction);
}

void CannedSequenceInstance::Advance(float dt) {
  const bool mirror = Mirror();
  const Step s = MoveOn(dt, [&](float t0, float t1, float tRef, float* distance, float* direction) {
    m_sequence->GetDisplacement(t0, t1, tRef, mirror, distance, direction, &m_rootMemo);
  });
  // A zero step keeps the last speed and direction. Speed is per simulation tick, so it grows with
  // the rate.
  if (dt > 0.0f) {
    m_speed = s.distance / dt;
    m_moveDirection = SEQ_wrap(s.direction + m_heading);
  }
  // The turn is summed apart from the base so that SetHeading can rebase it: with 0.1 turned,
  // SetHeading(0.3) makes the base 0.2, and a further turn of 0.05 gives 0.35.
  m_turned = SEQ_wrap(m_turned + m_sequence->GetHeadingChange(s.t0, s.t1, mirror, &m_rootMemo));
  m_heading = SEQ_wrap(m_turned + m_baseHeading);
}

void CannedSequenceInstance::Successor(InstanceRef* out) {
  out->Reset();
  // Without a follow-on the clip loops.
  if (!SEQ_followTarget(m_sequence->GetMotionTarget(), m_rate, Mirror(), out))
    SEQ_makeInstance<CannedSequenceInstance>(out, m_sequence, m_rate, 0.0f, Mirror());
}

float CannedSequenceInstance::BlendOut() const { return static_cast<float>(m_sequence->BlendOutTicks()); }

// The secondary handle is not written, so the caller must not read it unless it set it before.
bool CannedSequenceInstance::GetHandles(uint32_t* primary, uint32_t*) const {
  *primary = m_sequence->Handle();
  return true;
}

float CannedSequenceInstance::TimeLeft() const { return TimeLeftTo(m_sequence->GetEndTime(), m_rate); }

void CannedSequenceInstance::WriteState(uint8_t** cursor, int32_t* byteCount) {
  STATE_writeCanned(cursor, byteCount, m_sequence, Mirror(), m_time, SEQ_wrap(m_baseHeading - m_turnAtStart));
}

bool CannedSequenceInstance::UsesBank(const SequenceBank* bank) const { return m_sequence->GetBank() == bank; }

}  // namespace Animation

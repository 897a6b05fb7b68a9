/*
 * Wraps one move group in an animation channel of its own and lets outside code steer it while it
 * plays. Construction takes only the channel; Start makes the move group instance and plays it
 * there. Each Advance then hands the public facing and speed to the group, steps the channel and
 * adopts the channel's root state. Sampling and state writing go straight to the channel and do
 * nothing without one.
 */
#include "ai/defence/jostle_instance.h"

#include "animation/match_actor.h"
#include "animation/move_group.h"
#include "animation/sequence.h"

using Animation::InstanceRef;

namespace {
const size_t kJostleSize = Animation::SEQ_registerInstanceSize(sizeof(JostleInstance));
}  // namespace

JostleInstance::JostleInstance(Animation::MoveGroupSequence* moveGroup, int32_t, Animation::MatchActor* body,
                               float facingValue, float speedValue)
    : facing(facingValue),
      speed(speedValue),
      m_moveGroup(moveGroup),
      m_initialFacing(facingValue),
      m_initialSpeed(speedValue) {
  (void)kJostleSize;
  Animation::SEQ_makeInstance<Animation::SequenceChannel>(&m_channel, body != nullptr ? body->Context() : nullptr);
}

// The channel goes first because it was given the group instance to play.
JostleInstance::~JostleInstance() {
  m_channel.Reset();
  m_moveGroupInstance.Reset();
}

uint32_t JostleInstance::StaticTypeId() {
  static const uint32_t id = Animation::SEQ_typeHash("JostleInstance");
  return id;
}

Animation::Sequence* JostleInstance::GetSequence() const { return m_moveGroup; }

void JostleInstance::Sample(Animation::PoseHandle* poseHandle, Animation::ActorAnimHandleList* handleCache,
                            int32_t flags) {
  if (m_channel) m_channel->Sample(poseHandle, handleCache, flags);
}

void JostleInstance::Start(const float rootState[3], float heading) {
  SequenceInstance::SetRootState(rootState);
  m_heading = heading;
  if (m_channel) {
    m_channel->SetRootState(rootState);
    m_channel->SetHeading(heading);
  }
  // Reset before the group is made, so a restart does not begin with the speed left by earlier
  // steering.
  facing = m_initialFacing;
  speed = m_initialSpeed;
  InstanceRef group;
  // Built in a local reference, so the member is replaced only when an instance was really made.
  if (m_moveGroup != nullptr && Animation::SEQ_makeInstance<Animation::MoveGroupInstance>(&group, m_moveGroup, 0.0f, speed, 0.0f))
    m_moveGroupInstance = group;
  if (m_channel && m_moveGroupInstance) Channel()->Play(m_moveGroupInstance, m_heading, 0.0f, 0, 0);
}

void JostleInstance::Advance(float dt) {
  // Passed on before the channel advances, so a change made since the last step already counts in
  // this one.
  if (auto* g = static_cast<Animation::MoveGroupInstance*>(m_moveGroupInstance.Get())) {
    g->SetFacing(facing);
    g->SetSpeed(speed);
  }
  if (!m_channel) return;
  m_channel->Advance(dt);
  SetRootState(m_channel->GetRootState());
}

bool JostleInstance::GetHandles(uint32_t* primary, uint32_t* secondary) const {
  // On false neither output is written. The primary pointer must be valid; the secondary may be
  // null.
  if (m_moveGroup == nullptr) return false;
  *primary = m_moveGroup->Handle();
  if (secondary != nullptr) *secondary = 0;
  return true;
}

void JostleInstance::SetRootState(const float rootState[3]) {
  SequenceInstance::SetRootState(rootState);
  if (m_channel) m_channel->SetRootState(rootState);
}

void JostleInstance::SetHeading(float heading) {
  // Kept even without a group, since MoveDirection reports it; the next Start overwrites it.
  m_heading = heading;
  if (auto* g = static_cast<Animation::MoveGroupInstance*>(m_moveGroupInstance.Get())) g->SetTravelDirection(heading);
}

void JostleInstance::WriteState(uint8_t** cursor, int32_t* byteCount) {
  if (m_channel) m_channel->WriteState(cursor, byteCount);
}

bool JostleInstance::UsesBank(const Animation::SequenceBank* bank) const {
  return m_moveGroup != nullptr && m_moveGroup->GetBank() == bank;
}

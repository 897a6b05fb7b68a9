// The marking instance. Filled in below: until then it plays the defender's marking move group toward
// its mark target at the pursuit speed, never holding.
#include "ai/defence/marking_instance.h"

#include "ai/actions/moves/sequence_data.h"
#include "ai/actions/states/open_play.h"
#include "animation/match_actor.h"
#include "animation/move_group.h"
#include "animation/sequence.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"

namespace {
const size_t kMarkingSize = Animation::SEQ_registerInstanceSize(sizeof(MarkingInstance));
SequenceDataSet* g_sets[3] = {nullptr, nullptr, nullptr};
}  // namespace

MarkingInstance::MarkingInstance(AiPlayer* defender, float moveHeading, float speed, float moveGroupParameter,
                                 uint32_t handle)
    : m_defender(defender),
      m_handle(handle),
      m_moveGroupParameter(moveGroupParameter),
      m_currentSpeed(speed),
      m_clipHeading(moveHeading) {
  (void)kMarkingSize;
}

MarkingInstance::~MarkingInstance() {
  m_pendingClip.Reset();
  m_moveGroupInstance.Reset();
  m_channel.Reset();
}

uint32_t MarkingInstance::StaticTypeId() {
  static const uint32_t id = Animation::SEQ_typeHash("MarkingInstance");
  return id;
}

MarkingInstance* MarkingInstance::Of(const AiPlayer* p) {
  Animation::MatchActor* a = p != nullptr ? ACTION_actor(p) : nullptr;
  Animation::SequenceInstance* i = a != nullptr ? a->Pending().Get() : nullptr;
  return i != nullptr && i->TypeId() == StaticTypeId() ? static_cast<MarkingInstance*>(i) : nullptr;
}

void MarkingInstance::Sample(Animation::PoseHandle* poseHandle, Animation::ActorAnimHandleList* handleCache,
                             int32_t flags) {
  if (m_channel) m_channel->Sample(poseHandle, handleCache, flags);
}
void MarkingInstance::Advance(float) {}
void MarkingInstance::Start(const float rootState[3], float heading) {
  SequenceInstance::SetRootState(rootState);
  m_heading = heading;
}
void MarkingInstance::Successor(Animation::InstanceRef* out) { out->Reset(); }
Animation::Sequence* MarkingInstance::GetSequence() const { return m_moveGroup; }
bool MarkingInstance::GetHandles(uint32_t* primary, uint32_t* secondary) const {
  *primary = m_handle;
  if (secondary != nullptr) *secondary = 0;
  return true;
}
void MarkingInstance::SetRootState(const float rootState[3]) { SequenceInstance::SetRootState(rootState); }
void MarkingInstance::SetHeading(float heading) { m_heading = heading; }
void MarkingInstance::WriteState(uint8_t** cursor, int32_t* byteCount) {
  if (m_channel) m_channel->WriteState(cursor, byteCount);
}
bool MarkingInstance::UsesBank(const Animation::SequenceBank* bank) const {
  return m_moveGroup != nullptr && m_moveGroup->GetBank() == bank;
}
void MarkingInstance::SetPace(AiPlayer* markTarget, float guardDistance, float pursuitSpeed, float sideSpeed,
                              bool forcedPace) {
  m_markTarget = markTarget;
  m_guardDistance = guardDistance;
  m_pursuitSpeed = pursuitSpeed;
  m_sideSpeed = sideSpeed;
  m_forcedPace = forcedPace ? 1 : 0;
}
bool MarkingInstance::IsFree() const { return true; }
bool MarkingInstance::IsSettled() const { return true; }
bool MarkingInstance::IsFacingTarget() const { return false; }
bool MarkingInstance::AsksToHold() const { return false; }
bool MarkingInstance::HoldsForSide() const { return false; }
bool MarkingInstance::AllowsJostle() const { return false; }
void MarkingInstance::OnBallEvent(int32_t, const Vec3&) {}
bool MarkingInstance::ScheduleReaction(int32_t, float, bool) { return false; }
void MarkingInstance::OnCarrierTouch(int32_t, const Vec3&) {}
void MarkingInstance::OnCarrierMove(int32_t, float, float) {}

void MARKING_buildDataSets() {}
void MARKING_freeDataSets() {
  for (SequenceDataSet*& s : g_sets) SEQDATASET_destroy(&s);
}
const SequenceDataSet* MARKING_dataSet(int32_t index) { return index >= 0 && index < 3 ? g_sets[index] : nullptr; }

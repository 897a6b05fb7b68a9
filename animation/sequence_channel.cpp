/*
 * Plays one sequence instance at a time and cross-fades from the one before it, while behaving as
 * a sequence instance itself. Two blend slots change roles through m_current and m_previous: Play
 * fills one and sets its rate, Advance runs the instances and raises the weight, and Sample mixes
 * the two poses by that weight. The fade is driven by the current slot's weight alone; once it
 * reaches 1, Advance lets go of the outgoing instance. Sampling can also be recorded with
 * DeferChannelSample and carried out later by DeferredSample::Play, through the same mixing
 * helper. The state writers put the same slots into a byte stream.
 */
#include "animation/sequence_channel.h"

#include <cstring>

#include "animation/branching_touch.h"
#include "animation/canned_instance.h"
#include "animation/contact.h"
#include "animation/move_group.h"
#include "animation/sequence_bank.h"
#include "animation/state_record.h"

namespace Animation {

namespace {

// Samples i/20 of the three tabled curves: cos(i pi/40), 1/(1 + e^(0.4 (i - 10))), 1 - sin(i pi/40).
constexpr float kCurves[3][20] = {
    {1.000000f, 0.996917f, 0.987688f, 0.972370f, 0.951057f, 0.923880f, 0.891007f, 0.852640f, 0.809017f, 0.760406f,
     0.707107f, 0.649448f, 0.587785f, 0.522499f, 0.453990f, 0.382683f, 0.309017f, 0.233445f, 0.156434f, 0.078459f},
    {0.982014f, 0.973403f, 0.960834f, 0.942676f, 0.916827f, 0.880797f, 0.832018f, 0.768525f, 0.689974f, 0.598688f,
     0.500000f, 0.401312f, 0.310026f, 0.231475f, 0.167982f, 0.119203f, 0.083173f, 0.057324f, 0.039166f, 0.026597f},
    {1.000000f, 0.921541f, 0.843566f, 0.766555f, 0.690983f, 0.617317f, 0.546010f, 0.477501f, 0.412215f, 0.350552f,
     0.292893f, 0.239594f, 0.190983f, 0.147360f, 0.108993f, 0.076120f, 0.048943f, 0.027630f, 0.012312f, 0.003083f},
};

// Evaluated during static initialization, so the size is handed over without a call from the
// channel's users.
const size_t kRegistered = SEQ_registerInstanceSize(sizeof(SequenceChannel));

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void AdvanceSlot(BlendSlot& slot, float dt) {
  if (!slot.instance) return;
  InstanceRef hold = slot.instance;  // the instance may drop the slot's reference while it runs
  hold->Advance(dt);
  // The weight moves after the instance has run: at rate 0.125 a dt of 1 takes 0.5 to 0.625. An
  // empty slot returned above, so its weight stands still.
  slot.weight = Clamp01(slot.weight + dt * slot.weightRate);
}

}  // namespace

// Falls from 1 at x = 0 to 0 at x = 1. Callers pass one minus the current slot's weight, so the
// result is the share of the incoming instance.
float BLEND_curve(int32_t curve, float x) {
  // A fade's weight may come back from replay memory as anything: what is not a number reads as the
  // fade's start, like a negative one, rather than indexing the table with an undefined value.
  if (!(x > 0.0f)) x = 0.0f;
  // Curves without a table, such as 3, are a straight line.
  if (curve < 0 || curve > 2) return x >= 1.0f ? 0.0f : 1.0f - x;
  const float b = 20.0f * x;
  // Also keeps the cast below in range, since converting too large a float to an integer is
  // undefined.
  if (b >= 20.0f) return 0.0f;
  const int32_t i = static_cast<int32_t>(b);
  const float f = Clamp01(b - static_cast<float>(i));
  const float* t = kCurves[curve];
  // Linear between neighbouring samples: curve 0 at x = 0.525 gives b = 10.5, i = 10, f = 0.5 and
  // so 0.678278. The last sample, i = 19, has no neighbour in the table and runs towards 0.
  return t[i] * (1.0f - f) + f * (i > 18 ? 0.0f : t[i + 1]);
}

// The two pointers name different slots of this same object, and Play exchanges the pointers
// rather than the slots' contents. A memberwise copy would point into the object it was copied
// from.
SequenceChannel::SequenceChannel(void* animContext)
    : m_animContext(animContext), m_current(&m_slotA), m_previous(&m_slotB) {
  (void)kRegistered;
}

SequenceChannel::~SequenceChannel() {
  m_slotB.instance.Reset();
  m_slotA.instance.Reset();
}

uint32_t SequenceChannel::StaticTypeId() {
  static uint32_t id = 0;
  if (id == 0) id = SEQ_typeHash("SequenceChannel");
  return id;
}

// Starts an instance from the channel's root state and the given heading, in turns. With
// blendTicks of 8 the weight rises by 0.125 per tick; zero or negative ticks, or nothing to fade
// from, put the instance in at full weight at once.
void SequenceChannel::Play(const InstanceRef& instance, float heading, float blendTicks, int32_t curve,
                           int32_t rootMode) {
  const float h = SEQ_wrap(heading);
  m_targetHeading = h;
  BlendSlot* s = m_current;
  // Below half weight the slots keep their roles: the new instance replaces the one that was still
  // coming in, and the older one goes on as the outgoing side.
  if (m_current->weight >= 0.5f) {
    // The current instance is mostly in: it becomes the one fading out.
    s = m_previous;
    m_previous = m_current;
  }
  s->instance = instance;
  s->weightRate = blendTicks > 0.0f ? 1.0f / blendTicks : 1.0f;
  s->curve = curve;
  s->rootMode = rootMode;
  m_heading = h;
  m_current = s;
  if (s->instance) s->instance->Start(m_rootState, h);
  // m_previous already has its new role here, so this asks whether there is an instance to fade
  // out.
  if (blendTicks <= 0.0f || !m_previous->instance) {
    s->weight = 1.0f;
    s->weightRate = 1.0f;
  } else {
    s->weight = 0.0f;
  }
  if (m_current->weight >= 1.0f && m_previous->instance) m_previous->instance.Reset();
}

// Swaps the instance inside the current slot and leaves weight, rate and curve alone, so a running
// fade goes on. With keepHeading the instance is taken as already running and the channel adopts
// its heading; otherwise it is started from the channel's root state and heading.
void SequenceChannel::Cut(const InstanceRef& instance, bool keepHeading) {
  m_current->instance = instance;
  if (!m_current->instance) return;
  if (keepHeading) m_heading = m_current->instance->GetHeading();
  else m_current->instance->Start(m_rootState, m_heading);
}

void SequenceChannel::Advance(float dt) {
  AdvanceSlot(*m_current, dt);
  // Tested after the current slot has moved, so in the step that completes the fade the outgoing
  // instance is released without being advanced.
  if (m_current->weight < 1.0f) {
    AdvanceSlot(*m_previous, dt);
  } else {
    m_previous->instance.Reset();
    m_previous->weightRate = 0.0f;
    m_previous->weight = 0.0f;
    m_previous->curve = 0;
  }
  // Fetched only now, because advancing may have changed what the slots hold.
  SequenceInstance* cur = m_current->instance.Get();
  SequenceInstance* prev = m_previous->instance.Get();
  if (cur != nullptr) {
    // Root mode 0 follows the incoming instance and 1 mixes both roots. During a fade, other modes
    // leave the channel's root state as it is.
    if (prev == nullptr || m_current->rootMode == 0) {
      SequenceInstance::SetRootState(cur->GetRootState());
    } else if (m_current->rootMode == 1) {
      // The share of the current instance. On a linear curve at weight 0.25, x is 0.75 and w is
      // 0.25, so roots of 8 and 4 mix to 5.
      const float w = BLEND_curve(m_current->curve, 1.0f - m_current->weight);
      const float* a = cur->GetRootState();
      const float* b = prev->GetRootState();
      for (int i = 0; i < 3; ++i) m_rootState[i] = w * a[i] + (1.0f - w) * b[i];
      // Both instances get the mixed root, so they go on from one common position.
      cur->SetRootState(m_rootState);
      prev->SetRootState(m_rootState);
    }
    m_heading = cur->GetHeading();
  }
}

namespace {

// The cross-fade of a channel's sample: the current instance into the handle, the previous into a
// temporary handle (none to spare: the current pose alone), the handle blended towards it by the
// previous's weight.
template <class SampleCurrent, class SamplePrevious>
void SampleCrossFade(void* context, PoseHandle* poseHandle, SampleCurrent sampleCurrent, SamplePrevious samplePrevious,
                     float previousWeight) {
  PoseHandle* temp = POSE_allocHandle(context, POSE_getSkeleton(context, poseHandle));
  sampleCurrent(poseHandle);
  if (temp == nullptr) return;
  samplePrevious(temp);
  POSE_blend(context, poseHandle, temp, previousWeight);
  POSE_freeHandle(context, temp);
}

}  // namespace

// The complement of the share Advance uses for the root, so pose and root fade alike. Curve 0 at
// weight 0.5 gives 1 - 0.707107 = 0.292893.
float SequenceChannel::PreviousWeight() const {
  return 1.0f - BLEND_curve(m_current->curve, 1.0f - m_current->weight);
}

void SequenceChannel::Sample(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) {
  SequenceInstance* cur = m_current->instance.Get();
  SequenceInstance* prev = m_previous->instance.Get();
  // The current slot may be empty during a fade; the handle then keeps its contents until the
  // previous pose is blended in.
  if (m_current->weight < 1.0f && prev != nullptr) {
    SampleCrossFade(
        m_animContext, poseHandle,
        [&](PoseHandle* h) {
          if (cur != nullptr) cur->Sample(h, handleCache, flags);
        },
        [&](PoseHandle* h) { prev->Sample(h, handleCache, flags); }, PreviousWeight());
    return;
  }
  if (cur != nullptr) cur->Sample(poseHandle, handleCache, flags);
}

// Records what Sample would play now, with the fade weight fixed at this moment. On false an
// instance could not describe itself and the record is incomplete, so it must not be played;
// out->previous is filled only when blends is set.
bool SequenceChannel::DeferChannelSample(DeferredSample* out) const {
  const SequenceInstance* cur = m_current->instance.Get();
  const SequenceInstance* prev = m_previous->instance.Get();
  out->blends = m_current->weight < 1.0f && prev != nullptr;
  if (cur == nullptr) out->current.kind = SamplePart::kNothing;
  else if (!cur->DeferSample(&out->current)) return false;
  if (!out->blends) return true;
  out->previousWeight = PreviousWeight();
  return prev->DeferSample(&out->previous);
}

void SamplePart::Play(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) const {
  switch (kind) {
    case kMoveGroup:
      moveGroup->SampleAt(heading, poseHandle, speed, phase, angle, handleCache, flags);
      break;
    case kCanned:
      // The clip takes a bool, so it learns only whether some flag is set.
      clip->Sample(heading, mirror, time, poseHandle, handleCache, flags != 0);
      break;
    case kNothing:
      break;
  }
}

void DeferredSample::Play(void* context, PoseHandle* poseHandle, ActorAnimHandleList* handleCache,
                          int32_t flags) const {
  if (!blends) {
    current.Play(poseHandle, handleCache, flags);
    return;
  }
  SampleCrossFade(
      context, poseHandle, [&](PoseHandle* h) { current.Play(h, handleCache, flags); },
      [&](PoseHandle* h) { previous.Play(h, handleCache, flags); }, previousWeight);
}

// The qualified call stores the channel's own root state without passing it to the current
// instance, as SetRootState does.
void SequenceChannel::Start(const float rootState[3], float heading) {
  SequenceInstance::SetRootState(rootState);
  m_heading = heading;
  m_targetHeading = 0.0f;
}

void SequenceChannel::Successor(InstanceRef* out) {
  // A fresh instance that goes on from where the current one is; a class this channel does not know
  // continues as itself.
  SequenceInstance* cur = m_current->instance.Get();
  out->Reset();
  if (cur == nullptr) return;
  // The casts below rely on the id naming the exact class.
  const uint32_t type = cur->TypeId();
  if (type == CannedSequenceInstance::StaticTypeId()) {
    auto* c = static_cast<CannedSequenceInstance*>(cur);
    SEQ_makeInstance<CannedSequenceInstance>(out, c->Clip(), c->Rate(), c->GetTime(), c->Mirror());
    return;
  }
  if (type == BranchingTouch::StaticTypeId()) {
    auto* t = static_cast<BranchingTouch*>(cur);
    // A branching touch goes on as a plain canned sequence, unmirrored, at the same rate and time.
    SEQ_makeInstance<CannedSequenceInstance>(out, static_cast<CannedSequence*>(t->GetSequence()), t->Rate(),
                                             t->GetTime(), false);
    return;
  }
  if (type == ContactPoleInstance::StaticTypeId()) {
    auto* p = static_cast<ContactPoleInstance*>(cur);
    SEQ_makeInstance<ContactPoleInstance>(out, static_cast<ContactPoleSequence*>(p->GetSequence()), p->ContactValue(),
                                          p->WantedHeading(), p->Rate(), p->GetTime(), p->Mirror());
    return;
  }
  if (type == MoveGroupInstance::StaticTypeId()) {
    auto* m = static_cast<MoveGroupInstance*>(cur);
    // The direction is passed relative to the heading: 0.4 with a heading of -0.3 gives 0.7,
    // wrapped to -0.3.
    SEQ_makeInstance<MoveGroupInstance>(out, m->GetMoveGroup(), SEQ_wrap(m->MoveDirection() - m->GetHeading()),
                                        m->Speed(), m->Phase());
    return;
  }
  // Here the caller shares the running instance with the channel.
  out->Reset(cur);
}

// This and the queries below answer for the incoming instance even when it has little weight;
// GetDominantInstance goes by weight.
Sequence* SequenceChannel::GetSequence() const {
  return m_current->instance ? m_current->instance->GetSequence() : nullptr;
}

float SequenceChannel::Speed() const { return m_current->instance ? m_current->instance->Speed() : 0.0f; }

float SequenceChannel::MoveDirection() const {
  return m_current->instance ? m_current->instance->MoveDirection() : 0.0f;
}

float SequenceChannel::GetTime() const { return m_current->instance ? m_current->instance->GetTime() : 0.0f; }

bool SequenceChannel::GetHandles(uint32_t* primary, uint32_t* secondary) const {
  return m_current->instance ? m_current->instance->GetHandles(primary, secondary) : false;
}

void SequenceChannel::SetRootState(const float rootState[3]) {
  if (m_current->instance) m_current->instance->SetRootState(rootState);
  // Without the qualifier this would call itself forever.
  SequenceInstance::SetRootState(rootState);
}

void SequenceChannel::SetHeading(float h) {
  SequenceInstance* cur = m_current->instance.Get();
  SequenceInstance* prev = m_previous->instance.Get();
  if (cur != nullptr) {
    // Goes before the current heading changes, since it needs the old difference. With headings of
    // 0.1 current and 0.3 previous, h = 0.45 gives 0.65, wrapped to -0.35.
    if (prev != nullptr) prev->SetHeading(SEQ_wrap(h + (prev->GetHeading() - cur->GetHeading())));
    cur->SetHeading(h);
  }
  m_heading = h;
}

void SequenceChannel::WriteState(uint8_t** cursor, int32_t* byteCount) {
  STATE_writeWord(cursor, byteCount, static_cast<uint32_t>(kStateChannel));
  uint8_t* sizeAt = *cursor;
  STATE_writeWord(cursor, byteCount, 0);  // patched below
  if (m_current->instance)
    m_current->instance->WriteState(cursor, byteCount);
  else
    STATE_writeWord(cursor, byteCount, static_cast<uint32_t>(kStateNone));
  int32_t n = 0;
  if (m_current->weight < 1.0f && m_previous->instance) {
    m_previous->instance->WriteState(cursor, byteCount);
    STATE_writeFloat(cursor, byteCount, m_current->weight);
    // The size runs from the size word itself up to, but not including, the closing word, which is
    // the curve here and kStateNone in the other branch. Readers depend on that, so it must be
    // taken before the last write.
    n = static_cast<int32_t>(*cursor - sizeAt);
    STATE_writeWord(cursor, byteCount, static_cast<uint32_t>(m_current->curve));
  } else {
    n = static_cast<int32_t>(*cursor - sizeAt);
    STATE_writeWord(cursor, byteCount, static_cast<uint32_t>(kStateNone));
  }
  std::memcpy(sizeAt, &n, 4);
}

// The prefix lies ahead of the channel's record and is not part of its size word. The 12 added to
// the count is three floats and must match the length of m_prefix.
void SequenceChannel::WriteStateWithPrefix(uint8_t** cursor, int32_t* byteCount) {
  for (float v : m_prefix) {
    uint8_t* p = *cursor;
    std::memcpy(p, &v, 4);
    *cursor = p + 4;
  }
  *byteCount += 12;
  WriteState(cursor, byteCount);
}

// True only when no playing instance denies the bank, so an empty channel also answers true.
bool SequenceChannel::UsesBank(const SequenceBank* bank) const {
  if (m_current->instance && !m_current->instance->UsesBank(bank)) return false;
  if (m_current->weight < 1.0f && m_previous->instance && !m_previous->instance->UsesBank(bank)) return false;
  return true;
}

// At weight 0.6 and rate 0.05, 8 ticks remain. A fade with rate 0 never ends and answers the
// largest float.
float SequenceChannel::BlendTimeLeft() const {
  if (m_current->weight >= 1.0f) return 0.0f;
  return m_current->weightRate != 0.0f ? (1.0f - m_current->weight) / m_current->weightRate : 3.4028235e38f;
}

void SequenceChannel::SetBlendTimeLeft(float ticks) {
  // Keeps the weight and changes only the pace: 4 ticks left at weight 0.6 make the rate 0.1.
  if (m_current->weight < 1.0f && ticks > 0.0f) m_current->weightRate = (1.0f - m_current->weight) / ticks;
}

// The length of a whole fade at the present rate, however far it has come; a rate of 0 reads as 0
// ticks.
float SequenceChannel::GetBlendTicks() const {
  return m_current->weightRate != 0.0f ? 1.0f / m_current->weightRate : 0.0f;
}

void SequenceChannel::GetDominantInstance(InstanceRef* out) const {
  // Uses the same half-way mark as Play, and exactly 0.5 counts as the current one. The result is
  // empty when the chosen slot is.
  out->Reset(m_current->weight < 0.5f ? m_previous->instance.Get() : m_current->instance.Get());
}

void SequenceChannel::RefreshHeading() {
  if (m_current->instance) m_heading = m_current->instance->GetHeading();
}

}  // namespace Animation

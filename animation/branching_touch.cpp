/*
 * Plays a canned clip through a private channel and swaps the clip when a step crosses a link that
 * leads the wanted way. Start must come first: it starts the channel and fixes the base heading
 * that Advance measures follow-ons from. After each channel move, TakeChannelState copies heading
 * and root back, so the inherited state agrees with what is played. m_time runs on the current
 * clip's timeline and restarts at a branch.
 */
#include "animation/branching_touch.h"

#include <cmath>

#include "animation/canned_instance.h"
#include "animation/sequence_bank.h"

namespace Animation {

namespace {

const size_t kTouchSize = SEQ_registerInstanceSize(sizeof(BranchingTouch));

// In turns: the heading the follow-on leaves at, and how far the wanted heading may lie to either
// side. Both extents are positive, so an offset passes from -left to right inclusive.
struct Window {
  float heading, left, right;
};

// The follow-on an alternative names and the way it leaves; false for one without a canned target or
// a heading window, which is passed over.
bool Alternative(const SequenceBank* bank, const MotionRecord* r, CannedSequence** target, Window* w) {
  if (bank == nullptr || r == nullptr) return false;
  *target = SEQ_asCanned(bank->At(r->targetIndex));
  // *target is already written when the event is missing, so callers must go by the result, not by
  // the pointer.
  const SequenceEvent* e = *target != nullptr ? (*target)->FindEvent(21) : nullptr;
  if (e == nullptr) return false;
  *w = {e->Float(0), e->Float(1), e->Float(2)};
  return true;
}

// The eighth of a turn an angle falls in, centred on multiples of 0.125. The half-sector shift and
// the remainder join both sides of 0: 0.95 gives 1.0125 x 8 = 8.1, so sector 0, as does 0.05.
int32_t Sector(float angle) {
  if (!std::isfinite(angle)) return -1;
  return static_cast<int32_t>(std::trunc((ANGLE_toUnit(angle) + 0.0625f) * 8.0f)) % 8;
}

}  // namespace

float ANGLE_toUnit(float x) {
  float u = x - std::trunc(x);
  if (u < 0.0f) u += 1.0f;
  // Adding 1 to a tiny negative fraction can round to exactly 1, which is outside the range.
  if (u >= 1.0f) u -= 1.0f;
  return u > 0.9999f ? 0.0f : u;
}

BranchingTouch::BranchingTouch(CannedSequence* sequence, SequenceBank* bank, void* animContext)
    : m_sequence(sequence), m_bank(bank) {
  SEQ_makeInstance<SequenceChannel>(&m_channel, animContext);
}

uint32_t BranchingTouch::StaticTypeId() {
  static const uint32_t id = SEQ_typeHash("BranchingTouch");
  return id;
}

void BranchingTouch::TakeChannelState() {
  if (!m_channel) return;
  m_heading = m_channel->GetHeading();
  // The base version is named because the override would write the state straight back into the
  // channel.
  SequenceInstance::SetRootState(m_channel->GetRootState());
}

void BranchingTouch::Sample(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) {
  if (m_channel) m_channel->Sample(poseHandle, handleCache, flags);
}

void BranchingTouch::Start(const float rootState[3], float heading) {
  SequenceInstance::SetRootState(rootState);
  m_baseHeading = heading;
  m_heading = heading;
  m_time = 0.0f;
  if (!m_channel) return;
  m_channel->Start(rootState, heading);
  InstanceRef first;
  if (SEQ_makeInstance<CannedSequenceInstance>(&first, m_sequence, 1.0f, 0.0f, false))
    Channel()->Play(first, heading, 0.0f, 0, 0);
}

void BranchingTouch::Advance(float dt) {
  if (!m_channel) {
    m_time += dt;
    return;
  }
  const float end = m_time + dt;
  for (int32_t i = 0; i < m_sequence->GetLinkCount(); ++i) {
    const MotionRecord* head = m_sequence->GetLink(i, 0);
    if (head == nullptr) continue;
    // The alternatives of a link are taken to share its tick: the crossing test reads the first
    // record, the cut below the chosen one.
    const float tick = static_cast<float>(head->linkTicks);
    // A link exactly at the step's start fires; one exactly at its end waits for the next step.
    if (tick < m_time || tick >= end) continue;
    for (int32_t j = 0; j < m_sequence->GetLinkAlternativeCount(i); ++j) {
      const MotionRecord* r = m_sequence->GetLink(i, j);
      CannedSequence* q = nullptr;
      Window w;
      if (!Alternative(m_bank, r, &q, &w)) continue;
      const float leaves = SEQ_wrap(m_baseHeading + w.heading + r->endHeading);
      // Wrapped so that headings compare across the half-turn seam: leaving at -0.5 with 0.45
      // wanted gives 0.95, which wraps to -0.05 and passes if left is at least 0.05.
      const float off = SEQ_wrap(m_wantedHeading - leaves);
      if (off < -w.left || off > w.right) continue;
      // Play the old move up to the branch point, the new one from 0 for the rest of the step.
      m_channel->Advance(static_cast<float>(r->linkTicks) - m_time);
      TakeChannelState();
      m_sequence = q;
      InstanceRef next;
      if (SEQ_makeInstance<CannedSequenceInstance>(&next, q, 1.0f, 0.0f, false))
        Channel()->Play(next, m_heading + r->endHeading, static_cast<float>(r->blendTicks), 0, 0);
      // With time 10.5, dt 1 and a link at 11, the old clip gets 0.5 tick and the new one the
      // other 0.5, which is also its new time.
      const float rest = end - static_cast<float>(r->linkTicks);
      m_channel->Advance(rest);
      TakeChannelState();
      m_time = rest;
      return;
    }
  }
  m_channel->Advance(dt);
  TakeChannelState();
  m_time = end;
}

void BranchingTouch::Successor(InstanceRef* out) {
  out->Reset();
  MotionTarget* target = m_sequence->GetMotionTarget();
  if (target == nullptr)
    SEQ_makeInstance<CannedSequenceInstance>(out, m_sequence, 1.0f, 0.0f, false);
  else
    target->CreateInstance(out, false);
}

float BranchingTouch::Speed() const { return m_channel ? m_channel->Speed() : 0.0f; }

float BranchingTouch::MoveDirection() const { return m_channel ? m_channel->MoveDirection() : 0.0f; }

bool BranchingTouch::GetHandles(uint32_t* primary, uint32_t* secondary) const {
  return m_channel ? m_channel->GetHandles(primary, secondary) : false;
}

void BranchingTouch::SetRootState(const float rootState[3]) {
  if (m_channel) m_channel->SetRootState(rootState);
  SequenceInstance::SetRootState(rootState);
}

void BranchingTouch::SetHeading(float heading) {
  m_heading = heading;
  if (m_channel) m_channel->SetHeading(heading);
}

void BranchingTouch::WriteState(uint8_t** cursor, int32_t* byteCount) {
  if (m_channel) m_channel->WriteState(cursor, byteCount);
}

bool BranchingTouch::UsesBank(const SequenceBank* bank) const { return m_channel ? m_channel->UsesBank(bank) : false; }

CannedSequence* BranchingTouch::FindBranchTarget(const Sequence* sequence, const SequenceBank* bank, float heading,
                                                 int32_t category, uint32_t flagMask) {
  if (sequence == nullptr) return nullptr;
  const int32_t wanted = Sector(heading);
  CannedSequence* kept = nullptr;
  float best = 0.0f;
  for (int32_t i = 0; i < sequence->GetLinkCount(); ++i) {
    for (int32_t j = 0; j < sequence->GetLinkAlternativeCount(i); ++j) {
      CannedSequence* c = nullptr;
      Window w;
      if (!Alternative(bank, sequence->GetLink(i, j), &c, &w)) continue;
      if (c->category != category || (flagMask != 0 && (c->flags & flagMask) == 0)) continue;
      // A shared sector wins at once, even over a nearer window in the next one: for heading 0.06,
      // a window at -0.06 (sector 0) beats one at 0.07 (sector 1). Otherwise the smallest offset
      // is kept, the earlier on a tie.
      if (Sector(w.heading) == wanted) return c;
      const float off = std::fabs(SEQ_wrap(w.heading - heading));
      if (kept == nullptr || off < best) {
        kept = c;
        best = off;
      }
    }
  }
  return kept;
}

}  // namespace Animation

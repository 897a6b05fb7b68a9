// Sequence bank images from outside: arbitrary bytes are loaded as a bank. A refused image must leave
// nothing behind; a loaded one must answer every lookup (names, category scans, variants, links,
// events, group members, the playback queries of every kind) from inside what it built, and unload
// cleanly.
// fuzz-deps: animation qvgl_anim qvgl_core platform_file platform_memory platform_math platform_core host_os
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "platform/memory/mem.h"

using namespace Animation;

namespace {

// Aborting, unlike assert, still ends the run when NDEBUG is defined, so a broken rule stops every
// build.
void Check(bool ok) {
  if (!ok) std::abort();
}

// The playback queries every kind answers from what the bank built (clip timelines, speed blends,
// move groups, poles and contact keys), at times and values inside and outside their ranges.
void Playback(Sequence* s) {
  float x = 0, y = 0, z = 0, d = 0, dir = 0;
  const float times[] = {-3.0f, 0.0f, 1.5f, 17.0f, 5000.0f};
  // The static_casts below test nothing at run time: the kind number alone vouches for the type,
  // so each case must match the class that reports it.
  switch (s->GetKind()) {
    case 1: {
      auto* c = static_cast<CannedSequence*>(s);
      for (float t : times) {
        c->GetHeadingAt(t, t > 1.0f);
        c->GetHeadingChange(0.0f, t, false);
        c->GetRootOffsetAt(t, true, &x, &y, &z);
        c->GetDisplacement(t, t + 1.0f, t, false, &d, &dir);
        c->GetTrackOffset(t, false, 2.0f, &x, &z);
        const int32_t seg = c->SegmentAt(t);
        // With three segments only 0 to 2 pass. With none there is no upper limit to hold to, but
        // the answer still must not be negative.
        Check(seg >= 0 && (seg < c->segmentCount || c->segmentCount == 0));
      }
      break;
    }
    case 3: {
      auto* p = static_cast<ContactPoleSequence*>(s);
      for (float v : {-100.0f, 0.0f, 0.75f, 100.0f}) {
        Sequence *lower, *upper;
        float f;
        p->FindBracket(v, &lower, &upper, &f);
        p->GetHeadingChange(v, 0.0f, 10.0f, true);
        p->GetDisplacement(v, 0.0f, 10.0f, 0.0f, false, &d, &dir);
        bool ok = false;
        p->FindPoleMember(v, 0.25f, &ok);
      }
      p->GetEndTime();
      break;
    }
    case 4: {
      auto* b = static_cast<BlendedContactSequence*>(s);
      for (int32_t tick : {-5, 0, 7, 20, 100000}) {
        b->GetNearestMember(tick);
        b->SampleContactPoint(tick, &x, &y, &z);
        b->GetDisplacement(tick, 0.0f, 10.0f, 0.0f, true, &d, &dir);
      }
      b->GetTargetPhase();
      break;
    }
    case 5: {
      auto* g = static_cast<SpeedBlendSequence*>(s);
      for (float v : {-1.0f, 0.0f, 3.0f, 1e30f}) g->GetCycleTicks(v);
      // This runs once, after the loop, so it sees the pair as it stands after 1e30; the move
      // group case checks its pair after each value. Fewer than two entries make no pair, and the
      // indices are then not looked at.
      Check(g->entryCount < 2 || (g->lower >= 0 && g->upper < g->entryCount));
      break;
    }
    case 6: {
      auto* m = static_cast<MoveGroupSequence*>(s);
      Check(m->phaseCount >= 0 && m->phaseCount <= MoveGroupSequence::kPhaseTableSize);
      for (float a : {-0.75f, -0.25f, 0.0f, 0.4f, 2.0f}) {
        m->GetMinSpeed(a);
        m->GetMaxSpeed(a);
        m->GetCycleRate(a, 2.0f);
        Check(m->keyCount < 2 || (m->lower >= 0 && m->upper < m->keyCount));
      }
      m->GetPhaseShift(0.0f, 1e30f);
      break;
    }
    default: break;
  }
}

void Touch(const Sequence* s, SequenceBank* bank) {
  Check(s->GetBank() == bank);
  // Both loops go one past the count: with two links, i takes 0, 1 and 2, so the getters must also
  // cope with an index just out of range.
  for (int32_t i = 0; i <= s->GetLinkCount(); ++i) {
    for (int32_t j = 0; j < s->GetLinkAlternativeCount(i) + 1; ++j) {
      if (const MotionRecord* r = s->GetLink(i, j)) Check(r->target == nullptr || r->target->Bank() == bank);
    }
    s->GetLinkTime(i);
  }
  s->GetMotionData();
  s->GetTargetSequence();
  s->GetTargetStartTick();
  const int32_t variants = s->GetVariantCount();
  Check(variants >= 1 && variants <= bank->Count());
  // For three variants n runs 0 to 3, which includes a number out of range whether variants count
  // from 0 or from 1.
  for (int32_t n = 0; n <= variants; ++n) s->GetVariant(n);
  s->IsFirstVariant();
  float x = 0, y = 0, z = 0;
  s->GetRootOffset(&x, &y, &z);
  s->GetOffsetTo(bank->At(0), &x, &y);
  for (int32_t type = 0; type < 60; ++type)
    if (const SequenceEvent* e = s->FindEvent(type)) {
      Check(e->type == type);
      // The range is half open: text may start on the pool's last byte, but not at its end.
      if (e->text != nullptr) Check(e->text >= bank->StringPool() && e->text < bank->StringPool() + bank->StringPoolSize());
    }
  s->FindNthEvent28(1);
  if (MotionTarget* t = s->GetMotionTarget()) {
    if (t->GetKind() == 1) static_cast<CannedMotionTarget*>(t)->Resolve();
    if (t->GetKind() == 6) static_cast<MoveGroupMotionTarget*>(t)->Resolve();
  }
  // The cast only drops the const that Touch added; the caller's pointer came from the bank as
  // non-const.
  Playback(const_cast<Sequence*>(s));
  switch (s->GetKind()) {
    case 2: static_cast<const ScriptedSequence*>(s)->GetCannedSequence(); break;
    case 3:
    case 4:
    case 7: {
      const auto* g = static_cast<const SequenceGroup*>(s);
      for (int32_t i = 0; i < g->memberCount; ++i)
        if (g->members[i] != nullptr) Check(g->members[i]->index < s->index);
      break;
    }
    case 6: {
      const auto* m = static_cast<const MoveGroupSequence*>(s);
      for (int32_t i = 0; i < m->keyCount; ++i)
        if (m->keys[i].sequence != nullptr) Check(m->keys[i].sequence->GetKind() == 5);
      break;
    }
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool heap = MEM_init(64 << 20) != 0;
  if (!heap) return 0;
  // The registry is global and outlives a run, so it is emptied first; both later checks for a
  // count of 0 rely on that.
  g_sequenceBankRegistry.Reset();
  SequenceBank* bank = SequenceBank::LoadFromImage(data, size, nullptr);
  if (bank == nullptr) {
    Check(g_sequenceBankRegistry.Count() == 0);
    return 0;
  }
  for (int32_t i = 0; i < bank->Count(); ++i) {
    Sequence* s = bank->At(i);
    Check(s != nullptr && s->index == i);
    Touch(s, bank);
    Sequence* r = nullptr;
    Check(g_sequenceBankRegistry.Resolve(s->Handle(), &r) && r == s);
  }
  for (int32_t kind = 0; kind <= 9; ++kind)
    for (int32_t category = -1; category <= bank->Columns(); ++category)
      for (int32_t mask : {-1, 0, 1, 6}) {
        int32_t found = 0;
        // FindNext takes no arguments, so the scan's place is kept outside this loop; finish one
        // scan before starting another. Counting the hits catches a scan that never ends: in a
        // bank of five, the sixth aborts.
        for (Sequence* s = bank->FindFirst(kind, category, mask, true); s != nullptr; s = bank->FindNext())
          Check(++found <= bank->Count());
      }
  SequenceBank::Delete(bank);
  Check(g_sequenceBankRegistry.Count() == 0);
  return 0;
}

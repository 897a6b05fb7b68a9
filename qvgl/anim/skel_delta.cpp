/*
 * Plays compressed skeletal clips into a pose, keeping decoded key values inside the evaluator
 * instance between calls. Init stores the capacities and marks the caches empty; Evaluate then
 * binds the clip, places the arrays from those capacities, refreshes the channel selection if the
 * mask, clip or mirroring changed, advances the animated groups to the two keys around the time
 * and writes them, followed by the constants. The selection, the cached key numbers and the cached
 * values must describe the same clip and mask, so a change to one forces a refill.
 */
#include "qvgl/anim/skel_delta.h"

#include "qvgl/anim/delta_tracks.h"

namespace QvglAnim {

using QvglCore::DataImage;
using QvglCore::Load16;
using QvglCore::Load32;

namespace {

// Private state after the five parameter slots.
constexpr uint32_t kKey0 = 124, kKey1 = 126, kCached0 = 128, kCached1 = 130;
constexpr uint32_t kCounts = 132;        // three u16: animated rotations, translations, other
constexpr uint32_t kM = 138;
constexpr uint32_t kConstCounts = 140;   // three u16
constexpr uint32_t kR = 146, kT = 148, kO = 150;
constexpr uint32_t kMirror = 152, kSwap = 153;
constexpr uint32_t kLastMask = 160, kLastAnim = 168;
constexpr uint16_t kNoKey = 0xFFFF;

// One plain counter for all instances, without locking, so it relies on evaluation staying on one
// thread.
uint64_t g_rows = 0;

// Views into the instance's own bytes, valid for one call and owning nothing. The counts are
// capacities, not the channels of the current clip.
struct Storage {
  TrackArrays rot, trans, other;
  uint16_t* lists = nullptr;
  uint32_t m = 0, r = 0, t = 0, o = 0;
};

// The storage as the capacities place it; false when it does not fit the instance.
bool Place(uint8_t* instance, Storage* s) {
  s->m = Get16(instance + kM);
  s->r = Get16(instance + kR);
  s->t = Get16(instance + kT);
  s->o = Get16(instance + kO);
  // A rotation slot takes 48 bytes (two keys and steps of 16 each), a translation or other slot 16
  // (4 + 4 + 8). With r = 20, t = 10, o = 4 and m = 30 the end is 176 + 960 + 160 + 64 + 60 =
  // 1420.
  uint64_t end = SkelDeltaAnimEval::kStorageAt + 48ull * s->r + 16ull * s->t + 16ull * s->o + 2ull * s->m;
  if (end > ObjectBytes(instance)) return false;
  uint32_t at = SkelDeltaAnimEval::kStorageAt;
  auto take = [&](uint32_t bytes) {
    float* p = StateFloats(instance, at);
    at += bytes;
    return p;
  };
  s->rot.a = take(16 * s->r);
  s->rot.b = take(16 * s->r);
  s->rot.steps = take(16 * s->r);
  s->trans.a = take(4 * s->t);
  s->trans.b = take(4 * s->t);
  s->trans.steps = take(8 * s->t);
  s->other.a = take(4 * s->o);
  s->other.b = take(4 * s->o);
  s->other.steps = take(8 * s->o);
  s->lists = reinterpret_cast<uint16_t*>(instance + at);
  return true;
}

// The six counts lie in two runs because kM sits between them: groups 0 to 2 map to 132, 134 and
// 136, groups 3 to 5 to 140, 142 and 144.
uint32_t CountField(uint32_t group) {
  return group < 3 ? kCounts + 2 * group : kConstCounts + 2 * (group - 3);
}

}  // namespace

bool SkelDeltaAnim::Bind(const DataImage& img, const void* recordIn, SkelDeltaAnim* out) {
  *out = SkelDeltaAnim();
  const uint8_t* rec = static_cast<const uint8_t*>(recordIn);
  // The header's 12 bytes and seven 4-byte offsets make 40. Everything is bound into a local
  // first, so a failure leaves *out empty rather than half filled.
  if (!img.Holds(rec, 40)) return false;
  SkelDeltaAnim a;
  a.record = rec;
  a.lastFrame = Load16(rec + 10);
  const uint8_t* t = img.At(Load32(rec + 12), 4);
  if (t == nullptr || TimeData::Bind(t, img.Room(t), &a.times) != 1) return false;
  if (!BindOptional(img, Load32(rec + 16), &a.rot, &a.has[kRot]) ||
      !BindOptional(img, Load32(rec + 20), &a.trans, &a.has[kTrans]) ||
      !BindOptional(img, Load32(rec + 24), &a.other, &a.has[kOther]) ||
      !BindOptional(img, Load32(rec + 28), &a.constRot, &a.has[kConstRot]) ||
      !BindOptional(img, Load32(rec + 32), &a.constTrans, &a.has[kConstTrans]) ||
      !BindOptional(img, Load32(rec + 36), &a.constOther, &a.has[kConstOther]))
    return false;
  *out = a;
  return true;
}

// An absent group counts as 0 channels, which lets the capacity sums and the selection loop run
// over all groups without testing has.
uint32_t SkelDeltaAnim::Channels(uint32_t g) const {
  if (g >= kGroupCount || !has[g]) return 0;
  switch (g) {
    case kRot: return rot.Channels();
    case kTrans: return trans.Channels();
    case kOther: return other.Channels();
    case kConstRot: return constRot.Channels();
    case kConstTrans: return constTrans.Channels();
    default: return constOther.Channels();
  }
}

// Unlike Channels, this does not test has, so g must be a group the clip has and n must lie below
// Channels(g).
uint32_t SkelDeltaAnim::Dof(uint32_t g, uint32_t n) const {
  switch (g) {
    case kRot: return rot.Dof(n);
    case kTrans: return trans.Dof(n);
    case kOther: return other.Dof(n);
    case kConstRot: return constRot.Dof(n);
    case kConstTrans: return constTrans.Dof(n);
    default: return constOther.Dof(n);
  }
}

// This is 16 bytes more than Place requires; a change to the slot sizes must be made in both.
uint32_t SkelDeltaAnimEval::InstanceSize(uint32_t r, uint32_t t, uint32_t o, uint32_t m) {
  return 192 + 48 * r + 16 * t + 16 * o + 2 * m;
}

// The count is that of the last BuildSelection and is not cleared when the mask is later removed.
uint32_t SkelDeltaAnimEval::SelectedCount(const uint8_t* instance, uint32_t group) {
  return group < SkelDeltaAnim::kGroupCount ? Get16(instance + CountField(group)) : 0;
}

uint64_t SkelDeltaAnimEval::RowsDecoded() { return g_rows; }

void SkelDeltaAnimEval::Init(const uint8_t* initData, uint8_t* instance) {
  if (ObjectBytes(instance) < kStorageAt) return;
  // Without readable init data the capacities stay 0, and Evaluate then turns down any clip that
  // has channels.
  uint16_t caps[4] = {};
  if (initData != nullptr && DataImage::Of(initData).Holds(initData, 16))
    for (int i = 0; i < 4; ++i) caps[i] = Load16(initData + 8 + 2 * i);
  Put16(instance + kM, caps[0]);
  Put16(instance + kR, caps[1]);
  Put16(instance + kT, caps[2]);
  Put16(instance + kO, caps[3]);
  Put16(instance + kCached0, kNoKey);
  Put16(instance + kCached1, kNoKey);
  for (uint32_t g = 0; g < SkelDeltaAnim::kGroupCount; ++g) Put16(instance + CountField(g), 0);
  instance[kSwap] = 0;
  PutPtr(instance + kLastMask, nullptr);
  PutPtr(instance + kLastAnim, nullptr);
}

void SkelDeltaAnimEval::BuildSelection(uint8_t* instance, const SkelDeltaAnim& anim, const DofMask& mask, bool mirror) {
  Storage s;
  if (!Place(instance, &s)) return;
  // A mirrored pose uses lists 5 and 6 for rotations and vectors unless the mask shares its lists;
  // scalars use list 2 either way. Constant groups take the same list as the animated group of
  // their kind.
  bool own = mirror && !mask.SharedMirrorLists();
  const uint32_t listOf[SkelDeltaAnim::kGroupCount] = {own ? 5u : 0u, own ? 6u : 1u, 2u,
                                                      own ? 5u : 0u, own ? 6u : 1u, 2u};
  // Carried across the groups so that their selections lie back to back; Evaluate finds them again
  // by adding up the counts in the same order.
  uint32_t used = 0;
  for (uint32_t g = 0; g < SkelDeltaAnim::kGroupCount; ++g) {
    uint32_t n = SelectChannels(mask, listOf[g], anim.Channels(g), [&](uint32_t c) { return anim.Dof(g, c); },
                                s.lists, s.m, &used);
    Put16(instance + CountField(g), static_cast<uint16_t>(n));
  }
}

void SkelDeltaAnimEval::Evaluate(uint8_t* instance) {
  if (ObjectBytes(instance) < kStorageAt) return;
  void* animParam = Param<void>(instance, 2);
  if (animParam == nullptr) return;
  // Comes before any binding of pose or clip, since the new animation may belong to another kind;
  // after a switch this kind must not touch the instance.
  if (SwitchKind(GetPtr(instance + kLastAnim), animParam, instance)) return;
  const float* time = Param<float>(instance, 0);
  PoseRef pose;
  SkelDeltaAnim anim;
  Storage s;
  if (time == nullptr || !BindPose(Param<void>(instance, 1), &pose) ||
      !SkelDeltaAnim::Bind(ImageOf(animParam), animParam, &anim) || !Place(instance, &s))
    return;
  // Every channel of a kind must have a slot in the caches.
  if (anim.Channels(SkelDeltaAnim::kRot) + anim.Channels(SkelDeltaAnim::kConstRot) > s.r ||
      anim.Channels(SkelDeltaAnim::kTrans) + anim.Channels(SkelDeltaAnim::kConstTrans) > s.t ||
      anim.Channels(SkelDeltaAnim::kOther) + anim.Channels(SkelDeltaAnim::kConstOther) > s.o)
    return;
  bool mirror = BoolParam(instance, 3);
  const PoseDofMap* mirrorMap = mirror ? &pose.map : nullptr;
  void* maskParam = Param<void>(instance, 4);
  DofMask mask;
  // A mask that is bound but not sound stops the evaluation instead of writing the whole pose. The
  // returns up to here leave the cache state as it was, so the next call still sees the same
  // changes.
  if (maskParam != nullptr && !BindMask(maskParam, &mask)) return;

  bool newAnim = animParam != GetPtr(instance + kLastAnim);
  bool changed = false;
  const void* lastMask = GetPtr(instance + kLastMask);
  if (mask.Valid()) {
    // The mirror flag matters here because it can choose other lists. Without a mask a change of
    // mirroring needs no refill, as it is applied when values are written to the pose.
    if (maskParam != lastMask || newAnim || mirror != (instance[kMirror] != 0)) {
      BuildSelection(instance, anim, mask, mirror);
      PutPtr(instance + kLastMask, maskParam);
      changed = true;
    }
  } else if (lastMask != nullptr) {
    // The caches hold only the channels the last mask selected.
    PutPtr(instance + kLastMask, nullptr);
    changed = true;
  }
  ChannelList lists[SkelDeltaAnim::kGroupCount];
  // Entries stay null without a mask, which means all channels of the group.
  const ChannelList* use[SkelDeltaAnim::kGroupCount] = {};
  if (mask.Valid()) {
    uint32_t at = 0;
    for (uint32_t g = 0; g < SkelDeltaAnim::kGroupCount; ++g) {
      uint32_t n = SelectedCount(instance, g);
      if (at + n > s.m) n = s.m - at;
      lists[g] = ChannelList{n, s.lists + at};
      use[g] = &lists[g];
      at += n;
    }
  }

  KeyLookup k = anim.times.Lookup(*time, anim.lastFrame, Get16(instance + kKey0));
  Put16(instance + kKey0, k.key0);
  Put16(instance + kKey1, k.key1);
  // True when a loop wraps, for example from key0 = 11 to key1 = 0.
  bool seam = k.key1 < k.key0;
  // The keys the caches hold from the previous evaluation, read before the end of this one
  // replaces them.
  uint16_t c0 = Get16(instance + kCached0), c1 = Get16(instance + kCached1);
  bool fill = changed || newAnim || c0 == kNoKey;
  uint8_t* swap = instance + kSwap;
  bool ok = true;
  const float *a = nullptr, *b = nullptr;
  // A negative row count means the decode failed: the group is not written to the pose, while the
  // other groups still run.
  auto account = [&](int32_t rows) {
    if (rows < 0) {
      ok = false;
      return false;
    }
    g_rows += static_cast<uint64_t>(rows);
    return true;
  };
  // The three animated groups share the swap byte, and each passes its own bit: 1, 2 or 4.
  if (anim.has[SkelDeltaAnim::kRot] &&
      account(AdvanceTrack(anim.rot, s.rot, newAnim, fill, use[0], k.key0, k.key1, c0, c1, swap, 1, &a, &b)))
    anim.rot.WriteRotations(k.fraction, mirrorMap, seam, pose.dofs, pose.floats, use[0], a, b);
  if (anim.has[SkelDeltaAnim::kTrans] &&
      account(AdvanceTrack(anim.trans, s.trans, newAnim, fill, use[1], k.key0, k.key1, c0, c1, swap, 2, &a, &b)))
    anim.trans.WriteVectors(k.fraction, mirrorMap, pose.dofs, pose.floats, use[1], a, b);
  if (anim.has[SkelDeltaAnim::kOther] &&
      account(AdvanceTrack(anim.other, s.other, newAnim, fill, use[2], k.key0, k.key1, c0, c1, swap, 4, &a, &b)))
    anim.other.WriteScalars(k.fraction, pose.dofs, pose.floats, use[2], a, b);

  // Constants sit after the animated channels in the first array of their kind.
  float* constRot = s.rot.a + 4 * anim.Channels(SkelDeltaAnim::kRot);
  // With 10 animated translations the constants start at float 10. The capacity test on animated
  // plus constant channels keeps them inside the array.
  float* constTrans = s.trans.a + anim.Channels(SkelDeltaAnim::kTrans);
  float* constOther = s.other.a + anim.Channels(SkelDeltaAnim::kOther);
  if (anim.has[SkelDeltaAnim::kConstRot]) {
    // Constants do not depend on the key, so they are copied on a refill only, yet written to the
    // pose at every evaluation.
    if (fill) anim.constRot.CopyToCache(use[3], constRot);
    anim.constRot.WriteRotations(mirrorMap, pose.dofs, pose.floats, use[3], constRot);
  }
  if (anim.has[SkelDeltaAnim::kConstTrans]) {
    if (fill) anim.constTrans.CopyToCache(use[4], constTrans);
    anim.constTrans.WriteVectors(mirrorMap, pose.dofs, pose.floats, use[4], constTrans);
  }
  if (anim.has[SkelDeltaAnim::kConstOther]) {
    if (fill) anim.constOther.CopyToCache(use[5], constOther);
    anim.constOther.WriteScalars(pose.dofs, pose.floats, use[5], constOther);
  }

  // A failed group leaves the caches unknown: the next evaluation decodes from scratch.
  Put16(instance + kCached0, ok ? k.key0 : kNoKey);
  Put16(instance + kCached1, ok ? k.key1 : kNoKey);
  // Stored last, since newAnim and SwitchKind compare against the previous clip.
  PutPtr(instance + kLastAnim, animParam);
  instance[kMirror] = mirror ? 1 : 0;
}

}  // namespace QvglAnim

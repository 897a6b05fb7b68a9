/*
 * Writes the values that determine an instance's pose as records of 32-bit words, and rebuilds
 * poses from one record or from a point between two frames. A record opens with a sequence handle,
 * or with a marker for a channel or for nothing, and STATE_recordSize derives its length from
 * there. STATE_replaySample takes a whole frame through STATE_sampleRecord or STATE_blendRecords;
 * these hand channels to STATE_sampleChannelPair, which calls them back for the instances inside.
 * Writers and readers share word positions, so both sides must change together.
 */
#include "animation/state_record.h"

#include <cmath>
#include <cstring>

#include "animation/canned_instance.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_channel.h"

namespace Animation {

namespace {

float Lerp(float a, float b, float f) { return a + (b - a) * f; }

// A channel inside a channel (an instance that plays through its own) is one level; records nested
// deeper than any player writes are not followed. Game thread only, as all of sampling.
int32_t g_nesting = 0;
struct Nesting {
  // Read before the constructor counts this level, so the destructor takes back only what was
  // counted.
  const bool ok = g_nesting < kMaxStateNesting;
  Nesting() {
    if (ok) ++g_nesting;
  }
  ~Nesting() {
    if (ok) --g_nesting;
  }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
};
// Both the difference and the result are wrapped, so a value that crosses the wrap point moves by
// the wrapped difference and not by the raw one.
float WrapLerp(float a, float b, float f) { return SEQ_wrap(a + f * SEQ_wrap(b - a)); }

// Gives null for a negative word, for one whose low 16 bits are kNoSequence, and for a handle the
// registry cannot resolve.
Sequence* SequenceOf(int32_t handle) {
  Sequence* s = nullptr;
  if (handle < 0 || (handle & 0xFFFF) == static_cast<int32_t>(kNoSequence)) return nullptr;
  return g_sequenceBankRegistry.Resolve(static_cast<uint32_t>(handle), &s) ? s : nullptr;
}

uint32_t HandleOf(const Sequence* s) { return s != nullptr ? s->Handle() : static_cast<uint32_t>(kStateNone); }

// Asking for more bytes than remain gives a default record, so a short buffer is not walked past
// its end.
StateRecord Advanced(const StateRecord& r, size_t bytes) {
  StateRecord out;
  if (r.data == nullptr || bytes > r.size) return out;
  out.data = r.data + bytes;
  out.size = r.size - bytes;
  return out;
}

// The clip time between two frames; a later time before an earlier one means the clip looped.
float LoopedTime(float a, float b, float f, float end) {
  // With a = 28, b = 2 and end = 30 the clip ran on by 4; a fraction of 0.75 gives 31, which wraps
  // to 1.
  if (a <= b) return Lerp(a, b, f);
  // Without a length there is nothing to wrap by, so the earlier time is held.
  if (end <= 0.0f) return a;
  return std::fmod(a + f * (end + b - a), end);
}

ContactPoleSequence* PoleToPlay(Sequence* s, float value, float heading) {
  if (s == nullptr || s->GetKind() != 3) return nullptr;
  auto* p = static_cast<ContactPoleSequence*>(s);
  // A top-level sequence (whose members are poles) plays the pole that fits the value.
  if (p->memberCount > 0 && p->members[0] != nullptr && p->members[0]->GetKind() == 3)
    return p->FindPole(value, heading, nullptr);
  return p;
}

float PoleEnd(ContactPoleSequence* p) { return p != nullptr ? p->GetEndTime() : 0.0f; }

void SampleCanned(PoseHandle* h, Sequence* s, bool mirror, float time, float heading, ActorAnimHandleList* cache,
                  int32_t flags) {
  if (const CannedSequence* c = SEQ_asCanned(s)) c->Sample(heading, mirror, time, h, cache, flags != 0);
}

void SamplePole(PoseHandle* h, Sequence* s, bool mirror, float time, float heading, float value,
                ActorAnimHandleList* cache, int32_t flags) {
  if (ContactPoleSequence* p = PoleToPlay(s, value, heading)) p->Sample(value, heading, mirror, time, h, cache, flags);
}

void SampleMove(PoseHandle* h, Sequence* s, float speed, float phase, float heading, float shown,
                ActorAnimHandleList* cache, int32_t flags) {
  if (s == nullptr || s->GetKind() != 6) return;
  // The last angle is the heading measured from the shown direction, wrapped after the
  // subtraction.
  static_cast<MoveGroupSequence*>(s)->SampleAt(shown, h, speed, phase, SEQ_wrap(heading - shown), cache, flags);
}

// Builds a parsed channel's own pose: the current record, with the previous one faded under it.
void SampleView(PoseHandle* h, PoseHandle* temp, const ChannelStateView& v, ActorAnimHandleList* cache, int32_t flags) {
  if (v.count == 0) return;
  STATE_sampleRecord(h, v.records[0], cache, flags);
  if (v.count < 2 || temp == nullptr) return;
  POSE_clearHandle(g_bankAnimContext, temp);
  STATE_sampleRecord(temp, v.records[1], cache, flags);
  // The stored weight belongs to the current record, and temp gets the rest. With curve 3 and
  // weight 0.25, the curve at 0.75 gives 0.25, so the previous pose is blended in by 0.75.
  POSE_blend(g_bankAnimContext, h, temp, 1.0f - BLEND_curve(v.curve, 1.0f - v.weight));
}

}  // namespace

int32_t StateRecord::Word(size_t i) const {
  // A word past the end reads as kStateNone, so a cut-off record looks like an absent one; memcpy
  // allows data at unaligned addresses.
  if (!Has(i + 1)) return kStateNone;
  uint32_t w;
  std::memcpy(&w, data + 4 * i, 4);
  return static_cast<int32_t>(w);
}

float StateRecord::Float(size_t i) const {
  if (!Has(i + 1)) return 0.0f;
  float f;
  std::memcpy(&f, data + 4 * i, 4);
  return f;
}

// The caller must have 4 writable bytes at *cursor. *byteCount is added to and not set, so
// successive writers can share one count.
void STATE_writeWord(uint8_t** cursor, int32_t* byteCount, uint32_t word) {
  std::memcpy(*cursor, &word, 4);
  *cursor += 4;
  *byteCount += 4;
}

void STATE_writeFloat(uint8_t** cursor, int32_t* byteCount, float value) {
  uint32_t w;
  std::memcpy(&w, &value, 4);
  STATE_writeWord(cursor, byteCount, w);
}

void STATE_writeCanned(uint8_t** cursor, int32_t* byteCount, const Sequence* clip, bool mirror, float time,
                       float heading) {
  STATE_writeWord(cursor, byteCount, HandleOf(clip));
  STATE_writeWord(cursor, byteCount, mirror ? 1 : 0);
  STATE_writeFloat(cursor, byteCount, time);
  STATE_writeFloat(cursor, byteCount, heading);
}

void STATE_writeContactPole(uint8_t** cursor, int32_t* byteCount, const Sequence* sequence, bool mirror, float time,
                            float heading, float contactValue) {
  // Shares its first four words with a canned record, which lets STATE_recordsMatch test the
  // mirror at word 1 for both kinds.
  STATE_writeCanned(cursor, byteCount, sequence, mirror, time, heading);
  STATE_writeFloat(cursor, byteCount, contactValue);
}

// Here time comes before heading and the mirror flag is last, at word 4, unlike the canned and
// pole records.
void STATE_writeBlendedContact(uint8_t** cursor, int32_t* byteCount, const Sequence* sequence, float time,
                               float heading, int32_t contactTick, bool mirror) {
  STATE_writeWord(cursor, byteCount, HandleOf(sequence));
  STATE_writeFloat(cursor, byteCount, time);
  STATE_writeFloat(cursor, byteCount, heading);
  STATE_writeWord(cursor, byteCount, static_cast<uint32_t>(contactTick));
  STATE_writeWord(cursor, byteCount, mirror ? 1 : 0);
}

void STATE_writeMoveGroup(uint8_t** cursor, int32_t* byteCount, const Sequence* moveGroup, float speed, float phase,
                          float heading, float shownDirection) {
  STATE_writeWord(cursor, byteCount, HandleOf(moveGroup));
  STATE_writeFloat(cursor, byteCount, speed);
  STATE_writeFloat(cursor, byteCount, phase);
  STATE_writeFloat(cursor, byteCount, heading);
  STATE_writeFloat(cursor, byteCount, shownDirection);
}

size_t STATE_recordSize(const StateRecord& r) {
  if (!r.Has(1)) return 0;
  const int32_t first = r.Word(0);
  if (first == kStateNone) return 4;
  if (first == kStateChannel) {
    if (!r.Has(2)) return 0;
    const int32_t n = r.Word(1);
    // Word 1 counts the bytes after the first two words. Two canned records with weight and curve
    // give 16 + 16 + 8 = 40 and a size of 48. Testing for less than 8 first also keeps a negative
    // count out of the unsigned cast.
    if (n < 8 || static_cast<size_t>(n) + 8 > r.size) return 0;
    return static_cast<size_t>(n) + 8;
  }
  const Sequence* s = SequenceOf(first);
  // The length depends on the sequence's kind, so a record whose handle does not resolve cannot
  // even be stepped over.
  if (s == nullptr) return 0;
  const int32_t kind = s->GetKind();
  const size_t bytes = kind == 1 ? 16 : (kind == 3 || kind == 4 || kind == 6 ? 20 : 0);
  return bytes <= r.size ? bytes : 0;
}

// The view points into r's bytes, so that buffer must outlive it. A true result may have count 0,
// and after false the view may be partly filled.
bool STATE_parseChannel(ChannelStateView* view, const StateRecord& r) {
  *view = ChannelStateView{};
  const size_t total = STATE_recordSize(r);
  if (total == 0 || r.Word(0) != kStateChannel) return false;
  // Everything read stays inside this channel's own bytes.
  StateRecord at{r.data + 8, total - 8};
  for (int i = 0; i < 2; ++i) {
    if (!at.Has(1)) return false;
    if (at.Word(0) == kStateNone) {
      if (i == 0) return true;  // no instance at all
      break;
    }
    const size_t bytes = STATE_recordSize(at);
    if (bytes == 0 || at.Word(0) == kStateNone) return false;
    view->records[i] = StateRecord{at.data, bytes};
    view->count = i + 1;
    at = Advanced(at, bytes);
    // Weight and curve follow only a second instance; with one instance they keep their defaults.
    if (i == 1) {
      if (!at.Has(2)) return false;
      view->weight = at.Float(0);
      view->curve = at.Word(1);
    }
  }
  return true;
}

// Tells whether two records show the same motion, so that its values can be interpolated. The
// mirror flag must agree because it has no halfway state.
bool STATE_recordsMatch(const StateRecord& a, const StateRecord& b) {
  const int32_t first = a.Word(0);
  if (first != b.Word(0) || first == kStateNone) return false;
  // Only the marker is compared; STATE_sampleChannelPair compares the instances inside.
  if (first == kStateChannel) return true;
  const Sequence* s = SequenceOf(first);
  if (s == nullptr) return false;
  switch (s->GetKind()) {
    case 1:
    case 3: return a.Word(1) == b.Word(1);
    case 4: return a.Word(4) == b.Word(4);
    default: return true;
  }
}

void STATE_sampleRecord(PoseHandle* poseHandle, const StateRecord& r, ActorAnimHandleList* handleCache, int32_t flags) {
  const size_t bytes = STATE_recordSize(r);
  // A nonzero size for a sequence record means its handle resolved, so s needs no null test below.
  if (bytes == 0 || poseHandle == nullptr) return;
  const int32_t first = r.Word(0);
  if (first == kStateNone) return;
  if (first == kStateChannel) {
    const Nesting nest;
    ChannelStateView v;
    if (nest.ok && STATE_parseChannel(&v, r)) STATE_sampleChannelPair(poseHandle, v, nullptr, 0.0f, handleCache, flags);
    return;
  }
  Sequence* s = SequenceOf(first);
  switch (s->GetKind()) {
    case 1: SampleCanned(poseHandle, s, r.Word(1) != 0, r.Float(2), r.Float(3), handleCache, flags); break;
    case 3: SamplePole(poseHandle, s, r.Word(1) != 0, r.Float(2), r.Float(3), r.Float(4), handleCache, flags); break;
    case 4:
      static_cast<BlendedContactSequence*>(s)->Sample(r.Word(3), r.Float(2), r.Word(4) != 0, r.Float(1), poseHandle,
                                                      handleCache, flags);
      break;
    case 6: SampleMove(poseHandle, s, r.Float(1), r.Float(2), r.Float(3), r.Float(4), handleCache, flags); break;
    default: break;
  }
}

void STATE_blendRecords(PoseHandle* poseHandle, const StateRecord& a, const StateRecord& b, float fraction,
                        ActorAnimHandleList* handleCache, int32_t flags) {
  // b is read by the layout of a's sequence, so both must be of the same motion, which
  // STATE_sampleChannelPair tests beforehand.
  if (poseHandle == nullptr || STATE_recordSize(a) == 0 || STATE_recordSize(b) == 0) return;
  const int32_t first = a.Word(0);
  if (first == kStateNone) return;
  if (first == kStateChannel) {
    const Nesting nest;
    ChannelStateView va, vb;
    if (!nest.ok || !STATE_parseChannel(&va, a)) return;
    // If b is not a readable channel, or the fraction is 0, a is shown alone.
    const bool withB = fraction > 0.0f && STATE_parseChannel(&vb, b);
    STATE_sampleChannelPair(poseHandle, va, withB ? &vb : nullptr, fraction, handleCache, flags);
    return;
  }
  Sequence* s = SequenceOf(first);
  const float f = fraction;
  switch (s->GetKind()) {
    case 1: {
      const CannedSequence* c = SEQ_asCanned(s);
      const float t = LoopedTime(a.Float(2), b.Float(2), f, c->GetEndTime());
      SampleCanned(poseHandle, s, a.Word(1) != 0, t, WrapLerp(a.Float(3), b.Float(3), f), handleCache, flags);
      break;
    }
    case 3: {
      // Value and heading come first, because they choose the pole whose end time LoopedTime
      // needs.
      const float value = Lerp(a.Float(4), b.Float(4), f);
      const float heading = WrapLerp(a.Float(3), b.Float(3), f);
      const float t = LoopedTime(a.Float(2), b.Float(2), f, PoleEnd(PoleToPlay(s, value, heading)));
      SamplePole(poseHandle, s, a.Word(1) != 0, t, heading, value, handleCache, flags);
      break;
    }
    case 4: {
      auto* bc = static_cast<BlendedContactSequence*>(s);
      // Ticks 30 and 33 at 0.5 give 31.5, cut to 31; the member nearest that tick supplies the
      // loop length.
      const float between = Lerp(static_cast<float>(a.Word(3)), static_cast<float>(b.Word(3)), f);
      // Ticks far outside any bank's contact ticks (or a fraction that is not a number) read as 0.
      const int32_t tick = between > -1e9f && between < 1e9f ? static_cast<int32_t>(between) : 0;
      const CannedSequence* nearest = SEQ_asCanned(bc->GetNearestMember(tick));
      const float t = LoopedTime(a.Float(1), b.Float(1), f, nearest != nullptr ? nearest->GetEndTime() : 0.0f);
      bc->Sample(tick, WrapLerp(a.Float(2), b.Float(2), f), a.Word(4) != 0, t, poseHandle, handleCache, flags);
      break;
    }
    case 6:
      SampleMove(poseHandle, s, Lerp(a.Float(1), b.Float(1), f), WrapLerp(a.Float(2), b.Float(2), f),
                 WrapLerp(a.Float(3), b.Float(3), f), WrapLerp(a.Float(4), b.Float(4), f), handleCache, flags);
      break;
    default: break;
  }
}

void STATE_sampleChannelPair(PoseHandle* poseHandle, const ChannelStateView& a, const ChannelStateView* b,
                             float fraction, ActorAnimHandleList* handleCache, int32_t flags) {
  if (poseHandle == nullptr) return;
  const uint32_t skeleton = POSE_getSkeleton(g_bankAnimContext, poseHandle);
  PoseHandle* temp = POSE_allocHandle(g_bankAnimContext, skeleton);
  PoseHandle* other = POSE_allocHandle(g_bankAnimContext, skeleton);
  bool done = false;
  if (fraction < 1.0f && b != nullptr && a.count > 0 && b->count > 0 &&
      STATE_recordsMatch(a.records[0], b->records[0])) {
    // With unequal counts there is no partner for the fading instance, so each frame is built
    // whole further down.
    if (a.count == 1 && b->count == 1) {
      STATE_blendRecords(poseHandle, a.records[0], b->records[0], fraction, handleCache, flags);
      done = true;
    } else if (a.count == 2 && b->count == 2 && temp != nullptr && STATE_recordsMatch(a.records[1], b->records[1])) {
      // The same cross-fade in both frames: interpolate both motions and the fade itself.
      STATE_blendRecords(poseHandle, a.records[0], b->records[0], fraction, handleCache, flags);
      STATE_blendRecords(temp, a.records[1], b->records[1], fraction, handleCache, flags);
      const float wa = BLEND_curve(a.curve, 1.0f - a.weight);
      const float wb = BLEND_curve(b->curve, 1.0f - b->weight);
      // With curve 3 and weights 0.2 and 0.6, half way gives 0.4, so the fading pose gets 0.6.
      POSE_blend(g_bankAnimContext, poseHandle, temp, 1.0f - (wa + fraction * (wb - wa)));
      done = true;
    }
  }
  if (!done) {
    // Different motions: each frame's own pose, blended by the fraction.
    SampleView(poseHandle, temp, a, handleCache, flags);
    if (b != nullptr && b->count > 0 && other != nullptr) {
      POSE_clearHandle(g_bankAnimContext, temp);
      SampleView(other, temp, *b, handleCache, flags);
      POSE_blend(g_bankAnimContext, poseHandle, other, fraction);
    }
  }
  POSE_freeHandle(g_bankAnimContext, temp);
  POSE_freeHandle(g_bankAnimContext, other);
}

bool STATE_replaySample(Pose* outPose, uint32_t skeleton, const StateRecord& frameA, const StateRecord* frameB,
                        float fraction, ActorAnimHandleList* handleCache, void* animContext, bool allParts,
                        float tolerance) {
  // A frame needs its three leading floats and at least the first word of a record; the 12 bytes
  // skipped below are those floats.
  if (outPose == nullptr || !frameA.Has(4)) return false;
  const StateRecord recordA = Advanced(frameA, 12);
  const bool withB = frameB != nullptr && frameB->Has(4);
  const StateRecord recordB = withB ? Advanced(*frameB, 12) : StateRecord{};
  float yaw = frameA.Float(0), pitch = frameA.Float(1), lean = frameA.Float(2);
  if (withB) {
    yaw = Lerp(yaw, frameB->Float(0), fraction);
    pitch = Lerp(pitch, frameB->Float(1), fraction);
    lean = WrapLerp(lean, frameB->Float(2), fraction);
  }
  PoseHandle* h = POSE_allocHandle(animContext, skeleton);
  if (h == nullptr) return false;
  // From 1 on only the second frame's record is sampled, so the first one's need not resolve.
  if (withB && fraction >= 1.0f)
    STATE_sampleRecord(h, recordB, handleCache, 0);
  else if (withB)
    STATE_blendRecords(h, recordA, recordB, fraction, handleCache, 0);
  else
    STATE_sampleRecord(h, recordA, handleCache, 0);
  // Lean and head turn change the finished pose, so they come after the evaluation. A record that
  // cannot be sampled still gives true, with the handle evaluated as it was allocated.
  POSE_evaluate(animContext, h, outPose, allParts, tolerance);
  POSE_freeHandle(animContext, h);
  POSE_lean(outPose, lean);
  POSE_turnHead(outPose, yaw, pitch);
  return true;
}

}  // namespace Animation

// The canned clip's timeline: heading, root offset, displacement and pose at a time.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "animation/pose_driver.h"
#include "animation/sequence.h"
#include "animation/sequence_channel.h"
#include "platform/math/vmath.h"
#include "qvgl/core/linker.h"

namespace Animation {

namespace {

constexpr float kTurnsPerUnit = 1.0f / 16384.0f;

float Sign(bool mirror) { return mirror ? -1.0f : 1.0f; }

// Root facing and position of a segment's root animation at an animation time; a body without a
// driver (or an animation without a root track) stands still facing 0.
float RootHeading(const CannedSegment& g, bool mirror, float time) {
  PoseDriver* d = PoseDriver::Instance();
  return d != nullptr && g.anim.root != nullptr ? d->RootFacingAt(g.anim.root, mirror, time) : 0.0f;
}

void RootPosition(const CannedSegment& g, bool mirror, float time, float* x, float* z) {
  *x = 0.0f;
  *z = 0.0f;
  PoseDriver* d = PoseDriver::Instance();
  if (d != nullptr && g.anim.root != nullptr) d->RootOffsetAt(g.anim.root, mirror, time, x, z);
}

bool SegmentMirror(const CannedSegment& g, bool mirror) { return mirror != g.Mirrored(); }

// Turns as a stored 1/16384-turn value; a bank's odd values (NaN, far outside a turn) store 0.
int16_t ToUnits(float turns) {
  const float u = 16384.0f * turns;
  return u > -32768.0f && u < 32768.0f ? static_cast<int16_t>(u) : 0;
}

// The stretch of a segment's animation (in animation time) that has played by sequence time t.
void SegmentSpan(const CannedSegment& g, float t, bool isCurrent, float* from, float* to) {
  const float s = static_cast<float>(g.rate) / 256.0f;
  const float d = t - static_cast<float>(g.startTick);
  const bool leadOverStart = (g.segmentFlags & 0x20) != 0;
  const bool stopsAtEnd = (g.segmentFlags & 0x40) != 0;
  *from = s * (leadOverStart ? std::min(static_cast<float>(g.animStartTicks), d) : static_cast<float>(g.inTicks));
  const float animEnd = static_cast<float>(g.AnimEndTicks());
  if (isCurrent) {
    *to = stopsAtEnd && d >= animEnd ? s * animEnd : s * d;
    return;
  }
  const float played = static_cast<float>(g.lengthTicks - g.BlendOutTicks());
  *to = !stopsAtEnd || animEnd >= played ? std::max(s * played, *from) : s * animEnd;
}

// Evaluates a segment for the body into the handle at an animation time.
void SampleSegment(const CannedSegment& g, float heading, bool mirror, float time, PoseHandle* handle,
                   ActorAnimHandleList* handleCache) {
  const float s = static_cast<float>(g.rate) / 256.0f;
  time = std::clamp(time, s * static_cast<float>(g.animStartTicks), std::max(s * static_cast<float>(g.AnimEndTicks()),
                                                                            s * static_cast<float>(g.animStartTicks)));
  const float h = heading - Sign(mirror) * static_cast<float>(g.leadHeading) * kTurnsPerUnit;
  const bool m = SegmentMirror(g, mirror);
  const uint32_t skeleton = POSE_getSkeleton(g_bankAnimContext, handle);
  AnimHandleCache* cache = handleCache != nullptr ? handleCache->GetCache(1) : nullptr;
  if (cache != nullptr) {
    POSE_setPart(g_bankAnimContext, handle, 1, cache->GetNode(g.anim, skeleton), h, m, time);
    return;
  }
  PoseNode* leaf = POSE_makeLeaf(g_bankAnimContext, 1, g.anim, skeleton);
  POSE_setPart(g_bankAnimContext, handle, 1, leaf, h, m, time);
  POSE_releaseNode(g_bankAnimContext, leaf);
}

void SampleLayer(const CannedLayerClip& c, bool mirror, float time, PoseHandle* handle,
                 ActorAnimHandleList* handleCache) {
  const uint32_t skeleton = POSE_getSkeleton(g_bankAnimContext, handle);
  AnimHandleCache* cache = handleCache != nullptr ? handleCache->GetCache(c.part) : nullptr;
  if (cache != nullptr) {
    POSE_setPart(g_bankAnimContext, handle, c.part, cache->GetNode(c.anim, skeleton), 0.0f, mirror, time);
    return;
  }
  PoseNode* leaf = POSE_makeLeaf(g_bankAnimContext, c.part, c.anim, skeleton);
  POSE_setPart(g_bankAnimContext, handle, c.part, leaf, 0.0f, mirror, time);
  POSE_releaseNode(g_bankAnimContext, leaf);
}

}  // namespace

void SEQ_displacement(float x0, float z0, float x1, float z1, float ref, float* distance, float* direction) {
  const float dx = x1 - x0, dz = z1 - z0;
  *distance = std::sqrt(dx * dx + dz * dz);
  *direction = MATH_atan2(dx, dz) - ref;
}

float CannedSequence::SequenceEnd() const {
  if (segmentCount == 0) return 0.0f;
  const CannedSegment& g = segments[segmentCount - 1];
  return static_cast<float>(g.startTick + g.lengthTicks);
}

int32_t CannedSequence::BlendOutTicks() const {
  return segmentCount > 0 ? segments[segmentCount - 1].BlendOutTicks() : 0;
}

float CannedSequence::GetEndTime() const { return SequenceEnd() - static_cast<float>(BlendOutTicks()); }

int32_t CannedSequence::SegmentAt(float t) const {
  // Searched from the end, the first in-point at or before t is the last one; a time is mostly in the
  // clip's later segments, and a one-segment clip needs no test.
  for (int32_t i = segmentCount - 1; i > 0; --i)
    if (static_cast<float>(segments[i].startTick + segments[i].inTicks) <= t) return i;
  return 0;
}

float CannedSequence::GetHeadingAt(float t, bool mirror) const { return GetHeadingAt(t, mirror, nullptr); }

float CannedSequence::GetHeadingAt(float t, bool mirror, RootSampleMemo* memo) const {
  const float end = GetEndTime();
  t = std::min(t, end);
  if (segmentCount == 0) return 0.0f;
  const int32_t f = SegmentAt(t);
  const float sign = Sign(mirror);
  float h = 0.0f;
  int32_t first = 0;
  if (memo != nullptr && f > 0 && WholeBefore(f, t)) {
    // The root walk sums the heading of whole segments as this loop does.
    h = memo->WholeSegments(*this, f, mirror).h;
    first = f;
  }
  for (int32_t g = first; g <= f; ++g) {
    const CannedSegment& seg = segments[g];
    h += sign * static_cast<float>(seg.headingOffset) * kTurnsPerUnit;
    float from = 0.0f, to = 0.0f;
    SegmentSpan(seg, t, g == f, &from, &to);
    if (from != to) {
      const bool m = SegmentMirror(seg, mirror);
      if (memo != nullptr) h += memo->SegmentFacing(seg, m, to) - memo->SegmentFacing(seg, m, from);
      else h += RootHeading(seg, m, to) - RootHeading(seg, m, from);
    }
  }
  if (f == segmentCount - 1 && t >= end) h += sign * motion.endHeading;
  return h;
}

float CannedSequence::GetHeadingChange(float t0, float t1, bool mirror, RootSampleMemo* memo) const {
  if (t0 == t1) return 0.0f;
  const float end = SequenceEnd();
  t1 = std::min(t1, end);
  WholeTurn* whole = nullptr;
  if (memo == nullptr && std::bit_cast<uint32_t>(t0) == 0u && std::bit_cast<uint32_t>(t1) == std::bit_cast<uint32_t>(end)) {
    whole = &m_wholeTurn[mirror ? 1 : 0];
    const void* driver = PoseDriver::Instance();
    const uint32_t generation = QvglCore::Linker::Generation();
    const uint32_t endHeadingBits = std::bit_cast<uint32_t>(motion.endHeading);
    if (whole->valid && whole->driver == driver && whole->generation == generation &&
        whole->endHeadingBits == endHeadingBits)
      return whole->turn;
    *whole = WholeTurn{driver, generation, endHeadingBits, false, 0.0f};
  }
  auto headingAt = [&](float t) { return memo != nullptr ? memo->HeadingAt(*this, t, mirror) : GetHeadingAt(t, mirror); };
  float h0 = headingAt(t0);
  // A clip played from its start turns by its first segment's offset as well.
  if (t0 <= 0.0f && t1 > 0.0f && segmentCount > 0)
    h0 -= Sign(mirror) * static_cast<float>(segments[SegmentAt(0.0f)].headingOffset) * kTurnsPerUnit;
  const float turn = SEQ_wrap(headingAt(t1) - h0);
  if (whole != nullptr) {
    whole->turn = turn;
    whole->valid = true;
  }
  return turn;
}

void CannedSequence::WalkSegment(int32_t g, float t, bool isCurrent, bool mirror, RootSampleMemo::Walk* w,
                                 RootSampleMemo* memo) const {
  const CannedSegment& seg = segments[g];
  w->h += Sign(mirror) * static_cast<float>(seg.headingOffset) * kTurnsPerUnit;
  float from = 0.0f, to = 0.0f;
  SegmentSpan(seg, t, isCurrent, &from, &to);
  const bool m = SegmentMirror(seg, mirror);
  auto position = [&](float at, float* x, float* z) {
    if (memo != nullptr) memo->SegmentPosition(seg, m, at, x, z);
    else RootPosition(seg, m, at, x, z);
  };
  auto heading = [&](float at) { return memo != nullptr ? memo->SegmentFacing(seg, m, at) : RootHeading(seg, m, at); };
  float x0, z0, x1, z1;
  position(from, &x0, &z0);
  position(to, &x1, &z1);
  const float dx = x1 - x0, dz = z1 - z0;
  const float distance = std::sqrt(dx * dx + dz * dz);
  const float hFrom = heading(from);
  const float direction = MATH_atan2(dx, dz) - hFrom;
  w->ox += MATH_sin(direction + w->h) * distance;
  w->oz += MATH_cos(direction + w->h) * distance;
  if (from != to) w->h += heading(to) - hFrom;
}

bool RootSampleMemo::RootSamplesHold() {
  const void* driver = PoseDriver::Instance();
  const uint32_t generation = QvglCore::Linker::Generation();
  if (driver == m_rootDriver && generation == m_rootGeneration) return true;
  m_rootDriver = driver;
  m_rootGeneration = generation;
  m_facingCount = m_positionCount = 0;
  return false;
}

RootSampleMemo::RootSample* RootSampleMemo::Vacant(RootSample* samples, uint8_t* count, uint8_t capacity) {
  if (*count < capacity) return &samples[(*count)++];
  RootSample* oldest = &samples[0];
  for (uint8_t i = 1; i < capacity; ++i)
    if (m_clock - samples[i].used > m_clock - oldest->used) oldest = &samples[i];
  return oldest;
}

float RootSampleMemo::SegmentFacing(const CannedSegment& g, bool mirror, float time) {
  const uint32_t bits = std::bit_cast<uint32_t>(time);
  if (RootSamplesHold())
    for (uint8_t i = 0; i < m_facingCount; ++i)
      if (m_facings[i].t == bits && m_facings[i].root == g.anim.root && m_facings[i].mirror == mirror) {
        m_facings[i].used = ++m_clock;
        return m_facings[i].a;
      }
  const float h = RootHeading(g, mirror, time);
  *Vacant(m_facings, &m_facingCount, kFacings) = RootSample{g.anim.root, bits, mirror, h, 0.0f, ++m_clock};
  return h;
}

void RootSampleMemo::SegmentPosition(const CannedSegment& g, bool mirror, float time, float* x, float* z) {
  const uint32_t bits = std::bit_cast<uint32_t>(time);
  if (RootSamplesHold())
    for (uint8_t i = 0; i < m_positionCount; ++i)
      if (m_positions[i].t == bits && m_positions[i].root == g.anim.root && m_positions[i].mirror == mirror) {
        m_positions[i].used = ++m_clock;
        *x = m_positions[i].a;
        *z = m_positions[i].b;
        return;
      }
  RootPosition(g, mirror, time, x, z);
  *Vacant(m_positions, &m_positionCount, kPositions) = RootSample{g.anim.root, bits, mirror, *x, *z, ++m_clock};
}

bool CannedSequence::WholeBefore(int32_t f, float t) const {
  // A segment before the current one starts its span at its animation start unless it leads over its
  // start and t is still within that lead (SegmentSpan).
  for (int32_t g = 0; g < f; ++g) {
    const CannedSegment& seg = segments[g];
    if ((seg.segmentFlags & 0x20) != 0 && !(t - static_cast<float>(seg.startTick) >= static_cast<float>(seg.animStartTicks)))
      return false;
  }
  return true;
}

const RootSampleMemo::Walk& RootSampleMemo::WholeSegments(const CannedSequence& clip, int32_t upTo, bool mirror) {
  if (m_walkUpTo != upTo || m_walkMirror != mirror) {
    // Any time past the leads serves: the spans of whole segments do not read it. A clip moving on into
    // its next segment goes on from the walk kept (the same steps in the same order as a walk from the
    // first segment); otherwise the walk starts again.
    int32_t g = 0;
    if (m_walkMirror == mirror && m_walkUpTo >= 0 && m_walkUpTo < upTo) g = m_walkUpTo;
    else m_walk = Walk{};
    for (; g < upTo; ++g) clip.WalkSegment(g, 3.4028235e38f, false, mirror, &m_walk, this);
    m_walkUpTo = upTo;
    m_walkMirror = mirror;
  }
  return m_walk;
}

void CannedSequence::GetRootOffsetAt(float t, bool mirror, float* x, float* y, float* z) const {
  GetRootOffsetAt(t, mirror, x, y, z, nullptr);
}

void CannedSequence::GetRootOffsetAt(float t, bool mirror, float* x, float* y, float* z, RootSampleMemo* memo) const {
  t = std::min(t, SequenceEnd());
  RootSampleMemo::Walk w;
  const int32_t f = segmentCount > 0 ? SegmentAt(t) : -1;
  int32_t g = 0;
  if (memo != nullptr && f > 0 && WholeBefore(f, t)) {
    w = memo->WholeSegments(*this, f, mirror);
    g = f;
  }
  for (; g <= f; ++g) WalkSegment(g, t, g == f, mirror, &w, memo);
  float tx = 0.0f, tz = 0.0f;
  if (GetTrackOffset(t, mirror, 0.0f, &tx, &tz, memo)) {
    w.ox += tx;
    w.oz += tz;
  }
  *x = w.ox;
  *y = 0.0f;
  *z = w.oz;
}

void CannedSequence::GetDisplacement(float t0, float t1, float tRef, bool mirror, float* distance, float* direction,
                                     RootSampleMemo* memo) const {
  float x0, y0, z0, x1, y1, z1;
  if (memo != nullptr) {
    memo->RootOffsetAt(*this, t0, mirror, &x0, &z0);
    memo->RootOffsetAt(*this, t1, mirror, &x1, &z1);
  } else {
    GetRootOffsetAt(t0, mirror, &x0, &y0, &z0);
    GetRootOffsetAt(t1, mirror, &x1, &y1, &z1);
  }
  SEQ_displacement(x0, z0, x1, z1, GetHeadingChange(0.0f, tRef, mirror, memo), distance, direction);
}

float RootSampleMemo::HeadingAt(const CannedSequence& clip, float t, bool mirror) {
  const uint32_t bits = std::bit_cast<uint32_t>(t);
  for (uint8_t i = 0; i < m_headingCount; ++i)
    if (m_headings[i].t == bits && m_headings[i].mirror == mirror) return m_headings[i].h;
  Heading& e = m_headings[m_headingNext];
  m_headingNext = static_cast<uint8_t>((m_headingNext + 1) % 4);
  if (m_headingCount < 4) ++m_headingCount;
  e = Heading{bits, mirror, clip.GetHeadingAt(t, mirror, this)};
  return e.h;
}

void RootSampleMemo::RootOffsetAt(const CannedSequence& clip, float t, bool mirror, float* x, float* z) {
  const uint32_t bits = std::bit_cast<uint32_t>(t);
  for (uint8_t i = 0; i < m_offsetCount; ++i)
    if (m_offsets[i].t == bits && m_offsets[i].mirror == mirror) {
      *x = m_offsets[i].x;
      *z = m_offsets[i].z;
      return;
    }
  float y = 0.0f;
  clip.GetRootOffsetAt(t, mirror, x, &y, z, this);
  m_offsets[m_offsetNext] = Offset{bits, mirror, *x, *z};
  m_offsetNext = static_cast<uint8_t>((m_offsetNext + 1) % 2);
  if (m_offsetCount < 2) ++m_offsetCount;
}

namespace {

// A track not yet started or already done weighs what the curve gives at 0 or at 1: the same values,
// worked out once (every curve, 0..2 and the linear fade past them, ends at 0), so only a track under
// way asks the curve. Curves past 2 all fade linearly.
float NotStarted(uint16_t curve) {
  static const float kNotStarted[4] = {1.0f - BLEND_curve(0, 0.0f), 1.0f - BLEND_curve(1, 0.0f),
                                       1.0f - BLEND_curve(2, 0.0f), 1.0f - BLEND_curve(3, 0.0f)};
  return kNotStarted[curve < 3 ? curve : 3];
}

}  // namespace

bool CannedSequence::TracksStopAtTheFirstToCome() const {
  int32_t lastStart = -1;
  for (int32_t i = 0; i < trackCount; ++i) {
    const CannedTrack& k = tracks[i];
    if (k.type != 0) continue;
    if (static_cast<int32_t>(k.a) < lastStart || !std::isfinite(k.dx) || !std::isfinite(k.dz) ||
        NotStarted(k.c) != 0.0f)
      return false;
    lastStart = k.a;
  }
  return true;
}

bool CannedSequence::GetTrackOffset(float t, bool mirror, float tFrom, float* dx, float* dz,
                                    RootSampleMemo* memo) const {
  bool any = false;
  float sx = 0.0f, sz = 0.0f;
  auto add = [&](const CannedTrack& k, float at, float sign) {
    float w;
    if (k.b <= k.a || at <= static_cast<float>(k.a))
      w = NotStarted(k.c);
    else if (at >= static_cast<float>(k.b))
      w = 1.0f;  // 1 - BLEND_curve(c, 1), every curve's end being 0
    else
      w = 1.0f - BLEND_curve(k.c, (at - static_cast<float>(k.a)) / static_cast<float>(k.b - k.a));
    sx += sign * w * k.dx;
    sz += sign * w * k.dz;
  };
  // A track not yet started at either time adds a zero (sign x 0 x a finite offset) to a sum that starts
  // at +0 and so is never -0: it leaves the sum's bits as they are, and so do the tracks after it when
  // they start in order.
  const float latest = tFrom > 0.0f ? std::max(t, tFrom) : t;
  int32_t i = 0;
  // The tracks done by t are summed as they were last time, in the same order; a time before the kept
  // sum holds (a clip asked back, or a new clip) sums from the first track again.
  RootSampleMemo::TrackSum* kept = memo != nullptr && !(tFrom > 0.0f) ? &memo->Tracks() : nullptr;
  if (kept != nullptr) {
    if (kept->clip != this || !(t >= kept->from))
      *kept = RootSampleMemo::TrackSum{this, 0, false, -std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
    i = kept->count;
    any = kept->any;
    sx = kept->sx;
    sz = kept->sz;
  }
  bool extending = kept != nullptr;
  for (; i < trackCount; ++i) {
    const CannedTrack& k = tracks[i];
    if (k.type != 0) {
      if (extending) kept->count = i + 1;
      continue;
    }
    any = true;
    if (tracksInOrder && latest <= static_cast<float>(k.a)) break;
    add(k, t, 1.0f);
    if (tFrom > 0.0f) add(k, tFrom, -1.0f);
    if (!extending) continue;
    // Past its start (so never the first to come), and done or never to start: the same weight from t on.
    const float a = static_cast<float>(k.a);
    if (t > a && (k.b <= k.a || t >= static_cast<float>(k.b))) {
      const float settled =
          k.b <= k.a ? std::nextafter(a, std::numeric_limits<float>::infinity()) : static_cast<float>(k.b);
      *kept = RootSampleMemo::TrackSum{this, i + 1, true, std::max(kept->from, settled), sx, sz};
    } else {
      extending = false;
    }
  }
  if (!any) return false;
  *dx = mirror ? -sx : sx;
  *dz = sz;
  return true;
}

void CannedSequence::Sample(float startHeading, bool mirror, float t, PoseHandle* poseHandle,
                            ActorAnimHandleList* handleCache, bool withLayers) const {
  if (poseHandle == nullptr || segmentCount == 0) return;
  t = std::min(t, SequenceEnd());
  const int32_t f = SegmentAt(t);
  const CannedSegment& seg = segments[f];
  const float sign = Sign(mirror);
  const float time = std::min(t - static_cast<float>(seg.startTick), static_cast<float>(seg.lengthTicks)) *
                     static_cast<float>(seg.rate) / 256.0f;
  const float heading = startHeading + sign * static_cast<float>(seg.inHeading) * kTurnsPerUnit;
  const CannedSegment* prev = f > 0 ? &segments[f - 1] : nullptr;
  const float prevEnd = prev != nullptr ? static_cast<float>(prev->startTick + prev->lengthTicks) : 0.0f;
  PoseHandle* temp = nullptr;
  if (prev != nullptr && t < prevEnd)
    temp = POSE_allocHandle(g_bankAnimContext, POSE_getSkeleton(g_bankAnimContext, poseHandle));
  if (temp != nullptr) {
    // The previous segment is still fading out under this one.
    SampleSegment(seg, heading, mirror, time, temp, handleCache);
    const float prevTime = (t - static_cast<float>(prev->startTick)) * static_cast<float>(prev->rate) / 256.0f;
    const float prevHeading = startHeading + GetHeadingAt(static_cast<float>(prev->startTick + prev->inTicks), mirror);
    SampleSegment(*prev, prevHeading, mirror, prevTime, poseHandle, handleCache);
    const int32_t blendOut = prev->BlendOutTicks();
    const float x = blendOut > 0 ? 1.0f - (prevEnd - t) / static_cast<float>(blendOut) : 1.0f;
    const float j = BLEND_curve(prev->Curve(), x);
    POSE_blend(g_bankAnimContext, poseHandle, temp, 1.0f - j);
    POSE_freeHandle(g_bankAnimContext, temp);
  } else {
    SampleSegment(seg, heading, mirror, time, poseHandle, handleCache);
  }
  if (!withLayers) return;

  // At most two active clips per layer part, in clip order.
  const CannedLayerClip* active[4][2] = {};
  int32_t count[4] = {};
  for (int32_t i = 0; i < layerClipCount; ++i) {
    const CannedLayerClip& c = layerClips[i];
    if (t < static_cast<float>(c.fromTick) || t >= static_cast<float>(c.untilTick)) continue;
    const int32_t part = c.part == 2 ? 1 : (c.part == 4 ? 2 : 3);
    if (count[part] < 2) active[part][count[part]++] = &c;
  }
  for (int32_t part = 1; part <= 3; ++part) {
    auto local = [&](const CannedLayerClip* c) { return (t - static_cast<float>(c->originTick)) * c->rate; };
    if (count[part] == 0) {
      // The hands swap sides in a mirrored clip.
      const int32_t reset = mirror && part >= 2 ? 5 - part : part;
      POSE_resetPart(g_bankAnimContext, poseHandle, reset);
      continue;
    }
    const CannedLayerClip* first = active[part][0];
    SampleLayer(*first, mirror, local(first), poseHandle, handleCache);
    if (count[part] < 2) continue;
    const CannedLayerClip* second = active[part][1];
    PoseHandle* layerTemp = POSE_allocHandle(g_bankAnimContext, POSE_getSkeleton(g_bankAnimContext, poseHandle));
    if (layerTemp == nullptr) continue;
    SampleLayer(*second, mirror, local(second), layerTemp, handleCache);
    const float span = static_cast<float>(first->untilTick) - static_cast<float>(second->fromTick);
    const float w = span > 0.0f ? std::clamp((t - static_cast<float>(second->fromTick)) / span, 0.0f, 1.0f) : 1.0f;
    POSE_blend(g_bankAnimContext, poseHandle, layerTemp, w);
    POSE_freeHandle(g_bankAnimContext, layerTemp);
  }
}

void CannedSequence::DeriveHeadings() {
  // The turn kept was worked out before the headings were.
  m_wholeTurn[0] = m_wholeTurn[1] = WholeTurn{};
  // An end heading of 2.0 or more is stored 4.0 above the turn it adds, less the clip's own turn up to
  // its link; the segments' headings are measured without it.
  const bool relative = motion.endHeading >= 2.0f;
  const float stored = motion.endHeading - 4.0f;
  if (relative) motion.endHeading = 0.0f;
  for (int32_t i = 0; i < segmentCount; ++i) {
    CannedSegment& g = segments[i];
    const float lead = static_cast<float>(g.rate) *
                       static_cast<float>((g.segmentFlags & 0x20) != 0 ? g.animStartTicks : g.inTicks) / 256.0f;
    g.leadHeading = 0;
    if (lead != 0.0f) {
      const float turn = RootHeading(g, g.Mirrored(), lead) - RootHeading(g, g.Mirrored(), 0.0f);
      g.leadHeading = ToUnits(turn);
    }
    g.inHeading = ToUnits(SEQ_wrap(GetHeadingAt(static_cast<float>(g.startTick + g.inTicks), false)));
  }
  if (relative) {
    motion.endHeading = stored - GetHeadingChange(0.0f, static_cast<float>(motion.linkTicks), false);
    m_wholeTurn[0] = m_wholeTurn[1] = WholeTurn{};
  }
}

}  // namespace Animation

/*
 * Records the match's visible state once per tick as packed deltas in a byte ring, and plays it
 * back by walking those deltas either way and blending two neighbouring states. Tick records or,
 * during playback, only seeks. Record fills the live or the held pair, and just the live one feeds
 * the ring. Play sets cursor_ on the newest frame; Seek and StepBy move it together with the
 * packed pair shown_, and Rebuild unpacks that pair into the records Sample and PoseSlot read.
 * Ring playback overwrites the live records, so Stop must return to the newest state before
 * recording resumes.
 */
#include "presentation/replay/replay_manager.h"

#include <cmath>
#include <cstring>

#include "animation/actor_anim.h"
#include "animation/state_record.h"
#include "platform/core/sys.h"
#include "presentation/camera/camera_view.h"
#include "presentation/replay/replay_host.h"

namespace {

// The live and the held pair sit at the front of the buffer; the ring starts right behind them.
constexpr int32_t kRecordBytes = 4 * static_cast<int32_t>(sizeof(ReplayFrame));  // 15200

ReplayHost g_neutralHost;
// Never null, so callers of REPLAY_host need no check. An installed host is borrowed and must
// outlive its use here.
ReplayHost* g_host = &g_neutralHost;

int32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
void put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// Ticks compare as unsigned 32-bit values.
double tickValue(int32_t tick) { return static_cast<double>(static_cast<uint32_t>(tick)); }

float lerp(float a, float b, float t) { return a + t * (b - a); }

}  // namespace

void REPLAY_setHost(ReplayHost* host) { g_host = host ? host : &g_neutralHost; }
ReplayHost& REPLAY_host() { return *g_host; }

// The smallest accepted size is 15200 + 2 * 4163 = 23526 bytes. Below that buffer_ stays null,
// Valid() is false and the record pointers stay null, so methods must test Valid() before touching
// them.
ReplayManager::ReplayManager(int32_t size) {
  for (int32_t k = 0; k < 22; ++k) playerSlotMap_[k] = k;
  if (size < kRecordBytes + 2 * REPLAY_MAX_RING_FRAME) return;
  buffer_.reset(new uint8_t[static_cast<size_t>(size)]());
  size_ = size;
  ReplayFrame* records = reinterpret_cast<ReplayFrame*>(buffer_.get());
  live_[0] = &records[0];
  live_[1] = &records[1];
  held_[0] = &records[2];
  held_[1] = &records[3];
  highlightRecords_.reset(new ReplayFrame[2]());
  highlight_[0] = &highlightRecords_[0];
  highlight_[1] = &highlightRecords_[1];
  ringStart_ = buffer_.get() + kRecordBytes;
  ringEnd_ = buffer_.get() + size;
  ring_.start = ringStart_;
  // A frame is written in one piece. Any frame that starts below limit has at least 4163 bytes
  // before the buffer's end, so the encoder cannot run past it.
  ring_.limit = ringEnd_ - REPLAY_MAX_RING_FRAME;
  Reset();
}

void ReplayManager::Reset() {
  if (!Valid()) return;
  std::memset(buffer_.get(), 0, kRecordBytes);
  ring_.tail = ring_.head = ring_.wrapEnd = ring_.start;
  ring_.frameCount = 0;
  captures_ = 0;
  discontinuity_ = true;
  // The frame under the cursor is gone. On the emptied ring Prev and Next both answer null, so a
  // running playback stays put; a clip has its own ring and keeps its cursor.
  if (playing_ && !highlightPlaying_) cursor_ = ring_.tail;
}

int32_t ReplayManager::FrameSize(const uint8_t* f) const { return le16(f); }

// The head is tested twice: before wrapping, for a newest frame that ends at the head, and after
// it, because the head itself may have wrapped to the start.
uint8_t* ReplayManager::Next(const Ring& r, uint8_t* f) const {
  if (!HasFrames(r)) return nullptr;
  uint8_t* n = f + FrameSize(f);
  if (n == r.head) return nullptr;
  if (n >= r.limit) n = r.start;
  return n == r.head ? nullptr : n;
}

// A frame carries its size in its last two bytes as well as its first two, which is what lets the
// walk go backwards. The frame at the start has nothing in front of it, so its predecessor is
// wrapEnd.
uint8_t* ReplayManager::Prev(const Ring& r, uint8_t* f) const {
  if (!HasFrames(r) || f == r.tail) return nullptr;
  return f == r.start ? r.wrapEnd : f - le16(f - 2);
}

void ReplayManager::Capture(ReplayFrame* f) {
  ReplayHost& h = REPLAY_host();
  // Absent actors and the unused tail of each state slot rely on this zeroing.
  std::memset(f, 0, sizeof *f);
  h.Ball(f->ballPosition, f->ballRotation);
  const float* q = f->ballRotation;
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (len > 0.0f) {
    for (float& c : f->ballRotation) c /= len;
  } else {
    f->ballRotation[3] = 1.0f;
  }
  int32_t a = 0, b = 0;
  h.BallStates(&a, &b);
  int32_t counts[2];
  for (int32_t s = 0; s < 2; ++s) {
    counts[s] = h.SideCount(s);
    // Each count gets four bits of flags, so a value outside 0 to 11 must not spill into the
    // neighbouring fields.
    if (counts[s] < 0) counts[s] = 0;
    if (counts[s] > 11) counts[s] = 11;
  }
  // Counts 11 and 10 with ball states 2 and 1 give 0x12AB.
  uint32_t flags = static_cast<uint32_t>(counts[0]) | static_cast<uint32_t>(counts[1]) << 4 |
                   (static_cast<uint32_t>(a) & 15u) << 8 | (static_cast<uint32_t>(b) & 15u) << 12;
  int32_t holder = 0, holderSide = 0;
  if (h.Holder(&holder, &holderSide)) {
    // Index value 7 on side 0 gives 0x40 + 0x07 + 0x200 = 0x247, stored as 0x02470000.
    uint32_t field = 0x40u | (static_cast<uint32_t>(holder) & 0x3fu);
    if (holderSide == 0) field |= 0x200u;
    flags |= field << 16;
  }
  f->flags = flags;
  f->tick = h.MatchTick();
  uint8_t state[1024];
  for (int32_t i = 0; i < REPLAY_ACTORS; ++i) {
    // Slot 13 is the third player of side 1, present when counts[1] is at least 3. The referee's
    // slot is always asked for.
    const bool present = i == 22 || (i < 11 ? i < counts[0] : i - 11 < counts[1]);
    if (!present || !h.ActorPosition(i, f->actorPositions[i])) continue;
    float* p = f->actorPositions[i];
    // The test is negated so that a NaN in x or z also lands here and is replaced by the fixed far
    // position.
    if (!(p[0] >= -32000.0f && p[0] <= 32000.0f && p[2] >= -32000.0f && p[2] <= 32000.0f)) {
      p[0] = 32016.0f, p[1] = 0.0f, p[2] = 32016.0f;
    }
    const int32_t n = h.ActorState(i, state, static_cast<int32_t>(sizeof state));
    // The scratch buffer is larger than a slot, so this one test catches both a record too long
    // for the slot and one too long for the buffer.
    if (n > REPLAY_STATE_BYTES) {
      // A state the slot cannot hold is kept as "no instance"; the body then stands in its last pose.
      if (!reportedLongState_)
        PRINT_alert("Replay: an actor state of %i bytes does not fit its %i-byte slot; stored as none.\n", n,
                    REPLAY_STATE_BYTES);
      reportedLongState_ = true;
      put32(f->actorStates[i], -2);
    } else if (n > 0) {
      std::memcpy(f->actorStates[i], state, static_cast<size_t>(n));
    }
  }
  h.NetState(f->netState);
  h.CameraView(f->cameraView);
  f->cut = cut_ ? 1 : 0;
}

// Appends one step to the ring. frameCount counts states, not frames: the first call only counts
// the starting state, and n stored frames give n + 1 states.
void ReplayManager::WriteRingFrame(const ReplayFrame& older, const ReplayFrame& newer) {
  Ring& r = ring_;
  if (r.frameCount == 0) {
    r.frameCount = 1;  // the starting state, held in the live pair
    return;
  }
  const int32_t o = packedNewer_;
  const int32_t n = o ^ 1;
  // Later calls find the older state already packed as the previous newer one. Coding between
  // packed forms, not the float records, keeps rounding from building up along the chain.
  if (r.frameCount < 2) REPLAY_packFrame(older, &packed_[o]);
  REPLAY_packFrame(newer, &packed_[n]);
  packedNewer_ = n;
  uint8_t* f = r.head;
  const int32_t t = REPLAY_encodeDelta(packed_[o], packed_[n], f);
  r.head += t;
  ++r.frameCount;
  bool wrapped = false;
  // Wrapping as soon as the head reaches limit keeps the next write position valid at all times.
  if (r.head >= r.limit) {
    r.head = r.start;
    wrapped = true;
  }
  if (wrapped || f > r.wrapEnd) r.wrapEnd = f;
  // Drop the oldest frames until the next write fits in front of the tail.
  while (r.tail >= r.head && r.tail - r.head <= REPLAY_MAX_RING_FRAME) {
    // With the head at offset 1000 and the tail at 4000 the gap is 3000, too small for a 4163-byte
    // frame, so old frames go until the tail lies beyond 5163 or wraps.
    uint8_t* next = r.tail + FrameSize(r.tail);
    --r.frameCount;
    if (next >= r.limit) {
      r.tail = r.start;
      // With the tail wrapped too, the frames form one run from start to head again, so the last
      // one before the wrap is the newest. If the head is also at the start, tail equals head,
      // which means an empty ring.
      if (r.head > r.start) r.wrapEnd = r.head - le16(r.head - 2);
      if (r.head == r.start) break;
    } else {
      r.tail = next;
    }
  }
}

// Swapping the pointers makes the previous newest record the older one without a copy; the capture
// then overwrites the oldest.
void ReplayManager::Record() {
  ReplayFrame** p = hold_ ? held_ : live_;
  const bool live = !hold_;
  ReplayFrame* swap = p[0];
  p[0] = p[1];
  p[1] = swap;
  Capture(p[1]);
  if (captures_ < 2) ++captures_;
  if (discontinuity_) {
    // The jump is stored at the old tick, then a tick-only step, so nothing blends across it.
    const int32_t tick = p[1]->tick;
    // If the last tick was 500 and the new one is 620, the ring gets 500 to 500 with the changed
    // state, then 500 to 620 with only the tick changed. Alpha answers 1 for the first step, and
    // the second blends equal states.
    p[1]->tick = p[0]->tick;
    if (live) WriteRingFrame(*p[0], *p[1]);
    *p[0] = *p[1];
    p[1]->tick = tick;
  }
  if (live) {
    WriteRingFrame(*p[0], *p[1]);
    lastRecordedTick_ = p[1]->tick;
  }
}

// The discontinuity and cut marks last until a tick is really captured, so marks set during
// playback apply to the first tick after it.
void ReplayManager::Tick() {
  if (!Valid()) return;
  if (playing_) {
    Seek(position_);
    return;
  }
  Record();
  discontinuity_ = false;
  cut_ = false;
  sampleValid_ = false;
}

// The held pair starts from the live states, so its first older record is a real one. Both
// switching on and off mark a jump, since the pair in use then continues from an earlier state.
void ReplayManager::SetHold(bool on) {
  if (!Valid() || on == hold_) return;
  if (on) {
    *held_[0] = *live_[0];
    *held_[1] = *live_[1];
  }
  hold_ = on;
  discontinuity_ = true;
}

void ReplayManager::BeginPlaybackPair() {
  if (highlightPlaying_) return;  // PlayClip set the clip's pair up
  if (ring_.frameCount >= 2) {
    // Copies are walked, so packed_ still holds the ring's newest two states when recording
    // resumes.
    shown_[0] = packed_[packedNewer_ ^ 1];
    shown_[1] = packed_[packedNewer_];
  } else {
    REPLAY_packFrame(*live_[0], &shown_[0]);
    REPLAY_packFrame(*live_[1], &shown_[1]);
  }
}

int32_t ReplayManager::Play(int32_t id) {
  if (!Valid()) return 0;
  if (playing_) Stop(-1);
  playbackId_ = id;
  playing_ = true;
  const Ring& r = ring();
  // The cursor must be the frame that leads from shown_[0] to shown_[1]. When the head has just
  // wrapped there is no size in front of it, so wrapEnd names the newest frame.
  cursor_ = HasFrames(r) ? (r.head == r.start ? r.wrapEnd : r.head - le16(r.head - 2)) : r.tail;
  BeginPlaybackPair();
  sampleValid_ = false;
  position_ = static_cast<float>(tickValue(pair()[1]->tick));
  REPLAY_host().PlaybackStarted();
  return highlightPlaying_ ? clipRing_.frameCount : ring_.frameCount;
}

// An id of -1 on either side matches any playback.
int32_t ReplayManager::Stop(int32_t id) {
  if (!Valid() || !playing_) return -1;
  if (id != -1 && playbackId_ != -1 && id != playbackId_) return playbackId_;
  // The offset exceeds the largest 32-bit tick, so this walks to the newest state. It must come
  // before the flags below are cleared, because Seek moves only while playing_ is set and picks
  // its ring and pair by highlightPlaying_.
  Seek(position_ + 9.0e9f);
  sampleValid_ = false;
  if (highlightPlaying_) {
    REPLAY_host().RestoreDrawFlags();
    highlightPlaying_ = false;
    clipBuffer_.reset();
    clipRing_ = Ring{};
  }
  for (int32_t k = 0; k < 22; ++k) playerSlotMap_[k] = k;
  REPLAY_host().PlaybackStopped();
  playing_ = false;
  playbackId_ = -1;
  cursor_ = nullptr;
  return -1;
}

// Steps move the packed pair only; Rebuild unpacks it into the records once a walk is done, each record
// keeping its own camera view and cut byte.
void ReplayManager::StepBack() {
  // The cursor has already moved to the earlier frame, whose newer state is the old shown_[0];
  // undoing that frame gives the new older state. If decoding fails, both halves become the same
  // state instead of a half-changed one.
  shown_[1] = shown_[0];
  if (!REPLAY_decodeDelta(cursor_, FrameSize(cursor_), &shown_[0], false)) shown_[0] = shown_[1];
}

void ReplayManager::StepForward() {
  shown_[0] = shown_[1];
  if (!REPLAY_decodeDelta(cursor_, FrameSize(cursor_), &shown_[1], true)) shown_[1] = shown_[0];
}

void ReplayManager::Rebuild() {
  ReplayFrame** p = pair();
  REPLAY_unpackFrame(shown_[0], p[0]);
  REPLAY_unpackFrame(shown_[1], p[1]);
}

// The tick is the last packed word, so a walk can test it without unpacking the frame.
int32_t ReplayManager::ShownTick(int32_t which) const {
  int32_t tick;
  std::memcpy(&tick, &shown_[which].words[899], 4);
  return tick;
}

// From ticks 100 and 101, a seek to 98.5 steps back to 99 and 100, then to 98 and 99, where Alpha
// is 0.5. When not playing nothing is walked and the time is only clamped to the current pair.
bool ReplayManager::Seek(float time) {
  if (!Valid()) return false;
  ReplayFrame** p = pair();
  const Ring& r = ring();
  const double t = time;
  if (playing_ && cursor_) {
    bool moved = false;
    while (t < tickValue(ShownTick(0))) {
      uint8_t* before = Prev(r, cursor_);
      if (!before) break;
      cursor_ = before;
      StepBack();
      moved = true;
    }
    while (t > tickValue(ShownTick(1))) {
      uint8_t* after = Next(r, cursor_);
      if (!after) break;
      cursor_ = after;
      StepForward();
      moved = true;
    }
    if (moved) Rebuild();
  }
  sampleValid_ = false;
  position_ = time;
  const double older = tickValue(p[0]->tick), newer = tickValue(p[1]->tick);
  if (t >= older && t <= newer) return false;
  position_ = static_cast<float>(t > newer ? newer : older);
  return true;
}

float ReplayManager::OldestTick() const {
  // Walk a copy of the pair back to the tail.
  if (!HasFrames(ring_)) return static_cast<float>(tickValue(live_[0]->tick));
  // Starting from packed_ leaves a running playback undisturbed. The cost grows with the number of
  // frames in the ring.
  PackedFrame w = packed_[packedNewer_];
  uint8_t* f = ring_.head == ring_.start ? ring_.wrapEnd : ring_.head - le16(ring_.head - 2);
  while (f) {
    REPLAY_decodeDelta(f, FrameSize(f), &w, false);
    f = Prev(ring_, f);
  }
  int32_t tick;
  std::memcpy(&tick, &w.words[899], 4);
  return static_cast<float>(tickValue(tick));
}

float ReplayManager::Alpha() const {
  if (!Valid()) return 0.0f;
  if (playing_ || highlightPlaying_) {
    const double older = tickValue(pair()[0]->tick), newer = tickValue(pair()[1]->tick);
    // Equal ticks, as a recorded jump has, would divide by zero; answering 1 shows the state after
    // the jump.
    if (older >= newer) return 1.0f;
    return static_cast<float>((position_ - older) / (newer - older));
  }
  return REPLAY_host().SubTickFraction();
}

bool ReplayManager::StepBy(float frames) {
  if (!Valid()) return false;
  const Ring& r = ring();
  // c counts recorded steps from the older state, whatever their length in ticks. At Alpha 0.25 a
  // move of -1.5 gives -1.25; two steps back bring it to 0.75 of the pair reached.
  float c = frames + Alpha();
  sampleValid_ = false;
  if (playing_ && cursor_) {
    bool moved = false;
    while (c < 0.0f) {
      uint8_t* before = Prev(r, cursor_);
      if (!before) break;
      cursor_ = before;
      StepBack();
      c += 1.0f;
      moved = true;
    }
    while (c > 1.0f) {
      uint8_t* after = Next(r, cursor_);
      if (!after) break;
      cursor_ = after;
      StepForward();
      c -= 1.0f;
      moved = true;
    }
    if (moved) Rebuild();
  }
  const double older = tickValue(pair()[0]->tick), newer = tickValue(pair()[1]->tick);
  if (c < 0.0f) {
    position_ = static_cast<float>(older);
    return true;
  }
  if (c > 1.0f) {
    position_ = static_cast<float>(newer);
    return true;
  }
  position_ = static_cast<float>(older + c * (newer - older));
  return false;
}

bool ReplayManager::PoseSlot(int32_t slot, Animation::Pose* pose, const Animation::ActorAnim& actor,
                             bool allParts) const {
  if (!Valid() || pose == nullptr || slot < 0 || slot >= REPLAY_ACTORS) return false;
  // The live pair is filled by the first recorded tick, the held pair by two captures even before the
  // ring has any (the kick-off's walk-out holds the recorder before it records), the highlight pair by
  // its clip.
  if (!PairFilled()) return false;
  // The slot map covers players only; the referee's slot is read directly.
  const int32_t recorded = slot < 22 ? playerSlotMap_[slot] : slot;
  if (recorded < 0 || recorded >= REPLAY_ACTORS) return false;
  const Animation::StateRecord older{pair()[0]->actorStates[recorded], REPLAY_STATE_BYTES};
  const Animation::StateRecord newer{pair()[1]->actorStates[recorded], REPLAY_STATE_BYTES};
  return Animation::STATE_replaySample(pose, static_cast<uint32_t>(actor.Skeleton()), older, &newer, Alpha(),
                                       actor.HandleCache(), actor.Context(), allParts, poseBlendValue);
}

const ReplaySample& ReplayManager::Sample() {
  if (!Valid()) return sample_;
  const ReplayFrame& a = *pair()[0];
  const ReplayFrame& b = *pair()[1];
  float alpha = Alpha();
  // A cut inside the pair holds the older state, and a pair that starts on a cut shows the newer
  // one; with both marked the newer wins. This stops all the blending below, not just the
  // camera's.
  if (b.cut) alpha = 0.0f;
  if (a.cut) alpha = 1.0f;
  // The alpha alone cannot tell that the pair has moved on, so code that steps or refills the pair
  // has to clear sampleValid_.
  if (sampleValid_ && std::fabs(sampleAlpha_ - alpha) < 1.0e-7f) return sample_;
  ReplaySample& s = sample_;
  auto mix3 = [&](const float* x, const float* y, float* out) {
    for (int32_t k = 0; k < 3; ++k) out[k] = lerp(x[k], y[k], alpha);
  };
  mix3(a.ballPosition, b.ballPosition, s.ballPosition);
  // A quaternion and its negative are the same rotation. Flipping the newer one when the dot
  // product is negative blends along the shorter way, and the result is then scaled back to unit
  // length.
  const float sign =
      a.ballRotation[0] * b.ballRotation[0] + a.ballRotation[1] * b.ballRotation[1] +
                  a.ballRotation[2] * b.ballRotation[2] + a.ballRotation[3] * b.ballRotation[3] <
              0.0f
          ? -1.0f
          : 1.0f;
  float len = 0.0f;
  for (int32_t k = 0; k < 4; ++k) {
    s.ballRotation[k] = lerp(a.ballRotation[k], sign * b.ballRotation[k], alpha);
    len += s.ballRotation[k] * s.ballRotation[k];
  }
  len = std::sqrt(len);
  if (len > 0.0f)
    for (float& c : s.ballRotation) c /= len;
  const int32_t counts[2] = {static_cast<int32_t>(a.flags & 15u), static_cast<int32_t>((a.flags >> 4) & 15u)};
  for (int32_t side = 0; side < 2; ++side) {
    float (*out)[3] = side == 0 ? s.homePositions : s.awayPositions;
    for (int32_t k = 0; k < counts[side] && k < 11; ++k) {
      int32_t slot = playerSlotMap_[11 * side + k];
      // A mapped slot must stay within its own side (0-10 or 11-21); anything else falls back to
      // the unmapped slot.
      if (slot < 11 * side || slot >= 11 * side + 11) slot = 11 * side + k;
      mix3(a.actorPositions[slot], b.actorPositions[slot], out[k]);
    }
  }
  mix3(a.actorPositions[22], b.actorPositions[22], s.refereePosition);
  s.ballStateA = static_cast<int32_t>((a.flags >> 8) & 15u);
  s.ballStateB = static_cast<int32_t>((a.flags >> 12) & 15u);
  const uint32_t holder = b.flags >> 16;
  s.holderPresent = (holder & 0x40u) ? 1 : 0;
  // Side 0 is also the answer when nobody holds the ball, so read holderPresent first. The holder
  // comes from the newer state, the ball's state values from the older.
  s.holderSide = s.holderPresent && !(holder & 0x200u) ? 1 : 0;
  std::memcpy(s.netState, a.netState, sizeof s.netState);
  float v[10];
  // Only the first ten camera values are blended; the view is completed from them afterwards.
  for (int32_t k = 0; k < 10; ++k) v[k] = lerp(a.cameraView[k], b.cameraView[k], alpha);
  CameraView view;
  view.eyeX = v[0], view.eyeY = v[1], view.eyeZ = v[2];
  view.targetX = v[3], view.targetY = v[4], view.targetZ = v[5];
  view.lens = v[6], view.roll = v[7], view.nearPlane = v[8], view.farPlane = v[9];
  view.DeriveAngles();
  view.Repair();
  view.ToFloats(s.cameraView);
  sampleAlpha_ = alpha;
  sampleValid_ = true;
  return s;
}

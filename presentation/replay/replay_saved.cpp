// The saved replay block and the clips of the highlight store: {1, L, frame count}, the newest state
// as a key frame, then L bytes of ring frames, oldest first.
#include <cstring>

#include "presentation/replay/replay_host.h"
#include "presentation/replay/replay_manager.h"

namespace {

constexpr int32_t kHeaderBytes = 12 + static_cast<int32_t>(sizeof(ReplayFrame));
// Reads the size word a ring frame carries in both its first and its last two bytes, so the ring
// can be walked from either end.
int32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
int32_t le32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

int32_t ReplayManager::SavedStateSize() const {
  if (!Valid()) return 0;
  const Ring& r = ring_;
  int32_t bytes = 0;
  if (HasFrames(r)) {
    if (r.head > r.tail) {
      bytes = static_cast<int32_t>(r.head - r.tail);
    } else {
      // Wrapped: the upper part ends with the frame at wrapEnd, so that frame's own size is added.
      // With tail at 600, wrapEnd at 900 holding a 40-byte frame and head at 200, this gives 340 +
      // 200 = 540 bytes.
      bytes = static_cast<int32_t>(r.wrapEnd + le16(r.wrapEnd) - r.tail) + static_cast<int32_t>(r.head - r.start);
    }
  }
  return kHeaderBytes + bytes;
}

int32_t ReplayManager::NewestBytes(int32_t frames, int32_t* count) const {
  const Ring& r = ring_;
  int32_t walked = 0;
  int32_t bytes = 0;
  uint8_t* f = r.head;
  if (HasFrames(r)) {
    // A head at the start of the ring has no frame below it, so the newest one is at wrapEnd;
    // elsewhere its size is read from the two bytes before head.
    uint8_t* at = r.head == r.start ? r.wrapEnd : r.head - le16(r.head - 2);
    while (at && walked < frames) {
      bytes += le16(at);
      ++walked;
      f = at;
      at = Prev(r, at);
    }
  }
  (void)f;
  if (count) *count = ring_.frameCount < frames ? ring_.frameCount : frames;
  return bytes;
}

void ReplayManager::CopyNewest(int32_t bytes, uint8_t* out) const {
  const Ring& r = ring_;
  // Nothing recorded yet (no ring, or no bytes asked for): nothing to copy.
  if (bytes <= 0 || out == nullptr || r.head == nullptr || r.start == nullptr) return;
  const int32_t below = static_cast<int32_t>(r.head - r.start);
  if (bytes <= below) {
    std::memcpy(out, r.head - bytes, static_cast<size_t>(bytes));
    return;
  }
  // With 300 bytes wanted and 200 below head, the older 100 come from the end of the wrapEnd frame
  // and go out first, which keeps the output oldest first.
  const int32_t above = bytes - below;
  uint8_t* top = r.wrapEnd + le16(r.wrapEnd);
  std::memcpy(out, top - above, static_cast<size_t>(above));
  std::memcpy(out + above, r.start, static_cast<size_t>(below));
}

// The destination must have room for SavedStateSize() bytes; nothing is written when the manager
// is not valid.
void ReplayManager::SaveState(uint8_t* destination) {
  if (!Valid()) return;
  const bool moved = playing_ && !highlightPlaying_;
  const float position = position_;
  if (moved) Seek(position_ + 9.0e9f);  // the key frame is the newest state
  const int32_t bytes = SavedStateSize() - kHeaderBytes;
  put32(destination, 1);
  put32(destination + 4, bytes);
  put32(destination + 8, ring_.frameCount);
  std::memcpy(destination + 12, live_[1], sizeof(ReplayFrame));
  const Ring& r = ring_;
  if (bytes > 0) {
    if (r.head > r.tail) {
      std::memcpy(destination + kHeaderBytes, r.tail, static_cast<size_t>(bytes));
    } else {
      const int32_t top = static_cast<int32_t>(r.wrapEnd + le16(r.wrapEnd) - r.tail);
      std::memcpy(destination + kHeaderBytes, r.tail, static_cast<size_t>(top));
      std::memcpy(destination + kHeaderBytes + top, r.start, static_cast<size_t>(bytes - top));
    }
  }
  if (moved) Seek(position);
}

// Runs over the entire block before either caller copies from it, so that their later reads
// through the stored sizes stay in bounds. Bytes beyond the stated length are accepted, and error
// may be null.
bool ReplayManager::CheckBlock(const uint8_t* source, int32_t size, int32_t maxRing, const char** error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (!source || size < kHeaderBytes) return fail("replay block shorter than its header");
  if (le32(source) != 1) return fail("replay block version is not 1");
  const int32_t length = le32(source + 4);
  const int32_t count = le32(source + 8);
  if (length < 0 || (length & 1)) return fail("replay block length is negative or odd");
  if (length > maxRing) return fail("replay block is larger than the replay ring");
  if (length > size - kHeaderBytes) return fail("replay block is cut short");
  const uint8_t* frames = source + kHeaderBytes;
  int32_t at = 0;
  int32_t frameTotal = 0;
  PackedFrame scratch = {};
  while (at < length) {
    if (length - at < 6) return fail("replay frame runs past the block");
    const int32_t t = le16(frames + at);
    if (t < 6 || (t & 1) || t > REPLAY_MAX_RING_FRAME || t > length - at)
      return fail("replay frame size is bad or runs past the block");
    // LoadState and PlayClip find the newest frame through the trailing size, so it must agree
    // with the leading one.
    if (le16(frames + at + t - 2) != t) return fail("replay frame sizes at its two ends differ");
    if (!REPLAY_decodeDelta(frames + at, t, &scratch, true)) return fail("replay frame does not decode");
    at += t;
    ++frameTotal;
  }
  // The count may be one above the ring frames: two frames allow 1 to 3, none allows 0 or 1.
  if (count < 0 || count > frameTotal + 1 || (frameTotal > 0 && count < 1))
    return fail("replay block frame count does not match its frames");
  return true;
}

// Rebuilds the two newest states: pair[1] is the key frame, pair[0] the state before it, reached
// by applying the newest ring frame to a packed copy of the key frame. Without a ring frame both
// are equal.
void ReplayManager::KeyPair(const uint8_t* block, const uint8_t* lastFrame, ReplayFrame* pair[2],
                            PackedFrame packed[2]) {
  std::memcpy(pair[1], block + 12, sizeof(ReplayFrame));
  *pair[0] = *pair[1];
  REPLAY_packFrame(*pair[1], &packed[1]);
  packed[0] = packed[1];
  if (lastFrame) {
    REPLAY_decodeDelta(lastFrame, le16(lastFrame), &packed[0], false);
    REPLAY_unpackFrame(packed[0], pair[0]);
  }
}

bool ReplayManager::LoadState(const uint8_t* source, int32_t size, const char** error) {
  if (!Valid()) {
    if (error) *error = "replays are off";
    return false;
  }
  // A full ring keeps more than one largest frame free in front of its tail.
  const int32_t maxRing = static_cast<int32_t>(ring_.limit - ring_.start);
  // Checked before Stop and the copy, so a refused block leaves playback and ring as they were.
  if (!CheckBlock(source, size, maxRing, error)) return false;
  if (playing_) Stop(-1);
  const int32_t length = le32(source + 4);
  std::memcpy(ring_.start, source + kHeaderBytes, static_cast<size_t>(length));
  ring_.tail = ring_.start;
  ring_.head = ring_.start + length;
  // The frames now lie flat from the start, even if the saved ring had wrapped. An empty block has
  // no trailing size to read.
  ring_.wrapEnd = length ? ring_.head - le16(ring_.head - 2) : ring_.start;
  ring_.frameCount = le32(source + 8);
  packedNewer_ = 1;
  KeyPair(source, length ? ring_.wrapEnd : nullptr, live_, packed_);
  if (ring_.frameCount < 2) packedNewer_ = 1;
  return true;
}

bool ReplayManager::PlayClip(int32_t id, const uint8_t* clip, int32_t size, const int32_t* slotMap) {
  if (!Valid()) return false;
  if (playing_) Stop(-1);
  // A clip gets its own buffer, so the size of the live ring sets no limit. Playback has already
  // been stopped even if the clip is refused here.
  if (!CheckBlock(clip, size, 1 << 30, nullptr)) return false;
  const int32_t length = le32(clip + 4);
  clipBuffer_.reset(new uint8_t[static_cast<size_t>(length > 0 ? length : 2)]);
  std::memcpy(clipBuffer_.get(), clip + kHeaderBytes, static_cast<size_t>(length));
  clipRing_.start = clipRing_.tail = clipBuffer_.get();
  clipRing_.head = clipRing_.limit = clipBuffer_.get() + length;
  clipRing_.wrapEnd = length ? clipRing_.head - le16(clipRing_.head - 2) : clipRing_.start;
  clipRing_.frameCount = le32(clip + 8);
  KeyPair(clip, length ? clipRing_.wrapEnd : nullptr, highlight_, shown_);
  for (int32_t k = 0; k < 22; ++k) {
    const int32_t m = slotMap ? slotMap[k] : k;
    // A mapped slot counts only when it is on the same side, 0 to 10 or 11 to 21: for k = 3, 7 is
    // taken but 14 falls back to 3.
    playerSlotMap_[k] = (m >= 0 && m < 22 && (m < 11) == (k < 11)) ? m : k;
  }
  highlightPlaying_ = true;
  Play(id);
  return true;
}

// The replay recorder: the visible state of the match once per tick into a ring of delta-coded frames,
// played back by seeking, stepping and sampling between two neighbouring states. One instance,
// g_replayManager, behind the flat REPLAY_ calls (replay.h).
#pragma once

#include <cstdint>
#include <memory>

#include "presentation/replay/replay_frame.h"

namespace Animation {
struct Pose;
class ActorAnim;
}  // namespace Animation

// The interpolated state handed out for the current replay position.
struct ReplaySample {
  float homePositions[11][3];
  float awayPositions[11][3];
  float refereePosition[3];
  float ballPosition[3];
  float ballRotation[4];
  int32_t ballStateA, ballStateB;
  int32_t holderPresent, holderSide;
  uint8_t netState[32];
  float cameraView[12];
};

class ReplayManager {
 public:
  // size bytes: four frame records (15200 bytes) and the ring behind them.
  explicit ReplayManager(int32_t size);
  bool Valid() const { return buffer_ != nullptr; }

  void Reset();
  void Tick();
  void SetHold(bool on);
  void MarkDiscontinuity() { discontinuity_ = true; }
  void MarkCut() { cut_ = true; }
  bool IsRecording() const { return !hold_ && !playing_; }
  int32_t LastRecordedTick() const { return lastRecordedTick_; }
  // Recorded states of the live ring (also while a clip plays).
  int32_t FrameCount() const { return ring_.frameCount; }
  // Whether the pair shown holds two captured frames: a highlight's, the ring's, or, while the recorder
  // is held from before its first ring frame (a walk-out before the kick-off), the held pair's own.
  bool PairFilled() const { return highlightPlaying_ || ring_.frameCount > 0 || captures_ >= 2; }

  int32_t Play(int32_t id);
  // Answers the id of the playback that keeps running when id does not match it, else -1.
  int32_t Stop(int32_t id);
  bool IsPlaying() const { return playing_; }
  float Position() const { return position_; }
  // Moves to a tick; true when it lay outside the recording and the position was clamped to its end.
  bool Seek(float time);
  bool SeekRelative(float delta) { return Seek(position_ + delta); }
  bool StepBy(float frames);
  const ReplaySample& Sample();
  float Alpha() const;

  // The records of the pair in use (older, newer) and the slot map, for posing the actors.
  const ReplayFrame& Older() const { return *pair()[0]; }
  const ReplayFrame& Newer() const { return *pair()[1]; }
  const int32_t* PlayerSlotMap() const { return playerSlotMap_; }
  float poseBlendValue = 0.02f;
  // Poses output slot `slot` (players 0..21 through the slot map, 22 the referee) from the two recorded
  // states of the pair in use, blended at Alpha(), with the actor's animation; allParts poses the face
  // and hands too. False (the pose untouched) when the pair holds no recording yet or the slot's states
  // are not ones the animation reads.
  bool PoseSlot(int32_t slot, Animation::Pose* pose, const Animation::ActorAnim& actor, bool allParts) const;

  // ---- The saved replay block: {1, L, frame count}, the newest state, L bytes of ring frames.
  int32_t SavedStateSize() const;
  // Writes the block (SavedStateSize bytes) of the live ring.
  void SaveState(uint8_t* destination);
  // Replaces the live ring by a saved block of size bytes. A block that is not version 1, does not fit
  // the ring or whose frames do not chain exactly to L changes nothing; error then says why.
  bool LoadState(const uint8_t* source, int32_t size, const char** error);

  // ---- Pieces of the ring for the highlight store
  // Bytes of the newest `frames` ring frames and how many states they give (frames + 1 at most).
  int32_t NewestBytes(int32_t frames, int32_t* count) const;
  // Copies those bytes, oldest first, made contiguous.
  void CopyNewest(int32_t bytes, uint8_t* out) const;
  const ReplayFrame& LiveNewer() const { return *live_[1]; }
  // Plays a clip (the same layout as the saved block) out of a buffer the caller keeps alive until Stop.
  // slotMap maps output slots to recorded slots (null: identity).
  bool PlayClip(int32_t id, const uint8_t* clip, int32_t size, const int32_t* slotMap);
  bool HighlightPlaying() const { return highlightPlaying_; }

  // ---- For tests and tools
  int32_t RingBytes() const { return static_cast<int32_t>(ringEnd_ - ringStart_); }
  float OldestTick() const;

 private:
  struct Ring {
    uint8_t* start = nullptr;
    uint8_t* limit = nullptr;
    uint8_t* tail = nullptr;
    uint8_t* head = nullptr;
    uint8_t* wrapEnd = nullptr;
    int32_t frameCount = 0;
  };

  ReplayFrame* const* pair() const {
    if (highlightPlaying_) return highlight_;
    return (playing_ || !hold_) ? live_ : held_;
  }
  ReplayFrame** pair() {
    if (highlightPlaying_) return highlight_;
    return (playing_ || !hold_) ? live_ : held_;
  }
  void Capture(ReplayFrame* frame);
  void Record();
  void WriteRingFrame(const ReplayFrame& older, const ReplayFrame& newer);
  int32_t FrameSize(const uint8_t* f) const;
  uint8_t* Next(const Ring& r, uint8_t* f) const;
  uint8_t* Prev(const Ring& r, uint8_t* f) const;
  bool HasFrames(const Ring& r) const { return r.head != r.tail; }
  Ring& ring() { return highlightPlaying_ ? clipRing_ : ring_; }
  const Ring& ring() const { return highlightPlaying_ ? clipRing_ : ring_; }
  void StepBack();
  void StepForward();
  void Rebuild();
  int32_t ShownTick(int32_t which) const;
  void BeginPlaybackPair();
  // Checks a saved block or clip: version 1, L even and at most maxRing, frames chaining exactly to L,
  // each decoding inside itself, and a count that they can give.
  static bool CheckBlock(const uint8_t* source, int32_t size, int32_t maxRing, const char** error);
  // Sets a pair and its packed forms from a block's key frame and its last ring frame.
  static void KeyPair(const uint8_t* block, const uint8_t* lastFrame, ReplayFrame* pair[2], PackedFrame packed[2]);

  std::unique_ptr<uint8_t[]> buffer_;
  int32_t size_ = 0;
  bool hold_ = false;
  bool discontinuity_ = true;
  bool cut_ = true;
  int32_t lastRecordedTick_ = -1;
  int32_t captures_ = 0;  // frames captured since the reset, counted to 2
  ReplayFrame* live_[2] = {};
  ReplayFrame* held_[2] = {};
  ReplayFrame* highlight_[2] = {};
  std::unique_ptr<ReplayFrame[]> highlightRecords_;
  ReplaySample sample_ = {};
  bool sampleValid_ = false;
  float sampleAlpha_ = -1.0f;

  uint8_t* ringStart_ = nullptr;
  uint8_t* ringEnd_ = nullptr;
  Ring ring_;
  Ring clipRing_;
  std::unique_ptr<uint8_t[]> clipBuffer_;
  PackedFrame packed_[2] = {};
  int32_t packedNewer_ = 0;
  // The packed forms of the pair being shown, so that seeking never repacks a rebuilt record.
  PackedFrame shown_[2] = {};

  bool playing_ = false;
  int32_t playbackId_ = -1;
  float position_ = 0.0f;
  uint8_t* cursor_ = nullptr;
  int32_t playerSlotMap_[22];
  bool highlightPlaying_ = false;
  bool reportedLongState_ = false;
};

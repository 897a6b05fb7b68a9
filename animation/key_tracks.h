// The key-track player: thirteen float channels, each a list of time-stamped keys joined by cubic
// Hermite segments, read from a table sequence of a bank (24-byte entries). The cut-scene camera plays
// one placed at the shot's origin, turned by its heading and mirrored with the shot; keys can carry a
// cue, and advancing reports when one has been passed.
//
// Camera meaning of the channels: 0-2 position, 3-5 point looked at, 6 field of view (radians), 7 roll
// (degrees); 8-12 are the owner's. Time is in ticks. Game thread only.
#pragma once

#include <cstdint>

namespace Animation {

class SequenceTable;

// One key as the bank stores it (read in place over the table entry it is).
struct __attribute__((may_alias)) TrackKey {
  uint16_t time;
  uint16_t unused;
  uint16_t channel;
  uint16_t cue;
  float arriveValue;
  float leaveValue;
  float inSlope;
  float outSlope;
};
static_assert(sizeof(TrackKey) == 24, "a key is one 24-byte table entry");

class KeyTrackPlayer {
 public:
  static constexpr int kChannels = 13;
  // Keys a channel holds; further keys of a channel are ignored.
  static constexpr int kKeysPerChannel = 20;

  // Binds the track set (null: every channel gives its default) and sorts each channel's keys by time,
  // equal times keeping their order in the set; time = 0.
  void Start(const SequenceTable* trackSet, float rotation, const float origin[3], bool mirror);
  // time += dt; true when a cue key lies in (old time, new time].
  bool Advance(float dt);
  // The channel's value at t after mirror, rotation and origin; 0 for a channel outside 0-12.
  float GetValue(int32_t channel, float t);
  // The raw curve value of a channel at t.
  float EvaluateChannel(int32_t channel, float t);
  static float Hermite(const TrackKey* a, const TrackKey* b, float t);
  static float DefaultValue(int32_t channel);

  float Time() const { return m_time; }
  int32_t KeyCount(int32_t channel) const { return channel >= 0 && channel < kChannels ? m_keyCount[channel] : 0; }
  const TrackKey* Key(int32_t channel, int32_t i) const {
    return i >= 0 && i < KeyCount(channel) ? m_keys[channel][i] : nullptr;
  }
  int32_t ValueA() const { return m_valueA; }
  int32_t ValueB() const { return m_valueB; }

 private:
  const SequenceTable* m_trackSet = nullptr;
  float m_time = 0.0f;
  float m_origin[3] = {0.0f, 0.0f, 0.0f};
  float m_rotation = 0.0f;
  uint8_t m_mirror = 0;
  uint8_t m_valid = 0;
  float m_cachedTime = 0.0f;
  float m_values[kChannels] = {};
  int32_t m_keyCount[kChannels] = {};
  const TrackKey* m_keys[kChannels][kKeysPerChannel] = {};
  const TrackKey* m_next[kChannels] = {};
  const TrackKey* m_current[kChannels] = {};
  int32_t m_valueA = 0;
  int32_t m_valueB = 0;
};

}  // namespace Animation

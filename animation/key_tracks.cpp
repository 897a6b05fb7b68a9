/*
 * Evaluates keyed float curves and places the result in the world. Start sorts pointers to the
 * set's keys into per-channel lists, so the set must stay in memory while the player is used.
 * GetValue computes all channels at once through EvaluateChannel, then mirrors, turns and offsets
 * them, and keeps the results for further queries at the same time. Advance moves only the
 * player's own clock and looks for cues; GetValue takes its time from the caller.
 */
#include "animation/key_tracks.h"

#include <cstring>

#include "animation/sequence.h"
#include "platform/math/vmath.h"

namespace Animation {

static_assert(sizeof(SequenceTableEntry) == sizeof(TrackKey), "a table entry is one key");

float KeyTrackPlayer::DefaultValue(int32_t channel) {
  switch (channel) {
    case 1: return 500.0f;
    case 2: return 1000.0f;
    case 6: return 0.785398f;
    case 8: return 0.5f;
    case 9: return 1.0f;
    default: return 0.0f;
  }
}

void KeyTrackPlayer::Start(const SequenceTable* trackSet, float rotation, const float origin[3], bool mirror) {
  m_trackSet = trackSet;
  m_rotation = rotation;
  std::memcpy(m_origin, origin, sizeof(m_origin));
  m_mirror = mirror ? 1 : 0;
  m_time = 0.0f;
  m_valid = 0;
  for (int c = 0; c < kChannels; ++c) {
    m_keyCount[c] = 0;
    m_next[c] = nullptr;
    m_current[c] = nullptr;
  }
  if (trackSet == nullptr) return;
  m_valueA = trackSet->valueA;
  m_valueB = trackSet->valueB;
  if (trackSet->entries == nullptr) return;
  const TrackKey* keys = reinterpret_cast<const TrackKey*>(trackSet->entries);
  for (int32_t i = 0; i < trackSet->entryCount; ++i) {
    const TrackKey* k = &keys[i];
    if (k->channel >= kChannels) continue;
    const int c = k->channel;
    if (m_keyCount[c] >= kKeysPerChannel) continue;
    // Insertion sort; a key moves forward only past keys strictly later than it.
    int at = m_keyCount[c]++;
    // With times 10 and 20 held, a new 10 passes the 20 and stops behind the first 10.
    while (at > 0 && k->time < m_keys[c][at - 1]->time) {
      m_keys[c][at] = m_keys[c][at - 1];
      --at;
    }
    m_keys[c][at] = k;
  }
}

bool KeyTrackPlayer::Advance(float dt) {
  const float old = m_time;
  m_time += dt;
  bool cue = false;
  for (int c = 0; c < kChannels && !cue; ++c) {
    for (int i = 0; i < m_keyCount[c]; ++i) {
      const TrackKey* k = m_keys[c][i];
      const float t = static_cast<float>(k->time);
      // Open at the old time and closed at the new one, so successive steps report a cue on their
      // shared edge once.
      if (k->cue != 0 && old < t && t <= m_time) {
        cue = true;
        break;
      }
    }
  }
  return cue;
}

float KeyTrackPlayer::Hermite(const TrackKey* a, const TrackKey* b, float t) {
  const float ta = static_cast<float>(a->time);
  const float d = static_cast<float>(b->time) - ta;
  const float s = (t - ta) / d;
  const float m0 = d * a->outSlope;
  const float m1 = d * b->inSlope;
  const float delta = b->arriveValue - a->leaveValue;
  // At s = 0 this gives a's leave value and at s = 1 b's arrive value. From 0 to 10 with zero
  // slopes, s = 0.5 gives 0.5 * 0.5 * (30 - 10) = 5.
  return a->leaveValue + s * (m0 + s * ((3.0f * delta - 2.0f * m0 - m1) + s * (m0 + m1 - 2.0f * delta)));
}

float KeyTrackPlayer::EvaluateChannel(int32_t c, float t) {
  if (c < 0 || c >= kChannels) return 0.0f;
  if (m_trackSet == nullptr || m_keyCount[c] == 0) return DefaultValue(c);
  const TrackKey*& cur = m_current[c];
  const TrackKey*& next = m_next[c];
  // The segment found last time usually still holds.
  if (cur == nullptr && next != nullptr) {
    if (t <= next->time) return next->arriveValue;
  } else if (cur != nullptr && next == nullptr) {
    if (cur->time < t) return cur->leaveValue;
  } else if (cur != nullptr && next != nullptr) {
    if (cur->time < t && t <= next->time) return Hermite(cur, next, t);
  }
  const TrackKey* const* keys = m_keys[c];
  const int n = m_keyCount[c];
  if (t <= keys[0]->time) {
    next = keys[0];
    cur = nullptr;
    return keys[0]->arriveValue;
  }
  // Leaves cur on the last key strictly before t and next on the first key at or after it, so two
  // keys at one time never form a zero-length segment for Hermite to divide by.
  for (int i = 0; i < n && keys[i]->time < t; ++i) {
    cur = keys[i];
    next = i + 1 < n ? keys[i + 1] : nullptr;
  }
  return next != nullptr ? Hermite(cur, next, t) : cur->leaveValue;
}

float KeyTrackPlayer::GetValue(int32_t c, float t) {
  if (c < 0 || c >= kChannels) return 0.0f;
  const float dt = t - m_cachedTime;
  if (m_valid && -0.0001f < dt && dt < 0.0001f) {
    m_cachedTime = t;
    return m_values[c];
  }
  for (int i = 0; i < kChannels; ++i) m_values[i] = EvaluateChannel(i, t);
  // Mirroring comes before the turn, while x is still measured in the set's own frame.
  if (m_mirror) {
    m_values[0] = -m_values[0];
    m_values[3] = -m_values[3];
    m_values[7] = -m_values[7];
  }
  if (m_rotation != 0.0f) {
    // Channels 0-2 and 3-5 are two points; each turns about the vertical axis and keeps its
    // height, channel p + 1.
    for (int p = 0; p <= 3; p += 3) {
      const float x = m_values[p], z = m_values[p + 2];
      const float r = MATH_sqrt(x * x + z * z);
      const float h = MATH_atan2(x, z) + m_rotation;
      m_values[p] = r * MATH_sin(h);
      m_values[p + 2] = r * MATH_cos(h);
    }
  }
  for (int i = 0; i < 3; ++i) {
    m_values[i] += m_origin[i];
    m_values[3 + i] += m_origin[i];
  }
  m_cachedTime = t;
  m_valid = 1;
  return m_values[c];
}

}  // namespace Animation

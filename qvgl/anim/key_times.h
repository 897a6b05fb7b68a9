// Key times: which two keys of a compressed animation bracket an animation time, and how far between
// them it lies. A key-time record is: u8 loop, u8 flags (bit 0: the list holds the first key's time),
// u16 K, then K ascending u16 frame times. K = 0 means every frame is a key. With K > 0 and flag bit 0
// clear, key 0 sits at frame 0 unstored and key k at time[k - 1]; with the bit set key k sits at
// time[k]. The owning animation supplies its last frame L; a looping animation repeats every L + 1
// frames. Lookups start from the previous result, so playback costs almost nothing.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QvglAnim {

struct KeyLookup {
  uint16_t key0 = 0;
  uint16_t key1 = 0;
  float fraction = 0.0f;
};

class TimeData {
 public:
  // Checks that the K times lie inside room bytes and strictly ascend (an implicit key 0 needs a first
  // stored time above 0), so that no bracket has zero width.
  static int32_t Bind(const void* record, size_t room, TimeData* out);

  bool Loops() const { return m_loop; }
  bool StoresFirstKey() const { return m_first; }
  uint32_t StoredCount() const { return m_count; }
  uint16_t Time(uint32_t i) const;

  // hint: the key0 of the previous lookup (0 at first use).
  KeyLookup Lookup(float time, uint16_t lastFrame, uint16_t hint) const;

 private:
  int32_t Search(int64_t h, int32_t j) const;

  const uint8_t* m_times = nullptr;
  uint32_t m_count = 0;
  bool m_loop = false;
  bool m_first = false;
};

}  // namespace QvglAnim

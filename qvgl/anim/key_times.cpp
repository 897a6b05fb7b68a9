/*
 * Turns a play time into the two keys around it and a blend fraction. Bind checks a record once
 * and keeps a pointer into it, so the record must outlive the TimeData. Lookup then clamps or
 * wraps the time, lets Search walk to the last stored time not after it, and converts that stored
 * index to a key number, which is one higher when key 0 is implicit.
 */
#include "qvgl/anim/key_times.h"

#include <cmath>

#include "qvgl/anim/pose.h"
#include "qvgl/core/data_image.h"

namespace QvglAnim {

using QvglCore::Load16;

int32_t TimeData::Bind(const void* recordIn, size_t room, TimeData* out) {
  *out = TimeData();
  const uint8_t* r = static_cast<const uint8_t*>(recordIn);
  if (r == nullptr || room < 4) return kPoseDamaged;
  uint32_t k = Load16(r + 2);
  if (room < 4 + 2ull * k) return kPoseDamaged;
  bool first = (r[1] & 1) != 0;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < k; ++i) {
    uint32_t t = Load16(r + 4 + 2 * i);
    // previous starts at 0, standing for the unstored key 0, so a first stored time of 0 passes
    // only with the flag set. The fractions in Lookup divide by these gaps.
    if ((i > 0 || !first) && t <= previous) return kPoseDamaged;
    previous = t;
  }
  out->m_times = r + 4;
  out->m_count = k;
  out->m_loop = r[0] != 0;
  out->m_first = first;
  return 1;
}

uint16_t TimeData::Time(uint32_t i) const { return i < m_count ? Load16(m_times + 2 * i) : 0; }

// The last stored index whose time is at most h, walked from j in either direction (-1 when none).
int32_t TimeData::Search(int64_t h, int32_t j) const {
  // Any starting index gives the same answer, as the times ascend; a near one only shortens the
  // walk.
  int32_t last = static_cast<int32_t>(m_count) - 1;
  if (j > last) j = last;
  if (j < 0) j = 0;
  if (Time(static_cast<uint32_t>(j)) <= h) {
    while (j < last && Time(static_cast<uint32_t>(j + 1)) <= h) ++j;
  } else {
    while (j >= 0 && Time(static_cast<uint32_t>(j)) > h) --j;
  }
  return j;
}

KeyLookup TimeData::Lookup(float time, uint16_t lastFrame, uint16_t hint) const {
  KeyLookup k;
  // Times beyond any animation's reach are held where whole frames are still exact.
  if (std::isnan(time)) time = 0.0f;
  if (time > 8388608.0f) time = 8388608.0f;
  if (time < -8388608.0f) time = -8388608.0f;
  const int64_t L = lastFrame;
  const int64_t d = L + 1;
  int64_t h = static_cast<int64_t>(std::floor(time));

  auto wrap = [&]() {
    if (time < 0) {
      // The division truncates towards zero, so the shift may be a whole period too long, which
      // the next test takes off. With d = 10, -0.5 becomes 9.5, while -10 becomes 10 and then 0.
      time += static_cast<float>((1 - h / d) * d);
      h = static_cast<int64_t>(std::floor(time));
    }
    if (h >= d) {
      int64_t r = h % d;
      time = time - static_cast<float>(h) + static_cast<float>(r);
      h = r;
    }
  };
  // The fraction between key0 and key1 when key 0 is implicit at frame 0.
  auto implicitFraction = [&]() {
    if (k.key0 == 0) return time / static_cast<float>(Time(0));
    float t0 = Time(k.key0 - 1u), t1 = Time(k.key1 - 1u);
    return (time - t0) / (t1 - t0);
  };

  if (m_count == 0) {
    if (m_loop) {
      wrap();
      k.key0 = static_cast<uint16_t>(h % d);
      // The last frame of a loop blends into frame 0.
      k.key1 = static_cast<uint16_t>((k.key0 + 1) % d);
      k.fraction = time - std::floor(time);
    } else if (time < 0) {
    } else if (time >= static_cast<float>(L)) {
      k.key0 = k.key1 = static_cast<uint16_t>(L);
    } else {
      k.key0 = static_cast<uint16_t>(time);
      k.key1 = static_cast<uint16_t>(k.key0 + 1);
      k.fraction = time - static_cast<float>(k.key0);
    }
    return k;
  }

  const int32_t K = static_cast<int32_t>(m_count);
  // With key 0 implicit, key k is stored at index k - 1.
  int32_t start = hint > 0 ? hint - 1 : 0;
  if (m_loop) {
    wrap();
    // With stored times 4 and 10, time 7 gives j = 0, keys 1 and 2 and fraction (7 - 4) / 6 = 0.5;
    // time 2 gives j = -1, keys 0 and 1 and fraction 2 / 4 = 0.5.
    int32_t j = Search(h, start);
    k.key0 = static_cast<uint16_t>(j + 1);
    k.key1 = static_cast<uint16_t>(j + 2);
    if (j + 2 > K) {
      // From the last key back to key 0 of the next period counts as one frame.
      k.key1 = 0;
      k.fraction = time - static_cast<float>(h);
    } else {
      k.fraction = implicitFraction();
    }
    return k;
  }
  if (!m_first) {
    if (time < 0) return k;
    if (time >= static_cast<float>(L)) {
      k.key0 = k.key1 = static_cast<uint16_t>(K);
      return k;
    }
    int32_t j = Search(h, start);
    if (j + 2 > K) {
      // Past the last stored key but before the last frame: hold the last key.
      k.key0 = k.key1 = static_cast<uint16_t>(K);
      return k;
    }
    k.key0 = static_cast<uint16_t>(j + 1);
    k.key1 = static_cast<uint16_t>(j + 2);
    k.fraction = implicitFraction();
    return k;
  }
  // Holding the ends first keeps j within 0 .. K - 2 below, so key j + 1 exists.
  if (time < static_cast<float>(Time(0))) return k;
  if (time >= static_cast<float>(Time(static_cast<uint32_t>(K - 1)))) {
    k.key0 = k.key1 = static_cast<uint16_t>(K - 1);
    return k;
  }
  int32_t j = Search(h, hint);
  k.key0 = static_cast<uint16_t>(j);
  k.key1 = static_cast<uint16_t>(j + 1);
  float t0 = Time(static_cast<uint32_t>(j)), t1 = Time(static_cast<uint32_t>(j + 1));
  k.fraction = (time - t0) / (t1 - t0);
  return k;
}

}  // namespace QvglAnim

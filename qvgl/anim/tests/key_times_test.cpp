/*
 * Checks how a time is turned into two neighbouring keys and a fraction between them. Record
 * builds the raw bytes, TimeData::Bind validates them and Lookup does the search, starting from a
 * hint that may be out of date. The tests cover looping and held tracks, compare hinted with
 * unhinted searches, and feed in records that Bind has to refuse.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qvgl/anim/key_times.h"
#include "qvgl/anim/pose.h"

using namespace QvglAnim;

namespace {

std::vector<uint8_t> Record(bool loop, bool first, std::vector<uint16_t> times) {
  std::vector<uint8_t> r(4 + 2 * times.size());
  r[0] = loop ? 1 : 0;
  r[1] = first ? 1 : 0;
  uint16_t k = static_cast<uint16_t>(times.size());
  std::memcpy(&r[2], &k, 2);
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!times.empty()) std::memcpy(&r[4], times.data(), 2 * times.size());
  return r;
}

TEST(QvglKeyTimes, LookupCases) {
  struct Case {
    const char* what;
    // With first set, the list includes key 0's own time: {2, 5, 9} are keys 0 to 2. Without it
    // key 0 sits at frame 0, so {4, 10} are keys 1 and 2. An empty list without it means a key on
    // every frame.
    bool loop, first;
    std::vector<uint16_t> times;
    // A loop lasts last + 1 frames, the extra one blending the final key back to key 0. With last
    // = 9, 23.5 becomes 3.5 and -0.5 becomes 9.5.
    uint16_t last;
    float time;
    // A hint may change where the search starts but not its result: time 6 in {2, 5, 9} gives keys
    // 1 and 2 with either 0 or 60000.
    uint16_t hint;
    uint16_t key0, key1;
    float fraction;
  } cases[] = {
      {"every frame, looping", true, false, {}, 9, 9.25f, 0, 9, 0, 0.25f},
      {"every frame, looping, negative", true, false, {}, 9, -0.5f, 0, 9, 0, 0.5f},
      {"every frame, looping, later period", true, false, {}, 9, 23.5f, 0, 3, 4, 0.5f},
      {"every frame, held before", false, false, {}, 9, -1.0f, 0, 0, 0, 0.0f},
      {"every frame, held after", false, false, {}, 9, 9.0f, 0, 9, 9, 0.0f},
      {"every frame, between", false, false, {}, 9, 3.75f, 0, 3, 4, 0.75f},
      {"implicit key 0, before the first stored", false, false, {4, 10}, 10, 2.0f, 0, 0, 1, 0.5f},
      {"implicit key 0, between stored", false, false, {4, 10}, 10, 7.0f, 0, 1, 2, 0.5f},
      {"implicit key 0, at the end", false, false, {4, 10}, 10, 10.0f, 0, 2, 2, 0.0f},
      {"implicit key 0, negative", false, false, {4, 10}, 10, -3.0f, 0, 0, 0, 0.0f},
      {"implicit key 0, past the last stored", false, false, {4, 8}, 10, 9.0f, 0, 2, 2, 0.0f},
      {"implicit key 0, looping seam", true, false, {4, 10}, 10, 10.5f, 0, 2, 0, 0.5f},
      {"implicit key 0, looping second period", true, false, {4, 10}, 10, 13.0f, 0, 0, 1, 0.5f},
      {"implicit key 0, looping negative", true, false, {4, 10}, 10, -4.0f, 0, 1, 2, 0.5f},
      {"stored first key, before it", false, true, {2, 5, 9}, 9, 1.0f, 0, 0, 0, 0.0f},
      {"stored first key, between", false, true, {2, 5, 9}, 9, 6.0f, 0, 1, 2, 0.25f},
      {"stored first key, at the last", false, true, {2, 5, 9}, 9, 9.0f, 0, 2, 2, 0.0f},
      {"stale hint above", false, true, {2, 5, 9}, 9, 3.0f, 2, 0, 1, 1.0f / 3.0f},
      {"stale hint far past the list", false, true, {2, 5, 9}, 9, 6.0f, 60000, 1, 2, 0.25f},
      {"stale hint below", false, false, {4, 10, 20, 30}, 30, 25.0f, 0, 3, 4, 0.5f},
      {"stale hint above, implicit key 0", false, false, {4, 10, 20, 30}, 30, 5.0f, 4, 1, 2, 1.0f / 6.0f},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> r = Record(c.loop, c.first, c.times);
    TimeData t;
    ASSERT_EQ(TimeData::Bind(r.data(), r.size(), &t), 1) << c.what;
    KeyLookup k = t.Lookup(c.time, c.last, c.hint);
    EXPECT_EQ(k.key0, c.key0) << c.what;
    EXPECT_EQ(k.key1, c.key1) << c.what;
    EXPECT_FLOAT_EQ(k.fraction, c.fraction) << c.what;
  }
}

TEST(QvglKeyTimes, PlaybackWalksFromTheHint) {
  std::vector<uint8_t> r = Record(true, false, {3, 6, 9, 12});
  TimeData t;
  ASSERT_EQ(TimeData::Bind(r.data(), r.size(), &t), 1);
  uint16_t hint = 0;
  // The period is 15 frames, so the run wraps at 15 and 30, where the carried hint still names key
  // 4 while the answer is key 0.
  for (float time = 0; time < 40; time += 0.5f) {
    KeyLookup k = t.Lookup(time, 14, hint);
    KeyLookup cold = t.Lookup(time, 14, 0);
    EXPECT_EQ(k.key0, cold.key0) << time;
    EXPECT_EQ(k.key1, cold.key1) << time;
    EXPECT_FLOAT_EQ(k.fraction, cold.fraction) << time;
    EXPECT_GE(k.fraction, 0.0f) << time;
    EXPECT_LE(k.fraction, 1.0f) << time;
    hint = k.key0;
  }
}

TEST(QvglKeyTimes, RecordsThatCannotBracketAreRefused) {
  TimeData t;
  // Two keys on the same frame leave an interval of zero length to divide by. A stored 0 after the
  // implicit key 0 is the same case, while {0, 5} passes once the list holds its own first key.
  std::vector<uint8_t> equal = Record(false, true, {2, 2, 5});
  EXPECT_EQ(TimeData::Bind(equal.data(), equal.size(), &t), kPoseDamaged);
  std::vector<uint8_t> zeroAfterImplicit = Record(false, false, {0, 5});
  EXPECT_EQ(TimeData::Bind(zeroAfterImplicit.data(), zeroAfterImplicit.size(), &t), kPoseDamaged);
  std::vector<uint8_t> ok = Record(false, true, {0, 5});
  EXPECT_EQ(TimeData::Bind(ok.data(), ok.size(), &t), 1);
  EXPECT_EQ(TimeData::Bind(ok.data(), ok.size() - 1, &t), kPoseDamaged);  // cut short
  std::vector<uint8_t> big = Record(true, false, {4, 10});
  ASSERT_EQ(TimeData::Bind(big.data(), big.size(), &t), 1);
  // 1e30 exceeds every 64-bit integer, so converting it to a frame number unchecked would be
  // undefined.
  KeyLookup k = t.Lookup(1e30f, 10, 0);  // extreme times stay in range
  EXPECT_LE(k.key0, 2);
  k = t.Lookup(-1e30f, 10, 0);
  EXPECT_LE(k.key0, 2);
}

}  // namespace

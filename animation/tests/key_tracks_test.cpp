#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/key_tracks.h"
#include "animation/sequence.h"

using namespace Animation;

namespace {

struct K {
  uint16_t time, channel, cue;
  float arrive, leave, in, out;
};

// A track set over its own entries.
class Tracks {
 public:
  explicit Tracks(const std::vector<K>& keys) : m_entries(keys.size()) {
    for (size_t i = 0; i < keys.size(); ++i) {
      const TrackKey k = {keys[i].time, 0, keys[i].channel, keys[i].cue, keys[i].arrive, keys[i].leave, keys[i].in,
                          keys[i].out};
      std::memcpy(&m_entries[i], &k, sizeof k);
    }
    m_table.entryCount = static_cast<int32_t>(keys.size());
    m_table.entries = m_entries.data();
    m_table.valueA = 11;
    m_table.valueB = 22;
  }
  const SequenceTable* Get() const { return &m_table; }

 private:
  std::vector<SequenceTableEntry> m_entries;
  SequenceTable m_table;
};

const float kNoOrigin[3] = {0.0f, 0.0f, 0.0f};

TEST(KeyTrackPlayer, ChannelsWithoutKeysGiveTheirDefaults) {
  KeyTrackPlayer p;
  p.Start(nullptr, 0.0f, kNoOrigin, false);
  const float expected[13] = {0, 500, 1000, 0, 0, 0, 0.785398f, 0, 0.5f, 1, 0, 0, 0};
  for (int c = 0; c < 13; ++c) EXPECT_FLOAT_EQ(p.GetValue(c, 3.0f), expected[c]) << c;
  EXPECT_FLOAT_EQ(p.GetValue(13, 3.0f), 0.0f);
}

TEST(KeyTrackPlayer, OneKeyArrivesUpToItsTimeAndLeavesAfter) {
  Tracks t({{10, 4, 0, 1.0f, 2.0f, 0, 0}});
  KeyTrackPlayer p;
  p.Start(t.Get(), 0.0f, kNoOrigin, false);
  for (float at : {0.0f, 10.0f}) EXPECT_FLOAT_EQ(p.EvaluateChannel(4, at), 1.0f) << at;
  EXPECT_FLOAT_EQ(p.EvaluateChannel(4, 10.5f), 2.0f);
  EXPECT_FLOAT_EQ(p.EvaluateChannel(4, 3.0f), 1.0f);  // back before the key after the cache moved on
  EXPECT_EQ(p.ValueA(), 11);
  EXPECT_EQ(p.ValueB(), 22);
}

TEST(KeyTrackPlayer, SegmentsAreHermiteAndKeysAreSortedStably) {
  // Given out of order; the two keys at tick 20 keep their set order, so the second one's leave value
  // starts the last segment.
  Tracks t({{20, 0, 0, 5.0f, 6.0f, 0, 0}, {0, 0, 0, 0.0f, 0.0f, 0.25f, 0.25f}, {20, 0, 0, 7.0f, 8.0f, 0, 0},
            {30, 0, 0, 8.0f, 8.0f, 0, 0}});
  KeyTrackPlayer p;
  p.Start(t.Get(), 0.0f, kNoOrigin, false);
  ASSERT_EQ(p.KeyCount(0), 4);
  EXPECT_EQ(p.Key(0, 1)->arriveValue, 5.0f);
  EXPECT_EQ(p.Key(0, 2)->arriveValue, 7.0f);
  // Hermite with slope 0.25 out of the first and 0 into the second: at s = 0.5 the value is
  // 0 + 0.5 (5 + 0.5 (15 - 10 - 0 + 0.5 (5 - 10))) = 3.125.
  EXPECT_NEAR(p.EvaluateChannel(0, 10.0f), 3.125f, 1e-5f);
  EXPECT_FLOAT_EQ(p.EvaluateChannel(0, 20.0f), 5.0f);
  EXPECT_FLOAT_EQ(p.EvaluateChannel(0, 25.0f), 8.0f);  // the later of the equal keys leaves at 8
  EXPECT_FLOAT_EQ(p.EvaluateChannel(0, 40.0f), 8.0f);
}

TEST(KeyTrackPlayer, ChannelsKeepTwentyKeysAndIgnoreTheRest) {
  std::vector<K> keys;
  for (uint16_t i = 0; i < 25; ++i) keys.push_back({static_cast<uint16_t>(i * 2), 3, 0, float(i), float(i), 0, 0});
  keys.push_back({5, 13, 1, 0, 0, 0, 0});  // no such channel
  Tracks t(keys);
  KeyTrackPlayer p;
  p.Start(t.Get(), 0.0f, kNoOrigin, false);
  EXPECT_EQ(p.KeyCount(3), 20);
  EXPECT_FLOAT_EQ(p.EvaluateChannel(3, 100.0f), 19.0f);
  EXPECT_FALSE(p.Advance(10.0f));  // the cue of the dropped key is not seen
}

TEST(KeyTrackPlayer, MirrorComesBeforeRotationAndOriginAfterBoth) {
  Tracks t({{0, 0, 0, 10.0f, 10.0f, 0, 0}, {0, 2, 0, 0.0f, 0.0f, 0, 0}, {0, 3, 0, 0.0f, 0.0f, 0, 0},
            {0, 5, 0, 4.0f, 4.0f, 0, 0}, {0, 7, 0, 30.0f, 30.0f, 0, 0}});
  const float origin[3] = {100.0f, 1.0f, 200.0f};
  KeyTrackPlayer p;
  p.Start(t.Get(), 0.25f, origin, true);
  // Position (10, _, 0) mirrors to (-10, _, 0), heading -0.25; turned a quarter it points along +Z
  // (turned first and mirrored after, it would point along -Z).
  EXPECT_NEAR(p.GetValue(0, 0.0f), 100.0f, 1e-4f);
  EXPECT_NEAR(p.GetValue(2, 0.0f), 210.0f, 1e-4f);
  // Target (0, _, 4) turns to (4, _, 0).
  EXPECT_NEAR(p.GetValue(3, 0.0f), 104.0f, 1e-4f);
  EXPECT_NEAR(p.GetValue(5, 0.0f), 200.0f, 1e-4f);
  EXPECT_FLOAT_EQ(p.GetValue(7, 0.0f), -30.0f);
  EXPECT_FLOAT_EQ(p.GetValue(1, 0.0f), 501.0f);  // the default plus the origin
}

TEST(KeyTrackPlayer, AdvanceReportsACueAtTheNewTimeButNotAtTheOldOne) {
  Tracks t({{5, 8, 1, 0, 0, 0, 0}, {9, 8, 0, 0, 0, 0, 0}});
  KeyTrackPlayer p;
  p.Start(t.Get(), 0.0f, kNoOrigin, false);
  EXPECT_FALSE(p.Advance(4.0f));
  EXPECT_TRUE(p.Advance(1.0f));   // (4, 5]
  EXPECT_FALSE(p.Advance(5.0f));  // (5, 10]: the cue at 5 is behind, the key at 9 has none
}

TEST(KeyTrackPlayer, ValuesAreCachedPerTime) {
  Tracks t({{0, 6, 0, 0.0f, 0.0f, 1.0f, 1.0f}, {10, 6, 0, 10.0f, 10.0f, 1.0f, 1.0f}});
  KeyTrackPlayer p;
  p.Start(t.Get(), 0.0f, kNoOrigin, false);
  EXPECT_NEAR(p.GetValue(6, 4.0f), 4.0f, 1e-5f);
  EXPECT_NEAR(p.GetValue(6, 4.00005f), 4.0f, 1e-6f);  // within the cache's tolerance
  EXPECT_NEAR(p.GetValue(6, 6.0f), 6.0f, 1e-5f);
}

}  // namespace

// The crossings of a height along the ball's prediction ring: which sample each call gives, its tick,
// the wrap of the ring and the end of the prediction.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ai/team/ball_height_search.h"
#include "match/ball/ball.h"

namespace {

struct Crossing {
  int32_t tick;
  float y;
  bool operator==(const Crossing&) const = default;
};

// The live ball at liveY and the samples' heights from the start slot on (x is the sample's number, so
// a crossing tells which sample it gave); the flags are 100 + the sample's number.
void Predict(int32_t startSlot, float liveY, const std::vector<float>& heights) {
  g_ballSim = BallSim{};
  BallPredictRing& r = g_ballSim.ring;
  r.startSlot = startSlot;
  r.aheadCount = static_cast<int32_t>(heights.size());
  r.lastSlot = heights.empty() ? -1 : (startSlot + r.aheadCount - 1) % BALL_RING_SIZE;
  g_ballSim.livePos = {-1.0f, liveY, 0.0f};
  for (size_t i = 0; i < heights.size(); ++i)
    r.entries[(startSlot + i) % BALL_RING_SIZE] = {static_cast<float>(i), heights[i], 0.0f, static_cast<uint32_t>(100 + i)};
}

std::vector<Crossing> AllCrossings(float height) {
  std::vector<Crossing> out;
  if (!BallHeightSearch::Begin(height)) return out;
  Vec3 point{};
  int32_t tick = 0;
  uint32_t flags = 0;
  while (BallHeightSearch::Next(&point, &tick, &flags)) {
    out.push_back({tick, point.y});
    // The flags travel with the sample given (the live ball carries none).
    EXPECT_EQ(flags, point.x < 0.0f ? 0u : 100u + static_cast<uint32_t>(point.x));
    if (out.size() > 10) break;
  }
  return out;
}

TEST(BallHeightSearch, FindsEachCrossingOnceWithTheNearerSample) {
  const struct Case {
    const char* what;
    int32_t startSlot;
    float liveY;
    std::vector<float> heights;
    std::vector<Crossing> expected;
  } cases[] = {
      {"exactly at the height after one above", 10, 50.0f, {40.0f, 30.0f, 20.0f, 10.0f}, {{3, 20.0f}}},
      {"exactly at the height after one below", 10, 0.0f, {10.0f, 20.0f, 25.0f}, {{2, 20.0f}}},
      {"up through it and down again", 0, 0.0f, {10.0f, 30.0f, 50.0f, 30.0f, 15.0f, 5.0f},
       {{2, 30.0f}, {5, 15.0f}}},
      {"the nearer sample of a crossing between two", 0, 0.0f, {12.0f, 21.0f, 29.0f}, {{2, 21.0f}}},
      {"equally far: the later sample", 0, 0.0f, {10.0f, 30.0f}, {{2, 30.0f}}},
      {"between the live ball and the first sample: the live ball at tick 0", 0, 19.0f, {40.0f}, {{0, 19.0f}}},
      {"wholly above", 7, 100.0f, {90.0f, 80.0f, 70.0f, 60.0f}, {}},
      {"wholly below", 7, 0.0f, {5.0f, 10.0f, 5.0f}, {}},
      {"the ring wraps from 479 to 0", 478, 0.0f, {5.0f, 10.0f, 15.0f, 25.0f, 30.0f}, {{4, 25.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Predict(c.startSlot, c.liveY, c.heights);
    EXPECT_EQ(AllCrossings(20.0f), c.expected);
  }
}

TEST(BallHeightSearch, AtTheEndOfThePredictionItKeepsFailing) {
  Predict(5, 100.0f, {90.0f, 80.0f, 70.0f});
  ASSERT_TRUE(BallHeightSearch::Begin(20.0f));
  Vec3 point{};
  int32_t tick = -7;
  uint32_t flags = 0;
  EXPECT_FALSE(BallHeightSearch::Next(&point, &tick, &flags));
  EXPECT_EQ(tick, -7);  // nothing written
  // The prediction grows: the same search goes on from the last slot and finds the crossing.
  BallPredictRing& r = g_ballSim.ring;
  EXPECT_FALSE(BallHeightSearch::Next(&point, &tick, &flags));
  r.entries[8] = {3.0f, 15.0f, 0.0f, 103u};
  r.lastSlot = 8;
  r.aheadCount = 4;
  ASSERT_TRUE(BallHeightSearch::Next(&point, &tick, &flags));
  EXPECT_EQ(tick, 4);
  EXPECT_EQ(point.y, 15.0f);
}

TEST(BallHeightSearch, NoPredictionNoSearch) {
  Predict(0, 50.0f, {40.0f, 10.0f});
  ASSERT_TRUE(BallHeightSearch::Begin(20.0f));
  Predict(0, 50.0f, {});
  // A failed start ends the search that was running.
  EXPECT_FALSE(BallHeightSearch::Begin(20.0f));
  Vec3 point{};
  int32_t tick = 0;
  uint32_t flags = 0;
  EXPECT_FALSE(BallHeightSearch::Next(&point, &tick, &flags));
  // A start slot outside the ring is no prediction either.
  Predict(0, 50.0f, {40.0f, 10.0f});
  g_ballSim.ring.startSlot = BALL_RING_SIZE;
  EXPECT_FALSE(BallHeightSearch::Begin(20.0f));
}

TEST(BallHeightSearch, ASampleNoLongerPredictedHasNoTick) {
  // The crossing lies in a slot beyond the predicted count (the ring has been consumed since).
  Predict(0, 0.0f, {5.0f, 10.0f, 30.0f});
  g_ballSim.ring.aheadCount = 1;
  ASSERT_TRUE(BallHeightSearch::Begin(20.0f));
  Vec3 point{};
  int32_t tick = 0;
  uint32_t flags = 0;
  EXPECT_FALSE(BallHeightSearch::Next(&point, &tick, &flags));
  EXPECT_EQ(tick, -1);
}

}  // namespace

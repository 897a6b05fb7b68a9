// The rain: how many drops fall, the wrap through the cube's faces, the replay's time base, and settings
// out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "match/core/engine_state.h"
#include "match/tests/match_fixture.h"
#include "scene/core/immediate.h"
#include "scene/match/render_data.h"
#include "scene/stadium/rain.h"
#include "scene/stadium/tests/replay_double.h"

namespace rain_test {

// Drives one rain object directly, without the module's bind and release calls: a test sets the
// drop count, builds, then moves the match tick or the replay position and updates. Cell counts
// and drops must be set before the build. Each drop takes eight floats, the head at 0 and the tail
// at 4, in a cube whose sides run from 0 to 1.
class RainTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(matchtest::GameHeap());
    matchtest::Tunables();
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    const float size[2] = {3360.0f, 5280.0f};
    std::memcpy(g_matchRenderData.pitchGeometry, size, sizeof size);
    g_aiEngine.matchTick = 0;
    ReplayDouble::Install();
    rain.cellsX = 4, rain.cellsY = 2, rain.cellsZ = 4;
  }
  void TearDown() override {
    rain.Free();
    ReplayDouble::Remove();
  }
  void UpdateAt(int32_t tick) {
    g_aiEngine.matchTick = tick;
    rain.Update();
  }
  float* Head(int32_t i) { return &rain.coords[8 * i]; }
  float* Tail(int32_t i) { return &rain.coords[8 * i + 4]; }
  SGSM::RMRain rain;
};

// The number falling is a twentieth of the setting, rounded down: 19 gives 0, 20 gives 1 and 2000
// gives 100, reached in two frames of 50.
TEST_F(RainTest, AFifthOfTheDropsFallAndTheCountMovesByFiftyAFrame) {
  struct Case {
    int32_t drops;
    int32_t afterOne, afterThree;
  } cases[] = {{19, 0, 0}, {20, 1, 1}, {2000, 50, 100}};
  for (const Case& c : cases) {
    rain.drops = c.drops;
    // Building again must restart the count from zero: the last case expects 50 after one frame,
    // not 51.
    ASSERT_TRUE(rain.Build());
    UpdateAt(10);
    EXPECT_EQ(rain.active, c.afterOne) << c.drops;
    UpdateAt(11);
    UpdateAt(12);
    EXPECT_EQ(rain.active, c.afterThree) << c.drops;
    rain.Draw();
    EXPECT_EQ(rain.drawArray->GetLastVertexCount(), 2u * static_cast<uint32_t>(c.afterThree)) << c.drops;
    // A setting changed after the build counts only at the next build.
    rain.drops = 8000;
    // If the new setting were read here, its target of 400 would raise the count.
    UpdateAt(13);
    EXPECT_EQ(rain.active, c.afterThree) << c.drops;
  }
}

TEST_F(RainTest, AHeadLeavingThroughTheFloorComesBackAtTheTopWithItsTail) {
  rain.drops = 20;
  ASSERT_TRUE(rain.Build());
  // Brings the drop in and sets the tick to step from; its coordinates are then overwritten by
  // hand.
  UpdateAt(100);
  ASSERT_EQ(rain.active, 1);
  float* head = Head(0);
  float* tail = Tail(0);
  head[0] = 0.5f, head[1] = 0.001f, head[2] = 0.5f;
  tail[0] = 0.49f, tail[1] = 0.151f, tail[2] = 0.49f;
  const float fall = rain.directions[0].y * rain.speeds[0];  // one tick's step down
  ASSERT_LT(fall, -0.001f);
  UpdateAt(101);
  EXPECT_FLOAT_EQ(head[1], (0.001f + fall) + 1.0f);
  // The tail moves with its head and is not wrapped by itself, so it may lie above 1.
  EXPECT_FLOAT_EQ(tail[1], (0.151f + fall) + 1.0f);
  EXPECT_GT(head[1], 0.9f);
  EXPECT_LT(head[0], 1.0f);  // no other face crossed
}

TEST_F(RainTest, AReplayScrubbedBackUpToSixteenTicksLiftsTheRainALongerJumpHoldsIt) {
  rain.drops = 2000;
  ASSERT_TRUE(rain.Build());
  UpdateAt(500);
  // The count grows per update, not per tick, so a repeated tick reaches 100.
  UpdateAt(500);
  ASSERT_EQ(rain.active, 100);
  ReplayDouble::playing = true;
  ReplayDouble::position = 500.0f;
  rain.Update();
  struct Case {
    float back;
    bool moves;
  } cases[] = {{2.0f, true}, {16.0f, true}, {17.0f, false}, {100.0f, false}};
  for (const Case& c : cases) {
    std::vector<float> before(rain.coords, rain.coords + 8 * rain.active);
    ReplayDouble::position -= c.back;
    rain.Update();
    // After 16 ticks this is 0.8: a drop at 0.1 must simply be higher, while one at 0.5 may pass
    // the top and reappear below 0.8.
    const float rise = c.back * 0.05f;  // the fastest drop's climb
    for (int32_t i = 0; i < rain.active; ++i) {
      const float was = before[8 * i + 1], now = Head(i)[1];
      if (!c.moves) {
        EXPECT_EQ(now, was) << c.back << " drop " << i;
      } else if (was + rise <= 1.0f) {
        EXPECT_GT(now, was) << c.back << " drop " << i;
      } else {
        EXPECT_TRUE(now > was || now < rise) << c.back << " drop " << i;  // up and through the top
      }
    }
  }
}

TEST_F(RainTest, SettingsOutOfRangeBuildNoRain) {
  struct Case {
    int32_t drops, x, y, z;
  } cases[] = {{-1, 4, 2, 4}, {SGSM::RMRain::kMaxDrops + 1, 4, 2, 4}, {2000, 0, 2, 4}, {2000, 4, 65, 4}, {2000, 4, 2, -3}};
  // Update and Draw must also cope with a rain that was never built.
  for (const Case& c : cases) {
    rain.drops = c.drops, rain.cellsX = c.x, rain.cellsY = c.y, rain.cellsZ = c.z;
    EXPECT_FALSE(rain.Build()) << c.drops << " " << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(rain.built, 0);
    EXPECT_EQ(rain.coords, nullptr);
    UpdateAt(5);
    rain.Draw();
    EXPECT_EQ(rain.active, 0);
  }
}

}  // namespace rain_test

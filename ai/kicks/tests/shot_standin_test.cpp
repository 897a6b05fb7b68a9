// The stand-in shot until the shot model exists: it misses its aim by a direction error that grows as the
// shooter's accuracy falls and as an opponent presses him, so that not every shot is on target.
#include <gtest/gtest.h>

#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "match/analysis/stats.h"
#include "match/ball/field.h"
#include "match/squads/team_sheet.h"
#include "match/tests/ball_fixture.h"

namespace {

class StandInShot : public balltest::BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    balltest::MakeTeams();
    shooter_ = TEAM_getPlayer(0, 9);
    ASSERT_NE(shooter_, nullptr);
    // Everybody far from the shot but the shooter; the other side attacks the far goal.
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < 11; ++i) balltest::PlacePlayer(TEAM_getPlayer(side, i), {-1500.0f, 0.0f, -2000.0f});
    GK_resetAll();
  }
  void TearDown() override {
    GK_resetAll();
    AI_destroyTeams();
    BallTest::TearDown();
  }
  // The share of shots on target out of n struck from dz in front of the goal at its middle.
  float OnTarget(int32_t accuracy, bool pressed, int32_t n) {
    shooter_->Entry()->SetMatchAttribute(15, accuracy);
    shooter_->Entry()->SetMatchAttribute(36, accuracy);
    const float goalZ = g_fieldGeometry.halfLength;
    const Vec3 at{0.0f, 0.0f, goalZ - 800.0f};
    balltest::PlacePlayer(shooter_, at);
    balltest::PlacePlayer(TEAM_getPlayer(1, 4), pressed ? Vec3{0.0f, 0.0f, at.z + 100.0f} : Vec3{-1500.0f, 0.0f, 0.0f});
    TeamSheet* sheet = TEAMSHEET_get(0);
    sheet->stats[STAT_SHOTS] = sheet->stats[STAT_SHOTS_ON_TARGET] = 0;
    for (int32_t i = 0; i < n; ++i) {
      BALL_placeAt(&at, false);
      EXPECT_TRUE(SHOT_take(shooter_, 0.0f, 0, 1.0f, 0.0f, 0));
    }
    EXPECT_EQ(sheet->stats[STAT_SHOTS], n);
    return static_cast<float>(sheet->stats[STAT_SHOTS_ON_TARGET]) / static_cast<float>(n);
  }
  AiPlayer* shooter_ = nullptr;
};

TEST_F(StandInShot, MissesGrowWithPoorAccuracyAndPressure) {
  // Aimed at the middle from 800: the posts lie 0.039 turn either side of the aim.
  const struct {
    int32_t accuracy;
    bool pressed;
    float low, high;
  } cases[] = {
      {100, false, 0.6f, 0.9f},  // spread 0.035 turn
      {20, false, 0.4f, 0.75f},  // 0.063
      {20, true, 0.2f, 0.5f},    // about 0.085
  };
  float previous = 1.0f;
  for (const auto& c : cases) {
    const float share = OnTarget(c.accuracy, c.pressed, 400);
    EXPECT_GE(share, c.low) << c.accuracy << (c.pressed ? " pressed" : "");
    EXPECT_LE(share, c.high) << c.accuracy << (c.pressed ? " pressed" : "");
    EXPECT_LT(share, previous) << c.accuracy << (c.pressed ? " pressed" : "");
    previous = share;
  }
}

}  // namespace

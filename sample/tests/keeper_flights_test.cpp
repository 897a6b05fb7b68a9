// The goalkeeper's distribution speeds of the sample's tunables, flown through the engine's own ball
// physics: every throw lands 20 to 30 yards out whatever the random part of its release speed, and a
// punt 45 to 55.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/tests/ball_fixture.h"

namespace {

constexpr float kYard = 48.0f;

class KeeperFlights : public balltest::BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    for (const char* file : {ZEVO_SAMPLE_SOURCES "/archives/ini/match.ini", ZEVO_SAMPLE_SOURCES "/ini/ai.ini"}) {
      std::ifstream in(file, std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      ASSERT_FALSE(text.empty()) << file;
      ASSERT_GT(Mirelin::Instance().ParseText(text.data(), text.size(), nullptr), 0) << file;
    }
    ASSERT_TRUE(BALL_calculateTables());
  }
  static float Key(const char* key) { return static_cast<float>(Mirelin::Instance().GetInt(key)); }
  // Yards from the release to the first landing of a ball let go at that height along +z.
  static float Fly(float speed, float vertical, float height) {
    Kick({0.0f, height, -2000.0f}, {0.0f, vertical, speed});
    for (int32_t t = 0; t < 400; ++t) {
      Ticks(1);
      if (g_ballSim.livePos.y <= g_ballSim.radius + 0.5f && g_ballSim.velocity.y <= 0.0f) break;
    }
    return (g_ballSim.livePos.z + 2000.0f) / kYard;
  }
};

TEST_F(KeeperFlights, ThrowsLandTwentyToThirtyYardsOutAndPuntsFortyFiveToFiftyFive) {
  for (int32_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    const float thrown = Fly(Key("GOALIE_THROW_SPEED") + r, Key("GOALIE_OVERHEAD_THROW_YV"), 90.0f);
    EXPECT_GE(thrown, 20.0f);
    EXPECT_LE(thrown, 30.0f);
    const float hard = Fly(Key("GOALIE_HARD_THROW_SPEED") - r, Key("GOALIE_OVERHEAD_HARD_THROW_YV"), 90.0f);
    EXPECT_GE(hard, 20.0f);
    EXPECT_LE(hard, 30.0f);
  }
  // A punt's random part (up to 3 on its speed, 2 on its vertical speed) spreads it over ten yards: the
  // middle one lands 45 to 55 yards out, the shortest and longest within a yard of that.
  const float middle = Fly(Key("GOALIE_PUNT_SPEED") + 1.5f, Key("GOALIE_PUNT_YV") + 1.0f, 20.0f);
  EXPECT_GE(middle, 45.0f);
  EXPECT_LE(middle, 55.0f);
  for (int32_t r4 = 0; r4 < 4; ++r4) {
    for (int32_t r3 = 0; r3 < 3; ++r3) {
      SCOPED_TRACE(testing::Message() << r4 << " " << r3);
      const float punted = Fly(Key("GOALIE_PUNT_SPEED") + r4, Key("GOALIE_PUNT_YV") + r3, 20.0f);
      EXPECT_GE(punted, 44.0f);
      EXPECT_LE(punted, 56.0f);
    }
  }
}

}  // namespace

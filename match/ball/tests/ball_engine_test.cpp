// The ball inside the running engine: placed at the restarts and moved by the ticks.
#include "match/tests/ball_fixture.h"
#include "match/tests/engine_fixture.h"

namespace {

class BallInEngine : public matchtest::EngineTest {
 protected:
  void SetUp() override {
    balltest::SetBallTunables(tunables_);
    matchtest::EngineTest::SetUp();
    g_ballSim = BallSim{};
  }
};

TEST_F(BallInEngine, KickOffPlacesTheBallAndTicksMoveIt) {
  AI_matchStart();
  EXPECT_EQ(g_ballSim.radius, 6.75f);  // set up at match start
  EXPECT_LT(g_ballSim.gravity, 0.0f);
  AI_halfStart();
  EXPECT_EQ(g_ballSim.livePos.x, 0.0f);
  EXPECT_EQ(g_ballSim.livePos.z, 0.0f);
  EXPECT_EQ(g_aiEngine.cameraFocus, &g_ballSim.livePos);
  StartPlay();
  BALL_startFlight(&g_ballSim.ring, 0.0f, 5.0f, 10.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
  Ticks(20);
  EXPECT_EQ(g_ballSim.flightAge, 20);
  EXPECT_GT(g_ballSim.livePos.z, 150.0f);
  // A free kick moves the ball to its spot.
  const Vec3 spot = {300.0f, 0.0f, -900.0f};
  MATCH_setupFreeKickAt(1, &spot);
  EXPECT_EQ(g_ballSim.livePos.x, 300.0f);
  EXPECT_TRUE(g_ballSim.ballFlags & BALL_BF_PLACED);
}

}  // namespace

// The ball inside the running engine: the engine's steps and queries answered by the ball.
#include "ball_fixture.h"
#include "engine_fixture.h"

namespace {

// Puts the real ball behind the engine's hooks, so steps and queries raised by match flow reach
// the ball code.
class BallInEngine : public matchtest::EngineTest {
 protected:
  void SetUp() override {
    balltest::SetBallTunables(tunables_);
    matchtest::EngineTest::SetUp();
    // The ball is a global, so state from an earlier test would carry over without this.
    g_ballSim = BallSim{};
    BALL_setHooks(nullptr);
    // Static, so the table is still there when the test body runs after SetUp returns.
    static const AiEngineHooks hooks = {
        [](int32_t step, int32_t a, int32_t b) {
          matchtest::Hooks().steps.push_back({step, a});
          BALL_handleStep(step, a, b);
        },
        [](int32_t query, int32_t arg) {
          int32_t out = 0;
          // An integer query the ball declines falls back to the engine's default; declined float
          // and point queries give 0 and null.
          return BALL_answerQueryInt(query, arg, &out) ? out : AI_defaultQueryInt(static_cast<AiQuery>(query));
        },
        [](int32_t query, int32_t arg) {
          float out = 0.0f;
          return BALL_answerQueryFloat(query, arg, &out) ? out : 0.0f;
        },
        [](int32_t query, int32_t arg) -> const Vec3* {
          const Vec3* out = nullptr;
          return BALL_answerQueryPoint(query, arg, &out) ? out : nullptr;
        },
    };
    // Comes after the base SetUp, so hooks installed there cannot replace these.
    AI_setEngineHooks(&hooks);
  }
};

TEST_F(BallInEngine, KickOffPlacesTheBallAndTicksMoveIt) {
  AI_matchStart();
  EXPECT_EQ(g_ballSim.radius, 6.75f);  // set up at match start
  EXPECT_LT(g_ballSim.gravity, 0.0f);
  AI_halfStart();
  EXPECT_EQ(g_ballSim.livePos.x, 0.0f);
  EXPECT_EQ(g_ballSim.livePos.z, 0.0f);
  // Compares addresses: the camera follows the live position itself, not a copy.
  EXPECT_EQ(g_aiEngine.cameraFocus, &g_ballSim.livePos);
  StartPlay();
  // At 10 a tick along z, 20 ticks without drag would cover 200; the bound of 150 leaves room for
  // air resistance.
  BALL_startFlight(&g_ballSim.ring, 0.0f, 5.0f, 10.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
  Ticks(20);
  EXPECT_EQ(AI_queryInt(AI_Q_BALL_FLIGHT_AGE), 20);
  EXPECT_GT(g_ballSim.livePos.z, 150.0f);
  EXPECT_EQ(AI_queryFloat(AI_QF_BALL_HEIGHT), g_ballSim.livePos.y);
  // A free kick moves the ball to its spot.
  const Vec3 spot = {300.0f, 0.0f, -900.0f};
  MATCH_setupFreeKickAt(1, &spot);
  EXPECT_EQ(g_ballSim.livePos.x, 300.0f);
  EXPECT_TRUE(g_ballSim.ballFlags & BALL_BF_PLACED);
}

}  // namespace

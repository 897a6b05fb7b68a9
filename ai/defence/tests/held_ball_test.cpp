// The ball a player holds while no touch of his rolls it: at an outfield holder's feet it moves with him,
// in a keeper's hands it stays with him as placed.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/tests/ball_fixture.h"

namespace {

class HeldBall : public balltest::BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    balltest::MakeTeams();
    g_aiEngine.gameState = AI_GS_IN_PLAY;
  }
  void TearDown() override {
    AI_destroyTeams();
    BallTest::TearDown();
  }
};

// A holder running with the ball is what a tackler, an interception or the keeper's anticipation reads
// ahead of: the prediction must run on with him, not stand where the ball was put this tick.
TEST_F(HeldBall, TheBallAtARunningHoldersFeetMovesWithHim) {
  struct Case {
    const char* name;
    bool keeper;
    Vec3 velocity;  // the holder's, per tick
  };
  const Case cases[] = {
      {"running up the pitch", false, {0.0f, 0.0f, 7.0f}},
      {"running across it", false, {-5.0f, 0.0f, 0.0f}},
      {"standing", false, {0.0f, 0.0f, 0.0f}},
      {"keeper running with it in his hands", true, {0.0f, 0.0f, 4.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AiPlayer* p = c.keeper ? TEAM_get(0)->goalkeeper : TEAM_get(0)->players[6];
    p->actor->position = {100.0f, 0.0f, c.keeper ? -2400.0f : -200.0f};
    p->actor->heading = 0.0f;
    p->actor->velocity = c.velocity;
    Kick({0.0f, g_ballSim.radius, 0.0f}, {0.0f, 0.0f, 1.0f});
    BALL_giveToPlayer(p, true);
    ASSERT_EQ(g_ballSim.holder, p);
    const int32_t serial = g_ballSim.flightSerial;

    BALL_handleFreeBall();
    // One flight a tick, started at his pace: a still one first would only be thrown away.
    EXPECT_EQ(g_ballSim.flightSerial, serial + 1);

    const Vec3 at = g_ballSim.livePos;
    const bool moves = !c.keeper && (c.velocity.x != 0.0f || c.velocity.z != 0.0f);
    const Vec3 want = moves ? c.velocity : Vec3{0.0f, 0.0f, 0.0f};
    EXPECT_NEAR(g_ballSim.velocity.x, want.x, 1e-3f);
    EXPECT_NEAR(g_ballSim.velocity.z, want.z, 1e-3f);
    EXPECT_EQ(g_ballSim.holder, p);
    Vec3 ahead{};
    BALL_getFuturePos(6, true, &ahead);
    const float run = std::hypot(ahead.x - at.x, ahead.z - at.z);
    if (moves) {
      // Ahead along his run, by most of his six ticks' way (a rolling ball slows a little).
      const float along = ((ahead.x - at.x) * c.velocity.x + (ahead.z - at.z) * c.velocity.z) /
                          std::hypot(c.velocity.x, c.velocity.z);
      EXPECT_GT(along, 0.8f * 6.0f * std::hypot(c.velocity.x, c.velocity.z));
    } else {
      EXPECT_LT(run, 1.0f);
    }
  }
}

}  // namespace

// The computer carrier's decision while the team AI is a stand-in: whom he passes to (forward when fresh
// and free, square or back once kept on the ball or closed down, never to a marked man, never past an
// opponent who reaches the lane first, never with an opponent at the ball), the way he dribbles on his
// side's pad stick, and the release of a held pass on the next tick whatever the dribble plays.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/team/tests/team_fixture.h"

namespace {

using teamtest::TeamBrainTest;

class CarrierStandIn : public TeamBrainTest {
 protected:
  void SetUp() override {
    TeamBrainTest::SetUp();
    ACTIONCMD_resetAll();
    // Everyone out of the way in far corners, beyond a pass, the carrier alone in his own half.
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 11; ++i) Place(P(t, i), t == 0 ? -1600.0f + 10.0f * i : 1600.0f - 10.0f * i, t == 0 ? -2550.0f : 2550.0f);
    carrier = P(0, 6);
    Place(carrier, 0.0f, -800.0f);
    GiveBall(carrier);
    g_ballSim.livePos = {0.0f, g_ballSim.radius, -782.0f};
    AiPlayer::SetActionState(carrier, ACTIONSTATE_DRIBBLE, false, 0, 0);
    CARRIER_state(carrier)->touchCount = 3;  // on the ball a while: a pass waits for its release
    g_aiEngine.matchTick = 20000;
  }
  void TearDown() override {
    ACTIONCMD_resetAll();
    TeamBrainTest::TearDown();
  }
  // The carrier has had the ball for `held` ticks.
  void Held(int32_t held) { g_ballSim.gainTick = g_aiEngine.matchTick - held; }
  // Runs his side's controller for a decision's worth of ticks; the kick asked for (its slot), or null.
  const ActionCommandSlot* Decide() {
    for (int i = 0; i < 8; ++i, ++g_aiEngine.matchTick) {
      Team(0)->controller->Update();
      const ActionCommandSlot* s = ActionCommandSlot::Get(carrier);
      if (s && s->active) return s;
    }
    return nullptr;
  }
  // The mate the pass went towards: the one whose bearing from the ball is the request's heading.
  AiPlayer* Target(const ActionCommandSlot* s) {
    AiPlayer* best = nullptr;
    float bestErr = 1.0f;
    for (int i = 1; i < 11; ++i) {
      AiPlayer* q = P(0, i);
      if (q == carrier) continue;
      const Vec3& a = g_ballSim.livePos;
      const Vec3& b = q->actor->position;
      float h = std::atan2(b.x - a.x, b.z - a.z) / 6.28318530718f;
      float err = std::fabs(h - s->commandBody.heading);
      err = std::fmin(err, 1.0f - err);
      if (err < bestErr) {
        bestErr = err;
        best = q;
      }
    }
    return bestErr < 0.01f ? best : nullptr;
  }
  AiPlayer* carrier = nullptr;
};

TEST_F(CarrierStandIn, AFreshFreeCarrierPassesOnlyForwardAndAfterAWhileSquareOrBack) {
  AiPlayer* back = P(0, 3);
  Place(back, 200.0f, -1200.0f);
  Held(20);
  EXPECT_EQ(Decide(), nullptr) << "fresh on the ball with nobody ahead: he dribbles";
  float stick = 0.0f;
  ASSERT_TRUE(VirtualPad::GetStickDirection(0, &stick)) << "the way he dribbles is his pad's stick";
  EXPECT_NEAR(stick, 0.0f, 0.02f) << "straight at the goal he attacks";
  EXPECT_EQ(VirtualPad::GetStickMagnitude(0), 1.0f);
  Held(200);
  const ActionCommandSlot* s = Decide();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, ACTIONCMD_PASS);
  EXPECT_EQ(Target(s), back);
}

TEST_F(CarrierStandIn, NoPassToAMarkedManNorPastAnOpponentReachingTheLaneNorWithOneAtTheBall) {
  AiPlayer* ahead = P(0, 9);
  Place(ahead, 0.0f, -200.0f);
  Held(200);
  struct Case {
    const char* what;
    float x, z;  // where one opponent stands
    bool passes;
  };
  const Case cases[] = {
      {"nobody near", 1500.0f, 2000.0f, true},
      {"behind the carrier, closing him from his own goal's side", 0.0f, -870.0f, true},
      {"beside the lane halfway, within his reach of it", 120.0f, -500.0f, false},
      {"marking the receiver", 60.0f, -150.0f, false},
      {"at the ball", 30.0f, -760.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ACTIONCMD_resetAll();
    // The pass of the case before was never struck: the turn it asked for is over.
    CARRIER_state(carrier)->turnLock = 0;
    Place(P(1, 6), c.x, c.z);
    const ActionCommandSlot* s = Decide();
    if (!c.passes) {
      EXPECT_TRUE(s == nullptr || s->kind != ACTIONCMD_PASS);
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, ACTIONCMD_PASS);
    EXPECT_EQ(Target(s), ahead);
  }
}

TEST_F(CarrierStandIn, TheTeamsControllerReleasesAHeldPassOnItsTickWithoutTheCarriersStep) {
  Place(P(0, 9), 0.0f, -200.0f);
  Held(200);
  const ActionCommandSlot* s = Decide();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->kind, ACTIONCMD_PASS);
  ASSERT_FALSE(ActionCommandSlot::IsArmed(s)) << "the first press waits for its release";
  // A skill move plays now: the carrier's step is not asked, the release still comes.
  carrier->actionState.phase = 5;
  for (int i = 0; i < 2 && !ActionCommandSlot::IsArmed(s); ++i, ++g_aiEngine.matchTick) Team(0)->controller->Update();
  EXPECT_TRUE(ActionCommandSlot::IsArmed(s));
  EXPECT_TRUE(AiPlayer::IsKickQueued(carrier));
}

}  // namespace

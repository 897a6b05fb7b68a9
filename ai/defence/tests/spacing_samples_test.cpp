// The close-body count on animated bodies: every collidable body it looks at is sampled that tick, one
// with nobody near as well as one in a crowd, so that the next tick's ball contact finds last tick's pose
// to sweep from. Two animated bodies stand apart, everybody else in a clump far away.
#include <gtest/gtest.h>

#include "ai/defence/separation.h"
#include "animation/match_actor.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/bodies_fixture.h"
#include "match/tests/match_fixture.h"

namespace {

using Animation::MatchActor;

class SpacingSamples : public bodytest::BodiesTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    testkit::BankImage img;
    img.sequences.push_back(testkit::bankClip("STAND", 40, 0.0f, 0.0f));
    ASSERT_TRUE(OpenBodies(img, 16));
    SPACING_resetAll();
    SPACING_clearCounts();
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < TEAM_PLAYERS; ++i) {
        AiPlayer* q = TEAM_get(side)->players[i];
        q->actor->position = {1500.0f, 0.0f, -2500.0f};
        q->playerCollision = true;
        q->collisionOffUntil = 0;
      }
    alone = Animated(TEAM_get(0)->players[6], {0.0f, 0.0f, 0.0f});
    apart = Animated(TEAM_get(1)->players[6], {300.0f, 0.0f, 0.0f});
  }
  AiPlayer* Animated(AiPlayer* p, Vec3 at) {
    p->actor->position = at;
    p->actor->heading = 0.0f;
    bodies.Animate(p);
    bodies.PlayClip(p, "STAND");
    return p;
  }
  static MatchActor* Actor(AiPlayer* p) { return bodytest::Actor(p); }
  // The body's tick ends: this tick's pose becomes last tick's.
  static void EndTick(AiPlayer* p) { Actor(p)->Update(1.0f, false); }

  AiPlayer* alone = nullptr;
  AiPlayer* apart = nullptr;
};

TEST_F(SpacingSamples, ABodyWithNobodyNearIsSampledForTheNextTick) {
  // A tick that asks nothing of the bodies leaves no pose behind it.
  EndTick(alone);
  EndTick(alone);
  EXPECT_EQ(Actor(alone)->GetPreviousWorldPose(), nullptr);

  SPACING_countTick();
  EndTick(alone);
  EndTick(apart);
  EXPECT_NE(Actor(alone)->GetPreviousWorldPose(), nullptr);
  EXPECT_NE(Actor(apart)->GetPreviousWorldPose(), nullptr);
}

}  // namespace

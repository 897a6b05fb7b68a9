#include <gtest/gtest.h>

#include <cmath>

#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "animation/tests/bank_fixture.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/body_links.h"
#include "match/analysis/notify.h"
#include "match/rules/officials.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/tests/match_fixture.h"
#include "testkit/sequence_bank_writer.h"

namespace {

using Animation::MatchActor;

class BodyLinks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(matchtest::GameHeap());
  }
  void SetUp() override {
    // The bodies step by the engine's state and the ball; other tests leave both behind.
    g_aiEngine = AiEngineState{};
    g_ballSim = BallSim{};
    const testkit::BankImage img = testkit::bankWalkAndRun();
    const char* error = nullptr;
    bank_ = bank_fixture::Open(16, img, &error);
    ASSERT_NE(bank_, nullptr) << (error ? error : "");
  }
  void TearDown() override {
    if (body_.anim != nullptr) BODY_destroyAnimation(body_.anim);
    MATCH_linkBodies(false);
    Animation::g_globalSequenceBank = nullptr;
    bank_fixture::End(bank_);
  }
  // The bank made the game's bank and the bodies linked, then a body record of the fixture's own (top speed
  // 9, acceleration 0.4) animated on it, with a player of its own.
  MatchActor* LinkedBody() {
    Animation::g_globalSequenceBank = bank_;
    MATCH_linkBodies(true);
    body_.anim = BODY_createAnimation();
    body_.maxSpeed = 9.0f;
    body_.acceleration = 0.4f;
    player_.actor = &body_;
    return static_cast<MatchActor*>(body_.anim);
  }
  // The body's animation destroyed by the test itself.
  void DestroyBody() {
    BODY_destroyAnimation(body_.anim);
    body_.anim = nullptr;
  }

  Animation::SequenceBank* bank_ = nullptr;
  PlayerBody body_{};
  AiPlayer player_{};
};

TEST_F(BodyLinks, LinkedBodiesAreActorsThatFollowTheirRecords) {
  Animation::g_globalSequenceBank = bank_;
  MATCH_linkBodies(true);
  ASSERT_TRUE(BODY_animated());
  PlayerBody body{};
  body.anim = BODY_createAnimation();
  ASSERT_NE(body.anim, nullptr);
  MatchActor* actor = static_cast<MatchActor*>(body.anim);
  EXPECT_EQ(actor->GetCurrentSequence(), bank_->FindByName("PLAYER_WALK_MG"));

  const Vec3 at = {10.0f, 0.0f, 20.0f}, target = {50.0f, 3.0f, -5.0f};
  BODY_setPosition(&body, &at);
  EXPECT_FLOAT_EQ(actor->Position()[0], 10.0f);
  EXPECT_FLOAT_EQ(actor->Position()[2], 20.0f);
  BODY_setHeading(&body, 0.25f);
  EXPECT_FLOAT_EQ(actor->wantedFacing, 0.25f);
  BODY_setMoveTarget(&body, &target, 1);
  EXPECT_FLOAT_EQ(actor->moveTarget.x, 50.0f);
  EXPECT_FLOAT_EQ(actor->moveTarget.y, 0.0f);
  EXPECT_EQ(actor->moveTargetMode, 1);

  const uint16_t runLong = BODY_findSequence("RUN_LONG");
  EXPECT_EQ(runLong, 6);
  EXPECT_EQ(BODY_findSequence("NOT_IN_THE_BANK"), SEQUENCE_NONE);
  BODY_resetAnimationLocomotion(body.anim, true, runLong);
  EXPECT_EQ(actor->phaseMoveGroup, bank_->At(6));
  EXPECT_EQ(actor->firstIdle, 1);
  actor->speed = 3.5f;
  EXPECT_FLOAT_EQ(BODY_animationSpeed(body.anim), 3.5f);

  const uint32_t freeBlocks = Animation::g_sequenceInstancePool->FreeCount();
  BODY_destroyAnimation(body.anim);
  EXPECT_GT(Animation::g_sequenceInstancePool->FreeCount(), freeBlocks);
  MATCH_linkBodies(false);
  EXPECT_FALSE(BODY_animated());
  EXPECT_EQ(BODY_findSequence("RUN_LONG"), SEQUENCE_NONE);  // nothing is looked up unlinked
}

TEST_F(BodyLinks, WithoutABankNoBodyIsMade) {
  MATCH_linkBodies(true);
  EXPECT_EQ(BODY_createAnimation(), nullptr);
  MATCH_linkBodies(false);
}

// A linked body is stepped in the match's two halves: the part up to its clip's end early in the tick,
// the rest in the movement pass, which reads the record's speeds and hands back where the body went.
TEST_F(BodyLinks, StepsMoveTheBodyByItsClipsAndStandItWhenAsked) {
  MatchActor* actor = LinkedBody();
  ASSERT_TRUE(BODY_animated());
  ASSERT_NE(actor, nullptr);
  PlayerBody& body = body_;
  body.idlesEnabled = 1;
  AiPlayer* p = &player_;

  const Vec3 start = {0.0f, 0.0f, 0.0f}, target = {0.0f, 0.0f, 2000.0f};
  BODY_setPosition(&body, &start);
  BODY_setMoveTarget(&body, &target, 1);
  BODY_setDesiredSpeed(&body, 1.0f);
  auto tick = [&](int n) {
    for (int i = 0; i < n; ++i) {
      actor->SplitStep(1.0f);
      actor->Update(actor->FirstStep(), true);
      BODY_advancePlayer(p);
    }
  };
  tick(40);
  // The walk clip carries its root 20 units over 20 ticks: the body goes forward by its clips.
  // At 0.4 a tick up to the asked 1.0: about 39 units in 40 ticks.
  EXPECT_GT(body.position.z, 30.0f);
  EXPECT_LT(body.position.z, 45.0f);
  EXPECT_NEAR(body.position.x, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(body.position.z, actor->Position()[2]);
  EXPECT_GT(actor->speed, 0.0f);

  // Asked to stand, it slows to a stop and stays.
  BODY_setDesiredSpeed(&body, 0.0f);
  tick(60);
  EXPECT_FLOAT_EQ(actor->speed, 0.0f);
  const float stood = body.position.z;
  tick(20);
  EXPECT_NEAR(body.position.z, stood, 0.01f);
  EXPECT_FLOAT_EQ(body.velocity.z, 0.0f);

  // Unlinked, the movement pass goes back to the record's own locomotion.
  DestroyBody();
  MATCH_linkBodies(false);
  EXPECT_FALSE(BODY_animated());
}

// While a cut-scene holds the match (the drill pause) a walking player's body is held where it stands,
// and goes on walking from there when the hold ends.
TEST_F(BodyLinks, ACutscenesHoldKeepsAWalkingBodyWhereItStands) {
  MatchActor* actor = LinkedBody();
  ASSERT_NE(actor, nullptr);
  PlayerBody& body = body_;
  AiPlayer* p = &player_;
  p->role = 5;  // an outfield player: no keeper idles
  const Vec3 start = {0.0f, 0.0f, 0.0f}, target = {0.0f, 0.0f, 2000.0f};
  BODY_setPosition(&body, &start);
  BODY_setMoveTarget(&body, &target, 1);
  BODY_setDesiredSpeed(&body, 1.0f);
  // The engine's tick: the early step (skipped for players in the hold), then the movement pass.
  auto tick = [&](int n) {
    for (int i = 0; i < n; ++i) {
      if (!(g_aiEngine.engineFlags & AI_EF_DRILL_PAUSE)) {
        actor->SplitStep(1.0f);
        actor->Update(actor->FirstStep(), true);
      }
      PLAYER_updateBody(p);
      ++g_aiEngine.matchTick;
    }
  };
  tick(40);
  const Vec3 walked = body.position;
  ASSERT_GT(walked.z, 30.0f);
  g_aiEngine.engineFlags |= AI_EF_DRILL_PAUSE;
  tick(300);
  EXPECT_FLOAT_EQ(body.position.z, walked.z);
  EXPECT_FLOAT_EQ(actor->Position()[2], walked.z);
  g_aiEngine.engineFlags &= ~AI_EF_DRILL_PAUSE;
  tick(20);
  EXPECT_GT(body.position.z, walked.z + 5.0f) << "after the hold the body walks on";
}

// A player told to face a point: his animated body takes it as its wanted facing and turns to it over
// ticks, settling within 1/24 turn; a body record alone faces it at once.
TEST_F(BodyLinks, FacingAPointSettlesOverTicks) {
  MatchActor* actor = LinkedBody();
  ASSERT_NE(actor, nullptr);
  PlayerBody& body = body_;
  AiPlayer* p = &player_;
  const Vec3 at = {0.0f, 0.0f, 0.0f}, east = {100.0f, 0.0f, 0.0f};
  BODY_setPosition(&body, &at);
  BODY_setMoveTarget(&body, &at, 1);
  EXPECT_TRUE(PLAYER_isFacingSettled(p));

  PLAYER_facePoint(p, &east);
  EXPECT_FLOAT_EQ(actor->wantedFacing, 0.25f);
  EXPECT_FALSE(PLAYER_isFacingSettled(p));
  int ticks = 0;
  for (; ticks < 200 && !PLAYER_isFacingSettled(p); ++ticks) {
    actor->SplitStep(1.0f);
    actor->Update(actor->FirstStep(), true);
    BODY_advancePlayer(p);
  }
  EXPECT_GT(ticks, 1);
  EXPECT_LT(ticks, 200);

  DestroyBody();
  const Vec3 south = {0.0f, 0.0f, -50.0f};
  PLAYER_facePoint(p, &south);
  EXPECT_FLOAT_EQ(std::fabs(body.heading), 0.5f);
  EXPECT_TRUE(PLAYER_isFacingSettled(p));
  PLAYER_facePoint(nullptr, &south);
  EXPECT_TRUE(PLAYER_isFacingSettled(nullptr));
}

// The referee's body is stepped by its clips when the early step asked for it, and rests otherwise.
TEST_F(BodyLinks, AnOfficialsBodyMovesOnlyInTicksItWasSteppedFor) {
  ASSERT_NE(LinkedBody(), nullptr);
  PlayerBody& body = body_;
  const Vec3 start = {0.0f, 0.0f, 0.0f}, target = {0.0f, 0.0f, 2000.0f};
  BODY_setPosition(&body, &start);
  BODY_setMoveTarget(&body, &target, 1);
  BODY_setDesiredSpeed(&body, 1.0f);
  PlayerBody* saved = g_referee.body;
  g_referee.body = &body;
  for (int i = 0; i < 20; ++i) {
    MATCH_advanceBodies(1, true, true, false);
    OFFICIALS_stepBody(&body);
  }
  const float moved = body.position.z;
  EXPECT_GT(moved, 10.0f);
  for (int i = 0; i < 5; ++i) {
    MATCH_advanceBodies(1, true, false, true);
    OFFICIALS_stepBody(&body);
  }
  EXPECT_FLOAT_EQ(body.position.z, moved);
  g_referee.body = saved;
}

// An official's body record is made by the officials' own code, not by the players' movement pass that sets
// a player's acceleration every tick: asked to run, it must still gather speed and leave its place.
TEST_F(BodyLinks, AnOfficialsOwnBodyGathersSpeedTowardsItsTarget) {
  Animation::g_globalSequenceBank = bank_;
  MATCH_linkBodies(true);
  PlayerBody* body = OFFICIALS_createBody();
  ASSERT_NE(body, nullptr);
  ASSERT_NE(body->anim, nullptr);
  const Vec3 start = {0.0f, 0.0f, 0.0f}, target = {0.0f, 0.0f, 2000.0f};
  BODY_setPosition(body, &start);
  BODY_setMoveTarget(body, &target, 1);
  BODY_setDesiredSpeed(body, 1.0f);
  PlayerBody* saved = g_referee.body;
  g_referee.body = body;
  for (int i = 0; i < 20; ++i) {
    MATCH_advanceBodies(1, true, true, false);
    OFFICIALS_stepBody(body);
  }
  EXPECT_GT(body->position.z, 10.0f);
  EXPECT_GT(OFFICIALS_bodySpeed(body), 0.5f);
  g_referee.body = saved;
  OFFICIALS_destroyBody(body);
}

}  // namespace

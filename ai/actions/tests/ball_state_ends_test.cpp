// Where a carrier's ball state begins and ends on an animated body: a dribble started from a clip's end
// motion runs along the motion's offset when the motion is the dribble's own stride; leaving the ball
// counts the offside whistle's state as play and a shoot-out kick in flight as none; the one-two's passer
// sets off on his run as he lets the ball go.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/interface.h"
#include "ai/actions/moves/dribble_moves.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_state.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/team/set_play.h"
#include "animation/match_actor.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/tests/bodies_fixture.h"

namespace {

float Wrapped(float a) { return a - std::floor(a + 0.5f); }

class BallStateEnds : public bodytest::BodiesTest {
 protected:
  // The clips first (index order is by kind), then "walk", "walk_blend" and the groups from index 3 on.
  static constexpr uint16_t kDribbleGroup = 7, kQuickGroup = 8, kPhaseGroup = 6;

  void SetUp() override {
    BallTest::SetUp();
    testkit::BankImage img;
    // Clips whose end motions start a move group at 6.0 with a move-turn.
    struct End {
      const char* name;
      uint16_t group;
      float turn;
    };
    for (const End& e : {End{"TO_DRIBBLE", kDribbleGroup, 0.125f}, End{"TO_QUICK", kQuickGroup, -0.1f},
                         End{"TO_PHASE", kPhaseGroup, 0.125f}}) {
      testkit::BankSequence clip = testkit::bankClip(e.name, 20, 0.0f, 40.0f);
      clip.motion = testkit::bankMoveStart(6.0f, e.turn, 0.0f);
      clip.motion.targetIndex = e.group;
      img.sequences.push_back(clip);
    }
    bodytest::AddWalkingGroups(img, {"PLAYER_WALK_MG", "PHASE_MOVEGROUP", "DRIBBLE_MOVEGROUP_05",
                                     "DRIBBLE_MOVEGROUP_QUIVERO_05"});
    ASSERT_TRUE(OpenBodies(img, 16));
    ASSERT_EQ(Named("DRIBBLE_MOVEGROUP_05"), bank->At(kDribbleGroup));
    DRIBBLE_initTouchMoves(bank);
    ACTIONCMD_resetAll();
    SetPlayState::Reset();
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    PlaceEverybody({2000.0f, 0.0f, 2000.0f});
    p = TEAM_get(0)->players[6];
    p->actor->position = {0.0f, 0.0f, -20.0f};
    a = bodies.Animate(p);
    ASSERT_NE(a, nullptr);
  }
  void TearDown() override {
    SetPlayState::Reset();
    ACTIONCMD_resetAll();
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    g_teamTouchTick[0] = g_teamTouchTick[1] = -1;
    g_ballSim.lastToucher = nullptr;
    if (p != nullptr) CARRIER_state(p)->touchTick = 0;
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    BodiesTest::TearDown();
    DRIBBLE_clearTouchMoves();
  }
  // In DRIBBLE with the ball nobody else contests.
  BallCarrierState* Dribbling() {
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
    AiPlayer::SetActionState(p, ACTIONSTATE_DRIBBLE, false, 0, 0);
    p->actionState.phase = 1;
    BallCarrierState* s = CARRIER_state(p);
    s->touchSerial = g_ballSim.flightSerial;
    s->contestingPlayer = -1;
    return s;
  }
  AiPlayer* p = nullptr;
  Animation::MatchActor* a = nullptr;
};

// The offset of a move group's end motion is its direction of travel from the facing. A dribble started
// from one of the dribble strides travels along it and keeps the facing through the offset it remembers;
// any other group's offset (and no record) leaves the dribble along the facing.
TEST_F(BallStateEnds, ADribbleFromTheDribbleStridesEndMotionTravelsAlongItsOffset) {
  struct Case {
    const char* clip;  // null: no record
    float turn;        // the dribble's travel from the facing
  };
  for (const Case& c : {Case{"TO_DRIBBLE", 0.125f}, Case{"TO_QUICK", -0.1f}, Case{"TO_PHASE", 0.0f},
                        Case{nullptr, 0.0f}}) {
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
    a->SetHeading(0.3f);
    const Animation::MoveGroupMotionTarget* end =
        c.clip != nullptr ? Animation::AsMoveGroupTarget(Named(c.clip)->GetMotionTarget()) : nullptr;
    if (c.clip != nullptr) ASSERT_NE(end, nullptr) << c.clip;
    DribbleInstance* d = DRIBBLE_start(p, 6.0f, 0.0f, nullptr, end);
    ASSERT_NE(d, nullptr);
    const char* name = c.clip != nullptr ? c.clip : "none";
    EXPECT_NEAR(Wrapped(d->heading - 0.3f - c.turn), 0.0f, 1e-5f) << name;
    EXPECT_NEAR(d->headingOffset, -c.turn, 1e-6f) << name;
    ASSERT_TRUE(d->runInstance) << name;
    EXPECT_NEAR(Wrapped(d->runInstance->GetHeading() - 0.3f), 0.0f, 1e-5f) << name;
  }
}

// Leaving the ball in play he plays on (a released ball: RELEASE_BALL); outside it he idles. The offside
// whistle's state counts as play, a shoot-out kick in flight does not.
TEST_F(BallStateEnds, LeavingTheBallIdlesOutsideStates9And11) {
  struct Case {
    int32_t gameState;
    bool idles;
  };
  for (const Case& c : {Case{AI_GS_IN_PLAY, false}, Case{AI_GS_SETPIECE_B, false}, Case{AI_GS_LATE_PLAY, true},
                        Case{AI_GS_STOPPAGE, true}}) {
    Dribbling();
    g_aiEngine.gameState = c.gameState;
    AiPlayer::LeaveBallState(p, 1, 0);
    EXPECT_EQ(p->actionState.state == ACTIONSTATE_IDLE_WALK, c.idles) << c.gameState;
    EXPECT_NE(p->actionState.state, ACTIONSTATE_DRIBBLE) << c.gameState;
  }
}

// The one-two's passer leaving the ball while his pass is on its way goes straight into his run to the
// play's target (in PHASE_MOVE even when the target is too near for a run order); after a struck ball his
// body may not touch it for 3 ticks. Anyone else, or the same passer before the play's pass, is released.
TEST_F(BallStateEnds, TheOneTwosPasserSetsOffOnHisRunAsHeLetsTheBallGo) {
  SetPlayState* play = SetPlayState::Instance();
  struct Case {
    bool passer;
    int32_t phase;
    float runAhead;  // the run target's distance ahead of him
    int32_t state;
    bool runOrder;
  };
  for (const Case& c : {Case{true, SETPLAY_TO_PARTNER, 400.0f, ACTIONSTATE_PHASE_MOVE, true},
                        Case{true, SETPLAY_TO_PARTNER, 20.0f, ACTIONSTATE_PHASE_MOVE, false},
                        Case{true, SETPLAY_WAIT_PASS, 400.0f, ACTIONSTATE_RELEASE_BALL, false},
                        Case{false, SETPLAY_TO_PARTNER, 400.0f, ACTIONSTATE_RELEASE_BALL, false}}) {
    BallCarrierState* s = Dribbling();
    s->kickStruck = 1;
    s->strikeSequence = 1;
    p->runOrder.active = 0;
    p->contact.ballTouchLockoutTick = 0;
    SetPlayState::Reset();
    play->initiator = c.passer ? p : TEAM_get(0)->players[7];
    play->phase = c.phase;
    const Vec3 target{0.0f, 0.0f, -20.0f + c.runAhead};
    play->runTarget = target;
    AiPlayer::LeaveBallState(p, 1, 0);
    const auto at = ::testing::Message() << c.passer << " " << c.phase << " " << c.runAhead;
    EXPECT_EQ(p->actionState.state, c.state) << at;
    EXPECT_EQ(p->runOrder.active != 0, c.runOrder) << at;
    if (c.runOrder) EXPECT_EQ(p->runOrder.target.z, target.z) << at;
    if (c.state == ACTIONSTATE_PHASE_MOVE) EXPECT_EQ(p->contact.ballTouchLockoutTick, g_aiEngine.matchTick + 3) << at;
  }
}

}  // namespace

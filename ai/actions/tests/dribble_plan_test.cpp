// The dribble's planned moves on an animated body: the planned turn's clip at exactly its tick, a skill
// move's touch taken from its touch event and struck in its phase, the touch-history ring, the carrier
// past his strike's contact frame, the header fall's opponent distance, and the clone that takes over
// what a dribble plays.
#include <gtest/gtest.h>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_plan.h"
#include "ai/kicks/commands/action_commands.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence_channel.h"
#include "animation/tests/bank_fixture.h"
#include "match/analysis/stats.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/body_links.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/match_fixture.h"

namespace {

using Animation::MatchActor;

testkit::BankSequence Clip(const std::string& name, int16_t ticks) {
  return testkit::bankClip(name, ticks, 0.0f, 40.0f);
}

class DribblePlan : public balltest::BallTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(matchtest::GameHeap()); }
  void SetUp() override {
    BallTest::SetUp();
    testkit::BankImage img;
    img.sequences.push_back(Clip("DUMMY_7SP_DRIBBLE_TURN_0", 20));
    img.sequences.push_back(Clip("DUMMY_0SP_DRIBBLE_TURN_0", 24));
    // A strike meeting the ball at tick 8 that ends in a fall of value 2 (the left side).
    testkit::BankSequence strike = Clip("STRIKE", 30);
    strike.events = {testkit::bankIntEvent(27, 8, {testkit::bankFloatBits(0.0f), 20u, 5u}),
                     testkit::bankIntEvent(49, 8, {2u})};
    img.sequences.push_back(strike);
    // A skill move touching the ball at tick 10: 60 along its heading, arriving at tick 22.
    testkit::BankSequence skill = Clip("SKILL", 30);
    skill.events = {testkit::bankIntEvent(27, 10, {testkit::bankFloatBits(0.0f), 20u, 5u}),
                    testkit::bankIntEvent(28, 10, {22u, testkit::bankFloatBits(0.0f), 1u, 60u, 0u, 0u})};
    img.sequences.push_back(skill);
    img.sequences.push_back(Clip("0SP_HEADER_FALL_LSIDE", 40));
    const char* error = nullptr;
    bank = bank_fixture::Open(16, img, &error);
    ASSERT_NE(bank, nullptr) << (error ? error : "");
    Animation::g_globalSequenceBank = bank;
    CONTACTMOVE_initAll();
    balltest::MakeTeams();
    ACTIONCMD_resetAll();
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    g_aiEngine.matchTick = 1000;
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    MATCH_linkBodies(true);
    p = TEAM_get(0)->players[6];
    p->actor->position = {0.0f, 0.0f, -20.0f};
    p->actor->anim = BODY_createAnimation();
    ASSERT_NE(p->actor->anim, nullptr);
    a = static_cast<MatchActor*>(p->actor->anim);
    AiPlayer::SetActionState(p, ACTIONSTATE_DRIBBLE, false, 0, 0);
    p->actionState.phase = 1;
    s = CARRIER_state(p);
    s->touchSerial = g_ballSim.flightSerial;
    s->contestingPlayer = -1;
    // Everybody else well away.
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < 11; ++i)
        if (TEAM_get(side)->players[i] != p) TEAM_get(side)->players[i]->actor->position = {2000.0f, 0.0f, 2000.0f};
  }
  void TearDown() override {
    ACTIONCMD_resetAll();
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    g_teamTouchTick[0] = g_teamTouchTick[1] = -1;
    g_ballSim.lastToucher = nullptr;
    if (s != nullptr) s->touchTick = 0;
    if (p != nullptr && p->actor->anim != nullptr) {
      BODY_destroyAnimation(p->actor->anim);
      p->actor->anim = nullptr;
    }
    MATCH_linkBodies(false);
    AI_destroyTeams();
    CONTACTMOVE_initAll();  // the records forget this bank's sequences
    Animation::g_globalSequenceBank = nullptr;
    bank_fixture::End(bank);
    BallTest::TearDown();
  }
  Animation::Sequence* Named(const char* name) const { return bank->FindByName(name); }
  Animation::SequenceBank* bank = nullptr;
  AiPlayer* p = nullptr;
  MatchActor* a = nullptr;
  BallCarrierState* s = nullptr;
};

TEST_F(DribblePlan, PlannedTurnAtExactlyItsTickByBodyAndBallSpeed) {
  struct Case {
    int32_t turnAhead;
    float bodySpeed;
    const char* clip;  // null: nothing planned
  };
  for (const Case& c : {Case{0, 0.0f, "DUMMY_0SP_DRIBBLE_TURN_0"}, Case{0, 3.0f, "DUMMY_7SP_DRIBBLE_TURN_0"},
                        Case{1, 3.0f, nullptr}}) {
    PLAN_cancel(p, false);
    a->speed = c.bodySpeed;
    g_ballSim.velocity = {0.0f, 0.0f, 0.0f};
    s->turnTick = g_aiEngine.matchTick + c.turnAhead;
    DRIBBLE_startTurn(p);
    EXPECT_EQ(CARRIER_sequence(s->plan.moveSequence), c.clip ? Named(c.clip) : nullptr) << c.turnAhead << " " << c.bodySpeed;
    EXPECT_EQ(s->hasMove, c.clip ? 1 : 0);
  }
  // A ball rolling faster than 1.0 makes it a running turn too; with a kick queued the fake shot is
  // tried instead (none yet) and nothing is planned.
  PLAN_cancel(p, false);
  a->speed = 0.0f;
  g_ballSim.velocity = {0.0f, 0.0f, 2.0f};
  s->turnTick = g_aiEngine.matchTick;
  DRIBBLE_startTurn(p);
  EXPECT_EQ(CARRIER_sequence(s->plan.moveSequence), Named("DUMMY_7SP_DRIBBLE_TURN_0"));
  PLAN_cancel(p, false);
  s->kickQueued = 1;
  DRIBBLE_startTurn(p);
  EXPECT_EQ(s->hasMove, 0);
}

TEST_F(DribblePlan, SkillMoveTouchComesFromItsTouchEventAndIsStruckInItsPhase) {
  a->SetHeading(0.0f);
  ASSERT_TRUE(SKILL_play(p, Named("SKILL"), -1, false, false));
  EXPECT_EQ(a->GetCurrentSequence(), Named("SKILL"));
  const int32_t start = g_aiEngine.matchTick;
  const ContactPlan& pl = s->plan;
  EXPECT_EQ(pl.step, 0);
  EXPECT_EQ(pl.touchTick, start + 10);
  EXPECT_EQ(pl.rollTicks, 12);
  EXPECT_EQ(pl.timedKick, 1);
  EXPECT_NEAR(pl.touchPoint.x, p->Position()->x, 1e-3f);
  EXPECT_NEAR(pl.touchPoint.z, p->Position()->z + 60.0f, 1e-3f);
  p->actionState.phase = 5;
  const int32_t touches = s->touchCount;
  g_aiEngine.matchTick = start + 9;
  DRIBBLE_skillMovePhase(p);
  EXPECT_EQ(s->touchCount, touches);  // not yet
  g_aiEngine.matchTick = start + 10;
  DRIBBLE_skillMovePhase(p);
  EXPECT_EQ(s->touchCount, touches + 1);
  EXPECT_EQ(s->touchSerial, g_ballSim.flightSerial);
  EXPECT_EQ(pl.step, 1);
  AiPlayer* who = nullptr;
  int32_t tick = 0;
  ASSERT_TRUE(BALL_getScheduledTouch(&who, &tick, nullptr));
  EXPECT_EQ(who, p);
  EXPECT_EQ(tick, start + 10 + 12);
}

TEST_F(DribblePlan, TouchRingMarksEachTickOnceAndKeepsTheLast30) {
  const int32_t start = g_aiEngine.matchTick;
  DRIBBLE_recordTouchTick(p);
  DRIBBLE_recordTouchTick(p);  // the same tick: once
  EXPECT_EQ(s->plan.ringCount, 1);
  for (int32_t t = 1; t <= 30; ++t) {
    g_aiEngine.matchTick = start + t;
    DRIBBLE_recordTouchTick(p);
  }
  EXPECT_EQ(s->plan.ringCount, CONTACTPLAN_RING);
  EXPECT_EQ(s->plan.ringStart, 1);
  EXPECT_EQ(s->plan.ringTick[s->plan.ringStart], start + 1);
  EXPECT_EQ(s->plan.ringTick[0], start + 30);
}

TEST_F(DribblePlan, PhaseSixCarrierPastHisContactFrameHasNoBallAtHisFeet) {
  p->actionState.phase = 6;
  a->PlayClip(Named("STRIKE"), 0.0f, 1.0f, 4.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(TEAM_getPlayerWithBallAtFeet(p->team), p);
  a->PlayClip(Named("STRIKE"), 0.0f, 1.0f, 12.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(TEAM_getPlayerWithBallAtFeet(p->team), nullptr);
  p->actionState.phase = 1;
  EXPECT_EQ(TEAM_getPlayerWithBallAtFeet(p->team), p);
}

TEST_F(DribblePlan, AStrikerKeepsTheBallAtHisFeetUntilHisKickIsMade) {
  // Counted out from the strike's start, the loose-ball take-over handed the ball back to him mid-strike
  // and dropped his kick.
  p->actionState.phase = 2;
  s->strikeStarted = s->kickStruck = 1;
  s->kickDone = 0;
  EXPECT_EQ(TEAM_getPlayerWithBallAtFeet(p->team), p);
  s->kickDone = 1;
  EXPECT_EQ(TEAM_getPlayerWithBallAtFeet(p->team), nullptr);
}

TEST_F(DribblePlan, HeaderFallOnlyWithAnOpponentWithin32) {
  p->actionState.phase = 6;
  a->PlayClip(Named("STRIKE"), 0.0f, 1.0f, 9.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
  s->moveContactTick = g_aiEngine.matchTick + 1;
  DRIBBLE_headerFall(p);  // before the contact: nothing
  EXPECT_EQ(p->actionState.state, ACTIONSTATE_DRIBBLE);
  // An opponent 40 away: the ball is simply given up, whatever the draws.
  AiPlayer* o = TEAM_get(1)->players[5];
  o->actor->position = {40.0f, 0.0f, -20.0f};
  g_aiEngine.matchTick = s->moveContactTick;
  DRIBBLE_headerFall(p);
  EXPECT_NE(p->actionState.state, ACTIONSTATE_DRIBBLE);
  EXPECT_NE(a->GetCurrentSequence(), Named("0SP_HEADER_FALL_LSIDE"));
}

TEST_F(DribblePlan, CloneContinuesTheClipWhereItIs) {
  Animation::InstanceRef clip;
  auto* seq = Animation::SEQ_asCanned(Named("SKILL"));
  ASSERT_TRUE(Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(&clip, seq, 0.5f, 7.0f, false));
  Animation::InstanceRef copy;
  SEQINST_clone(clip.Get(), &copy);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetSequence(), seq);
  EXPECT_FLOAT_EQ(copy->GetTime(), 7.0f);
  EXPECT_FLOAT_EQ(copy->Rate(), 0.5f);
  // Taken over from a channel that has finished blending: the clone, started at the channel's root.
  Animation::InstanceRef channel;
  ASSERT_TRUE(Animation::SEQ_makeInstance<Animation::SequenceChannel>(&channel, nullptr));
  auto* c = static_cast<Animation::SequenceChannel*>(channel.Get());
  c->Play(clip, 0.25f, 0.0f, 0, 0);
  const float root[3] = {5.0f, 0.0f, 9.0f};
  c->SetRootState(root);
  Animation::InstanceRef taken;
  SEQINST_takeOverChannel(c, &taken);
  ASSERT_TRUE(taken);
  EXPECT_NE(taken.Get(), clip.Get());
  EXPECT_EQ(taken->GetSequence(), seq);
  EXPECT_FLOAT_EQ(taken->GetRootState()[0], 5.0f);
  EXPECT_FLOAT_EQ(taken->GetRootState()[2], 9.0f);
}

TEST_F(DribblePlan, ClearanceRequestsCountInTheTeamStatistics) {
  AiPlayer* keeper = p->team->goalkeeper;
  ASSERT_NE(keeper, nullptr);
  const int32_t before = TEAMSHEET_get(p->team->index)->stats[STAT_CLEARANCES];
  // A goalkeeper may ask for a clearance outside the ball states; another player may not.
  AiPlayer::SetActionState(keeper, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
  EXPECT_TRUE(AiPlayer::RequestCommand12(keeper, 0.25f));
  EXPECT_FALSE(AiPlayer::RequestCommand12(TEAM_get(0)->players[7], 0.25f));
  EXPECT_EQ(TEAMSHEET_get(p->team->index)->stats[STAT_CLEARANCES], before + 1);
}

}  // namespace

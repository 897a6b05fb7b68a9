// The contact states on two teams with a small bank: the run searches, the release of the ball, the
// contact reactions with their clip choices and clear-path test, the ball-contact clip against a touch,
// the ball-contact moves' take at the contact tick, their miss, the table planner and the poke.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "ai/actions/interface.h"
#include "ai/actions/states/block_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/moves/contact_bins.h"
#include "ai/actions/moves/press.h"
#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/defence/contact_moves.h"
#include "ai/defence/interface.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/players/players.h"
#include "match/tests/bodies_fixture.h"
#include "match/tests/match_fixture.h"

using Animation::Sequence;

namespace {

// ---------------------------------------------------------------------------------------------------
// The searches

TEST(RunSearches, AnArcMayWrapAndItsEndsAreOutside) {
  const struct {
    float from, to, angle;
    bool inside;
  } cases[] = {{0.9f, 0.1f, 0.95f, true}, {0.9f, 0.1f, 0.05f, true}, {0.9f, 0.1f, 0.5f, false},
               {0.9f, 0.1f, 0.9f, false}, {0.9f, 0.1f, 0.1f, false}, {0.2f, 0.4f, 0.3f, true},
               {0.2f, 0.4f, 0.1f, false}, {0.3f, 0.3f, 0.3f, false}};
  for (const auto& c : cases) EXPECT_EQ(ANGLE_inArc(c.from, c.to, c.angle), c.inside) << c.from << " " << c.to << " " << c.angle;
}

class Searches : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    // Everybody else far away.
    for (int32_t t = 0; t < 2; ++t)
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i) TEAM_getPlayer(t, i)->actor->position = {1600.0f, 0.0f, 2600.0f};
    Put(me, ACTIONSTATE_PLAY);
    for (const auto& kv : kFloats) tunables_.SetFloat(kv.first, kv.second);
  }
  static constexpr std::pair<const char*, float> kFloats[] = {
      {"FOS_MAX_ANGLE", 0.125f},         {"FOS_THREAT_DISTANCE_X", 720.0f}, {"FOS_THREAT_DISTANCE_Z", 960.0f},
      {"FS_SPACE_MOD", 1.0f},            {"FS_DISTANCE_MOD", 0.5f},         {"OFL_EVAL_SAFE_DISTANCE", 24.0f},
      {"OFL_SPACE_MOD", 1.0f},           {"OFL_TOWARD_GOAL_MOD", 1.0f},     {"OFL_AVAIL_TIME_MOD", 1.0f},
      {"WING_X_POS", 1200.0f},           {"OFL_THREAT_DISTANCE_X", 480.0f}, {"OFL_THREAT_DISTANCE_Z", 720.0f},
      {"OFL_BOX_THREAT_DISTANCE_X", 240.0f}, {"OFL_BOX_THREAT_GOAL_POST_Z", 864.0f}};
  matchtest::ScopedTunables tunables_{};
};

TEST_F(Searches, TheBoxIsTheGoalLineBetweenTheCorners) {
  const Vec3 centre{0.0f, 0.0f, 0.0f};
  EXPECT_TRUE(FIELD_isHeadingTowardsBox(&centre, 0.0f, 1));
  EXPECT_FALSE(FIELD_isHeadingTowardsBox(&centre, 0.5f, 1));
  EXPECT_TRUE(FIELD_isHeadingTowardsBox(&centre, 0.5f, 0));
  EXPECT_TRUE(FIELD_isHeadingTowardsBox(&centre, -0.5f, 0));
  EXPECT_FALSE(FIELD_isHeadingTowardsBox(&centre, 0.25f, 0));
}

TEST_F(Searches, NobodyInTheWayLeavesTheHeadingAlone) {
  float out = 0.3f;
  EXPECT_EQ(RUN_findFreeDirection(nullptr, me->Position(), 0.0f, &out), -1);
  EXPECT_EQ(RUN_findFreeDirection(me, me->Position(), 0.0f, &out), 0);
  EXPECT_FLOAT_EQ(out, 0.3f);
  // One who stands outside the box or outside the arc is not in the way either.
  AiPlayer* other = TEAM_getPlayer(1, 9);
  other->actor->position = {0.0f, 0.0f, 961.0f};
  EXPECT_EQ(RUN_findFreeDirection(me, me->Position(), 0.0f, &out), 0);
  other->actor->position = {300.0f, 0.0f, 0.0f};
  EXPECT_EQ(RUN_findFreeDirection(me, me->Position(), 0.0f, &out), 0);
}

TEST_F(Searches, APlayerStraightAheadSplitsTheArc) {
  TEAM_getPlayer(1, 9)->actor->position = {0.0f, 0.0f, 400.0f};
  // A second one on the same heading adds no gap.
  TEAM_getPlayer(1, 8)->actor->position = {0.0f, 0.0f, 600.0f};
  float out = 0.3f;
  EXPECT_EQ(RUN_findFreeDirection(me, me->Position(), 0.0f, &out), 1);
  // The two halves are equally wide and equally far from the heading: the first, on the left, wins.
  EXPECT_NEAR(out, 1.0f - 0.0625f, 1e-5f);
  // A busy player, the holder and the last toucher are not in the way.
  TEAM_getPlayer(1, 9)->remainingMoveTicks = 5;
  g_ballSim.holder = TEAM_getPlayer(1, 8);
  EXPECT_EQ(RUN_findFreeDirection(me, me->Position(), 0.0f, &out), 0);
  g_ballSim.holder = nullptr;
}

TEST_F(Searches, WithoutATouchTickAGapScoresByItsWidthAlone) {
  const Vec3 runner{0.0f, 0.0f, 0.0f};
  const Vec3 spot{500.0f, 0.0f, 1000.0f};
  const Vec3 touch{0.0f, 0.0f, 1000.0f};
  // OFL_EVAL_SAFE_DISTANCE x OFL_SPACE_MOD x half gap.
  const float safe = 24.0f;
  EXPECT_FLOAT_EQ(RUN_scoreOffsideGap(me, &runner, &spot, 100.0f, 1.0f / 3456.0f, 0.0f, 0.0f, &touch), safe * 100.0f);
  EXPECT_FLOAT_EQ(RUN_scoreOffsideGap(me, &runner, &spot, 100.0f, 1.0f / 3456.0f, 0.5f, 2.0f, &touch), safe * 100.0f);
  // With a touch tick the spot's way toward the middle and the runner's spare time count as well.
  EXPECT_GT(RUN_scoreOffsideGap(me, &runner, &spot, 100.0f, 1.0f / 3456.0f, 400.0f, 1.0f / 400.0f, &touch),
            safe * 100.0f);
}

TEST_F(Searches, AThroughBallsRunGoesToWhereTheRecordedKickIsMeantToArrive) {
  // A wide runner; the defending side's line 600 up his way; the pass in flight, along the ground (no
  // landing), is to reach a spot 200 beyond that line in 40 ticks. No carrier has a touch scheduled.
  const float dir = AiPlayer::GetAttackDirSign(me);
  me->actor->position = {1300.0f, 0.0f, dir * 200.0f};
  me->team->opponent->offsideLine = dir * 600.0f;
  BallSim& b = g_ballSim;
  b.livePos = {0.0f, 0.0f, 0.0f};
  b.flightSerial = b.recordedFlightSerial = 7;
  b.recordedTarget = {1000.0f, 0.0f, dir * 800.0f};
  b.recordedArrivalTick = g_aiEngine.matchTick + 40;
  const float pace = AiPlayer::GetAttributeScaled(me, 35, false) * 80.0f;
  Vec3 out{};
  RUN_chooseOffsideLineSpot(me, &out);
  EXPECT_FLOAT_EQ(out.z, dir * 800.0f - dir * pace) << "the run is to the kick's spot beyond the line";
  // In another flight that kick is no guide: the run is to the line.
  b.flightSerial = 8;
  RUN_chooseOffsideLineSpot(me, &out);
  EXPECT_FLOAT_EQ(out.z, dir * 600.0f - dir * pace);
}

// ---------------------------------------------------------------------------------------------------
// Reactions, the ball-contact clip and the moves, on animated bodies

class Contacts : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    testkit::BankImage img;
    // The named clips of the reactions, each carrying its player 20 along one heading in 20 ticks; a
    // still clip; the two members of a blended-contact move meeting the ball 100 ahead at ticks 30 and
    // 34; reactions of cell (1, 17): a shin hit of the medium class and an avoiding step, both still.
    img.sequences.push_back(testkit::bankClip("CONTACT_CONSERVATIVE_0SP_HIT_FROM_BEHIND", 20, 0.0f, 20.0f));
    img.sequences.push_back(testkit::bankClip("CONTACT_CONSERVATIVE_0SP_HIT_FROM_FRONT", 20, 0.0f, -20.0f));
    img.sequences.push_back(testkit::bankClip("CONTACT_CONSERVATIVE_7SP_DRIBBLE_HIT_FROM_FRONT", 20, 0.0f, -20.0f));
    img.sequences.push_back(testkit::bankClip("CONTACT_CONSERVATIVE_7_BACK_LEFT_A", 20, -20.0f, 0.0f));
    img.sequences.push_back(testkit::bankClip("STILL", 20, 0.0f, 0.0f));
    testkit::BankSequence a = testkit::bankClip("MOVE_A", 40, 0.0f, 0.0f);
    a.events = {testkit::bankContactEvent(30, 100, 0)};
    testkit::BankSequence b = testkit::bankClip("MOVE_B", 44, 0.0f, 0.0f);
    b.events = {testkit::bankContactEvent(34, 100, 0)};
    img.sequences.push_back(a);
    img.sequences.push_back(b);
    testkit::BankSequence shin = testkit::bankCellClip("REACT_SHIN_MEDIUM", 20, 17, 0x100 | 0x800);
    shin.events = {testkit::bankFloatEvent(20, 0, {0.0f})};
    testkit::BankSequence step = testkit::bankCellClip("AVOID_STEP", 20, 17, 0x10);
    step.events = {testkit::bankFloatEvent(20, 0, {0.0f})};
    img.sequences.push_back(shin);
    img.sequences.push_back(step);
    testkit::BankSequence group = testkit::bankGroup("MOVE", 4, {5, 6});
    group.flags = 0x2;
    img.sequences.push_back(group);
    // A running move group (it never ends) over a walking clip.
    bodytest::AddWalkingGroups(img, {"RUN_MG"});
    // A blended-contact move that meets the ball 100 ahead 6 ticks in (a clip of its own) or 34 ticks in
    // (MOVE_B).
    testkit::BankSequence early = testkit::bankClip("MOVE_EARLY", 16, 0.0f, 0.0f);
    early.events = {testkit::bankContactEvent(6, 100, 0)};
    const auto earlyIndex = static_cast<uint16_t>(img.sequences.size());
    img.sequences.push_back(early);
    testkit::BankSequence soon = testkit::bankGroup("MOVE_SOON", 4, {earlyIndex, 6});
    soon.flags = 0x2;
    img.sequences.push_back(soon);
    // Two touches of a struck ball: one meeting it 60 high 10 ticks in, one meeting it on the ground 40
    // ticks in.
    testkit::BankSequence high = testkit::bankClip("TOUCH_HIGH", 40, 0.0f, 0.0f);
    high.events = {testkit::bankContactEvent(10, 100, 60)};
    img.sequences.push_back(high);
    testkit::BankSequence low = testkit::bankClip("TOUCH_LOW_LATE", 60, 0.0f, 0.0f);
    low.events = {testkit::bankContactEvent(40, 100, 0)};
    img.sequences.push_back(low);
    ASSERT_TRUE(bodies.Open(img, 64));
    bank = bodies.bank;
    other = TEAM_getPlayer(1, 9);
    for (AiPlayer* q : {me, other}) {
      ASSERT_NE(bodies.Animate(q), nullptr);
      q->fatigueFactor = 1.0f;
      q->contact.shotDuelPercent = 100;
      q->contact.lastReactionTick = -1000;
    }
    Put(me, ACTIONSTATE_PLAY);
    Put(other, ACTIONSTATE_PLAY);
    Place(me, 0.0f, 0.0f, 0.0f);
    Place(other, 0.0f, 600.0f, 0.0f);
    g_ballSim.livePos = {0.0f, 0.0f, 1000.0f};
    std::memset(&g_transitionList, 0, sizeof g_transitionList);
    std::memset(&g_contactBins, 0, sizeof g_contactBins);
  }
  void TearDown() override {
    // A contact move that ends in the block state leaves its avoidance stamp for the next test.
    BLOCK_matchStart();
    std::memset(&g_transitionList, 0, sizeof g_transitionList);
    std::memset(&g_contactBins, 0, sizeof g_contactBins);
    bodies.Close();
    g_ballSim.holder = g_ballSim.lastToucher = g_ballSim.animHolder = nullptr;
    TwoTeams::TearDown();
  }
  static Animation::MatchActor* Body(AiPlayer* p) { return bodytest::Actor(p); }
  Sequence* Named(const char* n) const { return bank->FindByName(n); }
  static void Place(AiPlayer* p, float x, float z, float facing) {
    const Vec3 at{x, 0.0f, z};
    BODY_setPosition(p->actor, &at);
    p->actor->heading = facing;
    BODY_setHeading(p->actor, facing);
    Body(p)->SetHeading(facing);
    Body(p)->facing = facing;
  }
  // The outcome of a contact of the other with me: I am the second player.
  ContactOutcome Outcome(int32_t capsule, int32_t myClass) const {
    ContactOutcome o{};
    o.kind = capsule;
    o.first = other;
    o.second = me;
    o.firstClass = 1;
    o.secondClass = myClass;
    return o;
  }
  // One tick of the match for the player's state.
  void Step(AiPlayer* p) {
    ++g_aiEngine.matchTick;
    ++p->actionState.ticksInState;
    if (p->stateUpdateFn != nullptr) p->stateUpdateFn(p);
  }

  bodytest::AnimatedBodies bodies;
  Animation::SequenceBank* bank = nullptr;
  AiPlayer* other = nullptr;
};

TEST_F(Contacts, ABackOffOfASlowPlayerOrAFarOtherBecomesAnAvoid) {
  // Standing (speed 0): no back-off clip; the avoid finds no clear clip (the other is far) and slows.
  CONTACT_enterReaction(me, other, CONTACT_REACT_BACK_OFF, nullptr);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_CONTACT36);
  EXPECT_NE(Body(me)->GetCurrentSequence(), Named("CONTACT_CONSERVATIVE_7_BACK_LEFT_A"));
  // Running at 5 with the other within 144: the back-off clip.
  AiPlayer::SetActionState(me, ACTIONSTATE_PLAY, false, 0, 0);
  Place(other, 0.0f, 144.0f, 0.0f);
  Body(me)->speed = 5.0f;
  CONTACT_enterReaction(me, other, CONTACT_REACT_BACK_OFF, nullptr);
  EXPECT_EQ(Body(me)->GetCurrentSequence(), Named("CONTACT_CONSERVATIVE_7_BACK_LEFT_A"));
  EXPECT_EQ(me->remainingMoveTicks, static_cast<int32_t>(Animation::SEQ_getEndTime(Named("CONTACT_CONSERVATIVE_7_BACK_LEFT_A"))));
}

TEST_F(Contacts, AReactionTakesTheBallAwayAndIsNotRestartedByASecondEntry) {
  g_ballSim.holder = g_ballSim.lastToucher = me;
  const ContactOutcome o = Outcome(10, 0);
  CONTACT_enterReaction(me, other, CONTACT_REACT_HIT, &o);
  EXPECT_EQ(g_ballSim.holder, nullptr);
  EXPECT_EQ(g_ballSim.lastToucher, nullptr);
  // Class 0 for him: no hit clip at all.
  EXPECT_EQ(Body(me)->GetCurrentSequence(), nullptr);
  EXPECT_EQ(me->remainingMoveTicks, 0);
  me->actionState.phase = 2;
  CONTACT_enterReaction(me, other, CONTACT_REACT_BACK_OFF, nullptr);
  EXPECT_EQ(me->actionState.phase, 2);
}

TEST_F(Contacts, ASecondContactSendsTheOtherIntoAReactionOnlyWhenItShakesThePlayerHard) {
  // I avoid the other with our legs touching. Standing, the touch does not shake me (class 0) and he
  // plays on; running into each other at 15 it shakes me hard (class 3) and he reacts as well.
  const struct {
    float closing;
    bool otherReacts;
  } cases[] = {{0.0f, false}, {7.5f, true}};
  for (const auto& c : cases) {
    AiPlayer::SetActionState(me, ACTIONSTATE_PLAY, false, 0, 0);
    AiPlayer::SetActionState(other, ACTIONSTATE_PLAY, false, 0, 0);
    Place(me, 0.0f, 0.0f, 0.0f);
    Place(other, 0.0f, 12.0f, 0.5f);
    me->actor->velocity = {0.0f, 0.0f, c.closing};
    other->actor->velocity = {0.0f, 0.0f, -c.closing};
    int32_t capsule = -1;
    ASSERT_TRUE(CONTACT_legsTouch(other, me, &capsule));
    CONTACT_enterReaction(me, other, CONTACT_REACT_AVOID, nullptr);
    ASSERT_EQ(me->actionState.state, ACTIONSTATE_CONTACT36);
    CONTACT36_checkSecondContact(me);
    EXPECT_EQ(other->actionState.state == ACTIONSTATE_CONTACT36, c.otherReacts) << c.closing;
  }
  me->actor->velocity = other->actor->velocity = {};
}

TEST_F(Contacts, AHitNearTheBallsLineIsTurnedAnEighthOffIt) {
  // The shin hit of the medium class is still: it carries him along his facing (0). The ball travels
  // at 0.05: within an eighth, so the clip is turned to 0.05 - 0.125 (the nearer side).
  g_ballSim.heading = 0.05f;
  const ContactOutcome o = Outcome(10, 2);
  CONTACT_enterReaction(me, other, CONTACT_REACT_HIT, &o);
  ASSERT_EQ(Body(me)->GetCurrentSequence(), Named("REACT_SHIN_MEDIUM"));
  EXPECT_NEAR(ANGLE_wrap(Body(me)->GetTargetHeading() - (0.05f - 0.125f)), 0.0f, 1e-4f);
  // Far from the ball's line it plays at his facing.
  AiPlayer::SetActionState(me, ACTIONSTATE_PLAY, false, 0, 0);
  g_ballSim.heading = 0.3f;
  CONTACT_enterReaction(me, other, CONTACT_REACT_HIT, &o);
  EXPECT_NEAR(ANGLE_wrap(Body(me)->GetTargetHeading()), 0.0f, 1e-4f);
}

TEST_F(Contacts, TheClearPathTestCountsFortyEightAsClear) {
  Sequence* step = Named("AVOID_STEP");
  const struct {
    float otherZ;
    bool clear;
  } cases[] = {{48.0f, true}, {47.0f, false}, {49.0f, false}};
  for (const auto& c : cases) {
    Place(other, 0.0f, c.otherZ, 0.0f);
    EXPECT_EQ(CONTACT_isReactionClear(me, step, other), c.clear) << c.otherZ;
  }
  EXPECT_FALSE(CONTACT_isReactionClear(me, nullptr, other));
}

TEST_F(Contacts, AGoalkeeperLeavesTheReactionForHisPlayState) {
  AiPlayer* keeper = TEAM_getPlayer(0, 0);
  bodies.Animate(keeper);
  CONTACT_enterReaction(keeper, other, CONTACT_REACT_AVOID, nullptr);
  ASSERT_EQ(keeper->actionState.state, ACTIONSTATE_CONTACT36);
  for (int32_t i = 0; i < 60 && keeper->actionState.state == ACTIONSTATE_CONTACT36; ++i) Step(keeper);
  EXPECT_EQ(keeper->actionState.state, ACTIONSTATE_KEEPER_PLAY);
}

// The last toucher at (0, -100) with the ball at the origin, his forced touch heading 0; I stand at
// (x, 200) facing him; the move meets the ball 100 ahead of me at tick 30.
class BallContactPick : public Contacts {
 protected:
  void SetUp() override {
    Contacts::SetUp();
    g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
    g_ballSim.lastToucher = other;
    Place(other, 0.0f, -100.0f, 0.0f);
    g_scheduledTouch.point = {0.0f, 0.0f, 0.0f};
    g_transitionList.count = 1;
    g_transitionList.sequence[0] = static_cast<Animation::BlendedContactSequence*>(Named("MOVE"));
  }
};

TEST_F(BallContactPick, TheMoveMustMeetTheTouchsLineWithin48) {
  // 48 off the line (and the last bit of the turn's rounding) is too far.
  Place(me, 48.001f, 200.0f, 0.5f);
  EXPECT_FALSE(CONTACT_findBallContactMove(me, false, true, false));
  EXPECT_FALSE(CONTACT_pickBallContactMove(me, false, true, false));
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_PLAY);
  me->contact.shotDuelPercent = other->contact.shotDuelPercent = 101;
  Place(me, 47.9f, 200.0f, 0.5f);
  // Asking the choice finds the move and leaves him and both shares as they were.
  EXPECT_TRUE(CONTACT_findBallContactMove(me, false, true, false));
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_PLAY);
  EXPECT_EQ(me->contact.shotDuelPercent, 101);
  EXPECT_EQ(other->contact.shotDuelPercent, 101);
  EXPECT_TRUE(CONTACT_pickBallContactMove(me, false, true, false));
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_FALLEN);
  EXPECT_EQ(me->contact.shotDuelPercent, 50);
  EXPECT_EQ(other->contact.shotDuelPercent, 50);
}

// A forced standing tackle that cannot be planned (the ball 200 away) does not fall back on the
// ball-contact clip the forced choice would pick: he stays on his feet in PLAY.
TEST_F(BallContactPick, AForcedStandingTackleIsAPlannedMoveOrNothing) {
  Place(me, 47.9f, 200.0f, 0.5f);
  ASSERT_TRUE(CONTACT_findBallContactMove(me, false, true, false));
  EXPECT_FALSE(TACKLE_startStandingTackle(me, true));
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_PLAY);
}

TEST_F(BallContactPick, APlayerRunningWithTheTouchNeverPicks) {
  // Facing within a quarter turn of the touch heading (and the ball behind him, as he runs with it).
  Place(me, 0.0f, 200.0f, 0.2f);
  EXPECT_FALSE(CONTACT_pickBallContactMove(me, false, true, false));
  // Without a forced touch the dribbler's queued touch is needed: there is none.
  Place(me, 0.0f, 200.0f, 0.5f);
  EXPECT_FALSE(CONTACT_pickBallContactMove(me, false, false, false));
}

TEST_F(BallContactPick, ABlendedMoveMeetsTheTouchWithTheMemberThatComesAfterIt) {
  // The forced touch is 8 ticks off: the member meeting the ball 6 ticks in is too soon, the one 34 ticks
  // in answers it, and the player lies down for that member's length.
  g_transitionList.sequence[0] = static_cast<Animation::BlendedContactSequence*>(Named("MOVE_SOON"));
  Place(me, 0.0f, 200.0f, 0.5f);
  ASSERT_TRUE(CONTACT_pickBallContactMove(me, false, true, false));
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_FALLEN);
  EXPECT_FLOAT_EQ(static_cast<float>(me->actionState.argA), Animation::SEQ_getEndTime(Named("MOVE_B")));
}

// A move started with a still clip meeting the ball two ticks on.
class ContactMove : public Contacts {
 protected:
  void Start() {
    g_ballSim.livePos = {0.0f, 0.0f, 100.0f};
    const Vec3 at = *me->Position();
    ASSERT_TRUE(CONTACT_startGivenContactMove(me, Named("STILL"), &at, 0.0f, 2));
    ASSERT_EQ(me->actionState.state, ACTIONSTATE_CONTACT35);
  }
};

TEST_F(ContactMove, AtTheContactTickTheBallIsTakenWithin8OfBothPoints) {
  const struct {
    float off;
    bool taken;
  } cases[] = {{7.9f, true}, {8.0f, false}};
  for (const auto& c : cases) {
    AiPlayer::SetActionState(me, ACTIONSTATE_PLAY, false, 0, 0);
    Put(me, ACTIONSTATE_PLAY);
    Start();
    // The ball is off its planned point, the body off its own by as much.
    g_ballSim.livePos.x = c.off;
    me->actor->position.x = c.off;
    Step(me);
    Step(me);
    EXPECT_EQ(CONTACT35_hasTakenBall(me), c.taken) << c.off;
    EXPECT_EQ(me->actionState.phase, 2) << c.off;
  }
}

TEST_F(ContactMove, ALegContactBeforeTheWindowMakesTheMoverReact) {
  // The holder stands 12 in front of my left side, running at 4; my move meets the ball 5 ticks on.
  // Ahead of him (the ball nearer me, in front of me, off my line to him) I have 6 ticks, else 3: a
  // contact 4 ticks early goes on in the first case and sends me into a reaction in the second.
  const struct {
    Vec3 ball;
    bool reacts;
  } cases[] = {{{-30.0f, 0.0f, 0.0f}, false}, {{0.0f, 0.0f, -40.0f}, true}};
  for (const auto& c : cases) {
    Put(me, ACTIONSTATE_PLAY);
    AiPlayer::SetActionState(me, ACTIONSTATE_PLAY, false, 0, 0);
    AiPlayer::SetActionState(other, ACTIONSTATE_PLAY, false, 0, 0);
    Place(me, 0.0f, 0.0f, 0.75f);
    Place(other, 0.0f, 12.0f, 0.5f);
    Body(other)->speed = 4.0f;
    g_ballSim.livePos = c.ball;
    g_ballSim.holder = other;
    int32_t capsule = -1;
    ASSERT_TRUE(CONTACT_legsTouch(me, other, &capsule));
    const Vec3 at = *me->Position();
    ASSERT_TRUE(CONTACT_startGivenContactMove(me, Named("STILL"), &at, 0.75f, 5));
    Step(me);
    EXPECT_EQ(me->actionState.state == ACTIONSTATE_CONTACT36, c.reacts) << c.ball.x;
  }
  g_ballSim.holder = nullptr;
}

TEST_F(ContactMove, ABallAQuarterTurnOffTheFacingIsMissed) {
  Start();
  me->actionState.phase = 2;
  g_ballSim.livePos = {100.0f, 0.0f, 0.0f};
  Step(me);
  EXPECT_EQ(me->contact.contactMiss, 1);
  // Off to the block state (whose update may send him on at once).
  EXPECT_EQ(me->actionState.state == ACTIONSTATE_BLOCK || me->actionState.previousState == ACTIONSTATE_BLOCK, true);
}

TEST_F(ContactMove, AMoveThatEndsWithoutTheBallIsReportedOnceAndLeft) {
  // The ball lies off the planned point but in front of him all along: the contact tick passes without
  // a take and the move plays out. Its end goes on to the last phase and out of the state; it does not
  // play the move again from the old plan with a second tackle report.
  TACKLE_matchStart();
  Start();
  ASSERT_EQ(TACKLE_counts().started, 1);
  g_ballSim.livePos = {30.0f, 0.0f, 100.0f};
  const float clipTicks = Animation::SEQ_getEndTime(Named("STILL"));
  for (int32_t tick = 0; tick < 3 * static_cast<int32_t>(clipTicks) && me->actionState.state == ACTIONSTATE_CONTACT35;
       ++tick) {
    Step(me);
    Body(me)->Step(1.0f);
  }
  EXPECT_NE(me->actionState.state, ACTIONSTATE_CONTACT35);
  EXPECT_EQ(TACKLE_counts().started, 1);
  EXPECT_FALSE(CONTACT35_hasTakenBall(me));
}

TEST_F(ContactMove, ThePokeSpeedIsHeldToThreeToSevenTimesTheCurve) {
  const struct {
    float speed;
    int32_t attribute;
    float poke;
  } cases[] = {{2.0f, 0, 3.0f * 0.8f}, {9.0f, 0, 7.0f * 0.8f}, {5.0f, 100, 5.0f * 0.6f}};
  for (const auto& c : cases) {
    Body(me)->speed = c.speed;
    me->Entry()->SetMatchAttribute(19, c.attribute);
    EXPECT_NEAR(CONTACT_pokeSpeed(me), c.poke, 1e-5f) << c.speed;
  }
}

TEST_F(ContactMove, TheTablePlannerRefusesAHighFarOrSidewaysBall) {
  // One table entry in every bin: contact at tick 5, for distances 50 to 150.
  static ContactBinEntry entry{};
  entry.sequence = static_cast<Animation::BlendedContactSequence*>(Named("MOVE"));
  entry.firstKeyTick = entry.lastKeyTick = 5;
  entry.firstDistance = 50.0f;
  entry.lastDistance = 150.0f;
  for (int32_t bin = 0; bin < BINS_COUNT; ++bin) {
    g_contactBins.count[bin] = 1;
    g_contactBins.bins[bin][0] = &entry;
  }
  const struct {
    Vec3 ball;
    bool planned;
  } cases[] = {{{0.0f, 17.0f, 60.0f}, false}, {{0.0f, 0.0f, 81.0f}, false}, {{70.0f, 0.0f, -10.0f}, false},
               {{0.0f, 16.0f, 70.0f}, true}};
  for (const auto& c : cases) {
    me->contact.planValid = 0;
    me->contact.interceptStartTick = -1;
    g_ballSim.livePos = c.ball;
    EXPECT_EQ(CONTACTPLAN_buildFromTable(me), c.planned) << c.ball.x << " " << c.ball.y << " " << c.ball.z;
    EXPECT_EQ(me->contact.interceptStartTick == g_aiEngine.matchTick, c.planned);
  }
  // The aligned start moved toward the ball's meeting point by at most 3 a tick to the contact (5).
  EXPECT_NEAR(std::sqrt(MATH_distSqXZ(&me->contact.interceptNeededRoot, me->Position())), 15.0f, 1e-3f);
  EXPECT_EQ(me->contact.planContactTick, g_aiEngine.matchTick + 5);
}

// ---------------------------------------------------------------------------------------------------
// The release of the ball

TEST_F(Contacts, ReleasingTheBallLetsItGoAndPlaysTheMoveOut) {
  g_ballSim.holder = g_ballSim.lastToucher = g_ballSim.animHolder = me;
  AiPlayer::StartReleaseBall(me, true, nullptr);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_RELEASE_BALL);
  EXPECT_EQ(g_ballSim.holder, nullptr);
  EXPECT_EQ(g_ballSim.lastToucher, nullptr);
  EXPECT_EQ(g_ballSim.animHolder, nullptr);
  EXPECT_GE(me->remainingMoveTicks, 1);
}

TEST_F(Contacts, ARunnerIsReleasedAtOnceForARunningMoveGroupCommitsHimToNothing) {
  // The body runs its move group, whose time left is the largest float: one tick's countdown, then he
  // is back in play (he used to stand still for a thousand ticks).
  ASSERT_TRUE(ACTION_playMoveGroup(me, Named("RUN_MG"), 0.0f));
  ASSERT_EQ(Body(me)->Pending()->Kind(), 6);
  AiPlayer::StartReleaseBall(me, false, nullptr);
  EXPECT_EQ(me->remainingMoveTicks, 1);
  me->remainingMoveTicks = 0;  // the team update's countdown
  for (int32_t i = 0; i < 2 && me->actionState.state == ACTIONSTATE_RELEASE_BALL; ++i) Step(me);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_PLAY);
}

TEST_F(Contacts, AFastOpponentRunningIntoTheReleasedCarrierMakesHimReact) {
  Place(other, 0.0f, 40.0f, 0.5f);
  other->actor->velocity = {0.0f, 0.0f, -7.0f};
  AiPlayer::StartReleaseBall(me, true, nullptr);
  me->remainingMoveTicks = 0;
  Step(me);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_CONTACT36);
  // A shielding touch rules the challenge out.
  AiPlayer::SetActionState(me, ACTIONSTATE_PLAY, false, 0, 0);
  Sequence* shield = Named("STILL");
  shield->category = 15;
  shield->flags |= 0x1000u;
  AiPlayer::StartReleaseBall(me, true, shield);
  me->remainingMoveTicks = 0;
  Step(me);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_RELEASE_BALL);
}

// A struck touch that meets the ball low stays his to play: once the ball is on a new flight and the
// touch's contact lies ahead of his move, he goes back to play at once. A touch meeting it high is not
// his: he plays his move out, however early its contact.
TEST_F(Contacts, OnlyALowStruckTouchIsKeptAsHisPendingTouch) {
  for (const auto& c : {std::pair<const char*, int32_t>{"TOUCH_LOW_LATE", ACTIONSTATE_PLAY},
                        std::pair<const char*, int32_t>{"TOUCH_HIGH", ACTIONSTATE_RELEASE_BALL}}) {
    Sequence* touch = Named(c.first);
    ASSERT_NE(touch, nullptr);
    touch->category = 15;
    AiPlayer::SetActionState(me, ACTIONSTATE_PLAY, false, 0, 0);
    AiPlayer::StartReleaseBall(me, false, touch);
    ++g_ballSim.flightSerial;  // the struck ball's flight has gone on
    me->remainingMoveTicks = 5;
    Step(me);
    EXPECT_EQ(me->actionState.state, c.second) << c.first;
  }
}

TEST_F(Contacts, AfterTheMoveHeGoesBackToPlayWithoutAOneTwo) {
  AiPlayer::StartReleaseBall(me, false, nullptr);
  me->actionState.phase = 1;
  Step(me);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_PLAY);
}

}  // namespace

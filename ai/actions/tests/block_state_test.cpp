// The block state: when it lets the defender go, the block clip a struck ball calls for, a charge that
// finds no clip, and the tackle tests; and the marking instance's reaction time and pitch limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/moves/contact_bins.h"
#include "ai/actions/states/block_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/trap_state.h"
#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/defence/marking_instance.h"
#include "ai/team/brain.h"
#include "animation/sequence_bank.h"
#include "animation/tests/bank_fixture.h"
#include "match/analysis/difficulty.h"
#include "match/core/geometry.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/tests/bodies_fixture.h"

namespace {

class Block : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    Put(me, ACTIONSTATE_PLAY);
    carrier = TEAM_getPlayer(1, 9);
    g_ballSim.gravity = -0.2f;
    g_ballSim.rollingCoeff = 1.0f;
  }
  // The defender in the block state, as PLAY puts him there (no update yet).
  void EnterBlock() {
    AiPlayer::SetActionState(me, ACTIONSTATE_BLOCK, false, 0, 0);
    ASSERT_EQ(me->actionState.state, ACTIONSTATE_BLOCK);
  }
  // The carrier of the other side, 60 in front of the defender, holds the ball 25 in front of him.
  void CarrierInFront() {
    carrier->actor->position = {0.0f, 0.0f, 60.0f};
    carrier->actor->heading = 0.5f;
    g_ballSim.livePos = {0.0f, 0.0f, 25.0f};
    g_ballSim.holder = carrier;
    g_ballSim.lastToucher = carrier;
  }
  // A ball on the ground from `from` along heading at speed, struck by a player of the other side far away.
  void Strike(Vec3 from, float heading, float speed, bool shot) {
    g_ballSim.holder = nullptr;
    g_ballSim.lastToucher = TEAM_getPlayer(1, 3);
    g_ballSim.livePos = from;
    BALL_placeAt(&g_ballSim.livePos, false);
    const Vec3 v{speed * std::sin(heading * 6.2831853f), 0.0f, speed * std::cos(heading * 6.2831853f)};
    g_ballSim.velocity = v;
    BALL_startFlight(&g_ballSim.ring, v.x, v.y, v.z, 0.0f, 0.0f, 60, BALL_NO_HEADING);
    g_ballSim.velocity = v;
    if (shot) g_ballSim.ballFlags |= BALL_BF_FLIGHT100;
  }
  AiPlayer* carrier = nullptr;
  matchtest::ScopedTunables tunables_{};
};

TEST_F(Block, TheDefenderLeavesWhenHisTeamHasTheBall) {
  me->teamAi.duty = DUTY_FIRST;
  CarrierInFront();
  // Beyond reach of the jostle's aim point, 28 in front of the ball.
  me->actor->position = {0.0f, 0.0f, -40.0f};
  me->team->possessionState = POSSESSION_THEIRS;
  EnterBlock();
  BLOCK_update(me);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_BLOCK) << "a pressing defender keeps closing down";
  me->team->possessionState = POSSESSION_OURS;
  BLOCK_update(me);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_PLAY);
  // A team-mate on the ball lets him go too.
  EnterBlock();
  me->team->possessionState = POSSESSION_THEIRS;
  g_ballSim.holder = g_ballSim.lastToucher = TEAM_getPlayer(0, 8);
  BLOCK_update(me);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_PLAY);
}

// Away from the ball a computer defender closes down tightly (at 5.0, forced pace) in the early part
// of every 250 ticks of the attackers' possession, the part that difficulty value 7 x 2.5 gives; the
// rest of the time at his own marking pace. The defenders' own possession count (-1 while they do not
// have the ball) would keep him tight throughout.
TEST_F(Block, TightPressingFollowsTheAttackersPossessionTime) {
  const DifficultyBlock saved = g_difficulty;
  g_difficulty.teamFactor[0] = g_difficulty.teamFactor[1] = 0.0f;
  g_difficulty.closeDown[0] = g_difficulty.closeDown[1] = 0;
  for (auto& row : g_difficulty.rows) row[7] = 40;  // tight for the first 100 ticks of every 250, at every level
  me->teamAi.duty = DUTY_FIRST;
  me->actor->position = {0.0f, 0.0f, 0.0f};
  carrier->actor->position = {0.0f, 0.0f, 400.0f};
  carrier->actor->heading = 0.5f;
  g_ballSim.livePos = {0.0f, 0.0f, 380.0f};
  g_ballSim.holder = g_ballSim.lastToucher = carrier;
  me->team->possessionState = POSSESSION_THEIRS;
  me->team->possessionTicks = -1;
  carrier->team->possessionState = POSSESSION_OURS;
  struct Case {
    int32_t possessionTicks;
    bool tight;
  } cases[] = {{30, true}, {300, true}, {400, false}, {640, false}};
  testkit::BankImage img;
  img.sequences.push_back(testkit::bankCellClip("STAND_CLIP", 30));
  for (const Case& c : cases) {
    // A fresh body each time: the pace is set as the state makes its marking instance.
    bodytest::AnimatedBodies bodies;
    ASSERT_TRUE(bodies.Open(img, 32));
    ASSERT_NE(bodies.Animate(me), nullptr);
    Put(me, ACTIONSTATE_PLAY);
    EnterBlock();
    carrier->team->possessionTicks = c.possessionTicks;
    BLOCK_update(me);
    ASSERT_EQ(me->actionState.state, ACTIONSTATE_BLOCK) << c.possessionTicks;
    const MarkingInstance* m = MarkingInstance::Of(me);
    ASSERT_NE(m, nullptr) << c.possessionTicks;
    EXPECT_EQ(m->ForcedPace(), c.tight) << c.possessionTicks;
    if (c.tight) EXPECT_FLOAT_EQ(m->PursuitSpeed(), 5.0f) << c.possessionTicks;
    else EXPECT_LT(m->PursuitSpeed(), 3.6f) << c.possessionTicks;
    Put(me, ACTIONSTATE_PLAY);
    bodies.Close();
  }
  g_difficulty = saved;
}

TEST_F(Block, TheBlockClipOfAStruckBall) {
  // The defender at the origin faces +z. Each ball is struck along the ground, as a shot unless said.
  const float p = 6.2831853f;
  struct Case {
    const char* what;
    Vec3 from;
    float heading, speed;
    const char* clip;  // null: none
  } cases[] = {
      {"straight at him from 30 at 15", {0.0f, 0.0f, 30.0f}, 0.5f, 15.0f, "5SP_BLOCK_FOOT_0"},
      {"straight at him from 30 at 14", {0.0f, 0.0f, 30.0f}, 0.5f, 14.0f, nullptr},
      // Passing 70 off him at foot height, its nearest point 0.2 turn to his left, 10 ticks away.
      {"70 off to his left", {70.0f * std::sin(0.2f * p) - 150.0f * std::sin(0.45f * p), 0.0f,
                              70.0f * std::cos(0.2f * p) - 150.0f * std::cos(0.45f * p)},
       0.45f, 15.5f, "5SP_FWD_BLOCK_FOOT_LOW_STRETCH_LEFT"},
      {"behind him", {0.0f, 0.0f, -60.0f}, 0.0f, 20.0f, nullptr},
  };
  for (const Case& c : cases) {
    Strike(c.from, c.heading, c.speed, true);
    const char* got = BLOCK_chooseBlockClip(me);
    EXPECT_EQ(std::string(got ? got : "none"), std::string(c.clip ? c.clip : "none")) << c.what;
  }
  // A pass (no shot mark) is blocked only by the designated receiver; one of his own side's is never.
  Strike({0.0f, 0.0f, 170.0f}, 0.5f, 15.0f, false);
  EXPECT_EQ(BLOCK_chooseBlockClip(me), nullptr);
  g_aiEngine.designatedReceiver = me;
  EXPECT_NE(BLOCK_chooseBlockClip(me), nullptr);
  BALL_setReceiverRecord(g_ballSim.flightSerial, 0, 0, 0, TEAM_getPlayer(0, 2));
  EXPECT_EQ(BLOCK_chooseBlockClip(me), nullptr);
  // The shot struck after that pass names no receiver: the team-mate recorded for the pass's flight
  // (as after a turnover) does not keep the defender from blocking it.
  Strike({0.0f, 0.0f, 30.0f}, 0.5f, 15.0f, true);
  EXPECT_STREQ(BLOCK_chooseBlockClip(me), "5SP_BLOCK_FOOT_0");
}

// A shot struck 4 ticks ago by a kicker at (0, 160) shooting at the -z goal, the ball 40 on at (0, 120):
// a defender running back with him (facing the kicker's way to goal) stretches for it from beside or
// behind the ball; one facing the shot gets no stretch block.
TEST_F(Block, TheStretchBlockIsForADefenderRunningBackWithTheKicker) {
  AiPlayer* kicker = TEAM_getPlayer(1, 9);
  kicker->actor->position = {0.0f, 0.0f, 160.0f};
  kicker->actor->heading = 0.5f;
  g_ballSim.livePos = {0.0f, 0.0f, 120.0f};
  g_ballSim.kicker = g_ballSim.lastToucher = kicker;
  g_ballSim.kickKind = 4;
  g_ballSim.flightAge = 4;
  struct Case {
    Vec3 at;
    float facing;
    const char* clip;  // null: none
  } cases[] = {
      {{50.0f, 0.0f, 90.0f}, 0.5f, "5SP_FWD_BLOCK_FOOT_LOW_STRETCH_45L"},
      {{-50.0f, 0.0f, 90.0f}, 0.5f, "5SP_FWD_BLOCK_FOOT_LOW_STRETCH_45R"},
      {{40.0f, 0.0f, 140.0f}, 0.5f, "5SP_FWD_BLOCK_FOOT_LOW_FROMBEHIND_STRETCH_LEFT"},
      {{50.0f, 0.0f, 90.0f}, 0.0f, nullptr},  // facing the kicker
  };
  for (const Case& c : cases) {
    me->actor->position = c.at;
    me->actor->heading = c.facing;
    const char* got = BLOCK_chooseStretchBlock(me);
    EXPECT_EQ(std::string(got ? got : "none"), std::string(c.clip ? c.clip : "none")) << c.at.x << "," << c.at.z;
  }
  g_ballSim.flightAge = 6;  // too late for a stretch
  me->actor->position = cases[0].at;
  me->actor->heading = 0.5f;
  EXPECT_EQ(BLOCK_chooseStretchBlock(me), nullptr);
}

// A carrier's move announced this tick is answered on entry (the marking restarts its approach, no
// decision yet), also when his touch was announced after it in the same tick.
TEST_F(Block, EnteringOnTheCarriersMoveTick) {
  CarrierInFront();
  me->actor->position = {0.0f, 0.0f, -40.0f};
  me->team->possessionState = POSSESSION_THEIRS;
  for (const uint8_t kind : {CARRIER_NOTICE_MOVE, CARRIER_NOTICE_TOUCH}) {
    AiPlayer::SetActionState(me, ACTIONSTATE_PLAY, false, 0, 0);
    g_carrierNotice = CarrierNotice{};
    g_carrierNotice.kind = kind;
    g_carrierNotice.moveTick = g_aiEngine.matchTick;
    const int32_t entered = BLOCK_counts().entered;
    BLOCK_enter(me);
    EXPECT_EQ(me->actionState.state, ACTIONSTATE_BLOCK);
    EXPECT_EQ(BLOCK_counts().entered, entered) << "no update on the move's tick, kind " << int(kind);
  }
  // On another tick he enters with one update at once.
  AiPlayer::SetActionState(me, ACTIONSTATE_PLAY, false, 0, 0);
  g_carrierNotice.moveTick = g_aiEngine.matchTick - 1;
  const int32_t entered = BLOCK_counts().entered;
  BLOCK_enter(me);
  EXPECT_EQ(BLOCK_counts().entered, entered + 1);
}

// A computer defender who comes to the carrier starts his marking with a reaction: he reads the carrier
// for 26 ticks (holding, neither tackling nor blocking) before his first challenge, also when he stands
// where he could tackle at once. The reaction is made once, as the stay's marking instance starts.
TEST_F(Block, ADefenderComingToTheCarrierReadsHimBeforeHisFirstChallenge) {
  me->controller = nullptr;
  me->teamAi.duty = DUTY_FIRST;
  me->team->possessionState = POSSESSION_THEIRS;
  me->team->opponent->humanCount = 1;  // the reaction limit of 25, below the entry's hold
  CarrierInFront();
  testkit::BankImage img;
  img.sequences.push_back(testkit::bankCellClip("STAND_CLIP", 30));
  bodytest::AnimatedBodies bodies;
  ASSERT_TRUE(bodies.Open(img, 32));
  ASSERT_NE(bodies.Animate(me), nullptr);
  Put(me, ACTIONSTATE_PLAY);
  // Off the carrier's line to his goal (where he would contain him instead), within reach of the ball.
  me->actor->position = {60.0f, 0.0f, 25.0f};
  me->actor->heading = 0.75f;
  EnterBlock();
  BLOCK_update(me);
  ASSERT_EQ(me->actionState.state, ACTIONSTATE_BLOCK);
  MarkingInstance* m = MarkingInstance::Of(me);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->ReactionHold(), 26);
  EXPECT_TRUE(m->AsksToHold());
  // Once it has run out, the next update of the same stay does not start another (the carrier has
  // moved away, so that nothing else takes the defender out of his marking).
  m->SetReactionHold(0);
  carrier->actor->position = {0.0f, 0.0f, 400.0f};
  g_ballSim.livePos = {0.0f, 0.0f, 380.0f};
  BLOCK_update(me);
  ASSERT_EQ(MarkingInstance::Of(me), m);
  EXPECT_EQ(m->ReactionHold(), 0);
  Put(me, ACTIONSTATE_PLAY);
  bodies.Close();
}

TEST_F(Block, AChargeWithoutAClipEndsAtOnce) {
  me->controller = nullptr;
  CarrierInFront();
  EnterBlock();
  BLOCK_startCharge(me, 1);
  BLOCK_update(me);  // the fixture's bank has no charge clip of column 26
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_PLAY);
  // Outside the block state a charge is not taken.
  BLOCK_startCharge(me, 1);
  EXPECT_EQ(BLOCK_getFlag(me), 0);
}

TEST_F(Block, TheStateOnlyAccessorsAnswerZeroOutsideIt) {
  EnterBlock();
  BLOCK_setFlag(me, 1);
  BLOCK_setContainMark(me, 1);
  EXPECT_EQ(BLOCK_getFlag(me), 1);
  EXPECT_EQ(BLOCK_getContainMark(me), 1);
  AiPlayer::SetActionState(me, ACTIONSTATE_PLAY, false, 0, 0);
  EXPECT_EQ(BLOCK_getFlag(me), 0);
  EXPECT_EQ(BLOCK_getContainMark(me), 0);
  EXPECT_EQ(BLOCK_isAutoControlForced(me), 0);
  BLOCK_setFlag(me, 1);  // refused outside 33: the scratch is PLAY's
  EnterBlock();
  EXPECT_EQ(BLOCK_getFlag(me), 0);
}

TEST_F(Block, TacklesFromInFrontNeedTheAngleToTheBall) {
  CarrierInFront();
  // Facing the ball, straight in front of the carrier: the two headings to the ball are half a turn
  // apart.
  EXPECT_TRUE(BLOCK_canTackleFrom(me, carrier));
  EXPECT_TRUE(BLOCK_canReachTackle(me));
  // Turned away from the ball.
  me->actor->heading = 0.5f;
  EXPECT_FALSE(BLOCK_canTackleFrom(me, carrier));
  EXPECT_FALSE(BLOCK_canReachTackle(me));
  // Beside the carrier, both looking at the ball from the same side.
  me->actor->heading = 0.0f;
  me->actor->position = {20.0f, 0.0f, 62.0f};
  me->actor->heading = ANGLE_headingXZ(&me->actor->position, &g_ballSim.livePos);
  EXPECT_FALSE(BLOCK_canTackleFrom(me, carrier));
  // A ball in the air is out of reach.
  me->actor->position = {0.0f, 0.0f, 0.0f};
  me->actor->heading = 0.0f;
  g_ballSim.livePos.y = 20.0f;
  EXPECT_FALSE(BLOCK_canReachTackle(me));
}

// PLAY with an opponent on the ball at his feet goes in with a standing tackle there and then: he does
// not close down in the block state (which here would send him into a jostle) first. Here no
// ball-contact move can be planned or picked, so the tackle does not start and he stays in PLAY; where
// the tackle is not his to make, the pressing defender closes down as before.
TEST_F(Block, PlayTacklesTheCarrierAtHisFeetWithoutClosingDownFirst) {
  const struct {
    int32_t ticksInState;
    float ballHeight;
    bool closesDown;
  } cases[] = {
      {1, 0.0f, false},  // the standing tackle's turn
      {0, 0.0f, true},   // not on his first tick in the state
      {1, 20.0f, true},  // a ball off the ground is out of the tackle's reach
  };
  for (const auto& c : cases) {
    Put(me, ACTIONSTATE_PLAY);
    me->actionState.ticksInState = c.ticksInState;
    me->teamAi.duty = DUTY_FIRST;
    me->team->possessionState = POSSESSION_THEIRS;
    CarrierInFront();
    g_ballSim.livePos.y = c.ballHeight;
    PLAY_update(me);
    EXPECT_EQ(me->actionState.state != ACTIONSTATE_PLAY, c.closesDown) << c.ticksInState << " " << c.ballHeight;
  }
}

// The team's challenger with the carrier in reach of a tackle, the ball beyond his feet: without a
// ball-contact move to meet the carrier's touch he makes no tackle and stays in PLAY.
TEST_F(Block, PlayTacklesTheCarrierOnlyWithABallContactMove) {
  me->teamAi.duty = DUTY_FIRST;
  me->team->possessionState = POSSESSION_OURS;  // not yet the other side's: no closing down
  CarrierInFront();
  me->actor->position = {0.0f, 0.0f, -60.0f};
  me->actionState.ticksInState = 1;
  ASSERT_TRUE(PLAY_shouldTackleCarrier(me, false));
  PLAY_update(me);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_PLAY);
}

TEST_F(Block, TheReactionLimit) {
  AiTeam* them = me->team->opponent;
  them->humanCount = 0;
  tunables_.Set("OPTIONS/DIFFICULTY_LEVEL", 0);
  EXPECT_EQ(BLOCK_getReactionLimit(me), 2);
  them->humanCount = 1;
  EXPECT_EQ(BLOCK_getReactionLimit(me), 25);
  TEAMSHEET_get(0)->players[me->sheetIndex].flags |= 0x20;
  EXPECT_EQ(BLOCK_getReactionLimit(me), 10);
}

// The marking instance, made outside the pool with no body to play on: it still analyses and steers.
class Marking : public Block {
 protected:
  void SetUp() override {
    Block::SetUp();
    me->team->opponent->humanCount = 1;  // the reaction limit of 25
  }
};

TEST_F(Marking, AComputerDefenderReactsLaterOnTheLowestDifficulty) {
  auto holdOn = [&](int32_t level) {
    tunables_.Set("OPTIONS/DIFFICULTY_LEVEL", level);
    MarkingInstance m(me, 0.0f, 0.0f, 0.0f, 0);
    EXPECT_TRUE(m.ScheduleReaction(0, 0.0f, true));
    return m.ReactionHold();
  };
  EXPECT_EQ(holdOn(0) - holdOn(3), 12);
  // A reaction already running is not scheduled again, and the limit caps it.
  tunables_.Set("OPTIONS/DIFFICULTY_LEVEL", 0);
  MarkingInstance m(me, 0.0f, 0.0f, 0.0f, 0);
  ASSERT_TRUE(m.ScheduleReaction(20, 0.0f, true));
  EXPECT_EQ(m.ReactionHold(), 25);
  EXPECT_TRUE(m.AsksToHold());
  EXPECT_FALSE(m.IsFree());
  EXPECT_FALSE(m.ScheduleReaction(0, 0.0f, true));
}

// A touch the carrier announces is acted on (a hold of 5 less the rating for a defender near him) only by
// a marker who has a reaction scheduled; any other just takes note of it.
TEST_F(Marking, ACarriersTouchIsActedOnOnlyWhileAReactionIsPending) {
  for (bool scheduled : {false, true}) {
    SCOPED_TRACE(scheduled ? "a reaction scheduled" : "none scheduled");
    MarkingInstance m(me, 0.0f, 0.0f, 0.0f, 0);
    if (scheduled) {
      ASSERT_TRUE(m.ScheduleReaction(0, 0.0f, true));
      m.SetReactionHold(0);  // its hold has run out
    }
    m.OnCarrierTouch(6, Vec3{0.0f, 0.0f, 45.0f});
    EXPECT_EQ(m.ReactionHold() > 0, scheduled);
    EXPECT_EQ(m.IsSettled(), !scheduled);
  }
}

// A carrier on a run of quick touches, running at the defender's goal, whose body plays the dribble's
// own instance: the touch he is playing now, and where it sends the ball, decides whether the defender
// reacts. He has taken three touches in this dribble, the last 5 ticks ago, however quick they were.
class MarkingQuickTouches : public Marking {
 protected:
  void SetUp() override {
    Marking::SetUp();
    Put(carrier, ACTIONSTATE_DRIBBLE);
    carrier->actor->position = {0.0f, 0.0f, 600.0f};
    carrier->actor->velocity = {0.0f, 0.0f, -5.0f};  // at the goal he attacks, -z
    g_ballSim.livePos = {0.0f, 0.0f, 580.0f};
    g_ballSim.holder = g_ballSim.lastToucher = carrier;
    g_ballSim.touchTick = g_aiEngine.matchTick - 5;
    C(carrier)->touchCount = 3;
    g_quickTouchRun = QuickTouchRun{};
    testkit::BankImage img;
    img.sequences.push_back(testkit::bankCellClip("STAND_CLIP", 30));
    ASSERT_TRUE(bodies.Open(img, 32));
    ASSERT_NE(bodies.Animate(carrier), nullptr);
    ASSERT_TRUE(
        Animation::SEQ_makeInstance<DribbleInstance>(&dribble, 0.0f, 0.0f, 0.0f, nullptr, nullptr, carrier, nullptr, nullptr));
    bodytest::Actor(carrier)->Play(dribble, 0.5f, 0.0f, nullptr, nullptr, 0, 0, 0);
  }
  void TearDown() override {
    g_quickTouchRun = QuickTouchRun{};
    dribble = Animation::InstanceRef();
    bodies.Close();
    Marking::TearDown();
  }
  bodytest::AnimatedBodies bodies;
  Animation::InstanceRef dribble;
};

TEST_F(MarkingQuickTouches, NoReactionWhileHisTouchUnderWayTurnsAwayFromGoal) {
  const int32_t now = g_aiEngine.matchTick;
  const struct {
    const char* what;
    int32_t touches, windowStart, windowEnd;
    Vec3 touchPoint;
    bool reacts;
  } cases[] = {
      {"touch under way toward goal", 3, now - 2, now + 6, {0.0f, 0.0f, 520.0f}, true},
      {"touch under way turned away (0.3 turn off)", 3, now - 2, now + 6, {150.0f, 0.0f, 650.0f}, false},
      {"the same touch already played", 3, now - 10, now - 1, {150.0f, 0.0f, 650.0f}, true},
      {"the same touch not yet started", 3, now + 1, now + 8, {150.0f, 0.0f, 650.0f}, true},
      {"turned away after only two quick touches", 2, now - 2, now + 6, {150.0f, 0.0f, 650.0f}, true},
      {"turned away, the run of three another carrier's", -3, now - 2, now + 6, {150.0f, 0.0f, 650.0f}, true},
  };
  for (const auto& c : cases) {
    // The run of quick touches is the carrier's (a negative count: a team-mate's of that length).
    g_quickTouchRun = QuickTouchRun{c.touches < 0 ? TEAM_getPlayer(1, 8) : carrier, std::abs(c.touches), now - 5};
    DribbleInstance* d = DRIBBLE_asInstance(dribble.Get());
    ASSERT_NE(d, nullptr);
    d->touchStartTick = c.windowStart;
    d->touchEndTick = c.windowEnd;
    d->touchEndPosition = c.touchPoint;
    MarkingInstance m(me, 0.0f, 0.0f, 0.0f, 0);
    EXPECT_EQ(m.ScheduleReaction(0, 0.0f, true), c.reacts) << c.what;
  }
}

TEST_F(Marking, ADefenderAtTheTouchlineIsNotSteeredOut) {
  const float edge = g_fieldGeometry.halfWidth;
  Put(me, ACTIONSTATE_BLOCK);
  me->actor->position = {edge - 3.0f, 0.0f, 0.0f};
  me->team->possessionState = POSSESSION_THEIRS;
  MarkingInstance m(me, 0.0f, 0.0f, 0.0f, 0);
  const float root[3] = {edge - 3.0f, 0.0f, 0.0f};
  m.Start(root, 0.25f);
  g_ballSim.livePos = {edge + 100.0f, 0.0f, 0.0f};  // the ball beyond the line: the only way on is out
  m.Advance(1.0f);
  EXPECT_EQ(m.WantedSpeed(), 0.0f);
  g_ballSim.livePos = {edge - 400.0f, 0.0f, -300.0f};  // back infield
  m.Advance(1.0f);
  EXPECT_GT(m.WantedSpeed(), 0.0f);
}

// A computer marker on the carrier follows the block state's tackle line, the stand-off approach, while
// the carrier's side has the ball; once the approach closes in, or with neither side in possession, he
// closes by his own goal-side tracking at the marking pace (his pursuit speed toward the ball at the
// carrier's feet), not at a sprint on the carrier.
TEST_F(Marking, AComputerMarkerStandsOffByTheTackleLineAndClosesInByHisOwnTracking) {
  tunables_.Set("OPTIONS/DIFFICULTY_LEVEL", 3);  // on the lowest level the approach never closes in
  // The carrier 134 away, off the defender's line to his goal (no containing), the ball at his feet.
  carrier->actor->position = {120.0f, 0.0f, 60.0f};
  carrier->actor->heading = 0.5f;
  g_ballSim.livePos = {110.0f, 0.0f, 55.0f};
  g_ballSim.holder = g_ballSim.lastToucher = carrier;
  const float toBall = ANGLE_headingXZ(&me->actor->position, &g_ballSim.livePos);
  for (const int32_t possession : {POSSESSION_THEIRS, POSSESSION_NOBODY}) {
    Put(me, ACTIONSTATE_BLOCK);
    me->team->possessionState = possession;
    MarkingInstance m(me, 0.0f, 0.0f, 0.0f, 0);
    const float root[3] = {0.0f, 0.0f, 0.0f};
    m.Start(root, 0.0f);
    m.SetPace(carrier, 220.0f, 3.0f, 3.0f, false);
    m.Advance(1.0f);
    if (possession == POSSESSION_THEIRS) {
      // Standing off: toward the point on the carrier's way to the defender's goal, behind the carrier.
      EXPECT_GT(std::fabs(ANGLE_wrap(m.WantedHeading())), 0.25f);
      m.Advance(1.0f);  // within 160 of the carrier the approach closes in
    }
    EXPECT_NEAR(m.WantedSpeed(), 3.0f, 1e-3f) << possession;
    EXPECT_NEAR(ANGLE_wrap(m.WantedHeading() - toBall), 0.0f, 0.01f) << possession;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The decision without a holder, and the marking instance's modes, stand-off and shields.

TEST_F(Block, AStruckOrLooseBallIsBlockedOrTakenNotTackled) {
  EnterBlock();
  // A shot coming straight at him from 170 away: keep marking (and block).
  Strike({0.0f, 0.0f, 170.0f}, 0.5f, 15.0f, true);
  EXPECT_EQ(BLOCK_decide(me, nullptr), 0);
  // A slow ball 30 to his side, the one his team let run: his to take.
  Strike({30.0f, 0.0f, 0.0f}, 0.5f, 1.0f, false);
  g_trapSides[0].releasedBallSerial = g_ballSim.flightSerial;
  EXPECT_EQ(BLOCK_decide(me, nullptr), 5);
  // Within his tackle reach he pokes at it.
  Strike({0.0f, 0.0f, 30.0f}, 0.5f, 1.0f, false);
  EXPECT_EQ(BLOCK_decide(me, nullptr), 2);
}

class MarkingPad : public Marking {
 protected:
  void SetUp() override {
    Marking::SetUp();
    pad.frames[0][PAD_VALUE_DEVICE_KIND] = pad.frames[1][PAD_VALUE_DEVICE_KIND] = 0;  // digital buttons
    me->controller = &pad;
    me->team->possessionState = POSSESSION_THEIRS;
  }
  void TearDown() override {
    me->controller = nullptr;
    Marking::TearDown();
  }
  void Hold(int32_t input, bool on) { pad.frames[pad.currentFrame][input] = on ? 1 : 0; }
  // The carrier holding the ball at ball, standing at at facing heading.
  void CarrierAt(Vec3 at, float heading, Vec3 ballAt) {
    carrier->actor->position = at;
    carrier->actor->heading = heading;
    g_ballSim.livePos = ballAt;
    g_ballSim.holder = g_ballSim.lastToucher = carrier;
  }
  // The instance started at the origin facing +z, marking the carrier.
  static void StartMarking(MarkingInstance& m, AiPlayer* target) {
    const float root[3] = {0.0f, 0.0f, 0.0f};
    m.Start(root, 0.0f);
    m.SetPace(target, 220.0f, 3.0f, 3.0f, false);
  }
  HumanController pad{};
};

TEST_F(MarkingPad, LettingThePressButtonGoKeepsAutomaticControlTenSteps) {
  CarrierInFront();
  MarkingInstance m(me, 0.0f, 0.0f, 0.0f, 0);
  StartMarking(m, carrier);
  m.Advance(1.0f);
  ASSERT_FALSE(m.AutoMode()) << "the stick steers";
  Hold(7, true);
  m.Advance(1.0f);
  ASSERT_TRUE(m.AutoMode());
  Hold(7, false);
  int32_t steps = 1;  // the step with the button held
  for (int32_t i = 0; i < 20 && (m.Advance(1.0f), m.AutoMode()); ++i) ++steps;
  EXPECT_EQ(steps, 10);
}

TEST_F(MarkingPad, TheCloseDownStandOffNeverFallsBelowSixteen) {
  // Press and contain held: he closes down, goal side of a carrier standing on the ball.
  Hold(7, true);
  Hold(13, true);
  CarrierAt({0.0f, 0.0f, 100.0f}, 0.5f, {0.0f, 0.0f, 90.0f});
  MarkingInstance m(me, 0.0f, 0.0f, 0.0f, 0);
  StartMarking(m, carrier);
  float least = 1e9f;
  for (int32_t i = 0; i < 200; ++i) {
    m.Advance(1.0f);
    least = std::min(least, m.StandOff());
    if (i == 100) me->actor->position = {0.0f, 0.0f, 88.0f};  // right on the ball
  }
  EXPECT_EQ(least, 16.0f);
}

// The shield clips in a small bank of their own.
class MarkingShield : public MarkingPad {
 protected:
  void SetUp() override {
    MarkingPad::SetUp();
    testkit::BankImage img;
    for (const char* n : {"0SP_DEFENSE_SHIELD_45R", "0SP_DEFENSEWIN_SHIELD_90R", "0SP_DEFENSEWIN_SHIELD_LONG_90R"})
      img.sequences.push_back(testkit::bankClip(n, 12, 0.0f, 0.0f));
    const char* error = nullptr;
    bank = bank_fixture::Open(16, img, &error);
    ASSERT_NE(bank, nullptr) << (error ? error : "");
    Animation::g_globalSequenceBank = bank;
  }
  void TearDown() override {
    Animation::g_globalSequenceBank = nullptr;
    bank_fixture::End(bank);
    MarkingPad::TearDown();
  }
  Animation::SequenceBank* bank = nullptr;
};

TEST_F(MarkingShield, NoShieldWithinThirtyTicksOfTheLast) {
  // He has marked 40 ticks, 40 behind a carrier who stands with his back to him, about to touch the ball.
  Hold(7, true);
  me->actionState.ticksInState = 40;
  Put(carrier, ACTIONSTATE_DRIBBLE);
  CarrierAt({0.0f, 0.0f, 40.0f}, 0.0f, {0.0f, 0.0f, 60.0f});
  MarkingInstance m(me, 0.0f, 0.0f, 0.0f, 0);
  StartMarking(m, carrier);
  std::vector<int32_t> shields{m.LastShieldTick()};
  for (int32_t i = 0; i < 80; ++i) {
    ++g_aiEngine.matchTick;
    C(carrier)->touchTick = g_aiEngine.matchTick + 4;  // his touch window always open
    m.SetPace(carrier, 220.0f, 3.0f, 3.0f, false);
    m.Advance(1.0f);
    if (shields.empty() || shields.back() != m.LastShieldTick()) shields.push_back(m.LastShieldTick());
  }
  ASSERT_GE(shields.size(), 3u) << "none yet, then at least two shields";
  EXPECT_EQ(shields[0], -1);
  for (size_t i = 2; i < shields.size(); ++i) EXPECT_GE(shields[i] - shields[i - 1], 30) << i;
}

// ---------------------------------------------------------------------------------------------------
// The press marking's meeting point on the holder's path.

TEST(MeetingPoint, TheHoldersTimeToCoverSpeedsUpThenRuns) {
  // From a standstill toward 7.8 he speeds up over 2.5 x 7.8 ticks, covering 76.05.
  const float g = 2.5f * 7.8f, reach = 0.5f * g * 7.8f;
  EXPECT_FLOAT_EQ(MARKING_holderTimeToCover(0.0f, 0.0f, 7.8f), 0.0f);
  EXPECT_NEAR(MARKING_holderTimeToCover(reach - 0.01f, 0.0f, 7.8f), g, 0.01f);
  EXPECT_NEAR(MARKING_holderTimeToCover(reach + 78.0f, 0.0f, 7.8f), g + 10.0f, 1e-3f);
  // At top speed (or above it) it is distance over speed.
  EXPECT_FLOAT_EQ(MARKING_holderTimeToCover(78.0f, 9.0f, 7.8f), 10.0f);
  // Never a jump where the run begins: the time grows with the distance.
  float last = 0.0f;
  for (float d = 0.0f; d < 200.0f; d += 0.5f) {
    const float t = MARKING_holderTimeToCover(d, 2.0f, 7.3f);
    EXPECT_GE(t, last) << d;
    last = t;
  }
}

namespace meeting {
// A defender standing at `at` who runs at `speed` from the first tick.
struct Runner {
  Vec3 at;
  float speed;
};
float timeOf(const Vec3& point, void* context) {
  const Runner* r = static_cast<const Runner*>(context);
  return std::sqrt(MATH_distSqXZ(&r->at, &point)) / r->speed;
}
}  // namespace meeting

TEST(MeetingPoint, TheSearchFindsWhereTheDefenderIsFirstThere) {
  // The holder runs up +z at 7.8 with a lead of 4; the defender 400 up the path runs at 5.0. They meet at
  // d / 7.8 + 4 = (400 - d) / 5, d = 231.6.
  MeetingPath path{{0.0f, 0.0f, 0.0f}, 0.0f, 7.8f, 7.8f, 4.0f, 0.0f, 0.0f, false};
  meeting::Runner r{{0.0f, 0.0f, 400.0f}, 5.0f};
  float along = -1.0f;
  ASSERT_TRUE(MARKING_findMeetingPoint(path, meeting::timeOf, &r, &along));
  EXPECT_GE(along, 231.6f);
  EXPECT_LE(along, 231.6f + 12.0f);
  // Already there first at the start: the start, moved by the offset.
  path.offset = 20.0f;
  r.at = {0.0f, 0.0f, 10.0f};
  ASSERT_TRUE(MARKING_findMeetingPoint(path, meeting::timeOf, &r, &along));
  EXPECT_FLOAT_EQ(along, 20.0f);
  // Never there in time: no point, unless the start is accepted as the fallback.
  r = {{0.0f, 0.0f, -3000.0f}, 1.0f};
  EXPECT_FALSE(MARKING_findMeetingPoint(path, meeting::timeOf, &r, &along));
  path.acceptStart = true;
  ASSERT_TRUE(MARKING_findMeetingPoint(path, meeting::timeOf, &r, &along));
  EXPECT_FLOAT_EQ(along, 20.0f);
}

TEST_F(MarkingPad, PressMarkingCutsInAheadOfTheRunningCarrier) {
  tunables_.Set("PRESSMARKING", 1);
  Hold(7, true);  // the computer marks for him
  // The carrier runs at 7.0 toward the defender's goal (-z) 600 up the pitch; the defender stands 300 to
  // the side of his path.
  CarrierAt({0.0f, 0.0f, 600.0f}, 0.5f, {0.0f, 0.0f, 580.0f});
  carrier->actor->velocity = {0.0f, 0.0f, -7.0f};
  me->actor->position = {300.0f, 0.0f, 0.0f};
  MarkingInstance m(me, 0.0f, 0.0f, 0.0f, 0);
  ASSERT_TRUE(m.PressMarking());
  const float root[3] = {300.0f, 0.0f, 0.0f};
  m.Start(root, 0.0f);
  m.SetPace(carrier, 220.0f, 3.0f, 3.0f, false);
  m.Advance(1.0f);
  // He heads for a point on the carrier's path short of the carrier (not at the carrier himself, which
  // lies -0.074 turn away), running.
  const Vec3 from{300.0f, 0.0f, 0.0f}, at{0.0f, 0.0f, 600.0f};
  EXPECT_LT(m.WantedHeading(), ANGLE_headingXZ(&from, &at) - 0.01f);
  EXPECT_GT(m.WantedHeading(), -0.25f);
  EXPECT_GT(m.WantedSpeed(), 1.0f);
}

// A defender at the jostle's aim point beside the carrier (32 from him, 0.35 turn off his line to the
// ball) jostles from either side of him; a defender far from both points keeps closing down.
TEST_F(Block, TheJostleStartsFromEitherSideOfTheCarrier) {
  EnterBlock();
  CarrierInFront();
  const float tau = 6.2831853f;
  for (const float side : {1.0f, -1.0f}) {
    const float h = 0.5f + side * 0.35f;
    me->actor->position = {32.0f * std::sin(h * tau), 0.0f, 60.0f + 32.0f * std::cos(h * tau)};
    EXPECT_EQ(BLOCK_decide(me, carrier), 3) << "side " << side;
  }
  me->actor->position = {0.0f, 0.0f, 200.0f};
  EXPECT_NE(BLOCK_decide(me, carrier), 3);
}

// A defender who has stepped across the carrier's path just ahead of him, nearer the ball and facing it,
// takes the ball only when the carrier's announced touch is behind them or goes the way he runs.
TEST_F(Block, TheBlockStepWaitsForTheCarriersTouch) {
  EnterBlock();
  carrier->actor->position = {0.0f, 0.0f, 0.0f};
  carrier->actor->heading = 0.0f;
  g_ballSim.livePos = {0.0f, 0.0f, 220.0f};
  g_ballSim.holder = g_ballSim.lastToucher = carrier;
  me->actor->position = {40.0f, 0.0f, 90.0f};  // 40 off his path, 90 along it
  me->actor->heading = -0.095f;                 // the ball 0.0475 turn to his right, the path 0.155
  const int32_t now = g_aiEngine.matchTick;
  const struct {
    const char* what;
    int32_t touchTick;
    float touchHeading;
    int32_t outcome;
  } cases[] = {
      {"a touch still to come, turned off his run", now + 5, 0.2f, 0},
      {"a touch still to come, along his run", now + 5, 0.03f, 4},
      {"the touch taken", now - 1, 0.2f, 4},
  };
  for (const auto& c : cases) {
    g_carrierNotice.moveHeading = 0.0f;
    g_carrierNotice.touchTick = c.touchTick;
    g_carrierNotice.touchHeading = c.touchHeading;
    EXPECT_EQ(BLOCK_decide(me, carrier), c.outcome) << c.what;
  }
}

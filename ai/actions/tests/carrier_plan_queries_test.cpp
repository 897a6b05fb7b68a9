// The carrier's plan and strike queries on an animated dribbler: the jump header picked by its direction
// window, the plan's heading kept on the pitch, the automatic-move permissions that drop a queued kick,
// and the writers of the contact plan and of the strike's two fields. A 3600 x 5600 pitch; the dribbler
// of side 0 (who attacks +z) stands at the origin facing +z with everybody else far away.
#include <gtest/gtest.h>

#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_plan.h"
#include "ai/actions/states/strike.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/team/controller.h"
#include "animation/match_actor.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/bodies_fixture.h"
#include "match/tests/match_fixture.h"

namespace {

using Animation::MatchActor;

class CarrierPlan : public bodytest::BodiesTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    testkit::BankImage img;
    img.sequences.push_back(testkit::bankClip("SHRUG", 40, 0.0f, 40.0f));
    img.sequences.push_back(testkit::bankClip("HEADER", 30, 0.0f, 0.0f));
    ASSERT_TRUE(OpenBodies(img, 16));
    CONTACTMOVE_initAll();
    ACTIONCMD_resetAll();
    p = TEAM_get(0)->players[6];
    p->actor->position = {0.0f, 0.0f, 0.0f};
    p->actor->heading = 0.0f;
    a = bodies.Animate(p);
    ASSERT_NE(a, nullptr);
    AiPlayer::SetActionState(p, ACTIONSTATE_DRIBBLE, false, 0, 0);
    p->actionState.phase = 1;
    s = CARRIER_state(p);
    s->touchSerial = g_ballSim.flightSerial;
    s->contestingPlayer = -1;
    s->touchCount = 1;
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < 11; ++i)
        if (TEAM_get(side)->players[i] != p) TEAM_get(side)->players[i]->actor->position = {1500.0f, 0.0f, -2500.0f};
    TeamController::Create(TEAM_get(0));
    pad = TEAM_get(0)->controller->Pad();
  }
  void TearDown() override {
    TeamController::Destroy(TEAM_get(0));
    ACTIONCMD_resetAll();
    BodiesTest::TearDown();
    CONTACTMOVE_initAll();  // with no bank left the records forget this one's sequences
  }

 public:
  // The computer's stick pushed along the heading (applied as the pad's tick ends).
  void Stick(float heading) {
    pad->SetStickDirection(heading);
    pad->Update(p);
  }
  // A live command of the kind in his slot, issued at the tick.
  void Command(int32_t kind, int32_t issued) {
    ActionCommandSlot* slot = ActionCommandSlot::Get(p);
    slot->active = 1;
    slot->kind = kind;
    slot->issueTick = issued;
  }
  AiPlayer* p = nullptr;
  MatchActor* a = nullptr;
  BallCarrierState* s = nullptr;
  VirtualPad* pad = nullptr;
};

TEST_F(CarrierPlan, TheWindowMoveIsTheFirstJumpHeaderWhoseWindowHoldsTheAim) {
  // Standing starts, so each header is played at the heading to the ball (straight ahead, 0).
  const Vec3 ball{0.0f, 0.0f, 50.0f};
  BALL_placeAt(&ball, false);
  struct Window {
    int32_t id;
    float lo, hi;
  };
  const Window kWindows[] = {{CM_2STEP_JUMP_HEADER_0_45, -0.07f, 0.13f},
                             {CM_2STEP_JUMP_HEADER_90_135L, 0.12f, 0.4f},
                             {CM_2STEP_JUMP_HEADER_90_135R, -0.4f, -0.2f}};
  for (const Window& w : kWindows) {
    ContactMove& m = g_contactMoves[w.id];
    m = ContactMove{};
    m.sequence = Named("HEADER");
    m.standingStart = 1;
    m.minDirection = w.lo;
    m.maxDirection = w.hi;
  }
  const struct {
    float aim;
    int32_t expected;  // -1: none
  } kCases[] = {
      {0.0f, CM_2STEP_JUMP_HEADER_0_45},
      {0.13f, CM_2STEP_JUMP_HEADER_0_45},     // on the bound, and the first of two that hold it
      {0.3f, CM_2STEP_JUMP_HEADER_90_135L},
      {-0.3f, CM_2STEP_JUMP_HEADER_90_135R},
      {-0.15f, -1},                           // between the windows
      {0.45f, -1},
  };
  for (const auto& c : kCases) {
    const ContactMove* got = STRIKE_pickWindowMove(p, c.aim);
    EXPECT_EQ(got, c.expected < 0 ? nullptr : &g_contactMoves[c.expected]) << c.aim;
  }
  // Measured from the play heading: with the ball a quarter turn to his right the same aim is 0.25 off.
  const Vec3 right{50.0f, 0.0f, 0.0f};
  BALL_placeAt(&right, false);
  EXPECT_EQ(STRIKE_pickWindowMove(p, 0.55f), &g_contactMoves[CM_2STEP_JUMP_HEADER_90_135L]);
  // A header missing from the bank is never picked.
  g_contactMoves[CM_2STEP_JUMP_HEADER_90_135L].sequence = nullptr;
  EXPECT_EQ(STRIKE_pickWindowMove(p, 0.55f), nullptr);
}

TEST_F(CarrierPlan, ThePlansHeadingTurnsUntilItsTouchLiesOnThePitch) {
  // The touch line at x = 1800: the point reach along h from the ball is (x + reach sin h, reach cos h).
  const struct {
    float ballX, heading;
    uint8_t longTouch;
    float expected;
  } kCases[] = {
      {1600.0f, 0.25f, 0, 0.25f},                     // 128 on ends at 1728: kept
      {-1700.0f, -0.18f, 0, -0.18f + 0.0694445f},     // out at -1816; turned in by +25/360
      {1700.0f, 0.18f, 0, 0.18f - 0.0694445f},        // out, +25/360 out too, -25/360 in
      {1700.0f, 0.25f, 0, 0.25f},                     // out every way: kept
      {1500.0f, 0.18f, 0, 0.18f},                     // 128 on ends at 1616: kept
      {1500.0f, 0.18f, 1, 0.18f - 0.0694445f},        // a long touch ends 400 on, at 1862: turned
  };
  for (const auto& c : kCases) {
    const Vec3 ball{c.ballX, 0.0f, 0.0f};
    BALL_placeAt(&ball, false);
    ContactPlan plan{};
    plan.playHeading = c.heading;
    plan.flagBit7 = c.longTouch;
    STRIKE_keepAimOnPitch(p, &plan);
    EXPECT_NEAR(plan.playHeading, c.expected, 1e-5f) << c.ballX << " " << c.heading << " " << int(c.longTouch);
  }
  // Straight at the goal line (2800) from 2680: out, and both turns in; the + turn is tried first.
  const Vec3 nearLine{0.0f, 0.0f, 2680.0f};
  BALL_placeAt(&nearLine, false);
  ContactPlan plan{};
  STRIKE_keepAimOnPitch(p, &plan);
  EXPECT_NEAR(plan.playHeading, 0.0694445f, 1e-6f);
}

TEST_F(CarrierPlan, AutomaticMovesNeedAFreeLaneAlongAStickHeTakesWithoutTurning) {
  AiPlayer* opponent = TEAM_get(1)->players[5];
  Animation::Sequence* shrug = Named("SHRUG");
  const struct {
    const char* name;
    void (*setup)(CarrierPlan& f, AiPlayer* opponent, Animation::Sequence* shrug);
    bool turn, lane, laneBack;
  } kCases[] = {
      {"free run ahead", [](CarrierPlan&, AiPlayer*, Animation::Sequence*) {}, true, true, true},
      {"a live pass", [](CarrierPlan& f, AiPlayer*, Animation::Sequence*) { f.Command(ACTIONCMD_PLACED_LAUNCH, 900); },
       false, false, false},
      {"a live clearance", [](CarrierPlan& f, AiPlayer*, Animation::Sequence*) { f.Command(ACTIONCMD_CLEARANCE, 900); },
       false, true, false},
      {"stick 0.2 off his run", [](CarrierPlan& f, AiPlayer*, Animation::Sequence*) { f.Stick(0.2f); }, false, false,
       false},
      {"stick off his facing (he runs that way)",
       [](CarrierPlan& f, AiPlayer*, Animation::Sequence*) {
         f.p->actor->velocity = {5.0f, 0.0f, 0.0f};
         f.Stick(0.35f);
       },
       false, false, false},
      {"stick neutral", [](CarrierPlan& f, AiPlayer*, Animation::Sequence*) { f.pad->Update(f.p); }, false, false,
       false},
      {"goalkeeper", [](CarrierPlan& f, AiPlayer*, Animation::Sequence*) { f.p->role = 0; }, false, false, false},
      {"opponent in the lane",
       [](CarrierPlan&, AiPlayer* o, Animation::Sequence*) { o->actor->position = {100.0f, 0.0f, 300.0f}; }, false,
       false, false},
      {"opponent beside the lane's square",
       [](CarrierPlan&, AiPlayer* o, Animation::Sequence*) { o->actor->position = {250.0f, 0.0f, 300.0f}; }, true,
       true, true},
      {"in the area he attacks",
       [](CarrierPlan& f, AiPlayer*, Animation::Sequence*) { f.p->actor->position = {0.0f, 0.0f, 2200.0f}; }, true,
       false, true},
      {"in his own area",
       [](CarrierPlan& f, AiPlayer*, Animation::Sequence*) { f.p->actor->position = {0.0f, 0.0f, -2200.0f}; }, false,
       true, false},
      {"a planned move still to play",
       [](CarrierPlan& f, AiPlayer*, Animation::Sequence* seq) { f.s->plan.moveSequence = CARRIER_sequenceRef(seq); },
       false, true, true},
      {"a move 0.9 played",
       [](CarrierPlan& f, AiPlayer*, Animation::Sequence* seq) {
         f.a->PlayClip(seq, 0.0f, 1.0f, 36.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
       },
       false, true, true},
      {"a move all but played",
       [](CarrierPlan& f, AiPlayer*, Animation::Sequence* seq) {
         f.a->PlayClip(seq, 0.0f, 1.0f, 39.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
       },
       true, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case from the same start: running at 5 along +z, the stick along his run, nothing queued.
    AiPlayer::SetActionState(p, ACTIONSTATE_DRIBBLE, false, 0, 0);
    s->contestingPlayer = -1;
    s->touchCount = 1;
    p->role = 4;
    p->actor->position = {0.0f, 0.0f, 0.0f};
    p->actor->velocity = {0.0f, 0.0f, 5.0f};
    opponent->actor->position = {1500.0f, 0.0f, -2500.0f};
    ACTIONCMD_resetAll();
    a->PlayClip(Named("HEADER"), 0.0f, 1.0f, 30.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
    Stick(0.0f);
    c.setup(*this, opponent, shrug);
    EXPECT_EQ(SKILL_mayAutoTurn(p, &s->plan), c.turn);
    EXPECT_EQ(SKILL_mayAutoLane(p, &s->plan), c.lane);
    EXPECT_EQ(SKILL_mayAutoLaneBack(p, &s->plan), c.laneBack);
  }
  // Outside the ball states nothing is permitted.
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
  EXPECT_FALSE(SKILL_mayAutoLane(p, nullptr));
}

TEST_F(CarrierPlan, AQueuedClearanceIsDroppedOnceItWaitedPastTwentyFiveTicksWithTheLaneFree) {
  Stick(0.0f);
  p->actor->velocity = {0.0f, 0.0f, 5.0f};
  const struct {
    int32_t kind, waited;
    bool dropped;
  } kCases[] = {
      {ACTIONCMD_CLEARANCE, 26, true},
      {ACTIONCMD_CLEARANCE, 25, false},
      {ACTIONCMD_PLACED_LAUNCH, 26, false},  // a pass waits for its strike
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.kind << " after " << c.waited);
    ACTIONCMD_resetAll();
    Command(c.kind, 1000 - c.waited);
    s->kickQueued = 1;
    s->strikeStarted = 0;
    // The live command's own update would re-aim it: keep this slot as it is.
    ActionCommandSlot::Get(p)->lastUpdateTick = 1000;
    EXPECT_FALSE(DRIBBLE_startQueuedKick(p, nullptr));
    EXPECT_EQ(s->kickQueued, c.dropped ? 0 : 1);
    EXPECT_EQ(ActionCommandSlot::Get(p)->active, c.dropped ? 0 : 1);
  }
  // A queued kick whose command is gone is dropped as soon as the turn is free.
  ACTIONCMD_resetAll();
  s->kickQueued = 1;
  EXPECT_FALSE(DRIBBLE_startQueuedKick(p, nullptr));
  EXPECT_EQ(s->kickQueued, 0);
}

TEST_F(CarrierPlan, ThePlanWritersWriteOnlyIntoABallStatePastItsFirstTouch) {
  AiPlayer* defender = TEAM_get(1)->players[4];
  Animation::Sequence* shrug = Named("SHRUG");
  const struct {
    int32_t state, touches;
    bool bound;  // PlanContactMove with the defender, else PlanBallContact
    bool planned;
  } kCases[] = {
      {ACTIONSTATE_DRIBBLE, 1, true, true},  {ACTIONSTATE_DRIBBLE, 1, false, true},
      {ACTIONSTATE_TRAP, 2, true, true},     {ACTIONSTATE_DRIBBLE, 0, true, false},
      {ACTIONSTATE_TRAP, 0, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.state << " touches " << c.touches << (c.bound ? " bound" : ""));
    AiPlayer::SetActionState(p, c.state, false, 0, 0);
    s->touchCount = c.touches;
    s->plan.jostleOpponent = -1;
    const bool ok = c.bound ? AiPlayer::PlanContactMove(p, defender, 5, shrug, 0.0f, false) : AiPlayer::PlanBallContact(p, shrug);
    EXPECT_EQ(ok, c.planned);
    EXPECT_EQ(s->hasMove, c.planned ? 1 : 0);
    EXPECT_EQ(s->plan.moveSequence, c.planned ? CARRIER_sequenceRef(shrug) : 0u);
    EXPECT_EQ(s->plan.jostleBound, c.planned && c.bound ? 1 : 0);
    EXPECT_EQ(s->plan.jostleOpponent, c.planned && c.bound ? PLAYER_code(defender) : -1);
    if (c.planned && c.bound) EXPECT_EQ(s->plan.jostleBin, 5);
  }
  // No sequence, or another state's work area: nothing written.
  AiPlayer::SetActionState(p, ACTIONSTATE_DRIBBLE, false, 0, 0);
  s->touchCount = 1;
  EXPECT_FALSE(AiPlayer::PlanBallContact(p, nullptr));
  EXPECT_EQ(s->hasMove, 0);
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
  std::memset(p->scratch, 0x5A, sizeof p->scratch);
  EXPECT_FALSE(AiPlayer::PlanContactMove(p, defender, 5, shrug, 0.0f, false));
  EXPECT_FALSE(AiPlayer::PlanBallContact(p, shrug));
  AiPlayer::SetStrikeField(p, 7);
  for (uint8_t b : p->scratch) ASSERT_EQ(b, 0x5A);
}

TEST_F(CarrierPlan, TheStrikeFieldsAreWrittenOnlyWhileThePlainQueuedKickWaits) {
  for (const uint8_t queued : {0, 1, 2}) {
    AiPlayer::SetActionState(p, ACTIONSTATE_DRIBBLE, false, 0, 0);
    s->kickQueued = queued;
    AiPlayer::SetStrikeField(p, 7);
    AiPlayer::SetStrikeField2(p, 3);
    EXPECT_EQ(s->strikeUpdate.value, queued == 1 ? 7 : 0) << int(queued);
    EXPECT_EQ(s->strikeUpdate.targetAdjust, queued == 1 ? 3 : 0) << int(queued);
  }
}

}  // namespace

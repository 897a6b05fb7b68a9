// The dribble's planned moves on an animated body: the planned turn's clip at exactly its tick, a skill
// move's touch taken from its touch event and struck in its phase, the next touch or the touch rate after
// it, the stamina a move at pace costs, a jostle-bound move's queued kick, the touch-history ring, the
// carrier past his strike's contact frame, the header fall's opponent distance, the clone that takes
// over what a dribble plays, what follows a followable move, and the fake shot against the keeper.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_bins.h"
#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/block_state.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_plan.h"
#include "ai/actions/states/dribble_state.h"
#include "ai/actions/states/jostle.h"
#include "ai/actions/states/skill_moves.h"
#include "ai/actions/states/strike.h"
#include "ai/defence/keeper_record.h"
#include "ai/kicks/buttons/kick_buttons.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/team/attacking_play.h"
#include "ai/team/carrier_states.h"
#include "ai/team/controller.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence_channel.h"
#include "match/analysis/stats.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/bodies_fixture.h"
#include "match/tests/match_fixture.h"

namespace {

using Animation::MatchActor;

testkit::BankSequence Clip(const std::string& name, int16_t ticks) {
  return testkit::bankClip(name, ticks, 0.0f, 40.0f);
}

struct RunClip {
  const char* name;
  uint16_t category;
  float endSpeed;
  uint32_t flags;
  bool costsStamina;
};
constexpr RunClip kRunClips[] = {
    {"RUN_SPRINT", 25, 7.5f, 0x20000u, true},      // at sprint pace, whatever its flags
    {"RUN_FLAGGED", 25, 7.4f, 0x20000u, false},    // below sprint pace with the flags
    {"RUN_PACE", 25, 6.0f, 0x4u, true},            // at running pace without them
    {"RUN_SLOW", 25, 5.9f, 0u, false},             // below running pace
    {"TOUCH_FAST", 15, 8.0f, 0u, false},           // not a skill move
};

class DribblePlan : public bodytest::BodiesTest {
 protected:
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
    // One touching the ball twice: at tick 10 (60 ahead by tick 22), then at 20 (100 ahead by 26).
    testkit::BankSequence twice = Clip("SKILL_TWICE", 40);
    twice.events = {testkit::bankIntEvent(27, 10, {testkit::bankFloatBits(0.0f), 20u, 5u}),
                    testkit::bankIntEvent(28, 10, {22u, testkit::bankFloatBits(0.0f), 1u, 60u, 0u, 0u}),
                    testkit::bankIntEvent(28, 20, {26u, testkit::bankFloatBits(0.25f), 0u, 100u, 0u, 0u})};
    img.sequences.push_back(twice);
    // A skill move of the skill column paced by the dribbling attribute once its one touch is taken.
    testkit::BankSequence paced = Clip("SKILL_PACED", 30);
    paced.category = 25;
    paced.flags = 0x20000u;
    paced.events = skill.events;
    img.sequences.push_back(paced);
    // Followable moves of the skill column (its cell scan reads on from SKILL_PACED), each ending in a
    // run at 7.0: a sprint touch that repeats itself near its end (0x400), one that does not, and a
    // knock-on by direction (0x100) whose input window is straight ahead.
    for (const auto& [name, flags] : {std::pair<const char*, uint32_t>{"SPRINT_REPEAT", 0x8600u},
                                      std::pair<const char*, uint32_t>{"FOLLOW_ONLY", 0x200u},
                                      std::pair<const char*, uint32_t>{"KNOCK_ON", 0x100u}}) {
      testkit::BankSequence move = Clip(name, 40);
      move.category = 25;
      move.flags = flags;
      move.motion.targetKind = 6;
      move.motion.startSpeed = 7.0f;
      if (flags == 0x100u)
        move.events = {testkit::bankIntEvent(23, 0, {testkit::bankFloatBits(0.0f), testkit::bankFloatBits(0.125f),
                                                     testkit::bankFloatBits(0.125f)})};
      img.sequences.push_back(move);
    }
    // A carrier's half of a jostle's reaction pair (it always passes the reach test), touching the ball
    // at tick 10: 60 along its heading plus 0.1 turn.
    testkit::BankSequence half = Clip("JOSTLE_HALF", 30);
    half.flags = 0x40000u;
    half.events = {testkit::bankIntEvent(27, 10, {testkit::bankFloatBits(0.0f), 20u, 5u}),
                   testkit::bankIntEvent(28, 10, {22u, testkit::bankFloatBits(0.1f), 0u, 60u, 0u, 0u})};
    img.sequences.push_back(half);
    img.sequences.push_back(Clip("0SP_HEADER_FALL_LSIDE", 40));
    // The fake shots, meeting a ball that lies still on the ground 20 ahead of the feet at tick 6.
    for (const char* name : {"FAKESHOT_FWD", "FAKESHOT_LEFT", "FAKESHOT_RIGHT"}) {
      testkit::BankSequence fake = Clip(name, 24);
      fake.events = {testkit::bankIntEvent(27, 6, {testkit::bankFloatBits(0.0f), 20u, 0u})};
      img.sequences.push_back(fake);
    }
    // Skill moves by column, end speed and flags, for the stamina they cost.
    for (const RunClip& r : kRunClips) {
      testkit::BankSequence run = Clip(r.name, 40);
      run.category = r.category;
      run.flags = r.flags;
      run.motion.targetKind = 6;
      run.motion.startSpeed = r.endSpeed;
      img.sequences.push_back(run);
    }
    // The players' own locomotion, last so that no cell scan above reads on into it.
    bodytest::AddWalkingGroups(img, {"LOCOMOTION"});
    locomotion = static_cast<uint16_t>(img.sequences.size() - 1);
    ASSERT_TRUE(OpenBodies(img, 16));
    CONTACTMOVE_initAll();
    ACTIONCMD_resetAll();
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    p = TEAM_get(0)->players[6];
    p->actor->position = {0.0f, 0.0f, -20.0f};
    a = bodies.Animate(p);
    ASSERT_NE(a, nullptr);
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
    BodiesTest::TearDown();
    CONTACTMOVE_initAll();  // with no bank left the records forget this one's sequences
  }
  // Back in DRIBBLE when a case before left it, the ball his and nobody contesting it.
  void BackInDribble() {
    if (p->actionState.state != ACTIONSTATE_DRIBBLE) AiPlayer::SetActionState(p, ACTIONSTATE_DRIBBLE, false, 0, 0);
    s = CARRIER_state(p);
    s->touchSerial = g_ballSim.flightSerial;
    s->contestingPlayer = -1;
  }
  AiPlayer* p = nullptr;
  MatchActor* a = nullptr;
  BallCarrierState* s = nullptr;
  uint16_t locomotion = 0;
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
  // tried instead and no turn is planned.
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

// A fake shot at the keeper straight down the ball's line goes through him when the draw falls within
// the two players' shot duels, else to the side: nearly always while both shares stand at 100, about a
// quarter of the draws once a read fake shot has halved both. The kick it stands in for is dropped and
// the move plays in the skill phase.
TEST_F(DribblePlan, AFakeShotAtTheKeeperIsAimedThroughHimAsOftenAsTheShotDuelsAllow) {
  AiPlayer* keeper = TEAM_opposingKeeper(p);
  ASSERT_NE(keeper, nullptr);
  ASSERT_NE(bodies.Animate(keeper), nullptr);
  a->SetHeading(0.0f);
  a->speed = 0.0f;
  a->moveHeading = 0.0f;
  Vec3 ball{};
  MATH_pointAtHeading(p->Position(), 20.0f, 0.0f, &ball);
  MATH_pointAtHeading(p->Position(), 200.0f, 0.0f, &keeper->actor->position);
  struct Case {
    int32_t carrierShare, keeperShare;
    int32_t minThrough, maxThrough;  // of 100 tries
  };
  for (const Case& c : {Case{100, 100, 95, 100}, Case{50, 50, 12, 40}}) {
    p->contact.shotDuelPercent = c.carrierShare;
    keeper->contact.shotDuelPercent = c.keeperShare;
    int32_t through = 0, side = 0;
    for (int32_t i = 0; i < 100; ++i) {
      BackInDribble();
      PLAN_cancel(p, false);
      p->actionState.phase = 1;
      s->touchWindowTick = 0;
      s->kickQueued = 1;
      BALL_placeAt(&ball, false);
      g_ballSim.velocity = {0.0f, 0.0f, 0.0f};
      s->touchSerial = g_ballSim.flightSerial;
      ASSERT_TRUE(SKILL_tryFakeShot(p, 0.0f)) << i;
      const Animation::Sequence* played = a->GetCurrentSequence();
      if (played == Named("FAKESHOT_FWD")) ++through;
      if (played == Named("FAKESHOT_LEFT") || played == Named("FAKESHOT_RIGHT")) ++side;
      EXPECT_EQ(s->kickQueued, 0);
      EXPECT_EQ(p->actionState.phase, 5);
      EXPECT_EQ(s->touchWindowTick, g_aiEngine.matchTick + 24);
    }
    EXPECT_EQ(through + side, 100);
    EXPECT_GE(through, c.minThrough) << c.carrierShare << " " << c.keeperShare;
    EXPECT_LE(through, c.maxThrough) << c.carrierShare << " " << c.keeperShare;
  }
  p->contact.shotDuelPercent = keeper->contact.shotDuelPercent = 100;
}

// When a skill move ends with the ball still his - the flights its touches start at his feet belong to
// him while nobody else touches the ball, even before this tick's dribble update has caught up with
// their serial - a new dribble begins from the clip's end. Only another player's touch leaves the body
// to the clip's own successor, with the plan's step at 2 (he gathers the ball again).
TEST_F(DribblePlan, ASkillMoveEndsInANewDribbleUnlessAnotherPlayerTouchedTheBall) {
  AiPlayer* other = TEAM_get(1)->players[4];
  for (const bool anotherTouched : {false, true}) {
    BackInDribble();
    PLAN_cancel(p, false);
    a->SetHeading(0.0f);
    g_ballSim.lastToucher = p;
    ASSERT_TRUE(SKILL_play(p, Named("SKILL"), -1, false, false));
    p->actionState.phase = 5;
    // The move's touch started a flight at his feet (or another player's touch did).
    g_ballSim.flightSerial += 1;
    g_ballSim.holder = anotherTouched ? nullptr : p;
    g_ballSim.lastToucher = anotherTouched ? other : p;
    a->Step(31.0f);  // past the clip's 30 ticks
    EXPECT_EQ(p->actionState.state, ACTIONSTATE_DRIBBLE) << anotherTouched;
    EXPECT_EQ(DRIBBLE_asInstance(a->Pending().Get()) != nullptr, !anotherTouched) << anotherTouched;
    EXPECT_EQ(s->plan.step == 2, anotherTouched) << anotherTouched;
    if (!anotherTouched) {
      EXPECT_EQ(p->actionState.phase, 1);
      EXPECT_EQ(s->touchSerial, g_ballSim.flightSerial);
    }
  }
  g_ballSim.holder = nullptr;
}

// A move whose ball another player has played meanwhile does not carry him on the way it took him: he
// turns to the ball, or, with no turn clip to do it, goes on in his own locomotion.
TEST_F(DribblePlan, AMoveWhoseBallWasPlayedByAnotherEndsInHisOwnLocomotion) {
  p->phaseMoveGroup = locomotion;
  a->SetHeading(0.0f);
  g_ballSim.lastToucher = p;
  ASSERT_TRUE(SKILL_play(p, Named("SKILL"), -1, false, false));
  p->actionState.phase = 5;
  g_ballSim.flightSerial += 1;
  g_ballSim.holder = nullptr;
  g_ballSim.lastToucher = TEAM_get(1)->players[4];
  a->Step(31.0f);  // past the clip's 30 ticks
  const Animation::SequenceInstance* next = a->Pending().Get();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetSequence(), Named("LOCOMOTION"));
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

// The markers hear of a skill move at its touch tick, so their reaction hold can start; a shield, a
// flipped start and the automatic chooser's own pick go unannounced.
TEST_F(DribblePlan, ASkillMoveIsAnnouncedToTheMarkersUnlessShieldFlippedOrChosen) {
  a->SetHeading(0.0f);
  g_ballSim.lastToucher = p;
  struct Case {
    uint8_t shield, flip, chosen;
    bool announced;
  };
  for (const Case& c : {Case{0, 0, 0, true}, Case{1, 0, 0, false}, Case{0, 1, 0, false}, Case{0, 0, 1, false}}) {
    PLAN_cancel(p, false);
    g_carrierNotice = CarrierNotice{};
    g_carrierNotice.kind = CARRIER_NOTICE_TOUCH;
    s->plan.shield = c.shield;
    s->plan.flip = c.flip;
    s->plan.chosen = c.chosen;
    ASSERT_TRUE(SKILL_play(p, Named("SKILL"), -1, false, false));
    const int32_t touchIn = c.flip ? 7 : 10;  // the flipped clip starts 3 ticks in
    EXPECT_EQ(g_carrierNotice.kind == CARRIER_NOTICE_MOVE, c.announced) << int(c.shield) << int(c.flip) << int(c.chosen);
    if (c.announced) EXPECT_EQ(g_carrierNotice.moveTick, g_aiEngine.matchTick + touchIn);
  }
}

// A closing defender who met a slow carrier lately tries his tackle even off the carrier's line to the
// ball, but not into a shield the carrier has planned and not yet reached.
TEST_F(DribblePlan, ATackleOffTheCarriersLineWaitsForHisPlannedShield) {
  const int32_t now = g_aiEngine.matchTick;
  a->speed = 0.0f;
  a->velocity = {0.0f, 0.0f, 0.0f};
  EXPECT_TRUE(BLOCK_mayTackleOffLine(p, now - 10));
  EXPECT_FALSE(BLOCK_mayTackleOffLine(p, now - 59)) << "the contact is too old";
  // The shield plays, its moment at tick 20 of the clip.
  s->plan.shield = 1;
  s->shieldTick = 20;
  a->PlayClip(Named("SKILL"), 0.0f, 1.0f, 5.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
  EXPECT_FALSE(BLOCK_mayTackleOffLine(p, now - 10)) << "the shield is still ahead";
  a->PlayClip(Named("SKILL"), 0.0f, 1.0f, 25.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
  EXPECT_TRUE(BLOCK_mayTackleOffLine(p, now - 10)) << "past the shield's moment";
  // A carrier on the move is not tackled off his line.
  a->speed = 3.0f;
  a->velocity = {0.0f, 0.0f, 3.0f};
  EXPECT_FALSE(BLOCK_mayTackleOffLine(p, now - 10));
}

// A skill move that touches the ball again plans that touch from its next touch event at its own pace;
// one whose last touch is taken is paced by the skill's touch rate and runs out.
TEST_F(DribblePlan, AfterASkillMoveTouchTheNextTouchEventOrTheTouchRateDecides) {
  a->SetHeading(0.0f);
  ASSERT_TRUE(SKILL_play(p, Named("SKILL_TWICE"), -1, false, false));
  const int32_t start = g_aiEngine.matchTick;
  const ContactPlan& pl = s->plan;
  const Vec3 origin = pl.origin;
  p->actionState.phase = 5;
  g_aiEngine.matchTick = start + 10;
  a->PlayClip(Named("SKILL_TWICE"), 0.0f, 1.0f, 10.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
  DRIBBLE_skillMovePhase(p);
  EXPECT_EQ(pl.step, 0);
  EXPECT_EQ(pl.touchTick, start + 20);
  EXPECT_EQ(pl.rollTicks, 6);
  EXPECT_EQ(pl.timedKick, 0);
  EXPECT_NEAR(pl.touchPoint.x, origin.x + 100.0f, 1e-3f);  // a quarter turn off the play heading
  EXPECT_NEAR(pl.touchPoint.z, origin.z, 1e-3f);
  EXPECT_FLOAT_EQ(a->Pending().Get()->Rate(), 1.0f);

  PLAN_cancel(p, false);
  ASSERT_TRUE(SKILL_play(p, Named("SKILL_PACED"), -1, false, false));
  const int32_t paced = g_aiEngine.matchTick;
  p->actionState.phase = 5;
  g_aiEngine.matchTick = paced + 10;
  a->PlayClip(Named("SKILL_PACED"), 0.0f, 1.0f, 10.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
  DRIBBLE_skillMovePhase(p);
  const float rate = 0.8f + 0.002f * static_cast<float>(AiPlayer::GetAttribute(p, 7, false));
  EXPECT_EQ(s->plan.step, 1);
  EXPECT_FLOAT_EQ(a->Pending().Get()->Rate(), rate);
  // Its last 20 ticks of clip at that rate, then 5 more.
  EXPECT_EQ(s->plan.touchTick, paced + 10 + static_cast<int32_t>(20.0f / rate) + 5);
}

TEST_F(DribblePlan, TouchRingMarksEachTickOnceAndKeepsTheLast30) {
  const int32_t start = g_aiEngine.matchTick;
  AiPlayer::RecordTouchTick(p);
  AiPlayer::RecordTouchTick(p);  // the same tick: once
  EXPECT_EQ(s->plan.ringCount, 1);
  for (int32_t t = 1; t <= 30; ++t) {
    g_aiEngine.matchTick = start + t;
    AiPlayer::RecordTouchTick(p);
  }
  EXPECT_EQ(s->plan.ringCount, CONTACTPLAN_RING);
  EXPECT_EQ(s->plan.ringStart, 1);
  EXPECT_EQ(s->plan.ringTick[s->plan.ringStart], start + 1);
  EXPECT_EQ(s->plan.ringTick[0], start + 30);
}

TEST_F(DribblePlan, CarrierViewWritersLeaveAnotherStatesWorkAreaAlone) {
  AiPlayer* marker = TEAM_get(1)->players[4];
  // In PLAY the work area is PLAY's own: the ring, the plan and the carrier's marker are not written
  // there, though the marker on the player is.
  p->actionState.state = ACTIONSTATE_PLAY;
  std::memset(p->scratch, 0, sizeof p->scratch);
  AiPlayer::RecordTouchTick(p);
  AiPlayer::SetPlannedMove(p, Named("SKILL"));
  AiPlayer::SetCarrierMarker(p, marker);
  EXPECT_EQ(p->markedBy, marker);
  for (uint8_t b : p->scratch) ASSERT_EQ(b, 0);
  struct Case {
    int32_t state;
    int32_t markerRef;  // the carrier view keeps the marker in DRIBBLE only
  };
  for (const Case& c : {Case{ACTIONSTATE_DRIBBLE, PLAYER_ref(marker)}, Case{ACTIONSTATE_TRAP, 0}}) {
    p->actionState.state = c.state;
    std::memset(p->scratch, 0, sizeof p->scratch);
    AiPlayer::RecordTouchTick(p);
    AiPlayer::SetPlannedMove(p, Named("SKILL"));
    AiPlayer::SetCarrierMarker(p, marker);
    EXPECT_EQ(s->plan.ringCount, 1) << c.state;
    EXPECT_EQ(s->hasMove, 1) << c.state;
    EXPECT_EQ(CARRIER_sequence(s->plan.moveSequence), Named("SKILL")) << c.state;
    EXPECT_EQ(s->markerRef, c.markerRef) << c.state;
  }
  // Let go: nobody on either.
  p->actionState.state = ACTIONSTATE_DRIBBLE;
  AiPlayer::SetCarrierMarker(p, nullptr);
  EXPECT_EQ(p->markedBy, nullptr);
  EXPECT_EQ(s->markerRef, 0);
}

TEST_F(DribblePlan, CurrentCannedSequenceOnlyWhileACannedClipPlays) {
  EXPECT_EQ(AiPlayer::GetCurrentCannedSequence(p), nullptr);  // nothing playing yet
  a->PlayClip(Named("STRIKE"), 0.0f, 1.0f, 4.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(AiPlayer::GetCurrentCannedSequence(p), Named("STRIKE"));
  // The dribble's own instance is no canned clip, whatever it plays inside.
  ASSERT_NE(DRIBBLE_start(p, 6.0f, 0.0f, nullptr), nullptr);
  EXPECT_EQ(AiPlayer::GetCurrentCannedSequence(p), nullptr);
  EXPECT_EQ(AiPlayer::GetCurrentCannedSequence(nullptr), nullptr);
}

// The run's touch and turn clips count as quick touches in a row while each starts within 30 ticks of
// the one before, by the same carrier; a later one, or another carrier's, starts the run again.
TEST_F(DribblePlan, QuickRunTouchesAreCountedInARowOnlyInTheRunPhase) {
  g_quickTouchRun = QuickTouchRun{};
  AiPlayer* other = TEAM_get(1)->players[6];
  const int32_t start = g_aiEngine.matchTick;
  struct Touch {
    AiPlayer* who;
    int32_t at, phase, state;
    int32_t quick;  // the run's count after it
  };
  const Touch touches[] = {
      {p, 0, 1, ACTIONSTATE_DRIBBLE, 0},       // the first: nothing before it
      {p, 30, 1, ACTIONSTATE_DRIBBLE, 1},      // 30 ticks on: within
      {p, 50, 1, ACTIONSTATE_DRIBBLE, 2},      // and again
      {p, 81, 1, ACTIONSTATE_DRIBBLE, 0},      // 31 ticks on: the run starts again
      {p, 90, 2, ACTIONSTATE_DRIBBLE, 0},      // a strike phase's touch is not a run touch
      {p, 95, 1, ACTIONSTATE_TRAP, 0},         // nor a trap's
      {p, 100, 1, ACTIONSTATE_DRIBBLE, 1},     // 19 after the last run touch
      {other, 110, 1, ACTIONSTATE_DRIBBLE, 0}, // another carrier's clip starts his own run
      {p, 120, 1, ACTIONSTATE_DRIBBLE, 0},     // and his own does again
  };
  for (const Touch& t : touches) {
    g_aiEngine.matchTick = start + t.at;
    t.who->actionState.state = t.state;
    t.who->actionState.phase = t.phase;
    CARRIER_onTouchCallback(t.who, 0);
    EXPECT_EQ(CARRIER_quickTouches(t.who), t.quick) << t.at;
    EXPECT_EQ(CARRIER_quickTouches(t.who == p ? other : p), 0) << t.at;
  }
  EXPECT_EQ(g_quickTouchRun.lastTick, start + 120);
  g_quickTouchRun = QuickTouchRun{};
}

// The start of a touch or turn clip in the run tells the markers of the carrier's move, its touch at the
// clip's contact; a strike phase or a trap does not come through here as a run's clip.
TEST_F(DribblePlan, ARunsTouchOrTurnClipIsAnnouncedAsTheCarriersMove) {
  a->SetHeading(0.25f);
  g_ballSim.lastToucher = p;
  const struct {
    int32_t state, phase;
    bool announced;
  } kCases[] = {{ACTIONSTATE_DRIBBLE, 1, true}, {ACTIONSTATE_DRIBBLE, 2, false}, {ACTIONSTATE_TRAP, 1, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.state << " phase " << c.phase);
    p->actionState.state = c.state;
    p->actionState.phase = c.phase;
    g_carrierNotice = CarrierNotice{};
    g_carrierNotice.kind = CARRIER_NOTICE_TOUCH;
    CARRIER_onTouchCallback(p, 7);
    EXPECT_EQ(g_carrierNotice.kind == CARRIER_NOTICE_MOVE, c.announced);
    if (!c.announced) continue;
    EXPECT_EQ(g_carrierNotice.moveTick, g_aiEngine.matchTick + 7);
    EXPECT_FLOAT_EQ(g_carrierNotice.moveHeading, PLAYER_bodyMoveHeading(p));
  }
}

TEST_F(DribblePlan, KickFlagsOfTheStrikeClip) {
  Animation::Sequence* strike = Named("STRIKE");
  TeamSheetPlayer* entry = p->Entry();
  ASSERT_NE(entry, nullptr);
  struct Case {
    uint16_t column;
    uint32_t flags;
    uint8_t leftFooted;
    int32_t touches;  // 0: a first-time strike
    int32_t bits;
  };
  const Case cases[] = {
      {15, 0x10000u, 0, 3, 0x10},          // the right foot's clip for a right-footed player
      {15, 0x0u, 0, 3, 0x0},               // the left foot's clip for him
      {15, 0x0u, 1, 3, 0x10},              // the left foot's clip for a left-footed one
      {15, 0x20130u, 1, 3, 0x80 | 0x2 | 0x100 | 0x200 | 0x10},
      {5, 0x30u, 0, 3, 5},                 // a header; 0x20 adds bit 1
      {5, 0x10u, 0, 3, 4},
      {5, 0x40u, 0, 3, 0},
      {6, 0x14u, 0, 3, 4 | 0x200},         // a soft header
      {6, 0x4u, 0, 0, 0x200 | 8},          // first time: the volley bit
      {3, 0x30u, 0, 3, 0},                 // any other column gives nothing of its own
  };
  for (const Case& c : cases) {
    strike->category = c.column;
    strike->flags = c.flags;
    entry->leftFooted = c.leftFooted;
    s->strikeSequence = CARRIER_sequenceRef(strike);
    s->touchCount = c.touches;
    EXPECT_EQ(STRIKE_kickFlags(p, s), c.bits) << c.column << " " << std::hex << c.flags;
  }
  // Without a strike clip only the first-time bit is left.
  s->strikeSequence = 0;
  s->touchCount = 0;
  EXPECT_EQ(STRIKE_kickFlags(p, s), 8);
  EXPECT_EQ(STRIKE_kickFlags(p, nullptr), 8);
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

// While a skill move plays, a move of the skill column that runs on at pace costs the dribbling effort's
// stamina each tick: from 7.5 always, from 6.0 only without flags 0x20200.
TEST_F(DribblePlan, SkillMovesAtPaceCostStamina) {
  p->actionState.phase = 5;
  s->plan.step = 1;
  for (const RunClip& r : kRunClips) {
    a->PlayClip(Named(r.name), 0.0f, 1.0f, 0.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
    p->stamina = p->energy = 0.8f;
    DRIBBLE_skillMovePhase(p);
    if (r.costsStamina)
      EXPECT_LT(p->stamina, 0.8f) << r.name;
    else
      EXPECT_EQ(p->stamina, 0.8f) << r.name;
  }
}

// A jostle-bound move with a kick queued strikes only within 20 of its end and while the jostle has not
// bent the body so low that its head is under 64; a move that is not jostle-bound strikes at once.
TEST_F(DribblePlan, AJostleBoundMoveStrikesItsKickNearItsEndWithTheBodyUpright) {
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};  // 20 from him: the kick goes at once, without a clip
  struct Case {
    bool jostleBound;
    float clipTime;  // of 40
    float head;      // the head's height in the body's pose
    bool strikes;
  };
  const Case cases[] = {
      {true, 10.0f, 86.0f, false}, {true, 20.0f, 86.0f, true}, {true, 20.0f, 64.0f, true},
      {true, 20.0f, 63.9f, false}, {false, 10.0f, 50.0f, true},
  };
  for (const Case& c : cases) {
    BackInDribble();
    s->touchCount = 1;
    ACTIONCMD_resetAll();
    ASSERT_TRUE(AiPlayer::RequestCommand1(p, 0.0f, 0.5f, 0, false));
    p->actionState.phase = 5;
    s->plan.step = 1;
    s->plan.jostleBound = c.jostleBound ? 1 : 0;
    a->PlayClip(Named("RUN_SLOW"), 0.0f, 1.0f, c.clipTime, 0.0f, false, nullptr, nullptr, 0, 0, 0);
    // The fixture's bodies have no skeleton: this tick's cached pose is given its head's height.
    a->Update(0.0f, false);
    float* pose = const_cast<float*>(a->GetWorldPose());
    ASSERT_NE(pose, nullptr);
    pose[5 * 16 + 13] = c.head;
    s->kickQueued = 1;
    // A kick let through looks for its strike clip, and the head turns along the kick's line while it
    // does (the fixture's bodies have no strike clip to meet the ball, so the kick itself stays queued).
    // (Facing away from the ball, so that a jostle-bound move's end does not start the dribble again,
    // which looks back at the ball.)
    p->lookMode = LOOK_BALL;
    s->wantedHeading = AiPlayer::GetHeadingToBall(p) + 0.5f;
    DRIBBLE_skillMovePhase(p);
    EXPECT_EQ(p->lookMode == DRIBBLE_LOOK_AIM, c.strikes) << c.jostleBound << " " << c.clipTime << " " << c.head;
  }
}

// His half of a jostle's reaction pair plays at the heading the jostle gave and mirrored as its row
// says, its touch on the mirrored side; a move planned for nobody plays at his facing, unmirrored.
TEST_F(DribblePlan, AJostleBoundMovePlaysAtTheJostlesHeadingAndMirroring) {
  AiPlayer* defender = TEAM_get(1)->players[4];
  const struct {
    bool bound, mirror;
    float heading;  // of the play
    float touch;    // the touch's direction from where he stood
  } cases[] = {
      {true, false, 0.3f, 0.4f},
      {true, true, 0.3f, 0.2f},
      {false, false, 0.0f, 0.1f},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.bound << " " << k.mirror);
    BackInDribble();
    s->touchCount = 1;
    p->actionState.phase = 1;
    p->actor->position = {0.0f, 0.0f, -20.0f};
    p->actor->velocity = {0.0f, 0.0f, 0.0f};
    p->actor->heading = 0.0f;
    a->SetHeading(0.0f);
    g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
    // The defender jostles beside him, in his bin.
    AiPlayer::SetActionState(defender, ACTIONSTATE_JOSTLE, false, 0, 0);
    std::memset(defender->scratch, 0, sizeof defender->scratch);
    JOSTLE_scratch(defender)->opponent = -1;
    defender->actor->position = {30.0f, 0.0f, -20.0f};
    defender->actor->velocity = {0.0f, 0.0f, 0.0f};
    defender->actor->heading = 0.0f;
    const int32_t bin = JOSTLE_getBin(p, defender);
    ASSERT_GE(bin, 0);
    Animation::Sequence* half = Named("JOSTLE_HALF");
    ASSERT_TRUE(k.bound ? AiPlayer::PlanContactMove(p, defender, bin, half, k.heading, k.mirror)
                        : AiPlayer::PlanBallContact(p, half));
    ASSERT_TRUE(DRIBBLE_runPlan(p));
    EXPECT_EQ(a->GetCurrentSequence(), half);
    EXPECT_EQ(a->IsCannedMirrored(), k.mirror);
    EXPECT_NEAR(s->plan.playHeading, k.heading, 1e-5f);
    EXPECT_NEAR(s->skillHeading, k.heading, 1e-5f);
    const Vec3 to{s->plan.touchPoint.x - s->plan.origin.x, 0.0f, s->plan.touchPoint.z - s->plan.origin.z};
    EXPECT_NEAR(MATH_atan2(to.x, to.z), k.touch, 1e-4f);
  }
  AiPlayer::SetActionState(defender, ACTIONSTATE_PLAY, false, 0, 0);
}

// A defender closing down at the jostle's aim point starts no jostle while the carrier touches the ball
// with a canned clip inside his dribble: the jostle would leave on it at once (such jostles were started
// and left again on every tick of the touch).
TEST_F(DribblePlan, NoJostleStartsWhileTheCarrierTouchesWithACannedClipInHisDribble) {
  AiPlayer* defender = TEAM_get(1)->players[4];
  p->actor->heading = 0.0f;
  p->actor->velocity = {0.0f, 0.0f, 0.0f};
  a->SetHeading(0.0f);
  g_ballSim.holder = p;
  g_ballSim.lastToucher = p;
  g_ballSim.livePos = {0.0f, 0.0f, -2.0f};  // 18 ahead of him along +z
  ASSERT_NE(DRIBBLE_start(p, 2.0f, 0.0f, nullptr), nullptr);
  DribbleInstance* dribble = DRIBBLE_asInstance(a->Pending().Get());
  ASSERT_NE(dribble, nullptr);
  AiPlayer::SetActionState(defender, ACTIONSTATE_BLOCK, false, 0, 0);
  // 32 from him, 0.3 turn off his line to the ball.
  const float tau = 6.2831853f;
  defender->actor->position = {32.0f * std::sin(0.3f * tau), 0.0f, -20.0f + 32.0f * std::cos(0.3f * tau)};
  defender->actor->velocity = {0.0f, 0.0f, 0.0f};
  EXPECT_EQ(BLOCK_decide(defender, p), 3);
  ASSERT_TRUE(Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(
      &dribble->touchInstance, Animation::SEQ_asCanned(Named("SKILL")), 1.0f, 0.0f, false));
  ASSERT_TRUE(AiPlayer::IsDribbleTouchCanned(p));
  EXPECT_NE(BLOCK_decide(defender, p), 3);
  dribble->touchInstance.Reset();
  AiPlayer::SetActionState(defender, ACTIONSTATE_PLAY, false, 0, 0);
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

// A followable move (flag 0x200) plays to its end before what follows is decided; one that repeats
// itself near its end (0x400) does so only while the sprint lasts: with the sprint off (after a grace
// of 2 ticks from its stop) or a kick queued, the dribble starts again at once.
TEST_F(DribblePlan, ARepeatingSprintTouchEndsWhenTheSprintStopsOrAKickIsQueued) {
  struct Case {
    const char* clip;
    bool sprintOn;
    int32_t stoppedAgo;  // ticks since the sprint stopped
    float clipTime;      // of 40
    bool queueKick;
    bool newDribble;     // else the clip plays on
  };
  const Case cases[] = {
      {"SPRINT_REPEAT", true, 100, 10.0f, false, false},  // sprinting: it plays on
      {"SPRINT_REPEAT", false, 100, 10.0f, false, true},
      {"SPRINT_REPEAT", false, 2, 10.0f, false, false},   // within 2 ticks of the stop it waits
      {"SPRINT_REPEAT", false, 3, 10.0f, false, true},
      {"SPRINT_REPEAT", true, 100, 10.0f, true, true},    // a queued kick ends it though he sprints
      {"FOLLOW_ONLY", false, 100, 10.0f, false, false},   // any other followable move plays to its end
      {"FOLLOW_ONLY", false, 100, 40.0f, false, true},
  };
  g_aiEngine.matchTick = 1000;
  for (const Case& c : cases) {
    BackInDribble();
    s->touchCount = 1;
    ACTIONCMD_resetAll();
    if (c.queueKick) ASSERT_TRUE(AiPlayer::RequestCommand1(p, 0.0f, 0.5f, 0, false));
    s->kickQueued = c.queueKick ? 1 : 0;
    p->actionState.phase = 5;
    s->plan.step = 1;
    s->hasMove = 1;
    s->sprintOn = c.sprintOn ? 1 : 0;
    s->sprintStartTick = g_aiEngine.matchTick - (c.sprintOn ? 5 : 200);  // a fresh sprint is not stopped
    s->sprintStopTick = g_aiEngine.matchTick - c.stoppedAgo;
    a->PlayClip(Named(c.clip), 0.0f, 1.0f, c.clipTime, 0.0f, false, nullptr, nullptr, 0, 0, 0);
    DRIBBLE_skillMovePhase(p);
    const std::string what = std::string(c.clip) + " sprint " + std::to_string(c.sprintOn) + " stopped " +
                             std::to_string(c.stoppedAgo) + " at " + std::to_string(c.clipTime) + " kick " +
                             std::to_string(c.queueKick);
    EXPECT_EQ(DRIBBLE_asInstance(a->Pending().Get()) != nullptr, c.newDribble) << what;
    EXPECT_EQ(a->GetCurrentSequence() == Named(c.clip), !c.newDribble) << what;
    EXPECT_EQ(s->plan.step, c.newDribble ? 2 : 1) << what;
    EXPECT_EQ(s->hasMove, c.newDribble ? 0 : 1) << what;
  }
}

// The sprint input held past a light press (above 25) is not the sprint: the sprint test fails, and a
// followable move that ends knocks the ball on with the move by direction, played at once. A light
// press, or the computer's pad, lets the dribble start again.
TEST_F(DribblePlan, ASprintInputPressedHardKnocksTheBallOnWhenAFollowableMoveEnds) {
  HumanController pad{};
  for (auto& map : pad.buttonMaps)
    for (int32_t i = 0; i < CONTROLLER_VALUES; ++i) map[i] = i;
  pad.frames[0][PAD_VALUE_DEVICE_KIND] = pad.frames[1][PAD_VALUE_DEVICE_KIND] = 1;  // pressure buttons
  ASSERT_EQ(PAD_getValueType(&pad, 13), PAD_TYPE_ANALOGUE_BUTTON);
  struct Case {
    bool human;
    int16_t pressure;  // of the sprint input, pad input 13
    bool sprinting;    // the sprint test with the sprint on
    bool knockOn;      // else a new dribble
  };
  const Case cases[] = {
      {true, 26, false, true},
      {true, 25, true, false},
      {true, 0, true, false},
      {false, 0, true, false},
  };
  g_aiEngine.matchTick = 1000;
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  a->SetHeading(0.0f);
  for (const Case& c : cases) {
    BackInDribble();
    p->controller = c.human ? &pad : nullptr;
    pad.frames[pad.currentFrame & 1][13] = c.pressure;
    s->sprintOn = 1;
    s->sprintStartTick = g_aiEngine.matchTick - 200;
    EXPECT_EQ(AiPlayer::IsSprinting(p), c.sprinting) << c.human << " " << c.pressure;
    s->sprintOn = 0;
    p->actionState.phase = 5;
    s->plan.step = 1;
    a->PlayClip(Named("FOLLOW_ONLY"), 0.0f, 1.0f, 40.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
    DRIBBLE_skillMovePhase(p);
    EXPECT_EQ(a->GetCurrentSequence() == Named("KNOCK_ON"), c.knockOn) << c.human << " " << c.pressure;
    EXPECT_EQ(DRIBBLE_asInstance(a->Pending().Get()) != nullptr, !c.knockOn) << c.human << " " << c.pressure;
    EXPECT_EQ(p->actionState.phase, c.knockOn ? 5 : 1) << c.human << " " << c.pressure;
  }
  p->controller = nullptr;
}

// Between touches with a kick queued whose aim lies within 0.375 turn of his facing, the run keeps the
// way the body moves; touching, without a kick, or with the aim farther round, the wanted heading leads.
TEST_F(DribblePlan, TheRunUpToAQueuedKickAheadKeepsTheWayTheBodyMoves) {
  struct Case {
    bool running;  // the instance runs between touches
    bool kick;
    float aim;     // the kick's heading, facing 0
    bool keepsWay;
  };
  const Case cases[] = {
      {true, true, 0.375f, true}, {true, true, -0.2f, true}, {true, true, 0.4f, false},
      {true, false, 0.0f, false}, {false, true, 0.0f, false},
  };
  for (const Case& c : cases) {
    BackInDribble();
    s->touchCount = 1;
    a->SetHeading(0.0f);
    DribbleInstance* d = DRIBBLE_start(p, 6.0f, 0.0f, nullptr);
    ASSERT_NE(d, nullptr);
    // The fixture's bank has no dribble move group for the run: a clip stands in for it.
    d->runInstance.Reset();
    if (c.running)
      ASSERT_TRUE(Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(
          &d->runInstance, Animation::SEQ_asCanned(Named("RUN_PACE")), 1.0f, 0.0f, false));
    ACTIONCMD_resetAll();
    if (c.kick) ASSERT_TRUE(AiPlayer::RequestCommand1(p, c.aim, 0.5f, 0, false));
    s->kickQueued = c.kick ? 1 : 0;
    p->actor->velocity = {1.0f, 0.0f, 0.0f};  // moving a quarter turn round from his facing
    s->wantedHeading = -0.1f;
    DRIBBLE_steerInstance(p, d);
    EXPECT_NEAR(d->wantedHeading, c.keepsWay ? PLAYER_bodyMoveHeading(p) : -0.1f, 1e-5f)
        << c.running << " " << c.kick << " " << c.aim;
  }
}

// The computer's sprint input is his pad's sprint flag, held from the moment his dribble behaviour
// starts a sprint (its sprint sub-mode) until it lets it go; the pad flag of input 11 is the faster run
// of the other sub-modes and is no sprint. So a sprinting computer carrier keeps his sprint through a
// skill move and asks for the sprint's knock-on with the stick idle, while one that only runs fast does
// neither.
TEST_F(DribblePlan, TheComputersSprintInputIsHisPadsSprintFlagNotItsMoveFlag) {
  TeamController::Create(TEAM_get(0));
  const TeamController* controller = TEAM_get(0)->controller;
  ASSERT_NE(controller, nullptr);
  VirtualPad* pad = controller->Pad();
  // The play's own dribble behaviour, the one whose sprint the pad reports.
  auto* dribble = static_cast<DribbleState*>(controller->Play()->State(CARRIER_STATE_DRIBBLE));
  ASSERT_NE(dribble, nullptr);
  struct Case {
    int32_t subMode;  // 3 sprint, 1 run fast
    bool sprintInput;
    bool padInput11;
  };
  const Case cases[] = {{3, true, false}, {1, false, true}};
  for (const Case& c : cases) {
    BackInDribble();
    p->actionState.phase = 1;
    s->sprintOn = 0;
    g_aiEngine.matchTick = 1000;
    CarrierContext ctx{};
    ctx.team = 0;
    ctx.tick = g_aiEngine.matchTick;
    ctx.carrier = p;
    dribble->Reset();
    dribble->subMode = c.subMode;
    dribble->weight = 1.0f;
    dribble->special = 1;
    dribble->Update(ctx, *pad);
    pad->Update(p);
    EXPECT_EQ(s->sprintOn != 0, c.subMode == 3) << c.subMode;
    EXPECT_EQ(CARRIER_sprintInputValue(p), c.sprintInput ? 1 : 0) << c.subMode;
    EXPECT_EQ(AiPlayer::IsPadInput11Active(p), c.padInput11) << c.subMode;

    // The stick idle for 16 ticks, the flags held, the sprint itself off: only the sprint input asks
    // for the knock-on.
    s->sprintOn = 0;
    for (int32_t t = 0; t < 16; ++t) {
      pad->SetMoveFlag(c.padInput11);
      pad->Update(p);
    }
    a->speed = 5.0f;
    EXPECT_EQ(AiPlayer::WantsSprintTouch(p), c.sprintInput) << c.subMode;

    // A skill move 20 ticks into the sprint: the sprint goes on only while its input is held.
    s->sprintOn = 1;
    s->sprintStartTick = 1000;
    g_aiEngine.matchTick = 1020;
    pad->SetMoveFlag(c.padInput11);
    pad->Update(p);
    p->actionState.phase = 5;
    s->plan.step = 1;
    a->PlayClip(Named("SKILL"), 0.0f, 1.0f, 0.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
    DRIBBLE_skillMovePhase(p);
    EXPECT_EQ(s->sprintOn != 0, c.sprintInput) << c.subMode;
  }
  TeamController::Destroy(TEAM_get(0));
}

// The bare touch 30 from the ball (beyond 25.5, closing, within the lead) is taken only when the
// ball-side foot reaches it: within 29.5 of it, or nearer it than the other foot with the body nearer
// still. The body's root stands 100 back, out of every reach. (Foot points are the ankles of the body's
// pose, given here as the fixture's bodies have no skeleton.)
TEST_F(DribblePlan, TheBareTouchMeasuresFromTheBallSideFoot) {
  struct Case {
    float ballX;         // the ball 30 ahead, this far to the left (+x) or right
    Vec3 left, right;    // ankle points
    bool bare;
  };
  const float z = std::sqrt(30.0f * 30.0f - 25.0f);
  const Case cases[] = {
      {5.0f, {5.0f, 4.0f, 2.0f}, {-5.0f, 4.0f, -2.0f}, true},     // the left foot within 29.5
      {5.0f, {5.0f, 4.0f, -10.0f}, {-5.0f, 4.0f, -12.0f}, true},  // farther, but the nearer foot
      {5.0f, {5.0f, 4.0f, -10.0f}, {-5.0f, 4.0f, 5.0f}, false},   // only the other foot is near
      {-5.0f, {5.0f, 4.0f, -10.0f}, {-5.0f, 4.0f, 5.0f}, true},   // ... which is the ball side now
      {5.0f, {5.0f, 4.0f, 0.0f}, {-5.0f, 4.0f, -12.0f}, false},   // nearer, just out, the body farther
  };
  DribbleInstance* d = DRIBBLE_start(p, 0.0f, 0.0f, nullptr);
  ASSERT_NE(d, nullptr);
  p->actor->position = {0.0f, 0.0f, -100.0f};
  for (const Case& c : cases) {
    d->position = {0.0f, 0.0f, 0.0f};
    d->heading = 0.0f;
    d->speedCategory = 0;
    const Vec3 ball{c.ballX, 0.0f, z};
    BALL_placeAt(&ball, false);
    a->Update(0.0f, false);
    float* pose = const_cast<float*>(a->GetWorldPose());
    ASSERT_NE(pose, nullptr);
    for (const auto& [joint, at] : {std::pair<int, Vec3>{20, c.left}, std::pair<int, Vec3>{24, c.right}}) {
      pose[joint * 16 + 12] = at.x;
      pose[joint * 16 + 13] = at.y;
      pose[joint * 16 + 14] = at.z;
    }
    bool bare = !c.bare;
    EXPECT_EQ(d->ChooseTouch(0.0f, 0, 30.0f, true, &bare), nullptr);
    EXPECT_EQ(bare, c.bare) << c.ballX << " " << c.left.z << " " << c.right.z;
  }
}

// A touch clip meeting the ball 20 ahead at tick 10 is aligned to the ball rolling past: his own ball
// bends its path towards the clip's contact as far as a bend may go, and the bent point is where the
// touch is planned; somebody else's ball stays on its path. The body slides whatever is left over. The
// regular touch is not aligned.
TEST_F(DribblePlan, ATouchClipIsAlignedToTheBallItMeets) {
  DribbleTouchMove move{};
  CONTACTMOVE_fill(Named("SKILL"), &move.move, nullptr);
  move.clip = Named("SKILL");
  ASSERT_NE(move.move.contactEvent, nullptr);
  const DribbleTouchMove savedTouch = g_dribbleMoves.named[DM_TOUCH];
  const struct {
    bool own, regular;
  } cases[] = {{true, false}, {false, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.own << " " << c.regular);
    BackInDribble();
    DribbleInstance* d = DRIBBLE_start(p, 0.0f, 0.0f, nullptr);
    ASSERT_NE(d, nullptr);
    g_dribbleMoves.named[DM_TOUCH] = c.regular ? move : savedTouch;
    d->position = {0.0f, 0.0f, 0.0f};
    d->heading = 0.0f;
    a->slideVelocity = {0.0f, 0.0f, 0.0f};
    Kick({8.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 2.0f});
    g_ballSim.lastToucher = c.own ? p : nullptr;
    Vec3 path{};
    BALL_getFuturePos(10, true, &path);
    const Vec3 expects{0.0f, 0.0f, 20.0f};
    d->StartTouch(c.regular ? &g_dribbleMoves.named[DM_TOUCH] : &move);
    ASSERT_TRUE(d->touchInstance);
    Vec3 now10{};
    BALL_getFuturePos(10, true, &now10);
    EXPECT_EQ(d->windowA.ball.x, now10.x);
    EXPECT_EQ(d->windowA.ball.z, now10.z);
    if (c.own && !c.regular) {
      EXPECT_LT(DRIBBLE_distXZ(now10, expects), DRIBBLE_distXZ(path, expects) - 1.0f);
    } else {
      EXPECT_EQ(now10.x, path.x);
      EXPECT_EQ(now10.z, path.z);
    }
    // What the ball's bend leaves over, the body slides.
    const float slideX = c.regular ? 0.0f : (now10.x - expects.x) / 10.0f;
    const float slideZ = c.regular ? 0.0f : (now10.z - expects.z) / 10.0f;
    EXPECT_NEAR(a->slideVelocity.x, slideX, 1e-4f);
    EXPECT_NEAR(a->slideVelocity.z, slideZ, 1e-4f);
  }
  g_dribbleMoves.named[DM_TOUCH] = savedTouch;
}

// A skill move started on its own meets the ball at its contact frame as a dribble touch clip does: the
// ball's path (his own, since the move gives him the ball) bends towards the clip's contact and the body
// slides what is left over. A move that sets up no locomotion of its own is left as it plays.
TEST_F(DribblePlan, ASkillMoveIsAlignedToTheBallItMeets) {
  for (const auto& [clip, aligned] : {std::pair<const char*, bool>{"SKILL", true}, {"JOSTLE_HALF", false}}) {
    SCOPED_TRACE(clip);
    BackInDribble();
    PLAN_cancel(p, false);
    p->actor->position = {0.0f, 0.0f, -20.0f};
    a->SetHeading(0.0f);
    a->slideVelocity = {0.0f, 0.0f, 0.0f};
    Kick({8.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 2.0f});
    g_ballSim.lastToucher = p;
    s->touchSerial = g_ballSim.flightSerial;
    Vec3 path{};
    BALL_getFuturePos(10, true, &path);
    const Vec3 expects{0.0f, 0.0f, 0.0f};  // 20 ahead of him at its contact, tick 10
    ASSERT_TRUE(SKILL_play(p, Named(clip), -1, false, false));
    Vec3 now10{};
    BALL_getFuturePos(10, true, &now10);
    if (aligned) {
      EXPECT_LT(DRIBBLE_distXZ(now10, expects), DRIBBLE_distXZ(path, expects) - 1.0f);
      EXPECT_NEAR(a->slideVelocity.x, (now10.x - expects.x) / 10.0f, 1e-4f);
      EXPECT_NEAR(a->slideVelocity.z, (now10.z - expects.z) / 10.0f, 1e-4f);
    } else {
      EXPECT_EQ(now10.x, path.x);
      EXPECT_EQ(now10.z, path.z);
      EXPECT_EQ(a->slideVelocity.x, 0.0f);
      EXPECT_EQ(a->slideVelocity.z, 0.0f);
    }
  }
}

// While a strike winds up, a shot keeps the opposing keeper on his alert every tick until it is struck;
// a pass does not alert him.
TEST_F(DribblePlan, AShotWindingUpAlertsTheOpposingKeeper) {
  AiPlayer* keeper = TEAM_get(1)->goalkeeper;
  ASSERT_NE(keeper, nullptr);
  for (const bool shot : {true, false}) {
    BackInDribble();
    s->touchCount = 1;
    ACTIONCMD_resetAll();
    ASSERT_TRUE(shot ? AiPlayer::RequestShot(p, 0.0f, 0.5f, 0.0f, 0, false)
                     : AiPlayer::RequestCommand1(p, 0.0f, 0.5f, 0, false));
    p->actionState.phase = 2;
    s->kickQueued = s->strikeStarted = 1;
    s->moveContactTick = g_aiEngine.matchTick + 10;
    for (int32_t tick = 0; tick < 3; ++tick) {
      GK_setShotAlert(keeper, 0);
      DRIBBLE_strikeStep(p);
      EXPECT_EQ(GK_getShotAlert(keeper), shot ? 1 : 0) << shot << " " << tick;
    }
  }
  GK_setShotAlert(keeper, 0);
}

// An anticipation move's follow-up waits for its tick, then strikes with the move's own clip (a late
// move starts it and lets the ball go).
TEST_F(DribblePlan, TheAnticipationFollowUpStrikesWithTheMovesClip) {
  for (const bool late : {false, true}) {
    SCOPED_TRACE(late);
    BackInDribble();
    s->touchCount = 1;
    ACTIONCMD_resetAll();
    ASSERT_TRUE(AiPlayer::RequestCommand1(p, 0.0f, 0.5f, 0, false));
    p->actionState.phase = 3;
    s->kickQueued = s->strikeStarted = 1;
    s->receiveClip = CARRIER_sequenceRef(Named("STRIKE"));
    s->receiveSequence = 0;
    s->interceptLate = late ? 1 : 0;
    s->moveContactTick = g_aiEngine.matchTick + 1;
    DRIBBLE_interceptFollowUp(p);
    EXPECT_EQ(p->actionState.phase, 3);  // not yet
    s->moveContactTick = g_aiEngine.matchTick;
    DRIBBLE_interceptFollowUp(p);
    EXPECT_EQ(a->GetCurrentSequence(), Named("STRIKE"));
    EXPECT_EQ(p->actionState.state == ACTIONSTATE_DRIBBLE, !late);
    if (!late) EXPECT_EQ(p->actionState.phase, 2);
  }
}

// A computer carrier on a side a human plays takes the human's control while he runs with the ball.
TEST_F(DribblePlan, AComputerCarrierTakesHisHumanSidesControl) {
  AiPlayer* mate = TEAM_get(0)->players[3];
  HumanController pad{};
  for (const int32_t humans : {0, 1}) {
    BackInDribble();
    p->actionState.phase = 1;
    p->controller = nullptr;
    mate->controller = &pad;
    pad.player = mate;
    p->team->humanCount = humans;
    DRIBBLE_update(p);
    EXPECT_EQ(p->controller, humans > 0 ? &pad : nullptr) << humans;
    EXPECT_EQ(mate->controller, humans > 0 ? nullptr : &pad) << humans;
  }
  p->controller = mate->controller = nullptr;
  p->team->humanCount = 0;
}

// Inside a penalty area a header's fall draws its direction and its fall, and a fall that plays draws its
// variant too, even from a record of one: one draw more than a fall given up for the opponent's distance.
TEST_F(DribblePlan, AHeaderFallDrawsItsVariantEvenFromOne) {
  const float z = g_fieldGeometry.halfLength - 100.0f;
  AiPlayer* o = TEAM_get(1)->players[5];
  auto drawsSince = [](const SimRandState& from) {
    const SimRandState after = SIMRAND_getState();
    SIMRAND_setState(from);
    for (int32_t n = 0; n < 10; ++n) {
      const SimRandState at = SIMRAND_getState();
      if (std::memcmp(&at, &after, sizeof at) == 0) return n;
      SIMRAND_get();
    }
    return -1;
  };
  int32_t givenUp = -1, fell = -1;
  SIMRAND_seed(7);
  for (int32_t round = 0; round < 200 && fell < 0; ++round) {
    for (const float away : {40.0f, 10.0f}) {
      BackInDribble();
      p->actor->position = {0.0f, 0.0f, z};
      o->actor->position = {away, 0.0f, z};
      p->actionState.phase = 6;
      a->PlayClip(Named("STRIKE"), 0.0f, 1.0f, 9.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
      s->moveContactTick = g_aiEngine.matchTick;
      const SimRandState before = SIMRAND_getState();
      DRIBBLE_headerFall(p);
      const int32_t draws = drawsSince(before);
      if (away > 32.0f) givenUp = draws;
      else if (a->GetCurrentSequence() == Named("0SP_HEADER_FALL_LSIDE")) fell = draws;
    }
  }
  ASSERT_GE(fell, 0) << "no round gave a directional fall";
  EXPECT_EQ(fell, givenUp + 1);
}

TEST_F(DribblePlan, TheSprintButtonWithoutTheStickTurnsAMovingDribblerTowardsGoal) {
  // A human's pad (layout 0, the stick neutral): button 8 is pad input 14.
  HumanController pad{};
  pad.player = p;
  p->controller = &pad;
  KICKBTN_initController(0);
  g_ballSim.lastToucher = p;
  g_aiEngine.stepTicks = 1;
  const auto tick = [&](int16_t sprint) {
    pad.currentFrame ^= 1;
    pad.frames[pad.currentFrame][14] = sprint;
    KICKBTN_updateContext(p);
    KICKBTN_update(p, KICKBTN_getStoredContext(0));
  };
  struct Case {
    float body, ball;
    bool sprinting, turns;
  };
  for (const Case& c : {Case{1.5f, 0.0f, false, true}, Case{0.0f, 2.5f, false, true}, Case{1.0f, 2.0f, false, false},
                        Case{1.5f, 0.0f, true, false}}) {
    PLAN_cancel(p, false);
    s->touchWindowTick = 0;  // the move before does not hold this one off
    a->speed = c.body;
    g_ballSim.velocity = {0.0f, 0.0f, c.ball};
    s->sprintOn = c.sprinting ? 1 : 0;
    s->sprintStartTick = g_aiEngine.matchTick - 100;
    tick(1);
    tick(0);
    EXPECT_EQ(s->hasMove != 0 && CARRIER_sequence(s->plan.moveSequence) == Named("KNOCK_ON"), c.turns)
        << c.body << " " << c.ball << " " << c.sprinting;
  }
  p->controller = nullptr;
  KICKBTN_initController(0);
}

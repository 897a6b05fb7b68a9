// The receiver: the trap instance's first-time arming, its one first touch with the touch events, the
// first touch's distances (the tight trap, the distance floors, the touch turned back), taking control
// (team-mates' traps cancelled), the first-time stumble, the end of an aerial run, the release at a
// stoppage, and the anticipation moves' late shot and contested refusals. An animated body on a
// 3600 x 5600 pitch with a small bank of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ai/actions/instances/prescription.h"
#include "ai/actions/instances/targeting.h"
#include "ai/actions/instances/trap_instance.h"
#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_bins.h"
#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/moves/trap_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/receive_runs.h"
#include "ai/actions/states/trap_state.h"
#include "ai/defence/chase.h"
#include "ai/kicks/commands/action_commands.h"
#include "animation/contact.h"
#include "animation/match_actor.h"
#include "animation/sequence_events.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/determinism/random.h"
#include "match/players/body_links.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/bodies_fixture.h"
#include "match/tests/match_fixture.h"

namespace {

using Animation::MatchActor;
using balltest::CountFired;
using balltest::LastFired;

class TrapReceive : public bodytest::BodiesTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    testkit::BankImage img;
    // The trap: the ball met 20 ahead of the root at tick 10, sent straight on, rolled at 3 a tick.
    testkit::BankSequence trap = testkit::bankCellClip("TRAP_CLIP", 30);
    trap.events = {testkit::bankContactEvent(10, 20, 5), testkit::bankFloatEvent(21, 10, {0.0f, 0.05f, 0.05f}),
                   testkit::bankFloatEvent(52, 10, {3.0f})};
    img.sequences.push_back(trap);
    for (const char* name : {"0SP_FT_STUMBLE", "0SP_FT_FALL", "3SP_FT_STUMBLE", "3SP_FT_FALL"})
      img.sequences.push_back(testkit::bankCellClip(name, 40));
    // The stand variant a shot meets a dropping ball with (column 5, mask 0x40), at 40 high, tick 12.
    testkit::BankSequence stand = testkit::bankCellClip("TRAP_STAND", 30, 5, 0x40);
    stand.events = {testkit::bankContactEvent(12, 20, 40), testkit::bankFloatEvent(21, 12, {0.0f, 0.1f, 0.1f})};
    img.sequences.push_back(stand);
    // The header a contested shot request meets the ball with, at 80 high, tick 10.
    testkit::BankSequence header = testkit::bankCellClip("0SP_HEADER_SHOT_CP", 30);
    header.events = {testkit::bankContactEvent(10, 20, 80)};
    img.sequences.push_back(header);
    AddSequences(img);
    ASSERT_TRUE(OpenBodies(img, 32));
    ACTIONCMD_resetAll();
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    PlaceEverybody({1500.0f, 0.0f, 2000.0f}, 30.0f);
    p = TEAM_get(0)->players[6];
    p->actor->position = {0.0f, 0.0f, 0.0f};
    p->actor->heading = 0.0f;
    a = bodies.Animate(p);
    ASSERT_NE(a, nullptr);
    for (MatchEventId id : {MEV_HIGH_BALL_TOUCH, MEV_LOW_BALL_TOUCH, MEV_PASS_RECEIVED, MEV_REPEAT_TOUCH,
                            MEV_ATTACKING_TOUCH})
      MATCHEVENT_register(id, MATCHEVENT_RECORD_SIZE, [](int32_t which, void* payload) {
        balltest::FiredEvent e{which, {}};
        if (payload) std::memcpy(e.payload, payload, sizeof(MatchEventRecord));
        balltest::Fired().push_back(e);
      });
    EnterTrap(p);
  }
  void TearDown() override {
    ref = Animation::InstanceRef();  // before the pool goes
    ACTIONCMD_resetAll();
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    g_teamTouchTick[0] = g_teamTouchTick[1] = -1;
    g_ballSim.lastToucher = nullptr;
    g_ballSim.holder = nullptr;
    BodiesTest::TearDown();
  }
  // More of the bank for a suite of its own.
  virtual void AddSequences(testkit::BankImage&) {}
  // In TRAP owning the present ball, nobody contesting it.
  static void EnterTrap(AiPlayer* q) {
    AiPlayer::SetActionState(q, ACTIONSTATE_TRAP, false, 0, 0);
    BallCarrierState* s = CARRIER_state(q);
    s->touchSerial = g_ballSim.flightSerial;
    s->contestingPlayer = -1;
    s->jostleOpponent = -1;
  }
  // The trap instance of TRAP_CLIP for p, started at the origin facing +z.
  TrapInstance* MakeTrap(bool closeControl, bool tight) {
    ref = Animation::InstanceRef();
    if (!TRAP_createInstance(&ref, p, nullptr, bank->FindByName("TRAP_CLIP"), true, false, 0, closeControl, tight))
      return nullptr;
    const float root[3] = {0.0f, 0.0f, 0.0f};
    ref->Start(root, 0.0f);
    return TRAP_asInstance(ref.Get());
  }
  // A ball dropped from 100 above (0, 20), thrown up at the speed that makes it fall to `height` (the
  // nearer of the two ticks around the crossing) at tick n; false when no speed does.
  bool DropBallTo(float height, int32_t n) {
    for (float vy = 0.0f; vy < 20.0f; vy += 0.01f) {
      Kick({0.0f, 100.0f, 20.0f}, {0.0f, vy, 0.0f});
      Vec3 before = g_ballSim.livePos;
      for (int32_t i = 1; i < 200; ++i) {
        Vec3 at{};
        BALL_getFuturePos(i, true, &at);
        if (at.y <= height) {
          const int32_t hit = i > 1 && std::fabs(before.y - height) < std::fabs(at.y - height) ? i - 1 : i;
          if (hit == n) return true;
          break;
        }
        before = at;
      }
    }
    return false;
  }
  // A shot queued from TRAP at heading 0 (kick class 4).
  void QueueShot() {
    ASSERT_TRUE(AiPlayer::RequestShot(p, 0.0f, 1.0f, 0.0f, 0, false));
    ASSERT_EQ(CARRIER_state(p)->kickQueued, 1);
    ASSERT_EQ(ActionCommandSlot::GetKickClass(ActionCommandSlot::Get(p)), 4);
  }
  AiPlayer* p = nullptr;
  MatchActor* a = nullptr;
  Animation::InstanceRef ref;
};

TEST_F(TrapReceive, FirstTimeKickIsArmedOnlyInTheLastNineteenFramesOfAMovingTrap) {
  const struct {
    float framesToContact;
    bool standing, already, armed;
  } kCases[] = {
      {20.0f, false, false, false}, {19.0f, false, false, true}, {0.0f, false, false, true},
      {-1.0f, false, false, false}, {10.0f, true, false, false}, {30.0f, true, true, true},
  };
  for (const auto& c : kCases) {
    TrapInstance* t = MakeTrap(false, false);
    ASSERT_NE(t, nullptr);
    t->framesToContact = c.framesToContact;
    t->standingTrap = c.standing ? 1 : 0;
    t->firstTimeKick = c.already ? 1 : 0;
    EXPECT_EQ(t->ArmFirstTimeKick(), c.armed) << c.framesToContact << (c.standing ? " standing" : "");
    EXPECT_EQ(t->firstTimeKick, c.armed ? 1 : 0);
    t->RaisePower(3);
    t->RaisePower(2);
    EXPECT_EQ(t->firstTimePower, 3);
  }
}

// A team-mate who would reach the ball long before the receiver still leaves it to him while his trap
// move is playing: the touch that move brings is his.
TEST_F(TrapReceive, NoTeamMateTakesOverWhileTheTrapMovePlays) {
  g_ballSim.flightAge = 30;  // old enough to be contested
  EXPECT_TRUE(CHASE_mateTakesOver(p, 100.0f, 10.0f));
  ASSERT_NE(MakeTrap(false, false), nullptr);
  a->Play(ref, 0.0f, 0.0f, nullptr, nullptr, 0, 0, 0);
  EXPECT_FALSE(CHASE_mateTakesOver(p, 100.0f, 10.0f));
}

TEST_F(TrapReceive, TheFirstTouchIsMadeOnceAtTheContactFrameWithItsEvents) {
  const struct {
    float height;
    int32_t event;
    bool mine;  // the player still owns the ball
  } kCases[] = {{5.0f, MEV_LOW_BALL_TOUCH, true}, {70.0f, MEV_HIGH_BALL_TOUCH, true}, {5.0f, 0, false}};
  for (const auto& c : kCases) {
    balltest::Fired().clear();
    const Vec3 at{0.0f, c.height, 20.0f};
    BALL_placeAt(&at, false);
    EnterTrap(p);
    if (!c.mine) CARRIER_state(p)->touchSerial = g_ballSim.flightSerial - 1;
    // The pass was meant for him.
    BALL_setReceiverRecord(g_ballSim.flightSerial, 0, 0, 0, p);
    const int32_t serial = g_ballSim.flightSerial;
    TrapInstance* t = MakeTrap(true, false);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 9; ++i) t->Advance(1.0f);
    EXPECT_EQ(g_ballSim.flightSerial, serial) << "before the contact frame";
    for (int i = 0; i < 6; ++i) t->Advance(1.0f);  // past it several times
    const int touches = CountFired(MEV_LOW_BALL_TOUCH) + CountFired(MEV_HIGH_BALL_TOUCH);
    EXPECT_EQ(touches, c.mine ? 1 : 0) << c.height;
    EXPECT_EQ(g_ballSim.flightSerial != serial, c.mine);  // the touch sends the ball on a new flight
    if (!c.mine) continue;
    EXPECT_EQ(CountFired(c.event), 1);
    EXPECT_EQ(CARRIER_state(p)->touchSerial, g_ballSim.flightSerial);
    EXPECT_EQ(CARRIER_state(p)->touchCount, 1);
    const balltest::FiredEvent* e = LastFired(MEV_PASS_RECEIVED);
    ASSERT_NE(e, nullptr);
    MatchEventRecord r{};
    std::memcpy(&r, e->payload, sizeof r);
    EXPECT_EQ(r.player, p);
    EXPECT_EQ(r.bytes[0], 1);  // not an intercept
    EXPECT_EQ(r.bytes[1], 1);  // he was the receiver
    EXPECT_EQ(r.bytes[3], 1);  // of his side
  }
}

// The first touch of a ball 20 ahead of a still root: the touch goes along +z from the root.
TEST_F(TrapReceive, TightTrapKeepsTheTouchWithinFiftyAndAddsTicksToAShortOne) {
  const struct {
    Vec3 from, velocity;
    int32_t added;  // the ticks a tight trap adds to the loose touch's (-1: not compared)
  } kCases[] = {
      {{0.0f, 60.0f, 20.0f}, {0.0f, 0.0f, 0.0f}, 5},    // 48 or more high: up to 5
      {{0.0f, 30.0f, 20.0f}, {0.0f, 0.0f, 0.0f}, 8},    // lower: up to 8
      {{0.0f, 5.0f, 20.0f}, {0.0f, 0.0f, -12.0f}, -1},  // a fast low ball: 145 loose
  };
  for (const auto& c : kCases) {
    int32_t ticks[2] = {};
    for (int tight = 0; tight < 2; ++tight) {
      Kick(c.from, c.velocity);
      TrapInstance* t = MakeTrap(true, tight != 0);
      ASSERT_NE(t, nullptr);
      t->framesToContact = 0.0f;
      t->ComputeTouch();
      const float d = std::sqrt(t->touchTarget.x * t->touchTarget.x + t->touchTarget.z * t->touchTarget.z);
      if (tight) EXPECT_LE(d, 50.001f) << c.from.y;
      if (!tight && c.added < 0) EXPECT_GT(d, 100.0f);
      ticks[tight] = t->touchTicks;
    }
    if (c.added > 0 && ticks[0] < 20) EXPECT_EQ(ticks[1], ticks[0] + std::min(ticks[0], c.added)) << c.from.y;
  }
}

TEST_F(TrapReceive, ATouchTurnedBackPastTheBallIsAFiveLongKnockOn) {
  // The ball 120 ahead, the touch 50 from the root: behind the ball, half a turn off the touch heading.
  Kick({0.0f, 60.0f, 120.0f}, {0.0f, 0.0f, 0.0f});
  TrapInstance* t = MakeTrap(true, true);
  ASSERT_NE(t, nullptr);
  t->framesToContact = 0.0f;
  t->ComputeTouch();
  EXPECT_NEAR(t->touchTarget.x, 0.0f, 1e-3f);
  EXPECT_NEAR(t->touchTarget.z, 125.0f, 1e-3f);
  EXPECT_EQ(t->touchTarget.y, 0.0f);
  EXPECT_GE(t->touchTicks, 1);
}

TEST_F(TrapReceive, DistanceFloorIsFiftyAboveSixteenAndOneFiftyForARisingOrFallingBall) {
  TrapInstance* t = MakeTrap(false, false);
  ASSERT_NE(t, nullptr);
  const struct {
    float y, vy, turn, startSpeed;
    float floor;
  } kCases[] = {
      {20.0f, 0.0f, 0.0f, 0.0f, 50.0f},  {20.0f, 5.0f, 0.5f, 9.0f, 50.0f}, {16.0f, 2.0f, 0.0f, 0.0f, 150.0f},
      {10.0f, -2.5f, 0.5f, 9.0f, 150.0f}, {10.0f, 3.0f, 0.2f, 6.0f, 150.0f},
  };
  for (const auto& c : kCases) {
    g_ballSim.livePos = {0.0f, c.y, 20.0f};
    g_ballSim.velocity = {0.0f, c.vy, 12.0f};
    EXPECT_FLOAT_EQ(t->MinTouchDistance(c.turn, c.startSpeed), c.floor) << c.y << " " << c.vy;
  }
}

// A fast ground ball met on the run: the first touch's floor is the tighter one when the kick that sent
// it was meant for a player of his own side, as the flight's pass record names him, whatever a restart
// named; a record of an older flight is no recorded kick at all.
TEST_F(TrapReceive, AFastPassToHisOwnSideIsTouchedShorterThanOneToTheOpponents) {
  TrapInstance* t = MakeTrap(false, false);
  ASSERT_NE(t, nullptr);
  AiPlayer* mate = TEAM_get(0)->players[7];
  AiPlayer* opponent = TEAM_get(1)->players[7];
  const struct {
    const char* name;
    AiPlayer* named;
    AiPlayer* restartReceiver;
    bool olderFlight;
    float floor;
  } kCases[] = {
      {"to him", p, nullptr, false, 225.0f},                    // (1 + 10 x 0.05) x 150
      {"to a team-mate", mate, nullptr, false, 225.0f},
      {"to an opponent, he the restart's receiver", opponent, p, false, 288.0f},  // (1 + 10 x 0.06) x 180
      {"to him, an older flight", p, nullptr, true, 400.0f},  // 20 x the speed
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Kick({0.0f, 0.0f, 20.0f}, {0.0f, 0.0f, 20.0f});
    ASSERT_LE(g_ballSim.flightAge, 20);
    g_aiEngine.designatedReceiver = c.restartReceiver;
    BALL_setPassRecord(2, g_ballSim.flightSerial - (c.olderFlight ? 1 : 0), 0, c.named, nullptr, 0);
    EXPECT_NEAR(t->MinTouchDistance(0.0f, 9.0f), c.floor, 1e-3f);
  }
  g_aiEngine.designatedReceiver = nullptr;
}

TEST_F(TrapReceive, TouchesReportThroughBallsDeepInTheAttackedEndAndRepeatsOnOneFlight) {
  auto bytesOf = [](const balltest::FiredEvent* e) {
    MatchEventRecord r{};
    std::memcpy(&r, e->payload, sizeof r);
    return r;
  };
  const float sign = AiPlayer::GetAttackDirSign(p);
  const float deep = g_fieldGeometry.thirdLineZ[1] + 480.0f;
  const struct {
    float z;
    int32_t kind;
    bool reported;
  } kCases[] = {{deep + 20.0f, 2, true}, {deep - 20.0f, 2, false}, {deep + 20.0f, 1, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.z << " kind " << c.kind);
    balltest::Fired().clear();
    const Vec3 at{0.0f, 0.0f, sign * c.z};
    Kick(at, {0.0f, 0.0f, 5.0f});
    BALL_setPassRecord(c.kind, g_ballSim.flightSerial, 0, p, &at, g_aiEngine.matchTick + 10);
    p->actor->position = at;
    g_ballSim.kicker = p;
    AiPlayer::FireTouchEvents(p);
    ASSERT_EQ(CountFired(MEV_ATTACKING_TOUCH), c.reported ? 1 : 0);
    if (c.reported) EXPECT_EQ(bytesOf(LastFired(MEV_ATTACKING_TOUCH)).bytes[0], 1);
    EXPECT_EQ(CountFired(MEV_REPEAT_TOUCH), 0);
    // Touched again on the same flight: his own kick, then an opponent's, named as the toucher.
    AiPlayer::FireTouchEvents(p);
    ASSERT_EQ(CountFired(MEV_REPEAT_TOUCH), 1);
    MatchEventRecord r = bytesOf(LastFired(MEV_REPEAT_TOUCH));
    EXPECT_EQ(r.player, p);
    EXPECT_EQ(r.bytes[1], 0);
    AiPlayer* rival = TEAM_get(1)->players[4];
    g_ballSim.kicker = rival;
    AiPlayer::FireTouchEvents(p);
    r = bytesOf(LastFired(MEV_REPEAT_TOUCH));
    EXPECT_EQ(r.player, rival);
    EXPECT_EQ(r.bytes[0], 1);
    EXPECT_EQ(r.bytes[1], 1);
  }
  g_ballSim.kicker = nullptr;
}

TEST_F(TrapReceive, ALoftedThroughBallIsMetOnItsLineUntilItBounces) {
  // Launched from 600 behind him along +z, meant to arrive 40 ticks on.
  const Vec3 from{0.0f, 0.0f, -600.0f};
  Kick(from, {0.0f, 8.0f, 20.0f});
  const Vec3 target{0.0f, 0.0f, 200.0f};
  const int32_t now = g_aiEngine.matchTick;
  BALL_setPassRecord(4, g_ballSim.flightSerial, 0, p, &target, now + 40);
  const struct {
    float x, z;
    bool met;
  } kCases[] = {{30.0f, 0.0f, true}, {0.0f, -900.0f, false}};
  for (const auto& c : kCases) {
    p->actor->position = {c.x, 0.0f, c.z};
    int32_t ticks = -1;
    float off = -1.0f;
    EXPECT_EQ(TRAP_findKickMeeting(p, &ticks, &off), c.met) << c.z;
    if (!c.met) continue;
    EXPECT_EQ(ticks, 40);
    EXPECT_NEAR(off, 30.0f, 1.0f);
  }
  p->actor->position = {30.0f, 0.0f, 0.0f};
  // Meant for another, another kind, or bounced: no meeting.
  BALL_setPassRecord(4, g_ballSim.flightSerial, 0, TEAM_get(0)->players[3], &target, now + 40);
  EXPECT_FALSE(TRAP_findKickMeeting(p, nullptr, nullptr));
  BALL_setPassRecord(2, g_ballSim.flightSerial, 0, p, &target, now + 40);
  EXPECT_FALSE(TRAP_findKickMeeting(p, nullptr, nullptr));
  BALL_setPassRecord(4, g_ballSim.flightSerial, 0, p, &target, now + 40);
  g_ballSim.bounceCount = 1;
  EXPECT_FALSE(TRAP_findKickMeeting(p, nullptr, nullptr));
  g_ballSim.bounceCount = 0;
}

TEST_F(TrapReceive, ABallTakenWithoutATrapIsMetWhereItRunsPast) {
  // The ball runs along +x past him at 12 a tick, aimed at a point well beyond.
  const Vec3 from{-200.0f, 0.0f, 60.0f};
  Kick(from, {12.0f, 0.0f, 0.0f});
  const Vec3 target{2000.0f, 0.0f, 60.0f};
  BALL_setPassRecord(1, g_ballSim.flightSerial, 0, p, &target, g_aiEngine.matchTick + 60);
  BallCarrierState* s = CARRIER_state(p);
  int32_t ticks = 0;
  float off = 0.0f;
  s->takenWithoutTrap = 0;
  EXPECT_FALSE(TRAP_interceptPoint(s, p, &ticks, &off));  // only for a ball taken without a trap
  s->takenWithoutTrap = 1;
  // Between the ball and its target, far from the ball: no meeting on the line yet.
  p->actor->position = {900.0f, 0.0f, 0.0f};
  EXPECT_FALSE(TRAP_interceptPoint(s, p, &ticks, &off));
  // Beside the ball (within 32 of it along the line): met in 20 ticks; in the intercept mode 10 or 25,
  // and he becomes the flight's receiver.
  p->actor->position = {-190.0f, 0.0f, 0.0f};
  ASSERT_TRUE(TRAP_interceptPoint(s, p, &ticks, &off));
  EXPECT_EQ(ticks, 20);
  EXPECT_NEAR(off, 60.0f, 1.0f);
  s->receiveMode = 2;
  s->interceptFlag = 1;
  ASSERT_TRUE(TRAP_interceptPoint(s, p, &ticks, &off));
  EXPECT_EQ(ticks, 10);
  s->interceptFlag = 0;
  ASSERT_TRUE(TRAP_interceptPoint(s, p, &ticks, &off));
  EXPECT_EQ(ticks, 25);
  EXPECT_EQ(g_ballSim.receiver, p);
  EXPECT_EQ(g_ballSim.receiverFlag2, 1);
}

TEST_F(TrapReceive, GainingControlMakesEveryTeamMateInTrapGiveUp) {
  AiPlayer* mate1 = TEAM_get(0)->players[3];
  AiPlayer* mate2 = TEAM_get(0)->players[9];
  AiPlayer* rival = TEAM_get(1)->players[4];
  for (AiPlayer* q : {mate1, mate2, rival}) EnterTrap(q);
  AiPlayer::GainBallControl(p, 20);
  EXPECT_NE(mate1->actionState.state, ACTIONSTATE_TRAP);
  EXPECT_NE(mate2->actionState.state, ACTIONSTATE_TRAP);
  EXPECT_EQ(rival->actionState.state, ACTIONSTATE_TRAP);
  EXPECT_EQ(p->actionState.state, ACTIONSTATE_TRAP);
  EXPECT_EQ(p->actionState.phase, 5);
  EXPECT_EQ(CARRIER_state(p)->controlHoldTick, g_aiEngine.matchTick + 20);
  EXPECT_EQ(CARRIER_state(p)->touchSerial, g_ballSim.flightSerial);
}

TEST_F(TrapReceive, FirstTimeStumbleStumblesEightTimesInTenAndAlwaysLosesTheBall) {
  // Not before the contact tick.
  p->actionState.phase = 8;
  CARRIER_state(p)->moveContactTick = g_aiEngine.matchTick + 1;
  TRAP_playStumble(p);
  EXPECT_EQ(p->actionState.state, ACTIONSTATE_TRAP);
  int stumbles = 0, falls = 0;
  for (int i = 0; i < 400; ++i) {
    EnterTrap(p);
    p->actionState.phase = 8;
    CARRIER_state(p)->moveContactTick = g_aiEngine.matchTick;
    a->speed = 0.0f;
    TRAP_playStumble(p);
    ASSERT_NE(p->actionState.state, ACTIONSTATE_TRAP);
    const Animation::Sequence* s = a->Pending() ? a->Pending()->GetSequence() : nullptr;
    stumbles += s == bank->FindByName("0SP_FT_STUMBLE");
    falls += s == bank->FindByName("0SP_FT_FALL");
  }
  EXPECT_EQ(stumbles + falls, 400);
  EXPECT_NEAR(stumbles / 400.0, 0.8, 0.06);
}

TEST_F(TrapReceive, AnAerialRunEndingTurnedOffItsLineSkipsTheStandingTrap) {
  const Vec3 at{0.0f, 0.0f, 200.0f};  // straight ahead
  const struct {
    float facing;
    int32_t phase;  // after the run's end
  } kCases[] = {{1.0f / 24.0f + 0.001f, 5}, {-1.0f / 24.0f - 0.001f, 5}, {1.0f / 48.0f, 4}};
  for (const auto& c : kCases) {
    BALL_placeAt(&at, false);
    EnterTrap(p);
    BallCarrierState* s = CARRIER_state(p);
    p->actionState.phase = 1;
    s->receiveKind = 2;
    s->prescribedRunEndTick = g_aiEngine.matchTick;
    s->prescribedRunMove = CARRIER_sequenceRef(bank->FindByName("TRAP_CLIP"));
    s->moveContactTick = g_aiEngine.matchTick + 30;
    p->actor->heading = c.facing;
    TRAP_update(p);
    EXPECT_EQ(p->actionState.state, ACTIONSTATE_TRAP);
    EXPECT_EQ(p->actionState.phase, c.phase) << c.facing;
  }
}

TEST_F(TrapReceive, AtAStoppageTheReceiverGivesTheBallUpFifteenTicksLater) {
  const Vec3 at{0.0f, 0.0f, 600.0f};
  BALL_placeAt(&at, false);  // a placed ball
  EnterTrap(p);
  AiPlayer::GainBallControl(p, 0);
  g_aiEngine.gameState = AI_GS_STOPPAGE;
  const int32_t start = g_aiEngine.matchTick;
  for (int32_t t = 0; t < 15; ++t) {
    g_aiEngine.matchTick = start + t;
    TRAP_update(p);
    ASSERT_EQ(p->actionState.state, ACTIONSTATE_TRAP) << t;
  }
  g_aiEngine.matchTick = start + 15;
  TRAP_update(p);
  EXPECT_NE(p->actionState.state, ACTIONSTATE_TRAP);
}

TEST_F(TrapReceive, AShotMetMoreThanSeventyTicksAheadIsPlayedLate) {
  for (int32_t n : {70, 71}) {
    ASSERT_TRUE(DropBallTo(40.0f, n)) << n;
    EnterTrap(p);
    QueueShot();
    const Vec3 stale{-1000.0f, 0.0f, -1000.0f};
    AiPlayer::SetMoveTarget(p, &stale);
    ASSERT_TRUE(DRIBBLE_startAnticipation(p, 4)) << n;
    // The run-up goes where the engine's steering sends the body: the target in the body's record.
    EXPECT_EQ(p->actor->moveTarget.x, a->moveTarget.x) << n;
    EXPECT_EQ(p->actor->moveTarget.z, a->moveTarget.z) << n;
    EXPECT_GT(p->actor->moveTarget.z, -100.0f) << n;
    EXPECT_EQ(p->actionState.state, ACTIONSTATE_DRIBBLE);
    EXPECT_EQ(p->actionState.phase, 3);
    const BallCarrierState* s = CARRIER_state(p);
    EXPECT_EQ(s->interceptLate, n > 70 ? 1 : 0) << n;
    EXPECT_EQ(s->moveContactTick, g_aiEngine.matchTick + n - 12 - (n > 70 ? 5 : 0)) << n;
    EXPECT_EQ(s->receiveKind, 6);
    EXPECT_EQ(s->receiveFlags, 4);
    ActionCommandSlot::Reset(ActionCommandSlot::Get(p));
  }
}

TEST_F(TrapReceive, AContestedBallAtEightyFailsForARivalInFrontAndForTheTwoPlayerRequest) {
  AiPlayer* rival = TEAM_get(1)->players[5];
  const struct {
    float rivalZ;  // ahead of him (+) or behind (-)
    int32_t flags;
    bool starts;
  } kCases[] = {{60.0f, 2, false}, {-60.0f, 2, true}, {-60.0f, 0x10, false}};
  for (const auto& c : kCases) {
    ASSERT_TRUE(DropBallTo(80.0f, 30));
    EnterTrap(p);
    QueueShot();
    rival->actor->position = {0.0f, 0.0f, c.rivalZ};
    CARRIER_state(p)->contestingPlayer = TEAM_PLAYERS + rival->index;
    EXPECT_EQ(DRIBBLE_startAnticipation(p, c.flags), c.starts) << c.rivalZ << " " << c.flags;
    ActionCommandSlot::Reset(ActionCommandSlot::Get(p));
  }
}

TEST_F(TrapReceive, AShotRequestMeetsTheBallWithTheJumpHeaderWhoseWindowHoldsTheAim) {
  // The first jump header stands for every window move; its clip meets the ball 40 high (the stand
  // variant's), the header shot of the fall-back 80 high.
  ContactMove& jump = g_contactMoves[CM_2STEP_JUMP_HEADER_0_45];
  const struct {
    bool inBank;
    float lo, hi;
    const char* expected;
  } kCases[] = {
      {true, -0.5f, 0.5f, "TRAP_STAND"},           // the window holds any aim
      {true, 0.6f, 0.7f, "0SP_HEADER_SHOT_CP"},    // a window that holds nothing
      {false, -0.5f, 0.5f, "0SP_HEADER_SHOT_CP"},  // a header missing from the bank
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    for (ContactMove& m : g_contactMoves) m = ContactMove{};
    jump.sequence = c.inBank ? bank->FindByName("TRAP_STAND") : nullptr;
    jump.standingStart = 1;
    jump.minDirection = c.lo;
    jump.maxDirection = c.hi;
    ASSERT_TRUE(DropBallTo(40.0f, 30));
    EnterTrap(p);
    QueueShot();
    ASSERT_TRUE(DRIBBLE_startAnticipation(p, 1));
    EXPECT_EQ(CARRIER_state(p)->receiveClip, CARRIER_sequenceRef(bank->FindByName(c.expected)));
    ActionCommandSlot::Reset(ActionCommandSlot::Get(p));
  }
  for (ContactMove& m : g_contactMoves) m = ContactMove{};
}

// The carrier's head look: a planned move keeps the eyes on the ball; for 30 ticks after taking control the timer
// waits; then the kick's line is left when the body has turned well off it, the default look only
// waits, and otherwise a team-mate in the dribble's direction is looked at for 15 ticks.
TEST_F(TrapReceive, TheCarriersHeadLooksAtAMateAheadNowAndThenAndOffTheKicksLineWhenTurnedAway) {
  BallCarrierState* s = CARRIER_state(p);
  AiPlayer* mate = TEAM_get(0)->players[8];
  mate->actor->position = {0.0f, 0.0f, 400.0f};  // straight ahead along +z
  s->wantedHeading = 0.0f;
  s->controlStartTick = g_aiEngine.matchTick - 40;
  struct Case {
    const char* what;
    uint8_t planned;
    int32_t sinceControl, mode, countdown;
    int32_t wantMode, wantCountdown;
    bool wantMate;
  };
  const Case cases[] = {
      {"a planned move", 1, 40, 0, 9, LOOK_BALL, 0, false},
      {"too soon after control", 0, 10, 0, 1, 0, 1, false},
      {"still counting", 0, 40, 0, 5, 0, 4, false},
      {"the default look waits", 0, 40, LOOK_BALL, 1, LOOK_BALL, 25, false},
  };
  for (const Case& c : cases) {
    s->hasMove = c.planned;
    s->controlStartTick = g_aiEngine.matchTick - c.sinceControl;
    p->lookMode = c.mode;
    p->lookCountdown = c.countdown;
    p->lookPlayer = nullptr;
    DRIBBLE_updateHeadLook(p);
    EXPECT_EQ(p->lookMode, c.wantMode) << c.what;
    EXPECT_EQ(p->lookCountdown, c.wantCountdown) << c.what;
    EXPECT_EQ(p->lookPlayer != nullptr, c.wantMate) << c.what;
  }
  // Off the default look, running: over many draws both the wait and the look at the mate ahead occur.
  s->hasMove = 0;
  s->controlStartTick = g_aiEngine.matchTick - 40;
  a->speed = 6.0f;
  int32_t looked = 0, waited = 0;
  SIMRAND_seed(12345);
  for (int32_t draw = 0; draw < 40; ++draw) {
    p->lookMode = LOOK_NONE;
    p->lookCountdown = 1;
    DRIBBLE_updateHeadLook(p);
    if (p->lookPlayer != nullptr) {
      EXPECT_EQ(p->lookPlayer, mate);
      EXPECT_EQ(p->lookCountdown, 15);
      ++looked;
    } else {
      EXPECT_EQ(p->lookCountdown, 25);
      ++waited;
    }
  }
  EXPECT_GT(looked, 0);
  EXPECT_GT(waited, looked);
  // On the kick's line, a body turned more than 100 degrees off the aim goes back to the default look.
  p->lookMode = DRIBBLE_LOOK_AIM;
  p->lookCountdown = 1;
  a->facing = 0.5f;
  DRIBBLE_updateHeadLook(p);
  EXPECT_EQ(p->lookMode, LOOK_BALL);
  EXPECT_EQ(p->lookCountdown, 25);
}

}  // namespace

// The body calls the actions make reach the animated body: an aligned clip slides the body the rest of
// the way to the ball, and the head turns to its target.
TEST_F(TrapReceive, AligningToTheBallSlidesTheBodyAndAHeadTargetTurnsTheHead) {
  g_ballSim.lastToucher = nullptr;
  float dx = 30.0f, dz = -12.0f;
  Vec3 ballAt{};
  PLAYER_alignToFutureBall(p, &ballAt, &dx, &dz, 6.0f, 0);
  EXPECT_FLOAT_EQ(5.0f, a->slideVelocity.x);
  EXPECT_FLOAT_EQ(-2.0f, a->slideVelocity.z);
  EXPECT_EQ(0, a->slideDecay);

  const Vec3 right{100.0f, 0.0f, 0.0f};
  ACTION_setHeadTarget(p, &right, false, 0.25f, 0.25f);
  EXPECT_EQ(1, a->headTargetSet);
  EXPECT_NEAR(0.25f, a->headYawTarget, 1e-4f);
}

namespace {

// A body that walks and runs: entering TRAP again restarts its locomotion with the walking group.
class TrapReceiveWalking : public TrapReceive {
 protected:
  void AddSequences(testkit::BankImage& img) override {
    bodytest::AddWalkingGroups(img, {"PLAYER_WALK_MG", "PHASE_MOVEGROUP"});
  }
  bool Runs() const {
    Vec3 target{};
    float ticks = 0.0f;
    bool inBlock = false, fixed = false;
    return TARGETING_getPlan(p, &target, &ticks, &inBlock, &fixed);
  }
};

TEST_F(TrapReceiveWalking, AReceiverAlreadyInTrapKeepsTheRunHeIsSentOnToAStillBall) {
  ASSERT_NE(a->walkMoveGroup, nullptr);
  Kick({0.0f, 0.0f, 400.0f}, {0.0f, 0.0f, 0.0f});
  AiPlayer::GainBallControl(p, 0);
  ASSERT_EQ(p->actionState.phase, 5);
  TRAP_startTargetedRun(p, 0);
  EXPECT_EQ(p->actionState.state, ACTIONSTATE_TRAP);
  EXPECT_EQ(p->actionState.phase, 0);
  EXPECT_TRUE(Runs());
}

// The engine's steering step moves the body by the target and speed kept in the body's record (and reads
// nothing the animation keeps of its own): a receiver sent to meet his pass writes them there, whatever
// target his run had before.
TEST_F(TrapReceiveWalking, TheCollectRunAndSteeringSendTheBodyWhereTheEngineSteersIt) {
  const int32_t now = g_aiEngine.matchTick;
  const Vec3 stale{-1000.0f, 0.0f, -1000.0f};
  const struct {
    const char* what;
    int32_t kind;   // of the recorded kick
    Vec3 velocity;  // of the ball, launched from 600 behind him
    int32_t ahead;  // the body's target lies within `near` of the ball this many ticks on
    float near;
  } kCases[] = {
      {"lofted through ball, met beside its line", 4, {0.0f, 8.0f, 20.0f}, 41, 80.0f},
      {"ground pass, taken where it will be at the end of his hold", 1, {0.0f, 0.0f, 16.0f}, 40, 1.0f},
  };
  for (const auto& c : kCases) {
    Kick({0.0f, 0.0f, -600.0f}, c.velocity);
    const Vec3 target{0.0f, 0.0f, 200.0f};
    BALL_setPassRecord(c.kind, g_ballSim.flightSerial, 0, p, &target, now + 40);
    p->actor->position = {30.0f, 0.0f, 0.0f};
    AiPlayer::GainBallControl(p, 40);
    ASSERT_EQ(p->actionState.phase, 5) << c.what;
    AiPlayer::SetMoveTarget(p, &stale);
    AiPlayer::SetDesiredSpeed(p, 7.0f);
    TRAP_update(p);
    Vec3 ball{};
    BALL_getFuturePos(c.ahead, true, &ball);
    const Vec3& moved = p->actor->moveTarget;
    EXPECT_LT(std::hypot(moved.x - ball.x, moved.z - ball.z), c.near) << c.what;
    EXPECT_EQ(p->actor->moveTargetMode, 1) << c.what;
    // The lofted ball is met walking in (he is there in time); the ground pass is let come.
    EXPECT_LT(p->actor->desiredSpeed, 7.0f) << c.what;
  }
}

// The ground receive refuses a ball coming head-on, judged against the kick's target: the recorded
// target of the pass, not where some earlier flight last came down.
TEST_F(TrapReceiveWalking, AGroundReceiveJudgesTheBallAgainstThePassTarget) {
  const struct {
    const char* what;
    Vec3 at;       // the receiver
    Vec3 landing;  // left by an earlier flight
    bool starts;
  } kCases[] = {
      {"beside the ball's line, short of the target", {40.0f, 0.0f, -250.0f}, {20.0f, 0.0f, -280.0f}, true},
      {"beyond the target, the ball coming at him", {0.0f, 0.0f, 400.0f}, {0.0f, 0.0f, 900.0f}, false},
  };
  p->phaseMoveGroup = BODY_findSequence("PHASE_MOVEGROUP");  // the run's gait
  for (const auto& c : kCases) {
    EnterTrap(p);
    Kick({0.0f, 0.0f, -600.0f}, {0.0f, 0.0f, 12.0f});
    const Vec3 target{0.0f, 0.0f, 200.0f};
    BALL_setPassRecord(1, g_ballSim.flightSerial, 0, p, &target, g_aiEngine.matchTick + 60);
    g_ballSim.landingPos0 = c.landing;
    p->actor->position = c.at;
    a->ResetLocomotion(true);
    EXPECT_EQ(TRAP_startGroundReceive(p, 30, 0), c.starts) << c.what;
    if (c.starts) EXPECT_EQ(p->actionState.phase, 6) << c.what;
  }
}

// A ground pass that reaches him nearer than the run's lead: the run that would put him the lead short of
// the ball has no room left, so he does not run at all. A run of negative length would take him the other
// way, his back to the ball, and let it roll past him.
TEST_F(TrapReceiveWalking, AGroundPassArrivingWithinTheLeadIsNotBackedAwayFrom) {
  p->phaseMoveGroup = BODY_findSequence("PHASE_MOVEGROUP");  // the run's gait
  const struct {
    const char* what;
    Vec3 offset;  // of the receiver from the ball's place at the meeting tick, 35 ticks ahead
  } kCases[] = {
      {"the ball runs on to him", {10.0f, 0.0f, 15.0f}},
      {"he stands a stride short of the meeting point", {10.0f, 0.0f, -30.0f}},
  };
  for (const auto& c : kCases) {
    EnterTrap(p);
    Kick({0.0f, 0.0f, -600.0f}, {0.0f, 0.0f, 12.0f});
    const Vec3 target{0.0f, 0.0f, 200.0f};
    BALL_setPassRecord(1, g_ballSim.flightSerial, 0, p, &target, g_aiEngine.matchTick + 60);
    Vec3 B{};
    BALL_getFuturePos(35, true, &B);
    const Vec3 start{B.x + c.offset.x, 0.0f, B.z + c.offset.z};
    p->actor->position = start;
    a->ResetLocomotion(true);
    if (!TRAP_startGroundReceive(p, 35, 0)) continue;  // no run: the targeted run takes over
    const auto* run = ACTION_playing(p);
    ASSERT_NE(run, nullptr) << c.what;
    ASSERT_EQ(run->TypeId(), PlayerPrescription::StaticTypeId()) << c.what;
    const auto* plan = static_cast<const PlayerPrescription*>(run);
    Vec3 moved{};  // from where the run starts
    float heading = 0.0f, speed = 0.0f;
    plan->PoseAt(plan->GetDuration(), &moved, &heading, &speed);
    EXPECT_LE(std::hypot(start.x + moved.x - B.x, start.z + moved.z - B.z),
              std::hypot(start.x - B.x, start.z - B.z) + 1.0f)
        << c.what;
  }
}

// PLAY takes the ball from a team-mate in TRAP only while he is idle there: playing none of the receive
// instances. A run steered onto the ball is one of them; a team-mate who took over every such run would
// leave the sides' chases to the opponents.
TEST_F(TrapReceiveWalking, APlayerIsIdleInTrapOnlyWhileHePlaysNoReceiveInstance) {
  p->phaseMoveGroup = BODY_findSequence("PHASE_MOVEGROUP");  // the prescribed run's gait
  enum Start { kWalk, kRun, kPrescribed, kTrapMove };
  const struct {
    const char* what;
    Start start;
    bool idle;
  } kCases[] = {
      {"walking, nothing to meet the ball with", kWalk, true},
      {"running onto the ball", kRun, false},
      {"on a prescribed run to a trap", kPrescribed, false},
      {"playing a trap move", kTrapMove, false},
  };
  for (const auto& c : kCases) {
    Kick({0.0f, 0.0f, 400.0f}, {0.0f, 0.0f, 0.0f});
    EnterTrap(p);
    a->ResetLocomotion(true);
    const Vec3 spot{0.0f, 0.0f, 40.0f};
    switch (c.start) {
      case kWalk: break;
      case kRun:
        TRAP_startTargetedRun(p, 0);
        ASSERT_TRUE(Runs()) << c.what;
        break;
      case kPrescribed: ASSERT_GT(TRAP_createPrescribedRun(p, &spot, 1.0f, 0.0f, 0.0f), 0.0f) << c.what; break;
      case kTrapMove:
        ASSERT_NE(MakeTrap(false, false), nullptr) << c.what;
        a->Play(ref, 0.0f, 0.0f, nullptr, nullptr, 0, 0, 0);
        break;
    }
    EXPECT_EQ(TRAP_isIdleInTrap(p), c.idle) << c.what;
  }
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
  EXPECT_FALSE(TRAP_isIdleInTrap(p)) << "out of TRAP";
}

// When the ball state ends, the walk cycle the body goes on with fades in over 8 ticks. Started at once,
// the legs jumped from the carrier's stride to the cycle's phase in one tick, and the leg's motion over
// that tick (20-30 units) struck a ball at his feet as hard as a shot.
TEST_F(TrapReceiveWalking, HandingOverTheCarrierAnimationFadesTheWalkCycleIn) {
  Kick({0.0f, 0.0f, 400.0f}, {0.0f, 0.0f, 0.0f});
  EnterTrap(p);
  a->ResetLocomotion(true);
  a->Update(1.0f, false);
  ASSERT_GE(a->Channel()->Current().weight, 1.0f);
  AiPlayer::HandOverCarrierAnimation(p, false);
  ASSERT_TRUE(a->Pending());
  EXPECT_EQ(a->Pending()->GetSequence(), static_cast<const Animation::Sequence*>(a->walkMoveGroup));
  EXPECT_LT(a->Channel()->Current().weight, 1.0f);
  EXPECT_FLOAT_EQ(a->Channel()->GetBlendTicks(), 8.0f);
  // Placed anew, a body still starts its walk at once.
  a->ResetLocomotion(true);
  EXPECT_LE(a->Channel()->GetBlendTicks(), 1.0f);
}

TEST_F(TrapReceiveWalking, AReceiverLeftWithoutARunOrTrapRunsToTheBallAgain) {
  Kick({0.0f, 0.0f, 400.0f}, {0.0f, 0.0f, 0.0f});
  EnterTrap(p);
  p->actionState.phase = 0;
  a->ResetLocomotion(true);  // the walking group, no run, no trap, no pending turn
  ASSERT_FALSE(Runs());
  TRAP_update(p);
  EXPECT_EQ(p->actionState.state, ACTIONSTATE_TRAP);
  EXPECT_TRUE(Runs());
  // A steered turn whose end starts the run is let finish first.
  EnterTrap(p);
  p->actionState.phase = 0;
  a->ResetLocomotion(true);
  a->SetEventHandler(&TRAP_onRunEvent, p);
  TRAP_update(p);
  EXPECT_FALSE(Runs());
}

// A human receiver steering away from the ball on his run lets it go when the opponent carrier is well
// behind him in the race for it: a share of the time below 0.4 for a loose ball, 0.2 for a pass, and only
// below 0.1 when the through pass was played to him. Whose through pass it is the flight's pass record
// says; the engine's designated receiver belongs to restarts.
TEST_F(TrapReceiveWalking, AHumanReceiverOfAThroughPassHoldsHisRunLongerBeforeLettingTheBallGo) {
  const int32_t now = g_aiEngine.matchTick;
  AiPlayer* mate = TEAM_get(0)->players[7];
  AiPlayer* rival = TEAM_get(1)->players[6];
  HumanController pad{};
  pad.stickMagnitude = 1.0f;
  pad.stickDir = 0.0f;  // away from the ball, which comes from -z
  const struct {
    const char* what;
    int32_t kind;  // of the pass record
    bool toHim;    // the record names him, else a team-mate
    bool restart;  // the engine names him its designated receiver
    int32_t serialOffset;  // of the record from the present flight
    bool letsGo;
  } kCases[] = {
      {"through pass to him", 2, true, false, 0, false},
      {"lofted through ball to him", 4, true, false, 0, false},
      {"through pass to a team-mate, he the restart's receiver", 2, false, true, 0, true},
      {"ordinary pass to him", 1, true, false, 0, true},
      {"through pass to him on an older flight", 2, true, false, -1, true},
  };
  for (const auto& c : kCases) {
    Kick({0.0f, 0.0f, -600.0f}, {0.0f, 0.0f, 12.0f});
    const Vec3 target{0.0f, 0.0f, 200.0f};
    BALL_setPassRecord(c.kind, g_ballSim.flightSerial + c.serialOffset, 0, c.toHim ? p : mate, &target, now + 60);
    g_aiEngine.designatedReceiver = c.restart ? p : nullptr;
    // The rival carrier by the ball, at it in 10 ticks; he is 60 ticks from it: a share of 1/7.
    rival->actor->position = {40.0f, 0.0f, -600.0f};
    AiPlayer::SetActionState(rival, ACTIONSTATE_TRAP, false, 0, 0);
    CARRIER_state(rival)->touchTick = now + 10;
    p->actor->position = {0.0f, 0.0f, 0.0f};
    EnterTrap(p);
    a->ResetLocomotion(true);
    TRAP_startTargetedRun(p, 0);
    PlayerTargeting* run = TARGETING_asInstance(a->Pending().Get());
    ASSERT_NE(run, nullptr) << c.what;
    run->timeToTarget = 60.0f;
    BallCarrierState* s = CARRIER_state(p);
    s->touchTick = now + 60;
    s->touchPoint = {0.0f, 0.0f, -100.0f};
    s->wantedHeading = 0.0f;
    p->actionState.ticksInState = 20;
    p->controller = &pad;
    const int32_t serial = s->touchSerial;
    TRAP_update(p);
    p->controller = nullptr;
    EXPECT_EQ(s->touchSerial == -1, c.letsGo) << c.what;
    EXPECT_EQ(g_trapSides[0].releasedBallSerial == serial, c.letsGo) << c.what;
    g_trapSides[0].releasedBallSerial = -1;
    AiPlayer::SetActionState(rival, ACTIONSTATE_IDLE_WALK, false, 0, 0);
  }
  g_aiEngine.designatedReceiver = nullptr;
}

}  // namespace

// Two directed receives (a blended contact of column 1): each meets the ball 30 ahead of the root, 5
// high, at tick 8 sending it straight on, or at tick 12 sending it a quarter turn to the left.
class TrapReceiveDirected : public TrapReceive {
 protected:
  void AddSequences(testkit::BankImage& img) override {
    const auto at = static_cast<uint16_t>(img.sequences.size());
    testkit::BankSequence straight = testkit::bankCellClip("DR_STRAIGHT", 30, 1);
    straight.events = {testkit::bankContactEvent(8, 30, 5), testkit::bankFloatEvent(21, 8, {0.0f, 0.05f, 0.05f})};
    testkit::BankSequence left = testkit::bankCellClip("DR_LEFT", 30, 1);
    left.events = {testkit::bankContactEvent(12, 30, 5), testkit::bankFloatEvent(21, 12, {0.25f, 0.05f, 0.05f})};
    img.sequences.push_back(straight);
    img.sequences.push_back(left);
    testkit::BankSequence receive = testkit::bankGroup("DIRECTED_RECEIVE", 4, {at, static_cast<uint16_t>(at + 1)});
    receive.category = 1;
    img.sequences.push_back(receive);
  }
};

TEST_F(TrapReceiveDirected, TheReceiveThatSendsTheBallTheWantedWayIsPlayedAndItsEndGivesControl) {
  Kick({0.0f, 0.0f, 30.0f}, {0.0f, 0.0f, 0.0f});
  const struct {
    float wanted;
    int32_t tick;
    const char* member;
  } kCases[] = {{0.25f, 12, "DR_LEFT"}, {0.0f, 8, "DR_STRAIGHT"}, {0.05f, 8, "DR_STRAIGHT"}};
  for (const auto& c : kCases) {
    int32_t tick = 0;
    Animation::Sequence* member = nullptr;
    EXPECT_NE(TRAP_findDirectedSequence(p, c.wanted, &tick, &member), nullptr) << c.wanted;
    EXPECT_EQ(tick, c.tick) << c.wanted;
    EXPECT_EQ(member, bank->FindByName(c.member)) << c.wanted;
  }
  // A root out of the body's reach is no candidate.
  p->actor->position = {0.0f, 0.0f, -100.0f};
  EXPECT_EQ(TRAP_findDirectedSequence(p, 0.0f, nullptr, nullptr), nullptr);
  p->actor->position = {0.0f, 0.0f, 0.0f};

  BallCarrierState* s = CARRIER_state(p);
  s->wantedHeading = 0.25f;
  ASSERT_TRUE(TRAP_startCannedReceive(p));
  EXPECT_EQ(p->actionState.phase, 9);
  EXPECT_TRUE(TRAP_isPlayingTrap(p));
  EXPECT_EQ(s->moveContactTick, g_aiEngine.matchTick + 12);
  s->receiveMode = 1;
  Animation::InstanceRef none;
  TRAP_onCannedReceiveEnd(&none, a, nullptr, nullptr, nullptr, nullptr, nullptr, p);
  EXPECT_EQ(p->actionState.phase, 5);
  EXPECT_EQ(s->receiveMode, 0);
}

TEST_F(TrapReceiveDirected, WithoutAFittingReceiveABallRunningAwayIsTakenAtOnce) {
  // Out of reach ahead and still: nothing starts.
  Kick({0.0f, 0.0f, 400.0f}, {0.0f, 0.0f, 0.0f});
  EXPECT_FALSE(TRAP_startCannedReceive(p));
  EXPECT_EQ(p->actionState.phase, 0);
  // Near but running away from him: control at once, taken without a trap.
  Kick({0.0f, 0.0f, 100.0f}, {0.0f, 0.0f, 5.0f});
  ASSERT_TRUE(TRAP_startCannedReceive(p));
  EXPECT_EQ(p->actionState.phase, 5);
  EXPECT_EQ(CARRIER_state(p)->takenWithoutTrap, 1);
}

// Contact poles for a trap move's start: a header-like pole (column 6, flag 0x100) straight on beside
// plain poles an eighth of a turn either side (poles 0 to 2), and plain poles a quarter turn left and
// right, back and straight on (3 to 6). Each pole holds one clip for the ball at height 5.
class TrapPoles : public TrapReceive {
 protected:
  void AddSequences(testkit::BankImage& img) override {
    const float kDirections[] = {0.0f, -0.125f, 0.125f, 0.25f, -0.25f, 0.5f, 0.0f};
    const auto first = static_cast<uint16_t>(img.sequences.size());
    for (float d : kDirections) {
      testkit::BankSequence m = testkit::bankClip("pole_clip", 20, 0.0f, 10.0f);
      m.events = {testkit::bankFloatEvent(42, 0, {5.0f}), testkit::bankFloatEvent(21, 0, {d, 0.05f, 0.05f})};
      img.sequences.push_back(m);
    }
    const auto poles = static_cast<uint16_t>(img.sequences.size());
    for (uint16_t i = 0; i < 7; ++i) {
      testkit::BankSequence pole = testkit::bankGroup("pole_" + std::to_string(i), 3, {static_cast<uint16_t>(first + i)});
      if (i == 0) {
        pole.category = 6;
        pole.flags = 0x100;
      }
      img.sequences.push_back(pole);
    }
    img.sequences.push_back(testkit::bankGroup("HEADER_POLES", 3, {poles, static_cast<uint16_t>(poles + 1),
                                                                   static_cast<uint16_t>(poles + 2)}));
    img.sequences.push_back(testkit::bankGroup("PLAIN_POLES", 3, {static_cast<uint16_t>(poles + 3),
                                                                  static_cast<uint16_t>(poles + 4),
                                                                  static_cast<uint16_t>(poles + 5),
                                                                  static_cast<uint16_t>(poles + 6)}));
  }
  Animation::ContactPoleInstance* Pole(const char* group, float turn) {
    ref = Animation::InstanceRef();
    auto* seq = static_cast<Animation::ContactPoleSequence*>(bank->FindByName(group));
    if (seq == nullptr || !Animation::SEQ_makeInstance<Animation::ContactPoleInstance>(&ref, seq, 5.0f, turn, 1.0f, 0.0f, false))
      return nullptr;
    return static_cast<Animation::ContactPoleInstance*>(ref.Get());
  }
  Animation::Sequence* PoleNamed(int i) { return bank->FindByName(("pole_" + std::to_string(i)).c_str()); }
  // The standing 3-speed foot trap made the plain poles, meeting the ball 20 straight ahead at 5 high at
  // tick 10; its id. The test clears the record again.
  int32_t PlainPolesTrap() {
    contact_ = Animation::SequenceEvent{};
    contact_.type = 27;
    contact_.tick = 10;
    contact_.layout = 2;
    contact_.valueCount = 3;
    contact_.v[1] = 20;
    contact_.v[2] = 5;
    const int32_t id = TRAP_runningId(TRAPFAM_FOOT_3SP, 0, 1);
    ContactMove& m = g_trapMoves[id];
    m = ContactMove{};
    m.kind = CONTACTMOVE_POLE_GROUP;
    m.sequence = bank->FindByName("PLAIN_POLES");
    m.contactEvent = &contact_;
    m.standingStart = 1;
    return id;
  }
  Animation::SequenceEvent contact_{};
};

TEST_F(TrapPoles, AHeaderLikePoleSteersTheBallAnEighthOffThePlayHeading) {
  for (float play : {0.1f, -0.1f}) {
    Animation::ContactPoleInstance* pole = Pole("HEADER_POLES", 0.0f);
    ASSERT_NE(pole, nullptr);
    ASSERT_EQ(pole->Pole(), PoleNamed(0));
    TRAP_steerPole(p, pole, play, Vec3{0.0f, 0.0f, 20.0f});
    EXPECT_EQ(pole->Pole(), PoleNamed(play >= 0.0f ? 1 : 2)) << play;
  }
}

TEST_F(TrapPoles, ATouchTurnedTowardsTheTouchLineIsTurnedBackOntoThePitch) {
  const float W = g_fieldGeometry.halfWidth;
  // Facing +z by the +x touch line; the left pole (a quarter turn, towards +x) would put it out.
  const Vec3 ball{W - 100.0f, 0.0f, 0.0f};
  Kick(ball, {0.0f, 0.0f, 0.0f});
  BallCarrierState* s = CARRIER_state(p);
  const struct {
    uint8_t risk;
    float turn;
    int expected;
  } kCases[] = {
      {1, 0.25f, 6},   // straight on: the nearest heading whose touch stays on the pitch
      {0, 0.25f, 3},   // no risk of the touch going out: the pole as chosen
      {1, -0.25f, 4},  // turned away from the line already: untouched
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << int(c.risk) << " " << c.turn);
    s->outOfPlayRisk = c.risk;
    Animation::ContactPoleInstance* pole = Pole("PLAIN_POLES", c.turn);
    ASSERT_NE(pole, nullptr);
    TRAP_steerPole(p, pole, 0.0f, ball);
    EXPECT_EQ(pole->Pole(), PoleNamed(c.expected));
  }
}

TEST_F(TrapPoles, AFirstTimeTrapTurnedSharplyByThePolesClipMayStumble) {
  // Every rating's rate is 1, an opponent 30 away: a first-time trap whose pole turns the ball more than
  // 5/18 turn (the clip of pole 5 sends it back) stumbles; one the pole plays straight on (pole 6) not.
  matchtest::ScopedTunables keys{};
  for (const char* k : {"TRAP_FTSTUMBLE_RATE_POOR", "TRAP_FTSTUMBLE_RATE_AVG", "TRAP_FTSTUMBLE_RATE_GOOD",
                        "TRAP_FTSTUMBLE_RATE_EX"})
    keys.SetFloat(k, 1.0f);
  TEAM_get(1)->players[6]->actor->position = {30.0f, 0.0f, 0.0f};
  Kick({0.0f, 0.0f, 60.0f}, {0.0f, 0.0f, -1.0f});
  const int32_t id = PlainPolesTrap();
  const struct {
    float heading;
    int32_t phase;
  } kCases[] = {{0.5f, 8}, {0.0f, 0}};
  for (const auto& c : kCases) {
    EnterTrap(p);
    BallCarrierState* s = CARRIER_state(p);
    s->firstTimeKick = 1;
    s->firstTimeHeading = c.heading;
    ASSERT_TRUE(TRAP_startMove(p, id)) << c.heading;
    EXPECT_EQ(p->actionState.phase, c.phase) << c.heading;
  }
  g_trapMoves[id] = ContactMove{};
}

TEST_F(TrapPoles, TheTrapMoveIsAnnouncedAsTheReceiversOwnMove) {
  // Whoever touched the ball last (nobody, the passer, an opponent it came off), the move notice the
  // trap start gives is the receiver's: his movement heading, its touch at the contact frame (tick 10).
  AiPlayer* mate = TEAM_get(0)->players[7];
  AiPlayer* opponent = TEAM_get(1)->players[6];
  mate->actor->heading = opponent->actor->heading = 0.25f;
  Kick({0.0f, 0.0f, 60.0f}, {0.0f, 0.0f, -1.0f});
  const int32_t id = PlainPolesTrap();
  for (AiPlayer* last : {static_cast<AiPlayer*>(nullptr), mate, opponent}) {
    SCOPED_TRACE(last == nullptr ? "nobody" : last == mate ? "the passer" : "an opponent");
    EnterTrap(p);
    g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
    g_ballSim.lastToucher = last;
    g_carrierNotice = CarrierNotice{};
    g_carrierNotice.moveTick = -1;
    g_carrierNotice.moveHeading = -0.4f;
    ASSERT_TRUE(TRAP_startMove(p, id));
    EXPECT_EQ(g_ballSim.lastToucher, p);
    EXPECT_EQ(g_carrierNotice.kind, CARRIER_NOTICE_MOVE);
    EXPECT_EQ(g_carrierNotice.moveTick, g_aiEngine.matchTick + 10);
    EXPECT_FLOAT_EQ(g_carrierNotice.moveHeading, PLAYER_bodyMoveHeading(p));
  }
  g_trapMoves[id] = ContactMove{};
}

// Anticipation moves met by reach: a header group (poles meeting the ball 70 and 90 high) and a
// volley group (20 and 40 high), every clip touching the ball 20 ahead of the root at tick 10, straight
// on. The shot request's window move stands for the group under test.
class TrapAnticipation : public TrapReceive {
 protected:
  void AddSequences(testkit::BankImage& img) override {
    AddGroup(img, "HEADER_POLES", {70, 90});
    AddGroup(img, "VOLLEY_POLES", {20, 40});
  }
  static void AddGroup(testkit::BankImage& img, const std::string& name, std::initializer_list<uint32_t> heights) {
    std::vector<uint16_t> poles;
    for (uint32_t h : heights) {
      testkit::BankSequence clip = testkit::bankClip(name + "_clip", 30, 0.0f, 0.0f);
      clip.events = {testkit::bankContactEvent(10, 20, h), testkit::bankFloatEvent(42, 0, {static_cast<float>(h)}),
                     testkit::bankFloatEvent(21, 10, {0.0f, 0.25f, 0.25f})};
      img.sequences.push_back(clip);
      img.sequences.push_back(testkit::bankGroup(name + "_pole", 3, {static_cast<uint16_t>(img.sequences.size() - 1)}));
      poles.push_back(static_cast<uint16_t>(img.sequences.size() - 1));
    }
    img.sequences.push_back(testkit::bankGroup(name, 3, poles));
  }
  void TearDown() override {
    for (ContactMove& m : g_contactMoves) m = ContactMove{};
    TrapReceive::TearDown();
  }
  // The shot's window move becomes the group.
  void UseGroup(const char* name) {
    for (ContactMove& m : g_contactMoves) m = ContactMove{};
    ContactMove& jump = g_contactMoves[CM_2STEP_JUMP_HEADER_0_45];
    jump.sequence = bank->FindByName(name);
    jump.standingStart = 1;
    jump.minDirection = -0.5f;
    jump.maxDirection = 0.5f;
  }
  // A ball sent at him along -z at `speed` from 400 ahead, thrown up so that it is `height` high (within
  // 2), rising or falling, where it first comes within 20 of him across the ground; that tick, or -1 when
  // no throw does it.
  int32_t SendBallOver(float height, bool falling, float speed) {
    for (float vy = -4.0f; vy < 12.0f; vy += 0.02f) {
      Kick({0.0f, 5.0f, 400.0f}, {0.0f, vy, -speed});
      for (int32_t i = 1; i < 100; ++i) {
        Vec3 at{}, before{};
        BALL_getFuturePos(i, true, &at);
        BALL_getFuturePos(i - 1, true, &before);
        if (at.z > 20.0f) continue;
        if (std::fabs(at.y - height) <= 2.0f && (at.y < before.y) == falling) return i;
        break;
      }
    }
    return -1;
  }
};

TEST_F(TrapAnticipation, AGroupMeetsABallPassingOverHimWhereItComesWithinReachAcrossTheGround) {
  const struct {
    const char* group;
    float height;  // where the ball comes within reach
    bool falling;
    float speed;
    float lo, hi;  // the touch's height
    bool later;    // met after it came within reach
  } kCases[] = {
      {"HEADER_POLES", 80.0f, true, 10.0f, 70.0f, 98.0f, false},   // falling at head height: met there
      {"HEADER_POLES", 80.0f, false, 20.0f, 70.0f, 98.0f, false},  // still rising: met there as well
      {"VOLLEY_POLES", 78.0f, true, 10.0f, 0.0f, 40.0f, true},     // over the volley's top: met once fallen below
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.group << " " << c.height << " " << c.falling);
    UseGroup(c.group);
    const int32_t crossing = SendBallOver(c.height, c.falling, c.speed);
    ASSERT_GT(crossing, 12);
    EnterTrap(p);
    QueueShot();
    CARRIER_state(p)->touchTick = g_aiEngine.matchTick + crossing;
    ASSERT_TRUE(DRIBBLE_startAnticipation(p, 1));
    int32_t tick = 0;
    Vec3 at{};
    ASSERT_TRUE(AiPlayer::GetScheduledTouch(p, &tick, &at));
    if (c.later) EXPECT_GT(tick - g_aiEngine.matchTick, crossing);
    EXPECT_GE(at.y, c.lo);
    EXPECT_LE(at.y, c.hi);
    EXPECT_EQ(CARRIER_state(p)->receiveSequence, CARRIER_sequenceRef(bank->FindByName(c.group)));
    ActionCommandSlot::Reset(ActionCommandSlot::Get(p));
  }
}

// The strike of a queued kick and the kick at contact: a kick that waited too long is dropped, a kick
// with no strike move waits however near the ball is, a first-time table pass is slowed, a long launched
// pass hands the ball over, a shot's flags carry the set piece it came from, the immediate kick fires
// the kick event, a kick meant for nobody leaves the flight without a last toucher, a pass headed to the
// keeper is not handed to him, the rival of a contested header is sent beside the striker, and a strike
// clip with two contacts touches the ball up for its kick first. Two teams on a 3456 x 5280 pitch with
// the command kinds' stand-in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_bins.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_plan.h"
#include "ai/actions/states/strike.h"
#include "ai/defence/interface.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/kicks/shooting/shot_state.h"
#include "ai/kicks/interface.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/players.h"
#include "ai/actions/tests/two_teams_fixture.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/bodies_fixture.h"

namespace {

MatchEventRecord g_struck;
int g_struckCount = 0;
void onStruck(int32_t, void* payload) {
  std::memcpy(&g_struck, payload, sizeof g_struck);
  ++g_struckCount;
}

class Strike : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    MATCHEVENT_clearAll();
    MATCHEVENT_register(MEV_BALL_STRUCK, MATCHEVENT_RECORD_SIZE, onStruck);
    g_struckCount = 0;
  }
  void TearDown() override {
    MATCHEVENT_clearAll();
    TwoTeams::TearDown();
  }
};

TEST(StrikeFlight, FirstTimeTablePassIsSlowedToItsCap) {
  const struct {
    float distance;
    int32_t ticks, category, expected;
  } kCases[] = {
      {600.0f, 20, 1, 40},  // 30 a tick down to 15
      {600.0f, 20, 2, 33},  // category 2: 18 a tick, 33.3 truncated
      {300.0f, 20, 1, 20},  // already slow enough
      {600.0f, 0, 1, 0},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(STRIKE_firstTimeFlight(c.distance, c.ticks, c.category), c.expected) << c.distance << "/" << c.ticks;
}

TEST_F(Strike, AKickQueuedWithoutATouchIsDroppedAfterSixtyTicks) {
  me->actor->position = {0.0f, 0.0f, -400.0f};  // far from the ball: nothing is due
  const Vec3 target{300.0f, 0.0f, 900.0f};
  for (int32_t wait : {60, 61}) {
    g_aiEngine.matchTick = 1000;
    ASSERT_TRUE(AiPlayer::IssueCommand15FromBall(me, &target, 40, 0.0f));
    C(me)->kickQueued = 1;
    C(me)->strikeStarted = 0;
    g_aiEngine.matchTick = 1000 + wait;
    EXPECT_FALSE(DRIBBLE_startQueuedKick(me, nullptr));
    EXPECT_EQ(C(me)->kickQueued, wait > 60 ? 0 : 1) << wait;
  }
  EXPECT_EQ(g_struckCount, 0);
}

TEST_F(Strike, AKickThatNoStrikeMoveMeetsWaitsQueuedHoweverNearTheBall) {
  // The ball at his feet after a touch: no kick table and no contact moves, so no strike move fits.
  const Vec3 ball{0.0f, 0.0f, 20.0f};
  BALL_placeAt(&ball, false);
  const int32_t serial = g_ballSim.flightSerial;
  g_strikeCounts = StrikeCounts{};
  const Vec3 target{300.0f, 0.0f, 900.0f};
  ASSERT_TRUE(AiPlayer::IssueCommand15FromBall(me, &target, 40, 0.0f));
  C(me)->kickQueued = 1;
  C(me)->touchCount = 1;
  for (int32_t t = 0; t <= 70; t += 10) {
    g_aiEngine.matchTick = 1000 + t;
    EXPECT_FALSE(DRIBBLE_startQueuedKick(me, nullptr)) << t;
    EXPECT_EQ(C(me)->kickQueued, 1) << t;
    EXPECT_EQ(C(me)->strikeStarted, 0) << t;
  }
  EXPECT_EQ(g_struckCount, 0);
  EXPECT_EQ(g_ballSim.flightSerial, serial);
  EXPECT_EQ(g_strikeCounts.withClip + g_strikeCounts.immediate, 0);
  // Cancelled before any strike began, it counts as dropped; a kick whose strike plays does not.
  AiPlayer::CancelQueuedKick(me);
  EXPECT_EQ(g_strikeCounts.dropped, 1);
  ASSERT_TRUE(AiPlayer::IssueCommand15FromBall(me, &target, 40, 0.0f));
  C(me)->kickQueued = 1;
  C(me)->strikeStarted = 1;
  AiPlayer::CancelQueuedKick(me);
  EXPECT_EQ(g_strikeCounts.dropped, 1);
}

TEST_F(Strike, AShotsFlagsCarryTheSetPieceItsAttackCameFrom) {
  AiPlayer* keeper = TEAM_get(1)->goalkeeper;
  const struct {
    int32_t restart, team, afterTicks, bits;
  } kCases[] = {
      {AI_GS_FREEKICK, 0, 10, 0x80},
      {AI_GS_CORNER, 0, 10, 0x100},
      {AI_GS_THROWIN, 0, MATCH_SHOT_MARKER_TICKS, 0x200},  // its last tick
      {AI_GS_THROWIN, 0, MATCH_SHOT_MARKER_TICKS + 1, 0},  // too late
      {AI_GS_CORNER, 1, 10, 0},                            // the other side's corner
      {AI_GS_KICKOFF, 0, 10, 0},                           // no set piece
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.restart << " " << c.team << " " << c.afterTicks);
    g_aiEngine.matchTick = 2000;
    MATCH_setGameState(c.restart, c.team);
    MATCH_setGameState(AI_GS_IN_PLAY, c.team);
    g_aiEngine.matchTick = 2000 + c.afterTicks;
    me->actor->position = {0.0f, 0.0f, 500.0f};
    keeper->actor->position = {0.0f, 0.0f, 2600.0f};
    const Vec3 ball{0.0f, 0.0f, 520.0f};
    BALL_placeAt(&ball, false);
    Vec3 v{0.0f, 0.0f, 8.0f};
    BALL_kickWithVelocity(me, &v, 0.0f, 0.0f, 0, 0);
    EXPECT_EQ(STRIKE_shotFlags(me) & 0x380, c.bits);
    // Read once: the next shot of the attack no longer carries it.
    EXPECT_EQ(STRIKE_shotFlags(me) & 0x380, 0);
  }
}

TEST_F(Strike, ALongLaunchedPassHandsTheBallToItsReceiver) {
  AiPlayer* to = TEAM_getPlayer(0, 9);
  const Vec3 target{300.0f, 0.0f, 1500.0f};
  for (int32_t ticks : {80, 81}) {
    Put(me, ACTIONSTATE_DRIBBLE);
    to->actionState.state = ACTIONSTATE_PLAY;
    ASSERT_TRUE(AiPlayer::IssueCommand15(me, &target, ticks, 0.0f, C(me)));
    ActionCommandSlot::Get(me)->order.launched.receiver = to->team->index * TEAM_PLAYERS + to->index;
    DRIBBLE_kickAtContact(me, C(me));
    EXPECT_EQ(g_ballSim.kicker, me);
    EXPECT_EQ(to->actionState.state == ACTIONSTATE_PLAY, ticks <= 80) << ticks;
  }
}

TEST_F(Strike, APassStruckLeavesItsRecordOnTheFlight) {
  AiPlayer* to = TEAM_getPlayer(0, 9);
  const Vec3 target{300.0f, 0.0f, 1500.0f};
  // The placed launch (command 15) is category 4, the placed pass (14) category 7.
  const struct {
    bool launch;
    int32_t category;
  } kCases[] = {{true, 4}, {false, 7}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.category);
    Put(me, ACTIONSTATE_DRIBBLE);
    g_aiEngine.matchTick = 1000;
    ASSERT_TRUE(c.launch ? AiPlayer::IssueCommand15(me, &target, 40, 0.0f, C(me))
                         : AiPlayer::IssueCommand14(me, &target, 40, C(me)));
    KickOrder& o = ActionCommandSlot::Get(me)->order;
    const int32_t code = to->team->index * TEAM_PLAYERS + to->index;
    (o.mode == KICKORDER_TABLE ? o.table.receiver : o.launched.receiver) = code;
    DRIBBLE_kickAtContact(me, C(me));
    EXPECT_EQ(BALL_getFlightKickType(), c.category);
    EXPECT_EQ(g_ballSim.recordedReceiver, to);
    EXPECT_EQ(g_ballSim.recordedArrivalTick, 1040);
    EXPECT_FLOAT_EQ(g_ballSim.recordedTarget.z, 1500.0f);
    // The kick gives the ball up: leaving the ball state, he no longer has the flight as his last touch.
    EXPECT_NE(me->actionState.state, ACTIONSTATE_DRIBBLE);
    EXPECT_EQ(me->contact.lastTouchSerial, 0);
  }
  // A shot is no pass: the record stays with the flight before it.
  Put(me, ACTIONSTATE_DRIBBLE);
  const int32_t before = g_ballSim.recordedFlightSerial;
  const Vec3 ball{0.0f, 0.0f, 0.0f};
  BALL_placeAt(&ball, false);
  Vec3 v{0.0f, 2.0f, 20.0f};
  BALL_kickWithVelocity(me, &v, 0.0f, 0.0f, 0, 0);
  EXPECT_EQ(g_ballSim.recordedFlightSerial, before);
  EXPECT_EQ(BALL_getFlightKickType(), 0);
}

TEST_F(Strike, AFirstTimeTouchPassIsSlowedButAReceiversKickRequestIsNot) {
  // A placed pass (category 7, a table kick) of 600 over 20 ticks, 30 a tick. Only the strike's own
  // touch-pass byte (set when the first-time choice took a touch-style volley) caps it at 15 a tick; the
  // receiver's first-time kick request of the trap is another byte and leaves the flight alone.
  const Vec3 target{0.0f, 0.0f, 600.0f};
  const struct {
    uint8_t touchPass, trapRequest;
    int32_t ticks;
  } kCases[] = {{1, 0, 40}, {0, 1, 20}, {0, 0, 20}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << int(c.touchPass) << "/" << int(c.trapRequest));
    Put(me, ACTIONSTATE_DRIBBLE);
    me->actor->position = {0.0f, 0.0f, 0.0f};
    BALL_placeAt(&me->actor->position, false);
    g_aiEngine.matchTick = 1000;
    ASSERT_TRUE(AiPlayer::IssueCommand14(me, &target, 20, C(me)));
    ActionCommandSlot::Get(me)->order.table.receiver = -1;
    C(me)->touchPass = c.touchPass;
    C(me)->firstTimeKick = c.trapRequest;
    DRIBBLE_kickAtContact(me, C(me));
    EXPECT_EQ(g_ballSim.recordedArrivalTick, 1000 + c.ticks);
  }
}

TEST_F(Strike, APassOfTheAttackingThirdIsTurnedOffItsReceiverNotOffTheKeeper) {
  // A placed pass (category 7, a table kick) from 1500 up the pitch straight ahead to (0, 2100), the
  // opposing keeper to its left. The passer's error (passing below 86, facing along the pass, a fresh
  // flight) is 2 x 0.0138889 turn, away from the receiver's bearing; without a receiver it stays.
  constexpr float kError = 0.0277778f;
  TEAM_getPlayer(1, 0)->actor->position = {-300.0f, 0.0f, 2600.0f};
  AiPlayer* to = TEAM_getPlayer(0, 9);
  const Vec3 target{0.0f, 0.0f, 2100.0f};
  const struct {
    float receiverX;  // 0: no receiver
    float heading;    // of the struck target from the passer
  } kCases[] = {{150.0f, -kError}, {-150.0f, kError}, {0.0f, 0.0f}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.receiverX);
    Put(me, ACTIONSTATE_DRIBBLE);
    me->actor->position = {0.0f, 0.0f, 1500.0f};
    BALL_placeAt(&me->actor->position, false);
    g_ballSim.flightAge = 0;
    to->actor->position = {c.receiverX, 0.0f, 2100.0f};
    ASSERT_TRUE(AiPlayer::IssueCommand14(me, &target, 40, C(me)));
    ActionCommandSlot::Get(me)->order.table.receiver = c.receiverX != 0.0f ? to->team->index * TEAM_PLAYERS + to->index : -1;
    DRIBBLE_kickAtContact(me, C(me));
    const Vec3& t = g_ballSim.recordedTarget;
    EXPECT_NEAR(MATH_atan2(t.x, t.z - 1500.0f), c.heading, 1e-4f);
    EXPECT_NEAR(std::hypot(t.x, t.z - 1500.0f), 600.0f, 0.05f);
  }
}

TEST_F(Strike, AShotsFlagsTellItsLineAgainstTheKeeperAndTheShootersZone) {
  AiPlayer* keeper = TEAM_get(1)->goalkeeper;
  keeper->actor->position = {0.0f, 0.0f, 2600.0f};
  const float L = g_fieldGeometry.halfLength;
  const struct {
    float shooterZ, vx;
    int32_t flags;
  } kCases[] = {
      {-500.0f, 0.0f, 0x4},            // at the keeper from his own half
      {500.0f, 0.0f, 0x4 | 0x2},       // the other half, outside the area
      {L - 600.0f, 0.0f, 0x4 | 0x8},   // in the penalty area
      {L - 150.0f, 0.0f, 0x4 | 0x20},  // in the goal area
      {500.0f, 3.6f, 0x10 | 0x2},      // 0.066 turn off him: well wide
      {500.0f, 1.2f, 0x2},             // 0.024 turn: neither
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.shooterZ << " " << c.vx);
    me->actor->position = {0.0f, 0.0f, c.shooterZ};
    const Vec3 ball{0.0f, 0.0f, c.shooterZ + 20.0f};
    BALL_placeAt(&ball, false);
    Vec3 v{c.vx, 0.0f, 8.0f};
    BALL_kickWithVelocity(me, &v, 0.0f, 0.0f, 0, 0);
    EXPECT_EQ(STRIKE_shotFlags(me), c.flags);
  }
  // Without a keeper there is no line to judge.
  TEAM_get(1)->goalkeeper = nullptr;
  me->actor->position = {0.0f, 0.0f, -500.0f};
  EXPECT_EQ(STRIKE_shotFlags(me), 0);
  TEAM_get(1)->goalkeeper = keeper;
}

TEST_F(Strike, AnImmediatePlacedPassKicksOnTheSameTickAndFiresTheEvent) {
  me->actionState.state = ACTIONSTATE_KEEPER_DISTRIBUTE;
  const int32_t serial = g_ballSim.flightSerial;
  const Vec3 target{0.0f, 0.0f, 600.0f};
  AiPlayer::KickToPointNow(me, &target, 30, 2);
  EXPECT_NE(g_ballSim.flightSerial, serial);
  EXPECT_EQ(g_ballSim.kicker, me);
  ASSERT_EQ(g_struckCount, 1);
  EXPECT_EQ(g_struck.player, me);
  EXPECT_EQ(g_struck.flags, 2);  // the placed pass's kick class
  EXPECT_EQ(g_struck.side, 0);
  // The ball's recorded kick is this flight, the placed pass's category, due at its target in its time.
  EXPECT_EQ(g_ballSim.recordedFlightSerial, g_ballSim.flightSerial);
  EXPECT_EQ(BALL_getFlightKickType(), 7);
  EXPECT_GT(g_ballSim.recordedArrivalTick, g_aiEngine.matchTick);
  // The slot is free again.
  EXPECT_FALSE(ActionCommandSlot::Get(me)->active);
}

// A kick struck at once from outside the ball states (a throw, a keeper's distribution), with nobody
// named to receive it: the kicker let the ball go, so nobody is its last toucher while it flies (the
// team brain, the options and the possession test read the flight as nobody's, not as his side's).
TEST_F(Strike, AKickStruckForNobodyLeavesTheFlightWithoutALastToucher) {
  const Vec3 target{0.0f, 0.0f, 600.0f};
  me->actionState.state = ACTIONSTATE_KEEPER_DISTRIBUTE;
  BALL_setLastToucher(me);
  const int32_t serial = g_ballSim.flightSerial;
  AiPlayer::KickToPointNow(me, &target, 30, 2);
  ASSERT_NE(g_ballSim.flightSerial, serial);
  EXPECT_EQ(g_ballSim.kicker, me);
  EXPECT_EQ(g_ballSim.lastToucher, nullptr);
}

TEST_F(Strike, ContestedHeaderRivalGoesBesideTheStriker) {
  AiPlayer* striker = TEAM_getPlayer(1, 4);
  striker->actor->position = {0.0f, 0.0f, 0.0f};
  striker->actor->heading = 0.0f;
  // The rival by his bearing off the striker's facing: ahead within 7/36, beyond 14/36 where he is,
  // 14/36 between.
  const struct {
    float bearing, spotHeading;
  } kCases[] = {{-0.2f, -14.0f / 36.0f}, {0.2f, 14.0f / 36.0f}, {-0.1f, 0.0f}, {-0.45f, -0.45f}};
  for (const auto& c : kCases) {
    me->actor->position = {40.0f * MATH_sin(c.bearing), 0.0f, 40.0f * MATH_cos(c.bearing)};
    Vec3 spot{}, expected{};
    STRIKE_contestedHeaderSpot(striker, me, &spot);
    MATH_pointAtHeading(striker->Position(), 25.0f, c.spotHeading, &expected);
    EXPECT_NEAR(spot.x, expected.x, 1e-3f) << c.bearing;
    EXPECT_NEAR(spot.z, expected.z, 1e-3f) << c.bearing;
  }
  // The rival with a kick queued heads a high ball (his kick is dropped); without one he plays on.
  me->actionState.state = ACTIONSTATE_TRAP;
  C(me)->contestingPlayer = TEAM_PLAYERS + 4;
  C(me)->kickQueued = 1;
  g_ballSim.livePos = {0.0f, 100.0f, 10.0f};
  STRIKE_resolveContest(me);
  EXPECT_EQ(C(me)->kickQueued, 0);
  me->actionState.state = ACTIONSTATE_TRAP;
  C(me)->contestingPlayer = TEAM_PLAYERS + 4;
  C(me)->kickQueued = 0;
  STRIKE_resolveContest(me);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_PLAY);
}

TEST_F(Strike, AKeepersDistributionKickCarriesTheKeeperClass) {
  AiPlayer* keeper = TEAM_getPlayer(0, 0);
  GK_resetAll();
  // Without the record's distribution mark a keeper's kick keeps its own class; with it, and only for
  // the keeper, the class is 0x200.
  EXPECT_EQ(STRIKE_eventClass(keeper, 2, nullptr), 2);
  GK_setDistributionKick(keeper, 1);
  EXPECT_EQ(STRIKE_eventClass(keeper, 2, nullptr), 0x200);
  EXPECT_EQ(STRIKE_eventClass(me, 2, nullptr), 2);  // his outfield team-mate reads the same record
  GK_resetAll();
}

}  // namespace

namespace {

class Clearance : public TwoTeams {};

TEST_F(Clearance, AReceiverOnHisGoalLineUnderPressureClearsTowardsTheTouchLine) {
  const float L = g_fieldGeometry.halfLength;  // side 0 defends the goal at -z
  AiPlayer* rival = TEAM_getPlayer(1, 9);
  const struct {
    float ballZ, rivalGap;
    bool clears;
  } kCases[] = {
      {-L + 60.0f, 40.0f, true},     // the ball between him and his goal, a rival at his back
      {-L + 60.0f, 2000.0f, false},  // nobody near: no pressure, no clearance
      {-L + 600.0f, 40.0f, false},   // out of the band before his goal
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.ballZ << " " << c.rivalGap);
    ACTIONCMD_resetAll();
    Put(me, ACTIONSTATE_TRAP);
    me->actor->position = {0.0f, 0.0f, c.ballZ + 40.0f};
    rival->actor->position = {0.0f, 0.0f, c.ballZ + 40.0f + c.rivalGap};
    const Vec3 ball{60.0f, 0.0f, c.ballZ};
    BALL_placeAt(&ball, false);
    EXPECT_EQ(KEEPER_tryClearance(me), c.clears);
    const ActionCommandSlot* slot = ActionCommandSlot::Get(me);
    EXPECT_EQ(slot->active && slot->kind == ACTIONCMD_CLEARANCE, c.clears);
  }
  rival->actor->position = {0.0f, 0.0f, 2000.0f};
}

TEST_F(Clearance, AKeeperClearsOnlyWhatHisHandsMayNotTake) {
  AiPlayer* keeper = TEAM_get(0)->goalkeeper;
  const float L = g_fieldGeometry.halfLength;
  Put(keeper, ACTIONSTATE_TRAP);
  keeper->actor->position = {0.0f, 0.0f, -L + 300.0f};
  const Vec3 inside{0.0f, 0.0f, -L + 320.0f};
  BALL_placeAt(&inside, false);
  keeper->team->outfieldTouchFlag = 0;
  EXPECT_FALSE(KEEPER_canClear(keeper));  // in his area his hands take it
  keeper->team->outfieldTouchFlag = 1;    // ... unless a team-mate passed it back
  EXPECT_TRUE(KEEPER_canClear(keeper));
  keeper->team->outfieldTouchFlag = 0;
  const Vec3 outside{0.0f, 0.0f, -L + 1200.0f};
  BALL_placeAt(&outside, false);
  EXPECT_TRUE(KEEPER_canClear(keeper));
}

}  // namespace

// A strike with a body: a dribbler standing at the origin facing +z plays a stand clip, and his strike
// clip (contact 20 ahead at tick 12) asks for a blend of 10 frames. A small bank of its own.
namespace {

class StrikeBody : public bodytest::BodiesTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    testkit::BankImage img;
    img.sequences.push_back(testkit::bankCellClip("STAND_CLIP", 30));
    testkit::BankSequence strike = testkit::bankCellClip("STRIKE_CLIP", 30);
    strike.motion.blendTicks = 10;
    strike.events.push_back(testkit::bankContactEvent(12, 20, 30));
    img.sequences.push_back(strike);
    // A shot whose ball leaves straight along the body's play heading (a ball-direction event of 0).
    testkit::BankSequence shot = testkit::bankCellClip("SHOT_CLIP", 30);
    shot.events.push_back(testkit::bankFloatEvent(21, 12, {0.0f, 0.1f, 0.1f}));
    shot.events.push_back(testkit::bankContactEvent(12, 20, 0));
    img.sequences.push_back(shot);
    // A header: a strike clip of bank column 5 with flag 0x10.
    testkit::BankSequence header = testkit::bankCellClip("HEADER_CLIP", 30);
    header.category = 5;
    header.flags = 0x10;
    header.events.push_back(testkit::bankContactEvent(12, 20, 30));
    img.sequences.push_back(header);
    // Strikes that set the ball up themselves: a touch at the first contact (tick 8, 20 ahead), the
    // strike at the second (tick 20, 60 out a quarter turn to the left of the play heading), on the
    // ground or 30 high.
    for (const auto& [name, height] : {std::pair{"TWO_TOUCH_STRIKE", 0u}, std::pair{"TWO_TOUCH_VOLLEY", 30u}}) {
      testkit::BankSequence twoTouch = testkit::bankCellClip(name, 30);
      twoTouch.events.push_back(testkit::bankContactEvent(8, 20, 0));
      twoTouch.events.push_back(testkit::bankIntEvent(27, 20, {testkit::bankFloatBits(0.25f), 60, height}));
      img.sequences.push_back(twoTouch);
    }
    ASSERT_TRUE(OpenBodies(img, 32));
    ACTIONCMD_resetAll();
    PlaceEverybody({1500.0f, 0.0f, 2000.0f}, 30.0f);
    p = TEAM_get(0)->players[6];
    p->actor->position = {0.0f, 0.0f, 0.0f};
    p->actor->heading = 0.0f;
    ASSERT_NE(bodies.Animate(p), nullptr);
    AiPlayer::SetActionState(p, ACTIONSTATE_DRIBBLE, false, 0, 0);
    CARRIER_state(p)->contestingPlayer = -1;
    CARRIER_state(p)->jostleOpponent = -1;
  }
  void TearDown() override {
    ACTIONCMD_resetAll();
    BodiesTest::TearDown();
  }
  // The ball at rest at the point for the whole prediction.
  static void BallAt(const Vec3& at) {
    g_ballSim.livePos = at;
    g_ballSim.velocity = {0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < 120; ++i) g_ballSim.ring.entries[i] = BallRingEntry{at.x, at.y, at.z, 0};
    g_ballSim.ring.startSlot = 0;
    g_ballSim.ring.aheadCount = 120;
  }
  AiPlayer* p = nullptr;
};

TEST_F(StrikeBody, AStrikeUnderTheBallHeightOf48BlendsInAtMostFiveFrames) {
  Animation::Sequence* stand = bank->FindByName("STAND_CLIP");
  Animation::Sequence* clip = bank->FindByName("STRIKE_CLIP");
  ASSERT_NE(stand, nullptr);
  ASSERT_NE(clip, nullptr);
  const struct {
    float ballY, blend;
  } kCases[] = {{0.0f, 5.0f}, {30.0f, 5.0f}, {47.9f, 5.0f}, {48.0f, 10.0f}, {70.0f, 10.0f}};
  for (const auto& c : kCases) {
    auto* body = static_cast<Animation::MatchActor*>(p->actor->anim);
    Animation::InstanceRef standing;
    ASSERT_TRUE(Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(
        &standing, static_cast<Animation::CannedSequence*>(stand), 1.0f, 0.0f, false));
    body->Play(standing, 0.0f, 0.0f, nullptr, nullptr, 0, 0, 0);
    BallAt({0.0f, c.ballY, 20.0f});
    CARRIER_state(p)->strikeStarted = 0;
    StrikeChoice choice{};
    CONTACTMOVE_fill(clip, &choice.move, nullptr);
    ASSERT_NE(choice.move.contactEvent, nullptr);
    ASSERT_TRUE(DRIBBLE_playStrike(p, &choice, false)) << c.ballY;
    ASSERT_EQ(CARRIER_state(p)->strikeSequence, clip->Handle() + 1);
    EXPECT_FLOAT_EQ(body->Channel()->GetBlendTicks(), c.blend) << "ball " << c.ballY << " high";
  }
}

// A strike clip with a ball-direction event sends the shot along the body's play heading turned by the
// event's direction, whatever way the dribble last wanted to run: the shooting model that keeps the aim
// within 0.0639 turn of that heading leaves a shot at the goal straight ahead on its line.
TEST_F(StrikeBody, AStrikesBallDirectionTurnsFromTheBodysPlayHeading) {
  tunables_.Set("OLD_SHOOTING_MODEL", 1);
  Animation::Sequence* clip = bank->FindByName("SHOT_CLIP");
  ASSERT_NE(clip, nullptr);
  BallAt({0.0f, 0.0f, 20.0f});
  BallCarrierState* s = CARRIER_state(p);
  s->touchCount = 0;  // first-time: the press queues the shot at once
  ASSERT_TRUE(AiPlayer::RequestShot(p, 0.0f, 0.8f, 0.0f, 0, false));
  StrikeChoice choice{};
  CONTACTMOVE_fill(clip, &choice.move, nullptr);
  choice.move.standingStart = 1;  // played at the heading to the ball, straight up the pitch
  ASSERT_TRUE(DRIBBLE_playStrike(p, &choice, false));
  s->wantedHeading = 0.25f;  // the dribble's last wish, a quarter turn off
  DRIBBLE_kickAtContact(p, s);
  // Turned from the dribble's wish, the aim was pulled to 0.25 - 0.0639 turn.
  EXPECT_NEAR(TeamShotState::ForTeam(0)->aimHeading, 0.0f, 0.01f);
  TeamShotState::ForTeam(0)->Reset();  // the side's record outlives the test
}

// A strike from the dribble is a touch the markers read: the carrier notice tells when the clip meets
// the ball (its contact at tick 12) and where, as a dribble touch does.
TEST_F(StrikeBody, AStrikeAnnouncesItsContactToTheMarkers) {
  Animation::Sequence* clip = bank->FindByName("STRIKE_CLIP");
  ASSERT_NE(clip, nullptr);
  BallAt({0.0f, 0.0f, 20.0f});
  g_aiEngine.matchTick = 500;
  g_carrierNotice = CarrierNotice{};
  g_carrierNotice.kind = CARRIER_NOTICE_MOVE;
  g_carrierNotice.touchTick = -1;
  StrikeChoice choice{};
  CONTACTMOVE_fill(clip, &choice.move, nullptr);
  ASSERT_TRUE(DRIBBLE_playStrike(p, &choice, false));
  EXPECT_EQ(g_carrierNotice.kind, CARRIER_NOTICE_TOUCH);
  EXPECT_EQ(g_carrierNotice.touchTick, 512);
  EXPECT_NEAR(g_carrierNotice.touchPoint.z, 20.0f, 0.01f);
  EXPECT_NEAR(g_carrierNotice.touchPoint.x, 0.0f, 0.01f);
  g_carrierNotice = CarrierNotice{};
}

// A strike clip with one contact winds up to it at once; one with two first makes its own touch at
// the first contact, sending the ball where the second meets it, and only then winds up to the kick.
TEST_F(StrikeBody, AStrikeWithTwoContactsTouchesTheBallBeforeItsKick) {
  const Vec3 target = *TEAM_get(0)->players[9]->Position();
  const struct {
    const char* clip;
    int32_t phase;
    float height;
  } kCases[] = {{"STRIKE_CLIP", 2, 0.0f}, {"TWO_TOUCH_STRIKE", 4, 0.0f}, {"TWO_TOUCH_VOLLEY", 4, 30.0f}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.clip);
    ACTIONCMD_resetAll();
    AiPlayer::SetActionState(p, ACTIONSTATE_DRIBBLE, false, 0, 0);
    BallCarrierState* s = CARRIER_state(p);
    s->contestingPlayer = -1;
    s->jostleOpponent = -1;
    BallAt({0.0f, 0.0f, 20.0f});
    g_aiEngine.matchTick = 500;
    ASSERT_TRUE(AiPlayer::IssueCommand14(p, &target, 40, s));
    s->releaseDeadline = 1;
    Animation::Sequence* clip = bank->FindByName(c.clip);
    ASSERT_NE(clip, nullptr);
    StrikeChoice choice{};
    CONTACTMOVE_fill(clip, &choice.move, nullptr);
    choice.move.standingStart = 1;  // played at the heading to the ball, straight up the pitch
    ASSERT_TRUE(DRIBBLE_playStrike(p, &choice, false));
    EXPECT_EQ(p->actionState.phase, c.phase);
    if (c.phase != 4) continue;
    EXPECT_EQ(s->moveContactTick, 508);
    EXPECT_EQ(s->plan.touchTick, 508);

    // Nothing before the first contact.
    const int32_t serial = g_ballSim.flightSerial;
    g_aiEngine.matchTick = 507;
    SKILL_kickAtTouch(p);
    EXPECT_EQ(p->actionState.phase, 4);
    EXPECT_EQ(g_ballSim.flightSerial, serial);

    // The touch, one tick late: from where the body stands at the first contact (the ball 20 back, the
    // origin) to the second contact's point, in the 12 frames between them.
    const int32_t touches = s->touchCount;
    g_aiEngine.matchTick = 509;
    p->actionState.ticksInState = 9;
    SKILL_kickAtTouch(p);
    EXPECT_EQ(p->actionState.phase, 2);
    EXPECT_EQ(p->actionState.ticksInState, 0);
    EXPECT_NE(g_ballSim.flightSerial, serial);
    EXPECT_EQ(s->touchSerial, g_ballSim.flightSerial);
    EXPECT_EQ(p->contact.lastTouchSerial, g_ballSim.flightSerial);
    EXPECT_EQ(s->touchCount, touches + 1);
    EXPECT_EQ(s->plan.touchTick, 521);
    EXPECT_EQ(s->touchTick, 521);
    EXPECT_EQ(s->moveContactTick, 521);
    EXPECT_EQ(s->releaseDeadline, 522);
    EXPECT_EQ(g_scheduledTouch.tick, 521);
    EXPECT_NEAR(s->touchPoint.x, 60.0f, 0.01f);
    EXPECT_NEAR(s->touchPoint.y, c.height, 0.01f);
    EXPECT_NEAR(s->touchPoint.z, 0.0f, 0.01f);
    if (c.height == 0.0f) {  // the ground touch rolls that way (the fixture has no lofted tables)
      EXPECT_GT(g_ballSim.velocity.x, 0.0f);
      EXPECT_LT(g_ballSim.velocity.z, 0.0f);
    }

    // The strike's kick waits for the ball the touch sent.
    const int32_t touched = g_ballSim.flightSerial;
    g_aiEngine.matchTick = 520;
    DRIBBLE_strikeStep(p);
    EXPECT_EQ(g_ballSim.flightSerial, touched);
    g_aiEngine.matchTick = 521;
    DRIBBLE_strikeStep(p);
    EXPECT_NE(g_ballSim.flightSerial, touched);
    EXPECT_EQ(g_ballSim.kicker, p);
  }
}

}  // namespace

// A pass headed to his own keeper is not taken under his control, and he is not made its last toucher:
// the header is told by the strike clip (the command's class never has the header bit). The same pass
// struck with the foot hands him the ball.
TEST_F(StrikeBody, AKeeperIsNotHandedAPassHeadedToHim) {
  AiPlayer* keeper = TEAM_get(0)->players[0];
  ASSERT_EQ(keeper->role, 0);
  const Vec3 target = *keeper->Position();
  for (const char* name : {"HEADER_CLIP", "STRIKE_CLIP"}) {
    SCOPED_TRACE(name);
    const bool header = std::strcmp(name, "HEADER_CLIP") == 0;
    Animation::Sequence* clip = bank->FindByName(name);
    ASSERT_NE(clip, nullptr);
    AiPlayer::SetActionState(p, ACTIONSTATE_DRIBBLE, false, 0, 0);
    AiPlayer::SetActionState(keeper, ACTIONSTATE_PLAY, false, 0, 0);
    BallAt({0.0f, 0.0f, 20.0f});
    BallCarrierState* s = CARRIER_state(p);
    s->contestingPlayer = -1;
    s->jostleOpponent = -1;
    ASSERT_TRUE(AiPlayer::IssueCommand14(p, &target, 40, s));
    KickOrder& o = ActionCommandSlot::Get(p)->order;
    ASSERT_EQ(o.mode, KICKORDER_TABLE);
    o.table.receiver = PLAYER_code(keeper);
    s->strikeSequence = clip->Handle() + 1;
    DRIBBLE_kickAtContact(p, s);
    EXPECT_EQ(g_ballSim.kicker, p);
    EXPECT_EQ(keeper->actionState.state == ACTIONSTATE_TRAP, !header);
    EXPECT_EQ(g_ballSim.lastToucher, header ? nullptr : keeper);
  }
}

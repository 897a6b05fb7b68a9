// The touch, landing and contest events the commentary and the crowd hear: a second touch of a flight
// (138), a touch deep in the opponents' end or in their area after a recorded pass or cross (140), a
// recorded kick landing near its receiver (139) and a contest (80); the trap's first steps by the stick
// and a receiver's meeting with the lofted through ball recorded for him. Two teams on a 3456 x 5280 pitch;
// side 0 attacks +z, so "deep" is beyond z = 5280 / 6 + 480 = 1360.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ai/actions/states/action_maths.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/trap_state.h"
#include "match/players/controllers.h"
#include "match/core/event_bus.h"
#include "match/tests/match_fixture.h"
#include "ai/actions/tests/two_teams_fixture.h"

namespace {

struct Heard {
  int32_t id;
  alignas(8) uint8_t payload[MATCHEVENT_MAXPAYLOAD];
};
std::vector<Heard>& heard() {
  static std::vector<Heard> h;
  return h;
}
void onEvent(int32_t id, void* payload) {
  Heard e{id, {}};
  std::memcpy(e.payload, payload, static_cast<size_t>(g_matchEventBus.slots[id].payloadSize));
  heard().push_back(e);
}
const MatchEventRecord& record(const Heard& e) { return *reinterpret_cast<const MatchEventRecord*>(e.payload); }
const PlayerPairPayload& pair(const Heard& e) { return *reinterpret_cast<const PlayerPairPayload*>(e.payload); }

class TouchEvents : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    MATCHEVENT_clearAll();
    // Registered for the bus's largest payload: whatever is fired must be readable that far.
    for (MatchEventId id : {MEV_REPEAT_TOUCH, MEV_ATTACKING_TOUCH, MEV_BALL_LANDING, MEV_CONTEST})
      MATCHEVENT_register(id, MATCHEVENT_MAXPAYLOAD, onEvent);
    heard().clear();
    g_touchEventSerial = -1;
    g_ballSim.flightSerial = 40;
    g_ballSim.receiverSerial = -1;
  }
  void TearDown() override {
    MATCHEVENT_clearAll();
    TwoTeams::TearDown();
  }
  static void Recorded(int32_t kind) {
    g_ballSim.recordedFlightSerial = g_ballSim.flightSerial;
    g_ballSim.recordedKickType = kind;
  }
};

TEST_F(TouchEvents, ASecondTouchOfAFlightNamesWhoKickedIt) {
  AiPlayer* mate = TEAM_getPlayer(0, 8);
  AiPlayer* rival = TEAM_getPlayer(1, 8);
  const struct {
    AiPlayer* kicker;
    AiPlayer* named;  // null: nothing fired
    uint8_t opponent;
  } kCases[] = {{me, me, 0}, {rival, rival, 1}, {mate, nullptr, 0}};
  for (const auto& c : kCases) {
    heard().clear();
    g_ballSim.kicker = c.kicker;
    g_ballSim.flightSerial += 1;
    AiPlayer::FireTouchEvents(me);  // a new flight: no repeat
    EXPECT_TRUE(heard().empty());
    AiPlayer::FireTouchEvents(me);
    if (c.named == nullptr) {
      EXPECT_TRUE(heard().empty());
      continue;
    }
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(heard()[0].id, MEV_REPEAT_TOUCH);
    EXPECT_EQ(record(heard()[0]).player, c.named);
    EXPECT_EQ(record(heard()[0]).bytes[0], 1);
    EXPECT_EQ(record(heard()[0]).bytes[1], c.opponent);
  }
}

TEST_F(TouchEvents, AFirstTouchDeepInTheOpponentsEndAfterARecordedPassOrCross) {
  matchtest::ScopedTunables box{};
  box.Set("CHARGE_STRIP_BOX_WIDTH", 40);   // 320 either side of the keeper's goal
  box.Set("CHARGE_STRIP_BOX_LENGTH", 20);  // 320 deep
  const float line = 2640.0f;
  const struct {
    const char* name;
    int32_t kind;
    Vec3 at;                  // the player; the ball is at his feet
    int32_t byte;             // which byte is set, -1: no event
  } kCases[] = {
      {"PassDeep", 2, {0.0f, 0.0f, 1400.0f}, 0},
      {"PassShort", 2, {0.0f, 0.0f, 1300.0f}, -1},
      {"ThroughDeep", 6, {500.0f, 0.0f, 2000.0f}, 3},
      {"UnrecordedDeep", 0, {0.0f, 0.0f, 2000.0f}, -1},
      {"CrossInTheAreaBeyondTheKeeper", 3, {600.0f, 0.0f, line - 500.0f}, 1},
      {"CrossInTheKeepersBox", 3, {100.0f, 0.0f, line - 100.0f}, -1},
      {"CrossOutsideTheArea", 3, {600.0f, 0.0f, line - 1000.0f}, -1},
  };
  for (const auto& c : kCases) {
    heard().clear();
    g_ballSim.flightSerial += 1;
    Recorded(c.kind);
    me->actor->position = c.at;
    g_ballSim.livePos = c.at;
    AiPlayer::FireTouchEvents(me);
    if (c.byte < 0) {
      EXPECT_TRUE(heard().empty()) << c.name;
      continue;
    }
    ASSERT_EQ(heard().size(), 1u) << c.name;
    EXPECT_EQ(heard()[0].id, MEV_ATTACKING_TOUCH) << c.name;
    const MatchEventRecord& r = record(heard()[0]);
    EXPECT_EQ(r.player, me) << c.name;
    for (int32_t b = 0; b < 4; ++b) EXPECT_EQ(r.bytes[b], b == c.byte ? 1 : 0) << c.name << " byte " << b;
  }
}

TEST_F(TouchEvents, ALandingNearItsReceiverAndAContest) {
  AiPlayer* receiver = TEAM_getPlayer(0, 9);
  receiver->actor->position = {0.0f, 0.0f, 1500.0f};
  g_ballSim.receiverSerial = g_ballSim.flightSerial;
  g_ballSim.receiver = receiver;
  Recorded(2);
  AiPlayer::FireLandingEvent(me, C(me));
  ASSERT_EQ(heard().size(), 1u);
  EXPECT_EQ(heard()[0].id, MEV_BALL_LANDING);
  EXPECT_EQ(pair(heard()[0]).first, receiver);
  EXPECT_EQ(pair(heard()[0]).second, me);
  EXPECT_EQ(pair(heard()[0]).bytes[0], 1);

  // A kick that is not the recorded one, or a receiver short of the deep line, lands unheard.
  heard().clear();
  g_ballSim.flightSerial += 1;
  g_ballSim.receiverSerial = g_ballSim.flightSerial;
  AiPlayer::FireLandingEvent(me, C(me));
  Recorded(2);
  receiver->actor->position = {0.0f, 0.0f, 900.0f};
  AiPlayer::FireLandingEvent(me, C(me));
  EXPECT_TRUE(heard().empty());

  // The contest names the partner first; without one nothing is fired.
  AiPlayer* rival = TEAM_getPlayer(1, 4);
  AiPlayer::FireContestEvent(me);
  EXPECT_TRUE(heard().empty());
  C(me)->contestingPlayer = PLAYER_code(rival);
  AiPlayer::FireContestEvent(me);
  ASSERT_EQ(heard().size(), 1u);
  EXPECT_EQ(heard()[0].id, MEV_CONTEST);
  EXPECT_EQ(pair(heard()[0]).first, rival);
  EXPECT_EQ(pair(heard()[0]).second, me);
}

}  // namespace

namespace {

// The first ticks of a human's trap move group follow his stick only while it points near the ball.
class TrapFaceStep : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    std::memset(&pad, 0, sizeof pad);
    me->controller = &pad;
    g_ballSim.livePos = {0.0f, 0.0f, 100.0f};  // straight ahead, heading 0
    me->actor->moveTarget = {-50.0f, 0.0f, -50.0f};
    me->actor->desiredSpeed = 5.0f;
  }
  void TearDown() override {
    me->controller = nullptr;
    TwoTeams::TearDown();
  }
  void Stick(float heading) {
    pad.forcedDir = heading;
    pad.forcedDirTick = g_aiEngine.matchTick + 10;
  }
  HumanController pad;
};

TEST_F(TrapFaceStep, AStickAwayFromTheBallStopsTheBodyWhereItIsHeaded) {
  Stick(0.31f);  // just beyond 11/36 turn off the ball
  TRAP_faceStep(me);
  EXPECT_EQ(me->actor->desiredSpeed, 0.0f);
  EXPECT_EQ(me->actor->moveTarget.x, -50.0f);
  EXPECT_EQ(me->actor->moveTarget.z, -50.0f);
}

TEST_F(TrapFaceStep, AStickNearTheBallSteersAlongIt) {
  Stick(0.25f);  // +x, a quarter turn off the ball
  TRAP_faceStep(me);
  EXPECT_NEAR(me->actor->moveTarget.x, 160.0f, 1e-3f);
  EXPECT_NEAR(me->actor->moveTarget.z, 0.0f, 1e-3f);
  EXPECT_EQ(me->actor->moveTargetMode, 0);
  EXPECT_GT(me->actor->desiredSpeed, 0.0f);
  EXPECT_LE(me->actor->desiredSpeed, me->actor->maxSpeed);
}

}  // namespace

namespace {

// A lofted through ball recorded for its receiver: where along its line he meets it.
class KickMeeting : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
    BALL_placeAt(&g_ballSim.livePos, false);
    g_ballSim.velocity = {0.0f, 0.0f, 10.0f};  // rolling without friction: 10 along +z a tick
    g_ballSim.rollingCoeff = 1.0f;
    BALL_startFlight(&g_ballSim.ring, 0.0f, 0.0f, 10.0f, 0.0f, 0.0f, 60, BALL_NO_HEADING);
    const Vec3 target{0.0f, 0.0f, 300.0f};
    BALL_setPassRecord(4, g_ballSim.flightSerial, 0, me, &target, g_aiEngine.matchTick + 30);
    BALL_setReceiverRecord(g_ballSim.flightSerial, 0, 0, 0, me);
    me->actor->position = {40.0f, 0.0f, 150.0f};
  }
};

TEST_F(KickMeeting, TheReceiverBesideTheFlightLineMeetsItAtTheTargetTick) {
  int32_t ticks = 0;
  float distance = 0.0f;
  ASSERT_TRUE(TRAP_findKickMeeting(me, &ticks, &distance));
  EXPECT_EQ(ticks, 30);
  EXPECT_NEAR(distance, 40.0f, 1e-3f);
}

TEST_F(KickMeeting, NoMeetingForAnotherKickPlayerBounceOrPlace) {
  int32_t ticks = 0;
  float distance = 0.0f;
  const Vec3 target{0.0f, 0.0f, 300.0f};
  BALL_setPassRecord(2, g_ballSim.flightSerial, 0, me, &target, g_aiEngine.matchTick + 30);  // a ground through ball
  EXPECT_FALSE(TRAP_findKickMeeting(me, &ticks, &distance));
  BALL_setPassRecord(4, g_ballSim.flightSerial, 0, me, &target, g_aiEngine.matchTick + 30);
  EXPECT_FALSE(TRAP_findKickMeeting(TEAM_getPlayer(0, 8), &ticks, &distance));  // not its receiver
  g_ballSim.bounceCount = 1;
  EXPECT_FALSE(TRAP_findKickMeeting(me, &ticks, &distance));
  g_ballSim.bounceCount = 0;
  me->actor->position = {40.0f, 0.0f, -20.0f};  // behind the launch point
  EXPECT_FALSE(TRAP_findKickMeeting(me, &ticks, &distance));
  me->actor->position = {40.0f, 0.0f, 400.0f};  // beyond where the ball is at the target tick
  EXPECT_FALSE(TRAP_findKickMeeting(me, &ticks, &distance));
}

}  // namespace

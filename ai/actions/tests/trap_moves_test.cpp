// Trap moves: the jump factor, the reach test's height window and standing limits, the incoming ball's
// side and kind, the group member for a turn, and a trap move tried from TRAP (held a tick, dropped,
// the slow ball behind taken without a move, or refused when the pole it would play has no direction
// for the wanted turn). Two teams on a 3456 x 5280 pitch; records are built
// in the tests with their own contact events.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ai/actions/interface.h"
#include "ai/actions/moves/trap_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"
#include "ai/actions/tests/two_teams_fixture.h"
#include "match/tests/match_fixture.h"
#include "testkit/sequence_bank_writer.h"

namespace {

Animation::SequenceEvent Contact(int tick, float direction, uint16_t distance, uint16_t height) {
  Animation::SequenceEvent e{};
  e.type = 27;
  e.tick = static_cast<uint16_t>(tick);
  e.layout = 2;
  e.valueCount = 3;
  std::memcpy(&e.v[0], &direction, 4);
  e.v[1] = distance;
  e.v[2] = height;
  return e;
}

// A record as CONTACTMOVE_fill leaves it for a canned clip meeting the ball at `height`.
ContactMove Canned(const Animation::SequenceEvent* e, bool foot, float startSpeed, float moveTurn) {
  ContactMove m{};
  const float h = static_cast<float>(e->ContactZ());
  m.maxBallHeight = h + 8.0f;
  m.minBallHeight = h - 1.6f;
  m.minDirection = -0.0638889f;
  m.maxDirection = 0.0638889f;
  m.contactEvent = e;
  m.kind = CONTACTMOVE_CANNED;
  m.standingStart = startSpeed < 1.0f ? 1 : 0;
  m.startSpeed = m.standingStart ? 0.0f : startSpeed;
  m.startMoveTurn = m.standingStart ? 0.0f : moveTurn;
  m.footContact = foot ? 1 : 0;
  return m;
}

class TrapMoves : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    Put(me, ACTIONSTATE_TRAP);
  }
  void Height(int cm) { TEAMSHEET_get(0)->players[6].height = cm; }
};

TEST_F(TrapMoves, JumpFactorFollowsHeightWithinItsLimits) {
  const struct {
    int cm;
    float factor;
  } kCases[] = {{178, 1.0f}, {190, 1.0768f}, {160, 0.8848f}, {193, 1.096f}, {194, 1.1f}, {210, 1.1f},
                {155, 0.8528f}, {154, 0.85f}, {140, 0.85f}};
  for (const auto& c : kCases) {
    Height(c.cm);
    EXPECT_NEAR(PLAYER_jumpFactor(me), c.factor, 1e-4f) << c.cm << " cm";
  }
}

// A standing header met 20 in front of the root at tick 12, the ball at rest 40 ahead at the given
// height: the root has 20 to go in 12 ticks.
TEST_F(TrapMoves, HeightWindowCapsATurnedAwayHeaderAndStretchesWithTheJump) {
  const Animation::SequenceEvent high = Contact(12, 0.0f, 20, 132);  // a window up to 140
  ContactMove header = Canned(&high, false, 0.0f, 0.0f);
  header.minBallHeight = 0.0f;  // no floor: only the top is under test
  ContactMove foot = header;
  foot.footContact = 1;
  const struct {
    float ballY;
    float wanted;  // the carrier's wanted heading (the ball lies at heading 0)
    int cm;
    const ContactMove* move;
    bool reaches;
  } kCases[] = {
      {120.0f, 0.0f, 178, &header, true},     // facing the ball: the move's own top
      {108.0f, 0.5f, 178, &header, true},     // turned away: capped at 108.8
      {110.0f, 0.5f, 178, &header, false},
      {110.0f, 0.5f, 178, &foot, true},       // a foot move keeps its top
      {117.0f, 0.5f, 190, &header, true},     // 108.8 x 1.0768
      {150.0f, 0.0f, 190, &header, true},     // 140 x 1.0768 = 150.75
      {150.0f, 0.0f, 178, &header, false},
      {110.0f, 0.3f, 178, &header, false},    // more than a quarter turn off
      {110.0f, 0.2f, 178, &header, true},
  };
  for (const auto& c : kCases) {
    Height(c.cm);
    CARRIER_state(me)->wantedHeading = c.wanted;
    g_ballSim.livePos = {0.0f, c.ballY, 40.0f};
    ReachResult r{};
    EXPECT_EQ(CONTACTMOVE_reachTest(me, c.move, false, &r, 0), c.reaches)
        << c.ballY << " wanted " << c.wanted << " " << c.cm << " cm, foot " << int(c.move->footContact);
    EXPECT_FLOAT_EQ(r.ballHeight, c.ballY);
    // The window can be left out.
    EXPECT_TRUE(CONTACTMOVE_reachTest(me, c.move, true, &r, 0));
  }
}

TEST_F(TrapMoves, StandingStartNeedsTheBallInFrontAndNear) {
  const Animation::SequenceEvent low = Contact(12, 0.0f, 20, 10);
  const ContactMove m = Canned(&low, true, 0.0f, 0.0f);
  const struct {
    Vec3 ball;
    bool reaches;
  } kCases[] = {
      {{0.0f, 10.0f, 60.0f}, true},    // 40 to go: 3.3 a tick
      {{0.0f, 10.0f, 68.0f}, true},    // 48: 4.0, the limit
      {{0.0f, 10.0f, 70.0f}, false},   // beyond 4 a tick
      {{60.0f, 10.0f, -5.0f}, false},  // more than a quarter turn off his facing
      {{0.0f, 10.0f, -60.0f}, false},  // behind him
  };
  for (const auto& c : kCases) {
    g_ballSim.livePos = c.ball;
    EXPECT_EQ(CONTACTMOVE_reachTest(me, &m, false, nullptr, 0), c.reaches) << c.ball.x << " " << c.ball.z;
  }
  // No contact event: never.
  ContactMove none = m;
  none.contactEvent = nullptr;
  g_ballSim.livePos = {0.0f, 10.0f, 60.0f};
  EXPECT_FALSE(CONTACTMOVE_reachTest(me, &none, true, nullptr, 0));
}

TEST_F(TrapMoves, IncomingBallSideAndKindAgainstTheRun) {
  me->actor->velocity = {0.0f, 0.0f, 4.0f};  // running along +z at 4: the ball must do 5
  const struct {
    float heading, speed;
    int side, kind;
  } kCases[] = {
      {0.3f, 6.0f, 2, 2},   {-0.3f, 6.0f, 1, 2},  {-0.05f, 6.0f, 1, 0}, {0.05f, 6.0f, 2, 1},
      {0.3f, 4.9f, 0, 2},   {0.4f, 10.0f, 0, 2},  {0.0f, 5.0f, 2, 1},
  };
  for (const auto& c : kCases) {
    const float a = c.heading * 6.28318531f;
    g_ballSim.velocity = {std::sin(a) * c.speed, 0.0f, std::cos(a) * c.speed};
    int32_t side = -1, kind = -1;
    TRAP_classifyIncoming(me, &side, &kind);
    EXPECT_EQ(side, c.side) << c.heading << " at " << c.speed;
    EXPECT_EQ(kind, c.kind) << c.heading << " at " << c.speed;
  }
}

TEST_F(TrapMoves, AFirstTimeTouchOfExcellentControlSeeksTheClearestWayNearTheOneAsked) {
  // The rating bands at 40, 60 and 80; the bank's are put back afterwards.
  const SharedMoveGroups saved = g_moveGroups;
  g_moveGroups.attributeAvg = 40;
  g_moveGroups.attributeGood = 60;
  g_moveGroups.attributeEx = 80;
  me->fatigueFactor = 1.0f;
  BallCarrierState* s = CARRIER_state(me);
  s->wantedHeading = 0.2f;
  s->firstTimeHeading = 0.0f;
  g_ballSim.livePos = {0.0f, 0.0f, 40.0f};
  // An opponent 150 beyond the ball, a little left of the asked heading.
  AiPlayer* o = TEAM_getPlayer(1, 6);
  MATH_pointAtHeading(&g_ballSim.livePos, 150.0f, 0.03f, &o->actor->position);
  const ContactMove m = ContactMove{};
  const struct {
    uint8_t firstTime;
    int32_t control;
    float lo, hi;
  } kCases[] = {
      {1, 90, -0.0626f, -0.03f},  // excellent: turned off the opponent, at most 1/16
      {1, 70, 0.0f, 0.0f},        // good: the heading asked
      {0, 90, 0.2f, 0.2f},        // no first-time kick: the wanted heading
  };
  for (const auto& c : kCases) {
    me->Entry()->SetMatchAttribute(5, c.control);
    s->firstTimeKick = c.firstTime;
    bool alongLine = true;
    const float h = TRAP_wantedTouchHeading(me, &m, &alongLine);
    EXPECT_GE(h, c.lo - 1e-5f) << c.control << " " << int(c.firstTime);
    EXPECT_LE(h, c.hi + 1e-5f) << c.control << " " << int(c.firstTime);
    EXPECT_FALSE(alongLine);
  }
  g_moveGroups = saved;
}

TEST_F(TrapMoves, SlowBallBehindIsTakenWithoutATrapMove) {
  // Backpedalling at 4 with a move that starts that way: the ball at rest 20 behind is met where he is.
  const Animation::SequenceEvent behind = Contact(12, 0.5f, 20, 0);
  g_trapMoves[TM_BP] = Canned(&behind, false, 4.0f, 0.5f);
  me->actor->velocity = {0.0f, 0.0f, -4.0f};
  g_ballSim.livePos = {0.0f, 0.0f, -20.0f};
  ASSERT_TRUE(CONTACTMOVE_reachTest(me, &g_trapMoves[TM_BP], false, nullptr, 0));
  EXPECT_FALSE(TRAP_tryMove(me, TM_BP, false));
  EXPECT_EQ(CARRIER_state(me)->takenWithoutTrap, 1);
  EXPECT_EQ(me->actionState.state, ACTIONSTATE_TRAP);  // control gained: held for 20 ticks
  EXPECT_EQ(me->actionState.phase, 5);
  EXPECT_EQ(CARRIER_state(me)->controlHoldTick, g_aiEngine.matchTick + 20);
  g_trapMoves[TM_BP] = ContactMove{};
}

TEST_F(TrapMoves, AHeldMoveBlocksOthersAndIsDroppedWhenItStopsFitting) {
  const Animation::SequenceEvent low = Contact(12, 0.0f, 20, 10);
  g_trapMoves[TM_0SP_DEAD] = Canned(&low, true, 0.0f, 0.0f);
  g_trapMoves[TM_0SP_CLOSE] = Canned(&low, true, 0.0f, 0.0f);
  BallCarrierState* s = CARRIER_state(me);
  g_ballSim.livePos = {0.0f, 10.0f, 60.0f};
  // Another move is held for next tick: this one waits.
  s->pendingTrapMove = TM_0SP_DEAD + 1;
  EXPECT_FALSE(TRAP_tryMove(me, TM_0SP_CLOSE, false));
  EXPECT_EQ(s->pendingTrapMove, TM_0SP_DEAD + 1);
  // The held move no longer reaches: it is dropped, not started.
  g_ballSim.livePos = {0.0f, 5.0f, 200.0f};
  EXPECT_FALSE(TRAP_tryMove(me, TM_0SP_DEAD, false));
  EXPECT_EQ(s->pendingTrapMove, 0);
  EXPECT_EQ(s->trapMoveStarted, 0);
  g_trapMoves[TM_0SP_DEAD] = ContactMove{};
  g_trapMoves[TM_0SP_CLOSE] = ContactMove{};
}

// A runner at 4 along +z, at x across the pitch, meets a ball crossing from his right to his left
// (travel 0.2 turn to the left of his run, 6 a tick, 30 high at the contact frame, `now` high at present,
// its flight peaking at 40): met 8 to his right and 44 ahead at the contact frame (tick 12), 2.3 to his
// right a tick later. The ring holds the flight from `tick` ticks on.
void CrossingBall(AiPlayer* me, float x, float now, int32_t tick) {
  me->actor->position = {x, 0.0f, 4.0f * static_cast<float>(tick)};
  me->actor->velocity = {0.0f, 0.0f, 4.0f};
  const float a = -0.2f * 6.28318531f;
  const Vec3 v{6.0f * std::sin(a), 0.0f, 6.0f * std::cos(a)};
  const Vec3 at12{x + 8.0f, 30.0f, 44.0f};
  for (int32_t t = 1; t <= 120; ++t) {
    const float k = static_cast<float>(t + tick - 12);
    g_ballSim.ring.entries[t - 1] = BallRingEntry{at12.x + k * v.x, 30.0f, at12.z + k * v.z, 0};
  }
  g_ballSim.ring.startSlot = 0;
  g_ballSim.ring.aheadCount = 120;
  const float k0 = static_cast<float>(tick - 12);
  g_ballSim.livePos = {at12.x + k0 * v.x, now, at12.z + k0 * v.z};
  g_ballSim.velocity = v;
  g_ballSim.apexHeight = 40.0f;
}

// The ball comes from the side, so the leg traps of index "from the left" are his, unless he runs
// within 480 of a touch line with the ball above 8, where the chase variants are. The same running leg
// trap sits at both indexes; it meets the ball now and better next tick, so the first one tried is held
// for next tick and names the index the choice took.
TEST_F(TrapMoves, NearATouchLineALiftedBallIsTrappedWithTheChaseVariants) {
  const Animation::SequenceEvent e = Contact(12, 0.0f, 20, 30);
  const int32_t chase = TRAP_runningId(TRAPFAM_LEG_3SP, 0, 0);
  const int32_t fromLeft = TRAP_runningId(TRAPFAM_LEG_3SP, 1, 0);
  const float half = g_fieldGeometry.halfWidth;
  const struct {
    float x;    // where he runs across the pitch
    float now;  // the ball's present height
    int32_t held;
  } kCases[] = {
      {0.0f, 30.0f, fromLeft},            // mid-pitch
      {half - 300.0f, 30.0f, chase},      // 300 from the touch line
      {-(half - 300.0f), 30.0f, chase},   // and from the other one
      {half - 470.0f, 30.0f, chase},
      {half - 500.0f, 30.0f, fromLeft},   // beyond 480
      {half - 300.0f, 6.0f, fromLeft},    // the ball still low: only its present height counts
  };
  for (const auto& c : kCases) {
    Put(me, ACTIONSTATE_TRAP);
    g_trapMoves[chase] = g_trapMoves[fromLeft] = Canned(&e, true, 4.0f, 0.0f);
    CrossingBall(me, c.x, c.now, 0);
    ReachResult r0{}, r1{};
    ASSERT_TRUE(CONTACTMOVE_reachTest(me, &g_trapMoves[chase], false, &r0, 0));
    ASSERT_TRUE(CONTACTMOVE_reachTest(me, &g_trapMoves[chase], false, &r1, 1));
    ASSERT_LT(std::fabs(r1.headingError), std::fabs(r0.headingError));
    ASSERT_LT(std::fabs(r1.speedError), std::fabs(r0.speedError));

    EXPECT_FALSE(TRAP_chooseMove(CARRIER_state(me), me)) << c.x;
    EXPECT_EQ(CARRIER_state(me)->pendingTrapMove, c.held + 1) << "at x " << c.x << ", ball " << c.now << " high";
  }
  g_trapMoves[chase] = g_trapMoves[fromLeft] = ContactMove{};
}

// The move held for a tick is taken on the next, when waiting would no longer bring it closer.
TEST_F(TrapMoves, AMoveHeldForABetterFitIsTakenOnTheNextTick) {
  const Animation::SequenceEvent e = Contact(12, 0.0f, 20, 30);
  Animation::CannedSequence clip;  // a clip to play; the body has no animation to play it
  const int32_t id = TRAP_runningId(TRAPFAM_LEG_3SP, 1, 0);
  g_trapMoves[id] = Canned(&e, true, 4.0f, 0.0f);
  g_trapMoves[id].sequence = &clip;
  BallCarrierState* s = CARRIER_state(me);
  CrossingBall(me, 0.0f, 30.0f, 0);
  EXPECT_FALSE(TRAP_tryMove(me, id, true));
  EXPECT_EQ(s->pendingTrapMove, id + 1);
  EXPECT_EQ(s->trapMoveStarted, 0);
  ++g_aiEngine.matchTick;
  CrossingBall(me, 0.0f, 30.0f, 1);
  EXPECT_TRUE(TRAP_tryMove(me, id, true));
  EXPECT_EQ(s->pendingTrapMove, 0);
  EXPECT_EQ(s->trapMoveStarted, 1);
  EXPECT_EQ(s->moveContactTick, g_aiEngine.matchTick + 12);
  g_trapMoves[id] = ContactMove{};
}

// A pole group of a foot pole (keyed 8 and 30, sending the ball straight on) and a chest pole (60 and 74,
// sending it 0.2 turn to the left), each clip meeting the ball 20 ahead at tick 12. The direction check
// of the trap start looks at the pole the move will play: the one for the ball's height in the clips'
// frame (divided by the player's jump factor), as the played instance picks it. A ball 42 high is the
// foot pole's for a player of 178 cm and the chest pole's for one of 160 cm (47.5 in the clips' frame).
TEST_F(TrapMoves, TheDirectionCheckReadsThePoleTheMoveWillPlay) {
  Animation::g_sequenceBankRegistry.Reset();
  testkit::BankImage img;
  auto clip = [](const std::string& name, float height, float direction) {
    testkit::BankSequence s = testkit::bankClip(name, 30, 0.0f, 0.0f);
    s.category = 6;
    s.flags = 2;
    s.events.push_back(testkit::bankIntEvent(27, 12, {testkit::bankFloatBits(0.0f), 20u, static_cast<uint32_t>(height)}));
    s.events.push_back(testkit::bankFloatEvent(42, 0, {height}));
    s.events.push_back(testkit::bankFloatEvent(21, 12, {direction, 0.05f, 0.05f}));
    return s;
  };
  img.sequences = {clip("F8", 8.0f, 0.0f),    clip("F30", 30.0f, 0.0f),
                   clip("C60", 60.0f, 0.2f),  clip("C74", 74.0f, 0.2f),
                   testkit::bankGroup("FOOT", 3, {0, 1}), testkit::bankGroup("CHEST", 3, {2, 3}),
                   testkit::bankGroup("G", 3, {4, 5})};
  for (size_t i = 4; i < img.sequences.size(); ++i) img.sequences[i].category = 6, img.sequences[i].flags = 2;
  const std::vector<uint8_t> image = testkit::writeSequenceBank(img);
  Animation::SequenceBank* bank = Animation::SequenceBank::LoadFromImage(image.data(), image.size(), nullptr);
  ASSERT_NE(bank, nullptr);
  const struct {
    int cm;
    float wanted;  // the turn he wants the ball to take (the play heading is 0, at the ball)
    bool taken;
  } kCases[] = {
      {178, 0.0f, true},   // the foot pole's direction
      {178, 0.2f, false},
      {160, 0.2f, true},   // the chest pole's
      {160, 0.0f, false},
  };
  for (const auto& c : kCases) {
    Put(me, ACTIONSTATE_TRAP);
    Height(c.cm);
    CONTACTMOVE_fill(bank->FindByName("G"), &g_trapMoves[TM_0SP_CLOSE], nullptr);
    ASSERT_NE(g_trapMoves[TM_0SP_CLOSE].contactEvent, nullptr);
    CARRIER_state(me)->wantedHeading = c.wanted;
    g_ballSim.livePos = {0.0f, 42.0f, 40.0f};
    ASSERT_TRUE(CONTACTMOVE_reachTest(me, &g_trapMoves[TM_0SP_CLOSE], false, nullptr, 0)) << c.cm;
    TRAP_tryMove(me, TM_0SP_CLOSE, true);
    EXPECT_EQ(CARRIER_state(me)->trapMoveStarted != 0, c.taken) << c.cm << " cm, turn " << c.wanted;
  }
  g_trapMoves[TM_0SP_CLOSE] = ContactMove{};
  Animation::SequenceBank::Delete(bank);
  Animation::g_sequenceBankRegistry.Reset();
}

class TrapGroups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(matchtest::GameHeap()); }
  void SetUp() override {
    Animation::g_sequenceBankRegistry.Reset();
    testkit::BankImage img;
    auto member = [](const char* name, float direction, uint16_t category, uint32_t flags) {
      testkit::BankSequence s = testkit::bankClip(name, 30, 0.0f, 0.0f);
      s.category = category;
      s.flags = flags;
      s.events.push_back(testkit::bankIntEvent(27, 12, {testkit::bankFloatBits(0.0f), 20u, 10u}));
      s.events.push_back(testkit::bankFloatEvent(21, 12, {direction, 0.05f, 0.05f}));
      return s;
    };
    img.sequences = {member("A", -0.2f, 1, 0), member("B", 0.1f, 1, 0), member("B2", 0.1f, 1, 0),
                     member("SPECIAL", 0.0f, 5, 0x100), testkit::bankGroup("G", 7, {0, 1, 2, 3})};
    const std::vector<uint8_t> image = testkit::writeSequenceBank(img);
    bank = Animation::SequenceBank::LoadFromImage(image.data(), image.size(), nullptr);
    ASSERT_NE(bank, nullptr);
    move.kind = CONTACTMOVE_GROUP_MEMBER;
    move.sequence = bank->FindByName("G");
  }
  void TearDown() override {
    Animation::SequenceBank::Delete(bank);
    Animation::g_sequenceBankRegistry.Reset();
  }
  Animation::SequenceBank* bank = nullptr;
  ContactMove move{};
};

TEST_F(TrapGroups, MemberNearestTheTurnWithinAnEighthOrTheSpecialOne) {
  const struct {
    float turn;
    bool special;
    const char* expected;  // null: none
  } kCases[] = {
      {0.08f, false, "B"},   // nearest; B2 ties and comes later
      {-0.1f, false, "A"},
      {0.3f, false, nullptr},  // 0.2 from the nearest
      {0.0f, false, "B"},    // the special member is skipped
      {0.3f, true, "SPECIAL"},
  };
  for (const auto& c : kCases) {
    Animation::Sequence* got = TRAP_pickGroupMember(&move, c.turn, 0.0f, c.special);
    EXPECT_EQ(got, c.expected ? bank->FindByName(c.expected) : nullptr) << c.turn << (c.special ? " special" : "");
  }
}

}  // namespace

// First-time strikes: the class flags of a kick, the shot search's stop and fall-through by its rows and
// its fall-backs for a ball near the aim point, no strike while the dribble may not be left and the
// pressed pass's extra search only once the dribble has run, the bicycle kick chosen by the ball's
// direction, the jump header that ignores the height window, and the kick table's answer of every
// timing of the best kick.
// Moves are records built in the tests with their own contact events; the kick move table is empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/moves/kick_moves.h"
#include "ai/actions/states/first_time.h"
#include "ai/actions/states/strike.h"
#include "ai/actions/tests/two_teams_fixture.h"
#include "ai/team/interface.h"
#include "animation/match_actor.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_events.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/maths.h"
#include "match/tests/bodies_fixture.h"

namespace {

Animation::SequenceEvent Contact(uint16_t height) {
  Animation::SequenceEvent e{};
  e.type = 27;
  e.tick = 12;
  e.layout = 2;
  e.valueCount = 3;
  e.v[1] = 20;  // 20 in front of the root, straight ahead
  e.v[2] = height;
  return e;
}

// A standing move meeting the ball at its contact height, any height below, directions within window.
ContactMove Standing(const Animation::SequenceEvent* e, float window) {
  ContactMove m{};
  m.maxBallHeight = static_cast<float>(e->ContactZ()) + 8.0f;
  m.minBallHeight = 0.0f;
  m.minDirection = -window;
  m.maxDirection = window;
  m.contactEvent = e;
  m.kind = CONTACTMOVE_CANNED;
  m.standingStart = 1;
  return m;
}

class FirstTime : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    KICKMOVE_clear();
    slot = ActionCommandSlot::Get(me);
    slot->active = 1;
    slot->order.aimPoint = {0.0f, 0.0f, 2400.0f};
  }
  void TearDown() override {
    dribble = Animation::InstanceRef();
    bodies.Close();
    for (ContactMove& m : g_contactMoves) m = ContactMove{};
    TwoTeams::TearDown();
  }
  // His body driven by the dribble's own instance (his current gameplay instance).
  DribbleInstance* DriveByDribble() {
    testkit::BankImage img;
    img.sequences.push_back(testkit::bankCellClip("STAND_CLIP", 30));
    if (!bodies.Open(img, 32) || bodies.Animate(me) == nullptr ||
        !Animation::SEQ_makeInstance<DribbleInstance>(&dribble, 0.0f, 0.0f, 0.0f, nullptr, nullptr, me, nullptr, nullptr))
      return nullptr;
    bodytest::Actor(me)->Play(dribble, 0.0f, 0.0f, nullptr, nullptr, 0, 0, 0);
    return DRIBBLE_asInstance(dribble.Get());
  }
  ActionCommandSlot* slot = nullptr;
  bodytest::AnimatedBodies bodies;
  Animation::InstanceRef dribble;
};

TEST(KickMoveTable, AnswersEveryTimingOfTheBestKickWithTheWantedCurlFirst) {
  KICKMOVE_clear();
  // flags, foot, ball direction, start speed, curl sign
  const KickMoveEntry rows[] = {
      {nullptr, 0x2u, 1, 0.0f, 7.0f, -1.0f},     // 0: the best kick, the other curl
      {nullptr, 0x2u, 1, 0.0f, 7.0f, 1.0f},      // 1: the best kick
      {nullptr, 0x2u, 1, 0.125f, 7.0f, 1.0f},    // another direction
      {nullptr, 0x2u, 1, 0.0f, 4.0f, 1.0f},      // another speed
      {nullptr, 0x2u, 0, 0.0f, 7.0f, 1.0f},      // the other foot
      {nullptr, 0x4u, 1, 0.0f, 7.0f, 1.0f},      // another class
      {nullptr, 0x22u, 1, 0.0f, 7.0f, 1.0f},     // another kick that carries the class among others
      {nullptr, 0x2u | KICKMOVE_TIMING_FLAG, 1, 0.0f, 7.0f, 1.0f},  // 7: the best kick met later
  };
  for (const KickMoveEntry& r : rows) g_kickMoves.rows[g_kickMoves.count++] = r;
  const KickMoveEntry* out[KICKMOVE_CHOICES] = {};
  ASSERT_EQ(KICKMOVE_findTimings(0x2u, 6.5f, 0.01f, 1, 1.0f, out, KICKMOVE_CHOICES), 3);
  EXPECT_EQ(out[0], &g_kickMoves.rows[1]);
  EXPECT_EQ(out[1], &g_kickMoves.rows[7]);
  EXPECT_EQ(out[2], &g_kickMoves.rows[0]);
  // Either curl: bank order; the room is kept to; nothing for a class no row carries.
  ASSERT_EQ(KICKMOVE_findTimings(0x2u, 6.5f, 0.01f, 1, 0.0f, out, 2), 2);
  EXPECT_EQ(out[0], &g_kickMoves.rows[0]);
  EXPECT_EQ(out[1], &g_kickMoves.rows[1]);
  EXPECT_EQ(KICKMOVE_findTimings(0x8u, 6.5f, 0.0f, 1, 0.0f, out, KICKMOVE_CHOICES), 0);
  KICKMOVE_clear();
}

// The index must change which rows a search visits, never its answer: a table with shared flag words,
// timing twins, equal directions and speeds (so ties fall to bank order and curl) and a NaN direction
// (which, met first, keeps its place) is searched indexed and by a scan of every row.
TEST(KickMoveTable, TheIndexedSearchesAnswerAsTheScanOfEveryRow) {
  KICKMOVE_clear();
  const uint32_t kWords[] = {0x2u, 0x4u, 0x22u, 0x104u, 0x1118u, 0x308u, 0x2u | KICKMOVE_TIMING_FLAG,
                             0x1118u | KICKMOVE_TIMING_FLAG | 0x40000u, 0x28u | 0x10000u};
  const float kDirections[] = {0.0f, 0.125f, -0.25f, 0.5f, NAN};
  uint32_t r = 12345u;
  const auto next = [&r](uint32_t n) {
    r = r * 1664525u + 1013904223u;
    return (r >> 8) % n;
  };
  for (int32_t i = 0; i < 300; ++i) {
    const float dir = kDirections[next(i < 5 ? 4 : 5)];  // no NaN among the first rows
    g_kickMoves.rows[g_kickMoves.count++] = {nullptr, kWords[next(9)], static_cast<int32_t>(next(2)), dir,
                                             static_cast<float>(next(3)) * 3.5f, next(2) ? 1.0f : -1.0f};
  }
  const struct {
    uint32_t classFlags;
    int32_t foot;
    float curl;
  } kQueries[] = {{0x2u, -1, 0.0f}, {0x4u, 1, 1.0f}, {0x1118u, 0, -1.0f}, {0x308u, -1, 1.0f},
                  {0x24u, 1, 0.0f}, {0x8u, 0, 0.0f},  {0x40000u, -1, 0.0f}, {0u, 1, -1.0f}, {0x200u, 0, 1.0f}};
  for (const auto& q : kQueries) {
    for (float speed : {0.0f, 3.5f, 6.0f}) {
      for (float direction : {0.0f, 0.1f, -0.3f, 0.49f}) {
        SCOPED_TRACE(testing::Message() << std::hex << q.classFlags << std::dec << " foot " << q.foot << " speed "
                                        << speed << " direction " << direction);
        const KickMoveEntry* scanned[KICKMOVE_CHOICES] = {};
        const KickMoveEntry* indexed[KICKMOVE_CHOICES] = {};
        g_kickMoves.indexedCount = -1;
        const KickMoveEntry* scannedBest = KICKMOVE_find(q.classFlags, speed, direction, q.foot, q.curl);
        const int32_t scannedCount =
            KICKMOVE_findTimings(q.classFlags, speed, direction, q.foot, q.curl, scanned, KICKMOVE_CHOICES);
        KICKMOVE_index();
        EXPECT_EQ(KICKMOVE_find(q.classFlags, speed, direction, q.foot, q.curl), scannedBest);
        ASSERT_EQ(KICKMOVE_findTimings(q.classFlags, speed, direction, q.foot, q.curl, indexed, KICKMOVE_CHOICES),
                  scannedCount);
        for (int32_t k = 0; k < scannedCount; ++k) EXPECT_EQ(indexed[k], scanned[k]) << k;
        EXPECT_EQ(KICKMOVE_findTimings(q.classFlags, speed, direction, q.foot, q.curl, indexed, 1),
                  std::min(scannedCount, 1));
      }
    }
  }
  KICKMOVE_clear();
}

TEST_F(FirstTime, ClassFlagsByAimKindAndDistance) {
  const struct {
    int32_t aimKind;
    Vec3 aim;
    int32_t flags;
  } kCases[] = {
      {0, {0.0f, 0.0f, 2400.0f}, 2},
      {2, {0.0f, 0.0f, 2400.0f}, 8},
      {1, {0.0f, 0.0f, 1000.0f}, 260},  // a point kick aimed within 1024
      {1, {0.0f, 0.0f, 1500.0f}, 4},
  };
  for (const auto& c : kCases) {
    slot->order.aimKind = c.aimKind;
    slot->order.aimPoint = c.aim;
    EXPECT_EQ(FIRSTTIME_classFlags(me), c.flags) << c.aimKind << " at " << c.aim.z;
  }
}

TEST_F(FirstTime, ShotSearchStopsAtAFailingFlagUnlessItsRowGoesOn) {
  slot->order.aimKind = 2;
  const struct {
    int32_t shotFlags, searches;
  } kCases[] = {
      {2, 1},           // 260 fails: the search ends
      {2 | 0x10, 1},    // the side and curl bits are not part of the key
      {68, 4},          // 776, 520, 40 and 8 are all tried
      {8, 3},
      {0x200, 0},       // no row
  };
  for (const auto& c : kCases) {
    slot->order.shotFlags = c.shotFlags;
    g_kickMoveSearches = 0;
    StrikeChoice choice{};
    EXPECT_FALSE(FIRSTTIME_searchShotMove(me, &choice));
    EXPECT_EQ(g_kickMoveSearches, c.searches) << c.shotFlags;
  }
}

TEST_F(FirstTime, ShotFallBacksAreForABallNearTheAimPointWhereverTheShooterStands) {
  // Shot key 8 (flags 136, 40, 8, then the fall-backs); the kick table is empty, so every search fails
  // and each one tried is counted. A standing shooter at the origin, nobody near him, no touch yet.
  slot->order.aimKind = 2;
  slot->order.shotFlags = 8;
  const struct {
    float aimZ, ballZ;
    int32_t searches;
  } kCases[] = {
      {2400.0f, 1700.0f, 4},  // the ball 700 from the aim, the shooter 2400: the fall-back 0x1118 too
      {700.0f, -300.0f, 3},   // the shooter 700 from the aim, the ball 1000: none
  };
  for (const auto& c : kCases) {
    slot->order.aimPoint = {0.0f, 0.0f, c.aimZ};
    g_ballSim.livePos = {0.0f, 0.0f, c.ballZ};
    g_kickMoveSearches = 0;
    StrikeChoice choice{};
    EXPECT_FALSE(FIRSTTIME_searchShotMove(me, &choice));
    EXPECT_EQ(g_kickMoveSearches, c.searches) << c.aimZ;
  }
}

TEST_F(FirstTime, NoStrikeIsLookedForWhileTheDribbleMayNotBeLeft) {
  // A standing shooter with the ball at his feet, a shot search first (shot key 0: flags 40 and 8).
  slot->order.aimKind = 2;
  g_ballSim.livePos = {0.0f, 4.0f, 40.0f};
  g_simRandPeriodic[4].value = 30;
  DribbleInstance* d = DriveByDribble();
  ASSERT_NE(d, nullptr);
  const struct {
    int32_t holdFor;
    int32_t searches;
  } kCases[] = {{5, 0}, {-1, 2}};  // held: nothing is asked; free: the shot search runs
  for (const auto& c : kCases) {
    d->holdUntil = d->tickCount + c.holdFor;
    ASSERT_EQ(d->CanInterrupt(), c.holdFor < 0);
    g_kickMoveSearches = 0;
    StrikeChoice choice{};
    EXPECT_FALSE(FIRSTTIME_chooseStrike(me, &choice));
    EXPECT_EQ(g_kickMoveSearches, c.searches) << c.holdFor;
  }
}

TEST_F(FirstTime, UnderHeavyPressureTheExtraPassSearchWaitsForADribbleOlderThan10Ticks) {
  // A soft pass (a touch volley, then the two plain searches); an opponent closing him down at 100
  // (pressure 0.9) adds the 0x110 search once the dribble has run more than 10 ticks.
  slot->order.aimKind = 0;
  slot->order.launchSpeed = 10.0f;
  g_ballSim.livePos = {0.0f, 4.0f, 40.0f};
  g_ballSim.flightRandom = 1;  // odd: no 0x1110 search
  AiPlayer* o = TEAM_getPlayer(1, 6);
  o->actor->position = {0.0f, 0.0f, 100.0f};
  o->actionState.state = 34;
  ASSERT_GT(AiPlayer::GetOpponentPressure(me, 0, nullptr, nullptr, -1), 0.8f);
  DribbleInstance* d = DriveByDribble();
  ASSERT_NE(d, nullptr);
  const struct {
    int32_t ticks, searches;
  } kCases[] = {{10, 3}, {11, 4}};
  for (const auto& c : kCases) {
    d->tickCount = c.ticks;
    d->holdUntil = -1;
    g_kickMoveSearches = 0;
    StrikeChoice choice{};
    EXPECT_FALSE(FIRSTTIME_chooseStrike(me, &choice));
    EXPECT_EQ(g_kickMoveSearches, c.searches) << c.ticks;
  }
}

TEST_F(FirstTime, StandingShooterTriesTheBicycleKickForTheBallsDirection) {
  // In the penalty area he attacks, on a flight the draw allows, nobody near.
  const float dir = AiPlayer::GetAttackDirSign(me);
  me->actor->position = {0.0f, 0.0f, dir * 2300.0f};
  me->actor->heading = dir > 0.0f ? 0.0f : 0.5f;
  g_ballSim.flightRandom = 5;
  g_simRandPeriodic[4].value = 70;  // no shot search first
  Vec3 ball{};
  MATH_pointAtHeading(me->Position(), 40.0f, me->actor->heading, &ball);
  ball.y = 80.0f;
  g_ballSim.livePos = ball;
  ASSERT_TRUE(FIRSTTIME_isBicycleKickAllowed(me));
  const Animation::SequenceEvent left = Contact(80), right = Contact(80), plain = Contact(80);
  g_contactMoves[CM_0SP_BIKE_180_LFOOT] = Standing(&left, 0.5f);
  g_contactMoves[CM_0SP_BIKE_180_RFOOT] = Standing(&right, 0.5f);
  g_contactMoves[CM_0SP_BIKE_SHOT] = Standing(&plain, 0.5f);
  slot->order.aimKind = 2;
  const struct {
    float relative;
    uint8_t leftFooted;
    const Animation::SequenceEvent* expected;
  } kCases[] = {{0.4f, 1, &left}, {-0.4f, 1, &left}, {0.4f, 0, &right}, {0.3f, 0, &plain}};
  for (const auto& c : kCases) {
    me->Entry()->leftFooted = c.leftFooted;
    slot->order.aimHeading = Animation::SEQ_wrap(me->actor->heading + c.relative);
    StrikeChoice choice{};
    ASSERT_TRUE(FIRSTTIME_chooseStrike(me, &choice)) << c.relative;
    EXPECT_EQ(choice.move.contactEvent, c.expected) << c.relative;
  }
}

TEST_F(FirstTime, AMovingShooterVolleysOnlyABallAbove8) {
  // Running straight on at 5 with the ball 40 ahead; the volleys would meet it at its height, the kick
  // table is empty, so only a named volley can answer.
  me->actor->velocity = {0.0f, 0.0f, 5.0f};
  slot->order.aimKind = 2;
  slot->order.aimHeading = 0.0f;
  g_ballSim.flightRandom = 2;
  const struct {
    float height;
    int32_t draw;  // the 500-tick value: at most 50 searches by shot flags first
    bool volley;
  } kCases[] = {{4.0f, 70, false}, {4.0f, 30, false}, {20.0f, 70, true}, {20.0f, 30, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.height << " " << c.draw);
    g_ballSim.livePos = {0.0f, c.height, 40.0f};
    g_simRandPeriodic[4].value = c.draw;
    const Animation::SequenceEvent e = Contact(static_cast<uint16_t>(c.height));
    g_contactMoves[CM_J_VOLLEY_SHOT_RLEG] = Standing(&e, 0.5f);
    g_contactMoves[CM_7SP_VOLLEY_SHOT1_RLEG] = Standing(&e, 0.5f);
    g_kickMoveSearches = 0;
    StrikeChoice choice{};
    EXPECT_EQ(FIRSTTIME_chooseStrike(me, &choice), c.volley);
    // Below 8 the shot search by shot flags is made once whichever the draw (shot key 0: flags 40, then 8).
    if (!c.volley) EXPECT_EQ(g_kickMoveSearches, 2);
  }
}

TEST_F(FirstTime, TheSearchesAskForTheFootOfTheBallsSideTheAimOrHisOwn) {
  // Foot 0 is the left, 1 the right; the preferred foot reads 1 for a left-footed player.
  const struct {
    int32_t side;
    float relative;
    uint8_t leftFooted;
    int32_t foot;
  } kCases[] = {
      {1, -0.25f, 0, 0},  // in from the left: the left foot whatever the aim
      {2, 0.25f, 1, 1},   // from the right: the right
      {0, 0.25f, 0, 0},   // aimed into sectors 1 to 3: the left
      {0, -0.25f, 1, 1},  // into 5 to 7: the right
      {0, 0.0f, 1, 0},    // straight on: his own foot
      {0, 0.0f, 0, 1},
      {0, 0.5f, 1, 0},    // straight back likewise
  };
  for (const auto& c : kCases) {
    me->Entry()->leftFooted = c.leftFooted;
    EXPECT_EQ(FIRSTTIME_searchFoot(me, c.side, c.relative), c.foot)
        << c.side << " " << c.relative << " " << int(c.leftFooted);
  }
  // The shot search strikes with the left when the shot's word says so, else with either.
  EXPECT_EQ(FIRSTTIME_shotFoot(0x10 | 0x100 | 8), 0);
  EXPECT_EQ(FIRSTTIME_shotFoot(0x20 | 0x80 | 8), -1);
}

TEST_F(FirstTime, ARunningPasserVolleysWithHisPreferredFoot) {
  // Running straight on at 5, the ball 40 ahead at 20; a hard pass far away, so no touch volley, the kick
  // table empty and no header, so the foot's volley is the first named move that can answer.
  me->actor->velocity = {0.0f, 0.0f, 5.0f};
  slot->order.aimKind = 0;
  slot->order.launchSpeed = 25.0f;
  slot->order.aimHeading = 0.0f;
  g_ballSim.livePos = {0.0f, 20.0f, 40.0f};
  const Animation::SequenceEvent left = Contact(20), right = Contact(20);
  g_contactMoves[CM_7SP_VOLLEY_PASS_LFOOT_0] = Standing(&left, 0.5f);
  g_contactMoves[CM_7SP_VOLLEY_PASS_RFOOT_0] = Standing(&right, 0.5f);
  for (uint8_t leftFooted : {1, 0}) {
    me->Entry()->leftFooted = leftFooted;
    StrikeChoice choice{};
    ASSERT_TRUE(FIRSTTIME_chooseStrike(me, &choice)) << int(leftFooted);
    EXPECT_EQ(choice.move.contactEvent, leftFooted ? &left : &right);
  }
}

TEST_F(FirstTime, ADiveHeaderAcrossTheBallsLineOnlyRedirectsALaunchedClearance) {
  // Running straight on at 5 inside his own penalty area, no touch yet, his side with a human: a point
  // kick's first choice is the dive header, the only move that can answer here. Aimed a quarter turn to
  // his left, a ball coming in from behind his right crosses the run (0.25 + 0.3 turn, more than 0.5028);
  // one coming straight at him does not.
  Vec3 at{0.0f, 0.0f, -(g_fieldGeometry.halfLength - 200.0f)};
  if (!FIELD_inTeamPenaltyArea(me->team->side, &at, 0.0f)) at.z = -at.z;
  ASSERT_TRUE(FIELD_inTeamPenaltyArea(me->team->side, &at, 0.0f));
  me->actor->position = at;
  me->actor->velocity = {0.0f, 0.0f, 5.0f};
  me->team->humanCount = 1;
  slot->order.aimKind = 1;
  slot->order.aimHeading = -0.25f;
  slot->order.aimPoint = {at.x - 2000.0f, 0.0f, at.z};
  const Animation::SequenceEvent e = Contact(20);
  g_contactMoves[CM_7SP_DIVE_HEADER_CLEARANCE] = Standing(&e, 0.5f);
  const struct {
    int32_t mode;
    Vec3 ballVelocity;
    uint8_t redirect;
  } kCases[] = {
      {KICKORDER_LAUNCHED, {-0.309f, 0.0f, 0.951f}, 1},  // across the run
      {KICKORDER_TABLE, {-0.309f, 0.0f, 0.951f}, 0},     // not a launched kick
      {KICKORDER_LAUNCHED, {0.0f, 0.0f, -1.0f}, 0},      // with the run
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.ballVelocity.z);
    slot->order.mode = c.mode;
    g_ballSim.livePos = {at.x, 20.0f, at.z + 40.0f};
    g_ballSim.velocity = c.ballVelocity;
    C(me)->strikeUpdate = StrikeCommandUpdate{};
    StrikeChoice choice{};
    ASSERT_TRUE(FIRSTTIME_chooseStrike(me, &choice));
    EXPECT_EQ(choice.move.contactEvent, &e);
    EXPECT_EQ(C(me)->strikeUpdate.redirect, c.redirect);
  }
}

TEST_F(FirstTime, TheBallComesInFromASideOnlyBeforeHisFirstTouch) {
  // Running along +z at 5 with the ball overtaking him at 8 just off his line.
  me->actor->velocity = {0.0f, 0.0f, 5.0f};
  const struct {
    float vx;
    int32_t touches, side;
  } kCases[] = {{-0.5f, 0, 1}, {0.5f, 0, 2}, {-0.5f, 1, 0}, {0.5f, 2, 0}};
  for (const auto& c : kCases) {
    g_ballSim.velocity = {c.vx, 0.0f, 8.0f};
    CARRIER_state(me)->touchCount = c.touches;
    EXPECT_EQ(FIRSTTIME_incomingSide(me), c.side) << c.vx << " " << c.touches;
  }
}

TEST_F(FirstTime, TheTakerOfARunningOneTwoSearchesForItsKickFirst) {
  // A standing passer with a hard pass far away: the plain and 0x20 searches, no touch volley; the taker
  // of a one-two on its way to the partner tries the set play's kick before them.
  slot->order.aimKind = 0;
  slot->order.launchSpeed = 25.0f;
  g_ballSim.livePos = {0.0f, 4.0f, 40.0f};
  SetPlayState* play = SetPlayState::Instance();
  ASSERT_NE(play, nullptr);
  const struct {
    AiPlayer* initiator;
    int32_t phase, searches;
  } kCases[] = {{me, SETPLAY_TO_PARTNER, 3}, {TEAM_getPlayer(0, 7), SETPLAY_TO_PARTNER, 2}, {me, SETPLAY_IDLE, 2}};
  for (const auto& c : kCases) {
    play->initiator = c.initiator;
    play->phase = c.phase;
    g_kickMoveSearches = 0;
    StrikeChoice choice{};
    EXPECT_FALSE(FIRSTTIME_chooseStrike(me, &choice));
    EXPECT_EQ(g_kickMoveSearches, c.searches) << c.phase;
  }
  SetPlayState::Reset();
}

TEST_F(FirstTime, JumpHeaderIgnoresTheHeightWindowButNotTheDirection) {
  g_ballSim.livePos = {0.0f, 110.0f, 40.0f};
  g_ballSim.velocity = {0.0f, 0.0f, -0.01f};  // coming at him: he heads it back along +z
  const Animation::SequenceEvent high = Contact(160), low = Contact(60);
  g_contactMoves[CM_HEADER_MISS_H] = Standing(&high, 0.06f);
  g_contactMoves[CM_HEADER_MISS_H].minDirection = 0.1f;  // its window misses straight ahead
  g_contactMoves[CM_HEADER_MISS_L] = Standing(&low, 0.06f);
  g_contactMoves[CM_HEADER_MISS_L].minBallHeight = 52.0f;
  StrikeChoice choice{};
  ASSERT_TRUE(FIRSTTIME_chooseJumpHeader(me, &choice, 240.0f));
  EXPECT_EQ(choice.move.contactEvent, &low);  // 110 is above its 68: the window is not asked
  EXPECT_EQ(choice.skipHeightTest, 1);
  // Beyond the reach given, or a ball under 96, none.
  EXPECT_FALSE(FIRSTTIME_chooseJumpHeader(me, &choice, 30.0f));
  g_ballSim.livePos.y = 90.0f;
  EXPECT_FALSE(FIRSTTIME_chooseJumpHeader(me, &choice, 240.0f));
}

}  // namespace

// Bodies kept apart and off the obstacles, on two teams with scripted bodies (no animation: a body's
// speed and movement heading are its record's velocity) and a small bank of the reaction clips: the push
// off nets and boards with the reactions and the net report, the low edges of the collision mesh, the
// goalkeeper's ball kept in his area, the push between bodies, sidesteps, bumps and the kick's lane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ai/actions/interface.h"
#include "ai/defence/body_contact.h"
#include "ai/defence/environment.h"
#include "ai/defence/idle_walk.h"
#include "ai/defence/interface.h"
#include "ai/defence/keeper_record.h"
#include "ai/defence/separation.h"
#include "animation/canned_instance.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/tests/bank_fixture.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/determinism/random.h"
#include "match/players/players.h"
#include "match/tests/ball_fixture.h"
#include "testkit/collision_writer.h"
#include "testkit/sequence_bank_writer.h"

namespace {

constexpr float kTurn = 6.28318530718f;

class Bodies : public balltest::BallTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(matchtest::GameHeap()); }
  void SetUp() override {
    BallTest::SetUp();
    testkit::BankImage img;
    const struct {
      const char* name;
      int16_t ticks;
    } clips[] = {{"7SP_0SP_TRANSITION", 36}, {"3SP_0SP_TRANSITION", 24}, {"AVOID_TACKLE_45C", 30},
                 {"AVOID_TACKLE_45C_2", 30}, {"7SP_AVOID2_PLAYER_0", 32},  {"0SP_STAND_90L", 26},
                 {"0SP_STAND_90R", 26},      {"0SP_STAND_180", 34},        {"7SP_AVOID_PLAYER_0", 28},
                 {"AVOID_TACKLE_45_2", 22}};
    for (const auto& c : clips) img.sequences.push_back(testkit::bankClip(c.name, c.ticks, 0.0f, 0.0f));
    // Idle clip with a short blend of its own, for the idle-walk step.
    testkit::BankSequence idle = testkit::bankClip("IDLE_SHORT_BLEND", 20, 0.0f, 0.0f);
    idle.motion.blendTicks = 4;
    img.sequences.push_back(idle);
    testkit::BankSequence idleLong = testkit::bankClip("IDLE_LONG_BLEND", 20, 0.0f, 0.0f);
    idleLong.motion.blendTicks = 14;
    img.sequences.push_back(idleLong);
    // Stumbles of cell (1, 17): one falling ahead, one falling back (event 20's heading).
    testkit::BankSequence ahead = testkit::bankCellClip("STUMBLE_AHEAD", 40, 17, 0x600);
    ahead.events = {testkit::bankFloatEvent(20, 0, {0.0f})};
    testkit::BankSequence back = testkit::bankCellClip("STUMBLE_BACK", 44, 17, 0x600);
    back.events = {testkit::bankFloatEvent(20, 0, {0.5f})};
    img.sequences.push_back(ahead);
    img.sequences.push_back(back);
    // Two moving stumbles after them: one falling back at speed 2, one falling to the right at 4.8.
    testkit::BankSequence backRun = testkit::bankClip("STUMBLE_BACK_RUN", 48, 0.0f, -96.0f);
    backRun.category = 17;
    backRun.flags = 0x600;
    backRun.events = {testkit::bankFloatEvent(20, 0, {0.5f})};
    testkit::BankSequence rightFast = testkit::bankClip("STUMBLE_RIGHT_FAST", 50, 240.0f, 0.0f);
    rightFast.category = 17;
    rightFast.flags = 0x600;
    rightFast.events = {testkit::bankFloatEvent(20, 0, {0.25f})};
    img.sequences.push_back(backRun);
    img.sequences.push_back(rightFast);
    const char* error = nullptr;
    bank = bank_fixture::Open(32, img, &error);
    ASSERT_NE(bank, nullptr) << (error ? error : "");
    Animation::g_globalSequenceBank = bank;
    balltest::MakeTeams();
    g_aiEngine.matchTick = 1000;
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    SPACING_resetAll();
    ENV_buildStaticSegments();
    // Everybody spread over the pitch, standing, collidable and free to move.
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < TEAM_PLAYERS; ++i) {
        AiPlayer* q = TEAM_get(side)->players[i];
        Place(q, -1500.0f + 300.0f * i, -1000.0f + 2000.0f * side, 0.0f, 0.0f);
        q->playerCollision = true;
        q->collisionOffUntil = 0;
        q->actor->locomotionOn = 1;
        q->actionState = PlayerActionState{};
        q->actionState.state = ACTIONSTATE_PLAY;
        q->actionState.previousState = ACTIONSTATE_PLAY;
      }
    g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
    g_ballSim.holder = g_ballSim.lastToucher = nullptr;
    g_ballSim.ballFlags = 0;
    player = TEAM_get(0)->players[5];
    other = TEAM_get(1)->players[7];
    keeper = TEAM_get(1)->players[0];
    keeper->role = 0;
    Fired().clear();
    MATCHEVENT_register(MEV_NET_IMPACT, sizeof(NetImpactPayload), [](int32_t, void* payload) {
      NetImpactPayload hit{};
      std::memcpy(&hit, payload, sizeof hit);
      Fired().push_back(hit);
    });
  }
  void TearDown() override {
    g_ballSim.holder = g_ballSim.lastToucher = nullptr;
    FIELD_freeCollision();
    AI_destroyTeams();
    Animation::g_globalSequenceBank = nullptr;
    bank_fixture::End(bank);
    BallTest::TearDown();
  }
  static std::vector<NetImpactPayload>& Fired() {
    static std::vector<NetImpactPayload> hits;
    return hits;
  }
  // A body at (x, z) facing the heading and moving along `run` at the speed.
  static void Place(AiPlayer* p, float x, float z, float facing, float speed, float run = 0.0f) {
    p->actor->position = {x, 0.0f, z};
    p->actor->heading = facing;
    p->actor->velocity = {speed * std::sin(run * kTurn), 0.0f, speed * std::cos(run * kTurn)};
  }
  int32_t EndOf(const char* name) const {
    return static_cast<int32_t>(Animation::SEQ_asCanned(bank->FindByName(name))->GetEndTime());
  }
  static float Dist(const AiPlayer* a, const AiPlayer* b) {
    return std::hypot(a->actor->position.x - b->actor->position.x, a->actor->position.z - b->actor->position.z);
  }
  float L() const { return g_fieldGeometry.halfLength; }
  const EnvSegment& BackNet(int32_t end) const { return ENV_staticSegments().ends[end].nets[2]; }

  Animation::SequenceBank* bank = nullptr;
  AiPlayer* player = nullptr;
  AiPlayer* other = nullptr;
  AiPlayer* keeper = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// Nets, boards and the area's lines

TEST_F(Bodies, ABodyInANetIsPushedToItsMarginAndAKeeperNeverReacts) {
  const float net = L() + 120.0f;
  // Standing still and turned away: no reaction, only the push.
  Place(player, 0.0f, net - 10.0f, 0.5f, 0.0f);
  ENV_collidePlayer(player);
  EXPECT_NEAR(net - player->actor->position.z, 48.0f, 1e-3f);
  EXPECT_EQ(player->actionState.state, ACTIONSTATE_PLAY);
  // Running at the net at full speed, the keeper is pushed to 24 and plays nothing.
  keeper->actionState.state = ACTIONSTATE_KEEPER_PLAY;
  Place(keeper, 0.0f, net - 10.0f, 0.0f, 6.0f);
  ENV_collidePlayer(keeper);
  EXPECT_NEAR(net - keeper->actor->position.z, 24.0f, 1e-3f);
  EXPECT_EQ(keeper->actionState.state, ACTIONSTATE_KEEPER_PLAY);
}

TEST_F(Bodies, ASegmentIsHandledUpTo112Away) {
  int32_t kind = -1;
  Place(player, 0.0f, L() + 120.0f - 112.0f, 0.5f, 0.0f);
  EXPECT_TRUE(ENV_collideSegment(player, &BackNet(1), &kind));
  EXPECT_EQ(kind, 0);
  Place(player, 0.0f, L() + 120.0f - 112.5f, 0.5f, 0.0f);
  kind = -1;
  EXPECT_FALSE(ENV_collideSegment(player, &BackNet(1), &kind));
  EXPECT_EQ(kind, -1);
  // Exactly on the segment: neither pushed nor handled.
  Place(player, 0.0f, L() + 120.0f, 0.5f, 0.0f);
  EXPECT_FALSE(ENV_collideSegment(player, &BackNet(1), &kind));
  EXPECT_FLOAT_EQ(player->actor->position.z, L() + 120.0f);
}

TEST_F(Bodies, RunningIntoABackNetStopsByTheSpeedAndLocksFurtherReactionsOut) {
  const struct {
    float speed;
    const char* clip;
  } cases[] = {{6.0f, "7SP_0SP_TRANSITION"}, {4.5f, "3SP_0SP_TRANSITION"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip);
    g_aiEngine.matchTick = 1000;
    ENV_setLockoutTick(player, 0);
    player->actionState = PlayerActionState{};
    player->actionState.state = ACTIONSTATE_PLAY;
    Place(player, 0.0f, L() + 100.0f, 0.0f, c.speed);
    ENV_collidePlayer(player);
    const int32_t end = EndOf(c.clip);
    EXPECT_EQ(player->actionState.state, ACTIONSTATE_FALLEN);
    EXPECT_EQ(player->actionState.argA, end);
    EXPECT_EQ(ENV_getLockoutTick(player), 1000 + end);
    // Back on his feet and running in again before the clip's end: pushed, no reaction.
    player->actionState.state = ACTIONSTATE_PLAY;
    g_aiEngine.matchTick = 1000 + end - 1;
    Place(player, 0.0f, L() + 100.0f, 0.0f, c.speed);
    ENV_collidePlayer(player);
    EXPECT_EQ(player->actionState.state, ACTIONSTATE_PLAY);
    EXPECT_NEAR(L() + 120.0f - player->actor->position.z, 48.0f, 1e-3f);
  }
}

TEST_F(Bodies, TheNetIsToldOnceNineteenTicksBeforeAStopEnds) {
  Place(player, 0.0f, L() + 100.0f, 0.0f, 6.0f);
  ENV_collidePlayer(player);
  const int32_t lockout = ENV_getLockoutTick(player);
  ASSERT_GT(lockout, 1000);
  EXPECT_TRUE(Fired().empty());
  player->actionState.state = ACTIONSTATE_PLAY;
  for (int32_t t = 1001; t < lockout; ++t) {
    g_aiEngine.matchTick = t;
    Place(player, 0.0f, L() + 90.0f, 0.0f, 6.0f);
    ENV_collidePlayer(player);
  }
  // Only the back panel lies within reach: one report, with its panel id.
  ASSERT_EQ(Fired().size(), 1u);
  EXPECT_EQ(Fired()[0].zone, 2);
  EXPECT_FLOAT_EQ(Fired()[0].position.y, 48.0f);
  EXPECT_FLOAT_EQ(Fired()[0].velocity.z, 6.0f);
}

TEST_F(Bodies, APlayerJustPlacedForASetPieceIsPushedWithoutReacting) {
  player->actionState.previousState = ACTIONSTATE_SETPIECE_POSITION;
  player->actionState.startTick = 1000 - 19;
  Place(player, 0.0f, L() + 100.0f, 0.0f, 6.0f);
  ENV_collidePlayer(player);
  EXPECT_EQ(player->actionState.state, ACTIONSTATE_PLAY);
  EXPECT_NEAR(L() + 120.0f - player->actor->position.z, 48.0f, 1e-3f);
  player->actionState.startTick = 1000 - 20;
  Place(player, 0.0f, L() + 100.0f, 0.0f, 6.0f);
  ENV_collidePlayer(player);
  EXPECT_EQ(player->actionState.state, ACTIONSTATE_FALLEN);
}

TEST_F(Bodies, FacingIsComparedAcrossTheHalfTurn) {
  // Running off the side of the pitch at an obstacle along the line: a stop.
  const float x = g_fieldGeometry.halfWidth + 200.0f;
  const Vec3 contact = {x + 30.0f * std::sin(0.49f * kTurn), 0.0f, 30.0f * std::cos(0.49f * kTurn)};
  const EnvSegment seg{contact, contact};
  int32_t kind = -1;
  Place(player, x, 0.0f, -0.49f, 6.0f, 0.49f);
  EXPECT_TRUE(ENV_chooseReaction(player, &seg, &contact, false, nullptr, &kind));
  EXPECT_EQ(kind, ENV_REACT_STOP);
  Place(player, x, 0.0f, 0.3f, 6.0f, 0.49f);
  EXPECT_FALSE(ENV_chooseReaction(player, &seg, &contact, false, nullptr, &kind));
}

TEST_F(Bodies, RunningAtAPostLineTheReactionFollowsThePush) {
  // An obstacle at the line of a post at the goal-line end: no stop; the pushed runner turns, sidesteps
  // or avoids head-on by speed and by where the push goes.
  const float G = g_fieldGeometry.goalHalfWidth;
  const Vec3 post = {G, 0.0f, L() + 10.0f};
  const EnvSegment seg{post, post};
  const struct {
    float speed, run;
    Vec3 pushed;
    int32_t kind;
  } cases[] = {
      {3.0f, 0.0f, {G, 0.0f, L() - 10.0f}, -1},            // a turn (by the centre)
      {6.0f, 0.0f, {G, 0.0f, L() - 10.0f}, ENV_REACT_HEAD_ON},
      {6.0f, 0.05f, {G - 20.0f, 0.0f, L()}, ENV_REACT_SIDESTEP_NEG},
      {6.0f, -0.05f, {G + 20.0f, 0.0f, L()}, ENV_REACT_SIDESTEP_POS},
  };
  for (const auto& c : cases) {
    const Vec3 at = {post.x - 20.0f * std::sin(c.run * kTurn), 0.0f, post.z - 20.0f * std::cos(c.run * kTurn)};
    Place(player, at.x, at.z, c.run, c.speed, c.run);
    player->actor->position = at;
    int32_t kind = -2;
    // The draw that stops one run in ten at the goal line must not fire: the generator is fixed.
    const bool reacts = ENV_chooseReaction(player, &seg, &post, true, &c.pushed, &kind);
    if (!reacts) continue;  // the one-in-ten stop draw
    if (c.kind < 0)
      EXPECT_EQ(kind, ENV_chooseTurn(player)) << c.speed;
    else
      EXPECT_EQ(kind, c.kind) << c.speed << " " << c.run;
  }
  // Not pushed this tick: no reaction there.
  int32_t kind = -2;
  Place(player, post.x, post.z - 20.0f, 0.0f, 6.0f);
  const bool any = ENV_chooseReaction(player, &seg, &post, false, nullptr, &kind);
  EXPECT_TRUE(!any || kind == ENV_REACT_STOP);
}

TEST_F(Bodies, AStandingTurnGoesAwayByWhereThePitchCentreLies) {
  const struct {
    float x, z, facing;
    int32_t kind;
  } cases[] = {
      {1900.0f, 0.0f, 0.25f, ENV_REACT_TURN_BACK},    // facing straight away from the centre
      {1900.0f, 0.0f, -0.25f, ENV_REACT_TURN_BACK},   // facing the centre: b = 0
      {1900.0f, 0.0f, 0.0f, ENV_REACT_TURN_RIGHT},    // the centre lies a quarter turn to his left
      {1900.0f, 0.0f, -0.5f, ENV_REACT_TURN_LEFT},
      {0.0f, 3000.0f, 0.1f, ENV_REACT_TURN_BACK},     // b = 0.4
  };
  for (const auto& c : cases) {
    Place(player, c.x, c.z, c.facing, 0.0f);
    EXPECT_EQ(ENV_chooseTurn(player), c.kind) << c.x << " " << c.z << " " << c.facing;
  }
}

TEST_F(Bodies, AWalkerOffThePitchTurnsAwayFromABoard) {
  // A low board along the touch line, 40 beyond the walker.
  const float x = g_fieldGeometry.halfWidth + 100.0f;
  const std::vector<uint8_t> image = testkit::writeCollisionFile(
      {testkit::collisionBox({x + 40.0f, 0.0f, -500.0f}, {x + 60.0f, 20.0f, 500.0f})});
  ASSERT_TRUE(FIELD_loadCollisionImage(image.data(), image.size()));
  // Twelve triangles, two low edges each.
  EXPECT_EQ(ENV_meshEdgeCount(), 24);
  Place(player, x, 0.0f, 0.25f, 1.5f, 0.25f);
  ENV_collidePlayer(player);
  EXPECT_EQ(player->actionState.state, ACTIONSTATE_FALLEN);
  EXPECT_EQ(player->actionState.argA, EndOf("0SP_STAND_180"));
  // A turn sets no lockout.
  EXPECT_EQ(ENV_getLockoutTick(player), 0);
  // Parked far beyond everything, he is left alone.
  player->actionState.state = ACTIONSTATE_PLAY;
  Place(player, 13001.0f, 0.0f, 0.25f, 1.5f, 0.25f);
  ENV_collidePlayer(player);
  EXPECT_EQ(player->actionState.state, ACTIONSTATE_PLAY);
  FIELD_freeCollision();
  EXPECT_EQ(ENV_meshEdgeCount(), 0);
  EXPECT_EQ(ENV_meshEdges(), nullptr);
}

TEST_F(Bodies, AFrameJustBehindANetStopsAWalkerAlongTheSideNet) {
  // A low frame 12 behind the net's back, inside the goal zone; the walker is 48 outside the side net,
  // so the net itself does not push him, and he walks out towards the frame.
  const float L = g_fieldGeometry.halfLength, G = g_fieldGeometry.goalHalfWidth;
  const std::vector<uint8_t> image = testkit::writeCollisionFile(
      {testkit::collisionBox({-300.0f, 0.0f, L + 132.0f}, {300.0f, 30.0f, L + 142.0f})});
  ASSERT_TRUE(FIELD_loadCollisionImage(image.data(), image.size()));
  Place(player, -G - 48.0f, L + 110.0f, 0.0f, 1.0f, 0.0f);
  ASSERT_TRUE(ENV_isInGoalZone1(&player->actor->position, player));
  ENV_collidePlayer(player);
  EXPECT_LE(player->actor->position.z, L + 132.0f - 48.0f + 0.01f);
  FIELD_freeCollision();
}

// A few low boards round the pitch: along both touch lines (two on one side, 155 apart, so that a push
// off the inner board carries a runner into the outer one's reach), across a corner and behind a goal.
std::vector<uint8_t> boardsRoundThePitch() {
  const float W = g_fieldGeometry.halfWidth, L = g_fieldGeometry.halfLength;
  return testkit::writeCollisionFile({
      testkit::collisionBox({W + 60.0f, 0.0f, -900.0f}, {W + 80.0f, 20.0f, 700.0f}),
      testkit::collisionBox({W + 30.0f, 0.0f, 700.0f}, {W + 45.0f, 20.0f, 760.0f}),
      testkit::collisionBox({W + 235.0f, 0.0f, -600.0f}, {W + 255.0f, 20.0f, 400.0f}),
      testkit::collisionBox({-W - 90.0f, 0.0f, -400.0f}, {-W - 70.0f, 25.0f, 1200.0f}),
      testkit::collisionBox({W - 200.0f, 0.0f, L + 70.0f}, {W + 40.0f, 20.0f, L + 90.0f}),
      testkit::collisionBox({-500.0f, 0.0f, -L - 200.0f}, {500.0f, 30.0f, -L - 180.0f}),
  });
}

// The obstacle test looks only at the edges listed for the body's ground cell: it must answer as the
// test of every net and every edge does, at points round each edge's ends (inside and outside the
// reach, across cell borders), over the whole ground and beyond it, for a keeper and an outfield player.
TEST_F(Bodies, TheObstacleTestAnswersAsEveryEdgeTestedInTurnWould) {
  ASSERT_TRUE(FIELD_loadCollisionImage(boardsRoundThePitch().data(), boardsRoundThePitch().size()));
  const int32_t count = ENV_meshEdgeCount();
  ASSERT_GT(count, 40);
  const auto reference = [&](const AiPlayer* p) {
    const Vec3 at = p->actor->position;
    if (ENV_isInsidePitch(&at, p)) return false;
    const float near = ENV_margin(p) * 0.5f;
    const auto within = [&](const EnvSegment& s) {
      Vec3 k;
      AIMATH_closestPointOnSegment(&k, &s.a, &s.b, &at);
      const Vec3 d{at.x - k.x, at.y - k.y, at.z - k.z};
      return MATH_sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < near;
    };
    for (const EnvEnd& e : ENV_staticSegments().ends)
      for (const EnvSegment& seg : e.nets)
        if (within(seg)) return true;
    for (int32_t i = 0; i < count; ++i)
      if (within(ENV_meshEdges()[i])) return true;
    return false;
  };
  std::vector<EnvSegment> segments(ENV_meshEdges(), ENV_meshEdges() + count);
  for (const EnvEnd& e : ENV_staticSegments().ends) segments.insert(segments.end(), e.nets, e.nets + 3);
  std::vector<Vec3> points;
  for (const EnvSegment& seg : segments)
    for (const Vec3& end : {seg.a, seg.b})
      for (float dx = -30.0f; dx <= 30.0f; dx += 7.5f)
        for (float dz = -30.0f; dz <= 30.0f; dz += 7.5f) points.push_back({end.x + dx, 0.0f, end.z + dz});
  const float W = g_fieldGeometry.halfWidth, L = g_fieldGeometry.halfLength;
  for (float x = -W - 400.0f; x <= W + 400.0f; x += 37.0f)
    for (float z = -L - 400.0f; z <= L + 400.0f; z += 53.0f) points.push_back({x, 0.0f, z});
  points.push_back({20000.0f, 0.0f, -20000.0f});
  int32_t hits = 0;
  for (AiPlayer* p : {player, keeper})
    for (const Vec3& at : points) {
      p->actor->position = at;
      const bool expected = reference(p);
      hits += expected;
      ASSERT_EQ(ENV_isInObstacle(p), expected) << at.x << " " << at.z << " role " << p->role;
    }
  EXPECT_GT(hits, 100);
  player->actor->position = {NAN, 0.0f, 0.0f};
  EXPECT_FALSE(ENV_isInObstacle(player));
}

// The board pass looks only at the edges listed for the body's ground cell until one pushes him, and
// then at every later edge from where he now is: it must leave him where, and as, pushing him off every
// edge in turn leaves him (an edge beyond the reach does nothing), the draws included.
TEST_F(Bodies, TheBoardPassLeavesABodyWhereEveryEdgeInTurnWould) {
  ASSERT_TRUE(FIELD_loadCollisionImage(boardsRoundThePitch().data(), boardsRoundThePitch().size()));
  const int32_t count = ENV_meshEdgeCount();
  const float W = g_fieldGeometry.halfWidth;
  struct Outcome {
    Vec3 at;
    int32_t state, lockout;
  };
  const auto run = [&](const Vec3& start, float speed, float run, bool everyEdge) {
    Place(player, start.x, start.z, run, speed, run);
    player->actionState = PlayerActionState{};
    player->actionState.state = ACTIONSTATE_PLAY;
    player->actionState.previousState = ACTIONSTATE_PLAY;
    ENV_setLockoutTick(player, 0);
    SIMRAND_seed(17);
    if (everyEdge) {
      for (int32_t i = 0; i < count; ++i) {
        int32_t kind = 0;
        ENV_collideSegment(player, &ENV_meshEdges()[i], &kind);
      }
    } else {
      ENV_collidePlayer(player);
    }
    return Outcome{player->actor->position, player->actionState.state, ENV_getLockoutTick(player)};
  };
  int32_t moved = 0;
  std::vector<float> across{W + 20.0f, W + 35.0f, W + 50.0f, -W - 60.0f, -W - 100.0f, -W - 45.0f};
  for (float x = W + 81.0f; x < W + 128.0f; x += 2.0f) across.push_back(x);  // pushed off the inner board
  for (float z = -950.0f; z <= 1250.0f; z += 23.0f)
    for (float x : across)
      for (float speed : {0.0f, 2.5f, 6.0f}) {
        const Vec3 start{x, 0.0f, z};
        const float heading = x > 0.0f ? 0.2f : -0.3f;
        const Outcome want = run(start, speed, heading, true);
        const Outcome got = run(start, speed, heading, false);
        EXPECT_EQ(std::memcmp(&got.at, &want.at, sizeof(Vec3)), 0) << x << " " << z << " at " << speed;
        EXPECT_EQ(got.state, want.state) << x << " " << z;
        EXPECT_EQ(got.lockout, want.lockout) << x << " " << z;
        moved += want.at.x != start.x || want.at.z != start.z;
      }
  EXPECT_GT(moved, 50);
}

TEST_F(Bodies, MeshEdgesAreTheLowOnesAndABadTriangleIsSkipped) {
  const std::vector<uint8_t> image = testkit::writeCollisionFile({
      testkit::collisionBox({0.0f, 0.0f, 0.0f}, {10.0f, 100.0f, 10.0f}),    // reaches the ground
      testkit::collisionBox({0.0f, 40.0f, 0.0f}, {10.0f, 100.0f, 10.0f}),   // a roof: no edge
  });
  ASSERT_TRUE(FIELD_loadCollisionImage(image.data(), image.size()));
  const int32_t low = ENV_meshEdgeCount();
  ASSERT_GT(low, 0);
  for (int32_t i = 0; i < low; ++i) {
    EXPECT_LT(ENV_meshEdges()[i].a.y, 32.0f);
    EXPECT_LT(ENV_meshEdges()[i].b.y, 32.0f);
  }
  // A triangle naming a point its object lacks is left out, the others kept.
  COLLISION_OBJECT_DEF& o = g_fieldGeometry.objects[0];
  int32_t lowOfFirst = 0;
  for (int32_t k = 0; k < o.faceCount; ++k) {
    const uint16_t* t = o.faces[k].points;
    lowOfFirst += (o.points[t[0]].y < 32.0f && o.points[t[1]].y < 32.0f) + (o.points[t[1]].y < 32.0f && o.points[t[2]].y < 32.0f);
  }
  EXPECT_EQ(lowOfFirst, low);
  const uint16_t* t0 = o.faces[0].points;
  const int32_t firstEdges = (o.points[t0[0]].y < 32.0f && o.points[t0[1]].y < 32.0f) +
                             (o.points[t0[1]].y < 32.0f && o.points[t0[2]].y < 32.0f);
  o.faces[0].points[1] = o.pointCount;
  ENV_buildMeshEdges();
  EXPECT_EQ(ENV_meshEdgeCount(), low - firstEdges);
}

TEST_F(Bodies, AKeeperHoldingTheBallKeepsItEightInsideTheLine) {
  const EnvSegment& front = ENV_staticSegments().ends[1].areaLines[2];
  const float line = front.a.z;
  ASSERT_FLOAT_EQ(line, L() - 864.0f);
  const struct {
    float ballInside, moved;
  } cases[] = {{7.0f, 1.0f}, {8.0f, 0.0f}, {0.0f, 0.0f}};
  for (const auto& c : cases) {
    Place(keeper, 100.0f, line + c.ballInside + 10.0f, 0.0f, 0.0f);
    g_ballSim.livePos = {100.0f, 0.0f, line + c.ballInside};
    ENV_keepBallInArea(keeper, &front);
    EXPECT_NEAR(keeper->actor->position.z - (line + c.ballInside + 10.0f), c.moved, 1e-3f) << c.ballInside;
    EXPECT_FLOAT_EQ(keeper->actor->position.x, 100.0f);
  }
}

TEST_F(Bodies, TheKeepersPassKeepsTheBallInOnlyWhileHeHoldsItInHisOwnArea) {
  // The ball 5 inside the +x side line of an area, the keeper 30 further in: held in his own area he
  // is moved 3 further in; holding nothing, or the ball in the other end's area, he is left.
  const float PW = g_fieldGeometry.penaltyAreaHalfWidth;
  const struct {
    const char* what;
    int32_t holding;
    float end;  // the sign of z: side 1 keeps the +z goal
    float moved;
  } cases[] = {{"held in his own area", 1, 1.0f, -3.0f},
               {"not held", 0, 1.0f, 0.0f},
               {"held in the other end's area", 1, -1.0f, 0.0f}};
  for (const auto& c : cases) {
    const float z = c.end * (L() - 400.0f);
    GK_setHoldingBall(keeper, c.holding);
    Place(keeper, PW - 35.0f, z, 0.0f, 0.0f);
    g_ballSim.livePos = {PW - 5.0f, 0.0f, z};
    ENV_collidePlayer(keeper);
    EXPECT_NEAR(keeper->actor->position.x - (PW - 35.0f), c.moved, 1e-3f) << c.what;
    EXPECT_FLOAT_EQ(keeper->actor->position.z, z) << c.what;
  }
  GK_setHoldingBall(keeper, 0);
}

TEST_F(Bodies, TheLockoutOfAnEarlierMatchIsClearedAtTheStart) {
  ENV_setLockoutTick(player, 5000);
  ENV_buildStaticSegments();
  EXPECT_EQ(ENV_getLockoutTick(player), 0);
}

// ---------------------------------------------------------------------------------------------------
// Bodies against bodies

TEST_F(Bodies, OverlappingBodiesArePushedApartEvenlyAndCappedInPlay) {
  const struct {
    float gap;
    bool inPlay;
    float each;
  } cases[] = {{30.0f, true, 3.0f}, {10.0f, true, 4.5f}, {10.0f, false, 13.0f}, {36.5f, true, 0.0f}};
  for (const auto& c : cases) {
    SPACING_resetAll();
    g_aiEngine.gameState = c.inPlay ? AI_GS_IN_PLAY : AI_GS_STOPPAGE;
    Place(player, 0.0f, 0.0f, 0.0f, 0.0f);
    Place(other, 0.0f, c.gap, 0.5f, 0.0f);
    PLAYER_separateFromOthers(player);
    EXPECT_NEAR(player->actor->position.z, -c.each, 1e-3f) << c.gap << " " << c.inPlay;
    EXPECT_NEAR(other->actor->position.z, c.gap + c.each, 1e-3f) << c.gap << " " << c.inPlay;
    EXPECT_EQ(SPACING_record(player)->overlapCount, c.each > 0.0f ? 1 : 0);
    // The other's own pass this tick does not push the pair a second time.
    const float z = other->actor->position.z;
    PLAYER_separateFromOthers(other);
    EXPECT_FLOAT_EQ(other->actor->position.z, z);
  }
}

TEST_F(Bodies, ABodyThatIsNotCollidableIsLeftAndTheOtherTakesTheWholePush) {
  Place(player, 0.0f, 0.0f, 0.0f, 0.0f);
  Place(other, 0.0f, 30.0f, 0.5f, 0.0f);
  other->playerCollision = false;
  PLAYER_separateFromOthers(player);
  EXPECT_NEAR(player->actor->position.z, -6.0f, 1e-3f);
  EXPECT_FLOAT_EQ(other->actor->position.z, 30.0f);
  // Not collidable himself: nothing moves, his record says so.
  player->collisionOffUntil = 2000;
  g_aiEngine.matchTick = 1001;
  Place(player, 0.0f, 0.0f, 0.0f, 0.0f);
  PLAYER_separateFromOthers(player);
  EXPECT_FLOAT_EQ(player->actor->position.z, 0.0f);
  EXPECT_EQ(SPACING_record(player)->overlapCount, 0);
  EXPECT_EQ(SPACING_record(player)->nearestDistance, 0.0f);
}

TEST_F(Bodies, AnIdleWalkerStepsBackTheWholeOverlapFromABodyLyingOnTheGround) {
  player->actionState.state = ACTIONSTATE_IDLE_WALK;
  Place(player, 0.0f, 0.0f, 0.25f, 0.5f, 0.25f);  // walking across, not toward him
  Place(other, 0.0f, 30.0f, 0.0f, 0.0f);
  other->actor->position.y = -50.0f;  // the chest 22 above the ground
  PLAYER_separateFromOthers(player);
  EXPECT_NEAR(player->actor->position.z, -6.0f, 1e-3f);
  EXPECT_FLOAT_EQ(other->actor->position.z, 30.0f);
}

TEST_F(Bodies, ARecentSidestepForbidsSidestepsAndBumps) {
  // Running at 4 toward a standing opponent straight ahead, the ball 1000 away and loose.
  Place(player, 0.0f, 0.0f, 0.0f, 4.0f);
  Place(other, 0.0f, 30.0f, 0.5f, 0.0f);
  g_ballSim.livePos = {0.0f, 0.0f, 1000.0f};
  EXPECT_TRUE(AVOID_shouldSidestep(player, other));
  AVOID_startSidestep(player, other);
  EXPECT_EQ(player->actionState.state, ACTIONSTATE_FALLEN);
  EXPECT_EQ(player->actionState.argA, EndOf("AVOID_TACKLE_45_2"));
  EXPECT_EQ(SPACING_record(player)->avoidLockoutTick, 1100);

  // 99 ticks on, neither a sidestep nor a bump of a dribbler from behind.
  g_aiEngine.matchTick = 1099;
  player->actionState.state = ACTIONSTATE_PLAY;
  Place(player, 0.0f, 0.0f, 0.0f, 4.0f);
  EXPECT_FALSE(AVOID_shouldSidestep(player, other));
  other->actionState.state = ACTIONSTATE_DRIBBLE;
  Place(other, 0.0f, 25.0f, 0.25f, 3.0f, 0.25f);
  Place(player, 0.0f, 0.0f, 0.0f, 6.0f);
  g_ballSim.livePos = {0.0f, 0.0f, 30.0f};
  EXPECT_FALSE(JOSTLE_canBumpFromBehind(player, other));
  g_aiEngine.matchTick = 1100;
  EXPECT_TRUE(JOSTLE_canBumpFromBehind(player, other));
  // Not while the ball is dead.
  g_aiEngine.gameState = AI_GS_GOALKICK;
  EXPECT_FALSE(JOSTLE_canBumpFromBehind(player, other));
  g_aiEngine.gameState = AI_GS_IN_PLAY;
}

TEST_F(Bodies, TheSidestepTestsFollowSpeedAndState) {
  g_ballSim.livePos = {0.0f, 0.0f, 1000.0f};
  const struct {
    const char* what;
    float speed, otherSpeed, facing;
    int32_t state;
    bool expected;
  } cases[] = {
      {"running at him", 4.0f, 0.0f, 0.0f, ACTIONSTATE_PLAY, true},
      {"too slow", 2.9f, 0.0f, 0.0f, ACTIONSTATE_PLAY, false},
      {"slower than him", 4.0f, 4.5f, 0.0f, ACTIONSTATE_PLAY, false},
      {"facing off the run", 4.0f, 0.0f, 0.21f, ACTIONSTATE_PLAY, false},
      {"in the block state", 4.0f, 0.0f, 0.0f, ACTIONSTATE_BLOCK, false},
  };
  for (const auto& c : cases) {
    Place(player, 0.0f, 0.0f, c.facing, c.speed);
    Place(other, 0.0f, 30.0f, 0.5f, c.otherSpeed, 0.5f);
    player->actionState.state = c.state;
    EXPECT_EQ(AVOID_shouldSidestep(player, other), c.expected) << c.what;
  }
  // The ball nearer than 720 while nobody holds it: he goes for it instead.
  player->actionState.state = ACTIONSTATE_PLAY;
  Place(player, 0.0f, 0.0f, 0.0f, 4.0f);
  Place(other, 0.0f, 30.0f, 0.5f, 0.0f);
  g_ballSim.livePos = {0.0f, 0.0f, 700.0f};
  EXPECT_FALSE(AVOID_shouldSidestep(player, other));
}

TEST_F(Bodies, ADribblerBumpedLightlyKeepsTheBallAndAHardBumpFromBehindIsAFoul) {
  other->actionState.state = ACTIONSTATE_DRIBBLE;
  Place(player, 0.0f, 0.0f, 0.0f, 6.0f);
  Place(other, 0.0f, 25.0f, 0.0f, 3.0f);
  g_ballSim.holder = g_ballSim.lastToucher = other;
  // Both slow enough for the still stumble clips.
  Place(player, 0.0f, 0.0f, 0.0f, 2.0f);
  Place(other, 0.0f, 25.0f, 0.0f, 1.0f);
  JOSTLE_applyBump(player, other, 1);
  EXPECT_EQ(g_ballSim.holder, other);
  EXPECT_EQ(other->actionState.state, ACTIONSTATE_DRIBBLE);
  // The bumper stumbles (the clip that falls toward the other: ahead).
  EXPECT_EQ(player->actionState.state, ACTIONSTATE_FALLEN);
  EXPECT_EQ(player->actionState.argA, EndOf("STUMBLE_AHEAD"));

  // Strength 3 into his back: he stumbles, loses the ball and the bump is a foul.
  player->actionState.state = ACTIONSTATE_PLAY;
  const int32_t foulsBefore = TACKLE_counts().fouls;
  JOSTLE_applyBump(player, other, 3);
  EXPECT_EQ(other->actionState.state, ACTIONSTATE_FALLEN);
  EXPECT_NE(g_ballSim.holder, other);
  EXPECT_NE(g_ballSim.lastToucher, other);
  EXPECT_GT(TACKLE_counts().fouls, foulsBefore);
}

TEST_F(Bodies, AStumbleFallsTheWayOfTheBumpAmongClipsNearHisSpeed) {
  // The bank's stumbles in order: ahead and back standing, back at speed 2, right at 4.8. The nearest
  // direction wins among clips within 3 of his speed and at most 0.5 further from it than the nearest
  // speed taken before.
  const struct {
    float speed;
    float bearing;  // of the other from his facing, turns
    const char* clip;
  } cases[] = {
      {2.0f, 0.0f, "STUMBLE_AHEAD"},       // ahead, though the running clip's speed is nearer
      {2.0f, 0.5f, "STUMBLE_BACK"},        // back; the running clip is not a nearer direction
      {2.0f, 0.25f, "STUMBLE_AHEAD"},      // the right fall is 2.8 off his speed, 0.8 worse than 2
      {2.4f, 0.25f, "STUMBLE_RIGHT_FAST"}, // 2.4 off, no worse than the 2.4 taken first
      {4.5f, 0.0f, "STUMBLE_RIGHT_FAST"},  // the standing falls are too slow; the right is nearer ahead
      {8.0f, 0.0f, nullptr},               // nothing within 3 of his speed: no fall
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip != nullptr ? c.clip : "none");
    player->actionState.state = ACTIONSTATE_PLAY;
    player->actionState.argA = 0;
    Place(player, 0.0f, 0.0f, 0.0f, c.speed);
    Place(other, 25.0f * std::sin(c.bearing * kTurn), 25.0f * std::cos(c.bearing * kTurn), 0.0f, 0.0f);
    JOSTLE_playStumble(player, other, 0x600);
    if (c.clip == nullptr) {
      EXPECT_EQ(player->actionState.state, ACTIONSTATE_PLAY);
      continue;
    }
    EXPECT_EQ(player->actionState.state, ACTIONSTATE_FALLEN);
    EXPECT_EQ(player->actionState.argA, EndOf(c.clip));
  }
}

TEST_F(Bodies, NeighboursAreFoundWithinTheRadiusAndTheNearestIsReported) {
  Place(player, 0.0f, 0.0f, 0.0f, 0.0f);
  Place(other, 0.0f, 35.0f, 0.0f, 0.0f);
  Place(TEAM_get(0)->players[6], 50.0f, 0.0f, 0.0f, 0.0f);
  AiPlayer* found[4];
  float dist[4];
  int32_t n = 0;
  EXPECT_FLOAT_EQ(PLAYER_findNeighbours(player, 40.0f, found, dist, &n, 4), 35.0f);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(found[0], other);
  EXPECT_FLOAT_EQ(dist[0], 35.0f);

  // The list is appended to from the count given, up to the capacity; the nearest is still looked for
  // among everyone, and without a count only the nearest is answered.
  AiPlayer* mate = TEAM_get(0)->players[6];
  Place(mate, 0.0f, -12.0f, 0.0f, 0.0f);
  n = 1;
  EXPECT_FLOAT_EQ(PLAYER_findNeighbours(player, 40.0f, found, dist, &n, 2), 12.0f);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(found[0], other);  // left as it was
  EXPECT_EQ(found[1], mate);   // team 0 is searched first
  EXPECT_FLOAT_EQ(dist[1], 12.0f);
  n = 0;
  EXPECT_FLOAT_EQ(PLAYER_findNeighbours(player, 40.0f, found, nullptr, &n, 4), 12.0f);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(found[0], mate);
  EXPECT_EQ(found[1], other);
  EXPECT_FLOAT_EQ(PLAYER_findNeighbours(player, 40.0f, nullptr, nullptr, nullptr, 4), 12.0f);
}

TEST_F(Bodies, TheCloseBodyCountTakesEachStandingCollidableBodyWithAnotherCloserThan18) {
  AiPlayer* a = TEAM_get(0)->players[2];
  AiPlayer* b = TEAM_get(1)->players[4];
  AiPlayer* c = TEAM_get(1)->players[8];
  const Vec3 spread[3] = {a->actor->position, b->actor->position, c->actor->position};
  enum Change { kNone, kLying, kNotCollidable };
  const struct {
    const char* what;
    Vec3 at[3];  // a, b, c
    bool withC;  // else c stays where the set-up spread him
    Change bChange;
    int64_t close;
  } cases[] = {
      {"a pair 17.9 apart counts both", {{0, 0, 0}, {17.9f, 0, 0}, {}}, false, kNone, 2},
      {"a pair 18 apart counts neither", {{0, 0, 0}, {0, 0, 18.0f}, {}}, false, kNone, 0},
      {"across both axes, 17.96 apart", {{0, 0, 0}, {12.7f, 0, -12.7f}, {}}, false, kNone, 2},
      {"a lying neighbour counts nobody", {{0, 0, 0}, {17.0f, 0, 0}, {}}, false, kLying, 0},
      {"a neighbour that cannot be collided with counts nobody", {{0, 0, 0}, {17.0f, 0, 0}, {}}, false, kNotCollidable, 0},
      {"a row 10 apart: the ends see only the middle", {{0, 0, 0}, {10.0f, 0, 0}, {20.0f, 0, 0}}, true, kNone, 3},
      // a is near the lying b first in the search's order and the standing c after it.
      {"past a lying body to a standing one", {{0, 0, 0}, {10.0f, 0, 0}, {0, 0, 10.0f}}, true, kLying, 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    a->actor->position = k.at[0];
    b->actor->position = k.at[1];
    c->actor->position = k.withC ? k.at[2] : spread[2];
    // The chest 40 above the ground stands, at the ground lies (its height in the standing pose depends on
    // the skeleton loaded, if any).
    const float chest = CONTACT_playerJoints(a, 3)[3 * 16 + 13] - a->actor->position.y;
    a->actor->position.y = c->actor->position.y = 40.0f - chest;
    b->actor->position.y = (k.bChange == kLying ? 0.0f : 40.0f) - chest;
    if (k.bChange == kNotCollidable) b->playerCollision = false;
    SPACING_clearCounts();
    SPACING_countTick();
    EXPECT_EQ(SPACING_counts().playerTicks, 2 * TEAM_PLAYERS);
    EXPECT_EQ(SPACING_counts().closeTicks, k.close);
    b->playerCollision = true;
  }
  a->actor->position = spread[0];
  b->actor->position = spread[1];
  c->actor->position = spread[2];
}

// ---------------------------------------------------------------------------------------------------
// Kick lanes

TEST_F(Bodies, AKickIsTurnedOnlyOutOfACrowdedLane) {
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  const struct {
    float offset;   // the body's bearing off the kick, turns
    bool turned;
  } cases[] = {{0.21f, false}, {0.0f, true}, {0.1f, true}};
  for (const auto& c : cases) {
    Place(other, 300.0f * std::sin(c.offset * kTurn), 300.0f * std::cos(c.offset * kTurn), 0.0f, 0.0f);
    Vec3 v = {0.0f, 2.0f, 10.0f};
    KICK_steerAroundPlayers(&v);
    EXPECT_EQ(std::fabs(v.x) > 1e-4f, c.turned) << c.offset;
    EXPECT_NEAR(std::hypot(v.x, v.z), 10.0f, 1e-4f);
    EXPECT_FLOAT_EQ(v.y, 2.0f);
    // Never more than 4/36 turn.
    EXPECT_LE(std::fabs(std::atan2(v.x, v.z)) / kTurn, 4.0f / 36.0f + 1e-5f);
  }
}

TEST_F(Bodies, ASteeredKickTakesTheGamesOwnTrigonometryAndAKeptOneIsLeftAlone) {
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  const Vec3 launch = {-6.0f, 2.0f, 2.0f};
  const float h = MATH_atan2(launch.x, launch.z);
  const float s = MATH_sqrt(launch.x * launch.x + launch.z * launch.z);
  // One body on the kick's line, a little to its right: the heading 4/36 to the left is the openest.
  Place(other, 300.0f * MATH_sin(h + 0.005f), 300.0f * MATH_cos(h + 0.005f), 0.0f, 0.0f);
  Vec3 v = launch;
  KICK_steerAroundPlayers(&v);
  const float left = ANGLE_wrap(h + -4.0f / 36.0f);
  EXPECT_EQ(v.x, s * MATH_sin(left));
  EXPECT_EQ(v.z, s * MATH_cos(left));
  EXPECT_EQ(v.y, launch.y);

  // A body straight on every heading the steering tries: nothing is opener, the launch is kept bit for bit.
  for (int32_t k = -4; k <= 4; ++k) {
    const float c = ANGLE_wrap(h + static_cast<float>(k) / 36.0f);
    Place(TEAM_get(k < 0 ? 0 : 1)->players[k < 0 ? k + 5 : k + 1], 300.0f * MATH_sin(c), 300.0f * MATH_cos(c), 0.0f, 0.0f);
  }
  v = launch;
  KICK_steerAroundPlayers(&v);
  EXPECT_EQ(v.x, launch.x);
  EXPECT_EQ(v.z, launch.z);
}

// ---------------------------------------------------------------------------------------------------
// Idle-walk steps

TEST_F(Bodies, AStepBlendsForAtLeastTenTicks) {
  IdleStep step{};
  step.clip = bank->FindByName("IDLE_SHORT_BLEND")->index;
  EXPECT_FLOAT_EQ(IDLEWALK_stepBlendTime(&step), 10.0f);
  step.clip = bank->FindByName("IDLE_LONG_BLEND")->index;
  EXPECT_FLOAT_EQ(IDLEWALK_stepBlendTime(&step), 14.0f);
}

}  // namespace

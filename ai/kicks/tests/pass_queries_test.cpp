// The first touch's push, the free-direction search, the shared candidate scoring and the small queries
// the passing code shares, on two teams of eleven with the ball's physics.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/kicks/ball/kick_solver.h"
#include "ai/kicks/interface.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "ai/kicks/tests/kick_fixture.h"

namespace {

class PassQueries : public kicktest::TwoSides {
 protected:
  void SetUp() override {
    TwoSides::SetUp();
    me = TEAM_getPlayer(0, 6);
    me->actor->position = {};
    const Vec3 ball = {0.0f, 0.0f, 40.0f};
    BALL_placeAt(&ball, false);
  }
  static AiPlayer* Opponent(int32_t i, Vec3 at) {
    AiPlayer* o = TEAM_getPlayer(1, i);
    o->actor->position = at;
    return o;
  }
  AiPlayer* me = nullptr;
};

struct Push {
  float heading, distance, ticks, speed;
};

Push findPush(AiPlayer* p, float baseTicks, bool shortPush, bool variant, float wanted = 0.0f, int32_t power = 0,
              Vec3 contact = {0.0f, 0.0f, 40.0f}) {
  Push r{-9.0f, -1.0f, -1.0f, -1.0f};
  FIRSTTOUCH_FindPushTarget(p, wanted, wanted, baseTicks, 1.0f, power, &contact, 5.0f, &r.heading, &r.distance,
                            &r.ticks, &r.speed, shortPush, variant);
  return r;
}

TEST_F(PassQueries, ShortPushGoesItsFixedDistanceWhateverTheOpponents) {
  for (bool crowded : {false, true}) {
    if (crowded) {
      Opponent(1, {0.0f, 0.0f, 200.0f});
      Opponent(2, {30.0f, 0.0f, 330.0f});
    }
    const Push plain = findPush(me, 12.0f, true, false);
    EXPECT_FLOAT_EQ(plain.distance, 288.0f) << crowded;
    EXPECT_FLOAT_EQ(plain.ticks, 22.0f) << crowded;
    EXPECT_FLOAT_EQ(plain.speed, 3.5f) << crowded;
    const Push variant = findPush(me, 12.0f, true, true);
    EXPECT_FLOAT_EQ(variant.distance, 384.0f) << crowded;
    EXPECT_FLOAT_EQ(variant.ticks, 60.0f) << crowded;
    EXPECT_FLOAT_EQ(variant.speed, 7.5f) << crowded;
  }
}

TEST_F(PassQueries, PushWithoutARunnableCandidateFallsBack) {
  // Base ticks this long make every candidate slower than 5 a tick.
  const Push straight = findPush(me, 2000.0f, false, false);
  EXPECT_FLOAT_EQ(straight.distance, 192.0f);
  EXPECT_FLOAT_EQ(straight.ticks, 20.0f);
  EXPECT_NEAR(straight.heading, 0.0f, 0.5f / 360.0f);  // the sweep's 1-degree grid
  // The contact point off to his side makes it a turned push: the contact's distance + 144.
  const Push turned = findPush(me, 2000.0f, false, false, 0.25f, 0, {100.0f, 0.0f, 0.0f});
  EXPECT_FLOAT_EQ(turned.distance, 244.0f);
  EXPECT_FLOAT_EQ(turned.ticks, 2000.0f);
  EXPECT_NEAR(turned.heading, 0.25f, 0.5f / 360.0f);
}

TEST_F(PassQueries, PushSearchRunsOntoTheBallAndKeepsAwayFromAnOpponentAhead) {
  const Push clear = findPush(me, 10.0f, false, false);
  // Nobody near: the first candidate, the contact's distance + 216, at a pace between 5 and 15.
  EXPECT_FLOAT_EQ(clear.distance, 256.0f);
  EXPECT_GE(clear.distance / clear.ticks, 5.0f);
  EXPECT_LE(clear.distance / clear.ticks, 15.0f);
  // A defender waiting at that point takes it away; the push goes elsewhere or falls back.
  Opponent(3, {0.0f, 0.0f, 40.0f + 256.0f});
  const Push guarded = findPush(me, 10.0f, false, false);
  EXPECT_NE(guarded.distance, 256.0f);
  // A hard first-time kick reaches 240 further.
  Opponent(3, {0.0f, 0.0f, 2400.0f});
  EXPECT_FLOAT_EQ(findPush(me, 10.0f, false, false, 0.0f, 9).distance, 496.0f);
}

TEST(PushSpeed, ByTurnAndDistance) {
  const struct {
    float turn, distance, speed;
  } cases[] = {
      {0.45f, 1000.0f, 0.0f}, {-0.45f, 1000.0f, 0.0f},  // turned more than 0.4444 turn
      {0.0f, 191.0f, 0.0f},   {0.0f, 300.0f, 2.25f},    {0.1f, 300.0f, 1.5f},
      {0.1f, 500.0f, 3.0f},   {0.1f, 800.0f, 4.0f},     {-0.02f, 800.0f, 6.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(FIRSTTOUCH_PushSpeed(c.turn, c.distance), c.speed) << c.turn << " " << c.distance;
}

TEST_F(PassQueries, FreeDirectionAroundOpponents) {
  const Vec3 from = {};
  float clearance = -1.0f;
  // Nobody within 384: clear, and the direction nearest the reference.
  Opponent(1, {0.0f, 0.0f, 400.0f});
  EXPECT_NEAR(FREEDIR_Find(me, &from, 0.0f, -0.1f, 0.1f, 0.05f, &clearance), 0.05f, 1e-4f);
  EXPECT_FLOAT_EQ(clearance, 1.0f);
  // An opponent at 128 on heading 0.05 covers asin(0.5) = 1/12 turn either side of him, and counts
  // only within 1/8 turn: the clearance grows away from him, and beyond 1/8 turn it is whole.
  Opponent(1, {MATH_sin(0.05f) * 128.0f, 0.0f, MATH_cos(0.05f) * 128.0f});
  EXPECT_NEAR(FREEDIR_Find(me, &from, 0.0f, -0.0705f, 0.1f, 0.0f, &clearance), -0.0705f, 1e-4f);
  EXPECT_NEAR(clearance, 0.1205f - 1.0f / 12.0f, 1e-3f);
  EXPECT_NEAR(FREEDIR_Find(me, &from, 0.0f, -0.1005f, 0.1f, 0.0f, &clearance), -0.0755f, 1e-4f);
  EXPECT_FLOAT_EQ(clearance, 1.0f);
  // Nearer than 64 he counts as at 64 (a quarter turn either side), never a broken arcsine: every
  // direction within 1/8 turn of him is closed, the first beyond it is taken.
  Opponent(1, {0.0f, 0.0f, 10.0f});
  const float h = FREEDIR_Find(me, &from, 0.0f, -0.2005f, 0.2f, 0.0f, &clearance);
  EXPECT_TRUE(std::isfinite(h));
  EXPECT_NEAR(h, -0.2005f + 27.0f / 360.0f, 1e-4f);
  EXPECT_FLOAT_EQ(clearance, 1.0f);
  Opponent(1, {0.0f, 0.0f, 0.0f});  // on the point itself
  EXPECT_TRUE(std::isfinite(FREEDIR_Find(me, &from, 0.0f, -0.1f, 0.1f, 0.0f, &clearance)));
  EXPECT_FLOAT_EQ(clearance, 0.0f);
}

TEST_F(PassQueries, CandidateFactors) {
  // Me running from the origin onto a point 600 ahead; team 0 attacks +z.
  ThrowCandidate c{};
  c.target = {0.0f, 0.0f, 600.0f};
  FIRSTTOUCH_EvaluateCandidate(me, &c, 40.0f);
  EXPECT_FLOAT_EQ(c.margin, 1.0f);
  EXPECT_FLOAT_EQ(c.line, 1.0f);
  EXPECT_FLOAT_EQ(c.interception, 1.0f);
  EXPECT_NEAR(c.value, 0.5f, 1e-6f);  // straight at the goal, far from the penalty-spot line
  // An opponent 100 beyond the point costs half its lane; one 250 beyond, a tenth.
  Opponent(1, {0.0f, 0.0f, 700.0f});
  FIRSTTOUCH_EvaluateCandidate(me, &c, 40.0f);
  EXPECT_FLOAT_EQ(c.line, 0.5f);
  Opponent(1, {0.0f, 0.0f, 850.0f});
  FIRSTTOUCH_EvaluateCandidate(me, &c, 40.0f);
  EXPECT_FLOAT_EQ(c.line, 0.9f);
  // Standing in the ball's line he is there 16.6 ticks before the ball: the push's ramp still leaves a
  // third; a slower ball, 44 ticks later than him, leaves nothing, nor any arrival margin.
  Opponent(1, {0.0f, 0.0f, 300.0f});
  FIRSTTOUCH_EvaluateCandidate(me, &c, 40.0f);
  EXPECT_NEAR(c.interception, (30.0f + 2.0f - 40.0f * 260.0f / 560.0f) / 40.0f, 1e-4f);
  FIRSTTOUCH_EvaluateCandidate(me, &c, 100.0f);
  EXPECT_FLOAT_EQ(c.interception, 0.0f);
  EXPECT_FLOAT_EQ(c.margin, 0.0f);
}

TEST_F(PassQueries, ThrowInSearchGivesAnOpponentBeyondTheBallsReachThePlainEstimate) {
  // A throw from the origin to a point 200 ahead; one opponent standing still behind the thrower, off
  // the throw's line, d from the point. Beyond 12 x the ball's whole ticks his time is d / 8.5, not his
  // chase time. The last case lies beyond 12 x 41 ticks but not 12 x 41.9.
  const Vec3 target = {0.0f, 0.0f, 200.0f};
  struct Case {
    float opponentBehind, ballTicks;
  };
  for (const Case k : {Case{-200.0f, 30.0f}, Case{-100.0f, 20.0f}, Case{-298.0f, 41.9f}}) {
    AiPlayer* o = Opponent(1, {0.0f, 0.0f, k.opponentBehind});
    AiPlayer* opponents[] = {o};
    CandidateSearch s{};
    s.kickPoint = {};
    s.receiver = me;
    s.opponents = opponents;
    s.opponentCount = 1;
    s.interceptionLow = -10.0f;
    s.limitByBallTicks = true;
    ThrowCandidate c{};
    c.target = target;
    THROWIN_EvaluateCandidate(&s, k.ballTicks, &c, nullptr);
    const float d = target.z - k.opponentBehind;
    ASSERT_GT(d / 12.0f, std::trunc(k.ballTicks));
    const float lead = d * 0.1176f - k.ballTicks;
    EXPECT_NEAR(c.margin, std::fmin(1.0f, std::fmax(0.0f, 1.0f - (20.0f - lead) * 0.02f)), 1e-4f) << k.ballTicks;
    EXPECT_FLOAT_EQ(c.interception, 1.0f);
  }
}

TEST_F(PassQueries, PitchWindowAndBoxTests) {
  const FieldGeometry& f = g_fieldGeometry;
  const struct {
    Vec3 p;
    bool inside;
  } margins[] = {{{0, 0, 0}, true},
                 {{f.halfWidth - 9.0f, 0, f.halfLength - 9.0f}, true},
                 {{f.halfWidth - 8.0f, 0, 0}, false},
                 {{0, 0, -(f.halfLength - 8.0f)}, false}};
  for (const auto& m : margins) EXPECT_EQ(FIELD_isInsideMargin(&m.p, 8.0f), m.inside) << m.p.x << " " << m.p.z;

  const Vec3 a = {100, 0, 50}, b = {-100, 0, -50};
  for (const auto& [p, in] : {std::pair<Vec3, bool>{{100, 0, -50}, true}, {{0, 0, 0}, true}, {{101, 0, 0}, false},
                              {{0, 0, 50.5f}, false}})
    EXPECT_EQ(POINT_inBoxXZ(&a, &b, &p), in) << p.x << " " << p.z;

  // The window: ball at (0, 40); keeper (role 0) exempt from the depth limit.
  AiPlayer* mate = TEAM_getPlayer(0, 4);
  AiPlayer* keeper = TEAM_getPlayer(0, 0);
  const struct {
    Vec3 at;
    bool outfield;
    bool in;
  } windows[] = {
      {{1000, 0, 40}, true, true},    // 1000 at heading 0.25
      {{300, 0, 40}, true, false},    // nearer than 480
      {{2100, 0, 40}, true, false},   // beyond 1920
      {{0, 0, 1440}, true, false},    // too far off the heading
      {{1000, 0, 1400}, true, false}, // |dz| beyond 0.7 x 1920
      {{1000, 0, 1400}, false, true}, // ... which a keeper may be
  };
  for (const auto& w : windows) {
    AiPlayer* other = w.outfield ? mate : keeper;
    other->actor->position = w.at;
    EXPECT_EQ(SETPLAY_inWindow(me, other, 1920.0f, 480.0f, 0.25f, 1.0f / 6.0f), w.in) << w.at.x << " " << w.at.z;
  }
}

TEST_F(PassQueries, LoftedTargetCap) {
  const float y = g_ballSim.livePos.y;
  const float apexFlight1 = BALL_flightTimeOverApex(y, y + 48.0f, 0.0f);
  const float apexFlight3 = BALL_flightTimeOverApex(y, 480.0f, 0.0f);
  ASSERT_GT(apexFlight1, 0.0f);
  const struct {
    int32_t kind;
    Vec3 target;
    Vec3 expect;
    int32_t ticks;
  } cases[] = {
      {1, {0, 0, 1040}, {0, 0, 760}, static_cast<int32_t>(apexFlight1)},
      {1, {0, 0, 700}, {0, 0, 700}, 99},  // within 720: untouched
      {2, {480, 0, 40}, {480, 0, 40}, 99},
      {3, {0, 0, -2000}, {0, 0, -1160}, static_cast<int32_t>(apexFlight3)},
      {0, {0, 0, 3000}, {0, 0, 3000}, 99},
  };
  for (const auto& c : cases) {
    Vec3 t = c.target;
    int32_t ticks = 99;
    KICK_capLoftedTarget(c.kind, &t, &ticks);
    EXPECT_NEAR(t.x, c.expect.x, 0.01f) << c.kind;
    EXPECT_NEAR(t.z, c.expect.z, 0.01f) << c.kind;
    EXPECT_EQ(ticks, c.ticks) << c.kind;
  }
}

TEST_F(PassQueries, AggressiveRangeAndTackleDirection) {
  tunables_.SetFloat("AGGR_TACKLE_MAX_DIST", 3.0f);
  tunables_.SetFloat("AGGR_TACKLE_ANGLE_FACTOR", 192.0f);
  AiPlayer* other = Opponent(1, {0.0f, 0.0f, 80.0f});  // beyond the ball from me
  // 40 from the ball, half a turn round: 40 + 96 < 144.
  EXPECT_TRUE(TACKLE_inAggressiveRange(me, other));
  me->actor->position = {0.0f, 0.0f, -20.0f};  // 60 + 96
  EXPECT_FALSE(TACKLE_inAggressiveRange(me, other));
  // Level with the other, either side of him, costs the same.
  other->actor->position = {100.0f, 0.0f, 40.0f};
  me->actor->position = {0.0f, 0.0f, -60.0f};
  const bool right = TACKLE_inAggressiveRange(me, other);
  other->actor->position = {-100.0f, 0.0f, 40.0f};
  EXPECT_EQ(TACKLE_inAggressiveRange(me, other), right);

  float heading = 1.0f;
  bool flag = false;
  me->actor->position = {};
  TACKLE_pickDirection(me, &heading, &flag);  // a computer player: the ball, flagged
  EXPECT_FLOAT_EQ(heading, 0.0f);
  EXPECT_TRUE(flag);

  me->actor->heading = 0.05f;
  EXPECT_TRUE(AiPlayer::IsFacingBall(me));
  me->actor->heading = -0.1f;
  EXPECT_FALSE(AiPlayer::IsFacingBall(me));
}

// Each counted player's place ahead: ticks x speed along his movement, stretched by 1.25 speed x speed;
// a still player stays where he is.
TEST_F(PassQueries, PredictedPositionsAlongEachPlayersMovement) {
  AiPlayer* runner = Opponent(3, {100.0f, 0.0f, 200.0f});
  runner->actor->velocity = {0.0f, 0.0f, 4.0f};
  AiPlayer* crosser = Opponent(4, {-300.0f, 0.0f, 0.0f});
  crosser->actor->velocity = {-2.0f, 0.0f, 0.0f};
  Opponent(5, {50.0f, 0.0f, 50.0f})->actor->velocity = {};
  const struct {
    int32_t ticks;
    bool stretch;
    float runnerZ, crosserX;
  } cases[] = {{8, false, 232.0f, -316.0f}, {8, true, 252.0f, -321.0f}, {0, false, 200.0f, -300.0f}};
  for (const auto& c : cases) {
    Vec3 out[TEAM_PLAYERS] = {};
    ASSERT_EQ(TEAM_predictPositions(1, c.ticks, c.stretch, out), TEAM_countedPlayers(TEAM_get(1)));
    EXPECT_NEAR(out[3].x, 100.0f, 1e-3f);
    EXPECT_NEAR(out[3].z, c.runnerZ, 1e-3f) << c.ticks << c.stretch;
    EXPECT_NEAR(out[4].x, c.crosserX, 1e-3f) << c.ticks << c.stretch;
    EXPECT_NEAR(out[4].z, 0.0f, 1e-3f);
    EXPECT_EQ(out[5].x, 50.0f);
    EXPECT_EQ(out[5].z, 50.0f);
  }
  Vec3 none[TEAM_PLAYERS] = {};
  EXPECT_EQ(TEAM_predictPositions(2, 8, false, none), 0);
  EXPECT_EQ(TEAM_predictPositions(-1, 8, false, none), 0);
}

TEST_F(PassQueries, LaneSpaceValue) {
  const Vec3 from = {0, 0, 40}, to = {0, 0, 640};
  // Nobody near the lane or the point: the whole angle and the capped time.
  const float open = PASS_laneSpaceValue(&from, &to, 0.0f, me, 0.25f, false);
  EXPECT_NEAR(open, 0.7f + 0.3f * 30.0f * 0.0333f, 1e-4f);
  // An opponent on the point: no time left, and nothing at all unless negatives are allowed.
  Opponent(1, {0.0f, 0.0f, 640.0f});
  EXPECT_FLOAT_EQ(PASS_laneSpaceValue(&from, &to, 10.0f, me, 0.25f, false), 0.0f);
  EXPECT_LT(PASS_laneSpaceValue(&from, &to, 10.0f, me, 0.25f, true), 0.0f);
  // Beside the lane, 0.05 turn off it, he narrows the angle.
  Opponent(1, {MATH_sin(0.05f) * 400.0f, 0.0f, 40.0f + MATH_cos(0.05f) * 400.0f});
  const float narrowed = PASS_laneSpaceValue(&from, &to, 0.0f, me, 0.25f, false);
  EXPECT_LT(narrowed, open);
}

}  // namespace

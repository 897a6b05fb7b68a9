// The ball's flight: integration, the prediction ring and its queries, bounces, hops, spin and the
// physics tunables.
#include <cmath>
#include <cstring>
#include <memory>

#include "match/tests/ball_fixture.h"
#include "match/tests/doubles/ai_doubles.h"

namespace {

using balltest::BallTest;

uint64_t mix(uint64_t h, uint32_t v) { return (h ^ v) * 1099511628211ull; }
uint32_t bits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

// A curling lofted kick that bounces, rolls and hops over the bumpy ground, as a hash of every live
// position and flag word.
uint64_t goldenTrace(int* hops, int* bounces) {
  SIMRAND_seed(777);
  BallTest::Kick({-600, 0, -400}, {3.0f, 4.0f, 9.0f}, 0.02f, 0.3f);
  uint64_t h = 1469598103934665603ull;
  *hops = *bounces = 0;
  for (int i = 0; i < 400; ++i) {
    ++g_aiEngine.matchTick;
    BALL_update(1);
    const BallSim& b = g_ballSim;
    h = mix(mix(mix(mix(h, bits(b.livePos.x)), bits(b.livePos.y)), bits(b.livePos.z)), b.currentFlags);
    *hops += (b.currentFlags & BALL_EF_HOP) != 0;
    *bounces += (b.currentFlags & BALL_EF_BOUNCE) != 0;
  }
  return h;
}

TEST_F(BallTest, GoldenTraceWithSpinAndHopsIsTheSameOnEveryRun) {
  int hops = 0, bounces = 0;
  const uint64_t first = goldenTrace(&hops, &bounces);
  EXPECT_GT(hops, 3);
  EXPECT_GT(bounces, 1);
  int hops2 = 0, bounces2 = 0;
  EXPECT_EQ(goldenTrace(&hops2, &bounces2), first);
  // The exact figure pins the arithmetic: any change of order, precision or random draws shows here.
  EXPECT_EQ(first, 0x52a17f9c3570e610ull) << std::hex << first;
}

TEST_F(BallTest, PlacedBallPredictsNothing) {
  const Vec3 spot = {120, 0, -300};
  BALL_placeAt(&spot, false);
  EXPECT_EQ(g_ballSim.ring.atRest, 1);
  EXPECT_EQ(g_ballSim.ring.aheadCount, 0);
  Vec3 p{};
  BALL_getFuturePos(100, true, &p);
  EXPECT_EQ(p.x, 120.0f);
  EXPECT_EQ(p.z, -300.0f);
  EXPECT_EQ(g_ballSim.ring.aheadCount, 0);
  // A second of play leaves it where it was.
  Ticks(50);
  EXPECT_EQ(g_ballSim.livePos.x, 120.0f);
  EXPECT_EQ(g_ballSim.livePos.z, -300.0f);
  EXPECT_EQ(g_ballSim.ring.freeEntries, BALL_RING_SIZE);
}

TEST_F(BallTest, APlacedBallIsDeadUntilItIsSetMoving) {
  const Vec3 spot = {120, 0, -300};
  BALL_placeAt(&spot, false);
  EXPECT_TRUE(g_ballSim.ballFlags & BALL_BF_PLACED);
  // Placed again where a holder keeps it: still dead.
  BALL_placeAt(&spot, true);
  EXPECT_TRUE(g_ballSim.ballFlags & BALL_BF_PLACED);
  // Struck: no longer dead, nor once it has rolled to a stop.
  BALL_startFlight(&g_ballSim.ring, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
  EXPECT_FALSE(g_ballSim.ballFlags & BALL_BF_PLACED);
  Ticks(400);
  EXPECT_FALSE(g_ballSim.ballFlags & BALL_BF_PLACED);
}

// A placement that leaves the ball moving (the ball at a running holder's feet, every tick he runs) is
// what a placement followed by a kick at that velocity gives every reader, with one flight start: one
// serial and one draw, not a still flight thrown away at once.
TEST_F(BallTest, APlacementWithAVelocityIsOneFlightThatReadsAsAPlacementAndAKick) {
  struct Case {
    const char* name;
    Vec3 at;
    Vec3 velocity;
    bool keepHold;
  };
  const Case cases[] = {
      {"at a runner's feet, held", {100.0f, 6.75f, -200.0f}, {0.0f, 0.0f, 7.0f}, true},
      {"rolled across, let go", {-300.0f, 0.0f, 400.0f}, {-5.0f, 0.0f, 0.5f}, false},
      {"lifted", {0.0f, 0.0f, 0.0f}, {1.0f, 3.0f, 6.0f}, false},
      {"still", {120.0f, 6.75f, -300.0f}, {0.0f, 0.0f, 0.0f}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Kick({-600.0f, 0.0f, -400.0f}, {3.0f, 4.0f, 9.0f}, 0.02f, 0.3f);
    Ticks(5);
    g_ballSim.ballFlags |= BALL_BF_ANIM_HELD | BALL_BF_OUT;
    const auto start = std::make_unique<BallSim>(g_ballSim);
    const SimRandState rng = SIMRAND_getState();
    const bool moving = c.velocity.x != 0.0f || c.velocity.y != 0.0f || c.velocity.z != 0.0f;

    // The two starts, with the still flight's draw given back so that the kick's flight draws as the
    // single start does.
    BALL_placeAt(&c.at, c.keepHold);
    if (moving) {
      SIMRAND_setState(rng);
      BALL_startFlight(&g_ballSim.ring, c.velocity.x, c.velocity.y, c.velocity.z, 0.0f, 0.0f, -1, BALL_NO_HEADING);
    }
    const auto want = std::make_unique<BallSim>(g_ballSim);
    const SimRandState wantRng = SIMRAND_getState();

    g_ballSim = *start;
    SIMRAND_setState(rng);
    BALL_placeMovingAt(&c.at, &c.velocity, c.keepHold);
    const BallSim& got = g_ballSim;

    EXPECT_EQ(got.flightSerial, start->flightSerial + 1);
    const SimRandState gotRng = SIMRAND_getState();
    EXPECT_EQ(std::memcmp(&gotRng, &wantRng, sizeof wantRng), 0) << "a draw more or fewer";
    EXPECT_EQ(got.flightRandom, want->flightRandom);
    const auto same = [](const char* what, const Vec3& a, const Vec3& b) {
      EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << what;
    };
    same("live", got.livePos, want->livePos);
    same("placed", got.placePos, want->placePos);
    same("velocity", got.velocity, want->velocity);
    same("integrated velocity", got.ring.vel, want->ring.vel);
    same("integrated position", got.ring.pos, want->ring.pos);
    EXPECT_EQ(got.speedXZ, want->speedXZ);
    EXPECT_EQ(got.ballFlags, want->ballFlags);
    EXPECT_EQ((got.ballFlags & BALL_BF_PLACED) != 0, !moving) << "a moving ball is no dead ball";
    EXPECT_EQ((got.ballFlags & BALL_BF_ANIM_HELD) != 0, c.keepHold);
    EXPECT_EQ(got.spinStep.w, want->spinStep.w);
    EXPECT_EQ(got.ring.atRest, want->ring.atRest);
    EXPECT_EQ(got.ring.predictedTicks, want->ring.predictedTicks);
    EXPECT_EQ(got.ring.lastSlot, want->ring.lastSlot);
    ASSERT_EQ(got.ring.aheadCount, want->ring.aheadCount);
    EXPECT_EQ(got.ring.aheadCount, moving ? 25 : 0);
    for (int32_t n = 0; n < got.ring.aheadCount; ++n) {
      const BallRingEntry& a = got.ring.entries[(got.ring.startSlot + n) % BALL_RING_SIZE];
      const BallRingEntry& b = want->ring.entries[(want->ring.startSlot + n) % BALL_RING_SIZE];
      EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.flags == b.flags) << "entry " << n;
    }
  }
}

TEST_F(BallTest, PredictedAheadEdges) {
  Kick({0, 0, 0}, {2, 3, 5});
  Ticks(3);
  g_ballSim.currentFlags = 0x1234;
  Vec3 p{};
  int32_t flags = 0;
  EXPECT_EQ(BALL_getPredictedAhead(0, false, &p, &flags), 2);
  EXPECT_EQ(p.z, g_ballSim.livePos.z);
  EXPECT_EQ(flags, 0x1234);
  EXPECT_EQ(BALL_getPredictedAhead(-1, true, &p, nullptr), 0);

  const int32_t ahead = g_ballSim.ring.aheadCount;
  EXPECT_EQ(BALL_getPredictedAhead(481, true, &p, nullptr), 0);  // beyond the ring: never extended
  EXPECT_EQ(g_ballSim.ring.aheadCount, ahead);
  EXPECT_EQ(p.z, g_ballSim.livePos.z);

  EXPECT_EQ(BALL_getPredictedAhead(ahead + 40, false, &p, nullptr), 0);
  EXPECT_EQ(BALL_getPredictedAhead(ahead + 40, true, &p, nullptr), 2);
  EXPECT_EQ(g_ballSim.ring.aheadCount, ahead + 40);

  // Entry n of the ring is the ball n ticks from now, and flight tick t is entry t - flightAge + 1.
  Vec3 byTick{};
  int32_t offset = 0;
  ASSERT_TRUE(BALL_getPredictedAtTick(g_ballSim.flightAge + 9, &byTick, &offset, nullptr));
  EXPECT_EQ(offset, 9);
  BALL_getPredictedAhead(10, false, &p, nullptr);
  EXPECT_EQ(byTick.z, p.z);
  EXPECT_FALSE(BALL_getPredictedAtTick(-1, &p, nullptr, nullptr));
  EXPECT_FALSE(BALL_getPredictedAtTick(g_ballSim.flightAge - 1, &p, nullptr, nullptr));

  Vec3 v{};
  EXPECT_EQ(BALL_getPredictedVelocity(1, false, &v), 2);
  BALL_getPredictedAhead(1, false, &p, nullptr);
  EXPECT_FLOAT_EQ(v.z, p.z - g_ballSim.livePos.z);

  // Slots and offsets agree both ways.
  const int32_t slot = BALL_ringIndex(&g_ballSim.ring, 5);
  EXPECT_EQ(BALL_ringOffsetOfSlot(&g_ballSim.ring, slot), 6);
  EXPECT_EQ(BALL_ringIndex(&g_ballSim.ring, -1), -1);
}

TEST_F(BallTest, RingNeverHoldsMoreThan480Ahead) {
  Kick({0, 0, 0}, {0.5f, 0, 0.5f});  // a slow roll that lasts long
  const int room = BALL_RING_SIZE - g_ballSim.ring.aheadCount;  // read before the extension changes it
  EXPECT_EQ(BALL_extendPrediction(&g_ballSim, &g_ballSim.ring, 1000), room);
  EXPECT_EQ(g_ballSim.ring.aheadCount + g_ballSim.ring.freeEntries, BALL_RING_SIZE);
  Ticks(600);  // consumed and re-extended through the wrap of the ring
  EXPECT_LE(g_ballSim.ring.aheadCount, BALL_RING_SIZE);
  EXPECT_EQ(g_ballSim.ring.aheadCount + g_ballSim.ring.freeEntries, BALL_RING_SIZE);
}

TEST_F(BallTest, HopsStayUnderTheCapAndDrawOneNumberEach) {
  for (bool held : {false, true}) {
    Kick({0, 0, 0}, {0, 0, 14});
    // A held ball never hops higher than the cap.
    g_ballSim.holder = held ? reinterpret_cast<AiPlayer*>(0x10) : nullptr;
    const SimRandState before = SIMRAND_getState();
    BALL_startFlight(&g_ballSim.ring, 0, 0, 14, 0, 0, 480, BALL_NO_HEADING);
    int hops = 0;
    float maxUp = 0.0f;
    Vec3 prev = g_ballSim.livePos;
    for (int n = 1; n <= g_ballSim.ring.aheadCount; ++n) {
      Vec3 p;
      int32_t flags = 0;
      BALL_getPredictedAhead(n, false, &p, &flags);
      if (flags & BALL_EF_HOP) ++hops;
      if (n > 1 && (flags & BALL_EF_HOP_AIR)) maxUp = std::max(maxUp, p.y - prev.y);
      prev = p;
    }
    EXPECT_GT(hops, 5);
    EXPECT_LE(maxUp, (held ? 1.0f : 3.0f) * 0.5f + 1e-4f);
    // One draw for the flight start and one per hop.
    const SimRandState after = SIMRAND_getState();
    SIMRAND_setState(before);
    for (int i = 0; i < hops + 1; ++i) SIMRAND_get();
    const SimRandState expected = SIMRAND_getState();
    EXPECT_EQ(std::memcmp(&after, &expected, sizeof expected), 0);
  }
  g_ballSim.holder = nullptr;
}

TEST_F(BallTest, SpinDecaysInTheAirAndIsLostOnTheGround) {
  Kick({0, 0, 0}, {0, 6, 10}, 0.01f);
  BallPredictRing& r = g_ballSim.ring;
  EXPECT_FLOAT_EQ(r.launchSpinSide, 0.01f);
  // 25 airborne ticks predicted at the start.
  EXPECT_NEAR(r.spinSide, 0.01f * std::pow(0.976f, 25.0f), 1e-7f);
  BALL_extendPrediction(&g_ballSim, &r, 400);
  EXPECT_EQ(r.spinSide, 0.0f);

  Kick({0, 0, 0}, {0, 6, 10}, 5e-7f);
  EXPECT_EQ(g_ballSim.ring.spinSide, 0.0f);
  // Without sidespin the kick flies straight.
  Vec3 p;
  BALL_getPredictedAhead(20, false, &p, nullptr);
  EXPECT_EQ(p.x, 0.0f);
}

TEST_F(BallTest, BounceResponse) {
  // NL speed 3, damping 4, linear damping 0.5 (fixture).
  struct Case {
    float vyIn, vyOut;
  } cases[] = {
      {-0.0f, 0.0f},                      // nothing to reflect
      {-0.04f, 0.0f},                     // 0.98-ish rebound under 0.05 stays on the ground
      {-1.0f, (0.5f + 0.48f / 3.0f * 2.0f) * 1.0f},
      {-3.0f, 0.5f * 3.0f},               // the linear factor at the limit
      {-6.0f, 6.0f * (0.6f * 0.6f)},      // (6 / (6 + 4))^2
  };
  for (const Case& c : cases) {
    float y = -2.0f, vy = c.vyIn;
    BALL_reflectBounce(&y, &vy);
    EXPECT_EQ(y, 0.0f);
    EXPECT_NEAR(vy, c.vyOut, 1e-5f) << c.vyIn;
  }
  float y = 0, vy = -1e-6f;
  BALL_reflectBounce(&y, &vy);
  EXPECT_EQ(vy, 0.0f);  // 0.98 x tiny < 0.05

  float vx = 10, vz = -10, back = 0.4f;
  BALL_applyBounceFriction(&vx, &vz, &back, 0.5f);
  const float m = 1.0f - 0.2f * 0.5f;
  EXPECT_FLOAT_EQ(vx, 10 * m - 10 * m * 0.4f * 0.25f);
  EXPECT_EQ(back, 0.0f);
}

TEST_F(BallTest, RainReplacesTheBounceValues) {
  aidouble::Reset();
  BALL_loadBounceTunables(&g_ballSim, 1);
  EXPECT_EQ(g_ballSim.bounceCoeffXZ, 0.9f);
  EXPECT_EQ(g_ballSim.rollingCoeff, 0.99f);
  EXPECT_EQ(g_ballSim.nlBounceDampingSpeed, 2.5f);
  // The kick solver's constants are set again from the ball's coefficients: its horizontal decay is
  // the rolling ball's, which the wet pitch changes too.
  EXPECT_EQ(aidouble::Ai().verticalRebuilds, 1);
  EXPECT_EQ(aidouble::Ai().verticalArgs[0], g_ballSim.airResistanceY);
  EXPECT_EQ(aidouble::Ai().verticalArgs[1], g_ballSim.gravity);
  EXPECT_EQ(aidouble::Ai().verticalArgs[2], 1.0f - 0.99f);
  BALL_loadBounceTunables(&g_ballSim, 0);
  EXPECT_EQ(g_ballSim.bounceCoeffXZ, 0.8f);
  EXPECT_EQ(aidouble::Ai().verticalRebuilds, 2);
  EXPECT_EQ(aidouble::Ai().verticalArgs[2], 1.0f - 0.985f);
  // An override of the air's drag leaves the ground's decay alone.
  BALL_setPhysicsOverride(g_ballSim.airResistanceY, 0.0005f, g_ballSim.gravity);
  EXPECT_EQ(aidouble::Ai().verticalArgs[2], 1.0f - 0.985f);
  BALL_loadPhysicsTunables();
}

TEST_F(BallTest, UnusablePhysicsIsRefused) {
  struct Case {
    const char* key;
    float value;
    bool remove;
  } cases[] = {
      {"BALL_GRAVITY", 0.0f, false},  // never lands
      {"BALL_GRAVITY", 0.1f, false},
      {"BALL_GRAVITY", 0.0f, true},
      {"BALL_AIR_RESISTANCE_XZ", 1.0f, false},
      {"BALL_ROLLING_COEFF", 1.0f, false},
      {"BALL_NL_BOUNCE_DAMPING_SPEED", 0.0f, false},
      {"BUMPY_GROUND_MIN_XZ_VEL", 0.0f, true},
      {"BALL_GRAVITY", NAN, false},
  };
  for (const Case& c : cases) {
    const float old = matchtest::Tunables().GetFloat(c.key);
    if (c.remove)
      matchtest::Tunables().Remove(c.key);
    else
      matchtest::Tunables().SetFloat(c.key, c.value);
    EXPECT_FALSE(BALL_checkPhysicsTunables(0, false)) << c.key;
    EXPECT_FALSE(BALL_calculateTables()) << c.key;
    matchtest::Tunables().SetFloat(c.key, old);
    EXPECT_TRUE(BALL_checkPhysicsTunables(0, false)) << c.key;
  }
  // A zero loft step matters only when the tables are rebuilt.
  matchtest::Tunables().SetFloat("PRETTY_PASS_INC_Y_VELOCITY", 0.0f);
  EXPECT_TRUE(BALL_checkPhysicsTunables(0, false));
  EXPECT_FALSE(BALL_checkPhysicsTunables(0, true));
  EXPECT_FALSE(BALL_rebuildTables());
  // Rain reads its own keys.
  matchtest::Tunables().Remove("RAIN_BALL_ROLLING_COEFF");
  EXPECT_TRUE(BALL_checkPhysicsTunables(0, false));
  EXPECT_FALSE(BALL_checkPhysicsTunables(1, false));
}

TEST_F(BallTest, OverrideLastsUntilTheFirstBounce) {
  BALL_setPhysicsOverride(0.0f, 0.0f, -0.5f);
  EXPECT_EQ(g_ballSim.gravity, -0.5f);
  Kick({0, 0, 0}, {0, 3, 4});
  // The placement re-applies the override; the kick flies with it until it lands.
  Vec3 p;
  BALL_getPredictedAhead(2, true, &p, nullptr);
  EXPECT_FLOAT_EQ(p.y, 3.0f + 2.5f);  // 3, then 3 - 0.5
  BALL_extendPrediction(&g_ballSim, &g_ballSim.ring, 60);
  EXPECT_EQ(g_ballSim.gravity, -0.2f);
  EXPECT_EQ(g_ballSim.overrideActive, 0);
  EXPECT_EQ(g_ballSim.overrideRequested, 1);  // asked for again at the next flight
  BALL_clearPhysicsOverride();
  Kick({0, 0, 0}, {0, 3, 4});
  EXPECT_EQ(g_ballSim.gravity, -0.2f);
}

TEST_F(BallTest, LandingMarksAndApex) {
  Kick({0, 0, 0}, {0, 8, 8});
  // Landing mark 1 lies beyond the first 25 predicted ticks: the query extends until it is found.
  const int32_t t1 = BALL_getLandingTick(1);
  ASSERT_GT(t1, 25);
  const Vec3* land = BALL_getLandingPos(1);
  EXPECT_EQ(land->y, 0.0f);
  Vec3 p;
  ASSERT_TRUE(BALL_getPredictedAtTick(t1, &p, nullptr, nullptr));
  EXPECT_EQ(land->z, p.z);
  EXPECT_EQ(g_ballSim.ring.eventTick[BALL_EV_FIRST_BOUNCE], t1);
  // The ball rises through the reception height and comes down through it before it lands.
  const int32_t t0 = BALL_getLandingTick(0);
  EXPECT_GT(t0, g_ballSim.apexTick);
  EXPECT_LT(t0, t1);
  EXPECT_GT(g_ballSim.apexHeight, 120.0f);
  EXPECT_GT(g_ballSim.bestContactTick, g_ballSim.apexTick);
  EXPECT_EQ(BALL_getLandingTick(2), -1);
  EXPECT_EQ(BALL_getLandingPos(2), nullptr);
  EXPECT_EQ(BALL_countBouncesBefore(t1 + 1), 1);
  EXPECT_EQ(BALL_countBouncesBefore(t1), 0);
  ASSERT_NE(BALL_getFirstBounceEntry(), nullptr);

  // Commentary measures the bounce from its reference point while the ball is loose in play.
  static const Vec3 ref = {0, 0, -100};
  BALL_setCommentaryReference([]() -> const Vec3* { return &ref; });
  float out[4] = {9, 9, 9, 9};
  BALL_bounceOffsetFromReference(out);
  EXPECT_FLOAT_EQ(out[2], land->z + 100.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_FLOAT_EQ(out[0], land->z + 100.0f);
  g_ballSim.holder = reinterpret_cast<AiPlayer*>(0x40);
  BALL_bounceOffsetFromReference(out);
  EXPECT_EQ(out[0], 0.0f);
  g_ballSim.holder = nullptr;
  BALL_setCommentaryReference(nullptr);
}

TEST_F(BallTest, ReshapeSteersTheComingTicks) {
  Kick({0, 0, 0}, {0, 0, 8});
  Ticks(2);
  Vec3 out{};
  EXPECT_TRUE(BALL_reshapePrediction(10.0f, 0.0f, 10.0f, &out));
  EXPECT_EQ(g_ballSim.ring.aheadCount, 10);
  Vec3 last;
  BALL_getPredictedAhead(10, false, &last, nullptr);
  EXPECT_FLOAT_EQ(last.x, out.x);
  EXPECT_FLOAT_EQ(last.z, out.z);
  EXPECT_GT(out.x, 0.0f);
  // A turn beyond 1/24 of a turn is limited and reported.
  Kick({0, 0, 0}, {0, 0, 8});
  Ticks(2);
  EXPECT_FALSE(BALL_reshapePrediction(400.0f, 0.0f, 10.0f, &out));
}

// A steered touch on a ball that has stopped, or stops within the touch, rewrites ticks the prediction
// never reached. The ring's slots there still hold an earlier high flight; the ball must keep lying on
// the ground where it stopped, not take that flight's height.
TEST_F(BallTest, ReshapeOfAStoppedBallKeepsItOnTheGround) {
  struct Case {
    const char* name;
    float rollSpeed;  // 0: stopped dead and left lying past the ring's length
    int lyingTicks;
  };
  const Case cases[] = {{"lying still", 0.0f, 517}, {"rolling to a stop", 1.5f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every slot still holds an old high ball that struck the post on its way out.
    for (BallRingEntry& e : g_ballSim.ring.entries) e = {100.0f, 470.4f, 200.0f, BALL_EF_OUT | BALL_EF_POST};
    Kick({100, 0, 200}, {0.0f, 0.0f, c.rollSpeed});
    Ticks(c.lyingTicks);
    // Roll on until the rest of the prediction is shorter than the touch.
    for (int guard = 0; guard < 400 && g_ballSim.ring.aheadCount > 4; ++guard) Ticks(1);
    ASSERT_LE(g_ballSim.ring.aheadCount, 4);
    ASSERT_EQ(g_ballSim.ring.atRest, 1);
    Vec3 out{};
    BALL_reshapePrediction(6.0f, -4.0f, 12.0f, &out);
    for (int i = 0; i < 14; ++i) {
      Ticks(1);
      EXPECT_EQ(g_ballSim.livePos.y, 0.0f) << "tick " << i;
      EXPECT_TRUE(g_ballSim.currentFlags & BALL_EF_GROUND) << "tick " << i;
      EXPECT_FALSE(g_ballSim.currentFlags & BALL_EF_EVENTS) << "tick " << i;
    }
  }
}


// A steered touch bends only the coming ticks: the ball goes on from the end of the bent path at the
// speed it had there. The prediction had been carried far past the bend - the whole ring for a ball
// still rolling at its end, or on to where it comes to rest - and the ball must neither leap there when
// the bent ticks run out nor stop dead at the end of the bend.
TEST_F(BallTest, ABentPathGoesOnFromItsEndAtTheBallsSpeed) {
  struct Case {
    const char* name;
    float speed;
    float rolling;  // the ground's rolling coefficient; 0 the fixture's
    bool restsInRing;
  };
  const Case cases[] = {{"still rolling at the ring's end", 16.0f, 0.992f, false},
                        {"coming to rest within it", 6.0f, 0.0f, true}};
  const float fixtureRolling = g_ballSim.rollingCoeff;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_ballSim.rollingCoeff = c.rolling > 0.0f ? c.rolling : fixtureRolling;
    Kick({-200, 0, -1800}, {0.0f, 0.0f, c.speed});
    Ticks(2);
    Vec3 far{};
    BALL_getFuturePos(BALL_RING_SIZE - 5, true, &far);
    ASSERT_EQ(g_ballSim.ring.atRest != 0, c.restsInRing);
    Vec3 out{};
    BALL_reshapePrediction(-8.0f, 0.0f, 9.0f, &out);
    Vec3 prev = g_ballSim.livePos;
    float lastStep = 0.0f;
    for (int i = 1; i <= 30; ++i) {
      Ticks(1);
      const float dx = g_ballSim.livePos.x - prev.x, dz = g_ballSim.livePos.z - prev.z;
      const float step = std::sqrt(dx * dx + dz * dz);
      EXPECT_LT(step, c.speed + 1.0f) << "tick " << i;
      if (i > 9) EXPECT_GT(step, 0.5f * lastStep) << "tick " << i;
      lastStep = step;
      prev = g_ballSim.livePos;
    }
    EXPECT_GT(lastStep, 0.5f);
  }
}

}  // namespace

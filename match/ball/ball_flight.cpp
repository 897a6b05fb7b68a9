// Ball flight: starting a flight, the integrator that fills the prediction ring, the physics
// coefficients, and the queries that read the ring. What a step meets is ball_frame.cpp's.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "ai/actions/interface.h"
#include "ai/kicks/interface.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "platform/core/sys.h"

BallSim g_ballSim;

namespace {

// The flight-table build's test flights meet nothing but the ground.
bool g_groundOnly = false;
const Vec3* (*g_commentaryReference)() = nullptr;

// The flight: gravity (negative), the drag across the ground and upwards (below 1), the bumpy ground's
// hop, the spin's blend on the ground and the backspin of the softest kick, the speed limits.
Tunable<float> kGravity{"BALL_GRAVITY", 0.0f, TunableRange<float>{-1e6f, 0.0f}};
Tunable<float> kAirResistanceXZ{"BALL_AIR_RESISTANCE_XZ", 0.0f, TunableRange<float>{0.0f, 0.999f}};
Tunable<float> kAirResistanceY{"BALL_AIR_RESISTANCE_Y", 0.0f, TunableRange<float>{0.0f, 0.999f}};
Tunable<float> kBumpyMaxVelUp{"BUMPY_GROUND_MAX_VEL_UP", 0.0f, TunableRange<float>{0.0f, 1e6f}};
Tunable<float> kBumpyMinXZVel{"BUMPY_GROUND_MIN_XZ_VEL", 0.0f, TunableRange<float>{0.0f, 1e6f, true}};
Tunable<float> kRotationBlendRate{"BALL_ROTATION_BLENDRATE_WITH_GROUND"};
Tunable<float> kRotationBackspinMin{"BALL_ROTATION_BACKSPIN_ADDITION_ON_MIN_KICK"};
Tunable<float> kMaxVelocityXZ{"MAX_BALL_VELOCITY_XZ"};
Tunable<float> kMaxVelocityY{"MAX_BALL_VELOCITY_Y"};

// Bounce and rolling on a dry pitch and in rain: the bounce across the ground (0..1), rolling (below
// 1), the damping (above 0), the linear damping (at most 0.98) and its speed (above 0).
Tunable<float> kBounceCoeffXZ{"BALL_BOUNCE_COEFF_XZ", 0.0f, TunableRange<float>{0.0f, 1.0f}};
Tunable<float> kRollingCoeff{"BALL_ROLLING_COEFF", 0.0f, TunableRange<float>{0.0f, 0.9999f}};
Tunable<float> kBounceDamping{"BALL_BOUNCE_DAMPING", 0.0f, TunableRange<float>{0.0f, 1e6f, true}};
Tunable<float> kLBounceDamping{"BALL_L_BOUNCE_DAMPING", 0.0f, TunableRange<float>{0.0f, 0.98f}};
Tunable<float> kNlBounceDampingSpeed{"BALL_NL_BOUNCE_DAMPING_SPEED", 0.0f, TunableRange<float>{0.0f, 1e6f, true}};
Tunable<float> kRainBounceCoeffXZ{"RAIN_BALL_BOUNCE_COEFF_XZ", 0.0f, TunableRange<float>{0.0f, 1.0f}};
Tunable<float> kRainRollingCoeff{"RAIN_BALL_ROLLING_COEFF", 0.0f, TunableRange<float>{0.0f, 0.9999f}};
Tunable<float> kRainBounceDamping{"RAIN_BALL_BOUNCE_DAMPING", 0.0f, TunableRange<float>{0.0f, 1e6f, true}};
Tunable<float> kRainLBounceDamping{"RAIN_BALL_L_BOUNCE_DAMPING", 0.0f, TunableRange<float>{0.0f, 0.98f}};
Tunable<float> kRainNlBounceDampingSpeed{"RAIN_BALL_NL_BOUNCE_DAMPING_SPEED", 0.0f, TunableRange<float>{0.0f, 1e6f, true}};

// The five bounce values in the order above, dry [0] and in rain [1].
const Tunable<float>* const kBounceKeys[2][5] = {
    {&kBounceCoeffXZ, &kRollingCoeff, &kBounceDamping, &kLBounceDamping, &kNlBounceDampingSpeed},
    {&kRainBounceCoeffXZ, &kRainRollingCoeff, &kRainBounceDamping, &kRainLBounceDamping, &kRainNlBounceDampingSpeed},
};

int16_t tick16(int32_t t) { return static_cast<int16_t>(std::min(t, 32767)); }

// The solver's horizontal decay is the ground's: its closed forms time the kicks that run along the
// ground (touches, rolled passes, tackles' pokes, a bounce re-aimed at its target), and a ball on the
// ground loses 1 - rollingCoeff of its speed a tick, not the air's drag. The air's drag reaches the
// lofted kicks through the flight tables.
void rebuildVertical(const BallSim& b) { BALL_setFlightConstants(b.airResistanceY, b.gravity, 1.0f - b.rollingCoeff); }

// Rotation of v (perpendicular to the unit axis d) about d by t turns.
Vec3 rotatePerpendicular(const Vec3& v, const Vec3& d, float t) {
  Vec3 dxv;
  VEC3_cross(&d, &v, &dxv);
  const float c = MATH_cos(t), s = MATH_sin(t);
  return {v.x * c + dxv.x * s, v.y * c + dxv.y * s, v.z * c + dxv.z * s};
}

Vec3 horizontalDirection(float vx, float vz) {
  const float len = MATH_sqrt(vx * vx + vz * vz);
  if (len == 0.0f) return {1.0f, 0.0f, 0.0f};
  return {vx / len, 0.0f, vz / len};
}

// up x d for a horizontal d.
Vec3 upCross(const Vec3& d) { return {d.z, 0.0f, -d.x}; }

}  // namespace

void BALL_setGroundOnlyFlights(bool on) { g_groundOnly = on; }
void BALL_setCommentaryReference(const Vec3* (*reference)()) { g_commentaryReference = reference; }

// ---------------------------------------------------------------------------------------------------
// Physics coefficients

namespace {

bool checkKeys(const Tunable<float>* const* keys, size_t n) {
  bool ok = true;
  for (size_t i = 0; i < n; ++i) {
    const Tunable<float>& k = *keys[i];
    if (!k.Exists()) {
      PRINT_printf(PRINT_CH_ALERT, "Ball physics: the tunable %s is missing\n", k.Key());
      ok = false;
      continue;
    }
    const float v = k.Get();
    if (!std::isfinite(v) || !k.InRange(v)) {
      PRINT_printf(PRINT_CH_ALERT, "Ball physics: %s = %g is outside %s%g .. %g\n", k.Key(), static_cast<double>(v),
                   k.RangeOpenLo() ? "above " : "", k.RangeLo(), k.RangeHi());
      ok = false;
    }
  }
  return ok;
}

}  // namespace

bool BALL_checkPhysicsTunables(int32_t weather, bool rebuildTables) {
  // A zero gravity never lets a flight settle; drag or rolling coefficients of 1 or more stop or
  // reverse the ball at once; a zero linear-damping speed divides by zero.
  const Tunable<float>* const physics[] = {&kGravity, &kAirResistanceXZ, &kAirResistanceY, &kBumpyMaxVelUp,
                                           &kBumpyMinXZVel};
  bool ok = checkKeys(physics, std::size(physics));
  if (ok && !(kGravity.Get() < 0.0f)) {
    PRINT_printf(PRINT_CH_ALERT, "Ball physics: BALL_GRAVITY must be negative (a ball without gravity never lands)\n");
    ok = false;
  }
  ok = checkKeys(kBounceKeys[weather == 1 ? 1 : 0], 5) && ok;
  if (rebuildTables) {
    // A zero loft step would try the same launch for ever.
    const Tunable<float>* const loft[] = {&kPrettyPassIncYVelocity, &kPrettyPassMaxYVelocity};
    ok = checkKeys(loft, std::size(loft)) && ok;
  }
  return ok;
}

void BALL_loadBounceTunables(BallSim* ball, int32_t weather) {
  const Tunable<float>* const* k = kBounceKeys[weather == 1 ? 1 : 0];
  ball->bounceCoeffXZ = k[0]->Get();
  ball->rollingCoeff = k[1]->Get();
  ball->bounceDamping = k[2]->Get();
  ball->lBounceDamping = k[3]->Get();
  ball->nlBounceDampingSpeed = k[4]->Get();
  rebuildVertical(*ball);
}

void BALL_loadPhysicsTunables() {
  BallSim& b = g_ballSim;
  b.airResistanceXZ = kAirResistanceXZ.Get();
  b.airResistanceY = kAirResistanceY.Get();
  b.gravity = kGravity.Get();
  b.bumpyMaxVelUp = kBumpyMaxVelUp.Get();
  b.bumpyMinXZVel = kBumpyMinXZVel.Get();
  b.rotationBlendRate = kRotationBlendRate.Get();
  b.rotationBackspinMin = kRotationBackspinMin.Get();
  b.maxVelocityXZ = kMaxVelocityXZ.Get();
  b.maxVelocityY = kMaxVelocityY.Get();
  rebuildVertical(b);
  b.overrideActive = 0;
}

void BALL_setPhysicsOverride(float airResY, float airResXZ, float gravity) {
  BallSim& b = g_ballSim;
  b.airResistanceY = b.overrideStore[0] = airResY;
  b.airResistanceXZ = b.overrideStore[1] = airResXZ;
  b.gravity = b.overrideStore[2] = gravity;
  rebuildVertical(b);
  b.overrideRequested = 1;
  b.overrideActive = 1;
}

void BALL_clearPhysicsOverride() { g_ballSim.overrideRequested = 0; }

void BALL_reflectBounce(float* y, float* vy) {
  const BallSim& b = g_ballSim;
  const float s = std::fabs(*vy);
  float f;
  if (s > b.nlBounceDampingSpeed) {
    const float q = s / (s + b.bounceDamping);
    f = q * q;
  } else {
    f = b.lBounceDamping + (0.98f - b.lBounceDamping) / b.nlBounceDampingSpeed * (b.nlBounceDampingSpeed - s);
  }
  *vy = -(f * *vy);
  if (*vy < 0.05f) *vy = 0.0f;
  *y = 0.0f;
}

void BALL_applyBounceFriction(float* vx, float* vz, float* spinBack, float k) {
  const float m = 1.0f - (1.0f - g_ballSim.bounceCoeffXZ) * k;
  *vx *= m;
  *vz *= m;
  if (*spinBack != 0.0f) {
    *vx -= *vx * *spinBack * k * 0.5f;
    *vz -= *vz * *spinBack * k * 0.5f;
    *spinBack = 0.0f;
  }
}

void BALL_applyRollingFriction(BallSim* ball, BallPredictRing* ring) {
  Vec3& v = ring->vel;
  v.x *= ball->rollingCoeff;
  v.z *= ball->rollingCoeff;
  if (std::fabs(v.x) < 0.1f && std::fabs(v.z) < 0.1f && v.x * v.x + v.z * v.z < 0.01f) {
    v.x = 0.0f;
    v.z = 0.0f;
  }
}

void BALL_applyCurlAndDrag(BallSim* ball, BallPredictRing* ring) {
  Vec3& v = ring->vel;
  v.x -= v.x * ball->airResistanceXZ;
  v.z -= v.z * ball->airResistanceXZ;
  if (std::fabs(ring->spinSide) > 1e-6f) {
    const float e = ring->spinSide * 0.152587890625f;
    v.x = v.x + e * v.z;
    v.z = v.z - e * v.x;
    ring->spinSide *= 0.976f;
  } else {
    ring->spinSide = 0.0f;
  }
}

// ---------------------------------------------------------------------------------------------------
// Flight start and placement

void BALL_startFlight(BallPredictRing* ring, float vx, float vy, float vz, float spinSide, float spinBack,
                      int32_t predictTicks, float kickerHeading) {
  BallSim& b = g_ballSim;
  if (!b.overrideRequested && b.overrideActive) BALL_loadPhysicsTunables();
  if (b.overrideRequested && !b.overrideActive)
    BALL_setPhysicsOverride(b.overrideStore[0], b.overrideStore[1], b.overrideStore[2]);

  b.flightSerial += 1;
  b.flightRandom = SIMRAND_get();
  // A press timed against the old flight means nothing for the new one.
  SHOT_clearPressTiming();
  b.flightAge = 0;
  b.apexHeight = -1.0f;
  b.bounceCount = 0;
  b.ballFlags &= ~(BALL_BF_OWN_GOAL | BALL_BF_FLIGHT100);
  // A ball set moving is no dead ball any more (a placement starts a still flight and keeps the mark):
  // left standing, the mark of the last placement told the loose-ball step that a ball lying still in
  // play was dead, and nobody was sent to it.
  if (vx != 0.0f || vy != 0.0f || vz != 0.0f) b.ballFlags &= ~BALL_BF_PLACED;
  b.apexTick = b.landingTick1 = b.landingTick0 = b.bestContactTick = -1;

  ring->pos = b.livePos;
  ring->launchPos = b.livePos;
  ring->vel = ring->launchVel = b.velocity = {vx, vy, vz};
  b.speedXZ = MATH_sqrt(vx * vx + vz * vz);

  // Visual spin: a ground ball rolls about the axis across its path; a lofted one also tilts that
  // axis by its sidespin (or by how far it leaves the kicker's facing) and turns with its backspin.
  if (vy <= 0.0f && b.livePos.y <= 16.0f) {
    QUAT_identity(&b.spinStep);
  } else {
    const Vec3 d = horizontalDirection(vx + 1e-7f, vz);
    Vec3 axis = upCross(d);
    float s = spinSide * -4.36906672f;
    if (s == 0.0f && kickerHeading != BALL_NO_HEADING) {
      float w = MATH_atan2(vx, vz) - kickerHeading;
      if (w > 0.5f) w -= 1.0f;
      s = w * -4.0f * 0.01f;
    }
    if (s != 0.0f) {
      s = std::clamp(s, -0.25f, 0.25f);
      axis = rotatePerpendicular(axis, d, s);
    }
    const float r = b.rotationBackspinMin +
                    std::clamp(std::clamp(spinBack * 0.16f, -0.7f, 0.7f) + std::fabs(2.0f * spinSide), -0.4f, 0.4f);
    QUAT_fromAxisAngle(&axis, r, &b.spinStep);
  }

  b.spinSide = ring->launchSpinSide = ring->spinSide = spinSide;
  b.spinBack = ring->launchSpinBack = ring->spinBack = spinBack;
  ring->flightStartTick = g_aiEngine.matchTick;
  ring->predictedTicks = 0;
  ring->firstEventTick = -1;
  ring->collisionMode = ring->collisionData = ring->collisionCountdown = 0;
  ring->netContact = {0.0f, 0.0f, 0.0f};
  ring->netEntrySpeed = 0.0f;
  ring->netLastFlags = 0;
  ring->bounces = 0;
  ring->crossingCount = ring->bounceListCount = ring->apexCount = 0;
  ring->startSlot = 0;
  ring->freeEntries = BALL_RING_SIZE;
  ring->aheadCount = 0;
  ring->lastSlot = -1;
  for (int16_t& t : ring->eventTick) t = -1;

  if (vx == 0.0f && vy == 0.0f && vz == 0.0f && b.livePos.y == 0.0f) {
    ring->atRest = 1;
    return;
  }
  ring->atRest = 0;
  if (predictTicks == -1) predictTicks = 25;
  BALL_extendPrediction(&b, ring, std::min(predictTicks, BALL_RING_SIZE));
}

namespace {

// Everything a placement does before its flight starts.
void placeBall(const Vec3* pos, bool keepHold) {
  BallSim& b = g_ballSim;
  // A ball placed or kicked again is no longer out, nor out after a goal: that mark left standing would
  // make every later ball over a goal line a goal.
  b.ballFlags &= ~(BALL_BF_OUT | BALL_BF_OUT_AFTER_GOAL | BALL_BF_OWN_GOAL | BALL_BF_NET | BALL_BF_KICK_FROZEN |
                   BALL_BF_FLIGHT100);
  b.ballFlags |= BALL_BF_PLACED;
  b.spinSide = b.spinBack = 0.0f;
  b.bounceOffset[0] = b.bounceOffset[1] = b.bounceOffset[2] = 0.0f;
  b.reserved = b.velocity = {0.0f, 0.0f, 0.0f};
  b.speedXZ = 0.0f;
  b.kicker = nullptr;
  b.kickerActionState = -1;
  b.contactMode = b.contactKind = 0;
  b.landingPos0 = b.landingPos1 = b.placePos = b.livePos = *pos;
  if (!keepHold) {
    b.animHolder = nullptr;
    b.ballFlags &= ~BALL_BF_ANIM_HELD;
  }
}

}  // namespace

void BALL_placeAt(const Vec3* pos, bool keepHold) {
  placeBall(pos, keepHold);
  BALL_startFlight(&g_ballSim.ring, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, BALL_NO_HEADING);
}

void BALL_placeMovingAt(const Vec3* pos, const Vec3* velocity, bool keepHold) {
  if (velocity->x == 0.0f && velocity->y == 0.0f && velocity->z == 0.0f) {
    BALL_placeAt(pos, keepHold);
    return;
  }
  // One flight, straight at the velocity: the still flight a placement would start first is replaced
  // at once, so its serial, its random draw and its reset of the ring would only be thrown away.
  placeBall(pos, keepHold);
  BALL_startFlight(&g_ballSim.ring, velocity->x, velocity->y, velocity->z, 0.0f, 0.0f, -1, BALL_NO_HEADING);
}

// ---------------------------------------------------------------------------------------------------
// The integrator

int32_t BALL_extendPrediction(BallSim* ball, BallPredictRing* ring, int32_t n) {
  if (ring->atRest) return 0;
  n = std::min(n, ring->freeEntries);
  const auto collide = g_groundOnly ? BALL_groundOnlyCollideStep : BALL_checkStep;
  int32_t written = 0;
  for (; written < n; ++written) {
    const int32_t slot = ring->lastSlot + 1 >= BALL_RING_SIZE ? 0 : ring->lastSlot + 1;
    ring->lastSlot = slot;
    BallRingEntry& e = ring->entries[slot];
    e.flags = 0;
    if ((ring->pos.y > 0.0f || ring->vel.y != 0.0f) && slot != 0)
      e.flags |= ring->entries[slot - 1].flags & BALL_EF_HOP_AIR;
    const float vyBefore = ring->vel.y;

    ring->prevPos = ring->pos;
    ring->pos.x += ring->vel.x;
    ring->pos.z += ring->vel.z;
    ring->pos.y += ring->vel.y;
    ring->absX = std::fabs(ring->pos.x);
    ring->absZ = std::fabs(ring->pos.z);
    ring->absPrevX = std::fabs(ring->prevPos.x);
    ring->absPrevZ = std::fabs(ring->prevPos.z);

    collide(ball, ring, &e);
    if (ring->collisionMode == 2) {
      BALL_netStep(ball);
    } else if (ring->collisionMode == 1) {
      if (--ring->collisionCountdown <= 0) ring->collisionMode = ring->collisionData = 0;
    }

    const int32_t tick = ring->predictedTicks;
    Vec3& v = ring->vel;
    if (ring->pos.y <= 0.0f && std::fabs(v.y) <= 0.1f) {
      e.flags |= BALL_EF_GROUND;
      if (v.x == 0.0f && v.z == 0.0f) {
        e.flags |= BALL_EF_REST;
        if (ring->eventTick[BALL_EV_REST] < 0) ring->eventTick[BALL_EV_REST] = tick16(tick);
        if (ring->collisionMode == 0) ring->atRest = 1;
      } else {
        if (ring->eventTick[BALL_EV_ROLLING] < 0) ring->eventTick[BALL_EV_ROLLING] = tick16(tick);
        BALL_applyRollingFriction(ball, ring);
        if (std::fabs(v.x) + std::fabs(v.z) > ball->bumpyMinXZVel) {
          // Bumpy ground: the rolling ball hops, now and then higher while nobody has it.
          v.y = MATH_sqrt(v.x * v.x + v.z * v.z) * 0.333333343f;
          const int32_t r = SIMRAND_range(0, 1000);
          const float cap = r < 5 && ball->holder == nullptr ? 3.0f * ball->bumpyMaxVelUp : ball->bumpyMaxVelUp;
          v.y = std::min(v.y, cap);
          e.flags |= BALL_EF_HOP | BALL_EF_HOP_AIR;
        }
      }
    } else {
      if (v.y * v.y - 2.0f * ball->gravity * ring->pos.y < 2.0f * ball->bumpyMaxVelUp * ball->bumpyMaxVelUp) {
        e.flags |= BALL_EF_GROUND;
        BALL_applyRollingFriction(ball, ring);
        ring->spinSide = 0.0f;
      } else {
        BALL_applyCurlAndDrag(ball, ring);
      }
      v.y = v.y - ball->airResistanceY * v.y + ball->gravity;
    }

    if (v.y <= 0.0f) {
      e.flags |= BALL_EF_DESCENDING;
      if (vyBefore > 0.0f) {
        e.flags |= BALL_EF_APEX;
        if (ring->apexCount < 20) {
          if (ring->apexCount == 0) {
            ball->apexHeight = ring->pos.y;
            ball->apexTick = tick;
          }
          ring->apexTicks[ring->apexCount++] = tick16(tick);
        }
      }
    }

    e.x = ring->pos.x;
    e.y = ring->pos.y;
    e.z = ring->pos.z;
    ring->freeEntries -= 1;
    ring->aheadCount += 1;
    ring->predictedTicks += 1;

    if (e.flags & BALL_EF_EVENTS) {
      if (ring->firstEventTick < 0) ring->firstEventTick = ring->predictedTicks;
      ball->retarget.serial = 0;
    }
    if (ball->overrideActive && (e.flags & (BALL_EF_EVENTS | BALL_EF_BOUNCE))) BALL_loadPhysicsTunables();
    if ((e.flags & BALL_EF_BOUNCE) && ball->retarget.serial == ball->flightSerial &&
        ball->retarget.targetTick > ring->predictedTicks) {
      ball->retarget.serial = 0;
      if (!g_groundOnly)
        BALL_retargetAfterBounce(&ring->pos, &ball->retarget, 0, ball->retarget.targetTick - ring->predictedTicks,
                                    &ring->vel);
    }
  }
  return written;
}

// ---------------------------------------------------------------------------------------------------
// The per-tick step

void BALL_update(int32_t ticks) {
  BallSim& b = g_ballSim;
  if (b.animationHook) {
    b.carrier = b.animHolder;
    return;
  }
  b.carrier = nullptr;
  ticks = std::max(ticks, 1);
  BALL_extendPrediction(&b, &b.ring, 15 * ticks);
  BALL_advance(&b, ticks);
  b.heading = MATH_atan2(b.velocity.x, b.velocity.z);
}

// ---------------------------------------------------------------------------------------------------
// Ring queries

int32_t BALL_ringIndex(const BallPredictRing* ring, int32_t offset) {
  if (offset < 0 || offset > ring->predictedTicks) return -1;
  const int32_t slot = (ring->startSlot + offset) % BALL_RING_SIZE;
  return slot >= 0 && slot < BALL_RING_SIZE ? slot : -1;
}

int32_t BALL_ringOffsetOfSlot(const BallPredictRing* ring, int32_t slot) {
  const int32_t d = (slot < ring->startSlot ? slot + BALL_RING_SIZE : slot) - ring->startSlot;
  return d > ring->aheadCount ? -1 : d + 1;
}

bool BALL_getPredictedAtTick(int32_t flightTick, Vec3* out, int32_t* outOffset, int32_t* outFlags) {
  const BallSim& b = g_ballSim;
  const int32_t offset = flightTick - b.flightAge;
  if (outOffset) *outOffset = offset;
  // A tick that is not (or no longer) in the ring answers nothing rather than a stale entry.
  if (flightTick < 0 || offset < 0 || offset >= b.ring.aheadCount) return false;
  const BallRingEntry& e = b.ring.entries[(b.ring.startSlot + offset) % BALL_RING_SIZE];
  if (out) *out = {e.x, e.y, e.z};
  if (outFlags) *outFlags = static_cast<int32_t>(e.flags);
  return true;
}

int32_t BALL_getPredictedAhead(int32_t n, bool extend, Vec3* out, int32_t* outFlags) {
  BallSim& b = g_ballSim;
  if (n <= 0) {
    if (out) *out = b.livePos;
    if (n < 0) return 0;
    if (outFlags) *outFlags = static_cast<int32_t>(b.currentFlags);
    return 2;
  }
  if (n > b.ring.aheadCount && n <= BALL_RING_SIZE && extend)
    BALL_extendPrediction(&b, &b.ring, n - b.ring.aheadCount);
  if (n > b.ring.aheadCount) {
    if (out) *out = b.livePos;
    return 0;
  }
  const BallRingEntry& e = b.ring.entries[(b.ring.startSlot + n - 1) % BALL_RING_SIZE];
  if (out) *out = {e.x, e.y, e.z};
  if (outFlags) *outFlags = static_cast<int32_t>(e.flags);
  return 2;
}

int32_t BALL_getPredictedVelocity(int32_t n, bool extend, Vec3* out) {
  BallSim& b = g_ballSim;
  if (n == 0) {
    *out = b.velocity;
    return 2;
  }
  if (n < 0) return 0;
  Vec3 p, q;
  if (BALL_getPredictedAhead(n, extend, &p, nullptr) != 2) return 0;
  if (n == 1)
    q = b.livePos;
  else
    BALL_getPredictedAhead(n - 1, false, &q, nullptr);
  *out = {p.x - q.x, p.y - q.y, p.z - q.z};
  return 2;
}

namespace {

int32_t clampFuture(int32_t n) {
  const BallSim& b = g_ballSim;
  const BallPredictRing& r = b.ring;
  const int32_t last = r.flightStartTick - g_aiEngine.matchTick + r.predictedTicks - 1;
  // Searches ask for many ticks inside what is predicted already, where the clamp cannot bite.
  if (n <= last) return n;
  const int32_t rest = r.eventTick[BALL_EV_REST];
  const bool restInRing = rest >= 0 && BALL_ringIndex(&r, rest - b.flightAge) >= 0;
  const bool still = b.velocity.x == 0.0f && b.velocity.y == 0.0f && b.velocity.z == 0.0f && b.livePos.y == 0.0f;
  if (restInRing || still) n = std::min(n, last);
  return n;
}

int32_t eventWillHappen(int32_t slot) {
  const BallSim& b = g_ballSim;
  const int32_t t = b.ring.eventTick[slot];
  return t >= 0 && BALL_ringIndex(&b.ring, t - b.flightAge) >= 0 ? 1 : 0;
}

}  // namespace

int32_t BALL_getFuturePos(int32_t n, bool extend, Vec3* out) { return BALL_getFuturePosEx(n, extend, out, nullptr); }

int32_t BALL_getFuturePosEx(int32_t n, bool extend, Vec3* out, int32_t* outFlags) {
  return BALL_getPredictedAhead(clampFuture(n), extend, out, outFlags);
}

int32_t BALL_getFutureVelocity(int32_t n, bool extend, Vec3* out) {
  return BALL_getPredictedVelocity(clampFuture(n), extend, out);
}

int32_t BALL_getLandingTick(int32_t kind) {
  BallSim& b = g_ballSim;
  if (kind != 0 && kind != 1) return -1;
  for (;;) {
    const int32_t t = kind == 0 ? b.landingTick0 : b.landingTick1;
    if (t >= 0) return t;
    if ((b.ballFlags & BALL_BF_ANIM_HELD) && b.contactMode == 0) return t;
    if (BALL_extendPrediction(&b, &b.ring, 15) < 15) return kind == 0 ? b.landingTick0 : b.landingTick1;
  }
}

const Vec3* BALL_getLandingPos(int32_t kind) {
  BALL_getLandingTick(kind);
  if (kind == 0) return &g_ballSim.landingPos0;
  if (kind == 1) return &g_ballSim.landingPos1;
  return nullptr;
}

int32_t BALL_countBouncesBefore(int32_t n) {
  const BallSim& b = g_ballSim;
  int32_t count = b.bounceCount;
  for (int i = 0; i < b.ring.bounceListCount; ++i)
    if (b.ring.bounceTicks[i] < b.flightAge + n) ++count;
  return count;
}

float BALL_getPeakHeight() { return std::max(g_ballSim.apexHeight, g_ballSim.livePos.y); }

int32_t BALL_getFlightKickType() {
  const BallSim& b = g_ballSim;
  return b.recordedFlightSerial == b.flightSerial ? b.recordedKickType : 0;
}

int32_t BALL_willEnterGoalArea() { return eventWillHappen(BALL_EV_GOAL_AREA); }
int32_t BALL_willEnterPenaltyArea() { return eventWillHappen(BALL_EV_PENALTY_AREA); }
int32_t BALL_willCrossGoalLine() { return eventWillHappen(BALL_EV_GOAL); }
int32_t BALL_willGoOutOfPlay() { return eventWillHappen(BALL_EV_OUT); }
int32_t BALL_willTouchNet() { return eventWillHappen(BALL_EV_FRAME); }

const BallRingEntry* BALL_getFirstBounceEntry() {
  const BallSim& b = g_ballSim;
  if (b.ring.bounceListCount < 1) return nullptr;
  const int32_t slot = BALL_ringIndex(&b.ring, b.ring.bounceTicks[0] - b.flightAge);
  return slot >= 0 ? &b.ring.entries[slot] : nullptr;
}

void BALL_bounceOffsetFromReference(float out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0.0f;
  const BallSim& b = g_ballSim;
  if (b.holder || g_aiEngine.gameState != AI_GS_IN_PLAY || !g_commentaryReference) return;
  const Vec3* ref = g_commentaryReference();
  const BallRingEntry* e = BALL_getFirstBounceEntry();
  if (!ref || !e) return;
  const Vec3 p = {e->x, e->y, e->z};
  MATH_deltaAndApproxDistXZ(ref, &p, out);
}

float BALL_getSpeed() { return VEC3_length(&g_ballSim.velocity); }

float BALL_headingFromBall(const Vec3* p) {
  const float dx = p->x - g_ballSim.livePos.x, dz = p->z - g_ballSim.livePos.z;
  if (dx == 0.0f && dz == 0.0f) return 0.0f;
  return MATH_atan2(dx, dz);
}

float BALL_getHeadingChange(const Vec3* a, const Vec3* b, const Vec3* c) {
  return ANGLE_wrap(MATH_atan2(c->x - a->x, c->z - a->z) - MATH_atan2(b->x - a->x, b->z - a->z));
}

bool BALL_reshapePrediction(float tx, float tz, float ticks, Vec3* out) {
  BallSim& b = g_ballSim;
  BallPredictRing& r = b.ring;
  const int32_t n = std::clamp(static_cast<int32_t>(std::max(ticks, 2.0f)), 2, BALL_RING_SIZE - 1);
  if (r.aheadCount < n + 1) BALL_extendPrediction(&b, &r, n + 1 - r.aheadCount);
  const int32_t frame = r.eventTick[BALL_EV_FRAME];
  if (frame >= 0 && frame >= b.flightAge) return false;

  Vec3 p;
  BALL_getFuturePos(n, true, &p);
  const Vec3 t = {p.x + tx, p.y, p.z + tz};
  bool limited = false;
  const bool high = b.livePos.y > 16.0f;
  const float maxTurn = high ? 0.0194f : 1.0f / 24.0f;
  float a = BALL_getHeadingChange(&b.livePos, &p, &t);
  if (a > maxTurn || a < -maxTurn) {
    a = std::clamp(a, -maxTurn, maxTurn);
    limited = true;
  }
  const float dist = MATH_sqrt((t.x - b.livePos.x) * (t.x - b.livePos.x) + (t.z - b.livePos.z) * (t.z - b.livePos.z));
  const float base = MATH_sqrt((p.x - b.livePos.x) * (p.x - b.livePos.x) + (p.z - b.livePos.z) * (p.z - b.livePos.z));
  float lo = 0.85f;
  if (high || std::fabs(b.velocity.y) > 1.0f)
    lo = 0.9f;
  else if (b.holder && ACTION_touchCount(b.holder) > 1)
    lo = 0.8f;
  float d = dist;
  if (d < lo * base || d > 1.1f * base) {
    d = std::clamp(d, lo * base, 1.1f * base);
    limited = true;
  }
  MATH_pointAtHeading(&b.livePos, d, BALL_headingFromBall(&p) + a, out);
  out->y = p.y;

  // Rewrite the coming n ticks along a curve that leaves the ball's current path smoothly.
  const float vx = b.velocity.x, vz = b.velocity.z;
  const float inv = 1.0f / MATH_sqrt(vx * vx + vz * vz + 1.0f);
  const Vec3 u = {vx * inv, 0.0f, vz * inv};
  const float along = (u.x * (out->x - b.livePos.x) + u.z * (out->z - b.livePos.z)) * 0.5f;
  const Vec3 control = {b.livePos.x + u.x * along, b.livePos.y, b.livePos.z + u.z * along};
  // The prediction stops short of n ticks only where the ball comes to rest (a ball lying still
  // predicts nothing at all). The slots past its end hold some older flight, whose height and flags
  // the x-z rewrite would hand to the live ball: a still ball would jump to that flight's height. They
  // carry the resting ball's height and ground flags instead.
  const int32_t valid = r.aheadCount;
  float restY = b.livePos.y;
  uint32_t restFlags = b.currentFlags;
  if (valid > 0) {
    const BallRingEntry& end = r.entries[(r.startSlot + valid - 1) % BALL_RING_SIZE];
    restY = end.y;
    restFlags = end.flags;
  }
  restFlags &= BALL_EF_GROUND | BALL_EF_REST;
  // The ball's own step into the last bent tick, on the old path: the bent path hands its speed on.
  // (n >= 2, so both entries are ahead of the live ball whenever the old path reaches tick n.)
  Vec3 endStep{};
  if (valid >= n) {
    const BallRingEntry& e1 = r.entries[(r.startSlot + n - 1) % BALL_RING_SIZE];
    const BallRingEntry& e0 = r.entries[(r.startSlot + n - 2) % BALL_RING_SIZE];
    endStep = {e1.x - e0.x, e1.y - e0.y, e1.z - e0.z};
  }
  r.freeEntries = BALL_RING_SIZE;
  r.aheadCount = 0;
  int32_t slot = r.startSlot;
  for (int32_t i = 1; i <= n; ++i) {
    Vec3 q;
    AIMATH_quadBezier(&b.livePos, &control, out, static_cast<float>(i) / static_cast<float>(n), &q);
    r.entries[slot].x = q.x;
    r.entries[slot].z = q.z;
    if (i > valid) {
      r.entries[slot].y = restY;
      r.entries[slot].flags = restFlags;
    }
    r.lastSlot = slot;
    r.freeEntries -= 1;
    r.aheadCount += 1;
    slot = slot + 1 >= BALL_RING_SIZE ? 0 : slot + 1;
  }
  // The prediction goes on from the end of the bent path. The integration state still stood at the end
  // of the old prediction, up to 480 ticks further on: the next extension would have continued from
  // there, and the ball reaching the end of the bent ticks leapt across the pitch to where the old path
  // would have come to rest.
  const BallRingEntry& last = r.entries[r.lastSlot];
  const BallRingEntry& before = r.entries[(r.lastSlot + BALL_RING_SIZE - 1) % BALL_RING_SIZE];
  r.prevPos = {before.x, before.y, before.z};
  r.pos = {last.x, last.y, last.z};
  r.predictedTicks += n - valid;
  // What the old path met past the bent ticks is not ahead any more; the extension finds the new path's.
  const int32_t end = r.predictedTicks;
  for (int16_t& t : r.eventTick)
    if (t >= end) t = -1;
  if (r.firstEventTick > end) r.firstEventTick = -1;
  const auto trim = [end](const int16_t* list, int16_t* count) {
    while (*count > 0 && list[*count - 1] >= end) --*count;
  };
  trim(r.crossingTicks, &r.crossingCount);
  trim(r.bounceTicks, &r.bounceListCount);
  trim(r.apexTicks, &r.apexCount);
  const float speed = MATH_sqrt(endStep.x * endStep.x + endStep.z * endStep.z);
  if (speed > 0.0f || endStep.y != 0.0f) {
    // Still moving there on the old path: on along the curve's end, at the old path's speed.
    const float tx = out->x - control.x, tz = out->z - control.z;
    const float tl = MATH_sqrt(tx * tx + tz * tz);
    const float k = tl > 0.0f ? speed / tl : 0.0f;
    r.vel = tl > 0.0f ? Vec3{tx * k, endStep.y, tz * k} : endStep;
    r.atRest = 0;
  } else {
    // The old path had stopped by then: the ball lies where the bent path ends.
    r.vel = {0.0f, 0.0f, 0.0f};
    r.atRest = 1;
  }
  return !limited;
}

// The ball kicks: every touch that sends the ball away turns its wish (a velocity, a target and a time,
// a surface to bounce off) into a launch, records who touched the ball and starts a new flight.
#include "ai/actions/states/trap_state.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/mirelin.h"
#include "match/analysis/stats.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/body_links.h"
#include "match/players/players.h"

// The backspin a steep ball gets per unit of its steepness (vertical over horizontal speed).
Tunable<float> kAutoBackspinMultiplier{"AUTO_BACKSPIN_MULTIPLIER"};

namespace {

float heading(const AiPlayer* p, float none) { return p && p->actor ? p->actor->heading : none; }

float approxSpeedXZ(const Vec3& v) {
  const float ax = v.x < 0.0f ? -v.x : v.x, az = v.z < 0.0f ? -v.z : v.z;
  return (ax > az ? ax : az) + (ax > az ? az : ax) * 0.5f;
}

float exactSpeedXZ(const Vec3& v) { return MATH_sqrt(v.x * v.x + v.z * v.z); }

float distXZ(const Vec3& a, const Vec3& b) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  return MATH_sqrt(dx * dx + dz * dz);
}

void startFlight(const Vec3& v, float spin, float backspin, int32_t predictTicks, float kickerHeading) {
  BallSim& b = g_ballSim;
  b.velocity = v;
  b.spinSide = spin;
  b.spinBack = backspin;
  BALL_startFlight(&b.ring, v.x, v.y, v.z, spin, backspin, predictTicks, kickerHeading);
}

// The ball's predicted position after time ticks when the flight does not settle before then.
bool predictedAt(int32_t time, Vec3* out) {
  if (time <= 0) return false;
  if (BALL_getPredictedAhead(time, true, out, nullptr) <= 0) return false;
  const int32_t rest = g_ballSim.ring.eventTick[BALL_EV_REST];
  return !(rest >= 0 && rest <= time);
}

// The horizontal velocity scaled so that the flight reaches as far as the target.
void scaleToTarget(Vec3* v, const Vec3& target, const Vec3& predicted) {
  const Vec3& from = g_ballSim.livePos;
  const float reach = distXZ(from, predicted);
  if (!(reach > 0.0f)) return;
  const float s = distXZ(from, target) / reach;
  v->x *= s;
  v->z *= s;
}

}  // namespace

void BALL_registerTouch(AiPlayer* p, int32_t flags) {
  if (!p || !p->team) return;
  BallSim& b = g_ballSim;
  // The last toucher is the man the ball is with or is handed to (the holder, a dribbler's next touch,
  // a pass's receiver), set where control is given. A touch by anybody else ends that claim and makes
  // nobody its owner; the toucher is remembered as the kicker and his side's last toucher.
  if (b.lastToucher != p) b.lastToucher = nullptr;
  b.lastTeamToucher[p->team->index & 1] = p;
  if (b.kicker != p || flags != 0) b.kickerActionState = p->actionState.state;
  b.kicker = p;
  b.kickKind = flags;
  b.touchKind = flags;
  b.touchTick = g_aiEngine.matchTick;
  STATS_recordTouch(p, flags);
}

float BALL_applyAutoBackspin(float vy, float vh) {
  if (!(vy * 6.0f > vh)) return 0.0f;
  // A steep ball (rising six times faster than it travels is the limit) gets backspin in proportion.
  const float s = kAutoBackspinMultiplier.Get() * vy / vh;
  return s < 0.0f ? 0.0f : s > 1.0f ? 1.0f : s;
}

void BALL_kickWithVelocity(AiPlayer* p, const Vec3* velocity, float spin, float backspin, int32_t touchValue,
                           int32_t flags) {
  if (!velocity) return;
  BallSim& b = g_ballSim;
  const Vec3 at = b.livePos;
  BALL_placeAt(&at, false);
  if (flags & 0x2)
    b.ballFlags |= BALL_BF_KICK_FROZEN;
  else
    b.ballFlags &= ~BALL_BF_KICK_FROZEN;
  b.ballFlags &= ~BALL_BF_HOLD;
  BALL_registerTouch(p, flags);
  b.touchRecord = touchValue;
  (void)backspin;  // the steepness decides the backspin
  const float back = BALL_applyAutoBackspin(velocity->y, approxSpeedXZ(*velocity));
  startFlight(*velocity, spin, back, -1, heading(p, BALL_NO_HEADING));
  b.speedXZ = approxSpeedXZ(*velocity);
}

void BALL_kickOverTime(AiPlayer* p, float vy, const Vec3* target, int32_t time, int32_t flags, float backspin,
                       float tolerance) {
  if (!target || time <= 0) return;
  BallSim& b = g_ballSim;
  const Vec3 at = b.livePos;
  BALL_placeAt(&at, true);
  BALL_registerTouch(p, flags);
  const BallFlightConstants& c = g_ballFlightConstants;
  const float f = (static_cast<float>(time) * c.kXZ + 1.0f) / static_cast<float>(time);
  Vec3 v{(target->x - at.x) * f, vy, (target->z - at.z) * f};
  startFlight(v, 0.0f, backspin, time, heading(p, BALL_NO_HEADING));
  Vec3 predicted{};
  if (predictedAt(time, &predicted)) {
    const float reach = distXZ(at, predicted);
    const float ratio = reach > 0.0f ? distXZ(at, *target) / reach : 1.0f;
    if (ratio < 1.0f - tolerance || ratio > 1.0f + tolerance) {
      v.x *= ratio;
      v.z *= ratio;
      startFlight(v, 0.0f, backspin, time, heading(p, BALL_NO_HEADING));
    }
  }
  b.speedXZ = exactSpeedXZ(v);
}

void BALL_makeDeflectRequest(BallDeflectRequest* r, const Vec3* normal, float restitution, const Vec3* surfaceVelocity) {
  *r = BallDeflectRequest{};
  r->normal = *normal;
  const float s = MATH_sqrt(surfaceVelocity->x * surfaceVelocity->x + surfaceVelocity->y * surfaceVelocity->y +
                            surfaceVelocity->z * surfaceVelocity->z);
  if (s > 0.0f) {
    r->surfaceDir = {surfaceVelocity->x / s, surfaceVelocity->y / s, surfaceVelocity->z / s};
    r->surfaceSpeed = s;
  } else {
    r->surfaceDir = {1.0f, 0.0f, 0.0f};
    r->surfaceSpeed = 0.0f;
  }
  r->restitution = restitution;
  r->retention = 0.8f;
}

bool BALL_kickToPoint(AiPlayer* p, const BallDeflectRequest* request, float rotation, float speedFactor, bool mirror,
                      bool headingMode, float heading, float maxSpeed) {
  BallSim& b = g_ballSim;
  Vec3 v{};
  float spin = 0.0f;
  if (!request || !BALL_solveDeflection(&b.livePos, &b.velocity, b.spinSide, request, &v, &spin, rotation, speedFactor,
                                        mirror, headingMode, heading, 0.0f)) {
    // The receiver either side expected is no longer on the ball's way.
    TRAP_clearNextReceivers();
    return false;
  }
  if (p) {
    BALL_registerTouch(p, 0);
    b.touchRecord = 1;
  }
  if (maxSpeed > 0.0f) {
    const float s = MATH_sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (s > maxSpeed) {
      const float k = maxSpeed / s;
      v = {v.x * k, v.y * k, v.z * k};
    }
  }
  // A launch that is not a header's is steered out of a lane the bodies close.
  if (!headingMode) KICK_steerAroundPlayers(&v);
  startFlight(v, spin, 0.0f, -1, p ? ::heading(p, 0.0f) : 0.0f);
  b.speedXZ = approxSpeedXZ(v);
  return true;
}

bool BALL_deflectOffBody(AiPlayer* p, const Vec3* normal, float restitution, const Vec3* surfaceVelocity) {
  BallDeflectRequest r;
  BALL_makeDeflectRequest(&r, normal, restitution, surfaceVelocity);
  return BALL_kickToPoint(p, &r, 0.0f, 1.0f, false, false, 0.0f, -1.0f);
}

bool BALL_canDeflect(const Vec3* normal, float restitution, const Vec3* surfaceVelocity) {
  BallDeflectRequest r;
  BALL_makeDeflectRequest(&r, normal, restitution, surfaceVelocity);
  Vec3 v{};
  float spin = 0.0f;
  const BallSim& b = g_ballSim;
  return BALL_solveDeflection(&b.livePos, &b.velocity, b.spinSide, &r, &v, &spin, 0.0f, 1.0f, false, false, 0.0f, 0.0f);
}

namespace {

// A ground ball meant to reach the target in time ticks: the touch is registered and the ball released;
// the caller starts the flight with the velocity answered.
Vec3 touchTowards(AiPlayer* p, const Vec3& target, int32_t time, int32_t flags) {
  BallSim& b = g_ballSim;
  Vec3 v{};
  BALL_groundLaunchVelocity(&b.livePos, &target, static_cast<float>(time), 2.0f * b.maxVelocityXZ, &v);
  b.ballFlags &= ~BALL_BF_HOLD;
  BALL_registerTouch(p, flags);
  b.touchRecord = 0;
  b.retarget.target = target;
  b.retarget.targetTick = time;
  return v;
}

}  // namespace

void BALL_kickToPointTimed(AiPlayer* p, const Vec3* target, int32_t time, int32_t flags) {
  if (!target) return;
  BallSim& b = g_ballSim;
  const Vec3 v = touchTowards(p, *target, time, flags);
  startFlight(v, b.spinSide, 0.0f, -1, heading(p, BALL_NO_HEADING));
  b.speedXZ = approxSpeedXZ(v);
}

void BALL_dribbleKick(AiPlayer* p, const Vec3* target, int32_t time, int32_t flags) {
  if (!target) return;
  BallSim& b = g_ballSim;
  const int32_t age = b.flightAge;  // of the flight before this touch
  // One flight a touch: the ground launch is shaped by the stride before it starts.
  Vec3 v = touchTowards(p, *target, time, flags);
  // The stride's phase from the nearer foot plant (four plants a cycle): a touch right at a plant, or
  // a ball that has only just been touched, pops up a little more.
  float phase = 0.0f;
  if (p && p->actor && p->actor->anim && BODY_animated()) {
    const float q = BODY_animationPhase(p->actor->anim) * 4.0f;
    const float frac = q - static_cast<float>(static_cast<int32_t>(q));
    phase = frac < 0.5f ? frac : 1.0f - frac;
  }
  v.y = phase < 0.2f || age < 5 ? 1.25f : 0.3125f;
  if (b.livePos.y > 1.0f) {
    v.y = 0.0f;
    v.x *= 0.98f;
    v.z *= 0.98f;
  } else {
    v.x *= 1.1f;
    v.z *= 1.1f;
  }
  startFlight(v, b.spinSide, 0.5f, -1, heading(p, BALL_NO_HEADING));
  b.speedXZ = exactSpeedXZ(v);
}

void BALL_launchKick(AiPlayer* p, const Vec3* target, int32_t time, float spin, int32_t flags, bool exact, bool correct) {
  if (!target) return;
  BallSim& b = g_ballSim;
  if (exact) spin = 0.0f;
  const Vec3 at = b.livePos;
  BALL_placeAt(&at, false);
  Vec3 v{};
  // The exact solution when asked for and found; the tables otherwise.
  if (!exact || !BALL_solveExactLaunch(&at, target, time, &v)) BALL_tableLaunchVelocity(&at, target, spin, time, &v);
  b.ballFlags &= ~BALL_BF_HOLD;
  BALL_registerTouch(p, flags);
  b.touchRecord = 0;
  const float back = exact ? 0.0f : BALL_applyAutoBackspin(v.y, exactSpeedXZ(v));
  startFlight(v, spin, back, time, heading(p, BALL_NO_HEADING));
  b.speedXZ = exactSpeedXZ(v);
  Vec3 predicted{};
  if (correct && predictedAt(time, &predicted) && distXZ(predicted, *target) > 1.6f) {
    // Turn the launch by the angle between where it lands and where it should, and stretch it to reach.
    const float turn = MATH_atan2(target->x - at.x, target->z - at.z) - MATH_atan2(predicted.x - at.x, predicted.z - at.z);
    const float c = MATH_cos(turn), s = MATH_sin(turn);
    v = {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
    scaleToTarget(&v, *target, predicted);
    startFlight(v, spin, back, 30, heading(p, BALL_NO_HEADING));
    b.speedXZ = exactSpeedXZ(v);
  }
}

void BALL_kickFromTable(AiPlayer* p, const Vec3* target, int32_t time, float spin, float backspin, int32_t flags,
                        bool low) {
  if (!target) return;
  BallSim& b = g_ballSim;
  Vec3 v{};
  BALL_loftedLaunchVelocity(&b.livePos, target, time, spin, low, &v);
  b.retarget.target = *target;
  b.retarget.targetTick = time;
  b.ballFlags &= ~BALL_BF_HOLD;
  if (p) {
    BALL_registerTouch(p, flags);
    b.touchRecord = 0;
  }
  // The keeper's steered re-launch (0x2000) is predicted through the goal frame and the nets.
  const bool special = (flags & 0x2000) != 0;
  if (special) BALL_setSpecialKickFlag();
  startFlight(v, spin, backspin, time, heading(p, BALL_NO_HEADING));
  b.speedXZ = approxSpeedXZ(v);
  Vec3 predicted{};
  if (predictedAt(time, &predicted) && (special || distXZ(predicted, *target) > 8.0f)) {
    scaleToTarget(&v, *target, predicted);
    startFlight(v, spin, 0.0f, 30, heading(p, BALL_NO_HEADING));
    b.speedXZ = approxSpeedXZ(v);
  }
  if (special) BALL_clearSpecialKickFlag();
}

bool KICK_launchOrder(AiPlayer* p, const KickOrder* order) {
  if (!order) return false;
  BallSim& b = g_ballSim;
  switch (order->mode) {
    case KICKORDER_DEFLECTION: {
      BallDeflectRequest r = order->deflection.deflectRequest;
      const float h = order->deflection.deflectHeading;
      if (BALL_kickToPoint(p, &r, 0.0f, 1.0f, false, true, h, -1.0f)) return true;
      // Once more off the surface turned over.
      r.normal.y = -r.normal.y;
      return BALL_kickToPoint(p, &r, 0.0f, 1.0f, false, true, h, -1.0f);
    }
    case KICKORDER_TABLE:
      BALL_kickFromTable(p, &order->table.target, order->table.flightTime, order->table.spin, order->table.backspin, 2,
                         order->table.lowKick != 0);
      GK_reactToKick(p, order->table.spin, GK_KICK_LOW, 0.0f, 1.0f);
      return true;
    case KICKORDER_LAUNCHED:
    case KICKORDER_VELOCITY: {
      // The order's backspin multiplier stands in for the tunable during this kick only.
      Mirelin& db = Mirelin::Instance();
      const char* key = kAutoBackspinMultiplier.Key();
      const bool override = order->launched.backspinOn != 0;
      float kept = 0.0f;
      const bool had = db.GetFloatIf(key, &kept);
      if (override) db.SetFloat(key, order->launched.backspinMultiplier);
      if (order->mode == KICKORDER_LAUNCHED) {
        BALL_launchKick(p, &order->launched.target, order->launched.flightTime, order->launched.curl, 1, false, false);
      } else {
        Vec3 v{};
        BALL_apexLaunchVelocity(&b.livePos, &order->launched.target, order->launched.curl, order->launched.apex, false,
                                b.maxVelocityXZ, b.maxVelocityY, &v);
        BALL_kickWithVelocity(p, &v, order->launched.curl, 0.0f, 0, 1);
      }
      // Ball physics the pass's final fill asked for hold for this flight only.
      BALL_clearPhysicsOverride();
      if (override) {
        if (had)
          db.SetFloat(key, kept);
        else
          db.Remove(key);
      }
      GK_reactToKick(p, order->launched.curl, GK_KICK_DEAD_BALL, 0.0f, 1.0f);
      return true;
    }
    case KICKORDER_SHOT:
      return SHOT_take(p, order->shot.aimedHeading, 0, order->shot.power, order->shot.aimedHeading,
                       order->shot.keeperFlag);
    default:
      return false;
  }
}

// A timed kick re-aimed at its first bounce: the horizontal velocity becomes the ground launch that
// covers the rest of the way to the recorded target in the ticks left, capped as the timed kick itself;
// the bounce keeps its vertical speed. Nothing when no tick is left.
void BALL_retargetAfterBounce(Vec3* pos, BallRetarget* record, int32_t, int32_t ticksLeft, Vec3* vel) {
  if (pos == nullptr || record == nullptr || vel == nullptr || ticksLeft <= 0) return;
  Vec3 v{};
  BALL_groundLaunchVelocity(pos, &record->target, static_cast<float>(ticksLeft), 2.0f * g_ballSim.maxVelocityXZ, &v);
  vel->x = v.x;
  vel->z = v.z;
}

/*
 * Moves a ball through a scripted scene: it flies on a precomputed path, rests where it is held,
 * or follows a hand joint. The flight simulates a fixed number of ticks ahead into a table, and
 * reads between entries by a cursor that moves with time. Setting a position or velocity rebuilds
 * the table, using physics values shared by all flights. The controller advances its clock, reads
 * the sequence events passed in that window, turns them into kicks, holds, bounces or landings,
 * and then takes the ball's position from the flight or the carrier.
 */
#include "animation/cine_ball.h"

#include <algorithm>
#include <cmath>

#include "animation/actor_anim.h"
#include "animation/pose_math.h"
#include "animation/rotation.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"

// Heading 0 points along +z and a quarter turn along +x, which matches the MATH_atan2(dx, dz)
// order used by the kicks. The height is the centre's.
void MATH_pointAtHeadingXZ(const Vec3* centre, float distance, float heading, Vec3* out) {
  const float s = MATH_sin(heading), c = MATH_cos(heading);
  *out = {centre->x + s * distance, centre->y, centre->z + c * distance};
}

namespace Animation {

namespace {

struct Physics {
  float airXZ = 0.0f, airY = 0.0f, gravity = 0.0f, groundFriction = 0.0f, spinEffect = 0.0f, spinDecay = 0.0f;
  // Derived in SetPhysics so the kick solvers can raise the per-tick retention to a fractional
  // number of ticks. They must change together with the factors above.
  float lnAirXZ = 0.0f, lnAirY = 0.0f, lnGround = 0.0f, invAirY = 0.0f;
};
// Shared by every flight. Until SetPhysics runs, all values are zero: no drag, no gravity and no
// spin effect.
Physics g_physics;

constexpr Quat kIdentity = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Vec3 kUp = {0.0f, 1.0f, 0.0f};

float Clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

// (1 - a)^t from the stored logarithm.
float Retained(float ln, float t) { return std::exp(ln * t); }

// The distance covered in t ticks by a speed that keeps (1 - a) of itself each tick, per unit of
// starting speed; t itself when nothing is lost.
float Reach(float a, float ln, float t) { return a != 0.0f ? (1.0f - Retained(ln, t)) / a : t; }

// Rotates v as a row vector by the matrix of q.
Vec3 RotateByQuat(const Vec3& v, const Quat& q) {
  // q must be of unit length, or the result is scaled as well as turned. A quarter turn about +y
  // takes (1, 0, 0) to (0, 0, -1).
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  const float m[9] = {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z),        2.0f * (x * z - w * y),
                      2.0f * (x * y - w * z),        1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x),
                      2.0f * (x * z + w * y),        2.0f * (y * z - w * x),        1.0f - 2.0f * (x * x + y * y)};
  return {v.x * m[0] + v.y * m[3] + v.z * m[6], v.x * m[1] + v.y * m[4] + v.z * m[7],
          v.x * m[2] + v.y * m[5] + v.z * m[8]};
}

// Normalised linear blend the short way round.
Quat Nlerp(float t, const Quat& a, const Quat& b) {
  const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation, so b is negated when the dot product is negative; otherwise
  // the blend would go the long way round and could pass near zero length.
  const float s = dot >= 0.0f ? 1.0f : -1.0f;
  Quat r = {a.x + t * (s * b.x - a.x), a.y + t * (s * b.y - a.y), a.z + t * (s * b.z - a.z),
            a.w + t * (s * b.w - a.w)};
  QUAT_normalize(&r);
  return r;
}

// up x the unit horizontal direction of (x, z).
Vec3 RollAxis(float x, float z) {
  const float len = MATH_sqrt(x * x + z * z);
  // A ball without horizontal motion has no direction to normalise. This is the axis that motion
  // along +x would give.
  if (len == 0.0f) return {0.0f, 0.0f, -1.0f};
  const Vec3 d = {x / len, 0.0f, z / len};
  Vec3 axis;
  VEC3_cross(&kUp, &d, &axis);
  return axis;
}

Vec3 Scale(const Vec3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Surface {
  Vec3 normal, velocity;
  float scale, restitution, retention, heading;
  bool redirect;
};

// The braces fill Surface by position, so the order of the event's floats 3 to 12 and of the
// struct's members must stay in step.
Surface SurfaceOf(const SequenceEvent* e) {
  return {{e->Float(3), e->Float(4), e->Float(5)},
          {e->Float(6), e->Float(7), e->Float(8)},
          e->Float(9),
          e->Float(10),
          e->Float(11),
          e->Float(12),
          e->Flag()};
}

}  // namespace

// The two air factors and the ground friction are fractions lost per tick and must be below 1 for
// the logarithms to be finite. spinDecay is instead the fraction kept. Gravity is added to the
// upward speed, so a downward pull is negative. Paths already built keep the old values until
// their next rebuild.
void CineBallFlight::SetPhysics(float airXZ, float airY, float gravity, float groundFriction, float spinEffect,
                                float spinDecay) {
  Physics& p = g_physics;
  p.airXZ = airXZ;
  p.airY = airY;
  p.gravity = gravity;
  p.groundFriction = groundFriction;
  p.spinEffect = spinEffect;
  p.spinDecay = spinDecay;
  p.lnAirXZ = std::log(1.0f - airXZ);
  p.lnAirY = std::log(1.0f - airY);
  p.lnGround = std::log(1.0f - groundFriction);
  p.invAirY = airY != 0.0f ? 1.0f / airY : 0.0f;
}

void CineBallFlight::Init() {
  m_position = m_velocity = m_current = {0.0f, 0.0f, 0.0f};
  m_orientation = m_spinStep = kIdentity;
  m_spin = 0.0f;
  BuildPath();
}

// Steps position first and velocity after, one tick per entry; the closed forms in the kick
// solvers assume this order. The cursor returns to 0, so anything needed from the old path must be
// read before the call. Spin decays in a local copy, leaving m_spin unchanged.
void CineBallFlight::BuildPath() {
  const Physics& k = g_physics;
  m_cursor = 0.0f;
  Vec3 p = m_position, v = m_velocity;
  float spin = m_spin;
  for (int i = 0; i < kPathTicks; ++i) {
    m_path[i] = {p, v, static_cast<float>(i)};
    p = {p.x + v.x, p.y + v.y, p.z + v.z};
    // At height 0 or below, ground friction replaces drag and gravity, so a ball at exactly 0 with
    // no upward speed keeps rolling without sinking.
    if (p.y > 0.0f) {
      v.x -= k.airXZ * v.x;
      v.z -= k.airXZ * v.z;
      v.y -= k.airY * v.y;
      v.y += k.gravity;
    } else {
      v.x *= 1.0f - k.groundFriction;
      v.z *= 1.0f - k.groundFriction;
    }
    if (std::fabs(spin) > 0.005f) {
      v.x += k.spinEffect * spin * v.z;
      v.z -= k.spinEffect * spin * v.x;
    }
    spin *= k.spinDecay;
    if (p.y < 0.0f) {
      p.y = 0.0f;
      v.x *= 0.984375f;
      v.z *= 0.984375f;
      // The share of speed returned grows with the impact: falling at 2 gives g = 3 / 4 and a
      // rebound of 0.5625 * 2 = 1.125. A rebound under 0.05 is set to 0, which ends the bouncing.
      const float a = std::fabs(v.y);
      const float g = 1.5f * a / (1.0f + 1.5f * a);
      v.y = -g * g * v.y;
      if (v.y < 0.05f) v.y = 0.0f;
    }
  }
}

void CineBallFlight::Interpolate(Vec3* position, Vec3* velocity) const {
  int i = static_cast<int>(m_cursor);
  float f = m_cursor - static_cast<float>(i);
  if (i < 0) {
    i = 0;
    f = 0.0f;
  }
  // Entry i + 1 must exist, so a cursor at or past the last entry yields that entry exactly. Below
  // that, cursor 3.25 gives entry 3 plus a quarter of the step to entry 4.
  if (i >= kPathTicks - 1) {
    i = kPathTicks - 2;
    f = 1.0f;
  }
  const PathEntry& a = m_path[i];
  const PathEntry& b = m_path[i + 1];
  if (position != nullptr) {
    *position = {a.position.x + f * (b.position.x - a.position.x), a.position.y + f * (b.position.y - a.position.y),
                 a.position.z + f * (b.position.z - a.position.z)};
  }
  if (velocity != nullptr) {
    *velocity = {a.velocity.x + f * (b.velocity.x - a.velocity.x), a.velocity.y + f * (b.velocity.y - a.velocity.y),
                 a.velocity.z + f * (b.velocity.z - a.velocity.z)};
  }
}

void CineBallFlight::SetPosition(const Vec3* p) {
  m_position = *p;
  m_current = *p;
  BuildPath();
}

// The new velocity takes over at the ball's present point: the old path is read at the cursor
// before BuildPath overwrites it. m_spin must already hold its new value, since both the spin step
// and the path use it.
void CineBallFlight::SetVelocity(const Vec3* v) {
  m_velocity = *v;
  m_spinStep = ComputeSpinStep(v, m_spin);
  Interpolate(&m_position, nullptr);
  m_current = m_position;
  BuildPath();
}

void CineBallFlight::Advance(float dt) {
  m_cursor += dt;
  Vec3 v;
  Interpolate(&m_current, &v);
  m_position = m_current;
  UpdateOrientation(&m_current, &v);
  if (m_cursor >= static_cast<float>(kPathTicks - 1)) BuildPath();
}

void CineBallFlight::GetPosition(Vec3* out) const { Interpolate(out, nullptr); }

void CineBallFlight::GetVelocity(Vec3* out) const { Interpolate(nullptr, out); }

float CineBallFlight::GetSpeed() const {
  Vec3 v;
  Interpolate(nullptr, &v);
  return MATH_sqrt(Dot(v, v));
}

void CineBallFlight::KickGround(const Vec3* target, float ticks) {
  if (ticks <= 0.0f) {
    SetPosition(target);
    return;
  }
  // The launch point is where the current path has the ball, so a caller wanting another start
  // must call SetPosition first.
  Vec3 p;
  Interpolate(&p, nullptr);
  const float dx = target->x - p.x, dz = target->z - p.z;
  const float d = MATH_sqrt(dx * dx + dz * dz);
  const float h = MATH_atan2(dx, dz);
  // Friction shrinks each tick's step, so the first step is the distance divided by Reach. With
  // friction 0.5 and 2 ticks Reach is 1.5, and a distance of 30 needs speed 20: steps of 20 and
  // 10.
  const float u = d / Reach(g_physics.groundFriction, g_physics.lnGround, ticks);
  const Vec3 v = {MATH_sin(h) * u, 0.0f, MATH_cos(h) * u};
  SetVelocity(&v);
}

void CineBallFlight::KickLofted(const Vec3* target, float ticks, float spin) {
  if (ticks < 0.0f) return;
  if (ticks == 0.0f) {
    // No time to fly: the ball is put where it was to arrive.
    SetPosition(target);
    return;
  }
  const Physics& k = g_physics;
  m_spin = spin;
  Vec3 p;
  Interpolate(&p, nullptr);
  const float dx = target->x - p.x, dz = target->z - p.z;
  const float d = MATH_sqrt(dx * dx + dz * dz);
  const float h = MATH_atan2(dx, dz);
  float vy;
  if (k.airY != 0.0f) {
    // Solves BuildPath's vertical recurrence for the starting speed: with drag the speed tends to
    // gravity / airY, and only the difference from that decays.
    vy = ((target->y - p.y) * k.airY - ticks * k.gravity) / (1.0f - Retained(k.lnAirY, ticks)) + k.gravity * k.invAirY;
  } else {
    // Gravity acts after each step, so it adds up over ticks * (ticks - 1) / 2. With gravity -1, 3
    // ticks and equal heights, vy is 1 and the steps are 1, 0, -1.
    vy = (target->y - p.y - k.gravity * ticks * (ticks - 1.0f) * 0.5f) / ticks;
  }
  const float vh = d / Reach(k.airXZ, k.lnAirXZ, ticks);
  const Vec3 v = {MATH_sin(h) * vh, vy, MATH_cos(h) * vh};
  SetVelocity(&v);
}

void CineBallFlight::Kick(const Vec3* target, float ticks, bool ground, float spin) {
  if (ground) KickGround(target, ticks);
  else KickLofted(target, ticks, spin);
}

// Builds the per-update rotation for a launch. The axis lies across the direction of travel,
// tilted by sidespin, and the 1e-7 gives a still ball a direction to normalise.
Quat CineBallFlight::ComputeSpinStep(const Vec3* v, float spin) {
  const float len = MATH_sqrt((v->x + 1e-7f) * (v->x + 1e-7f) + v->z * v->z);
  const Vec3 dir = {(v->x + 1e-7f) / len, 0.0f, v->z / len};
  Vec3 axis;
  VEC3_cross(&kUp, &dir, &axis);
  const float tilt = spin * -4.36907f;
  if (tilt != 0.0f) {
    Quat q;
    QUAT_fromAxisAngle(&dir, Clamp(tilt, -0.25f, 0.25f), &q);
    axis = RotateByQuat(axis, q);
  }
  const float hs = MATH_sqrt(v->x * v->x + v->z * v->z);
  float w = 0.0f;
  // Passes only when v->y is positive, so a zero hs divides to infinity, which the clamp turns
  // into 0.8, and not into NaN.
  if (6.0f * v->y > hs) w = Clamp(0.8f * v->y / hs, 0.0f, 0.8f);
  w = Clamp(w * 0.16f, 0.0f, 0.7f);
  // Climb and spin add up to at most 0.4. Climbing at 1 with horizontal speed 2 gives 0.4 * 0.16 =
  // 0.064, spin 0.01 adds 0.02, and the step below becomes 0.094.
  w = Clamp(w + std::fabs(2.0f * spin), 0.0f, 0.4f);
  Quat step;
  QUAT_fromAxisAngle(&axis, w + 0.01f, &step);
  return step;
}

void CineBallFlight::UpdateOrientation(const Vec3* p, const Vec3* v) {
  const float h = MATH_sqrt(v->x * v->x + v->z * v->z);
  const Vec3 axis = RollAxis(v->x, v->z);
  if (h == 0.0f) {
    m_spinStep = kIdentity;
  } else if (p->y < 2.0f) {
    // Rolling: the spin follows the ground speed.
    float angle = h * 0.0740741f;
    while (angle > 2.0f) angle *= 0.5f;
    // Blending halfway on each update eases the airborne spin into the rolling one instead of
    // switching at once. The angle is in radians and is converted to turns here.
    Quat roll;
    QUAT_fromAxisAngle(&axis, -angle * MATH_INVTWOPI, &roll);
    m_spinStep = Nlerp(0.5f, m_spinStep, roll);
  } else if (m_spinStep.w > 0.9994f) {
    // w near 1 means the step hardly rotates. Each update then adds a little turn the same way as
    // rolling, until w falls to the threshold.
    Quat extra;
    QUAT_fromAxisAngle(&axis, -0.0003f, &extra);
    QUAT_multiply(&m_spinStep, &m_spinStep, &extra);
    QUAT_normalize(&m_spinStep);
  }
  // The step goes on the left of the accumulated orientation; swapping the operands would change
  // the axis it turns about. Normalising each time stops rounding errors from building up.
  QUAT_multiply(&m_orientation, &m_spinStep, &m_orientation);
  QUAT_normalize(&m_orientation);
}

void CineBallFlight::BounceOffSurface(const SequenceEvent* e) {
  const Surface s = SurfaceOf(e);
  Vec3 v;
  Interpolate(nullptr, &v);
  // Runs from the ball's centre to the contact point, given a unit normal. Spin moves that point,
  // so the impact speed u is taken there, relative to the moving surface.
  const Vec3 r = Scale(s.normal, -kCineBallRadius);
  Vec3 rxUp;
  VEC3_cross(&r, &kUp, &rxUp);
  const Vec3 spinVelocity = Scale(rxUp, 10.0f * m_spin);
  const Vec3 u = Sub(Sub(v, Scale(s.velocity, s.scale)), spinVelocity);
  const float d = Dot(u, s.normal);
  if (d > 0.0f) return;  // already leaving the surface
  const Vec3 t = Sub(u, Scale(s.normal, d));
  // Restitution acts along the normal and retention along the surface. With restitution 0.5 an
  // approach of d = -2 gains 3 and leaves at 1; retention 1 keeps the sliding speed and 0 takes
  // all of it away.
  Vec3 out = Sub(Sub(v, Scale(s.normal, (1.0f + s.restitution) * d)), Scale(t, 1.0f - s.retention));
  if (s.redirect) {
    const float hs = MATH_sqrt(out.x * out.x + out.z * out.z);
    out.x = hs * MATH_sin(s.heading);
    out.z = hs * MATH_cos(s.heading);
  }
  Vec3 rxT;
  VEC3_cross(&r, &t, &rxT);
  // Must come before SetVelocity, which builds the spin step and path from m_spin. Lost sliding
  // speed becomes spin, within 0.01 either way.
  m_spin = Clamp(m_spin - 0.0015f * (1.0f - s.retention) * rxT.y, -0.01f, 0.01f);
  SetVelocity(&out);
}

void CineBallFlight::LandOnSurface(const SequenceEvent* e) {
  const Surface s = SurfaceOf(e);
  Vec3 v;
  Interpolate(nullptr, &v);
  const Vec3 u = Sub(v, Scale(s.velocity, s.scale));
  // Only motion into the surface counts; a ball already moving away gets no rebound. Horizontally
  // the ball takes the surface's scaled velocity whatever it had before.
  const float d = std::min(Dot(u, s.normal), 0.0f);
  const Vec3 out = {s.scale * s.velocity.x,
                    v.y - (1.0f + s.restitution) * d * s.normal.y - (1.0f - s.retention) * (u.y - d * s.normal.y),
                    s.scale * s.velocity.z};
  SetVelocity(&out);
}

// ---------------------------------------------------------------- controller

void CineBallController::Init(CineBallFlight* flight) {
  *this = CineBallController{};
  m_flight = flight;
}

// Keeps only the flight pointer, without touching the flight's own state. The binding, mode and
// hold return to their defaults, so Bind is needed again.
void CineBallController::Reset() {
  CineBallFlight* flight = m_flight;
  Init(flight);
}

// The sequence is kept by pointer and must outlive its use here, while the vectors are copied.
// Setting m_pending makes Step read events even if an earlier hold is still running.
void CineBallController::Bind(const ScriptedSequence* sequence, float baseHeading, const Vec3* base, bool mirror,
                              const Vec3* carrierPosition, float carrierHeading, float time) {
  m_sequence = sequence;
  m_baseHeading = baseHeading;
  m_base = *base;
  m_ball = *base;
  m_mirror = mirror ? 1 : 0;
  m_carrierPosition = *carrierPosition;
  m_carrierHeading = carrierHeading;
  m_time = time;
  m_pending = 1;
}

namespace {

// An animated body as the carrier: its own joint transform.
class ActorCarrier : public CineBallCarrier {
 public:
  explicit ActorCarrier(ActorAnim* actor) : m_actor(actor) {}
  bool JointPoint(int32_t joint, const Vec3* localPoint, Vec3* outPoint) override {
    m_actor->GetJointTransform(joint, localPoint, outPoint, nullptr);
    return true;
  }

 private:
  ActorAnim* m_actor;
};

}  // namespace

void CineBallController::Advance(float dt, ActorAnim* actor) {
  if (actor == nullptr) {
    Step(dt, nullptr);
    return;
  }
  ActorCarrier carrier(actor);
  Step(dt, &carrier);
}

void CineBallController::Advance(float dt, CineBallCarrier& carrier) { Step(dt, &carrier); }

void CineBallController::Step(float dt, CineBallCarrier* carrier) {
  const float old = m_time;
  m_time += dt;
  // Runs before Read, so a kick or other event in the same window overrides the drop.
  if (m_holdTime > 0.0f) {
    m_holdTime -= dt;
    if (m_holdTime <= 0.0f && m_mode != kFlying && m_flight != nullptr) {
      // The hold is over: the ball drops from where it was held.
      const Vec3 still = {0.0f, 0.0f, 0.0f};
      m_flight->SetPosition(&m_ball);
      m_flight->SetVelocity(&still);
      m_mode = kFlying;
    }
  }
  // During a hold events are not looked at, unless a new binding has yet to find its first one.
  if (m_holdTime <= 0.0f || m_pending) Read(old, m_time);
  if (m_mode == kFlying) {
    if (m_flight != nullptr) {
      m_flight->Advance(dt);
      m_ball = m_flight->Current();
    }
  } else if ((m_mode == kLeftHand || m_mode == kRightHand) && carrier != nullptr) {
    Vec3 held;
    // If the carrier is absent or gives no point, the ball stays where it last was.
    if (carrier->JointPoint(m_mode == kLeftHand ? 11 : 17, &m_handOffset, &held)) {
      m_ball = held;
      // Paths stop at height 0 and not at the radius, so the joint's point is lowered to match
      // that convention.
      m_ball.y -= kCineBallRadius;
    }
  }
}

// Applies at most one kind of event per window, in the order kick, hold, bounce, land, hand.
// m_pending is cleared only once something is found.
void CineBallController::Read(float from, float to) {
  if (m_sequence == nullptr || m_flight == nullptr) return;
  const ScriptedSequence* s = m_sequence;
  const ScriptTrack* kick = s->FindLatestTrack(from, to);
  const SequenceEvent* hold = s->FindLatestEvent(54, from, to);
  const SequenceEvent* bounce = s->FindLatestEvent(55, from, to);
  const SequenceEvent* land = s->FindLatestEvent(56, from, to);
  const SequenceEvent* hand = s->FindLatestEvent(57, from, to);
  const SequenceEvent* otherHand = s->FindLatestEvent(58, from, to);
  if (kick == nullptr && hold == nullptr && bounce == nullptr && land == nullptr && hand == nullptr &&
      otherHand == nullptr)
    return;
  m_pending = 0;
  // A hold lasts from the event to its end tick, or from the end of this window when that is later.
  auto holdFor = [to](const SequenceEvent* e) {
    const float start = static_cast<float>(e->tick), end = static_cast<float>(e->v[0] & 0xFFFF);
    // For an event at tick 10 ending at 40, a window ending at 12 leaves 40 - 11 = 29 ticks, and
    // one ending at 10.5 leaves the full 30.
    return to - 1.0f > start ? end - (to - 1.0f) : end - start;
  };
  if (kick != nullptr) {
    m_holdTime = 0.0f;
    const float heading = SEQ_wrap(m_mirror ? m_baseHeading - kick->heading : m_baseHeading + kick->heading);
    Vec3 target;
    MATH_pointAtHeadingXZ(&m_base, kick->distance, heading, &target);
    target.y = m_base.y + kick->height;
    if (kick->startTick == kick->endTick) {
      m_flight->SetPosition(&target);
    } else {
      // While held, the ball is not moved by the flight, so the path must restart from m_ball
      // before Kick reads its launch point.
      m_flight->SetPosition(&m_ball);
      m_flight->Kick(&target, static_cast<float>(kick->endTick - kick->startTick), kick->ground, kick->spin);
    }
    m_mode = kFlying;
  } else if (hold != nullptr) {
    m_holdTime = holdFor(hold);
    m_mode = kHeld;
  } else if (bounce != nullptr) {
    m_holdTime = 0.0f;
    m_flight->BounceOffSurface(bounce);
    m_mode = kFlying;
  } else if (land != nullptr) {
    m_holdTime = 0.0f;
    m_flight->LandOnSurface(land);
    m_mode = kFlying;
  } else {
    const SequenceEvent* e = hand != nullptr ? hand : otherHand;
    m_holdTime = holdFor(e);
    // The offset's three 16-bit values sit in the event's second and third words.
    const float x = static_cast<int16_t>(e->v[1] & 0xFFFF) / 1024.0f;
    const float y = static_cast<int16_t>(e->v[1] >> 16) / 1024.0f;
    const float z = static_cast<int16_t>(e->v[2] & 0xFFFF) / 1024.0f;
    // Each value is signed in 1/1024 steps: 512 is 0.5 and 0xFE00 is -0.5. Mirroring flips z and
    // also swaps the hand below.
    m_handOffset = {x, y, m_mirror ? -z : z};
    // Event 57 means the left hand and 58 the right, exchanged when mirrored; 57 wins if both are
    // in the window.
    const bool left = (hand != nullptr) != (m_mirror != 0);
    m_mode = left ? kLeftHand : kRightHand;
  }
}

}  // namespace Animation

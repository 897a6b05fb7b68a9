// The prescribed run: the arc-straight-arc plan, its speed profile and the pose it gives each tick.
#include "ai/actions/instances/prescription.h"

#include <algorithm>
#include <cmath>

#include "ai/actions/interface.h"
#include "animation/canned_instance.h"
#include "animation/sequence_bank.h"
#include "animation/state_record.h"
#include "match/ball/ball.h"
#include "match/core/geometry.h"

namespace {

constexpr float kLargest = 3.4028235e38f;
constexpr float kTiny = 0.001f;

// Registers the instance size during static initialisation. The constructor names the constant so
// that it counts as used.
const size_t g_blockSize = Animation::SEQ_registerInstanceSize(sizeof(PlayerPrescription));

float wrap(float a) { return ANGLE_wrap(a); }
// Rounding can give exactly 1 for a tiny negative input, which signedTurn has to catch.
float wrap01(float a) { return a - std::floor(a); }
Vec3 dir(float h) { return {MATH_sin(h), 0.0f, MATH_cos(h)}; }
Vec3 along(const Vec3& from, float distance, float h) {
  const Vec3 d = dir(h);
  return {from.x + d.x * distance, from.y, from.z + d.z * distance};
}

// The turn with the sign's direction (+1: the heading grows) from heading a to heading b, in (-1, 1).
float signedTurn(float a, float b, int32_t sign) {
  // From 0.9 to 0.1 the growing turn is 0.2 and the shrinking one -0.8. A result just under a full
  // turn is rounding noise around no turn at all, and is zeroed so the run does not circle once
  // for nothing.
  float t = wrap01(sign > 0 ? b - a : a - b);
  if (t > 1.0f - 1.0e-5f) t = 0.0f;
  return sign > 0 ? t : -t;
}

// A circle of a run at point p, heading h, speed v, turning with sign.
PrescriptionArc circleAt(const Vec3& p, float h, float v, int32_t sign) {
  PrescriptionArc a{};
  a.isArc = 1;
  a.turnsLeft = sign < 0 ? 1 : 0;
  a.speed = v;
  // The turn rate is in turns per tick, so one circle takes 1 / rate ticks and has a circumference
  // of v / rate. Speed 5 at 0.01 turns per tick gives 500 around and a radius of about 79.6.
  a.radius = v / (PRESCRIPTION_turnRate(v) * MATH_TWOPI);
  a.centre = along(p, a.radius, h + static_cast<float>(sign) * 0.25f);
  return a;
}

int32_t signOf(const PrescriptionArc& a) { return a.turnsLeft ? -1 : 1; }

// The arc's turn, length and time once its turn is known; the start angle from the heading at its start.
void finishArc(PrescriptionArc* a, float startHeading, float turn) {
  a->turn = turn;
  // The angle from the centre out to the start point, opposite to the direction in which circleAt
  // placed the centre. With heading 0 and sign +1 the centre lies at +0.25, so the start is seen
  // from it at -0.25.
  a->startAngle = wrap(startHeading - static_cast<float>(signOf(*a)) * 0.25f);
  a->length = std::fabs(turn) * MATH_TWOPI * a->radius;
  a->time = std::fabs(turn) / PRESCRIPTION_turnRate(a->speed);
}

// The point and movement heading at fraction f of an arc.
void onArc(const PrescriptionArc& a, float f, Vec3* pos, float* heading) {
  const float angle = a.startAngle + a.turn * f;
  *pos = along(a.centre, a.radius, angle);
  *heading = wrap(angle + static_cast<float>(signOf(a)) * 0.25f);
}

}  // namespace

PlayerPrescription::PlayerPrescription(Animation::MoveGroupSequence* group, Animation::SequenceBank* sequenceBank,
                                       void* argument)
    : facingArgument(argument), moveGroup(group), bank(sequenceBank) {
  (void)g_blockSize;
}

// The name is hashed once, on the first call. PRESCRIPTION_asInstance compares this id before its
// cast, so it must stay unique to this class.
uint32_t PlayerPrescription::StaticTypeId() {
  static const uint32_t id = Animation::SEQ_typeHash("PlayerPrescription");
  return id;
}

PlayerPrescription* PRESCRIPTION_asInstance(Animation::SequenceInstance* instance) {
  return instance != nullptr && instance->TypeId() == PlayerPrescription::StaticTypeId()
             ? static_cast<PlayerPrescription*>(instance)
             : nullptr;
}

float PlayerPrescription::SpeedLimit(float moveTurn) const {
  const float group = moveGroup != nullptr ? moveGroup->GetMaxSpeed(moveTurn) : maxSpeed;
  return std::min(group, maxSpeed);
}

// Without a move group the rate is 0, and the phase then moves only by phaseCorrection.
float PlayerPrescription::PhaseRate(float moveTurn, float v) const {
  return moveGroup != nullptr ? moveGroup->GetCycleRate(moveTurn, std::max(v, 0.0f)) : 0.0f;
}

// Plans in a frame whose origin is the start point; Start later supplies the world offset, so it
// has to come after Plan. A time of 0 or less leaves the duration free. On failure valid is 0, and
// Advance then holds the body still.
bool PlayerPrescription::Plan(const PrescriptionPose& from, const PrescriptionPose& to, float distance, float heading,
                              float time, uint8_t mode) {
  start = from;
  target = to;
  // Below 0.1 the start heading is replaced by the one to the target, so a nearly standing body
  // does not begin with an arc away from it.
  if (start.speed < 0.1f) start.moveHeading = heading;
  targetDistance = distance;
  targetHeading = heading;
  faceMode = mode;
  facingMode = mode;
  elapsed = 0.0f;
  valid = Solve(time) ? 1 : 0;
  return valid != 0;
}

// Finds the path first, then the speed profile of its straight, then the segment times and the
// phase sum, each step reading the results of the one before. Both arcs run at constant speed, so
// all speed change happens on the straight.
bool PlayerPrescription::Solve(float time) {
  const float vs = start.speed, ve = target.speed;
  const Vec3 origin{0.0f, 0.0f, 0.0f};
  const Vec3 end = along(origin, targetDistance, targetHeading);
  const float ballHeight = std::max(g_ballSim.livePos.y, BALL_getPeakHeight());
  bool simple = targetDistance < 10.0f || (vs == 0.0f && ve == 0.0f);
  // Slow runs under a low ball may skip the arcs: either below 48 in distance, or below 160 when
  // the facing changes by less than 10 degrees (1/36 turn) and the target lies more than 170
  // degrees (0.4722 turn) from the facing, which is a run straight backwards.
  if (!simple && vs < 2.1f && ve < 2.1f && ballHeight < 48.0f) {
    simple = targetDistance < 48.0f ||
             (targetDistance < 160.0f && std::fabs(wrap(start.facing - target.facing)) < 1.0f / 36.0f &&
              std::fabs(wrap(targetHeading - start.facing)) > 0.4722222f);
  }
  // Cleared arcs have isArc and time 0, which makes PoseAt stay on the straight from start to end.
  if (simple) {
    arc1 = PrescriptionArc{};
    arc2 = PrescriptionArc{};
    arc1.speed = vs;
    arc2.speed = ve;
    arc2.centre = end;
    straight = PrescriptionStraight{};
    straight.heading = targetHeading;
    straight.length = targetDistance;
  } else {
    // The shortest of the four combinations of turn directions whose tangent exists.
    float best = kLargest;
    for (int32_t s1 = 1; s1 >= -1; s1 -= 2) {
      for (int32_t s2 = 1; s2 >= -1; s2 -= 2) {
        PrescriptionArc a = circleAt(origin, start.moveHeading, vs, s1);
        PrescriptionArc b = circleAt(end, target.moveHeading, ve, s2);
        const float dx = b.centre.x - a.centre.x, dz = b.centre.z - a.centre.z;
        const float d = MATH_sqrt(dx * dx + dz * dz);
        // Signed radius difference: radii 30 and 20 give 10 in size when both arcs turn the same
        // way and 50 when they turn opposite ways. The tangent needs centres at least that far
        // apart, so at distance 40 only the same-way pairs remain, with a straight of sqrt(1600 -
        // 100), about 38.7.
        const float k = a.radius * static_cast<float>(s1) - b.radius * static_cast<float>(s2);
        float h = start.moveHeading, l = 0.0f;
        if (d < 1.0e-4f) {
          // Coinciding centres work only with matching radii. The heading then stays at its start
          // value, the straight has no length and the second arc makes the whole turn.
          if (std::fabs(k) > 1.0e-4f) continue;
        } else {
          if (std::fabs(k) > d) continue;
          l = MATH_sqrt(std::max(d * d - k * k, 0.0f));
          // The centre line's heading, corrected for the radii. With k = 0 the second arctangent
          // is 0.25 and the straight runs parallel to the centre line.
          h = wrap(MATH_atan2(dx, dz) + 0.25f - MATH_atan2(l, k));
        }
        finishArc(&a, start.moveHeading, signedTurn(start.moveHeading, h, s1));
        finishArc(&b, h, signedTurn(h, target.moveHeading, s2));
        const float total = a.length + l + b.length;
        // On equal lengths the earlier combination stays, so a growing heading is preferred.
        if (total < best) {
          best = total;
          arc1 = a;
          arc2 = b;
          straight = PrescriptionStraight{};
          straight.heading = h;
          straight.length = l;
        }
      }
    }
    if (best == kLargest) return false;
  }
  straight.startSpeed = vs;
  // The limit for the whole straight is taken at the facing offset of the arrival, the same offset
  // SumPhase uses after the first arc.
  straight.maxSpeed = std::max(SpeedLimit(wrap(target.facing - target.moveHeading)), 0.0f);

  // -1 tells SolveProfile that the time is free. Otherwise the straight gets what the arcs leave:
  // 60 ticks with arcs of 12 and 18 leave 30. Arcs that alone take too long mean no plan.
  float straightTime = -1.0f;
  if (time > 0.0f) {
    straightTime = time - arc1.time - arc2.time;
    if (straightTime < 0.0f) return false;
  }
  if (!SolveStraight(straightTime)) return false;

  // Needs the solved straight times. Arcs of 12 and 18 around a straight of 5 + 20 + 5 start at 0,
  // 12 and 42 and end at 60.
  segmentStart[0] = 0.0f;
  segmentStart[1] = arc1.time;
  segmentStart[2] = arc1.time + straight.time1 + straight.cruiseTime + straight.time2;
  totalTime = segmentStart[2] + arc2.time;
  SumPhase();
  return true;
}

// Stores the distances at the end of the first ramp and of the cruise, from which PoseAt continues
// without summing earlier parts again.
bool PlayerPrescription::SolveStraight(float ts) {
  if (!SolveProfile(ts)) return false;
  PrescriptionStraight& s = straight;
  s.distance1 = s.startSpeed * s.time1 + 0.5f * s.accel1 * s.time1 * s.time1;
  s.distance2 = s.distance1 + s.cruiseSpeed * s.cruiseTime;
  return true;
}

// Splits the straight into ramp, cruise and ramp. A negative ts asks for a run at up to the top
// speed; otherwise the three times must add up to ts.
bool PlayerPrescription::SolveProfile(float ts) {
  PrescriptionStraight& s = straight;
  const float vs = s.startSpeed, ve = target.speed, vmax = s.maxSpeed, len = s.length;
  const float a = kRampAccel;
  s.accel1 = s.time1 = s.cruiseTime = s.accel2 = s.time2 = 0.0f;
  s.cruiseSpeed = vs;
  if (ts < 0.0f) {
    if (len <= 0.0f) return true;  // nothing to run: the speed stays
    const float sign = ve > vs ? 1.0f : -1.0f;
    // The distance needed to get from vs to ve at the normal ramp. A shorter straight takes one
    // steeper ramp instead.
    const float single = (ve * ve - vs * vs) / (2.0f * a * sign);
    auto singleRamp = [&]() {
      // From ve^2 = vs^2 + 2 acc len. Speeds 2 to 4 over 30 give 0.2 and 10 ticks. With equal
      // speeds the time is len / vs, and with both at zero the body would never arrive, so the
      // profile fails.
      const float acc = (ve * ve - vs * vs) / (2.0f * len);
      s.accel1 = acc;
      s.time1 = std::fabs(acc) > 1.0e-6f ? (ve - vs) / acc : (vs > 0.0f ? len / vs : 0.0f);
      s.cruiseSpeed = ve;
      return vs > 0.0f || ve > 0.0f;
    };
    if (len < single || vmax < 0.01f) return singleRamp();
    // Each ramp's sign depends on its end's side of vmax, so a start above the limit brakes down
    // to it.
    const float a1 = vs <= vmax ? a : -a;
    const float a2 = ve <= vmax ? -a : a;
    const float d1 = (vmax * vmax - vs * vs) / (2.0f * a1);
    const float d2 = (ve * ve - vmax * vmax) / (2.0f * a2);
    // Both ramps fit, and the rest is run at vmax. With a ramp of 0.25, standing ends and vmax 5,
    // each ramp covers 50, so a length of 150 leaves 50, or 10 ticks, of cruise.
    if (d1 + d2 <= len + kTiny) {
      s.accel1 = a1;
      s.time1 = (vmax - vs) / a1;
      s.cruiseSpeed = vmax;
      s.cruiseTime = std::max(len - d1 - d2, 0.0f) / vmax;
      s.accel2 = a2;
      s.time2 = (ve - vmax) / a2;
    } else {
      // The two ramps meet before the top speed: t1 from vs t1 + a1 t1^2 / 2 + (ve^2 - (vs + a1 t1)^2) / (2 a2) = len.
      float r[2];
      const int32_t n = MATH_solveQuadratic(a1 * 0.5f - a1 * a1 / (2.0f * a2), vs - vs * a1 / a2,
                                            (ve * ve - vs * vs) / (2.0f * a2) - len, &r[0], &r[1]);
      bool found = false;
      for (int32_t i = 0; i < n && !found; ++i) {
        const float t1 = r[i];
        const float t2 = (ve - (vs + a1 * t1)) / a2;
        // Roots slightly below zero pass as rounding and are clamped below. A clearly negative
        // time on either ramp rejects the root.
        if (t1 < -kTiny || t2 < -kTiny) continue;
        s.accel1 = a1;
        s.time1 = std::max(t1, 0.0f);
        s.cruiseSpeed = vs + a1 * s.time1;
        s.accel2 = a2;
        s.time2 = std::max(t2, 0.0f);
        found = true;
      }
      if (!found) return singleRamp();
    }
  } else {
    // In time ts: the signs of the two ramps in the order (-, -), (-, +), (+, -), (+, +); the cruise speed
    // vc solves len = (vc^2 - vs^2) / (2 a1) + vc tc + (ve^2 - vc^2) / (2 a2) with tc = ts - t1 - t2.
    static const float kSigns[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}};
    bool found = false;
    // The first sign pair and root that meet every limit win. With a ramp of 0.25, standing ends,
    // length 75 and ts 40, the pair (+, -) gives 2.5 and 7.5. The first has ramps of 10 and a
    // cruise of 20 ticks; the second would need a cruise of -20 and is dropped.
    for (int32_t c = 0; c < 4 && !found; ++c) {
      const float a1 = a * kSigns[c][0], a2 = a * kSigns[c][1];
      float r[2];
      const int32_t n = MATH_solveQuadratic(-0.5f / a1 + 0.5f / a2, ts + vs / a1 - ve / a2,
                                            -vs * vs / (2.0f * a1) + ve * ve / (2.0f * a2) - len, &r[0], &r[1]);
      for (int32_t i = 0; i < n && !found; ++i) {
        const float vc = r[i];
        const float t1 = (vc - vs) / a1, t2 = (ve - vc) / a2, tc = ts - t1 - t2;
        // A ramp of no length is kept (a run at one speed throughout).
        if (t1 < -kTiny || tc < -kTiny || t2 < -kTiny || vc < 0.0f || vc > vmax + kTiny) continue;
        s.accel1 = a1;
        s.time1 = std::max(t1, 0.0f);
        s.cruiseSpeed = vc;
        s.cruiseTime = std::max(tc, 0.0f);
        s.accel2 = a2;
        s.time2 = std::max(t2, 0.0f);
        found = true;
      }
    }
    if (!found) return false;
  }
  return true;
}

// Estimates the stride phase gained over the run, taking each ramp at its mean speed. The first
// arc uses the start's facing offset and everything after it the target's.
void PlayerPrescription::SumPhase() {
  const float startTurn = wrap(start.facing - start.moveHeading);
  const float endTurn = wrap(target.facing - target.moveHeading);
  const PrescriptionStraight& s = straight;
  const float v1 = s.startSpeed + s.accel1 * s.time1;
  float sum = PhaseRate(startTurn, arc1.speed) * arc1.time;
  sum += PhaseRate(endTurn, (s.startSpeed + v1) * 0.5f) * s.time1;
  sum += PhaseRate(endTurn, s.cruiseSpeed) * s.cruiseTime;
  sum += PhaseRate(endTurn, s.cruiseSpeed + s.accel2 * s.time2 * 0.5f) * s.time2;
  sum += PhaseRate(endTurn, arc2.speed) * arc2.time;
  phaseSum = sum;
  // Arrive in step: the difference is spread over the run, never more than one stride backwards.
  float d = wrap(target.phase - wrap01(start.phase + sum));
  // A small lag is corrected backwards, a larger one forwards: -0.2 stays, while -0.4 becomes 0.6.
  if (d < -0.35f) d += 1.0f;
  phaseCorrection = totalTime > 0.0f ? d / totalTime : 0.0f;
}

// Times outside the plan are clamped, so the end pose holds after the run. The plan is flat, and
// the height comes from the offset alone.
void PlayerPrescription::PoseAt(float t, Vec3* outPosition, float* outMoveHeading, float* outSpeed) const {
  t = std::clamp(t, 0.0f, totalTime);
  Vec3 pos{};
  float h = straight.heading, v = straight.startSpeed;
  const Vec3 origin{0.0f, 0.0f, 0.0f};
  // Where the straight starts: the end of the first arc (the start point without one).
  Vec3 from = origin;
  if (arc1.isArc) {
    float unused;
    onArc(arc1, 1.0f, &from, &unused);
  }
  if (t < segmentStart[1] && arc1.isArc) {
    onArc(arc1, arc1.time > 0.0f ? t / arc1.time : 1.0f, &pos, &h);
    v = arc1.speed;
  } else if (t < segmentStart[2] || !arc2.isArc) {
    const PrescriptionStraight& s = straight;
    const float tau = std::max(t - segmentStart[1], 0.0f);
    float d;
    if (tau < s.time1) {
      d = s.startSpeed * tau + 0.5f * s.accel1 * tau * tau;
      v = s.startSpeed + s.accel1 * tau;
    } else if (tau < s.time1 + s.cruiseTime) {
      d = s.distance1 + s.cruiseSpeed * (tau - s.time1);
      v = s.cruiseSpeed;
    } else {
      // Capped so that rounding at the end cannot run the ramp past its planned distance.
      const float t2 = std::min(tau - s.time1 - s.cruiseTime, s.time2);
      d = s.distance2 + s.cruiseSpeed * t2 + 0.5f * s.accel2 * t2 * t2;
      v = s.cruiseSpeed + s.accel2 * t2;
    }
    pos = along(from, d, s.heading);
    h = s.heading;
  } else {
    onArc(arc2, arc2.time > 0.0f ? (t - segmentStart[2]) / arc2.time : 1.0f, &pos, &h);
    v = arc2.speed;
  }
  *outPosition = {pos.x + offset.x, offset.y, pos.z + offset.z};
  *outMoveHeading = h;
  *outSpeed = std::max(v, 0.0f);
}

// Reads elapsed, moveHeading, speed and the root position, so Advance must update them first.
float PlayerPrescription::FacingAt(float dt) {
  const float startTurn = wrap(start.facing - start.moveHeading);
  const float endTurn = wrap(target.facing - target.moveHeading);
  auto blend = [&](float diff) {
    // Turning takes 50 ticks per full turn, so 0.2 of a turn takes 10, but no longer than the run
    // itself.
    const float span = std::min(std::fabs(diff) * 50.0f, totalTime);
    return span > 0.0f ? std::min(elapsed / span, 1.0f) : 1.0f;
  };
  switch (facingMode) {
    // Blends the facing offset from the movement heading, so the body keeps turning with the arcs.
    case 0: {
      const float diff = wrap(endTurn - startTurn);
      return wrap(moveHeading + startTurn + diff * blend(diff));
    }
    // Blends between the two absolute facings, whatever way the body moves.
    case 1: {
      const float diff = wrap(target.facing - start.facing);
      return wrap(start.facing + diff * blend(diff));
    }
    case 2: {
      const float diff = wrap(target.facing - facing);
      float goal;
      // The step below is 0.02 turns per tick, so 0.3 of a turn needs 15 ticks. Once the time left
      // drops under that, the target facing takes over from the ball or the run direction.
      if (totalTime - elapsed < std::fabs(diff) * 50.0f) {
        goal = target.facing;
      } else if (speed < 4.63f) {
        goal = MATH_atan2(g_ballSim.livePos.x - m_rootState[0], g_ballSim.livePos.z - m_rootState[2]);
      } else {
        goal = moveHeading;
      }
      return AIMATH_approachAngle(facing, goal, 0.02f * dt);
    }
    default: return facingCallback != nullptr ? facingCallback(facingArgument, this) : facing;
  }
}

// The given heading is ignored: facing and movement heading come from the planned start pose.
void PlayerPrescription::Start(const float rootState[3], float) {
  elapsed = 0.0f;
  offset = {rootState[0], rootState[1], rootState[2]};
  m_rootState[0] = rootState[0];
  m_rootState[1] = rootState[1];
  m_rootState[2] = rootState[2];
  facing = start.facing;
  m_heading = facing;
  moveHeading = start.moveHeading;
  speed = start.speed;
  phase = start.phase;
}

void PlayerPrescription::Advance(float dt) {
  if (!valid) {
    speed = 0.0f;
    return;
  }
  elapsed += dt;
  Vec3 pos{};
  // The pose comes from the total elapsed time, not from the previous position, so errors do not
  // build up. Facing and phase do build on their last values and must follow it in this order.
  PoseAt(elapsed, &pos, &moveHeading, &speed);
  m_rootState[0] = pos.x;
  m_rootState[1] = pos.y;
  m_rootState[2] = pos.z;
  facing = FacingAt(dt);
  m_heading = facing;
  phase = wrap01(phase + (PhaseRate(wrap(facing - moveHeading), speed) + phaseCorrection) * dt);
}

// Moves the plan's offset by the same amount as the root, or the next Advance would jump back. The
// difference must be taken while m_rootState still holds the old root: from x 10 to 12 adds 2.
void PlayerPrescription::SetRootState(const float rootState[3]) {
  offset.x += rootState[0] - m_rootState[0];
  offset.y += rootState[1] - m_rootState[1];
  offset.z += rootState[2] - m_rootState[2];
  SequenceInstance::SetRootState(rootState);
}

// Not a countdown: 0 without a valid plan or with elapsed within half a tick of the end, kLargest
// otherwise.
float PlayerPrescription::TimeLeft() const {
  return valid && std::fabs(totalTime - elapsed) >= 0.5f ? kLargest : 0.0f;
}

float PlayerPrescription::BlendOut() const {
  return successorClip != nullptr ? static_cast<float>(successorClip->motion.blendTicks) : 0.0f;
}

// A successor clip of kind 1 comes first. Otherwise the move group goes on at the current speed
// and phase, so the stride does not restart. With neither, out stays empty.
void PlayerPrescription::Successor(Animation::InstanceRef* out) {
  out->Reset();
  if (successorClip != nullptr && successorClip->GetKind() == 1) {
    Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(
        out, static_cast<Animation::CannedSequence*>(successorClip), 1.0f, 0.0f, false);
    return;
  }
  if (moveGroup != nullptr)
    Animation::SEQ_makeInstance<Animation::MoveGroupInstance>(out, moveGroup, wrap(moveHeading - facing), speed, phase);
}

void PlayerPrescription::Sample(Animation::PoseHandle* poseHandle, Animation::ActorAnimHandleList* handleCache,
                                int32_t flags) {
  if (moveGroup == nullptr) return;
  // Without a valid plan the group is sampled at zero speed and phase.
  if (!valid) {
    moveGroup->SampleAt(0.0f, poseHandle, 0.0f, 0.0f, 0.0f, handleCache, flags);
    return;
  }
  moveGroup->SampleAt(moveHeading, poseHandle, speed, phase, wrap(facing - moveHeading), handleCache, flags);
}

// Only the primary handle is ever written; the secondary is left as the caller had it.
bool PlayerPrescription::GetHandles(uint32_t* primary, uint32_t*) const {
  if (moveGroup == nullptr) return false;
  *primary = moveGroup->Handle();
  return true;
}

void PlayerPrescription::WriteState(uint8_t** cursor, int32_t* byteCount) {
  if (moveGroup != nullptr) Animation::STATE_writeMoveGroup(cursor, byteCount, moveGroup, speed, phase, facing, moveHeading);
}

// The answer comes from the move group alone, so an instance without one reports no bank in use.
bool PlayerPrescription::UsesBank(const Animation::SequenceBank* b) const {
  return moveGroup != nullptr && moveGroup->GetBank() == b;
}

// The pass evaluator's targets that follow power, aim and the carrier's skills rather than a receiver:
// the lob, the six crosses, the clearance and the pass to the set play's player. Their shapes come from
// the user keys, whole feet that x 16 gives pitch units.

#include <cmath>
#include <initializer_list>

#include "ai/defence/chase.h"
#include "ai/kicks/ball/kick_solver.h"
#include "ai/kicks/passing/pass_evaluator.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/players.h"

namespace {

// Feet to pitch units.
constexpr float kFoot = 16.0f;

// The keys are read through feet() at each use, so values in this table stay in whole feet and
// must not be mixed directly with pitch units.
Tunable<int32_t> kMinUserLobHeight{"MIN_USER_LOB_HEIGHT"};
Tunable<int32_t> kMaxUserLobHeight{"MAX_USER_LOB_HEIGHT"};
Tunable<int32_t> kMinUserCrossDist{"MIN_USER_CROSS_DIST"};
Tunable<int32_t> kMaxUserCrossDist{"MAX_USER_CROSS_DIST"};
// The ground and low crosses start from one base length each and ignore the power; the high
// crosses use the minimum and maximum above.
Tunable<int32_t> kBaseGroundCrossDist{"BASE_USER_GROUNDCROSS_DIST"};
Tunable<int32_t> kBaseGroundEarlyCrossDist{"BASE_USER_GROUNDEARLYCROSS_DIST"};
Tunable<int32_t> kBaseLowCrossDist{"BASE_USER_LOWCROSS_DIST"};
Tunable<int32_t> kBaseLowEarlyCrossDist{"BASE_USER_LOWEARLYCROSS_DIST"};
Tunable<int32_t> kMinCrossHeight{"MIN_USER_CROSS_HEIGHT"};
Tunable<int32_t> kMaxCrossHeight{"MAX_USER_CROSS_HEIGHT"};
Tunable<int32_t> kMinLowCrossHeight{"MIN_USER_LOWCROSS_HEIGHT"};
Tunable<int32_t> kMaxLowCrossHeight{"MAX_USER_LOWCROSS_HEIGHT"};
Tunable<int32_t> kMinGroundCrossHeight{"MIN_USER_GROUNDCROSS_HEIGHT"};
Tunable<int32_t> kMaxGroundCrossHeight{"MAX_USER_GROUNDCROSS_HEIGHT"};
Tunable<int32_t> kMinUserClearanceDist{"MIN_USER_CLEARANCE_DIST"};
Tunable<int32_t> kMaxUserClearanceDist{"MAX_USER_CLEARANCE_DIST"};
Tunable<int32_t> kMinUserClearanceHeight{"VARBIND_MIN_USER_CLEARANCE_HEIGHT"};
Tunable<int32_t> kMaxUserClearanceHeight{"MAX_USER_CLEARANCE_HEIGHT"};

float feet(const Tunable<int32_t>& t) { return static_cast<float>(t.Get()) * kFoot; }
float clampf(float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; }
// Zero counts as positive, so a kick from x = 0 still gets a wing and never a factor of 0.
float signOf(float x) { return x < 0.0f ? -1.0f : 1.0f; }

Vec3 along(const Vec3& from, float d, float heading) {
  Vec3 out = from;
  MATH_pointAtHeading(&from, d, heading, &out);
  // Targets lie on the ground even when the starting point, such as a player's position, has a
  // height.
  out.y = 0.0f;
  return out;
}

// The lofted flight's ticks from the ball up to the apex and down to the ground; 0 when the solver has
// no answer (a caller's floor then holds).
int32_t loftedTicks(float apex) {
  // The climb starts at the ball's present height, so a ball already in the air gives a different
  // time for the same apex. Fractions of a tick are dropped.
  const float t = BALL_flightTimeOverApex(g_ballSim.livePos.y, apex, 0.0f);
  return t > 0.0f ? static_cast<int32_t>(t) : 0;
}

// The cross kinds' power: a little weaker up to 0.8, then rising faster.
float crossPower(float p) { return p >= 0.8f ? (p - 0.8f) * 1.4f + 0.72f : p * 0.9f; }

// The carrier's team-mate nearest the point, and his time to reach it.
float partnerTimeTo(const AiPlayer* carrier, const Vec3& point) {
  const AiTeam* t = carrier->team;
  const AiPlayer* best = nullptr;
  float bestDistance = 0.0f;
  for (int32_t i = 0; t != nullptr && i < TEAM_countedPlayers(t); ++i) {
    const AiPlayer* p = t->players[i];
    if (p == nullptr || p == carrier) continue;
    const float d = MATH_sqrt(MATH_distSqXZ(p->Position(), &point));
    if (best == nullptr || d < bestDistance) {
      best = p;
      bestDistance = d;
    }
  }
  // With no team-mate the time is 0, which TargetCross reads as a partner who is already there, so
  // the cross is not floated higher.
  if (best == nullptr) return 0.0f;
  return CHASE_timeToReach(best, bestDistance, ANGLE_headingXZ(best->Position(), &point), 9.0f);
}

// An opponent within 160 of the ball stands within 15 degrees of the direction.
bool blockedNearBall(const AiPlayer* carrier, float direction) {
  const AiTeam* them = carrier->team != nullptr ? carrier->team->opponent : nullptr;
  const Vec3& ball = g_ballSim.livePos;
  for (int32_t i = 0; them != nullptr && i < TEAM_countedPlayers(them); ++i) {
    const AiPlayer* o = them->players[i];
    if (o == nullptr) continue;
    float d = 0.0f, h = 0.0f;
    MATH_distAndHeadingXZ(&ball, o->Position(), &d, &h);
    // The distance is taken from the ball, not from the carrier. The wrap keeps the comparison
    // right where headings pass the end of a turn; 0.04167 turn is 15 degrees.
    if (d < 160.0f && std::fabs(ANGLE_wrap(h - direction)) < 0.04167f) return true;
  }
  return false;
}

// The side's own goal line: side 0 defends -z.
float ownGoalLineZ(const AiPlayer* p) {
  // A player without a team is treated as side 0.
  return (p->team != nullptr && p->team->side == 1 ? 1.0f : -1.0f) * g_fieldGeometry.halfLength;
}

}  // namespace

// The linear place of a distance between the two cross keys, held to 0..1. Testing both ends first
// also keeps equal keys from reaching the division.
float PassEvaluator::CrossDistanceFraction(float distance) const {
  const float lo = feet(kMinUserCrossDist), hi = feet(kMaxUserCrossDist);
  if (distance >= hi) return 1.0f;
  if (distance <= lo) return 0.0f;
  return (distance - lo) / (hi - lo);
}

namespace {

// The power whose lob covers the distance: bisection on the lob curve between min and max.
float inverseLobCurve(float distance, float max, float min) {
  // The ends are answered directly, so the search only runs for a distance strictly between min
  // and max. It relies on curve 20 rising with the power.
  if (distance >= max) return 1.0f;
  if (distance <= min) return 0.0f;
  float lo = 0.0f, hi = 1.0f, p = 0.5f;
  for (int32_t i = 0; i < 20; ++i) {
    p = (lo + hi) * 0.5f;
    const float reach = min + AIMATH_evalCurve(20, p) * (max - min);
    // Close enough is one foot of reach. Otherwise the interval halves each pass and is 1/128,
    // below 0.01, on the eighth, so the limit of 20 passes is never what ends the loop.
    if (std::fabs(reach - distance) < 16.0f || hi - lo <= 0.01f) break;
    if (reach < distance) lo = p;
    else hi = p;
  }
  return p;
}

}  // namespace

// Inverts the basic distance formula of TargetLob and must use the same curve and the same s. It
// leaves out what TargetLob adds afterwards: the high-ball damping, the limit around the receiver
// and the error.
float PassEvaluator::LobPowerForDistance(float distance, float aimHeading) const {
  const float s = 0.8f + 0.2f * std::fabs(MATH_sin(aimHeading));
  return inverseLobCurve(distance, s * feet(kMaxUserLobDist), feet(kMinUserLobDist));
}

// Power gives a fraction f that sets both distance and apex. The point is then held near the
// receiver, displaced by the error and capped. The ticks come from the apex alone, so moving the
// target does not change them.
void PassEvaluator::TargetLob(Vec3* outTarget, int32_t* outTicks, int32_t) {
  // Headings start along the pitch's length, so s is 0.8 for a lob straight up or down the pitch
  // and 1 for one straight across.
  const float s = 0.8f + 0.2f * std::fabs(MATH_sin(aim));
  float f = AIMATH_evalCurve(20, power);
  // Above 0.4 the fraction rises at a third of the rate, joining without a jump: a full 1.0
  // becomes 0.6.
  if (highBall && f > 0.4f) f = (f - 0.4f) * 0.3333f + 0.4f;
  const float minD = feet(kMinUserLobDist), maxD = feet(kMaxUserLobDist);
  const float minH = feet(kMinUserLobHeight), maxH = feet(kMaxUserLobHeight);
  Vec3 target = along(kickPoint, minD + f * (maxD * s - minD), aim);
  // Weaker long-ball players loft it higher.
  const float apex = minH + f * (maxH * (1.0f + 0.4f * notLongBalls) * s - minH);
  if (receiver != nullptr) {
    float d = 0.0f, h = 0.0f;
    MATH_distAndHeadingXZ(receiver->Position(), &target, &d, &h);
    // The point is pulled back to 400 units (25 feet) from the receiver, on the same side of him.
    // The error comes later and can carry it outside that circle again.
    if (d > 400.0f) target = along(*receiver->Position(), 400.0f, h);
  }

  // The error: off the pressing opponent's line, or along the facing.
  const bool pressed = pressure > 0.0f && nearestOpponent != nullptr;
  // The heading runs from the opponent through the kick point, so the error pushes the ball away
  // from him.
  const float errorHeading = pressed ? ANGLE_headingXZ(nearestOpponent->Position(), &kickPoint) : carrierFacing;
  float d = 0.0f, h = 0.0f;
  MATH_distAndHeadingXZ(&kickPoint, &target, &d, &h);
  // Equal distance keys would divide by zero; the fraction is then 0.
  const float at = maxD > minD ? (clampf(d, minD, maxD) - minD) / (maxD - minD) : 0.0f;
  const float m = AIMATH_evalCurve(21, at);
  // The 0.25 leaves some error even when notLongBalls is 0. With notLongBalls 0.5 and m + pressure
  // 0.5 the shift is 0.75 x 0.5 x 384 = 144 units, or 9 feet.
  target = along(target, (notLongBalls + 0.25f) * (m + pressure) * 384.0f, errorHeading);
  MATH_distAndHeadingXZ(&kickPoint, &target, &d, &h);
  // The cap is the full maximum, not the one shortened by s, and keeps the heading the error
  // produced.
  if (d > maxD) target = along(kickPoint, maxD, h);

  *outTarget = target;
  *outTicks = loftedTicks(apex);
}

// Fills the work area from the kind, kick point, aim and attack sign. TargetCross calls it first
// and reads the result, so those fields must be set before. For ground crosses it also sets
// curlScale, which pressure may later replace.
void PassEvaluator::SetUpCross() {
  const FieldGeometry& fg = g_fieldGeometry;
  CrossWorkArea& c = cross;
  c.low = kind == PASS_CROSS_LOW || kind == PASS_CROSS_DEEP_LOW;
  // The range test depends on the three deep kinds staying consecutive in PassKind.
  c.early = kind >= PASS_CROSS_DEEP_HIGH && kind <= PASS_CROSS_DEEP_GROUND;
  c.ground = kind == PASS_CROSS_GROUND || kind == PASS_CROSS_DEEP_GROUND;
  const float kx = kickPoint.x, side = signOf(kx);
  float depthOffset = 0.0f;
  if (!c.low && !c.ground) {
    // The near target lies on the kicker's own wing, 3 feet outside the goal area; the far offset
    // points to the opposite wing.
    c.nearX = side * (fg.goalAreaHalfWidth + 48.0f);
    c.farOffset = -side * 0.9f * fg.halfWidth;
    // Without the side factor this is -192 up to 896 units from the centre line and rises to +192
    // at the touchline. A narrow kick therefore shifts the targets away from the kicker's wing, a
    // wide one towards it.
    c.centreOffset = side * ((std::fmax(0.0f, std::fabs(kx) - 896.0f) / (fg.halfWidth - 896.0f)) * 384.0f - 192.0f);
    depthOffset = c.early ? 48.0f : 272.0f;
  } else {
    // n is how far the ball is inside the penalty area's side edge. From outside it is 0 and the
    // cross aims at the middle; 100 units inside, it aims 100 units past the middle on the other
    // side.
    const float n = std::fmax(0.0f, fg.penaltyAreaHalfWidth - std::fabs(kx));
    c.nearX = kx > 0.0f ? -n : n;
    c.farOffset = 0.0f;
    c.centreOffset = 0.0f;
    depthOffset = c.ground || !c.early ? 320.0f : 0.0f;
    if (c.ground) curlScale = 0.75f;
  }
  const float zr = fg.halfLength - 864.0f - 240.0f;
  float shift = 0.0f;
  if (c.early) {
    // For low and ground kinds the shift is +720 at the halfway line, 0 at zr and negative beyond
    // it. For the high kind it grows from 0 at the halfway line to 224 at zr.
    shift = c.low || c.ground ? ((std::fabs(kickPoint.z) - zr) / zr) * -720.0f : (std::fabs(kickPoint.z) / zr) * 224.0f;
  }
  const float sign = static_cast<float>(attackSign);
  // The depth is worked out as if attacking +z and gets its sign last. depthSpan carries the same
  // sign, so subtracting it always moves back from the goal being attacked.
  c.depthLine = (shift + (fg.halfLength - 576.0f) + depthOffset) * sign;
  c.depthSpan = 432.0f * sign;
  // Two points on the pitch's long axis bracket the aim: a lies ten spans past the depth line, b
  // one span (deep kinds) or four spans short of it.
  const Vec3 a = {0.0f, 0.0f, c.depthLine + 10.0f * c.depthSpan};
  const Vec3 b = {0.0f, 0.0f, c.depthLine - (c.early ? 1.0f : 4.0f) * c.depthSpan};
  // Measured the same way from either wing and towards either end: a reference that lies to the
  // attacker's left of the kick point turns the offsets round.
  const float flip = (0.0f - kx) * sign > 0.0f ? -1.0f : 1.0f;
  c.offsetA = ANGLE_wrap(aim - ANGLE_headingXZ(&kickPoint, &a)) * flip;
  c.offsetB = ANGLE_wrap(aim - ANGLE_headingXZ(&kickPoint, &b)) * flip;
}

// Order matters: the work area gives depth e, e and the power or base length give heading and
// length, pressure bends those, and only then is the target fixed. The apex comes last because it
// uses the final length, and the partner's wait needs the target.
void PassEvaluator::TargetCross(Vec3* outTarget, int32_t* outTicks, float* ioApex, int32_t) {
  SetUpCross();
  const CrossWorkArea& c = cross;
  const float p = crossPower(power);
  const float minD = feet(kMinUserCrossDist), maxD = feet(kMaxUserCrossDist);

  // The target depth from where the aim lies between the two reference headings.
  float e = c.depthLine - c.depthSpan;
  // Both offsets beyond 135 degrees mean the aim points away from the cross, so the depth is the
  // middle of the span.
  if (std::fabs(c.offsetA) > 0.375f && std::fabs(c.offsetB) > 0.375f) {
    e = c.depthLine - c.depthSpan * 0.5f;
  } else if (c.offsetA < 0.0f && c.offsetB > 0.0f) {
    // Aim between the references slides the depth in proportion. Offsets of -0.05 and 0.15 give a
    // span of 0.2, so e lies a quarter of depthSpan, 108 units, back from the line. An aim past b
    // keeps the full span set above.
    const float span = std::fabs(ANGLE_wrap(c.offsetA - c.offsetB));
    e = span > 0.0f ? c.depthLine - c.depthSpan / span * std::fabs(c.offsetA) : c.depthLine;
  } else if (c.offsetA > 0.0f && c.offsetA < 0.375f) {
    e = c.depthLine;
  }

  float heading = 0.0f, length = 0.0f;
  if (c.ground || c.low) {
    const Vec3 aimAt = {c.nearX, 0.0f, e};
    heading = ANGLE_headingXZ(&kickPoint, &aimAt);
    const float base = c.ground ? feet(c.early ? kBaseGroundEarlyCrossDist : kBaseGroundCrossDist)
                                : feet(c.early ? kBaseLowEarlyCrossDist : kBaseLowCrossDist);
    // The point gives only the heading; the length comes from the base key, less a part of
    // |nearX|, and is at least 480 units (30 feet).
    length = std::fmax(480.0f, base - std::fabs(c.nearX) * (c.ground ? 0.5f : 0.75f));
  } else {
    // Two straight pieces meet at p = 0.75, where x is mid plus the centre offset. Below it x
    // moves from the near target to mid, above it from mid to the far target, reached at p = 1.
    // Both pieces must change together or the target jumps.
    const float n = c.nearX, g = n + c.farOffset, mid = (n + g) * 0.5f;
    const float x = p > 0.75f ? c.centreOffset + mid + (g - mid) * (p - 0.75f) * 4.0f
                              : n + c.centreOffset + p * (mid - n) * 1.3333f;
    Vec3 point = {x, 0.0f, e};
    MATH_distAndHeadingXZ(&kickPoint, &point, &length, &heading);
    // A carrier turned away from the cross moves its depth and shortens a long one, the more the
    // weaker his crossing.
    const float weak = std::fmin(1.0f, notCrossing + 0.25f);
    const float turnedBy = ANGLE_wrap(carrierFacing - heading);
    const float t = std::fabs(turnedBy);
    // Starts at 45 degrees of turn and stays small: at a half turn with weak = 1 the depth moves
    // 10 units.
    if (t > 0.125f) point.z += signOf(turnedBy) * signOf(kickPoint.x) * 10.0f * weak * 2.6667f * (t - 0.125f);
    // Taken from the length before the depth moved, and independent of the turn: 0 up to 1440
    // units, about 10 at 2880 when weak is 1.
    const float cut = weak * (clampf(length, 1440.0f, 2880.0f) - 1440.0f) * 0.000694f * 10.0f;
    MATH_distAndHeadingXZ(&kickPoint, &point, &length, &heading);
    // The clamp comes before the pressure changes below, which may take the length past either
    // key.
    length = clampf(length - cut, minD, maxD);
  }

  const bool pressed = pressure > 0.0f && nearestOpponent != nullptr;
  if (pressed) {
    const float halfway = carrierFacing + ANGLE_wrap(heading - carrierFacing) * 0.5f;
    // q compares the line away from the opponent with the heading midway between facing and kick.
    // Near 0 he is directly behind the kick, near half a turn he is in front of it.
    const float q = ANGLE_wrap(ANGLE_headingXZ(nearestOpponent->Position(), &kickPoint) - halfway);
    const float L = std::fmin(1.0f, (notCrossing + 0.5f) * pressure);
    const float aq = std::fabs(q), sq = signOf(q);
    // Pushed from behind (within 12 degrees) the cross runs long and straight. Up to 90 degrees it
    // is turned up to 12 degrees away from him, shortened and spun; beyond that the same happens
    // more mildly. With L = 0.4 the first case adds 96 units.
    if (aq < 0.0333f) {
      length += 240.0f * L;
      spin = 0.0f;
      curlScale = (1.0f - L) * 0.75f;
    } else if (aq < 0.25f) {
      heading += 0.0333f * sq * L;
      length -= 240.0f * L;
      spin = 0.5f * L;
      curlScale = 0.5f * (1.0f - L);
    } else {
      heading += 0.01667f * sq * L;
      length -= 144.0f * L;
      spin = 0.3f * L;
      curlScale = (1.0f - L) * 0.75f;
    }
    if (c.ground) spin = 0.0f;
  }
  const Vec3 target = along(kickPoint, length, heading);

  // The apex by kind and the carrier's crossing.
  const float ballY = g_ballSim.livePos.y;
  float apex = 0.0f;
  if (c.ground) {
    // The weaker the crossing, the further the apex climbs from the ball's height towards the
    // maximum; the minimum holds for good crossers.
    apex = std::fmax(ballY + notCrossing * (feet(kMaxGroundCrossHeight) - ballY), feet(kMinGroundCrossHeight));
  } else if (c.low) {
    apex = feet(kMinLowCrossHeight) + notCrossing * (feet(kMaxLowCrossHeight) - feet(kMinLowCrossHeight));
  } else {
    apex = feet(kMinCrossHeight) + p * (feet(kMaxCrossHeight) - feet(kMinCrossHeight));
    apex *= 1.0f + 0.4f * notCrossing;
    if (length > 1440.0f)
      apex *= 1.0f + (std::fmin(length, 2880.0f) - 1440.0f) * 0.000694f * std::fmin(1.0f, notCrossing + 0.25f) * 0.4f;
  }
  if (c.early) apex *= 1.05f;
  apex = std::fmin(apex, 400.0f);
  int32_t ticks = loftedTicks(apex);
  if (!c.low && !c.ground && ticks > 0) {
    // A high cross waits for the nearest team-mate: floated higher, never above 400.
    float r = partnerTimeTo(carrier, target) / static_cast<float>(ticks);
    if (r > 1.0f) {
      // Flight time grows roughly with the square root of the height, hence r squared. A partner
      // needing 1.2 times the flight raises the apex by 1.44 + 0.1 = 1.54 times, before the cap.
      r = std::fmin(r, 1.25f);
      apex = std::fmin(400.0f, (r * r + 0.1f) * apex);
      ticks = loftedTicks(apex);
    }
  }
  *outTarget = target;
  // Only the ticks are raised to 25; the apex goes out as computed.
  if (ioApex != nullptr) *ioApex = apex;
  *outTicks = ticks < 25 ? 25 : ticks;
}

namespace {

bool inOwnHalf(const AiPlayer* p) { return p->Position()->z * AiPlayer::GetAttackDirSign(p) < 0.0f; }

// Beyond the line a sixth of the pitch from the centre on his own side, with no outfield team-mate in
// that half at least as deep and nearer level with him than behind him.
bool isLastDefender(const AiPlayer* p) {
  const Vec3& at = *p->Position();
  const float line = g_fieldGeometry.length / 6.0f;
  const bool side1 = p->team != nullptr && p->team->side == 1;
  // Side 1 defends +z, so being deep means a large z there and a strongly negative one for side 0.
  if (side1 ? at.z < line : !(at.z < -line)) return false;
  const AiTeam* t = p->team;
  for (int32_t i = 0; t != nullptr && i < TEAM_countedPlayers(t); ++i) {
    const AiPlayer* m = t->players[i];
    if (m == nullptr || m == p || m->role == 0) continue;
    const Vec3& mp = *m->Position();
    if ((mp.z >= 0.0f) != (at.z >= 0.0f)) continue;
    const float behind = side1 ? mp.z - at.z : at.z - mp.z;
    // A team-mate 150 units deeper covers him when less than 150 to the side; at 200 to the side
    // he does not count.
    if (behind >= 0.0f && std::fabs(mp.x - at.x) < behind) return false;
  }
  return true;
}

// Urgent needs both a dangerous place (the penalty area in his own half, or being the last
// defender) and an opponent who can arrive before the limit.
bool isClearanceUrgent(const AiPlayer* p) {
  const Vec3& at = *p->Position();
  if (!((inOwnHalf(p) && FIELD_inPenaltyArea(&at)) || isLastDefender(p))) return false;
  const Vec3& ball = g_ballSim.livePos;
  // The goal area is tested first because it lies inside the penalty area. The nearer the ball is
  // to goal, the earlier an opponent counts as a threat.
  const float limit = FIELD_inGoalArea(&ball) ? 90.0f : FIELD_inPenaltyArea(&ball) ? 80.0f : 40.0f;
  const AiTeam* them = p->team != nullptr ? p->team->opponent : nullptr;
  for (int32_t i = 0; them != nullptr && i < TEAM_countedPlayers(them); ++i) {
    const AiPlayer* o = them->players[i];
    if (o == nullptr) continue;
    float d = 0.0f, h = 0.0f;
    MATH_distAndHeadingXZ(o->Position(), &at, &d, &h);
    float t = 0.0f;
    // Within 64 units the opponent has arrived, and up to 96 he needs a flat 6 ticks. Farther out
    // the chase estimate covers the distance to that 64-unit circle, and very long distances use a
    // plain rate.
    if (d < 64.0f) t = 0.0f;
    else if (d < 96.0f) t = 6.0f;
    else if (d * 0.0833f <= 1000.0f) t = CHASE_timeToReach(o, d - 64.0f, h, 9.0f);
    else t = d * 0.1176f;
    if (t < limit) return true;
  }
  return false;
}

// The attack heading, then 20 degrees either side: each within the tolerance of the facing and not
// blocked, a later one only when nearer the facing.
bool clearAroundAttack(const AiPlayer* p, float facing, float attack, float tolerance, float* out) {
  bool found = false;
  float bestOff = 0.0f;
  for (float o : {0.0f, -0.0556f, 0.0556f}) {
    const float d = ANGLE_wrap(attack + o);
    const float off = std::fabs(ANGLE_wrap(d - facing));
    if (off > tolerance || blockedNearBall(p, d)) continue;
    // Ties keep the earlier direction. With attack 0 and facing 0.05 the differences are 0.05,
    // 0.1056 and 0.0056, so the third wins if open. On failure out is left untouched.
    if (found && off >= bestOff) continue;
    found = true;
    bestOff = off;
    *out = d;
  }
  return found;
}

bool clearFromCentre(const AiPlayer* p, float facing, float tolerance, float* out) {
  const Vec3& at = *p->Position();
  const float goalZ = ownGoalLineZ(p);
  const Vec3 left = {-480.0f, 0.0f, goalZ}, right = {480.0f, 0.0f, goalZ};
  // A player facing the stretch of his own goal line between x = -480 and 480 gets no answer here,
  // and the caller goes on to the wing search.
  if (AIMATH_isAngleBetween(facing, ANGLE_headingXZ(&at, &left), ANGLE_headingXZ(&at, &right))) return false;
  const bool side1 = p->team != nullptr && p->team->side == 1;
  // Tries 15-degree steps from 75 degrees on one side to 75 on the other and takes the first open
  // one, not the one nearest the facing. Headings towards his own goal line are skipped.
  for (int32_t k = -5; k <= 5; ++k) {
    const float d = ANGLE_wrap(facing + static_cast<float>(k) * 0.04167f);
    const bool backwards = side1 ? std::fabs(d) < 0.25f : std::fabs(d) > 0.25f;
    if (backwards) continue;
    if (std::fabs(ANGLE_wrap(d - facing)) <= tolerance && !blockedNearBall(p, d)) {
      *out = d;
      return true;
    }
  }
  return false;
}

bool clearFromWing(const AiPlayer* p, float facing, float tolerance, float* out) {
  const Vec3& at = *p->Position();
  const bool right = at.x > 0.0f;
  const Vec3 corner = {right ? 480.0f : -480.0f, 0.0f, ownGoalLineZ(p)};
  const float reference = ANGLE_headingXZ(&at, &corner);
  // From a tolerance of 0.2778 this makes two tries, 100 and 80 degrees; the next value, 0.1666,
  // is just under a sixth and ends the loop.
  for (float t = tolerance; t > 1.0f / 6.0f; t -= 0.0556f) {
    if (!(std::fabs(ANGLE_wrap(facing - reference)) < t)) continue;
    const float plus = ANGLE_wrap(facing + t);
    // Takes facing + t when its sign matches his side of the pitch, otherwise facing - t. Only
    // that one direction is tested for each t.
    const bool outward = right ? plus > 0.0f : plus <= 0.0f;
    const float d = outward ? plus : ANGLE_wrap(facing - t);
    if (!blockedNearBall(p, d)) {
      *out = d;
      return true;
    }
  }
  return false;
}

}  // namespace

// Picks a direction first, then one quality q that sets both distance and height. The kick's power
// plays no part. Every failed search ends in the attack heading, even if that is blocked.
void PassEvaluator::TargetClearance(Vec3* outTarget, int32_t* outTicks, int32_t) {
  const AiPlayer* p = carrier;
  const float facing = carrierFacing;
  float direction = attackHeading;
  if (!isClearanceUrgent(p)) {
    const bool alongAim = std::fabs(ANGLE_wrap(aim - attackHeading)) <= 0.125f &&
                          std::fabs(ANGLE_wrap(aim - facing)) <= 0.5f && !blockedNearBall(p, aim);
    if (alongAim) direction = aim;
    else if (!clearAroundAttack(p, facing, attackHeading, 0.5f, &direction)) direction = attackHeading;
  } else if (!clearAroundAttack(p, facing, attackHeading, 0.2778f, &direction)) {
    // Only a player level with the goal mouth tries the central search; the wing search serves
    // everyone else and is his second chance.
    const bool central = std::fabs(p->Position()->x) < g_fieldGeometry.goalHalfWidth;
    if (!(central && clearFromCentre(p, facing, 0.2778f, &direction)) &&
        !clearFromWing(p, facing, 0.2778f, &direction))
      direction = attackHeading;
  }
  const float pressure1 = AiPlayer::GetOpponentPressure(p, 1, nullptr, nullptr, -1);
  // The weights add up to 1. A direction 90 degrees off the facing with pressure1 at 0.4 gives
  // 0.225 + 0.15 + 0.3 = 0.675 of the way from minimum to maximum.
  const float q = (1.0f - 2.0f * std::fabs(ANGLE_wrap(direction - facing))) * 0.45f + (1.0f - pressure1) * 0.25f + 0.3f;
  const float minD = feet(kMinUserClearanceDist), maxD = feet(kMaxUserClearanceDist);
  const float minH = feet(kMinUserClearanceHeight), maxH = feet(kMaxUserClearanceHeight);
  *outTarget = along(*p->Position(), minD + q * (maxD - minD), direction);
  *outTicks = loftedTicks(minH + q * (maxH - minH));
}

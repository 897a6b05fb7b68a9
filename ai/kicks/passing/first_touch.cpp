// The first touch of a first-time reception: the free direction around the wanted heading, then the
// push distance the receiver can run onto at a sensible pace with the fewest opponents in the way.

#include <cmath>

#include "ai/defence/chase.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/passing/pass_queries.h"
#include "match/ball/ball.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/players.h"

namespace {

// Settles the heading first and only then the distance, since each push candidate is laid out
// along that one heading from the live ball. The heading comes from a sweep in one-degree steps
// that looks for room between nearby opponents. The distance comes from stepping outwards, timing
// the receiver's run and scoring the point with the shared candidate evaluation. Fixed values
// replace that search for a short push or when no candidate scores. Angles are in turns.
constexpr float kDegree = 1.0f / 360.0f;
// Push candidates are searched along one heading; a bad curve step never makes more of them.
constexpr int32_t kMaxPushCandidates = 75;

// asin(x) in turns for x in [0, 1], from the game's own arctangent.
float asinTurns(float x) {
  x = x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
  return MATH_atan2(x, MATH_sqrt(1.0f - x * x));
}

float groundSpeed(const Vec3& v) { return MATH_sqrt(v.x * v.x + v.z * v.z); }

}  // namespace

float FREEDIR_Find(const AiPlayer* player, const Vec3* point, float baseHeading, float sweepStart, float sweepEnd,
                   float referenceHeading, float* outClearance) {
  struct Seen {
    float heading, halfWidth;
  } near[TEAM_PLAYERS];
  int32_t count = 0;
  const AiTeam* them = player != nullptr && player->team != nullptr ? player->team->opponent : nullptr;
  for (int32_t i = 0; them != nullptr && i < TEAM_countedPlayers(them); ++i) {
    const AiPlayer* o = them->players[i];
    if (o == nullptr) continue;
    float d = 0.0f, h = 0.0f;
    MATH_distAndHeadingXZ(point, o->Position(), &d, &h);
    if (d > 384.0f) continue;
    // Nearer than 64 he covers what he would at 64: a quarter turn either side, never a bad asin.
    near[count++] = {h, asinTurns(64.0f / std::fmax(d, 64.0f))};
  }
  // The small addition keeps rounding from dropping the last degree; a reversed sweep tests its
  // start alone.
  const int32_t steps = sweepEnd >= sweepStart ? static_cast<int32_t>((sweepEnd - sweepStart) / kDegree + 1e-3f) : 0;
  float best = -1.0f, bestHeading = ANGLE_wrap(baseHeading + sweepStart), bestClearance = 0.0f;
  for (int32_t k = 0; k <= steps; ++k) {
    const float dir = baseHeading + sweepStart + static_cast<float>(k) * kDegree;
    float clearance = 1.0f;
    for (int32_t i = 0; i < count; ++i) {
      const float off = std::fabs(ANGLE_wrap(dir - near[i].heading));
      // Opponents more than 45 degrees off do not count, so a direction with nobody near it keeps
      // the full clearance of 1.
      if (off > 0.125f) continue;
      clearance = std::fmin(clearance, std::fmax(0.0f, off - near[i].halfWidth));
    }
    // Closeness to the reference adds at most 0.01, so it mainly separates directions of nearly
    // equal clearance; on an exact tie the earlier one stays.
    const float score = clearance + (1.0f - std::fabs(ANGLE_wrap(dir - referenceHeading))) * 0.01f;
    if (score > best) {
      best = score;
      bestHeading = ANGLE_wrap(dir);
      bestClearance = clearance;
    }
  }
  if (outClearance != nullptr) *outClearance = bestClearance;
  return bestHeading;
}

float FIRSTTOUCH_PushSpeed(float turn, float distance) {
  turn = std::fabs(turn);
  // Turns above 160 degrees and pushes below 192 units get no speed; a turn under 15 degrees
  // raises the rest by half. A 400 unit push at 0.03 turns gives 3 * 1.5 = 4.5.
  if (turn > 0.4444f) return 0.0f;
  const float f = turn < 0.04167f ? 1.5f : 1.0f;
  if (distance < 192.0f) return 0.0f;
  if (distance < 384.0f) return 1.5f * f;
  if (distance < 768.0f) return 3.0f * f;
  return 4.0f * f;
}

void FIRSTTOUCH_FindPushTarget(AiPlayer* player, float referenceHeading, float wantedHeading, float baseTicks,
                               float curveInput, int32_t power, const Vec3* contactPoint, float runParameter,
                               float* outHeading, float* outDistance, float* outTicks, float* outSpeed,
                               bool shortPush, bool shortVariant) {
  const Vec3& ball = g_ballSim.livePos;
  const Vec3& at = *player->Position();
  const float facing = player->actor->heading;
  float d = 0.0f, toContact = 0.0f;
  MATH_distAndHeadingXZ(&at, contactPoint, &d, &toContact);
  const bool turned = std::fabs(ANGLE_wrap(toContact - facing)) > 0.2083f;
  const float tolerance = turned ? 0.01389f : 0.02917f;
  float reach = d + 216.0f;
  if (power >= 9) reach += 240.0f;
  else if (groundSpeed(g_ballSim.velocity) > 20.0f) reach += 48.0f;

  const float delta = ANGLE_wrap(wantedHeading - referenceHeading);
  // When the wanted heading is clearly off the reference, the sweep opens only on the side leading
  // further from it; when the two nearly agree it opens both ways.
  const float lo = std::fabs(delta) < tolerance || delta < 0.0f ? -tolerance : 0.0f;
  const float hi = std::fabs(delta) < tolerance || delta > 0.0f ? tolerance : 0.0f;
  float clearance = 0.0f;
  float heading = FREEDIR_Find(player, &ball, wantedHeading, lo, hi, wantedHeading, &clearance);
  // A clearance of 0 means even the best direction is covered by an opponent, so the wanted
  // heading stands.
  if (clearance <= 0.0f) heading = wantedHeading;

  float distance = 0.0f, ticks = 0.0f, speed = 0.0f;
  if (shortPush) {
    distance = shortVariant ? 384.0f : 288.0f;
    ticks = shortVariant ? 60.0f : baseTicks + 10.0f;
    speed = shortVariant ? 7.5f : 3.5f;
  } else {
    const float step = AIMATH_evalCurve(6, curveInput);
    const float end = reach + AIMATH_evalCurve(7, curveInput);
    float bestScore = 0.0f;
    bool found = false;
    int32_t n = 0;
    for (float s = reach; s < end && n < kMaxPushCandidates; s += step, ++n) {
      // The receiver need not cover the last 32 units, and the run starts only after the base
      // ticks.
      const float time = CHASE_timeToCover(runParameter, std::fmax(0.0f, s - d - 32.0f), 9.0f) + baseTicks;
      // The push must average 5 to 15 units a tick: 400 units in 40 ticks is 10 and passes.
      // Testing the time first also keeps the division from zero.
      if (time > 0.0f && s / time >= 5.0f && s / time <= 15.0f) {
        ThrowCandidate c{};
        MATH_pointAtHeading(&ball, s, heading, &c.target);
        c.target.y = 0.0f;
        c.kind = 4;
        c.valid = 1;
        c.arrival = time;
        FIRSTTOUCH_EvaluateCandidate(player, &c, time);
        const float score = 0.4f * c.interception + 0.3f * c.line + 0.2f * (c.margin + c.value);
        // The score must beat 0, so a candidate worth nothing leaves the fallback below in force.
        if (score > bestScore) {
          bestScore = score;
          distance = s;
          ticks = time;
          found = true;
        }
      }
      if (!(step > 0.0f)) break;  // a flat curve gives the one candidate at the reach
    }
    if (!found) {
      distance = turned ? d + 144.0f : 192.0f;
      ticks = turned ? baseTicks : 20.0f;
    }
    speed = FIRSTTOUCH_PushSpeed(ANGLE_wrap(facing - heading), distance);
  }
  if (outHeading != nullptr) *outHeading = heading;
  if (outDistance != nullptr) *outDistance = distance;
  if (outTicks != nullptr) *outTicks = ticks;
  if (outSpeed != nullptr) *outSpeed = speed;
}

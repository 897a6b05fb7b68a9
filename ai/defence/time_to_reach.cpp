// The time-to-reach estimates and the interception searches over the ball's prediction and a runner's
// straight path.
#include <cfloat>
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/chase.h"
#include "match/ball/ball.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

constexpr float kAccel = 0.4f;
constexpr float kOverhead = 8.0f;        // added to every time to reach
constexpr float kFreeTurn = 1.0f / 12.0f;
constexpr float kLargeTurn = 1.0f / 8.0f;
constexpr float kTurnAround = 1.0f / 3.0f;
constexpr float kLongRun = 96.0f;        // beyond it a run begun facing away costs the long-run penalty
constexpr float kLongRunPenalty = 15.0f;
constexpr float kRestartSpeed = 4.0f;
constexpr int32_t kIterations = 24;
constexpr float kRunnerHorizon = 45.0f;
constexpr float kLoftedPeak = 16.0f;
constexpr float kBouncedReach = 80.0f;

// Where the player stands, how fast and which way he moves, and which way he faces.
struct Mover {
  Vec3 position;
  float speed;
  float moveHeading;
  float facing;
};

// The movement heading is the animation's: standing, it is where his steering points, not his facing
// (which is what the body's velocity falls back to). Without animation the body's velocity tells it.
Mover moverOf(const AiPlayer* p) {
  if (p == nullptr || p->actor == nullptr) return {{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f};
  return {p->actor->position, PLAYER_bodySpeed(p), ACTION_moveHeading(p), p->actor->heading};
}

float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }

// The fixed-penalty variants: turnAround also charges a facing more than 1/3 turn off at any speed.
float timeWithPenalties(const AiPlayer* p, float d, float heading, float w, bool turnAround) {
  if (d < 0.0f) d = 0.0f;
  const Mover m = moverOf(p);
  float s = m.speed;
  float penalty = 0.0f;
  bool longRunCharged = false;
  if (std::fabs(ANGLE_wrap(heading - m.moveHeading)) > kLargeTurn) {
    if (s > 1.0f) penalty = 2.5f * s;
    if (d > kLongRun) {
      penalty += kLongRunPenalty;
      longRunCharged = true;
    }
    if (penalty != 0.0f) s = kRestartSpeed;
  } else if (!turnAround && s < 1.0f && std::fabs(ANGLE_wrap(heading - m.facing)) > kLargeTurn && d > kLongRun) {
    penalty = kLongRunPenalty;
    s = kRestartSpeed;
  }
  if (turnAround && !longRunCharged && std::fabs(ANGLE_wrap(heading - m.facing)) > kTurnAround && d > kLongRun) {
    penalty += kLongRunPenalty;
    s = kRestartSpeed;
  }
  const float e = std::fmax(d - CHASE_reachDistance(s, d), 0.0f);
  return CHASE_timeToCover(s, e, w) + penalty + kOverhead;
}

// Steps 1 to 3 of an interception over a moving point: offset(t, &distance, &heading, &point) gives the
// point t ticks ahead; need(distance, heading) the player's time to it. The tick and the point belong
// together: the best tick found in time when the search ran past it, else the last tick taken. True when
// the search settled or found him there in time.
template <typename Offset, typename Need>
bool iterate(Offset offset, Need need, float* outTick, Vec3* outPoint) {
  float t = 0.0f, best = FLT_MAX, bestTick = FLT_MAX;
  Vec3 bestPoint{}, point{};
  bool settled = false;
  for (int32_t i = 0; i < kIterations; ++i) {
    float d = 0.0f, h = 0.0f;
    offset(t, &d, &h, &point);
    const float n = need(d, h);
    if (n < t && n < best) {
      best = n;
      bestTick = t;
      bestPoint = point;
    }
    const float gap = t - n;
    settled = gap > -0.1f && gap < 2.0f;
    if (settled) break;
    if (i + 1 == kIterations) break;
    const float next = t + (n - t) * 0.25f;
    t = std::fmin(std::fmax(next, t - 8.0f), t + 8.0f);
  }
  if (t > bestTick) {
    t = bestTick;
    point = bestPoint;
  }
  *outTick = t;
  *outPoint = point;
  return settled || bestTick != FLT_MAX;
}

bool keeperHoldsBall() {
  const AiPlayer* h = g_ballSim.holder;
  return h != nullptr && h->team != nullptr && h == h->team->goalkeeper && (g_ballSim.ballFlags & BALL_BF_HOLD) != 0;
}

}  // namespace

float CHASE_timeToCover(float u, float d, float w) {
  const float a = w < u ? -kAccel : kAccel;
  const float tChange = (w - u) / a;
  const float dChange = (u + w) * tChange * 0.5f;
  if (dChange <= d) {
    // What is left is run at w; at w = 0 a remainder is never covered.
    const float rest = d - dChange;
    return rest > 0.0f ? tChange + rest / w : tChange;
  }
  return (std::sqrt(2.0f * a * d + u * u) - u) / a;
}

float CHASE_reachDistance(float s, float d) {
  const float k = (std::sqrt(s * s + 0.8f * d) - 3.0f) / 6.0f;
  return 40.0f + 50.0f * std::fmin(std::fmax(k, 0.0f), 1.0f);
}

float CHASE_timeToReach(const AiPlayer* p, float d, float heading, float w) {
  const Mover m = moverOf(p);
  const float turn = std::fabs(ANGLE_wrap(heading - m.moveHeading));
  const float s = m.speed;
  float h = 0.0f;
  if (turn > kFreeTurn) h = turn / (s < 1.6f ? 1.0f : 0.015f);
  const float a = w < s ? -kAccel : kAccel;
  const float r = (w - s) / a <= h ? w : s + a * h;
  const float e = std::fmax(d - CHASE_reachDistance(r, d), 0.0f);
  const float t = CHASE_timeToCover(r, e, w);
  // A point already within reach costs no turn.
  return t < 0.001f ? t + kOverhead : t + h + kOverhead;
}

float CHASE_timeToReachFacing(const AiPlayer* p, float d, float heading, float w) {
  return timeWithPenalties(p, d, heading, w, false);
}

float CHASE_timeToReachTurnAround(const AiPlayer* p, float d, float heading, float w) {
  return timeWithPenalties(p, d, heading, w, true);
}

void CHASE_ballOffsetAtTick(const Vec3* from, float tick, float* outDistance, float* outHeading, Vec3* outBall) {
  Vec3 ball = g_ballSim.livePos;
  BALL_getFuturePos(static_cast<int32_t>(tick), true, &ball);
  if (outDistance) *outDistance = distXZ(*from, ball);
  if (outHeading) *outHeading = ANGLE_headingXZ(from, &ball);
  if (outBall) *outBall = ball;
}

void CHASE_runnerOffsetAtTick(const Vec3* origin, const Vec3* velocity, const Vec3* from, float tick,
                              float* outDistance, float* outHeading, Vec3* outPoint) {
  const float k = std::fmin(tick, kRunnerHorizon);
  const Vec3 at{origin->x + velocity->x * k, origin->y, origin->z + velocity->z * k};
  if (outDistance) *outDistance = distXZ(*from, at);
  if (outHeading) *outHeading = ANGLE_headingXZ(from, &at);
  if (outPoint) *outPoint = at;
}

bool CHASE_interceptBall(const AiPlayer* p, float w, float heightLimit, Vec3* outPoint, float* outTick,
                         float* outTime, bool useFacing, float* outHeightTick) {
  const Vec3 from = moverOf(p).position;
  float t = 0.0f;
  Vec3 point{};
  const bool inTime = iterate(
      [&](float tick, float* d, float* h, Vec3* at) { CHASE_ballOffsetAtTick(&from, tick, d, h, at); },
      [&](float d, float h) {
        return useFacing ? CHASE_timeToReachFacing(p, d, h, w) : CHASE_timeToReach(p, d, h, w);
      },
      &t, &point);
  float time = t, tick = t, heightTick = t;
  CHASE_refineForBallHeight(p, w, heightLimit, &time, &tick, &point, &heightTick);
  if (outPoint) *outPoint = point;
  if (outTick) *outTick = tick;
  if (outTime) *outTime = time;
  if (outHeightTick) *outHeightTick = heightTick;
  return inTime;
}

void CHASE_refineForBallHeight(const AiPlayer* p, float w, float heightLimit, float* ioTime, float* outTick,
                               Vec3* ioPoint, float* outHeightTick) {
  if (keeperHoldsBall()) return;
  const Vec3 from = moverOf(p).position;
  float tick = *outTick;
  if (BALL_getPeakHeight() > kLoftedPeak) {
    // Walk the flight from the tick found until the ball can be played there: tick by tick until the
    // first playable tick, then every 5, until he is there in time or the ball rolls.
    int32_t k = static_cast<int32_t>(tick);
    int32_t step = 1;
    for (;;) {
      Vec3 ball{};
      int32_t flags = 0;
      if (k < 0 || BALL_getFuturePosEx(k, true, &ball, &flags) == 0) break;
      if ((static_cast<uint32_t>(flags) & BALL_EF_GROUND) != 0) break;
      const float reach = BALL_countBouncesBefore(k) > 0 ? kBouncedReach : heightLimit;
      if (ball.y <= reach) {
        *ioTime = CHASE_timeToReach(p, distXZ(from, ball), ANGLE_headingXZ(&from, &ball), w);
        step = 5;
        if (*ioTime <= static_cast<float>(k)) break;
      }
      k += step;
    }
    tick = static_cast<float>(k);
    *outHeightTick = tick;
    // The point is the ball at the tick the walk settled on.
    Vec3 settled{};
    if (BALL_getFuturePos(k, true, &settled) != 0) *ioPoint = settled;
    *ioTime = std::fmin(*ioTime, tick);
  }
  // Never later than the ball comes to rest: n is how many ticks ahead its resting entry lies, counted
  // as BALL_getFuturePos counts them (the entry of flight tick T is T - flightAge + 1 ahead), so the
  // interception falls on the last tick before it.
  const int32_t rest = g_ballSim.ring.eventTick[BALL_EV_REST];
  const int32_t n = rest - g_ballSim.flightAge + 1;
  if (rest >= 0 && n > 0 && static_cast<float>(n) < tick) {
    tick = static_cast<float>(n - 1 > 0 ? n - 1 : 0);
    Vec3 ball{};
    float d = 0.0f, h = 0.0f;
    CHASE_ballOffsetAtTick(&from, tick, &d, &h, &ball);
    *ioPoint = ball;
    *ioTime = CHASE_timeToReach(p, d, h, w);
  }
  *outTick = tick;
}

void CHASE_interceptRunner(const AiPlayer* p, const Vec3* origin, const Vec3* velocity, float w, Vec3* outPoint,
                           float* outTick) {
  const Vec3 from = moverOf(p).position;
  float t = 0.0f;
  Vec3 point{};
  iterate([&](float tick, float* d, float* h, Vec3* at) {
            CHASE_runnerOffsetAtTick(origin, velocity, &from, tick, d, h, at);
          },
          [&](float d, float h) { return CHASE_timeToReach(p, d, h, w); }, &t, &point);
  if (outPoint) *outPoint = point;
  if (outTick) *outTick = t;
}

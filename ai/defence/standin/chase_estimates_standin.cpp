// Stand-in of the ball chase's time-to-reach estimates until they are built: the time to reach a point
// (a turn at 1 turn a tick below speed 1.6, else 0.015, then the run at 0.4 a tick squared from the
// speed after the turn, less the reach distance, plus 8) and the interception iteration over the ball's
// prediction (24 steps, no refinement for the ball's height).
#include <algorithm>
#include <cmath>

#include "ai/defence/interface.h"
#include "match/ball/ball.h"
#include "match/core/geometry.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

float coverTime(float u, float d, float w) {
  const float a = w < u ? -0.4f : 0.4f;
  const float tChange = (w - u) / a;
  const float dChange = (u + w) * tChange * 0.5f;
  if (dChange <= d) return w > 0.0f ? tChange + (d - dChange) / w : (d - dChange <= 0.0f ? tChange : 3.4028235e38f);
  const float disc = 2.0f * a * d + u * u;
  return disc < 0.0f ? 3.4028235e38f : (MATH_sqrt(disc) - u) / a;
}

float reachDistance(float s, float d) {
  const float k = std::clamp((MATH_sqrt(s * s + 0.8f * d) - 3.0f) / 6.0f, 0.0f, 1.0f);
  return 40.0f + 50.0f * k;
}

}  // namespace

float CHASE_timeToReach(const AiPlayer* p, float d, float heading, float w) {
  if (p == nullptr || p->actor == nullptr) return 3.4028235e38f;
  const float s = PLAYER_bodySpeed(p);
  const float turn = std::fabs(ANGLE_wrap(heading - PLAYER_bodyMoveHeading(p)));
  const float h = turn > 1.0f / 12.0f ? turn / (s < 1.6f ? 1.0f : 0.015f) : 0.0f;
  const float a = w < s ? -0.4f : 0.4f;
  const float r = (w - s) / a <= h ? w : s + a * h;
  const float e = std::max(d - reachDistance(r, d), 0.0f);
  const float t = coverTime(r, e, w);
  return t < 0.001f ? t + 8.0f : t + h + 8.0f;
}

bool CHASE_interceptBall(const AiPlayer* p, float w, float, Vec3* outPoint, float* outTick, float* outTime, bool,
                         float* outHeightTick) {
  bool settled = false;
  float t = 0.0f, best = 3.4028235e38f, bestTick = 3.4028235e38f, need = 3.4028235e38f;
  Vec3 ball = g_ballSim.livePos, bestPoint = ball;
  const Vec3 at = p != nullptr && p->actor != nullptr ? p->actor->position : ball;
  for (int32_t i = 0; i < 24; ++i) {
    BALL_getFuturePos(static_cast<int32_t>(t), true, &ball);
    const float dx = ball.x - at.x, dz = ball.z - at.z;
    need = CHASE_timeToReach(p, MATH_sqrt(dx * dx + dz * dz), MATH_atan2(dx, dz), w);
    if (need < t && need < best) {
      best = need;
      bestTick = t;
      bestPoint = ball;
    }
    if (t - need > -0.1f && t - need < 2.0f) {
      settled = true;
      break;
    }
    t = t + std::clamp((need - t) * 0.25f, -8.0f, 8.0f);
  }
  if (t > bestTick) {
    t = bestTick;
    ball = bestPoint;
    need = best;
  }
  if (outPoint) *outPoint = ball;
  if (outTick) *outTick = t;
  if (outTime) *outTime = need;
  if (outHeightTick) *outHeightTick = t;
  return settled;
}

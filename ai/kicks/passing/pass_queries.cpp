// The small queries that the player actions, set plays, tackles and team AI share with the passing code.

#include "ai/kicks/passing/pass_queries.h"

#include <algorithm>
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/defence/chase.h"
#include "ai/kicks/ball/kick_solver.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

// Yards, and units per turn of the angle between the two players seen from the ball.
Tunable<float> kAggrTackleMaxDist{"AGGR_TACKLE_MAX_DIST"};
Tunable<float> kAggrTackleAngleFactor{"AGGR_TACKLE_ANGLE_FACTOR"};

float distXZ(const Vec3* a, const Vec3* b) { return MATH_sqrt(MATH_distSqXZ(a, b)); }

}  // namespace

// The comparisons are strict, so a point exactly on the shrunken edge counts as outside. A
// negative margin widens the area beyond the pitch lines, and height plays no part.
bool FIELD_isInsideMargin(const Vec3* point, float margin) {
  const float x = g_fieldGeometry.halfWidth - margin, z = g_fieldGeometry.halfLength - margin;
  return -x < point->x && point->x < x && -z < point->z && point->z < z;
}

bool SETPLAY_inWindow(const AiPlayer*, const AiPlayer* other, float far, float near, float heading,
                      float halfAngle) {
  const Vec3& ball = g_ballSim.livePos;
  const Vec3& at = *other->Position();
  const float dx = at.x - ball.x, dz = at.z - ball.z;
  // Role 0 is exempt from this depth limit. For the others, a far of 960 already rejects anyone
  // more than 672 ahead of or behind the ball, whatever his distance.
  if (other->role != 0 && std::fabs(dz) > 0.7f * far) return false;
  const float distance = MATH_approxDist2D(dx, dz);
  if (distance < near || distance > far) return false;
  // The difference is wrapped before its size is taken, so headings of 0.49 and -0.49 turn count
  // as 0.02 apart, not 0.98.
  return std::fabs(ANGLE_wrap(MATH_atan2(dx, dz) - heading)) <= halfAngle;
}

float PASS_laneSpaceValue(const Vec3* from, const Vec3* to, float margin, const AiPlayer* player, float limit,
                          bool allowNegative) {
  // Without a player, a team or an opposing side the loop is skipped. The gap then stays at the
  // limit and the time at 30, which rates the lane close to 1 for a non-zero limit.
  const AiTeam* them = player != nullptr && player->team != nullptr ? player->team->opponent : nullptr;
  float passDistance = 0.0f, passHeading = 0.0f;
  MATH_distAndHeadingXZ(from, to, &passDistance, &passHeading);
  const AiPlayer* nearest = nullptr;
  float nearestDistance = 0.0f;
  // Starting at the limit keeps the gap ratio at 1 or below, however wide the lane is.
  float gap = limit;
  for (int32_t i = 0; them != nullptr && i < TEAM_countedPlayers(them); ++i) {
    const AiPlayer* o = them->players[i];
    if (o == nullptr) continue;
    const float d = distXZ(o->Position(), to);
    if (nearest == nullptr || d < nearestDistance) {
      nearest = o;
      nearestDistance = d;
    }
    // His direction as the ball's analysis sees him: from where the pass starts.
    float od = 0.0f, oh = 0.0f;
    MATH_distAndHeadingXZ(from, o->Position(), &od, &oh);
    // An opponent beyond this range no longer narrows the lane, but he can still be the nearest
    // one whose arrival is timed below.
    if (od < passDistance + 160.0f) gap = std::fmin(gap, std::fabs(ANGLE_wrap(passHeading - oh)));
  }
  float c = 30.0f;
  if (nearest != nullptr) {
    c = CHASE_timeToReach(nearest, nearestDistance, ANGLE_headingXZ(nearest->Position(), to), 9.0f) - margin;
    // This drops the angle share as well, so a wide lane is worth nothing when the nearest
    // opponent arrives inside the margin.
    if (c < 0.0f && !allowNegative) return 0.0f;
    c = std::fmin(c, 30.0f);
  }
  const float w = allowNegative ? 0.9f : 0.7f;
  const float angle = limit != 0.0f ? gap / limit : 0.0f;
  // The factor 0.0333 scales the 30-tick cap to about 1. With negatives disallowed, half the limit
  // as gap and 15 ticks to spare give 0.7 x 0.5 + 0.3 x 0.5, about 0.5.
  return w * angle + (1.0f - w) * c * 0.0333f;
}

void KICK_capLoftedTarget(int32_t kind, Vec3* target, int32_t* ticks) {
  const Vec3& ball = g_ballSim.livePos;
  float limit = 0.0f, apex = 0.0f;
  switch (kind) {
    case 1: limit = 720.0f; apex = ball.y + 48.0f; break;
    case 2: limit = 480.0f; apex = ball.y + 16.0f; break;
    // Kinds 1 and 2 measure their apex from the ball's height, while this one is a fixed height.
    case 3: limit = 1200.0f; apex = 480.0f; break;
    default: return;
  }
  float d = 0.0f, h = 0.0f;
  MATH_distAndHeadingXZ(&ball, target, &d, &h);
  if (d <= limit) return;
  // The heading from the ball is kept and only the distance shrinks.
  MATH_pointAtHeading(&ball, limit, h, target);
  target->y = 0.0f;
  // A flight the solver cannot time keeps the order's own ticks.
  const float t = BALL_flightTimeOverApex(ball.y, apex, 0.0f);
  // The time comes from the heights alone, so it doesn't depend on how far away the target was.
  // The fraction of a tick is cut off.
  if (t > 0.0f && ticks != nullptr) *ticks = static_cast<int32_t>(t);
}

bool TACKLE_inAggressiveRange(const AiPlayer* player, const AiPlayer* other) {
  const Vec3& ball = g_ballSim.livePos;
  const float toOther = ANGLE_headingXZ(&ball, other->Position());
  const float toPlayer = ANGLE_headingXZ(&ball, player->Position());
  // The angle counts its size: a challenger on either side of the ball pays the same for going round it.
  const float angle = std::fabs(ANGLE_wrap(toOther - toPlayer));
  // With a maximum of 5 yards and an angle factor of 200, the reach is 240 units. A quarter turn
  // between the two uses up 50 of them, so the player must be closer than 190 to the ball.
  return kAggrTackleMaxDist.Get() * 48.0f > distXZ(player->Position(), &ball) + kAggrTackleAngleFactor.Get() * angle;
}

void TACKLE_pickDirection(AiPlayer* player, float* outHeading, bool* outFlag) {
  const float toBall = AiPlayer::GetHeadingToBall(player);
  *outHeading = toBall;
  *outFlag = false;
  if (player->controller != nullptr) {
    float stick = 0.0f;
    if (!AiPlayer::GetMoveDirection(player, &stick)) stick = player->actor->heading;
    // Wrapped, so that headings either side of the half-turn seam compare by how far apart they are.
    const float diff = std::fabs(ANGLE_wrap(stick - toBall));
    // In turns, these are 5 and 90 degrees. A stick almost on the ball's line, or one pointing
    // away from the ball, falls through to the ball's heading.
    if (diff >= 0.01389f && diff <= 0.25f) {
      *outHeading = stick;
      return;
    }
  }
  *outFlag = true;
}

// The two corners may come in any order, because each axis is sorted first. Height is ignored.
bool POINT_inBoxXZ(const Vec3* a, const Vec3* b, const Vec3* point) {
  const float x0 = std::fmin(a->x, b->x), x1 = std::fmax(a->x, b->x);
  const float z0 = std::fmin(a->z, b->z), z1 = std::fmax(a->z, b->z);
  return point->x >= x0 && point->x <= x1 && point->z >= z0 && point->z <= z1;
}

float PASS_rateSafety(const Vec3* from, const Vec3* to, int32_t ticks, float tolerance, int32_t side) {
  constexpr float kOpponentSpeed = 7.0f;
  constexpr float kSafeMargin = 15.0f;
  constexpr float kBeyondTarget = 160.0f;
  const float d = distXZ(from, to);
  // This also keeps the later division by d away from zero.
  if (d < 1.0f) return 1.0f;
  const float h = MATH_atan2(to->x - from->x, to->z - from->z);
  float rating = 1.0f;
  const AiTeam* opponents = TEAM_get(side ^ 1);
  for (int32_t i = 0; opponents != nullptr && i < TEAM_countedPlayers(opponents); ++i) {
    const AiPlayer* o = opponents->players[i];
    if (o == nullptr) continue;
    const Vec3& at = *o->Position();
    const float off = ANGLE_absWrap(MATH_atan2(at.x - from->x, at.z - from->z) - h);
    if (off > tolerance) continue;
    const float r = distXZ(from, &at);
    // Splits his place into the distance along the pass and the distance he must cover to reach
    // its line.
    const float along = r * MATH_cos(off), across = r * MATH_sin(off);
    if (along > d + kBeyondTarget) continue;
    // The ball is taken to cover the pass at an even pace. The clamp gives an opponent behind the
    // start 0 ticks and one past the target the full time.
    const float ballTicks = static_cast<float>(ticks) * std::fmin(std::fmax(along / d, 0.0f), 1.0f);
    // For a 480-unit pass in 40 ticks, an opponent 240 along and 210 across needs 30 ticks against
    // the ball's 20. The margin of 10 rates 0.67.
    const float margin = across / kOpponentSpeed - ballTicks;
    // The most dangerous opponent alone sets the rating; several threats do not add up.
    rating = std::fmin(rating, std::fmax(margin / kSafeMargin, 0.0f));
  }
  return rating;
}

AiPlayer* TEAM_nearestPlayerTo(int32_t side, const Vec3* point, float* outDistance) {
  AiPlayer* best = nullptr;
  float bestDistance = 0.0f;
  const AiTeam* t = TEAM_get(side);
  for (int32_t i = 0; t != nullptr && i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (p == nullptr) continue;
    const float d = distXZ(p->Position(), point);
    // The null test takes the first player whatever his distance, so the initial 0 is never
    // compared. On a tie the earlier player stays.
    if (best == nullptr || d < bestDistance) {
      best = p;
      bestDistance = d;
    }
  }
  // With no player found this writes 0, so callers must check the returned pointer before trusting
  // the distance.
  if (outDistance != nullptr) *outDistance = bestDistance;
  return best;
}

int32_t TEAM_predictPositions(int32_t side, int32_t ticks, bool stretch, Vec3* out) {
  const AiTeam* t = side == 0 || side == 1 ? TEAM_get(side) : nullptr;
  if (t == nullptr || out == nullptr) return 0;
  // The cap keeps the writes within the TEAM_PLAYERS points that out holds.
  const int32_t n = std::min(TEAM_countedPlayers(t), static_cast<int32_t>(TEAM_PLAYERS));
  const float ahead = static_cast<float>(ticks);
  for (int32_t i = 0; i < n; ++i) {
    const AiPlayer* p = t->players[i];
    if (p == nullptr || p->actor == nullptr) {
      // An empty slot still gets a zero point, which keeps out[i] lined up with players[i].
      // Callers must skip such slots themselves.
      out[i] = p != nullptr ? *p->Position() : Vec3{};
      continue;
    }
    const float v = PLAYER_bodySpeed(p);
    // At speed 4 over 8 ticks the plain distance is 32 and the stretched one (5 + 8) x 4 = 52.
    // With stretch, a moving player is shifted even for 0 ticks.
    const float distance = stretch ? (1.25f * v + ahead) * v : ahead * v;
    out[i] = *p->Position();
    if (distance != 0.0f) MATH_pointAtHeading(&out[i], distance, PLAYER_bodyMoveHeading(p), &out[i]);
  }
  return n;
}

AiPlayer* AiPlayer::GetTackleTarget(const AiPlayer* p) {
  // The stored target counts only during the tackle state; in any other state callers get null.
  return p != nullptr && p->actionState.state == ACTIONSTATE_TACKLE ? p->contact.tackleTarget : nullptr;
}

bool AiPlayer::IsFacingBall(const AiPlayer* p) {
  // The limit is 30 degrees to either side. Both the player and his actor must exist, as neither
  // is checked here.
  return std::fabs(ANGLE_wrap(p->actor->heading - AiPlayer::GetHeadingToBall(p))) < 0.0833f;
}

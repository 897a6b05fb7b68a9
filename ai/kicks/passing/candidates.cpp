// The scoring of a candidate point that a team-mate runs onto: who of the opponents gets there or into
// the ball's line first, whether one stands just beyond it, and what the point is worth going forward.
// The throw-in's target search and the first touch's push share it.

#include <cmath>

#include "ai/defence/chase.h"
#include "ai/kicks/passing/pass_queries.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

// Rates one target point by four shares from 0 to 1, written back into the candidate. Each
// opponent is projected a few ticks ahead, and his arrival time at the point and at the ball's
// line is compared with the ball's own. The worst opponent sets margin and interception, while
// opponents just beyond the point add up in the line share. The caller fills the search record and
// the candidate's target first; the first touch does so with fixed settings and then runs the same
// scoring.
float clamp01(float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; }
// 0 at lo, 1 at hi, linear between.
float ramp(float x, float lo, float hi) { return clamp01((x - lo) / (hi - lo)); }

Vec3 aheadOf(const AiPlayer* p, int32_t n) {
  Vec3 at = *p->Position();
  if (n > 0) MATH_pointAtHeading(&at, PLAYER_bodySpeed(p) * static_cast<float>(n), PLAYER_bodyMoveHeading(p), &at);
  return at;
}

// The point's worth for the receiver's run from `from`: the run pointed at the goal he attacks, and a
// point near the penalty-spot line.
float pointValue(const CandidateSearch* s, const Vec3& from, const Vec3& point) {
  // Depth peaks 576 units short of either goal line and fades to 0 at 864 units from there: a gap
  // of 432 gives about 0.5. The angle share falls from 1 to 0 over a sixth of a turn, so a run 30
  // degrees off the goal scores 0.5.
  const FieldGeometry& f = g_fieldGeometry;
  const float depthGap = std::fabs(std::fabs(point.z) - (f.halfLength - 576.0f));
  const float depth = depthGap < 864.0f ? 1.0f - 0.001157f * depthGap : 0.0f;
  if (s->depthOnly) return depth;
  const Vec3 goal = {0.0f, 0.0f, AiPlayer::GetAttackDirSign(s->receiver) * f.halfLength};
  const float run = ANGLE_headingXZ(&from, &point);
  const float toGoal = ANGLE_headingXZ(&point, &goal);
  const float a = std::fabs(ANGLE_wrap(run - toGoal));
  const float angle = a < 1.0f / 6.0f ? 1.0f - 6.0f * a : 0.0f;
  return (angle + depth) * 0.5f;
}

}  // namespace

float THROWIN_OpponentTime(const AiPlayer* opponent, const Vec3* target, float speed, int32_t mode, const Vec3* start,
                           float limit) {
  float d = 0.0f, heading = 0.0f;
  MATH_distAndHeadingXZ(start, target, &d, &heading);
  // A distant opponent skips the chase model. With a limit of 40 ticks, one 600 units away needs
  // 600 / 12 = 50, so he gets the rough 600 * 0.1176, about 71 ticks.
  if (d / 12.0f > limit) return d * 0.1176f;
  // The last 64 units count as his reach: inside them he is there at once, and up to 32 more cost
  // a flat 6 ticks.
  const float x = d - 64.0f;
  if (x < 0.0f) return 0.0f;
  if (x < 32.0f) return 6.0f;
  const bool facing = mode == 1 || (mode == 0 && PLAYER_bodySpeed(opponent) > 1.6f &&
                                    std::fabs(ANGLE_wrap(PLAYER_bodyMoveHeading(opponent) - heading)) > 0.2083f);
  return facing ? CHASE_timeToReachFacing(opponent, x, heading, speed) : CHASE_timeToReach(opponent, x, heading, speed);
}

float THROWIN_OpponentTimeAhead(const AiPlayer* opponent, int32_t n, const Vec3* target, float speed, int32_t mode,
                                float limit) {
  const Vec3 start = aheadOf(opponent, n);
  return THROWIN_OpponentTime(opponent, target, speed, mode, &start, limit);
}

void THROWIN_EvaluateCandidate(const CandidateSearch* s, float ballTicks, ThrowCandidate* c, float* shares) {
  const Vec3& K = s->kickPoint;
  const Vec3& T = c->target;
  const float attack = AiPlayer::GetAttackDirSign(s->receiver);
  const float lineDx = T.x - K.x, lineDz = T.z - K.z;
  const float lineLenSq = lineDx * lineDx + lineDz * lineDz;
  float margin = 1.0f, line = 1.0f, interception = 1.0f;
  const float limit = s->limitByBallTicks ? std::trunc(ballTicks) : 1000.0f;
  for (int32_t i = 0; i < s->opponentCount; ++i) {
    const AiPlayer* o = s->opponents[i];
    if (o == nullptr) continue;
    const Vec3 at = s->opponentsAhead != nullptr ? s->opponentsAhead[i] : aheadOf(o, s->aheadTicks);
    const float toPoint = THROWIN_OpponentTime(o, &T, 9.0f, 2, &at, limit);
    // Arriving 30 ticks before the ball gives 0, together with it 0.6, and 20 ticks after it 1.
    margin = std::fmin(margin, ramp(toPoint - ballTicks, -30.0f, 20.0f));

    const float beyond = (at.z - T.z) * attack, wide = std::fabs(at.x - T.x);
    if (beyond > 0.0f && beyond < 192.0f && wide < 128.0f) line -= 0.5f;
    else if (beyond > 0.0f && beyond < 288.0f && wide < 192.0f) line -= 0.1f;

    // A target on the kick point has no line to project onto, and the division below would fail;
    // margin and line are already counted by then.
    if (lineLenSq <= 0.0f) continue;
    // t is the opponent's place along the kick, up to a tenth past the target, and t * ballTicks
    // is when the ball passes there at an even pace.
    const float t = ((at.x - K.x) * lineDx + (at.z - K.z) * lineDz) / lineLenSq;
    if (t < 0.0f || t >= 1.1f) continue;
    const Vec3 onLine = {K.x + t * lineDx, 0.0f, K.z + t * lineDz};
    const float toLine = THROWIN_OpponentTime(o, &onLine, 9.0f, 2, &at, limit) + 2.0f;
    const float f = ramp(toLine - t * ballTicks, s->interceptionLow, 10.0f);
    interception = std::fmin(interception, f);
    // Shares are added to, not set, so they build up per opponent over several candidates until
    // the caller clears them.
    if (shares != nullptr) shares[i] += 1.0f - f;
  }
  c->margin = std::fmax(margin, 0.0f);
  c->line = std::fmax(line, 0.0f);
  c->interception = std::fmax(interception, 0.0f);
  c->value = std::fmax(pointValue(s, *s->receiver->Position(), T), 0.0f);
}

void FIRSTTOUCH_EvaluateCandidate(AiPlayer* player, ThrowCandidate* c, float ballTicks) {
  CandidateSearch s{};
  s.kickPoint = g_ballSim.livePos;
  s.receiver = player;
  const AiTeam* them = player->team != nullptr ? player->team->opponent : nullptr;
  s.opponents = them != nullptr ? them->players : nullptr;
  s.opponentCount = them != nullptr ? TEAM_countedPlayers(them) : 0;
  s.aheadTicks = 8;
  s.interceptionLow = -30.0f;
  s.depthOnly = false;
  THROWIN_EvaluateCandidate(&s, ballTicks, c, nullptr);
}

/*
 * Works out, for each candidate receiver, the gap between opponents around his direction from the
 * ball and a point for him to run to, then ranks a keeper's throw options.
 * KEEPER_chooseThrowReceiver collects the eligible team-mates in a local array,
 * SETPLAY_RoleRunInfoWrapper has SETPLAY_RoleRunInfo fill each record, and the best scored record
 * is copied to the caller. Ball and pitch are read from the globals as they stand at the call.
 */
#include "ai/kicks/passing/role_runs.h"

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/kicks/buttons/pad_geometry.h"
#include "ai/kicks/passing/pass_queries.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/players.h"

namespace {

constexpr float kGapLimit = 1.0f / 6.0f;      // opponents further round than this leave the gap open
constexpr float kTurnLimit = 0.02777778f;     // the run turns toward the gap's centre by 10 degrees at most
constexpr float kOpenAngle = 0.08333334f;
constexpr float kPitchMargin = 200.0f;
constexpr float kThrowPressureLimit = 6.2831855f;

float distXZ(const Vec3& a, const Vec3& b) { return MATH_sqrt(MATH_distSqXZ(&a, &b)); }

}  // namespace

void SETPLAY_RoleRunInfo(const AiPlayer* player, SetPlayRunRecord* r) {
  AiPlayer* c = r->candidate;
  if (player == nullptr || c == nullptr || c->team == nullptr) return;
  const Vec3 ball = g_ballSim.livePos;
  float range = 0.0f, a = 0.0f;
  MATH_distAndHeadingXZ(&ball, c->Position(), &range, &a);
  // The nearest opponents either side of his direction, among those no further out than he is (+100).
  float lo = -kGapLimit, hi = kGapLimit;
  AiPlayer* nearest = nullptr;
  float nearestD = 0.0f;
  const AiTeam* them = c->team->opponent;
  for (int32_t i = 0; them != nullptr && i < TEAM_countedPlayers(them); ++i) {
    AiPlayer* o = them->players[i];
    if (o == nullptr || o->actor == nullptr) continue;
    const float od = distXZ(*o->Position(), *c->Position());
    // Taken before the range test below, so the nearest opponent can be one who stands too far out
    // to narrow the gap.
    if (nearest == nullptr || od < nearestD) {
      nearest = o;
      nearestD = od;
    }
    float d = 0.0f, h = 0.0f;
    MATH_distAndHeadingXZ(&ball, o->Position(), &d, &h);
    if (d >= range + 100.0f) continue;
    // With opponents at -0.05 and +0.15 the gap's centre is 0.05, the turn is cut to 0.028, and
    // the free angle is 0.05, below 1/12, so he is not open. An opponent exactly on his line sets
    // hi to 0.
    const float off = ANGLE_wrap(h - a);
    if (off < 0.0f && off > lo) lo = off;
    if (off >= 0.0f && off < hi) hi = off;
  }
  const float freeAngle = std::fmin(std::fabs(lo), std::fabs(hi));
  const float centre = (lo + hi) * 0.5f;
  const float turn = std::fmax(-kTurnLimit, std::fmin(kTurnLimit, centre));
  r->runHeading = ANGLE_wrap(a + turn);
  const Vec3 from = *player->Position();
  // The gap is measured from the ball, but the point is laid off from the player's own position.
  // The cosine shortens the run when the gap's centre lies off his line: a centre of 0.05 keeps
  // 95% of the range.
  MATH_pointAtHeading(&from, range * MATH_cos(std::fabs(centre)), r->runHeading, &r->runPoint);
  r->runPoint.y = 0.0f;
  const FieldGeometry& f = g_fieldGeometry;
  const float wx = f.halfWidth - kPitchMargin, wz = f.halfLength - kPitchMargin;
  r->runPoint.x = std::fmax(-wx, std::fmin(wx, r->runPoint.x));
  r->runPoint.z = std::fmax(-wz, std::fmin(wz, r->runPoint.z));
  // The floor of 1 keeps the division below defined for a speed factor of 0.
  const float speed = std::fmax(AiPlayer::GetSpeedFactor(c), 1.0f);
  r->reachTicks = distXZ(*c->Position(), r->runPoint) / speed;
  r->nearestOpponent = nearest;
  r->opponentDistance = nearest != nullptr ? nearestD : 0.0f;
  r->touchLineDistance = f.halfWidth - std::fabs(c->Position()->x);
  r->runDistance = distXZ(from, r->runPoint);
  r->open = freeAngle > kOpenAngle ? 1 : 0;
}

int32_t SETPLAY_RoleRunInfoWrapper(const AiPlayer* player, SetPlayRunRecord* records, int32_t count) {
  int32_t filled = 0;
  for (int32_t i = 0; records != nullptr && i < count; ++i) {
    if (records[i].candidate == nullptr) continue;
    // The count is of records with a candidate, including one that SETPLAY_RoleRunInfo leaves as
    // it was because the player or the team is null.
    SETPLAY_RoleRunInfo(player, &records[i]);
    ++filled;
  }
  return filled;
}

bool KEEPER_chooseThrowReceiver(AiPlayer* keeper, SetPlayRunRecord* out, float aimHeading) {
  if (keeper == nullptr || keeper->team == nullptr || out == nullptr) return false;
  const AiTeam* t = keeper->team;
  SetPlayRunRecord records[TEAM_PLAYERS] = {};
  int32_t n = 0;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    if (q == nullptr || q == keeper || q->actor == nullptr) continue;
    const int32_t s = q->actionState.state;
    if (s == ACTIONSTATE_WALL || s == ACTIONSTATE_TACKLE || s == ACTIONSTATE_CONTACT35 || q->remainingMoveTicks >= 1)
      continue;
    if (!SETPLAY_inWindow(keeper, q, 1920.0f, 480.0f, aimHeading, 1.0f / 6.0f)) continue;
    records[n++].candidate = q;
  }
  if (n == 0 || SETPLAY_RoleRunInfoWrapper(keeper, records, n) == 0) return false;
  const Vec3 ball = g_ballSim.livePos;
  const Vec3& at = *keeper->Position();
  const SetPlayRunRecord* best = nullptr;
  float bestScore = -10000000.0f;
  for (int32_t i = 0; i < n; ++i) {
    const SetPlayRunRecord& r = records[i];
    const Vec3& q = *r.candidate->Position();
    if (q.x == at.x && q.z == at.z) continue;
    float d = 0.0f, g = 0.0f;
    MATH_distAndHeadingXZ(&ball, &q, &d, &g);
    // The ranking uses his present distance, his angle off the aim and his pressure; the run
    // fields are not weighed and only travel to the caller with the winner.
    const float a = std::fabs(ANGLE_wrap(g - aimHeading));
    const float p = AiPlayer::GetOpponentPressure(r.candidate, 3, nullptr, nullptr, -1);
    const float score = KEEPER_throwScore(d, a, p);
    // A later candidate with an equal score takes the place of an earlier one.
    if (p < kThrowPressureLimit && score >= bestScore) {
      bestScore = score;
      best = &r;
    }
  }
  // The caller's record stays untouched on a false return, as when each candidate's pressure
  // reaches the limit.
  if (best == nullptr || best->candidate == nullptr) return false;
  *out = *best;
  return true;
}

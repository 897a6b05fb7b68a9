/*
 * Fills a kicker's DistributionPlan in two stages. KEEPER_chooseDistribution looks for team-mates
 * around plan->facing, which the caller must have written, and leaves a heading, a kind and a
 * power. The SETPIECE pickers take that heading, place a target along it from the restart spot,
 * name a receiver and work out the flight ticks, then set chosen so that a second call changes
 * nothing. The random draws come from the simulation's own generator, so their number and order
 * affect every later draw.
 */
#include "ai/team/distribution.h"

#include <algorithm>
#include <cmath>

#include "ai/actions/states/action_maths.h"
#include "ai/defence/keeper_setpiece.h"
#include "ai/kicks/ball/kick_solver.h"
#include "ai/kicks/passing/pass_queries.h"
#include "animation/match_actor.h"
#include "ai/actions/states/open_play.h"
#include "match/analysis/stats.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/rules/clock.h"
#include "match/squads/team_sheet.h"

namespace {

constexpr float kTwelfth = 1.0f / 12.0f;
constexpr float kQuarterTurn = 0.25f;
constexpr float kThrowNear = 144.0f, kThrowFar = 2064.0f;
constexpr float kThrowMinDepth = 864.0f;  // a keeper nearer his line than this kicks
constexpr float kThrowMaxMargin = 480.0f; // ... and one within this of the half-way line too
constexpr float kPowerSpan = 1920.0f;
constexpr float kLongNear = 960.0f, kLongFar = 2880.0f;
constexpr float kScatter = 480.0f;
constexpr float kReceiverRange = 480.0f;
constexpr int32_t kChasingSeconds = 4500;

const Vec3& spot() { return g_aiEngine.restartSpot; }
float distXZ(const Vec3& a, const Vec3& b) { return MATH_sqrt(MATH_distSqXZ(&a, &b)); }
float headingXZ(const Vec3& from, const Vec3& to) { return MATH_atan2(to.x - from.x, to.z - from.z); }
float approxDist(const Vec3& a, const Vec3& b) { return MATH_approxDist2D(b.x - a.x, b.z - a.z); }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Heading 0 runs along +z and a quarter turn along +x, matching headingXZ. The start point's
// height is kept, so callers that want a ground target clear y.
Vec3 along(const Vec3& from, float distance, float h) {
  return {from.x + MATH_sin(h) * distance, from.y, from.z + MATH_cos(h) * distance};
}
float ownGoalLine(const AiPlayer* p) { return -AiPlayer::GetAttackDirSign(p) * g_fieldGeometry.halfLength; }
bool usable(const AiPlayer* p) { return p != nullptr && p->team != nullptr && p->actor != nullptr; }

// The player's predicted position: where his current run takes him in half a second.
Vec3 predicted(const AiPlayer* p) {
  // Velocity is counted per tick: a run of 4 units a tick puts him 100 units further on.
  constexpr float kAhead = 25.0f;
  const Vec3& at = *p->Position();
  return {at.x + p->actor->velocity.x * kAhead, 0.0f, at.z + p->actor->velocity.z * kAhead};
}

}  // namespace

DistributionPlan* DISTRIBUTION_planOf(AiPlayer* kicker) {
  SetPieceKickScratch* s = KEEPER_setPieceKickScratch(kicker);
  return s != nullptr ? &s->plan : nullptr;
}

AiPlayer* DISTRIBUTION_receiver(const DistributionPlan* plan) {
  return plan != nullptr ? PLAYER_byRef(plan->receiver) : nullptr;
}

void DISTRIBUTION_setReceiver(DistributionPlan* plan, const AiPlayer* receiver) {
  // With 11 places a side, place 4 of team 1 is stored as 1 x 11 + 4 + 1 = 16. The added 1 keeps
  // place 0 of team 0 apart from no receiver.
  plan->receiver = receiver != nullptr && receiver->team != nullptr
                       ? receiver->team->index * TEAM_PLAYERS + receiver->index + 1
                       : 0;
}

AiPlayer* KEEPER_findThrowReceiver(const DistributionPlan* plan, AiPlayer* keeper, float* outRating) {
  AiPlayer* best = nullptr;
  float bestRating = 0.0f;
  const AiTeam* t = keeper->team;
  const Vec3& ball = g_ballSim.livePos;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    if (!usable(q) || q == keeper || q->role == 0) continue;
    const Vec3& at = *q->Position();
    if (ANGLE_absWrap(headingXZ(*keeper->Position(), at) - plan->facing) > kTwelfth) continue;
    const float d = approxDist(*keeper->Position(), at);
    if (d < kThrowNear || d > kThrowFar) continue;
    const float r = PASS_rateSafety(&ball, &at, static_cast<int32_t>(0.05f * d), kTwelfth, t->index);
    // Strictly above a start of 0, so a man rated 0 is not returned, and of two equal ratings the
    // earlier in the list stays.
    if (r > bestRating) {
      best = q;
      bestRating = r;
    }
  }
  if (outRating != nullptr) *outRating = bestRating;
  return best;
}

void KEEPER_planGoalKick(DistributionPlan* plan, AiPlayer*) {
  // Draws run 0..65535, so this adds at most 1/24 of a turn (15 degrees), to one side of the
  // facing only, and the next line gives a power of 0.9 to 1.0.
  plan->heading = ANGLE_wrap(plan->facing + static_cast<float>(SIMRAND_get()) * 6.357926e-07f);
  plan->power = 0.9f + static_cast<float>(SIMRAND_get()) * 1.525902e-06f;
  plan->kind = DISTRIBUTION_LONG;
}

void KEEPER_planLongKick(DistributionPlan* plan, AiPlayer* keeper) {
  const AiTeam* t = keeper->team;
  const float L = g_fieldGeometry.halfLength;
  const Vec3 goal{0.0f, 0.0f, -ownGoalLine(keeper)};
  // Drawn once before the loop, so in about half the kicks the most advanced player is left out of
  // the whole comparison.
  const bool withAdvanced = SIMRAND_range(0, 100) >= 50;
  AiPlayer* best = nullptr;
  float bestScore = 0.0f;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    if (!usable(q) || q == keeper || q->role == 0) continue;
    if (q == t->mostAdvanced && !withAdvanced) continue;
    const Vec3& at = *q->Position();
    if (ANGLE_absWrap(headingXZ(*keeper->Position(), at) - plan->facing) > kTwelfth) continue;
    const float d = approxDist(*keeper->Position(), at);
    if (d < kLongNear || d > kLongFar) continue;
    const float S = std::max(std::min(distXZ(at, goal), L), 1.0f);
    const AiPlayer* o = PLAYER_findNearestOpponent(q);
    const float D2 = o != nullptr ? MATH_distSqXZ(&at, o->Position()) : 0.0f;
    const float ratio = L / S;
    // Nearness to goal counts by its fourth power and free space by the squared distance to the
    // nearest opponent. A man at half of L from goal weighs 16 times one at L, who needs more than
    // four times the space to beat him.
    const float score = ratio * ratio * ratio * ratio * 1.57075f * D2;
    if (best == nullptr || score > bestScore) {
      best = q;
      bestScore = score;
    }
  }
  plan->kind = DISTRIBUTION_LONG;
  if (best == nullptr) {
    const Animation::MatchActor* a = ACTION_actor(keeper);
    const float heading = a != nullptr ? a->GetHeading() : keeper->actor->heading;
    // The kick follows the way he faces, unless that is back towards his own goal: a free-kick taker
    // still walking round to his run-up faces the ball from its far side, and a long ball struck that way
    // from his own half lands in front of his own goal. He then kicks the way the plan faces.
    plan->heading = ANGLE_absWrap(heading - plan->facing) > kQuarterTurn ? plan->facing : heading;
    plan->power = 0.5f;
    return;
  }
  plan->heading = headingXZ(*keeper->Position(), *best->Position());
  // The filter used an approximate distance from the keeper; this one is exact and from the
  // restart spot, so it can leave the range and is clamped. 1920 units give 0.1 + 0.9 x 960 / 1920
  // = 0.55.
  const float d = std::clamp(distXZ(spot(), *best->Position()), kLongNear, kLongFar);
  plan->power = 0.1f + 0.9f * (d - kLongNear) / kPowerSpan;
}

void KEEPER_chooseDistribution(DistributionPlan* plan, AiPlayer* keeper) {
  if (plan == nullptr || !usable(keeper)) return;
  const float d = std::fabs(keeper->Position()->z - ownGoalLine(keeper));
  if (d >= kThrowMinDepth && d <= g_fieldGeometry.halfLength - kThrowMaxMargin) {
    float rating = 0.0f;
    AiPlayer* r = KEEPER_findThrowReceiver(plan, keeper, &rating);
    // A rating of 0.3 gives a limit of 60, about six throws in ten; from 0.5 up the limit is at
    // least 100. With no receiver above 0.25 nothing is drawn.
    if (r != nullptr && rating > 0.25f && SIMRAND_range(0, 100) < static_cast<int32_t>(rating * 200.0f)) {
      plan->heading = headingXZ(*keeper->Position(), *r->Position());
      plan->power = clamp01((distXZ(spot(), *r->Position()) - kThrowNear) / kPowerSpan);
      plan->kind = DISTRIBUTION_SHORT;
      return;
    }
  }
  if (g_aiEngine.gameState == AI_GS_GOALKICK) KEEPER_planGoalKick(plan, keeper);
  else KEEPER_planLongKick(plan, keeper);
}

void SETPIECE_pickLongKickTargetFor(DistributionPlan* plan, AiPlayer* kicker, float t) {
  if (plan == nullptr || plan->chosen || !usable(kicker)) return;
  const bool goalKick = g_aiEngine.gameState == AI_GS_GOALKICK;
  const float lo = goalKick ? 1440.0f : kLongNear, hi = goalKick ? 3120.0f : kLongFar;
  const float loft = goalKick ? 608.0f : 416.0f;
  Vec3 target = along(spot(), AIMATH_lerpClamped(lo, hi, t), plan->heading);
  target.y = 0.0f;
  float found = 0.0f;
  AiPlayer* r = TEAM_findNearestPlayer(&target, kicker->team->index, kicker->role, &found);
  // The receiver is looked up around the intended point, before the scatter, so a poor kick can
  // miss its man.
  DISTRIBUTION_setReceiver(plan, r != nullptr && r != kicker && found <= kReceiverRange ? r : nullptr);
  const float a9 = AiPlayer::GetAttributeScaled(kicker, 9, false);
  // A scaled attribute of 0.8 gives (0.2 + 0..0.5) x 480, an error of 96 to 336 units; at 1.0 up
  // to 240 remain. The next line draws its direction from the full circle.
  const float e = (1.0f - a9 + static_cast<float>(SIMRAND_get()) * 0.5f / 65535.0f) * kScatter;
  target = along(target, e, ANGLE_wrap(static_cast<float>(SIMRAND_get()) / 65535.0f));
  plan->target = target;
  // Worked out from the scattered point, which is where the ball must land, and needed by the
  // solver call below: 0.5 gives it 272 on an ordinary kick.
  plan->power = clamp01((distXZ(spot(), target) - lo) / (hi - lo));
  plan->chosen = 1;
  plan->kind = DISTRIBUTION_LONG;
  plan->kickSolution = BALL_solveKick(&spot(), &target, AIMATH_lerpClamped(128.0f, loft, plan->power));
}

void SETPIECE_pickShortKickTargetFor(DistributionPlan* plan, AiPlayer* kicker, float t) {
  if (plan == nullptr || plan->chosen || !usable(kicker)) return;
  const Vec3 point = along(spot(), AIMATH_lerpClamped(kThrowNear, kThrowFar, t), plan->heading);
  const float facing = kicker->actor->heading;
  const AiTeam* team = kicker->team;
  AiPlayer* best = nullptr;
  AiPlayer* nearest = nullptr;
  float bound = 4.0f * g_fieldGeometry.halfLength, nearestD = 0.0f;
  for (int32_t i = 0; i < TEAM_countedPlayers(team); ++i) {
    AiPlayer* q = team->players[i];
    if (!usable(q) || q == kicker) continue;
    const Vec3 at = predicted(q);
    const float d = distXZ(at, point);
    // Kept without regard to angle, as the fallback when nobody is inside the cone tested below.
    if (nearest == nullptr || d < nearestD) {
      nearest = q;
      nearestD = d;
    }
    // 75 degrees either side of the way the kicker's body faces, not of the plan's heading.
    if (ANGLE_absWrap(headingXZ(*kicker->Position(), at) - facing) > 0.2083333f) continue;
    if (d < bound) {
      best = q;
      bound = d;
    }
  }
  if (best == nullptr) best = nearest;
  DISTRIBUTION_setReceiver(plan, best);
  plan->target = best != nullptr ? predicted(best) : point;
  plan->target.y = 0.0f;
  plan->power = clamp01((distXZ(spot(), plan->target) - kThrowNear) / kPowerSpan);
  plan->chosen = 1;
  plan->kind = DISTRIBUTION_SHORT;
  plan->kickSolution = static_cast<int32_t>(plan->power * 60.0f + 30.0f);
}

// Outside the set-piece state the plan is null, and the called function then does nothing.
void SETPIECE_pickLongKickTarget(AiPlayer* kicker, float t) { SETPIECE_pickLongKickTargetFor(DISTRIBUTION_planOf(kicker), kicker, t); }
void SETPIECE_pickShortKickTarget(AiPlayer* kicker, float t) { SETPIECE_pickShortKickTargetFor(DISTRIBUTION_planOf(kicker), kicker, t); }

bool TEAMAI_isChasingGame(const AiPlayer* p) {
  if (p == nullptr || p->role != 0 || p->team == nullptr || g_aiEngine.gameState != AI_GS_GOALKICK) return false;
  const TeamSheet* own = TEAMSHEET_get(p->team->index);
  const TeamSheet* other = TEAMSHEET_get(p->team->index ^ 1);
  if (own == nullptr || other == nullptr) return false;
  const int32_t behind = other->stats[STAT_GOALS] - own->stats[STAT_GOALS];
  int32_t added = 0;
  int32_t shown = 0;
  MATCH_getClock(&shown, &added);
  // Three or more goals behind answers false, as does a clock at exactly 75 minutes (4500
  // seconds).
  return behind >= 1 && behind <= 2 && shown > kChasingSeconds;
}

bool TEAMAI_isFifthGoalKick() {
  const TeamSheet* home = TEAMSHEET_get(0);
  const TeamSheet* away = TEAMSHEET_get(1);
  if (home == nullptr || away == nullptr) return false;
  // True at combined totals of 4, 9, 14 and so on, whichever side took the kicks.
  return (away->stats[STAT_GOAL_KICKS] + home->stats[STAT_GOAL_KICKS]) % 5 == 4;
}

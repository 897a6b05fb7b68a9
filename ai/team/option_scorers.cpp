/*
 * Rates what the ball carrier could do next, a pass to a team-mate or a run of his own, and orders
 * the answers best first. The ranking functions walk the tactic manager's active pool, score its
 * evaluated records with the scorer of the current phase (or the cross scorer) and sort them. A
 * scorer first drops records of the other side, then lets the shared gate settle the cases it
 * decides outright, and otherwise blends depth, openness, race and lane factors. The pick
 * functions take such a ranked list and re-score it against the heading and reference player of a
 * plan. The rating components have to be filled in beforehand, since an unset one counts as 0.
 */
#include "ai/team/option_scorers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/team/tactic_manager.h"
#include "ai/team/team_sort.h"
#include "match/analysis/difficulty.h"
#include "match/analysis/posana.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"

namespace {

// Headings and their differences are in turns throughout: 0.25 is a quarter turn and 0.5, straight
// back, is the largest wrapped difference.
constexpr float kSixthTurn = 1.0f / 6.0f;
constexpr float kSameLine = 0.0555556f;  // 20 degrees
constexpr float kBehindDepth = 1920.0f;  // how far behind the reference depth an option may lie

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // a NaN gives 0
float clampTo(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }

// A rate component; one not rated yet reads as 0.
float component(const TacticInstance& r, int32_t i) {
  // The self-comparison catches a NaN, which would otherwise spread through the products of the
  // scorers.
  const float v = r.components[i];
  return TACTIC_isUnset(v) || v != v ? 0.0f : v;
}
float depthOf(const TacticInstance& r) { return component(r, 0); }
float opennessOf(const TacticInstance& r) { return component(r, 2); }

float halfWidth() { return g_fieldGeometry.halfWidth; }
float halfLength() { return g_fieldGeometry.halfLength; }
// The share of the pitch length an option may lie behind the reference depth.
float behindShare() { return g_fieldGeometry.length > 0.0f ? kBehindDepth / g_fieldGeometry.length : 0.0f; }

// How central the point is: 1 on the centre line, 0 at the touch line.
float centrality(const Vec3& p) {
  const float wd = halfWidth();
  return wd > 0.0f ? clamp01((wd - std::fabs(p.x)) / wd) : 0.0f;
}

int32_t teamIndex(const AiPlayer* p) { return p && p->team ? p->team->index : -1; }

// The pool can hold records of either side, so the scorers ask this first and answer 0 on a
// mismatch. A true result also proves the carrier and his team are not null.
bool sameTeamAsCarrier(const TacticInstance& r, const OptionCarrierContext& c) {
  return c.carrier && c.carrier->team && r.context.team == c.carrier->team->index;
}

float facingOf(const AiPlayer* p) { return p && p->actor ? p->actor->heading : 0.0f; }

// Takes entry 0 as the nearest, so whoever fills the list must put the nearest opponent first.
const OptionOpponent* nearestOpponent(const TacticInstance& r) {
  return r.context.opponentCount > 0 && r.context.opponents[0].opponent ? &r.context.opponents[0] : nullptr;
}

bool holderTrait(const OptionCarrierContext& c) {
  const TeamSheetPlayer* e = c.ballHolder ? c.ballHolder->Entry() : nullptr;
  return e && (e->flags & 1) != 0;
}

// The grid distance of the runner: his record in the grid, else measured from the grid's centre.
float gridDistance(const PosAnaGrid& grid, const AiPlayer* runner) {
  // The fallback dereferences the runner's position, so callers must pass a runner who has one;
  // the gate checks his actor before calling.
  for (const auto& view : grid.players)
    for (const PosAnaPlayerInfo& info : view)
      if (info.player == runner) return info.distance;
  const Vec3* at = runner->Position();
  return MATH_length2D(at->x - grid.centre.x, at->z - grid.centre.z);
}

bool referenceSupports(const TacticInstance& r, const AiPlayer* reference) {
  for (int32_t i = 0; i < r.support.count && i < 5; ++i)
    if (r.support.entries[i].player == reference) return true;
  return false;
}

float zRate() { return static_cast<float>(DIFFICULTY_getRaw(DIFF_Z_RATE)); }

float racePass(const TacticInstance& r) { return OPTION_raceFactor(r, true); }
float raceOwn(const TacticInstance& r) { return OPTION_raceFactor(r, false); }

// Without a grid the defaults match those of OPTION_freeDirectionFactor for a grid with no
// directions: 0.7 for a run, 0.9 for a pass.
float freeDir(const TacticInstance& r, const OptionCarrierContext& c, bool ownRun) {
  return c.grid ? OPTION_freeDirectionFactor(r, *c.grid, c.intervals, c.intervalCount, ownRun) : (ownRun ? 0.7f : 0.9f);
}

// The attack progress leaned ahead by a share of what remains.
float leanedProgress(float p, float share) { return clamp01(p + share * (1.0f - p)); }

// The shared scorer of phases 0 to 3.
float scoreBuildUp(const TacticInstance& r, const OptionCarrierContext& c, int32_t phase) {
  if (!sameTeamAsCarrier(r, c)) return 0.0f;
  // An own run is recognised by the runner being the carrier himself; any other runner makes the
  // option a pass.
  const bool own = r.context.runner == c.carrier;
  float fOwn = own ? freeDir(r, c, true) : 0.0f;
  // The square root lifts a factor below 1, so the trait softens the penalty of a blocked lane:
  // 0.7 becomes about 0.84.
  if (own && holderTrait(c)) fOwn = std::sqrt(std::max(fOwn, 0.0f));
  // The base multiplies both the gate's value and the final mix, so it acts as a ceiling on the
  // score. In phases 0 and 1 an own run therefore cannot pass 0.7.
  float base = 0.0f;
  if (phase <= 1)
    base = own ? 0.7f * fOwn : racePass(r) * OPTION_widthSafety(r);
  else if (phase == 2)
    base = own ? raceOwn(r) * fOwn : racePass(r) * OPTION_widthSafety(r) * freeDir(r, c, false);
  else
    base = own ? fOwn : racePass(r) * OPTION_widthSafety(r) * freeDir(r, c, false);

  float value = 0.0f;
  if (OPTION_gate(r, c, own, &value)) return value * base;

  const int32_t n = OPTION_countBypassed(r.context.point, c);
  const float r0 = depthOf(r);
  const float p = c.progress;
  // Depth is judged against a point somewhat ahead of the present progress. With progress 0.4 the
  // target is 0.49, so an option at depth 0.6 has a delta of 0.11 and Y is 0.89.
  const float delta = r0 - leanedProgress(p, 0.15f);
  const float Y = 1.0f - std::fabs(delta);

  // The reward for taking opponents out of play. Phase 0 needs at least one bypassed and then goes
  // by the base, phase 1 grows by a third per opponent up to three, and phases 2 and 3 give all or
  // nothing.
  float P = 0.0f;
  if (phase == 0)
    P = n == 0 ? 0.0f : (base > 0.8f ? 1.0f : 0.6f * base);
  else if (phase == 1)
    P = std::min(static_cast<float>(n) / 3.0f, 1.0f);  // N
  else
    P = n > 0 && base > 0.8f ? 1.0f : 0.0f;

  const float g0 = r.Score(RATING_SUPPORT), g1 = r.Score(RATING_FORWARD_MATE), g2 = r.Score(RATING_WING),
              g3 = r.Score(RATING_GOAL_ANGLE);
  // With a clear run the goal angle alone counts in phases 0 to 2; phase 3 gives it full weight in
  // any case.
  float R = 0.0f;
  if (phase <= 1)
    R = c.clearRun ? g3 : 0.3f * g1 + 0.3f * g2 + 0.2f * g0 + 0.35f * g3;
  else if (phase == 2)
    R = c.clearRun ? g3 : 0.3f * g1 + 0.3f * g2 + 0.4f * g0 + 0.2f * g3;
  else
    R = 0.3f * g1 + 0.3f * g2 + 0.1f * g0 + g3;
  if (phase >= 2 && !own && delta > -0.1f && delta < 0.3f)
    R += 0.2f * OPTION_markerTerm(r) * (1.0f - c.pressure);

  // The mix by attack progress: {R, Y, P} weights for p < 0.4, 0.4 <= p < 0.7, p >= 0.7.
  static constexpr float kMix[4][3][3] = {
      {{0.2f, 0.5f, 0.3f}, {0.2f, 0.4f, 0.4f}, {0.2f, 0.5f, 0.3f}},
      {{0.1f, 0.5f, 0.4f}, {0.1f, 0.5f, 0.4f}, {0.3f, 0.4f, 0.3f}},
      {{0.2f, 0.5f, 0.3f}, {0.6f, 0.0f, 0.4f}, {0.7f, 0.0f, 0.3f}},
      {{0.2f, 0.5f, 0.3f}, {0.5f, 0.3f, 0.4f}, {0.6f, 0.3f, 0.3f}},
  };
  const int32_t band = p < 0.4f ? 0 : (p < 0.7f ? 1 : 2);
  float wR = kMix[phase][band][0], wY = kMix[phase][band][1];
  const float wP = kMix[phase][band][2];
  if (phase == 2 && band > 0) {
    // Phase 2 beyond the first band trades rating for depth by the level's depth rate.
    // A level's rate beyond 110 would weigh the ratings below zero: the depth share stops at 0.6.
    const float x = clampTo(0.05f * (1.0f + 0.1f * zRate()), 0.0f, 0.6f);
    wR -= x;
    wY = x;
  }
  // Some weight rows add up to more than 1, which the cap at the end of the function absorbs.
  float S = wR * R + wY * Y + wP * P;

  if (phase == 3) {
    const float facing = c.grid ? c.grid->baseHeading : 0.0f;
    // Up to a quarter turn off the grid's base heading costs nothing; beyond that the factor falls
    // in a line to 0 at a half turn, so 0.375 gives 0.5.
    const float a = ANGLE_absWrap(r.context.ballHeading - facing);
    const float A = a < 0.25f ? 1.0f : 1.0f - 4.0f * (a - 0.25f);
    const float goalDistance = r.goalAngle.goalDistance;  // the largest float when the rating did not apply
    // How much farther from goal the option lies than the carrier. A gap of 80 is free, 480 halves
    // the score and 880 brings it to 0, as does an unrated goal angle with its huge distance when
    // the carrier's own distance is an ordinary one.
    const float gap = goalDistance - c.goalDistance;
    const float T = gap <= 80.0f ? 1.0f : 1.0f - clamp01((gap - 80.0f) / 800.0f);
    S = S * T * A;
    // The share is 1920 over the pitch length, so a length of 9600 would allow an option to lie
    // 0.2 behind the leaned progress before it is zeroed.
    if (delta < -behindShare()) S = 0.0f;
  }

  // This bonus comes after the phase 3 factors, so a run along the facing still gets its 0.5 when
  // they have brought the score to 0.
  if (own && c.grid && OPTION_isAlongFacing(r.context.ballHeading, *c.grid)) {
    if (c.clearRun)
      S += 0.5f;
    else if (phase == 3)
      S += 0.5f;
    else if (c.openSpaceAhead)
      S += phase == 1 ? 0.45f : 0.4f;
    else if (phase == 2)
      S += 0.2f;
  }
  if (phase <= 2 && r.context.runner && r.context.runner->actionState.state == ACTIONSTATE_PHASE_MOVE) S += 0.2f;
  // Capping before the base is applied keeps the bonuses from lifting a poor option: a sum of 1.3
  // on a base of 0.6 gives 0.6.
  return std::min(S, 1.0f) * base;
}

// Runner against nearest opponent once the turn to face the point is paid for.
float reachShare(float o, float r, float k) { return (clampTo((o - r) / ((1.0f - k) * 80.0f + 10.0f), -1.0f, 1.0f) + 1.0f) * 0.5f; }

}  // namespace

// The origin is the centre of the pitch, with x across and z along it. A point exactly on a
// boundary or on the line still counts as inside.
bool OPTION_isOutside(const Vec3& point, float lineZ, bool useLine, float attackedSide) {
  if (std::fabs(point.x) > halfWidth() || std::fabs(point.z) > halfLength()) return true;
  if (!useLine) return false;
  // A line away from halfway lies in the attacked half, and its sign is that side. On the halfway line
  // the sign says nothing (0 or -0): read as "negative", every team-mate in the own half of a side
  // attacking +z stood beyond it, and all his passes scored 0 while the opponents held a high line.
  const bool plus = lineZ != 0.0f ? lineZ > 0.0f : attackedSide > 0.0f;
  return plus ? point.z > lineZ : point.z < lineZ;
}

bool OPTION_isAlongFacing(float heading, const PosAnaGrid& grid) {
  return ANGLE_absWrap(heading - grid.baseHeading) < kSixthTurn;
}

// Openness is marked down for central points near the own goal, below depth 0.2. On the centre
// line a depth of 0.1 keeps 0.75 of it and a depth of 0 keeps half; at the touch line nothing is
// lost.
float OPTION_widthSafety(const TacticInstance& r) {
  const float r0 = depthOf(r), r2 = opennessOf(r);
  if (r0 >= 0.2f) return r2;
  return r2 * (1.0f - 2.5f * centrality(r.context.point) * (0.2f - r0));
}

float OPTION_freeDirectionFactor(const TacticInstance& r, const PosAnaGrid& grid, const FreeDirInterval* intervals,
                                 int32_t count, bool ownRun) {
  if (grid.dirCount <= 0) return ownRun ? 0.7f : 0.9f;
  const float h = r.context.ballHeading;
  const int32_t d = grid.GetBinOfHeading(h);
  // The interval is looked up by direction bin, but the margin below is measured from the exact
  // heading.
  const FreeDirInterval* iv = intervals ? FREEDIR_intervalContaining(d, intervals, count, grid.dirCount) : nullptr;
  if (iv) {
    const float m = std::min(ANGLE_absWrap(h - grid.GetDirectionAngle(iv->first)),
                             ANGLE_absWrap(h - grid.GetDirectionAngle(iv->last)));
    // The margin to the nearer edge of the free interval sets the factor: 0.08 of a turn gives
    // 0.96, a twelfth of a turn or more gives 1, and close to an edge it stays at 0.9.
    return clampTo(12.0f * m, 0.9f, 1.0f);
  }
  // Outside the free intervals a run gets the flat low value, while a pass is still graded by the
  // state of its bin.
  if (ownRun) return 0.7f;
  const int32_t state = grid.bins ? grid.bins[d].state : 0;
  return state == 3 ? 0.8f : (state == 2 ? 0.7f : 0.9f);
}

// Compares how soon the runner and the nearest opponent reach the point: 1 means the runner
// clearly wins, 0.5 is even, 0 means he loses. With no opponent recorded the race is won.
float OPTION_raceFactor(const TacticInstance& r, bool passMode) {
  const OptionContext& x = r.context;
  // For a pass k falls from 1 at 800 units to 0 at 3200, which widens the divisor in reachShare
  // from 10 to 90 ticks. The same lead thus says less on a long ball, and the result moves towards
  // 0.5.
  const float k = passMode ? 1.0f - clamp01((x.ballDistance - 800.0f) / 2400.0f) : 1.0f;
  float V = 1.0f;
  if (const OptionOpponent* opp = nearestOpponent(r)) {
    // Dividing by 8 turns distance into ticks, the unit of arrivalTicks, so the turning costs and
    // the ball's flight can be added and subtracted below.
    float o = opp->distance / 8.0f, rr = x.runnerDistance / 8.0f;
    const float turnO = ANGLE_absWrap(opp->heading - facingOf(opp->opponent));
    const float turnR = ANGLE_absWrap(x.runnerHeading - facingOf(x.runner));
    // The runner is ahead of him on the same line.
    if (x.ballDistance < 960.0f && opp->distance - x.runnerDistance > 160.0f &&
        ANGLE_absWrap(opp->heading - x.runnerHeading) < kSameLine && turnR < 0.25f && turnR < turnO)
      o += 100.0f;
    // Turning costs 60 ticks per full turn, so facing the wrong way costs 30. Within 80 units of
    // the point the turn is free.
    if (opp->distance > 80.0f) o += 60.0f * turnO;
    if (x.runnerDistance > 80.0f) rr += 60.0f * turnR;
    bool even = false;
    if (passMode) {
      // Both get the ball's flight time for free, and a man who is there before the ball gains
      // nothing more by being earlier.
      o = std::max(o - x.arrivalTicks, 0.0f);
      rr = std::max(rr - x.arrivalTicks, 0.0f);
      even = o == 0.0f && rr == 0.0f;
    }
    // Example for a pass of 2000 units: k is 0.5 and the divisor 50. If the opponent has 40 ticks
    // left and the runner 10, the lead of 30 gives 0.6, which maps to 0.8.
    V = even ? 0.5f : reachShare(o, rr, k);
  }
  // High up the pitch a pass towards the touch line is worth less: at the line the factor is
  // halved, on the centre line it is kept.
  if (passMode && depthOf(r) > 0.6f) V = V * (1.0f + centrality(x.point)) * 0.5f;
  return V;
}

// A simpler race without turning or flight time. At up to 800 units of ball distance, a runner 96
// units nearer than the opponent gets 0.75 and one 96 units farther gets 0.25; from 3200 units on
// the result is 0.5 whatever the positions.
float OPTION_wingFactor(const TacticInstance& r) {
  const float k = 1.0f - clamp01((r.context.ballDistance - 800.0f) / 2400.0f);
  const OptionOpponent* opp = nearestOpponent(r);
  if (!opp) return (1.0f + k) * 0.5f;
  const float g = (opp->distance - r.context.runnerDistance) / 192.0f;
  return g >= 0.0f ? (1.0f + k * std::min(g, 1.0f)) * 0.5f : 0.5f - 0.5f * k * std::min(-g, 1.0f);
}

// Adds up how closely the recorded opponents stand to 160 units from the point, fading to 0 at
// 640. Two of them at 400 units give 0.5 each and so reach the cap of 1.
float OPTION_markerTerm(const TacticInstance& r) {
  float sum = 0.0f;
  for (int32_t i = 0; i < r.context.opponentCount && i < OPTION_OPPONENTS; ++i) {
    const float d = r.context.opponents[i].distance;
    if (d < 800.0f) sum += 1.0f - clamp01(std::fabs(d - 160.0f) / 480.0f);
  }
  return clamp01(sum);
}

// Counts the opponents a ball from the touch point to this point would leave behind. The list must
// be sorted by rising distance from the attacked goal line. With keys 500, 1200, 1800 and 2500, a
// touch depth of 2000 and a point depth of 1000, the range runs from 1200 to 2500 and holds up to
// three opponents.
int32_t OPTION_countBypassed(const Vec3& point, const OptionCarrierContext& c) {
  const float a = std::fabs(c.touchPoint.z - c.targetGoalLineZ);
  const float depth = std::fabs(point.z - c.targetGoalLineZ);
  // A point that is level with the touch point or farther from the goal bypasses nobody.
  if (!(depth < a) || !c.byDepth || c.byDepthCount <= 0) return 0;
  const int32_t last = std::min(c.byDepthCount, PLAYERLIST_MAX) - 1;
  // When nobody stands as deep as the touch point, the range runs to the end of the list. When
  // nobody stands as deep as the target point, i2 stays -1 and the count is 0.
  int32_t i1 = last, i2 = -1;
  for (int32_t i = 0; i <= last; ++i)
    if (c.byDepth[i].key >= a) {
      i1 = i;
      break;
    }
  for (int32_t i = 0; i <= last; ++i)
    if (c.byDepth[i].key >= depth) {
      i2 = i;
      break;
    }
  if (i2 < 0) return 0;
  const int32_t own = teamIndex(c.carrier);
  int32_t n = 0;
  // The range closes on the first player at or behind the touch point's depth, and counts him: a ball
  // played forward past the player at the carrier's heels takes him out of the play as well.
  for (int32_t i = i2; i <= i1; ++i) {
    const PosAnaPlayerInfo* rec = c.byDepth[i].record;
    if (!rec || !rec->player || teamIndex(rec->player) == own) continue;
    // A player more than half the pitch width to the side of the touch point was not in the way
    // and is left out.
    if (std::fabs(rec->position.x - c.touchPoint.x) <= halfWidth()) ++n;
  }
  return n;
}

// Returns true when the value is final and the caller must skip its own rating; on false the value
// is left untouched. An own run is never settled here. Callers still apply their own factors to
// the value, so a 1 means "no objection" and not a full score.
bool OPTION_gate(const TacticInstance& r, const OptionCarrierContext& c, bool ownRun, float* value) {
  const AiPlayer* runner = r.context.runner;
  if (!ownRun) {
    // Nobody to receive, a team-mate at the carrier's feet, off the pitch or offside: no pass.
    if (!runner || !runner->actor || (c.grid && gridDistance(*c.grid, runner) < 240.0f) ||
        OPTION_isOutside(*runner->Position(), c.offsideZ, true, c.targetGoalLineZ < 0.0f ? -1.0f : 1.0f)) {
      *value = 0.0f;
      return true;
    }
  }
  const OneTwoView& t = c.oneTwo;
  // From here on the runner of a pass is known to exist, because the block above has already
  // turned down a missing one.
  if (t.phase == 5 || ownRun) return false;
  if (t.phase == 0 || t.phase == 1 || t.returnAllowed) {
    // The play keeps the one pass that serves it. Once the partner is the toucher seen he is the carrier
    // himself, and no team-mate's run can be his: the pass that serves the play is then the return to
    // the initiator. Without it the partner could pass to nobody until the play ran out.
    const AiPlayer* kept = t.lastToucher != nullptr && t.lastToucher == c.carrier ? t.initiator : t.lastToucher;
    *value = runner == kept ? 1.0f : 0.0f;
    return true;
  }
  return false;
}

// The phase number is also the row index of the weight table in the shared scorer, so it must stay
// within 0 to 3.
float OPTION_scorePhase0(const TacticInstance& r, const OptionCarrierContext& c) { return scoreBuildUp(r, c, 0); }
float OPTION_scorePhase1(const TacticInstance& r, const OptionCarrierContext& c) { return scoreBuildUp(r, c, 1); }
float OPTION_scorePhase2(const TacticInstance& r, const OptionCarrierContext& c) { return scoreBuildUp(r, c, 2); }
float OPTION_scorePhase3(const TacticInstance& r, const OptionCarrierContext& c) { return scoreBuildUp(r, c, 3); }

float OPTION_scoreWingPhase(const TacticInstance& r, const OptionCarrierContext& c) {
  if (!sameTeamAsCarrier(r, c)) return 0.0f;
  const bool own = r.context.runner == c.carrier;
  const float V = OPTION_wingFactor(r), W = OPTION_widthSafety(r);
  float value = 0.0f;
  if (OPTION_gate(r, c, own, &value)) return value * V * W;
  // The preferred heading points across the pitch, to opposite sides for phases 4 and 5, which
  // share this scorer.
  const float dir = c.phase == 5 ? -0.25f : 0.25f;
  const float a = ANGLE_absWrap(dir - r.context.ballHeading);
  float H = 0.0f;
  // Up to a quarter turn off the preferred heading, a well rated ball under 1120 units gets the
  // gentler scale: 0.1 off gives 0.92 instead of 0.8. Past the quarter turn the value drops
  // sharply, so 0.3 off gives 0.08.
  if (a < 0.25f)
    H = V * W > 0.8f && r.context.ballDistance < 1120.0f ? 0.8f + 0.2f * (1.0f - 4.0f * a) : 1.0f - 2.0f * a;
  else
    H = 0.2f * (1.0f - 2.0f * a);
  const float p = clamp01(c.progress);
  const float r0 = depthOf(r);
  const float Y = 1.0f - std::fabs(r0 - p);
  // Being within 0.3 of the carrier's depth costs nothing. Beyond that the heading value is halved
  // and scaled: H 0.8 with Y 0.6 gives 0.24.
  float S = Y < 0.7f ? 0.5f * H * Y : H;
  if (r0 - p < -behindShare()) S = 0.0f;
  if (own) {
    // Adding 0.5 favours a clear run straight ahead; any other own run is marked down, so a pass
    // of equal rating comes first.
    if (c.clearRun && c.grid && OPTION_isAlongFacing(r.context.ballHeading, *c.grid))
      S += 0.5f;
    else
      S *= 0.8f;
  }
  return std::min(S, 1.0f) * V * W;
}

float OPTION_scorePhase6(const TacticInstance& r, const OptionCarrierContext& c) {
  if (!sameTeamAsCarrier(r, c)) return 0.0f;
  const bool own = r.context.runner == c.carrier;
  const float r0 = depthOf(r);
  const float d0 = r0 - c.progress;
  // An option ahead of the carrier gets at least 0.9, one level or behind at most 0.8, so
  // direction outweighs exact depth. With progress 0.4 the leaned target is 0.55, and an option at
  // depth 0.3 gets 0.8 * 0.75 = 0.6.
  float E = 0.0f;
  if (!OPTION_gate(r, c, own, &E))
    E = d0 > 0.0f ? 0.9f + 0.1f * (1.0f - std::fabs(d0))
                  : 0.8f * (1.0f - std::fabs(r0 - leanedProgress(c.progress, 0.25f)));
  // An opponent within 160 units of the runner takes off a fifth; from 960 units on he takes off
  // nothing.
  if (const OptionOpponent* opp = nearestOpponent(r))
    E *= 0.8f + 0.2f * clamp01((opp->runnerDistance - 160.0f) / 800.0f);
  if (own) E *= (1.0f - c.pressure) * 0.9f;
  E = std::min(E, 1.0f);
  float W = 1.0f, F = 1.0f;
  // A ball well forward and out of the own end skips the lane and openness factors. Both stay at
  // 1, so the clearance test below cannot reject it either.
  if (!(d0 > 0.2f && r0 > 0.4f)) {
    F = freeDir(r, c, own);
    W = OPTION_widthSafety(r);
  }
  // A long clearance through the middle without a free lane goes to the opponents.
  if (r.context.ballDistance > 800.0f && W * F < 0.9f && std::fabs(r.context.point.x) < 480.0f) return 0.0f;
  return OPTION_raceFactor(r, !own) * W * F * E;
}

float OPTION_scorePhase7(const TacticInstance& r, const OptionCarrierContext& c) {
  if (!sameTeamAsCarrier(r, c)) return 0.0f;
  const bool own = r.context.runner == c.carrier;
  float E = 0.0f;
  if (!OPTION_gate(r, c, own, &E)) {
    const float lean = depthOf(r) - leanedProgress(c.progress, 0.25f);
    // Options too far behind the leaned progress are zeroed. The others lose in proportion to
    // their distance from it, whether ahead or behind.
    E = lean < -behindShare() ? 0.0f : std::min(1.0f - std::fabs(lean), 1.0f);
  }
  return OPTION_raceFactor(r, !own) * freeDir(r, c, own) * OPTION_widthSafety(r) * E;
}

float OPTION_scoreCross(const TacticInstance& r, const OptionCarrierContext& c) {
  if (!sameTeamAsCarrier(r, c)) return 0.0f;
  // Side one's tactic ids are shifted by a fixed offset; taking it off gives the same kind numbers
  // for both sides, of which 1 to 3 are rated here.
  const int32_t kind = r.id - (r.context.team == 0 ? 0 : TACTIC_SIDE_ONE_IDS);
  if (kind < 1 || kind > 3) return 0.0f;
  // A point outside the attacking half has no goal base heading: nobody attacks the goal from there.
  const float base = r.goalAngle.baseHeading;
  if (TACTIC_isUnset(base) || base == FLT_MAX) return 0.0f;
  const OptionContext& x = r.context;
  // The longer the ball, the more ground the runner may still have to cover. At 480 units he loses
  // nothing within 32 and everything at 272; at 1440 units those limits are 192 and 912.
  const float Lc = clamp01((x.ballDistance - 480.0f) / 1920.0f);
  const float g = 1.0f - clamp01((x.runnerDistance - (32.0f + 320.0f * Lc)) / (240.0f + 960.0f * Lc));
  // Ranges from 0.75, running along the base heading, to 1.25, running against it. Cross scores
  // can therefore exceed 1 and are not on the same scale as the phase scores.
  const float H = 0.75f + ANGLE_absWrap(x.runnerHeading - base);
  // Points within 288 units of the goal line keep their full value and those up to 864 keep 0.9.
  // Farther out the nearest opponent decides: at 64 units or less he halves the value, at 224 or
  // more he has no effect.
  const float z = std::fabs(x.point.z);
  if (z > halfLength() - 288.0f) return H * g;
  if (z > halfLength() - 864.0f) return 0.9f * H * g;
  const OptionOpponent* opp = nearestOpponent(r);
  if (!opp) return H * g;
  return (1.0f + clamp01((opp->distance - 64.0f) / 160.0f)) * 0.5f * H * g;
}

// A phase outside 0 to 7 gives null, which OPTION_rankPool answers with an empty list.
OPTION_SCORER OPTION_scorerForPhase(int32_t phase) {
  static constexpr OPTION_SCORER kScorers[8] = {OPTION_scorePhase0, OPTION_scorePhase1, OPTION_scorePhase2,
                                                OPTION_scorePhase3, OPTION_scoreWingPhase, OPTION_scoreWingPhase,
                                                OPTION_scorePhase6, OPTION_scorePhase7};
  return phase >= 0 && phase < 8 ? kScorers[phase] : nullptr;
}

// Sorts by falling score in steps of a thousandth, so scores closer than that count as equal. The
// difference is limited before the cast because converting an out-of-range float to an integer is
// undefined, and a NaN compares as equal.
void OPTION_sortResults(OptionResult* results, int32_t count) {
  TEAMAI_sort(results, count, [](const OptionResult& a, const OptionResult& b) {
    const float d = (b.score - a.score) * 1000.0f;
    if (d != d) return 0;
    return d >= 2147483647.0f ? INT32_MAX : (d <= -2147483648.0f ? INT32_MIN : static_cast<int32_t>(d));
  });
}

// The out array must have room for TACTIC_RECORDS_MAX results. Options that scored 0 stay in the
// list, so a caller has to check the score. The results point into the pool and are usable only
// while its records stay in place.
int32_t OPTION_rankPool(OptionResult* out, const TacticPool& pool, OPTION_SCORER scorer, const OptionCarrierContext& c) {
  if (!out || !scorer) return 0;
  int32_t n = 0;
  for (const TacticNode* p = pool.activeHead; p && n < TACTIC_RECORDS_MAX; p = p->next) {
    const TacticInstance* r = p->tactic ? p->tactic->record : nullptr;
    // A last evaluation of -1 marks a record without a usable rating, so it is left out and not
    // scored as 0.
    if (!r || p->lastEvaluation == -1) continue;
    out[n++] = OptionResult{scorer(*r, c), r};
  }
  OPTION_sortResults(out, n);
  return n;
}

int32_t OPTION_scorePhaseOptions(OptionResult* out, const OptionCarrierContext& c) {
  const TacticManager* m = TacticManager::Get();
  return m ? OPTION_rankPool(out, m->pool, OPTION_scorerForPhase(c.phase), c) : 0;
}

int32_t OPTION_rankCrossOptions(OptionResult* out, const OptionCarrierContext& c) {
  const TacticManager* m = TacticManager::Get();
  return m ? OPTION_rankPool(out, m->pool, OPTION_scoreCross, c) : 0;
}

namespace {

// Best at a quarter turn off the plan heading (a pass), or anywhere but straight back (a run).
float passAngle(float a) { return a < 0.25f ? std::max(4.0f * a, 0.25f) : 4.0f * (0.5f - a); }
// Both curves give 0.25 along the plan heading, 0.4 at 0.1 of a turn and 1 at a quarter turn.
// Straight back they differ: a pass gets 0 and is dropped by OPTION_pickBest, while a run keeps
// 0.25.
float runAngle(float a) { return a < 0.25f ? std::max(4.0f * a, 0.25f) : std::max(4.0f * (0.5f - a), 0.25f); }

}  // namespace

float OPTION_rescorePass(const TacticInstance& r, const PosAnaGrid& grid, const FreeDirInterval* intervals,
                         int32_t intervalCount, float X, const AiPlayer*, const AiPlayer* reference) {
  const float a = ANGLE_absWrap(X - r.context.ballHeading);
  // An option that does not list the reference player among its support keeps a quarter of its
  // value, so it can win only against weak rivals.
  const float M = referenceSupports(r, reference) ? 1.0f : 0.25f;
  // Passes up to 480 units keep full value, 800 gives half, and from 1120 units on the product is
  // 0 and the option falls out.
  const float length = 1.0f - clamp01((r.context.ballDistance - 480.0f) / 640.0f);
  return OPTION_raceFactor(r, true) * length * OPTION_widthSafety(r) *
         OPTION_freeDirectionFactor(r, grid, intervals, intervalCount, false) * passAngle(a) * M;
}

float OPTION_rescoreOwnRun(const TacticInstance& r, const PosAnaGrid& grid, const FreeDirInterval* intervals,
                           int32_t intervalCount, float X, const AiPlayer*, const AiPlayer* reference) {
  const float a = ANGLE_absWrap(X - r.context.ballHeading);
  const float M = referenceSupports(r, reference) ? 1.0f : 0.25f;
  return OPTION_raceFactor(r, false) * OPTION_freeDirectionFactor(r, grid, intervals, intervalCount, true) *
         runAngle(a) * M;
}

float OPTION_rescoreOwnRunForShot(const TacticInstance& r, const PosAnaGrid& grid, const FreeDirInterval* intervals,
                                  int32_t intervalCount, float X, const AiPlayer* carrier, const AiPlayer*) {
  const float a = ANGLE_absWrap(X - r.context.ballHeading);
  // The run is also judged by how far the carrier's body movement is from the shot heading: a
  // quarter turn halves the value and a half turn removes it. The reference player plays no part
  // here.
  const float b = carrier && carrier->actor ? ANGLE_absWrap(X - PLAYER_bodyMoveHeading(carrier)) : 0.0f;
  return OPTION_raceFactor(r, false) * (1.0f - 2.0f * b) *
         OPTION_freeDirectionFactor(r, grid, intervals, intervalCount, true) * runAngle(a);
}

// Returns one of the caller's own entries, or null when no entry scores above 0, so the result
// lives as long as the caller's list.
const OptionResult* OPTION_pickBest(const OptionResult* const* entries, int32_t count, const PosAnaGrid& grid,
                                    const FreeDirInterval* intervals, int32_t intervalCount, float X,
                                    const AiPlayer* carrier, const AiPlayer* reference, OPTION_RESCORER rescorer) {
  if (!entries || !rescorer) return nullptr;
  struct Rescored {
    float score;
    const OptionResult* entry;
  };
  Rescored kept[TACTIC_RECORDS_MAX];
  int32_t n = 0;
  for (int32_t i = 0; i < count && n < TACTIC_RECORDS_MAX; ++i) {
    const OptionResult* e = entries[i];
    if (!e || !e->record) continue;
    const float s = rescorer(*e->record, grid, intervals, intervalCount, X, carrier, reference);
    if (s > 0.0f) kept[n++] = Rescored{s, e};
  }
  if (n == 0) return nullptr;
  TEAMAI_sort(kept, n, [](const Rescored& a, const Rescored& b) {
    const float d = (b.score - a.score) * 1000.0f;
    if (d != d) return 0;
    return d >= 2147483647.0f ? INT32_MAX : (d <= -2147483648.0f ? INT32_MIN : static_cast<int32_t>(d));
  });
  return kept[0].entry;
}

const OptionResult* OPTION_pickBestFiltered(const OptionCarrierContext& c, const OptionResult* results, int32_t count,
                                            bool wantTeamMates, OPTION_RESCORER rescorer) {
  if (!results || !c.carrier || !c.carrier->team || !c.grid) return nullptr;
  const OptionResult* kept[TACTIC_RECORDS_MAX];
  int32_t n = 0;
  for (int32_t i = 0; i < count && n < TACTIC_RECORDS_MAX; ++i) {
    const TacticInstance* r = results[i].record;
    if (!r || r->context.team != c.carrier->team->index) continue;
    // One comparison serves both uses: true keeps the passes to team-mates, false keeps the
    // carrier's own runs.
    if ((r->context.runner != c.carrier) == wantTeamMates) kept[n++] = &results[i];
  }
  if (n == 0) return nullptr;
  const AiPlayer* reference = nullptr;
  // For a shot the reference is the first opponent with role 0; for a plan taken from a tactic it
  // is that tactic's runner. Without a reference there is no pick, even for the shot rescorer,
  // which ignores him.
  if (c.planKind == OPTION_PLAN_SHOT) {
    const AiTeam* other = c.carrier->team->opponent;
    for (int32_t i = 0; other && i < TEAM_PLAYERS && !reference; ++i) {
      const AiPlayer* q = TEAM_getPlayer(other->index, i);
      if (q && q->role == 0) reference = q;
    }
  } else if (c.planFromTactic) {
    reference = c.planTacticRunner;
  }
  if (!reference) return nullptr;
  return OPTION_pickBest(kept, n, *c.grid, c.intervals, c.intervalCount, c.planHeading, c.carrier, reference, rescorer);
}

const OptionResult* OPTION_bestPassOption(const OptionCarrierContext& c, const OptionResult* results, int32_t count) {
  return OPTION_pickBestFiltered(c, results, count, true, OPTION_rescorePass);
}

const OptionResult* OPTION_bestOwnRunOption(const OptionCarrierContext& c, const OptionResult* results, int32_t count) {
  return OPTION_pickBestFiltered(c, results, count, false,
                                 c.planKind == OPTION_PLAN_SHOT ? OPTION_rescoreOwnRunForShot : OPTION_rescoreOwnRun);
}

// The factor falls along a quarter circle, slowly at first and steeply near the top: an attribute
// of 0 gives 1, 60 gives 0.8 and 100 gives 0. A missing player is not damped.
float OPTION_attributeDamping(const AiPlayer* player, int32_t attribute) {
  if (!player) return 1.0f;
  const float a = clamp01(static_cast<float>(AiPlayer::GetAttribute(player, attribute, false)) / 100.0f);
  return std::sqrt(1.0f - a * a);
}

// The targets of the passes that follow a receiver: ground and free-kick passes, led ahead of him or
// into space, the ground through pass and the lofted through ball into one of his runs, with their
// flight times kept inside the speeds a kick can give.
#include <cmath>
#include <limits>

#include "ai/actions/states/open_play.h"
#include "ai/defence/chase.h"
#include "ai/kicks/ball/kick_solver.h"
#include "ai/kicks/passing/pass_evaluator.h"
#include "ai/team/interface.h"
#include "animation/branching_touch.h"
#include "animation/canned_instance.h"
#include "animation/contact.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

// Stands for no distance found; its negative is the starting score in RunTarget, where a candidate
// still at exactly minus kFar had no usable point.
constexpr float kFar = 1.0e9f;

float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
float headingOf(const Vec3& a, const Vec3& b) { return ANGLE_headingXZ(&a, &b); }
Vec3 along(const Vec3& from, float distance, float heading) {
  Vec3 out{};
  MATH_pointAtHeading(&from, distance, heading, &out);
  return out;
}
int32_t sign(float v) { return v > 0.0f ? 1 : v < 0.0f ? -1 : 0; }
// The negated test also sends a NaN to 0, and the ceiling of 100000 keeps the cast inside the
// range of an int32_t.
int32_t truncTicks(float t) {
  if (!(t > 0.0f)) return 0;
  return t > 100000.0f ? 100000 : static_cast<int32_t>(t);
}

float runHeading(const AiPlayer* p) { return PLAYER_bodyMoveHeading(p); }
float speedOf(const AiPlayer* p) { return GetPlayerAnimValue(p); }
const AiTeam* opponentsOf(const AiPlayer* p) { return p != nullptr && p->team != nullptr ? p->team->opponent : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Shared pieces

bool PassEvaluator::IsOffPitch(const Vec3* point) {
  const FieldGeometry& f = g_fieldGeometry;
  return std::fabs(point->x) > f.halfWidth - 48.0f || std::fabs(point->z) > f.halfLength - 48.0f;
}

// Gives kFar when the team is null or nobody in it counts, so callers read an empty team as
// unlimited room. Players without an actor or marked searchExcluded are passed over.
float PassEvaluator::NearestOpponentDistance(int32_t team, const Vec3* point) const {
  float d = kFar;
  const AiTeam* t = TEAM_get(team);
  for (int32_t i = 0; t != nullptr && i < TEAM_countedPlayers(t); ++i) {
    const AiPlayer* q = t->players[i];
    if (q == nullptr || q->actor == nullptr || q->searchExcluded) continue;
    const float e = distXZ(*q->Position(), *point);
    if (e < d) d = e;
  }
  return d;
}

// Angles here are fractions of a turn, so up to 0.2778 (100 degrees) costs nothing. Past that the
// factor drops at once to about 0.86 and reaches 0.75 for a ball played straight behind the
// carrier.
float PassEvaluator::TurnFactor(const Vec3* target) const {
  const float turn = std::fabs(ANGLE_wrap(headingOf(kickPoint, *target) - carrierFacing));
  return turn <= 0.2778f ? 1.0f : 1.0f - 0.5f * turn;
}

void PassEvaluator::ClampTargetToCone(Vec3* t) const {
  // 36864 is 192 squared: a target nearer than 192 units is pushed out to 192 on its own heading.
  // This also gives the angle test below a heading that means something.
  if (MATH_distSqXZ(&kickPoint, t) < 36864.0f) *t = along(kickPoint, 192.0f, headingOf(kickPoint, *t));
  // More than 85 degrees off the aim, the target is dropped rather than turned: the replacement
  // lies on stickHeading, not on the aim, at a fixed length for the kind of pass.
  if (std::fabs(ANGLE_wrap(headingOf(kickPoint, *t) - aim)) > 0.2361f) {
    const float l = kind == PASS_THROUGH ? 720.0f : kind == PASS_LOFTED_THROUGH ? 1280.0f : 480.0f;
    *t = along(kickPoint, l, stickHeading);
  }
}

void PassEvaluator::KeepOnPitch(const Vec3* from, const Vec3* to, Vec3* out) const {
  // The line to the target walked in 48-unit steps: the last step inside the pitch and not beyond the
  // target. A step at the target's own distance counts, so that a target on the 48-unit grid stays
  // where it is; a target within 48 is not moved.
  const Vec3 start = *from;
  float dist = 0.0f, h = 0.0f;
  MATH_distAndHeadingXZ(&start, to, &dist, &h);
  Vec3 kept = *to;
  bool stepped = false;
  // Positions snap down to the grid: a target 100 units away ends at 96. The extra 0.01 absorbs
  // rounding in the measured distance.
  for (float s = 48.0f; s <= dist + 0.01f; s += 48.0f) {
    const Vec3 step = along(start, s, h);
    if (IsOffPitch(&step)) break;
    kept = step;
    stepped = true;
  }
  // Not one step on the pitch: the ball stays at the kick point rather than go off.
  if (!stepped && dist > 48.0f && IsOffPitch(to)) kept = start;
  // Callers pass the same vector as to and out, so the height has to be read before out is
  // written.
  kept.y = to->y;
  *out = kept;
  if (kind != PASS_THROUGH_SETPLAY) ClampTargetToCone(out);
}

// Turns a wished flight time into one the ball can have. The wish is divided by the divisor,
// lengthened if it needs a speed above the cap, and then cut to the time of a ball at the slowest
// speed allowed. That last limit wins if the two conflict. For a ground pass of 800 units to a
// receiver the slowest speed is 800 x 0.0075 + 6 = 12.
int32_t PassEvaluator::LimitFlightTicks(const Vec3* target, int32_t ticks, float divisor) const {
  const float d = distXZ(kickPoint, *target);
  float slowest = 15.0f, cap = 32.0f;
  if (kind == PASS_THROUGH_SETPLAY)
    slowest = 1.0f;
  else if (receiver != nullptr)
    slowest = kind == PASS_THROUGH ? std::fmin(d, 1920.0f) * 0.004166667f + 8.0f : std::fmin(d, 1200.0f) * 0.0075f + 6.0f;
  if (kind == PASS_GROUND && receiver != nullptr && carrier != nullptr && attackSign != 0) {
    // A long ball from the own half to a receiver in the opponents' half is kept slower.
    const float a = static_cast<float>(attackSign);
    if (std::fabs(target->z - kickPoint.z) > 960.0f && carrier->Position()->z * a < 0.0f &&
        receiver->Position()->z * a > 0.0f) {
      // Both limits have to come down: at 1200 units the slowest speed would otherwise be 15, and
      // the final minimum would keep the ball at least that quick.
      cap = 25.0f;
      if (slowest > 12.0f) slowest = 12.0f;
    }
  }
  const int32_t slowestTicks = truncTicks(BALL_rollTimeForDistance(&kickPoint, target, slowest));
  int32_t wanted = truncTicks(static_cast<float>(ticks) / (divisor > 0.0f ? divisor : 1.0f));
  if (BALL_speedForDistanceInTime(d, static_cast<float>(wanted)) > cap)
    wanted = truncTicks(BALL_rollTimeForDistance(&kickPoint, target, cap));
  return slowestTicks < wanted ? slowestTicks : wanted;
}

// Estimates where a player will be after the given ticks. If his pending animation is one of three
// known types and has a clip, the clip's own displacement is used; otherwise he is carried on at
// his present speed. With speed 6, 8 ticks and stretch that is 48 + 7.5 = 55.5 units.
void PassEvaluator::PredictRunPoint(const AiPlayer* p, float ticks, bool stretch, Vec3* out) const {
  const Vec3 at = *p->Position();
  const float speed = speedOf(p);
  float dist = 0.0f, dir = runHeading(p);
  bool fromClip = false;
  const Animation::MatchActor* a = ACTION_actor(p);
  if (const Animation::SequenceInstance* i = a != nullptr ? a->Pending().Get() : nullptr) {
    const float t0 = i->GetTime(), t1 = t0 + ticks;
    float cd = 0.0f, ch = 0.0f;
    const uint32_t type = i->TypeId();
    if (type == Animation::ContactPoleInstance::StaticTypeId()) {
      const auto* c = static_cast<const Animation::ContactPoleInstance*>(i);
      if (const Animation::ContactPoleSequence* pole = c->Pole()) {
        pole->GetDisplacement(c->ContactValue(), t0, t1, t0, c->Mirror(), &cd, &ch);
        fromClip = true;
      }
    } else if (type == Animation::CannedSequenceInstance::StaticTypeId()) {
      const auto* c = static_cast<const Animation::CannedSequenceInstance*>(i);
      if (c->Clip() != nullptr) {
        c->Clip()->GetDisplacement(t0, t1, t0, c->Mirror(), &cd, &ch);
        fromClip = true;
      }
    } else if (type == Animation::BranchingTouch::StaticTypeId()) {
      if (const Animation::CannedSequence* c = Animation::SEQ_asCanned(i->GetSequence())) {
        c->GetDisplacement(t0, t1, t0, false, &cd, &ch);
        fromClip = true;
      }
    }
    if (fromClip) {
      dist = cd;
      // The clip gives its direction relative to the instance, so the instance's heading is added
      // to get one on the pitch.
      dir = ANGLE_wrap(ch + i->GetHeading());
    }
  }
  if (!fromClip) dist = speed * ticks + (stretch ? 1.25f * speed : 0.0f);
  *out = along(at, dist, dir);
  out->y = 0.0f;
  // Delivery mode 2 rules out the longer ball, so deliveryMode must be set before this is called
  // with stretch.
  if (!stretch || deliveryMode == 2 || !(speed < 3.0f) || std::fabs(ANGLE_wrap(dir - attackHeading)) > 0.2778f) return;
  // A receiver standing or strolling towards the attack is given the ball further on, when the way
  // there is free.
  const float grown = dist < 96.0f ? dist * 10.0f : dist * 2.0f;
  // Short distances grow tenfold and others double, but never by more than 240 units: 16 becomes
  // 160, while 60 becomes 300 and not 600.
  const float stretched = std::fmin(grown, dist + 240.0f);
  const Vec3 far = along(at, stretched, dir);
  if (AnyPlayerNear(&far, 288.0f, nullptr, true)) return;
  if (ScanLane(&kickPoint, &far, nullptr, nullptr, nullptr, true, true)) return;
  *out = Vec3{far.x, 0.0f, far.z};
}

// ---------------------------------------------------------------------------------------------------
// Ground passes

namespace {

// The pieces of a ground pass that need the record; a friend of the evaluator.
struct GroundPass {
  // A reference to a non-const evaluator, so even the const methods here write its state, such as
  // deliveryMode and laneBlocked.
  PassEvaluator& e;

  // Ticks for a ground ball to the target (clamped to the cone first) at the carrier's kick speed,
  // and no sooner than the receiver gets there.
  int32_t Ticks(Vec3* target, float perPassing, bool highBallSlows, bool speedFactor) const {
    // The clamp moves the caller's target in place, so the ticks returned belong to the target as
    // it stands after the call and not to the one passed in.
    e.ClampTargetToCone(target);
    const float d = std::fmin(distXZ(e.kickPoint, *target), 1200.0f);
    // With passing 0.8, perPassing 9 and 600 units this is 7.2 + 10 - 0.3 = 16.9 before the turn
    // factor. The distance penalty vanishes for a passing value of 1.
    float v = (e.passing * perPassing + 10.0f - d * (1.0f - e.passing) * 0.0025f) * e.TurnFactor(target);
    // Equal to scaling by d / 384, so a ball of 192 units is struck at half speed. The floor of 10
    // below then often decides: 17.1 halved to about 8.6 goes back up to 10.
    if (d < 384.0f) v *= 1.0f - (384.0f - d) / 384.0f;
    if (highBallSlows && e.highBall) v *= 0.75f;
    if (v < 10.0f) v = 10.0f;
    int32_t ticks = truncTicks(BALL_rollTimeForDistance(&e.kickPoint, target, v));
    if (AiPlayer* r = e.receiver) {
      float rd = 0.0f, rh = 0.0f;
      MATH_distAndHeadingXZ(r->Position(), target, &rd, &rh);
      // Without speedFactor the receiver is timed at his present speed but at no less than 7, so a
      // standing man does not hold the ball back as if he would never start.
      const float w = speedFactor ? AiPlayer::GetSpeedFactor(r) : std::fmax(speedOf(r), 7.0f);
      const int32_t t = truncTicks(CHASE_timeToReach(r, rd, rh, w));
      if (t > ticks) ticks = t;
    }
    return ticks;
  }

  // The first matching case wins. Modes 1 and 2 both send the ball to the reception point, but 2
  // forbids stretching it; 3 leads the receiver ahead and 4 looks for free space. With
  // aimForwardness 0.8 a receiver 0.07 of a turn off the aim gets mode 1, as 0.07 is under 0.08;
  // with 0.5 the limit is 0.05 and the choice falls to 2 or 3.
  void ChooseDeliveryMode() const {
    const AiPlayer* r = e.receiver;
    const Vec3 at = *r->Position();
    const float delta = ANGLE_wrap(headingOf(e.kickPoint, at) - e.aim);
    bool side = (e.kickPoint.x > at.x && delta < -0.0361f) || (e.kickPoint.x < at.x && delta > 0.0361f);
    if (e.attackSign == 1) side = !side;
    // A third of the half length, which is a sixth of the whole pitch.
    const float sixth = g_fieldGeometry.halfLength / 3.0f;
    const bool deepKeeper = r->role == 0 && r->team != nullptr &&
                            (r->team->side == 1 ? at.z >= sixth : at.z < -sixth);
    if (e.kind == PASS_GROUND_DIRECT || deepKeeper)
      e.deliveryMode = 2;
    else if (e.selectedRow == 14 || e.selectedRow == 15)
      e.deliveryMode = 4;
    else if (std::fabs(delta) < 0.0639f && e.aimForwardness < 0.25f)
      e.deliveryMode = 1;
    else if (std::fabs(delta) < e.aimForwardness * 0.1f)
      e.deliveryMode = 1;
    else
      e.deliveryMode = e.aimForwardness < 0.6f && side ? 2 : 3;
  }

  // Where the receiver takes the ball; a pressing opponent in front of him moves it aside.
  Vec3 PredictReception(float* pace) const {
    AiPlayer* r = e.receiver;
    Vec3 point{};
    e.PredictRunPoint(r, 8.0f, true, &point);
    *pace = 1.04f;
    AiPlayer* opp = nullptr;
    // Above half pressure, an opponent within a quarter turn of the run swings the point halfway
    // towards the heading directly away from him, at the same distance. One dead ahead therefore
    // moves it about a quarter turn aside. The pace set here takes effect only if LeadAhead
    // switches to mode 1.
    const float pr = AiPlayer::GetOpponentPressure(r, 3, nullptr, &opp, -1);
    if (pr > 0.5f && opp != nullptr) {
      const Vec3 at = *r->Position();
      const float run = runHeading(r);
      if (std::fabs(ANGLE_wrap(headingOf(at, *opp->Position()) - run)) < 0.25f) {
        const float away = headingOf(*opp->Position(), at);
        const float h = ANGLE_wrap(run + ANGLE_wrap(away - run) * 0.5f);
        point = along(at, distXZ(at, point), h);
        *pace = pr > 0.8f ? 1.1f : 1.0f;
      }
    }
    return point;
  }

  // Gives -1 when there is no opposing team; callers then skip their opponent tests.
  int32_t Opponents() const {
    const AiTeam* o = opponentsOf(e.carrier);
    return o != nullptr ? o->index : -1;
  }

  // The lead point stepped back towards the receiver while an opponent would reach it first.
  Vec3 PullBackFromOpponents(Vec3 lead) const {
    const Vec3 at = *e.receiver->Position();
    const int32_t opp = Opponents();
    // Sixty-four steps of 48 cover 3072 units, which bounds the loop. It stops sooner once the
    // receiver is at least as near as any opponent, or the lead is within 48 of him.
    for (int32_t i = 0; i < 64 && opp >= 0; ++i) {
      const float mine = distXZ(at, lead);
      if (mine <= 48.0f || e.NearestOpponentDistance(opp, &lead) >= mine) break;
      lead = along(at, mine - 48.0f, headingOf(at, lead));
    }
    return lead;
  }

  // The faster he runs, the less he may be asked to turn: 45 degrees above speed 7, 90 above 4.5,
  // and no limit below that.
  bool CanTurnTo(float direction) const {
    const float speed = speedOf(e.receiver);
    const float off = std::fabs(ANGLE_wrap(direction - runHeading(e.receiver)));
    if (speed > 7.0f) return off <= 0.125f;
    if (speed > 4.5f) return off <= 0.25f;
    return true;
  }

  bool IsLeadPointUsable(const Vec3& p) const {
    return !PassEvaluator::IsOffPitch(&p) && distXZ(e.kickPoint, p) >= 288.0f &&
           std::fabs(ANGLE_wrap(headingOf(e.kickPoint, p) - e.aim)) <= 0.125f;
  }

  // The lead of a receiver into the space ahead of him (delivery mode 3); false when there is none.
  bool LeadIntoSpace(Vec3* out) const {
    const AiPlayer* r = e.receiver;
    const Vec3 at = *r->Position();
    const float speed = speedOf(r), run = runHeading(r);
    if (e.InAttackingEnd()) {
      // Near the goal a receiver is led only when he has room before the defending side's offside line.
      const AiTeam* o = opponentsOf(e.carrier);
      if (o == nullptr || (o->offsideLine - at.z) * static_cast<float>(e.attackSign) < 96.0f) return false;
    }
    const Vec3 passEnd = along(e.kickPoint, 2400.0f, e.aim);
    // A receiver already running is first tried along his own run, a slow one along the attack;
    // the other heading is the second attempt. The lead starts where that line crosses the line of
    // the aim.
    const float first = speed > 5.75f ? run : e.attackHeading;
    const float second = speed > 5.75f ? e.attackHeading : run;
    float lastRun = first;
    Vec3 candidate{};
    Vec3 runEnd = along(at, 960.0f, first);
    bool found = AIMATH_segmentIntersection(&at, &runEnd, &e.kickPoint, &passEnd, &candidate);
    if (!found) {
      lastRun = second;
      runEnd = along(at, 960.0f, second);
      found = AIMATH_segmentIntersection(&at, &runEnd, &e.kickPoint, &passEnd, &candidate);
    }
    if (!found) {
      // With no crossing, only a clearly forward aim goes on, using the point on the aim as far
      // from the kick as the receiver is.
      if (!(e.aimForwardness > 0.75f)) return false;
      candidate = along(e.kickPoint, distXZ(e.kickPoint, at), e.aim);
    }
    float lead = headingOf(at, candidate);
    if (std::fabs(ANGLE_wrap(lead - lastRun)) > 0.25f && distXZ(at, candidate) < 192.0f) lead = lastRun;

    // Sixteen directions 22 degrees apart from the lead; those within a quarter turn of it count.
    const int32_t opp = Opponents();
    float bestCost = 10000.0f, bestDir = 0.0f;
    bool won = false;
    for (int32_t k = 0; k < 16; ++k) {
      // Steps of 0.0611 do not close a full circle, so the kept directions are uneven: k 0 to 4
      // give 0 to +0.2444, and k 13 to 15 wrap round to about -0.206, -0.145 and -0.084. Eight of
      // the sixteen are tried.
      const float dir = ANGLE_wrap(lead + 0.0611f * static_cast<float>(k));
      if (std::fabs(ANGLE_wrap(dir - lead)) > 0.25f) continue;
      const Vec3 p = along(at, 320.0f, dir);
      if (!IsLeadPointUsable(p) || !CanTurnTo(dir)) continue;
      if (e.ScanLane(e.carrier->Position(), &p, nullptr, nullptr, nullptr, true, true)) {
        // One blocked direction is enough to keep the lead at its plain 320 units below, even if
        // another direction wins.
        e.laneBlocked = 1;
        continue;
      }
      const float gap = opp >= 0 ? e.NearestOpponentDistance(opp, &p) : kFar;
      // The gap to the nearest opponent is in pitch units and outweighs the angles, which are
      // fractions of a turn. A gap of 100 costs 92, one of 192 costs 0, and from 288 on it stays
      // at -96, where the turn and the two headings decide.
      const float cost = std::fmax(192.0f - gap, -96.0f) + std::fabs(ANGLE_wrap(dir - run) * speed) +
                         std::fabs(ANGLE_wrap(headingOf(e.kickPoint, p) - e.aim)) +
                         std::fabs(ANGLE_wrap(dir - e.attackHeading));
      if (cost < bestCost) {
        bestCost = cost;
        bestDir = dir;
        won = true;
      }
    }
    if (won)
      lead = bestDir;
    else if (!(ANGLE_wrap(lead - headingOf(*e.carrier->Position(), at)) > 0.01667f))
      return false;

    const float vs = std::fmin(speed, 7.0f);
    float length = 320.0f;
    if (!e.laneBlocked) {
      const float t = std::fabs(ANGLE_wrap(run - lead));
      // At full pace and no turn a is 1.5 x 208 = 312 and b is 384, so the search below runs
      // between those. For a standing receiver a is 96 and b is 64. If no sampled point is free,
      // the length stays at a.
      const float a = (1.5f - t) * (144.0f * vs / 7.0f + 64.0f);
      length = a;
      if (t <= 0.125f) {
        // The longest step of the range whose point he reaches before any opponent. A slow receiver's
        // far end b falls short of a, so the range is not searched from b down as for a runner.
        const float b = (1.0f - t) * (320.0f * vs / 7.0f + 64.0f);
        bool free = false;
        for (int32_t k = 10; k >= 0; --k) {
          const float l = a + static_cast<float>(k) / 10.0f * (b - a);
          const Vec3 p = along(at, l, lead);
          if ((opp < 0 || e.NearestOpponentDistance(opp, &p) > l) && (!free || l > length)) {
            length = l;
            free = true;
          }
        }
      }
    }
    *out = along(at, length, lead);
    out->y = 0.0f;
    return true;
  }

  // Delivery mode 3: ahead of him, or to his reception point.
  Vec3 LeadAhead(const Vec3& reception, float pace, float* divisor) const {
    const AiPlayer* r = e.receiver;
    Vec3 lead{};
    if (!LeadIntoSpace(&lead)) return reception;
    const Vec3 at = *r->Position();
    const float toLead = headingOf(at, lead);
    // He must be both moving and facing more than 95 degrees away from the lead before it is given
    // up for the reception point.
    if (speedOf(r) > 5.0f && std::fabs(ANGLE_wrap(runHeading(r) - toLead)) > 0.2639f &&
        std::fabs(ANGLE_wrap(r->actor->heading - toLead)) > 0.2639f)
      return reception;
    // When the lead lies within 3 degrees of the reception line and farther on, the pass goes to
    // the reception point as mode 1, hurried by the pace. The 144 is a difference of squared
    // distances: at 600 units a lead 0.12 units longer already reaches it.
    if (std::fabs(ANGLE_wrap(headingOf(e.kickPoint, lead) - headingOf(e.kickPoint, reception))) < 0.00833f &&
        MATH_distSqXZ(&e.kickPoint, &lead) - MATH_distSqXZ(&e.kickPoint, &reception) > 144.0f) {
      e.deliveryMode = 1;
      *divisor = pace;
      return reception;
    }
    lead = PullBackFromOpponents(lead);
    if (e.ScanLane(&e.kickPoint, &lead, nullptr, nullptr, nullptr, true, true)) return reception;
    return lead;
  }

  // Delivery mode 4: into the space the carrier's free directions, or the receiver's run, show.
  Vec3 LeadToFreeSpace(int32_t modeWord) const {
    const AiPlayer* r = e.receiver;
    const Vec3 at = *r->Position();
    float ref = e.aim;
    if (modeWord != 0) {
      const float d = ANGLE_wrap(e.aimCopy - e.aim);
      // The reference may move from aim towards aimCopy by no more than 12 degrees.
      ref = std::fabs(d) <= 0.0333f ? e.aimCopy : ANGLE_wrap(e.aim + (d < 0.0f ? -0.0333f : 0.0333f));
    }
    float free[16];
    const int32_t n = TEAMAI_freeDirections(e.carrier, free, 16);
    int32_t pick = -1;
    // Only a free direction within 23 degrees of the reference is taken, the closest first.
    float nearest = 0.0639f;
    for (int32_t i = 0; i < n; ++i) {
      const float d = std::fabs(ANGLE_wrap(free[i] - ref));
      if (d < nearest) {
        nearest = d;
        pick = i;
      }
    }
    Vec3 toward{};
    if (pick >= 0) {
      toward = along(e.kickPoint, 480.0f, free[pick]);
    } else {
      const Vec3 passEnd = along(e.kickPoint, 2400.0f, ref);
      const Vec3 runEnd = along(at, 960.0f, speedOf(r) > 5.75f ? runHeading(r) : e.attackHeading);
      if (!AIMATH_segmentIntersection(&at, &runEnd, &e.kickPoint, &passEnd, &toward)) {
        float half = ANGLE_wrap(headingOf(e.kickPoint, at) - ref) * 0.5f;
        half = half < -0.0333f ? -0.0333f : half > 0.0333f ? 0.0333f : half;
        toward = along(e.kickPoint, 480.0f, ANGLE_wrap(ref + half));
      }
    }
    // Only the heading of toward is used; the length comes from his speed. At speed 5 it is 2 x
    // 5.4 x 30 = 324 units, and standing still it is 24.
    const Vec3 lead = along(at, 2.0f * (speedOf(r) + 0.4f) * 30.0f, headingOf(at, toward));
    return PullBackFromOpponents(lead);
  }
};

}  // namespace

void PassEvaluator::TargetGroundPass(Vec3* outTarget, int32_t* outTicks, int32_t mode) {
  GroundPass g{*this};
  Vec3 target{};
  if (receiver == nullptr) {
    MATH_pointAtHeading(&kickPoint, 480.0f, aim, &target);
    KeepOnPitch(&kickPoint, &target, &target);
    const int32_t ticks = g.Ticks(&target, 9.0f, true, false);
    *outTicks = LimitFlightTicks(&target, ticks, 1.0f);
    *outTarget = target;
    return;
  }
  // The way the ball is delivered decides whether his reception point may be stretched, so it comes
  // first. A free kick's pass is delivered the same way: the mode its receiver choice sets is only
  // where the choice starts.
  g.ChooseDeliveryMode();
  float pace = 1.04f, divisor = 1.0f;
  const Vec3 reception = g.PredictReception(&pace);
  target = reception;
  if (deliveryMode == 3) target = g.LeadAhead(reception, pace, &divisor);
  else if (deliveryMode == 4) target = g.LeadToFreeSpace(mode);
  const float h = ANGLE_headingXZ(&kickPoint, &target);
  // The longest ground pass depends on direction: 1536 units where the sine of the heading is 0,
  // rising to 1920 where it is 1 or -1.
  const float limit = 1920.0f * (0.8f + 0.2f * std::fabs(MATH_sin(h)));
  if (distXZ(kickPoint, target) > limit) target = along(kickPoint, limit, h);
  target.y = 0.0f;
  KeepOnPitch(&kickPoint, &target, &target);
  const int32_t ticks = g.Ticks(&target, 9.0f, true, false);
  *outTicks = LimitFlightTicks(&target, ticks, divisor);
  *outTarget = target;
}

// ---------------------------------------------------------------------------------------------------
// Through balls

namespace {

// BuildRunCandidates must run before RunTarget, which reads the runs it leaves in the evaluator.
// RunTarget then leaves the unspoilt run point here for the scatter in TargetThroughPass.
struct ThroughBall {
  PassEvaluator& e;
  bool runPointFound = false;
  Vec3 runPoint{};

  void BuildRunCandidates() const {
    // Cleared before the null check, so no runs from an earlier pass survive when there is no
    // receiver.
    e.runCount = 0;
    const AiPlayer* r = e.receiver;
    if (r == nullptr) return;
    const FieldGeometry& f = g_fieldGeometry;
    const bool lofted = e.kind == PASS_LOFTED_THROUGH;
    const Vec3 R = *r->Position();
    const float s = std::fabs(MATH_sin(e.aim));
    // With a fully forward aim and a sine of 1 the base is 880 units on the ground and 560 lofted;
    // with forwardness 0 it is 400 and 320.
    float base = (0.8f + 0.2f * s) * (lofted ? 240.0f * e.aimForwardness + 320.0f : 480.0f * e.aimForwardness + 400.0f);
    bool deep = false;
    const float depth = std::fabs(R.z);
    // Within 1200 units of the goal line being attacked the runs are shortened, to no less than
    // 192. A lofted base of 560 at nine tenths of the half length loses 45 percent and becomes
    // 308.
    if (R.z * static_cast<float>(e.attackSign) > 0.0f && depth > f.halfLength - 1200.0f) {
      const float share = lofted ? depth / f.halfLength * 0.5f : e.aimForwardness * 0.8f * depth / f.halfLength;
      base = std::fmax(base * (1.0f - share), 192.0f);
      deep = true;
    }
    const AiTeam* o = opponentsOf(e.carrier);
    const int32_t oppEnd = o != nullptr ? o->side : 0;
    const float speed = speedOf(r), run = runHeading(r);
    for (int32_t n = 0; e.runCount < PASS_RUN_CANDIDATES; ++n) {
      // The headings fan out from the attack as 0, +0.0222, -0.0222, +0.0444 and so on, 21 at
      // most. The order matters: RunTarget keeps the first of equals and falls back on runs[0].
      const float w = 0.0222f * static_cast<float>((n + 1) / 2) * (n % 2 == 1 ? 1.0f : -1.0f);
      if (!(std::fabs(w) < 0.2361f)) break;
      const float theta = ANGLE_wrap(e.attackHeading + w);
      float l = base;
      const float t = std::fabs(ANGLE_wrap(run - theta));
      if (!lofted && !deep && t > 0.0f) l = (MATH_cos(t) * speed * 0.035f * 0.75f + 1.0f) * base;
      Vec3 end = along(R, l, theta);
      if (FIELD_inTeamPenaltyArea(oppEnd, &end, 0.0f)) end = along(R, 0.75f * l, theta);
      Vec3 foot{};
      AIMATH_closestPointOnSegment(&foot, &e.kickPoint, &end, &R);
      // The line of the pass would go within 64 units of the receiver himself, so the ball would
      // meet him rather than the run.
      if (distXZ(foot, R) < 64.0f) continue;
      const float stretch = lofted ? 1.7f : 1.5f;
      // The pass is prolonged by half, or by 0.7 when lofted, and must still be inside the
      // touchline. Only x is tested.
      if (std::fabs(e.kickPoint.x + (end.x - e.kickPoint.x) * stretch) > f.halfWidth) continue;
      Vec3 last{};
      float radius = 0.0f;
      e.ScanLane(&R, &end, nullptr, &last, &radius, false, true);
      // A run too short to scan is clear to its end.
      const float length = radius > 0.0f ? distXZ(R, last) : distXZ(R, end);
      e.runs[e.runCount++] = RunCandidate{theta, length};
    }
  }

  // Makes a pressed pass too long and turns it. With passing 0.8 and full pressure e0 is 0.7,
  // adding about 269 units. An opponent straight behind the pass, or none at all, gives no turn
  // but more length. Spin is scaled down too, so RunTarget must have set it first.
  void ApplyPressureError(Vec3* target) {
    const float e0 = std::fmin(1.0f, (1.5f - e.passing) * e.pressure);
    const float pass = headingOf(e.kickPoint, *target);
    const float theta = e.nearestOpponent != nullptr
                            ? ANGLE_wrap(headingOf(*e.nearestOpponent->Position(), e.kickPoint) - pass)
                            : 0.0f;
    const float size = std::fabs(theta);
    float grow = e0 * 384.0f, turn = 0.0f;
    if (size < 0.0333f)
      grow = e0 * 576.0f;
    else if (size < 0.25f)
      turn = static_cast<float>(sign(theta)) * e0 * 0.03056f;
    else
      turn = static_cast<float>(sign(theta)) * e0 * 0.0639f;
    *target = along(e.kickPoint, distXZ(e.kickPoint, *target) + grow, ANGLE_wrap(pass + turn));
    e.spin *= 1.0f - e0;
  }

  void RunTarget(Vec3* out) {
    const bool lofted = e.kind == PASS_LOFTED_THROUGH;
    e.spin = e.longBalls * 0.2f + 1.0f;
    const float L = lofted ? 1280.0f : 720.0f;
    if (e.receiver == nullptr) {
      Vec3 target = along(e.kickPoint, L, e.aim);
      if (e.fallback != nullptr) {
        const float step = lofted ? 0.2f * L : 0.1f * L;
        float best = kFar;
        // Samples the aim line from the far end and keeps the point nearest the fallback player; a
        // lofted ball tries 1280, 1024, 768 and 512.
        for (float l = L; l > step; l -= step) {
          const Vec3 p = along(e.kickPoint, l, e.aim);
          const float d = distXZ(p, *e.fallback->Position());
          if (d < best) {
            best = d;
            target = p;
          }
        }
        e.receiverFound = 1;
      }
      e.KeepOnPitch(&e.kickPoint, &target, out);
      return;
    }
    const AiPlayer* r = e.receiver;
    const Vec3 R = *r->Position();
    const float speed = speedOf(r), run = runHeading(r);
    const AiTeam* o = opponentsOf(e.carrier);
    const int32_t opp = o != nullptr ? o->index : -1;
    bool counted = false, bestUnbounded = false;
    float bestScore = -kFar, bestKindFour = -kFar;
    Vec3 target{};
    for (int32_t c = 0; c < e.runCount; ++c) {
      const RunCandidate& rc = e.runs[c];
      if (!(speed < 5.1f || std::fabs(ANGLE_wrap(rc.heading - run)) <= 0.1667f)) continue;
      float candBest = -kFar;
      Vec3 candPoint{};
      // Up to the run's length inclusive: a run whose lane scan stopped at its first step is 192 long,
      // and measured back from the scan's point it comes out a hair either side of that step.
      for (float x = 48.0f; x <= rc.length + 0.01f; x += 48.0f) {
        const Vec3 p = along(R, x, rc.heading);
        if (!(distXZ(e.kickPoint, p) > 192.0f)) continue;
        const float off = std::fabs(ANGLE_wrap(headingOf(e.kickPoint, p) - e.aim));
        if (off > 0.1667f) continue;
        // Distance along the run and closeness to the aim trade evenly: 48 units farther is worth
        // a tenth of a turn. At 480 units and 0.1 off, the score is 192 + 480 = 672.
        float score = (0.5f - off) * 480.0f + x;
        if (lofted) score += std::fmin(opp >= 0 ? e.NearestOpponentDistance(opp, &p) : kFar, 864.0f);
        if (score > candBest) {
          candBest = score;
          candPoint = p;
        }
      }
      if (candBest == -kFar) continue;
      counted = true;
      if (lofted) {
        if (candBest > bestKindFour) {
          bestKindFour = candBest;
          target = candPoint;
        }
        continue;
      }
      // How closely an opponent stands to the line of the pass, relative to how far along it he is.
      const Vec3 beyond{e.kickPoint.x + (candPoint.x - e.kickPoint.x) * 1.5f, 0.0f,
                        e.kickPoint.z + (candPoint.z - e.kickPoint.z) * 1.5f};
      float ratio = kFar;
      bool bounded = false;
      for (int32_t i = 0; o != nullptr && i < TEAM_countedPlayers(o); ++i) {
        const AiPlayer* q = o->players[i];
        if (q == nullptr || q->actor == nullptr) continue;
        Vec3 foot{};
        AIMATH_closestPointOnSegment(&foot, &e.kickPoint, &beyond, q->Position());
        const float along = distXZ(e.kickPoint, foot), away = distXZ(*q->Position(), foot);
        // Opponents level with the kick or far from the line are ignored. One 100 units off the
        // line at 500 along it gives a ratio of 0.2, worth 400 points; the smallest ratio counts.
        if (along > 160.0f && away < 480.0f) {
          bounded = true;
          ratio = std::fmin(ratio, away / along);
        }
      }
      float score = (bounded ? ratio * 2000.0f : 0.0f) + candBest;
      if (std::fabs(ANGLE_wrap(headingOf(R, candPoint) - e.attackHeading)) > 0.125f) score *= 0.8f;
      // A candidate without a qualifying opponent beats every one with; among equals the first stays.
      if (!bounded) {
        if (!bestUnbounded) {
          bestUnbounded = true;
          bestScore = score;
          target = candPoint;
        }
      } else if (!bestUnbounded && score > bestScore) {
        bestScore = score;
        target = candPoint;
      }
    }
    // No run gave a usable point: the first run is taken to its full length whatever its angle, or
    // the plain aim if there are no runs.
    if (!counted) target = e.runCount > 0 ? along(R, e.runs[0].length, e.runs[0].heading) : along(e.kickPoint, L, e.aim);
    runPointFound = counted;
    // Recorded before the pressure error and the swing, which may both move the target away from
    // the chosen point.
    runPoint = target;
    if (e.pressure > 0.0f && distXZ(e.kickPoint, target) > 576.0f) ApplyPressureError(&target);
    // Applies to a clearly forward aim when the receiver is nearer the middle than the kick and
    // the target lies on the other side of the attack heading from the aim.
    if (e.aimForwardness > 0.75f && std::fabs(R.x) < std::fabs(e.kickPoint.x) &&
        sign(ANGLE_wrap(headingOf(e.kickPoint, target) - e.attackHeading)) != sign(ANGLE_wrap(e.aim - e.attackHeading))) {
      // Swung towards the aim, two degrees at a time, while he can still get there in 30 ticks.
      const float reach = (AiPlayer::GetSpeedFactor(r) + 0.4f) * 30.0f;
      const float d = distXZ(e.kickPoint, target);
      float h = headingOf(e.kickPoint, target);
      for (int32_t i = 0; i < 180; ++i) {
        const float left = ANGLE_wrap(e.aim - h);
        if (std::fabs(left) < 0.005556f) break;
        const float next = ANGLE_wrap(h + (left > 0.0f ? 0.005556f : -0.005556f));
        const Vec3 p = along(e.kickPoint, d, next);
        if (distXZ(R, p) > reach) break;
        h = next;
        target = p;
      }
    }
    if (lofted && distXZ(e.kickPoint, target) > 1920.0f) target = along(e.kickPoint, 1920.0f, headingOf(e.kickPoint, target));
    target.y = 0.0f;
    e.KeepOnPitch(&e.kickPoint, &target, out);
  }
};

}  // namespace

void PassEvaluator::TargetThroughPass(Vec3* outTarget, int32_t* outTicks, int32_t) {
  ThroughBall t{*this};
  t.BuildRunCandidates();
  Vec3 target{};
  t.RunTarget(&target);
  const TeamSheetPlayer* entry = carrier != nullptr ? carrier->Entry() : nullptr;
  if (entry == nullptr || (entry->flags & 0x10) == 0) {
    // The pass's scatter: less after a settled touch and a straight strike, less for a fine passer.
    const float pass = ANGLE_headingXZ(&kickPoint, &target);
    const int32_t held = g_aiEngine.matchTick - g_ballSim.gainTick;
    const float heldTicks = static_cast<float>(held < 0 ? 0 : held > 150 ? 150 : held);
    // The largest error in turns. A ball struck at once at a quarter turn from the facing gives
    // 2.5 x 0.02083 = 0.052, about 19 degrees; one held 150 ticks and struck straight gives about
    // 7.5. An attribute of 95 divides that by 5.
    float e = (2.0f - heldTicks * 0.006667f + 2.0f * std::fabs(ANGLE_wrap(carrierFacing - pass))) * 0.02083f;
    const int32_t attribute = AiPlayer::GetAttribute(carrier, 12, false);
    if (attribute > 85) e /= static_cast<float>(attribute - 85) * 0.4f + 1.0f;
    // Spreads the draw evenly over -e to +e: 0 gives -e and 32768 gives 0. The number is drawn
    // only on this branch.
    const float turn = static_cast<float>(SIMRAND_get()) * e * 2.0f / 65536.0f - e;
    target = along(kickPoint, distXZ(kickPoint, target), ANGLE_wrap(pass + turn));
    target.y = 0.0f;
    // Scatter may not leave the ball shorter up the pitch than the chosen run point, so z is put
    // back to it.
    if (t.runPointFound && (target.z - t.runPoint.z) * static_cast<float>(attackSign) < 0.0f) target.z = t.runPoint.z;
  }
  GroundPass g{*this};
  // The through pass is struck harder than a ground pass (11 per unit of passing, not 9), is not
  // slowed for a high ball, and times the receiver by his speed factor.
  const int32_t ticks = g.Ticks(&target, 11.0f, false, true);
  *outTicks = LimitFlightTicks(&target, ticks, 1.0f);
  *outTarget = target;
}

void PassEvaluator::TargetLoftedThrough(Vec3* outTarget, int32_t* outTicks, int32_t) {
  ThroughBall t{*this};
  t.BuildRunCandidates();
  Vec3 target{};
  t.RunTarget(&target);
  const float d = distXZ(kickPoint, target);
  if (d < 720.0f) target = along(kickPoint, 720.0f, ANGLE_headingXZ(&kickPoint, &target));
  target.y = 0.0f;
  const float h0 = g_ballSim.livePos.y;
  // The peak rises with distance: 1200 units gives 90 + 48 = 138 above the ball's present height,
  // and from 1920 on it stays at 192. The flight time follows from this peak instead of a rolling
  // speed. If none comes back, 15 units a tick is assumed, plus one so that it is never zero.
  const float apex = std::fmin(d, 1920.0f) * 0.075f + 48.0f + h0;
  const float ticks = BALL_flightTimeOverApex(h0, apex, 0.0f);
  *outTicks = ticks > 0.0f ? truncTicks(ticks) : truncTicks(distXZ(kickPoint, target) / 15.0f) + 1;
  *outTarget = target;
}

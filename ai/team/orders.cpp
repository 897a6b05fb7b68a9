// Movement orders: once the duties are known the team brain writes for every outfield player where to
// go, where to look, how fast and how sharply to turn. The positioning kind sets the speed and gaze
// rules; attackers keep onside, speed up near the defensive line and keep out of the ball carrier's
// running lane; defenders hold their zone, press the ball or step up as a line.
#include <cmath>

#include "ai/actions/states/open_play.h"
#include "ai/team/interface.h"
#include "ai/team/strategy.h"
#include "animation/match_actor.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

// The radius around the point ahead of the carrier that attackers keep clear of, in steps of 16 units
// at half speed.
Tunable<float> kCarrierLaneRadius{"BPAVOID_RADIUS", 0.0f};

// The body comes to a stop this near its move target: a move point nearer than this has no direction.
constexpr float kStandRadius = 6.0f;

// Speed curves, sampled over [0, 1].
constexpr float kCurve1[4] = {0.0f, 1.5f, 1.5f, 3.0f};
constexpr float kCurve2[3] = {3.0f, 4.5f, 7.0f};
// Positioning kind normal picks between this curve and kCurve4: a player already facing his move
// target may build up to 8.0, one who still has to turn gets no more than 4.5.
constexpr float kCurve3[5] = {1.5f, 3.0f, 4.5f, 7.0f, 8.0f};
constexpr float kCurve4[3] = {1.5f, 3.0f, 4.5f};

// The top speed factor of positioning kind 2 by line type, attacking and defending side.
constexpr float kKeeperHoldsAttack[6] = {0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.0f};
// Indexed by line type 0 to 5. The attacking table rises with the type and this one falls, so type
// 0 gets 0.6 of top speed in attack but the full 1.0 in defence.
constexpr float kKeeperHoldsDefence[6] = {1.0f, 1.0f, 0.9f, 0.85f, 0.8f, 0.75f};

float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
// Returns a reference into the actor, so it follows him as he moves. Nobody, or a player without
// an actor, counts as standing at the origin.
const Vec3& pos(const AiPlayer* p) {
  static const Vec3 kNowhere{0.0f, 0.0f, 0.0f};
  return p && p->actor ? p->actor->position : kNowhere;
}
// Unlike pos, this needs a non-null player. Without an actor both give the origin, so the distance
// to the target comes out as zero.
const Vec3& moveTarget(const AiPlayer* p) { return p->actor ? p->actor->moveTarget : pos(p); }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
bool isOutfield(const AiTeam* t, const AiPlayer* p) { return p && p->actor && p != t->goalkeeper && p->role != 0; }
// Weight 0 gives a and weight 1 gives b. The weight is not clamped here, so callers bring it into
// 0..1 first; height is dropped.
Vec3 blend(const Vec3& a, const Vec3& b, float w) { return {a.x * (1.0f - w) + b.x * w, 0.0f, a.z * (1.0f - w) + b.z * w}; }

void applyOrder(AiPlayer* p, const TeamOrder& o) {
  AiPlayer::SetTeamOrder(p, &o.target, &o.lookAt, o.speed, o.turn);
}

}  // namespace

// --- the two loops -----------------------------------------------------------------------------------

void AIManager::UpdateAttackingOrders() {
  AiTeam* att = attackingTeam;
  const AiPlayer* holder = g_ballSim.holder;
  for (int32_t i = 0; i < TEAM_countedPlayers(att); ++i) {
    AiPlayer* p = att->players[i];
    if (!isOutfield(att, p)) continue;
    TeamAiBlock& b = p->teamAi;
    // The kind has to be set before the order is built, because the zonal order, the speed and the
    // gaze all branch on it.
    b.positioningKind = ChoosePositioningKind(p);
    TeamOrder o{};
    if (p->teamRunPlan == 1) {
      bool faceLook = true;
      const bool over = attackDecision.GetRunOrderTarget(p, &o.target, &o.lookAt, &o.speed, &faceLook);
      o.valid = 1;
      if (!over) {
        // A run that is not to face its look point faces where it goes: the sprinter runs facing
        // forward instead of side-stepping toward the ball. Standing on the spot he keeps his gaze.
        if (!faceLook && MATH_distSqXZ(&o.target, &pos(p)) > kStandRadius * kStandRadius) o.lookAt = o.target;
        o.turn = TEAMAI_turnResponse(p);
      } else {
        // The finished run's last output is thrown away: the hold order overwrites target, gaze,
        // speed and turn, so he carries on smoothly for this tick. With the plan cleared he takes
        // the zonal branch from the next one, his counters starting at zero.
        p->teamRunPlan = 0;
        p->actionState.phase = 0;
        b.ticksInDuty = 0;
        b.offsideCount = 0;
        MakeHoldOrder(p, &o);
      }
    } else {
      ++b.ticksInDuty;
      // Must come before MakeZonalOrder, which reads the strategy position that this call may pull
      // back behind the line. The kind was chosen above, so a changed offside count affects it
      // only on the next tick.
      KeepOnside(p, defendingOffsideLine, defendingGoalLine);
      MakeZonalOrder(p, &o);
      if (std::fabs(pos(p).z - defendingOffsideLine) < 384.0f) {
        // The line is in his attacking third once it lies beyond a sixth of the pitch from halfway.
        const bool lineInThird = AiPlayer::GetAttackDirSign(p) * defendingOffsideLine > g_fieldGeometry.halfLength / 3.0f;
        // An order of 3.0 becomes 4.0 when the line is in his attacking third (plus the smaller of
        // 1.5 and 1.0), and 6.0 elsewhere (plus the smaller of 4.5 and 3.0). The next line then
        // cuts it to his top speed.
        o.speed += lineInThird ? std::fmin(0.5f * o.speed, 1.0f) : std::fmin(1.5f * o.speed, 3.0f);
        o.speed = std::fmin(o.speed, AiPlayer::GetSpeedFactor(p));
      }
    }
    // Runners too keep out of the carrier's lane: a run must not block the ball's way.
    if (holder && holder != p && holder->actor) {
      // The two angles tell how far each man's movement is off the direct line to the other, so a
      // small sum means they are running at each other. Both are then projected ten times their
      // body speed ahead: head-on at speed 7 and 200 apart, the points end up 60 apart, under the
      // limit of 80, and the runner gives way.
      const float ph = PLAYER_bodyMoveHeading(p), hh = PLAYER_bodyMoveHeading(holder);
      const float a1 = ANGLE_absWrap(ANGLE_headingXZ(&pos(p), &pos(holder)) - ph);
      const float a2 = ANGLE_absWrap(ANGLE_headingXZ(&pos(holder), &pos(p)) - hh);
      if (a1 + a2 < 0.5f) {
        Vec3 pa, ha;
        MATH_pointAtHeading(&pos(p), 10.0f * PLAYER_bodySpeed(p), ph, &pa);
        MATH_pointAtHeading(&pos(holder), 10.0f * PLAYER_bodySpeed(holder), hh, &ha);
        if (MATH_distSqXZ(&pa, &ha) < 80.0f * 80.0f) AvoidCarrierLane(p, &o.target, &o.speed);
      }
    }
    applyOrder(p, o);
  }
}

void AIManager::UpdateDefendingOrders() {
  AiTeam* def = defendingTeam;
  for (int32_t i = 0; i < TEAM_countedPlayers(def); ++i) {
    AiPlayer* p = def->players[i];
    if (!isOutfield(def, p)) continue;
    p->teamAi.positioningKind = ChoosePositioningKind(p);
    TeamOrder o{};
    // The three pressing duties and the step-up build their own targets and skip KeepOnside. Every
    // other duty, marking included, moves by the zonal order, held onside against the opposite
    // pair of lines from the one the attackers use.
    switch (p->teamAi.duty) {
      case DUTY_FIRST:
      case DUTY_SECOND:
      case DUTY_THIRD: MakePressOrder(p, &o); break;
      case DUTY_STEP_UP: MakeStepUpOrder(p, &o); break;
      default:
        KeepOnside(p, attackingOffsideLine, attackingGoalLine);
        MakeZonalOrder(p, &o);
        break;
    }
    applyOrder(p, o);
  }
}

// --- positioning kind --------------------------------------------------------------------------------

bool AIManager::IsCatchingUp(const AiPlayer* p) const {
  // Distances are measured from the attacking side's goal line. He must be over 96 units from his
  // target, less than 240 farther out than the ball and less than 144 farther out than his target.
  // With the ball 1000 out and the target 1200 out, he qualifies up to 1240.
  const float g = attackingGoalLine;
  const Vec3& t = moveTarget(p);
  const Vec3& at = pos(p);
  return p->team->possessionState != 0 && MATH_distSqXZ(&t, &at) > 9216.0f &&
         std::fabs(at.z - g) < std::fabs(g_ballSim.livePos.z - g) + 240.0f && std::fabs(at.z - g) < std::fabs(t.z - g) + 144.0f;
}

bool AIManager::IsBehindPlay(const AiPlayer* p) const {
  const TeamStrategy* d = p->team->defenceStrategy;
  const int32_t type = d ? d->GetCurrentLineType(p) : -1;
  // Only line types 0 to 2 can be behind play; a team without a defence strategy gives -1 and ends
  // here too.
  if (type < 0 || type > 2) return false;
  const float g = defendingGoalLine;
  // The 240 units of margin make him recover before the ball is level with him: standing 800 from
  // the goal line, he already counts as behind play when the ball is 1000 out, since 1000 is below
  // 1040.
  const float m = std::fabs(pos(p).z - g) + 240.0f;
  if (std::fabs(g_ballSim.livePos.z - g) < m) return true;
  const AiPlayer* n = attackingTeam->nearestToBall;
  return n && n == TEAMAI_ballOwner() && std::fabs(pos(n).z - g) < m;
}

// The tests run in order of priority and the first match wins, so moving one changes behaviour
// wherever two conditions hold together. For attackers, coming back onside beats even the reaction
// wait; for defenders, pressing, marking, recovering and closing come before both.
int32_t AIManager::ChoosePositioningKind(AiPlayer* p) {
  const TeamAiBlock& b = p->teamAi;
  const int32_t possession = TEAM_getPossessionTime();
  const bool onside = b.offsideCount > 0 && b.offsideCount > b.stepUpDelay;
  if (p->team == attackingTeam) {
    if (onside) return POSKIND_ONSIDE;
    if (possession < b.reactionTicks) return POSKIND_REACTING;
    if (attackingTactic0 && TEAM_isPossessionState(p->team, 1) && g_aiEngine.gameState == AI_GS_IN_PLAY && possession < 500)
      return POSKIND_QUICK_BREAK;
    if (TEAMAI_keeperHolds()) return POSKIND_KEEPER_HOLDS;
    if (IsCatchingUp(p)) return POSKIND_RECOVERING;
    return POSKIND_NORMAL;
  }
  // The second presser is left out on purpose of this test: he still gets a press order, but his
  // speed and gaze follow whichever later kind fits him.
  if (b.duty == DUTY_FIRST || b.duty == DUTY_THIRD) return POSKIND_PRESSING;
  if (p->markObject) return POSKIND_MARKING;
  if (IsBehindPlay(p)) return POSKIND_RECOVERING;
  if (defendingTactic4 == 2 && b.nearHolder) return POSKIND_CLOSING;
  if (onside) return POSKIND_ONSIDE;
  if ((possession < b.reactionTicks || b.ticksInDuty < b.reactionTicks) && b.duty != DUTY_FIRST && b.duty != DUTY_MARK)
    return POSKIND_REACTING;
  if (TEAMAI_keeperHolds()) return POSKIND_KEEPER_HOLDS;
  return POSKIND_NORMAL;
}

// --- speed and gaze ----------------------------------------------------------------------------------

float AIManager::GetOrderSpeed(AiPlayer* p) {
  const TeamAiBlock& b = p->teamAi;
  // The distance runs to the actor's present move target, not to the target of the order being
  // built, which this function never sees.
  const float d = distXZ(pos(p), moveTarget(p));
  const float top = AiPlayer::GetSpeedFactor(p);
  const bool attacking = p->team == attackingTeam;
  float s;
  switch (b.positioningKind) {
    case POSKIND_NORMAL: {
      const float facing = p->actor ? p->actor->heading : 0.0f;
      const float e = ANGLE_absWrap(ANGLE_headingXZ(&pos(p), &moveTarget(p)) - facing);
      // Attackers reach the end of the curve at 480 units, defenders at 960. From 240 units an
      // attacker facing his target gets the middle sample, 4.5; one who must turn gets 3.0.
      const float x = clamp01(d / (attacking ? 480.0f : 960.0f));
      s = e <= 1.0f / 6.0f ? AIMATH_sampleCurve(x, kCurve3, 5) : AIMATH_sampleCurve(x, kCurve4, 3);
      break;
    }
    case POSKIND_QUICK_BREAK: {
      const TeamStrategy* ds = p->team->defenceStrategy;
      if (d / 96.0f <= 1.0f)
        s = AIMATH_sampleCurve(d / 96.0f, kCurve1, 4);
      else if (ds && ds->GetAssignedLineType(p) == 0 && p->teamRunPlan == 0)
        s = AIMATH_sampleCurve(clamp01(d / 480.0f), kCurve2, 3);
      else
        s = top;
      break;
    }
    case POSKIND_KEEPER_HOLDS: {
      if (d / 240.0f <= 1.0f) {
        // Dividing by 480 inside a 240 limit uses only the first half of the curve, so he goes no
        // faster than 1.5 close to his place. Past 240 the speed jumps to a share of his top
        // speed.
        s = AIMATH_sampleCurve(clamp01(d / 480.0f), kCurve1, 4);
      } else {
        const TeamStrategy* as = p->team->attackStrategy;
        const int32_t type = as ? as->GetAssignedLineType(p) : -1;
        // A player without a line moves as his team's last line.
        const int32_t row = type >= 0 && type < 6 ? type : 5;
        s = top * (attacking ? kKeeperHoldsAttack[row] : kKeeperHoldsDefence[row]);
      }
      break;
    }
    case POSKIND_ONSIDE: s = 8.0f; break;
    case POSKIND_MARKING: {
      const AiPlayer* t = p->markObject;
      const float g = p->team->side == 1 ? g_fieldGeometry.halfLength : -g_fieldGeometry.halfLength;
      // While he is between the ball and his own goal he matches the marked man's speed, but at
      // least 7.0. Once the ball is nearer that goal, or the marked man owns the ball without
      // holding it, he goes flat out.
      const bool goalSide = std::fabs(pos(p).z - g) < std::fabs(g_ballSim.livePos.z - g);
      if (t && goalSide && (t != TEAMAI_ballOwner() || t == g_ballSim.holder))
        s = std::fmax(PLAYER_bodySpeed(t), 7.0f);
      else
        s = top;
      break;
    }
    case POSKIND_REACTING: s = AIMATH_sampleCurve(clamp01(d / 480.0f), kCurve1, 4); break;
    case POSKIND_RECOVERING:
    case POSKIND_PRESSING: s = d / 96.0f > 1.0f ? top : AIMATH_sampleCurve(d / 96.0f, kCurve1, 4); break;
    case POSKIND_CLOSING: s = d / 144.0f > 1.0f ? 7.0f : AIMATH_sampleCurve(d / 144.0f, kCurve1, 4); break;
    default: s = 3.0f; break;
  }
  // The quarter is taken before the cap: an order of 8.0 becomes 2.0 even for a player whose top
  // speed is 7.0.
  if ((g_ballSim.ballFlags & 0x100u) && g_ballSim.flightAge < b.reactionTicks) s *= 0.25f;
  if (s < 0.0f) s = 0.0f;
  return std::fmin(s, top);
}

void AIManager::GetLookAtPoint(AiPlayer* p, float v, Vec3* out) {
  const Vec3& t = moveTarget(p);
  const Vec3& at = pos(p);
  const Vec3 ball{g_ballSim.livePos.x, 0.0f, g_ballSim.livePos.z};
  // His top speed is asked only where the gaze blends by it (a running player): most players stand or
  // walk, and the curves behind it are a pure function of the player.
  Vec3 look;
  switch (p->teamAi.positioningKind) {
    case POSKIND_QUICK_BREAK:
    case POSKIND_ONSIDE:
    case POSKIND_RECOVERING: look = MATH_distSqXZ(&t, &at) < 9216.0f ? ball : t; break;
    case POSKIND_KEEPER_HOLDS: {
      const float d = distXZ(t, at);
      // The gaze slides from the ball to the target between 96 and 960 units; at 528 it is
      // halfway.
      look = d < 96.0f ? ball : d > 960.0f ? t : blend(ball, t, (d - 96.0f) / 864.0f);
      break;
    }
    case POSKIND_MARKING: {
      const AiPlayer* m = p->markObject;
      if (m && PLAYER_bodySpeed(m) < 7.0f) {
        // The marked man gets at most half the weight, reached 960 units from the ball; at 480 he
        // gets a quarter. If he runs at 7.0 or more, the marker looks where he himself is going
        // instead.
        const float w = std::fmin(std::fmax(distXZ(at, ball) / 1920.0f, 0.0f), 0.5f);
        look = blend(ball, pos(m), w);
      } else {
        look = t;
      }
      break;
    }
    case POSKIND_PRESSING:
    case POSKIND_CLOSING:
      if (v <= 4.5f) {
        look = ball;
      } else {
        const float top = AiPlayer::GetSpeedFactor(p);
        // With a top speed of 8.5, running at 6.5 puts the look point halfway between ball and
        // target. The test on top speed keeps the divisor above zero.
        look = blend(ball, t, top > 4.5f ? clamp01((v - 4.5f) / (top - 4.5f)) : 1.0f);
      }
      break;
    default:
      // More than 480 units from his target, the gaze depends on how far the ball is, not on his
      // speed. Nearer than that he watches the ball up to speed 7.0 and turns to his target as he
      // nears top speed; a player whose top is 7.0 or less looks at the target as soon as he
      // exceeds 4.5.
      if (MATH_distSqXZ(&t, &at) > 230400.0f)
        look = blend(ball, t, clamp01(distXZ(at, ball) / 960.0f));
      else if (v <= 4.5f)
        look = ball;
      else if (const float top = AiPlayer::GetSpeedFactor(p); top > 7.0f)
        look = blend(ball, t, clamp01((v - 7.0f) / (top - 7.0f)));
      else
        look = blend(ball, t, 1.0f);
      break;
  }
  look.y = 0.0f;
  *out = look;
}

// --- orders ------------------------------------------------------------------------------------------

void AIManager::MakeHoldOrder(AiPlayer* p, TeamOrder* o) {
  const float turn = TEAMAI_turnResponse(p);
  // The order aims at where his present motion takes him in 15 ticks, at his present speed, so he
  // neither brakes nor turns off. An actor that cannot predict its move is extrapolated from its
  // velocity.
  Vec3 ahead = pos(p);
  if (Animation::MatchActor* a = ACTION_actor(p)) {
    float distance = 0.0f, heading = 0.0f;
    a->PredictMove(15, &ahead, &distance, &heading, turn, false);
  } else if (p->actor) {
    ahead.x += p->actor->velocity.x * 15.0f;
    ahead.z += p->actor->velocity.z * 15.0f;
  }
  ahead.y = 0.0f;
  o->target = o->lookAt = ahead;
  o->speed = PLAYER_bodySpeed(p);
  o->turn = turn;
  o->valid = 1;
}

void AIManager::MakeZonalOrder(AiPlayer* p, TeamOrder* o) {
  if (p->teamAi.positioningKind == POSKIND_REACTING) {
    // Only the target of the hold order survives; speed, turn and gaze are set again below by the
    // reacting kind's rules.
    MakeHoldOrder(p, o);
  } else {
    const Vec3& s = p->teamAi.strategyPosition;
    const Vec3& at = pos(p);
    const float r = p->teamAi.homeRadius;
    // Outside his home radius he heads for the strategy position itself. Inside it the target is
    // only a twentieth of the way there, 5 units when he is 100 off, so he drifts instead of
    // running to the exact spot.
    if (MATH_distSqXZ(&s, &at) >= r * r)
      o->target = {s.x, 0.0f, s.z};
    else
      o->target = {0.95f * at.x + 0.05f * s.x, at.y, 0.95f * at.z + 0.05f * s.z};
  }
  o->speed = GetOrderSpeed(p);
  o->turn = TEAMAI_turnResponse(p);
  GetLookAtPoint(p, PLAYER_bodySpeed(p), &o->lookAt);
  o->valid = 1;
}

void AIManager::MakePressOrder(AiPlayer* p, TeamOrder* o) {
  const AiPlayer* owner = TEAMAI_ballOwner();
  const Vec3& s = p->teamAi.strategyPosition;
  if (!owner) {
    MakeHoldOrder(p, o);
  } else if (!firstCandidate) {
    o->target = {s.x, 0.0f, s.z};
  } else {
    const FieldGeometry& f = g_fieldGeometry;
    const Vec3 goal{0.0f, 0.0f, defendingGoalLine};
    const float dP = distXZ(pos(p), goal);
    const float dC = distXZ(pos(firstCandidate), goal);
    const int32_t end = p->team->side == 1 ? 1 : 0;
    // When the first candidate is nearer the goal than this player, he leaves the press to him and
    // takes his strategy position, unless the owner is already in the penalty area.
    if (dC < dP && !FIELD_inTeamPenaltyArea(end, &pos(owner), 0.0f)) {
      o->target = {s.x, 0.0f, s.z};
    } else {
      const DefenceStrategy* ds = static_cast<const DefenceStrategy*>(p->team->defenceStrategy);
      Vec3 b = pos(owner);
      if (ds) STRATEGY_predictBallPoint(&b, 15.0f);
      const float h = ANGLE_headingXZ(&b, &goal);
      const float d = distXZ(pos(p), b);
      // The press point lies this far from the ball point on the line to the goal. From 350 units
      // he keeps his distance and slides onto that line; from 200 he backs off to 288, unless he
      // is in his own area. With the ball point in the area he comes within 192.
      float l;
      if (FIELD_inTeamPenaltyArea(end, &b, 0.0f))
        l = std::fmin(d, 192.0f);
      else if (d >= 480.0f)
        l = 480.0f;
      else if (d >= 288.0f)
        l = d;
      else
        l = FIELD_inTeamPenaltyArea(end, &pos(p), 0.0f) ? d : 288.0f;
      Vec3 at;
      MATH_pointAtHeading(&b, l, h, &at);
      // The weight of the strategy position grows with the first candidate's extra distance from
      // goal: 240 units more gives half, 480 gives all of it. A negative value, possible with the
      // owner in the area, is clamped to the pure press point.
      float w = (dC - dP) / 480.0f;
      const float z = std::fabs(b.z - defendingGoalLine);
      const float lp = 2.0f * f.halfLength;
      // Near the goal cover gives way to pressing: the weight fades out between 0.25 and 0.15 of
      // the pitch length. At 0.20 a weight of 0.5 becomes 0.25.
      if (z < 0.25f * lp) w = z > 0.15f * lp ? w * (z - 0.15f * lp) / (0.1f * lp) : 0.0f;
      w = clamp01(w);
      o->target = blend(at, s, w);
    }
  }
  o->speed = GetOrderSpeed(p);
  o->turn = TEAMAI_turnResponse(p);
  GetLookAtPoint(p, PLAYER_bodySpeed(p), &o->lookAt);
  o->valid = 1;
}

void AIManager::MakeStepUpOrder(AiPlayer* p, TeamOrder* o) {
  const AiPlayer* n = attackingTeam->nearestToBall;
  const float z = n && n->actor ? n->actor->position.z : defendingOffsideLine;
  // He keeps his own x and aims 240 units upfield of the attacker nearest the ball; without one,
  // the offside line is the reference. The sign follows from side 1 having its goal at positive z.
  o->target = {pos(p).x, 0.0f, z + (p->team->side == 1 ? -240.0f : 240.0f)};
  o->lookAt = {g_ballSim.livePos.x, 0.0f, g_ballSim.livePos.z};
  o->speed = 7.0f;
  o->turn = TEAMAI_turnResponse(p);
  o->valid = 1;
}

void AIManager::KeepOnside(AiPlayer* p, float line, float goal) {
  TeamAiBlock& b = p->teamAi;
  Vec3& s = b.strategyPosition;
  const float back = p->team->side == 1 ? 48.0f : -48.0f;
  // Acts only when the strategy position itself is beyond the line; otherwise the count is
  // cleared, even if the player stands beyond it.
  if (std::fabs(s.z - goal) < std::fabs(line - goal)) {
    if (std::fabs(pos(p).z - goal) < std::fabs(line - goal)) {
      ++b.offsideCount;
      // Caught beyond the line, he first holds his depth; with a delay of 30 the 31st counted tick
      // sends him to 48 units on his own side of it. That same count makes ChoosePositioningKind
      // return the onside kind.
      s.z = b.offsideCount > b.stepUpDelay ? line + back : pos(p).z;
    } else {
      s.z = line + back;
      b.offsideCount = 0;
    }
  } else {
    b.offsideCount = 0;
  }
}

void AIManager::AvoidCarrierLane(AiPlayer* p, Vec3* target, float* speed) {
  const AiPlayer* c = g_ballSim.lastToucher;
  if (!p || !target || !speed || !c || !c->actor || c == p || TEAMAI_keeperHolds()) return;
  const float cs = PLAYER_bodySpeed(c);
  // With the tunable at 10, the radius is 80 for a standing carrier and 160 at speed 10. A radius
  // of zero leaves the order as it was.
  float r = kCarrierLaneRadius.Get() * 16.0f * (cs * 0.05f + 0.5f);
  if (AiPlayer::GetAttackDirSign(p) * pos(p).z > g_fieldGeometry.halfLength / 3.0f) r *= 0.85f;
  // The circle's centre moves farther ahead the faster he runs: 179.2 units at speed 7, never less
  // than 48.
  const float length = std::fmax(cs * 25.6f, 48.0f);
  Vec3 e;
  MATH_pointAtHeading(&pos(c), length, PLAYER_bodyMoveHeading(c), &e);
  const Vec3 from = pos(p);
  float t1 = 0.0f, t2 = 0.0f;
  if (r <= 0.0f || !MATH_segmentCircleParams(&from, target, &e, r, &t1, &t2)) return;
  int32_t& side = p->teamAi.laneSide;
  if (t1 > 1.0f || t2 < 0.0f) {
    side = 0;
  } else if (t1 > 0.0f && t2 >= 1.0f) {
    // His target lies inside the circle, so he is stopped short of its edge, going at most a fifth
    // of the way: an entry at 0.1 gives a tenth.
    const float k = std::fmin(t1, 0.2f);
    *target = {from.x + (target->x - from.x) * k, target->y, from.z + (target->z - from.z) * k};
    *speed = std::fmax(*speed, 4.5f);
    side = 0;
  } else if (t1 > 0.0f) {
    Vec3 a, b;
    // His path would cut through the circle, so he is sent past it by the tangent point nearer his
    // target. Without tangent points the target stays.
    if (MATH_circleTangentPoints(&from, &e, r, &a, &b)) *target = MATH_distSqXZ(&a, target) <= MATH_distSqXZ(&b, target) ? a : b;
    side = 0;
  } else {
    const Vec3& cp = pos(c);
    float nx = -(e.z - cp.z), nz = e.x - cp.x;
    const float len = std::sqrt(nx * nx + nz * nz);
    if (len > 0.0f) {
      nx /= len;
      nz /= len;
    }
    // He is inside the circle and leaves it at right angles to the carrier's path. The side is
    // chosen once, by where he stands, and kept while he stays in this case; choosing anew each
    // tick could make him waver across the lane.
    if (side == 0) side = (from.x - cp.x) * nx + (from.z - cp.z) * nz > 0.0f ? 1 : 2;
    const float k = side == 1 ? 480.0f : -480.0f;
    *target = {from.x + nx * k, 0.0f, from.z + nz * k};
    *speed = std::fmax(*speed, 7.0f);
  }
}

// --- the order becomes the player's --------------------------------------------------------------------

void AiPlayer::SetTeamOrder(AiPlayer* p, const Vec3* target, const Vec3* lookAt, float speed, float turn) {
  // A missing pointer leaves the previous order in force.
  if (!p || !target || !lookAt) return;
  TeamAiBlock& b = p->teamAi;
  b.orderTarget = *target;
  b.orderLookAt = *lookAt;
  b.orderSpeed = speed;
  b.orderTurn = turn;
  b.orderValid = 1;
  // Starting from the present order keeps the fields that are not set below.
  PositioningOrder o = p->positioning;
  o.target = *target;
  o.facePoint = *lookAt;
  o.speed = speed;
  // The turn response stays in the order fields; PLAY's speed-up rate is the body's usual one.
  o.accel = 0.4f;
  o.moveMode = 1;
  // A defender who presses or marks keeps his marking move group within his mark radius of the ball.
  o.markRange = p->teamAi.duty != DUTY_ZONE ? p->teamAi.markRadius : 0.0f;
  AiPlayer::SetPositioningOrder(p, &o);
}

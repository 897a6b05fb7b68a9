// Pressing: kinematic estimates, the stand-off approach of a computer defender, the rules of a contact
// between two players and the small tests the defending code shares.
#include "ai/actions/moves/press.h"

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/moves/sequence_data.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/team/brain.h"
#include "ai/team/strategy.h"
#include "animation/contact.h"
#include "animation/match_actor.h"
#include "animation/move_group.h"
#include "animation/sequence.h"
#include "foundation/system/tunable.h"
#include "match/analysis/difficulty.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

// The pass-through avoidance delay by rating band, in ticks; each reads 0 when its key is absent.
Tunable<float> kAvoidDelayPoor{"PTAVOIDDELAY_POOR", 0.0f, "Pass-through avoidance delay (ticks), poor rating"};
Tunable<float> kAvoidDelayAvg{"PTAVOIDDELAY_AVG", 0.0f, "Pass-through avoidance delay (ticks), average rating"};
Tunable<float> kAvoidDelayGood{"PTAVOIDDELAY_GOOD", 0.0f, "Pass-through avoidance delay (ticks), good rating"};
Tunable<float> kAvoidDelayEx{"PTAVOIDDELAY_EX", 0.0f, "Pass-through avoidance delay (ticks), excellent rating"};

constexpr float kGoalHalfWidth = 201.408f;
// Depth is held at or above this value before it is divided by it, so the lowest level's stand-off
// is stretched or left as it is, but not shortened.
constexpr float kDepthScale = 864.0f;

int32_t now() { return g_aiEngine.matchTick; }
const Vec3& pos(const AiPlayer* p) { return p->actor->position; }
const Vec3& ball() { return g_ballSim.livePos; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
float heading(const Vec3& from, const Vec3& to) { return ANGLE_headingXZ(&from, &to); }
float absWrap(float a) { return std::fabs(ANGLE_wrap(a)); }
float facingOf(const AiPlayer* p) { return p->actor->heading; }
// The short helpers here, such as pos, facingOf and velocityOf, read the actor without a check, so
// public functions call this on a player first.
bool usable(const AiPlayer* p) { return p != nullptr && p->actor != nullptr; }
float attribute(const AiPlayer* p, int32_t index) {
  return static_cast<float>(AiPlayer::GetAttribute(p, index, false)) / 100.0f;
}
Vec3 velocityOf(const AiPlayer* p) { return p->actor->velocity; }
// The goal line of the end his team defends (side 1 defends +z).
float ownGoalLine(const AiPlayer* p) { return -AiPlayer::GetAttackDirSign(p) * g_fieldGeometry.halfLength; }
int32_t ownEnd(const AiPlayer* p) { return p->team != nullptr && p->team->side == 1 ? 1 : 0; }
int32_t teamIndex(const AiPlayer* p) { return p->team != nullptr ? p->team->index : 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Kinematics

MotionChange MOTION_speedChange(float u, float w, float up, float down) {
  // Distance is the mean speed times the time: from 2 to 6 at 0.5 per tick takes 8 ticks and
  // covers 32. Equal speeds fall to the second form and give 0 ticks. Both rates must be above 0.
  const float t = u < w ? (w - u) / up : (u - w) / down;
  return MotionChange{t, (u + w) * t / 2.0f};
}

float MOTION_accelTime(float x, float v, float rate) {
  // Solves x = v*t + rate*t*t/2 for t: from rest at rate 0.2, a distance of 10 takes sqrt(4) / 0.2
  // = 10 ticks.
  return (std::sqrt(std::fmax(v * v + 2.0f * rate * x, 0.0f)) - v) / rate;
}

// Braking over more than the speed allows would take the root of a negative number: held at 0, the
// answer is the time to stand still.
float MOTION_decelTime(float x, float v, float rate) {
  // For v = 4, rate = 0.4 and x = 15 the root is 2 and the time 5 ticks; from x = 20 on it stays
  // at the 10 ticks needed to stop.
  return (v - std::sqrt(std::fmax(v * v - 2.0f * rate * x, 0.0f))) / rate;
}

// Splits the run into speeding up, cruising at vMax and slowing down, and adds up the ticks of the
// phases that fit the distance. The tick added to the distance is taken off the result: at a
// steady 5 over 50 it is 55 / 5 - 1 = 10. From rest over no distance the result is -1, so callers
// must bear a negative time. vMax must be above 0.
float MOTION_timeToCover(float vStart, float vEnd, float vMax, float distance, bool cruise, float* outNextSpeed) {
  const float d = distance + vStart;  // one tick's run is added
  const float up = std::fmin(vStart + MOTION_SPEED_UP, vMax);
  const float down = std::fmax(vStart - MOTION_SLOW_DOWN, 0.0f);
  float next = down;
  float t = 0.0f;
  // Already above the top speed: first slow to vMax, then cruise, then change to vEnd. If the
  // distance ends inside either slowing phase, the time is that of braking over what is left.
  if (vStart > vMax) {
    const MotionChange c1 = MOTION_speedChange(vStart, vMax, MOTION_SPEED_UP, MOTION_SLOW_DOWN);
    if (c1.distance > d) {
      t = MOTION_decelTime(d, vStart, MOTION_SLOW_DOWN);
    } else {
      const float r = d - c1.distance;
      const MotionChange c2 = MOTION_speedChange(vMax, vEnd, MOTION_SPEED_UP, MOTION_SLOW_DOWN);
      t = c2.distance <= r ? c1.ticks + c2.ticks + (r - c2.distance) / vMax
                           : c1.ticks + MOTION_decelTime(r, vMax, MOTION_SLOW_DOWN);
    }
  } else {
    const MotionChange c = MOTION_speedChange(vStart, vEnd, MOTION_SPEED_UP, MOTION_SLOW_DOWN);
    // Too short to get from vStart to vEnd, so a single phase fills the whole run. With cruise set
    // this shortcut is skipped.
    if (!cruise && d < c.distance) {
      if (vEnd <= vStart) {
        t = MOTION_decelTime(d, vStart, MOTION_SLOW_DOWN);
        next = vStart - MOTION_SLOW_DOWN;
      } else {
        t = MOTION_accelTime(d, vStart, MOTION_SPEED_UP);
        next = vStart + MOTION_SPEED_UP;
      }
      if (outNextSpeed) *outNextSpeed = next;
      return t - 1.0f;
    }
    // The speed at which speeding up must turn into slowing down to end at vEnd after d. The
    // factors are 1/(2*0.2), 1/(2*0.4) and 1/(2.5 + 1.25), that is, rates of 0.2 up and 0.4 down.
    // They are written out, so a change of MOTION_SPEED_UP or MOTION_SLOW_DOWN must be carried
    // over here.
    const float peak = std::sqrt((d + 2.5f * vStart * vStart + 1.25f * vEnd * vEnd) * 0.2666667f);
    const MotionChange toTop = MOTION_speedChange(vStart, vMax, MOTION_SPEED_UP, MOTION_SLOW_DOWN);
    if (peak > vMax) {
      const MotionChange fromTop = MOTION_speedChange(vMax, vEnd, MOTION_SPEED_UP, MOTION_SLOW_DOWN);
      // The peak is cut off at vMax, and the distance left between the two speed changes is run at
      // vMax.
      t = toTop.ticks + fromTop.ticks + (d - toTop.distance - fromTop.distance) / vMax;
      next = up;
    } else if (d >= toTop.distance) {
      t = toTop.ticks + MOTION_decelTime(d - toTop.distance, vMax, MOTION_SLOW_DOWN);
      // When the top speed is at most a tick away, the next step is already the braking one;
      // otherwise he still speeds up.
      next = toTop.ticks <= 1.0f ? down : up;
    } else {
      // Shorter than speeding up to the top: the time of speeding up over the distance, which grows
      // with it and lies between covering it at vMax and covering it from vStart.
      t = MOTION_accelTime(d, vStart, MOTION_SPEED_UP);
      next = up;
    }
  }
  if (outNextSpeed) *outNextSpeed = next;
  return t - 1.0f;
}

int32_t PRESS_turnPenalty(const AiPlayer* p, float h) {
  if (!usable(p)) return 0;
  float e = absWrap(PLAYER_bodyMoveHeading(p) - h);
  // Small errors cost nothing, but from 1/16 turn the full line applies, so the penalty starts at
  // 5 ticks; 1/8 turn gives 10 and a quarter or more gives 20.
  if (e < 1.0f / 16.0f) e = 0.0f;
  if (e > 0.25f) e = 0.25f;
  return static_cast<int32_t>(AIMATH_remapClamped(e, 0.0f, 0.25f, 0.0f, 20.0f));
}

float PRESS_approachTime(const AiPlayer* p, float x, float h, float topSpeed, bool arriveSlowly, bool cruise,
                         float* outNextSpeed) {
  if (!usable(p)) {
    if (outNextSpeed) *outNextSpeed = 0.0f;
    return 0.0f;
  }
  float allowance = 0.0f;
  // Close in, a fifth of the turn penalty counts (at most 4 ticks) and the last 48 units are not
  // run. Farther out the turn costs a flat 10 ticks, and then only beyond a third of a turn.
  if (x < 384.0f) {
    allowance = 0.2f * static_cast<float>(PRESS_turnPenalty(p, h));
    x = std::fmax(x - 48.0f, 0.0f);
  } else if (absWrap(h - PLAYER_bodyMoveHeading(p)) > 1.0f / 3.0f) {
    allowance = 10.0f;
  }
  return allowance + MOTION_timeToCover(PLAYER_bodySpeed(p), arriveSlowly ? 1.5f : topSpeed, topSpeed, x, cruise,
                                        outNextSpeed);
}

// ---------------------------------------------------------------------------------------------------
// Stand-off approach

PressApproach* PRESS_approachOf(AiPlayer* p) {
  // The record is laid over the action's scratch bytes, so it means something only while the state
  // that uses it owns them. The assert stops it from growing past the buffer.
  static_assert(PRESS_APPROACH_OFFSET + sizeof(PressApproach) <= ACTION_SCRATCH_BYTES);
  return reinterpret_cast<PressApproach*>(p->scratch + PRESS_APPROACH_OFFSET);
}

float PRESS_maxApproach(float a, float goalZ, float carrierZ) {
  // Beyond the longest limit he closes a fifth of the distance at a time, whatever the carrier's
  // place on the pitch.
  if (a > PRESS_LONGEST_LIMIT) return 0.8f * a;
  // The limit grows with the carrier's distance from the goal line: the shortest up to 60% of the
  // half length, the longest past the halfway line, and in between a straight line, so 80% gives
  // the middle of the two.
  const float h = std::fabs(carrierZ - goalZ);
  const float half = g_fieldGeometry.halfLength;
  float limit;
  if (h > half) limit = PRESS_LONGEST_LIMIT;
  else if (h < 0.6f * half) limit = PRESS_SHORTEST_LIMIT;
  else limit = PRESS_SHORTEST_LIMIT + (h - 0.6f * half) / (0.4f * half) * (PRESS_LONGEST_LIMIT - PRESS_SHORTEST_LIMIT);
  return std::fmin(a, limit);
}

AiPlayer* TEAM_findDribbler(AiTeam* team, int32_t* outTicksInControl) {
  if (outTicksInControl) *outTicksInControl = 0;
  if (team == nullptr) return nullptr;
  const int32_t n = TEAM_countedPlayers(team);
  for (int32_t i = 0; i < n; ++i) {
    AiPlayer* q = team->players[i];
    if (q != nullptr && q->actionState.state == ACTIONSTATE_DRIBBLE) {
      if (outTicksInControl) *outTicksInControl = AiPlayer::GetTicksInControl(q);
      return q;
    }
  }
  // Nobody is dribbling: the last counted player stands in and the ticks stay 0. A non-null result
  // therefore does not prove that there is a dribbler.
  return n > 0 ? team->players[n - 1] : nullptr;
}

// The first rule that holds decides. Duty, the carrier's time on the ball and possession time come
// before the distances, so they can send him in even from beyond PRESS_LONGEST_LIMIT.
bool PRESS_shouldCloseIn(AiPlayer* p, float a, float angle) {
  if (!usable(p) || p->team == nullptr) return false;
  if (p->teamAi.duty == DUTY_SECOND) return true;
  int32_t ticks = 0;
  TEAM_findDribbler(p->team->opponent, &ticks);
  if (ticks > DIFFICULTY_getValue(10, teamIndex(p))) return true;
  if (TEAM_getPossessionTime() > DIFFICULTY_getValue(9, teamIndex(p))) return true;
  if (a < PRESS_CLOSE_IN_DISTANCE) return true;
  if (a > PRESS_LONGEST_LIMIT) return false;
  const float g = ownGoalLine(p);
  const Vec3& at = pos(p);
  if (at.z * g > 0.0f) {  // in his own half
    // The angle is 0 when he stands on the line from his goal to the carrier. More than an eighth
    // of a turn off it, holding the distance would no longer cover the goal.
    if (angle > 0.125f) return true;
    // A defender without a place in his team's defence has no target to be behind: no close-in by it.
    const TeamStrategy* s = p->team->defenceStrategy;
    const Vec3* target = s != nullptr ? s->GetPlayerTarget(p) : nullptr;
    // He is nearer his own goal line than his place in the defence is, so stepping up does not
    // take him out of position.
    if (target != nullptr && std::fabs(target->z - g) > std::fabs(at.z - g)) return true;
  }
  return FIELD_inTeamPenaltyArea(ownEnd(p), &at, 0.0f);
}

// Sets the distance outright, so the smoothing in PRESS_updateApproach starts from the real gap
// and not from stale scratch bytes. It reads approachLimit, which must be set before. The unnamed
// angle keeps the signature equal to the other states'.
float PRESS_stateStart(AiPlayer* p, float a, float) {
  PressApproach* s = PRESS_approachOf(p);
  const float w = std::fmin(a, s->approachLimit);
  s->approachDistance = w;
  s->approachState = PRESS_STATE_APPROACH;
  return w;
}

float PRESS_stateApproach(AiPlayer* p, float a, float angle) {
  PressApproach* s = PRESS_approachOf(p);
  if (PRESS_shouldCloseIn(p, a, angle)) {
    s->approachState = PRESS_STATE_CLOSE_IN;
    // The short distance applies in the same update, while PRESS_stateHold still returns the limit
    // in the update that switches to closing in.
    return PRESS_CLOSE_IN_DISTANCE;
  }
  s->approachState = a <= s->approachLimit ? PRESS_STATE_HOLD : PRESS_STATE_APPROACH;
  return s->approachLimit;
}

float PRESS_stateHold(AiPlayer* p, float a, float angle) {
  PressApproach* s = PRESS_approachOf(p);
  if (PRESS_shouldCloseIn(p, a, angle)) s->approachState = PRESS_STATE_CLOSE_IN;
  else s->approachState = a <= s->approachLimit ? PRESS_STATE_HOLD : PRESS_STATE_APPROACH;
  return s->approachLimit;
}

float PRESS_stateCloseIn(AiPlayer* p, float a, float angle) {
  PressApproach* s = PRESS_approachOf(p);
  // Once no rule asks for it any more he falls back to holding, though this update still returns
  // the close distance.
  s->approachState = PRESS_shouldCloseIn(p, a, angle) ? PRESS_STATE_CLOSE_IN : PRESS_STATE_HOLD;
  return PRESS_CLOSE_IN_DISTANCE;
}

Vec3 PRESS_targetPoint(const AiPlayer* defender, const Vec3& q, float distance, float h) {
  Vec3 out;
  MATH_pointAtHeading(&q, distance, h, &out);
  const AiPlayer* t = g_ballSim.lastToucher;
  // Against a moving last toucher the point is shifted by one tick of relative velocity, so a
  // defender slower than the carrier aims ahead of him. Height is left alone.
  if (usable(t) && usable(defender) && PLAYER_bodySpeed(t) >= 3.0f) {
    const Vec3 vt = velocityOf(t);
    const Vec3 vd = velocityOf(defender);
    out.x += vt.x - vd.x;
    out.z += vt.z - vd.z;
  }
  return out;
}

float PRESS_approachSpeed(float d, float angle) {
  // Tested before the toucher, so a defender far out of line runs back at full speed even when
  // nobody has touched the ball.
  if (angle > 0.375f) return 9.5f;
  if (g_ballSim.lastToucher == nullptr) return 0.0f;
  if (d < 48.0f) return 0.0f;
  if (d < 240.0f) return 3.0f + 4.5f * (d - 48.0f) / 192.0f;
  if (d < 480.0f) return 4.5f + 2.5f * (d - 240.0f) / 240.0f;
  return angle > 0.125f ? 7.0f : 1.5f;
}

// True while he stands off, with the point, speed and heading written where asked for. False means
// there is no stand-off or he is closing in; only in the closing-in case are the outputs filled,
// so a caller cannot read them on every false.
bool PRESS_updateApproach(AiPlayer* p, Vec3* outPoint, float* outSpeed, float* outHeading) {
  if (!usable(p) || p->team == nullptr) return false;
  // The approach's fields live in the block state's work area. A marking instance still playing after
  // the defender has left the state (blending into a tackle, a contact or the ball) must not write them
  // over the fields of his new state: there he has no stand-off.
  if (p->actionState.state != ACTIONSTATE_BLOCK) return false;
  const FieldGeometry& f = g_fieldGeometry;
  PressApproach* s = PRESS_approachOf(p);
  const Vec3& at = pos(p);
  const float g = ownGoalLine(p);
  const AiPlayer* toucher = g_ballSim.lastToucher;
  const Vec3 q = usable(toucher) ? pos(toucher) : ball();
  const Vec3 goal{0.0f, 0.0f, g};
  // With the carrier at least a quarter of the pitch length from the goal line, the guarding point
  // lies straight down the pitch towards that line (heading 0 is +z, 0.5 is -z). Nearer, it lies
  // on the line to the middle of the goal.
  const float guard = std::fabs(q.z - g) >= f.length / 4.0f ? (g <= 0.0f ? 0.5f : 0.0f) : heading(q, goal);
  const float angle = absWrap(heading(at, q) - heading(goal, at));
  const float a = distXZ(at, q);
  // Must precede the state switch: the start, approach and hold steps all read this limit.
  s->approachLimit = PRESS_maxApproach(a, g, q.z);
  float w;
  switch (s->approachState) {
    case PRESS_STATE_START: w = PRESS_stateStart(p, a, angle); break;
    case PRESS_STATE_APPROACH: w = PRESS_stateApproach(p, a, angle); break;
    case PRESS_STATE_HOLD: w = PRESS_stateHold(p, a, angle); break;
    default: w = PRESS_stateCloseIn(p, a, angle); break;
  }
  const bool lowest = DIFFICULTY_level() == 0;
  if (lowest) {
    // The weakest level stands off farther the deeper the defender stands.
    const float depth = std::fmin(std::fmax(std::fabs(at.z - g), kDepthScale), std::fmax(f.halfLength, kDepthScale));
    w = w * depth / kDepthScale;
  }
  // Moves a twentieth of the way per update, so a state change does not make the point jump: from
  // 200 towards 100 the next value is 195.
  s->approachDistance = 0.95f * s->approachDistance + 0.05f * w;
  Vec3 point = PRESS_targetPoint(p, q, s->approachDistance, guard);
  // Measured to the stand-off point and not to the carrier, so he slows down as he reaches his
  // distance.
  float speed = PRESS_approachSpeed(distXZ(at, point), angle);
  float face = heading(at, q);
  if (!FIELD_isOnPitch(&at, 0.0f) && std::fabs(at.z) > f.halfLength && std::fabs(at.x) < kGoalHalfWidth) {
    // Behind the goal: straight back onto the pitch first.
    point = at;
    FIELD_clampToPitch(&point);
    speed = 8.0f;
    face = heading(at, point);
  }
  if (lowest) {
    speed *= 0.9f;
    // Placed before the return, so at the lowest level this function does not report closing in,
    // and the next update starts again from holding.
    if (s->approachState == PRESS_STATE_CLOSE_IN) s->approachState = PRESS_STATE_HOLD;
  }
  if (outPoint) *outPoint = point;
  if (outSpeed) *outSpeed = speed;
  if (outHeading) *outHeading = face;
  return s->approachState != PRESS_STATE_CLOSE_IN;
}

// ---------------------------------------------------------------------------------------------------
// Contacts

int32_t CONTACT_classify(AiPlayer* a, AiPlayer* b) {
  // The draw is taken whatever the class, so every machine draws the same numbers.
  const float r = static_cast<float>(SIMRAND_get() & 0xFFFF) / 65535.0f;
  if (!usable(a) || !usable(b)) return 0;
  // Runs from 0.75 to 1 as the attribute goes from 0 to 100, so an angle value below 0.75 cannot
  // beat it.
  const float s = 0.75f + 0.25f * attribute(a, 4);
  const float ea = ANGLE_wrap(heading(pos(a), pos(b)) - PLAYER_bodyMoveHeading(a));
  const float eb = ANGLE_wrap(heading(pos(b), pos(a)) - PLAYER_bodyMoveHeading(b));
  // Near 1 when both move along the line between them, towards or away from each other, and near 0
  // when both move across it.
  const float o = (std::fabs(MATH_cos(ea)) + std::fabs(MATH_cos(eb))) / 2.0f;
  const Vec3 va = velocityOf(a);
  const Vec3 vb = velocityOf(b);
  const float dx = va.x - vb.x, dy = va.y - vb.y, dz = va.z - vb.z;
  const float v = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (v > 13.5f) return s > o ? 2 : 3;
  if (v > 7.0f) {
    // At medium speed the draw can shift the class by one step. With s = 0.8 and o = 0.9, a draw
    // of 0.5 gives q = 0.7 and class 2, a draw of 0.9 gives q = 0.9 and class 3.
    const float q = (o + r) / 2.0f;
    if (s > o) return s > q ? 1 : 2;
    return s > q ? 2 : 3;
  }
  if (v > 2.0f) return 1;
  // With hardly any relative speed, the contact counts for a only if he himself is running, so the
  // two players can get different classes.
  return PLAYER_bodySpeed(a) > 3.0f ? 1 : 0;
}

bool CONTACT_rollDecision(AiPlayer* p, bool turnedAway) {
  static constexpr float kTurned[11] = {1.0f, 0.99f, 0.98f, 0.96f, 0.92f, 0.87f, 0.8f, 0.74f, 0.66f, 0.58f, 0.4f};
  static constexpr float kFacing[11] = {0.7f, 0.7f, 0.69f, 0.68f, 0.66f, 0.64f, 0.6f, 0.56f, 0.49f, 0.4f, 0.3f};
  // A missing player rates 0, the end of both curves with the highest chance; the chance falls as
  // the attribute rises.
  const float x = p != nullptr ? attribute(p, 19) : 0.0f;
  const float chance = AIMATH_sampleCurve(x, turnedAway ? kTurned : kFacing, 11);
  const float draw = static_cast<float>(SIMRAND_get() & 0xFFFF) / 65535.0f;
  // The draw can be exactly 1, so a chance of 1.0 is certain only because equality counts.
  return draw <= chance;
}

bool CONTACT_describe(int32_t kind, ContactOutcome* out, AiPlayer* second, AiPlayer* first, bool noDecision) {
  if (out == nullptr) return false;
  *out = ContactOutcome{};
  out->kind = kind;
  out->first = first;
  out->second = second;
  // Each call takes one random draw, so swapping these two lines would hand the draws to the other
  // player and change the simulation's results.
  out->firstClass = CONTACT_classify(first, second);
  out->secondClass = CONTACT_classify(second, first);
  out->kindCounts = kind == 7 || kind == 8 || kind == 10 || kind == 11 ? 1 : 0;
  out->secondHard = out->secondClass == 2 || out->secondClass == 3 ? 1 : 0;
  if (usable(first) && usable(second))
    out->turnedAway = absWrap(heading(pos(second), pos(first)) - facingOf(second)) > 0.25f ? 1 : 0;
  if (out->secondHard && out->kindCounts && !noDecision) {
    // The hardest class decides by itself only outside the penalty areas. Inside one it goes
    // through the roll like class 2, which takes a further random draw.
    const bool outsideAreas = usable(second) && !FIELD_inPenaltyArea(&pos(second));
    out->decided = out->secondClass == 3 && outsideAreas ? 1 : CONTACT_rollDecision(first, out->turnedAway != 0) ? 1 : 0;
  }
  return out->decided != 0;
}

int32_t PTAVOID_getDelay(const AiPlayer* p) {
  const float curve[4] = {kAvoidDelayPoor.Get(), kAvoidDelayAvg.Get(), kAvoidDelayGood.Get(), kAvoidDelayEx.Get()};
  const float x = p != nullptr ? attribute(p, 4) : 0.0f;
  // The curve is read from the tunables on every call, so changed values take effect at once. The
  // fraction is dropped: 3.9 gives 3 ticks.
  return static_cast<int32_t>(AIMATH_sampleCurve(x, curve, 4));
}

// Picks what plays after a contact clip: the clip's own successor outside the contact state, else
// a steered turn, else the player's locomotion. An empty result means that nothing was chosen.
Animation::InstanceRef* CONTACT_onMoveEnd(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                          Animation::InstanceRef* pending, float* outHeading, float* blendTime,
                                          int32_t* curve, Animation::NextHandler*, void* object) {
  // Emptied first, so each early return below hands back an empty reference and not what the
  // caller had in it.
  result->Reset();
  auto* p = static_cast<AiPlayer*>(object);
  Animation::MatchActor* a = p != nullptr ? ACTION_actor(p) : nullptr;
  Animation::SequenceInstance* finished = pending != nullptr ? pending->Get() : nullptr;
  if (a == nullptr || static_cast<Animation::ActorAnim*>(a) != actor || finished == nullptr) return result;
  Animation::Sequence* seq = finished->GetSequence();
  if (p->actionState.state != ACTIONSTATE_CONTACT35) {
    finished->Successor(result);
    return result;
  }
  *outHeading = a->GetHeading();
  if (seq != nullptr) *curve = seq->motion.blendCurve;
  // The contact state goes on to its last phase: the contact report, then slowing down, ball control or
  // the block state. Sent back to its first phase it played the finished move again from the same old
  // plan, and reported a new tackle, at the end of every move for as long as the ball stayed in front.
  p->actionState.phase = 3;
  p->actionState.ticksInState = 0;
  const float facing = a->GetHeading();
  // Current and wanted facing are the same, so no change of direction is asked for; he carries on
  // at his present speed.
  TURN_createSteeredInstance(result, a, facing, facing, a->speed, 1.0f / 16.0f, 1.0f / 16.0f, 1.0f / 16.0f, 2.0f,
                             4.0f, 1.0f / 9.0f);
  if (*result) {
    *blendTime = SEQINST_getBlendTime(result->Get());
    return result;
  }
  // No turn: the player's own locomotion, started from where the finished clip hands over.
  Animation::MoveGroupSequence* group = ACTION_moveGroupOf(p->phaseMoveGroup);
  // The finished clip's end values give the turn, speed and phase, which keeps the stride going
  // across the change. Without them the actor's present values are used. blendTime is left as the
  // caller set it on this path.
  const Animation::MoveGroupMotionTarget* m =
      seq != nullptr ? Animation::AsMoveGroupTarget(seq->GetMotionTarget()) : nullptr;
  if (group == nullptr) return result;
  const float turn = m != nullptr ? m->HeadingOffset() : a->GetMoveTurn();
  const float speed = m != nullptr ? m->StartSpeed() : a->speed;
  const float phase = m != nullptr ? m->Phase() : a->movePhase;
  if (Animation::SEQ_makeInstance<Animation::MoveGroupInstance>(result, group, turn, speed, phase))
    a->moveGroupInstance = *result;
  return result;
}

void INTERCEPT_turnAside(AiPlayer* p) {
  if (!usable(p)) return;
  PlayerContactRecord& c = p->contact;
  const AiPlayer* holder = g_ballSim.holder;
  const AiPlayer* previous = g_ballSim.prevHolder;
  // Applies just after the ball has passed from one team to the other: at most 60 ticks ago, and
  // not in his own half.
  if (holder == nullptr || previous == nullptr || holder->team == previous->team) return;
  if (now() - g_ballSim.changeTick > 60) return;
  if (pos(p).z * ownGoalLine(p) > 0.0f) return;  // in his own half
  auto* seq = static_cast<Animation::BlendedContactSequence*>(CARRIER_sequence(c.interceptSequence));
  // The pointer was cast before its kind was known, so nothing of the blended type may be read
  // ahead of this check.
  if (seq == nullptr || seq->GetKind() != 4) return;
  const float h = c.interceptFacing;
  const float left = ANGLE_wrap(h + 1.0f / 12.0f);
  const float right = ANGLE_wrap(h - 1.0f / 12.0f);
  const float facing = facingOf(p);
  // Of the two headings a twelfth of a turn (30 degrees) to either side of the planned one, takes
  // the one nearer his present facing; a tie goes right.
  const float turned = absWrap(left - facing) < absWrap(right - facing) ? left : right;
  float distance = 0.0f, direction = 0.0f, height = 0.0f;
  // Sampled before anything is written, so a failure leaves the planned interception as it was.
  if (!seq->SampleContactPoint(c.planContactTick - c.interceptStartTick, &distance, &direction, &height)) return;
  c.interceptFacing = turned;
  MATH_pointAtHeading(&c.interceptContactRoot, distance, ANGLE_wrap(direction + turned), &c.interceptAsidePoint);
  c.interceptAside = 1;
}

// ---------------------------------------------------------------------------------------------------
// Small tests

bool BLOCK_isInLineToBall(AiPlayer* p, AiPlayer* other) {
  if (!usable(p) || !usable(other)) return false;
  const Vec3& at = pos(p);
  // The limit is 22 degrees. The other player must also be within 80 units and nearer the ball
  // than p, so he really stands between them.
  if (absWrap(heading(at, pos(other)) - heading(at, ball())) >= 0.0611111f) return false;
  return distXZ(at, pos(other)) < 80.0f && distXZ(pos(other), ball()) < distXZ(at, ball());
}

bool BLOCK_isHolderInReach(AiPlayer* p, AiPlayer* holder) {
  if (!usable(p) || !usable(holder)) return false;
  if (ball().y > 16.0f) return false;
  Vec3 ahead = ball();
  BALL_getFuturePos(6, true, &ahead);
  if (distXZ(ahead, pos(p)) > 128.0f) return false;
  // The two see the ball in directions more than a third of a turn apart, so it lies roughly
  // between them and not behind the holder's body.
  return absWrap(heading(pos(p), ball()) - heading(pos(holder), ball())) > 1.0f / 3.0f;
}

int32_t CONTACT_reactionRating(const AiPlayer* p) {
  const int32_t band = p != nullptr ? AiPlayer::GetAttributeRating(p, 10) : 0;
  // Turns the rating band round: 0 or less, or no player, gives 4, band 1 gives 3, band 2 gives 2,
  // and 3 or more gives 1.
  return band <= 0 ? 4 : band >= 3 ? 1 : 4 - band;
}

bool CONTACT_isPlayingReaction(const AiPlayer* p) {
  if (p == nullptr || p->actionState.state != ACTIONSTATE_FALLEN) return false;
  const Animation::MatchActor* a = ACTION_actor(p);
  const Animation::Sequence* s = a != nullptr ? a->GetCannedSequence() : nullptr;
  return s != nullptr && s->category == 18;
}

bool TEAM_noneInReaction(const AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return true;
  const int32_t n = TEAM_countedPlayers(p->team);
  // Starts at 1, so the player at index 0 is not looked at.
  for (int32_t i = 1; i < n; ++i)
    if (CONTACT_isPlayingReaction(p->team->players[i])) return false;
  return true;
}

bool CONTACT_isRunIntoFromBehind(const AiPlayer* p, const AiPlayer* other) {
  if (!usable(p) || !usable(other)) return false;
  const Vec3& at = pos(p);
  if (distXZ(at, pos(other)) > 64.0f) return false;
  // The other player must be on the side away from the ball, at least 150 degrees round from it,
  // and by the last test moving within 30 degrees of straight at p.
  if (absWrap(heading(at, pos(other)) - heading(at, ball())) < 0.4166667f) return false;
  return absWrap(PLAYER_bodyMoveHeading(other) - heading(pos(other), at)) <= 1.0f / 12.0f;
}

bool CONTACT_isAwayFromBall(const AiPlayer* p) {
  if (!usable(p)) return true;
  const float d = distXZ(pos(p), ball());
  if (d <= 96.0f && absWrap(facingOf(p) - heading(pos(p), ball())) <= 1.0f / 6.0f) return false;
  // Anyone not close to the ball and facing it counts as away, except the designated receiver of a
  // ball without a last toucher: he counts as away only from 144 units on.
  if (g_ballSim.lastToucher != nullptr || g_aiEngine.designatedReceiver != p) return true;
  return d >= 144.0f;
}

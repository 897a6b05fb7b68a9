// The action states' shared maths and receive tests.
#include "ai/actions/states/action_maths.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/moves/turn_moves.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/interface.h"
#include "animation/match_actor.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 mul(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float len(const Vec3& a) { return MATH_sqrt(dot(a, a)); }
// A zero-length vector comes back unchanged instead of being divided by zero, so the result has
// length 1 only when the input had a length.
Vec3 unit(const Vec3& a) {
  const float l = len(a);
  return l > 0.0f ? mul(a, 1.0f / l) : a;
}
float absf(float v) { return v < 0.0f ? -v : v; }

}  // namespace

// Works for falling ranges too, since both differences change sign together: a 10, b 0, x 4 gives
// -6 / -10 = 0.6. Values outside the range give 0 or 1.
float AIMATH_inverseLerpClamped(float a, float b, float x) {
  const float t = (x - a) / (b - a);
  return t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
}

float AIMATH_lerpClamped(float a, float b, float t) {
  t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
  return a + (b - a) * t;
}

// Returns the number of distinct real roots of a*x^2 + b*x + c. With 0 the outputs are left
// untouched; with 1 both hold the same root; with 2 they come in no fixed order, so callers must
// sort them.
int32_t MATH_solveQuadratic(float a, float b, float c, float* r1, float* r2) {
  // Without a square term the equation is linear, and the general formula would divide by zero.
  if (a == 0.0f) {
    if (b == 0.0f) return 0;
    *r1 = *r2 = -c / b;
    return 1;
  }
  // Negating the whole equation keeps its roots and makes b positive, so that q below adds two
  // terms of the same sign and loses no digits to cancellation.
  if (b < 0.0f) {
    a = -a;
    b = -b;
    c = -c;
  }
  const float disc = b * b - 4.0f * a * c;
  if (disc < 0.0f) return 0;
  // One root is q / 2a, the other follows from the product of the roots, c / a. For x^2 - 5x + 6
  // the signs flip to -1, 5, -6; disc is 1 and q is -6, so r1 = -6 / -2 = 3 and r2 = -12 / -6 = 2.
  const float q = -b - MATH_sqrt(disc);
  *r1 = q / (2.0f * a);
  if (disc != 0.0f && q != 0.0f) {
    *r2 = 2.0f * c / q;
    return 2;
  }
  *r2 = *r1;
  return 1;
}

// Stores A's position and velocity relative to B on the ground plane, height ignored. The squared
// distance after t ticks is then vv*t^2 + lin*t + pp, which the two queries below solve without
// the original vectors.
void RelativeMotion::Init(const Vec3* posA, const Vec3* velA, const Vec3* posB, const Vec3* velB) {
  dx = posA->x - posB->x;
  dz = posA->z - posB->z;
  dvx = velA->x - velB->x;
  dvz = velA->z - velB->z;
  vv = dvx * dvx + dvz * dvz;
  const float d = dx * dvx + dz * dvz;
  lin = 2.0f * d;
  pp = dx * dx + dz * dz;
  negDot = -d;
}

// Returns the squared distance, so compare it with a squared radius. The time may be negative when
// the two are already moving apart. With dx 100 and dvx -5, negDot is 500 and vv 25: they meet
// after 20 ticks.
float RelativeMotion::ClosestApproach(float* outT) const {
  // At almost equal velocities the distance hardly changes, so the present moment is taken instead
  // of dividing by a value near zero.
  const float t = vv < 0.001f ? 0.0f : negDot / vv;
  if (outT) *outT = t;
  const float x = dx + dvx * t, z = dz + dvz * t;
  return x * x + z * z;
}

// Solves for the times at which the distance equals r. With dx 400 closing at 5 a tick, 160 is
// reached after 48 ticks. No solution gives -1, which also covers two bodies with no relative
// motion.
float RelativeMotion::TimeToDistance(float r) const {
  float r1 = 0.0f, r2 = 0.0f;
  const int32_t n = MATH_solveQuadratic(vv, lin, pp - r * r, &r1, &r2);
  if (n == 0) return -1.0f;
  if (n == 1) return r1;
  if (r2 < r1) {
    const float t = r1;
    r1 = r2;
    r2 = t;
  }
  // The smaller root is the entry into the circle and the larger one the exit. Entry past but exit
  // still to come means he is inside now, hence 0; both past gives -1.
  if (r1 >= 0.0f) return r1;
  return r2 >= 0.0f ? 0.0f : -1.0f;
}

// Tests p against the ball holder. The holder himself has no relative motion, so his t is 0 and
// the answer is false.
bool RUN_isOnCollisionCourse(AiPlayer* p) {
  AiPlayer* holder = g_ballSim.holder;
  if (!p || !p->actor || !holder || !holder->actor) return false;
  RelativeMotion m;
  m.Init(&p->actor->position, &p->actor->velocity, &holder->actor->position, &holder->actor->velocity);
  // pp is squared: 409600 is a distance of 640.
  if (m.pp > 409600.0f) return false;
  float t = 0.0f;
  const float closest = m.ClosestApproach(&t);
  // A closest approach under 160 (25600 squared) that still lies ahead guarantees that the 160
  // circle is crossed, so TimeToDistance cannot return its -1 here and pass the < 25 test by
  // mistake.
  return closest < 25600.0f && t > 0.0f && t < 200.0f && m.TimeToDistance(160.0f) < 25.0f;
}

// h is a point on the surface and u a unit axis. By Pythagoras the squared axial distance is
// |ah|^2 - r^2: with |ah| 5 and r 3 the foot lies 4 along the axis, and the normal points from
// there to h.
void GEOM_cylinderNormal(const Vec3* a, const Vec3* u, float r, const Vec3* h, Vec3* outN) {
  const Vec3 ah = sub(*h, *a);
  float k = dot(ah, ah) - r * r;
  // Rounding can push the difference just below zero for a point level with A, which would spoil
  // the square root.
  if (k < 0.0f) k = 0.0f;
  // The axial foot is always taken on the +U side of A.
  const Vec3 f = add(*a, mul(*u, MATH_sqrt(k)));
  *outN = unit(sub(*h, f));
}

// Intersects a ray with an endless cylinder around the axis through a. The times are in multiples
// of d and may be negative, for hits behind p0; the caller has to sort those out.
bool GEOM_rayCylinder(const Vec3* p0, const Vec3* d, const Vec3* a, const Vec3* u, float r, float* outTIn,
                      float* outTOut, float* outTMid, Vec3* outN1, Vec3* outN2) {
  const Vec3 rc = sub(*p0, *a);
  Vec3 n = cross(*d, *u);
  const float l = len(n);
  // A zero cross product means the ray runs along the axis, and the divisions by l below would
  // fail.
  if (l == 0.0f) {
    // Parallel to the axis: a hit from here to the far end when the ray runs inside the cylinder.
    const Vec3 off = sub(rc, mul(*u, dot(rc, *u)));
    *outN1 = *outN2 = mul(*d, -1.0f);
    *outTIn = FLT_MIN;
    *outTOut = FLT_MAX;
    return len(off) <= r;
  }
  n = mul(n, 1.0f / l);
  // n is perpendicular to both lines, so the offset projected onto it is their shortest distance;
  // beyond r the ray misses.
  const float dist = absf(dot(rc, n));
  if (dist > r) return false;
  // The ray's parameter where it passes closest to the axis; entry and exit lie symmetrically
  // around it.
  const float t = -dot(cross(rc, *u), n) / l;
  // o is perpendicular to the axis and to n, the direction in which the ray crosses the cylinder's
  // section. Half the chord divided by the ray's progress along o gives the half time: r 5 and
  // dist 3 give a half chord of 4, and at 0.5 progress s is 8.
  const Vec3 o = unit(cross(n, *u));
  const float s = absf(MATH_sqrt(r * r - dist * dist) / dot(*d, o));
  *outTIn = t - s;
  *outTOut = t + s;
  *outTMid = t;
  const Vec3 hIn = add(*p0, mul(*d, *outTIn));
  const Vec3 hOut = add(*p0, mul(*d, *outTOut));
  GEOM_cylinderNormal(a, u, r, &hIn, outN1);
  GEOM_cylinderNormal(a, u, r, &hOut, outN2);
  return true;
}

// Codes where the other player stands relative to the body's heading: 0 within 45 degrees ahead
// (also for a missing player), 1 more than 135 degrees off, 2 and 3 to the sides. Heading 0.3 and
// bearing 0.1 give b 0.2, so 3.
int32_t STRIKE_contestSide(const AiPlayer* p, const AiPlayer* other) {
  if (!p || !other || !p->actor || !other->actor) return 0;
  const float b = ANGLE_wrap(p->actor->heading - ANGLE_headingXZ(&p->actor->position, &other->actor->position));
  if (absf(b) > 0.375f) return 1;
  if (b > 0.125f) return 3;
  if (b < -0.125f) return 2;
  return 0;
}

// The sign tells on which side of the reference heading the nearest opponent lies. 0 means nobody
// within 320, or one exactly on the reference. The difference is bearing minus reference, the
// reverse of STRIKE_contestSide.
int32_t TRAP_nearestOpponentSide(AiPlayer* p, float reference) {
  if (!p || !p->actor || !p->team || !p->team->opponent) return 0;
  float d = 0.0f;
  AiPlayer* o = TEAM_findNearestPlayer(&p->actor->position, p->team->opponent->index, SKIP_NOBODY, &d);
  if (!o || !o->actor || d > 320.0f) return 0;
  const float w = ANGLE_wrap(ANGLE_headingXZ(&p->actor->position, &o->actor->position) - reference);
  return w > 0.0f ? 1 : w < 0.0f ? -1 : 0;
}

float TRAP_limitHeadingAtEdges(float w, const AiPlayer* p) {
  if (!p || !p->actor) return w;
  const Vec3& b = p->actor->position;
  const float W = g_fieldGeometry.halfWidth, L = g_fieldGeometry.halfLength;
  auto inside = [w](float lo, float hi) { return w > lo && w < hi; };
  // The goal lines are tested first and this branch returns in every case, so near a corner flag
  // the sideline rule below does not apply.
  if (b.z > L - 144.0f || b.z < -(L - 144.0f)) {
    // Inside the penalty area he attacks, near the goal, any heading goes.
    const int32_t end = p->team && p->team->opponent ? p->team->opponent->side : 1;
    if (FIELD_inTeamPenaltyArea(end, &b, 0.0f) && absf(b.x) <= 1056.0f) return w;
    if (b.z > 0.0f) {
      if (inside(-0.25f, -13.0f / 72.0f)) return -0.25f;
      if (inside(13.0f / 72.0f, 0.25f)) return 0.25f;
    } else {
      if (inside(-23.0f / 72.0f, -0.25f)) return -0.25f;
      if (inside(0.25f, 23.0f / 72.0f)) return 0.25f;
    }
    return w;
  }
  // At the +x sideline the parallel headings are 0 and 0.5: 20 degrees becomes 0 and 160 becomes
  // 180.
  if (b.x > W - 144.0f) {
    if (inside(0.0f, 5.0f / 72.0f)) return 0.0f;
    if (inside(31.0f / 72.0f, 0.5f)) return 0.5f;
    return w;
  }
  if (b.x < -(W - 144.0f)) {
    if (inside(-5.0f / 72.0f, 0.0f)) return 0.0f;
    if (inside(-0.5f, -31.0f / 72.0f)) return -0.5f;
  }
  return w;
}

void TRAP_notePress(AiPlayer* p) {
  if (!p || p->role == 0) return;
  BallCarrierState* s = CARRIER_state(p);
  s->trapPressTick = g_aiEngine.matchTick;
  // The higher of the ball's present height and its apex decides the kind, so a ball that is low
  // now but has an apex above 48 still counts as high (2).
  const float top = g_ballSim.livePos.y > g_ballSim.apexHeight ? g_ballSim.livePos.y : g_ballSim.apexHeight;
  s->trapPressKind = top > 48.0f ? 2 : 1;
  s->trapPressHeld = 1;
}

// Only a release within 12 ticks cancels the press. Pressed at tick 100, a release at 111 clears
// the held flag, while one at 112 leaves it set.
void TRAP_noteRelease(AiPlayer* p) {
  if (!p || p->role == 0) return;
  BallCarrierState* s = CARRIER_state(p);
  if (g_aiEngine.matchTick - s->trapPressTick < 12) s->trapPressHeld = 0;
}

void VEC3_scale(Vec3* v, float s) {
  v->x *= s;
  v->y *= s;
  v->z *= s;
}

float ACTION_moveHeading(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr ? a->GetMoveHeading() : PLAYER_bodyMoveHeading(p);
}

// Compares the body's heading with its movement: 0 up to 55 degrees apart, 1 beyond 130, and
// between them 2 or 3 by the sign of the difference.
int32_t AiPlayer::GetMoveStyle(const AiPlayer* p) {
  if (!p || !p->actor) return 0;
  // Standing, his velocity has no heading: it would read as +z and make the style hang on which way
  // the pitch runs.
  const float d = ANGLE_wrap(p->actor->heading - ACTION_moveHeading(p));
  if (absf(d) > 13.0f / 36.0f) return 1;
  if (absf(d) > 11.0f / 72.0f) return d < 0.0f ? 2 : 3;
  return 0;
}

// Checks both teams for a player other than p who stands between him and the ball, close to the
// line.
bool TRAP_isBallLineBlocked(AiPlayer* p) {
  if (!p || !p->actor || !p->team || !p->team->opponent) return false;
  const Vec3& body = p->actor->position;
  const Vec3& ball = g_ballSim.livePos;
  // The projection needs a line: a ball at his feet has nobody between.
  if (body.x == ball.x && body.z == ball.z) return false;
  for (const AiTeam* t : {static_cast<const AiTeam*>(p->team), static_cast<const AiTeam*>(p->team->opponent)}) {
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      const AiPlayer* q = t->players[i];
      if (!q || q == p || !q->actor) continue;
      const Vec3& at = q->actor->position;
      // A cheap box test around the body, so only players within 64 on both axes reach the
      // projection.
      if (!(absf(at.x - body.x) < 64.0f && absf(at.z - body.z) < 64.0f)) continue;
      float along = 0.0f, off = 0.0f;
      AIMATH_projectOntoLine(&body, &ball, &at, &along, &off);
      // Along strictly between 0 and 1 leaves out players behind him and beyond the ball.
      if (along > 0.0f && along < 1.0f && off < 24.0f) return true;
    }
  }
  return false;
}

// The flag counts only while he is in TRAP, so a value left over from an earlier trap is ignored.
bool TRAP_hasStartedMove(AiPlayer* p) {
  return p && p->actionState.state == ACTIONSTATE_TRAP && CARRIER_state(p)->trapMoveStarted != 0;
}

bool TRAP_ballBehindAndSlow(AiPlayer* p) {
  if (!p || !p->actor) return false;
  const BallSim& b = g_ballSim;
  // A ball dropping faster than 8 a tick may travel up to 22 along the ground and still count as
  // slow.
  const float limit = b.velocity.y < -8.0f ? 22.0f : 14.0f;
  if (MATH_sqrt(b.velocity.x * b.velocity.x + b.velocity.z * b.velocity.z) > limit) return false;
  const int32_t out = b.ring.eventTick[BALL_EV_OUT];
  // The event tick counts from the start of the flight, so subtracting the age gives the ticks
  // left. With the event at 50 and age 20, the ball goes out in 30, and the test fails for 1 to
  // 60.
  if (out >= 0 && out - b.flightAge >= 1 && out - b.flightAge <= 60) return false;
  return ANGLE_absWrap(p->actor->heading - ANGLE_headingXZ(&p->actor->position, &b.livePos)) >= 5.0f / 12.0f;
}

// The box is a square on the ground reaching half to each side of the point; height is ignored and
// players on its edge do not count.
bool TEAM_anyPlayerInBox(int32_t side, const Vec3* point, float half) {
  const AiTeam* t = TEAM_get(side);
  if (!t || !point) return false;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    const AiPlayer* q = t->players[i];
    if (q && q->actor && absf(q->actor->position.x - point->x) < half && absf(q->actor->position.z - point->z) < half)
      return true;
  }
  return false;
}

// Extends the line from the player through his scheduled touch by the margin m and asks whether it
// ends off the pitch. A touch 100 inside the sideline, pushed 216 straight at it, ends 116
// outside; pushed along it, it stays in.
bool TRAP_touchRunsOut(AiPlayer* p, bool firstTime) {
  Vec3 touch{};
  if (!p || !p->actor || !AiPlayer::GetScheduledTouch(p, nullptr, &touch)) return false;
  const float m = firstTime ? 720.0f : 216.0f;
  const float W = g_fieldGeometry.halfWidth, L = g_fieldGeometry.halfLength;
  // From a point at least m inside both lines, a push of length m cannot leave the pitch.
  if (absf(touch.x) <= W - m && absf(touch.z) <= L - m) return false;
  const float h = ANGLE_headingXZ(&p->actor->position, &touch);
  const Vec3 q{touch.x + MATH_sin(h) * m, touch.y, touch.z + MATH_cos(h) * m};
  return absf(q.x) > W || absf(q.z) > L;
}

float TRAP_reachAngle(AiPlayer* p) {
  // In turns, from 60 to 135 degrees. The first five steps add only 5.5 degrees together and the
  // last one 35, so the angle grows mainly at the top of the curve.
  static const float kCurve[11] = {60.0f / 360.0f,   61.0f / 360.0f, 62.0f / 360.0f, 63.0f / 360.0f,
                                   64.0f / 360.0f,   65.5f / 360.0f, 70.0f / 360.0f, 76.0f / 360.0f,
                                   85.5f / 360.0f,   100.0f / 360.0f, 135.0f / 360.0f};
  return AIMATH_sampleCurve(p ? AiPlayer::GetAttributeScaled(p, 19, false) : 0.0f, kCurve, 11);
}

// True when the ball, the player or the given point is beyond the offside line, or less than 80
// short of it, in his attacking direction.
bool TRAP_nearOffsideLine(AiPlayer* p, Vec3 point) {
  if (!p || !p->actor || !p->team) return false;
  float line = 0.0f;
  TEAM_getOffsideLine(p->team->index, &line);
  const float zs[3] = {g_ballSim.livePos.z, p->actor->position.z, point.z};
  const bool forward = AiPlayer::GetAttackDirSign(p) > 0.0f;
  for (float z : zs)
    if (forward ? z > line - 80.0f : z < line + 80.0f) return true;
  return false;
}

// Considers only a low ball at least 96 away and an opponent within 192 of the player.
bool TRAP_opponentClosingIn(AiPlayer* p) {
  if (!p || !p->actor) return false;
  const BallSim& b = g_ballSim;
  const float top = b.livePos.y > b.apexHeight ? b.livePos.y : b.apexHeight;
  if (b.livePos.y > 8.0f || top > 32.0f) return false;
  const Vec3& body = p->actor->position;
  const float d = MATH_sqrt(MATH_distSqXZ(&body, &b.livePos));
  if (d < 96.0f) return false;
  const AiPlayer* o = PLAYER_findNearestOpponent(p);
  if (!o || !o->actor) return false;
  const Vec3& at = o->actor->position;
  if (MATH_approxDist2D(at.x - body.x, at.z - body.z) > 192.0f) return false;
  const float e = MATH_sqrt(MATH_distSqXZ(&at, &b.livePos));
  // An opponent nearer to the ball counts wherever he stands. Otherwise he must not be behind,
  // seen towards the ball, and may be at most 64 farther from it: with d 200, one at 250 counts
  // and one at 270 does not.
  if (e < d) return true;
  if (ANGLE_absWrap(ANGLE_headingXZ(&body, &b.livePos) - ANGLE_headingXZ(&body, &at)) > 0.375f) return false;
  return e <= d + 64.0f;
}

float TRAP_getFirstTimeHeading(AiPlayer* p) { return p ? CARRIER_state(p)->firstTimeHeading : 0.0f; }

// ---------------------------------------------------------------------------------------------------
// Octants, headings and the receive tests that reach other players

int32_t ANGLE_toOctant(float angle) {
  float a = ANGLE_wrap(angle);
  if (a < 0.0f) a += 1.0f;
  // The sixteenth centres each octant on its direction. The mask brings the last half sector back
  // to 0: 0.95 becomes 1.0125, times 8 is 8.1, and 8 & 7 is 0.
  return static_cast<int32_t>((a + 1.0f / 16.0f) * 8.0f) & 7;
}

// Modes 0 and 1 measure from the movement heading, other modes from the body's heading. A missing
// player gives 0, the same as one straight ahead.
int32_t AiPlayer::GetOctantTo(const AiPlayer* p, const AiPlayer* other, int32_t mode) {
  if (!p || !p->actor || !other || !other->actor) return 0;
  const float reference = mode == 0 || mode == 1 ? ACTION_moveHeading(p) : p->actor->heading;
  return ANGLE_toOctant(ANGLE_wrap(ANGLE_headingXZ(&p->actor->position, &other->actor->position) - reference));
}

// From a standing start the bearing to the ball takes the place of the movement heading.
float CONTACTMOVE_getBaseHeading(const AiPlayer* p, bool standingStart) {
  if (!p || !p->actor) return 0.0f;
  if (standingStart) return ANGLE_headingXZ(&p->actor->position, &g_ballSim.livePos);
  return ACTION_moveHeading(p);
}

// True when another player is due to touch the ball no later than contactTick. Rivals met before
// him in the loop have already given the ball up by then, so the call changes state even when it
// returns true.
bool CARRIER_claimBall(AiPlayer* p, int32_t contactTick) {
  const int32_t now = g_aiEngine.matchTick;
  for (int32_t team = 0; team < 2; ++team) {
    const AiTeam* t = TEAM_get(team);
    if (!t) continue;
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      AiPlayer* q = t->players[i];
      if (!q || q == p) continue;
      const int32_t state = q->actionState.state;
      int32_t touch = 0;
      if ((state == ACTIONSTATE_DRIBBLE && AiPlayer::HasStruckBall(q)) ||
          (state == ACTIONSTATE_TRAP && CARRIER_state(q)->trapMoveStarted)) {
        touch = CARRIER_state(q)->touchTick;
        if (touch == 0) continue;
      } else if (state == ACTIONSTATE_DRIBBLE) {
        // A dribbler close to the ball keeps it; one who has let it run away gives it up.
        if (q->actor && MATH_distSqXZ(&q->actor->position, &g_ballSim.livePos) <= 120.0f * 120.0f) continue;
        // A touch of -1 lies before the current tick, so the window test below fails and he gives
        // the ball up.
        touch = -1;
      } else {
        continue;
      }
      // At tick 100 with contact at 120, a rival's touch at 110 wins; one at 90 is over and one at
      // 130 comes too late, so both rivals give up the ball.
      if (now <= touch && touch <= contactTick) return true;
      AiPlayer::GiveUpBall(q, 0);
    }
  }
  return false;
}

// Each test can only refuse: the ball must be low, roll at 6.5 to 9 a tick, stay in play for the
// next 60 ticks, and the player must be outside both penalty areas.
bool TRAP_canTakeInStride(AiPlayer* p, float wanted) {
  if (!p || !p->actor || !p->team || !p->team->opponent) return false;
  const BallSim& b = g_ballSim;
  const float top = b.livePos.y > b.apexHeight ? b.livePos.y : b.apexHeight;
  if (top > 32.0f) return false;
  const float speed = MATH_sqrt(b.velocity.x * b.velocity.x + b.velocity.z * b.velocity.z);
  if (speed < 6.5f || speed > 9.0f) return false;
  const Vec3& body = p->actor->position;
  if (FIELD_inTeamPenaltyArea(p->team->opponent->side, &body, 0.0f) || FIELD_inTeamPenaltyArea(p->team->side, &body, 0.0f))
    return false;
  const int32_t out = b.ring.eventTick[BALL_EV_OUT];
  if (out >= 0 && out - b.flightAge >= 1 && out - b.flightAge <= 60) return false;
  Vec3 ahead{};
  if (BALL_getFuturePos(40, true, &ahead) <= 0) return false;
  const float travel = b.heading;
  // The ball must already run within 25 degrees of the wanted heading, yet at least 80 degrees off
  // the way his body faces.
  if (ANGLE_absWrap(travel - wanted) > 5.0f / 72.0f) return false;
  if (ANGLE_absWrap(travel - p->actor->heading) < 2.0f / 9.0f) return false;
  if (TEAM_anyPlayerInBox(p->team->opponent->index, &ahead, 312.0f)) return false;
  return ANGLE_absWrap(travel - AiPlayer::GetHeadingToAttackGoal(p)) <= 0.125f;
}

bool TRAP_mayRegainBall(AiPlayer* p) {
  if (!p) return false;
  const BallSim& b = g_ballSim;
  // The owner of record: the holder, else the player controlling the ball, else the last kicker.
  const AiPlayer* owner = b.holder ? b.holder : b.carrier ? b.carrier : b.kicker;
  // The owner also needs a ball with little vertical speed. The second way is open to other
  // players too: a loose ball last kicked by a role 0 player whose distribution step is past 1.
  if (owner == p && absf(b.velocity.y) < 8.0f) return true;
  return !b.holder && b.kicker && b.kicker->role == 0 && KEEPER_getDistributionStep(b.kicker) > 1;
}

// Within 160 of the ball, either the move direction or the bearing to his move target may point at
// it, within 25 degrees. Without a move direction the answer is false.
bool TRAP_isSteeringAtBall(AiPlayer* p) {
  if (!p || !p->actor) return false;
  const Vec3& body = p->actor->position;
  if (MATH_distSqXZ(&body, &g_ballSim.livePos) >= 160.0f * 160.0f) return false;
  float d = 0.0f;
  if (!AiPlayer::GetMoveDirection(p, &d)) return false;
  const float h = ANGLE_headingXZ(&body, &g_ballSim.livePos);
  constexpr float kTolerance = 25.0f / 360.0f;
  if (ANGLE_absWrap(h - d) < kTolerance) return true;
  return ANGLE_absWrap(h - ANGLE_headingXZ(&body, &p->actor->moveTarget)) < kTolerance;
}

void TRAP_faceStep(AiPlayer* p) {
  if (!p || !p->actor) return;
  PlayerBody* a = p->actor;
  float d = 0.0f;
  // A direction more than 110 degrees away from the ball stops him. The return comes before the
  // stick step, so his target and facing stay as they were.
  if (AiPlayer::GetMoveDirection(p, &d) &&
      ANGLE_absWrap(ANGLE_headingXZ(&a->position, &g_ballSim.livePos) - d) > 11.0f / 36.0f) {
    AiPlayer::SetDesiredSpeed(p, std::fmin(0.0f, a->maxSpeed));
    return;
  }
  float heading = 0.0f, speed = 0.0f;
  PRESS_readInput(p, false, &heading, &speed);
  Vec3 target{};
  MATH_pointAtHeading(&a->position, 160.0f, heading, &target);
  target.y = 0.0f;
  BODY_setMoveTarget(a, &target, 0);
  ACTION_facePoint(p, &target);
  AiPlayer::SetDesiredSpeed(p, std::fmin(speed, a->maxSpeed));
}

// A team without humans may tackle freely. On a team with one, only a player with a controller and
// the matching pad input may, so his uncontrolled team-mates do not.
bool TRAP_mayTackleByInput(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->team->humanCount <= 0) return true;
  return p->controller != nullptr && (AiPlayer::IsPadInput9Recent(p) || AiPlayer::IsPadInput7Active(p));
}

void TRAP_onReceiveTouch(Animation::SequenceInstance*, AiPlayer* p) {
  // The touch counts only while he is still dribbling or trapping, so one arriving after a change
  // of state does not hand him the ball.
  if (!p || (p->actionState.state != ACTIONSTATE_DRIBBLE && p->actionState.state != ACTIONSTATE_TRAP)) return;
  BallCarrierState* s = CARRIER_state(p);
  s->touchSerial = g_ballSim.flightSerial;
  p->contact.lastTouchSerial = g_ballSim.flightSerial;
  s->touchCount += 1;
  BALL_giveToPlayer(p, false);
}

void TRAP_commitAgainstContest(AiPlayer* p) {
  if (!p) return;
  BallCarrierState* s = CARRIER_state(p);
  // Runs once per trap commitment and only for a first-time kick; the flag set below stops
  // repeated calls from ending the pair animation again.
  if (s->trapCommitted || !s->firstTimeKick) return;
  const int32_t c = s->contestingPlayer;
  AiPlayer* partner = PLAYER_byCode(c);
  // A contesting player straight ahead gives side 0 and does not commit him; one at the side or
  // behind does.
  if (!partner || STRIKE_contestSide(p, partner) == 0) return;
  s->trapCommitted = 1;
  DRIBBLE_endPairAnimation(p);
}

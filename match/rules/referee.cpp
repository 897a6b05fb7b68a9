/*
 * Moves the referee and owns his body, which goes either by animation clips or by straight steps
 * towards a target. While the ball is in play, an update picks a target from the ball and the
 * players around him, takes one step and then turns him, as a rule to face the ball. Restarts and
 * period starts take the target from the game state instead. The last target and the ball distance
 * stay in g_referee between calls, so that he can hold a course. Without a body, updates and
 * placement do not move him.
 */
#include <cmath>
#include <new>

#include "ai/actions/interface.h"
#include "ai/kicks/interface.h"
#include "match/ball/ball.h"
#include "match/players/body_links.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/analysis/notify.h"
#include "match/rules/officials.h"
#include "match/rules/rules.h"


RefereeState g_referee{};

namespace {


const Vec3& ball() { return g_ballSim.livePos; }
float W() { return g_fieldGeometry.halfWidth; }
float L() { return g_fieldGeometry.halfLength; }
Vec3 benchPoint() { return {W() + 720.0f, 0.0f, -80.0f}; }
Vec3 centre() { return g_fieldGeometry.centreSpot; }

// Passes the speed on without a cap; OFFICIALS_stepBody limits it to maxSpeed when it moves a body
// without clips.
void setSpeed(float v) { BODY_setDesiredSpeed(g_referee.body, v); }
void capSpeed(float v) { setSpeed(std::fmin(v, g_referee.body->maxSpeed)); }

// A drill pause counts as shown, so REFEREE_placeForState does not send him to the bench point
// while it lasts.
bool shown() { return g_aiEngine.refereeShown || (g_aiEngine.engineFlags & AI_EF_DRILL_PAUSE); }

// Shifts the spot away from the halfway line and to a side that depends on the sign of z: (0, 0,
// -3000) gives (-384, 0, -3144).
Vec3 penaltyPlace(const Vec3& s) {
  const float sign = s.z >= 0.0f ? 1.0f : -1.0f;
  return {s.x + sign * 384.0f, s.y, s.z + sign * 144.0f};
}

// The side word of the team of the restart's kick taker; -1 without one.
int32_t takerSide() {
  const AiPlayer* k = g_aiEngine.restartTaker;
  return k && k->team ? k->team->side : -1;
}

void startPhaseMoveGroup() {
  PlayerBody* b = g_referee.body;
  b->locomotionGroup = g_moveGroups.phase;
  if (b->anim && BODY_animated()) BODY_resetAnimationLocomotion(b->anim, true, g_moveGroups.phase);
}

}  // namespace


float OFFICIALS_bodySpeed(const PlayerBody* body) {
  return body ? std::sqrt(body->velocity.x * body->velocity.x + body->velocity.z * body->velocity.z) : 0.0f;
}

// Without clips the body goes straight at moveTarget, and its speed is the distance covered in one
// call.
void OFFICIALS_stepBody(PlayerBody* body) {
  if (!body) return;
  // An animated body goes by its clips.
  if (body->anim && BODY_animated()) {
    BODY_advanceOfficial(body);
    return;
  }
  const float dx = body->moveTarget.x - body->position.x;
  const float dz = body->moveTarget.z - body->position.z;
  const float d = std::sqrt(dx * dx + dz * dz);
  const float v = std::fmax(0.0f, std::fmin(body->desiredSpeed, body->maxSpeed));
  Vec3 next = body->position;
  // A target within one step is taken exactly, so he cannot overshoot it. Otherwise the step is
  // split by direction: offsets of 6 and 8 make a distance of 10, and a speed of 5 moves him 3 and
  // 4.
  if (d <= v || d <= 0.0f) {
    next.x = body->moveTarget.x;
    next.z = body->moveTarget.z;
  } else {
    next.x += dx / d * v;
    next.z += dz / d * v;
  }
  // The velocity is the step itself, so it has to be worked out against the old position before
  // the body is moved.
  body->velocity = {next.x - body->position.x, 0.0f, next.z - body->position.z};
  BODY_setPosition(body, &next);
}

// Brings an angle in turns into 0 to 0.9999: 2.3 gives 0.3, -0.25 gives 0.75, and 0.99995 counts
// as a full turn and gives 0.
float AIMATH_wrapTurns01(float a) {
  if (a >= 0.0f && a < 0.9999f) return a;
  float r = a - std::trunc(a);
  if (r < 0.0f) r += 1.0f;
  // Adding 1 to a tiny negative remainder can round to exactly 1.0.
  if (r >= 1.0f) r -= 1.0f;
  return r > 0.9999f ? 0.0f : r;
}

// The caller owns the result and gives it back through OFFICIALS_destroyBody. Null means that the
// memory or, with animation on, the animation could not be had.
PlayerBody* OFFICIALS_createBody() {
  PlayerBody* body = new (std::nothrow) PlayerBody{};
  if (!body) return nullptr;
  body->maxSpeed = OFFICIAL_MAX_SPEED;
  body->acceleration = OFFICIAL_ACCELERATION;
  body->headTracking = 1;
  body->locomotionGroup = SEQUENCE_NONE;
  if (BODY_animated()) {
    body->anim = BODY_createAnimation();
    if (!body->anim) {
      delete body;
      return nullptr;
    }
  }
  return body;
}

void OFFICIALS_destroyBody(PlayerBody* body) {
  if (!body) return;
  if (body->anim && BODY_animated()) BODY_destroyAnimation(body->anim);
  delete body;
}

bool REFEREE_create() {
  // The old body must go first, because clearing the state below would lose the only pointer to it
  // kept here.
  REFEREE_destroy();
  g_referee = RefereeState{};
  g_referee.body = OFFICIALS_createBody();
  return g_referee.body != nullptr;
}

void REFEREE_destroy() {
  OFFICIALS_destroyBody(g_referee.body);
  g_referee.body = nullptr;
}

// Clears the phase and the memory of ball and target even without a body. Only the lowest bit of
// flags is dropped; the others survive.
void REFEREE_resetState() {
  g_aiEngine.refereePhase = 0;
  g_referee.lastBall = {0.0f, 0.0f, 0.0f};
  g_referee.lastTarget = {0.0f, 0.0f, 0.0f};
  g_referee.lastDistance = g_referee.previousDistance = 0.0f;
  g_referee.officialsTicks = 0;
  g_referee.stateWord = 2;
  g_referee.flags &= ~1;
  PlayerBody* b = g_referee.body;
  if (!b) return;
  b->turnGains[0] = 0.1f;
  b->turnGains[1] = 0.05f;
  b->turnGains[2] = -0.05f;
  b->velocity = {0.0f, 0.0f, 0.0f};
  if (b->anim && BODY_animated()) BODY_resetAnimationLocomotion(b->anim, true, b->locomotionGroup);
}

void REFEREE_matchStart() {
  const Vec3 origin{0.0f, 0.0f, 0.0f};
  BODY_setPosition(g_referee.body, &origin);
  REFEREE_resetState();
  g_referee.restartTeam = g_aiEngine.restartTeam;
  g_referee.keeperFlag = 1;
  g_referee.keeperCounter = 0;
}

bool REFEREE_isNearDangerLine(const Vec3* p) {
  const float z = std::fabs(p->z);
  return std::fabs(z - g_fieldGeometry.penaltyLine) <= 240.0f || z > g_fieldGeometry.goalAreaLine;
}

// Builds a sidestep from the referee's own position, not from the target passed in, and writes it
// only if a player is closer than 144.
bool REFEREE_avoidPlayers(Vec3* target) {
  const PlayerBody* b = g_referee.body;
  if (!b) return false;
  const Vec3 r = b->position;
  Vec3 t = r;
  bool any = false;
  for (int32_t team = 0; team < 2; ++team) {
    const AiTeam* tm = TEAM_get(team);
    if (!tm) continue;
    const int32_t n = tm->playerCount < 0 ? 0 : tm->playerCount > TEAM_PLAYERS ? TEAM_PLAYERS : tm->playerCount;
    for (int32_t i = 0; i < n; ++i) {
      const Vec3* p = tm->players[i]->Position();
      if (!p) continue;
      const float dx = r.x - p->x, dz = r.z - p->z;
      const float d = std::sqrt(dx * dx + dz * dz);
      if (d >= 144.0f) continue;
      // Each close player pushes him out to about 176 from that player: at a distance of 100 the
      // factor is 76 / 100.01, a shift of about 76. The 0.01 avoids a division by zero when both
      // stand on one point.
      const float push = (32.0f + 144.0f - d) / (0.01f + d);
      t.x += push * dx;
      t.z += push * dz;
      any = true;
    }
  }
  if (any) *target = t;
  return any;
}

// Starts from a point on a fixed diagonal, so a ball at z 1000 gives z 1250 and x 625. A sidestep
// from REFEREE_avoidPlayers replaces it and skips the distance bands, leaving the remembered
// distances as they were.
void REFEREE_computePlayTarget(const Vec3* P, Vec3* T) {
  PlayerBody* b = g_referee.body;
  T->z = 1.25f * P->z;
  T->x = 0.5f * T->z;
  T->y = 0.0f;
  if (b && !REFEREE_avoidPlayers(T)) {
    const Vec3 r = b->position;
    const float d = MATH_approxDist2D(r.x - P->x, r.z - P->z);
    const float delta = d - g_referee.lastDistance;
    g_referee.previousDistance = g_referee.lastDistance;
    g_referee.lastDistance = d;
    g_referee.lastBall = *P;
    if (d >= 384.0f && d <= 528.0f) {
      // Keep the old target while the ball lies near the path to the new one: he would cross play.
      const float ux = T->x - r.x, uz = T->z - r.z;
      const float len2 = ux * ux + uz * uz;
      float qx = r.x, qz = r.z;
      if (len2 > 0.0f) {
        const float k = ((P->x - r.x) * ux + (P->z - r.z) * uz) / len2;
        qx = r.x + k * ux;
        qz = r.z + k * uz;
      }
      // The foot of the perpendicular may lie beyond either end of the path; clamping it to the
      // box around both ends puts it on the nearer end.
      qx = std::fmin(std::fmax(qx, std::fmin(r.x, T->x)), std::fmax(r.x, T->x));
      qz = std::fmin(std::fmax(qz, std::fmin(r.z, T->z)), std::fmax(r.z, T->z));
      const float ex = P->x - qx, ez = P->z - qz;
      // 186624 is 432 squared, which saves a square root.
      if (ex * ex + ez * ez < 186624.0f) *T = g_referee.lastTarget;
    } else if (d > 624.0f) {
      const float dx = r.x - P->x, dz = r.z - P->z;
      const float len = std::sqrt(dx * dx + dz * dz);
      if (len > 0.0f) {
        // When far off he heads for a point 580.8 from the ball on his own side of it, which lies
        // within the 528 to 624 band where the old target is kept.
        T->x = P->x + 580.8f * dx / len;
        T->z = P->z + 580.8f * dz / len;
      }
      setSpeed(std::fabs(r.z - P->z) <= 528.0f ? 5.5f : 9.5f);
    } else if (d > 528.0f) {
      setSpeed(5.5f);
      *T = g_referee.lastTarget;
    } else if (delta <= 0.0f) {
      // Half a turn added to the bearing from him to the ball would point straight back at him;
      // 0.45 puts the new place 0.05 of a turn, or 18 degrees, round the ball.
      const float h = AIMATH_wrapTurns01(MATH_atan2(P->x - r.x, P->z - r.z)) + 0.45f;
      T->x = P->x + 480.0f * MATH_sin(h);
      T->z = P->z + 480.0f * MATH_cos(h);
    } else {
      *T = g_referee.lastTarget;
    }
  }
  const float zMax = L() - 864.0f;
  T->x = std::fmin(std::fmax(T->x, -W()), W());
  T->z = std::fmin(std::fmax(T->z, -zMax), zMax);
  // With ball and target both near an end and the referee close to the ball, he drops to the
  // midfield side: a ball at z 2000 gives z 1600 and x 800.
  if (REFEREE_isNearDangerLine(T) && REFEREE_isNearDangerLine(P) && g_referee.lastDistance < 384.0f) {
    T->z = 0.8f * P->z;
    T->x = 0.5f * T->z;
  }
  T->y = 0.0f;
  // Stored after the clamps and the correction above, so a later call that keeps the old target
  // gets a finished one.
  g_referee.lastTarget = *T;
}

// Sets speed and target for a game state and returns whether a target was set. The starting speed
// of 7 holds unless a case overrides it.
bool REFEREE_placeForState(int32_t s) {
  PlayerBody* b = g_referee.body;
  if (!b) return false;
  capSpeed(7.0f);
  const Vec3 S = g_aiEngine.restartSpot;
  const float R = g_fieldGeometry.goalConstants[5] > 0.0f ? g_fieldGeometry.goalConstants[5] : 480.0f;
  Vec3 T{};
  bool has = true;
  switch (s) {
    case AI_GS_SETPIECE_C:
      setSpeed(6.0f);
      [[fallthrough]];
    case AI_GS_KICKOFF: {
      // Equal x and z offsets of 0.714 R put him about 1.01 R from the origin, just outside that
      // radius.
      const float k = 0.7142857f * R;
      T = {k, 0.0f, g_aiEngine.clock.kickOffTeam == 1 ? -k : k};
      g_referee.lastTarget = T;
      break;
    }
    case AI_GS_THROWIN:
    case AI_GS_CORNER:
      setSpeed(9.5f);
      REFEREE_computePlayTarget(&S, &T);
      break;
    case AI_GS_GOALKICK: {
      setSpeed(9.5f);
      const int32_t side = takerSide();
      if (side < 0) {
        T = {centre().x - 160.0f, centre().y, centre().z};
      } else {
        const float z = side == 1 ? 0.6f * L() : -0.6f * L();
        T = {0.5f * z, 0.0f, z};
      }
      g_referee.lastTarget = T;
      break;
    }
    case AI_GS_PENALTY:
    case AI_GS_SHOOTOUT_KICK:
      T = penaltyPlace(S);
      g_referee.lastTarget = T;
      break;
    case AI_GS_FREEKICK: {
      setSpeed(9.5f);
      const Vec3 c = centre();
      if (SETPIECE_isFreeKickUntouched()) {
        T = {c.x + 0.5f * (S.x - c.x), 0.0f, c.z + 0.5f * (S.z - c.z)};
        break;
      }
      const float ax = std::fabs(S.x), az = std::fabs(S.z);
      const float sx = S.x > 0.0f ? 1.0f : -1.0f, sz = S.z > 0.0f ? 1.0f : -1.0f;
      const int32_t side = takerSide();
      const AiPlayer* taker = g_aiEngine.restartTaker;
      if (ax <= L() - az) {
        if (taker) {
          const float z = taker->Position()->z;
          T = {0.5f * z, 0.0f, z};
        } else {
          T = {S.x - sx * 576.0f, 0.0f, S.z - sz * 288.0f};
          break;
        }
      } else if (!taker) {
        T = {S.x - sx * 288.0f, 0.0f, S.z - sz * 576.0f};
        break;
      } else {
        // Out on the flank he stands half the remaining way to the end line beyond the spot, in z.
        const float z = S.z + sz * 0.5f * (L() - az);
        T = {sx * 0.75f * (W() - ax) + 0.5f * z, 0.0f, z};
        // He is moved first so that the call below measures from the new place. Its target is
        // discarded, but the lastTarget it stores remains.
        BODY_setPosition(b, &T);
        Vec3 ignored;
        const Vec3 keep = T;
        REFEREE_computePlayTarget(&S, &ignored);
        T = keep;
      }
      const float end = side == 1 ? L() : -L();
      if (std::fabs(end - S.z) < g_fieldGeometry.penaltyLine) T = {c.x - 160.0f, c.y, c.z};
      break;
    }
    case AI_GS_STOPPAGE:
    case AI_GS_SETPIECE_A:
    case AI_GS_SETPIECE_B: {
      // Speed falls by 0.05 each time and the target lies 30 steps ahead, so repeated calls let
      // him run out in his own direction: from 3.0 he needs about 60.
      const float v = std::fmax(0.0f, OFFICIALS_bodySpeed(b) - 0.05f);
      setSpeed(v);
      const float h = MATH_atan2(b->velocity.x, b->velocity.z);
      T = {b->position.x + 30.0f * v * MATH_sin(h), 0.0f, b->position.z + 30.0f * v * MATH_cos(h)};
      break;
    }
    case AI_GS_IN_PLAY: REFEREE_computePlayTarget(&ball(), &T); break;
    case AI_GS_PERIOD_START:
    case AI_GS_PERIOD_OVER:
    case AI_GS_DRAW:
    case AI_GS_LEVEL:
    case AI_GS_WON:
      setSpeed(3.0f);
      T = benchPoint();
      break;
    default: has = false; break;
  }
  if (!shown()) {
    T = benchPoint();
    has = true;
  }
  if (has) BODY_setMoveTarget(b, &T, 1);
  return has;
}

void REFEREE_update() {
  // The stoppage's notification 7 stays up only while the referee signals kind 17.
  const int32_t signal = g_rules.refereeSignal[0];
  if (signal != 17 && g_referee.notificationWord == 1) {
    g_referee.notificationWord = 0;
    NOTIFY_cancel(nullptr, 7);
  }
  g_aiEngine.lookAtPlayer = nullptr;
  PlayerBody* b = g_referee.body;
  g_aiEngine.thinkingPlayer = nullptr;
  if (!b) return;
  // A drill pause freezes the referee's choice of target as hiding him does: he only finishes his step.
  if ((g_aiEngine.engineFlags & AI_EF_DRILL_PAUSE) || !g_aiEngine.refereeShown) {
    OFFICIALS_stepBody(b);
    return;
  }
  const int32_t gs = g_aiEngine.gameState;
  // Only phase 0 lets the ball or his run-out choose the target. This comes before the step so
  // that the step already uses the new target.
  if (g_aiEngine.refereePhase == 0 && (gs == AI_GS_IN_PLAY || gs == AI_GS_STOPPAGE)) REFEREE_placeForState(gs);
  OFFICIALS_stepBody(b);
  BODY_setHeading(b, MATH_atan2(ball().x - b->position.x, ball().z - b->position.z));
  const float v = OFFICIALS_bodySpeed(b);
  // At a walk and more than 1440 from the ball along the pitch, he looks where he is going
  // instead.
  if (v < 4.0f && v > 2.0f && std::fabs(ball().z - b->position.z) > 1440.0f)
    BODY_setHeading(b, MATH_atan2(b->velocity.x, b->velocity.z));
}

void REFEREE_periodStart(int32_t kind) {
  // Has to come before the phase is set below, because it puts the phase back to 0.
  REFEREE_resetState();
  // A foul, advantage or offside noted late in the last period is not judged in this one.
  RULES_resetFouls();
  // The rules read the phase whether or not there is a body to move.
  g_aiEngine.refereePhase = kind == 4 ? 2 : 0;
  PlayerBody* b = g_referee.body;
  if (!b) return;
  if (kind == 4) {
    capSpeed(7.0f);
    Vec3 T = penaltyPlace(g_aiEngine.restartSpot);
    if (!shown()) T = benchPoint();
    BODY_setMoveTarget(b, &T, 1);
  } else {
    REFEREE_placeForState(AI_GS_KICKOFF);
    if (g_aiEngine.clock.currentPeriod == 0) {
      const Vec3 B0 = benchPoint();
      BODY_setMoveTarget(b, &B0, 1);
    }
  }
  startPhaseMoveGroup();
  // Puts him on the target at once instead of letting him walk there, so the target must be set by
  // now.
  BODY_setPosition(b, &b->moveTarget);
}

void REFEREE_officialsReady(int32_t ticks) {
  g_referee.officialsTicks += ticks;
  MATCHEVENT_fire(MEV_OFFICIALS_READY, nullptr);
}

// Points into the live body, so the pointer must not be kept across REFEREE_create or
// REFEREE_destroy.
const Vec3* REFEREE_position() { return g_referee.body ? &g_referee.body->position : nullptr; }

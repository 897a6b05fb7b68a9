// How players run: run prediction, the speed a computer player runs to his target at, keeping a
// positional target onside, and the per-tick body step (limping, steering, the goalkeeper's waiting
// groups). Without an animated body the body record moves itself toward its move target.
#include <cmath>

#include "ai/actions/interface.h"
#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/players/body_links.h"
#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/squads/formation.h"
#include "match/core/geometry.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"


namespace {

constexpr float kAccel = 0.4f;
constexpr float kDecel = -0.4f;
// How long a fade counts as young for the steering request (ticks).
constexpr float kYoungBlendTicks = 10.0f;

int32_t now() { return g_aiEngine.matchTick; }
int32_t gameState() { return g_aiEngine.gameState; }
int32_t actionState(const AiPlayer* p) { return p->actionState.state; }
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
float distXZ(const Vec3* a, const Vec3* b) { return std::sqrt(MATH_distSqXZ(a, b)); }
bool ownHalf(const AiPlayer* p, float z) { return p->team && p->team->side == 1 ? z >= 0.0f : z < 0.0f; }

uint16_t playingGroup(AiPlayer* p) { return MOVEGROUP_playing(p); }
// The body step's own switches (limping, the goalkeeper's waiting groups) blend in over 4 ticks: the
// steering holds off while a blend is young, and no longer than that here.
void switchGroup(AiPlayer* p, uint16_t g) {
  if (g != SEQUENCE_NONE) MOVEGROUP_switch(p, g, 4.0f);
}

uint16_t keeperWaitGroup(int32_t kind) {
  if (kind == 3) return g_moveGroups.keeperAnticipation;
  if (kind == 4) return g_moveGroups.keeperIntenseAnticipation;
  return g_moveGroups.marking[0];
}
bool isWaitGroup(uint16_t g) {
  return g != SEQUENCE_NONE &&
         (g == g_moveGroups.marking[0] || g == g_moveGroups.keeperAnticipation ||
          g == g_moveGroups.keeperIntenseAnticipation);
}

void keeperIdles(AiPlayer* p) {
  const bool holds = g_ballSim.holder == p;
  const uint16_t g = playingGroup(p);
  if (g == SEQUENCE_NONE) return;
  const bool shown = holds ? g == g_moveGroups.keeperWithBall : isWaitGroup(g);
  const int32_t kind = g == g_moveGroups.keeperAnticipation          ? 3
                       : g == g_moveGroups.keeperIntenseAnticipation ? 4
                       : g == g_moveGroups.marking[0]                ? 0
                                                                     : -1;
  const int32_t st = actionState(p);
  if ((shown != (p->keeperIdleShown != 0) || kind != p->keeperIdleKind) && st != 28 && st != 29 &&
      gameState() != AI_GS_PENALTY && gameState() != AI_GS_SHOOTOUT_KICK) {
    const bool wanted = p->keeperIdleShown != 0;
    if (holds) {
      if (wanted && g != g_moveGroups.keeperWithBall) switchGroup(p, g_moveGroups.keeperWithBall);
      if (!wanted && g == g_moveGroups.keeperWithBall) switchGroup(p, p->phaseMoveGroup);
    } else if (st != 27 && st != 40) {
      const uint16_t w = keeperWaitGroup(p->keeperIdleKind);
      if (wanted && g != w) switchGroup(p, w);
      if (!wanted && isWaitGroup(g)) switchGroup(p, p->phaseMoveGroup);
    }
  }
}

// The body record's own locomotion: speed changes by the run constants toward the wanted speed, which
// falls off near the target so that the player arrives without overshooting.
void advanceRecord(PlayerBody* b) {
  const float dx = b->moveTarget.x - b->position.x, dz = b->moveTarget.z - b->position.z;
  const float d = std::sqrt(dx * dx + dz * dz);
  float s = std::sqrt(b->velocity.x * b->velocity.x + b->velocity.z * b->velocity.z);
  float want = b->desiredSpeed < b->maxSpeed ? b->desiredSpeed : b->maxSpeed;
  const float cap = clampf((d - 6.0f) * 0.00625f, 0.0f, 1.0f) * b->maxSpeed;
  if (want > cap) want = cap;
  if (want < 0.0f) want = 0.0f;
  s = want > s ? std::fmin(want, s + kAccel) : std::fmax(want, s + kDecel);
  if (d < 1.0f || s <= 0.0f) {
    b->velocity = {0.0f, 0.0f, 0.0f};
    return;
  }
  if (s > d) s = d;
  const float ux = dx / d, uz = dz / d;
  b->velocity = {ux * s, 0.0f, uz * s};
  Vec3 at{b->position.x + ux * s, 0.0f, b->position.z + uz * s};
  BODY_setPosition(b, &at);
  BODY_setHeading(b, MATH_atan2(ux, uz));
}

}  // namespace

float PRESCRIPTION_turnRate(float speed) { return speed > 4.0f ? 0.02f : 0.06f; }

float PLAYER_bodySpeed(const AiPlayer* p) {
  if (!p || !p->actor) return 0.0f;
  if (p->actor->anim && BODY_animated()) return GetPlayerAnimValue(p);
  const Vec3& v = p->actor->velocity;
  return std::sqrt(v.x * v.x + v.z * v.z);
}

float PLAYER_jumpFactor(const AiPlayer* p) {
  const TeamSheetPlayer* e = p != nullptr ? p->Entry() : nullptr;
  const float k = e != nullptr ? (static_cast<float>(e->height) - 178.0f) * 0.0064f : 0.0f;
  return 1.0f + (k < -0.15f ? -0.15f : k > 0.1f ? 0.1f : k);
}

float PLAYER_bodyMoveHeading(const AiPlayer* p) {
  if (!p || !p->actor) return 0.0f;
  const Vec3& v = p->actor->velocity;
  if (v.x == 0.0f && v.z == 0.0f) return p->actor->heading;
  return MATH_atan2(v.x, v.z);
}

Vec3 PLAYER_bodyVelocity(const AiPlayer* p) {
  const float speed = PLAYER_bodySpeed(p);
  if (speed <= 0.0f) return {0.0f, 0.0f, 0.0f};
  const float heading = PLAYER_bodyMoveHeading(p);
  return {MATH_sin(heading) * speed, 0.0f, MATH_cos(heading) * speed};
}

bool RUN_predict(float s, float t, float vt, float* outDist, float* outSpeed) {
  const float a = vt < s ? kDecel : kAccel;
  const float tr = (vt - s) / a;
  if (t < tr) {
    if (outDist) *outDist = t * (s + 0.5f * a * t);
    if (outSpeed) *outSpeed = s + a * t;
    return true;
  }
  if (outDist) *outDist = tr * (s + 0.5f * a * tr) + vt * (t - tr);
  if (outSpeed) *outSpeed = vt;
  return false;
}

bool PLAYER_predictRun(const AiPlayer* p, float ticks, float vt, float* outDist, float* outSpeed) {
  return RUN_predict(PLAYER_bodySpeed(p), ticks, vt, outDist, outSpeed);
}

float RUN_timeToCover(float s, float dist, float vt) {
  const float a = vt < s ? kDecel : kAccel;
  const float tr = (vt - s) / a;
  const float dr = (vt + s) * tr * 0.5f;
  if (dr > dist) {
    // Reached while still changing speed; a deceleration that stops short never arrives.
    const float disc = s * s + 2.0f * a * dist;
    if (disc < 0.0f) return 1.0e9f;
    return (std::sqrt(disc) - s) / a;
  }
  // At a target speed of 0 the rest of the way is never covered.
  if (vt <= 0.0f) return dist - dr <= 0.0f ? tr : 1.0e9f;
  return tr + (dist - dr) / vt;
}

float RUN_timeToReach(float dist, float h, float ht, float s, float vt) {
  const float turn = std::fabs(ANGLE_wrap(h - ht)) / PRESCRIPTION_turnRate(s);
  const float a = vt < s ? kDecel : kAccel;
  const float s1 = (vt - s) / a > turn ? s + a * turn : vt;
  return turn + RUN_timeToCover(s1, dist > 0.0f ? dist : 0.0f, vt);
}

float PLAYER_scaleSpeedByPosition(const AiPlayer* p, float v) {
  if (!p || !p->actor) return v;
  const Vec3& t = p->actor->moveTarget;
  const Vec3& ball = g_ballSim.livePos;
  const Vec3& r = g_ballSim.holder ? ball : g_ballSim.landingPos1;
  const bool own = ownHalf(p, t.z);
  constexpr float k1 = 1.0f / 350.0f, k2 = 1.0f / 275.0f;
  float e = 0.0f;
  const int32_t gs = gameState();
  if (gs >= 1 && gs <= 5) {
    e = own ? k1 * (std::fabs(r.z) - std::fabs(t.z))
            : k1 * 0.5f * (distXZ(&t, &ball) + std::fabs(ball.z) - std::fabs(t.z));
  } else if (gs == AI_GS_IN_PLAY) {
    e = own ? distXZ(&t, &r) : std::fabs(r.z) - std::fabs(t.z);
    const bool near = std::fabs(ball.z) >= std::fabs(t.z) || std::fabs(p->Position()->z) <= std::fabs(ball.z);
    e *= near ? k1 : k2;
  } else {
    return v;
  }
  return clampf(1.0f - e, 0.1f, 1.0f) * v;
}

float PLAYER_getRunSpeed(AiPlayer* p, float base) {
  if (!p || !p->actor) return base;
  if (p->controller) return 7.0f;
  PlayerBody* b = p->actor;
  // A player caught beyond the line hurries back at full speed.
  if (AiPlayer::GetOffsideDistance(p) > 0.0f) return b->maxSpeed;
  float s;
  const float behind = (p->team && p->team->side == 1) ? 432.0f : -432.0f;
  const float mark = g_ballSim.landingPos1.z + behind;
  const float pz = p->Position()->z;
  const bool ahead = p->team && p->team->side == 1 ? pz <= mark : pz >= mark;
  if (TEAM_hasPossession(p->team) && ahead && AiPlayer::GetDistanceToMoveTarget(p) > 192.0f)
    s = b->maxSpeed;
  else
    s = PLAYER_scaleSpeedByPosition(p, base);
  if (p->role == 0) s = b->desiredSpeed;
  const float l = std::sqrt(MATH_distSqXZ(&b->position, &b->moveTarget));
  float f = 1.0f;
  const int32_t gs = gameState();
  if (gs >= 1 && gs <= 5) {
    f = 0.5f + 0.01f * l;
  } else if (gs == AI_GS_IN_PLAY) {
    const float bz = std::fabs(g_ballSim.livePos.z), tz = std::fabs(b->moveTarget.z), z = std::fabs(pz);
    f = tz <= bz || z <= bz ? 0.35f + 0.03f * l : 0.35f + 0.005f * l;
  }
  return clampf(f, 0.1f, 1.0f) * s;
}

void PLAYER_adjustPlaceOnside(const AiPlayer* p, const Vec3* place, Vec3* out) {
  *out = *place;
  if (!p || !p->team || !p->team->opponent) return;
  const AiTeam* t = p->team;
  const AiPlayer* d = t->opponent->lastDefender;
  if (ownHalf(p, place->z) || !d) return;
  const float behind = t->side == 1 ? 16.0f : -16.0f;
  const float dz = d->Position()->z;
  if (ownHalf(p, dz)) {
    out->z = behind;
    return;
  }
  const int32_t gs = gameState();
  if (gs == AI_GS_THROWIN) return;
  const Vec3& ball = g_ballSim.livePos;
  const float g = g_fieldGeometry.goalLineZ[t->side == 1 ? 0 : 1];
  const float a = std::fabs(place->z - g), b = std::fabs(dz - g), c = std::fabs(ball.z - g);
  const float x = b - a, y = c - a;
  const AiPlayer* h = g_ballSim.holder;
  const bool keeperHolds = h && h->team == t->opponent && h->role == 0;
  float wanted = place->z;
  if (y < x && !keeperHolds) {
    if (y > -16.0f) wanted = ball.z + behind;
  } else {
    const int32_t mode = g_aiEngine.practiceMode;
    if (mode == 0 || (mode == 3 && g_aiEngine.practicePlayersCpu >= 7)) {
      if (x > -16.0f) wanted = dz + behind;
    }
  }
  const float bodyZ = p->Position()->z;
  out->z = std::fabs(bodyZ - wanted) <= 16.0f ? bodyZ : wanted;
  if (y >= x && x > -16.0f) {
    float near = 0.0f;
    const AiPlayer* m = TEAM_findNearestPlayer(out, t->index, p->role, &near);
    if (m && near < 48.0f) out->x += out->x > 0.0f ? -96.0f : 96.0f;
  }
  if (gs == AI_GS_FREEKICK) {
    const Vec3& s = g_aiEngine.restartSpot;
    if (MATH_approxDist2D(out->x - s.x, out->z - s.z) < 576.0f)
      out->z = out->z > ball.z ? ball.z + 528.0f : ball.z - 528.0f;
  }
}

void PLAYER_steer(AiPlayer* p) {
  if (!p || !p->actor) return;
  PlayerBody* b = p->actor;
  // A state whose row forbids turn clips (the jostle, the ball carrier's states, the block...) leaves
  // its body to the move group's own steering towards the target it sets: the run steering below would
  // start turn clips. A body that the player actions steered already is not steered twice.
  if (!b->turnClipsEnabled || BODY_isSteeringSkipped(b)) return;
  const float d = std::sqrt(MATH_distSqXZ(&b->position, &b->moveTarget));
  if (d < 16.0f) return;
  float h = ANGLE_headingXZ(&b->position, &b->moveTarget);
  float s = b->desiredSpeed;
  const int32_t st = actionState(p);
  // Snapped headings for every player but an idle walker and a player whose set-piece run has just
  // followed his foot on the ball at a free kick: those are steered at the exact heading.
  bool snap = st != ACTIONSTATE_IDLE_WALK;
  if (st == ACTIONSTATE_SETPIECE_POSITION && p->actionState.previousState == ACTIONSTATE_FREEKICK_FOOT_ON_BALL) {
    snap = p->actionState.ticksInState > 150;
  } else if (st != ACTIONSTATE_RUN_TO_POINT) {
    // A fade into a new clip or group that is still young is left alone: the request keeps the body's
    // own heading and speed, so that it neither turns the body nor starts a turn clip over the fade.
    BODY_getYoungBlend(b, kYoungBlendTicks, &h, &s);
  }
  if (b->moveTargetMode) {
    const float cap = clampf((d - 6.0f) * 0.00625f, 0.0f, 1.0f) * b->maxSpeed;
    s = std::fmin(s, cap);
    if (s <= 0.1f) s = 0.0f;
  }
  MOVEGROUP_steer(p, h, s, snap);
}

void PLAYER_updateBody(AiPlayer* p) {
  if (!p || !p->actor) return;
  // While a cut-scene holds the match the body is held where it stands: no steering and no step. Its
  // action state is held and the boards' collision rests meanwhile, so a body walking on would go
  // wherever its last target lay, through the boards too; after the hold it goes on from here.
  if (g_aiEngine.engineFlags & AI_EF_DRILL_PAUSE) return;
  const uint16_t g = playingGroup(p);
  if (g != SEQUENCE_NONE) {
    const int32_t st = actionState(p);
    if (p->injured && st != 11 && st != 12) {
      const TeamSheetPlayer* e = p->Entry();
      const int32_t k = e ? e->injurySeverity : -1;
      if (g == p->phaseMoveGroup || g == g_moveGroups.walk) {
        if (k == 0 && g != g_moveGroups.injuryLower) switchGroup(p, g_moveGroups.injuryLower);
        if (k == 1 && g != g_moveGroups.injuryUpper) switchGroup(p, g_moveGroups.injuryUpper);
      }
    } else {
      if (g == g_moveGroups.injuryLower || g == g_moveGroups.injuryUpper) switchGroup(p, g_moveGroups.walk);
      // Each player steers on one tick in four, spread over the four ticks by index.
      if ((p->index & 3) == (now() & 3)) PLAYER_steer(p);
    }
  } else if (!p->injured && (p->index & 3) == (now() & 3)) {
    PLAYER_steer(p);
  }
  if (p->role == 0) keeperIdles(p);
  if (BODY_animated())
    BODY_advancePlayer(p);
  else
    advanceRecord(p->actor);
}

void PLAYER_standInAction(AiPlayer* p) {
  if (!p || !p->actor || !p->team) return;
  Vec3 place = *p->Position();
  bool found = FORMATION_playerPlace(p, 0, &place);
  if (!found) {
    // Without formations: a place by the role's line and lane in the team's own half.
    static const float kDepth[4] = {0.95f, 0.6f, 0.3f, 0.08f};
    const int32_t line = POSITION_line(p->role);
    const int32_t lane = POSITION_lane(p->role);
    const float own = p->team->side == 1 ? 1.0f : -1.0f;
    place.x = (static_cast<float>(lane < 0 || lane > 4 ? 2 : lane) - 2.0f) * g_fieldGeometry.halfWidth * 0.3f;
    place.z = own * kDepth[line < 0 || line > 3 ? 2 : line] * g_fieldGeometry.halfLength;
    place.y = 0.0f;
  }
  Vec3 onside;
  PLAYER_adjustPlaceOnside(p, &place, &onside);
  FIELD_clampToPitch(&onside);
  AiPlayer::SetMoveTarget(p, &onside);
  const float far = AiPlayer::GetDistanceToMoveTarget(p);
  const float base = far > 480.0f ? p->actor->maxSpeed : std::fmin(3.0f, p->actor->maxSpeed);
  // Plain paces: the position-scaled run speed is the action machine's choice, not the stand-in's.
  AiPlayer::SetDesiredSpeed(p, base);
}

void TEAM_resetBodiesToWalk(int32_t team) {
  AiTeam* t = TEAM_get(team);
  if (!t) return;
  const int32_t n = TEAM_countedPlayers(t);
  for (int32_t i = 0; i < n; ++i) {
    AiPlayer* p = t->players[i];
    if (!p || !p->actor) continue;
    PlayerBody* b = p->actor;
    // A fresh walk from standing: whatever the body was playing is dropped, not blended out.
    b->locomotionGroup = g_moveGroups.walk;
    b->velocity = {0.0f, 0.0f, 0.0f};
    if (b->anim && BODY_animated()) BODY_resetAnimationLocomotion(b->anim, false, g_moveGroups.walk);
    const Vec3 at = b->moveTarget;
    BODY_setPosition(b, &at);
    if (actionState(p) != 8) BODY_setHeading(b, AiPlayer::GetHeadingToBall(p));
  }
}

Vec3* PLAYER_alignToFutureBall(AiPlayer* p, Vec3* out, float* dx, float* dz, float ticks, int32_t decay) {
  if (!out) return out;
  Vec3 f{};
  BALL_getFuturePos(static_cast<int32_t>(ticks), true, &f);
  Vec3 g = f;
  if (!p || !dx || !dz) {
    *out = g;
    return out;
  }
  const auto slide = [&](float sx, float sz) {
    ACTION_slideBody(p, sx, sz, ticks, decay);
  };
  // As the last toucher the ball's near path bends to the player, so his body need not slide to it.
  if (g_ballSim.lastToucher == p && FIELD_isOnPitch(&f, -80.0f) && BALL_reshapePrediction(-*dx, -*dz, ticks, &g)) {
    slide(0.0f, 0.0f);
    *dx = 0.0f;
    *dz = 0.0f;
  } else {
    const float sx = *dx - (f.x - g.x), sz = *dz - (f.z - g.z);
    slide(sx, sz);
    *dx = sx;
    *dz = sz;
  }
  *out = g;
  return out;
}

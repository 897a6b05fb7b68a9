// Bodies kept apart: the per-player records, the neighbour search, the push, the sidestep, the bump from
// behind with its stumble, and the kick's lane steering.
#include "ai/defence/separation.h"

#include <emmintrin.h>

#include <bit>
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/moves/press.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/body_contact.h"
#include "ai/defence/environment.h"
#include "ai/defence/interface.h"
#include "ai/defence/tackle.h"
#include "ai/defence/tackle_internal.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_events.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/state_hash.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "platform/core/sys.h"

namespace {

using Animation::Sequence;

constexpr float kRadius = 18.0f;
constexpr int32_t kAvoidLockout = 100;
constexpr int32_t kMaxNeighbours = 2 * TEAM_PLAYERS;

BodySpacingRecord g_records[2][TEAM_PLAYERS];
SpacingCounts g_counts;

int32_t now() { return g_aiEngine.matchTick; }
bool inPlay() { return g_aiEngine.gameState == AI_GS_IN_PLAY; }
bool ballHeldFlag() { return (g_ballSim.ballFlags & BALL_BF_HOLD) != 0; }

bool usable(const AiPlayer* p) { return p != nullptr && p->actor != nullptr && p->team != nullptr; }




float velocityGap(const AiPlayer* a, const AiPlayer* b) {
  const Vec3 u = a->actor->velocity, v = b->actor->velocity;
  return MATH_sqrt((u.x - v.x) * (u.x - v.x) + (u.z - v.z) * (u.z - v.z));
}

float distXZ(const Vec3& a, const Vec3& b) { return MATH_sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z)); }

// A held body (its locomotion switched off by a restart's set-up) neither sidesteps nor bumps.
bool bodyHeld(const AiPlayer* p) { return p->actor->locomotionOn == 0; }

bool collidable(const AiPlayer* p) { return p->playerCollision && now() >= p->collisionOffUntil; }

bool teamMates(const AiPlayer* a, const AiPlayer* b) { return a->team == b->team; }

// Where the body will be in that many ticks at its animation speed along its movement heading.
Vec3 ahead(const AiPlayer* p, float ticks) {
  Vec3 out;
  MATH_pointAtHeading(&p->actor->position, ticks * PLAYER_bodySpeed(p), PLAYER_bodyMoveHeading(p), &out);
  return out;
}

// Joint 3 (the chest) of the body's world pose: lower than 32 means the body lies on the ground.
bool lying(AiPlayer* p) {
  const float* pose = CONTACT_playerJoints(p, 3);
  return pose != nullptr && pose[3 * 16 + 13] < 32.0f;
}

void move(AiPlayer* p, float distance, float heading) {
  Vec3 to;
  MATH_pointAtHeading(&p->actor->position, distance, heading, &to);
  AiPlayer::PlaceAt(p, &to);
}

Sequence* named(const char* name) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  return bank != nullptr ? bank->FindByName(name) : nullptr;
}

// The clip's end time in whole ticks (start plus the last segment less its blend-out), 0 without one.
int32_t endTicks(const Sequence* clip) {
  const Animation::CannedSequence* c = clip != nullptr ? Animation::SEQ_asCanned(clip) : nullptr;
  return c != nullptr ? static_cast<int32_t>(c->GetEndTime()) : 0;
}

// A clip the bank lacks is said once a match.
void reportMissing(const char* name, uint32_t bit) {
  static uint32_t reported = 0;
  if (bit == 0) {
    reported = 0;
    return;
  }
  if ((reported & bit) != 0) return;
  reported |= bit;
  PRINT_printf(PRINT_CH_ALERT, "Separation: the bank has no clip \"%s\"; it is not played\n", name);
}

// The player goes down for the clip's length while it plays at his movement heading.
void playAsFall(AiPlayer* p, Sequence* clip, bool mirror) {
  AiPlayer::SetActionState(p, ACTIONSTATE_FALLEN, true, endTicks(clip), 0);
  TACKLE_playClip(p, clip, PLAYER_bodyMoveHeading(p), 8.0f, mirror);
}

void push(AiPlayer* p, AiPlayer* n, float distance, BodySpacingRecord& rp) {
  float m = rp.radius;
  float cap = 9.0f;
  const BodySpacingRecord* rn = SPACING_record(n);
  m += rn != nullptr ? rn->radius : kRadius;
  if (ballHeldFlag()) {
    m += 28.0f;
    cap = 16.0f;
  }
  if (distance > m || rp.passTick == now() || (rn != nullptr && rn->passTick == now())) return;
  rp.overlapTick = now();
  ++rp.overlapCount;
  float share = 0.5f;
  if (!collidable(n))
    share = 1.0f;
  else if (BodySpacingRecord* r = SPACING_record(n))
    ++r->overlapCount;
  float amount = m - distance;
  if (inPlay() && amount > cap) amount = cap;
  const float h = ANGLE_headingXZ(&p->actor->position, &n->actor->position);
  float away = h;
  if (p->actionState.state == ACTIONSTATE_IDLE_WALK) {
    const float a = ANGLE_wrap(h - PLAYER_bodyMoveHeading(p));
    const float band = 0.0555556f;
    // A walker turns his step off the line he walks along, so that he passes the other.
    if (std::fabs(a) < band) away = ANGLE_wrap(h + (band - std::fabs(a)) * (a > 0.0f ? 1.0f : a < 0.0f ? -1.0f : 0.0f));
    if (PLAYER_bodySpeed(n) < 1.0f && lying(n)) share = 1.0f;
  }
  move(p, -amount * share, away);
  if (share < 1.0f) move(n, (1.0f - share) * amount, h);
}

// The openness of the lane from the ball along the heading within the length: 1 open, 0 closed by a body
// straight on it. Each outfield player within the length and a quarter turn of the heading narrows it by
// how close he stands to its line (an angle below the minimum counts as on it).
float laneScore(float heading, float length) {
  constexpr float kMinAngle = 0.0138889f;
  const Vec3& ball = g_ballSim.livePos;
  float score = 1.0f;
  for (int32_t team = 0; team < 2; ++team) {
    const AiTeam* t = TEAM_get(team);
    if (t == nullptr) continue;
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      const AiPlayer* q = t->players[i];
      if (!usable(q) || q->role == 0 || distXZ(q->actor->position, ball) > length) continue;
      const float off = std::fabs(ANGLE_wrap(ANGLE_headingXZ(&ball, &q->actor->position) - heading));
      if (off >= 0.25f) continue;
      const float open = off <= kMinAngle ? 0.0f : (off - kMinAngle) / (0.25f - kMinAngle);
      if (open < score) score = open;
    }
  }
  return score;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Records

BodySpacingRecord* SPACING_record(const AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->index < 0 || p->index >= TEAM_PLAYERS) return nullptr;
  const int32_t team = p->team->index;
  if (team < 0 || team > 1 || TEAM_getPlayer(team, p->index) != p) return nullptr;
  return &g_records[team][p->index];
}

void SPACING_resetAll() {
  for (auto& team : g_records)
    for (BodySpacingRecord& r : team) {
      r = BodySpacingRecord{};
      r.radius = kRadius;
      r.passTick = -1;
      r.overlapTick = -1;
    }
  reportMissing(nullptr, 0);
}

void SPACING_hashRecords(StateHasher& h) {
  for (const auto& team : g_records)
    for (const BodySpacingRecord& r : team) {
      h.F32(r.radius);
      h.I32(r.passTick);
      h.I32(r.overlapTick);
      h.I32(r.overlapCount);
      h.F32(r.nearestDistance);
      h.I32(r.avoidLockoutTick);
      h.I32(r.envLockoutTick);
    }
}

const SpacingCounts& SPACING_counts() { return g_counts; }
void SPACING_noteEnvReaction() { ++g_counts.envReactions; }
void SPACING_clearCounts() { g_counts = SpacingCounts{}; }

namespace {

// The bodies the statistic looks at, in the neighbour search's order (team 0's then team 1's), with their
// ground positions read once: nothing the statistic calls moves a body.
struct CountedBody {
  AiPlayer* p;
  float x, z;
};

// Which bodies lie within 18 of which: bit j of near[i] is set when body j is closer than 18 to body i,
// the same root of the same square that distXZ takes (the square is the same either way round, a
// difference and its negation squaring alike).
constexpr float kCloseRadius = 18.0f;
using NearMask = uint32_t;
static_assert(2 * TEAM_PLAYERS <= 32, "one bit a body");

// Four pairs at a time: each lane takes the scalar steps (difference, squares, sum), so every square is
// the same bits as one worked out alone; a lane within (radius + 1)^2 of body i is then decided by its
// root as before. Lanes past the last body or not after i are masked off.
void closePairs(const CountedBody* bodies, int32_t n, NearMask* near) {
  constexpr int32_t kLanes = 4;
  constexpr int32_t kRoom = (2 * TEAM_PLAYERS + kLanes - 1) / kLanes * kLanes;
  alignas(16) float xs[kRoom], zs[kRoom];
  for (int32_t i = 0; i < kRoom; ++i) {
    xs[i] = i < n ? bodies[i].x : 0.0f;
    zs[i] = i < n ? bodies[i].z : 0.0f;
  }
  for (int32_t i = 0; i < n; ++i) near[i] = 0;
  const __m128 limit = _mm_set1_ps((kCloseRadius + 1.0f) * (kCloseRadius + 1.0f));
  for (int32_t i = 0; i < n; ++i) {
    const __m128 xi = _mm_set1_ps(xs[i]), zi = _mm_set1_ps(zs[i]);
    for (int32_t j0 = (i + 1) / kLanes * kLanes; j0 < n; j0 += kLanes) {
      const __m128 dx = _mm_sub_ps(_mm_load_ps(xs + j0), xi);
      const __m128 dz = _mm_sub_ps(_mm_load_ps(zs + j0), zi);
      const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dz, dz));
      // Not beyond the limit (a NaN square is beyond everything, as its root is never near).
      uint32_t lanes = static_cast<uint32_t>(_mm_movemask_ps(_mm_cmple_ps(d2, limit)));
      if (lanes == 0) continue;
      alignas(16) float squares[kLanes];
      _mm_store_ps(squares, d2);
      for (; lanes != 0; lanes &= lanes - 1) {
        const int32_t lane = std::countr_zero(lanes);
        const int32_t j = j0 + lane;
        if (j <= i || j >= n || !(MATH_sqrt(squares[lane]) < kCloseRadius)) continue;
        near[i] |= NearMask{1} << j;
        near[j] |= NearMask{1} << i;
      }
    }
  }
}

// Any body of the mask (those closer than 18) that can be collided with and stands, asked in the bodies' order.
bool anyStandingWithin(const CountedBody* bodies, NearMask near) {
  for (; near != 0; near &= near - 1) {
    AiPlayer* q = bodies[std::countr_zero(near)].p;
    if (collidable(q) && !lying(q)) return true;
  }
  return false;
}

}  // namespace

void SPACING_countTick() {
  CountedBody bodies[2 * TEAM_PLAYERS];
  int32_t n = 0;
  for (int32_t team = 0; team < 2; ++team) {
    const AiTeam* t = TEAM_get(team);
    if (t == nullptr) continue;
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      AiPlayer* p = t->players[i];
      if (usable(p)) bodies[n++] = {p, p->actor->position.x, p->actor->position.z};
    }
  }
  NearMask near[2 * TEAM_PLAYERS];
  closePairs(bodies, n, near);
  for (int32_t k = 0; k < n; ++k) {
    AiPlayer* p = bodies[k].p;
    ++g_counts.playerTicks;
    if (ENV_isInObstacle(p)) ++g_counts.inObstacleTicks;
    if (inPlay() && p->role == 0 && g_ballSim.holder == p && GK_isHoldingBall(p) &&
        !FIELD_inTeamPenaltyArea(p->team->side & 1, &g_ballSim.livePos, 0.0f))
      ++g_counts.keeperBallOutTicks;
    if (!collidable(p)) continue;
    // A body with no other closer than 18 cannot count the tick, so whether he lies is not needed. He
    // is sampled all the same, at the same point of the tick as before: the next tick's ball contact
    // sweeps from this tick's pose, which exists only for a body sampled this tick.
    if (near[k] == 0) {
      CONTACT_samplePose(p);
      continue;
    }
    if (lying(p)) continue;
    // The others in the neighbour search's order: a body closer than 18 that can be collided with and
    // stands counts the tick.
    if (anyStandingWithin(bodies, near[k])) ++g_counts.closeTicks;
  }
}

// ---------------------------------------------------------------------------------------------------
// The pass

float PLAYER_findNeighbours(const AiPlayer* p, float radius, AiPlayer** players, float* distances, int32_t* count,
                            int32_t capacity) {
  const float far = g_fieldGeometry.length;
  if (!usable(p)) return far;
  // Squared distances first: the root is taken only of the nearest and of those that may lie within the
  // radius (one unit spare for rounding), each the same value distXZ gives, as the root is monotonic.
  // His position, the team sizes and the count are read once: nothing stored in the loop moves a body or
  // changes a team.
  const float atX = p->actor->position.x, atZ = p->actor->position.z;
  const float near2 = (radius + 1.0f) * (radius + 1.0f);
  float nearest2 = -1.0f;
  int32_t found = count != nullptr ? *count : 0;
  for (int32_t team = 0; team < 2; ++team) {
    const AiTeam* t = TEAM_get(team);
    if (t == nullptr) continue;
    const int32_t n = TEAM_countedPlayers(t);
    for (int32_t i = 0; i < n; ++i) {
      AiPlayer* q = t->players[i];
      if (q == p || !usable(q)) continue;
      const Vec3& o = q->actor->position;
      const float d2 = (atX - o.x) * (atX - o.x) + (atZ - o.z) * (atZ - o.z);
      if (nearest2 < 0.0f || d2 < nearest2) nearest2 = d2;
      if (d2 > near2 || count == nullptr || found >= capacity) continue;
      const float d = MATH_sqrt(d2);
      if (d > radius) continue;
      if (players != nullptr) players[found] = q;
      if (distances != nullptr) distances[found] = d;
      ++found;
    }
  }
  if (count != nullptr) *count = found;
  if (nearest2 < 0.0f) return far;
  const float nearest = MATH_sqrt(nearest2);
  return nearest < far ? nearest : far;
}

void PLAYER_separateFromOthers(AiPlayer* p) {
  BodySpacingRecord* r = SPACING_record(p);
  if (!usable(p) || r == nullptr) return;
  if (!collidable(p)) {
    r->overlapCount = 0;
    r->nearestDistance = 0.0f;
    return;
  }
  if (r->nearestDistance > 144.0f && now() - r->passTick < 5) {
    r->overlapCount = 0;
    return;
  }
  AiPlayer* near[kMaxNeighbours];
  float dist[kMaxNeighbours];
  int32_t n = 0;
  r->nearestDistance = PLAYER_findNeighbours(p, ballHeldFlag() ? 64.0f : 40.0f, near, dist, &n, kMaxNeighbours);
  for (int32_t k = 0; k < n; ++k) {
    AiPlayer* q = near[k];
    if (AVOID_shouldSidestep(p, q)) AVOID_startSidestep(p, q);
    if (JOSTLE_canBumpFromBehind(p, q)) JOSTLE_bumpFromBehind(p, q);
    push(p, q, dist[k], *r);
  }
  if (r->overlapTick != now()) r->overlapCount = 0;
  r->passTick = now();
}

// ---------------------------------------------------------------------------------------------------
// Sidesteps

bool AVOID_shouldSidestep(AiPlayer* p, AiPlayer* other) {
  const BodySpacingRecord* r = SPACING_record(p);
  if (!usable(p) || !usable(other) || r == nullptr) return false;
  const bool mateWithBall = g_ballSim.holder == other && teamMates(p, other);
  if (p->role == 0 && !mateWithBall) return false;
  if (now() < r->avoidLockoutTick || !inPlay() || bodyHeld(p)) return false;
  switch (p->actionState.state) {
    case ACTIONSTATE_KEEPER_CHARGE:
    case ACTIONSTATE_DRIBBLE:
    case ACTIONSTATE_TRAP:
    case ACTIONSTATE_BLOCK:
    case ACTIONSTATE_FALLEN:
    case ACTIONSTATE_WINDED: return false;
    default: break;
  }
  if (other->actionState.state == ACTIONSTATE_DRIBBLE) return false;
  const float s = PLAYER_bodySpeed(p);
  if (s < 3.0f || s < PLAYER_bodySpeed(other)) return false;
  const float run = PLAYER_bodyMoveHeading(p);
  if (std::fabs(ANGLE_wrap(p->actor->heading - run)) > 0.208333f) return false;
  const Vec3& ball = g_ballSim.livePos;
  const float toBall = MATH_approxDist2D(ball.x - p->actor->position.x, ball.z - p->actor->position.z);
  if (toBall > 1440.0f) return false;
  const AiPlayer* holder = g_ballSim.holder;
  if ((holder == nullptr || AiPlayer::IsKickQueued(const_cast<AiPlayer*>(holder))) && toBall < 720.0f) return false;
  const float gap = velocityGap(p, other);
  const float limit = teamMates(p, other) ? 12.0f : 3.0f;
  if (s > 5.0f && gap < limit) return false;
  const Vec3 pa = p->actor->position, pb = ahead(p, 4.0f);
  const Vec3 oa = other->actor->position, ob = ahead(other, 4.0f);
  Vec3 cross;
  const bool crossing = AIMATH_segmentIntersection(&pa, &pb, &oa, &ob, &cross);
  if (!crossing && gap < 3.0f && std::fabs(ANGLE_wrap(ANGLE_headingXZ(&pa, &oa) - run)) > 0.0277778f) return false;
  return true;
}

void AVOID_startSidestep(AiPlayer* p, AiPlayer* other) {
  BodySpacingRecord* r = SPACING_record(p);
  if (!usable(p) || !usable(other) || r == nullptr) return;
  const Vec3 there = ahead(other, 4.0f);
  const float a = ANGLE_wrap(ANGLE_headingXZ(&p->actor->position, &there) - PLAYER_bodyMoveHeading(p));
  const bool fast = PLAYER_bodySpeed(p) > 7.2f;
  const char* name = fast ? "7SP_AVOID_PLAYER_0" : "AVOID_TACKLE_45_2";
  Sequence* clip = named(name);
  if (clip == nullptr || Animation::SEQ_asCanned(clip) == nullptr) {
    reportMissing(name, fast ? 1u : 2u);
    return;
  }
  // A run is taken up again once he is back on his feet.
  if (p->actionState.state == ACTIONSTATE_RUN_TO_POINT) p->runOrder.runOn = 1;
  playAsFall(p, clip, a < 0.0f);
  r->avoidLockoutTick = now() + kAvoidLockout;
  ++g_counts.sidesteps;
}

// ---------------------------------------------------------------------------------------------------
// Bumps

bool JOSTLE_canBumpFromBehind(AiPlayer* p, AiPlayer* other) {
  const BodySpacingRecord* r = SPACING_record(p);
  if (!usable(p) || !usable(other) || r == nullptr) return false;
  if (p->role == 0 || now() < r->avoidLockoutTick || bodyHeld(p) || teamMates(p, other)) return false;
  // Nobody is bumped off the ball while it is dead (a keeper bumped over as he took a goal kick lost the
  // ball's hold and the restart never came), nor a keeper with the ball in his hands.
  if (!inPlay() || (other->role == 0 && GK_isHoldingBall(other))) return false;
  switch (p->actionState.state) {
    case ACTIONSTATE_KEEPER_CHARGE:
    case ACTIONSTATE_TRAP:
    case ACTIONSTATE_BLOCK:
    case ACTIONSTATE_CONTACT35:
    case ACTIONSTATE_JOSTLE: return false;
    default: break;
  }
  const int32_t os = other->actionState.state;
  if (os != ACTIONSTATE_DRIBBLE && os != ACTIONSTATE_RELEASE_BALL && other->role != 0) return false;
  if (distXZ(p->actor->position, other->actor->position) > r->radius * 1.7f) return false;
  if (distXZ(p->actor->position, g_ballSim.livePos) > 720.0f) return false;
  if (std::fabs(ANGLE_wrap(PLAYER_bodyMoveHeading(p) - PLAYER_bodyMoveHeading(other))) < 0.0416667f) return false;
  return velocityGap(p, other) >= 5.0f;
}

void JOSTLE_bumpFromBehind(AiPlayer* p, AiPlayer* other) {
  if (!usable(p) || !usable(other)) return;
  JOSTLE_applyBump(p, other, CONTACT_classify(p, other));
}

void JOSTLE_applyBump(AiPlayer* p, AiPlayer* other, int32_t a) {
  if (!usable(p) || !usable(other)) return;
  ++g_counts.bumps;
  if (a > 0) JOSTLE_playStumble(p, other, a == 1 ? 0x600u : 0xA00u);
  if (!CONTACT_isTackleable(other)) return;
  if (other->actionState.state == ACTIONSTATE_DRIBBLE) {
    const bool shields = CARRIER_onBall(other) && CARRIER_state(other)->shielding != 0;
    // He shrugs the bump off and keeps the ball, with the dribble's shrug played as his next move.
    if (a < 2 || shields) {
      if (Sequence* shrug = ACTION_sequenceNamed("7SP_DRIBBLE_JOSTLE_BEHIND_1")) AiPlayer::PlanBallContact(other, shrug);
      return;
    }
    const bool turnedAway =
        std::fabs(ANGLE_wrap(ANGLE_headingXZ(&other->actor->position, &p->actor->position) - other->actor->heading)) > 1.0f / 3.0f;
    JOSTLE_playStumble(other, p, 0x600u);
    if (g_ballSim.holder == other) BALL_release(other, true);
    if (g_ballSim.lastToucher == other) BALL_setLastToucher(nullptr);
    if (turnedAway) CONTACT_reportFoul(p, other, nullptr, 0, 0, 0, 0, a == 3 ? 2 : 1);
    return;
  }
  if (a > 0) JOSTLE_playStumble(other, p, 0x600u);
}

void JOSTLE_playStumble(AiPlayer* p, AiPlayer* other, uint32_t mask) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  if (!usable(p) || !usable(other) || bank == nullptr) return;
  const float toOther = ANGLE_headingXZ(&p->actor->position, &other->actor->position);
  const float speed = PLAYER_bodySpeed(p);
  float bestTurn = 1.0f, bestSpeed = 9.0f;
  Sequence* chosen = nullptr;
  for (Sequence* s = bank->FindFirst(1, 17, static_cast<int32_t>(mask), false); s != nullptr; s = bank->FindNext()) {
    const Animation::SequenceEvent* e = s->FindEvent(20);
    if (e == nullptr) continue;
    const float turn = std::fabs(ANGLE_wrap(toOther - ANGLE_wrap(p->actor->heading + e->Float(0))));
    if (turn >= bestTurn) continue;
    // He falls the way he was pushed: the direction decides, among clips whose speed is near his own and
    // no more than half a unit further from it than the nearest speed taken so far.
    const float diff = std::fabs(TACKLE_clipSpeed(s) - speed);
    if (diff >= 3.0f || diff > bestSpeed + 0.5f) continue;
    bestTurn = turn;
    if (diff < bestSpeed) bestSpeed = diff;
    chosen = s;
  }
  if (chosen != nullptr) playAsFall(p, chosen, false);
}

// ---------------------------------------------------------------------------------------------------
// Kick lanes

void KICK_steerAroundPlayers(Vec3* velocity) {
  if (velocity == nullptr) return;
  const float s = MATH_sqrt(velocity->x * velocity->x + velocity->z * velocity->z);
  if (s <= 0.0f) return;
  const float h = MATH_atan2(velocity->x, velocity->z);
  const float length = s * 30.0f + 144.0f;
  float best = laneScore(h, length);
  if (best > 0.8f) return;
  float chosen = h;
  for (int32_t k = -4; k <= 4; ++k) {
    const float c = ANGLE_wrap(h + static_cast<float>(k) / 36.0f);
    const float score = laneScore(c, length);
    if (score > best) {
      best = score;
      chosen = c;
    }
  }
  // Kept as it was when no lane beats its own; turned with the game's own trigonometry, so that every
  // machine launches the same ball.
  if (chosen == h) return;
  float sine, cosine;
  MATH_sincos(&chosen, &sine, &cosine);
  velocity->x = s * sine;
  velocity->z = s * cosine;
}

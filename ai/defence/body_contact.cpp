// Bodies against the ball and each other: the capsule table, capsule overlaps, the ball's sweep against
// a body, and the tick's body-ball pass with its reactions and hand balls.
#include "ai/defence/body_contact.h"
#include "ai/defence/contact_moves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/keeper_record.h"
#include "ai/kicks/interface.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/part_eval.h"
#include "animation/pose_math.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/determinism/state_hash.h"
#include "match/players/body_links.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "platform/core/sys.h"

using Animation::Sequence;

const BodyCapsule kBodyCapsuleTable[CONTACT_CAPSULES] = {
    {0.35f, 0.35f, 5, 4, 6.336f},     // 0 head and neck
    {0.075f, 0.075f, 4, 2, 10.368f},  // 1 upper trunk
    {0.075f, 0.075f, 2, 1, 10.368f},  // 2 lower trunk
    {0.075f, 0.075f, 7, 9, 4.032f},   // 3 upper arm
    {0.075f, 0.075f, 9, 11, 3.456f},  // 4 forearm
    {0.075f, 0.075f, 13, 15, 4.032f}, // 5 upper arm
    {0.075f, 0.075f, 15, 17, 3.456f}, // 6 forearm
    {0.25f, 0.15f, 1, 18, 6.336f},    // 7 thigh
    {0.25f, 0.2f, 18, 19, 5.184f},    // 8 shin
    {0.25f, 0.2f, 19, 20, 5.184f},    // 9 lower leg to ankle
    {0.25f, 0.15f, 1, 22, 6.336f},    // 10 thigh
    {0.25f, 0.2f, 22, 23, 5.184f},    // 11 shin
    {0.25f, 0.2f, 23, 24, 5.184f},    // 12 lower leg to ankle
    {0.2f, 0.2f, 25, 24, 4.032f},     // 13 foot
    {0.2f, 0.2f, 21, 20, 4.032f},     // 14 foot
};

BodyContactState g_bodyContact;

namespace {

Tunable<int32_t> kMaxHandBalls{"MAX_HAND_BALLS", 1};

constexpr uint32_t kAllCapsules = (1u << CONTACT_CAPSULES) - 1u;
constexpr float kStandingChest = 72.0f;  // joint 3 of a body standing upright

BodyContactRecord g_records[2][TEAM_PLAYERS];
// The standing poses of bodies without animation, one per player, and a spare for the other of a pair.
float g_standingPose[2][TEAM_PLAYERS][CONTACT_POSE_FLOATS];

int32_t now() { return g_aiEngine.matchTick; }

bool isKeeper(const AiPlayer* p) { return p && p->team && p->team->goalkeeper == p; }

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 scale(const Vec3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
Vec3 lerp(const Vec3& a, const Vec3& b, float t) { return add(a, scale(sub(b, a), t)); }
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The point of segment a-b nearest p, with its parameter along the segment.
Vec3 nearestOnSegment(const Vec3& a, const Vec3& b, const Vec3& p, float* outU) {
  const Vec3 ab = sub(b, a);
  const float len2 = dot(ab, ab);
  float u = len2 > 1e-12f ? dot(sub(p, a), ab) / len2 : 0.0f;
  u = std::clamp(u, 0.0f, 1.0f);
  if (outU) *outU = u;
  return add(a, scale(ab, u));
}

// The squared distance between segments p1-q1 and p2-q2 (their closest points).
float segmentDistanceSq(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2) {
  const Vec3 d1 = sub(q1, p1), d2 = sub(q2, p2), r = sub(p1, p2);
  const float a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
  constexpr float kEps = 1e-12f;
  float s = 0.0f, t = 0.0f;
  if (a <= kEps && e <= kEps) {
    // Both are points.
  } else if (a <= kEps) {
    t = std::clamp(f / e, 0.0f, 1.0f);
  } else {
    const float c = dot(d1, r);
    if (e <= kEps) {
      s = std::clamp(-c / a, 0.0f, 1.0f);
    } else {
      const float b = dot(d1, d2), denom = a * e - b * b;
      s = denom > kEps ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
      t = (b * s + f) / e;
      if (t < 0.0f) {
        t = 0.0f;
        s = std::clamp(-c / a, 0.0f, 1.0f);
      } else if (t > 1.0f) {
        t = 1.0f;
        s = std::clamp((b - c) / a, 0.0f, 1.0f);
      }
    }
  }
  const Vec3 c1 = add(p1, scale(d1, s)), c2 = add(p2, scale(d2, t));
  const Vec3 d = sub(c1, c2);
  return dot(d, d);
}

// The skeleton's bind pose standing at the body's place, turned to its facing: the translations only,
// which is all that the capsules read.
void standingPose(const AiPlayer* p, float* out) {
  std::memset(out, 0, sizeof(float) * CONTACT_POSE_FLOATS);
  Vec3 local[Animation::kBodyJoints];
  for (int j = 0; j < Animation::kBodyJoints; ++j) {
    const float* entry = Animation::BindPoseEntry(j);
    local[j] = entry ? Vec3{entry[4], entry[5], entry[6]} : Vec3{0.0f, 0.0f, 0.0f};
    const int parent = Animation::BodyParent(j);
    if (parent >= 0 && parent < j) local[j] = add(local[j], local[parent]);
  }
  const PlayerBody* b = p->actor;
  const float s = MATH_sin(b->heading), c = MATH_cos(b->heading);
  for (int j = 0; j < Animation::kBodyJoints; ++j) {
    float* m = out + j * 16;
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    m[12] = b->position.x + local[j].x * c + local[j].z * s;
    m[13] = b->position.y + local[j].y;
    m[14] = b->position.z - local[j].x * s + local[j].z * c;
  }
}

int32_t sideOf(const AiPlayer* p) { return p && p->team ? (p->team->index & 1) : 0; }

float bodySpeed(const AiPlayer* p) {
  if (p->actor->anim && BODY_animated()) return BODY_animationSpeed(p->actor->anim);
  const Vec3& v = p->actor->velocity;
  return MATH_sqrt(v.x * v.x + v.z * v.z);
}

Sequence* currentSequence(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a ? a->GetCurrentSequence() : nullptr;
}

// The capsule's joints in a pose.
void capsuleEnds(const float* pose, int32_t i, Vec3* a, Vec3* b) {
  *a = POSE_jointPosition(pose, kBodyCapsuleTable[i].jointA);
  *b = POSE_jointPosition(pose, kBodyCapsuleTable[i].jointB);
}

// Distance from the ball's centre to the capsule at time t of the sweep, less the reach.
struct Sweep {
  Vec3 p0, p1, a0, b0, a1, b1;
  float reach;
  float Gap(float t, Vec3* centre, Vec3* nearest, float* u) const {
    *centre = lerp(p0, p1, t);
    *nearest = nearestOnSegment(lerp(a0, a1, t), lerp(b0, b1, t), *centre, u);
    const Vec3 d = sub(*centre, *nearest);
    return MATH_sqrt(dot(d, d)) - reach;
  }
};

bool anyHumanOnTeam(const AiPlayer* p) { return p->team && p->team->humanCount > 0; }

float wrapAbs(float a) { return ANGLE_absWrap(a); }

// The ball's owner for the tallies and the keeper's events: the holder, else the last to release it,
// else the last kicker.
AiPlayer* ballOwner() {
  const BallSim& b = g_ballSim;
  if (b.holder) return b.holder;
  if (b.prevHolder) return b.prevHolder;
  return b.kicker;
}

bool opponents(const AiPlayer* a, const AiPlayer* b) { return a && b && a->team && b->team && a->team != b->team; }

// The body is knocked to the ground by the ball: he lies for the avoiding clip's length and stops being
// the ball's last toucher.
void knockDown(AiPlayer* p) {
  Sequence* clip = Animation::g_globalSequenceBank ? Animation::g_globalSequenceBank->FindByName("STAND_AVOID_TACKLE_0")
                                                   : nullptr;
  Animation::CannedSequence* canned = clip ? Animation::SEQ_asCanned(clip) : nullptr;
  // Without the clip he stays down as long as its stub would last.
  const int32_t ticks = canned ? static_cast<int32_t>(canned->GetEndTime()) : 30;
  AiPlayer::SetActionState(p, ACTIONSTATE_FALLEN, true, std::max(ticks, 1), 0);
  if (Animation::MatchActor* a = ACTION_actor(p); a && canned) {
    Animation::InstanceRef made;
    if (Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(&made, canned, 1.0f, 0.0f, false))
      a->Play(made, p->actor->heading, 8.0f, nullptr, nullptr, 0, clip->motion.blendCurve, 0);
  }
  if (g_ballSim.holder == p) BALL_release(p, false);
  if (g_ballSim.lastToucher == p) BALL_setLastToucher(nullptr);
}

void fireFor(MatchEventId id, AiPlayer* p) {
  MatchEventRecord r{};
  r.player = p;
  r.side = p->team ? p->team->index : 0;
  r.position = p->actor->position;
  r.ballPosition = g_ballSim.livePos;
  r.speed = BALL_getSpeed();
  MATCHEVENT_fire(id, &r);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Records

void CONTACT_matchStart() {
  CONTACT_resetContactKickSerial();
  for (auto& team : g_records)
    for (BodyContactRecord& r : team)
      r = BodyContactRecord{-1, -1, {0.0f, 0.0f, 0.0f}, -1, kAllCapsules, -1, -1, -1};
  g_bodyContact = BodyContactState{};
}

BodyContactRecord* CONTACT_record(const AiPlayer* p) {
  if (!p || !p->team || p->index < 0 || p->index >= TEAM_PLAYERS) return nullptr;
  const int32_t side = sideOf(p);
  if (TEAM_getPlayer(side, p->index) != p) return nullptr;
  return &g_records[side][p->index];
}

void CONTACT_setTouchLockout(AiPlayer* p, int32_t tick, int32_t serial) {
  if (BodyContactRecord* r = CONTACT_record(p)) {
    r->touchLockoutTick = tick;
    r->touchSerial = serial;
  }
}

void CONTACT_hashRecords(StateHasher& h) {
  for (const auto& team : g_records)
    for (const BodyContactRecord& r : team) {
      h.I32(r.stepTick);
      h.I32(r.contactTick);
      h.Vec(r.normal);
      h.I32(r.lastCapsule);
      h.U32(r.capsuleMask);
      h.I32(r.touchLockoutTick);
      h.I32(r.touchSerial);
      h.I32(r.handBallLockoutTick);
    }
  h.I32(g_bodyContact.suspendUntil);
  h.I32(CONTACT_getContactKickSerial());
  h.I32(g_bodyContact.handBalls);
}

// ---------------------------------------------------------------------------------------------------
// Capsules

bool CONTACT_capsulesTouch(const float* poseP, const float* poseQ, int32_t i, int32_t j) {
  if (!poseP || !poseQ || i < 0 || j < 0 || i >= CONTACT_CAPSULES || j >= CONTACT_CAPSULES) return false;
  Vec3 a1, b1, a2, b2;
  capsuleEnds(poseP, i, &a1, &b1);
  capsuleEnds(poseQ, j, &a2, &b2);
  const bool foot = i == 13 || i == 14 || j == 13 || j == 14;
  const float reach = (foot ? 0.66f : 1.0f) * (kBodyCapsuleTable[i].radius + kBodyCapsuleTable[j].radius);
  return segmentDistanceSq(a1, b1, a2, b2) <= reach * reach;
}

void CONTACT_playerPoses(AiPlayer* p, const float** outCurrent, const float** outPrevious) {
  if (Animation::MatchActor* a = ACTION_actor(p)) {
    const float* current = a->GetWorldPose();
    const float* previous = a->GetPreviousWorldPose();
    *outCurrent = current;
    *outPrevious = previous ? previous : current;
    return;
  }
  float* pose = g_standingPose[sideOf(p)][std::clamp(p->index, 0, TEAM_PLAYERS - 1)];
  standingPose(p, pose);
  *outCurrent = *outPrevious = pose;
}

const float* CONTACT_playerJoints(AiPlayer* p, int32_t lastJoint) {
  if (Animation::MatchActor* a = ACTION_actor(p)) return a->GetWorldJoints(lastJoint);
  const float *current = nullptr, *previous = nullptr;
  CONTACT_playerPoses(p, &current, &previous);
  return current;
}

void CONTACT_samplePose(AiPlayer* p) {
  if (Animation::MatchActor* a = ACTION_actor(p)) a->SampleThisTick();
}

bool CONTACT_bodiesTouch(AiPlayer* tackler, AiPlayer* victim) {
  if (!tackler || !victim || !tackler->actor || !victim->actor || tackler == victim) return false;
  static constexpr int32_t kTackler[] = {1, 2, 7, 8, 9, 10, 11, 12, 13, 14};
  static constexpr int32_t kVictim[] = {12, 9, 13, 14};
  const float *t = nullptr, *v = nullptr, *unused = nullptr;
  CONTACT_playerPoses(tackler, &t, &unused);
  CONTACT_playerPoses(victim, &v, &unused);
  for (int32_t i : kTackler)
    for (int32_t j : kVictim)
      if (CONTACT_capsulesTouch(t, v, i, j)) return true;
  return false;
}

bool CONTACT_legsTouch(AiPlayer* p, AiPlayer* other, int32_t* outCapsule) {
  if (!p || !other || !p->actor || !other->actor || p == other) return false;
  static constexpr int32_t kPlayer[] = {8, 9, 11, 12, 13, 14};
  static constexpr int32_t kOther[] = {11, 8, 12, 9, 13, 14};
  const float *a = nullptr, *b = nullptr, *unused = nullptr;
  CONTACT_playerPoses(p, &a, &unused);
  CONTACT_playerPoses(other, &b, &unused);
  for (int32_t i : kPlayer)
    for (int32_t j : kOther)
      if (CONTACT_capsulesTouch(a, b, i, j)) {
        if (outCapsule) *outCapsule = j;
        return true;
      }
  return false;
}

bool CONTACT_isTackleable(AiPlayer* p) {
  const Sequence* s = currentSequence(p);
  if (!s) return true;
  if (s->category == 15 && (s->flags & 0x1000u)) return false;
  if (s->GetKind() == 6 && (s->flags & 0x200u)) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// The ball against a body

bool CONTACT_sweepCapsule(const Vec3* from, const Vec3* to, float ballRadius, const Vec3* a, const Vec3* b,
                          const Vec3* prevA, const Vec3* prevB, float radius, CapsuleHit* out) {
  Sweep s;
  s.p0 = {from->x, from->y + ballRadius, from->z};
  s.p1 = {to->x, to->y + ballRadius, to->z};
  // A ball that has not moved is swept a tenth of a unit so that it has a direction.
  if (s.p0.x == s.p1.x && s.p0.y == s.p1.y && s.p0.z == s.p1.z) s.p1.z += 0.1f;
  s.a0 = *prevA;
  s.b0 = *prevB;
  s.a1 = *a;
  s.b1 = *b;
  s.reach = radius + ballRadius;
  // Both of the ball's centres beyond the same face of the capsule's box (over both poses, grown by the
  // reach): no meeting.
  const float lo[3] = {std::min({s.a0.x, s.b0.x, s.a1.x, s.b1.x}) - s.reach,
                       std::min({s.a0.y, s.b0.y, s.a1.y, s.b1.y}) - s.reach,
                       std::min({s.a0.z, s.b0.z, s.a1.z, s.b1.z}) - s.reach};
  const float hi[3] = {std::max({s.a0.x, s.b0.x, s.a1.x, s.b1.x}) + s.reach,
                       std::max({s.a0.y, s.b0.y, s.a1.y, s.b1.y}) + s.reach,
                       std::max({s.a0.z, s.b0.z, s.a1.z, s.b1.z}) + s.reach};
  const float p0[3] = {s.p0.x, s.p0.y, s.p0.z}, p1[3] = {s.p1.x, s.p1.y, s.p1.z};
  for (int k = 0; k < 3; ++k)
    if ((p0[k] < lo[k] && p1[k] < lo[k]) || (p0[k] > hi[k] && p1[k] > hi[k])) return false;

  // The earliest moment on the way at which the ball's centre comes within the reach of the (moving)
  // segment: stepped finely enough that no capsule is passed through, then narrowed down.
  Vec3 centre, nearest;
  float u = 0.0f;
  float t = 0.0f;
  const float start = s.Gap(0.0f, &centre, &nearest, &u);
  if (start <= 0.0f) {
    // Already touching: only a ball still closing in counts (one leaving after a touch does not).
    Vec3 c2, n2;
    float u2 = 0.0f;
    if (s.Gap(1.0f / 16.0f, &c2, &n2, &u2) >= start) return false;
  } else {
    constexpr int kSteps = 16;
    float before = 0.0f, after = -1.0f;
    for (int k = 1; k <= kSteps; ++k) {
      const float tk = static_cast<float>(k) / kSteps;
      if (s.Gap(tk, &centre, &nearest, &u) <= 0.0f) {
        after = tk;
        break;
      }
      before = tk;
    }
    if (after < 0.0f) return false;
    for (int k = 0; k < 12; ++k) {
      const float mid = 0.5f * (before + after);
      if (s.Gap(mid, &centre, &nearest, &u) <= 0.0f)
        after = mid;
      else
        before = mid;
    }
    t = after;
    s.Gap(t, &centre, &nearest, &u);
  }
  Vec3 n = sub(centre, nearest);
  const float len = MATH_sqrt(dot(n, n));
  if (len > 1e-6f) {
    n = scale(n, 1.0f / len);
  } else {
    // The centre on the segment itself: back against the ball's way.
    const Vec3 way = sub(s.p1, s.p0);
    const float w = MATH_sqrt(dot(way, way));
    n = w > 1e-6f ? scale(way, -1.0f / w) : Vec3{0.0f, 1.0f, 0.0f};
  }
  if (out) {
    out->t = t;
    out->position = {centre.x, std::max(centre.y - ballRadius, 0.0f), centre.z};
    out->normal = n;
    out->along = u;
  }
  return true;
}

float CONTACT_bounceFactor(int32_t capsule, float along, float speed, int32_t flightAge, bool ownKick) {
  if (capsule < 0 || capsule >= CONTACT_CAPSULES) return 0.0f;
  const BodyCapsule& c = kBodyCapsuleTable[capsule];
  const float x = std::fabs(0.5f - std::clamp(along, 0.0f, 1.0f));
  float f = ((0.5f - x) * c.middleFactor + x * c.endFactor) * 2.0f;
  // A fast ball springs off harder, up to 0.75 ...
  if (speed > 15.0f && !ownKick) f = std::min(f * ((speed - 15.0f) * 0.2666667f + 1.0f), 0.75f);
  // ... and a very fast one (a shot, above all a fresh one) is stopped dead more, down to 0.33.
  const float w = flightAge <= 6 ? 30.0f : 25.0f;
  if (speed > w) f = std::max(f * (1.0f - (speed - w) / w), 0.33f);
  return f;
}

float CONTACT_reachRadius(const AiPlayer* p, float joint3Height) {
  // A goalkeeper reaches the full 144 however he stands: the radius only picks the bodies whose capsules
  // are tried, and a keeper upright in his run still meets a shot that crosses his body within the tick.
  if (!p || isKeeper(p)) return 144.0f;
  if (joint3Height == kStandingChest) return 48.0f;
  const float k = std::clamp(joint3Height / kStandingChest, -1.0f, 1.0f);
  return std::max(48.0f, 144.0f * MATH_sqrt(1.0f - k * k));
}

void CONTACT_suspendBallContacts(int32_t ticks) {
  g_bodyContact.suspendUntil = std::max(g_bodyContact.suspendUntil, now() + ticks);
}

// ---------------------------------------------------------------------------------------------------
// One player's contact with the ball

namespace {

struct BodyHit {
  int32_t capsule;
  CapsuleHit hit;
  float factor;
  Vec3 surface;  // how the body part moved at the contact over the tick
};

// The ball swept against every enabled capsule of the body; the earliest hit.
bool hitSearch(AiPlayer* p, BodyContactRecord& rec, BodyHit* out) {
  const BallSim& b = g_ballSim;
  const float *current = nullptr, *previous = nullptr;
  CONTACT_playerPoses(p, &current, &previous);
  const float speed = BALL_getSpeed();
  const bool ownKick = (b.kickKind & 0x3) != 0 && b.kicker && b.kicker->team == p->team;
  bool found = false;
  for (int32_t i = 0; i < CONTACT_CAPSULES; ++i) {
    if (!(rec.capsuleMask & (1u << i))) continue;
    Vec3 a, c, pa, pc;
    capsuleEnds(current, i, &a, &c);
    capsuleEnds(previous, i, &pa, &pc);
    const float radius = kBodyCapsuleTable[i].radius;
    if (rec.lastCapsule == i) {
      // Hit last tick: only while the ball is still within its reach.
      const Vec3 centre{b.livePos.x, b.livePos.y + b.radius, b.livePos.z};
      const Vec3 d = sub(centre, nearestOnSegment(a, c, centre, nullptr));
      if (dot(d, d) > (radius + b.radius) * (radius + b.radius)) continue;
    }
    CapsuleHit h;
    if (!CONTACT_sweepCapsule(&b.prevPos, &b.livePos, b.radius, &a, &c, &pa, &pc, radius, &h)) continue;
    if (!found || h.t < out->hit.t) {
      out->capsule = i;
      out->hit = h;
      out->surface = lerp(sub(a, pa), sub(c, pc), h.along);
      found = true;
    }
  }
  if (!found) return false;
  out->factor = CONTACT_bounceFactor(out->capsule, out->hit.along, speed, b.flightAge, ownKick);
  rec.lastCapsule = out->capsule;
  return true;
}

bool wallsOn() { return kInvisibleWalls.Get() != 0; }

}  // namespace

bool CONTACT_ballContactStep(AiPlayer* p, bool react) {
  BodyContactRecord* rec = CONTACT_record(p);
  if (!rec || !p->actor) return false;
  const int32_t tick = now();
  if (rec->stepTick == tick) return rec->contactTick == tick;
  if (p->bodyBallOff) return false;
  BallSim& b = g_ballSim;

  const Vec3& body = p->actor->position;
  const float dx = b.livePos.x - body.x, dz = b.livePos.z - body.z;
  const float d2 = dx * dx + dz * dz;
  if (d2 > 9216.0f || b.livePos.y > 160.0f) return false;
  if (d2 > (isKeeper(p) ? 9216.0f : 2304.0f)) {
    // Farther out the ball must be coming closer (or at least not running away from him).
    const float nx = dx + b.velocity.x, nz = dz + b.velocity.z;
    if (MATH_sqrt(nx * nx + nz * nz) - MATH_sqrt(d2) >= 9.5f) return false;
  }

  // How far he reaches: a body bent low (a slide, a dive) reaches farther along the ground.
  float chest = kStandingChest;
  const Sequence* seq = currentSequence(p);
  if (seq && seq->GetKind() != 6) chest = CONTACT_playerJoints(p, 3)[3 * 16 + 13];
  const float reach = CONTACT_reachRadius(p, chest);
  if (d2 > reach * reach) return false;

  BodyHit hit{};
  const float speedBefore = BALL_getSpeed();
  const float headingBefore = b.heading;
  const Vec3 motionBefore = sub(b.livePos, b.prevPos);
  const bool found = hitSearch(p, *rec, &hit);
  rec->stepTick = tick;
  if (!found) return false;

  rec->contactTick = tick;
  rec->normal = hit.hit.normal;
  if (kStandinPlayLog.Get() >= 1)
    PRINT_progress("Play %d: the ball (%.0f high, speed %.1f) meets %d/%d's capsule %d, factor %.2f\n", tick,
                   static_cast<double>(hit.hit.position.y), static_cast<double>(speedBefore), sideOf(p), p->index,
                   hit.capsule, static_cast<double>(hit.factor));
  Vec3 at = hit.hit.position;
  if (wallsOn()) {
    const FieldGeometry& f = g_fieldGeometry;
    const float zMax = f.halfLength - b.radius - 1.0f, xMax = f.halfWidth - b.radius - 1.0f;
    at.z = std::clamp(at.z, -zMax, zMax);
    at.x = std::clamp(at.x, -xMax, xMax);
  }
  b.livePos = at;
  // He becomes the last to touch it without keeping it.
  BALL_giveToPlayer(p, false);
  BALL_release(p, false);

  if (react) {
    // The ball leaves the body part as it moved (a swinging leg, a head going up), not just the body.
    if (!BALL_deflectOffBody(p, &hit.hit.normal, hit.factor, &hit.surface)) {
      // The body cannot send it anywhere: it runs on, slowed.
      Vec3 v = scale(motionBefore, 0.8f);
      const float len = MATH_sqrt(dot(v, v));
      if (len > speedBefore && len > 0.0f) v = scale(v, speedBefore / len);
      BALL_kickWithVelocity(p, &v, 0.0f, 0.0f, 0, 0);
    } else if (hit.capsule == 4 || hit.capsule == 6) {
      // Off a forearm: a hand ball unless the ball came straight at the body.
      const float toBody = MATH_atan2(body.x - b.prevPos.x, body.z - b.prevPos.z);
      const bool stoppage = SITUATION_getActive() != 0 || (g_aiEngine.matchFlags & AI_MF_STOPPAGE) != 0;
      if (HANDBALL_isHandBallMove(p) && wrapAbs(headingBefore - toBody) >= 1.0f / 12.0f && !stoppage)
        HANDBALL_check(p);
    }
    if (b.velocity.y > 15.0f) {
      // Never popped up steeply off a body.
      const Vec3 v{b.velocity.x, 15.0f, b.velocity.z};
      BALL_kickWithVelocity(p, &v, b.spinSide, 0.0f, 0, 0);
    }
    if (!isKeeper(p)) BALL_setLastKickStyle(0x80);
    const int32_t state = p->actionState.state;
    const float height = at.y;
    if (!isKeeper(p) && bodySpeed(p) < 5.0f && !ACTIONSTATE_isDown(state) && height > 32.0f && speedBefore > 20.0f &&
        wrapAbs(headingBefore - p->actor->heading) <= 0.208333f) {
      knockDown(p);
    } else if (state == ACTIONSTATE_TRAP && height > 16.0f) {
      AiPlayer::SetActionState(p, ACTIONSTATE_FALLEN, true, 10, 0);
    } else if (state == ACTIONSTATE_PLAY && BALL_getSpeed() < 25.0f && !b.holder) {
      AiPlayer::GainBallControl(p, 0);
    }
  }
  for (auto& team : g_records)
    for (BodyContactRecord& r : team) r.lastCapsule = -1;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// The tick's pass

bool CONTACT_updateBallContacts() {
  BallSim& b = g_ballSim;
  const AiEngineState& e = g_aiEngine;
  if ((e.engineFlags & AI_EF_DRILL_PAUSE) || (e.matchFlags & AI_MF_RESERVED40)) return false;
  // Only a ball in play meets bodies: a placed ball waits for its taker's kick.
  if (e.gameState != AI_GS_IN_PLAY && e.gameState != AI_GS_LATE_PLAY) return false;
  if (b.holder && isKeeper(b.holder)) return false;
  if (b.livePos.y > 144.0f || now() < g_bodyContact.suspendUntil) return false;
  AiPlayer* owner = ballOwner();
  for (int32_t team = 0; team < 2; ++team) {
    AiTeam* t = TEAM_get(team);
    if (!t) continue;
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      AiPlayer* p = t->players[i];
      BodyContactRecord* rec = CONTACT_record(p);
      if (!p || !p->actor || !rec) continue;
      const bool keeper = isKeeper(p);
      const int32_t state = p->actionState.state;
      // While somebody carries the ball only the players at a challenge (or in a committed move) meet it.
      if (e.gameState != AI_GS_STOPPAGE && b.holder && !keeper && state != ACTIONSTATE_TACKLE &&
          state != ACTIONSTATE_BLOCK && p->remainingMoveTicks == 0)
        continue;
      if (b.holder == p && !keeper) continue;
      if (rec->touchSerial == b.flightSerial || now() <= rec->touchLockoutTick) continue;
      // Nor does his own kick meet him again in its flight (a shooter's follow-through, a dribbler
      // running after his touch, the ball he just deflected).
      if (b.kicker == p) continue;
      // A player reacting to a ball-contact move lets the ball it poked away go by for a moment.
      if (state == ACTIONSTATE_CONTACT36 && b.flightSerial == CONTACT_getContactKickSerial() && b.flightAge <= 5 &&
          b.livePos.y < 16.0f)
        continue;
      // A receiver whose touch is still ahead is met like anyone else: a ball that reaches his body
      // before his foot does strikes it (a man in TRAP hit above the shins goes down, below).

      if (!keeper) {
        const bool wasCrossing = BALL_willCrossGoalLine() != 0;
        if (!CONTACT_ballContactStep(p, true)) continue;
        fireFor(MEV_BALL_DEFLECTED, p);
        ++g_bodyContact.deflections[team];
        if (opponents(owner, p) && wasCrossing && !BALL_willCrossGoalLine() && e.practiceMode != 4) {
          ++g_bodyContact.blockedShots[sideOf(owner)];
          ++g_bodyContact.blocks[team];
        }
        return true;
      }
      const bool onTarget = opponents(owner, p) && BALL_willEnterGoalArea() && BALL_getSpeed() > 15.0f &&
                            (b.velocity.z > 0.0f) == (b.livePos.z > 0.0f);
      if (!CONTACT_ballContactStep(p, true)) continue;
      const Sequence* seq = currentSequence(p);
      if (state == ACTIONSTATE_FALLEN && seq && seq->category == 18)
        fireFor(onTarget ? MEV_KEEPER_DIVING_SAVE : MEV_KEEPER_DIVE_OFF_TARGET, p);
      else
        fireFor(MEV_KEEPER_TOUCH, p);
      ++g_bodyContact.deflections[team];
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Hand balls

int32_t HANDBALL_limit() { return kMaxHandBalls.Get(); }

bool HANDBALL_isHandBallMove(AiPlayer* p) {
  const Sequence* s = AiPlayer::GetCurrentCannedSequence(p);
  if (!s || s->GetKind() != 1) return false;
  return (s->category == 18 && (s->flags & 0x10u)) || (s->category == 34 && (s->flags & 0x1u));
}

void HANDBALL_check(AiPlayer* p) {
  BodyContactRecord* rec = CONTACT_record(p);
  if (!rec || !p->actor) return;
  if (g_bodyContact.handBalls >= HANDBALL_limit()) return;
  if (g_aiEngine.engineFlags & AI_EF_DRILL_PAUSE) return;  // a cut-scene plays
  if (g_aiEngine.gameState != AI_GS_IN_PLAY && g_aiEngine.gameState != AI_GS_LATE_PLAY) return;
  if (anyHumanOnTeam(p) || now() <= rec->handBallLockoutTick || isKeeper(p)) return;
  switch (p->actionState.state) {
    case ACTIONSTATE_CONTACT34:
    case ACTIONSTATE_CONTACT35:
    case ACTIONSTATE_CONTACT36:
    case ACTIONSTATE_CONTACT37:
    case ACTIONSTATE_TACKLE:
    case ACTIONSTATE_WALL: return;
    default: break;
  }
  const Vec3* at = &p->actor->position;
  if (!FIELD_isOnPitch(at, 0.0f) || GK_inOwnPenaltyArea(p, at)) return;
  rec->handBallLockoutTick = now() + 4;
  FoulRecord f{};
  f.offender = p;
  f.victim = p;
  f.flagB = 1;
  f.kind = FOUL_KIND_HANDBALL;
  MATCHEVENT_fire(MEV_POSSIBLE_FOUL, &f);
  ++g_bodyContact.handBalls;
}

bool ACTIONSTATE_isDown(int32_t state) { return state == ACTIONSTATE_FALLEN || state == ACTIONSTATE_WINDED; }

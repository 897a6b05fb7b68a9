#include "ai/defence/keeper_distribution.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/interface.h"
#include "ai/defence/keeper_internal.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/passing/role_runs.h"
#include "ai/kicks/stoppages/situations.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/mirelin.h"
#include "match/analysis/notify.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/determinism/random.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

Tunable<int32_t> kThrowSpeed{"GOALIE_THROW_SPEED"};
Tunable<int32_t> kOverheadThrowVy{"GOALIE_OVERHEAD_THROW_YV"};
Tunable<int32_t> kHardThrowSpeed{"GOALIE_HARD_THROW_SPEED"};
Tunable<int32_t> kOverheadHardThrowVy{"GOALIE_OVERHEAD_HARD_THROW_YV"};
Tunable<int32_t> kThrowVy{"GOALIE_THROW_YV"};
Tunable<int32_t> kRollSpeed{"GOALIE_ROLL_SPEED"};
Tunable<int32_t> kDropKickSpeed{"GOALIE_DROP_KICK_SPEED"};
Tunable<int32_t> kDropKickVy{"GOALIE_DROP_KICK_YV"};
Tunable<int32_t> kPuntSpeed{"GOALIE_PUNT_SPEED"};
Tunable<int32_t> kPuntVy{"GOALIE_PUNT_YV"};
Tunable<int32_t> kThrowThreshold{"GOALIE_THROW_THRESHOLD"};
Tunable<int32_t> kHardThrowThreshold{"GOALIE_HARD_THROW_THRESHOLD"};
Tunable<int32_t> kTimeBeforeCpuKick{"GOALIE_TIME_BEFORE_CPU_KICK"};
Tunable<int32_t> kTimeBeforeUserKick{"GOALIE_TIME_BEFORE_USER_KICK"};

constexpr float kAreaHalfWidth = 1056.0f, kAreaDepth = 864.0f, kZoneMargin = 128.0f;
// Walked back into his hold zone, he aims this far past its edge: a walk slows to a stop a few units
// short of its target, and one aimed at the edge itself left him just outside, walking for good.
constexpr float kWalkInside = 32.0f;
constexpr int32_t kHoldLimitSeconds = 6;     // the longest a keeper may hold the ball in his hands
constexpr float kFarFromLine = 672.0f;       // further out he throws high or low from the top of his box
constexpr float kPuntNearLine = 600.0f;
constexpr float kPuntTargetDepth = 480.0f;   // a punt aims this far into the other half
constexpr float kOpponentTooNear = 160.0f;
constexpr float kJogPunt = 3.0f;
constexpr float kScaleBelow = 864.0f;        // a release nearer in z than this is slowed
constexpr float kMinReleaseSpeed = 20.0f;
constexpr float kPickUpLong = 2880.0f, kPickUpShort = 720.0f;
constexpr int32_t kCountdownNotice = 10;
constexpr int32_t kFlamboyantWalk = 45;
constexpr int32_t kLostPassFlags = 16388;
// The punt's sidespin: a touch of fade. The flight turns the ball by 0.1526 x spin radians a tick with
// the spin decaying by 0.976 a tick, about 6.4 radians for a spin of 1 in all: a spin of 0.5 turned a
// punt through half a turn and sent it back over his own goal line (half the corners of a match).
// 0.02 bends it by about 7 degrees over its flight.
constexpr float kPuntSideSpin = 0.02f;

const char* const kThrowFwd = "KEEPER_THROW_FWD";
const char* const kThrowHigh = "KEEPER_THROW_HIGH_NO_TRANSLATION";
const char* const kHardThrow = "KEEPER_HARDTHROW_FWD";
const char* const kThrowLowTop = "KEEPER_THROW_FWD_LOW_TOP_OF_BOX";
const char* const kRoll = "KEEPER_ROLL_FWD";
const char* const kTurnThrow = "KEEPER_TURN_RIGHT_THROW_FWD";
const char* const kTurnLeftRoll = "KEEPER_TURN_LEFT_ROLL_FWD";
const char* const kTurnRightRoll = "KEEPER_TURN_RIGHT_ROLL_FWD";
const char* const kPuntStand = "KEEPER_STAND_SIDE_PUNT_FWD_HARD";
const char* const kPuntTop = "KEEPER_STAND_TOP_OF_18_SIDE_PUNT_FWD_HARD";
const char* const kPuntJog = "KEEPER_JOG_PUNT_FWD_HARD";
const char* const kDropToFeet = "KEEPER_DROP_BALL_TO_FEET";

int32_t now() { return g_aiEngine.matchTick; }
const FieldGeometry& field() { return g_fieldGeometry; }
float distXZ(const Vec3& a, const Vec3& b) { return MATH_sqrt(MATH_distSqXZ(&a, &b)); }
float headingXZ(const Vec3& from, const Vec3& to) { return MATH_atan2(to.x - from.x, to.z - from.z); }
Vec3 along(const Vec3& from, float distance, float h) {
  return {from.x + MATH_sin(h) * distance, from.y, from.z + MATH_cos(h) * distance};
}
float random01() { return static_cast<float>(SIMRAND_get()) / 65536.0f; }
// The sign of his own goal line's z.
float goalSign(const AiPlayer* p) { return -AiPlayer::GetAttackDirSign(p); }
bool inPlayStates() {
  const int32_t s = g_aiEngine.gameState;
  return s == AI_GS_LATE_PLAY || s == AI_GS_IN_PLAY || s == AI_GS_SETPIECE_B;
}

Animation::Sequence* clip(const char* name) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  return bank != nullptr ? bank->FindByName(name) : nullptr;
}

bool isHuman(const AiPlayer* p) { return p->controller != nullptr; }

// The plan in the record: the target player as team x 11 + place + 1 (0 none) and the target point.
void storePlan(const AiPlayer* k, const AiPlayer* target, const Vec3& point) {
  int32_t plan[GK_DISTRIBUTION_PLAN] = {};
  plan[0] = target != nullptr && target->team != nullptr ? target->team->index * TEAM_PLAYERS + target->index + 1 : 0;
  std::memcpy(&plan[1], &point.x, 4);
  std::memcpy(&plan[2], &point.y, 4);
  std::memcpy(&plan[3], &point.z, 4);
  plan[4] = 1;
  GK_setDistributionPlan(k, plan);
}
AiPlayer* planPlayer(const AiPlayer* k) {
  return PLAYER_byRef(GK_getDistributionPlan(k)[0]);
}
bool planPoint(const AiPlayer* k, Vec3* out) {
  const int32_t* plan = GK_getDistributionPlan(k);
  std::memcpy(&out->x, &plan[1], 4);
  std::memcpy(&out->y, &plan[2], 4);
  std::memcpy(&out->z, &plan[3], 4);
  return plan[4] != 0;
}

void walkTo(AiPlayer* p, const Vec3& at) {
  AiPlayer::SetMoveTarget(p, &at);
  AiPlayer::SetDesiredSpeed(p, 3.0f);
  ACTION_facePoint(p, &at);
}

// Where he walks to get back into his hold zone: its nearest point, moved kWalkInside further in
// along each edge he lies beyond, so that the walk ends inside.
Vec3 holdZoneWalkPoint(const AiPlayer* k) {
  Vec3 in{};
  KEEPER_holdZonePoint(k, &in);
  const Vec3& at = *k->Position();
  if (in.x != at.x) in.x += in.x > at.x ? kWalkInside : -kWalkInside;
  if (in.z != at.z) in.z += in.z > at.z ? kWalkInside : -kWalkInside;
  return in;
}

// The hold zone bounds where he distributes from, not for how long he holds the ball: once he has
// held it for the limit he distributes from where he stands, as when something keeps him out of it.
bool mustWalkBack(const AiPlayer* k) {
  const int32_t limit = kHoldLimitSeconds * std::max(g_aiEngine.tickRate, 1);
  const bool holding = k->actionState.state == ACTIONSTATE_KEEPER_WITH_BALL;
  return KEEPER_isOutsideHoldZone(k) && !(holding && k->actionState.ticksInState >= limit);
}

// Walks him back into his hold zone with the distribution that waits for it.
void walkBack(AiPlayer* p, int32_t mode) {
  walkTo(p, holdZoneWalkPoint(p));
  GK_setWithBallMode(p, mode);
}

// Plays the distribution move at the heading that brings its facing at the release onto aim, and enters
// the distribution state.
void startMove(AiPlayer* p, Animation::Sequence* move, float aim, bool mirror) {
  Animation::MatchActor* a = ACTION_actor(p);
  float change = 0.0f;
  if (move != nullptr && move->GetKind() == 1)
    change = static_cast<const Animation::CannedSequence*>(move)->GetHeadingChange(
        0.0f, static_cast<float>(KEEPER_releaseTick(move)), mirror);
  if (a != nullptr && move != nullptr)
    a->PlayClip(move, ANGLE_wrap(aim - change), 1.0f, 0.0f, 8.0f, mirror, nullptr, nullptr, 0, 0, 0);
  AiPlayer::SetActionState(p, ACTIONSTATE_KEEPER_DISTRIBUTE, false, static_cast<int32_t>(aim * 1024.0f), 0);
}

// The throw's aim: a human's smoothed stick, else his move direction, else his facing.
float humanAim(const AiPlayer* p) {
  if (PAD_isInputAnalogue(p->controller, 0) && CONTROLLER_getStickMagnitude(p->controller) > 0.0f)
    return CONTROLLER_getSmoothedHeading(p->controller);
  const Vec3& v = p->actor->velocity;
  if (v.x * v.x + v.z * v.z > 0.01f) return MATH_atan2(v.x, v.z);
  return p->actor->heading;
}

// Team-mates (a) and opponents (b) in his half outside his penalty area.
void countInHalf(const AiPlayer* k, int32_t* a, int32_t* b) {
  *a = *b = 0;
  const float s = goalSign(k);
  for (int32_t side = 0; side < 2; ++side) {
    const AiTeam* t = TEAM_get(side);
    for (int32_t i = 0; t != nullptr && i < TEAM_countedPlayers(t); ++i) {
      const AiPlayer* q = t->players[i];
      if (q == nullptr || q == k) continue;
      const float z = q->Position()->z * s;
      if (z > 0.0f && z < field().halfLength - kAreaDepth) ++(t == k->team ? *a : *b);
    }
  }
}

const char* kindName(int32_t kind) {
  if (kind == DISTRIBUTE_PUNT) return "punts";
  if (kind >= DISTRIBUTE_TURN_LEFT_ROLL && kind <= DISTRIBUTE_ROLL) return "rolls";
  if (kind >= DISTRIBUTE_PICK_UP_LONG) return "kicks";
  return "throws";
}

// The release target of a distribution.
Vec3 releaseTarget(AiPlayer* p, int32_t kind) {
  const Vec3& at = *p->Position();
  Vec3 d = at;
  if (isHuman(p)) {
    const AiPlayer* target = planPlayer(p);
    const bool roll = kind >= DISTRIBUTE_TURN_LEFT_ROLL && kind <= DISTRIBUTE_ROLL;
    if (target != nullptr && roll) planPoint(p, &d);
    else if (target != nullptr) d = *target->Position();
    else AiPlayer::GetStickTarget(p, &d);
    if (d.x == at.x && d.z == at.z) d.z = 0.9f * at.z;
  } else if (kind == DISTRIBUTE_PICK_UP_LONG || kind == DISTRIBUTE_PICK_UP_SHORT) {
    float h = p->actor->heading;
    const float attack = AiPlayer::GetAttackDirSign(p) > 0.0f ? 0.0f : 0.5f;
    if (ANGLE_absWrap(attack - h) > 0.125f) h = AIMATH_approachAngle(h, attack, 0.125f);
    d = along(at, kind == DISTRIBUTE_PICK_UP_LONG ? kPickUpLong : kPickUpShort, h);
  } else if (!planPoint(p, &d)) {
    d = {SIMRAND_float(-field().halfWidth * 0.5f, field().halfWidth * 0.5f), 0.0f, 0.0f};
  }
  d.y = 0.0f;
  return d;
}

// The ball leaves his hands at the release event.
void release(AiPlayer* p) {
  const int32_t kind = GK_getDistributionKind(p);
  float speed = 0.0f, vertical = 0.0f;
  KEEPER_releaseSpeeds(kind, static_cast<uint32_t>(SIMRAND_get()), &speed, &vertical);
  const Vec3 d = releaseTarget(p, kind);
  const Vec3 from = *p->Position();
  Vec3 v = KEEPER_releaseVelocity(&from, &d, speed, vertical);
  GK_setHoldingBall(p, 0);
  BALL_release(p, true);
  BALL_setLastKickStyle(30);
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);

  AiPlayer* receiver = nullptr;
  int32_t ticks = 0, flags = 512;
  const Vec3& ball = g_ballSim.livePos;
  if (kind == DISTRIBUTE_PICK_UP_LONG || kind == DISTRIBUTE_PICK_UP_SHORT) {
    const float e = MATH_approxDist2D(d.x - from.x, d.z - from.z);
    ticks = static_cast<int32_t>(kind == DISTRIBUTE_PICK_UP_LONG ? e / 30.0f : e / 20.0f);
    flags = kind == DISTRIBUTE_PICK_UP_LONG ? kLostPassFlags : 8;
    receiver = CHASE_nearestToPoint(p, &d, 0, true);
  } else {
    receiver = g_aiEngine.practiceMode == 0 ? TEAM_findNearestPlayer(&d, p->team->index, 0, nullptr) : nullptr;
    const int32_t extra = kind <= DISTRIBUTE_THROW ? 20 : kind <= 6 ? 10 : kind <= DISTRIBUTE_ROLL ? 0 : 20;
    ticks = BALL_timeForDistanceBetween(&ball, &d, std::max(speed, 1.0f)) + extra;
    flags = kind <= DISTRIBUTE_ROLL ? 512 : kLostPassFlags;
  }
  if (receiver == nullptr) receiver = p;

  MatchEventRecord r{};
  r.player = p;
  r.flags = flags;
  r.side = p->team->index;
  r.position = from;
  r.ballPosition = ball;
  MATCHEVENT_fire(MEV_BALL_STRUCK, &r);
  MATCHEVENT_fire(MEV_KEEPER_DISTRIBUTES, &r);
  CONTACT_suspendBallContacts(3);

  const bool roll = kind >= DISTRIBUTE_TURN_LEFT_ROLL && kind <= DISTRIBUTE_ROLL;
  if (kind == DISTRIBUTE_PUNT) {
    BALL_kickWithVelocity(p, &v, kPuntSideSpin, 0.0f, 0, 0);
  } else if (receiver != p) {
    GK_setDistributionKick(p, kind <= DISTRIBUTE_ROLL ? 1 : 0);
    if (roll) {
      BALL_kickToPointTimed(p, &d, std::max(ticks, 1), 2);
    } else {
      // The throw: a flatter flight than the ball's own, the drag eased while it is launched.
      const float s = distXZ(from, d) / 1920.0f;
      const float h = headingXZ(from, d);
      const float xz = static_cast<float>(kThrowSpeed.Get()) * (s + 1.0f) * 0.45f;
      v = {MATH_sin(h) * xz, (s + 1.0f) * 6.5f, MATH_cos(h) * xz};
      BALL_setPhysicsOverride(g_ballSim.airResistanceY * 0.7f, g_ballSim.airResistanceXZ * 0.25f, g_ballSim.gravity);
      BALL_kickWithVelocity(p, &v, 0.0f, 0.0f, 0, 0);
      BALL_clearPhysicsOverride();
    }
    GK_setDistributionKick(p, 0);
  } else {
    v.y = roll ? 0.0f : 10.0f;
    BALL_kickWithVelocity(p, &v, 0.0f, 0.0f, 0, 0);
  }
  g_aiEngine.designatedReceiver = receiver;
  GK_setLastRelease(p, now(), g_ballSim.flightSerial);
  if (receiver != p) AiPlayer::GainBallControl(receiver, ticks);
  STOPPAGE_playLog(1, "keeper %d/%d %s from %.0f %.0f towards %.0f %.0f", p->team->index, p->index, kindName(kind),
                   from.x, from.z, d.x, d.z);
}

// The ball falls from his hands onto his foot at the move's drop event.
void dropOntoFoot(AiPlayer* p, const Animation::Sequence* move) {
  const Animation::MatchActor* a = ACTION_actor(p);
  const bool mirrored = a != nullptr && a->IsCannedMirrored();
  float distance = 0.0f, heading = 0.0f, height = 0.0f;
  const int32_t ticks = KEEPER_dropKickOffset(move, mirrored, &distance, &heading, &height);
  heading += static_cast<float>(p->actionState.argA) / 1024.0f;
  Vec3 point = along(*p->Position(), distance, ANGLE_wrap(heading));
  point.y = height;
  BALL_release(p, false);
  BALL_launchKick(p, &point, std::max(ticks, 1), 0.0f, p->actionState.argB, false, false);
  GK_setHoldingBall(p, 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Events of the moves

int32_t KEEPER_releaseTick(const Animation::Sequence* move) {
  if (move == nullptr) return 0;
  if (const Animation::SequenceEvent* e = move->FindEvent(12)) return e->tick;
  if (const Animation::SequenceEvent* e = move->FindEvent(1)) return e->tick;
  return 0;
}

int32_t KEEPER_dropTick(const Animation::Sequence* move) {
  if (move == nullptr) return 0;
  if (const Animation::SequenceEvent* e = move->FindEvent(18)) return e->tick;
  const Animation::SequenceEvent* a = move->FindEvent(57);
  const Animation::SequenceEvent* b = move->FindEvent(58);
  return std::max(a != nullptr ? static_cast<int32_t>(a->tick) : 0, b != nullptr ? static_cast<int32_t>(b->tick) : 0);
}

bool KEEPER_hasDropEvent(const Animation::Sequence* move) {
  return move != nullptr && (move->FindEvent(18) != nullptr || move->FindEvent(57) != nullptr ||
                             move->FindEvent(58) != nullptr);
}

int32_t KEEPER_dropKickOffset(const Animation::Sequence* move, bool mirrored, float* outDistance, float* outHeading,
                              float* outHeight) {
  *outDistance = *outHeading = *outHeight = 0.0f;
  const Animation::SequenceEvent* foot = move != nullptr ? move->FindEvent(1) : nullptr;
  if (foot == nullptr) return 0;
  *outHeading = mirrored ? -foot->Float(0) : foot->Float(0);
  *outDistance = static_cast<float>(static_cast<uint16_t>(foot->v[1]));
  *outHeight = static_cast<float>(static_cast<uint16_t>(foot->v[2]));
  return std::max(static_cast<int32_t>(foot->tick) - KEEPER_dropTick(move), 0);
}

// ---------------------------------------------------------------------------------------------------
// Speeds

void KEEPER_releaseSpeeds(int32_t kind, uint32_t r, float* outSpeed, float* outVertical) {
  const auto f = [](const Tunable<int32_t>& t) { return static_cast<float>(t.Get()); };
  const float r3 = static_cast<float>(r % 3), r4 = static_cast<float>(r & 3);
  switch (kind) {
    case 0: case 1: case 2:
      *outSpeed = f(kThrowSpeed) + r3;
      *outVertical = f(kOverheadThrowVy);
      return;
    case 3:
      *outSpeed = f(kHardThrowSpeed) - r3;
      *outVertical = f(kOverheadHardThrowVy);
      return;
    case 7: case 8: case 9:
      *outSpeed = f(kRollSpeed);
      *outVertical = 0.0f;
      return;
    case DISTRIBUTE_DROP_KICK:
      *outSpeed = f(kDropKickSpeed) - r4;
      *outVertical = f(kDropKickVy);
      return;
    case DISTRIBUTE_PUNT:
      *outSpeed = f(kPuntSpeed) + r4;
      *outVertical = f(kPuntVy) + r3;
      return;
    case DISTRIBUTE_PICK_UP_LONG:
      *outSpeed = f(kPuntSpeed);
      *outVertical = f(kPuntVy);
      return;
    case DISTRIBUTE_PICK_UP_SHORT:
      *outSpeed = f(kThrowSpeed);
      *outVertical = f(kOverheadThrowVy);
      return;
    default:
      *outSpeed = f(kThrowSpeed);
      *outVertical = f(kThrowVy);
      return;
  }
}

Vec3 KEEPER_releaseVelocity(const Vec3* from, const Vec3* to, float speed, float vertical) {
  const float dz = std::fabs(from->z - to->z);
  if (dz < kScaleBelow) speed *= dz / kScaleBelow;
  speed = std::max(speed, kMinReleaseSpeed);
  const float h = headingXZ(*from, *to);
  return {MATH_sin(h) * speed, vertical, MATH_cos(h) * speed};
}

// ---------------------------------------------------------------------------------------------------
// The hold zone and the punt's scatter

bool KEEPER_isOutsideHoldZone(const AiPlayer* k) {
  Vec3 in{};
  KEEPER_holdZonePoint(k, &in);
  const Vec3& at = *k->Position();
  return in.x != at.x || in.z != at.z;
}

void KEEPER_holdZonePoint(const AiPlayer* k, Vec3* out) {
  const Vec3& at = *k->Position();
  const float s = goalSign(k), line = s * field().halfLength;
  const float depth = std::clamp((line - at.z) * s, kZoneMargin, kAreaDepth - kZoneMargin);
  const float x = std::clamp(at.x, -(kAreaHalfWidth - kZoneMargin), kAreaHalfWidth - kZoneMargin);
  *out = {x, 0.0f, line - s * depth};
  if ((line - at.z) * s == depth) out->z = at.z;
}

void KEEPER_scatterTarget(AiPlayer* k, Vec3* out, const Vec3* target) {
  const int32_t a = (AiPlayer::GetAttribute(k, 35, false) + AiPlayer::GetAttribute(k, 9, false)) / 2;
  *out = *target;
  if (static_cast<float>(SIMRAND_range(0, 100)) < 20.0f + 0.6f * static_cast<float>(a)) return;
  const float length = distXZ(*k->Position(), *target) * 0.1f;
  const float d = static_cast<float>(SIMRAND_range(0, std::max(100 - a, 0))) / 100.0f * length;
  const float h = static_cast<float>(SIMRAND_range(0, 100)) / 100.0f;
  *out = along(*target, d, h);
}

// ---------------------------------------------------------------------------------------------------
// The choices

void KEEPER_chooseThrow(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return;
  if (GK_bodyBusy(p) || p->actionState.state == ACTIONSTATE_KEEPER_DISTRIBUTE) return;
  if (mustWalkBack(p)) {
    walkBack(p, WITHBALL_THROW);
    return;
  }
  const float threshold = static_cast<float>(kThrowThreshold.Get()) * 16.0f;
  AiPlayer* target = nullptr;
  Vec3 point{};
  const bool practice = g_aiEngine.practiceMode != 0 && p->team->humanCount == 0;
  if (practice) {
    const Vec3 spot{SIMRAND_float(-field().halfWidth * 0.5f, field().halfWidth * 0.5f), 0.0f, p->Position()->z * 0.5f};
    target = TEAM_findNearestPlayer(&spot, p->team->index, 0, nullptr);
    if (target == nullptr) target = p;
    point = *target->Position();
  } else {
    const float aim = isHuman(p) ? humanAim(p) : ANGLE_wrap(p->actor->heading + (random01() - 0.5f) * 0.25f);
    SetPlayRunRecord rec{};
    const bool found = KEEPER_chooseThrowReceiver(p, &rec, aim);
    if (!isHuman(p) && (!found || SIMRAND_range(0, 100) < 50)) {
      KEEPER_choosePunt(p);
      return;
    }
    if (!found) return;
    target = rec.candidate;
    point = rec.runPoint;
  }
  storePlan(p, target, point);
  const Vec3 to = practice || target == nullptr ? point : *target->Position();
  const Vec3& at = *p->Position();
  const float d = practice ? threshold : distXZ(at, to);
  const float aim = headingXZ(at, to);
  const float fromLine = std::fabs(goalSign(p) * field().halfLength - at.z);
  const char* name = nullptr;
  int32_t kind = DISTRIBUTE_THROW;
  bool mirror = false;
  float dx = to.x - at.x;
  if (at.z > 0.0f) dx = -dx;
  const float dz = to.z - at.z;
  if (fromLine > kFarFromLine) {
    kind = d < threshold ? DISTRIBUTE_ROLL : DISTRIBUTE_THROW;
    name = d < threshold ? kThrowLowTop : kThrowHigh;
  } else if (std::fabs(dz) >= std::fabs(dx)) {
    if (d < threshold) {
      kind = DISTRIBUTE_ROLL;
      name = kRoll;
    } else if (d < static_cast<float>(kHardThrowThreshold.Get()) * 16.0f) {
      kind = DISTRIBUTE_THROW;
      name = kThrowFwd;
    } else {
      kind = DISTRIBUTE_HARD_THROW;
      name = kHardThrow;
    }
  } else {
    // A throw or roll to the side turns the way the target lies from his facing, so that the move
    // starts near the way he faces.
    const bool left = ANGLE_wrap(aim - p->actor->heading) > 0.0f;
    if (d < threshold) {
      kind = left ? DISTRIBUTE_TURN_LEFT_ROLL : DISTRIBUTE_TURN_RIGHT_ROLL;
      name = left ? kTurnLeftRoll : kTurnRightRoll;
    } else {
      kind = left ? DISTRIBUTE_TURN_LEFT_THROW : DISTRIBUTE_TURN_RIGHT_THROW;
      name = kTurnThrow;
      mirror = left;
    }
  }
  GK_setDistributionKind(p, kind);
  Animation::Sequence* move = clip(name);
  float heading = aim;
  if (kind >= DISTRIBUTE_TURN_LEFT_ROLL && kind <= DISTRIBUTE_ROLL && target != nullptr && target->actor != nullptr) {
    // A roll goes where the target will be when it arrives.
    const float lead = static_cast<float>(KEEPER_releaseTick(move));
    const Vec3& v = target->actor->velocity;
    Vec3 ahead{to.x + v.x * lead, 0.0f, to.z + v.z * lead};
    storePlan(p, target, ahead);
    heading = headingXZ(at, ahead);
  }
  startMove(p, move, heading, mirror);
}

void KEEPER_choosePunt(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return;
  if (g_aiEngine.practiceMode != 0 && p->team->humanCount == 0) {
    KEEPER_chooseThrow(p);
    return;
  }
  if (mustWalkBack(p)) {
    walkBack(p, WITHBALL_PUNT);
    return;
  }
  if (GK_bodyBusy(p) || p->actionState.state == ACTIONSTATE_KEEPER_DISTRIBUTE) return;
  const Vec3& at = *p->Position();
  const float s = goalSign(p);
  const float targetZ = -kPuntTargetDepth * s;
  Vec3 target{};
  float stick = 0.0f;
  if (isHuman(p) && CONTROLLER_getStickDirection(p->controller, &stick)) {
    // Along his stick, turned forward when it points more sideways than forward, to the line 480 into
    // the other half.
    const float forward = -s;
    const float sx = MATH_sin(stick) * 1000.0f;
    float sz = MATH_cos(stick) * 1000.0f;
    if (sz * forward < std::fabs(sx)) sz = forward * std::fabs(sx);
    if (sz * forward < 16.0f) sz = forward * 16.0f;
    const float t = (targetZ - at.z) / sz;
    target = {at.x + sx * t, 0.0f, targetZ};
    FIELD_clampToPitch(&target);
  } else {
    target = {SIMRAND_float(-field().halfWidth * 0.5f, field().halfWidth * 0.5f), 0.0f, targetZ};
  }
  if (AiPlayer* mate = TEAM_findNearestPlayer(&target, p->team->index, 0, nullptr)) target = *mate->Position();
  target.y = 0.0f;
  Vec3 scattered{};
  KEEPER_scatterTarget(p, &scattered, &target);
  storePlan(p, nullptr, scattered);
  if (!GK_isFlamboyant(p) && p->actionState.ticksInState < kTimeBeforeUserKick.Get()) {
    const AiPlayer* o = PLAYER_findNearestOpponent(p);
    if (o != nullptr && distXZ(*o->Position(), at) < kOpponentTooNear) return;
  }
  GK_setDistributionKind(p, DISTRIBUTE_PUNT);
  const float fromLine = std::fabs(s * field().halfLength - at.z);
  const Animation::MatchActor* a = ACTION_actor(p);
  const float speed = a != nullptr ? a->speed : 0.0f;
  const char* name = fromLine > kPuntNearLine ? kPuntTop : speed > kJogPunt ? kPuntJog : kPuntStand;
  startMove(p, clip(name), headingXZ(at, scattered), AiPlayer::GetPreferredFoot(p) == 1);
}

void KEEPER_dropBallToFeet(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return;
  if (GK_bodyBusy(p) || p->actionState.state != ACTIONSTATE_KEEPER_WITH_BALL || GK_getPickUpFlag(p)) return;
  if (mustWalkBack(p)) {
    walkBack(p, WITHBALL_DROP);
    return;
  }
  Animation::Sequence* move = clip(kDropToFeet);
  const float facing = p->actor->heading;
  Animation::MatchActor* a = ACTION_actor(p);
  if (a != nullptr && move != nullptr) a->PlayClip(move, facing, 1.0f, 0.0f, 8.0f, false, nullptr, nullptr, 0, 0, 0);
  const Animation::SequenceEvent* contact = nullptr;
  float angle = 0.0f, distance = 20.0f, height = 0.0f;
  int32_t contactTick = 1;
  if (move != nullptr && move->FindContactEvent(&contact)) {
    angle = contact->ContactY();
    distance = static_cast<float>(contact->ContactX());
    height = static_cast<float>(contact->ContactZ());
    contactTick = contact->tick;
  }
  const Animation::SequenceEvent* hands = move != nullptr ? move->FindEvent(57) : nullptr;
  if (hands == nullptr && move != nullptr) hands = move->FindEvent(58);
  const int32_t leave = hands != nullptr ? hands->tick : 0;
  Vec3 foot = along(*p->Position(), distance, ANGLE_wrap(facing + angle));
  foot.y = height;
  GK_setReleaseTarget(p, &foot);
  // The ball leaves the hands at the hand event and meets the foot at the contact.
  GK_setReleaseValue(p, std::max(contactTick - leave, 1));
  GK_setPickUpTick(p, now() + leave);
  GK_setPickUpFlag(p, 1);
}

// ---------------------------------------------------------------------------------------------------
// The states

void GK_withBallUpdate(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return;
  if (p != p->team->goalkeeper) {
    // Only the goalkeeper holds the ball in his hands: anybody else put here plays on.
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
    return;
  }
  PlayerActionState& st = p->actionState;
  if (GK_getPickUpFlag(p)) {
    if (now() < GK_getPickUpTick(p)) return;
    GK_setPickUpFlag(p, 0);
    // The drop to his feet falls without the backspin of a steep kick.
    Mirelin& db = Mirelin::Instance();
    const char* key = kAutoBackspinMultiplier.Key();
    float kept = 0.0f;
    const bool had = db.GetFloatIf(key, &kept);
    db.SetFloat(key, 0.0f);
    BALL_release(p, false);
    BALL_launchKick(p, GK_getReleaseTarget(p), GK_getReleaseValue(p), 0.0f, 0, false, false);
    if (had) db.SetFloat(key, kept);
    else db.Remove(key);
    GK_setHoldingBall(p, 0);
    AiPlayer::GainBallControl(p, 0);
    return;
  }
  const bool inHands = g_ballSim.holder == p && (g_ballSim.ballFlags & BALL_BF_HOLD) != 0;
  if (st.ticksInState < 2) {
    GK_setWithBallMode(p, 0);
    if (inHands) KEEPER_settleMoveGroup(p);
  }
  if (const int32_t mode = GK_getWithBallMode(p); mode != 0) {
    GK_setWithBallMode(p, 0);
    if (mode == WITHBALL_PUNT) KEEPER_choosePunt(p);
    else if (mode == WITHBALL_DROP) KEEPER_dropBallToFeet(p);
    else KEEPER_chooseThrow(p);
    if (st.state != ACTIONSTATE_KEEPER_WITH_BALL) return;
  }
  GK_setReadyLevel(p, 0);
  // The ball given into his hands is held as a caught one is.
  if (inHands) GK_setHoldingBall(p, 1);
  if (!GK_isHoldingBall(p)) {
    // The ball at his feet, not in his hands (taken without hands, a back-pass): he plays on with it
    // as any carrier does. Without the ball he goes back to keeping goal.
    if (g_ballSim.holder == p && inPlayStates()) AiPlayer::GainBallControl(p, 0);
    else AiPlayer::SetActionState(p, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
    return;
  }
  if (TEAM_getMatchMode() == 4) {
    KEEPER_dropBallToFeet(p);
    AiPlayer::SetActionState(p, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
    return;
  }
  if (!inPlayStates()) {
    // The ball went dead while he held it: he stands down, keeping it until the restart takes it.
    AiPlayer::SetActionState(p, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
    return;
  }
  if (Animation::MatchActor* a = ACTION_actor(p)) a->wantedFacing = p->Position()->z <= 0.0f ? 0.0f : 0.5f;
  const int32_t ticks = st.ticksInState;
  const float s = goalSign(p), L = field().halfLength;
  if (!isHuman(p)) {
    if (p->team->humanCount > 0) {
      for (int32_t i = 0; i < TEAM_countedPlayers(p->team); ++i) {
        AiPlayer* q = p->team->players[i];
        if (q != nullptr && q != p && q->controller != nullptr) {
          CONTROL_switchPlayer(q, p, false, 0, 0);
          break;
        }
      }
    }
    if (ticks >= kTimeBeforeCpuKick.Get() && !GK_bodyBusy(p)) {
      int32_t a = 0, b = 0;
      countInHalf(p, &a, &b);
      if (a + b > 0 && static_cast<int32_t>(SIMRAND_get() % static_cast<uint32_t>(a + b)) < a) KEEPER_chooseThrow(p);
      else KEEPER_choosePunt(p);
      return;
    }
    if (GK_isFlamboyant(p) && ticks >= kFlamboyantWalk) {
      const Vec3 edge{p->Position()->x, 0.0f, s * (L - kAreaDepth + 192.0f)};
      AiPlayer::SetMoveTarget(p, &edge);
      AiPlayer::SetDesiredSpeed(p, 3.0f);
    } else {
      AiPlayer::SetMoveTarget(p, p->Position());
      AiPlayer::SetDesiredSpeed(p, 0.0f);
    }
    return;
  }
  // A human keeper walks with the ball inside his box until he distributes it.
  Vec3 target{};
  AiPlayer::GetStickTarget(p, &target);
  target.x = std::clamp(target.x, -928.0f, 928.0f);
  target.z = s * std::clamp(target.z * s, L - 736.0f, L - 128.0f);
  target.y = 0.0f;
  const float az = std::fabs(p->Position()->z), ax = std::fabs(p->Position()->x);
  float speed = 7.0f;
  if (az < L - 672.0f || az > L - 192.0f || ax > 864.0f) {
    speed = 3.0f;
    KEEPER_steerMoveGroup(p);
  }
  if (KEEPER_isOutsideHoldZone(p)) {
    target = holdZoneWalkPoint(p);
    ACTION_facePoint(p, &target);
  }
  const int32_t limit = kTimeBeforeUserKick.Get();
  if (GK_bodyBusy(p) || ticks <= limit) {
    const int32_t rate = std::max(g_aiEngine.tickRate, 1);
    const int32_t values[4] = {std::clamp((limit - ticks) / rate, 0, 5), 0, 0, 0};
    NOTIFY_add(p, kCountdownNotice, 1, values);
    AiPlayer::SetMoveTarget(p, &target);
    AiPlayer::SetDesiredSpeed(p, speed);
    return;
  }
  KEEPER_choosePunt(p);
}

void GK_distributeUpdate(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return;
  const Animation::MatchActor* a = ACTION_actor(p);
  const Animation::Sequence* move = a != nullptr ? a->GetCurrentSequence() : nullptr;
  if (move == nullptr || move->GetKind() != 1) {
    // Without the move (no bank, or it has ended) the ball still goes: at once, else he plays on.
    if (GK_isHoldingBall(p) && g_ballSim.holder == p) release(p);
    else AiPlayer::SetActionState(p, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
    return;
  }
  if (!inPlayStates()) {
    AiPlayer::SetActionState(p, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
    return;
  }
  const int32_t ticks = p->actionState.ticksInState;
  if (KEEPER_hasDropEvent(move) && ticks == KEEPER_dropTick(move) && GK_isHoldingBall(p)) dropOntoFoot(p, move);
  if (ticks == KEEPER_releaseTick(move)) release(p);
}

int32_t KEEPER_getDistributionStep(const AiPlayer* p) {
  return p != nullptr && p->actionState.state == ACTIONSTATE_KEEPER_DISTRIBUTE ? 2 : 0;
}

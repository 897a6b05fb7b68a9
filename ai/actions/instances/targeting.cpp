// The run onto the ball: the meeting point kept up to date, the through-pass run and the normal run.
#include "ai/actions/instances/targeting.h"

#include <algorithm>
#include <cmath>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/receive_runs.h"
#include "ai/defence/interface.h"
#include "animation/state_record.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/players/players.h"

namespace {

// Steers a player's body to the point where he meets the ball, one Advance at a time. Each Advance
// refreshes the shared plan (target, timeToTarget, runTime), then takes either the run along a
// through pass or the normal run to the target. Both end in Drive, which passes facing, travel,
// speed and phase to the inner move-group instance and moves the root. Start must come before the
// first Advance, because it seeds the root position and the first plan. Sampling, phase, time and
// handles are forwarded to the inner instance when there is one.
const size_t g_blockSize = Animation::SEQ_registerInstanceSize(sizeof(PlayerTargeting));

float wrap(float a) { return ANGLE_wrap(a); }
float now() { return static_cast<float>(g_aiEngine.matchTick); }
// The x difference goes first, so heading 0 points along +Z, matching the sine for x and cosine
// for z in Drive.
float headingTo(const Vec3& a, const Vec3& b) { return MATH_atan2(b.x - a.x, b.z - a.z); }
float distXZ(const Vec3& a, const Vec3& b) { return MATH_sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z)); }
float ballSpeed() { return BALL_getSpeed(); }
float ballHeight() { return std::max(g_ballSim.livePos.y, BALL_getPeakHeight()); }
bool isKeeper(const AiPlayer* p) { return p != nullptr && p->role == 0; }

// The player's own running group (the body may be walking with another).
Animation::MoveGroupSequence* groupOf(const AiPlayer* p) {
  if (p == nullptr || p->actor == nullptr) return nullptr;
  Animation::Sequence* s = ACTION_groupOf(p->phaseMoveGroup);
  // The kind test guards the static cast; any other kind gives null, and the run then works
  // without a group.
  return s != nullptr && s->GetKind() == 6 ? static_cast<Animation::MoveGroupSequence*>(s) : nullptr;
}

// The goal line the player attacks (z) and the centre of that goal.
float attackedGoalZ(const AiPlayer* p) { return AiPlayer::GetAttackDirSign(p) * g_fieldGeometry.halfLength; }

}  // namespace

// A keeper starts with an approach offset of 10, below the threshold of 16 in UpdateMeeting, so
// the landing point of the ball can still change it. The 80 of the others skips that step.
PlayerTargeting::PlayerTargeting(AiPlayer* p, float v, float heading, float moveValue, uint32_t value, int32_t tick)
    : player(p),
      speed(v),
      bankValue(value),
      moveGroup(groupOf(p)),
      runHeading(heading),
      heldHeading(heading),
      approachOffset(isKeeper(p) ? 10.0f : 80.0f),
      targetTick(static_cast<float>(tick)),
      ballSerial(g_ballSim.flightSerial) {
  (void)g_blockSize;
  // The inner instance is made only when there is a group. Drive depends on this pairing, since it
  // uses moveGroup whenever it has an inner instance.
  if (moveGroup != nullptr) Animation::SEQ_makeInstance<DrivenMoveGroupInstance>(&inner, moveGroup, heading, v, moveValue);
}

PlayerTargeting::~PlayerTargeting() = default;

uint32_t PlayerTargeting::StaticTypeId() {
  static const uint32_t id = Animation::SEQ_typeHash("PlayerTargeting");
  return id;
}

PlayerTargeting* TARGETING_asInstance(Animation::SequenceInstance* instance) {
  return instance != nullptr && instance->TypeId() == PlayerTargeting::StaticTypeId()
             ? static_cast<PlayerTargeting*>(instance)
             : nullptr;
}

void PlayerTargeting::SetSpeed(float v) {
  // This caps the limit for running straight ahead; Drive caps the speed again for the actual
  // angle between facing and travel.
  speedLimit = moveGroup != nullptr ? std::min(v, moveGroup->GetMaxSpeed(0.0f)) : v;
}

void PlayerTargeting::FaceBall() {
  if (approachOffset >= 16.0f && speed == 0.0f && runTime == 8.0f && timeToTarget > 18.0f) approachOffset = 96.0f;
}

void PlayerTargeting::Start(const float rootState[3], float heading) {
  advanceCount = 0;
  SequenceInstance::SetRootState(rootState);
  m_heading = heading;
  runHeading = wrap(heading + heldHeading);
  const int32_t d = static_cast<int32_t>(targetTick - now());
  // With targetTick 130 at tick 100, d is 30 and the target is where the ball will be 30 ticks on.
  // A tick already due leaves kNoTime, which keeps UpdateMeeting from treating the plan as an old
  // one worth saving.
  if (d < 1) {
    timeToTarget = kNoTime;
    target = {0.0f, 0.0f, 0.0f};
  } else {
    BALL_getFuturePos(d, true, &target);
    scheduleInBlock = 0;
    timeToTarget = static_cast<float>(d);
  }
  previousTime = timeToTarget;
  if (inner) inner->Start(rootState, heading);
}

// Works in two stages: a fixed meeting at targetTick is kept while the same flight lasts and the
// player can make it, and otherwise the intercept solver runs on every advance. Clearing
// targetTick makes the solver take over within the same call.
void PlayerTargeting::UpdateMeeting() {
  const Vec3 root{m_rootState[0], 0.0f, m_rootState[2]};
  if (targetTick > 0.0f && now() <= targetTick) {
    if (g_ballSim.flightSerial == ballSerial) {
      // The last 16 units are not counted as running distance. For targetTick 130 at tick 100, a
      // reach of 28 keeps the meeting and a reach of 31 drops it.
      const float reach = CHASE_timeToReach(player, std::max(distXZ(root, target) - 16.0f, 0.0f),
                                            headingTo(root, target), speedLimit);
      if (now() + reach > targetTick) {
        targetTick = 0.0f;  // it can no longer be made: the solver takes over
      } else {
        runTime = reach;
        timeToTarget = targetTick - now();
      }
    } else {
      ballSerial = g_ballSim.flightSerial;
      targetTick = 0.0f;  // a new kick: the fixed meeting is off at once
    }
  }
  if (targetTick > 0.0f && now() <= targetTick) return;

  // The plan of the last advance, a tick nearer, stays when the player can still make it.
  const float oldTime = timeToTarget - 1.0f, oldRun = runTime;
  Vec3 oldTarget = target;
  bool oldValid = false;
  // These tests keep out a negative look-ahead, the plan made by Start and the kNoTime marker. The
  // old target is then read again from the ball's path, so it follows the ball.
  if (oldTime >= 0.0f && advanceCount > 1 && timeToTarget < kNoTime) {
    BALL_getFuturePos(static_cast<int32_t>(oldTime), true, &oldTarget);
    oldValid = CHASE_timeToReach(player, std::max(distXZ(root, oldTarget) - 16.0f, 0.0f), headingTo(root, oldTarget),
                                 speedLimit) <= oldTime;
  }
  // Each value assigned here is at least 16, so the first choice made closes this block for later
  // advances.
  if (approachOffset < 16.0f && player != nullptr) {
    const Vec3* landing = BALL_getLandingPos(0);
    const Vec3 l = landing != nullptr ? *landing : g_ballSim.livePos;
    const int32_t own = player->team != nullptr ? player->team->side : 0;
    if (FIELD_inTeamPenaltyArea(own, &l, 0.0f)) {
      // The smaller offset needs a landing point more than 192 units nearer the halfway line than
      // the player is.
      approachOffset = std::fabs(l.z) + 192.0f < std::fabs(root.z) ? 16.0f : 72.0f;
    } else if (FIELD_inTeamPenaltyArea(1 - own, &l, 0.0f)) {
      approachOffset = 72.0f;
    }
    if (ballHeight() > 288.0f) approachOffset = 72.0f;
  }
  CHASE_interceptBall(player, speedLimit, approachOffset, &target, &timeToTarget, &runTime, false, &previousTime);
  scheduleInBlock = timeToTarget != previousTime ? 1 : 0;
  // Only a later meeting is refused, which stops the plan slipping back from tick to tick. If the
  // old plan has 29 ticks left, a new 31 is dropped but a new 27 is taken.
  if (advanceCount > 1 && oldValid && timeToTarget > oldTime) {
    timeToTarget = oldTime;
    runTime = oldRun;
    target = oldTarget;
  }
  ballSerial = g_ballSim.flightSerial;
}

// On false, outProjection is left unwritten. Advance asks again every time, so a run can change
// kind in mid-flight.
bool PlayerTargeting::IsThroughPassRun(float* outProjection) const {
  // The receiver is the one the pass record of this flight names (the kick type reads 0 once another
  // flight has begun); the engine's designated receiver is a restart's, and names nobody in open play.
  const int32_t kind = BALL_getFlightKickType();
  if ((kind != 2 && kind != 4) || player == nullptr || g_ballSim.recordedReceiver != player || isKeeper(player))
    return false;
  const Vec3& o = g_ballSim.ring.launchPos;
  const Vec3& b = g_ballSim.livePos;
  const Vec3 root{m_rootState[0], 0.0f, m_rootState[2]};
  const float goalZ = attackedGoalZ(player);
  const float travel = headingTo(g_ballSim.prevPos, b);
  if (std::fabs(wrap(travel - headingTo(b, Vec3{0.0f, 0.0f, goalZ}))) >= 0.25f) return false;
  const float lx = b.x - o.x, lz = b.z - o.z, len2 = lx * lx + lz * lz;
  // A ball still at its launch point gives no line to project on, and the next step would divide
  // by zero.
  if (len2 <= 0.0f) return false;
  // The projection is 0 at the launch point and 1 at the ball, so 1 or more means the player is
  // level with it or ahead. With the launch at z 0, the ball at 400 and the player at 600 on the
  // same line, u is 1.5.
  const float u = ((root.x - o.x) * lx + (root.z - o.z) * lz) / len2;
  const Vec3 onLine{o.x + lx * u, 0.0f, o.z + lz * u};
  if (u < 1.0f || distXZ(root, onLine) > 160.0f || ballSpeed() < 8.0f) return false;
  if (std::fabs(goalZ - root.z) < 576.0f || std::fabs(goalZ - b.z) < 720.0f) return false;
  Vec3 ahead{};
  BALL_getFuturePos(40, true, &ahead);
  if (!FIELD_isOnPitch(&ahead, 0.0f)) return false;
  *outProjection = u;
  return true;
}

void PlayerTargeting::ThroughPassRun(float u) {
  const Vec3& o = g_ballSim.ring.launchPos;
  const Vec3& b = g_ballSim.livePos;
  const Vec3 root{m_rootState[0], 0.0f, m_rootState[2]};
  const Vec3 onLine{o.x + (b.x - o.x) * u, 0.0f, o.z + (b.z - o.z) * u};
  const float travel = headingTo(o, b);
  // At 48 units off the line o1 is -0.5 and the offset -0.25 turn; at 144 units they are 0.5 and
  // 0.0625.
  const float o1 = std::clamp((distXZ(root, onLine) - 96.0f) / 96.0f, -1.0f, 1.0f);
  float offset = o1 >= 0.0f ? o1 * 0.125f : -(1.0f - o1) / 6.0f;
  // Signed to the side of the pass he is on.
  const float cross = (b.x - o.x) * (root.z - o.z) - (b.z - o.z) * (root.x - o.x);
  if (cross > 0.0f) offset = -offset;
  // Closes a fifth of the gap per advance; wrapping the difference makes him turn the short way
  // round.
  runHeading = wrap(runHeading + 0.2f * wrap(travel + offset - runHeading));
  const float v = ballSpeed();
  float want;
  if (std::fabs(wrap(headingTo(root, b) - m_heading)) < 1.0f / 6.0f) {
    want = v;
  } else {
    const float d = distXZ(root, b) - 96.0f;
    if (d > 320.0f) {
      want = 6.0f;
    } else {
      // At ball speed 20 and d 80 the factor clamps to 1, and the next line cuts 20 to 18. At
      // speed 11 and d 160 the result is 5.5, which is raised to 6.
      want = v * std::clamp((320.0f - d) / 320.0f * v / 11.0f, 0.0f, 1.0f);
      want = want < 6.0f ? 6.0f : std::min(want, 0.9f * v);
    }
  }
  want = std::min(want, speedLimit);
  atSpeedLimit = speedLimit - speed <= 0.01f ? 1 : 0;
  speed = std::max(speed + std::clamp(want - speed, -0.8f, 0.8f), 0.0f);
  const Vec3 ahead{root.x + MATH_sin(travel) * 480.0f, 0.0f, root.z + MATH_cos(travel) * 480.0f};
  if (player != nullptr && player->actor != nullptr) BODY_setMoveTarget(player->actor, &ahead, want < 1.0f ? 1 : 0);
  m_heading = AIMATH_approachAngle(m_heading, runHeading, 0.02f);
  Drive(1.0f, want);
}

void PlayerTargeting::NormalRun(float dt) {
  // Below 1.6 he may take up any heading at once; above it he turns at most 0.015 turn (5.4
  // degrees) per advance.
  const float maxTurn = speed < 1.6f ? 1.0f : 0.015f;
  const Vec3 root{m_rootState[0], 0.0f, m_rootState[2]};
  const float before = runHeading;
  float want = speedLimit;
  bool stopping = false;
  if (holdHeading) {
    runHeading = AIMATH_approachAngle(runHeading, heldHeading, maxTurn);
  } else {
    float dir = headingTo(root, target);
    const float dist = distXZ(root, target);
    if (sprint && ballSpeed() < 10.0f && dist < 400.0f && player != nullptr) {
      if (dist <= 96.0f) {
        // This lowers the member itself, so the limit of 5 carries over to later advances.
        speedLimit = 5.0f;
      } else {
        // A curved run that meets the ball facing the goal.
        const Vec3 goal{0.0f, 0.0f, attackedGoalZ(player)};
        const float toGoal = headingTo(target, goal);
        if (std::fabs(wrap(toGoal - dir)) > 1.0f / 18.0f)
          dir = headingTo(root, Vec3{target.x + MATH_sin(toGoal) * 0.45f * dist, 0.0f,
                                     target.z + MATH_cos(toGoal) * 0.45f * dist});
      }
      want = speedLimit;
    }
    runHeading = AIMATH_approachAngle(runHeading, dir, maxTurn);
    const float err = wrap(runHeading - dir);
    const bool onTime = std::fabs(timeToTarget - runTime) < 2.0f;
    const bool brake = (!onTime && ballHeight() > 16.0f && dist > 160.0f && advanceCount > 5) ||
                       (ballSpeed() < 10.0f && timeToTarget < 8.1f && runTime < 8.1f && speed > 4.0f && speed < 7.1f);
    brakeToTarget = brake ? 1 : 0;
    if (brake) {
      const int32_t style = player != nullptr ? AiPlayer::GetMoveStyle(player) : 0;
      float room;
      if (style == 1) {
        room = dist - 20.0f;
      } else if (style >= 2) {
        room = dist - 40.0f;
      } else {
        // The margin grows with speed: 40 units at speed 3 or less, 70 at 6 and 100 from 9 up.
        room = dist - (40.0f + 60.0f * std::clamp((speed - 3.0f) / 6.0f, 0.0f, 1.0f));
      }
      const float e = TRAP_solveRunSpeed(speed, std::max(room, 0.0f), timeToTarget - 8.0f);
      // Low solutions are raised by 2 but not beyond 7: 4 becomes 6, 6 becomes 7, and 9 stays 9.
      want = e < 7.0f ? std::min(e + 2.0f, 7.0f) : e;
    }
    const float k = 2.5f * speed;
    // k is the number of advances needed to stop at 0.4 each, so the sum is the stopping distance
    // plus one tick of travel: at speed 8, k is 20 and the distance 88. The 2.5 and 0.2 must
    // change with the 0.4 clamp below. A heading error above 35 degrees also stops him, and once
    // slow he can turn freely.
    if ((!onTime && dist < speed + speed * k - k * k * 0.2f) || dist < 16.0f || std::fabs(err) > 0.0972f) {
      want = 0.0f;
      stopping = true;
    }
    const float toBall = headingTo(root, g_ballSim.livePos);
    // Undoes this advance's turn when little running time is left for the turn to the ball. With
    // the ball a quarter turn off his facing, the threshold is 22.5 ticks.
    if (!onTime && runTime < std::fabs(wrap(toBall - m_heading)) * 50.0f + 10.0f) runHeading = before;
    if (std::fabs(wrap(runHeading - m_heading)) > 0.3889f &&
        (distXZ(root, g_ballSim.livePos) < 64.0f || timeToTarget < 20.0f))
      want = std::min(want, 5.0f);
  }
  atSpeedLimit = speedLimit - speed <= 0.01f ? 1 : 0;
  speed = std::max(speed + std::clamp(want - speed, -0.4f, 0.4f), 0.0f);
  const float face = speed < 4.63f || stopping ? headingTo(root, g_ballSim.livePos) : runHeading;
  m_heading = AIMATH_approachAngle(m_heading, face, 0.02f);
  if (player != nullptr && player->actor != nullptr) BODY_setMoveTarget(player->actor, &target, want < 1.0f ? 1 : 0);
  Drive(dt, want);
}

// The second argument is ignored; speed has already been stepped by the caller. The cap for the
// current turn is written back to speed, so the next advance starts from it.
void PlayerTargeting::Drive(float dt, float) {
  if (Animation::MoveGroupInstance* g = Inner()) {
    const float turn = wrap(m_heading - runHeading);
    speed = std::min(speed, moveGroup->GetMaxSpeed(turn));
    g->SetFacing(m_heading);
    const float travel = g->TravelDirection();
    g->SetTravelDirection(wrap(travel + 0.2f * wrap(runHeading - travel)));
    g->SetSpeed(speed);
    float phase = g->Phase() + moveGroup->GetCycleRate(turn, speed) * dt;
    // Subtracting the floor keeps the phase within one cycle, from 0 up to 1.
    phase -= std::floor(phase);
    g->SetPhase(phase);
  }
  // The root moves along runHeading even without an inner instance, while the group's travel
  // direction only eases towards that heading.
  m_rootState[0] += MATH_sin(runHeading) * speed * dt;
  m_rootState[2] += MATH_cos(runHeading) * speed * dt;
}

void PlayerTargeting::Advance(float dt) {
  // Counted first, so the first advance sees 1 and the tests for more than 1 skip the plan
  // comparison.
  ++advanceCount;
  if (inner) inner->Advance(dt);
  // Must precede the choice of run, as NormalRun steers by the target and times set here.
  UpdateMeeting();
  float u = 0.0f;
  if (IsThroughPassRun(&u)) {
    ThroughPassRun(u);
  } else {
    NormalRun(dt);
  }
}

void PlayerTargeting::Successor(Animation::InstanceRef* out) {
  // Cleared first, so the caller gets an empty reference when there is no group. Otherwise the
  // successor takes the travel relative to the facing, with the current speed and phase, so the
  // stride carries on.
  out->Reset();
  if (moveGroup != nullptr)
    Animation::SEQ_makeInstance<Animation::MoveGroupInstance>(out, moveGroup, wrap(runHeading - m_heading), speed,
                                                              Phase());
}

void PlayerTargeting::Sample(Animation::PoseHandle* poseHandle, Animation::ActorAnimHandleList* handleCache,
                             int32_t flags) {
  if (inner) inner->Sample(poseHandle, handleCache, flags);
}

float PlayerTargeting::Phase() const { return inner ? inner->Phase() : 0.0f; }
float PlayerTargeting::GetTime() const { return inner ? inner->GetTime() : 0.0f; }

bool PlayerTargeting::GetHandles(uint32_t* primary, uint32_t* secondary) const {
  return inner ? inner->GetHandles(primary, secondary) : false;
}

void PlayerTargeting::WriteState(uint8_t** cursor, int32_t* byteCount) {
  if (inner) inner->WriteState(cursor, byteCount);
}

bool PlayerTargeting::UsesBank(const Animation::SequenceBank* b) const {
  return moveGroup != nullptr && moveGroup->GetBank() == b;
}

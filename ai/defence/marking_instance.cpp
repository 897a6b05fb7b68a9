// The marking instance: the per-step flow (timers, modes, target analysis, guard point and side flags,
// behaviour choice, move-group choice, clip switches and steering, pitch limit) and its behaviours.
#include "ai/defence/marking_instance.h"

#include <algorithm>
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/moves/sequence_data.h"
#include "ai/actions/moves/turn_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/block_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/chase.h"
#include "ai/defence/interface.h"
#include "ai/actions/moves/press.h"
#include "ai/actions/instances/dribble_instance.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/move_group.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/system/tunable.h"
#include "match/analysis/difficulty.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

using Animation::InstanceRef;

namespace {

// Initialised for its side effect: the call registers the type's size during static
// initialisation. The value itself is only named once, by the void cast in the constructor.
const size_t kMarkingSize = Animation::SEQ_registerInstanceSize(sizeof(MarkingInstance));
// The slots stay null until MARKING_buildDataSets fills them. interceptWithClip searches slots 0
// and 1, and a null slot simply yields no interception.
SequenceDataSet* g_sets[3] = {nullptr, nullptr, nullptr};

// Headings here are fractions of a full turn, so 0.3056 is about 110 degrees to either side. It is
// the widest angle, seen from the target, at which the defender still counts as being on the
// ball's side of him.
constexpr float kFacingTarget = 0.3056f;

int32_t now() { return g_aiEngine.matchTick; }
const Vec3& ball() { return g_ballSim.livePos; }
// pos() and many calls below go through actor and team without a check, so this test has to come
// before them for a player who may be missing.
bool usable(const AiPlayer* p) { return p != nullptr && p->team != nullptr && p->actor != nullptr; }
const Vec3& pos(const AiPlayer* p) { return p->actor->position; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
float headingTo(const Vec3& from, const Vec3& to) { return ANGLE_headingXZ(&from, &to); }
float absWrap(float a) { return std::fabs(ANGLE_wrap(a)); }
float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
float lengthXZ(const Vec3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }
// Found as the point at that heading from the origin, so the result serves as a velocity (length
// per tick) as well as an offset.
Vec3 along(float heading, float length) {
  Vec3 o{0.0f, 0.0f, 0.0f}, out;
  MATH_pointAtHeading(&o, length, heading, &out);
  return out;
}
// The ball's velocity and speed as the marker reads them. A ball held at its holder's feet is put there
// afresh every tick, and a ball put in place has no velocity of its own: it moves with him, at his.
// Read as the ball's own, a carrier running at goal with the ball at his feet was a standing target, and
// his marker made for where the ball stood at the pace of his pursuit alone.
bool heldAtFeet() {
  const BallSim& b = g_ballSim;
  // Both signs are needed: the placed flag alone would also match a ball that already has a
  // horizontal velocity, and that velocity must then be used as it is.
  return usable(b.holder) && (b.ballFlags & BALL_BF_PLACED) != 0 && b.velocity.x == 0.0f && b.velocity.z == 0.0f;
}
Vec3 ballVelocity() { return heldAtFeet() ? PLAYER_bodyVelocity(g_ballSim.holder) : g_ballSim.velocity; }
float ballSpeed() { return heldAtFeet() ? PLAYER_bodySpeed(g_ballSim.holder) : BALL_getSpeed(); }
// The pitch's centre is the origin and the goals lie on the z axis. A player whose attack sign is
// +1 defends the goal at -halfLength and attacks the one at +halfLength; only the sign differs
// between these two helpers.
Vec3 ownGoalOf(const AiPlayer* p) { return {0.0f, 0.0f, -AiPlayer::GetAttackDirSign(p) * g_fieldGeometry.halfLength}; }
Vec3 attackedGoalOf(const AiPlayer* p) { return {0.0f, 0.0f, AiPlayer::GetAttackDirSign(p) * g_fieldGeometry.halfLength}; }

// Whether the holder's body plays a dribble instance whose current touch is under way (the tick strictly
// between the touch's start and its contact); *outPoint and *outTouchTick then give the touch.
bool inDribbleTouchWindow(const AiPlayer* holder, Vec3* outPoint, int32_t* outTouchTick) {
  Animation::MatchActor* a = ACTION_actor(holder);
  Animation::SequenceInstance* i = a != nullptr ? a->Pending().Get() : nullptr;
  // The type id is compared before the static_cast below, since the pending instance can be of
  // another kind.
  if (i == nullptr || i->TypeId() != DribbleInstance::StaticTypeId()) return false;
  int32_t from = 0, touch = 0;
  Vec3 point{};
  static_cast<DribbleInstance*>(i)->GetTouchWindow(&from, &touch, &point);
  // Both ends are excluded. With a start at tick 100 and a contact at 108, ticks 101 to 107 count,
  // so a caller who subtracts the current tick from the touch tick gets at least 1.
  if (!(from < now() && now() < touch)) return false;
  if (outPoint) *outPoint = point;
  if (outTouchTick) *outTouchTick = touch;
  return true;
}

// Kind 6 is what makes the cast valid. Any other sequence, or none, comes back as null, and
// callers then keep or fall back to another group.
Animation::MoveGroupSequence* groupOf(uint16_t index) {
  Animation::Sequence* s = ACTION_groupOf(index);
  return s != nullptr && s->GetKind() == 6 ? static_cast<Animation::MoveGroupSequence*>(s) : nullptr;
}

}  // namespace

// The steps of the instance that need its fields; kept out of the header.
struct MarkingAccess {
  static void analyseModes(MarkingInstance& m);
  static void analyseTarget(MarkingInstance& m);
  static Vec3 sidePoint(MarkingInstance& m, const AiPlayer* t, float h);
  static void guardAndSides(MarkingInstance& m);
  static void chooseBehaviour(MarkingInstance& m);
  static void closeDown(MarkingInstance& m);
  static void padMarking(MarkingInstance& m, bool contain);
  static void computerMarking(MarkingInstance& m);
  static bool interceptionTarget(MarkingInstance& m, float* speed, float* heading, float* look);
  static float markingVelocity(MarkingInstance& m);
  static void shieldCheck(MarkingInstance& m);
  static void pitchLimit(MarkingInstance& m);
  static void chooseMoveGroup(MarkingInstance& m);
  static void steer(MarkingInstance& m, float dt);
  static bool pathCrossesDefender(const MarkingInstance& m);
  static void padPulse(MarkingInstance& m);
  static bool nobodyBetween(const MarkingInstance& m, const AiPlayer* carrier);
  static void pressMarking(MarkingInstance& m);
  static void looseBallChase(MarkingInstance& m);
  static void holderPath(MarkingInstance& m, AiPlayer* holder, Vec3* start, float* heading, float* lead);
  static void pressApproach(MarkingInstance& m, AiPlayer* holder);
  static bool interceptWithClip(MarkingInstance& m, int32_t table);
  static void padSteer(MarkingInstance& m, bool strafe);
  static void playPending(MarkingInstance& m, Animation::Sequence* clip, float heading);
};

// ---------------------------------------------------------------------------------------------------
// Construction and the instance's own operations

MarkingInstance::MarkingInstance(AiPlayer* defender, float moveHeading, float speed, float moveGroupParameter,
                                 uint32_t handle)
    : m_defender(defender),
      m_handle(handle),
      m_moveGroupParameter(moveGroupParameter),
      m_currentSpeed(speed),
      m_clipHeading(moveHeading) {
  (void)kMarkingSize;
  // An unusable defender leaves the channel and the move group empty. That is why the methods
  // below test m_channel and m_moveGroup before using them.
  if (!usable(defender)) return;
  m_rating = AiPlayer::GetAttributeRating(defender, 10);
  // The same 448 limit as in chooseMoveGroup, but measured to the ball, because no target has been
  // analysed yet.
  m_moveGroup = distXZ(ball(), pos(defender)) < 448.0f ? groupOf(g_moveGroups.marking[0]) : groupOf(defender->phaseMoveGroup);
  // The marking group can be missing or of the wrong kind; the defender's phase group then stands
  // in, even close to the ball.
  if (m_moveGroup == nullptr) m_moveGroup = groupOf(defender->phaseMoveGroup);
  Animation::MatchActor* a = ACTION_actor(defender);
  Animation::SEQ_makeInstance<Animation::SequenceChannel>(&m_channel, a != nullptr ? a->Context() : nullptr);
  // sidePoint may look several entries back, so the whole history starts at the ball and the first
  // steps do not read unset positions.
  for (Vec3& h : m_history) h = ball();
  // Press marking needs both the tunable and a human controller at construction. analyseModes
  // clears it when automatic control is forced, and no step here turns it on again.
  m_pressMarking = kPressMarking.Get() == 1 && defender->controller != nullptr ? 1 : 0;
  m_hadHumanController = defender->controller != nullptr ? 1 : 0;
  m_ballEventOffset = 0;
  m_lastContactTick = defender->contact.lastReactionTick;
}

MarkingInstance::~MarkingInstance() {
  m_pendingClip.Reset();
  m_moveGroupInstance.Reset();
  m_channel.Reset();
}

uint32_t MarkingInstance::StaticTypeId() {
  static const uint32_t id = Animation::SEQ_typeHash("MarkingInstance");
  return id;
}

// Gives null for a null player, for one without an actor or a pending instance, and for one
// playing another kind of instance. Callers can therefore ask it about any player and test the
// result.
MarkingInstance* MarkingInstance::Of(const AiPlayer* p) {
  Animation::MatchActor* a = p != nullptr ? ACTION_actor(p) : nullptr;
  Animation::SequenceInstance* i = a != nullptr ? a->Pending().Get() : nullptr;
  return i != nullptr && i->TypeId() == StaticTypeId() ? static_cast<MarkingInstance*>(i) : nullptr;
}

// The instance has no pose of its own: the channel holds whatever is playing, the move group or a
// one-off clip, and its blend between them.
void MarkingInstance::Sample(Animation::PoseHandle* poseHandle, Animation::ActorAnimHandleList* handleCache,
                             int32_t flags) {
  if (m_channel) m_channel->Sample(poseHandle, handleCache, flags);
}

// Until here m_clipHeading is an angle relative to the facing, which is what the move group is
// created with. It becomes a world heading only after that, so the order of these steps matters.
void MarkingInstance::Start(const float rootState[3], float heading) {
  SequenceInstance::SetRootState(rootState);
  m_heading = heading;
  if (m_channel) {
    m_channel->SetRootState(rootState);
    m_channel->SetHeading(heading);
  }
  InstanceRef group;
  if (m_moveGroup != nullptr &&
      Animation::SEQ_makeInstance<Animation::MoveGroupInstance>(&group, m_moveGroup, m_clipHeading, m_currentSpeed,
                                                                m_moveGroupParameter))
    m_moveGroupInstance = group;
  if (m_channel && m_moveGroupInstance)
    static_cast<Animation::SequenceChannel*>(m_channel.Get())->Play(m_moveGroupInstance, heading, 6.0f, 0, 0);
  // From here on a world heading: a facing of 0.4 and a relative 0.2 give 0.6, which wraps to
  // -0.4. Wanted heading and speed start equal to the current ones, so the first step has nothing
  // to correct.
  m_clipHeading = ANGLE_wrap(heading + m_clipHeading);
  m_wantedHeading = m_clipHeading;
  m_lookHeading = heading;
  m_wantedSpeed = m_currentSpeed;
  int32_t tick = 0;
  // Below zero means no coming touch is known; otherwise this is the number of ticks left until
  // the defender's own scheduled touch.
  m_ballEventOffset = -1;
  if (usable(m_defender) && AiPlayer::GetScheduledTouch(m_defender, &tick, nullptr)) m_ballEventOffset = tick - now();
  MarkingAccess::analyseTarget(*this);
}

// Offers the move group instance as what follows. A one-off clip in m_pendingClip is not offered,
// even while it plays.
void MarkingInstance::Successor(InstanceRef* out) {
  if (m_moveGroupInstance) *out = m_moveGroupInstance;
  else out->Reset();
}

Animation::Sequence* MarkingInstance::GetSequence() const { return m_moveGroup; }

// Succeeds in every case: without a move group the handle given at construction is reported
// instead.
bool MarkingInstance::GetHandles(uint32_t* primary, uint32_t* secondary) const {
  *primary = m_moveGroup != nullptr ? m_moveGroup->Handle() : m_handle;
  if (secondary != nullptr) *secondary = 0;
  return true;
}

// Base and channel must be set together. Advance copies the channel's root back onto the instance,
// so a root set on the base alone would be lost at the next step.
void MarkingInstance::SetRootState(const float rootState[3]) {
  SequenceInstance::SetRootState(rootState);
  if (m_channel) m_channel->SetRootState(rootState);
}

// The look heading follows as well. During a reaction hold no behaviour refreshes it, and steer
// would otherwise turn the body back towards the old direction.
void MarkingInstance::SetHeading(float heading) {
  m_heading = heading;
  m_lookHeading = heading;
  if (m_channel) m_channel->SetHeading(heading);
}

void MarkingInstance::WriteState(uint8_t** cursor, int32_t* byteCount) {
  if (m_channel) m_channel->WriteState(cursor, byteCount);
}

bool MarkingInstance::UsesBank(const Animation::SequenceBank* bank) const {
  return m_moveGroup != nullptr && m_moveGroup->GetBank() == bank;
}

// Only stores the orders; they take effect at the next step. A null markTarget makes analyseTarget
// follow the last toucher or the ball, and forcedPace raises the speed caps and changes several
// delays below.
void MarkingInstance::SetPace(AiPlayer* markTarget, float guardDistance, float pursuitSpeed, float sideSpeed,
                              bool forcedPace) {
  m_markTarget = markTarget;
  m_guardDistance = guardDistance;
  m_pursuitSpeed = pursuitSpeed;
  m_sideSpeed = sideSpeed;
  m_forcedPace = forcedPace ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------
// Queries

bool MarkingInstance::IsFree() const {
  // The strict test: nothing queued or playing, and both the reaction hold and the turn guard run
  // down.
  return m_reactionHold <= 0 && m_turnGuard <= 0 && !m_pendingClip && !m_shieldQueued && !m_interceptionQueued;
}
// Unlike IsFree it ignores the timers, but a scheduled reaction whose touch is still to come also
// counts as unsettled.
bool MarkingInstance::IsSettled() const {
  return !m_eventPending && !m_pendingClip && !m_shieldQueued && !m_interceptionQueued;
}
bool MarkingInstance::IsFacingTarget() const {
  if (!usable(m_markTarget) || !m_ballAsTarget || !usable(m_defender)) return false;
  // The angle at the target between defender and ball: small when the defender stands on the
  // ball's side of him, half a turn when the target is exactly between them.
  return absWrap(headingTo(pos(m_markTarget), pos(m_defender)) - headingTo(pos(m_markTarget), ball())) < kFacingTarget;
}
bool MarkingInstance::AsksToHold() const { return m_reactionHold > 0; }
// True while there is a target and the defender is outside the narrow goal-side cone that
// guardAndSides keeps in flag A. AllowsJostle uses the wider cone of flag B.
bool MarkingInstance::HoldsForSide() const { return m_markTarget != nullptr && !m_sideFlagA; }
bool MarkingInstance::AllowsJostle() const { return m_sideFlagB && m_reactionHold <= 0; }

// ---------------------------------------------------------------------------------------------------
// Events and reactions

bool MarkingAccess::pathCrossesDefender(const MarkingInstance& m) {
  // The ball's path over the next 20 ticks passes within 32 of the defender.
  if (!usable(m.m_defender)) return false;
  Vec3 ahead = ball();
  BALL_getFuturePos(20, true, &ahead);
  // A ball that moves less than 1 in 20 ticks gives no usable line to project onto.
  if (distXZ(ball(), ahead) < 1.0f) return false;
  float t = 0.0f, d = 0.0f;
  AIMATH_projectOntoLine(&ball(), &ahead, &pos(m.m_defender), &t, &d);
  // Strictly inside the stretch travelled: a defender behind the ball, or beyond where it will be
  // in 20 ticks, is not on its path.
  return t > 0.0f && t < 1.0f && d < 32.0f;
}

void MarkingInstance::OnBallEvent(int32_t ticksAhead, const Vec3& point) {
  m_ballEventOffset = ticksAhead;
  m_ballEventPoint = point;
  // Only a defender who has a reaction scheduled (the carrier's move, his coming to the carrier) acts on
  // the touch; any other keeps marking and reads the touch through his target.
  if (!m_eventPending) return;
  // Brings the target, its velocity and the distance up to date with the event just stored, since
  // both tests below read them.
  MarkingAccess::analyseTarget(*this);
  // The delay in ticks, shorter for a higher rating: a rating of 3 gives 2, or 5 at forced pace.
  // It may fall to zero or below, which the timers treat as already run down.
  const int32_t q = (m_forcedPace ? 8 : 5) - m_rating;
  float speed = 0.0f, heading = 0.0f, look = 0.0f;
  if (m_reactionHold <= 0 && MarkingAccess::interceptionTarget(*this, &speed, &heading, &look)) {
    // Only a request: chooseBehaviour looks for the clip at a later step and drops the request
    // once it is 50 ticks old.
    m_interceptionRequest = 1;
    m_interceptionRequestTick = now();
    m_interceptionRetry = q;
    return;
  }
  if (m_targetDistance < 360.0f) {
    // The larger value is kept, so a touch cannot shorten a hold that is already running.
    m_reactionHold = std::max(m_reactionHold, q);
    // If the ball is about to pass through him he is left without the turn guard, which IsFree
    // tests, so he can act on it.
    if (!MarkingAccess::pathCrossesDefender(*this)) m_turnGuard = q;
  }
}

// Returns true when a reaction was scheduled: m_eventPending is set, which lets OnBallEvent act on
// the touch, and m_reactionHold gets the delay. The heading plays no part in the result.
bool MarkingInstance::ScheduleReaction(int32_t base, float heading, bool manualRequest) {
  AiPlayer* d = m_defender;
  if (!usable(d) || !(manualRequest || m_autoMode)) return false;
  // A containing defender, one already holding, and one whose position the ball is about to cross
  // keep doing what they do.
  if (BLOCK_getContainMark(d) != 0 || m_reactionHold > 0 || MarkingAccess::pathCrossesDefender(*this)) return false;
  AiPlayer* holder = g_ballSim.holder;
  (void)heading;
  if (usable(holder) && CARRIER_quickTouches(holder) >= 3) {
    // A carrier on a run of quick touches who turns away from goal, by his run or by the touch he is
    // playing now, is not reacted to: the defender waits for him to come back at goal.
    const float toGoal = headingTo(pos(holder), attackedGoalOf(holder));
    // More than a quarter turn away from the goal he attacks, judged by where his body travels;
    // the touch tested next can show the turn before his body does.
    if (absWrap(PLAYER_bodyMoveHeading(holder) - toGoal) > 0.25f) return false;
    Vec3 touchPoint{};
    if (inDribbleTouchWindow(holder, &touchPoint, nullptr) &&
        absWrap(headingTo(pos(holder), touchPoint) - toGoal) > 0.25f)
      return false;
  }
  m_eventPending = 1;
  const bool fast = PLAYER_bodySpeed(d) > 7.5f;
  int32_t hold = 0;
  // Worked through for a base of 6, a fast defender near his target and an attribute of 80: 6 + 11
  // = 17, and the attribute delay is 0 + 2 = 2. With a controller the hold is 19; for the computer
  // at level 3 it is 17 + 0 + 1 = 18. The reaction limit is applied last.
  if (m_targetDistance < 360.0f) {
    hold = base + (fast ? 11 : 4);
    if (fast) m_wantedSpeed = 7.0f;
  } else {
    hold = base + 1;
  }
  const int32_t attr = AiPlayer::GetAttribute(d, 10, false);
  // A low attribute adds delay and one above 90 takes 2 ticks off, so the sum can go below zero;
  // the clamp at the end catches that.
  int32_t attrDelay = attr < 41 ? 8 : attr <= 70 ? 4 : attr <= 90 ? 0 : -2;
  if (fast) attrDelay += 2;
  if (d->controller != nullptr) {
    hold += attrDelay;
  } else {
    // Level 3, like any value not listed, adds nothing. The attribute counts only half for the
    // computer, so the level dominates.
    const int32_t level = kDifficultyLevel.Get();
    const int32_t diff = level == 0 ? 12 : level == 1 ? 4 : level == 2 ? 2 : level == 4 ? -4 : 0;
    hold += diff + attrDelay / 2;
  }
  m_reactionHold = std::min(std::max(hold, 0), BLOCK_getReactionLimit(d));
  return true;
}

void MarkingInstance::OnCarrierTouch(int32_t ticks, const Vec3& point) { OnBallEvent(ticks, point); }

void MarkingInstance::OnCarrierMove(int32_t ticks, float heading, float value) {
  (void)ticks;
  // The value is the base delay in ticks, cut to a whole number: 5.9 becomes 5. As this is not a
  // manual request, it has no effect outside automatic mode.
  ScheduleReaction(static_cast<int32_t>(value), heading, false);
}

// ---------------------------------------------------------------------------------------------------
// Analysis

void MarkingAccess::analyseModes(MarkingInstance& m) {
  AiPlayer* d = m.m_defender;
  const bool human = d->controller != nullptr;
  const uint8_t wasAuto = m.m_autoMode;
  // Forced control overrides the pad altogether, and contain and press marking go with it.
  if (BLOCK_isAutoControlForced(d)) {
    m.m_autoMode = 1;
    m.m_containMode = 0;
    m.m_pressMarking = 0;
  } else {
    const bool autoNow = AiPlayer::IsPadInput7Active(d) || !human || m.m_manualToAutoHold > 0;
    // A human's change from manual to automatic is held. The timer is counted down in Advance
    // before this test, so a value of 10 keeps automatic mode for nine further steps after the
    // input is let go.
    if (autoNow && !wasAuto && human) m.m_manualToAutoHold = 10;
    m.m_autoMode = autoNow ? 1 : 0;
    if (human) {
      m.m_containMode = AiPlayer::IsPadInput13Active(d) ? 1 : 0;
    } else {
      const AiPlayer* holder = g_ballSim.holder;
      bool contain = false;
      // Without a controller, containing is decided afresh each step: the defender must be within
      // 288 of the holder and within 0.125 turn of the line from holder to goal, and then a roll
      // gives it about half the time.
      if (usable(holder) && distXZ(pos(holder), pos(d)) < 288.0f) {
        const Vec3 goal = ownGoalOf(d);
        // The random number is drawn only when the angle test passes. Reordering the two
        // conditions would change how many numbers are drawn, and with that the simulation's
        // random sequence.
        contain = absWrap(headingTo(pos(holder), pos(d)) - headingTo(pos(holder), goal)) < 0.125f &&
                  static_cast<float>(SIMRAND_get() & 0xFFFF) / 65535.0f < 0.5f;
      }
      m.m_containMode = contain ? 1 : 0;
    }
  }
  // After the mode is settled, because the pulse depends on m_autoMode and may switch
  // m_containMode on.
  padPulse(m);
  // Armed when control goes from automatic to manual, or when a human takes over a defender the
  // computer was running.
  if ((wasAuto && !m.m_autoMode) || (human && !m.m_hadHumanController)) m.m_reentryGuard = 50;
  m.m_hadHumanController = human ? 1 : 0;
}

// The pad pulse (our reading of "a strong push": the stick at three quarters or more, given within the
// last 15 ticks): a human steering himself next to a carrier hands the steering to the pad, and contains
// when the stick points along the carrier's way to goal (within 0.0278 turn) or when no team-mate stands
// between him and that way (nearer the carrier's line to goal, ahead of the carrier).
bool MarkingAccess::nobodyBetween(const MarkingInstance& m, const AiPlayer* carrier) {
  const AiPlayer* d = m.m_defender;
  const Vec3 goal = attackedGoalOf(carrier);
  float t = 0.0f, mine = 0.0f;
  AIMATH_projectOntoLine(&pos(carrier), &goal, &pos(d), &t, &mine);
  // Counts from 1, so the player at index 0 is not considered as standing in between.
  for (int32_t i = 1; i < TEAM_countedPlayers(d->team); ++i) {
    const AiPlayer* q = d->team->players[i];
    if (q == d || !usable(q)) continue;
    float tq = 0.0f, off = 0.0f;
    AIMATH_projectOntoLine(&pos(carrier), &goal, &pos(q), &tq, &off);
    // The parameter is positive only ahead of the carrier; the offset is the distance from his
    // line to goal, compared with this defender's own.
    if (tq > 0.0f && off < mine) return false;
  }
  return true;
}

void MarkingAccess::padPulse(MarkingInstance& m) {
  AiPlayer* d = m.m_defender;
  // Cleared first, so the pulse lasts only as long as every condition below holds at the current
  // step.
  m.m_padPulse = 0;
  AiPlayer* carrier = usable(g_ballSim.holder) ? g_ballSim.holder : nullptr;
  if (d->controller == nullptr || m.m_autoMode || carrier == nullptr) return;
  float stick = 0.0f;
  if (now() - d->lastInputTick >= 15 || AiPlayer::GetStickMagnitude(d) < 0.75f || !AiPlayer::GetMoveDirection(d, &stick))
    return;
  m.m_padPulse = 1;
  if (absWrap(stick - headingTo(pos(carrier), attackedGoalOf(carrier))) < 0.0278f || nobodyBetween(m, carrier))
    m.m_containMode = 1;
}

Vec3 MarkingAccess::sidePoint(MarkingInstance& m, const AiPlayer* t, float h) {
  (void)t;
  // A reaction lag: for the first few ticks after a touch he sees the target where it was. With an
  // attribute of 70 the lag is 3, so 2 ticks after the touch entry 11 is read instead of 14, three
  // entries old. Afterwards the newest entry is used.
  int32_t f = 0;
  const int32_t attr = AiPlayer::GetAttribute(m.m_defender, 10, false);
  const int32_t need = attr > 85 ? 1 : attr > 75 ? 2 : attr > 60 ? 3 : 4;
  if (now() - g_ballSim.touchTick < need) f = need;
  const Vec3 r = m.m_history[14 - std::min(f, 14)];
  // Three places 48 from the reference: a quarter turn to either side and straight along the
  // heading.
  Vec3 cand[3];
  MATH_pointAtHeading(&r, 48.0f, ANGLE_wrap(h + 0.25f), &cand[0]);
  MATH_pointAtHeading(&r, 48.0f, ANGLE_wrap(h - 0.25f), &cand[1]);
  MATH_pointAtHeading(&r, 48.0f, h, &cand[2]);
  const Vec3 root{m.m_rootState[0], 0.0f, m.m_rootState[2]};
  float d[3];
  for (int32_t i = 0; i < 3; ++i) d[i] = distXZ(root, cand[i]);
  // 0 means no side has been chosen yet; the nearest place is then taken outright, with a tie
  // going to the third.
  if (m.m_sideChoice == 0) {
    if (d[0] < d[1] && d[0] < d[2]) m.m_sideChoice = 1;
    else if (d[1] < d[0] && d[1] < d[2]) m.m_sideChoice = 2;
    else m.m_sideChoice = 3;
  } else {
    // Later he changes only for a place more than 16 nearer than both others, so near-equal
    // distances do not make him flicker. Distances of 60, 50 and 90 with choice 1 keep it (50 + 16
    // is not below 60); 60, 40 and 90 change it to 2.
    for (int32_t i = 0; i < 3; ++i) {
      if (d[i] + 16.0f < d[(i + 1) % 3] && d[i] + 16.0f < d[(i + 2) % 3]) {
        m.m_sideChoice = i + 1;
        break;
      }
    }
  }
  return cand[m.m_sideChoice - 1];
}

// Sets the position and velocity to follow and the distance to them. m_ballAsTarget marks that the
// ball itself is followed, and m_freeBall that the marked player is not the one who began the
// current flight.
void MarkingAccess::analyseTarget(MarkingInstance& m) {
  if (!usable(m.m_defender)) return;
  m.m_ballAsTarget = 0;
  m.m_freeBall = 0;
  // Slot 14 is the newest. Each call shifts the history, including those from Start and
  // OnBallEvent, so an entry's age is counted in calls and not strictly in ticks.
  for (int32_t i = 0; i < 14; ++i) m.m_history[i] = m.m_history[i + 1];
  AiPlayer* t = usable(m.m_markTarget) ? m.m_markTarget : nullptr;
  AiPlayer* last = usable(g_ballSim.lastToucher) ? g_ballSim.lastToucher : nullptr;
  const Vec3& b = ball();
  const Vec3 bv = ballVelocity();
  if (t == nullptr && last == nullptr) {
    m.m_sideChoice = 0;
    m.m_targetPosition = b;
    m.m_targetVelocity = bv;
    m.m_ballAsTarget = 1;
    m.m_history[14] = b;
  } else if (t == nullptr) {
    // The direction he runs in when moving, otherwise the way he faces, since the travel of a
    // nearly still body says little.
    const float h = PLAYER_bodySpeed(last) > 3.0f ? PLAYER_bodyMoveHeading(last) : last->actor->heading;
    // While the flight is young the newest slot keeps its previous value, so the ball's new
    // position enters the history only after 25 ticks.
    if (g_ballSim.flightAge > 25) m.m_history[14] = b;
    m.m_targetPosition = sidePoint(m, last, h);
    m.m_targetVelocity = PLAYER_bodyVelocity(last);
    // With no touch scheduled there is no player to anticipate, and he goes for the ball itself.
    if (!BALL_getScheduledTouch(nullptr, nullptr, nullptr)) {
      m.m_ballAsTarget = 1;
      m.m_targetPosition = b;
    }
  } else {
    m.m_history[14] = pos(t);
    // A touch is awaited and a reaction to it was scheduled; the target is then read through the
    // point of that touch instead of the present ball.
    const bool pending = m.m_ballEventOffset >= 0 && m.m_eventPending;
    const float h = headingTo(pos(t), pending ? m.m_ballEventPoint : b);
    m.m_targetPosition = sidePoint(m, t, h);
    m.m_freeBall = g_ballSim.touchKind != 0 && t->contact.lastTouchSerial != g_ballSim.flightSerial ? 1 : 0;
    if (!pending) {
      m.m_targetVelocity = PLAYER_bodyVelocity(t);
      // A target slower than 3 is hardly running. If the defender is already on the ball's side of
      // him, or within 32 of the chosen place, there is nothing left to guard there and he turns
      // to the ball.
      if (lengthXZ(m.m_targetVelocity) < 3.0f) {
        m.m_ballAsTarget = 1;
        const Vec3 root{m.m_rootState[0], 0.0f, m.m_rootState[2]};
        if (absWrap(headingTo(pos(t), pos(m.m_defender)) - headingTo(pos(t), b)) < kFacingTarget ||
            distXZ(m.m_targetPosition, root) < 32.0f) {
          m.m_targetPosition = b;
          m.m_targetVelocity = bv;
        }
      }
    } else {
      // The target is expected to run to the touch point at his present speed, whatever way he is
      // moving now.
      m.m_targetVelocity = along(headingTo(pos(t), m.m_ballEventPoint), PLAYER_bodySpeed(t));
    }
    // When the ball is not free, this replaces whatever was chosen above by the ball. Its speed is
    // capped at 9 with the direction kept: a velocity of length 12 is scaled by 0.75.
    if (!m.m_freeBall) {
      m.m_targetPosition = b;
      m.m_targetVelocity = bv;
      const float l = lengthXZ(m.m_targetVelocity);
      if (l > 9.0f) {
        m.m_targetVelocity.x *= 9.0f / l;
        m.m_targetVelocity.z *= 9.0f / l;
      }
    }
  }
  m.m_targetPosition.y = 0.0f;
  const Vec3 root{m.m_rootState[0], 0.0f, m.m_rootState[2]};
  // Measured from the instance's own root on the ground; the move group choice, the reaction
  // delays and the slowing near the ball depend on it.
  m.m_targetDistance = distXZ(root, m.m_targetPosition);
}

void MarkingAccess::guardAndSides(MarkingInstance& m) {
  AiPlayer* d = m.m_defender;
  const Vec3 from = usable(m.m_markTarget) ? pos(m.m_markTarget) : m.m_targetPosition;
  // The goal point slides with the ball but stays between the posts, so the guarded line leads to
  // the part of the goal nearest the ball.
  const float gx = std::min(std::max(ball().x, -g_fieldGeometry.goalHalfWidth), g_fieldGeometry.goalHalfWidth);
  const Vec3 goalPoint{gx, 0.0f, ownGoalOf(d).z};
  MATH_pointAtHeading(&from, m.m_guardDistance, headingTo(from, goalPoint), &m.m_guardPoint);
  // With no guard distance the point coincides with the target and has no direction, so the
  // heading is set to 0 instead of being computed from a zero vector.
  m.m_guardHeading = m.m_guardDistance > 0.0f ? headingTo(from, m.m_guardPoint) : 0.0f;
  AiPlayer* t = usable(m.m_markTarget) ? m.m_markTarget : nullptr;
  if (t == nullptr) {
    // The offset is marked unset as well, so a new target starts from his own value instead of
    // drifting over from the last one's.
    m.m_sideFlagA = m.m_sideFlagB = 0;
    m.m_sideOffsetSet = 0;
    return;
  }
  const float w = ANGLE_wrap(headingTo(pos(t), ball()) - m.m_guardHeading);
  // The guard direction leans towards the ball by at most 0.125 turn, and not at all when the ball
  // is over a quarter turn off it. A ball 0.1 off gives 0.1, 0.2 off gives 0.125, 0.3 off gives 0.
  const float s = std::fabs(w) <= 0.25f ? std::min(std::max(w, -0.125f), 0.125f) : 0.0f;
  if (!m.m_sideOffsetSet) {
    m.m_sideOffset = s;
    m.m_sideOffsetSet = 1;
  } else {
    // At most 0.01 turn a call, so a ball crossing the quarter-turn limit does not make the guard
    // direction jump.
    m.m_sideOffset = AIMATH_approachAngle(m.m_sideOffset, s, 0.01f);
  }
  const Vec3 root{m.m_rootState[0], 0.0f, m.m_rootState[2]};
  // How far the defender is off the leaning guard direction, as seen from the target.
  const float a = absWrap(headingTo(pos(t), root) - (m.m_guardHeading + m.m_sideOffset));
  const float dT = distXZ(root, pos(t));
  float mm = 0.0694f;
  if (dT < 32.0f) mm = 0.0f;
  // Narrowing from 0.125 at 32 to 0.0694 at the guard distance, where the outer value takes over: the
  // ramp is measured from 32, its start, so that the two meet.
  else if (dT < m.m_guardDistance) mm = 0.125f - (dT - 32.0f) / std::max(m.m_guardDistance - 32.0f, 1.0f) * 0.0556f;
  const float k = dT < 32.0f ? 0.0f : 1.0f / 6.0f;
  const float margin = 1.0f / 72.0f;
  // The margin works both ways, so that a flag does not flicker at its limit. At or beyond the
  // guard distance flag A comes on below about 0.0555 and goes off at about 0.0833. Within 32 of
  // the target the limit is zero: neither flag can come on, and one already on stays only below
  // 1/72.
  m.m_sideFlagA = m.m_sideFlagA ? (a < mm + margin) : (a < mm - margin);
  m.m_sideFlagB = m.m_sideFlagB ? (a < k + margin) : (a < k - margin);
}

// ---------------------------------------------------------------------------------------------------
// Behaviours

void MarkingAccess::shieldCheck(MarkingInstance& m) {
  AiPlayer* d = m.m_defender;
  AiPlayer* t = m.m_markTarget;
  if (m.m_shieldQueued || !usable(t)) return;
  // At most one shield in 30 ticks; a negative tick means none has been played. steer records the
  // tick only when the clip really started.
  if (m.m_lastShieldTick >= 0 && now() - m.m_lastShieldTick < 30) return;
  if (d->actionState.ticksInState < 30) return;
  // The marked player must have the ball and be all but standing, with the ball equally slow.
  if (g_ballSim.holder != t || PLAYER_bodySpeed(t) > 3.0f || ballSpeed() > 3.0f) return;
  if (distXZ(pos(d), pos(t)) > 48.0f) return;
  const float toHim = headingTo(pos(d), pos(t));
  // Reversing the target's facing makes this angle small when he looks at the defender. A target
  // who faces him within a quarter turn is not shielded; the defender for his part must face the
  // target within 0.125.
  if (absWrap(toHim - (t->actor->heading + 0.5f)) < 0.25f) return;
  if (absWrap(toHim - d->actor->heading) > 0.125f) return;
  int32_t touchTick = 0;
  // The clip is tied to a touch at most 8 ticks away, and without a scheduled touch there is none.
  if (!AiPlayer::GetScheduledTouch(t, &touchTick, nullptr) || touchTick - now() > 8) return;
  const char* name = "0SP_DEFENSEWIN_SHIELD_LONG_90R";
  // When both face roughly the same way the clip varies: of the four draws, 1 and 2 pick another
  // name and 0 and 3 keep the first. No number is drawn otherwise.
  if (absWrap(d->actor->heading - t->actor->heading) < 0.25f) {
    const int32_t draw = SIMRAND_get() & 3;
    if (draw == 1) name = "0SP_DEFENSE_SHIELD_45R";
    else if (draw == 2) name = "0SP_DEFENSEWIN_SHIELD_90R";
  }
  Animation::Sequence* s = Animation::g_globalSequenceBank != nullptr ? Animation::g_globalSequenceBank->FindByName(name) : nullptr;
  if (s == nullptr) return;
  m.m_shieldClip = s;
  // Only queued here; steer starts it later in the same step, or leaves it if another clip is
  // playing.
  m.m_shieldQueued = 1;
}

// Containing on foot: he keeps to a point on the ball's goal side at a distance that shrinks step
// by step, so he gives ground at first and then tightens.
void MarkingAccess::closeDown(MarkingInstance& m) {
  AiPlayer* d = m.m_defender;
  m.m_lookHeading = headingTo(pos(d), ball());
  Vec3 predicted = ball();
  AiPlayer* holder = g_ballSim.holder;
  // For a running holder his body's velocity over 6 ticks is used, and otherwise the ball's
  // predicted path over the same time.
  if (usable(holder) && PLAYER_bodySpeed(holder) > 5.0f) {
    const Vec3 v = PLAYER_bodyVelocity(holder);
    predicted = {pos(holder).x + 6.0f * v.x, 0.0f, pos(holder).z + 6.0f * v.z};
  } else {
    BALL_getFuturePos(6, true, &predicted);
  }
  shieldCheck(m);
  const float toBall = distXZ(pos(d), predicted);
  Vec3 point;
  MATH_pointAtHeading(&predicted, m.m_standOff, headingTo(predicted, ownGoalOf(d)), &point);
  const float r = distXZ(pos(d), point);
  m.m_wantedHeading = headingTo(pos(d), point);
  if (r > 240.0f) m.m_wantedSpeed = 8.0f;
  else if (r > 144.0f) m.m_wantedSpeed = 6.0f;
  else if (r > 48.0f) m.m_wantedSpeed = 4.0f;
  else m.m_wantedSpeed = ballSpeed() < 0.5f ? 4.0f : 4.0f * clamp01(r / 144.0f);
  // He does not back off to a wider distance once he is closer. Otherwise it shrinks by 1.6 a
  // step, so from 48 it takes 20 steps to reach the floor of 16.
  if (toBall < m.m_standOff) m.m_standOff = toBall;
  else m.m_standOff -= 1.6f;
  m.m_standOff = std::max(m.m_standOff, 16.0f);
}

void MarkingAccess::padMarking(MarkingInstance& m, bool contain) {
  AiPlayer* d = m.m_defender;
  float stick = 0.0f;
  const bool deflected = AiPlayer::GetMoveDirection(d, &stick) && AiPlayer::GetStickMagnitude(d) > 0.0f;
  shieldCheck(m);
  // While containing the stick gives a walk of 5 in its direction. Without a stick he stands, the
  // last wanted heading is kept, and he goes on facing the ball.
  if (contain) {
    m.m_lookHeading = headingTo(pos(d), ball());
    m.m_wantedSpeed = deflected ? 5.0f : 0.0f;
    if (deflected) m.m_wantedHeading = stick;
    return;
  }
  // The pressing move's stick read (a steady read unless he runs on at forced pace above 6.5).
  float heading = stick, speed = 0.0f;
  PRESS_readInput(d, !(m.m_forcedPace && m.m_currentSpeed > 6.5f), &heading, &speed);
  if (g_ballSim.holder != nullptr) {
    Vec3 ahead = ball();
    BALL_getFuturePos(4, true, &ahead);
    const float toBall = headingTo(pos(d), ahead);
    // A stick within 10 degrees of where the ball will be in 4 ticks is taken to mean the ball,
    // which spares the player exact aim.
    if (absWrap(heading - toBall) < 1.0f / 36.0f) heading = toBall;
  }
  // A sharp turn at a run with the ball close ahead becomes a stop along his present travel: the
  // heading must differ by more than a third of a turn, at over 6 current and 6.5 wanted speed,
  // with the ball within 480 and a sixth of a turn.
  if (absWrap(heading - m.m_clipHeading) > 1.0f / 3.0f && speed > 6.5f && m.m_currentSpeed > 6.0f &&
      distXZ(pos(d), ball()) < 480.0f && absWrap(headingTo(pos(d), ball()) - m.m_clipHeading) < 1.0f / 6.0f) {
    speed = 0.0f;
    heading = m.m_clipHeading;
    m.m_stoppedByPad = 1;
  }
  m.m_wantedSpeed = speed;
  m.m_wantedHeading = heading;
  m.m_lookHeading = headingTo(pos(d), ball());
}

// Tells whether he is placed to step in beside a running holder he marks. The three outputs are
// written only on success.
bool MarkingAccess::interceptionTarget(MarkingInstance& m, float* speed, float* heading, float* look) {
  AiPlayer* d = m.m_defender;
  AiPlayer* holder = g_ballSim.holder;
  if (!usable(holder) || m.m_markTarget != holder || PLAYER_bodySpeed(holder) < 5.0f) return false;
  if (distXZ(pos(holder), pos(d)) > m.m_interceptionDistance) return false;
  const float h = headingTo(pos(d), ball());
  Vec3 end;
  // A line of 48 from the holder, in the direction from the defender to the ball, on which the
  // defender's own place is measured.
  MATH_pointAtHeading(&pos(holder), 48.0f, h, &end);
  float t = 0.0f, e = 0.0f;
  AIMATH_projectOntoLine(&pos(holder), &end, &pos(d), &t, &e);
  // He must lie 8 to 48 along that line and at most 64 to the side of it, with the holder facing
  // within a quarter turn of it. A parameter of 0.5 is 24 along and qualifies; 0.1 is 4.8 and does
  // not.
  if (48.0f * t < 8.0f || 48.0f * t > 48.0f || absWrap(holder->actor->heading - h) > 0.25f || e > 64.0f) return false;
  *speed = std::max(PLAYER_bodySpeed(holder) - 2.0f, 0.0f);
  *heading = h;
  *look = h;
  return true;
}

// Adds up the pulls on the marker, which are the stick, the pursuit, the target's own motion and
// the way back to the goal side, and returns a speed limited by his situation.
float MarkingAccess::markingVelocity(MarkingInstance& m) {
  AiPlayer* d = m.m_defender;
  const Vec3 root{m.m_rootState[0], 0.0f, m.m_rootState[2]};
  Vec3 sum{0.0f, 0.0f, 0.0f};
  float stick = 0.0f;
  if (d->controller != nullptr && AiPlayer::GetMoveDirection(d, &stick) && AiPlayer::GetStickMagnitude(d) > 0.0f) {
    const Vec3 s = along(stick, 4.0f);
    sum.x += s.x;
    sum.z += s.z;
  }
  const Vec3 pursuit = along(headingTo(root, m.m_targetPosition), m.m_pursuitSpeed);
  sum.x += pursuit.x + m.m_targetVelocity.x;
  sum.z += pursuit.z + m.m_targetVelocity.z;
  // The pull to the goal side is needed only while he is outside the narrow cone and follows a
  // free target, not the ball.
  if (!m.m_sideFlagA && !m.m_ballAsTarget && m.m_freeBall) {
    Vec3 lead;
    MATH_pointAtHeading(&m.m_targetPosition, m.m_guardDistance,
                        ANGLE_wrap(headingTo(m.m_targetPosition, m.m_guardPoint) + m.m_sideOffset), &lead);
    // No faster than the distance left, so he does not run past the place in one tick.
    const float len = std::min(m.m_sideSpeed, distXZ(root, lead));
    const Vec3 side = along(headingTo(root, lead), len);
    sum.x += side.x;
    sum.z += side.z;
  }
  // Only the length of the sum is the marker's speed: his heading stays on the goal-side point the
  // caller chose, and the free ball's cosine below weighs how far the sum pulls off it.
  float v = lengthXZ(sum);
  const float cap = m.m_forcedPace ? 9.5f : 7.0f;
  v = std::min(v, cap);
  // On a side with a human, a target running well away from the guarded direction is followed at
  // no more than 5, as long as the wide cone is kept.
  if (!m.m_forcedPace && d->team->humanCount > 0 && m.m_sideFlagB &&
      absWrap(headingTo(Vec3{}, m.m_targetVelocity) - m.m_guardHeading) > 1.0f / 3.0f && v > 5.0f)
    v = 5.0f;
  if (m.m_ballAsTarget) {
    // Close to the ball he takes on its pace instead of overrunning it. At 96 or more nothing
    // changes; at 48, a speed of 7 against a target moving at 3 gives the mean, 5. The min means
    // this can only slow him.
    const float t = clamp01(m.m_targetDistance / 96.0f);
    v = std::min(v, t * v + (1.0f - t) * lengthXZ(m.m_targetVelocity));
  }
  if (m.m_freeBall && m.m_targetDistance < 720.0f && v > 0.01f) {
    // The part of the pull that lies along the wanted heading. A pull at right angles or backwards
    // gives zero, which the final floor of 1.5 raises again unless the pace is forced.
    const float c = MATH_cos(ANGLE_wrap(headingTo(Vec3{}, sum) - m.m_wantedHeading));
    v *= std::max(c, 0.0f);
  }
  // Forced pace may come down to a stop and up to the player's own limit; ordinary marking stays
  // between 1.5 and 7.
  if (m.m_forcedPace) return std::min(std::max(v, 0.0f), AiPlayer::GetSpeedFactor(d));
  return std::min(std::max(v, 1.5f), 7.0f);
}

// Despite its name it also serves a human in automatic mode without press marking. It tries an
// interception, then the tackle line, then the goal-side tracking, and the first that applies
// settles the step.
void MarkingAccess::computerMarking(MarkingInstance& m) {
  AiPlayer* d = m.m_defender;
  float speed = 0.0f, heading = 0.0f, look = 0.0f;
  m.m_tackleLineSteering = 0;
  if (interceptionTarget(m, &speed, &heading, &look)) {
    m.m_wantedSpeed = speed;
    m.m_wantedHeading = heading;
    m.m_lookHeading = look;
    return;
  }
  // A computer defender whose side is not without possession follows the block state's tackle line (its
  // stand-off approach to the last toucher); when it gives none, he closes in by the goal-side tracking.
  Vec3 linePoint;
  if (d->controller == nullptr && d->team->possessionState != 0 && BLOCK_getTackleLine(d, &linePoint, &speed, &look)) {
    m.m_wantedSpeed = speed;
    m.m_wantedHeading = headingTo(pos(d), linePoint);
    m.m_lookHeading = look;
    m.m_tackleLineSteering = 1;
    return;
  }
  // The target is put 8 ticks ahead before the meeting is worked out, so he runs to where it is
  // going.
  const Vec3 predicted{m.m_targetPosition.x + 8.0f * m.m_targetVelocity.x, 0.0f,
                       m.m_targetPosition.z + 8.0f * m.m_targetVelocity.z};
  Vec3 meet = predicted;
  float tick = 0.0f;
  // The meeting point starts out as the prediction, and forced pace adds 2.5 to the speed he is
  // assumed to run at.
  CHASE_interceptRunner(d, &predicted, &m.m_targetVelocity, m.m_baseSpeed + (m.m_forcedPace ? 2.5f : 0.0f), &meet,
                        &tick);
  const float toMeet = headingTo(pos(d), meet);
  const float ownZ = ownGoalOf(d).z;
  const bool inAttackHalf = pos(d).z * AiPlayer::GetAttackDirSign(d) > 0.0f;
  // Slow enough to turn, he runs straight for the meeting point; at forced pace only a stick held
  // within a sixth of a turn of it does (so a computer defender pressing hard keeps goal side).
  bool straight = m.m_currentSpeed <= 6.5f;
  if (m.m_forcedPace) {
    float stick = 0.0f;
    straight = d->controller != nullptr && AiPlayer::GetMoveDirection(d, &stick) && AiPlayer::GetStickMagnitude(d) > 0.0f &&
               absWrap(stick - toMeet) <= 1.0f / 6.0f;
  }
  // Running straight keeps him goal side if the meeting point is no farther from his goal line
  // than the target is now, and in the attacking half the point is not worth protecting.
  if (straight || inAttackHalf || std::fabs(meet.z - ownZ) <= std::fabs(m.m_targetPosition.z - ownZ)) {
    m.m_wantedHeading = toMeet;
  } else {
    const Vec3 from = usable(m.m_markTarget) ? pos(m.m_markTarget) : m.m_targetPosition;
    float t = 0.0f, off = 0.0f;
    // Otherwise he aims at the place on the line from target to guard point that is nearest the
    // meeting point. Beyond either end, or with a line too short to project on, he makes for the
    // guard point.
    if (distXZ(from, m.m_guardPoint) > 1.0f) AIMATH_projectOntoLine(&from, &m.m_guardPoint, &meet, &t, &off);
    Vec3 aim = m.m_guardPoint;
    if (t > 0.0f && t < 1.0f) aim = {t * m.m_guardPoint.x + (1.0f - t) * from.x, 0.0f, t * m.m_guardPoint.z + (1.0f - t) * from.z};
    m.m_wantedHeading = headingTo(pos(d), aim);
  }
  m.m_lookHeading = headingTo(pos(d), ball());
  m.m_wantedSpeed = markingVelocity(m);
  shieldCheck(m);
  // At a run he looks where he is going, because facing the ball would make him move sideways at
  // speed.
  if (m.m_wantedSpeed > 8.0f || (m.m_wantedSpeed > 5.0f && m.m_freeBall && !m.m_sideFlagB)) m.m_lookHeading = m.m_wantedHeading;
}

// ---------------------------------------------------------------------------------------------------
// Press marking

float MARKING_holderTimeToCover(float d, float u, float c) {
  u = std::min(u, c);
  // A runner with no speed covers no distance: the huge value stands for never, and a distance of
  // zero still takes no time.
  if (c <= 0.0f) return d > 0.0f ? 1e9f : 0.0f;
  // Example with u = 3 and c = 7: g is 10 ticks, in which he covers 0.5 * 10 * 10 = 50. A distance
  // of 120 leaves 70 at 7 a tick, so 20 ticks in all; 16 lies within the speeding up and takes
  // about 4.2.
  const float g = 2.5f * (c - u);  // ticks to reach the top speed at 0.4 a tick
  // Within the distance he covers while speeding up he is still speeding up; beyond it he runs at c.
  if (d < 0.5f * g * (c + u)) return (std::sqrt(u * u + 0.8f * d) - u) * 2.5f;
  return g + (d - 0.5f * g * (c + u)) / c;
}

// Looks along the holder's path for a place the defender reaches no later than the holder.
// outAlong is the distance from path.start with the offset included, and it is left alone when the
// result is false.
bool MARKING_findMeetingPoint(const MeetingPath& path, MeetingTimeFn defenderTime, void* context, float* outAlong) {
  if (defenderTime == nullptr) return false;
  // Ticks the defender has in hand at distance d: zero or more means he is there first. lead gives
  // the holder extra time and extra is charged to the defender, so a negative extra makes a
  // meeting easier to find.
  auto margin = [&](float d) {
    Vec3 at;
    MATH_pointAtHeading(&path.start, d + path.offset, path.heading, &at);
    return MARKING_holderTimeToCover(d, path.currentSpeed, path.topSpeed) + path.lead -
           (defenderTime(at, context) + path.extra);
  };
  float best = 0.0f;
  float bestMargin = margin(0.0f);
  if (bestMargin >= 0.0f) {
    if (outAlong != nullptr) *outAlong = path.offset;
    return true;
  }
  bool found = path.acceptStart;  // the start kept as the fallback
  float result = 0.0f;
  bool met = false;
  // The step doubles while the margin improves, then turns back and halves to find a nearer
  // meeting. For example probes at 48 and 144 with the second a success give a step of -48, so 96
  // is tried next; if that fails, 120.
  float step = 48.0f;
  for (int32_t probe = 1; probe < 10; ++probe) {
    const float d = std::max(best + step, 0.0f);
    const float g = margin(d);
    if (!met) {
      if (g >= 0.0f) {
        met = found = true;
        best = result = d;
        step *= -0.5f;
      } else if (g > bestMargin) {
        best = d;
        bestMargin = g;
        step *= 2.0f;
      } else {
        // A probe no better than the last means he is losing ground along the path, so the search
        // ends with the fallback, if there is one.
        break;
      }
    } else if (g > 0.0f) {
      best = result = d;
      step *= 2.0f;
    } else {
      step *= 0.5f;
    }
  }
  // When only the fallback applies the result is still 0, which gives the path's offset.
  if (found && outAlong != nullptr) *outAlong = result + path.offset;
  return found;
}

namespace {
// The defender's time to a probe point: the pressing estimate at top speed 7.0 (his top speed with
// forced pace).
struct MeetingContext {
  AiPlayer* defender;
  float topSpeed;
};
float defenderTimeTo(const Vec3& point, void* context) {
  const MeetingContext* c = static_cast<const MeetingContext*>(context);
  const Vec3& from = c->defender->actor->position;
  return PRESS_approachTime(c->defender, distXZ(from, point), headingTo(from, point), c->topSpeed, false, true, nullptr);
}
}  // namespace

void MarkingAccess::holderPath(MarkingInstance& m, AiPlayer* holder, Vec3* start, float* heading, float* lead) {
  AiPlayer* d = m.m_defender;
  // Beyond 480 from the ball, or with an attribute above 95, he reads the holder's coming touch;
  // otherwise he has just the ball's motion over 4 ticks.
  const bool goodRead = distXZ(pos(d), ball()) > 480.0f || AiPlayer::GetAttribute(d, 10, false) > 95;
  bool fromDribble = false;
  int32_t touch = 0;
  if (goodRead && inDribbleTouchWindow(holder, start, &touch)) {
    *lead = static_cast<float>(touch - now());
    fromDribble = true;
  }
  if (!fromDribble) {
    *start = ball();
    BALL_getFuturePos(4, true, start);
    *lead = 4.0f;
  }
  start->y = 0.0f;
  // The holder is taken to run for the goal line at half his present x, which bends the path
  // inwards: from 400 out it leads to 200.
  const Vec3 goalPoint{start->x * 0.5f, 0.0f, attackedGoalOf(holder).z};
  *heading = headingTo(*start, goalPoint);
  if (fromDribble) return;
  // Turning on to that path costs the holder time: up to 20 ticks, reached at a quarter turn, and
  // nothing below 0.0625. At 0.125 it is 10 ticks.
  float turn = absWrap(PLAYER_bodyMoveHeading(holder) - *heading);
  if (turn < 0.0625f) turn = 0.0f;
  const int32_t n = static_cast<int32_t>(20.0f * std::min(turn, 0.25f) / 0.25f);
  if (goodRead && n > 10) MATH_pointAtHeading(start, 48.0f, *heading, start);
  *lead += static_cast<float>(n);
}

void MarkingAccess::pressApproach(MarkingInstance& m, AiPlayer* holder) {
  AiPlayer* d = m.m_defender;
  // The point is kept for a while instead of being searched each step, so he commits to a line and
  // does not waver with every small change of the holder's.
  if (m.m_pressPointHold > 0) {
    m.m_wantedHeading = headingTo(pos(d), m.m_pressPoint);
    m.m_wantedSpeed = m.m_pressSpeed;
    m.m_lookHeading = m.m_wantedSpeed < 5.0f ? headingTo(pos(d), ball()) : m.m_wantedHeading;
    return;
  }
  MeetingPath path{};
  holderPath(m, holder, &path.start, &path.heading, &path.lead);
  const float turn = ANGLE_wrap(PLAYER_bodyMoveHeading(holder) - path.heading);
  // Only the holder's speed along the path counts; one running away from it starts from rest.
  const float v = std::max(PLAYER_bodySpeed(holder) * MATH_cos(turn), 0.0f);
  path.currentSpeed = v;
  // The top speed he is expected to reach comes in bands above his present one: 2 gives 3.3, 5
  // gives 7.3 and 7.5 gives 7.8.
  path.topSpeed = v < 3.3f ? 3.3f : v < 7.3f ? 7.3f : 7.8f;
  const float toBall = distXZ(pos(d), ball());
  path.offset = ballSpeed() < 1.0f ? 8.0f : AIMATH_remapClamped(toBall, 16.0f, 320.0f, 8.0f, 72.0f);
  const bool inFront = absWrap(headingTo(pos(holder), pos(d)) - holder->actor->heading) < 0.0972f &&
                       distXZ(pos(holder), pos(d)) < 240.0f;
  // The holder is moving away from his goal path while the defender stands close in front of him.
  // Ordinary pressing then drops off to at least 144 along that path, while forced pace goes for
  // its start.
  if (inFront && std::fabs(turn) > 0.375f) path.offset = m.m_forcedPace ? 0.0f : 144.0f;
  path.acceptStart = m.m_forcedPace != 0;  // with forced pace the start is the fallback of either search
  MeetingContext context{d, m.m_forcedPace ? AiPlayer::GetSpeedFactor(d) : 7.0f};
  float along = 0.0f;
  // The second search cannot fail: it drops the offset, grants the defender 5 ticks and accepts
  // the start of the path, so its result need not be tested.
  if (!MARKING_findMeetingPoint(path, defenderTimeTo, &context, &along)) {
    path.offset = 0.0f;
    path.extra = -5.0f;
    path.acceptStart = true;
    MARKING_findMeetingPoint(path, defenderTimeTo, &context, &along);
  }
  MATH_pointAtHeading(&path.start, along, path.heading, &m.m_pressPoint);
  // The search's speed: the top speed it timed him at (the estimate's next-tick speed would hold him at a
  // walk for the 15 steps the point is kept).
  const float speed = context.topSpeed;
  m.m_pressSpeed = speed;
  // Counted down in Advance before the test above, so the next search falls 15 steps later, or 30
  // at forced pace.
  m.m_pressPointHold = m.m_forcedPace ? 30 : 15;
  m.m_wantedHeading = headingTo(pos(d), m.m_pressPoint);
  m.m_wantedSpeed = speed;
  m.m_lookHeading = speed < 5.0f ? headingTo(pos(d), ball()) : m.m_wantedHeading;
}

void MarkingAccess::looseBallChase(MarkingInstance& m) {
  AiPlayer* d = m.m_defender;
  const int32_t modulo = AiPlayer::GetAttribute(d, 10, false) == 100 ? 4 : 5;
  // A varying delay of 0 to 4 ticks, or 0 to 3 with an attribute of 100. Until the flight is that
  // old the wanted heading and look stay as they were.
  const int32_t delay = std::abs(g_simRandPeriodic[0].value) % modulo;
  if (g_ballSim.flightAge < delay) return;
  const float top = AiPlayer::GetSpeedFactor(d);
  Vec3 mine = ball();
  float myTime = 0.0f;
  CHASE_interceptBall(d, top, 1e9f, &mine, nullptr, &myTime, false, nullptr);
  Vec3 aim = mine;
  AiPlayer* last = usable(g_ballSim.lastToucher) ? g_ballSim.lastToucher : nullptr;
  if (last == nullptr) {
    m.m_wantedSpeed = m.m_forcedPace ? 9.5f : 7.0f;
  } else {
    int32_t touchTick = 0;
    // If the last toucher's next touch comes after the defender can reach the ball, the defender
    // simply takes his own meeting point.
    const bool laterTouch = BALL_getScheduledTouch(nullptr, &touchTick, nullptr) &&
                            static_cast<float>(touchTick - now()) > myTime;
    if (!laterTouch) {
      Vec3 theirs = ball();
      float theirTime = 0.0f;
      // An opponent who gets there no later than he does makes his own point useless, so he goes
      // where the other will meet the ball.
      if (CHASE_interceptBall(last, AiPlayer::GetSpeedFactor(last), 1e9f, &theirs, nullptr, &theirTime, false, nullptr) &&
          theirTime <= myTime)
        aim = theirs;
    }
    m.m_wantedSpeed = m.m_forcedPace ? top : 7.0f;
  }
  m.m_wantedHeading = headingTo(pos(d), aim);
  m.m_lookHeading = m.m_wantedHeading;
}

void MarkingAccess::pressMarking(MarkingInstance& m) {
  AiPlayer* d = m.m_defender;
  AiPlayer* holder = usable(g_ballSim.holder) ? g_ballSim.holder : nullptr;
  if (holder == nullptr) {
    looseBallChase(m);
    // Replaces the speed the chase has just chosen but keeps its heading: for the first 20 ticks
    // of a flight he turns to the ball almost on the spot.
    if (g_ballSim.flightAge < 20) m.m_wantedSpeed = 1.0f;
    return;
  }
  shieldCheck(m);
  pressApproach(m, holder);
  // A switch of clip: the move group takes a heading change of more than a quarter turn, or a minute's
  // worth of ticks, as a new clip; in contact with the holder (or with the pad pulse) the clip is kept.
  if (BLOCK_isHolderInReach(d, holder) || m.m_padPulse) return;
  if (absWrap(m.m_wantedHeading - m.m_pressSwitchHeading) > 0.25f || now() - m.m_pressSwitchTick > 60) {
    m.m_pressSwitchHeading = m.m_wantedHeading;
    m.m_pressSwitchTick = now();
    // Set at once instead of through the gradual turn in steer, which is what makes it a switch.
    m.m_clipHeading = m.m_wantedHeading;
  }
}

// The order is one of priority: interception clip, manual control, reaction hold, containing, then
// marking. Each that applies ends the step's choice.
void MarkingAccess::chooseBehaviour(MarkingInstance& m) {
  AiPlayer* d = m.m_defender;
  // An interception clip is looked for only while nothing else is queued or playing.
  const bool clipFree = !m.m_pendingClip && !m.m_shieldQueued;
  if (m.m_interceptionRequest && clipFree) {
    const bool fresh = now() - m.m_interceptionRequestTick < 50;
    // Used up whether or not it is still fresh, so an old request cannot be acted on later.
    m.m_interceptionRequest = 0;
    if (fresh) {
      if (interceptWithClip(m, 0)) return;
      // No step meets the ball: the second table is tried once the retry has run down.
      m.m_interceptionRetry = (m.m_forcedPace ? 8 : 5) - m.m_rating;
      m.m_interceptionRetryArmed = 1;
    }
  }
  if (m.m_interceptionRetryArmed && m.m_interceptionRetry <= 0 && clipFree) {
    m.m_interceptionRetryArmed = 0;
    // A computer defender, or a human pressing (automatic control), never one press marking.
    const bool computerOrPressing = d->controller == nullptr || m.m_autoMode;
    if (computerOrPressing && !m.m_pressMarking && interceptWithClip(m, 1)) return;
  }
  if (!m.m_autoMode) {
    padMarking(m, m.m_containMode != 0);
    // A zero-length step still reads the pad, but must not move the steering on.
    if (m.m_stepTicks > 0.0f) padSteer(m, m.m_containMode != 0);
    BLOCK_setContainMark(d, m.m_containMode ? 1 : 0);
    return;
  }
  // While he is still reacting he runs on with his earlier heading and look; only the speed is
  // set.
  if (m.m_reactionHold > 0) {
    m.m_wantedSpeed = m.m_forcedPace ? 8.0f : 5.0f;
    return;
  }
  AiPlayer* holder = g_ballSim.holder;
  // He contains only within 480 of the holder and within 30 degrees of the line from the holder to
  // his goal. Elsewhere he has to get goal side first, which the marking below does.
  if (m.m_containMode && usable(holder) && distXZ(pos(d), pos(holder)) < 480.0f &&
      absWrap(headingTo(pos(holder), pos(d)) - headingTo(pos(holder), ownGoalOf(d))) < 0.0833f) {
    closeDown(m);
    BLOCK_setContainMark(d, 1);
    return;
  }
  if (m.m_pressMarking) pressMarking(m);
  else computerMarking(m);
  BLOCK_setContainMark(d, 0);
}

void MarkingAccess::chooseMoveGroup(MarkingInstance& m) {
  AiPlayer* d = m.m_defender;
  Animation::MoveGroupSequence* want = m.m_targetDistance < 448.0f ? groupOf(g_moveGroups.marking[0]) : groupOf(d->phaseMoveGroup);
  AiPlayer* holder = g_ballSim.holder;
  if (m.m_containMode && holder != nullptr && holder == m.m_markTarget && AiPlayer::IsSprinting(holder) && !m.m_forcedPace)
    if (Animation::MoveGroupSequence* trot = groupOf(g_moveGroups.markingTrot)) want = trot;
  if (want == nullptr || want == m.m_moveGroup || m.m_pendingClip) return;
  InstanceRef group;
  // The phase is carried over so that the stride goes on in the new group instead of starting
  // afresh.
  const float phase = m.m_moveGroupInstance ? m.m_moveGroupInstance->Phase() : m.m_moveGroupParameter;
  // The fields are changed only after this succeeds, so a failure leaves the old group running and
  // the switch is tried again at the next step.
  if (!Animation::SEQ_makeInstance<Animation::MoveGroupInstance>(&group, want, ANGLE_wrap(m.m_clipHeading - m.m_heading),
                                                                 m.m_currentSpeed, phase))
    return;
  m.m_moveGroup = want;
  m.m_moveGroupInstance = group;
  if (m.m_channel) static_cast<Animation::SequenceChannel*>(m.m_channel.Get())->Play(group, m.m_heading, 6.0f, 0, 0);
}

void MarkingAccess::pitchLimit(MarkingInstance& m) {
  const Vec3 root{m.m_rootState[0], 0.0f, m.m_rootState[2]};
  Vec3 v = along(m.m_wantedHeading, m.m_wantedSpeed);
  const float hw = g_fieldGeometry.halfWidth, hl = g_fieldGeometry.halfLength;
  // One tick ahead at the wanted velocity, so he is slowed as he crosses the line, not a step
  // later.
  const float nx = root.x + v.x, nz = root.z + v.z;
  bool limited = false;
  // Only the outward part is cut, in proportion to the overshoot: 12 over the line leaves three
  // quarters of it, 48 or more leaves none. Movement along the line or back inside is untouched.
  if (std::fabs(nx) > hw && nx * v.x > 0.0f) {
    v.x *= 1.0f - clamp01((std::fabs(nx) - hw) / 48.0f);
    limited = true;
  }
  if (std::fabs(nz) > hl && nz * v.z > 0.0f) {
    v.z *= 1.0f - clamp01((std::fabs(nz) - hl) / 48.0f);
    limited = true;
  }
  if (!limited) return;
  const float speed = lengthXZ(v);
  const Vec3 centre{0.0f, 0.0f, 0.0f};
  const float inward = headingTo(root, centre);
  const float h = speed > 0.001f ? headingTo(Vec3{}, v) : m.m_wantedHeading;
  // What is left must lead roughly towards the centre of the pitch, within 46 degrees; if not, he
  // stops instead of sliding along outside the line.
  if (speed <= 0.001f || absWrap(h - inward) > 0.1278f) {
    m.m_wantedSpeed = 0.0f;
    return;
  }
  m.m_wantedSpeed = speed;
  m.m_wantedHeading = h;
}

void MarkingAccess::steer(MarkingInstance& m, float dt) {
  auto* channel = static_cast<Animation::SequenceChannel*>(m.m_channel.Get());
  const bool padSteered = m.m_padSteered != 0;
  // The flag is valid for one step only; padSteer has to set it again each time.
  m.m_padSteered = 0;
  if (m.m_shieldQueued && m.m_shieldClip != nullptr && !m.m_pendingClip) {
    playPending(m, m.m_shieldClip, m.m_heading);
    // Tested because playPending can fail. The queue is cleared either way, so a clip that will
    // not play is not tried again and again.
    if (m.m_pendingClip) m.m_lastShieldTick = now();
    m.m_shieldQueued = 0;
    m.m_reactionHold = 0;
  }
  // While a one-off clip plays it alone drives the body; the wanted values of this step are not
  // applied.
  if (m.m_pendingClip) {
    if (m.m_pendingClip->TimeLeft() <= dt) {
      // The clip ran out: back to the move group, at the clip's end heading.
      m.m_pendingClip.Reset();
      m.m_shieldClip = nullptr;
      m.m_interceptionClip = nullptr;
      m.m_interceptionQueued = 0;
      // He runs on as the clip ends (a turn clip at its speed and travel; a shield stands): the move
      // group starts at the clip's speed and at its travel's difference from the facing.
      InstanceRef group;
      if (m.m_moveGroup != nullptr &&
          Animation::SEQ_makeInstance<Animation::MoveGroupInstance>(&group, m.m_moveGroup,
                                                                    ANGLE_wrap(m.m_clipHeading - m.m_heading),
                                                                    m.m_currentSpeed, 0.0f)) {
        m.m_moveGroupInstance = group;
        if (channel != nullptr) channel->Play(group, m.m_heading, 6.0f, 0, 0);
      }
      m.m_turnGuard = (m.m_forcedPace ? 10 : 6) - m.m_rating;
    }
    return;
  }
  if (!padSteered) {  // else the run steering has set speed, travel and facing for this step
    // He turns more slowly the faster he runs: 0.02 turn a tick up to a speed of 3, 0.015 at 5,
    // and 0.01 from 7 on.
    const float rate = 0.01f + (0.02f - 0.01f) * (1.0f - clamp01((m.m_currentSpeed - 3.0f) / 4.0f));
    if (!m.m_steeringOff) m.m_clipHeading = AIMATH_approachAngle(m.m_clipHeading, m.m_wantedHeading, rate * dt);
    // With the pad pulse the body turns into its direction of travel; otherwise it turns to the
    // look heading at twice the rate.
    if (m.m_padPulse) m.m_heading = AIMATH_approachAngle(m.m_heading, m.m_clipHeading, 0.02f * dt);
    else m.m_heading = AIMATH_approachAngle(m.m_heading, m.m_lookHeading, 0.04f * dt);
    const float response = 0.2f;
    // A fifth of the difference each tick, so from 2 towards 7 the first tick gives 3. The cap of
    // 1 keeps a long step from overshooting.
    m.m_currentSpeed += (m.m_wantedSpeed - m.m_currentSpeed) * std::min(response * dt, 1.0f);
  }
  if (auto* g = static_cast<Animation::MoveGroupInstance*>(m.m_moveGroupInstance.Get())) {
    g->SetFacing(m.m_heading);
    g->SetTravelDirection(m.m_clipHeading);
    g->SetSpeed(m.m_currentSpeed);
    // Read back after setting, so the instance goes on with the speed the group reports and not
    // the one asked for.
    m.m_currentSpeed = g->Speed();
    m.m_moveGroupParameter = g->Phase();
  }
}

// A one-off clip (a turn or an interception) blended in on the channel at heading; the instance follows
// the channel's root until it ends.
void MarkingAccess::playPending(MarkingInstance& m, Animation::Sequence* clip, float heading) {
  // Does nothing when the clip is not a canned one, the channel is missing or the instance cannot
  // be made. Callers learn of success from m_pendingClip alone.
  Animation::CannedSequence* canned = Animation::SEQ_asCanned(clip);
  InstanceRef instance;
  if (canned == nullptr || !m.m_channel ||
      !Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(&instance, canned, 1.0f, 0.0f, false))
    return;
  m.m_pendingClip = instance;
  static_cast<Animation::SequenceChannel*>(m.m_channel.Get())
      ->Play(instance, heading, static_cast<float>(clip->motion.blendTicks), 0, 0);
}

// The pad behaviours steer the move group through the owner's steering, the pressing move's: the run
// steering while he marks, the strafe steering (his facing kept on the ball) while he contains. A turn
// clip it chooses is played as the pending clip; otherwise the speed, travel and facing it gives are the
// instance's for this step.
void MarkingAccess::padSteer(MarkingInstance& m, bool strafe) {
  auto* g = static_cast<Animation::MoveGroupInstance*>(m.m_moveGroupInstance.Get());
  if (g == nullptr || m.m_pendingClip || m.m_shieldQueued) return;
  AiPlayer* d = m.m_defender;
  MoveSteerState s{};
  s.speed = m.m_currentSpeed;
  s.moveHeading = m.m_clipHeading;
  s.facing = m.m_heading;
  s.phase = g->Phase();
  // The limit depends on the angle between facing and travel, so it has to be asked for again at
  // each step.
  s.speedLimit = g->GetMaxSpeed(ANGLE_wrap(s.facing - s.moveHeading));
  s.lean = m.m_lean;
  Animation::Sequence* clip = nullptr;
  float clipHeading = 0.0f;
  const bool chosen =
      strafe ? PRESS_steerStrafeState(d, &s, m.m_wantedHeading, m.m_wantedSpeed, m.m_lookHeading, false, &clip, &clipHeading, -1)
             : PRESS_steerRunState(d, &s, m.m_wantedHeading, m.m_wantedSpeed, false, &clip, &clipHeading, -1);
  m.m_currentSpeed = s.speed;
  m.m_clipHeading = s.moveHeading;
  m.m_heading = s.facing;
  m.m_lean = s.lean;
  // Tells steer to leave speed, travel and facing alone this step; its own turning on top would
  // apply the change twice.
  m.m_padSteered = 1;
  if (chosen && clip != nullptr) playPending(m, clip, clipHeading);
}

// ---------------------------------------------------------------------------------------------------
// Interception clips

bool MARKING_searchInterception(const SequenceDataSet* table, const InterceptionQuery& q, InterceptionChoice* out) {
  if (table == nullptr || out == nullptr) return false;
  constexpr int32_t kWindow = 4;        // ticks either side of the contact tick the ball may pass
  constexpr int32_t kHorizon = 96;      // the furthest tick of the path read
  constexpr float kContactRadius = 16.0f;
  constexpr float kContactHeight = 24.0f;
  // The ball's path, read once for the whole search as far as the clips ask.
  Vec3 path[kHorizon + 1];
  int32_t read = 0;
  path[0] = ball();
  // Fills the path in order up to t and reuses it for later clips. t must not exceed kHorizon,
  // which the contact tick test below ensures.
  auto ballAt = [&](int32_t t) -> const Vec3& {
    for (; read < t; ++read) {
      path[read + 1] = ball();
      BALL_getFuturePos(read + 1, true, &path[read + 1]);
    }
    return path[t];
  };
  bool found = false;
  float best = 0.0f;
  for (int32_t i = 0; i < table->count; ++i) {
    const SequenceDataSet::Entry& e = *table->GetEntry(i);
    // The clip must begin at about his present speed, or the blend would show a jump.
    if (e.sequence == nullptr || std::fabs(e.startSpeed - q.speed) > q.speedTolerance) continue;
    const Animation::SequenceEvent* c = e.sequence->FindEvent(27);
    if (c == nullptr) continue;
    const int32_t tc = c->tick;
    // The ball is read up to 4 ticks past the contact, so the latest contact accepted is tick 92.
    if (tc < 1 || tc + kWindow > kHorizon) continue;
    const float reach = static_cast<float>(c->ContactX()), height = static_cast<float>(c->ContactZ());
    const float direction = ANGLE_wrap(c->Float(0));
    // The near table takes only contacts 48 to 192 away and less than a quarter turn to either
    // side of his facing.
    if (q.nearOnly && (reach < 48.0f || reach > 192.0f || std::fabs(direction) >= 0.25f)) continue;
    // The turn needed to face the ball at the contact tick, compared with the turn the clip makes.
    const float needed = ANGLE_wrap(headingTo(q.root, ballAt(tc)) - q.facing);
    if (absWrap(e.headingChange - needed) > q.changeTolerance) continue;
    Vec3 at;
    MATH_pointAtHeading(&q.root, reach, ANGLE_wrap(q.facing + direction), &at);
    // The ball's motion tick by tick around the contact: where (and when) it passes nearest the contact
    // point; the clip qualifies when that is near enough, at the contact's height.
    float nearest = -1.0f, passTick = 0.0f, passHeight = 0.0f;
    for (int32_t k = std::max(tc - kWindow, 0); k < tc + kWindow; ++k) {
      const Vec3& a = ballAt(k);
      const Vec3& b = ballAt(k + 1);
      const float dx = b.x - a.x, dz = b.z - a.z, len2 = dx * dx + dz * dz;
      // The nearest point within this one tick's travel. A ball that does not move horizontally
      // has no direction, so its starting point is used.
      const float t = len2 > 0.0f ? clamp01(((at.x - a.x) * dx + (at.z - a.z) * dz) / len2) : 0.0f;
      const Vec3 on{a.x + t * dx, a.y + t * (b.y - a.y), a.z + t * dz};
      const float off = distXZ(on, at);
      if (nearest >= 0.0f && off >= nearest) continue;
      nearest = off;
      passTick = static_cast<float>(k) + t;
      passHeight = on.y;
    }
    if (nearest < 0.0f || nearest > kContactRadius || std::fabs(passHeight - height) > kContactHeight) continue;
    // The clip whose contact is best timed wins: a contact at tick 20 with the ball passing at
    // 18.5 has an error of 1.5. On a tie the earlier entry stays.
    const float error = std::fabs(passTick - static_cast<float>(tc));
    if (found && error >= best) continue;
    found = true;
    best = error;
    *out = InterceptionChoice{e.sequence, tc, error, at};
  }
  return found;
}

// Searches table 0 (the first, steps across the carrier's path) or 1 (the second, lunges onto the ball)
// and plays the winner, the variant that suits the gait, blended in on the channel.
bool MarkingAccess::interceptWithClip(MarkingInstance& m, int32_t table) {
  InterceptionQuery q{};
  q.root = {m.m_rootState[0], m.m_rootState[1], m.m_rootState[2]};
  q.facing = m.m_heading;
  q.speed = m.m_currentSpeed;
  q.speedTolerance = table == 0 ? 1.0f : 2.0f;
  // Half a turn is the largest difference two headings can have, so the first table is not
  // restricted by direction; the second allows an eighth.
  q.changeTolerance = table == 0 ? 0.5f : 0.125f;
  q.nearOnly = table != 0;
  InterceptionChoice choice{};
  if (!MARKING_searchInterception(MARKING_dataSet(table), q, &choice)) return false;
  Animation::Sequence* clip = SEQ_pickCompatibleVariantByAngle(choice.clip, m.m_moveGroupParameter);
  playPending(m, clip, m.m_heading);
  // A winner that could not be started counts as no interception, so the caller goes on to its
  // next choice.
  if (!m.m_pendingClip) return false;
  m.m_interceptionClip = clip;
  m.m_interceptionQueued = 1;
  // The second table is no longer needed once a clip is under way.
  m.m_interceptionRetryArmed = 0;
  m.m_turnGuard = (m.m_forcedPace ? 10 : 6) - m.m_rating;
  m.m_reactionHold = 0;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// The step

void MarkingInstance::Advance(float dt) {
  // One step, in which each part reads what the ones before it set: modes, target, guard flags,
  // behaviour, the pitch limit on its wanted values, the move group, and last the steering that
  // applies them.
  if (!usable(m_defender)) return;
  if (dt > 0.0f) {
    // These timers lose one a step whatever the length of dt; a step of zero length leaves them
    // alone.
    for (int32_t* t : {&m_reactionHold, &m_interceptionRetry, &m_reentryGuard, &m_manualToAutoHold, &m_turnGuard,
                       &m_pressPointHold})
      if (*t > 0) --*t;
    // The event ends when the offset falls below zero: an offset of 2 is cleared on the third
    // step, and the scheduled reaction with it.
    if (m_ballEventOffset >= 0 && --m_ballEventOffset < 0) m_eventPending = 0;
  }
  PlayerContactRecord& c = m_defender->contact;
  // The mark is cleared as it is counted, so each miss is added once.
  if (c.contactMiss) {
    ++m_missCount;
    c.contactMiss = 0;
  }
  m_lastContactTick = std::max(m_lastContactTick, c.lastReactionTick);
  m_stepTicks = dt;
  MarkingAccess::analyseModes(*this);
  MarkingAccess::analyseTarget(*this);
  MarkingAccess::guardAndSides(*this);
  MarkingAccess::chooseBehaviour(*this);
  MarkingAccess::pitchLimit(*this);
  MarkingAccess::chooseMoveGroup(*this);
  if (Animation::MatchActor* a = ACTION_actor(m_defender)) {
    const Vec3 target = ball();
    a->SetHeadTarget(&target, false, 0.25f, 0.25f);
  }
  MarkingAccess::steer(*this, dt);
  // With no time passed the choices above are made, but the body is not moved.
  if (!m_channel || dt <= 0.0f) return;
  m_channel->Advance(dt);
  // The position comes from the animation: the channel advances and the instance takes over its
  // root, which the next step's distances are measured from.
  SequenceInstance::SetRootState(m_channel->GetRootState());
  // A one-off clip turns and moves him itself. Copying its motion back lets the move group
  // continue from there when the clip ends.
  if (m_pendingClip) {
    m_heading = m_channel->GetHeading();
    m_clipHeading = m_channel->MoveDirection();
    m_currentSpeed = m_channel->Speed();
  }
}

// ---------------------------------------------------------------------------------------------------
// Interception tables

void MARKING_buildDataSets() {
  // Frees the previous sets first, so building twice does not leave the old ones behind.
  MARKING_freeDataSets();
  g_sets[0] = SEQDATASET_create(29, 2u, false, nullptr);
  g_sets[1] = SEQDATASET_create(1, 8u, false, nullptr);
  g_sets[2] = SEQDATASET_create(1, 0x400000u, false, nullptr);
}

void MARKING_freeDataSets() {
  // Also runs on empty slots, since the first build calls it before anything has been created.
  for (SequenceDataSet*& s : g_sets) SEQDATASET_destroy(&s);
}

// Does nothing for a player who is not marking, or without a point, so the caller need not check
// what he is playing.
void MARKING_tellCarrierTouch(AiPlayer* p, int32_t ticks, const Vec3* point) {
  if (MarkingInstance* m = MarkingInstance::Of(p); m != nullptr && point != nullptr) m->OnCarrierTouch(ticks, *point);
}

void MARKING_tellCarrierMove(AiPlayer* p, int32_t ticks, float heading, float value) {
  if (MarkingInstance* m = MarkingInstance::Of(p)) m->OnCarrierMove(ticks, heading, value);
}

// An index out of range gives null, just like a set not yet built, and the search treats both as
// no clip.
const SequenceDataSet* MARKING_dataSet(int32_t index) { return index >= 0 && index < 3 ? g_sets[index] : nullptr; }

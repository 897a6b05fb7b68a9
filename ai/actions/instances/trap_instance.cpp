/*
 * Plays a wrapped animation clip up to its ball contact and there turns the incoming ball into a
 * first touch. TRAP_createInstance wraps the move's instance, and Start then takes the touch
 * heading and the standing flag from the clip's data. Advance moves the inner instance, copies its
 * root and heading and counts framesToContact down. Once that has run out and the player owns the
 * ball, ComputeTouch fills touchTarget, touchTicks and touchSpin, and Advance kicks the ball with
 * them and sends the events. Start has to come before the touch, because ComputeTouch reads the
 * headings it sets.
 */
#include "ai/actions/instances/trap_instance.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_bins.h"
#include "ai/actions/moves/dribble_moves.h"
#include "ai/actions/moves/sequence_data.h"
#include "ai/actions/moves/trap_moves.h"
#include "ai/actions/states/action_maths.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/trap_state.h"
#include "ai/kicks/ball/kick_solver.h"
#include "ai/kicks/interface.h"
#include "animation/canned_instance.h"
#include "animation/contact.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

using Animation::Sequence;

namespace {

const size_t kRegistered = Animation::SEQ_registerInstanceSize(sizeof(TrapInstance));
// Stands for "never". Taking 1.0 from the largest float leaves it unchanged, so the countdown in
// Advance cannot bring it to zero.
constexpr float kNoContact = std::numeric_limits<float>::max();

int32_t now() { return g_aiEngine.matchTick; }
float wrap(float a) { return ANGLE_wrap(a); }
float absf(float v) { return v < 0.0f ? -v : v; }
float lerp(float a, float b, float t) { return a + (b - a) * t; }
float groundSpeed(const Vec3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }
float ballSpeed() { return groundSpeed(g_ballSim.velocity); }
float travelHeading() { return MATH_atan2(g_ballSim.velocity.x, g_ballSim.velocity.z); }
// The height of the start point is put back after the move, so the result differs from it across
// the ground only.
Vec3 along(const Vec3& from, float d, float h) {
  Vec3 out = from;
  MATH_pointAtHeading(&from, d, h, &out);
  out.y = from.y;
  return out;
}
bool column(const Sequence* s, int32_t c, uint32_t flag) {
  return s != nullptr && s->category == c && (s->flags & flag) != 0;
}

// The recorded kick of the current flight: its kind (0 none) and where it was aimed (its landing).
int32_t recordedKind() { return BALL_getFlightKickType(); }
// A record left by an earlier flight is ignored: the flight serials must match, else the landing
// position is used, and the live ball position when there is none.
Vec3 recordedTarget() {
  const BallSim& b = g_ballSim;
  if (b.recordedFlightSerial == b.flightSerial) return b.recordedTarget;
  const Vec3* at = BALL_getLandingPos(0);
  return at != nullptr ? *at : b.livePos;
}

// The start and end speeds of the move (the motion records linked before and after it).
void moveSpeeds(Sequence* s, float* startSpeed, float* endSpeed) {
  SequenceDataSet::Entry e{};
  if (s != nullptr) SEQDATASET_fillEntry(s, &e);
  *startSpeed = e.startSpeed;
  *endSpeed = e.endSpeed;
}

}  // namespace

uint32_t TrapInstance::StaticTypeId() {
  static const uint32_t id = Animation::SEQ_typeHash("TrapInstance");
  return id;
}

// The type id is compared before the cast, so null or an instance of another type gives null.
TrapInstance* TRAP_asInstance(Animation::SequenceInstance* instance) {
  return instance != nullptr && instance->TypeId() == TrapInstance::StaticTypeId() ? static_cast<TrapInstance*>(instance)
                                                                                  : nullptr;
}

TrapInstance::TrapInstance(Animation::SequenceInstance* in, Sequence* seq, TrapTouchFn cb, AiPlayer* p, bool move,
                           bool firstTime, int32_t power, bool close, bool tight)
    : inner(in), touchCallback(cb), sequence(seq), player(p), moveFlag(move ? 1 : 0), firstTimeKick(firstTime ? 1 : 0),
      firstTimePower(power), closeControl(close ? 1 : 0), tightTrap(tight ? 1 : 0) {
  (void)kRegistered;
  // A pole group meets the ball with the member its pole picked; its events are that member's.
  const Sequence* events = EventSequence();
  // EventSequence reads inner and sequence, which the initializer list has already set. Without
  // event 27 in the pole's member, the move's own sequence is tried next.
  contactEvent = events != nullptr ? events->FindEvent(27) : nullptr;
  if (contactEvent == nullptr && sequence != nullptr) contactEvent = sequence->FindEvent(27);
  // A clip without a contact event gets the "never" value, so Advance makes no touch for it.
  framesToContact = contactEvent != nullptr ? static_cast<float>(contactEvent->tick) : kNoContact;
  touchQuality = p != nullptr && p->team != nullptr && p == p->team->goalkeeper ? 0.8f
                                                                                : AiPlayer::GetAttributeScaled(p, 5, false);
  // With the contact at tick 12 the limit is 27. Without a contact event, or for category 3 with
  // flag 0x10, there is no limit and only the early test of IsHandOverDue can let the player go.
  handOverLimit = column(sequence, 3, 0x10) || contactEvent == nullptr ? kNoContact
                                                                       : static_cast<float>(contactEvent->tick) + 15.0f;
}

// The member is looked up by the pole's contact value at each call. A missing pole or member falls
// back to the move's sequence.
const Sequence* TrapInstance::EventSequence() const {
  if (inner && inner->TypeId() == Animation::ContactPoleInstance::StaticTypeId()) {
    const auto* c = static_cast<const Animation::ContactPoleInstance*>(inner.Get());
    if (c->Pole() != nullptr) {
      if (const Sequence* m = c->Pole()->NearestMember(c->ContactValue())) return m;
    }
  }
  return sequence;
}

// ---------------------------------------------------------------------------------------------------
// The operations of an instance: what the body sees is the inner instance.

void TrapInstance::Sample(Animation::PoseHandle* pose, Animation::ActorAnimHandleList* cache, int32_t flags) {
  if (inner) inner->Sample(pose, cache, flags);
}

// The first float of event 21 is the move's direction relative to its start, in turns. Added to
// the start heading it gives the world heading of the touch: 0.25 on a start of 0.9 is 1.15, which
// is the same direction as 0.15. The bin is taken from the relative value, so it does not depend
// on where the player faces.
void TrapInstance::Start(const float root[3], float heading) {
  if (inner) inner->Start(root, heading);
  SequenceInstance::SetRootState(root);
  m_heading = heading;
  startHeading = heading;
  const Sequence* events = EventSequence();
  const Animation::SequenceEvent* dir = events != nullptr ? events->FindEvent(21) : nullptr;
  const float value = dir != nullptr ? dir->Float(0) : 0.0f;
  touchHeading = wrap(value + heading);
  directionBin = DRIBBLE_directionBin8(value);
  float startSpeed = 0.0f, endSpeed = 0.0f;
  moveSpeeds(sequence, &startSpeed, &endSpeed);
  // A standing trap begins below speed 1.5 and keeps to direction bin 0. ArmFirstTimeKick refuses
  // it, and ComputeTouch gives it a fixed run of 35, or 65 for contact kind 3, unless the end
  // speed or pad input selects the fast case.
  standingTrap = startSpeed < 1.5f && directionBin == 0 ? 1 : 0;
}

void TrapInstance::Successor(Animation::InstanceRef* out) {
  if (inner) inner->Successor(out);
}
float TrapInstance::BlendOut() const { return inner ? inner->BlendOut() : 0.0f; }
float TrapInstance::EndHeading() const { return inner ? inner->EndHeading() : 0.0f; }
int32_t TrapInstance::BlendCurve() const { return inner ? inner->BlendCurve() : 0; }
float TrapInstance::Speed() const { return inner ? inner->Speed() : 0.0f; }
float TrapInstance::MoveDirection() const { return inner ? inner->MoveDirection() : 0.0f; }
float TrapInstance::GetTime() const { return inner ? inner->GetTime() : 0.0f; }
bool TrapInstance::GetHandles(uint32_t* primary, uint32_t* secondary) const {
  return inner && inner->GetHandles(primary, secondary);
}
float TrapInstance::TimeLeft() const { return inner ? inner->TimeLeft() : 0.0f; }
// Both copies are set: the inner instance moves the body, while RestOfClip and ComputeTouch read
// this instance's own root.
void TrapInstance::SetRootState(const float root[3]) {
  if (inner) inner->SetRootState(root);
  SequenceInstance::SetRootState(root);
}
void TrapInstance::WriteState(uint8_t** cursor, int32_t* byteCount) {
  if (inner) inner->WriteState(cursor, byteCount);
}
bool TrapInstance::UsesBank(const Animation::SequenceBank* bank) const { return inner && inner->UsesBank(bank); }
float TrapInstance::ContactFrame() const { return contactEvent != nullptr ? static_cast<float>(contactEvent->tick) : 0.0f; }

// ---------------------------------------------------------------------------------------------------
// The queries of the trap state

bool TrapInstance::ArmFirstTimeKick() {
  if (firstTimeKick) return true;
  // After the touch framesToContact holds the "never" value, so a late request is refused. It is
  // also refused when the contact frame has passed without a touch and the count is negative.
  if (framesToContact >= 0.0f && framesToContact < 20.0f && !standingTrap) {
    firstTimeKick = 1;
    return true;
  }
  return false;
}

// A lower power leaves the stored one as it is, so repeated requests can only raise it.
void TrapInstance::RaisePower(int32_t power) { firstTimePower = power > firstTimePower ? power : firstTimePower; }

// True at both ends of the clip and false between. With the contact at tick 12 an ordinary trap is
// free up to time 4, held after that, and free again from 27.
bool TrapInstance::IsHandOverDue() const {
  const float t = GetTime();
  bool sliding = false;
  for (int32_t i = 0; i < 3; ++i) sliding = sliding || (sequence != nullptr && g_trapMoves[TM_SLIDING + i].sequence == sequence);
  return t <= (sliding ? 2.0f : 4.0f) || t >= handOverLimit;
}

bool TrapInstance::CanDribbleOn() const {
  if (player == nullptr || player->actor == nullptr) return false;
  const Vec3& root = player->actor->position;
  const float toBall = ANGLE_headingXZ(&root, &g_ballSim.livePos);
  // He is refused only when the ball lies more than a quarter turn off both his facing and his
  // movement heading; being within one of them is enough.
  if (ANGLE_absWrap(toBall - player->actor->heading) > 0.25f && ANGLE_absWrap(toBall - PLAYER_bodyMoveHeading(player)) > 0.25f)
    return false;
  if (ballSpeed() < 0.5f || !firstTimeKick) return true;
  // After a first-time touch he runs on only when he stands on the ball's line, behind it.
  const float travel = travelHeading();
  // The point lies 63 units ahead of the ball on its path. Seen from there, a player behind the
  // ball is in the direction opposite to its travel, so half a turn is added; the tolerance of
  // 1/36 turn is 10 degrees.
  const Vec3 ahead = along(g_ballSim.livePos, 63.0f, travel);
  return ANGLE_absWrap(ANGLE_headingXZ(&ahead, &root) - (travel + 0.5f)) <= 1.0f / 36.0f;
}

void TrapInstance::CreateDribble() {
  if (player != nullptr) DRIBBLE_start(player, inner ? inner->Speed() : 0.0f, 0.0f, inner.Get());
}

const Animation::SequenceEvent* TrapInstance::FindEvent52() const {
  const Sequence* s = EventSequence();
  return s != nullptr ? s->FindEvent(52) : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// The first touch

void TrapInstance::Advance(float dt) {
  // The count drops by one per call whatever dt is, so it stays in step with the contact tick only
  // when Advance runs once per tick.
  framesToContact -= 1.0f;
  if (inner) {
    inner->Advance(dt);
    // The base version is called on purpose: this class's own SetRootState would write the root
    // back into the inner instance.
    SequenceInstance::SetRootState(inner->GetRootState());
    m_heading = inner->GetHeading();
  }
  // If he does not own the ball at the contact frame, the count goes on below zero and the touch
  // is made on the first later advance on which he does.
  if (touched || framesToContact > 0.0f || player == nullptr || !AiPlayer::OwnsBall(player)) return;
  touched = 1;
  // Has to run before the kick below, because it works from the velocity, height and flight record
  // of the incoming ball.
  const float vz = ComputeTouch();
  framesToContact = kNoContact;
  AiPlayer::FireTouchEvents(player);
  BallSim& b = g_ballSim;
  if ((b.kickKind & 0x2) != 0) BALL_giveToPlayer(player, false);

  // The pass reached whom it was meant for (or an opponent took it).
  if (b.receiverSerial == b.flightSerial && b.receiver != nullptr) {
    // The record names the intended receiver, not the player who touched the ball. Bytes 1 and 3
    // tell how the pass ended: 1 and 1 the receiver himself, 0 and 1 a team-mate of his side, 0
    // and 0 an opponent.
    MatchEventRecord r{};
    r.player = b.receiver;
    r.bytes[0] = b.receiverFlag2 ? 0 : 1;
    r.bytes[1] = b.receiver == player ? 1 : 0;
    r.bytes[2] = b.receiverFlag1;
    r.bytes[3] = b.receiver == player || b.receiver->team == player->team ? 1 : 0;
    MATCHEVENT_fire(MEV_PASS_RECEIVED, &r);
    ++g_trapCounts.passesReceived;
  }

  if (column(sequence, 6, 0x100)) {
    // A header-like touch flies with less drag across the ground.
    BALL_setPhysicsOverride(b.airResistanceY, b.airResistanceXZ * 0.8f, b.gravity);
    BALL_launchKick(player, &touchTarget, touchTicks, 0.0f, 0, false, false);
    // The changed drag is in force only during the launch above, so it does not carry over to
    // later kicks.
    BALL_clearPhysicsOverride();
  } else {
    BALL_kickOverTime(player, vz, &touchTarget, touchTicks, 0, firstTimeKick ? 0.0f : touchSpin, 0.15f);
  }
  BALL_setLastKickStyle(30);
  // The callback comes after the kick, so it finds the ball already on its new flight.
  if (touchCallback != nullptr) touchCallback(this, player);
  FireTouchEvent();
  // The defenders hear where the ball goes and when.
  CARRIER_announceTouch(touchTicks, &touchTarget);
  ++g_trapCounts.firstTouches;
}

void TrapInstance::FireTouchEvent() {
  const BallSim& b = g_ballSim;
  MatchEventRecord r{};
  r.player = player;
  // The flag is set when the previous holder was a team-mate; a player touching his own ball again
  // does not count.
  r.flags = b.prevHolder != nullptr && b.prevHolder != player && player != nullptr && b.prevHolder->team == player->team ? 2 : 0;
  r.value = static_cast<int32_t>(BALL_getSpeed());
  r.side = player != nullptr && player->team != nullptr ? player->team->index : 0;
  r.position = b.livePos;
  r.speed = BALL_getSpeed();
  r.ballPosition = b.livePos;
  MATCHEVENT_fire(b.livePos.y > 64.0f ? MEV_HIGH_BALL_TOUCH : MEV_LOW_BALL_TOUCH, &r);
}

void TrapInstance::RestOfClip(Vec3* end, float* timeLeft, int32_t* contactKind) {
  const float root[3] = {m_rootState[0], m_rootState[1], m_rootState[2]};
  *end = Vec3{root[0], 0.0f, root[2]};
  *timeLeft = inner ? inner->TimeLeft() : 0.0f;
  // Written as a negated comparison so that a NaN is caught as well as an endless clip; both count
  // as no time left.
  if (!(*timeLeft < kNoContact)) *timeLeft = 0.0f;
  if (!inner) return;
  const float t0 = inner->GetTime(), t1 = t0 + *timeLeft;
  float dist = 0.0f, dir = 0.0f;
  const uint32_t type = inner->TypeId();
  if (type == Animation::ContactPoleInstance::StaticTypeId()) {
    const auto* c = static_cast<const Animation::ContactPoleInstance*>(inner.Get());
    if (const Animation::ContactPoleSequence* pole = c->Pole()) {
      // Measures the clip from its present time to its end, so the result is the displacement
      // still to come.
      pole->GetDisplacement(c->ContactValue(), t0, t1, t0, c->Mirror(), &dist, &dir);
      // Flag 0x10 is tested first and wins when both are set. With neither, the caller's kind,
      // taken from the ball's height, stays.
      if ((pole->flags & 0x10u) != 0)
        *contactKind = 3;
      else if ((pole->flags & 0x8u) != 0)
        *contactKind = 2;
    }
  } else if (type == Animation::CannedSequenceInstance::StaticTypeId()) {
    const auto* c = static_cast<const Animation::CannedSequenceInstance*>(inner.Get());
    c->Clip()->GetDisplacement(t0, t1, t0, c->Mirror(), &dist, &dir);
  } else if (const Animation::CannedSequence* c = Animation::SEQ_asCanned(inner->GetSequence())) {
    // A branching touch: its branch is the rest of the move.
    sequence = inner->GetSequence();
    // The branch replaces the sequence and the touch direction chosen at Start, so the category
    // tests later in ComputeTouch see the branch.
    c->GetDisplacement(t0, t1, t0, false, &dist, &dir);
    if (const Animation::SequenceEvent* e = c->FindEvent(21)) {
      touchHeading = wrap(e->Float(0) + startHeading);
      directionBin = DRIBBLE_directionBin8(e->Float(0));
    }
  }
  // The direction is relative to the inner instance's heading, which is added here to place the
  // end point in the world.
  MATH_pointAtHeading(end, dist, dir + inner->GetHeading(), end);
  end->y = 0.0f;
}

// Works out where the body will be at the clip's end, then picks the target in one of two ways. A
// first-time kick asks FIRSTTOUCH_FindPushTarget; otherwise a distance is summed from the move,
// the ball and the touch quality and turned into roll ticks. The final steps correct the target
// for both.
float TrapInstance::ComputeTouch() {
  const BallSim& b = g_ballSim;
  float startSpeed = 0.0f, endSpeed = 0.0f;
  moveSpeeds(sequence, &startSpeed, &endSpeed);
  if (closeControl) touchQuality = 1.0f;
  touchSpin = 0.0f;
  settleTicks = 0;
  const float q = touchQuality;
  Vec3 B = b.livePos;
  BALL_getFuturePos(framesToContact > 0.0f && framesToContact < kNoContact ? static_cast<int32_t>(framesToContact) : 0,
                    true, &B);
  int32_t contactKind = B.y > 24.0f ? 1 : 0;
  Vec3 E{};
  float t = 0.0f;
  RestOfClip(&E, &t, &contactKind);
  float vz = b.velocity.y * 0.5f;
  // A clip with fewer than 10 ticks left gets the difference as settling time: 4 left gives 6, and
  // 10 or more gives 0.
  settleTicks = std::max(0, 10 - static_cast<int32_t>(t));

  const Vec3 Q = along(B, 10.0f, touchHeading);
  // The signed sideways distance between the clip's end E and the ball's line along the touch
  // heading; 0.1 cancels the length of 10 used for Q. P is then E shifted onto that line. With
  // heading 0 along z, E at x 30, z 100 and B at x 10, z 60, side is 20 and P is x 10, z 100.
  const float side = ((B.z - E.z) * (Q.x - B.x) - (Q.z - B.z) * (B.x - E.x)) * 0.1f;
  Vec3 P = along(E, side, touchHeading - 0.25f);
  // The player keeps moving while he settles: 6 ticks at an end speed of 5 put P 30 further on.
  // The speed counted is capped at 7.
  P = along(P, static_cast<float>(settleTicks) * std::fmin(endSpeed, 7.0f), touchHeading);
  const float v = ballSpeed();
  const float turn = absf(wrap(touchHeading - startHeading));
  int32_t nextTouch = 0;

  if (firstTimeKick) {
    float heading = touchHeading, distance = 0.0f, ticks = 0.0f;
    const bool shortPush = column(sequence, 27, 0x4);
    FIRSTTOUCH_FindPushTarget(player, CARRIER_onBall(player) ? CARRIER_state(player)->firstTimeHeading : touchHeading,
                              touchHeading, t, q, firstTimePower, &E, endSpeed, &heading, &distance, &ticks, &vz,
                              shortPush, contactKind <= 1);
    touchTarget = along(b.livePos, distance, heading);
    touchTicks = static_cast<int32_t>(ticks);
  } else {
    float d = 20.0f, extra = 0.0f;
    if (contactKind == 0 && v > 6.0f) {
      // The mean of two ratios, how fast the move ends and how fast the ball arrives. An end speed
      // of 5 and a ball speed of 20 give 0.5 each, so m is 0.5.
      const float m = (AIMATH_inverseLerpClamped(1.0f, 9.0f, endSpeed) + AIMATH_inverseLerpClamped(10.0f, 30.0f, v)) * 0.5f;
      vz += lerp(AIMATH_evalCurve(2, q), AIMATH_evalCurve(3, q), m);
      extra = lerp(5.0f, AIMATH_evalCurve(4, q), endSpeed < 4.0f ? m : m * 0.8f);
      touchSpin = m * 0.75f;
      const Vec3 target = recordedTarget();
      const float toTarget = player != nullptr ? AiPlayer::GetHeadingTo(player, &target) : 0.0f;
      // A touch more than 110 degrees away from the recorded target gets a weaker, reversed spin:
      // 0.375 becomes -0.1125.
      if (absf(wrap(touchHeading - toTarget)) > 11.0f / 36.0f) touchSpin *= -0.3f;
    } else if (contactKind != 0) {
      vz = vz < -2.0f ? -2.0f : vz > 1.0f ? 1.0f : vz;
    }
    d += extra;

    // How far the ball runs on with the body.
    const float r = contactKind == 3 ? 30.0f : 0.0f;
    const float k = AIMATH_inverseLerpClamped(1.0f, 8.5f, endSpeed);
    float run;
    // The first case that fits wins, so a fast move overrides both the standing and the raised
    // contact. Turns up to about 105 degrees push the ball 80 on, sharper ones 40.
    if (startSpeed > 8.5f || endSpeed > 8.5f || (!closeControl && endSpeed > 4.5f && AiPlayer::IsPadInput11Active(player)))
      run = absf(side) * 1.5f + r + (turn <= 0.2917f ? 80.0f : 40.0f);
    else if (standingTrap)
      run = r + 35.0f;
    else if (contactKind != 0)
      run = lerp(45.0f, 70.0f, k) + r;
    else
      run = (turn <= 0.3194f ? lerp(30.0f, 60.0f, k) : lerp(20.0f, 40.0f, k)) + r;
    // Close control, or a contact in the goal area the player attacks, keeps the ball near.
    const bool goalArea = player != nullptr && player->team != nullptr && FIELD_inTeamGoalArea(1 - player->team->side, &B);
    if (contactKind <= 1 && (closeControl || goalArea)) run *= 0.3f;
    d += run;

    // At least doubles the distance and adds no less than 100: 60 becomes 160, and 150 becomes
    // 300.
    if (v > 25.0f && (b.kickKind & 0x2004) != 0) d += std::fmax(d, 100.0f);
    if (startSpeed > 1.5f) {
      // The closer the touch follows the ball's own travel, the more room it gets: under 45
      // degrees 128, under 90 degrees 80, under 135 degrees 32, beyond that nothing.
      const float a = absf(wrap(touchHeading - travelHeading()));
      if (a < 0.125f) {
        d += 128.0f;
        vz += 0.5f;
      } else if (a < 0.25f) {
        d += 80.0f;
      } else if (a < 0.375f) {
        d += 32.0f;
      }
    }
    const float rate = AIMATH_evalCurve(1, q);
    if (inner) inner->SetRate(rate);
    if (rate > 1.0f) d += 15.0f;
    const bool recorded = b.recordedFlightSerial == b.flightSerial;
    if (recorded && recordedKind() == 1) {
      const Vec3 target = recordedTarget();
      const float toTarget = std::sqrt(MATH_distSqXZ(&b.livePos, &target));
      // 720 units are 15 yards and 1200 are 25. The nearer the ball is to where the kick was
      // aimed, the shorter the touch.
      if (toTarget < 720.0f)
        d *= 0.5f;
      else if (toTarget < 1200.0f)
        d *= 0.75f;
    } else if (recorded && recordedKind() == 7) {
      d *= 0.4f;
    }
    // The minimum is applied before the tight cap, so the cap wins: a minimum of 150 still ends as
    // 50 for a tight trap.
    d = std::fmax(d, MinTouchDistance(turn, startSpeed));
    if (tightTrap) d = std::fmin(d, 50.0f);
    touchTarget = along(P, d, touchHeading);

    float u = endSpeed;
    // Event 52 replaces the move's end speed as the base of the speed handed to the roll-time
    // calculation. For a low contact at rate 1.0 a base of 4 becomes 4.4 before the quality curve
    // is added, and the result is held at 1.0 or more.
    if (const Animation::SequenceEvent* e = FindEvent52()) u = e->Float(0);
    if (contactKind == 0) {
      u *= rate;
      if (!tightTrap) u *= 1.1f;
    }
    u += AIMATH_evalCurve(0, q);
    if (AiPlayer::IsPadInput11Active(player)) u += 1.0f;
    u = std::fmax(u, 1.0f);
    touchTarget.y = 0.0f;
    touchTicks = static_cast<int32_t>(BALL_rollTimeForDistance(&b.livePos, &touchTarget, u));
    // Short rolls are lengthened by at most their own length: 6 ticks become 12. A roll of 15
    // becomes 23, or 20 when the ball is at height 48 or more.
    if (tightTrap && touchTicks < 20) touchTicks += std::min(touchTicks, b.livePos.y >= 48.0f ? 5 : 8);
    // At a slow speed he touches the ball again halfway through its roll, so 20 ticks schedule the
    // next touch after 10.
    nextTouch = u <= 3.5f ? touchTicks / 2 : touchTicks;
    if (column(sequence, 3, 0x10)) nextTouch += static_cast<int32_t>(t * 0.5f);
  }

  // A touch that would turn the ball away from where the move sends it is a short knock instead.
  if (ANGLE_absWrap(ANGLE_headingXZ(&B, &touchTarget) - touchHeading) > 0.25f) touchTarget = along(B, 5.0f, touchHeading);
  touchTarget.y = 0.0f;
  // The casts to whole ticks cut off fractions, so a very short roll can come out as 0; the kick
  // is given at least one tick.
  if (touchTicks < 1) touchTicks = 1;
  // Replaces whatever target and time were worked out above. With the ball 40 from the body's root
  // across the ground, it is sent 52 on from the contact point, to height 96 in 10 ticks.
  if (column(sequence, 6, 0x100)) {
    const Vec3 root{m_rootState[0], 0.0f, m_rootState[2]};
    touchTarget = along(B, 1.3f * std::sqrt(MATH_distSqXZ(&root, &B)), touchHeading);
    touchTarget.y = 96.0f;
    touchTicks = 10;
  }
  if (!firstTimeKick && player != nullptr) BALL_scheduleTouch(player, now() + nextTouch, &touchTarget);
  // The tenth of the ball's speed keeps a dropping ball from being driven down. With vz at -2, a
  // vertical speed of -6 and a ball speed of 20, the candidates are -2, -2.4 and 2, and 2 is
  // returned.
  return std::fmax(std::fmax(vz, b.velocity.y * 0.4f), BALL_getSpeed() * 0.1f);
}

float TrapInstance::MinTouchDistance(float turn, float startSpeed) const {
  const BallSim& b = g_ballSim;
  float m;
  // A ball rising or falling at 2 or more gets a flat 150 and skips the turn and start-speed
  // adjustments below.
  if (absf(b.velocity.y) >= 2.0f) {
    m = 150.0f;
  } else {
    const float v = ballSpeed();
    const float body = player != nullptr ? PLAYER_bodySpeed(player) : 0.0f;
    // A running body meeting a slow ball needs room to run into: a ball speed of 8 gives 190.
    if (body > 6.5f && v <= 10.0f) {
      m = v * 5.0f + 150.0f;
    } else if (v > 10.0f && (body > 1.5f || startSpeed > 5.0f)) {
      // At ball speed 20 a pass meant for his own side gives 225, one meant for others 288, and a
      // flight without a record 400. Age then shrinks the result in all three cases: to half at 60
      // ticks, and to a quarter from 80 on.
      if (b.recordedFlightSerial == b.flightSerial) {
        // The kick's receiver is the one its pass record names; the engine's designated receiver is a
        // restart's and names nobody in open play, which left every fast pass touched as the opponents'.
        const AiPlayer* to = b.recordedReceiver;
        const bool ours = to != nullptr && player != nullptr && to->team == player->team;
        m = ours ? std::fmin(std::fmax((1.0f + (v - 10.0f) * 0.05f) * 150.0f, 200.0f), 300.0f)
                 : std::fmin(std::fmax((1.0f + (v - 10.0f) * 0.06f) * 180.0f, 200.0f), 350.0f);
      } else {
        m = v * 20.0f;
      }
      // A ball that has travelled a while has slowed: it needs less room.
      if (b.flightAge > 20) m *= 1.0f - 0.0125f * (static_cast<float>(std::min(b.flightAge, 80)) - 20.0f);
    } else {
      m = 150.0f;
    }
    // Beyond 120 degrees a base of 150 becomes 175, and a ball slower than 9.5 takes some off
    // again: at speed 5 the result is 130.
    if (turn > 1.0f / 3.0f) {
      m = m * 0.5f + 100.0f;
      if (v < 9.5f) m -= (9.5f - v) * 10.0f;
    } else if (startSpeed < 5.0f) {
      m = m * 0.3f + 100.0f;
    } else if (b.recordedFlightSerial == b.flightSerial && recordedKind() == 7) {
      m = m * 0.2f + 50.0f;
    }
  }
  // Comes last, so for a ball above 16 it overrides everything worked out before.
  if (b.livePos.y > 16.0f) m = 50.0f;
  return m;
}

bool TRAP_createInstance(Animation::InstanceRef* out, AiPlayer* player, Animation::SequenceInstance* innerInstance,
                         Sequence* sequence, bool moveFlag, bool firstTimeKick, int32_t firstTimePower, bool closeControl,
                         bool tightTrap) {
  if (out == nullptr) return false;
  out->Reset();
  // out has been emptied by now, so the caller must hold innerInstance through a reference other
  // than out.
  Animation::InstanceRef in(innerInstance);
  if (!in) {
    // Without an inner instance the sequence has to be a canned one; for any other, or null, the
    // function returns false and out stays empty.
    Animation::CannedSequence* canned = Animation::SEQ_asCanned(sequence);
    if (canned == nullptr || !Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(&in, canned, 1.0f, 0.0f, false))
      return false;
  }
  return Animation::SEQ_makeInstance<TrapInstance>(out, in.Get(), sequence, &TRAP_onReceiveTouch, player, moveFlag,
                                                   firstTimeKick, firstTimePower, closeControl, tightTrap);
}

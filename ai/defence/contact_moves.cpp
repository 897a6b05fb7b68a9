// Ball-contact moves (action state 35) and the wait before one (state 37): a move whose ball-contact
// event was planned to meet the ball, started from the player's contact plan or with a clip the caller
// chose. While the move plays, a body touch inside its window takes the ball and pokes it away from its
// holder; at the contact tick the ball is taken when ball and body are where the plan put them; leg
// contacts with the holder may send either player into a contact reaction (state 36).
#include "ai/defence/contact_moves.h"

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_bins.h"
#include "ai/actions/moves/press.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/block_state.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/contact_internal.h"
#include "ai/defence/interface.h"
#include "ai/defence/marking_instance.h"
#include "ai/defence/tackle_internal.h"
#include "ai/kicks/ball/kick_solver.h"
#include "ai/kicks/interface.h"
#include "animation/canned_instance.h"
#include "animation/contact.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

using Animation::Sequence;

namespace {

// Flight serial of the ball after the last successful poke, or -1 when there is none. Callers
// compare through CONTACT_getContactKickSerial, so it must be taken after the kick and not before.
int32_t g_contactKickSerial = -1;

// The three table limits and the take tolerance are in pitch units. The take tolerance applies
// separately to the ball and to the body, and both must hold.
constexpr float kTableReach = 80.0f;
constexpr float kTableHeight = 16.0f;
constexpr float kTakeTolerance = 8.0f;
constexpr float kLegReach = 80.0f;
// Largest sideways correction per tick that a table plan may ask for: a contact 10 ticks away lets
// the body be shifted by up to 30 units.
constexpr float kAlignPerTick = 3.0f;
// 1/72 of a turn, or 5 degrees: the most a table plan turns the player from his present facing.
constexpr float kHeadingStep = 0.0138889f;
// A twelfth of a turn, or 30 degrees. It is both the half-width of the cone in which the holder
// blocks the poke and the angle by which the poke is then turned.
constexpr float kAimOff = 1.0f / 12.0f;
constexpr float kPokeElevation = 0.0222222f;
constexpr float kPokeClear = 96.0f;
constexpr float kAheadAngle = 0.208333f;
constexpr float kPokeCurve[11] = {0.8f, 0.8f, 0.79f, 0.78f, 0.77f, 0.75f, 0.73f, 0.71f, 0.68f, 0.65f, 0.6f};

constexpr const char* kDribbleHit = "CONTACT_CONSERVATIVE_7SP_DRIBBLE_HIT_FROM_FRONT";
constexpr const char* kLeftHit = "CONTACT_CONSERVATIVE_3_LEFT_A";
constexpr const char* kJostleBehind = "7SP_DRIBBLE_JOSTLE_BEHIND_1";

// The work area of state 35 (zeroed at entry; players kept as references).
struct MoveScratch {
  int32_t contactTick;
  int32_t endTick;
  int32_t windowStart, windowEnd;
  // The holder when the move began. Taking the ball releases the current holder, so later reports
  // and reactions need this stored reference.
  int32_t holderAtStart;
  uint8_t ballTaken;
  // Drives playerCollision in CONTACT_state35Update. Set when the ball is taken, when the contact
  // tick passes without a take, or from the start for a move turned aside.
  uint8_t done;
  // One contact report is owed per move. The take sends it at once and clears this; otherwise
  // phase 3 sends it.
  uint8_t reportPending;
  // Set for a move turned aside at its start: a leg contact then never counts as part of the play,
  // however close the contact tick is.
  uint8_t aimedOff;
  int32_t serialAtStart[2];
  Vec3 contactPoint;
  // Where the player stood when the plan was made. The poke is aimed from here through the ball,
  // not along his facing.
  Vec3 startPoint;
  // Where the body should be at the contact tick; compared with its real place before a take
  // without a body touch.
  Vec3 bodyPoint;
};
// The struct is laid over the player's scratch bytes, so a larger one would overwrite whatever
// follows them.
static_assert(sizeof(MoveScratch) <= ACTION_SCRATCH_BYTES);

// The work area of state 37: the tick from which a move is planned.
struct WaitScratch {
  int32_t planTick;
};

// Valid only while the player is in state 35, because other states lay their own data over the
// same bytes. Check the state again after any call that may change it.
MoveScratch& move(AiPlayer* p) { return *reinterpret_cast<MoveScratch*>(p->scratch); }
const MoveScratch& move(const AiPlayer* p) { return *reinterpret_cast<const MoveScratch*>(p->scratch); }

int32_t now() { return g_aiEngine.matchTick; }
float facingOf(const AiPlayer* p) { return p->actor->heading; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }

// Zero or negative ticks answer the live position, which also stays the result if the prediction
// writes nothing.
Vec3 ballAhead(int32_t ticks) {
  Vec3 at = g_ballSim.livePos;
  if (ticks > 0) BALL_getFuturePos(ticks, true, &at);
  return at;
}

float animSpeed(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr ? a->speed : 0.0f;
}

float moveHeadingOf(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr ? a->GetMoveHeading() : facingOf(p);
}

// The ball lies less than a quarter turn off the player's facing.
bool ballInFront(const AiPlayer* p) {
  return std::fabs(ANGLE_wrap(ANGLE_headingXZ(p->Position(), &g_ballSim.livePos) - facingOf(p))) < 0.25f;
}

// Where the body will stand at the contact tick when the move starts at the aligned start: the aligned
// start moved by the clip's root travel up to the contact, turned by the heading the move is played at.
Vec3 plannedBodyPoint(const Sequence* move, const Sequence* clip, const Vec3& aligned, float heading, int32_t ticks) {
  // Both stay 0 when the move is neither a blended contact nor a canned clip, and the body point
  // is then the aligned start itself. The travel direction is relative to the clip, hence the
  // played heading added below.
  float distance = 0.0f, direction = 0.0f;
  if (move != nullptr && move->GetKind() == 4) {
    static_cast<const Animation::BlendedContactSequence*>(move)->GetDisplacement(
        ticks, 0.0f, static_cast<float>(ticks), 0.0f, false, &distance, &direction);
  } else if (const Animation::CannedSequence* c = Animation::SEQ_asCanned(clip)) {
    c->GetDisplacement(0.0f, static_cast<float>(ticks), 0.0f, false, &distance, &direction);
  }
  Vec3 out = aligned;
  MATH_pointAtHeading(&aligned, distance, heading + direction, &out);
  return out;
}

// The move's contact sample for a contact that many ticks on: distance and heading from the body.
bool contactSample(const Sequence* move, int32_t ticks, float* distance, float* heading) {
  // On failure the outputs are left as they were, so callers must set them first.
  if (move == nullptr || move->GetKind() != 4) return false;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  if (!static_cast<const Animation::BlendedContactSequence*>(move)->SampleContactPoint(ticks, &x, &y, &z)) return false;
  // A contact key keeps the event's distance, heading and height.
  *distance = x;
  *heading = y;
  return true;
}

// The clip the plan's move plays for its contact tick: a blended-contact move's nearest member, or the
// plan's clip itself.
const Sequence* planClip(const AiPlayer* p) {
  const Sequence* m = CARRIER_sequence(p->contact.interceptSequence);
  if (m == nullptr || m->GetKind() != 4) return m;
  // Members are chosen by ticks from the move's start to the contact, not by match tick.
  const int32_t ticks = p->contact.planContactTick - p->contact.interceptStartTick;
  return static_cast<const Animation::BlendedContactSequence*>(m)->GetNearestMember(ticks);
}

// Fills state 35's work area from the plan.
void enterMoveState(AiPlayer* p, int32_t endTick) {
  const PlayerContactRecord& plan = p->contact;
  // The state is entered first because entry zeroes the work area; anything written earlier would
  // be lost. The plan lives in the contact record and survives.
  AiPlayer::SetActionState(p, ACTIONSTATE_CONTACT35, false, 0, 0);
  MoveScratch& s = move(p);
  s.contactPoint = plan.planContactPoint;
  s.reportPending = 1;
  s.serialAtStart[0] = s.serialAtStart[1] = g_ballSim.flightSerial;
  s.contactTick = plan.planContactTick;
  s.endTick = endTick;
  s.windowStart = plan.interceptStartTick;
  s.windowEnd = endTick;
  s.startPoint = plan.interceptRoot;
  s.bodyPoint = plan.interceptContactRoot;
  s.holderAtStart = TACKLE_playerRef(g_ballSim.holder);
}

Animation::InstanceRef* onMoveEnd(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                  Animation::InstanceRef* pending, float* heading, float* blendTime, int32_t* curve,
                                  Animation::NextHandler* next, void* object) {
  auto* p = static_cast<AiPlayer*>(object);
  // The clip can end after a reaction or another state has taken over. Without this test the
  // callback would push that state into phase 3.
  if (p != nullptr && p->actionState.state == ACTIONSTATE_CONTACT35) {
    p->actionState.phase = 3;
    p->actionState.ticksInState = 0;
  }
  return CONTACT_onMoveEnd(result, actor, pending, heading, blendTime, curve, next, object);
}

void phase0(AiPlayer* p) {
  const PlayerContactRecord& plan = p->contact;
  // Until the start tick the player keeps his speed and runs along the planned heading, so that he
  // arrives as the plan assumed. A table plan starts on the current tick and skips this.
  if (now() < plan.interceptStartTick) {
    Vec3 ahead{};
    MATH_pointAtHeading(p->Position(), 240.0f, plan.interceptMoveHeading, &ahead);
    BODY_setMoveTarget(p->actor, &ahead, 0);
    AiPlayer::SetDesiredSpeed(p, animSpeed(p));
    return;
  }
  p->contact.lastReactionTick = now();
  Sequence* moveSeq = CARRIER_sequence(plan.interceptSequence);
  const Sequence* clip = planClip(p);
  const float blend = clip != nullptr ? static_cast<float>(clip->motion.blendTicks) : 0.0f;
  // A blended-contact move timed to meet the ball at the contact tick, or the plan's clip itself.
  CONTACT_playMove(p, moveSeq, plan.planContactTick - now(), plan.interceptFacing, blend, &onMoveEnd);
  CONTACT_reportTackle(p, g_ballSim.lastToucher, 4);
  p->actionState.phase = 1;
  p->actionState.ticksInState = 0;
}

void phase1(AiPlayer* p) {
  MoveScratch& s = move(p);
  // A body touch inside the window takes the ball before its planned tick. It is tested ahead of
  // the opponent check, so on a tick with both, the ball wins.
  if (s.ballTaken == 0 && s.windowStart <= now() && now() <= s.windowEnd && CONTACT_ballContactStep(p, false)) {
    CONTACT35_takeBall(p);
    p->actionState.phase = 2;
    return;
  }
  // A false answer means the opponent check has put the player into another state, so the work
  // area must not be touched any more.
  if (!CONTACT35_checkOpponent(p) || now() < s.contactTick) return;
  // The ball was not touched by the body, but the plan held: ball and player are each less than 8
  // units from their planned points. A ball 5 units off with the body 9 off is not taken.
  if (s.ballTaken == 0 && distXZ(g_ballSim.livePos, s.contactPoint) < kTakeTolerance &&
      distXZ(*p->Position(), s.bodyPoint) < kTakeTolerance)
    CONTACT35_takeBall(p);
  else
    s.done = 1;
  p->actionState.phase = 2;
  p->actionState.ticksInState = 0;
}

void phase2(AiPlayer* p) {
  CONTACT35_checkOpponent(p);
  // The opponent check may have changed the state, so the state is read before the work area. With
  // the ball taken, the player just plays the clip out until onMoveEnd moves him to phase 3.
  if (p->actionState.state != ACTIONSTATE_CONTACT35 || move(p).ballTaken != 0) return;
  if (ballInFront(p)) {
    CONTACT_ballContactStep(p, true);
    return;
  }
  // Ball missed and now beside or behind him: the miss is recorded and the move is abandoned for a
  // block without waiting for the clip's end.
  p->contact.contactMiss = 1;
  BLOCK_enter(p);
}

void phase3(AiPlayer* p) {
  MoveScratch& s = move(p);
  if (s.reportPending != 0) {
    CONTACT_reportContact(p, TACKLE_player(s.holderAtStart), CONTACT_CODE_TACKLE, 0);
    s.reportPending = 0;
  }
  // Still running at 3 or more with the ball out of his front half: he brakes along his own line,
  // tick after tick, until he is slower or the ball is in front again.
  if (animSpeed(p) >= 3.0f && !ballInFront(p)) {
    Vec3 ahead{};
    MATH_pointAtHeading(p->Position(), 48.0f, moveHeadingOf(p), &ahead);
    BODY_setMoveTarget(p->actor, &ahead, 1);
    AiPlayer::SetDesiredSpeed(p, 0.0f);
    return;
  }
  // Control is kept only if he was the ball's last kicker and the chase still favours him; having
  // taken the ball allows him the later arrival.
  if (g_ballSim.kicker == p && CHASE_contactPlayerKeepsBall(p, s.ballTaken != 0))
    AiPlayer::GainBallControl(p, 0);
  else
    BLOCK_enter(p);
}

}  // namespace

int32_t CONTACT_getContactKickSerial() { return g_contactKickSerial; }
void CONTACT_resetContactKickSerial() { g_contactKickSerial = -1; }

bool CONTACT_isAheadOfHolder(const AiPlayer* p, const AiPlayer* holder) {
  if (p == nullptr || holder == nullptr || p->actor == nullptr || holder->actor == nullptr) return false;
  const Vec3& ball = g_ballSim.livePos;
  // Three conditions: nearer to the ball than the holder, facing within 75 degrees of it, and the
  // holder more than 75 degrees off the line to it. A holder standing behind the ball on that line
  // therefore fails the test.
  if (!(MATH_distSqXZ(p->Position(), &ball) < MATH_distSqXZ(holder->Position(), &ball))) return false;
  const float toBall = ANGLE_headingXZ(p->Position(), &ball);
  // The facing is compared the short way round: a plain difference of the two headings would fail a
  // player who faces the ball across the half-turn seam.
  if (!(std::fabs(ANGLE_wrap(facingOf(p) - toBall)) < kAheadAngle)) return false;
  return std::fabs(ANGLE_wrap(ANGLE_headingXZ(p->Position(), holder->Position()) - toBall)) > kAheadAngle;
}

bool CONTACT35_hasTakenBall(const AiPlayer* p) {
  // The state is tested first because in any other state these bytes mean something else.
  return p != nullptr && p->actionState.state == ACTIONSTATE_CONTACT35 && move(p).ballTaken != 0;
}

// ---------------------------------------------------------------------------------------------------
// Planning

bool CONTACTPLAN_buildFromTable(AiPlayer* p) {
  if (p == nullptr || p->actor == nullptr) return false;
  PlayerContactRecord& plan = p->contact;
  Animation::MatchActor* a = ACTION_actor(p);
  const BallSim& b = g_ballSim;
  const float facing = facingOf(p);
  // The ball must be within 80 units, in the front half and no higher than 16. Here and at the
  // later exits the plan is left untouched, and the answer is whether an earlier plan is still
  // marked valid.
  if (a == nullptr || distXZ(*p->Position(), b.livePos) > kTableReach ||
      std::fabs(ANGLE_wrap(ANGLE_headingXZ(p->Position(), &b.livePos) - facing)) > 0.25f || b.livePos.y > kTableHeight)
    return plan.planValid != 0;
  // The bin is chosen by where the ball will be in 9 ticks, not by where it is, since the move
  // needs time to reach it.
  const Vec3 soon = ballAhead(9);
  const float bearing = ANGLE_wrap(ANGLE_headingXZ(p->Position(), &soon) - facing);
  const int32_t bin = BINS_findBin(a->speed, bearing);
  if (bin < 0 || bin >= BINS_COUNT || g_contactBins.count[bin] == 0) return plan.planValid != 0;
  ContactBinList list{};
  // Below speed 2 the whole bin is used; above it only the entries whose sector is nearest to the
  // player's movement turn.
  if (a->speed < 2.0f) {
    list.count = g_contactBins.count[bin];
    for (int32_t i = 0; i < list.count; ++i) list.entries[i] = g_contactBins.bins[bin][i];
  } else {
    BINS_collectNearestSectors(bin, a->GetMoveTurn(), &list);
  }
  if (list.count == 0) return plan.planValid != 0;
  const ContactBinEntry* entry = list.entries[0];
  if (list.count > 1) {
    ContactBinList byPhase{};
    BINS_collectNearestPhase(&list, a->movePhase, &byPhase);
    if (byPhase.count == 0) return plan.planValid != 0;
    // Several entries equally near in stride phase are drawn from with the simulation's random
    // numbers. The draw happens only with more than one entry, so changing the filter also shifts
    // later draws.
    entry = byPhase.entries[byPhase.count == 1 ? 0 : static_cast<int32_t>(SIMRAND_get()) % byPhase.count];
  }
  if (entry == nullptr || entry->sequence == nullptr) return plan.planValid != 0;
  // The contact tick: the entry's tick for the distance to the ball then, settled in three rounds.
  float e = static_cast<float>(entry->firstKeyTick);
  int32_t d = 0;
  // Distance and tick depend on each other, as the ball moves meanwhile. With distances 20 to 60
  // mapped to ticks 4 to 12, a ball 40 away gives tick 8; the next round measures to the ball at
  // tick 8. The clamp keeps the result within the entry's ticks.
  for (int32_t round = 0; round < 3; ++round) {
    const Vec3 ball = ballAhead(d);
    const float f = distXZ(*p->Position(), ball);
    e = AIMATH_remapClamped(f, entry->firstDistance, entry->lastDistance, static_cast<float>(entry->firstKeyTick),
                            static_cast<float>(entry->lastKeyTick));
    d = static_cast<int32_t>(e);
  }
  const int32_t ticks = static_cast<int32_t>(e);
  Animation::BlendedContactSequence* moveSeq = entry->sequence;
  Sequence* clip = moveSeq->GetNearestMember(ticks);
  const Vec3 g = ballAhead(ticks);
  // Without a contact sample both stay 0, and the body is then aimed at the ball's own point.
  float dE = 0.0f, hE = 0.0f;
  contactSample(moveSeq, ticks, &dE, &hE);
  const float toBall = ANGLE_headingXZ(p->Position(), &g);
  // The facing that puts the clip's contact point on the ball. With the ball at 0.30 and the
  // contact at 0.05 from the body it is 0.25; a player facing 0.20 is turned only one step, to
  // about 0.214.
  const float j = ANGLE_wrap(toBall - hE);
  plan.interceptSequence = CARRIER_sequenceRef(moveSeq);
  plan.interceptStartTick = now();
  plan.planContactTick = now() + ticks;
  plan.interceptFacing = AIMATH_approachAngle(facing, j, kHeadingStep);
  plan.interceptRoot = *p->Position();
  Vec3 n = g;
  // The body belongs the contact distance short of the ball, on the line from the player. He is
  // shifted towards that point, but no more than 3 units a tick: 50 units away with 10 ticks left,
  // he is moved 30.
  MATH_pointAtHeading(&g, -dE, toBall, &n);
  const float toN = distXZ(*p->Position(), n);
  plan.interceptNeededRoot = *p->Position();
  MATH_pointAtHeading(p->Position(), std::fmin(toN, kAlignPerTick * static_cast<float>(ticks)),
                      ANGLE_headingXZ(p->Position(), &n), &plan.interceptNeededRoot);
  // The body point at the contact too, so that the take at the contact tick measures against this plan's.
  plan.interceptContactRoot = plannedBodyPoint(moveSeq, clip, plan.interceptNeededRoot, plan.interceptFacing, ticks);
  plan.planContactPoint = g;
  plan.interceptMoveHeading = a->GetMoveHeading();
  plan.interceptKey = {dE, hE, 0.0f};
  plan.planValid = 1;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Starting a move

bool CONTACT_startContactMove(AiPlayer* p, int32_t, bool tableFlag) {
  if (p == nullptr || p->actor == nullptr) return false;
  // Cleared before the checks, so even a refused start forgets an earlier miss.
  p->contact.contactMiss = 0;
  // The plan is made before permission is asked, so a refused call may still have replaced the
  // plan in the contact record.
  const bool planned = tableFlag ? CONTACTPLAN_buildFromTable(p) : TRANSITION_findInterceptMove(p, false);
  if (!CONTACT_isAllowed(p) || !planned) return false;
  const Animation::MatchActor* a = ACTION_actor(p);
  const Animation::SequenceInstance* current = a != nullptr ? a->Pending().Get() : nullptr;
  bool aimOffAllowed = true;
  if (current != nullptr && current->TypeId() == MarkingInstance::StaticTypeId()) {
    const auto* marking = static_cast<const MarkingInstance*>(current);
    // Turning aside is ruled out when the player is marking and already faces his target, or marks
    // while nobody holds the ball. This is read before the move replaces the pending animation.
    aimOffAllowed = !(marking->IsFacingTarget() || g_ballSim.holder == nullptr);
  }
  const PlayerContactRecord& plan = p->contact;
  const Sequence* clip = planClip(p);
  const int32_t endTick = plan.interceptStartTick + static_cast<int32_t>(Animation::SEQ_getEndTime(clip));
  enterMoveState(p, endTick);
  const int32_t left = plan.planContactTick - now();
  // The shift from the real to the needed start is spread over the ticks left to the contact, with
  // at least one tick so that the duration is never zero.
  if (Animation::MatchActor* body = ACTION_actor(p))
    body->SetLocomotion(plan.interceptNeededRoot.x - plan.interceptRoot.x, plan.interceptNeededRoot.z - plan.interceptRoot.z,
                        static_cast<float>(left > 1 ? left : 1), true, false);
  if (aimOffAllowed) {
    // A move just after his team lost the ball, outside his half, is turned a twelfth of a turn off the
    // ball's line and counts as done.
    p->contact.interceptAside = 0;
    INTERCEPT_turnAside(p);
    if (p->contact.interceptAside != 0) {
      MoveScratch& s = move(p);
      s.contactPoint = p->contact.interceptAsidePoint;
      s.done = 1;
      s.aimedOff = 1;
    }
  }
  // Phase 0 runs in the same tick, so a move due now starts without a tick's delay.
  CONTACT_state35Update(p);
  return true;
}

bool CONTACT_startGivenContactMove(AiPlayer* p, Sequence* clip, const Vec3* start, float headingTerm, int32_t ticks) {
  if (p == nullptr || p->actor == nullptr || start == nullptr) return false;
  PlayerContactRecord& plan = p->contact;
  plan.interceptSequence = CARRIER_sequenceRef(clip);
  plan.interceptStartTick = now();
  plan.planContactTick = now() + ticks;
  plan.interceptFacing = headingTerm;
  plan.interceptRoot = *start;
  // Needed and real start are the same: a clip chosen by the caller gets no alignment shift.
  plan.interceptNeededRoot = *start;
  // The body point of this move, so that the take at the contact tick measures against it and not
  // against an earlier plan's.
  plan.interceptContactRoot = plannedBodyPoint(nullptr, clip, *start, headingTerm, ticks);
  plan.planContactPoint = ballAhead(ticks);
  plan.interceptMoveHeading = moveHeadingOf(p);
  enterMoveState(p, now() + static_cast<int32_t>(Animation::SEQ_getEndTime(clip)));
  CONTACT_state35Update(p);
  return true;
}

void CONTACT_startWaiting(AiPlayer* p, int32_t tick) {
  if (p == nullptr) return;
  AiPlayer::SetActionState(p, ACTIONSTATE_CONTACT37, false, 0, 0);
  // Written after the state change for the same reason as in state 35: entry resets the area.
  reinterpret_cast<WaitScratch*>(p->scratch)->planTick = tick;
}

// ---------------------------------------------------------------------------------------------------
// The move

void CONTACT_state35Update(AiPlayer* p) {
  if (p == nullptr || p->actor == nullptr) return;
  // Set before the phase runs, so a move that becomes done in this update changes the collision
  // flag on the next one.
  p->playerCollision = move(p).done != 0;
  switch (p->actionState.phase) {
    case 0: phase0(p); return;
    case 1: phase1(p); return;
    case 2: phase2(p); return;
    default: phase3(p); return;
  }
}

void CONTACT35_takeBall(AiPlayer* p) {
  MoveScratch& s = move(p);
  BallSim& b = g_ballSim;
  // The holder must let go before the poke, and the serials below must be read after it, so that
  // they name the flight the poke began.
  if (b.holder != nullptr) BALL_release(b.holder, true);
  if (CONTACT_kickTakenBall(p)) g_contactKickSerial = b.flightSerial;
  p->contact.lastTouchSerial = b.flightSerial;
  s.serialAtStart[0] = b.flightSerial;
  AiPlayer* holder = TACKLE_player(s.holderAtStart);
  if (s.reportPending != 0) {
    CONTACT_reportContact(p, holder, CONTACT_CODE_REACTION, 0);
    // Keeps phase 3 from reporting the same contact again.
    s.reportPending = 0;
  }
  if (holder != nullptr) CONTACT_enterReaction(holder, p, CONTACT_REACT_BACK_OFF, nullptr);
  BALL_setLastKickStyle(0x80);
  // The ball passes through the player's possession and is released at once: he is on record as
  // having had it, yet the ball runs free from the poke.
  BALL_giveToPlayer(p, false);
  BALL_release(p, true);
  BALL_setLastToucher(p);
  s.done = 1;
  s.ballTaken = 1;
}

float CONTACT_pokeSpeed(AiPlayer* p) {
  float speed = animSpeed(p);
  const BodyContactRecord* touch = CONTACT_record(p);
  // A body contact recorded on this very tick replaces the running speed by the length of its
  // vector; an older record is ignored.
  if (touch != nullptr && touch->contactTick == now())
    speed = std::sqrt(touch->normal.x * touch->normal.x + touch->normal.y * touch->normal.y +
                      touch->normal.z * touch->normal.z);
  // Held to 3 to 7 and then scaled by 0.8 down to 0.6 along the attribute curve. A player at speed
  // 10 with factor 0.8 pokes at 5.6.
  speed = std::fmin(std::fmax(speed, 3.0f), 7.0f);
  return speed * AIMATH_sampleCurve(AiPlayer::GetAttributeScaled(p, 19, false), kPokeCurve, 11);
}

bool CONTACT_kickTakenBall(AiPlayer* p) {
  const MoveScratch& s = move(p);
  const BallSim& b = g_ballSim;
  float h = ANGLE_headingXZ(&s.startPoint, &b.livePos);
  const AiPlayer* holder = TACKLE_player(s.holderAtStart);
  if (holder != nullptr && holder->actor != nullptr) {
    Vec3 q{};
    // The holder's place three ticks on, at his present speed and heading.
    MATH_pointAtHeading(holder->Position(), 3.0f * animSpeed(holder), moveHeadingOf(holder), &q);
    const float a = ANGLE_wrap(h - ANGLE_headingXZ(&b.livePos, &q));
    // If the poke would run into the holder within 96 units, it is turned further to the side it
    // already leans to. Poke heading 0.10 and holder at 0.06 differ by 0.04, less than 1/12, so
    // the heading becomes about 0.183.
    if (std::fabs(a) < kAimOff && distXZ(q, b.livePos) <= kPokeClear) {
      const float sign = a > 0.0f ? 1.0f : a < 0.0f ? -1.0f : 0.0f;
      h = ANGLE_wrap(h + kAimOff * sign);
    }
  }
  const float speed = CONTACT_pokeSpeed(p);
  // The ball leaves a surface moving along the poke's direction at that speed (restitution 0.55,
  // retention 0.6), its launch capped at 7.0.
  const float c = MATH_cos(kPokeElevation);
  // A unit vector: the level part is shortened by the cosine of the 8 degree lift, so the lift
  // adds no speed.
  const Vec3 direction{MATH_sin(h) * c, MATH_sin(kPokeElevation),
                       MATH_cos(h) * c};
  BallDeflectRequest request{};
  request.normal = direction;
  request.surfaceDir = direction;
  request.surfaceSpeed = speed;
  request.restitution = 0.55f;
  request.retention = 0.6f;
  return BALL_kickToPoint(p, &request, 0.0f, 1.0f, false, false, 0.0f, 7.0f);
}

bool CONTACT35_checkOpponent(AiPlayer* p) {
  MoveScratch& s = move(p);
  AiPlayer* h = TACKLE_player(s.holderAtStart);
  // Ticks before the contact in which a leg contact counts as part of the play: 6 for a player who
  // is ahead of the holder, otherwise 3.
  const int32_t window = h != nullptr && CONTACT_isAheadOfHolder(p, h) ? 6 : 3;
  if (s.ballTaken != 0 || h == nullptr || h->actor == nullptr) return true;
  // Once the avoidance delay is over, a holder slower than 3 is left alone, and the run from
  // behind is not tested either.
  if (BLOCK_isAvoidanceDelayOver() && animSpeed(h) < 3.0f) return true;
  int32_t capsule = -1;
  // The cheap distance and speed tests come first, so the limbs are compared only for a moving
  // holder within 80 units.
  if (distXZ(*p->Position(), *h->Position()) <= kLegReach && animSpeed(h) > 1.0f && CONTACT_legsTouch(p, h, &capsule)) {
    ContactOutcome outcome{};
    CONTACT_describe(capsule, &outcome, h, p, false);
    // The holder reacts here even if the move itself goes on, unless he has already struck the
    // ball.
    if (((outcome.kindCounts != 0 && outcome.secondHard != 0) || outcome.decided != 0) && !AiPlayer::HasStruckBall(h))
      CONTACT_enterReaction(h, p, CONTACT_REACT_HIT, &outcome);
    // Only after the holder's first reaction is the class narrowed, 3 to 2 and 0 to 1; the
    // reactions below see the narrowed value.
    if (outcome.firstClass == 3)
      outcome.firstClass = 2;
    else if (outcome.firstClass == 0)
      outcome.firstClass = 1;
    if (outcome.decided != 0)
      CONTACT_reportFoul(p, h, nullptr, FOUL_KIND_JOSTLE, 0, 0, 0, outcome.secondClass == 3 ? 2 : 1);
    const int32_t k = s.contactTick - now();
    // With the contact at tick 100, legs touching at tick 96 leave 4: a player ahead of the holder
    // plays on, any other breaks off. A contact tick already past, or a move turned aside, also
    // breaks off.
    if (k >= window || k < 0 || s.aimedOff != 0) {
      CONTACT_enterReaction(p, h, CONTACT_REACT_HIT, &outcome);
      // Read after the player's own reaction has been entered, since that decides the clip he now
      // plays.
      Sequence* own = AiPlayer::GetCurrentCannedSequence(p);
      Sequence* dribbleHit = CONTACT_namedClip(kDribbleHit);
      Sequence* leftHit = CONTACT_namedClip(kLeftHit);
      const bool ownIsHit = own != nullptr && dribbleHit != nullptr && leftHit != nullptr &&
                            (own == dribbleHit || own == leftHit);
      // A dribbling holder keeps the ball at his feet with a planned jostle touch, except when the
      // player's clip is one of the two hits; then he reacts like any other holder.
      if (h->actionState.state == ACTIONSTATE_DRIBBLE && !ownIsHit)
        AiPlayer::PlanBallContact(h, CONTACT_namedClip(kJostleBehind));
      else
        CONTACT_enterReaction(h, p, CONTACT_REACT_HIT, &outcome);
      return false;
    }
  }
  if (CONTACT_isRunIntoFromBehind(p, h)) {
    // No limbs were compared on this path, so the outcome is filled in by hand with the player as
    // first and the holder as second.
    ContactOutcome outcome{};
    outcome.kind = 1;
    outcome.kindCounts = 1;
    outcome.first = p;
    outcome.second = h;
    outcome.firstClass = 0;
    outcome.secondClass = 2;
    CONTACT_enterReaction(h, p, CONTACT_REACT_HIT, &outcome);
    AiPlayer::GainBallControl(p, 0);
    // Gaining control ends the contact move, so the caller must stop here.
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------
// The wait

void CONTACT_state37Update(AiPlayer* p) {
  if (p == nullptr || p->actor == nullptr) return;
  const int32_t planTick = reinterpret_cast<WaitScratch*>(p->scratch)->planTick;
  const BallSim& b = g_ballSim;
  Vec3 point = b.livePos;
  int32_t touchTick = 0;
  // The scheduled touch replaces the live ball as the base point when there is one.
  BALL_getScheduledTouch(nullptr, &touchTick, &point);
  const float ahead = static_cast<float>(planTick - now());
  // The point is carried on by the ticks still to wait: 20 ticks behind a last toucher running at
  // 4 aims 80 units ahead of it. Without a usable last toucher, the ball's own speed and heading
  // serve.
  if (const AiPlayer* t = b.lastToucher; t != nullptr && t->actor != nullptr)
    MATH_pointAtHeading(&point, ahead * animSpeed(t), moveHeadingOf(t), &point);
  else
    MATH_pointAtHeading(&point, ahead * BALL_getSpeed(), b.heading, &point);
  BODY_setMoveTarget(p->actor, &point, 1);
  ACTION_facePoint(p, &b.livePos);
  // Nothing here leaves the state when the start is refused, so a later update tries again.
  if (now() >= planTick) CONTACT_startContactMove(p, 0, false);
}

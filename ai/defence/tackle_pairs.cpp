// Paired tackle moves: a two-player move of the tackle tables played by the tackler in action state 34
// and by the ball carrier in WINDED. A clean pair slides both onto the pair's placement and, at the
// move's contact tick, kicks the ball on or takes it; a foul pair knocks both down and reports the foul.
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/defence/contact_moves.h"
#include "ai/defence/interface.h"
#include "ai/defence/keeper_record.h"
#include "ai/defence/tackle.h"
#include "ai/defence/tackle_internal.h"
#include "ai/kicks/interface.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "match/ball/ball.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

using Animation::Sequence;
using Animation::SequenceEvent;

namespace {

// The state's work area.
struct PairScratch {
  int32_t contactTick;  // the move's ball contact, less 1
  int32_t endTick;
  int32_t victim;       // TACKLE_playerRef
  int32_t followOnTick;
  float facingAtStart;
  uint32_t move, victimMove;  // CARRIER_sequenceRef
  Vec3 kickTarget;
  Vec3 contactPoint;
};
static_assert(sizeof(PairScratch) <= ACTION_SCRATCH_BYTES);

PairScratch& view(AiPlayer* p) { return *reinterpret_cast<PairScratch*>(p->scratch); }

constexpr float kMissDistance = 8.0f;

int32_t endTicks(const Sequence* s) { return s != nullptr ? static_cast<int32_t>(Animation::SEQ_getEndTime(s)) : 0; }

int32_t event14Tick(const Sequence* s) {
  const SequenceEvent* e = s != nullptr ? s->FindEvent(14) : nullptr;
  return e != nullptr ? e->tick : 0;
}

void drift(AiPlayer* p, float dx, float dz, int32_t ticks) {
  Animation::MatchActor* a = TACKLE_actor(p);
  if (a != nullptr && ticks > 0) a->SetLocomotion(dx, dz, static_cast<float>(ticks), false, false);
}

void setTouchSerials(AiPlayer* p, AiPlayer* victim) {
  p->contact.lastTouchSerial = g_ballSim.flightSerial;
  if (victim != nullptr) victim->contact.lastTouchSerial = g_ballSim.flightSerial;
}

void takeInHands(AiPlayer* p) {
  BALL_giveToPlayer(p, true);
  BALL_setHandsHolder(p);
  GK_setHoldingBall(p, 1);
}

// The kick description of an event 55: the surface's normal, its velocity (by its scale), restitution and
// retention, and the heading it may turn the ball to.
BallDeflectRequest kickOfEvent(const SequenceEvent& e) {
  const Vec3 normal{e.Float(3), e.Float(4), e.Float(5)};
  const float scale = e.Float(9);
  const Vec3 surface{e.Float(6) * scale, e.Float(7) * scale, e.Float(8) * scale};
  BallDeflectRequest r{};
  BALL_makeDeflectRequest(&r, &normal, e.Float(10), &surface);
  r.retention = e.Float(11);
  r.heading = e.Float(12);
  r.forceHeading = e.Flag() ? 1 : 0;
  return r;
}

// The state's phase 0: its ticks and where the ball goes at the contact.
void begin(AiPlayer* p) {
  PairScratch& s = view(p);
  Sequence* m = CARRIER_sequence(s.move);
  const SequenceEvent* contact = m != nullptr ? m->FindEvent(27) : nullptr;
  s.contactTick = TACKLE_now() + (contact != nullptr ? contact->tick : 0) - 1;
  s.endTick = TACKLE_now() + endTicks(m);
  const Vec3& body = TACKLE_pos(p);
  if (const SequenceEvent* strike = m != nullptr ? m->FindEvent(28) : nullptr) {
    MATH_pointAtHeading(&body, static_cast<float>(strike->v[3]), s.facingAtStart + strike->Float(1), &s.kickTarget);
  } else {
    float distance = 0.0f, direction = 0.0f;
    if (const Animation::CannedSequence* c = Animation::SEQ_asCanned(m))
      c->GetDisplacement(0.0f, c->GetEndTime(), 0.0f, false, &distance, &direction);
    MATH_pointAtHeading(&body, distance + 32.0f, s.facingAtStart + direction, &s.kickTarget);
  }
  if (m != nullptr && m->GetLinkCount() > 0) {
    s.followOnTick = TACKLE_now() + static_cast<int32_t>(m->GetLinkTime(0));
    p->actionState.phase = 1;
  } else {
    p->actionState.phase = 2;
  }
  p->actionState.ticksInState = 0;
}

// At the contact tick: the ball is met (kicked on or taken) unless it is 8 or more from the planned point.
void atContact(AiPlayer* p) {
  PairScratch& s = view(p);
  Sequence* m = CARRIER_sequence(s.move);
  AiPlayer* victim = TACKLE_player(s.victim);
  p->actionState.phase = 3;
  p->actionState.ticksInState = 0;
  p->playerCollision = true;
  p->collisionOffUntil = TACKLE_now() + 10;
  if (TACKLE_dist(g_ballSim.livePos, s.contactPoint) >= kMissDistance) {
    AiPlayer::SetActionState(p, ACTIONSTATE_FALLEN, false, s.endTick - TACKLE_now(), 0);
    return;
  }
  const SequenceEvent* strike = m != nullptr ? m->FindEvent(28) : nullptr;
  const SequenceEvent* kick = m != nullptr ? m->FindEvent(55) : nullptr;
  const SequenceEvent* gain = nullptr;
  const bool inHands = SEQ_findEvent57(m, &gain) || SEQ_findEvent58(m, &gain);
  if (strike != nullptr) {
    if (AiPlayer* h = g_ballSim.holder) BALL_release(h, false);
    BALL_kickToPointTimed(p, &s.kickTarget, std::max(strike->Int(0) - strike->tick, 1), 0);
    BALL_setLastKickStyle(0x80);
    setTouchSerials(p, victim);
    CONTACT_reportContact(p, victim, CONTACT_CODE_TACKLE, 0);
  } else if (kick != nullptr) {
    // The move's own kick: the ball comes off the foot as the event describes it, turned to the kick
    // target.
    if (AiPlayer* h = g_ballSim.holder) BALL_release(h, false);
    const BallDeflectRequest r = kickOfEvent(*kick);
    const Animation::MatchActor* a = TACKLE_actor(p);
    const bool mirrored = a != nullptr && a->IsCannedMirrored();
    BALL_kickToPoint(p, &r, s.facingAtStart, 1.0f, mirrored, true, TACKLE_heading(TACKLE_pos(p), s.kickTarget),
                     -1.0f);
    BALL_setLastKickStyle(0x80);
    BALL_giveToPlayer(p, false);
    CONTACT_reportContact(p, victim, CONTACT_CODE_TACKLE, 0);
  } else if (!inHands) {
    // Without a kick of its own the ball is sent on in the ticks left to the end of the move.
    if (AiPlayer* h = g_ballSim.holder) BALL_release(h, false);
    BALL_kickToPointTimed(p, &s.kickTarget, std::max(s.endTick - TACKLE_now(), 1), 0);
    setTouchSerials(p, victim);
    BALL_giveToPlayer(p, false);
  } else {
    // The move gains the ball in the hands; the hold is made again once he is in the with-ball state.
    takeInHands(p);
    AiPlayer::SetActionState(p, ACTIONSTATE_KEEPER_WITH_BALL, false, 0, 0);
    takeInHands(p);
    CONTACT_reportKeeperClaim(p);
  }
  ++TACKLE_mutableCounts().ballsWon;
}

}  // namespace

bool CONTACT_startTackleMove(AiPlayer* t, AiPlayer* v, Sequence* m, Sequence* w) {
  if (m == nullptr || !TACKLE_usable(v) || !TACKLE_usable(t)) return false;
  if (!CONTACT_noMateContesting(t)) return false;
  const float hb = TACKLE_heading(TACKLE_pos(v), TACKLE_ballAhead(6));
  CONTACT_reportTackle(t, v, TACKLE_KIND_BLOCK);
  ++TACKLE_mutableCounts().pairs;
  const float hm = hb + (w != nullptr ? m->GetHeadingTo(w) : 0.0f);
  const int32_t n = event14Tick(w);
  if (m->flags & TACKLEFLAG_CLEAN) {
    setTouchSerials(t, v);
    const SequenceEvent* e = m->FindEvent(27);
    const int32_t et = e != nullptr ? e->tick : 0;
    const Vec3 g = TACKLE_ballAhead(et);
    Vec3 p1 = g;
    if (e != nullptr) MATH_pointAtHeading(&g, -static_cast<float>(e->ContactX()), hm + e->ContactY(), &p1);
    float r = 0.0f, q = 0.0f;
    if (w != nullptr) w->GetOffsetTo(m, &r, &q);
    Vec3 p2{};
    MATH_pointAtHeading(&p1, r, q + hm, &p2);
    TACKLE_playClip(t, m, hm, 8.0f, false);
    AiPlayer::SetActionState(v, ACTIONSTATE_WINDED, true, endTicks(w), 0);
    TACKLE_playClip(v, w, hb, 8.0f, false);
    CONTACT34_start(t, v, m, w);
    TACKLE_playClip(t, m, hm, 8.0f, false);
    float dx = p1.x - TACKLE_pos(t).x, dz = p1.z - TACKLE_pos(t).z;
    Vec3 ball{};
    PLAYER_alignToFutureBall(t, &ball, &dx, &dz, static_cast<float>(n), 0);
    PairScratch& s = view(t);
    s.kickTarget.x += dx;
    s.kickTarget.z += dz;
    s.contactPoint = g;
    drift(v, p2.x - TACKLE_pos(v).x, p2.z - TACKLE_pos(v).z, n);
    BALL_setLastToucher(t);
    return true;
  }
  if (m->flags & TACKLEFLAG_FOUL) {
    float r = 0.0f, q = 0.0f;
    if (w != nullptr) m->GetOffsetTo(w, &r, &q);
    Vec3 p3{};
    MATH_pointAtHeading(&TACKLE_pos(v), r, q + hb, &p3);
    const Vec3 stood = TACKLE_pos(v);
    if (g_ballSim.holder == v) BALL_releaseWithEvent(v);
    AiPlayer::SetActionState(v, ACTIONSTATE_WINDED, true, endTicks(w), 0);
    AiPlayer::SetActionState(t, ACTIONSTATE_WINDED, true, endTicks(m), 0);
    TACKLE_playClip(t, m, hm, 8.0f, false);
    TACKLE_playClip(v, w, hb, 8.0f, false);
    drift(t, p3.x - TACKLE_pos(t).x, p3.z - TACKLE_pos(t).z, n);
    drift(v, stood.x - TACKLE_pos(v).x, stood.z - TACKLE_pos(v).z, n);
    CONTACT_reportFoul(t, v, w, FOUL_KIND_JOSTLE_CONTACT, 0, 0, 0, 0);
    return true;
  }
  return true;
}

void CONTACT34_start(AiPlayer* p, AiPlayer* victim, Sequence* m, Sequence* w) {
  if (!TACKLE_usable(p)) return;
  AiPlayer::SetActionState(p, ACTIONSTATE_CONTACT34, false, 0, 0);
  PairScratch& s = view(p);
  s.move = CARRIER_sequenceRef(m);
  s.victimMove = CARRIER_sequenceRef(w);
  s.victim = TACKLE_playerRef(victim);
  s.facingAtStart = p->actor->heading;
  CONTACT_state34Update(p);
}

void CONTACT_state34Update(AiPlayer* p) {
  if (!TACKLE_usable(p)) return;
  PairScratch& s = view(p);
  switch (p->actionState.phase) {
    case 0: begin(p); break;
    case 1:
      p->actionState.phase = 2;
      p->actionState.ticksInState = 0;
      break;
    case 2:
      if (TACKLE_now() >= s.contactTick) atContact(p);
      break;
    case 3:
      if (TACKLE_now() >= s.endTick) AiPlayer::GainBallControl(p, 0);
      break;
    default: break;
  }
}

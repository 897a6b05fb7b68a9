// TRAP: entering it, taking control of the ball, the per-tick update with its phases, the receive starts
// and the animation callbacks that end a trap move.
#include "ai/actions/states/trap_state.h"

#include <cmath>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/instances/trap_instance.h"
#include "ai/actions/interface.h"
#include "ai/actions/moves/press.h"
#include "ai/actions/moves/sequence_data.h"
#include "ai/actions/moves/trap_moves.h"
#include "ai/actions/moves/turn_moves.h"
#include "ai/actions/states/action_maths.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/contest.h"
#include "ai/actions/states/dribble_plan.h"
#include "ai/actions/states/dribble_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/receive_runs.h"
#include "ai/actions/states/strike.h"
#include "ai/defence/chase.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/team/interface.h"
#include "animation/canned_instance.h"
#include "animation/contact.h"
#include "animation/match_actor.h"
#include "animation/move_group.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "presentation/ops/presentation_ops.h"

using Animation::Sequence;

TrapCounts g_trapCounts;
TrapSideRecord g_trapSides[2] = {{-1, -1}, {-1, -1}};

void TRAP_clearNextReceivers() {
  for (TrapSideRecord& r : g_trapSides) r.nextReceiver = -1;
}

namespace {

int32_t now() { return g_aiEngine.matchTick; }
int32_t stateOf(const AiPlayer* p) { return p != nullptr ? p->actionState.state : -1; }
bool trapping(const AiPlayer* p) { return stateOf(p) == ACTIONSTATE_TRAP; }
BallCarrierState* carrier(AiPlayer* p) { return CARRIER_state(p); }
float wrap(float a) { return ANGLE_wrap(a); }
float absf(float v) { return v < 0.0f ? -v : v; }
bool isKeeper(const AiPlayer* p) { return p != nullptr && p->team != nullptr && p == p->team->goalkeeper; }
int32_t sideOf(const AiPlayer* p) { return p != nullptr && p->team != nullptr ? p->team->index & 1 : 0; }
bool inPlay() { return g_aiEngine.gameState == AI_GS_IN_PLAY || g_aiEngine.gameState == AI_GS_LATE_PLAY; }
float ballSpeedXZ() {
  const Vec3& v = g_ballSim.velocity;
  return std::sqrt(v.x * v.x + v.z * v.z);
}
float bodySpeed(const AiPlayer* p) { return PLAYER_bodySpeed(p); }
float facingOf(const AiPlayer* p) { return p->actor != nullptr ? p->actor->heading : 0.0f; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
Vec3 along(const Vec3& from, float d, float h) {
  Vec3 out = from;
  MATH_pointAtHeading(&from, d, h, &out);
  return out;
}
Vec3 ballAhead(int32_t n) {
  Vec3 at = g_ballSim.livePos;
  BALL_getFuturePos(n < 0 ? 0 : n, true, &at);
  return at;
}
Sequence* named(const char* name) { return ACTION_sequenceNamed(name); }
Animation::SequenceInstance* playing(const AiPlayer* p) { return ACTION_playing(p); }
TrapInstance* trapInstanceOf(const AiPlayer* p) { return TRAP_asInstance(playing(p)); }
bool startCannedReceive(AiPlayer* p);

// The player's side's move group played with the body's speed and move turn.
bool playMoveGroup(AiPlayer* p, float blend) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr) return false;
  Animation::Sequence* group = a->currentMoveGroup;
  if (group == nullptr) group = ACTION_groupOf(g_moveGroups.phase);
  return ACTION_playMoveGroup(p, group, blend);
}

// A canned clip played on the body with a blend; false without a body, clip or free block.
bool playClip(AiPlayer* p, Sequence* clip, float heading, float blend, Animation::TransitionHandler onEnd) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr || clip == nullptr) return false;
  Animation::CannedSequence* canned = Animation::SEQ_asCanned(clip);
  if (canned == nullptr) return false;
  Animation::InstanceRef made;
  if (!Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(&made, canned, 1.0f, 0.0f, false)) return false;
  a->Play(made, heading, blend, onEnd, onEnd != nullptr ? p : nullptr, 0, clip->motion.blendCurve, 0);
  return true;
}

// Another player's scheduled touch comes more than 5 ticks before this player's (not while he runs
// faster than 7 onto a through pass).
bool otherPlayerFirst(AiPlayer* p) {
  AiPlayer* who = nullptr;
  int32_t tick = 0;
  if (!BALL_getScheduledTouch(&who, &tick, nullptr) || who == p || who == nullptr) return false;
  if (BALL_getFlightKickType() == 2 && bodySpeed(p) > 7.0f) return false;
  return tick + 5 < carrier(p)->touchTick;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The side records

void TRAP_resetSides() {
  for (TrapSideRecord& r : g_trapSides) r = TrapSideRecord{-1, -1};
  g_carrierSettling = 0;
}

bool TEAM_ballSerialChanged(AiPlayer* p) { return g_trapSides[sideOf(p)].releasedBallSerial != g_ballSim.flightSerial; }
void TEAM_letBallRun(AiPlayer* p) {
  if (p != nullptr) g_trapSides[sideOf(p)].releasedBallSerial = g_ballSim.flightSerial;
}

void TEAM_cancelOtherTraps(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return;
  for (int32_t i = 0; i < TEAM_countedPlayers(p->team); ++i) {
    AiPlayer* q = p->team->players[i];
    if (q != nullptr && q != p && trapping(q)) AiPlayer::GiveUpBall(q, 0);
  }
}

// ---------------------------------------------------------------------------------------------------
// Entering TRAP and taking control

bool AiPlayer::EnterTrap(AiPlayer* p) {
  if (p == nullptr) return false;
  const int32_t state = stateOf(p);
  if (state == ACTIONSTATE_DRIBBLE) {
    // The carrier view survives the change from DRIBBLE; the queued kick does not.
    const BallCarrierState kept = *carrier(p);
    SetActionState(p, ACTIONSTATE_TRAP, false, 0, 0);
    *carrier(p) = kept;
    CancelQueuedKick(p);
  } else if (state != ACTIONSTATE_TRAP) {
    SetActionState(p, ACTIONSTATE_TRAP, false, 0, 0);
    BallCarrierState* s = carrier(p);
    s->contestingPlayer = -1;
    s->jostleOpponent = -1;
    ResetCommandSlot(p);
  } else {
    DRIBBLE_exit(p);
  }
  BallCarrierState* s = carrier(p);
  g_carrierSettling = 1;
  s->controlStartTick = now();
  s->moveContactTick = 0;
  s->controlPaused = 0;
  if (g_ballSim.holder == nullptr) BALL_setLastToucher(p);
  return true;
}

void TRAP_enterKeepingRun(AiPlayer* p) {
  Animation::MatchActor* a = ACTION_actor(p);
  const Animation::InstanceRef run = a != nullptr ? a->Pending() : Animation::InstanceRef{};
  const float heading = a != nullptr ? a->GetHeading() : 0.0f;
  AiPlayer::EnterTrap(p);
  if (a != nullptr && run && a->Pending().Get() != run.Get()) a->Play(run, heading, 6.0f, nullptr, nullptr, 0, 0, 0);
}

void AiPlayer::GainBallControl(AiPlayer* p, int32_t holdTicks) {
  if (p == nullptr) return;
  TEAM_cancelOtherTraps(p);
  EnterTrap(p);
  BallCarrierState* s = carrier(p);
  if (Animation::MatchActor* a = ACTION_actor(p)) {
    Animation::SequenceInstance* cur = a->Pending().Get();
    Sequence* seq = cur != nullptr ? cur->GetSequence() : nullptr;
    const uint32_t type = cur != nullptr ? cur->TypeId() : 0;
    const bool canned = type == Animation::CannedSequenceInstance::StaticTypeId();
    const bool pole = type == Animation::ContactPoleInstance::StaticTypeId();
    if (canned && cur->GetTime() < 9.0f && seq != nullptr && seq->category == 1 && (seq->flags & 0x100000u) != 0) {
      // A turn clip just begun gives way to the run at once.
      a->SetEventHandler(nullptr, nullptr);
      playMoveGroup(p, 4.0f);
    } else if (cur != nullptr && cur->GetTime() > 0.0f && seq != nullptr && seq->category != 16 &&
               seq != named("TRAP_STAND") && (canned || pole)) {
      // A clip under way plays on; control starts when it ends.
      a->SetEventHandler(nullptr, nullptr);
      const float left = cur->TimeLeft();
      s->moveContactTick = now() + (left < 1.0e6f ? static_cast<int32_t>(left) : 0);
    } else if (cur == nullptr || cur->Kind() != 6) {
      a->SetEventHandler(nullptr, nullptr);
      playMoveGroup(p, 8.0f);
    }
  }
  g_trapSides[sideOf(p)].releasedBallSerial = -1;
  p->actionState.phase = 5;
  p->actionState.ticksInState = 0;
  s->touchSerial = g_ballSim.flightSerial;
  s->controlHoldTick = now() + holdTicks;
  s->moveGroupTime = 0.0f;
  if (p->controller == nullptr && p->team != nullptr && p->team->humanCount > 0) CONTROL_pullToPlayer(p, nullptr);
}

void TRAP_exit(AiPlayer* p) { DRIBBLE_exit(p); }

// ---------------------------------------------------------------------------------------------------
// Queries

bool TRAP_isPlayingTrap(const AiPlayer* p) { return trapInstanceOf(p) != nullptr; }
bool TRAP_isTouching(const AiPlayer* p) { return trapping(p) && TRAP_isPlayingTrap(p); }

bool TRAP_isIdleInTrap(AiPlayer* p) {
  if (!trapping(p)) return false;
  const Animation::SequenceInstance* i = playing(p);
  if (i == nullptr) return true;
  // The receive instances: the trap, the targeting run (kind 6 of its own type), the prescribed run and
  // the jostle. A run steered onto the ball counts as busy too: were it idle, the team's first player to
  // the ball would take over every such run under way, and played that way six soak matches averaged 8.2
  // goals instead of 4.8.
  static const uint32_t kTargeting = Animation::SEQ_typeHash("PlayerTargeting");
  static const uint32_t kPrescription = Animation::SEQ_typeHash("PlayerPrescription");
  static const uint32_t kJostle = Animation::SEQ_typeHash("JostleInstance");
  const uint32_t t = i->TypeId();
  return t != TrapInstance::StaticTypeId() && t != kTargeting && t != kPrescription && t != kJostle;
}

bool TRAP_isFirstToReach(AiPlayer* p) {
  if (!trapping(p)) return false;
  AiPlayer* last = g_ballSim.lastToucher;
  if (last == nullptr || last == p || !trapping(last)) return true;
  return carrier(p)->touchTick < carrier(last)->touchTick + 20;
}

float TRAP_getMoveGroupTime(AiPlayer* p) { return trapping(p) ? carrier(p)->moveGroupTime : 0.0f; }

// ---------------------------------------------------------------------------------------------------
// The first-time request

void TRAP_requestFirstTimeKick(AiPlayer* p, float heading, int32_t power) {
  if (!trapping(p)) return;
  BallCarrierState* s = carrier(p);
  if (s->firstTimeDone) return;
  // A fresh request turned round within 3 ticks is taken as a slip of the stick.
  if (s->firstTimeKick && now() - s->firstTimeRequestTick < 3 && absf(wrap(heading - s->firstTimeHeading)) > 0.25f) return;
  s->firstTimeKick = 1;
  s->firstTimeHeading = heading;
  s->firstTimeRequestTick = now();
  s->firstTimePower = power;
  if (!s->trapCommitted && s->contestingPlayer >= 0) TRAP_commitAgainstContest(p);
}

// ---------------------------------------------------------------------------------------------------
// The pieces of the update

int32_t TRAP_speedBand(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  int32_t tick = 0;
  Vec3 point{};
  if (!AiPlayer::GetScheduledTouch(p, &tick, &point) || tick - now() > 40) return 2;
  if (TRAP_touchRunsOut(p, s->firstTimeKick != 0)) return 2;
  const int32_t out = g_ballSim.ring.eventTick[BALL_EV_OUT];
  if (out >= 0 && out - g_ballSim.flightAge >= 1 && g_aiEngine.matchTick + (out - g_ballSim.flightAge) < tick + 30) return 2;
  const AiTeam* opp = p->team != nullptr ? p->team->opponent : nullptr;
  if (opp == nullptr) return 2;
  const Vec3& me = *p->Position();
  int32_t band = 0;
  const float myTouch = MATH_distSqXZ(&me, &point);
  const float myBall = MATH_distSqXZ(&me, &g_ballSim.livePos);
  for (int32_t i = 0; i < TEAM_countedPlayers(opp); ++i) {
    AiPlayer* o = opp->players[i];
    if (o == nullptr || o->actor == nullptr) continue;
    if (MATH_distSqXZ(o->Position(), &me) < 320.0f * 320.0f) return 2;
  }
  for (int32_t i = 0; i < TEAM_countedPlayers(opp); ++i) {
    AiPlayer* o = opp->players[i];
    if (o == nullptr || o->actor == nullptr) continue;
    const int32_t st = stateOf(o);
    if (st != ACTIONSTATE_DRIBBLE && st != ACTIONSTATE_TRAP && st != ACTIONSTATE_BLOCK) continue;
    int32_t theirs = 0;
    const bool scheduled = AiPlayer::GetScheduledTouch(o, &theirs, nullptr);
    if (scheduled && theirs < tick + 30) return 2;
    if (scheduled && theirs < tick + 100) {
      band = band < 1 ? 1 : band;
      continue;
    }
    const float toPoint = MATH_distSqXZ(o->Position(), &point);
    if (st == ACTIONSTATE_BLOCK && !scheduled) {
      if (toPoint < myTouch) return 2;
      if (band == 0 && toPoint < myTouch + 320.0f * 320.0f) band = 1;
      continue;
    }
    if (MATH_distSqXZ(o->Position(), &g_ballSim.livePos) < 2.25f * myBall) {
      const float v = bodySpeed(o);
      if (v > 7.5f) return 2;
      if (v > 5.0f && band < 1) band = 1;
    }
  }
  // Inside a penalty area the run goes in faster.
  if (FIELD_inTeamPenaltyArea(0, &me, 0.0f) || FIELD_inTeamPenaltyArea(1, &me, 0.0f)) band += 1;
  return band > 2 ? 2 : band;
}

bool TRAP_canOutrunBall(float v, float e, float d) {
  const float k = (v - 1.5f) * 2.0f / 9.0f;
  const float lim = 0.125f + 0.125f * (1.0f - (k < 0.0f ? 0.0f : k > 1.0f ? 1.0f : k));
  if (absf(e) < lim) {
    const float r = absf(e) / lim;
    if ((r > 1.0f ? 1.0f : r) * 48.0f + 8.0f + 1.25f * v * v < d) return false;
  }
  return true;
}

bool TRAP_startCannedReceive(AiPlayer* p) { return p != nullptr && trapping(p) && startCannedReceive(p); }

Animation::BlendedContactSequence* TRAP_findDirectedSequence(AiPlayer* p, float wanted, int32_t* outTick,
                                                             Sequence** outMember) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  if (p == nullptr || p->actor == nullptr || bank == nullptr) return nullptr;
  const float turn = wrap(wanted - facingOf(p));
  const float body = bodySpeed(p);
  Animation::BlendedContactSequence* best = nullptr;
  float bestScore = 1.0e9f;
  for (Sequence* q = bank->FindFirst(4, 1, -1, false); q != nullptr; q = bank->FindNext()) {
    if (q->GetKind() != 4) continue;
    auto* blend = static_cast<Animation::BlendedContactSequence*>(q);
    for (int32_t k = 0; k < blend->memberCount; ++k) {
      const Animation::ContactKey& key = blend->keys[k];
      Sequence* member = key.member;
      const Animation::SequenceEvent* dir = member != nullptr ? member->FindEvent(21) : nullptr;
      if (dir == nullptr || key.contactTick <= 0) continue;
      // The body must reach the root that meets the ball: at most 12 away plus a unit a tick.
      // The key: the ball met key.x ahead of the root at direction key.y, key.z high.
      const Vec3 B = ballAhead(key.contactTick);
      const Vec3 root = along(B, -key.x, facingOf(p) + key.y);
      if (distXZ(root, *p->Position()) > 12.0f + 1.0f * static_cast<float>(key.contactTick)) continue;
      SequenceDataSet::Entry e{};
      SEQDATASET_fillEntry(member, &e);
      const float score = absf(wrap(dir->Float(0) - turn)) * 0.5f +
                          (absf(e.startSpeed - body) / 36.0f + absf(key.z - B.y) * 0.3f) * 0.25f;
      if (score < bestScore) {
        bestScore = score;
        best = blend;
        if (outTick != nullptr) *outTick = key.contactTick;
        if (outMember != nullptr) *outMember = member;
      }
    }
  }
  return best;
}

Vec3 TRAP_kickTarget() {
  const BallSim& b = g_ballSim;
  if (b.recordedFlightSerial == b.flightSerial) return b.recordedTarget;
  const Vec3* landing = BALL_getLandingPos(0);
  return landing != nullptr ? *landing : b.livePos;
}

bool TRAP_interceptPoint(BallCarrierState* s, AiPlayer* p, int32_t* outTicks, float* outDistance) {
  if (s == nullptr || p == nullptr || p->actor == nullptr || !s->takenWithoutTrap) return false;
  const float v = BALL_getSpeed();
  if (!(bodySpeed(p) < v) || v < 7.0f) return false;
  const Vec3 aim = TRAP_kickTarget();
  const Vec3& ball = g_ballSim.livePos;
  float u = 0.0f, off = 0.0f;
  AIMATH_projectOntoLine(&aim, &ball, p->Position(), &u, &off);
  if (!(u <= 0.0f || u >= 1.0f || (1.0f - u) * distXZ(ball, aim) <= 32.0f)) return false;
  int32_t ticks = 20;
  if (s->receiveMode == 2) {
    ticks = s->interceptFlag ? 10 : 25;
    BALL_setReceiverRecord(g_ballSim.flightSerial, 0, 0, s->interceptFlag ? 0 : 1, p);
  }
  if (outTicks != nullptr) *outTicks = ticks;
  if (outDistance != nullptr) *outDistance = off;
  return true;
}

bool TRAP_findKickMeeting(AiPlayer* p, int32_t* outTicks, float* outDistance) {
  const BallSim& b = g_ballSim;
  if (p == nullptr || p->actor == nullptr || b.recordedFlightSerial != b.flightSerial || b.recordedKickType != 4 ||
      b.recordedReceiver != p || b.bounceCount > 0)
    return false;
  const int32_t T = b.recordedArrivalTick - now();
  const Vec3 B = ballAhead(T + 1);
  const Vec3& S = b.ring.launchPos;
  float u = 0.0f, off = 0.0f;
  AIMATH_projectOntoLine(&S, &B, p->Position(), &u, &off);
  if (u < 0.0f || u > 1.0f) return false;
  // A ball played mostly across the attacked penalty area is not met on its line.
  if (p->team != nullptr && FIELD_inTeamPenaltyArea(1 - p->team->side, &b.livePos, 0.0f) &&
      FIELD_inTeamPenaltyArea(1 - p->team->side, p->Position(), 0.0f) && absf(B.x - S.x) > 3.6f * absf(B.z - S.z))
    return false;
  if (outTicks != nullptr) *outTicks = T;
  if (outDistance != nullptr) *outDistance = off;
  return true;
}

void TRAP_playStumble(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  if (now() < s->moveContactTick) return;
  const bool stumble = static_cast<float>(SIMRAND_get() & 0xFFFF) / 65535.0f < 0.8f;
  const bool slow = bodySpeed(p) < 1.5f;
  const char* name = slow ? (stumble ? "0SP_FT_STUMBLE" : "0SP_FT_FALL") : (stumble ? "3SP_FT_STUMBLE" : "3SP_FT_FALL");
  Sequence* clip = named(name);
  if (clip != nullptr) {
    const int32_t count = clip->GetVariantCount();
    const int32_t n = count > 0 ? static_cast<int32_t>(SIMRAND_get() % static_cast<uint32_t>(count)) : 0;
    if (Sequence* v = clip->GetVariant(n)) clip = v;
  }
  playClip(p, clip, slow ? facingOf(p) : PLAYER_bodyMoveHeading(p), 10.0f, nullptr);
  AiPlayer::GiveUpBall(p, 0);
}

namespace {

// The move group takes over from the run: for a human receiver sprinting onto the ball unless the ball
// is near and straight ahead of his stick.
bool startBallMoveGroup(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  if (p->controller == nullptr || s->receiveMode == 0 || !s->sprintOn) return false;
  if (TRAP_isSteeringAtBall(p) && absf(wrap(s->wantedHeading - AiPlayer::GetHeadingToBall(p))) < 0.0694f) return false;
  if (!playMoveGroup(p, 10.0f)) return false;
  p->actionState.phase = 11;
  return true;
}

// The opponent carrier's share of the time to the ball: his ticks to his touch t over t + this player's
// run time (0.8 without a carrier, when he is farther from the ball, or without a time of his).
float opponentTouchShare(AiPlayer* p, float myTime) {
  AiTeam* opp = p->team != nullptr ? p->team->opponent : nullptr;
  AiPlayer* c = opp != nullptr ? TEAM_getPlayerWithBallAtFeet(opp) : nullptr;
  int32_t tick = 0;
  if (c == nullptr || AiPlayer::GetDistanceToBall(c) > AiPlayer::GetDistanceToBall(p) ||
      !AiPlayer::GetScheduledTouch(c, &tick, nullptr))
    return 0.8f;
  const float t = static_cast<float>(tick - now());
  return t + myTime > 0.0f ? t / (t + myTime) : 0.8f;
}

// The receiver gives the ball up and lets it run: the side remembers the ball, his touch serial goes.
void stepOut(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  g_trapSides[sideOf(p)].releasedBallSerial = s->touchSerial;
  s->touchSerial = -1;
  Sequence* clip = named(bodySpeed(p) <= 5.0f ? "3SP_0SP_TRANSITION" : "7SP_0SP_TRANSITION");
  playClip(p, clip, PLAYER_bodyMoveHeading(p), 8.0f, nullptr);
}

// The cut-out of the run: a ball the other side played that runs out of play is let go; a human
// receiver steering away from the ball lets a team-mate take it, or plays the move group.
bool stepOutOrRun(AiPlayer* p, float runTime) {
  BallCarrierState* s = carrier(p);
  const BallSim& b = g_ballSim;
  if (b.kicker != nullptr && b.kicker->team != p->team && ballSpeedXZ() > 5.0f) {
    Vec3 ahead = ballAhead(15);
    const float margin = 2.0f * b.radius;
    const bool off = absf(ahead.x) > g_fieldGeometry.halfWidth + margin || absf(ahead.z) > g_fieldGeometry.halfLength + margin;
    bool opponentNear = false;
    if (AiTeam* opp = p->team != nullptr ? p->team->opponent : nullptr)
      for (int32_t i = 0; i < TEAM_countedPlayers(opp) && !opponentNear; ++i)
        opponentNear = opp->players[i] != nullptr && opp->players[i]->actor != nullptr &&
                       MATH_distSqXZ(opp->players[i]->Position(), &b.livePos) < 225.0f * 225.0f;
    if (off && !opponentNear) {
      stepOut(p);
      return true;
    }
  }
  int32_t tick = 0;
  Vec3 point{};
  const bool possession = p->team != nullptr && TEAM_getPlayerWithBallAtFeet(p->team->opponent) == nullptr;
  if (p->controller == nullptr || possession || p->actionState.ticksInState <= 14 ||
      !AiPlayer::GetScheduledTouch(p, &tick, &point))
    return false;
  const float toPoint = AiPlayer::GetHeadingTo(p, &point), toBall = AiPlayer::GetHeadingToBall(p);
  const float lo = wrap(toPoint - toBall) < 0.0f ? toPoint : toBall;
  const float span = absf(wrap(toPoint - toBall));
  const float w = wrap(s->wantedHeading - lo);
  if (w >= -1.0f / 18.0f && w <= span + 1.0f / 18.0f) return false;
  // The through pass's receiver is the one the pass record of this flight names (the kick type reads 0
  // once another flight has begun); the engine's designated receiver is a restart's.
  const int32_t kind = BALL_getFlightKickType();
  const bool designated = b.recordedReceiver == p && (kind == 2 || kind == 4);
  const float limit = designated ? 0.1f : kind != 0 ? 0.2f : 0.4f;
  if (opponentTouchShare(p, runTime) < limit) {
    stepOut(p);
    float tick = 0.0f;
    AiPlayer* first = CHASE_findFirstToBall(150.0f, &tick, sideOf(p));
    if (first != nullptr && first != p && !trapping(first)) {
      g_trapSides[sideOf(p)].nextReceiver = PLAYER_code(first);
      AiPlayer::GainBallControl(first, 0);
    }
    return true;
  }
  const int32_t out = b.ring.eventTick[BALL_EV_OUT] - b.flightAge;
  const AiPlayer* owner = b.holder != nullptr ? b.holder : b.kicker != nullptr ? b.kicker : b.carrier;
  if (out >= 1 && out <= 25 && absf(wrap(s->wantedHeading - toPoint)) > 11.0f / 36.0f && owner != nullptr &&
      owner->team != p->team && playMoveGroup(p, 10.0f)) {
    p->actionState.phase = 11;
    return true;
  }
  return false;
}

// The run onto the ball ended short of a trap (it stops within 16 of its target, and a ball that lies
// still meets no running trap), or locomotion took the body over: the receiver who stands by the ball
// traps it, and one who does not runs to it again. A steered turn whose end starts the run is let be.
void resumeReceive(AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr || a->Handler() == &TRAP_onRunEvent) return;
  if (TRAP_chooseMove(carrier(p), p) || !trapping(p) || p->actionState.phase != 0) return;
  TRAP_startTargetedRun(p, 0);
}

// Phase 0: the trap move runs (a first-time kick passed to it), or the targeting run onto the ball.
void updateApproach(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  if (TrapInstance* t = trapInstanceOf(p)) {
    if (t->IsHandOverDue() && DRIBBLE_startQueuedKick(p)) return;
    if (s->firstTimeKick) {
      if (!t->firstTimeKick) t->ArmFirstTimeKick();
      t->RaisePower(s->firstTimePower);
    }
    return;
  }
  Vec3 target{};
  float ticks = 0.0f;
  bool inBlock = false, fixedTick = false;
  if (!TARGETING_getPlan(p, &target, &ticks, &inBlock, &fixedTick)) {
    resumeReceive(p);
    return;
  }
  if (startBallMoveGroup(p) || stepOutOrRun(p, ticks)) return;
  AiTeam* opp = p->team != nullptr ? p->team->opponent : nullptr;
  if (AiPlayer* c = opp != nullptr ? TEAM_getPlayerWithBallAtFeet(opp) : nullptr) {
    if (DribbleInstance* d = DRIBBLE_asInstance(playing(c)); d != nullptr && BLOCK_isInLineToBall(p, c)) {
      BALL_setLastToucher(c);
      if (JOSTLE_start(p, c)) return;
    } else if (s->trapContested && TRAP_startContestMove(p, c)) {
      return;
    }
  }
  // A run without a meeting point yet (its time the largest float) schedules nothing.
  if (ticks >= 0.0f && ticks < 100000.0f) {
    const int32_t at = now() + static_cast<int32_t>(ticks);
    if (inBlock) {
      s->touchTick = at;
      s->touchPoint = target;
    } else {
      BALL_scheduleTouch(p, at, &target);
    }
  }
  if (fixedTick) {
    AiPlayer* who = nullptr;
    Vec3 point{};
    const bool other = BALL_getScheduledTouch(&who, nullptr, &point) && who != p;
    const bool offPitch = absf(point.x) > g_fieldGeometry.halfWidth || absf(point.z) > g_fieldGeometry.halfLength;
    if (other || offPitch || isKeeper(p)) TARGETING_dropFixedTick(p);
  }
  const bool full = AiPlayer::IsPadInput11Active(p) || BALL_getFlightKickType() == 2 || g_ballSim.livePos.y > 128.0f;
  float speed = AiPlayer::GetSpeedFactor(p);
  if (!full) {
    const int32_t band = TRAP_speedBand(p);
    speed -= band == 0 ? 2.0f : band == 1 ? 1.5f : 0.0f;
  }
  TARGETING_setSpeed(p, speed);
  TARGETING_setSprint(p, s->sprintOn != 0);
  if (s->steerToBall) TARGETING_faceBall(p);
  TRAP_chooseMove(s, p);
}

// Phase 1: the aerial prescribed run; phase 4: standing for the ball at its end.
void updateAerialRun(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  if (s->steerToBall || TRAP_opponentClosingIn(p) || otherPlayerFirst(p)) {
    AiPlayer::GainBallControl(p, 0);
    return;
  }
  if (now() < s->prescribedRunEndTick) return;
  const Sequence* aim = CARRIER_sequence(s->prescribedRunMove);
  const Animation::SequenceEvent* e = aim != nullptr ? aim->FindEvent(27) : nullptr;
  const float runHeading = AiPlayer::GetHeadingToBall(p) - (e != nullptr ? e->ContactY() : 0.0f);
  if (absf(wrap(facingOf(p) - runHeading)) >= 1.0f / 24.0f) {
    // Arrived turned away from the ball's line: no standing trap, control at once.
    AiPlayer::GainBallControl(p, 0);
    return;
  }
  if (!playClip(p, named("TRAP_STAND"), facingOf(p), 4.0f, nullptr)) return;
  if (s->receiveKind == 2) p->actionState.phase = 4;
}

void updateStandAndTrap(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  if (startBallMoveGroup(p)) return;
  if (s->receiveMode == 1 && ballSpeedXZ() > 6.0f && startCannedReceive(p)) return;
  if (s->steerToBall || TRAP_opponentClosingIn(p) || otherPlayerFirst(p)) {
    AiPlayer::GainBallControl(p, 0);
    return;
  }
  if (s->moveContactTick - now() <= 20 && DRIBBLE_tryFirstTimeAnticipation(p)) return;
  if (now() < s->moveContactTick) return;
  if (s->sprintOn) {
    const bool left = wrap(s->wantedHeading - facingOf(p)) > 0.0f;
    TRAP_startMove(p, left ? TM_0SP_LFOOT_FACE : TM_0SP_RFOOT_FACE);
    return;
  }
  TRAP_startMove(p, s->firstTimeKick ? TM_0SP_FT_FOOT : TM_0SP_FOOT);
}

// The aligned canned receive (phase 9): a directed receive meets the ball about 9 ticks ahead and sends it
// along the wanted heading in one movement; its clip's end hands over to control. Without a fitting
// receive the receive mode ends; a ball running away from him is taken under control at once.
bool startCannedReceive(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr || distXZ(*p->Position(), ballAhead(9)) > 160.0f) return false;
  int32_t tick = 0;
  Sequence* member = nullptr;
  Animation::BlendedContactSequence* receive = TRAP_findDirectedSequence(p, s->wantedHeading, &tick, &member);
  if (receive != nullptr) {
    Animation::InstanceRef clip, trap;
    if (!Animation::SEQ_makeInstance<Animation::BlendedContactInstance>(&clip, receive, tick, false) ||
        !TRAP_createInstance(&trap, p, clip.Get(), member, true, false, 0, true, false))
      return false;
    Vec3 aligned{};
    float dx = 0.0f, dz = 0.0f;
    PLAYER_alignToFutureBall(p, &aligned, &dx, &dz, static_cast<float>(tick), 1);
    a->Play(trap, facingOf(p), 4.0f, &TRAP_onCannedReceiveEnd, p, 0, 0, 0);
    p->actionState.phase = 9;
    s->moveContactTick = now() + tick;
    // The touch is booked a little after the contact: the defenders' reading of it is rough.
    const Vec3 touch = ballAhead(tick);
    BALL_scheduleTouch(p, now() + tick + static_cast<int32_t>(SIMRAND_get() % 20u), &touch);
    return true;
  }
  const Vec3 prev = g_ballSim.prevPos, ball = g_ballSim.livePos;
  float u = 0.0f, off = 0.0f;
  AIMATH_projectOntoLine(&prev, &ball, p->Position(), &u, &off);
  if (!(u > 0.0f && u < 1.0f)) s->receiveMode = 0;
  const Vec3 at9 = ballAhead(9), at10 = ballAhead(10);
  if (MATH_distSqXZ(p->Position(), &at10) > MATH_distSqXZ(p->Position(), &at9)) {
    s->takenWithoutTrap = 1;
    s->contestingPlayer = -1;
    AiPlayer::GainBallControl(p, 0);
    return true;
  }
  return false;
}

// Phase 5's collect run: a meeting with the ball on its line, its touch scheduled and the body run to it.
bool updateCollectRun(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  Animation::MatchActor* a = ACTION_actor(p);
  int32_t ticks = 0;
  float offLine = 0.0f;
  if (a == nullptr || !(TRAP_interceptPoint(s, p, &ticks, &offLine) || TRAP_findKickMeeting(p, &ticks, &offLine)))
    return false;
  const Vec3 A = ballAhead(ticks + 1);
  const float speedAt = distXZ(A, ballAhead(ticks + 2));
  const Vec3 aim = TRAP_kickTarget();
  const float h = ANGLE_headingXZ(&aim, &A);
  Vec3 target = A;
  if (offLine < 240.0f) {
    // Beside the ball's line, on the player's side of it as seen from the kick's target.
    const float side = wrap(ANGLE_headingXZ(&aim, p->Position()) - h) < 0.0f ? -0.25f : 0.25f;
    target = along(A, 64.0f, h + side);
  }
  target.y = 0.0f;
  const float top = a->maxSpeed;
  const float T = CHASE_timeToCover(std::fmin(bodySpeed(p), top), distXZ(*p->Position(), target), top);
  const float m = offLine >= 240.0f ? -2.0f : speedAt > 13.0f ? 5.0f : speedAt > 10.0f ? 0.0f : speedAt > 8.0f ? -5.0f : -10.0f;
  float speed = top;
  if (T < static_cast<float>(ticks) - m) {
    if (BALL_getFlightKickType() == 4) return false;
    speed = 4.0f;
  } else if (offLine >= 240.0f) {
    return false;
  }
  speed = std::fmin(speed, top);
  const int32_t t = static_cast<int32_t>(std::fmax(static_cast<float>(ticks + 10), T));
  const Vec3 touch = ballAhead(t);
  BALL_scheduleTouch(p, now() + t, &touch);
  // Into the body's record: the engine's steering step reads target and speed there, and the animation's
  // own copies are set from it every tick.
  AiPlayer::SetMoveTarget(p, &target);
  a->moveHeadingTarget = AiPlayer::GetHeadingTo(p, &target);
  AiPlayer::SetDesiredSpeed(p, speed);
  a->targetSpeed = speed;
  return true;
}

// Phase 5's steering after control: the ball taken where the player can reach it, or let come to him.
void steerCollect(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr) return;
  const int32_t t = s->controlHoldTick - now() > 0 ? s->controlHoldTick - now() : 0;
  Vec3 target = ballAhead(t);
  if (!(t > 0 && distXZ(*p->Position(), target) <= 9.0f * static_cast<float>(t))) {
    target = g_ballSim.livePos;
    Vec3 meet = target;
    float tick = 0.0f;
    if (CHASE_interceptBall(p, AiPlayer::GetSpeedFactor(p), 80.0f, &meet, &tick, nullptr, false, nullptr) && tick <= 150.0f)
      target = meet;
  }
  target.y = 0.0f;
  AiPlayer::SetMoveTarget(p, &target);
  const float dir = AiPlayer::GetHeadingTo(p, &target);
  const float ea = absf(wrap(facingOf(p) - dir)), eb = absf(wrap(PLAYER_bodyMoveHeading(p) - dir));
  const bool small = eb + 1.0f / 36.0f < 1.0f / 3.0f || (ea < eb + 1.0f / 36.0f && eb < eb + 1.0f / 36.0f);
  if (isKeeper(p)) {
    TRAP_startTargetedRun(p, t);
    return;
  }
  const float v = bodySpeed(p);
  if (v > 1.0f && (!small || TRAP_canOutrunBall(v, wrap(PLAYER_bodyMoveHeading(p) - dir), distXZ(*p->Position(), target)))) {
    // He lets the ball come: facing it, slowing to a stop.
    const Vec3 ahead = along(*p->Position(), 320.0f, PLAYER_bodyMoveHeading(p));
    AiPlayer::SetMoveTarget(p, &ahead);
    const Vec3 ball = g_ballSim.livePos;
    a->FacePoint(&ball);
    AiPlayer::SetDesiredSpeed(p, 0.0f);
    return;
  }
  const float d = AiPlayer::GetDistanceToBall(p);
  const float e = absf(wrap(facingOf(p) - dir));
  if (v < 1.0f && ((e > 0.125f && d < 96.0f) || (e > 0.3194f && d < 240.0f))) {
    Animation::InstanceRef turn;
    TURN_createSteeredInstance(&turn, a, dir, dir, 0.0f, 5.0f, 1.0f / 16.0f, 1.0f / 16.0f, 1.0f / 16.0f, 2.0f, 4.0f);
    if (turn) {
      a->Play(turn, a->GetHeading(), 4.0f, &TRAP_onRunEvent, p, 0, 0, 0);
      p->actionState.phase = 0;
      return;
    }
  }
  TRAP_startTargetedRun(p, t);
}

void updateControlled(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  if (now() < s->moveContactTick) return;
  // The collect run steers the body itself; the steering below only when there is none.
  const bool running = updateCollectRun(p);
  if (TRAP_chooseMove(s, p) || !trapping(p) || p->actionState.phase != 5 || running) return;
  steerCollect(p);
}

// Phase 6: the ground prescribed run.
void updateGroundReceive(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  if (TRAP_chooseMove(s, p) || !trapping(p) || p->actionState.phase != 6) return;
  if (otherPlayerFirst(p)) {
    AiPlayer::GainBallControl(p, 0);
    return;
  }
  if (s->steerToBall && s->moveContactTick - now() > 35) {
    const Animation::MatchActor* a = ACTION_actor(p);
    const bool off = absf(wrap(s->wantedHeading - PLAYER_bodyMoveHeading(p))) > 0.2778f;
    const bool slowFacing = a != nullptr && a->speed < 6.5f && a->targetSpeed < 6.5f &&
                            absf(wrap(facingOf(p) - AiPlayer::GetHeadingToBall(p))) < 1.0f / 72.0f;
    if (off || slowFacing) {
      AiPlayer::GainBallControl(p, 0);
      return;
    }
  }
  const int32_t band = TRAP_speedBand(p);
  AiPlayer::SetDesiredSpeed(p, AiPlayer::GetSpeedFactor(p) - (band == 0 ? 2.0f : band == 1 ? 1.5f : 0.0f));
  if (now() >= s->moveContactTick) AiPlayer::GainBallControl(p, 0);
}

// Phase 11: the move group runs; a computer player, or a human steering at the ball, takes control.
void updateMoveGroup(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  if (p->controller == nullptr || TRAP_isSteeringAtBall(p)) {
    AiPlayer::GainBallControl(p, 0);
    return;
  }
  if (TRAP_chooseMove(s, p)) return;
  s->moveGroupTime += 0.25f;
  if (p->actionState.ticksInState < 25) {
    TRAP_faceStep(p);
  } else {
    PLAYER_humanMoveStep(p, g_aiEngine.gameState == AI_GS_THROWIN, 0x1000000);
  }
}

}  // namespace

void TRAP_update(AiPlayer* p) {
  if (p == nullptr || !trapping(p)) return;
  BallCarrierState* s = carrier(p);
  // A ball already held at his feet needs no first touch: he runs on with it.
  if (inPlay() && g_ballSim.holder == p && !TRAP_isPlayingTrap(p) && ACTION_actor(p) != nullptr) {
    DRIBBLE_start(p, s->wantedSpeed, 0.0f, nullptr);
    return;
  }
  if (!AiPlayer::OwnsBall(p)) {
    if (TRAP_mayRegainBall(p))
      AiPlayer::GainBallControl(p, 0);
    else
      AiPlayer::GiveUpBall(p, 1);
    return;
  }
  if (s->controlPaused && s->releaseDeadline == 0 && BALL_isTouchFree(p)) s->releaseDeadline = now();
  AiPlayer::ArmReleaseDeadline(p);
  if (BALLCARRIER_checkReleaseDeadline(p)) return;
  if (!BALLCARRIER_step(p) || !trapping(p)) return;
  if (s->sprintOn) s->wantedHeading = s->sprintHeading;
  s->trapContested = TRAP_checkContest(p, s) ? 1 : 0;
  if (s->trapContested || s->contestingPlayer >= 0)
    TRAP_holdContestPositions(p);
  else
    TRAP_checkLooseContest(s, p);
  if (!trapping(p)) return;
  AiPlayer::RecordTouchTick(p);
  s->outOfPlayRisk = TRAP_touchRunsOut(p, s->firstTimeKick != 0) ? 1 : 0;
  switch (p->actionState.phase) {
    case 0: updateApproach(p); break;
    case 1: updateAerialRun(p); break;
    case 4: updateStandAndTrap(p); break;
    case 5: updateControlled(p); break;
    case 6: updateGroundReceive(p); break;
    case 7: TRAP_updateJostle(p); break;
    case 8: TRAP_playStumble(p); break;
    case 10: TRAP_updateRunToBall(p); break;
    case 11: updateMoveGroup(p); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------------
// Receive starts

bool TRAP_startReceive(AiPlayer* p, int32_t ticks, int32_t start) {
  if (p == nullptr || p->actor == nullptr) return false;
  if (ticks > 0) {
    const Vec3 at = ballAhead(ticks);
    if (distXZ(*p->Position(), at) / static_cast<float>(ticks) > 4.5f) return TRAP_startGroundReceive(p, ticks, start);
  }
  return TRAP_startAerialReceive(p, ticks, start) || TRAP_startGroundReceive(p, ticks, start);
}

bool TRAP_startAerialReceive(AiPlayer* p, int32_t ticks, int32_t) {
  if (p == nullptr || p->actor == nullptr || ticks <= 0) return false;
  if (g_ballSim.livePos.y >= 80.0f || BALL_getPeakHeight() >= 80.0f) return false;
  const ContactMove& m = g_trapMoves[TM_0SP_FOOT];
  if (m.contactEvent == nullptr || m.sequence == nullptr) return false;
  Vec3 B{};
  if (BALL_getFuturePos(ticks, true, &B) <= 0) return false;
  const float h = ANGLE_headingXZ(&B, &g_ballSim.livePos);
  Vec3 root = along(B, static_cast<float>(m.contactEvent->ContactX()), h + m.contactEvent->ContactY());
  root.y = 0.0f;
  float available = static_cast<float>(ticks - m.contactEvent->tick);
  if (p->team != nullptr && FIELD_inTeamPenaltyArea(p->team->side, &B, 0.0f)) available -= 4.0f;
  const float runTime = TRAP_createPrescribedRun(p, &root, 2.0f, h, available);
  if (runTime < 0.0f || runTime - 1.0f > available) return false;
  TRAP_enterKeepingRun(p);
  BallCarrierState* s = carrier(p);
  s->touchSerial = g_ballSim.flightSerial;
  s->moveContactTick = now() - m.contactEvent->tick + ticks;
  s->receiveKind = 2;
  s->contestingPlayer = -1;
  s->prescribedRunEndTick = now() + static_cast<int32_t>(runTime);
  s->prescribedRunMove = CARRIER_sequenceRef(m.sequence);
  BALL_scheduleTouch(p, now() + ticks, &B);
  p->actionState.phase = 1;
  return true;
}

bool TRAP_startGroundReceive(AiPlayer* p, int32_t ticks, int32_t) {
  if (p == nullptr || p->actor == nullptr || ticks <= 0) return false;
  Vec3 B{};
  if (BALL_getFuturePos(ticks, true, &B) <= 0 || B.y > 8.0f) return false;
  const float dist = distXZ(*p->Position(), B);
  const float end = TRAP_solveRunSpeed(bodySpeed(p), dist, static_cast<float>(ticks));
  if (BALL_getFlightKickType() != 2) {
    // The kick's target: the pass's own while its flight lasts. (The landing point is where a flight last
    // came down through the reception height, often an earlier flight's for a pass along the ground.)
    const Vec3 aim = TRAP_kickTarget();
    if (absf(wrap(ANGLE_headingXZ(&B, &aim) - ANGLE_headingXZ(p->Position(), &aim))) > 0.4722f) return false;
  }
  const float lead = end <= 8.0f ? AIMATH_lerpClamped(45.0f, 60.0f, (end - 3.0f) / 4.0f) : 90.0f;
  const int32_t leadTicks = end <= 8.0f ? 5 : 8;
  const float heading = ANGLE_headingXZ(p->Position(), &B);
  // A ball that comes nearer than the lead leaves no run to make: a negative length would send him away
  // from it with his back turned, and the ball would roll past him.
  Vec3 point = along(*p->Position(), std::fmax(dist - lead, 0.0f), heading);
  point.y = 0.0f;
  if (TRAP_createPrescribedRun(p, &point, end, heading, static_cast<float>(ticks - leadTicks)) < 0.0f) return false;
  TRAP_enterKeepingRun(p);
  BallCarrierState* s = carrier(p);
  s->touchSerial = g_ballSim.flightSerial;
  s->moveContactTick = now() + ticks - leadTicks;
  s->receiveKind = 3;
  s->contestingPlayer = -1;
  BALL_scheduleTouch(p, now() + ticks, &B);
  p->actionState.phase = 6;
  return true;
}

bool TRAP_startKickoffReceive(AiPlayer* p, Animation::InstanceRef* out) {
  if (p == nullptr || out == nullptr) return false;
  out->Reset();
  AiPlayer::EnterTrap(p);
  BallCarrierState* s = carrier(p);
  Animation::MatchActor* a = ACTION_actor(p);
  if (a != nullptr) a->SetEventHandler(nullptr, nullptr);
  s->touchSerial = g_ballSim.flightSerial;
  s->kickQueued = 0;
  float h = 0.0f;
  const bool stick = AiPlayer::GetMoveDirection(p, &h);
  s->wantedHeading = stick ? h : facingOf(p);
  const ContactMove& m = g_trapMoves[TM_0SP_FOOT];
  Sequence* member = TRAP_pickGroupMember(&m, wrap(s->wantedHeading - facingOf(p)),
                                          a != nullptr ? a->movePhase : 0.0f, !stick);
  if (member == nullptr || a == nullptr) return false;
  if (const Animation::SequenceEvent* e = member->FindEvent(27)) {
    Vec3 aligned{};
    float dx = 0.0f, dz = 0.0f;
    PLAYER_alignToFutureBall(p, &aligned, &dx, &dz, static_cast<float>(e->tick), 1);
  }
  if (a != nullptr) a->SetEventHandler(&TRAP_onTrapEnd, p);
  p->actionState.phase = 0;
  return TRAP_createInstance(out, p, nullptr, member, true, false, 0, false, false);
}

// ---------------------------------------------------------------------------------------------------
// Animation callbacks

Animation::InstanceRef* TRAP_onRunEvent(Animation::InstanceRef* result, Animation::ActorAnim*, Animation::InstanceRef*,
                                        float*, float*, int32_t*, Animation::NextHandler*, void* object) {
  result->Reset();
  auto* p = static_cast<AiPlayer*>(object);
  if (!trapping(p)) return result;
  const int32_t left = carrier(p)->controlHoldTick - now();
  if (!TRAP_startReceive(p, left, 0)) TRAP_startTargetedRun(p, 0);
  return result;
}

Animation::InstanceRef* TRAP_onTrapEnd(Animation::InstanceRef* result, Animation::ActorAnim*,
                                       Animation::InstanceRef* pending, float*, float*, int32_t*,
                                       Animation::NextHandler*, void* object) {
  result->Reset();
  auto* p = static_cast<AiPlayer*>(object);
  if (!trapping(p)) return result;
  BallCarrierState* s = carrier(p);
  TrapInstance* t = pending != nullptr ? TRAP_asInstance(pending->Get()) : nullptr;
  const Sequence* seq = t != nullptr ? t->GetSequence() : nullptr;
  const bool shortPush = seq != nullptr && seq->category == 27 && (seq->flags & 0x2u) != 0;
  if (t != nullptr && t->CanDribbleOn() && s->touchSerial == g_ballSim.flightSerial && !shortPush) {
    t->CreateDribble();
    g_carrierSettling = 0;
    return result;
  }
  AiPlayer::GainBallControl(p, 0);
  s = carrier(p);
  s->firstTimeKick = 0;
  s->firstTimeDone = 1;
  return result;
}

Animation::InstanceRef* TRAP_onCannedReceiveEnd(Animation::InstanceRef* result, Animation::ActorAnim*,
                                                Animation::InstanceRef*, float*, float*, int32_t*,
                                                Animation::NextHandler*, void* object) {
  result->Reset();
  auto* p = static_cast<AiPlayer*>(object);
  if (!trapping(p)) return result;
  carrier(p)->receiveMode = 0;
  AiPlayer::GainBallControl(p, 0);
  return result;
}

// ---------------------------------------------------------------------------------------------------
// Steering at the goal line

void TRAP_limitHeadingAtGoalLine(AiPlayer* p) {
  if (!CARRIER_onBall(p) || p->team == nullptr) return;
  BallCarrierState* s = carrier(p);
  const int32_t attacked = 1 - p->team->side;
  if (!FIELD_inTeamGoalArea(attacked, &g_ballSim.livePos)) return;
  Vec3 from = g_ballSim.livePos;
  AiPlayer* who = nullptr;
  BALL_getScheduledTouch(&who, nullptr, &from);
  const float reach = s->sprintOn || bodySpeed(p) > 7.0f ? 320.0f : 240.0f;
  const Vec3 to = along(from, reach, s->wantedHeading);
  const float W = g_fieldGeometry.halfWidth, L = g_fieldGeometry.halfLength;
  const float overX = absf(to.x) - W, overZ = absf(to.z) - L;
  if (overX <= 0.0f && overZ <= 0.0f) return;
  const float d = 0.8f * distXZ(from, to);
  Vec3 aim = from;
  if (overX > 0.0f) {
    // Along the touch line it would cross.
    aim.x = (to.x > 0.0f ? 1.0f : -1.0f) * W;
    aim.z = from.z + (to.z > from.z ? d : -d);
  } else if (W - absf(from.x) > 2.0f * d && L - absf(from.z) > 2.0f * d) {
    aim.z = (to.z > 0.0f ? 1.0f : -1.0f) * L;
  } else {
    return;
  }
  s->wantedHeading = ANGLE_headingXZ(&from, &aim);
}

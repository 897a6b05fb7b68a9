// The strike of a queued kick and the kick at its contact frame.
#include "ai/actions/states/strike.h"

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_bins.h"
#include "ai/actions/moves/trap_moves.h"
#include "ai/actions/states/action_maths.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_state.h"
#include "ai/actions/states/first_time.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/trap_state.h"
#include "ai/defence/interface.h"
#include "ai/defence/keeper.h"
#include "ai/defence/keeper_record.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/passing/pass_evaluator.h"
#include "ai/kicks/setpieces/throwin.h"
#include "animation/branching_touch.h"
#include "animation/canned_instance.h"
#include "animation/contact.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

using Animation::Sequence;

StrikeCounts g_strikeCounts;

namespace {

int32_t now() { return g_aiEngine.matchTick; }
float wrap(float a) { return Animation::SEQ_wrap(a); }
float absf(float v) { return v < 0.0f ? -v : v; }
int32_t stateOf(const AiPlayer* p) { return p != nullptr ? p->actionState.state : -1; }
BallCarrierState* carrier(AiPlayer* p) { return CARRIER_state(p); }

// The global bank's sequence for a flat handle (kNoSequence or another bank's: none).
Sequence* sequenceForHandle(uint32_t handle) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  Sequence* s = bank != nullptr && handle != Animation::kNoSequence ? bank->At(static_cast<int32_t>(handle & 0xFFFFu))
                                                                    : nullptr;
  return s != nullptr && s->Handle() == handle ? s : nullptr;
}
// The carrier view keeps the strike clip's handle + 1 (0: none).
Sequence* sequenceOf(uint32_t handlePlusOne) { return handlePlusOne != 0 ? sequenceForHandle(handlePlusOne - 1) : nullptr; }

// A strike sequence of column 5 with a flag bit in 0x30, or of column 6 with flag 0x10: a header.
bool isHeaderClip(const Sequence* s) {
  return s != nullptr && ((s->category == 5 && (s->flags & 0x30u) != 0) || (s->category == 6 && (s->flags & 0x10u) != 0));
}

}  // namespace

int32_t STRIKE_headerRecord(int32_t side) {
  static const int32_t kRecords[4] = {CM_2PLAYER_HEADER_FRONT, CM_2PLAYER_HEADER_BACK, CM_2PLAYER_HEADER_LSIDE,
                                      CM_2PLAYER_HEADER_RSIDE};
  return kRecords[side >= 0 && side < 4 ? side : 0];
}

int32_t STRIKE_kickStyle(const AiPlayer* p, const Sequence* s) {
  // A keeper's kick from the ground has no strike clip but is a kick like any other.
  if (s == nullptr && stateOf(p) == ACTIONSTATE_KEEPER_SET_PIECE_KICK) return 30;
  return STRIKE_touchAheadTicks(s);
}

int32_t STRIKE_eventClass(const AiPlayer* p, int32_t kickClass, const Sequence* s) {
  // A keeper's throw or roll is kicked with his record's distribution mark up.
  if (p != nullptr && p->role == 0 && GK_getDistributionKick(p) != 0) return 0x200;
  int32_t bits = kickClass;
  if (isHeaderClip(s)) bits |= 8;
  if (s != nullptr && s->category == 5 && (s->flags & 0xc0u) != 0) bits |= 0x20;
  return bits;
}

void STRIKE_markClearance(const AiPlayer* k, const Vec3& t, int32_t commandKind, MatchEventRecord* r) {
  if (k == nullptr || k->team == nullptr) return;
  const int32_t side = k->team->side;
  const float g = g_fieldGeometry.thirdLineZ[side & 1];
  const Vec3& at = *k->Position();
  const bool kickerPast = (at.z - g >= 0.0f) == (side == 1);
  const bool targetPast = (t.z - g >= 0.0f) == (side == 1);
  r->bytes[0] = commandKind == ACTIONCMD_CLEARANCE || (kickerPast && !targetPast) ? 1 : 0;
  auto between = [&](const Vec3& v) { return (v.z - g >= 0.0f) != (side == 1) && (v.z + g >= 0.0f) == (side == 1); };
  r->bytes[1] = between(at) && between(t) && t.x * at.x < 0.0f && absf(at.x - t.x) > 960.0f ? 1 : 0;
}

int32_t STRIKE_shotFlags(const AiPlayer* p) {
  // The ball's path over its first ten ticks against the line to the keeper: at him (4) or well wide (0x10).
  const int32_t atKeeper = GK_ballHeadingAtKeeper(p);
  int32_t flags = atKeeper == 0 ? 0x4 : atKeeper == 2 ? 0x10 : 0;
  static const int32_t kZoneBits[4] = {0, 0x2, 0x8, 0x20};
  flags |= kZoneBits[MATCH_shotZone(p) & 3];
  // The set piece the attack came from (the engine's pending shot marker, cleared by this read).
  static const int32_t kMarkerBits[4] = {0, 0x80, 0x100, 0x200};
  flags |= kMarkerBits[MATCH_takePendingShotMarker(p) & 3];
  return flags;
}

int32_t STRIKE_firstTimeFlight(float distance, int32_t ticks, int32_t passCategory) {
  const float cap = passCategory == 2 ? 18.0f : 15.0f;
  if (ticks <= 0 || distance / static_cast<float>(ticks) <= cap) return ticks;
  return static_cast<int32_t>(distance / cap);
}

bool CONTACTMOVE_tryForCommand(AiPlayer* p, const ContactMove* move, ContactMoveChoice* choice,
                               const ContactMove* alternate, bool openBelow) {
  const ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (slot == nullptr || !slot->active) return false;
  return CONTACTMOVE_tryMove(p, slot->order.aimHeading, move, choice, alternate, openBelow);
}

void STRIKE_countDropped(AiPlayer* p) {
  const BallCarrierState* s = p != nullptr && CARRIER_onBall(p) ? CARRIER_state(p) : nullptr;
  if (s != nullptr && s->kickQueued && !s->strikeStarted) ++g_strikeCounts.dropped;
}

bool DRIBBLE_startQueuedKick(AiPlayer* p, const ContactMove* move) {
  if (p == nullptr || !CARRIER_onBall(p)) return false;
  BallCarrierState* s = carrier(p);
  ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  // No kick to aim at: the head stops looking along the kick's line.
  auto noKick = [p] {
    if (p->lookMode == DRIBBLE_LOOK_AIM) {
      p->lookMode = LOOK_BALL;
      p->lookCountdown = 0;
    }
    return false;
  };
  if (!s->kickQueued || s->strikeStarted || slot == nullptr) return noKick();
  // A kick that waited a second without a touch is dropped, and so is one the dribble may carry on
  // without: an automatic turn or lane (a queued kick whose command is gone, or a clearance that waited
  // past 25 ticks while his lane lies free).
  const int32_t waited = now() - slot->issueTick;
  if ((s->touchCount == 0 && waited > 60) || SKILL_mayAutoTurn(p, &s->plan) ||
      (waited > 25 && (SKILL_mayAutoLane(p, &s->plan) || SKILL_mayAutoLaneBack(p, &s->plan)))) {
    AiPlayer::CancelQueuedKick(p);
    return false;
  }
  // Without a live command there is nothing to strike.
  if (!slot->active) return noKick();
  // The head follows the kick's line while the strike is looked for and played.
  p->lookMode = DRIBBLE_LOOK_AIM;
  p->lookCountdown = 0;
  AiPlayer::RefreshQueuedKick(p);
  AiPlayer::UpdateQueuedCommand(p);
  StrikeChoice c{};
  const bool chosen = move != nullptr ? CONTACTMOVE_tryForCommand(p, move, &c, nullptr, false)
                                      : FIRSTTIME_chooseStrike(p, &c);
  // No strike move meets the ball this tick: the kick waits for the next (a kick struck without its
  // clip left the foot anywhere up to the length of a stride from the ball, or further).
  if (!chosen) return false;
  const bool wasDribbling = stateOf(p) == ACTIONSTATE_DRIBBLE;
  AiPlayer::EnterDribble(p);
  if (DRIBBLE_playStrike(p, &c, true)) return true;
  if (!wasDribbling) carrier(p)->touchSerial = 0;
  AiPlayer::GiveUpBall(p, 0);
  return false;
}

bool DRIBBLE_playStrike(AiPlayer* p, StrikeChoice* c, bool align) {
  if (p == nullptr || c == nullptr || c->move.contactEvent == nullptr || c->move.sequence == nullptr) return false;
  BallCarrierState* s = carrier(p);
  const ContactMove& m = c->move;
  const float play = CONTACTMOVE_getPlayHeading(p, &m);
  const int32_t frame = m.contactEvent->tick;
  if (!c->skipHeightTest && CARRIER_claimBall(p, now() + frame)) return false;

  // Where the ball is met: the ball at the contact frame, the body slid onto it when asked.
  Vec3 ball{}, root{};
  BALL_getFuturePos(frame, true, &ball);
  MATH_pointAtHeading(&ball, -static_cast<float>(m.contactEvent->ContactX()), play + m.contactEvent->ContactY(),
                      &root);
  Vec3 point = ball;
  Animation::MatchActor* a = ACTION_actor(p);
  if (align) {
    float dx = 0.0f, dz = 0.0f;
    PLAYER_alignToFutureBall(p, &point, &dx, &dz, static_cast<float>(frame), 1);
  } else if (a != nullptr) {
    a->SetLocomotion(root.x - p->Position()->x, root.z - p->Position()->z, static_cast<float>(frame), false, false);
  }

  // The clip: a group member for the wanted direction (a player's own version of it when he has one),
  // the canned sequence, or the pole a pole group picks for the ball's height.
  Sequence* strike = nullptr;
  Animation::InstanceRef made;
  bool headerMiss = false;
  if (m.kind == CONTACTMOVE_POLE_GROUP) {
    if (m.sequence->GetKind() == 3) {
      auto* group = static_cast<Animation::ContactPoleSequence*>(m.sequence);
      const float height = ball.y / PLAYER_jumpFactor(p);
      if (Animation::SEQ_makeInstance<Animation::ContactPoleInstance>(&made, group, height, c->relativeDirection, 1.0f,
                                                                     0.0f, false))
        strike = static_cast<Animation::ContactPoleInstance*>(made.Get())->Pole();
      else if (a == nullptr)
        strike = m.sequence;  // no body to play it: the strike is timed on the group itself
    }
    headerMiss = m.maxBallHeight + 8.0f < ball.y;
  } else {
    Sequence* chosen = m.kind == CONTACTMOVE_GROUP_MEMBER
                           ? TRAP_pickGroupMember(&m, c->relativeDirection, a != nullptr ? a->movePhase : 0.0f, false)
                           : m.sequence;
    if (chosen != nullptr) {
      uint32_t handle = chosen->Handle();
      SIGNATUREMOVE_substitute(p->playerId, &handle);
      if (Sequence* sub = sequenceForHandle(handle)) chosen = sub;
    }
    if (chosen != nullptr && chosen->GetKind() == 1 &&
        Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(
            &made, static_cast<Animation::CannedSequence*>(chosen), 1.0f, 0.0f, false))
      strike = chosen;
    else if (a == nullptr)
      strike = chosen;
  }
  // A canned strike that meets the ball twice sets it up with a touch of its own first (a flick up for
  // the volley, a push out of the feet): that touch is the plan's, due at the clip's first contact; the
  // touch itself reads both contacts from the clip when it is made.
  const bool twoContacts =
      m.kind != CONTACTMOVE_POLE_GROUP && strike != nullptr && strike->FindNthEvent27From(0.0f, 1) != nullptr;
  s->moveContactTick = now() + frame;
  BALL_scheduleTouch(p, s->moveContactTick, &point);
  // The defenders marking him hear when the strike meets the ball and where, as they hear of his
  // dribble touches: a wind-up is a touch to be read like any other.
  CARRIER_announceTouch(frame, &point);
  // An exhausted pool leaves no strike clip: the strike fails.
  if (strike == nullptr) return false;
  s->strikeSequence = strike->Handle() + 1;
  if (a != nullptr && made) {
    float blend = static_cast<float>(strike->motion.blendTicks);
    if (ball.y < 48.0f && blend > 5.0f) blend = 5.0f;
    a->Play(made, play, blend, nullptr, nullptr, 0, strike->motion.blendCurve, 0);
  }

  if (twoContacts) {
    s->plan.touchTick = s->moveContactTick;
    s->plan.playHeading = play;
  }
  p->actionState.phase = twoContacts ? 4 : 2;
  p->actionState.ticksInState = 0;
  s->strikeStarted = s->kickStruck = 1;
  if (s->releaseDeadline != 0) s->releaseDeadline = s->moveContactTick + 1;
  ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (slot != nullptr) {
    slot->committed = 1;
    const int32_t mode = slot->order.mode;
    if (mode == KICKORDER_SHOT) {
      AiPlayer::SetStrikeField(p, c->strikeValue);
    } else {
      if (mode == KICKORDER_LAUNCHED || mode == KICKORDER_VELOCITY)
        s->strikeUpdate.spin = ((strike->flags & 0x4000u) != 0) == ((strike->flags & 0x10000u) != 0) ? -1.0f : 1.0f;
      if (isHeaderClip(strike)) s->strikeUpdate.redirect = 1;
    }
  }
  if (!c->skipHeightTest && s->contestingPlayer >= 0) {
    AiPlayer::FireContestEvent(p);
    STRIKE_resolveContest(PLAYER_byCode(s->contestingPlayer));
  }
  if (c->skipHeightTest || headerMiss) AiPlayer::GiveUpBall(p, 1);
  return true;
}

void DRIBBLE_strikeStep(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  // A branching touch the strike plays steers by the wanted heading as the dribble's touches do.
  if (Animation::MatchActor* a = ACTION_actor(p);
      a != nullptr && a->Pending() && a->Pending()->TypeId() == Animation::BranchingTouch::StaticTypeId())
    static_cast<Animation::BranchingTouch*>(a->Pending().Get())->SetWantedHeading(s->wantedHeading);
  AiPlayer::RefreshQueuedKick(p);
  // A shot winding up keeps the keeper facing it on his alert until it is struck.
  const ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (slot != nullptr && slot->order.mode == KICKORDER_SHOT)
    if (AiPlayer* keeper = TEAM_opposingKeeper(p)) GK_setShotAlert(keeper, 1);
  if (!s->kickDone && now() >= s->moveContactTick) DRIBBLE_kickAtContact(p, s);
}

void DRIBBLE_kickAtContact(AiPlayer* p, BallCarrierState* s) {
  if (p == nullptr || s == nullptr) return;
  ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (slot == nullptr || !slot->active) {
    AiPlayer::GiveUpBall(p, 0);
    return;
  }
  const Sequence* strike = sequenceOf(s->strikeSequence);
  const Vec3 from = g_ballSim.livePos;
  AiPlayer::FireTouchEvents(p);
  TRAP_clearNextReceivers();
  // Whoever holds the ball (a goalkeeper with it in his hands) lets it go before it is struck: a held
  // ball would stay in the hands whatever the launch.
  if (AiPlayer* h = g_ballSim.holder) BALL_release(h, true);

  // The strike's own adjustment of a launched order, then the command's final fill.
  if (slot->order.mode == KICKORDER_LAUNCHED && strike != nullptr) {
    int32_t adjust = 0;
    if (strike->category == 15 && (strike->flags & 0x1118u) == 0x1118u) adjust = 1;
    if (strike->category == 6 && (strike->flags & 0x200u) != 0) adjust = 2;
    if (strike->category == 6 && (strike->flags & 0x100u) != 0) adjust = 3;
    AiPlayer::SetStrikeField2(p, adjust);
  }
  ActionCommandSlot::Execute(slot, &s->strikeUpdate);
  const int32_t kind = slot->kind;
  const PassEvaluator* evaluator = p->team != nullptr ? PassEvaluator::ForTeam(p->team->index) : nullptr;
  const int32_t passCategory =
      evaluator != nullptr && evaluator->kind == PASS_THROUGH_SETPLAY ? 6 : ActionCommandSlot::GetPassCategory(slot);
  const int32_t kickClass = ActionCommandSlot::GetKickClass(slot);
  KickOrder order = slot->order;
  AiPlayer* receiver = nullptr;
  Vec3 target = order.aimPoint;
  bool launched = false;
  switch (order.mode) {
    case KICKORDER_DEFLECTION:
      // The retry off the surface turned over is the kicks' own; when both fail the ball flies on.
      launched = KICK_launchOrder(p, &order);
      // The kicks answer the table and launched orders themselves; a deflection is answered here.
      if (launched) GK_reactToKick(p, 0.0f, GK_KICK_SHOT, 0.0f, 1.0f);
      break;
    case KICKORDER_TABLE: {
      // The error of a passer below the first rank in the attacking third turns the pass off the man it
      // is meant for (its receiver; a pass into space has none and keeps its line), not off the opposing
      // keeper, which would push every such pass the same way, away from the goal's direction.
      if (passCategory != 2) STRIKE_pickShotTarget(p, &order.table.target, PLAYER_byCode(order.table.receiver));
      // A first-time touch pass (the strike the first-time choice took as a touch-style volley) is soft:
      // its pace is capped whatever flight the order asked for.
      if (s->touchPass)
        order.table.flightTime = STRIKE_firstTimeFlight(std::sqrt(MATH_distSqXZ(p->Position(), &order.table.target)),
                                                       order.table.flightTime, passCategory);
      launched = KICK_launchOrder(p, &order);
      receiver = PLAYER_byCode(order.table.receiver);
      target = order.table.target;
      break;
    }
    case KICKORDER_LAUNCHED:
    case KICKORDER_VELOCITY: {
      if (kind == ACTIONCMD_CLEARANCE) STRIKE_pickPassTarget(p, &order.launched.target);
      launched = KICK_launchOrder(p, &order);
      target = order.launched.target;
      if (order.mode == KICKORDER_LAUNCHED) {
        AiPlayer* to = PLAYER_byCode(order.launched.receiver);
        // A long launched pass: its receiver takes it under control at once.
        if (to != nullptr && order.launched.flightTime > 80) AiPlayer::GainBallControl(to, 0);
      }
      break;
    }
    case KICKORDER_SHOT: {
      float heading = order.shot.aimedHeading;
      // The ball leaves along the strike's own direction from the heading the body plays it at (the
      // dribble's wanted heading is only where he meant to run).
      const Animation::MatchActor* body = ACTION_actor(p);
      if (const Animation::SequenceEvent* e = strike != nullptr && body != nullptr ? strike->FindEvent(21) : nullptr)
        heading = wrap(body->GetTargetHeading() + e->Float(0));
      launched = SHOT_take(p, order.shot.aimedHeading, STRIKE_kickFlags(p, s), order.shot.power, heading,
                           order.shot.keeperFlag);
      if (launched) g_ballSim.ballFlags |= 0x100u;
      target = order.shot.shotTarget;
      break;
    }
    default: break;
  }
  if (!launched) {
    // Nothing left the foot (a deflection that failed both ways): no touch, no event; the ball flies on.
    AiPlayer::GiveUpBall(p, 0);
    return;
  }
  if (strike != nullptr)
    ++g_strikeCounts.withClip;
  else
    ++g_strikeCounts.immediate;
  if (order.mode == KICKORDER_DEFLECTION) BALL_registerTouch(p, 8);
  BALL_setLastKickStyle(STRIKE_kickStyle(p, strike));
  // Every pass-like kick goes into the kick log (the throw-in's search counts a side's first-time kicks)
  // and the ball's pass record, which the receivers' runs, touches and the commentary read while the
  // flight lasts (a set play's through ball is its own kind).
  if (order.mode == KICKORDER_TABLE || order.mode == KICKORDER_LAUNCHED || order.mode == KICKORDER_VELOCITY) {
    KICKLOG_Record(p, ActionCommandSlot::GetLogCategory(slot));
    const bool table = order.mode == KICKORDER_TABLE;
    AiPlayer* to = PLAYER_byCode(table ? order.table.receiver : order.launched.receiver);
    const int32_t ticks = table ? order.table.flightTime : order.launched.flightTime;
    const PassEvaluator* ev = p->team != nullptr ? PassEvaluator::ForTeam(p->team->index) : nullptr;
    const int32_t category = ev != nullptr && ev->kind == PASS_THROUGH_SETPLAY ? 6 : passCategory;
    BALL_setPassRecord(category, g_ballSim.flightSerial, order.passNote, to, &target, now() + ticks);
  }

  s->touchSerial = g_ballSim.flightSerial;
  p->contact.lastTouchSerial = g_ballSim.flightSerial;
  s->touchCount += 1;
  s->kickDone = 1;
  s->kickQueued = 0;
  // The flight's last toucher is the man it is handed to, or nobody: the kicker let it go. Made the
  // kicker's, a throw struck from outside the ball states (whose leaving clears him as toucher) left the
  // thrower the ball's owner for the team brain, the attacking options and the possession test for the
  // whole flight. A header to the keeper (the strike clip's class bit 8; the command's own class never
  // has it) is not taken under control, and he is not made its toucher.
  const int32_t classBits = STRIKE_eventClass(p, kickClass, strike);
  const bool keeperMayNotHandle = receiver != nullptr && receiver->role == 0 && (classBits & 8) != 0;
  BALL_setLastToucher(order.passNote || keeperMayNotHandle ? nullptr : receiver);
  // The flight's receiver record: his first touch reports the pass reaching him.
  if (receiver != nullptr && receiver != p) BALL_setReceiverRecord(g_ballSim.flightSerial, 0, 0, 0, receiver);
  if (receiver != nullptr && !keeperMayNotHandle && receiver != p)
    AiPlayer::GainBallControl(receiver, order.table.flightTime);

  MatchEventRecord r{};
  r.player = p;
  r.flags = classBits;
  const float power = s->kickPower * 100.0f;
  r.value = power < 0.0f ? 0 : power > 100.0f ? 100 : static_cast<int32_t>(power);
  r.side = p->team != nullptr ? p->team->index : 0;
  r.position = from;
  r.ballPosition = from;
  if (r.flags == 1) STRIKE_markClearance(p, target, kind, &r);
  if (order.mode == KICKORDER_SHOT) r.zoneFlags = STRIKE_shotFlags(p);
  ActionCommandSlot::Reset(slot);
  AiPlayer::LeaveBallState(p, 1, 0);
  AiPlayer::FireLandingEvent(p, s);
  MATCHEVENT_fire(MEV_BALL_STRUCK, &r);
}

void STRIKE_resolveContest(AiPlayer* p) {
  if (p == nullptr || !CARRIER_onBall(p)) return;
  BallCarrierState* s = carrier(p);
  if (s->contestingPlayer < 0) return;
  if (s->kickQueued) {
    s->kickQueued = 0;
    Vec3 ahead{};
    BALL_getFuturePos(8, true, &ahead);
    if (ahead.y >= 80.0f) STRIKE_playContestedHeader(p);
    return;
  }
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
}

void STRIKE_contestedHeaderSpot(const AiPlayer* r, const AiPlayer* p, Vec3* out) {
  // Straight ahead of him within 7/36 turn of his facing, 14/36 off it on his own side up to 14/36, and
  // at his own bearing beyond (he stays on his side: the bearing is -d, not d, so that the spot runs on
  // continuously from the 14/36 step).
  const float rf = r->actor->heading;
  const float d = wrap(rf - AiPlayer::GetHeadingToPlayer(r, p));
  const float offset = absf(d) <= 7.0f / 36.0f ? 0.0f : absf(d) >= 14.0f / 36.0f ? -d : (d < 0.0f ? 14.0f : -14.0f) / 36.0f;
  MATH_pointAtHeading(r->Position(), 25.0f, rf + offset, out);
}

void STRIKE_playContestedHeader(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  AiPlayer* r = PLAYER_byCode(s->contestingPlayer);
  if (r == nullptr || r->actor == nullptr || p->actor == nullptr) return;
  StrikeChoice c{};
  c.move = g_contactMoves[STRIKE_headerRecord(STRIKE_contestSide(r, p))];
  const ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  const float aim = slot != nullptr ? slot->order.aimHeading : p->actor->heading;
  c.relativeDirection = wrap(aim - r->actor->heading);
  const float rf = r->actor->heading;
  Vec3 spot{};
  STRIKE_contestedHeaderSpot(r, p, &spot);
  const int32_t frame = c.move.contactEvent != nullptr ? c.move.contactEvent->tick : carrier(r)->moveContactTick - now();
  Vec3 ball{};
  BALL_getFuturePos(frame, true, &ball);
  Sequence* strike = nullptr;
  if (Animation::MatchActor* a = ACTION_actor(p); a != nullptr && c.move.sequence != nullptr &&
                                                   c.move.sequence->GetKind() == 3) {
    Animation::InstanceRef made;
    if (Animation::SEQ_makeInstance<Animation::ContactPoleInstance>(
            &made, static_cast<Animation::ContactPoleSequence*>(c.move.sequence), ball.y - 8.0f, c.relativeDirection,
            1.0f, 0.0f, false)) {
      strike = static_cast<Animation::ContactPoleInstance*>(made.Get())->Pole();
      if (strike != nullptr) a->Play(made, rf, static_cast<float>(strike->motion.blendTicks), nullptr, nullptr, 0,
                                     strike->motion.blendCurve, 0);
    }
    a->SetLocomotion(spot.x - p->Position()->x, spot.z - p->Position()->z, static_cast<float>(frame), false, false);
  } else if (p->actor != nullptr) {
    AiPlayer::SetMoveTarget(p, &spot);
  }
  s->strikeSequence = strike != nullptr ? strike->Handle() + 1 : 0;
  s->strikeStarted = s->kickStruck = s->interceptLate = 1;
  s->touchSerial = g_ballSim.flightSerial;
  if (strike != nullptr && strike->FindEvent(49) != nullptr) {
    AiPlayer::EnterDribble(p);
    carrier(p)->moveContactTick = now() + strike->FindEvent(49)->tick;
    p->actionState.phase = 6;
    return;
  }
  AiPlayer::GiveUpBall(p, 0);
}

bool STRIKE_tryArrivingBall(AiPlayer* p, float reach) {
  StrikeChoice c{};
  if (!FIRSTTIME_chooseJumpHeader(p, &c, reach)) return false;
  Vec3 at{};
  BALL_getFuturePos(c.move.contactEvent != nullptr ? c.move.contactEvent->tick : 0, true, &at);
  if (at.y > 192.0f || g_ballSim.livePos.y < 80.0f) return false;
  AiPlayer::EnterDribble(p);
  if (!DRIBBLE_playStrike(p, &c, false)) AiPlayer::GiveUpBall(p, 0);
  return true;
}

bool DRIBBLE_trySlidingPass(AiPlayer* p) {
  if (p == nullptr || !CARRIER_onBall(p)) return false;
  const BallCarrierState* s = carrier(p);
  const ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (!s->kickQueued || s->strikeStarted || slot == nullptr || !slot->active || slot->order.mode != KICKORDER_TABLE)
    return false;
  return DRIBBLE_startQueuedKick(p, &g_contactMoves[CM_9SP_SLIDING_FOOT_PASS]);
}

bool DRIBBLE_startQueuedKick(AiPlayer* p) { return DRIBBLE_startQueuedKick(p, nullptr); }

void AiPlayer::KickToPointNow(AiPlayer* p, const Vec3* target, int32_t value, int32_t kind) {
  if (p == nullptr || target == nullptr) return;
  ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (slot == nullptr) return;
  ActionCommandSlot::Reset(slot);
  BallCarrierState scratch{};
  scratch.contestingPlayer = -1;
  scratch.jostleOpponent = -1;
  const bool issued = kind == 2 ? AiPlayer::IssueCommand14(p, target, value, &scratch)
                                : AiPlayer::IssueCommand15(p, target, value, 0.0f, &scratch);
  if (issued) DRIBBLE_kickAtContact(p, &scratch);
}

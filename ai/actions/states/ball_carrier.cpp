// The ball carrier's operations: kick requests that issue his action commands, the refresh of a queued
// kick, the one scheduled touch of the match with each team's carrier touch, entering DRIBBLE with its
// dribble instance, and leaving the ball states with the hand-over of the body.
#include <cmath>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_bins.h"
#include "ai/actions/moves/dribble_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_state.h"
#include "ai/actions/states/jostle.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/strike.h"
#include "ai/defence/interface.h"
#include "ai/team/interface.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/analysis/stats.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/players.h"

namespace {

int32_t now() { return g_aiEngine.matchTick; }
int32_t stateOf(const AiPlayer* p) { return p ? p->actionState.state : -1; }
BallCarrierState* carrier(AiPlayer* p) { return CARRIER_state(p); }
float wrap(float a) { return Animation::SEQ_wrap(a); }

Animation::MatchActor* actorOf(const AiPlayer* p) { return ACTION_actor(p); }

float ballSpeed() {
  const Vec3& v = g_ballSim.velocity;
  return std::sqrt(v.x * v.x + v.z * v.z);
}


bool isKeeper(const AiPlayer* p) { return p && p->team && p == p->team->goalkeeper; }

// The kick fields of a fresh request.
void resetKick(AiPlayer* p) {
  carrier(p)->kickRequested = 0;
  CARRIER_clearKick(p);
}

// Every request: the checks, the first request's resets, the turn lock, the issue and the receiver's
// run of a follow-up pass.
bool request(AiPlayer* p, int32_t kind, CommandRequest r, bool followUp, bool lockTurn) {
  const bool keeperClear = kind == ACTIONCMD_CLEARANCE && isKeeper(p);
  if (!CARRIER_onBall(p) && !keeperClear) return false;
  BallCarrierState* s = carrier(p);
  if (followUp) {
    if (!s->kickRequested) return false;
    if (kind == ACTIONCMD_SHOT && now() < s->followUpTick) return false;
  } else {
    const bool keepSlot = kind == 5 || kind == 7 || kind == 8 || kind == 9 || kind == ACTIONCMD_CLEARANCE;
    ActionCommandSlot* slot = ActionCommandSlot::Get(p);
    if (!keepSlot && slot != nullptr && !slot->committed) resetKick(p);
    s->kickRequested = 1;
  }
  if (kind == ACTIONCMD_SHOT) {
    p->lookMode = 1;
    p->lookCountdown = 0;
  }
  if (lockTurn) {
    s->turnLock = 1;
    s->turnLockTicks = 6;
  }
  r.kind = kind;
  r.followUp = followUp ? 1 : 0;
  ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (slot == nullptr || !ACTIONCMD_issue(slot, kind, &r, p)) return false;
  if (kind == ACTIONCMD_CLEARANCE && p->team != nullptr) STATS_recordClearance(p->team->index);
  if (ActionCommandSlot::IsArmed(slot)) {
    s->kickQueued = 1;
    s->kickHeading = r.heading;
    s->kickPower = r.power;
    AiPlayer::ClearStrikeUpdate(&s->strikeUpdate);
  }
  // A follow-up pass sends its receiver on his run; the return ball of a one-two leaves its runner to the
  // set play, which steers his run itself.
  if (followUp && (kind == 2 || kind == 10 || kind == 11) && !(kind == 2 && r.setPlay)) {
    const int32_t mode = kind == 2 ? KICKORDER_TABLE : KICKORDER_LAUNCHED;
    if (slot->order.mode == mode) {
      const int32_t who = mode == KICKORDER_TABLE ? slot->order.table.receiver : slot->order.launched.receiver;
      const Vec3 target = mode == KICKORDER_TABLE ? slot->order.table.target : slot->order.launched.target;
      if (AiPlayer* mate = PLAYER_byCode(who)) {
        // The run scales its onside hold by his attribute 35 itself: the request gives the percent.
        AiPlayer::StartRunToPoint(mate, &target, kind == 10 ? 60 : 8);
      }
    }
  }
  return true;
}

CommandRequest base(AiPlayer* p, float heading, float power) {
  CommandRequest r{};
  r.heading = heading;
  r.power = power;
  AiPlayer::GetKickOriginPoint(p, &r.origin);
  return r;
}

int32_t touches(AiPlayer* p) { return CARRIER_onBall(p) ? carrier(p)->touchCount : 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Kick requests

bool AiPlayer::RequestShot(AiPlayer* p, float heading, float power, float extra, uint8_t flag, bool followUp) {
  CommandRequest r = base(p, heading, power);
  r.extra = touches(p);
  r.extraFloat = extra;
  r.steer = IsFirstTimeStrike(p) ? 1 : 0;  // the shot's immediate byte
  r.setPlay = flag;
  return request(p, ACTIONCMD_SHOT, r, followUp, !IsFirstTimeStrike(p));
}
bool AiPlayer::RequestCommand1(AiPlayer* p, float heading, float power, uint8_t flag, bool followUp) {
  CommandRequest r = base(p, heading, power);
  r.extra = touches(p);
  r.steer = touches(p) == 0 ? 1 : 0;
  r.setPlay = flag;
  return request(p, 1, r, followUp, touches(p) > 0);
}
bool AiPlayer::RequestCommand2(AiPlayer* p, float heading, float power, bool followUp) {
  CommandRequest r = base(p, heading, power);
  r.extra = touches(p);
  r.steer = touches(p) == 0 ? 1 : 0;
  r.setPlay = SetPlayState::Instance()->phase == SETPLAY_TO_PARTNER ? 1 : 0;
  return request(p, 2, r, followUp, touches(p) > 0);
}
namespace {
bool plain(AiPlayer* p, int32_t kind, float heading, float power, float extra, bool followUp) {
  CommandRequest r = base(p, heading, power);
  r.extra = static_cast<int32_t>(extra);
  r.extraFloat = extra;
  r.steer = touches(p) == 0 ? 1 : 0;
  return request(p, kind, r, followUp, true);
}
}  // namespace
bool AiPlayer::RequestCommand4(AiPlayer* p, float h, float w, float e, bool f) { return plain(p, 4, h, w, e, f); }
bool AiPlayer::RequestCommand5(AiPlayer* p, float h, float w, float e) { return plain(p, 5, h, w, e, false); }
bool AiPlayer::RequestCommand6(AiPlayer* p, float h, float w, float e, bool f) { return plain(p, 6, h, w, e, f); }
bool AiPlayer::RequestCommand7(AiPlayer* p, float h, float w, float e) { return plain(p, 7, h, w, e, false); }
bool AiPlayer::RequestCommand8(AiPlayer* p, float h, float w, float e) { return plain(p, 8, h, w, e, false); }
bool AiPlayer::RequestCommand9(AiPlayer* p, float h, float w, float e) { return plain(p, 9, h, w, e, false); }
bool AiPlayer::RequestCommand10(AiPlayer* p, float h, float w, bool f) { return plain(p, 10, h, w, 0.0f, f); }
bool AiPlayer::RequestCommand11(AiPlayer* p, float heading, float power, bool followUp) {
  CommandRequest r = base(p, heading, power);
  r.extra = touches(p);
  r.steer = touches(p) == 0 ? 1 : 0;
  return request(p, 11, r, followUp, true);
}
bool AiPlayer::RequestCommand12(AiPlayer* p, float heading) {
  CommandRequest r = base(p, heading, 1.0f);
  r.steer = touches(p) == 0 ? 1 : 0;
  return request(p, ACTIONCMD_CLEARANCE, r, false, true);
}

namespace {

// The ball the clearance judges: another player's touch when one is due first, the landing of a high
// ball, else the ball as it comes.
Vec3 clearancePoint(AiPlayer* p) {
  AiPlayer* who = nullptr;
  Vec3 point{};
  if (BALL_getScheduledTouch(&who, nullptr, &point) && who != nullptr && who != p) return point;
  if (g_ballSim.livePos.y > 80.0f)
    if (const Vec3* landing = BALL_getLandingPos(0)) return *landing;
  Vec3 ahead = g_ballSim.livePos;
  BALL_getFuturePos(8, true, &ahead);
  return ahead;
}

}  // namespace

bool AiPlayer::ShouldClearBall(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return false;
  const bool keeper = p->team->goalkeeper == p;
  const float pressure = AiPlayer::GetOpponentPressure(p, 0, nullptr, nullptr, -1);
  if (pressure < 0.001f && !(keeper && KEEPER_canClear(p))) return false;
  const Vec3 at = clearancePoint(p);
  const float line = p->team->side == 1 ? g_fieldGeometry.halfLength : -g_fieldGeometry.halfLength;
  const float fromLine = std::fabs(line - at.z);
  if (at.y > 80.0f || std::fabs(at.x) > 201.408f + 16.0f || fromLine > 288.0f) return false;
  if (fromLine <= 144.0f + (at.y > 8.0f ? 48.0f : 0.0f)) {
    // On his own goal line: he clears a ball that lies towards the goal's centre from him.
    const Vec3 centre{0.0f, 0.0f, line};
    return ANGLE_absWrap(AiPlayer::GetHeadingToBall(p) - AiPlayer::GetHeadingTo(p, &centre)) <= 0.25f;
  }
  return pressure > (FIELD_inTeamGoalArea(p->team->side, &at) ? 0.01f : 0.3f);
}

bool KEEPER_tryClearance(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return false;
  Vec3 ahead = g_ballSim.livePos;
  BALL_getFuturePos(8, true, &ahead);
  const float reach = g_ballSim.livePos.y > 96.0f ? 640.0f : 240.0f;
  if (MATH_distSqXZ(p->Position(), &ahead) > reach * reach) return false;
  if (p->team->goalkeeper == p && !KEEPER_canClear(p)) return false;
  if (!AiPlayer::ShouldClearBall(p)) return false;
  // Towards the touch line on the ball's side, level with the line a third of the pitch from his goal.
  const float ownSign = p->team->side == 1 ? 1.0f : -1.0f;
  const Vec3 aim{ahead.x < 0.0f ? -g_fieldGeometry.halfWidth : g_fieldGeometry.halfWidth, 0.0f,
                 ownSign * g_fieldGeometry.halfLength / 3.0f};
  return AiPlayer::RequestCommand12(p, ANGLE_headingXZ(&ahead, &aim));
}

void AiPlayer::GetKickOriginPoint(AiPlayer* p, Vec3* out) {
  int32_t tick = 0;
  Vec3 point;
  AiPlayer* who = nullptr;
  if (BALL_getScheduledTouch(&who, &tick, &point) && g_ballSim.holder != p) {
    *out = point;
    return;
  }
  *out = g_ballSim.livePos;
  BALL_getFuturePos(8, true, out);
}

void AiPlayer::RefreshQueuedKick(AiPlayer* p) {
  if (!CARRIER_onBall(p)) return;
  BallCarrierState* s = carrier(p);
  ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (!s->kickQueued || slot == nullptr || !slot->active) return;
  if (p->controller != nullptr) {
    float h = 0.0f;
    if (GetMoveDirection(p, &h)) s->kickHeading = h;
  }
  CommandInput in{};
  in.kind = slot->kind;
  in.heading = s->kickHeading;
  switch (slot->kind) {
    case 0:
      in.power = s->kickPower;
      in.extra = GetStickMagnitude(p);
      // The shot's set-play byte is the modifier (input 10), which no computer pad holds; input 11 is the
      // run, and read here it made a computer shot taken at a run a set-play strike.
      in.flag = IsPadInput10Active(p) ? 1 : 0;
      break;
    case 1:
    case 2:
    case 11:
    case 3:
    case 12:
      in.power = slot->kind == 1 || slot->kind == 3 ? s->kickPower : 1.0f;
      GetKickOriginPoint(p, &in.origin);
      break;
    case 4:
    case 6:
    case 10:
      in.power = s->kickPower;
      break;
    case 5:
    case 7:
    case 8:
    case 9: break;
    default: return;
  }
  ActionCommandSlot::FeedInput(slot, &in);
}

// ---------------------------------------------------------------------------------------------------
// The scheduled touch

int32_t g_teamTouchTick[2] = {-1, -1};

AiPlayer* TEAM_getPlayerWithBallAtFeet(AiTeam* t) {
  if (t == nullptr) return nullptr;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (p == nullptr) continue;
    if (stateOf(p) == ACTIONSTATE_TRAP) return p;
    if (stateOf(p) != ACTIONSTATE_DRIBBLE) continue;
    if (p->actionState.phase == 6) {
      // Past his strike's contact frame the ball has left his feet.
      const Animation::MatchActor* a = actorOf(p);
      const Animation::Sequence* seq = a != nullptr ? a->GetCurrentSequence() : nullptr;
      const Animation::SequenceEvent* e = seq != nullptr ? seq->FindEvent(27) : nullptr;
      if (e != nullptr && a->GetSequenceTime() > static_cast<float>(e->tick)) continue;
    }
    // A striker keeps the ball at his feet until his kick at contact is made: counted out from the
    // strike's start, the loose-ball take-over gave the ball to him again mid-strike and dropped his kick.
    if (p->actionState.phase == 2 && carrier(p)->kickDone) continue;
    return p;
  }
  return nullptr;
}

bool BALL_findEarliestCarrierTouch(int32_t* outTick, Vec3* outPoint, AiPlayer** outPlayer) {
  bool found = false;
  for (int32_t team = 0; team < 2; ++team) {
    AiPlayer* c = TEAM_getPlayerWithBallAtFeet(TEAM_get(team));
    const int32_t tick = c != nullptr ? carrier(c)->touchTick : -1;
    g_teamTouchTick[team] = c != nullptr ? tick : -1;
    if (c == nullptr || tick == 0) continue;
    if (!found || tick < *outTick) {
      *outTick = tick;
      *outPoint = carrier(c)->touchPoint;
      *outPlayer = c;
      found = true;
    }
  }
  return found;
}

void BALL_scheduleTouch(AiPlayer* p, int32_t tick, const Vec3* point) {
  if (CARRIER_onBall(p)) {
    carrier(p)->touchTick = tick;
    carrier(p)->touchPoint = *point;
  }
  int32_t earliest = 0;
  Vec3 at{};
  AiPlayer* who = nullptr;
  ScheduledTouch& t = g_scheduledTouch;
  if (BALL_findEarliestCarrierTouch(&earliest, &at, &who) && earliest < tick) {
    t.player = PLAYER_code(who);
    t.tick = earliest;
    t.point = at;
  } else {
    who = p;
    t.player = PLAYER_code(p);
    t.tick = tick;
    t.point = *point;
  }
  BALL_setLastToucher(who);
  t.active = 1;
}

void BALL_resetScheduledTouch() {
  g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
  g_touchEventSerial = -1;
  g_quickTouchRun = QuickTouchRun{};
}

void BALL_clearScheduledTouch(AiPlayer* p) {
  ScheduledTouch& t = g_scheduledTouch;
  if (t.active && t.player == PLAYER_code(p)) {
    t = ScheduledTouch{0, {}, 0, {}, -1};
    if (g_ballSim.holder == p) BALL_release(p, true);
    if (g_ballSim.holder != nullptr) {
      BALL_setLastToucher(g_ballSim.holder);
    } else {
      int32_t tick = 0;
      Vec3 at{};
      AiPlayer* who = nullptr;
      if (BALL_findEarliestCarrierTouch(&tick, &at, &who) && who != p) {
        t.active = 1;
        t.player = PLAYER_code(who);
        t.tick = tick;
        t.point = at;
      }
    }
  }
  if (g_ballSim.lastToucher == p) g_ballSim.lastToucher = nullptr;
  if (p != nullptr && p->team != nullptr) g_teamTouchTick[p->team->index & 1] = -1;
}

// ---------------------------------------------------------------------------------------------------
// Entering DRIBBLE

bool AiPlayer::IsDribblingSlowly(AiPlayer* p) {
  const Animation::MatchActor* a = actorOf(p);
  const float body = a != nullptr ? a->speed : 0.0f;
  const float ball = ballSpeed();
  if (ball > 6.0f || body > 4.5f) return false;
  return body <= 4.0f || ball <= 4.5f;
}

void AiPlayer::SetDribbleRatings(AiPlayer* p) {
  Animation::MatchActor* a = actorOf(p);
  DribbleInstance* d = a != nullptr ? DRIBBLE_asInstance(a->Pending().Get()) : nullptr;
  if (d == nullptr) return;
  const int32_t end = GetAttackDirSign(p) > 0.0f ? 0 : 1;
  if (isKeeper(p) && FIELD_inTeamPenaltyArea(end, p->Position(), 0.0f)) {
    d->SetTurnRating(3);
    d->SetDribbleRating(3);
    return;
  }
  d->SetTurnRating(GetAttributeRating(p, 5));
  d->SetDribbleRating(GetAttributeRating(p, 7));
}

void AiPlayer::EnterDribble(AiPlayer* p) {
  if (p == nullptr || stateOf(p) == ACTIONSTATE_DRIBBLE) return;
  if (stateOf(p) == ACTIONSTATE_TRAP) {
    // The whole carrier view survives the change from TRAP.
    BallCarrierState kept = *carrier(p);
    SetActionState(p, ACTIONSTATE_DRIBBLE, false, 0, 0);
    *carrier(p) = kept;
    carrier(p)->trapMoveStarted = 0;
  } else {
    SetActionState(p, ACTIONSTATE_DRIBBLE, false, 0, 0);
    BallCarrierState* s = carrier(p);
    s->contestingPlayer = -1;
    s->jostleOpponent = -1;
    ActionCommandSlot::Reset(ActionCommandSlot::Get(p));
  }
  BallCarrierState* s = carrier(p);
  // The flight he comes in on is his: a marker reads it as the ball at his feet, not a free ball.
  s->touchSerial = g_ballSim.flightSerial;
  p->contact.lastTouchSerial = g_ballSim.flightSerial;
  s->controlStartTick = now();
  if (s->touchCount > 0) BALL_giveToPlayer(p, false);
  if (g_ballSim.lastToucher == nullptr) BALL_setLastToucher(p);
}

void AiPlayer::CountDribbleTouch(DribbleInstance*, AiPlayer* p, const Vec3* target, float, int32_t ticks,
                                 Animation::SequenceInstance* touch) {
  if (stateOf(p) != ACTIONSTATE_DRIBBLE) return;
  BallCarrierState* s = carrier(p);
  // The flight his touch starts is his own: his marker goes for the ball at his feet, not for a free ball.
  s->touchSerial = g_ballSim.flightSerial;
  p->contact.lastTouchSerial = g_ballSim.flightSerial;
  ++s->touchCount;
  ++g_dribbleCounts.touches;
  BALL_giveToPlayer(p, false);
  // The defenders marking him hear where this touch sends the ball and when it gets there.
  CARRIER_announceTouch(ticks, target);
  const Animation::Sequence* seq = touch != nullptr ? touch->GetSequence() : nullptr;
  if (seq != nullptr && seq->category == 25)
    s->touchWindowTick = now() + static_cast<int32_t>(Animation::SEQ_getEndTime(seq));
}

QuickTouchRun g_quickTouchRun;

int32_t CARRIER_quickTouches(const AiPlayer* holder) {
  return holder != nullptr && g_quickTouchRun.player == holder ? g_quickTouchRun.count : 0;
}

void CARRIER_onTouchCallback(AiPlayer* p, int32_t ticksToContact) {
  if (stateOf(p) != ACTIONSTATE_DRIBBLE || p->actionState.phase != 1) return;
  // Quick touches count in a row: a slower clip, or another carrier's, starts the run again.
  QuickTouchRun& run = g_quickTouchRun;
  const int32_t gap = now() - run.lastTick;
  if (run.player == p && run.lastTick >= 0 && gap >= 0 && gap <= 30)
    ++run.count;
  else
    run.count = 0;
  run.player = p;
  run.lastTick = now();
  // A touch across a jostling defender close behind trips him; the others read the carrier afresh.
  JOSTLE_checkDefenderStumble(ticksToContact);
  // The markers hear of the clip as a move of his, its touch at the clip's contact, as they hear of a
  // skill move or a trap move: they hold off while they read which way he takes the ball.
  CARRIER_announceMove(ticksToContact, 1.0f);
}

namespace {

// The heading offset a clip's end motion gives a dribble started from it: only a record that starts one of
// the dribble move groups turns the dribble (other move groups' offsets are their own locomotion's).
float dribbleRecordTurn(const Animation::MoveGroupMotionTarget* record) {
  if (record == nullptr || record->Bank() == nullptr) return 0.0f;
  const Animation::Sequence* group = record->Resolve();
  if (group == nullptr) return 0.0f;
  const Animation::Sequence* stride = g_dribbleMoves.dribbleGroup;
  const Animation::Sequence* quick = g_dribbleMoves.dribbleGroupQuick;
  if (group != stride && group != quick) return 0.0f;
  return record->HeadingOffset();
}

}  // namespace

DribbleInstance* DRIBBLE_start(AiPlayer* p, float recordSpeed, float recordPhase, Animation::SequenceInstance* previous,
                               const Animation::MoveGroupMotionTarget* record) {
  AiPlayer::EnterDribble(p);
  BallCarrierState* s = carrier(p);
  s->touchSerial = g_ballSim.flightSerial;
  s->wantedSpeed = recordSpeed;
  float h = 0.0f;
  if (!AiPlayer::GetMoveDirection(p, &h)) h = AiPlayer::GetHeadingToBall(p);
  s->wantedHeading = h;
  // The computer's pad stick counts as a human's does: held short, he starts the dribble standing.
  if (AiPlayer::GetStickMagnitude(p) < 0.5f) s->wantedSpeed = 0.0f;
  if (AiPlayer::IsPadInput11Active(p)) {
    s->wantedSpeed = 9.0f;
    s->sprinting = 1;
  }
  const float speed0 = previous != nullptr ? previous->Speed() : 6.0f;
  const float phase0 = previous != nullptr ? previous->Phase() : recordPhase;
  float instanceSpeed = std::fmin(AiPlayer::GetSpeedFactor(p), recordSpeed);
  if (AiPlayer::IsDribblingSlowly(p)) instanceSpeed = s->wantedSpeed = 0.0f;
  (void)speed0;
  Animation::MatchActor* a = actorOf(p);
  if (a == nullptr) {
    p->actionState.phase = 1;
    return nullptr;
  }
  Animation::InstanceRef made;
  if (!Animation::SEQ_makeInstance<DribbleInstance>(&made, instanceSpeed, s->wantedSpeed, phase0,
                                                    &AiPlayer::CountDribbleTouch, &DRIBBLE_onTouchStart, p,
                                                    a->bank, a->bank)) {
    // No block: the body keeps its animation and the dribble tries again at its next decision.
    p->actionState.phase = 1;
    return nullptr;
  }
  auto* d = static_cast<DribbleInstance*>(made.Get());
  d->SetWantedSpeed(s->wantedSpeed, s->sprinting != 0);
  d->SetWantedHeading(s->wantedHeading);
  a->Play(made, a->GetHeading(), 6.0f, nullptr, nullptr, 0, 0, 0);
  d->position = *p->Position();
  // The end motion's offset is the direction of travel from the facing: the dribble runs along it while
  // the stride keeps the facing (the instance's offset fades to nothing as it runs).
  d->heading = a->GetHeading();
  if (const float turn = dribbleRecordTurn(record); turn != 0.0f) {
    d->heading = wrap(d->heading + turn);
    d->headingOffset = -turn;
  }
  const float root[3] = {d->position.x, d->position.y, d->position.z};
  d->Start(root, d->heading);
  AiPlayer::SetDribbleRatings(p);
  p->actionState.phase = 1;
  ++g_dribbleCounts.dribbles;
  return d;
}

// ---------------------------------------------------------------------------------------------------
// Leaving the ball states

void AiPlayer::HandOverCarrierAnimation(AiPlayer* p, bool clearTouch) {
  Animation::MatchActor* a = actorOf(p);
  if (a != nullptr) {
    if (DribbleInstance* d = DRIBBLE_asInstance(a->Pending().Get())) {
      // The dribble's stride goes on as the body's own move group, along the dribble's heading. (Its
      // run instance continued with its own facing offset would send the body off askew.)
      Animation::InstanceRef run;
      if (d->moveGroup != nullptr &&
          Animation::SEQ_makeInstance<Animation::MoveGroupInstance>(&run, d->moveGroup, 0.0f, d->speed, d->runPhase)) {
        a->moveGroupInstance = run;
        a->Play(run, d->heading, 8.0f, nullptr, nullptr, 0, 0, 0);
      }
    }
    Vec3 ahead = *p->Position();
    MATH_pointAtHeading(p->Position(), 320.0f, GetHeadingToBall(p), &ahead);
    a->FacePoint(&ahead);
    a->SetMoveTarget(&ahead, 0);
    if (a->speed > a->maxSpeed) a->speed = a->maxSpeed;
    // The walk cycle fades in: played at once it snapped the legs from the carrier's stride to the cycle's
    // phase in one tick, and a leg moving 20-30 units a tick struck the ball at his feet like a shot.
    a->ResetLocomotion(true, nullptr, 8.0f);
  }
  if (p != nullptr) p->contact.lastTouchSerial = 0;
  if (clearTouch) BALL_clearScheduledTouch(p);
}

void AiPlayer::LeaveBallState(AiPlayer* p, int32_t released, int32_t) {
  if (!CARRIER_onBall(p)) return;
  p->remainingMoveTicks = 0;
  // Off the ball, whatever flight he last touched is no longer at his feet.
  p->contact.lastTouchSerial = 0;
  const int32_t gs = g_aiEngine.gameState;
  const bool struck = carrier(p)->kickStruck != 0;
  STRIKE_countDropped(p);
  const bool dribbling = stateOf(p) == ACTIONSTATE_DRIBBLE;
  const SetPlayState* play = SetPlayState::Instance();
  // Play goes on in state 9 and while an offside's whistle is handled (11). A shoot-out kick in flight (7)
  // is no open play: a player who had the rebound at his feet idles as at a stoppage.
  if (gs != AI_GS_IN_PLAY && gs != AI_GS_SETPIECE_B && !g_aiEngine.practiceMode) {
    // Outside play he idles for the rest of his animation, never longer than 1000 ticks.
    const Animation::MatchActor* a = actorOf(p);
    float left = a != nullptr && a->Pending() ? a->Pending()->TimeLeft() : 0.0f;
    if (!(left < 1000.0f)) left = 1000.0f;
    SetActionState(p, ACTIONSTATE_IDLE_WALK, false, static_cast<int32_t>(left), 0);
    p->actionState.argA = static_cast<int32_t>(left);
  } else if (play->phase == SETPLAY_TO_PARTNER && play->initiator == p) {
    // The one-two's passer sets off on his run the moment he lets the ball go: waiting in RELEASE_BALL for
    // his strike to play out first cost him the start on his marker that the play is for.
    if (struck && carrier(p)->strikeSequence != 0) p->contact.ballTouchLockoutTick = now() + 3;
    if (g_ballSim.holder == p) BALL_release(p, true);
    if (!StartPhaseRun(p, &play->runTarget)) SetActionState(p, ACTIONSTATE_PHASE_MOVE, false, 0, 0);
  } else if (released == 0) {
    // He plays on without the ball, so he no longer holds it: a holder in PLAY would keep the ball
    // pinned at his feet by the held ball's step, a dead ball that nobody else may take.
    if (g_ballSim.holder == p) BALL_release(p, true);
    SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
  } else {
    // The clip of a struck ball is his last touch, which the release state plays out.
    const Animation::MatchActor* a = actorOf(p);
    const Animation::Sequence* touch = struck && dribbling && a != nullptr ? a->GetCurrentSequence() : nullptr;
    StartReleaseBall(p, g_ballSim.holder == p, touch);
  }
  BALL_clearScheduledTouch(p);
}

void AiPlayer::GiveUpBall(AiPlayer* p, int32_t argument) {
  if (!CARRIER_onBall(p)) return;
  const Animation::MatchActor* a = actorOf(p);
  const Animation::SequenceInstance* now = a != nullptr ? a->Pending().Get() : nullptr;
  const BallCarrierState* s = carrier(p);
  const bool canned = now != nullptr && now->Kind() == 1;
  const bool trapStand = now != nullptr && now->GetSequence() != nullptr && Animation::g_globalSequenceBank != nullptr &&
                         now->GetSequence() == Animation::g_globalSequenceBank->FindByName("TRAP_STAND");
  const bool keep = trapStand || (!s->strikeStarted && s->sprinting) || !canned;
  LeaveBallState(p, keep ? 1 : 0, keep ? argument : 0);
}

void ACTION_releaseBallState(AiPlayer* p) { AiPlayer::LeaveBallState(p, 1, 0); }

// ---------------------------------------------------------------------------------------------------
// The goal kick-away

void DRIBBLE_autoKick(AiPlayer* p) {
  const float jitter = static_cast<float>(SIMRAND_get()) * 0.125f / 65535.0f - 0.0625f;
  const float dir = AiPlayer::GetAttackDirSign(p);
  const FieldGeometry& f = g_fieldGeometry;
  const Vec3 at = *p->Position();
  BallCarrierState* s = carrier(p);
  const int32_t r = static_cast<int32_t>(SIMRAND_get());
  if (at.z * dir < 0.0f) {
    const Animation::MatchActor* a = actorOf(p);
    const float side = a != nullptr && MATH_sin(a->GetMoveHeading()) < 0.0f ? -1.0f : 1.0f;
    const Vec3 aim = {side * f.goalHalfWidth, 0.0f, -dir * (f.halfLength - 60.0f)};
    const float heading = wrap(AiPlayer::GetHeadingTo(p, &aim) + jitter);
    if (std::fabs(s->touchPoint.z + dir * f.halfLength) < 48.0f && (r & 1) == 0) {
      AiPlayer::RequestCommand10(p, heading, 1.0f, false);
      return;
    }
    // Bit 2 of the draw slides the pass (the first-time strike takes the sliding one when asked).
    if ((r & 2) != 0) s->slideShotRequested = 1;
    AiPlayer::RequestCommand1(p, heading, 0.5f, 0, false);
    return;
  }
  const Vec3 aim = {0.0f, 0.0f, dir * (f.halfLength + 120.0f)};
  const float heading = wrap(AiPlayer::GetHeadingTo(p, &aim) + jitter);
  if (std::fabs(s->touchPoint.z - dir * f.halfLength) < 16.0f) {
    AiPlayer::RequestShot(p, heading, 1.0f, 1.0f, 0, false);
  } else if ((r & 2) != 0) {
    AiPlayer::RequestCommand10(p, heading, 1.0f, false);
  } else {
    s->slideShotRequested = 1;
    AiPlayer::RequestCommand1(p, heading, 0.5f, 0, false);
  }
}

#include "ai/actions/states/dribble_plan.h"

#include <cmath>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_bins.h"
#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/moves/sequence_data.h"
#include "ai/actions/states/action_maths.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/skill_moves.h"
#include "ai/actions/states/strike.h"
#include "ai/defence/interface.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/kicks/interface.h"
#include "ai/team/interface.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

using Animation::Sequence;

namespace {

constexpr uint32_t kFlagPadMove = 0x8u;           // a move of the sprint input: dropped when it is let go
constexpr uint32_t kFlagFollowable = 0x200u;      // may follow the previous move early; heading kept
constexpr uint32_t kFlagChainAtEnd = 0x400u;      // chains into itself near its end
constexpr uint32_t kFlagCancelOnStick = 0x100u;   // a plan cancelled while the stick is pushed
constexpr uint32_t kFlagTouchReach = 0x200u;      // tested with the touch reach test
constexpr uint32_t kFlagAlwaysReach = 0x40000u;   // passes the reach test, no locomotion set-up after it
constexpr uint32_t kFlagSprintClock = 0x100000u;  // restarts the sprint clock; heading snapped to 1/16

int32_t now() { return g_aiEngine.matchTick; }
int32_t stateOf(const AiPlayer* p) { return p ? p->actionState.state : -1; }
bool dribbling(const AiPlayer* p) { return stateOf(p) == ACTIONSTATE_DRIBBLE; }
BallCarrierState* carrier(AiPlayer* p) { return CARRIER_state(p); }
float wrap(float a) { return Animation::SEQ_wrap(a); }
auto& headingOf = DRIBBLE_headingOf;
auto& distXZ = DRIBBLE_distXZ;
auto& along = DRIBBLE_along;
auto& ballAhead = DRIBBLE_ballAhead;
auto& ballGroundSpeed = DRIBBLE_ballGroundSpeed;
float bodySpeed(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr ? a->speed : 0.0f;
}
float facingOf(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr ? a->GetHeading() : 0.0f;
}

float contactFrameOf(const Sequence* s) {
  const Animation::SequenceEvent* e = s != nullptr ? s->FindEvent(27) : nullptr;
  return e != nullptr ? static_cast<float>(e->tick) : 0.0f;
}

auto& playingClip = PLAN_playingClip;
auto& windowHolds = SKILL_windowHolds;

// A jostle-bound move strikes its queued kick only while the jostle has not bent the body low: the
// head at this height or higher.
constexpr float kJostleStrikeHeight = 64.0f;
constexpr uint16_t kSkillCategory = 25;
constexpr uint32_t kFlagsNoRunEffort = 0x20200u;  // a move of these flags costs stamina only at sprint pace

// The head's height in the body's pose; a body without a pose stands upright.
bool bodyStandsTall(const AiPlayer* p) { return AiPlayer::GetPoseValue(p) >= kJostleStrikeHeight; }

// The clip's first touch event after a frame.
const Animation::SequenceEvent* nextTouchEvent(const Sequence* clip, float after) {
  for (int32_t n = 0;; ++n) {
    const Animation::SequenceEvent* e = clip->FindNthEvent28(n);
    if (e == nullptr || static_cast<float>(e->tick) > after) return e;
  }
}

// A skill move that runs on at pace costs the carrier the dribbling effort's stamina every tick.
void spendRunningStamina(AiPlayer* p) {
  const Animation::CannedSequence* clip = playingClip(p, nullptr, nullptr);
  if (clip == nullptr || clip->category != kSkillCategory) return;
  const auto* end = Animation::AsMoveGroupTarget(clip->GetMotionTarget());
  const float v = end != nullptr ? end->StartSpeed() : 0.0f;
  if (v >= 7.5f || (v >= 6.0f && (clip->flags & kFlagsNoRunEffort) == 0)) PLAYER_updateStamina(p, STAMINA_DRIBBLE);
}

int32_t neutralTicks(const AiPlayer* p) {
  return p->controller != nullptr ? p->controller->neutralTicks
                                  : (p->team != nullptr ? VirtualPad::GetNeutralTicks(p->team->index) : 0);
}

// The reach test common to both: the ball at the contact frame and the per-tick step to the root the
// move needs then. False when the ball is outside the height band.
bool reachStep(AiPlayer* p, const ContactMove* m, bool skipHeight, float heading, float* step, float* frames) {
  const Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr || m == nullptr || m->contactEvent == nullptr) return false;
  *frames = std::fmax(1.0f, static_cast<float>(m->contactEvent->tick));
  const Vec3 b = ballAhead(static_cast<int32_t>(*frames));
  if (!skipHeight && (b.y < m->minBallHeight || b.y > m->maxBallHeight)) return false;
  const Vec3 root = along(b, -static_cast<float>(m->contactEvent->ContactX()), heading + m->contactEvent->ContactY());
  *step = distXZ(*p->Position(), root) / *frames;
  return true;
}

void fireMoveEvent(MatchEventId id, AiPlayer* p, uint8_t flag) {
  MatchEventRecord r{};
  r.player = p;
  r.bytes[0] = flag;
  MATCHEVENT_fire(id, &r);
}

void clearPlanBytes(ContactPlan& pl) {
  pl.timedKick = pl.direct = pl.chosen = pl.gestureMode = pl.opponentAhead = pl.flip = 0;
  pl.skipHeight = pl.opponentNear = pl.jostleBound = pl.ballAhead = pl.waitForBall = pl.moveGroup = 0;
  pl.jostleMirror = 0;
  pl.shield = 0;
}

// A move was started: the plan's sequence and the touch marker cleared, phase 5.
void enterSkillPhase(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  s->plan.opponentNear = SKILL_isFacingNearestThreat(p) ? 1 : 0;
  s->plan.moveSequence = 0;
  s->hasMove = 0;
  p->actionState.phase = 5;
  p->actionState.ticksInState = 0;
}

// The move a planned clip is tested as.
ContactMove moveOf(Sequence* seq) {
  ContactMove m{};
  CONTACTMOVE_fill(seq, &m, nullptr);
  return m;
}

bool planReaches(AiPlayer* p, Sequence* seq) {
  const ContactPlan& pl = carrier(p)->plan;
  const ContactMove m = moveOf(seq);
  if ((seq->flags & kFlagAlwaysReach) != 0) return true;
  if ((seq->flags & kFlagTouchReach) != 0) return PLAN_canReachTouch(p, &m, false, pl.skipHeight != 0);
  return PLAN_canReachSkillMove(p, &m, false, pl.skipHeight != 0 || pl.jostleBound != 0);
}

// The dribble from a clip's end motion.
void restartDribble(AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  const Animation::SequenceInstance* cur = a != nullptr ? a->Pending().Get() : nullptr;
  const Sequence* seq = cur != nullptr ? cur->GetSequence() : nullptr;
  const auto* end = seq != nullptr ? Animation::AsMoveGroupTarget(seq->GetMotionTarget()) : nullptr;
  DRIBBLE_start(p, end != nullptr ? end->StartSpeed() : 6.0f, 0.0f, a != nullptr ? a->Pending().Get() : nullptr, end);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The plan

Animation::CannedSequence* PLAN_playingClip(const AiPlayer* p, float* time, float* timeLeft) {
  const Animation::MatchActor* a = ACTION_actor(p);
  const Animation::SequenceInstance* i = a != nullptr ? a->Pending().Get() : nullptr;
  if (i == nullptr || i->TypeId() != Animation::CannedSequenceInstance::StaticTypeId()) return nullptr;
  if (time != nullptr) *time = i->GetTime();
  if (timeLeft != nullptr) *timeLeft = i->TimeLeft();
  return Animation::SEQ_asCanned(i->GetSequence());
}

uint32_t CARRIER_sequenceRef(const Sequence* seq) { return seq != nullptr ? seq->Handle() + 1u : 0u; }

Sequence* CARRIER_sequence(uint32_t ref) {
  Sequence* s = nullptr;
  if (ref == 0 || !Animation::g_sequenceBankRegistry.Resolve(ref - 1u, &s)) return nullptr;
  return s;
}

void AiPlayer::SetPlannedMove(AiPlayer* p, Sequence* seq) {
  // Outside the ball states the work area is another state's view: nothing to plan into.
  if (!CARRIER_onBall(p)) return;
  BallCarrierState* s = carrier(p);
  s->hasMove = seq != nullptr ? 1 : 0;
  s->plan.moveSequence = CARRIER_sequenceRef(seq);
  s->plan.alternate = 0;
  clearPlanBytes(s->plan);
  s->plan.step = 0;
}

void PLAN_cancel(AiPlayer* p, bool byRun) {
  BallCarrierState* s = carrier(p);
  s->hasMove = 0;
  s->plan.moveSequence = 0;
  if (byRun) s->touchWindowTick = -1;
}

bool PLAN_canReachTouch(AiPlayer* p, const ContactMove* m, bool strict, bool skipHeight) {
  if (m == nullptr) return false;
  if (m->contactEvent == nullptr) return true;
  float d = 0.0f, frames = 1.0f;
  if (!reachStep(p, m, skipHeight, facingOf(p), &d, &frames)) return false;
  const float speed = bodySpeed(p);
  if (strict) {
    float t = 0.0f, left = 0.0f;
    if (playingClip(p, &t, &left) != nullptr && left <= 0.0f) return true;
  }
  if (d + 4.5f > (strict ? 15.0f : 9.5f)) return false;
  const float h = strict ? 9.5f : speed < 1.0f ? 9.0f : speed < 3.5f ? 6.5f : speed < 5.5f ? 5.5f : 4.5f;
  const float over = d + 4.5f - speed;
  return over >= -6.0f && over <= h;
}

bool PLAN_canReachSkillMove(AiPlayer* p, const ContactMove* m, bool strict, bool skipHeight) {
  const Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr || m == nullptr || m->contactEvent == nullptr) return false;
  const float heading = a->GetHeading();
  float d = 0.0f, frames = 1.0f;
  if (!reachStep(p, m, skipHeight, heading, &d, &frames)) return false;
  // The step to the root plus the move's own start motion.
  const Vec3 b = ballAhead(static_cast<int32_t>(frames));
  const Vec3 root = along(b, -static_cast<float>(m->contactEvent->ContactX()), heading + m->contactEvent->ContactY());
  Vec3 v = {(root.x - p->Position()->x) / frames, 0.0f, (root.z - p->Position()->z) / frames};
  const Vec3 start = along({0.0f, 0.0f, 0.0f}, m->startSpeed, heading + m->startMoveTurn);
  v.x += start.x;
  v.z += start.z;
  const float len = std::sqrt(v.x * v.x + v.z * v.z);
  const float e = wrap(headingOf(v.x, v.z) - a->GetMoveHeading());
  const float speed = a->speed;
  float limit, angle;
  if (strict) {
    limit = speed < 3.5f ? 3.5f : 2.5f;
    angle = speed < 3.5f ? 0.1944444f : 0.0972222f;
    if (std::fabs(len - m->startSpeed) > 3.5f || len > 9.0f) return false;
  } else {
    limit = speed < 3.5f ? 6.5f : speed < 5.5f ? 5.5f : 4.5f;
    angle = speed < 0.5f ? 0.5f : speed < 1.5f ? 1.0f / 3.0f : speed < 3.5f ? 0.2083333f : 0.0972222f;
    if (std::fabs(len - m->startSpeed) > 6.0f || len > 11.0f) return false;
  }
  const float over = len - speed;
  return std::fabs(e) <= angle && over >= -4.0f && over <= limit;
}

void AiPlayer::RecordTouchTick(AiPlayer* p) {
  // The ring lives in the carrier view; another state's work area is left alone.
  if (!CARRIER_onBall(p)) return;
  ContactPlan& pl = carrier(p)->plan;
  if (pl.ringStart < 0 || pl.ringStart >= CONTACTPLAN_RING || pl.ringCount < 0 || pl.ringCount > CONTACTPLAN_RING)
    pl.ringStart = pl.ringCount = 0;
  const int32_t slot = (pl.ringStart + pl.ringCount) % CONTACTPLAN_RING;
  const int32_t last = (pl.ringStart + pl.ringCount + CONTACTPLAN_RING - 1) % CONTACTPLAN_RING;
  if (pl.ringCount > 0 && pl.ringTick[last] == now()) return;
  pl.ringFlag[slot] = 1;
  pl.ringTick[slot] = now();
  if (pl.ringCount < CONTACTPLAN_RING)
    ++pl.ringCount;
  else
    pl.ringStart = (pl.ringStart + 1) % CONTACTPLAN_RING;
}

// ---------------------------------------------------------------------------------------------------
// Playing a skill move

bool SKILL_play(AiPlayer* p, Sequence* seq, int32_t link, bool releaseFirst, bool keepHeading, bool mirror) {
  Animation::MatchActor* a = ACTION_actor(p);
  Animation::CannedSequence* clip = Animation::SEQ_asCanned(seq);
  if (a == nullptr || clip == nullptr || !dribbling(p)) return false;
  BallCarrierState* s = carrier(p);
  ContactPlan& pl = s->plan;
  float heading = a->GetHeading();
  // A linked clip starts at its link's tick and heading offset.
  float linkStart = 0.0f;
  float time = 0.0f, left = 0.0f;
  const Animation::CannedSequence* playing = link >= 0 ? playingClip(p, &time, &left) : nullptr;
  if (playing != nullptr && link < playing->GetLinkCount()) {
    if (const Animation::MotionRecord* r = playing->GetLink(link, 0)) {
      heading = wrap(heading + r->endHeading);
      linkStart = static_cast<float>(r->linkTicks);
    }
  }
  if ((seq->flags & kFlagFollowable) != 0 || keepHeading) heading = s->skillHeading;
  if ((seq->flags & kFlagSprintClock) != 0) heading = wrap(Animation::MATH_roundToStep(heading, 1.0f / 16.0f));
  s->skillHeading = heading;
  const float start = pl.flip ? 3.0f : linkStart;
  Sequence* variant = clip;
  if (playing == nullptr) {
    const DribbleInstance* d = DRIBBLE_asInstance(a->Pending().Get());
    variant = SEQ_pickVariantByAngle(clip, d != nullptr ? d->GetRunPhase() : 0.0f);
    if (Animation::SEQ_asCanned(variant) == nullptr) variant = clip;
  }
  if (playing == nullptr || releaseFirst) AiPlayer::HandOverCarrierAnimation(p, false);
  const Vec3 origin = *p->Position();
  a->PlayClip(variant, heading, 1.0f, start, static_cast<float>(variant->motion.blendTicks), mirror, &SKILL_onMoveEnd, p,
              0, variant->motion.blendCurve, 0);
  BALL_giveToPlayer(p, false);
  // The ball given to him starts a flight of its own: the carrier keeps it, not a ball he lost.
  s->touchSerial = g_ballSim.flightSerial;
  s->linkIndex = 0;
  s->nextLinkTick = variant->GetLinkCount() > 0 ? now() + static_cast<int32_t>(variant->GetLinkTime(0)) : 0;
  // A move started on its own (not from a link) meets the ball at its contact frame: the drift is from
  // where the clip would meet it to the ball then, taken up by the ball's near path when the touch is his
  // own, else by the body. A move that sets up no locomotion of its own after it is left as it plays.
  const Animation::SequenceEvent* contact = variant->FindEvent(27);
  if (playing == nullptr && contact != nullptr && (variant->flags & kFlagAlwaysReach) == 0) {
    const float frame = std::fmax(1.0f, static_cast<float>(contact->tick) - start);
    const float side = mirror ? -contact->ContactY() : contact->ContactY();
    const Vec3 expects = along(origin, static_cast<float>(contact->ContactX()), heading + side);
    Vec3 ball = ballAhead(static_cast<int32_t>(frame));
    float dx = ball.x - expects.x, dz = ball.z - expects.z;
    PLAYER_alignToFutureBall(p, &ball, &dx, &dz, frame, 1);
  }
  // The plan's touch comes from the clip's touch event.
  pl.origin = origin;
  pl.playHeading = heading;
  pl.contactFrame = static_cast<int32_t>(contactFrameOf(variant));
  if (const Animation::SequenceEvent* t = variant->FindEvent(28)) {
    pl.step = 0;
    pl.touchTick = now() + static_cast<int32_t>(t->tick - start);
    pl.rollTicks = t->Int(0) - t->tick;
    const float side = mirror ? -t->Float(1) : t->Float(1);
    pl.touchPoint = along(origin, static_cast<float>(static_cast<uint16_t>(t->v[3])), heading + side);
    pl.touchPoint.y = 0.0f;
    pl.timedKick = (t->Int(2) & 1) != 0 ? 1 : 0;
  } else {
    pl.step = 1;
  }
  pl.flagBit7 = (variant->flags & 0x80u) != 0 ? 1 : 0;
  pl.flagBit9 = (variant->flags & 0x200u) != 0 ? 1 : 0;
  // The heel flick keeps the next gesture back until well after its end.
  if ((clip->flags & kFlagPadMove) != 0 && Animation::g_globalSequenceBank != nullptr &&
      clip == Animation::g_globalSequenceBank->FindByName("9SP_HEEL_FLICK"))
    s->touchWindowTick = now() + static_cast<int32_t>(clip->GetEndTime()) + 30;
  ++g_dribbleCounts.clips;
  if (clip->category == 25 || pl.chosen || pl.direct || pl.gestureMode) ++g_skillCounts.moves;
  // The defenders marking him hear of the move (a shield, a flipped start or the automatic chooser's own
  // pick excepted), so that they hold off while they read it instead of tackling into it.
  if (!pl.shield && !pl.flip && !pl.chosen) CARRIER_announceMove(pl.step == 0 ? pl.touchTick - now() : 6, 1.0f);
  return true;
}

bool SKILL_followLinks(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  float time = 0.0f, left = 0.0f;
  Animation::CannedSequence* clip = playingClip(p, &time, &left);
  if (clip == nullptr || s->nextLinkTick == 0 || now() < s->nextLinkTick) return false;
  const bool held = AiPlayer::GetStickMagnitude(p) > 0.5f;
  const float wanted = neutralTicks(p) >= 16 ? 0.0f : wrap(s->wantedHeading - s->skillHeading);
  const int32_t count = clip->GetLinkCount();
  // A gesture move follows by the stick's gesture: a drawn link class and the roll's class bit.
  const bool gesture = s->plan.gestureMode != 0 && s->plan.nextMove == 0;
  uint32_t linkClass = 0, rollClass = 0;
  if (gesture) {
    const int32_t r = SIMRAND_range(0, 100);
    linkClass = r <= 32 ? 2048u : r <= 65 ? 4096u : 8192u;
    rollClass = static_cast<uint32_t>(SKILL_rollDifficultyClass(p, nullptr));
  }
  for (int32_t i = s->linkIndex; i < count; ++i) {
    for (int32_t j = 0; j < clip->GetLinkAlternativeCount(i); ++j) {
      const Animation::MotionRecord* r = clip->GetLink(i, j);
      Sequence* target = r != nullptr && r->target != nullptr
                             ? Animation::g_globalSequenceBank != nullptr ? Animation::g_globalSequenceBank->At(r->targetIndex)
                                                                          : nullptr
                             : nullptr;
      if (target == nullptr) continue;
      if (s->plan.nextMove != 0 && CARRIER_sequenceRef(target) != s->plan.nextMove) continue;
      if (gesture) {
        int32_t tick = 0;
        if ((target->flags & linkClass) == 0 || (target->flags & rollClass) == 0 ||
            !SKILL_matchGesture(s->plan, target, 1, &tick) || now() - tick > 10)
          continue;
      } else if (s->plan.nextMove == 0 &&
                 (!windowHolds(target, 21, wanted) || (target->FindEvent(28) != nullptr) != held)) {
        continue;
      }
      s->linkIndex = i + 1;
      return SKILL_play(p, target, i, false, false);
    }
  }
  // Nothing fits this link: the next link's tick.
  s->linkIndex = count;
  s->nextLinkTick = 0;
  return false;
}

void SKILL_kickAtTouch(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  ContactPlan& pl = s->plan;
  if (now() < pl.touchTick) return;
  // The strike's first contact is the touch, its second where the strike meets the ball after it.
  const Sequence* strike = CARRIER_sequence(s->strikeSequence);
  const Animation::SequenceEvent* contact = strike != nullptr ? strike->FindNthEvent27From(0.0f, 0) : nullptr;
  const Animation::SequenceEvent* touch = strike != nullptr ? strike->FindNthEvent27From(0.0f, 1) : nullptr;
  p->actionState.phase = 2;
  p->actionState.ticksInState = 0;
  // Without the two contacts there is no touch to make: the strike's own kick follows at its contact.
  if (contact == nullptr || touch == nullptr) return;
  const int32_t frames = touch->tick > contact->tick ? touch->tick - contact->tick : 1;
  // Where the body stands when the touch is made (the ball moved back by the first contact's offset),
  // and from there where the strike's contact will be, at that contact's height.
  Vec3 stance{};
  MATH_pointAtHeading(&g_ballSim.livePos, -static_cast<float>(contact->ContactX()), pl.playHeading + contact->ContactY(),
                      &stance);
  Vec3 to{};
  MATH_pointAtHeading(&stance, static_cast<float>(touch->ContactX()), pl.playHeading + touch->ContactY(), &to);
  to.y = static_cast<float>(touch->ContactZ());
  if (to.y > 8.0f)
    BALL_launchKick(p, &to, frames, 0.0f, 0, false, true);
  else
    BALL_kickToPointTimed(p, &to, frames, 0);
  pl.touchTick = now() + frames;
  pl.touchPoint = to;
  // The strike's kick waits for the ball the touch sends, however late the touch was made.
  s->moveContactTick = pl.touchTick;
  if (s->releaseDeadline != 0) s->releaseDeadline = s->moveContactTick + 1;
  ++s->touchCount;
  s->touchSerial = g_ballSim.flightSerial;
  p->contact.lastTouchSerial = g_ballSim.flightSerial;
  BALL_scheduleTouch(p, pl.touchTick, &to);
}

void SKILL_keepOwnFlight(AiPlayer* p) {
  if (g_ballSim.holder == p && g_ballSim.lastToucher == p) carrier(p)->touchSerial = g_ballSim.flightSerial;
}

Animation::InstanceRef* SKILL_onMoveEnd(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                        Animation::InstanceRef* pending, float* heading, float* blendTime,
                                        int32_t* curve, Animation::NextHandler* next, void* object) {
  result->Reset();
  auto* p = static_cast<AiPlayer*>(object);
  // A body left without a successor would hold the clip's last pose and never move again: whenever no
  // new dribble follows, the clip's own successor (its motion record's run) plays on.
  auto ownSuccessor = [&]() {
    return Animation::ActorAnim::DefaultTransition(result, actor, pending, heading, blendTime, curve, next, object);
  };
  if (p == nullptr || !dribbling(p)) return ownSuccessor();
  BallCarrierState* s = carrier(p);
  ContactPlan& pl = s->plan;
  if (pl.flip) {
    fireMoveEvent(MEV_SKILL_MOVE_FLIP, p, 0);
    pl.flip = 0;
  }
  // The bodies step before the dribble's update of this tick, which would have found the flight that
  // his own touch started still his: read it so here too, or every move would end as if he had lost the
  // ball to somebody.
  SKILL_keepOwnFlight(p);
  if (!AiPlayer::OwnsBall(p)) {
    // The ball was played by someone else meanwhile: he turns to where it will be rather than running on
    // the way the move took him, else goes on in his own locomotion; the clip's own run only when
    // neither can start.
    PLAN_cancel(p, false);
    pl.step = 2;
    fireMoveEvent(MEV_SKILL_MOVE_ENDED, p, 0);
    Animation::MatchActor* a = ACTION_actor(p);
    if (a == nullptr || static_cast<Animation::ActorAnim*>(a) != actor) return ownSuccessor();
    const Vec3 soon = ballAhead(10);
    const float toBall = headingOf(soon.x - p->Position()->x, soon.z - p->Position()->z);
    TURN_createSteeredInstance(result, a, toBall, toBall, a->speed, 1.0f / 16.0f, 1.0f / 16.0f, 1.0f / 16.0f, 2.0f,
                               4.0f, 1.0f / 9.0f);
    if (*result) {
      *heading = a->GetHeading();
      *blendTime = SEQINST_getBlendTime(result->Get());
      return result;
    }
    Animation::MoveGroupSequence* group = ACTION_moveGroupOf(p->phaseMoveGroup);
    if (group != nullptr && Animation::SEQ_makeInstance<Animation::MoveGroupInstance>(result, group, a->GetMoveTurn(),
                                                                                      a->speed, a->movePhase)) {
      *heading = a->GetHeading();
      a->moveGroupInstance = *result;
      return result;
    }
    return ownSuccessor();
  }
  fireMoveEvent(MEV_SKILL_MOVE_ENDED, p, pl.flagBit7);
  PLAN_cancel(p, false);
  restartDribble(p);
  return result;
}

// ---------------------------------------------------------------------------------------------------
// The run phase's plan

void DRIBBLE_startTurn(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  const ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (s->kickQueued || (slot != nullptr && slot->active)) {
    SKILL_tryFakeShot(p, s->wantedHeading);
    return;
  }
  if (now() != s->turnTick || Animation::g_globalSequenceBank == nullptr) return;
  const bool moving = bodySpeed(p) > 1.0f || ballGroundSpeed() > 1.0f;
  Sequence* clip =
      Animation::g_globalSequenceBank->FindByName(moving ? "DUMMY_7SP_DRIBBLE_TURN_0" : "DUMMY_0SP_DRIBBLE_TURN_0");
  if (clip == nullptr) return;
  AiPlayer::SetPlannedMove(p, clip);
}

bool DRIBBLE_tryLinkedMove(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  if (s->wantedSpeed < 0.5f || std::fabs(wrap(s->wantedHeading - s->linkWanted)) < 1.0f / 12.0f) return false;
  Sequence* playing = CARRIER_sequence(s->linkSequence);
  if (playing == nullptr || Animation::g_globalSequenceBank == nullptr) return false;
  const float relative = wrap(s->wantedHeading - s->linkFacing);
  for (int32_t i = 0; i < playing->GetLinkCount(); ++i) {
    const Animation::MotionRecord* r = playing->GetLink(i, 0);
    if (r == nullptr || r->targetKind != 1) continue;
    Sequence* target = Animation::g_globalSequenceBank->At(r->targetIndex);
    if (target == nullptr || !windowHolds(target, 23, relative)) continue;
    clearPlanBytes(s->plan);
    if (SKILL_play(p, target, i, false, false)) {
      enterSkillPhase(p);
      return true;
    }
  }
  return false;
}

bool DRIBBLE_runPlan(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  ContactPlan& pl = s->plan;
  AiPlayer::RecordTouchTick(p);
  Sequence* planned = s->hasMove ? CARRIER_sequence(pl.moveSequence) : nullptr;
  if (planned != nullptr && (planned->flags & kFlagPadMove) != 0 && !AiPlayer::IsPadInput11Active(p)) {
    PLAN_cancel(p, false);
    planned = nullptr;
  }
  SKILL_chooseAutoMove(p);
  planned = s->hasMove ? CARRIER_sequence(pl.moveSequence) : nullptr;
  DribbleInstance* d = nullptr;
  if (const Animation::MatchActor* a = ACTION_actor(p)) d = DRIBBLE_asInstance(a->Pending().Get());
  if (planned != nullptr && g_ballSim.livePos.y < 8.0f && !s->kickQueued) {
    if ((s->shielding && !pl.jostleBound) ||
        ((planned->flags & kFlagCancelOnStick) != 0 && AiPlayer::GetStickMagnitude(p) > 0.5f)) {
      PLAN_cancel(p, true);
    } else {
      bool ok = planReaches(p, planned);
      if (ok && pl.jostleBound) {
        AiPlayer* o = PLAYER_byCode(pl.jostleOpponent);
        ok = o != nullptr && JOSTLE_getBin(p, o) == pl.jostleBin;
      }
      if (ok && !pl.waitForBall && pl.ballAhead == 1 &&
          std::fabs(wrap(AiPlayer::GetHeadingToBall(p) - facingOf(p))) > 1.0f / 12.0f)
        ok = false;
      // His half of a jostle's reaction pair plays at the heading and with the mirroring the jostle gave,
      // as the defender's half does: through the kept skill heading.
      const bool jostle = pl.jostleBound != 0;
      if (ok && jostle) s->skillHeading = pl.jostleHeading;
      if (ok && SKILL_play(p, planned, -1, false, jostle, jostle && pl.jostleMirror != 0)) {
        enterSkillPhase(p);
        return true;
      }
      if (!ok) {
        if (s->wantedSpeed < 6.0f) s->wantedSpeed = 6.0f;
        if (pl.waitForBall) PLAN_cancel(p, true);
      }
    }
    if (d != nullptr) d->SetWantedSpeed(s->wantedSpeed, s->sprinting != 0);
    return false;
  }
  // No plan to play: the linked move, the planned turn, the pick by direction.
  if (s->linkTick != 0 && now() == s->linkTick) {
    const Animation::MatchActor* a = ACTION_actor(p);
    if (a != nullptr && CARRIER_sequenceRef(a->GetCurrentSequence()) == s->linkSequence) {
      if (DRIBBLE_tryLinkedMove(p)) return true;
      if (d != nullptr) d->ApplyTouchRate();
      return false;
    }
  }
  if (now() <= s->turnTick) {
    DRIBBLE_startTurn(p);
  } else if (now() >= s->touchWindowTick && AiPlayer::WantsSprintTouch(p)) {
    // The stick let go with the sprint held: the ball knocked straight ahead.
    SKILL_pickByDirection(p, 0.0f, false, 1);
  }
  return false;
}

// A chained move starts: planned with the height test skipped, then played when it reaches.
bool DRIBBLE_startChainedMove(AiPlayer* p, Sequence* clip) {
  AiPlayer::SetPlannedMove(p, clip);
  carrier(p)->plan.skipHeight = 1;
  const ContactMove m = moveOf(clip);
  if (!PLAN_canReachTouch(p, &m, false, true) || !SKILL_play(p, clip, -1, false, false)) return false;
  enterSkillPhase(p);
  return true;
}

// The move that may follow a followable clip once it has met the ball: a move of the chain cell whose
// start speed fits the clip's end speed, whose input window holds the wanted turn and whose ball window
// holds the clip's exit direction.
bool DRIBBLE_findChainMove(AiPlayer* p, Animation::CannedSequence* clip, float time) {
  BallCarrierState* s = carrier(p);
  const Animation::SequenceEvent* input = clip->FindEvent(23);
  const Animation::SequenceEvent* exit = clip->FindEvent(21);
  const Animation::SequenceEvent* contact = nullptr;
  if (input == nullptr || exit == nullptr || !clip->FindContactEvent(&contact) || time < contact->tick) return false;
  if (s->kickQueued) {
    const float c = std::fabs(exit->Float(0));
    const float tol = 1.0f / 72.0f;
    if (std::fabs(c - 0.375f) > tol && std::fabs(c - 0.125f) > tol && std::fabs(c - 0.5f) > tol) return false;
  }
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  if (bank == nullptr) return false;
  const auto* endMotion = Animation::AsMoveGroupTarget(clip->GetMotionTarget());
  const float endSpeed = endMotion != nullptr ? endMotion->StartSpeed() : 0.0f;
  const float turn = wrap(s->wantedHeading - s->skillHeading);
  for (Sequence* c = bank->FindFirst(1, 25, 0x28000, true); c != nullptr; c = bank->FindNext()) {
    const auto* start = Animation::AsMoveGroupTarget(c->GetMotionData());
    const float v = start != nullptr ? start->StartSpeed() : 0.0f;
    const bool fits = (std::fabs(v - 7.0f) <= 0.5f && std::fabs(endSpeed - 7.0f) <= 0.5f) || (v >= 7.5f && endSpeed >= 7.5f);
    if (!fits || !windowHolds(c, 23, turn) || !windowHolds(c, 21, exit->Float(0))) continue;
    AiPlayer::SetLinkTiming(p, c);
    clearPlanBytes(s->plan);
    if (!SKILL_play(p, c, -1, false, false)) return false;
    enterSkillPhase(p);
    return true;
  }
  return false;
}

// What follows a followable clip: a sprint move, the move by direction when the sprint input is pressed
// hard, a chain move, or a new dribble (a move group when the plan asks for one).
bool DRIBBLE_chainOrRestart(AiPlayer* p, Animation::CannedSequence* clip, float time) {
  BallCarrierState* s = carrier(p);
  if (AiPlayer::IsSprinting(p)) {
    if (Sequence* m = SKILL_pickWhileSprinting(p, s->sprintHeading)) return DRIBBLE_startChainedMove(p, m);
  }
  if (CARRIER_sprintInputValue(p) > CARRIER_SPRINT_PRESS_LIMIT && SKILL_pickByDirection(p, 0.0f, true, 1)) {
    // The ball knocked on straight ahead, played at once.
    Sequence* m = CARRIER_sequence(s->plan.moveSequence);
    if (m != nullptr && SKILL_play(p, m, -1, false, false)) {
      enterSkillPhase(p);
      return true;
    }
  }
  if (s->sprintStopTick != 0 && now() - s->sprintStopTick <= 2 && (clip->flags & kFlagChainAtEnd) != 0) return false;
  s->hasMove = 0;
  s->plan.moveSequence = 0;
  s->plan.skipHeight = s->plan.opponentNear = 0;
  s->plan.step = 2;
  if (DRIBBLE_findChainMove(p, clip, time)) return true;
  if (s->kickQueued) {
    if (Sequence* m = SKILL_pickWhileSprinting(p, s->sprintHeading)) return DRIBBLE_startChainedMove(p, m);
  }
  if (!s->plan.moveGroup) {
    restartDribble(p);
    return true;
  }
  Animation::MatchActor* a = ACTION_actor(p);
  if (a != nullptr && a->phaseMoveGroup != nullptr) {
    Animation::InstanceRef run;
    if (Animation::SEQ_makeInstance<Animation::MoveGroupInstance>(&run, a->phaseMoveGroup, a->GetMoveTurn(), a->speed,
                                                                  a->movePhase))
      a->Play(run, a->GetHeading(), 4.0f, nullptr, nullptr, 0, 0, 0);
  }
  AiPlayer::GainBallControl(p, 0);
  return true;
}

// The chained moves of a followable clip (flag 0x200): the sprint's heading kept towards the goal, the
// clip repeated near its end (0x400) while the sprint lasts, and what follows once it has ended, or at
// once for a repeating clip whose sprint has stopped or that a queued kick interrupts.
bool DRIBBLE_tryChainedMove(AiPlayer* p) {
  float time = 0.0f, left = 0.0f;
  Animation::CannedSequence* clip = playingClip(p, &time, &left);
  if (clip == nullptr || (clip->flags & kFlagFollowable) == 0) return false;
  BallCarrierState* s = carrier(p);
  if (s->sprintOn && (clip->flags & kFlagSprintClock) == 0) {
    const float goal = AiPlayer::GetHeadingToAttackGoal(p);
    if (std::fabs(wrap(goal - s->sprintHeading)) > 23.0f / 360.0f) {
      const float kept = s->sprintHeading;
      s->sprintHeading = wrap(Animation::MATH_roundToStep(goal, 0.125f));
      if (Sequence* m = SKILL_pickWhileSprinting(p, s->sprintHeading)) return DRIBBLE_startChainedMove(p, m);
      s->sprintHeading = kept;
    }
  }
  if ((clip->flags & kFlagSprintClock) != 0) s->sprintStartTick = now();
  const bool ended = left <= 0.0f;
  if ((clip->flags & kFlagChainAtEnd) != 0) {
    if (left <= 20.0f && DRIBBLE_startChainedMove(p, clip)) return true;
  } else if (!ended) {
    return false;  // any other followable clip plays to its end
  }
  if (s->sprintOn && !s->kickQueued && !ended) return false;
  return DRIBBLE_chainOrRestart(p, clip, time);
}

// ---------------------------------------------------------------------------------------------------
// Phases 2 to 6

void DRIBBLE_strikeWindUpTurn(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  const int32_t ahead = s->turnTick - now();
  if (now() < s->moveContactTick - 3 && ahead >= -4 && ahead <= 4) DRIBBLE_startTurn(p);
}

void DRIBBLE_interceptFollowUp(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  if (now() < s->moveContactTick) {
    AiPlayer::RefreshQueuedKick(p);
    return;
  }
  // The anticipation move's tick: its strike (the move's base sequence, else its clip) plays towards the
  // command's aim. A late move has no kick of its own to follow: the strike starts and the ball goes.
  const bool late = s->interceptLate != 0;
  Sequence* seq = CARRIER_sequence(s->receiveSequence);
  if (seq == nullptr) seq = CARRIER_sequence(s->receiveClip);
  bool played = false;
  if (seq != nullptr) {
    StrikeChoice c{};
    CONTACTMOVE_fill(seq, &c.move, nullptr);
    const ActionCommandSlot* slot = ActionCommandSlot::Get(p);
    const float base = CONTACTMOVE_getBaseHeading(p, true);
    c.relativeDirection = wrap((slot != nullptr ? slot->order.aimHeading : base) - base);
    played = DRIBBLE_playStrike(p, &c, false);
  }
  if ((late || !played) && dribbling(p)) AiPlayer::GiveUpBall(p, 0);
}

void DRIBBLE_skillMovePhase(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  ContactPlan& pl = s->plan;
  if (s->sprintOn && CARRIER_sprintInputValue(p) == 0 && now() >= s->sprintStartTick + 15) AiPlayer::StopSprint(p);
  float time = 0.0f, left = 0.0f;
  Animation::CannedSequence* clip = playingClip(p, &time, &left);
  // A jostle-bound move with a kick queued strikes only near its end, and only with the body upright.
  if (s->kickQueued && !(pl.jostleBound && (left > 20.0f || !bodyStandsTall(p)))) {
    if (DRIBBLE_startQueuedKick(p)) return;
  }
  AiPlayer::RecordTouchTick(p);
  const bool chained = DRIBBLE_tryChainedMove(p);
  spendRunningStamina(p);
  if (chained) return;
  if (pl.jostleBound && clip != nullptr && left <= 20.0f &&
      std::fabs(wrap(s->wantedHeading - AiPlayer::GetHeadingToBall(p))) <= 1.0f / 6.0f) {
    restartDribble(p);
    return;
  }
  switch (pl.step) {
    case 2:
      AiPlayer::GainBallControl(p, 0);
      return;
    case 1:
      SKILL_followLinks(p);
      return;
    default: break;
  }
  if (SKILL_followLinks(p) || now() < pl.touchTick || !dribbling(p)) return;
  // The touch of the move. When the clip touches the ball once more it plays on at its own pace;
  // otherwise the skill's touch rate paces it to its end and may lengthen or shorten this touch.
  const Animation::SequenceEvent* next =
      clip != nullptr ? nextTouchEvent(clip, std::fmax(static_cast<float>(pl.contactFrame), time)) : nullptr;
  float rate = 1.0f;
  if (clip != nullptr && next == nullptr) rate = SKILL_touchRate(p, clip, &pl.touchPoint);
  if (pl.rollTicks <= 0) {
    BALL_placeAt(&pl.touchPoint, false);
    g_ballSim.kicker = p;
  } else if (pl.timedKick) {
    BALL_kickToPointTimed(p, &pl.touchPoint, pl.rollTicks, 0);
  } else {
    BALL_launchKick(p, &pl.touchPoint, pl.rollTicks, 0.0f, 0, false, true);
  }
  BALL_scheduleTouch(p, now() + pl.rollTicks, &pl.touchPoint);
  s->touchSerial = g_ballSim.flightSerial;
  p->contact.lastTouchSerial = g_ballSim.flightSerial;
  ++s->touchCount;
  ++g_dribbleCounts.touches;
  Animation::MatchActor* a = ACTION_actor(p);
  Animation::SequenceInstance* playing = a != nullptr && clip != nullptr ? a->Pending().Get() : nullptr;
  if (playing != nullptr) playing->SetRate(rate);
  if (next != nullptr) {
    // The clip's next touch: its frame, its roll and where it sends the ball from the move's start.
    pl.contactFrame = next->tick;
    pl.touchTick = now() + static_cast<int32_t>(static_cast<float>(next->tick) - time);
    pl.rollTicks = next->Int(0) - next->tick;
    const float distance = static_cast<float>(static_cast<uint16_t>(next->v[3]));
    pl.touchPoint = along(pl.origin, distance, pl.playHeading + next->Float(1));
    pl.touchPoint.y = 0.0f;
    pl.timedKick = (next->Int(2) & 1) != 0 ? 1 : 0;
    return;
  }
  // Without one the move runs out and its links decide.
  pl.step = 1;
  const float ticksLeft = clip != nullptr ? (clip->GetEndTime() - time) / rate : 0.0f;
  pl.touchTick = now() + static_cast<int32_t>(ticksLeft) + ((clip != nullptr && (clip->flags & 0x80u) != 0) ? 20 : 5);
}

void DRIBBLE_headerFall(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  if (now() < s->moveContactTick) return;
  Animation::MatchActor* a = ACTION_actor(p);
  const float skill = AiPlayer::GetAttributeScaled(p, 4, false);
  bool directional = false;
  const int32_t end = AiPlayer::GetAttackDirSign(p) > 0.0f ? 0 : 1;
  if (FIELD_inTeamPenaltyArea(0, p->Position(), 0.0f) || FIELD_inTeamPenaltyArea(1, p->Position(), 0.0f))
    directional = static_cast<float>(SIMRAND_get()) / 65535.0f > 0.6f + 0.2f * skill;
  (void)end;
  const bool fall = static_cast<float>(SIMRAND_get()) / 65535.0f > 0.6f + 0.2f * skill;
  float d = 3.4e38f;
  const AiPlayer* o = p->team != nullptr && p->team->opponent != nullptr
                          ? TEAM_findNearestPlayer(p->Position(), p->team->opponent->index, SKIP_NOBODY, &d)
                          : nullptr;
  if ((!directional && !fall) || (o != nullptr && d > 32.0f) || a == nullptr) {
    AiPlayer::GiveUpBall(p, 0);
    return;
  }
  int32_t index = CM_HEADER_FALL_FALLBACK;
  if (directional) {
    const Sequence* strike = a->GetCurrentSequence();
    const Animation::SequenceEvent* e = strike != nullptr ? strike->FindEvent(49) : nullptr;
    const int32_t v = e != nullptr ? e->Int(0) : 1;
    index = CM_HEADER_FALL_FWD + (v >= 0 && v < 4 ? v : 1);
  }
  if (Sequence* seq = g_contactMoves[index].sequence) {
    const int32_t n = seq->GetVariantCount();
    // The variant is drawn whatever their count: the match's draws stay in step with a one-variant fall.
    Sequence* variant = n >= 1 ? seq->GetVariant(static_cast<int32_t>(SIMRAND_get() % static_cast<uint32_t>(n))) : seq;
    if (variant == nullptr) variant = seq;
    a->PlayClip(variant, a->GetHeading(), 1.0f, 0.0f, static_cast<float>(variant->motion.blendTicks), false, nullptr,
                nullptr, 0, variant->motion.blendCurve, 0);
  }
  AiPlayer::GiveUpBall(p, 0);
}

/*
 * Carries a dead-ball kick from hand-over to strike as a state machine over the phases of one
 * action state. The start routine enters the state, fills the plan and the run-up in the player's
 * scratch area and runs the first update; later updates wave, aim, settle, play the kick move and
 * strike at its contact tick. The plan's heading drives the rest: the kick move is picked from the
 * plan, and the run-up point is worked back from that move and the heading. The scratch area is
 * valid only while the player is in this state, so the state is set before it is fetched, and the
 * strike copies what it needs before firing events.
 */
#include "ai/defence/keeper_setpiece.h"

#include <algorithm>
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/stoppages/situations.h"
#include "animation/match_actor.h"
#include "animation/move_group.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/setpieces/restart.h"

namespace {

constexpr float kRunUpStop = 16.0f;     // within this of the run-up point he stands
constexpr float kRunUpSpeed = 1.5f;
constexpr float kFarFromRunUp = 200.0f; // further away a fallback taker first runs to the ball
constexpr float kRunUpTurn = 0.1f;
constexpr int32_t kStartKickSolution = 60;
constexpr float kStartPower = 0.5f;
constexpr int32_t kHumanWait = 750;      // a human who never aims gets a long kick at half power
constexpr int32_t kHumanWaitShort = 500; // ... this early with the short restart limits
// A step is half a degree and the limit 30 degrees, so a stick held far to one side takes 60 ticks
// to bring the aim from the centre to its limit.
constexpr float kAimStep = 1.0f / 720.0f;
constexpr float kAimLimit = 1.0f / 12.0f;
constexpr int32_t kComputerChoice = 20;  // the computer's distribution choice at this aiming tick
constexpr int32_t kComputerSettle = 60;  // and its target after this one
constexpr int32_t kSettleMin = 30;
constexpr int32_t kSettleMax = 150;
constexpr float kStill = 0.05f;
constexpr float kMediumPower = 0.33f;
// Both windows are measured to either side: 45 degrees for keeping the receiver, 120 degrees for
// keeping a pass on its target.
constexpr float kReceiverWindow = 1.0f / 8.0f;
constexpr float kPassWindow = 1.0f / 3.0f;
constexpr int32_t kStrikeEventValue = 50;
constexpr int32_t kMinKickTicks = 5;         // a plan shorter than this, or nearer than the next, is no kick
constexpr float kMinKickDistance = 144.0f;

int32_t now() { return g_aiEngine.matchTick; }
const Vec3& ball() { return g_ballSim.livePos; }
float distXZ(const Vec3& a, const Vec3& b) { return MATH_sqrt(MATH_distSqXZ(&a, &b)); }
// The arguments are x first, then z, so heading 0 points along +z. The helper below uses sine for
// x and cosine for z to match; swapping either would mirror the headings.
float headingXZ(const Vec3& from, const Vec3& to) { return MATH_atan2(to.x - from.x, to.z - from.z); }
Vec3 along(const Vec3& from, float distance, float h) {
  return {from.x + MATH_sin(h) * distance, from.y, from.z + MATH_cos(h) * distance};
}
bool sideHasHumans(const AiPlayer* p) { return p->team != nullptr && p->team->humanCount > 0; }

Animation::Sequence* clip(const char* name) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  return bank != nullptr ? bank->FindByName(name) : nullptr;
}

// Resetting the tick count makes the time limits of each phase count from its own start. It also
// lets a phase with nothing to wait for finish in the same update through the fallthroughs.
void setPhase(AiPlayer* p, int32_t phase) {
  p->actionState.phase = phase;
  p->actionState.ticksInState = 0;
}

// The walk to the run-up point: slowly near it, at his top speed while still far (a fallback taker
// chosen away from the ball would otherwise creep over the pitch at walking pace).
void walkToRunUp(AiPlayer* p, const SetPieceKickScratch* s) {
  if (p->actor == nullptr) return;
  const float d = distXZ(*p->Position(), s->runUpPoint);
  const float top = p->actor->maxSpeed;
  // With a top speed of 6, he stands at 10 units, walks at 1.5 at 100 units and runs at 6 at 250.
  // The inner fmin keeps a body with a lower top speed from being asked for more than it has.
  const float speed = d < kRunUpStop ? 0.0f : d > kFarFromRunUp ? top : std::fmin(top, kRunUpSpeed);
  AiPlayer::SetDesiredSpeed(p, speed);
}

// The opposing goal's centre.
Vec3 opposingGoal(const AiPlayer* p) { return {0.0f, 0.0f, AiPlayer::GetAttackDirSign(p) * g_fieldGeometry.halfLength}; }

void playMoveGroup(AiPlayer* p) {
  Animation::MatchActor* a = ACTION_actor(p);
  Animation::Sequence* group = clip(KEEPER_KICK_MOVE_GROUP);
  // This is called on every update while starting and aiming, so a group that is already playing
  // is left alone rather than started again.
  if (a == nullptr || group == nullptr || a->GetCurrentSequence() == group) return;
  ACTION_playMoveGroup(p, group, 10.0f);
}

// The human's aim turns towards his stick a little every tick and stays within a twelfth of a turn of
// the aim at the start.
void humanAim(AiPlayer* p, SetPieceKickScratch* s) {
  float stick = 0.0f;
  if (p->controller == nullptr || !CONTROLLER_getStickDirection(p->controller, &stick)) return;
  DistributionPlan& plan = s->plan;
  // Wrapping the difference turns the aim the shorter way round. The offset below is wrapped as
  // well, so the limit also holds where headings wrap round.
  const float step = std::fmax(-kAimStep, std::fmin(kAimStep, ANGLE_wrap(stick - plan.heading)));
  const float off = ANGLE_wrap(plan.heading + step - plan.facing);
  plan.heading = ANGLE_wrap(plan.facing + std::fmax(-kAimLimit, std::fmin(kAimLimit, off)));
}

void kick(AiPlayer* p, SetPieceKickScratch* s) {
  DistributionPlan& plan = s->plan;
  // Four ticks of flight or a target 143 units away is enough to end up here, even if the plan was
  // marked as chosen. The aim is reset to the goal first, so the receiver test below measures
  // against the new heading.
  if (!plan.chosen || plan.kickSolution < kMinKickTicks || distXZ(ball(), plan.target) < kMinKickDistance) {
    // A plan that lost its target kicks long at the opposing goal.
    plan.chosen = 0;
    plan.heading = plan.facing = headingXZ(ball(), opposingGoal(p));
    SETPIECE_pickLongKickTargetFor(&plan, p, kStartPower);
  }
  // Everything the kick needs is read before the restart is reported: the report puts the ball in play,
  // and the players' states (his work area with them) may be set afresh by it.
  const bool freeKick = g_aiEngine.gameState == AI_GS_FREEKICK;
  AiPlayer* receiver = DISTRIBUTION_receiver(&plan);
  // A receiver who has moved more than an eighth of a turn off the aim is dropped, but the kick
  // still goes to the planned target. Only the designated receiver becomes null.
  if (receiver != nullptr && ANGLE_absWrap(headingXZ(ball(), *receiver->Position()) - plan.heading) > kReceiverWindow)
    receiver = nullptr;
  // A copy, because it may be turned and clamped below and is still needed for the strike after
  // the restart event, when the plan may be gone.
  Vec3 target = plan.target;
  const int32_t kind = plan.kind;
  const bool pass = kind == DISTRIBUTION_SHORT;
  const float facing = p->actor != nullptr ? p->actor->heading : plan.heading;
  // The test uses the body's heading, not the aim. A target 0.4 turns off his facing is replaced
  // by a point the same distance away straight ahead; one 0.3 turns off is kept.
  if (pass && ANGLE_absWrap(headingXZ(ball(), target) - facing) > kPassWindow) {
    // A pass behind him goes along his facing instead, to nobody.
    target = along(ball(), distXZ(ball(), target), facing);
    target.y = 0.0f;
    receiver = nullptr;
  }
  // This has to follow the redirection above, since a point laid along his facing can fall outside
  // the pitch.
  FIELD_clampToPitch(&target);
  const int32_t ticks = std::max(plan.kickSolution, 1);
  MATCHEVENT_fire(MEV_RESTART_TAKEN, nullptr);
  BALL_release(p, true);
  // Struck straight through the ball's kicks, as the other set pieces strike: the command path would
  // re-aim a placed pass at the pass evaluator's own receiver.
  if (pass) BALL_kickToPointTimed(p, &target, ticks, 2);
  else BALL_launchKick(p, &target, ticks, 0.0f, 1, false, false);
  GK_reactToKick(p, 0.0f, GK_KICK_DEAD_BALL, 0.0f, 1.0f);
  g_aiEngine.designatedReceiver = receiver;
  STOPPAGE_playLog(1, "set-piece kick (state 42) by %d/%d from %.0f %.0f towards %.0f %.0f in %d", p->team->index,
                   p->index, ball().x, ball().z, target.x, target.z, ticks);
  MatchEventRecord r{};
  r.player = p;
  // The local copy is used because the restart event may already have reset the plan.
  r.flags = kind;
  r.value = kStrikeEventValue;
  r.side = p->team != nullptr ? p->team->index : 0;
  r.position = *p->Position();
  r.ballPosition = ball();
  MATCHEVENT_fire(MEV_BALL_STRUCK, &r);
  // The flag was read before the restart was reported, so the event matches the situation the kick
  // was taken from even if the game state has changed since.
  MATCHEVENT_fire(freeKick ? MEV_FREE_KICK_TAKEN : MEV_KEEPER_RESTART_TAKEN, &r);
}

void startKickMove(AiPlayer* p, SetPieceKickScratch* s) {
  Animation::Sequence* seq = CARRIER_sequence(s->kickMove);
  const Animation::SequenceEvent* contact = nullptr;
  // A kick move missing from the bank strikes at once rather than never.
  s->contactTick = seq != nullptr && seq->FindContactEvent(&contact) ? contact->tick : 0;
  Animation::MatchActor* a = ACTION_actor(p);
  if (a != nullptr && seq != nullptr)
    a->PlayClip(seq, s->runUpHeading, 1.0f, 0.0f, 6.0f, s->mirror != 0, &KEEPER_endWaveUpfield, p, 0, 0, 0);
  // The gap between the body and its move target is handed over with the ticks left until contact.
  // With contact at tick 0 there is no time to spread it over, so this is skipped.
  if (a != nullptr && s->contactTick > 0) {
    const Vec3& target = p->actor->moveTarget;
    a->SetLocomotion(target.x - p->Position()->x, target.z - p->Position()->z, static_cast<float>(s->contactTick),
                     false, false);
  }
  // The touch is scheduled in match ticks while contactTick counts from the start of the move:
  // started at tick 1000 with contact at 18, the touch is due at 1018.
  BALL_scheduleTouch(p, now() + s->contactTick, &ball());
}

}  // namespace

// The scratch bytes are reinterpreted, not allocated, so the struct must fit in them and the
// pointer must not be kept across a state change. Callers that can run in another state have to
// test for null.
SetPieceKickScratch* KEEPER_setPieceKickScratch(AiPlayer* p) {
  static_assert(sizeof(SetPieceKickScratch) <= ACTION_SCRATCH_BYTES);
  if (p == nullptr || p->actionState.state != ACTIONSTATE_KEEPER_SET_PIECE_KICK) return nullptr;
  return reinterpret_cast<SetPieceKickScratch*>(p->scratch);
}

void KEEPER_chooseSetPieceKick(AiPlayer* p) {
  SetPieceKickScratch* s = KEEPER_setPieceKickScratch(p);
  if (s == nullptr) return;
  const DistributionPlan& plan = s->plan;
  // The chosen test comes first, so kind and power count only once there is a target. Power
  // exactly 0.33 already gives the long kick, because the comparison is strict.
  const char* name = !plan.chosen                       ? KEEPER_KICK_STAND_CLIP
                     : plan.kind == DISTRIBUTION_SHORT   ? KEEPER_KICK_PASS_CLIP
                     : plan.power < kMediumPower         ? KEEPER_KICK_MEDIUM_CLIP
                                                         : KEEPER_KICK_LONG_CLIP;
  s->kickMove = CARRIER_sequenceRef(clip(name));
  s->mirror = AiPlayer::GetPreferredFoot(p) == 1 ? 1 : 0;
}

// Works backwards from the moment of contact. The start heading is the aim less the turn the move
// makes, and the point lies at the contact distance from the ball, with half a turn added to put
// it behind. For aim 0, turn 0.1 and contact angle 0.05 the heading is -0.1 and the point lies at
// 0.45; mirrored, they become 0.1 and 0.55. Without a contact event he starts 24 units straight
// behind the ball.
void KEEPER_placeRunUp(SetPieceKickScratch* s, AiPlayer* p) {
  if (s == nullptr || p == nullptr) return;
  float angle = 0.0f, distance = 24.0f, change = 0.0f;
  const Animation::Sequence* seq = CARRIER_sequence(s->kickMove);
  const Animation::SequenceEvent* contact = nullptr;
  if (seq != nullptr && seq->FindContactEvent(&contact)) {
    angle = contact->ContactY();
    distance = static_cast<float>(contact->ContactX());
  }
  // Only this kind may be cast to a canned sequence; for others the heading change stays 0.
  if (seq != nullptr && seq->GetKind() == 1) {
    const auto* canned = static_cast<const Animation::CannedSequence*>(seq);
    change = canned->GetHeadingChange(0.0f, canned->GetEndTime(), false);
  }
  if (s->mirror) {
    angle = -angle;
    change = -change;
  }
  s->runUpHeading = ANGLE_wrap(s->plan.heading - change);
  s->runUpPoint = along(ball(), distance, ANGLE_wrap(s->runUpHeading + angle + 0.5f));
  s->runUpPoint.y = 0.0f;
  // Point and heading are already stored by now, so they hold even for a player without a body.
  if (p->actor == nullptr) return;
  // Within the stopping distance the old move target stays, so small shifts of the point while the
  // aim turns don't set him walking again.
  if (distXZ(*p->Position(), s->runUpPoint) >= kRunUpStop) {
    ACTION_facePoint(p, &ball());
    BODY_setMoveTarget(p->actor, &s->runUpPoint, 1);
  }
  walkToRunUp(p, s);
  p->actor->acceleration = kRunUpTurn;
}

void KEEPER_startSetPieceKick(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return;
  // The state has to be entered before the scratch is fetched, since the getter returns null in
  // any other state and the pointer is used below without a test.
  AiPlayer::SetActionState(p, ACTIONSTATE_KEEPER_SET_PIECE_KICK, false, 0, 0);
  SetPieceKickScratch* s = KEEPER_setPieceKickScratch(p);
  KEEPER_chooseSetPieceKick(p);
  DistributionPlan& plan = s->plan;
  const Vec3 goal = opposingGoal(p);
  // Facing keeps this first heading as the centre of the human's aiming range, while heading moves
  // with the stick.
  plan.heading = plan.facing = headingXZ(ball(), goal);
  plan.target = goal;
  plan.kickSolution = kStartKickSolution;
  plan.power = kStartPower;
  plan.chosen = 0;
  plan.receiver = 0;
  s->waveFlag = TEAMAI_isChasingGame(p) ? 1 : 0;
  s->view.kickSerial = -1;
  s->view.aimHeading = plan.heading;
  // This bit stays set through waving, aiming and settling, and is cleared just before the kick
  // move starts.
  g_gameFlowFlags |= 2;
  g_aiEngine.restartTaker = p;
  // The hand-over comes before the run-up is placed, because the run-up is measured from the
  // ball's live position.
  BALL_giveToPlayer(p, false);
  KEEPER_placeRunUp(s, p);
  ++p->team->restartControlCount;
  if (sideHasHumans(p) && p->controller == nullptr) CONTROL_giveToPlayer(p->team->restartControlCount, p);
  MatchEventRecord r{};
  r.player = p;
  MATCHEVENT_fire(MEV_SET_PIECE_STARTED, &r);
  GK_setPieceKickUpdate(p);
}

// Called on each aiming update until it returns true. A human ends it by having a chosen plan or
// by running out of time; until then the run-up point follows his aim. The computer makes its
// choice at tick 20, lets the run-up follow the new plan from tick 21 and picks the target at tick
// 61.
bool KEEPER_aimSetPiece(AiPlayer* p) {
  SetPieceKickScratch* s = KEEPER_setPieceKickScratch(p);
  if (s == nullptr) return false;
  DistributionPlan& plan = s->plan;
  const int32_t ticks = p->actionState.ticksInState;
  if (p->controller != nullptr) {
    if (plan.chosen) return true;
    if (ticks >= (g_shortRestartLimits != 0 ? kHumanWaitShort : kHumanWait)) {
      SETPIECE_pickLongKickTarget(p, kStartPower);
      return true;
    }
    humanAim(p, s);
    KEEPER_placeRunUp(s, p);
    return false;
  }
  if (ticks > kComputerSettle) {
    if (plan.kind == DISTRIBUTION_LONG) SETPIECE_pickLongKickTarget(p, plan.power);
    else SETPIECE_pickShortKickTarget(p, plan.power);
    return true;
  }
  // The equality test makes the choice once per aiming phase, because the count restarts only when
  // the phase changes.
  if (ticks == kComputerChoice) KEEPER_chooseDistribution(&plan, p);
  else KEEPER_placeRunUp(s, p);
  return false;
}

void GK_setPieceKickUpdate(AiPlayer* p) {
  SetPieceKickScratch* s = KEEPER_setPieceKickScratch(p);
  if (s == nullptr || p->team == nullptr) return;
  PlayerActionState& st = p->actionState;
  // Copied before the phase runs, so a turn of the aim made in this update shows in the shared
  // view at the next one.
  s->view.aimHeading = s->plan.heading;
  // The waving phase is left out, as the move group would otherwise replace the wave clip.
  if (st.phase == SETPIECEKICK_START || st.phase == SETPIECEKICK_AIMING) playMoveGroup(p);
  switch (st.phase) {
    case SETPIECEKICK_START: {
      if (sideHasHumans(p) && p->controller == nullptr) CONTROL_giveToPlayer(0, p);
      ACTION_facePoint(p, &ball());
      // He stays in this phase until neither side has a restart taker and the setup flag is down.
      // The ready event below then fires once, since either branch after it changes the phase.
      if (TEAM_hasRestartTaker(0) || TEAM_hasRestartTaker(1) || (g_aiEngine.matchFlags & AI_MF_RESTART_SETUP) != 0)
        return;
      MatchEventRecord r{};
      r.player = p;
      MATCHEVENT_fire(MEV_KEEPER_SET_PIECE_READY, &r);
      g_setPieceRestart.restartReady = 1;
      Animation::Sequence* wave = s->waveFlag ? clip(KEEPER_WAVE_CLIP) : nullptr;
      Animation::MatchActor* a = ACTION_actor(p);
      if (wave != nullptr && a != nullptr) {
        a->PlayClip(wave, p->actor->heading, 1.0f, 0.0f, 8.0f, false, nullptr, nullptr, 0, 0, 0);
        // An absolute match tick, unlike contactTick: a wave of 90 ticks begun at 1000 ends at
        // 1090.
        s->waveEndTick = now() + static_cast<int32_t>(Animation::SEQ_getEndTime(wave));
        setPhase(p, SETPIECEKICK_WAVING);
      } else {
        setPhase(p, SETPIECEKICK_AIMING);
      }
      return;
    }
    case SETPIECEKICK_WAVING:
      if (now() >= s->waveEndTick) setPhase(p, SETPIECEKICK_AIMING);
      return;
    case SETPIECEKICK_AIMING:
      ACTION_facePoint(p, &ball());
      walkToRunUp(p, s);
      if (KEEPER_aimSetPiece(p)) {
        // The move is chosen again now that the target is known, and the run-up is placed after it
        // because each move brings its own contact offset and turn.
        KEEPER_chooseSetPieceKick(p);
        KEEPER_placeRunUp(s, p);
        MATCHEVENT_fire(MEV_RUN_UP_REACHED, nullptr);
        setPhase(p, SETPIECEKICK_SETTLING);
      }
      return;
    case SETPIECEKICK_SETTLING: {
      ACTION_facePoint(p, &ball());
      walkToRunUp(p, s);
      const Animation::MatchActor* a = ACTION_actor(p);
      const bool still = a == nullptr || std::fabs(a->speed) < kStill;
      const bool near = distXZ(*p->Position(), s->runUpPoint) < kRunUpStop;
      // Nothing happens before tick 30, which gives him time to set off. After that, being near
      // the point or standing still is enough, and at tick 150 he kicks from wherever he is, so a
      // blocked walk can't hold up the restart.
      if (st.ticksInState < kSettleMin || !(near || still || st.ticksInState >= kSettleMax)) return;
      g_gameFlowFlags &= ~2;
      setPhase(p, SETPIECEKICK_KICK_MOVE);
      [[fallthrough]];
    }
    case SETPIECEKICK_KICK_MOVE:
      startKickMove(p, s);
      setPhase(p, SETPIECEKICK_CONTACT);
      [[fallthrough]];
    case SETPIECEKICK_CONTACT:
      // The phase was entered with its count at 0, so a move with contact at tick 0 strikes in the
      // same update that started it.
      if (st.ticksInState < s->contactTick) return;
      kick(p, s);
      // The events fired by the kick may have put him in another state, whose phase must not be
      // overwritten.
      if (p->actionState.state == ACTIONSTATE_KEEPER_SET_PIECE_KICK) setPhase(p, SETPIECEKICK_DONE);
      return;
    default: {
      // The kick move's end moves him on; without the move (or a body) he plays on once it would be over.
      const Animation::Sequence* seq = CARRIER_sequence(s->kickMove);
      // The count restarted at contact, so only the rest of the move is left: a clip of 50 ticks
      // with contact at 18 leaves 32, and he is released at 34 if the move's end callback has not
      // done so already.
      const int32_t end = seq != nullptr ? static_cast<int32_t>(Animation::SEQ_getEndTime(seq)) - s->contactTick : 0;
      if (ACTION_actor(p) == nullptr || seq == nullptr || st.ticksInState > end + 1) {
        // His own position becomes the move target, so he doesn't go on towards an old one once in
        // open play.
        AiPlayer::SetMoveTarget(p, p->Position());
        AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, true, 0, 0);
      }
      return;
    }
  }
}

Animation::InstanceRef* KEEPER_endWaveUpfield(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                              Animation::InstanceRef*, float* heading, float*, int32_t*,
                                              Animation::NextHandler*, void* player) {
  // Emptied first, so the caller gets no follow-on sequence when there is no player, body or move
  // group.
  result->Reset();
  auto* p = static_cast<AiPlayer*>(player);
  if (actor != nullptr && heading != nullptr) *heading = actor->GetHeading();
  if (p == nullptr) return result;
  // This runs from the animation when the kick move ends, so he may have left the state by then;
  // only a player still in it is sent back to open play.
  if (p->actionState.state == ACTIONSTATE_KEEPER_SET_PIECE_KICK) {
    if (p->actor != nullptr) BODY_setMoveTarget(p->actor, p->Position(), 1);
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
  }
  Animation::MatchActor* a = ACTION_actor(p);
  Animation::MoveGroupSequence* group = a != nullptr ? a->currentMoveGroup : nullptr;
  // The new instance takes over the body's current turn, speed and move phase, so the group
  // carries on from his present motion.
  if (group != nullptr)
    Animation::SEQ_makeInstance<Animation::MoveGroupInstance>(result, group, a->GetMoveTurn(), a->speed, a->movePhase);
  return result;
}

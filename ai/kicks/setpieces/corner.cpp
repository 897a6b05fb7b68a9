/*
 * Runs the taker of a corner or an indirect free kick through a state machine of six phases, until
 * he returns to open play. FREEKICK_WAIT_enter fills the work area and puts him at the run-up
 * point, then FREEKICK_waitUpdate advances the phases. While he aims, one of the three choose
 * functions fixes the kick's target, flight time and kind, and the decided flag blocks any later
 * choice. The run-up is then worked out again for the chosen clip, startKick plays it, and strike
 * launches the ball from the stored values at the contact tick.
 */
#include "ai/kicks/setpieces/corner.h"

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_maths.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/setpieces/freekick.h"
#include "ai/kicks/setpieces/setpiece_runs.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/analysis/notify.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/setpieces/restart.h"

namespace {

constexpr int32_t kComputerWait = 150;       // ticks a computer taker aims before he chooses
constexpr int32_t kHumanWait = 750;          // a human who never chooses gets a lofted ball at half power
constexpr int32_t kHumanWaitShort = 500;     // ... this early with the short restart limits
constexpr float kRunUpStop = 16.0f;          // within this of the run-up point he stands
constexpr float kRunUpSpeed = 1.5f;
// Half a degree a tick. The dead zone is six steps wide, so the aim settles near the stick instead
// of swinging about it.
constexpr float kAimStep = 1.0f / 720.0f;    // a human's aim turns this far a tick towards his stick
constexpr float kAimDeadZone = 1.0f / 120.0f;
constexpr float kFreeKickAimLimit = 1.0f / 12.0f;
constexpr int32_t kAimNotice = 8;            // the notification that drives the aim display
constexpr int32_t kQuickFreeKickChance = 9;  // of 0..100 at the first aiming tick
constexpr float kLoftedSpin = 0.045f;
constexpr float kCornerCurlCut = 0.65f;
constexpr int32_t kStrikeEventValue = 50;

// Phases.
enum : int32_t { kPlaced = 0, kAiming = 1, kWalking = 2, kStarting = 3, kContact = 4, kAfter = 5 };

int32_t now() { return g_aiEngine.matchTick; }
const Vec3& ball() { return g_ballSim.livePos; }
// Heading 0 points along +Z and a quarter turn along +X, so from (0, 0) to (100, 0) is 0.25;
// along() goes the other way, with the sine on X and the cosine on Z.
float headingTo(const Vec3& a, const Vec3& b) { return MATH_atan2(b.x - a.x, b.z - a.z); }
float distXZ(const Vec3& a, const Vec3& b) { return MATH_sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z)); }
Vec3 along(const Vec3& from, float distance, float h) {
  return {from.x + MATH_sin(h) * distance, from.y, from.z + MATH_cos(h) * distance};
}
bool atCorner() { return FREEKICK_setPlayKind() == SETPLAY_CORNER; }
bool freeKickState() { return g_aiEngine.gameState == AI_GS_FREEKICK; }

Animation::Sequence* clip(const char* name, bool leftFoot) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  Animation::Sequence* s = bank != nullptr ? bank->FindByName(name) : nullptr;
  if (s != nullptr && leftFoot) {
    // The left-footed taker's own clip when the bank has one, else the right-footed one mirrored.
    if (Animation::Sequence* v = s->GetVariant(1)) return v;
  }
  return s;
}

AiPlayer* placeToPlayer(const AiPlayer* p, int32_t place) {
  return p->team != nullptr && place >= 0 ? TEAM_getPlayer(p->team->index, place) : nullptr;
}

// The centre of the goal of the end the ball is in: Z >= 0 is the positive end.
Vec3 goalOfBallEnd() { return {0.0f, 0.0f, ball().z >= 0.0f ? g_fieldGeometry.halfLength : -g_fieldGeometry.halfLength}; }

// The kick clip's contact (angle, distance from the clip's start) and its ball direction; false
// without the clip or its contact.
bool kickEvents(const FreeKickWaitScratch* s, float* angle, float* distance, float* direction, int32_t* contactTick) {
  // The outputs are written only on success, so callers set their own defaults first.
  const Animation::Sequence* seq = CARRIER_sequence(s->kickSequence);
  const Animation::SequenceEvent* contact = nullptr;
  if (seq == nullptr || !seq->FindContactEvent(&contact)) return false;
  const Animation::SequenceEvent* dir = seq->FindEvent(21);
  *angle = contact->ContactY();
  *distance = static_cast<float>(contact->ContactX());
  *direction = dir != nullptr ? dir->Float(0) : 0.0f;
  *contactTick = contact->tick;
  return true;
}

void pickSequence(AiPlayer* p) {
  FreeKickWaitScratch* s = FREEKICK_WAIT_scratch(p);
  // Before a choice kickKind is 0, which falls to the power clip; the first run-up point is
  // therefore laid out for that clip and worked out again once the kind is known.
  const char* name = s->kickKind == FREEKICK_WAIT_LOFTED  ? FREEKICK_WAIT_LOFTED_CLIP
                     : s->kickKind == FREEKICK_WAIT_SHORT ? FREEKICK_WAIT_SHORT_CLIP
                                                          : FREEKICK_WAIT_POWER_CLIP;
  // A left-footed taker plays the clip mirrored (the run-up is mirrored with it).
  s->kickSequence = CARRIER_sequenceRef(clip(name, false));
}

bool sideHasHumans(const AiPlayer* p) { return p->team != nullptr && p->team->humanCount > 0; }

void playStandLoop(AiPlayer* p) {
  FreeKickWaitScratch* s = FREEKICK_WAIT_scratch(p);
  Animation::MatchActor* a = ACTION_actor(p);
  Animation::Sequence* loop = clip(FREEKICK_WAIT_STAND_CLIP, s->footFlag != 0);
  if (a == nullptr || loop == nullptr || a->GetCurrentSequence() == loop) return;
  a->PlayClip(loop, s->runUpHeading, 1.0f, 0.0f, 0.0f, false, nullptr, nullptr, 0, 0, 0);
}

Animation::InstanceRef* onKickAnimEnd(Animation::InstanceRef* result, Animation::ActorAnim*, Animation::InstanceRef*,
                                      float*, float*, int32_t*, Animation::NextHandler*, void* player) {
  result->Reset();
  auto* p = static_cast<AiPlayer*>(player);
  // He may have left the state before the clip ended; his new state must then not be overwritten.
  if (p == nullptr || p->actionState.state != ACTIONSTATE_FREEKICK_WAIT) return result;
  AiPlayer::SetMoveTarget(p, p->Position());
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, true, 0, 0);
  return result;
}

void setPhase(AiPlayer* p, int32_t phase) {
  p->actionState.phase = phase;
  p->actionState.ticksInState = 0;
}

// The human's aim: towards his stick a little every tick, inside the limits; the aim display follows.
void humanAim(AiPlayer* p) {
  FreeKickWaitScratch* s = FREEKICK_WAIT_scratch(p);
  float stick = 0.0f;
  if (p->controller != nullptr && CONTROLLER_getStickDirection(p->controller, &stick)) {
    const float d = ANGLE_wrap(stick - s->view.aimHeading);
    // The wrapped difference turns the aim the shorter way round. From 0.20 towards a stick at
    // 0.25 it needs about 30 ticks to come within the dead zone.
    if (std::fabs(d) > kAimDeadZone) s->view.aimHeading += d > 0.0f ? kAimStep : -kAimStep;
  }
  s->view.aimHeading = FREEKICK_WAIT_limitAim(s->view.aimHeading, s->goalHeading, &ball(), g_aiEngine.gameState == AI_GS_CORNER);
  // The display's values are integers, so the heading is scaled to 65536 a turn: a quarter turn
  // goes out as 16384.
  const int32_t values[4] = {static_cast<int32_t>(s->view.aimHeading * 65536.0f), static_cast<int32_t>(ball().x),
                             static_cast<int32_t>(ball().y), static_cast<int32_t>(ball().z)};
  NOTIFY_add(p, kAimNotice, 1, values);
}

// Answers true once a kick is stored. A computer taker picks and stores it here in one go; a
// human's arrives through the choose functions, and this only notices the decided flag or falls
// back at the time limit.
bool decide(AiPlayer* p) {
  FreeKickWaitScratch* s = FREEKICK_WAIT_scratch(p);
  const int32_t ticks = p->actionState.ticksInState;
  if (p->controller == nullptr) {
    if (ticks < kComputerWait) return false;
    int32_t kind = 0;
    float heading = 0.0f, fraction = 0.0f;
    FREEKICK_WAIT_pickCpuKick(p, FREEKICK_setPlayKind(), &kind, &heading, &fraction);
    // Set before the choice, because the choose functions read this heading. The kinds 0, 1 and 2
    // here are not the FREEKICK_WAIT_ values stored in kickKind.
    s->view.aimHeading = heading;
    if (kind == 0) FREEKICK_WAIT_chooseLofted(p, fraction);
    else if (kind == 1) FREEKICK_WAIT_chooseDriven(p, fraction);
    else FREEKICK_WAIT_chooseShort(p);
    return true;
  }
  if (s->decided) return true;
  if (ticks >= (g_shortRestartLimits != 0 ? kHumanWaitShort : kHumanWait)) {
    FREEKICK_WAIT_chooseLofted(p, 0.5f);
    return true;
  }
  humanAim(p);
  return false;
}

// The flight of a corner's lofted or driven ball must not start out over the goal line: the curl is cut
// until the first predicted step moves the ball back into the pitch, and taken away when that fails.
void launchCorner(AiPlayer* p, FreeKickWaitScratch* s) {
  FIELD_clampXZ(&s->passTarget.x, &s->passTarget.z, 48.0f);
  auto launch = [&] { BALL_launchKick(p, &s->passTarget, s->flightTicks, s->spin, 1, false, false); };
  auto leavesAtOnce = [] {
    Vec3 next{};
    BALL_getFuturePos(1, true, &next);
    const float z = g_ballSim.livePos.z, dz = next.z - z;
    return (z > 0.0f && dz > 0.0f) || (z < 0.0f && dz < 0.0f);
  };
  launch();
  // A lofted ball's 0.045 falls to 0.029, then 0.019, and after nine cuts is below 0.001, which
  // ends the loop. A driven ball has no spin, so it is launched just once.
  while (leavesAtOnce() && std::fabs(s->spin) > 0.001f) {
    s->spin *= kCornerCurlCut;
    launch();
  }
  if (leavesAtOnce() && s->spin != 0.0f) {
    s->spin = 0.0f;
    launch();
  }
}

void strike(AiPlayer* p) {
  FreeKickWaitScratch* s = FREEKICK_WAIT_scratch(p);
  // The restart's report puts the ball in play at once: the kind of restart is read first.
  const bool freeKick = freeKickState();
  BALL_release(p, false);
  MATCHEVENT_fire(MEV_RESTART_TAKEN, nullptr);
  if (s->kickKind != FREEKICK_WAIT_SHORT) SETPIECE_adjustKickTarget(p, s->flightTicks, &s->passTarget);
  if (s->kickKind == FREEKICK_WAIT_SHORT) {
    BALL_kickToPointTimed(p, &s->passTarget, s->flightTicks, 2);
  } else if (atCorner()) {
    launchCorner(p, s);
  } else {
    BALL_launchKick(p, &s->passTarget, s->flightTicks, s->spin, 1, false, false);
  }
  GK_reactToKick(p, s->spin, 1, 0.0f, 1.0f);
  SETPIECE_recordKickSerial(g_ballSim.flightSerial);
  // Only a short pass stores a receiver; a lofted or driven ball leaves the -1 set on entry, for
  // which placeToPlayer answers null.
  if (AiPlayer* r = placeToPlayer(p, s->receiver)) {
    BALL_scheduleTouch(r, now() + s->flightTicks, &s->passTarget);
    AiPlayer::GainBallControl(r, s->kickKind == FREEKICK_WAIT_SHORT ? s->flightTicks : 0);
  }
  MatchEventRecord r{};
  r.player = p;
  r.flags = s->kickKind;
  r.value = kStrikeEventValue;
  r.side = p->team != nullptr ? p->team->index : 0;
  r.position = *p->Position();
  r.ballPosition = ball();
  MATCHEVENT_fire(MEV_BALL_STRUCK, &r);
  MATCHEVENT_fire(freeKick ? MEV_FREE_KICK_TAKEN : MEV_CORNER_TAKEN, &r);
}

void startKick(AiPlayer* p) {
  FreeKickWaitScratch* s = FREEKICK_WAIT_scratch(p);
  if (freeKickState()) MATCHEVENT_fire(MEV_SET_PIECE_KICK_MOVE, nullptr);
  Animation::Sequence* seq = CARRIER_sequence(s->kickSequence);
  float angle = 0.0f, distance = 0.0f, direction = 0.0f;
  int32_t t = 0;
  // A kick clip missing from the bank strikes at once rather than never.
  if (!kickEvents(s, &angle, &distance, &direction, &t)) t = 0;
  s->contactTick = t;
  Animation::MatchActor* a = ACTION_actor(p);
  if (a != nullptr && seq != nullptr)
    a->PlayClip(seq, s->runUpHeading, 1.0f, 0.0f, 6.0f, s->footFlag != 0, &onKickAnimEnd, p, 0, 0, 0);
  // The count restarts as the clip does, so contactTick can be compared with ticksInState
  // directly.
  setPhase(p, kContact);
  if (a != nullptr && t > 0) {
    const Vec3& target = p->actor->moveTarget;
    // What is left of the way to the move target is spread over the ticks to the contact, so that
    // he gets there as he strikes; with zero ticks there is nothing to spread it over.
    a->SetLocomotion(target.x - p->Position()->x, target.z - p->Position()->z, static_cast<float>(t), false, false);
  }
  BALL_scheduleTouch(p, now() + t, &ball());
  // The runners are timed to the ball's arrival, not to the strike: a contact at tick 20 and a
  // flight of 60 give 80.
  SETPIECE_syncRunStarts(t + s->flightTicks);
}

}  // namespace

int32_t FREEKICK_setPlayKind() {
  const SetPlay* sp = g_setPieceRestart.setPlay;
  // The loaded set play decides; the game state is a fallback that cannot tell a direct free kick
  // from an indirect one.
  if (sp != nullptr) return sp->header[0];
  return g_aiEngine.gameState == AI_GS_CORNER ? SETPLAY_CORNER : SETPLAY_INDIRECT_FREE_KICK;
}

bool FREEKICK_isWaitingTaker(const AiPlayer* p) {
  return p != nullptr && p->actionState.state == ACTIONSTATE_FREEKICK_WAIT && p->actionState.phase == kAiming;
}

void FREEKICK_WAIT_enter(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return;
  AiPlayer::SetActionState(p, ACTIONSTATE_FREEKICK_WAIT, false, 0, 0);
  for (int32_t side = 0; side < 2; ++side)
    if (AiTeam* t = TEAM_get(side)) ++t->restartControlCount;
  FreeKickWaitScratch* s = FREEKICK_WAIT_scratch(p);
  s->view.kickSerial = -1;
  const RestartStep* slot = RESTART_getPlayerSlot(p);
  s->runUpPoint = slot != nullptr ? slot->position : *p->Position();
  s->runUpPoint.y = 0.0f;
  // Defaults until a choice is made. The computer's pick still aims at this goal centre when the
  // set play is neither a corner nor an indirect free kick.
  s->passTarget = {0.0f, 0.0f, AiPlayer::GetAttackDirSign(p) * g_fieldGeometry.halfLength};
  s->flightTicks = 60;
  s->decided = 0;
  s->spin = 0.0f;
  s->receiver = -1;
  s->goalHeading = headingTo(ball(), goalOfBallEnd());
  s->view.aimHeading = s->goalHeading;
  g_gameFlowFlags |= 2;
  g_aiEngine.restartTaker = p;
  BALL_giveToPlayer(p, false);
  s->kickKind = 0;
  s->footFlag = AiPlayer::GetPreferredFoot(p) == 1 ? 1 : 0;
  s->view.footFlag = s->footFlag;
  // The order matters: the clip depends on kickKind, and the run-up on the clip, the foot and the
  // goal heading, so all of these are set first.
  pickSequence(p);
  FREEKICK_WAIT_walkToRunUp(p);
  AiPlayer::PlaceAt(p, &s->runUpPoint);
  if (p->actor != nullptr) BODY_setHeading(p->actor, s->runUpHeading);
  if (Animation::MatchActor* a = ACTION_actor(p)) a->SetHeading(s->runUpHeading);
  AiPlayer::SetDesiredSpeed(p, 0.0f);
  if (p->actor != nullptr) BODY_setMoveTarget(p->actor, &s->runUpPoint, 1);
  MATCHEVENT_fire(MEV_SET_PIECE_STARTED, nullptr);
  FREEKICK_waitUpdate(p);
}

void FREEKICK_WAIT_walkToRunUp(AiPlayer* p) {
  FreeKickWaitScratch* s = FREEKICK_WAIT_scratch(p);
  float b = 0.0f, d = 0.0f, v = 0.0f;
  int32_t t = 0;
  if (kickEvents(s, &b, &d, &v, &t)) {
    // The body is turned back by the clip's ball direction plus 24 degrees. With a direction of
    // 0.05 and a goal heading of 0 it faces -0.117. The aim plays no part here, as the flight is
    // set by passTarget; a left-footed taker gets both angles mirrored.
    float a = ANGLE_wrap(v + 1.0f / 15.0f);
    if (s->footFlag) {
      a = -a;
      b = -b;
    }
    s->runUpHeading = ANGLE_wrap(s->goalHeading - a);
    // The half turn steps back from the ball: when body heading and contact angle add up to 0.25
    // and the distance is 100, the point lies at heading 0.75, 100 towards -X, and the run leads
    // back onto the ball.
    s->runUpPoint = along(ball(), d, ANGLE_wrap(s->runUpHeading + b + 0.5f));
  } else {
    // Without the clip he stands just behind the ball, facing the goal.
    s->runUpHeading = s->goalHeading;
    s->runUpPoint = along(ball(), 24.0f, ANGLE_wrap(s->goalHeading + 0.5f));
  }
  s->runUpPoint.y = 0.0f;
  if (p->actor == nullptr) return;
  const Vec3& at = *p->Position();
  const float dx = at.x - s->runUpPoint.x, dy = at.y - s->runUpPoint.y, dz = at.z - s->runUpPoint.z;
  if (MATH_sqrt(dx * dx + dy * dy + dz * dz) >= kRunUpStop) {
    if (Animation::MatchActor* a = ACTION_actor(p)) a->wantedFacing = s->runUpHeading;
    BODY_setMoveTarget(p->actor, &s->runUpPoint, 1);
    AiPlayer::SetDesiredSpeed(p, std::fmin(p->actor->maxSpeed, kRunUpSpeed));
  } else {
    AiPlayer::SetDesiredSpeed(p, 0.0f);
  }
  p->actor->acceleration = 0.1f;
}

float FREEKICK_WAIT_limitAim(float aim, float goalHeading, const Vec3* b, bool corner) {
  if (corner) {
    const float s = b->z >= 0.0f ? 1.0f : -1.0f;
    const FieldGeometry& f = g_fieldGeometry;
    // Both headings go to points on the pitch's long axis at the ball's end. The first is the
    // window's centre and its angle to the second is the half-width, so the second is itself one
    // edge.
    const float a = headingTo(*b, {0.0f, 0.0f, s * (f.goalLineZ[1] - 288.0f)});
    const float c = headingTo(*b, {0.0f, 0.0f, s * (f.halfLength - 288.0f)});
    const float w = std::fabs(ANGLE_wrap(a - c));
    const float off = ANGLE_wrap(aim - a);
    aim = a + std::fmax(-w, std::fmin(w, off));
  } else {
    // Wrapped so that the limit holds across the half-turn seam: a goal heading of 0.49 and an aim
    // of -0.45 differ by 0.06, not 0.94, and the aim stands.
    const float off = ANGLE_wrap(aim - goalHeading);
    aim = goalHeading + std::fmax(-kFreeKickAimLimit, std::fmin(kFreeKickAimLimit, off));
  }
  return ANGLE_wrap(aim);
}

float FREEKICK_WAIT_clampCornerAim(float aim, const Vec3* b) {
  // Straight along the goal line is 0.25 either way. These are 92 and 88 degrees, each two degrees
  // off that line towards the pitch: at X > 0, Z > 0 an aim of -0.24 becomes -0.256.
  constexpr float kOut = 23.0f / 90.0f, kIn = 11.0f / 45.0f;
  if (b->x > 0.0f && b->z > 0.0f) return std::fmin(aim, -kOut);
  if (b->x > 0.0f && b->z < 0.0f) return std::fmax(aim, -kIn);
  if (b->x < 0.0f && b->z > 0.0f) return std::fmax(aim, kOut);
  if (b->x < 0.0f && b->z < 0.0f) return std::fmin(aim, kIn);
  return aim;
}

void FREEKICK_WAIT_pickCpuKick(AiPlayer* p, int32_t setPlayKind, int32_t* outKind, float* outHeading,
                               float* outFraction) {
  FreeKickWaitScratch* s = FREEKICK_WAIT_scratch(p);
  // The draws come from the simulation's random stream, so adding, dropping or reordering one
  // changes the results that follow.
  int32_t kind = SIMRAND_get() % 3;
  *outHeading = s->view.aimHeading;
  *outFraction = 0.0f;
  if (kind == 2) {
    // A short kick is kept only when the nearest opponent is not under human control, or there is
    // none; otherwise the pick is redrawn between lofted and driven. A kept one leaves the
    // fraction at 0, since FREEKICK_WAIT_chooseShort takes no power.
    const AiPlayer* nearest = PLAYER_findNearestOpponent(p);
    if (nearest == nullptr || nearest->controller == nullptr) {
      *outKind = 2;
      return;
    }
    kind = SIMRAND_get() & 1;
  }
  *outKind = kind;
  Vec3 point = s->passTarget;
  if (setPlayKind == SETPLAY_CORNER || setPlayKind == SETPLAY_INDIRECT_FREE_KICK) {
    const float A = g_fieldGeometry.goalAreaHalfWidth + 96.0f;
    const float r1 = static_cast<float>(SIMRAND_get()), r2 = static_cast<float>(SIMRAND_get());
    const float goalLine = AiPlayer::GetAttackDirSign(p) * g_fieldGeometry.halfLength;
    // A draw of 32768 gives the middle: X = 0 and a Z 5% beyond the goal line. A draw of 0 gives X
    // = -A, or a Z 144 lower.
    point = {r1 * A / 32768.0f - A, 0.0f, r2 * 144.0f / 32768.0f - 144.0f + 1.05f * goalLine};
  }
  *outHeading = headingTo(ball(), point);
  const float H = kind == 1 ? 3360.0f : 2880.0f;
  // The inverse of the choose functions' distance scale, hence the same 480 and H. A lofted point
  // 1680 away gives 0.5, which FREEKICK_WAIT_chooseLofted turns back into 1680. The floor of 0.2
  // means at least 960 lofted or 1056 driven, and a point beyond H is left short.
  const float f = (distXZ(ball(), point) - 480.0f) / (H - 480.0f);
  *outFraction = std::fmax(0.2f, std::fmin(1.0f, f));
}

void FREEKICK_WAIT_chooseLofted(AiPlayer* p, float power) {
  if (p == nullptr || p->actionState.state != ACTIONSTATE_FREEKICK_WAIT) return;
  FreeKickWaitScratch* s = FREEKICK_WAIT_scratch(p);
  if (s->decided) return;
  s->passTarget = along(ball(), AIMATH_lerpClamped(480.0f, 2880.0f, power), s->view.aimHeading);
  s->passTarget.y = 0.0f;
  s->power = power;
  s->decided = 1;
  s->kickKind = FREEKICK_WAIT_LOFTED;
  // Power sets the height as well as the length: half power uses an apex of 240 at a corner and
  // 256 at a free kick, and the flight time follows from it.
  const float apex = AIMATH_lerpClamped(128.0f, g_aiEngine.gameState == AI_GS_CORNER ? 352.0f : 384.0f, power);
  s->flightTicks = static_cast<int32_t>(BALL_flightTimeOverApex(ball().y, apex, s->passTarget.y));
  s->spin = AiPlayer::GetPreferredFoot(p) == 1 ? -kLoftedSpin : kLoftedSpin;
}

void FREEKICK_WAIT_chooseDriven(AiPlayer* p, float power) {
  if (p == nullptr || p->actionState.state != ACTIONSTATE_FREEKICK_WAIT) return;
  FreeKickWaitScratch* s = FREEKICK_WAIT_scratch(p);
  if (s->decided) return;
  const bool corner = g_aiEngine.gameState == AI_GS_CORNER;
  // Must come before the target, which is laid along the aim. A driven ball has no spin for
  // launchCorner to cut, so its direction has to be settled here.
  if (corner) s->view.aimHeading = FREEKICK_WAIT_clampCornerAim(s->view.aimHeading, &ball());
  s->passTarget = along(ball(), AIMATH_lerpClamped(480.0f, 3360.0f, power), s->view.aimHeading);
  s->passTarget.y = 0.0f;
  s->power = power;
  s->decided = 1;
  s->kickKind = FREEKICK_WAIT_DRIVEN;
  const float apex = AIMATH_lerpClamped(80.0f, corner ? 224.0f : 272.0f, power);
  s->flightTicks = static_cast<int32_t>(BALL_flightTimeOverApex(ball().y, apex, s->passTarget.y));
  s->spin = 0.0f;
}

void FREEKICK_WAIT_chooseShort(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actionState.state != ACTIONSTATE_FREEKICK_WAIT) return;
  FreeKickWaitScratch* s = FREEKICK_WAIT_scratch(p);
  if (s->decided) return;
  const bool corner = FREEKICK_setPlayKind() == SETPLAY_CORNER;
  float direction = s->view.aimHeading;
  if (corner && !sideHasHumans(p)) {
    // The team-mate nearest the taker within twice the pitch's search distance.
    const float range = 2.0f * g_fieldGeometry.fixed432;
    float best = 0.0f;
    AiPlayer* mate = nullptr;
    for (int32_t i = 0; i < TEAM_countedPlayers(p->team); ++i) {
      AiPlayer* q = p->team->players[i];
      if (q == nullptr || q == p || q->actor == nullptr) continue;
      const float d = distXZ(*p->Position(), *q->Position());
      if (d <= range && (mate == nullptr || d < best)) {
        mate = q;
        best = d;
      }
    }
    if (mate != nullptr) direction = headingTo(*p->Position(), *mate->Position());
  }
  AiPlayer* receiver = nullptr;
  PassEvaluator* e = PassEvaluator::ForTeam(p->team->index);
  if (e != nullptr) {
    e->Begin(14, p, direction, 0.0f, 0);
    receiver = e->ChooseReceiver(nullptr);
  }
  // Remembers whose choice it was: ComputeTarget is asked only about a receiver the evaluator
  // chose itself, which also guarantees that e is not null there.
  const bool chosen = receiver != nullptr;
  if (receiver == nullptr) {
    // The fallback looks along the aim: the team-mate nearest the point 480 ahead of the ball.
    const Vec3 point = along(ball(), 480.0f, s->view.aimHeading);
    AiPlayer* mate = TEAM_findNearestPlayer(&point, p->team->index, 0, nullptr);
    // With nobody to pass to, the ball goes to a spot 960 from the taker and the receiver is
    // stored as -1.
    if (mate == nullptr || mate == p) {
      s->passTarget = along(*p->Position(), 960.0f, s->view.aimHeading);
      s->passTarget.y = 0.0f;
      s->flightTicks = BALL_timeForDistanceBetween(&ball(), &s->passTarget, 20.0f);
    } else {
      s->view.aimHeading = headingTo(ball(), *mate->Position());
      receiver = mate;
    }
  }
  if (receiver != nullptr) {
    if (corner || !chosen) {
      // A corner's short pass goes most of the way to the mate, who comes to meet it.
      float d = distXZ(ball(), *receiver->Position());
      // A distance of 600 becomes 408 and takes 31 ticks at 13 a tick; 432 is passed in full and
      // takes 33.
      if (d > 432.0f) d -= 192.0f;
      s->passTarget = along(ball(), d, headingTo(ball(), *receiver->Position()));
      s->passTarget.y = 0.0f;
      s->flightTicks = static_cast<int32_t>(d / 13.0f);
    } else {
      int32_t ticks = s->flightTicks;
      e->ComputeTarget(&s->passTarget, &ticks, nullptr, direction, 0);
      s->flightTicks = ticks;
    }
  }
  s->receiver = receiver != nullptr ? receiver->index : -1;
  s->decided = 1;
  s->kickKind = FREEKICK_WAIT_SHORT;
}

void FREEKICK_waitUpdate(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return;
  FreeKickWaitScratch* s = FREEKICK_WAIT_scratch(p);
  // A reference, so a phase set further down is seen by the tests below it; the end of the walk,
  // the start and a contact at tick 0 can thus fall in one update.
  PlayerActionState& st = p->actionState;
  // Repeated on each update until the walk is over, so that a side with humans gets control of its
  // taker even if he loses his controller meanwhile.
  if (st.phase <= kWalking && sideHasHumans(p) && p->controller == nullptr)
    CONTROL_giveToPlayer(p->team->restartControlCount, p);
  if (st.phase <= kAiming) playStandLoop(p);
  if (st.phase == kPlaced) {
    if (TEAM_hasRestartTaker(0) || TEAM_hasRestartTaker(1) || (g_aiEngine.matchFlags & AI_MF_RESTART_SETUP) != 0)
      return;
    MatchEventRecord r{};
    r.player = p;
    r.spot = ball();
    MATCHEVENT_fire(freeKickState() ? MEV_FREE_KICK_READY : MEV_CORNER_READY, &r);
    s->partnerAvailable = 0;
    setPhase(p, kAiming);
    return;
  }
  if (st.phase == kAiming) {
    const bool corner = FREEKICK_setPlayKind() == SETPLAY_CORNER;
    if (!corner && st.ticksInState == 1) s->partnerAvailable = SETPIECE_findLayoffPartner(p) != nullptr ? 1 : 0;
    // A human taker is told, for as long as it holds, that he can call a team-mate to lay the ball off.
    if (!corner && s->partnerAvailable && p->controller != nullptr) FREEKICK_refreshAimHelp(p);
    ACTION_facePoint(p, &ball());
    if (p->actor != nullptr)
      AiPlayer::SetDesiredSpeed(p, distXZ(*p->Position(), s->runUpPoint) >= kRunUpStop ? kRunUpSpeed : 0.0f);
    if (decide(p)) {
      // The kind is known now and its clip may have another contact distance and angle, so the
      // clip is picked first and the run-up laid out again from it.
      pickSequence(p);
      FREEKICK_WAIT_walkToRunUp(p);
      // Fired as the walk to the run-up point begins, not at its end.
      MATCHEVENT_fire(MEV_RUN_UP_REACHED, nullptr);
      setPhase(p, kWalking);
      return;
    }
    if (!corner && s->partnerAvailable) {
      // A human can call on any aiming tick; the computer draws once, on the first, since the tick
      // test stands before the draw.
      const bool quick = p->controller != nullptr ? AiPlayer::WasPadInput13Pressed(p)
                                                  : st.ticksInState == 1 && SIMRAND_range(0, 100) <= kQuickFreeKickChance;
      if (quick) FREEKICK_TAKER_enterQuick(p);
    }
    return;
  }
  if (st.phase == kWalking) {
    ACTION_facePoint(p, &ball());
    // He stays in this phase for at least 30 ticks, even if already there, and kicks from where he
    // is after 300 if he never arrives.
    if (st.ticksInState > 29 && (AiPlayer::GetDistanceToMoveTarget(p) <= kRunUpStop || st.ticksInState > 299)) {
      g_gameFlowFlags &= ~2;
      setPhase(p, kStarting);
    } else {
      return;
    }
  }
  if (st.phase == kStarting) {
    startKick(p);
    // The contact of a clip that meets the ball at once (or of a missing clip) is this tick.
  }
  if (st.phase == kContact) {
    if (st.ticksInState < s->contactTick) return;
    strike(p);
    setPhase(p, kAfter);
    return;
  }
  if (st.phase == kAfter) {
    if (Animation::MatchActor* a = ACTION_actor(p)) a->SetHeadTarget(&g_ballSim.livePos, false, 0.25f, 0.25f);
    // Without the clip (or an animated body) nothing calls the end: he plays on once it would be over.
    const Animation::Sequence* seq = CARRIER_sequence(s->kickSequence);
    const Animation::MatchActor* a = ACTION_actor(p);
    // The count restarted at the contact, so only the rest of the clip is waited for: an end at 60
    // and a contact at 20 give 40, and he leaves at tick 42 unless onKickAnimEnd has moved him
    // before.
    const int32_t end = seq != nullptr ? static_cast<int32_t>(Animation::SEQ_getEndTime(seq)) - s->contactTick : 0;
    if (a == nullptr || seq == nullptr || st.ticksInState > end + 1) {
      AiPlayer::SetMoveTarget(p, p->Position());
      AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, true, 0, 0);
    }
  }
}

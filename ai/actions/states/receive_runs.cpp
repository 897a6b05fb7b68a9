// The receiver's runs onto the ball: the run steered onto it and the prescribed runs to a trap.
#include "ai/actions/states/receive_runs.h"

#include <algorithm>
#include <cmath>

#include "ai/actions/instances/prescription.h"
#include "ai/actions/instances/targeting.h"
#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "animation/match_actor.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

// Starts a receiver's run onto the ball and lets the trap state adjust it while it plays.
// TRAP_startTargetedRun chooses between a prescribed receive and a steered run;
// TRAP_playTargetingRun builds the steered one from the body's pose, plays it, then enters TRAP.
// TRAP_createPrescribedRun plans and plays a run to a point but leaves the player's state to its
// caller. The TARGETING_ functions look the steered run up again on the body's actor, so no
// pointer to it is kept between ticks.
int32_t now() { return g_aiEngine.matchTick; }
float wrap(float a) { return ANGLE_wrap(a); }
float headingTo(const Vec3& a, const Vec3& b) { return MATH_atan2(b.x - a.x, b.z - a.z); }
float distXZ(const Vec3& a, const Vec3& b) { return MATH_sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z)); }

// Where the current kick is going: the ball where the prediction says it stops, at most 60 ticks on.
Vec3 kickTarget() {
  Vec3 at = g_ballSim.livePos;
  BALL_getFuturePos(60, true, &at);
  return at;
}

// The body's present pose: facing, movement heading, stride phase and speed.
PrescriptionPose bodyPose(const AiPlayer* p) {
  if (const Animation::MatchActor* a = ACTION_actor(p)) return {a->GetHeading(), a->GetMoveHeading(), a->movePhase, a->speed};
  return {p->actor->heading, PLAYER_bodyMoveHeading(p), 0.0f, PLAYER_bodySpeed(p)};
}

// Plays the run on the body; false (nothing played) without an animated body.
bool play(AiPlayer* p, const Animation::InstanceRef& run, float blend) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr) return false;
  a->Play(run, a->GetHeading(), blend, nullptr, nullptr, 0, 0, 0);
  return true;
}

// The bookkeeping every receive start shares once its run plays.
void startReceiving(AiPlayer* p, int32_t kind, int32_t phase) {
  // Entering TRAP comes first, so the values written below stand whatever the entry sets.
  TRAP_enterKeepingRun(p);
  BallCarrierState* s = CARRIER_state(p);
  // Ties the receive to the ball's present flight; a later touch starts a new flight with another
  // serial.
  s->touchSerial = g_ballSim.flightSerial;
  s->receiveKind = kind;
  s->contestingPlayer = -1;
  p->actionState.phase = phase;
}

}  // namespace

float TRAP_solveRunSpeed(float u, float d, float t) {
  // The negated test also catches a NaN time. The 8 returned on failure looks the same as a solved
  // speed of 8.
  if (!(t > 0.0f) || d < 0.0f) return 8.0f;
  // Speeding up (d above u t): d = e t - (e - u)^2 / 0.8 with e - u <= 0.4 t; slowing down: d = e t + (u -
  // e)^2 / 0.8 with u - e <= 0.4 t.
  const bool up = d >= u * t;
  // Both cases rearrange to e^2 - b e + c = 0. With u = 2, d = 35, t = 10: 35 >= 20, so b = 12, c
  // = 32, disc = 16 and e = 4.
  const float b = up ? 2.0f * u + 0.8f * t : 2.0f * u - 0.8f * t;
  const float c = up ? u * u + 0.8f * d : u * u - 0.8f * d;
  const float disc = b * b - 4.0f * c;
  // No real root means the distance is out of reach even with the speed changing all the way: d =
  // 41 in the example gives c = 36.8 and disc = -3.2.
  if (disc < 0.0f) return 8.0f;
  const float root = MATH_sqrt(disc);
  // The roots lie either side of u + 0.4 t (or u - 0.4 t), so the one nearer u is the speed
  // reachable within t.
  const float e = up ? (b - root) * 0.5f : (b + root) * 0.5f;
  if (std::fabs(e - u) > 0.4f * t + 0.001f || e < 0.0f || e > 9.0f) return 8.0f;
  return e;
}

float TRAP_createPrescribedRun(AiPlayer* p, const Vec3* point, float speed, float heading, float ticks) {
  if (p == nullptr || p->actor == nullptr || point == nullptr || ACTION_actor(p) == nullptr) return -1.0f;
  const PrescriptionPose from = bodyPose(p);
  // He arrives moving the way he faces, at the stride phase he starts with.
  const PrescriptionPose to{heading, heading, from.phase, speed};
  const Vec3& at = p->actor->position;
  Animation::InstanceRef run;
  if (!Animation::SEQ_makeInstance<PlayerPrescription>(&run, ACTION_moveGroupOf(p->phaseMoveGroup), Animation::g_globalSequenceBank, p))
    return -1.0f;
  PlayerPrescription* plan = static_cast<PlayerPrescription*>(run.Get());
  // An unsolvable plan is never played.
  if (!plan->Plan(from, to, distXZ(at, *point), headingTo(at, *point), ticks, 0)) return -1.0f;
  play(p, run, 6.0f);
  return plan->totalTime;
}

bool TRAP_playTargetingRun(AiPlayer* p, int32_t targetTick, const Animation::SequenceInstance* from) {
  if (p == nullptr || p->actor == nullptr || ACTION_actor(p) == nullptr) return false;
  const PrescriptionPose pose = bodyPose(p);
  // The movement heading is passed relative to the facing: facing 0.9 and moving along 0.1 gives a
  // turn of 0.2.
  float speed = pose.speed, turn = wrap(pose.moveHeading - pose.facing), phase = pose.phase;
  if (from != nullptr && from->Kind() == 6) {
    speed = from->Speed();
    turn = wrap(from->MoveDirection() - from->GetHeading());
    phase = from->Phase();
  }
  Animation::InstanceRef run;
  if (!Animation::SEQ_makeInstance<PlayerTargeting>(&run, p, speed, turn, phase, 0u, targetTick)) return false;
  play(p, run, 6.0f);
  // Follows play, because the entry to TRAP carries on the run the body already has.
  startReceiving(p, 1, 0);
  static_cast<PlayerTargeting*>(run.Get())->sprint = CARRIER_state(p)->sprintOn;
  return true;
}

void TRAP_startTargetedRun(AiPlayer* p, int32_t ticks) {
  if (p == nullptr || p->actor == nullptr) return;
  // Turns a duration into an absolute match tick: 30 ticks asked at tick 500 gives 530. Zero
  // leaves the meeting time open.
  const int32_t fixed = ticks > 0 ? now() + ticks : 0;
  const Vec3& ball = g_ballSim.livePos;
  const bool onPassLine = BALL_getFlightKickType() == 2 &&
                          std::fabs(wrap(headingTo(ball, *p->Position()) - headingTo(ball, kickTarget()))) < 1.0f / 24.0f;
  // On the pass line the prescribed receive isn't even tried. It takes the relative ticks, unlike
  // the steered run below.
  if (!onPassLine && TRAP_startReceive(p, ticks, 0)) return;
  TRAP_playTargetingRun(p, fixed, nullptr);
}

namespace {

// Null for a missing player, a body without an actor or another kind of animation; the setters
// below then do nothing.
PlayerTargeting* runOf(AiPlayer* p) {
  Animation::MatchActor* a = p != nullptr ? ACTION_actor(p) : nullptr;
  return a != nullptr ? TARGETING_asInstance(a->Pending().Get()) : nullptr;
}

}  // namespace

bool TARGETING_getPlan(AiPlayer* p, Vec3* target, float* ticks, bool* scheduleInBlock, bool* fixedTick) {
  PlayerTargeting* r = runOf(p);
  // The outputs are left untouched on failure, so callers must check the result before reading
  // them.
  if (r == nullptr) return false;
  if (target != nullptr) *target = r->target;
  if (ticks != nullptr) *ticks = r->timeToTarget;
  if (scheduleInBlock != nullptr) *scheduleInBlock = r->scheduleInBlock != 0;
  if (fixedTick != nullptr) *fixedTick = r->targetTick > 0.0f;
  return true;
}

void TARGETING_dropFixedTick(AiPlayer* p) {
  // Zero is the same "no fixed tick" mark that TARGETING_getPlan tests for.
  if (PlayerTargeting* r = runOf(p)) r->targetTick = 0.0f;
}

void TARGETING_setSpeed(AiPlayer* p, float speed) {
  if (PlayerTargeting* r = runOf(p)) r->SetSpeed(speed);
}

void TARGETING_setSprint(AiPlayer* p, bool on) {
  if (PlayerTargeting* r = runOf(p)) r->sprint = on ? 1 : 0;
}

void TARGETING_faceBall(AiPlayer* p) {
  if (PlayerTargeting* r = runOf(p)) r->FaceBall();
}

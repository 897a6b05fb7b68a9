// The receiver's runs onto the ball: the run steered onto it and the prescribed runs to a trap.
#include "ai/actions/states/receive_runs.h"

#include <algorithm>
#include <cmath>

#include "ai/actions/instances/prescription.h"
#include "ai/actions/instances/targeting.h"
#include "ai/actions/interface.h"
#include "ai/actions/moves/trap_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "animation/match_actor.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

int32_t now() { return g_aiEngine.matchTick; }
float wrap(float a) { return ANGLE_wrap(a); }
float headingTo(const Vec3& a, const Vec3& b) { return MATH_atan2(b.x - a.x, b.z - a.z); }
float distXZ(const Vec3& a, const Vec3& b) { return MATH_sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z)); }

// The player's own running group (the body may be walking with another).
Animation::MoveGroupSequence* groupOf(const AiPlayer* p) {
  Animation::Sequence* s = ACTION_groupOf(p->phaseMoveGroup);
  return s != nullptr && s->GetKind() == 6 ? static_cast<Animation::MoveGroupSequence*>(s) : nullptr;
}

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
  AiPlayer::EnterTrap(p);
  BallCarrierState* s = CARRIER_state(p);
  s->touchSerial = g_ballSim.flightSerial;
  s->receiveKind = kind;
  s->contestingPlayer = -1;
  p->actionState.phase = phase;
}

}  // namespace

float TRAP_solveRunSpeed(float u, float d, float t) {
  if (!(t > 0.0f) || d < 0.0f) return 8.0f;
  // Speeding up (d above u t): d = e t - (e - u)^2 / 0.8 with e - u <= 0.4 t; slowing down: d = e t + (u -
  // e)^2 / 0.8 with u - e <= 0.4 t.
  const bool up = d >= u * t;
  const float b = up ? 2.0f * u + 0.8f * t : 2.0f * u - 0.8f * t;
  const float c = up ? u * u + 0.8f * d : u * u - 0.8f * d;
  const float disc = b * b - 4.0f * c;
  if (disc < 0.0f) return 8.0f;
  const float root = MATH_sqrt(disc);
  const float e = up ? (b - root) * 0.5f : (b + root) * 0.5f;
  if (std::fabs(e - u) > 0.4f * t + 0.001f || e < 0.0f || e > 9.0f) return 8.0f;
  return e;
}

bool TRAP_createPrescribedRun(AiPlayer* p, const Vec3* point, float speed, float heading, float time,
                              Animation::InstanceRef* out, float* outTime) {
  out->Reset();
  if (p == nullptr || p->actor == nullptr || point == nullptr) return false;
  const PrescriptionPose from = bodyPose(p);
  const PrescriptionPose to{heading, heading, from.phase, speed};
  const Vec3& at = p->actor->position;
  if (!Animation::SEQ_makeInstance<PlayerPrescription>(out, groupOf(p), Animation::g_globalSequenceBank, p))
    return false;
  PlayerPrescription* run = static_cast<PlayerPrescription*>(out->Get());
  if (!run->Plan(from, to, distXZ(at, *point), headingTo(at, *point), time, 0)) {
    out->Reset();  // an unsolvable plan is never played
    return false;
  }
  if (outTime != nullptr) *outTime = run->totalTime;
  return true;
}

bool TRAP_playTargetingRun(AiPlayer* p, int32_t targetTick, const Animation::SequenceInstance* from) {
  if (p == nullptr || p->actor == nullptr || ACTION_actor(p) == nullptr) return false;
  const PrescriptionPose pose = bodyPose(p);
  float speed = pose.speed, turn = wrap(pose.moveHeading - pose.facing), phase = pose.phase;
  if (from != nullptr && from->Kind() == 6) {
    speed = from->Speed();
    turn = wrap(from->MoveDirection() - from->GetHeading());
    phase = from->Phase();
  }
  Animation::InstanceRef run;
  if (!Animation::SEQ_makeInstance<PlayerTargeting>(&run, p, speed, turn, phase, 0u, targetTick)) return false;
  play(p, run, 6.0f);
  startReceiving(p, 1, 0);
  static_cast<PlayerTargeting*>(run.Get())->sprint = CARRIER_state(p)->sprintOn;
  return true;
}

bool TRAP_startTargetedRun(AiPlayer* p, int32_t ticks) {
  if (p == nullptr || p->actor == nullptr) return false;
  const int32_t fixed = ticks > 0 ? now() + ticks : 0;
  const Vec3& ball = g_ballSim.livePos;
  const bool onPassLine = BALL_getFlightKickType() == 2 &&
                          std::fabs(wrap(headingTo(ball, *p->Position()) - headingTo(ball, kickTarget()))) < 1.0f / 24.0f;
  if (!onPassLine && TRAP_startReceive(p, ticks, 0)) return true;
  return TRAP_playTargetingRun(p, fixed, nullptr);
}

bool TRAP_startReceive(AiPlayer* p, int32_t ticks, int32_t start) {
  if (p == nullptr || p->actor == nullptr) return false;
  if (ticks > 0) {
    Vec3 b{};
    BALL_getFuturePos(ticks, true, &b);
    if (distXZ(*p->Position(), b) / static_cast<float>(ticks) > 4.5f) return TRAP_startGroundReceive(p, ticks, start);
  }
  return TRAP_startAerialReceive(p, ticks, start) || TRAP_startGroundReceive(p, ticks, start);
}

bool TRAP_startAerialReceive(AiPlayer* p, int32_t ticks, int32_t) {
  if (p == nullptr || p->actor == nullptr || ticks <= 0) return false;
  if (g_ballSim.livePos.y >= 80.0f || BALL_getPeakHeight() >= 80.0f) return false;
  const ContactMove& trap = g_trapMoves[TM_0SP_FOOT];
  if (trap.sequence == nullptr || trap.contactEvent == nullptr) return false;
  Vec3 b{};
  if (BALL_getFuturePos(ticks, true, &b) == 0) return false;  // the prediction does not reach that tick
  const float h = headingTo(b, g_ballSim.livePos);
  Vec3 root{};
  MATH_pointAtHeading(&b, -static_cast<float>(trap.contactEvent->ContactX()), h + trap.contactEvent->ContactY(), &root);
  root.y = 0.0f;
  const int32_t frame = trap.contactEvent->tick;
  int32_t available = ticks - frame;
  if (FIELD_inTeamPenaltyArea(p->team != nullptr ? p->team->side : 0, &b, 0.0f)) available -= 4;
  Animation::InstanceRef run;
  float runTime = 0.0f;
  if (!TRAP_createPrescribedRun(p, &root, 2.0f, h, 0.0f, &run, &runTime)) return false;
  if (runTime - 1.0f > static_cast<float>(available) || !play(p, run, 6.0f)) return false;
  startReceiving(p, 2, 1);
  BallCarrierState* s = CARRIER_state(p);
  s->moveContactTick = now() - frame + ticks;
  s->prescribedRunEndTick = now() + static_cast<int32_t>(runTime);
  s->prescribedRunMove = CARRIER_sequenceRef(trap.sequence);
  BALL_scheduleTouch(p, now() + ticks, &b);
  return true;
}

bool TRAP_startGroundReceive(AiPlayer* p, int32_t ticks, int32_t) {
  if (p == nullptr || p->actor == nullptr || ticks <= 0) return false;
  Vec3 b{};
  BALL_getFuturePos(ticks, true, &b);
  if (b.y > 8.0f) return false;
  const Vec3& at = *p->Position();
  const float dist = distXZ(at, b);
  const float e = TRAP_solveRunSpeed(PLAYER_bodySpeed(p), dist, static_cast<float>(ticks));
  if (BALL_getFlightKickType() != 2) {
    // A ball coming head-on is met by a trap, not run at.
    const Vec3 t = kickTarget();
    if (std::fabs(wrap(headingTo(b, t) - headingTo(at, t))) > 0.4722f) return false;
  }
  float lead = 90.0f;
  int32_t leadTicks = 8;
  if (e <= 8.0f) {
    lead = 45.0f + 15.0f * std::clamp((e - 3.0f) / 4.0f, 0.0f, 1.0f);
    leadTicks = 5;
  }
  const float h = headingTo(at, b);
  const Vec3 point{at.x + MATH_sin(h) * (dist - lead), 0.0f, at.z + MATH_cos(h) * (dist - lead)};
  Animation::InstanceRef run;
  if (!TRAP_createPrescribedRun(p, &point, e, h, static_cast<float>(ticks - leadTicks), &run, nullptr)) return false;
  if (!play(p, run, 6.0f)) return false;
  startReceiving(p, 3, 6);
  CARRIER_state(p)->moveContactTick = now() + ticks - leadTicks;
  BALL_scheduleTouch(p, now() + ticks, &b);
  return true;
}

/*
 * Steers a running or walking body tick by tick, in gradual steps or by starting a one-shot clip
 * for a sharp turn or a change of speed. A wanted heading and speed come from the controller or
 * the caller; PRESS_applySteering copies the playing move group's motion into a MoveSteerState,
 * lets the run, strafe or walk steerer change it, writes it back and plays the clip if one was
 * picked. The turn records must first be bound from the global sequence bank, otherwise no turn
 * clip is found. Input slots link the two halves: reading feeds the stick filter that the steerers
 * consult, so it must come first in a tick. Angles are in turns, so 0.125 is 45 degrees.
 */
#include "ai/actions/moves/turn_moves.h"

#include <cmath>

#include "ai/defence/interface.h"
#include "ai/team/interface.h"
#include "ai/actions/moves/sequence_data.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/idle_walk.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/move_group.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

using Animation::Sequence;

// Each record holds a pointer found in the global bank, so the records must be bound again
// whenever that bank is replaced.
TurnMoveRecord g_turnMoveRecords[TURNREC_COUNT];
// Paired with the records by position. The strafing records are reached as TURNREC_STRAFE_FWD plus
// the result of PRESS_moveStyle, so their order must follow that function's 0 to 3.
const char* const g_turnMoveNames[TURNREC_COUNT] = {
    "0SP_FWD_TURN",        "7SP_FWD_TURN",       "9SP_FWD_TURN",        "0SP_STRAFE_TURN",
    "5SP_STRAFE_FWD_TURN", "5SP_STRAFE_BP_TURN", "5SP_STRAFE_SSL_TURN", "5SP_STRAFE_SSR_TURN",
};

namespace {

// 67.5 degrees: a sharper change of heading asks for a turn clip, a smaller one is made by gradual
// steering.
constexpr float kClipTurn = 0.1875f;
constexpr float kFacingStep = 0.0222222f;
// 3.5 degrees a tick, so a turn of 67.5 degrees without a clip takes about 20 ticks.
constexpr float kRunTurnRate = 3.5f / 360.0f;
constexpr float kSnap = 0.125f;

PressInput g_pressInputs[2 * TEAM_PLAYERS];

float wrap(float a) { return ANGLE_wrap(a); }
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// a turned towards b by at most step, along the shorter arc.
float approachAngle(float a, float b, float step) { return wrap(a + clampf(wrap(b - a), -step, step)); }
// Nearest multiple of step: 0.2 with step 0.125 is 1.6 steps, rounds to 2 and gives 0.25.
float snapTo(float a, float step) { return wrap(std::round(a / step) * step); }

// False also for a player without an input slot. The filter is as fresh as the last
// PRESS_readDirection.
bool stickSettled(const AiPlayer* p) {
  const PressInput* in = PRESS_inputOf(p);
  return in != nullptr && in->filter.IsStable();
}

// The lean follows the turn still to make: against its side, faster when it must change sign (and
// then the heading waits). Answers whether the heading may turn this tick.
bool steerLean(MoveSteerState* s, float turn, float target, float rate, float flipRate, float backRate) {
  // Within 3.6 degrees the run counts as straight and the lean decays to zero; the clamped step
  // cannot overshoot.
  if (std::fabs(turn) <= 0.01f) {
    s->lean = approachAngle(s->lean, 0.0f, backRate);
    return true;
  }
  const float want = turn >= 0.0f ? -target : target;
  // A negative product means the lean is still on the wrong side. From 0.022 towards -0.022 at
  // 0.005 a tick it takes five ticks to pass zero, and the heading stands still for those five. A
  // lean of exactly zero does not wait.
  if (s->lean * want < 0.0f) {
    s->lean = s->lean + clampf(want - s->lean, -flipRate, flipRate);
    return false;
  }
  s->lean = s->lean + clampf(want - s->lean, -rate, rate);
  return true;
}

}  // namespace

// The record is emptied first, so a missing bank or name leaves a null group, for which
// TURN_pickClip answers null.
void TURN_bindMoveGroup(const char* name, TurnMoveRecord* out) {
  *out = TurnMoveRecord{};
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  Sequence* g = bank != nullptr ? bank->FindByName(name) : nullptr;
  if (g == nullptr) return;
  out->group = g;
  out->endValue = g->motion.endHeading;
  const Sequence* first = nullptr;
  // Just the first member is read: its start speed and offset stand for the whole group, so the
  // members are expected to begin alike.
  if (g->GetKind() == 7) {
    const auto* grp = static_cast<const Animation::SequenceGroup*>(g);
    if (grp->memberCount > 0) first = grp->members[0];
  }
  if (first == nullptr) return;
  if (const auto* m = Animation::AsMoveGroupTarget(first->GetMotionData())) {
    out->startSpeed = m->StartSpeed();
    // The offset is the angle between the clip's own heading and its first movement. A clip that
    // starts from standing has no movement to line up with, so it gets 0.
    out->startMoveTurn = m->StartSpeed() > 0.0f ? m->HeadingOffset() : 0.0f;
  }
}

void TURN_initMoveGroups() {
  for (int32_t i = 0; i < TURNREC_COUNT; ++i) TURN_bindMoveGroup(g_turnMoveNames[i], &g_turnMoveRecords[i]);
}

// The turn comes in relative to the travel direction; adding startMoveTurn restates it relative to
// the clip's own heading, which is what the variants are compared by.
Sequence* TURN_pickClip(const TurnMoveRecord* record, float turn, float phase, int32_t mask) {
  if (record == nullptr || record->group == nullptr) return nullptr;
  return SEQ_pickVariantByHeading(record->group, wrap(turn + record->startMoveTurn), phase, mask, nullptr, 0.0f);
}

// One tick of running towards heading a at speed x, with the facing following the travel
// direction. The state is updated even when a clip is chosen; true means outClip should start at
// outHeading.
bool PRESS_steerRunState(AiPlayer* p, MoveSteerState* s, float a, float x, bool snap, Sequence** outClip,
                         float* outHeading, int32_t mask) {
  *outClip = nullptr;
  const float u = s->speed, m = s->moveHeading, f = s->facing;
  x = std::fmin(x, AiPlayer::GetSpeedFactor(p));
  // A controlled player must hold the stick steady before a turn clip may start, so a stick
  // sweeping past a direction does not launch one. Players without a controller need not wait.
  const bool clipAllowed = p->controller == nullptr || stickSettled(p);
  const float down = kPressMarking.Get() == 1 ? -0.4f : -0.2f;
  // The change per tick is bounded both ways: from 7 with 0 wanted, the speed falls to 6.8, or to
  // 6.6 with the stronger braking.
  const float sp = u + clampf(x - u, down, MOVE_speedBlendFactor(u));
  const float facing = approachAngle(f, m, kFacingStep);
  bool headingFree = true;
  Sequence* clip = nullptr;
  // Below 2 the travel direction means little, so the turn is measured from the facing; above it,
  // from the travel direction.
  if (sp < 2.0f) {
    const float turn = wrap(a - facing);
    if (std::fabs(turn) > kClipTurn && clipAllowed)
      clip = TURN_pickClip(&g_turnMoveRecords[TURNREC_STAND_FWD], turn, s->phase, mask);
  } else if (std::fabs(wrap(a - m)) > kClipTurn) {
    // The forward turn clips suit a body facing within 45 degrees of its travel. Otherwise the
    // heading is held while the facing catches up by 8 degrees a tick.
    if (std::fabs(wrap(facing - m)) <= 0.125f) {
      if (clipAllowed && sp > 3.0f && sp < 8.0f)
        clip = TURN_pickClip(&g_turnMoveRecords[TURNREC_JOG_FWD], wrap(a - m), s->phase, mask);
      else if (clipAllowed && sp > 8.0f)
        clip = TURN_pickClip(&g_turnMoveRecords[TURNREC_SPRINT_FWD], wrap(a - m), s->phase, mask);
    } else {
      headingFree = false;
    }
  }
  // Snapping comes after the clip choice, so the clip is picked for the exact heading and just the
  // gradual steering is held to eighths.
  if (sp < 8.0f && snap) a = snapTo(a, kSnap);
  const float lean = sp > 8.0f ? 1.0f / 24.0f : kFacingStep;
  if (!steerLean(s, wrap(a - m), lean, 0.0025f, 0.005f, 0.004f)) headingFree = false;
  float heading = m;
  // Below speed 2 a step of a whole turn puts the heading on the wanted one at once. With a clip
  // chosen the heading stays, since the clip makes the turn.
  if (clip == nullptr && headingFree) heading = approachAngle(m, a, u < 2.0f ? 1.0f : kRunTurnRate);
  s->facing = facing;
  s->moveHeading = heading;
  s->speed = sp;
  if (clip == nullptr) return false;
  *outClip = clip;
  *outHeading = facing;
  return true;
}

// Null for a missing player or team and for an index outside the squad; callers must test it. Team
// 1's player 3 has slot TEAM_PLAYERS + 3.
PressInput* PRESS_inputOf(const AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->index < 0 || p->index >= TEAM_PLAYERS) return nullptr;
  return &g_pressInputs[(p->team->index & 1) * TEAM_PLAYERS + p->index];
}

void PRESS_resetInputs() {
  for (PressInput& in : g_pressInputs) {
    // Match ticks counted from 0 have a previous tick of at least -1, so -2 cannot pass for a
    // reading made one tick ago.
    in.lastInputTick = -2;
    in.snappedDirection = 0.0f;
    in.steadyCount = 0;
    in.steerHoldTick = 0;
    in.lastTurnHeading = 0.0f;
    in.turnHoldTick = 0;
    in.filter.Reset();
  }
}

// Turns a direction into a heading and a speed: 9.5 sprinting, otherwise 7, or 6 while steadyFlag
// is set and the direction has not yet been held long enough. Without a direction the body's own
// heading is kept at speed 0.
void PRESS_readDirection(AiPlayer* p, bool steadyFlag, bool hasDirection, float d, bool sprintHeld, float* outHeading,
                         float* outSpeed) {
  // A throwaway slot for players who have none, so the code below needs no null tests; its count
  // is lost on return.
  PressInput none{};
  none.filter.Reset();
  PressInput* in = PRESS_inputOf(p);
  if (in == nullptr) in = &none;
  const int32_t now = g_aiEngine.matchTick;
  if (hasDirection) {
    // The new direction is compared with the last one after snapping: 0.15 snaps to 0.125, so the
    // next reading counts if it lies within 0.061 of 0.125, about 0.064 to 0.186. A skipped tick
    // starts the count again.
    if (steadyFlag && in->lastInputTick == now - 1 && std::fabs(wrap(d - in->snappedDirection)) <= 0.0611111f)
      ++in->steadyCount;
    else
      in->steadyCount = 0;
    const int32_t needed = AiPlayer::GetDistanceToBall(p) > 480.0f ? 30 : 60;
    const bool steady = in->steadyCount > needed;
    // Kept for the next tick's comparison; the heading handed out is the exact one.
    in->snappedDirection = snapTo(d, kSnap);
    *outSpeed = sprintHeld ? 9.5f : steadyFlag && !steady ? 6.0f : 7.0f;
    *outHeading = d;
  } else {
    *outHeading = PLAYER_bodyMoveHeading(p);
    *outSpeed = 0.0f;
    in->steadyCount = 0;
  }
  // Fed without a direction too, then with the body's heading, so the filter sees every reading.
  in->filter.Update(*outHeading);
  in->lastInputTick = now;
}

void PRESS_readInput(AiPlayer* p, bool steadyFlag, float* outHeading, float* outSpeed) {
  float d = 0.0f;
  const bool has = p->controller != nullptr && CONTROLLER_getMoveDirection(p->controller, &d);
  const bool sprint = p->controller != nullptr && PAD_getButtonValue(p->controller, 11) != 0;
  PRESS_readDirection(p, steadyFlag, has, d, sprint, outHeading, outSpeed);
  // The order matters: the set-piece rule may change the heading, and the pitch check must look
  // along the changed one.
  PRESS_keepSetPieceDistance(p, outHeading, outSpeed);
  PRESS_keepInsidePitch(p, *outHeading, outSpeed);
}

void PRESS_keepSetPieceDistance(AiPlayer* p, float* heading, float* speed) {
  const int32_t gs = g_aiEngine.gameState;
  if ((gs != AI_GS_CORNER && gs != AI_GS_FREEKICK) || p->team == nullptr || p->actor == nullptr) return;
  // The side taking the restart may approach the spot; its opponents are kept away.
  if (p->team->index == g_aiEngine.restartTeam) return;
  const Vec3& spot = g_aiEngine.restartSpot;
  const float r = 576.0f;
  if (std::sqrt(MATH_distSqXZ(&p->actor->position, &spot)) >= r) return;
  const float toSpot = ANGLE_headingXZ(&p->actor->position, &spot);
  const float off = wrap(*heading - toSpot);
  // More than 135 degrees off the spot's direction leads away from it, so that movement is left
  // alone even inside the radius.
  if (std::fabs(off) > 0.375f) return;
  // Within 50 degrees of the spot the heading is kept; from there to 135 degrees it is turned to
  // 135 on the same side, so 0.2 off becomes 0.375 off. Both cases stop the player.
  if (std::fabs(off) > 0.1388889f) *heading = wrap(toSpot + (off < 0.0f ? -0.375f : 0.375f));
  *speed = 0.0f;
}

void PRESS_keepInsidePitch(AiPlayer* p, float heading, float* speed) {
  if (p->actor == nullptr) return;
  const FieldGeometry& f = g_fieldGeometry;
  const Vec3& at = p->actor->position;
  Vec3 ahead;
  MATH_pointAtHeading(&at, 160.0f, heading, &ahead);
  constexpr float kMargin = 32.0f;
  // Near a line, a heading stops the player if the point 160 units ahead lies farther out than he
  // does. Moving inwards stays possible, so he cannot get stuck at the edge.
  if (std::fabs(at.x) > f.halfWidth - kMargin && std::fabs(ahead.x) > std::fabs(at.x)) *speed = 0.0f;
  if (std::fabs(at.z) > f.halfLength - kMargin && std::fabs(ahead.z) > std::fabs(at.z)) *speed = 0.0f;
  // A player standing still at a throw-in, whether stopped above or given no input, is put back if
  // the clamp moves his position.
  if (g_aiEngine.gameState == AI_GS_THROWIN && *speed == 0.0f) {
    Vec3 inside = at;
    FIELD_clampToPitch(&inside);
    if (inside.x != at.x || inside.z != at.z) AiPlayer::PlaceAt(p, &inside);
  }
}

// 0 when the facing is within 45 degrees of the travel, 1 when more than 135 degrees off, else 2
// or 3 by side: facing 0.1 and travel 0.35 differ by -0.25, which gives 2.
int32_t PRESS_moveStyle(float facing, float moveHeading) {
  const float d = wrap(facing - moveHeading);
  if (std::fabs(d) > 0.375f) return 1;
  if (std::fabs(d) > 0.125f) return d < 0.0f ? 2 : 3;
  return 0;
}

// Steers with the facing held on target while the travel direction goes its own way. The lean is
// left alone unless the run steering takes over.
bool PRESS_steerStrafeState(AiPlayer* p, MoveSteerState* s, float a, float x, float target, bool snap,
                            Sequence** outClip, float* outHeading, int32_t mask) {
  *outClip = nullptr;
  const float u = s->speed, m = s->moveHeading;
  // Above 6, a wish to sprint or a gentle turn drops strafing for this tick; the facing then
  // follows the travel instead of target.
  if (u > 6.0f && (x > 8.0f || std::fabs(wrap(a - m)) <= kClipTurn))
    return PRESS_steerRunState(p, s, a, x, snap, outClip, outHeading, mask);
  x = std::fmin(x, AiPlayer::GetSpeedFactor(p));
  const bool clipAllowed = p->controller == nullptr || stickSettled(p);
  const float facing = approachAngle(s->facing, target, 1.0f / 36.0f);
  bool headingFree = true;
  Sequence* clip = nullptr;
  float clipHeading = facing;
  float sp = u;
  const float turn = std::fabs(wrap(a - m));
  if (u < 1.0f) {
    // A start from standing does not wait for the stick to settle, unlike the turn clips below.
    if (x > 1.0f)
      clip = TURN_pickClip(&g_turnMoveRecords[TURNREC_STAND_STRAFE], wrap(a - facing), s->phase, mask);
    else
      sp = u + clampf(x - u, -0.2f, MOVE_speedBlendFactor(u));
  } else if (turn > kClipTurn) {
    if (u > 3.0f && u < 6.1f && clipAllowed && std::fabs(wrap(facing - target)) <= 1.0f / 6.0f) {
      const TurnMoveRecord& r = g_turnMoveRecords[TURNREC_STRAFE_FWD + PRESS_moveStyle(facing, m)];
      clip = TURN_pickClip(&r, wrap(a - m), s->phase, mask);
      // Starts the clip turned back by its own offset, so that its first movement runs along m:
      // travel 0.25 with an offset of 0.25 starts at heading 0.
      clipHeading = wrap(m - r.startMoveTurn);
    }
    if (clip == nullptr) {
      // With no clip to play, the body brakes towards the speed the turn clips start from, or to a
      // stop when its speed limit is under 3 or it is already below 2. The heading waits
      // meanwhile; once below 1 it can be taken at once.
      const float want = s->speedLimit < 3.0f || u < 2.0f ? 0.0f : g_turnMoveRecords[TURNREC_STRAFE_FWD].startSpeed;
      sp = u + clampf(want - u, -0.2f, MOVE_speedBlendFactor(u));
      headingFree = false;
    }
  } else {
    sp = u + clampf(x - u, -0.2f, MOVE_speedBlendFactor(u));
  }
  if (sp < 8.0f && snap) a = snapTo(a, kSnap);
  float heading = m;
  if (clip == nullptr && headingFree) heading = approachAngle(m, a, u < 1.0f ? 1.0f : kRunTurnRate);
  s->facing = facing;
  // The heading waits for the player's steering hold.
  const PressInput* in = PRESS_inputOf(p);
  // Facing and speed still change during the hold.
  if (in == nullptr || g_aiEngine.matchTick >= in->steerHoldTick) s->moveHeading = heading;
  s->speed = sp;
  if (clip == nullptr) return false;
  *outClip = clip;
  *outHeading = clipHeading;
  return true;
}

// A clip for a controlled player going from about 7 to over 8, or from over 8 to under 7.5; null
// for anything else, and the speed then just blends.
Sequence* WALK_pickSpeedTransition(AiPlayer* p, float speed, float wanted) {
  if (p == nullptr || p->controller == nullptr || Animation::g_globalSequenceBank == nullptr) return nullptr;
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  const float toBall = AiPlayer::GetHeadingToBall(p);
  const float ballDistance = AiPlayer::GetDistanceToBall(p);
  if (speed > 6.8f && speed < 7.2f && wanted > 8.0f) {
    const float ballSpeed = std::sqrt(g_ballSim.velocity.x * g_ballSim.velocity.x + g_ballSim.velocity.z * g_ballSim.velocity.z);
    // The ball lies more than 120 degrees away from the attacking direction, near and moving fast.
    const bool aggressive = std::fabs(wrap(toBall - AiPlayer::GetHeadingToAttackGoal(p))) > 1.0f / 3.0f &&
                            ballDistance < 720.0f && ballSpeed > 5.0f;
    return bank->FindByName(aggressive ? "7SP_9_TRANSITION_AGGRESSIVE" : "7SP_9_TRANSITION");
  }
  if (speed > 8.0f && wanted < 7.5f) {
    const float facing = p->actor != nullptr ? p->actor->heading : 0.0f;
    // The slowing clip is kept for a close ball more than 120 degrees off the facing, and is
    // withheld after a recent intercept call.
    if (std::fabs(wrap(toBall - facing)) > 1.0f / 3.0f && ballDistance < 384.0f && !CHASE_isRecentInterceptCall(p))
      return bank->FindByName("9SP_7_TRANSITION");
  }
  return nullptr;
}

namespace {

Animation::MoveGroupInstance* playingInstance(AiPlayer* p) {
  Animation::MatchActor* a = ACTION_actor(p);
  Animation::SequenceInstance* i = a != nullptr ? a->Pending().Get() : nullptr;
  // By type: the run onto the ball answers the move-group kind too, but is no move-group instance.
  return i != nullptr && i->TypeId() == Animation::MoveGroupInstance::StaticTypeId()
             ? static_cast<Animation::MoveGroupInstance*>(i)
             : nullptr;
}

}  // namespace

// The walk has no turn clips, just speed transitions, so mask goes unused. The facing follows
// target separately from the travel direction.
bool WALK_steerState(AiPlayer* p, MoveSteerState* s, float a, float x, float target, bool snap, Sequence** outClip,
                     float* outHeading, int32_t mask) {
  (void)mask;
  *outClip = nullptr;
  const float u = s->speed, m = s->moveHeading;
  x = std::fmin(x, AiPlayer::GetSpeedFactor(p));
  const float moveRate = u < 2.0f ? 1.0f / 18.0f : 1.0f / 180.0f;
  // The walking deceleration and the walk mode are the idle script's: its speed change per tick, and a
  // walk step (to a point or a player) under way.
  float down = -0.1f;
  bool walking = false;
  if (p->actionState.state == ACTIONSTATE_IDLE_WALK) {
    const IdleScript* script = IDLEWALK_scriptOf(p);
    // Made negative whatever its sign in the script, since it is the lower bound of the clamp
    // below. A delta of 0 keeps the speed from falling.
    down = script->speedDelta < 0.0f ? script->speedDelta : -script->speedDelta;
    if (script->stepIndex >= 0 && script->stepIndex < script->stepCount) {
      const int32_t kind = script->steps[script->stepIndex].kind;
      walking = kind == IDLESTEP_WALK || kind == IDLESTEP_WALK_TO_PLAYER;
    }
  }
  const float facing = approachAngle(s->facing, target, walking ? 1.0f / 180.0f : 1.0f / 60.0f);
  const float sp = u + clampf(x - u, down, MOVE_speedBlendFactor(u));
  bool headingFree = true;
  Sequence* clip = nullptr;
  if (sp >= 2.0f) {
    const float turn = std::fabs(wrap(a - m));
    // At speed 2 or more, a turn beyond 60 degrees holds the heading; below 2 it goes on at 20
    // degrees a tick.
    if (turn <= 1.0f / 6.0f) {
      const Animation::MatchActor* body = ACTION_actor(p);
      const Animation::SequenceInstance* playing = body != nullptr ? body->Pending().Get() : nullptr;
      const bool canned = playing != nullptr && playing->Kind() == 1;
      // A transition must not cut into a canned clip, and the body must already run within 22
      // degrees of the wanted heading.
      if (!canned && turn < 0.0611111f) {
        clip = WALK_pickSpeedTransition(p, sp, x);
        if (clip != nullptr) clip = SEQ_pickCompatibleVariantByAngle(clip, s->phase);
      }
    } else {
      headingFree = false;
    }
  }
  if (sp < 8.0f && snap) a = snapTo(a, kSnap);
  if (!steerLean(s, wrap(a - m), 1.0f / 360.0f, 0.0025f, 0.005f, 0.004f)) headingFree = false;
  float heading = m;
  if (clip == nullptr && headingFree) heading = approachAngle(m, a, moveRate);
  s->facing = facing;
  s->moveHeading = heading;
  s->speed = sp;
  if (clip == nullptr) return false;
  *outClip = clip;
  *outHeading = facing;
  return true;
}

// Does nothing unless the body is playing a move group, so a canned clip under way is left to run.
void PRESS_applySteering(AiPlayer* p, float heading, float speed, bool snap, bool strafe, int32_t mask) {
  Animation::MatchActor* a = ACTION_actor(p);
  Animation::MoveGroupInstance* mg = playingInstance(p);
  if (a == nullptr || mg == nullptr) return;
  MoveSteerState s{};
  s.speed = mg->Speed();
  s.moveHeading = mg->MoveDirection();
  s.facing = mg->GetFacing();
  s.phase = mg->Phase();
  // The limit depends on the angle between facing and travel, and is taken before this tick's
  // steering changes either.
  s.speedLimit = mg->GetMaxSpeed(wrap(s.facing - s.moveHeading));
  s.lean = a->lean;
  Sequence* clip = nullptr;
  float clipHeading = 0.0f;
  const float target = a->faceBallInPlay ? AiPlayer::GetHeadingToBall(p) : a->facingTarget;
  bool chosen = false;
  // The idle walk goes first whatever strafe says, and faces its own target even when the body is
  // set to face the ball.
  if (p->actionState.state == ACTIONSTATE_IDLE_WALK)
    chosen = WALK_steerState(p, &s, heading, speed, a->facingTarget, snap, &clip, &clipHeading, mask);
  else if (strafe)
    chosen = PRESS_steerStrafeState(p, &s, heading, speed, target, snap, &clip, &clipHeading, mask);
  else
    chosen = PRESS_steerRunState(p, &s, heading, speed, snap, &clip, &clipHeading, mask);
  mg->SetFacing(s.facing);
  mg->SetTravelDirection(s.moveHeading);
  mg->SetSpeed(s.speed);
  a->lean = s.lean;
  a->leanHold = 1;
  a->skipSteering = 1;
  if (!chosen || clip == nullptr || clip->GetKind() != 1) return;
  // Remembered when a clip starts, so PLAYER_canBreakCannedTurn can tell a new wish from the one
  // already being carried out.
  if (PressInput* in = PRESS_inputOf(p)) in->lastTurnHeading = heading;
  a->PlayClip(clip, clipHeading, 1.0f, 0.0f, static_cast<float>(clip->motion.blendTicks), false, nullptr, nullptr, 0,
              clip->motion.blendCurve, 0);
}

// The engine's steering step is the pressing move's steering with strafing off and every turn clip
// allowed: a body playing a move group is always steered, by the walk's choices in IDLE_WALK and by the
// run's otherwise. The engine's flag only asks for the heading to be snapped to an eighth of a turn
// below sprinting speed; it is clear for idle walkers and for the first 150 ticks of a set-piece run
// that follows the foot on the ball at a free kick: they steer at the exact heading.
void MOVEGROUP_steer(AiPlayer* p, float heading, float speed, bool snap) {
  PRESS_applySteering(p, heading, speed, snap, false, -1);
}

// The whole tick of a controlled player: read the stick, limit the speed, set the body's target,
// then steer. steadyFlag also turns strafing on.
void PLAYER_humanMoveStep(AiPlayer* p, bool steadyFlag, int32_t mask) {
  if (p == nullptr || p->actor == nullptr) return;
  float heading = 0.0f, speed = 0.0f;
  PRESS_readInput(p, steadyFlag, &heading, &speed);
  const int32_t gs = g_aiEngine.gameState;
  if ((gs == AI_GS_FREEKICK || gs == AI_GS_GOALKICK) && speed > 5.0f) speed = 5.0f;
  // With no speed the target is the player's own position, so the body has nowhere to go.
  Vec3 target = p->actor->position;
  if (speed > 0.0f) MATH_pointAtHeading(&p->actor->position, 160.0f, heading, &target);
  target.y = 0.0f;
  BODY_setMoveTarget(p->actor, &target, 0);
  AiPlayer::SetDesiredSpeed(p, std::fmin(speed, p->actor->maxSpeed));
  PRESS_applySteering(p, heading, speed, true, steadyFlag, mask);
}

// Whether a canned turn may be left for a new heading. A true answer also starts a 50-tick hold,
// so ask just when ready to act on it.
bool PLAYER_canBreakCannedTurn(AiPlayer* p, float heading) {
  PressInput* in = PRESS_inputOf(p);
  Animation::MatchActor* a = ACTION_actor(p);
  if (in == nullptr || a == nullptr) return false;
  // The new heading must be at least 45 degrees from the one the last clip was started for.
  if (std::fabs(wrap(heading - in->lastTurnHeading)) < 0.125f || g_aiEngine.matchTick < in->turnHoldTick) return false;
  const Animation::SequenceInstance* playing = a->Pending().Get();
  const Sequence* clip = playing != nullptr && playing->Kind() == 1 ? playing->GetSequence() : nullptr;
  if (clip == nullptr) return false;
  const float time = playing->GetTime();
  for (int32_t i = 0; i < clip->eventCount; ++i) {
    const Animation::SequenceEvent& e = clip->events[i];
    // A type 8 event marks a span from its tick to its first value, both ends included: with 12
    // and 20, times 12 to 20 allow the break.
    if (e.type != 8 || time < static_cast<float>(e.tick) || time > static_cast<float>(e.Int(0))) continue;
    // Granted at tick 1000, the next break is refused through 1049 and possible from 1050.
    in->turnHoldTick = g_aiEngine.matchTick + 50;
    return true;
  }
  return false;
}

// SEQUENCE_NONE when something other than a move group is playing.
uint16_t MOVEGROUP_playing(AiPlayer* p) {
  const Animation::MoveGroupInstance* mg = playingInstance(p);
  const Sequence* g = mg != nullptr ? mg->GetSequence() : nullptr;
  return g != nullptr ? g->index : SEQUENCE_NONE;
}

void MOVEGROUP_switch(AiPlayer* p, uint16_t group, float blendTicks) {
  ACTION_playMoveGroup(p, ACTION_groupOf(group), blendTicks);
}

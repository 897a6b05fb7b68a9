/*
 * Runs a player's set-piece job as a small phase machine inside one action state.
 * SETPIECE_POSITION_enter fills the scratch from his restart slot and performs the first update
 * itself. From then on SETPIECE_positionUpdate settles his facing, lets the controller, the run
 * clock or the man he marks switch the phase, and hands over to that phase's step.
 * SETPIECE_syncRunStarts sets the tick that turns route walking into the final run, so it counts
 * for players already in the state. The view's kick serial, -1 from entry, decides which speeds
 * and exits apply.
 */
#include "ai/kicks/setpieces/setpiece_runs.h"

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/moves/turn_moves.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/strike.h"
#include "ai/defence/interface.h"
#include "ai/defence/jostle_instance.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/setpieces/corner.h"
#include "ai/team/brain.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_instance.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/determinism/random.h"
#include "match/players/players.h"
#include "match/setpieces/restart.h"

namespace {

constexpr float kArrived = 16.0f;         // a waypoint within this is reached
constexpr float kRunArrived = 32.0f;      // the final point within this ends the run
constexpr float kJostleStart = 32.0f;     // a marker this close to his still man jostles him
// Looser than kJostleStart, as kJostleBreak is looser than kJostleStill: a pair that drifts from
// 32 to 34 apart keeps jostling instead of starting and stopping on alternate ticks.
constexpr float kJostleKeep = 35.2f;
constexpr float kJostleStill = 1.0f;      // both slower than this to start a jostle
constexpr float kJostleBreak = 2.0f;      // either this fast ends it
constexpr float kMarkerReTarget = 32.0f;
constexpr float kMarkerStop = 48.0f;
constexpr float kArrivingReach = 240.0f;
constexpr float kPostGuardReach = 48.0f;
constexpr float kRouteSpeed = 4.0f;       // a waypoint that gives no speed is walked at this
constexpr int32_t kJobAfterArrival = 120; // ticks a runner keeps his job after arriving
constexpr int32_t kKickYoung = 20;        // flight ticks of a fresh kick the runners sprint at 5
constexpr int32_t kJustKicked = 29;
constexpr float kBackToSlotAcceleration = 0.4f;  // a layoff partner going back to his place

int32_t now() { return g_aiEngine.matchTick; }
int32_t stateOf(const AiPlayer* p) { return p->actionState.state; }
const Vec3& ballPos() { return g_ballSim.livePos; }
// Heading 0 points along +z and a quarter turn along +x: from (0, 0) to (10, 0) gives 0.25.
// along() uses the same convention, sine on x and cosine on z, so the two must change together.
float headingTo(const Vec3& a, const Vec3& b) { return MATH_atan2(b.x - a.x, b.z - a.z); }
float distXZ(const Vec3& a, const Vec3& b) { return MATH_sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z)); }
Vec3 along(const Vec3& from, float distance, float h) {
  return {from.x + MATH_sin(h) * distance, from.y, from.z + MATH_cos(h) * distance};
}

// The man is looked up afresh from his stored index on every update. Team indices are 0 and 1, so
// the exclusive or gives the other side.
AiPlayer* markedOf(const AiPlayer* p, const SetPieceRunScratch* s) {
  if (p->team == nullptr || s->markedOpponent < 0) return nullptr;
  return TEAM_getPlayer(p->team->index ^ 1, s->markedOpponent);
}

const SetPlayStep* routeOf(const AiPlayer* p) {
  const RestartStep* slot = RESTART_getPlayerSlot(p);
  return slot != nullptr ? slot->step : nullptr;
}

// Null for an index outside the route or a player without one. Callers rely on that and fall back
// to a default speed and no waiting.
const SetPlayKey* waypoint(const AiPlayer* p, int32_t i) {
  const SetPlayStep* r = routeOf(p);
  return r != nullptr && i >= 0 && i < r->keyCount ? &r->keys[i] : nullptr;
}

float waypointSpeed(const SetPlayKey* k) { return k != nullptr && k->b > 0.0f ? k->b : kRouteSpeed; }

// Restarting the tick count matters twice: routeStep measures the start delay with it, and
// positionUpdate reads a count of 0 as a fresh entry and returns to the route phase.
void setPhase(AiPlayer* p, int32_t phase) {
  p->actionState.phase = phase;
  p->actionState.ticksInState = 0;
}

void moveTo(AiPlayer* p, const Vec3& at, float speed) {
  if (p->actor == nullptr) return;
  Vec3 target = at;
  target.y = 0.0f;
  BODY_setMoveTarget(p->actor, &target, 1);
  AiPlayer::SetDesiredSpeed(p, speed);
}

void headFollowsBall(AiPlayer* p) {
  if (Animation::MatchActor* a = ACTION_actor(p)) a->SetHeadTarget(&g_ballSim.livePos, false, 0.25f, 0.25f);
}

void playOwnGroup(AiPlayer* p, float heading, float blend) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (a != nullptr) a->moveHeading = heading;
  ACTION_playMoveGroup(p, ACTION_groupOf(p->phaseMoveGroup), blend);
}

// The jostle is the instance the body plays: the body keeps only move-group instances of its own
// kind as its move group, never a jostle, so that reference would never show one.
bool bodyJostles(AiPlayer* p) {
  const Animation::SequenceInstance* i = ACTION_playing(p);
  return i != nullptr && i->TypeId() == JostleInstance::StaticTypeId();
}

// A false return leaves the body's animation as it was, so routeStep can try again on a later
// tick. The instance is built towards the man but played towards the ball.
bool startJostle(AiPlayer* p, AiPlayer* man) {
  Animation::MatchActor* a = ACTION_actor(p);
  Animation::Sequence* group = ACTION_groupOf(g_moveGroups.standJostle);
  // The kind test has to come before the static_cast to MoveGroupSequence further down.
  if (a == nullptr || group == nullptr || group->GetKind() != 6) return false;
  Animation::InstanceRef jostle;
  const float toBall = headingTo(*p->Position(), ballPos());
  const float toMan = headingTo(*p->Position(), *man->Position());
  if (!Animation::SEQ_makeInstance<JostleInstance>(&jostle, static_cast<Animation::MoveGroupSequence*>(group), 0, a,
                                                   toMan, 0.0f))
    return false;
  a->Play(jostle, toBall, 8.0f, nullptr, nullptr, 0, 0, 0);
  return true;
}

// The route starts over from where he stands: he holds at the route's holding point.
void resetRoute(AiPlayer* p, SetPieceRunScratch* s) {
  // With his own position as the target, routeStep finds him arrived at once and he stands still.
  s->moveTargetPoint = *p->Position();
  // Four keys give holding index 2. A route of one key gives -1 by both expressions, which the
  // next line lifts to 0.
  s->waypointIndex = s->lastWaypoint >= 0 ? s->lastWaypoint : s->waypointCount - 2;
  if (s->waypointIndex < 0) s->waypointIndex = 0;
  setPhase(p, SETPIECE_PHASE_ROUTE);
}

bool carriesBall(const AiPlayer* q) {
  return q != nullptr && (stateOf(q) == ACTIONSTATE_DRIBBLE || stateOf(q) == ACTIONSTATE_TRAP);
}

// Speed comes from the animation and direction from the body's move heading. A player without a
// body is treated as heading along +z.
Vec3 animVelocity(const AiPlayer* q) {
  const Animation::MatchActor* a = ACTION_actor(q);
  const float v = GetPlayerAnimValue(q);
  const float h = a != nullptr ? a->GetMoveHeading() : 0.0f;
  return {MATH_sin(h) * v, 0.0f, MATH_cos(h) * v};
}

// Needs a non-null man; the marking phases in positionUpdate leave for another phase first when he
// is missing.
void markMan(AiPlayer* p, AiPlayer* man) {
  const Vec3 mv = animVelocity(man), pv = animVelocity(p);
  const Vec3 r{mv.x - pv.x, 0.0f, mv.z - pv.z};
  const float marking = static_cast<float>(AiPlayer::GetAttribute(p, 10, false)) / 100.0f;
  const Vec3 target = SETPIECE_markTarget(man->Position(), &r, marking, p->team->side);
  headFollowsBall(p);
  if (p->actor == nullptr) return;
  // A new point within 32 of the current target is ignored, so small changes in the man's velocity
  // don't keep redirecting the marker.
  if (distXZ(target, p->actor->moveTarget) > kMarkerReTarget) BODY_setMoveTarget(p->actor, &target, 1);
  // Distance is measured to the target kept, not the one just computed. Outside 48 he runs 1.5
  // faster than his man, which lets him close a gap at any pace.
  const float speed = distXZ(*p->Position(), p->actor->moveTarget) <= kMarkerStop ? 0.0f : GetPlayerAnimValue(man) + 1.5f;
  AiPlayer::SetDesiredSpeed(p, speed);
  ACTION_facePoint(p, man->Position());
}

void routeStep(AiPlayer* p, SetPieceRunScratch* s, AiPlayer* man) {
  PlayerActionState& st = p->actionState;
  if (p->actor != nullptr) BODY_setMoveTarget(p->actor, &s->moveTargetPoint, 1);
  // The count runs from the last phase change, so a return to this phase serves the delay again
  // unless startDelay was cleared.
  if (st.ticksInState < s->startDelay) {
    AiPlayer::SetDesiredSpeed(p, 0.0f);
  } else if (distXZ(*p->Position(), s->moveTargetPoint) > kArrived) {
    // Only a point he is to wait at is approached to a stop; the others are run through.
    const SetPlayKey* k = waypoint(p, s->waypointIndex);
    if (p->actor != nullptr) BODY_setMoveTarget(p->actor, &s->moveTargetPoint, k != nullptr && k->c > 0 ? 1 : 0);
    AiPlayer::SetDesiredSpeed(p, waypointSpeed(k));
  } else {
    // Counts ticks spent within reach of the point. With a wait of 30 he stands for 29 ticks and
    // moves on at the 30th; with 0 he moves on at the first.
    s->waitCount += 1;
    const SetPlayKey* k = waypoint(p, s->waypointIndex);
    if (k != nullptr && s->waitCount < k->c) {
      moveTo(p, *p->Position(), 0.0f);
    } else if (s->waypointIndex + 1 < s->waypointCount && s->waypointIndex < s->lastWaypoint) {
      // The index stops at lastWaypoint, leaving the last key to runStep. With four keys it goes
      // 0, 1, 2 and holds, and key 3 is the final point. The first leg leads to the slot's
      // position with key 0's speed and wait, so key 1 is the first key position he walks to from
      // here.
      s->waypointIndex += 1;
      s->waitCount = 0;
      const SetPlayKey* next = waypoint(p, s->waypointIndex);
      if (next != nullptr) s->moveTargetPoint = next->position;
      s->moveTargetPoint.y = 0.0f;
      moveTo(p, s->moveTargetPoint, waypointSpeed(next));
    } else {
      moveTo(p, *p->Position(), 0.0f);
    }
  }
  headFollowsBall(p);
  // startJostle stands last in the condition because it already plays the animation when it
  // succeeds; the distance and speed tests must have passed by then.
  if (man != nullptr && man->actor != nullptr && distXZ(*p->Position(), *man->Position()) < kJostleStart &&
      GetPlayerAnimValue(p) < kJostleStill && GetPlayerAnimValue(man) < kJostleStill && startJostle(p, man))
    setPhase(p, SETPIECE_PHASE_JOSTLE);
}

void humanStep(AiPlayer* p, SetPieceRunScratch* s) {
  if (p->controller == nullptr) {
    // When the controller is taken away he holds where he was left instead of walking back along
    // the route.
    resetRoute(p, s);
    return;
  }
  PLAYER_humanMoveStep(p, false, 0);
  if (GetPlayerAnimValue(p) < 3.0f) ACTION_facePoint(p, &ballPos());
}

void runStep(AiPlayer* p, SetPieceRunScratch* s, AiPlayer* man) {
  // The clearance comes before the carrier and arrival checks, since a started contact move must
  // not be followed by new movement orders in the same tick.
  if (s->view.postGuard && SETPIECE_tryClearAtLine(p)) return;
  if (carriesBall(man)) {
    setPhase(p, SETPIECE_PHASE_MARK_CARRIER);
    return;
  }
  // The run may begin straight out of a jostle, because the run clock also interrupts that phase.
  // The jostle has to be replaced by his own move group before he can run.
  if (bodyJostles(p)) playOwnGroup(p, headingTo(*p->Position(), ballPos()), 10.0f);
  ACTION_facePoint(p, &s->view.finalPoint);
  headFollowsBall(p);
  if (distXZ(*p->Position(), s->view.finalPoint) <= kRunArrived) {
    // Starts the clock by which SETPIECE_keepPosition ends the job 120 ticks later.
    s->arrivalTick = now();
    setPhase(p, SETPIECE_PHASE_AFTER);
    return;
  }
  float speed = 7.0f;
  // While no kick is recorded he creeps at 2.0 to 2.9, drawn anew each tick. During the first 20
  // ticks of an untouched free kick he runs at 5, otherwise at 7.
  if (s->view.kickSerial == -1) speed = 2.0f + static_cast<float>(SIMRAND_get() % 10) / 10.0f;
  else if (SETPIECE_isFreeKickUntouched() && g_ballSim.flightAge < kKickYoung) speed = 5.0f;
  moveTo(p, s->view.finalPoint, speed);
}

void afterStep(AiPlayer* p, SetPieceRunScratch* s) {
  if (!SETPIECE_keepPosition(p)) {
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
    return;
  }
  if (s->view.postGuard && SETPIECE_tryClearAtLine(p)) return;
  if (FREEKICK_setPlayKind() != SETPLAY_CORNER) {
    // At a free kick he stands where his run ended, facing the ball.
    if (p->actor != nullptr) AiPlayer::SetDesiredSpeed(p, 0.0f);
    ACTION_facePoint(p, &ballPos());
    headFollowsBall(p);
    return;
  }
  if (now() > s->wanderRepickTick) {
    // The next choice falls 120 to 239 ticks ahead. The entry value of 0 makes the first one
    // happen straight away.
    s->wanderRepickTick = now() + 120 + SIMRAND_get() % 120;
    s->wanderSpeed = static_cast<float>(SIMRAND_get() % 100) * 0.02f + 1.0f;
    if (s->view.postGuard) {
      s->wanderTarget = *p->Position();
      // Draws a guard towards the middle of the goal: from x = 100 he drifts to 80 and keeps his
      // z.
      s->wanderTarget.x *= 0.8f;
    } else {
      const bool defends = s->isDefender != 0;
      // Defenders reverse their attacking direction, so both sides drift towards the goal under
      // attack.
      const float sign = AiPlayer::GetAttackDirSign(p) * (defends ? -1.0f : 1.0f);
      const Vec3 goal{0.0f, 0.0f, sign * g_fieldGeometry.halfLength};
      // Two to just under four yards: a draw of 150 gives (1.5 + 2) * 48 = 168.
      const float d = (static_cast<float>(SIMRAND_get() % 200) * 0.01f + 2.0f) * 48.0f;
      s->wanderTarget = along(*p->Position(), d, headingTo(*p->Position(), goal));
    }
    s->wanderTarget.y = 0.0f;
  }
  moveTo(p, s->wanderTarget, s->wanderSpeed);
  ACTION_facePoint(p, &ballPos());
  headFollowsBall(p);
}

}  // namespace

// Better marking means standing closer and looking further ahead: m = 0 gives 160 back and 20
// lead, 0.5 gives 128 and 35, 1 gives 96 and 50.
void SETPIECE_markOffsets(float m, float* back, float* lead) {
  *back = (1.0f - m) * 64.0f + 96.0f;
  *lead = m * 30.0f + 20.0f;
}

// The factor 0.8 on x shades the marker towards the middle of the pitch. With the man at (100,
// 1000), relative velocity (1, 2), marking 0.5 and side 1, the point is x = 80 + 35 = 115 and z =
// 1000 + 128 + 70 = 1198.
Vec3 SETPIECE_markTarget(const Vec3* man, const Vec3* r, float marking, int32_t markerSide) {
  float back = 0.0f, lead = 0.0f;
  SETPIECE_markOffsets(marking, &back, &lead);
  const float s = markerSide == 1 ? 1.0f : -1.0f;
  return {0.8f * man->x + lead * r->x, man->y, man->z + s * back + lead * r->z};
}

bool SETPIECE_notInOtherMoveGroup(AiPlayer* p) {
  const uint16_t playing = MOVEGROUP_playing(p);
  return playing == SEQUENCE_NONE || playing == g_moveGroups.markingCorner;
}

void SETPIECE_POSITION_enter(AiPlayer* p, int32_t postGuard) {
  if (p == nullptr || p->team == nullptr) return;
  // The state change must come before the scratch is filled, because it zeroes the work area.
  AiPlayer::SetActionState(p, ACTIONSTATE_SETPIECE_POSITION, false, postGuard, 0);
  SetPieceRunScratch* s = SETPIECE_runScratch(p);
  const RestartStep* slot = RESTART_getPlayerSlot(p);
  s->spot = slot != nullptr ? slot->position : *p->Position();
  s->facing = headingTo(*p->Position(), ballPos());
  AiPlayer* man = RESTART_getMarkedOpponent(p);
  s->markedOpponent = man != nullptr ? man->index : -1;
  s->view.kickSerial = -1;
  s->isDefender = p->team->index != g_aiEngine.restartTeam ? 1 : 0;
  const SetPlayStep* route = slot != nullptr ? slot->step : nullptr;
  s->routeWord = route != nullptr ? route->stepWord : 0;
  s->waypointCount = route != nullptr ? route->keyCount : 0;
  s->waypointIndex = 0;
  s->waitCount = 0;
  // The routines carry no holding index: the runner holds at the last but one point.
  s->lastWaypoint = s->waypointCount - 2;
  s->arrivalTick = 0;
  s->wanderRepickTick = 0;
  s->wanderTarget = {};
  s->view.postGuard = postGuard != 0 ? 1 : 0;
  // A positive waypoint count implies a route, which is what makes the dereference valid. Without
  // a route the run ends at the slot itself.
  s->view.finalPoint = s->waypointCount > 0 ? route->keys[s->waypointCount - 1].position : s->spot;
  s->view.finalPoint.y = 0.0f;
  s->view.runStartTick = 0;
  if (man != nullptr) {
    // A delay of 0 to 199 ticks, shared with the man so that the pair sets off together.
    s->startDelay = SIMRAND_get() % 200;
    // The man's scratch has this layout only while he is in this same state; in another state the
    // write would land in that state's data.
    if (stateOf(man) == ACTIONSTATE_SETPIECE_POSITION) SETPIECE_runScratch(man)->startDelay = s->startDelay;
    if (s->isDefender) ACTION_playMoveGroup(p, ACTION_groupOf(g_moveGroups.markingCorner), 4.0f);
  }
  if (!s->view.postGuard) {
    s->watchBall = static_cast<uint8_t>(SIMRAND_get() & 1);
  } else {
    // Overrides the delay drawn above, so a guard who also has a man goes to his post at once.
    s->startDelay = 0;
    s->watchBall = 0;
  }
  s->moveTargetPoint = s->spot;
  s->moveTargetPoint.y = 0.0f;
  // At a free kick he walks to his slot from where he is; in other game states he is put there
  // directly.
  if (g_aiEngine.gameState != AI_GS_FREEKICK) SETPIECE_placeAtSlot(p, &s->moveTargetPoint);
  SETPIECE_positionUpdate(p);
}

void SETPIECE_positionUpdate(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return;
  SetPieceRunScratch* s = SETPIECE_runScratch(p);
  PlayerActionState& st = p->actionState;
  p->setPieceByte = 1;
  // A layoff partner whose layoff is done walks back to his slot first.
  if (st.previousState == ACTIONSTATE_FREEKICK_FOOT_ON_BALL && g_aiEngine.gameState == AI_GS_FREEKICK) {
    RestartStep* slot = RESTART_getPlayerSlot(p);
    Vec3 at = slot != nullptr ? slot->position : s->spot;
    if (slot != nullptr) slot->position.y = 0.0f;
    at.y = 0.0f;
    if (p->actor != nullptr) p->actor->acceleration = kBackToSlotAcceleration;
    if (distXZ(*p->Position(), at) <= kArrived) {
      moveTo(p, at, 0.0f);
      // Overwriting the previous state ends the detour. Until then each update at a free kick
      // returns here and the phases don't run.
      st.previousState = ACTIONSTATE_SETPIECE_POSITION;
    } else {
      moveTo(p, at, 8.0f);
      if (st.ticksInState == 0 && MOVEGROUP_playing(p) != p->phaseMoveGroup)
        ACTION_playMoveGroup(p, ACTION_groupOf(p->phaseMoveGroup), 12.0f);
    }
    return;
  }
  AiPlayer* man = markedOf(p, s);
  const bool marking = man != nullptr && s->isDefender;
  if (!marking) {
    if (s->view.postGuard && s->isDefender) {
      // A point on the halfway line level with him, so he looks straight up the pitch whatever his
      // x is.
      const Vec3 point{p->Position()->x, 0.0f, 0.0f};
      ACTION_facePoint(p, &point);
    } else {
      ACTION_facePoint(p, &ballPos());
    }
  } else if (st.phase == SETPIECE_PHASE_ROUTE && !s->watchBall) {
    ACTION_facePoint(p, man->Position());
  } else {
    ACTION_facePoint(p, &ballPos());
  }
  // The order is a priority: a fresh entry, then a human controller, then the run clock, then a
  // human-controlled man. A due run therefore wins over marking a human.
  if (st.ticksInState == 0) {
    st.phase = SETPIECE_PHASE_ROUTE;
  } else if (p->controller != nullptr) {
    setPhase(p, SETPIECE_PHASE_HUMAN);
  } else if (s->view.runStartTick > 0 && now() >= s->view.runStartTick && st.phase < SETPIECE_PHASE_MARK_CARRIER) {
    // Marking a carrier and the time after arrival are numbered from MARK_CARRIER up, so the run
    // clock doesn't pull him back out of them. The run phase lies below it and is set again each
    // tick.
    setPhase(p, SETPIECE_PHASE_RUN);
  } else if (marking && man->controller != nullptr && stateOf(man) == ACTIONSTATE_SETPIECE_POSITION) {
    setPhase(p, SETPIECE_PHASE_MARK_HUMAN);
  }
  if (marking && st.phase == SETPIECE_PHASE_ROUTE && !SETPIECE_notInOtherMoveGroup(p))
    ACTION_playMoveGroup(p, ACTION_groupOf(g_moveGroups.markingCorner), 4.0f);
  // Applies while the ball's current flight is still the set piece's kick. The test for -1 keeps
  // two unset serials from matching. When the strike starts, the phase step must not give him
  // further orders.
  if (SETPIECE_getKickSerial() == g_ballSim.flightSerial && SETPIECE_getKickSerial() != -1 &&
      STRIKE_tryArrivingBall(p, kArrivingReach))
    return;
  switch (st.phase) {
    case SETPIECE_PHASE_ROUTE: routeStep(p, s, man); break;
    case SETPIECE_PHASE_HUMAN: humanStep(p, s); break;
    case SETPIECE_PHASE_MARK_HUMAN:
    case SETPIECE_PHASE_MARK_CARRIER:
      if (st.phase == SETPIECE_PHASE_MARK_HUMAN && (man == nullptr || man->controller == nullptr)) {
        resetRoute(p, s);
      } else if (st.phase == SETPIECE_PHASE_MARK_CARRIER && !carriesBall(man)) {
        // Losing the carrier counts as an arrival, so the same 120 ticks remain.
        s->arrivalTick = now();
        setPhase(p, SETPIECE_PHASE_AFTER);
      } else {
        markMan(p, man);
      }
      break;
    case SETPIECE_PHASE_JOSTLE:
      // Going back to the route phase restarts the tick count; without this he would stand through
      // his old start delay again.
      s->startDelay = 0;
      // The jostle lasts while the two stay close and neither breaks away.
      if (man == nullptr || distXZ(*p->Position(), *man->Position()) > kJostleKeep || GetPlayerAnimValue(p) >= kJostleBreak ||
          GetPlayerAnimValue(man) >= kJostleBreak) {
        playOwnGroup(p, headingTo(*p->Position(), ballPos()), 10.0f);
        setPhase(p, SETPIECE_PHASE_ROUTE);
      }
      break;
    case SETPIECE_PHASE_RUN: runStep(p, s, man); break;
    case SETPIECE_PHASE_AFTER: afterStep(p, s); break;
    default: break;
  }
  // The phase step may already have moved him to another state, hence the state test. A newer
  // flight than the recorded kick ends the job here, even in the middle of a run, unless
  // SETPIECE_keepPosition still holds it.
  if (stateOf(p) == ACTIONSTATE_SETPIECE_POSITION && s->view.kickSerial != -1 &&
      s->view.kickSerial != g_ballSim.flightSerial && !SETPIECE_keepPosition(p))
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
}

void SETPIECE_positionExit(AiPlayer* p) {
  if (p == nullptr || p->actor == nullptr) return;
  Animation::MatchActor* a = ACTION_actor(p);
  // A moving player gets his own move group so that a marking or jostling animation doesn't carry
  // into the next state; a standing one needs it only to end a jostle.
  if (a != nullptr && p->actor->desiredSpeed > 0.0f) ACTION_playMoveGroup(p, ACTION_groupOf(p->phaseMoveGroup), 10.0f);
  else if (bodyJostles(p)) playOwnGroup(p, headingTo(*p->Position(), ballPos()), 10.0f);
  AiPlayer::SetMoveTarget(p, p->Position());
}

bool SETPIECE_keepPosition(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return false;
  const SetPieceRunScratch* s = SETPIECE_runScratch(p);
  const BallSim& b = g_ballSim;
  if ((b.ballFlags & BALL_BF_HOLD) != 0 && b.holder != nullptr) return false;
  if (s->arrivalTick != 0 && now() - s->arrivalTick > kJobAfterArrival) return false;
  if (AIManager::IsPressingDefender(p)) return false;
  // The rest of the test looks at one goal for both sides, that of the team defending the set
  // piece.
  const int32_t defending = s->isDefender ? p->team->index : p->team->index ^ 1;
  const AiTeam* d = TEAM_get(defending);
  const float goalZ = (d != nullptr && d->side == 1 ? 1.0f : -1.0f) * g_fieldGeometry.halfLength;
  const FieldGeometry& f = g_fieldGeometry;
  // Beside the penalty area yet no further from the goal line than its depth, where a second cross
  // may come from.
  const bool ballWide = std::fabs(b.livePos.x) > f.penaltyAreaHalfWidth && std::fabs(goalZ - b.livePos.z) <= f.penaltyAreaDepth;
  const bool heldByD = b.holder != nullptr && b.holder->team != nullptr && b.holder->team->index == defending;
  const bool justKicked = s->view.kickSerial != -1 && b.flightAge <= kJustKicked;
  // An unrecorded kick satisfies both halves. After it, a central ball ends the job once the
  // flight is older than 29 ticks, while a wide one keeps it until the defending side holds the
  // ball. A post guard also stays for the first 29 ticks of a newer flight.
  return (s->view.postGuard || ballWide || s->view.kickSerial == -1 || b.flightSerial == s->view.kickSerial) &&
         ((ballWide && !heldByD) || s->view.kickSerial == -1 || justKicked);
}

bool SETPIECE_tryClearAtLine(AiPlayer* p) {
  const BallSim& b = g_ballSim;
  // A predicted goal is preferred over a predicted exit; a negative tick means there is none.
  const int32_t tick = b.ring.eventTick[BALL_EV_GOAL] >= 0 ? b.ring.eventTick[BALL_EV_GOAL] : b.ring.eventTick[BALL_EV_OUT];
  if (tick < 0) return false;
  Vec3 at{};
  if (!BALL_getPredictedAtTick(tick, &at, nullptr, nullptr)) return false;
  if (std::fabs(std::fabs(at.z) - g_fieldGeometry.halfLength) > kPostGuardReach) return false;  // a touch line
  if (std::fabs(at.x - p->Position()->x) > kPostGuardReach) return false;
  return CONTACT_pickBallContactMove(p, true, true, true);
}

void SETPIECE_syncRunStarts(int32_t delay) {
  AiPlayer* who = nullptr;
  int32_t touchTick = 0;
  Vec3 touchPoint{};
  const bool scheduled = BALL_getScheduledTouch(&who, &touchTick, &touchPoint);
  for (int32_t side = 0; side < 2; ++side) {
    AiTeam* t = TEAM_get(side);
    for (int32_t i = 0; t != nullptr && i < TEAM_countedPlayers(t); ++i) {
      AiPlayer* p = t->players[i];
      if (p == nullptr || stateOf(p) != ACTIONSTATE_SETPIECE_POSITION) continue;
      SetPieceRunScratch* s = SETPIECE_runScratch(p);
      const float d = distXZ(*p->Position(), s->view.finalPoint);
      const float h = headingTo(*p->Position(), s->view.finalPoint);
      // The speed of 7 matches runStep's full speed, and the estimate drifts if one changes alone.
      // At tick 1000, a run of 180 ticks and a delay of 200 give a start at 1020. A start already
      // past takes effect at the next update.
      const float ticks = s->isDefender ? CHASE_timeToReachFacing(p, d, h, 7.0f) : CHASE_timeToReach(p, d, h, 7.0f);
      if (scheduled) s->view.runStartTick = touchTick - SIMRAND_get() % 50 - 10;
      else s->view.runStartTick = now() - static_cast<int32_t>(ticks) + delay;
    }
  }
}

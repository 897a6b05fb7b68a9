/*
 * Drives one player through a phased run at a free kick, with the phase and tick count kept in his
 * action state and the plan kept in his scratch area. WALLCHARGER_start picks the clip variant,
 * the wall end and the spot, then runs the first update at once. WALLCHARGER_update dispatches on
 * the phase: going and waiting hold him near the spot until WALLCHARGER_onKick moves him on, then
 * kick starts the run and after decides when he returns to open play. Ball and wall positions are
 * read live from the shared ball and restart state.
 */
#include "ai/kicks/setpieces/wall_charger.h"

#include <algorithm>
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/wall.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/players.h"
#include "match/setpieces/restart.h"

Vec3 g_chargerSlot;

namespace {

using Animation::Sequence;

constexpr const char* kRun = "SP_WALL_BULLET_MAN";
constexpr const char* kStandLoop = "SP_FREE_KICK_STAND_LOOP";
constexpr float kMinRadius = 480.0f;
constexpr float kHalfChord = 40.0f;       // the spot lies an 80-unit chord past the wall end
constexpr float kAcceleration = 0.4f;
constexpr float kArrivedSq = 1239.04f;    // 35.2 squared
constexpr float kStoppedSpeed = 0.75f;
constexpr int32_t kLayoffWait = 7;        // a layoff's ball needs these ticks to get moving
constexpr int32_t kRunTicks = 100;
constexpr float kBlend = 6.0f;
constexpr float kStandBlend = 15.0f;

// The order matters: WALLCHARGER_update and WALLCHARGER_onKick treat any phase up to kPhaseWaiting
// as "not yet started on the ball".
enum : int32_t { kPhaseGoing = 0, kPhaseWaiting = 1, kPhaseKick = 2, kPhaseAfter = 3 };

const Vec3& ball() { return g_ballSim.livePos; }
const Vec3& centre() { return g_setPieceRestart.wall[1]; }
const Vec3& largerEnd() { return g_setPieceRestart.wall[2]; }
const Vec3& smallerEnd() { return g_setPieceRestart.wall[3]; }

Sequence* byName(const char* name) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  return bank != nullptr ? bank->FindByName(name) : nullptr;
}

Sequence* locomotion(const AiPlayer* p) { return ACTION_groupOf(p->actor->locomotionGroup); }

// False when there is no match actor or no current sequence, so a missing locomotion sequence is
// not mistaken for a match with an empty one.
bool playsLocomotion(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr && a->GetCurrentSequence() != nullptr && a->GetCurrentSequence() == locomotion(p);
}

// With a match actor only the wanted facing is set; without one the body's heading is written
// directly.
void faceHeading(AiPlayer* p, float heading) {
  if (Animation::MatchActor* a = ACTION_actor(p)) a->wantedFacing = heading;
  else p->actor->heading = heading;
}

void faceBall(AiPlayer* p) { faceHeading(p, ANGLE_headingXZ(p->Position(), &ball())); }

void moveTo(AiPlayer* p, const Vec3& at, float speed) {
  BODY_setMoveTarget(p->actor, &at, 1);
  p->actor->acceleration = kAcceleration;
  AiPlayer::SetDesiredSpeed(p, speed);
}

float bodySpeed(const AiPlayer* p) {
  if (const Animation::MatchActor* a = ACTION_actor(p)) return a->speed;
  const Vec3& v = p->actor->velocity;
  return std::sqrt(v.x * v.x + v.z * v.z);
}

// Returns him to locomotion when the run clip ends, but only if he is still in this action, since
// another state may have taken over his animation by then.
Animation::InstanceRef* onAnimEnd(Animation::InstanceRef* result, Animation::ActorAnim*, Animation::InstanceRef*, float*,
                                  float*, int32_t*, Animation::NextHandler*, void* object) {
  result->Reset();
  auto* p = static_cast<AiPlayer*>(object);
  if (p != nullptr && p->actionState.state == ACTIONSTATE_WALL_CHARGER) ACTION_playMoveGroup(p, locomotion(p), kBlend);
  return result;
}

void going(AiPlayer* p, WallChargerScratch* c) {
  PlayerActionState& s = p->actionState;
  c->chargerSpot.y = 0.0f;
  const float d = MATH_distSqXZ(p->Position(), &c->chargerSpot);
  if (d >= kArrivedSq) {
    // Limited to the first ticks so that the move group is not requested again on every tick of
    // the approach.
    if (s.ticksInState <= 1 && !playsLocomotion(p)) ACTION_playMoveGroup(p, locomotion(p), kBlend);
    // The limits are squared distances for 960, 480 and 48 units, and the last one that holds
    // wins: at 700 units d is 490000, which is under 921600 but not 230400, so the speed is 8.
    float speed = 9.5f;
    if (d < 921600.0f) speed = 8.0f;
    if (d < 230400.0f) speed = 7.0f;
    if (d < 2304.0f) speed = 1.0f;
    moveTo(p, c->chargerSpot, speed);
    // Within 144 units he turns to the ball while still moving; further out he faces the way he
    // travels.
    if (d < 20736.0f) faceBall(p);
    else if (const Animation::MatchActor* a = ACTION_actor(p)) faceHeading(p, a->GetMoveHeading());
    else faceHeading(p, ANGLE_headingXZ(p->Position(), &c->chargerSpot));
    return;
  }
  // Inside the arrival radius he brakes first and changes phase only on a tick when he is slow
  // enough, so the stand loop does not begin on a sliding body.
  moveTo(p, c->chargerSpot, 0.0f);
  faceBall(p);
  if (bodySpeed(p) >= kStoppedSpeed) return;
  // Where he actually stopped becomes the spot, at most 35.2 units from the planned one, so he is
  // not pulled back to correct the remainder.
  c->chargerSpot = *p->Position();
  c->chargerSpot.y = 0.0f;
  moveTo(p, c->chargerSpot, 0.0f);
  s.phase = kPhaseWaiting;
  s.ticksInState = 0;
}

void waiting(AiPlayer* p, const WallChargerScratch* c) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr) return;
  Sequence* loop = byName(kStandLoop);
  // Round the larger-X end the second variant of the loop is used, if there is one; otherwise the
  // base loop stays.
  if (loop != nullptr && c->side > 0 && loop->GetVariantCount() > 1) {
    if (Sequence* v = loop->GetVariant(1)) loop = v;
  }
  // The loop is started only when it is not already current, as this runs every tick and would
  // otherwise restart it.
  if (loop != nullptr && a->GetCurrentSequence() != loop)
    a->PlayClip(loop, ANGLE_headingXZ(p->Position(), &ball()), 1.0f, 0.0f, kStandBlend, false, nullptr, nullptr, 0, 0, 0);
  a->SetHeadTarget(&ball(), false, 0.25f, 0.25f);
}

void kick(AiPlayer* p, WallChargerScratch* c) {
  PlayerActionState& s = p->actionState;
  const AiPlayer* kicker = g_ballSim.kicker;
  // A kicker with his foot on the ball marks a layoff, which gets the run clip even when the
  // notice said kind 2.
  const bool layoff = kicker != nullptr && kicker->actionState.state == ACTIONSTATE_FREEKICK_FOOT_ON_BALL;
  Animation::MatchActor* a = ACTION_actor(p);
  Sequence* run = CARRIER_sequence(c->runSequence);
  if ((c->kickKind == 2 && !layoff) || a == nullptr || run == nullptr) {
    // A short pass is chased flat out; so is any kick when the run cannot be played.
    moveTo(p, ball(), 9.5f);
    faceBall(p);
    ACTION_playMoveGroup(p, locomotion(p), kBlend);
  } else {
    // Returning before the phase changes brings him back here each tick, counting from the zero
    // set by WALLCHARGER_onKick.
    if (layoff && s.ticksInState < kLayoffWait) return;
    faceBall(p);
    a->PlayClip(run, ANGLE_wrap(a->GetHeading() + c->runRootHeading), 1.0f, 0.0f, kBlend, c->runMirrored != 0,
                &onAnimEnd, p, 0, 0, 0);
  }
  s.phase = kPhaseAfter;
  s.ticksInState = 0;
}

// The tick count was reset when the run began, so the limit measures the run alone. A holder from
// his own team ends it early; an opponent on the ball does not.
void after(AiPlayer* p) {
  const AiPlayer* holder = g_ballSim.holder;
  if (p->actionState.ticksInState >= kRunTicks || (holder != nullptr && holder->team == p->team)) {
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, true, 0, 0);
    return;
  }
  const Animation::MatchActor* a = ACTION_actor(p);
  // While a clip plays, the move target is left alone; outside a clip he keeps following the
  // moving ball.
  if (a == nullptr || a->inClip == 0) {
    BODY_setMoveTarget(p->actor, &ball(), 1);
    faceBall(p);
  }
}

}  // namespace

WallChargerScratch* WALLCHARGER_view(AiPlayer* p) { return reinterpret_cast<WallChargerScratch*>(p->scratch); }
static_assert(sizeof(WallChargerScratch) <= ACTION_SCRATCH_BYTES, "the charger's view fits the work area");

int32_t WALLCHARGER_sideOf(const Vec3& b, const Vec3& w, const Vec3& g) {
  // The wall's own goal side, mirrored in the negative half: a wall in line with the goal is taken round
  // the end away from the goal side, and no side is left only at the wall's tolerance itself.
  return (b.z >= 0.0f ? 1 : -1) * WALL_goalSideOf(b, w, g);
}

int32_t WALLCHARGER_getSide() {
  const Vec3& b = ball();
  const Vec3 g{0.0f, 0.0f, b.z > 0.0f ? g_fieldGeometry.halfLength : -g_fieldGeometry.halfLength};
  return WALLCHARGER_sideOf(b, centre(), g);
}

void WALLCHARGER_targetPast(int32_t* side, Vec3* out) {
  if (*side == 0) *side = (SIMRAND_get() & 1) != 0 ? -1 : 1;
  // The minimum radius also keeps the asin argument at or below 40/480. At that radius the step is
  // 2 * asin(0.0833), about 0.167 radians or 0.0266 turns, so an end 0.03 turns from the centre's
  // direction gives a spot at about 0.0566.
  const float r = std::max(std::sqrt(MATH_distSqXZ(&ball(), &centre())), kMinRadius);
  const float a = 2.0f * std::asin(kHalfChord / r) / 6.2831853f;
  const Vec3& end = *side < 0 ? smallerEnd() : largerEnd();
  const float toEnd = ANGLE_headingXZ(&ball(), &end);
  // Past the end means away from the wall centre's direction, whichever goal the wall guards (a fixed
  // sign would put the spot inside the wall's span in one half of the pitch).
  const float away = ANGLE_wrap(toEnd - ANGLE_headingXZ(&ball(), &centre())) >= 0.0f ? a : -a;
  MATH_pointAtHeading(&ball(), r, ANGLE_wrap(toEnd + away), out);
  out->y = 0.0f;
}

void WALLCHARGER_chooseTarget(AiPlayer* p) {
  WallChargerScratch* c = WALLCHARGER_view(p);
  c->side = WALLCHARGER_getSide();
  WALLCHARGER_targetPast(&c->side, &c->chargerSpot);
  // Squared distance from the centre to the farther end, compared below with another squared
  // distance. The side is already -1 or +1 here because WALLCHARGER_targetPast writes its draw
  // back, so negating it really swaps ends; the second spot is not tested again.
  const float r2 = std::max(MATH_distSqXZ(&largerEnd(), &centre()), MATH_distSqXZ(&smallerEnd(), &centre()));
  if (MATH_distSqXZ(&c->chargerSpot, &centre()) < r2) {
    // The spot would be on the wall: round the other end.
    c->side = -c->side;
    WALLCHARGER_targetPast(&c->side, &c->chargerSpot);
  }
}

void WALLCHARGER_start(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return;
  AiPlayer::SetActionState(p, ACTIONSTATE_WALL_CHARGER, false, 0, 0);
  WallChargerScratch* c = WALLCHARGER_view(p);
  Sequence* run = byName(kRun);
  const int32_t variants = run != nullptr ? run->GetVariantCount() : 0;
  if (variants > 0) {
    // This draw comes before the possible side draw in WALLCHARGER_chooseTarget; swapping them
    // would change what the match's random sequence gives to each.
    if (Sequence* v = run->GetVariant(SIMRAND_get() % variants)) run = v;
  }
  c->runSequence = CARRIER_sequenceRef(run);
  WALLCHARGER_chooseTarget(p);
  // Round the smaller-X end the run is played mirrored, with its root heading mirrored too.
  c->runMirrored = c->side < 0 ? 1 : 0;
  c->runRootHeading = run != nullptr ? run->GetRootHeading() : 0.0f;
  if (c->side < 0) c->runRootHeading = -c->runRootHeading;
  c->chargerHeading = ANGLE_wrap(ANGLE_headingXZ(&c->chargerSpot, &ball()) + c->runRootHeading);
  // A copy of the planned spot, which does not follow when going() later replaces chargerSpot with
  // his stopping place.
  g_chargerSlot = c->chargerSpot;
  c->kickKind = 0;
  WALLCHARGER_update(p);
}

// A notice may cut short the approach as well as the wait. Once the kick phase is set, further
// notices are ignored, so neither the layoff wait nor the run can be restarted.
void WALLCHARGER_onKick(AiPlayer* p, int32_t kickKind) {
  if (p == nullptr || p->actionState.state != ACTIONSTATE_WALL_CHARGER || p->actionState.phase > kPhaseWaiting) return;
  WALLCHARGER_view(p)->kickKind = kickKind;
  p->actionState.phase = kPhaseKick;
  p->actionState.ticksInState = 0;
}

void WALLCHARGER_update(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return;
  WallChargerScratch* c = WALLCHARGER_view(p);
  PlayerActionState& s = p->actionState;
  // A free kick that is over without a kick notice (taken by a kick that told nobody, or abandoned)
  // leaves him nothing to wait for: he runs at the ball in play, else plays on.
  if (g_aiEngine.gameState != AI_GS_FREEKICK && s.phase <= kPhaseWaiting) {
    if (g_aiEngine.gameState == AI_GS_IN_PLAY) {
      // This changes the phase that s refers to, so the switch below already runs kick() on this
      // same tick.
      WALLCHARGER_onKick(p, 0);
    } else {
      AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, true, 0, 0);
      return;
    }
  }
  switch (s.phase) {
    case kPhaseGoing: going(p, c); break;
    case kPhaseWaiting: waiting(p, c); break;
    case kPhaseKick: kick(p, c); break;
    default: after(p); break;
  }
}

// Clearing the handler keeps onAnimEnd from being called for a run he has left, and targeting his
// own position drops the old destination.
void WALLCHARGER_exit(AiPlayer* p) {
  if (p == nullptr || p->actor == nullptr) return;
  if (Animation::MatchActor* a = ACTION_actor(p)) a->SetEventHandler(nullptr, nullptr);
  BODY_setMoveTarget(p->actor, p->Position(), 1);
}

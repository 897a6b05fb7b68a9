#include "ai/actions/states/dribble_state.h"

#include <cmath>


#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_plan.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/strike.h"
#include "ai/actions/states/trap_state.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/team/interface.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "match/ball/ball.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/maths.h"
#include "match/players/controllers.h"
#include "match/players/players.h"

namespace {


int32_t now() { return g_aiEngine.matchTick; }
int32_t stateOf(const AiPlayer* p) { return p ? p->actionState.state : -1; }
BallCarrierState* carrier(AiPlayer* p) { return CARRIER_state(p); }
float wrap(float a) { return Animation::SEQ_wrap(a); }
bool inPlay() {
  const int32_t gs = g_aiEngine.gameState;
  return gs == AI_GS_IN_PLAY || gs == AI_GS_LATE_PLAY || gs == AI_GS_THROWIN;
}

DribbleInstance* instanceOf(AiPlayer* p) {
  Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr ? DRIBBLE_asInstance(a->Pending().Get()) : nullptr;
}

float ballSpeed() {
  const Vec3& v = g_ballSim.velocity;
  return std::sqrt(v.x * v.x + v.z * v.z);
}

float actorSpeed(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr ? a->speed : 0.0f;
}

// The ball's flight was started by this player.
bool madeCurrentFlight(const AiPlayer* p) { return g_ballSim.kicker == p; }

void run(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  DribbleInstance* d = instanceOf(p);
  if (d == nullptr && ACTION_actor(p) != nullptr) {
    // The body's animation is no longer the dribble's: a fresh dribble when the body only runs (its
    // instance could not be made before), else the ball state ends.
    Animation::MatchActor* a = ACTION_actor(p);
    const Animation::SequenceInstance* playing = a->Pending().Get();
    if (playing == nullptr || playing->Kind() == 6) d = DRIBBLE_start(p, s->wantedSpeed, 0.0f, nullptr);
    if (d == nullptr && playing != nullptr && playing->Kind() != 6) {
      AiPlayer::LeaveBallState(p, 0, 0);
      return;
    }
  }
  // On a side a human plays, the carrier is the one he controls: a computer carrier takes his control.
  if (p->controller == nullptr && p->team != nullptr && p->team->humanCount > 0) CONTROL_pullToPlayer(p, nullptr);
  // Game state 13 follows a goal: the carrier kicks the ball away.
  if (g_aiEngine.gameState == AI_GS_SETPIECE_C) DRIBBLE_autoKick(p);
  // A computer carrier runs the way his side's pad stick points (his side's attacking play pushes it),
  // at full pace while it is pushed all the way.
  float h = 0.0f;
  if (p->controller == nullptr && stateOf(p) == ACTIONSTATE_DRIBBLE && !s->turnLock && AiPlayer::GetMoveDirection(p, &h)) {
    s->wantedHeading = h;
    s->wantedSpeed = s->kickQueued ? 7.0f : 7.0f * AiPlayer::GetStickMagnitude(p);
  }
  if (stateOf(p) != ACTIONSTATE_DRIBBLE) return;
  if (d != nullptr) {
    DRIBBLE_steerInstance(p, d);
    DribbleTouchWindow first, second;
    d->GetNextTouch(&first, &second);
    const DribbleTouchWindow& w = first.ticks >= 0 ? first : second;
    if (w.ticks >= 0) BALL_scheduleTouch(p, now() + w.ticks, &w.ball);
  } else {
    // No body to dribble with: the carrier runs where he wants with the ball at his feet.
    Vec3 ahead;
    MATH_pointAtHeading(p->Position(), 160.0f, s->wantedHeading, &ahead);
    AiPlayer::SetMoveTarget(p, &ahead);
    AiPlayer::SetDesiredSpeed(p, s->wantedSpeed);
  }
  if (DRIBBLE_startQueuedKick(p)) return;
  DRIBBLE_runPlan(p);
}

}  // namespace

void DRIBBLE_steerInstance(AiPlayer* p, DribbleInstance* d) {
  BallCarrierState* s = carrier(p);
  // Running between touches with a kick queued whose aim lies ahead, he keeps the way he moves: the
  // strike turns him, not the run up to it.
  float heading = s->wantedHeading;
  const ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  const Animation::MatchActor* a = ACTION_actor(p);
  if (d->runInstance && s->kickQueued && slot != nullptr && a != nullptr &&
      std::fabs(wrap(slot->order.aimHeading - a->GetHeading())) <= 0.375f)
    heading = PLAYER_bodyMoveHeading(p);
  d->SetWantedHeading(heading);
  d->SetWantedSpeed(s->wantedSpeed, s->sprinting != 0);
  AiPlayer::SetDribbleRatings(p);
}

bool BALLCARRIER_checkReleaseDeadline(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  if (s->releaseDeadline <= 0 || now() < s->releaseDeadline) return false;
  s->releaseDeadline = 0;
  AiPlayer::GiveUpBall(p, 0);
  return true;
}

bool DRIBBLE_shouldRetimeTouch(AiPlayer* p, int32_t* ioTouchTick) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr || p->team->possessionState == 0) return false;
  const BallCarrierState* s = carrier(p);
  const BallSim& b = g_ballSim;
  if (s->contestingPlayer >= 0 && b.livePos.y > 16.0f) return false;
  if (s->kickStruck || SETPIECE_isFreeKickUntouched()) return false;
  // A loose ball, or a receiver letting it run on under his move group (TRAP phase 11): whoever gets
  // there first may take it.
  if (b.holder == nullptr) return true;
  if (stateOf(p) == ACTIONSTATE_TRAP && p->actionState.phase == 11) return true;
  const int32_t ahead = *ioTouchTick - now();
  if (s->touchCount <= 1 && ahead > 49) return true;
  if (s->touchCount != 1 || ahead < 15 || p->team->opponent == nullptr) return false;
  // An opponent in front of the rolling ball, nearer to where it will be than the carrier is to it.
  Vec3 soon = b.livePos;
  BALL_getFuturePos(8, true, &soon);
  float reach = 0.0f;
  const AiPlayer* o = TEAM_findNearestPlayer(&soon, p->team->opponent->index, SKIP_NOBODY, &reach);
  if (o == nullptr || AiPlayer::GetDistanceToBall(p) <= reach) return false;
  if (std::fabs(wrap(AiPlayer::GetHeadingToBall(o) - b.heading)) <= 0.416667f) return false;
  float tick = 0.0f;
  CHASE_interceptBall(p, AiPlayer::GetSpeedFactor(p), 80.0f, nullptr, &tick, nullptr, false, nullptr);
  *ioTouchTick = now() + static_cast<int32_t>(tick);
  return true;
}

bool BALLCARRIER_step(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  int32_t t = now();
  int32_t tick = 0;
  if (BALL_getScheduledTouch(nullptr, &tick, nullptr) && tick >= t) t = tick;
  if (DRIBBLE_shouldRetimeTouch(p, &t)) {
    // Whoever reaches the ball first takes it, unless he is on the ball already or it is his pass; the
    // own team is asked on every seventh tick, the opponents on the others. Nor does a thrower whose
    // throw has not yet come into the pitch: he may not play it again before another player has, and
    // taking it would end his throw-in before the restart is taken, leaving the match stopped for good.
    AiTeam* team = now() % 7 == 0 ? p->team : p->team->opponent;
    AiPlayer* first = team != nullptr ? CHASE_findInterceptor(team->index) : nullptr;
    const int32_t firstState = stateOf(first);
    LastKickRecord pass{0, -1, nullptr};
    const bool hisPass = BALL_getLastKickStyle() == 256 && ACTION_getLastKickRecord(&pass) &&
                         pass.flightSerial == g_ballSim.flightSerial && pass.target == first;
    if (first != nullptr && firstState != ACTIONSTATE_IDLE_WALK && firstState != ACTIONSTATE_DRIBBLE &&
        firstState != ACTIONSTATE_TRAP && firstState != ACTIONSTATE_THROW_IN && !hisPass) {
      AiPlayer* mate = TEAM_getPlayerWithBallAtFeet(first->team);
      if (stateOf(mate) != ACTIONSTATE_DRIBBLE) {
        AiPlayer::GainBallControl(first, 0);
        return mate != p;
      }
    }
  } else if (s->contestingPlayer < 0 && !s->kickStruck && (s->touchCount > 1 || t - now() >= 40)) {
    // The opponents' pursuit: their first player to a ball the carrier's touch has left runs onto it.
    CHASE_opponentTakesLooseBall(p);
  }
  DRIBBLE_updateInput(p);
  if (!inPlay() && (g_ballSim.ballFlags & BALL_BF_PLACED) != 0) {
    s->wantedSpeed = 0.0f;
    s->steerToBall = 0;
  }
  if (s->shielding && AiPlayer::GetDistanceToBall(p) < 96.0f) s->wantedSpeed = 6.5f;
  return true;
}

void DRIBBLE_update(AiPlayer* p) {
  if (p == nullptr) return;
  BallCarrierState* s = carrier(p);
  if (p->actionState.phase == 5) SKILL_keepOwnFlight(p);
  if (!CARRIER_onBall(p) || s->touchSerial != g_ballSim.flightSerial || (g_ballSim.ballFlags & 0xFFF000u) != 0) {
    AiPlayer::GiveUpBall(p, 0);
    return;
  }
  if (s->controlPaused && s->releaseDeadline == 0 && BALL_isTouchFree(p)) s->releaseDeadline = now();
  if (!inPlay() && (g_ballSim.ballFlags & BALL_BF_PLACED) != 0 && s->releaseDeadline == 0)
    s->releaseDeadline = now() + 15;
  if (BALLCARRIER_checkReleaseDeadline(p)) return;
  if (!BALLCARRIER_step(p)) return;
  switch (p->actionState.phase) {
    // Phase 0 is a contest partner whose rival has committed to the ball and ended their pair animation:
    // he stands still until the rival's touch takes the flight from him, so he neither runs on nor starts
    // a new dribble.
    case 0: break;
    case 1: run(p); break;
    case 2:
      // A strike plays: its kick goes at the contact frame; until then the wind-up may turn the body.
      DRIBBLE_strikeStep(p);
      if (stateOf(p) == ACTIONSTATE_DRIBBLE && p->actionState.phase == 2 && !carrier(p)->kickDone)
        DRIBBLE_strikeWindUpTurn(p);
      break;
    case 3: DRIBBLE_interceptFollowUp(p); break;
    case 4: SKILL_kickAtTouch(p); break;
    case 5: DRIBBLE_skillMovePhase(p); break;
    case 6: DRIBBLE_headerFall(p); break;
    default: AiPlayer::GiveUpBall(p, 0); break;
  }
  if (stateOf(p) == ACTIONSTATE_DRIBBLE) DRIBBLE_updateHeadLook(p);
}

void DRIBBLE_updateHeadLook(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  const ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  const float aim = slot != nullptr ? slot->order.aimHeading : s->wantedHeading;
  if (s->hasMove) {
    // A planned move needs the eyes on the ball.
    p->lookMode = LOOK_BALL;
    p->lookCountdown = 0;
  } else if (now() - s->controlStartTick >= 30 && --p->lookCountdown <= 0) {
    const Animation::MatchActor* a = ACTION_actor(p);
    if (p->lookMode == DRIBBLE_LOOK_AIM) {
      p->lookCountdown = 25;
      p->lookPlayer = nullptr;
      if (a != nullptr && std::fabs(wrap(a->facing - aim)) > 0.2777778f) p->lookMode = LOOK_BALL;
    } else {
      const AiTeam* them = p->team != nullptr ? p->team->opponent : nullptr;
      const bool inBox = them != nullptr && FIELD_inTeamPenaltyArea(them->side, p->Position(), 0.0f);
      const float draw = static_cast<float>(SIMRAND_get() & 0xFFFF) / 65535.0f;
      if (p->lookMode == LOOK_BALL || inBox || actorSpeed(p) < 1.0f || draw < 0.7f) {
        p->lookCountdown = 25;
        p->lookPlayer = nullptr;
      } else {
        p->lookPlayer = TEAM_findTeammateInDirection(p, s->wantedHeading);
        p->lookCountdown = p->lookPlayer != nullptr ? 15 : 25;
      }
    }
  }
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr) return;
  const Animation::Sequence* playing = a->GetCurrentSequence();
  if (playing != nullptr && playing->GetKind() == 1) return;  // a canned clip keeps its own head
  Vec3 target = g_ballSim.livePos;
  if (p->lookMode == DRIBBLE_LOOK_AIM) {
    const Vec3* at = p->Position();
    target = {at->x + 2000.0f * MATH_sin(aim), 48.0f, at->z + 2000.0f * MATH_cos(aim)};
  } else if (p->lookPlayer != nullptr) {
    const Vec3* at = p->lookPlayer->Position();
    target = {at->x, 80.0f, at->z};
  }
  ACTION_setHeadTarget(p, &target, false, 0.25f, 0.25f);
}

void DRIBBLE_exit(AiPlayer* p) { AiPlayer::HandOverCarrierAnimation(p, true); }

bool DRIBBLE_isTouching(const AiPlayer* p) {
  if (stateOf(p) != ACTIONSTATE_DRIBBLE) return false;
  // A strike's wind-up (phase 2), an anticipation move's follow-up (3) and a skill move's kick at its
  // touch (4) meet the ball where their clip was aligned to it: a ball put back at his feet meanwhile
  // would be a new flight, which his touch serial no longer owns, and the queued kick would be lost
  // with the ball.
  const int32_t phase = p->actionState.phase;
  return instanceOf(const_cast<AiPlayer*>(p)) != nullptr || phase == 2 || phase == 3 || phase == 4;
}

int32_t ACTION_touchCount(const AiPlayer* p) { return CARRIER_onBall(p) ? CARRIER_state(const_cast<AiPlayer*>(p))->touchCount : 0; }

DribbleCounts g_dribbleCounts;

// A jostler is told of the carrier's touch and turn clips as they start, not of every stride's touch: at
// a clip that cuts the ball across him he may stumble, and otherwise he goes back to reading the carrier.
// A run touch keeps him shouldering alongside, where he can work round to the ball.
void DRIBBLE_onTouchStart(DribbleInstance*, AiPlayer* p, int32_t ticksToContact, Animation::SequenceInstance*) {
  ++g_dribbleCounts.clips;
  if (p != nullptr) CARRIER_onTouchCallback(p, ticksToContact);
}

// ---------------------------------------------------------------------------------------------------
// Input

float DRIBBLE_wantedSpeed(AiPlayer* p, bool sprinting) {
  const float stick = AiPlayer::GetStickMagnitude(p);
  if (madeCurrentFlight(p) || sprinting) {
    if (stick < 0.25f && actorSpeed(p) < 3.0f) return 0.0f;
    return AiPlayer::GetSpeedFactor(p);
  }
  if (CARRIER_onBall(p) && carrier(p)->kickQueued) return 7.0f;
  if (stick < 0.5f) return 0.0f;
  if (stick > 0.5f) return 7.0f;
  return stick * 7.0f;
}

void DRIBBLE_updateInput(AiPlayer* p) {
  BallCarrierState* s = carrier(p);
  if (s->turnLockTicks > 0 && --s->turnLockTicks == 0) s->turnLock = 0;
  if (AiPlayer::IsPadInput11Active(p)) {
    if (!s->sprinting) ++s->sprintHoldTicks;
    if (s->sprintHoldTicks >= 5) s->sprinting = 1;
  } else {
    s->sprintHoldTicks = 0;
    s->sprinting = 0;
  }
  if (s->turnLock) return;
  const float before = s->wantedHeading;
  float h = 0.0f;
  // A neutral stick keeps the way the body is running. (The animated body's own move heading is the
  // locomotion's, which a dribble instance does not drive: it reads straight up the pitch and turned
  // computer carriers round towards the +z goal whenever their team held a kick back.)
  if (!AiPlayer::GetMoveDirection(p, &h)) h = PLAYER_bodyMoveHeading(p);
  s->wantedHeading = wrap(h);
  s->wantedSpeed = DRIBBLE_wantedSpeed(p, s->sprinting != 0);
  const float toBall = AiPlayer::GetHeadingToBall(p);
  s->steerToBall = (AiPlayer::GetStickMagnitude(p) > 0.5f && std::fabs(wrap(toBall - s->wantedHeading)) < 0.125f) ||
                           (g_ballSim.flightAge > 40 && ballSpeed() < 15.0f &&
                            AiPlayer::GetDistanceToBall(p) > ballSpeed() * 24.0f)
                       ? 1
                       : 0;
  if (std::fabs(wrap(s->wantedHeading - before)) > 1.0f / 72.0f) {
    const Animation::MatchActor* a = ACTION_actor(p);
    const float offset = wrap(s->wantedHeading - (a != nullptr ? a->GetHeading() : before));
    s->laneChangeTick = now();
    s->laneChangeSide = offset > 1.0f / 36.0f && offset < 0.25f ? 1 : offset < -1.0f / 36.0f && offset > -0.25f ? -1 : 0;
  }
  // Before his first touch a carrier on a ball in the goal area he attacks is kept from running it out.
  if (s->touchCount == 0) TRAP_limitHeadingAtGoalLine(p);
}

bool AiPlayer::WantsSprintTouch(AiPlayer* p) {
  const int32_t neutral = p->controller != nullptr ? p->controller->neutralTicks
                                                   : (p->team ? VirtualPad::GetNeutralTicks(p->team->index) : 0);
  if (neutral <= 15) return false;
  if (actorSpeed(p) < 1.0f && ballSpeed() < 2.0f) return false;
  // A human's sprint here is his pad input 11; the computer's is his pad's sprint flag.
  const bool held = p->controller != nullptr ? IsPadInput11Active(p) : CARRIER_sprintInputValue(p) != 0;
  return (CARRIER_onBall(p) && carrier(p)->sprintOn) || held;
}

float SKILL_touchRate(AiPlayer* p, const Animation::Sequence* clip, Vec3* target) {
  if (clip == nullptr || clip->category != 25) return 1.0f;
  const uint32_t f = clip->flags;
  const float a7 = static_cast<float>(AiPlayer::GetAttribute(p, 7, false));
  const bool queued = CARRIER_onBall(p) && carrier(p)->kickQueued != 0;
  const bool sprintHeld = AiPlayer::GetSprintHoldTicks(p) > 0;
  const Vec3 ball = g_ballSim.livePos;
  auto scale = [&](float k) {
    if (target == nullptr) return;
    target->x = ball.x + (target->x - ball.x) * k;
    target->z = ball.z + (target->z - ball.z) * k;
  };
  if ((f & 0x20000u) != 0) {
    float rate = 0.8f + 0.002f * a7;
    const auto* m = Animation::AsMoveGroupTarget(clip->GetMotionData());
    const bool fast = m != nullptr && m->StartSpeed() > 7.5f;
    if (!fast && (f & (0x10u | 0x4000u)) != 0) rate -= 0.1f;
    if (!queued && (f & 0x8000u) == 0 && (!fast || (f & 0x14000u) == 0)) return rate;
    float k = 0.85f - 0.0005f * a7;
    if (queued)
      k *= 0.85f;
    else if ((f & 0x8000u) != 0 && !fast)
      k *= sprintHeld ? 1.35f : 0.9f;
    scale(k);
    return rate;
  }
  if ((f & 0x80000u) != 0 && sprintHeld) {
    scale(1.35f);
    return 1.4f;
  }
  return 1.0f;
}

void SKILL_setJostle(AiPlayer* p, bool on, AiPlayer* opponent, int32_t value) {
  if (!CARRIER_onBall(p)) return;
  BallCarrierState* s = carrier(p);
  s->shielding = on ? 1 : 0;
  s->jostling = on ? 1 : 0;
  s->jostleOpponent = on && opponent != nullptr && opponent->team != nullptr
                          ? opponent->team->index * TEAM_PLAYERS + opponent->index
                          : -1;
  s->jostleValue = on ? value : 0;
  if (DribbleInstance* d = instanceOf(p)) d->SetJostle(on, on ? opponent : nullptr);
}

// The direct free kick's taker (state 43) and his layoff partner (state 44).
#include "ai/kicks/setpieces/freekick.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/analysis/notify.h"
#include "match/analysis/stats.h"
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
#include "match/rules/rules.h"
#include "match/setpieces/restart.h"
#include "match/setpieces/setplay.h"

namespace {

constexpr int32_t kComputerDecides = 250;     // the computer never decides earlier
constexpr int32_t kHumanLimit = 2000;         // a human who does nothing is decided for after this
constexpr int32_t kHumanLimitShort = 750;     // ... or this with the short restart limits
constexpr int32_t kRunUpGiveUp = 149;         // the run-up ends after this many ticks wherever he is
constexpr int32_t kPartnerSettleTicks = 25;   // the partner holds the ball this long before the signal
constexpr int32_t kReadyNoticeTicks = 1000;
constexpr int32_t kAimHelpTicks = 150;
constexpr int32_t kNotifyReady = 11;
constexpr int32_t kNotifyAimHelp = 5;
// A distance of exactly 16 already counts as arrived, because the checks in runUp,
// FREEKICK_decideStep and FREEKICK_walkToRunUp all test for greater than this.
constexpr float kNear = 16.0f;
constexpr int32_t kStrikeEventValue = 50;      // the kick reports' power word

int32_t now() { return g_aiEngine.matchTick; }
const Vec3& ball() { return g_ballSim.livePos; }
// A missing player or team reads as side 0, so the result alone does not prove that there is a
// team.
int32_t sideOf(const AiPlayer* p) { return p != nullptr && p->team != nullptr ? p->team->index : 0; }
float distXZ(const Vec3& a, const Vec3& b) { return MATH_length2D(b.x - a.x, b.z - a.z); }
// Passing x before z makes heading zero point along positive z. The elevation in
// FREEKICK_TAKER_enter uses the same order, opposite side first.
float headingTo(const Vec3& a, const Vec3& b) { return MATH_atan2(b.x - a.x, b.z - a.z); }

Animation::Sequence* findClip(const char* name) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  return bank != nullptr ? bank->FindByName(name) : nullptr;
}

// Scratch data stores team mates as places in the team, with -1 for nobody. The place is looked up
// again at each use and any negative one gives nullptr.
AiPlayer* placeToPlayer(const AiPlayer* mate, int32_t place) {
  return mate != nullptr && mate->team != nullptr && place >= 0 ? TEAM_getPlayer(mate->team->index, place) : nullptr;
}
int32_t playerToPlace(const AiPlayer* p) { return p != nullptr ? p->index : -1; }

// True when the team has at least one human, even if this player has no controller himself. It
// also keeps the modulo by humanCount in FREEKICK_TAKER_enter from dividing by zero.
bool humanSide(const AiPlayer* p) { return p != nullptr && p->team != nullptr && p->team->humanCount > 0; }

// The contact tick of a clip: its ball-contact event's tick, 0 without a clip or event (the kick is
// then made at the first tick of the contact phase).
int32_t contactTick(const Animation::Sequence* s) {
  const Animation::SequenceEvent* e = nullptr;
  return s != nullptr && s->FindContactEvent(&e) ? static_cast<int16_t>(e->tick) : 0;
}

// Without an animated body or a clip nothing is played and onEnd is never attached, so a state
// that waits for its clip's end needs its own way out, as afterKick has. The player is handed over
// as callback context only along with a handler.
void playCanned(AiPlayer* p, Animation::Sequence* s, float heading, float blend, Animation::TransitionHandler onEnd) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr || s == nullptr) return;
  a->PlayClip(s, heading, 1.0f, 0.0f, blend, false, onEnd, onEnd != nullptr ? p : nullptr, 0, 0, 0);
}

bool isPlaying(const AiPlayer* p, const Animation::Sequence* s) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr && s != nullptr && a->GetCurrentSequence() == s;
}

void setAccel(AiPlayer* p, float a) {
  if (p->actor != nullptr) p->actor->acceleration = a;
}

void moveTo(AiPlayer* p, const Vec3& at, int32_t mode) {
  if (p->actor != nullptr) BODY_setMoveTarget(p->actor, &at, mode);
}

// The record lives on this stack frame, so its address is valid only while the event is being
// fired.
void fireRecord(MatchEventId id, AiPlayer* p, int32_t kind, int32_t value = 0) {
  MatchEventRecord r{};
  r.player = p;
  r.flags = kind;
  r.value = value;
  r.side = sideOf(p);
  r.position = *p->Position();
  r.ballPosition = ball();
  MATCHEVENT_fire(id, &r);
}

// A value of 1 means a partner could still be called. Callers pass 0 once one is assigned, even if
// he is still walking to the ball.
void fireLayoffNotice(AiPlayer* taker, uint8_t available) {
  struct {
    uint8_t available;
    uint8_t pad[3];
    Vec3 spot;
  } payload{};
  payload.available = available;
  SETPIECE_getKickSpot(&payload.spot);
  (void)taker;
  MATCHEVENT_fire(MEV_FREE_KICK_LAYOFF, &payload);
}

// The reserved touch of the run-up ends: at the kick, or when the taker leaves his state first.
void releaseTouch(AiPlayer* p) {
  FreeKickScratch* s = FREEKICK_view(p);
  // touchTick doubles as the flag for a held reservation: 0 means none, so a second call does
  // nothing.
  if (s->touchTick == 0) return;
  s->touchTick = 0;
  AiPlayer* who = nullptr;
  // The schedule may have passed to another player meanwhile, so it is cleared only while it still
  // names this one.
  if (BALL_getScheduledTouch(&who, nullptr, nullptr) && who == p) BALL_clearScheduledTouch(p);
}

void facingBall(AiPlayer* p) { ACTION_facePoint(p, &g_ballSim.livePos); }

// ---------------------------------------------------------------------------------------------------
// The kick at contact

void kick(AiPlayer* p) {
  FreeKickScratch* s = FREEKICK_view(p);
  MATCHEVENT_fire(MEV_RESTART_TAKEN, nullptr);
  BALL_releaseWithEvent(p);
  // This zeroes touchTick, so a later FREEKICK_takerExit leaves the schedule alone, including the
  // receiver's touch booked further down.
  releaseTouch(p);
  AiPlayer* receiver = placeToPlayer(p, s->receiver);
  if (s->kickKind == FREEKICK_KIND_SHORT_PASS || s->kickKind == FREEKICK_KIND_LOFTED) {
    if (s->kickKind == FREEKICK_KIND_SHORT_PASS)
      BALL_kickToPointTimed(p, &s->passTarget, std::max(s->flightTicks, 1), 2);
    else
      BALL_launchKick(p, &s->passTarget, std::max(s->flightTicks, 1), s->loftCurl, 1, false, false);
    GK_reactToKick(p, s->spin, GK_KICK_DEAD_BALL, 0.0f, 1.0f);
    // FREEKICK_chooseLofted leaves receiver as it stands, which is -1 after FREEKICK_TAKER_enter,
    // so a lofted kick normally books no touch. FREEKICK_chooseShortPass does fill it.
    if (receiver != nullptr && receiver != p) {
      // The receiver's touch is booked for the arrival: struck at tick 5000 with a flight of 40,
      // it falls on tick 5040.
      BALL_scheduleTouch(receiver, now() + s->flightTicks, &s->passTarget);
      AiPlayer::GainBallControl(receiver, 0);
    }
  } else {
    // The threshold is the larger of 0.95 and the top of the power band. With a band reaching
    // 0.97, a power of 0.96 is not yet high.
    s->highPower = s->power > std::max(0.95f, s->powerBandHigh) ? 1 : 0;
    // The strike values become the current aim before the solver runs. aimPoint holds this value
    // only briefly, as the predicted position of the ball replaces it below.
    s->aimPoint = s->strikePoint;
    s->shared.aimHeading = s->strikeHeading;
    s->shared.aimElevation = s->strikeElevation;
    Vec3 v{};
    DFK_solveStrike(p, s->power, &v, p->controller != nullptr);
    const float second = s->shotStyle == FREEKICK_STYLE_DRIVEN ? -0.15f : s->shotStyle == FREEKICK_STYLE_FINESSE ? 0.1f : 0.0f;
    BALL_kickWithVelocity(p, &v, s->spin, second, 0, KICK_KIND_SHOT);
    if (AiPlayer* keeper = TEAM_opposingKeeper(p)) GK_setShotAlert(keeper, 1);
    GK_reactToKick(p, s->spin, GK_KICK_SHOT, s->power, 1.0f);
    // Where the flight crosses the goal line (after 100 ticks when it does not).
    const BallPredictRing& r = g_ballSim.ring;
    int32_t at = -1;
    // The earlier of the two predicted events wins and a negative tick means it does not happen.
    // With the goal slot at -1 and the out slot at 42, at becomes 42.
    for (int32_t slot : {BALL_EV_GOAL, BALL_EV_OUT})
      if (r.eventTick[slot] >= 0 && (at < 0 || r.eventTick[slot] < at)) at = r.eventTick[slot];
    const bool crosses = at >= 0;
    BALL_getFuturePos(crosses ? at : 100, true, &s->aimPoint);
    // This looks at the goal slot alone, while the crossing point above takes whichever event
    // comes first.
    const bool onTarget = g_ballSim.ring.eventTick[BALL_EV_GOAL] >= 0;
    STATS_recordStruckShot(sideOf(p), p->index, &ball(), onTarget);
    const float d = distXZ(ball(), s->aimPoint);
    // A shot has no planned flight time, so it is worked out here from the ground distance and the
    // horizontal part of the solved velocity. At zero distance the old value stays.
    if (d > 0.0f) s->flightTicks = BALL_timeForDistance(d, MATH_length2D(v.x, v.z));
  }
  // The flag is or-ed in after the kick, so the kind bits already there are kept.
  g_ballSim.kickKind |= KICK_KIND_RESTART;
  s->kickTick = now();
  SETPIECE_recordKickSerial(g_ballSim.flightSerial);
  // The kick's reports carry the kick kind (1 lofted, 2 short pass, 4 shot): the wall jumps at 1 and 4,
  // its charger chases a short pass.
  fireRecord(MEV_BALL_STRUCK, p, s->kickKind, kStrikeEventValue);
  fireRecord(MEV_FREE_KICK_TAKEN, p, s->kickKind, kStrikeEventValue);
}

// ---------------------------------------------------------------------------------------------------
// Phases of the taker

void takingBall(AiPlayer* p) {
  FreeKickScratch* s = FREEKICK_view(p);
  g_freeKick.aimStage = p->controller != nullptr ? FREEKICK_AIM_HUMAN : FREEKICK_AIM_IDLE;
  s->runUpPoint.y = 0.0f;
  // A quick taker walks to the ball at low speed, while the normal one is put straight onto his
  // slot of the layout.
  if (s->quick) {
    AiPlayer::SetDesiredSpeed(p, 3.0f);
    facingBall(p);
  } else {
    SETPIECE_placeAtSlot(p, &s->runUpPoint);
  }
  moveTo(p, s->runUpPoint, 1);
  AiPlayer* partner = FREEKICK_layoffPartnerOf(p);
  // With no partner, or one who has left the foot-on-ball state, there is nothing to wait for.
  // Otherwise he must have got past phase 0, his approach.
  const bool partnerReady = partner == nullptr || partner->actionState.state != ACTIONSTATE_FREEKICK_FOOT_ON_BALL ||
                            partner->actionState.phase != 0;
  const bool setUpDone = !TEAM_hasRestartTaker(0) && !TEAM_hasRestartTaker(1) &&
                         (g_aiEngine.matchFlags & AI_MF_RESTART_SETUP) == 0 && SITUATION_getActive() == 0;
  // A quick taker waits for at least one tick in the state and for his partner. The normal one
  // goes on as soon as the set-up is over for both teams.
  if (!setUpDone || (s->quick && (p->actionState.ticksInState <= 0 || !partnerReady))) return;
  BALL_giveToPlayer(p, false);
  g_setPieceRestart.restartReady = 1;
  // The first value is the other side: the exclusive or turns 0 into 1 and 1 into 0.
  const int32_t values[4] = {sideOf(p) ^ 1, 0, 0, 0};
  NOTIFY_add(p, kNotifyReady, kReadyNoticeTicks, values);
  p->actionState.phase = 1;
  // Tick limits count from the start of a phase, so each change of phase resets this counter along
  // with it.
  p->actionState.ticksInState = 0;
}

void aiming(AiPlayer* p) {
  FreeKickScratch* s = FREEKICK_view(p);
  facingBall(p);
  // This happens once per stay in the phase. Coming back from partnerArriving resets the counter,
  // which repeats the notice and also restarts the decision time of computer and human.
  if (p->actionState.ticksInState == 1) {
    s->partnerAvailable = FREEKICK_findLayoffPartner(p) != nullptr ? 1 : 0;
    fireLayoffNotice(p, s->partnerAvailable && FREEKICK_layoffPartnerOf(p) == nullptr ? 1 : 0);
  }
  FREEKICK_aimStep(p);
  AiPlayer* partner = FREEKICK_layoffPartnerOf(p);
  if (partner != nullptr && partner->actionState.state == ACTIONSTATE_FREEKICK_FOOT_ON_BALL &&
      partner->actionState.phase == 0) {
    // The step is raised while the partner walks up and lowered again by partnerArriving, so the
    // two changes must stay paired.
    p->setPieceStep += 1;
    p->actionState.phase = 2;
    p->actionState.ticksInState = 0;
    return;
  }
  const bool ready = FREEKICK_decideStep(p);
  if (AiTeam* t = p->team) {
    if (TeamShotState* shot = TeamShotState::ForTeam(t->index)) {
      shot->BeginPowerUp(p, s->shared.aimHeading, true);
      float low = 0.0f, high = 0.0f;
      (void)shot->GetPowerWindow(&low, &high);
    }
  }
  // The aiming help is for a human without a partner, and it stops being refreshed after the first
  // 150 ticks of the phase.
  if (p->controller != nullptr && partner == nullptr && p->actionState.ticksInState < kAimHelpTicks)
    FREEKICK_refreshAimHelp(p);
  if (!ready) return;
  FREEKICK_pickKickSequence(p);
  FREEKICK_walkToRunUp(p);
  p->actionState.phase = 3;
  p->actionState.ticksInState = 0;
}

// Aiming goes on here but FREEKICK_decideStep is not called, and mayChoose refuses the buttons as
// well. The taker returns to phase 1 when the partner arrives, leaves his state or is no longer
// assigned.
void partnerArriving(AiPlayer* p) {
  facingBall(p);
  FREEKICK_aimStep(p);
  AiPlayer* partner = FREEKICK_layoffPartnerOf(p);
  if (partner == nullptr || partner->actionState.state != ACTIONSTATE_FREEKICK_FOOT_ON_BALL ||
      partner->actionState.phase != 0) {
    p->setPieceStep -= 1;
    p->actionState.phase = 1;
    p->actionState.ticksInState = 0;
  }
}

void runUp(AiPlayer* p) {
  FreeKickScratch* s = FREEKICK_view(p);
  FREEKICK_walkToRunUp(p);
  // FREEKICK_decideStep sets walkFromTick 60 ticks into the past, for instance 940 at tick 1000,
  // so this wait has already run out unless the value is moved later.
  if (now() < s->walkFromTick) return;
  // He goes on when he is near enough, or from tick 150 of the phase, so a blocked taker cannot
  // hold up the kick for good.
  if (AiPlayer::GetDistanceToMoveTarget(p) > kNear && p->actionState.ticksInState <= kRunUpGiveUp) return;
  facingBall(p);
  if (s->kickKind == FREEKICK_KIND_SHOT) {
    Animation::Sequence* stand = findClip("SP_FREE_KICK_STAND_LOOP");
    // Here variant 1 belongs to a set footFlag. The partner's clips take their variant for a
    // cleared one, so the two tests must not be merged.
    if (stand != nullptr && s->shared.footFlag != 0) {
      if (Animation::Sequence* v = stand->GetVariant(1)) stand = v;
    }
    // His present heading is kept, so the loop starts without turning him.
    if (Animation::MatchActor* a = ACTION_actor(p)) playCanned(p, stand, a->GetHeading(), 10.0f, nullptr);
  }
  MATCHEVENT_fire(MEV_RUN_UP_REACHED, nullptr);
  p->actionState.phase = 4;
  p->actionState.ticksInState = 0;
}

void partnerSignal(AiPlayer* p) {
  FreeKickScratch* s = FREEKICK_view(p);
  // countdown has two meanings. FREEKICK_decideStep stores a match tick in it, tested here, and
  // from the signal on it holds the number of ticks startKick still has to wait.
  if (now() < s->countdown) return;
  s->countdown = FOOTONBALL_signal(FREEKICK_layoffPartnerOf(p), contactTick(CARRIER_sequence(s->kickSequence)));
  // An answer of -1 means the partner has not settled yet. As -1 is below any match tick, the test
  // above passes again on the next tick and he is asked once more.
  if (s->countdown < 0) return;
  // FREEKICK_TAKER_enter raises this bit, and it is cleared once the kick is under way.
  // FREEKICK_takerExit clears it too, for a kick that never gets this far.
  g_gameFlowFlags &= ~2;
  p->actionState.phase = 5;
  p->actionState.ticksInState = 0;
}

void startKick(AiPlayer* p) {
  FreeKickScratch* s = FREEKICK_view(p);
  NOTIFY_cancel(p, kNotifyReady);
  // One tick is taken off per update, beginning in the update that gave the signal. A wait of 3
  // signalled at tick T therefore starts the clip at T + 3.
  if (s->countdown > 0) {
    s->countdown -= 1;
    return;
  }
  setAccel(p, 0.4f);
  MATCHEVENT_fire(MEV_SET_PIECE_KICK_MOVE, nullptr);
  if (AiPlayer* keeper = TEAM_opposingKeeper(p)) GK_setShotAlert(keeper, 1);
  g_freeKick.aimStage = FREEKICK_AIM_IDLE;
  Animation::Sequence* seq = CARRIER_sequence(s->kickSequence);
  // A missing clip or a blend time of zero falls back to 10 ticks.
  const float blend = seq != nullptr && seq->motion.blendTicks != 0 ? static_cast<float>(seq->motion.blendTicks) : 10.0f;
  playCanned(p, seq, s->runUpHeading, blend, &FREEKICK_onKickAnimEnd);
  Vec3 spot{};
  SETPIECE_getKickSpot(&spot);
  // The touch is reserved before the strike and the tick is remembered, so that releaseTouch knows
  // there is something to give back.
  s->touchTick = now() + FREEKICK_RESERVED_TOUCH_TICKS;
  BALL_scheduleTouch(p, s->touchTick, &spot);
  if (Animation::MatchActor* a = ACTION_actor(p)) {
    const Vec3& at = *p->Position();
    // The clip's movement is to cover the offset from his position to the run-up point within the
    // reserved ticks.
    a->SetLocomotion(s->runUpPoint.x - at.x, s->runUpPoint.z - at.z, static_cast<float>(FREEKICK_RESERVED_TOUCH_TICKS),
                     false, false);
  }
  fireRecord(MEV_FREE_KICK_RUN_UP, p, s->kickKind);
  p->actionState.phase = 6;
  p->actionState.ticksInState = 0;
}

void contact(AiPlayer* p) {
  FreeKickScratch* s = FREEKICK_view(p);
  // The test for equality fires the event once. A clip whose contact comes before tick 5 moves on
  // without it, and at a contact tick of 5 it goes out just before the kick.
  if (p->actionState.ticksInState == 5) MATCHEVENT_fire(MEV_SET_PIECE_CONTACT_SOON, nullptr);
  // The strike is timed by counting ticks and not by a clip callback, so it also happens without
  // an animated body. A contact tick of 0 kicks in the same update that started the clip.
  if (p->actionState.ticksInState < contactTick(CARRIER_sequence(s->kickSequence))) return;
  kick(p);
  p->actionState.phase = 7;
  p->actionState.ticksInState = 0;
}

// Without an animated body nothing calls the kick clip's end: the taker plays on once the clip would
// have ended.
void afterKick(AiPlayer* p) {
  // The test for a current clip matters: with no clip playing and no kick clip found, two null
  // pointers would compare equal and hold him here.
  if (ACTION_actor(p) != nullptr && ACTION_actor(p)->GetCurrentSequence() != nullptr &&
      ACTION_actor(p)->GetCurrentSequence() == CARRIER_sequence(FREEKICK_view(p)->kickSequence))
    return;
  // Making his own position the target stops him from walking on towards the old run-up point.
  AiPlayer::SetMoveTarget(p, p->Position());
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Entry and update of the taker

void FREEKICK_TAKER_enter(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return;
  // The state changes before the scratch is filled, and previousState below then names the state
  // he came from.
  AiPlayer::SetActionState(p, ACTIONSTATE_FREEKICK_TAKER, false, 0, 0);
  FreeKickScratch* s = FREEKICK_view(p);
  // A quick free kick: the corner or indirect taker's wait turned into a direct kick walks to the ball.
  s->quick = p->actionState.previousState == ACTIONSTATE_FREEKICK_WAIT ? 1 : 0;
  const SetPlay* sp = g_setPieceRestart.setPlay;
  // Without a layout the kick counts as direct.
  s->isDirect = sp == nullptr || sp->header[0] == SETPLAY_DIRECT_FREE_KICK ? 1 : 0;
  s->kickKind = FREEKICK_KIND_SHOT;
  s->shotStyle = FREEKICK_STYLE_FINESSE;
  s->straight = 0;
  s->spin = 0.0f;
  s->receiver = -1;
  s->layoffPartner = -1;
  s->signature = -1;
  s->shared.kickSerial = SETPIECE_getKickSerial();
  const Vec3& b = ball();
  // The first aim is the middle of the goal line in the ball's half, 48 units up. A ball exactly
  // on z = 0 gets the negative end.
  s->aimPoint = {0.0f, 48.0f, b.z > 0.0f ? g_fieldGeometry.halfLength : -g_fieldGeometry.halfLength};
  const RestartStep* slot = RESTART_getPlayerSlot(p);
  // A player without a slot in the layout uses the place where he stands as his run-up point.
  s->runUpPoint = slot != nullptr ? slot->position : *p->Position();
  s->decided = 0;
  s->shared.footFlag = AiPlayer::GetPreferredFoot(p) != 0 ? 1 : 0;
  s->shared.aimHeading = headingTo(b, s->aimPoint);
  s->shared.aimElevation = MATH_atan2(g_fieldGeometry.goalHeight * 0.5f, distXZ(b, s->aimPoint));
  s->zone = -1;
  s->kickType = FREEKICK_TYPE_SHORT;
  // Equal edges make a band of no width: FREEKICK_decideStep would get 0.5 as centre and no spread
  // until the band is widened.
  s->powerBandLow = s->powerBandHigh = 0.5f;
  // A second taker of the layout already standing on the ball is the partner.
  for (int32_t i = 0; i < TEAM_countedPlayers(p->team); ++i) {
    AiPlayer* q = p->team->players[i];
    if (q != nullptr && q != p && q->actionState.state == ACTIONSTATE_FREEKICK_FOOT_ON_BALL) {
      s->layoffPartner = q->index;
      FOOTONBALL_view(q)->taker = p->index;
    }
  }
  FREEKICK_initKickType(p);
  const int32_t side = sideOf(p);
  // The side's set-piece counter picks which of its controllers takes this one.
  p->team->restartControlCount += 1;
  // The counter is raised first and then wrapped by the number of humans, so they take turns. With
  // two humans, a count of 3 picks controller 1 and a count of 4 picks controller 0.
  if (humanSide(p) && p->controller == nullptr) CONTROL_giveToPlayer(p->team->restartControlCount % p->team->humanCount, p);
  g_gameFlowFlags |= 2;
  g_aiEngine.restartTaker = p;
  g_rules.setPiecePlayer = p;
  FREEKICK_aimStep(p);
  FREEKICK_pickKickSequence(p);
  FREEKICK_walkToRunUp(p);
  s->partnerAvailable = FREEKICK_layoffPartnerOf(p) != nullptr || SETPIECE_findLayoffPartner(p) != nullptr ? 1 : 0;
  fireLayoffNotice(p, s->partnerAvailable && FREEKICK_layoffPartnerOf(p) == nullptr ? 1 : 0);
  BALL_giveToPlayer(p, false);
  // Idle is just the starting value: takingBall, reached through the update at the end, raises it
  // to the human stage if he has a controller.
  g_freeKick.aimStage = FREEKICK_AIM_IDLE;
  FreeKickAimDisplay& d = g_freeKick.display;
  d.side = side;
  d.target = s->aimPoint;
  d.size = 10.0f;
  // An attribute of 0 gives 6.5 and one of 100 gives 13.
  d.accuracyScale = (static_cast<float>(AiPlayer::GetAttribute(p, 15, false)) / 100.0f + 1.0f) * 6.5f;
  // The result runs from 70 at an attribute of 0 to 100 at 100, so 50 gives 85.
  d.powerScale = static_cast<float>(AiPlayer::GetAttribute(p, 16, false)) / 100.0f * 30.0f + 70.0f;
  d.alpha = 1.0f;
  d.distance = distXZ(b, s->aimPoint);
  MATCHEVENT_fire(MEV_SET_PIECE_STARTED, nullptr);
  // The first update runs at once, so he may already be past phase 0 when this function returns.
  FREEKICK_takerUpdate(p);
}

void FREEKICK_TAKER_enterQuick(AiPlayer* p) {
  FREEKICK_TAKER_enter(p);
  // The entry does nothing without a team, and its first update may have moved him on, so the
  // state is checked before his counters are touched.
  if (p == nullptr || p->actionState.state != ACTIONSTATE_FREEKICK_TAKER) return;
  p->actionState.ticksInState = 0;
  // The update inside FREEKICK_TAKER_enter may already have advanced the phase. Going back to 0
  // makes takingBall wait for the partner who is called next.
  p->actionState.phase = 0;
  FREEKICK_callLayoffPartner(p, 1);
}

void FREEKICK_takerUpdate(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return;
  FreeKickScratch* s = FREEKICK_view(p);
  const int32_t phase = p->actionState.phase;
  // Until the kick clip starts, a human side gets a controller onto the taker again if he has lost
  // his.
  if (phase <= 5 && humanSide(p) && p->controller == nullptr) CONTROL_giveToPlayer(0, p);
  if (phase <= 4 && s->kickKind == FREEKICK_KIND_SHOT) {
    Animation::Sequence* mg = findClip("FREEKICK_MG");
    if (mg != nullptr && MOVEGROUP_playing(p) != mg->index) ACTION_playMoveGroup(p, mg, 10.0f);
  }
  // A finished phase continues into the next in the same tick.
  for (int32_t guard = 0; guard < 8; ++guard) {
    const int32_t before = p->actionState.phase;
    switch (before) {
      case 0: takingBall(p); break;
      case 1: aiming(p); break;
      case 2: partnerArriving(p); break;
      case 3: runUp(p); break;
      case 4: partnerSignal(p); break;
      case 5: startKick(p); break;
      case 6: contact(p); break;
      case 7:
        if (DFK_lateDip(p)) {
          p->actionState.phase = 8;
          p->actionState.ticksInState = 0;
        }
        break;
      default: afterKick(p); break;
    }
    // The loop stops when he has left the state, when a phase wants to wait, or from phase 7 on.
    // The work after the kick therefore begins on the next tick.
    if (p->actionState.state != ACTIONSTATE_FREEKICK_TAKER || p->actionState.phase == before ||
        p->actionState.phase >= 7)
      return;
  }
}

// Leaving before the kick (the restart abandoned) ends the reservation and the wait for the kick.
void FREEKICK_takerExit(AiPlayer* p) {
  if (p == nullptr) return;
  releaseTouch(p);
  g_gameFlowFlags &= ~2;
}

Animation::InstanceRef* FREEKICK_onKickAnimEnd(Animation::InstanceRef* result, Animation::ActorAnim*,
                                               Animation::InstanceRef*, float*, float*, int32_t*,
                                               Animation::NextHandler*, void* player) {
  auto* p = static_cast<AiPlayer*>(player);
  // A clip that ends before the strike is ignored and he stays in the state, where contact still
  // makes the kick by its tick count.
  if (p != nullptr && p->actionState.state == ACTIONSTATE_FREEKICK_TAKER && p->actionState.phase >= 7) {
    AiPlayer::SetMoveTarget(p, p->Position());
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, true, 0, 0);
  }
  return result;
}

void FREEKICK_walkToRunUp(AiPlayer* p) {
  FreeKickScratch* s = FREEKICK_view(p);
  FREEKICK_pickKickSequence(p);
  if (s->kickKind == FREEKICK_KIND_LOFTED || s->kickKind == FREEKICK_KIND_SHORT_PASS) {
    moveTo(p, s->runUpPoint, 0);
    // The target is read back from the body after moveTo has set it. Within 16 units the speed and
    // acceleration stay as they were.
    if (p->actor != nullptr && distXZ(p->actor->moveTarget, *p->Position()) > kNear) {
      Animation::Sequence* mg = findClip("PHASE_MOVEGROUP");
      // This function runs on many ticks in a row, so the move group is started only if another
      // one is playing. Otherwise it would begin anew each time.
      if (mg != nullptr && MOVEGROUP_playing(p) != mg->index) ACTION_playMoveGroup(p, mg, 10.0f);
      // The run is capped at 8, or lower if his own top speed is: a top speed of 6 gives 6.
      AiPlayer::SetDesiredSpeed(p, std::min(p->actor->maxSpeed, 8.0f));
      setAccel(p, 0.25f);
    }
  } else {
    AiPlayer::SetDesiredSpeed(p, 3.0f);
    moveTo(p, s->runUpPoint, 1);
    setAccel(p, 0.4f);
  }
  facingBall(p);
}

void FREEKICK_refreshAimHelp(AiPlayer* p) {
  const int32_t values[4] = {10026, 12, -1, -1};
  NOTIFY_refresh(p, kNotifyAimHelp, 2, values);
}

// Returns true when the run-up may begin. The computer decides at tick 250 and answers true once
// he is near his run-up point. For a human, the call that sees the decision fixes the target and
// still returns false, and the next one returns true.
bool FREEKICK_decideStep(AiPlayer* p) {
  FreeKickScratch* s = FREEKICK_view(p);
  const int32_t ticks = p->actionState.ticksInState;
  // Starts the timing shared by the run-up and the partner's signal. A contact tick of 40 hands
  // 100 to SETPIECE_syncRunStarts.
  auto ready = [&]() {
    const int32_t c = contactTick(CARRIER_sequence(s->kickSequence));
    s->countdown = now();
    s->walkFromTick = now() - 60;
    SETPIECE_syncRunStarts(c + 60);
  };
  if (p->controller == nullptr) {
    g_freeKick.aimStage = FREEKICK_AIM_IDLE;
    // The choice is made at this one tick, and the later calls only walk him to his place and
    // wait.
    if (ticks == kComputerDecides) {
      DFK_chooseCpuTarget(p);
      const float centre = (s->powerBandLow + s->powerBandHigh) * 0.5f;
      const float accuracy = static_cast<float>(AiPlayer::GetAttribute(p, 15, false)) / 100.0f;
      // The spread shrinks with the attribute. With a band of 0.5 to 0.7 and an attribute of 80,
      // the centre is 0.6 and the spread (1.5 - 0.8) * 0.1 = 0.07. The clamp keeps outliers
      // between 0 and 1.
      s->power = std::clamp(SIMRAND_gaussian(centre, (1.5f - accuracy) * (s->powerBandHigh - centre), nullptr), 0.0f, 1.0f);
      s->decided = 1;
    }
    if (ticks <= kComputerDecides) return false;
    FREEKICK_walkToRunUp(p);
    if (distXZ(*p->Position(), s->runUpPoint) > kNear) return false;
    ready();
    return true;
  }
  const int32_t limit = g_shortRestartLimits != 0 ? kHumanLimitShort : kHumanLimit;
  // When time runs out only the power is filled in. Kind and style stay as they are, a finesse
  // shot if nothing has changed them since FREEKICK_TAKER_enter.
  if (ticks >= limit && !s->decided) {
    s->decided = 1;
    s->power = (s->powerBandLow + s->powerBandHigh) * 0.5f;
  }
  // The computer branch leaves the stage idle, so a player who gains a controller during the phase
  // is picked up here.
  if (g_freeKick.aimStage == FREEKICK_AIM_IDLE) g_freeKick.aimStage = FREEKICK_AIM_HUMAN;
  if (g_freeKick.aimStage == FREEKICK_AIM_HUMAN) {
    if (s->decided) {
      g_freeKick.aimStage = FREEKICK_AIM_DECIDED;
      DFK_takeHumanTarget(p);
      ready();
      return false;
    }
    // Until the decision the same point goes to the shared target, the taker's aim and the
    // display, which keeps the three in step.
    DFK_humanAimTarget(p, &g_freeKick.target);
    s->aimPoint = g_freeKick.target;
    g_freeKick.display.target = g_freeKick.target;
    return false;
  }
  return g_freeKick.aimStage == FREEKICK_AIM_DECIDED;
}

// ---------------------------------------------------------------------------------------------------
// Kick choices of the buttons

namespace {

// A button counts only in the taker state, before a decision, and not while the partner is still
// walking up. As decided stays set afterwards, the first accepted choice stands for this kick.
bool mayChoose(AiPlayer* p) {
  if (p == nullptr || p->actionState.state != ACTIONSTATE_FREEKICK_TAKER) return false;
  if (FREEKICK_view(p)->decided) return false;
  AiPlayer* partner = FREEKICK_layoffPartnerOf(p);
  return !(partner != nullptr && partner->actionState.state == ACTIONSTATE_FREEKICK_FOOT_ON_BALL &&
           partner->actionState.phase == 0);
}

// Only power and style are stored. The direction is fixed later, when FREEKICK_decideStep sees
// decided and takes over the human target.
void chooseShot(AiPlayer* p, float power, int32_t style) {
  if (!mayChoose(p)) return;
  FreeKickScratch* s = FREEKICK_view(p);
  s->decided = 1;
  s->kickKind = FREEKICK_KIND_SHOT;
  s->power = power;
  s->shotStyle = style;
}

}  // namespace

void FREEKICK_chooseDriven(AiPlayer* p, float power) { chooseShot(p, power, FREEKICK_STYLE_DRIVEN); }
void FREEKICK_chooseFinesse(AiPlayer* p, float power) { chooseShot(p, power, FREEKICK_STYLE_FINESSE); }
void FREEKICK_chooseLoftedNear(AiPlayer* p, float power) { FREEKICK_chooseLofted(p, power, 576.0f, 2400.0f, 128.0f, 240.0f); }
void FREEKICK_chooseLoftedFar(AiPlayer* p, float power) { FREEKICK_chooseLofted(p, power, 720.0f, 2880.0f, 192.0f, 384.0f); }

// Power slides both distance and apex between their limits. With the near values and a power of
// 0.5, the target lies 576 + 1824 * 0.5 = 1488 units away and the apex is 184. The clamp applies
// to these two, while the stored power keeps the value passed in.
void FREEKICK_chooseLofted(AiPlayer* p, float power, float nearDist, float farDist, float lowApex, float highApex) {
  if (!mayChoose(p)) return;
  FreeKickScratch* s = FREEKICK_view(p);
  const float t = std::clamp(power, 0.0f, 1.0f);
  MATH_pointAtHeading(&ball(), nearDist + (farDist - nearDist) * t, s->shared.aimHeading, &s->passTarget);
  s->passTarget.y = 0.0f;
  s->power = power;
  s->decided = 1;
  s->kickKind = FREEKICK_KIND_LOFTED;
  const float apex = lowApex + (highApex - lowApex) * t;
  const float ticks = BALL_flightTimeOverApex(ball().y, apex, 0.0f);
  // A flight time that is not positive is replaced by 60 ticks. Otherwise the fraction is dropped,
  // and kick raises a resulting 0 to 1.
  s->flightTicks = ticks > 0.0f ? static_cast<int32_t>(ticks) : 60;
  s->loftCurl = s->shared.footFlag != 0 ? -0.06f : 0.06f;
  s->shotStyle = FREEKICK_STYLE_LOFTED;
  // The sequence is picked again last, after kind, style and flight time have been set.
  FREEKICK_pickKickSequence(p);
}

void FREEKICK_chooseShortPass(AiPlayer* p, float power) {
  if (!mayChoose(p)) return;
  FreeKickScratch* s = FREEKICK_view(p);
  const Vec3& b = ball();
  // Without a stick direction the pass heads for the middle of the goal he attacks. The stick
  // bends that heading and does not replace it, while the computer uses the direction of its
  // target.
  const Vec3 goal{0.0f, 0.0f, AiPlayer::GetAttackDirSign(p) * g_fieldGeometry.halfLength};
  float g = headingTo(b, goal);
  float stick = 0.0f;
  if (p->controller != nullptr && CONTROLLER_getStickDirection(p->controller, &stick))
    g = ANGLE_wrap(AIMATH_approachAngle(g, stick, 1.0f / 12.0f));
  else if (p->controller == nullptr)
    g = headingTo(b, g_freeKick.target);
  AiPlayer* receiver = nullptr;
  // The pass evaluator has the first say. The search below steps in when the team has none or it
  // names no receiver.
  if (PassEvaluator* e = PassEvaluator::ForTeam(sideOf(p))) {
    e->Begin(PASS_FREEKICK, p, g, power, 0);
    receiver = e->ChooseReceiver(nullptr);
    if (receiver != nullptr) {
      int32_t ticks = 0;
      float aux = 0.0f;
      e->ComputeTarget(&s->passTarget, &ticks, &aux, g, 0);
      s->flightTicks = std::max(ticks, 1);
    }
  }
  if (receiver == nullptr) {
    Vec3 at{};
    MATH_pointAtHeading(&b, 480.0f, g, &at);
    AiPlayer* partner = FREEKICK_layoffPartnerOf(p);
    uint8_t excluded = 0;
    // The partner stands at the ball and could be the nearest man, so he is left out of this one
    // search. His old flag must be put back before the early return below.
    if (partner != nullptr) excluded = partner->searchExcluded, partner->searchExcluded = 1;
    receiver = TEAM_findNearestPlayer(&at, sideOf(p), SKIP_NOBODY, nullptr);
    if (partner != nullptr) partner->searchExcluded = excluded;
    // With nobody to pass to, decided is still 0, so the press has no effect on the choice and
    // another one can follow.
    if (receiver == nullptr || receiver == p) return;
    s->passTarget = *receiver->Position();
    const float toHim = headingTo(b, s->passTarget);
    const float h = ANGLE_wrap(AIMATH_approachAngle(g, toHim, 1.0f / 12.0f));
    const float d = distXZ(b, s->passTarget);
    // The pass keeps the distance to the receiver but follows the bent heading, so it can end
    // beside him. If nothing was bent, his own position remains the target.
    if (h != toHim) MATH_pointAtHeading(&b, d, h, &s->passTarget);
    s->shared.aimHeading = h;
    // The time is taken at the ball's highest horizontal speed but is never less than 15 ticks.
    s->flightTicks = std::max(BALL_timeForDistance(d, g_ballSim.maxVelocityXZ), 15);
  }
  s->passTarget.y = 0.0f;
  s->decided = 1;
  s->kickKind = FREEKICK_KIND_SHORT_PASS;
  s->receiver = playerToPlace(receiver);
  FREEKICK_pickKickSequence(p);
}

// ---------------------------------------------------------------------------------------------------
// The layoff partner

AiPlayer* FREEKICK_layoffPartnerOf(AiPlayer* taker) {
  // The state is checked first, because the scratch is read as a taker's only while he is in the
  // taker state.
  if (taker == nullptr || taker->actionState.state != ACTIONSTATE_FREEKICK_TAKER) return nullptr;
  return placeToPlayer(taker, FREEKICK_view(taker)->layoffPartner);
}

// An assigned partner is returned at once. Otherwise up to three passes relax the conditions:
// first level with the ball or nearer the halfway line and on the side that suits the foot, then
// without the side, then any usable team mate. The nearest wins, and on a tie the first in team
// order.
AiPlayer* FREEKICK_findLayoffPartner(AiPlayer* taker) {
  if (AiPlayer* set = FREEKICK_layoffPartnerOf(taker)) return set;
  if (taker == nullptr || taker->team == nullptr) return nullptr;
  const Vec3& b = ball();
  const bool foot = FREEKICK_view(taker)->shared.footFlag != 0;
  AiTeam* t = taker->team;
  for (int32_t pass = 1; pass <= 3; ++pass) {
    AiPlayer* best = nullptr;
    float bestD = 0.0f;
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      AiPlayer* q = t->players[i];
      if (q == nullptr || q == taker || q->actor == nullptr || q->searchExcluded != 0 || q->injured != 0) continue;
      const Vec3& at = *q->Position();
      if (pass <= 2 && std::fabs(at.z) > std::fabs(b.z)) continue;
      // For a ball at negative z, a set footFlag keeps players whose x is not below the ball's,
      // and a cleared one keeps those below it. At the other end the sides swap.
      if (pass == 1 && ((b.z < 0.0f) != foot) != (at.x < b.x)) continue;
      const float d = distXZ(at, b);
      if (best == nullptr || d < bestD) best = q, bestD = d;
    }
    if (best != nullptr) return best;
  }
  return nullptr;
}

void FREEKICK_callLayoffPartner(AiPlayer* taker, int32_t flag) {
  if (taker == nullptr || FREEKICK_layoffPartnerOf(taker) != nullptr) return;
  AiPlayer* q = SETPIECE_findLayoffPartner(taker);
  if (q == nullptr) return;
  FreeKickScratch* s = FREEKICK_view(taker);
  s->partnerAvailable = 0;
  // The link is set before FOOTONBALL_enter, which fills it only when it is still negative. The
  // taker's next aiming step then sees a partner in phase 0 and waits for him.
  s->layoffPartner = q->index;
  FOOTONBALL_enter(q, taker);
  FREEKICK_selectKickType(taker, FREEKICK_TYPE_SHORT, true, flag);
  FREEKICK_walkToRunUp(taker);
  AiPlayer* keeper = TEAM_opposingKeeper(taker);
  // The command to the wall is given only when no human plays on the defending side.
  if (keeper != nullptr && !humanSide(keeper)) WALL_issueCommand(keeper, 4, 0);
  fireLayoffNotice(taker, 0);
}

void FOOTONBALL_enter(AiPlayer* p, AiPlayer* taker) {
  if (p == nullptr || p->team == nullptr) return;
  AiPlayer::SetActionState(p, ACTIONSTATE_FREEKICK_FOOT_ON_BALL, false, 0, 0);
  FootOnBallScratch* s = FOOTONBALL_view(p);
  s->taker = playerToPlace(taker);
  s->shared.kickSerial = SETPIECE_getKickSerial();
  s->shared.footFlag = AiPlayer::GetPreferredFoot(p) != 0 ? 1 : 0;
  Animation::Sequence* seq = findClip("SP_FREEKICK_LAYOFF");
  if (seq != nullptr && s->shared.footFlag == 0) {
    if (Animation::Sequence* v = seq->GetVariant(1)) seq = v;
  }
  s->shared.layoffSequence = CARRIER_sequenceRef(seq);
  // Without this event the partner still goes through the clip's phases, but phase 4 does not play
  // the ball.
  s->shared.hasLayoffEvent = seq != nullptr && seq->FindNthEvent28(0) != nullptr ? 1 : 0;
  const Animation::SequenceEvent* e = nullptr;
  const float a = seq != nullptr && seq->FindContactEvent(&e) ? e->ContactY() : 0.0f;
  // Without a contact event he stands 24 units from the ball and the angle is 0.
  const float d = e != nullptr ? static_cast<float>(e->ContactX()) : 24.0f;
  const float side = s->shared.footFlag == 0 ? 0.25f : -0.25f;
  const Vec3& b = ball();
  const Vec3 goal{0.0f, 0.0f, AiPlayer::GetAttackDirSign(p) * g_fieldGeometry.halfLength};
  s->layoffHeading = ANGLE_wrap(headingTo(b, goal) - a + side);
  // The clip's angle was subtracted from the heading and is added back here, so it cancels out.
  // The spot lies at the goal heading plus 0.75 for a cleared footFlag and plus 0.25 for a set
  // one.
  MATH_pointAtHeading(&b, d, ANGLE_wrap(s->layoffHeading + a + 0.5f), &s->shared.layoffSpot);
  s->shared.layoffSpot.y = 0.0f;
  if (taker != nullptr && taker->actionState.state == ACTIONSTATE_FREEKICK_TAKER &&
      FREEKICK_view(taker)->layoffPartner < 0)
    FREEKICK_view(taker)->layoffPartner = p->index;
  FREEKICK_footOnBallUpdate(p);
}

void FREEKICK_footOnBallUpdate(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return;
  FootOnBallScratch* s = FOOTONBALL_view(p);
  PlayerActionState& st = p->actionState;
  Animation::Sequence* seq = CARRIER_sequence(s->shared.layoffSequence);
  switch (st.phase) {
    case 0: {
      // With the free kick already in play he has to walk to his spot. In other game states he is
      // put there directly and waits for both teams' set-up to end.
      if (g_aiEngine.gameState == AI_GS_FREEKICK) {
        s->shared.layoffSpot.y = 0.0f;
        moveTo(p, s->shared.layoffSpot, 0);
        setAccel(p, 0.4f);
        const Vec3& at = *p->Position();
        const float dx = s->shared.layoffSpot.x - at.x, dz = s->shared.layoffSpot.z - at.z;
        const float d2 = dx * dx + dz * dz;
        // The distances are compared as squares: 64 stands for 8 units and 9216 for 96. Beyond 96
        // he runs, within it he slows down and turns to his layoff heading.
        if (d2 >= 64.0f) {
          AiPlayer::SetDesiredSpeed(p, d2 > 9216.0f ? 8.0f : 3.0f);
          if (d2 <= 9216.0f && p->actor != nullptr) BODY_setHeading(p->actor, s->layoffHeading);
        } else {
          if (p->actor != nullptr) BODY_setHeading(p->actor, s->layoffHeading);
          AiPlayer::SetDesiredSpeed(p, 0.0f);
          // Being close is not enough. He must also have nearly stopped, or the loop would start
          // while he is still sliding.
          if (p->actor == nullptr || MATH_length2D(p->actor->velocity.x, p->actor->velocity.z) < 0.75f) {
            st.phase = 1;
            st.ticksInState = 0;
          }
        }
      } else {
        if (st.ticksInState <= 1) {
          AiPlayer::PlaceAt(p, &s->shared.layoffSpot);
          AiPlayer::SetDesiredSpeed(p, 0.0f);
          if (p->actor != nullptr) BODY_setHeading(p->actor, s->layoffHeading);
        }
        if (!TEAM_hasRestartTaker(0) && !TEAM_hasRestartTaker(1) && (g_aiEngine.matchFlags & AI_MF_RESTART_SETUP) == 0) {
          st.phase = 1;
          st.ticksInState = 0;
        }
      }
      break;
    }
    // Nothing in this phase moves him on: he holds the ball until FOOTONBALL_signal sets phase 2.
    case 1: {
      AiPlayer::SetMoveTarget(p, &s->shared.layoffSpot);
      AiPlayer::SetDesiredSpeed(p, 0.0f);
      Animation::Sequence* loop = findClip("SP_FREEKICK_FOOT_ON_BALL_LOOP");
      if (loop != nullptr && s->shared.footFlag == 0 && loop->GetVariantCount() > 1) {
        if (Animation::Sequence* v = loop->GetVariant(1)) loop = v;
      }
      // The loop is started only if it is not yet running, since this phase repeats on each tick.
      if (loop != nullptr && !isPlaying(p, loop)) playCanned(p, loop, s->layoffHeading, 12.0f, nullptr);
      break;
    }
    case 2:
      // A delay of 0 starts the clip in this same update.
      if (st.ticksInState < s->layoffDelay) break;
      st.phase = 3;
      st.ticksInState = 0;
      [[fallthrough]];
    case 3: {
      playCanned(p, seq, s->layoffHeading, 6.0f, &FOOTONBALL_onAnimEnd);
      const int32_t c = contactTick(seq);
      BALL_scheduleTouch(p, now() + c, &g_ballSim.livePos);
      const Vec3& at = *p->Position();
      // With no ticks before contact there is no time to cover the offset by movement, so he is
      // put on the spot at once.
      if (c < 1) {
        AiPlayer::PlaceAt(p, &s->shared.layoffSpot);
      } else if (Animation::MatchActor* a = ACTION_actor(p)) {
        a->SetLocomotion(s->shared.layoffSpot.x - at.x, s->shared.layoffSpot.z - at.z, static_cast<float>(c), false, false);
      }
      st.phase = 4;
      st.ticksInState = 0;
      [[fallthrough]];
    }
    case 4: {
      // A clip without the layoff event does not wait here and goes straight to phase 5 without a
      // kick.
      if (s->shared.hasLayoffEvent && st.ticksInState < contactTick(seq)) break;
      Vec3 target{};
      int32_t ticks = 0;
      if (s->shared.hasLayoffEvent && SETPIECE_layoffTarget(p, &target, &ticks)) {
        // The taker was given the ball earlier, so whoever holds it must let go before the partner
        // plays it.
        if (g_ballSim.holder != nullptr) BALL_releaseWithEvent(g_ballSim.holder);
        BALL_kickToPointTimed(p, &target, std::max(ticks, 1), 0);
        SETPIECE_recordKickSerial(g_ballSim.flightSerial);
        fireRecord(MEV_BALL_STRUCK, p, FREEKICK_KIND_SHORT_PASS, kStrikeEventValue);
      }
      st.phase = 5;
      st.ticksInState = 0;
      break;
    }
    default:
      // Without an animated body nothing ends the layoff clip.
      if (ACTION_actor(p) == nullptr || ACTION_actor(p)->GetCurrentSequence() != seq || seq == nullptr) {
        AiPlayer::SetMoveTarget(p, p->Position());
        AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, false, 0, 0);
      }
      break;
  }
}

Animation::InstanceRef* FOOTONBALL_onAnimEnd(Animation::InstanceRef* result, Animation::ActorAnim*,
                                             Animation::InstanceRef*, float*, float*, int32_t*, Animation::NextHandler*,
                                             void* player) {
  auto* p = static_cast<AiPlayer*>(player);
  if (p != nullptr && p->actionState.state == ACTIONSTATE_FREEKICK_FOOT_ON_BALL && p->actionState.phase >= 4) {
    AiPlayer::SetMoveTarget(p, p->Position());
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, true, 0, 0);
  }
  return result;
}

// Lines up the partner's touch with the taker's contact. -1 asks the taker to try again, 0 lets
// him start at once, and a larger answer is the number of ticks he must wait.
int32_t FOOTONBALL_signal(AiPlayer* partner, int32_t takerContactTick) {
  if (partner == nullptr || partner->actionState.state != ACTIONSTATE_FREEKICK_FOOT_ON_BALL) return 0;
  if (partner->actionState.phase != 1 || partner->actionState.ticksInState < kPartnerSettleTicks) return -1;
  FootOnBallScratch* s = FOOTONBALL_view(partner);
  const Animation::Sequence* seq = CARRIER_sequence(s->shared.layoffSequence);
  const Animation::SequenceEvent* e = seq != nullptr ? seq->FindNthEvent28(0) : nullptr;
  const int32_t touch = e != nullptr ? static_cast<int16_t>(e->tick) : 0;
  int32_t answer = 0;
  // Whoever needs less time waits. With the taker's contact at 30 and the touch at 12, the partner
  // waits 18 and the answer is 0. With 10 and 25 the partner starts at once and the taker waits
  // 15.
  s->layoffDelay = takerContactTick - touch;
  if (s->layoffDelay < 0) {
    answer = -s->layoffDelay;
    s->layoffDelay = 0;
  }
  partner->actionState.phase = 2;
  partner->actionState.ticksInState = 0;
  return answer;
}

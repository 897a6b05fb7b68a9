/*
 * Runs the goalkeeper's duel with a penalty taker and picks his state at a stoppage.
 * GK_takeStoppagePosition hands him to GK_placeForPenalty, which puts him on the line and enters
 * the composure state; GK_penaltyComposureUpdate then does one step per call. A step renews his
 * dive zone, turns pad input or random draws into a ComposureWish, maps that to one move number
 * and plays it if the current clip allows. The taker's composure and the keeper's reach change
 * only when a move starts. KEEPER_getPenaltyGuess reads the stored zone.
 */
#include "ai/defence/keeper_composure.h"

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/interface.h"
#include "ai/defence/keeper_internal.h"
#include "ai/kicks/setpieces/penalty.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/determinism/random.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

// A modifier multiplies the taker's composure for each move played; together with its count it
// also sets what the keeper's reach loses.
Tunable<float> kMajorModifier{"PK_COMPOSUREEVENTS_KICKER_MAJOR_ACTION_MODIFIER"};
Tunable<float> kMajorCount{"PK_COMPOSUREEVENTS_KEEPER_MAJOR_ACTION_CROSS_COUNT"};
Tunable<float> kMinorModifier{"PK_COMPOSUREEVENTS_KICKER_MINOR_ACTION_MODIFIER"};
Tunable<float> kMinorCount{"PK_COMPOSUREEVENTS_KEEPER_MINOR_ACTION_CROSS_COUNT"};
Tunable<float> kMovementChance{"PK_PROBABILITY_OF_MOVEMENT_ACTION"};
Tunable<float> kArmLegChance{"PK_PROBABILITY_OF_ARM_LEG_ACTION"};

// Pad inputs of the human keeper.
constexpr int32_t kPadWave = 7;
constexpr int32_t kPadCrazyLegs = 6;
constexpr int32_t kPadSignal = 8;
// This is a move number, a row of kTransitions, not a pad input like the constants above it.
constexpr int32_t kCrazyLegs = 8;
constexpr float kMaxSpeed = 9.0f;
constexpr float kHumanEdge = 48.0f;    // a human keeper steps no further out to a side than this
constexpr float kComputerEdge = 24.0f; // nor a computer one
constexpr float kJackLimit = 16.0f;
constexpr int32_t kSignalGap = 61;     // ticks between two disturbances of the taker
constexpr int32_t kSignalAge = 39;     // a press older than this is not used
constexpr int32_t kDisturbKind = 5;

// ComposureTransitions: for each new move l, the largest time left of the current move h at which l may
// start, the blend from h (-1 the default), the start time when l is new and when it repeats, and
// whether it may be mirrored.
struct TransitionRow {
  int8_t timeLeft[COMPOSURE_MOVES];
  int8_t blend[COMPOSURE_MOVES];
  int8_t startNew, startRepeat, mirror;
};
// Rows are the new move, columns the current one. Column 4 has a time left of 0 in every row, so
// nothing cuts move 4 short.
constexpr TransitionRow kTransitions[COMPOSURE_MOVES] = {
    {{11, 11, 14, 14, 0, 4, 12, 12, 11, 11}, {-1, -1, 12, 12, 10, -1, -1, -1, 10, -1}, 0, 2, 0},
    {{11, 11, 14, 14, 0, 4, 12, 12, 11, 11}, {-1, -1, 12, 12, 10, -1, -1, -1, 10, -1}, 0, 2, 0},
    {{11, 11, 11, 11, 0, 4, 12, 12, 11, 6}, {-1, -1, 10, 10, 10, -1, -1, -1, 10, -1}, 0, 16, 1},
    {{11, 11, 11, 11, 0, 4, 12, 12, 11, 6}, {-1, -1, 10, 10, 10, -1, -1, -1, 10, -1}, 0, 16, 1},
    {{11, 11, 6, 6, 0, 4, 12, 12, 11, 6}, {-1, -1, 12, 12, 10, -1, -1, -1, 10, -1}, 0, 0, 1},
    {{11, 11, 6, 6, 0, 4, 12, 12, 11, 6}, {-1, -1, 12, 12, 10, -1, -1, -1, 10, -1}, 0, 0, 1},
    {{11, 11, 14, 14, 0, 4, 12, 12, 11, 6}, {-1, -1, 12, 12, 10, -1, -1, -1, 10, -1}, 0, 4, 0},
    {{11, 11, 14, 14, 0, 4, 12, 12, 11, 6}, {-1, -1, 12, 12, 10, -1, -1, -1, 10, -1}, 0, 4, 0},
    {{11, 11, 11, 11, 0, 4, 12, 12, 11, 6}, {-1, -1, 10, 10, 10, -1, -1, -1, 10, -1}, 0, 0, 1},
    {{11, 11, 14, 14, 0, 4, 12, 12, 11, 6}, {-1, -1, 12, 12, 10, -1, -1, -1, 10, 10}, 0, 0, 0},
};

int32_t now() { return g_aiEngine.matchTick; }
float random01() { return static_cast<float>(SIMRAND_get()) / 65536.0f; }

// The move must be 0 to 9, since the index is not checked here. Null means that the group has no
// clip for it or that no bank is loaded.
Animation::Sequence* moveClip(int32_t move) {
  const uint16_t index = g_moveGroups.penaltyKeeper[move];
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  return index != SEQUENCE_NONE && bank != nullptr ? bank->At(index) : nullptr;
}

// The composure move the body plays and its time left; COMPOSURE_NONE when it plays none.
int32_t currentMove(const Animation::MatchActor* a, float* timeLeft) {
  const Animation::Sequence* cur = a != nullptr ? a->GetCurrentSequence() : nullptr;
  for (int32_t i = 0; cur != nullptr && i < COMPOSURE_MOVES; ++i) {
    // Empty slots are skipped so that a clip is never matched against SEQUENCE_NONE.
    if (g_moveGroups.penaltyKeeper[i] == SEQUENCE_NONE || cur->index != g_moveGroups.penaltyKeeper[i]) continue;
    *timeLeft = Animation::SEQ_getEndTime(cur) - a->GetSequenceTime();
    return i;
  }
  return COMPOSURE_NONE;
}

Animation::InstanceRef* composureIdle(Animation::InstanceRef* result, Animation::ActorAnim* actor, float* heading,
                                      float* blendTime, Animation::NextHandler* next, int32_t set,
                                      Animation::TransitionHandler other) {
  *blendTime = 30.0f;
  *heading = actor->GetHeading();
  // Naming the other handler as the next one makes the two idle handlers alternate: A picks from
  // set 0, B from a drawn set.
  next->handler = other;
  static_cast<Animation::MatchActor*>(actor)->ChooseSpecialIdle(result, set);
  return result;
}

// Declared ahead because A and B each name the other as successor.
Animation::InstanceRef* KEEPER_composureIdleB(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                              Animation::InstanceRef*, float* heading, float* blendTime, int32_t*,
                                              Animation::NextHandler* next, void*);
Animation::InstanceRef* KEEPER_composureIdleA(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                              Animation::InstanceRef*, float* heading, float* blendTime, int32_t*,
                                              Animation::NextHandler* next, void*) {
  return composureIdle(result, actor, heading, blendTime, next, 0, &KEEPER_composureIdleB);
}
Animation::InstanceRef* KEEPER_composureIdleB(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                              Animation::InstanceRef*, float* heading, float* blendTime, int32_t*,
                                              Animation::NextHandler* next, void*) {
  return composureIdle(result, actor, heading, blendTime, next, SIMRAND_range(1, 2), &KEEPER_composureIdleA);
}

// Runs on every update, so the last choice before the zone is read is the one that counts. On a
// team with humans the keeper is first given a controller if he has none; should that fail, his
// earlier choice stays.
void chooseDive(AiPlayer* p) {
  if (p->team->humanCount > 0) {
    if (p->controller == nullptr) CONTROL_giveToPlayer(p->team->restartControlCount, p);
    if (p->controller != nullptr) GK_setPenaltyChoice(p, PENALTY_getStickZone(p));
    return;
  }
  if (random01() < 0.3f) {
    GK_setPenaltyChoice(p, PENALTY_ZONE_CENTRE);
    return;
  }
  const int32_t zone = SIMRAND_range(0, 3);
  // The centre was already decided by the 0.3 draw above, so a draw that lands on it here becomes
  // zone 4 instead.
  GK_setPenaltyChoice(p, zone == PENALTY_ZONE_CENTRE ? 4 : zone);
}

ComposureWish humanWish(AiPlayer* p, int32_t q, float lateral) {
  ComposureWish w{0, 0, false, COMPOSURE_NONE};
  const HumanController* c = p->controller;
  float x = 0.0f, y = 0.0f, a = 0.0f, magnitude = 0.0f;
  PAD_getRightStickAxes(c, &x, &y);
  PAD_stickToPolar(x, y, &a, &magnitude);
  if (magnitude != 0.0f) {
    a = ANGLE_wrap(a);
    // Lateral grows towards the q side, so each edge blocks only steps further out; a keeper
    // beyond it can still step back.
    if (std::fabs(a) > 1.0f / 3.0f && lateral <= kHumanEdge) w.lateral = q;
    if (std::fabs(a) < 1.0f / 6.0f && lateral >= -kHumanEdge) w.lateral = -q;
    if (a > -1.0f / 3.0f && a < -1.0f / 6.0f) w.vertical = 1;
    if (a > 1.0f / 6.0f && a < 1.0f / 3.0f) w.vertical = -1;
  }
  w.wave = PAD_getButtonValue(c, kPadWave) != 0;
  if (PAD_getButtonValue(c, kPadCrazyLegs) != 0) w.direct = kCrazyLegs;
  return w;
}

}  // namespace

ComposureWish KEEPER_computerComposureWish(int32_t q, float lateral) {
  ComposureWish w{0, 0, false, COMPOSURE_NONE};
  if (random01() < kMovementChance.Get()) {
    if ((SIMRAND_get() & 1) != 0) {
      w.vertical = (SIMRAND_get() & 1) == 0 ? 1 : -1;
    } else {
      const bool second = (SIMRAND_get() & 1) != 0;
      // Past the edge on the -q side both draws lead back: at lateral -30 the step is q whatever
      // second holds.
      w.lateral = !second || lateral < -kComputerEdge ? q : -q;
    }
  }
  if (random01() < kArmLegChance.Get()) {
    if ((SIMRAND_get() & 1) != 0) w.direct = kCrazyLegs;
    else w.wave = true;
  }
  return w;
}

namespace {

// A wish may come on every tick, so most of the restraint is here: without a clip, or while the
// current move has too long to go, it returns before composure or reach is touched.
void playMove(AiPlayer* p, int32_t move) {
  Animation::MatchActor* a = ACTION_actor(p);
  Animation::Sequence* seq = moveClip(move);
  if (a == nullptr || seq == nullptr) return;
  float timeLeft = 0.0f;
  const int32_t h = currentMove(a, &timeLeft);
  float start = 0.0f, blend = 0.0f;
  if (!KEEPER_composureTransition(move, h, timeLeft, &start, &blend)) return;
  // The random draw is taken only for moves whose row allows mirroring.
  const bool mirror = kTransitions[move].mirror != 0 && (SIMRAND_get() & 1) == 0;
  Animation::TransitionHandler end = random01() >= 0.6f ? &KEEPER_composureIdleB : &KEEPER_composureIdleA;
  a->PlayClip(seq, a->GetHeading(), 1.0f, start, blend, mirror, end, p, 0, 0, 0);
  const bool major = KEEPER_isMajorComposureMove(move);
  const float m = major ? kMajorModifier.Get() : kMinorModifier.Get();
  // Composure shrinks by a factor while reach drops by a fixed amount, so repeated moves cost the
  // taker less each time but the keeper the same.
  PENALTY_setKickerComposure(PENALTY_getKickerComposure() * m);
  PENALTY_setKeeperReach(PENALTY_getKeeperReach() - KEEPER_composureDecrement(major));
}

}  // namespace

bool KEEPER_isMajorComposureMove(int32_t move) { return move >= 3 && move <= 8; }

// The order of the tests settles conflicting wishes: a direct move beats all, a crouch beats a
// step, and a step beats a jump. With a wave, a step becomes 6 or 7 only while he is short of the
// limit on that side; at lateral 20, wave and step to q give the plain move 1.
int32_t KEEPER_composureMove(const ComposureWish& w, int32_t q, float lateral) {
  if (w.direct != COMPOSURE_NONE) return w.direct;
  if (w.vertical == 1) return w.wave ? 3 : 2;
  if (w.lateral == q) return w.wave && lateral < kJackLimit ? 7 : 1;
  if (w.lateral == 0) {
    if (w.vertical == -1) return w.wave ? 4 : 5;
    return w.wave ? 9 : COMPOSURE_NONE;
  }
  return w.wave && lateral > -kJackLimit ? 6 : 0;
}

// When it returns false, startTime and blend are left unwritten. Repeating move 2 with 10 ticks
// left passes its limit of 11 and gives start 16 and blend 10; with 12 left it is refused.
bool KEEPER_composureTransition(int32_t l, int32_t h, float timeLeft, float* startTime, float* blend) {
  if (l < 0 || l >= COMPOSURE_MOVES) return false;
  const TransitionRow& row = kTransitions[l];
  if (h < 0 || h >= COMPOSURE_MOVES) {
    *startTime = row.startNew;
    *blend = 8.0f;
    return true;
  }
  if (timeLeft > static_cast<float>(row.timeLeft[h])) return false;
  *startTime = l == h ? row.startRepeat : row.startNew;
  *blend = row.blend[h] >= 0 ? row.blend[h] : l == h ? 5.0f : 8.0f;
  return true;
}

// Spreads the loss evenly over n moves, so that n of them take as much reach as n multiplications
// by m take from a composure of 1. With m 0.9 and n 2, each costs 0.095, together 0.19, which is 1
// - 0.81.
float KEEPER_composureDecrement(bool major) {
  const float m = major ? kMajorModifier.Get() : kMinorModifier.Get();
  const float n = major ? kMajorCount.Get() : kMinorCount.Get();
  // Guards the division; written as a negation, it catches a NaN count too.
  if (!(n > 0.0f)) return 0.0f;
  return (1.0f - std::pow(m, n)) / n;
}

void KEEPER_penaltyDistract(AiPlayer* p) {
  const HumanController* c = p->controller;
  if (c == nullptr) return;
  // A signal tick of 0 means no press is waiting. Letting go of the button cancels a press, while
  // holding it keeps the tick of the first press.
  if (PAD_getButtonValue(c, kPadSignal) == 0) GK_setSignalTick(p, 0);
  else if (PAD_wasButtonPressed(c, kPadSignal)) GK_setSignalTick(p, now());
  const int32_t pressed = GK_getSignalTick(p), last = GK_getSignalValue(p);
  // A press may wait for the gap to pass, but not for long. After a disturbance at tick 1000, a
  // press at 1030 held on works at 1061, being 31 ticks old; one from 1010 is 51 old by then and
  // has lapsed.
  if (pressed == 0 || (last != 0 && now() - last < kSignalGap) || now() - pressed > kSignalAge) return;
  GK_setSignalValue(p, now());
  // Clearing the tick spends the press, so holding the button does not fire again.
  GK_setSignalTick(p, 0);
  AiPlayer* taker = g_aiEngine.restartTaker;
  if (taker != nullptr && taker->controller != nullptr)
    AiPlayer::Vibrate(taker, kDisturbKind, random01() - 0.5f, SIMRAND_range(5, 20));
}

// The phase steps only prepare him; everything after them runs on each call, in phases 0 and 1 as
// well.
void GK_penaltyComposureUpdate(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return;
  PlayerActionState& st = p->actionState;
  if (!(g_ballSim.holder == p && (g_ballSim.ballFlags & BALL_BF_HOLD) != 0)) GK_setHoldingBall(p, 0);
  p->actor->maxSpeed = kMaxSpeed;
  if (st.phase == 0) {
    // Wipes the tick that GK_placeForPenalty stamped, which would otherwise count as a press if
    // the button were already held.
    GK_setSignalTick(p, 0);
    GK_setReady(p, true);
    st.phase = 1;
    st.ticksInState = 0;
  } else if (st.phase == 1) {
    if (Animation::MatchActor* a = ACTION_actor(p)) {
      Animation::InstanceRef idle;
      a->ChooseSpecialIdle(&idle, SIMRAND_range(0, 2));
      if (idle.Get() != nullptr) a->Play(idle, a->GetHeading(), 8.0f, &KEEPER_composureIdleB, p, 0, 0, 0);
    }
    // The phase moves on even if no idle was found, so the idle is tried once.
    st.phase = 2;
    st.ticksInState = 0;
  }
  // Comes before the wishes because it may give him a controller, and the choice between human and
  // computer wishes below depends on that.
  chooseDive(p);
  KEEPER_penaltyDistract(p);
  const int32_t q = p->Position()->z >= 0.0f ? 1 : -1;
  // Multiplying by q lets one set of limits serve both goals: at the negative end, x 30 becomes
  // lateral -30.
  const float lateral = static_cast<float>(q) * p->Position()->x;
  const ComposureWish w = p->controller != nullptr ? humanWish(p, q, lateral) : KEEPER_computerComposureWish(q, lateral);
  const int32_t move = KEEPER_composureMove(w, q, lateral);
  if (move != COMPOSURE_NONE) playMove(p, move);
  GK_setReadyLevel(p, 3);
  GK_reportStance(p, 1);
  // Aims at his present x, so he is drawn back to the line without undoing the sideways ground his
  // moves gained.
  const Vec3 onLine{p->Position()->x, 0.0f, static_cast<float>(q) * g_fieldGeometry.halfLength};
  AiPlayer::SetMoveTarget(p, &onLine);
}

void GK_placeForPenalty(AiPlayer* keeper) {
  // Once, on the way into the duel: the state's own steps keep him on his line from then on.
  if (keeper == nullptr || keeper->team == nullptr || keeper->actionState.state == ACTIONSTATE_PENALTY_COMPOSURE) return;
  // He stands in the goal the kick goes to, at the end of the spot: in a shoot-out both sides kick at the
  // same goal, which for one of the two keepers is not the goal his side defended in the match.
  const float ballZ = g_ballSim.livePos.z;
  const float line = ballZ < 0.0f ? -g_fieldGeometry.halfLength : ballZ > 0.0f ? g_fieldGeometry.halfLength : GK_ownGoalZ(keeper);
  const Vec3 spot{0.0f, 0.0f, line};
  AiPlayer::PlaceAt(keeper, &spot);
  AiPlayer::SetMoveTarget(keeper, &spot);
  if (keeper->actor != nullptr) {
    // Standing in his run, a little on his toes when the ball carries side spin; his idles are the
    // keeper's own set while he waits.
    keeper->actor->idleFlags |= 0x800u;
    if (g_moveGroups.marking[0] != SEQUENCE_NONE) MOVEGROUP_switch(keeper, g_moveGroups.marking[0], 10.0f);
    AiPlayer::SetDesiredSpeed(keeper, g_ballSim.spinSide != 0.0f ? 0.5f : 0.0f);
  }
  GK_setSignalTick(keeper, g_aiEngine.matchTick);
  // Entering the state also arms the check at the top, so later calls do not put him back in the
  // middle of the goal.
  AiPlayer::SetActionState(keeper, ACTIONSTATE_PENALTY_COMPOSURE, false, 0, 0);
}

// A missing team or goalkeeper, or a stored zone out of range, yields the centre, so callers get a
// valid zone.
int32_t KEEPER_getPenaltyGuess(int32_t side) {
  const AiTeam* t = TEAM_get(side);
  const int32_t zone = t != nullptr && t->goalkeeper != nullptr ? GK_getPenaltyChoice(t->goalkeeper) : PENALTY_ZONE_CENTRE;
  return zone >= 0 && zone < PENALTY_ZONE_COUNT ? zone : PENALTY_ZONE_CENTRE;
}

void GK_takeStoppagePosition(AiPlayer* keeper) {
  if (keeper == nullptr) return;
  const int32_t gs = g_aiEngine.gameState;
  const bool inPlay = gs == AI_GS_IN_PLAY || gs == AI_GS_LATE_PLAY;
  // A keeper taking the restart himself keeps his state until play is on.
  if (ACTION_isRestartTaker(keeper) && !inPlay) return;
  // The kick is struck and the game state moves on while his dive is staged: he is on his line
  // already, meets the ball at its arrival tick and goes back to play by himself when the dive ends.
  if (keeper->actionState.state == ACTIONSTATE_PENALTY_KEEPER) return;
  // Facing a penalty taker he plays the composure duel on his line; otherwise he takes his place.
  if (gs == AI_GS_PENALTY || gs == AI_GS_SHOOTOUT_KICK) {
    GK_placeForPenalty(keeper);
    return;
  }
  if (keeper->actionState.state != ACTIONSTATE_KEEPER_PLAY)
    AiPlayer::SetActionState(keeper, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
}

// Does nothing for a null keeper or one already in the keeper's play state.
void GK_resumePlay(AiPlayer* keeper) {
  if (keeper != nullptr && keeper->actionState.state != ACTIONSTATE_KEEPER_PLAY)
    AiPlayer::SetActionState(keeper, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
}

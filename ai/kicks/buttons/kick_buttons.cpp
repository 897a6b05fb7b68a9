/*
 * Turns a human player's button presses into kick, challenge, set-piece and goalkeeper requests.
 * KICKBTN_getContext works out what the player's buttons mean from the game state, his own state
 * and the ball; a fresh press then lets the builder for that context bind a handler and its
 * actions to the button's slot, and the handler runs once per update until it reports that it is
 * done. Slots, stored context and stick timing live in one record per controller, which
 * KICKBTN_initController must fill first, since a zeroed watcher has no slots. Moving from one
 * live context to another, or updating with no context, drops whatever was bound.
 */
#include "ai/kicks/buttons/kick_buttons.h"

#include <cmath>
#include <cstring>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/interface.h"
#include "ai/actions/states/action_maths.h"
#include "ai/actions/states/block_state.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/skill_moves.h"
#include "ai/actions/states/trap_state.h"
#include "ai/defence/chase.h"
#include "ai/defence/interface.h"
#include "ai/defence/keeper_record.h"
#include "ai/defence/tackle.h"
#include "ai/kicks/buttons/pad_geometry.h"
#include "ai/kicks/interface.h"
#include "animation/match_actor.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/rules/clock.h"
#include "match/setpieces/restart.h"

namespace {

constexpr int32_t kInputButtons = 6;   // button b is pad input 6 + b
constexpr int32_t kKeeperControl = 6;  // pad input that hands the controller to the goalkeeper
// The slots are updated in this order, so when two buttons go down in the same step the earlier
// entry acts first. A button missing here has no slot, whatever the builders say about it.
constexpr int32_t kWatchedButtons[] = {5, 3, 2, 1, 4, 6, 7, 8};
constexpr int32_t kStickReadAfterRelease = 4;

// One record per controller, indexed by the controller's own index rather than by player, so it
// outlives a switch to another player.
struct ControllerButtons {
  ButtonWatcher watcher;
  int32_t context;
  // Counts consecutive KICKBTN_trackStick calls with the right stick pushed; the first call that
  // finds it at rest sets it back to 0.
  int32_t stickHold;
  // The match tick at which a hold ended. It is written only when a hold was running, so a resting
  // stick does not keep refreshing it.
  int32_t stickReleaseTick;
};
ControllerButtons g_controllers[CONTROLLER_SLOTS];

int32_t now() { return g_aiEngine.matchTick; }
int32_t gameState() { return g_aiEngine.gameState; }
int32_t stateOf(const AiPlayer* p) { return p->actionState.state; }
// The mask keeps the result at 0 or 1, and a player without a team counts as side 0.
int32_t sideOf(const AiPlayer* p) { return p != nullptr && p->team != nullptr ? (p->team->index & 1) : 0; }

// Null for a missing controller or an index outside the table, so callers must test the result
// before use.
ControllerButtons* buttonsOf(const HumanController* c) {
  const int32_t n = c != nullptr ? c->index : -1;
  return n >= 0 && n < CONTROLLER_SLOTS ? &g_controllers[n] : nullptr;
}

bool modifierHeld(const AiPlayer* p) { return AiPlayer::IsPadInput10Active(p); }
bool sameSide(const AiPlayer* a, const AiPlayer* b) { return a != nullptr && b != nullptr && a->team == b->team; }

// A goalkeeper of the side holds the ball in his hands.
bool keeperHasBallInHands(const AiTeam* t) {
  const AiPlayer* h = g_ballSim.holder;
  return t != nullptr && h != nullptr && h == t->goalkeeper && (g_ballSim.ballFlags & BALL_BF_HOLD) != 0;
}

bool isWaitingFreeKickTaker(const AiPlayer* p) {
  return stateOf(p) == ACTIONSTATE_FREEKICK_WAIT && p->actionState.phase == 1;
}

// The point the player kicks from: his scheduled touch, else the ball; height within 0..80.
Vec3 kickPoint(AiPlayer* p) {
  Vec3 pos = g_ballSim.livePos;
  AiPlayer::GetScheduledTouch(p, nullptr, &pos);
  pos.y = std::fmin(std::fmax(pos.y, 0.0f), 80.0f);
  return pos;
}

// The point lies in the half the player's side defends (its side value is the end it defends).
bool inOwnHalf(const AiPlayer* p, const Vec3& pos) {
  // Side 1 defends the positive z end and side 0 the negative one. The halfway line itself belongs
  // to the positive half: at z = 0 a side 1 player is in his own half and a side 0 player is not.
  const int32_t side = p->team != nullptr ? p->team->side : 0;
  return (pos.z >= 0.0f ? 1 : 0) == side;
}

// Either height is enough: a loose ball now at 20 with a peak of 90 counts as high. A held ball
// does not, whatever its height.
bool highBall() {
  return g_ballSim.holder == nullptr && (g_ballSim.livePos.y > 64.0f || BALL_getPeakHeight() > 64.0f);
}

float power(const AiPlayer* p) { return POWERUP_getPower(sideOf(p)); }
float passPower(const AiPlayer* p) { return POWERUP_getPassPower(p); }
float heading(AiPlayer* p) { return KICKBTN_heading(p); }

// The restart-ready flag gates the set-piece takers.
bool restartReady() { return g_setPieceRestart.restartReady != 0; }

// The handler decides when the second and third actions run. BUTTONSLOT_pressAndRelease, for one,
// runs the start action on the release, while BUTTONSLOT_immediate and BUTTONSLOT_onRelease ignore
// both.
void fill(ButtonSlot* s, AiPlayer* p, ButtonSlotHandler h, ButtonAction action, ButtonAction start = nullptr,
          ButtonAction fourth = nullptr) {
  BUTTONSLOT_fill(s, p, h, action, start, fourth, 0);
}

// ---------------------------------------------------------------------------------------------------
// Actions

void actShootStart(AiPlayer* p, const ButtonActionData&) {
  // The start request carries no power and passes true to the gate, which skips the test for a
  // kick already queued. The final request in actShoot passes false, so outside a restart taker's
  // kick it is refused when no kick is queued.
  if (!KICKBTN_isShotBlocked(p, true)) AiPlayer::RequestShot(p, heading(p), 0.0f, 0.0f, 0, false);
}
void actShoot(AiPlayer* p, const ButtonActionData&) {
  if (!KICKBTN_isShotBlocked(p, false)) AiPlayer::RequestShot(p, heading(p), power(p), 0.0f, 0, true);
}
// While the shot powers up, the queued shot the dribble refreshes every tick carries the power built so far.
void actShotPowerFollows(AiPlayer* p, const ButtonActionData&) {
  if (CARRIER_onBall(p)) CARRIER_state(p)->kickPower = power(p);
}
void actClearance(AiPlayer* p, const ButtonActionData&) {
  if (!KICKBTN_passGate(p) || KICKBTN_isClearanceBlocked(p)) return;
  float h = 0.0f;
  // With the stick at rest the ball is cleared straight along the pitch. Headings are in turns: 0
  // points to positive z and 0.5 to negative z.
  if (p->controller == nullptr || !CONTROLLER_getMoveDirection(p->controller, &h)) h = sideOf(p) == 1 ? 0.5f : 0.0f;
  AiPlayer::RequestCommand12(p, h);
}
void actQuickPass(AiPlayer* p, const ButtonActionData&) {
  if (KICKBTN_passGate(p)) AiPlayer::RequestCommand1(p, heading(p), passPower(p), 1, false);
}
void actPassStart(AiPlayer* p, const ButtonActionData&) {
  if (KICKBTN_passGate(p)) AiPlayer::RequestCommand1(p, heading(p), passPower(p), 0, false);
}
void actPass(AiPlayer* p, const ButtonActionData&) {
  if (!KICKBTN_passGate(p)) return;
  // Only the modifier branch passes on the built power; without it the pass is requested with a
  // fixed 0.5, however long the button was held.
  if (POWERUP_wasLobModifierHeld(p))
    AiPlayer::RequestCommand1(p, heading(p), passPower(p), 1, true);
  else
    AiPlayer::RequestCommand1(p, heading(p), 0.5f, 0, true);
}
void actChipStart(AiPlayer* p, const ButtonActionData&) {
  if (KICKBTN_passGate(p)) AiPlayer::RequestCommand11(p, heading(p), 1.0f, false);
}
void actChip(AiPlayer* p, const ButtonActionData&) {
  if (KICKBTN_passGate(p)) AiPlayer::RequestCommand11(p, heading(p), 1.0f, true);
}
void actLongStart(AiPlayer* p, const ButtonActionData&) {
  if (KICKBTN_passGate(p)) AiPlayer::RequestCommand2(p, heading(p), 1.0f, false);
}
void actLong(AiPlayer* p, const ButtonActionData&) {
  if (!KICKBTN_passGate(p)) return;
  // With the modifier this ends in the same request as actChip, even though the slot was started
  // as a long pass by command 2.
  if (POWERUP_wasLongPassModifierHeld(p))
    AiPlayer::RequestCommand11(p, heading(p), 1.0f, true);
  else
    AiPlayer::RequestCommand2(p, heading(p), 1.0f, true);
}
// The flags are resolved in KICKBTN_requestCrossFamily. Here they give command 5; actCross gives 5
// with the modifier and 4 without, and actCrossDoubleTap gives 8.
void actCrossNow(AiPlayer* p, const ButtonActionData&) { KICKBTN_requestCrossFamily(p, true, true, false, false, false); }
void actCrossStart(AiPlayer* p, const ButtonActionData&) {
  if (KICKBTN_passGate(p)) AiPlayer::RequestCommand4(p, heading(p), power(p), 0.0f, false);
}
void actCross(AiPlayer* p, const ButtonActionData&) {
  if (POWERUP_wasThroughModifierHeld(p))
    KICKBTN_requestCrossFamily(p, true, true, false, false, true);
  else
    KICKBTN_requestCrossFamily(p, true, false, false, false, true);
}
// A double tap sets the fourth flag, which wins over the second one, and passes no follow-up
// because command 8 takes none.
void actCrossDoubleTap(AiPlayer* p, const ButtonActionData&) { KICKBTN_requestCrossFamily(p, true, false, false, true, false); }
void actWideStart(AiPlayer* p, const ButtonActionData&) {
  if (KICKBTN_passGate(p)) AiPlayer::RequestCommand6(p, heading(p), power(p), 0.0f, false);
}
void actWide(AiPlayer* p, const ButtonActionData&) { KICKBTN_requestCrossFamily(p, false, false, true, false, true); }
void actWideDoubleTap(AiPlayer* p, const ButtonActionData&) { KICKBTN_requestCrossFamily(p, true, false, true, true, false); }
void actThroughStart(AiPlayer* p, const ButtonActionData&) {
  if (KICKBTN_passGate(p)) AiPlayer::RequestCommand10(p, heading(p), power(p), false);
}
void actThrough(AiPlayer* p, const ButtonActionData&) {
  const Vec3 at = *p->Position();
  // The position is tested again when the action runs, at the player's own spot instead of the
  // kick point the builder used. A through ball begun without the modifier can thus still end as
  // command 6; otherwise it ends as command 10.
  if (POWERUP_wasThroughModifierHeld(p) && TEAMAI_isWideCrossPosition(p, &at))
    KICKBTN_requestCrossFamily(p, false, false, true, false, true);
  else
    KICKBTN_requestCrossFamily(p, false, false, false, false, true);
}
void actCallRun(AiPlayer* p, const ButtonActionData&) { KICKBTN_callTeammateRun(p); }

void actSprintPress(AiPlayer* p, const ButtonActionData&) {
  const int32_t s = stateOf(p);
  if (s == ACTIONSTATE_DRIBBLE) {
    // A dribbler sprints only with the stick pushed. With the stick at rest the press goes to
    // KICKBTN_dribbleSprintCheck, which may pick a skill move away from the nearest opponent
    // instead.
    if (AiPlayer::GetStickMagnitude(p) > 0.0f)
      AiPlayer::StartSprint(p, false, true);
    else
      KICKBTN_dribbleSprintCheck(p);
  } else if (s == ACTIONSTATE_TRAP) {
    AiPlayer::StartSprint(p, false, true);
  }
}
void actSprintRelease(AiPlayer* p, const ButtonActionData&) { AiPlayer::StopSprint(p); }
// The skill button: a dribbler asks for a turn (a press more than 20 ticks after the last one plans it
// 3 ticks ahead, a quicker one is counted), which a kick asked for in time makes a fake shot; a receiver
// notes the press for his trap.
void actSkillPress(AiPlayer* p, const ButtonActionData&) {
  if (stateOf(p) == ACTIONSTATE_DRIBBLE)
    AiPlayer::MarkTurnAttempt(p);
  else if (stateOf(p) == ACTIONSTATE_TRAP && p->role != 0)
    TRAP_notePress(p);
}
// The state is tested again on the release because it may have changed since the press: a button
// pressed as a dribbler and let go in a trap still notes the release.
void actReceiveRelease(AiPlayer* p, const ButtonActionData&) {
  if (stateOf(p) == ACTIONSTATE_TRAP) TRAP_noteRelease(p);
}

// A defender closing down (the block state) commits a charge: with the modifier a jostle, else a
// shoulder charge on the run (3.0 or faster) or a push standing, aimed by the right stick. Elsewhere the
// challenge is a slide.
void actChallenge(AiPlayer* p, const ButtonActionData&) {
  if (!AiPlayer::CanChallengeLastToucher(p)) return;
  if (stateOf(p) == ACTIONSTATE_BLOCK)
    BLOCK_startCharge(p, modifierHeld(p) ? 3 : PLAYER_bodySpeed(p) >= 3.0f ? 1 : 2);
  else
    TACKLE_start(p, 1);
}
void actNothing(AiPlayer*, const ButtonActionData&) {}
void actSwitchPlayer(AiPlayer* p, const ButtonActionData&) { CHASE_switchHumanPlayer(p, false, 1.0f); }

// Bound while the player is still receiving, so the state is checked when the handler fires. If he
// is not dribbling by then, the press has no effect.
void actVolley(AiPlayer* p, const ButtonActionData&) {
  if (stateOf(p) == ACTIONSTATE_DRIBBLE) KICKBTN_requestCrossFamily(p, false, false, false, false, false);
}
void actVolleyShot(AiPlayer* p, const ButtonActionData&) {
  if (stateOf(p) == ACTIONSTATE_DRIBBLE && !KICKBTN_isShotBlocked(p, false))
    AiPlayer::RequestShot(p, heading(p), power(p), 0.0f, 0, false);
}
void actTakeOverReceiver(AiPlayer* p, const ButtonActionData&) { AiPlayer::GainBallControl(p, 0); }

// A thrown ball leaves once the taker holding it lets his ready flag go.
void throwInRelease(AiPlayer* p) {
  if (gameState() == AI_GS_THROWIN && g_ballSim.holder == p && restartReady()) g_setPieceRestart.restartReady = 0;
}
void actTakerKick(AiPlayer* p, const ButtonActionData&) {
  // Runs ahead of the state test, so a thrower holding the ball lets it go even when he is not in
  // the free-kick taker state. The same holds in actTakerAlternative.
  throwInRelease(p);
  if (stateOf(p) != ACTIONSTATE_FREEKICK_TAKER) return;
  if (modifierHeld(p))
    FREEKICK_chooseDriven(p, power(p));
  else
    FREEKICK_chooseFinesse(p, power(p));
}
void actTakerAlternative(AiPlayer* p, const ButtonActionData&) {
  throwInRelease(p);
  if (stateOf(p) == ACTIONSTATE_FREEKICK_TAKER) FREEKICK_chooseShortPass(p, power(p));
}
// Serves two contexts: the free-kick taker picks a near or far loft by the modifier, while a
// goalkeeper at his set-piece kick gets the same long target as actKeeperLong and the modifier
// plays no part.
void actTakerLofted(AiPlayer* p, const ButtonActionData&) {
  if (stateOf(p) == ACTIONSTATE_FREEKICK_TAKER) {
    if (modifierHeld(p))
      FREEKICK_chooseLoftedNear(p, power(p));
    else
      FREEKICK_chooseLoftedFar(p, power(p));
  } else if (stateOf(p) == ACTIONSTATE_KEEPER_SET_PIECE_KICK) {
    SETPIECE_pickLongKickTarget(p, power(p));
  }
}
void actKeeperLong(AiPlayer* p, const ButtonActionData&) { SETPIECE_pickLongKickTarget(p, power(p)); }
void actKeeperShort(AiPlayer* p, const ButtonActionData&) { SETPIECE_pickShortKickTarget(p, power(p)); }
// The waiting corner or indirect free-kick taker: the pass button plays it short, the kick button drives
// it with the modifier and lofts it without.
void actWaitingShort(AiPlayer* p, const ButtonActionData&) { FREEKICK_WAIT_chooseShort(p); }
void actWaitingKick(AiPlayer* p, const ButtonActionData&) {
  if (modifierHeld(p))
    FREEKICK_WAIT_chooseDriven(p, power(p));
  else
    FREEKICK_WAIT_chooseLofted(p, power(p));
}

// Clearing the ready flag after the aim is stored also ends the penalty context, because contextOf
// answers none for a penalty taker without it. A second press can therefore not aim again until
// the flag is raised.
void actPenalty(AiPlayer* p, const ButtonActionData& d, int32_t kind) {
  PENALTY_setAim(p, d.aimWidth, d.aimHeight, kind);
  g_setPieceRestart.restartReady = 0;
}
void actPenaltyPower(AiPlayer* p, const ButtonActionData& d) {
  actPenalty(p, d, POWERUP_getKind(sideOf(p)) == 0x8000 ? PENALTY_KICK_CHIP : PENALTY_KICK_DRIVEN);
}
void actPenaltyFinesse(AiPlayer* p, const ButtonActionData& d) { actPenalty(p, d, PENALTY_KICK_FINESSE); }

void actThrowIn(AiPlayer* p, int32_t style) {
  if (gameState() != AI_GS_THROWIN || !restartReady()) return;
  // The flag is used up only when a receiver was chosen. If none was found the throw-in stays
  // ready and the player can press again.
  if (THROWIN_chooseReceiver(p, style)) g_setPieceRestart.restartReady = 0;
}
void actThrowInShort(AiPlayer* p, const ButtonActionData&) { actThrowIn(p, 0); }
void actThrowInLong(AiPlayer* p, const ButtonActionData&) { actThrowIn(p, 1); }
void actWallJump(AiPlayer* p, const ButtonActionData&) {
  if (stateOf(p) == ACTIONSTATE_WALL) WALL_jump(p);
}
void actWallCharge(AiPlayer* p, const ButtonActionData&) {
  if (stateOf(p) == ACTIONSTATE_WALL) WALL_charge(p);
}
void actThrowOut(AiPlayer* p, const ButtonActionData&) { KEEPER_chooseThrow(p); }
void actDropToFeet(AiPlayer* p, const ButtonActionData&) { KEEPER_dropBallToFeet(p); }
void actPunt(AiPlayer* p, const ButtonActionData&) { KEEPER_choosePunt(p); }

// ---------------------------------------------------------------------------------------------------
// Builders

bool isSwitchButton(const ButtonSlot* s, const AiPlayer* p) { return s->button == KICKBTN_switchButton(p->controller); }

// The choice is made once, at the press, from the kick point and the modifier of that moment. The
// handler and actions then stay bound for the whole hold, so a button 3 press begun in the own
// half remains a clearance even if the player crosses the halfway line.
void buildOnBall(ButtonSlot* s, AiPlayer* p) {
  const Vec3 pos = kickPoint(p);
  const bool mod = modifierHeld(p);
  switch (s->button) {
    case 3:
      if (inOwnHalf(p, pos))
        fill(s, p, BUTTONSLOT_immediate, actClearance);
      else
        fill(s, p, POWERUP_handlerShot, actShoot, actShootStart, actShotPowerFollows);
      break;
    case 2:
      if (mod)
        fill(s, p, BUTTONSLOT_immediate, actQuickPass);
      else
        fill(s, p, POWERUP_handlerLob, actPass, actPassStart);
      break;
    case 5:
      // Tested ahead of the modifier: a high loose ball is answered at once with the plain start
      // request of the pass, with no power-up in between.
      if (highBall())
        fill(s, p, BUTTONSLOT_immediate, actPassStart);
      else if (mod)
        fill(s, p, POWERUP_handlerLob, actChip, actChipStart);
      else
        fill(s, p, POWERUP_handlerLongPass, actLong, actLongStart);
      break;
    case 1:
      // The cross position is tested first, so the wide cross applies only outside it and only
      // with the modifier held; everything else is a through ball. In a cross position the
      // modifier gives an immediate command 5, and without it a tap or hold ends in command 4, 5
      // or 8.
      if (TEAMAI_isCrossPosition(p, &pos)) {
        if (mod)
          fill(s, p, BUTTONSLOT_immediate, actCrossNow);
        else
          fill(s, p, POWERUP_handlerTapOrHoldThrough, actCross, actCrossStart, actCrossDoubleTap);
      } else if (mod && TEAMAI_isWideCrossPosition(p, &pos)) {
        fill(s, p, POWERUP_handlerTapOrHold, actWide, actWideStart, actWideDoubleTap);
      } else {
        fill(s, p, POWERUP_handlerThroughBall, actThrough, actThroughStart);
      }
      break;
    case 4: fill(s, p, BUTTONSLOT_onRelease, actCallRun); break;
    case 8: fill(s, p, BUTTONSLOT_pressAndRelease, actSprintPress, actSprintRelease); break;
    case 7: fill(s, p, BUTTONSLOT_pressAndRelease, actSkillPress, actReceiveRelease); break;
    default: break;
  }
}

void buildDefending(ButtonSlot* s, AiPlayer* p) {
  // Makes the same promotion as KICKBTN_getContext, so a player who got to the ball after the
  // context was worked out, or a direct caller of KICKBTN_build, still gets the on-ball buttons.
  if (stateOf(p) == ACTIONSTATE_DRIBBLE || TRAP_isFirstToReach(p)) {
    buildOnBall(s, p);
    return;
  }
  if (isSwitchButton(s, p)) {
    fill(s, p, BUTTONSLOT_immediate, actSwitchPlayer);
    return;
  }
  // There is no challenge for a high loose ball. The switch button is handled before this, so the
  // human can still change player while the ball is in the air.
  if (highBall()) return;
  if (s->button == 1) fill(s, p, BUTTONSLOT_immediate, actChallenge);
  if (s->button == 3) fill(s, p, BUTTONSLOT_immediate, actNothing);
}

void buildReceiving(ButtonSlot* s, AiPlayer* p) {
  // Tested first because the switch button is 2 or 4, depending on the preset. Where it is 4, a
  // receiver cannot call a run, since the switch takes that button.
  if (isSwitchButton(s, p)) {
    fill(s, p, BUTTONSLOT_immediate, actSwitchPlayer);
    return;
  }
  const Vec3 pos = kickPoint(p);
  switch (s->button) {
    case 1: fill(s, p, POWERUP_volleyHandler, actVolley); break;
    case 3:
      if (inOwnHalf(p, pos))
        fill(s, p, BUTTONSLOT_immediate, actTakeOverReceiver);
      else
        fill(s, p, POWERUP_volleyHandler, actVolleyShot);
      break;
    case 4: fill(s, p, BUTTONSLOT_immediate, actCallRun); break;
    default: break;
  }
}

void buildSetPieceTaker(ButtonSlot* s, AiPlayer* p) {
  switch (s->button) {
    case 1: fill(s, p, POWERUP_handlerChecked, actTakerKick); break;
    case 2: fill(s, p, BUTTONSLOT_immediate, actTakerAlternative); break;
    case 3: fill(s, p, POWERUP_handlerChecked, actTakerLofted); break;
    default: break;
  }
}

void buildKeeperWave(ButtonSlot* s, AiPlayer* p) {
  const PlayerActionState& a = p->actionState;
  // A press made before the 20 ticks are up binds nothing and is not remembered. The watcher
  // builds only on a fresh press, so the button must be let go and pressed again.
  if (a.state != ACTIONSTATE_KEEPER_SET_PIECE_KICK || a.phase != 2 || a.ticksInState < 20) return;
  if (s->button == 1) fill(s, p, POWERUP_handlerChecked, actKeeperLong);
  if (s->button == 3) fill(s, p, POWERUP_handlerChecked, actTakerLofted);
  if (s->button == 2) fill(s, p, POWERUP_handlerChecked, actKeeperShort);
}

void build(int32_t context, ButtonSlot* s, AiPlayer* p) {
  switch (context) {
    case KICKBTN_CTX_ON_BALL: buildOnBall(s, p); break;
    case KICKBTN_CTX_DEFENDING: buildDefending(s, p); break;
    case KICKBTN_CTX_RECEIVING: buildReceiving(s, p); break;
    case KICKBTN_CTX_SETPIECE_TAKER: buildSetPieceTaker(s, p); break;
    case KICKBTN_CTX_THROWIN_OWN:
      if (isSwitchButton(s, p)) fill(s, p, BUTTONSLOT_immediate, actSwitchPlayer);
      else if (s->button == 1) fill(s, p, BUTTONSLOT_immediate, actThrowInShort);
      else if (s->button == 5) fill(s, p, BUTTONSLOT_immediate, actThrowInLong);
      break;
    case KICKBTN_CTX_THROWIN_OTHER:
      if (isSwitchButton(s, p)) fill(s, p, BUTTONSLOT_immediate, actSwitchPlayer);
      break;
    case KICKBTN_CTX_KEEPER_WAVE: buildKeeperWave(s, p); break;
    case KICKBTN_CTX_PENALTY:
      if (s->button == 3) fill(s, p, POWERUP_penaltyHandler, actPenaltyPower);
      if (s->button == 1) fill(s, p, POWERUP_penaltyHandler, actPenaltyFinesse);
      break;
    case KICKBTN_CTX_OTHER_RESTART:
      // Button 2 reaches the wall jump only under presets 1 and 3, where the switch sits on button
      // 4. Under the other presets the switch takes it first.
      if (isSwitchButton(s, p)) fill(s, p, BUTTONSLOT_immediate, actSwitchPlayer);
      else if (s->button == 5 || s->button == 1 || s->button == 2) fill(s, p, BUTTONSLOT_immediate, actWallJump);
      else if (s->button == 3) fill(s, p, BUTTONSLOT_immediate, actWallCharge);
      break;
    case KICKBTN_CTX_KEEPER_IN_HAND:
      if (s->button == 2) fill(s, p, BUTTONSLOT_immediate, actThrowOut);
      else if (s->button == 5) fill(s, p, BUTTONSLOT_immediate, actDropToFeet);
      else if (s->button == 3 || s->button == 1) fill(s, p, BUTTONSLOT_immediate, actPunt);
      break;
    case KICKBTN_CTX_FREEKICK_WAIT:
      if (s->button == 2) fill(s, p, BUTTONSLOT_immediate, actWaitingShort);
      else if (s->button == 1) fill(s, p, POWERUP_handlerChecked, actWaitingKick);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------------
// The context

// In play the goalkeeper-control input hands the side's goalkeeper the controller while the ball is
// loose or the opponents'; letting it go takes it back.
void linkKeeper(AiPlayer* p) {
  AiPlayer* keeper = p->team != nullptr ? p->team->goalkeeper : nullptr;
  if (keeper == nullptr || keeper == p) return;
  HumanController* c = p->controller;
  const AiPlayer* holder = g_ballSim.holder;
  const bool pressed = c != nullptr && PAD_getButtonValue(c, kKeeperControl) != 0;
  // The goalkeeper is claimed only when no controller has him, and below he is released only by
  // the controller that has him, so two humans on one side cannot take him from each other. A
  // claim lasts until the input is let go, even if the side wins the ball meanwhile.
  if (pressed && (holder == nullptr || holder->team != p->team)) {
    if (GK_getKeeperController(keeper) == nullptr) GK_setKeeperController(keeper, c);
  } else if (!pressed && c != nullptr && GK_getKeeperController(keeper) == c) {
    GK_setKeeperController(keeper, nullptr);
  }
}

// In play: the context by who touched and kicked the ball last.
int32_t contextInPlay(AiPlayer* p) {
  const BallSim& b = g_ballSim;
  const AiPlayer* last = b.lastToucher;
  const AiPlayer* kicker = b.kicker;
  const int32_t age = b.flightAge;
  if (last == nullptr) {
    const AiPlayer* prev = b.prevHolder;
    // For the first 29 ticks after an opponent other than the goalkeeper lost or played the ball,
    // a player within 384 of the kicker keeps his defending buttons. The distances are compared
    // squared, so no root is needed.
    if (prev != nullptr && !sameSide(prev, p) && prev->role != 0 && age <= 29 && kicker != nullptr &&
        MATH_distSqXZ(kicker->Position(), p->Position()) <= 384.0f * 384.0f)
      return KICKBTN_CTX_DEFENDING;
    if (BALL_getPeakHeight() >= 76.0f) return KICKBTN_CTX_ON_BALL;
    // The receiver counts only when his serial matches the current flight; a name left over from
    // an earlier kick is ignored.
    if (g_aiEngine.designatedReceiver == p || (b.receiverSerial == b.flightSerial && b.receiver == p)) return KICKBTN_CTX_RECEIVING;
  } else if (last == p) {
    return KICKBTN_CTX_ON_BALL;
  } else if (!sameSide(last, p)) {
    return KICKBTN_CTX_DEFENDING;
  }
  // A team-mate's touch (or nobody's, not meant for him).
  if (!(kicker == p && age <= 20)) return KICKBTN_CTX_DEFENDING;
  const Vec3& at = *p->Position();
  const float half = g_fieldGeometry.halfLength;
  const bool attackingPart = !inOwnHalf(p, at) && std::fabs(at.z) > half / 6.0f;
  const bool inBox = std::fabs(at.x) < 1056.0f && std::fabs(at.z) > half - 864.0f;
  return attackingPart && inBox ? KICKBTN_CTX_DEFENDING : KICKBTN_CTX_NONE;
}

int32_t contextOf(AiPlayer* p) {
  const AiEngineState& e = g_aiEngine;
  const int32_t gs = e.gameState;
  // In this period kind there are buttons only while somebody holds the ball, and he must be an
  // outfield player or a goalkeeper who is himself in a penalty-taker state. The early return also
  // skips the goalkeeper link.
  if (e.clock.periodKind == 4) {
    const AiPlayer* h = g_ballSim.holder;
    const bool ok = h != nullptr && (h->role != 0 || stateOf(h) == ACTIONSTATE_PENALTY_TAKER_B ||
                                     stateOf(h) == ACTIONSTATE_PENALTY_TAKER);
    if (!ok) return KICKBTN_CTX_NONE;
  }
  // Comes before the lock test, so a player who is down or still following through can hand over
  // or take back his goalkeeper.
  if (gs == AI_GS_IN_PLAY) linkKeeper(p);
  // A player locked in a move (a fall, a kick's follow-through) has no buttons until it ends.
  if (p->remainingMoveTicks > 0) return KICKBTN_CTX_NONE;
  if (isWaitingFreeKickTaker(p)) return KICKBTN_CTX_FREEKICK_WAIT;
  const int32_t st = stateOf(p);
  if (gs == AI_GS_PERIOD_START || gs == AI_GS_SETPIECE_C || gs == AI_GS_SETPIECE_A) return KICKBTN_CTX_NONE;
  if (st == ACTIONSTATE_KICKOFF_TAKER || st == ACTIONSTATE_KICKOFF_PARTNER) return KICKBTN_CTX_NONE;
  const bool restartSide = p->team != nullptr && p->team->index == e.restartTeam;
  // The goalkeeper facing a penalty gets no buttons from here; role 0 is the goalkeeper.
  if (p->role == 0 && !restartSide && (gs == AI_GS_PENALTY || gs == AI_GS_SHOOTOUT_KICK)) return KICKBTN_CTX_NONE;
  if (st == ACTIONSTATE_PENALTY_TAKER_B || st == ACTIONSTATE_PENALTY_TAKER)
    return restartReady() ? KICKBTN_CTX_PENALTY : KICKBTN_CTX_NONE;
  if (gs != AI_GS_IN_PLAY && gs != AI_GS_SETPIECE_B) {
    // The named taker has his kick buttons only while the ready flag is up and his side holds the
    // ball. Once the flag is cleared he falls through to the tests below, so in a throw-in he then
    // shares his team-mates' context.
    if (restartReady() && g_ballSim.holder != nullptr && sameSide(g_ballSim.holder, p) && e.restartTaker == p)
      return st == ACTIONSTATE_KEEPER_SET_PIECE_KICK ? KICKBTN_CTX_KEEPER_WAVE : KICKBTN_CTX_SETPIECE_TAKER;
    if (gs == AI_GS_THROWIN) return restartSide ? KICKBTN_CTX_THROWIN_OWN : KICKBTN_CTX_THROWIN_OTHER;
    return KICKBTN_CTX_OTHER_RESTART;
  }
  return contextInPlay(p);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The watcher

void BUTTONWATCH_init(ButtonWatcher* w) {
  std::memset(static_cast<void*>(w), 0, sizeof *w);
  w->enabled = 1;
}

// Returns the index of the new slot, or -1 when the table is full; the watcher is then left
// unchanged.
int32_t BUTTONWATCH_add(ButtonWatcher* w, int32_t button) {
  if (w->count < 0 || w->count >= BUTTONWATCH_MAX_SLOTS) return -1;
  ButtonSlot& s = w->slots[w->count];
  s = ButtonSlot{};
  s.button = button;
  return w->count++;
}

// Drops the bound handlers without running their release actions, and makes the next update pass
// over the slots. A button that goes down in that skipped step is no longer a fresh press one step
// later, so it acts only after being let go and pressed again.
void BUTTONWATCH_reset(ButtonWatcher* w) {
  for (int32_t i = 0; i < w->count && i < BUTTONWATCH_MAX_SLOTS; ++i) {
    w->slots[i].skip = 1;
    w->slots[i].handler = nullptr;
  }
}

void BUTTONWATCH_update(ButtonWatcher* w, ButtonBuilder buildFn, int32_t context, const int16_t* previous,
                        const int16_t* current, AiPlayer* player, int32_t step) {
  for (int32_t i = 0; i < w->count && i < BUTTONWATCH_MAX_SLOTS; ++i) {
    ButtonSlot& s = w->slots[i];
    if (s.skip) {
      s.skip = 0;
      continue;
    }
    // The arrays start at the first button, six inputs into the pad's values, so the bound is six
    // lower as well. A button outside it reads as 0 and so cannot be pressed.
    const bool valid = s.button >= 0 && s.button < CONTROLLER_VALUES - kInputButtons;
    const int32_t now = valid ? current[s.button] : 0;
    const int32_t before = valid ? previous[s.button] : 0;
    // Building needs an empty slot and a change from 0 to pressed. A button held while its slot
    // was cleared therefore does not bind again by itself.
    if (s.handler == nullptr && now > 0 && before == 0 && buildFn != nullptr) buildFn(context, &s, player);
    if (s.handler == nullptr) continue;
    if (s.handler(&s, now)) s.handler = nullptr;
    // Added after the handler has run, so a handler sees 0 held ticks on the step of the press;
    // BUTTONSLOT_pressAndRelease tells its first call by that. If the handler has just finished,
    // the extra count does not matter, because the next fill starts again from 0.
    s.heldTicks += step;
  }
}

void BUTTONSLOT_fill(ButtonSlot* slot, AiPlayer* player, ButtonSlotHandler handler, ButtonAction action,
                     ButtonAction startAction, ButtonAction fourth, int32_t argument) {
  slot->player = player;
  slot->handler = handler;
  slot->action = action;
  slot->startAction = startAction;
  slot->fourth = fourth;
  slot->argument = argument;
  slot->heldTicks = 0;
}

namespace {
void callAction(ButtonAction a, const ButtonSlot* s) {
  // The aim fields are 0 for actions run by the plain handlers, so an action that needs an aim,
  // such as a penalty, must be bound to a handler that supplies one. A null action is skipped,
  // which lets builders leave the optional ones out.
  if (a != nullptr && s->player != nullptr) a(s->player, ButtonActionData{s->heldTicks, 0.0f, 0.0f});
}
}  // namespace

// Acts on the step of the press and frees the slot at once. Holding on does not repeat it, since
// the watcher needs a new press to build again.
bool BUTTONSLOT_immediate(ButtonSlot* slot, int32_t) {
  callAction(slot->action, slot);
  return true;
}

bool BUTTONSLOT_onRelease(ButtonSlot* slot, int32_t input) {
  // accumulated: 1 armed by the press, 2 pressed again after 10 held ticks.
  if (input != 0) {
    // The mark goes to 1 on the first call and to 2 once the button has been held for more than 10
    // ticks. The release runs the action in both cases.
    if (slot->accumulated == 0 || slot->heldTicks > 10) slot->accumulated = slot->accumulated == 0 ? 1 : 2;
    return false;
  }
  callAction(slot->action, slot);
  slot->accumulated = 0;
  return true;
}

// The start action serves as the release action here. For a press one step long, the press action
// runs on that step and the release action on the next, when the input reads 0.
bool BUTTONSLOT_pressAndRelease(ButtonSlot* slot, int32_t input) {
  if (slot->heldTicks == 0) callAction(slot->action, slot);
  if (input != 0) return false;
  callAction(slot->startAction, slot);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Per controller

void KICKBTN_initController(int32_t controller) {
  if (controller < 0 || controller >= CONTROLLER_SLOTS) return;
  ControllerButtons& c = g_controllers[controller];
  BUTTONWATCH_init(&c.watcher);
  for (int32_t b : kWatchedButtons) BUTTONWATCH_add(&c.watcher, b);
  c.context = KICKBTN_CTX_NONE;
  c.stickHold = 0;
  // Far enough back that no release seems recent at the start: at tick 0 the gap is 1000, well
  // over the 4 ticks KICKBTN_trackStick allows.
  c.stickReleaseTick = -1000;
  // These two calls take no controller number, so unlike the lines above they are not tied to this
  // controller's record.
  POWERUP_reset();
  POWERUP_clearSideRecords();
}

void KICKBTN_initAll() {
  for (int32_t n = 0; n < CONTROLLER_SLOTS; ++n) KICKBTN_initController(n);
}

void KICKBTN_resetWatcher(int32_t controller) {
  if (ButtonWatcher* w = KICKBTN_getWatcher(controller)) BUTTONWATCH_reset(w);
}

ButtonWatcher* KICKBTN_getWatcher(int32_t controller) {
  return controller >= 0 && controller < CONTROLLER_SLOTS ? &g_controllers[controller].watcher : nullptr;
}

int32_t KICKBTN_getStoredContext(int32_t controller) {
  return controller >= 0 && controller < CONTROLLER_SLOTS ? g_controllers[controller].context : KICKBTN_CTX_NONE;
}

int32_t KICKBTN_getContext(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr) return KICKBTN_CTX_NONE;
  // Worked out first even where the next test overrides it, because contextOf also links and
  // unlinks the goalkeeper's controller. The override applies to a goalkeeper locked in a move
  // too, for whom contextOf answers none.
  int32_t c = contextOf(p);
  if (gameState() == AI_GS_IN_PLAY && p->role == 0 && keeperHasBallInHands(p->team) && g_ballSim.holder == p)
    return KICKBTN_CTX_KEEPER_IN_HAND;
  if (c == KICKBTN_CTX_DEFENDING && (stateOf(p) == ACTIONSTATE_DRIBBLE || TRAP_isFirstToReach(p))) c = KICKBTN_CTX_ON_BALL;
  return c;
}

void KICKBTN_updateContext(AiPlayer* p) {
  if (p == nullptr) return;
  ControllerButtons* c = buttonsOf(p->controller);
  const int32_t next = KICKBTN_getContext(p);
  if (c == nullptr) return;
  // Resets only between two live contexts. A change to none is left to KICKBTN_update, which
  // resets the watcher on every call made with that context.
  if (next != KICKBTN_CTX_NONE && c->context != KICKBTN_CTX_NONE && c->context != next) BUTTONWATCH_reset(&c->watcher);
  c->context = next;
}

void KICKBTN_update(AiPlayer* p, int32_t context) {
  if (p == nullptr || p->controller == nullptr) return;
  ControllerButtons* c = buttonsOf(p->controller);
  if (c == nullptr) return;
  if (context == KICKBTN_CTX_NONE) {
    BUTTONWATCH_reset(&c->watcher);
    return;
  }
  const int16_t* current = PAD_getCurrentButtons(p->controller);
  const int16_t* previous = PAD_getPreviousButtons(p->controller);
  if (current == nullptr || previous == nullptr) return;
  // A step of at least 1 makes the held ticks move on. With 0 they would stay at 0, and
  // BUTTONSLOT_pressAndRelease would run its press action again on each update.
  const int32_t step = g_aiEngine.stepTicks > 0 ? g_aiEngine.stepTicks : 1;
  BUTTONWATCH_update(&c->watcher, KICKBTN_build, context, previous, current, p, step);
}

void KICKBTN_build(int32_t context, ButtonSlot* slot, AiPlayer* p) {
  if (slot != nullptr && p != nullptr) build(context, slot, p);
}

// Presets 1 and 3 switch player on button 4; other presets, and a missing controller, use button
// 2.
int32_t KICKBTN_switchButton(const HumanController* c) {
  const int32_t preset = c != nullptr ? c->preset : 0;
  return preset == 1 || preset == 3 ? 4 : 2;
}

int32_t KICKBTN_stickHoldCount(const HumanController* c) {
  const ControllerButtons* b = buttonsOf(c);
  return b != nullptr ? b->stickHold : 0;
}

// Updates the hold count and tells whether the stick may be read. It may while the player's own
// side touched the ball last; otherwise only for a dribbler shortly after a release, so a stick
// let go at tick 500 counts through tick 504.
bool KICKBTN_trackStick(HumanController* c) {
  ControllerButtons* b = buttonsOf(c);
  // Passing this also proves that c is not null, which the reads below rely on.
  if (b == nullptr) return false;
  float h = 0.0f;
  if (PAD_getRightStickHeading(c, &h)) {
    ++b->stickHold;
  } else if (b->stickHold > 0) {
    b->stickHold = 0;
    b->stickReleaseTick = now();
  }
  const AiPlayer* p = c->player;
  if (p == nullptr) return false;
  const AiPlayer* last = g_ballSim.lastToucher;
  if (last != nullptr && last->team == p->team) return true;
  return stateOf(p) == ACTIONSTATE_DRIBBLE && now() - b->stickReleaseTick <= kStickReadAfterRelease;
}

// ---------------------------------------------------------------------------------------------------
// Timing gates

int32_t KICKBTN_minFlightAge(const AiPlayer* p) {
  const BallSim& b = g_ballSim;
  const AiPlayer* k = b.kicker;
  if (b.holder != nullptr || k == nullptr || sameSide(k, p) || k->role == 0) return 0;
  if (BALL_getLastKickStyle() == 1) return 15;
  return b.flightSerial == b.recordedFlightSerial ? 20 : 25;
}

bool KICKBTN_passGate(const AiPlayer* p) {
  const BallSim& b = g_ballSim;
  // A restart taker's kick is exempt from the wait. Otherwise an opponent's kick with a minimum of
  // 20 refuses a pass at flight age 19 and lets it through at 20.
  if (b.kicker != g_aiEngine.restartTaker && b.flightAge < KICKBTN_minFlightAge(p)) return false;
  return true;
}

bool KICKBTN_isShotBlocked(AiPlayer* p, bool start) {
  const BallSim& b = g_ballSim;
  if (b.kicker != nullptr && b.kicker == g_aiEngine.restartTaker) return false;
  // Only the start request may come without a queued kick; the final one completes a kick and is
  // refused when there is none.
  if (!start && !AiPlayer::IsKickQueued(p)) return true;
  Vec3 pos = *p->Position();
  AiPlayer::GetScheduledTouch(p, nullptr, &pos);
  const float goalLine = AiPlayer::GetAttackDirSign(p) * g_fieldGeometry.halfLength;
  const float fromLine = std::fabs(goalLine - pos.z);
  const AiPlayer* h = b.holder;
  // While an opponent holds the ball a shot can be asked for only close to goal: within 576 of the
  // middle and 768 of the goal line. The flight age plays no part here.
  if (h != nullptr && !sameSide(h, p)) return !(std::fabs(pos.x) <= 576.0f && fromLine <= 768.0f);
  int32_t f = KICKBTN_minFlightAge(p);
  // Far from goal a loose ball must fly longer unless the player kicked it himself. An opponent's
  // kick with a minimum of 25 then needs 35 ticks, and a team-mate's with a minimum of 0 needs 5,
  // which the next test takes back when the flight is the recorded one.
  if (h == nullptr && (std::fabs(pos.x) > 1056.0f || fromLine > 1680.0f) && b.kicker != p)
    f += sameSide(b.kicker, p) ? 5 : 10;
  if (sameSide(b.kicker, p) && b.kicker != p && b.flightSerial == b.recordedFlightSerial) f -= 5;
  return b.flightAge < f;
}

bool KICKBTN_isClearanceBlocked(AiPlayer* p) {
  const BallSim& b = g_ballSim;
  if (b.kicker != nullptr && b.kicker == g_aiEngine.restartTaker) return false;
  const Vec3& at = *p->Position();
  const float half = g_fieldGeometry.halfLength;
  const bool ownBox = inOwnHalf(p, at) && std::fabs(at.x) < 1056.0f && std::fabs(at.z) > half - 864.0f;
  if (ownBox) return false;
  const AiPlayer* o = PLAYER_findNearestOpponent(p);
  // With no opponent found the distance is made huge, so the player counts as unpressed. An
  // opponent closer than 480 lets the clearance through whatever the flight age.
  const float od = o != nullptr ? MATH_sqrt(MATH_distSqXZ(o->Position(), &at)) : 1e9f;
  if (od < 480.0f) return false;
  int32_t f = KICKBTN_minFlightAge(p);
  // The condition covers both the holder test and the pressed-in-own-half test. For an opponent's
  // kick with a minimum of 20, an opponent 700 away in the own half lowers the wait to 10, while a
  // player in space waits 25. A held ball starts from 0 and ends at -10, so it does not block.
  f += b.holder != nullptr || (od < 960.0f && inOwnHalf(p, at)) ? -10 : 5;
  if (sameSide(b.kicker, p) && b.kicker != p && b.flightSerial == b.recordedFlightSerial) f -= 5;
  return b.flightAge < f;
}

float KICKBTN_heading(AiPlayer* p) {
  HumanController* c = p->controller;
  float h = p->actor != nullptr ? p->actor->heading : 0.0f;
  if (c == nullptr) return h;
  // The type of input 0 decides for the whole controller: digital directions use the smoothed
  // heading. An analogue stick gives its own direction, or the body's heading when it is at rest.
  if (PAD_getValueType(c, 0) == PAD_TYPE_DIGITAL_AXIS) return CONTROLLER_getSmoothedHeading(c);
  float d = 0.0f;
  return CONTROLLER_getMoveDirection(c, &d) ? d : h;
}

// The third flag picks commands 6, 7 and 9 and overrides the first, which picks 4, 5 and 8; with
// neither it is command 10. Within a group the fourth flag wins over the second. The follow-up
// flag reaches only commands 4, 6 and 10, so it is lost for the others.
bool KICKBTN_requestCrossFamily(AiPlayer* p, bool b1, bool b2, bool b3, bool b4, bool followUp) {
  if (!KICKBTN_passGate(p)) return false;
  const float h = heading(p), w = power(p);
  if (b3) {
    if (b4) return AiPlayer::RequestCommand9(p, h, w, 1.0f);
    if (b2) return AiPlayer::RequestCommand7(p, h, w, 1.0f);
    return AiPlayer::RequestCommand6(p, h, w, 0.0f, followUp);
  }
  if (b1) {
    if (b4) return AiPlayer::RequestCommand8(p, h, w, 1.0f);
    if (b2) return AiPlayer::RequestCommand5(p, h, w, 1.0f);
    return AiPlayer::RequestCommand4(p, h, w, 0.0f, followUp);
  }
  return AiPlayer::RequestCommand10(p, h, w, followUp);
}

void KICKBTN_dribbleSprintCheck(AiPlayer* p) {
  if (p == nullptr || stateOf(p) != ACTIONSTATE_DRIBBLE || AiPlayer::IsSprinting(p)) return;
  const Animation::MatchActor* a = ACTION_actor(p);
  const float bodySpeed = a != nullptr ? a->speed : 0.0f;
  // Either speed is enough. A player without an actor counts as standing still, so then the ball
  // alone must be moving faster than 2.
  if (bodySpeed > 1.0f || DRIBBLE_ballGroundSpeed() > 2.0f) SKILL_pickAwayFromOpponent(p, true, false);
}

// ---------------------------------------------------------------------------------------------------
// Forward runs

AiPlayer* KICKBTN_findTeammateAhead(AiPlayer* p) {
  const AiTeam* t = p->team;
  if (t == nullptr || t->opponent == nullptr) return nullptr;
  const float dir = AiPlayer::GetAttackDirSign(p);
  const Vec3& at = *p->Position();
  const bool finalThird = TEAMAI_getFinalThirdFlag(p, &at) != 0;
  const float half = g_fieldGeometry.halfLength;
  const float offside = t->opponent->offsideLine;
  AiPlayer* best = nullptr;
  float bestLead = 0.0f;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    if (q == nullptr || q == p || q->role == 0 || q->actor == nullptr || stateOf(q) == ACTIONSTATE_RUN_TO_POINT) continue;
    const Vec3& qa = *q->Position();
    // The attack sign makes the lead positive towards the opposing goal at both ends. Attacking
    // negative z from z = -300, a team-mate at -700 has a lead of -400 times -1, which is 400 and
    // passes the 240 minimum.
    const float lead = (qa.z - at.z) * dir;
    // A team-mate level with the offside line is left out as well as one beyond it.
    if (!(lead > 240.0f) || qa.z * dir >= offside * dir) continue;
    // With the caller in the final third, team-mates out wide and those already in the opposing
    // box are left out.
    if (finalThird && (std::fabs(qa.x) >= 1056.0f || (std::fabs(qa.z) > half - 864.0f && !inOwnHalf(p, qa)))) continue;
    // The smallest lead wins, so the nearest team-mate ahead is sent; on equal leads the earlier
    // one in the team list stays.
    if (best == nullptr || lead < bestLead) {
      best = q;
      bestLead = lead;
    }
  }
  return best;
}

void KICKBTN_startSupportRun(AiPlayer* r) {
  if (r == nullptr) return;
  // Cleared before the refusals below, so a postponed run is tried once and does not linger when
  // it cannot start. The caller must have filled the order's target and kind beforehand.
  r->runOrder.runOn = 0;
  if (r->controller != nullptr || r->injured || r->actor == nullptr || r->remainingMoveTicks > 49) return;
  if (gameState() != AI_GS_IN_PLAY || stateOf(r) == ACTIONSTATE_WINDED) return;
  // A run of kind 4 already under way is left alone, so a call does not replace its target.
  if (stateOf(r) == ACTIONSTATE_RUN_TO_POINT && r->runOrder.kind == 4) return;
  // What is left of a short lock (a fall, a kick's follow-through) gives way to the run.
  r->remainingMoveTicks = 0;
  AiPlayer::StartRunToPoint(r, &r->runOrder.target, 60);
  r->runOrder.active = 1;
  MatchEventRecord e{};
  e.player = r;
  MATCHEVENT_fire(MEV_SUPPORT_RUN, &e);
}

void KICKBTN_callTeammateRun(AiPlayer* p) {
  const BallSim& b = g_ballSim;
  AiPlayer* last = b.lastToucher;
  if (last == nullptr || !sameSide(last, p)) return;
  AiPlayer* r = nullptr;
  // A last toucher with a kick queued is the one sent: he runs on after playing the ball.
  if (AiPlayer::IsKickQueued(last)) {
    r = last;
  } else if (b.holder == nullptr && b.prevHolder != nullptr && sameSide(b.prevHolder, p) &&
             (stateOf(b.prevHolder) == ACTIONSTATE_PLAY || b.prevHolder->remainingMoveTicks > 0)) {
    // The last holder free again, or still locked in the move that played the ball (he runs on once it ends).
    r = b.prevHolder;
  } else {
    r = KICKBTN_findTeammateAhead(p);
  }
  const Vec3& at = *p->Position();
  // In the final third this replaces the choice made above, even with null, so there a call sends
  // a team-mate ahead or nobody.
  if (TEAMAI_getFinalThirdFlag(p, &at) != 0) r = KICKBTN_findTeammateAhead(p);
  if (r == nullptr || r->role == 0) return;
  // The run goes straight up the pitch: it keeps the runner's own x and ends on the goal line he
  // attacks.
  r->runOrder.target = {r->Position()->x, 0.0f, AiPlayer::GetAttackDirSign(r) * g_fieldGeometry.halfLength};
  // A second call to a runner already on a kind 1 run raises it to kind 2, and a third sets it
  // back to 1.
  r->runOrder.kind = stateOf(r) == ACTIONSTATE_RUN_TO_POINT && r->runOrder.kind == 1 ? 2 : 1;
  // A runner still locked in a move, or the passer, runs on once he is free (the fall and winded states
  // start it when they end).
  r->runOrder.runOn = r->remainingMoveTicks > 0 || r == last ? 1 : 0;
  if (r->runOrder.runOn == 0) KICKBTN_startSupportRun(r);
}

// The controller's set-piece control, action-command pad step and second-stick action: every button of
// a restart and of open play is read by the kick buttons above (the context's builder, then the
// stick tracking), which the controller step runs right after these; the set-piece states read the
// stick themselves. No second path may act on the same press, so these steps do nothing.
void SETPIECE_controlStep(AiPlayer*) {}
void ACTIONCMD_padStep(int32_t, AiPlayer*) {}
void PAD_secondStickAction(AiPlayer*, int32_t) {}

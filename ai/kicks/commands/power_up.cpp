// Kick power-up timing: the per-side power records, the power curve and the button handlers.
#include "ai/kicks/commands/power_up.h"

#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/team/interface.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/determinism/state_hash.h"
#include "match/players/controllers.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

// As POWERUP_reset leaves them: nobody kicked yet, the (empty) display read.
KickPowerState g_kickPower[2] = {{0, -1, 0, 0.0f, 0.0f, 0.0f, 1, 0, 0}, {0, -1, 0, 0.0f, 0.0f, 0.0f, 1, 0, 0}};

namespace {

// 0 no aim lock while power builds up, 1 the stick's heading is locked for 8 ticks every tick, 2 the
// locked heading slews towards the stick.
Tunable<int32_t> kHeadingLock{"POWERUPHEADINGLOCK"};
// Non-zero: a first-time kick of a high ball powers up like any other kick, without the dead zone.
Tunable<int32_t> kFlatPowerUp{"FLAT_POWERUP"};
// The penalty's power per held tick (x 150 / 65536; 0 never reaches any power) and how far the stick
// moves its aim across (times the goal's half width) and up (times half the goal's height).
Tunable<float> kPenaltyRate{"PK_POWERUP_RATE"};
Tunable<float> kPenaltyWidth{"PK_WIDTH_SCALAR"};
Tunable<float> kPenaltyHeight{"PK_HEIGHT_SCALAR"};

constexpr int32_t kModifierInput = 10;
constexpr int32_t kLockTicks = 8;
constexpr int32_t kTickStep = 1;
// The value a held button feeds in each tick, and also the factor inside the power curve, so
// changing it alters both the accumulated input and the speed at which power builds.
constexpr int32_t kHold = 150;
constexpr int32_t kTapTicks = 7;

// What a side remembers about its latest passes and modifier presses, beside KickPowerState.
// POWERUP_reset leaves it alone; only POWERUP_clearSideRecords empties all of it.
struct SideExtras {
  float passPower;
  uint8_t throughFlag, crossFlag, lobFlag, longPassFlag;
};
SideExtras g_sides[2];
// Held ticks a penalty spent as a plain shot before it became a chip. There is one value for both
// sides, zeroed at the first tick of each penalty press.
int32_t g_chipBaseline;

int32_t now() { return g_aiEngine.matchTick; }

// Gives -1 for no player, no team or a team index other than 0 and 1. The record functions accept
// that -1: setters do nothing and getters return 0, so handlers pass the side on unchecked.
int32_t sideOf(const AiPlayer* p) {
  return p && p->team && (p->team->index == 0 || p->team->index == 1) ? p->team->index : -1;
}
KickPowerState* record(int32_t side) { return side == 0 || side == 1 ? &g_kickPower[side] : nullptr; }
SideExtras* extras(const AiPlayer* p) {
  const int32_t s = sideOf(p);
  return s < 0 ? nullptr : &g_sides[s];
}

float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// 1 for button 1, 2 for buttons 2 and 5, 4 for button 3; any other keeps the kind.
void setKindByButton(const ButtonSlot* slot) {
  const int32_t side = sideOf(slot->player);
  switch (slot->button) {
    case 1: POWERUP_setKind(side, POWERUP_KIND_PASS); break;
    case 2:
    case 5: POWERUP_setKind(side, POWERUP_KIND_LOFTED); break;
    case 3: POWERUP_setKind(side, POWERUP_KIND_SHOT); break;
    default: break;
  }
}

bool modifierHeld(const AiPlayer* p) {
  return p && p->controller && PAD_getMappedButtonValue(p->controller, kModifierInput) != 0;
}

// A loose ball counts as free, so a kick can power up before the ball arrives.
bool anotherHoldsBall(const AiPlayer* p) { return g_ballSim.holder != nullptr && g_ballSim.holder != p; }

// A slot without this action is skipped. Width and height stay 0 except for the penalty, which
// passes its aim through them.
void act(ButtonAction a, AiPlayer* p, int32_t ticks, float width = 0.0f, float height = 0.0f) {
  if (a) a(p, ButtonActionData{ticks, width, height});
}

// The stick's heading held steady while the power builds up (the controller's forced direction).
void lockAim(AiPlayer* p, int32_t mode) {
  HumanController* c = p ? p->controller : nullptr;
  if (!c || mode == 0) return;
  float stick = 0.0f;
  const bool deflected = CONTROLLER_getStickDirection(c, &stick);
  if (mode == 2) {
    // Mode 2 with a live lock: the heading turns 0.003 per call towards the stick and the lock is
    // renewed even when the stick is centred. The 0.01 band is wider than a step, so the heading
    // cannot swing back and forth around the stick. A gap of 0.1 closes to the band in about 30
    // calls.
    if (c->forcedDirTick != 0 && now() < c->forcedDirTick) {
      const float d = ANGLE_wrap(stick - c->forcedDir);
      if (deflected && (d > 0.01f || d < -0.01f)) c->forcedDir = ANGLE_wrap(c->forcedDir + (d > 0.0f ? 0.003f : -0.003f));
      c->forcedDirTick = now() + kLockTicks;
      return;
    }
    // A lock that ran out is cleared and nothing is forced in this call; with the tick back at 0,
    // the next call takes the stick's heading afresh.
    if (c->forcedDirTick != 0) {
      c->forcedDirTick = 0;
      return;
    }
  }
  if (deflected) CONTROLLER_forceDirection(c, stick, kLockTicks);
}

// Latches the modifier: one tick of it anywhere in the press keeps the flag at 1 until the next
// press starts with first set.
bool sameModifierFlag(uint8_t* flag, const AiPlayer* p, bool first) {
  if (first) *flag = 0;
  if (modifierHeld(p)) *flag = 1;
  return *flag != 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The records

void POWERUP_reset() {
  for (KickPowerState& r : g_kickPower) {
    r = KickPowerState{};
    // Player code 0 is a real player (team 0, place 0), so "nobody" has to be -1 and the zeroed
    // record is not enough.
    r.lastKicker = -1;
    // With the display marked read, switching the record off empties it at once instead of leaving
    // a clear pending.
    r.displayRead = 1;
  }
  g_chipBaseline = 0;
}

void POWERUP_clearSideRecords() {
  for (SideExtras& s : g_sides) s = SideExtras{};
}

void POWERUP_setActive(int32_t side, bool on) {
  KickPowerState* r = record(side);
  if (!r) return;
  if (on) {
    r->active = 1;
    return;
  }
  // The power drops at once, but a display value nobody has read yet survives until one read.
  // After setPower(0, 0.6f) and setActive(0, false), the first POWERUP_readDisplay returns 0.6 and
  // the next returns 0.
  r->active = 0;
  r->power = 0.0f;
  if (r->displayRead)
    r->display = 0.0f;
  else
    r->clearPending = 1;
}

void POWERUP_setPower(int32_t side, float value) {
  KickPowerState* r = record(side);
  if (!r) return;
  // Setting a power also activates the record, so the handlers never switch it on themselves; they
  // only switch it off when done.
  r->active = 1;
  r->power = r->display = value;
  r->displayRead = 0;
  // The other side's goalkeeper sees the kick coming.
  if (const AiTeam* other = TEAM_get(1 - side); other && other->goalkeeper) GK_setExpectingKick(other->goalkeeper, 1);
}

float POWERUP_getPower(int32_t side) {
  const KickPowerState* r = record(side);
  return r ? r->power : 0.0f;
}

void POWERUP_setKind(int32_t side, int32_t kind) {
  if (KickPowerState* r = record(side)) r->kind = kind;
}

int32_t POWERUP_getKind(int32_t side) {
  const KickPowerState* r = record(side);
  return r ? r->kind : 0;
}

void POWERUP_setChipBaseline(int32_t ticks) { g_chipBaseline = ticks; }

// Not a plain getter: it changes displayRead and possibly display and clearPending, which all go
// into the state hash. An extra or skipped read therefore changes the hash.
float POWERUP_readDisplay(int32_t side) {
  KickPowerState* r = record(side);
  if (!r) return 0.0f;
  const float v = r->display;
  r->displayRead = 1;
  if (r->clearPending) {
    r->display = 0.0f;
    r->clearPending = 0;
  }
  return v;
}

void POWERUP_recordKick(AiPlayer* player) {
  KickPowerState* r = record(sideOf(player));
  if (!r || g_aiEngine.gameState == AI_GS_THROWIN) return;
  r->lastKicker = PLAYER_code(player);
  r->lastKickTick = now();
  // Copies the record's current power, so this must run after POWERUP_setPower and before
  // POWERUP_setActive(side, false), which zeroes it.
  r->lastPower = r->power;
}

float POWERUP_getPassPower(const AiPlayer* player) {
  const SideExtras* s = extras(player);
  return s ? s->passPower : 0.0f;
}

void POWERUP_setPassPower(int32_t side, float power) {
  if (side == 0 || side == 1) g_sides[side].passPower = power;
}

// The four flags belong to the side, not the player: the answer describes the side's latest press
// of that kind, whichever team-mate made it. The cross flag is the one the shot handler fills.
bool POWERUP_wasLobModifierHeld(const AiPlayer* p) { return extras(p) && extras(p)->lobFlag; }
bool POWERUP_wasThroughModifierHeld(const AiPlayer* p) { return extras(p) && extras(p)->throughFlag; }
bool POWERUP_wasCrossModifierHeld(const AiPlayer* p) { return extras(p) && extras(p)->crossFlag; }
bool POWERUP_wasLongPassModifierHeld(const AiPlayer* p) { return extras(p) && extras(p)->longPassFlag; }

bool POWERUP_isEarlySetPlay() {
  const SetPlayState* s = SetPlayState::Instance();
  return s->phase == SETPLAY_WAIT_PASS || s->phase == SETPLAY_TO_PARTNER;
}

// ---------------------------------------------------------------------------------------------------
// The curve

void POWERUP_compute(const AiPlayer* player, int32_t accumulated, int32_t heldTicks, int32_t button, float* outPower,
                     float* outPressure) {
  // Full power needs rate x ticks x 150 to reach 65536: 18 ticks at rate 25, 15 at rate 30 and 37
  // at rate 12. The free-kick rate is chosen last, so it also replaces the shot state's rate for
  // button 3.
  int32_t rate = 25;
  if (button == 3) {
    const TeamShotState* shot = TeamShotState::ForTeam(sideOf(player));
    rate = shot ? shot->GetPowerUpTicks(player) : 30;
  }
  if (g_aiEngine.gameState == AI_GS_FREEKICK) rate = 12;
  const float power = clamp01(static_cast<float>(rate * heldTicks * kHold) / 65536.0f);
  // The average input per held tick, in whole numbers before the division by 255: 1500 over 10
  // ticks gives 150, so about 0.59. Tick 0 has no average and must not divide, hence the fixed
  // 0.5.
  const float pressure = heldTicks == 0 ? 0.5f : clamp01(static_cast<float>(accumulated / heldTicks) / 255.0f);
  if (outPower) *outPower = power;
  if (outPressure) *outPressure = pressure;
}

// While the button is held below full power this only shows the growing value and answers false.
// Release or full power runs the action once and ends the slot, so at rate 25 a button kept down
// fires by itself at tick 18.
bool POWERUP_update(ButtonSlot* slot, int32_t hold) {
  if (!slot) return true;
  AiPlayer* p = slot->player;
  const int32_t side = sideOf(p);
  // A faster game holds less input per tick; the power per tick stays.
  if (kGameSpeed.Get() >= 70) hold = hold * 2 / 3;
  // Held tick 0 marks the first call of a press; the sum left from the slot's previous press must
  // go before anything is added.
  if (slot->heldTicks == 0) {
    slot->accumulated = 0;
    setKindByButton(slot);
  }
  lockAim(p, kHeadingLock.Get());
  float power = 0.0f;
  if (hold != 0) {
    // The hold value reaches only the accumulated sum, which feeds the pressure; the power depends
    // on the held ticks alone. At a game speed of 70 or more, 150 becomes 100 here without slowing
    // the power.
    slot->accumulated += hold * kTickStep;
    POWERUP_compute(p, slot->accumulated, slot->heldTicks, slot->button, &power, nullptr);
    POWERUP_setPower(side, power);
    if (power < 1.0f) return false;
  }
  POWERUP_compute(p, slot->accumulated, slot->heldTicks, slot->button, &power, nullptr);
  POWERUP_setPower(side, power);
  act(slot->action, p, slot->heldTicks);
  // Recorded after the action has run, while the record still holds this kick's power;
  // POWERUP_handlerChecked clears it only once this function has returned.
  POWERUP_recordKick(p);
  return true;
}

bool POWERUP_updateDeadZone(ButtonSlot* slot, int32_t input, int32_t deadZone) {
  if (!slot) return true;
  AiPlayer* p = slot->player;
  // Ends the slot without a kick when the player has no controller or someone else has the ball.
  if (!p || !p->controller || anotherHoldsBall(p)) return true;
  const int32_t side = sideOf(p);
  if (slot->heldTicks == 0) {
    slot->accumulated = 0;
    setKindByButton(slot);
  }
  // Any non-zero setting acts as mode 1 here, so the heading does not slew during a dead-zone
  // power-up.
  if (kHeadingLock.Get() != 0) lockAim(p, 1);
  float power = 0.0f;
  if (input != 0) {
    slot->accumulated += input * kTickStep;
    // Up to the dead zone the tick count passed on is zero or negative, and the clamp turns that
    // into power 0. With a zone of 8 at rate 25, tick 12 counts as 4 ticks and gives about 0.23.
    if (slot->accumulated > deadZone)
      POWERUP_compute(p, slot->accumulated, slot->heldTicks - deadZone, slot->button, &power, nullptr);
    POWERUP_setPower(side, power);
    if (power < 1.0f) return false;
  }
  const int32_t ticks = slot->heldTicks > deadZone ? slot->heldTicks - deadZone : 0;
  POWERUP_compute(p, slot->accumulated, ticks, slot->button, &power, nullptr);
  // A tap inside the dead zone does nothing.
  if (slot->heldTicks <= deadZone) return true;
  POWERUP_setPower(side, power);
  // The action gets the full held ticks, dead zone included; only the power was worked out from
  // the shortened count.
  act(slot->action, p, slot->heldTicks);
  POWERUP_recordKick(p);
  return true;
}

// Writes the side's pass power instead of the power record, so a pass neither moves the display
// nor warns the goalkeeper. At rate 25 one held tick gives 0.057 and passes the 0.05 mark; at a
// free kick's rate 12 it takes two, 0.055.
bool POWERUP_updatePass(ButtonSlot* slot, int32_t input) {
  if (!slot) return true;
  AiPlayer* p = slot->player;
  const int32_t side = sideOf(p);
  if (slot->heldTicks == 0) {
    setKindByButton(slot);
    slot->accumulated = 0;
  }
  float power = 0.0f;
  if (input != 0) slot->accumulated += input * kTickStep;
  POWERUP_compute(p, slot->accumulated, slot->heldTicks, slot->button, &power, nullptr);
  POWERUP_setPassPower(side, power);
  // The pass is issued early and follows the button afterwards.
  if (input != 0 && power < 0.05f) return false;
  act(slot->action, p, slot->heldTicks);
  return true;
}

float POWERUP_penaltyCurve(int32_t kind, int32_t heldTicks) {
  const float r = kPenaltyRate.Get();
  const float t = static_cast<float>(heldTicks);
  if (kind == POWERUP_KIND_PASS) return t * r * 120.0f / 65536.0f;
  // A chip builds at half the shot's speed, but the ticks before the switch keep their full worth:
  // 75 x (t + baseline) equals 150 x baseline + 75 x (t - baseline). With baseline 10 at tick 14
  // both give 1800, so the power does not jump when the modifier goes down. The result is not
  // capped here.
  if (kind == POWERUP_KIND_CHIP)
    return t * r * 75.0f / 65536.0f + 75.0f / 65536.0f * (static_cast<float>(g_chipBaseline) * r);
  return t * r * 150.0f / 65536.0f;
}

namespace {

// The stick's average deflection over the held ticks, one full deflection (128) at most either way: the
// sums are kept in 16.16 in 64 bits, which no hold of a match can fill.
float averageAxis(int64_t sum, int32_t ticks) {
  // A release at the first tick has no samples to average and aims at the centre.
  if (ticks <= 0) return 0.0f;
  const float a = static_cast<float>(sum / ticks) / 65536.0f;
  return a < -128.0f ? -128.0f : a > 128.0f ? 128.0f : a;
}

int64_t addSample(int64_t sum, float sample) { return sum + static_cast<int64_t>(static_cast<double>(sample) * 65536.0); }

}  // namespace

bool POWERUP_updatePenalty(ButtonSlot* slot, int32_t input) {
  if (!slot) return true;
  AiPlayer* p = slot->player;
  const int32_t side = sideOf(p);
  if (slot->heldTicks == 0) {
    slot->aimSumX = slot->aimSumY = 0;
    if (slot->button == 1) POWERUP_setKind(side, POWERUP_KIND_PASS);
    if (slot->button == 3) POWERUP_setKind(side, POWERUP_KIND_SHOT);
    g_chipBaseline = 0;
  }
  if (anotherHoldsBall(p)) return true;
  int32_t kind = POWERUP_getKind(side);
  // One way only: letting go of the modifier does not turn a chip back into a shot. The baseline
  // then stays at the last tick that still counted as a shot.
  if (modifierHeld(p) && kind == POWERUP_KIND_SHOT) POWERUP_setKind(side, kind = POWERUP_KIND_CHIP);
  if (kind == POWERUP_KIND_SHOT) g_chipBaseline = slot->heldTicks;
  float g = POWERUP_penaltyCurve(kind, slot->heldTicks);
  if (g > 1.0f) g = 1.0f;
  // Held and not yet full: take one aim sample and wait. The call that finds the button up or the
  // power full adds no sample and goes on to the kick.
  if (input != 0 && g < 1.0f) {
    float a = 0.0f, b = 0.0f;
    const HumanController* c = p ? p->controller : nullptr;
    PAD_getLeftStickAxes(c, &a, &b);
    const auto analogue = [c](int32_t in) {
      const int32_t t = PAD_getValueType(c, in);
      return t == PAD_TYPE_ANALOGUE_AXIS || t == PAD_TYPE_ANALOGUE_BUTTON;
    };
    // Analogue inputs are scaled by 127 to suit the division by 128 below; other input types are
    // added as read.
    if (analogue(0)) a *= 127.0f;
    if (analogue(1)) b *= 127.0f;
    slot->aimSumX = addSample(slot->aimSumX, a);
    slot->aimSumY = addSample(slot->aimSumY, b);
    POWERUP_setPower(side, g);
    return false;
  }
  const FieldGeometry& f = g_fieldGeometry;
  // Power scales the aim as well: an average deflection of 64 at power 0.5 moves it a quarter of
  // the half width, times the tunable. A centred stick gives width 0 and half the goal's height.
  float width = g * averageAxis(slot->aimSumX, slot->heldTicks) * f.goalHalfWidth * kPenaltyWidth.Get() / 128.0f;
  // The sign of the width depends on which side of z = 0 the ball lies.
  if (g_ballSim.livePos.z > 0.0f) width = -width;
  const float height = kPenaltyHeight.Get() * g * averageAxis(slot->aimSumY, slot->heldTicks) * f.goalHeight *
                           0.5f / 128.0f +
                       f.goalHeight * 0.5f;
  POWERUP_setPower(side, g);
  act(slot->action, p, slot->heldTicks, width, height);
  return true;
}

AiPlayer* POWERUP_findReceiverUnderBall(int32_t side) {
  if ((side != 0 && side != 1) || !(g_ballSim.apexHeight > 96.0f)) return nullptr;
  float d = 0.0f;
  // There is no limit on the distance: the nearest player is returned however far he is from the
  // landing point, and d is not used.
  return TEAM_findNearestPlayer(&g_ballSim.landingPos0, side, SKIP_NOBODY, &d);
}

// ---------------------------------------------------------------------------------------------------
// The handlers

bool POWERUP_penaltyHandler(ButtonSlot* slot, int32_t input) { return POWERUP_updatePenalty(slot, input); }

bool POWERUP_volleyHandler(ButtonSlot* slot, int32_t input) {
  if (!slot) return true;
  AiPlayer* p = slot->player;
  // The same 8 ticks as the dead zone below, so control changes only for a press that lasted
  // beyond it.
  if (slot->heldTicks > 8 && p && g_ballSim.holder != p) {
    // The team-mate the high ball drops to takes the kick.
    AiPlayer* r = POWERUP_findReceiverUnderBall(sideOf(p));
    if (r && r != p && !r->controller) {
      CONTROL_switchPlayer(p, r, false, 0, 0);
      // The rest of the power-up and the kick now belong to the receiver. He was searched for on
      // the same side, so the power goes on in the same record.
      slot->player = r;
    }
  }
  if (kFlatPowerUp.Get() != 0) return POWERUP_update(slot, input != 0 ? kHold : 0);
  return POWERUP_updateDeadZone(slot, input, 8);
}

bool POWERUP_handlerChecked(ButtonSlot* slot, int32_t input) {
  if (!slot) return true;
  const bool done = POWERUP_update(slot, input != 0 ? kHold : 0);
  // Runs after the kick was recorded. The power is zeroed, but a final value not yet read stays on
  // the display for one read.
  if (done) POWERUP_setActive(sideOf(slot->player), false);
  return done;
}

bool POWERUP_handlerWithStart(ButtonSlot* slot, int32_t input) {
  if (!slot) return true;
  if (slot->heldTicks == 0) {
    setKindByButton(slot);
    act(slot->startAction, slot->player, 0);
  }
  return POWERUP_handlerChecked(slot, input);
}

namespace {

// Needs a non-null slot; the callers test it. Kind and flag are set before the start action so
// that it finds this press's values.
bool withFlag(ButtonSlot* slot, int32_t input, uint8_t SideExtras::*flag) {
  SideExtras* s = extras(slot->player);
  const bool first = slot->heldTicks == 0;
  if (first) setKindByButton(slot);
  if (s) sameModifierFlag(&(s->*flag), slot->player, first);
  if (first) act(slot->startAction, slot->player, 0);
  return POWERUP_handlerChecked(slot, input);
}

// Unlike withFlag this does not latch: each held tick overwrites the flag, and the release tick
// leaves it alone, so the modifier's state at the last held tick counts. The old pass power is
// zeroed before the start action runs.
bool passFamily(ButtonSlot* slot, int32_t input, uint8_t SideExtras::*flag) {
  SideExtras* s = extras(slot->player);
  if (slot->heldTicks == 0) {
    setKindByButton(slot);
    if (s) {
      s->passPower = 0.0f;
      s->*flag = modifierHeld(slot->player) ? 1 : 0;
    }
    act(slot->startAction, slot->player, 0);
  } else if (s && input != 0) {
    s->*flag = modifierHeld(slot->player) ? 1 : 0;
  }
  return POWERUP_updatePass(slot, input);
}

}  // namespace

bool POWERUP_handlerThroughBall(ButtonSlot* slot, int32_t input) {
  return slot ? withFlag(slot, input, &SideExtras::throughFlag) : true;
}

bool POWERUP_handlerShot(ButtonSlot* slot, int32_t input) {
  if (!slot) return true;
  const bool done = withFlag(slot, input, &SideExtras::crossFlag);
  // For a shot the fourth action runs on every call that leaves the power-up unfinished.
  if (!done) act(slot->fourth, slot->player, 0);
  return done;
}

bool POWERUP_handlerLob(ButtonSlot* slot, int32_t input) {
  return slot ? passFamily(slot, input, &SideExtras::lobFlag) : true;
}

bool POWERUP_handlerLongPass(ButtonSlot* slot, int32_t input) {
  return slot ? passFamily(slot, input, &SideExtras::longPassFlag) : true;
}

// Tells a hold, a single tap and a double tap apart, with accumulated2 at 0 during the first press
// and at the release tick + 1 afterwards. Released at tick 3, it waits through tick 10 for a
// second press; at tick 11 it counts as a single tap with 3 ticks of power, 0.17 at rate 25.
bool POWERUP_handlerTapOrHold(ButtonSlot* slot, int32_t input) {
  if (!slot) return true;
  if (!slot->fourth) return POWERUP_handlerWithStart(slot, input);
  AiPlayer* p = slot->player;
  if (slot->heldTicks == 0) {
    setKindByButton(slot);
    slot->accumulated = slot->accumulated2 = 0;
    act(slot->startAction, p, 0);
  }
  // The stored release is kept as held ticks + 1, so that a release at the first call counts too.
  const int32_t stored = slot->accumulated2 - 1;
  if (stored < 0) {
    if (input == 0) {
      slot->accumulated2 = slot->heldTicks + 1;
      return false;
    }
    // Still short enough to be a tap: the power is shown, but nothing fires yet.
    if (slot->heldTicks < kTapTicks) {
      float power = 0.0f;
      POWERUP_compute(p, 0, slot->heldTicks, slot->button, &power, nullptr);
      POWERUP_setPower(sideOf(p), power);
      return false;
    }
    // With the fourth action gone, later calls go straight to POWERUP_handlerWithStart. The held
    // ticks are at least 7 by now, so the start action does not run again.
    slot->fourth = nullptr;  // held: an ordinary power-up
    return POWERUP_handlerWithStart(slot, input);
  }
  if (slot->heldTicks - stored <= kTapTicks) {
    if (input == 0) return false;
    act(slot->fourth, p, 0);  // a double tap
    return true;
  }
  // A single tap: it ends at once with the tap's power.
  slot->fourth = nullptr;
  // Back to the release tick, so the ticks spent waiting for a second tap add no power.
  slot->heldTicks = stored;
  return POWERUP_handlerWithStart(slot, input);
}

bool POWERUP_handlerTapOrHoldThrough(ButtonSlot* slot, int32_t input) {
  if (!slot) return true;
  if (!slot->fourth) return POWERUP_handlerWithStart(slot, input);
  // The flag latches only while the fourth action is set; once the press has turned into a hold or
  // a single tap, pressing the modifier no longer changes it.
  if (SideExtras* s = extras(slot->player)) sameModifierFlag(&s->throughFlag, slot->player, slot->heldTicks == 0);
  return POWERUP_handlerTapOrHold(slot, input);
}

// Goes field by field, so padding bytes stay out of the hash. A field added to either record has
// to be added here to be covered.
void POWERUP_hash(StateHasher& h) {
  for (const KickPowerState& r : g_kickPower) {
    h.U8(r.active);
    h.I32(r.lastKicker);
    h.I32(r.lastKickTick);
    h.F32(r.power);
    h.F32(r.lastPower);
    h.F32(r.display);
    h.U8(r.displayRead);
    h.U8(r.clearPending);
    h.I32(r.kind);
  }
  for (const SideExtras& s : g_sides) {
    h.F32(s.passPower);
    h.U8(s.throughFlag);
    h.U8(s.crossFlag);
    h.U8(s.lobFlag);
    h.U8(s.longPassFlag);
  }
  h.I32(g_chipBaseline);
}

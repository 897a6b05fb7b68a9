// Stand-in of the kick power-up timing until it is built: one power record per side, a power that
// grows 25 x 150 / 65536 a held tick to 1.0, and handlers that call the slot's start action on the first
// call and its action on the release or at full power. The tap-or-hold handlers take a second press
// within 7 ticks of a short tap as the double tap (the slot's fourth function).
#include <cstring>

#include "ai/kicks/buttons/kick_buttons.h"
#include "ai/kicks/interface.h"
#include "match/players/controllers.h"
#include "match/players/players.h"

namespace {

// One record per side. The power, kind and active mark follow the running power-up; passPower and
// the four modifier bytes outlive it, so they can still be read after the kick until the next
// press or a clear.
struct SideRecord {
  float power;
  int32_t kind;
  uint8_t active;
  float passPower;
  uint8_t through, cross, lob, longPass;
};
SideRecord g_sides[2];

constexpr int32_t kTapTicks = 7;

// A missing player or team counts as side 0, and the mask keeps the index inside g_sides.
int32_t sideOf(const AiPlayer* p) { return p != nullptr && p->team != nullptr ? (p->team->index & 1) : 0; }
SideRecord& rec(const ButtonSlot* s) { return g_sides[sideOf(s->player)]; }
bool modifier(const ButtonSlot* s) {
  return s->player != nullptr && s->player->controller != nullptr && PAD_getButtonValue(s->player->controller, 10) != 0;
}
ButtonActionData data(const ButtonSlot* s) { return ButtonActionData{s->heldTicks, 0.0f, 0.0f}; }
void call(ButtonAction a, const ButtonSlot* s) {
  if (a != nullptr && s->player != nullptr) a(s->player, data(s));
}
int32_t kindFor(int32_t button) { return button == 1 ? 1 : button == 2 || button == 5 ? 2 : button == 3 ? 4 : 0; }
// Full power comes at 18 ticks: 17 give about 0.97, and 18 give 1.03, clamped to 1.
float powerAt(int32_t ticks) {
  const float p = static_cast<float>(ticks) * 25.0f * 150.0f / 65536.0f;
  return p < 0.0f ? 0.0f : p > 1.0f ? 1.0f : p;
}

// The generic power-up: the action on release or at full power.
bool update(ButtonSlot* s, int32_t input) {
  // The current tick counts, hence the + 1: the first call, at heldTicks 0, already shows about
  // 0.06.
  const float p = powerAt(s->heldTicks + 1);
  POWERUP_setPower(sideOf(s->player), p);
  if (input != 0 && p < 1.0f) return false;
  // The action runs while the side's power is still set; callers clear it only after this returns.
  call(s->action, s);
  return true;
}

// Returns true once the press is finished. heldTicks must be 0 on a press's first call, or the
// start action and the flag's clearing are skipped.
bool withStart(ButtonSlot* s, int32_t input, uint8_t SideRecord::*flag) {
  if (s->heldTicks == 0) {
    POWERUP_setKind(sideOf(s->player), kindFor(s->button));
    if (flag != nullptr) rec(s).*flag = 0;
    call(s->startAction, s);
  }
  // The flag latches: one tick with the modifier down marks the whole press. Setting it before the
  // update lets the action see a modifier pressed on the final tick.
  if (flag != nullptr && modifier(s)) rec(s).*flag = 1;
  const bool done = update(s, input);
  if (done) POWERUP_setActive(sideOf(s->player), false);
  return done;
}

// accumulated2 holds the state: 0 during the first press, otherwise the tap's length while a
// second press is awaited. Clearing the slot's fourth function turns the press into a plain
// power-up.
bool tapOrHold(ButtonSlot* s, int32_t input, uint8_t SideRecord::*flag) {
  if (s->fourth == nullptr) return withStart(s, input, flag);
  if (s->heldTicks == 0) {
    POWERUP_setKind(sideOf(s->player), kindFor(s->button));
    s->accumulated2 = 0;
    if (flag != nullptr) rec(s).*flag = modifier(s) ? 1 : 0;
    call(s->startAction, s);
  }
  if (s->accumulated2 == 0) {
    if (input == 0) {
      // The + 1 keeps a release on the very first tick from storing 0, which would read as still
      // pressed.
      s->accumulated2 = s->heldTicks + 1;  // the tap's length, kept while a second press may come
      return false;
    }
    if (s->heldTicks < kTapTicks) return false;
    s->fourth = nullptr;  // held: a plain power-up
    // heldTicks is past 0 here, so the start action isn't repeated, and the power jumps straight
    // to the ticks already held: 8 ticks give about 0.46.
    return withStart(s, input, flag);
  }
  if (input != 0) {
    call(s->fourth, s);
    return true;
  }
  // A tap released at heldTicks 3 stores 4, so a press at 4 to 10 is a double tap and the single
  // action comes at 11.
  if (s->heldTicks - s->accumulated2 < kTapTicks) return false;
  // The action is told the tap's own length, without the wait for a second press.
  s->heldTicks = s->accumulated2;
  s->fourth = nullptr;
  call(s->action, s);
  return true;
}

}  // namespace

// Leaves the pass power and modifier bytes alone; POWERUP_clearSideRecords resets those.
void POWERUP_reset() {
  for (SideRecord& r : g_sides) {
    r.power = 0.0f;
    r.kind = 0;
    r.active = 0;
  }
}
void POWERUP_clearSideRecords() {
  for (SideRecord& r : g_sides) {
    r.passPower = 0.0f;
    r.through = r.cross = r.lob = r.longPass = 0;
  }
}
void POWERUP_setActive(int32_t side, bool on) {
  SideRecord& r = g_sides[side & 1];
  r.active = on ? 1 : 0;
  // Switching off also drops the power, so an action must read it before this.
  if (!on) r.power = 0.0f;
}
// Setting a power also marks the side active, so finished handlers switch it off after their last
// update.
void POWERUP_setPower(int32_t side, float value) {
  SideRecord& r = g_sides[side & 1];
  r.active = 1;
  r.power = value;
}
float POWERUP_getPower(int32_t side) { return g_sides[side & 1].power; }
void POWERUP_setKind(int32_t side, int32_t kind) { g_sides[side & 1].kind = kind; }
int32_t POWERUP_getKind(int32_t side) { return g_sides[side & 1].kind; }
float POWERUP_getPassPower(const AiPlayer* p) { return p != nullptr ? g_sides[sideOf(p)].passPower : 0.0f; }
bool POWERUP_wasLobModifierHeld(const AiPlayer* p) { return p != nullptr && g_sides[sideOf(p)].lob != 0; }
bool POWERUP_wasThroughModifierHeld(const AiPlayer* p) { return p != nullptr && g_sides[sideOf(p)].through != 0; }
bool POWERUP_wasCrossModifierHeld(const AiPlayer* p) { return p != nullptr && g_sides[sideOf(p)].cross != 0; }
bool POWERUP_wasLongPassModifierHeld(const AiPlayer* p) { return p != nullptr && g_sides[sideOf(p)].longPass != 0; }

// Runs without a start action and leaves the side's kind as it was.
bool POWERUP_handlerChecked(ButtonSlot* s, int32_t input) {
  const bool done = update(s, input);
  if (done) POWERUP_setActive(sideOf(s->player), false);
  return done;
}
bool POWERUP_handlerWithStart(ButtonSlot* s, int32_t input) { return withStart(s, input, nullptr); }
bool POWERUP_handlerThroughBall(ButtonSlot* s, int32_t input) { return withStart(s, input, &SideRecord::through); }
bool POWERUP_handlerShot(ButtonSlot* s, int32_t input) {
  const bool done = withStart(s, input, &SideRecord::cross);
  // Here the fourth function is no double tap: it runs on each tick the shot is still powering up.
  if (!done) call(s->fourth, s);
  return done;
}
bool POWERUP_handlerLob(ButtonSlot* s, int32_t input) {
  if (s->heldTicks == 0) rec(s).passPower = 0.0f;
  // Stored before withStart so the action can read this tick's value; unlike the side's power, it
  // isn't cleared when the press ends.
  rec(s).passPower = powerAt(s->heldTicks + 1);
  return withStart(s, input, &SideRecord::lob);
}
bool POWERUP_handlerLongPass(ButtonSlot* s, int32_t input) {
  if (s->heldTicks == 0) rec(s).passPower = 0.0f;
  rec(s).passPower = powerAt(s->heldTicks + 1);
  return withStart(s, input, &SideRecord::longPass);
}
bool POWERUP_handlerTapOrHold(ButtonSlot* s, int32_t input) { return tapOrHold(s, input, nullptr); }
bool POWERUP_handlerTapOrHoldThrough(ButtonSlot* s, int32_t input) {
  return tapOrHold(s, input, &SideRecord::through);
}
bool POWERUP_penaltyHandler(ButtonSlot* s, int32_t input) { return POWERUP_handlerChecked(s, input); }
bool POWERUP_volleyHandler(ButtonSlot* s, int32_t input) { return POWERUP_handlerChecked(s, input); }

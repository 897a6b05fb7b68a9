// Kick power-up: holding a kick button builds up power. Each side has one power record that the button
// handlers fill while a button is held and that the kick display, the goalkeeper and the kick actions
// read; beside it each side keeps the recorded pass power and four modifier flags (the modifier, pad
// input 10, held while a through ball, a shot, a lob or a long pass powers up). The handlers take a
// button slot and the button's current input (0 when released) and answer whether the slot is done.
// Game thread only, inside the match tick.
#pragma once

#include <cstdint>

#include "ai/kicks/buttons/kick_buttons.h"

class AiPlayer;
class StateHasher;

// The button slot and its action types are the kick buttons'.
// The power kinds the display reads.
enum : int32_t {
  POWERUP_KIND_PASS = 1,    // button 1
  POWERUP_KIND_LOFTED = 2,  // buttons 2 and 5
  POWERUP_KIND_SHOT = 4,    // button 3
  POWERUP_KIND_CHIP = 0x8000,  // a chipped penalty
};

struct KickPowerState {
  uint8_t active;        // a power-up runs or its value is shown
  int32_t lastKicker;    // team x 11 + place, -1 none
  int32_t lastKickTick;
  float power;
  float lastPower;       // the power at the last kick
  float display;
  uint8_t displayRead;   // starts 1
  uint8_t clearPending;  // clear the display once it has been read
  int32_t kind;
};
extern KickPowerState g_kickPower[2];

// Both records cleared.
void POWERUP_reset();
// Both sides' recorded pass powers and modifier flags cleared (the controller set-up).
void POWERUP_clearSideRecords();
void POWERUP_setActive(int32_t side, bool on);
// The power is shown and the opposing goalkeeper is told a kick is coming.
void POWERUP_setPower(int32_t side, float value);
float POWERUP_getPower(int32_t side);
void POWERUP_setKind(int32_t side, int32_t kind);
int32_t POWERUP_getKind(int32_t side);
void POWERUP_setChipBaseline(int32_t ticks);
// The display value, marked read; a pending clear empties it after this read.
float POWERUP_readDisplay(int32_t side);
// The player as his side's last kicker with the power of the kick (not at a throw-in).
void POWERUP_recordKick(AiPlayer* player);
// The player's side's recorded pass power (0 for no player).
float POWERUP_getPassPower(const AiPlayer* player);
void POWERUP_setPassPower(int32_t side, float power);
bool POWERUP_wasLobModifierHeld(const AiPlayer* player);
bool POWERUP_wasThroughModifierHeld(const AiPlayer* player);
bool POWERUP_wasCrossModifierHeld(const AiPlayer* player);
bool POWERUP_wasLongPassModifierHeld(const AiPlayer* player);
// The running set play is of kind 0 or 1.
bool POWERUP_isEarlySetPlay();

// The power after T held ticks (f x T x 150 / 65536 within 0..1, f 25 for a pass, the shot state's rate
// for button 3, 12 at a free kick) and the pressure (A / T / 255 within 0..1; 0.5 at T 0).
void POWERUP_compute(const AiPlayer* player, int32_t accumulated, int32_t heldTicks, int32_t button, float* outPower,
                     float* outPressure);
// The generic power-up with a hold value (150 held, 0 released): done when released or full.
bool POWERUP_update(ButtonSlot* slot, int32_t hold);
// With a dead zone: a press of deadZone ticks or less does nothing.
bool POWERUP_updateDeadZone(ButtonSlot* slot, int32_t input, int32_t deadZone);
// A pass fires as soon as its power reaches 0.05, or on release.
bool POWERUP_updatePass(ButtonSlot* slot, int32_t input);
// The penalty's power after T ticks of kind (1, 0x8000 chip, else), at "PK_POWERUP_RATE".
float POWERUP_penaltyCurve(int32_t kind, int32_t heldTicks);
bool POWERUP_updatePenalty(ButtonSlot* slot, int32_t input);
// The side's player nearest the ball's landing point when the ball will rise above 96 (else null).
AiPlayer* POWERUP_findReceiverUnderBall(int32_t side);

// The button handlers.
bool POWERUP_penaltyHandler(ButtonSlot* slot, int32_t input);
bool POWERUP_volleyHandler(ButtonSlot* slot, int32_t input);
bool POWERUP_handlerChecked(ButtonSlot* slot, int32_t input);
bool POWERUP_handlerWithStart(ButtonSlot* slot, int32_t input);
bool POWERUP_handlerThroughBall(ButtonSlot* slot, int32_t input);
bool POWERUP_handlerShot(ButtonSlot* slot, int32_t input);
bool POWERUP_handlerLob(ButtonSlot* slot, int32_t input);
bool POWERUP_handlerLongPass(ButtonSlot* slot, int32_t input);
bool POWERUP_handlerTapOrHold(ButtonSlot* slot, int32_t input);
bool POWERUP_handlerTapOrHoldThrough(ButtonSlot* slot, int32_t input);

// Both records, the pass powers, the flags and the chip baseline into the state hash.
void POWERUP_hash(StateHasher& h);

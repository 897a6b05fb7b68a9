// Human controllers: 25 fixed slots through which people steer players. A slot keeps the last two frames
// of its pad's input (24 signed 16-bit values each), the button preset that maps the inputs for the
// situation, the first stick read as a direction and a magnitude, a smoothed heading for the controlled
// player, a forced direction for scripted moves and flicks, and the player it controls. Input reaches a
// slot only through the match command stream (commands 0..24), so a recorded match replays the same
// input. Game thread only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "match/determinism/command_stream.h"

class AiPlayer;

constexpr int32_t CONTROLLER_SLOTS = AICMD_CONTROLLERS;
constexpr int32_t CONTROLLER_VALUES = 24;
constexpr int32_t CONTROLLER_PRESETS = 5;

// One frame of a pad's input: 24 signed 16-bit values. It travels byte for byte in the command stream,
// in recordings and between machines, so its layout is fixed (little-endian, like every machine that
// plays together). The input system writes the fields; the match reads them as values 0..23 by
// position, because the button presets move values between positions.
struct ControllerInput {
  int16_t stick[2];        // values 0, 1: the first stick; its direction is atan2(value 1, value 0)
  int16_t secondStick[2];  // values 2, 3: the second stick, read the same way
  int16_t axisPair[2];     // values 4, 5: a further axis pair (the input system's d-pad: 255, 1 or 0; 1, -1 or 0)
  int16_t buttons[12];     // values 6..17: buttons and triggers, 1 when down (value 15 also moves the
                           // first stick onto the second)
  int16_t spare[4];        // values 18..21: zero
  int16_t cameraYaw;       // value 22: 1/1024 turn, -511..512
  int16_t deviceKind;      // value 23: 0..8, the table that gives every value its type (the input system: 4)
};

// Positions of the values the match reads by name.
enum : int32_t {
  PAD_VALUE_STICK = 0,
  PAD_VALUE_SECOND_STICK = 2,
  PAD_VALUE_AXIS_PAIR = 4,
  PAD_VALUE_BUTTONS = 6,
  PAD_VALUE_STICK_SWAP = 15,
  PAD_VALUE_CAMERA_YAW = 22,
  PAD_VALUE_DEVICE_KIND = 23,
};
static_assert(std::endian::native == std::endian::little, "controller input travels little-endian");
static_assert(sizeof(ControllerInput) == CONTROLLER_VALUES * 2, "a controller input frame is 48 bytes");
static_assert(offsetof(ControllerInput, secondStick) == 2 * PAD_VALUE_SECOND_STICK &&
              offsetof(ControllerInput, axisPair) == 2 * PAD_VALUE_AXIS_PAIR &&
              offsetof(ControllerInput, buttons) == 2 * PAD_VALUE_BUTTONS &&
              offsetof(ControllerInput, cameraYaw) == 2 * PAD_VALUE_CAMERA_YAW &&
              offsetof(ControllerInput, deviceKind) == 2 * PAD_VALUE_DEVICE_KIND);

// The payload of commands 0..24: both frames of the controller, in the slot's own order, the new input
// in the frame that is not current. Executing it flips the current frame and copies both, so a replayed
// command restores both frames exactly.
struct ControllerCommand {
  ControllerInput frames[2];
};
static_assert(sizeof(ControllerCommand) == AICMD_INPUTSIZE);

// Value types.
enum : int32_t {
  PAD_TYPE_ABSENT = 0,
  PAD_TYPE_DIGITAL_AXIS = 1,
  PAD_TYPE_ANALOGUE_AXIS = 2,
  PAD_TYPE_DIGITAL_BUTTON = 3,
  PAD_TYPE_ANALOGUE_BUTTON = 4,
  PAD_TYPE_HIGH_BYTE = 5,
};

struct HumanController {
  int32_t index;
  int32_t currentFrame;  // 0 or 1; the other frame is the previous one
  int16_t frames[2][CONTROLLER_VALUES];
  int32_t buttonMaps[3][CONTROLLER_VALUES];  // 0 attacking, 1 defending, 2 throw-in
  int32_t preset;
  int32_t forcedDirTick;  // 0 when none
  float forcedDir;
  float stickMagnitude;  // 0 or 0.125..1
  float stickDir;        // in the world
  float stickRawDir;     // relative to the screen
  int32_t setPieceValue;
  AiPlayer* player;
  float smoothedHeading;
  float headingTarget;
  float previousHeadingTarget;
  int32_t headingChangeTick;
  uint8_t headingReset;
  int32_t switchTick;
  int32_t switchValue;
  int32_t flickTick;
  int32_t flickTicks;
  int32_t neutralTicks;
  float autoSwitchLevel;
  int32_t previousMap;
  int32_t currentMap;
};
static_assert(sizeof(HumanController::frames) == sizeof(ControllerCommand));

// The pads sit above the match: the boot installs the one routine that starts a pad's vibration (the
// controller slot's pad, the strength kind, the heading relative to the player, the duration in ticks).
// Null (the default) vibrates nothing.
using ControlVibrateHook = void (*)(int32_t pad, int32_t kind, float heading, int32_t duration);
void CONTROL_setVibrateHook(ControlVibrateHook hook);

// Set-up.
void CONTROL_initAll();
void CONTROLLER_loadPreset(HumanController* slot);
HumanController* CONTROLLER_get(int n);  // null outside 0..24
int32_t CONTROLLER_getIndex(const HumanController* slot);
AiPlayer* CONTROLLER_getPlayer(const HumanController* slot);
void CONTROLLER_setPlayer(HumanController* slot, AiPlayer* player);
int32_t CONTROLLER_getSetPieceValue(const HumanController* slot);
void CONTROLLER_setSetPieceValue(HumanController* slot, int32_t value);
float CONTROLLER_getStickMagnitude(const HumanController* slot);
float CONTROLLER_getSmoothedHeading(const HumanController* slot);
void CONTROLLER_setAutoSwitchLevel(int n, int32_t percent);
void CONTROLLER_clearFrames(int n);

// Input delivery. The input system builds controller n's command for a new input in its own buffer
// (the slot's frames as they stand, the input in the frame that is not current; the slot is only read)
// and adds it as command n. Executing the command (CONTROLLER_receiveInput, through the command stream
// only) flips the current frame and copies both frames. An n outside 0..24 gives two empty frames.
void CONTROLLER_buildCommand(int n, const ControllerInput& input, ControllerCommand* out);
void CONTROLLER_flipFrame(int n);
void CONTROLLER_receiveInput(int n, const ControllerCommand& command);

// The value types of button layout 0..8 (CONTROLLER_VALUES of them, PAD_TYPE_*); null for any other.
const uint8_t* PAD_getLayoutTable(int32_t layout);
// Queries (a null slot answers false, 0 or nothing).
int32_t PAD_getValueType(const HumanController* slot, int32_t input);
int32_t PAD_getButtonValue(const HumanController* slot, int32_t input);
int32_t PAD_getMappedButtonValue(const HumanController* slot, int32_t input);
bool PAD_hasInput(const HumanController* slot, int32_t input);
bool PAD_isButtonDigital(const HumanController* slot, int32_t input);
bool PAD_isInputAnalogue(const HumanController* slot, int32_t input);
bool PAD_wasButtonPressed(const HumanController* slot, int32_t input);
bool PAD_wasButtonReleased(const HumanController* slot, int32_t input);
// Values from input 6 on (18 of them); the previous frame after the map change was taken into account.
const int16_t* PAD_getCurrentButtons(const HumanController* slot);
const int16_t* PAD_getPreviousButtons(HumanController* slot);
void PAD_getLeftStickAxes(const HumanController* slot, float* a, float* b);
void PAD_getRightStickAxes(const HumanController* slot, float* a, float* b);
// Square gate: magnitude max(|a|, |b|) / 127 capped at 1; below 0.125 both outputs are 0.
void PAD_stickToPolar(float a, float b, float* dir, float* mag);
bool PAD_getRightStickHeading(const HumanController* slot, float* heading);
// The same, also handing back the slot.
bool PAD_getRightStickHeadingEx(HumanController* slot, float* heading, HumanController** outSlot);
bool CONTROLLER_getStickDirection(const HumanController* slot, float* dir);
bool CONTROLLER_getRawStickDirection(const HumanController* slot, float* dir);
void CONTROLLER_forceDirection(HumanController* slot, float dir, int32_t ticks);
bool CONTROLLER_getMoveDirection(HumanController* slot, float* dir);
bool CONTROLLER_isSwappedPreset(const HumanController* slot);
void CONTROLLER_vibrate(const HumanController* slot, int32_t kind, float relativeHeading, int32_t duration);
// Every slot that controls a player vibrates, by the heading relative to its player's body.
void CONTROL_vibrateAll(int32_t kind, float heading, int32_t duration);

// Per tick.
void CONTROL_updateAll();
void CONTROL_updateSlot(HumanController* slot);
void CONTROLLER_remapInput(HumanController* slot);
void CONTROLLER_remapPreviousFrame(HumanController* slot);
void CONTROLLER_updateSmoothedHeading(HumanController* slot);
void CONTROLLER_updateFlick(HumanController* slot);

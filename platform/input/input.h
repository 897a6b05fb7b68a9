// The platform's input devices: a table of up to 32 enumerated devices (joysticks, mice, keyboards)
// read on demand, the system mouse with its access and axis modes, clip limits and wheel, the system
// keyboard with its key readers and key-to-character translation, and force feedback with a table of
// 32 effect slots. Queries and settings of every family take one numbering of state codes; a code a
// family does not know is fatal.
#pragma once

#include <cstdint>

#include "host/input/devices.h"

enum {
  INPUT_STATE_COUNT = 1,
  INPUT_STATE_ABOUT = 2,
  INPUT_STATE_X = 3,
  INPUT_STATE_Y = 4,
  INPUT_STATE_WHEEL = 5,
  INPUT_STATE_READ = 6,
  INPUT_STATE_ACCESSMODE = 7,
  INPUT_STATE_AXISMODE = 8,
  INPUT_STATE_CLIP = 9,
};

enum {
  INPUT_AXIS_ABSOLUTE = 2,
  INPUT_AXIS_RELATIVE = 3,
  INPUT_ACCESS_CURSOR = 4,
  INPUT_ACCESS_EXCLUSIVE = 5,
  INPUT_ACCESS_SHARED = 6,
};

constexpr int INPUT_MAX_DEVICES = 32;

struct INPUT_ABOUT {
  uint32_t type;
  uint32_t flags;     // bit 0 attached, bit 1 force feedback
  uint32_t axes;      // bits 0-7: X, Y, Z, X rotation, Y rotation, Z rotation, slider 0, slider 1
  uint32_t buttons;   // bit i: button i exists
  uint32_t povs;      // bits 0-3
  char instanceName[260];
  char productName[260];
};

constexpr uint32_t INPUT_ABOUT_ATTACHED = 0x1;
constexpr uint32_t INPUT_ABOUT_FORCEFEEDBACK = 0x2;

struct INPUT_DEVICE {
  host::InputDevice* device;  // null when the entry is empty
  uint32_t flags;             // bit 0: force feedback switched on
  uint32_t type;              // device type word
  uint8_t state[256];         // the last state read; follows the type word directly
};

constexpr uint32_t INPUT_DEVICE_FFON = 0x1;

struct MOUSE_STATE {
  int32_t x, y, wheel;
  uint8_t buttons[4];  // left, right, middle, fourth
};

// Devices
bool INPUT_init();
void INPUT_shutdown();
intptr_t INPUT_getstate(int index, int code);
bool INPUT_setstate(int index, int code, intptr_t value);
bool INPUT_isdevice(int index);
// Brings the device table up to date with the pads plugged in or pulled out since it was last looked
// at (cheap when nothing changed; call it once per poll). A pad pulled out keeps its entry and reads
// as detached; plugged back, it takes its own entry again. A pad new to the table is added after the
// others while there is room. Answers the number of entries added.
int INPUT_refresh();
INPUT_DEVICE* INPUT_device(int index);  // the table entry (null out of range)
int32_t INPUT_readdevice(host::InputDevice* device, void* buffer, uint32_t size);
int32_t INPUT_getabout(host::InputDevice* device, INPUT_ABOUT* about);

// System mouse
void MOUSE_init();
void MOUSE_shutdown();
intptr_t MOUSE_getstate(int code);
bool MOUSE_setstate(int code, intptr_t value);
void MOUSE_setlimits(int xMin, int yMin, int wheelMin, int xMax, int yMax, int wheelMax);
void MOUSE_getlimits(int* xMin, int* yMin, int* wheelMin, int* xMax, int* yMax, int* wheelMax);

// System keyboard
void KEYBOARD_init();
void KEYBOARD_shutdown();
void KEYBOARD_release();
const uint8_t* KEYBOARD_getstate(int code);
int KEYBOARD_getkey();
int KEYBOARD_peekkey();
int KEYBOARD_waitkey(int timeout);
void KEYBOARD_flushkeys();
void KEYBOARD_readkeystate();
bool KEYBOARD_readcapslock();
bool KEYBOARD_capslock();
int KEYBOARD_keytochar(int code);

// Force feedback
struct INPUT_ENVELOPE {
  int32_t attackLevel, attackTime, fadeLevel, fadeTime;
};

struct INPUT_EFFECT {
  int32_t kind;           // 0..12
  uint8_t params[48];     // the kind's parameters
  int32_t duration;       // microseconds, -1 infinite
  int32_t gain;           // percent 0..100
  int32_t axes;           // 1 X only, 2 Y only, other X and Y
  int32_t triggerButton;  // button number, -1 none
  int32_t triggerRepeat;
  int32_t direction;      // degrees
};

struct INPUT_EFFECTSLOT {
  host::InputEffectParams params;
  INPUT_ENVELOPE envelope;
  int32_t direction[2];   // hundredths of a degree; the second is always 0
  int32_t playing;
  int32_t kind;
  host::InputEffect* effect;
  int32_t device;         // owning device index; -1 marks a free slot
};

constexpr int INPUT_MAX_EFFECTS = 32;
constexpr int32_t INPUT_MAX_EFFECT_DURATION = 1500000;

bool INPUT_ffcommand(host::InputDevice* device, uint32_t command);
bool INPUT_ffreset(int index);
bool INPUT_ffenable(int index);
void INPUT_ffdisable(int index);
void INPUT_ffreleaseall();
void INPUT_ffsetgain(int index, int percent);
void INPUT_ffautocenter(int index, int on);
bool INPUT_ffpause(int index);
bool INPUT_ffcontinue(int index);
bool INPUT_ffactuatorson(int index);
bool INPUT_ffactuatorsoff(int index);
bool INPUT_ffstopall(int index);

int INPUT_effectcreate(int index, const INPUT_EFFECT* effect);
bool INPUT_effectupdate(int slot, int mode, const void* parameters, int32_t* duration, const int32_t* gain,
                        const int32_t* triggerButton, const int32_t* direction, const INPUT_ENVELOPE* envelope);
bool INPUT_effectrunning(int slot);
void INPUT_effectstart(int slot);
void INPUT_effectstop(int slot);
void INPUT_effectdownload(int slot);
void INPUT_effectunload(int slot);
const INPUT_EFFECTSLOT* INPUT_effectslot(int slot);  // the slot record (null out of range)

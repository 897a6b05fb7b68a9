// Device readers: the keyboard as text, the mouse, the keyboard as a pad and the joysticks as pads, each
// turning a platform device state into a 332-byte device record per poll. A pad's 28 logical controls
// are driven by its mapping entries {source, control, kind}; the kind says how the source is read.
#pragma once

#include <cstdint>

#include "shell/input/records.h"

struct DeviceMapping {
  int32_t source;   // axis 0..7, point of view 0..3, button 0..31 or key code, by kind
  int32_t control;  // logical control 0..27 (key index 0..64 for the keyboard text mapping)
  int32_t kind;
};
static_assert(sizeof(DeviceMapping) == 12, "mapping entry");

// Device types of a slot.
enum : int32_t { DEVICE_KEYBOARDTEXT = 0, DEVICE_MOUSE = 1, DEVICE_PAD = 2 };

constexpr int INPUT_NAME_BYTES = 128;
constexpr int INPUT_MAX_MAPPINGS = 80;  // a reader's own copy of its mapping entries

// The description of a device slot. The reader keeps its own copy of the mapping entries, so a
// configuration file can be reloaded or freed while readers use its presets.
struct InputDeviceInfo {
  int32_t id = 0;      // platform device index
  int32_t slot = 0;    // device slot 0..9
  char name[INPUT_NAME_BYTES] = {};
  int32_t type = DEVICE_PAD;
  float deadZone = 0.0f;  // fraction 0..1 of half the axis range
  DeviceMapping mappings[INPUT_MAX_MAPPINGS] = {};
  int32_t mappingCount = 0;
  bool present = false;  // a device is behind the slot (an empty pad slot has none)

  // Every field but the name to 0, the type to pad.
  void Clear();
  // False (and the name left as it was) when the name does not fit.
  bool SetName(const char* text);
  // Stores up to INPUT_MAX_MAPPINGS entries (the rest are dropped).
  void SetMapping(const DeviceMapping* entries, int count);
};

class DeviceReader {
 public:
  virtual ~DeviceReader() = default;
  virtual void Read(DeviceRecord* out) = 0;
  InputDeviceInfo info;
};

// Control value of one logical control of a joystick state (the layout of host::JoystickState) under the
// given mappings: the first mapping of that control that yields a result decides; 0 when none does.
// lastKind receives the kind of the last mapping of the control that was examined (0 when none).
int ReadControl(const uint8_t* joystickState, const DeviceMapping* mappings, int count, float deadZone, int control,
                int* lastKind);

class PadReader : public DeviceReader {
 public:
  void Read(DeviceRecord* out) override;
};

class KeyboardPadReader : public DeviceReader {
 public:
  void Read(DeviceRecord* out) override;
};

// Key translation as the layout gives it: the characters a key types under the virtual-key state. Answers
// 1 with one character, 2 or more for a dead key followed by what it combines into (the first character
// is the accent), 0 or a negative value when the key types nothing or is a dead key on its own.
typedef int (*KeyTranslateFn)(uint8_t virtualKey, uint8_t scanCode, const uint8_t keyState[256], uint32_t out[8]);

class KeyboardTextReader : public DeviceReader {
 public:
  KeyboardTextReader();
  void Read(DeviceRecord* out) override;
  // The character of a key under the key state, composing it with a pending dead-key accent.
  int32_t KeyToChar(uint8_t scanCode, uint8_t virtualKey, const uint8_t keyState[256]);
  void SetTranslator(KeyTranslateFn fn) { translate_ = fn; }
  uint32_t PendingAccent() const { return pendingAccent_; }

 private:
  KeyTranslateFn translate_;
  uint32_t pendingAccent_ = 0;
};

class MouseReader : public DeviceReader {
 public:
  void Read(DeviceRecord* out) override;
};

// A letter with a dead-key accent (code points).
uint32_t ComposeDeadKey(uint32_t c, uint32_t accent);

// The keyboard text mapping (66 entries of kind 2) and the mouse mapping (3 entries).
extern const DeviceMapping INPUT_keyboardTextMapping[66];
extern const DeviceMapping INPUT_mouseMapping[3];

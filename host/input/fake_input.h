// Scripted input devices for tests and headless runs: a backend whose devices report what the test
// sets and record what was asked of them. A test installs it with host::input_set_backend.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "host/input/devices.h"

namespace host {

class FakeInputDevice;

// An effect of a fake device: remembers its parameters and counts its operations.
class FakeInputEffect : public InputEffect {
 public:
  FakeInputEffect(FakeInputDevice* device, EffectKind kind, const InputEffectParams& params);
  ~FakeInputEffect() override;
  int32_t SetParameters(const InputEffectParams& params, uint32_t mask) override;
  int32_t Start(uint32_t iterations, uint32_t flags) override;
  int32_t Stop() override;
  int32_t Download() override;
  int32_t Unload() override;

  FakeInputDevice* device;
  EffectKind kind;
  InputEffectParams params;
  uint32_t lastMask = 0;
  int setParameterCalls = 0, starts = 0, stops = 0, downloads = 0, unloads = 0;
  bool loaded = false, running = false;
  // Results handed out before the default (IN_OK) by Start and Download, in order.
  std::deque<int32_t> startResults, downloadResults;
};

class FakeInputDevice : public InputDevice {
 public:
  explicit FakeInputDevice(uint32_t type, const char* name = "Fake device");
  ~FakeInputDevice() override;
  int32_t GetInfo(InputDeviceInfo* info) override;
  int32_t GetCaps(InputDeviceCaps* caps) override;
  int32_t GetObjectInfo(uint32_t offset) override;
  int32_t SetDataFormat(InputFormat format) override;
  int32_t SetCooperativeLevel(void* window, uint32_t flags) override;
  int32_t Acquire() override;
  int32_t Unacquire() override;
  int32_t Poll() override;
  int32_t GetDeviceState(uint32_t size, void* buffer) override;
  int32_t GetProperty(InputProperty property, int32_t* value) override;
  int32_t SetProperty(InputProperty property, int32_t value) override;
  int32_t CreateEffect(EffectKind kind, const InputEffectParams& params, InputEffect** effect) override;
  int32_t SendForceFeedbackCommand(uint32_t command) override;

  // Script. Objects present: axis i when bit i of axisBits; button i; pov i.
  uint32_t type;
  uint32_t instanceId = 0;  // set by the backend that made it
  char name[300];
  uint32_t capsFlags = CAPS_ATTACHED;
  uint32_t axisBits = 0, buttonBits = 0, povBits = 0;
  uint8_t state[256] = {};            // what a read returns
  bool unplugged = false;             // reads fail with IN_ERR_INPUTLOST, acquiring fails
  bool failInfo = false, failFormat = false, failCooperative = false;
  bool relativeAxes = false;          // the axis-mode property
  int32_t autocenter = -1, ffgain = -1, deadZone = 0;
  // Results handed out before the default by the named operations, in order.
  std::deque<int32_t> setCooperativeResults, acquireResults, unacquireResults, ffCommandResults,
      setAutocenterResults, createEffectResults;
  // Record.
  bool acquired = false;
  uint32_t cooperativeFlags = 0;
  int acquires = 0, polls = 0, reads = 0;
  std::vector<uint32_t> ffCommands;
  std::vector<FakeInputEffect*> effects;  // live effects of this device
  bool* releasedFlag = nullptr;  // set true when the device is released
};

// A backend of scripted devices. Devices listed in `instances` are enumerated in order; CreateDevice
// makes a fresh FakeInputDevice from the instance's template (the template is copied) and remembers it
// in `created`, so tests can change a live device. The system mouse and keyboard are made from
// `mouseTemplate` and `keyboardTemplate`.
class FakeInputBackend : public InputBackend {
 public:
  FakeInputBackend();
  ~FakeInputBackend() override;
  int32_t Open() override;
  void Close() override;
  int32_t EnumDevices(InputEnumCallback callback, void* context) override;
  uint32_t DeviceGeneration() override { return generation; }
  int32_t CreateDevice(uint32_t instanceId, InputDevice** device) override;
  void GetKeyboardVkState(uint8_t state[256]) override { std::memcpy(state, vkState, 256); }
  bool ConsoleKeyWaiting() override { return !consoleKeys.empty(); }
  int ConsoleReadKey() override;
  void ConsoleUngetKey(int key) override { consoleKeys.push_front(key); }

  // Adds an enumerated device; returns its template.
  FakeInputDevice* AddDevice(uint32_t type, const char* name = "Fake device");
  // The live device made from the template (the last made), or null.
  FakeInputDevice* Live(const FakeInputDevice* templ);

  std::vector<FakeInputDevice*> templates;
  FakeInputDevice mouseTemplate{DEVTYPE_MOUSE | DEVSUBTYPE_MOUSE_TRADITIONAL << 8, "Fake mouse"};
  FakeInputDevice keyboardTemplate{DEVTYPE_KEYBOARD | DEVSUBTYPE_KEYBOARD_PCENH << 8, "Fake keyboard"};
  bool failOpen = false, failEnum = false, failSysMouse = false, failSysKeyboard = false;
  std::vector<uint32_t> failCreate;  // instance ids whose creation fails
  uint8_t vkState[256] = {};
  std::deque<int> consoleKeys;
  int opens = 0;
  uint32_t generation = 0;  // what DeviceGeneration answers: a test changes it when devices come or go
  int enumerationCalls = 0;  // devices the enumeration offered

  struct Made {
    const FakeInputDevice* templ;
    FakeInputDevice* device;  // null once released
    bool released;
  };
  std::vector<Made*> made;
};

}  // namespace host

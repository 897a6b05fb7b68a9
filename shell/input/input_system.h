// The game's input object: ten device slots per machine polled every timer tick into logical input
// frames, queued per pad position (machine * 10 + pad, up to four machines); once per game step the
// front of every queue becomes the current frame, which updates the pads' connection states and the
// filtered device records that menus read, and during a match feeds the match controllers through the
// match command stream.
#pragma once

#include <cstdint>

#include "shell/input/records.h"

class DevicePollerBase;
class InputConsumer;
struct ControllerInput;

// Press, release, keyboard and mouse latches of every pad position.
struct InputFilterState {
  PadRecord pressLatch[INPUT_POSITIONS];
  int32_t repeat[INPUT_POSITIONS][INPUT_CONTROLS];
  PadRecord releaseLatch[INPUT_POSITIONS];
  KeyboardRecord keyboardLatch[INPUT_MACHINES];
  MouseRecord mouseLatch[INPUT_MACHINES];
  bool repeatEnabled = false;

  void Reset();
  // Each control reports its first frame; with repeat on, controls 16..27 repeat every 15 frames while held.
  void PressFilter(int position, const PadRecord& in, PadRecord* out);
  // Each control reports its value in the frame it is let go.
  void ReleaseFilter(int position, const PadRecord& in, PadRecord* out);
  // Keys are reported only in the frame they go down.
  void KeyboardFilter(int machine, const KeyboardRecord& in, KeyboardRecord* out);
  void MouseFilter(int machine, const MouseRecord& in, MouseRecord* out);
};

// The per-pad queues and the current-frame table.
struct InputFrameQueue {
  struct Queue {
    LogicalInput frames[INPUT_QUEUE_FRAMES];
    int32_t count;
  };
  bool frameBegun = false;
  Queue queues[INPUT_POSITIONS];
  // 0..39 by pad position; 40..43 the latest keyboard (or empty) head per machine; 44..47 the latest
  // mouse head per machine.
  LogicalInput current[48];
  int32_t minBuffered = 0;

  // Appends a frame to the queue of its position; false when pad or machine is out of range or the
  // queue is full.
  bool Enqueue(const LogicalInput& frame);
};

// The device list iterator record: slots of one device type (3: every type).
struct InputDeviceList {
  int32_t kindFilter;
  int32_t currentKind;
  DevicePollerBase* poller;
  int32_t index;
};

struct PadRef {
  int32_t pad;
  int32_t machine;
};

// Holds every queue (about 400 KB): keep it in static storage or on the heap.
class InputSystem {
 public:
  InputSystem();
  ~InputSystem();
  InputSystem(const InputSystem&) = delete;
  InputSystem& operator=(const InputSystem&) = delete;

  void Init(DevicePollerBase* poller, InputConsumer* consumer);
  // One timer tick: every device slot read and submitted, then the consumer's end of poll. False when a
  // submission or the end of poll failed; every slot is still submitted.
  bool Poll();

  void BeginFrame();
  void Update();
  void EndFrame();
  bool IsInputAvailable() const { return queue_.minBuffered > 0; }
  int GetBufferedFrames();

  const LogicalInput* GetLogicalInputs() const { return queue_.current; }
  const LogicalInput* GetLogicalInput(int pad, int machine) const;
  const LogicalInput* GetPadFrame(int pad, int machine) const;
  // 40 frames: frame number depth of every queue (an empty frame of that position where a queue is
  // shorter). The table stays valid until the next call.
  const LogicalInput* GetQueuedFrames(int depth);
  int GetQueueCount(int position) const;
  void DropQueue(int position);
  void Reset();
  bool Enqueue(const LogicalInput& frame) { return queue_.Enqueue(frame); }

  void SetPadSide(int pad, int machine, int side);
  int GetPadSide(int pad, int machine) const;
  void ResetSides();
  bool IsSideInUse(int side) const;
  int GetMachineSide(int machine) const;

  int GetPadConnection(int pad, int machine) const;
  int GetLocalPadConnection(int pad) const;
  int GetConnectedPadCount(int machine) const;
  void UpdateConnection(int pad, int machine, bool connected);
  void UpdateRemoteConnection(int pad, int machine, const LogicalInput& frame);

  int GetControlMachine() const { return controlMachine_; }
  void SetControlMachine(int machine);
  int GetLastActivePad(int machine) const;
  void SetLastActivePad(int machine, int pad);

  InputDeviceList* LockDevices();
  void UnlockDevices();

  DeviceRecord GetDeviceRecord(int pad, int machine) const;
  void GetDeviceRecord(int pad, int machine, DeviceRecord* out) const { *out = GetDeviceRecord(pad, machine); }
  int FirstPressedControl(int machine, int pad);
  bool IsAnyButtonDown() const;
  PadRecord ReadPadPresses(int pad, int machine);
  PadRecord ReadPadReleases(int pad, int machine);
  // The first key index 0..64 that went down this frame on device slot `slot` of machine 0 (and its
  // character); 65 when none or when the entry is a pad.
  int GetPressedControl(int slot, int32_t* character = nullptr);

  PadRef FindPadOfController(int controller) const;
  // The (pad, machine) pairs with a side; answers their number (at most 40).
  int ListActivePads(PadRef out[INPUT_POSITIONS]) const;
  void AssignControllers();
  void SendControllerInputs();
  void ClearRemoteMachines();

  void CheckFrames();
  int ControllerOf(int pad, int machine) const;

  DevicePollerBase* Poller() const { return poller_; }
  InputConsumer* Consumer() const { return consumer_; }
  int DesyncChecks() const { return desyncs_; }
  // Frames taken from the queues since the start (one per BeginFrame).
  uint32_t FramesTaken() const { return framesTaken_; }

 private:
  void StoreDeviceRecord(int pad, int machine, const LogicalInput& entry);
  static bool ValidPad(int pad, int machine) {
    return pad >= 0 && pad < INPUT_SLOTS && machine >= 0 && machine < INPUT_MACHINES;
  }

  DevicePollerBase* poller_ = nullptr;
  InputDeviceList deviceList_ = {};
  InputConsumer* consumer_ = nullptr;
  InputFrameQueue queue_;
  InputFilterState menuFilter_;
  int32_t lastActivePad_[INPUT_MACHINES];

  int32_t sides_[INPUT_POSITIONS];
  int32_t controllerOf_[INPUT_POSITIONS];
  int32_t controlMachine_ = 0;
  DeviceRecord deviceRecords_[INPUT_MACHINES][INPUT_SLOTS];
  int32_t connection_[INPUT_POSITIONS];
  InputFilterState recordFilter_;
  struct Check {
    int32_t frameNumber;
    int32_t checkWord;
  } checkHistory_[100];
  bool devicesInUse_ = false;
  bool initialised_ = false;
  int desyncs_ = 0;
  uint32_t framesTaken_ = 0;
  LogicalInput queuedView_[INPUT_POSITIONS];
};

// The input used by the game (null until the boot installs one).
InputSystem* INPUTSYSTEM_get();
void INPUTSYSTEM_set(InputSystem* system);

// The match controller's input frame from a pad record and the frame's extra word.
void ConvertPadToController(const PadRecord& pad, int32_t extra, ControllerInput* out);

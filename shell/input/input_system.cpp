/*
 * Moves device input from the poller to menus and the match, one step at a time. Poll hands each
 * slot's record to the consumer, and frames enter the per-position queues through Enqueue. A game
 * step needs its calls in order: GetBufferedFrames to learn how many complete steps are queued,
 * Update to take the queue heads into the current table, then the readers or SendControllerInputs,
 * and EndFrame, which empties that table again. Two separate filter states turn held controls into
 * single events, one for the stored device records and one for direct menu reads. Sides chosen per
 * pad decide which pads AssignControllers numbers and whose input reaches the match.
 */
#include "shell/input/input_system.h"

#include <cstring>

#include "platform/core/sys.h"
#include "shell/input/poller.h"
#include "match/interface.h"
#include "online/interface.h"

namespace {
// Not owned: setting another system deletes nothing, and the destructor clears the pointer only
// when it still refers to the object being destroyed.
InputSystem* g_system = nullptr;
}  // namespace

InputSystem* INPUTSYSTEM_get() { return g_system; }
void INPUTSYSTEM_set(InputSystem* system) { g_system = system; }

// ---------------------------------------------------------------------------------------------------
// Filters

void InputFilterState::Reset() {
  std::memset(pressLatch, 0, sizeof(pressLatch));
  std::memset(repeat, 0, sizeof(repeat));
  std::memset(releaseLatch, 0, sizeof(releaseLatch));
  std::memset(keyboardLatch, 0, sizeof(keyboardLatch));
  std::memset(mouseLatch, 0, sizeof(mouseLatch));
}

// Advances the latch and the repeat counters by one step per call, so it must run once per frame
// and position; a second call with the same input no longer reports the press.
void InputFilterState::PressFilter(int position, const PadRecord& in, PadRecord* out) {
  PadRecord result = in;
  PadRecord& latch = pressLatch[position];
  int32_t* counter = repeat[position];
  // Only controls from 16 up count down. The lower ones keep the 15 set at the press, so they
  // never reach the repeat branch below. With repeat off this holds for every control.
  if (repeatEnabled)
    for (int c = 16; c < INPUT_CONTROLS; ++c)
      if (counter[c] >= 0) --counter[c];
  for (int c = 0; c < INPUT_CONTROLS; ++c) {
    const uint8_t v = in.values[c];
    uint8_t report = 0;
    // A latch of zero means the control was up. Pressed on call 1, it is reported and its counter
    // becomes 15; calls 2 to 16 count that down to 0, so a repeating control is reported again on
    // call 16.
    if (latch.values[c] == 0) {
      if (v) {
        latch.values[c] = v;
        counter[c] = 15;
        report = v;
      }
    } else if (counter[c] <= 0) {
      // The repeated value is the one latched at the press, not the present one, so an analogue
      // control that has moved since still repeats its first value.
      report = latch.values[c];  // auto-repeat
      counter[c] = 15;
    } else if (v == 0) {
      latch.values[c] = 0;
    }
    result.values[c] = report;
  }
  *out = result;
}

// The latch keeps the first nonzero value of a hold and gives that back on release: a trigger read
// as 40, 200, 0 reports 40 on the third call. A press that no call saw yields no release.
void InputFilterState::ReleaseFilter(int position, const PadRecord& in, PadRecord* out) {
  PadRecord result = in;
  PadRecord& latch = releaseLatch[position];
  for (int c = 0; c < INPUT_CONTROLS; ++c) {
    const uint8_t v = in.values[c];
    uint8_t report = 0;
    if (latch.values[c] == 0) {
      if (v) latch.values[c] = v;
    } else if (v == 0) {
      report = latch.values[c];
      latch.values[c] = 0;
    }
    result.values[c] = report;
  }
  *out = result;
}

// The latch belongs to the machine, not the slot. A key that is held or up has its character
// zeroed too, so a character appears only together with its key's press.
void InputFilterState::KeyboardFilter(int machine, const KeyboardRecord& in, KeyboardRecord* out) {
  KeyboardRecord result = in;
  KeyboardRecord& latch = keyboardLatch[machine];
  for (int k = 0; k < INPUT_KEYS; ++k) {
    const bool down = in.pressed[k] && !latch.pressed[k];
    result.pressed[k] = down ? 1 : 0;
    result.chars[k] = down ? in.chars[k] : 0;
  }
  latch = in;
  *out = result;
}

// Only the three buttons are latched and reduced to their first frame; everything else in the
// record passes through unchanged because the result starts as a copy.
void InputFilterState::MouseFilter(int machine, const MouseRecord& in, MouseRecord* out) {
  MouseRecord result = in;
  MouseRecord& latch = mouseLatch[machine];
  result.left = in.left && !latch.left ? in.left : 0;
  result.right = in.right && !latch.right ? in.right : 0;
  result.middle = in.middle && !latch.middle ? in.middle : 0;
  latch.left = in.left;
  latch.right = in.right;
  latch.middle = in.middle;
  *out = result;
}

// ---------------------------------------------------------------------------------------------------
// Queues

bool InputFrameQueue::Enqueue(const LogicalInput& frame) {
  // The frame's own pad and machine choose the queue, so they are checked before they become an
  // index: pad 3 of machine 2 goes to queue 23. A full queue refuses the new frame and keeps the
  // older ones. minBuffered is not raised here; GetBufferedFrames has to be called for the frame
  // to count.
  if (frame.pad < 0 || frame.pad >= INPUT_SLOTS || frame.machine < 0 || frame.machine >= INPUT_MACHINES) return false;
  Queue& q = queues[frame.machine * INPUT_SLOTS + frame.pad];
  if (q.count < 0 || q.count >= INPUT_QUEUE_FRAMES) return false;
  q.frames[q.count++] = frame;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// System

InputSystem::InputSystem() {
  for (auto& q : queue_.queues) {
    for (LogicalInput& f : q.frames) f.Clear();
    q.count = 0;
  }
  for (LogicalInput& f : queue_.current) f.Clear();
  menuFilter_.Reset();
  // Direct menu reads repeat held directions, while the stored device records report a press once.
  // Reset leaves this switch alone, so it is set only here.
  menuFilter_.repeatEnabled = true;
  recordFilter_.Reset();
  recordFilter_.repeatEnabled = false;
  for (int m = 0; m < INPUT_MACHINES; ++m) {
    lastActivePad_[m] = -1;
    for (DeviceRecord& r : deviceRecords_[m]) r.Clear(RECORD_NONE);
  }
  for (int i = 0; i < INPUT_POSITIONS; ++i) {
    // Side 2 means no side; 0 and 1 are the real ones. A controller number of -1 means the pad
    // drives no match controller.
    sides_[i] = 2;
    controllerOf_[i] = -1;
    connection_[i] = 0;
  }
  for (Check& c : checkHistory_) c = {-1, -1};
}

InputSystem::~InputSystem() {
  if (g_system == this) g_system = nullptr;
}

// Clears sides, check history and the record filter but leaves queued frames, connection states
// and the menu filter as they are; Reset covers the queues and both filters.
void InputSystem::Init(DevicePollerBase* poller, InputConsumer* consumer) {
  poller_ = poller;
  consumer_ = consumer;
  if (consumer_) consumer_->Attach(this);
  deviceList_ = {2, 2, poller, 0};
  for (int32_t& p : lastActivePad_) p = -1;
  for (int32_t& s : sides_) s = 2;
  for (Check& c : checkHistory_) c = {-1, -1};
  recordFilter_.Reset();
  initialised_ = true;
}

bool InputSystem::Poll() {
  if (!poller_ || !consumer_) return false;
  poller_->PollAll();
  bool ok = true;
  for (int slot = 0; slot < INPUT_SLOTS; ++slot) {
    DeviceRecord record;
    // A slot without a reader still submits an empty record, so the consumer gets one submission
    // for each slot on every tick. A failed submission is remembered without ending the loop.
    record.Clear(RECORD_NONE);
    if (DeviceReader* reader = poller_->GetReader(slot)) reader->Read(&record);
    if (!consumer_->Submit(record, slot)) ok = false;
  }
  if (!consumer_->EndPoll()) ok = false;
  return ok;
}

void InputSystem::BeginFrame() {
  if (queue_.minBuffered < 1) SYS_error("No input available at BeginFrame()\n");
  // Only the 40 pad positions are cleared. The per-machine keyboard and mouse entries behind them
  // keep their last head until a newer one replaces it or Reset runs.
  for (int i = 0; i < INPUT_POSITIONS; ++i) queue_.current[i].Clear();
  for (int position = 0; position < INPUT_POSITIONS; ++position) {
    InputFrameQueue::Queue& q = queue_.queues[position];
    if (q.count <= 0) continue;
    // The head is copied before the second loop shifts the queue under this reference. A mouse
    // head at position 23 also goes to entry 44 + 2 = 46. Positions are walked upwards, so when
    // two slots of a machine hold the same kind, the higher slot wins.
    const LogicalInput& head = q.frames[0];
    queue_.current[position] = head;
    const int machine = position / INPUT_SLOTS;
    if (head.kind == RECORD_MOUSE)
      queue_.current[44 + machine] = head;
    else if (!RecordIsPadKind(head.kind))
      queue_.current[40 + machine] = head;
  }
  for (InputFrameQueue::Queue& q : queue_.queues) {
    if (q.count <= 0) continue;
    // The ranges overlap, hence memmove. With a single frame left the size is zero and only the
    // count drops.
    std::memmove(&q.frames[0], &q.frames[1], sizeof(LogicalInput) * static_cast<size_t>(q.count - 1));
    --q.count;
  }
  queue_.frameBegun = true;
  ++framesTaken_;
}

void InputSystem::Update() {
  BeginFrame();
  // Check words are compared only in a network game, and before the frame is used. Outside one,
  // only machine 0 is processed.
  const bool network = NetGame_IsConnected();
  if (network) CheckFrames();
  if (queue_.minBuffered < 1) return;
  const int local = network ? NetGame_GetControlMachine() : 0;
  for (int pad = 0; pad < INPUT_SLOTS; ++pad) {
    for (int machine = 0; machine < (network ? INPUT_MACHINES : 1); ++machine) {
      const LogicalInput& entry = queue_.current[machine * INPUT_SLOTS + pad];
      // Connection states advance here for the local machine alone; those of other machines go
      // through UpdateRemoteConnection. An empty entry says nothing about the device and leaves
      // its state unchanged.
      if (machine == local && entry.kind != RECORD_NONE) UpdateConnection(pad, machine, entry.Connected());
      StoreDeviceRecord(pad, machine, entry);
    }
  }
}

// Pointers from GetLogicalInput refer to the table cleared here, so their contents must be used
// before this call. The counter drops by one because each queue gave up a frame: after
// GetBufferedFrames answers 3, three steps can run before it must be asked again.
void InputSystem::EndFrame() {
  queue_.frameBegun = false;
  for (int i = 0; i < INPUT_POSITIONS; ++i) queue_.current[i].Clear();
  if (queue_.minBuffered > 0) --queue_.minBuffered;
}

// A step needs a frame from every position, so the shortest queue decides: 39 queues of 5 and one
// of 2 give 2, and one empty queue gives 0.
int InputSystem::GetBufferedFrames() {
  int m = queue_.queues[0].count;
  for (const auto& q : queue_.queues) m = q.count < m ? q.count : m;
  queue_.minBuffered = m;
  return m;
}

const LogicalInput* InputSystem::GetLogicalInput(int pad, int machine) const {
  return ValidPad(pad, machine) ? &queue_.current[machine * INPUT_SLOTS + pad] : nullptr;
}

const LogicalInput* InputSystem::GetPadFrame(int pad, int machine) const {
  const LogicalInput* f = GetLogicalInput(pad, machine);
  return f && f->kind == RECORD_PAD ? f : nullptr;
}

// Copies frames into a separate table and consumes nothing. Depth 0 is the next frame to be taken;
// a negative depth gives empty frames throughout.
const LogicalInput* InputSystem::GetQueuedFrames(int depth) {
  for (int position = 0; position < INPUT_POSITIONS; ++position) {
    const InputFrameQueue::Queue& q = queue_.queues[position];
    LogicalInput& out = queuedView_[position];
    if (depth >= 0 && depth < q.count) {
      out = q.frames[depth];
    } else {
      out.Clear();
      // Set after Clear so that even an empty frame names its position.
      out.pad = position % INPUT_SLOTS;
      out.machine = position / INPUT_SLOTS;
    }
  }
  return queuedView_;
}

int InputSystem::GetQueueCount(int position) const {
  return position >= 0 && position < INPUT_POSITIONS ? queue_.queues[position].count : 0;
}

void InputSystem::DropQueue(int position) {
  if (position < 0 || position >= INPUT_POSITIONS) return;
  queue_.queues[position].count = 0;
  // With one queue empty no complete step is left, so minBuffered falls to 0 as well. The
  // remembered check words go too, and later frames are compared only with each other.
  for (Check& c : checkHistory_) c = {-1, -1};
  queue_.minBuffered = 0;
}

// Sides, connection states, controller numbers and last active pads survive; only frames, stored
// records, latches and check history are dropped.
void InputSystem::Reset() {
  for (auto& q : queue_.queues) q.count = 0;
  for (LogicalInput& f : queue_.current) f.Clear();
  queue_.frameBegun = false;
  for (auto& machine : deviceRecords_)
    for (DeviceRecord& r : machine) r.Clear(RECORD_NONE);
  recordFilter_.Reset();
  menuFilter_.Reset();
  for (Check& c : checkHistory_) c = {-1, -1};
  queue_.minBuffered = 0;
  if (consumer_) consumer_->Reset();
}

// ---------------------------------------------------------------------------------------------------
// Sides and connections

void InputSystem::SetPadSide(int pad, int machine, int side) {
  if (ValidPad(pad, machine) && side >= 0 && side <= 2) sides_[machine * INPUT_SLOTS + pad] = side;
}

int InputSystem::GetPadSide(int pad, int machine) const {
  return ValidPad(pad, machine) ? sides_[machine * INPUT_SLOTS + pad] : 2;
}

void InputSystem::ResetSides() {
  for (int32_t& s : sides_) s = 2;
}

bool InputSystem::IsSideInUse(int side) const {
  for (int32_t s : sides_)
    if (s == side) return true;
  return false;
}

// Answers 2 both when no pad has a side and when pads disagree: sides 0, 0, 2 give 0, while 0, 1
// gives 2.
int InputSystem::GetMachineSide(int machine) const {
  if (machine < 0 || machine >= INPUT_MACHINES) return 2;
  int side = 2;
  for (int pad = 0; pad < INPUT_SLOTS; ++pad) {
    const int s = sides_[machine * INPUT_SLOTS + pad];
    if (s == 2) continue;
    if (side == 2)
      side = s;
    else if (side != s)
      return 2;
  }
  return side;
}

int InputSystem::GetPadConnection(int pad, int machine) const {
  return ValidPad(pad, machine) ? connection_[machine * INPUT_SLOTS + pad] : 0;
}

int InputSystem::GetLocalPadConnection(int pad) const {
  return GetPadConnection(pad, NetGame_GetControlMachine());
}

int InputSystem::GetConnectedPadCount(int machine) const {
  if (machine < 0 || machine >= INPUT_MACHINES) return 0;
  int n = 0;
  for (int pad = 0; pad < INPUT_SLOTS; ++pad) {
    const int s = connection_[machine * INPUT_SLOTS + pad];
    // States 1 and 2 both mean connected; see UpdateConnection.
    if (s == 1 || s == 2) ++n;
  }
  return n;
}

// States: 0 absent, 2 just connected, 1 connected, 3 just lost. From 0, the inputs connected,
// connected, lost, lost give 2, 1, 3, 0. States 2 and 3 last for one call, so calling this twice
// in a frame would hide the change from readers.
void InputSystem::UpdateConnection(int pad, int machine, bool connected) {
  if (!ValidPad(pad, machine)) return;
  int32_t& s = connection_[machine * INPUT_SLOTS + pad];
  switch (s) {
    case 0: s = connected ? 2 : 0; break;
    case 1: s = connected ? 1 : 3; break;
    case 2: s = connected ? 1 : 3; break;
    case 3: s = connected ? 2 : 0; break;
    default: SYS_error("Not a valid state\n");
  }
}

void InputSystem::UpdateRemoteConnection(int pad, int machine, const LogicalInput& frame) {
  UpdateConnection(pad, machine, frame.Connected());
}

void InputSystem::SetControlMachine(int machine) {
  if (machine >= 0 && machine < INPUT_MACHINES) controlMachine_ = machine;
}

int InputSystem::GetLastActivePad(int machine) const {
  return machine >= 0 && machine < INPUT_MACHINES ? lastActivePad_[machine] : -1;
}

void InputSystem::SetLastActivePad(int machine, int pad) {
  if (machine >= 0 && machine < INPUT_MACHINES) lastActivePad_[machine] = pad;
}

InputDeviceList* InputSystem::LockDevices() {
  // A plain flag that catches nested use, not a thread lock. Each successful call needs its
  // UnlockDevices, and the iterator starts again at 0.
  if (devicesInUse_) SYS_error("InputSystem::LockDevices - the device list is already in use\n");
  devicesInUse_ = true;
  deviceList_.index = 0;
  return &deviceList_;
}

void InputSystem::UnlockDevices() { devicesInUse_ = false; }

// ---------------------------------------------------------------------------------------------------
// Device records and menu reads

void InputSystem::StoreDeviceRecord(int pad, int machine, const LogicalInput& entry) {
  const int position = machine * INPUT_SLOTS + pad;
  DeviceRecord& out = deviceRecords_[machine][pad];
  if (entry.kind == RECORD_PAD) {
    out.Clear(RECORD_PAD);
    recordFilter_.PressFilter(position, entry.r.pad, &out.r.pad);
  } else if (entry.kind == RECORD_MOUSE) {
    out.Clear(RECORD_MOUSE);
    recordFilter_.MouseFilter(machine, entry.r.mouse, &out.r.mouse);
  } else if (RecordIsPadKind(entry.kind)) {
    out.Clear(RECORD_NONE);
  } else {
    out.Clear(RECORD_KEYBOARD);
    recordFilter_.KeyboardFilter(machine, entry.r.keyboard, &out.r.keyboard);
  }
}

DeviceRecord InputSystem::GetDeviceRecord(int pad, int machine) const {
  if (ValidPad(pad, machine)) return deviceRecords_[machine][pad];
  DeviceRecord r;
  r.Clear(RECORD_NONE);
  return r;
}

// Reads the current frame without a latch, so a held control is answered on every call.
// INPUT_CONTROLS means none; a hit also makes this pad the machine's last active one.
int InputSystem::FirstPressedControl(int machine, int pad) {
  const LogicalInput* f = GetPadFrame(pad, machine);
  if (!f) return INPUT_CONTROLS;
  for (int c = 0; c < INPUT_CONTROLS; ++c)
    if (f->r.pad.values[c]) {
      SetLastActivePad(machine, pad);
      return c;
    }
  return INPUT_CONTROLS;
}

bool InputSystem::IsAnyButtonDown() const {
  const int machine = NetGame_GetControlMachine();
  if (machine < 0 || machine >= INPUT_MACHINES) return false;
  for (int pad = 0; pad < INPUT_SLOTS; ++pad) {
    const LogicalInput& f = queue_.current[machine * INPUT_SLOTS + pad];
    if (f.kind == RECORD_PAD) {
      for (int c = 0; c < INPUT_CONTROLS; ++c)
        if (f.r.pad.values[c]) {
          // Only controls 0 to 15 count as buttons. Controls are scanned upwards, so when the
          // first one set is 16 or higher no button is down on this pad and the scan can stop.
          if (c < 16) return true;
          break;
        }
    } else if (f.kind == RECORD_MOUSE) {
      if (f.r.mouse.left || f.r.mouse.right || f.r.mouse.middle) return true;
    }
  }
  return false;
}

// Each call steps the menu latch and the repeat counters, so repeats are timed in calls: two
// readers of the same pad in one frame would take presses from each other. Without a pad frame the
// filter does not run and the latch stays as it was.
PadRecord InputSystem::ReadPadPresses(int pad, int machine) {
  PadRecord out = {};
  const LogicalInput* f = GetPadFrame(pad, machine);
  if (!f) return out;
  menuFilter_.PressFilter(machine * INPUT_SLOTS + pad, f->r.pad, &out);
  for (uint8_t v : out.values)
    if (v) {
      SetLastActivePad(machine, pad);
      break;
    }
  return out;
}

PadRecord InputSystem::ReadPadReleases(int pad, int machine) {
  PadRecord out = {};
  const LogicalInput* f = GetPadFrame(pad, machine);
  if (!f) return out;
  // Only calls to this method fill the release latch, so it has to be called while the control is
  // held for the release to show later.
  menuFilter_.ReleaseFilter(machine * INPUT_SLOTS + pad, f->r.pad, &out);
  for (uint8_t v : out.values)
    if (v) {
      SetLastActivePad(machine, pad);
      break;
    }
  return out;
}

int InputSystem::GetPressedControl(int slot, int32_t* character) {
  if (character) *character = 0;
  const LogicalInput* f = GetLogicalInput(slot, 0);
  if (!f || RecordIsPadKind(f->kind)) return INPUT_KEYS;
  KeyboardRecord out;
  // The latch takes in the whole keyboard record. When two keys go down in the same frame, the
  // lower index is answered and the other is not reported by a later call.
  menuFilter_.KeyboardFilter(0, f->r.keyboard, &out);
  for (int k = 0; k < INPUT_KEYS; ++k)
    if (out.pressed[k]) {
      if (character) *character = out.chars[k];
      return k;
    }
  return INPUT_KEYS;
}

// ---------------------------------------------------------------------------------------------------
// Network checks

void InputSystem::CheckFrames() {
  for (int i = 0; i < INPUT_POSITIONS; ++i) {
    const LogicalInput& f = queue_.current[i];
    if (f.kind == RECORD_NONE) continue;  // no frame at this position
    // Frame numbers arrive from peers: the slot is taken from the number as unsigned.
    Check& slot = checkHistory_[static_cast<uint32_t>(f.frameNumber) % 100u];
    // All positions share one history. The first frame with a newer number stores its check word,
    // and others with that number must match it. Frame 250 uses slot 50 and replaces 150 there; a
    // frame older than the slot's is ignored. The first mismatch ends the pass, so one call counts
    // at most one desync.
    if (slot.frameNumber < f.frameNumber) {
      slot = {f.frameNumber, f.checkWord};
    } else if (slot.frameNumber == f.frameNumber && slot.checkWord != f.checkWord) {
      ++desyncs_;
      NetGame_OnDesync();
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Match controllers

PadRef InputSystem::FindPadOfController(int controller) const {
  for (int i = 0; i < INPUT_POSITIONS; ++i)
    if (controllerOf_[i] == controller) return {i % INPUT_SLOTS, i / INPUT_SLOTS};
  // The same answer as for pad 0 of machine 0; ControllerOf tells the two cases apart.
  return {0, 0};
}

int InputSystem::ControllerOf(int pad, int machine) const {
  return ValidPad(pad, machine) ? controllerOf_[machine * INPUT_SLOTS + pad] : -1;
}

int InputSystem::ListActivePads(PadRef out[INPUT_POSITIONS]) const {
  const bool network = NetGame_IsConnected();
  // Eight slots per machine are considered: 0 to 7 in a network game, 2 to 9 otherwise. A side set
  // on a slot outside that range is not listed.
  const int first = network ? 0 : 2;
  int n = 0;
  for (int machine = 0; machine < INPUT_MACHINES; ++machine)
    for (int pad = first; pad < first + 8; ++pad)
      if (sides_[machine * INPUT_SLOTS + pad] != 2) out[n++] = {pad, machine};
  return n;
}

void InputSystem::AssignControllers() {
  InputDeviceList* list = LockDevices();
  for (int32_t c = 0; c < 10; ++c) {
    // Controllers 0 to 9 are first set to side 2, no side, so that a selection from an earlier
    // assignment does not outlast its pad.
    const int32_t payload[4] = {c, 2, 0, 0};
    AICMD_add(CMD_CONTROLLER_SELECT, payload, static_cast<uint16_t>(sizeof payload));
  }
  for (int32_t& c : controllerOf_) c = -1;
  int32_t n = 0;
  for (int machine = 0; machine < INPUT_MACHINES; ++machine) {
    for (int slot = 0; slot < INPUT_SLOTS; ++slot) {
      DeviceReader* reader = list->poller ? list->poller->GetReader(slot) : nullptr;
      if (!reader || (list->kindFilter != 3 && reader->info.type != list->kindFilter)) continue;
      const int32_t side = sides_[machine * INPUT_SLOTS + slot];
      // Command ids above the controllers belong to other commands: a number past the last controller
      // is never assigned.
      if (side != 2 && n < AICMD_CONTROLLERS) {
        const int32_t payload[4] = {n, side, 0, 0};
        AICMD_add(CMD_CONTROLLER_SELECT, payload, static_cast<uint16_t>(sizeof payload));
        controllerOf_[machine * INPUT_SLOTS + slot] = n;
      }
      // Counts every matching device, with or without a side, so a number depends on the devices
      // present and not on who joined. With matching devices in slots 2, 3 and 4 and a side only
      // on slot 3, machine 0 gives that pad controller 1.
      ++n;
    }
  }
  UnlockDevices();
}

void ConvertPadToController(const PadRecord& pad, int32_t extra, ControllerInput* out) {
  ControllerInput in{};
  // Scales 0..255 to 0..127, rounding down: 255 gives 127 and 128 gives 63. Each axis then spans
  // -127..127, and two equal halves cancel out.
  auto v = [&](int i) { return static_cast<int16_t>(pad.values[i] * 127 / 255); };
  // The four analogue axes, each from its negative and positive halves.
  in.stick[0] = static_cast<int16_t>(v(21) - v(20));
  in.stick[1] = static_cast<int16_t>(v(23) - v(22));
  in.secondStick[0] = static_cast<int16_t>(v(25) - v(24));
  in.secondStick[1] = static_cast<int16_t>(v(27) - v(26));
  // The two direction pairs: a byte (its high byte stays 0) and a signed word.
  in.axisPair[0] = static_cast<int16_t>(pad.values[16] ? 255 : pad.values[17] ? 1 : 0);
  // If both controls of a pair are set, the first one tested wins: 16 over 17, and 18 over 19.
  in.axisPair[1] = static_cast<int16_t>(pad.values[18] ? 1 : pad.values[19] ? -1 : 0);
  // Indexed by the controller's button, holding the pad control it reads: button 4 reads control
  // 10 and button 5 reads control 13. Any nonzero value counts as pressed.
  static const int kButtons[12] = {0, 1, 2, 3, 10, 13, 11, 14, 12, 15, 8, 9};
  for (int i = 0; i < 12; ++i) in.buttons[i] = static_cast<int16_t>(pad.values[kButtons[i]] ? 1 : 0);
  // The low ten bits hold a signed angle in -511..512: 512 stays 512, 513 becomes -511 and 1023
  // becomes -1.
  int32_t low = extra & 0x3FF;
  if (low > 512) low -= 1024;
  in.cameraYaw = static_cast<int16_t>(low);
  in.deviceKind = 4;
  *out = in;
}

// Must run after AssignControllers and before EndFrame clears the current table.
void InputSystem::SendControllerInputs() {
  PadRef pads[INPUT_POSITIONS];
  const int n = ListActivePads(pads);
  for (int i = 0; i < n; ++i) {
    const int controller = controllerOf_[pads[i].machine * INPUT_SLOTS + pads[i].pad];
    // A pad given a side since the last AssignControllers still has -1 here and sends nothing
    // until controllers are assigned again.
    if (controller < 0 || controller >= AICMD_CONTROLLERS) continue;
    const LogicalInput& f = queue_.current[pads[i].machine * INPUT_SLOTS + pads[i].pad];
    // Only pad frames carry pad input; any other frame of a sided pad is a pad at rest, so the
    // controller never falls back on an older frame.
    ControllerInput input;
    ConvertPadToController(f.kind == RECORD_PAD ? f.r.pad : PadRecord{}, f.extra, &input);
    // The command is built here and only the command stream hands it to the match.
    ControllerCommand command;
    CONTROLLER_buildCommand(controller, input, &command);
    // The controller number is the command id: 0..AICMD_CONTROLLERS-1, checked above.
    AICMD_add(static_cast<uint8_t>(controller), &command, static_cast<uint16_t>(sizeof command));
  }
}

void InputSystem::ClearRemoteMachines() {
  const int local = NetGame_GetControlMachine();
  for (int machine = 0; machine < INPUT_MACHINES; ++machine) {
    if (machine == local) continue;
    for (int pad = 0; pad < INPUT_SLOTS; ++pad) {
      // Set straight to 0 without passing through 3, so readers see these pads as absent and not
      // as just lost. Queues, current frames and sides of the remote machines are left alone.
      connection_[machine * INPUT_SLOTS + pad] = 0;
      deviceRecords_[machine][pad].Clear(RECORD_NONE);
    }
  }
}

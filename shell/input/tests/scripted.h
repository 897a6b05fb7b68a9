// Scripted device slots for the input-system tests: each slot's reader hands out the record the test set.
#pragma once

#include <cstring>

#include "shell/input/input_system.h"
#include "shell/input/poller.h"

class ScriptedReader : public DeviceReader {
 public:
  void Read(DeviceRecord* out) override { *out = record; }
  DeviceRecord record;
};

// Slot 0 a keyboard, slot 1 a mouse, slots 2..9 connected pads with nothing pressed.
class ScriptedPoller : public DevicePollerBase {
 public:
  ScriptedPoller() {
    for (int slot = 0; slot < INPUT_SLOTS; ++slot) {
      ScriptedReader& r = readers[slot];
      r.info.Clear();
      r.info.slot = slot;
      r.info.present = true;
      r.info.type = slot == 0 ? DEVICE_KEYBOARDTEXT : slot == 1 ? DEVICE_MOUSE : DEVICE_PAD;
      r.record.Clear(slot == 0 ? RECORD_KEYBOARD : slot == 1 ? RECORD_MOUSE : RECORD_PAD);
      if (slot == 0) r.record.r.keyboard.connected = 1;
      else if (slot == 1) r.record.r.mouse.connected = 1;
      else r.record.r.pad.connected = 1;
    }
  }
  DeviceReader* GetReader(int slot) override { return slot >= 0 && slot < INPUT_SLOTS ? &readers[slot] : nullptr; }
  PadRecord& Pad(int slot) { return readers[slot].record.r.pad; }
  KeyboardRecord& Keyboard() { return readers[0].record.r.keyboard; }
  MouseRecord& Mouse() { return readers[1].record.r.mouse; }

  ScriptedReader readers[INPUT_SLOTS];
};

// An input system over scripted slots with the network consumer (offline it fills machines 1..3).
struct ScriptedInput {
  ScriptedInput() { system.Init(&poller, &consumer); }
  // One timer tick and one game step; false when there was no input to step.
  bool Step() {
    system.Poll();
    if (system.GetBufferedFrames() < 1) return false;
    system.Update();
    return true;
  }
  ScriptedPoller poller;
  NetInputConsumer consumer;
  InputSystem system;
};

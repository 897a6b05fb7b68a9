// The game's input system seen through the task loop's TaskInput. Header-only, so that shell_tasks
// does not depend on shell_input: the boot, which links both, installs it with
//   static InputSystemTaskInput input(INPUTSYSTEM_get());
//   TASKS_setInput(&input);
#pragma once

#include <cstddef>
#include <cstring>

#include "shell/input/input_system.h"
#include "shell/tasks/task_input.h"

class InputSystemTaskInput : public TaskInput {
 public:
  explicit InputSystemTaskInput(InputSystem* system) : system_(system) {}

  bool Poll() override { return system_->Poll(); }
  int GetBufferedFrames() override { return system_->GetBufferedFrames(); }
  bool IsInputAvailable() override { return system_->IsInputAvailable(); }
  void Update() override { system_->Update(); }
  void EndFrame() override { system_->EndFrame(); }
  int GetPadConnection(int pad, int machine) override { return system_->GetPadConnection(pad, machine); }
  int GetPadSide(int pad, int machine) override { return system_->GetPadSide(pad, machine); }
  void GetDeviceRecord(int pad, int machine, TaskDeviceRecord* out) override {
    static_assert(sizeof(DeviceRecord) == sizeof(TaskDeviceRecord), "device record layouts");
    static_assert(offsetof(KeyboardRecord, pressed) == TASKINPUT_KEY_PRESSED, "keyboard record layout");
    static_assert(offsetof(PadRecord, values) == TASKINPUT_PAD_VALUES, "pad record layout");
    const DeviceRecord record = system_->GetDeviceRecord(pad, machine);
    std::memcpy(out, &record, sizeof(*out));
  }
  void SendControllerInputs() override { system_->SendControllerInputs(); }

 private:
  InputSystem* system_;
};

// The input system as the task loop and the match frame see it: one poll per frame-timer tick into
// per-pad queues of buffered frames, the count of frames buffered in every queue, one frame taken per
// logic step, and the few per-pad reads of the match hot keys.
//
// The game's input object lives in shell/input; it is handed to the tasks through TASKS_setInput. Until
// one is installed, a stand-in (StandInTaskInput) keeps the queue counts only.
#pragma once

#include <cstdint>

// The 332-byte device record: 328 bytes of the pad, keyboard or mouse record, then the kind.
struct TaskDeviceRecord {
  uint8_t bytes[328];
  int32_t kind;  // 0 keyboard, 1 pad, 2 mouse, -1 none (3..9 count as pads)
};
static_assert(sizeof(TaskDeviceRecord) == 332, "device record");
// Where the records keep what the hot keys read.
constexpr int TASKINPUT_PAD_VALUES = 28;      // pad record: 28 control values 0..255
constexpr int TASKINPUT_KEY_PRESSED = 260;    // keyboard record: 65 pressed flags, one per key index
constexpr int TASKINPUT_KEYS = 65;

class TaskInput {
 public:
  virtual ~TaskInput() = default;
  // One timer tick: reads every device slot into one buffered frame per pad queue. False when a frame
  // could not be submitted.
  virtual bool Poll() = 0;
  // Recomputes and answers the smallest count of buffered frames over all pad queues.
  virtual int GetBufferedFrames() = 0;
  virtual bool IsInputAvailable() = 0;
  // Takes the front frame of every queue into the current entries (once per logic step).
  virtual void Update() = 0;
  virtual void EndFrame() = 0;
  // 0 absent, 1 present, 2 just connected, 3 just disconnected.
  virtual int GetPadConnection(int pad, int machine) = 0;
  // 0 home, 1 away, 2 no side.
  virtual int GetPadSide(int pad, int machine) = 0;
  // The filtered device record of a pad (keys and buttons show only in the frame they go down).
  virtual void GetDeviceRecord(int pad, int machine, TaskDeviceRecord* out) = 0;
  // Hands one match tick's input to the match controllers as match commands.
  virtual void SendControllerInputs() = 0;
};

// The input the tasks use; never null (the stand-in until another is installed). nullptr restores the
// stand-in.
TaskInput* TASKS_input();
void TASKS_setInput(TaskInput* input);

// Stand-in input: 40 pad queues of at most 25 frames holding counts only. Every poll adds one frame
// to every queue that has room; a full queue refuses its frame and the poll answers false.
class StandInTaskInput : public TaskInput {
 public:
  static constexpr int kQueues = 40;
  static constexpr int kQueueFrames = 25;

  bool Poll() override;
  int GetBufferedFrames() override;
  bool IsInputAvailable() override { return minBuffered_ > 0; }
  void Update() override;
  void EndFrame() override;
  int GetPadConnection(int, int) override { return 0; }
  int GetPadSide(int, int) override { return 2; }
  void GetDeviceRecord(int pad, int machine, TaskDeviceRecord* out) override;
  void SendControllerInputs() override { ++controllerSends; }

  void Reset();
  int QueueCount(int position) const;

  int polls = 0;
  int updates = 0;
  int controllerSends = 0;

 private:
  int counts_[kQueues] = {};
  int minBuffered_ = 0;
};

/*
 * Holds the input object the tasks go through and a fallback that keeps only the number of frames
 * in each queue. Poll adds frames, GetBufferedFrames stores the smallest count, Update takes one
 * frame per queue and EndFrame lowers the stored count.
 */
#include "shell/tasks/task_input.h"

#include <cstring>

#include "platform/core/sys.h"

namespace {
StandInTaskInput g_standIn;
TaskInput* g_input = &g_standIn;
}  // namespace

TaskInput* TASKS_input() { return g_input; }
void TASKS_setInput(TaskInput* input) { g_input = input ? input : &g_standIn; }

bool StandInTaskInput::Poll() {
  ++polls;
  bool ok = true;
  for (int& c : counts_) {
    if (c >= kQueueFrames)
      ok = false;
    else
      ++c;
  }
  return ok;
}

int StandInTaskInput::GetBufferedFrames() {
  int m = counts_[0];
  for (int c : counts_) m = c < m ? c : m;
  minBuffered_ = m;
  return m;
}

void StandInTaskInput::Update() {
  // Tests the stored minimum, not the queues, so GetBufferedFrames has to run after a Poll before
  // a step can begin.
  if (minBuffered_ < 1) SYS_error("No input available at BeginFrame()\n");
  ++updates;
  for (int& c : counts_)
    if (c > 0) --c;
}

void StandInTaskInput::EndFrame() {
  if (minBuffered_ > 0) --minBuffered_;
}

void StandInTaskInput::GetDeviceRecord(int, int, TaskDeviceRecord* out) {
  std::memset(out, 0, sizeof(*out));
  out->kind = -1;
}

void StandInTaskInput::Reset() {
  std::memset(counts_, 0, sizeof(counts_));
  minBuffered_ = 0;
  polls = updates = controllerSends = 0;
}

int StandInTaskInput::QueueCount(int position) const {
  return position >= 0 && position < kQueues ? counts_[position] : 0;
}

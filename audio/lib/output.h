// The output driver: a looping device buffer of about half a second written ahead of its play position
// by the mixer thread every 10 ms, with a lead that adapts to how late the passes come.
#pragma once

#include <cstdint>

namespace snd {

struct OutputInfo {
  uint32_t bufferFrames;
  uint32_t lastWritten;
  float baseLead;
  float adaptiveLead;
  uint32_t largestInterval;
  int frozenPasses;
  bool open;
};

// When set before SND_start, the driver opens without its thread; tests then run passes by hand.
void output_setmanual(bool manual);
// One output pass at the given time in ms (the thread passes the monotonic clock). Runs under the
// library lock.
void output_pass(uint32_t nowMs);
OutputInfo output_info();
// When set, stream channels opened afterwards read their files where they are served, on the game
// thread (STRM_setsynchronous): a recording then hears the same stream data in every run, however fast
// the disk answers, and a pass never finds a stream's next block still on its way.
void stream_setsynchronousreads(bool on);

}  // namespace snd

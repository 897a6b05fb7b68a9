/*
 * Keeps a looping device buffer filled a short lead ahead of the device's write cursor.
 * output_open sizes the buffer, sets the starting leads and starts the thread; each output_pass
 * then reads the cursors, works out a target frame and has the mixer render from lastWritten up to
 * it. The time between passes goes to adaptLead, which widens or narrows the lead for the next
 * pass. The thread and SND_outputlatency share g_driver under the library lock, so a pass run by
 * hand needs that lock too.
 */
#include "audio/lib/output.h"

#include <cstring>

#include "audio/lib/snd_internal.h"
#include "host/audio/audio.h"

namespace snd {

namespace {

struct Driver {
  host::AudioDevice* device;
  host::AudioThread* thread;
  int channels;
  int rate;
  uint32_t frameBytes;
  uint32_t frames;
  uint32_t half;
  // A frame index inside the ring, not a running total: sound is rendered up to here and the next
  // pass goes on from it.
  uint32_t lastWritten;
  float baseLead;
  float adaptiveLead;
  float leadLimit;
  uint32_t largestInterval;
  uint32_t lead16;
  uint32_t countdown;
  uint32_t lastWriteCursor;
  int frozen;
  uint32_t prevMs;
  bool havePrev;
};

Driver g_driver;
bool g_manual = false;

int translate(int hostCode) {
  switch (hostCode) {
    case host::AUDIO_OK: return 0;
    case host::AUDIO_NO_DRIVER: return SND_ERR_NOTSTARTED;
    case host::AUDIO_IN_USE: return SND_ERR_INUSE;
    default: return SND_ERR_GENERAL;
  }
}

bool openDevice(Driver& d) {
  int err = 0;
  d.device = host::audio_open(d.channels, d.rate, d.frames, &err);
  if (!d.device) return false;
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (!host::audio_lock(d.device, 0, d.frames * d.frameBytes, &p1, &n1, &p2, &n2)) {
    host::audio_close(d.device);
    d.device = nullptr;
    return false;
  }
  std::memset(p1, 0, n1);
  if (p2) std::memset(p2, 0, n2);
  host::audio_unlock(d.device);
  if (!host::audio_play(d.device)) {
    host::audio_close(d.device);
    d.device = nullptr;
    return false;
  }
  d.lastWritten = 0;
  // A value no cursor inside the buffer can have, so the first pass after opening does not count
  // as frozen.
  d.lastWriteCursor = 0xFFFFFFFFu;
  d.frozen = 0;
  return true;
}

void renderPiece(Driver& d, uint32_t frame, uint32_t count) {
  if (count == 0) return;
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  // The lock may hand the range back as two pieces, with sizes in bytes; the mixer wants frames,
  // hence the divisions.
  if (!host::audio_lock(d.device, frame * d.frameBytes, count * d.frameBytes, &p1, &n1, &p2, &n2)) return;
  mixer_render(static_cast<int16_t*>(p1), int(n1 / d.frameBytes));
  if (p2) mixer_render(static_cast<int16_t*>(p2), int(n2 / d.frameBytes));
  host::audio_unlock(d.device);
}

void threadPass(void*) {
  SND_lock();
  if (g_driver.device) output_pass(host::audio_clock_ms());
  SND_unlock();
}

void adaptLead(Driver& d, uint32_t interval) {
  // A pass held up for long (a stall, a debugger) says nothing about the cadence.
  if (interval > 300) interval = d.largestInterval;
  if (interval > d.largestInterval) d.largestInterval = interval;
  // A late pass raises the lead at once: with lead16 at 15, an interval of 40 ms makes it 40.
  // Lowering waits for the countdown below, which takes the longest interval seen since the last
  // one, but at least 10 ms.
  if (interval > d.lead16) {
    d.lead16 = interval;
    d.adaptiveLead = float(interval);
  }
  if (--d.countdown == 0) {
    if (d.largestInterval < d.lead16) d.lead16 = d.largestInterval;
    d.adaptiveLead = float(d.lead16 < 10 ? 10 : d.lead16);
    d.largestInterval = 10;
    d.countdown = 3000;
  }
  if (d.adaptiveLead > d.leadLimit) d.adaptiveLead = d.leadLimit;
}

}  // namespace

void output_setmanual(bool manual) { g_manual = manual; }

OutputInfo output_info() {
  const Driver& d = g_driver;
  return {d.frames, d.lastWritten, d.baseLead, d.adaptiveLead, d.largestInterval, d.frozen, d.device != nullptr};
}

int output_probe(int* maxChannels, int* maxRate) {
  int channels = 2, rate = 44100;
  int code = host::audio_probe(&channels, &rate);
  if (code != host::AUDIO_OK) return translate(code);
  *maxChannels = channels >= 6 ? 5 : channels >= 4 ? 4 : channels >= 2 ? 2 : 1;
  *maxRate = rate > 44100 ? 44100 : rate <= 0 ? 11025 : rate;
  return 0;
}

int output_open(int channels, int rate) {
  Driver& d = g_driver;
  std::memset(&d, 0, sizeof(d));
  d.channels = channels;
  d.rate = rate;
  d.frameBytes = uint32_t(2 * channels);
  // Half a second rounded down to a multiple of 16 frames: 44100 gives 1378 * 16 = 22048. Targets
  // are rounded to 16 as well, so they stay aligned across the wrap.
  d.frames = uint32_t(rate) * 500u / 16000u * 16u;
  d.half = d.frames / 2;
  d.baseLead = 30.0f;
  d.adaptiveLead = 15.0f;
  d.leadLimit = 200.0f;
  d.lead16 = 15;
  d.countdown = 1000;
  d.largestInterval = 0;
  switch (state().config.leadAdjust) {
    case 255: d.baseLead -= 10.0f; break;
    case 1: d.baseLead += 20.0f; break;
    case 2: d.baseLead += 50.0f; break;
    default: break;
  }
  if (!openDevice(d)) return SND_ERR_GENERAL;
  if (!g_manual) d.thread = host::audio_thread_start(threadPass, nullptr, 10);
  return 0;
}

void output_close() {
  Driver& d = g_driver;
  // The thread takes the library lock in its pass; it must not be waited for while the lock is held
  // elsewhere on this thread, so callers close the driver outside the lock.
  if (d.thread) host::audio_thread_stop(d.thread);
  d.thread = nullptr;
  if (d.device) host::audio_close(d.device);
  d.device = nullptr;
}

void output_pass(uint32_t nowMs) {
  Driver& d = g_driver;
  if (!d.device) return;
  bool timed = d.havePrev;
  // Unsigned subtraction stays right when the millisecond clock wraps. On the first pass there is
  // no earlier time, so the result goes unused.
  uint32_t interval = nowMs - d.prevMs;
  d.havePrev = true;
  d.prevMs = nowMs;
  uint32_t status = host::audio_status(d.device);
  if (status & host::AUDIO_STATUS_LOST) {
    host::audio_restore(d.device);
    return;
  }
  if (!(status & host::AUDIO_STATUS_PLAYING)) {
    host::audio_play(d.device);
    return;
  }
  uint32_t play = 0, write = 0;
  if (!host::audio_position(d.device, &play, &write)) return;
  if (write == d.lastWriteCursor) {
    if (++d.frozen >= 100) {
      // The device has stopped taking sound: start it again from a fresh buffer.
      host::audio_close(d.device);
      // Cleared before reopening: if openDevice fails, later passes find no device and return at
      // once.
      d.device = nullptr;
      openDevice(d);
      return;
    }
  } else {
    d.frozen = 0;
  }
  d.lastWriteCursor = write;
  // Milliseconds to frames: the default 30 + 15 ms at 44100 is about 1984 frames.
  uint32_t lead = uint32_t((d.baseLead + d.adaptiveLead) * 0.001f * float(d.rate));
  uint32_t target = ((write / d.frameBytes + lead) & ~uint32_t(15)) % d.frames;
  int64_t diff = int64_t(target) - int64_t(d.lastWritten);
  int64_t half = int64_t(d.half);
  // The target is at or behind what is already written, either directly or across the wrap, so
  // there is nothing to render. With 22048 frames, lastWritten 160 and target 21984 differ by
  // 21824, more than half: the target really lies 224 frames back.
  if ((diff < 0 && diff > -half) || diff > half || diff == 0) {
    if (timed) adaptLead(d, interval);
    return;
  }
  // The target has wrapped: from lastWritten 21984 to target 160, 64 frames go to the end of the
  // ring and 160 to its start.
  if (diff <= -half) {
    renderPiece(d, d.lastWritten, d.frames - d.lastWritten);
    renderPiece(d, 0, target);
  } else {
    renderPiece(d, d.lastWritten, uint32_t(diff));
  }
  d.lastWritten = target;
  if (timed) adaptLead(d, interval);
}

}  // namespace snd

int SND_outputlatency() {
  using namespace snd;
  if (!state().started) return SND_ERR_NOTSTARTED;
  SND_lock();
  Driver& d = g_driver;
  int ms = 0;
  uint32_t play = 0, write = 0;
  if (d.device && host::audio_position(d.device, &play, &write)) {
    uint32_t playFrame = play / d.frameBytes;
    // Distance round the ring from the play cursor to the last written frame. Adding d.frames
    // keeps the unsigned difference from going below zero: 160 + 22048 - 21984 = 224 frames, 5 ms
    // at 44100.
    uint32_t ahead = (d.lastWritten + d.frames - playFrame) % d.frames;
    ms = int(uint64_t(ahead) * 1000u / uint32_t(d.rate));
  }
  SND_unlock();
  return ms;
}

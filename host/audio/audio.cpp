/*
 * Routes the audio calls to one selected output device and runs the thread that can drive it. The
 * selection is settled from the environment on first use unless audio_select came earlier;
 * audio_open then makes the matching device over a zeroed ring buffer, or hands over to SDL.
 * Writers lock spans of that ring and follow the cursors. The fake's script and the recording's
 * file live in globals, so they outlast a device. A recording runs in the order
 * audio_record_select, audio_open, audio_play, audio_record_advance.
 */
#include "host/audio/audio.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/audio/device.h"
#include "host/os/clock.h"

namespace host {

namespace {

// The real monotonic clock: tests may inject another into host/os, but output runs in real time.
uint64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

AudioKind g_kind = AUDIO_SDL;
bool g_kindChosen = false;
FakeAudio g_fake;

AudioKind defaultKind() {
  const char* mode = std::getenv("ZEVO_AUDIO");
  if (mode && std::strcmp(mode, "null") == 0) return AUDIO_NULL;
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (driver && std::strcmp(driver, "dummy") == 0) return AUDIO_NULL;
  return AUDIO_SDL;
}

// Plays nothing; the play cursor runs with the monotonic clock so the writer sees time pass.
struct NullDevice : AudioDevice {
  bool playing = false;
  uint64_t startNs = 0;
  uint32_t Status() override { return playing ? uint32_t(AUDIO_STATUS_PLAYING) : 0u; }
  bool Restore() override { return true; }
  bool Play() override {
    // A repeated Play keeps the first start time, so the cursor does not jump back to 0.
    if (!playing) startNs = now_ns();
    playing = true;
    return true;
  }
  bool Position(uint32_t* play, uint32_t* write) override {
    uint32_t frames = bytes / frameBytes;
    // With 4096 stereo frames at 44100 Hz, one second gives 44100 % 4096 = 3140, so play is byte
    // 12560; write is 441 frames (10 ms) further, byte 14324.
    uint64_t at = playing ? (now_ns() - startNs) * uint64_t(rate) / 1000000000u : 0;
    uint32_t p = uint32_t(at % frames);
    *play = p * frameBytes;
    *write = uint32_t((p + uint32_t(rate) / 100) % frames) * frameBytes;
    return true;
  }
};

struct FakeDevice : AudioDevice {
  ~FakeDevice() override {
    // Clears the shared pointer only if it is still this device's buffer; a device opened later
    // keeps its own entry.
    if (g_fake.buffer == buffer) {
      g_fake.buffer = nullptr;
      g_fake.bufferBytes = 0;
    }
  }
  uint32_t Status() override { return g_fake.status; }
  bool Restore() override {
    ++g_fake.restoreCount;
    g_fake.status &= ~AUDIO_STATUS_LOST;
    return true;
  }
  bool Play() override {
    ++g_fake.playCount;
    g_fake.status |= AUDIO_STATUS_PLAYING;
    return true;
  }
  bool Position(uint32_t* play, uint32_t* write) override {
    *play = g_fake.play % bytes;
    *write = g_fake.write % bytes;
    return true;
  }
};

// The WAV file of the recording device.
struct Recording {
  FILE* file = nullptr;
  uint64_t frames = 0;
  uint64_t sinceRewrite = 0;
  int channels = 2;
  int rate = 44100;
};
Recording g_recording;

// Writes the low n bytes of v, lowest first, whatever the host's byte order: 44100 (0xAC44) in 4
// bytes becomes 44 AC 00 00.
void putLE(uint8_t* p, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The 44-byte header with the sizes of what was written so far; the file position is kept.
void writeWavHeader(Recording& r) {
  if (!r.file) return;
  const uint64_t data = r.frames * uint64_t(2 * r.channels);
  // The cap leaves room for the 36 added to the RIFF size below: 0xFFFFFFD3 + 36 still fits 32
  // bits. A longer recording keeps its samples, but the header stops counting them.
  const uint32_t dataBytes = data > 0xFFFFFFD3u ? 0xFFFFFFD3u : uint32_t(data);
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  putLE(h + 4, 36 + dataBytes, 4);
  putLE(h + 16, 16, 4);
  putLE(h + 20, 1, 2);
  putLE(h + 22, uint32_t(r.channels), 2);
  putLE(h + 24, uint32_t(r.rate), 4);
  putLE(h + 28, uint32_t(r.rate * r.channels * 2), 4);
  putLE(h + 32, uint32_t(r.channels * 2), 2);
  putLE(h + 34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  putLE(h + 40, dataBytes, 4);
  const long at = std::ftell(r.file);
  std::fseek(r.file, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, r.file);
  // In a new file the position is 0, so it moves to 44 and the first samples land behind the
  // header instead of over it.
  std::fseek(r.file, at < 44 ? 44 : at, SEEK_SET);
  std::fflush(r.file);
}

// Plays at the game's pace: the play cursor moves by what audio_record_advance asks, and what it passes
// is written to the recording.
struct RecordDevice : AudioDevice {
  uint32_t playFrame = 0;
  bool playing = false;
  uint32_t Status() override { return playing ? uint32_t(AUDIO_STATUS_PLAYING) : 0u; }
  bool Restore() override { return true; }
  bool Play() override {
    playing = true;
    return true;
  }
  bool Position(uint32_t* play, uint32_t* write) override {
    const uint32_t frames = bytes / frameBytes;
    *play = playFrame * frameBytes;
    *write = ((playFrame + uint32_t(rate) / 100) % frames) * frameBytes;
    return true;
  }
  // Moves the cursor by n frames in runs that stop at the ring's end. With 4096 frames, a cursor
  // at 4000 and n = 200, it takes 96 frames, then 104 from the start, and ends at 104. Before Play
  // the cursor still moves, but nothing is written.
  void Advance(uint32_t n) {
    const uint32_t frames = bytes / frameBytes;
    Recording& r = g_recording;
    while (n > 0) {
      const uint32_t run = std::min(n, frames - playFrame);
      if (r.file && playing) {
        std::fwrite(buffer + size_t(playFrame) * frameBytes, frameBytes, run, r.file);
        r.frames += run;
        r.sinceRewrite += run;
      }
      playFrame = (playFrame + run) % frames;
      n -= run;
    }
    // Five seconds of frames, 220500 at 44100 Hz. The rewrite also flushes, so a run that is cut
    // short leaves a file whose header covers what was written up to then.
    if (r.sinceRewrite >= uint64_t(r.rate) * 5) {
      r.sinceRewrite = 0;
      writeWavHeader(r);
    }
  }
};
RecordDevice* g_recordDevice = nullptr;

bool allocBuffer(AudioDevice* d, int channels, int rate, uint32_t frames) {
  d->frameBytes = uint32_t(2 * channels);
  d->bytes = frames * d->frameBytes;
  d->rate = rate;
  // Zeroed memory is silence in signed 16-bit samples.
  d->buffer = static_cast<uint8_t*>(std::calloc(d->bytes, 1));
  return d->buffer != nullptr;
}

}  // namespace

void audio_select(AudioKind kind) {
  g_kind = kind;
  g_kindChosen = true;
}

// The environment is read once; changing it after this call has no effect, while audio_select can
// still replace the choice.
AudioKind audio_selected() {
  if (!g_kindChosen) {
    g_kind = defaultKind();
    g_kindChosen = true;
  }
  return g_kind;
}

FakeAudio* audio_fake() { return &g_fake; }

// Zero is AUDIO_OK, so probing and opening succeed after a reset. It also forgets the open
// device's buffer pointer, so reset before audio_open.
void audio_fake_reset() {
  std::memset(&g_fake, 0, sizeof(g_fake));
  g_fake.probeChannels = 2;
}

int audio_output_device_count() {
  switch (audio_selected()) {
    case AUDIO_NULL:
    case AUDIO_RECORD: return 1;
    case AUDIO_FAKE: return g_fake.probeResult == AUDIO_OK ? 1 : 0;
    case AUDIO_SDL: break;
  }
  return sdl_audio_device_count();
}

int audio_probe(int* maxChannels, int* maxRate) {
  switch (audio_selected()) {
    case AUDIO_NULL:
    case AUDIO_RECORD:
      *maxChannels = 2;
      *maxRate = 48000;
      return AUDIO_OK;
    case AUDIO_FAKE:
      *maxChannels = g_fake.probeChannels ? g_fake.probeChannels : 2;
      *maxRate = 48000;
      return g_fake.probeResult;
    case AUDIO_SDL:
      break;
  }
  return sdl_audio_probe(maxChannels, maxRate);
}

AudioDevice* audio_open(int channels, int rate, uint32_t frames, int* error) {
  *error = AUDIO_FAILED;
  // These limits keep the byte count inside 32 bits: 2^24 frames of 8 channels at 2 bytes are 2^28
  // bytes.
  if (channels < 1 || channels > 8 || rate <= 0 || frames == 0 || frames > (1u << 24)) return nullptr;
  AudioDevice* d = nullptr;
  switch (audio_selected()) {
    case AUDIO_SDL: return sdl_audio_open(channels, rate, frames, error);
    case AUDIO_NULL: d = new NullDevice; break;
    case AUDIO_RECORD:
      g_recordDevice = new RecordDevice;
      d = g_recordDevice;
      g_recording.channels = channels;
      g_recording.rate = rate;
      // The real channel count and rate are known only now; this replaces the default ones written
      // when the file was created.
      writeWavHeader(g_recording);
      break;
    case AUDIO_FAKE:
      if (g_fake.probeResult != AUDIO_OK) {
        *error = g_fake.probeResult;
        return nullptr;
      }
      d = new FakeDevice;
      break;
  }
  if (!allocBuffer(d, channels, rate, frames)) {
    delete d;
    return nullptr;
  }
  if (audio_selected() == AUDIO_FAKE) {
    ++g_fake.openCount;
    g_fake.buffer = d->buffer;
    g_fake.bufferBytes = d->bytes;
    // Clears only the playing bit, so a lost state scripted by a test survives the opening.
    g_fake.status &= ~AUDIO_STATUS_PLAYING;
  }
  *error = AUDIO_OK;
  return d;
}

void audio_close(AudioDevice* device) {
  if (!device) return;
  if (audio_selected() == AUDIO_FAKE) ++g_fake.closeCount;
  if (device == g_recordDevice) {
    g_recordDevice = nullptr;
    writeWavHeader(g_recording);
  }
  // The buffer is freed after the delete because FakeDevice's destructor still compares its
  // address. SDL devices pass through here too, so their buffer must also come from the C heap.
  uint8_t* buffer = device->buffer;
  delete device;
  std::free(buffer);
}

uint32_t audio_buffer_bytes(const AudioDevice* device) { return device ? device->bytes : 0; }
uint32_t audio_status(AudioDevice* device) { return device ? device->Status() : 0; }
bool audio_restore(AudioDevice* device) { return device && device->Restore(); }
bool audio_play(AudioDevice* device) { return device && device->Play(); }

bool audio_position(AudioDevice* device, uint32_t* play, uint32_t* write) {
  if (!device) return false;
  return device->Position(play, write);
}

bool audio_lock(AudioDevice* d, uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                uint32_t* n2) {
  *p1 = *p2 = nullptr;
  *n1 = *n2 = 0;
  // The outputs are cleared before this check, so a refused lock leaves null spans. Locking the
  // whole buffer is allowed; an offset equal to its size is not.
  if (!d || offset >= d->bytes || bytes > d->bytes || bytes == 0) return false;
  // In a 16384-byte buffer, 1000 bytes from offset 16000 give a first span of 384 and a second of
  // 616 at the buffer's start.
  uint32_t first = d->bytes - offset < bytes ? d->bytes - offset : bytes;
  *p1 = d->buffer + offset;
  *n1 = first;
  if (first < bytes) {
    *p2 = d->buffer;
    *n2 = bytes - first;
  }
  if (audio_selected() == AUDIO_FAKE) {
    ++g_fake.lockCount;
    g_fake.lastLockOffset = offset;
    g_fake.lastLockBytes = bytes;
    g_fake.lastSpans = *n2 ? 2 : 1;
  }
  return true;
}

void audio_unlock(AudioDevice* device) {
  if (device) device->Unlock();
}

// Finishes an earlier recording first, even when the new path is then refused. On failure the
// device selection stays as it was.
bool audio_record_select(const char* path) {
  audio_record_close();
  if (!path || !*path) return false;
  g_recording = Recording{};
  g_recording.file = std::fopen(path, "wb");
  if (!g_recording.file) return false;
  writeWavHeader(g_recording);
  audio_select(AUDIO_RECORD);
  return true;
}

void audio_record_advance(uint32_t frames) {
  if (g_recordDevice) g_recordDevice->Advance(frames);
}

// The count stays readable after audio_record_close and restarts with the next
// audio_record_select.
uint64_t audio_record_frames() { return g_recording.frames; }

void audio_record_close() {
  if (!g_recording.file) return;
  writeWavHeader(g_recording);
  std::fclose(g_recording.file);
  g_recording.file = nullptr;
}

// ---------------------------------------------------------------------------------------------------

struct AudioThread {
  std::thread thread;
  std::atomic<bool> running{true};
  bool realtime = false;
  void (*fn)(void*);
  void* user;
  uint32_t periodMs;
};

namespace {

void threadMain(AudioThread* t) {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
  // The priority sits a little above the lowest real-time one, capped for systems with a narrow
  // range.
  if (param.sched_priority > sched_get_priority_max(SCHED_FIFO)) param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  t->realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  const uint64_t period = uint64_t(t->periodMs) * 1000000u;
  uint64_t deadline = now_ns();
  while (t->running.load(std::memory_order_acquire)) {
    t->fn(t->user);
    // Adding to the deadline rather than to the current time keeps the time spent in fn from
    // stretching the period.
    deadline += period;
    uint64_t now = now_ns();
    // Slightly late calls are made up 1 ms apart: with a 10 ms period, a first call of 35 ms
    // leaves the deadline at 10, so short calls follow at about 36, 37 and 38 ms, and then the
    // thread waits for 40. More than 200 ms behind, the missed periods are dropped.
    if (deadline <= now || deadline - now > 200000000u) {
      // Far behind (or the clock jumped): sleep a little and take up the cadence from here.
      if (now > deadline + 200000000u) deadline = now;
      sleep_until_ns(now + 1000000u);
    } else {
      sleep_until_ns(deadline);
    }
  }
}

}  // namespace

AudioThread* audio_thread_start(void (*fn)(void*), void* user, uint32_t periodMs) {
  AudioThread* t = new AudioThread;
  t->fn = fn;
  t->user = user;
  t->periodMs = periodMs ? periodMs : 10;
  // Started last, since the thread reads the other fields at once.
  t->thread = std::thread(threadMain, t);
  return t;
}

void audio_thread_stop(AudioThread* t) {
  if (!t) return;
  t->running.store(false, std::memory_order_release);
  // The thread uses t until it returns, so the delete must follow the join. This waits for a
  // running fn to finish, and fn must not call it, as a thread cannot join itself.
  if (t->thread.joinable()) t->thread.join();
  delete t;
}

bool audio_thread_realtime(const AudioThread* t) { return t && t->realtime; }

// Wraps to 0 after about 49.7 days, so compare two readings by unsigned subtraction.
uint32_t audio_clock_ms() { return uint32_t(now_ns() / 1000000u); }

}  // namespace host

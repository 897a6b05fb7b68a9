// The sound output device: one looping buffer of 16-bit interleaved frames with a play cursor (where
// the device reads) and a write cursor (the first byte that is safe to write), locked in up to two
// spans when a write wraps past the end. Three devices sit behind it: SDL2 audio, a null device whose
// play cursor follows the monotonic clock (headless runs and CI) and a fake whose cursors tests script.
//
// The SDL device's callback copies from the buffer and advances the play cursor; it takes no lock of
// the caller, so the mixer may hold its own lock for as long as it likes.
#pragma once

#include <cstdint>

namespace host {

enum : int {
  AUDIO_OK = 0,
  AUDIO_FAILED = -1,
  AUDIO_NO_DRIVER = -10,
  AUDIO_IN_USE = -18,
};

enum : uint32_t {
  AUDIO_STATUS_PLAYING = 1,
  AUDIO_STATUS_LOST = 2,
};

struct AudioDevice;

// Which device audio_probe and audio_open use: AUDIO_SDL normally, AUDIO_NULL when the environment
// variable ZEVO_AUDIO is "null" or SDL has no audio, AUDIO_FAKE when a test selects it.
enum AudioKind { AUDIO_SDL, AUDIO_NULL, AUDIO_FAKE, AUDIO_RECORD };
void audio_select(AudioKind kind);
AudioKind audio_selected();

// How many sound output devices the system offers: 0 when there is no sound driver; the null device
// counts as one.
int audio_output_device_count();
// Probes the device: AUDIO_OK with the highest channel count it takes (1, 2, 4 or 6) and its highest
// rate, or AUDIO_NO_DRIVER / AUDIO_IN_USE / AUDIO_FAILED.
int audio_probe(int* maxChannels, int* maxRate);
// Opens a looping buffer of `frames` frames of `channels` 16-bit channels at `rate`, silent and not yet
// playing; null with *error set on failure.
AudioDevice* audio_open(int channels, int rate, uint32_t frames, int* error);
void audio_close(AudioDevice* device);
uint32_t audio_buffer_bytes(const AudioDevice* device);
// AUDIO_STATUS_* bits.
uint32_t audio_status(AudioDevice* device);
bool audio_restore(AudioDevice* device);
// Starts looping playback from the play cursor.
bool audio_play(AudioDevice* device);
// Byte offsets of the cursors in the buffer.
bool audio_position(AudioDevice* device, uint32_t* play, uint32_t* write);
// Locks bytes from offset (wrapping): the first span to the end of the buffer, the second from its
// start (null and 0 when the span does not wrap). False when the range does not fit the buffer.
bool audio_lock(AudioDevice* device, uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                uint32_t* n2);
void audio_unlock(AudioDevice* device);

// The fake device (AUDIO_FAKE): tests set its cursors and failures and read what was written.
struct FakeAudio {
  uint32_t play;           // play cursor, bytes
  uint32_t write;          // write cursor, bytes
  uint32_t status;         // AUDIO_STATUS_* returned by audio_status
  int probeResult;
  int probeChannels;
  int openCount;
  int closeCount;
  int restoreCount;
  int playCount;
  int lockCount;
  uint32_t lastLockOffset;
  uint32_t lastLockBytes;
  uint32_t lastSpans;      // 1 or 2
  uint8_t* buffer;         // the open device's buffer
  uint32_t bufferBytes;
};
FakeAudio* audio_fake();
void audio_fake_reset();

// The recording device (AUDIO_RECORD): plays nothing in real time. Its play cursor moves only when the
// game advances it by a number of frames, and every span it passes over is appended to a 16-bit WAV file
// whose sizes are rewritten every few seconds and at close. audio_record_select names the file and selects
// the device (false when the file cannot be created); audio_record_close finishes the file.
bool audio_record_select(const char* path);
void audio_record_advance(uint32_t frames);
uint64_t audio_record_frames();  // frames written to the file so far
void audio_record_close();

// The thread that drives output: runs fn(user) at a steady cadence measured from its own deadlines on
// the monotonic clock. It asks for real-time priority and goes on without it when refused.
struct AudioThread;
AudioThread* audio_thread_start(void (*fn)(void* user), void* user, uint32_t periodMs);
// Asks the thread to stop and waits until it has left.
void audio_thread_stop(AudioThread* thread);
bool audio_thread_realtime(const AudioThread* thread);
// Milliseconds of the monotonic clock.
uint32_t audio_clock_ms();

}  // namespace host

/*
 * Wraps one stream of the sound library. Create allocates a single block for the library's own
 * needs and the sample buffer, Queue adds a file to play from a byte offset, and the query methods
 * read the state of the first active request. channel_ is -1 while nothing is open, and the
 * methods then do nothing or answer as for an idle stream. Status, volume and pitch calls are made
 * between SND_lock and SND_unlock.
 */
#include "audio/game/stream_channel.h"

#include <cstring>

#include "audio/game/audio_files.h"
#include "audio/lib/snd.h"
#include "foundation/system/allocator.h"

namespace Audio {

namespace {

// The buffer state of the channel's first active request (-1 when there is none) and how many
// requests are active.
int firstRequestState(int channel, SND_BUFFERSTATE* out, int* active) {
  SND_STREAMSTATUS status{};
  *active = 0;
  if (channel == -1) return -1;
  // One lock spans both calls, so the request named by the status is still current when its buffer
  // state is read.
  SND_lock();
  int state = -1;
  if (SND_streamstatus(channel, &status) >= 0) {
    *active = status.active;
    if (status.active > 0 && SND_streambufferstate(status.request, out) >= 0) state = out->state;
  }
  SND_unlock();
  return state;
}

// State 3 counts as near the end and state 2 compares strictly: for 500 ms, 499 left passes and
// 500 does not. Other states count as not near.
bool nearEnd(const SND_BUFFERSTATE& b, int state, int ms) {
  if (state == 3) return true;
  if (state == 2) return b.remaining < ms;
  return false;
}

}  // namespace

bool StreamChannel::Create(const char* name, int requests, int queueCapacity, uint32_t bufferBytes, int flags) {
  Close();
  int own = SND_streammemory(requests, queueCapacity);
  if (own < 0) return false;
  uint32_t bytes = bufferBytes + uint32_t(own);
  memory_ = System::AllocTagged("Audio", name, bytes, uint32_t(flags), 16, 0);
  if (!memory_) return false;
  SND_PARAMS defaults;
  SND_defaultparams(&defaults);
  defaults.volume = 0;
  uint8_t settings[24] = {};
  std::memcpy(settings, &defaults, sizeof defaults < sizeof settings ? sizeof defaults : sizeof settings);
  settings[5] = 127;
  channel_ = SND_openstream(settings, requests, queueCapacity, memory_, bytes);
  if (channel_ < 0) {
    // With channel_ back at -1, Close frees the memory without closing a stream that was never
    // opened.
    channel_ = -1;
    Close();
    return false;
  }
  volume_ = 0;
  SND_lock();
  SND_streamvolume(channel_, 0, 0);
  SND_unlock();
  return true;
}

void StreamChannel::Close() {
  // The stream is closed before the memory it was opened on is freed.
  if (channel_ != -1) SND_closestream(channel_);
  channel_ = -1;
  if (memory_) {
    if (System::ZevoAllocator* a = System::GlobalAllocator()) a->Free(memory_);
    memory_ = nullptr;
  }
}

bool StreamChannel::Queue(const char* path, uint32_t offset) {
  if (channel_ == -1 || !path) return false;
  char full[kLongPathSize];
  if (std::strlen(path) >= sizeof full) return false;
  std::strcpy(full, path);
  if (!Files().Resolve(full, sizeof full)) return false;
  return SND_streamfile(channel_, 0, full, offset) >= 0;
}

void StreamChannel::Stop() {
  if (channel_ != -1) SND_stopstream(channel_);
}

void StreamChannel::SetVolume(int volume, int rampMs) {
  if (channel_ == -1) return;
  // volume_ is the target, not the level reached during a ramp; Pause saves it.
  volume_ = volume > 127 ? 127 : volume < 0 ? 0 : volume;
  SND_lock();
  SND_streamvolume(channel_, rampMs, volume_);
  SND_unlock();
}

int StreamChannel::GetVolume() const {
  if (channel_ == -1) return 0;
  SND_lock();
  int v = SND_streamgetvolume(channel_);
  SND_unlock();
  return v < 0 ? 0 : v;
}

bool StreamChannel::IsIdle() const {
  SND_STREAMSTATUS status{};
  if (channel_ == -1) return true;
  SND_lock();
  int r = SND_streamstatus(channel_, &status);
  SND_unlock();
  return r < 0 || status.active <= 0;
}

bool StreamChannel::IsNearEnd(int ms) const {
  SND_BUFFERSTATE b{};
  int active = 0;
  const int state = firstRequestState(channel_, &b, &active);
  if (active <= 0) return true;
  // A further request means more to play, however little is left of the first. IsNearEndOrIdle
  // leaves this test out.
  if (active > 1) return false;
  return nearEnd(b, state, ms);
}

bool StreamChannel::IsNearEndOrIdle(int ms) const {
  SND_BUFFERSTATE b{};
  int active = 0;
  const int state = firstRequestState(channel_, &b, &active);
  if (active <= 0) return true;
  return nearEnd(b, state, ms);
}

int StreamChannel::GetPosition() const {
  SND_BUFFERSTATE b{};
  int active = 0;
  const int state = firstRequestState(channel_, &b, &active);
  if (active <= 0 || state < 0) return -1;
  return state == 2 ? b.played : -1;
}

int StreamChannel::GetEnd() const {
  SND_BUFFERSTATE b{};
  int active = 0;
  const int state = firstRequestState(channel_, &b, &active);
  if (active <= 0 || state < 0) return -1;
  // 1200 played and 800 left give 2000. An active request in another readable state gives 0, and
  // no request gives -1.
  return state == 2 ? b.played + b.remaining : 0;
}

void StreamChannel::Pause(int rampMs) {
  if (channel_ == -1) return;
  // The library answers the voice's volume in 0..127 while one plays but the set level times 1000
  // while none does, so the level this channel was last given is what comes back on Resume.
  savedVolume_ = volume_;
  SND_lock();
  // volume_ stays as it was, so a second Pause saves the same level.
  SND_streamvolume(channel_, rampMs, 0);
  SND_setstreampitch(channel_, 0);
  SND_unlock();
}

void StreamChannel::Resume(int rampMs) {
  if (channel_ == -1) return;
  SND_lock();
  // A volume set during the pause is replaced here by the level Pause saved.
  volume_ = savedVolume_;
  SND_streamvolume(channel_, rampMs, volume_);
  SND_setstreampitch(channel_, 4096);
  SND_unlock();
}

}  // namespace Audio

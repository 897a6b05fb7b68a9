#include "video/movie.h"

#include <climits>
#include <cstring>

#include "host/os/clock.h"
#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "platform/file/asyncfile.h"
#include "platform/file/filesys.h"
#include "video/avmem.h"
#include "video/jvx.h"
#include "video/vp6.h"

namespace AV {

namespace {

const MovieAudioHooks* g_hooks = nullptr;
uint32_t (*g_clockSource)() = nullptr;

// Chunk kinds the codec driver is given.
enum : int { KIND_NONE = 0, KIND_JVX = 2, KIND_VP6_HEADER = 4, KIND_VP6_FRAME = 5 };

int kindOf(uint32_t id) {
  switch (id) {
    case CHUNK_JVX_KEY:
    case CHUNK_JVX_REF:
    case CHUNK_JVX_DISPOSABLE:
      return KIND_JVX;
    case CHUNK_VP6_HEADER:
      return KIND_VP6_HEADER;
    case CHUNK_VP6_FRAME:
    case CHUNK_VP6_KEY:
      return KIND_VP6_FRAME;
    default:
      return KIND_NONE;
  }
}

// Tags as the stream reads them: the first four bytes, little-endian.
constexpr uint32_t kVideoMask = 0xFF, kVideoValue = 'M';
constexpr uint32_t kAudioMask = 0xFFFF, kAudioValue = 'S' | ('C' << 8);
// The movie files carry no end chunk: a source ends with its data.
constexpr int32_t kEndTag = 0;

constexpr int kStreamRequests = 2, kStreamChannels = 3, kStreamReaders = 2;

}  // namespace

void MOVIE_setaudiohooks(const MovieAudioHooks* hooks) { g_hooks = hooks; }
void MOVIE_setclocksource(uint32_t (*source)()) { g_clockSource = source; }

uint32_t MovieClock::Now() const { return source ? source() : host::clock_ms(); }

void MovieClock::Reset() {
  last = Now();
  elapsed = 0;
  rate = MOVIE_NORMAL_SPEED;
}

void MovieClock::Update() {
  const uint32_t t = Now();
  const uint32_t d = t - last;
  if (rate == MOVIE_NORMAL_SPEED) {
    elapsed += d;
  } else {
    elapsed += (static_cast<uint64_t>(d) * static_cast<uint64_t>(rate)) >> 12;
  }
  last = t;
}

void MovieClock::SetRate(int r) {
  Update();
  rate = r;
}

Movie::Movie(const void* source, uint32_t bufferSize, int32_t sourceMode, bool noAudio)
    : hooks_(g_hooks), source_(source), sourceMode_(sourceMode), noAudio_(noAudio) {
  clock_.source = g_clockSource;
  if (!hooks_ || !hooks_->started || !hooks_->started() || !hooks_->open) noAudio_ = true;
  if (!AV_hashooks() || !source) return;
  videoBuffer_ = AV_alloc("AV::VideoStreamBuffer", bufferSize, 64);
  if (!videoBuffer_) return;
  STRM_READER* r1 = STRM_create(kStreamRequests, kStreamChannels, kStreamReaders, videoBuffer_, bufferSize);
  if (!r1) {
    AV_free(videoBuffer_);
    videoBuffer_ = nullptr;
    return;
  }
  STRM_READER* r2 = STRM_getreader(r1, 2);
  STRM_setpriorities(r1, 152, 52);
  STRM_setpriorities(r2, 152, 52);
  STRM_setchannel(r1, 1, kVideoMask, kVideoValue, 1);
  STRM_setchannel(r1, 2, kAudioMask, kAudioValue, noAudio_ ? STRM_DISCARD : 2);
  // JVX chunks begin with 'J', not 'M': every other chunk goes to the video reader too, whose chunk
  // callback passes over what it does not know.
  STRM_setchannel(r1, 3, 0, 0, 1);
  videoReader_ = r1;
  audioReader_ = r2;
  if (sourceMode == MOVIE_STREAM_FILE) {
    videoOpen_ = STRM_addfile(r1, static_cast<const char*>(source), 0, kEndTag);
  } else if (sourceMode == MOVIE_LOAD_FILE) {
    // Without the asynchronous loader there is nothing to load with: the movie has no video.
    if (ASYNCFILE_isinitialised()) loadRequest_ = ASYNCFILE_load(static_cast<const char*>(source), 0);
  } else if (sourceMode > 0) {
    videoOpen_ = STRM_addmemory(r1, source, static_cast<uint32_t>(sourceMode), kEndTag);
  }
}

Movie::~Movie() {
  AV_delete(driver_);
  driver_ = nullptr;
  current_ = nullptr;
  if (audioStream_ && hooks_ && hooks_->close) hooks_->close(audioStream_);
  audioStream_ = nullptr;
  if (videoReader_) STRM_destroy(videoReader_);
  videoReader_ = audioReader_ = nullptr;
  if (loadRequest_) {
    void* data = nullptr;
    uint32_t size = 0;
    if (ASYNCFILE_release(loadRequest_, &data, &size) > 0) FILESYS_free(data);
  }
  if (loaded_) FILESYS_free(loaded_);
  AV_free(videoBuffer_);
  memset(slots_, 0, sizeof slots_);
}

float Movie::FrameRate() const { return driver_ ? driver_->FrameRate() : 0.0f; }

FRAME* Movie::Start(int framesInFlight, int timeOffset) {
  if (IsEmpty() || started_) return nullptr;
  started_ = true;
  STRM_setpriorities(videoReader_, 151, 51);
  STRM_setpriorities(audioReader_, 151, 51);
  if (loadRequest_) {
    void* data = nullptr;
    uint32_t size = 0;
    const int rc = ASYNCFILE_release(loadRequest_, &data, &size);
    loadRequest_ = 0;
    if (rc > 0 && data) {
      loaded_ = data;
      videoOpen_ = STRM_addmemory(videoReader_, data, size, kEndTag);
    }
  }
  if (!noAudio_) {
    audioStream_ = hooks_->open(audioReader_);
    audioSync_ = audioStream_ != nullptr;
  }
  driver_ = AV_new<CODEC_DRIVER>("", this, NextChunk, ReleaseChunk, framesInFlight);
  FRAME* first = driver_ ? FetchFrame(0.0f) : nullptr;
  clock_.Reset();
  startOffset_ = static_cast<uint32_t>(clock_.elapsed);
  lastAudio_ = 0;
  drift_ = 0;
  timeOffset_ = timeOffset;
  if (audioStream_ && hooks_->play) hooks_->play(audioStream_);
  SetSpeed(MOVIE_NORMAL_SPEED);
  return first;
}

FRAME* Movie::FetchFrame(float due) {
  if (!driver_) return nullptr;
  dueFrame_ = due;
  // A due frame beyond what an int holds only comes from a broken clock: clamp it.
  const int n = due >= static_cast<float>(INT_MAX / 2) ? INT_MAX / 2 : due > 0.0f ? static_cast<int>(due) : 0;
  current_ = driver_->GetFrame(n);
  framesRead_ = driver_->FramesRead();
  lastFetchGaveFrame_ = current_ != nullptr;
  return current_;
}

void Movie::ReleaseFrame(FRAME* frame) {
  if (driver_ && frame) driver_->ReleaseFrame(frame);
  if (frame == current_) current_ = nullptr;
}

int32_t Movie::Time() {
  clock_.Update();
  int32_t time = static_cast<int32_t>(static_cast<uint32_t>(clock_.elapsed) - startOffset_);
  if (!audioSync_ || !hooks_->position) return time;
  uint32_t heard = 0;
  if (!hooks_->position(audioStream_, &heard) || heard <= lastAudio_) return time;
  lastAudio_ = heard;
  drift_ = drift_ - drift_ / 8 + (static_cast<int32_t>(heard) - time);
  if (drift_ >= -MOVIE_DRIFT_LIMIT && drift_ <= MOVIE_DRIFT_LIMIT) return time;
  // The smoothed difference passed about 33 ms: move the clock to the audio.
  startOffset_ -= static_cast<uint32_t>(drift_ / 8);
  drift_ = 0;
  return static_cast<int32_t>(static_cast<uint32_t>(clock_.elapsed) - startOffset_);
}

bool Movie::IsFrameDue() {
  if (!driver_) return false;
  movieTime_ = Time();
  // Before time zero (the clock moved back to meet the audio) nothing is due yet.
  const int64_t t = static_cast<int64_t>(movieTime_) + timeOffset_;
  dueFrame_ = static_cast<float>(static_cast<double>(FrameRate()) * 0.001 * static_cast<double>(t > 0 ? t : 0));
  return dueFrame_ > static_cast<float>(framesRead_);
}

void Movie::SetSpeed(int speed) {
  if (speed > MOVIE_MAX_SPEED) speed = MOVIE_MAX_SPEED;
  if (speed < 0) speed = 0;
  if (audioStream_ && hooks_->setpitch) hooks_->setpitch(audioStream_, speed);
  clock_.SetRate(speed);
}

void Movie::SetVolume(int volume) {
  if (!audioStream_ || !hooks_->setvolume) return;
  if (volume < 0) volume = 0;
  if (volume > 127) volume = 127;
  hooks_->setvolume(audioStream_, static_cast<float>(volume) / 127.0f);
}

void Movie::DrainAudio() {
  // Audio chunks nobody plays must not fill the buffer and starve the video.
  if (audioStream_ || !audioReader_) return;
  while (STRM_PACKET* p = STRM_getpacket(audioReader_)) STRM_releasepacket(audioReader_, p);
}

bool Movie::NextChunk(void* user, CHUNK_SLOT** out) {
  Movie* m = static_cast<Movie*>(user);
  uint32_t waited = 0;
  for (;;) {
    m->DrainAudio();
    STRM_PACKET* p = STRM_getpacket(m->videoReader_);
    if (!p) {
      if (STRM_isidle(m->videoReader_) || waited >= MOVIE_STALL_MS) return false;
      // Nothing buffered yet: let the periodic tasks run while the file threads read.
      SYNCTASK_run(0);
      THREAD_sleep(1);
      ++waited;
      continue;
    }
    waited = 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(p);
    const int kind = p->size >= 8 ? kindOf(CHUNK_idof(bytes)) : KIND_NONE;
    if (kind == KIND_NONE) {
      STRM_releasepacket(m->videoReader_, p);
      continue;
    }
    m->slotIndex_ ^= 1;
    CHUNK_SLOT* slot = &m->slots_[m->slotIndex_];
    *slot = {p, bytes, p->size};
    CODEC_DRIVER* d = m->driver_;
    if (d && !d->Codec()) {
      // The first video chunk decides the codec; a frame chunk before any header creates none.
      if (kind == KIND_JVX) d->Attach(AV_new<JVX_CODEC_INTERNAL>(""), slot);
      else if (kind == KIND_VP6_HEADER) d->Attach(AV_new<VP6_CODEC_INTERNAL>(""), slot);
    }
    *out = slot;
    return true;
  }
}

void Movie::ReleaseChunk(void* user, CHUNK_SLOT* slot) {
  Movie* m = static_cast<Movie*>(user);
  if (!slot || !slot->chunk) return;
  STRM_releasepacket(m->videoReader_, static_cast<STRM_PACKET*>(const_cast<void*>(slot->chunk)));
  slot->chunk = nullptr;
}

}  // namespace AV

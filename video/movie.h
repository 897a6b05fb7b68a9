// One movie file played on the game thread: a chunked file whose video chunks (first byte 'M': JVX or
// VP6) are decoded on demand through a codec driver, whose sound-library stream chunks ("SC..") play as
// an audio stream, and whose clock follows that audio. The owner asks IsFrameDue each display frame and
// fetches the due frame when it says so; a null frame means the movie has ended.
#pragma once

#include <cstdint>

#include "platform/file/stream.h"
#include "video/codec.h"
#include "video/subtitles.h"

namespace AV {

// The sound side of a movie, installed by the owner of the sound library. Without hooks (or when
// `started` says no) movies play silent: their audio chunks are dropped and the clock runs on the
// system time alone. Every hook is called on the game thread; position and the setters take the sound
// library's lock themselves.
struct MovieAudioHooks {
  bool (*started)();
  // Opens a stream channel reading the audio chunks of `reader` (buffered, not yet playing); null when
  // it cannot.
  void* (*open)(STRM_READER* reader);
  // Lets the stream play at once (no prebuffering).
  void (*play)(void* stream);
  // Milliseconds of the stream heard so far (played position minus the output latency); false while
  // unknown.
  bool (*position)(void* stream, uint32_t* ms);
  void (*setpitch)(void* stream, int speed);     // 4096 normal speed
  void (*setvolume)(void* stream, float volume);  // 0..1
  void (*close)(void* stream);
};
// Installs the hooks for movies created afterwards; null returns to silent movies.
void MOVIE_setaudiohooks(const MovieAudioHooks* hooks);
// Movies created afterwards run their clock on this time source (milliseconds) in place of the system
// time; null returns to the system time. A sound recorded at the game's pace gives its own time here, so
// that a movie keeps to the recording however fast the machine runs.
void MOVIE_setclocksource(uint32_t (*source)());

// Source modes.
enum : int32_t { MOVIE_STREAM_FILE = 0, MOVIE_LOAD_FILE = 1 };  // other values: a memory image that size

constexpr uint32_t MOVIE_BUFFER_MENU = 0x280000;
constexpr uint32_t MOVIE_BUFFER_FULLSCREEN = 0x500000;
constexpr int MOVIE_NORMAL_SPEED = 4096;
constexpr int MOVIE_MAX_SPEED = 0x4000;
constexpr int MOVIE_DRIFT_LIMIT = 264;        // about 33 ms of smoothed difference, times eight
constexpr uint32_t MOVIE_STALL_MS = 3000;     // waiting this long for a chunk that never comes ends the movie

// The movie clock: elapsed milliseconds at a rate (4096 real time), read from the system time or from
// the time source the movie was created with.
struct MovieClock {
  uint32_t last = 0;
  uint64_t elapsed = 0;
  int rate = MOVIE_NORMAL_SPEED;
  uint32_t (*source)() = nullptr;  // null: the system time
  void Reset();
  void Update();
  void SetRate(int rate);
  uint32_t Now() const;
};

class Movie {
 public:
  // source: a file name (modes 0 and 1) or a memory image (any other mode, which is its size). The
  // movie stays empty (IsEmpty) without allocation hooks or when its stream cannot be built.
  Movie(const void* source, uint32_t bufferSize, int32_t sourceMode, bool noAudio);
  ~Movie();
  Movie(const Movie&) = delete;
  Movie& operator=(const Movie&) = delete;

  bool IsEmpty() const { return !videoReader_; }
  // Starts the audio and the clock and decodes frame 0 (null when the movie has no usable video).
  FRAME* Start(int framesInFlight, int timeOffset);
  // Asks for frame `due` (truncated); null at the end of the movie.
  FRAME* FetchFrame(float due);
  // True when a frame later than those read is due; stores the due frame.
  bool IsFrameDue();
  // Gives a fetched frame back to its codec (after the display has converted it).
  void ReleaseFrame(FRAME* frame);

  void SetSpeed(int speed);  // 0 pauses, 4096 normal, at most 0x4000
  void Pause() { SetSpeed(0); }
  void Resume() { SetSpeed(MOVIE_NORMAL_SPEED); }
  void SetVolume(int volume);  // 0..127

  float DueFrame() const { return dueFrame_; }
  int FramesRead() const { return framesRead_; }
  float FrameRate() const;
  FRAME* CurrentFrame() const { return current_; }
  // The frame number subtitles are shown for: the frames read when the last fetch gave a frame, else
  // the due frame.
  int SubtitleFrame() const { return lastFetchGaveFrame_ ? framesRead_ : static_cast<int>(dueFrame_); }
  // Attaches a subtitle table (the owner keeps it); the row for the subtitle frame, null without one.
  void SetSubtitles(SubtitleTable* table) { subtitles_ = table; }
  const SubtitleRow* CurrentSubtitle() const { return SUBTITLE_rowForFrame(subtitles_, SubtitleFrame()); }
  bool HasAudio() const { return audioStream_ != nullptr; }
  bool AudioSync() const { return audioSync_; }
  int32_t Drift() const { return drift_; }
  // The movie time in milliseconds as the last IsFrameDue computed it.
  int32_t MovieTime() const { return movieTime_; }
  CODEC_DRIVER* Driver() const { return driver_; }

 private:
  static bool NextChunk(void* user, CHUNK_SLOT** slot);
  static void ReleaseChunk(void* user, CHUNK_SLOT* slot);
  void DrainAudio();
  int32_t Time();

  const MovieAudioHooks* hooks_;
  void* audioStream_ = nullptr;
  void* videoBuffer_ = nullptr;
  const void* source_;
  int32_t sourceMode_;
  bool noAudio_;
  uint32_t loadRequest_ = 0;
  void* loaded_ = nullptr;
  STRM_READER* videoReader_ = nullptr;
  STRM_READER* audioReader_ = nullptr;
  uint32_t videoOpen_ = 0;
  int32_t timeOffset_ = 0;
  int framesRead_ = 0;
  float dueFrame_ = 0.0f;
  uint32_t startOffset_ = 0;
  uint32_t lastAudio_ = 0;
  int32_t drift_ = 0;
  int32_t movieTime_ = 0;
  bool audioSync_ = false;
  bool started_ = false;
  bool lastFetchGaveFrame_ = false;
  MovieClock clock_;
  CODEC_DRIVER* driver_ = nullptr;
  SubtitleTable* subtitles_ = nullptr;
  FRAME* current_ = nullptr;
  CHUNK_SLOT slots_[2] = {};
  int slotIndex_ = 1;
};

}  // namespace AV

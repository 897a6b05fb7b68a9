// One stream channel of the sound library with its own memory: the commentary's stream, the home chants'
// stream and the stream shared by the chants and the music. Files queued on it play one after another.
// Game thread only.
#pragma once

#include <cstdint>

namespace Audio {

class StreamChannel {
 public:
  StreamChannel() = default;
  ~StreamChannel() { Close(); }
  StreamChannel(const StreamChannel&) = delete;
  StreamChannel& operator=(const StreamChannel&) = delete;

  // Opens a channel over a new block of bufferBytes plus what the channel's records need; silent until
  // SetVolume. False (and closed) when the memory or the channel cannot be had.
  bool Create(const char* name, int requests, int queueCapacity, uint32_t bufferBytes, int flags);
  void Close();
  bool IsOpen() const { return channel_ != -1; }
  int Channel() const { return channel_; }

  // Queues a file from a byte offset; false when the path does not fit its buffer or the library refuses.
  bool Queue(const char* path, uint32_t offset);
  void Stop();
  // Volume 0..127 (larger values play at 127), reached over rampMs.
  void SetVolume(int volume, int rampMs);
  int GetVolume() const;
  bool IsIdle() const;
  // Whether the stream ends within ms: no request left, or one request in its last ms.
  bool IsNearEnd(int ms) const;
  bool IsNearEndOrIdle(int ms) const;
  // Milliseconds played of the playing request, and played plus remaining; -1 without one.
  int GetPosition() const;
  int GetEnd() const;
  // Silences and holds the stream, keeping its volume for Resume.
  void Pause(int rampMs);
  void Resume(int rampMs);

 private:
  int channel_ = -1;
  void* memory_ = nullptr;
  int volume_ = 0;       // the level last set, 0..127
  int savedVolume_ = 0;
};

}  // namespace Audio

/*
 * Connects the movie player to the sound library through a table of hooks. The open hook creates a
 * MovieStream holding the channel, its memory and one request, and the player hands that pointer
 * back to the other hooks until close releases it. Hooks that adjust or query a running stream do
 * so between SND_lock and SND_unlock.
 */
#include "audio/game/movie_audio.h"

#include <cstring>

#include "audio/lib/snd.h"
#include "video/avmem.h"
#include "video/movie.h"

namespace Audio {

namespace {

// The stream channel's sizing: one request, thirty queued blocks.
constexpr int kRequests = 1, kQueue = 30;

struct MovieStream {
  float gain;
  void* buffer;
  int channel;
  int request;
};

bool started() { return SND_isstarted(); }

void* open(STRM_READER* reader) {
  const int bytes = SND_streammemory(kRequests, kQueue);
  if (bytes <= 0) return nullptr;
  MovieStream* s = AV_new<MovieStream>("AV::audiostream");
  if (!s) return nullptr;
  *s = {1.0f, AV_alloc("AV::audiobuff", size_t(bytes), 16), -1, -1};
  if (s->buffer) {
    SND_PARAMS defaults;
    SND_defaultparams(&defaults);
    uint8_t settings[24] = {};
    // Copies the smaller of the two sizes, so neither object is overrun; bytes the defaults do not
    // cover stay zero.
    std::memcpy(settings, &defaults, sizeof defaults < sizeof settings ? sizeof defaults : sizeof settings);
    s->channel = SND_openexternalstream(reader, settings, kRequests, kQueue, s->buffer, uint32_t(bytes));
  }
  if (s->channel >= 0) s->request = SND_streamdata(s->channel, -1, 0);
  // One exit serves each failure after the allocation: no buffer leaves channel at -1, and no
  // channel leaves request at -1. The player gets either a complete stream or null.
  if (s->channel < 0 || s->request < 0) {
    if (s->channel >= 0) SND_closestream(s->channel);
    AV_free(s->buffer);
    AV_delete(s);
    return nullptr;
  }
  return s;
}

void play(void* stream) {
  MovieStream* s = static_cast<MovieStream*>(stream);
  SND_lock();
  SND_setstreamprebuffer(s->request, 0);
  SND_unlock();
}

bool position(void* stream, uint32_t* ms) {
  MovieStream* s = static_cast<MovieStream*>(stream);
  bool known = false;
  SND_lock();
  SND_STREAMSTATUS status{};
  SND_BUFFERSTATE buffer{};
  if (SND_streamstatus(s->channel, &status) >= 0 && status.active > 0 &&
      SND_streambufferstate(status.request, &buffer) >= 0 && buffer.state == 2) {
    // Subtracts what is still on its way to the output: 500 played with a latency of 40 gives 460.
    // Early on the difference can be negative and is clamped before the unsigned conversion. When
    // false is returned, *ms is untouched.
    const int heard = buffer.played - SND_outputlatency();
    *ms = heard > 0 ? uint32_t(heard) : 0;
    known = true;
  }
  SND_unlock();
  return known;
}

void setpitch(void* stream, int speed) {
  SND_lock();
  SND_setstreampitch(static_cast<MovieStream*>(stream)->channel, speed);
  SND_unlock();
}

void setvolume(void* stream, float volume) {
  MovieStream* s = static_cast<MovieStream*>(stream);
  SND_lock();
  SND_setstreamvolume(s->channel, -1, volume * s->gain);
  SND_unlock();
}

void close(void* stream) {
  MovieStream* s = static_cast<MovieStream*>(stream);
  // The channel works in s->buffer, so it is closed before that memory is freed.
  SND_closestream(s->channel);
  AV_free(s->buffer);
  AV_delete(s);
}

// Filled by position, so the order must match the fields of MovieAudioHooks. The player receives
// its address, which stays valid for the whole program.
const AV::MovieAudioHooks kHooks = {started, open, play, position, setpitch, setvolume, close};

}  // namespace

void InstallMovieAudio() { AV::MOVIE_setaudiohooks(&kHooks); }
void RemoveMovieAudio() { AV::MOVIE_setaudiohooks(nullptr); }

}  // namespace Audio

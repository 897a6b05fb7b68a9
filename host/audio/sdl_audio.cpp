// The output device over SDL2 audio. SDL pulls sound through a callback on its own thread; the
// callback copies from our looping buffer at the play cursor and advances it, nothing more, so it
// never waits for the mixer.
#include <SDL2/SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "host/audio/device.h"

namespace host {

namespace {

struct SdlDevice : AudioDevice {
  SDL_AudioDeviceID id = 0;
  std::atomic<uint32_t> play{0};
  uint32_t chunkBytes = 0;
  bool playing = false;

  ~SdlDevice() override {
    if (id) SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  uint32_t Status() override {
    if (!id || SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED) return AUDIO_STATUS_LOST;
    return playing ? uint32_t(AUDIO_STATUS_PLAYING) : 0u;
  }
  bool Restore() override { return id != 0; }
  bool Play() override {
    SDL_PauseAudioDevice(id, 0);
    playing = true;
    return true;
  }
  bool Position(uint32_t* p, uint32_t* w) override {
    uint32_t at = play.load(std::memory_order_acquire);
    *p = at;
    // The next callback's span may be read at any moment: writing starts after it.
    *w = (at + chunkBytes) % bytes;
    return true;
  }

  static void Callback(void* user, Uint8* stream, int len) {
    SdlDevice* d = static_cast<SdlDevice*>(user);
    uint32_t at = d->play.load(std::memory_order_relaxed);
    uint32_t left = uint32_t(len);
    while (left > 0) {
      uint32_t n = d->bytes - at < left ? d->bytes - at : left;
      std::memcpy(stream, d->buffer + at, n);
      stream += n;
      left -= n;
      at = (at + n) % d->bytes;
    }
    d->play.store(at, std::memory_order_release);
  }
};

bool initAudio() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

int openError() {
  const char* e = SDL_GetError();
  if (e && (std::strstr(e, "busy") || std::strstr(e, "Busy"))) return AUDIO_IN_USE;
  return AUDIO_FAILED;
}

}  // namespace

int sdl_audio_probe(int* maxChannels, int* maxRate) {
  if (!initAudio()) return AUDIO_NO_DRIVER;
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 6;
  want.samples = 512;
  want.callback = nullptr;
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                             SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (!id) {
    int err = openError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return err;
  }
  int ch = have.channels;
  *maxChannels = ch >= 6 ? 6 : ch >= 4 ? 4 : ch >= 2 ? 2 : 1;
  *maxRate = have.freq > 0 ? have.freq : 44100;
  SDL_CloseAudioDevice(id);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return AUDIO_OK;
}

int sdl_audio_device_count() {
  if (!initAudio()) return 0;
  int n = SDL_GetNumAudioDevices(0);
  // Some drivers cannot list their devices (-1) but still play on the default one.
  if (n < 0) n = 1;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return n;
}

AudioDevice* sdl_audio_open(int channels, int rate, uint32_t frames, int* error) {
  if (!initAudio()) {
    *error = AUDIO_NO_DRIVER;
    return nullptr;
  }
  SdlDevice* d = new SdlDevice;
  d->frameBytes = uint32_t(2 * channels);
  d->bytes = frames * d->frameBytes;
  d->rate = rate;
  d->buffer = static_cast<uint8_t*>(std::calloc(d->bytes, 1));
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = uint8_t(channels);
  want.samples = 512;
  want.callback = &SdlDevice::Callback;
  want.userdata = d;
  if (d->buffer) d->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!d->buffer || !d->id) {
    *error = d->buffer ? openError() : AUDIO_FAILED;
    uint8_t* b = d->buffer;
    delete d;
    std::free(b);
    return nullptr;
  }
  d->chunkBytes = uint32_t(have.samples) * d->frameBytes;
  if (d->chunkBytes >= d->bytes / 2) d->chunkBytes = d->bytes / 4;
  *error = AUDIO_OK;
  return d;
}

}  // namespace host

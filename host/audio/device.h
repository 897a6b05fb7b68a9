// The devices behind host/audio.h.
#pragma once

#include <cstdint>

#include "host/audio/audio.h"

namespace host {

// Base of the output devices. audio_close deletes the device and then frees buffer itself, so a
// destructor must not free it. Positions are byte offsets below bytes, which is a whole number of
// frames.
struct AudioDevice {
  virtual ~AudioDevice() = default;
  virtual uint32_t Status() = 0;
  virtual bool Restore() = 0;
  virtual bool Play() = 0;
  virtual bool Position(uint32_t* play, uint32_t* write) = 0;
  virtual void Unlock() {}

  uint8_t* buffer = nullptr;
  uint32_t bytes = 0;
  uint32_t frameBytes = 0;
  int rate = 0;
};

int sdl_audio_probe(int* maxChannels, int* maxRate);
int sdl_audio_device_count();
AudioDevice* sdl_audio_open(int channels, int rate, uint32_t frames, int* error);

}  // namespace host

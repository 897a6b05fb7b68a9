// Starts the sound library over the fake output device, with output passes run by hand.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "audio/lib/output.h"
#include "audio/lib/snd.h"
#include "audio/lib/snd_internal.h"
#include "host/audio/audio.h"
#include "testkit/sound_writer.h"

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::audio_select(host::AUDIO_FAKE);
    host::audio_fake_reset();
    snd::output_setmanual(true);
    SND_shutdown();
    ResetConfig();
  }
  void TearDown() override { SND_shutdown(); }

  static void ResetConfig() {
    SND_CONFIG c;
    SND_getconfig(&c);
    c.randomSeed = 0;
    c.bankSlots = 16;
    c.outputRate = 44100;
    c.voices = 32;
    c.leadAdjust = 0;
    c.controlPeriod = -1.0f;
    c.stealEqual = 1;
    c.useSimd = 1;
    c.resampleQuality = 25;
    c.streams = 16;
    c.outputChannels = 2;
    c.lowFrequency = 0;
    c.decoderCount = 1;
    c.decoders[0] = 36;
    SND_setconfig(&c);
  }

  void Start() {
    SND_setmemory(0, heap_.data(), uint32_t(heap_.size()));
    ASSERT_EQ(SND_start(0x090600), 0);
    ASSERT_TRUE(SND_isstarted());
  }

  // Registers a bank and returns its slot.
  int Bank(const std::vector<testkit::BankSample>& samples) {
    banks_.push_back(testkit::writeSampleBank(samples));
    int slot = -1;
    EXPECT_EQ(SND_registersamplebank(&slot, banks_.back().data(), uint32_t(banks_.back().size())), 8);
    return slot;
  }

  // Interleaved stereo frames straight from the mixer.
  std::vector<int16_t> Render(int frames) {
    std::vector<int16_t> out(size_t(frames) * snd::state().outputs);
    SND_lock();
    snd::mixer_render(out.data(), frames);
    SND_unlock();
    return out;
  }

  alignas(64) std::vector<uint8_t> heap_ = std::vector<uint8_t>(262144);
  std::vector<std::vector<uint8_t>> banks_;
};

// A mono 16-bit region at 44100 Hz (so it plays without resampling) of the given samples.
inline testkit::BankSample pcmSample(const std::vector<int16_t>& samples, int priority = 0, bool loop = false) {
  testkit::BankRegion r;
  r.tags.field(160, 8, 1).field(132, 44100, 2).field(133, int64_t(samples.size()), 4).field(6, priority, 1);
  if (loop) r.tags.field(134, 0, 4).field(135, int64_t(samples.size()), 4);
  r.channels.push_back(testkit::pcm16(samples));
  testkit::BankSample s;
  s.regions.push_back(r);
  return s;
}

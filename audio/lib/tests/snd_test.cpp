/*
 * Checks the sound library's configuration rules, its start and stop cycle, the service list, the
 * shared lock and the error translation. The fixture hands each of its tests a stopped library
 * with a reset configuration over a fake device, so a test that needs a running library calls
 * Start itself. Results are read back through the public calls, and through snd::state() where
 * those do not show them. The translation test needs no library state and so uses no fixture.
 */
#include <atomic>
#include <thread>

#include "audio/lib/tests/sound_fixture.h"
#include "audio/lib/voks.h"

namespace {

TEST_F(SoundTest, SetConfigClampTable) {
  struct Case {
    const char* what;
    void (*change)(SND_CONFIG&);
    // Judges the configuration read back after SND_setconfig, not the one passed in. A control
    // period of 5 comes back as 10 and 150 as 100, but -1 selects 20 instead of being raised to
    // the minimum.
    bool (*check)(const SND_CONFIG&);
  } cases[] = {
      {"4 channels drop the low-frequency flag", [](SND_CONFIG& c) { c.maxChannels = 5; c.outputChannels = 4; c.lowFrequency = 1; },
       [](const SND_CONFIG& c) { return c.outputChannels == 2 && c.lowFrequency == 0; }},
      {"channels above the device's maximum", [](SND_CONFIG& c) { c.outputChannels = 5; },
       [](const SND_CONFIG& c) { return c.outputChannels == 2; }},
      {"control period 5 ms", [](SND_CONFIG& c) { c.controlPeriod = 5.0f; },
       [](const SND_CONFIG& c) { return c.controlPeriod == 10.0f; }},
      {"control period 150 ms", [](SND_CONFIG& c) { c.controlPeriod = 150.0f; },
       [](const SND_CONFIG& c) { return c.controlPeriod == 100.0f; }},
      {"control period -1", [](SND_CONFIG& c) { c.controlPeriod = -1.0f; },
       [](const SND_CONFIG& c) { return c.controlPeriod == 20.0f; }},
      {"40 streams", [](SND_CONFIG& c) { c.streams = 40; }, [](const SND_CONFIG& c) { return c.streams == 32; }},
      {"rate below the minimum", [](SND_CONFIG& c) { c.outputRate = 8000; },
       [](const SND_CONFIG& c) { return c.outputRate == 11025; }},
      {"rate above the maximum", [](SND_CONFIG& c) { c.outputRate = 64000; },
       [](const SND_CONFIG& c) { return c.outputRate == 48000; }},
      {"hardware mixing without the capability", [](SND_CONFIG& c) { c.hwMixRequest = 1; },
       [](const SND_CONFIG& c) { return c.hwMixRequest == 0; }},
      {"zero decoder entries removed", [](SND_CONFIG& c) { c.decoderCount = 3; c.decoders[0] = 0; c.decoders[1] = 36; c.decoders[2] = 0; },
       [](const SND_CONFIG& c) { return c.decoderCount == 1 && c.decoders[0] == 36; }},
      {"device limits are not copied", [](SND_CONFIG& c) { c.maxVoices = 3; c.voices = 40; },
       [](const SND_CONFIG& c) { return c.maxVoices == 255 && c.voices == 40; }},
  };
  for (const Case& k : cases) {
    // Settings outlive a single call, so without this a value left by one row would be the
    // starting point of the next.
    ResetConfig();
    SND_CONFIG c;
    SND_getconfig(&c);
    k.change(c);
    // Out-of-range values still return 0; the correction shows only when the configuration is read
    // back.
    EXPECT_EQ(SND_setconfig(&c), 0);
    SND_getconfig(&c);
    EXPECT_TRUE(k.check(c)) << k.what;
  }
}

TEST_F(SoundTest, LowFrequencyFlagStaysWithFiveChannels) {
  // The probe runs once per process; a device of six channels is modelled through the limit here.
  SND_CONFIG c;
  SND_getconfig(&c);
  uint8_t saved = snd::state().config.maxChannels;
  snd::state().config.maxChannels = 5;
  c.outputChannels = 5;
  c.lowFrequency = 1;
  SND_setconfig(&c);
  SND_getconfig(&c);
  EXPECT_EQ(c.outputChannels, 5);
  EXPECT_EQ(c.lowFrequency, 1);
  // Must be put back by hand: ResetConfig goes through SND_setconfig, which does not copy device
  // limits. The checks above are EXPECT, not ASSERT, so a failure still reaches this line.
  snd::state().config.maxChannels = saved;
}

TEST_F(SoundTest, SelectorsOtherThanZeroAreRefused) {
  uint8_t heap[64];
  EXPECT_EQ(SND_setmemory(1, heap, sizeof(heap)), SND_ERR_SELECTOR);
  EXPECT_EQ(snd::state().heap, nullptr);
  EXPECT_EQ(SND_setvoices(1, 8), SND_ERR_SELECTOR);
}

TEST_F(SoundTest, StartShutdownAndTheCallsBetween) {
  EXPECT_EQ(SND_playsample(0, 0, nullptr), SND_ERR_NOTSTARTED);
  EXPECT_EQ(SND_heapusage(), SND_ERR_NOTSTARTED);
  SND_setvoices(0, 12);
  Start();
  EXPECT_EQ(snd::state().voiceCount, 12);
  EXPECT_EQ(SND_setvoices(0, 40), 0);  // after start: accepted, nothing changes
  EXPECT_EQ(snd::state().voiceCount, 12);
  int opens = host::audio_fake()->openCount;
  EXPECT_EQ(SND_start(0x090600), 0);   // already started
  EXPECT_EQ(host::audio_fake()->openCount, opens);
  EXPECT_GE(SND_heapusage(), 1);
  // Only the resampling quality changes while started.
  SND_CONFIG c;
  SND_getconfig(&c);
  c.resampleQuality = 60;
  // Ignored while started, so the 16 streams set by ResetConfig are read back below.
  c.streams = 3;
  SND_setconfig(&c);
  SND_getconfig(&c);
  EXPECT_EQ(c.resampleQuality, 60);
  EXPECT_EQ(c.streams, 16);
  EXPECT_EQ(SND_shutdown(), 0);
  EXPECT_FALSE(SND_isstarted());
  EXPECT_EQ(SND_shutdown(), 0);
  EXPECT_EQ(snd::state().heap, nullptr);  // the next start needs SND_setmemory again
  SND_start(0x090600);
  EXPECT_FALSE(SND_isstarted());
}

TEST_F(SoundTest, DeviceThatWillNotOpenLeavesTheLibraryStopped) {
  SND_setmemory(0, heap_.data(), uint32_t(heap_.size()));
  host::audio_fake()->probeResult = host::AUDIO_FAILED;  // open fails; the probe result is kept from before
  // Returns 0 although the device failed to open, so callers have to ask SND_isstarted.
  EXPECT_EQ(SND_start(0x090600), 0);
  EXPECT_FALSE(SND_isstarted());
  EXPECT_EQ(SND_playsample(0, 0, nullptr), SND_ERR_NOTSTARTED);
}

TEST_F(SoundTest, ServiceListRunsOnlyWhileStarted) {
  // Static so that the callback can reach it without a capture, and zeroed below because it keeps
  // its value if the test is repeated in one process.
  static int runs;
  runs = 0;
  SND_service();
  Start();
  ASSERT_EQ(SND_addservice([] { ++runs; }), 0);
  SND_service();
  SND_service();
  EXPECT_EQ(runs, 2);
}

TEST_F(SoundTest, InstalledLockIsTheRegistryMutex) {
  ASSERT_EQ(SND_installlock(), 0);
  std::atomic<bool> entered{false};
  SND_lock();
  std::thread other([&entered] {
    VOKS_lock();
    entered = true;
    VOKS_unlock();
  });
  struct timespec ts{0, 20000000};
  // Gives the other thread time to reach the lock. If it is slower than 20 ms the check still
  // passes, so load cannot cause a false failure.
  nanosleep(&ts, nullptr);
  EXPECT_FALSE(entered.load());
  SND_lock();  // the same thread may nest
  SND_unlock();
  // The nested lock needs its own unlock; both must come before the join, or the other thread
  // would never get in.
  SND_unlock();
  other.join();
  EXPECT_TRUE(entered.load());
}

TEST(SoundErrors, TranslationTable) {
  const int table[][2] = {{0, 0},   {-19, -1}, {-18, -7}, {-15, -8}, {-14, -4}, {-10, -9},
                          {-9, -2}, {-6, -2},  {-8, -10}, {-7, -11}, {-1, -6},  {-13, -6}};
  for (const auto& row : table) EXPECT_EQ(SND_translateerror(row[0]), row[1]) << row[0];
}

}  // namespace

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>

#include "host/audio/audio.h"

namespace {

void nap(long ms) {
  timespec ts{0, ms * 1000000L};
  nanosleep(&ts, nullptr);
}

class AudioDeviceTest : public ::testing::Test {
 protected:
  void TearDown() override { host::audio_select(host::AUDIO_NULL); }
};

TEST_F(AudioDeviceTest, FakeLocksWrapInTwoSpans) {
  host::audio_select(host::AUDIO_FAKE);
  host::audio_fake_reset();
  int err = 1;
  host::AudioDevice* d = host::audio_open(2, 44100, 1000, &err);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(err, host::AUDIO_OK);
  EXPECT_EQ(host::audio_buffer_bytes(d), 4000u);
  void *p1, *p2;
  uint32_t n1, n2;
  ASSERT_TRUE(host::audio_lock(d, 3600, 1000, &p1, &n1, &p2, &n2));
  EXPECT_EQ(n1, 400u);
  EXPECT_EQ(n2, 600u);
  EXPECT_EQ(p2, host::audio_fake()->buffer);
  EXPECT_EQ(host::audio_fake()->lastSpans, 2u);
  host::audio_unlock(d);
  ASSERT_TRUE(host::audio_lock(d, 0, 4000, &p1, &n1, &p2, &n2));
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(n2, 0u);
  EXPECT_FALSE(host::audio_lock(d, 4000, 4, &p1, &n1, &p2, &n2));
  EXPECT_FALSE(host::audio_lock(d, 0, 4004, &p1, &n1, &p2, &n2));
  // Scripted cursors and status.
  host::audio_fake()->play = 40;
  host::audio_fake()->write = 4080;  // wraps with the buffer
  uint32_t play, write;
  ASSERT_TRUE(host::audio_position(d, &play, &write));
  EXPECT_EQ(play, 40u);
  EXPECT_EQ(write, 80u);
  EXPECT_EQ(host::audio_status(d) & host::AUDIO_STATUS_PLAYING, 0u);
  host::audio_play(d);
  EXPECT_NE(host::audio_status(d) & host::AUDIO_STATUS_PLAYING, 0u);
  host::audio_close(d);
  EXPECT_EQ(host::audio_fake()->closeCount, 1);
  EXPECT_EQ(host::audio_fake()->buffer, nullptr);
}

TEST_F(AudioDeviceTest, FakeProbeAndOpenFailures) {
  host::audio_select(host::AUDIO_FAKE);
  host::audio_fake_reset();
  host::audio_fake()->probeResult = host::AUDIO_IN_USE;
  int ch, rate;
  EXPECT_EQ(host::audio_probe(&ch, &rate), host::AUDIO_IN_USE);
  int err = 0;
  EXPECT_EQ(host::audio_open(2, 44100, 100, &err), nullptr);
  EXPECT_EQ(err, host::AUDIO_IN_USE);
  EXPECT_EQ(host::audio_output_device_count(), 0);
  host::audio_fake()->probeResult = host::AUDIO_OK;
  EXPECT_EQ(host::audio_output_device_count(), 1);
  EXPECT_EQ(host::audio_open(0, 44100, 100, &err), nullptr);
  EXPECT_EQ(host::audio_open(2, 44100, 0, &err), nullptr);
}

TEST_F(AudioDeviceTest, NullDevicePlayCursorFollowsTheClock) {
  host::audio_select(host::AUDIO_NULL);
  int ch = 0, rate = 0;
  EXPECT_EQ(host::audio_probe(&ch, &rate), host::AUDIO_OK);
  EXPECT_EQ(ch, 2);
  int err;
  host::AudioDevice* d = host::audio_open(2, 44100, 22048, &err);
  ASSERT_NE(d, nullptr);
  uint32_t play, write;
  host::audio_position(d, &play, &write);
  EXPECT_EQ(play, 0u);  // not playing yet
  host::audio_play(d);
  nap(30);
  host::audio_position(d, &play, &write);
  EXPECT_GT(play, 0u);
  EXPECT_EQ(play % 4, 0u);
  EXPECT_EQ((write + 88192 - play) % 88192, 441u * 4);
  host::audio_close(d);
}

TEST_F(AudioDeviceTest, SdlDummyDriverPlaysFromTheRing) {
  host::audio_select(host::AUDIO_SDL);
  int ch = 0, rate = 0;
  if (host::audio_probe(&ch, &rate) != host::AUDIO_OK) GTEST_SKIP() << "no SDL audio here";
  EXPECT_GE(host::audio_output_device_count(), 1);
  int err;
  host::AudioDevice* d = host::audio_open(2, 44100, 22048, &err);
  ASSERT_NE(d, nullptr) << err;
  host::audio_play(d);
  uint32_t play = 0, write = 0;
  for (int i = 0; i < 100 && play == 0; ++i) {
    nap(10);
    host::audio_position(d, &play, &write);
  }
  EXPECT_GT(play, 0u);
  EXPECT_NE(write, play);
  host::audio_close(d);
}

TEST(AudioThreadTest, RunsAtItsCadenceAndStops) {
  std::atomic<int> runs{0};
  host::AudioThread* t = host::audio_thread_start([](void* u) { ++*static_cast<std::atomic<int>*>(u); }, &runs, 10);
  nap(105);
  host::audio_thread_stop(t);
  int n = runs.load();
  EXPECT_GE(n, 5);
  EXPECT_LE(n, 13);
  nap(20);
  EXPECT_EQ(runs.load(), n);
}

}  // namespace

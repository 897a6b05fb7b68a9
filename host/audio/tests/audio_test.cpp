/*
 * Exercises the host::audio_* calls against a scripted fake, the null device, SDL and a recorder
 * that writes a WAV file, then the periodic audio thread. Each device test selects its back-end or
 * its recording before it opens a device, and the fixture selects the null one again afterwards.
 * The fake is steered and inspected through audio_fake(), so its numbers are exact. The null, SDL
 * and thread tests run in real time and check bounds, while the recording is stepped by hand and
 * compared byte for byte.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "host/audio/audio.h"

namespace {

// ms must stay below 1000: the whole wait goes into the nanoseconds field, and nanosleep refuses
// 1000000000 or more there.
void nap(long ms) {
  timespec ts{0, ms * 1000000L};
  nanosleep(&ts, nullptr);
}

class AudioDeviceTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT or a skip too, so the next test does not inherit this one's
  // back-end.
  void TearDown() override { host::audio_select(host::AUDIO_NULL); }
};

TEST_F(AudioDeviceTest, FakeLocksWrapInTwoSpans) {
  host::audio_select(host::AUDIO_FAKE);
  host::audio_fake_reset();
  int err = 1;
  host::AudioDevice* d = host::audio_open(2, 44100, 1000, &err);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(err, host::AUDIO_OK);
  // 1000 frames of 2 channels at 2 bytes a sample.
  EXPECT_EQ(host::audio_buffer_bytes(d), 4000u);
  void *p1, *p2;
  uint32_t n1, n2;
  // 3600 + 1000 passes the end at 4000: 400 bytes fit before it and the other 600 start again at
  // the buffer's first byte.
  ASSERT_TRUE(host::audio_lock(d, 3600, 1000, &p1, &n1, &p2, &n2));
  EXPECT_EQ(n1, 400u);
  EXPECT_EQ(n2, 600u);
  EXPECT_EQ(p2, host::audio_fake()->buffer);
  EXPECT_EQ(host::audio_fake()->lastSpans, 2u);
  host::audio_unlock(d);
  ASSERT_TRUE(host::audio_lock(d, 0, 4000, &p1, &n1, &p2, &n2));
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(n2, 0u);
  // An offset equal to the size is refused, not wrapped to 0, and so is a length beyond the whole
  // buffer.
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
  // The fake's record outlives the device, so it can still be read after the close.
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
  // The scripted probe result also decides the open, which passes the same code on, and the device
  // count.
  EXPECT_EQ(host::audio_open(2, 44100, 100, &err), nullptr);
  EXPECT_EQ(err, host::AUDIO_IN_USE);
  EXPECT_EQ(host::audio_output_device_count(), 0);
  host::audio_fake()->probeResult = host::AUDIO_OK;
  EXPECT_EQ(host::audio_output_device_count(), 1);
  // With the probe at OK again, these fail for their arguments alone: no channels, then no frames.
  EXPECT_EQ(host::audio_open(0, 44100, 100, &err), nullptr);
  EXPECT_EQ(host::audio_open(2, 44100, 0, &err), nullptr);
}

TEST_F(AudioDeviceTest, NullDevicePlayCursorFollowsTheClock) {
  host::audio_select(host::AUDIO_NULL);
  int ch = 0, rate = 0;
  EXPECT_EQ(host::audio_probe(&ch, &rate), host::AUDIO_OK);
  EXPECT_EQ(ch, 2);
  int err;
  // 22048 frames of 4 bytes make the 88192 used as the modulus below. That is about half a second
  // of sound, so a nap of 30 ms ends well before the cursor wraps.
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
  // The write cursor leads by 441 frames, 10 ms at this rate. Adding the size first keeps the
  // unsigned difference right after a wrap: play 88000 and write 1572 give 1764, which is 441 * 4.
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
  // SDL moves the cursor from its own thread, so this polls for about a second at most and stops
  // at the first movement.
  for (int i = 0; i < 100 && play == 0; ++i) {
    nap(10);
    host::audio_position(d, &play, &write);
  }
  EXPECT_GT(play, 0u);
  // The write cursor is one callback's span ahead, and sdl_audio_open keeps that span below half
  // the ring, so the two do not meet.
  EXPECT_NE(write, play);
  host::audio_close(d);
}

// Built byte by byte, so the host's byte order and alignment do not matter: 10 0E 00 00 gives
// 0x0E10, or 3600. The caller makes sure that four bytes exist at the offset.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// A file that cannot be opened gives an empty vector, which the callers' size checks catch.
std::vector<uint8_t> readAll(const std::string& path) {
  std::vector<uint8_t> out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    // An int, so that a 0xFF byte stays distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
  }
  return out;
}

TEST_F(AudioDeviceTest, TheRecordingWritesWhatThePlayCursorPassesAsAWavFile) {
  const std::string path = ::testing::TempDir() + "record_test.wav";
  ASSERT_TRUE(host::audio_record_select(path.c_str()));
  int err = 1;
  host::AudioDevice* d = host::audio_open(2, 100, 1000, &err);  // 100 frames a second: 5 s are 500
  ASSERT_NE(d, nullptr);
  void *p1, *p2;
  uint32_t n1, n2;
  ASSERT_TRUE(host::audio_lock(d, 0, 4000, &p1, &n1, &p2, &n2));
  ASSERT_EQ(n1, 4000u);
  for (uint32_t i = 0; i < 4000; ++i) static_cast<uint8_t*>(p1)[i] = uint8_t(i / 4);  // frame k holds k mod 256
  host::audio_unlock(d);
  host::audio_record_advance(300);  // not playing yet: nothing is written
  EXPECT_EQ(host::audio_record_frames(), 0u);
  host::audio_play(d);
  host::audio_record_advance(900);
  host::audio_record_advance(300);  // wraps the ring: frames 900..999, then 0..199
  EXPECT_EQ(host::audio_record_frames(), 1200u);
  // The sizes are rewritten once five seconds have passed since the last time: the unfinished file holds
  // those of the first 900 frames.
  std::vector<uint8_t> partial = readAll(path);
  ASSERT_GE(partial.size(), 44u);
  // Offset 40 holds the data size. The 300 frames since the last rewrite are only 3 s, so it still
  // lags behind the 1200 counted.
  EXPECT_EQ(le32(partial, 40), 900u * 4);
  host::audio_record_advance(50);
  host::audio_close(d);
  host::audio_record_close();
  const std::vector<uint8_t> wav = readAll(path);
  ASSERT_EQ(wav.size(), 44u + 1250u * 4);
  EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
  EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 is 36, plus the data.
  EXPECT_EQ(le32(wav, 4), 36u + 1250u * 4);
  EXPECT_EQ(le32(wav, 24), 100u);
  EXPECT_EQ(le32(wav, 40), 1250u * 4);
  // Frames in the order the cursor passed them, from 300 (where it stood when play began).
  const uint32_t expectFrames[] = {300, 999, 0, 199, 200, 249};
  // File frame n is ring frame (300 + n) mod 1000: 699 gives 999, 700 gives 0 and 949 gives 249.
  // The bytes hold the frame number mod 256, so 999 is compared as 231.
  const uint32_t atFrames[] = {0, 699, 700, 899, 900, 949};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(wav[44 + atFrames[i] * 4], uint8_t(expectFrames[i])) << atFrames[i];
  std::remove(path.c_str());
}

TEST(AudioThreadTest, RunsAtItsCadenceAndStops) {
  std::atomic<int> runs{0};
  const auto began = std::chrono::steady_clock::now();
  // The thread takes a plain function pointer, so the lambda captures nothing and reaches the
  // counter through the user pointer. The counter is atomic because two threads use it.
  host::AudioThread* t = host::audio_thread_start([](void* u) { ++*static_cast<std::atomic<int>*>(u); }, &runs, 10);
  // A loaded machine may be slow to schedule the thread (and the nap): the test waits for five runs
  // rather than a fixed time, and the upper bound follows the time that passed, one run per 10 ms and a
  // few over for the catch-up after a late wake.
  const auto patience = began + std::chrono::seconds(10);
  do {
    nap(105);
  } while (runs.load() < 5 && std::chrono::steady_clock::now() < patience);
  host::audio_thread_stop(t);
  // Measured after the stop, so that each counted run lies within the elapsed time. For 105 ms the
  // bound is 10 + 3 runs.
  const long elapsedMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - began).count());
  int n = runs.load();
  EXPECT_GE(n, 5);
  EXPECT_LE(n, elapsedMs / 10 + 3) << elapsedMs << " ms";
  // Two periods long: a thread still running would show up in the count.
  nap(20);
  EXPECT_EQ(runs.load(), n);
}

}  // namespace

#include <cstring>
#include <ctime>

#include "audio/lib/tests/sound_fixture.h"

namespace {

constexpr uint32_t kFrameBytes = 4;

class OutputTest : public SoundTest {
 protected:
  host::FakeAudio* fake() { return host::audio_fake(); }
  // One pass with the write cursor at a frame.
  void Pass(uint32_t writeFrame, uint32_t nowMs) {
    fake()->write = writeFrame * kFrameBytes;
    SND_lock();
    snd::output_pass(nowMs);
    SND_unlock();
  }
};

TEST_F(OutputTest, BufferIsHalfASecondInWholeSixteens) {
  Start();
  snd::OutputInfo info = snd::output_info();
  EXPECT_EQ(info.bufferFrames, 22048u);
  EXPECT_EQ(fake()->bufferBytes, 88192u);
  EXPECT_EQ(fake()->playCount, 1);
  EXPECT_EQ(info.baseLead, 30.0f);
  EXPECT_EQ(info.adaptiveLead, 15.0f);
}

TEST_F(OutputTest, WritesAheadOfTheWriteCursorAndWrapsInTwoPieces) {
  Start();
  int slot = Bank({pcmSample(std::vector<int16_t>(44100, 1000), 0, true)});
  ASSERT_GE(SND_playsample(slot, 0, nullptr), 0);
  // Lead 45 ms: 1984 frames at 44.1 kHz.
  Pass(8000, 0);
  EXPECT_EQ(snd::output_info().lastWritten, 9984u);
  EXPECT_EQ(fake()->lockCount, 2);  // the clearing lock at open, then one piece
  Pass(18000, 10);
  EXPECT_EQ(snd::output_info().lastWritten, 19984u);
  int locks = fake()->lockCount;
  std::memset(fake()->buffer, 0, fake()->bufferBytes);
  Pass(21000, 20);  // target 22984 wraps to 928
  EXPECT_EQ(snd::output_info().lastWritten, 928u);
  EXPECT_EQ(fake()->lockCount, locks + 2);
  EXPECT_EQ(fake()->lastLockOffset, 0u);
  EXPECT_EQ(fake()->lastLockBytes, 928u * kFrameBytes);
  // Both pieces hold sound: the end of the buffer and its start.
  const int16_t* pcm = reinterpret_cast<const int16_t*>(fake()->buffer);
  EXPECT_EQ(pcm[2 * 19983], 0);
  EXPECT_NE(pcm[2 * 19984], 0);
  EXPECT_NE(pcm[2 * 22047], 0);
  EXPECT_NE(pcm[2 * 927], 0);
  EXPECT_EQ(pcm[2 * 928], 0);
  // A target behind what was written (the cursor stepped back) writes nothing.
  locks = fake()->lockCount;
  Pass(20000, 30);
  EXPECT_EQ(fake()->lockCount, locks);
}

TEST_F(OutputTest, LeadAdjustmentMovesTheTarget) {
  SND_CONFIG c;
  SND_getconfig(&c);
  c.leadAdjust = 1;
  SND_setconfig(&c);
  Start();
  Pass(1000, 0);
  // 30 + 20 + 15 = 65 ms ahead: 2866 frames, rounded down to 16.
  EXPECT_EQ(snd::output_info().lastWritten, (1000u + 2866u) & ~15u);
}

TEST_F(OutputTest, LatePassesAdaptTheLeadButALongStallDoesNot) {
  struct Case {
    uint32_t late;
    float lead;
  } cases[] = {{10, 15.0f}, {50, 50.0f}, {250, 200.0f}, {400, 15.0f}};
  for (const Case& k : cases) {
    SND_shutdown();
    ResetConfig();
    host::audio_fake_reset();
    Start();
    uint32_t t = 0, w = 0;
    for (int i = 0; i < 20; ++i) {
      Pass(w, t);
      t += 10;
      w = (w + 441) % 22048;
    }
    Pass(w, t - 10 + k.late);
    EXPECT_EQ(snd::output_info().adaptiveLead, k.lead) << "late " << k.late;
    EXPECT_LE(snd::output_info().largestInterval, k.late > 300 ? 10u : k.late) << "late " << k.late;
  }
}

TEST_F(OutputTest, FrozenWriteCursorReopensTheDevice) {
  Start();
  // The first pass sees the cursor; 100 more in which it does not move.
  for (int i = 0; i < 100; ++i) Pass(5000, uint32_t(i * 10));
  EXPECT_EQ(fake()->openCount, 1);
  Pass(5000, 1000);
  EXPECT_EQ(fake()->openCount, 2);
  EXPECT_EQ(fake()->closeCount, 1);
  EXPECT_TRUE(snd::output_info().open);
  EXPECT_EQ(snd::output_info().lastWritten, 0u);
  // Sound goes on into the new buffer.
  Pass(6000, 1010);
  EXPECT_EQ(snd::output_info().lastWritten, 7984u);
}

TEST_F(OutputTest, LostOrStoppedBuffersAreRecoveredWithoutMixing) {
  Start();
  int locks = fake()->lockCount;
  fake()->status = host::AUDIO_STATUS_LOST | host::AUDIO_STATUS_PLAYING;
  Pass(1000, 0);
  EXPECT_EQ(fake()->restoreCount, 1);
  EXPECT_EQ(fake()->lockCount, locks);
  fake()->status = 0;
  Pass(1000, 10);
  EXPECT_EQ(fake()->playCount, 2);
  EXPECT_EQ(fake()->lockCount, locks);
  Pass(1000, 20);
  EXPECT_EQ(fake()->lockCount, locks + 1);
}

TEST_F(OutputTest, LatencyCountsFromThePlayCursor) {
  Start();
  Pass(1000, 0);
  fake()->play = 500 * kFrameBytes;
  EXPECT_EQ(SND_outputlatency(), int((2976u - 500u) * 1000u / 44100u));
}

TEST_F(OutputTest, TheMixerThreadWritesOnItsOwn) {
  snd::output_setmanual(false);
  Start();
  // The fake's cursors are shared with the thread: move them under the library lock, as a device would
  // be read under it.
  // Up to ten seconds: on a loaded machine the thread may wait long for its turn.
  int locks = 0;
  for (int i = 0; i < 2000 && locks < 4; ++i) {
    SND_lock();
    fake()->write = (fake()->write + 441 * kFrameBytes) % (22048 * kFrameBytes);
    locks = fake()->lockCount;
    SND_unlock();
    struct timespec ts{0, 5000000};
    nanosleep(&ts, nullptr);
  }
  EXPECT_GE(locks, 3);
  SND_shutdown();
  snd::output_setmanual(true);
}

}  // namespace

/*
 * Builds a small movie in memory, its sound chunks laid between its video frames, and checks when
 * that sound is wired to the game audio. A movie has audio only while the game audio is up: not
 * before Audio::Init, not after Audio::Shutdown, and not when the AUDIO setting is 0. In the
 * started case the test itself drives the service, the mixer pass and the fake device's play
 * cursor until the output buffer holds a nonzero byte.
 */
#include "audio/game/interface.h"
#include "audio/game/tests/audio_fixture.h"
#include "audio/lib/output.h"
#include "audio/lib/snd.h"
#include "testkit/jvx_writer.h"
#include "testkit/sound_writer.h"
#include "video/movie.h"
#include "video/tests/feed.h"

namespace audiotest {
namespace {

// A JVX movie of 25 frames of 16 x 16 with a second of 22.05 kHz sound laid between its frames.
std::vector<uint8_t> movieWithSound() {
  const std::vector<uint8_t> stream =
      testkit::writeStreamFile({testkit::pcmStreamSection(22050, 1, 22050, 882, 1000)});
  std::vector<std::vector<uint8_t>> sound;
  // The size at offset 4 covers the whole chunk, its eight header bytes included, so it both ends
  // the copy and leads to the next chunk.
  for (size_t at = 0; at + 8 <= stream.size();) {
    uint32_t size = 0;
    std::memcpy(&size, stream.data() + at + 4, 4);
    sound.emplace_back(stream.begin() + long(at), stream.begin() + long(at + size));
    at += size;
  }
  std::vector<uint8_t> file;
  const std::vector<uint8_t> key = testkit::jvx_encode_key(testkit::JvxImage::pattern(16, 16, 0), 4);
  size_t next = 0;
  for (int i = 0; i < 25; ++i) {
    testkit::movie_append(file, key);
    // Two chunks follow frame 0, one follows each later frame, and frame 24 takes whatever is
    // left, so the sound stays a chunk ahead and none is lost.
    for (size_t upTo = i == 0 ? 2 : i == 24 ? sound.size() : next + 1; next < upTo && next < sound.size(); ++next)
      testkit::movie_append(file, sound[next]);
  }
  return file;
}

class MovieAudioTest : public AudioTest {
 protected:
  videotest::HookScope hooks_;
  std::vector<uint8_t> file_ = movieWithSound();
};

TEST_F(MovieAudioTest, MoviesPlayTheirSoundThroughTheGameAudioOnceItHasStarted) {
  {
    AV::Movie before(file_.data(), 256 * 1024, int32_t(file_.size()), false);
    ASSERT_NE(before.Start(1, 33), nullptr);
    EXPECT_FALSE(before.HasAudio()) << "no sound before the audio starts";
  }
  Audio::Init();
  {
    AV::Movie movie(file_.data(), 256 * 1024, int32_t(file_.size()), false);
    FRAME* first = movie.Start(1, 33);
    ASSERT_NE(first, nullptr);
    movie.ReleaseFrame(first);
    EXPECT_TRUE(movie.HasAudio());
    EXPECT_TRUE(movie.AudioSync());
    movie.SetVolume(127);
    // The stream reads its chunks and plays them: the mixer's passes hear it.
    host::FakeAudio* device = host::audio_fake();
    bool heard = false;
    for (int i = 0; i < 40 && !heard; ++i) {
      SND_service();
      SND_lock();
      snd::output_pass(uint32_t(i * 20));
      SND_unlock();
      // 3528 bytes are 882 stereo frames of 16 bits, the same 20 ms by which the pass time grows.
      // The divisor 1 avoids a modulo by zero while the device has no buffer.
      device->play = (device->play + 3528) % (device->bufferBytes ? device->bufferBytes : 1);
      for (uint32_t b = 0; device->buffer && b < device->bufferBytes && !heard; ++b) heard = device->buffer[b] != 0;
    }
    EXPECT_TRUE(heard) << "the movie's sound reached the output";
    movie.IsFrameDue();
    movie.Pause();
    movie.Resume();
  }
  Audio::Shutdown();
  AV::Movie after(file_.data(), 256 * 1024, int32_t(file_.size()), false);
  ASSERT_NE(after.Start(1, 33), nullptr);
  EXPECT_FALSE(after.HasAudio()) << "the hooks go with the audio";
}

TEST_F(MovieAudioTest, WithAudioOffMoviesAreSilent) {
  Mirelin::Instance().SetInt("AUDIO", 0);
  Audio::Init();
  AV::Movie movie(file_.data(), 256 * 1024, int32_t(file_.size()), false);
  ASSERT_NE(movie.Start(1, 33), nullptr);
  EXPECT_FALSE(movie.HasAudio());
  EXPECT_FALSE(movie.AudioSync());
}

}  // namespace
}  // namespace audiotest

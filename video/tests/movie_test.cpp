#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/os/clock.h"
#include "platform/file/asyncfile.h"
#include "platform/file/filesys.h"
#include "testkit/jvx_writer.h"
#include "video/movie.h"
#include "video/tests/feed.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testkit::JvxImage;

uint64_t g_nowMs = 100000;
uint64_t fakeClock() { return g_nowMs * 1000000ull; }

// Sound side: a stream whose heard position the test sets; it takes the audio chunks given to it.
struct FakeAudio {
  bool started = true;
  bool opens = true;
  STRM_READER* reader = nullptr;
  bool playing = false;
  bool known = true;
  uint32_t heard = 0;
  int pitch = -1;
  float volume = -1;
  int closed = 0;
  int chunks = 0;
};
FakeAudio* g_audio = nullptr;

const AV::MovieAudioHooks kAudio = {
    [] { return g_audio->started; },
    [](STRM_READER* r) -> void* {
      g_audio->reader = r;
      return g_audio->opens ? g_audio : nullptr;
    },
    [](void*) { g_audio->playing = true; },
    [](void*, uint32_t* ms) {
      // The fake consumes its chunks whenever it is asked where it is.
      while (STRM_PACKET* p = STRM_getpacket(g_audio->reader)) {
        ++g_audio->chunks;
        STRM_releasepacket(g_audio->reader, p);
      }
      *ms = g_audio->heard;
      return g_audio->known;
    },
    [](void*, int s) { g_audio->pitch = s; },
    [](void*, float v) { g_audio->volume = v; },
    [](void*) { g_audio->closed++; },
};

// A JVX movie of `frames` frames of 32 x 32 at 25 per second, a key frame every 5, with an audio chunk
// and an unknown chunk after every frame.
Bytes jvxMovie(int frames, bool withAudio = true) {
  Bytes file;
  JvxImage prev;
  for (int i = 0; i < frames; ++i) {
    JvxImage im = JvxImage::pattern(32, 32, i);
    Bytes chunk = i % 5 == 0 ? testkit::jvx_encode_key(im, 4) : testkit::jvx_encode_predicted('m', im, prev, 4);
    prev = im;
    testkit::movie_append(file, chunk);
    if (withAudio) testkit::movie_append(file, testkit::movie_chunk("SCDl", Bytes(100, uint8_t(i))));
    testkit::movie_append(file, testkit::movie_chunk("XTRA", Bytes(7, 0)));
  }
  return file;
}

class MovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nowMs = 100000;
    host::set_clock_source(fakeClock);
    g_audio = &audio_;
    AV::MOVIE_setaudiohooks(&kAudio);
  }
  void TearDown() override {
    host::set_clock_source(nullptr);
    AV::MOVIE_setaudiohooks(nullptr);
    g_audio = nullptr;
  }
  AV::Movie* open(const Bytes& file, bool noAudio = false, uint32_t buffer = 64 * 1024) {
    return new AV::Movie(file.data(), buffer, int32_t(file.size()), noAudio);
  }
  videotest::HookScope hooks_;
  FakeAudio audio_;
};

TEST_F(MovieTest, PlaysAJvxMovieToTheEnd) {
  const Bytes file = jvxMovie(12);
  AV::Movie* m = open(file);
  ASSERT_FALSE(m->IsEmpty());
  FRAME* f = m->Start(1, 33);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->width, 32);
  EXPECT_FLOAT_EQ(m->FrameRate(), 25.0f);
  EXPECT_TRUE(audio_.playing);
  EXPECT_EQ(audio_.pitch, 4096);
  m->ReleaseFrame(f);
  int shown = 1;
  for (int step = 0; step < 100; ++step) {
    g_nowMs += 10;
    if (!m->IsFrameDue()) continue;
    FRAME* g = m->FetchFrame(m->DueFrame());
    if (!g) break;
    ++shown;
    m->ReleaseFrame(g);
  }
  EXPECT_EQ(shown, 12) << "every frame shown once, in time";
  EXPECT_EQ(m->FramesRead(), 12);
  EXPECT_GT(audio_.chunks, 0) << "the audio chunks went to the sound side";
  delete m;
  EXPECT_EQ(audio_.closed, 1);
}

TEST_F(MovieTest, DueFrameFollowsTheClock) {
  const Bytes file = jvxMovie(40, false);
  AV::Movie* m = open(file, true);
  FRAME* first = m->Start(1, 33);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(m->HasAudio());
  m->ReleaseFrame(first);
  // Catch up to 25 frames read, releasing each frame.
  for (int i = 1; i < 25; ++i) m->ReleaseFrame(m->FetchFrame(float(i)));
  ASSERT_EQ(m->FramesRead(), 25);
  g_nowMs += 1000;
  EXPECT_TRUE(m->IsFrameDue()) << "25.825 is past 25 frames read";
  EXPECT_NEAR(m->DueFrame(), 25.825f, 1e-4);
  EXPECT_EQ(m->MovieTime(), 1000);

  // Paused, the clock stands; resumed, it goes on from where it stood.
  m->Pause();
  g_nowMs += 500;
  m->IsFrameDue();
  EXPECT_EQ(m->MovieTime(), 1000);
  m->Resume();
  g_nowMs += 20;
  m->IsFrameDue();
  EXPECT_EQ(m->MovieTime(), 1020);
  m->SetSpeed(8192);  // twice as fast
  g_nowMs += 100;
  m->IsFrameDue();
  EXPECT_EQ(m->MovieTime(), 1220);
  m->SetSpeed(1 << 20);  // clamped to four times
  g_nowMs += 10;
  m->IsFrameDue();
  EXPECT_EQ(m->MovieTime(), 1260);
  delete m;
}

TEST_F(MovieTest, ClockJumpsToAudioRunningAhead) {
  const Bytes file = jvxMovie(10);
  AV::Movie* m = open(file);
  FRAME* first = m->Start(1, 33);
  ASSERT_NE(first, nullptr);
  m->ReleaseFrame(first);
  ASSERT_TRUE(m->AudioSync());
  m->SetVolume(127);
  EXPECT_FLOAT_EQ(audio_.volume, 1.0f);
  m->SetVolume(-5);
  EXPECT_FLOAT_EQ(audio_.volume, 0.0f) << "a negative volume is silence, not a huge gain";

  // The audio runs 40 ms ahead, frame after frame: the drift builds up until it passes 264, then the
  // movie time jumps forward by an eighth of it and the drift starts again.
  int jumps = 0;
  int32_t lastTime = 0;
  for (int step = 1; step <= 30; ++step) {
    g_nowMs += 10;
    audio_.heard = uint32_t(lastTime + 10 + 40);
    m->IsFrameDue();
    const int32_t t = m->MovieTime();
    if (t - lastTime > 10) {
      ++jumps;
      EXPECT_EQ(m->Drift(), 0);
      EXPECT_GE(t - lastTime, 10 + 33);
    } else {
      EXPECT_LE(m->Drift(), 264);
    }
    lastTime = t;
  }
  EXPECT_GE(jumps, 1);
  // Audio that does not move on is not followed.
  const int32_t drift = m->Drift();
  g_nowMs += 10;
  m->IsFrameDue();
  EXPECT_EQ(m->Drift(), drift);
  delete m;
}

TEST_F(MovieTest, WithoutSoundTheAudioChunksAreDropped) {
  const Bytes file = jvxMovie(8);
  for (int variant = 0; variant < 3; ++variant) {
    audio_ = FakeAudio{};
    if (variant == 1) audio_.started = false;  // no sound library
    if (variant == 2) audio_.opens = false;    // the stream does not open
    // A buffer far smaller than the file: undrained audio chunks would stall it.
    AV::Movie* m = open(file, variant == 0, 8 * 1024);
    ASSERT_FALSE(m->IsEmpty());
    FRAME* f = m->Start(1, 33);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(m->HasAudio());
    EXPECT_FALSE(m->AudioSync());
    m->ReleaseFrame(f);
    int shown = 1;
    for (int i = 1; i < 20; ++i) {
      FRAME* g = m->FetchFrame(float(i));
      if (!g) break;
      ++shown;
      m->ReleaseFrame(g);
    }
    EXPECT_EQ(shown, 8) << variant;
    EXPECT_EQ(audio_.chunks, 0);
    delete m;
  }
}

TEST_F(MovieTest, FirstVideoChunkDecidesTheCodec) {
  // A VP6 frame chunk before any header: no codec, no frames.
  Bytes noHeader;
  testkit::movie_append(noHeader, testkit::movie_chunk("MV0K", Bytes(20, 1)));
  testkit::movie_append(noHeader, testkit::jvx_encode_key(JvxImage(16, 16), 4));
  AV::Movie* m = open(noHeader);
  EXPECT_EQ(m->Start(1, 33), nullptr);
  EXPECT_EQ(m->FetchFrame(1.0f), nullptr);
  EXPECT_FALSE(m->IsFrameDue());
  delete m;

  // Without allocation hooks the movie stays empty and cannot start.
  AV_setallochooks(nullptr, nullptr, 0);
  const Bytes file = jvxMovie(2);
  m = open(file);
  EXPECT_TRUE(m->IsEmpty());
  EXPECT_EQ(m->Start(1, 33), nullptr);
  delete m;
  AV_setallochooks(videotest::testAlloc, videotest::testFree, 0);

  // A buffer too small for the stream: empty.
  m = open(file, false, 1024);
  EXPECT_TRUE(m->IsEmpty());
  delete m;
}

TEST_F(MovieTest, DamagedFilesEndCleanly) {
  Bytes file = jvxMovie(6);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes cut(file.begin(), file.begin() + long(file.size() * 2 / 3));
  Bytes huge = file;
  Bytes bigChunk = testkit::movie_chunk("MV0F", Bytes(4, 0));
  const uint32_t lie = 0x00F00000;  // far past the file
  memcpy(&bigChunk[4], &lie, 4);
  huge.insert(huge.begin() + long(file.size() / 2), bigChunk.begin(), bigChunk.end());
  Bytes garbage(3000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 131 + 7);
  Bytes tail = file;
  tail.insert(tail.end(), garbage.begin(), garbage.end());
  for (const Case& c : {Case{"cut", cut}, Case{"size past the end", huge}, Case{"garbage tail", tail},
                        Case{"garbage", garbage}}) {
    AV::Movie* m = open(c.bytes);
    FRAME* f = m->Start(1, 33);
    int shown = f ? 1 : 0;
    if (f) m->ReleaseFrame(f);
    for (int i = 1; i < 40 && f; ++i) {
      f = m->FetchFrame(float(i));
      if (f) {
        ++shown;
        m->ReleaseFrame(f);
      }
    }
    EXPECT_LE(shown, 6) << c.what;
    delete m;
  }
}

TEST_F(MovieTest, StreamsFromAFile) {
  const char* base = getenv("ZEVO_TEST_TMP");
  std::string dir = std::string(base && base[0] ? base : "/tmp");
  std::string path = dir + "/movie_test_" + std::to_string(getpid()) + ".jvx";
  const Bytes file = jvxMovie(15);
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  ASSERT_TRUE(FILESYS_init(0, 0, 0));
  {
    AV::Movie early(path.c_str(), 16 * 1024, AV::MOVIE_LOAD_FILE, false);
    EXPECT_EQ(early.Start(1, 33), nullptr) << "nothing to load with before the loader starts";
  }
  ASYNCFILE_init(4, 0);
  // Streamed through a buffer smaller than the file, and loaded whole first.
  for (int32_t mode : {AV::MOVIE_STREAM_FILE, AV::MOVIE_LOAD_FILE}) {
    AV::Movie m(path.c_str(), 16 * 1024, mode, false);
    FRAME* f = m.Start(1, 33);
    ASSERT_NE(f, nullptr);
    m.ReleaseFrame(f);
    int shown = 1;
    for (int i = 1; i < 30; ++i) {
      FRAME* g = m.FetchFrame(float(i));
      if (!g) {
        EXPECT_EQ(m.SubtitleFrame(), i) << "after the end subtitles follow the due frame";
        break;
      }
      EXPECT_EQ(m.SubtitleFrame(), i + 1);
      ++shown;
      m.ReleaseFrame(g);
    }
    EXPECT_EQ(shown, 15) << mode;
  }
  {
    AV::Movie missing((path + ".none").c_str(), 16 * 1024, AV::MOVIE_STREAM_FILE, false);
    EXPECT_EQ(missing.Start(1, 33), nullptr);
  }
  ASYNCFILE_shutdown();
  FILESYS_shutdown();
  std::remove(path.c_str());
}

}  // namespace

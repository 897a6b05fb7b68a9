#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "audio/lib/tests/sound_fixture.h"
#include "platform/file/filesys.h"
#include "platform/file/stream.h"

namespace {

using testkit::pcmStreamSection;
using testkit::writeStreamFile;

constexpr int32_t kEndTag = 0x6C454353;  // "SCEl"

class StreamTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    Start();
    streamer_.assign(STRM_memsize(6, 1, 1) + 65536, 0);
    reader_ = STRM_create(6, 1, 1, streamer_.data(), streamer_.size());
    ASSERT_NE(reader_, nullptr);
    channelMemory_.assign(4096, 0);
    channel_ = SND_openexternalstream(reader_, nullptr, 3, 16, channelMemory_.data(), uint32_t(channelMemory_.size()));
    ASSERT_GE(channel_, 0);
  }
  void TearDown() override {
    SND_closestream(channel_);
    STRM_destroy(reader_);
    SoundTest::TearDown();
  }

  // Queues a file as a request fed through the external stream.
  int Queue(const std::vector<uint8_t>& file, int prebuffer = 0) {
    files_.push_back(file);
    int handle = SND_streamdata(channel_, prebuffer, 0);
    STRM_addmemory(reader_, files_.back().data(), uint32_t(files_.back().size()), kEndTag);
    return handle;
  }

  // The master handle of the stream's voice, or -1.
  int StreamVoice() {
    const snd::State& s = snd::state();
    for (int i = 0; i < s.voiceCount; ++i)
      if (s.voices[i].inUse == 1 && s.voices[i].priority == 101 && s.voices[i].master < 0) return s.voices[i].handle;
    return -1;
  }

  // Services and mixes in steps of 64 frames; the left output's samples.
  std::vector<int16_t> Pump(int frames, std::vector<int>* voices = nullptr) {
    std::vector<int16_t> left;
    for (int done = 0; done < frames; done += 64) {
      SND_service();
      auto out = Render(64);
      for (size_t k = 0; k < out.size(); k += 2) left.push_back(out[k]);
      if (voices) voices->push_back(StreamVoice());
    }
    return left;
  }

  std::vector<uint8_t> streamer_, channelMemory_;
  std::vector<std::vector<uint8_t>> files_;
  STRM_READER* reader_ = nullptr;
  int channel_ = -1;
};

// Index of the first non-zero sample, and whether every sample from there for `count` is non-zero.
bool Continuous(const std::vector<int16_t>& s, size_t count) {
  size_t first = 0;
  while (first < s.size() && s[first] == 0) ++first;
  if (first + count > s.size()) return false;
  for (size_t k = first; k < first + count; ++k)
    if (s[k] == 0) return false;
  return true;
}

TEST_F(StreamTest, SameFormatFilesPlayBackToBackOnOneVoice) {
  int a = Queue(writeStreamFile({pcmStreamSection(44100, 1, 1000, 250, 1000)}));
  int b = Queue(writeStreamFile({pcmStreamSection(44100, 1, 1000, 250, 2000)}));
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  std::vector<int> voices;
  auto left = Pump(512, &voices);
  SND_BUFFERSTATE st;
  SND_streambufferstate(a, &st);
  EXPECT_EQ(st.state, 2);
  EXPECT_GT(st.played, 0);
  EXPECT_EQ(st.played + st.remaining, 1000 * 1000 / 44100);
  SND_streambufferstate(b, &st);
  EXPECT_EQ(st.state, 1);
  auto rest = Pump(2112, &voices);
  left.insert(left.end(), rest.begin(), rest.end());
  EXPECT_TRUE(Continuous(left, 2000));
  int first = -1;
  for (int v : voices)
    if (v >= 0) {
      if (first < 0) first = v;
      EXPECT_EQ(v, first);  // never restarted
    }
  EXPECT_NE(first, -1);
  SND_streambufferstate(a, &st);
  EXPECT_EQ(st.state, 3);
  EXPECT_EQ(st.played + st.remaining + st.queued, 0);
  SND_STREAMSTATUS status;
  SND_streamstatus(channel_, &status);
  EXPECT_EQ(status.active, 0);
}

TEST_F(StreamTest, ANewRateWaitsForTheDrainThenRestartsTheVoice) {
  Queue(writeStreamFile({pcmStreamSection(44100, 1, 1000, 250, 1000)}));
  int b = Queue(writeStreamFile({pcmStreamSection(22050, 1, 500, 250, 3000)}));
  std::vector<int> voices;
  auto left = Pump(640, &voices);
  SND_BUFFERSTATE st;
  SND_streambufferstate(b, &st);
  EXPECT_EQ(st.state, 0);  // waiting: its data is not queued behind the other format
  Pump(2600, &voices);
  std::vector<int> distinct;
  for (int v : voices)
    if (v >= 0 && (distinct.empty() || distinct.back() != v)) distinct.push_back(v);
  EXPECT_EQ(distinct.size(), 2u);
  // The first file played whole before the restart: 1000 frames of its value.
  int ofFirst = 0;
  for (int16_t x : left) ofFirst += x != 0;
  EXPECT_GE(ofFirst, 500);
  SND_streambufferstate(b, &st);
  EXPECT_EQ(st.state, 3);
}

TEST_F(StreamTest, EmptyAndDamagedBlocksAreDroppedWithoutStoppingTheStream) {
  testkit::StreamSection s = pcmStreamSection(44100, 1, 600, 200, 1500);
  s.blocks.insert(s.blocks.begin() + 1, testkit::StreamBlock{0, {}});                  // no frames
  s.blocks.insert(s.blocks.begin() + 2, testkit::StreamBlock{5, {{1, 2}}});             // fine, 5 frames of 1 byte
  auto file = writeStreamFile({s});
  // Corrupt the offset of the third data block so it points past its chunk.
  size_t at = 0;
  int data = 0;
  while (at + 8 <= file.size()) {
    uint32_t size;
    std::memcpy(&size, &file[at + 4], 4);
    if (std::memcmp(&file[at], "SCDl", 4) == 0 && ++data == 3) file[at + 12] = 0x7F;
    at += size;
  }
  int h = Queue(file);
  auto left = Pump(1200);
  int nonzero = 0;
  for (int16_t x : left) nonzero += x != 0;
  EXPECT_GE(nonzero, 590);
  SND_BUFFERSTATE st;
  SND_streambufferstate(h, &st);
  EXPECT_EQ(st.state, 3);
}

TEST_F(StreamTest, VolumeRampsAndImmediateSets) {
  Queue(writeStreamFile({pcmStreamSection(44100, 1, 44100, 441, 8000)}));
  Pump(640);
  EXPECT_EQ(SND_streamgetvolume(channel_), 127);
  EXPECT_EQ(SND_streamvolume(channel_, 0, 64), 0);
  EXPECT_EQ(SND_streamgetvolume(channel_), 64);
  // A 200 ms ramp to 0, replaced half way by a ramp back up.
  SND_streamvolume(channel_, 200, 0);
  Pump(4410);
  int mid = SND_streamgetvolume(channel_);
  EXPECT_GT(mid, 10);
  EXPECT_LT(mid, 54);
  SND_streamvolume(channel_, 100, 127);
  Pump(8820);
  EXPECT_EQ(SND_streamgetvolume(channel_), 127);
  EXPECT_EQ(SND_streamvolume(channel_ + 1, 0, 1), SND_ERR_HANDLE);
}

TEST_F(StreamTest, RequestsRunOutAndHeldPrebuffersWait) {
  auto file = writeStreamFile({pcmStreamSection(44100, 1, 300, 100, 500)});
  int a = Queue(file, -1);  // held until its prebuffer changes
  Queue(file);
  Queue(file);
  EXPECT_EQ(SND_streamdata(channel_, 0, 0), SND_ERR_NOROOM);
  auto left = Pump(640);
  for (int16_t x : left) ASSERT_EQ(x, 0);
  SND_BUFFERSTATE st;
  SND_streambufferstate(a, &st);
  EXPECT_EQ(st.state, 0);
  EXPECT_EQ(SND_setstreamprebuffer(a, 0), 0);
  left = Pump(1280);
  EXPECT_TRUE(Continuous(left, 900));
  EXPECT_EQ(SND_stopstream(channel_), 0);
  SND_streambufferstate(a, &st);
  EXPECT_EQ(st.state, 3);
}

TEST_F(StreamTest, NotStartedAndBadChannels) {
  EXPECT_EQ(SND_streamfile(31, 0, "x", 0), SND_ERR_HANDLE);
  EXPECT_EQ(SND_streamfile(channel_, 0, "", 0), SND_ERR_GENERAL);
  EXPECT_GT(SND_streammemory(3, 45), 0);
}

// Stream channels that read where they are served (a recording): the pass after a request plays it, and
// every pass finds the next block, with no time ever given to the file system's thread.
class SynchronousStreamTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    const char* base = getenv("ZEVO_TEST_TMP");
    std::string t = std::string(base && base[0] ? base : "/tmp");
    mkdir(t.c_str(), 0755);
    t += "/syncstreamXXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
    ASSERT_TRUE(FILESYS_init(0, 0, 0));
    Start();
    snd::stream_setsynchronousreads(true);
    memory_.assign(size_t(SND_streammemory(3, 16)) + 16384, 0);
    channel_ = SND_openstream(nullptr, 3, 16, memory_.data(), uint32_t(memory_.size()));
    ASSERT_GE(channel_, 0);
  }
  void TearDown() override {
    snd::stream_setsynchronousreads(false);
    if (channel_ >= 0) SND_closestream(channel_);
    SoundTest::TearDown();
    FILESYS_shutdown();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Put(const std::vector<uint8_t>& file) {
    const std::string path = dir_ + "/speech.str";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return path;
  }

  std::string dir_;
  std::vector<uint8_t> memory_;
  int channel_ = -1;
};

TEST_F(SynchronousStreamTest, AFileStreamPlaysFromTheFirstPassWithoutAGap) {
  // Longer than the stream's ring, so it is read in pieces while it plays.
  const std::string path = Put(writeStreamFile({pcmStreamSection(44100, 1, 30000, 250, 1000)}));
  ASSERT_GE(SND_streamfile(channel_, 0, path.c_str(), 0), 0);
  SND_service();  // the header starts the voice; a header ends a round
  std::vector<int16_t> left;
  for (int done = 0; done < 28000; done += 64) {
    SND_service();
    auto out = Render(64);
    for (size_t k = 0; k < out.size(); k += 2) left.push_back(out[k]);
  }
  size_t first = 0;
  while (first < left.size() && left[first] == 0) ++first;
  EXPECT_LT(first, 64u) << "the first pass played silence";
  for (size_t k = first; k < left.size(); ++k) ASSERT_NE(left[k], 0) << "a gap at frame " << k;
}

}  // namespace

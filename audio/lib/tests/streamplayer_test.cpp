#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "audio/lib/module_internal.h"
#include "audio/lib/tests/sound_fixture.h"
#include "audio/lib/voks.h"
#include "platform/core/sys.h"
#include "platform/file/filesys.h"
#include "platform/file/stream.h"
#include "testkit/module_writer.h"

namespace {

using testkit::callFn;
using testkit::moveWord;
using testkit::putWord;

struct MallocHost : AllocatorInterface {
  void* Alloc(uint32_t size, const AllocHint*) override { return std::malloc(size); }
  void Free(void* p, int) override { std::free(p); }
  int AddRef() override { return 1; }
  int Release() override { return 0; }
};

void* placeInImage(void* image, uint32_t, uint32_t) { return image; }

constexpr uint32_t kBase = 64;  // where the module's sections start in its file

// Patches whose events carry {request, choice}; the choices are: 0 kind 2 at priority 5, 1 kind 2 at
// priority 6, 2 kind 1 at priority 5, each with its intro and loop sections in the module's file.
class StreamPlayerTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    heap_.assign(1 << 20, 0);
    const char* base = getenv("ZEVO_TEST_TMP");
    std::string t = std::string(base && base[0] ? base : "/tmp");
    mkdir(t.c_str(), 0755);
    t += "/playersXXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
    ASSERT_TRUE(FILESYS_init(0, 0, 0));
    ASSERT_EQ(VOKS_sethost(&host_), 0);
    ASSERT_EQ(VOKS_init(), 0);
    registry_ = testkit::writeVoksModule(7, {}, {{1, "play"}}, {});
    ASSERT_EQ(VOKS_registermodule(registry_.data(), uint32_t(registry_.size())), 0);
    VOKS_DESC play{"play", 7, 1};
    ASSERT_EQ(VOKS_findevent(&play_, &play), 0);
    Start();

    // The file: padding, then the intro (300 frames) and the loop section (4000 frames, long enough that
    // the file thread keeps ahead of the mixer).
    auto intro = testkit::writeStreamFile({testkit::pcmStreamSection(44100, 1, 300, 100, 1000)});
    auto loop = testkit::writeStreamFile({testkit::pcmStreamSection(44100, 1, 4000, 500, 2000)});
    std::vector<uint8_t> file(kBase, 0);
    introAt_ = 0;
    file.insert(file.end(), intro.begin(), intro.end());
    loopAt_ = uint32_t(intro.size());
    file.insert(file.end(), loop.begin(), loop.end());
    path_ = dir_ + "/crowd.str";
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    testkit::ModuleSpec spec;
    spec.data.assign(4 + 3 * 12, 0);
    putWord(spec.data, 0, 3);
    uint32_t kinds[3] = {2 | (5 << 8), 2 | (6 << 8), 1 | (5 << 8)};
    for (int i = 0; i < 3; ++i) {
      putWord(spec.data, 4 + 12 * i, kinds[i]);
      putWord(spec.data, 8 + 12 * i, introAt_);
      putWord(spec.data, 12 + 12 * i, loopAt_);
    }
    testkit::ModulePatch p;
    p.trigger = {0, 1, 7, 1, "play"};
    p.copyParams = 1;
    p.maxInstances = 8;
    p.headerOffset = 28;
    uint32_t player = 44;
    p.templ.assign(player + snd::PLAYER_PARAM0 + 12 + 8, 0);
    p.templ[16] = 2;  // two copied words at 20 and 24
    putWord(p.templ, player + snd::PLAYER_CHOICES, testkit::kModuleDataBase);
    p.templ[player + snd::PLAYER_KIND] = 0xFF;
    p.templ[player + snd::PLAYER_REPORT] = 1;
    p.playerSlots = {player};
    p.code = {moveWord(20, player + snd::PLAYER_REQUEST), moveWord(24, player + snd::PLAYER_CHOICE), callFn(27, player, 0),
              {0}};
    spec.patches = {p};
    module_ = testkit::writeSoundModule(spec);
    ASSERT_GT(SND_loadbank(module_.data(), uint32_t(module_.size()), path_.c_str(), kBase, placeInImage), 0);
    players_.assign(0x53000, 0);
    ASSERT_GE(SND_initstreamplayers(players_.data(), uint32_t(players_.size()), 2), 0);
  }
  void TearDown() override {
    SoundTest::TearDown();
    VOKS_unregistermodule(registry_.data());
    VOKS_shutdown();
    FILESYS_shutdown();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  VOKS_INSTANCE* Post(int choice) {
    int32_t args[2] = {1, choice};
    VOKS_INSTANCE* inst = nullptr;
    EXPECT_EQ(VOKS_postevent(&play_, args, &inst), 0);
    snd::patch_tick(nullptr);
    return inst;
  }
  void Set(VOKS_INSTANCE* inst, int request, int choice) {
    int32_t args[2] = {request, choice};
    VOKS_updateinstance(inst, args);
    snd::patch_tick(nullptr);
  }
  SND_PLAYERINFO Info(int i) {
    SND_PLAYERINFO info{};
    SND_streamplayerinfo(i, &info);
    return info;
  }
  // Services, mixes and waits for the file system in small steps; the left output's samples.
  std::vector<int16_t> Pump(int ms) {
    std::vector<int16_t> left;
    for (int t = 0; t < ms; t += 2) {
      SND_service();
      THREAD_sleep(1);
      auto out = Render(88);
      for (size_t k = 0; k < out.size(); k += 2) left.push_back(out[k]);
    }
    return left;
  }

  MallocHost host_;
  std::string dir_, path_;
  std::vector<uint8_t> registry_, module_, players_;
  VOKS_HANDLE play_;
  uint32_t introAt_ = 0, loopAt_ = 0;
};

TEST_F(StreamPlayerTest, PoolPriorityRules) {
  VOKS_INSTANCE* a = Post(0);
  Render(2000);  // a later start for the second one
  VOKS_INSTANCE* b = Post(0);
  ASSERT_TRUE(Info(0).active);
  ASSERT_TRUE(Info(1).active);
  int32_t first = Info(0).handle, second = Info(1).handle;
  // All busy at priority 5: another at 5 fails and changes nothing.
  VOKS_INSTANCE* c = Post(0);
  EXPECT_EQ(Info(0).handle, first);
  EXPECT_EQ(Info(1).handle, second);
  // Priority 6 takes the oldest.
  VOKS_INSTANCE* d = Post(1);
  EXPECT_NE(Info(0).handle, first);
  EXPECT_EQ(Info(0).priority, 6);
  EXPECT_EQ(Info(1).handle, second);
  for (VOKS_INSTANCE* i : {a, b, c, d}) VOKS_releaseinstance(i);
}

TEST_F(StreamPlayerTest, LoopSectionFollowsItselfUntilStopped) {
  VOKS_INSTANCE* a = Post(0);
  auto left = Pump(200);  // 8800 frames: the intro and the loop section twice and more
  size_t tail = 0;
  for (size_t k = left.size() - 2000; k < left.size(); ++k) tail += left[k] != 0;
  EXPECT_EQ(tail, 2000u);  // still playing at the end
  EXPECT_TRUE(Info(0).active);
  Set(a, 0, 0);
  EXPECT_FALSE(Info(0).active);
  left = Pump(20);
  size_t after = 0;
  for (size_t k = 200; k < left.size(); ++k) after += left[k] != 0;
  EXPECT_EQ(after, 0u);
  VOKS_releaseinstance(a);
}

TEST_F(StreamPlayerTest, PlayOnceEndsAndGivesThePlayerBack) {
  VOKS_INSTANCE* a = Post(2);
  EXPECT_TRUE(Info(0).active);
  auto left = Pump(100);
  size_t played = 0;
  for (int16_t x : left) played += x != 0;
  EXPECT_GE(played, 290u);  // the intro once: 300 frames
  EXPECT_LE(played, 310u);
  snd::patch_tick(nullptr);
  EXPECT_FALSE(Info(0).active);
  VOKS_releaseinstance(a);
}

}  // namespace

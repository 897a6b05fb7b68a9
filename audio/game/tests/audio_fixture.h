// The game audio on the sound library's fake device, with output passes run by hand, over archives held
// in memory. The sound events module "zvmod.voks" is written from the game's own item table, and a
// recorder subscribed to every item keeps each call, post and variable set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "audio/game/audio_files.h"
#include "audio/game/audio_system.h"
#include "audio/game/interface.h"
#include "audio/game/music_player.h"
#include "audio/game/sound_data.h"
#include "audio/game/sound_events.h"
#include "audio/lib/output.h"
#include "audio/lib/snd.h"
#include "audio/lib/voks.h"
#include "foundation/system/allocator.h"
#include "foundation/tunables/mirelin.h"
#include "host/audio/audio.h"
#include "match/squads/team_sheet.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"
#include "testkit/big_writer.h"
#include "testkit/sound_writer.h"

namespace audiotest {

struct Scene {
  bool hasCamera = false;
  float view[16] = {};
  int lightingSet = 1;
  bool roof = false;
  bool raining = false;
  float crowdMood = 1.0f;
};
Scene& scene();

// Archives in memory: "data\audio\<archive>|<member>" paths.
class MemoryFiles : public Audio::AudioFiles {
 public:
  void Put(const std::string& archive, const std::string& member, std::vector<uint8_t> bytes) {
    members[std::string("data\\audio\\") + archive + "|" + member] = std::move(bytes);
  }
  void Put(const std::string& archive, const std::string& member, const std::string& text) {
    Put(archive, member, std::vector<uint8_t>(text.begin(), text.end()));
  }
  int32_t OpenArchive(const char* path) override {
    const std::string prefix = std::string(path) + "|";
    for (const auto& m : members)
      if (m.first.compare(0, prefix.size(), prefix) == 0) return ++opened;
    return 0;
  }
  bool CloseArchive(int32_t) override { return true; }
  bool Exists(const char* path) override { return members.count(path) != 0; }
  void* Load(const char* path, uint32_t, uint32_t* size) override {
    auto it = members.find(path);
    ++loads[path];
    if (it == members.end()) return nullptr;
    void* block = std::malloc(it->second.size() + 1);
    std::copy(it->second.begin(), it->second.end(), static_cast<uint8_t*>(block));
    if (size) *size = uint32_t(it->second.size());
    return block;
  }
  void Free(void* block) override { std::free(block); }
  bool Resolve(char*, size_t) override { return true; }

  std::map<std::string, std::vector<uint8_t>> members;
  std::map<std::string, int> loads;
  int opened = 0;
};

inline std::vector<uint8_t> soundModuleImage() {
  std::vector<testkit::VoksItem> functions, events, variables;
  for (const Aems::SoundItem& s : Aems::kSoundItems) {
    if (s.kind == Aems::ITEM_FUNCTION) functions.push_back({s.id, s.name, 0});
    if (s.kind == Aems::ITEM_EVENT) events.push_back({s.id, s.name, 0});
    if (s.kind == Aems::ITEM_VARIABLE) variables.push_back({s.id, s.name, 1});
  }
  return testkit::writeVoksModule(Aems::kSoundModuleId, functions, events, variables);
}

// One thing the module saw.
struct Seen {
  int item;
  std::vector<int32_t> args;
};

class AudioTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The game's allocator, not just a heap: streams and the speech pools allocate through it, and a
    // heap made bare by another suite's test would leave them nothing.
    ASSERT_TRUE(System::RealMemory::Create(32 << 20));
    // Streams read their files through the platform's file system.
    if (!FILESYS_isrunning()) {
      ASSERT_TRUE(FILESYS_init(0, 0, 0));
    }
  }

  void SetUp() override {
    // Every test starts from empty tunables: a mixer preset or a switch set by an earlier test would
    // change what the next one hears.
    Mirelin& t = Mirelin::Instance();
    alignas(8) static char block[Mirelin::GlobalBlockBytes()];
    if (t.IsInitialised()) t.Shutdown();
    ASSERT_TRUE(t.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr));
    // No match set up: the commentary's tests leave their teams' sheets in use, which would choose a
    // stadium's mixer preset in place of the front end's.
    MATCH_setSheetsState(0);
    // The music player lives as long as the program; its volume, set by a test that ran the deferred
    // start, is put back to the program's first one.
    Audio::MusicPlayer::Get().SetVolumePercent(100);
    host::audio_select(host::AUDIO_FAKE);
    host::audio_fake_reset();
    snd::output_setmanual(true);
    scene() = Scene{};
    files_.Put("aemsbank.big", "zvmod.voks", soundModuleImage());
    Audio::SetFiles(&files_);
    for (const char* key : {"AUDIO", "SFX", "MUSIC", "CHANTS", "SPEECH"}) t.SetInt(key, 1);
    t.SetInt("OPTIONS/GAMESFXVOLUME", 100);
    t.SetInt("AUDIO_HARDWARE_MIXER", 0);
    t.SetInt("PLAYER_CALLS_FREQUENCY", 150);
    t.SetInt("CROWD_ELEMENTS_FREQUENCY", 420);
  }

  void TearDown() override {
    StopRecording();
    Audio::Shutdown();
    Audio::SetFiles(nullptr);
    g_seen = nullptr;
  }

  // Subscribes the recorder to every item of the registered module.
  void Record() {
    g_seen = &seen_;
    handles_.assign(Aems::SI_COUNT, VOKS_HANDLE{});
    nodes_.assign(Aems::SI_COUNT, VOKS_SUBSCRIBER{});
    for (int i = 0; i < Aems::SI_COUNT; ++i) {
      const Aems::SoundItem& s = Aems::kSoundItems[i];
      VOKS_DESC d{s.name, Aems::kSoundModuleId, s.id};
      VOKS_SUBSCRIBER& n = nodes_[size_t(i)];
      n.user = uintptr_t(i);
      if (s.kind == Aems::ITEM_FUNCTION) {
        ASSERT_EQ(VOKS_findfunction(&handles_[size_t(i)], &d), 0) << s.name;
        n.function = onFunction;
        ASSERT_EQ(VOKS_subscribe(&handles_[size_t(i)], &n), 0);
      } else if (s.kind == Aems::ITEM_EVENT) {
        ASSERT_EQ(VOKS_findevent(&handles_[size_t(i)], &d), 0) << s.name;
        n.event = onEvent;
        ASSERT_EQ(VOKS_subscribe(&handles_[size_t(i)], &n), 0);
      } else {
        ASSERT_EQ(VOKS_findvariable(&handles_[size_t(i)], &d), 0) << s.name;
        n.variable = onVariable;
        ASSERT_EQ(VOKS_subscribevariable(&handles_[size_t(i)], &n), 0);
      }
    }
    seen_.clear();
    recording_ = true;
  }
  void StopRecording() {
    if (!recording_) return;
    for (int i = 0; i < Aems::SI_COUNT; ++i) {
      if (Aems::kSoundItems[i].kind == Aems::ITEM_VARIABLE) VOKS_unsubscribevariable(&handles_[size_t(i)], &nodes_[size_t(i)]);
      else VOKS_unsubscribe(&handles_[size_t(i)], &nodes_[size_t(i)]);
    }
    recording_ = false;
  }

  // How often an item was seen, and the last arguments it got.
  int Count(Aems::SoundItemIndex item) const {
    int n = 0;
    for (const Seen& s : seen_) n += s.item == item;
    return n;
  }
  std::vector<int32_t> Last(Aems::SoundItemIndex item) const {
    for (auto it = seen_.rbegin(); it != seen_.rend(); ++it)
      if (it->item == item) return it->args;
    return {};
  }

  static void onFunction(void* args, uintptr_t user) {
    const Aems::SoundItem& s = Aems::kSoundItems[user];
    Seen seen{int(user), {}};
    if (s.params && args) seen.args.push_back(*static_cast<int32_t*>(args));
    if (g_seen) g_seen->push_back(seen);
  }
  static void onEvent(VOKS_INSTANCE*, void* args, uintptr_t user) {
    const Aems::SoundItem& s = Aems::kSoundItems[user];
    Seen seen{int(user), {}};
    for (int k = 0; k < s.params && args; ++k) seen.args.push_back(static_cast<int32_t*>(args)[k]);
    if (g_seen) g_seen->push_back(seen);
  }
  static void onVariable(int32_t* value, uintptr_t user) {
    if (g_seen) g_seen->push_back({int(user), {value ? *value : 0}});
  }

  MemoryFiles files_;
  std::vector<Seen> seen_;
  std::vector<VOKS_HANDLE> handles_;
  std::vector<VOKS_SUBSCRIBER> nodes_;
  bool recording_ = false;
  static inline std::vector<Seen>* g_seen = nullptr;
};

}  // namespace audiotest

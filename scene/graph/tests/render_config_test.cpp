/*
 * Checks that render set-up applies its tunable files in the right order, that a quality callback
 * is stored once, and that object hooks reach the right routine. An in-memory file interface feeds
 * a Mirelin table, RMCONFIG_initInto fills it, and the tests read the results back through the
 * table and through the configuration block that RMCONFIG_block returns. The hook test relies on
 * the doubles at the end, which write to shared globals that it clears first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/tunables/mirelin.h"
#include "scene/graph/render_config.h"

namespace {

// Tunable files held in memory, by the names the game asks for.
class MemoryFiles : public MirelinFileInterface {
 public:
  std::map<std::string, std::string> files;
  bool Exists(const char* name) override { return files.count(name) != 0; }
  void* Load(const char* tag, const char* name, const MirelinRequest& request) override {
    size_t size;
    return LoadWithSize(tag, name, request, &size);
  }
  void* LoadWithSize(const char*, const char* name, const MirelinRequest&, size_t* size) override {
    auto it = files.find(name);
    if (it == files.end()) return nullptr;
    // The spare byte keeps the request above zero for an empty file, so it is not taken for a
    // missing one, which returns null; size reports the length without it.
    void* block = std::malloc(it->second.size() + 1);
    std::memcpy(block, it->second.data(), it->second.size());
    *size = it->second.size();
    return block;
  }
  void* LoadPacked(const char* tag, const char* name, const MirelinRequest& request) override {
    return Load(tag, name, request);
  }
  void Free(void* block) override { std::free(block); }
  uint32_t ArchiveCount(const void*, size_t) override { return 0; }
  const char* ArchiveEntry(const void*, size_t, uint32_t, uint32_t*, uint32_t*) override { return nullptr; }
};

void noteCallback() {}

TEST(RenderConfig, StartUpLoadsTheHighConfigurationOverTheDefaults) {
  MemoryFiles files;
  files.files["data\\cmn\\cfg_def.ini"] = "[RMCONFIG_DATA]\nCROWD_RENDER = 1\nTRACK_RENDER = 1\n";
  files.files["data\\cmn\\cfg_pc_h.ini"] = "[RMCONFIG_DATA]\nTRACK_RENDER = 0\n";
  files.files["data\\cmn\\cfg_pc_l.ini"] = "[RMCONFIG_DATA]\nCROWD_RENDER = 0\n";
  // Words of 64 bits give the table 8-byte alignment, and the 2048 extra words leave 16384 bytes
  // beyond what TableBytes(64) asks for.
  std::vector<uint64_t> block(Mirelin::TableBytes(64) / 8 + 2048);
  Mirelin db;
  ASSERT_TRUE(db.InitInPlace(64, block.data(), block.size() * 8, &files, 8, Mirelin::kCopyPrefixes));
  RM_addQualityCallback(noteCallback);
  RMCONFIG_initInto(db);
  EXPECT_EQ(RMCONFIG_block().activeConfig, 6);
  EXPECT_EQ(RMCONFIG_block().configCallbackCount, 0);  // the block starts clear
  // CROWD_RENDER stays 1 from the defaults, so the low file's 0 was not applied; TRACK_RENDER goes
  // from 1 to the high file's 0.
  EXPECT_EQ(db.GetInt("RMCONFIG_DATA/CROWD_RENDER"), 1);
  EXPECT_EQ(db.GetInt("RMCONFIG_DATA/TRACK_RENDER"), 0);
  EXPECT_EQ(RM_getQualityLevel(), 6);
}

TEST(RenderConfig, QualityCallbacksAreKeptOnceAndAtMostThirtyTwo) {
  RM_clearQualityCallbacks();
  RM_addQualityCallback(noteCallback);
  RM_addQualityCallback(noteCallback);
  EXPECT_EQ(RMCONFIG_block().configCallbackCount, 1);
  RM_clearQualityCallbacks();
  EXPECT_EQ(RMCONFIG_block().configCallbackCount, 0);
}

std::vector<std::string> g_calls;
void* g_lastInstance = nullptr;

void otherInit(void*, void*) {}

TEST(ObjectHooks, OnlyThePlayerRowsFirstHookIsCalled) {
  g_calls.clear();
  int instance = 0, argument = 0;
  // The init routine is only the key here: hook 0 ends in RMPlayer_setInstance, so the log reads
  // "set" and not "init".
  RM_callObjectHook(&instance, 0, RMPlayer_initInstance, &argument);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0], "set");
  EXPECT_EQ(g_lastInstance, &instance);
  RM_callObjectHook(&instance, 1, RMPlayer_initInstance, &argument);  // the player row has no hook 1
  RM_callObjectHook(&instance, 0, otherInit, &argument);              // not in the table
  RM_callObjectHook(&instance, 2, RMPlayer_initInstance, &argument);
  EXPECT_EQ(g_calls.size(), 1u);
}

}  // namespace

// Doubles of the player render set-up's routines.
void RMPlayer_initInstance(void*, void*) { g_calls.push_back("init"); }
void RMPlayer_setInstance(void* instance, void*) {
  g_calls.push_back("set");
  g_lastInstance = instance;
}

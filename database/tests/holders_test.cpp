// Database holders, the small-object pool and the run-time tables with their save images.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "database/query.h"
#include "database/holders.h"
#include "database/runtime_tables.h"
#include "database/smallobj.h"
#include "database/store.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"
#include "testkit/db_writer.h"

using testkit::DbImageWriter;
using testkit::DbTable;

namespace {

class HolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MEM_getheap(0)) {
      ASSERT_NE(MEM_init(32 << 20), 0);
    }
    if (!FILESYS_isrunning()) {
      ASSERT_TRUE(FILESYS_init(0, 0, 0));
      startedFiles_ = true;
    }
    const char* base = getenv("ZEVO_TEST_TMP");
    std::string tmpl = std::string(base && base[0] ? base : "/tmp");
    mkdir(tmpl.c_str(), 0755);
    tmpl += "/holdersXXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    root_ = buf.data();
  }
  void TearDown() override {
    DB::ReleaseRuntimeTables();
    DB::GetGameDatabase().Close();
    DB::GetMetaDatabase().Close();
    DB::SetLanguageDatabase(nullptr);
    DB::DestroySmallObjAllocator();
    if (startedFiles_) FILESYS_shutdown();
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  // A game database with some of the run-time tables.
  std::vector<uint8_t> GameImage(int teams = 8) {
    DbTable teamwrite("teamwrite");
    teamwrite.Int("teamid").Int("budget");
    for (int i = 0; i < teams; ++i) teamwrite.Row({i, 1000 + i});
    DbTable dna("dna");
    dna.Int("playerid").Text("dna");
    DbTable fixtures("fixtures");
    fixtures.Int("fixtureid").Int("home").Int("away");
    DbTable players("players");
    players.Int("playerid").Text("surname");
    for (int i = 0; i < 5; ++i) players.Row({i, "Name" + std::to_string(i)});
    DbTable other("stadiums");
    other.Int("stadiumid");
    return DbImageWriter().Add(teamwrite).Add(dna).Add(fixtures).Add(players).Add(other).Build();
  }
  void OpenGame(const std::string& path) {
    DB::GetGameDatabase().SetPath(path.c_str());
    ASSERT_TRUE(DB::GetGameDatabase().Open(0, 0x80000, -1));
  }
  std::string root_;
  bool startedFiles_ = false;
};

}  // namespace

TEST(DbHolder, PageSizes) {
  EXPECT_EQ(DB::REDUX::Database::PageSizeFor(0x80000, 48 << 10), 32 << 10);
  EXPECT_EQ(DB::REDUX::Database::PageSizeFor(0x80000, 0x80000), 0x80000);
  EXPECT_EQ(DB::REDUX::Database::PageSizeFor(0x80000, 0x100000), 0x80000);
  EXPECT_EQ(DB::REDUX::Database::PageSizeFor(256, 0x8000), 256);
}

TEST_F(HolderTest, SmallObjectClassesFillInOrder) {
  int32_t c24 = 5;
  ASSERT_EQ(DB::SmallObjClassSize(c24), 24);
  std::vector<void*> taken;
  for (int32_t i = 0; i < DB::SmallObjClassCount(c24); ++i) {
    taken.push_back(DB::SmallAlloc(24));
    ASSERT_EQ(DB::SmallObjClassOf(taken.back()), c24) << i;
    ASSERT_EQ(reinterpret_cast<uintptr_t>(taken.back()) % 16, 0u);
  }
  void* next = DB::SmallAlloc(24);
  EXPECT_EQ(DB::SmallObjClassOf(next), c24 + 1);  // the 28-byte class
  // A block freed from the larger class after serving a smaller request goes back to that class.
  DB::SmallFree(next);
  taken.push_back(DB::SmallAlloc(28));
  EXPECT_EQ(DB::SmallObjClassOf(taken.back()), c24 + 1);
  // Every class from 24 up used: the general heap with the guard bytes after the request.
  for (int32_t c = c24 + 1; c < DB::kSmallObjClasses; ++c)
    for (int32_t i = (c == c24 + 1 ? 1 : 0); i < DB::SmallObjClassCount(c); ++i) {
      taken.push_back(DB::SmallAlloc(24));
      ASSERT_NE(taken.back(), nullptr);
    }
  auto* heap = static_cast<uint8_t*>(DB::SmallAlloc(24));
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(DB::SmallObjClassOf(heap), -1);
  const uint8_t guard[4] = {0x1A, 0xBC, 0xDE, 0xF1};
  EXPECT_EQ(memcmp(heap + 24, guard, 4), 0);
  DB::SmallFree(heap);
  // Above the largest class: a plain heap block.
  void* big = DB::SmallAlloc(5297);
  EXPECT_EQ(DB::SmallObjClassOf(big), -1);
  EXPECT_EQ(MEM_size(big), 5297);
  DB::SmallFree(big);
  for (void* p : taken) DB::SmallFree(p);
  // The pool outlives its destruction while a block is still out.
  void* kept = DB::SmallAlloc(100);
  ASSERT_GE(DB::SmallObjClassOf(kept), 0);
  DB::DestroySmallObjAllocator();
  EXPECT_GE(DB::SmallObjClassOf(kept), 0);
  DB::SmallFree(kept);
}

TEST_F(HolderTest, OpenReopenAndMatchMode) {
  std::string path = Write("zevo.db", GameImage());
  OpenGame(path);
  DB::REDUX::Database& game = DB::GetGameDatabase();
  EXPECT_EQ(game.CountRows("teamwrite"), 8);
  EXPECT_EQ(game.CountColumns("fixtures"), 3);
  EXPECT_EQ(DB::GetGameDb(), game.GetInterface());
  DB::CreateRuntimeTables();
  EXPECT_EQ(DB::GetRuntimeRowCount("teams"), -1);
  EXPECT_EQ(DB::GetRuntimeRowCount("teamwrite"), 8);
  EXPECT_EQ(DB::GetRuntimeRowCount("dna"), 0);
  EXPECT_EQ(DB::GetRuntimeRowCount("zvfacts"), 0);  // not in this file: no store
  ASSERT_TRUE(DB::GetGameDb()->BeginInsert(DB::RowKey("playerid", 7)).Into("dna").Set(DB::StringFieldSetter("dna", "abc")));
  EXPECT_EQ(DB::GetRuntimeRowCount("dna"), 1);

  // Re-opened through 256-byte pages: the engine and its stores stay.
  ASSERT_TRUE(game.Open(0x100, 256, 0x8000));
  EXPECT_EQ(game.PageSize(), 256);
  EXPECT_EQ(game.CountRows("dna"), 1);
  // Closed and opened again (a match in between): the stores are bound to the new engine.
  game.Close();
  EXPECT_EQ(DB::GetGameDb(), nullptr);
  EXPECT_EQ(DB::GetRuntimeRowCount("dna"), 1);
  ASSERT_TRUE(game.Open(0x100, 0x80000, -1));
  DB::BindRuntimeTables();
  auto rs = DB::GetGameDb()->Query("dna").Where(DB::EqualsCondition("playerid", 7)).Execute();
  ASSERT_EQ(rs.GetNumRows(), 1);
  EXPECT_STREQ(rs->GetRow(0).GetString("dna").c_str(), "abc");
  // A reset while closed takes the file's rows again once bound.
  DB::GetGameDb()->Query("teamwrite").Where(DB::EqualsCondition("teamid", 2)).Delete();
  EXPECT_EQ(DB::GetRuntimeRowCount("teamwrite"), 7);
  game.Close();
  DB::ResetRuntimeTables();
  ASSERT_TRUE(game.Open(0x100, 0x80000, -1));
  DB::BindRuntimeTables();
  EXPECT_EQ(DB::GetRuntimeRowCount("teamwrite"), 8);
  EXPECT_EQ(DB::GetRuntimeRowCount("dna"), 0);
  EXPECT_EQ(game.CountRows("teamwrite"), 8);

  // Indexes asked of a holder are made again whenever it opens a file.
  {
    DB::REDUX::Database local(path.c_str(), true);
    EXPECT_TRUE(local.IndexColumn("teamwrite", "budget"));  // closed: made at the next open
    ASSERT_TRUE(local.Open(0x100, 0x80000, -1));
    EXPECT_FALSE(local.IndexColumn("teamwrite", "nosuch"));
    auto indexed = [&] {
      DB::Engine* engine = local.GetInterface()->GetEngine();
      return engine->FindIndex(engine->FindTable("teamwrite"), "budget", 6) != nullptr;
    };
    EXPECT_TRUE(indexed());
    local.Close();
    ASSERT_TRUE(local.Open(0x100, 0x80000, -1));
    EXPECT_TRUE(indexed());
    EXPECT_EQ(local.GetInterface()->Query("teamwrite").Where(DB::EqualsCondition("budget", 1003)).Count(), 1);
  }

  // A missing file leaves the holder closed with a message, never a crash.
  DB::REDUX::Database missing((root_ + "/none.db").c_str(), false);
  EXPECT_FALSE(missing.Open(0, 0x80000, -1));
  EXPECT_EQ(missing.GetInterface(), nullptr);
  EXPECT_EQ(missing.CountRows("teamwrite"), 0);
}

TEST_F(HolderTest, RuntimeTablesSaveAndLoad) {
  std::string path = Write("zevo.db", GameImage());
  OpenGame(path);
  DB::CreateRuntimeTables();
  DB::Interface* db = DB::GetGameDb();
  db->Query("teamwrite").Where(DB::EqualsCondition("teamid", 3)).Update(DB::IntFieldSetter("budget", 5));
  db->BeginInsert(DB::RowKey("playerid", 40)).Into("dna").Set(DB::StringFieldSetter("dna", "face"));
  db->BeginInsert(DB::RowKey("fixtureid", 1)).Into("fixtures").Set(DB::IntFieldSetter("home", 3));

  uint32_t size = DB::GetRuntimeTablesSaveSize(true);
  EXPECT_EQ(size % 4, 0u);
  EXPECT_EQ(DB::GetRuntimeTablesSaveSize(false), 430080u);
  std::vector<uint8_t> image(size);
  ASSERT_EQ(DB::SaveRuntimeTables(image.data(), size, true), size);
  std::vector<uint8_t> team(DB::GetTeamDataSaveSize());
  ASSERT_EQ(DB::SaveTeamData(team.data(), static_cast<uint32_t>(team.size())), team.size());
  EXPECT_LT(team.size(), image.size());
  std::vector<uint8_t> packed(DB::GetRuntimeTablesSaveSize(false));
  uint32_t packedSize = DB::SaveRuntimeTables(packed.data(), static_cast<uint32_t>(packed.size()), false);
  ASSERT_GT(packedSize, 0u);

  // Back to the file's state, then each image restores every store exactly.
  DB::ResetRuntimeTables();
  EXPECT_EQ(DB::GetRuntimeRowCount("dna"), 0);
  ASSERT_TRUE(DB::LoadRuntimeTables(image.data(), size, true));
  std::vector<uint8_t> again(size);
  DB::SaveRuntimeTables(again.data(), size, true);
  EXPECT_EQ(again, image);
  DB::ResetRuntimeTables();
  ASSERT_TRUE(DB::LoadRuntimeTables(packed.data(), packedSize, false));
  DB::SaveRuntimeTables(again.data(), size, true);
  EXPECT_EQ(again, image);
  // The blocks are found by their offsets, so an image at an odd address reads the same.
  std::vector<uint8_t> shifted(size + 1);
  memcpy(shifted.data() + 1, image.data(), size);
  DB::ResetRuntimeTables();
  ASSERT_TRUE(DB::LoadRuntimeTables(shifted.data() + 1, size, true));
  DB::SaveRuntimeTables(again.data(), size, true);
  EXPECT_EQ(again, image);
  DB::ResetRuntimeTables();
  ASSERT_TRUE(DB::LoadTeamData(team.data(), static_cast<uint32_t>(team.size())));
  EXPECT_EQ(DB::GetRuntimeRowCount("dna"), 1);
  EXPECT_EQ(DB::GetRuntimeRowCount("fixtures"), 0);
  EXPECT_EQ(db->Query("teamwrite").Where(DB::EqualsCondition("budget", 5)).Count(), 1);

  // Bad images change nothing: cut short, a damaged later block, damaged packed data, too little room.
  ASSERT_TRUE(DB::LoadRuntimeTables(image.data(), size, true));
  EXPECT_FALSE(DB::LoadRuntimeTables(image.data(), size / 2, true));
  std::vector<uint8_t> damaged = image;
  uint32_t first = size - 8;
  memset(damaged.data() + first, 0xFF, 8);  // the last block's bitmap size and bytes... and more below
  uint32_t n1 = 0xFFFFFF00u;
  // The dna block follows teamwrite, teamplayerlinks (none), players and playerwrite (none).
  uint32_t dnaAt = 0;
  for (int i = 0; i < DB::kRuntimeTableCount; ++i) {
    const DB::RuntimeTableDef& e = DB::GetRuntimeTableDef(i);
    if (std::string(e.name) == "dna") break;
    if (e.store) dnaAt += e.store->SaveSize();
  }
  memcpy(damaged.data() + dnaAt + 8, &n1, 4);
  DB::ResetRuntimeTables();
  EXPECT_FALSE(DB::LoadRuntimeTables(damaged.data(), size, true));
  EXPECT_EQ(DB::GetRuntimeRowCount("dna"), 0);
  EXPECT_EQ(db->Query("teamwrite").Where(DB::EqualsCondition("budget", 5)).Count(), 0);
  std::vector<uint8_t> badPack(packed.begin(), packed.begin() + packedSize);
  badPack.resize(packedSize / 2);
  EXPECT_FALSE(DB::LoadRuntimeTables(badPack.data(), static_cast<uint32_t>(badPack.size()), false));
  EXPECT_EQ(DB::SaveRuntimeTables(again.data(), size - 4, true), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(HolderTest, FreedPoolBlocksArePoisoned) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto* p = static_cast<volatile uint8_t*>(DB::SmallAlloc(40));
  ASSERT_GE(DB::SmallObjClassOf(const_cast<uint8_t*>(p)), 0);
  p[20] = 1;
  DB::SmallFree(const_cast<uint8_t*>(p));
  EXPECT_DEATH(p[20] = 2, "use-after-poison");
}
#endif

/*
 * Drives AsynchLoader against small archives and loose files built on disk for each test. A
 * FatWriter describes the archives and their table; Start writes them below root_/install and
 * brings the loader up in the order it needs: Create, LoadFat, InitRequests. Tests then queue
 * loads and call RunBatch, whose callbacks go through Record into g_deliveries. The order, sizes
 * and bytes found there, together with the loader's read statistics, show how the data was
 * fetched. The loader is one shared instance, so the fixture destroys it after each test and
 * empties g_deliveries before the next.
 */
#include "foundation/system/asynchloader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/system/fileio.h"
#include "system_fixture.h"
#include "testkit/fat_writer.h"
#include "testkit/pack_writer.h"

namespace {

using namespace systest;
using System::AsynchLoader;

// One callback as it arrived. The bytes are copied during the callback, so a test can compare them
// after the batch whatever has become of the buffer by then.
struct Delivery {
  int32_t id;
  int32_t size;
  Bytes data;
  std::string label;
};
// Kept at file scope because the callbacks are plain functions without captures. The position in
// the vector is the order of delivery.
std::vector<Delivery> g_deliveries;

// The user argument is either null or a zero-ended label. A failed load comes with size 0 and is
// still recorded, with empty data, so tests can count failures as deliveries.
void Record(void* buffer, int32_t size, int32_t id, void* userArg) {
  Delivery d{id, size, {}, userArg ? static_cast<const char*>(userArg) : ""};
  if (buffer != nullptr && size > 0) d.data.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
  g_deliveries.push_back(d);
}

class LoaderTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function only; without this test the
    // rest would run on a half-built fixture.
    if (HasFatalFailure()) return;
    g_deliveries.clear();
    ResolvePaths();
  }
  void TearDown() override {
    // The loader goes before the base fixture is taken down, the reverse of the order in which
    // they were set up.
    AsynchLoader::Destroy();
    SystemTest::TearDown();
  }

  // Both pool sizes are limits a test can exhaust: statuses bounds the distinct files known at
  // once, requests the loads waiting. The checks are EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  AsynchLoader* Start(const testkit::FatWriter& w, uint32_t statuses = 50, uint32_t requests = 20) {
    w.writeTo(root_ + "/install");
    AsynchLoader* loader = AsynchLoader::Create(nullptr, statuses);
    EXPECT_NE(loader, nullptr);
    EXPECT_TRUE(loader->LoadFat("data/zevo.fat", statuses));
    EXPECT_TRUE(loader->InitRequests(requests));
    return loader;
  }
  std::vector<std::string> Labels() const {
    std::vector<std::string> out;
    for (const Delivery& d : g_deliveries) out.push_back(d.label);
    return out;
  }
};

// Arrays rather than literals, since the user argument is a non-const void pointer.
char kA[] = "a", kB[] = "b", kC[] = "c", kD[] = "d", kE[] = "e";

TEST_F(LoaderTest, PrioritiesFirstThenArchiveOrderThenLooseFiles) {
  testkit::FatWriter w;
  w.archive("cmn/one.big").add("first.dat", Pattern(10, 1)).add("second.dat", Pattern(20, 2));
  w.archive("cmn/two.big").add("third.dat", Pattern(30, 3));
  Put("install/loose.txt", "loose");
  AsynchLoader* loader = Start(w);

  // Queued against their order: urgency first, then archive and member order, loose files last.
  loader->Load("T", "loose.txt", 10, 0, Record, kA, 0);
  loader->Load("T", "third.dat", 10, 0, Record, kB, 0);
  loader->Load("T", "second.dat", 5, 0, Record, kC, 0);
  loader->Load("T", "second.dat", 10, 0, Record, kD, 0);  // already loaded by then: no second read
  loader->Load("T", "FIRST.DAT", 10, 0, Record, kE, 0);
  loader->RunBatch(nullptr, true);
  EXPECT_EQ(loader->State(), AsynchLoader::kReady);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"c", "e", "d", "b", "a"}));
  // Labels "c" and "d" both name second.dat, so they share the last case.
  for (const Delivery& d : g_deliveries) {
    Bytes expected = d.label == "a"   ? Bytes({'l', 'o', 'o', 's', 'e'})
                     : d.label == "b" ? Pattern(30, 3)
                     : d.label == "e" ? Pattern(10, 1)
                                      : Pattern(20, 2);
    EXPECT_EQ(d.data, expected) << d.label;
  }
  // Five deliveries cost four reads because "d" reuses the data read for "c". The loose file
  // counts as a read but not as an archive open, and one.big is opened once for both of its
  // members.
  EXPECT_EQ(loader->Stats().reads, 4u);
  EXPECT_EQ(loader->Stats().archiveOpens, 2u);
}

// Names are matched without regard to case, so both loads meet in one status. Each load still has
// its own id and its own callback, and each holds one reference to the common buffer.
TEST_F(LoaderTest, TwoLoadsOfOneMemberReadOnceAndShareTheBuffer) {
  testkit::FatWriter w;
  w.archive("cmn/one.big").add("shared.dat", Pattern(3000, 7));
  AsynchLoader* loader = Start(w);
  int32_t id1 = loader->Load("T", "shared.dat", 10, 0, Record, kA, 0);
  int32_t id2 = loader->Load("T", "Shared.Dat", 10, 0, Record, kB, 0);
  EXPECT_GT(id1, 0);
  EXPECT_EQ(id2, id1 + 1);
  loader->RunBatch(nullptr, true);
  ASSERT_EQ(g_deliveries.size(), 2u);
  EXPECT_EQ(g_deliveries[0].id, id1);
  EXPECT_EQ(g_deliveries[1].id, id2);
  EXPECT_EQ(g_deliveries[1].data, Pattern(3000, 7));
  EXPECT_EQ(loader->Stats().reads, 1u);
  EXPECT_EQ(loader->RefCount("shared.dat"), 2);
  void* buffer = loader->GetLoaded("shared.dat");
  ASSERT_NE(buffer, nullptr);
  // Release answers the references left: 2 becomes 1 and the buffer stays; the release by name
  // makes it 0 and the buffer can no longer be looked up.
  EXPECT_EQ(loader->Release(buffer), 1);
  EXPECT_EQ(loader->GetLoaded("shared.dat"), buffer);
  EXPECT_EQ(loader->ReleaseByName("SHARED.DAT"), 0);
  EXPECT_EQ(loader->GetLoaded("shared.dat"), nullptr);
  EXPECT_EQ(loader->ReleaseByName("shared.dat"), 0);  // never below zero
}

TEST_F(LoaderTest, PackedMembersArriveUnpacked) {
  Bytes plain(6000);
  // A phrase of 14 characters repeated over 6000 bytes, which packs well.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>("zevo football "[i % 14]);
  testkit::FatWriter w;
  w.archive("cmn/one.big").add("packed.dat", plain, true).add("after.dat", "tail");
  AsynchLoader* loader = Start(w);
  // For a packed member the size asked in advance is larger than the data: 6016 here, while the
  // callback reports 6000. Code that needs the true length must take it from the callback.
  EXPECT_EQ(loader->GetFileSize("packed.dat"), plain.size() + 16);
  loader->Load("T", "packed.dat", 10, 0, Record, kA, 0);
  loader->Load("T", "after.dat", 10, 0, Record, kB, 0);
  loader->RunBatch(nullptr, true);
  ASSERT_EQ(g_deliveries.size(), 2u);
  EXPECT_EQ(g_deliveries[0].size, static_cast<int32_t>(plain.size()));
  EXPECT_EQ(g_deliveries[0].data, plain);
  EXPECT_EQ(g_deliveries[1].data, Bytes({'t', 'a', 'i', 'l'}));
}

TEST_F(LoaderTest, MemberSpanningTwoSectorsGoesThroughATemporaryBlock) {
  // Begins 100 bytes into a sector and ends 50 bytes into the next one.
  const uint32_t start = 2 * 2048 + 100;
  // 1948 bytes fill the rest of the first sector and 50 spill over, so the member covers 4196 to
  // 6194 and touches the sectors 4096 to 6144 and 6144 to 8192.
  const uint32_t size = (2048 - 100) + 50;
  testkit::FatWriter w;
  w.archive("cmn/one.big").at(start).add("span.dat", Pattern(size, 9)).add("next.dat", Pattern(40, 10));
  // Extends the archive well past 8192, so the two whole sectors can be read without meeting its
  // end.
  w.at(5 * 2048).add("filler.dat", Pattern(4096, 11));
  AsynchLoader* loader = Start(w);
  ASSERT_EQ(w.record("span.dat").offset, start);
  std::vector<uint8_t> window(2048 + 1000);  // cut down to one sector
  loader->SetReadCache(static_cast<uint32_t>(window.size()), window.data());
  // Static so that the lambda can write them without a capture; a capturing lambda would not
  // convert to the plain callback type.
  static uint32_t ws = 0, we = 0;
  static bool held = false;
  loader->Load("T", "span.dat", 10, 0,
               [](void* buffer, int32_t bytes, int32_t id, void* arg) {
                 Record(buffer, bytes, id, arg);
                 // Sampled inside the first callback, before next.dat is delivered, to show what
                 // the window holds between the two members.
                 held = AsynchLoader::Instance()->WindowRange(&ws, &we);
               },
               kA, 0);
  loader->Load("T", "next.dat", 10, 0, Record, kB, 0);
  loader->RunBatch(nullptr, true);
  ASSERT_EQ(g_deliveries.size(), 2u);
  EXPECT_EQ(g_deliveries[0].data, Pattern(size, 9));
  EXPECT_EQ(g_deliveries[1].data, Pattern(40, 10));
  AsynchLoader::ReadStats stats = loader->Stats();
  EXPECT_EQ(stats.tempBlocks, 1u);
  // The member read two whole sectors; the next one lies in the second sector, kept in the window.
  EXPECT_EQ(stats.reads, 1u);
  EXPECT_EQ(stats.bytesRead, 4096u);
  EXPECT_EQ(stats.windowHits, 1u);
  ASSERT_TRUE(held);
  // The window keeps the last sector of the temporary block, 6144 to 8192. That is why next.dat
  // needs no read of its own.
  EXPECT_EQ(ws, 3u * 2048u);
  EXPECT_EQ(we, 4u * 2048u);
  // Clearing gives up the held range. WindowRange accepts null outputs when just the yes or no is
  // wanted.
  loader->ClearReadCache();
  EXPECT_FALSE(loader->WindowRange(nullptr, nullptr));
}

// With a window of 8192 bytes, the read for a.dat also brings in b.dat. c.dat starts at 9000,
// beyond that window, and its 30000 bytes could not fit in one anyway, so it takes a temporary
// block.
TEST_F(LoaderTest, WindowReadsWholeWindowsAndServesNeighbours) {
  testkit::FatWriter w;
  w.archive("cmn/one.big").add("a.dat", Pattern(500, 1)).add("b.dat", Pattern(700, 2)).at(9000).add("c.dat", Pattern(30000, 3));
  AsynchLoader* loader = Start(w);
  std::vector<uint8_t> window(8192);
  loader->SetReadCache(8192, window.data());
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) loader->Load("T", name, 10, 0, Record, nullptr, 0);
  loader->RunBatch(nullptr, true);
  ASSERT_EQ(g_deliveries.size(), 3u);
  EXPECT_EQ(g_deliveries[0].data, Pattern(500, 1));
  EXPECT_EQ(g_deliveries[1].data, Pattern(700, 2));
  EXPECT_EQ(g_deliveries[2].data, Pattern(30000, 3));
  AsynchLoader::ReadStats stats = loader->Stats();
  EXPECT_EQ(stats.reads, 2u);       // one window for a and b, one temporary block for c
  EXPECT_EQ(stats.windowHits, 1u);  // b
  EXPECT_EQ(stats.tempBlocks, 1u);
}

// The member starts at the unaligned offset 777, yet exactly 5000 bytes are read: without a window
// nothing is rounded to sectors, unlike the 4096 bytes read above for a member of 1998.
TEST_F(LoaderTest, WithoutAWindowMembersAreReadStraightIntoTheirBuffers) {
  testkit::FatWriter w;
  w.archive("cmn/one.big").at(777).add("a.dat", Pattern(5000, 4));
  AsynchLoader* loader = Start(w);
  loader->Load("T", "a.dat", 10, 0, Record, nullptr, 0);
  loader->RunBatch(nullptr, true);
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].data, Pattern(5000, 4));
  EXPECT_EQ(loader->Stats().bytesRead, 5000u);
}

TEST_F(LoaderTest, CallerBuffersAndLooseFiles) {
  testkit::FatWriter w;
  w.archive("cmn/one.big").add("m.dat", Pattern(100, 5));
  Put("install/loose.bin", Pattern(64, 6));
  AsynchLoader* loader = Start(w);
  EXPECT_TRUE(loader->FileExists("m.dat"));
  EXPECT_TRUE(loader->FileExists("loose.bin"));
  EXPECT_FALSE(loader->FileExists("nope.bin"));
  EXPECT_EQ(loader->GetFileSize("loose.bin"), 64u);
  // The 0xAB filling makes a stray write visible: a refused load must leave the buffer as it was.
  Bytes mine(100, 0), other(100, 0), tooSmall(10, 0xAB);
  loader->LoadToBuffer("m.dat", mine.data(), 100, 10, Record, kA);
  // A capacity of 0 is not treated as too small; the 100 bytes are delivered all the same. The
  // caller then has to know that the buffer is large enough.
  loader->LoadToBuffer("m.dat", other.data(), 0, 10, Record, kB);  // a copy of the same data
  loader->LoadToBuffer("loose.bin", tooSmall.data(), 10, 10, Record, kC);
  // Priority 20 puts this after the refused load of the same file, showing that the refusal does
  // not spoil a later load into the loader's own buffer.
  loader->Load("T", "loose.bin", 20, 0, Record, kD, 0);
  loader->RunBatch(nullptr, true);
  ASSERT_EQ(g_deliveries.size(), 4u);
  EXPECT_EQ(mine, Pattern(100, 5));
  EXPECT_EQ(other, Pattern(100, 5));
  EXPECT_EQ(g_deliveries[2].label, "c");
  EXPECT_EQ(g_deliveries[2].size, 0);       // refused: the buffer is too small
  EXPECT_EQ(tooSmall, Bytes(10, 0xAB));
  EXPECT_EQ(g_deliveries[3].data, Pattern(64, 6));
  // Statuses of callers' buffers are dropped at the end of the batch; own buffers stay.
  EXPECT_EQ(loader->GetLoaded("m.dat"), nullptr);
  EXPECT_NE(loader->GetLoaded("loose.bin"), nullptr);
}

// LoadNow works with the table alone: InitRequests is not called here, and the state is
// kTableLoaded both before and after. The result holds one reference, so a single Release brings
// it to 0.
TEST_F(LoaderTest, LoadNowAnswersTheData) {
  testkit::FatWriter w;
  w.archive("cmn/one.big").add("now.dat", Pattern(300, 8), true);
  w.writeTo(root_ + "/install");
  AsynchLoader* loader = AsynchLoader::Create(nullptr, 10);
  ASSERT_TRUE(loader->LoadFat("data/zevo.fat", 10));
  EXPECT_EQ(loader->State(), AsynchLoader::kTableLoaded);
  void* data = loader->LoadNow("T", "now.dat", 0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data, Pattern(300, 8).data(), 300), 0);
  EXPECT_EQ(loader->State(), AsynchLoader::kTableLoaded);
  EXPECT_EQ(loader->Release(data), 0);
  EXPECT_EQ(loader->LoadNow("T", "missing.dat", 0), nullptr);
}

TEST_F(LoaderTest, PreloadedFirstArchiveServesItsMembersFromMemory) {
  testkit::FatWriter w;
  Bytes plain(4000, 'q');
  w.archive("cmn/one.big").add("p.dat", plain, true).add("r.dat", Pattern(50, 2));
  w.archive("cmn/two.big").add("s.dat", Pattern(60, 3));
  AsynchLoader* loader = Start(w);
  for (const char* name : {"p.dat", "r.dat", "s.dat"}) loader->Load("T", name, 10, 0, Record, nullptr, 0);
  // With false as the second argument the first archive is served from memory, its packed member
  // included. Loading that archive does not show in the read count.
  loader->RunBatch(nullptr, false);
  ASSERT_EQ(g_deliveries.size(), 3u);
  EXPECT_EQ(g_deliveries[0].data, plain);
  EXPECT_EQ(g_deliveries[1].data, Pattern(50, 2));
  EXPECT_EQ(g_deliveries[2].data, Pattern(60, 3));
  EXPECT_EQ(loader->Stats().reads, 1u);  // only the member of the second archive
}

// A damaged entry must fail by itself: its callback comes with size 0, while good.dat in the same
// batch arrives whole.
TEST_F(LoaderTest, BadMemberTablesAndDataFailTheLoadOnly) {
  testkit::FatWriter w;
  Bytes plain(3000, 'z');
  w.archive("cmn/one.big").add("good.dat", Pattern(80, 1)).add("packed.dat", plain, true).add("far.dat", Pattern(90, 2));
  // Writes a sound set first; the member table and then the name table are overwritten below with
  // damaged ones.
  w.writeTo(root_ + "/install");
  // The member table claims the third member lies past the end of the archive, and the packed one is
  // cut short.
  std::vector<testkit::BhRecord> records = {w.record("good.dat"), w.record("packed.dat"), w.record("far.dat")};
  records[1].storedSize -= 10;
  // Near the top of the 32-bit range, but adding the 90 bytes does not wrap, so the end lies far
  // past the archive too.
  records[2].offset = 0xFFFFFF00u;
  Put("install/data/cmn/one.bh", testkit::buildBh(records));
  // A table entry whose member index is outside the member table.
  uint32_t h1, h2;
  testkit::fatNameHash("ghost.dat", testkit::kFatSeed, &h1, &h2);
  std::vector<uint8_t> fat = w.fatImage();
  std::vector<testkit::FatEntry> entries;
  // The name table is rebuilt by hand to make room for the ghost entry. Indices run 0, 1, 2 in the
  // order of the records above and must stay in step with them.
  for (const char* n : {"good.dat", "packed.dat", "far.dat"}) {
    testkit::FatEntry e;
    testkit::fatNameHash(n, testkit::kFatSeed, &e.h1, &e.h2);
    e.index = static_cast<uint32_t>(entries.size());
    e.size = n == std::string("packed.dat") ? 3000 : (n == std::string("good.dat") ? 80 : 90);
    e.packed = n == std::string("packed.dat");
    entries.push_back(e);
  }
  // The index 99 meets a member table of three records.
  entries.push_back({h1, h2, 99, 10, 0, 0});
  Put("install/data/zevo.fat", testkit::buildFatImage({"cmn/one.big"}, entries));

  AsynchLoader* loader = AsynchLoader::Create(nullptr, 20);
  ASSERT_TRUE(loader->LoadFat("data/zevo.fat", 20));
  ASSERT_TRUE(loader->InitRequests(10));
  for (const char* name : {"good.dat", "packed.dat", "far.dat", "ghost.dat"}) loader->Load("T", name, 10, 0, Record, nullptr, 0);
  loader->RunBatch(nullptr, true);
  ASSERT_EQ(g_deliveries.size(), 4u);
  EXPECT_EQ(g_deliveries[0].data, Pattern(80, 1));
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(g_deliveries[i].size, 0) << i;
  EXPECT_EQ(loader->GetLoaded("packed.dat"), nullptr);
}

// A missing table is not an error: LoadFat still succeeds, with no archives, and names are then
// looked up as loose files. A name found nowhere is still queued and reports size 0.
TEST_F(LoaderTest, MissingTableMakesEveryNameLoose) {
  Put("install/data/x.txt", "12345");
  AsynchLoader* loader = AsynchLoader::Create(nullptr, 10);
  ASSERT_TRUE(loader->LoadFat("data/zevo.fat", 10));
  ASSERT_TRUE(loader->InitRequests(4));
  EXPECT_EQ(loader->Fat()->ArchiveCount(), 0u);
  loader->Load("T", "data/x.txt", 10, 0, Record, nullptr, 1);  // size found when the read starts
  loader->Load("T", "data/none.txt", 10, 0, Record, nullptr, 0);
  loader->RunBatch(nullptr, true);
  ASSERT_EQ(g_deliveries.size(), 2u);
  EXPECT_EQ(g_deliveries[0].data, Bytes({'1', '2', '3', '4', '5'}));
  EXPECT_EQ(g_deliveries[1].size, 0);
}

// Two different limits are hit in turn. Before the batch both requests are taken, so the third
// load answers 0. Afterwards the requests are free again, but a.dat and b.dat were not released
// and still occupy both statuses.
TEST_F(LoaderTest, ExhaustedPoolsQueueNothing) {
  testkit::FatWriter w;
  w.archive("cmn/one.big").add("a.dat", "a").add("b.dat", "b").add("c.dat", "c");
  AsynchLoader* loader = Start(w, 2, 2);
  EXPECT_NE(loader->Load("T", "a.dat", 10, 0, Record, nullptr, 0), 0);
  EXPECT_NE(loader->Load("T", "b.dat", 10, 0, Record, nullptr, 0), 0);
  EXPECT_EQ(loader->Load("T", "c.dat", 10, 0, Record, nullptr, 0), 0);  // no request left
  loader->RunBatch(nullptr, true);
  EXPECT_EQ(g_deliveries.size(), 2u);
  EXPECT_EQ(loader->Load("T", "c.dat", 10, 0, Record, nullptr, 0), 0);  // no status left
  EXPECT_EQ(loader->Load("T", "", 10, 0, Record, nullptr, 0), 0);
}

// early.dat lies first in the archive but has the larger priority number, so urgency and archive
// order disagree for this pair; the conflict list then holds two records. The counts are checked
// before the batch because recording happens when a load is queued.
TEST_F(LoaderTest, TrackerRecordsNewStatusesAndOrderConflicts) {
  testkit::FatWriter w;
  w.archive("cmn/one.big").add("early.dat", "e").add("late.dat", "l");
  Put("install/loose.txt", "x");
  w.writeTo(root_ + "/install");
  System::AsynchLoadTracker tracker;
  AsynchLoader* loader = AsynchLoader::Create(&tracker, 10);
  ASSERT_TRUE(loader->LoadFat("data/zevo.fat", 10));
  ASSERT_TRUE(loader->InitRequests(5));
  loader->Load("T", "early.dat", 20, 0, Record, nullptr, 0);
  loader->Load("T", "late.dat", 10, 0, Record, nullptr, 0);  // more urgent, but later in the archive
  loader->Load("T", "loose.txt", 10, 0, Record, nullptr, 0);
  EXPECT_EQ(tracker.Records(System::AsynchLoadTracker::kTable).Count(), 2u);
  EXPECT_EQ(tracker.Records(System::AsynchLoadTracker::kLoose).Count(), 1u);
  EXPECT_EQ(tracker.Records(System::AsynchLoadTracker::kOrderConflict).Count(), 2u);
  // Kept in ascending order of their addresses.
  const System::List& table = tracker.Records(System::AsynchLoadTracker::kTable);
  EXPECT_LT(table.Head()->item, table.Head()->next->item);
  loader->RunBatch(nullptr, true);
  EXPECT_EQ(g_deliveries.size(), 3u);
}

TEST_F(LoaderTest, PreferredLooseFilesOverrideTableMembers) {
  testkit::FatWriter w;
  w.archive("cmn/one.big").add("over.dat", "from the archive").add("packed.dat", Bytes(500, 'p'), true);
  Put("install/over.dat", "loose copy");
  AsynchLoader* loader = Start(w);
  loader->SetPreferLooseFiles(2);
  // The 10 characters of the loose copy, not the 16 of the archive member: the preference applies
  // to size queries as well as to loads.
  EXPECT_EQ(loader->GetFileSize("over.dat"), 10u);
  loader->Load("T", "over.dat", 10, 0, Record, nullptr, 0);
  // packed.dat has no loose copy, so it still comes from the archive despite the preference.
  loader->Load("T", "packed.dat", 10, 0, Record, nullptr, 1);  // size found at the read: still unpacked
  loader->RunBatch(nullptr, true);
  ASSERT_EQ(g_deliveries.size(), 2u);
  // The loose file goes after the table member of equal priority.
  EXPECT_EQ(g_deliveries[0].data, Bytes(500, 'p'));
  EXPECT_EQ(std::string(g_deliveries[1].data.begin(), g_deliveries[1].data.end()), "loose copy");
}

int g_stepCalls = 0;
void CountStep() { ++g_stepCalls; }

// The load queued from inside the callback of a.dat is served by the same RunBatch call, so the
// batch ends when nothing is left waiting, not after the loads it began with.
TEST_F(LoaderTest, CallbacksMayQueueMoreLoadsAndStepsRunBetweenThem) {
  testkit::FatWriter w;
  w.archive("cmn/one.big").add("a.dat", "a").add("b.dat", "bb");
  AsynchLoader* loader = Start(w);
  g_stepCalls = 0;
  loader->Load("T", "a.dat", 10, 0,
               [](void* buffer, int32_t size, int32_t id, void* arg) {
                 Record(buffer, size, id, arg);
                 // Reaches the loader through Instance because the lambda may not capture the
                 // local pointer.
                 AsynchLoader::Instance()->Load("T", "b.dat", 10, 0, Record, kB, 0);
               },
               kA, 0);
  loader->RunBatch(CountStep, true);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"a", "b"}));
  // A lower bound of one step per load; the exact number is not part of what is promised.
  EXPECT_GE(g_stepCalls, 2);
}

}  // namespace

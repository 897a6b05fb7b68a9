/*
 * Exercises the runtime's containers, name hash, deferred calls, wildcard matcher, profiler table
 * and archive file table. The container tests push each structure to its capacity, check that the
 * next request is refused, then release something and check that the room is usable again. The
 * table tests build a byte image with the testkit writers, copy it to the heap, hand it to
 * FAT::Parse() and look members up by name; lookups work on name hashes, so the writer and the
 * table must use the same hash and seed.
 */
#include "foundation/system/runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/memory/mem.h"
#include "foundation/system/filetable.h"
#include "system_fixture.h"
#include "testkit/fat_writer.h"

namespace {

using namespace System;

class RuntimeTest : public ::testing::Test {
 protected:
  // HeapCopy() and the structures that draw on the heap need it to exist before a test body runs.
  void SetUp() override { systest::EnsureHeap(); }
};

TEST_F(RuntimeTest, PoolHandsOutElementsInAddressOrderAndRefusesStrangers) {
  alignas(8) uint8_t block[100];
  Pool pool;
  // 100 bytes hold six elements of 16, which is 96; the last 4 bytes are too few for another and
  // stay unused.
  ASSERT_EQ(pool.Init(block, sizeof block, 12), 6u);  // 12 rounds up to 16
  std::vector<void*> taken;
  while (void* e = pool.Take()) taken.push_back(e);
  ASSERT_EQ(taken.size(), 6u);
  for (size_t i = 1; i < taken.size(); ++i) EXPECT_EQ(static_cast<uint8_t*>(taken[i]) - static_cast<uint8_t*>(taken[i - 1]), 16);
  EXPECT_EQ(pool.Take(), nullptr);
  int outside = 0;
  EXPECT_FALSE(pool.Give(&outside));
  EXPECT_FALSE(pool.Give(block + 3));  // inside, but not an element
  // It is the only free element at this point, so the next Take() must return exactly this
  // address.
  EXPECT_TRUE(pool.Give(taken[2]));
  EXPECT_EQ(pool.Take(), taken[2]);
}

TEST_F(RuntimeTest, NameHashKnownValues) {
  // Worked out by hand from the formula: lower-cased signed bytes and the terminating zero.
  const struct {
    const char* name;
    uint32_t h1;
    uint32_t h2;
  } cases[] = {
      {"common.ini", 889117465u, 89u},
      {"DATA/CMN/Zevo.DB", 491112688u, 48u},
      {"\xC3\xA9quipe.txt", 1470539776u, 128u},  // bytes above 127 count as negative
      {"a", 155113827u, 227u},
  };
  for (const auto& c : cases) {
    // For "a" the first part is (142434 * 33 + 97) * 33 = 155113827; the last multiplication is
    // the step for the terminating zero. The seed is part of the result, so keys made with
    // different seeds do not match.
    HashKey k = NameHash(c.name, 142434);
    EXPECT_EQ(k.h1, c.h1) << c.name;
    EXPECT_EQ(k.h2, c.h2) << c.name;
  }
  EXPECT_EQ(NameHash("Common.INI", 5), NameHash("common.ini", 5));
  // The empty name: h1 = seed * 33, h2 from the seed's own low byte.
  HashKey e = NameHash("", 1);
  EXPECT_EQ(e.h1, 33u);
  // 12346 % 256 is 58, and 58 * 32 + 33 = 1889, which leaves 97.
  EXPECT_EQ(e.h2, ((12346u % 256u) * 32u + 33u) % 256u);
}

TEST_F(RuntimeTest, HashFindsByBothKeyPartsAndRunsOutCleanly) {
  Hash hash;
  EXPECT_FALSE(hash.Init(100, 4, 1));  // not a power of two
  // The first number is the bucket count, which must be a power of two; the second limits the
  // entries, so three fit however they spread over the four buckets.
  ASSERT_TRUE(hash.Init(4, 3, 1));
  int a = 1, b = 2, c = 3, d = 4;
  // Same h1 (same bucket), different h2.
  EXPECT_TRUE(hash.Insert({8, 1}, &a));
  EXPECT_TRUE(hash.Insert({8, 2}, &b));
  EXPECT_TRUE(hash.Insert({12, 1}, &c));
  EXPECT_FALSE(hash.Insert({16, 1}, &d));  // capacity reached
  EXPECT_EQ(hash.Find({8, 1}), &a);
  EXPECT_EQ(hash.Find({8, 2}), &b);
  EXPECT_EQ(hash.Find({12, 1}), &c);
  EXPECT_EQ(hash.Find({8, 3}), nullptr);
  // Removal takes the key and the value; repeating it answers false since the entry is gone.
  EXPECT_TRUE(hash.Remove({8, 1}, &a));
  EXPECT_FALSE(hash.Remove({8, 1}, &a));
  EXPECT_EQ(hash.Find({8, 1}), nullptr);
  // The same insert was refused above at capacity. Removing one entry makes room for it and brings
  // the count back to 3.
  EXPECT_TRUE(hash.Insert({16, 1}, &d));
  EXPECT_EQ(hash.EntryCount(), 3u);
}

TEST_F(RuntimeTest, ListTakesLinksFromItsPoolOrTheHeap) {
  // The links and the pool are declared before the list, so they are destroyed after it and are
  // still there if it gives links back.
  List::Link links[2];
  Pool pool;
  pool.Init(links, sizeof links, sizeof(List::Link));
  List list;
  list.Init(&pool);
  int x = 0, y = 0, z = 0;
  EXPECT_TRUE(list.PushBack(&x));
  EXPECT_TRUE(list.PushFront(&y));
  EXPECT_FALSE(list.PushBack(&z));  // the pool is empty
  EXPECT_EQ(list.Count(), 2u);
  // PushFront put y ahead of x, so it comes out first; taking it out also returns its link to the
  // pool.
  EXPECT_EQ(list.PopFront(), &y);
  EXPECT_TRUE(list.Remove(&x));
  EXPECT_EQ(pool.FreeCount(), 2u);

  // Without Init() there is no pool, so links come from the heap and two no longer are the limit.
  // The same pointer may be stored many times.
  List heapList;
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(heapList.PushBack(&z));
  EXPECT_EQ(heapList.Count(), 10u);
  heapList.Clear();
}

// The queue calls plain functions, which carry no state of their own, so results go to globals
// that the test must reset first.
std::vector<int> g_ran;
void Note(void* argument) { g_ran.push_back(static_cast<int>(reinterpret_cast<intptr_t>(argument))); }
int g_steps = 0;
void Step() { ++g_steps; }

TEST_F(RuntimeTest, DeferredCallsQueueUpToFiftyAndRunInOrder) {
  g_ran.clear();
  g_steps = 0;
  AsynchCallback queue;
  EXPECT_EQ(queue.FirstKey(), -1);
  // The loop index travels inside the pointer argument, so g_ran records the order of execution;
  // the keys start at 100 to be distinct from it.
  for (intptr_t i = 0; i < 50; ++i) EXPECT_TRUE(queue.Enqueue(Note, reinterpret_cast<void*>(i), static_cast<int32_t>(100 + i)));
  EXPECT_FALSE(queue.Enqueue(Note, nullptr, 0));  // the 51st
  EXPECT_EQ(queue.FirstKey(), 100);
  EXPECT_TRUE(queue.RunOne());
  EXPECT_EQ(g_ran, std::vector<int>{0});
  // One call has already run, so 49 are left here.
  queue.RunAll(Step);
  EXPECT_EQ(g_ran.size(), 50u);
  EXPECT_EQ(g_ran.back(), 49);
  EXPECT_EQ(g_steps, 50);  // one after each of the 49, one at the end
  EXPECT_FALSE(queue.HasPending());
  EXPECT_FALSE(queue.RunOne());
}

TEST_F(RuntimeTest, Wildcards) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"*.ini", "common.ini", true}, {"*.ini", "common.inx", false}, {"c?t", "cat", true},
      {"c?t", "ct", false},          {"c?t", "cart", false},         {"*", "", true},
      {"abc**", "abc", true},        {"a*b*c", "axxbyyc", true},     {"a*b*c", "axxbyy", false},
      {"Common.ini", "common.ini", false}, {"", "", true},           {"", "x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
    // The same table runs through both matchers, which must agree: "?" takes exactly one
    // character, "*" takes none or more, and case matters.
    EXPECT_EQ(WildcardMatchCopy(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
  }
  std::string longText(600, 'a');
  // A long text must be matched whole, neither refused nor cut.
  EXPECT_TRUE(WildcardMatchCopy("a*", longText.c_str()));
  EXPECT_FALSE(WildcardMatch(nullptr, "x"));
}

TEST_F(RuntimeTest, ProfilerFindsOnlyWhenEnabled) {
  ProfilerData p;
  p.Init();
  // Zero stands for a disabled profiler as well as for a missing key, so a caller cannot tell them
  // apart by the result.
  EXPECT_EQ(p.Find(7), 0);
  p.Enable(true);
  ASSERT_EQ(p.Count(), 100u);
  p.Records()[3].key = 7;
  p.Records()[3].value = 4000;
  EXPECT_EQ(p.Find(7), 4000);
  // Switching off leaves Find() answering 0 although record 3 was filled in above.
  p.Enable(false);
  EXPECT_EQ(p.Find(7), 0);
  EXPECT_TRUE(p.Allocate(5));
  // The new table replaces the old one: 5 records, not 105.
  EXPECT_EQ(p.Count(), 5u);
  p.Free();
}

// ---------------------------------------------------------------------------------------------------
// The archive file table

void* HeapCopy(const std::vector<uint8_t>& bytes) {
  // An empty image still gets a block of one byte. The tests do not free the block after passing
  // it to Parse(), whether the table is accepted or refused.
  void* block = MEM_alloc("test fat", static_cast<int32_t>(bytes.size() ? bytes.size() : 1), 0);
  std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

TEST_F(RuntimeTest, TableFindsMembersAndArchiveNames) {
  testkit::FatWriter w;
  w.namePadding(3).archive("cmn/first.big").add("Common.ini", "x").add("b.dat", std::vector<uint8_t>(40), true);
  w.archive("pc/second.big").add("c.dat", "yyyy");
  std::vector<uint8_t> image = w.fatImage();
  FAT fat;
  ASSERT_TRUE(fat.Parse(HeapCopy(image), image.size()));
  EXPECT_EQ(fat.ArchiveCount(), 2u);
  EXPECT_STREQ(fat.ArchiveName(0), "cmn/first.big");
  EXPECT_STREQ(fat.ArchiveName(1), "pc/second.big");
  EXPECT_EQ(fat.ArchiveName(2), nullptr);
  const FatEntry* e = fat.Find("COMMON.INI");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(fat.LastLookupFound());
  EXPECT_EQ(e->archive, 0);
  EXPECT_EQ(e->size, 1u);
  e = fat.Find("b.dat");
  ASSERT_NE(e, nullptr);
  // The index counts within the archive: b.dat is the second member of the first one.
  EXPECT_EQ(e->index, 1u);
  EXPECT_EQ(e->packed, 1);
  EXPECT_EQ(e->size, 40u);
  ASSERT_NE(fat.Find("c.dat"), nullptr);
  EXPECT_EQ(fat.Find("c.dat")->archive, 1);
  EXPECT_EQ(fat.Find("missing"), nullptr);
  // The flag describes the latest lookup only, so it must be read before the next Find().
  EXPECT_FALSE(fat.LastLookupFound());
}

TEST_F(RuntimeTest, MalformedTablesAreRefused) {
  std::vector<uint8_t> good = testkit::buildFatImage({"a.big"}, {{1, 2, 0, 5, 0, 0}});
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
  };
  std::vector<Case> cases;
  cases.push_back({"too short", std::vector<uint8_t>(good.begin(), good.begin() + 10)});
  std::vector<uint8_t> tag = good;
  tag[1] = 'X';
  cases.push_back({"tag", tag});
  std::vector<uint8_t> names = good;
  names[8] = 200;  // more names than bytes
  cases.push_back({"archive count", names});
  // The name starts at byte 12 and needs 6 bytes with its zero, so 16 bytes end after "a.bi".
  cases.push_back({"name without terminator", std::vector<uint8_t>(good.begin(), good.begin() + 16)});
  std::vector<uint8_t> count = good;
  // The single entry fills the last 20 bytes and the count sits in the 4 before it.
  count[good.size() - 20 - 4] = 2;  // two entries, one present
  cases.push_back({"entry count", count});
  cases.push_back({"entries cut", std::vector<uint8_t>(good.begin(), good.end() - 1)});
  std::vector<uint8_t> noHeader(good.begin(), good.begin() + 18);  // the name and nothing after it
  cases.push_back({"entry header missing", noHeader});
  for (const Case& c : cases) {
    FAT fat;
    EXPECT_FALSE(fat.Parse(HeapCopy(c.image), c.image.size())) << c.what;
    // A refused table must end up empty, so later lookups find nothing instead of half-read
    // entries.
    EXPECT_EQ(fat.ArchiveCount(), 0u) << c.what;
    EXPECT_EQ(fat.Find("anything"), nullptr) << c.what;
  }
  FAT fat;
  // The unchanged image parses, which shows that the refusals above come from the changes made to
  // it.
  ASSERT_TRUE(fat.Parse(HeapCopy(good), good.size()));
  EXPECT_EQ(fat.EntryCount(), 1u);
}

TEST_F(RuntimeTest, EntriesNamingMissingArchivesAreLeftOut) {
  uint32_t h1, h2;
  testkit::fatNameHash("ok.dat", 142434, &h1, &h2);
  uint32_t b1, b2;
  testkit::fatNameHash("bad.dat", 142434, &b1, &b2);
  // The fifth value is the archive number: 0 exists, 3 does not. The bad entry is dropped during
  // parsing, while the table itself is accepted.
  std::vector<uint8_t> image = testkit::buildFatImage({"a.big"}, {{h1, h2, 0, 4, 0, 0}, {b1, b2, 0, 4, 3, 0}});
  FAT fat;
  ASSERT_TRUE(fat.Parse(HeapCopy(image), image.size()));
  EXPECT_NE(fat.Find("ok.dat"), nullptr);
  EXPECT_EQ(fat.Find("bad.dat"), nullptr);
  EXPECT_EQ(fat.EntryCount(), 1u);
}

TEST_F(RuntimeTest, ArchivesOutsideTheDataFolderAreNeverUsed) {
  std::vector<std::string> names = {"../../etc/x.big", "/abs/y.big", "C:z.big", "sub/..\\w.big", "ok/..x.big"};
  std::vector<testkit::FatEntry> entries;
  for (size_t i = 0; i < names.size(); ++i) {
    testkit::FatEntry e;
    // Member m0 belongs to archive 0, m1 to archive 1 and so on, so each lookup below tests one
    // name.
    testkit::fatNameHash("m" + std::to_string(i), 142434, &e.h1, &e.h2);
    e.archive = static_cast<uint8_t>(i);
    e.size = 1;
    entries.push_back(e);
  }
  std::vector<uint8_t> image = testkit::buildFatImage(names, entries);
  FAT fat;
  ASSERT_TRUE(fat.Parse(HeapCopy(image), image.size()));
  for (int i = 0; i < 4; ++i) {
    // A rejected archive keeps its number with a null name. Closing the gap would shift
    // "ok/..x.big" away from 4 and break the numbers stored in the entries.
    EXPECT_EQ(fat.ArchiveName(i), nullptr) << names[i];
    EXPECT_EQ(fat.Find(("m" + std::to_string(i)).c_str()), nullptr) << names[i];
  }
  EXPECT_STREQ(fat.ArchiveName(4), "ok/..x.big");  // a name that merely contains two dots
  EXPECT_NE(fat.Find("m4"), nullptr);
}

}  // namespace

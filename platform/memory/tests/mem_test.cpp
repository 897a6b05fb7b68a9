#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/arena_check.h"
#include "platform/memory/mem.h"

namespace {

// Headers, free-list links and trailers lie in bytes the heap keeps poisoned under AddressSanitizer;
// the tests look at them through these helpers, which are built as the heap's own code is.
uintptr_t A(const void* p) { return reinterpret_cast<uintptr_t>(p); }
ARENA_INTERNAL MEM_BLOCKHDR peek(const MEM_BLOCKHDR* h) { return *h; }
ARENA_INTERNAL intptr_t extentOf(const void* payload) {
  MEM_BLOCKHDR* h = MEM_header(payload);
  return static_cast<intptr_t>(A(h->next) - A(h));
}
ARENA_INTERNAL uint32_t guardOf(void* payload) {
  const unsigned char* g = static_cast<const unsigned char*>(MEM_trailer(payload));
  return uint32_t(g[0]) << 24 | uint32_t(g[1]) << 16 | uint32_t(g[2]) << 8 | g[3];
}

// A heap over a buffer owned by the test, in a slot of its own.
class Heap : public ::testing::Test {
 protected:
  static constexpr int kId = 5;
  void Make(int32_t size, int32_t extra = 0, bool lock = false, int32_t align = 16, int32_t align2 = 128) {
    size_ = size;
    buffer_ = static_cast<char*>(aligned_alloc(4096, static_cast<size_t>(size)));
    initial_ = MEM_createheap(kId, "TestHeap", buffer_, size, align, align2, extra, false, false, lock);
    ASSERT_GT(initial_, 0);
  }
  void TearDown() override {
    MEM_sethooks(nullptr, nullptr, nullptr, nullptr);
    MEM_outofmemoryhook = nullptr;
    MEM_destroyheap(kId);
    free(buffer_);
  }
  MEM_HEAP* heap() { return MEM_getheap(kId); }
  // Free bytes along the address chain, for comparison with the free list's count.
  ARENA_INTERNAL int64_t chainFreeBytes() {
    int64_t total = 0;
    for (MEM_BLOCKHDR* b = heap()->low; b; b = b->next)
      if (b->kind == MEM_KIND_FREE) total += static_cast<int64_t>(A(b->next) - A(b)) - MEM_HDRSIZE;
    return total;
  }
  ARENA_INTERNAL int freeBlocks() {
    int n = 0;
    for (MEM_FREEBLOCK* b = heap()->freeList.freeNext; b != &heap()->freeList; b = b->freeNext) ++n;
    return n;
  }
  // The heap is back to its fresh state: one free block of the original extent.
  void ExpectPristine() {
    EXPECT_EQ(freeBlocks(), 1);
    EXPECT_EQ(MEM_largestfree(kId), initial_);
    EXPECT_EQ(MEM_totalfree(kId), initial_ - MEM_HDRSIZE);
    EXPECT_TRUE(MEM_checkheaps());
  }

  char* buffer_ = nullptr;
  int32_t size_ = 0;
  int32_t initial_ = 0;
};

TEST_F(Heap, FreshLayout) {
  Make(64 * 1024);
  MEM_HEAP* h = heap();
  EXPECT_EQ(std::string(h->name, 8), "TestHeap");
  EXPECT_EQ(peek(h->low).kind, MEM_KIND_SENTINEL);
  EXPECT_EQ(peek(h->low).flags, kId | MEM_FLAG_SENTINEL);
  EXPECT_EQ(peek(h->low).size, static_cast<int32_t>(sizeof(MEM_HEAP)));
  EXPECT_EQ(peek(h->high).flags, kId | MEM_FLAG_SENTINEL | MEM_FLAG_TOP);
  EXPECT_EQ(peek(h->high).next, nullptr);
  EXPECT_EQ(A(h->high), A(buffer_) + 64 * 1024 - 48);
  MEM_BLOCKHDR* first = peek(h->low).next;
  EXPECT_EQ((A(first) + MEM_HDRSIZE) % 128, 0u);
  EXPECT_GE(A(first) + MEM_HDRSIZE, A(h->low) + MEM_HDRSIZE + sizeof(MEM_HEAP) + 48);
  ExpectPristine();
}

TEST_F(Heap, RefusesRangesThatCannotHoldTheLayout) {
  char small[256];
  EXPECT_EQ(MEM_createheap(7, "x", small, sizeof small, 16, 128, 0, false, false, false), 0);
  EXPECT_EQ(MEM_getheap(7), nullptr);
  alignas(16) char buf[4096];
  EXPECT_EQ(MEM_createheap(7, "x", buf, sizeof buf, 24, 128, 0, false, false, false), 0);
  EXPECT_EQ(MEM_createheap(7, "x", nullptr, 4096, 16, 128, 0, false, false, false), 0);
  EXPECT_EQ(MEM_getheap(7), nullptr);
}

TEST_F(Heap, ArgumentChecks) {
  Make(64 * 1024);
  EXPECT_EQ(MEM_alloc("t", -1, kId), nullptr);
  EXPECT_EQ(MEM_allocalign("t", 64, 3, 0, kId), nullptr);
  EXPECT_EQ(MEM_allocalign("t", 64, 24, 0, kId), nullptr);
  EXPECT_EQ(MEM_allocalign("t", 64, 16, -1, kId), nullptr);
  EXPECT_EQ(MEM_allocalign("t", 64, 16, 65, kId), nullptr);
  EXPECT_EQ(MEM_alloc("t", 64, 9), nullptr);  // empty slot
  void* p = MEM_allocalign("t", 64, 32, 64, kId);  // offset equal to size is accepted
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((A(p) + 64) % 32, 0u);
  void* z = MEM_alloc("t", 0, kId);  // size 0: a real block with room for 8 bytes
  ASSERT_NE(z, nullptr);
  memset(z, 0xAB, 8);
  EXPECT_EQ(MEM_size(z), 0);
  EXPECT_TRUE(MEM_checkheaps());
  EXPECT_TRUE(MEM_free(z));
  EXPECT_TRUE(MEM_free(p));
  EXPECT_TRUE(MEM_free(nullptr));
  ExpectPristine();
}

TEST_F(Heap, AlignmentAndPlacement) {
  Make(256 * 1024);
  struct Case {
    int32_t size, align, offset;
    uint32_t flags;
    uintptr_t modulus;
  };
  const Case cases[] = {
      {10, 0, 0, 0, 16},          {10, 0, 0, MEM_FLAG_ALIGN2, 128}, {100, 64, 0, 0, 64},
      {100, 128, 16, 0, 128},     {7, 0, 0, MEM_FLAG_TOP, 16},      {50, 256, 0, MEM_FLAG_TOP, 256},
      {33, 0, 0, MEM_FLAG_TOP | MEM_FLAG_ALIGN2, 128}, {300, 512, 100, MEM_FLAG_TOP, 512},
      {5, 4, 0, 0, 4},            {40, 0, 0, MEM_FLAG_LARGEST, 16},
  };
  std::vector<void*> blocks;
  for (const Case& c : cases) {
    void* p = MEM_allocalign("t", c.size, c.align, c.offset, kId | c.flags);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((A(p) + c.offset) % c.modulus, 0u) << c.size << " " << c.align << " " << c.flags;
    EXPECT_EQ(MEM_flags(p), kId | c.flags);
    EXPECT_EQ(MEM_size(p), c.size);
    // Top placement puts the block right under the HIGH sentinel (or under an earlier top block).
    if (c.flags & MEM_FLAG_TOP) {
      EXPECT_GT(A(p), A(buffer_) + 200 * 1024);
    } else {
      EXPECT_LT(A(p), A(buffer_) + 8 * 1024);
    }
    blocks.push_back(p);
  }
  EXPECT_TRUE(MEM_checkheaps());
  for (void* p : blocks) EXPECT_TRUE(MEM_free(p));
  ExpectPristine();
}

TEST_F(Heap, FreeMergesNeighboursAndReturnsSlack) {
  Make(64 * 1024);
  void* a = MEM_alloc("a", 100, kId);
  void* b = MEM_alloc("b", 200, kId);
  void* c = MEM_alloc("c", 300, kId);
  void* d = MEM_alloc("d", 400, kId);
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(freeBlocks(), 1);
  MEM_free(a);
  MEM_free(c);
  EXPECT_EQ(freeBlocks(), 3);
  intptr_t before = extentOf(a) + extentOf(c);
  intptr_t bExt = extentOf(b);
  MEM_free(b);  // between two free blocks: one block covering all three
  EXPECT_EQ(freeBlocks(), 2);
  MEM_BLOCKHDR* merged = &heap()->freeList.freeNext->hdr;
  EXPECT_EQ(peek(merged).size, before + bExt);
  EXPECT_EQ(peek(merged).next, MEM_header(d));
  EXPECT_TRUE(MEM_checkheaps());
  MEM_free(d);
  ExpectPristine();
  // An aligned block leaves padding behind its neighbour; freeing it gives the padding back.
  void* e = MEM_alloc("e", 20, kId);
  void* f = MEM_allocalign("f", 20, 1024, 0, kId);
  ASSERT_TRUE(e && f);
  MEM_free(f);
  MEM_free(e);
  ExpectPristine();
}

TEST_F(Heap, SmallLeftoverStaysWithTheBlock) {
  Make(64 * 1024);
  void* x = MEM_alloc("x", 400, kId);
  void* y = MEM_alloc("y", 16, kId);
  MEM_free(x);
  intptr_t hole = peek(&heap()->freeList.freeNext->hdr).size;
  // A request that leaves 20 bytes of the hole: not worth a free block of its own.
  int32_t size = static_cast<int32_t>(hole - MEM_HDRSIZE - 20);
  void* z = MEM_alloc("z", size, kId);
  ASSERT_EQ(z, x);
  EXPECT_EQ(extentOf(z), hole);
  EXPECT_GT(extentOf(z), MEM_HDRSIZE + size);
  EXPECT_EQ(freeBlocks(), 1);
  MEM_free(y);
  MEM_free(z);
  ExpectPristine();
}

int g_hookCalls = 0;
void* g_reserve = nullptr;
std::string g_hookName;
int retryOnceHook(const char* name, int32_t, uint32_t) {
  ++g_hookCalls;
  g_hookName = name;
  if (!g_reserve) return 0;
  MEM_free(g_reserve);  // the hook runs under the heap's lock, which is recursive
  g_reserve = nullptr;
  return 1;
}

TEST_F(Heap, ExhaustionHookRetries) {
  Make(16 * 1024, 0, true);
  g_reserve = MEM_alloc("reserve", 8000, kId);
  ASSERT_NE(g_reserve, nullptr);
  MEM_outofmemoryhook = retryOnceHook;
  g_hookCalls = 0;
  void* p = MEM_alloc("big", 12000, kId);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(g_hookCalls, 1);
  EXPECT_EQ(g_hookName, "big");
  EXPECT_EQ(MEM_alloc("huge", 15000, kId), nullptr);  // hook returns 0 now
  EXPECT_EQ(g_hookCalls, 2);
  MEM_free(p);
  ExpectPristine();
}

TEST_F(Heap, ResizeInPlace) {
  Make(64 * 1024, 4);
  void* p = MEM_allocalign("r", 40, 0, 0, kId | MEM_FLAG_GUARD);
  ASSERT_NE(p, nullptr);
  memset(p, 0x5A, 40);
  EXPECT_EQ(guardOf(p), MEM_GUARDWORD);
  // -1: everything up to the HIGH sentinel becomes the block; the guard moves along.
  EXPECT_EQ(MEM_resize(p, -1), p);
  EXPECT_EQ(MEM_size(p), extentOf(p) - MEM_HDRSIZE - 4);
  EXPECT_EQ(peek(MEM_header(p)).next, heap()->high);
  EXPECT_EQ(freeBlocks(), 0);
  EXPECT_EQ(guardOf(p), MEM_GUARDWORD);
  EXPECT_TRUE(MEM_checkheaps());
  // Shrinking gives the tail back when it is large; the payload stays put and keeps its bytes.
  EXPECT_EQ(MEM_resize(p, 100), p);
  EXPECT_EQ(MEM_size(p), 100);
  EXPECT_EQ(freeBlocks(), 1);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(static_cast<unsigned char*>(p)[i], 0x5A);
  EXPECT_TRUE(MEM_checkheaps());
  EXPECT_EQ(MEM_resize(p, 3), p);  // tiny sizes still keep the minimum room
  EXPECT_EQ(MEM_size(p), 3);
  EXPECT_EQ(MEM_resize(p, 2'000'000), p);  // more than there is: all the room, reported as the size
  EXPECT_EQ(MEM_size(p), extentOf(p) - MEM_HDRSIZE - 4);
  EXPECT_TRUE(MEM_checkheaps());
  MEM_free(p);
  ExpectPristine();
}

// Built with AddressSanitizer, a caller's read of anything but the usable bytes of a live block (a
// header, a trailer, padding, free space, a freed block) is reported; a destroyed heap's memory is open.
TEST_F(Heap, ReadsOutsideLiveBlocksAreReported) {
  if (!kArenaChecked) GTEST_SKIP() << "only a build with AddressSanitizer checks the heaps";
  Make(64 * 1024, 4);
  char* p = static_cast<char*>(MEM_alloc("p", 40, kId | MEM_FLAG_GUARD));
  char* q = static_cast<char*>(MEM_alloc("q", 64, kId));
  ASSERT_TRUE(p && q);
  EXPECT_FALSE(ARENA_ispoisoned(p));
  EXPECT_FALSE(ARENA_ispoisoned(p + 39));
  for (char* c : {p - 1, p - MEM_HDRSIZE, p + 40, p + 43, q - 1, q + 64, q + 64 + MEM_HDRSIZE})
    EXPECT_TRUE(ARENA_ispoisoned(c)) << c - p;
  EXPECT_EQ(guardOf(p), MEM_GUARDWORD);  // the heap's own code still reaches its trailer
  EXPECT_DEATH(
      {
        volatile char c = p[40];  // one past the block: its guard word
        (void)c;
      },
      "use-after-poison");
  MEM_free(q);
  EXPECT_TRUE(ARENA_ispoisoned(q));
  EXPECT_DEATH(
      {
        volatile char c = q[8];  // freed
        (void)c;
      },
      "use-after-poison");
  // A resized block opens exactly its new size; what it gave back is closed.
  ASSERT_EQ(MEM_resize(p, 1000), p);
  ASSERT_EQ(MEM_size(p), 1000);
  EXPECT_FALSE(ARENA_ispoisoned(p + 999));
  EXPECT_TRUE(ARENA_ispoisoned(p + 1000));
  ASSERT_EQ(MEM_resize(p, 24), p);
  EXPECT_TRUE(ARENA_ispoisoned(p + 24));
  EXPECT_TRUE(ARENA_ispoisoned(p + 999));
  EXPECT_EQ(guardOf(p), MEM_GUARDWORD);
  EXPECT_TRUE(MEM_checkheaps());
  MEM_free(p);
  ExpectPristine();
  MEM_destroyheap(kId);
  for (int32_t i = 0; i < size_; i += 8) ASSERT_FALSE(ARENA_ispoisoned(buffer_ + i)) << i;
}

// A request below 8 bytes is promised 8 usable bytes where no trailer follows it.
TEST(HeapChecks, SmallRequestsKeepTheirPromisedRoom) {
  alignas(16) static char buf[8192];
  ASSERT_GT(MEM_createheap(6, "small", buf, sizeof buf, 16, 16, 0, false, false, false), 0);
  char* z = static_cast<char*>(MEM_alloc("z", 0, 6));
  ASSERT_NE(z, nullptr);
  memset(z, 0xAB, 8);
  EXPECT_EQ(ARENA_ispoisoned(z + 8), kArenaChecked);
  MEM_free(z);
  MEM_destroyheap(6);
}

std::vector<std::string> g_events;
void hookEvent(const char* what, MEM_HOOKINFO* i) {
  char line[160];
  snprintf(line, sizeof line, "%s %s hdr=%d ext=%d al=%d off=%d fl=%x p=%d size=%d", what, i->name ? i->name : "-",
           i->header != nullptr, i->extent, i->align, i->alignOffset, i->flags, i->pointer != nullptr, i->size);
  g_events.emplace_back(line);
}
void beforeAlloc(MEM_HOOKINFO* i) { hookEvent("ba", i); }
void afterAlloc(MEM_HOOKINFO* i) { hookEvent("aa", i); }
void beforeFree(MEM_HOOKINFO* i) { hookEvent("bf", i); }
void afterFree(MEM_HOOKINFO* i) { hookEvent("af", i); }

TEST_F(Heap, DebugHooks) {
  Make(16 * 1024);
  g_events.clear();
  MEM_sethooks(beforeAlloc, afterAlloc, beforeFree, afterFree);
  void* p = MEM_allocalign("Hooked", 50, 32, 8, kId);
  MEM_alloc("TooBig", 100000, kId);
  MEM_free(p);
  MEM_sethooks(nullptr, afterAlloc, nullptr, afterFree);
  void* q = MEM_alloc("q", 8, kId);
  MEM_free(q);
  ASSERT_EQ(g_events.size(), 8u);
  EXPECT_EQ(g_events[0], "ba Hooked hdr=0 ext=0 al=32 off=8 fl=5 p=0 size=50");
  EXPECT_EQ(g_events[1].substr(0, 16), "aa Hooked hdr=1 ");
  EXPECT_NE(g_events[1].find("al=32 off=8 fl=5 p=1 size=50"), std::string::npos);
  EXPECT_EQ(g_events[3], "aa TooBig hdr=0 ext=0 al=0 off=0 fl=5 p=0 size=100000");
  EXPECT_EQ(g_events[4].substr(0, 11), "bf - hdr=1 ");
  EXPECT_NE(g_events[4].find("fl=5 p=1 size=50"), std::string::npos);
  EXPECT_EQ(g_events[4].replace(0, 2, "af"), g_events[5]);
  EXPECT_EQ(g_events[7], "af - hdr=0 ext=0 al=0 off=0 fl=0 p=1 size=0");
}

TEST_F(Heap, TagsNeedRoomInTheTrailer) {
  Make(16 * 1024, static_cast<int32_t>(4 + sizeof(char*)));
  void* p = MEM_alloc("t", 30, kId | MEM_FLAG_TAG);
  void* q = MEM_alloc("t", 30, kId);
  EXPECT_EQ(MEM_gettag(p), nullptr);
  EXPECT_TRUE(MEM_settag(p, "System::STRING"));
  EXPECT_STREQ(MEM_gettag(p), "System::STRING");
  EXPECT_FALSE(MEM_settag(q, "x"));
  EXPECT_EQ(MEM_gettag(q), nullptr);
  MEM_free(p);
  MEM_free(q);
  ExpectPristine();
}

TEST(HeapTags, HeapWithoutTrailerKeepsNoTag) {
  alignas(16) static char buf[8192];
  ASSERT_GT(MEM_createheap(6, "notrail", buf, sizeof buf, 16, 16, 0, false, false, false), 0);
  void* p = MEM_alloc("t", 8, 6 | MEM_FLAG_TAG);
  EXPECT_FALSE(MEM_settag(p, "x"));
  EXPECT_EQ(MEM_gettag(p), nullptr);
  EXPECT_TRUE(MEM_checkheaps());
  MEM_destroyheap(6);
}

// Damage done to a heap's bookkeeping, one kind per function.
ARENA_INTERNAL void damageGuard(MEM_HEAP*, void* live) { static_cast<char*>(MEM_trailer(live))[1] = 'X'; }
ARENA_INTERNAL void damageKind(MEM_HEAP*, void* live) { MEM_header(live)->kind = 0x1234; }
ARENA_INTERNAL void damageSentinel(MEM_HEAP* h, void*) { h->high->flags &= ~MEM_FLAG_SENTINEL; }
ARENA_INTERNAL void damageChain(MEM_HEAP*, void* live) { MEM_header(live)->next->prev = nullptr; }
ARENA_INTERNAL void damageNeighbour(MEM_HEAP* h, void*) {
  h->freeList.freeNext->freeNext = reinterpret_cast<MEM_FREEBLOCK*>(8);
}
ARENA_INTERNAL void damageBacklink(MEM_HEAP* h, void*) { h->freeList.freeNext->freePrev = h->freeList.freePrev; }
ARENA_INTERNAL void damageUnreached(MEM_HEAP* h, void*) {
  MEM_FREEBLOCK* s = &h->freeList;
  MEM_FREEBLOCK* hole = s->freeNext;
  MEM_FREEBLOCK* big = s->freePrev;
  s->freePrev = hole;
  hole->freeNext = s;
  big->freeNext = big->freePrev = big;  // a closed loop of its own
}

// Each kind of damage is found and reported with its code.
TEST_F(Heap, CheckFindsDamage) {
  struct Case {
    const char* what;
    int code;
    void (*damage)(MEM_HEAP*, void* live);
  };
  // The free list holds the hole left by "freed" and the large block above "keep".
  const Case cases[] = {
      {"guard", 3, damageGuard},         {"kind", 4, damageKind},         {"sentinel", 2, damageSentinel},
      {"chain", 5, damageChain},         {"neighbour", 1, damageNeighbour}, {"backlink", 5, damageBacklink},
      {"unreached", 6, damageUnreached},
  };
  for (const Case& c : cases) {
    Make(32 * 1024, 4);
    void* live = MEM_alloc("live", 64, kId | MEM_FLAG_GUARD);
    void* freed = MEM_alloc("freed", 64, kId);
    void* keep = MEM_alloc("keep", 64, kId);
    MEM_free(freed);
    ASSERT_TRUE(MEM_checkheaps()) << c.what;
    ASSERT_EQ(freeBlocks(), 2);
    c.damage(heap(), live);
    EXPECT_FALSE(MEM_checkheaps()) << c.what;
    EXPECT_EQ(MEM_checkerror(), c.code) << c.what;
    (void)keep;
    MEM_destroyheap(kId);
    free(buffer_);
    buffer_ = nullptr;
  }
}

std::string g_dump;
void capturePrint(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  g_dump += buf;
}

TEST_F(Heap, Dump) {
  Make(16 * 1024, static_cast<int32_t>(4 + sizeof(char*)));
  void* p = MEM_alloc("t", 9, kId | MEM_FLAG_TAG);
  memcpy(p, "123456789", 9);
  MEM_settag(p, "Owner::Thing");
  g_dump.clear();
  MEM_dump(kId, "%-34.34s %08lx %11lu %11lu %04x %04x %3s %s", capturePrint);
  EXPECT_EQ(g_dump.rfind("Name                                Address        Size      Actual Type  CRC Sentinel\n"
                         "-----",
                         0),
            0u);
  // CRC-16/ARC of "123456789" continued from 0xFBEA.
  uint32_t crc = 0xFBEA;
  for (char ch : std::string("123456789")) {
    crc ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  char line[200];
  snprintf(line, sizeof line, "%-34.34s %08lx %11lu %11lu %04x %04x %3s %s\n", "", static_cast<unsigned long>(A(p)),
           9ul, static_cast<unsigned long>(extentOf(p)), kId | MEM_FLAG_TAG, crc, "ok", "Owner::Thing");
  EXPECT_NE(g_dump.find(line), std::string::npos) << g_dump;
  EXPECT_NE(g_dump.find("   SPACE "), std::string::npos);
  char total[80];
  snprintf(total, sizeof total, "\nTOTAL FREE MEMORY: %d ($%08x)\n", MEM_largestfree(kId), MEM_largestfree(kId));
  EXPECT_NE(g_dump.find(total), std::string::npos) << g_dump;
  g_dump.clear();
  MEM_dump(9, "%s", capturePrint);
  EXPECT_NE(g_dump.find("Not initialized\n"), std::string::npos);
  MEM_free(p);
}

TEST_F(Heap, FreeAll) {
  Make(64 * 1024);
  for (int i = 0; i < 50; ++i) MEM_allocalign("x", 10 + i * 7, (i % 3) ? 0 : 64, 0, kId | ((i & 1) ? MEM_FLAG_TOP : 0));
  EXPECT_TRUE(MEM_freeall(kId));
  ExpectPristine();
}

TEST_F(Heap, FreeWithEmptySlotFails) {
  Make(16 * 1024);
  void* p = MEM_alloc("x", 10, kId);
  MEM_destroyheap(kId);
  EXPECT_FALSE(MEM_free(p));
  EXPECT_FALSE(MEM_destroyheap(kId));
}

// Random allocation, resize and release with every placement flag, alignments and offsets. Every
// block keeps its own bytes, its alignment and its place inside its extent, the heap checks clean
// throughout, and releasing everything restores the fresh heap.
TEST_F(Heap, RandomOperationsKeepTheHeapSound) {
  for (int32_t extra : {0, 4}) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      Make(512 * 1024, extra);
      std::mt19937 rng(seed * 7919 + static_cast<uint32_t>(extra));
      struct Live {
        int32_t size;
        uint8_t fill;
      };
      std::map<char*, Live> live;
      const uint32_t flagChoices[] = {0, MEM_FLAG_TOP, MEM_FLAG_LARGEST, MEM_FLAG_ALIGN2,
                                      MEM_FLAG_TOP | MEM_FLAG_ALIGN2, MEM_FLAG_LARGEST | MEM_FLAG_TOP};
      const int32_t aligns[] = {0, 0, 0, 4, 8, 16, 32, 64, 128, 256, 1024};
      auto verify = [&](char* p, const Live& l) {
        for (int32_t i = 0; i < l.size; ++i)
          if (static_cast<uint8_t>(p[i]) != l.fill) return false;
        return true;
      };
      for (int step = 0; step < 1500; ++step) {
        int op = static_cast<int>(rng() % 10);
        if (op < 5 || live.empty()) {
          int32_t size = (rng() % 8 == 0) ? static_cast<int32_t>(rng() % 20000) : static_cast<int32_t>(rng() % 300);
          int32_t align = aligns[rng() % std::size(aligns)];
          int32_t offset = (rng() % 4 == 0 && size > 0) ? static_cast<int32_t>(rng() % (size + 1)) : 0;
          uint32_t flags = flagChoices[rng() % std::size(flagChoices)] | ((extra && rng() % 2) ? MEM_FLAG_GUARD : 0);
          char* p = static_cast<char*>(MEM_allocalign("prop", size, align, offset, kId | flags));
          if (!p) continue;
          uintptr_t modulus = align ? static_cast<uintptr_t>(align)
                              : (flags & MEM_FLAG_ALIGN2) ? 128u
                                                          : 16u;
          ASSERT_EQ((A(p) + offset) % modulus, 0u) << "seed " << seed << " step " << step;
          ASSERT_GE(A(p) - MEM_HDRSIZE + extentOf(p), A(p) + std::max<int64_t>(MEM_MINPAYLOAD, size + extra));
          ASSERT_TRUE(live.find(p) == live.end());
          uint8_t fill = static_cast<uint8_t>(rng());
          memset(p, fill, static_cast<size_t>(size));
          live[p] = {size, fill};
        } else if (op < 9) {
          auto it = live.begin();
          std::advance(it, rng() % live.size());
          ASSERT_TRUE(verify(it->first, it->second)) << "seed " << seed << " step " << step;
          ASSERT_TRUE(MEM_free(it->first));
          live.erase(it);
        } else {
          auto it = live.begin();
          std::advance(it, rng() % live.size());
          int32_t newSize = (rng() % 5 == 0) ? -1 : static_cast<int32_t>(rng() % 3000);
          ASSERT_EQ(MEM_resize(it->first, newSize), it->first);
          int32_t got = MEM_size(it->first);
          int32_t keep = std::min(got, it->second.size);
          for (int32_t i = 0; i < keep; ++i) ASSERT_EQ(static_cast<uint8_t>(it->first[i]), it->second.fill);
          memset(it->first + keep, it->second.fill, static_cast<size_t>(got - keep));
          it->second.size = got;
          ASSERT_GE(A(it->first) - MEM_HDRSIZE + extentOf(it->first),
                    A(it->first) + std::max<int64_t>(MEM_MINPAYLOAD, got + extra));
        }
        if (step % 25 == 0) {
          ASSERT_TRUE(MEM_checkheaps()) << "seed " << seed << " step " << step;
        }
      }
      // Free and total agree between the free list and the address chain.
      EXPECT_EQ(MEM_totalfree(kId), chainFreeBytes());
      std::vector<char*> order;
      for (auto& [p, l] : live) order.push_back(p);
      std::shuffle(order.begin(), order.end(), rng);
      for (char* p : order) {
        ASSERT_TRUE(verify(p, live[p]));
        ASSERT_TRUE(MEM_free(p));
      }
      ExpectPristine();
      MEM_destroyheap(kId);
      free(buffer_);
      buffer_ = nullptr;
    }
  }
}

// Four threads allocate and free at random in one locked heap, then free all they hold.
void churnFromThreads(int id) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, id] {
      std::mt19937 rng(static_cast<uint32_t>(t));
      std::vector<void*> mine;
      for (int i = 0; i < 3000; ++i) {
        if (mine.size() < 40 && rng() % 2) {
          void* p = MEM_alloc("thr", static_cast<int32_t>(rng() % 500), id | ((rng() % 2) ? MEM_FLAG_TOP : 0));
          if (p) mine.push_back(p);
        } else if (!mine.empty()) {
          size_t k = rng() % mine.size();
          MEM_free(mine[k]);
          mine.erase(mine.begin() + static_cast<long>(k));
        }
      }
      for (void* p : mine) MEM_free(p);
    });
  }
  for (auto& th : threads) th.join();
}

TEST_F(Heap, SharedHeapUnderThreads) {
  Make(1024 * 1024, 0, true);
  churnFromThreads(kId);
  ExpectPristine();
}

// The hook after an allocation is told the block's extent, which a neighbour carved by another thread
// changes: it must be the one the block had while the heap was still locked.
std::atomic<int64_t> g_hookedExtent{0};
void countExtent(MEM_HOOKINFO* i) { g_hookedExtent += i->extent; }

TEST_F(Heap, AllocationHookUnderThreads) {
  Make(1024 * 1024, 0, true);
  g_hookedExtent = 0;
  MEM_sethooks(nullptr, countExtent, nullptr, nullptr);
  churnFromThreads(kId);
  MEM_sethooks(nullptr, nullptr, nullptr, nullptr);
  EXPECT_GT(g_hookedExtent.load(), 0);
  ExpectPristine();
}

TEST(HeapTable, FindFreeHeap) {
  MEM_clearheaptable();
  EXPECT_EQ(MEM_findfreeheap(), 2);
  alignas(16) static char bufs[MEM_MAXHEAPS][1024];
  for (int i = 0; i < MEM_MAXHEAPS; ++i) ASSERT_GT(MEM_createheap(i, "h", bufs[i], 1024, 16, 16, 0, false, false, false), 0);
  EXPECT_EQ(MEM_findfreeheap(), 64);
  EXPECT_EQ(MEM_getheap(64), nullptr);
  EXPECT_EQ(MEM_getheap(-1), nullptr);
  MEM_destroyheap(40);
  EXPECT_EQ(MEM_findfreeheap(), 40);
  MEM_clearheaptable();
  for (int i = 0; i < MEM_MAXHEAPS; ++i) EXPECT_EQ(MEM_getheap(i), nullptr);
}

TEST(HeapTable, DefaultHeapLifecycle) {
  MEM_clearheaptable();
  int32_t capacity = MEM_init(1024 * 1024);
  ASSERT_GT(capacity, 1000 * 1024);
  MEM_HEAP* ram = MEM_getheap(0);
  ASSERT_NE(ram, nullptr);
  EXPECT_EQ(std::string(ram->name, 3), "RAM");
  EXPECT_EQ(ram->align, 16);
  EXPECT_EQ(ram->align2, 128);
  EXPECT_TRUE(ram->hasLock);
  EXPECT_NE(ram->ownMemory, nullptr);
  EXPECT_EQ(MEM_largestfree(0), capacity);
  void* p = MEM_alloc("d", 100, 0);
  void* q = MEM_allocdefault(100);
  void* r = MEM_alloc("d", 100, MEM_FLAG_ALIGN2);
  ASSERT_TRUE(p && q && r);
  EXPECT_EQ(A(r) % 128, 0u);
  EXPECT_EQ(MEM_flags(q) & MEM_FLAG_HEAPMASK, 0u);
  EXPECT_TRUE(MEM_checkheaps());
  // A second start leaves the live heap and its blocks alone.
  const int32_t freeBefore = MEM_totalfree(0);
  EXPECT_EQ(MEM_init(1024 * 1024), 0);
  EXPECT_EQ(MEM_getheap(0), ram);
  EXPECT_EQ(MEM_totalfree(0), freeBefore);
  EXPECT_TRUE(MEM_checkheaps());
  MEM_free(p);
  MEM_free(q);
  MEM_free(r);
  EXPECT_EQ(MEM_largestfree(0), capacity);
  // The exit callback frees the system block and empties the table.
  MEM_exit();
  EXPECT_EQ(MEM_getheap(0), nullptr);
  SYS_removeexit(MEM_exit);
}

// One heap record in two slots is destroyed once by the exit callback.
TEST(HeapTable, ExitDestroysARepeatedHeapOnce) {
  MEM_clearheaptable();
  // The heap owns its system block, as heap 0 does: a second pass over the repeat would read the
  // record out of freed memory and free the block again.
  char* buf = static_cast<char*>(malloc(4096));
  ASSERT_GT(MEM_createheap(8, "twice", buf, 4096, 16, 16, 0, false, false, true), 0);
  ASSERT_GT(MEM_createheap(9, "twice", buf, 4096, 16, 16, 0, false, false, true), 0);
  ASSERT_EQ(MEM_getheap(8), MEM_getheap(9));
  MEM_getheap(8)->ownMemory = buf;
  MEM_exit();
  EXPECT_EQ(MEM_getheap(8), nullptr);
  EXPECT_EQ(MEM_getheap(9), nullptr);
}

TEST(MemUtil, ReadBigEndian) {
  const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(MEM_readbe(bytes, 1), 0x12u);
  EXPECT_EQ(MEM_readbe(bytes, 2), 0x1234u);
  EXPECT_EQ(MEM_readbe(bytes, 3), 0x123456u);
  EXPECT_EQ(MEM_readbe(bytes, 4), 0x12345678u);
  EXPECT_EQ(MEM_readbe(bytes, 0), 0u);
  EXPECT_EQ(MEM_readbe(bytes, 5), 0u);
}

TEST(MemUtil, ValidPointer) {
  int local = 0;
  static const char kText[] = "read only";
  EXPECT_TRUE(MEM_validptr(&local, sizeof local, true));
  EXPECT_TRUE(MEM_validptr(kText, sizeof kText, false));
  EXPECT_FALSE(MEM_validptr(nullptr, 4, false));
  void* page = mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  EXPECT_TRUE(MEM_validptr(page, 8192, false));
  EXPECT_FALSE(MEM_validptr(page, 8192, true));
  munmap(static_cast<char*>(page) + 4096, 4096);
  EXPECT_TRUE(MEM_validptr(page, 4096, false));
  EXPECT_FALSE(MEM_validptr(page, 4097, false));
  munmap(page, 4096);
  EXPECT_FALSE(MEM_validptr(page, 1, false));
}

}  // namespace

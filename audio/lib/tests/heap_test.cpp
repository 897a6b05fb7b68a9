#include <gtest/gtest.h>

#include <cstring>

#include "audio/lib/snd_internal.h"

namespace heap_test {

// A block's place in the heap: its size rounded to 16 and, in a checked build, the red zone behind it.
constexpr uint32_t kRZ = snd::kHeapRedZone;

alignas(16) uint8_t g_heap[4096];

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(snd::heapinit(g_heap, sizeof(g_heap))); }
  void TearDown() override { snd::heapforget(); }
};

TEST_F(HeapTest, OneByteTakesSixteenAndBlocksAreAligned) {
  uint8_t* a = static_cast<uint8_t*>(SND_alloc(1));
  uint8_t* b = static_cast<uint8_t*>(SND_alloc(17));
  uint8_t* c = static_cast<uint8_t*>(SND_alloc(1));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(b - a, 16 + kRZ);
  EXPECT_EQ(c - b, 32 + kRZ);
}

TEST_F(HeapTest, FreedGapIsReusedFirstFitByAddress) {
  uint8_t* a = static_cast<uint8_t*>(SND_alloc(64));
  uint8_t* b = static_cast<uint8_t*>(SND_alloc(64));
  uint8_t* c = static_cast<uint8_t*>(SND_alloc(64));
  ASSERT_TRUE(a && b && c);
  SND_free(b);
  EXPECT_EQ(SND_alloc(48), b);       // smaller than the gap: lands in B's place
  SND_free(b);
  EXPECT_EQ(SND_alloc(64), b);       // exactly B's size
  EXPECT_EQ(SND_alloc(80), c + 64 + kRZ);  // too big for any gap: after C
}

TEST_F(HeapTest, FullHeapAnswersNullAndStaysUsable) {
  std::vector<void*> blocks;
  while (void* p = SND_alloc(256)) blocks.push_back(p);
  ASSERT_FALSE(blocks.empty());
  // The table at the end of the heap never overlaps a block.
  uint8_t* last = static_cast<uint8_t*>(blocks.back());
  EXPECT_LE(last + 256, g_heap + sizeof(g_heap) - 8 * blocks.size());
  EXPECT_EQ(SND_alloc(256), nullptr);
  SND_free(blocks[1]);
  EXPECT_EQ(SND_alloc(256), blocks[1]);
}

TEST_F(HeapTest, BogusFreesChangeNothing) {
  uint8_t* a = static_cast<uint8_t*>(SND_alloc(32));
  uint8_t* b = static_cast<uint8_t*>(SND_alloc(32));
  int before = snd::heappeak();
  int local;
  SND_free(&local);   // not in the heap
  SND_free(a + 16);   // inside a block, not its start
  SND_free(nullptr);
  EXPECT_EQ(SND_alloc(32), b + 32 + kRZ);  // a and b both still live
  EXPECT_GE(snd::heappeak(), before);
  SND_free(a);
  EXPECT_EQ(SND_alloc(32), a);
}

// In a build with AddressSanitizer a caller's read past its block, into a red zone, free space or a
// freed block, is reported; the heap's memory goes back to its owner unpoisoned.
TEST_F(HeapTest, ReadsOutsideLiveBlocksAreReported) {
  if (!kArenaChecked) GTEST_SKIP() << "only a build with AddressSanitizer checks the heap";
  uint8_t* a = static_cast<uint8_t*>(SND_alloc(20));
  uint8_t* b = static_cast<uint8_t*>(SND_alloc(32));
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(ARENA_ispoisoned(a));
  EXPECT_FALSE(ARENA_ispoisoned(a + 19));
  for (uint8_t* p : {a + 20, a + 31, a + 32, b - 1, b + 32, b + 32 + kRZ}) EXPECT_TRUE(ARENA_ispoisoned(p)) << p - a;
  EXPECT_DEATH(
      {
        volatile uint8_t byte = b[32];  // one past the block
        (void)byte;
      },
      "use-after-poison");
  SND_free(a);
  EXPECT_TRUE(ARENA_ispoisoned(a));
  EXPECT_DEATH(
      {
        volatile uint8_t byte = a[0];  // freed
        (void)byte;
      },
      "use-after-poison");
  snd::heapforget();
  for (size_t i = 0; i < sizeof(g_heap); i += 8) ASSERT_FALSE(ARENA_ispoisoned(g_heap + i)) << i;
}

TEST(SoundRandom, SeedZeroGivesTheConstantsAndAFixedSequence) {
  SND_seedrandom(0);
  uint32_t first = SND_random();
  uint32_t second = SND_random();
  // w0 + w1 + carry out of the sums below, from the six constants.
  uint64_t w4 = uint64_t(0x9e353f7du) + 0x6fdf3b64u;
  uint64_t w3 = uint64_t(0x0702c49cu) + uint32_t(w4) + (w4 >> 32);
  uint64_t w2 = uint64_t(0xc624dd2fu) + uint32_t(w3) + (w3 >> 32);
  uint64_t w1 = uint64_t(0x883126e9u) + uint32_t(w2) + (w2 >> 32);
  uint32_t w0 = uint32_t(0xf22d0e56u + uint32_t(w1) + uint32_t(w1 >> 32));
  EXPECT_EQ(first, w0);
  SND_seedrandom(0);
  EXPECT_EQ(SND_random(), first);
  EXPECT_EQ(SND_random(), second);
  SND_seedrandom(1);
  EXPECT_NE(SND_random(), first);
}

TEST(SoundCpu, FeaturesAlwaysHaveBitZeroAndSseOnThisMachine) {
  int f = SND_cpufeatures();
  EXPECT_TRUE(f & 1);
  EXPECT_TRUE(f & 2);  // every x86-64 processor has SSE
}

}  // namespace

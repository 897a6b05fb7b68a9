/*
 * Tests the block allocator behind the clips: a caller's buffer is split into chunk records, block
 * trackers and fixed-size blocks, and a chunk grows by linking further blocks as bytes are
 * appended. The fixture uses two chunks and 64-byte blocks, small enough to count by hand, and
 * captures the printed layout report.
 */
#include "presentation/replay/memory_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/sys.h"

namespace {

// Kept outside the fixture because the print callback is a plain function with no context
// argument; SetUp empties it for each test.
std::vector<std::string> g_lines;
int capture(int, const char* text) {
  g_lines.emplace_back(text);
  return 0;
}

struct Blocks : ::testing::Test {
  static constexpr int32_t kBlock = 64;
  // 2 chunks (40 bytes) + trackers + 4 whole blocks + 10 spare bytes.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(40 + 6 * 12 + 4 * kBlock + 10);
  MemoryManager* m = nullptr;
  void SetUp() override {
    PRINT_reset();
    g_lines.clear();
    // The device must be in place before the manager is built, since the constructor prints the
    // layout.
    PRINT_setdevice(4, "capture", capture);
    PRINT_enabledevice(4, true);
    m = new MemoryManager(buffer.data(), static_cast<int32_t>(buffer.size()), 2, kBlock);
  }
  void TearDown() override {
    delete m;
    PRINT_reset();
  }
  static std::vector<uint8_t> bytes(int n, uint8_t seed) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    // The values repeat only after 256 bytes, so neighbouring 64-byte blocks differ and a mix-up
    // would show.
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(seed + i * 7);
    return v;
  }
};

TEST_F(Blocks, LayoutIsReportedWithTheWastedRemainderLast) {
  // (378 - 40) / 64 = 5 trackers (60 bytes); (378 - 40 - 60) / 64 = 4 blocks; 22 bytes left over.
  EXPECT_EQ(m->BlockCount(), 4);
  EXPECT_EQ(m->FreeBlocks(), 4);
  ASSERT_GE(g_lines.size(), 5u);
  EXPECT_EQ(g_lines[0], "Constructing MemoryManager with size 378, block size 64, chunk count 2.\n");
  EXPECT_EQ(g_lines[2], "Block trackers allocated, memory usage: 60.\n");
  EXPECT_EQ(g_lines.back(), "Done constructing MemoryManager, wasted memory: 22b.\n");
}

TEST_F(Blocks, ExactMultipleHoldsThatManyBlocksAndOneMoreByteLinksANewOne) {
  const int32_t c = m->AllocChunk();
  const auto data = bytes(2 * kBlock, 1);
  // AllocChunk already gave the chunk one block, so 128 bytes link just one more and two of the
  // four stay free.
  ASSERT_TRUE(m->Append(c, data.data(), 2 * kBlock));
  EXPECT_EQ(m->AllocatedSize(c), 2 * kBlock);
  EXPECT_EQ(m->FreeBlocks(), 2);
  const uint8_t one = 9;
  ASSERT_TRUE(m->Append(c, &one, 1));
  EXPECT_EQ(m->AllocatedSize(c), 3 * kBlock);
  EXPECT_EQ(m->FreeBlocks(), 1);

  // A read at a block boundary starts at the start of a later block; one across a boundary joins them.
  uint8_t b[kBlock + 1];
  ASSERT_TRUE(m->Read(c, kBlock, b, kBlock));
  EXPECT_EQ(0, memcmp(b, data.data() + kBlock, kBlock));
  // Bytes 118 to 128: the last ten of the second block and the single byte in the third.
  ASSERT_TRUE(m->Read(c, 2 * kBlock - 10, b, 11));
  EXPECT_EQ(0, memcmp(b, data.data() + 2 * kBlock - 10, 10));
  EXPECT_EQ(b[10], 9);
  EXPECT_FALSE(m->Read(c, 2 * kBlock, b, 2));  // past the stored length
}

TEST_F(Blocks, AppendBeyondTheFreeBlocksFailsAndLeavesTheChunk) {
  const int32_t c = m->AllocChunk();
  const auto data = bytes(5 * kBlock, 3);
  // 257 bytes would need five blocks. Three are free afterwards because the chunk keeps only the
  // block it got from AllocChunk.
  EXPECT_FALSE(m->Append(c, data.data(), 4 * kBlock + 1));
  EXPECT_EQ(m->Length(c), 0);
  EXPECT_EQ(m->FreeBlocks(), 3);
  EXPECT_TRUE(m->Append(c, data.data(), 4 * kBlock));
  EXPECT_EQ(m->FreeBlocks(), 0);
}

TEST_F(Blocks, FreeingAChunkMakesItsLowestBlockTheNextHandedOut) {
  const int32_t a = m->AllocChunk();
  const int32_t b = m->AllocChunk();
  const auto data = bytes(kBlock + 1, 5);
  // Chunk a starts with block 0 and b with block 1. One byte still fits in block 0, so b's 65
  // bytes take block 2 next.
  ASSERT_TRUE(m->Append(a, data.data(), 1));
  ASSERT_TRUE(m->Append(b, data.data(), kBlock + 1));  // blocks 1 and 2
  ASSERT_TRUE(m->Append(a, data.data(), kBlock));      // a links block 3
  EXPECT_EQ(m->FreeChunks(), 0);
  m->FreeChunk(b);
  EXPECT_EQ(m->FreeBlocks(), 2);
  EXPECT_FALSE(m->IsChunkUsed(b));
  const int32_t c = m->AllocChunk();
  EXPECT_EQ(c, b);
  EXPECT_EQ(m->FirstBlock(c), 1);
  // The survivor's bytes are intact.
  uint8_t out[kBlock + 1];
  // Chunk a's 65 bytes lie in blocks 0 and 3, on both sides of the freed ones.
  ASSERT_TRUE(m->Read(a, 0, out, kBlock + 1));
  EXPECT_EQ(out[0], data[0]);
  EXPECT_EQ(0, memcmp(out + 1, data.data(), kBlock));
}

TEST(BlocksTiny, ABufferTooSmallForItsTrackersMakesNothing) {
  uint8_t small[16];
  MemoryManager m(small, sizeof small, 2, 4096);
  // Two chunk records alone take 40 bytes, more than the 16 given, so there are no blocks and
  // AllocChunk returns -1.
  EXPECT_EQ(m.BlockCount(), 0);
  EXPECT_EQ(m.AllocChunk(), -1);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/system/allocator.h"
#include "scene/core/pool.h"

namespace {

using SGSM::SmallObjectPool;

class PoolTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(System::RealMemory::Create(16 << 20)); }
};

TEST_F(PoolTest, ARequestTakesTheSmallestBucketWithAFreeBlockThenFallsBackOutside) {
  const SmallObjectPool::BucketSpec table[] = {{16, 2}, {32, 1}, {48, 1}};
  SmallObjectPool pool;
  ASSERT_TRUE(pool.Create(table, 3, "test"));
  EXPECT_EQ(pool.TotalSize(), 2u * 16 + 32 + 48);
  void* a = pool.Alloc(20);  // a 32-byte block
  EXPECT_TRUE(pool.Owns(a));
  EXPECT_EQ(pool.FreeBlocks(1), 0u);
  void* b = pool.Alloc(20);  // the 32-byte bucket is empty: a 48-byte block
  EXPECT_TRUE(pool.Owns(b));
  EXPECT_EQ(pool.FreeBlocks(2), 0u);
  EXPECT_EQ(pool.FreeBlocks(0), 2u);  // smaller blocks are never used for it
  // Every bucket large enough is empty: the global allocator, guarded after the request.
  const int32_t before = System::GlobalAllocator()->TotalFree();
  uint8_t* c = static_cast<uint8_t*>(pool.Alloc(20));
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(pool.Owns(c));
  const uint8_t guard[4] = {0x1A, 0xBC, 0xDE, 0xF1};
  EXPECT_EQ(std::memcmp(c + 20, guard, 4), 0);
  EXPECT_LT(System::GlobalAllocator()->TotalFree(), before);
  pool.Free(c);  // back to the global allocator, not into a bucket
  EXPECT_EQ(System::GlobalAllocator()->TotalFree(), before);
  EXPECT_EQ(pool.FreeBlocks(1), 0u);
  // Pool blocks go back to the bucket whose area holds them, at the front.
  pool.Free(a);
  pool.Free(b);
  EXPECT_EQ(pool.FreeBlocks(1), 1u);
  EXPECT_EQ(pool.FreeBlocks(2), 1u);
  EXPECT_EQ(pool.Alloc(30), a);
}

TEST_F(PoolTest, LargerRequestsComeFromTheGlobalAllocatorAnd132IsMarked) {
  SmallObjectPool pool;
  ASSERT_TRUE(pool.Create(SGSM::kBootBuckets, 8, "SGSM::sys::"));
  EXPECT_EQ(pool.TotalSize(), 1640160u);
  uint8_t* odd = static_cast<uint8_t*>(pool.Alloc(132));
  const uint8_t guard[4] = {0x01, 0xAA, 0xBA, 0xBA};
  EXPECT_FALSE(pool.Owns(odd));
  EXPECT_EQ(std::memcmp(odd + 132, guard, 4), 0);
  void* big = pool.Alloc(4096);
  EXPECT_FALSE(pool.Owns(big));
  pool.Free(odd);
  pool.Free(big);
  pool.Free(nullptr);
  // Blocks of each bucket are chained in address order.
  uint8_t* first = static_cast<uint8_t*>(pool.Alloc(16));
  EXPECT_EQ(static_cast<uint8_t*>(pool.Alloc(16)), first + 16);
}

TEST_F(PoolTest, TheHooksTagLargeBlocksWithANumberAndNeverFailSmallOnes) {
  struct Case {
    int32_t number;
    const char* name;
    const char* tag;
  } cases[] = {
      {0, "QVGL::x", "QVGL::000000::x"},
      {12, "Loader QVGL::images", "000012_Loader QVGL::images"},
      {7, "ImmediateBatch vertices", "QVGL::000007::ImmediateBatch vertices"},
      {3, nullptr, "QVGL::000003::"},
  };
  for (const Case& c : cases) {
    char tag[160];
    SGR_formatLargeTag(c.number, c.name, tag, sizeof tag);
    EXPECT_STREQ(tag, c.tag);
  }
  EXPECT_EQ(SGR_allocHook(0, "QVGL::none"), nullptr);
  const int32_t n = SGR_largeAllocCount();
  void* large = SGR_allocHook(1000, "QVGL::x");
  EXPECT_EQ(SGR_largeAllocCount(), n + 1);
  SGR_freeHook(large, 1000);
  // Without a pool small blocks still come (from the global allocator).
  void* small = SGR_allocHook(24, "QVGL::y");
  EXPECT_NE(small, nullptr);
  SGR_freeHook(small, 24);
  SGSM_createSmallObjectPool();
  void* pooled = SGR_allocHook(24, "QVGL::y");
  EXPECT_TRUE(SGSM::GetSmallObjectPool()->Owns(pooled));
  SGR_freeHook(pooled, 24);
  SGSM_destroySmallObjectPool();
  EXPECT_EQ(SGSM::GetSmallObjectPool(), nullptr);
}

}  // namespace

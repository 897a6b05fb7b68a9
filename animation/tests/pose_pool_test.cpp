/*
 * Exercises the pools that poses are built from: a list of size classes sharing one storage block,
 * the handle, node and pose lists, and the reference-counted runtime allocator that falls back to
 * the heap. Freed blocks are reused last in, first out, so comparing pointers shows which free
 * list served a request. The bind table and the shared allocator are process-wide state, so the
 * allocator test first asserts that no shared instance exists.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/pose_handle.h"
#include "animation/pose_pool.h"
#include "platform/memory/mem.h"

using namespace Animation;

namespace {

class Pools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (MEM_getheap(0) == nullptr) MEM_initdefault();
  }
};

}  // namespace

TEST_F(Pools, SizeRoundsEachClassToSixteen) {
  PoseList* list = PoseList::Create(612, "test");
  ASSERT_NE(list, nullptr);
  // A class number is the block size in 4-byte words, so a largest class of 612 needs 613 entries,
  // counting class 0.
  std::vector<uint32_t> config(613, 0);
  config[5] = 75;
  config[8] = 600;
  config[612] = 25;
  ASSERT_TRUE(list->Build(config.data(), "test storage"));
  // Class 5 takes 75 * 20 = 1500 bytes, padded to 1504. Class 8 adds 600 * 32 = 19200 and class
  // 612 adds 25 * 2448 = 61200, both already multiples of 16: 81904 in all.
  EXPECT_EQ(list->Size(), 81904u);
  EXPECT_EQ(list->RegionEnd(5), 1500u);
  EXPECT_EQ(list->RegionEnd(8), 1504u + 19200u);
  EXPECT_EQ(list->FreeCount(8), 600u);
  EXPECT_EQ(list->FreeCount(7), 0u);
  EXPECT_EQ(list->Pop(7), nullptr);  // an empty class pops null

  // Blocks come in address order; the last one pushed is the next one popped.
  uint8_t* a = static_cast<uint8_t*>(list->Pop(8));
  uint8_t* b = static_cast<uint8_t*>(list->Pop(8));
  EXPECT_EQ(b - a, 32);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(list->ClassOf(a + 31), 8u);
  EXPECT_EQ(list->ClassOf(list->Storage() + 1500), 0u);  // padding before class 8
  list->Free(a);
  list->Free(b);
  EXPECT_EQ(list->Pop(8), b);
  int outside = 0;
  list->Free(&outside);  // ignored
  // Getting a here shows that the foreign pointer did not land on top of the free list.
  EXPECT_EQ(list->Pop(8), a);
  PoseList::Destroy(list);
}

TEST_F(Pools, PosePoolEntryPointsAndExhaustion) {
  PoseLists* pools = PoseLists::Create(2, 3, 1);
  ASSERT_NE(pools, nullptr);
  PoseHandle* h = pools->AllocHandle(7);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->skeleton, 7u);
  EXPECT_EQ(h->parts[3], nullptr);
  EXPECT_NE(pools->AllocHandle(1), nullptr);
  EXPECT_EQ(pools->AllocHandle(1), nullptr);  // exhausted: null, not a crash

  PoseNode* n = pools->AllocNode();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->kind, kNodeFree);
  n->kind = kNodeBlend;
  pools->FreeNode(n);
  EXPECT_EQ(pools->AllocNode(), n);
  EXPECT_EQ(n->kind, kNodeFree);

  for (int j = 0; j < kPoseJoints; ++j) {
    const float r[4] = {0, 0, 0, 1}, t[4] = {1.0f * j, 2, 3, 1};
    SetBindPoseEntry(j, r, t);
  }
  pools->WarmPoses();
  Pose* p = pools->AllocPose();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->joints[9].translation[0], 9.0f);
  EXPECT_EQ(p->joints[50].scale[2], 1.0f);
  EXPECT_EQ(pools->AllocPose(), nullptr);
  pools->FreePose(p);
  PoseLists::Destroy(pools);
}

TEST_F(Pools, RuntimeAllocatorIsSharedAndFallsBackToTheHeap) {
  ASSERT_EQ(RuntimeAllocator::Shared(), nullptr);
  RuntimeAllocatorFactory factory;
  auto* a = static_cast<RuntimeAllocator*>(factory.Create(nullptr, 1));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(factory.Create(nullptr, 1), a);
  EXPECT_EQ(a->References(), 2);

  // 13 bytes with 4-byte alignment round to the 16-byte class; 20 bytes with 8-byte alignment to 24.
  void* small = a->Alloc(13, 4);
  EXPECT_EQ(a->Pool()->ClassOf(small), 4u);
  void* mid = a->Alloc(20, 8);
  EXPECT_EQ(a->Pool()->ClassOf(mid), 6u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mid) % 8, 0u);
  void* big = a->Alloc(65, 0);
  EXPECT_FALSE(a->Pool()->Contains(big));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 16, 0u);
  // Class 8 (32 bytes) has no blocks: the heap serves it.
  void* none = a->Alloc(32, 0);
  EXPECT_FALSE(a->Pool()->Contains(none));
  a->FreeBlock(small);
  EXPECT_EQ(a->Alloc(16, 0), small);
  // The block small is live again because the 16-byte request above returned it, so this loop
  // frees it for the second allocation.
  for (void* p : {small, mid, big, none}) a->FreeBlock(p);

  a->Release();
  EXPECT_EQ(RuntimeAllocator::Shared(), a);
  a->Release();
  EXPECT_EQ(RuntimeAllocator::Shared(), nullptr);
}

/*
 * Exercises the allocation layer from its callers' side: the growth and shrink policy of
 * VectorAlloc, the running byte count, an allocator plugged in through a factory, and BlockPool.
 * The vector tests route storage through logging hooks and compare the log with the expected order
 * of allocations and releases. The byte count may be above zero when a test starts, so tests
 * compare differences. Hooks and installed allocators are global state, which is why they are
 * taken out again before a test ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qvgl/core/alloc.h"

using namespace QvglCore;

namespace {

// Vector hooks that log every allocation and release in element counts of 4-byte elements.
struct VectorLog {
  // The hooks are plain functions without a context argument, so the log sits in a function-local
  // static that both can reach.
  static std::vector<std::string>& events() {
    static std::vector<std::string> e;
    return e;
  }
  static void* alloc(size_t size, const char* tag) {
    events().push_back("alloc " + std::to_string(size / 4) + " " + tag);
    return std::malloc(size);
  }
  static void release(void* p, size_t size) {
    events().push_back("free " + std::to_string(size / 4));
    std::free(p);
  }
};

class VectorHooks : public ::testing::Test {
 protected:
  // The log outlives a test, so it is emptied before the hooks go in. The vectors are locals of
  // the test bodies and die before TearDown, so their blocks still come back through release.
  void SetUp() override {
    VectorLog::events().clear();
    SetVectorHooks(VectorLog::alloc, VectorLog::release);
  }
  void TearDown() override { SetVectorHooks(nullptr, nullptr); }
};

}  // namespace

TEST_F(VectorHooks, GrowsByDoublingFromFour) {
  VectorAlloc<int32_t> v;
  for (int32_t i = 0; i < 5; ++i) ASSERT_TRUE(v.PushBack(i));
  // The fifth element finds 4 of 4 places taken. The block of 8 is allocated before the block of 4
  // is freed, because the elements must be carried across.
  EXPECT_EQ(VectorLog::events(), (std::vector<std::string>{"alloc 4 QvglCore::VectorAlloc::Grow new",
                                                          "alloc 8 QvglCore::VectorAlloc::Grow increase", "free 4"}));
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(v.At(i), i);
  EXPECT_EQ(v.Capacity(), 8);
}

TEST_F(VectorHooks, ShrinksOnlyBelowAQuarter) {
  struct Case {
    int32_t count;
    int32_t eraseTo;  // count after erasing one element
    int32_t capacityAfter;
  } cases[] = {
      {9, 8, 32},  // 8 * 4 is not below 32: storage kept
      {8, 7, 14},  // 7 * 4 < 32: reallocated to twice the count
      {1, 0, 0},   // last element: storage freed
  };
  for (const Case& c : cases) {
    VectorAlloc<int32_t> v;
    for (int32_t i = 0; i < 17; ++i) v.PushBack(i);  // capacity 32
    v.Resize(c.count);                                 // drops elements without shrinking
    ASSERT_EQ(v.Capacity(), 32);
    v.Erase(0);
    EXPECT_EQ(v.Count(), c.eraseTo) << c.count;
    EXPECT_EQ(v.Capacity(), c.capacityAfter) << c.count;
    for (int32_t i = 0; i < v.Count(); ++i) EXPECT_EQ(v.At(i), i + 1);  // the rest moved down
  }
}

TEST_F(VectorHooks, CopyTakesTheSourceCapacity) {
  VectorAlloc<int32_t> v;
  for (int32_t i = 0; i < 5; ++i) v.PushBack(i);
  VectorLog::events().clear();
  VectorAlloc<int32_t> copy(v);
  // Five elements in a capacity of 8 give a copy with 8 places in a single allocation, with no
  // growing up from 4.
  EXPECT_EQ(VectorLog::events(), std::vector<std::string>{"alloc 8 QvglCore::VectorAlloc::Copy"});
  EXPECT_EQ(copy.Count(), 5);
  EXPECT_EQ(copy.At(4), 4);
}

TEST(QvglAlloc, RunningCountFollowsEveryPath) {
  int64_t before = AllocatedBytes();
  void* a = Alloc(100, 64, "a", false);
  void* b = AllocUnaligned(30, nullptr, false);
  void* c = AllocDebug(7, "file.cpp", 12, true);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
  // 100 + 30 + 7 bytes as requested: alignment and debug data add nothing. Free is told the size
  // again, so the count returns to its start only if the same sizes are passed.
  EXPECT_EQ(AllocatedBytes() - before, 137);
  Free(a, 100);
  Free(b, 30);
  Free(c, 7);
  EXPECT_EQ(AllocatedBytes(), before);
}

namespace {

struct Recorded {
  size_t size;
  uint64_t alignment, shortLived, line;
  std::string tag, file;
};

class FakeAllocator : public Allocator {
 public:
  std::vector<Recorded> calls;
  bool released = false;
  void* Allocate(size_t size, const AllocAttr* attrs) override {
    Recorded r{size, FindAttr(attrs, kAttrAlignment, 0), FindAttr(attrs, kAttrShortLived, 0),
               FindAttr(attrs, kAttrLine, 0), "", ""};
    // Texts travel as pointers inside integer attribute values, and 0 stands for an absent one; a
    // std::string must not be built from null.
    if (auto t = FindAttr(attrs, kAttrTag, 0)) r.tag = reinterpret_cast<const char*>(t);
    if (auto f = FindAttr(attrs, kAttrFile, 0)) r.file = reinterpret_cast<const char*>(f);
    calls.push_back(r);
    return std::aligned_alloc(64, 256);
  }
  void Free(void* p, size_t) override { std::free(p); }
  void Release() override { released = true; }
};

class FakeFactory : public AllocatorFactory {
 public:
  FakeAllocator allocator;
  uint64_t createAttr = 0;
  // Hands out a member, so the records stay readable after Release, which frees nothing.
  Allocator* Create(const AllocAttr* attrs, int32_t) override {
    createAttr = FindAttr(attrs, kAttrCreate1, 0);
    return &allocator;
  }
};

}  // namespace

TEST(QvglAlloc, InstalledAllocatorReceivesAttributes) {
  FakeFactory factory;
  InstallAllocator(&factory);
  EXPECT_EQ(factory.createAttr, 16u);
  // The mark applies to allocations made while it is on: a is recorded with 1, b with 0.
  SetShortLived(true);
  void* a = Alloc(10, 16, "tagged", false);
  SetShortLived(false);
  void* b = AllocAlignedDebug(20, 32, "src.cpp", 7, false);
  Free(a, 10);
  Free(b, 20);
  ReleaseAllocators();
  EXPECT_TRUE(factory.allocator.released);
  ASSERT_EQ(factory.allocator.calls.size(), 2u);
  const Recorded& r0 = factory.allocator.calls[0];
  EXPECT_EQ(r0.tag, "tagged");
  EXPECT_EQ(r0.alignment, 16u);
  EXPECT_EQ(r0.shortLived, 1u);
  const Recorded& r1 = factory.allocator.calls[1];
  EXPECT_EQ(r1.tag, "src.cpp(7)");
  EXPECT_EQ(r1.file, "src.cpp");
  EXPECT_EQ(r1.line, 7u);
  EXPECT_EQ(r1.alignment, 32u);
  EXPECT_EQ(r1.shortLived, 0u);
}

TEST(QvglPool, StrideChunksAndReuse) {
  BlockPool pool;
  pool.Init(2, 48, 4);
  EXPECT_EQ(pool.Stride(), 52);  // a whole multiple still gets one alignment more
  int64_t before = AllocatedBytes();
  void* a = pool.Get();
  void* b = pool.Get();
  void* c = pool.Get();  // the first chunk is full: a second one
  EXPECT_EQ(pool.ChunkCount(), 2);
  EXPECT_EQ(AllocatedBytes() - before, static_cast<int64_t>(2 * pool.ChunkBytes()));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(b) - reinterpret_cast<uint8_t*>(a), -52);  // most recent block first
  EXPECT_FALSE(pool.Configure(4, 16, 4));  // refused while chunks exist
  pool.Put(b);
  EXPECT_EQ(pool.Get(), b);  // the block just returned comes back first
  pool.Put(c);  // last block of the second chunk: chunk freed
  EXPECT_EQ(pool.ChunkCount(), 1);
  int x;
  pool.Put(&x);  // not the pool's: ignored
  pool.Put(a);
  pool.Put(b);
  EXPECT_EQ(pool.ChunkCount(), 0);
  EXPECT_EQ(AllocatedBytes(), before);
  EXPECT_TRUE(pool.Configure(4, 16, 8));
  EXPECT_EQ(pool.Stride(), 24);
  void* d = pool.Get();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 8, 0u);
  // d was never returned: FreeAll releases chunks with blocks still in use, so d dangles from here
  // on.
  pool.FreeAll();
  EXPECT_EQ(pool.TotalBytes(), 0u);
}

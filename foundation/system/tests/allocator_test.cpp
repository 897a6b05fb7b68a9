#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/arena_check.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"
#include "platform/shape/shape.h"
#include "foundation/system/allocator.h"

namespace {

// Records the tags an allocator is asked for.
class RecordingAllocator : public System::HeapAllocator {
 public:
  RecordingAllocator() : HeapAllocator(0, nullptr) {}
  using HeapAllocator::Alloc;
  void* Alloc(const char* tag, size_t size, uint32_t flags) override {
    tags.emplace_back(tag);
    lastFlags = flags;
    return HeapAllocator::Alloc(tag, size, flags);
  }
  std::vector<std::string> tags;
  uint32_t lastFlags = 99;
};

TEST(Allocator, UntaggedBlocksAreUnnamedAndUseDefaultFlags) {
  RecordingAllocator a;
  void* p = a.Alloc(static_cast<size_t>(24));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(a.tags.back(), "unnamed block");
  EXPECT_EQ(a.lastFlags, 0u);
  a.Free(p);
  EXPECT_EQ(a.DefaultFlags(0), 0u);
  EXPECT_EQ(a.DefaultFlags(1), 0x100u);
  EXPECT_EQ(a.DefaultFlags(2), 0x400u);
  EXPECT_EQ(a.DefaultFlags(3), 0u);
  EXPECT_EQ(a.DefaultFlags(-1), 0u);
}

TEST(Allocator, ComposedTags) {
  char tag[256];
  System::ComposeTag("AI", "SetPlayLibrary", tag, sizeof tag);
  EXPECT_STREQ(tag, "AI::SetPlayLibrary");
  System::ComposeTag("", "Alone", tag, sizeof tag);
  EXPECT_STREQ(tag, "Alone");
  std::string longName(400, 'n');
  System::ComposeTag("Owner", longName.c_str(), tag, sizeof tag);
  EXPECT_EQ(std::string(tag).size(), 255u);

  char hook[128];
  ComposeHookTag("System::FILE::", "data/a.big", hook, sizeof hook);
  EXPECT_STREQ(hook, "System::FILE::data/a.big");
  ComposeHookTag("System::FILE::", "GUI::Font", hook, sizeof hook);
  EXPECT_STREQ(hook, "GUI::Font");
  ComposeHookTag("System::FILE::", nullptr, hook, sizeof hook);
  EXPECT_STREQ(hook, "System::FILE::");
  ComposeHookTag("SGSM::SHAPE::", longName.c_str(), hook, sizeof hook);
  EXPECT_EQ(std::string(hook).size(), 127u);
}

TEST(Allocator, HooksAllocateFromTheHeap) {
  // The hooks fit the slots of the file system and the shape library.
  FILESYS_ALLOCHOOK fileAlloc = FileAllocHook;
  FILESYS_FREEHOOK fileFree = HeapFreeHook;
  SHAPE_ALLOCFN shapeAlloc = ShapeAllocHook;
  SHAPE_ALLOCALIGNFN shapeAllocAlign = ShapeAllocAlignedHook;
  EXPECT_EQ(fileAlloc("big", size_t{1} << 40, 0), nullptr);
  EXPECT_EQ(shapeAllocAlign("x", 16, 16, 32, 0), nullptr);
  void* viaSlot = shapeAlloc("x", 8, 0);
  ASSERT_NE(viaSlot, nullptr);
  fileFree(viaSlot);
  void* a = FileAllocHook("x.dat", 100, 0);
  void* b = ShapeAllocHook(nullptr, 10, 0);
  void* c = ShapeAllocAlignedHook("GUI::thing", 64, 64, 0, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 64, 0u);
  MEM_free(a);
  MEM_free(b);
  MEM_free(c);
}

TEST(Allocator, ReportNames) {
  char out[128];
  EXPECT_STREQ(ReportBlockName("PartUV2 buffer", out, sizeof out), "SGSM::QVGL::PartUV2 buffer");
  EXPECT_STREQ(ReportBlockName("plain", out, sizeof out), "GLOBALNEW::plain");
  EXPECT_STREQ(ReportBlockName("Owner::thing", out, sizeof out), "Owner::thing");
  EXPECT_STREQ(ReportBlockName(nullptr, out, sizeof out), "GLOBALNEW::Unnamed block of memory");
  EXPECT_STREQ(ReportBlockName("System::FILE::data/gui/x", out, sizeof out), "GUI::System::FILE::data/gui/x");
  EXPECT_STREQ(ReportBlockName("plain", out, 6), "GLOBA");
  EXPECT_STREQ(ReportOwnerPrefix("RAM LOW"), "--");
}

// RealMemory::Create makes the default heap, which exists once per process: run it in a child.
void CreateAndAllocate() {
  auto check = [](bool ok, int code) {
    if (!ok) std::_Exit(code);
  };
  check(System::AllocTagged("A", "b", 8, 0, 16, 0) == nullptr, 2);  // no allocator before Create
  check(System::RealMemory::Create(8 << 20), 3);
  check(System::RealMemory::Create(8 << 20), 4);  // a second call changes nothing
  check(System::GlobalAllocator() != nullptr, 5);
  check(System::RealMemory::HeapSize() == (8 << 20), 6);
  char* p = static_cast<char*>(System::AllocTagged("AI", "SetPlayLibrary", 100, 0, 16, 0));
  check(p != nullptr && reinterpret_cast<uintptr_t>(p) % 16 == 0, 7);
  // Under AddressSanitizer only the block's own bytes are open.
  check(!ARENA_ispoisoned(p + 99) && ARENA_ispoisoned(p + 100) == kArenaChecked, 13);
  System::GlobalAllocator()->Free(p);
  check(ARENA_ispoisoned(p) == kArenaChecked, 14);
  System::GlobalAllocator()->Free(nullptr);
  check(*System::GlobalAllocator()->GetGlobalSlot() == System::GlobalAllocator(), 8);
  check(System::RealMemory::Instance()->CheckHeaps(), 9);
  // Without heap routing (tests, sanitizers) the global new path is the C library's.
  void* q = System::GlobalNew(32);
  check(q != nullptr, 10);
  System::GlobalDelete(q);
  System::GlobalDelete(nullptr);
  // Once routed, blocks come from the default heap; blocks from before still go back to the C library.
  void* early = System::GlobalNew(24);
  System::EnableGlobalHeapRouting();
  void* routed = System::GlobalNew(40);
  check(routed != nullptr && MEM_size(routed) == 40, 11);
  System::GlobalDelete(routed);
  System::GlobalDelete(early);
  check(System::GlobalNewNoThrow(0x7FFFFFF0) == nullptr, 12);
  std::_Exit(0);
}

TEST(AllocatorDeathTest, RealMemoryHolderAndTaggedAllocation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CreateAndAllocate(), ::testing::ExitedWithCode(0), "");
}

// A block of the global allocator read after it was freed: reported under AddressSanitizer, although
// the block lies inside the one system allocation that holds the whole heap.
void ReadAfterFree() {
  if (!System::RealMemory::Create(8 << 20)) std::_Exit(3);
  char* p = static_cast<char*>(System::AllocTagged("Test", "Block", 64, 0, 16, 0));
  System::GlobalAllocator()->Free(p);
  volatile char c = p[10];
  (void)c;
  std::_Exit(0);
}

TEST(AllocatorDeathTest, UseAfterFreeInsideTheHeapIsReported) {
  if (!kArenaChecked) GTEST_SKIP() << "only a build with AddressSanitizer checks the heap";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(ReadAfterFree(), "use-after-poison");
}

}  // namespace

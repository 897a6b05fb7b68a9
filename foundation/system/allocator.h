// The game's global allocator: one process-wide allocator object in front of the platform heaps, with
// tagged allocation ("Owner::Name" tags), the allocation hooks handed to the file system and the shape
// library, and the owner names of the debug memory report.
//
// Replacing the global operator new and delete is opt-in: the replacement lives in
// foundation/system/global_new/global_new.cpp, built as the object library foundation_system_global_new, which only
// the game executable links. Test and sanitizer builds (ZEVO_SANITIZED) never replace them, so the
// sanitizers see every block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace System {

class Allocator {
 public:
  explicit Allocator(void* memory = nullptr) : memory_(memory) {}
  virtual ~Allocator() = default;
  Allocator(const Allocator&) = delete;
  Allocator& operator=(const Allocator&) = delete;

  virtual void* Alloc(const char* tag, size_t size, uint32_t flags) = 0;
  virtual void* Alloc(const char* tag, size_t size) { return Alloc(tag, size, DefaultFlags(0)); }
  virtual void* Alloc(size_t size) { return Alloc("unnamed block", size, DefaultFlags(0)); }
  virtual void Free(void* block) = 0;
  virtual bool IsValid() = 0;
  virtual int32_t LargestFree() = 0;
  virtual int32_t TotalFree() = 0;
  virtual uint32_t DefaultFlags(int index) = 0;
  virtual Allocator** GetGlobalSlot() = 0;

  void* Memory() const { return memory_; }

 protected:
  void* memory_;
};

// An allocator over one platform heap; the heap id is OR-ed into every flags word.
class HeapAllocator : public Allocator {
 public:
  HeapAllocator(uint32_t heapId, void* memory) : Allocator(memory), heapId_(heapId) {}
  ~HeapAllocator() override;
  using Allocator::Alloc;
  void* Alloc(const char* tag, size_t size, uint32_t flags) override;
  void Free(void* block) override;
  bool IsValid() override { return true; }
  int32_t LargestFree() override;
  int32_t TotalFree() override;
  uint32_t DefaultFlags(int index) override;
  Allocator** GetGlobalSlot() override;
  uint32_t HeapId() const { return heapId_; }

 protected:
  uint32_t heapId_;
};

// The allocator the game uses: the default heap, null blocks ignored, aligned allocation added.
class ZevoAllocator : public HeapAllocator {
 public:
  ZevoAllocator() : HeapAllocator(0, nullptr) {}
  using HeapAllocator::Alloc;
  void Free(void* block) override;
  virtual void* AllocAligned(const char* tag, size_t size, uint32_t flags, int32_t align, int32_t alignOffset);
};

// The holder of the global allocator.
class RealMemory {
 public:
  RealMemory();
  virtual bool CheckHeaps();
  virtual ~RealMemory();
  RealMemory(const RealMemory&) = delete;
  RealMemory& operator=(const RealMemory&) = delete;

  // Creates the default heap of heapSize bytes and the holder over it; false when the heap cannot be
  // made. A second call does nothing and answers true.
  static bool Create(int32_t heapSize);
  static RealMemory* Instance();  // null until Create has run
  static bool IsCreated();
  static int32_t HeapSize();

  ZevoAllocator* allocator;
};

// The global allocator, or null before RealMemory::Create.
ZevoAllocator* GlobalAllocator();

// Composes "owner::name" (or name alone for an empty owner) into out (at most outSize - 1 characters).
void ComposeTag(const char* owner, const char* name, char* out, size_t outSize);
// Allocates through the global allocator with the composed tag; null when there is no global allocator.
void* AllocTagged(const char* owner, const char* name, size_t size, uint32_t flags, int32_t align,
                  int32_t alignOffset);

// What the replaced operator new and delete do. Before RealMemory::Create (static initialisers of the
// runtime) and after the default heap is gone at exit, blocks come from and go back to the C library.
// Blocks are routed to the global allocator only after EnableGlobalHeapRouting, which the boot calls
// right after RealMemory::Create when the replacement is linked.
// GlobalNew never answers null (running out of memory is fatal); GlobalNewNoThrow answers null.
void* GlobalNew(size_t size);
void* GlobalNewNoThrow(size_t size) noexcept;
void GlobalDelete(void* block);
void EnableGlobalHeapRouting();

}  // namespace System

// Allocation hooks for the platform libraries: a name holding "::" is the tag itself, any other name is
// put behind the hook's prefix (a null name counts as empty), cut to 127 characters.
void ComposeHookTag(const char* prefix, const char* name, char* out, size_t outSize);
// Shaped for FILESYS_sethooks and SHAPE_setallocator; sizes beyond the heap's 32-bit range give null.
void* FileAllocHook(const char* name, size_t size, uint32_t flags);
void* ShapeAllocHook(const char* name, size_t size, uint32_t flags);
void* ShapeAllocAlignedHook(const char* name, size_t size, size_t align, size_t alignOffset, uint32_t flags);
// The partner free hook of both (MEM_free).
void HeapFreeHook(void* block);

// Names of the debug memory report.
const char* ReportOwnerPrefix(const char* name);
char* ReportBlockName(const char* name, char* out, size_t outSize);

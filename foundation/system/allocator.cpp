/*
 * Routes memory requests to the platform's heaps and builds the names that blocks carry in tags
 * and reports. RealMemory::Create sets up the default heap and the global ZevoAllocator;
 * EnableGlobalHeapRouting must follow it before GlobalNew draws from that heap, and until then
 * GlobalNew uses malloc. GlobalDelete therefore picks the matching release by address. The file
 * and shape hooks bypass the global allocator and call the MEM functions directly.
 */
#include "foundation/system/allocator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/core/sys.h"
#include "platform/memory/mem.h"

namespace System {
namespace {

RealMemory* g_realMemory = nullptr;
int32_t g_heapSize = 0;
bool g_created = false;

// The heaps take signed 32-bit sizes; anything larger is refused rather than wrapped.
bool SizeFits(size_t size) { return size <= static_cast<size_t>(INT32_MAX); }

}  // namespace

HeapAllocator::~HeapAllocator() {
  // Id 0 selects the default heap, which is not this object's to destroy. Otherwise the heap is
  // taken down first and its memory freed after it.
  if (heapId_ != 0) {
    MEM_destroyheap(heapId_);
    MEM_free(memory_);
  }
}

void* HeapAllocator::Alloc(const char* tag, size_t size, uint32_t flags) {
  if (!SizeFits(size)) return nullptr;
  // The heap id travels in the flag bits, so both go out as one argument.
  return MEM_alloc(tag, static_cast<int32_t>(size), flags | heapId_);
}

void HeapAllocator::Free(void* block) { MEM_free(block); }
int32_t HeapAllocator::LargestFree() { return MEM_largestfree(heapId_); }
int32_t HeapAllocator::TotalFree() { return MEM_totalfree(heapId_); }

uint32_t HeapAllocator::DefaultFlags(int index) {
  static const uint32_t kFlags[3] = {0, 0x100, 0x400};
  if (index < 0 || index > 2) return 0;
  return kFlags[index];
}

Allocator** HeapAllocator::GetGlobalSlot() {
  if (g_realMemory == nullptr) return nullptr;
  // Hands out the address of the pointer itself, so a write through it changes what
  // GlobalAllocator returns.
  return reinterpret_cast<Allocator**>(&g_realMemory->allocator);
}

void ZevoAllocator::Free(void* block) {
  if (block != nullptr) MEM_free(block);
}

void* ZevoAllocator::AllocAligned(const char* tag, size_t size, uint32_t flags, int32_t align, int32_t alignOffset) {
  if (!SizeFits(size)) return nullptr;
  // Alignment and offset come before the flags here but after them in AllocAligned; a swapped
  // order would still compile.
  return MEM_allocalign(tag, static_cast<int32_t>(size), align, alignOffset, flags | heapId_);
}

RealMemory::RealMemory() : allocator(nullptr) {
  // Memory comes from MEM_alloc and not from new, because GlobalNew itself depends on this
  // allocator. If it fails, allocator stays null, which GlobalNew, GlobalDelete and AllocTagged
  // test for.
  void* block = MEM_alloc("System::ZevoAllocator Instance", sizeof(ZevoAllocator), 0);
  if (block != nullptr) allocator = new (block) ZevoAllocator();
}

bool RealMemory::CheckHeaps() { return MEM_checkheaps(); }

RealMemory::~RealMemory() {
  if (allocator != nullptr) {
    // An object made by placement new needs an explicit destructor call, and MEM_free pairs with
    // the MEM_alloc in the constructor.
    allocator->~ZevoAllocator();
    MEM_free(allocator);
    allocator = nullptr;
  }
}

bool RealMemory::Create(int32_t heapSize) {
  // A later call succeeds without effect, so the first heapSize stays recorded.
  if (g_created) return true;
  g_heapSize = heapSize;
  // A heap made earlier (a tool or a test that set up the platform's memory first) is kept: making another
  // would lose the first with every block still allocated in it.
  if (MEM_getheap(0) == nullptr && MEM_init(heapSize) == 0) return false;
  void* block = MEM_alloc("System::RealMemory Instance", sizeof(RealMemory), 0);
  if (block == nullptr) return false;
  g_realMemory = new (block) RealMemory();
  // Set last, so a call that failed can be repeated; a heap it already made is then found by
  // MEM_getheap and kept.
  g_created = true;
  return true;
}

RealMemory* RealMemory::Instance() { return g_realMemory; }
bool RealMemory::IsCreated() { return g_created; }
int32_t RealMemory::HeapSize() { return g_heapSize; }

ZevoAllocator* GlobalAllocator() { return g_realMemory != nullptr ? g_realMemory->allocator : nullptr; }

void ComposeTag(const char* owner, const char* name, char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return;
  if (name == nullptr) name = "";
  if (owner == nullptr || owner[0] == '\0') {
    std::snprintf(out, outSize, "%s", name);
  } else {
    std::snprintf(out, outSize, "%s::%s", owner, name);
  }
}

void* AllocTagged(const char* owner, const char* name, size_t size, uint32_t flags, int32_t align,
                  int32_t alignOffset) {
  char tag[256];
  ComposeTag(owner, name, tag, sizeof tag);
  ZevoAllocator* allocator = GlobalAllocator();
  if (allocator == nullptr) return nullptr;
  return allocator->AllocAligned(tag, size, flags, align, alignOffset);
}

namespace {

// The address range of the default heap once it exists, so that operator delete can tell heap blocks
// from blocks the C library handed out before the heap was made. Cleared by an exit callback that runs
// before the heaps are destroyed: blocks of the heap freed later (static destructors) are left alone.
uintptr_t g_heapLow = 0;
uintptr_t g_heapHigh = 0;
bool g_heapAlive = false;

// Clears the flag alone. The address range stays, so GlobalDelete can still recognise heap blocks
// and keep them away from free.
void HeapGone() { g_heapAlive = false; }

}  // namespace

void EnableGlobalHeapRouting() {
  // Does nothing before Create, and a repeated call does not register the exit callback twice.
  if (g_realMemory == nullptr || g_heapAlive) return;
  MEM_HEAP* heap = MEM_getheap(0);
  if (heap == nullptr || heap->low == nullptr || heap->high == nullptr) return;
  g_heapLow = reinterpret_cast<uintptr_t>(heap->low);
  g_heapHigh = reinterpret_cast<uintptr_t>(heap->high);
  g_heapAlive = true;
  SYS_atexit(HeapGone);
}

void* GlobalNew(size_t size) {
  if (g_heapAlive) {
    void* block = g_realMemory->allocator != nullptr ? g_realMemory->allocator->Alloc(size) : nullptr;
    // A plain new must not answer null: the caller would use the block unchecked.
    if (block == nullptr) SYS_error("operator new - out of memory allocating %zu bytes\n", size);
    return block;
  }
  // malloc(0) may answer null, which would look like a failure, so at least 1 byte is asked for.
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) SYS_error("operator new - out of memory allocating %zu bytes\n", size);
  return block;
}

void* GlobalNewNoThrow(size_t size) noexcept {
  if (g_heapAlive) return g_realMemory->allocator != nullptr ? g_realMemory->allocator->Alloc(size) : nullptr;
  return std::malloc(size != 0 ? size : 1);
}

void GlobalDelete(void* block) {
  if (block == nullptr) return;
  uintptr_t address = reinterpret_cast<uintptr_t>(block);
  // The range is half open: with low 0x1000 and high 0x9000, address 0x1000 belongs to the heap
  // and 0x9000 goes to free.
  if (g_heapLow != 0 && address >= g_heapLow && address < g_heapHigh) {
    if (g_heapAlive && g_realMemory->allocator != nullptr) g_realMemory->allocator->Free(block);
    return;
  }
  std::free(block);
}

}  // namespace System

// The prefix brings its own separator: System::FILE:: and buf give System::FILE::buf, while
// AUDIO::buf is kept unchanged. A null name leaves the bare prefix.
void ComposeHookTag(const char* prefix, const char* name, char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return;
  if (name == nullptr) name = "";
  if (std::strstr(name, "::") != nullptr) {
    std::snprintf(out, outSize, "%s", name);
  } else {
    std::snprintf(out, outSize, "%s%s", prefix, name);
  }
}

namespace {

// The tag a hook passes on: the name itself when it already names its owner, else prefix + name.
const char* HookTag(const char* prefix, const char* name, char* buffer, size_t bufferSize) {
  // Returning name itself avoids cutting it to the buffer's size. The other result points into
  // buffer, which must live until the tag has been used.
  if (name != nullptr && std::strstr(name, "::") != nullptr) return name;
  ComposeHookTag(prefix, name, buffer, bufferSize);
  return buffer;
}

}  // namespace

void* FileAllocHook(const char* name, size_t size, uint32_t flags) {
  if (size > static_cast<size_t>(INT32_MAX)) return nullptr;
  char buffer[128];
  return MEM_alloc(HookTag("System::FILE::", name, buffer, sizeof buffer), static_cast<int32_t>(size), flags);
}

void* ShapeAllocHook(const char* name, size_t size, uint32_t flags) {
  if (size > static_cast<size_t>(INT32_MAX)) return nullptr;
  char buffer[128];
  return MEM_alloc(HookTag("SGSM::SHAPE::", name, buffer, sizeof buffer), static_cast<int32_t>(size), flags);
}

void* ShapeAllocAlignedHook(const char* name, size_t size, size_t align, size_t alignOffset, uint32_t flags) {
  // An offset no larger than size also fits 32 bits, since size was checked first.
  if (size > static_cast<size_t>(INT32_MAX) || align > static_cast<size_t>(INT32_MAX) || alignOffset > size) {
    return nullptr;
  }
  char buffer[128];
  return MEM_allocalign(HookTag("SGSM::SHAPE::", name, buffer, sizeof buffer), static_cast<int32_t>(size),
                        static_cast<int32_t>(align), static_cast<int32_t>(alignOffset), flags);
}

void HeapFreeHook(void* block) { MEM_free(block); }

const char* ReportOwnerPrefix(const char* name) {
  static const struct {
    const char* substring;
    const char* owner;
  } kRows[] = {
      {"FONTSHAPE", "GUI"},        {"System::FILE::ASYNCFILEBUF", "GUI"}, {"Vyt-AsyncFileBuff", "GUI"},
      {"RCMP::", "GUI"},           {"JVX_FRAME::", "GUI"},                {"AV::", "GUI"},
      {"VD::", "GUI"},             {"System::FILE::data/gui", "GUI"},     {"PartPos", "SGSM::QVGL"},
      {"PartCol", "SGSM::QVGL"},   {"PartUV", "SGSM::QVGL"},              {"PartUV2", "SGSM::QVGL"},
      {"qvglirmapsphere.o", "SGSM::QVGL"}, {"RAM HIGH", "--"},            {"RAM LOW", "--"},
  };
  if (name == nullptr) return nullptr;
  // The first match wins and a substring may sit anywhere in the name, so row order decides when a
  // name fits rows of two owners.
  for (const auto& row : kRows) {
    if (std::strstr(name, row.substring) != nullptr) return row.owner;
  }
  return std::strstr(name, "::") == nullptr ? "GLOBALNEW" : nullptr;
}

char* ReportBlockName(const char* name, char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return out;
  if (name == nullptr) {
    std::snprintf(out, outSize, "%s", "GLOBALNEW::Unnamed block of memory");
    return out;
  }
  // PartPos becomes SGSM::QVGL::PartPos, buf becomes GLOBALNEW::buf, and System::FILE::save stays
  // as it is.
  const char* prefix = ReportOwnerPrefix(name);
  if (prefix != nullptr) {
    std::snprintf(out, outSize, "%s::%s", prefix, name);
  } else {
    std::snprintf(out, outSize, "%s", name);
  }
  return out;
}

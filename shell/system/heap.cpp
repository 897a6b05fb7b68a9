/*
 * Reports the address range of heap 0 and, when ZEVO_HAVE_PLATFORM_MEMORY is not defined,
 * implements the heap calls on top of malloc and free. Each allocation puts a small header
 * directly in front of the pointer it returns, and MEM_free reads that header to find the block
 * malloc gave out. A pointer passed to MEM_free must therefore come from MEM_alloc or
 * MEM_allocalign.
 */
#include "shell/system/heap.h"

#ifdef ZEVO_HAVE_PLATFORM_MEMORY
bool DefaultHeapRange(void** low, void** high) {
  MEM_HEAP* heap = MEM_getheap(0);
  if (heap == nullptr || heap->low == nullptr || heap->high == nullptr) return false;
  *low = heap->low;
  *high = heap->high;
  return true;
}
#endif

// STAND-IN for the platform heaps (see heap.h): compiled only while platform/memory is missing.

#ifndef ZEVO_HAVE_PLATFORM_MEMORY
#include <cstdlib>
#include <cstring>

namespace {

// In front of every block: the start of the C library block, so that aligned blocks can be freed.
struct StandInHeader {
  void* raw;
  uint64_t size;
};

}  // namespace

void* MEM_allocalign(const char*, int32_t size, int32_t align, int32_t alignOffset, uint32_t) {
  if (size < 0 || align < 0 || (align & (align - 1)) != 0 || alignOffset < 0 || alignOffset > size) {
    return nullptr;
  }
  if (align < 16) align = 16;
  size_t payload = size < 8 ? 8 : static_cast<size_t>(size);
  size_t total = payload + sizeof(StandInHeader) + static_cast<size_t>(align) * 2;
  char* raw = static_cast<char*>(std::malloc(total));
  if (raw == nullptr) return nullptr;
  // The address alignOffset bytes into the block is the one that gets aligned. With raw 0x1000,
  // align 16, offset 4 and a 16-byte header, first is 0x1014, aligned 0x1020 and user 0x101C.
  uintptr_t first = reinterpret_cast<uintptr_t>(raw) + sizeof(StandInHeader) + static_cast<uintptr_t>(alignOffset);
  uintptr_t aligned = (first + static_cast<uintptr_t>(align) - 1) & ~static_cast<uintptr_t>(align - 1);
  char* user = reinterpret_cast<char*>(aligned - static_cast<uintptr_t>(alignOffset));
  StandInHeader header{raw, static_cast<uint64_t>(size)};
  // Copied bytewise because an offset can leave the header at an address unfit for direct struct
  // access.
  std::memcpy(user - sizeof(StandInHeader), &header, sizeof header);
  return user;
}

void* MEM_alloc(const char* name, int32_t size, uint32_t flags) { return MEM_allocalign(name, size, 0, 0, flags); }

bool MEM_free(void* pointer) {
  if (pointer == nullptr) return true;
  StandInHeader header;
  std::memcpy(&header, static_cast<char*>(pointer) - sizeof(StandInHeader), sizeof header);
  std::free(header.raw);
  return true;
}

int32_t MEM_init(int32_t size) { return size; }
bool MEM_destroyheap(uint32_t) { return true; }
int32_t MEM_largestfree(uint32_t) { return 0; }
int32_t MEM_totalfree(uint32_t) { return 0; }
bool MEM_checkheaps() { return true; }

bool DefaultHeapRange(void**, void**) { return false; }
#endif

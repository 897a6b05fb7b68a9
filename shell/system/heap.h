// The platform heaps as the game shell sees them. While the heap library is not in the tree, a small
// stand-in over the C library allocator takes its place so that the shell builds and runs; it keeps the
// heap functions' names and shapes, and is dropped as soon as platform/memory/mem.h exists.
#pragma once

#include <cstdint>

#if __has_include("platform/memory/mem.h")
#include "platform/memory/mem.h"
#define ZEVO_HAVE_PLATFORM_MEMORY 1
#else
// STAND-IN for platform/memory (heaps): every block comes from the C library with a small header in
// front; there are no heap ids, no size limit and no placement flags. Only what the shell needs.
void* MEM_alloc(const char* name, int32_t size, uint32_t flags);
void* MEM_allocalign(const char* name, int32_t size, int32_t align, int32_t alignOffset, uint32_t flags);
bool MEM_free(void* pointer);
int32_t MEM_init(int32_t size);
bool MEM_destroyheap(uint32_t id);
int32_t MEM_largestfree(uint32_t id);
int32_t MEM_totalfree(uint32_t id);
bool MEM_checkheaps();
#endif

// The address range [low, high) of the default heap; false when it is unknown (no heap yet, or the
// stand-in, whose blocks are scattered over the C library's memory).
bool DefaultHeapRange(void** low, void** high);

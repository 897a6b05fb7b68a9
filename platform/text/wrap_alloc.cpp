/*
 * Sends the word wrap's allocations and frees through a replaceable pair of hooks, with malloc and
 * free as the default pair.
 */
#include "platform/text/wrap_alloc.h"

#include <cstdlib>

namespace {

// malloc(0) may return null, which the word wrap would take for lack of memory.
void* cAlloc(const char*, size_t size, int, int, uint32_t) { return std::malloc(size ? size : 1); }
void cFree(void* block) { std::free(block); }

TEXT_WRAPALLOC g_alloc = cAlloc;
TEXT_WRAPFREE g_free = cFree;
const uint32_t* g_heapFlags = nullptr;

}  // namespace

void TEXT_setwrapallocator(TEXT_WRAPALLOC alloc, TEXT_WRAPFREE release, const uint32_t* heapFlags) {
  const bool both = alloc != nullptr && release != nullptr;
  g_alloc = both ? alloc : cAlloc;
  g_free = both ? release : cFree;
  g_heapFlags = both ? heapFlags : nullptr;
}

void* TEXT_wrapalloc(const char* tag, size_t size) {
  return g_alloc(tag, size, 0, 0, g_heapFlags != nullptr ? *g_heapFlags : 0);
}

// Uses the hook installed now, not the one that allocated, so blocks should be freed before the
// pair changes.
void TEXT_freewrapped(const void* block) { g_free(const_cast<void*>(block)); }

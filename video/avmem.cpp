/*
 * Passes the movie code's allocations and releases to process-wide hooks; until both hooks are
 * set, allocation answers null.
 */
#include "video/avmem.h"

namespace {
AV_ALLOCFN g_alloc = nullptr;
AV_FREEFN g_free = nullptr;
uint32_t g_heap = 0;
}  // namespace

void AV_setallochooks(AV_ALLOCFN alloc, AV_FREEFN release, uint32_t heap) {
  g_alloc = alloc;
  g_free = release;
  g_heap = heap;
}

bool AV_hashooks() { return g_alloc && g_free; }

void* AV_alloc(const char* tag, size_t size, size_t alignment) {
  if (!AV_hashooks()) return nullptr;
  // A null tag reaches the hook as an empty string.
  return g_alloc(tag ? tag : "", size, alignment, g_heap);
}

void AV_free(void* block) {
  if (block && g_free) g_free(block);
}

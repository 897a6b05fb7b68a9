/*
 * Builds a tag and heap flags from the caller's hint list, then takes the block from the platform
 * heaps under them.
 */
#include "audio/game/library_allocator.h"

#include <cstdio>

#include "platform/memory/mem.h"

namespace Audio {

LibraryAllocator& LibraryAllocator::Get() {
  static LibraryAllocator allocator;
  return allocator;
}

void LibraryAllocator::Tag(const AllocHint* hints, char* out, size_t size, uint32_t* flags) const {
  const char* name = nullptr;
  uint32_t heap = 0;
  // When a kind occurs twice, the later hint wins.
  for (const AllocHint* h = hints; h; h = h->next) {
    if (h->kind == 1) name = reinterpret_cast<const char*>(h->value);
    if (h->kind == 4) heap = uint32_t(h->value);
  }
  if (name) std::snprintf(out, size, "Audio::audio-%s %04i", name, references_);
  else std::snprintf(out, size, "Audio::audio-SFX  %04i", references_);
  if (flags) *flags = heap;
}

void* LibraryAllocator::Alloc(uint32_t size, const AllocHint* hints) {
  char tag[64];
  uint32_t flags = 0;
  Tag(hints, tag, sizeof tag, &flags);
  // MEM_alloc takes a signed size, so above 0x7FFFFFFF the cast would go negative; such requests
  // get null.
  if (size > 0x7FFFFFFFu) return nullptr;
  return MEM_alloc(tag, int32_t(size), flags);
}

void LibraryAllocator::Free(void* pointer, int) { MEM_free(pointer); }

}  // namespace Audio

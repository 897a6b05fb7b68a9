// The movie code's memory: three process-wide hooks set by the owner of the movies before one is
// created. Every block of the movie player, its codecs and its frames comes from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// Returns a block of at least size bytes aligned to alignment (0: the hook's default), or null.
typedef void* (*AV_ALLOCFN)(const char* tag, size_t size, size_t alignment, uint32_t heap);
typedef void (*AV_FREEFN)(void* block);

// Installs the hooks (null clears them) and the heap value passed to every allocation.
void AV_setallochooks(AV_ALLOCFN alloc, AV_FREEFN release, uint32_t heap);
bool AV_hashooks();
// Null when the hooks are missing or the allocation fails.
void* AV_alloc(const char* tag, size_t size, size_t alignment = 0);
void AV_free(void* block);

// Objects built in hook memory. AV_new answers null when the memory is not there.
template <class T, class... Args>
T* AV_new(const char* tag, Args&&... args) {
  void* p = AV_alloc(tag, sizeof(T), alignof(T));
  return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}
template <class T>
void AV_delete(T* object) {
  if (!object) return;
  object->~T();
  AV_free(object);
}

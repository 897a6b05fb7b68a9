// Where the word wrap allocates the wrapped text it returns. Its callers free the result through the
// movie library, which owns the allocation hooks and installs them here (TEXT_setwrapallocator) when
// it sets them; until then the C library allocates.
#pragma once

#include <cstddef>
#include <cstdint>

typedef void* (*TEXT_WRAPALLOC)(const char* tag, size_t size, int, int, uint32_t heapFlags);
typedef void (*TEXT_WRAPFREE)(void* block);

// alloc and release go together: either null restores the C library. heapFlags, when given, is read
// at every allocation (the movie library's current heap-flags word); null passes 0.
void TEXT_setwrapallocator(TEXT_WRAPALLOC alloc, TEXT_WRAPFREE release, const uint32_t* heapFlags);
void* TEXT_wrapalloc(const char* tag, size_t size);
// Frees a result of the word wrap (one it reported as allocated).
void TEXT_freewrapped(const void* block);

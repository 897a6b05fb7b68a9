// Our own arenas (the MEM_ heaps, the sound library's heap) carve their blocks out of memory that
// AddressSanitizer sees as one big allocation, so on its own it cannot tell a read past a block, or of
// a freed one, from a good read. Built with AddressSanitizer, the arenas mark everything a caller must
// not touch (free space, block headers, red zones) as poisoned and unmark a block's bytes while it is
// handed out; their own bookkeeping code, which works inside the poisoned bytes, is built without the
// checks (ARENA_INTERNAL). In every other build all of this is nothing.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ZEVO_ARENA_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEVO_ARENA_CHECKED 1
#endif
#endif

#if defined(ZEVO_ARENA_CHECKED)
#include <sanitizer/asan_interface.h>

#define ARENA_INTERNAL __attribute__((no_sanitize("address")))
inline constexpr bool kArenaChecked = true;
inline void ARENA_poison(const volatile void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
inline void ARENA_unpoison(const volatile void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
// For tests: whether a byte is marked as one a caller must not touch.
inline bool ARENA_ispoisoned(const volatile void* p) { return __asan_address_is_poisoned(p) != 0; }
#else
#define ARENA_INTERNAL
inline constexpr bool kArenaChecked = false;
inline void ARENA_poison(const volatile void*, size_t) {}
inline void ARENA_unpoison(const volatile void*, size_t) {}
inline bool ARENA_ispoisoned(const volatile void*) { return false; }
#endif

#include "platform/core/memfast.h"

#include <cstring>

#include <atomic>

#include "host/os/cpu.h"
#include "platform/core/cpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define ZEVO_MEM_SSE2 1
#endif

namespace {

// Below the last-level cache's size the data stays in cache, where ordinary stores are several times
// faster than non-temporal ones (which also evict what the caller is about to read). The streaming
// routines give the same bytes either way. 0 means "not known yet".
std::atomic<size_t> g_streamMin{0};

// From this size a pattern fill is one string store; below it the start-up cost of the string store
// is more than the loop's.
constexpr size_t kStringFillMin = 1024;


size_t stream_min() {
  size_t v = g_streamMin.load(std::memory_order_relaxed);
  if (v == 0) {
    uint64_t llc = host::last_level_cache_bytes();
    v = llc < (1u << 20) ? (1u << 20) : static_cast<size_t>(llc);
    g_streamMin.store(v, std::memory_order_relaxed);
  }
  return v;
}

bool overlapping(const uint8_t* d, const uint8_t* s, size_t n) { return d < s + n && s < d + n; }

// Loads and stores through locals, so that the forward copy stays defined when the areas overlap
// with dst below src.
inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
inline void store64(uint8_t* p, uint64_t v) { memcpy(p, &v, 8); }
inline void store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
inline void store16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

void copy_bytes(uint8_t* d, const uint8_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
}

// Plain and 8-byte copies: align dst, then 32-byte blocks of 8-byte words, then the tail. Apart areas
// go through the C library, which does the same faster.
void copy_words(uint8_t* d, const uint8_t* s, size_t n) {
  if (!overlapping(d, s, n)) {
    if (n) memcpy(d, s, n);
    return;
  }
  size_t head = (8 - (reinterpret_cast<uintptr_t>(d) & 7)) & 7;
  if (head > n) head = n;
  copy_bytes(d, s, head);
  d += head;
  s += head;
  n -= head;
  while (n >= 32) {
    uint64_t a = load64(s), b = load64(s + 8), c = load64(s + 16), e = load64(s + 24);
    store64(d, a);
    store64(d + 8, b);
    store64(d + 16, c);
    store64(d + 24, e);
    d += 32;
    s += 32;
    n -= 32;
  }
  while (n >= 8) {
    store64(d, load64(s));
    d += 8;
    s += 8;
    n -= 8;
  }
  copy_bytes(d, s, n);
}

// Streaming copy: dst aligned to 16, 64-byte blocks loaded whole before they are stored, with
// non-temporal stores; a fence makes the data visible before the buffer is handed on.
void copy_stream(uint8_t* d, const uint8_t* s, size_t n) {
#ifdef ZEVO_MEM_SSE2
  if (n < stream_min() || overlapping(d, s, n)) {
    copy_words(d, s, n);
    return;
  }
  size_t head = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
  if (head > n) head = n;
  copy_bytes(d, s, head);
  d += head;
  s += head;
  n -= head;
  bool streamed = n >= 16;
  while (n >= 64) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
    d += 64;
    s += 64;
    n -= 64;
  }
  while (n >= 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    d += 16;
    s += 16;
    n -= 16;
  }
  if (streamed) _mm_sfence();
  copy_bytes(d, s, n);
#else
  copy_words(d, s, n);
#endif
}

// The head of a fill: the low byte at an odd address, the low half-word at a 2-aligned one, until the
// address is 4-aligned. Shared by every fill so that all give the same bytes.
size_t fill_head(uint8_t* d, uint32_t v, size_t n) {
  size_t done = 0;
  if ((reinterpret_cast<uintptr_t>(d) & 1) && n >= 1) {
    d[0] = static_cast<uint8_t>(v);
    done = 1;
  }
  if ((reinterpret_cast<uintptr_t>(d + done) & 2) && n - done >= 2) {
    store16(d + done, static_cast<uint16_t>(v));
    done += 2;
  }
  return done;
}

void fill_tail(uint8_t* d, uint32_t v, size_t n) {
  while (n >= 4) {
    store32(d, v);
    d += 4;
    n -= 4;
  }
  if (n >= 2) {
    store16(d, static_cast<uint16_t>(v));
    d += 2;
    n -= 2;
  }
  if (n) *d = static_cast<uint8_t>(v);
}

// The cached fill every routine takes below the streaming threshold. A value whose four bytes are equal
// is a byte fill, which the C library does best; a pattern gets aligned 16-byte stores after the head.
// The bytes are those of fill_plain.
void fill_fast(uint8_t* d, uint32_t v, size_t n) {
  if ((v & 0xFFu) * 0x01010101u == v) {
    if (n) memset(d, static_cast<int>(v & 0xFF), n);
    return;
  }
  size_t head = fill_head(d, v, n);
  d += head;
  n -= head;
#ifdef ZEVO_MEM_SSE2
  if ((reinterpret_cast<uintptr_t>(d) & 3) == 0) {
    while ((reinterpret_cast<uintptr_t>(d) & 15) && n >= 4) {
      store32(d, v);
      d += 4;
      n -= 4;
    }
#if defined(__x86_64__)
    // Long fills: the string store runs at the full store bandwidth on processors with fast string
    // operations, as the C library's byte fill does. From a 4-aligned start each quad-word's bytes
    // are the value's bytes in address order.
    if (n >= kStringFillMin) {
      uint64_t w = static_cast<uint64_t>(v) | (static_cast<uint64_t>(v) << 32);
      size_t quads = n / 8;
      void* p = d;
      __asm__ volatile("rep stosq" : "+D"(p), "+c"(quads) : "a"(w) : "memory");
      d += (n / 8) * 8;
      n &= 7;
    }
#endif
    if ((reinterpret_cast<uintptr_t>(d) & 15) == 0) {
      __m128i w = _mm_set1_epi32(static_cast<int>(v));
      while (n >= 64) {
        _mm_store_si128(reinterpret_cast<__m128i*>(d), w);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 16), w);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 32), w);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 48), w);
        d += 64;
        n -= 64;
      }
      while (n >= 16) {
        _mm_store_si128(reinterpret_cast<__m128i*>(d), w);
        d += 16;
        n -= 16;
      }
    }
  }
#endif
  fill_tail(d, v, n);
}

void fill_words(uint8_t* d, uint32_t v, size_t n) {
  size_t head = fill_head(d, v, n);
  d += head;
  n -= head;
  if ((reinterpret_cast<uintptr_t>(d) & 3) == 0) {
    uint64_t w = static_cast<uint64_t>(v) | (static_cast<uint64_t>(v) << 32);
    if ((reinterpret_cast<uintptr_t>(d) & 4) && n >= 4) {
      store32(d, v);
      d += 4;
      n -= 4;
    }
    while (n >= 32) {
      store64(d, w);
      store64(d + 8, w);
      store64(d + 16, w);
      store64(d + 24, w);
      d += 32;
      n -= 32;
    }
    while (n >= 8) {
      store64(d, w);
      d += 8;
      n -= 8;
    }
  }
  fill_tail(d, v, n);
}

void fill_stream(uint8_t* d, uint32_t v, size_t n) {
#ifdef ZEVO_MEM_SSE2
  if (n < stream_min()) {
    fill_fast(d, v, n);
    return;
  }
  size_t head = fill_head(d, v, n);
  d += head;
  n -= head;
  if ((reinterpret_cast<uintptr_t>(d) & 3) == 0) {
    while ((reinterpret_cast<uintptr_t>(d) & 15) && n >= 4) {
      store32(d, v);
      d += 4;
      n -= 4;
    }
    if (n >= 16 && (reinterpret_cast<uintptr_t>(d) & 15) == 0) {
      __m128i w = _mm_set1_epi32(static_cast<int>(v));
      while (n >= 64) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), w);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), w);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), w);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), w);
        d += 64;
        n -= 64;
      }
      while (n >= 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), w);
        d += 16;
        n -= 16;
      }
      _mm_sfence();
    }
  }
  fill_tail(d, v, n);
#else
  fill_words(d, v, n);
#endif
}

void fill_plain(uint8_t* d, uint32_t v, size_t n) {
  size_t head = fill_head(d, v, n);
  d += head;
  n -= head;
  fill_tail(d, v, n);
}

}  // namespace

size_t MEM_streamthreshold() { return stream_min(); }

void MEM_setstreamthreshold(size_t bytes) { g_streamMin.store(bytes, std::memory_order_relaxed); }

MEM_ROUTINE MEM_copyroutine() {
  if (CPU_flags.movnt) return MEM_MMXNT;
  if (CPU_flags.sse) return MEM_SSE;
  if (CPU_flags.mmx) return MEM_MMX;
  return MEM_PLAIN;
}

MEM_ROUTINE MEM_setroutine() { return MEM_copyroutine(); }

MEM_ROUTINE MEM_clearroutine() {
  if (CPU_flags.sse) return MEM_SSE;
  if (CPU_flags.movnt) return MEM_MMXNT;
  if (CPU_flags.mmx) return MEM_MMX;
  return MEM_PLAIN;
}

void MEM_copywith(MEM_ROUTINE routine, void* dst, const void* src, size_t n) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  switch (routine) {
    case MEM_MMXNT:
    case MEM_SSE: copy_stream(d, s, n); break;
    default: copy_words(d, s, n); break;
  }
}

void MEM_setwith(MEM_ROUTINE routine, void* dst, uint32_t value, size_t n) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  switch (routine) {
    case MEM_MMXNT:
    case MEM_SSE: fill_stream(d, value, n); break;
    case MEM_MMX:
      if (n < stream_min()) fill_fast(d, value, n);
      else fill_words(d, value, n);
      break;
    default:
      if (n < stream_min()) fill_fast(d, value, n);
      else fill_plain(d, value, n);
      break;
  }
}

void MEM_copy(void* dst, const void* src, size_t n) { MEM_copywith(MEM_copyroutine(), dst, src, n); }

void MEM_move(void* dst, const void* src, size_t n) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  if (s < d && d < s + n) {
    // Downwards from the end; memmove gives the same bytes as a byte loop, faster.
    memmove(d, s, n);
    return;
  }
  MEM_copy(dst, src, n);
}

void MEM_set(void* dst, uint32_t value, size_t n) { MEM_setwith(MEM_setroutine(), dst, value, n); }

void MEM_clear(void* dst, size_t n) { MEM_setwith(MEM_clearroutine(), dst, 0, n); }

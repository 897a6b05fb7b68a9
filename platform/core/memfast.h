// The memory routines the whole game copies and clears through. Each call picks a routine from the
// processor flags (CPU_flags): a plain one, an 8-byte one (standing in for the MMX routine), or one
// with non-temporal 16-byte stores (standing in for the MMX streaming and SSE routines) that keeps
// buffers larger than the last-level cache out of it. Every routine gives the same bytes; below the
// streaming threshold they all take the fastest cached path (the C library's copy and byte fill, or
// aligned 16-byte stores for a pattern fill).
#pragma once

#include <cstddef>
#include <cstdint>

// Non-overlapping copy (a forward copy is also safe when dst < src).
void MEM_copy(void* dst, const void* src, size_t n);
// Overlap-safe: copies downwards from the end when src < dst < src + n, else as MEM_copy.
void MEM_move(void* dst, const void* src, size_t n);
// Fills with a 32-bit pattern: from the first 4-aligned address on, each byte is the value's byte at
// the address's position in its 4-byte word; an unaligned head or a short tail gets the value's low
// byte or low half-word. For a value whose four bytes are equal this is a byte fill.
void MEM_set(void* dst, uint32_t value, size_t n);
void MEM_clear(void* dst, size_t n);

enum MEM_ROUTINE { MEM_PLAIN = 0, MEM_MMX = 1, MEM_MMXNT = 2, MEM_SSE = 3 };

// The routine each entry takes with the current flags.
MEM_ROUTINE MEM_copyroutine();
MEM_ROUTINE MEM_setroutine();
MEM_ROUTINE MEM_clearroutine();
// Size from which the streaming routines use non-temporal stores: the last-level cache's size as the
// system reports it, unless set. Setting 0 goes back to the cache's size (tests and benchmarks).
size_t MEM_streamthreshold();
void MEM_setstreamthreshold(size_t bytes);
// One given routine (tests and benchmarks).
void MEM_copywith(MEM_ROUTINE routine, void* dst, const void* src, size_t n);
void MEM_setwith(MEM_ROUTINE routine, void* dst, uint32_t value, size_t n);

// Strings of 16-bit units ending in a 0 unit, and little-endian reads and writes of 1 to 4 bytes.
#pragma once

#include <cstdint>

typedef uint16_t WCHAR16;

constexpr uint32_t WSTR_NOTFOUND = 0xFFFF;

uint32_t WSTR_len(const WCHAR16* s);
// Index of the first unit equal to ch; WSTR_NOTFOUND when the terminator comes first (also for ch 0).
uint32_t WSTR_indexof(const WCHAR16* s, WCHAR16 ch);
// Difference of the first differing units (as unsigned 16-bit values); 0 when the first n units match or
// both strings end together.
int WSTR_ncmp(const WCHAR16* a, const WCHAR16* b, int32_t n);
int WSTR_cmp(const WCHAR16* a, const WCHAR16* b);
// Copies up to n units and a terminator (dst holds n + 1 units); returns src just past the last unit
// copied.
const WCHAR16* WSTR_copyn(WCHAR16* dst, const WCHAR16* src, int32_t n);
const WCHAR16* WSTR_cpy(WCHAR16* dst, const WCHAR16* src);
// Widens the 8-bit string; returns its length.
uint32_t WSTR_fromascii(WCHAR16* dst, const char* src);
// First index at which sub occurs in s; 0 for an empty sub; WSTR_NOTFOUND when absent.
uint32_t WSTR_find(const WCHAR16* s, const WCHAR16* sub);
// Copies format into dst, putting s1 for each "%1" and s2 for each "%2"; any other '%' is copied as it
// stands. dst must have room for the result.
void WSTR_format2(WCHAR16* dst, const WCHAR16* format, const WCHAR16* s1, const WCHAR16* s2);
void WSTR_format1(WCHAR16* dst, const WCHAR16* format, const WCHAR16* s1);

// The first n (1 to 4) bytes at p as a little-endian number; 0 for any other n.
uint32_t MEM_readle(const void* p, int n);
// Writes the n (1 to 4) low bytes of value little-endian; nothing for any other n.
void MEM_writele(uint32_t value, int n, void* dst);

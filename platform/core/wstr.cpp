/*
 * Works on 16-bit strings by scanning to their 0 unit, and packs small little-endian numbers byte
 * by byte. The unlimited compare and copy are the bounded ones called with 0x7FFFFFFF, and
 * WSTR_format1 is WSTR_format2 with a null s2. Among the string writers only WSTR_copyn takes a
 * limit, so elsewhere the caller sizes dst.
 */
#include "platform/core/wstr.h"

uint32_t WSTR_len(const WCHAR16* s) {
  uint32_t n = 0;
  while (s[n]) ++n;
  return n;
}

uint32_t WSTR_indexof(const WCHAR16* s, WCHAR16 ch) {
  for (uint32_t i = 0; s[i]; ++i)
    if (s[i] == ch) return i;
  return WSTR_NOTFOUND;
}

int WSTR_ncmp(const WCHAR16* a, const WCHAR16* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    int d = static_cast<int>(a[i]) - static_cast<int>(b[i]);
    if (d != 0) return d;
    // Both units are 0 here, so nothing past the terminators is read, however large n is.
    if (a[i] == 0) break;
  }
  return 0;
}

int WSTR_cmp(const WCHAR16* a, const WCHAR16* b) { return WSTR_ncmp(a, b, 0x7FFFFFFF); }

const WCHAR16* WSTR_copyn(WCHAR16* dst, const WCHAR16* src, int32_t n) {
  int32_t i = 0;
  while (i < n && src[i]) {
    dst[i] = src[i];
    ++i;
  }
  dst[i] = 0;
  return src + i;
}

const WCHAR16* WSTR_cpy(WCHAR16* dst, const WCHAR16* src) { return WSTR_copyn(dst, src, 0x7FFFFFFF); }

uint32_t WSTR_fromascii(WCHAR16* dst, const char* src) {
  uint32_t i = 0;
  // The cast stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9, where char is signed.
  for (; src[i]; ++i) dst[i] = static_cast<unsigned char>(src[i]);
  dst[i] = 0;
  return i;
}

uint32_t WSTR_find(const WCHAR16* s, const WCHAR16* sub) {
  uint32_t n = WSTR_len(sub);
  uint32_t len = WSTR_len(s);
  if (n > len) return WSTR_NOTFOUND;
  for (uint32_t i = 0; i + n <= len; ++i)
    if (WSTR_ncmp(s + i, sub, static_cast<int32_t>(n)) == 0) return i;
  return WSTR_NOTFOUND;
}

void WSTR_format2(WCHAR16* dst, const WCHAR16* format, const WCHAR16* s1, const WCHAR16* s2) {
  for (const WCHAR16* f = format; *f;) {
    // With s2 null, "%2" stays as text, while a null s1 makes "%1" vanish. Inserted text is not
    // scanned again.
    if (f[0] == '%' && (f[1] == '1' || (f[1] == '2' && s2))) {
      const WCHAR16* s = f[1] == '1' ? s1 : s2;
      if (s)
        for (; *s; ++s) *dst++ = *s;
      f += 2;
    } else {
      *dst++ = *f++;
    }
  }
  *dst = 0;
}

void WSTR_format1(WCHAR16* dst, const WCHAR16* format, const WCHAR16* s1) { WSTR_format2(dst, format, s1, nullptr); }

uint32_t MEM_readle(const void* p, int n) {
  if (n < 1 || n > 4) return 0;
  const uint8_t* b = static_cast<const uint8_t*>(p);
  uint32_t v = 0;
  // Goes from the highest byte down: bytes 34 12 with n 2 give 0x12, then 0x1234.
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

void MEM_writele(uint32_t value, int n, void* dst) {
  if (n < 1 || n > 4) return;
  uint8_t* b = static_cast<uint8_t*>(dst);
  for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The image's primitives: name hashing, packed-range widths and big-endian bit fields.
#include <cstring>

#include "database/types.h"

namespace DB {

uint32_t HashNameRaw(const char* name, size_t length, uint32_t seed) {
  const auto* p = reinterpret_cast<const signed char*>(name);
  // Characters are sign-extended, so bytes from 0x80 up mix in as negative values; reading them as
  // unsigned would give such names other hashes.
  uint32_t c0 = length ? static_cast<uint32_t>(static_cast<int32_t>(p[0])) : 0u;
  uint32_t x = (c0 << 7) + seed;
  for (size_t i = 0; i < length; ++i) x = (x * 1000003u) ^ static_cast<uint32_t>(static_cast<int32_t>(p[i]));
  return x ^ static_cast<uint32_t>(length);
}

uint32_t HashName(const char* name, size_t length, uint32_t seed, uint32_t size) {
  if (size == 0) return 0;
  return HashNameRaw(name, length, seed) % size;
}

// A null name hashes like an empty one, which leaves just seed % size.
uint32_t HashName(const char* name, uint32_t seed, uint32_t size) {
  return HashName(name, name ? strlen(name) : 0, seed, size);
}

int BitWidth(int32_t v) {
  if (v == -1) return 32;
  // Zero still takes one bit, where the loop below would return 0; 5 gives 3.
  if (v == 0) return 1;
  uint32_t u = static_cast<uint32_t>(v);
  int bits = 0;
  while (u) {
    ++bits;
    u >>= 1;
  }
  return bits;
}

uint32_t ReadPackedBits(const uint8_t* p, int bitOffset, int width) {
  int count = PackedByteCount(bitOffset, width);
  uint64_t v = 0;
  for (int i = 0; i < count; ++i) v = (v << 8) | p[i];
  // For example, 7 bits at offset 3 in two bytes leave 16 - 3 - 7 = 6 to shift out.
  int unused = count * 8 - bitOffset - width;  // bits after the field in its last byte
  v >>= unused;
  uint64_t mask = width >= 32 ? 0xFFFFFFFFull : ((1ull << width) - 1);
  return static_cast<uint32_t>(v & mask);
}

void WritePackedBits(uint8_t* p, int bitOffset, int width, uint32_t bits) {
  int count = PackedByteCount(bitOffset, width);
  uint64_t v = 0;
  for (int i = 0; i < count; ++i) v = (v << 8) | p[i];
  int unused = count * 8 - bitOffset - width;
  uint64_t mask = (width >= 32 ? 0xFFFFFFFFull : ((1ull << width) - 1)) << unused;
  // Neighbouring fields sharing these bytes keep their bits, and bits beyond width are dropped by
  // the mask.
  v = (v & ~mask) | ((static_cast<uint64_t>(bits) << unused) & mask);
  for (int i = count - 1; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

}  // namespace DB

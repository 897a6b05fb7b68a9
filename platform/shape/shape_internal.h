// Helpers shared by the shape library's own files.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/shape/shape.h"

namespace shapeint {

inline uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t rd32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void wr16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void wr32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline uint8_t* raw(SHAPE* s) { return reinterpret_cast<uint8_t*>(s); }
inline const uint8_t* raw(const SHAPE* s) { return reinterpret_cast<const uint8_t*>(s); }
inline uint64_t round16(uint64_t v) { return (v + 15) & ~uint64_t(15); }
inline int storedBits(int bits) { return bits == 15 ? 16 : bits; }
inline uint64_t rowBytes(int width, int bits) { return (uint64_t(width) * uint64_t(storedBits(bits)) + 7) / 8; }
inline int halve(int v) { return v > 1 ? v >> 1 : v; }

// Largest offset a chain link can hold.
constexpr uint64_t kMaxLink = 0xFFFFFF;

// Copies the chain `rest` (may be null) to `at` bytes after dest and links it; a chain of records without
// bytes leaves dest the last record.
void attachChain(SHAPE* dest, uint64_t at, const SHAPE* rest);

// The block-compressed branch of SHAPE_unpack.
SHAPE* dxtUnpack(const SHAPE* s);

}  // namespace shapeint

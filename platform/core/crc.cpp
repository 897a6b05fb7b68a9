/*
 * Builds two 256-entry lookup tables at compile time and runs two byte-at-a-time checksums over
 * them. The CRC-16 shifts right and indexes by its low byte, the CRC-32 shifts left and indexes by
 * its top byte. The exported tables are constant-initialised, so static constructors elsewhere can
 * already use them.
 */
#include "platform/core/crc.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> make16() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // The polynomial is 0x8005 bit-reversed, matching the right shift: 128 shifts down to 1 in
    // seven steps, and the eighth makes entry 128 equal 0xA001.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
    t[i] = static_cast<uint16_t>(c);
  }
  return t;
}

constexpr std::array<uint32_t, 256> make32() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[i] = c;
  }
  return t;
}

constexpr auto kTable16 = make16();
constexpr auto kTable32 = make32();

}  // namespace

const uint16_t CRC_table16[256] = {
#define R(i) kTable16[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R
};

const uint32_t CRC_table32[256] = {
#define R(i) kTable32[i]
    R64(0), R64(64), R64(128), R64(192)
#undef R
#undef R8
#undef R64
};

uint32_t CRC_update(const void* data, size_t n, uint32_t crc) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  crc &= 0xFFFFu;
  for (size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ CRC_table16[(p[i] ^ crc) & 0xFFu];
  return crc;
}

uint32_t CRC32_block(const void* data, size_t n) {
  if (n < 4) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Inverting the first four bytes equals starting from an all-ones register.
  uint32_t r = ~((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                 (static_cast<uint32_t>(p[2]) << 8) | p[3]);
  for (size_t i = 4; i < n; ++i) r = ((r << 8) | p[i]) ^ CRC_table32[r >> 24];
  return ~r;
}

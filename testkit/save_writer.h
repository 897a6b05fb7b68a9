// Writers of save data files ("20CM": a 28-byte header with sizes and CRC-32 values, then two parts) and
// of disk-cache index files, for tests and fuzz seeds. Written from the format descriptions with their
// own CRC code, so that they check the product's encoders rather than reuse them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

using Bytes = std::vector<uint8_t>;

// The platform CRC-32 computed bit by bit: 0 for fewer than 4 bytes; the register starts as the
// complement of the first four bytes (big-endian), further bytes are shifted in from the right
// (polynomial 0x04C11DB7, most significant bit first), and the result is complemented.
uint32_t crc32Platform(const uint8_t* data, size_t n);
// The platform CRC-16 (reflected 0x8005, no final XOR) continued from seed.
uint32_t crc16Platform(const uint8_t* data, size_t n, uint32_t seed);

// A complete save data file.
Bytes saveImage(const Bytes& part1, const Bytes& part2);

void putU32(Bytes& b, size_t at, uint32_t v);
uint32_t getU32(const Bytes& b, size_t at);

// A disk-cache index ("cache.dat") with entries {name, cached flag} in the order given, and an
// interrupted copy record.
struct CacheEntry {
  std::string name;
  uint8_t cached;
};
Bytes cacheIndex(const std::vector<CacheEntry>& entries, uint64_t total, uint32_t resumeBytes = 0,
                 const std::string& resumeName = "", uint16_t resumeCrc = 0);

}  // namespace testkit

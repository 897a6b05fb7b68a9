// Writers of save data files ("20CM": a 28-byte header with sizes and CRC-32 values, then two parts) and
// of disk-cache index files, for tests and fuzz seeds. The checksums are the platform's own, whose
// values the platform's tests pin to the published check values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

using Bytes = std::vector<uint8_t>;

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

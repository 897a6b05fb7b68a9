/*
 * Builds save and cache-index images in memory: fields go in at fixed offsets through putU32, and
 * each checksum is computed once the bytes it covers are in place.
 */
#include "testkit/save_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/core/crc.h"

namespace testkit {

// Grows b when the word would end past it.
void putU32(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

uint32_t getU32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  // at() throws std::out_of_range when the word runs past the end.
  for (int i = 0; i < 4; ++i) v |= uint32_t(b.at(at + i)) << (8 * i);
  return v;
}

Bytes saveImage(const Bytes& part1, const Bytes& part2) {
  Bytes out(28);
  putU32(out, 0, 0x4D433032);
  putU32(out, 4, uint32_t(28 + part1.size() + part2.size()));
  putU32(out, 8, uint32_t(part1.size()));
  putU32(out, 12, uint32_t(part2.size()));
  putU32(out, 16, CRC32_block(part1.data(), part1.size()));
  putU32(out, 20, CRC32_block(part2.data(), part2.size()));
  // Covers the first 24 bytes, which include both part checksums, so it comes after them.
  putU32(out, 24, CRC32_block(out.data(), 24));
  out.insert(out.end(), part1.begin(), part1.end());
  out.insert(out.end(), part2.begin(), part2.end());
  return out;
}

Bytes cacheIndex(const std::vector<CacheEntry>& entries, uint64_t total, uint32_t resumeBytes,
                 const std::string& resumeName, uint16_t resumeCrc) {
  Bytes out(296 + entries.size() * 261, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = &out[296 + i * 261];
    // At most 259 bytes are copied, so byte 259 of the entry stays 0 before the flag at 260.
    memcpy(e, entries[i].name.data(), std::min<size_t>(entries[i].name.size(), 259));
    e[260] = entries[i].cached;
  }
  putU32(out, 0, 296);
  putU32(out, 4, 1);
  // Taken after the loop, over the filled entries only.
  putU32(out, 8, CRC32_block(out.data() + 296, entries.size() * 261));
  putU32(out, 12, uint32_t(entries.size()));
  putU32(out, 16, uint32_t(total));
  putU32(out, 20, uint32_t(total >> 32));
  putU32(out, 24, resumeBytes);
  memcpy(&out[28], resumeName.data(), std::min<size_t>(resumeName.size(), 259));
  out[288] = uint8_t(resumeCrc);
  out[289] = uint8_t(resumeCrc >> 8);
  return out;
}

}  // namespace testkit

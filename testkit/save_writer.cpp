#include "testkit/save_writer.h"

#include <algorithm>
#include <cstring>

namespace testkit {

uint32_t crc32Platform(const uint8_t* data, size_t n) {
  if (n < 4) return 0;
  uint32_t r = ~((uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3]);
  for (size_t i = 4; i < n; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      uint32_t top = r >> 31;
      r = (r << 1) | ((data[i] >> bit) & 1u);
      if (top) r ^= 0x04C11DB7u;
    }
  }
  return ~r;
}

uint32_t crc16Platform(const uint8_t* data, size_t n, uint32_t seed) {
  uint32_t crc = seed & 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

void putU32(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

uint32_t getU32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(b.at(at + i)) << (8 * i);
  return v;
}

Bytes saveImage(const Bytes& part1, const Bytes& part2) {
  Bytes out(28);
  putU32(out, 0, 0x4D433032);
  putU32(out, 4, uint32_t(28 + part1.size() + part2.size()));
  putU32(out, 8, uint32_t(part1.size()));
  putU32(out, 12, uint32_t(part2.size()));
  putU32(out, 16, crc32Platform(part1.data(), part1.size()));
  putU32(out, 20, crc32Platform(part2.data(), part2.size()));
  putU32(out, 24, crc32Platform(out.data(), 24));
  out.insert(out.end(), part1.begin(), part1.end());
  out.insert(out.end(), part2.begin(), part2.end());
  return out;
}

Bytes cacheIndex(const std::vector<CacheEntry>& entries, uint64_t total, uint32_t resumeBytes,
                 const std::string& resumeName, uint16_t resumeCrc) {
  Bytes out(296 + entries.size() * 261, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = &out[296 + i * 261];
    memcpy(e, entries[i].name.data(), std::min<size_t>(entries[i].name.size(), 259));
    e[260] = entries[i].cached;
  }
  putU32(out, 0, 296);
  putU32(out, 4, 1);
  putU32(out, 8, crc32Platform(out.data() + 296, entries.size() * 261));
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

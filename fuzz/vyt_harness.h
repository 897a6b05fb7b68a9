// Shared by the UI runtime's action harnesses: a one-frame movie image around an action stream, a
// constant file with one record of every kind, and a runtime started over the C library's heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vyt/runtime.h"

namespace vytfuzz {

inline void* hostAlloc(uint32_t size) { return std::malloc(size ? size : 1); }
inline void hostFree(void* p) { std::free(p); }

inline void put(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Image: header, movie record at 16 (one frame, one action command), frame row at 80, command list
// at 88, action command at 92, a text at 100, the stream from 128.
constexpr uint32_t kStream = 128;

inline std::vector<uint8_t> wrap(const uint8_t* data, size_t size) {
  std::vector<uint8_t> b(kStream, 0);
  std::memcpy(b.data(), "VYTMOVIE:7", 10);
  put(b, 16, 9);
  put(b, 20, 0x09876543u);
  put(b, 24, 1);   // frame count
  put(b, 28, 80);  // frame rows
  put(b, 80, 1);
  put(b, 84, 88);
  put(b, 88, 92);
  put(b, 92, 1);
  put(b, 96, kStream);
  std::memcpy(b.data() + 100, "name", 5);
  b.insert(b.end(), data, data + size);
  return b;
}

inline std::vector<uint8_t> constantFile() {
  std::vector<uint8_t> c(48, 0);
  put(c, 20, 16);  // movie record
  std::memcpy(c.data() + 32, "text", 5);
  put(c, 28, 40);
  const uint32_t records[][2] = {{1, 32}, {3, 0}, {4, 2}, {5, 1}, {6, 0x3FC00000u}, {7, 42}, {8, 1}};
  uint32_t at = 40;
  for (auto& r : records) {
    put(c, at, r[0]);
    put(c, at + 4, r[1]);
    at += 8;
  }
  return c;
}

inline bool start() {
  VytUserFunctions& t = VytHostCallbacks();
  t.alloc = hostAlloc;
  t.free = hostFree;
  return VytInitialise(nullptr);
}

}  // namespace vytfuzz

// Prepares arbitrary bytes as one action stream of a movie's first frame, against a constant file
// with one record of every kind. A stream the check takes is prepared and unprepared and must give
// its bytes back, except that function records hold the pool marks afterwards.
// fuzz-deps: vyt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vyt/action_stream.h"
#include "vyt/movie_image.h"
#include "vyt/runtime.h"
#include "vyt/value.h"

namespace {

void* hostAlloc(uint32_t size) { return std::malloc(size ? size : 1); }
void hostFree(void* p) { std::free(p); }

void put(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Image: header, movie record at 16 (one frame, one action command), frame row at 80, command list
// at 88, action command at 92, a text at 100, the stream from 128.
constexpr uint32_t kStream = 128;

std::vector<uint8_t> wrap(const uint8_t* data, size_t size) {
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

std::vector<uint8_t> constantFile() {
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

bool start() {
  VytUserFunctions& t = VytHostCallbacks();
  t.alloc = hostAlloc;
  t.free = hostFree;
  return VytInitialise(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool running = start();
  static const std::vector<uint8_t> constants = constantFile();
  if (!running || size > 65536) return 0;
  std::vector<uint8_t> bytes = wrap(data, size);
  std::vector<uint32_t> image(bytes.size() / 4 + 1);
  std::memcpy(image.data(), bytes.data(), bytes.size());
  auto* base = reinterpret_cast<uint8_t*>(image.data());
  char error[200];
  VytMovieImage* m = VytRelocateMovie(base, static_cast<uint32_t>(bytes.size()), constants.data(),
                                      static_cast<uint32_t>(constants.size()), nullptr, error, sizeof error);
  if (!m) return 0;
  // Every prepared entry holds a value.
  for (uint32_t i = 0; i < m->constantCount; ++i)
    if (!m->constants[i].value) std::abort();
  VytUnrelocateMovie(m);
  // Only the pool fields of function records may differ, and only to the marks.
  for (size_t i = 0; i < bytes.size(); i += 4) {
    if (i + 4 > bytes.size()) {
      if (std::memcmp(base + i, bytes.data() + i, bytes.size() - i) != 0) std::abort();
      break;
    }
    uint32_t now, was;
    std::memcpy(&now, base + i, 4);
    std::memcpy(&was, bytes.data() + i, 4);
    if (now != was && now != kVytPoolCountMark && now != kVytPoolArrayMark) {
      std::fprintf(stderr, "word at %zu not given back: %08x, was %08x\n", i, now, was);
      std::abort();
    }
  }
  VytDrainReleaseAtEnd();
  return 0;
}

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
#include "vyt_harness.h"

namespace {

using vytfuzz::constantFile;
using vytfuzz::start;
using vytfuzz::wrap;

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

// Loads arbitrary bytes as a UI-runtime movie: the first four bytes give the image's size, the image
// follows and the constant file is the rest. An image the check takes is relocated, bound and
// unloaded, and must then be byte for byte what it was (function records may hold the pool marks that
// an unload writes); nothing may be read outside either block.
// fuzz-deps: vyt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vyt/action_stream.h"
#include "vyt/movie_image.h"
#include "vyt/movie_loader.h"
#include "vyt/runtime.h"
#include "vyt/value.h"

namespace {

void* hostAlloc(uint32_t size) { return std::malloc(size ? size : 1); }
void hostFree(void* p) { std::free(p); }
void* hostHandle(void*, uint32_t) { return nullptr; }

bool start() {
  VytUserFunctions& t = VytHostCallbacks();
  t.alloc = hostAlloc;
  t.free = hostFree;
  t.shapeCreate = hostHandle;
  t.objectCreate = hostHandle;
  return VytInitialise(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool running = start();
  if (!running || size < 4) return 0;
  uint32_t imageSize;
  std::memcpy(&imageSize, data, 4);
  if (imageSize > size - 4) return 0;
  // Both blocks at 4-byte-aligned addresses of their own, as the host reads them.
  std::vector<uint32_t> image(imageSize / 4 + 1), constants((size - 4 - imageSize) / 4 + 1);
  std::memcpy(image.data(), data + 4, imageSize);
  std::memcpy(constants.data(), data + 4 + imageSize, size - 4 - imageSize);
  std::vector<uint32_t> before = image;
  char error[200];
  VytMovieImage* m = VytRelocateMovie(reinterpret_cast<uint8_t*>(image.data()), imageSize,
                                      reinterpret_cast<const uint8_t*>(constants.data()),
                                      static_cast<uint32_t>(size - 4 - imageSize), nullptr, error, sizeof error);
  if (!m) {
    if (image != before) {
      std::fprintf(stderr, "a refused image was changed\n");
      std::abort();
    }
    return 0;
  }
  VytBindImports(*m, nullptr);
  VytUnrelocateMovie(m);
  // Every word comes back, except that function records hold the pool marks after an unload.
  for (size_t i = 0; i < image.size(); ++i) {
    if (image[i] != before[i] && image[i] != kVytPoolCountMark && image[i] != kVytPoolArrayMark) {
      std::fprintf(stderr, "load and unload did not give the image back at %zu\n", i * 4);
      std::abort();
    }
  }
  // Imports asked the load queue for records; let them go.
  VytShutdown();
  running = start();
  return 0;
}

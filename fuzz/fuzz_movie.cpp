// Movie files from memory: chunk streams of any bytes played through the movie player (JVX and VP6
// video, audio chunks dropped). Whatever the chunk ids, sizes and counts, the movie starts, plays and
// ends without reading outside its data, and gives every frame back.
// fuzz-deps: video
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "video/avmem.h"
#include "video/movie.h"

namespace {

void* fuzzAlloc(const char*, size_t size, size_t alignment, uint32_t) {
  if (alignment < 16) alignment = 16;
  return aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void fuzzFree(void* p) { free(p); }

// Picture sizes above 64 only make runs slow: such JVX and VP6 headers are cut down to 64.
void limitSizes(std::vector<uint8_t>& file) {
  for (size_t i = 0; i + 20 <= file.size(); ++i) {
    if (memcmp(&file[i], "JVX", 3) == 0) {
      for (size_t k : {i + 16, i + 18})
        if (file[k + 1] || file[k] > 64) file[k] = 64, file[k + 1] = 0;
    } else if (memcmp(&file[i], "MVhd", 4) == 0) {
      for (size_t k : {i + 12, i + 14})
        if (file[k + 1] || file[k] > 64) file[k] = 64, file[k + 1] = 0;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;  // sizes 0 and 1 are the file source modes, not memory images
  AV_setallochooks(fuzzAlloc, fuzzFree, 0);
  std::vector<uint8_t> file(data, data + size);
  limitSizes(file);
  // An exact-size heap copy: a read past the image is caught.
  uint8_t* image = static_cast<uint8_t*>(malloc(file.size()));
  memcpy(image, file.data(), file.size());
  {
    AV::Movie movie(image, 16 * 1024, int32_t(file.size()), true);
    if (movie.IsEmpty()) abort();
    FRAME* f = movie.Start(1, 33);
    for (int i = 1; f && i < 200; ++i) {
      if (f->width <= 0 || f->height <= 0 || !f->plane[0]) abort();
      movie.ReleaseFrame(f);
      f = movie.FetchFrame(float(i + (i % 7 == 0 ? 20 : 0)));
    }
    if (f) movie.ReleaseFrame(f);
  }
  free(image);
  return 0;
}

// JVX frame chunks: the first input byte picks the picture size (16 to 64 square, so runs stay quick),
// the rest is split at its first "|~" into a key chunk and the chunks after it, each given a valid
// chunk header. Whatever the bitstream, the decoder never reads outside a chunk (every chunk lives in a
// heap block of exactly its size), every frame it returns has the picture size, and every chunk is given
// back.
// fuzz-deps: video
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "video/avmem.h"
#include "video/jvx.h"

namespace {

void* fuzzAlloc(const char*, size_t size, size_t alignment, uint32_t) {
  if (alignment < 16) alignment = 16;
  return aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void fuzzFree(void* p) { free(p); }

struct Source {
  std::vector<std::vector<uint8_t>> chunks;
  size_t next = 0;
  CHUNK_SLOT slots[2] = {};
  int slot = 0;
  int outstanding = 0;
  CODEC_DRIVER* driver = nullptr;

  static bool Next(void* user, CHUNK_SLOT** out) {
    Source* s = static_cast<Source*>(user);
    if (s->next >= s->chunks.size()) return false;
    const std::vector<uint8_t>& c = s->chunks[s->next++];
    uint8_t* block = static_cast<uint8_t*>(malloc(c.size()));
    memcpy(block, c.data(), c.size());
    CHUNK_SLOT* slot = &s->slots[s->slot ^= 1];
    *slot = {block, block, uint32_t(c.size())};
    ++s->outstanding;
    if (!s->driver->Codec()) s->driver->Attach(AV_new<JVX_CODEC_INTERNAL>(""), slot);
    *out = slot;
    return true;
  }
  static void Release(void* user, CHUNK_SLOT* slot) {
    Source* s = static_cast<Source*>(user);
    free(const_cast<void*>(slot->chunk));
    --s->outstanding;
  }
};

std::vector<uint8_t> chunk(char kind, int size, uint8_t q, const uint8_t* bits, size_t n) {
  std::vector<uint8_t> c(JVX_HEADER_SIZE + n, 0);
  memcpy(c.data(), "JVX", 3);
  c[3] = uint8_t(kind);
  const uint32_t total = uint32_t(c.size()), duration = 0x00280000;
  memcpy(&c[4], &total, 4);
  memcpy(&c[12], &duration, 4);
  c[16] = c[18] = uint8_t(size);
  c[21] = q;
  if (n) memcpy(&c[JVX_HEADER_SIZE], bits, n);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  AV_setallochooks(fuzzAlloc, fuzzFree, 0);
  const int picture = 16 * (1 + (data[0] & 3));
  const uint8_t q = uint8_t(1 + (data[0] >> 2));
  const uint8_t* rest = data + 1;
  size_t n = size - 1;
  Source src;
  size_t cut = n;
  for (size_t i = 0; i + 1 < n; ++i)
    if (rest[i] == '|' && rest[i + 1] == '~') {
      cut = i;
      break;
    }
  src.chunks.push_back(chunk('k', picture, q, rest, cut));
  // After the key frame: chunks of about 64 bytes of predicted frames of both kinds.
  static const char kinds[] = {'m', 'e', 'k', 'm'};
  for (size_t at = cut + 2, i = 0; at < n; at += 64, ++i)
    src.chunks.push_back(chunk(kinds[i % 4], picture, q, rest + at, n - at < 64 ? n - at : 64));
  {
    CODEC_DRIVER driver(&src, Source::Next, Source::Release, 1);
    src.driver = &driver;
    for (int i = 0; i < 64; ++i) {
      FRAME* f = driver.GetFrame(i + (i % 5 == 4 ? 3 : 0));
      if (!f) break;
      if (f->width != picture || f->height != picture || f->kind != FRAME_KIND_JVX) abort();
      driver.ReleaseFrame(f);
    }
  }
  if (src.outstanding != 0) abort();
  return 0;
}

// Pcode blocks from outside (render methods of loaded objects): the block check reads only the words
// it is given, and a block it accepts can be walked safely: every program found lies inside the block,
// its operations' lengths stay inside it and it ends in a draw followed by a zero word.
// Input: one byte of variable count, then the block as little-endian words.
// fuzz-deps: qvgl_render
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qvgl/render/rendermethod.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t variables = data[0] % 16;
  const uint32_t n = static_cast<uint32_t>((size - 1) / 4);
  uint32_t* block = n ? static_cast<uint32_t*>(std::malloc(n * 4)) : nullptr;
  if (n) std::memcpy(block, data + 1, n * 4);
  char error[160];
  if (RenderMethod::Validate(block, n, variables, 96, error, sizeof(error))) {
    for (int p = 0; p < 64; ++p) {
      uint32_t* start = RenderMethod::FindProgram(p, block, n);
      if (!start) break;
      if (start < block || start >= block + n) std::abort();
      uint32_t* q = start;
      while (*q != 0) {
        const uint32_t len = *q & 0xFFFF;
        if (len == 0 || q + len > block + n) std::abort();
        q += len;
        if (q >= block + n) std::abort();
      }
    }
  }
  std::free(block);
  return 0;
}

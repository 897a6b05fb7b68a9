// Shader token streams from outside (effect descriptions in loaded objects): the declaration and
// shader checks read only the words they are given, and what they accept is consistent (the words
// counted lie inside the stream, every input lies inside its stream's vertex, constant runs inside the
// file).
// Input: one selector byte, then the tokens as little-endian words.
// fuzz-deps: host_gfx
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/gfx/shader_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  std::vector<uint32_t> words((size - 1) / 4);
  if (!words.empty()) std::memcpy(words.data(), data + 1, words.size() * 4);
  const uint32_t n = static_cast<uint32_t>(words.size());
  // Exactly the words given, in a block of their own, so that a read past them is seen.
  uint32_t* tokens = n ? static_cast<uint32_t*>(std::malloc(n * 4)) : nullptr;
  if (n) std::memcpy(tokens, words.data(), n * 4);
  char error[128];
  switch (selector % 3) {
    case 0: {
      host::gfx::Declaration d;
      const uint32_t constants = 96 + (selector >> 2);
      if (host::gfx::parse_declaration(tokens, n, constants, &d, error, sizeof(error))) {
        if (d.words == 0 || d.words > n) std::abort();
        for (int i = 0; i < d.elementCount; ++i) {
          const host::gfx::DeclElement& e = d.elements[i];
          if (e.stream > 15 || e.reg > 15 || e.offset + host::gfx::decl_type_size(e.type) > d.strides[e.stream])
            std::abort();
        }
        for (int i = 0; i < d.constantRuns; ++i) {
          const host::gfx::DeclConstants& c = d.constants[i];
          if (c.address + c.count > constants || c.data < tokens || c.data + 4 * c.count > tokens + n) std::abort();
        }
      }
      break;
    }
    case 1: {
      host::gfx::ShaderInfo info;
      if (host::gfx::check_vertex_shader(tokens, n, 96, &info, error, sizeof(error)) &&
          (info.words < 2 || info.words > n || info.highestConstant >= 96))
        std::abort();
      break;
    }
    default: {
      host::gfx::ShaderInfo info;
      if (host::gfx::check_pixel_shader(tokens, n, &info, error, sizeof(error)) && (info.words < 2 || info.words > n))
        std::abort();
      break;
    }
  }
  std::free(tokens);
  return 0;
}

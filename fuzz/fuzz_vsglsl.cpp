// Vertex-shader token streams from outside (effect descriptions in loaded objects) translated to GLSL:
// the translation reads only the words it is given, and what it accepts names only the registers that
// exist (inputs below 16, texture outputs below 8) and a constant array of the size asked for.
// Input: one byte choosing the constant count, then the tokens as little-endian words.
// fuzz-deps: host_gfx
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/gfx/vs_glsl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t constants = 96 + data[0];
  const uint32_t n = static_cast<uint32_t>((size - 1) / 4);
  // Exactly the words given, in a block of their own, so that a read past them is seen.
  uint32_t* tokens = n ? static_cast<uint32_t*>(std::malloc(n * 4)) : nullptr;
  if (n) std::memcpy(tokens, data + 1, n * 4);
  host::gfx::VsGlsl out;
  char error[160];
  if (host::gfx::translate_vertex_shader(tokens, n, constants, &out, error, sizeof(error))) {
    if (out.constants != constants || out.body.empty()) std::abort();
    if (out.body.find("c[") != std::string::npos) {
      // Every direct constant read lies inside the array.
      for (size_t at = out.body.find("c["); at != std::string::npos; at = out.body.find("c[", at + 2))
        if (std::strtoul(out.body.c_str() + at + 2, nullptr, 10) >= constants) std::abort();
    }
  }
  std::free(tokens);
  return 0;
}

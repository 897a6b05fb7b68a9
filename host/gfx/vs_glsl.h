// Vertex shaders of versions 1.0 and 1.1 as GLSL 3.30: the token stream becomes the statements of a
// main function over GLSL variables named after the registers (r0..r11, v0..v15, the constant array
// c (a uniform block "zVsConstants" of vec4s), the address register a0 and the outputs oPos, oD0, oD1, oT0..oT7, oFog, oPts). The device wraps
// them with its own outputs (clip-space fix-up, the fixed-function pixel stages' inputs).
//
// Token streams arrive with loaded objects: the stream is checked whole first (check_vertex_shader),
// every read stays inside the given length, and a matrix macro's rows must lie inside their file.
#pragma once

#include <cstdint>
#include <string>

namespace host::gfx {

struct VsGlsl {
  std::string globals;  // inputs, the constant array and helper functions, before main
  std::string body;     // main's statements: locals, then one block per instruction
  uint16_t inputsRead = 0;  // bit n: input register vn is read
  uint8_t texturesWritten = 0;  // bit n: oTn is written
  uint32_t constants = 0;   // registers of the constant array c
};

// Translates a function of at most maxWords tokens whose constants lie below `constants` registers
// (a relative read outside the array reads zero). False with a reason in error (when given) for a
// stream check_vertex_shader refuses, a source or result modifier version 1.1 does not have, or a
// matrix macro whose rows run past their register file.
bool translate_vertex_shader(const uint32_t* tokens, uint32_t maxWords, uint32_t constants, VsGlsl* out,
                             char* error, int errorSize);

}  // namespace host::gfx

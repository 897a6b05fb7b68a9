// A small assembler of vertex-shader text (version 1.1) into shader tokens, for tests and fuzz seeds.
//
//   vs.1.1
//   m4x4 oPos, v0, c0        ; comments after ';' or '//'
//   mov a0.x, v1.x
//   mad r0.xy, -v2.zwxy, c[a0.x + 4], r1.w
//
// Destinations take a write mask; sources a negation and a swizzle of one to four components (the last
// repeated); constants may be read as c[a0.x + n]. Registers: r, v, c, a0, oPos, oFog, oPts, oD0, oD1,
// oT0..oT7. Nothing is checked beyond the syntax: what the device does with the tokens is the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// The tokens of the text, from the version token to the end token; false with a message in error.
bool AssembleVertexShader(const std::string& text, std::vector<uint32_t>* tokens, std::string* error);

// The same, for texts known good: an empty vector when the text does not assemble.
std::vector<uint32_t> VertexShaderTokens(const std::string& text);

}  // namespace testkit

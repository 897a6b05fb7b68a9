// The vertex-shader translation's refusals: a malformed or out-of-range stream is refused with a
// reason, and every instruction of version 1.1 is taken. What the translated code computes is tested
// on the OpenGL device (gl_picture_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/gfx/vs_glsl.h"
#include "testkit/shader_assembler.h"

using host::gfx::translate_vertex_shader;
using host::gfx::VsGlsl;

namespace {

bool Translate(const std::vector<uint32_t>& tokens, VsGlsl* out, std::string* reason, uint32_t constants = 256) {
  char error[160] = {};
  const bool ok = translate_vertex_shader(tokens.data(), static_cast<uint32_t>(tokens.size()), constants, out, error,
                                          sizeof(error));
  *reason = error;
  return ok;
}

TEST(VsGlsl, TakesEveryInstructionOfVersion11) {
  const std::vector<uint32_t> tokens = testkit::VertexShaderTokens(R"(
    vs.1.1
    m4x4 oPos, v0, c0
    m4x3 r0.xyz, v0, c4
    m3x4 r1, v3, c8
    m3x3 r2.xyz, v3, c12
    m3x2 r3.xy, v3, c16
    mov a0.x, v1.x
    mov r4, c[a0.x + 20]
    add r5, r4, -r0.yzxw
    sub r5, r5, c255
    mad r6, r5, r4.x, c1
    mul r6.xy, r6, r6
    rcp r7.x, r6.y
    rsq r7.y, r6.x
    dp3 r8, r1, r2
    dp4 r8.w, r1, r2
    min r9, r8, r7
    max r9, r9, -r8
    slt r10, r9, r8
    sge r10, r10, r9
    exp r11.x, r10.x
    log r11.y, r10.y
    expp r11.z, r10.z
    logp r11.w, r10.w
    lit oD0, r11
    dst oD1, r11, r10
    frc oT0.xy, r11
    mov oT7, v2
    mov oFog.x, r0.z
    mov oPts.x, c2.x
    nop
  )");
  ASSERT_FALSE(tokens.empty());
  VsGlsl out;
  std::string reason;
  ASSERT_TRUE(Translate(tokens, &out, &reason)) << reason;
  EXPECT_EQ(out.inputsRead, 0x000Fu);  // v0..v3
  EXPECT_EQ(out.texturesWritten, 0x81u);
  EXPECT_EQ(out.constants, 256u);
}

TEST(VsGlsl, RefusesMalformedStreamsWithAReason) {
  struct Case {
    const char* name;
    std::vector<uint32_t> tokens;
    const char* reason;  // part of the message
  };
  auto text = [](const char* body) { return testkit::VertexShaderTokens(std::string("vs.1.1\n") + body); };
  std::vector<uint32_t> truncated = text("mov oPos, v0\n");
  truncated.resize(3);  // the instruction's last parameter and the end token are gone
  std::vector<uint32_t> negatedTwice = text("mov oPos, v0\n");
  negatedTwice[3] = (negatedTwice[3] & ~0x0F000000u) | 0x03000000u;  // a modifier of pixel shaders only
  std::vector<uint32_t> saturated = text("mov oPos, v0\n");
  saturated[2] |= 1u << 20;
  std::vector<uint32_t> unended = text("mov oPos, v0\n");
  unended.pop_back();
  std::vector<uint32_t> pixel = text("mov oPos, v0\n");
  pixel[0] = 0xFFFF0101u;
  const Case cases[] = {
      {"truncated", truncated, "past the end"},
      {"no end token", unended, "no end token"},
      {"pixel version", pixel, "version"},
      {"matrix rows past the constants", text("m4x4 oPos, v0, c253\n"), "matrix rows 253..256"},
      {"matrix rows past the temporaries", text("m3x3 r0.xyz, v0, r10\n"), "matrix rows 10..12"},
      {"matrix rows past the inputs", text("m4x4 oPos, r0, v13\n"), "matrix rows 13..16"},
      {"constant past the file", text("mov oPos, c256\n"), "out of range"},
      {"source modifier", negatedTwice, "source modifier"},
      {"result modifier", saturated, "result modifier"},
      {"a0 written by add", text("add a0.x, v0, v0\n"), "a0 written"},
      {"relative input", text("mov oPos, v0\n"), nullptr},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> tokens = c.tokens;
    if (!c.reason) {  // the last case: an input read through a0
      tokens[3] |= 1u << 13;
    }
    VsGlsl out;
    std::string reason;
    EXPECT_FALSE(Translate(tokens, &out, &reason)) << c.name;
    EXPECT_NE(reason.find(c.reason ? c.reason : "relative"), std::string::npos) << c.name << ": " << reason;
  }
}

TEST(VsGlsl, ReadsNoWordPastTheGivenLength) {
  // The end token lies one word past the length given: refused, though it is in memory.
  const std::vector<uint32_t> tokens = testkit::VertexShaderTokens("vs.1.1\nmov oPos, v0\n");
  VsGlsl out;
  char error[160];
  EXPECT_FALSE(translate_vertex_shader(tokens.data(), static_cast<uint32_t>(tokens.size() - 1), 256, &out, error,
                                       sizeof(error)));
  EXPECT_TRUE(translate_vertex_shader(tokens.data(), static_cast<uint32_t>(tokens.size()), 256, &out, error,
                                      sizeof(error)));
}

}  // namespace

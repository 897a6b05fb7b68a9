/*
 * Checks the pixel format arithmetic, the matrix helpers and the shader token checker against
 * values worked out by hand, with no device or graphics context. Shader and declaration tests
 * build their streams in a vector, through the small token builders or the vsd_ helpers, and pass
 * its size as the token limit. Each checker is first given a stream it has to accept, so that a
 * later refusal can be put down to the fault built into that stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/gfx/formats.h"
#include "host/gfx/helpers.h"
#include "host/gfx/shader_tokens.h"

using namespace host::gfx;

// Plain formats have tightly packed rows, so five R8G8B8 pixels take 15 bytes with no padding.
// Block formats count 4x4 blocks rounded up: DXT3 at 5x5 is 2 by 2 blocks of 16 bytes, giving a
// pitch of 32 and a size of 64, and DXT1 at 2x2 still takes one whole 8-byte block. An unknown
// format gives 0 for both.
TEST(GfxFormats, SizesOfPlainAndBlockFormats) {
  struct Case {
    Format format;
    uint32_t width, height;
    uint32_t pitch;
    size_t size;
  } cases[] = {
      {FMT_A8R8G8B8, 5, 3, 20, 60},  {FMT_R8G8B8, 5, 3, 15, 45}, {FMT_R5G6B5, 7, 2, 14, 28},
      {FMT_P8, 9, 4, 9, 36},         {FMT_DXT1, 8, 8, 16, 32},   {FMT_DXT1, 2, 2, 8, 8},
      {FMT_DXT5, 12, 4, 48, 48},     {FMT_DXT3, 5, 5, 32, 64},   {FMT_UNKNOWN, 4, 4, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_pitch(c.format, c.width), c.pitch) << c.format;
    EXPECT_EQ(format_surface_size(c.format, c.width, c.height), c.size) << c.format;
  }
}

TEST(GfxFormats, PixelsSurviveEncodingAndDecoding) {
  // Colours whose channels the narrow formats can hold exactly.
  const uint32_t colours[] = {0xFF000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x00FFFFFFu};
  for (Format f : {FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_R8G8B8, FMT_R5G6B5, FMT_A1R5G5B5, FMT_X1R5G5B5, FMT_A4R4G4B4,
                   FMT_R3G3B2}) {
    // Six pixels of the widest format here take 24 bytes, so 64 leaves room to spare.
    uint8_t bytes[64];
    uint32_t back[6];
    ASSERT_TRUE(encode_pixels(f, colours, bytes, 6)) << f;
    ASSERT_TRUE(decode_pixels(f, bytes, back, 6, nullptr)) << f;
    // Formats without alpha decode as opaque, so 0x00FFFFFF comes back as 0xFFFFFFFF from them and
    // unchanged from the three formats that store alpha.
    const bool alpha = f == FMT_A8R8G8B8 || f == FMT_A1R5G5B5 || f == FMT_A4R4G4B4;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i], alpha ? colours[i] : colours[i] | 0xFF000000u) << f << " " << i;
  }
}

TEST(GfxFormats, PalettedAndLuminancePixelsDecode) {
  PaletteEntry palette[256] = {};
  // Entry 7 holds red 10, green 20, blue 30 and alpha 40, and the alpha moves to the top byte:
  // 0x28, 0x0A, 0x14, 0x1E.
  palette[7] = {10, 20, 30, 40};
  const uint8_t p8[] = {7, 0};
  uint32_t out[2];
  ASSERT_TRUE(decode_pixels(FMT_P8, p8, out, 2, palette));
  EXPECT_EQ(out[0], 0x280A141Eu);
  EXPECT_EQ(out[1], 0x00000000u);
  ASSERT_TRUE(decode_pixels(FMT_P8, p8, out, 1, nullptr));  // no palette: black, never a crash
  EXPECT_EQ(out[0], 0xFF000000u);
  // The luminance comes first in memory and the alpha second; the luminance 0x80 is repeated into
  // all three colour channels.
  const uint8_t a8l8[] = {0x80, 0x40};
  ASSERT_TRUE(decode_pixels(FMT_A8L8, a8l8, out, 1, nullptr));
  EXPECT_EQ(out[0], 0x40808080u);
  const uint8_t a8[] = {0x33};
  ASSERT_TRUE(decode_pixels(FMT_A8, a8, out, 1, nullptr));
  EXPECT_EQ(out[0], 0x33000000u);
  // Block formats have no per-pixel layout to walk, so the decoder has to refuse them.
  EXPECT_FALSE(decode_pixels(FMT_DXT1, a8, out, 1, nullptr));
}

TEST(GfxHelpers, ProjectionsAndProducts) {
  Matrix p;
  // A quarter-turn field of view gives a vertical scale of 1, and the aspect of 2 halves the
  // horizontal one. The depth terms are 101 / (1 - 101) = -1.01, and the same value times the near
  // distance of 1.
  MatrixPerspectiveFovRH(&p, 1.5707964f, 2.0f, 1.0f, 101.0f);
  EXPECT_NEAR(p.m[1][1], 1.0f, 1e-6f);
  EXPECT_NEAR(p.m[0][0], 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(p.m[2][3], -1.0f);
  EXPECT_NEAR(p.m[2][2], -1.01f, 1e-5f);
  EXPECT_NEAR(p.m[3][2], -1.01f, 1e-5f);
  // A point on the near plane lands at depth 0, one on the far plane at depth 1.
  auto depth = [&](float z) {
    const float cz = z * p.m[2][2] + p.m[3][2], cw = z * p.m[2][3];
    return cz / cw;
  };
  EXPECT_NEAR(depth(-1.0f), 0.0f, 1e-5f);
  EXPECT_NEAR(depth(-101.0f), 1.0f, 1e-5f);

  Matrix o;
  // Top and bottom are given as 0 and 480, so y is flipped: pixel (0, 0) maps to (-1, 1) and (640,
  // 480) to (1, -1).
  MatrixOrthoOffCenterRH(&o, 0, 640, 480, 0, 0, 1);
  EXPECT_FLOAT_EQ(o.m[0][0], 2.0f / 640);
  EXPECT_FLOAT_EQ(o.m[1][1], -2.0f / 480);
  EXPECT_FLOAT_EQ(o.m[3][0], -1.0f);
  EXPECT_FLOAT_EQ(o.m[3][1], 1.0f);

  Matrix a, b;
  MatrixIdentity(&a);
  a.m[3][0] = 5;
  MatrixTranspose(&b, &a);
  EXPECT_EQ(b.m[0][3], 5);
  // Row 3 times column 0 is 5 * 1 + 1 * 5 = 10, which has to hold although the product is written
  // over both of its inputs.
  MatrixMultiply(&a, &a, &a);  // output aliasing an input
  EXPECT_EQ(a.m[3][0], 10);
}

namespace {

uint32_t ins(uint32_t op) { return op; }
// Bit 31 marks a parameter token, the register type starts at bit 28 and 0xF0000 writes all four
// components. For example dst(TEMP, 1) is 0x800F0001.
uint32_t dst(uint32_t type, uint32_t n) { return 0x80000000u | type << 28 | 0xF0000u | n; }
// 0xE40000 is the swizzle that leaves x, y, z and w in place, and bit 13 asks for indexing through
// a0.
uint32_t src(uint32_t type, uint32_t n, bool relative = false) {
  return 0x80000000u | type << 28 | 0xE40000u | (relative ? 1u << 13 : 0u) | n;
}
// ADDR and TEX share the value 3: the same token names a0 in a vertex shader and a texture
// register in a pixel shader.
enum : uint32_t { TEMP = 0, INPUT = 1, CONST = 2, ADDR = 3, RASTOUT = 4, TEX = 3 };

}  // namespace

TEST(GfxShaderTokens, VertexShadersAreCheckedToTheLastToken) {
  // dp4 oPos.x, v0, c0 ... ; mov oD0, v5 ; end
  const std::vector<uint32_t> good = {vs_version(1, 1), ins(9), dst(RASTOUT, 0), src(INPUT, 0), src(CONST, 0),
                                      0x0000FFFEu | 1u << 16, 0x12345678u,  // a comment of one word
                                      ins(1), dst(ADDR, 0), src(INPUT, 1),
                                      ins(1), dst(TEMP, 1), src(CONST, 4, true),
                                      SHADER_END};
  ShaderInfo info;
  char error[128];
  ASSERT_TRUE(check_vertex_shader(good.data(), static_cast<uint32_t>(good.size()), 96, &info, error, sizeof(error)))
      << error;
  EXPECT_EQ(info.words, good.size());
  EXPECT_EQ(info.instructions, 3u);
  // Only c0 is read directly. The constant at offset 4 goes through a0, so it sets
  // relativeAddressing and does not raise this number.
  EXPECT_EQ(info.highestConstant, 0);
  EXPECT_TRUE(info.relativeAddressing);

  // Each stream breaks one rule. "cut parameters" is a four-operand instruction with two operands
  // before the data ends, and "missing parameter" puts an instruction token, with bit 31 clear,
  // where a source belongs.
  struct Bad {
    const char* what;
    std::vector<uint32_t> tokens;
  } bad[] = {
      {"pixel version", {ps_version(1, 1), SHADER_END}},
      {"unknown instruction", {vs_version(1, 1), ins(66), dst(TEMP, 0), src(INPUT, 0), SHADER_END}},
      {"temp 12", {vs_version(1, 1), ins(1), dst(TEMP, 12), src(INPUT, 0), SHADER_END}},
      {"constant 96", {vs_version(1, 1), ins(1), dst(TEMP, 0), src(CONST, 96), SHADER_END}},
      {"a0 by add", {vs_version(1, 1), ins(2), dst(ADDR, 0), src(INPUT, 0), src(INPUT, 1), SHADER_END}},
      {"relative input", {vs_version(1, 1), ins(1), dst(TEMP, 0), src(INPUT, 0, true), SHADER_END}},
      {"no end", {vs_version(1, 1), ins(1), dst(TEMP, 0), src(INPUT, 0)}},
      {"cut parameters", {vs_version(1, 1), ins(4), dst(TEMP, 0), src(INPUT, 0)}},
      {"comment past the end", {vs_version(1, 1), 0x0000FFFEu | 9u << 16, SHADER_END}},
      {"missing parameter", {vs_version(1, 1), ins(1), dst(TEMP, 0), ins(0), SHADER_END}},
  };
  for (const Bad& b : bad)
    EXPECT_FALSE(check_vertex_shader(b.tokens.data(), static_cast<uint32_t>(b.tokens.size()), 96, &info, error,
                                     sizeof(error)))
        << b.what;
}

TEST(GfxShaderTokens, PixelShadersKeepTheirRegisterFiles) {
  // ps.1.1: tex t0 ; mul r0, t0, v0
  const std::vector<uint32_t> good = {ps_version(1, 1), ins(66), dst(TEX, 0), ins(5), dst(TEMP, 0), src(TEX, 0),
                                      src(INPUT, 0), SHADER_END};
  ShaderInfo info;
  char error[128];
  ASSERT_TRUE(check_pixel_shader(good.data(), static_cast<uint32_t>(good.size()), &info, error, sizeof(error))) << error;
  EXPECT_EQ(info.version, ps_version(1, 1));
  // Version 1.1 has the temporaries r0 and r1, so r2 is refused, while version 1.4 below has r0 to
  // r5.
  const std::vector<uint32_t> badTemp = {ps_version(1, 1), ins(1), dst(TEMP, 2), src(TEMP, 0), SHADER_END};
  EXPECT_FALSE(check_pixel_shader(badTemp.data(), static_cast<uint32_t>(badTemp.size()), &info, error, sizeof(error)));
  const std::vector<uint32_t> v14 = {ps_version(1, 4), ins(1), dst(TEMP, 5), src(TEMP, 0), SHADER_END};
  EXPECT_TRUE(check_pixel_shader(v14.data(), static_cast<uint32_t>(v14.size()), &info, error, sizeof(error))) << error;
  // A constant definition needs a register and four values; the stream stops after two.
  const std::vector<uint32_t> defCut = {ps_version(1, 1), 81, dst(CONST, 0), 0, 0};
  EXPECT_FALSE(check_pixel_shader(defCut.data(), static_cast<uint32_t>(defCut.size()), &info, error, sizeof(error)));
}

TEST(GfxShaderTokens, DeclarationsMapStreamsAndConstants) {
  // Offsets grow within a stream: the position takes bytes 0 to 11, the skipped word 12 to 15 and
  // the colour 16 to 19, so stream 0 has a stride of 20. Stream 1 starts again at 0.
  const std::vector<uint32_t> decl = {vsd_stream(0), vsd_reg(VSDE_POSITION, VSDT_FLOAT3), vsd_skip(1),
                                      vsd_reg(VSDE_DIFFUSE, VSDT_COLOR), vsd_stream(1),
                                      vsd_reg(VSDE_TEXCOORD0, VSDT_FLOAT2), vsd_const(4, 1), 1, 2, 3, 4, VSD_END};
  Declaration d;
  char error[128];
  ASSERT_TRUE(parse_declaration(decl.data(), static_cast<uint32_t>(decl.size()), 96, &d, error, sizeof(error))) << error;
  EXPECT_EQ(d.words, decl.size());
  ASSERT_EQ(d.elementCount, 3);
  EXPECT_EQ(d.elements[1].offset, 16);  // after a three-float position and one skipped word
  EXPECT_EQ(d.strides[0], 20u);
  EXPECT_EQ(d.strides[1], 8u);
  ASSERT_EQ(d.constantRuns, 1);
  EXPECT_EQ(d.constants[0].address, 4u);

  // The run starts inside the file but covers c95 and c96, and with 96 registers the last one is
  // c95.
  const std::vector<uint32_t> outside = {vsd_stream(0), vsd_const(95, 2), 1, 2, 3, 4, 5, 6, 7, 8, VSD_END};
  EXPECT_FALSE(parse_declaration(outside.data(), static_cast<uint32_t>(outside.size()), 96, &d, error, sizeof(error)));
  const std::vector<uint32_t> stream16 = {vsd_stream(16), VSD_END};
  EXPECT_FALSE(parse_declaration(stream16.data(), 2, 96, &d, error, sizeof(error)));
  const std::vector<uint32_t> unterminated = {vsd_stream(0), vsd_reg(0, VSDT_FLOAT3)};
  EXPECT_FALSE(parse_declaration(unterminated.data(), 2, 96, &d, error, sizeof(error)));
  // An input register comes before any stream has been chosen, so there is nothing to read it
  // from.
  const std::vector<uint32_t> dataFirst = {vsd_reg(0, VSDT_FLOAT3), VSD_END};
  EXPECT_FALSE(parse_declaration(dataFirst.data(), 2, 96, &d, error, sizeof(error)));
}

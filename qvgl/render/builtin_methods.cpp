// The library's own render methods, "Gouraud", "Texture" and "TextureVyt": their Pcode and effect
// descriptions are data of the library, written here word by word. Their shader techniques come first
// and their fixed-function techniques after, so a device without vertex or pixel shaders draws them
// with the fixed-function pipeline ("TextureVyt" needs vertex shaders: its texture coordinates come
// from the vertex shader).
#include <cstdint>
#include <initializer_list>

#include "host/gfx/types.h"
#include "qvgl/render/render_objects.h"
#include "qvgl/render/rendermethod.h"

using namespace host::gfx;

namespace {

// A fixed-capacity word list, filled before the render methods are declared.
template <uint32_t N>
struct Words {
  // No entry past the first n has been written by put, so readers must go by n and not by N.
  uint32_t w[N];
  uint32_t n = 0;
  void put(uint32_t v) {
    // A word that finds the list full is dropped without a sign, so n never passes N. Choose N
    // large enough for the longest program put in it, or its tail is lost.
    if (n < N) w[n++] = v;
  }
  void put(std::initializer_list<uint32_t> vs) {
    for (uint32_t v : vs) put(v);
  }
  // Copies the n words in use and not the capacity, so lists of different N can be joined.
  template <uint32_t M>
  void put(const Words<M>& other) {
    for (uint32_t i = 0; i < other.n; ++i) put(other.w[i]);
  }
};

// --- Shader tokens (version 1.1) -------------------------------------------------------------------

enum : uint32_t { kTemp = 0, kInput = 1, kConst = 2, kRastOut = 4, kAttrOut = 5, kTexOut = 6, kTexture = 3 };
// The write mask has one bit per component, x=1, y=2, z=4, w=8; xyz is therefore 1+2+4 = 7.
constexpr uint32_t kAll = 0xF, kX = 1, kY = 2, kXYZ = 7, kW = 8;
// A swizzle holds two bits per component, lowest first. 0xE4 is binary 11 10 01 00, which reads x,
// y, z, w in place; 0xFF picks component 3, w, four times.
constexpr uint32_t kIdentitySwizzle = 0xE4, kWWWW = 0xFF;

// Packs a destination token: type from bit 28, shift from bit 24, write mask from bit 16, register
// number at the bottom. dst(kRastOut, 0) gives 0xC00F0000. Types must stay below 8, as bit 31 is
// the mark of a parameter token. A shift of 1 doubles the result in a pixel shader.
constexpr uint32_t dst(uint32_t type, uint32_t n, uint32_t mask = kAll, uint32_t shift = 0) {
  return 0x80000000u | type << 28 | mask << 16 | shift << 24 | n;
}
// Same layout as dst, with the swizzle where the mask was and the negation at bit 24: src(kConst,
// 12) gives 0xA0E4000C.
constexpr uint32_t src(uint32_t type, uint32_t n, uint32_t swizzle = kIdentitySwizzle, bool negate = false) {
  return 0x80000000u | type << 28 | swizzle << 16 | (negate ? 1u << 24 : 0u) | n;
}
enum : uint32_t { kMov = 1, kAdd = 2, kMad = 4, kMul = 5, kDp4 = 9, kM4x4 = 20, kTex = 66 };
// The token that closes a shader function; the two shader builders count it in the length they
// write.
constexpr uint32_t kEnd = 0x0000FFFF;

// --- Descriptions ---------------------------------------------------------------------------------

using Block = Words<140>;

// Builds the last part of a pass: the word 4, eight stages of 17 states, then highest. That makes
// 1 + 136 + 1 = 138 words, which fits the 140 of Block; more states per stage would need a larger
// one.
Block stageBlock(uint32_t colourOp0, uint32_t colourArg1, uint32_t colourArg2, uint32_t alphaOp0, uint32_t alphaArg1,
                 uint32_t alphaArg2, uint32_t highest = 0, uint32_t colourOp1 = TOP_DISABLE,
                 uint32_t colourArg1_1 = TA_CURRENT, uint32_t colourArg2_1 = TA_CURRENT,
                 uint32_t alphaOp1 = TOP_DISABLE) {
  Block b;
  b.put(4);
  // Starting from the defaults leaves stages 2 to 7, and the states of stages 0 and 1 not named
  // below, at the library's own values.
  const TextureStageBlock d = TextureStageBlock::Defaults();
  for (uint32_t s = 0; s < 8; ++s) {
    uint32_t t[17];
    for (int i = 0; i < 17; ++i) t[i] = d.states[s][i];
    if (s == 0) {
      t[TextureStageBlock::kColourOp] = colourOp0;
      t[TextureStageBlock::kColourArg1] = colourArg1;
      t[TextureStageBlock::kColourArg2] = colourArg2;
      t[TextureStageBlock::kAlphaOp] = alphaOp0;
      t[TextureStageBlock::kAlphaArg1] = alphaArg1;
      t[TextureStageBlock::kAlphaArg2] = alphaArg2;
    } else if (s == 1) {
      // With the default arguments stage 1 is disabled, which ends the texture cascade after stage
      // 0.
      t[TextureStageBlock::kColourOp] = colourOp1;
      t[TextureStageBlock::kColourArg1] = colourArg1_1;
      t[TextureStageBlock::kColourArg2] = colourArg2_1;
      t[TextureStageBlock::kAlphaOp] = alphaOp1;
      t[TextureStageBlock::kAlphaArg1] = TA_CURRENT;
    }
    for (int i = 0; i < 17; ++i) b.put(t[i]);
  }
  // The one caller here that turns stage 1 on passes 1; the others leave 0.
  b.put(highest);
  return b;
}

// Paired in these methods with passes that have a pixel shader, where Direct3D takes the shader's
// result in place of the stage colour and alpha operations.
Block defaultBlock() {
  return stageBlock(TOP_MODULATE, TA_TEXTURE, TA_CURRENT, TOP_SELECTARG1, TA_TEXTURE, TA_CURRENT);
}

using Effect = Words<4096>;

// A pass: its extra state assignments (pairs offset, value), vertex processing, pixel shader, block.
template <uint32_t A, uint32_t B>
void pass(Effect& e, std::initializer_list<uint32_t> fields, const Words<A>& vertex, const Words<B>& pixel,
          const Block& block) {
  // Fields come in pairs, so {40, 1, 52, 5, 56, 6} makes three extras, written as 5 40 1, 5 52 5
  // and 5 56 6. A value left without a partner would be dropped.
  const uint32_t extras = static_cast<uint32_t>(fields.size() / 2);
  e.put({0u, extras, 0u, 0u});
  const uint32_t* f = fields.begin();
  for (uint32_t i = 0; i < extras; ++i) e.put({5u, f[2 * i], f[2 * i + 1]});
  // The order is fixed: vertex part, pixel part, stage block. Each brings its own leading word (6
  // or 8, then 7, then 4).
  e.put(vertex);
  e.put(pixel);
  e.put(block);
}

// A technique header: group, the texture binding 0 on stage 0 when asked, the pass count.
void technique(Effect& e, uint32_t group, bool bindTexture, uint32_t passes) {
  // The third word counts the bindings that follow, so it and the 3 0 0 entry must come and go
  // together. The caller must then add exactly as many passes as it announced.
  e.put({0u, group, bindTexture ? 1u : 0u, 0u});
  if (bindTexture) e.put({3u, 0u, 0u});
  e.put(passes);
}

using Tokens = Words<64>;

// The length counts the version and end tokens besides the body, hence the 2: a body of 7 words is
// announced as 9.
Tokens vertexShader(std::initializer_list<uint32_t> body) {
  Tokens t;
  t.put(6);
  t.put(static_cast<uint32_t>(body.size() + 2));
  t.put(vs_version(1, 1));
  t.put(body);
  t.put(kEnd);
  return t;
}
Tokens pixelShader(std::initializer_list<uint32_t> body) {
  Tokens t;
  t.put(7);
  t.put(static_cast<uint32_t>(body.size() + 2));
  t.put(ps_version(1, 1));
  t.put(body);
  t.put(kEnd);
  return t;
}
// Length 0 with no tokens after it stands for a pass without a pixel shader; the part itself can't
// be left out, as a pass has three parts.
Tokens noPixelShader() {
  Tokens t;
  t.put({7u, 0u});
  return t;
}
// Takes the place of the vertex shader part, with one word of payload: the vertex format.
Tokens fixedFunction(uint32_t fvf) {
  Tokens t;
  t.put({8u, 1u, fvf});
  return t;
}

// --- Pcode ----------------------------------------------------------------------------------------

using Code = Words<1024>;

// An instruction's first word has the code in its upper half and the length in words, itself
// included, in its lower half. op(c, 35, {4}) writes 0x00230002 and then 4.
void op(Code& c, uint32_t code, std::initializer_list<uint32_t> operands = {}) {
  c.put(code << 16 | static_cast<uint32_t>(operands.size() + 1));
  c.put(operands);
}
constexpr uint32_t kNone = 0xFFFFFFFFu;
void dynamicStream(Code& c, uint32_t stride, uint32_t fvf) {
  op(c, 5, {0, stride, fvf, kNone, kNone, 0xFFFFFFFEu, 0, 0, 0, kNone, kNone});
}
// The same operand layout as dynamicStream, but the operand before the last names the variable
// that holds the vertices.
void dynamicStreamOf(Code& c, uint32_t stride, uint32_t fvf, uint32_t variable) {
  op(c, 76, {0, stride, fvf, kNone, kNone, 0xFFFFFFFEu, 0, 0, 0, variable, kNone});
}
void dynamicIndices(Code& c) { op(c, 8, {2, kNone, kNone, 0xFFFFFFFEu, 0, 0, 0, kNone, kNone}); }
// Has the 11 operands of dynamicStream under code 1, so it fills the same 12 words in a program
// whose stream is set later, inside fixedDraw.
void placeholderStream(Code& c) { op(c, 1, {0, 0, 0, kNone, kNone, 0xFFFFFFFEu, 0, 0, 0, kNone, kNone}); }

// The fixed-function draw: per pass the stream, world, view and projection, lights off.
void fixedDraw(Code& c, uint32_t stride, uint32_t fvf, uint32_t vertices, uint32_t model, uint32_t view,
               uint32_t projection) {
  // The nested instructions are gathered apart because the enclosing instruction 67 needs their
  // length first. They come to 22 words here, so its count is 23.
  Code sub;
  dynamicStreamOf(sub, stride, fvf, vertices);
  op(sub, 51, {model});
  op(sub, 52, {view});
  op(sub, 61, {projection});
  op(sub, 68);
  op(sub, 50, {0, 0});
  c.put(67u << 16 | (sub.n + 1));
  c.put(sub);
}

// The variables of each, in slot order.
const char* const kGouraudNames[] = {"Parameters", "ModelMatrix", "ViewMatrix", "ProjectionMatrix", "MVPMatrix",
                                     "State",      "InterleavedVertices", "Indices", nullptr};
// A name's index is the number the Pcode uses for it: fixedDraw gets 7, 4, 5, 6 for this table and
// 6, 1, 2, 3 for Gouraud's. Reordering names means changing those calls and the order of the
// instructions too.
const char* const kTextureNames[] = {"Parameters",     "MVPMatrix",        "State",
                                     "Texture",        "ModelMatrix",      "ViewMatrix",
                                     "ProjectionMatrix", "InterleavedVertices", "Indices",
                                     nullptr};
const char* const kTextureVytNames[] = {"Parameters",      "State",           "Texture",
                                        "MVPMatrix",       "ColourModulator", "ColourTranslate",
                                        "MatDiffuseColour", "GeomName::TextureMatrix", "InterleavedVertices",
                                        "Indices",         nullptr};

// ---------------------------------------------------------------------------------------------------
// "Gouraud"

struct Builtin {
  Code code;
  Effect effect;
};

Builtin makeGouraud() {
  Builtin b;
  Code& c = b.code;
  // Program 0: shader; program 1: fixed function.
  op(c, 69, {0, kNone});
  // After instruction 69 comes one instruction per variable, in the order of the name table, and
  // then the draw. Parameters has the empty instruction 1; the 35s stand for the model, view,
  // projection and combined matrices.
  op(c, 1);
  op(c, 35, {0});
  op(c, 35, {4});
  op(c, 35, {8});
  op(c, 35, {12});
  op(c, 33);
  // The stride is 16 bytes: three floats of position (12) and one packed colour (4).
  dynamicStream(c, 16, FVF_XYZ | FVF_DIFFUSE);
  dynamicIndices(c);
  op(c, 48, {2});
  c.put(0);
  op(c, 69, {1, kNone});
  op(c, 1);
  // Instruction 1 with an operand is as long as the 35 it replaces. The matrices are given inside
  // fixedDraw instead, and each variable still has its place in the program.
  op(c, 1, {0});
  op(c, 1, {4});
  op(c, 1, {8});
  op(c, 1, {12});
  op(c, 33);
  placeholderStream(c);
  dynamicIndices(c);
  fixedDraw(c, 16, FVF_XYZ | FVF_DIFFUSE, 6, 1, 2, 3);
  // One zero ends this program, the second ends the list of programs.
  c.put({0u, 0u});

  Effect& e = b.effect;
  // The 4 counts the declaration words after it, and the closing 2 is the number of techniques
  // that follow. Both must be kept in step by hand.
  e.put({1u, 0u, 4u, vsd_stream(0), vsd_reg(0, VSDT_FLOAT3), vsd_reg(1, VSDT_COLOR), VSD_END, 2u});
  technique(e, 0, false, 1);
  // The shader's m4x4 reads c12 to c15, which must agree with the operand 12 that program 0 gives
  // for MVPMatrix.
  pass(e, {},
       vertexShader({kM4x4, dst(kRastOut, 0), src(kInput, 0), src(kConst, 12), kMov, dst(kAttrOut, 0), src(kInput, 1)}),
       pixelShader({kMov, dst(kTemp, 0), src(kInput, 0)}), defaultBlock());
  technique(e, 0, false, 1);
  pass(e, {}, fixedFunction(FVF_XYZ | FVF_DIFFUSE), noPixelShader(),
       stageBlock(TOP_SELECTARG2, TA_TEXTURE, TA_DIFFUSE, TOP_SELECTARG2, TA_TEXTURE, TA_DIFFUSE));
  return b;
}

// ---------------------------------------------------------------------------------------------------
// "Texture"

Builtin makeTexture() {
  Builtin b;
  Code& c = b.code;
  // Position 12 bytes, colour 4 and one pair of texture coordinates 8 make the stride of 24 used
  // below.
  const uint32_t fvf = FVF_XYZ | FVF_DIFFUSE | fvf_tex(1);
  auto shaderProgram = [&] {
    op(c, 69, {0, kNone});
    op(c, 1);
    op(c, 35, {0});
    op(c, 33);
    op(c, 32, {0, 0});
    op(c, 35, {4});
    op(c, 35, {8});
    op(c, 35, {12});
    dynamicStream(c, 24, fvf);
    dynamicIndices(c);
    op(c, 48, {3});
    c.put(0);
  };
  auto fixedProgram = [&] {
    op(c, 69, {1, kNone});
    op(c, 1);
    op(c, 1, {0});
    op(c, 33);
    op(c, 32, {0, 0});
    op(c, 1, {4});
    op(c, 1, {8});
    op(c, 1, {12});
    placeholderStream(c);
    dynamicIndices(c);
    fixedDraw(c, 24, fvf, 7, 4, 5, 6);
    c.put(0);
  };
  // Programs stand in the order of the techniques in the effect: for both groups one with shaders,
  // then two with fixed function. Adding or moving a technique needs the same change here.
  shaderProgram();
  fixedProgram();
  fixedProgram();
  shaderProgram();
  fixedProgram();
  fixedProgram();
  c.put(0);

  Effect& e = b.effect;
  e.put({2u, 0u, 5u, vsd_stream(0), vsd_reg(0, VSDT_FLOAT3), vsd_reg(1, VSDT_COLOR), vsd_reg(2, VSDT_FLOAT2), VSD_END,
         6u});
  const Tokens vs = vertexShader({kM4x4, dst(kRastOut, 0), src(kInput, 0), src(kConst, 0), kMov, dst(kTexOut, 0),
                                  src(kInput, 2), kMov, dst(kAttrOut, 0), src(kInput, 1)});
  const Block modulate = stageBlock(TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE, TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE);
  const Block select = stageBlock(TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE, TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE);
  // Group 0 multiplies texture by vertex colour; group 1 also doubles the colour but not the
  // alpha, by a shifted xyz write in the pixel shader and by MODULATE2X in the fixed-function
  // technique. The third technique of both groups shows the texture alone.
  for (uint32_t group = 0; group < 2; ++group) {
    technique(e, group, true, 1);
    if (group == 0)
      pass(e, {}, vs, pixelShader({kTex, dst(kTexture, 0), kMul, dst(kTemp, 0), src(kTexture, 0), src(kInput, 0)}),
           defaultBlock());
    else
      pass(e, {}, vs,
           pixelShader({kTex, dst(kTexture, 0), kMul, dst(kTemp, 0, kXYZ, 1), src(kTexture, 0), src(kInput, 0), kMul,
                        dst(kTemp, 0, kW), src(kTexture, 0), src(kInput, 0)}),
           defaultBlock());
    technique(e, group, true, 1);
    pass(e, {}, fixedFunction(fvf), noPixelShader(),
         group == 0 ? modulate
                    : stageBlock(TOP_MODULATE2X, TA_TEXTURE, TA_DIFFUSE, TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE));
    technique(e, group, true, 1);
    pass(e, {}, fixedFunction(fvf), noPixelShader(), select);
  }
  return b;
}

// ---------------------------------------------------------------------------------------------------
// "TextureVyt"

Builtin makeTextureVyt() {
  Builtin b;
  Code& c = b.code;
  // One program per technique, and the four are alike. The operands 0, 4, 5, 6 and 7 are the
  // constant registers the vertex shaders below read, so the two must change together.
  for (int p = 0; p < 4; ++p) {
    op(c, 69, {0, kNone});
    op(c, 1);
    op(c, 33);
    op(c, 32, {0, 0});
    op(c, 35, {0});
    op(c, 31, {4, 4});
    op(c, 31, {5, 4});
    op(c, 2, {6, 4});
    op(c, 35, {7});
    // The vertices hold a position and nothing else (12 bytes), and with a declared vertex shader
    // in every technique no vertex format is needed.
    dynamicStream(c, 12, 0);
    dynamicIndices(c);
    op(c, 48, {1});
    c.put(0);
  }
  c.put(0);

  Effect& e = b.effect;
  e.put({1u, 0u, 3u, vsd_stream(0), vsd_reg(0, VSDT_FLOAT3), VSD_END, 4u});
  const uint32_t position[] = {kM4x4, dst(kRastOut, 0), src(kInput, 0), src(kConst, 0)};
  // Texture coordinates are the position multiplied by two rows, c7 and c8. A three-float input
  // has w = 1, so the row's w is an offset: row (0.5, 0, 0, 0.25) at position (1, 0, 0) gives
  // 0.75.
  const uint32_t coords[] = {kDp4, dst(kTexOut, 0, kX), src(kInput, 0), src(kConst, 7),
                             kDp4, dst(kTexOut, 0, kY), src(kInput, 0), src(kConst, 8)};
  const uint32_t diffuse[] = {kMul, dst(kAttrOut, 0), src(kConst, 6), src(kConst, 4)};
  // The colour goes to xyz, and w becomes c5.w - c5.w = 0. Technique 0 adds this register to all
  // four components, so a nonzero w would alter the alpha.
  const uint32_t specular[] = {kMov, dst(kAttrOut, 1, kXYZ), src(kConst, 5),
                               kAdd, dst(kAttrOut, 1, kW), src(kConst, 5, kWWWW), src(kConst, 5, kWWWW, true)};
  auto shader = [&](bool withSpecular, bool translationPass) {
    Tokens t;
    t.put(6);
    // The length depends on the parts chosen, so its place is kept and filled in at the end. With
    // specular it is 1 + 4 + 8 + 4 + 7 + 1 = 25 words.
    const uint32_t at = t.n;
    t.put(0);
    t.put(vs_version(1, 1));
    for (uint32_t w : position) t.put(w);
    for (uint32_t w : coords) t.put(w);
    if (translationPass) {
      // The second blended pass draws the translation colour itself, while its alpha is still the
      // product of modulator and material alpha.
      t.put({kMov, dst(kAttrOut, 0, kXYZ), src(kConst, 5)});
      t.put({kMul, dst(kAttrOut, 0, kW), src(kConst, 4, kWWWW), src(kConst, 6, kWWWW)});
    } else {
      for (uint32_t w : diffuse) t.put(w);
    }
    if (withSpecular)
      for (uint32_t w : specular) t.put(w);
    t.put(kEnd);
    t.w[at] = t.n - at - 1;
    return t;
  };
  const Block modulate = stageBlock(TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE, TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE);
  // 0: one pass with a pixel shader.
  technique(e, 0, true, 1);
  pass(e, {}, shader(true, false),
       pixelShader({kTex, dst(kTexture, 0), kMad, dst(kTemp, 0), src(kTexture, 0), src(kInput, 0), src(kInput, 1)}),
       defaultBlock());
  // 1: two texture stages, the second adding the specular colour.
  technique(e, 0, true, 1);
  // Stage 1 passes the alpha of stage 0 through unchanged, so the specular colour affects the
  // colour alone.
  pass(e, {}, shader(true, false), noPixelShader(),
       stageBlock(TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE, TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE, 1, TOP_ADD, TA_CURRENT,
                  TA_SPECULAR, TOP_SELECTARG1));
  // 2: two blended passes.
  technique(e, 0, true, 2);
  pass(e, {40, 1, 52, 5, 56, 6}, shader(false, false), noPixelShader(), modulate);
  // Colour comes from the vertex and alpha from texture times vertex, so the added colour follows
  // the texture's alpha. The extra states differ from the first pass in the last value only.
  pass(e, {40, 1, 52, 5, 56, 2}, shader(false, true), noPixelShader(),
       stageBlock(TOP_SELECTARG2, TA_TEXTURE, TA_DIFFUSE, TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE));
  // 3: modulation only.
  technique(e, 0, true, 1);
  // The translation colour in c5 is not read here, so this technique draws without it.
  pass(e, {}, shader(false, false), noPixelShader(), modulate);
  return b;
}

// These must stay above the render methods, which take pointers into them: objects of one source
// file are initialised in the order of their definitions.
Builtin g_gouraudData = makeGouraud();
Builtin g_textureData = makeTexture();
Builtin g_textureVytData = makeTextureVyt();

}  // namespace

// Declared in this order; each pushes itself at the head of the static list.
RenderMethod g_textureVytRenderMethod(g_textureVytData.code.w, g_textureVytData.code.n, g_textureVytData.effect.w,
                                      g_textureVytData.effect.n * 4, kTextureVytNames, 1, "TextureVyt");
// The Pcode's size is passed in words but the effect's in bytes, hence the factor 4.
RenderMethod g_gouraudRenderMethod(g_gouraudData.code.w, g_gouraudData.code.n, g_gouraudData.effect.w,
                                   g_gouraudData.effect.n * 4, kGouraudNames, 1, "Gouraud");
RenderMethod g_textureRenderMethod(g_textureData.code.w, g_textureData.code.n, g_textureData.effect.w,
                                   g_textureData.effect.n * 4, kTextureNames, 1, "Texture");

// The fixed-function pipeline as generated GLSL: one program per key (vertex format, lighting,
// material sources, fog, texture coordinates and transforms, the eight-stage texture cascade, alpha
// test), built on first use by the device and kept.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/gfx/gl_internal.h"

namespace host::gfx::detail {

namespace {

// Turns device state into the text of a vertex and a fragment shader in two steps. make_ff_key
// reduces the vertex format, render states and stage states to a small byte key, and
// make_ff_source writes both shaders from that key alone. Numbers such as colours, light ranges
// and fog distances stay uniforms, so a change to them needs no new program, while a state that
// selects different code has to be in the key. Both shaders are written from the same key so that
// their outputs and inputs agree. The texture cascade is assembled from small expression builders,
// with GLSL variables cur and tmp carrying results between stages.
uint8_t decl_components(uint32_t type) {
  switch (type) {
    case VSDT_FLOAT1: return 1;
    case VSDT_FLOAT2: return 2;
    case VSDT_FLOAT3: return 3;
    case VSDT_SHORT2: return 2;
    default: return 4;
  }
}

// Appends printf-formatted text to s. The attribute lets the compiler check the arguments against
// the format; a literal percent sign in shader text would have to be doubled.
void add(std::string* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(std::string* s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring call uses up args, so the second pass needs its own copy of the list.
  va_list again;
  va_copy(again, args);
  const int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    const size_t at = s->size();
    // The extra byte is room for the terminator vsnprintf writes; the last resize drops it again,
    // so the next append follows the text directly.
    s->resize(at + static_cast<size_t>(n) + 1);
    vsnprintf(&(*s)[at], static_cast<size_t>(n) + 1, format, again);
    s->resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}

// The source of a stage argument as a vec4 expression.
std::string arg_source(uint32_t arg, int stage) {
  std::string v;
  switch (arg & TA_SELECTMASK) {
    case TA_DIFFUSE: v = "vDiffuse"; break;
    case TA_CURRENT: v = "cur"; break;
    case TA_TEXTURE: v = "tex" + std::to_string(stage); break;
    case TA_TFACTOR: v = "uTFactor"; break;
    case TA_SPECULAR: v = "vSpecular"; break;
    case TA_TEMP: v = "tmp"; break;
    default: v = "cur"; break;
  }
  // The order matters: replication comes first, so an argument with both modifiers becomes
  // "(vec4(1.0) - vDiffuse.aaaa)", the complement of the alpha in all four components.
  if (arg & TA_ALPHAREPLICATE) v = v + ".aaaa";
  if (arg & TA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
  return v;
}

// The value of one operation on the arguments a0, a1, a2 (vec4 names), taking the components in c
// ("rgb" or "a").
std::string op_expression(uint32_t op, const char* c, int stage, bool alpha) {
  // The expressions are neither clamped nor wrapped in parentheses: the caller uses each as a
  // whole initialiser and clamps at the end of the stage. With ADDSIGNED2X, 0.75 and 0.5 give 1.5
  // here, which becomes 1.0 there.
  const std::string a0 = std::string("a0.") + c, a1 = std::string("a1.") + c, a2 = std::string("a2.") + c;
  const std::string tex = "tex" + std::to_string(stage);
  switch (op) {
    case TOP_SELECTARG1: return a1;
    case TOP_SELECTARG2: return a2;
    case TOP_MODULATE:
    case TOP_PREMODULATE: return a1 + " * " + a2;
    case TOP_MODULATE2X: return a1 + " * " + a2 + " * 2.0";
    case TOP_MODULATE4X: return a1 + " * " + a2 + " * 4.0";
    case TOP_ADD: return a1 + " + " + a2;
    case TOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case TOP_ADDSIGNED2X: return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case TOP_SUBTRACT: return a1 + " - " + a2;
    case TOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    // GLSL's mix returns its second value at weight 1, so a1 goes second to be the one the alpha
    // favours. At an alpha of 0.25 the result is 0.75 * a2 + 0.25 * a1.
    case TOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", vDiffuse.a)";
    case TOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + tex + ".a)";
    case TOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", uTFactor.a)";
    case TOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - " + tex + ".a)";
    case TOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    // The next four operations mix a1's alpha into the colour, which works because a1 is a full
    // vec4 whatever c selects. As alpha operations they just pass a1 through.
    case TOP_MODULATEALPHA_ADDCOLOR: return alpha ? a1 : "a1.rgb + a1.a * a2.rgb";
    case TOP_MODULATECOLOR_ADDALPHA: return alpha ? a1 : "a1.rgb * a2.rgb + vec3(a1.a)";
    case TOP_MODULATEINVALPHA_ADDCOLOR: return alpha ? a1 : "(1.0 - a1.a) * a2.rgb + a1.rgb";
    case TOP_MODULATEINVCOLOR_ADDALPHA: return alpha ? a1 : "(vec3(1.0) - a1.rgb) * a2.rgb + vec3(a1.a)";
    // Components are expanded from 0..1 to -1..1 before the dot product, so 0.5 counts as zero.
    // Two arguments of (1.0, 0.5, 0.5) give 1.0.
    case TOP_DOTPRODUCT3: {
      const std::string d = "clamp(dot((a1.rgb - 0.5) * 2.0, (a2.rgb - 0.5) * 2.0), 0.0, 1.0)";
      return alpha ? d : "vec3(" + d + ")";
    }
    case TOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case TOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return alpha ? "cur.a" : "cur.rgb";
  }
}

// Decides whether a stage needs a texture fetch. Some operations read the texture without naming
// it as an argument, so they are tested first. All three colour arguments are checked even if the
// operation ignores some, which can only cause a spare fetch. Alpha arguments count only while the
// alpha operation is enabled.
bool uses_texture(const FfKey::Stage& st) {
  auto reads = [](uint8_t a) { return (a & TA_SELECTMASK) == TA_TEXTURE; };
  if (st.colorOp == TOP_BLENDTEXTUREALPHA || st.colorOp == TOP_BLENDTEXTUREALPHAPM || st.colorOp == TOP_BUMPENVMAP ||
      st.colorOp == TOP_BUMPENVMAPLUMINANCE || st.alphaOp == TOP_BLENDTEXTUREALPHA ||
      st.alphaOp == TOP_BLENDTEXTUREALPHAPM)
    return true;
  for (int i = 0; i < 3; ++i)
    if (reads(st.colorArg[i]) || (st.alphaOp != TOP_DISABLE && reads(st.alphaArg[i]))) return true;
  return false;
}

}  // namespace

// A declaration takes precedence and fvf is then ignored, which also leaves rhw at 0, so such
// positions are always transformed. textureBound needs an entry for each stage up to the first
// disabled one.
void make_ff_key(FfKey* key, uint32_t fvf, const Declaration* declaration, const StateBlock& state,
                 const bool* textureBound) {
  // Fields skipped below must hold a fixed value, or equal states would produce different keys and
  // with them duplicate programs.
  memset(key, 0, sizeof(*key));
  const uint32_t* rs = state.rs;
  if (declaration) {
    for (int i = 0; i < declaration->elementCount; ++i) {
      const DeclElement& e = declaration->elements[i];
      if (e.reg == VSDE_NORMAL) key->normal = 1;
      else if (e.reg == VSDE_DIFFUSE) key->diffuse = 1;
      else if (e.reg == VSDE_SPECULAR) key->specular = 1;
      else if (e.reg >= VSDE_TEXCOORD0 && e.reg <= VSDE_TEXCOORD7) {
        const int set = e.reg - VSDE_TEXCOORD0;
        key->texSize[set] = decl_components(e.type);
        // texSets is the highest set plus one, not a count. A declaration with only set 2 gives 3,
        // and sets 0 and 1 keep size 0 while still getting a shader input.
        if (set + 1 > key->texSets) key->texSets = static_cast<uint8_t>(set + 1);
      }
    }
  } else {
    // The position format is a value within the mask, not a single flag, so the whole field is
    // compared.
    key->rhw = (fvf & FVF_POSITION_MASK) == FVF_XYZRHW;
    key->normal = (fvf & FVF_NORMAL) != 0;
    key->diffuse = (fvf & FVF_DIFFUSE) != 0;
    key->specular = (fvf & FVF_SPECULAR) != 0;
    key->texSets = static_cast<uint8_t>(std::min<uint32_t>((fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT, 8));
    // Each set has a two-bit size code starting at bit 16, and the codes are not in size order.
    // Bits 16-17 equal to 3 mean set 0 has one component; bits 18-19 equal to 0 mean set 1 has
    // two.
    static const uint8_t kSizes[4] = {2, 3, 4, 1};
    for (int i = 0; i < key->texSets; ++i) key->texSize[i] = kSizes[(fvf >> (16 + 2 * i)) & 3];
  }
  // Pre-transformed vertices have no eye-space position to light, so their own colours are used.
  key->lighting = rs[RS_LIGHTING] && !key->rhw;
  if (key->lighting) {
    // Only the number of enabled lights enters the key. The shader loops over uniform entries 0 to
    // lightCount - 1, so the enabled lights must be packed at the front of the light arrays.
    for (uint32_t i = 0; i < kMaxLights; ++i) key->lightCount += state.lightEnabled[i];
    key->colorVertex = rs[RS_COLORVERTEX] != 0;
    key->diffuseSource = static_cast<uint8_t>(rs[RS_DIFFUSEMATERIALSOURCE] & 3);
    key->specularSource = static_cast<uint8_t>(rs[RS_SPECULARMATERIALSOURCE] & 3);
    key->ambientSource = static_cast<uint8_t>(rs[RS_AMBIENTMATERIALSOURCE] & 3);
    key->emissiveSource = static_cast<uint8_t>(rs[RS_EMISSIVEMATERIALSOURCE] & 3);
    key->localViewer = rs[RS_LOCALVIEWER] != 0;
    key->normalize = rs[RS_NORMALIZENORMALS] != 0;
  }
  key->specularEnable = rs[RS_SPECULARENABLE] != 0;
  key->fogEnable = rs[RS_FOGENABLE] != 0;
  // The fog modes are recorded only while fog is on, so changing them with fog off does not lead
  // to another program. The alpha function below is treated the same way.
  if (key->fogEnable) {
    key->fogTable = static_cast<uint8_t>(rs[RS_FOGTABLEMODE] & 3);
    key->fogVertex = static_cast<uint8_t>(rs[RS_FOGVERTEXMODE] & 3);
    key->fogRange = rs[RS_RANGEFOGENABLE] != 0;
    // W-based fog when the projection is a perspective one (or the vertices carry their w).
    key->fogW = key->rhw || state.projection.m[2][3] != 0.0f || state.projection.m[3][3] != 1.0f;
  }
  key->alphaTest = rs[RS_ALPHATESTENABLE] != 0;
  if (key->alphaTest) key->alphaFunc = static_cast<uint8_t>(rs[RS_ALPHAFUNC]);
  key->flat = rs[RS_SHADEMODE] == SHADE_FLAT;
  for (uint32_t s = 0; s < MAX_STAGES; ++s) {
    const uint32_t* t = state.tss[s];
    // The cascade ends at the first disabled or unknown colour operation. Later stages stay zero
    // and outside stageCount, even if they are set up.
    if (t[TSS_COLOROP] == TOP_DISABLE || t[TSS_COLOROP] > TOP_LERP) break;
    FfKey::Stage& st = key->stages[s];
    st.colorOp = static_cast<uint8_t>(t[TSS_COLOROP]);
    st.alphaOp = static_cast<uint8_t>(t[TSS_ALPHAOP] <= TOP_LERP ? t[TSS_ALPHAOP] : TOP_DISABLE);
    st.colorArg[0] = static_cast<uint8_t>(t[TSS_COLORARG0] & 0x3F);
    st.colorArg[1] = static_cast<uint8_t>(t[TSS_COLORARG1] & 0x3F);
    st.colorArg[2] = static_cast<uint8_t>(t[TSS_COLORARG2] & 0x3F);
    st.alphaArg[0] = static_cast<uint8_t>(t[TSS_ALPHAARG0] & 0x3F);
    st.alphaArg[1] = static_cast<uint8_t>(t[TSS_ALPHAARG1] & 0x3F);
    st.alphaArg[2] = static_cast<uint8_t>(t[TSS_ALPHAARG2] & 0x3F);
    st.result = t[TSS_RESULTARG] == TA_TEMP ? TA_TEMP : TA_CURRENT;
    st.texture = textureBound[s];
    st.coordIndex = static_cast<uint8_t>(t[TSS_TEXCOORDINDEX] & 7);
    const uint32_t flags = t[TSS_TEXTURETRANSFORMFLAGS];
    st.projected = (flags & TTFF_PROJECTED) != 0;
    // Generated coordinates and texture matrices are skipped for pre-transformed vertices, which
    // leaves both fields at 0: pass through, no transform.
    if (!key->rhw) {
      st.coordGen = static_cast<uint8_t>((t[TSS_TEXCOORDINDEX] >> 16) & 3);
      // The low byte is the component count and the projected flag lies apart from it. A nonzero
      // count turns the matrix on; its size only picks the divisor of a projected lookup.
      st.transformCount = static_cast<uint8_t>(std::min<uint32_t>(flags & 0xFF, 4));
    }
    key->stageCount = static_cast<uint8_t>(s + 1);
  }
}

void make_ff_source(const FfKey& key, std::string* vs, std::string* fs) {
  // The qualifier must match on the vertex outputs and fragment inputs. It is applied to the two
  // colours only; fog and texture coordinates are still interpolated.
  const char* flat = key.flat ? "flat " : "";
  // ---------------------------------------------------------------- vertex shader
  *vs = "#version 330 core\n";
  add(vs, "layout(location = 0) in vec4 aPos;\n");
  if (key.normal) add(vs, "layout(location = 3) in vec3 aNormal;\n");
  // The attribute locations are fixed and must match how the vertex arrays are bound. Both colours
  // are declared even when absent, but the code below reads them only when the key says the
  // vertices carry them.
  add(vs, "layout(location = 5) in vec4 aDiffuse;\nlayout(location = 6) in vec4 aSpecular;\n");
  for (int i = 0; i < key.texSets; ++i) add(vs, "layout(location = %d) in vec4 aTex%d;\n", 7 + i, i);
  add(vs,
      "uniform mat4 uWorldView;\nuniform mat4 uProj;\nuniform vec4 uViewport;\nuniform mat4 uTexMat[8];\n"
      "uniform vec4 uLightDiffuse[8];\nuniform vec4 uLightSpecular[8];\nuniform vec4 uLightAmbient[8];\n"
      "uniform vec4 uLightPos[8];\nuniform vec4 uLightDir[8];\nuniform vec4 uLightAtt[8];\nuniform vec4 uLightSpot[8];\n"
      "uniform vec4 uMatDiffuse;\nuniform vec4 uMatAmbient;\nuniform vec4 uMatSpecular;\nuniform vec4 uMatEmissive;\n"
      "uniform float uMatPower;\nuniform vec4 uGlobalAmbient;\nuniform vec4 uFogParams;\n");
  add(vs, "%sout vec4 vDiffuse;\n%sout vec4 vSpecular;\nout float vFog;\n", flat, flat);
  for (int s = 0; s < key.stageCount; ++s)
    if (key.stages[s].texture) add(vs, "out vec4 vT%d;\n", s);
  add(vs, "void main() {\n  vec4 eye = vec4(0.0, 0.0, 0.0, 1.0);\n  vec3 n = vec3(0.0, 0.0, 1.0);\n");
  if (key.rhw) {
    // aPos.w is the reciprocal of w. Multiplying by w cancels the hardware divide while keeping
    // perspective-correct interpolation. The half pixel places whole coordinates on pixel centres:
    // x = 319.5 in a 640-wide viewport at 0 gives 320 / 640 * 2 - 1 = 0. Depth goes from 0..1 to
    // -1..1, and y is not negated, so the top row lands at -1.
    add(vs,
        "  float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;\n"
        "  vec2 ndc = vec2((aPos.x + 0.5 - uViewport.x) / uViewport.z, (aPos.y + 0.5 - uViewport.y) / uViewport.w) * 2.0 "
        "- 1.0;\n"
        "  gl_Position = vec4(ndc * w, (aPos.z * 2.0 - 1.0) * w, w);\n"
        "  eye = vec4(aPos.xyz, w);\n");
  } else {
    // This matches the pre-transformed path: y is negated, depth 0..w becomes -w..w, and positions
    // move by half a pixel. Clip space spans 2w across the viewport, so w / width is exactly half
    // a pixel, and scaling by w makes the shift survive the divide.
    add(vs,
        "  eye = uWorldView * vec4(aPos.xyz, 1.0);\n"
        "  vec4 clip = uProj * eye;\n"
        "  gl_Position = vec4(clip.x + clip.w / uViewport.z, -clip.y + clip.w / uViewport.w, 2.0 * clip.z - clip.w, "
        "clip.w);\n");
    if (key.normal) {
      // The inverse transpose keeps normals perpendicular under uneven scaling but changes their
      // length. A uniform scale of 2 halves them, which halves the diffuse light unless normalize
      // is set.
      add(vs, "  n = transpose(inverse(mat3(uWorldView))) * aNormal;\n");
      if (key.normalize) add(vs, "  n = normalize(n);\n");
    }
  }
  add(vs, "  vec4 vd = %s;\n  vec4 vs = %s;\n", key.diffuse ? "aDiffuse" : "vec4(1.0)",
      key.specular ? "aSpecular" : "vec4(0.0)");
  if (key.lighting) {
    // A vertex colour replaces a material colour only if colorVertex is on and the vertices carry
    // that colour; otherwise the material uniform is used.
    auto source = [&](uint8_t src, const char* material) -> std::string {
      if (key.colorVertex && src == MCS_COLOR1 && key.diffuse) return "aDiffuse";
      if (key.colorVertex && src == MCS_COLOR2 && key.specular) return "aSpecular";
      return material;
    };
    add(vs, "  vec4 md = %s;\n  vec4 ms = %s;\n  vec4 ma = %s;\n  vec4 me = %s;\n",
        source(key.diffuseSource, "uMatDiffuse").c_str(), source(key.specularSource, "uMatSpecular").c_str(),
        source(key.ambientSource, "uMatAmbient").c_str(), source(key.emissiveSource, "uMatEmissive").c_str());
    add(vs, "  vec3 diff = vec3(0.0);\n  vec3 spec = vec3(0.0);\n  vec3 amb = uGlobalAmbient.rgb;\n");
    add(vs, "  vec3 V = %s;\n", key.localViewer ? "normalize(-eye.xyz)" : "vec3(0.0, 0.0, 1.0)");
    if (key.lightCount) {
      // Lighting runs in eye space, so light positions and directions must be given there.
      // uLightSpot.w is the type: 3 directional, 2 spot, otherwise point. uLightAtt holds the
      // range and then the constant, linear and quadratic factors: (100, 0, 0.5, 0) at distance 4
      // gives 1 / 2 = 0.5. A spot is full above cosine y, dark at or below cosine z, and between
      // them follows a power curve: y = 0.9, z = 0.5 and rho = 0.7 give 0.5 raised to x.
      add(vs,
          "  for (int i = 0; i < %d; ++i) {\n"
          "    vec3 L;\n    float att = 1.0;\n"
          "    if (uLightSpot[i].w == 3.0) {\n      L = normalize(-uLightDir[i].xyz);\n    } else {\n"
          "      vec3 d = uLightPos[i].xyz - eye.xyz;\n      float dist = length(d);\n"
          "      L = d / max(dist, 1e-6);\n"
          "      att = dist > uLightAtt[i].x ? 0.0 : 1.0 / max(uLightAtt[i].y + uLightAtt[i].z * dist + uLightAtt[i].w * "
          "dist * dist, 1e-6);\n"
          "      if (uLightSpot[i].w == 2.0) {\n"
          "        float rho = dot(normalize(-uLightDir[i].xyz), L);\n"
          "        float ct = uLightSpot[i].y, cp = uLightSpot[i].z;\n"
          "        att *= rho > ct ? 1.0 : (rho <= cp ? 0.0 : pow((rho - cp) / max(ct - cp, 1e-6), uLightSpot[i].x));\n"
          "      }\n    }\n"
          "    float nl = max(dot(n, L), 0.0);\n"
          "    diff += att * uLightDiffuse[i].rgb * nl;\n"
          "    amb += att * uLightAmbient[i].rgb;\n",
          key.lightCount);
      // This goes inside the still open light loop, where nl, L and att are in scope. The nl test
      // keeps highlights off surfaces facing away from the light.
      if (key.specularEnable)
        add(vs, "    if (nl > 0.0) spec += att * uLightSpecular[i].rgb * pow(max(dot(n, normalize(L + V)), 0.0), "
                "uMatPower);\n");
      add(vs, "  }\n");
    }
    // The specular alpha is taken from the vertex, not from the lighting, because it may be
    // carrying the fog factor.
    add(vs,
        "  vDiffuse = vec4(clamp(me.rgb + ma.rgb * amb + md.rgb * diff, 0.0, 1.0), md.a);\n"
        "  vSpecular = vec4(clamp(ms.rgb * spec, 0.0, 1.0), vs.a);\n");
  } else {
    add(vs, "  vDiffuse = vd;\n  vSpecular = vs;\n");
  }
  // Vertex fog: computed from the eye-space distance, or the factor the vertices carry in their
  // specular alpha.
  if (key.fogEnable && key.fogTable == FOG_NONE) {
    // A factor of 1 means no fog and 0 full fog. Linear fog from x = 10 to y = 50 gives 0.5 at
    // distance 30. With density z = 0.02 at distance 100, FOG_EXP gives exp(-2), about 0.14, and
    // the squared form exp(-4), about 0.02.
    if (key.fogVertex != FOG_NONE && !key.rhw) {
      add(vs, "  float fd = %s;\n", key.fogRange ? "length(eye.xyz)" : "abs(eye.z)");
      if (key.fogVertex == FOG_LINEAR)
        add(vs, "  vFog = clamp((uFogParams.y - fd) / (uFogParams.y - uFogParams.x), 0.0, 1.0);\n");
      else if (key.fogVertex == FOG_EXP)
        add(vs, "  vFog = clamp(exp(-uFogParams.z * fd), 0.0, 1.0);\n");
      else
        add(vs, "  vFog = clamp(exp(-(uFogParams.z * fd) * (uFogParams.z * fd)), 0.0, 1.0);\n");
    } else {
      // Vertices without a specular colour have vs.a = 0 here, which is full fog.
      add(vs, "  vFog = clamp(vs.a, 0.0, 1.0);\n");
    }
  } else {
    add(vs, "  vFog = 1.0;\n");
  }
  for (int s = 0; s < key.stageCount; ++s) {
    const FfKey::Stage& st = key.stages[s];
    if (!st.texture) continue;
    std::string t;
    switch (st.coordGen) {
      case 1: t = "vec4(n, 1.0)"; break;
      case 2: t = "vec4(eye.xyz, 1.0)"; break;
      case 3: t = "vec4(reflect(normalize(eye.xyz), n), 1.0)"; break;
      default: {
        const int set = st.coordIndex;
        // A stage may name a set the vertices do not carry. No such input is declared, so a
        // constant stands in to keep the shader compiling.
        if (set >= key.texSets) {
          t = "vec4(0.0, 0.0, 0.0, 1.0)";
        } else {
          const int n = key.texSize[set];
          const std::string a = "aTex" + std::to_string(set);
          // Before a transform a missing component after the last given reads 1, as the matrix
          // expects; without one the coordinates are taken as they are.
          if (st.transformCount) {
            // A two-component set becomes (u, v, 1, 0), so the matrix's third column acts as the
            // translation.
            if (n == 1) t = "vec4(" + a + ".x, 1.0, 0.0, 0.0)";
            else if (n == 2) t = "vec4(" + a + ".xy, 1.0, 0.0)";
            else if (n == 3) t = "vec4(" + a + ".xyz, 1.0)";
            else t = a;
          } else {
            if (n == 1) t = "vec4(" + a + ".x, 0.0, 0.0, 1.0)";
            else if (n == 2) t = "vec4(" + a + ".xy, 0.0, 1.0)";
            else if (n == 3) t = "vec4(" + a + ".xyz, 1.0)";
            else t = a;
          }
        }
        break;
      }
    }
    if (st.transformCount) add(vs, "  vT%d = uTexMat[%d] * %s;\n", s, s, t.c_str());
    else add(vs, "  vT%d = %s;\n", s, t.c_str());
  }
  add(vs, "}\n");

  // ---------------------------------------------------------------- fragment shader
  *fs = "#version 330 core\n";
  add(fs, "%sin vec4 vDiffuse;\n%sin vec4 vSpecular;\nin float vFog;\n", flat, flat);
  // This is the same condition as for the vertex outputs, so each vT input has a matching output
  // even if the stage never samples.
  for (int s = 0; s < key.stageCount; ++s)
    if (key.stages[s].texture) add(fs, "in vec4 vT%d;\nuniform sampler2D uTex%d;\n", s, s);
  // cur starts as the diffuse colour, so the first stage's TA_CURRENT reads diffuse, and with no
  // stages at all the diffuse colour is the output.
  add(fs,
      "uniform vec4 uTFactor;\nuniform float uAlphaRef;\nuniform vec4 uFogColor;\nuniform vec4 uFogParams;\n"
      "uniform vec4 uBump[8];\nuniform vec4 uBumpL[8];\nout vec4 oColor;\n"
      "void main() {\n  vec4 cur = vDiffuse;\n  vec4 tmp = vec4(0.0);\n  vec2 bump = vec2(0.0);\n  float lum = 1.0;\n");
  for (int s = 0; s < key.stageCount; ++s) {
    const FfKey::Stage& st = key.stages[s];
    // A bump stage affects only the stage right after it. If that one samples nothing, the offset
    // has no effect.
    const bool prevBump = s > 0 && (key.stages[s - 1].colorOp == TOP_BUMPENVMAP ||
                                    key.stages[s - 1].colorOp == TOP_BUMPENVMAPLUMINANCE);
    if (st.texture && uses_texture(st)) {
      std::string uv = "vT" + std::to_string(s) + ".xy";
      // The divide is done per fragment because interpolating an already divided coordinate would
      // distort the projection.
      if (st.projected) {
        // The divisor is the last component in use: a transform count of 3 gives vT.xy / vT.z.
        // Without a transform the size of the vertex set decides, and the lower bound of 1 keeps a
        // size of 0 from indexing before the table.
        const int count = st.transformCount ? st.transformCount
                                            : (st.coordIndex < key.texSets ? key.texSize[st.coordIndex] : 2);
        static const char* const kComp[4] = {"x", "y", "z", "w"};
        uv = "(" + uv + " / vT" + std::to_string(s) + "." + kComp[std::max(count, 1) - 1] + ")";
      }
      // The bump offset is added after the projective divide, so it is not scaled by it.
      if (prevBump) uv = "(" + uv + " + bump)";
      add(fs, "  vec4 tex%d = texture(uTex%d, %s);\n", s, s, uv.c_str());
      if (prevBump && key.stages[s - 1].colorOp == TOP_BUMPENVMAPLUMINANCE) add(fs, "  tex%d.rgb *= lum;\n", s);
    } else {
      // A stage without a texture reads opaque white.
      add(fs, "  vec4 tex%d = vec4(1.0);\n", s);
    }
    if (st.colorOp == TOP_BUMPENVMAP || st.colorOp == TOP_BUMPENVMAPLUMINANCE) {
      // Red and green form a row vector multiplied by a 2x2 matrix whose rows are uBump.xy and
      // uBump.zw. Red 0.5 and green 0 with (0.1, 0, 0, 0.1) give an offset of (0.05, 0).
      add(fs, "  bump = vec2(tex%d.r * uBump[%d].x + tex%d.g * uBump[%d].z, tex%d.r * uBump[%d].y + tex%d.g * uBump[%d].w);\n",
          s, s, s, s, s, s, s, s);
      if (st.colorOp == TOP_BUMPENVMAPLUMINANCE)
        add(fs, "  lum = clamp(tex%d.b * uBumpL[%d].x + uBumpL[%d].y, 0.0, 1.0);\n", s, s, s);
      // A bump stage writes neither cur nor tmp, so the next stage sees the colour from before it.
      continue;
    }
    // The braces let every stage reuse the names a0 to a2, c and a. The texN variable is declared
    // outside them.
    add(fs, "  {\n    vec4 a0 = %s;\n    vec4 a1 = %s;\n    vec4 a2 = %s;\n",
        arg_source(st.colorArg[0], s).c_str(), arg_source(st.colorArg[1], s).c_str(),
        arg_source(st.colorArg[2], s).c_str());
    add(fs, "    vec3 c = %s;\n", op_expression(st.colorOp, "rgb", s, false).c_str());
    // The dot product fills alpha as well, so the stage's alpha operation is ignored.
    if (st.colorOp == TOP_DOTPRODUCT3) {
      add(fs, "    float a = c.r;\n");
    } else if (st.alphaOp != TOP_DISABLE) {
      // The argument variables are reloaded for alpha once c is computed. cur is still unchanged
      // at this point, so colour and alpha both work from the previous stage's result.
      add(fs, "    a0 = %s;\n    a1 = %s;\n    a2 = %s;\n", arg_source(st.alphaArg[0], s).c_str(),
          arg_source(st.alphaArg[1], s).c_str(), arg_source(st.alphaArg[2], s).c_str());
      add(fs, "    float a = %s;\n", op_expression(st.alphaOp, "a", s, true).c_str());
    } else {
      add(fs, "    float a = cur.a;\n");
    }
    // Clamping after each stage keeps an overbright result from reaching the next one.
    add(fs, "    %s = clamp(vec4(c, a), 0.0, 1.0);\n  }\n", st.result == TA_TEMP ? "tmp" : "cur");
  }
  // Specular is added after the cascade and before fog, so fog also covers the highlights. Alpha
  // is left alone.
  if (key.specularEnable) add(fs, "  cur.rgb = clamp(cur.rgb + vSpecular.rgb, 0.0, 1.0);\n");
  if (key.fogEnable) {
    if (key.fogTable != FOG_NONE) {
      // gl_FragCoord.w holds 1 / w, so its reciprocal is the w written by the vertex shader.
      // Otherwise the window depth is used, and fog start and end must be on that scale.
      add(fs, "  float fd = %s;\n", key.fogW ? "1.0 / gl_FragCoord.w" : "gl_FragCoord.z");
      if (key.fogTable == FOG_LINEAR)
        add(fs, "  float f = clamp((uFogParams.y - fd) / (uFogParams.y - uFogParams.x), 0.0, 1.0);\n");
      else if (key.fogTable == FOG_EXP)
        add(fs, "  float f = clamp(exp(-uFogParams.z * fd), 0.0, 1.0);\n");
      else
        add(fs, "  float f = clamp(exp(-(uFogParams.z * fd) * (uFogParams.z * fd)), 0.0, 1.0);\n");
    } else {
      add(fs, "  float f = vFog;\n");
    }
    add(fs, "  cur.rgb = mix(uFogColor.rgb, cur.rgb, f);\n");
  }
  if (key.alphaTest) {
    static const char* const kCompare[9] = {"false", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
    // Values beyond CMP_ALWAYS are treated as CMP_ALWAYS, which emits no test and keeps the index
    // inside the table. The table's order follows the numeric CMP values.
    const uint32_t f = key.alphaFunc <= CMP_ALWAYS ? static_cast<uint32_t>(key.alphaFunc) : static_cast<uint32_t>(CMP_ALWAYS);
    if (f == CMP_NEVER) {
      add(fs, "  discard;\n");
    } else if (f != CMP_ALWAYS) {
      // Alpha is rounded to a whole step of 255, so uAlphaRef must be on the 0 to 255 scale and
      // equality tests are exact. An alpha of 0.5 becomes floor(128.0) = 128 and passes ">="
      // against 128.
      add(fs, "  if (!(floor(cur.a * 255.0 + 0.5) %s uAlphaRef)) discard;\n", kCompare[f]);
    }
  }
  add(fs, "  oColor = cur;\n}\n");
}

}  // namespace host::gfx::detail

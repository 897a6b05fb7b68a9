// The OpenGL 3.3 core back-end. The device draws into a framebuffer of its own (the back buffer, a
// texture, with the depth buffer as a renderbuffer); presenting copies it into the window, or does
// nothing more offscreen. Rows are kept top first, as the device's callers count them: clip-space y is
// turned over in the generated vertex shaders, so that pixel rows, texture rows and read-backs all
// agree, and only the copy into a window turns the picture over again. Pixel centres sit on whole
// coordinates, depth runs from 0 to 1 and clockwise triangles face the viewer, as the callers expect.
//
// Every resource keeps its pixels or vertices in memory as well (the locks hand that copy out); the
// GL object is brought up to date before it is drawn with, and a render target is read back before its
// pixels are handed out.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <SDL2/SDL.h>

#include "host/gfx/formats.h"
#include "host/gfx/gl_internal.h"
#include "host/gfx/helpers.h"
#include "host/gfx/vs_glsl.h"
#include "host/window/window.h"

namespace host::gfx::detail {

namespace {

// Some render and stage states hold a float's bit pattern in an integer slot. Copying the bytes
// keeps the pattern: 0x3F800000 becomes 1.0, where a cast would give 1065353216.0.
float bits_float(uint32_t u) {
  float f;
  memcpy(&f, &u, 4);
  return f;
}

// Reorders the packed word into the red, green, blue, alpha order GL expects: 0x80FF0000 becomes
// 1, 0, 0 and about 0.502.
void argb_to_vec4(uint32_t c, float* out) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = (c >> 24) / 255.0f;
}

// How a surface format becomes a GL texture.
struct GlFormat {
  // format and type describe the pixels in memory, internal how GL stores them. Compressed formats
  // leave format and type at 0, since the compressed upload takes only the internal format.
  GLenum internal, format, type;
  // Where each sampled channel comes from, in the order red, green, blue, alpha. It lets one- and
  // two-channel textures read like the callers' formats without touching the pixels.
  GLint swizzle[4];
  bool convert;     // decoded to 32-bit colour first (P8, A4L4, R8G8B8 rows are fine as they are)
  bool compressed;
};

// Fills out and returns true when the format can be sampled, and returns false otherwise, leaving
// out unset. Callers must therefore test the result before reading any field.
bool gl_format(Format f, bool s3tc, GlFormat* out) {
  const GLint id[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  const GLint opaque[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ONE};
  auto set = [&](GLenum i, GLenum fm, GLenum t, const GLint* sw, bool conv = false, bool comp = false) {
    out->internal = i;
    out->format = fm;
    out->type = t;
    memcpy(out->swizzle, sw, sizeof(out->swizzle));
    out->convert = conv;
    out->compressed = comp;
    return true;
  };
  switch (f) {
    // The packed reversed types read a pixel as one word with blue in the lowest bits, so ARGB
    // words in memory go to GL unchanged.
    case FMT_A8R8G8B8: return set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, id);
    // The stored top byte may hold anything; the swizzle makes alpha read as 1 whatever was
    // uploaded.
    case FMT_X8R8G8B8: return set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, opaque);
    case FMT_R8G8B8: return set(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, opaque);
    case FMT_R5G6B5: return set(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, opaque);
    case FMT_X1R5G5B5: return set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, opaque);
    case FMT_A1R5G5B5: return set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, id);
    case FMT_A4R4G4B4: return set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, id);
    case FMT_X4R4G4B4: return set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, opaque);
    case FMT_R3G3B2: return set(GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, opaque);
    case FMT_A8: {
      // The single byte lands in GL's red channel, so alpha is taken from there and the colour
      // channels read as 0, just as decode_pixels gives for this format.
      const GLint sw[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
      return set(GL_R8, GL_RED, GL_UNSIGNED_BYTE, sw);
    }
    case FMT_L8: {
      const GLint sw[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
      return set(GL_R8, GL_RED, GL_UNSIGNED_BYTE, sw);
    }
    case FMT_A8L8: {
      const GLint sw[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
      return set(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, sw);
    }
    case FMT_A4L4:
    // Neither layout has a direct GL counterpart here, so UploadLevel first decodes the rows to
    // 32-bit ARGB words and this entry describes those words.
    case FMT_P8: return set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, id, true);
    case FMT_V8U8: {
      // Two signed channels in the range -1..1. Blue and alpha, which the format does not store,
      // read as 1.
      const GLint sw[4] = {GL_RED, GL_GREEN, GL_ONE, GL_ONE};
      return set(GL_RG8_SNORM, GL_RG, GL_BYTE, sw);
    }
    case FMT_DXT1:
      // Block formats are handed over as they are and never decoded here, so without the extension
      // they cannot be used at all.
      if (!s3tc) return false;
      return set(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, id, false, true);
    case FMT_DXT3:
      if (!s3tc) return false;
      return set(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, id, false, true);
    case FMT_DXT5:
      if (!s3tc) return false;
      return set(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, id, false, true);
    default: return false;
  }
}

GLenum gl_depth_format(Format f) {
  switch (f) {
    case FMT_D16:
    case FMT_D16_LOCKABLE: return GL_DEPTH_COMPONENT16;
    case FMT_D32: return GL_DEPTH_COMPONENT32F;
    case FMT_D24X8: return GL_DEPTH_COMPONENT24;
    // The formats that carry stencil bits end up here, as does any unlisted one. This must agree
    // with has_stencil, because BindTarget picks the attachment point by that function.
    default: return GL_DEPTH24_STENCIL8;
  }
}

// Decides both how the renderbuffer is attached and whether ApplyState may turn the stencil test
// on.
bool has_stencil(Format f) { return f == FMT_D24S8 || f == FMT_D15S1 || f == FMT_D24X4S4; }

// What CheckDeviceFormat may offer for textures. An entry also has to pass gl_format, so the DXT
// formats drop out where the driver has no S3TC support; a new entry here needs a case there too.
const Format kTextureFormats[] = {FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_R8G8B8, FMT_R5G6B5, FMT_X1R5G5B5, FMT_A1R5G5B5,
                                  FMT_A4R4G4B4, FMT_X4R4G4B4, FMT_R3G3B2, FMT_A8,       FMT_L8,       FMT_A8L8,
                                  FMT_A4L4,     FMT_P8,       FMT_V8U8,   FMT_DXT1,     FMT_DXT3,     FMT_DXT5};
// What may be drawn into. Targets that are not textures are stored as 32-bit colour whatever their
// format, and ReadBack converts to the real one.
const Format kTargetFormats[] = {FMT_X8R8G8B8, FMT_A8R8G8B8, FMT_R5G6B5, FMT_X1R5G5B5, FMT_A1R5G5B5};
const Format kDepthFormats[] = {FMT_D16, FMT_D16_LOCKABLE, FMT_D24X8, FMT_D24S8, FMT_D32};
const Format kDisplayFormats[] = {FMT_X8R8G8B8, FMT_R5G6B5, FMT_X1R5G5B5};

template <size_t N>
bool in(const Format (&list)[N], Format f) {
  return std::find(std::begin(list), std::end(list), f) != std::end(list);
}

// Display modes have no alpha, so a back buffer with alpha is matched against the display through
// its opaque twin: A1R5G5B5 counts as X1R5G5B5.
Format without_alpha(Format f) {
  switch (f) {
    case FMT_A8R8G8B8: return FMT_X8R8G8B8;
    case FMT_A1R5G5B5: return FMT_X1R5G5B5;
    default: return f;
  }
}

// The compare values run from 1 to 8; slot 0 and anything above 8 fall back to GL_ALWAYS, which
// lets every fragment pass. Value 4, for example, gives GL_LEQUAL.
GLenum gl_compare(uint32_t f) {
  static const GLenum k[9] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return f <= 8 ? k[f] : GL_ALWAYS;
}

// The two BOTH modes set source and destination together, so one factor cannot express them. They
// fall to the default here and ApplyState overrides the pair.
GLenum gl_blend(uint32_t b) {
  switch (b) {
    case BLEND_ZERO: return GL_ZERO;
    case BLEND_ONE: return GL_ONE;
    case BLEND_SRCCOLOR: return GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SRCALPHA: return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DESTALPHA: return GL_DST_ALPHA;
    case BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DESTCOLOR: return GL_DST_COLOR;
    case BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

// GL's plain GL_INCR and GL_DECR stop at the limits, so they serve the saturating operations; the
// wrapping ones need the _WRAP variants.
GLenum gl_stencil_op(uint32_t op) {
  switch (op) {
    case STENCILOP_ZERO: return GL_ZERO;
    case STENCILOP_REPLACE: return GL_REPLACE;
    case STENCILOP_INCRSAT: return GL_INCR;
    case STENCILOP_DECRSAT: return GL_DECR;
    case STENCILOP_INVERT: return GL_INVERT;
    case STENCILOP_INCR: return GL_INCR_WRAP;
    case STENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLenum gl_primitive(PrimitiveType t) {
  switch (t) {
    case PT_POINTLIST: return GL_POINTS;
    case PT_LINELIST: return GL_LINES;
    case PT_LINESTRIP: return GL_LINE_STRIP;
    case PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case PT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

GLint gl_wrap(uint32_t a, bool mirrorOnce) {
  switch (a) {
    case TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    // Without the extension the closest available mode is a plain clamp, which loses the one
    // mirrored copy but still holds the edge colour beyond it.
    case TADDRESS_MIRRORONCE: return mirrorOnce ? GL_MIRROR_CLAMP_TO_EDGE : GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

// One input of the vertex layout.
struct Attribute {
  GLuint location;
  // Either a component count from 1 to 4 or GL_BGRA, which makes GL swap red and blue while
  // fetching a packed ARGB colour. GL accepts that value only together with normalised data.
  GLint size;
  GLenum type;
  GLboolean normalized;
  uint32_t stream;
  uint32_t offset;
  // Size of the input in memory. It plays no part in the fetch itself; the bounds checks in DoDraw
  // and StreamsHold use it to find where a vertex ends.
  uint32_t bytes;
};

// The vertex inputs of one draw, filled by one of the two functions below and read again when the
// attribute pointers are set. fvfSize stays 0 for a declaration, whose size is checked input by
// input instead.
struct Layout {
  Attribute attributes[24];
  int count = 0;
  uint32_t fvfSize = 0;  // bytes of a vertex-format vertex
};

// Walks the format bits in the fixed order the parts have in memory, adding up the offset as it
// goes, so the order of these steps is the vertex layout. Position, normal, two colours and eight
// coordinate sets make at most 12 inputs, well inside the array of 24.
void layout_from_fvf(uint32_t fvf, Layout* l) {
  uint32_t offset = 0;
  // Adds an input at the running offset in stream 0 and then moves past it. Parts that take room
  // but are not read only raise the offset.
  auto push = [&](GLuint loc, GLint size, GLenum type, GLboolean norm, uint32_t bytes) {
    l->attributes[l->count++] = {loc, size, type, norm, 0, offset, bytes};
    offset += bytes;
  };
  const uint32_t position = fvf & FVF_POSITION_MASK;
  if (position == FVF_XYZRHW) {
    // Already transformed vertices carry a fourth component, the reciprocal w, and so take 16
    // bytes instead of 12.
    push(VSDE_POSITION, 4, GL_FLOAT, GL_FALSE, 16);
  } else if (position != 0) {
    push(VSDE_POSITION, 3, GL_FLOAT, GL_FALSE, 12);
    // XYZB1 to XYZB5 carry one to five 4-byte blend weights after the position (the last may be
    // the bone indices); the fixed-function pipeline reads none of them, but they take their room.
    if (position >= FVF_XYZB1) offset += ((position - FVF_XYZRHW) / 2) * 4;
  }
  if (fvf & FVF_NORMAL) push(VSDE_NORMAL, 3, GL_FLOAT, GL_FALSE, 12);
  // The point size is stepped over but not fed to the shaders; skipping this line would shift the
  // colours and coordinates after it by 4 bytes.
  if (fvf & FVF_PSIZE) offset += 4;
  if (fvf & FVF_DIFFUSE) push(VSDE_DIFFUSE, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
  if (fvf & FVF_SPECULAR) push(VSDE_SPECULAR, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
  const uint32_t sets = std::min<uint32_t>((fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT, 8);
  // The two-bit size code of a coordinate set is not its component count: code 0 means two floats,
  // 1 three, 2 four and 3 one.
  static const GLint kSizes[4] = {2, 3, 4, 1};
  for (uint32_t i = 0; i < sets; ++i) {
    // Each set has its own two bits, starting at bit 16. Set 1 is read from bits 18 and 19; if
    // they hold 1, the set has three floats and takes 12 bytes.
    const GLint n = kSizes[(fvf >> (16 + 2 * i)) & 3];
    push(VSDE_TEXCOORD0 + i, n, GL_FLOAT, GL_FALSE, static_cast<uint32_t>(n) * 4);
  }
  l->fvfSize = offset;
}

// Takes each element's register as the attribute location and keeps its own stream and offset, so
// inputs may be spread over several buffers. Elements beyond the 24th are dropped, as the array
// has no more room.
void layout_from_declaration(const Declaration& d, Layout* l) {
  for (int i = 0; i < d.elementCount && l->count < 24; ++i) {
    const DeclElement& e = d.elements[i];
    Attribute a = {e.reg, 0, GL_FLOAT, GL_FALSE, e.stream, e.offset, decl_type_size(e.type)};
    switch (e.type) {
      case VSDT_FLOAT1: a.size = 1; break;
      case VSDT_FLOAT2: a.size = 2; break;
      case VSDT_FLOAT3: a.size = 3; break;
      case VSDT_FLOAT4: a.size = 4; break;
      case VSDT_COLOR: a.size = GL_BGRA, a.type = GL_UNSIGNED_BYTE, a.normalized = GL_TRUE; break;
      // Not normalised, so the shader sees the bytes as whole numbers from 0 to 255, as bone
      // indices need.
      case VSDT_UBYTE4: a.size = 4, a.type = GL_UNSIGNED_BYTE; break;
      case VSDT_SHORT2: a.size = 2, a.type = GL_SHORT; break;
      default: a.size = 4, a.type = GL_SHORT; break;
    }
    l->attributes[l->count++] = a;
  }
}

// A linked program with its uniform locations. GL gives -1 for a uniform the shader does not use
// and ignores writes to -1, so most values can be sent without a check. An id of 0 marks an entry
// whose build failed.
struct Program {
  GLuint id = 0;
  GLint worldView, proj, viewport, texMat, lightDiffuse, lightSpecular, lightAmbient, lightPos, lightDir, lightAtt,
      lightSpot, matDiffuse, matAmbient, matSpecular, matEmissive, matPower, globalAmbient, fogParams, tFactor,
      alphaRef, fogColor, bump, bumpL;
  GLint tex[8];
  bool vertexShader = false;  // a translated vertex shader: its constants come from the block at binding 0
};

// Returns 0 on failure, after printing the log and the source, so that a fault in generated text
// can be found from the output. On success the caller owns the shader object.
GLuint compile(GLenum kind, const std::string& source) {
  GLuint s = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof(log), nullptr, log);
    fprintf(stderr, "gfx: generated shader does not compile: %s\n%s\n", log, text);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Describes the adapter in the callers' terms. Most values are fixed by what this back-end
// implements; only anisotropy, the mirror-once mode and the texture size depend on the context.
// The driver uses it for a probe, and each device for its own context.
Caps gl_caps(const GlInfo& info) {
  Caps c;
  // Clears everything first, so a capability not named below reads as absent.
  memset(&c, 0, sizeof(c));
  c.DeviceType = DEVTYPE_HAL;
  c.PresentationIntervals = PRESENT_INTERVAL_ONE | PRESENT_INTERVAL_IMMEDIATE;
  c.DevCaps = DEVCAPS_HWTRANSFORMANDLIGHT | DEVCAPS_HWRASTERIZATION | DEVCAPS_DRAWPRIMITIVES2EX |
              DEVCAPS_EXECUTESYSTEMMEMORY | DEVCAPS_TLVERTEXSYSTEMMEMORY | DEVCAPS_TEXTURESYSTEMMEMORY;
  c.PrimitiveMiscCaps = PMISCCAPS_MASKZ | PMISCCAPS_CULLNONE | PMISCCAPS_CULLCW | PMISCCAPS_CULLCCW |
                        PMISCCAPS_COLORWRITEENABLE | PMISCCAPS_TSSARGTEMP | PMISCCAPS_BLENDOP;
  c.RasterCaps = PRASTERCAPS_DITHER | PRASTERCAPS_ZTEST | PRASTERCAPS_FOGVERTEX | PRASTERCAPS_FOGTABLE |
                 PRASTERCAPS_MIPMAPLODBIAS | PRASTERCAPS_ZBIAS | PRASTERCAPS_FOGRANGE | PRASTERCAPS_WFOG |
                 PRASTERCAPS_ZFOG | PRASTERCAPS_COLORPERSPECTIVE | (info.anisotropy ? PRASTERCAPS_ANISOTROPY : 0u);
  c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
  c.SrcBlendCaps = c.DestBlendCaps = 0x1FFF;
  c.ShadeCaps = PSHADECAPS_COLORGOURAUDRGB | PSHADECAPS_SPECULARGOURAUDRGB | PSHADECAPS_ALPHAGOURAUDBLEND |
                PSHADECAPS_FOGGOURAUD;
  c.TextureCaps = PTEXTURECAPS_PERSPECTIVE | PTEXTURECAPS_ALPHA | PTEXTURECAPS_ALPHAPALETTE | PTEXTURECAPS_MIPMAP |
                  PTEXTURECAPS_PROJECTED;
  c.TextureFilterCaps = PTFILTERCAPS_MINFPOINT | PTFILTERCAPS_MINFLINEAR | PTFILTERCAPS_MIPFPOINT |
                        PTFILTERCAPS_MIPFLINEAR | PTFILTERCAPS_MAGFPOINT | PTFILTERCAPS_MAGFLINEAR |
                        (info.anisotropy ? PTFILTERCAPS_MINFANISOTROPIC | PTFILTERCAPS_MAGFANISOTROPIC : 0u);
  c.TextureAddressCaps = PTADDRESSCAPS_WRAP | PTADDRESSCAPS_MIRROR | PTADDRESSCAPS_CLAMP | PTADDRESSCAPS_BORDER |
                         PTADDRESSCAPS_INDEPENDENTUV | (info.mirrorClampToEdge ? PTADDRESSCAPS_MIRRORONCE : 0u);
  // Held to 4096 even on hardware that takes more, the same limit CreateDevice puts on the back
  // buffer.
  c.MaxTextureWidth = c.MaxTextureHeight = static_cast<uint32_t>(std::min(info.maxTextureSize, 4096));
  c.MaxTextureRepeat = 8192;
  c.MaxAnisotropy = info.anisotropy ? static_cast<uint32_t>(info.maxAnisotropy) : 1;
  c.MaxVertexW = 1e10f;
  c.GuardBandLeft = c.GuardBandTop = -8192.0f;
  c.GuardBandRight = c.GuardBandBottom = 8192.0f;
  c.StencilCaps = 0xFF;
  c.FVFCaps = 8;
  // Every stage operation the generated pipeline has; the pre-modulate operation it has not.
  c.TextureOpCaps = 0x3FFFFFFu & ~cap_bit(TOP_PREMODULATE);
  c.MaxTextureBlendStages = c.MaxSimultaneousTextures = 8;
  c.VertexProcessingCaps = VTXPCAPS_TEXGEN | VTXPCAPS_MATERIALSOURCE7 | VTXPCAPS_DIRECTIONALLIGHTS |
                           VTXPCAPS_POSITIONALLIGHTS | VTXPCAPS_LOCALVIEWER;
  c.MaxActiveLights = kMaxLights;
  c.MaxPointSize = 64.0f;
  c.MaxPrimitiveCount = 0xFFFFF;
  c.MaxVertexIndex = 0xFFFFFF;
  c.MaxStreams = kMaxStreams;
  c.MaxStreamStride = 255;
  // Vertex shaders 1.1 are translated to GLSL (vs_glsl.h); pixel shaders are not, so the callers'
  // techniques without one are chosen.
  c.VertexShaderVersion = vs_version(1, 1);
  c.MaxVertexShaderConst = kMaxVertexConstants;
  c.PixelShaderVersion = 0;
  return c;
}

class GlDriver;

// The GL side of a device. DeviceBase holds the state, streams and resources and calls the Do
// functions, which turn them into GL calls. Flags on each surface tell which copy is ahead:
// cpuDirty means the memory copy awaits upload, gpuNewer that drawing has changed the GL copy. The
// locks, uploads and draws below keep these in step, so a new path that touches pixels must set or
// honour them too.
class GlDevice final : public DeviceBase {
 public:
  GlDevice(GlDriver* driver, GlContext* context, const GlInfo& info, const CreationParameters& creation,
           const PresentParameters& present);
  bool Init();
  const GlInfo& Info() const { return info_; }

 protected:
  ~GlDevice() override;
  Result DoPresent() override;
  Result DoReset(const PresentParameters& p) override;
  Result DoClear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil) override;
  Result DoDraw(PrimitiveType type, uint32_t startVertex, uint32_t vertexCount, const void* userVertices,
                uint32_t userStride, const void* userIndices, Format indexFormat, uint32_t startIndex,
                uint32_t indexCount, uint32_t minIndex, uint32_t vertexRange) override;
  void ResourceGone(ResourceNode* node) override;
  Result SurfaceLocking(MemSurface* surface, const Rect& rect, uint32_t flags) override;
  void SurfaceChanged(MemSurface* surface) override;

 private:
  // Entry points that issue GL calls start with this, because another device or a probe may have
  // changed the current context. Comparing pointers first avoids a costly switch on each call.
  void Current() {
    if (current_context() != context_.get()) context_->MakeCurrent();
  }
  GLuint ColourObject(MemSurface* target);
  GLuint DepthObject(MemSurface* depth);
  bool BindTarget();
  GLuint TextureObject(MemTexture* texture);
  void UploadLevel(MemTexture* texture, uint32_t level, bool allocate);
  GLuint BufferObject(ResourceNode* node, std::vector<uint8_t>& data, uint32_t* low, uint32_t* high, GLenum target);
  void ReadBack(MemSurface* surface);
  const Program* ProgramFor(const FfKey& key);
  // The program of a translated vertex shader (by its index in translations_) with the fixed-function
  // pixel stages of the key.
  const Program* ProgramForShader(const FfKey& key, uint32_t translation);
  const Program* Link(const std::string& id, const std::string& vs, const std::string& fs, bool vertexShader);
  Result DoCreateShader(ShaderRecord& rec) override;
  void ApplyState(bool rhw);
  void SetUniforms(const Program& p, bool rhw);
  bool StreamsHold(const Layout& layout, uint32_t lastVertex, uint32_t stride0UP) const;

  // Owned by the device and released last in the destructor, since deleting GL objects needs it.
  std::unique_ptr<GlContext> context_;
  GlInfo info_;
  // fbo_ is the framebuffer for drawing and readFbo_ a second one for copies out, so that reading
  // a surface does not disturb the attachments cached for drawing. The up buffers hold vertices
  // and indices passed directly by the caller.
  GLuint vao_ = 0, fbo_ = 0, readFbo_ = 0, upVbo_ = 0, upIbo_ = 0;
  GLuint samplers_[MAX_STAGES] = {};
  // What is attached to fbo_ at present, so that BindTarget can skip unchanged attachments. When
  // an attached object is deleted these must return to 0, because GL may hand the same name to a
  // new object.
  GLuint attachedColour_ = 0, attachedDepth_ = 0;
  bool attachedStencil_ = false;
  // Keyed by the raw bytes of the pipeline key behind a letter for the kind of program. Failed
  // builds stay in the map too, with id 0.
  std::unordered_map<std::string, Program> programs_;
  // Translated vertex shaders, each once per token stream; a record's backend word is its index + 1.
  std::vector<VsGlsl> translations_;
  // Maps a shader's token bytes to its index in translations_, so creating the same shader twice
  // costs one translation. Entries are never removed, which keeps the indices held by shader
  // records valid.
  std::unordered_map<std::string, uint32_t> translationByTokens_;
  GLuint vsConstantBuffer_ = 0;
};

// Answers questions about the adapter and creates devices. While a device is alive its context is
// the source of truth; before that, a short-lived offscreen probe is.
class GlDriver final : public Driver {
 public:
  explicit GlDriver(bool offscreen) : offscreen_(offscreen) {
    // What the adapter offers is read from a context of the same kind, when one can be made.
    if (GlContext* probe = create_offscreen_context()) {
      probeInfo_.Read();
      delete probe;
    }
    caps_ = gl_caps(probeInfo_);
    // The desktop assumed when SDL's video part is not running or cannot tell; the code below
    // replaces it when it can.
    desktop_ = {1024, 768, 60, FMT_X8R8G8B8};
    if (!offscreen_ && SDL_WasInit(SDL_INIT_VIDEO)) {
      SDL_DisplayMode m;
      if (SDL_GetDesktopDisplayMode(0, &m) == 0 && m.w > 0 && m.h > 0)
        desktop_ = {static_cast<uint32_t>(m.w), static_cast<uint32_t>(m.h), static_cast<uint32_t>(m.refresh_rate),
                    FMT_X8R8G8B8};
      const int n = SDL_GetNumDisplayModes(0);
      // Each SDL mode is listed twice, once per colour format, so the cap of 512 entries is
      // reached after 256 modes.
      for (int i = 0; i < n && modes_.size() < 512; ++i)
        if (SDL_GetDisplayMode(0, i, &m) == 0)
          for (Format f : {FMT_X8R8G8B8, FMT_R5G6B5})
            modes_.push_back({static_cast<uint32_t>(m.w), static_cast<uint32_t>(m.h),
                              static_cast<uint32_t>(m.refresh_rate), f});
    }
    // With no modes from SDL, as offscreen, a fixed list of common sizes at 60 Hz stands in, so
    // enumeration never comes back empty.
    if (modes_.empty()) {
      static const uint32_t kSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
      for (Format f : {FMT_X8R8G8B8, FMT_R5G6B5})
        for (const auto& s : kSizes) modes_.push_back({s[0], s[1], 60, f});
    }
  }

  uint32_t AddRef() override { return ++refs_; }
  // The object deletes itself with the last reference and must not be touched afterwards; the
  // destructor is private so that there is no other way.
  uint32_t Release() override {
    if (--refs_ == 0) {
      delete this;
      return 0;
    }
    return refs_;
  }
  uint32_t GetAdapterCount() override { return 1; }
  Result GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* out) override {
    if (adapter != 0 || !out) return ERR_INVALIDCALL;
    memset(out, 0, sizeof(*out));
    snprintf(out->Driver, sizeof(out->Driver), "opengl");
    // The machine's own renderer name: no vendor or device ids are known here.
    snprintf(out->Description, sizeof(out->Description), "%s", Info().renderer.c_str());
    return OK;
  }
  uint32_t GetAdapterModeCount(uint32_t adapter) override {
    return adapter == 0 ? static_cast<uint32_t>(modes_.size()) : 0;
  }
  Result EnumAdapterModes(uint32_t adapter, uint32_t mode, DisplayMode* out) override {
    if (adapter != 0 || !out || mode >= modes_.size()) return ERR_INVALIDCALL;
    *out = modes_[mode];
    return OK;
  }
  Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) override {
    if (adapter != 0 || !out) return ERR_INVALIDCALL;
    *out = desktop_;
    return OK;
  }
  // Windowed, the display format has to be the desktop's own; full screen, it may be any listed
  // display format. In both cases the back buffer may differ from it only by having alpha.
  Result CheckDeviceType(uint32_t adapter, DevType type, Format display, Format backBuffer, int32_t windowed) override {
    if (adapter != 0 || type != DEVTYPE_HAL) return ERR_INVALIDCALL;
    if (windowed ? display != desktop_.Format : !in(kDisplayFormats, display)) return ERR_NOTAVAILABLE;
    return without_alpha(backBuffer) == display ? OK : ERR_NOTAVAILABLE;
  }
  Result CheckDeviceFormat(uint32_t adapter, DevType type, Format, uint32_t usage, ResourceType rtype,
                           Format check) override {
    if (adapter != 0 || type != DEVTYPE_HAL) return ERR_INVALIDCALL;
    // The usage decides before the resource type: depth buffers and render targets have their own
    // shorter lists, and only plain textures and surfaces go on to the texture list.
    if (usage & USAGE_DEPTHSTENCIL) return in(kDepthFormats, check) ? OK : ERR_NOTAVAILABLE;
    if (usage & USAGE_RENDERTARGET) return in(kTargetFormats, check) ? OK : ERR_NOTAVAILABLE;
    if (rtype != RTYPE_TEXTURE && rtype != RTYPE_SURFACE) return ERR_NOTAVAILABLE;
    GlFormat f;
    return in(kTextureFormats, check) && gl_format(check, Info().s3tc, &f) ? OK : ERR_NOTAVAILABLE;
  }
  // Only the value 0, no multisampling, is supported, since the back buffer is an ordinary
  // texture.
  Result CheckDeviceMultiSampleType(uint32_t, DevType, Format, int32_t, uint32_t multiSample) override {
    return multiSample == 0 ? OK : ERR_NOTAVAILABLE;
  }
  Result CheckDepthStencilMatch(uint32_t adapter, DevType, Format, Format target, Format depth) override {
    if (adapter != 0) return ERR_INVALIDCALL;
    return in(kDepthFormats, depth) && in(kTargetFormats, target) ? OK : ERR_NOTAVAILABLE;
  }
  Result GetDeviceCaps(uint32_t adapter, DevType, Caps* caps) override {
    if (adapter != 0 || !caps) return ERR_INVALIDCALL;
    *caps = live_ ? gl_caps(live_->Info()) : caps_;
    return OK;
  }
  // Checks and completes the parameters, makes a context, and builds the device on it. All work is
  // done on a copy, so the caller's parameters are changed only on success, while the device
  // pointer is nulled as soon as the pointers are known to be valid.
  Result CreateDevice(uint32_t adapter, DevType type, host::Window* focus, uint32_t behavior,
                      PresentParameters* parameters, Device** device) override {
    if (!device || !parameters) return ERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != 0 || type != DEVTYPE_HAL) return ERR_INVALIDCALL;
    PresentParameters p = *parameters;
    // The window named in the parameters wins over the focus window. Offscreen, neither is needed.
    host::Window* window = p.DeviceWindow ? p.DeviceWindow : focus;
    if (!offscreen_ && !window) return ERR_INVALIDCALL;
    if (p.Windowed && p.BackBufferFormat == FMT_UNKNOWN) p.BackBufferFormat = desktop_.Format;
    if (!in(kDisplayFormats, without_alpha(p.BackBufferFormat))) return ERR_INVALIDCALL;
    // If either side is 0, both are replaced: by the window's client size when windowed, otherwise
    // by 640 by 480. A windowed request of 0 by 600 on a client area of 800 by 500 becomes 800 by
    // 500.
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
      int w = 0, h = 0;
      if (window && p.Windowed) host::window_client_size(window, &w, &h);
      p.BackBufferWidth = w > 0 ? static_cast<uint32_t>(w) : 640;
      p.BackBufferHeight = h > 0 ? static_cast<uint32_t>(h) : 480;
    }
    if (p.BackBufferWidth > 4096 || p.BackBufferHeight > 4096 || p.BackBufferCount > 3) return ERR_INVALIDCALL;
    if (p.EnableAutoDepthStencil && !in(kDepthFormats, p.AutoDepthStencilFormat)) return ERR_INVALIDCALL;
    // Comes after the parameter checks, so a refused call creates nothing.
    GlContext* context = offscreen_ ? create_offscreen_context() : create_window_context(window);
    if (!context) return ERR_NOTAVAILABLE;
    GlInfo info;
    // Works because both create functions leave the new context current.
    info.Read();
    const CreationParameters creation = {adapter, type, focus, behavior};
    // From here on the device owns the context.
    auto* d = new GlDevice(this, context, info, creation, p);
    // The device's destructor is protected, so a failed start is undone through Release rather
    // than delete.
    if (!d->Init()) {
      d->Release();
      return ERR_NOTAVAILABLE;
    }
    // From now on the driver's answers come from this device, until DeviceGone is called from its
    // destructor. The pointer holds no reference.
    live_ = d;
    *parameters = p;
    *device = d;
    return OK;
  }

  void DeviceGone(const GlDevice* d) {
    // Compared first, so that an older device going away does not drop a newer one that has taken
    // its place.
    if (live_ == d) live_ = nullptr;
  }
  const GlInfo& Info() const { return live_ ? live_->Info() : probeInfo_; }
  uint32_t VideoMemoryKB() const { return Info().videoMemoryKB; }

 private:
  ~GlDriver() override;
  bool offscreen_;
  GlInfo probeInfo_;
  Caps caps_;
  DisplayMode desktop_;
  std::vector<DisplayMode> modes_;
  GlDevice* live_ = nullptr;
  uint32_t refs_ = 1;
};

// The driver created last, for gl_video_memory, which has no driver passed to it. It owns nothing;
// the driver's destructor clears it.
GlDriver* g_liveDriver = nullptr;

GlDriver::~GlDriver() {
  if (g_liveDriver == this) g_liveDriver = nullptr;
}

// ---------------------------------------------------------------------------------------------------

GlDevice::GlDevice(GlDriver* driver, GlContext* context, const GlInfo& info, const CreationParameters& creation,
                   const PresentParameters& present)
    : DeviceBase(driver, creation, gl_caps(info)), context_(context), info_(info) {
  // The parameters are stored before Init, which sets the swap interval from them.
  present_ = present;
  // A request for no back buffer means one, as the device cannot draw without it.
  if (present_.BackBufferCount == 0) present_.BackBufferCount = 1;
  displayMode_ = {present_.BackBufferWidth, present_.BackBufferHeight, present_.FullScreen_RefreshRateInHz,
                  without_alpha(present_.BackBufferFormat)};
}

// Creates the GL objects that live as long as the device and the state that is set once and not
// touched again. Returns false on any GL error or an incomplete framebuffer, and CreateDevice then
// discards the device.
bool GlDevice::Init() {
  Current();
  glGenVertexArrays(1, &vao_);
  // A core profile refuses to draw without a vertex array object. One is enough, because DoDraw
  // sets its inputs anew each time.
  glBindVertexArray(vao_);
  glGenFramebuffers(1, &fbo_);
  glGenFramebuffers(1, &readFbo_);
  glGenBuffers(1, &upVbo_);
  glGenBuffers(1, &upIbo_);
  glGenSamplers(MAX_STAGES, samplers_);
  glGenBuffers(1, &vsConstantBuffer_);
  glBindBuffer(GL_UNIFORM_BUFFER, vsConstantBuffer_);
  // Reserves room for the whole constant array; the contents are written before each draw with a
  // translated shader.
  glBufferData(GL_UNIFORM_BUFFER, sizeof(vsConstants_), nullptr, GL_DYNAMIC_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, vsConstantBuffer_);
  // The shaders turn y over, which also reverses the winding: a triangle that is clockwise to the
  // callers reaches GL counter-clockwise, so that is the front.
  glFrontFace(GL_CCW);
  // Flat shading takes its colour from the first vertex of a triangle, where GL would by default
  // use the last.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  // Rows are handed over without padding. With GL's default of 4, a 24-bit row of 3 pixels would
  // be read as 12 bytes instead of 9 and the picture would slant.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  context_->SetSwapInterval(present_.FullScreen_PresentationInterval == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  // Must come before BindTarget, which fails as long as there is no render target.
  MakeSwapChain();
  return glGetError() == GL_NO_ERROR && BindTarget();
}

// Frees the GL objects while the context still exists. The order matters: resources and programs
// first, then the driver is told, and the context goes last.
GlDevice::~GlDevice() {
  Current();
  // Nodes may outlive this step, but ResourceGone sets their GL name to 0, so a later call for the
  // same node does nothing.
  for (ResourceNode* n = resources_; n; n = n->nextNode) ResourceGone(n);
  for (auto& p : programs_) glDeleteProgram(p.second.id);
  glDeleteSamplers(MAX_STAGES, samplers_);
  glDeleteBuffers(1, &upVbo_);
  glDeleteBuffers(1, &upIbo_);
  glDeleteBuffers(1, &vsConstantBuffer_);
  glDeleteFramebuffers(1, &fbo_);
  glDeleteFramebuffers(1, &readFbo_);
  glDeleteVertexArrays(1, &vao_);
  static_cast<GlDriver*>(driver_)->DeviceGone(this);
  context_.reset();
}

// The GL texture behind a render target, made at first use. A surface that is a texture's level
// shares the texture's object; a free-standing one gets a texture of its own.
GLuint GlDevice::ColourObject(MemSurface* target) {
  if (target->container) return TextureObject(target->container);
  if (target->glName == 0) {
    glGenTextures(1, &target->glName);
    glBindTexture(GL_TEXTURE_2D, target->glName);
    // Stored as 32-bit colour with alpha whatever the surface's format; ReadBack and
    // SurfaceChanged convert on the way out and in.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(target->width), static_cast<GLsizei>(target->height),
                 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // GL's default expects a full mipmap chain; naming level 0 as the last makes the single level
    // complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    target->cpuDirty = false;
  }
  return target->glName;
}

// A renderbuffer rather than a texture, since depth is only tested against and never sampled. It
// too is made at first use.
GLuint GlDevice::DepthObject(MemSurface* depth) {
  if (depth->glName == 0) {
    glGenRenderbuffers(1, &depth->glName);
    glBindRenderbuffer(GL_RENDERBUFFER, depth->glName);
    glRenderbufferStorage(GL_RENDERBUFFER, gl_depth_format(depth->format), static_cast<GLsizei>(depth->width),
                          static_cast<GLsizei>(depth->height));
  }
  return depth->glName;
}

// Brings fbo_ in line with the current render target and depth surface, and returns false when
// there is no target or GL finds the pair unusable. Clearing and drawing go through here first,
// which is also what creates the objects of a new target.
bool GlDevice::BindTarget() {
  if (!renderTarget_) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  const GLuint colour = ColourObject(renderTarget_);
  if (colour != attachedColour_) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    attachedColour_ = colour;
  }
  const GLuint depth = depthStencil_ ? DepthObject(depthStencil_) : 0;
  // Watched along with the name, because it decides the attachment point as well.
  const bool stencil = depthStencil_ && has_stencil(depthStencil_->format);
  if (depth != attachedDepth_ || stencil != attachedStencil_) {
    // The combined attachment point covers depth and stencil at once, so this removes whatever was
    // there before. Otherwise a change from a stencil format to a plain depth one would leave the
    // old stencil part attached.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (depth)
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                GL_RENDERBUFFER, depth);
    attachedDepth_ = depth;
    attachedStencil_ = stencil;
  }
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Copies one level from memory to the texture bound to the active unit, so the caller must bind it
// first. With allocate the level is given its storage; without it the storage must exist with the
// same size and format.
void GlDevice::UploadLevel(MemTexture* t, uint32_t level, bool allocate) {
  MemSurface* s = t->levels[level];
  GlFormat f;
  if (!gl_format(t->format, info_.s3tc, &f)) return;
  const GLsizei w = static_cast<GLsizei>(s->width), h = static_cast<GLsizei>(s->height);
  // Compressed levels are specified afresh on each upload, whatever allocate says.
  if (f.compressed) {
    glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), f.internal, w, h, 0,
                           static_cast<GLsizei>(s->bits.size()), s->bits.data());
  } else if (f.convert) {
    // Decoded row by row into tightly packed words, because the rows in memory are found through
    // Row. The palette is the one current now, which is why TextureObject records which one it
    // used.
    std::vector<uint32_t> argb(static_cast<size_t>(s->width) * s->height);
    const PaletteEntry* palette = Palette(currentPalette_);
    for (uint32_t y = 0; y < s->height; ++y)
      decode_pixels(t->format, s->Row(y), argb.data() + static_cast<size_t>(y) * s->width, s->width, palette);
    if (allocate) glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(f.internal), w, h, 0, f.format, f.type, argb.data());
    else glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, w, h, f.format, f.type, argb.data());
  } else {
    if (allocate) glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(f.internal), w, h, 0, f.format, f.type, s->bits.data());
    else glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, w, h, f.format, f.type, s->bits.data());
  }
  // Memory and GL now agree, so the next draw will not upload this level again.
  s->cpuDirty = false;
}

// Returns the GL texture, created or refreshed as needed, or 0 for a format GL cannot take. It may
// bind the texture to the active unit, so callers select the unit beforehand.
GLuint GlDevice::TextureObject(MemTexture* t) {
  const bool palettised = t->format == FMT_P8;
  // P8 texels are stored already coloured, so they go stale without a change to the pixels: either
  // when another palette is selected or when the entries of the current one change, which raises
  // its version.
  const bool paletteChanged = palettised && (t->uploadedPalette != currentPalette_ ||
                                             t->uploadedPaletteVersion != PaletteVersion(currentPalette_));
  if (t->glName == 0) {
    GlFormat f;
    if (!gl_format(t->format, info_.s3tc, &f)) return 0;
    glGenTextures(1, &t->glName);
    glBindTexture(GL_TEXTURE_2D, t->glName);
    // A texture may stop short of the 1x1 level. With 3 levels the last is 2, and GL then treats
    // the chain as complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t->levels.size()) - 1);
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    for (uint32_t i = 0; i < t->levels.size(); ++i) UploadLevel(t, i, true);
  } else {
    bool bound = false;
    for (uint32_t i = 0; i < t->levels.size(); ++i) {
      MemSurface* s = t->levels[i];
      // A level that has been drawn into since is left alone, as uploading the older memory copy
      // would wipe out the drawing. A palette change refreshes every level.
      if ((s->cpuDirty && !s->gpuNewer) || paletteChanged) {
        if (!bound) glBindTexture(GL_TEXTURE_2D, t->glName);
        bound = true;
        UploadLevel(t, i, format_compressed(t->format));
      }
    }
  }
  if (palettised) {
    t->uploadedPalette = currentPalette_;
    t->uploadedPaletteVersion = PaletteVersion(currentPalette_);
  }
  return t->glName;
}

// Creates the buffer with all its data, or sends only the bytes changed since last time. low and
// high bound the changed range, high exclusive, and both return to 0, which means nothing to send.
// With low 96 and high 160, 64 bytes go out from offset 96. Leaves the buffer bound to target.
GLuint GlDevice::BufferObject(ResourceNode* node, std::vector<uint8_t>& data, uint32_t* low, uint32_t* high,
                              GLenum target) {
  if (node->glName == 0) {
    glGenBuffers(1, &node->glName);
    glBindBuffer(target, node->glName);
    glBufferData(target, static_cast<GLsizeiptr>(data.size()), data.data(), GL_DYNAMIC_DRAW);
    *low = *high = 0;
  } else {
    glBindBuffer(target, node->glName);
    if (*low < *high && *high <= data.size())
      glBufferSubData(target, static_cast<GLintptr>(*low), static_cast<GLsizeiptr>(*high - *low), data.data() + *low);
    *low = *high = 0;
  }
  return node->glName;
}

// Fetches a target's pixels from GL into memory, converting from 32-bit ARGB to the surface's own
// format. Rows are kept top first on both sides, so none are swapped.
void GlDevice::ReadBack(MemSurface* s) {
  Current();
  GLuint colour = ColourObject(s);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  std::vector<uint32_t> argb(static_cast<size_t>(s->width) * s->height);
  glReadPixels(0, 0, static_cast<GLsizei>(s->width), static_cast<GLsizei>(s->height), GL_BGRA,
               GL_UNSIGNED_INT_8_8_8_8_REV, argb.data());
  // Detached again so that readFbo_ does not hold on to a texture that may be deleted later.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  // Returns the read binding to the drawing framebuffer, the state the other functions leave
  // behind.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  if (format_convertible(s->format))
    for (uint32_t y = 0; y < s->height; ++y)
      encode_pixels(s->format, argb.data() + static_cast<size_t>(y) * s->width, s->Row(y), s->width);
  // Clearing the flag keeps further locks from reading back again until the next draw or clear.
  s->gpuNewer = false;
}

Result GlDevice::SurfaceLocking(MemSurface* s, const Rect&, uint32_t) {
  // The read-back happens only if drawing has changed the surface. It waits for the GPU, so a lock
  // straight after a draw is slow. Depth surfaces are left out, since ReadBack handles colour
  // only.
  if (s->gpuNewer && s->surfaceKind != SurfaceKind::DepthStencil) ReadBack(s);
  return OK;
}

// Called once the memory copy has been changed. Ordinary textures wait for the next draw that uses
// them; render targets are uploaded here.
void GlDevice::SurfaceChanged(MemSurface* s) {
  DeviceBase::SurfaceChanged(s);
  // The GL object of a render target is what draws and presents: bring it up to date now.
  const bool target = s->surfaceKind == SurfaceKind::BackBuffer || (s->container && (s->usage & USAGE_RENDERTARGET));
  if (!target) return;
  // Without a GL object yet there is nothing to bring up to date.
  if (s->container ? s->container->glName == 0 : s->glName == 0) return;
  Current();
  if (s->container) {
    glBindTexture(GL_TEXTURE_2D, s->container->glName);
    UploadLevel(s->container, s->level, false);
    return;
  }
  // Free-standing targets are stored as 32-bit colour, so the pixels are decoded first. No palette
  // is needed, as target formats have none.
  std::vector<uint32_t> argb(static_cast<size_t>(s->width) * s->height);
  for (uint32_t y = 0; y < s->height; ++y)
    decode_pixels(s->format, s->Row(y), argb.data() + static_cast<size_t>(y) * s->width, s->width, nullptr);
  glBindTexture(GL_TEXTURE_2D, s->glName);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(s->width), static_cast<GLsizei>(s->height), GL_BGRA,
                  GL_UNSIGNED_INT_8_8_8_8_REV, argb.data());
  s->cpuDirty = false;
}

// Frees the GL object of a resource that is going away or losing its GL side. Nodes without one
// return before the context is touched.
void GlDevice::ResourceGone(ResourceNode* n) {
  if (n->glName == 0) return;
  Current();
  switch (n->kind) {
    case NodeKind::Texture:
      if (attachedColour_ == n->glName) attachedColour_ = 0, glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
      glDeleteTextures(1, &n->glName);
      break;
    case NodeKind::Surface:
      if (static_cast<MemSurface*>(n)->surfaceKind == SurfaceKind::DepthStencil) {
        // A deleted renderbuffer must not stay recorded as attached: a new one could get the same
        // name, and BindTarget would then take it for already attached.
        if (attachedDepth_ == n->glName) {
          glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
          glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
          attachedDepth_ = 0;
        }
        glDeleteRenderbuffers(1, &n->glName);
      } else {
        if (attachedColour_ == n->glName) {
          glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
          glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
          attachedColour_ = 0;
        }
        glDeleteTextures(1, &n->glName);
      }
      break;
    case NodeKind::VertexBuffer:
    case NodeKind::IndexBuffer:
      glDeleteBuffers(1, &n->glName);
      break;
  }
  // Marks the node as having no GL object, so a second call is harmless and a later use would
  // create a new one.
  n->glName = 0;
}

// Shows the back buffer. Offscreen there is nothing to show, and flushing just makes sure the
// queued commands get under way.
Result GlDevice::DoPresent() {
  Current();
  if (!context_->HasWindow() || !backBuffer_) {
    glFlush();
    return OK;
  }
  int dw = 0, dh = 0;
  context_->DrawableSize(&dw, &dh);
  // A minimised window can have no area; the copy is skipped then, but the swap still happens.
  if (dw > 0 && dh > 0) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, ColourObject(backBuffer_), 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor test would clip the copy, so it is switched off first.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLint w = static_cast<GLint>(backBuffer_->width), h = static_cast<GLint>(backBuffer_->height);
    // Rows are kept top first; the window's first row is its bottom one.
    glBlitFramebuffer(0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT, (w == dw && h == dh) ? GL_NEAREST : GL_LINEAR);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // Binds both the reading and the drawing side, putting back what the next draw expects.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  }
  context_->Swap();
  return OK;
}

// Takes over the new swap interval and display mode. No GL objects are made here: new targets get
// theirs when BindTarget first meets them.
Result GlDevice::DoReset(const PresentParameters& p) {
  Current();
  context_->SetSwapInterval(p.FullScreen_PresentationInterval == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  displayMode_ = {p.BackBufferWidth, p.BackBufferHeight, p.FullScreen_RefreshRateInHz, without_alpha(p.BackBufferFormat)};
  return OK;
}

// Clears the given rectangles, or the whole viewport when count is 0, never reaching outside the
// viewport or the target. GL's clear knows no rectangles, so each one becomes a scissor box and a
// clear of its own.
Result GlDevice::DoClear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
  Current();
  if (!BindTarget()) return E_FAIL;
  const Viewport& v = state_.viewport;
  Rect bound = {static_cast<int32_t>(v.X), static_cast<int32_t>(v.Y), static_cast<int32_t>(v.X + v.Width),
                static_cast<int32_t>(v.Y + v.Height)};
  // When nothing of the viewport lies on the target the clear has no work to do, and that counts
  // as success.
  if (!clip_rect(&bound, renderTarget_->width, renderTarget_->height)) return OK;
  float c[4];
  argb_to_vec4(colour, c);
  // The GL texture has an alpha channel even where the format has none. Clearing it to 1 keeps
  // such a target opaque for blending with destination alpha.
  const bool noAlpha = renderTarget_->format == FMT_X8R8G8B8 || renderTarget_->format == FMT_X1R5G5B5 ||
                       renderTarget_->format == FMT_R5G6B5;
  glClearColor(c[0], c[1], c[2], noAlpha ? 1.0f : c[3]);
  glClearDepth(z);
  glClearStencil(static_cast<GLint>(stencil));
  // glClear obeys the write masks, so whatever the last draw left must be opened up. ApplyState
  // sets the masks again before the next draw.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFFFFFFFFu);
  GLbitfield mask = 0;
  if (flags & CLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
  if (flags & CLEAR_ZBUFFER) mask |= GL_DEPTH_BUFFER_BIT;
  if (flags & CLEAR_STENCIL) mask |= GL_STENCIL_BUFFER_BIT;
  glEnable(GL_SCISSOR_TEST);
  const uint32_t n = count ? count : 1;
  for (uint32_t i = 0; i < n; ++i) {
    Rect r = count ? rects[i] : bound;
    // Cuts the rectangle to the viewport: with bounds of 0 to 640, one from 600 to 700 is cleared
    // from 600 to 640. An empty result is skipped, because a negative size would be a GL error.
    r.left = std::max(r.left, bound.left);
    r.top = std::max(r.top, bound.top);
    r.right = std::min(r.right, bound.right);
    r.bottom = std::min(r.bottom, bound.bottom);
    if (r.left >= r.right || r.top >= r.bottom) continue;
    // No flip of y is needed, as row 0 is the top row in this framebuffer.
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    glClear(mask);
  }
  glDisable(GL_SCISSOR_TEST);
  // Only colour can be read back, so a clear of depth or stencil alone does not mark the target.
  if (flags & CLEAR_TARGET) renderTarget_->gpuNewer = true;
  return OK;
}

// Finds or builds the program for a fixed-function state. The key is compared byte by byte,
// padding included, so equal states must give keys with equal bytes or programs are built twice.
const Program* GlDevice::ProgramFor(const FfKey& key) {
  const std::string id = "F" + std::string(reinterpret_cast<const char*>(&key), sizeof(key));
  auto it = programs_.find(id);
  // A failed entry is found here as well and gives null, so a broken shader is compiled and
  // reported once rather than on each draw.
  if (it != programs_.end()) return it->second.id ? &it->second : nullptr;
  std::string vs, fs;
  make_ff_source(key, &vs, &fs);
  return Link(id, vs, fs, false);
}

// Translates a vertex shader when it is created, so that one which cannot be translated is refused
// here and not at the first draw. Pixel shaders, and declarations without code, pass through with
// their backend word untouched.
Result GlDevice::DoCreateShader(ShaderRecord& rec) {
  if (!rec.vertex || rec.functionTokens.empty()) return OK;
  // The token words serve as the map key in their raw form, 4 bytes each.
  const std::string tokens(reinterpret_cast<const char*>(rec.functionTokens.data()), rec.functionTokens.size() * 4);
  auto it = translationByTokens_.find(tokens);
  if (it == translationByTokens_.end()) {
    VsGlsl glsl;
    char error[160];
    if (!translate_vertex_shader(rec.functionTokens.data(), static_cast<uint32_t>(rec.functionTokens.size()),
                                 kMaxVertexConstants, &glsl, error, sizeof(error))) {
      fprintf(stderr, "gfx: vertex shader refused: %s\n", error);
      return ERR_INVALIDCALL;
    }
    translations_.push_back(std::move(glsl));
    it = translationByTokens_.emplace(tokens, static_cast<uint32_t>(translations_.size() - 1)).first;
  }
  // Index plus one leaves 0 free to mean that there is no translation, which DoDraw checks.
  rec.backend = it->second + 1;
  return OK;
}

// Like ProgramFor, but with a translated vertex shader. The cache key is the letter S, the
// translation's index and the pipeline key; the letter keeps it apart from the F entries in the
// same map.
const Program* GlDevice::ProgramForShader(const FfKey& key, uint32_t translation) {
  std::string id(1 + sizeof(translation) + sizeof(key), 'S');
  std::memcpy(id.data() + 1, &translation, sizeof(translation));
  std::memcpy(id.data() + 1 + sizeof(translation), &key, sizeof(key));
  auto it = programs_.find(id);
  if (it != programs_.end()) return it->second.id ? &it->second : nullptr;
  const VsGlsl& t = translations_[translation];
  // The pixel side is the fixed-function one of the key; its vertex side is replaced by the
  // translation, wrapped with the outputs the pixel side reads.
  std::string ffVs, fs;
  make_ff_source(key, &ffVs, &fs);
  // The outputs here and the pixel shader's inputs must carry the same interpolation qualifier, or
  // the two do not fit together.
  const char* flat = key.flat ? "flat " : "";
  std::string vs = "#version 330 core\n" + t.globals;
  vs += "uniform vec4 uViewport;\n";
  vs += std::string(flat) + "out vec4 vDiffuse;\n" + flat + "out vec4 vSpecular;\nout float vFog;\n";
  for (int s = 0; s < key.stageCount; ++s)
    if (key.stages[s].texture) vs += "out vec4 vT" + std::to_string(s) + ";\n";
  // The translated body comes first and leaves its results in oPos, oD0 and the like; the lines
  // added after it turn these into GL's outputs. The viewport is 2 wide in clip space, so adding w
  // / width moves the picture by half a pixel: 1/640 at a width of 640. For depth, 2z - w takes 0
  // to -w and w to w.
  vs += "void main() {\n" + t.body;
  // Clip space as the generated fixed-function shaders make it: y turned over, depth from 0..w to
  // -w..w, pixel centres on whole coordinates.
  vs += "  gl_Position = vec4(oPos.x + oPos.w / uViewport.z, -oPos.y + oPos.w / uViewport.w, 2.0 * oPos.z - oPos.w, "
        "oPos.w);\n"
        "  vDiffuse = clamp(oD0, 0.0, 1.0);\n  vSpecular = clamp(oD1, 0.0, 1.0);\n  vFog = clamp(oFog.x, 0.0, 1.0);\n";
  // Each stage reads the output its coordinate index names.
  for (int s = 0; s < key.stageCount; ++s)
    if (key.stages[s].texture) vs += "  vT" + std::to_string(s) + " = oT" + std::to_string(key.stages[s].coordIndex) + ";\n";
  vs += "}\n";
  return Link(id, vs, fs, true);
}

// Compiles and links the two sources, then looks up the uniforms and sets those that never change.
// The result points into programs_, whose elements stay where they are as the map grows.
const Program* GlDevice::Link(const std::string& id, const std::string& vs, const std::string& fs, bool vertexShader) {
  // Creates the entry before anything can fail. On an error it stays behind with id 0, which is
  // how the lookups know not to try again.
  Program& p = programs_[id];
  GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
  if (!v || !f) {
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    return nullptr;
  }
  p.id = glCreateProgram();
  glAttachShader(p.id, v);
  glAttachShader(p.id, f);
  glLinkProgram(p.id);
  // Only marks the shaders for deletion; they live on as long as the program they are attached to.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetProgramInfoLog(p.id, sizeof(log), nullptr, log);
    fprintf(stderr, "gfx: generated program does not link: %s\n", log);
    glDeleteProgram(p.id);
    p.id = 0;
    return nullptr;
  }
  auto loc = [&](const char* name) { return glGetUniformLocation(p.id, name); };
  p.worldView = loc("uWorldView");
  p.proj = loc("uProj");
  p.viewport = loc("uViewport");
  p.texMat = loc("uTexMat");
  p.lightDiffuse = loc("uLightDiffuse");
  p.lightSpecular = loc("uLightSpecular");
  p.lightAmbient = loc("uLightAmbient");
  p.lightPos = loc("uLightPos");
  p.lightDir = loc("uLightDir");
  p.lightAtt = loc("uLightAtt");
  p.lightSpot = loc("uLightSpot");
  p.matDiffuse = loc("uMatDiffuse");
  p.matAmbient = loc("uMatAmbient");
  p.matSpecular = loc("uMatSpecular");
  p.matEmissive = loc("uMatEmissive");
  p.matPower = loc("uMatPower");
  p.globalAmbient = loc("uGlobalAmbient");
  p.fogParams = loc("uFogParams");
  p.tFactor = loc("uTFactor");
  p.alphaRef = loc("uAlphaRef");
  p.fogColor = loc("uFogColor");
  p.bump = loc("uBump");
  p.bumpL = loc("uBumpL");
  // glUniform1i writes to the program in use, so it has to be selected before the samplers are
  // assigned.
  glUseProgram(p.id);
  p.vertexShader = vertexShader;
  if (vertexShader) {
    // Ties the constant block to binding point 0, where the constant buffer sits. A shader that
    // reads no constants may have no such block.
    const GLuint block = glGetUniformBlockIndex(p.id, "zVsConstants");
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(p.id, block, 0);
  }
  for (int s = 0; s < 8; ++s) {
    char name[16];
    snprintf(name, sizeof(name), "uTex%d", s);
    p.tex[s] = loc(name);
    // Sampler N reads texture unit N for good, so a draw only has to bind textures to the units of
    // their stages.
    if (p.tex[s] >= 0) glUniform1i(p.tex[s], s);
  }
  return &p;
}

// Sends the state the shaders read, in full, for each draw; the program must be in use. Writes to
// uniforms a program lacks are ignored by GL, so tests guard only the groups that take work to
// prepare. rhw marks vertices that are already transformed and need no lights.
void GlDevice::SetUniforms(const Program& p, bool rhw) {
  const StateBlock& st = state_;
  const uint32_t* rs = st.rs;
  Matrix worldView;
  // Vectors are rows here, so world comes before view. The memory layout of such a matrix equals
  // GL's column order, which is why it is sent without transposing.
  MatrixMultiply(&worldView, &st.world, &st.view);
  glUniformMatrix4fv(p.worldView, 1, GL_FALSE, &worldView.m[0][0]);
  glUniformMatrix4fv(p.proj, 1, GL_FALSE, &st.projection.m[0][0]);
  glUniform4f(p.viewport, static_cast<float>(st.viewport.X), static_cast<float>(st.viewport.Y),
              static_cast<float>(st.viewport.Width), static_cast<float>(st.viewport.Height));
  // The eight stage matrices must lie one after another in the state block, as they go out in a
  // single call.
  if (p.texMat >= 0) glUniformMatrix4fv(p.texMat, 8, GL_FALSE, &st.texture[0].m[0][0]);
  if (!rhw && p.lightDiffuse >= 0) {
    float diffuse[8][4] = {}, specular[8][4] = {}, ambient[8][4] = {}, pos[8][4] = {}, dir[8][4] = {}, att[8][4] = {},
          spot[8][4] = {};
    // Counts filled slots: enabled lights are packed to the front, so lights 0 and 5 take slots 0
    // and 1. The unused slots stay zero. kMaxLights must not exceed the 8 slots of these arrays.
    int n = 0;
    for (uint32_t i = 0; i < kMaxLights; ++i) {
      if (!st.lightEnabled[i]) continue;
      const Light& l = st.lights[i];
      memcpy(diffuse[n], &l.Diffuse, 16);
      memcpy(specular[n], &l.Specular, 16);
      memcpy(ambient[n], &l.Ambient, 16);
      const float* v = &st.view.m[0][0];
      for (int c = 0; c < 3; ++c) {
        // Lighting is done in view space. The position is multiplied by the whole view matrix,
        // including the translation in its last row, while the direction is only rotated.
        pos[n][c] = l.Position.x * v[c] + l.Position.y * v[4 + c] + l.Position.z * v[8 + c] + v[12 + c];
        dir[n][c] = l.Direction.x * v[c] + l.Direction.y * v[4 + c] + l.Direction.z * v[8 + c];
      }
      // A light without a range is treated as reaching practically everywhere, instead of lighting
      // nothing.
      att[n][0] = l.Range > 0.0f ? l.Range : 1e30f;
      att[n][1] = l.Attenuation0;
      att[n][2] = l.Attenuation1;
      att[n][3] = l.Attenuation2;
      spot[n][0] = l.Falloff;
      // The angles span the whole cone, so half of each is what a direction is compared with.
      // Cosines let the shader compare dot products: a cone of 90 degrees gives cos 45, about
      // 0.707.
      spot[n][1] = std::cos(l.Theta * 0.5f);
      spot[n][2] = std::cos(l.Phi * 0.5f);
      spot[n][3] = static_cast<float>(l.Type);
      ++n;
    }
    glUniform4fv(p.lightDiffuse, 8, &diffuse[0][0]);
    glUniform4fv(p.lightSpecular, 8, &specular[0][0]);
    glUniform4fv(p.lightAmbient, 8, &ambient[0][0]);
    glUniform4fv(p.lightPos, 8, &pos[0][0]);
    glUniform4fv(p.lightDir, 8, &dir[0][0]);
    glUniform4fv(p.lightAtt, 8, &att[0][0]);
    glUniform4fv(p.lightSpot, 8, &spot[0][0]);
  }
  // Passing the address of r relies on the four components being consecutive floats.
  glUniform4fv(p.matDiffuse, 1, &st.material.Diffuse.r);
  glUniform4fv(p.matAmbient, 1, &st.material.Ambient.r);
  glUniform4fv(p.matSpecular, 1, &st.material.Specular.r);
  glUniform4fv(p.matEmissive, 1, &st.material.Emissive.r);
  glUniform1f(p.matPower, st.material.Power);
  float v4[4];
  argb_to_vec4(rs[RS_AMBIENT], v4);
  glUniform4fv(p.globalAmbient, 1, v4);
  glUniform4f(p.fogParams, bits_float(rs[RS_FOGSTART]), bits_float(rs[RS_FOGEND]), bits_float(rs[RS_FOGDENSITY]), 0.0f);
  argb_to_vec4(rs[RS_FOGCOLOR], v4);
  glUniform4fv(p.fogColor, 1, v4);
  argb_to_vec4(rs[RS_TEXTUREFACTOR], v4);
  glUniform4fv(p.tFactor, 1, v4);
  // Kept on the scale from 0 to 255, not divided down like the colours, so the shader must compare
  // on that scale.
  glUniform1f(p.alphaRef, static_cast<float>(rs[RS_ALPHAREF] & 0xFF));
  if (p.bump >= 0) {
    float bump[8][4], bumpL[8][4] = {};
    for (uint32_t s = 0; s < MAX_STAGES; ++s) {
      const uint32_t* t = st.tss[s];
      // The bump values are floats stored as bits, like the fog and point-size states.
      bump[s][0] = bits_float(t[TSS_BUMPENVMAT00]);
      bump[s][1] = bits_float(t[TSS_BUMPENVMAT01]);
      bump[s][2] = bits_float(t[TSS_BUMPENVMAT10]);
      bump[s][3] = bits_float(t[TSS_BUMPENVMAT11]);
      bumpL[s][0] = bits_float(t[TSS_BUMPENVLSCALE]);
      bumpL[s][1] = bits_float(t[TSS_BUMPENVLOFFSET]);
    }
    glUniform4fv(p.bump, 8, &bump[0][0]);
    glUniform4fv(p.bumpL, 8, &bumpL[0][0]);
  }
}

// Translates the render states into GL state before each draw and sets both branches of each
// switch, so nothing is carried over from the draw or clear before. Needs a render target, whose
// format decides about alpha writes.
void GlDevice::ApplyState(bool rhw) {
  const StateBlock& st = state_;
  const uint32_t* rs = st.rs;
  const Viewport& v = st.viewport;
  glViewport(static_cast<GLint>(v.X), static_cast<GLint>(v.Y), static_cast<GLsizei>(v.Width),
             static_cast<GLsizei>(v.Height));
  // Transformed vertices already carry their final depth, so the viewport's depth range must not
  // be applied to them a second time.
  if (rhw) glDepthRange(0.0, 1.0);
  else glDepthRange(v.MinZ, v.MaxZ);
  // Without a depth surface the test is off whatever the state says. GL writes no depth either
  // while the test is disabled.
  if (rs[RS_ZENABLE] != ZB_FALSE && depthStencil_) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(gl_compare(rs[RS_ZFUNC]));
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(rs[RS_ZWRITEENABLE] && depthStencil_ ? GL_TRUE : GL_FALSE);
  if (rs[RS_ALPHABLENDENABLE]) {
    glEnable(GL_BLEND);
    GLenum src = gl_blend(rs[RS_SRCBLEND]), dst = gl_blend(rs[RS_DESTBLEND]);
    // These two source modes name both factors, so they replace the destination factor too,
    // whatever the state holds for it.
    if (rs[RS_SRCBLEND] == BLEND_BOTHSRCALPHA) src = GL_SRC_ALPHA, dst = GL_ONE_MINUS_SRC_ALPHA;
    if (rs[RS_SRCBLEND] == BLEND_BOTHINVSRCALPHA) src = GL_ONE_MINUS_SRC_ALPHA, dst = GL_SRC_ALPHA;
    glBlendFunc(src, dst);
    static const GLenum kOps[6] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    // An operation outside the table falls back to entry 1, plain addition, instead of reading
    // past the end.
    glBlendEquation(kOps[rs[RS_BLENDOP] <= 5 ? rs[RS_BLENDOP] : 1]);
  } else {
    glDisable(GL_BLEND);
  }
  // The front face is the callers' clockwise one, so culling clockwise triangles means culling
  // GL's front.
  if (rs[RS_CULLMODE] == CULL_CW) {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
  } else if (rs[RS_CULLMODE] == CULL_CCW) {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
  } else {
    glDisable(GL_CULL_FACE);
  }
  glPolygonMode(GL_FRONT_AND_BACK, rs[RS_FILLMODE] == FILL_POINT ? GL_POINT
                                   : rs[RS_FILLMODE] == FILL_WIREFRAME ? GL_LINE
                                                                       : GL_FILL);
  // A depth format without stencil bits leaves the test off, even when the state asks for it.
  if (rs[RS_STENCILENABLE] && depthStencil_ && has_stencil(depthStencil_->format)) {
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(gl_compare(rs[RS_STENCILFUNC]), static_cast<GLint>(rs[RS_STENCILREF]), rs[RS_STENCILMASK]);
    glStencilOp(gl_stencil_op(rs[RS_STENCILFAIL]), gl_stencil_op(rs[RS_STENCILZFAIL]), gl_stencil_op(rs[RS_STENCILPASS]));
    glStencilMask(rs[RS_STENCILWRITEMASK]);
  } else {
    glDisable(GL_STENCIL_TEST);
  }
  const uint32_t m = rs[RS_COLORWRITEENABLE];
  // A target without alpha still has the channel in GL, where it must stay at 1 as DoClear left
  // it, so writes to it are masked. The other bits are 1 for red, 2 for green and 4 for blue.
  const bool alpha = renderTarget_->format == FMT_A8R8G8B8 || renderTarget_->format == FMT_A1R5G5B5;
  glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, alpha && (m & 8) != 0);
  if (rs[RS_DITHERENABLE]) glEnable(GL_DITHER);
  else glDisable(GL_DITHER);
  if (rs[RS_ZBIAS]) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    // A larger bias is meant to bring a surface nearer, and depth grows away from the viewer, so
    // the offset is negative: a bias of 2 gives -2 units.
    glPolygonOffset(0.0f, -static_cast<float>(rs[RS_ZBIAS]));
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  // Sizes below one pixel, including an unset 0, are drawn as one pixel.
  glPointSize(std::max(1.0f, bits_float(rs[RS_POINTSIZE])));
}

// Tells whether each input of the layout can be read up to and including lastVertex. A stream
// without a buffer or with stride 0 fails.
bool GlDevice::StreamsHold(const Layout& layout, uint32_t lastVertex, uint32_t) const {
  for (int i = 0; i < layout.count; ++i) {
    const Attribute& a = layout.attributes[i];
    const Stream& s = streams_[a.stream];
    if (!s.buffer || s.stride == 0) return false;
    // Where the last vertex's input ends, in 64 bits so that large indices cannot wrap. Vertex 2
    // at stride 24, with 12 bytes at offset 12, ends at 48 + 24 = 72; a buffer of 72 bytes just
    // holds it.
    const uint64_t end = static_cast<uint64_t>(lastVertex) * s.stride + a.offset + a.bytes;
    if (end > s.buffer->data.size()) return false;
  }
  return true;
}

// Carries out the four kinds of draw: vertices from streams or from the caller, each with or
// without indices. It first works out the layout and checks it, then prepares textures, program
// and state, then the vertex inputs, and draws last. The checks come before any upload, so a
// refused call leaves no half-changed textures or buffers. The target is then marked as newer than
// its memory copy.
Result GlDevice::DoDraw(PrimitiveType type, uint32_t startVertex, uint32_t vertexCount, const void* userVertices,
                        uint32_t userStride, const void* userIndices, Format indexFormat, uint32_t startIndex,
                        uint32_t indexCount, uint32_t minIndex, uint32_t vertexRange) {
  Current();
  if (!BindTarget()) return E_FAIL;
  // The vertex layout: a vertex format, or a declaration's inputs.
  Layout layout;
  const Declaration* declaration = nullptr;
  uint32_t fvf = 0;
  uint32_t translation = 0;  // index + 1 of a translated shader
  // An odd value is the handle of a created shader; an even one is a vertex format code itself.
  if (vertexShader_ & 1) {
    auto it = shaders_.find(vertexShader_);
    if (it == shaders_.end()) return ERR_INVALIDCALL;
    // A shader created without code only supplies a declaration, and the fixed-function pipeline
    // still does the work.
    if (!it->second.functionTokens.empty()) {
      if (it->second.backend == 0 || it->second.backend > translations_.size()) return ERR_INVALIDCALL;
      translation = it->second.backend;
    }
    declaration = &it->second.declaration;
    layout_from_declaration(*declaration, &layout);
  } else {
    fvf = vertexShader_;
    layout_from_fvf(fvf, &layout);
  }
  // The fixed-function pipeline needs a position first; a shader reads whatever its declaration gives.
  if (layout.count == 0 || (!translation && layout.attributes[0].location != VSDE_POSITION)) return ERR_INVALIDCALL;
  const bool user = userVertices != nullptr;
  if (user) {
    // Directly passed vertices come as a single array, so a declaration may read only stream 0 and
    // must fit within the given stride.
    if (declaration) {
      for (int i = 0; i < layout.count; ++i)
        if (layout.attributes[i].stream != 0 || layout.attributes[i].offset + layout.attributes[i].bytes > userStride)
          return ERR_INVALIDCALL;
    } else if (layout.fvfSize > userStride) {
      return ERR_INVALIDCALL;
    }
  }
  // An index count of 0 is what marks a draw without indices.
  const bool indexed = indexCount != 0;
  const uint32_t indexSize = indexFormat == FMT_INDEX32 ? 4 : 2;

  // Everything a draw reads must lie inside its buffers.
  if (!user) {
    uint32_t last = 0;
    if (indexed) {
      const uint8_t* p = indices_->data.data() + static_cast<size_t>(startIndex) * indexSize;
      uint32_t highest = 0;
      // Reads the indices to find the highest vertex touched, as the caller's own range is not
      // relied on. With indices up to 11 and a base vertex of 100, vertex 111 must still lie in
      // the buffers. The cost grows with the index count.
      for (uint32_t i = 0; i < indexCount; ++i) {
        const uint32_t index = indexSize == 4 ? reinterpret_cast<const uint32_t*>(p)[i] : reinterpret_cast<const uint16_t*>(p)[i];
        highest = std::max(highest, index);
      }
      last = highest + baseVertex_;
    } else {
      last = startVertex + vertexCount - 1;
    }
    if (!StreamsHold(layout, last, 0)) return ERR_INVALIDCALL;
  }

  // The textures of the stages the cascade reaches.
  bool bound[MAX_STAGES] = {};
  for (uint32_t s = 0; s < MAX_STAGES; ++s) {
    // The cascade ends at the first disabled stage; textures set beyond it are neither uploaded
    // nor bound.
    if (state_.tss[s][TSS_COLOROP] == TOP_DISABLE) break;
    MemTexture* t = textures_[s];
    if (!t) continue;
    // Making or refilling a texture binds it to the active unit: the stage's own.
    glActiveTexture(GL_TEXTURE0 + s);
    const GLuint name = TextureObject(t);
    // A texture GL cannot hold leaves the stage marked as having none, and the key below is built
    // accordingly.
    if (!name) continue;
    bound[s] = true;
    glBindTexture(GL_TEXTURE_2D, name);
    const uint32_t* tss = state_.tss[s];
    const GLuint smp = samplers_[s];
    // Sampler objects override the texture's own settings, so one texture can be used by two
    // stages with different filters.
    glBindSampler(s, smp);
    glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, gl_wrap(tss[TSS_ADDRESSU], info_.mirrorClampToEdge));
    glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, gl_wrap(tss[TSS_ADDRESSV], info_.mirrorClampToEdge));
    glSamplerParameteri(smp, GL_TEXTURE_WRAP_R, gl_wrap(tss[TSS_ADDRESSW], info_.mirrorClampToEdge));
    const bool magLinear = tss[TSS_MAGFILTER] >= TEXF_LINEAR;
    const bool minLinear = tss[TSS_MINFILTER] >= TEXF_LINEAR;
    // With a single level the mipmap filters are not used. If the state asks for no mipmapping,
    // the plain filters also keep to the first level.
    const bool mips = t->levels.size() > 1;
    GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
    if (mips && tss[TSS_MIPFILTER] == TEXF_POINT) minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mips && tss[TSS_MIPFILTER] >= TEXF_LINEAR) minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, minFilter);
    glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, bits_float(tss[TSS_MIPMAPLODBIAS]));
    glSamplerParameterf(smp, GL_TEXTURE_MIN_LOD, static_cast<float>(tss[TSS_MAXMIPLEVEL]));
    float border[4];
    argb_to_vec4(tss[TSS_BORDERCOLOR], border);
    glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
    // The limit is kept between 1 and what the hardware offers: a request of 0 gives 1, and 16 on
    // hardware limited to 8 gives 8. Other filters set it back to 1, as the sampler remembers its
    // last value.
    if (info_.anisotropy)
      glSamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                          (tss[TSS_MINFILTER] == TEXF_ANISOTROPIC || tss[TSS_MAGFILTER] == TEXF_ANISOTROPIC)
                              ? std::min(static_cast<float>(std::max(tss[TSS_MAXANISOTROPY], 1u)), info_.maxAnisotropy)
                              : 1.0f);
  }
  // Later texture calls outside a draw work on the active unit, so unit 0 is made active again.
  glActiveTexture(GL_TEXTURE0);

  FfKey key;
  // bound, not the list of set textures, tells the key which stages can sample.
  make_ff_key(&key, fvf, declaration, state_, bound);
  const Program* program = nullptr;
  // The fields reset here affect only the generated vertex shader, which is not used. Left as they
  // are, they would make a new program for each change of lighting or fog source although the
  // result is the same. Coordinates count as eight sets of four components, since a shader's
  // outputs are full vectors.
  if (translation) {
    // Only the pixel side of the key counts: the vertex side is the shader's.
    key.normal = key.diffuse = key.specular = 0;
    key.lighting = key.lightCount = 0;
    key.colorVertex = key.diffuseSource = key.specularSource = key.ambientSource = key.emissiveSource = 0;
    key.localViewer = key.normalize = 0;
    key.fogVertex = key.fogRange = 0;
    key.texSets = 8;
    for (int i = 0; i < 8; ++i) key.texSize[i] = 4;
    for (int s = 0; s < 8; ++s) key.stages[s].coordGen = 0;
    program = ProgramForShader(key, translation - 1);
  } else {
    program = ProgramFor(key);
  }
  if (!program) return E_FAIL;
  glUseProgram(program->id);
  // The constants belong to the device, not to the program, so the whole block is sent before each
  // such draw.
  if (program->vertexShader) {
    glBindBuffer(GL_UNIFORM_BUFFER, vsConstantBuffer_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(vsConstants_), vsConstants_);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, vsConstantBuffer_);
  }
  SetUniforms(*program, key.rhw != 0);
  ApplyState(key.rhw != 0);

  // Vertex inputs.
  glBindVertexArray(vao_);
  // Turns off inputs left over from the previous layout, whose buffers may be gone or too short. A
  // location without an array reads the constant value set below: white for diffuse, black for
  // specular.
  for (GLuint loc = 0; loc < 16; ++loc) glDisableVertexAttribArray(loc);
  glVertexAttrib4f(VSDE_DIFFUSE, 1.0f, 1.0f, 1.0f, 1.0f);
  glVertexAttrib4f(VSDE_SPECULAR, 0.0f, 0.0f, 0.0f, 0.0f);
  if (user) {
    // Indices count from the start of the caller's array, so everything up to the end of the range
    // is copied: with minIndex 4 and a range of 8, that is 12 vertices.
    const uint32_t vertices = indexed ? minIndex + vertexRange : vertexCount;
    glBindBuffer(GL_ARRAY_BUFFER, upVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(static_cast<size_t>(vertices) * userStride), userVertices,
                 GL_STREAM_DRAW);
  } else {
    // Brings the buffers up to date before any pointer is set, so that each has a GL name by then.
    for (uint32_t s = 0; s < kMaxStreams; ++s)
      if (streams_[s].buffer) {
        MemVertexBuffer* b = streams_[s].buffer;
        BufferObject(b, b->data, &b->dirtyLow, &b->dirtyHigh, GL_ARRAY_BUFFER);
      }
  }
  for (int i = 0; i < layout.count; ++i) {
    const Attribute& a = layout.attributes[i];
    uint32_t stride = userStride;
    if (!user) {
      // GL records the buffer bound at the time of the pointer call, so the right one must be
      // bound for each input. For direct vertices upVbo_ is still bound from above.
      glBindBuffer(GL_ARRAY_BUFFER, streams_[a.stream].buffer->glName);
      stride = streams_[a.stream].stride;
    }
    glEnableVertexAttribArray(a.location);
    if (a.type == GL_FLOAT || a.normalized || a.type == GL_UNSIGNED_BYTE || a.type == GL_SHORT)
      glVertexAttribPointer(a.location, a.size, a.type, a.normalized, static_cast<GLsizei>(stride),
                            reinterpret_cast<const void*>(static_cast<uintptr_t>(a.offset)));
  }

  const GLenum mode = gl_primitive(type);
  if (user && indexed) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, upIbo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(static_cast<size_t>(indexCount) * indexSize),
                 userIndices, GL_STREAM_DRAW);
    // The caller's indices were copied to the start of their buffer, so reading begins at offset
    // 0.
    glDrawElements(mode, static_cast<GLsizei>(indexCount), indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
  } else if (user) {
    glDrawArrays(mode, 0, static_cast<GLsizei>(vertexCount));
  } else if (indexed) {
    BufferObject(indices_, indices_->data, &indices_->dirtyLow, &indices_->dirtyHigh, GL_ELEMENT_ARRAY_BUFFER);
    // GL adds the base vertex to each index itself, so the index buffer stays unchanged. The start
    // is given in bytes: index 30 of 16-bit indices lies at byte 60.
    glDrawElementsBaseVertex(mode, static_cast<GLsizei>(indexCount), indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * indexSize),
                             static_cast<GLint>(baseVertex_));
  } else {
    glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
  }
  // Sampler bindings outlast the draw; without this they would override the settings of whatever
  // texture is next used on the unit.
  for (uint32_t s = 0; s < MAX_STAGES; ++s)
    if (bound[s]) glBindSampler(s, 0);
  // From here on a lock has to read the pixels back first, and TextureObject will not overwrite
  // them with the memory copy.
  renderTarget_->gpuNewer = true;
  return glGetError() == GL_NO_ERROR ? OK : E_FAIL;
}

}  // namespace

// Returns a driver holding one reference, which the caller gives back with Release, or null when
// offscreen drawing is not possible. A windowed driver is created without a test, as its context
// needs a window and is made only with the device.
Driver* create_gl_driver(bool offscreen) {
  if (offscreen) {
    // Without a context of that kind there is no adapter to speak of.
    GlContext* probe = create_offscreen_context();
    if (!probe) return nullptr;
    delete probe;
  }
  auto* d = new GlDriver(offscreen);
  g_liveDriver = d;
  return d;
}

// Reports the adapter's memory in bytes, or false when there is no driver or the amount is
// unknown. The count comes in KB and is capped, since 4 GB no longer fit in 32 bits: 8388608 KB
// gives 0xFFFFFFFF, while 2097152 KB gives 2147483648.
bool gl_video_memory(bool, uint32_t* bytes) {
  if (!g_liveDriver) return false;
  const uint32_t kb = g_liveDriver->VideoMemoryKB();
  if (kb == 0) return false;
  *bytes = kb > (0xFFFFFFFFu >> 10) ? 0xFFFFFFFFu : kb << 10;
  return true;
}

}  // namespace host::gfx::detail

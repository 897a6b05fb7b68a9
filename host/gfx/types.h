// The graphics device layer's data: results, formats, states, capability bits and the records that
// cross the device interface (host/gfx/device.h).
//
// Every number that data files, render-method programs or effect descriptions carry (formats, render
// and texture-stage states, blends, compare functions, primitive types, vertex-format bits, shader
// tokens) keeps the classic PC graphics values, so that such data can be handed to the device as it
// stands. The declarations are this layer's own.
#pragma once

#include <cstdint>

namespace host {
// Declared only: the records below hold pointers to it, so this header does not need its
// definition.
struct Window;
}

namespace host::gfx {

// ---------------------------------------------------------------------------------------------------
// Results: 0 success, negative failure.

using Result = int32_t;
constexpr Result OK = 0;
// These literals exceed the int32_t range, and the cast turns them negative: 0x80004005 becomes
// -2147467259. That sign is what failed() tests.
constexpr Result E_FAIL = static_cast<Result>(0x80004005u);
constexpr Result E_OUTOFMEMORY = static_cast<Result>(0x8007000Eu);
// The ERR_ codes share the upper half 0x8876 and carry their own number in the low 16 bits: 0x0868
// is 2152 and 0x0869 is 2153.
constexpr Result ERR_WRONGTEXTUREFORMAT = static_cast<Result>(0x88760818u);
constexpr Result ERR_UNSUPPORTEDCOLOROPERATION = static_cast<Result>(0x88760819u);
constexpr Result ERR_UNSUPPORTEDCOLORARG = static_cast<Result>(0x8876081Au);
constexpr Result ERR_UNSUPPORTEDALPHAOPERATION = static_cast<Result>(0x8876081Bu);
constexpr Result ERR_UNSUPPORTEDALPHAARG = static_cast<Result>(0x8876081Cu);
constexpr Result ERR_TOOMANYOPERATIONS = static_cast<Result>(0x8876081Du);
constexpr Result ERR_OUTOFVIDEOMEMORY = static_cast<Result>(0x8876017Cu);
constexpr Result ERR_NOTFOUND = static_cast<Result>(0x88760866u);
// Lost means wait, since a reset cannot succeed yet; ERR_DEVICENOTRESET means the device is back
// and Reset may be called.
constexpr Result ERR_DEVICELOST = static_cast<Result>(0x88760868u);
constexpr Result ERR_DEVICENOTRESET = static_cast<Result>(0x88760869u);
constexpr Result ERR_NOTAVAILABLE = static_cast<Result>(0x8876086Au);
constexpr Result ERR_INVALIDCALL = static_cast<Result>(0x8876086Cu);

// Tests the sign, not equality with OK, so a positive result would count as success.
inline bool failed(Result r) { return r < 0; }
inline bool succeeded(Result r) { return r >= 0; }

// ---------------------------------------------------------------------------------------------------
// Surface formats.

constexpr uint32_t fourcc(char a, char b, char c, char d) {
  // The first character lands in the low byte, so the code reads as text in little-endian memory:
  // DXT1 gives 0x31545844. Each character passes through uint8_t first, because a negative char
  // would otherwise spread its sign over the higher bytes.
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// Channel names run from the highest bits to the lowest: A8R8G8B8 has alpha in bits 24 to 31 and
// blue in bits 0 to 7, which little-endian memory holds as B, G, R, A. X marks bits that carry no
// data.
enum Format : uint32_t {
  FMT_UNKNOWN = 0,
  FMT_R8G8B8 = 20,
  FMT_A8R8G8B8 = 21,
  FMT_X8R8G8B8 = 22,
  FMT_R5G6B5 = 23,
  FMT_X1R5G5B5 = 24,
  FMT_A1R5G5B5 = 25,
  FMT_A4R4G4B4 = 26,
  FMT_R3G3B2 = 27,
  FMT_A8 = 28,
  FMT_A8R3G3B2 = 29,
  FMT_X4R4G4B4 = 30,
  FMT_A8P8 = 40,
  FMT_P8 = 41,
  FMT_L8 = 50,
  FMT_A8L8 = 51,
  FMT_A4L4 = 52,
  FMT_V8U8 = 60,
  FMT_L6V5U5 = 61,
  FMT_X8L8V8U8 = 62,
  FMT_Q8W8V8U8 = 63,
  FMT_V16U16 = 64,
  FMT_W11V11U10 = 65,
  // From here the codes are four characters packed into a large number, so a table indexed
  // directly by format cannot hold them.
  FMT_UYVY = fourcc('U', 'Y', 'V', 'Y'),
  FMT_YUY2 = fourcc('Y', 'U', 'Y', '2'),
  // Compressed formats store 4x4 blocks, 8 bytes each for DXT1 and 16 for the others. A DXT1 row
  // of blocks for 64 pixels takes 16 x 8 = 128 bytes.
  FMT_DXT1 = fourcc('D', 'X', 'T', '1'),
  // Same block layout as DXT3, but with colours already multiplied by alpha; DXT4 stands in the
  // same relation to DXT5.
  FMT_DXT2 = fourcc('D', 'X', 'T', '2'),
  FMT_DXT3 = fourcc('D', 'X', 'T', '3'),
  FMT_DXT4 = fourcc('D', 'X', 'T', '4'),
  FMT_DXT5 = fourcc('D', 'X', 'T', '5'),
  // Same depth precision as FMT_D16, but the CPU may lock it.
  FMT_D16_LOCKABLE = 70,
  FMT_D32 = 71,
  FMT_D15S1 = 73,
  FMT_D24S8 = 75,
  FMT_D16 = 80,
  FMT_D24X8 = 77,
  FMT_D24X4S4 = 79,
  // The last three describe buffer contents, not pixels. The index formats also give the element
  // size: 2 bytes or 4.
  FMT_VERTEXDATA = 100,
  FMT_INDEX16 = 101,
  FMT_INDEX32 = 102,
};

// ---------------------------------------------------------------------------------------------------
// Resources, pools, usage and locks.

enum ResourceType : uint32_t {
  RTYPE_SURFACE = 1,
  RTYPE_VOLUME = 2,
  RTYPE_TEXTURE = 3,
  RTYPE_VOLUMETEXTURE = 4,
  RTYPE_CUBETEXTURE = 5,
  RTYPE_VERTEXBUFFER = 6,
  RTYPE_INDEXBUFFER = 7,
};

// The pool decides what a device reset demands: default-pool resources must be released first,
// while managed ones are restored from a copy in system memory.
enum Pool : uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1, POOL_SYSTEMMEM = 2, POOL_SCRATCH = 3 };

// Flag sets are unnamed enums with a uint32_t base, so combining them with | yields a plain
// uint32_t that needs no cast when passed on.
enum : uint32_t {
  USAGE_RENDERTARGET = 0x1,
  USAGE_DEPTHSTENCIL = 0x2,
  USAGE_WRITEONLY = 0x8,
  USAGE_SOFTWAREPROCESSING = 0x10,
  USAGE_DONOTCLIP = 0x20,
  USAGE_POINTS = 0x40,
  USAGE_RTPATCHES = 0x80,
  USAGE_NPATCHES = 0x100,
  USAGE_DYNAMIC = 0x200,
};

// Discard gives up the buffer's old contents, so the whole of it must be written again.
// No-overwrite is the caller's promise to leave alone data that earlier draws may still be
// reading.
enum : uint32_t {
  LOCK_READONLY = 0x10,
  LOCK_NOSYSLOCK = 0x800,
  LOCK_NOOVERWRITE = 0x1000,
  LOCK_DISCARD = 0x2000,
  LOCK_NO_DIRTY_UPDATE = 0x8000,
};

enum DevType : uint32_t { DEVTYPE_HAL = 1, DEVTYPE_REF = 2, DEVTYPE_SW = 3 };

// Device creation: how vertices are processed.
enum : uint32_t {
  // The three vertex-processing flags are alternatives, of which a creation names one; the others
  // are options added to it.
  CREATE_FPU_PRESERVE = 0x2,
  CREATE_MULTITHREADED = 0x4,
  CREATE_PUREDEVICE = 0x10,
  CREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
  CREATE_HARDWARE_VERTEXPROCESSING = 0x40,
  CREATE_MIXED_VERTEXPROCESSING = 0x80,
};

enum SwapEffect : uint32_t { SWAPEFFECT_DISCARD = 1, SWAPEFFECT_FLIP = 2, SWAPEFFECT_COPY = 3, SWAPEFFECT_COPY_VSYNC = 4 };

// One bit for each interval, so that support can be reported as a mask in
// Caps::PresentationIntervals. The values are therefore not counts: three is 0x4 and four is 0x8.
enum : uint32_t {
  PRESENT_INTERVAL_DEFAULT = 0,
  PRESENT_INTERVAL_ONE = 0x1,
  PRESENT_INTERVAL_TWO = 0x2,
  PRESENT_INTERVAL_THREE = 0x4,
  PRESENT_INTERVAL_FOUR = 0x8,
  PRESENT_INTERVAL_IMMEDIATE = 0x80000000u,
};

enum : uint32_t { CLEAR_TARGET = 0x1, CLEAR_ZBUFFER = 0x2, CLEAR_STENCIL = 0x4 };

enum BackBufferType : uint32_t { BACKBUFFER_TYPE_MONO = 0 };

// GetAdapterIdentifier flags.
enum : uint32_t { ENUM_NO_WHQL_LEVEL = 0x2 };

// ---------------------------------------------------------------------------------------------------
// Drawing.

enum PrimitiveType : uint32_t {
  PT_POINTLIST = 1,
  PT_LINELIST = 2,
  PT_LINESTRIP = 3,
  PT_TRIANGLELIST = 4,
  PT_TRIANGLESTRIP = 5,
  PT_TRIANGLEFAN = 6,
};

// Primitives drawn from n vertices (or indices) of a type; 0 for an unknown type.
inline uint32_t primitive_count(uint32_t type, uint32_t n) {
  // Vertices that complete no primitive are dropped: 7 indices give 2 triangles as a list and 5 as
  // a strip or fan. The guards keep short input from wrapping below zero; a single vertex in a
  // strip would otherwise count as 4294967295 triangles.
  switch (type) {
    case PT_POINTLIST: return n;
    case PT_LINELIST: return n / 2;
    case PT_LINESTRIP: return n > 1 ? n - 1 : 0;
    case PT_TRIANGLELIST: return n / 3;
    case PT_TRIANGLESTRIP:
    case PT_TRIANGLEFAN: return n > 2 ? n - 2 : 0;
    default: return 0;
  }
}
// Vertices (or indices) that a number of primitives of a type uses; 0 for an unknown type.
inline uint32_t vertex_count(uint32_t type, uint32_t primitives) {
  // Gives the exact number needed, so 5 strip triangles take 7 vertices, and no primitives take
  // none, not the 2 that a strip would add. The products are 32-bit: a triangle list fits up to
  // 1431655765 primitives.
  switch (type) {
    case PT_POINTLIST: return primitives;
    case PT_LINELIST: return primitives * 2;
    case PT_LINESTRIP: return primitives ? primitives + 1 : 0;
    case PT_TRIANGLELIST: return primitives * 3;
    case PT_TRIANGLESTRIP:
    case PT_TRIANGLEFAN: return primitives ? primitives + 2 : 0;
    default: return 0;
  }
}

// Only the ends of the texture range are named: the matrix of stage i is TS_TEXTURE0 + i, up to 16
// + 7 = 23. For vertex blending, further world matrices follow TS_WORLD in the same way.
enum TransformState : uint32_t {
  TS_VIEW = 2,
  TS_PROJECTION = 3,
  TS_TEXTURE0 = 16,
  TS_TEXTURE7 = 23,
  TS_WORLD = 256,
};

// The numbers have gaps, so a loop over them also meets numbers that name no state. Each value
// travels as one 32-bit word, whatever its meaning.
enum RenderState : uint32_t {
  RS_ZENABLE = 7,
  RS_FILLMODE = 8,
  RS_SHADEMODE = 9,
  RS_LINEPATTERN = 10,
  RS_ZWRITEENABLE = 14,
  RS_ALPHATESTENABLE = 15,
  RS_LASTPIXEL = 16,
  RS_SRCBLEND = 19,
  RS_DESTBLEND = 20,
  RS_CULLMODE = 22,
  RS_ZFUNC = 23,
  RS_ALPHAREF = 24,
  RS_ALPHAFUNC = 25,
  RS_DITHERENABLE = 26,
  RS_ALPHABLENDENABLE = 27,
  RS_FOGENABLE = 28,
  RS_SPECULARENABLE = 29,
  RS_ZVISIBLE = 30,
  RS_FOGCOLOR = 34,
  RS_FOGTABLEMODE = 35,
  // Fog start, end and density, like the point sizes and scales, are floats passed by bit pattern,
  // not by conversion: 1.0 is sent as 0x3F800000.
  RS_FOGSTART = 36,
  RS_FOGEND = 37,
  RS_FOGDENSITY = 38,
  RS_EDGEANTIALIAS = 40,
  RS_ZBIAS = 47,
  RS_RANGEFOGENABLE = 48,
  RS_STENCILENABLE = 52,
  RS_STENCILFAIL = 53,
  RS_STENCILZFAIL = 54,
  RS_STENCILPASS = 55,
  RS_STENCILFUNC = 56,
  RS_STENCILREF = 57,
  RS_STENCILMASK = 58,
  RS_STENCILWRITEMASK = 59,
  RS_TEXTUREFACTOR = 60,
  // The states between the two named ends belong to the sets between them: set i is RS_WRAP0 + i.
  RS_WRAP0 = 128,
  RS_WRAP7 = 135,
  RS_CLIPPING = 136,
  RS_LIGHTING = 137,
  RS_AMBIENT = 139,
  RS_FOGVERTEXMODE = 140,
  RS_COLORVERTEX = 141,
  RS_LOCALVIEWER = 142,
  RS_NORMALIZENORMALS = 143,
  RS_DIFFUSEMATERIALSOURCE = 145,
  RS_SPECULARMATERIALSOURCE = 146,
  RS_AMBIENTMATERIALSOURCE = 147,
  RS_EMISSIVEMATERIALSOURCE = 148,
  RS_VERTEXBLEND = 151,
  RS_CLIPPLANEENABLE = 152,
  RS_SOFTWAREVERTEXPROCESSING = 153,
  RS_POINTSIZE = 154,
  RS_POINTSIZE_MIN = 155,
  RS_POINTSPRITEENABLE = 156,
  RS_POINTSCALEENABLE = 157,
  RS_POINTSCALE_A = 158,
  RS_POINTSCALE_B = 159,
  RS_POINTSCALE_C = 160,
  RS_MULTISAMPLEANTIALIAS = 161,
  RS_MULTISAMPLEMASK = 162,
  RS_PATCHEDGESTYLE = 163,
  RS_PATCHSEGMENTS = 164,
  RS_DEBUGMONITORTOKEN = 165,
  RS_POINTSIZE_MAX = 166,
  RS_INDEXEDVERTEXBLENDENABLE = 167,
  RS_COLORWRITEENABLE = 168,
  RS_TWEENFACTOR = 170,
  RS_BLENDOP = 171,
};
constexpr uint32_t RENDERSTATE_COUNT = 176;  // one past the highest state number

// Values of the render states.
enum : uint32_t { ZB_FALSE = 0, ZB_TRUE = 1, ZB_USEW = 2 };
enum : uint32_t { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum : uint32_t { SHADE_FLAT = 1, SHADE_GOURAUD = 2, SHADE_PHONG = 3 };
// Names the winding that is thrown away: CULL_CCW drops counter-clockwise triangles and keeps
// clockwise ones.
enum : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
// The incoming value stands on the left: CMP_LESS passes when it is below the stored or reference
// value. The value minus 1 is a mask of less 1, equal 2 and greater 4, so LESSEQUAL is 1 + 2 + 1 =
// 4 and NOTEQUAL is 1 + 4 + 1 = 6.
enum : uint32_t {
  CMP_NEVER = 1, CMP_LESS = 2, CMP_EQUAL = 3, CMP_LESSEQUAL = 4,
  CMP_GREATER = 5, CMP_NOTEQUAL = 6, CMP_GREATEREQUAL = 7, CMP_ALWAYS = 8,
};
// The two BOTH values are given as the source blend and settle the destination too:
// BLEND_BOTHSRCALPHA means source alpha with inverse source alpha, whatever RS_DESTBLEND holds.
enum : uint32_t {
  BLEND_ZERO = 1, BLEND_ONE = 2, BLEND_SRCCOLOR = 3, BLEND_INVSRCCOLOR = 4, BLEND_SRCALPHA = 5,
  BLEND_INVSRCALPHA = 6, BLEND_DESTALPHA = 7, BLEND_INVDESTALPHA = 8, BLEND_DESTCOLOR = 9,
  BLEND_INVDESTCOLOR = 10, BLEND_SRCALPHASAT = 11, BLEND_BOTHSRCALPHA = 12, BLEND_BOTHINVSRCALPHA = 13,
};
// Subtract takes destination from source and reverse subtract takes source from destination.
// Minimum and maximum compare the colours without applying the blend factors.
enum : uint32_t { BLENDOP_ADD = 1, BLENDOP_SUBTRACT = 2, BLENDOP_REVSUBTRACT = 3, BLENDOP_MIN = 4, BLENDOP_MAX = 5 };
enum : uint32_t { FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3 };
// The SAT forms stop at the limits, while plain INCR and DECR wrap: in 8 bits, incrementing 255
// leaves 255 with the first and gives 0 with the second.
enum : uint32_t {
  STENCILOP_KEEP = 1, STENCILOP_ZERO = 2, STENCILOP_REPLACE = 3, STENCILOP_INCRSAT = 4,
  STENCILOP_DECRSAT = 5, STENCILOP_INVERT = 6, STENCILOP_INCR = 7, STENCILOP_DECR = 8,
};
enum : uint32_t { MCS_MATERIAL = 0, MCS_COLOR1 = 1, MCS_COLOR2 = 2 };
enum : uint32_t { PATCHEDGE_DISCRETE = 0, PATCHEDGE_CONTINUOUS = 1 };
// Red is the lowest bit here, unlike in the A8R8G8B8 pixel, where blue is lowest. A mask of 0x7
// writes colour and leaves alpha alone.
enum : uint32_t {
  COLORWRITEENABLE_RED = 0x1, COLORWRITEENABLE_GREEN = 0x2, COLORWRITEENABLE_BLUE = 0x4, COLORWRITEENABLE_ALPHA = 0x8,
};

// One number space holds both the combiner settings and the sampling settings of a stage. The bump
// matrix, the luminance scale and offset and the mipmap bias are floats passed by bit pattern.
enum TextureStageState : uint32_t {
  TSS_COLOROP = 1,
  TSS_COLORARG1 = 2,
  TSS_COLORARG2 = 3,
  TSS_ALPHAOP = 4,
  TSS_ALPHAARG1 = 5,
  TSS_ALPHAARG2 = 6,
  TSS_BUMPENVMAT00 = 7,
  TSS_BUMPENVMAT01 = 8,
  TSS_BUMPENVMAT10 = 9,
  TSS_BUMPENVMAT11 = 10,
  TSS_TEXCOORDINDEX = 11,
  TSS_ADDRESSU = 13,
  TSS_ADDRESSV = 14,
  TSS_BORDERCOLOR = 15,
  TSS_MAGFILTER = 16,
  TSS_MINFILTER = 17,
  TSS_MIPFILTER = 18,
  TSS_MIPMAPLODBIAS = 19,
  TSS_MAXMIPLEVEL = 20,
  TSS_MAXANISOTROPY = 21,
  TSS_BUMPENVLSCALE = 22,
  TSS_BUMPENVLOFFSET = 23,
  TSS_TEXTURETRANSFORMFLAGS = 24,
  TSS_ADDRESSW = 25,
  // The third operand, used by operations with three inputs such as TOP_MULTIPLYADD and TOP_LERP.
  TSS_COLORARG0 = 26,
  TSS_ALPHAARG0 = 27,
  TSS_RESULTARG = 28,
};
// An array of this size can be indexed by state number directly; entries 0 and 12 then stay
// unused, as no state has these numbers.
constexpr uint32_t TSS_COUNT = 29;  // one past the highest state number
// Valid stage numbers are therefore 0 to 7.
constexpr uint32_t MAX_STAGES = 8;

// The stages form a chain, and the first one whose colour operation is TOP_DISABLE ends it. The 2X
// and 4X forms scale the result, and the signed additions subtract one half first.
enum : uint32_t {
  TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TOP_SELECTARG2 = 3, TOP_MODULATE = 4, TOP_MODULATE2X = 5,
  TOP_MODULATE4X = 6, TOP_ADD = 7, TOP_ADDSIGNED = 8, TOP_ADDSIGNED2X = 9, TOP_SUBTRACT = 10,
  TOP_ADDSMOOTH = 11, TOP_BLENDDIFFUSEALPHA = 12, TOP_BLENDTEXTUREALPHA = 13, TOP_BLENDFACTORALPHA = 14,
  TOP_BLENDTEXTUREALPHAPM = 15, TOP_BLENDCURRENTALPHA = 16, TOP_PREMODULATE = 17,
  TOP_MODULATEALPHA_ADDCOLOR = 18, TOP_MODULATECOLOR_ADDALPHA = 19, TOP_MODULATEINVALPHA_ADDCOLOR = 20,
  TOP_MODULATEINVCOLOR_ADDALPHA = 21, TOP_BUMPENVMAP = 22, TOP_BUMPENVMAPLUMINANCE = 23,
  TOP_DOTPRODUCT3 = 24, TOP_MULTIPLYADD = 25, TOP_LERP = 26,
};
// Texture-stage arguments: a source in the low bits and two modifiers.
enum : uint32_t {
  // The source is a number, read with TA_SELECTMASK, while the modifiers are bits: 0x12 is one
  // minus the texture colour, and 0x32 is one minus the texture's alpha in all channels.
  TA_SELECTMASK = 0xF, TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3, TA_SPECULAR = 4,
  TA_TEMP = 5, TA_COMPLEMENT = 0x10, TA_ALPHAREPLICATE = 0x20,
};
enum : uint32_t {
  TADDRESS_WRAP = 1, TADDRESS_MIRROR = 2, TADDRESS_CLAMP = 3, TADDRESS_BORDER = 4, TADDRESS_MIRRORONCE = 5,
};
// TEXF_NONE is meant for the mip filter, where it switches mipmapping off.
enum : uint32_t {
  TEXF_NONE = 0, TEXF_POINT = 1, TEXF_LINEAR = 2, TEXF_ANISOTROPIC = 3, TEXF_FLATCUBIC = 4, TEXF_GAUSSIANCUBIC = 5,
};
// Texture-coordinate index: the coordinate set in the low bits, generation in the upper half.
enum : uint32_t {
  // Both parts share one word and have to be masked apart: 0x20001 generates coordinates from the
  // camera-space position and still names set 1 in its low half.
  TSS_TCI_PASSTHRU = 0x00000,
  TSS_TCI_CAMERASPACENORMAL = 0x10000,
  TSS_TCI_CAMERASPACEPOSITION = 0x20000,
  TSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000,
};
enum : uint32_t {
  // A count with an optional flag: 259 is TTFF_COUNT3 | TTFF_PROJECTED, three coordinates of which
  // the last divides the others.
  TTFF_DISABLE = 0, TTFF_COUNT1 = 1, TTFF_COUNT2 = 2, TTFF_COUNT3 = 3, TTFF_COUNT4 = 4, TTFF_PROJECTED = 256,
};

// ---------------------------------------------------------------------------------------------------
// Vertex formats: the position kind, the other parts present and the texture sets.

enum : uint32_t {
  // The position kind is a number in bits 1 to 3, not a set of flags. Compare it after masking:
  // FVF_XYZB1, 0x006, contains the bits of both FVF_XYZ and FVF_XYZRHW.
  FVF_RESERVED0 = 0x001,
  FVF_POSITION_MASK = 0x00E,
  FVF_XYZ = 0x002,
  FVF_XYZRHW = 0x004,
  FVF_XYZB1 = 0x006,
  FVF_XYZB2 = 0x008,
  FVF_XYZB3 = 0x00A,
  FVF_XYZB4 = 0x00C,
  FVF_XYZB5 = 0x00E,
  FVF_NORMAL = 0x010,
  FVF_PSIZE = 0x020,
  FVF_DIFFUSE = 0x040,
  FVF_SPECULAR = 0x080,
  // The number of texture sets is (fvf & 0xF00) >> 8, a count and not one bit for each set.
  FVF_TEXCOUNT_MASK = 0xF00,
  FVF_TEXCOUNT_SHIFT = 8,
  // The last blend weight is then four byte-sized matrix indices instead of a float.
  FVF_LASTBETA_UBYTE4 = 0x1000,
};
// fvf_tex(2) is 0x200. The argument is not masked, so anything above 15 would run into
// FVF_LASTBETA_UBYTE4.
constexpr uint32_t fvf_tex(uint32_t n) { return n << FVF_TEXCOUNT_SHIFT; }
// Size code of texture set i: 0 two floats (the default), 1 three, 2 four, 3 one.
constexpr uint32_t fvf_texcoordsize(uint32_t code, uint32_t set) { return code << (set * 2 + 16); }

// Vertex-shader declaration tokens: a kind in the top three bits.
enum : uint32_t {
  // Read the kind with token >> 29; the value 6 is not assigned here.
  VSD_TOKEN_NOP = 0,
  VSD_TOKEN_STREAM = 1,
  VSD_TOKEN_STREAMDATA = 2,
  VSD_TOKEN_TESSELLATOR = 3,
  VSD_TOKEN_CONSTMEM = 4,
  VSD_TOKEN_EXT = 5,
  VSD_TOKEN_END = 7,
};
// The type also fixes how far the stream advances: FLOAT1 to FLOAT4 take 4 x (value + 1) bytes,
// COLOR, UBYTE4 and SHORT2 take 4, and SHORT4 takes 8.
enum : uint32_t {
  VSDT_FLOAT1 = 0, VSDT_FLOAT2 = 1, VSDT_FLOAT3 = 2, VSDT_FLOAT4 = 3, VSDT_COLOR = 4, VSDT_UBYTE4 = 5,
  VSDT_SHORT2 = 6, VSDT_SHORT4 = 7,
};
// The input registers a declaration maps to the fixed-function pipeline.
enum : uint32_t {
  // Texture set i is register VSDE_TEXCOORD0 + i, so set 7 is 14.
  VSDE_POSITION = 0, VSDE_BLENDWEIGHT = 1, VSDE_BLENDINDICES = 2, VSDE_NORMAL = 3, VSDE_PSIZE = 4,
  VSDE_DIFFUSE = 5, VSDE_SPECULAR = 6, VSDE_TEXCOORD0 = 7, VSDE_TEXCOORD7 = 14,
};
// All bits set, so its top three bits read as 7, the same as VSD_TOKEN_END.
constexpr uint32_t VSD_END = 0xFFFFFFFFu;
// The kind constants have an unsigned base, so shifting even kind 4 to bit 31 is well defined.
// None of these builders masks its arguments; each must fit its field.
constexpr uint32_t vsd_stream(uint32_t stream) { return VSD_TOKEN_STREAM << 29 | stream; }
// Type in bits 16 and up, register in the low bits: vsd_reg(VSDE_POSITION, VSDT_FLOAT3) is
// 0x40020000.
constexpr uint32_t vsd_reg(uint32_t reg, uint32_t type) { return VSD_TOKEN_STREAMDATA << 29 | type << 16 | reg; }
// Shares its kind with vsd_reg, and bit 28 tells them apart. The distance is in 4-byte units:
// skipping 8 bytes is vsd_skip(2), or 0x50020000.
constexpr uint32_t vsd_skip(uint32_t dwords) { return VSD_TOKEN_STREAMDATA << 29 | 0x10000000u | dwords << 16; }
// The count is in registers of four floats, and count x 4 data words follow the token; a reader
// has to step over them, as they are not tokens. The count has bits 25 to 28, so one token loads
// at most 15 registers.
constexpr uint32_t vsd_const(uint32_t address, uint32_t count) { return VSD_TOKEN_CONSTMEM << 29 | count << 25 | address; }

// Shader function tokens: the version word opens, the end word closes.
constexpr uint32_t vs_version(uint32_t major, uint32_t minor) { return 0xFFFE0000u | major << 8 | minor; }
constexpr uint32_t ps_version(uint32_t major, uint32_t minor) { return 0xFFFF0000u | major << 8 | minor; }
constexpr uint32_t SHADER_END = 0x0000FFFFu;

// ---------------------------------------------------------------------------------------------------
// Lights and materials.

enum LightType : uint32_t { LIGHT_POINT = 1, LIGHT_SPOT = 2, LIGHT_DIRECTIONAL = 3 };

struct ColorValue {
  float r, g, b, a;
};
struct Vector3 {
  float x, y, z;
};
struct Vector4 {
  float x, y, z, w;
};
// A 4x4 matrix with row vectors: a point transforms as p x M.
struct Matrix {
  // Indexed as row, then column. With row vectors the translation sits in the last row, m[3][0] to
  // m[3][2], and in a product A x B the transform A applies first.
  float m[4][4];
};

struct Material {
  ColorValue Diffuse, Ambient, Specular, Emissive;
  float Power;
};

struct Light {
  uint32_t Type;  // LightType
  ColorValue Diffuse, Specular, Ambient;
  Vector3 Position, Direction;
  // The attenuation factors divide the light by A0 + A1 x d + A2 x d x d: with 1, 0.5 and 0, a
  // point at distance 2 receives half. Theta and Phi are the full inner and outer angles of a spot
  // cone, in radians.
  float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

// ---------------------------------------------------------------------------------------------------
// Records.

struct Rect {
  // Right and bottom are exclusive, so the width is right - left: {8, 4, 12, 8} covers 4x4 pixels.
  int32_t left, top, right, bottom;
};
struct Point {
  int32_t x, y;
};

struct Viewport {
  uint32_t X, Y, Width, Height;
  // The range that depth is mapped to after projection, normally 0 to 1.
  float MinZ, MaxZ;
};

struct DisplayMode {
  uint32_t Width, Height, RefreshRate;
  // The type is written in full because the member has the same name, which hides the type in the
  // rest of the struct.
  host::gfx::Format Format;
};

struct AdapterIdentifier {
  char Driver[512];
  char Description[512];
  uint64_t DriverVersion;
  uint32_t VendorId, DeviceId, SubSysId, Revision;
  uint8_t DeviceIdentifier[16];
  uint32_t WHQLLevel;
};

struct PresentParameters {
  uint32_t BackBufferWidth, BackBufferHeight;
  Format BackBufferFormat;
  uint32_t BackBufferCount;
  uint32_t MultiSampleType;
  // Stored as a plain number: inside this struct the name now means the member, not the enum.
  uint32_t SwapEffect;  // SwapEffect
  host::Window* DeviceWindow;
  // A four-byte truth value, not a bool, so the record keeps a fixed layout; the same holds for
  // EnableAutoDepthStencil.
  int32_t Windowed;
  int32_t EnableAutoDepthStencil;
  Format AutoDepthStencilFormat;
  uint32_t Flags;
  uint32_t FullScreen_RefreshRateInHz;
  uint32_t FullScreen_PresentationInterval;
};

struct CreationParameters {
  uint32_t AdapterOrdinal;
  uint32_t DeviceType;  // DevType
  host::Window* FocusWindow;
  uint32_t BehaviorFlags;
};

struct LockedRect {
  // Bytes from one row to the next, which may be more than the width times the pixel size. Step
  // rows with it; for the DXT formats a step is one row of 4x4 blocks.
  int32_t Pitch;
  void* pBits;
};

struct SurfaceDesc {
  host::gfx::Format Format;
  uint32_t Type;  // ResourceType
  uint32_t Usage;
  uint32_t Pool;
  uint32_t Size;
  uint32_t MultiSampleType;
  uint32_t Width, Height;
};

struct BufferDesc {
  host::gfx::Format Format;  // FMT_VERTEXDATA, FMT_INDEX16 or FMT_INDEX32
  uint32_t Type;  // RTYPE_VERTEXBUFFER or RTYPE_INDEXBUFFER
  uint32_t Usage;
  uint32_t Pool;
  uint32_t Size;
  uint32_t FVF;  // vertex buffers only
};

struct GammaRamp {
  // Entries use the full 16-bit range. A ramp that changes nothing has i x 257 at index i, so that
  // 255 maps to 65535.
  uint16_t red[256], green[256], blue[256];
};

struct PaletteEntry {
  uint8_t peRed, peGreen, peBlue, peFlags;
};

// ---------------------------------------------------------------------------------------------------
// Capabilities.

struct Caps {
  uint32_t DeviceType;
  uint32_t AdapterOrdinal;
  // A member may share the struct's name only while the struct declares no constructor, so adding
  // one here would not compile.
  uint32_t Caps, Caps2, Caps3;
  uint32_t PresentationIntervals;
  uint32_t CursorCaps;
  uint32_t DevCaps;
  uint32_t PrimitiveMiscCaps;
  uint32_t RasterCaps;
  uint32_t ZCmpCaps;
  uint32_t SrcBlendCaps, DestBlendCaps;
  uint32_t AlphaCmpCaps;
  uint32_t ShadeCaps;
  uint32_t TextureCaps;
  uint32_t TextureFilterCaps, CubeTextureFilterCaps, VolumeTextureFilterCaps;
  uint32_t TextureAddressCaps, VolumeTextureAddressCaps;
  uint32_t LineCaps;
  uint32_t MaxTextureWidth, MaxTextureHeight, MaxVolumeExtent;
  uint32_t MaxTextureRepeat, MaxTextureAspectRatio, MaxAnisotropy;
  float MaxVertexW;
  float GuardBandLeft, GuardBandTop, GuardBandRight, GuardBandBottom;
  float ExtentsAdjust;
  uint32_t StencilCaps;
  uint32_t FVFCaps;
  uint32_t TextureOpCaps;
  uint32_t MaxTextureBlendStages, MaxSimultaneousTextures;
  uint32_t VertexProcessingCaps;
  uint32_t MaxActiveLights, MaxUserClipPlanes;
  uint32_t MaxVertexBlendMatrices, MaxVertexBlendMatrixIndex;
  float MaxPointSize;
  uint32_t MaxPrimitiveCount, MaxVertexIndex;
  uint32_t MaxStreams, MaxStreamStride;
  // Both version fields use the layout of vs_version and ps_version, so the kind bits take part in
  // a comparison; 0 stands for no support.
  uint32_t VertexShaderVersion;
  uint32_t MaxVertexShaderConst;
  uint32_t PixelShaderVersion;
  float MaxPixelShaderValue;
};

enum : uint32_t {
  DEVCAPS_EXECUTESYSTEMMEMORY = 0x10,
  DEVCAPS_TLVERTEXSYSTEMMEMORY = 0x40,
  DEVCAPS_TEXTURESYSTEMMEMORY = 0x100,
  DEVCAPS_DRAWPRIMTLVERTEX = 0x400,
  DEVCAPS_CANRENDERAFTERFLIP = 0x800,
  DEVCAPS_DRAWPRIMITIVES2 = 0x2000,
  DEVCAPS_DRAWPRIMITIVES2EX = 0x8000,
  DEVCAPS_HWTRANSFORMANDLIGHT = 0x10000,
  DEVCAPS_HWRASTERIZATION = 0x80000,
  DEVCAPS_PUREDEVICE = 0x100000,
};
// The three cull bits follow the CULL_ values as 1 << (value + 3): CULL_NONE, 1, is 0x10 and
// CULL_CCW, 3, is 0x40.
enum : uint32_t {
  PMISCCAPS_MASKZ = 0x2,
  PMISCCAPS_CULLNONE = 0x10,
  PMISCCAPS_CULLCW = 0x20,
  PMISCCAPS_CULLCCW = 0x40,
  PMISCCAPS_COLORWRITEENABLE = 0x80,
  PMISCCAPS_TSSARGTEMP = 0x400,
  PMISCCAPS_BLENDOP = 0x800,
};
enum : uint32_t {
  PRASTERCAPS_DITHER = 0x1,
  PRASTERCAPS_ZTEST = 0x10,
  PRASTERCAPS_FOGVERTEX = 0x80,
  PRASTERCAPS_FOGTABLE = 0x100,
  PRASTERCAPS_MIPMAPLODBIAS = 0x2000,
  PRASTERCAPS_ZBIAS = 0x4000,
  PRASTERCAPS_FOGRANGE = 0x10000,
  PRASTERCAPS_ANISOTROPY = 0x20000,
  PRASTERCAPS_WBUFFER = 0x40000,
  PRASTERCAPS_WFOG = 0x100000,
  PRASTERCAPS_ZFOG = 0x200000,
  PRASTERCAPS_COLORPERSPECTIVE = 0x400000,
};
enum : uint32_t {
  PSHADECAPS_COLORGOURAUDRGB = 0x8,
  PSHADECAPS_SPECULARGOURAUDRGB = 0x200,
  PSHADECAPS_ALPHAGOURAUDBLEND = 0x4000,
  PSHADECAPS_FOGGOURAUD = 0x80000,
};
enum : uint32_t {
  PTEXTURECAPS_PERSPECTIVE = 0x1,
  // Set when texture sizes must be powers of two, so this bit reports a limit and not an ability.
  PTEXTURECAPS_POW2 = 0x2,
  PTEXTURECAPS_ALPHA = 0x4,
  PTEXTURECAPS_ALPHAPALETTE = 0x80,
  PTEXTURECAPS_PROJECTED = 0x400,
  PTEXTURECAPS_MIPMAP = 0x4000,
};
// Three groups starting at bits 8, 16 and 24 for the min, mip and mag filters. Within a group,
// filter value v is bit v - 1: linear, 2, is 0x200, 0x20000 or 0x2000000.
enum : uint32_t {
  PTFILTERCAPS_MINFPOINT = 0x100,
  PTFILTERCAPS_MINFLINEAR = 0x200,
  PTFILTERCAPS_MINFANISOTROPIC = 0x400,
  PTFILTERCAPS_MIPFPOINT = 0x10000,
  PTFILTERCAPS_MIPFLINEAR = 0x20000,
  PTFILTERCAPS_MAGFPOINT = 0x1000000,
  PTFILTERCAPS_MAGFLINEAR = 0x2000000,
  PTFILTERCAPS_MAGFANISOTROPIC = 0x4000000,
};
// cap_bit matches the TADDRESS_ values only from 1 to 4. TADDRESS_MIRRORONCE is 5, which would
// give 0x10, the independent-UV bit; its own bit is 0x20.
enum : uint32_t {
  PTADDRESSCAPS_WRAP = 0x1,
  PTADDRESSCAPS_MIRROR = 0x2,
  PTADDRESSCAPS_CLAMP = 0x4,
  PTADDRESSCAPS_BORDER = 0x8,
  PTADDRESSCAPS_INDEPENDENTUV = 0x10,
  PTADDRESSCAPS_MIRRORONCE = 0x20,
};
// Here cap_bit fits throughout: STENCILOP_KEEP, 1, gives 0x1 and STENCILOP_DECR, 8, gives 0x80.
enum : uint32_t {
  STENCILCAPS_KEEP = 0x1, STENCILCAPS_ZERO = 0x2, STENCILCAPS_REPLACE = 0x4, STENCILCAPS_INCRSAT = 0x8,
  STENCILCAPS_DECRSAT = 0x10, STENCILCAPS_INVERT = 0x20, STENCILCAPS_INCR = 0x40, STENCILCAPS_DECR = 0x80,
};
enum : uint32_t {
  VTXPCAPS_TEXGEN = 0x1,
  VTXPCAPS_MATERIALSOURCE7 = 0x2,
  VTXPCAPS_DIRECTIONALLIGHTS = 0x8,
  VTXPCAPS_POSITIONALLIGHTS = 0x10,
  VTXPCAPS_LOCALVIEWER = 0x20,
};
// The low half is a number, the count of texture-coordinate sets, and has to be masked out before
// use; the other value is a flag.
enum : uint32_t { FVFCAPS_TEXCOORDCOUNTMASK = 0xFFFF, FVFCAPS_DONOTSTRIPELEMENTS = 0x80000 };
// The compare-function caps hold bit 1 << (value - 1) for each CMP_ value, the blend caps for each
// BLEND_ value and the texture-operation caps for each TOP_ value.
constexpr uint32_t cap_bit(uint32_t value) { return value >= 1 && value <= 32 ? 1u << (value - 1) : 0; }

}  // namespace host::gfx

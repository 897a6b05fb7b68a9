// The render-state record, its cache and its statement texts.
#include "qvgl/render/geoprim_state.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/gfx/device.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/display.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/live_objects.h"
#include "qvgl/render/le.h"
#include "qvgl/render/statements.h"
#include "qvgl/render/system.h"
#include "qvgl/render/tar.h"

using namespace host::gfx;

// The fields sit where the 32-bit record has them.
struct GeoPrimStateLayout {
  // SetField and FromImage address the record by these same offsets, so moving a field means
  // changing its assertion and its case in SetField together.
  static_assert(offsetof(GeoPrimState, mPrimitiveType) == 0);
  static_assert(offsetof(GeoPrimState, mShading) == 4);
  static_assert(offsetof(GeoPrimState, mCullEnable) == 8);
  static_assert(offsetof(GeoPrimState, mCullDirection) == 12);
  static_assert(offsetof(GeoPrimState, mDepthTestMethod) == 16);
  static_assert(offsetof(GeoPrimState, mAlphaBlendMode) == 20);
  static_assert(offsetof(GeoPrimState, mAlphaTestEnable) == 24);
  static_assert(offsetof(GeoPrimState, mAlphaCompareValue) == 28);
  static_assert(offsetof(GeoPrimState, mAlphaTestMethod) == 32);
  static_assert(offsetof(GeoPrimState, mTextureEnable) == 36);
  static_assert(offsetof(GeoPrimState, mTransparencyMethod) == 40);
  static_assert(offsetof(GeoPrimState, mFillMode) == 44);
  static_assert(offsetof(GeoPrimState, mBlendOperation) == 48);
  static_assert(offsetof(GeoPrimState, mSourceBlend) == 52);
  static_assert(offsetof(GeoPrimState, mDestinationBlend) == 56);
  static_assert(offsetof(GeoPrimState, mPatchSegments) == 60);
  static_assert(offsetof(GeoPrimState, mZWrite) == 64);
  // kImageSize also bounds IsFieldOffset and the loop of FromImage; a new field needs a case in
  // SetField as well, or its word is refused there.
  static_assert(sizeof(GeoPrimState) == GeoPrimState::kImageSize);
};

namespace {

// What the device was last given; -1 unset (the z-write entry is g_zWriteCache, -2 unset).
struct Cache {
  // The entries hold the record's own numbers, not the device's: cullDirection keeps 0 or 1 where
  // the device is sent CULL_CW or CULL_CCW.
  int32_t shading, cullEnable, cullDirection, depthTest, blendMode, sourceBlend, destinationBlend;
  int32_t alphaTestEnable, alphaReference, alphaTest, transparency, fillMode, blendOperation;
  int32_t patchSegments;  // the integer part; 1 unset
};
constexpr Cache kUnset = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1};
Cache g_cache = kUnset;

// Without a device the value is dropped, though Apply has already noted it in g_cache. ResetCache
// has to run before a new device can count on receiving every state.
void setState(RenderState state, uint32_t value) {
  if (g_d3dDevice) g_d3dDevice->SetRenderState(state, value);
}

// Render states travel as 32-bit words, so a float state is passed as its bit pattern: 1.0f goes
// out as 0x3F800000, not as 1.
uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The integer part of a float that may be anything; out-of-range values and NaN saturate.
int32_t integerPart(float f) {
  // Only NaN differs from itself; it gives 0. The range checks below would let it through to the
  // cast, which is undefined for it.
  if (!(f == f)) return 0;
  // 2147483520 is the largest float below 2^31, so the cast at the end only sees values that fit
  // in 32 bits.
  if (f >= 2147483520.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

// Text without leading digits gives 0, and whatever follows the digits is ignored: "128abc" gives
// 128. The clamps matter where long has 64 bits; with a 32-bit long, strtol saturates by itself.
// The text must not be null.
int32_t decimalInteger(const char* text) {
  errno = 0;
  const long v = std::strtol(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// False as well while there is no valid device information, so a text read that early loses its
// blend operation statement.
bool deviceHasBlendOperation() {
  const DeviceInfo* info = QVGL::GetLastDeviceInfo();
  return info && info->valid && (info->caps.PrimitiveMiscCaps & PMISCCAPS_BLENDOP);
}

struct ValueName {
  const char* name;
  int32_t value;
};
// The prefix picks the group and the full name is then compared within it, so names keep their
// prefix in the tables.
struct ValueGroup {
  const char* prefix;
  const ValueName* names;
  size_t count;
};

// 1 to 6 are Direct3D's primitive types. The kinds it has no type for are known names with the
// value -1, so they parse without an error report.
constexpr ValueName kPrimitiveTypes[] = {
    {"QVGL::PT_POINTLIST", 1},  {"QVGL::PT_LINELIST", 2},     {"QVGL::PT_LINESTRIP", 3},
    {"QVGL::PT_TRIANGLELIST", 4}, {"QVGL::PT_TRIANGLESTRIP", 5}, {"QVGL::PT_TRIANGLEFAN", 6},
    {"QVGL::PT_LINELOOP", -1},  {"QVGL::PT_QUADLIST", -1},    {"QVGL::PT_QUADSTRIP", -1},
    {"QVGL::PT_POLYGON", -1},   {"QVGL::PT_SPRITE", -1}};
// These are the record's own numbers; Apply turns them into a shade mode and a specular switch.
constexpr ValueName kShadings[] = {{"QVGL::S_FLAT", 0}, {"QVGL::S_GOURAUD", 1}, {"QVGL::S_SPECULAR", 2}};
// 0 to 5 are the rows of kModes in SetAlphaBlendMode. ABM_CUSTOM has no row there: it leaves the
// factors to SetAlphaBlend.
constexpr ValueName kBlendModes[] = {{"QVGL::ABM_OFF", 0},       {"QVGL::ABM_BLEND", 1},    {"QVGL::ABM_ADD", 2},
                                     {"QVGL::ABM_ATTENUATE", 3}, {"QVGL::ABM_MODULATE", 4}, {"QVGL::ABM_SUBTRACT", 5},
                                     {"QVGL::ABM_CUSTOM", 6}};
// Direct3D's comparison functions by number, as are the depth tests below; Apply sends both
// without conversion, so the values must not be renumbered.
constexpr ValueName kAlphaTests[] = {{"QVGL::ATM_NEVER", 1},   {"QVGL::ATM_LESS", 2},     {"QVGL::ATM_EQUAL", 3},
                                     {"QVGL::ATM_LEQUAL", 4},  {"QVGL::ATM_GREATER", 5},  {"QVGL::ATM_NOTEQUAL", 6},
                                     {"QVGL::ATM_GEQUAL", 7},  {"QVGL::ATM_ALWAYS", 8}};
constexpr ValueName kDepthTests[] = {{"QVGL::DTM_NEVER", 1},   {"QVGL::DTM_LESS", 2},     {"QVGL::DTM_EQUAL", 3},
                                     {"QVGL::DTM_LEQUAL", 4},  {"QVGL::DTM_GREATER", 5},  {"QVGL::DTM_NOTEQUAL", 6},
                                     {"QVGL::DTM_GEQUAL", 7},  {"QVGL::DTM_ALWAYS", 8}};
// 0 and 1 double as the off and on of alpha blending in Apply, which sends nothing for 2.
constexpr ValueName kTransparencies[] = {{"QVGL::TM_OPAQUE", 0}, {"QVGL::TM_ALPHA", 1}, {"QVGL::TM_CHROMAKEY", 2}};
constexpr ValueName kCoordTypes[] = {{"QVGL::TCT_STQ", 0}, {"QVGL::TCT_UV", 1}};
constexpr ValueName kCullDirections[] = {{"QVGL::CD_CLOCKWISE", 2}, {"QVGL::CD_COUNTERCLOCKWISE", 3}};
constexpr ValueName kDepthBuffers[] = {{"QVGL::DBT_NONE", 0}, {"QVGL::DBT_Z", 1}, {"QVGL::DBT_W", 2}};

// The count comes from the size of the array itself, so table has to name an array and not a
// pointer.
#define GROUP(prefix, table) {prefix, table, sizeof(table) / sizeof(table[0])}
// No prefix here is the beginning of another, so the order of the groups does not matter; lookUp
// stops at the first prefix that fits.
constexpr ValueGroup kGroups[] = {
    GROUP("QVGL::PT_", kPrimitiveTypes), GROUP("QVGL::S_", kShadings),          GROUP("QVGL::ABM_", kBlendModes),
    GROUP("QVGL::ATM_", kAlphaTests),    GROUP("QVGL::DTM_", kDepthTests),      GROUP("QVGL::TM_", kTransparencies),
    GROUP("QVGL::TCT_", kCoordTypes),    GROUP("QVGL::CD_", kCullDirections),   GROUP("QVGL::DBT_", kDepthBuffers),
};

constexpr ValueName kFillModes[] = {{"QVGL::PCFM_POINT", 1}, {"QVGL::PCFM_WIREFRAME", 2}, {"QVGL::PCFM_SOLID", 3}};
// 0 and 1 are what Apply expects in mCullDirection. The CD_ names above carry Direct3D's cull
// numbers 2 and 3 instead, so the two tables cannot stand in for each other.
constexpr ValueName kPcCullDirections[] = {{"QVGL::PCCD_CW", 0}, {"QVGL::PCCD_CCW", 1}};
constexpr ValueName kBlendOperations[] = {{"QVGL::PCBO_ADD", 1}, {"QVGL::PCBO_SUBTRACT", 2},
                                          {"QVGL::PCBO_REVSUBTRACT", 3}, {"QVGL::PCBO_MIN", 4},
                                          {"QVGL::PCBO_MAX", 5}};
// Direct3D's blend factors by number, sent as they are; the rows of kModes use the same numbers.
constexpr ValueName kBlendFactors[] = {
    {"QVGL::PCBF_ZERO", 1},         {"QVGL::PCBF_ONE", 2},          {"QVGL::PCBF_SRCCOLOR", 3},
    {"QVGL::PCBF_INVSRCCOLOR", 4},  {"QVGL::PCBF_SRCALPHA", 5},     {"QVGL::PCBF_INVSRCALPHA", 6},
    {"QVGL::PCBF_DESTALPHA", 7},    {"QVGL::PCBF_INVDESTALPHA", 8}, {"QVGL::PCBF_DESTCOLOR", 9},
    {"QVGL::PCBF_INVDESTCOLOR", 10}, {"QVGL::PCBF_SRCALPHASAT", 11}, {"QVGL::PCBF_BOTHSRCALPHA", 12},
    {"QVGL::PCBF_BOTHINVSRCALPHA", 13}};
constexpr ValueGroup kPcGroups[] = {GROUP("QVGL::PCFM_", kFillModes), GROUP("QVGL::PCCD_", kPcCullDirections),
                                    GROUP("QVGL::PCBO_", kBlendOperations), GROUP("QVGL::PCBF_", kBlendFactors)};
#undef GROUP

// Leaves *value alone when it returns false. A result of true may still carry -1, as for
// QVGL::PT_QUADLIST.
bool lookUp(const ValueGroup* groups, size_t groupCount, const char* text, int32_t* value) {
  if (!text) return false;
  for (size_t g = 0; g < groupCount; ++g) {
    const ValueGroup& group = groups[g];
    if (std::strncmp(text, group.prefix, std::strlen(group.prefix)) != 0) continue;
    for (size_t i = 0; i < group.count; ++i)
      if (std::strcmp(text, group.names[i].name) == 0) {
        *value = group.names[i].value;
        return true;
      }
    // The prefix has settled the group, so an unknown name in it fails without trying the others.
    return false;
  }
  return false;
}

}  // namespace

// --- Setters ------------------------------------------------------------------------------------------

bool GeoPrimState::SetPrimitiveType(int32_t type) {
  // Like the other setters, this only stores the number, unchecked; the device hears of it at the
  // next Apply.
  mPrimitiveType = type;
  return true;
}
bool GeoPrimState::SetShading(int32_t mode) {
  mShading = mode;
  return true;
}
bool GeoPrimState::SetCullEnable(int32_t on) {
  // Only the low byte is kept, so 256 would read as off.
  mCullEnable = static_cast<uint8_t>(on);
  return true;
}
bool GeoPrimState::SetDepthTestMethod(int32_t function) {
  mDepthTestMethod = function;
  return true;
}
bool GeoPrimState::SetAlphaBlendMode(int32_t mode) {
  // Source factor, destination factor and operation per mode. Mode 1 gives 5, 6, 1: source alpha,
  // inverse source alpha, add. Mode 5 gives 2, 2, 3: one, one, reverse subtract, which takes the
  // source from the destination.
  static constexpr int32_t kModes[6][3] = {{2, 1, 1}, {5, 6, 1}, {5, 2, 1}, {5, 1, 1}, {9, 1, 1}, {2, 2, 3}};
  // The mode is stored before the range check, so QVGL::ABM_CUSTOM (6) is kept while the factors
  // and the operation stay as they were; false says that no row was applied.
  mAlphaBlendMode = mode;
  if (mode < 0 || mode > 5) return false;
  mSourceBlend = kModes[mode][0];
  mDestinationBlend = kModes[mode][1];
  // The operation is replaced too: in a statement text, a blend operation set before the mode is
  // lost, one set after it stays.
  mBlendOperation = kModes[mode][2];
  return true;
}
bool GeoPrimState::SetAlphaTestEnable(int32_t on) {
  mAlphaTestEnable = static_cast<uint8_t>(on);
  return true;
}
bool GeoPrimState::SetAlphaCompareValue(int32_t value) {
  mAlphaCompareValue = value;
  return true;
}
bool GeoPrimState::SetAlphaTestMethod(int32_t function) {
  mAlphaTestMethod = function;
  return true;
}
bool GeoPrimState::SetTextureEnable(int32_t on) {
  mTextureEnable = static_cast<uint8_t>(on);
  return true;
}
bool GeoPrimState::SetTransparencyMethod(int32_t method) {
  mTransparencyMethod = method;
  return true;
}
bool GeoPrimState::SetCullDirection(int32_t direction) {
  mCullDirection = direction;
  return true;
}
bool GeoPrimState::SetAlphaBlend(int32_t source, int32_t destination, int32_t operation) {
  // mAlphaBlendMode stays as it was; that does no harm to the result, as Apply sends the factors
  // and not the mode.
  mSourceBlend = source;
  mDestinationBlend = destination;
  mBlendOperation = operation;
  return true;
}
bool GeoPrimState::SetZWritesEnable(int32_t on) {
  // The signed cast keeps -1, which tells Apply to use the display's own z-write setting.
  mZWrite = static_cast<int8_t>(on);
  return true;
}
bool GeoPrimState::SetFillMode(int32_t mode) {
  mFillMode = mode;
  return true;
}
bool GeoPrimState::SetBlendOperation(int32_t operation) {
  mBlendOperation = operation;
  return true;
}
bool GeoPrimState::SetPatchSegments(float segments) {
  mPatchSegments = segments;
  return true;
}
// The record has no field for a coordinate type, so the value is dropped and false returned.
bool GeoPrimState::SetTextureCoordType(int32_t) { return false; }

bool GeoPrimState::GetAlphaCompareValue(int32_t* value) const {
  if (value) *value = mAlphaCompareValue;
  return true;
}
bool GeoPrimState::GetTransparencyMethod(int32_t* method) const {
  if (method) *method = mTransparencyMethod;
  return true;
}

// --- Fields by offset ---------------------------------------------------------------------------------

bool GeoPrimState::IsFieldOffset(uint32_t offset) { return offset % 4 == 0 && offset < kImageSize; }

// Stores the raw word without the setters' side effects: writing offset 20 changes the blend mode
// but not the factors at 52 and 56, which come as words of their own.
bool GeoPrimState::SetField(uint32_t offset, uint32_t value) {
  if (!IsFieldOffset(offset)) return false;
  const auto v = static_cast<int32_t>(value);
  switch (offset) {
    case 0: mPrimitiveType = v; break;
    case 4: mShading = v; break;
    // The flag is one byte at the start of a four-byte slot; the upper three bytes of the word are
    // dropped.
    case 8: mCullEnable = static_cast<uint8_t>(value); break;
    case 12: mCullDirection = v; break;
    case 16: mDepthTestMethod = v; break;
    case 20: mAlphaBlendMode = v; break;
    case 24: mAlphaTestEnable = static_cast<uint8_t>(value); break;
    case 28: mAlphaCompareValue = v; break;
    case 32: mAlphaTestMethod = v; break;
    case 36: mTextureEnable = static_cast<uint8_t>(value); break;
    case 40: mTransparencyMethod = v; break;
    case 44: mFillMode = v; break;
    case 48: mBlendOperation = v; break;
    case 52: mSourceBlend = v; break;
    case 56: mDestinationBlend = v; break;
    // The word is the float's bit pattern: 0x3F800000 becomes 1.0, with no conversion from
    // integer.
    case 60: std::memcpy(&mPatchSegments, &value, 4); break;
    case 64: mZWrite = v; break;
    default: return false;
  }
  return true;
}

// The image must hold kImageSize bytes. Since SetField writes each word to its own field, the
// order of the words has no effect on the result.
GeoPrimState GeoPrimState::FromImage(const void* image) {
  GeoPrimState s;
  const auto* b = static_cast<const uint8_t*>(image);
  for (uint32_t offset = 0; offset < kImageSize; offset += 4) s.SetField(offset, QVGL::rd32(b + offset));
  return s;
}

// --- The cache ----------------------------------------------------------------------------------------

void GeoPrimState::ResetCache() {
  // Both caches have to be cleared together, or Apply would skip states that the device no longer
  // holds.
  g_cache = kUnset;
  // -2 and not -1, because -1 is a real value of mZWrite: with -1 as the unset mark, a record
  // asking for the display's setting would be skipped after a reset.
  g_zWriteCache = -2;
}

// Sends only the states that differ from what was last sent, noting each in the cache first. A
// state changed on the device by another path must be followed by a reset or a cache update, or
// the comparison here goes wrong.
bool GeoPrimState::Apply() const {
  g_currentPrimitiveType = static_cast<uint32_t>(mPrimitiveType);
  // Not cached: each Apply of a record without textures unbinds all the stages again.
  if (!mTextureEnable)
    for (uint32_t stage = 0; stage < TAR::kStages; ++stage) TAR::UnbindStage(stage);

  // g_zWriteCache is shared with the display. For -1 this code does not write it, but leaves that
  // to the display's setter.
  if (mZWrite != g_zWriteCache) {
    if (mZWrite == -1) {
      // The display sets its own value again (and the cache with it).
      if (PCDisplay* display = QVGL::GetCurrentDisplay()) display->SetZWriteEnable(display->GetZWriteEnable());
    } else {
      g_zWriteCache = mZWrite;
      setState(RS_ZWRITEENABLE, static_cast<uint32_t>(mZWrite));
    }
  }
  // The cache keeps the integer part, but the device gets the full float. 3.0 is sent once and
  // then matches; 2.5 is cached as 2, does not match, and is sent at each Apply.
  if (static_cast<float>(g_cache.patchSegments) != mPatchSegments) {
    g_cache.patchSegments = integerPart(mPatchSegments);
    setState(RS_PATCHSEGMENTS, floatBits(mPatchSegments));
    setState(RS_PATCHEDGESTYLE, PATCHEDGE_DISCRETE);
  }
  if (mFillMode != g_cache.fillMode) {
    g_cache.fillMode = mFillMode;
    setState(RS_FILLMODE, static_cast<uint32_t>(mFillMode));
  }
  if (mBlendOperation != g_cache.blendOperation) {
    g_cache.blendOperation = mBlendOperation;
    setState(RS_BLENDOP, static_cast<uint32_t>(mBlendOperation));
  }
  // One device state covers both fields, so a change in either one sends it again.
  if (mCullEnable != g_cache.cullEnable || mCullDirection != g_cache.cullDirection) {
    g_cache.cullEnable = mCullEnable;
    g_cache.cullDirection = mCullDirection;
    // Culling off wins over the direction. With culling on, 0 and 1 choose the side and another
    // direction leaves the device's mode unchanged.
    if (!mCullEnable) setState(RS_CULLMODE, CULL_NONE);
    else if (mCullDirection == 0) setState(RS_CULLMODE, CULL_CW);
    else if (mCullDirection == 1) setState(RS_CULLMODE, CULL_CCW);
  }
  if (mShading != g_cache.shading) {
    g_cache.shading = mShading;
    if (mShading >= 0 && mShading <= 2) {
      // Specular is Gouraud shading plus the specular switch, so both states are sent: going from
      // 2 to 1 changes only the switch.
      setState(RS_SHADEMODE, mShading == 0 ? SHADE_FLAT : SHADE_GOURAUD);
      setState(RS_SPECULARENABLE, mShading == 2 ? 1u : 0u);
    }
  }
  if (mDepthTestMethod != g_cache.depthTest) {
    g_cache.depthTest = mDepthTestMethod;
    setState(RS_ZFUNC, static_cast<uint32_t>(mDepthTestMethod));
  }
  // A change of the mode alone sends the same two factors again. The operation has its own entry
  // above and is not sent here.
  if (mAlphaBlendMode != g_cache.blendMode || mSourceBlend != g_cache.sourceBlend ||
      mDestinationBlend != g_cache.destinationBlend) {
    g_cache.blendMode = mAlphaBlendMode;
    g_cache.sourceBlend = mSourceBlend;
    g_cache.destinationBlend = mDestinationBlend;
    setState(RS_SRCBLEND, static_cast<uint32_t>(mSourceBlend));
    setState(RS_DESTBLEND, static_cast<uint32_t>(mDestinationBlend));
  }
  if (mAlphaTestEnable != g_cache.alphaTestEnable) {
    g_cache.alphaTestEnable = mAlphaTestEnable;
    setState(RS_ALPHATESTENABLE, mAlphaTestEnable);
  }
  if (mAlphaCompareValue != g_cache.alphaReference) {
    g_cache.alphaReference = mAlphaCompareValue;
    setState(RS_ALPHAREF, static_cast<uint32_t>(mAlphaCompareValue));
  }
  if (mAlphaTestMethod != g_cache.alphaTest) {
    g_cache.alphaTest = mAlphaTestMethod;
    setState(RS_ALPHAFUNC, static_cast<uint32_t>(mAlphaTestMethod));
  }
  if (mTransparencyMethod != g_cache.transparency) {
    g_cache.transparency = mTransparencyMethod;
    // This is the switch for blending: with method 0 the factors above are set on the device but
    // have no effect.
    if (mTransparencyMethod == 0 || mTransparencyMethod == 1)
      setState(RS_ALPHABLENDENABLE, static_cast<uint32_t>(mTransparencyMethod));
  }
  return true;
}

// --- Statement texts ----------------------------------------------------------------------------------

int32_t GeoPrimState::ParseValueName(const char* text) {
  // An unknown or null name is reported and gives 0, which is also the value of names such as
  // QVGL::S_FLAT, so the caller cannot tell the two apart.
  int32_t value = 0;
  if (lookUp(kGroups, sizeof(kGroups) / sizeof(kGroups[0]), text, &value)) return value;
  QVGL::ReportError(0, "INTERNAL ERROR: Invalid GeoPrimState function parameter '%s'\n", text ? text : "");
  return 0;
}

int32_t GeoPrimState::ParsePCValueName(const char* text) {
  // Searches only the PCEXTOBJ names; a name from kGroups, such as QVGL::CD_CLOCKWISE, is reported
  // as invalid here and gives 0.
  int32_t value = 0;
  if (lookUp(kPcGroups, sizeof(kPcGroups) / sizeof(kPcGroups[0]), text, &value)) return value;
  QVGL::ReportError(0, "INTERNAL ERROR: Invalid GeoPrimState value %s\n", text ? text : "");
  return 0;
}

// Only the exact lower-case word counts: "TRUE", "1" and null all give 0.
int32_t GeoPrimState::ParseBool(const char* text) { return text && std::strcmp(text, "true") == 0 ? 1 : 0; }

// The lower-case prefix is required: "0x1F" gives 31, while "1F" and "0X1F" give 0. Larger numbers
// saturate at 0xFFFFFFFF.
uint32_t GeoPrimState::ParseHex(const char* text) {
  if (!text || text[0] != '0' || text[1] != 'x') return 0;
  errno = 0;
  const unsigned long v = std::strtoul(text + 2, nullptr, 16);
  return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

// A statement with an unknown name or another number of arguments is passed over without a report.
// The setters' results are ignored, so SetAlphaBlendMode with ABM_CUSTOM still stores its mode.
void GeoPrimState::ApplyStatement(GeoPrimState* state, const TextStatement& s) {
  if (!state || s.argumentCount != 1) return;
  const char* a = s.arguments[0];
  if (s.Is("SetPrimitiveType", 1)) state->SetPrimitiveType(ParseValueName(a));
  else if (s.Is("SetShading", 1)) state->SetShading(ParseValueName(a));
  else if (s.Is("SetCullEnable", 1)) state->SetCullEnable(ParseBool(a));
  else if (s.Is("SetTextureEnable", 1)) state->SetTextureEnable(ParseBool(a));
  else if (s.Is("SetTextureCoordType", 1)) state->SetTextureCoordType(ParseValueName(a));
  else if (s.Is("SetDepthTestMethod", 1)) state->SetDepthTestMethod(ParseValueName(a));
  else if (s.Is("SetTransparencyMethod", 1)) state->SetTransparencyMethod(ParseValueName(a));
  else if (s.Is("SetChromaColour", 1)) ParseHex(a);  // no chroma keying on this platform
  else if (s.Is("SetAlphaBlendMode", 1)) state->SetAlphaBlendMode(ParseValueName(a));
  else if (s.Is("SetAlphaTestEnable", 1)) state->SetAlphaTestEnable(ParseBool(a));
  else if (s.Is("SetAlphaCompareValue", 1)) state->SetAlphaCompareValue(decimalInteger(a));
  else if (s.Is("SetAlphaTestMethod", 1)) state->SetAlphaTestMethod(ParseValueName(a));
}

// The loader is not used. Both outputs are set before anything can fail, so they are valid even
// when null is returned; *extra is 0 in every case.
GeoPrimState* GeoPrimState::CreateFromText(const char* text, DynamicLoader*, uint32_t* extra, bool* needsRelease) {
  if (needsRelease) *needsRelease = false;
  if (extra) *extra = 0;
  StatementList list;
  list.Parse(text);
  GeoPrimState* state = QVGL::New<GeoPrimState>(nullptr);
  if (!state) return nullptr;
  // Statements take effect in text order, so of two that set the same field the later one wins.
  for (uint32_t i = 0; i < list.Count(); ++i) {
    const TextStatement& s = list.At(i);
    if (std::strcmp(s.name, "UID") == 0) {
      // The UID's value is not kept; the caller only learns that the text has one.
      if (needsRelease) *needsRelease = true;
    } else if (std::strncmp(s.name, "PCEXTOBJ", 8) != 0) {
      // Plain statements take their names from kGroups, the PCEXTOBJ ones below from kPcGroups.
      ApplyStatement(state, s);
    } else if (s.Is("PCEXTOBJ_SetCullDirection", 1)) {
      state->SetCullDirection(ParsePCValueName(s.arguments[0]));
    } else if (s.Is("PCEXTOBJ_SetFillMode", 1)) {
      state->SetFillMode(ParsePCValueName(s.arguments[0]));
    } else if (s.Is("PCEXTOBJ_SetBlendOperation", 1)) {
      // Without the capability the argument is not even parsed, and the record keeps the operation
      // it had.
      if (deviceHasBlendOperation()) state->SetBlendOperation(ParsePCValueName(s.arguments[0]));
    } else if (s.Is("PCEXTOBJ_SetAlphaBlend", 3)) {
      state->SetAlphaBlend(ParsePCValueName(s.arguments[0]), ParsePCValueName(s.arguments[1]),
                           ParsePCValueName(s.arguments[2]));
    } else if (s.Is("PCEXTOBJ_SetNumPatchSegments", 1)) {
      // The fraction is kept, and text that is not a number gives 0.
      state->SetPatchSegments(std::strtof(s.arguments[0], nullptr));
    } else if (s.Is("PCEXTOBJ_SetZWritesEnable", 1)) {
      // ParseBool yields 0 or 1, so this statement cannot ask for the display's own setting (-1).
      state->SetZWritesEnable(ParseBool(s.arguments[0]));
    }
  }
  QVGL::AddLiveObjects(QVGL::LiveKind::GeoPrimState, state, 1, sizeof(GeoPrimState));
  return state;
}

void GeoPrimState::Free(GeoPrimState* record) {
  // Taken off the live list that CreateFromText put it on before the memory goes, so the list does
  // not keep the address of a freed record.
  QVGL::RemoveLiveObjects(record);
  QVGL::Delete(record);
}

// Textures made from shapes, shared through the shape, bound through per-stage caches.
#include "qvgl/render/tar.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/gfx/formats.h"
#include "host/gfx/helpers.h"
#include "platform/shape/shape.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/display.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/live_objects.h"
#include "qvgl/render/le.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/statements.h"
#include "qvgl/render/symbols.h"
#include "qvgl/render/system.h"

using namespace host::gfx;

namespace {

constexpr uint32_t kSharedRoom = 4 + 56;  // the tag and the record a texture-header chunk must hold
constexpr int kMaxTextCount = 64;

// What each stage was last given; -1 unset.
struct StageCache {
  // Held without a reference and compared by address only. A texture must leave the cache before
  // it is freed, or a new one at the same address would pass for already bound.
  BaseTexture* texture;
  int64_t addressU, addressV, addressW, anisotropy, filter, mipFilter;
  uint32_t lodBias;
  bool lodBiasSet;
};
StageCache g_stages[TAR::kStages];
// Only counts up: the numbers of ended records are not taken up again.
int32_t g_paletteCounter = 0;

// One node for each texture made by CreateScreenTexture, so that these can be released and made
// again around a device reset. The TAR's destructor unlinks and frees its node.
struct ScreenEntry {
  TAR* tar;
  uint32_t flags;  // 1 the texture, 2 a depth surface
  ScreenEntry* next;
};
ScreenEntry* g_screens = nullptr;

// Every shared record, by slot; a shape keeps slot + 1.
TARShared** g_records = nullptr;
uint32_t g_recordCapacity = 0;

using QVGL::rd16;
using QVGL::rd32;
using QVGL::wr32;

uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Takes the first empty slot and grows the table when there is none: 64, 128, 256 and so on. Slots
// are indexes, so handles kept in shapes stay good when the table moves. The record comes back
// zeroed, with palette -1 and no references; the caller counts its own. Null when either
// allocation fails.
TARShared* newRecord() {
  uint32_t slot = 0;
  while (slot < g_recordCapacity && g_records[slot]) ++slot;
  if (slot == g_recordCapacity) {
    const uint32_t capacity = g_recordCapacity ? g_recordCapacity * 2 : 64;
    auto* table = static_cast<TARShared**>(QVGL::Alloc(sizeof(TARShared*) * capacity, "TAR shared records"));
    if (!table) return nullptr;
    std::memset(table, 0, sizeof(TARShared*) * capacity);
    if (g_recordCapacity) std::memcpy(table, g_records, sizeof(TARShared*) * g_recordCapacity);
    // The old table goes only after its pointers are copied, and with its old size. The slot still
    // equals the old capacity, which is the first empty place in the new table.
    QVGL::Free(g_records, sizeof(TARShared*) * g_recordCapacity);
    g_records = table;
    g_recordCapacity = capacity;
  }
  auto* r = static_cast<TARShared*>(QVGL::Alloc(sizeof(TARShared), "TARShared"));
  if (!r) return nullptr;
  std::memset(r, 0, sizeof(TARShared));
  r->palette = -1;
  r->slot = slot;
  g_records[slot] = r;
  return r;
}

// Emptying the slot makes a handle left behind in a shape find nothing. With the last record the
// table goes too, and capacity 0 then fails each old handle in the range test of findSharedRecord.
void freeRecord(TARShared* r) {
  g_records[r->slot] = nullptr;
  QVGL::Free(r, sizeof(TARShared));
  bool any = false;
  for (uint32_t i = 0; i < g_recordCapacity && !any; ++i) any = g_records[i] != nullptr;
  if (!any) {
    QVGL::Free(g_records, sizeof(TARShared*) * g_recordCapacity);
    g_records = nullptr;
    g_recordCapacity = 0;
  }
}

// The device lets go of a texture on every stage that holds it, before it goes.
void forgetTexture(BaseTexture* texture) {
  if (!texture) return;
  for (uint32_t s = 0; s < TAR::kStages; ++s)
    if (g_stages[s].texture == texture) TAR::UnbindStage(s);
}

void releaseDeviceObjects(TARShared* r) {
  // The stages let go while the texture is still alive. The pointers are nulled at the end,
  // because RestoreScreenTextures makes only what is null.
  forgetTexture(r->texture);
  if (r->texture) r->texture->Release();
  if (r->depthSurface) r->depthSurface->Release();
  r->texture = nullptr;
  r->depthSurface = nullptr;
}

// The shared record a shape keeps in its texture-header chunk, or a private one.
TARShared* findSharedRecord(SHAPE* shape) {
  // The attachment's 16-byte record header lies just before it, with the size at offset 4; a size
  // of 0 counts as 64. Below 60 bytes the tag and record do not fit, and the shape is treated as
  // having no chunk: each TAR of it then gets a record of its own.
  uint8_t* area = SHAPE_findattachment(shape);
  if (area) {
    const uint16_t size = rd16(area - 16 + 4);
    if ((size ? size : 64u) < kSharedRoom) area = nullptr;
  }
  if (!area) {
    TARShared* r = newRecord();
    if (r) r->flags = TARShared::kLibraryAllocated;
    return r;
  }
  // First use of the chunk: clearing the bytes behind the tag makes the handle read below 0, which
  // means none.
  if (std::memcmp(area, "USED", 4) != 0) {
    std::memcpy(area, "USED", 4);
    std::memset(area + 4, 0, 56);
  }
  // A handle is slot + 1, so slot 0 is kept as 1. It can be left over from an ended record, so it
  // counts only when it is within the table, its slot is filled and that record names this very
  // shape. Otherwise a new record is made and the handle overwritten.
  const uint32_t handle = rd32(area + 4);
  if (handle && handle <= g_recordCapacity && g_records[handle - 1] && g_records[handle - 1]->shape == shape)
    return g_records[handle - 1];
  TARShared* r = newRecord();
  if (!r) return nullptr;
  r->shape = shape;
  wr32(area + 4, r->slot + 1);
  return r;
}

const uint8_t* findPaletteChunk(const SHAPE* shape) {
  // The chunk is returned in place, from its header on. Records keep this pointer and
  // ReloadPalette reads it again, so the shape's memory must last as long as they do.
  for (const SHAPE* r = SHAPE_next(shape); r; r = SHAPE_next(r))
    if (SHAPE_type(r) == '*') return reinterpret_cast<const uint8_t*>(r);
  return nullptr;
}

// 256 entries from B, G, R, A into the device's order (red, green, blue, flags).
void uploadPalette(int32_t number, const uint8_t* chunk) {
  if (!g_d3dDevice || !chunk || number < 0) return;
  // Entries past the chunk's count stay zero: a chunk of 16 colours leaves 16 to 255 at 0. A
  // larger count is cut to 256.
  PaletteEntry entries[256] = {};
  const uint32_t count = rd16(chunk + 4) < 256 ? rd16(chunk + 4) : 256;
  const uint8_t* e = chunk + 16;
  for (uint32_t i = 0; i < count; ++i, e += 4) entries[i] = {e[2], e[1], e[0], e[3]};
  g_d3dDevice->SetPaletteEntries(static_cast<uint32_t>(number), entries);
}

bool deviceSamples(uint32_t format) {
  // Without a valid capability record no format counts as sampled, and SetShape then uses the
  // fallback shape whatever it is given.
  const DeviceInfo* info = QVGL::GetLastDeviceInfo();
  if (!info || !info->valid) return false;
  for (int i = 0; i < DeviceInfo::kFormatCount; ++i)
    if (static_cast<uint32_t>(info->textureFormats[i]) == format) return true;
  return false;
}

// A shape the device can sample as it stands.
bool usableShape(const SHAPE* shape) {
  // The type's top bit is tested here because ShapeTypeToFormat masks it away. Bit 31 of the
  // format marks a swizzled shape, which is refused too.
  if (!shape || (SHAPE_type(shape) & 0x80) || SHAPE_width(shape) < 1 || SHAPE_height(shape) < 1) return false;
  const uint32_t format = QVGL::ShapeTypeToFormat(shape);
  return format != 0 && !(format & 0x80000000u) && deviceSamples(format);
}

uint32_t naturalLevels(uint32_t width, uint32_t height) {
  // Counts the full size and each halving of the longer side: 256 x 64 gives 9, 1 x 1 gives 1, and
  // so does a size of 0.
  uint32_t n = 1;
  for (uint32_t size = width > height ? width : height; size > 1; size >>= 1) ++n;
  return n;
}

// Every level of the shape into the texture. A level the shape does not hold whole is not read.
void upload(TARShared* r) {
  if (!r->texture || !r->shape) return;
  const SHAPE* s = r->shape;
  // The place where a level after the last would begin is taken as the end of the pixels. Offsets
  // come in bits, hence the division.
  const uint64_t end = SHAPE_pixelbitoffset(s, 0, 0, static_cast<int>(r->levels)) / 8;
  for (uint32_t level = 0; level < r->levels; ++level) {
    // Sides halve but stop at 1: level 5 of 64 x 16 is 2 x 1, since 16 >> 5 is 0.
    const uint32_t w = r->width >> level ? r->width >> level : 1;
    const uint32_t h = r->height >> level ? r->height >> level : 1;
    Surface* surface = nullptr;
    if (failed(r->texture->GetSurfaceLevel(level, &surface)) || !surface) continue;
    LockedRect locked = {};
    // Nothing is read through this lock; it only serves to learn the pitch the device chose for
    // the level.
    if (succeeded(surface->LockRect(&locked, nullptr, LOCK_READONLY))) {
      r->mpPitch[level] = locked.Pitch;
      surface->UnlockRect();
    }
    const uint64_t start = SHAPE_pixelbitoffset(s, 0, 0, static_cast<int>(level)) / 8;
    const uint32_t pitch = format_pitch(r->format, w);
    // Rows times pitch is worked out in 64 bits so that it cannot wrap past the test. The first
    // level that fails ends the loop; those before it stay uploaded.
    if (start + uint64_t(format_rows(r->format, h)) * pitch > end) {
      QVGL::ReportError(0, "TAR - level %u of a %ux%u shape lies outside its pixels\n", level, r->width, r->height);
      surface->Release();
      break;
    }
    const Rect source = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    LoadSurfaceFromMemory(surface, nullptr, nullptr, SHAPE_pixeladdr(s, 0, 0, static_cast<int>(level)), r->format, pitch,
                          nullptr, &source, FILTER_NONE, 0);
    surface->Release();
  }
}

// Fills the record from the shape and makes its texture; false when the device makes none.
bool makeTexture(TARShared* r, SHAPE* shape) {
  // This has to come before levels changes, since the array is freed with the old count. A record
  // comes here again when an earlier try left it without a texture.
  if (r->mpPitch) QVGL::Free(r->mpPitch, sizeof(int32_t) * r->levels);
  r->mpPitch = nullptr;
  r->shape = shape;
  r->width = static_cast<uint32_t>(SHAPE_width(shape) > 0 ? SHAPE_width(shape) : 0);
  r->height = static_cast<uint32_t>(SHAPE_height(shape) > 0 ? SHAPE_height(shape) : 0);
  // The shape's count leaves out the full-size level, hence the + 1. It is limited to what the
  // size allows: a 16 x 16 shape that claims 9 further levels gets 5, not 10.
  const uint32_t wanted = static_cast<uint32_t>(SHAPE_mipcount(shape)) + 1;
  const uint32_t natural = naturalLevels(r->width, r->height);
  r->levels = wanted < natural ? wanted : natural;
  r->bitsPerPixel = static_cast<uint32_t>(SHAPE_bitsperpixel(shape));
  r->format = static_cast<Format>(QVGL::ShapeTypeToFormat(shape));
  r->palette = -1;
  r->paletteChunk = findPaletteChunk(shape);
  r->pixels = SHAPE_pixels(shape);
  r->mpPitch = static_cast<int32_t*>(QVGL::Alloc(sizeof(int32_t) * r->levels, "TARPrivate::mShared.mpPitch"));
  // After a false the record can still be held by a TAR: Apply binds no texture for it, and upload
  // returns at once.
  if (!r->mpPitch || r->width == 0 || r->height == 0) return false;
  std::memset(r->mpPitch, 0, sizeof(int32_t) * r->levels);
  if (r->paletteChunk) {
    r->palette = g_paletteCounter++;
    uploadPalette(r->palette, r->paletteChunk);
  }
  if (!g_d3dDevice) return false;
  if (failed(g_d3dDevice->CreateTexture(r->width, r->height, r->levels, 0, r->format, POOL_MANAGED, &r->texture)) &&
      failed(g_d3dDevice->CreateTexture(r->width, r->height, r->levels, 0, r->format, POOL_SYSTEMMEM, &r->texture))) {
    r->texture = nullptr;
    return false;
  }
  upload(r);
  return true;
}

// A shape named "shape_" + four characters: the symbol pool's, else the loaded object's (checked
// against the object's bytes); null when neither has it.
SHAPE* findShape(const char* four, DynamicLoader* loader) {
  char name[16];
  std::snprintf(name, sizeof(name), "shape_%.4s", four);
  bool found = false;
  void* shape = g_symbolPool.Find(name, &found);
  if (found && shape) return static_cast<SHAPE*>(shape);
  if (loader && loader->GetAddr("SHAPE", name, &shape) && shape) {
    char why[128];
    if (SHAPE_checkchain(static_cast<SHAPE*>(shape), loader->BytesAt(shape), why, sizeof(why)))
      return static_cast<SHAPE*>(shape);
    QVGL::ReportError(0, "TAR - the shape '%s' of the object is damaged: %s\n", name, why);
  }
  return nullptr;
}

// The built-in shape file: one 16 x 16 A8R8G8B8 shape "fail", magenta and grey squares of 4 pixels,
// with a texture-header chunk so that every TAR of it shares one texture.
alignas(16) uint8_t g_fallbackFile[1152];

void buildFallback() {
  uint8_t* f = g_fallbackFile;
  std::memset(f, 0, sizeof(g_fallbackFile));
  // A 16-byte file header, one directory entry at 16 (name, then offset 32), and the shape record
  // at 32.
  std::memcpy(f, "SHPI", 4);
  wr32(f + 4, sizeof(g_fallbackFile));
  wr32(f + 8, 1);
  std::memcpy(f + 12, "G354", 4);
  std::memcpy(f + 16, "fail", 4);
  wr32(f + 20, 32);
  uint8_t* shape = f + 32;
  // 1040 is the 16-byte record header plus 16 x 16 pixels of 4 bytes; the chunk header below is
  // written at exactly that offset.
  wr32(shape, 125u | 1040u << 8);  // type, then the offset of the next record
  shape[4] = 16;
  shape[6] = 16;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) wr32(shape + 16 + 4 * (16 * y + x), ((x / 4 + y / 4) & 1) ? 0xFF404040u : 0xFFFF00FFu);
  uint8_t* header = shape + 1040;
  header[0] = 'i';
  // A size of 64 passes the 60-byte test in findSharedRecord, which is what makes sharing possible
  // here.
  header[4] = 64;
  header[6] = 0x10;
}

}  // namespace

// --- Formats ------------------------------------------------------------------------------------------

namespace QVGL {

// The type's top bit is ignored, so 253 and 125 both give FMT_A8R8G8B8. A swizzled shape gets bit
// 31 set, even on FMT_UNKNOWN, so test that bit before using the result as a device format.
uint32_t ShapeTypeToFormat(const SHAPE* shape) {
  if (!shape) return FMT_UNKNOWN;
  uint32_t format;
  switch (SHAPE_type(shape) & 0x7F) {
    case 96: format = FMT_DXT1; break;
    case 97: format = FMT_DXT3; break;
    case 98: format = FMT_DXT5; break;
    case 100: format = FMT_A8; break;
    case 101: format = FMT_V8U8; break;
    case 109: format = FMT_A4R4G4B4; break;
    case 120: format = FMT_R5G6B5; break;
    case 123: format = FMT_P8; break;
    case 125: format = FMT_A8R8G8B8; break;
    case 126: format = FMT_A1R5G5B5; break;
    case 127: format = FMT_R8G8B8; break;
    default: format = FMT_UNKNOWN; break;
  }
  if (SHAPE_flags(shape) & SHAPE_FLAG_SWIZZLED) format |= 0x80000000u;
  return format;
}

// Not a full inverse of ShapeTypeToFormat: FMT_X8R8G8B8 gives 125, which comes back as
// FMT_A8R8G8B8. 0 means that no shape type fits.
int FormatToShapeType(Format format) {
  switch (format) {
    case FMT_DXT1: return 96;
    case FMT_DXT3: return 97;
    case FMT_DXT5: return 98;
    case FMT_A8: return 100;
    case FMT_V8U8: return 101;
    case FMT_A4R4G4B4:
    case FMT_X4R4G4B4: return 109;
    case FMT_R5G6B5: return 120;
    case FMT_P8: return 123;
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8: return 125;
    case FMT_A1R5G5B5:
    case FMT_X1R5G5B5: return 126;
    case FMT_R8G8B8: return 127;
    default: return 0;
  }
}

}  // namespace QVGL

// --- TAR ----------------------------------------------------------------------------------------------

SHAPE* TAR::FallbackShape() {
  // The static runs buildFallback on the first call only. Building again would wipe the tag and
  // handle that findSharedRecord writes into the same bytes.
  static const bool built = (buildFallback(), true);
  (void)built;
  return reinterpret_cast<SHAPE*>(g_fallbackFile + 32);
}

// Starts with an empty private record for the caller to fill, as CreateScreenTexture does. mShared
// is null when there is no memory, so users must test it.
TAR::TAR() {
  mShared = newRecord();
  if (mShared) {
    mShared->flags = TARShared::kLibraryAllocated;
    mShared->references = 1;
  }
}

TAR::TAR(SHAPE* shape) { InitFromShape(shape); }

// Walking by link address spares a special case for the first node. A TAR has at most one node, so
// the search stops at the match.
TAR::~TAR() {
  DropShared();
  for (ScreenEntry** link = &g_screens; *link; link = &(*link)->next) {
    if ((*link)->tar != this) continue;
    ScreenEntry* gone = *link;
    *link = gone->next;
    QVGL::Free(gone, sizeof(ScreenEntry));
    break;
  }
}

// The numbers are those of ParseValue: address mode 1 is wrap, filter 2 bilinear, mip mode 2
// linear.
void TAR::SetDefaults() {
  mStage = 0;
  mClampCopy = 1;
  mAddressU = mAddressV = mAddressW = 1;
  mMaxAnisotropy = 1;
  mFilter = 2;
  mLodBias = 0.0f;
  mMipMode = 2;
  mSelf = this;
}

void TAR::InitFromShape(SHAPE* shape) {
  SetDefaults();
  SetShape(shape);
}

// Only the last reference ends the record: with two TARs on one record the first call takes the
// count from 2 to 1 and frees nothing. The record itself goes last, because the device objects and
// the pitch array are reached through it.
void TAR::DropShared() {
  TARShared* r = mShared;
  mShared = nullptr;
  if (!r || --r->references > 0) return;
  releaseDeviceObjects(r);
  if (r->mpPitch) QVGL::Free(r->mpPitch, sizeof(int32_t) * r->levels);
  freeRecord(r);
}

// The old reference is dropped before the new record is looked up. Setting the same shape again on
// its only TAR therefore makes the texture anew, while a shape with a shared record that other
// TARs hold finds its texture ready. After a fallback, GetShape answers the fallback shape.
bool TAR::SetShape(SHAPE* shape) {
  if (!usableShape(shape)) shape = FallbackShape();
  DropShared();
  TARShared* r = findSharedRecord(shape);
  if (!r) {
    QVGL::ReportError(0, "TAR - no memory for a texture record\n");
    return false;
  }
  const bool made = r->texture || makeTexture(r, shape);
  // The TAR holds its reference either way, so that its end balances it.
  ++r->references;
  mShared = r;
  return made;
}

SHAPE* TAR::GetShape() const { return mShared ? mShared->shape : nullptr; }

bool TAR::SetStage(uint32_t stage) {
  if (stage >= kStages) {
    QVGL::ReportError(0, "TAR - stage %u is not one of the 8\n", stage);
    return false;
  }
  mStage = stage;
  return true;
}

// The out pointer is nulled first, so it can be tested after a failure. On success the caller
// holds a reference and must release it, as upload does.
bool TAR::GetSurfaceLevel(uint32_t level, Surface** surface) {
  if (surface) *surface = nullptr;
  return surface && mShared && mShared->texture && succeeded(mShared->texture->GetSurfaceLevel(level, surface));
}

// Covers all three directions, so a different V must be set after this call, as ConstructLoaded
// does.
void TAR::SetClampMode(int32_t mode) { mClampCopy = mAddressU = mAddressV = mAddressW = mode; }

void TAR::SetAddress(int32_t u, int32_t v, int32_t w) {
  mAddressU = u;
  mAddressV = v;
  mAddressW = w;
}

// Sends only what differs from what the stage was last given, and updates the cache even when
// there is no device. A TAR without a texture unbinds its stage.
void TAR::Apply() {
  const uint32_t s = mStage < kStages ? mStage : 0;
  StageCache& c = g_stages[s];
  Texture* texture = mShared ? mShared->texture : nullptr;
  Device* d = g_d3dDevice;
  if (texture != c.texture) {
    if (d) d->SetTexture(s, texture);
    c.texture = texture;
  }
  // Set on each call rather than cached: it names no stage, so a TAR on another stage may have
  // changed it since.
  if (mShared && mShared->palette >= 0 && d) d->SetCurrentTexturePalette(static_cast<uint32_t>(mShared->palette));
  auto set = [&](int64_t& cached, int32_t value, TextureStageState state) {
    if (cached == value) return;
    cached = value;
    if (d) d->SetTextureStageState(s, state, static_cast<uint32_t>(value));
  };
  set(c.addressU, mAddressU, TSS_ADDRESSU);
  set(c.addressV, mAddressV, TSS_ADDRESSV);
  set(c.addressW, mAddressW, TSS_ADDRESSW);
  set(c.anisotropy, mMaxAnisotropy, TSS_MAXANISOTROPY);
  if (c.filter != mFilter) {
    c.filter = mFilter;
    if (d) {
      d->SetTextureStageState(s, TSS_MAGFILTER, static_cast<uint32_t>(mFilter));
      d->SetTextureStageState(s, TSS_MINFILTER, static_cast<uint32_t>(mFilter));
    }
  }
  set(c.mipFilter, mMipMode, TSS_MIPFILTER);
  // A nonzero override wins over the TAR's own bias; 0 means no override. The bits are compared
  // because they are what is sent, and lodBiasSet is needed because no 32-bit pattern is left over
  // to mean unset.
  const float override = QVGL::GetLodBiasOverride();
  const uint32_t bias = floatBits(override != 0.0f ? override : mLodBias);
  if (!c.lodBiasSet || c.lodBias != bias) {
    c.lodBias = bias;
    c.lodBiasSet = true;
    if (d) d->SetTextureStageState(s, TSS_MIPMAPLODBIAS, bias);
  }
}

// Takes a fresh palette number and uploads the pixels again as well. The record is shared, so
// other TARs on it pick up the new number at their next Apply.
bool TAR::ReloadPalette() {
  if (!mShared || !mShared->paletteChunk) return false;
  mShared->palette = g_paletteCounter++;
  uploadPalette(mShared->palette, mShared->paletteChunk);
  upload(mShared);
  return true;
}

bool TAR::Refresh() {
  if (!mShared || !mShared->texture) return false;
  upload(mShared);
  return true;
}

// Unlike ReloadPalette this keeps the record's palette number if it has one and replaces the
// colours under it. The chunk is kept by pointer, so this shape too must stay in memory.
void TAR::SetPaletteFromShape(SHAPE* shape) {
  const uint8_t* chunk = shape ? findPaletteChunk(shape) : nullptr;
  if (!mShared || !chunk) return;
  mShared->paletteChunk = chunk;
  if (mShared->palette < 0) mShared->palette = g_paletteCounter++;
  uploadPalette(mShared->palette, chunk);
}

// Adds a reference to the other's record without dropping one held here, so it is meant for a TAR
// that holds none, as in CreateFromText. mSelf is this object's own address and is not copied.
void TAR::CopySettingsFrom(const TAR& other) {
  mStage = other.mStage;
  mClampCopy = other.mClampCopy;
  mAddressU = other.mAddressU;
  mAddressV = other.mAddressV;
  mAddressW = other.mAddressW;
  mMaxAnisotropy = other.mMaxAnisotropy;
  mFilter = other.mFilter;
  mLodBias = other.mLodBias;
  mMipMode = other.mMipMode;
  mShared = other.mShared;
  if (mShared) ++mShared->references;
  mSelf = this;
}

// The record is private even when the shape has a chunk for sharing, and no fallback is put in.
// Null means no shape or no memory; when the device makes no texture, the TAR still comes back.
TAR* TAR::CreateFromShape(SHAPE* shape) {
  if (!shape) return nullptr;
  void* block = QVGL::Alloc(sizeof(TAR), "QVGL::TAR");
  if (!block) return nullptr;
  TAR* t = new (block) TAR(NoShared{});
  t->mShared = newRecord();
  if (!t->mShared) {
    QVGL::Delete(t);
    return nullptr;
  }
  t->mShared->flags = TARShared::kLibraryAllocated;
  t->mShared->references = 1;
  makeTexture(t->mShared, shape);
  return t;
}

TAR* TAR::CreateScreenTexture(uint32_t width, uint32_t height, uint32_t bitsPerPixel, Format format) {
  if (!g_d3dDevice) return nullptr;
  void* block = QVGL::Alloc(sizeof(TAR), "QVGL::TAR");
  // The node is linked only once everything has worked. Until then a failure has to free it by
  // hand; afterwards the TAR's destructor does.
  auto* entry = static_cast<ScreenEntry*>(QVGL::Alloc(sizeof(ScreenEntry), "TAR screen textures"));
  TAR* t = block ? new (block) TAR() : nullptr;
  if (!t || !t->mShared || !entry) {
    QVGL::Delete(t);
    QVGL::Free(entry, sizeof(ScreenEntry));
    return nullptr;
  }
  TARShared* r = t->mShared;
  r->width = width;
  r->height = height;
  r->levels = 1;
  r->bitsPerPixel = bitsPerPixel;
  r->format = format;
  if (failed(g_d3dDevice->CreateTexture(width, height, 1, 0, format, POOL_DEFAULT, &r->texture))) {
    r->texture = nullptr;
    QVGL::Delete(t);
    QVGL::Free(entry, sizeof(ScreenEntry));
    return nullptr;
  }
  *entry = {t, 1, g_screens};
  g_screens = entry;
  return t;
}

// --- Stage caches and device resets -----------------------------------------------------------------

void TAR::ResetStageCaches() {
  // Puts back the unset marks, so that values given to the device before no longer count as sent.
  for (StageCache& c : g_stages) c = {nullptr, -1, -1, -1, -1, -1, -1, 0, false};
}

BaseTexture* TAR::StageTexture(uint32_t stage) { return stage < kStages ? g_stages[stage].texture : nullptr; }

void TAR::UnbindStage(uint32_t stage) {
  if (stage >= kStages || !g_stages[stage].texture) return;
  if (g_d3dDevice) g_d3dDevice->SetTexture(stage, nullptr);
  g_stages[stage].texture = nullptr;
}

void TAR::ReleaseScreenTextures() {
  // Nodes and records stay, with size, levels and format, for RestoreScreenTextures. A Direct3D
  // device needs its default-pool objects released before a reset.
  for (ScreenEntry* e = g_screens; e; e = e->next)
    if (e->tar->mShared) releaseDeviceObjects(e->tar->mShared);
}

void TAR::RestoreScreenTextures() {
  if (!g_d3dDevice) return;
  PCDisplay* display = QVGL::GetCurrentDisplay();
  // Makes only what is absent, so a failure leaves null for a later call to try again. The old
  // contents are not brought back.
  for (ScreenEntry* e = g_screens; e; e = e->next) {
    TARShared* r = e->tar->mShared;
    if (!r) continue;
    if ((e->flags & 1) && !r->texture &&
        failed(g_d3dDevice->CreateTexture(r->width, r->height, r->levels, USAGE_RENDERTARGET, r->format, POOL_DEFAULT,
                                          &r->texture)))
      r->texture = nullptr;
    if ((e->flags & 2) && !r->depthSurface &&
        failed(g_d3dDevice->CreateDepthStencilSurface(r->width, r->height, r->format,
                                                      display ? static_cast<uint32_t>(display->GetMultiSampleType()) : 0,
                                                      &r->depthSurface)))
      r->depthSurface = nullptr;
  }
}

// --- Loaded objects and statement texts ---------------------------------------------------------------

void* TAR::ConstructLoaded(void* image, DynamicLoader* loader) {
  const auto* b = static_cast<const uint8_t*>(image);
  // 36 bytes cover all that is read: the name at 4 and the settings at 28 and 32.
  if (!b || !loader || loader->BytesAt(image) < 36) {
    QVGL::ReportError(0, "Constructors::TARConstructor() -- ERROR: the TAR image is cut short.\n");
    return nullptr;
  }
  char four[5] = {};
  std::memcpy(four, b + 4, 4);
  SHAPE* shape = findShape(four, loader);
  void* block = QVGL::Alloc(sizeof(TAR), "QVGL::TAR");
  if (!block) return nullptr;
  TAR* t = new (block) TAR(NoShared{});
  t->InitFromShape(shape);
  const auto u = static_cast<int32_t>(rd32(b + 28));
  const auto v = static_cast<int32_t>(rd32(b + 32));
  // The image's 0 means clamp (3) and its 1 wrap (1). U sets all directions, then V is set alone:
  // u 0 and v 1 give U 3, V 1, W 3. An invalid U leaves the default, an invalid V leaves what U
  // set.
  if (u == 0 || u == 1) t->SetClampMode(u == 0 ? 3 : 1);
  else
    QVGL::ReportError(0,
                      "Constructors::TARConstructor() -- ERROR: Invalid U wrap/clamp setting '%d'. See "
                      "QVGL::FilterMode.\n",
                      u);
  if (v == 0 || v == 1) t->mAddressV = v == 0 ? 3 : 1;
  else
    QVGL::ReportError(0,
                      "Constructors::TARConstructor() -- ERROR: Invalid V wrap/clamp setting '%d'. See "
                      "QVGL::FilterMode.\n",
                      v);
  QVGL::AddLiveObjects(QVGL::LiveKind::Tar, t, 1, sizeof(TAR));
  return t;
}

void TAR::DestroyLoaded(void* tar) {
  QVGL::RemoveLiveObjects(tar);
  QVGL::Delete(static_cast<TAR*>(tar));
}

// An unknown or null name is reported and gives 0, which is also the value of QVGL::MMM_OFF.
int32_t TAR::ParseValue(const char* text) {
  static constexpr struct {
    const char* name;
    int32_t value;
  } kNames[] = {{"QVGL::CM_CLAMP", 3},       {"QVGL::CM_WRAP", 1},        {"QVGL::CM_MIRROR", 2},
                {"QVGL::FM_POINT", 1},       {"QVGL::FM_BILINEAR", 2},    {"QVGL::FM_ANISOTROPIC", 3},
                {"QVGL::FM_QUINCUNX", -1},   {"QVGL::FM_GAUSSIANCUBIC", 5}, {"QVGL::MMM_OFF", 0},
                {"QVGL::MMM_NEAREST", 1},    {"QVGL::MMM_LINEAR", 2}};
  for (const auto& n : kNames)
    if (text && std::strcmp(text, n.name) == 0) return n.value;
  QVGL::ReportError(0, "INTERNAL ERROR: Invalid TAR api function parameter '%s'\n", text ? text : "");
  return 0;
}

int32_t TAR::ParsePcValue(const char* text) {
  static constexpr struct {
    const char* name;
    int32_t value;
  } kNames[] = {{"QVGL::STAGE_ONE", 0},   {"QVGL::STAGE_TWO", 1},    {"QVGL::STAGE_THREE", 2},
                {"QVGL::STAGE_FOUR", 3},  {"QVGL::STAGE_FIVE", 4},   {"QVGL::STAGE_SIX", 5},
                {"QVGL::PCCM_CLAMP", 3},  {"QVGL::PCCM_WRAP", 1},    {"QVGL::PCCM_MIRROR", 2},
                {"QVGL::PCCM_BORDER", 4}, {"QVGL::PCCM_CLAMPTOEDGE", 5}};
  for (const auto& n : kNames)
    if (text && std::strcmp(text, n.name) == 0) return n.value;
  QVGL::ReportError(0, "INTERNAL ERROR: Invalid TAR value %s\n", text ? text : "");
  return 0;
}

// Statement order matters: settings ahead of the first good SHAPENAME are passed over, and a later
// setting of the same field wins. UID counts anywhere. Null when no SHAPENAME was good or there is
// no memory.
TAR* TAR::CreateFromText(const char* text, DynamicLoader* loader, uint32_t* count, bool* needsRelease) {
  if (count) *count = 0;
  if (needsRelease) *needsRelease = false;
  StatementList list;
  list.Parse(text);
  TAR* array = nullptr;
  int n = 1;
  for (uint32_t i = 0; i < list.Count(); ++i) {
    const TextStatement& s = list.At(i);
    const char* a = s.argumentCount ? s.arguments[0] : "";
    if (std::strcmp(s.name, "UID") == 0) {
      if (needsRelease) *needsRelease = true;
      continue;
    }
    if (!array) {
      if (!s.Is("SHAPENAME", 2)) continue;
      // The shape's name is four characters and the count 1 to 64.
      char* end = nullptr;
      errno = 0;
      // The whole argument must be a number: "4x" stops at the x and is refused. An overflowing
      // one gives LONG_MAX and fails the upper limit. After a refusal a later SHAPENAME can still
      // make the array.
      const long wanted = std::strtol(s.arguments[1], &end, 10);
      if (std::strlen(a) != 4 || end == s.arguments[1] || *end || wanted < 1 || wanted > kMaxTextCount) {
        QVGL::ReportError(0, "TAR - SHAPENAME needs a four-character name and a count of 1 to %d ('%s', '%s')\n",
                          kMaxTextCount, a, s.arguments[1]);
        continue;
      }
      n = static_cast<int>(wanted);
      array = static_cast<TAR*>(QVGL::Alloc(sizeof(TAR) * n, "Constructors::RuntimeAllocTARConstructor - TAR"));
      if (!array) return nullptr;
      // The other elements are raw memory until the loop at the end, so nothing may use or destroy
      // them before that.
      new (&array[0]) TAR(NoShared{});
      array[0].InitFromShape(findShape(a, loader));
      continue;
    }
    TAR& t = array[0];
    if (s.Is("CLUTNAME", 1)) {
      // The palette belongs to the shared record, so this also changes TARs of the same record
      // outside the array.
      if (std::strlen(a) == 4)
        if (SHAPE* palette = findShape(a, loader)) t.SetPaletteFromShape(palette);
    } else if (s.Is("SetClampMode", 1)) {
      t.SetClampMode(ParseValue(a));
    } else if (s.Is("SetFilterMode", 1)) {
      t.mFilter = ParseValue(a);
    } else if (s.Is("SetMIPMAPLODBias", 1)) {
      t.mLodBias = std::strtof(a, nullptr);
    } else if (s.Is("SetMIPMAPMode", 1)) {
      t.mMipMode = ParseValue(a);
    } else if (s.Is("PCEXTOBJ_SetStage", 1)) {
      t.SetStage(static_cast<uint32_t>(ParsePcValue(a)));
    } else if (s.Is("PCEXTOBJ_SetClampU", 1)) {
      t.mAddressU = ParsePcValue(a);
    } else if (s.Is("PCEXTOBJ_SetClampV", 1)) {
      t.mAddressV = ParsePcValue(a);
    } else if (s.Is("PCEXTOBJ_SetClampW", 1)) {
      t.mAddressW = ParsePcValue(a);
    } else if (s.Is("PCEXTOBJ_SetAnisotropy", 1)) {
      errno = 0;
      const long v = std::strtol(a, nullptr, 10);
      // A long can be wider than 32 bits, so the value is limited rather than cut: 3000000000
      // becomes 2147483647, not a negative number.
      t.mMaxAnisotropy = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    }
  }
  if (!array) return nullptr;
  // Copying after the walk gives each element the final settings. Each copy adds a reference, so
  // an array of 4 holds 4 on one record.
  for (int i = 1; i < n; ++i) {
    new (&array[i]) TAR(NoShared{});
    array[i].CopySettingsFrom(array[0]);
  }
  if (count) *count = static_cast<uint32_t>(n);
  QVGL::AddLiveObjects(QVGL::LiveKind::Tar, array, static_cast<uint32_t>(n), sizeof(TAR));
  return array;
}

// The count must be the one CreateFromText gave: it decides how many destructors run and the size
// handed to Free. Each destructor gives back one reference, and the last one ends the record if no
// other TAR holds it.
void TAR::DestroyArray(TAR* array, uint32_t count) {
  if (!array) return;
  QVGL::RemoveLiveObjects(array);
  for (uint32_t i = 0; i < count; ++i) array[i].~TAR();
  QVGL::Free(array, sizeof(TAR) * count);
}

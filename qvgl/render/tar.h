// Textures: a TAR binds a texture to a stage with its sampler settings (addressing, filtering, mip mode,
// LOD bias, anisotropy), and shares the device texture made from a SHAPE image (platform/shape) with
// every other TAR of that shape. The shared record is found through the shape: a shape whose
// texture-header chunk ('i', flagged 0x10) has room for the tag and 56 bytes carries "USED" and the
// record's handle there, so any code that builds a TAR from that shape finds the texture already made;
// a shape without such room gets a private record.
//
// A shape the device cannot sample (its format missing from the device's format list, a type with no
// format, a swizzled or packed layout) or no shape at all takes the library's fallback shape, a small
// generated image. Stage caches make Apply set only what changed; they are forgotten when a device is
// opened or restored. Screen textures (render targets of the default pool) are listed so that a
// device reset can release and recreate them.
//
// TARs also come from loaded objects: a "QVGL::TAR" image (48 bytes: +4 the shape's four-character
// name, +28 and +32 the U and V settings, 0 clamp and 1 wrap) gets a TAR twin, and a "RUNTIME_ALLOC::"
// statement text ("SHAPENAME=abcd,3;SetFilterMode=QVGL::FM_POINT;...") an array of TARs sharing one
// texture.
//
// Game thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/gfx/device.h"

struct SHAPE;
class DynamicLoader;

// The texture of one shape, shared by its TARs.
struct TARShared {
  enum : uint32_t { kLibraryAllocated = 2 };

  int32_t references;
  uint32_t width, height;
  uint32_t levels;
  uint32_t bitsPerPixel;
  host::gfx::Format format;
  host::gfx::Texture* texture;       // null until made
  host::gfx::Surface* depthSurface;  // only for screen textures restored with one
  int32_t palette;                   // the device palette number, -1 none
  SHAPE* shape;
  const uint8_t* paletteChunk;  // the shape's '*' record, null when it has none
  const uint8_t* pixels;
  uint32_t flags;
  int32_t* mpPitch;  // one per level, as the device laid the level out
  uint32_t slot;     // in the library's table of records; the handle a shape keeps is slot + 1
};

class TAR {
 public:
  static constexpr uint32_t kStages = 8;
  static constexpr uint32_t kImageSize = 48;

  // The defaults with a private record (no texture yet).
  TAR();
  // The defaults and the shared texture of the shape.
  explicit TAR(SHAPE* shape);
  ~TAR();
  TAR(const TAR&) = delete;
  TAR& operator=(const TAR&) = delete;

  // Back to the defaults, then the shape's shared texture.
  void InitFromShape(SHAPE* shape);
  // Lets the current texture go and takes the shape's (the fallback for one the device cannot
  // sample); false when the texture cannot be made (the TAR then binds no texture).
  bool SetShape(SHAPE* shape);
  SHAPE* GetShape() const;
  // Stages 0 to 7; another is refused.
  bool SetStage(uint32_t stage);
  uint32_t GetStage() const { return mStage; }
  // Level of the texture, with a reference; false when there is none.
  bool GetSurfaceLevel(uint32_t level, host::gfx::Surface** surface);
  // Binds the texture and its sampler settings to the stage, setting only what the stage lacks.
  void Apply();
  // Converts the shape's palette again under a new number and uploads it and every level again.
  bool ReloadPalette();
  // Uploads every level of the shape again after its pixels changed (a movie's picture); false when the
  // TAR has no texture yet.
  bool Refresh();
  // The '*' palette of another shape becomes this TAR's palette.
  void SetPaletteFromShape(SHAPE* shape);

  void SetClampMode(int32_t mode);  // the clamp copy and U, V and W
  void SetAddress(int32_t u, int32_t v, int32_t w);
  void SetFilterMode(int32_t filter) { mFilter = filter; }
  void SetMipMode(int32_t mode) { mMipMode = mode; }
  void SetLodBias(float bias) { mLodBias = bias; }
  void SetMaxAnisotropy(int32_t anisotropy) { mMaxAnisotropy = anisotropy; }
  int32_t GetClampCopy() const { return mClampCopy; }
  int32_t GetAddressU() const { return mAddressU; }
  int32_t GetAddressV() const { return mAddressV; }
  int32_t GetAddressW() const { return mAddressW; }
  int32_t GetFilterMode() const { return mFilter; }
  int32_t GetMipMode() const { return mMipMode; }
  float GetLodBias() const { return mLodBias; }
  int32_t GetMaxAnisotropy() const { return mMaxAnisotropy; }
  const TARShared* GetShared() const { return mShared; }
  host::gfx::Texture* GetTexture() const { return mShared ? mShared->texture : nullptr; }

  // A TAR with a private record made from the shape, without the format test; null without a shape
  // or memory. Freed with QVGL::Delete.
  static TAR* CreateFromShape(SHAPE* shape);
  // A TAR with a one-level texture of the default pool, listed for resets; null when it cannot be made.
  static TAR* CreateScreenTexture(uint32_t width, uint32_t height, uint32_t bitsPerPixel, host::gfx::Format format);

  // Device open and reset.
  static void ResetStageCaches();
  static void ReleaseScreenTextures();
  static void RestoreScreenTextures();
  // The stage's cached texture (null when none); UnbindStage sets none when it holds one.
  static host::gfx::BaseTexture* StageTexture(uint32_t stage);
  static void UnbindStage(uint32_t stage);

  // Registered constructors: a TAR twin of a loaded image (null when the image is cut short), and
  // arrays from statement texts (the count into *count; null without a valid "SHAPENAME").
  static void* ConstructLoaded(void* image, DynamicLoader* loader);
  static void DestroyLoaded(void* tar);
  static TAR* CreateFromText(const char* text, DynamicLoader* loader, uint32_t* count, bool* needsRelease);
  static void DestroyArray(TAR* array, uint32_t count);
  // Names of the statement texts ("QVGL::CM_CLAMP" 3, ...; "QVGL::STAGE_ONE" 0, ...); an unknown one
  // is reported and reads 0.
  static int32_t ParseValue(const char* text);
  static int32_t ParsePcValue(const char* text);

  // The built-in stand-in image ("fail" of a small shape file).
  static SHAPE* FallbackShape();

 private:
  struct NoShared {};
  explicit TAR(NoShared) {}
  void SetDefaults();
  void DropShared();
  void CopySettingsFrom(const TAR& other);

  uint32_t mStage = 0;
  int32_t mClampCopy = 1;
  int32_t mAddressU = 1, mAddressV = 1, mAddressW = 1;
  int32_t mMaxAnisotropy = 1;
  int32_t mFilter = 2;
  float mLodBias = 0.0f;
  int32_t mMipMode = 2;
  TARShared* mShared = nullptr;
  TAR* mSelf = this;
};

namespace QVGL {

// The device format of a shape's type (low 7 bits), FMT_UNKNOWN for none; bit 31 is added for a
// layout the texture code does not accept (swizzled), so that it matches no device format.
uint32_t ShapeTypeToFormat(const SHAPE* shape);
// The shape type of a device format (X8R8G8B8 125, X1R5G5B5 126, X4R4G4B4 109); 0 for none.
int FormatToShapeType(host::gfx::Format format);

}  // namespace QVGL

// How one primitive batch is rasterised: primitive type, shading, culling, depth test, blending, alpha
// test, texturing, fill mode and z-writes. Render methods, the batchers, fonts and the game keep these
// records and call Apply before drawing; Apply compares every field with a library-wide cache of what
// the device was last given and sets only the render states that change (the cache is forgotten when a
// device is opened or restored).
//
// The record keeps the layout of the 32-bit record that loaded objects and effect descriptions name
// by byte offset (16 depth test, 32 alpha-test method, 48 blend operation, 52 and 56 the blends), so
// that an offset can be checked against the fields (SetField) and a record image read as it stands.
//
// Records also come from statement texts of loaded objects ("RUNTIME_ALLOC::" names of the type
// "QVGL::GeoPrimState"): CreateFromText starts from the defaults and applies the statements.
//
// Game thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

class DynamicLoader;
struct TextStatement;

class GeoPrimState {
 public:
  static constexpr uint32_t kImageSize = 68;

  GeoPrimState() = default;

  // --- Setters: each stores into the record only; the device follows at the next Apply ---------
  bool SetPrimitiveType(int32_t type);
  bool SetShading(int32_t mode);
  bool SetCullEnable(int32_t on);  // the low byte is kept
  bool SetDepthTestMethod(int32_t function);
  // Modes 0 opaque, 1 alpha, 2 additive, 3 source scaled by its alpha, 4 modulate, 5 reverse subtract
  // set the blend operation and factors too; another mode is stored alone and answers false.
  bool SetAlphaBlendMode(int32_t mode);
  bool SetAlphaTestEnable(int32_t on);
  bool SetAlphaCompareValue(int32_t value);
  bool SetAlphaTestMethod(int32_t function);
  bool SetTextureEnable(int32_t on);
  bool SetTransparencyMethod(int32_t method);
  bool SetCullDirection(int32_t direction);  // 0 cull clockwise faces, 1 counter-clockwise
  bool SetAlphaBlend(int32_t source, int32_t destination, int32_t operation);
  bool SetZWritesEnable(int32_t on);  // -1 the display's own setting, 0 off, 1 on
  bool SetFillMode(int32_t mode);
  bool SetBlendOperation(int32_t operation);
  bool SetPatchSegments(float segments);
  // Accepted and ignored on this platform (false), as is a chroma colour.
  bool SetTextureCoordType(int32_t value);

  bool GetAlphaCompareValue(int32_t* value) const;
  bool GetTransparencyMethod(int32_t* method) const;
  int32_t GetPrimitiveType() const { return mPrimitiveType; }
  int32_t GetShading() const { return mShading; }
  bool GetCullEnable() const { return mCullEnable != 0; }
  int32_t GetCullDirection() const { return mCullDirection; }
  int32_t GetDepthTestMethod() const { return mDepthTestMethod; }
  int32_t GetAlphaBlendMode() const { return mAlphaBlendMode; }
  int32_t GetAlphaTestMethod() const { return mAlphaTestMethod; }
  bool GetAlphaTestEnable() const { return mAlphaTestEnable != 0; }
  bool GetTextureEnable() const { return mTextureEnable != 0; }
  int32_t GetFillMode() const { return mFillMode; }
  int32_t GetBlendOperation() const { return mBlendOperation; }
  int32_t GetSourceBlend() const { return mSourceBlend; }
  int32_t GetDestinationBlend() const { return mDestinationBlend; }
  float GetPatchSegments() const { return mPatchSegments; }
  int32_t GetZWrite() const { return mZWrite; }

  void CopyFrom(const GeoPrimState& other) { *this = other; }
  // Stores a 32-bit value into the field at that byte offset of the record's layout (a byte field takes
  // the low byte, the patch segments the bits); false, changing nothing, for an offset that names no
  // field.
  bool SetField(uint32_t offset, uint32_t value);
  static bool IsFieldOffset(uint32_t offset);
  // The record a 68-byte little-endian image describes.
  static GeoPrimState FromImage(const void* image);

  // Gives the device what differs from the cache; always true.
  bool Apply() const;
  // Forgets what the device was last given; run when a device is opened or restored.
  static void ResetCache();

  // --- Statement texts ---------------------------------------------------------------------------
  // The run-time constructor of "QVGL::GeoPrimState" texts (a record of the allocation hook, with the
  // defaults and the text's statements); "UID" in the text asks the loader to free it at unload.
  static GeoPrimState* CreateFromText(const char* text, DynamicLoader* loader, uint32_t* extra, bool* needsRelease);
  static void Free(GeoPrimState* record);
  // A general statement of the text form (names not beginning "PCEXTOBJ"); unknown ones are ignored.
  static void ApplyStatement(GeoPrimState* state, const TextStatement& statement);
  // Value names ("QVGL::PT_TRIANGLELIST" 4, ...); an unknown one is reported and reads 0.
  static int32_t ParseValueName(const char* text);
  // The PC extensions' names ("QVGL::PCBF_SRCALPHA" 5, ...); an unknown one is reported and reads 0.
  static int32_t ParsePCValueName(const char* text);
  // 1 for exactly "true", else 0.
  static int32_t ParseBool(const char* text);
  // "0x" and hexadecimal digits; 0 otherwise.
  static uint32_t ParseHex(const char* text);

 private:
  int32_t mPrimitiveType = 4;
  int32_t mShading = 1;
  uint8_t mCullEnable = 0;
  int32_t mCullDirection = 1;
  int32_t mDepthTestMethod = 4;
  int32_t mAlphaBlendMode = 0;
  uint8_t mAlphaTestEnable = 1;
  int32_t mAlphaCompareValue = 16;
  int32_t mAlphaTestMethod = 5;
  uint8_t mTextureEnable = 1;
  int32_t mTransparencyMethod = 0;
  int32_t mFillMode = 3;
  int32_t mBlendOperation = 1;
  int32_t mSourceBlend = 5;
  int32_t mDestinationBlend = 6;
  float mPatchSegments = 1.0f;
  int32_t mZWrite = -1;

  friend struct GeoPrimStateLayout;
};

// The primitive type of the next draw (every Apply sets it; qvgl/render/bindings.h).
extern uint32_t g_currentPrimitiveType;

// Effects: every render method has one, built from an effect description (32-bit little-endian words
// in the library or in a loaded object). An effect holds alternative techniques, each with its own
// state assignments and passes; when it is built every technique is validated against the device
// (capabilities and the device's own validation), and each slot (a level of detail or variant a draw
// chooses) selects the first valid technique of its group. A slot without one selects nothing and its
// draws draw nothing.
//
// Description: slots, a word not read, the vertex-shader declaration's length L and its L words, the
// technique count, then the techniques: {a word not read, group, a, b, a + b assignments, passes P,
// P passes}; a pass: {a word not read, a, b, a word not read, a + b + 3 assignments}.
// Assignments, by their first word: 3 {stage, binding} a texture of g_textureStageBindings on a stage;
// 4 a texture-stage block of 137 words; 5 {offset, value} a field of the GeoPrimState (only offsets of
// its fields are taken); 6 {n, n tokens} a vertex shader; 7 {n, n tokens} a pixel shader (none for n 0);
// 8 {n, a vertex format, ...} fixed-function vertex processing.
//
// Game thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/gfx/types.h"

class GeoPrimState;
class PixelShader;
class TAR;
struct EffectWordReader;
class TextureStageBlock;
class VertexShader;

class ETTStateAssignment {
 public:
  enum Kind : uint32_t {
    kTextureBinding = 3,
    kStageBlock = 4,
    kStateField = 5,
    kVertexShader = 6,
    kPixelShader = 7,
    kVertexFormat = 8,
  };

  uint32_t kind = 0;
  uint32_t first = 0, second = 0;  // stage and binding, or offset and value
  TextureStageBlock* block = nullptr;
  uint32_t* tokens = nullptr;
  uint32_t tokenCount = 0;
  VertexShader* vertexShader = nullptr;
  PixelShader* pixelShader = nullptr;
  bool unsupported = false;

  bool IsSupported(const host::gfx::Caps& caps, uint32_t adapterId) const;
  // Kinds 3 to 8; a texture-stage block only when stageBlocks is set.
  void Apply(GeoPrimState* state, bool stageBlocks) const;
  void Release();
};

struct ETTPass {
  ETTStateAssignment* mpStateAssignments = nullptr;
  uint32_t count = 0;
};

struct ETTTechnique {
  ETTStateAssignment* mpStateAssignments = nullptr;
  uint32_t count = 0;
  ETTPass* mpPasses = nullptr;
  uint32_t passCount = 0;
  uint32_t group = 0;
};

class ETTObject {
 public:
  static constexpr uint32_t kMaxSlots = 256;

  // Parses, validates and selects. A damaged description is reported and gives an effect whose slots
  // select nothing.
  ETTObject(const void* description, size_t bytes);
  ~ETTObject();
  ETTObject(const ETTObject&) = delete;
  ETTObject& operator=(const ETTObject&) = delete;

  // Applies the technique-level assignments of the current slot's technique (a texture-stage block
  // there is not applied) and answers its passes; 0 when the slot selects nothing.
  uint32_t BeginTechnique(GeoPrimState* state);
  // Applies pass i of that technique.
  void ApplyPass(uint32_t i, GeoPrimState* state);

  uint32_t GetSlotCount() const { return mSlotCount; }
  // The technique the slot selected; -1 when none.
  int32_t GetSelectedIndex(uint32_t slot) const;
  void SetCurrentSlot(int32_t slot) { mCurrentSlot = slot; }
  int32_t GetCurrentSlot() const { return mCurrentSlot; }
  uint32_t GetTechniqueCount() const { return mTechniqueCount; }
  bool IsTechniqueValid(uint32_t i) const { return i < mTechniqueCount && mpTechniqueValid[i]; }
  const uint32_t* GetVertexShaderDecl() const { return mVertexShaderDecl; }

 private:
  bool Parse(const uint8_t* words, size_t count);
  bool ParseAssignments(EffectWordReader& reader, uint64_t count, ETTStateAssignment** out);
  bool ValidateTechnique(const ETTTechnique& technique);
  bool ValidatePass(const ETTPass& pass);
  void SelectTechniques();
  void FreeAll();

  uint32_t* mVertexShaderDecl = nullptr;  // with its terminator
  uint32_t mVertexShaderDeclLength = 0;
  uint32_t mTechniqueCount = 0;
  uint8_t* mpTechniqueValid = nullptr;
  ETTTechnique* mpTechniques = nullptr;
  ETTTechnique** mppSelectedTechnique = nullptr;
  int32_t* mSelectedIndices = nullptr;
  uint32_t mSlotCount = 0;
  int32_t mCurrentSlot = 0;
  TAR* mValidationTexture = nullptr;
};

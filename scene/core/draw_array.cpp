// Scene draw arrays: caller-owned arrays drawn once per frame with their own primitive state.
//
// The package's draw-array render methods are not loaded by this build, so a draw sends the bound
// arrays through the library's immediate batches (with the array's state, texture and matrix): the
// same picture, at the cost of one copy of the vertices per draw.
#include <algorithm>

#include "platform/shape/shape.h"
#include "qvgl/render/draw_array.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/tar.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr_internal.h"

namespace {

// Draws vertex arrays that stay in the caller's memory by feeding them through the immediate API,
// so the arrays must outlive the object that points at them. The create functions enter each
// object in a registry, which lets all textures be dropped, moved and rebuilt together. When shape
// memory moves, the order is detach, relocate, reattach: relocating changes only the stored shape
// address, and reattaching builds a texture from it. Draw borrows the immediate state and puts it
// back afterwards.
SGSM::DrawArray* g_registry[SGSM::DrawArray::kRegistryLimit];
int32_t g_registered = 0;

// v & (v - 1) clears the lowest set bit: 8 & 7 is 0, while 12 & 11 leaves 8. Zero and negative
// sizes are refused.
bool powerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Takes over the array: with a full registry it is deleted and null returned, so a creator's
// caller gets either a registered array or nothing to free.
SGRDA* registerArray(SGRDA* array) {
  if (!array) return nullptr;
  if (g_registered >= SGSM::DrawArray::kRegistryLimit) {
    SGR_printf("Warning: SGRDA - more than %d draw arrays\n", SGSM::DrawArray::kRegistryLimit);
    QVGL::Delete(array);
    return nullptr;
  }
  g_registry[g_registered++] = array;
  return array;
}

}  // namespace

namespace SGSM {

DrawArray::DrawArray(Kind kind, const float* positions, const uint32_t* colours, const float* uvs)
    : mKind(kind), mPositions(positions), mColours(colours), mUVs(uvs) {
  mMatrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  mState.SetPrimitiveType(4);
  mState.SetShading(1);
  mState.SetCullEnable(0);
  mState.SetAlphaBlendMode(1);
  mState.SetAlphaTestEnable(1);
  mState.SetAlphaCompareValue(1);
  mState.SetAlphaTestMethod(5);
  mState.SetTransparencyMethod(1);
  mState.SetTextureEnable(kind == kTextured ? 1 : 0);
}

DrawArray::~DrawArray() { Detach(); }

void DrawArray::SetPrimType(int32_t type) {
  // Indexed by the array's own type; 255 marks the type that has no library primitive.
  static const int32_t kLibrary[5] = {1, 2, 4, 5, 255};
  if (type < 0 || type > 4) {
    SGR_printf("Warning: SGRDA_setPrimType : Unsupported Prim Type!\n");
    return;
  }
  Lock();
  mPrimType = type;
  // Type 4 is refused by the library: its primitive stays as it was.
  if (kLibrary[type] != 255) {
    mState.SetPrimitiveType(kLibrary[type]);
    mLibraryPrimitive = kLibrary[type];
  }
  Unlock();
}

void DrawArray::Draw(int32_t primitives) {
  if (mLocked || primitives <= 0 || !mPositions) return;
  uint32_t n = static_cast<uint32_t>(primitives);
  uint32_t vertices;
  // Turns a primitive count into a vertex count: 10 primitives need 10, 20 or 30 vertices as
  // separate ones, and 12 when each shares two with its neighbour.
  switch (mPrimType) {
    case 0: vertices = n; break;
    case 1: case 4: vertices = 2 * n; break;
    case 2: vertices = 3 * n; break;
    default: vertices = n + 2; break;
  }
  // The cap bounds how far the caller's arrays are read, and may cut the last primitive short.
  vertices = std::min<uint32_t>(vertices, ::DrawArray::kVertexLimit);
  mLastVertices = vertices;
  // The immediate state, texture and matrix are the array's for the draw, then come back.
  sgr_detail::ImmediateSave saved = sgr_detail::SaveImmediate();
  // The whole state is copied first because SetImmediateTexture then overwrites its texture flag.
  // In the other order, an array with no texture could be left with texturing on.
  SGR_immediateState() = mState;
  const bool textured = mKind == kTextured && mTexture && mState.GetTextureEnable();
  // SGR_begin writes the immediate address mode into the texture, so the texture's own mode is
  // handed over to keep the one that Bind chose. The filter is not replaced: the array is drawn
  // with the immediate one.
  sgr_detail::SetImmediateTexture(textured ? mTexture : nullptr, textured ? mTexture->GetAddressU() : 3);
  SGR_setMatrix(mMatrix);
  // SGR_begin maps these back again: library 4 becomes immediate 2, which it turns into 4.
  static const int32_t kImmediate[6] = {0, 0, 1, 2, 2, 3};  // library primitive -> immediate primitive
  SGR_begin(mLibraryPrimitive >= 0 && mLibraryPrimitive < 6 ? kImmediate[mLibraryPrimitive] : 2);
  for (uint32_t i = 0; i < vertices; ++i) {
    SGR_setColour(mColours ? mColours[i] : 0xFFFFFFFFu);
    // Positions and UVs both advance four floats a vertex, though only the first two of each UV
    // group are used. Colours advance one word.
    if (mUVs) SGR_setUVValues(mUVs[4 * i], mUVs[4 * i + 1]);
    const float* p = mPositions + 4 * i;
    SGR_vertexValues(p[0], p[1], p[2], p[3]);
  }
  SGR_end();
  sgr_detail::RestoreImmediate(saved);
}

// The texture object belongs to the array, the shape does not. The old texture goes first, so a
// null shape or a failed allocation leaves the array drawing with vertex colours only.
void DrawArray::Bind(SHAPE* shape) {
  if (mTexture) {
    QVGL::Delete(mTexture);
    mTexture = nullptr;
  }
  if (!shape) return;
  mTexture = QVGL::New<TAR>("SGSM::RMDA::DrawArray Tex", shape);
  if (!mTexture) return;
  // Power-of-two textures wrap; others clamp.
  mTexture->SetClampMode(powerOfTwo(SHAPE_width(shape)) && powerOfTwo(SHAPE_height(shape)) ? 1 : 3);
}

void DrawArray::SetShape(SHAPE* shape) {
  if (mKind != kTextured) return;
  // Nothing to do only if the shape was set directly and its texture still exists. After Detach
  // the same shape gets past this test and is bound again.
  if (shape == mShape && !mShapeHandle && (mTexture || !shape)) return;
  mShapeHandle = nullptr;
  mShape = shape;
  Bind(shape);
}

// The handle is kept but read only here and in Reattach, so a new shape behind it shows up after
// one of these calls. Clearing mShape makes Relocate pass over the array.
void DrawArray::SetShapeHandle(SHAPE** handle) {
  if (mKind != kTextured) return;
  mShape = nullptr;
  mShapeHandle = handle;
  Bind(handle ? *handle : nullptr);
}

// Drops just the texture; mShape and mShapeHandle stay, as Reattach needs them.
void DrawArray::Detach() {
  if (mTexture) QVGL::Delete(mTexture);
  mTexture = nullptr;
}

void DrawArray::Reattach() {
  if (mKind != kTextured) return;
  Bind(mShapeHandle ? *mShapeHandle : mShape);
}

// The range is half open: a shape at oldEnd is not moved. With a block at 0x1000 to 0x2000 and a
// displacement of 0x500, a shape at 0x1200 becomes 0x1700.
void DrawArray::Relocate(const uint8_t* oldStart, const uint8_t* oldEnd, ptrdiff_t displacement) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(mShape);
  if (mKind != kTextured || !p || p < oldStart || p >= oldEnd) return;
  // Unsigned addition wraps, so a negative displacement works too.
  mShape = reinterpret_cast<SHAPE*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(displacement));
}

}  // namespace SGSM

SGRDA* SGRDA_createGouraud(const float* positions, const uint32_t* colours) {
  return registerArray(QVGL::New<SGRDA>("SGSM::DrawArray GourObj", SGRDA::kGouraud, positions, colours, nullptr));
}

SGRDA* SGRDA_createTextured(SHAPE* shape, const float* uvs, const float* positions, const uint32_t* colours) {
  SGRDA* a = QVGL::New<SGRDA>("SGSM::RMDA::DrawArray TexObj", SGRDA::kTextured, positions, colours, uvs);
  if (a) a->SetShape(shape);
  return registerArray(a);
}

SGRDA* SGRDA_createTexturedByHandle(SHAPE** handle, const float* uvs, const float* positions, const uint32_t* colours) {
  SGRDA* a = QVGL::New<SGRDA>("SGSM::RMDA::DrawArray TexObj", SGRDA::kTextured, positions, colours, uvs);
  if (a) a->SetShapeHandle(handle);
  return registerArray(a);
}

// Closing the gap keeps the registry dense and in order of creation. An array that isn't
// registered is still deleted.
void SGRDA_destroy(SGRDA* array) {
  if (!array) return;
  for (int32_t i = 0; i < g_registered; ++i) {
    if (g_registry[i] != array) continue;
    std::copy(g_registry + i + 1, g_registry + g_registered, g_registry + i);
    --g_registered;
    break;
  }
  QVGL::Delete(array);
}

// Works from the end, so no entries have to be shifted; each call lowers the count by one, which
// ends the loop.
void SGRDA_destroyAll() {
  while (g_registered > 0) SGRDA_destroy(g_registry[g_registered - 1]);
}

int32_t SGRDA_count() { return g_registered; }
void SGRDA_setPrimType(SGRDA* array, int32_t type) {
  if (array) array->SetPrimType(type);
}
void SGRDA_draw(SGRDA* array, int32_t primitives) {
  if (array) array->Draw(primitives);
}
void SGRDA_lock(SGRDA* array) {
  if (array) array->Lock();
}
void SGRDA_unlock(SGRDA* array) {
  if (array) array->Unlock();
}
void SGRDA_setMatrix(SGRDA* array, const Mat44& m) {
  if (array) array->SetMatrix(m);
}
// This is the live state, so changes made through it count from the next draw. The pointer dies
// with the array.
GeoPrimState* SGRDA_getState(SGRDA* array) { return array ? &array->State() : nullptr; }
void SGRDA_setTexture(SGRDA* array, SHAPE* shape) {
  if (array) array->SetShape(shape);
}
void SGRDA_setTextureHandle(SGRDA* array, SHAPE** handle) {
  if (array) array->SetShapeHandle(handle);
}
void SGRDA_setAlphaTest(SGRDA* array, int flag) {
  if (array) array->State().SetAlphaTestEnable(flag ? 1 : 0);
}
void SGRDA_setAlphaTestMethod(SGRDA* array, int32_t compareMode) {
  // An unknown compare mode comes back as -1 and leaves the method unchanged.
  const int32_t method = SGR_compareMethod(compareMode);
  if (array && method > 0) array->State().SetAlphaTestMethod(method);
}
void SGRDA_setAlphaRef(SGRDA* array, int32_t value) {
  if (array) array->State().SetAlphaCompareValue(value);
}
// Modes other than 0, 1 and 3 leave the blending as it was.
void SGRDA_setBlendMode(SGRDA* array, int32_t mode) {
  if (!array) return;
  if (mode == 0) array->State().SetAlphaBlendMode(1);
  else if (mode == 1) array->State().SetAlphaBlendMode(2);
  else if (mode == 3) array->State().SetAlphaBlendMode(0);
}
void SGRDA_setZWrite(SGRDA* array, int flag) {
  if (array) array->State().SetZWritesEnable(flag ? 1 : 0);
}
void SGRDA_setDepthTest(SGRDA* array, int flag) {
  if (array) array->State().SetDepthTestMethod(flag ? 4 : 8);
}
void SGRDA_detachAllTextures() {
  for (int32_t i = 0; i < g_registered; ++i) g_registry[i]->Detach();
}
void SGRDA_reattachAllTextures() {
  for (int32_t i = 0; i < g_registered; ++i) g_registry[i]->Reattach();
}
void SGRDA_relocateTextures(const uint8_t* oldStart, const uint8_t* oldEnd, ptrdiff_t displacement) {
  for (int32_t i = 0; i < g_registered; ++i) g_registry[i]->Relocate(oldStart, oldEnd, displacement);
}

/*
 * Draws geometry along two paths. In the first, a DrawArray binds named variables to the slots of
 * a geoprim; Draw clamps the counts, writes them into the slots and renders through a
 * DynamicModel, which publishes the matrices and calls the geoprim's method. SetRenderMethod must
 * come before the variables are set, because it rebuilds their table. In the second, the batches
 * gather vertices in system memory after Init and send them straight to the device when the array
 * fills, a primitive ends or a setting changes. Both paths take their view matrices from ViewPort.
 */
#include "qvgl/render/draw_array.h"

#include <cstring>

#include "qvgl/render/bindings.h"
#include "qvgl/render/buffers.h"
#include "qvgl/render/display.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/system.h"
#include "qvgl/render/tar.h"
#include "qvgl/render/viewport.h"

using host::gfx::Matrix;

namespace {

// Vectors are rows here, so the product applies a first and b second. The result is built in a
// local, so the target may also be one of the inputs.
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[r][k] * b.m[k][c];
      out.m[r][c] = s;
    }
  return out;
}

const Matrix kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Vertices a primitive type carries across a full array.
int carriedVertices(int type) {
  switch (type) {
    case 1: case 2: case 4: return 0;
    case 3: return 1;
    case 5: return 2;
    // The -1 makes SetPrimitiveType refuse the type. That includes type 6, which the batches do
    // handle in afterAppend.
    default: return -1;
  }
}

int g_gouraudInits = 0;

}  // namespace

// ---------------------------------------------------------------------------------------------------
// DynamicModel

DynamicModel::DynamicModel() : matrix(kIdentity) {}

// Combines the model matrix with the view matrices as they stand now. A later change of view
// reaches the two products only when this is called again.
void PublishModelMatrices(const Matrix& m) {
  ViewPort::gpModelMatrix = m;
  ViewPort::gpModelViewProjectionMatrix = multiply(m, ViewPort::gpViewProjectionMatrix);
  ViewPort::gpModelViewMatrix = multiply(m, ViewPort::gpViewMatrix);
}

// Returns the new entry's index, or -1 when memory runs out, in which case the old lists are still
// intact. Capacity goes from 0 to 16, then 32, 64 and so on. The two lists share one index, and
// the model stores the pointers without owning what they point to.
int DynamicModel::Add(GeoPrim* geoprim, DrawArray* drawArray) {
  if (mCount == mCapacity) {
    const int capacity = mCapacity < 16 ? 16 : mCapacity * 2;
    auto** prims = static_cast<GeoPrim**>(QVGL::Alloc(sizeof(GeoPrim*) * capacity, "Dynamic Model Geoprim list"));
    auto** arrays = static_cast<DrawArray**>(QVGL::Alloc(sizeof(DrawArray*) * capacity, "Dynamic Model Draw Array list"));
    if (!prims || !arrays) {
      QVGL::Free(prims, sizeof(GeoPrim*) * capacity);
      QVGL::Free(arrays, sizeof(DrawArray*) * capacity);
      return -1;
    }
    for (int i = 0; i < capacity; ++i) {
      prims[i] = i < mCount ? mGeoPrims[i] : nullptr;
      arrays[i] = i < mCount ? mDrawArrays[i] : nullptr;
    }
    // The old lists are freed only after both new ones exist and are filled. The old capacity is
    // still needed here for the byte counts.
    QVGL::Free(mGeoPrims, sizeof(GeoPrim*) * mCapacity);
    QVGL::Free(mDrawArrays, sizeof(DrawArray*) * mCapacity);
    mGeoPrims = prims;
    mDrawArrays = arrays;
    mCapacity = capacity;
  }
  mGeoPrims[mCount] = geoprim;
  mDrawArrays[mCount] = drawArray;
  return mCount++;
}

void DynamicModel::Render() {
  PublishModelMatrices(matrix);
  g_currentSet = 0;
  RenderAll();
}

// An entry's draw array takes precedence over its geoprim. It draws through a model of its own,
// which publishes matrices again, so it is handed this model's matrix first and repeats its last
// drawn counts.
void DynamicModel::RenderAll() {
  for (int i = 0; i < mCount; ++i) {
    if (mDrawArrays[i]) {
      mDrawArrays[i]->SetMatrix(matrix);
      mDrawArrays[i]->Draw(mDrawArrays[i]->GetDrawnVertices(), mDrawArrays[i]->GetDrawnIndices());
    } else if (mGeoPrims[i] && mGeoPrims[i]->method) {
      mGeoPrims[i]->method->Render(*mGeoPrims[i]);
    }
  }
}

// Frees the lists but not the geoprims or draw arrays in them. The model is then empty and can be
// filled again with Add.
void DynamicModel::Destroy() {
  QVGL::Free(mGeoPrims, sizeof(GeoPrim*) * mCapacity);
  QVGL::Free(mDrawArrays, sizeof(DrawArray*) * mCapacity);
  mGeoPrims = nullptr;
  mDrawArrays = nullptr;
  mCapacity = mCount = 0;
}

// ---------------------------------------------------------------------------------------------------
// DrawArray

DrawArray::DrawArray() = default;

DrawArray::~DrawArray() {
  Unlock();
  QVGL::Free(mUserVarData, sizeof(UserVar) * static_cast<size_t>(mUserVarCount));
}

// Starts over with a new geoprim: the old variable table goes, the model is refilled with this
// single entry, and the starting values are copied from the geoprim's slots. The geoprim is kept
// by pointer and must outlive its use here. If a step after the first check fails, the previous
// setup is already gone.
bool DrawArray::SetRenderMethod(GeoPrim* geoprim) {
  if (!geoprim || !geoprim->method) return false;
  QVGL::Free(mUserVarData, sizeof(UserVar) * static_cast<size_t>(mUserVarCount));
  mUserVarData = nullptr;
  mUserVarCount = 0;
  mGeoPrim = geoprim;
  mModel.Destroy();
  if (mModel.Add(geoprim) < 0) return false;
  int count = static_cast<int>(geoprim->method->GetVariableCount());
  // Variables beyond the geoprim's slots are dropped, as Prepare writes one slot per variable: a
  // method with 6 variables on a geoprim with 4 slots gets 4.
  if (static_cast<uint32_t>(count) > geoprim->slotCount) count = static_cast<int>(geoprim->slotCount);
  mUserVarData = static_cast<UserVar*>(QVGL::Alloc(sizeof(UserVar) * static_cast<size_t>(count + 1), "mUserVarData"));
  if (!mUserVarData) return false;
  mUserVarCount = count;
  for (int i = 0; i < count; ++i) mUserVarData[i] = {geoprim->slots[i].data, geoprim->slots[i].count};
  mIndexVar = FindUserVar("Indices");
  return true;
}

// Strip types get a limit lowered by the vertices they carry over, 1 for type 3 and 2 for type 5.
// An unknown type leaves the earlier settings as they were.
bool DrawArray::SetPrimitiveType(int type) {
  const int carried = carriedVertices(type);
  if (carried < 0) return false;
  mCarried = carried;
  mPrimitiveType = type;
  mVertexLimit = kVertexLimit;
  mStripLimit = kVertexLimit - static_cast<uint32_t>(carried);
  mIndexLimit = kVertexLimit;
  return true;
}

// The position of the name in the method's list is also the slot number. The search stops at
// mUserVarCount, so a variable without a slot is not found.
int DrawArray::FindUserVar(const char* name) const {
  if (!mGeoPrim || !name) return -1;
  const char* const* names = mGeoPrim->method->GetVariableNames();
  for (int i = 0; i < mUserVarCount; ++i)
    if (names && names[i] && std::strcmp(names[i], name) == 0) return i;
  return -1;
}

bool DrawArray::SetParametersVar(const char* name) {
  mParametersVar = FindUserVar(name);
  return mParametersVar >= 0;
}

bool DrawArray::SetIndexVar(const char* name) {
  mIndexVar = FindUserVar(name);
  return mIndexVar >= 0;
}

bool DrawArray::SetUserVar(const char* name, const void* data, bool isArray) {
  const int i = FindUserVar(name);
  if (i < 0) return false;
  return SetUserVarByIndex(i, data, isArray, -1);
}

// The data is kept by pointer, so it must stay valid until the drawing is done. A single value has
// count 1. An array has its explicit count, or else follows the draw's vertex count. One explicit
// count switches the whole draw array to explicit counts, after which Prepare passes the stored
// counts on unchanged.
bool DrawArray::SetUserVarByIndex(int index, const void* data, bool isArray, int32_t count) {
  if (index < 0 || index >= mUserVarCount) return false;
  if (count != -1) mExplicitCounts = true;
  mUserVarData[index].data = data;
  if (!isArray) {
    mUserVarData[index].count = 1;
    mGeoPrim->slots[index] = {1, data};
  } else if (count != -1) {
    mUserVarData[index].count = count;
    mGeoPrim->slots[index].count = count;
  } else if (mExplicitCounts) {
    mUserVarData[index].count = -1;
    mGeoPrim->slots[index].count = -1;
  } else {
    mUserVarData[index].count = 0;  // the draw's vertex count
  }
  return true;
}

// Copies the variables into the geoprim's slots just before rendering, with the counts cut to the
// limits of the primitive type. Without indices the index count falls back to the vertex count:
// 300 vertices and 0 indices give 300 for both.
void DrawArray::Prepare() {
  const uint32_t limit = mPrimitiveType == 3 || mPrimitiveType == 5 ? mStripLimit : mVertexLimit;
  uint32_t v = mVertexCount < limit ? mVertexCount : limit;
  uint32_t i = mIndexCount < mIndexLimit ? mIndexCount : mIndexLimit;
  if (i == 0) i = v;
  for (int k = 0; k < mUserVarCount; ++k) {
    mGeoPrim->slots[k].data = mUserVarData[k].data;
    // Without explicit counts, arrays take the vertex count. A count of 1 marks a single value,
    // whose slot already says 1.
    if (!mExplicitCounts && mUserVarData[k].count != 1) mGeoPrim->slots[k].count = static_cast<int32_t>(v);
    else if (mExplicitCounts) mGeoPrim->slots[k].count = mUserVarData[k].count;
  }
  // This has to follow the loop, which has just given the index slot the same count as the vertex
  // arrays.
  if (mIndexVar >= 0) mGeoPrim->slots[mIndexVar].count = static_cast<int32_t>(i);
  if (mParametersVar >= 0) {
    mParameters[0] = static_cast<int32_t>(i);
    mParameters[1] = static_cast<int32_t>(v);
    mParameters[2] = 0;
    // The last parameter is 0 for changed contents and 1 for an unchanged redraw.
    mParameters[3] = mDirty ? 0 : 1;
    mGeoPrim->slots[mParametersVar] = {1, mParameters};
  }
}

// The counts are stored first because Prepare reads them. mDirty is cleared only after rendering,
// since Prepare has to see whether the contents changed since the last draw. A locked array is
// refused.
bool DrawArray::Draw(uint32_t vertexCount, uint32_t indexCount) {
  if (mLocked || !mGeoPrim) return false;
  mVertexCount = vertexCount;
  mIndexCount = indexCount;
  Prepare();
  mModel.Render();
  mDirty = false;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Batches

void ImmediateBatch::SetGeoPrimState(const GeoPrimState& state) {
  mState.CopyFrom(state);
  // The copied state brings its own primitive type, which would disagree with the type the batch
  // is collecting, so the batch's own is put back.
  mState.SetPrimitiveType(mPrimitiveType);
}

// A repeated call does nothing. The buffer's creation is not checked because FlushArray draws from
// mArray alone.
bool ImmediateBatch::InitArray(uint32_t stride, uint32_t format, bool hardware) {
  if (mInitialised) return true;
  mArray = static_cast<uint8_t*>(QVGL::Alloc(stride * kVertices, "ImmediateBatch vertices"));
  if (!mArray) return false;
  // The drawing sends the array from system memory; the buffer is kept for what expects one.
  mBuffer = VertexBuffer::Create(stride * kVertices, stride,
                                 host::gfx::USAGE_WRITEONLY | host::gfx::USAGE_DYNAMIC |
                                     (hardware ? 0u : static_cast<uint32_t>(host::gfx::USAGE_SOFTWAREPROCESSING)),
                                 format, true);
  mWorld = kIdentity;
  mInitialised = true;
  return true;
}

// The stride must be the one given to InitArray, as it yields the byte count of the block.
// Vertices still waiting are discarded, not drawn.
void ImmediateBatch::FreeArray(uint32_t stride) {
  QVGL::Free(mArray, stride * kVertices);
  mArray = nullptr;
  if (mBuffer) VertexBuffer::Release(&mBuffer);
  mInitialised = false;
}

// Sets up the fixed pipeline, draws the collected vertices in one call and empties the batch. Fog
// and lighting are switched off through the shared record, so the device is called only when they
// were on.
void ImmediateBatch::FlushArray(uint32_t stride, uint32_t format, bool hardware, const TAR* texture) {
  if (mCount == 0 || !mArray || !g_d3dDevice) return;
  QVGL::SetSoftwareVertexProcessing(!hardware);
  if (g_renderMethodStates.fogEnable) {
    g_renderMethodStates.fogEnable = 0;
    g_d3dDevice->SetRenderState(host::gfx::RS_FOGENABLE, 0);
  }
  if (g_renderMethodStates.lighting) {
    g_renderMethodStates.lighting = 0;
    g_d3dDevice->SetRenderState(host::gfx::RS_LIGHTING, 0);
  }
  QVGL::SetVertexShader(format);
  QVGL::ClearPixelShader();
  mState.Apply();
  mStages.Apply();
  if (texture) const_cast<TAR*>(texture)->Apply();
  g_currentPrimitiveType = static_cast<uint32_t>(mPrimitiveType);
  g_d3dDevice->SetTransform(host::gfx::TS_WORLD, &mWorld);
  g_d3dDevice->SetTransform(host::gfx::TS_VIEW, &ViewPort::gpViewMatrix);
  g_d3dDevice->SetTransform(host::gfx::TS_PROJECTION, &ViewPort::gpProjectionMatrix);
  // The transforms above went straight to the device, so a remembered identity view and projection
  // no longer holds.
  QVGL::ForgetIdentityViewProjection();
  QVGL::DrawPrimitiveUP(mCount, mArray, stride);
  // DrawPrimitiveUP is done with the caller's memory when it returns, so the array can be refilled
  // from the start at once.
  mCount = 0;
}

// The full-array rule, shared by both batchers through their own Flush.
template <typename Batch>
static void afterAppend(Batch* b, uint8_t* array, uint32_t& count, int type, uint32_t stride) {
  // Lists are sent at the last whole primitive that fits. With room for 10 vertices, type 4
  // flushes at 9, since 9 is a multiple of 3 and one free place cannot hold another three; type 2
  // flushes at 10. The remaining types wait until the array is completely full.
  const uint32_t n = count;
  const uint32_t limit = ImmediateBatch::kVertices;
  if (n + 3 <= limit) return;
  if (type == 4) {
    if (n % 3 == 0) b->Flush();
    return;
  }
  if (n + 2 <= limit) return;
  if (type == 2) {
    if (n % 2 == 0) b->Flush();
    return;
  }
  if (n + 1 <= limit) return;
  // Full.
  uint8_t keep[2][32];
  std::memcpy(keep[0], array + (n - 2) * stride, stride);
  std::memcpy(keep[1], array + (n - 1) * stride, stride);
  uint8_t first[32];
  std::memcpy(first, array, stride);
  b->Flush();
  switch (type) {
    // A connected primitive must go on across the flush. Type 3 restarts from its last vertex,
    // type 5 from its last two in their old order, and type 6 from its first and last. count
    // refers to the batch's own mCount, so the next vertex lands behind the carried ones.
    case 3:
      std::memcpy(array, keep[1], stride);
      count = 1;
      break;
    case 5:
      std::memcpy(array, keep[0], stride);
      std::memcpy(array + stride, keep[1], stride);
      count = 2;
      break;
    case 6:
      std::memcpy(array, first, stride);
      std::memcpy(array + stride, keep[1], stride);
      count = 2;
      break;
    default: break;
  }
}

GouraudBatch::GouraudBatch() {
  mStages = TextureStageBlock::Defaults();
  auto* s = mStages.states[0];
  // Stage 0 passes on its second argument, the vertex colour, so no texture takes part in the
  // result.
  s[TextureStageBlock::kColourOp] = s[TextureStageBlock::kAlphaOp] = host::gfx::TOP_SELECTARG2;
  s[TextureStageBlock::kColourArg2] = s[TextureStageBlock::kAlphaArg2] = host::gfx::TA_DIFFUSE;
  mState.SetPrimitiveType(1);
}

GouraudBatch::~GouraudBatch() {
  FreeArray(kStride);
  if (mDrawArray) QVGL::Delete(mDrawArray);
}

int GouraudBatch::InitCount() { return g_gouraudInits; }

bool GouraudBatch::Init() {
  if (mInitialised) return true;
  // Counted before the allocation, so a failed attempt adds one too, while calls on an initialised
  // batch do not.
  ++g_gouraudInits;
  if (!InitArray(kStride, host::gfx::FVF_XYZ | host::gfx::FVF_DIFFUSE, QVGL::HasHardwareTransform())) return false;
  if (!mDrawArray) mDrawArray = QVGL::New<DrawArray>("GouraudBatch DrawArray");
  mState.SetTextureEnable(0);
  mState.SetShading(1);
  mState.SetAlphaBlendMode(1);
  mState.SetCullEnable(0);
  return true;
}

void GouraudBatch::SetPrimitiveType(int type) {
  if (type == mPrimitiveType) return;
  // The waiting vertices belong to the old type, and FlushArray reads mPrimitiveType, so they must
  // go out before it changes.
  Flush();
  mPrimitiveType = type;
  mState.SetPrimitiveType(type);
}

// Divides the position by w, with 0 treated as 1: (2, 4, 6, 2) is stored as (1, 2, 3). Before Init
// has succeeded there is no array and the vertex is dropped.
void GouraudBatch::AddVertex(const float p[4], uint32_t colour) {
  if (!mArray) return;
  const float w = p[3] != 0.0f ? p[3] : 1.0f;
  float* v = reinterpret_cast<float*>(mArray + mCount * kStride);
  v[0] = p[0] / w;
  v[1] = p[1] / w;
  v[2] = p[2] / w;
  // The colour is copied as raw bits, because assigning it to a float would convert the number.
  std::memcpy(v + 3, &colour, 4);
  ++mCount;
  afterAppend(this, mArray, mCount, mPrimitiveType, kStride);
}

void GouraudBatch::EndPrimitive() {
  const int t = mPrimitiveType;
  // Connected types must be sent now, or the next primitive would join on to this one. Types 1 and
  // 4 go on collecting until fewer than three places are free.
  if (mCount + 3 > kVertices || t == 2 || t == 3 || t == 5 || t == 6) Flush();
}

void GouraudBatch::Flush() {
  FlushArray(kStride, host::gfx::FVF_XYZ | host::gfx::FVF_DIFFUSE, QVGL::HasHardwareTransform(), nullptr);
}

TextureBatch::TextureBatch() {
  mStages = TextureStageBlock::Defaults();
  auto* s = mStages.states[0];
  // Stage 0 multiplies the texture by the vertex colour, for colour and alpha alike.
  s[TextureStageBlock::kColourOp] = s[TextureStageBlock::kAlphaOp] = host::gfx::TOP_MODULATE;
  s[TextureStageBlock::kColourArg1] = s[TextureStageBlock::kAlphaArg1] = host::gfx::TA_TEXTURE;
  s[TextureStageBlock::kColourArg2] = s[TextureStageBlock::kAlphaArg2] = host::gfx::TA_DIFFUSE;
  mState.SetPrimitiveType(1);
}

TextureBatch::~TextureBatch() { FreeArray(kStride); }

bool TextureBatch::Init() {
  if (mInitialised) return true;
  // The same hardware test is used in Flush, so the buffer's usage and the processing mode agree.
  // GouraudBatch tests hardware transform instead.
  if (!InitArray(kStride, host::gfx::FVF_XYZ | host::gfx::FVF_DIFFUSE | host::gfx::fvf_tex(1),
                 QVGL::HasHardwareVertexShaders()))
    return false;
  mState.SetTextureEnable(1);
  mState.SetShading(1);
  mState.SetAlphaBlendMode(0);
  mState.SetCullEnable(0);
  return true;
}

void TextureBatch::SetPrimitiveType(int type) {
  if (type == mPrimitiveType) return;
  Flush();
  mPrimitiveType = type;
  mState.SetPrimitiveType(type);
}

// The waiting vertices are drawn with the old texture first. The new one is kept by pointer and
// must still exist at the next flush.
void TextureBatch::SetTexture(TAR* texture) {
  Flush();
  mTexture = texture;
}

void TextureBatch::AddVertex(const float p[4], uint32_t colour, const float t[3]) {
  if (!mArray) return;
  const float w = p[3] != 0.0f ? p[3] : 1.0f;
  // Texture coordinates are divided by their third component as the position is by w: (1, 0.5, 2)
  // becomes (0.5, 0.25), and a 0 counts as 1.
  const float q = t[2] != 0.0f ? t[2] : 1.0f;
  float* v = reinterpret_cast<float*>(mArray + mCount * kStride);
  v[0] = p[0] / w;
  v[1] = p[1] / w;
  v[2] = p[2] / w;
  std::memcpy(v + 3, &colour, 4);
  v[4] = t[0] / q;
  v[5] = t[1] / q;
  ++mCount;
  afterAppend(this, mArray, mCount, mPrimitiveType, kStride);
}

void TextureBatch::EndPrimitive() {
  const int t = mPrimitiveType;
  // Unlike GouraudBatch, type 2 keeps collecting here, since its separate pairs cannot join up.
  if (mCount + 3 > kVertices || t == 3 || t == 5 || t == 6) Flush();
}

void TextureBatch::Flush() {
  FlushArray(kStride, host::gfx::FVF_XYZ | host::gfx::FVF_DIFFUSE | host::gfx::fvf_tex(1),
             QVGL::HasHardwareVertexShaders(), mTexture);
}

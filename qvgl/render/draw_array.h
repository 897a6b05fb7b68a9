// Geometry the game makes at run time.
//
// A DynamicModel is a matrix and a list of geoprims (each optionally drawn through a DrawArray); its
// Render publishes the model matrices and draws them with buffer set 0.
//
// A DrawArray draws caller-owned arrays through a render method: the caller binds the render method's
// variables by name to its own memory once (SetUserVar), then calls Draw with each frame's vertex and
// index counts (clamped to 16,384).
//
// GouraudBatch and TextureBatch collect single vertices (position and colour, with or without texture
// coordinates) and draw them with the fixed-function pipeline from system memory when the primitive or
// texture changes, the array fills (strips continue across the flush) or the caller ends a primitive.
//
// Game thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/gfx/types.h"
#include "qvgl/render/geoprim_state.h"
#include "qvgl/render/render_objects.h"
#include "qvgl/render/rendermethod.h"

class DrawArray;
class TAR;
class VertexBuffer;

class DynamicModel {
 public:
  DynamicModel();
  ~DynamicModel() { Destroy(); }
  DynamicModel(const DynamicModel&) = delete;
  DynamicModel& operator=(const DynamicModel&) = delete;

  // Appends a geoprim (drawn through drawArray when given); its index, or -1 when the lists cannot grow.
  int Add(GeoPrim* geoprim, DrawArray* drawArray = nullptr);
  // Publishes the model matrices, g_currentSet = 0, and draws every entry.
  void Render();
  void RenderAll();
  void Destroy();

  host::gfx::Matrix matrix;
  int GetCapacity() const { return mCapacity; }
  int GetCount() const { return mCount; }

 private:
  int mCapacity = 0;
  int mCount = 0;
  GeoPrim** mGeoPrims = nullptr;
  DrawArray** mDrawArrays = nullptr;
};

// The model, model-view and model-view-projection matrices of a model drawn with matrix m.
void PublishModelMatrices(const host::gfx::Matrix& m);

class DrawArray {
 public:
  static constexpr uint32_t kVertexLimit = 16384;

  DrawArray();
  ~DrawArray();
  DrawArray(const DrawArray&) = delete;
  DrawArray& operator=(const DrawArray&) = delete;

  // Binds the geoprim (its slots keep what the caller set there); false when memory is short.
  bool SetRenderMethod(GeoPrim* geoprim);
  // 1 point list, 2 line list, 3 line strip, 4 triangle list, 5 triangle strip; others are refused
  // (false, the type kept).
  bool SetPrimitiveType(int type);
  int FindUserVar(const char* name) const;
  bool SetParametersVar(const char* name);
  // The variable that holds the indices (its slot count is the index count).
  bool SetIndexVar(const char* name);
  bool SetUserVar(const char* name, const void* data, bool isArray);
  bool SetUserVarByIndex(int index, const void* data, bool isArray, int32_t count);
  void Lock() { mLocked = true; mDirty = true; }
  void Unlock() { mLocked = false; }
  void SetMatrix(const host::gfx::Matrix& m) { mModel.matrix = m; }
  // False while locked.
  bool Draw(uint32_t vertexCount, uint32_t indexCount);

  int GetPrimitiveType() const { return mPrimitiveType; }
  // The counts the last draw used.
  uint32_t GetDrawnVertices() const { return static_cast<uint32_t>(mParameters[1]); }
  uint32_t GetDrawnIndices() const { return static_cast<uint32_t>(mParameters[0]); }
  const int32_t* GetParameters() const { return mParameters; }

 private:
  struct UserVar {
    const void* data;
    int32_t count;
  };
  void Prepare();

  int mPrimitiveType = 1;
  DynamicModel mModel;
  GeoPrim* mGeoPrim = nullptr;
  UserVar* mUserVarData = nullptr;
  int mUserVarCount = 0;
  bool mLocked = false;
  uint32_t mVertexCount = 0, mIndexCount = 0;
  uint32_t mVertexLimit = kVertexLimit, mStripLimit = kVertexLimit, mIndexLimit = kVertexLimit;
  int mParametersVar = -1, mIndexVar = -1;
  int mCarried = 0;
  bool mDirty = true;
  bool mExplicitCounts = false;
  int32_t mParameters[4] = {0, 0, 0, 0};
};

// What both batchers share.
class ImmediateBatch {
 public:
  static constexpr uint32_t kVertices = 16384;

  void SetGeoPrimState(const GeoPrimState& state);
  GeoPrimState& GetGeoPrimState() { return mState; }
  // The world matrix the batch's vertices are drawn with (from the next flush on).
  void SetWorld(const host::gfx::Matrix& m) { mWorld = m; }
  const host::gfx::Matrix& GetWorld() const { return mWorld; }
  uint32_t GetVertexCount() const { return mCount; }
  int GetPrimitiveType() const { return mPrimitiveType; }
  const uint8_t* GetVertices() const { return mArray; }

 protected:
  void FlushArray(uint32_t stride, uint32_t format, bool hardware, const TAR* texture);
  bool InitArray(uint32_t stride, uint32_t format, bool hardwareTest);
  void FreeArray(uint32_t stride);

  int mPrimitiveType = 1;
  GeoPrimState mState;
  ::VertexBuffer* mBuffer = nullptr;  // the render library's buffer, whatever a test's using-directive names
  uint8_t* mArray = nullptr;
  uint32_t mCount = 0;
  host::gfx::Matrix mWorld = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  bool mInitialised = false;
  TextureStageBlock mStages;
};

class GouraudBatch : public ImmediateBatch {
 public:
  static constexpr uint32_t kStride = 16;
  GouraudBatch();
  ~GouraudBatch();
  // Once only; later calls answer true at once.
  bool Init();
  void SetPrimitiveType(int type);
  // (x, y, z, w): the vertex is (x/w, y/w, z/w).
  void AddVertex(const float position[4], uint32_t colour);
  void EndPrimitive();
  void Flush();
  static int InitCount();

 private:
  DrawArray* mDrawArray = nullptr;
};

class TextureBatch : public ImmediateBatch {
 public:
  static constexpr uint32_t kStride = 24;
  TextureBatch();
  ~TextureBatch();
  bool Init();
  void SetPrimitiveType(int type);
  void SetTexture(TAR* texture);
  // Texture coordinate (u, v, q): (u/q, v/q).
  void AddVertex(const float position[4], uint32_t colour, const float texture[3]);
  void EndPrimitive();
  void Flush();

 private:
  TAR* mTexture = nullptr;
};

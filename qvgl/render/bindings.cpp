/*
 * Keeps a shadow copy of what is bound on the graphics device and drops calls that would bind the
 * same thing again. Setters compare with the shadow, update it, then call the device if there is
 * one. Indices take two steps: the SetPending calls note the wanted pair and ApplyIndices sends
 * it. The draw calls use g_currentPrimitiveType and add to the shared statistics. When the
 * device's bindings change behind the shadow, the Forget and Reset functions bring it back in
 * line.
 */
#include "qvgl/render/bindings.h"

#include "qvgl/render/buffers.h"
#include "qvgl/render/display.h"

namespace gfx = host::gfx;

// Read at the moment of each draw, so it must be set before the draw call it is meant for.
uint32_t g_currentPrimitiveType = gfx::PT_TRIANGLELIST;

namespace {

// The pending pair is what the caller wants and the cached pair what ApplyIndices last handled.
// The two fields starting at -1 are 64 bits wide so that no 32-bit base or colour can equal the
// unset value.
struct Bindings {
  uint32_t vertexShader = 0;
  uint32_t pixelShader = 0;
  VertexBuffer* streams[16] = {};
  IndexBuffer* pendingIndices = nullptr;
  uint32_t pendingBase = 0;
  IndexBuffer* cachedIndices = nullptr;
  int64_t cachedBase = -1;
  bool cachedPairSet = false;
  int64_t textureFactor = -1;
} g_bind;

struct Statistics {
  uint32_t vertices, primitives, drawCalls, vertexShaderChanges, pixelShaderChanges, streamChanges;
} g_stats = {};

}  // namespace

namespace QVGL {

// Each row holds a divisor and the vertices used up before the first primitive; row 0 is filler.
// For n = 10, type 4 gives 10 / 3 = 3 and type 5 gives (10 - 2) / 1 = 8. The check against the
// subtrahend stops n = 1 from wrapping round.
uint32_t PrimitiveCount(uint32_t type, uint32_t n) {
  static const uint32_t kTable[7][2] = {{1, 0}, {1, 0}, {2, 0}, {1, 1}, {3, 0}, {1, 2}, {1, 2}};
  if (type < 1 || type > 6) return 0;
  const uint32_t divisor = kTable[type][0], subtrahend = kTable[type][1];
  return n < subtrahend ? 0 : (n - subtrahend) / divisor;
}

void SetVertexShader(uint32_t handle) {
  if (handle == g_bind.vertexShader) return;
  g_bind.vertexShader = handle;
  if (g_d3dDevice) g_d3dDevice->SetVertexShader(handle);
  ++g_stats.vertexShaderChanges;
}

// Null leaves the current shader bound, unlike SetPixelShader, where null selects 0.
void SetVertexShader(const uint32_t* handle) {
  if (handle) SetVertexShader(*handle);
}

void SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count) {
  if (g_d3dDevice) g_d3dDevice->SetVertexShaderConstant(reg, data, count);
}

void SetPixelShader(const uint32_t* handle) {
  const uint32_t h = handle ? *handle : 0;
  if (h == g_bind.pixelShader) return;
  g_bind.pixelShader = h;
  if (g_d3dDevice) g_d3dDevice->SetPixelShader(h);
  ++g_stats.pixelShaderChanges;
}

// Does not count as a shader change in the statistics, unlike SetPixelShader with null.
void ClearPixelShader() {
  if (g_bind.pixelShader == 0) return;
  g_bind.pixelShader = 0;
  if (g_d3dDevice) g_d3dDevice->SetPixelShader(0);
}

void SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count) {
  if (g_d3dDevice) g_d3dDevice->SetPixelShaderConstant(reg, data, count);
}

// Compares record addresses, not contents, so a record whose device buffer was replaced must be
// forgotten before it is set again. Returns 0 when nothing was done, otherwise the running count
// of stream changes.
int SetStreamSource(uint32_t stream, VertexBuffer* record) {
  if (stream >= 16 || g_bind.streams[stream] == record) return 0;
  g_bind.streams[stream] = record;
  if (g_d3dDevice)
    g_d3dDevice->SetStreamSource(stream, record ? record->DeviceBuffer() : nullptr, record ? record->Stride() : 0);
  return static_cast<int>(++g_stats.streamChanges);
}

void SetPendingIndices(IndexBuffer* record) { g_bind.pendingIndices = record; }
void SetPendingBaseVertex(uint32_t index) { g_bind.pendingBase = index; }

// Buffer and base vertex are compared as a pair, so a new base alone is sent again.
// DrawIndexedPrimitive does not call this, so it has to run first. The change is counted under
// stream changes.
void ApplyIndices() {
  if (g_bind.cachedPairSet && g_bind.cachedIndices == g_bind.pendingIndices &&
      g_bind.cachedBase == static_cast<int64_t>(g_bind.pendingBase))
    return;
  g_bind.cachedIndices = g_bind.pendingIndices;
  g_bind.cachedBase = g_bind.pendingBase;
  g_bind.cachedPairSet = true;
  if (g_d3dDevice)
    g_d3dDevice->SetIndices(g_bind.pendingIndices ? g_bind.pendingIndices->DeviceBuffer() : nullptr, g_bind.pendingBase);
  ++g_stats.streamChanges;
}

void SetTextureFactor(uint32_t colour) {
  if (g_bind.textureFactor == static_cast<int64_t>(colour)) return;
  g_bind.textureFactor = colour;
  if (g_d3dDevice) g_d3dDevice->SetRenderState(gfx::RS_TEXTUREFACTOR, colour);
}

// Touches only the shadow, not the device. The pending pair goes too, so callers must set it again
// before the next ApplyIndices.
void ForgetIndices() {
  g_bind.pendingIndices = nullptr;
  g_bind.pendingBase = 0;
  g_bind.cachedIndices = nullptr;
  g_bind.cachedBase = -1;
  g_bind.cachedPairSet = false;
}

void ForgetStreams() {
  for (auto& s : g_bind.streams) s = nullptr;
}

// An emptied entry makes the next record set on that stream count as new and reach the device.
void ForgetStream(uint32_t stream) {
  if (stream < 16) g_bind.streams[stream] = nullptr;
}

// The device gets a white factor while the shadow returns to unset, so the next SetTextureFactor
// goes through whatever its colour.
void ResetBindingsCache() {
  if (g_d3dDevice) g_d3dDevice->SetRenderState(gfx::RS_TEXTUREFACTOR, 0xFFFFFFFFu);
  g_bind = Bindings();
}

// Sends 0 even if the shadow already says 0, unlike ClearPixelShader, for when the two may
// disagree.
void ResetPixelShaderBinding() {
  g_bind.pixelShader = 0;
  if (g_d3dDevice) g_d3dDevice->SetPixelShader(0);
}

void ClearDrawStatistics() { g_stats = {}; }
uint32_t GetPixelShader() { return g_bind.pixelShader; }
IndexBuffer* GetPendingIndices() { return g_bind.pendingIndices; }
VertexBuffer* GetStreamBinding(uint32_t stream) { return stream < 16 ? g_bind.streams[stream] : nullptr; }
uint32_t GetStatVertices() { return g_stats.vertices; }
uint32_t GetStatPrimitives() { return g_stats.primitives; }
uint32_t GetStatDrawCalls() { return g_stats.drawCalls; }
uint32_t GetStatVertexShaderChanges() { return g_stats.vertexShaderChanges; }
uint32_t GetStatPixelShaderChanges() { return g_stats.pixelShaderChanges; }
uint32_t GetStatStreamChanges() { return g_stats.streamChanges; }

// The caller supplies the primitive count, and the statistics grow even without a device.
void DrawPrimitive(uint32_t startVertex, uint32_t vertexCount, uint32_t primitiveCount) {
  if (g_d3dDevice)
    g_d3dDevice->DrawPrimitive(static_cast<gfx::PrimitiveType>(g_currentPrimitiveType), startVertex, primitiveCount);
  g_stats.vertices += vertexCount;
  g_stats.primitives += primitiveCount;
  ++g_stats.drawCalls;
}

// Returns the device status if it is not ready, otherwise the running number of draw calls; the
// result of the draw itself is not passed on.
int DrawIndexedPrimitive(uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) {
  if (!g_d3dDevice) return gfx::ERR_INVALIDCALL;
  const gfx::Result level = g_d3dDevice->TestCooperativeLevel();
  if (level != gfx::OK) return level;
  g_d3dDevice->DrawIndexedPrimitive(static_cast<gfx::PrimitiveType>(g_currentPrimitiveType), minIndex, vertexCount,
                                    startIndex, primitiveCount);
  g_stats.vertices += vertexCount;
  g_stats.primitives += primitiveCount;
  return static_cast<int>(++g_stats.drawCalls);
}

int DrawPrimitiveUP(uint32_t vertexCount, const void* vertices, uint32_t stride) {
  if (!g_d3dDevice) return gfx::ERR_INVALIDCALL;
  const gfx::Result level = g_d3dDevice->TestCooperativeLevel();
  // Both not-ready states reach the caller as ERR_DEVICELOST, so one check covers them.
  if (level != gfx::OK) return level == gfx::ERR_DEVICENOTRESET ? gfx::ERR_DEVICELOST : level;
  const uint32_t primitives = PrimitiveCount(g_currentPrimitiveType, vertexCount);
  const gfx::Result r =
      g_d3dDevice->DrawPrimitiveUP(static_cast<gfx::PrimitiveType>(g_currentPrimitiveType), primitives, vertices, stride);
  // The device let go of stream 0 and the indices.
  g_bind.streams[0] = nullptr;
  g_bind.pendingIndices = nullptr;
  g_bind.pendingBase = 0;
  // Counted whatever the device returned, so a failed draw still shows in the totals.
  g_stats.vertices += vertexCount;
  g_stats.primitives += primitives;
  ++g_stats.drawCalls;
  return r;
}

int DrawIndexedPrimitiveUP(uint32_t minIndex, uint32_t vertexCount, const void* vertices, uint32_t stride,
                           uint32_t indexCount, const uint16_t* indices) {
  if (!g_d3dDevice) return gfx::ERR_INVALIDCALL;
  const gfx::Result level = g_d3dDevice->TestCooperativeLevel();
  if (level != gfx::OK) return level == gfx::ERR_DEVICENOTRESET ? gfx::ERR_DEVICELOST : level;
  // Counted from the indices, not the vertices: 6 indices of type 4 make 2 primitives even if only
  // 4 vertices are shared.
  const uint32_t primitives = PrimitiveCount(g_currentPrimitiveType, indexCount);
  const gfx::Result r = g_d3dDevice->DrawIndexedPrimitiveUP(static_cast<gfx::PrimitiveType>(g_currentPrimitiveType), minIndex,
                                                       vertexCount, primitives, indices, gfx::FMT_INDEX16, vertices, stride);
  g_bind.streams[0] = nullptr;
  // Drops the cached pair as well, so the next ApplyIndices calls the device even for the same
  // buffer and base.
  ForgetIndices();
  g_stats.vertices += vertexCount;
  g_stats.primitives += primitives;
  ++g_stats.drawCalls;
  return r;
}

}  // namespace QVGL

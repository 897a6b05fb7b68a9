// The thin layer every draw of the library goes through: bindings of shaders, vertex streams, index
// buffers and the texture factor that remember what the device holds and skip calls that would change
// nothing, and draws that take the primitive type from g_currentPrimitiveType, skip while the device is
// not usable and count what they drew for the game's statistics.
#pragma once

#include <cstdint>

class VertexBuffer;
class IndexBuffer;

// The primitive type of the next draw (set when a render-state record is applied, and by the batchers).
extern uint32_t g_currentPrimitiveType;

namespace QVGL {

void SetVertexShader(uint32_t handle);
void SetVertexShader(const uint32_t* handle);
void SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count);
void SetPixelShader(const uint32_t* handle);
// Unbinds the pixel shader when one is bound.
void ClearPixelShader();
void SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count);
// 0 when the stream already holds the record (or the stream number is out of range), else the count
// of stream and index changes.
int SetStreamSource(uint32_t stream, VertexBuffer* record);
void SetPendingIndices(IndexBuffer* record);
void SetPendingBaseVertex(uint32_t index);
// Gives the device the pending index buffer and base vertex when they differ from what it holds.
void ApplyIndices();
void SetTextureFactor(uint32_t colour);
void ForgetIndices();
void ForgetStreams();
// Forgets one stream's binding (a buffer bound there went away).
void ForgetStream(uint32_t stream);
// Forgets every binding and sets the texture factor to white on the device.
void ResetBindingsCache();
// Forgets the pixel shader binding and unbinds it on the device.
void ResetPixelShaderBinding();
void ClearDrawStatistics();
uint32_t GetPixelShader();
IndexBuffer* GetPendingIndices();
VertexBuffer* GetStreamBinding(uint32_t stream);

uint32_t GetStatVertices();
uint32_t GetStatPrimitives();
uint32_t GetStatDrawCalls();
uint32_t GetStatVertexShaderChanges();
uint32_t GetStatPixelShaderChanges();
uint32_t GetStatStreamChanges();

// Primitives drawn from n vertices or indices of a primitive type: (n - subtrahend) / divisor.
uint32_t PrimitiveCount(uint32_t type, uint32_t n);

void DrawPrimitive(uint32_t startVertex, uint32_t vertexCount, uint32_t primitiveCount);
// The device's answer when it is not usable (nothing drawn), else the count of draw calls.
int DrawIndexedPrimitive(uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount);
int DrawPrimitiveUP(uint32_t vertexCount, const void* vertices, uint32_t stride);
// 16-bit indices.
int DrawIndexedPrimitiveUP(uint32_t minIndex, uint32_t vertexCount, const void* vertices, uint32_t stride,
                           uint32_t indexCount, const uint16_t* indices);

}  // namespace QVGL

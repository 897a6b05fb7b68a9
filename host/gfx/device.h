// The graphics device layer: a driver object that knows the adapter, its modes and formats and makes
// devices; a device that owns the render states, transforms, lights, textures, buffers and shaders
// and draws; and the resources a device makes (textures and their surfaces, vertex and index
// buffers). Objects are reference-counted: every pointer handed out carries one reference, given back
// with Release.
//
// Back-ends: a recording device (host/gfx/recording.h) that logs every call and answers from a script,
// for unit tests; and OpenGL 3.3 core, drawing in a host/window window through SDL2, or offscreen
// through EGL on Mesa's surfaceless platform for picture tests and screenshots. The back-end is chosen
// before the driver is made (set_backend).
//
// Game thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "host/gfx/types.h"

namespace host::gfx {

class Device;
class Driver;

class Unknown {
 public:
  virtual uint32_t AddRef() = 0;
  // Drops one reference; the object goes with its last. Returns the references left.
  virtual uint32_t Release() = 0;

 protected:
  virtual ~Unknown() = default;
};

class Resource : public Unknown {
 public:
  virtual ResourceType GetType() = 0;
};

// A two-dimensional image: a back buffer, a depth-stencil buffer, a level of a texture or an image in
// system memory.
class Surface : public Unknown {
 public:
  virtual Result GetDesc(SurfaceDesc* desc) = 0;
  // A rectangle of the surface (all of it for null); a compressed format locks whole 4x4 blocks.
  virtual Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
  virtual Result UnlockRect() = 0;
};

class BaseTexture : public Resource {
 public:
  virtual uint32_t GetLevelCount() = 0;
};

class Texture : public BaseTexture {
 public:
  virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
  virtual Result GetSurfaceLevel(uint32_t level, Surface** surface) = 0;
  virtual Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
  virtual Result UnlockRect(uint32_t level) = 0;
};

class VertexBuffer : public Resource {
 public:
  // size 0 locks from offset to the end.
  virtual Result Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) = 0;
  virtual Result Unlock() = 0;
  virtual Result GetDesc(BufferDesc* desc) = 0;
};

class IndexBuffer : public Resource {
 public:
  virtual Result Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) = 0;
  virtual Result Unlock() = 0;
  virtual Result GetDesc(BufferDesc* desc) = 0;
};

class Device : public Unknown {
 public:
  // OK while the device can draw; ERR_DEVICELOST while it cannot be reset yet; ERR_DEVICENOTRESET once
  // Reset may run.
  virtual Result TestCooperativeLevel() = 0;
  virtual uint32_t GetAvailableTextureMem() = 0;
  virtual Result GetDirect3D(Driver** driver) = 0;
  virtual Result GetDeviceCaps(Caps* caps) = 0;
  virtual Result GetDisplayMode(DisplayMode* mode) = 0;
  virtual Result GetCreationParameters(CreationParameters* parameters) = 0;
  // Fails while a resource of the default pool (back-buffer and depth surfaces handed out included)
  // still exists.
  virtual Result Reset(PresentParameters* parameters) = 0;
  // Shows the back buffer (the rectangles and window are not used: always all of it).
  virtual Result Present(const Rect* source, const Rect* dest, host::Window* window, const void* dirty) = 0;
  virtual Result GetBackBuffer(uint32_t index, BackBufferType type, Surface** surface) = 0;
  virtual void SetGammaRamp(uint32_t flags, const GammaRamp* ramp) = 0;
  virtual void GetGammaRamp(GammaRamp* ramp) = 0;

  virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                               Pool pool, Texture** texture) = 0;
  virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** buffer) = 0;
  virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** buffer) = 0;
  virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                           Surface** surface) = 0;
  // A lockable image in system memory.
  virtual Result CreateImageSurface(uint32_t width, uint32_t height, Format format, Surface** surface) = 0;
  // Copies rectangles (all of the source for null) of one surface to points of another of the same
  // format (the origin for null points).
  virtual Result CopyRects(Surface* source, const Rect* rects, uint32_t count, Surface* dest, const Point* points) = 0;
  virtual Result SetRenderTarget(Surface* target, Surface* depthStencil) = 0;
  virtual Result GetRenderTarget(Surface** target) = 0;
  virtual Result GetDepthStencilSurface(Surface** surface) = 0;

  virtual Result BeginScene() = 0;
  virtual Result EndScene() = 0;
  virtual Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil) = 0;
  virtual Result SetTransform(TransformState state, const Matrix* matrix) = 0;
  virtual Result GetTransform(TransformState state, Matrix* matrix) = 0;
  virtual Result SetViewport(const Viewport* viewport) = 0;
  virtual Result GetViewport(Viewport* viewport) = 0;
  virtual Result SetMaterial(const Material* material) = 0;
  virtual Result GetMaterial(Material* material) = 0;
  virtual Result SetLight(uint32_t index, const Light* light) = 0;
  virtual Result GetLight(uint32_t index, Light* light) = 0;
  virtual Result LightEnable(uint32_t index, int32_t enable) = 0;
  virtual Result GetLightEnable(uint32_t index, int32_t* enable) = 0;
  virtual Result SetRenderState(RenderState state, uint32_t value) = 0;
  virtual Result GetRenderState(RenderState state, uint32_t* value) = 0;
  // Whether the current texture-stage set-up can be drawn, and in how many passes.
  virtual Result ValidateDevice(uint32_t* passes) = 0;

  virtual Result SetTexture(uint32_t stage, BaseTexture* texture) = 0;
  virtual Result GetTexture(uint32_t stage, BaseTexture** texture) = 0;
  virtual Result SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) = 0;
  virtual Result GetTextureStageState(uint32_t stage, TextureStageState state, uint32_t* value) = 0;
  // 256 entries per palette.
  virtual Result SetPaletteEntries(uint32_t palette, const PaletteEntry* entries) = 0;
  virtual Result GetPaletteEntries(uint32_t palette, PaletteEntry* entries) = 0;
  virtual Result SetCurrentTexturePalette(uint32_t palette) = 0;
  virtual Result GetCurrentTexturePalette(uint32_t* palette) = 0;

  virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitives) = 0;
  virtual Result DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex, uint32_t vertices, uint32_t startIndex,
                                      uint32_t primitives) = 0;
  virtual Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitives, const void* vertices, uint32_t stride) = 0;
  virtual Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertices, uint32_t primitives,
                                        const void* indices, Format indexFormat, const void* vertexData,
                                        uint32_t stride) = 0;

  // A vertex shader from declaration tokens and, optionally, function tokens (each array with its
  // length in words; both are checked, host/gfx/shader_tokens.h); a declaration without a function
  // feeds the fixed-function pipeline. Handles are odd, vertex formats even, so that SetVertexShader
  // takes either.
  virtual Result CreateVertexShader(const uint32_t* declaration, uint32_t declarationWords, const uint32_t* function,
                                    uint32_t functionWords, uint32_t* handle, uint32_t usage) = 0;
  virtual Result SetVertexShader(uint32_t handle) = 0;
  virtual Result GetVertexShader(uint32_t* handle) = 0;
  virtual Result DeleteVertexShader(uint32_t handle) = 0;
  virtual Result SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count) = 0;
  virtual Result GetVertexShaderConstant(uint32_t reg, void* data, uint32_t count) = 0;
  virtual Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) = 0;
  virtual Result GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* stride) = 0;
  virtual Result SetIndices(IndexBuffer* buffer, uint32_t baseVertex) = 0;
  virtual Result GetIndices(IndexBuffer** buffer, uint32_t* baseVertex) = 0;
  virtual Result CreatePixelShader(const uint32_t* function, uint32_t functionWords, uint32_t* handle) = 0;
  virtual Result SetPixelShader(uint32_t handle) = 0;
  virtual Result GetPixelShader(uint32_t* handle) = 0;
  virtual Result DeletePixelShader(uint32_t handle) = 0;
  virtual Result SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count) = 0;
};

class Driver : public Unknown {
 public:
  virtual uint32_t GetAdapterCount() = 0;
  virtual Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* identifier) = 0;
  virtual uint32_t GetAdapterModeCount(uint32_t adapter) = 0;
  virtual Result EnumAdapterModes(uint32_t adapter, uint32_t mode, DisplayMode* out) = 0;
  virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) = 0;
  // Whether a device can show backBuffer on a display in displayFormat.
  virtual Result CheckDeviceType(uint32_t adapter, DevType type, Format displayFormat, Format backBufferFormat,
                                 int32_t windowed) = 0;
  // Whether a resource of a type and usage can have checkFormat while the display has adapterFormat.
  virtual Result CheckDeviceFormat(uint32_t adapter, DevType type, Format adapterFormat, uint32_t usage,
                                   ResourceType resourceType, Format checkFormat) = 0;
  virtual Result CheckDeviceMultiSampleType(uint32_t adapter, DevType type, Format surfaceFormat, int32_t windowed,
                                            uint32_t multiSample) = 0;
  virtual Result CheckDepthStencilMatch(uint32_t adapter, DevType type, Format adapterFormat, Format targetFormat,
                                        Format depthFormat) = 0;
  virtual Result GetDeviceCaps(uint32_t adapter, DevType type, Caps* caps) = 0;
  virtual Result CreateDevice(uint32_t adapter, DevType type, host::Window* focusWindow, uint32_t behaviorFlags,
                              PresentParameters* parameters, Device** device) = 0;
};

// ---------------------------------------------------------------------------------------------------
// Back-ends

enum class Backend {
  None,         // no graphics: create_driver gives null
  Recording,    // the recording device of host/gfx/recording.h
  GlWindow,     // OpenGL in the device window
  GlOffscreen,  // OpenGL offscreen through EGL; the window is only a name
};

void set_backend(Backend backend);
Backend backend();
// The driver of the chosen back-end with one reference, or null when there is none or it cannot start.
Driver* create_driver();
// The total video memory of the chosen back-end in bytes; false when it cannot be measured.
bool video_memory(uint32_t* bytes);
// Whether an offscreen OpenGL 3.3 core context can be made here (picture tests skip without one).
bool offscreen_available();

}  // namespace host::gfx

// What the two device back-ends share: the device's state with its defaults, resources whose pixels
// and vertices live in memory (the recording device keeps only these; the OpenGL device keeps them as
// shadow copies of its own objects), and a device base that checks every call, keeps the state and
// hands the work that differs to the back-end through a few hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfx/ops.h"
#include "host/gfx/shader_tokens.h"

namespace host::gfx::detail {



constexpr uint32_t kMaxLights = 8;
constexpr uint32_t kMaxStreams = 16;
constexpr uint32_t kMaxVertexConstants = 256;
constexpr uint32_t kMaxPixelConstants = 8;

struct StateBlock {
  uint32_t rs[RENDERSTATE_COUNT];
  uint32_t tss[MAX_STAGES][TSS_COUNT];
  Matrix world, view, projection, texture[MAX_STAGES];
  Material material;
  Light lights[kMaxLights];
  bool lightEnabled[kMaxLights];
  Viewport viewport;
  // The device's starting state; with a depth buffer ZENABLE starts on.
  void Defaults(bool depthBuffer, uint32_t width, uint32_t height);
};

class DeviceBase;
class MemTexture;

enum class NodeKind : uint8_t { Surface, Texture, VertexBuffer, IndexBuffer };

class ResourceNode {
 public:
  explicit ResourceNode(NodeKind k) : kind(k) {}
  const NodeKind kind;
  DeviceBase* device = nullptr;  // null once the device has gone
  ResourceNode* prevNode = nullptr;
  ResourceNode* nextNode = nullptr;
  uint32_t id = 0;  // serial number, for the log and the back end
  Pool pool = POOL_DEFAULT;
  uint32_t usage = 0;
  uint32_t glName = 0;  // the OpenGL back end's object
  virtual ~ResourceNode();
  void Attach(DeviceBase* owner);
  void Detach();
};

enum class SurfaceKind { Image, Level, BackBuffer, DepthStencil };

class MemSurface final : public Surface, public ResourceNode {
 public:
  MemSurface(DeviceBase* owner, MemTexture* container, uint32_t level, SurfaceKind kind, Format format, uint32_t width,
             uint32_t height, uint32_t usage, Pool pool, uint32_t multiSample);
  uint32_t AddRef() override;
  uint32_t Release() override;
  Result GetDesc(SurfaceDesc* desc) override;
  Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override;
  Result UnlockRect() override;

  // The whole surface's bytes: rows of pitch bytes (rows of blocks for a compressed format).
  uint8_t* Bits() { return bits.data(); }
  uint8_t* Row(uint32_t y) { return bits.data() + static_cast<size_t>(y) * pitch; }

  MemTexture* container;
  uint32_t level;
  SurfaceKind surfaceKind;
  Format format;
  uint32_t width, height, multiSample;
  uint32_t pitch;
  std::vector<uint8_t> bits;
  uint32_t refs = 1;
  bool locked = false;
  uint32_t lockFlags = 0;
  bool gpuNewer = false;  // the back end holds newer pixels than bits (rendered to)
  bool cpuDirty = true;   // bits changed since the back end last took them

 private:
  ~MemSurface() override;
  friend class MemTexture;
  friend class DeviceBase;
};

class MemTexture final : public Texture, public ResourceNode {
 public:
  MemTexture(DeviceBase* owner, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
             Pool pool);
  uint32_t AddRef() override;
  uint32_t Release() override;
  ResourceType GetType() override { return RTYPE_TEXTURE; }
  uint32_t GetLevelCount() override { return static_cast<uint32_t>(levels.size()); }
  Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) override;
  Result GetSurfaceLevel(uint32_t level, Surface** surface) override;
  Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
  Result UnlockRect(uint32_t level) override;

  Format format;
  uint32_t width, height;
  std::vector<MemSurface*> levels;
  uint32_t refs = 1;
  uint32_t uploadedPalette = 0xFFFFFFFFu;  // the palette (and its version) a P8 texture was expanded with
  uint32_t uploadedPaletteVersion = 0;

 private:
  ~MemTexture() override;
};

class MemVertexBuffer final : public VertexBuffer, public ResourceNode {
 public:
  MemVertexBuffer(DeviceBase* owner, uint32_t length, uint32_t usage, uint32_t fvf, Pool pool);
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override;
  ResourceType GetType() override { return RTYPE_VERTEXBUFFER; }
  Result Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) override;
  Result Unlock() override;
  Result GetDesc(BufferDesc* desc) override;

  std::vector<uint8_t> data;
  uint32_t fvf;
  uint32_t refs = 1;
  bool locked = false;
  uint32_t dirtyLow = 0, dirtyHigh = 0;  // bytes changed since the back end took them

 private:
  ~MemVertexBuffer() override;
};

class MemIndexBuffer final : public IndexBuffer, public ResourceNode {
 public:
  MemIndexBuffer(DeviceBase* owner, uint32_t length, uint32_t usage, Format format, Pool pool);
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override;
  ResourceType GetType() override { return RTYPE_INDEXBUFFER; }
  Result Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) override;
  Result Unlock() override;
  Result GetDesc(BufferDesc* desc) override;

  std::vector<uint8_t> data;
  Format format;
  uint32_t refs = 1;
  bool locked = false;
  uint32_t dirtyLow = 0, dirtyHigh = 0;

 private:
  ~MemIndexBuffer() override;
};

struct ShaderRecord {
  bool vertex = true;
  std::vector<uint32_t> declarationTokens;
  std::vector<uint32_t> functionTokens;
  Declaration declaration;
  ShaderInfo info;
  uint32_t backend = 0;  // the back end's object
};

class DeviceBase : public Device {
 public:
  DeviceBase(Driver* driver, const CreationParameters& creation, const Caps& caps);

  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override;
  Result TestCooperativeLevel() override;
  uint32_t GetAvailableTextureMem() override;
  Result GetDirect3D(Driver** driver) override;
  Result GetDeviceCaps(Caps* caps) override;
  Result GetDisplayMode(DisplayMode* mode) override;
  Result GetCreationParameters(CreationParameters* parameters) override;
  Result Reset(PresentParameters* parameters) override;
  Result Present(const Rect* source, const Rect* dest, host::Window* window, const void* dirty) override;
  Result GetBackBuffer(uint32_t index, BackBufferType type, Surface** surface) override;
  void SetGammaRamp(uint32_t flags, const GammaRamp* ramp) override;
  void GetGammaRamp(GammaRamp* ramp) override;
  Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                       Texture** texture) override;
  Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** buffer) override;
  Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** buffer) override;
  Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                   Surface** surface) override;
  Result CreateImageSurface(uint32_t width, uint32_t height, Format format, Surface** surface) override;
  Result CopyRects(Surface* source, const Rect* rects, uint32_t count, Surface* dest, const Point* points) override;
  Result SetRenderTarget(Surface* target, Surface* depthStencil) override;
  Result GetRenderTarget(Surface** target) override;
  Result GetDepthStencilSurface(Surface** surface) override;
  Result BeginScene() override;
  Result EndScene() override;
  Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil) override;
  Result SetTransform(TransformState state, const Matrix* matrix) override;
  Result GetTransform(TransformState state, Matrix* matrix) override;
  Result SetViewport(const Viewport* viewport) override;
  Result GetViewport(Viewport* viewport) override;
  Result SetMaterial(const Material* material) override;
  Result GetMaterial(Material* material) override;
  Result SetLight(uint32_t index, const Light* light) override;
  Result GetLight(uint32_t index, Light* light) override;
  Result LightEnable(uint32_t index, int32_t enable) override;
  Result GetLightEnable(uint32_t index, int32_t* enable) override;
  Result SetRenderState(RenderState state, uint32_t value) override;
  Result GetRenderState(RenderState state, uint32_t* value) override;
  Result ValidateDevice(uint32_t* passes) override;
  Result SetTexture(uint32_t stage, BaseTexture* texture) override;
  Result GetTexture(uint32_t stage, BaseTexture** texture) override;
  Result SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) override;
  Result GetTextureStageState(uint32_t stage, TextureStageState state, uint32_t* value) override;
  Result SetPaletteEntries(uint32_t palette, const PaletteEntry* entries) override;
  Result GetPaletteEntries(uint32_t palette, PaletteEntry* entries) override;
  Result SetCurrentTexturePalette(uint32_t palette) override;
  Result GetCurrentTexturePalette(uint32_t* palette) override;
  Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitives) override;
  Result DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex, uint32_t vertices, uint32_t startIndex,
                              uint32_t primitives) override;
  Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitives, const void* vertices, uint32_t stride) override;
  Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertices, uint32_t primitives,
                                const void* indices, Format indexFormat, const void* vertexData,
                                uint32_t stride) override;
  Result CreateVertexShader(const uint32_t* declaration, uint32_t declarationWords, const uint32_t* function,
                            uint32_t functionWords, uint32_t* handle, uint32_t usage) override;
  Result SetVertexShader(uint32_t handle) override;
  Result GetVertexShader(uint32_t* handle) override;
  Result DeleteVertexShader(uint32_t handle) override;
  Result SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count) override;
  Result GetVertexShaderConstant(uint32_t reg, void* data, uint32_t count) override;
  Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) override;
  Result GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* stride) override;
  Result SetIndices(IndexBuffer* buffer, uint32_t baseVertex) override;
  Result GetIndices(IndexBuffer** buffer, uint32_t* baseVertex) override;
  Result CreatePixelShader(const uint32_t* function, uint32_t functionWords, uint32_t* handle) override;
  Result SetPixelShader(uint32_t handle) override;
  Result GetPixelShader(uint32_t* handle) override;
  Result DeletePixelShader(uint32_t handle) override;
  Result SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count) override;

  // --- For the resources -----------------------------------------------------------------------------
  void Link(ResourceNode* node);
  void Unlink(ResourceNode* node);
  // A resource going away: every binding of it is dropped, then the back end lets go of its object.
  void Forget(ResourceNode* node);
  virtual Result NoteLock(Op op, uint32_t id, uint32_t a, uint32_t b, uint32_t flags) { return Note(op, id, a, b, flags); }
  virtual void NoteUnlock(Op op, uint32_t id) { Note(op, id); }
  // Before the pixels of a surface are handed out: the back end brings bits up to date.
  virtual Result SurfaceLocking(MemSurface*, const Rect&, uint32_t) { return OK; }
  // After a surface was written through a lock or a copy.
  virtual void SurfaceChanged(MemSurface* surface);

  // The state that the back end draws with.
  const StateBlock& State() const { return state_; }
  const PresentParameters& Parameters() const { return present_; }
  uint32_t PaletteVersion(uint32_t palette) const;
  const PaletteEntry* Palette(uint32_t palette) const;

 protected:
  ~DeviceBase() override;
  // Called first by every logged operation; a failure is returned to the caller at once, before the
  // operation does anything. The recording device logs here and answers from its script.
  virtual Result Note(Op op, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0, uint32_t e = 0) {
    (void)op, (void)a, (void)b, (void)c, (void)d, (void)e;
    return OK;
  }
  // Back-end work.
  virtual Result CooperativeLevel() { return OK; }
  virtual bool IsLost() { return false; }
  virtual Result DoPresent() { return OK; }
  // The swap chain is made again for new parameters (size and formats already checked).
  virtual Result DoReset(const PresentParameters&) { return OK; }
  virtual Result DoClear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil);
  virtual Result DoDraw(PrimitiveType type, uint32_t startVertex, uint32_t vertexCount, const void* userVertices,
                        uint32_t userStride, const void* userIndices, Format indexFormat, uint32_t startIndex,
                        uint32_t indexCount, uint32_t minIndex, uint32_t vertexRange) {
    (void)type, (void)startVertex, (void)vertexCount, (void)userVertices, (void)userStride, (void)userIndices,
        (void)indexFormat, (void)startIndex, (void)indexCount, (void)minIndex, (void)vertexRange;
    return OK;
  }
  virtual Result DoCreateShader(ShaderRecord&) { return OK; }
  virtual void DoDeleteShader(ShaderRecord&) {}
  virtual void ResourceGone(ResourceNode*) {}
  virtual void RenderTargetChanged() {}
  // Whether a texture stage set-up the pixel pipeline can draw; the texture-operation caps say which
  // operations it has.
  virtual Result ValidateStages(uint32_t* passes);
  // A checked shader takes the next handle; a shader of the kind goes, unbound when bound.
  Result AddShader(ShaderRecord& rec, uint32_t* handle);
  Result RemoveShader(uint32_t handle, bool vertex);
  // The swap chain: back buffer and automatic depth buffer made for the present parameters.
  bool MakeSwapChain();
  void DropSwapChain();
  // Default-pool resources that the caller still holds (a Reset then fails).
  bool HoldsDefaultPool() const;

  uint32_t refs_ = 1;
  Driver* driver_;
  CreationParameters creation_;
  Caps caps_;
  PresentParameters present_ = {};
  DisplayMode displayMode_ = {};
  StateBlock state_;
  GammaRamp gamma_;
  MemSurface* backBuffer_ = nullptr;
  MemSurface* autoDepth_ = nullptr;
  MemSurface* renderTarget_ = nullptr;  // not counted: the surface's own references keep it
  MemSurface* depthStencil_ = nullptr;
  bool inScene_ = false;
  struct Stream {
    MemVertexBuffer* buffer;
    uint32_t stride;
  } streams_[kMaxStreams] = {};
  MemIndexBuffer* indices_ = nullptr;
  uint32_t baseVertex_ = 0;
  MemTexture* textures_[MAX_STAGES] = {};
  uint32_t vertexShader_ = 0;
  uint32_t pixelShader_ = 0;
  float vsConstants_[kMaxVertexConstants * 4] = {};
  float psConstants_[kMaxPixelConstants * 4] = {};
  std::map<uint32_t, ShaderRecord> shaders_;  // by handle
  uint32_t nextShader_ = 1;
  struct PaletteRecord {
    PaletteEntry entries[256];
    uint32_t version;
  };
  std::map<uint32_t, PaletteRecord> palettes_;
  uint32_t currentPalette_ = 0xFFFFFFFFu;
  uint32_t nextId_ = 1;
  ResourceNode* resources_ = nullptr;
  bool destroying_ = false;

  friend class ResourceNode;
};

// A clear rectangle clipped to a surface; false when nothing is left.
bool clip_rect(Rect* r, uint32_t width, uint32_t height);

}  // namespace host::gfx::detail

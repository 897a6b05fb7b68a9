/*
 * Keeps the state and resources of a graphics device in ordinary memory, and passes drawing,
 * presenting, resetting and shader creation on to the Do... calls. A typical state-changing call
 * reports its op and arguments to Note, gives up if Note returns a failure, checks its arguments,
 * and then writes its state. Surfaces, textures and buffers are reference counted, hold their
 * bytes themselves and sit in a linked list headed by the device, so either side may go first.
 * Bindings are plain pointers without a reference; Forget clears them when a resource detaches.
 * Locks and unlocks report to the device too, and leave dirty marks that say which bytes changed.
 */
#include "host/gfx/device_base.h"

#include <algorithm>
#include <cstring>

#include "host/gfx/formats.h"
#include "host/gfx/helpers.h"

namespace host::gfx::detail {

namespace {

// Render states are 32-bit words, so float values are kept as their bit pattern: 1.0f becomes
// 0x3F800000. The memcpy does this without breaking the aliasing rules.
uint32_t float_bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

// Longest side, in pixels, for textures, image and depth surfaces, and the back buffer in Reset.
// Coordinates up to this size fit in 16 bits, which LockRect relies on when it packs two of them
// into one word.
constexpr uint32_t kMaxTextureSize = 4096;
// 64 MiB, or 67,108,864 bytes, for one vertex or index buffer.
constexpr uint32_t kMaxBufferBytes = 64u << 20;

// Refuses a vertex format with the reserved bit set or with more than 8 texture coordinate sets.
// Zero passes, so a vertex buffer may be made without a format and SetVertexShader accepts handle
// 0.
bool valid_fvf(uint32_t fvf) {
  if (fvf & FVF_RESERVED0) return false;
  if (((fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT) > 8) return false;
  return true;
}

}  // namespace

}  // namespace host::gfx::detail

namespace host::gfx {

const char* op_name(Op op) {
  // Indexed by the numeric value of Op, so the order here must follow the enum. The assertion
  // below catches a missing or extra name, but not two names that have changed places.
  static const char* const kNames[] = {
      "GetAdapterCount", "GetAdapterIdentifier", "GetAdapterModeCount", "EnumAdapterModes", "GetAdapterDisplayMode",
      "CheckDeviceType", "CheckDeviceFormat", "CheckDeviceMultiSampleType", "CheckDepthStencilMatch",
      "DriverGetDeviceCaps", "CreateDevice", "TestCooperativeLevel", "GetAvailableTextureMem", "GetDeviceCaps",
      "GetDisplayMode", "GetCreationParameters", "Reset", "Present", "GetBackBuffer", "SetGammaRamp", "GetGammaRamp",
      "CreateTexture", "CreateVertexBuffer", "CreateIndexBuffer", "CreateDepthStencilSurface", "CreateImageSurface",
      "CopyRects", "SetRenderTarget", "BeginScene", "EndScene", "Clear", "SetTransform", "SetViewport", "SetMaterial",
      "SetLight", "LightEnable", "SetRenderState", "ValidateDevice", "SetTexture", "SetTextureStageState",
      "SetPaletteEntries", "SetCurrentTexturePalette", "DrawPrimitive", "DrawIndexedPrimitive", "DrawPrimitiveUP",
      "DrawIndexedPrimitiveUP", "CreateVertexShader", "SetVertexShader", "DeleteVertexShader",
      "SetVertexShaderConstant", "SetStreamSource", "SetIndices", "CreatePixelShader", "SetPixelShader",
      "DeletePixelShader", "SetPixelShaderConstant", "LockRect", "UnlockRect", "LockBuffer", "UnlockBuffer",
      "DestroyResource", "DestroyDevice"};
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(Op::Count));
  const size_t i = static_cast<size_t>(op);
  // Op::Count itself and values beyond it give "?", so the result can be printed without a null
  // check.
  return i < static_cast<size_t>(Op::Count) ? kNames[i] : "?";
}

}  // namespace host::gfx

namespace host::gfx::detail {

// Clamps the rectangle in place to 0..width and 0..height, with right and bottom exclusive, and
// returns whether anything is left. At 640x480, {-5, 10, 700, 500} becomes {0, 10, 640, 480}.
// {650, 0, 700, 480} becomes {650, 0, 640, 480}, which is inverted, so the result is false and the
// rectangle must not be used.
bool clip_rect(Rect* r, uint32_t width, uint32_t height) {
  r->left = std::max(r->left, 0);
  r->top = std::max(r->top, 0);
  r->right = std::min(r->right, static_cast<int32_t>(width));
  r->bottom = std::min(r->bottom, static_cast<int32_t>(height));
  return r->left < r->right && r->top < r->bottom;
}

// ---------------------------------------------------------------------------------------------------
// State

void StateBlock::Defaults(bool depthBuffer, uint32_t width, uint32_t height) {
  // Clears the whole array first, so a state not named below starts at zero.
  memset(rs, 0, sizeof(rs));
  // Depth testing starts enabled only when the swap chain came with a depth buffer; MakeSwapChain
  // passes in whether it made one.
  rs[RS_ZENABLE] = depthBuffer ? ZB_TRUE : ZB_FALSE;
  rs[RS_FILLMODE] = FILL_SOLID;
  rs[RS_SHADEMODE] = SHADE_GOURAUD;
  rs[RS_ZWRITEENABLE] = 1;
  rs[RS_LASTPIXEL] = 1;
  rs[RS_SRCBLEND] = BLEND_ONE;
  rs[RS_DESTBLEND] = BLEND_ZERO;
  rs[RS_CULLMODE] = CULL_CCW;
  rs[RS_ZFUNC] = CMP_LESSEQUAL;
  rs[RS_ALPHAFUNC] = CMP_ALWAYS;
  rs[RS_FOGEND] = float_bits(1.0f);
  rs[RS_FOGDENSITY] = float_bits(1.0f);
  rs[RS_STENCILFAIL] = rs[RS_STENCILZFAIL] = rs[RS_STENCILPASS] = STENCILOP_KEEP;
  rs[RS_STENCILFUNC] = CMP_ALWAYS;
  // With all bits set the masks let the whole stencil value through, both when comparing and when
  // writing.
  rs[RS_STENCILMASK] = rs[RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  rs[RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs[RS_CLIPPING] = 1;
  rs[RS_LIGHTING] = 1;
  rs[RS_COLORVERTEX] = 1;
  rs[RS_LOCALVIEWER] = 1;
  rs[RS_DIFFUSEMATERIALSOURCE] = MCS_COLOR1;
  rs[RS_SPECULARMATERIALSOURCE] = MCS_COLOR2;
  rs[RS_POINTSIZE] = float_bits(1.0f);
  rs[RS_POINTSIZE_MIN] = float_bits(0.0f);
  rs[RS_POINTSIZE_MAX] = float_bits(64.0f);
  rs[RS_POINTSCALE_A] = float_bits(1.0f);
  rs[RS_MULTISAMPLEANTIALIAS] = 1;
  rs[RS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
  rs[RS_PATCHSEGMENTS] = float_bits(1.0f);
  // One bit for each of the four colour channels, so writes reach all of them.
  rs[RS_COLORWRITEENABLE] = 0xF;
  rs[RS_BLENDOP] = BLENDOP_ADD;
  for (uint32_t s = 0; s < MAX_STAGES; ++s) {
    uint32_t* t = tss[s];
    // The size is taken from tss[s], not from t: t is a pointer, and its size would clear just the
    // first entries.
    memset(t, 0, sizeof(tss[s]));
    // Stage 0 alone starts active. ValidateStages stops at the first stage whose colour op is
    // disabled, so a device with default state has one stage to check.
    t[TSS_COLOROP] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
    t[TSS_COLORARG1] = TA_TEXTURE;
    t[TSS_COLORARG2] = TA_CURRENT;
    t[TSS_ALPHAOP] = s == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
    t[TSS_ALPHAARG1] = TA_TEXTURE;
    t[TSS_ALPHAARG2] = TA_CURRENT;
    // Stage s reads texture coordinate set s until told otherwise.
    t[TSS_TEXCOORDINDEX] = s;
    t[TSS_ADDRESSU] = t[TSS_ADDRESSV] = t[TSS_ADDRESSW] = TADDRESS_WRAP;
    t[TSS_MAGFILTER] = t[TSS_MINFILTER] = TEXF_POINT;
    t[TSS_MIPFILTER] = TEXF_NONE;
    t[TSS_MAXANISOTROPY] = 1;
    t[TSS_COLORARG0] = t[TSS_ALPHAARG0] = t[TSS_RESULTARG] = TA_CURRENT;
  }
  MatrixIdentity(&world);
  MatrixIdentity(&view);
  MatrixIdentity(&projection);
  for (auto& m : texture) MatrixIdentity(&m);
  memset(&material, 0, sizeof(material));
  memset(lights, 0, sizeof(lights));
  // A light that has not been set still reads back through GetLight as a valid one: directional,
  // white, shining along +z. Zeroed memory alone would leave the direction without a length.
  for (auto& l : lights) {
    l.Type = LIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 0};
    l.Direction = {0, 0, 1};
  }
  memset(lightEnabled, 0, sizeof(lightEnabled));
  // Covers the whole target with the full depth range 0 to 1, as SetRenderTarget also does when
  // the target changes.
  viewport = {0, 0, width, height, 0.0f, 1.0f};
}

// ---------------------------------------------------------------------------------------------------
// Resources

namespace {

// Drops one reference; true when it was the last (the object then goes).
bool last_reference(uint32_t* refs) { return *refs != 0 && --*refs == 0; }

}  // namespace

// The derived destructors detach first, while the object is still whole and the device can examine
// it. By the time this runs, device is normally null and the call does nothing.
ResourceNode::~ResourceNode() { Detach(); }

// With a null owner the node stays out of the list, gets no id from Link, and a later Detach has
// nothing to undo.
void ResourceNode::Attach(DeviceBase* owner) {
  device = owner;
  if (owner) owner->Link(this);
}

// Forget runs before Unlink, so the device clears its bindings while the node is still listed.
// Clearing device last makes a second call harmless, which matters because both a derived
// destructor and the base one call this.
void ResourceNode::Detach() {
  if (device) {
    DeviceBase* d = device;
    d->Forget(this);
    d->Unlink(this);
    device = nullptr;
  }
}

// A surface is either one level of a texture, with container set, or stands alone. A level is not
// put in the device's list and has no count of its own; it still keeps the device pointer because
// LockRect and UnlockRect need it.
MemSurface::MemSurface(DeviceBase* owner, MemTexture* c, uint32_t lvl, SurfaceKind k, Format f, uint32_t w, uint32_t h,
                       uint32_t use, Pool p, uint32_t ms)
    : ResourceNode(NodeKind::Surface), container(c), level(lvl), surfaceKind(k), format(f), width(w), height(h),
      multiSample(ms) {
  pool = p;
  usage = use;
  pitch = format_pitch(f, w);
  bits.assign(format_surface_size(f, w, h), 0);
  if (!c) Attach(owner);  // a level belongs to its texture's node
  else device = owner;
}

MemSurface::~MemSurface() {
  // Without this the base destructor would ask the device to forget and unlink a node that was
  // never listed.
  if (container) device = nullptr;  // the texture's node is the listed one
  else Detach();
}

// A level shares its texture's count, so holding a level keeps the whole texture alive.
uint32_t MemSurface::AddRef() { return container ? container->AddRef() : ++refs; }

// Returns the references left. For a level the call goes to the texture, and if that was the last
// reference, this surface is deleted with it; nothing may touch the surface after the call.
uint32_t MemSurface::Release() {
  if (container) return container->Release();
  if (!last_reference(&refs)) return refs;
  delete this;
  return 0;
}

Result MemSurface::GetDesc(SurfaceDesc* desc) {
  if (!desc) return ERR_INVALIDCALL;
  desc->Format = format;
  desc->Type = RTYPE_SURFACE;
  desc->Usage = usage;
  desc->Pool = pool;
  desc->Size = static_cast<uint32_t>(bits.size());
  desc->MultiSampleType = multiSample;
  desc->Width = width;
  desc->Height = height;
  return OK;
}

// Gives the caller a pointer into bits at the rectangle's top left corner. The outputs are cleared
// first, so a refused lock leaves a null pointer, and locked is set only after the device has
// agreed. One lock at a time is allowed, and a surface that has lost its device can't be locked.
Result MemSurface::LockRect(LockedRect* out, const Rect* rect, uint32_t flags) {
  if (!out) return ERR_INVALIDCALL;
  out->pBits = nullptr;
  out->Pitch = 0;
  if (!device) return ERR_INVALIDCALL;
  if (locked) return ERR_INVALIDCALL;
  // Depth surfaces may be locked in the one format meant for it.
  if (surfaceKind == SurfaceKind::DepthStencil && format != FMT_D16_LOCKABLE) return ERR_INVALIDCALL;
  Rect r = rect ? *rect : Rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  // A rectangle that is empty or leaves the surface is refused, not clipped.
  if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > static_cast<int32_t>(width) ||
      r.bottom > static_cast<int32_t>(height))
    return ERR_INVALIDCALL;
  // Compressed pixels are stored in 4x4 blocks, so the pointer can only start at a block corner.
  // Left 4 with top 8 passes; left 4 with top 6 fails, since (4 | 6) & 3 is 2. The right and
  // bottom edges are not tested.
  if (format_compressed(format) && ((r.left | r.top) & 3) != 0) return ERR_INVALIDCALL;
  // The device lists the texture and not its levels, so the texture's id is reported, with the
  // level as a separate argument.
  const uint32_t id = container ? container->id : this->id;
  // Left goes in the high 16 bits and top in the low ones: left 8, top 4 is reported as
  // 0x00080004.
  Result res = device->NoteLock(Op::LockRect, id, level, static_cast<uint32_t>(r.left) << 16 | static_cast<uint32_t>(r.top), flags);
  if (failed(res)) return res;
  // Comes before the pointer is handed out, so the device can act on the surface's bytes while
  // nobody is using them. A failure here leaves the surface unlocked.
  res = device->SurfaceLocking(this, r, flags);
  if (failed(res)) return res;
  const uint32_t row = format_rows(format, static_cast<uint32_t>(r.top) + 1) - 1;
  // The pitch of a row that is left pixels wide is also the number of bytes before the left edge.
  out->pBits = bits.data() + static_cast<size_t>(row) * pitch + format_pitch(format, static_cast<uint32_t>(r.left));
  out->Pitch = static_cast<int32_t>(pitch);
  locked = true;
  // UnlockRect takes no flags, so the ones given here are kept to decide there whether the pixels
  // may have changed.
  lockFlags = flags;
  return OK;
}

// The lock is cleared before the device is looked at, so a surface whose device went away during
// the lock can still be unlocked.
Result MemSurface::UnlockRect() {
  if (!locked) return ERR_INVALIDCALL;
  locked = false;
  if (!device) return OK;
  device->NoteUnlock(Op::UnlockRect, container ? container->id : id);
  // A read-only lock leaves the dirty marks alone, so unchanged pixels are not marked for sending
  // again.
  if (!(lockFlags & LOCK_READONLY)) device->SurfaceChanged(this);
  return OK;
}

MemTexture::MemTexture(DeviceBase* owner, uint32_t w, uint32_t h, uint32_t count, uint32_t use, Format f, Pool p)
    : ResourceNode(NodeKind::Texture), format(f), width(w), height(h) {
  pool = p;
  usage = use;
  // Gives the texture its id before the levels exist; the levels report that id as theirs.
  Attach(owner);
  uint32_t lw = w, lh = h;
  // Each level halves both sides, rounding down but not below 1: 8x2 is followed by 4x1, 2x1 and
  // 1x1. The caller must pass a count that fits the size, as CreateTexture does.
  for (uint32_t i = 0; i < count; ++i) {
    levels.push_back(new MemSurface(owner, this, i, SurfaceKind::Level, f, lw, lh, use, p, 0));
    lw = std::max(lw / 2, 1u);
    lh = std::max(lh / 2, 1u);
  }
}

// Detaches while the levels still exist, because Forget looks through the render target's
// container to see whether it belongs to this texture.
MemTexture::~MemTexture() {
  Detach();
  for (MemSurface* s : levels) {
    // With both pointers cleared, the level's destructor reaches neither this half-destroyed
    // texture nor the device.
    s->container = nullptr;
    s->device = nullptr;
    delete s;
  }
}

uint32_t MemTexture::AddRef() { return ++refs; }

// The count covers references taken on the texture and on its levels alike, so the levels go when
// both kinds are used up.
uint32_t MemTexture::Release() {
  if (!last_reference(&refs)) return refs;
  delete this;
  return 0;
}

Result MemTexture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) {
  if (level >= levels.size()) return ERR_INVALIDCALL;
  return levels[level]->GetDesc(desc);
}

// The reference is added to the texture, and the caller gives it back by releasing the surface,
// which forwards to the same count. No surface is created, so asking twice for one level returns
// the same pointer.
Result MemTexture::GetSurfaceLevel(uint32_t level, Surface** surface) {
  if (!surface) return ERR_INVALIDCALL;
  *surface = nullptr;
  if (level >= levels.size()) return ERR_INVALIDCALL;
  AddRef();
  *surface = levels[level];
  return OK;
}

Result MemTexture::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
  if (level >= levels.size()) return ERR_INVALIDCALL;
  return levels[level]->LockRect(locked, rect, flags);
}

Result MemTexture::UnlockRect(uint32_t level) {
  if (level >= levels.size()) return ERR_INVALIDCALL;
  return levels[level]->UnlockRect();
}

// A buffer's bytes start as zeros, all of them still to reach the back end.
template <typename Buffer>
static void init_buffer(Buffer* b, DeviceBase* owner, uint32_t length, uint32_t usage, Pool pool) {
  b->pool = pool;
  b->usage = usage;
  b->data.assign(length, 0);
  b->dirtyHigh = length;
  // The node is listed last, once its bytes and dirty range are in place.
  b->Attach(owner);
}

MemVertexBuffer::MemVertexBuffer(DeviceBase* owner, uint32_t length, uint32_t use, uint32_t f, Pool p)
    : ResourceNode(NodeKind::VertexBuffer), fvf(f) {
  init_buffer(this, owner, length, use, p);
}

MemVertexBuffer::~MemVertexBuffer() { Detach(); }

uint32_t MemVertexBuffer::Release() {
  if (!last_reference(&refs)) return refs;
  delete this;
  return 0;
}

// Shared by vertex and index buffers. A size of 0 means up to the end: in a buffer of 100 bytes,
// offset 40 with size 0 locks 60 bytes. A second lock before the unlock is refused, and the output
// pointer stays null on failure.
template <typename Buffer>
static Result lock_buffer(Buffer* b, uint32_t offset, uint32_t size, uint8_t** out, uint32_t flags) {
  if (!out) return ERR_INVALIDCALL;
  *out = nullptr;
  if (!b->device || b->locked) return ERR_INVALIDCALL;
  const uint32_t length = static_cast<uint32_t>(b->data.size());
  // Comparing size with what is left after offset avoids adding the two, which could wrap: with
  // length 100 and offset 90, size 0xFFFFFFF0 is simply larger than 10.
  if (offset > length || (size != 0 && size > length - offset)) return ERR_INVALIDCALL;
  if (size == 0) size = length - offset;
  Result r = b->device->NoteLock(Op::LockBuffer, b->id, offset, size, flags);
  if (failed(r)) return r;
  *out = b->data.data() + offset;
  b->locked = true;
  // The dirty range grows at lock time, since the unlock is not told which bytes were locked.
  // Read-only locks add nothing.
  if (!(flags & LOCK_READONLY)) {
    // Low at or above high means nothing is pending, so the new range replaces the old. Otherwise
    // the two are joined along with the gap between them: 0..16 and 64..80 become 0..80.
    if (b->dirtyLow >= b->dirtyHigh) {
      b->dirtyLow = offset;
      b->dirtyHigh = offset + size;
    } else {
      b->dirtyLow = std::min(b->dirtyLow, offset);
      b->dirtyHigh = std::max(b->dirtyHigh, offset + size);
    }
  }
  return OK;
}

// The dirty range was already widened when locking, so this only ends the lock and reports it. A
// buffer that has lost its device can still be unlocked.
template <typename Buffer>
static Result unlock_buffer(Buffer* b) {
  if (!b->locked) return ERR_INVALIDCALL;
  b->locked = false;
  if (b->device) b->device->NoteUnlock(Op::UnlockBuffer, b->id);
  return OK;
}

Result MemVertexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** out, uint32_t flags) {
  return lock_buffer(this, offset, size, out, flags);
}
Result MemVertexBuffer::Unlock() { return unlock_buffer(this); }

Result MemVertexBuffer::GetDesc(BufferDesc* desc) {
  if (!desc) return ERR_INVALIDCALL;
  *desc = {FMT_VERTEXDATA, RTYPE_VERTEXBUFFER, usage, pool, static_cast<uint32_t>(data.size()), fvf};
  return OK;
}

MemIndexBuffer::MemIndexBuffer(DeviceBase* owner, uint32_t length, uint32_t use, Format f, Pool p)
    : ResourceNode(NodeKind::IndexBuffer), format(f) {
  init_buffer(this, owner, length, use, p);
}

MemIndexBuffer::~MemIndexBuffer() { Detach(); }

uint32_t MemIndexBuffer::Release() {
  if (!last_reference(&refs)) return refs;
  delete this;
  return 0;
}

Result MemIndexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** out, uint32_t flags) {
  return lock_buffer(this, offset, size, out, flags);
}
Result MemIndexBuffer::Unlock() { return unlock_buffer(this); }

Result MemIndexBuffer::GetDesc(BufferDesc* desc) {
  if (!desc) return ERR_INVALIDCALL;
  *desc = {format, RTYPE_INDEXBUFFER, usage, pool, static_cast<uint32_t>(data.size()), 0};
  return OK;
}

// ---------------------------------------------------------------------------------------------------
// Device

DeviceBase::DeviceBase(Driver* driver, const CreationParameters& creation, const Caps& caps)
    : driver_(driver), creation_(creation), caps_(caps) {
  // The device keeps the driver alive until its own destructor gives this reference back.
  if (driver_) driver_->AddRef();
  // A straight ramp from 8 to 16 bits: 257 is 65535 / 255, so 0 stays 0, 128 becomes 32896 and 255
  // becomes 65535.
  for (int i = 0; i < 256; ++i) gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = static_cast<uint16_t>(i * 257);
}

DeviceBase::~DeviceBase() {
  // Every resource still alive stays usable as memory, but no longer reaches a device.
  while (resources_) {
    // Takes the head of the list until none is left; Unlink moves the head on, so the loop ends.
    // With device set to null, later locks on these resources fail, while releasing them still
    // works.
    ResourceNode* n = resources_;
    ResourceGone(n);
    Unlink(n);
    n->device = nullptr;
  }
  if (driver_) driver_->Release();
}

// On the last reference, shaders and swap chain are given up before the delete, while the whole
// object still exists for the Do... calls. A call with the count already at zero returns at once.
uint32_t DeviceBase::Release() {
  if (refs_ == 0) return 0;
  if (--refs_ > 0) return refs_;
  // Set before the swap chain is dropped, so Forget doesn't report a DestroyResource for surfaces
  // that go with the device.
  destroying_ = true;
  Note(Op::DestroyDevice);
  for (auto& entry : shaders_) DoDeleteShader(entry.second);
  shaders_.clear();
  DropSwapChain();
  delete this;
  return 0;
}

// Puts the node at the head of the list and gives it the next id. Calls that report a resource use
// this id, and 0 for a null pointer.
void DeviceBase::Link(ResourceNode* node) {
  node->id = nextId_++;
  node->prevNode = nullptr;
  node->nextNode = resources_;
  if (resources_) resources_->prevNode = node;
  resources_ = node;
}

// A node that is not in the list, with no neighbours and not the head, passes through unchanged.
// The node's own links are cleared so it can't lead back into the list.
void DeviceBase::Unlink(ResourceNode* node) {
  if (node->prevNode) node->prevNode->nextNode = node->nextNode;
  else if (resources_ == node) resources_ = node->nextNode;
  if (node->nextNode) node->nextNode->prevNode = node->prevNode;
  node->prevNode = node->nextNode = nullptr;
}

// Called when a resource leaves the device. Bindings hold no reference, so a resource can go while
// still bound; clearing each place that points to it is what keeps stale pointers out of later
// draws.
void DeviceBase::Forget(ResourceNode* node) {
  if (!destroying_) Note(Op::DestroyResource, node->id);
  for (auto& s : streams_)
    if (s.buffer == node) s = {nullptr, 0};
  if (indices_ == node) indices_ = nullptr;
  for (auto& t : textures_)
    if (t == node) t = nullptr;
  // The target may be the node itself or a level of a dying texture, and only the texture is
  // listed. Rendering falls back to the back buffer, or to no target if the back buffer is what is
  // going.
  if (renderTarget_ && (renderTarget_ == node || renderTarget_->container == node))
    renderTarget_ = backBuffer_ == node ? nullptr : backBuffer_;
  if (depthStencil_ == node) depthStencil_ = nullptr;
  ResourceGone(node);
}

// Makes the memory copy the current one: it has yet to be sent, and an older GPU copy must no
// longer be taken as newer.
void DeviceBase::SurfaceChanged(MemSurface* surface) {
  surface->cpuDirty = true;
  surface->gpuNewer = false;
}

// Returns 0 for a palette that was not set. SetPaletteEntries raises the version on each
// successful call, so comparing versions shows a change without comparing entries.
uint32_t DeviceBase::PaletteVersion(uint32_t palette) const {
  auto it = palettes_.find(palette);
  return it == palettes_.end() ? 0 : it->second.version;
}

const PaletteEntry* DeviceBase::Palette(uint32_t palette) const {
  auto it = palettes_.find(palette);
  return it == palettes_.end() ? nullptr : it->second.entries;
}

// Builds the surfaces from present_, which must therefore be filled in first. The new surfaces
// start with the device's own reference, become the current target and depth buffer, and the whole
// state block goes back to its defaults, transforms and lights included.
bool DeviceBase::MakeSwapChain() {
  DropSwapChain();
  const uint32_t w = present_.BackBufferWidth, h = present_.BackBufferHeight;
  backBuffer_ = new MemSurface(this, nullptr, 0, SurfaceKind::BackBuffer, present_.BackBufferFormat, w, h,
                               USAGE_RENDERTARGET, POOL_DEFAULT, present_.MultiSampleType);
  if (present_.EnableAutoDepthStencil)
    autoDepth_ = new MemSurface(this, nullptr, 0, SurfaceKind::DepthStencil, present_.AutoDepthStencilFormat, w, h,
                                USAGE_DEPTHSTENCIL, POOL_DEFAULT, present_.MultiSampleType);
  renderTarget_ = backBuffer_;
  depthStencil_ = autoDepth_;
  state_.Defaults(autoDepth_ != nullptr, w, h);
  return true;
}

void DeviceBase::DropSwapChain() {
  // The device's own references; a surface the caller still holds lives on, detached.
  MemSurface* surfaces[2] = {backBuffer_, autoDepth_};
  // The members are cleared before anything is released, so when Forget runs for these surfaces it
  // finds no binding to them and no back buffer to fall back to.
  backBuffer_ = autoDepth_ = nullptr;
  renderTarget_ = depthStencil_ = nullptr;
  for (MemSurface* s : surfaces)
    if (s) {
      // More than one reference means the caller still holds the surface, so Release won't delete
      // it and it has to be detached by hand. Otherwise Release deletes it, and the destructor
      // detaches it.
      if (s->refs > 1) s->Detach();
      s->Release();
    }
}

// Tells Reset whether the caller still holds something in the default pool. The swap chain
// surfaces count only when they have a reference beyond the device's own. Texture levels aren't
// listed, but a held level keeps its texture alive, and that is found here.
bool DeviceBase::HoldsDefaultPool() const {
  for (ResourceNode* n = resources_; n; n = n->nextNode) {
    if (n->pool != POOL_DEFAULT) continue;
    if (n == backBuffer_ || n == autoDepth_) {
      if (static_cast<MemSurface*>(n)->refs > 1) return true;
      continue;
    }
    return true;
  }
  return false;
}

Result DeviceBase::TestCooperativeLevel() {
  Result r = Note(Op::TestCooperativeLevel);
  // Compares with OK instead of using failed(), so a result that is not an error but not OK either
  // also reaches the caller.
  if (r != OK) return r;
  return CooperativeLevel();
}

uint32_t DeviceBase::GetAvailableTextureMem() {
  Note(Op::GetAvailableTextureMem);
  uint32_t bytes = 0;
  // Reports 64 MiB when the amount of video memory can't be found out.
  return video_memory(&bytes) ? bytes : 64u << 20;
}

// The caller gets a reference of its own and must release it.
Result DeviceBase::GetDirect3D(Driver** driver) {
  if (!driver) return ERR_INVALIDCALL;
  *driver = driver_;
  if (driver_) driver_->AddRef();
  return driver_ ? OK : ERR_INVALIDCALL;
}

Result DeviceBase::GetDeviceCaps(Caps* caps) {
  if (!caps) return ERR_INVALIDCALL;
  Result r = Note(Op::GetDeviceCaps);
  if (failed(r)) return r;
  *caps = caps_;
  return OK;
}

Result DeviceBase::GetDisplayMode(DisplayMode* mode) {
  if (!mode) return ERR_INVALIDCALL;
  Result r = Note(Op::GetDisplayMode);
  if (failed(r)) return r;
  *mode = displayMode_;
  return OK;
}

Result DeviceBase::GetCreationParameters(CreationParameters* parameters) {
  if (!parameters) return ERR_INVALIDCALL;
  Result r = Note(Op::GetCreationParameters);
  if (failed(r)) return r;
  *parameters = creation_;
  return OK;
}

// Works on a copy of the parameters, so neither present_ nor the caller's structure changes until
// DoReset has succeeded. After that, bindings, scene flag, swap chain and state start afresh,
// while resources outside the default pool live on unbound.
Result DeviceBase::Reset(PresentParameters* parameters) {
  if (!parameters) return ERR_INVALIDCALL;
  Result r = Note(Op::Reset, parameters->BackBufferWidth, parameters->BackBufferHeight, parameters->BackBufferFormat,
                  parameters->Windowed, parameters->EnableAutoDepthStencil ? static_cast<uint32_t>(parameters->AutoDepthStencilFormat) : 0u);
  if (failed(r)) return r;
  // Default-pool resources must be released by the caller first; one leftover, even a held back
  // buffer, refuses the reset.
  if (HoldsDefaultPool()) return ERR_INVALIDCALL;
  PresentParameters p = *parameters;
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0 || p.BackBufferWidth > kMaxTextureSize ||
      p.BackBufferHeight > kMaxTextureSize || p.BackBufferCount > 3)
    return ERR_INVALIDCALL;
  // Zero back buffers is read as one, and the caller sees the corrected count in its own structure
  // afterwards.
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  r = DoReset(p);
  if (failed(r)) return r;
  // Has to come before MakeSwapChain, which takes sizes and formats from present_.
  present_ = p;
  *parameters = p;
  for (auto& s : streams_) s = {nullptr, 0};
  indices_ = nullptr;
  baseVertex_ = 0;
  for (auto& t : textures_) t = nullptr;
  vertexShader_ = pixelShader_ = 0;
  inScene_ = false;
  MakeSwapChain();
  // Called last, once the new target and the default viewport are in place.
  RenderTargetChanged();
  return OK;
}

Result DeviceBase::Present(const Rect* source, const Rect* dest, host::Window* window, const void* dirty) {
  (void)source, (void)dest, (void)window, (void)dirty;
  Result r = Note(Op::Present);
  // Any result but OK ends the call here, before the check for a lost device. The rectangles,
  // window and dirty region are accepted but not used.
  if (r != OK) return r;
  if (IsLost()) return ERR_DEVICELOST;
  return DoPresent();
}

Result DeviceBase::GetBackBuffer(uint32_t index, BackBufferType, Surface** surface) {
  if (!surface) return ERR_INVALIDCALL;
  *surface = nullptr;
  Result r = Note(Op::GetBackBuffer, index);
  if (failed(r)) return r;
  // One surface stands for the whole chain: with a count of 2, indices 0 and 1 both return the
  // same back buffer, and index 2 is refused.
  if (!backBuffer_ || index >= std::max(present_.BackBufferCount, 1u)) return ERR_INVALIDCALL;
  backBuffer_->AddRef();
  *surface = backBuffer_;
  return OK;
}

void DeviceBase::SetGammaRamp(uint32_t flags, const GammaRamp* ramp) {
  Note(Op::SetGammaRamp, flags);
  // The ramp is stored for GetGammaRamp to return; a null pointer is reported to Note but changes
  // nothing.
  if (ramp) gamma_ = *ramp;
}

void DeviceBase::GetGammaRamp(GammaRamp* ramp) {
  Note(Op::GetGammaRamp);
  if (ramp) *ramp = gamma_;
}

Result DeviceBase::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                 Pool pool, Texture** texture) {
  if (!texture) return ERR_INVALIDCALL;
  *texture = nullptr;
  // Pool and usage share one word, with the pool above and the low 16 bits of usage below: pool 1
  // with usage 0x200 is reported as 0x00010200.
  Result r = Note(Op::CreateTexture, width, height, levels, format, pool << 16 | (usage & 0xFFFF));
  if (failed(r)) return r;
  if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize || format_bits(format) == 0)
    return ERR_INVALIDCALL;
  // Depth formats have to go through CreateDepthStencilSurface, and render targets must live in
  // the default pool.
  if (format_is_depth(format) || ((usage & USAGE_RENDERTARGET) && pool != POOL_DEFAULT)) return ERR_INVALIDCALL;
  // Compressed textures come in whole blocks; only sides under a block are exempt.
  if (format_compressed(format) && ((width > 2 && (width & 3)) || (height > 2 && (height & 3)))) return ERR_INVALIDCALL;
  // Counts the levels down to 1x1, halving both sides until the longer one gets there. 256x64
  // takes 8 halvings, so the full chain has 9 levels.
  uint32_t full = 1;
  for (uint32_t w = width, h = height; w > 1 || h > 1; w = std::max(w / 2, 1u), h = std::max(h / 2, 1u)) ++full;
  // Zero asks for the full chain, and too large a number is cut down to it without an error.
  if (levels == 0 || levels > full) levels = full;
  // Render targets get a single level, which fits SetRenderTarget, where just level 0 is accepted.
  if (usage & USAGE_RENDERTARGET) levels = 1;
  auto* t = new MemTexture(this, width, height, levels, usage, format, pool);
  *texture = t;
  return OK;
}

Result DeviceBase::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** buffer) {
  if (!buffer) return ERR_INVALIDCALL;
  *buffer = nullptr;
  Result r = Note(Op::CreateVertexBuffer, length, usage, fvf, pool);
  if (failed(r)) return r;
  if (length == 0 || length > kMaxBufferBytes || !valid_fvf(fvf)) return ERR_INVALIDCALL;
  *buffer = new MemVertexBuffer(this, length, usage, fvf, pool);
  return OK;
}

Result DeviceBase::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** buffer) {
  if (!buffer) return ERR_INVALIDCALL;
  *buffer = nullptr;
  Result r = Note(Op::CreateIndexBuffer, length, usage, format, pool);
  if (failed(r)) return r;
  // Indices are 16 or 32 bits wide; the draw calls choose the index size from this format alone.
  if (length == 0 || length > kMaxBufferBytes || (format != FMT_INDEX16 && format != FMT_INDEX32)) return ERR_INVALIDCALL;
  *buffer = new MemIndexBuffer(this, length, usage, format, pool);
  return OK;
}

Result DeviceBase::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                             Surface** surface) {
  if (!surface) return ERR_INVALIDCALL;
  *surface = nullptr;
  Result r = Note(Op::CreateDepthStencilSurface, width, height, format, multiSample);
  if (failed(r)) return r;
  if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize || !format_is_depth(format))
    return ERR_INVALIDCALL;
  *surface = new MemSurface(this, nullptr, 0, SurfaceKind::DepthStencil, format, width, height, USAGE_DEPTHSTENCIL,
                            POOL_DEFAULT, multiSample);
  return OK;
}

// Image surfaces are placed in system memory, so unlike depth surfaces they don't stand in the way
// of Reset.
Result DeviceBase::CreateImageSurface(uint32_t width, uint32_t height, Format format, Surface** surface) {
  if (!surface) return ERR_INVALIDCALL;
  *surface = nullptr;
  Result r = Note(Op::CreateImageSurface, width, height, format);
  if (failed(r)) return r;
  if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize || format_bits(format) == 0 ||
      format_is_depth(format))
    return ERR_INVALIDCALL;
  *surface = new MemSurface(this, nullptr, 0, SurfaceKind::Image, format, width, height, 0, POOL_SYSTEMMEM, 0);
  return OK;
}

// Copies rectangles between two surfaces of the same format, with no conversion or scaling.
// Without rects the whole source is copied, whatever count says; without points each rectangle
// lands at its own source position. Locked surfaces, depth surfaces and copying a surface onto
// itself are refused.
Result DeviceBase::CopyRects(Surface* source, const Rect* rects, uint32_t count, Surface* dest, const Point* points) {
  auto* src = static_cast<MemSurface*>(source);
  auto* dst = static_cast<MemSurface*>(dest);
  Result r = Note(Op::CopyRects, src ? (src->container ? src->container->id : src->id) : 0, count,
                  dst ? (dst->container ? dst->container->id : dst->id) : 0);
  if (failed(r)) return r;
  if (!src || !dst || src == dst || src->format != dst->format || src->surfaceKind == SurfaceKind::DepthStencil ||
      dst->surfaceKind == SurfaceKind::DepthStencil || src->locked || dst->locked)
    return ERR_INVALIDCALL;
  const Rect whole = {0, 0, static_cast<int32_t>(src->width), static_cast<int32_t>(src->height)};
  if (!rects) count = 1;
  const bool compressed = format_compressed(src->format);
  // Check every rectangle before anything is copied.
  for (uint32_t i = 0; i < count; ++i) {
    const Rect& s = rects ? rects[i] : whole;
    const Point p = points ? points[i] : Point{s.left, s.top};
    if (s.left < 0 || s.top < 0 || s.left >= s.right || s.top >= s.bottom ||
        s.right > static_cast<int32_t>(src->width) || s.bottom > static_cast<int32_t>(src->height) || p.x < 0 ||
        p.y < 0 || p.x + (s.right - s.left) > static_cast<int32_t>(dst->width) ||
        p.y + (s.bottom - s.top) > static_cast<int32_t>(dst->height))
      return ERR_INVALIDCALL;
    // OR-ing the four corners tests them at once, as in LockRect: left 4, top 8, x 2, y 0 gives
    // 14, and 14 & 3 is 2, so the copy is refused.
    if (compressed && ((s.left | s.top | p.x | p.y) & 3) != 0) return ERR_INVALIDCALL;
  }
  // The source is about to be read from memory, so the device is told first, just as for a
  // read-only lock.
  r = SurfaceLocking(src, whole, LOCK_READONLY);
  if (failed(r)) return r;
  for (uint32_t i = 0; i < count; ++i) {
    const Rect& s = rects ? rects[i] : whole;
    const Point p = points ? points[i] : Point{s.left, s.top};
    // Height and width are turned into storage rows and bytes, so the loop below handles
    // compressed blocks and plain pixels alike: 8 lines of 4x4 blocks are 2 rows to copy.
    const uint32_t rows = format_rows(src->format, static_cast<uint32_t>(s.bottom - s.top));
    const uint32_t bytes = format_pitch(src->format, static_cast<uint32_t>(s.right - s.left));
    const uint32_t srcRow = format_rows(src->format, static_cast<uint32_t>(s.top) + 1) - 1;
    const uint32_t dstRow = format_rows(dst->format, static_cast<uint32_t>(p.y) + 1) - 1;
    const uint32_t srcSkip = format_pitch(src->format, static_cast<uint32_t>(s.left));
    const uint32_t dstSkip = format_pitch(dst->format, static_cast<uint32_t>(p.x));
    // SurfaceChanged below declares the destination's memory copy current, including pixels
    // outside the rectangles, so a newer GPU copy has to be dealt with before bytes are written
    // over.
    if (dst->gpuNewer) {
      const Rect all = {0, 0, static_cast<int32_t>(dst->width), static_cast<int32_t>(dst->height)};
      SurfaceLocking(dst, all, 0);
    }
    // Goes row by row because the two surfaces may differ in width and so in pitch.
    for (uint32_t y = 0; y < rows; ++y) memcpy(dst->Row(dstRow + y) + dstSkip, src->Row(srcRow + y) + srcSkip, bytes);
  }
  SurfaceChanged(dst);
  return OK;
}

// A null target keeps the current one, while a null depth surface unbinds depth. The checks come
// before the first assignment, so a refused call leaves the bindings as they were.
Result DeviceBase::SetRenderTarget(Surface* target, Surface* depthStencil) {
  auto* rt = static_cast<MemSurface*>(target);
  auto* ds = static_cast<MemSurface*>(depthStencil);
  Result r = Note(Op::SetRenderTarget, rt ? (rt->container ? rt->container->id : rt->id) : 0, ds ? ds->id : 0);
  if (failed(r)) return r;
  if (rt) {
    // Comparing the device also refuses a surface that was detached, since its device is null.
    if (!(rt->usage & USAGE_RENDERTARGET) || rt->level != 0 || rt->device != this) return ERR_INVALIDCALL;
  }
  if (ds && (ds->surfaceKind != SurfaceKind::DepthStencil || ds->device != this)) return ERR_INVALIDCALL;
  MemSurface* newTarget = rt ? rt : renderTarget_;
  if (!newTarget) return ERR_INVALIDCALL;
  // The depth surface may be larger than the target but not smaller in either direction, so each
  // target pixel has a depth value.
  if (ds && (ds->width < newTarget->width || ds->height < newTarget->height)) return ERR_INVALIDCALL;
  renderTarget_ = newTarget;
  depthStencil_ = ds;
  // A new target brings back a viewport covering all of it; a viewport the caller wants to keep
  // must be set after this call.
  state_.viewport = {0, 0, renderTarget_->width, renderTarget_->height, 0.0f, 1.0f};
  RenderTargetChanged();
  return OK;
}

// The caller receives a reference to release. With no target bound the output is null and the
// result is ERR_NOTFOUND.
Result DeviceBase::GetRenderTarget(Surface** target) {
  if (!target) return ERR_INVALIDCALL;
  *target = renderTarget_;
  if (!renderTarget_) return ERR_NOTFOUND;
  renderTarget_->AddRef();
  return OK;
}

Result DeviceBase::GetDepthStencilSurface(Surface** surface) {
  if (!surface) return ERR_INVALIDCALL;
  *surface = depthStencil_;
  if (!depthStencil_) return ERR_NOTFOUND;
  depthStencil_->AddRef();
  return OK;
}

Result DeviceBase::BeginScene() {
  Result r = Note(Op::BeginScene);
  if (failed(r)) return r;
  // Scenes don't nest, and the draw calls are refused outside one.
  if (inScene_) return ERR_INVALIDCALL;
  inScene_ = true;
  return OK;
}

Result DeviceBase::EndScene() {
  Result r = Note(Op::EndScene);
  if (failed(r)) return r;
  if (!inScene_) return ERR_INVALIDCALL;
  inScene_ = false;
  return OK;
}

Result DeviceBase::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
  // Note takes whole words, so the depth value is passed as its bits.
  Result r = Note(Op::Clear, count, flags, colour, float_bits(z), stencil);
  if (failed(r)) return r;
  // Just the three lowest flag bits are known. A count without rectangles is refused, while a
  // count of 0 means the whole viewport.
  if ((count && !rects) || (flags & ~7u) || !renderTarget_) return ERR_INVALIDCALL;
  if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && !depthStencil_) return ERR_INVALIDCALL;
  return DoClear(count, rects, flags, colour, z, stencil);
}

Result DeviceBase::DoClear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float, uint32_t) {
  // The memory device fills the target's pixels within the viewport.
  if (!(flags & CLEAR_TARGET) || !format_convertible(renderTarget_->format)) return OK;
  const Viewport& v = state_.viewport;
  // The viewport's edges bound the clear. They are clipped to the target first, so the row
  // pointers below stay inside the surface.
  Rect bound = {static_cast<int32_t>(v.X), static_cast<int32_t>(v.Y), static_cast<int32_t>(v.X + v.Width),
                static_cast<int32_t>(v.Y + v.Height)};
  if (!clip_rect(&bound, renderTarget_->width, renderTarget_->height)) return OK;
  const uint32_t n = count ? count : 1;
  uint8_t pixel[4];
  // The colour is encoded once into the target's format, and its bytes are then repeated.
  encode_pixels(renderTarget_->format, &colour, pixel, 1);
  const uint32_t bpp = format_bits(renderTarget_->format) / 8;
  if (bpp == 0) return OK;
  for (uint32_t i = 0; i < n; ++i) {
    Rect c = count ? rects[i] : bound;
    // A rectangle is cut to the viewport: with the viewport spanning 100 to 300, one from 50 to
    // 200 clears 100 to 200. One that lies wholly outside is skipped without an error.
    c.left = std::max(c.left, bound.left);
    c.top = std::max(c.top, bound.top);
    c.right = std::min(c.right, bound.right);
    c.bottom = std::min(c.bottom, bound.bottom);
    if (c.left >= c.right || c.top >= c.bottom) continue;
    // One row pixel by pixel, the others copied from it: a full-screen clear is a few hundred row
    // copies, not a call per pixel.
    const size_t offset = static_cast<size_t>(c.left) * bpp, bytes = static_cast<size_t>(c.right - c.left) * bpp;
    uint8_t* first = renderTarget_->Row(static_cast<uint32_t>(c.top)) + offset;
    for (size_t at = 0; at < bytes; at += bpp) memcpy(first + at, pixel, bpp);
    for (int32_t y = c.top + 1; y < c.bottom; ++y)
      memcpy(renderTarget_->Row(static_cast<uint32_t>(y)) + offset, first, bytes);
  }
  return OK;
}

// The texture matrices have consecutive numbers, so the distance from TS_TEXTURE0 is the stage.
Result DeviceBase::SetTransform(TransformState ts, const Matrix* matrix) {
  Result r = Note(Op::SetTransform, ts);
  if (failed(r)) return r;
  if (!matrix) return ERR_INVALIDCALL;
  if (ts == TS_WORLD) state_.world = *matrix;
  else if (ts == TS_VIEW) state_.view = *matrix;
  else if (ts == TS_PROJECTION) state_.projection = *matrix;
  else if (ts >= TS_TEXTURE0 && ts <= TS_TEXTURE7) state_.texture[ts - TS_TEXTURE0] = *matrix;
  else return ERR_INVALIDCALL;
  return OK;
}

// Reads the stored matrix without reporting to Note, so it works even where Note would refuse a
// call.
Result DeviceBase::GetTransform(TransformState ts, Matrix* matrix) {
  if (!matrix) return ERR_INVALIDCALL;
  if (ts == TS_WORLD) *matrix = state_.world;
  else if (ts == TS_VIEW) *matrix = state_.view;
  else if (ts == TS_PROJECTION) *matrix = state_.projection;
  else if (ts >= TS_TEXTURE0 && ts <= TS_TEXTURE7) *matrix = state_.texture[ts - TS_TEXTURE0];
  else return ERR_INVALIDCALL;
  return OK;
}

Result DeviceBase::SetViewport(const Viewport* viewport) {
  if (!viewport) return ERR_INVALIDCALL;
  Result r = Note(Op::SetViewport, viewport->X, viewport->Y, viewport->Width, viewport->Height);
  if (failed(r)) return r;
  // The sums are made in 64 bits because X and Width are free 32-bit values: X 0xFFFFFFFF with
  // Width 2 would wrap to 1 and seem to fit. Depth must satisfy 0 <= MinZ <= MaxZ <= 1.
  if (!renderTarget_ || viewport->Width == 0 || viewport->Height == 0 ||
      static_cast<uint64_t>(viewport->X) + viewport->Width > renderTarget_->width ||
      static_cast<uint64_t>(viewport->Y) + viewport->Height > renderTarget_->height || viewport->MinZ < 0.0f ||
      viewport->MaxZ > 1.0f || viewport->MinZ > viewport->MaxZ)
    return ERR_INVALIDCALL;
  state_.viewport = *viewport;
  return OK;
}

Result DeviceBase::GetViewport(Viewport* viewport) {
  if (!viewport) return ERR_INVALIDCALL;
  *viewport = state_.viewport;
  return OK;
}

Result DeviceBase::SetMaterial(const Material* material) {
  Result r = Note(Op::SetMaterial);
  if (failed(r)) return r;
  if (!material) return ERR_INVALIDCALL;
  state_.material = *material;
  return OK;
}

Result DeviceBase::GetMaterial(Material* material) {
  if (!material) return ERR_INVALIDCALL;
  *material = state_.material;
  return OK;
}

Result DeviceBase::SetLight(uint32_t index, const Light* light) {
  // Note comes before the null check, so a missing light is reported with type 0.
  Result r = Note(Op::SetLight, index, light ? light->Type : 0);
  if (failed(r)) return r;
  if (!light || index >= kMaxLights || light->Type < LIGHT_POINT || light->Type > LIGHT_DIRECTIONAL)
    return ERR_INVALIDCALL;
  state_.lights[index] = *light;
  return OK;
}

Result DeviceBase::GetLight(uint32_t index, Light* light) {
  if (!light || index >= kMaxLights) return ERR_INVALIDCALL;
  *light = state_.lights[index];
  return OK;
}

Result DeviceBase::LightEnable(uint32_t index, int32_t enable) {
  Result r = Note(Op::LightEnable, index, enable ? 1 : 0);
  if (failed(r)) return r;
  if (index >= kMaxLights) return ERR_INVALIDCALL;
  // Any non-zero value switches the light on, and GetLightEnable returns it as 1.
  state_.lightEnabled[index] = enable != 0;
  return OK;
}

Result DeviceBase::GetLightEnable(uint32_t index, int32_t* enable) {
  if (!enable || index >= kMaxLights) return ERR_INVALIDCALL;
  *enable = state_.lightEnabled[index] ? 1 : 0;
  return OK;
}

Result DeviceBase::SetRenderState(RenderState rs, uint32_t value) {
  Result r = Note(Op::SetRenderState, rs, value);
  if (failed(r)) return r;
  // Guards the array index; the value itself is stored unchecked, and float states are expected as
  // their bits.
  if (rs >= RENDERSTATE_COUNT) return ERR_INVALIDCALL;
  state_.rs[rs] = value;
  return OK;
}

Result DeviceBase::GetRenderState(RenderState rs, uint32_t* value) {
  if (!value || rs >= RENDERSTATE_COUNT) return ERR_INVALIDCALL;
  *value = state_.rs[rs];
  return OK;
}

Result DeviceBase::ValidateDevice(uint32_t* passes) {
  if (!passes) return ERR_INVALIDCALL;
  *passes = 0;
  Result r = Note(Op::ValidateDevice);
  if (r != OK) return r;
  return ValidateStages(passes);
}

// Walks the stages in order up to the first with its colour op disabled, and checks the ops,
// arguments and result register against the caps. The first problem decides the error code. A
// combination that passes is reported as needing one pass.
Result DeviceBase::ValidateStages(uint32_t* passes) {
  const uint32_t ops = caps_.TextureOpCaps;
  for (uint32_t s = 0; s < MAX_STAGES; ++s) {
    const uint32_t* t = state_.tss[s];
    if (t[TSS_COLOROP] == TOP_DISABLE) break;
    // Reached only by a stage that is switched on, so with 4 blend stages in the caps, an active
    // fifth one is too many.
    if (s >= caps_.MaxTextureBlendStages) return ERR_TOOMANYOPERATIONS;
    if (!(ops & cap_bit(t[TSS_COLOROP]))) return ERR_UNSUPPORTEDCOLOROPERATION;
    if (t[TSS_ALPHAOP] != TOP_DISABLE && !(ops & cap_bit(t[TSS_ALPHAOP]))) return ERR_UNSUPPORTEDALPHAOPERATION;
    // An argument is a source number no higher than TA_TEMP, with complement and alpha replicate
    // as the permitted extra bits.
    for (TextureStageState a : {TSS_COLORARG0, TSS_COLORARG1, TSS_COLORARG2})
      if ((t[a] & TA_SELECTMASK) > TA_TEMP || (t[a] & ~(TA_SELECTMASK | TA_COMPLEMENT | TA_ALPHAREPLICATE)) != 0)
        return ERR_UNSUPPORTEDCOLORARG;
    for (TextureStageState a : {TSS_ALPHAARG0, TSS_ALPHAARG1, TSS_ALPHAARG2})
      if ((t[a] & TA_SELECTMASK) > TA_TEMP || (t[a] & ~(TA_SELECTMASK | TA_COMPLEMENT | TA_ALPHAREPLICATE)) != 0)
        return ERR_UNSUPPORTEDALPHAARG;
    if (t[TSS_RESULTARG] != TA_CURRENT && t[TSS_RESULTARG] != TA_TEMP) return ERR_UNSUPPORTEDCOLORARG;
    // Writing to the temporary register, or reading it through colour argument 1 or 2, needs its
    // own capability.
    if (((t[TSS_RESULTARG] == TA_TEMP) || (t[TSS_COLORARG1] & TA_SELECTMASK) == TA_TEMP ||
         (t[TSS_COLORARG2] & TA_SELECTMASK) == TA_TEMP) &&
        !(caps_.PrimitiveMiscCaps & PMISCCAPS_TSSARGTEMP))
      return ERR_UNSUPPORTEDCOLORARG;
  }
  *passes = 1;
  return OK;
}

Result DeviceBase::SetTexture(uint32_t stage, BaseTexture* texture) {
  auto* t = static_cast<MemTexture*>(texture);
  Result r = Note(Op::SetTexture, stage, t ? t->id : 0);
  if (failed(r)) return r;
  // A null texture unbinds the stage. One from another device, or one whose device is gone, is
  // refused. Binding takes no reference; Forget clears the stage if the texture dies.
  if (stage >= MAX_STAGES || (t && t->device != this)) return ERR_INVALIDCALL;
  textures_[stage] = t;
  return OK;
}

Result DeviceBase::GetTexture(uint32_t stage, BaseTexture** texture) {
  if (!texture || stage >= MAX_STAGES) return ERR_INVALIDCALL;
  *texture = textures_[stage];
  // The caller gets a reference to release; an empty stage returns null with OK.
  if (*texture) (*texture)->AddRef();
  return OK;
}

Result DeviceBase::SetTextureStageState(uint32_t stage, TextureStageState tss, uint32_t value) {
  Result r = Note(Op::SetTextureStageState, stage, tss, value);
  if (failed(r)) return r;
  // Just the two indices are checked; whether the values make sense together is left to
  // ValidateStages.
  if (stage >= MAX_STAGES || tss >= TSS_COUNT) return ERR_INVALIDCALL;
  state_.tss[stage][tss] = value;
  return OK;
}

Result DeviceBase::GetTextureStageState(uint32_t stage, TextureStageState tss, uint32_t* value) {
  if (!value || stage >= MAX_STAGES || tss >= TSS_COUNT) return ERR_INVALIDCALL;
  *value = state_.tss[stage][tss];
  return OK;
}

Result DeviceBase::SetPaletteEntries(uint32_t palette, const PaletteEntry* entries) {
  Result r = Note(Op::SetPaletteEntries, palette);
  if (failed(r)) return r;
  if (!entries || palette > 0xFFFF) return ERR_INVALIDCALL;
  // Creates the record the first time a palette number is used, and overwrites it after that.
  PaletteRecord& p = palettes_[palette];
  memcpy(p.entries, entries, sizeof(p.entries));
  ++p.version;
  return OK;
}

Result DeviceBase::GetPaletteEntries(uint32_t palette, PaletteEntry* entries) {
  auto it = palettes_.find(palette);
  if (!entries || it == palettes_.end()) return ERR_INVALIDCALL;
  memcpy(entries, it->second.entries, sizeof(it->second.entries));
  return OK;
}

Result DeviceBase::SetCurrentTexturePalette(uint32_t palette) {
  Result r = Note(Op::SetCurrentTexturePalette, palette);
  if (failed(r)) return r;
  // A palette must have been given entries before it can be made current.
  if (palettes_.find(palette) == palettes_.end()) return ERR_INVALIDCALL;
  currentPalette_ = palette;
  return OK;
}

Result DeviceBase::GetCurrentTexturePalette(uint32_t* palette) {
  if (!palette) return ERR_INVALIDCALL;
  *palette = currentPalette_;
  return OK;
}

Result DeviceBase::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitives) {
  Result r = Note(Op::DrawPrimitive, type, startVertex, primitives);
  if (failed(r)) return r;
  // Turns the primitive count into vertices: a list of 10 triangles takes 30. A result of 0 is
  // refused, so an empty draw does not reach DoDraw.
  const uint32_t n = vertex_count(type, primitives);
  if (n == 0 || primitives > caps_.MaxPrimitiveCount) return ERR_INVALIDCALL;
  if (!inScene_) return ERR_INVALIDCALL;
  // Null data pointers tell DoDraw to use the bound streams, and the index count of 0 marks a draw
  // without indices.
  return DoDraw(type, startVertex, n, nullptr, 0, nullptr, FMT_UNKNOWN, 0, 0, 0, 0);
}

Result DeviceBase::DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex, uint32_t vertices, uint32_t startIndex,
                                        uint32_t primitives) {
  Result r = Note(Op::DrawIndexedPrimitive, type, minIndex, vertices, startIndex, primitives);
  if (failed(r)) return r;
  const uint32_t n = vertex_count(type, primitives);
  if (n == 0 || primitives > caps_.MaxPrimitiveCount || !indices_ || !inScene_) return ERR_INVALIDCALL;
  const uint32_t size = indices_->format == FMT_INDEX32 ? 4 : 2;
  // The indices read must end within the buffer: starting at 6 and reading 30 of 2 bytes each
  // needs 72 bytes. The 64-bit sum and product can't wrap.
  if (static_cast<uint64_t>(startIndex + static_cast<uint64_t>(n)) * size > indices_->data.size()) return ERR_INVALIDCALL;
  return DoDraw(type, 0, 0, nullptr, 0, nullptr, indices_->format, startIndex, n, minIndex, vertices);
}

Result DeviceBase::DrawPrimitiveUP(PrimitiveType type, uint32_t primitives, const void* vertices, uint32_t stride) {
  Result r = Note(Op::DrawPrimitiveUP, type, primitives, stride);
  if (failed(r)) return r;
  const uint32_t n = vertex_count(type, primitives);
  if (n == 0 || !vertices || stride == 0 || primitives > caps_.MaxPrimitiveCount || !inScene_) return ERR_INVALIDCALL;
  // Drawing from user memory unbinds stream 0, as the classic devices do.
  streams_[0] = {nullptr, 0};
  return DoDraw(type, 0, n, vertices, stride, nullptr, FMT_UNKNOWN, 0, 0, 0, 0);
}

Result DeviceBase::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertices,
                                          uint32_t primitives, const void* indexData, Format indexFormat,
                                          const void* vertexData, uint32_t stride) {
  Result r = Note(Op::DrawIndexedPrimitiveUP, type, minIndex, vertices, primitives, stride);
  if (failed(r)) return r;
  const uint32_t n = vertex_count(type, primitives);
  if (n == 0 || !indexData || !vertexData || stride == 0 || vertices == 0 || primitives > caps_.MaxPrimitiveCount ||
      (indexFormat != FMT_INDEX16 && indexFormat != FMT_INDEX32) || !inScene_)
    return ERR_INVALIDCALL;
  // Every index must name one of the vertices given.
  for (uint32_t i = 0; i < n; ++i) {
    // The indices are read here at the width given by indexFormat, which was checked to be 16 or
    // 32 bits just above.
    const uint32_t index = indexFormat == FMT_INDEX16 ? static_cast<const uint16_t*>(indexData)[i]
                                                      : static_cast<const uint32_t*>(indexData)[i];
    // With minIndex 4 and 8 vertices, indices 4 to 11 pass. Testing the lower bound first keeps
    // the subtraction from wrapping.
    if (index < minIndex || index - minIndex >= vertices) return ERR_INVALIDCALL;
  }
  // Drawing from the caller's memory unbinds stream 0 and the index buffer. It happens after the
  // checks, so a refused draw keeps its bindings.
  streams_[0] = {nullptr, 0};
  indices_ = nullptr;
  baseVertex_ = 0;
  return DoDraw(type, 0, 0, vertexData, stride, indexData, indexFormat, 0, n, minIndex, vertices);
}

Result DeviceBase::CreateVertexShader(const uint32_t* declaration, uint32_t declarationWords, const uint32_t* function,
                                      uint32_t functionWords, uint32_t* handle, uint32_t usage) {
  if (!handle) return ERR_INVALIDCALL;
  *handle = 0;
  Result r = Note(Op::CreateVertexShader, declarationWords, functionWords, usage);
  if (failed(r)) return r;
  ShaderRecord rec;
  rec.vertex = true;
  // At least 96 constants are allowed, even if the caps say fewer; the calls below then cap this
  // at kMaxVertexConstants, the limit also used when constants are loaded.
  const uint32_t maxConstants = std::max(caps_.MaxVertexShaderConst, 96u);
  if (!parse_declaration(declaration, declarationWords, std::min(maxConstants, kMaxVertexConstants), &rec.declaration,
                         nullptr, 0))
    return ERR_INVALIDCALL;
  // The declaration's length is known only after parsing, so this copies the words the parser
  // counted rather than declarationWords.
  rec.declarationTokens.assign(declaration, declaration + rec.declaration.words);
  // The constant runs point into the record's own copy, not the caller's tokens.
  for (int i = 0; i < rec.declaration.constantRuns; ++i)
    rec.declaration.constants[i].data =
        rec.declarationTokens.data() + (rec.declaration.constants[i].data - declaration);
  // The function may be null; the record then holds a declaration alone.
  if (function) {
    if (!check_vertex_shader(function, functionWords, std::min(maxConstants, kMaxVertexConstants), &rec.info, nullptr, 0))
      return ERR_INVALIDCALL;
    // The low 16 bits hold the version number. A shader newer than the device is an invalid call
    // unless software processing was asked for, and then it is reported as not available.
    if ((caps_.VertexShaderVersion & 0xFFFF) < (rec.info.version & 0xFFFF) && !(usage & USAGE_SOFTWAREPROCESSING))
      return ERR_INVALIDCALL;
    if ((caps_.VertexShaderVersion & 0xFFFF) < (rec.info.version & 0xFFFF)) return ERR_NOTAVAILABLE;
    rec.functionTokens.assign(function, function + rec.info.words);
  }
  return AddShader(rec, handle);
}

// The record goes to DoCreateShader first, and a handle is issued only if that succeeds, so a
// failed creation uses up no number.
Result DeviceBase::AddShader(ShaderRecord& rec, uint32_t* handle) {
  const Result r = DoCreateShader(rec);
  if (failed(r)) return r;
  // Odd handles: a vertex format is always even.
  const uint32_t h = nextShader_ * 2 + 1;
  ++nextShader_;
  // Moving matters here: the declaration's constant runs point into declarationTokens, and a move
  // takes that storage along, so the pointers stay right.
  shaders_[h] = std::move(rec);
  *handle = h;
  return OK;
}

// The kind must match, so a vertex shader can't be deleted through the pixel shader call. A shader
// that is still bound is replaced by 0.
Result DeviceBase::RemoveShader(uint32_t handle, bool vertex) {
  auto it = shaders_.find(handle);
  if (it == shaders_.end() || it->second.vertex != vertex) return ERR_INVALIDCALL;
  DoDeleteShader(it->second);
  shaders_.erase(it);
  uint32_t& bound = vertex ? vertexShader_ : pixelShader_;
  if (bound == handle) bound = 0;
  return OK;
}

// The lowest bit tells the two uses of the handle apart: odd ones name a shader made by
// CreateVertexShader, even ones are a vertex format for drawing without one.
Result DeviceBase::SetVertexShader(uint32_t handle) {
  Result r = Note(Op::SetVertexShader, handle);
  if (failed(r)) return r;
  if (handle & 1) {
    auto it = shaders_.find(handle);
    if (it == shaders_.end() || !it->second.vertex) return ERR_INVALIDCALL;
    // A declaration's constants are loaded when its shader is set.
    const Declaration& d = it->second.declaration;
    for (int i = 0; i < d.constantRuns; ++i)
      if (d.constants[i].address + d.constants[i].count <= kMaxVertexConstants)
        memcpy(vsConstants_ + d.constants[i].address * 4, d.constants[i].data, d.constants[i].count * 16);
  } else if (!valid_fvf(handle)) {
    return ERR_INVALIDCALL;
  }
  vertexShader_ = handle;
  return OK;
}

Result DeviceBase::GetVertexShader(uint32_t* handle) {
  if (!handle) return ERR_INVALIDCALL;
  *handle = vertexShader_;
  return OK;
}

Result DeviceBase::DeleteVertexShader(uint32_t handle) {
  Result r = Note(Op::DeleteVertexShader, handle);
  if (failed(r)) return r;
  return RemoveShader(handle, true);
}

Result DeviceBase::SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count) {
  Result r = Note(Op::SetVertexShaderConstant, reg, count);
  if (failed(r)) return r;
  // The same limit as in CreateVertexShader. With 96 constants, register 94 takes a count of 2 but
  // not 3; subtracting reg from the limit avoids a sum that could wrap.
  const uint32_t limit = std::min(std::max(caps_.MaxVertexShaderConst, 96u), kMaxVertexConstants);
  if (!data || reg >= limit || count > limit - reg) return ERR_INVALIDCALL;
  memcpy(vsConstants_ + reg * 4, data, count * 16);
  return OK;
}

// Reading is bounded by kMaxVertexConstants and not by the caps, so it can reach registers that
// SetVertexShaderConstant would refuse.
Result DeviceBase::GetVertexShaderConstant(uint32_t reg, void* data, uint32_t count) {
  if (!data || reg >= kMaxVertexConstants || count > kMaxVertexConstants - reg) return ERR_INVALIDCALL;
  memcpy(data, vsConstants_ + reg * 4, count * 16);
  return OK;
}

Result DeviceBase::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) {
  auto* b = static_cast<MemVertexBuffer*>(buffer);
  Result r = Note(Op::SetStreamSource, stream, b ? b->id : 0, stride);
  if (failed(r)) return r;
  // A null buffer unbinds the stream, and its stride is still stored. As with textures, the
  // binding holds no reference.
  if (stream >= kMaxStreams || (b && b->device != this) || stride > caps_.MaxStreamStride) return ERR_INVALIDCALL;
  streams_[stream] = {b, stride};
  return OK;
}

Result DeviceBase::GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* stride) {
  if (!buffer || !stride || stream >= kMaxStreams) return ERR_INVALIDCALL;
  *buffer = streams_[stream].buffer;
  *stride = streams_[stream].stride;
  if (*buffer) (*buffer)->AddRef();
  return OK;
}

Result DeviceBase::SetIndices(IndexBuffer* buffer, uint32_t baseVertex) {
  auto* b = static_cast<MemIndexBuffer*>(buffer);
  Result r = Note(Op::SetIndices, b ? b->id : 0, baseVertex);
  if (failed(r)) return r;
  if (b && b->device != this) return ERR_INVALIDCALL;
  // Buffer and base vertex are set together. The base vertex is not among DoDraw's arguments; it
  // stays in baseVertex_ for the drawing code to read.
  indices_ = b;
  baseVertex_ = baseVertex;
  return OK;
}

Result DeviceBase::GetIndices(IndexBuffer** buffer, uint32_t* baseVertex) {
  if (!buffer || !baseVertex) return ERR_INVALIDCALL;
  *buffer = indices_;
  *baseVertex = baseVertex_;
  if (indices_) indices_->AddRef();
  return OK;
}

Result DeviceBase::CreatePixelShader(const uint32_t* function, uint32_t functionWords, uint32_t* handle) {
  if (!handle) return ERR_INVALIDCALL;
  *handle = 0;
  Result r = Note(Op::CreatePixelShader, functionWords);
  if (failed(r)) return r;
  ShaderRecord rec;
  rec.vertex = false;
  if (!check_pixel_shader(function, functionWords, &rec.info, nullptr, 0)) return ERR_INVALIDCALL;
  // A pixel shader newer than the device is not available; there is no software option as there is
  // for vertex shaders.
  if ((caps_.PixelShaderVersion & 0xFFFF) < (rec.info.version & 0xFFFF)) return ERR_NOTAVAILABLE;
  rec.functionTokens.assign(function, function + rec.info.words);
  return AddShader(rec, handle);
}

Result DeviceBase::SetPixelShader(uint32_t handle) {
  Result r = Note(Op::SetPixelShader, handle);
  if (failed(r)) return r;
  // Handle 0 unbinds the pixel shader; other values must name a live pixel shader, not a vertex
  // one.
  if (handle) {
    auto it = shaders_.find(handle);
    if (it == shaders_.end() || it->second.vertex) return ERR_INVALIDCALL;
  }
  pixelShader_ = handle;
  return OK;
}

Result DeviceBase::GetPixelShader(uint32_t* handle) {
  if (!handle) return ERR_INVALIDCALL;
  *handle = pixelShader_;
  return OK;
}

Result DeviceBase::DeletePixelShader(uint32_t handle) {
  Result r = Note(Op::DeletePixelShader, handle);
  if (failed(r)) return r;
  return RemoveShader(handle, false);
}

Result DeviceBase::SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count) {
  Result r = Note(Op::SetPixelShaderConstant, reg, count);
  if (failed(r)) return r;
  // The same wrap-free range test as for vertex constants, but with a fixed limit that doesn't
  // depend on the caps.
  if (!data || reg >= kMaxPixelConstants || count > kMaxPixelConstants - reg) return ERR_INVALIDCALL;
  memcpy(psConstants_ + reg * 4, data, count * 16);
  return OK;
}

}  // namespace host::gfx::detail

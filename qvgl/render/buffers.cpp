/*
 * Keeps vertex, index and ring buffers and shader objects alive across the loss of their device
 * objects. Buffers register in the slot tables of one manager and shaders in two linked lists, so
 * a whole kind can be released and later rebuilt in one walk. Buffers and shaders keep pointers to
 * the source data rather than copies, and rebuilding reads through them, so that memory has to
 * outlive its use or be withdrawn first. Release calls go before a device is given up and restore
 * calls after it is usable again. Ring buffers hand out a fresh slot per write within a frame and
 * start again at the first slot in the next.
 */
#include "qvgl/render/buffers.h"

#include <algorithm>
#include <cstring>

#include "host/gfx/shader_tokens.h"
#include "qvgl/render/bindings.h"
#include "qvgl/render/display.h"
#include "qvgl/render/hooks.h"

namespace gfx = host::gfx;

namespace {

// Plain data that Create fills in a local copy and assigns in one step, and that Destroy resets by
// assigning a default one. With no manager the slot counts are 0, so the walks over the tables do
// nothing.
struct Manager {
  int vertexSlots = 0, indexSlots = 0;
  VertexBuffer** vertexBuffers = nullptr;
  IndexBuffer** indexBuffers = nullptr;
  BufferManager::TypeRecord* typeRecords = nullptr;
  int usedVertex = 0, usedIndex = 0;
  int firstFreeVertex = 0, firstFreeIndex = 0;  // no free slot lies below
  // Kept apart from the slot counts because a manager may be created with zero slots.
  bool created = false;
} g_manager;

// Heads of doubly linked lists, newest object first. Constructors link at the head and destructors
// unlink, so release and restore can reach the objects without a table.
VertexShader* g_vertexShaders = nullptr;
PixelShader* g_pixelShaders = nullptr;

// The usage a buffer needs on this device: software processing unless the hardware can run the kind of
// program that draws from it.
uint32_t processing_usage(uint32_t usage, bool fixedFunction) {
  // The two kinds of program depend on different hardware abilities, so one device can need the
  // software flag for shader buffers and not for fixed-function ones.
  const bool hardware = fixedFunction ? QVGL::HasHardwareTransform() : QVGL::HasHardwareVertexShaders();
  return hardware ? usage : usage | gfx::USAGE_SOFTWAREPROCESSING;
}

// Scans from the first-free hint and returns the index taken, or -1 when the table is full. With
// slots 0 and 1 used, 2 free and a hint of 1, it returns 2 and moves the hint to 3. A full scan
// leaves the hint at the slot count, so later calls fail at once until a free lowers it.
template <typename T>
int32_t take_slot(T** table, int slots, int* firstFree, int* used, T* item) {
  for (int i = *firstFree; i < slots; ++i)
    if (!table[i]) {
      table[i] = item;
      *firstFree = i + 1;
      ++*used;
      return i;
    }
  *firstFree = slots;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Buffer manager

void BufferManager::Create(int vertexSlots, int indexSlots) {
  // A second call keeps the existing tables, even when it asks for other sizes.
  if (g_manager.created) return;
  vertexSlots = std::max(vertexSlots, 0);
  indexSlots = std::max(indexSlots, 0);
  // The tables are built in a local record, so running out of memory leaves g_manager as it was.
  Manager m;
  m.vertexSlots = vertexSlots;
  m.indexSlots = indexSlots;
  // The extra byte keeps the request above zero when there are no slots. The frees must pass the
  // same size, extra byte included.
  m.vertexBuffers = static_cast<VertexBuffer**>(
      QVGL::Alloc(sizeof(VertexBuffer*) * static_cast<size_t>(vertexSlots) + 1, "QVGL::BufferManager::mVertexBufferArray"));
  m.indexBuffers = static_cast<IndexBuffer**>(
      QVGL::Alloc(sizeof(IndexBuffer*) * static_cast<size_t>(indexSlots) + 1, "QVGL::BufferManager::mIndexBufferArray"));
  // There is one type record per vertex slot, so a vertex slot number indexes both tables.
  m.typeRecords = static_cast<TypeRecord*>(
      QVGL::Alloc(sizeof(TypeRecord) * static_cast<size_t>(vertexSlots) + 1, "VertexBufferType"));
  if (!m.vertexBuffers || !m.indexBuffers || !m.typeRecords) {
    QVGL::Free(m.vertexBuffers, sizeof(VertexBuffer*) * static_cast<size_t>(vertexSlots) + 1);
    QVGL::Free(m.indexBuffers, sizeof(IndexBuffer*) * static_cast<size_t>(indexSlots) + 1);
    QVGL::Free(m.typeRecords, sizeof(TypeRecord) * static_cast<size_t>(vertexSlots) + 1);
    QVGL::ReportError(0, "BufferManager::Create - no memory for %d vertex and %d index slots\n", vertexSlots, indexSlots);
    return;
  }
  std::memset(m.vertexBuffers, 0, sizeof(VertexBuffer*) * static_cast<size_t>(vertexSlots));
  std::memset(m.indexBuffers, 0, sizeof(IndexBuffer*) * static_cast<size_t>(indexSlots));
  std::memset(m.typeRecords, 0, sizeof(TypeRecord) * static_cast<size_t>(vertexSlots));
  m.created = true;
  g_manager = m;
}

// Drops the manager's hold on the buffers before freeing the tables, because releasing the last
// reference writes to the slot table.
void BufferManager::Destroy() {
  if (!g_manager.created) return;
  for (int i = 0; i < g_manager.indexSlots; ++i) {
    // Release clears the pointer it is given, so it gets a local copy. The table entry then tells
    // the outcome: FreeIndexSlot has nulled it if the buffer died, and it is still set if someone
    // else holds the buffer.
    IndexBuffer* b = g_manager.indexBuffers[i];
    if (!b) continue;
    IndexBuffer::Release(&b);
    // A buffer someone still holds lives on without a slot.
    if (g_manager.indexBuffers[i]) {
      // With slot -1, the later final release of this buffer is ignored by FreeIndexSlot and
      // cannot clear a slot that another buffer has taken in a new manager.
      g_manager.indexBuffers[i]->mSlot = -1;
      g_manager.indexBuffers[i] = nullptr;
    }
  }
  for (int i = 0; i < g_manager.vertexSlots; ++i) {
    VertexBuffer* b = g_manager.vertexBuffers[i];
    if (!b) continue;
    VertexBuffer::ReleaseFromStream(&b, 0);
    if (g_manager.vertexBuffers[i]) {
      g_manager.vertexBuffers[i]->mSlot = -1;
      g_manager.vertexBuffers[i] = nullptr;
    }
  }
  // The entry arrays belong to the records and must go before the table that points to them.
  for (int i = 0; i < g_manager.vertexSlots; ++i) {
    TypeRecord& t = g_manager.typeRecords[i];
    QVGL::Free(t.entries, sizeof(int32_t) * static_cast<size_t>(t.entryCount));
  }
  QVGL::Free(g_manager.vertexBuffers, sizeof(VertexBuffer*) * static_cast<size_t>(g_manager.vertexSlots) + 1);
  QVGL::Free(g_manager.indexBuffers, sizeof(IndexBuffer*) * static_cast<size_t>(g_manager.indexSlots) + 1);
  QVGL::Free(g_manager.typeRecords, sizeof(TypeRecord) * static_cast<size_t>(g_manager.vertexSlots) + 1);
  g_manager = Manager();
}

bool BufferManager::IsCreated() { return g_manager.created; }

// Gives up the device objects but keeps the buffer records, their slots and their saved data
// pointers for RestoreDeviceBuffers. Buffers with slot -1 are not in the tables and are not
// reached.
void BufferManager::ReleaseDeviceBuffers() {
  for (int i = 0; i < g_manager.vertexSlots; ++i)
    if (g_manager.vertexBuffers[i]) g_manager.vertexBuffers[i]->ReleaseDevice();
  for (int i = 0; i < g_manager.indexSlots; ++i)
    if (g_manager.indexBuffers[i]) g_manager.indexBuffers[i]->ReleaseDevice();
}

void BufferManager::RestoreDeviceBuffers() {
  for (int i = 0; i < g_manager.vertexSlots; ++i)
    if (g_manager.vertexBuffers[i]) g_manager.vertexBuffers[i]->Restore();
  for (int i = 0; i < g_manager.indexSlots; ++i)
    if (g_manager.indexBuffers[i]) g_manager.indexBuffers[i]->Restore();
}

// Withdraws memory that its owner is about to free, so a later restore does not read it. Affected
// buffers are still rebuilt on the device, but without contents.
void BufferManager::ForgetSavedData(const void* begin, size_t bytes) {
  if (!begin || bytes == 0) return;
  // Addresses are compared as integers because ordering pointers into unrelated blocks has no
  // defined result. The range excludes its end: for 0x100 bytes at 0x1000, data saved at 0x10FF
  // matches and data at 0x1100 does not. Only the start of the saved data is tested, not its
  // extent.
  const auto first = reinterpret_cast<uintptr_t>(begin), end = first + bytes;
  auto inside = [&](const void* p) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    return p && a >= first && a < end;
  };
  for (int i = 0; i < g_manager.vertexSlots; ++i)
    if (VertexBuffer* b = g_manager.vertexBuffers[i]; b && inside(b->mSavedData)) {
      b->mSavedData = nullptr;
      b->mBytesWritten = 0;
    }
  for (int i = 0; i < g_manager.indexSlots; ++i)
    if (IndexBuffer* b = g_manager.indexBuffers[i]; b && inside(b->mSavedData)) {
      b->mSavedData = nullptr;
      b->mBytesWritten = 0;
    }
}

int BufferManager::VertexSlots() { return g_manager.vertexSlots; }
int BufferManager::IndexSlots() { return g_manager.indexSlots; }
int BufferManager::UsedVertexSlots() { return g_manager.usedVertex; }
int BufferManager::UsedIndexSlots() { return g_manager.usedIndex; }

// Slot -1, which marks a buffer without a slot, gives null here like any other number out of
// range.
VertexBuffer* BufferManager::VertexBufferAt(int32_t slot) {
  return slot >= 0 && slot < g_manager.vertexSlots ? g_manager.vertexBuffers[slot] : nullptr;
}

IndexBuffer* BufferManager::IndexBufferAt(int32_t slot) {
  return slot >= 0 && slot < g_manager.indexSlots ? g_manager.indexBuffers[slot] : nullptr;
}

// The pointer leads into the table itself and is dead after Destroy.
BufferManager::TypeRecord* BufferManager::TypeRecordAt(int32_t slot) {
  return slot >= 0 && slot < g_manager.vertexSlots ? &g_manager.typeRecords[slot] : nullptr;
}

// Returns -1 when there is no manager or no free slot. The creators accept that and keep the
// buffer, which then works without being listed.
int32_t BufferManager::TakeVertexSlot(VertexBuffer* buffer) {
  if (!g_manager.created) return -1;
  return take_slot(g_manager.vertexBuffers, g_manager.vertexSlots, &g_manager.firstFreeVertex, &g_manager.usedVertex,
                   buffer);
}

void BufferManager::FreeVertexSlot(int32_t slot) {
  // An empty slot is refused as well as a bad number, so freeing twice does not lower the used
  // count twice.
  if (slot < 0 || slot >= g_manager.vertexSlots || !g_manager.vertexBuffers[slot]) return;
  g_manager.vertexBuffers[slot] = nullptr;
  --g_manager.usedVertex;
  // Lowering the hint keeps the promise that no free slot lies below it: with a hint of 5, freeing
  // slot 2 makes it 2, while freeing slot 7 leaves it at 5.
  g_manager.firstFreeVertex = std::min(g_manager.firstFreeVertex, static_cast<int>(slot));
}

int32_t BufferManager::TakeIndexSlot(IndexBuffer* buffer) {
  if (!g_manager.created) return -1;
  return take_slot(g_manager.indexBuffers, g_manager.indexSlots, &g_manager.firstFreeIndex, &g_manager.usedIndex,
                   buffer);
}

void BufferManager::FreeIndexSlot(int32_t slot) {
  if (slot < 0 || slot >= g_manager.indexSlots || !g_manager.indexBuffers[slot]) return;
  g_manager.indexBuffers[slot] = nullptr;
  --g_manager.usedIndex;
  g_manager.firstFreeIndex = std::min(g_manager.firstFreeIndex, static_cast<int>(slot));
}

// ---------------------------------------------------------------------------------------------------
// Vertex buffers

void* VertexBuffer::operator new(size_t size) noexcept { return QVGL::Alloc(size, "QVGL::VertexBuffer"); }
void VertexBuffer::operator delete(void* block, size_t size) noexcept { QVGL::Free(block, size); }

VertexBuffer::VertexBuffer(uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf, bool fixedFunction)
    : mLength(length), mStride(stride), mUsage(usage), mFvf(fvf), mFixedFunction(fixedFunction) {}

VertexBuffer::~VertexBuffer() {
  if (mBuffer) mBuffer->Release();
  mBuffer = nullptr;
}

// Overwrites mBuffer without releasing it, so callers must make sure it is null first. The vertex
// format is passed only for fixed-function buffers; buffers for vertex programs get 0, as their
// layout comes from the shader declaration.
bool VertexBuffer::MakeDeviceBuffer(gfx::Pool pool) {
  if (!g_d3dDevice) return false;
  host::gfx::VertexBuffer* b = nullptr;
  const gfx::Result r = g_d3dDevice->CreateVertexBuffer(mLength, processing_usage(mUsage, mFixedFunction),
                                                   mFixedFunction ? mFvf : 0, pool, &b);
  if (gfx::failed(r) || !b) {
    QVGL::ReportError(0, "VertexBuffer - the device made no buffer of %u bytes (0x%x)\n", mLength,
                      static_cast<uint32_t>(r));
    return false;
  }
  mBuffer = b;
  return true;
}

// Copies through a short lock and reports whether anything was written. Null data or a zero size
// fails before the device is touched. The range is not checked against mLength, so callers must
// keep it inside.
bool VertexBuffer::Fill(uint32_t offset, const void* data, uint32_t size, uint32_t flags) {
  if (!mBuffer || !data || size == 0) return false;
  uint8_t* p = nullptr;
  const gfx::Result r = mBuffer->Lock(offset, size, &p, flags);
  if (gfx::failed(r) || !p) {
    QVGL::ReportError(0, "VertexBuffer - a lock of %u bytes failed (0x%x); nothing copied\n", size,
                      static_cast<uint32_t>(r));
    return false;
  }
  std::memcpy(p, data, size);
  mBuffer->Unlock();
  return true;
}

VertexBuffer* VertexBuffer::Create(uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf, bool fixedFunction) {
  auto* b = new VertexBuffer(length, stride, usage, fvf, fixedFunction);
  // The class operator new is noexcept, so a failed allocation yields null without running the
  // constructor, and this test is what catches it.
  if (!b) return nullptr;
  if (!b->MakeDeviceBuffer(gfx::POOL_DEFAULT)) {
    delete b;
    return nullptr;
  }
  // The slot is taken last, so a buffer the device refused never appears in the table.
  b->mSlot = BufferManager::TakeVertexSlot(b);
  return b;
}

// With null data the buffer is still made and returned, just not filled. The data must hold at
// least length bytes and stay readable for as long as a restore may need it.
VertexBuffer* VertexBuffer::CreateWithData(uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf,
                                           const void* data, bool fixedFunction) {
  VertexBuffer* b = Create(length, stride, usage, fvf, fixedFunction);
  if (!b) return nullptr;
  if (b->Fill(0, data, length, 0)) b->mBytesWritten = length;
  b->mSavedData = data;
  return b;
}

bool VertexBuffer::SetData(const void* data, uint32_t size) {
  // Too much data is cut rather than refused: 300 bytes for a buffer of 256 writes 256, and that
  // is also the amount a restore copies back.
  if (size > mLength) size = mLength;
  if (!Fill(0, data, size, 0)) return false;
  mBytesWritten = size;
  mSavedData = data;
  return true;
}

// Without a device buffer, as between ReleaseDevice and Restore, the call fails and clears the
// caller's pointer so that a stale address is not written through.
gfx::Result VertexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) {
  if (!mBuffer) {
    if (data) *data = nullptr;
    return gfx::ERR_INVALIDCALL;
  }
  return mBuffer->Lock(offset, size, data, flags);
}

gfx::Result VertexBuffer::Unlock() { return mBuffer ? mBuffer->Unlock() : gfx::ERR_INVALIDCALL; }

// Clears the caller's pointer whether or not this was the last reference. The last one frees the
// slot, forgets the bindings and deletes the buffer.
void VertexBuffer::Release(VertexBuffer** holder) {
  if (!holder || !*holder) return;
  VertexBuffer* b = *holder;
  *holder = nullptr;
  if (--b->mRefs > 0) return;
  BufferManager::FreeVertexSlot(b->mSlot);
  // The binding cache compares record addresses. If a dead buffer stayed there, a new one
  // allocated at the same address would pass for already bound and the device would not be told.
  for (uint32_t s = 0; s < 16; ++s)
    if (QVGL::GetStreamBinding(s) == b) QVGL::ForgetStream(s);
  delete b;
}

// For an owner who is also giving up the source data. A shared buffer loses one reference and
// stays bound for the others, but comes back empty after a device loss; a sole reference goes
// through Release.
void VertexBuffer::ReleaseFromStream(VertexBuffer** holder, uint32_t stream) {
  if (!holder || !*holder) return;
  VertexBuffer* b = *holder;
  if (b->mRefs > 1) {
    // Others go on drawing with it; the data it could refill itself from stays with its owner, who
    // frees it (it was never the buffer's to free).
    b->mSavedData = nullptr;
    b->mBytesWritten = 0;
    --b->mRefs;
    *holder = nullptr;
    return;
  }
  if (QVGL::GetStreamBinding(stream) == b) QVGL::ForgetStream(stream);
  Release(holder);
}

void VertexBuffer::ReleaseDevice() {
  if (mBuffer) mBuffer->Release();
  mBuffer = nullptr;
}

// Does nothing while a device buffer exists, so repeated calls are harmless. The buffer comes back
// at full mLength, but only the bytes last written are copied in.
void VertexBuffer::Restore() {
  if (mBuffer || !MakeDeviceBuffer(gfx::POOL_DEFAULT)) return;
  if (mSavedData && mBytesWritten) Fill(0, mSavedData, mBytesWritten, 0);
}

// ---------------------------------------------------------------------------------------------------
// Ring vertex buffers

RingVertexBuffer::RingVertexBuffer(uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf, bool fixedFunction)
    : VertexBuffer(length, stride, usage, fvf, fixedFunction),
      mSlotSize(length),
      mVerticesPerSlot(stride ? length / stride : 0) {}

// Frees the offset tables and then the sets that point to them; the base destructor releases the
// device buffer. The null test covers a Create that failed to allocate the sets.
RingVertexBuffer::~RingVertexBuffer() {
  for (int i = 0; i < mSetCount && mSets; ++i)
    QVGL::Free(mSets[i].offsets, sizeof(int32_t) * static_cast<size_t>(mSets[i].capacity));
  QVGL::Free(mSets, sizeof(FrameSet) * static_cast<size_t>(mSetCount));
}

// Starts with room for one slot of length bytes and lets Write add more on demand. Zero length or
// stride is refused because Write divides by the slot size and the constructor by the stride.
RingVertexBuffer* RingVertexBuffer::Create(int sets, uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf,
                                           const void* data, bool fixedFunction, bool isStatic) {
  if (length == 0 || stride == 0) return nullptr;
  auto* b = new RingVertexBuffer(length, stride, usage, fvf, fixedFunction);
  if (!b) return nullptr;
  b->mStatic = isStatic;
  b->mSetCount = std::max(sets, 1);
  b->mSets = static_cast<FrameSet*>(
      QVGL::Alloc(sizeof(FrameSet) * static_cast<size_t>(b->mSetCount), "QVGL::RingVertexBuffer sets"));
  if (b->mSets) {
    std::memset(b->mSets, 0, sizeof(FrameSet) * static_cast<size_t>(b->mSetCount));
    for (int i = 0; i < b->mSetCount; ++i) {
      FrameSet& s = b->mSets[i];
      s.capacity = 128;
      s.offsets = static_cast<int32_t*>(QVGL::Alloc(sizeof(int32_t) * 128, "QVGL::RingVertexBuffer offsets"));
      if (!s.offsets) {
        // A set without a table is tolerated: capacity 0 makes the first Write to it go through
        // GrowTable, which then allocates 128 entries.
        s.capacity = 0;
        continue;
      }
      // An entry of -1 means that no part of the buffer belongs to this slot yet; 0 cannot serve
      // because it is a real offset.
      for (int k = 0; k < 128; ++k) s.offsets[k] = -1;
      // A stamp from the previous frame makes the first Write treat the set as unused in this one.
      s.stamp = g_frameCounter - 1;
      s.dirty = true;
    }
  }
  if (!b->mSets || !b->MakeDeviceBuffer(gfx::POOL_DEFAULT)) {
    delete b;
    return nullptr;
  }
  // The first slot, made with the buffer, is the first set's.
  b->mSets[0].stamp = 0;
  if (b->mSets[0].capacity > 0) b->mSets[0].offsets[0] = 0;
  b->mSlotsMade = 1;
  if (b->Fill(0, data, length, 0)) b->mBytesWritten = length;
  b->mSavedData = data;
  b->mSlot = BufferManager::TakeVertexSlot(b);
  return b;
}

// Rewinds the sets without dropping their offsets, so slots already made are used again instead of
// growing the buffer.
void RingVertexBuffer::RestartSets() {
  for (int i = 0; i < mSetCount; ++i) {
    mSets[i].stamp = g_frameCounter - 1;
    mSets[i].next = 0;
  }
  mLocksThisFrame = 0;
}

void RingVertexBuffer::ReleaseDevice() {
  VertexBuffer::ReleaseDevice();
  RestartSets();
}

// Rebuilds at the grown mLength, so the offsets in the sets stay valid. Nothing is copied here:
// the dirty marks make the next Write fill the slots, from its own data or, for a static buffer,
// from the saved data.
void RingVertexBuffer::Restore() {
  if (!mBuffer) MakeDeviceBuffer(gfx::POOL_DEFAULT);
  MarkDirty();
  RestartSets();
}

// A set number out of range falls back to set 0, the same choice Write makes.
void RingVertexBuffer::MarkDirty(int set) {
  if (set < 0 || set >= mSetCount) set = 0;
  mSets[set].dirty = true;
}

void RingVertexBuffer::MarkDirty() {
  for (int i = 0; i < mSetCount; ++i) mSets[i].dirty = true;
}

// A table of 128 becomes 256, with the old offsets kept and entries 128 to 255 set to -1. If the
// allocation fails, the old table is left untouched.
bool RingVertexBuffer::GrowTable(FrameSet& set) {
  // A frame that writes more often than the table holds doubles it rather than running past its end.
  const int capacity = set.capacity ? set.capacity * 2 : 128;
  auto* offsets = static_cast<int32_t*>(
      QVGL::Alloc(sizeof(int32_t) * static_cast<size_t>(capacity), "QVGL::RingVertexBuffer offsets"));
  if (!offsets) return false;
  for (int k = 0; k < capacity; ++k) offsets[k] = k < set.capacity ? set.offsets[k] : -1;
  QVGL::Free(set.offsets, sizeof(int32_t) * static_cast<size_t>(set.capacity));
  set.offsets = offsets;
  set.capacity = capacity;
  return true;
}

// Lengthens the device buffer by one slot: with 1024-byte slots, 3072 bytes become 4096 and the
// new slot starts at 3072. Until the final swap a failure leaves the old buffer and mLength in
// place.
bool RingVertexBuffer::Grow(const void* data) {
  if (!g_d3dDevice || !mBuffer) return false;
  // The sum is made in 64 bits so that it cannot wrap. The limit keeps offsets within int32_t,
  // where negative values are not offsets.
  const uint64_t grown = static_cast<uint64_t>(mLength) + mSlotSize;
  if (grown > 0x7FFFFFFFu) return false;
  host::gfx::VertexBuffer* next = nullptr;
  const uint32_t usage = processing_usage(mUsage, mFixedFunction);
  const uint32_t fvf = mFixedFunction ? mFvf : 0;
  // System memory is tried only when the default pool refuses the size.
  if (gfx::failed(g_d3dDevice->CreateVertexBuffer(static_cast<uint32_t>(grown), usage, fvf, gfx::POOL_DEFAULT, &next)) &&
      gfx::failed(g_d3dDevice->CreateVertexBuffer(static_cast<uint32_t>(grown), usage, fvf, gfx::POOL_SYSTEMMEM, &next))) {
    QVGL::ReportError(0, "RingVertexBuffer::Grow - no buffer of %u bytes\n", static_cast<uint32_t>(grown));
    return false;
  }
  uint8_t* from = nullptr;
  uint8_t* to = nullptr;
  if (gfx::failed(mBuffer->Lock(0, mLength, &from, gfx::LOCK_NOOVERWRITE)) || !from) {
    next->Release();
    QVGL::ReportError(0, "RingVertexBuffer::Grow - the old buffer cannot be read\n");
    return false;
  }
  if (gfx::failed(next->Lock(0, mLength, &to, gfx::LOCK_DISCARD)) || !to) {
    mBuffer->Unlock();
    next->Release();
    QVGL::ReportError(0, "RingVertexBuffer::Grow - the new buffer cannot be written\n");
    return false;
  }
  // The old contents must move along, because other sets and earlier writes of this frame still
  // refer to their offsets.
  std::memcpy(to, from, mLength);
  next->Unlock();
  mBuffer->Unlock();
  if (data && gfx::succeeded(next->Lock(mLength, mSlotSize, &to, gfx::LOCK_NOOVERWRITE)) && to) {
    std::memcpy(to, data, mSlotSize);
    next->Unlock();
  }
  mBuffer->Release();
  mBuffer = next;
  mLength = static_cast<uint32_t>(grown);
  // The streams still name the old device buffer, while the record's address has not changed.
  // Without this, the next bind would be skipped as redundant.
  QVGL::ForgetStreams();
  return true;
}

// Returns the first vertex of the slot to draw from, or -1, and leaves the buffer locked on
// success, so the caller must write through out and then unlock. Within one frame the first call
// gives slot 0 and the second gives slot 1, growing the buffer if that slot is new; the next frame
// begins at slot 0 again.
int32_t RingVertexBuffer::Write(const void* data, uint8_t** out) {
  if (out) *out = nullptr;
  if (!mBuffer || !mSets) return -1;
  // A static buffer has a single slot that is rewritten in place, refilled first from the saved
  // data when it was marked dirty.
  if (mStatic) {
    FrameSet& first = mSets[0];
    if (first.dirty) {
      Fill(0, mSavedData, mSlotSize, 0);
      first.dirty = false;
      QVGL::ForgetStreams();
    }
    if (gfx::failed(mBuffer->Lock(0, mSlotSize, out, 0))) {
      QVGL::ReportError(0, "RingVertexBuffer::Write - the lock failed\n");
      if (out) *out = nullptr;
      return -1;
    }
    return 0;
  }
  // With several sets, g_currentSet picks the one to write, so slots of the other sets are left
  // alone. A buffer with one set ignores it.
  int index = mSetCount > 1 ? g_currentSet : 0;
  if (index < 0 || index >= mSetCount) index = 0;
  FrameSet& set = mSets[index];
  // The lock count belongs to the whole buffer and the stamp to one set, so the two notice a new
  // frame separately.
  if (mLockFrame != g_frameCounter) {
    mLockFrame = g_frameCounter;
    mLocksThisFrame = 0;
  }
  if (set.stamp != g_frameCounter) {
    set.stamp = g_frameCounter;
    set.next = 0;
  }
  if (set.next >= set.capacity && !GrowTable(set)) {
    QVGL::ReportError(0, "RingVertexBuffer::Write - no room for another slot\n");
    return -1;
  }
  const int slot = set.next;
  if (set.offsets[slot] == -1) {
    // Read before Grow, which raises mLength: the old length is where the new slot begins.
    const uint32_t offset = mLength;
    if (!Grow(data)) return -1;
    set.offsets[slot] = static_cast<int32_t>(offset);
    set.dirty = true;
    ++mSlotsMade;
  }
  // Refills every slot the set owns, not just the current one, so that a single flag can stand for
  // the whole set.
  if (set.dirty) {
    for (int k = 0; k < set.capacity; ++k)
      if (set.offsets[k] != -1) Fill(static_cast<uint32_t>(set.offsets[k]), data, mSlotSize, gfx::LOCK_NOOVERWRITE);
    set.dirty = false;
    QVGL::ForgetStreams();
  }
  // Advanced before the lock, so a failed lock uses up the slot until the set is rewound.
  ++set.next;
  const uint32_t offset = static_cast<uint32_t>(set.offsets[slot]);
  // The first lock of a frame makes no promise, since it may hit data still being drawn. Later
  // ones go to slots not yet used in this frame and can tell the device that nothing in use is
  // overwritten.
  const uint32_t flags = mLocksThisFrame > 0 ? static_cast<uint32_t>(gfx::LOCK_NOOVERWRITE) : 0u;
  if (gfx::failed(mBuffer->Lock(offset, mSlotSize, out, flags)) || (out && !*out)) {
    QVGL::ReportError(0, "RingVertexBuffer::Write - the lock failed\n");
    if (out) *out = nullptr;
    return -1;
  }
  ++mLocksThisFrame;
  // Turns the byte offset into a vertex number by way of the slot number: with 1024-byte slots of
  // 32-byte vertices, offset 3072 is slot 3 and gives vertex 96. This matches the bytes only if
  // the slot size is a multiple of the stride.
  return static_cast<int32_t>(offset / mSlotSize * mVerticesPerSlot);
}

// ---------------------------------------------------------------------------------------------------
// Index buffers

void* IndexBuffer::operator new(size_t size) noexcept { return QVGL::Alloc(size, "QVGL::IndexBuffer"); }
void IndexBuffer::operator delete(void* block, size_t size) noexcept { QVGL::Free(block, size); }

IndexBuffer::IndexBuffer(uint32_t length, uint32_t usage, bool fixedFunction)
    : mLength(length), mUsage(usage), mFixedFunction(fixedFunction) {}

IndexBuffer::~IndexBuffer() {
  if (mBuffer) mBuffer->Release();
}

// Like its vertex counterpart, it expects mBuffer to be null. Lengths are in bytes and indices
// take 16 bits, so 600 bytes hold 300 indices.
bool IndexBuffer::MakeDeviceBuffer() {
  if (!g_d3dDevice) return false;
  host::gfx::IndexBuffer* b = nullptr;
  const gfx::Result r = g_d3dDevice->CreateIndexBuffer(mLength, processing_usage(mUsage, mFixedFunction), gfx::FMT_INDEX16,
                                                  gfx::POOL_DEFAULT, &b);
  if (gfx::failed(r) || !b) {
    QVGL::ReportError(0, "IndexBuffer - the device made no buffer of %u bytes (0x%x)\n", mLength,
                      static_cast<uint32_t>(r));
    return false;
  }
  mBuffer = b;
  return true;
}

IndexBuffer* IndexBuffer::Create(uint32_t length, bool fixedFunction, uint32_t usage) {
  auto* b = new IndexBuffer(length, usage, fixedFunction);
  if (!b) return nullptr;
  if (!b->MakeDeviceBuffer()) {
    delete b;
    return nullptr;
  }
  b->mSlot = BufferManager::TakeIndexSlot(b);
  return b;
}

IndexBuffer* IndexBuffer::CreateWithData(uint32_t length, const void* data, uint32_t usage, bool fixedFunction) {
  IndexBuffer* b = Create(length, fixedFunction, usage);
  if (!b) return nullptr;
  // The result is not passed on: when nothing could be copied, the caller still gets a buffer,
  // only an unfilled one.
  b->SetData(data, length);
  return b;
}

bool IndexBuffer::SetData(const void* data, uint32_t size) {
  if (!mBuffer || !data || size == 0) return false;
  if (size > mLength) size = mLength;
  uint8_t* p = nullptr;
  // Discarding gives up the whole old contents, so after a shorter write the bytes past size are
  // undefined.
  const gfx::Result r = mBuffer->Lock(0, size, &p, gfx::LOCK_DISCARD);
  if (gfx::failed(r) || !p) {
    QVGL::ReportError(0, "IndexBuffer::SetData - a lock of %u bytes failed (0x%x); nothing copied\n", size,
                      static_cast<uint32_t>(r));
    return false;
  }
  std::memcpy(p, data, size);
  mBuffer->Unlock();
  mBytesWritten = size;
  mSavedData = data;
  return true;
}

gfx::Result IndexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) {
  if (!mBuffer) {
    if (data) *data = nullptr;
    return gfx::ERR_INVALIDCALL;
  }
  return mBuffer->Lock(offset, size, data, flags);
}

gfx::Result IndexBuffer::Unlock() { return mBuffer ? mBuffer->Unlock() : gfx::ERR_INVALIDCALL; }

void IndexBuffer::Release(IndexBuffer** holder) {
  if (!holder || !*holder) return;
  IndexBuffer* b = *holder;
  *holder = nullptr;
  // Done before the count is lowered, so the pending binding is forgotten even when other holders
  // keep the buffer alive.
  if (QVGL::GetPendingIndices() == b) QVGL::ForgetIndices();
  if (--b->mRefs > 0) return;
  BufferManager::FreeIndexSlot(b->mSlot);
  delete b;
}

void IndexBuffer::ReleaseDevice() {
  if (mBuffer) mBuffer->Release();
  mBuffer = nullptr;
}

void IndexBuffer::Restore() {
  if (mBuffer || !MakeDeviceBuffer()) return;
  // Without saved data the device buffer exists but has undefined contents until someone writes
  // it.
  if (!mSavedData || mBytesWritten == 0) return;
  uint8_t* p = nullptr;
  if (gfx::failed(mBuffer->Lock(0, mBytesWritten, &p, 0)) || !p) {
    QVGL::ReportError(0, "IndexBuffer::Restore - the lock failed; the buffer stays empty\n");
    return;
  }
  std::memcpy(p, mSavedData, mBytesWritten);
  mBuffer->Unlock();
}

// ---------------------------------------------------------------------------------------------------
// Shared shaders

void* VertexShader::operator new(size_t size) noexcept { return QVGL::Alloc(size, "QVGL::VertexShader"); }
void VertexShader::operator delete(void* block, size_t size) noexcept { QVGL::Free(block, size); }

VertexShader::VertexShader(const uint32_t* declaration, const uint32_t* function, uint32_t functionLength,
                           uint32_t declarationWords)
    : mDeclaration(declaration), mFunction(function), mFunctionLength(functionLength) {
  // Parsing is used to find the declaration's length in words. A bad one leaves the count at 0,
  // which MakeOrShare takes as nothing to build; the object is still linked into the list.
  gfx::Declaration parsed;
  char error[128];
  if (declaration && gfx::parse_declaration(declaration, declarationWords, 256, &parsed, error, sizeof(error)))
    mDeclarationWords = parsed.words;
  else
    QVGL::ReportError(0, "VertexShader - bad declaration: %s\n", declaration ? error : "none");
  MakeOrShare();
  mNext = g_vertexShaders;
  if (g_vertexShaders) g_vertexShaders->mPrev = this;
  g_vertexShaders = this;
}

// Looks for a live shader with equal declaration and code and joins its handle and counter,
// otherwise asks the device for a new one. On failure the handle stays 0 and RestoreAll tries
// again.
void VertexShader::MakeOrShare() {
  if (mDeclarationWords == 0) return;
  for (VertexShader* v = g_vertexShaders; v; v = v->mNext) {
    // Wrapped handles have no counter to join, and released shaders have no handle to share.
    if (v == this || v->mNotOwned || !v->mCount || v->mHandle == 0) continue;
    if (v->mFunctionLength != mFunctionLength || v->mDeclarationWords != mDeclarationWords) continue;
    if (std::memcmp(v->mDeclaration, mDeclaration, sizeof(uint32_t) * mDeclarationWords) != 0) continue;
    // A declaration without code is a valid shader of its own, so it must not match one that has
    // code.
    if ((v->mFunction == nullptr) != (mFunction == nullptr)) continue;
    if (mFunction && std::memcmp(v->mFunction, mFunction, sizeof(uint32_t) * mFunctionLength) != 0) continue;
    mHandle = v->mHandle;
    mCount = v->mCount;
    // The counter sits in its own allocation so that it outlives any one sharer: a second
    // identical shader raises it from 1 to 2, and the device shader goes when the last user brings
    // it to 0.
    ++*mCount;
    return;
  }
  if (!g_d3dDevice) return;
  // The processing mode is set before creation so that it agrees with the usage flag passed below.
  QVGL::SetSoftwareVertexProcessing(!QVGL::HasHardwareVertexShaders());
  uint32_t handle = 0;
  const gfx::Result r =
      g_d3dDevice->CreateVertexShader(mDeclaration, mDeclarationWords, mFunction, mFunction ? mFunctionLength : 0,
                                      &handle, QVGL::HasHardwareVertexShaders() ? 0u : static_cast<uint32_t>(gfx::USAGE_SOFTWAREPROCESSING));
  if (gfx::failed(r)) {
    QVGL::ReportError(0, "VertexShader - the device made no shader (0x%x)\n", static_cast<uint32_t>(r));
    return;
  }
  mCount = static_cast<int32_t*>(QVGL::Alloc(sizeof(int32_t), "QVGL::VertexShader count"));
  if (!mCount) {
    // Without a counter the handle would have no owner to delete it, so it is given back at once.
    g_d3dDevice->DeleteVertexShader(handle);
    return;
  }
  *mCount = 1;
  mHandle = handle;
}

// Lists a handle made elsewhere. The mNotOwned mark keeps it from being shared, deleted or rebuilt
// here, so whoever made it must also end it.
VertexShader* VertexShader::Wrap(uint32_t handle) {
  auto* v = new VertexShader();
  if (!v) return nullptr;
  v->mHandle = handle;
  v->mNotOwned = true;
  v->mNext = g_vertexShaders;
  if (g_vertexShaders) g_vertexShaders->mPrev = v;
  g_vertexShaders = v;
  return v;
}

VertexShader::~VertexShader() {
  // After ReleaseAll the counter is null and there is nothing left to give back, but the object
  // must still be unlinked.
  if (!mNotOwned && mCount) {
    if (--*mCount == 0) {
      if (g_d3dDevice && mHandle) g_d3dDevice->DeleteVertexShader(mHandle);
      QVGL::Free(mCount, sizeof(int32_t));
    }
  }
  if (mPrev) mPrev->mNext = mNext;
  else if (g_vertexShaders == this) g_vertexShaders = mNext;
  if (mNext) mNext->mPrev = mPrev;
}

VertexShader* VertexShader::First() { return g_vertexShaders; }

// Sharers each drop their own count: three of them take it from 3 to 0, and the last deletes the
// device shader and frees the counter. Clearing mCount and mHandle keeps the destructors off the
// freed counter and marks the objects for RestoreAll.
void VertexShader::ReleaseAll() {
  for (VertexShader* v = g_vertexShaders; v; v = v->mNext) {
    if (v->mNotOwned || !v->mCount) continue;
    if (--*v->mCount == 0) {
      if (g_d3dDevice && v->mHandle) g_d3dDevice->DeleteVertexShader(v->mHandle);
      QVGL::Free(v->mCount, sizeof(int32_t));
    }
    v->mCount = nullptr;
    v->mHandle = 0;
  }
}

// The first of several equal shaders creates the device object, and the later ones find it in the
// list and share it again.
void VertexShader::RestoreAll() {
  for (VertexShader* v = g_vertexShaders; v; v = v->mNext)
    if (!v->mNotOwned && v->mDeclaration && v->mHandle == 0) v->MakeOrShare();
}

void* PixelShader::operator new(size_t size) noexcept { return QVGL::Alloc(size, "QVGL::PixelShader"); }
void PixelShader::operator delete(void* block, size_t size) noexcept { QVGL::Free(block, size); }

// Pixel shaders are not compared or shared; each object has its own handle and a plain count. The
// code pointer is kept for RestoreAll.
PixelShader::PixelShader(const uint32_t* function, uint32_t functionLength)
    : mFunction(function), mFunctionLength(functionLength) {
  mOwnCount = 1;
  if (function && g_d3dDevice) {
    const gfx::Result r = g_d3dDevice->CreatePixelShader(function, functionLength, &mHandle);
    if (gfx::failed(r)) {
      mHandle = 0;
      QVGL::ReportError(0, "PixelShader - the device made no shader (0x%x)\n", static_cast<uint32_t>(r));
    }
  }
  mNext = g_pixelShaders;
  if (g_pixelShaders) g_pixelShaders->mPrev = this;
  g_pixelShaders = this;
}

PixelShader::~PixelShader() {
  // The count is 0 between ReleaseAll and RestoreAll, which stops a second delete of the same
  // handle.
  if (mOwnCount > 0 && --mOwnCount == 0 && g_d3dDevice && mHandle) g_d3dDevice->DeletePixelShader(mHandle);
  if (mPrev) mPrev->mNext = mNext;
  else if (g_pixelShaders == this) g_pixelShaders = mNext;
  if (mNext) mNext->mPrev = mPrev;
}

void PixelShader::ReleaseAll() {
  for (PixelShader* p = g_pixelShaders; p; p = p->mNext) {
    if (p->mOwnCount > 0 && --p->mOwnCount == 0 && g_d3dDevice && p->mHandle) g_d3dDevice->DeletePixelShader(p->mHandle);
    p->mHandle = 0;
  }
}

// Must follow a ReleaseAll: it overwrites mHandle without deleting it and raises the count that
// ReleaseAll lowered. The count rises even when creation fails, so the next release pairs up
// again.
void PixelShader::RestoreAll() {
  for (PixelShader* p = g_pixelShaders; p; p = p->mNext) {
    if (p->mFunction && g_d3dDevice &&
        gfx::failed(g_d3dDevice->CreatePixelShader(p->mFunction, p->mFunctionLength, &p->mHandle)))
      p->mHandle = 0;
    ++p->mOwnCount;
  }
}

// The library's vertex and index buffers, all in the device's default pool and kept in the buffer
// manager's slot tables, so that a device reset can release and rebuild them: each keeps a pointer to
// the caller's copy of its data (the caller's, which must outlive the buffer) to refill itself. A ring
// variant serves geometry written many times a frame; shared vertex and pixel shaders are likewise
// deleted before and made again after a reset.
//
// A buffer's slot number is what 32-bit words of render-method programs hold to name it (never a
// pointer); BufferManager::VertexBufferAt turns it back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/gfx/device.h"

class VertexBuffer {
 public:
  // Made in blocks of the library's allocation hook.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block, size_t size) noexcept;

  virtual ~VertexBuffer();
  // The device's buffer goes (before a reset); the record stays.
  virtual void ReleaseDevice();
  // The device's buffer comes back, refilled from the saved data.
  virtual void Restore();

  // Null when neither the record nor the device's buffer can be had.
  static VertexBuffer* Create(uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf, bool fixedFunction);
  static VertexBuffer* CreateWithData(uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf, const void* data,
                                      bool fixedFunction);
  // Copies size bytes from the start; the data becomes the saved data. False when the lock failed
  // (reported, nothing copied).
  bool SetData(const void* data, uint32_t size);
  host::gfx::Result Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags);
  host::gfx::Result Unlock();
  void AddRef() { ++mRefs; }
  // Drops a reference; the last one takes the buffer out of its slot and deletes it. The holder is
  // cleared.
  static void Release(VertexBuffer** holder);
  // The same for a buffer bound to a stream: one still used by others forgets its saved data (which
  // stays the caller's), one that goes is also forgotten by that stream's binding.
  static void ReleaseFromStream(VertexBuffer** holder, uint32_t stream);

  host::gfx::VertexBuffer* DeviceBuffer() const { return mBuffer; }
  uint32_t Stride() const { return mStride; }
  uint32_t Length() const { return mLength; }
  uint32_t BytesWritten() const { return mBytesWritten; }
  const void* SavedData() const { return mSavedData; }
  uint32_t Usage() const { return mUsage; }
  uint32_t Fvf() const { return mFvf; }
  int32_t References() const { return mRefs; }
  // The buffer's slot in the manager's table; -1 when it has none.
  int32_t Slot() const { return mSlot; }
  void SetFormatWord(uint32_t word) { mFormatWord = word; }
  uint32_t FormatWord() const { return mFormatWord; }

 protected:
  VertexBuffer(uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf, bool fixedFunction);
  // The device's buffer for the record's length and usage, in the default pool.
  bool MakeDeviceBuffer(host::gfx::Pool pool);
  bool Fill(uint32_t offset, const void* data, uint32_t size, uint32_t flags);

  host::gfx::VertexBuffer* mBuffer = nullptr;
  uint32_t mBytesWritten = 0;
  uint32_t mLength;
  uint32_t mStride;
  uint32_t mFormatWord = 0;
  const void* mSavedData = nullptr;
  uint32_t mUsage;
  uint32_t mFvf;
  int32_t mRefs = 1;
  int32_t mSlot = -1;
  bool mFixedFunction;

  friend class BufferManager;
};

// A vertex buffer cut into slots of the creation length, written once per use: each frame (and each
// buffer set, for data drawn with several sets) takes its slots in turn, and the buffer grows by a
// slot only when a frame needs more than it has.
class RingVertexBuffer final : public VertexBuffer {
 public:
  ~RingVertexBuffer() override;
  void ReleaseDevice() override;
  void Restore() override;

  static RingVertexBuffer* Create(int sets, uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf,
                                  const void* data, bool fixedFunction, bool isStatic);
  // Takes the set's next slot (growing when needed), locks it for the caller (who writes it and
  // unlocks) and returns its first vertex; -1 with *data null when no slot can be had.
  int32_t Write(const void* data, uint8_t** out);
  // Every slot of the set (0 for a set out of range) is refilled at its next write.
  void MarkDirty(int set);
  void MarkDirty();

  int SlotsMade() const { return mSlotsMade; }
  int LocksThisFrame() const { return mLocksThisFrame; }
  int SetCount() const { return mSetCount; }
  int SetCapacity(int set) const { return set >= 0 && set < mSetCount ? mSets[set].capacity : 0; }

 private:
  RingVertexBuffer(uint32_t length, uint32_t stride, uint32_t usage, uint32_t fvf, bool fixedFunction);
  struct FrameSet {
    uint32_t stamp;
    int next;
    int capacity;
    bool dirty;
    int32_t* offsets;  // capacity entries, -1 unused
  };
  bool Grow(const void* data);
  bool GrowTable(FrameSet& set);
  void RestartSets();

  uint32_t mRestartFrame = 0;
  int mSlotsMade = 0;
  int mLocksThisFrame = 0;
  uint32_t mLockFrame = 0;
  uint32_t mSlotSize;
  uint32_t mVerticesPerSlot;
  int mSetCount = 1;
  FrameSet* mSets = nullptr;
  bool mStatic = false;
};

class IndexBuffer {
 public:
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block, size_t size) noexcept;
  ~IndexBuffer();

  static IndexBuffer* Create(uint32_t length, bool fixedFunction, uint32_t usage);
  static IndexBuffer* CreateWithData(uint32_t length, const void* data, uint32_t usage, bool fixedFunction);
  // Copies size bytes from the start with a discarding lock; the data becomes the saved data.
  bool SetData(const void* data, uint32_t size);
  host::gfx::Result Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags);
  host::gfx::Result Unlock();
  void AddRef() { ++mRefs; }
  // Also forgets the pending index buffer of the bindings when it is this one.
  static void Release(IndexBuffer** holder);
  void ReleaseDevice();
  void Restore();

  host::gfx::IndexBuffer* DeviceBuffer() const { return mBuffer; }
  uint32_t Length() const { return mLength; }
  int32_t Slot() const { return mSlot; }

 private:
  IndexBuffer(uint32_t length, uint32_t usage, bool fixedFunction);
  bool MakeDeviceBuffer();

  host::gfx::IndexBuffer* mBuffer = nullptr;
  uint32_t mBytesWritten = 0;
  uint32_t mLength;
  uint32_t mUsage;
  const void* mSavedData = nullptr;
  int32_t mRefs = 1;
  int32_t mSlot = -1;
  bool mFixedFunction;

  friend class BufferManager;
};

class BufferManager {
 public:
  // What the render-method geometry code notes per vertex slot.
  struct TypeRecord {
    int32_t words[4];
    int32_t* entries;  // allocated on first use
    int32_t entryCount;
  };

  // Only the first call after start-up or Destroy makes the tables.
  static void Create(int vertexSlots, int indexSlots);
  // Releases every buffer in the tables and frees them.
  static void Destroy();
  static bool IsCreated();
  static void ReleaseDeviceBuffers();
  static void RestoreDeviceBuffers();
  static int VertexSlots();
  static int IndexSlots();
  static int UsedVertexSlots();
  static int UsedIndexSlots();
  // Buffers a render method shares between objects keep the data they were last filled from, to fill
  // themselves again after a device reset: when an object's image goes, every buffer whose data lay in
  // it forgets it (it is filled again at its next draw).
  static void ForgetSavedData(const void* begin, size_t bytes);
  // Null for a free or out-of-range slot.
  static VertexBuffer* VertexBufferAt(int32_t slot);
  static IndexBuffer* IndexBufferAt(int32_t slot);
  // The slot's type record, made on first use; null for a slot out of range.
  static TypeRecord* TypeRecordAt(int32_t slot);

  // For the buffers.
  static int32_t TakeVertexSlot(VertexBuffer* buffer);
  static void FreeVertexSlot(int32_t slot);
  static int32_t TakeIndexSlot(IndexBuffer* buffer);
  static void FreeIndexSlot(int32_t slot);
};

// A vertex shader shared by every record made from the same declaration and function.
class VertexShader {
 public:
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block, size_t size) noexcept;

  // The tokens stay the caller's and must outlive the record. The declaration is read no further than
  // declarationWords (a caller that holds it in a buffer of known length gives that length).
  VertexShader(const uint32_t* declaration, const uint32_t* function, uint32_t functionLength,
               uint32_t declarationWords = 4096);
  ~VertexShader();
  // A record for a handle made elsewhere (not owned: never deleted by the record).
  static VertexShader* Wrap(uint32_t handle);
  static void ReleaseAll();
  static void RestoreAll();

  uint32_t Handle() const { return mHandle; }
  int32_t Shares() const { return mCount ? *mCount : 0; }
  static VertexShader* First();
  VertexShader* Next() const { return mNext; }

 private:
  VertexShader() = default;
  void MakeOrShare();

  uint32_t mHandle = 0;
  const uint32_t* mDeclaration = nullptr;
  uint32_t mDeclarationWords = 0;
  const uint32_t* mFunction = nullptr;
  bool mNotOwned = false;
  int32_t* mCount = nullptr;
  VertexShader* mNext = nullptr;
  VertexShader* mPrev = nullptr;
  uint32_t mFunctionLength = 0;
};

class PixelShader {
 public:
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block, size_t size) noexcept;

  // The function's tokens (the first its version) stay the caller's; null makes the record that
  // unbinds the pixel shader.
  PixelShader(const uint32_t* function, uint32_t functionLength);
  ~PixelShader();
  static void ReleaseAll();
  static void RestoreAll();

  uint32_t Handle() const { return mHandle; }
  const uint32_t* HandleAddress() const { return &mHandle; }
  int32_t Count() const { return mOwnCount; }

 private:
  uint32_t mHandle = 0;
  const uint32_t* mFunction;
  uint32_t mFunctionLength;
  int32_t mOwnCount = 0;
  PixelShader* mNext = nullptr;
  PixelShader* mPrev = nullptr;
};

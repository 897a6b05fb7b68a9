// The object registry: the one owner of the run-time side of loaded objects. It knows the memory
// blocks handed to it (linked object images and plain memory), owns the object linker, keeps the
// tracked pointers into those blocks in 4096 buckets by page, and queues releases and moves that
// cannot happen at once. Tracked pointers are told when their block goes away or moves.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvgl/core/alloc.h"
#include "qvgl/core/asset.h"
#include "qvgl/core/linker.h"

namespace QvglCore {

enum : int32_t {
  kRegistryNoMemory = -98,
  kRegistryQueued = 102,
  kRegistryDeferred = -142,       // the address waits in the deferred frees
  kRegistryNullAddress = -143,    // null address or a missing argument of a move
  kRegistryDestBusy = -144,       // destination overlaps the destination of a pending move
  kRegistryAlreadyMoving = -145,  // the source already waits to move
  kRegistryDestTaken = -146,      // destination overlaps a block that is not about to move
  kRegistryNoSource = -147,       // no block starts at the source
  kRegistryNoBlock = -148,        // no block starts at the address
  kRegistrySizeZero = -150,
  kRegistryOverlap = -151,        // a block starts there already, or the range overlaps one
};

using ReleaseFn = void (*)(void* start, size_t size, void* user);
using AfterMoveFn = void (*)(void* destination, void* source, size_t size);
using SelfOverlapFn = void (*)(void** source);
using FreedFn = void (*)(void* owner, void* blockStart, size_t blockSize);
using MovedFn = void (*)(void* owner, void* oldStart, void* newStart, size_t size, void* oldTarget, void* newTarget);

// (address >> 12) & 0xFFF.
uint32_t PageIndex(uintptr_t address);
// Bytes from offset up to the next multiple of alignment (a power of two).
uint32_t AlignPadding(uint32_t alignment, uint32_t offset);

// A pointer the registry can find from the memory it points into. It is linked into its target's
// page bucket exactly while its target is not null. Embedded in its owner; callbacks receive the owner.
class TrackedPointer {
 public:
  TrackedPointer() = default;
  TrackedPointer(const TrackedPointer&) = delete;
  TrackedPointer& operator=(const TrackedPointer&) = delete;
  ~TrackedPointer() { SetTarget(nullptr); }

  void Init(void* target, void* owner, FreedFn freed, MovedFn moved);
  void SetTarget(void* target);
  void* GetTarget() const { return m_target; }
  // The owner given to Init; the tracked pointer itself when none was given.
  void* Owner() const { return reinterpret_cast<uint8_t*>(const_cast<TrackedPointer*>(this)) + m_ownerOffset; }
  uint16_t Callbacks() const { return m_callbacks; }

 private:
  friend class Registry;
  TrackedPointer* m_prev = nullptr;  // the bucket head's node for the first element
  TrackedPointer* m_next = nullptr;
  void* m_target = nullptr;
  ptrdiff_t m_ownerOffset = 0;
  uint16_t m_callbacks = 0;
};

// Index of an equal pair (searched from 0) or of the pair appended; 0xFFFF when the table is full.
uint16_t RegisterCallbacks(FreedFn freed, MovedFn moved);
// Makes room for n pairs when n is not below the current capacity.
bool ReserveCallbacks(uint16_t n);
void FreeCallbacks();
uint16_t CallbackCount();

class Registry {
 public:
  static int32_t Create();
  static int32_t Destroy();

  Linker* GetLinker() { return m_linker; }
  // Registers an object image of `bytes` readable bytes and links it; nothing stays registered when
  // the link fails.
  int32_t AddObject(void* image, uint32_t bytes);
  int32_t AddBlock(void* start, size_t size);
  int32_t RemoveBlock(void* start, ReleaseFn release, void* user);
  int32_t MoveBlock(void* destination, void* source, ReleaseFn release, void* user, AfterMoveFn afterMove);
  void ProcessDeferred();
  void Flush();
  bool IsRelocating() const { return m_relocating; }

  int32_t BlockIndex(const void* start) const;  // the block count when absent
  int32_t BlockCount() const { return m_blocks.Count(); }
  size_t BlockSize(int32_t index) const;
  bool StartsBlock(const void* address) const;
  bool ContainsAddress(const void* address) const;
  bool IsDeferred(const void* start) const;
  bool IsPendingMove(const void* start) const;
  int32_t DeferredCount() const { return m_deferred.Count(); }
  int32_t PendingMoveCount() const { return m_moves.Count(); }

  void SetFreeDelay(uint32_t frames) { m_freeDelay = frames; }
  void SetSelfOverlapHook(SelfOverlapFn hook) { m_selfOverlap = hook; }

 private:
  friend class TrackedPointer;
  struct MemoryBlock {
    uint8_t* start;
    size_t size;
    int32_t object;
  };
  struct DeferredFree {
    uint8_t* start;
    size_t size;
    uint32_t framesLeft;
    ReleaseFn release;
    void* user;
  };
  struct PendingMove {
    uint8_t* source;
    uint8_t* destination;
    size_t size;
    void* user;
    ReleaseFn release;
    AfterMoveFn afterMove;
  };
  struct Retarget {
    TrackedPointer* pointer;
    uint8_t* oldTarget;
    uint8_t* newTarget;
  };

  Registry() = default;
  int32_t MoveNow(int32_t block, uint8_t* destination, ReleaseFn release, void* user, AfterMoveFn afterMove,
                  bool mayDefer);
  TrackedPointer& Head(uint32_t bucket) { return m_buckets[bucket]; }
  void LinkPointer(TrackedPointer* p);
  static void UnlinkPointer(TrackedPointer* p);

  VectorAlloc<MemoryBlock> m_blocks;
  VectorAlloc<DeferredFree> m_deferred;
  VectorAlloc<PendingMove> m_moves;
  Linker* m_linker = nullptr;
  bool m_relocating = false;
  uint32_t m_freeDelay = 0;
  SelfOverlapFn m_selfOverlap = nullptr;
  TrackedPointer m_buckets[4096];
};

// The registry, or null when none exists.
Registry* GetRegistry();

}  // namespace QvglCore

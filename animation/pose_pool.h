// Size-class pools of the animation system. Poses, pose handles and pose nodes are made and dropped
// many times per tick, and the animation runtime allocates many small records while it evaluates:
// neither touches the general heap in steady state. Both draw from a `PoseList`: N size classes,
// class k holding blocks of 4k bytes, all carved once from one storage block in class order (each
// class's region starting on a multiple of 16). A free block's first word links the next free one;
// pop and push are constant time and the last block pushed is the next one popped.
//
// The pose pool sizes its three classes by the records it serves; the runtime allocator's pool has 16
// classes (1400 blocks of 16 bytes, 300 of 20, 1005 of 24, 87 of 56, 49 of 64) and falls back to the
// general heap for larger requests or an empty class.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvgl/core/alloc.h"

namespace Animation {

struct Pose;
struct PoseHandle;
struct PoseNode;

class PoseList {
 public:
  // A pool object with room for `classes` size classes (no storage yet); null when memory is short.
  static PoseList* Create(uint32_t classes, const char* tag);
  // Frees the storage and the pool object.
  static void Destroy(PoseList* list);

  // config: a header word, then one block count per class. Frees storage it owns first. False when
  // the storage cannot be allocated (the pool then holds no blocks).
  bool Build(const uint32_t* config, const char* storageTag);
  // Bytes the storage needs for the counts held now.
  uint32_t ComputeSize() const;
  void Carve();

  // The class (1..N) whose region holds the block; 0 for none.
  uint32_t ClassOf(const void* block) const;
  // Pops a block of class k, null when the class is empty.
  void* Pop(uint32_t k);
  void Push(uint32_t k, void* block);
  // Returns a block to the list of its class; a block outside the storage is ignored.
  void Free(void* block);
  bool Contains(const void* block) const { return ClassOf(block) != 0; }

  uint32_t Classes() const { return m_classes; }
  uint32_t Count(uint32_t k) const { return k >= 1 && k <= m_classes ? m_counts[k - 1] : 0; }
  uint32_t RegionEnd(uint32_t k) const { return k >= 1 && k <= m_classes ? m_ends[k - 1] : 0; }
  uint32_t Size() const { return m_size; }
  const uint8_t* Storage() const { return m_storage; }
  // Blocks now on the free list of class k (walks the list; tests and statistics).
  uint32_t FreeCount(uint32_t k) const;

 private:
  PoseList() = default;
  uint32_t m_header = 0;
  uint32_t m_classes = 0;
  uint32_t* m_counts = nullptr;
  void** m_heads = nullptr;
  uint32_t* m_ends = nullptr;
  uint8_t* m_storage = nullptr;
  uint32_t m_size = 0;
  bool m_ownsStorage = false;
};

// The pose pool: handles, nodes and (for bodies) poses, with fixed entry points for each.
class PoseLists {
 public:
  static constexpr uint32_t kClasses = 612;
  // Null when memory is short.
  static PoseLists* Create(int32_t handles, int32_t nodes, int32_t poses);
  static void Destroy(PoseLists* lists);

  // A cleared handle whose first word is the skeleton id; null when the pool is empty.
  PoseHandle* AllocHandle(uint32_t skeleton);
  // A cleared node of kind 1 (free); null when the pool is empty.
  PoseNode* AllocNode();
  // A pose as it was last left (every pose starts as the bind pose); null when the pool is empty.
  Pose* AllocPose();
  void FreeHandle(PoseHandle* handle);
  // Marks the node free (kind 1) and returns it.
  void FreeNode(PoseNode* node);
  void FreePose(Pose* pose);
  // Sets every pose of the pool to the bind pose.
  void WarmPoses();

  PoseList* List() { return m_list; }
  static uint32_t HandleClass();
  static uint32_t NodeClass();
  static uint32_t PoseClass();

 private:
  PoseLists() = default;
  PoseList* m_list = nullptr;
};

// The allocator the animation runtime and the graphics core's vectors use while the animation system
// runs: small blocks from the runtime pool, the rest from the general heap. One object is shared and
// counted: every Create adds a reference, the last Release destroys it.
class RuntimeAllocator final : public QvglCore::Allocator {
 public:
  // The shared allocator with one more reference; null when memory is short.
  static RuntimeAllocator* Acquire();
  static RuntimeAllocator* Shared();

  void* Allocate(size_t size, const QvglCore::AllocAttr* attrs) override;
  void Free(void* p, size_t size) override;
  void Release() override;

  // alignment 0 means 8. Sizes up to 64 whose rounded size names a class with blocks come from the
  // pool; a class block is used only when its stride keeps the alignment.
  void* Alloc(size_t size, size_t alignment);
  void FreeBlock(void* p);
  PoseList* Pool() { return m_pool; }
  int32_t References() const { return m_refs; }

  // Hooks for the graphics core's growable vectors.
  static void* VectorAlloc(size_t size, const char* tag);
  static void VectorFree(void* p, size_t size);

 private:
  RuntimeAllocator() = default;
  ~RuntimeAllocator() = default;
  PoseList* m_pool = nullptr;
  int32_t m_refs = 0;
};

// What the graphics core calls to make its allocator: the shared runtime allocator.
class RuntimeAllocatorFactory final : public QvglCore::AllocatorFactory {
 public:
  QvglCore::Allocator* Create(const QvglCore::AllocAttr* attrs, int32_t version) override;
};

}  // namespace Animation

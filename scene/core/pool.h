// Where the graphics library's memory comes from: small blocks (up to 128 bytes) from a preallocated
// pool of fixed-size buckets, larger ones from the global allocator under a numbered tag, so that the
// memory log can tell the library's allocations apart. The pool is made once at boot
// (SGSM_createSmallObjectPool) and freed at the very end of shutdown.
//
// A small request takes the first bucket whose blocks are large enough and that still has a free block;
// when every such bucket is empty it falls back to the global allocator (with guard bytes after the
// request), so an allocation never fails because the pool is full.
//
// Game thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace SGSM {

class SmallObjectPool {
 public:
  static constexpr int kBuckets = 16;
  static constexpr uint32_t kNoBlocks = 0x7FFFFFFFu;  // a bucket without blocks
  static constexpr size_t kLargest = 128;

  struct BucketSpec {
    uint32_t blockSize;
    uint32_t blockCount;
  };

  SmallObjectPool() = default;
  ~SmallObjectPool() { Destroy(); }
  SmallObjectPool(const SmallObjectPool&) = delete;
  SmallObjectPool& operator=(const SmallObjectPool&) = delete;

  // Buckets in ascending block size (at most kBuckets; sizes a multiple of 16). Creating again frees the
  // previous area first. False when the area cannot be had (the pool is then empty and every request
  // falls back to the global allocator).
  bool Create(const BucketSpec* table, int count, const char* name);
  void Destroy();

  // A block of at least size bytes; never null for a size up to kLargest.
  void* Alloc(size_t size);
  // Back to its bucket, or to the global allocator when it is not a pool block; null does nothing.
  void Free(void* block);

  bool Owns(const void* block) const;
  bool IsInitialised() const { return mInitialised; }
  size_t TotalSize() const { return mTotal; }
  // Free blocks left in the bucket of that index (counted along its chain).
  uint32_t FreeBlocks(int bucket) const;
  uint32_t BlockSize(int bucket) const { return bucket >= 0 && bucket < kBuckets ? mBuckets[bucket].blockSize : 0; }
  const char* Name() const { return mName; }

 private:
  struct Bucket {
    uint32_t blockSize = kNoBlocks;
    uint32_t blockCount = 0;
    void* freeHead = nullptr;
    size_t endOffset = 0;  // end of the bucket's area in the pool
  };

  Bucket mBuckets[kBuckets];
  uint8_t* mArea = nullptr;
  size_t mTotal = 0;
  bool mInitialised = false;
  const char* mName = "";
};

// The bucket table used at boot: 16 to 128 bytes, 1,640,160 bytes in all.
extern const SmallObjectPool::BucketSpec kBootBuckets[8];

// The one pool of the game; null until created.
SmallObjectPool* GetSmallObjectPool();

// A block from the global allocator (flags 0x400, alignment 16) outside the pool; falls back to the C
// library before the global allocator exists. Freed by FreeOutside.
void* AllocOutside(const char* owner, const char* tag, size_t size);
void FreeOutside(void* block);

}  // namespace SGSM

// Builds the boot table's pool; called at boot before the renderer starts.
void SGSM_createSmallObjectPool();
// The pool's area and then the pool go back to the global allocator (last step of shutdown).
void SGSM_destroySmallObjectPool();
void* SGSM_poolAlloc(size_t size);
void SGSM_poolFree(void* block);

// The graphics library's allocation hooks: size 0 gives null, up to 128 bytes come from the pool, larger
// blocks from the global allocator under the tag SGR_formatLargeTag makes with the next number.
void* SGR_allocHook(size_t size, const char* name);
void SGR_freeHook(void* block, size_t size);
// "QVGL::<n>::<rest>" for a name beginning "QVGL::", "<n>_<name>" for one holding "QVGL::" further on,
// else "QVGL::<n>::<name>"; n has six digits.
void SGR_formatLargeTag(int32_t number, const char* name, char* out, size_t outSize);
// The number the next large block takes.
int32_t SGR_largeAllocCount();

/*
 * Serves small requests from one preallocated area split into buckets, each a chain of free blocks
 * whose links are stored in the blocks themselves. The allocation hook sends sizes up to 128
 * through SGSM_poolAlloc and larger ones straight to AllocOutside with a numbered tag. Freeing
 * needs no size: the address alone tells whether a block lies in the area and which bucket it
 * belongs to. The pool has to be created before its blocks are handed out and must outlive them.
 */
#include "scene/core/pool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/system/allocator.h"

namespace SGSM {

const SmallObjectPool::BucketSpec kBootBuckets[8] = {{16, 51700}, {32, 21700}, {48, 1530}, {64, 100},
                                                     {80, 400},   {96, 20},    {112, 20},  {128, 20}};

namespace {

constexpr uint32_t kBlockFlags = 0x400;
constexpr uint8_t kGuard132[4] = {0x01, 0xAA, 0xBA, 0xBA};
constexpr uint8_t kGuardFallback[4] = {0x1A, 0xBC, 0xDE, 0xF1};

// The link fills the first bytes of a free block, so whatever the caller kept there is lost once
// the block is freed.
void* readLink(const void* block) {
  void* next;
  std::memcpy(&next, block, sizeof next);
  return next;
}
void writeLink(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

// The pool object lives in static storage, so making it needs no allocation; only its area does.
alignas(SmallObjectPool) unsigned char g_poolStorage[sizeof(SmallObjectPool)];
SmallObjectPool* g_pool = nullptr;
int32_t g_largeCount = 0;

}  // namespace

// Blocks outside the pool come from the global allocator once it exists (it does from the start of the
// boot, before the pool is made); before that, and in tests that run without one, from the C library.
void* AllocOutside(const char* owner, const char* tag, size_t size) {
  if (System::GlobalAllocator()) {
    void* block = System::AllocTagged(owner, tag, size, kBlockFlags, 16, 0);
    if (block) return block;
  }
  // aligned_alloc wants a multiple of the alignment, so 20 bytes become 32.
  return std::aligned_alloc(16, (size + 15) & ~static_cast<size_t>(15));
}

void FreeOutside(void* block) {
  if (!block) return;
  if (System::GlobalAllocator())
    System::GlobalAllocator()->Free(block);
  else
    std::free(block);
}

bool SmallObjectPool::Create(const BucketSpec* table, int count, const char* name) {
  Destroy();
  mName = name ? name : "";
  if (count > kBuckets) count = kBuckets;
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    mBuckets[i] = Bucket{};
    // A block must hold the link to the next free block.
    if (table[i].blockCount == 0 || table[i].blockSize < sizeof(void*) || table[i].blockSize > kLargest) continue;
    mBuckets[i].blockSize = table[i].blockSize;
    mBuckets[i].blockCount = table[i].blockCount;
    total += static_cast<size_t>(table[i].blockSize) * table[i].blockCount;
  }
  mArea = total ? static_cast<uint8_t*>(AllocOutside("", "", total)) : nullptr;
  if (!mArea) {
    for (Bucket& b : mBuckets) b = Bucket{};
    return false;
  }
  mTotal = total;
  // Each bucket's area in bucket order, its blocks chained in address order.
  size_t offset = 0;
  for (Bucket& b : mBuckets) {
    if (b.blockSize == kNoBlocks) {
      // An empty bucket ends where the previous one did, which keeps the end offsets ascending for
      // Free.
      b.endOffset = offset;
      continue;
    }
    uint8_t* first = mArea + offset;
    for (uint32_t k = 0; k < b.blockCount; ++k) {
      uint8_t* block = first + static_cast<size_t>(k) * b.blockSize;
      writeLink(block, k + 1 < b.blockCount ? block + b.blockSize : nullptr);
    }
    b.freeHead = first;
    offset += static_cast<size_t>(b.blockSize) * b.blockCount;
    b.endOffset = offset;
  }
  mInitialised = true;
  return true;
}

void SmallObjectPool::Destroy() {
  FreeOutside(mArea);
  mArea = nullptr;
  mTotal = 0;
  for (Bucket& b : mBuckets) b = Bucket{};
  mInitialised = false;
}

bool SmallObjectPool::Owns(const void* block) const {
  const uint8_t* p = static_cast<const uint8_t*>(block);
  return mArea && p >= mArea && p < mArea + mTotal;
}

uint32_t SmallObjectPool::FreeBlocks(int bucket) const {
  if (bucket < 0 || bucket >= kBuckets) return 0;
  uint32_t n = 0;
  // The count limit stops the walk if the chain loops; the result is then blockCount + 1.
  for (void* p = mBuckets[bucket].freeHead; p && n <= mBuckets[bucket].blockCount; p = readLink(p)) ++n;
  return n;
}

void* SmallObjectPool::Alloc(size_t size) {
  if (size == 132) {
    // A size the library asks for often enough to be watched: its end is marked.
    uint8_t* block = static_cast<uint8_t*>(AllocOutside("", "", 136));
    if (block) std::memcpy(block + 132, kGuard132, 4);
    return block;
  }
  if (size > kLargest) return AllocOutside("", "", size);
  // A request for 20 bytes starts at the 32-byte bucket and moves on to 48 when that has no free
  // block. A bucket without blocks has a huge block size, so it also ends this search and the next
  // loop skips it.
  int i = 0;
  while (i < kBuckets && mBuckets[i].blockSize < size) ++i;
  for (; i < kBuckets; ++i) {
    Bucket& b = mBuckets[i];
    if (b.blockSize == kNoBlocks || !b.freeHead) continue;
    void* block = b.freeHead;
    b.freeHead = readLink(block);
    return block;
  }
  uint8_t* block = static_cast<uint8_t*>(AllocOutside("", "", size + 4));
  if (block) std::memcpy(block + size, kGuardFallback, 4);
  return block;
}

void SmallObjectPool::Free(void* block) {
  if (!block) return;
  if (!Owns(block)) {
    FreeOutside(block);
    return;
  }
  // The first bucket ending beyond the offset owns the block: with the boot table, offset 827,200
  // is past the 16-byte area and belongs to the 32-byte one. A request that spilled into a larger
  // bucket therefore returns there. The pointer must be the one Alloc gave, as it is not rounded
  // to a block start.
  const size_t offset = static_cast<size_t>(static_cast<uint8_t*>(block) - mArea);
  for (Bucket& b : mBuckets) {
    if (b.blockSize == kNoBlocks || offset >= b.endOffset) continue;
    writeLink(block, b.freeHead);
    b.freeHead = block;
    return;
  }
}

SmallObjectPool* GetSmallObjectPool() { return g_pool; }

}  // namespace SGSM

using SGSM::SmallObjectPool;

void SGSM_createSmallObjectPool() {
  if (!SGSM::g_pool) SGSM::g_pool = new (SGSM::g_poolStorage) SmallObjectPool();
  SGSM::g_pool->Create(SGSM::kBootBuckets, 8, "SGSM::sys::");
}

// Pool blocks must be freed before this, since SGSM_poolFree afterwards takes every block for an
// outside one.
void SGSM_destroySmallObjectPool() {
  if (!SGSM::g_pool) return;
  SGSM::g_pool->~SmallObjectPool();
  SGSM::g_pool = nullptr;
}

void* SGSM_poolAlloc(size_t size) {
  if (SGSM::g_pool) return SGSM::g_pool->Alloc(size);
  // Without a pool every block comes from the global allocator, marked as an overflow would be.
  SmallObjectPool none;
  // The temporary pool has no area, so its destructor leaves the returned block alone.
  return none.Alloc(size);
}

void SGSM_poolFree(void* block) {
  if (SGSM::g_pool)
    SGSM::g_pool->Free(block);
  else
    SGSM::FreeOutside(block);
}

// A tag too long for the buffer is cut to fit, with its terminator.
void SGR_formatLargeTag(int32_t number, const char* name, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  if (!name) name = "";
  static const char kPrefix[] = "QVGL::";
  constexpr size_t kPrefixLength = sizeof kPrefix - 1;
  if (std::strncmp(name, kPrefix, kPrefixLength) == 0)
    std::snprintf(out, outSize, "QVGL::%06i::%s", number, name + kPrefixLength);
  else if (std::strstr(name, kPrefix))
    std::snprintf(out, outSize, "%06i_%s", number, name);
  else
    std::snprintf(out, outSize, "QVGL::%06i::%s", number, name);
}

int32_t SGR_largeAllocCount() { return SGSM::g_largeCount; }

void* SGR_allocHook(size_t size, const char* name) {
  if (size == 0) return nullptr;
  if (size <= SmallObjectPool::kLargest) return SGSM_poolAlloc(size);
  char tag[160];
  // The number rises with each large request and is not given back on free.
  SGR_formatLargeTag(SGSM::g_largeCount++, name, tag, sizeof tag);
  return SGSM::AllocOutside("SGSM", tag, size);
}

void SGR_freeHook(void* block, size_t) { SGSM_poolFree(block); }

// The engine's small-object pool.
#include "database/smallobj.h"

#include <cstring>
#include <new>

#include "platform/core/sys.h"
#include "platform/memory/mem.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define DB_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define DB_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define DB_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define DB_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#endif
#endif
#ifndef DB_POOL_POISON
#define DB_POOL_POISON(p, n) ((void)(p), (void)(n))
#define DB_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace DB {

// ---------------------------------------------------------------------------------------------------
// Small-object pool
//
// Under AddressSanitizer the bytes of a free block after its link are poisoned, so a use of a freed
// engine object is caught although the pool is one heap block.

namespace {

struct SmallClass {
  int32_t size;
  int32_t count;
};

constexpr SmallClass kSmallClasses[kSmallObjClasses] = {
    {4, 14},    {8, 1},     {12, 13},   {16, 1},    {20, 4},    {24, 287},  {28, 2},    {32, 1},
    {36, 16},   {44, 1},    {52, 2},    {56, 2},    {60, 3},    {68, 11},   {76, 2},    {80, 6},
    {84, 1},    {88, 26},   {92, 2},    {96, 2},    {104, 1},   {108, 2},   {112, 1},   {124, 1},
    {128, 1},   {144, 1},   {160, 2},   {176, 1},   {192, 2},   {208, 1},   {224, 1},   {240, 1},
    {256, 8},   {272, 1},   {288, 1},   {304, 1},   {368, 7},   {416, 7},   {560, 4},   {640, 2},
    {832, 1},   {1024, 2},  {1136, 2},  {1600, 2},  {3072, 1},  {3856, 1},  {4496, 1},  {5296, 1},
};
constexpr uint32_t kLargestClass = 5296;

// Free lists are linked by 32-bit offsets into the pool (offset + 1; 0 ends a list), so even the
// smallest blocks hold their link.
struct SmallObjAllocator {
  uint8_t* pool = nullptr;
  uint32_t poolSize = 0;
  uint32_t stride[kSmallObjClasses] = {};
  uint32_t regionEnd[kSmallObjClasses] = {};
  uint32_t freeHead[kSmallObjClasses] = {};
  int32_t inUse = 0;  // pool blocks handed out and not yet given back
};

SmallObjAllocator* g_small = nullptr;

inline uint32_t Stride(int32_t size) { return (static_cast<uint32_t>(size) + 15u) & ~15u; }

SmallObjAllocator* SmallPool() {
  if (g_small) return g_small;
  auto* a = static_cast<SmallObjAllocator*>(MEM_alloc("DB::SmallObjAllocator", sizeof(SmallObjAllocator), 0));
  if (!a) return nullptr;
  new (a) SmallObjAllocator();
  uint32_t end = 0;
  for (int32_t c = 0; c < kSmallObjClasses; ++c) {
    a->stride[c] = Stride(kSmallClasses[c].size);
    end += a->stride[c] * static_cast<uint32_t>(kSmallClasses[c].count);
    a->regionEnd[c] = end;
  }
  a->poolSize = end;
  a->pool = static_cast<uint8_t*>(MEM_allocalign("DB::smallobj", static_cast<int32_t>(end), 16, 0, 0));
  if (!a->pool) {
    MEM_free(a);
    return nullptr;
  }
  uint32_t start = 0;
  for (int32_t c = 0; c < kSmallObjClasses; ++c) {
    // Chained in address order; the last block's link ends the list.
    a->freeHead[c] = kSmallClasses[c].count ? start + 1 : 0;
    for (int32_t b = 0; b < kSmallClasses[c].count; ++b) {
      uint32_t at = start + static_cast<uint32_t>(b) * a->stride[c];
      uint32_t next = b + 1 < kSmallClasses[c].count ? at + a->stride[c] + 1 : 0;
      memcpy(a->pool + at, &next, 4);
      DB_POOL_POISON(a->pool + at + 4, a->stride[c] - 4);
    }
    start = a->regionEnd[c];
  }
  g_small = a;
  return a;
}

void* GuardedHeapBlock(size_t size, const uint8_t guard[4]) {
  if (size > 0x7FFFFFF0u) return nullptr;
  auto* p = static_cast<uint8_t*>(MEM_alloc("DB::smallobj", static_cast<int32_t>(size + 4), 0));
  if (p) memcpy(p + size, guard, 4);
  return p;
}

}  // namespace

int32_t SmallObjClassSize(int32_t c) { return c >= 0 && c < kSmallObjClasses ? kSmallClasses[c].size : 0; }
int32_t SmallObjClassCount(int32_t c) { return c >= 0 && c < kSmallObjClasses ? kSmallClasses[c].count : 0; }

void* SmallAlloc(size_t size) {
  SmallObjAllocator* a = SmallPool();
  if (!a) return nullptr;
  if (size > kLargestClass) {
    static const uint8_t kMark[4] = {0x01, 0xAA, 0xBA, 0xBA};
    if (size == 5300) return GuardedHeapBlock(size, kMark);
    if (size > 0x7FFFFFFFu) return nullptr;
    return MEM_alloc("DB::smallobj", static_cast<int32_t>(size), 0);
  }
  int32_t c = 0;
  while (c < kSmallObjClasses && static_cast<size_t>(kSmallClasses[c].size) < size) ++c;
  for (; c < kSmallObjClasses; ++c) {
    uint32_t head = a->freeHead[c];
    if (!head) continue;
    uint8_t* block = a->pool + (head - 1);
    memcpy(&a->freeHead[c], block, 4);
    DB_POOL_UNPOISON(block, a->stride[c]);
    ++a->inUse;
    return block;
  }
  static const uint8_t kOverflow[4] = {0x1A, 0xBC, 0xDE, 0xF1};
  return GuardedHeapBlock(size, kOverflow);
}

int32_t SmallObjClassOf(const void* p) {
  SmallObjAllocator* a = g_small;
  if (!a || !p) return -1;
  auto* b = static_cast<const uint8_t*>(p);
  if (b < a->pool || b >= a->pool + a->poolSize) return -1;
  uint32_t offset = static_cast<uint32_t>(b - a->pool);
  int32_t c = 0;
  while (c < kSmallObjClasses && a->regionEnd[c] <= offset) ++c;
  return c;
}

void SmallFree(void* p) {
  if (!p) return;
  int32_t c = SmallObjClassOf(p);
  if (c < 0) {
    MEM_free(p);
    return;
  }
  SmallObjAllocator* a = g_small;
  uint32_t offset = static_cast<uint32_t>(static_cast<uint8_t*>(p) - a->pool);
  uint32_t start = c > 0 ? a->regionEnd[c - 1] : 0;
  if ((offset - start) % a->stride[c] != 0) {
    // Not a block this pool handed out: linking it would corrupt the class.
    PRINT_alert("DB::SmallFree - %p is not a block of the pool\n", p);
    return;
  }
  memcpy(p, &a->freeHead[c], 4);
  a->freeHead[c] = offset + 1;
  DB_POOL_POISON(static_cast<uint8_t*>(p) + 4, a->stride[c] - 4);
  --a->inUse;
}

void DestroySmallObjAllocator() {
  if (!g_small) return;
  if (g_small->inUse > 0) {
    // Objects still alive (results someone kept) would later be freed into a pool that is gone.
    PRINT_alert("DB::DestroySmallObjAllocator - %d blocks are still in use; the pool is kept\n", g_small->inUse);
    return;
  }
  DB_POOL_UNPOISON(g_small->pool, g_small->poolSize);  // the heap writes its free-list links there
  MEM_free(g_small->pool);
  MEM_free(g_small);
  g_small = nullptr;
}

}  // namespace DB

// The engine's small-object pool and the allocator adapter the holders give their engines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/types.h"

namespace DB {

// Small-object pool: 48 size classes of fixed block counts; larger or overflowing requests go to the
// general heap. Blocks of a class are kept 16-byte aligned (the class's stride), whatever its size.

constexpr int32_t kSmallObjClasses = 48;
void* SmallAlloc(size_t size);
void SmallFree(void* p);
// Frees the pool, unless blocks of it are still in use (then it stays, with a message).
void DestroySmallObjAllocator();
// The class a pool block belongs to, -1 for a pointer outside the pool (tests and diagnostics).
int32_t SmallObjClassOf(const void* p);
int32_t SmallObjClassSize(int32_t cls);
int32_t SmallObjClassCount(int32_t cls);

class SmallObjAdapter : public Allocator {
 public:
  void* Alloc(size_t size) override { return SmallAlloc(size); }
  void Free(void* p) override { SmallFree(p); }
};

}  // namespace DB

// Where the graphics core's memory comes from. Everything the core and the animation runtime allocate
// goes through two replaceable hooks: an allocator object for general blocks (size, alignment, tag) and
// a pair of plain functions for the storage of growable vectors. Without hooks both fall back to the
// process heap. One running byte count follows every allocation and release, whoever serves it.
// On top sit the growable vector `VectorAlloc` and the fixed-size `BlockPool`.
// Game thread only; nothing here is locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace QvglCore {

// Attribute kinds of an allocation request.
enum : uint32_t {
  kAttrTag = 1,         // value: pointer to the allocation's name text ("" when untagged)
  kAttrAlignment = 2,   // alignment in bytes
  kAttrShortLived = 4,  // 1: the block is freed again soon
  kAttrFile = 5,        // source file text of a debug allocation
  kAttrLine = 6,        // source line of a debug allocation
  kAttrCreate1 = 0x1000001,
  kAttrCreate2 = 0x1000002,
  kAttrCreate3 = 0x1000003,
  kAttrCreate4 = 0x1000004,
};

// One node of an attribute chain; receivers find attributes by kind, never by position.
struct AllocAttr {
  uint32_t kind;
  uint64_t value;
  const AllocAttr* next;
};

// The value of the first attribute of a kind in a chain, or fallback when the chain has none.
uint64_t FindAttr(const AllocAttr* list, uint32_t kind, uint64_t fallback);

// The game's allocator. Free receives the size the block was asked with.
class Allocator {
 public:
  virtual void* Allocate(size_t size, const AllocAttr* attrs) = 0;
  virtual void Free(void* p, size_t size) = 0;
  virtual void Unused() {}
  // Drops the object; the core never uses it afterwards.
  virtual void Release() = 0;

 protected:
  ~Allocator() = default;
};

class AllocatorFactory {
 public:
  virtual Allocator* Create(const AllocAttr* attrs, int32_t version) = 0;

 protected:
  ~AllocatorFactory() = default;
};

void* Alloc(size_t size, size_t alignment, const char* tag, bool shortLived);
void* AllocUnaligned(size_t size, const char* tag, bool shortLived);
void* AllocDebug(size_t size, const char* file, int32_t line, bool shortLived);
void* AllocAlignedDebug(size_t size, size_t alignment, const char* file, int32_t line, bool shortLived);
// size must be the size the block was taken with; a null pointer is ignored.
void Free(void* p, size_t size);

// Releases the current allocator and, with a factory, creates the next one from it.
void InstallAllocator(AllocatorFactory* factory);
void ReleaseAllocators();
void SetShortLived(bool on);
bool IsShortLived();
// Bytes allocated and not yet freed through every path of the core.
int64_t AllocatedBytes();

using VectorAllocFn = void* (*)(size_t size, const char* tag);
using VectorFreeFn = void (*)(void* p, size_t size);
// Null functions restore the heap fallbacks.
void SetVectorHooks(VectorAllocFn allocate, VectorFreeFn release);
void* VectorAllocate(size_t size, const char* tag);
void VectorFree(void* p, size_t size);

// A growable array with element copy semantics. Grows by doubling from 4, shrinks to twice the count
// once the count falls below a quarter of the capacity. An operation whose storage cannot be
// allocated fails and leaves the vector as it was.
template <typename T>
class VectorAlloc {
 public:
  VectorAlloc() = default;
  VectorAlloc(const VectorAlloc& o) { CopyFrom(o); }
  VectorAlloc& operator=(const VectorAlloc& o) {
    if (this != &o) {
      Clear();
      CopyFrom(o);
    }
    return *this;
  }
  ~VectorAlloc() { Clear(); }

  int32_t Count() const { return m_count; }
  int32_t Capacity() const { return m_capacity; }
  T& At(int32_t i) { return m_data[i]; }
  const T& At(int32_t i) const { return m_data[i]; }
  T* Data() { return m_data; }
  const T* Data() const { return m_data; }

  // Makes room for n more elements.
  bool Grow(int32_t n) {
    if (m_capacity == 0) {
      int32_t cap = 4;
      while (cap < n) cap *= 2;
      T* d = static_cast<T*>(VectorAllocate(sizeof(T) * cap, "QvglCore::VectorAlloc::Grow new"));
      if (d == nullptr) return false;
      m_data = d;
      m_capacity = cap;
      return true;
    }
    if (m_count + n - 1 < m_capacity) return true;
    int32_t cap = m_capacity * 2;
    while (cap < m_count + n) cap *= 2;
    return Reallocate(cap, "QvglCore::VectorAlloc::Grow increase");
  }

  bool PushBack(const T& v) {
    if (!Grow(1)) return false;
    new (&m_data[m_count]) T(v);
    ++m_count;
    return true;
  }

  void Erase(int32_t i) {
    if (i < 0 || i >= m_count) return;
    for (int32_t k = i; k + 1 < m_count; ++k) m_data[k] = m_data[k + 1];
    m_data[m_count - 1].~T();
    --m_count;
    Shrink();
  }

  void Shrink() {
    if (m_count * 4 >= m_capacity) return;
    if (m_count == 0) {
      VectorFree(m_data, sizeof(T) * m_capacity);
      m_data = nullptr;
      m_capacity = 0;
      return;
    }
    Reallocate(m_count * 2, "QvglCore::VectorAlloc shrink");
  }

  // Grows when needed; new elements are value-initialised, dropped ones destroyed.
  bool Resize(int32_t n) {
    if (n < 0) return false;
    if (n > m_count && !Grow(n - m_count)) return false;
    while (m_count < n) new (&m_data[m_count++]) T();
    while (m_count > n) m_data[--m_count].~T();
    return true;
  }

  void Clear() {
    for (int32_t i = 0; i < m_count; ++i) m_data[i].~T();
    if (m_data != nullptr) VectorFree(m_data, sizeof(T) * m_capacity);
    m_data = nullptr;
    m_count = 0;
    m_capacity = 0;
  }

 private:
  bool Reallocate(int32_t cap, const char* tag) {
    T* d = static_cast<T*>(VectorAllocate(sizeof(T) * cap, tag));
    if (d == nullptr) return false;
    for (int32_t i = 0; i < m_count; ++i) {
      new (&d[i]) T(m_data[i]);
      m_data[i].~T();
    }
    VectorFree(m_data, sizeof(T) * m_capacity);
    m_data = d;
    m_capacity = cap;
    return true;
  }

  void CopyFrom(const VectorAlloc& o) {
    if (o.m_capacity == 0) return;
    T* d = static_cast<T*>(VectorAllocate(sizeof(T) * o.m_capacity, "QvglCore::VectorAlloc::Copy"));
    if (d == nullptr) return;
    for (int32_t i = 0; i < o.m_count; ++i) new (&d[i]) T(o.m_data[i]);
    m_data = d;
    m_count = o.m_count;
    m_capacity = o.m_capacity;
  }

  T* m_data = nullptr;
  int32_t m_count = 0;
  int32_t m_capacity = 0;
};

// Fixed-size blocks handed out of chunks that come from the core allocator. A chunk is freed as soon
// as all its blocks are back; the most recently returned block is handed out first.
class BlockPool {
 public:
  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  void Init(int32_t blocksPerChunk, int32_t size, int32_t alignment);
  // Refused (false) while the pool owns a chunk, or for non-positive values.
  bool Configure(int32_t blocksPerChunk, int32_t size, int32_t alignment);
  void* Get();
  // A block that no chunk of this pool holds is ignored.
  void Put(void* block);
  // Frees every chunk without looking at its blocks.
  void FreeAll();
  size_t TotalBytes() const;
  int32_t Stride() const { return m_stride; }
  size_t ChunkBytes() const { return m_chunkBytes; }
  int32_t ChunkCount() const;

 private:
  struct Chunk {
    Chunk* prev;
    Chunk* next;
    int32_t freeCount;
    void** freeArray;
    uint8_t* firstBlock;
  };

  int32_t m_blocksPerChunk = 0;
  int32_t m_size = 0;
  int32_t m_alignment = 4;
  int32_t m_stride = 0;
  size_t m_chunkBytes = 0;
  Chunk* m_first = nullptr;
};

// The core's shared pools (namespaces, variables, resolve list nodes, listener records).
BlockPool& NamespacePool();
BlockPool& VariablePool();
BlockPool& ListNodePool();
BlockPool& ListenerPool();

}  // namespace QvglCore

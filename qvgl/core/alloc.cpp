/*
 * Serves the core's memory from an installed allocator, or from the process heap while none is
 * installed, and adds each served block to one byte count. A request describes itself through a
 * chain of attribute nodes on the caller's stack, so a receiver has to read them during the call.
 * Vector storage takes its own pair of functions, and BlockPool cuts chunks from the general path
 * into equal blocks. Free looks at the allocator installed at that moment, so a block has to go
 * back while the allocator that served it is still installed.
 */
#include "qvgl/core/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace QvglCore {

namespace {

Allocator* g_allocator = nullptr;
bool g_shortLived = false;
int64_t g_allocated = 0;

// Heap fallback blocks carry a word just in front of the returned address: 1 when the block was
// taken with an alignment (the original start is kept 16 bytes in front), 0 for a plain block.
constexpr size_t kFallbackHeader = 16;

// Rounds up past the header, so at least 16 bytes lie in front of the result. With alignment 32
// and a heap start of 0x1010, 0x1010 + 16 + 31 rounds down to 0x1020; the start is kept at 0x1010
// and the flag at 0x101C. An alignment that is not a power of two gives null, as the mask would
// not work.
void* HeapAligned(size_t size, size_t alignment) {
  if (alignment < 16) alignment = 16;
  if ((alignment & (alignment - 1)) != 0) return nullptr;
  uint8_t* raw = static_cast<uint8_t*>(std::malloc(size + alignment + kFallbackHeader));
  if (raw == nullptr) return nullptr;
  uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + kFallbackHeader + alignment - 1) & ~(alignment - 1);
  uint8_t* p = reinterpret_cast<uint8_t*>(at);
  std::memcpy(p - 16, &raw, sizeof raw);
  uint32_t flag = 1;
  std::memcpy(p - 4, &flag, 4);
  return p;
}

void* HeapPlain(size_t size) {
  uint8_t* raw = static_cast<uint8_t*>(std::malloc(size + kFallbackHeader));
  if (raw == nullptr) return nullptr;
  uint8_t* p = raw + kFallbackHeader;
  uint32_t flag = 0;
  std::memcpy(p - 4, &flag, 4);
  return p;
}

// The flag word decides which start goes back to the heap: the stored one for an aligned block, or
// the address less 16 for a plain one. The pointer must come from HeapAligned or HeapPlain.
void HeapFree(void* p) {
  uint8_t* b = static_cast<uint8_t*>(p);
  uint32_t flag;
  std::memcpy(&flag, b - 4, 4);
  if (flag == 1) {
    uint8_t* raw;
    std::memcpy(&raw, b - 16, sizeof raw);
    std::free(raw);
  } else {
    std::free(b - kFallbackHeader);
  }
}

void* Served(void* p, size_t size) {
  if (p != nullptr) g_allocated += static_cast<int64_t>(size);
  return p;
}

void* Request(size_t size, const AllocAttr* attrs, size_t alignment) {
  if (g_allocator != nullptr) return Served(g_allocator->Allocate(size, attrs), size);
  return Served(alignment ? HeapAligned(size, alignment) : HeapPlain(size), size);
}

void* DefaultVectorAlloc(size_t size, const char*) { return HeapPlain(size); }
void DefaultVectorFree(void* p, size_t) {
  if (p != nullptr) HeapFree(p);
}

VectorAllocFn g_vectorAlloc = DefaultVectorAlloc;
VectorFreeFn g_vectorFree = DefaultVectorFree;

}  // namespace

uint64_t FindAttr(const AllocAttr* list, uint32_t kind, uint64_t fallback) {
  for (; list != nullptr; list = list->next)
    if (list->kind == kind) return list->value;
  return fallback;
}

// The chain is built from its tail: short-lived mark, then tag, then alignment, with the mark left
// out by starting at the tag. Alignment 0 is passed on as 1 so that the heap still takes the
// aligned route.
void* Alloc(size_t size, size_t alignment, const char* tag, bool shortLived) {
  AllocAttr align{kAttrAlignment, alignment, nullptr};
  AllocAttr name{kAttrTag, reinterpret_cast<uintptr_t>(tag ? tag : ""), &align};
  AllocAttr brief{kAttrShortLived, 1, &name};
  const AllocAttr* list = (shortLived || g_shortLived) ? &brief : &name;
  return Request(size, list, alignment ? alignment : 1);
}

void* AllocUnaligned(size_t size, const char* tag, bool shortLived) {
  AllocAttr name{kAttrTag, reinterpret_cast<uintptr_t>(tag ? tag : ""), nullptr};
  AllocAttr brief{kAttrShortLived, 1, &name};
  const AllocAttr* list = (shortLived || g_shortLived) ? &brief : &name;
  return Request(size, list, 0);
}

// The tag reads like pose.cpp(42) and is cut at 255 characters. The alignment node is linked only
// for a non-zero alignment, so otherwise a receiver's FindAttr gives its own fallback.
void* AllocAlignedDebug(size_t size, size_t alignment, const char* file, int32_t line, bool shortLived) {
  char tag[256];
  std::snprintf(tag, sizeof tag, "%s(%d)", file ? file : "", line);
  AllocAttr align{kAttrAlignment, alignment, nullptr};
  AllocAttr name{kAttrTag, reinterpret_cast<uintptr_t>(tag), alignment ? &align : nullptr};
  AllocAttr lineAttr{kAttrLine, static_cast<uint32_t>(line), &name};
  AllocAttr fileAttr{kAttrFile, reinterpret_cast<uintptr_t>(file ? file : ""), &lineAttr};
  AllocAttr brief{kAttrShortLived, 1, &fileAttr};
  const AllocAttr* list = (shortLived || g_shortLived) ? &brief : &fileAttr;
  return Request(size, list, alignment);
}

void* AllocDebug(size_t size, const char* file, int32_t line, bool shortLived) {
  return AllocAlignedDebug(size, 0, file, line, shortLived);
}

void Free(void* p, size_t size) {
  if (p == nullptr) return;
  g_allocated -= static_cast<int64_t>(size);
  if (g_allocator != nullptr) {
    g_allocator->Free(p, size);
    return;
  }
  HeapFree(p);
}

// The old allocator is released before the new one exists, so its blocks should be back by then. A
// null factory, or a factory that returns null, leaves the heap in charge.
void InstallAllocator(AllocatorFactory* factory) {
  if (g_allocator != nullptr) g_allocator->Release();
  g_allocator = nullptr;
  if (factory == nullptr) return;
  AllocAttr a1{kAttrCreate1, 16, nullptr};
  AllocAttr a2{kAttrCreate2, 0, &a1};
  AllocAttr a4{kAttrCreate4, 1, &a2};
  AllocAttr a3{kAttrCreate3, 1, &a4};
  g_allocator = factory->Create(&a3, 1);
}

void ReleaseAllocators() {
  if (g_allocator != nullptr) g_allocator->Release();
  g_allocator = nullptr;
  g_shortLived = false;
}

void SetShortLived(bool on) { g_shortLived = on; }
bool IsShortLived() { return g_shortLived; }
int64_t AllocatedBytes() { return g_allocated; }

void SetVectorHooks(VectorAllocFn allocate, VectorFreeFn release) {
  g_vectorAlloc = allocate ? allocate : DefaultVectorAlloc;
  g_vectorFree = release ? release : DefaultVectorFree;
}

void* VectorAllocate(size_t size, const char* tag) { return Served(g_vectorAlloc(size, tag), size); }

void VectorFree(void* p, size_t size) {
  if (p == nullptr) return;
  g_allocated -= static_cast<int64_t>(size);
  g_vectorFree(p, size);
}

// ---- BlockPool ----

void BlockPool::Init(int32_t blocksPerChunk, int32_t size, int32_t alignment) {
  // Forgets chunks without freeing them, so Init suits a new or emptied pool.
  m_first = nullptr;
  Configure(blocksPerChunk, size, alignment);
}

bool BlockPool::Configure(int32_t blocksPerChunk, int32_t size, int32_t alignment) {
  if (m_first != nullptr || blocksPerChunk <= 0 || size <= 0 || alignment <= 0) return false;
  if ((alignment & (alignment - 1)) != 0) return false;
  m_blocksPerChunk = blocksPerChunk;
  m_size = size;
  m_alignment = alignment;
  // A size that is already a multiple of the alignment still gets one whole alignment more.
  m_stride = size + alignment - (size % alignment);
  // The padding makes the space before the blocks a multiple of the alignment. With 8-byte
  // pointers, 200 blocks of 48 at alignment 8 have stride 56: 40 bytes of header, a 1600-byte
  // table, 8 of padding and 11200 of blocks make 12848, and the blocks start at 1648.
  size_t head = sizeof(Chunk);
  size_t table = static_cast<size_t>(blocksPerChunk) * sizeof(void*);
  m_chunkBytes = static_cast<size_t>(blocksPerChunk) * static_cast<size_t>(m_stride) + table +
                 static_cast<size_t>(alignment) - ((table + head) % static_cast<size_t>(alignment)) + head;
  return true;
}

// Takes from the first chunk that has a free block and appends a new chunk only when none has. The
// free array is a stack, so a fresh chunk hands out its last block first.
void* BlockPool::Get() {
  if (m_blocksPerChunk <= 0) return nullptr;
  Chunk* last = nullptr;
  for (Chunk* c = m_first; c != nullptr; c = c->next) {
    if (c->freeCount > 0) return c->freeArray[--c->freeCount];
    last = c;
  }
  size_t align = static_cast<size_t>(m_alignment) < alignof(Chunk) ? alignof(Chunk) : m_alignment;
  uint8_t* mem = static_cast<uint8_t*>(Alloc(m_chunkBytes, align, nullptr, false));
  if (mem == nullptr) return nullptr;
  Chunk* c = reinterpret_cast<Chunk*>(mem);
  c->prev = last;
  c->next = nullptr;
  c->freeArray = reinterpret_cast<void**>(mem + sizeof(Chunk));
  c->firstBlock = mem + m_chunkBytes - static_cast<size_t>(m_blocksPerChunk) * m_stride;
  for (int32_t i = 0; i < m_blocksPerChunk; ++i) c->freeArray[i] = c->firstBlock + static_cast<size_t>(i) * m_stride;
  c->freeCount = m_blocksPerChunk;
  if (last != nullptr) last->next = c;
  else m_first = c;
  return c->freeArray[--c->freeCount];
}

void BlockPool::Put(void* block) {
  uint8_t* b = static_cast<uint8_t*>(block);
  for (Chunk* c = m_first; c != nullptr; c = c->next) {
    if (b < c->firstBlock || b >= c->firstBlock + static_cast<size_t>(m_stride) * m_blocksPerChunk) continue;
    c->freeArray[c->freeCount++] = block;
    // The last block back unlinks the chunk and frees it at once; m_chunkBytes still has the value
    // it was allocated with, since Configure refuses while a chunk exists.
    if (c->freeCount == m_blocksPerChunk) {
      if (c->prev != nullptr) c->prev->next = c->next;
      else m_first = c->next;
      if (c->next != nullptr) c->next->prev = c->prev;
      Free(c, m_chunkBytes);
    }
    return;
  }
}

void BlockPool::FreeAll() {
  while (m_first != nullptr) {
    Chunk* next = m_first->next;
    Free(m_first, m_chunkBytes);
    m_first = next;
  }
}

int32_t BlockPool::ChunkCount() const {
  int32_t n = 0;
  for (Chunk* c = m_first; c != nullptr; c = c->next) ++n;
  return n;
}

size_t BlockPool::TotalBytes() const { return static_cast<size_t>(ChunkCount()) * m_chunkBytes; }

namespace {

// The owners of these records (namespaces and variables) reconfigure the pools with the sizes of
// their own records while the pools own no chunk; alignment 8 suits records that hold pointers.
struct CorePool {
  BlockPool pool;
  CorePool(int32_t perChunk, int32_t size) { pool.Init(perChunk, size, 8); }
  ~CorePool() { pool.FreeAll(); }
};

}  // namespace

BlockPool& NamespacePool() {
  static CorePool p(200, 48);
  return p.pool;
}
BlockPool& VariablePool() {
  static CorePool p(1000, 76);
  return p.pool;
}
BlockPool& ListNodePool() {
  static CorePool p(100, 12);
  return p.pool;
}
BlockPool& ListenerPool() {
  static CorePool p(1000, 8);
  return p.pool;
}

}  // namespace QvglCore

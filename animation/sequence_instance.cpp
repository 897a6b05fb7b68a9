/*
 * Supplies the storage and lifetime behind InstanceRef. Classes register their sizes first, Create
 * then cuts one allocation into equal blocks, and the free blocks form a list through their own
 * first words. When a count falls to zero, Reset runs the destructor and gives the block back.
 */
#include "animation/sequence_instance.h"

#include "platform/memory/mem.h"

namespace Animation {

SequenceInstanceMemPool* g_sequenceInstancePool = nullptr;

namespace {
// A function-local static is set up on first use, so registration works from static initialisers
// in whatever order they run.
size_t& MaxInstanceSize() {
  static size_t size = sizeof(void*);
  return size;
}
}  // namespace

uint32_t SEQ_typeHash(const char* name) { return SEQ_typeHashOf(name); }

size_t SEQ_registerInstanceSize(size_t size) {
  if (size > MaxInstanceSize()) MaxInstanceSize() = size;
  return size;
}

// Rounds up to a multiple of 16, so 100 becomes 112 and each block keeps the storage's alignment.
size_t SEQ_instanceBlockSize() { return (MaxInstanceSize() + 15) & ~size_t(15); }

void SequenceInstance::SampleNow(PoseHandle* poseHandle, ActorAnimHandleList* handleCache, int32_t flags) const {
  SamplePart part;
  if (DeferSample(&part)) part.Play(poseHandle, handleCache, flags);
}

void InstanceRef::Reset(SequenceInstance* p) {
  // Counting p before releasing the old instance keeps it alive when both are the same.
  if (p != nullptr) ++p->m_refCount;
  SequenceInstance* old = m_p;
  m_p = p;
  if (old != nullptr && --old->m_refCount == 0) {
    // The destructor must run first, because Free overwrites the block's first word with the list
    // link.
    old->~SequenceInstance();
    if (g_sequenceInstancePool != nullptr) g_sequenceInstancePool->Free(old);
  }
}

void SequenceInstance::Sample(PoseHandle*, ActorAnimHandleList*, int32_t) {}

void SequenceInstance::Successor(InstanceRef* out) { out->Reset(); }

void SequenceInstance::SetRootState(const float rootState[3]) {
  for (int i = 0; i < 3; ++i) m_rootState[i] = rootState[i];
}

void SequenceInstanceMemPool::Create(uint32_t blockCount) {
  if (g_sequenceInstancePool != nullptr) return;
  void* mem = MEM_allocalign("Animation::SequenceInstanceMemPool", sizeof(SequenceInstanceMemPool), 16, 0, 0);
  if (mem == nullptr) return;
  SequenceInstanceMemPool* pool = new (mem) SequenceInstanceMemPool();
  const size_t blockSize = SEQ_instanceBlockSize();
  const uint64_t bytes = static_cast<uint64_t>(blockSize) * blockCount;
  pool->m_blockSize = static_cast<uint32_t>(blockSize);
  // The size is passed on as int32_t, hence the limit. Without storage the pool has no blocks and
  // Alloc returns null.
  if (blockCount > 0 && bytes <= 0x7FFFFFFF) {
    pool->m_storage = static_cast<uint8_t*>(
        MEM_allocalign("Animation::SequenceInstancePool", static_cast<int32_t>(bytes), 16, 0, 0));
  }
  if (pool->m_storage != nullptr) {
    pool->m_blockCount = blockCount;
    // Chain the blocks in address order: the first Alloc hands out the first block.
    for (uint32_t i = blockCount; i-- > 0;) pool->Free(pool->m_storage + static_cast<size_t>(i) * blockSize);
  }
  g_sequenceInstancePool = pool;
}

void SequenceInstanceMemPool::Destroy() {
  SequenceInstanceMemPool* pool = g_sequenceInstancePool;
  if (pool == nullptr) return;
  g_sequenceInstancePool = nullptr;
  if (pool->m_storage != nullptr) MEM_free(pool->m_storage);
  pool->~SequenceInstanceMemPool();
  MEM_free(pool);
}

void* SequenceInstanceMemPool::Alloc() {
  void* block = m_freeHead;
  if (block == nullptr) return nullptr;
  m_freeHead = *static_cast<void**>(block);
  *static_cast<void**>(block) = nullptr;
  return block;
}

void SequenceInstanceMemPool::Free(void* block) {
  if (block == nullptr) return;
  *static_cast<void**>(block) = m_freeHead;
  m_freeHead = block;
}

uint32_t SequenceInstanceMemPool::FreeCount() const {
  uint32_t n = 0;
  // The bound ends the walk even if the list loops; the result is then above BlockCount.
  for (void* b = m_freeHead; b != nullptr && n <= m_blockCount; b = *static_cast<void**>(b)) ++n;
  return n;
}

}  // namespace Animation

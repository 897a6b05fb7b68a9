/*
 * Hands out fixed-size blocks from free lists threaded through the blocks themselves. ComputeSize
 * and Carve walk the classes with the same arithmetic, one to size the storage and one to link it,
 * and the region ends Carve records let ClassOf turn an address back into a class. Two users sit
 * on top: the pose pool maps each record type to a class number, and the runtime allocator maps a
 * request size to one and turns to the heap when Pop comes back null. Build has to run before Pop
 * can return a block.
 */
#include "animation/pose_pool.h"

#include <cstring>
#include <new>

#include "animation/pose_handle.h"
#include "animation/pose_math.h"
#include "platform/memory/mem.h"

namespace Animation {

namespace {

uint32_t RoundUp16(uint32_t v) { return (v + 15u) & ~15u; }

// Goes through memcpy because a class with an odd k has a stride such as 20, which puts blocks on
// 4-byte boundaries where a direct pointer read could be misaligned. A class in use needs blocks
// at least as large as a pointer.
void* FirstWord(void* block) {
  void* next;
  std::memcpy(&next, block, sizeof next);
  return next;
}

void SetFirstWord(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

}  // namespace

// ---- PoseList ----

PoseList* PoseList::Create(uint32_t classes, const char* tag) {
  // Object and arrays share one allocation. Each class takes one pointer and two 32-bit words:
  // with 8-byte pointers, 612 classes add 9792 bytes.
  const size_t bytes = sizeof(PoseList) + classes * (sizeof(uint32_t) * 2 + sizeof(void*));
  void* mem = MEM_allocalign(tag, static_cast<int32_t>(bytes), 16, 0, 0);
  if (mem == nullptr) return nullptr;
  std::memset(mem, 0, bytes);
  PoseList* list = new (mem) PoseList();
  uint8_t* arrays = static_cast<uint8_t*>(mem) + sizeof(PoseList);
  list->m_classes = classes;
  // The pointers come straight after the object, so they stay aligned; the 32-bit arrays can
  // follow at any multiple of 4.
  list->m_heads = reinterpret_cast<void**>(arrays);
  list->m_counts = reinterpret_cast<uint32_t*>(arrays + classes * sizeof(void*));
  list->m_ends = list->m_counts + classes;
  return list;
}

void PoseList::Destroy(PoseList* list) {
  if (list == nullptr) return;
  if (list->m_ownsStorage && list->m_storage != nullptr) MEM_free(list->m_storage);
  list->~PoseList();
  MEM_free(list);
}

bool PoseList::Build(const uint32_t* config, const char* storageTag) {
  // Blocks handed out from the previous storage die here, so none may still be in use when Build
  // runs again.
  if (m_ownsStorage && m_storage != nullptr) MEM_free(m_storage);
  m_storage = nullptr;
  m_ownsStorage = false;
  m_header = config[0];
  std::memcpy(m_counts, config + 1, sizeof(uint32_t) * m_classes);
  m_size = ComputeSize();
  if (m_size > 0) {
    m_storage = static_cast<uint8_t*>(MEM_allocalign(storageTag, static_cast<int32_t>(m_size), 16, 0, 0));
    if (m_storage == nullptr) {
      // Nothing to hand out: every class reads empty.
      std::memset(m_counts, 0, sizeof(uint32_t) * m_classes);
      m_size = 0;
    }
  }
  // Also needed without storage: it resets every head to null, so no list keeps pointing into the
  // storage freed above.
  Carve();
  m_ownsStorage = m_storage != nullptr;
  return m_size == 0 || m_storage != nullptr;
}

uint32_t PoseList::ComputeSize() const {
  uint32_t at = 0;
  // Must match Carve step for step. In the runtime pool class 4 ends at 1400 * 16 = 22400, class 5
  // at 28400 and class 6 at 52520; class 14 starts at 52528 and ends at 57400, and class 16 ends
  // at 60544, the total.
  for (uint32_t k = 1; k <= m_classes; ++k) at = RoundUp16(at) + m_counts[k - 1] * 4u * k;
  return at;
}

void PoseList::Carve() {
  uint32_t at = 0;
  for (uint32_t k = 1; k <= m_classes; ++k) {
    at = RoundUp16(at);
    const uint32_t n = m_counts[k - 1], stride = 4u * k;
    m_heads[k - 1] = nullptr;
    if (n > 0 && m_storage != nullptr) {
      uint8_t* first = m_storage + at;
      // Links the blocks in address order and ends the list with null, so a fresh class hands out
      // its lowest block first.
      for (uint32_t i = 0; i < n; ++i) SetFirstWord(first + i * stride, i + 1 < n ? first + (i + 1) * stride : nullptr);
      m_heads[k - 1] = first;
    }
    at += n * stride;
    m_ends[k - 1] = at;
  }
}

uint32_t PoseList::ClassOf(const void* block) const {
  const uint8_t* b = static_cast<const uint8_t*>(block);
  if (m_storage == nullptr || b < m_storage || b >= m_storage + m_size) return 0;
  const uint32_t off = static_cast<uint32_t>(b - m_storage);
  for (uint32_t k = m_classes; k >= 1; --k) {
    // Recomputes where Carve started the class. An offset in the gap between regions, such as
    // 52524 in the runtime pool, matches no class, and an empty class has its start equal to its
    // end. An address inside a block also yields the class; block starts are not checked.
    const uint32_t start = k > 1 ? RoundUp16(m_ends[k - 2]) : 0;
    if (off >= start && off < m_ends[k - 1]) return k;
  }
  return 0;
}

void* PoseList::Pop(uint32_t k) {
  if (k < 1 || k > m_classes) return nullptr;
  void* block = m_heads[k - 1];
  if (block != nullptr) m_heads[k - 1] = FirstWord(block);
  return block;
}

void PoseList::Push(uint32_t k, void* block) {
  if (k < 1 || k > m_classes || block == nullptr) return;
  // The block must not be on the list already: pushing the current head again would link it to
  // itself, and FreeCount would never finish.
  SetFirstWord(block, m_heads[k - 1]);
  m_heads[k - 1] = block;
}

void PoseList::Free(void* block) {
  const uint32_t k = ClassOf(block);
  if (k != 0) Push(k, block);
}

uint32_t PoseList::FreeCount(uint32_t k) const {
  if (k < 1 || k > m_classes) return 0;
  uint32_t n = 0;
  for (void* b = m_heads[k - 1]; b != nullptr; b = FirstWord(b)) ++n;
  return n;
}

// ---- The pose pool ----

uint32_t PoseLists::HandleClass() { return (sizeof(PoseHandle) + 3) / 4; }
uint32_t PoseLists::NodeClass() { return (sizeof(PoseNode) + 3) / 4; }
uint32_t PoseLists::PoseClass() { return sizeof(Pose) / 4; }

PoseLists* PoseLists::Create(int32_t handles, int32_t nodes, int32_t poses) {
  // Regions start on multiples of 16, so a stride that is a multiple of 8 keeps each record 8-byte
  // aligned: 24-byte records sit at 0, 24, 48.
  static_assert(sizeof(PoseHandle) % 8 == 0 && sizeof(PoseNode) % 8 == 0, "pool blocks keep pointer alignment");
  static_assert(sizeof(Pose) / 4 <= kClasses && sizeof(PoseNode) / 4 <= kClasses, "classes cover every record");
  void* mem = MEM_allocalign("Animation::PoseLists", sizeof(PoseLists), 16, 0, 0);
  if (mem == nullptr) return nullptr;
  PoseLists* lists = new (mem) PoseLists();
  lists->m_list = PoseList::Create(kClasses, "Animation::PoseList::SOA");
  uint32_t* config = lists->m_list != nullptr
                         ? static_cast<uint32_t*>(MEM_alloc("Animation::PoseList config", (kClasses + 1) * 4, 0))
                         : nullptr;
  if (config == nullptr) {
    Destroy(lists);
    return nullptr;
  }
  std::memset(config, 0, (kClasses + 1) * 4);
  // Entry 0 is the header word, so the count of class k sits at index k. The three records need
  // different classes, or a later count replaces an earlier one. Negative counts become 0.
  config[HandleClass()] = handles > 0 ? static_cast<uint32_t>(handles) : 0;
  config[NodeClass()] = nodes > 0 ? static_cast<uint32_t>(nodes) : 0;
  config[PoseClass()] = poses > 0 ? static_cast<uint32_t>(poses) : 0;
  const bool built = lists->m_list->Build(config, "Animation::PoseList");
  MEM_free(config);
  if (!built) {
    Destroy(lists);
    return nullptr;
  }
  return lists;
}

void PoseLists::Destroy(PoseLists* lists) {
  if (lists == nullptr) return;
  PoseList::Destroy(lists->m_list);
  lists->~PoseLists();
  MEM_free(lists);
}

PoseHandle* PoseLists::AllocHandle(uint32_t skeleton) {
  void* block = m_list->Pop(HandleClass());
  if (block == nullptr) return nullptr;
  // Clears the free-list link in the first word along with whatever the last user left.
  std::memset(block, 0, sizeof(PoseHandle));
  PoseHandle* h = static_cast<PoseHandle*>(block);
  h->skeleton = skeleton;
  return h;
}

PoseNode* PoseLists::AllocNode() {
  void* block = m_list->Pop(NodeClass());
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(PoseNode));
  PoseNode* n = static_cast<PoseNode*>(block);
  n->kind = kNodeFree;
  return n;
}

Pose* PoseLists::AllocPose() { return static_cast<Pose*>(m_list->Pop(PoseClass())); }

void PoseLists::FreeHandle(PoseHandle* handle) {
  if (handle != nullptr) m_list->Push(HandleClass(), handle);
}

void PoseLists::FreeNode(PoseNode* node) {
  if (node == nullptr) return;
  node->kind = kNodeFree;
  m_list->Push(NodeClass(), node);
}

void PoseLists::FreePose(Pose* pose) {
  if (pose != nullptr) m_list->Push(PoseClass(), pose);
}

void PoseLists::WarmPoses() {
  const uint32_t n = m_list->Count(PoseClass());
  if (n == 0) return;
  Pose** taken = static_cast<Pose**>(MEM_alloc("Animation::TempMoPoses", static_cast<int32_t>(n * sizeof(Pose*)), 0));
  if (taken == nullptr) return;
  uint32_t got = 0;
  while (got < n) {
    Pose* p = AllocPose();
    // Poses already handed out are not on the list, so it can run dry before n; those poses are
    // left untouched.
    if (p == nullptr) break;
    POSE_setBindPose(p);
    taken[got++] = p;
  }
  // Pushed back in reverse, so the list hands them out in the order it had.
  while (got > 0) FreePose(taken[--got]);
  MEM_free(taken);
}

// ---- The runtime allocator ----

namespace {

RuntimeAllocator* g_shared = nullptr;

constexpr uint32_t kRuntimeClasses = 16;

}  // namespace

RuntimeAllocator* RuntimeAllocator::Shared() { return g_shared; }

RuntimeAllocator* RuntimeAllocator::Acquire() {
  if (g_shared != nullptr) {
    ++g_shared->m_refs;
    return g_shared;
  }
  void* mem = MEM_allocalign("Animation::Allocator", sizeof(RuntimeAllocator), 16, 0, 0);
  if (mem == nullptr) return nullptr;
  RuntimeAllocator* a = new (mem) RuntimeAllocator();
  a->m_pool = PoseList::Create(kRuntimeClasses, "Animation::Qvgl5::SOA");
  if (a->m_pool != nullptr) {
    uint32_t config[kRuntimeClasses + 1] = {};
    // Index k stands for blocks of 4k bytes; the five counts need 60544 bytes in all.
    config[4] = 1400;
    config[5] = 300;
    config[6] = 1005;
    config[14] = 87;
    config[16] = 49;
    // Without its storage the allocator still works, from the general heap only.
    a->m_pool->Build(config, "Animation::Qvgl5");
  }
  a->m_refs = 1;
  g_shared = a;
  return a;
}

void RuntimeAllocator::Release() {
  if (--m_refs > 0) return;
  if (g_shared == this) g_shared = nullptr;
  PoseList::Destroy(m_pool);
  this->~RuntimeAllocator();
  MEM_free(this);
}

void* RuntimeAllocator::Alloc(size_t size, size_t alignment) {
  if (alignment == 0) alignment = 8;
  if (size <= 64 && alignment <= 16 && m_pool != nullptr) {
    const size_t unit = alignment < 4 ? 4 : alignment;
    // Rounds up to the alignment so the stride keeps it: 18 bytes at alignment 8 become 24, class
    // 6; 40 at 16 become 48, class 12, which holds no blocks and so goes to the heap. Size 0
    // rounds to 0 and skips the pool.
    const size_t rounded = (size + unit - 1) / unit * unit;
    if (rounded > 0 && rounded <= 64) {
      void* block = m_pool->Pop(static_cast<uint32_t>(rounded / 4));
      if (block != nullptr) return block;
    }
  }
  const size_t bytes = size < 16 ? 16 : size;
  return MEM_allocalign("Animation::Qvgl5", static_cast<int32_t>(bytes), alignment > 16 ? static_cast<int32_t>(alignment) : 16,
                        0, 0);
}

void RuntimeAllocator::FreeBlock(void* p) {
  if (p == nullptr) return;
  // The address alone tells the owner, so blocks from both sources come back through one path and
  // no size is needed.
  if (m_pool != nullptr && m_pool->Contains(p)) {
    m_pool->Free(p);
    return;
  }
  MEM_free(p);
}

void* RuntimeAllocator::Allocate(size_t size, const QvglCore::AllocAttr* attrs) {
  return Alloc(size, static_cast<size_t>(QvglCore::FindAttr(attrs, QvglCore::kAttrAlignment, 0)));
}

void RuntimeAllocator::Free(void* p, size_t) { FreeBlock(p); }

void* RuntimeAllocator::VectorAlloc(size_t size, const char*) {
  // Vector storage holds any element type: keep the heap's alignment.
  return g_shared != nullptr ? g_shared->Alloc(size, 16)
                             : MEM_allocalign("Animation::Qvgl5", static_cast<int32_t>(size < 16 ? 16 : size), 16, 0, 0);
}

void RuntimeAllocator::VectorFree(void* p, size_t) {
  if (p == nullptr) return;
  if (g_shared != nullptr) g_shared->FreeBlock(p);
  else MEM_free(p);
}

// Each caller gets the same counted object and owes it one Release.
QvglCore::Allocator* RuntimeAllocatorFactory::Create(const QvglCore::AllocAttr*, int32_t) {
  return RuntimeAllocator::Acquire();
}

}  // namespace Animation

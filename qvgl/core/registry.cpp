/*
 * Tracks memory blocks together with the pointers into them, so that a block can be released or
 * moved while its users are told. A tracked pointer hangs in the bucket of the page its target
 * lies in, so RemoveBlock and MoveNow visit only the buckets of the block's pages and then compare
 * addresses. MoveBlock decides whether a move runs at once, waits in the queue or is refused;
 * MoveNow carries it out, and ProcessDeferred retries waiting moves and counts down delayed
 * releases. Callbacks are kept once per distinct pair, and tracked pointers store only an index.
 * The registry has to be created before pointers are set, because SetTarget links nothing without
 * one.
 */
#include "qvgl/core/registry.h"

#include <cstring>
#include <new>

#include "platform/core/memfast.h"

namespace QvglCore {

namespace {

struct CallbackPair {
  FreedFn freed;
  MovedFn moved;
};

// Entry 0 is the pair without callbacks and is counted from the start, so index 0 can stand for
// "nobody to tell".
CallbackPair g_staticPairs[16] = {{nullptr, nullptr}};
CallbackPair* g_pairs = g_staticPairs;
uint16_t g_pairCapacity = 16;
uint16_t g_pairCount = 1;

Registry* g_registry = nullptr;

// A tracked pointer may outlive an enlarged table; an index past the pairs kept means no callbacks.
CallbackPair PairOf(uint16_t index) { return index < g_pairCount ? g_pairs[index] : CallbackPair{nullptr, nullptr}; }

// Both ranges are half open, so neighbours that touch do not overlap: 0x100 bytes at 0x1000 and a
// block starting at 0x1100 may coexist.
bool Overlaps(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) { return a < b + bn && b < a + an; }

}  // namespace

// The bucket number repeats every 4096 pages (16 MB): 0x12345678 and 0x13345678 both give 0x345. A
// bucket can therefore hold pointers into unrelated blocks, and its users must still compare the
// target with the block's range.
uint32_t PageIndex(uintptr_t address) { return static_cast<uint32_t>((address >> 12) & 0xFFF); }

// Rounds up by masking, then subtracts the start: alignment 16 and offset 20 give (35 & ~15) - 20
// = 12, while offset 32 gives 0.
uint32_t AlignPadding(uint32_t alignment, uint32_t offset) {
  return ((offset + alignment - 1) & (0u - alignment)) - offset;
}

// ---- Callback table ----

uint16_t RegisterCallbacks(FreedFn freed, MovedFn moved) {
  for (uint16_t i = 0; i < g_pairCount; ++i)
    if (g_pairs[i].freed == freed && g_pairs[i].moved == moved) return i;
  if (g_pairCount >= g_pairCapacity) return 0xFFFF;
  g_pairs[g_pairCount] = CallbackPair{freed, moved};
  return g_pairCount++;
}

bool ReserveCallbacks(uint16_t n) {
  if (n < g_pairCapacity) return true;
  CallbackPair* table = static_cast<CallbackPair*>(Alloc(sizeof(CallbackPair) * n, 8, "QvglCore callbacks", false));
  if (table == nullptr) return false;
  MEM_copy(table, g_pairs, sizeof(CallbackPair) * g_pairCount);
  // The old table is freed with the capacity it was allocated for, so this has to come before
  // g_pairCapacity changes. The static table never came from the allocator and is not freed.
  if (g_pairs != g_staticPairs) Free(g_pairs, sizeof(CallbackPair) * g_pairCapacity);
  g_pairs = table;
  g_pairCapacity = n;
  return true;
}

void FreeCallbacks() {
  if (g_pairs != g_staticPairs) {
    // The first 16 pairs return to the static table under the same indices, so tracked pointers
    // that outlive the registry keep their callbacks. Higher indices fall past the reduced count,
    // and PairOf answers them with no callbacks.
    MEM_copy(g_staticPairs, g_pairs, sizeof(CallbackPair) * (g_pairCount < 16 ? g_pairCount : 16));
    Free(g_pairs, sizeof(CallbackPair) * g_pairCapacity);
    if (g_pairCount > 16) g_pairCount = 16;
  }
  g_pairs = g_staticPairs;
  g_pairCapacity = 16;
}

uint16_t CallbackCount() { return g_pairCount; }

// ---- TrackedPointer ----

void TrackedPointer::Init(void* target, void* owner, FreedFn freed, MovedFn moved) {
  SetTarget(target);
  // The owner is kept as a distance from this object, so it stays right when owner and tracked
  // pointer are moved together as plain bytes, as MoveNow does.
  m_ownerOffset = owner ? static_cast<uint8_t*>(owner) - reinterpret_cast<uint8_t*>(this) : 0;
  uint16_t pair = RegisterCallbacks(freed, moved);
  // With the table full the pointer is still tracked and cleared or retargeted, but its owner
  // hears nothing.
  m_callbacks = pair == 0xFFFF ? 0 : pair;
}

void TrackedPointer::SetTarget(void* target) {
  // The order matters: the pointer leaves its old bucket first, and the new target must be stored
  // before LinkPointer, which picks the bucket from m_target.
  Registry::UnlinkPointer(this);
  m_target = target;
  if (target != nullptr && g_registry != nullptr) g_registry->LinkPointer(this);
}

void Registry::LinkPointer(TrackedPointer* p) {
  TrackedPointer& head = Head(PageIndex(reinterpret_cast<uintptr_t>(p->m_target)));
  // New pointers go in right behind the bucket head. The head is itself a node, so a linked
  // pointer always has a non-null m_prev, and UnlinkPointer uses that as its test for being
  // linked.
  p->m_prev = &head;
  p->m_next = head.m_next;
  if (head.m_next) head.m_next->m_prev = p;
  head.m_next = p;
}

void Registry::UnlinkPointer(TrackedPointer* p) {
  if (p->m_prev == nullptr) return;
  p->m_prev->m_next = p->m_next;
  if (p->m_next) p->m_next->m_prev = p->m_prev;
  p->m_prev = nullptr;
  p->m_next = nullptr;
}

// ---- Registry ----

Registry* GetRegistry() { return g_registry; }

int32_t Registry::Create() {
  if (g_registry != nullptr) return 1;
  void* mem = Alloc(sizeof(Registry), 16, "QvglCore::Registry", false);
  if (mem == nullptr) return kRegistryNoMemory;
  Registry* r = new (mem) Registry;
  void* lm = Alloc(sizeof(Linker), 16, "QvglCore::Linker", false);
  if (lm == nullptr) {
    r->~Registry();
    Free(mem, sizeof(Registry));
    return kRegistryNoMemory;
  }
  r->m_linker = new (lm) Linker;
  int32_t result = r->m_linker->RegisterBuiltins();
  if (result != 1) {
    r->m_linker->~Linker();
    Free(lm, sizeof(Linker));
    r->~Registry();
    Free(mem, sizeof(Registry));
    return result;
  }
  // Published only once the linker exists and its builtins are registered; each failure above
  // gives back what was allocated and leaves g_registry null.
  g_registry = r;
  return 1;
}

int32_t Registry::Destroy() {
  Registry* r = g_registry;
  if (r == nullptr) return 1;
  int32_t result = r->m_linker->UnlinkAll();
  // When the linker refuses, the registry stays in place and the caller gets the linker's code.
  if (result != 1) return result;
  r->m_linker->~Linker();
  Free(r->m_linker, sizeof(Linker));
  r->m_linker = nullptr;
  // Tracked pointers still linked lose their buckets: leave them unlinked but keep their targets.
  for (TrackedPointer& head : r->m_buckets) {
    TrackedPointer* p = head.m_next;
    while (p != nullptr) {
      TrackedPointer* next = p->m_next;
      p->m_prev = nullptr;
      p->m_next = nullptr;
      p = next;
    }
    head.m_next = nullptr;
  }
  r->m_blocks.Clear();
  r->m_deferred.Clear();
  r->m_moves.Clear();
  g_registry = nullptr;
  r->~Registry();
  Free(r, sizeof(Registry));
  FreeCallbacks();
  return 1;
}

int32_t Registry::BlockIndex(const void* start) const {
  for (int32_t i = 0; i < m_blocks.Count(); ++i)
    if (m_blocks.At(i).start == start) return i;
  return m_blocks.Count();
}

size_t Registry::BlockSize(int32_t index) const {
  return index >= 0 && index < m_blocks.Count() ? m_blocks.At(index).size : 0;
}

bool Registry::StartsBlock(const void* address) const { return BlockIndex(address) < m_blocks.Count(); }

bool Registry::ContainsAddress(const void* address) const {
  const uint8_t* a = static_cast<const uint8_t*>(address);
  for (int32_t i = 0; i < m_blocks.Count(); ++i)
    if (a >= m_blocks.At(i).start && a < m_blocks.At(i).start + m_blocks.At(i).size) return true;
  return false;
}

bool Registry::IsDeferred(const void* start) const {
  for (int32_t i = 0; i < m_deferred.Count(); ++i)
    if (m_deferred.At(i).start == start) return true;
  return false;
}

bool Registry::IsPendingMove(const void* start) const {
  for (int32_t i = 0; i < m_moves.Count(); ++i)
    if (m_moves.At(i).source == start) return true;
  return false;
}

int32_t Registry::AddObject(void* image, uint32_t bytes) {
  if (image == nullptr) return kRegistryNullAddress;
  if (IsDeferred(image)) return kRegistryDeferred;
  if (StartsBlock(image)) return kRegistryOverlap;
  // The header must be readable before TotalSize looks into it. The block is then recorded with
  // the size the image states, which may be less than `bytes`.
  if (bytes < kEboHeaderSize) return kEboDamaged;
  uint32_t size = EboFile::TotalSize(image);
  if (size > bytes) return kEboDamaged;
  if (!m_blocks.PushBack(MemoryBlock{static_cast<uint8_t*>(image), size, 1})) return kRegistryNoMemory;
  int32_t r = m_linker->Link(image, bytes);
  if (r != 1) {
    // The entry was appended just before linking, so the last one is the one to take back.
    m_blocks.Erase(m_blocks.Count() - 1);
    return r;
  }
  return 1;
}

int32_t Registry::AddBlock(void* startIn, size_t size) {
  uint8_t* start = static_cast<uint8_t*>(startIn);
  if (size == 0) return kRegistrySizeZero;
  if (IsDeferred(start)) return kRegistryDeferred;
  for (int32_t i = 0; i < m_blocks.Count(); ++i)
    if (Overlaps(start, size, m_blocks.At(i).start, m_blocks.At(i).size)) return kRegistryOverlap;
  if (!m_blocks.PushBack(MemoryBlock{start, size, 0})) return kRegistryNoMemory;
  return 1;
}

int32_t Registry::RemoveBlock(void* startIn, ReleaseFn release, void* user) {
  uint8_t* start = static_cast<uint8_t*>(startIn);
  if (start == nullptr) return kRegistryNullAddress;
  int32_t index = BlockIndex(start);
  if (index >= m_blocks.Count()) return kRegistryNoBlock;
  // A copy, because the callbacks below run foreign code that may change the block list; for the
  // same reason the index is looked up again before erasing.
  MemoryBlock block = m_blocks.At(index);
  uintptr_t s = reinterpret_cast<uintptr_t>(start);
  // Counts the pages the block touches, including a partly covered first one: 0x20 bytes at 0x1FF0
  // give (0xFF0 + 0x1F) / 4096 + 1 = 2 pages.
  uintptr_t pages = block.size == 0 ? 0 : ((s & 0xFFF) + block.size - 1) / 4096 + 1;
  if (pages > 4096) pages = 4096;  // every bucket is visited once
  for (uintptr_t k = 0; k < pages; ++k) {
    TrackedPointer& head = Head(PageIndex(s + k * 4096));
    for (TrackedPointer* p = head.m_next; p != nullptr;) {
      TrackedPointer* next = p->m_next;
      uint8_t* t = static_cast<uint8_t*>(p->m_target);
      if (t >= start && t < start + block.size) {
        FreedFn freed = PairOf(p->m_callbacks).freed;
        if (freed) freed(p->Owner(), start, block.size);
        // The callback may have given the pointer a new target already; only one that still points
        // at the old place is cleared.
        if (p->m_target == t) p->SetTarget(nullptr);
      }
      p = next;
    }
  }
  if (block.object) m_linker->Unlink(start);
  index = BlockIndex(start);
  if (index < m_blocks.Count()) m_blocks.Erase(index);
  // When the entry cannot be queued, the code falls through and releases at once, so the release
  // is not lost.
  if (m_freeDelay > 0 && m_deferred.PushBack(DeferredFree{start, block.size, m_freeDelay, release, user})) return 1;
  if (release) release(start, block.size, user);
  return 1;
}

int32_t Registry::MoveBlock(void* destIn, void* srcIn, ReleaseFn release, void* user, AfterMoveFn afterMove) {
  uint8_t* dest = static_cast<uint8_t*>(destIn);
  uint8_t* source = static_cast<uint8_t*>(srcIn);
  if (source == nullptr || dest == nullptr || release == nullptr) return kRegistryNullAddress;
  if (source == dest) return 1;
  if (IsPendingMove(source)) return kRegistryAlreadyMoving;
  int32_t index = BlockIndex(source);
  if (index >= m_blocks.Count()) return kRegistryNoSource;
  size_t size = m_blocks.At(index).size;
  for (int32_t i = 0; i < m_moves.Count(); ++i)
    if (Overlaps(dest, size, m_moves.At(i).destination, m_moves.At(i).size)) return kRegistryDestBusy;
  // A destination may overlap the source itself, which is settled at once after a Flush, or blocks
  // that wait to move away and memory that waits to be freed, which queues this move. Overlap with
  // a block that is staying refuses it.
  bool selfOverlap = false, busy = false;
  for (int32_t i = 0; i < m_blocks.Count(); ++i) {
    const MemoryBlock& b = m_blocks.At(i);
    if (!Overlaps(dest, size, b.start, b.size)) continue;
    if (b.start == source) selfOverlap = true;
    else if (!IsPendingMove(b.start)) return kRegistryDestTaken;
    else busy = true;
  }
  for (int32_t i = 0; i < m_deferred.Count(); ++i)
    if (Overlaps(dest, size, m_deferred.At(i).start, m_deferred.At(i).size)) busy = true;
  if (selfOverlap) {
    void* src = source;
    if (m_selfOverlap) m_selfOverlap(&src);
    // Flush runs release callbacks and other moves, so the source's index may have shifted or its
    // block may be gone; it is looked up again.
    Flush();
    index = BlockIndex(source);
    if (index >= m_blocks.Count()) return kRegistryNoSource;
    // With mayDefer false the release callback is called before MoveNow returns, even when a free
    // delay is set.
    MoveNow(index, dest, release, user, afterMove, false);
    return 1;
  }
  if (busy) {
    // The block stays registered at its old place while it waits. ProcessDeferred calls MoveBlock
    // again with the same arguments, so the checks are repeated then.
    if (!m_moves.PushBack(PendingMove{source, dest, size, user, release, afterMove})) return kRegistryNoMemory;
    return kRegistryQueued;
  }
  MoveNow(index, dest, release, user, afterMove, true);
  return 1;
}

int32_t Registry::MoveNow(int32_t index, uint8_t* dest, ReleaseFn release, void* user, AfterMoveFn afterMove,
                          bool mayDefer) {
  MemoryBlock block = m_blocks.At(index);
  uint8_t* source = block.start;
  size_t size = block.size;
  ptrdiff_t delta = dest - source;
  m_relocating = true;
  int32_t result = 1;

  // Linked objects inside the block are unlinked here and linked again at their new place.
  VectorAlloc<uint8_t*> relink;
  VectorAlloc<uint32_t> relinkSizes;
  if (block.object) {
    result = m_linker->Unlink(source);
  } else {
    for (void* img = m_linker->FirstImage(); img != nullptr && result == 1;) {
      void* next = m_linker->NextImage(img);
      uint8_t* a = static_cast<uint8_t*>(img);
      if (a >= source && a < source + size) {
        // The bytes from the image to the end of the block, which is the readable size Link is
        // given again at the new place.
        uint32_t bytes = static_cast<uint32_t>(source + size - a);
        relink.PushBack(a);
        relinkSizes.PushBack(bytes);
        result = m_linker->Unlink(img);
      }
      img = next;
    }
  }
  if (result != 1) {
    m_relocating = false;
    return result;
  }

  // Collect the tracked pointers into the block, then retarget them.
  TrackedPointer* collected = nullptr;
  uintptr_t s = reinterpret_cast<uintptr_t>(source);
  uintptr_t pages = size == 0 ? 0 : ((s & 0xFFF) + size - 1) / 4096 + 1;
  if (pages > 4096) pages = 4096;
  for (uintptr_t k = 0; k < pages; ++k) {
    TrackedPointer& head = Head(PageIndex(s + k * 4096));
    for (TrackedPointer* p = head.m_next; p != nullptr;) {
      TrackedPointer* next = p->m_next;
      uint8_t* t = static_cast<uint8_t*>(p->m_target);
      if (t >= source && t < source + size) {
        // Matches are first set aside on a private chain through m_next. Retargeting during the
        // walk could shift a pointer twice: when 0x3000 bytes move from 0x10000 to 0x11000, a
        // target of 0x10010 becomes 0x11010, which is still in the source range and in a bucket
        // yet to be visited.
        UnlinkPointer(p);
        p->m_next = collected;
        collected = p;
      }
      p = next;
    }
  }
  VectorAlloc<Retarget> records;
  for (TrackedPointer* p = collected; p != nullptr;) {
    TrackedPointer* next = p->m_next;
    p->m_next = nullptr;
    uint8_t* old = static_cast<uint8_t*>(p->m_target);
    p->SetTarget(old + delta);
    records.PushBack(Retarget{p, old, old + delta});
    p = next;
  }
  // Tracked pointers that live inside the moving block keep valid neighbours after the copy.
  auto inside = [&](TrackedPointer* p) {
    uint8_t* a = reinterpret_cast<uint8_t*>(p);
    return a >= source && a < source + size;
  };
  for (TrackedPointer& head : m_buckets)
    for (TrackedPointer* p = &head; p != nullptr;) {
      TrackedPointer* next = p->m_next;
      // The links are patched to addresses the nodes will have only after the copy, so no bucket
      // may be walked between here and MEM_move. Nodes inside the block are patched at their old
      // place and the copy carries the result along. With a delta of 0x8000 a node at 0x10040 is
      // named as 0x18040.
      if (p->m_next && inside(p->m_next)) p->m_next = reinterpret_cast<TrackedPointer*>(reinterpret_cast<uint8_t*>(p->m_next) + delta);
      if (p->m_prev && inside(p->m_prev)) p->m_prev = reinterpret_cast<TrackedPointer*>(reinterpret_cast<uint8_t*>(p->m_prev) + delta);
      p = next;
    }
  for (int32_t i = 0; i < records.Count(); ++i)
    if (inside(records.At(i).pointer))
      records.At(i).pointer = reinterpret_cast<TrackedPointer*>(reinterpret_cast<uint8_t*>(records.At(i).pointer) + delta);

  // A move that tolerates overlap is needed, since the destination may cover part of the source.
  MEM_move(dest, source, size);
  // afterMove runs before the owners are told, so moved callbacks find the block's contents as
  // afterMove left them.
  if (afterMove) afterMove(dest, source, size);
  for (int32_t i = 0; i < records.Count(); ++i) {
    const Retarget& r = records.At(i);
    MovedFn moved = PairOf(r.pointer->m_callbacks).moved;
    if (moved) moved(r.pointer->Owner(), source, dest, size, r.oldTarget, r.newTarget);
  }

  index = BlockIndex(source);
  // The old range leaves the list before the new one is added; otherwise AddBlock would report an
  // overlap when a block moves onto part of itself.
  if (index < m_blocks.Count()) m_blocks.Erase(index);
  if (mayDefer && m_freeDelay > 0 && m_deferred.PushBack(DeferredFree{source, size, m_freeDelay, release, user})) {
  } else {
    release(source, size, user);
  }

  if (block.object) {
    result = AddObject(dest, static_cast<uint32_t>(size));
  } else {
    result = AddBlock(dest, size);
    for (int32_t i = 0; i < relink.Count() && result == 1; ++i)
      result = m_linker->Link(relink.At(i) + delta, relinkSizes.At(i));
  }
  m_relocating = false;
  return result;
}

void Registry::ProcessDeferred() {
  for (int32_t i = 0; i < m_deferred.Count();) {
    DeferredFree& d = m_deferred.At(i);
    if (d.framesLeft > 0) {
      // A delay of 2 is counted down on two calls and the release happens on the third.
      --d.framesLeft;
      ++i;
      continue;
    }
    DeferredFree copy = d;
    // Erased before the callback, which may itself add or remove deferred entries; that is also
    // why a copy is used instead of the reference.
    m_deferred.Erase(i);
    if (copy.release) copy.release(copy.start, copy.size, copy.user);
  }
  int32_t n = m_moves.Count();
  // The count is taken beforehand because a move that is still blocked goes back to the end of the
  // queue; each waiting move is thus tried at most once per call. It must leave the queue before
  // the retry, or MoveBlock would report it as already moving.
  for (int32_t k = 0; k < n && m_moves.Count() > 0; ++k) {
    PendingMove m = m_moves.At(0);
    m_moves.Erase(0);
    MoveBlock(m.destination, m.source, m.release, m.user, m.afterMove);
  }
}

void Registry::Flush() {
  for (int32_t i = 0; i < m_deferred.Count(); ++i) m_deferred.At(i).framesLeft = 0;
  while (m_deferred.Count() > 0) ProcessDeferred();
  // Two blocks that each wait for the other's place keep queueing again, so the number of rounds
  // is limited. Finished moves may add new delayed frees, which are brought to zero and run in
  // each round.
  for (int guard = 0; m_moves.Count() > 0 && guard < 1000; ++guard) {
    ProcessDeferred();
    for (int32_t i = 0; i < m_deferred.Count(); ++i) m_deferred.At(i).framesLeft = 0;
    while (m_deferred.Count() > 0) ProcessDeferred();
  }
}

}  // namespace QvglCore

// Named memory heaps.
//
// Under AddressSanitizer the heaps poison every byte a caller must not touch: block headers, free
// space with its list links, trailers and padding. Only the heap records and the usable bytes of
// allocated blocks are open, so a read past a block (into the next header at the latest) or of a freed
// block is reported. The code here works inside the poisoned bytes and is built without the checks
// (ARENA_INTERNAL); its copies into trailers open them for the moment.
#include "platform/memory/mem.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "host/os/memory.h"
#include "platform/core/arena_check.h"

namespace {

MEM_HEAP* g_heaps[MEM_MAXHEAPS];
uint32_t g_defaultflags = 0;
MEM_HOOK g_beforeAlloc = nullptr;
MEM_HOOK g_afterAlloc = nullptr;
MEM_HOOK g_beforeFree = nullptr;
MEM_HOOK g_afterFree = nullptr;
int g_checkerror = 0;

// Bytes between the heap record and the first free block, and below the HIGH sentinel.
constexpr uintptr_t kGap = 48;
// Smallest leftover worth splitting off as a free block of its own.
constexpr intptr_t kMinSplit = 48;
// A shrinking resize gives back the tail only when it is larger than this.
constexpr intptr_t kResizeSplit = 768;
constexpr int32_t kListSentinelSize = 0x7fffffff;

ARENA_INTERNAL inline uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
ARENA_INTERNAL inline uintptr_t roundUp(uintptr_t v, uintptr_t a) { return (v + a - 1) & ~(a - 1); }
ARENA_INTERNAL inline uintptr_t roundDown(uintptr_t v, uintptr_t a) { return v & ~(a - 1); }
ARENA_INTERNAL inline bool isPow2(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

ARENA_INTERNAL inline MEM_BLOCKHDR* hdrAt(uintptr_t a) { return reinterpret_cast<MEM_BLOCKHDR*>(a); }
ARENA_INTERNAL inline MEM_BLOCKHDR* hdrOf(const void* payload) { return hdrAt(addr(payload) - MEM_HDRSIZE); }
ARENA_INTERNAL inline char* payloadOf(MEM_BLOCKHDR* h) { return reinterpret_cast<char*>(h) + MEM_HDRSIZE; }
ARENA_INTERNAL inline intptr_t extentOf(const MEM_BLOCKHDR* h) { return static_cast<intptr_t>(addr(h->next) - addr(h)); }
ARENA_INTERNAL inline MEM_FREEBLOCK* asFree(MEM_BLOCKHDR* h) { return reinterpret_cast<MEM_FREEBLOCK*>(h); }
ARENA_INTERNAL inline bool isFree(const MEM_BLOCKHDR* h) { return (h->flags & MEM_FLAG_FREE) != 0; }
ARENA_INTERNAL inline bool isSentinel(const MEM_BLOCKHDR* h) { return (h->flags & MEM_FLAG_SENTINEL) != 0; }

ARENA_INTERNAL inline int64_t neededFor(int64_t size, int32_t extra) {
  int64_t n = size + extra;
  return n < MEM_MINPAYLOAD ? MEM_MINPAYLOAD : n;
}

// What a caller may touch in a block of `size`: its size, and the 8 bytes a smaller request is
// promised. A trailer follows the size directly, so only a heap without one has that room to give.
constexpr int64_t kSmallUsable = 8;
ARENA_INTERNAL inline int64_t usableBytes(int32_t size, int32_t extra) {
  return size >= kSmallUsable || extra > 0 ? size : kSmallUsable;
}

// Opens a block's usable bytes and closes everything else from its payload to `end` (its trailer and
// padding, and whatever a shrink gave back).
ARENA_INTERNAL void markAllocated(MEM_BLOCKHDR* h, int32_t extra, uintptr_t end) {
  if (!kArenaChecked) return;
  char* p = payloadOf(h);
  ARENA_poison(p, end - addr(p));
  ARENA_unpoison(p, static_cast<size_t>(usableBytes(h->size, extra)));
}

// Copies into or out of poisoned bookkeeping (a trailer), opening it for the copy.
ARENA_INTERNAL void copyBookkeeping(void* to, const void* from, size_t n, void* bookkeeping) {
  ARENA_unpoison(bookkeeping, n);
  memcpy(to, from, n);
  ARENA_poison(bookkeeping, n);
}

// The bytes a heap poisons: from its LOW sentinel to the end of its HIGH sentinel's header.
ARENA_INTERNAL size_t heapSpan(const MEM_HEAP* heap) { return addr(heap->high) + MEM_HDRSIZE - addr(heap->low); }

class HeapLock {
 public:
  explicit HeapLock(MEM_HEAP* heap) : heap_(heap) {
    if (heap_->hasLock) MUTEX_lock(&heap_->lock);
  }
  ~HeapLock() {
    if (heap_->hasLock) MUTEX_unlock(&heap_->lock);
  }
  HeapLock(const HeapLock&) = delete;
  HeapLock& operator=(const HeapLock&) = delete;

 private:
  MEM_HEAP* heap_;
};

ARENA_INTERNAL MEM_HEAP* heapForQuery(int id) {
  if (id == 0) id = static_cast<int>(g_defaultflags & MEM_FLAG_HEAPMASK);
  return MEM_getheap(id);
}

ARENA_INTERNAL void unlinkFree(MEM_FREEBLOCK* b) {
  b->freePrev->freeNext = b->freeNext;
  b->freeNext->freePrev = b->freePrev;
  b->hdr.kind = MEM_KIND_OFFLIST;
  b->hdr.flags = static_cast<uint16_t>(b->hdr.flags & ~MEM_FLAG_FREE);
}

// Inserts a block into the address-ordered free list, walking from the nearer end.
ARENA_INTERNAL void insertFree(MEM_HEAP* heap, MEM_BLOCKHDR* h) {
  MEM_FREEBLOCK* s = &heap->freeList;
  MEM_FREEBLOCK* b = asFree(h);
  h->size = static_cast<int32_t>(extentOf(h));
  h->kind = MEM_KIND_FREE;
  h->flags = static_cast<uint16_t>(h->flags | MEM_FLAG_FREE);
  MEM_FREEBLOCK* first = s->freeNext;
  MEM_FREEBLOCK* last = s->freePrev;
  MEM_FREEBLOCK* after;  // the new block goes right after this one
  if (first == s) {
    after = s;
  } else if (addr(b) > addr(first) / 2 + addr(last) / 2) {
    after = last;
    while (after != s && addr(after) > addr(b)) after = after->freePrev;
  } else {
    MEM_FREEBLOCK* before = first;
    while (before != s && addr(before) < addr(b)) before = before->freeNext;
    after = before->freePrev;
  }
  b->freePrev = after;
  b->freeNext = after->freeNext;
  after->freeNext->freePrev = b;
  after->freeNext = b;
}

// Padding that puts the payload of free block b at the lowest (bottom-up) or highest (top-down)
// position where payload + alignOffset is a multiple of mask + 1. Returns false when it does not fit.
ARENA_INTERNAL bool placeIn(MEM_FREEBLOCK* b, int64_t needed, uintptr_t mask, int32_t alignOffset, bool top,
             uintptr_t* payload) {
  intptr_t ext = extentOf(&b->hdr);
  if (ext < MEM_HDRSIZE + needed) return false;
  uintptr_t p;
  if (top) {
    p = (addr(b) + ext - needed + alignOffset) & mask;
    if (static_cast<int64_t>(p) + MEM_HDRSIZE + needed > ext) return false;
    *payload = addr(b) + ext - needed - p;
  } else {
    uintptr_t start = addr(b) + MEM_HDRSIZE;
    p = (0 - (start + alignOffset)) & mask;
    if (static_cast<int64_t>(p) + MEM_HDRSIZE + needed > ext) return false;
    *payload = start + p;
  }
  return true;
}

// Splits the chosen free block around the new block and links everything. Called under the lock.
ARENA_INTERNAL MEM_BLOCKHDR* carve(MEM_HEAP* heap, MEM_FREEBLOCK* b, uintptr_t payload, int64_t needed, bool top) {
  MEM_BLOCKHDR* prev = b->hdr.prev;
  MEM_BLOCKHDR* next = b->hdr.next;
  uintptr_t blockStart = addr(b);
  uintptr_t blockEnd = addr(next);
  unlinkFree(b);
  MEM_BLOCKHDR* h = hdrAt(payload - MEM_HDRSIZE);
  uintptr_t a = static_cast<uintptr_t>(heap->align);
  // The leftover is split off only when at least kMinSplit bytes of it lie on the heap's grid.
  if (!top) {
    uintptr_t usedEnd = payload + needed;
    bool split = static_cast<intptr_t>(roundDown(blockEnd, a) - roundUp(usedEnd, a)) >= kMinSplit &&
                 roundDown(blockEnd, a) > roundUp(usedEnd, a);
    h->prev = prev;
    prev->next = h;
    if (split) {
      MEM_BLOCKHDR* rem = hdrAt(roundUp(usedEnd, 4));
      rem->kind = MEM_KIND_FREE;
      rem->flags = 0;
      rem->prev = h;
      rem->next = next;
      next->prev = rem;
      h->next = rem;
      insertFree(heap, rem);
    } else {
      h->next = next;
      next->prev = h;
    }
  } else {
    bool split = roundDown(addr(h), a) > roundUp(blockStart, a) &&
                 static_cast<intptr_t>(roundDown(addr(h), a) - roundUp(blockStart, a)) >= kMinSplit;
    h->next = next;
    next->prev = h;
    if (split) {
      MEM_BLOCKHDR* rem = &b->hdr;  // keeps the free block's start; prev link unchanged
      rem->flags = 0;
      rem->next = h;
      h->prev = rem;
      insertFree(heap, rem);
    } else {
      h->prev = prev;
      prev->next = h;
    }
  }
  return h;
}

ARENA_INTERNAL MEM_FREEBLOCK* findBlock(MEM_HEAP* heap, int64_t needed, uintptr_t mask, int32_t alignOffset, uint32_t flags,
                         uintptr_t* payload) {
  MEM_FREEBLOCK* s = &heap->freeList;
  bool top = (flags & MEM_FLAG_TOP) != 0;
  if (flags & MEM_FLAG_LARGEST) {
    // Largest extent wins; ties go to the first met. The alignment padding is not part of the
    // choice, so a chosen block that cannot hold the padded request is refused.
    MEM_FREEBLOCK* best = nullptr;
    intptr_t bestExt = 0;
    for (MEM_FREEBLOCK* b = top ? s->freePrev : s->freeNext; b != s; b = top ? b->freePrev : b->freeNext) {
      intptr_t ext = extentOf(&b->hdr);
      if (ext >= needed + MEM_HDRSIZE + 16 && ext > bestExt) {
        best = b;
        bestExt = ext;
      }
    }
    if (best && placeIn(best, needed, mask, alignOffset, top, payload)) return best;
    return nullptr;
  }
  for (MEM_FREEBLOCK* b = top ? s->freePrev : s->freeNext; b != s; b = top ? b->freePrev : b->freeNext) {
    if (placeIn(b, needed, mask, alignOffset, top, payload)) return b;
  }
  return nullptr;
}

// CRC-16/ARC (reflected polynomial 0xA001), continued from crc. Local until the platform's shared
// checksum routine exists; the dump is its only user here.
ARENA_INTERNAL uint16_t crc16(const void* data, size_t n, uint32_t crc) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  crc &= 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return static_cast<uint16_t>(crc);
}

// Where the first free block of a fresh heap begins: after the LOW sentinel, the heap record and a
// gap, with the payload on the second alignment.
ARENA_INTERNAL uintptr_t firstBlockAddr(uintptr_t low, int32_t extra, int32_t align2) {
  return roundUp(low + static_cast<uintptr_t>(extra) + MEM_HDRSIZE + sizeof(MEM_HEAP) + kGap,
                 static_cast<uintptr_t>(align2)) -
         MEM_HDRSIZE;
}
ARENA_INTERNAL uintptr_t firstBlockAddr(const MEM_HEAP* heap) { return firstBlockAddr(addr(heap->low), heap->extra, heap->align2); }

ARENA_INTERNAL bool inHeap(const MEM_HEAP* heap, const void* p) {
  return addr(p) > addr(heap->low) && addr(p) < addr(heap->high);
}

ARENA_INTERNAL bool guardRoom(const MEM_HEAP* heap) { return heap->extra >= 4; }
ARENA_INTERNAL bool tagRoom(const MEM_HEAP* heap) { return heap->extra >= static_cast<int32_t>(4 + sizeof(char*)); }

// Checks one block of the address chain; returns MEM_CHECK_OK or an error code (-1: failed, code unchanged).
ARENA_INTERNAL int checkBlock(MEM_HEAP* heap, MEM_BLOCKHDR* b) {
  MEM_FREEBLOCK* s = &heap->freeList;
  switch (b->kind) {
    case MEM_KIND_SENTINEL:
      if (!isSentinel(b)) return MEM_CHECK_SENTINEL;
      break;
    case MEM_KIND_FREE: {
      if (!isFree(b)) return -1;
      MEM_FREEBLOCK* f = asFree(b);
      MEM_FREEBLOCK* fn = f->freeNext;
      MEM_FREEBLOCK* fp = f->freePrev;
      for (MEM_FREEBLOCK* n : {fn, fp}) {
        if (n != s && !inHeap(heap, n)) return MEM_CHECK_FREENEIGHBOUR;
        if (n->hdr.kind != MEM_KIND_FREE && n->hdr.kind != MEM_KIND_SENTINEL) return MEM_CHECK_FREENEIGHBOUR;
      }
      if (fn->freePrev != f || fp->freeNext != f) return MEM_CHECK_LINKS;
      break;
    }
    case MEM_KIND_ALLOCATED:
      if ((b->flags & MEM_FLAG_GUARD) && guardRoom(heap)) {
        if (b->size < 0 || !b->next || addr(payloadOf(b)) + b->size + 4 > addr(b->next)) return MEM_CHECK_GUARD;
        const unsigned char* g = reinterpret_cast<const unsigned char*>(payloadOf(b) + b->size);
        if ((uint32_t(g[0]) << 24 | uint32_t(g[1]) << 16 | uint32_t(g[2]) << 8 | g[3]) != MEM_GUARDWORD)
          return MEM_CHECK_GUARD;
      }
      break;
    default:
      return MEM_CHECK_KIND;
  }
  if (b->next && b->next->prev != b) return MEM_CHECK_LINKS;
  if (b->prev && b->prev->next != b) return MEM_CHECK_LINKS;
  return MEM_CHECK_OK;
}

ARENA_INTERNAL int checkHeap(MEM_HEAP* heap) {
  HeapLock lock(heap);
  MEM_FREEBLOCK* s = &heap->freeList;
  int64_t freeCount = 0;
  MEM_BLOCKHDR* b = heap->low;
  for (;;) {
    int code = checkBlock(heap, b);
    if (code) return code;
    if (b->kind == MEM_KIND_FREE) ++freeCount;
    if (b == heap->high) break;
    MEM_BLOCKHDR* n = b->next;
    // The chain runs upwards and stays inside the heap; anything else is a broken link.
    if (!n || addr(n) <= addr(b) || addr(n) > addr(heap->high)) return MEM_CHECK_LINKS;
    b = n;
  }
  if (b->next != nullptr) return MEM_CHECK_LINKS;
  // Forward and backward over the free list; both must come back to the embedded sentinel.
  for (int dir = 0; dir < 2; ++dir) {
    MEM_FREEBLOCK* f = dir == 0 ? s->freeNext : s->freePrev;
    int64_t steps = 0;
    while (f != s) {
      if (!inHeap(heap, f) || f->hdr.kind != MEM_KIND_FREE || ++steps > freeCount) return MEM_CHECK_FREELIST;
      f = dir == 0 ? f->freeNext : f->freePrev;
    }
    if (steps != freeCount) return MEM_CHECK_FREELIST;  // a free block that the list does not reach
  }
  return MEM_CHECK_OK;
}

void alertPrinter(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PRINT_vprintf(PRINT_CH_ALERT, format, args);
  va_end(args);
}

const char kDashes[] =
    "--------------------------------------------------------------------------------------\n";

}  // namespace

MEM_OUTOFMEMORYHOOK MEM_outofmemoryhook = nullptr;

// ---------------------------------------------------------------------------------------------------
// Allocation and release

ARENA_INTERNAL void* MEM_allocalign(const char* name, int32_t size, int32_t align, int32_t alignOffset, uint32_t flags) {
  if (size < 0 || (align != 0 && !isPow2(align)) || alignOffset < 0 || alignOffset > size) return nullptr;
  if (flags == 0) flags = g_defaultflags;
  MEM_HEAP* heap = g_heaps[flags & MEM_FLAG_HEAPMASK];
  if (!heap) return nullptr;

  MEM_HOOKINFO info = {name, nullptr, 0, align, alignOffset, flags, nullptr, size};
  if (g_beforeAlloc) g_beforeAlloc(&info);

  uintptr_t mask;
  if (align)
    mask = static_cast<uintptr_t>(align) - 1;
  else
    mask = static_cast<uintptr_t>((flags & MEM_FLAG_ALIGN2) ? heap->align2 : heap->align) - 1;
  if (mask < 3) mask = 3;
  if ((flags & MEM_FLAG_TOP) && mask < static_cast<uintptr_t>(heap->align) - 1)
    mask = static_cast<uintptr_t>(heap->align) - 1;
  int64_t needed = neededFor(size, heap->extra);
  bool top = (flags & MEM_FLAG_TOP) != 0;

  MEM_BLOCKHDR* h = nullptr;
  // The block's extent is read under the lock: a neighbour carved by another thread moves h->next.
  int32_t extent = 0;
  for (;;) {
    if (heap->hasLock) MUTEX_lock(&heap->lock);
    uintptr_t payload = 0;
    MEM_FREEBLOCK* b = findBlock(heap, needed, mask, alignOffset, flags, &payload);
    if (b) {
      h = carve(heap, b, payload, needed, top);
      h->kind = MEM_KIND_ALLOCATED;
      h->flags = static_cast<uint16_t>(flags);
      h->size = size;
      char* trailer = payloadOf(h) + size;
      markAllocated(h, heap->extra, addr(h->next));
      if ((flags & MEM_FLAG_GUARD) && guardRoom(heap)) copyBookkeeping(trailer, "BEND", 4, trailer);
      if ((flags & MEM_FLAG_TAG) && tagRoom(heap)) {
        const char* none = nullptr;
        copyBookkeeping(trailer + 4, &none, sizeof none, trailer + 4);
      }
      extent = static_cast<int32_t>(extentOf(h));
      if (heap->hasLock) MUTEX_unlock(&heap->lock);
      break;
    }
    int retry = MEM_outofmemoryhook ? MEM_outofmemoryhook(name, size, flags) : 0;
    if (heap->hasLock) MUTEX_unlock(&heap->lock);
    if (retry != 1) break;
  }

  if (g_afterAlloc) {
    if (h) {
      info.header = h;
      info.extent = extent;
      info.pointer = payloadOf(h);
    }
    g_afterAlloc(&info);
  }
  return h ? payloadOf(h) : nullptr;
}

void* MEM_alloc(const char* name, int32_t size, uint32_t flags) { return MEM_allocalign(name, size, 0, 0, flags); }

void* MEM_allocdefault(int32_t size) { return MEM_allocalign(nullptr, size, 0, 0, 0); }

ARENA_INTERNAL bool MEM_free(void* pointer) {
  if (!pointer) return true;
  MEM_BLOCKHDR* h = hdrOf(pointer);
  MEM_HEAP* heap = g_heaps[h->flags & MEM_FLAG_HEAPMASK];
  if (!heap) return false;
  HeapLock lock(heap);

  MEM_HOOKINFO info = {nullptr, h, static_cast<int32_t>(extentOf(h)), 0, 0, h->flags, pointer, h->size};
  bool hooked = g_beforeFree != nullptr;
  if (hooked) g_beforeFree(&info);
  ARENA_poison(pointer, addr(h->next) - addr(pointer));

  MEM_BLOCKHDR* blk = h;
  MEM_BLOCKHDR* prev = h->prev;
  if (prev->kind == MEM_KIND_FREE && isFree(prev)) {
    unlinkFree(asFree(prev));
    prev->next = h->next;
    h->next->prev = prev;
    h->kind = MEM_KIND_OFFLIST;
    blk = prev;
  }
  MEM_BLOCKHDR* next = blk->next;
  if (next->kind == MEM_KIND_FREE && isFree(next)) {
    unlinkFree(asFree(next));
    blk->next = next->next;
    next->next->prev = blk;
  }
  // Alignment slack behind an allocated block goes back to the free space. Slack behind the LOW
  // sentinel goes back as far as the heap's first free block began, or it would be lost for good.
  MEM_BLOCKHDR* before = blk->prev;
  uintptr_t used = 0;
  if (before == heap->low)
    used = firstBlockAddr(heap);
  else if (!isFree(before) && !isSentinel(before))
    used = addr(before) + roundUp(MEM_HDRSIZE + neededFor(before->size, heap->extra), 4);
  if (used) {
    if (used < addr(blk)) {
      MEM_BLOCKHDR copy = *blk;
      MEM_BLOCKHDR* moved = hdrAt(used);
      *moved = copy;
      before->next = moved;
      moved->next->prev = moved;
      blk = moved;
    }
  }
  insertFree(heap, blk);

  if (g_afterFree) {
    if (!hooked) info = {nullptr, nullptr, 0, 0, 0, 0, pointer, 0};
    g_afterFree(&info);
  }
  return true;
}

ARENA_INTERNAL void* MEM_resize(void* pointer, int32_t newSize) {
  if (!pointer) return nullptr;
  MEM_BLOCKHDR* h = hdrOf(pointer);
  MEM_HEAP* heap = g_heaps[h->flags & MEM_FLAG_HEAPMASK];
  if (!heap || newSize < -1) return pointer;
  HeapLock lock(heap);

  MEM_BLOCKHDR* next = h->next;
  if (next->kind == MEM_KIND_FREE && isFree(next)) {
    unlinkFree(asFree(next));
    h->next = next->next;
    next->next->prev = h;
  }
  // Payload and trailer move within the block's whole room; what is left open afterwards is settled
  // once the block has its new size and any tail has gone back.
  const uintptr_t room = addr(h->next);
  ARENA_unpoison(pointer, room - addr(pointer));
  int64_t avail = extentOf(h) - MEM_HDRSIZE;
  int64_t n;
  int32_t stored;
  if (newSize == -1) {
    // All the room there is, whatever the heap's size.
    n = avail - heap->extra;
    stored = static_cast<int32_t>(n);
  } else {
    n = newSize < MEM_MINPAYLOAD ? MEM_MINPAYLOAD : newSize;
    if (n + heap->extra > avail) {
      n = avail - heap->extra;
      stored = static_cast<int32_t>(n);
    } else {
      stored = newSize;
    }
  }
  char* p = static_cast<char*>(pointer);
  if (heap->extra > 0) memmove(p + stored, p + h->size, static_cast<size_t>(heap->extra));
  h->size = stored;

  uintptr_t end = roundUp(addr(p) + n + heap->extra, static_cast<uintptr_t>(heap->align));
  if (end < addr(h->next)) {
    intptr_t tail = static_cast<intptr_t>(roundDown(addr(h->next) - end, 16));
    if (tail > kResizeSplit) {
      MEM_BLOCKHDR* f = hdrAt(end);
      f->kind = MEM_KIND_FREE;
      f->flags = 0;
      f->next = h->next;
      f->prev = h;
      h->next->prev = f;
      h->next = f;
      insertFree(heap, f);
    }
  }
  markAllocated(h, heap->extra, room);
  return pointer;
}

ARENA_INTERNAL bool MEM_freeall(int id) {
  MEM_HEAP* heap = MEM_getheap(id);
  if (!heap) return true;
  HeapLock lock(heap);
  MEM_BLOCKHDR* b = heap->low->next;
  while (b && b != heap->high) {
    if (b->kind != MEM_KIND_ALLOCATED) {
      b = b->next;
      continue;
    }
    MEM_BLOCKHDR* before = b->prev;
    bool beforeFree = isFree(before);
    if (!MEM_free(payloadOf(b))) return false;
    MEM_BLOCKHDR* holder = beforeFree ? before : before->next;
    b = holder->next;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Heaps

int32_t MEM_init(int32_t size) {
  SYS_atexit(MEM_exit);
  // A second start would lay a new heap 0 over the slot and orphan every live block of the first one
  // (and its system memory): the default heap is made once and stays until the exit callback.
  if (g_heaps[0]) return 0;
  if (size <= 0) return 0;
  void* memory = malloc(static_cast<size_t>(size));
  if (!memory) return 0;
  int32_t capacity = MEM_createheap(0, "RAM", memory, size, 16, 128, 0, false, false, true);
  if (capacity == 0) {
    free(memory);
    return 0;
  }
  g_heaps[0]->ownMemory = memory;
  return capacity;
}

int32_t MEM_initdefault() { return MEM_init(64 * 1024 * 1024); }

ARENA_INTERNAL int32_t MEM_createheap(uint32_t idAndFlags, const char* name, void* base, int32_t size, int32_t align,
                       int32_t align2, int32_t extra, bool guardOption, bool option1000, bool withLock) {
  // A range that cannot hold the layout, or alignments that are no powers of two, are refused: the
  // layout would otherwise be written outside the caller's memory.
  if (!base || size <= 0 || !isPow2(align) || !isPow2(align2) || extra < 0 || extra > 0x10000) return 0;
  if (align < 4) align = 4;
  if (align2 < 4) align2 = 4;
  uintptr_t start = roundUp(addr(base), alignof(MEM_HEAP));
  uintptr_t limit = addr(base) + static_cast<uintptr_t>(size);
  if (start >= limit) return 0;
  uintptr_t firstAddr = firstBlockAddr(start, extra, align2);
  if (limit - start < static_cast<uintptr_t>(extra) + kGap) return 0;
  uintptr_t highAddr = roundDown(limit - static_cast<uintptr_t>(extra) - kGap, 4);
  if (highAddr < firstAddr || highAddr - firstAddr < static_cast<uintptr_t>(kMinSplit)) return 0;
  // The memory may have held a heap before, with its marks still on it.
  ARENA_unpoison(reinterpret_cast<void*>(start), limit - start);

  int id = static_cast<int>(idAndFlags & MEM_FLAG_HEAPMASK);
  MEM_BLOCKHDR* low = hdrAt(start);
  MEM_HEAP* heap = reinterpret_cast<MEM_HEAP*>(payloadOf(low));
  MEM_BLOCKHDR* first = hdrAt(firstAddr);
  MEM_BLOCKHDR* high = hdrAt(highAddr);

  memset(static_cast<void*>(heap), 0, sizeof *heap);
  if (name) {
    for (size_t i = 0; i < sizeof heap->name && name[i]; ++i) heap->name[i] = name[i];
  }
  heap->flags = static_cast<uint32_t>(id) | (guardOption ? MEM_FLAG_GUARD : 0) | (option1000 ? MEM_FLAG_OPTION : 0);
  heap->low = low;
  heap->high = high;
  heap->freeList.hdr.kind = MEM_KIND_SENTINEL;
  heap->freeList.hdr.flags = static_cast<uint16_t>(heap->flags | MEM_FLAG_SENTINEL);
  heap->freeList.hdr.size = kListSentinelSize;
  heap->freeList.freeNext = &heap->freeList;
  heap->freeList.freePrev = &heap->freeList;
  heap->align = align;
  heap->align2 = align2;
  heap->extra = extra;
  heap->hasLock = withLock ? 1 : 0;

  low->kind = MEM_KIND_SENTINEL;
  low->flags = static_cast<uint16_t>(heap->flags | MEM_FLAG_SENTINEL);
  low->size = static_cast<int32_t>(sizeof(MEM_HEAP));
  low->prev = nullptr;
  low->next = first;

  first->kind = MEM_KIND_FREE;
  first->flags = 0;
  first->prev = low;
  first->next = high;

  high->kind = MEM_KIND_SENTINEL;
  high->flags = static_cast<uint16_t>(heap->flags | MEM_FLAG_SENTINEL | MEM_FLAG_TOP);
  high->size = 0;
  high->prev = first;
  high->next = nullptr;

  insertFree(heap, first);
  if (withLock) MUTEX_init(&heap->lock);
  ARENA_poison(low, heapSpan(heap));
  ARENA_unpoison(heap, sizeof *heap);
  g_heaps[id] = heap;
  return static_cast<int32_t>(extentOf(first));
}

ARENA_INTERNAL bool MEM_destroyheap(int id) {
  MEM_HEAP* heap = MEM_getheap(id);
  if (!heap) return false;
  if (heap->hasLock) MUTEX_destroy(&heap->lock);
  // The memory goes back to its owner open.
  MEM_BLOCKHDR* low = heap->low;
  size_t span = heapSpan(heap);
  memset(static_cast<void*>(heap), 0, sizeof *heap);
  ARENA_unpoison(low, span);
  g_heaps[id] = nullptr;
  return true;
}

int MEM_findfreeheap() {
  for (int i = 2; i < MEM_MAXHEAPS; ++i)
    if (!g_heaps[i]) return i;
  return MEM_MAXHEAPS;
}

MEM_HEAP* MEM_getheap(int id) {
  if (id < 0 || id >= MEM_MAXHEAPS) return nullptr;
  return g_heaps[id];
}

void MEM_clearheaptable() {
  for (MEM_HEAP*& h : g_heaps) h = nullptr;
}

ARENA_INTERNAL void MEM_exit() {
  for (int i = 1; i < MEM_MAXHEAPS; ++i)
    for (int j = 0; j < i; ++j)
      if (g_heaps[i] && g_heaps[i] == g_heaps[j]) g_heaps[i] = nullptr;
  for (int i = MEM_MAXHEAPS - 1; i >= 0; --i) {
    if (!g_heaps[i]) continue;
    // The record lies inside the memory it names, and destroying clears it: read it first.
    void* own = g_heaps[i]->ownMemory;
    MEM_destroyheap(i);
    free(own);
    g_heaps[i] = nullptr;
  }
}

void MEM_setdefaultflags(uint32_t flags) { g_defaultflags = flags; }
uint32_t MEM_getdefaultflags() { return g_defaultflags; }

// ---------------------------------------------------------------------------------------------------
// Queries

ARENA_INTERNAL int32_t MEM_largestfree(int id) {
  MEM_HEAP* heap = heapForQuery(id);
  if (!heap) return 0;
  HeapLock lock(heap);
  intptr_t best = 0;
  for (MEM_FREEBLOCK* b = heap->freeList.freeNext; b != &heap->freeList; b = b->freeNext)
    if (extentOf(&b->hdr) > best) best = extentOf(&b->hdr);
  return static_cast<int32_t>(best);
}

ARENA_INTERNAL int32_t MEM_totalfree(int id) {
  MEM_HEAP* heap = heapForQuery(id);
  if (!heap) return 0;
  HeapLock lock(heap);
  int64_t total = 0;
  for (MEM_FREEBLOCK* b = heap->freeList.freeNext; b != &heap->freeList; b = b->freeNext)
    total += extentOf(&b->hdr) - MEM_HDRSIZE;
  return static_cast<int32_t>(total);
}

ARENA_INTERNAL MEM_BLOCKHDR* MEM_header(const void* pointer) { return pointer ? hdrOf(pointer) : nullptr; }
ARENA_INTERNAL int32_t MEM_size(const void* pointer) { return hdrOf(pointer)->size; }
ARENA_INTERNAL uint32_t MEM_flags(const void* pointer) { return hdrOf(pointer)->flags; }
ARENA_INTERNAL void* MEM_trailer(void* pointer) { return static_cast<char*>(pointer) + hdrOf(pointer)->size; }

// The tag pointer follows the trailer's first word; it is kept only where the heap's trailer has room
// for it, so a block of a heap without such a trailer never reads or writes past its own bytes.
ARENA_INTERNAL const char* MEM_gettag(const void* pointer) {
  MEM_BLOCKHDR* h = hdrOf(pointer);
  MEM_HEAP* heap = g_heaps[h->flags & MEM_FLAG_HEAPMASK];
  if (!(h->flags & MEM_FLAG_TAG) || !heap || !tagRoom(heap)) return nullptr;
  const char* tag;
  char* at = static_cast<char*>(const_cast<void*>(pointer)) + h->size + 4;
  copyBookkeeping(&tag, at, sizeof tag, at);
  return tag;
}

ARENA_INTERNAL bool MEM_settag(void* pointer, const char* tag) {
  MEM_BLOCKHDR* h = hdrOf(pointer);
  MEM_HEAP* heap = g_heaps[h->flags & MEM_FLAG_HEAPMASK];
  if (!(h->flags & MEM_FLAG_TAG) || !heap || !tagRoom(heap)) return false;
  char* at = static_cast<char*>(pointer) + h->size + 4;
  copyBookkeeping(at, &tag, sizeof tag, at);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Debugging

void MEM_sethooks(MEM_HOOK beforeAlloc, MEM_HOOK afterAlloc, MEM_HOOK beforeFree, MEM_HOOK afterFree) {
  g_beforeAlloc = beforeAlloc;
  g_afterAlloc = afterAlloc;
  g_beforeFree = beforeFree;
  g_afterFree = afterFree;
}

ARENA_INTERNAL bool MEM_checkheaps() {
  for (int i = 0; i < MEM_MAXHEAPS; ++i) {
    MEM_HEAP* heap = g_heaps[i];
    if (!heap) continue;
    int code = checkHeap(heap);
    if (code) {
      if (code > 0) g_checkerror = code;
      PRINT_printf(PRINT_CH_MEMORY, "MEM_checkheaps - heap %d damaged (code %d)\n", i, g_checkerror);
      return false;
    }
  }
  return true;
}

int MEM_checkerror() { return g_checkerror; }

ARENA_INTERNAL void MEM_dump(int id, const char* lineFormat, MEM_PRINTFN print) {
  print("Name                                Address        Size      Actual Type  CRC Sentinel\n");
  print("%s", kDashes);
  MEM_HEAP* heap = heapForQuery(id);
  if (!heap) {
    print("Not initialized\n");
    return;
  }
  HeapLock lock(heap);
  int64_t freeTotal = 0;
  for (MEM_BLOCKHDR* b = heap->low; b; b = b->next) {
    unsigned long actual = b->next ? static_cast<unsigned long>(extentOf(b)) : 0;
    const char* ok = checkBlock(heap, b) == 0 ? "ok" : "BAD";
    unsigned crc = 0;
    if (isFree(b) && !isSentinel(b)) {
      intptr_t ext = extentOf(b);
      if (ext > MEM_HDRSIZE + MEM_MINPAYLOAD)
        crc = crc16(payloadOf(b) + MEM_MINPAYLOAD, static_cast<size_t>(ext - MEM_HDRSIZE - MEM_MINPAYLOAD), 0xFBEA);
      print(lineFormat, "   SPACE ", static_cast<unsigned long>(addr(payloadOf(b))), static_cast<unsigned long>(ext),
            actual, static_cast<unsigned>(b->flags), crc, ok, "");
      freeTotal += ext;
    } else {
      if (b->size > 0 && !isSentinel(b)) crc = crc16(payloadOf(b), static_cast<size_t>(b->size), 0xFBEA);
      const char* tag = isSentinel(b) ? nullptr : MEM_gettag(payloadOf(b));
      print(lineFormat, "", static_cast<unsigned long>(addr(payloadOf(b))),
            static_cast<unsigned long>(static_cast<uint32_t>(b->size)), actual, static_cast<unsigned>(b->flags), crc,
            ok, tag ? tag : "");
    }
    print("\n");
  }
  print("\nTOTAL FREE MEMORY: %ld ($%08lx)\n", static_cast<long>(freeTotal), static_cast<unsigned long>(freeTotal));
  print("%s", kDashes);
}

void MEM_dumpheap(int id) { MEM_dump(id, "%-34.34s %08lx %11lu %11lu %04x %04x %3s %s", alertPrinter); }

void MEM_dumpdefault() { MEM_dumpheap(0); }

bool MEM_validptr(const void* pointer, size_t length, bool writable) {
  return host::memory_accessible(pointer, length, writable);
}

uint32_t MEM_readbe(const void* bytes, int count) {
  if (!bytes || count < 1 || count > 4) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) v = (v << 8) | p[i];
  return v;
}

// The library's allocator over the caller's heap, its random generator and the processor test.
//
// The heap keeps a small control record at its start and a table of live blocks at its end that grows
// downward; blocks are placed first-fit by address between them. Everything is kept as offsets, so the
// layout is the same on every build (a build with AddressSanitizer adds a red zone behind each block).
#include <cstring>

#include "audio/lib/snd_internal.h"
#include "host/os/cpu.h"

namespace {

struct HeapControl {
  uint32_t dataStart;  // offset of the first block from the heap's start
  uint32_t tableTop;   // offset of the last 8 bytes of the heap: table entry 0
  uint32_t size;
  int32_t limit;       // bytes blocks may occupy, measured from dataStart
  int32_t lowWater;
  int32_t blockCount;  // minus the number of blocks
};

struct HeapEntry {
  uint32_t offset;
  uint32_t size;
};

uint8_t* g_heap = nullptr;

ARENA_INTERNAL HeapControl* control() { return reinterpret_cast<HeapControl*>(g_heap); }
ARENA_INTERNAL HeapEntry* entry(int k) {
  return reinterpret_cast<HeapEntry*>(g_heap + control()->tableTop - 8u * static_cast<uint32_t>(k));
}

// The caller's memory goes back as it came: nothing of it poisoned.
ARENA_INTERNAL void release() {
  if (g_heap) ARENA_unpoison(g_heap, control()->size);
  g_heap = nullptr;
}

uint32_t g_rand[6];

}  // namespace

ARENA_INTERNAL bool snd::heapinit(void* heap, uint32_t size) {
  release();
  if (!heap || size < 128) return false;
  uint8_t* base = static_cast<uint8_t*>(heap);
  uintptr_t addr = reinterpret_cast<uintptr_t>(base);
  uintptr_t start = (addr + sizeof(HeapControl) + 15) & ~uintptr_t(15);
  uint32_t startOff = static_cast<uint32_t>(start - addr);
  if (reinterpret_cast<uintptr_t>(base) % alignof(HeapControl) != 0) return false;
  g_heap = base;
  HeapControl* c = control();
  c->dataStart = startOff;
  c->tableTop = (size - 8) & ~uint32_t(3);
  c->size = size;
  // Blocks end at least 15 bytes before the heap's end; every table entry takes 8 more from there.
  c->limit = static_cast<int32_t>(size - 15 - startOff);
  c->lowWater = static_cast<int32_t>(size - 15);
  c->blockCount = 0;
  ARENA_poison(base, size);
  return true;
}

void snd::heapforget() { release(); }

ARENA_INTERNAL int snd::heappeak() {
  if (!g_heap) return 0;
  HeapControl* c = control();
  return static_cast<int>((static_cast<int64_t>(c->size) - c->lowWater) * 100 / c->size);
}

ARENA_INTERNAL void* SND_alloc(uint32_t bytes) {
  if (!g_heap || bytes > 0x7FFFFFF0u - snd::kHeapRedZone) return nullptr;
  HeapControl* c = control();
  uint32_t need = (bytes + 15) & ~uint32_t(15);
  if (need == 0) need = 16;  // a zero-byte block would share its offset with its neighbour
  need += snd::kHeapRedZone;
  int count = -c->blockCount;
  int64_t limit = c->limit;
  // The new entry takes 8 bytes of the room blocks may use.
  int insertAt = -1;
  uint32_t offset = 0;
  uint32_t gapStart = 0;
  for (int k = 0; k < count; ++k) {
    HeapEntry* e = entry(k);
    int64_t gapEnd = e->offset < limit ? e->offset : limit;
    if (gapEnd - gapStart >= need) {
      insertAt = k;
      offset = gapStart;
      break;
    }
    gapStart = e->offset + e->size;
  }
  if (insertAt < 0) {
    if (limit - gapStart < static_cast<int64_t>(need)) return nullptr;
    insertAt = count;
    offset = gapStart;
  }
  // Move the higher entries one slot on (downward in memory) and insert.
  for (int k = count; k > insertAt; --k) *entry(k) = *entry(k - 1);
  entry(insertAt)->offset = offset;
  entry(insertAt)->size = need;
  c->blockCount -= 1;
  c->limit -= 8;
  int32_t free = c->limit - static_cast<int32_t>(offset + need);
  if (free < c->lowWater) c->lowWater = free;
  uint8_t* block = g_heap + c->dataStart + offset;
  ARENA_unpoison(block, bytes);
  return block;
}

ARENA_INTERNAL void SND_free(void* block) {
  if (!g_heap || !block) return;
  HeapControl* c = control();
  uint8_t* p = static_cast<uint8_t*>(block);
  uint8_t* data = g_heap + c->dataStart;
  if (p < data || p >= g_heap + c->size) return;
  uint32_t offset = static_cast<uint32_t>(p - data);
  int count = -c->blockCount;
  for (int k = 0; k < count; ++k) {
    if (entry(k)->offset != offset) continue;
    ARENA_poison(p, entry(k)->size);
    for (int j = k; j < count - 1; ++j) *entry(j) = *entry(j + 1);
    c->blockCount += 1;
    c->limit += 8;
    return;
  }
}

int SND_heapusage() {
  if (!snd::state().started) return SND_ERR_NOTSTARTED;
  return snd::heappeak();
}

void SND_seedrandom(int32_t seed) {
  static const uint32_t kBase[6] = {0xf22d0e56u, 0x883126e9u, 0xc624dd2fu,
                                    0x0702c49cu, 0x9e353f7du, 0x6fdf3b64u};
  for (int i = 0; i < 6; ++i) g_rand[i] = static_cast<uint32_t>(seed) + kBase[i];
}

uint32_t SND_random() {
  uint32_t* w = g_rand;
  uint32_t old = w[4];
  w[4] += w[5];
  uint32_t carry = w[4] < old;
  // Each word takes the one below it plus the carry out of that sum.
  for (int i = 3; i >= 0; --i) {
    uint64_t sum = uint64_t(w[i]) + w[i + 1] + carry;
    carry = static_cast<uint32_t>(sum >> 32);
    w[i] = static_cast<uint32_t>(sum);
  }
  if (++w[5] == 0) {
    for (int i = 4; i >= 0; --i)
      if (++w[i] != 0) break;
  }
  return w[0];
}

int SND_cpufeatures() {
  if (!host::cpuid_available()) return 1;
  int features = 1;
  uint32_t r[4];
  host::cpuid(1, r);
  if (r[3] & (1u << 25)) features |= 2;
  host::cpuid(0x80000000u, r);
  if (r[0] >= 0x80000001u) {
    host::cpuid(0x80000001u, r);
    if (r[3] & (1u << 31)) features |= 4;
  }
  return features;
}

// Named memory heaps: up to 64 heaps, each laid over a fixed range of memory, with tagged blocks,
// per-call alignment, top-of-heap placement and consistency checks.
//
// Every block has a header directly in front of its payload; all blocks of a heap form one
// address-ordered chain bounded by a LOW and a HIGH sentinel, and the free blocks form a second,
// address-ordered circular list that runs through a pseudo block embedded in the heap record.
//
// These heaps are real in every build. (Under the sanitizers the program's global operator new may be
// routed to the system allocator so that the sanitizers see those allocations; the heaps themselves,
// and every caller of MEM_alloc, still use the code here.) Built with AddressSanitizer, a heap marks
// everything but its record and the usable bytes of its allocated blocks as poisoned, so a caller's
// read of a header, free space, a trailer or a freed block is reported; the headers, links and
// trailers are then read only through the MEM_ functions. A heap given back with MEM_destroyheap (or
// MEM_exit) leaves its memory open again; one only forgotten by MEM_clearheaptable keeps its marks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/sys.h"

constexpr int MEM_MAXHEAPS = 64;

// Block kinds.
constexpr uint16_t MEM_KIND_ALLOCATED = 0x424D;  // 'MB'
constexpr uint16_t MEM_KIND_FREE = 0x4246;       // 'FB'
constexpr uint16_t MEM_KIND_SENTINEL = 0x4253;   // 'SB'
constexpr uint16_t MEM_KIND_OFFLIST = 0x424F;    // 'OB': taken off the free list or swallowed by a merge

// Flag bits of an allocation flags word and of a block header.
constexpr uint32_t MEM_FLAG_HEAPMASK = 0x003F;
constexpr uint32_t MEM_FLAG_TOP = 0x0100;       // place at the high end of the heap
constexpr uint32_t MEM_FLAG_LARGEST = 0x0200;   // take the largest free block
constexpr uint32_t MEM_FLAG_ALIGN2 = 0x0400;    // default to the heap's second alignment
constexpr uint32_t MEM_FLAG_TAG = 0x0800;       // trailer holds a tag pointer after its first word
constexpr uint32_t MEM_FLAG_OPTION = 0x1000;    // heap-creation option, stored only
constexpr uint32_t MEM_FLAG_GUARD = 0x2000;     // trailer begins with the guard word "BEND"
constexpr uint32_t MEM_FLAG_FREE = 0x4000;
constexpr uint32_t MEM_FLAG_SENTINEL = 0x8000;

constexpr uint32_t MEM_GUARDWORD = 0x42454E44;  // "BEND" read big-endian

// Block header. It holds pointers, so on this platform it is wider than the design's 16 bytes; it is
// packed so that a payload aligned only to 4 bytes (or placed by an alignment offset) still has a
// valid header in front of it.
struct __attribute__((packed)) MEM_BLOCKHDR {
  uint16_t kind;
  uint16_t flags;
  int32_t size;  // allocated: requested size; free: whole extent; LOW sentinel: sizeof(MEM_HEAP)
  MEM_BLOCKHDR* next;  // address order
  MEM_BLOCKHDR* prev;
};

// A free block: the two list links live in the first bytes of its payload.
struct __attribute__((packed)) MEM_FREEBLOCK {
  MEM_BLOCKHDR hdr;
  MEM_FREEBLOCK* freeNext;
  MEM_FREEBLOCK* freePrev;
};

constexpr int MEM_HDRSIZE = static_cast<int>(sizeof(MEM_BLOCKHDR));
// Smallest payload: a freed block must hold the two free-list links.
constexpr int MEM_MINPAYLOAD = static_cast<int>(2 * sizeof(void*));

// Heap record; stored as the payload of the heap's LOW sentinel.
struct MEM_HEAP {
  char name[8];  // first characters of the name, not necessarily terminated
  MEM_BLOCKHDR* low;
  MEM_BLOCKHDR* high;
  MEM_FREEBLOCK freeList;  // kind 'SB', size 0x7fffffff; freeNext/freePrev are first/last free blocks
  int32_t align;
  int32_t align2;
  int32_t extra;   // trailer bytes after every payload
  uint32_t flags;  // heap id with the creation options
  uint8_t hasLock;
  MUTEX lock;
  void* ownMemory;  // system block the heap lies in (heap 0 only)
};

// Record handed to the debug hooks; fields without a value yet are 0.
struct MEM_HOOKINFO {
  const char* name;
  MEM_BLOCKHDR* header;
  int32_t extent;
  int32_t align;
  int32_t alignOffset;
  uint32_t flags;
  void* pointer;
  int32_t size;
};

typedef void (*MEM_HOOK)(MEM_HOOKINFO* info);
// Called when no free block fits; returning 1 retries the allocation.
typedef int (*MEM_OUTOFMEMORYHOOK)(const char* name, int32_t size, uint32_t flags);
// Printer of the dump: printf-like.
typedef void (*MEM_PRINTFN)(const char* format, ...);

extern MEM_OUTOFMEMORYHOOK MEM_outofmemoryhook;

// Allocation and release. Sizes are signed 32-bit; align is 0 or a power of two.
void* MEM_allocalign(const char* name, int32_t size, int32_t align, int32_t alignOffset, uint32_t flags);
void* MEM_alloc(const char* name, int32_t size, uint32_t flags);
void* MEM_allocdefault(int32_t size);
bool MEM_free(void* pointer);
void* MEM_resize(void* pointer, int32_t newSize);
bool MEM_freeall(int id);

// Heaps.
int32_t MEM_init(int32_t size);
int32_t MEM_initdefault();
int32_t MEM_createheap(uint32_t idAndFlags, const char* name, void* base, int32_t size, int32_t align,
                       int32_t align2, int32_t extra, bool guardOption, bool option1000, bool withLock);
bool MEM_destroyheap(int id);
int MEM_findfreeheap();
MEM_HEAP* MEM_getheap(int id);
void MEM_clearheaptable();
void MEM_exit();
void MEM_setdefaultflags(uint32_t flags);
uint32_t MEM_getdefaultflags();

// Queries (id 0 means the default flags word's heap).
int32_t MEM_largestfree(int id);
int32_t MEM_totalfree(int id);
int32_t MEM_size(const void* pointer);
uint32_t MEM_flags(const void* pointer);
void* MEM_trailer(void* pointer);
MEM_BLOCKHDR* MEM_header(const void* pointer);
const char* MEM_gettag(const void* pointer);
bool MEM_settag(void* pointer, const char* tag);

// Debugging.
void MEM_sethooks(MEM_HOOK beforeAlloc, MEM_HOOK afterAlloc, MEM_HOOK beforeFree, MEM_HOOK afterFree);
bool MEM_checkheaps();
// Error codes of the heap check.
enum : int {
  MEM_CHECK_OK = 0,
  MEM_CHECK_FREENEIGHBOUR = 1,  // a free block's list neighbour is outside the heap or not free
  MEM_CHECK_SENTINEL = 2,       // a sentinel without the sentinel flag
  MEM_CHECK_GUARD = 3,          // a guard word missing
  MEM_CHECK_KIND = 4,           // a block of unknown kind
  MEM_CHECK_LINKS = 5,          // broken links between blocks
  MEM_CHECK_FREELIST = 6,       // the free list not closed, or missing a free block
};
// Error code of the last failed check (MEM_CHECK_OK when none failed).
int MEM_checkerror();
void MEM_dump(int id, const char* lineFormat, MEM_PRINTFN print);
void MEM_dumpheap(int id);
void MEM_dumpdefault();
bool MEM_validptr(const void* pointer, size_t length, bool writable);
uint32_t MEM_readbe(const void* bytes, int count);

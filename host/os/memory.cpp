/*
 * Asks the kernel afresh on each call and keeps no state: sysconf for the physical pages, a trial
 * mapping for address space, the process's own mapping table for access. An answer holds for the
 * moment of the call, since another thread may map or unmap right after.
 */
#include "host/os/memory.h"

#include <cstdint>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

namespace host {

uint64_t physical_memory() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

bool address_space_available(uint64_t bytes) {
  if (bytes == 0) return true;
  if (bytes > static_cast<uint64_t>(SIZE_MAX)) return false;
  void* view = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (view == MAP_FAILED) return false;
  munmap(view, static_cast<size_t>(bytes));
  return true;
}

// The system has no pointer probe; the process's own mapping table says what is readable or writable.
bool memory_accessible(const void* p, size_t length, bool writable) {
  if (!p) return false;
  if (length == 0) return true;
  uintptr_t cur = reinterpret_cast<uintptr_t>(p);
  // A range past the top of the address space wraps: 16 bytes below the top, a length of 32 gives
  // end = 16, which is less than cur.
  uintptr_t end = cur + length;
  if (end < cur) return false;
  FILE* maps = fopen("/proc/self/maps", "r");
  if (!maps) return false;
  char line[512];
  bool ok = false;
  while (fgets(line, sizeof line, maps)) {
    unsigned long lo = 0, hi = 0;
    char perms[8] = {0};
    if (sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) != 3) continue;
    if (cur < lo) break;  // a hole: the table is sorted by address
    if (cur >= hi) continue;
    if (perms[0] != 'r' || (writable && perms[1] != 'w')) break;
    // The range may span adjacent mappings: 0x1800 to 0x2800 over 0x1000-0x2000 and 0x2000-0x3000
    // takes two rounds.
    cur = hi;
    if (cur >= end) {
      ok = true;
      break;
    }
  }
  fclose(maps);
  return ok;
}

}  // namespace host

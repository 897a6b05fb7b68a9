#include "host/os/memory.h"

#include <cstdint>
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

}  // namespace host

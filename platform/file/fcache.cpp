// STAND-IN for the hard-disk file cache (see fcache.h).
#include "platform/file/fcache.h"

#include "platform/core/sys.h"

int FCACHE_iscached(const char*) { return 0; }

bool CacheDataFile(const char* name, const void*, uint32_t, int) {
  // With the cache stopped its size limit is 0, so every copy is refused before touching the disk.
  PRINT_printf(PRINT_CH_FILE, "Caching file %s... ", name ? name : "");
  return false;
}

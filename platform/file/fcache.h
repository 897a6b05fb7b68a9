// Hard-disk file cache: the two calls the file system makes into it. The cache itself (index file,
// writer thread, copying) is in diskcache.h; the game leaves it stopped with a size limit of 0, so that
// no name is redirected and every copy is refused.
#pragma once

#include <cstdint>

// The cached flag of a relative name: 1 when the disk cache holds a complete copy, else 0.
int FCACHE_iscached(const char* name);
// Caches one file (from buffer when given); true when it is now cached.
bool CacheDataFile(const char* name, const void* buffer, uint32_t size, int priority);

// Hard-disk file cache: the two calls the file system makes into it.
//
// STAND-IN: the cache itself (index file, writer thread, copying) is not built yet. The game leaves the
// cache stopped with a size limit of 0, which is what this stand-in does: no name is ever redirected
// and every copy is refused. Replace this file and fcache.cpp with the real cache.
#pragma once

#include <cstdint>

// The cached flag of a relative name: 1 when the disk cache holds a complete copy, else 0.
int FCACHE_iscached(const char* name);
// Caches one file (from buffer when given); true when it is now cached.
bool CacheDataFile(const char* name, const void* buffer, uint32_t size, int priority);

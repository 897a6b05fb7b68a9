/*
 * Routes the library's allocations, releases and reports through three file-local pointers read at
 * each call, so a block must be released under a hook that can take back what the allocating one
 * gave.
 */
#include "qvgl/render/hooks.h"

#include <cstdio>
#include <cstdlib>

namespace QVGL {

namespace {

void* heapAlloc(size_t size, const char*) { return std::malloc(size); }
void heapFree(void* block, size_t) { std::free(block); }

MallocHook g_malloc = heapAlloc;
FreeHook g_free = heapFree;
ReportHook g_report = nullptr;

}  // namespace

void SetMallocHook(MallocHook hook) { g_malloc = hook ? hook : heapAlloc; }
void SetFreeHook(FreeHook hook) { g_free = hook ? hook : heapFree; }
void SetReportHook(ReportHook hook) { g_report = hook; }

int ReportError(int level, const char* format, ...) {
  if (level > 2 || !format) return 0;
  va_list args;
  va_start(args, format);
  // One of the two consumes args, so the list can't be used again afterwards.
  if (g_report) g_report(format, args);
  else std::vprintf(format, args);
  va_end(args);
  return 1;
}

void* Alloc(size_t size, const char* tag) { return g_malloc(size, tag); }

void Free(void* block, size_t size) {
  if (block) g_free(block, size);
}

}  // namespace QVGL

// STAND-IN for the movie library's allocation hooks (see av_hooks.h): the C library until the movie
// library installs its own.
#include <cstdlib>

#include "platform/text/av_hooks.h"

namespace {
void* standinAlloc(const char*, size_t size, int, int, uint32_t) { return std::malloc(size ? size : 1); }
void standinFree(void* block) { std::free(block); }
}  // namespace

AV_ALLOCHOOK AV_allochook = standinAlloc;
AV_FREEHOOK AV_freehook = standinFree;
uint32_t AV_heapflags = 0;

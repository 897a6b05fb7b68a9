// Where the graphics library's memory comes from and where its messages go: two replaceable hooks for
// allocation and release (the release is told the size that was allocated) and one for reports. Until
// the game installs its own, blocks come from the process heap and reports go to standard output.
// Every part of the library allocates, releases and reports through these only.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <new>
#include <utility>

namespace QVGL {

// size, tag naming the owner and purpose ("QVGL::dynamic symbols") or null -> block or null.
using MallocHook = void* (*)(size_t size, const char* tag);
// block, the size it was allocated with.
using FreeHook = void (*)(void* block, size_t size);
using ReportHook = void (*)(const char* format, va_list args);

// A null hook puts the default back.
void SetMallocHook(MallocHook hook);
void SetFreeHook(FreeHook hook);
void SetReportHook(ReportHook hook);

// Prints a message of the library; only levels up to 2 print (0 is for errors). A report never stops
// anything. Returns 1 when the message went out, 0 when the level kept it back.
int ReportError(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

void* Alloc(size_t size, const char* tag);
// A null block is ignored.
void Free(void* block, size_t size);

// An object made in a block of the allocation hook, and its end; null when the hook has no block.
template <typename T, typename... Args>
T* New(const char* tag, Args&&... args) {
  void* p = Alloc(sizeof(T), tag);
  return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}
template <typename T>
void Delete(T* object) {
  if (!object) return;
  object->~T();
  Free(object, sizeof(T));
}

}  // namespace QVGL

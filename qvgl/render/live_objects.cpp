/*
 * Keeps the runs in one unordered array, doubled from 64 entries when full and freed once empty,
 * and answers an address by a linear search.
 */
#include "qvgl/render/live_objects.h"

#include <cstring>

#include "qvgl/render/hooks.h"

namespace {

struct Run {
  const uint8_t* first;
  size_t elementSize;
  uint32_t count;
  QVGL::LiveKind kind;
};

Run* g_runs = nullptr;
uint32_t g_runCount = 0, g_runCapacity = 0;

}  // namespace

namespace QVGL {

bool AddLiveObjects(LiveKind kind, const void* first, uint32_t count, size_t elementSize) {
  if (!first || count == 0 || elementSize == 0) return false;
  if (g_runCount == g_runCapacity) {
    const uint32_t capacity = g_runCapacity ? g_runCapacity * 2 : 64;
    auto* runs = static_cast<Run*>(Alloc(sizeof(Run) * capacity, "QVGL::live objects"));
    if (!runs) return false;
    if (g_runCount) std::memcpy(runs, g_runs, sizeof(Run) * g_runCount);
    Free(g_runs, sizeof(Run) * g_runCapacity);
    g_runs = runs;
    g_runCapacity = capacity;
  }
  g_runs[g_runCount++] = {static_cast<const uint8_t*>(first), elementSize, count, kind};
  return true;
}

void RemoveLiveObjects(const void* first) {
  // One run goes per call, so an address listed twice needs two removals; the last run fills the
  // gap.
  for (uint32_t i = g_runCount; i-- > 0;) {
    if (g_runs[i].first != first) continue;
    g_runs[i] = g_runs[--g_runCount];
    break;
  }
  if (g_runCount == 0) {
    Free(g_runs, sizeof(Run) * g_runCapacity);
    g_runs = nullptr;
    g_runCapacity = 0;
  }
}

uint32_t LiveObjectsAt(LiveKind kind, const void* address) {
  const auto a = reinterpret_cast<uintptr_t>(address);
  if (!a) return 0;
  for (uint32_t i = 0; i < g_runCount; ++i) {
    const Run& r = g_runs[i];
    const auto first = reinterpret_cast<uintptr_t>(r.first);
    if (r.kind != kind || a < first) continue;
    const size_t offset = static_cast<size_t>(a - first);
    // With 8-byte elements and a count of 5, offset 16 is element 2 and answers 3. Offset 12 lies
    // inside an element and offset 40 past the end, so the search goes on.
    if (offset % r.elementSize != 0 || offset / r.elementSize >= r.count) continue;
    return r.count - static_cast<uint32_t>(offset / r.elementSize);
  }
  return 0;
}

}  // namespace QVGL

// Shared by the sample decoder harnesses: runs one source over fuzzed data inside the library heap.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/lib/decoders.h"
#include "audio/lib/snd_internal.h"

namespace fuzzsound {

// The first bytes choose the source: kind, channels, length and loop; the rest is the sample data.
inline void runSource(int format, const uint8_t* data, size_t size, bool requireFinite) {
  alignas(16) static uint8_t heap[262144];
  if (size < 6) return;
  if (!snd::heapinit(heap, sizeof(heap))) std::abort();
  snd::SourceSpec s{};
  s.format = format;
  s.kind = (data[0] & 1) ? snd::KIND_LOOPED : snd::KIND_ONESHOT;
  s.channels = (data[0] & 2) ? 2 : 1;
  s.length = uint32_t(data[1] | (data[2] << 8)) + 1;
  s.loopStart = data[3] % s.length;
  s.loopEnd = s.loopStart + 1 + int32_t(data[4] % (s.length - uint32_t(s.loopStart)));
  // A copy of exactly the data, so any read past it is caught.
  std::vector<uint8_t> copy(data + 5, data + size);
  s.data = copy.data();
  s.bytes = uint32_t(copy.size());
  int err = 0;
  snd::Node* node = snd::source_create(s, &err);
  if (!node) {
    snd::heapforget();
    return;
  }
  float out[300];
  for (int call = 0; call < 64; ++call) {
    int n = node->Process(out, 1 + (call * 37) % 300);
    if (n < 0) break;
    if (requireFinite)
      for (int i = 0; i < n; ++i)
        if (!std::isfinite(out[i])) std::abort();
  }
  snd::heap_delete(node);
  snd::heapforget();
}

}  // namespace fuzzsound

// Walks over the operations of a Pcode block, for the render-method code.
#pragma once

#include <cstdint>

namespace pcodewalk {

constexpr uint32_t opcodeOf(uint32_t word) { return word >> 16; }
constexpr uint32_t lengthOf(uint32_t word) { return word & 0xFFFF; }
// Operations that draw static or skinned geometry from a record.
constexpr bool isGeometry(uint32_t op) { return op == 4 || op == 7 || op == 75; }
// Operations that draw primitives.
constexpr bool isDraw(uint32_t op) {
  return op == 16 || op == 17 || op == 18 || op == 47 || op == 48 || op == 49 || (op >= 64 && op <= 67);
}

// Releases what the run-time words of a dynamic stream (5, 76) or index buffer (8) hold.
void releaseRunTime(uint32_t* op);

// Every operation of a block, the ones in pass sub-programs included.
template <typename F>
void forEachOperation(uint32_t* block, uint32_t words, F f) {
  uint32_t pos = 0;
  while (pos < words) {
    if (block[pos] == 0) {
      ++pos;
      if (pos < words && block[pos] == 0) return;
      continue;
    }
    const uint32_t len = lengthOf(block[pos]);
    if (len == 0 || len > words - pos) return;
    const uint32_t op = opcodeOf(block[pos]);
    if (op >= 64 && op <= 67) {
      for (uint32_t p = pos + 1; p < pos + len;) {
        if (block[p] == 0) { ++p; continue; }
        const uint32_t sl = lengthOf(block[p]);
        if (sl == 0 || sl > pos + len - p) break;
        f(block + p);
        p += sl;
      }
    } else {
      f(block + pos);
    }
    pos += len;
  }
}

}  // namespace pcodewalk

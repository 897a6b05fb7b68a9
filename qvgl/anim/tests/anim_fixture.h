// Loaded-data fixtures of the animation runtime's tests: a 16-aligned byte image whose pointer fields are
// offsets from its start, as linked images keep them.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "qvgl/core/data_image.h"

namespace anim_test {

struct Image {
  static constexpr uint32_t kCapacity = 65536;
  alignas(16) uint8_t bytes[kCapacity] = {};
  uint32_t used = 16;  // offset 0 is the null pointer
  // Offsets are counted from this point before the bytes (where the bytes will sit in a linked image).
  uint32_t origin = 0;

  uint32_t Take(uint32_t n, uint32_t align = 4) {
    used = (origin + used + align - 1) / align * align - origin;
    uint32_t at = used;
    used += n;
    return origin + at;
  }
  uint8_t* At(uint32_t off) { return bytes + (off - origin); }
  QvglCore::DataImage View() { return QvglCore::DataImage{bytes, used, nullptr}; }
  void U8(uint32_t off, uint8_t v) { *At(off) = v; }
  void U16(uint32_t off, uint16_t v) { std::memcpy(At(off), &v, 2); }
  void U32(uint32_t off, uint32_t v) { std::memcpy(At(off), &v, 4); }
  void F32(uint32_t off, float v) { std::memcpy(At(off), &v, 4); }
  uint32_t U16s(std::initializer_list<uint16_t> vs) {
    uint32_t at = Take(static_cast<uint32_t>(2 * vs.size()), 2);
    uint32_t o = at;
    for (uint16_t v : vs) {
      U16(o, v);
      o += 2;
    }
    return at;
  }
  uint32_t Floats(std::initializer_list<float> vs) {
    uint32_t at = Take(static_cast<uint32_t>(4 * vs.size()), 16);
    uint32_t o = at;
    for (float v : vs) {
      F32(o, v);
      o += 4;
    }
    return at;
  }
  uint32_t Bytes(std::initializer_list<uint8_t> vs) {
    uint32_t at = Take(static_cast<uint32_t>(vs.size()), 1);
    uint32_t o = at;
    for (uint8_t v : vs) U8(o++, v);
    return at;
  }
  // A DOF mask: lists given as runs {first, count, low}, list ends computed.
  struct MaskRun {
    uint16_t first, count;
    uint8_t low;
  };
  uint32_t Mask(const std::vector<std::vector<MaskRun>>& lists, bool shared = false) {
    uint32_t runs = 0;
    for (const auto& l : lists) runs += static_cast<uint32_t>(l.size());
    uint32_t n = static_cast<uint32_t>(lists.size());
    uint32_t at = Take(4 + 2 * n + 4 * runs, 4);
    U16(at, static_cast<uint16_t>((n << 1) | (shared ? 1 : 0)));
    uint32_t end = 0, r = at + 4 + 2 * n;
    for (uint32_t i = 0; i < n; ++i) {
      end += static_cast<uint32_t>(lists[i].size());
      U16(at + 4 + 2 * i, static_cast<uint16_t>(end));
      for (const MaskRun& m : lists[i]) {
        U16(r, m.first);
        U16(r + 2, static_cast<uint16_t>((m.count << 7) | (m.low & 0x7F)));
        r += 4;
      }
    }
    return at;
  }
};

}  // namespace anim_test

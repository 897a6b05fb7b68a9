// Shared fixture of the object-image tests: a linker with a small set of types and a helper that lays
// out typed data in memory in linked form (ptr fields as offsets from the arena, strings as handles).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "qvgl/core/linker.h"
#include "qvgl/core/writer.h"
#include "testkit/object_image_writer.h"

namespace qvgl_test {

constexpr const char* kImageTypes =
    "Vec { f32 x; f32 y; f32 z; }"
    "Node { String name; AssetName asset; ptr parent; i16 id; i16 flags; i32 value; }"
    "Bag { i32 n; Vec v[n]; }"
    "Hook { ptr target; }"
    "Wide, 16 { i128 q; f64 d; i64 l; }";

// A 128-aligned arena whose ptr fields are offsets from its start.
struct Arena {
  testkit::AlignedBytes mem{4096};
  uint32_t used = 128;  // offset 0 stays free so that no instance sits where null points
  uint8_t* base() { return mem.data(); }
  uint8_t* take(uint32_t n, uint32_t align = 16) {
    used = (used + align - 1) / align * align;
    uint8_t* p = mem.data() + used;
    used += n;
    return p;
  }
  uint32_t off(const void* p) { return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - mem.data()); }
};

inline void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void PutF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }
inline uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline float GetF(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline int16_t Get16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Node: name 0, asset 4, parent 8, id 12, flags 14, value 16 (20 bytes).
inline void FillNode(uint8_t* n, const QvglCore::String& name, uint32_t asset, uint32_t parent, int16_t id,
                     int32_t value) {
  std::memset(n, 0, 20);
  Put32(n, name.Handle());
  Put32(n + 4, asset);
  Put32(n + 8, parent);
  std::memcpy(n + 12, &id, 2);
  std::memcpy(n + 16, &value, 4);
}

}  // namespace qvgl_test

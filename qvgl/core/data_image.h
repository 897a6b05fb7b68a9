// A view of the loaded image that holds some typed data. Records of loaded images keep their pointer
// fields as 32-bit offsets from the image's base (and import slots as the linker's slot values), so
// code that follows a field needs the image: `At` turns an offset into an address after checking that
// the bytes wanted lie inside the image, and `Slot` asks the linker what an import slot names.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QvglCore {

class Linker;

struct DataImage {
  const uint8_t* base = nullptr;
  uint32_t size = 0;
  const Linker* linker = nullptr;

  bool Valid() const { return base != nullptr && size != 0; }
  // Whether [p, p + bytes) lies inside the image.
  bool Holds(const void* p, size_t bytes) const {
    const uint8_t* a = static_cast<const uint8_t*>(p);
    return base != nullptr && a >= base && a <= base + size && bytes <= static_cast<size_t>(base + size - a);
  }
  // Bytes readable from p to the image's end (0 outside).
  size_t Room(const void* p) const {
    const uint8_t* a = static_cast<const uint8_t*>(p);
    return (base != nullptr && a >= base && a <= base + size) ? static_cast<size_t>(base + size - a) : 0;
  }
  // The address of an offset field's target with `bytes` readable there; null for 0 or outside.
  const uint8_t* At(uint32_t offset, size_t bytes) const {
    if (offset == 0 || base == nullptr || offset > size || bytes > size - offset) return nullptr;
    return base + offset;
  }
  // What an import slot value stands for (null without a linker or for an unresolved slot).
  void* Slot(uint32_t value) const;

  // The linked image of the registry's linker that holds the address; an empty view when none does.
  static DataImage Of(const void* address);
};

inline uint16_t Load16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t Load32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline float LoadF(const void* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace QvglCore

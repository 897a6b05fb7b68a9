// Little-endian fields of the images the library reads in place (objects, effect descriptions, shapes).
#pragma once

#include <cstdint>

#include "platform/core/wstr.h"

namespace QVGL {

inline uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(MEM_readle(p, 2)); }
inline uint32_t rd32(const uint8_t* p) { return MEM_readle(p, 4); }
inline void wr32(uint8_t* p, uint32_t v) { MEM_writele(v, 4, p); }

}  // namespace QVGL

#include "qvgl/core/data_image.h"

#include "qvgl/core/linker.h"
#include "qvgl/core/registry.h"

namespace QvglCore {

void* DataImage::Slot(uint32_t value) const { return linker ? linker->SlotTarget(value) : nullptr; }

DataImage DataImage::Of(const void* address) {
  DataImage v;
  Registry* reg = GetRegistry();
  if (reg == nullptr || reg->GetLinker() == nullptr) return v;
  const Linker* linker = reg->GetLinker();
  void* image = linker->ImageContaining(address);
  if (image == nullptr) return v;
  v.base = static_cast<const uint8_t*>(image);
  v.size = linker->ImageSize(image);
  v.linker = linker;
  return v;
}

}  // namespace QvglCore

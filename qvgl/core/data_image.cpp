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
  // Every record read through an image asks for it: one walk of the images gives its base and size.
  uint32_t size = 0;
  void* image = linker->ImageContaining(address, &size);
  if (image == nullptr) return v;
  v.base = static_cast<const uint8_t*>(image);
  v.size = size;
  v.linker = linker;
  return v;
}

}  // namespace QvglCore

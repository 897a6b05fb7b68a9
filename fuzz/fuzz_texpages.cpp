// Arbitrary bytes as the shape files of a scene object's texture group: the pages built from their
// "TXLY" shapes lie wholly inside the pool (or, for in-place pages, are chains of the file), no page lists
// more shapes than it may, and freeing the pages again leaves the pool empty. The same holds after a
// later load swaps the same files in again (the swap's shapes carried over and its reused pages). The bytes are also read
// as one "TXLY" comment, which parses only into a layout of the allowed modes and sizes.
// fuzz-deps: scene_graph
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/shape/shape.h"
#include "scene/graph/texture_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end is caught; half size on for odd first bytes.
  std::vector<uint8_t> bytes(data, data + size);
  bytes.shrink_to_fit();
  SGSM::PageLayout layout;
  if (SGSM_parsePageLayout(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &layout) &&
      (layout.mode < 0 || layout.mode > 2 || layout.width <= 0 || layout.height <= 0))
    std::abort();

  static const bool made = (SGSM_createTexturePoolOfSize(1 << 20), true);
  (void)made;
  SGSM_setHalfSizeTextures(size > 0 && (bytes[0] & 1));
  SGSM::LoadedShapeFile file = {bytes.empty() ? nullptr : bytes.data(), bytes.size()};
  SGSM::TexturePageList* list = SGSM_buildTexturePage(0x66757A7Au, 0, 1, &file);
  const SGSM::TexturePool* pool = SGSM_getTexturePool();
  auto check = [&] {
    for (int32_t i = 0; i < SGSM_getPageCount(list); ++i) {
      SGSM::TexturePage* page = SGSM_getPage(list, i);
      if (!page || !page->image || page->entryCount < 1 || page->entryCount > SGSM::kMaxPageEntries) std::abort();
      if (page->references < 1) std::abort();
      const uint8_t* image = reinterpret_cast<const uint8_t*>(page->image);
      if (page->ownsPoolMemory) {
        if (image < pool->start || image + SHAPE_chainsize(page->image) > pool->cursor) std::abort();
      } else {
        // An in-place page is a chain of the checked file (its records may lie anywhere in it).
        const uint8_t* end = bytes.data() + bytes.size();
        if (image < bytes.data() || image >= end ||
            !SHAPE_checkchain(page->image, static_cast<size_t>(end - image), nullptr, 0))
          std::abort();
      }
    }
  };
  check();
  const int32_t pages = SGSM_getPageCount(list);
  SGSM_updateTexturePage(list, 1, &file, nullptr);
  if (SGSM_getPageCount(list) != pages) std::abort();
  check();
  SGSM_resetTexturePages();
  if (pool->used != 0 || pool->cursor != pool->start) std::abort();
  return 0;
}

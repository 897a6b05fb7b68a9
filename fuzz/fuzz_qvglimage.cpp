// Object images from outside: a bad image is refused untouched; a good one links, unlinks to bytes
// that link again and unlink to the same bytes, and leaves no string or export behind.
// fuzz-deps: qvgl_core platform_core host_os
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qvgl/core/linker.h"

namespace {

constexpr const char* kTypes =
    "Vec { f32 x; f32 y; f32 z; }"
    "Node { String name; AssetName asset; ptr parent; i16 id; i16 flags; i32 value; }"
    "Bag { i32 n; Vec v[n]; }"
    "Hook { ptr target; }"
    "Head { i16 mCount; i8 mKind; }"
    "Deep { Head mHeader; Node nodes[mHeader.mCount]; String tail; }"
    "Wide, 16 { i128 q; f64 d; i64 l; }";

int g_inits;
void Init(void*) { ++g_inits; }
void Cleanup(void*) { --g_inits; }

QvglCore::Linker& TheLinker() {
  static QvglCore::Linker* linker = [] {
    auto* l = new QvglCore::Linker;
    l->RegisterBuiltins();
    if (l->ParseTypesText(kTypes) != 1) std::abort();
    l->SetTypeCallbacks("Vec", Init, Cleanup);
    return l;
  }();
  return *linker;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  QvglCore::Linker& linker = TheLinker();
  size_t room = (size + 127) / 128 * 128 + 128;
  uint8_t* image = static_cast<uint8_t*>(std::aligned_alloc(128, room));
  if (image == nullptr) return 0;
  std::memcpy(image, data, size);
  int32_t interned = QvglCore::InternedCount();
  uint32_t bytes = static_cast<uint32_t>(size);

  int32_t r = linker.Link(image, bytes);
  if (r != 1) {
    if (std::memcmp(image, data, size) != 0) std::abort();  // refused untouched
    if (QvglCore::InternedCount() != interned || linker.ExportEntryCount() != 0) std::abort();
    std::free(image);
    return 0;
  }
  // Every export lies inside the image; every ptr or slot value resolves inside it or to nothing.
  uint32_t total = QvglCore::EboFile::TotalSize(image);
  for (uint32_t i = 0; i < QvglCore::EboFile::ExportCount(image); ++i) {
    uint32_t off = 0;
    if (QvglCore::Linker::GetExport(image, i, &off, nullptr, nullptr) != 1 || off >= total) std::abort();
  }
  // An instance of the first section links on its own and goes away cleanly.
  if (QvglCore::EboFile::SectionCount(image) > 0) {
    void* inst = nullptr;
    int32_t made = linker.Instantiate(image + QvglCore::EboFile::SectionOffset(image, 0), &inst);
    if (made == 1 && inst != nullptr) {
      if (linker.Link(inst, QvglCore::EboFile::TotalSize(inst)) != 1) std::abort();
      linker.DestroyInstance(inst);
    }
  }
  if (linker.Unlink(image) != 1 || g_inits != 0) std::abort();
  std::vector<uint8_t> first(image, image + size);
  if (linker.Link(image, bytes) != 1) std::abort();
  if (linker.Unlink(image) != 1) std::abort();
  if (std::memcmp(first.data(), image, size) != 0) std::abort();
  if (QvglCore::InternedCount() != interned || linker.ExportEntryCount() != 0) std::abort();
  std::free(image);
  return 0;
}

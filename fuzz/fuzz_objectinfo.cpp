// Object information blocks from outside: arbitrary bytes are a loaded image whose first word names
// where a block sits. A block that passes the check is built into memory of exactly its instance size
// (so that any write past it is caught), its self pointers and child slots lead inside the tree, and
// destroying the tree ends inside it and gives back every reference the build took.
// fuzz-deps: qvgl_core platform_core host_os
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qvgl/core/address.h"
#include "qvgl/core/alloc.h"
#include "qvgl/core/object_info.h"

using namespace QvglAnim;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > (1u << 20)) return 0;
  std::vector<float> store((size + 15) / 4 + 4);
  uint8_t* base = reinterpret_cast<uint8_t*>(store.data());
  std::memcpy(base, data, size);
  QvglCore::DataImage img{base, static_cast<uint32_t>(size), nullptr};
  uint32_t off;
  std::memcpy(&off, data, 4);
  if (off == 0 || off >= size) return 0;
  const uint8_t* info = base + off;
  if (ObjectInfo::Check(img, info) != 1) return 0;
  uint32_t has = 0, bytes = 0;
  ObjectInfo::GetInstanceSize(info, &has, &bytes);
  if (!has || bytes > (1u << 20)) return 0;
  int32_t entries = QvglCore::AddressEntryCount();
  // Exactly the instance size on the heap, so the sanitizer sees any write past the tree.
  std::vector<uint8_t> mem(bytes == 0 ? 1 : bytes);
  uint8_t* cursor = mem.data();
  Check(ObjectInfo::Instantiate(img, info, &cursor) == 1);
  Check(cursor == mem.data() + bytes);
  Check(ObjectInfo::InfoOf(mem.data()) == info);
  uint8_t* end = ObjectInfo::Destroy(mem.data());
  Check(end >= mem.data() && end <= mem.data() + bytes);
  Check(QvglCore::AddressEntryCount() == entries);
  if (ObjectInfo::SwitchTable(info)) Check(img.Holds(ObjectInfo::SwitchTable(info), 4));
  return 0;
}

// The archive file table from outside: parsing must refuse what does not fit the image and keep every
// name and entry it hands out inside it.
// fuzz-deps: foundation_system platform_memory platform_core
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/memory/mem.h"
#include "foundation/system/filetable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool heap = MEM_init(32 << 20) != 0;
  if (!heap || size > (4u << 20)) return 0;
  // The table takes a heap block of exactly the input's size.
  void* raw = MEM_alloc("fuzz fat", static_cast<int32_t>(size ? size : 1), 0);
  if (raw == nullptr) return 0;
  std::memcpy(raw, data, size);
  const uint8_t* base = static_cast<const uint8_t*>(raw);
  System::FAT fat;
  if (fat.Parse(raw, size)) {
    for (uint32_t i = 0; i < fat.ArchiveCount(); ++i) {
      const char* name = fat.ArchiveName(i);
      if (name == nullptr) continue;  // a name that would leave the data folder is withheld
      const uint8_t* p = reinterpret_cast<const uint8_t*>(name);
      if (p < base || p >= base + size) std::abort();
      size_t room = static_cast<size_t>(base + size - p);
      if (std::memchr(name, 0, room) == nullptr) std::abort();
    }
    for (const char* probe : {"common.ini", "a", "", "data/cmn/zevo.db"}) {
      const System::FatEntry* e = fat.Find(probe);
      if (e != nullptr && e->archive >= fat.ArchiveCount()) std::abort();
    }
  }
  return 0;
}

// Archive directories from outside: every lookup and walk must stay inside the image and hand out only
// member data that lies inside it.
// fuzz-deps: platform_file
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file/bigdir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that any read past the image is caught.
  std::vector<uint8_t> img(data, data + size);
  const uint8_t* base = img.data();
  BIGFILE_kind(base, size);
  BIGFILE_count(base, size);
  BIGFILE_dirsize(base, size);
  int version = 0;
  uint32_t value = 0;
  BIGFILE_trailer(base, size, &version, &value);
  const bool valid = BIGDIR_validate(base, size, size);

  BIGDIR_CURSOR cursor;
  char name[300];
  for (int i = 0; i < 4096; ++i) {
    uint32_t offset = 0, length = 0;
    const char* entry = BIGDIR_findEntry(base, size, nullptr, i, &offset, &length, &cursor);
    if (!entry) break;
    if (reinterpret_cast<const uint8_t*>(entry) < base || reinterpret_cast<const uint8_t*>(entry) >= base + size)
      std::abort();
    // The name found by index is found again by name (the first entry of that name).
    if (!BIGFILE_find(base, size, entry, 0, nullptr, nullptr)) std::abort();
    uint32_t got = 0;
    const uint8_t* member = BIGFILE_indexdataptr(base, size, i, &got);
    if (member && (member < base || member + got > base + size)) std::abort();
    if (valid && static_cast<uint64_t>(offset) + length <= size && !member) std::abort();
    BIGFILE_entryname(base, size, i, name, sizeof name);
  }
  const uint8_t* ptrs[4];
  BIGFILE_dataptrs(base, size, "a,B.ini,,x/y.big", ptrs, 4);
  return 0;
}

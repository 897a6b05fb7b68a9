// Message tables from arbitrary bytes: preparing must refuse bad data, and every lookup on a table that
// was accepted must stay inside the file: an entry found starts inside it, with at most the rest of the
// file as its room.
// fuzz-deps: platform_core
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/msgtable.h"
#include "platform/core/sys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (PRINT_enabledevice(PRINT_DEV_CONSOLE, false), true);  // refusals print otherwise
  (void)quiet;
  // A copy of exactly the input's size, so that any read past the end is caught.
  std::vector<uint8_t> file(data, data + size);
  MSGTABLE table;
  if (!MSGTABLE_prepare(&table, file.data(), file.size())) return 0;
  uint32_t columns = MSGTABLE_info(&table, MSGTABLE_INFO_COLUMNS);
  for (uint32_t c = 0; c < columns && c < 8; ++c) {
    MSGTABLE_setcolumn(&table, 0, static_cast<int>(c));
    uint32_t entries = MSGTABLE_info(&table, MSGTABLE_INFO_ENTRIES);
    for (int32_t id = -1; id < 64 && id <= static_cast<int32_t>(entries) + 1; ++id) {
      size_t available = 0;
      const uint8_t* e = MSGTABLE_find(&table, id, &available);
      if (e) {
        const uint8_t* end = file.data() + file.size();
        if (e < file.data() || e >= end || available > static_cast<size_t>(end - e)) std::abort();
        // Read the entry as text, bounded by what is left of the file.
        volatile size_t n = strnlen(reinterpret_cast<const char*>(e), available);
        (void)n;
      }
    }
  }
  return 0;
}

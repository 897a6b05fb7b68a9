// The built-in default font: a writable copy of the generated font record (the hooks keep their
// run-time slots inside the record).
#include <cstring>

#include "platform/core/sys.h"
#include "platform/text/text.h"

extern const uint8_t TEXT_builtinfontdata[];
extern const size_t TEXT_builtinfontsize;

namespace {
constexpr size_t kRoom = 16384;
alignas(16) uint8_t g_copy[kRoom];
bool g_copied = false;
}  // namespace

TEXT_FONT* TEXT_builtinfont() {
  if (!g_copied) {
    if (TEXT_builtinfontsize > kRoom || !TEXT_checkfont(TEXT_builtinfontdata, TEXT_builtinfontsize, nullptr, 0)) {
      PRINT_alert("TEXT_builtinfont - the built-in font data is damaged\n");
      return nullptr;
    }
    memcpy(g_copy, TEXT_builtinfontdata, TEXT_builtinfontsize);
    g_copied = true;
  }
  return reinterpret_cast<TEXT_FONT*>(g_copy);
}

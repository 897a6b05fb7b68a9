// Shape files from outside: a file is used only after its check passes, and then every record it holds
// is read, converted, halved, mipped and swizzled without leaving the file or the blocks made from it.
// fuzz-deps: platform_shape platform_file platform_core
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/sys.h"
#include "platform/shape/shape.h"

namespace {

void use(SHAPE* s) {
  if (!s) return;
  const uint64_t size = SHAPE_chainsize(s);
  if (size < 16) std::abort();
  SHAPE_getpixel(s, 0, 0, 0);
  SHAPE_getpixel(s, SHAPE_width(s) - 1, SHAPE_height(s) - 1, SHAPE_mipcount(s));
  SHAPE_findpalette(s);
  SHAPE_findattachment(s);
  SHAPE_free(s);
}

#define SHAPE_SHOULD_FAIL(call) \
  do {                           \
    if (SHAPE* r_ = (call)) {    \
      SHAPE_free(r_);            \
      std::abort();              \
    }                            \
  } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    PRINT_enablechannel(PRINT_CH_ALERT, false);
    return true;
  }();
  (void)quiet;
  // A copy of exactly the input's size, so that any read past the file is caught.
  std::vector<uint8_t> file(data, data + size);
  char message[160];
  if (!SHAPE_checkfile(file.data(), file.size(), message, sizeof message)) return 0;
  const uint32_t count = SHAPE_getentrycount(file.data());
  for (uint32_t i = 0; i < count && i < 16; ++i) {
    const SHAPE* s = SHAPE_getentry(file.data(), i);
    uint32_t name;
    SHAPE_getentryname(file.data(), i, &name);
    SHAPE_recordsize(s);
    SHAPE_chainsize(s);
    SHAPE_findname(s);
    SHAPE_findsubimages(s);
    SHAPE_findcomment(s);
    SHAPE_getpixel(s, 0, 0, 0);
    if (!SHAPE_typebitsperpixel(SHAPE_type(s))) {
      // Records without pixels may be shorter than a header: only the operations that test the kind.
      SHAPE_SHOULD_FAIL(SHAPE_convert(s, 125));
      SHAPE_SHOULD_FAIL(SHAPE_halfsize(s));
      SHAPE_SHOULD_FAIL(SHAPE_swizzle(s));
      if (SHAPE* d = SHAPE_duplicate(s)) {
        SHAPE_chainsize(d);
        SHAPE_findname(d);
        SHAPE_free(d);
      }
      continue;
    }
    const int w = SHAPE_width(s), h = SHAPE_height(s);
    SHAPE_getpixel(s, w / 2, h / 2, 0);
    SHAPE_getpixel(s, w - 1, h - 1, SHAPE_mipcount(s));
    const int64_t area = int64_t(w) * (h > 0 ? h : 1);
    if (area > (1 << 20)) continue;  // keep each run short
    use(SHAPE_converttype(s, 125, true, -1, -1));
    use(SHAPE_converttype(s, 120, false, 1, 0));
    use(SHAPE_converttype(s, 123, true, 0, 1));
    use(SHAPE_converttype(s, 104, true, 0, -1));
    use(SHAPE_unpack(s));
    use(SHAPE_halfsize(s));
    use(SHAPE_makemips(s));
    use(SHAPE_swizzle(s));
    use(SHAPE_unswizzle(s));
    if (area <= 4096) {
      use(SHAPE_converttype(s, 98, true, 0, -1));
      use(SHAPE_converttype(s, 109, true, 1, 1));
    }
  }
  return 0;
}

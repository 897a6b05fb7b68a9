// Font files from outside: a font is used only after its check passes; then strings (some of them
// taken from the input) are laid out, measured and word-wrapped, and the glyph bitmap is read and
// converted, without leaving the font or the blocks made from it.
// fuzz-deps: platform_text platform_shape platform_memory platform_file platform_core
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/sys.h"
#include "platform/shape/shape.h"
#include "platform/text/wrap_alloc.h"
#include "platform/text/text.h"

namespace {

uint64_t g_sum = 0;

// Positions may be negative or huge (kerning, offsets from the file); fold them without an undefined
// conversion.
uint64_t fold(float v) { return (v > -1e9f && v < 1e9f) ? uint64_t(int64_t(v)) : 0; }

void drawGlyph(TEXT_FONT* f, const TEXT_GLYPH* g, float x, float y) {
  // What a renderer reads: the glyph's fields and its cell in the bitmap.
  const SHAPE* bm = TEXT_fontbitmap(f);
  g_sum += fold(x) + fold(y) + uint64_t(int64_t(TEXT_glyphxoffset(g))) + uint64_t(int64_t(TEXT_glyphyoffset(g)));
  for (int j = 0; j < TEXT_glyphheight(g); j += 3)
    for (int i = 0; i < TEXT_glyphwidth(g); i += 3)
      g_sum += SHAPE_getpixel(bm, TEXT_glyphcellx(g) + i, TEXT_glyphcelly(g) + j, 0);
}

void batch(TEXT_FONT* f, const TEXT_GLYPHPOS* g, int n) {
  if (n < 1 || n > TEXT_BATCH) std::abort();
  for (int i = 0; i < n; ++i) drawGlyph(f, g[i].glyph, g[i].x, g[i].y);
}

void prepare(TEXT_FONT* f) {
  const SHAPE* bm = TEXT_fontbitmap(f);
  if (int64_t(SHAPE_width(bm)) * SHAPE_height(bm) > (1 << 16)) return;
  if (SHAPE* s = SHAPE_converttype(bm, 125, true, 0, 0)) SHAPE_free(s);
}

const TEXT_HOOKS kHooks = {drawGlyph, nullptr, nullptr, prepare, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    PRINT_enablechannel(PRINT_CH_ALERT, false);
    TEXT_sethooks(&kHooks);
    return true;
  }();
  (void)quiet;
  std::vector<uint8_t> file(data, data + size);  // exactly the input's size
  TEXT_FONT* font = TEXT_loadfont(file.data(), file.size());
  if (!font) return 0;
  TEXT_initfont(font);

  // Strings: fixed ones and the input's last bytes.
  std::vector<char> tail(64, 0);
  std::vector<uint16_t> tailw(33, 0);
  for (size_t i = 0; i + 1 < tail.size() && i < size; ++i) tail[i] = char(data[size - 1 - i] ? data[size - 1 - i] : ' ');
  for (size_t i = 0; i + 1 < tailw.size() && 2 * i + 1 < size; ++i)
    tailw[i] = uint16_t(data[2 * i] | (data[2 * i + 1] << 8)) ? uint16_t(data[2 * i] | (data[2 * i + 1] << 8)) : 32;
  const char* strings[] = {"The quick brown fox\njumps over", "\xE9\xC9\x7F\x80\xFF", tail.data(), ""};
  TEXT_BATCHHOOKS hooks = {sizeof(TEXT_BATCHHOOKS), batch, nullptr, nullptr};
  for (int pass = 0; pass < 2; ++pass) {
    TEXT_setbatchhooks(pass ? &hooks : nullptr);
    for (const char* s : strings) {
      TEXT_drawstring(font, 1.5f, 2.5f, s);
      float l, t, w, h;
      TEXT_measurestring(font, s, &l, &t, &w, &h);
      for (float width : {0.0f, 20.0f, w * 0.5f}) {
        const char* out = nullptr;
        bool allocated = false;
        RCMP::WordWrapString(font, width, s, &out, &allocated);
        if (!out) std::abort();
        if (allocated) TEXT_freewrapped(out);
      }
    }
    TEXT_drawstringw(font, 0, 0, tailw.data());
    const uint16_t* outw = nullptr;
    bool allocated = false;
    RCMP::WordWrapString(font, 30.0f, tailw.data(), &outw, &allocated);
    if (allocated) TEXT_freewrapped(outw);
  }
  TEXT_setbatchhooks(nullptr);
  for (int c = 0; c < 300; c += 7) TEXT_kerning(font, TEXT_findglyph(font, c), c ^ 5);
  TEXT_releasefont(font);
  return 0;
}

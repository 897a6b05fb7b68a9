// Word wrap: line breaks at spaces so that every line fits a width, breaking inside a word only when the
// word alone is too wide. Works in a fixed stack buffer; text longer than it can hold is left unwrapped.
#include <cstring>

#include "platform/text/wrap_alloc.h"
#include "platform/text/text.h"

namespace {

template <typename Unit>
float widthOf(const TEXT_FONT* f, const Unit* s) {
  float w = 0.0f;
  if constexpr (sizeof(Unit) == 1) TEXT_measurestring(f, reinterpret_cast<const char*>(s), nullptr, nullptr, &w, nullptr);
  else TEXT_measurestringw(f, reinterpret_cast<const uint16_t*>(s), nullptr, nullptr, &w, nullptr);
  return w;
}

template <typename Unit>
size_t lengthOf(const Unit* s, size_t limit) {
  size_t n = 0;
  while (n <= limit && s[n]) ++n;
  return n;
}

template <typename Unit>
void wrap(const TEXT_FONT* font, float width, const Unit* text, const Unit** result, bool* allocated) {
  if (result) *result = text;
  if (allocated) *allocated = false;
  if (!font || !text || !result) return;
  auto fits = [&](const Unit* s) { return width > widthOf(font, s); };
  if (fits(text)) return;
  const size_t len0 = lengthOf(text, TEXT_WRAPMAX);
  if (len0 > size_t(TEXT_WRAPMAX)) return;  // too long for the buffer: drawn as it is

  constexpr size_t kCap = 2 * size_t(TEXT_WRAPMAX) + 1;
  Unit buf[kCap];
  int spaces[TEXT_WRAPMAX];
  size_t len = len0;
  memcpy(buf, text, len * sizeof(Unit));
  buf[len] = 0;
  int nspaces = 0;
  for (size_t i = 0; i < len; ++i)
    if (buf[i] == Unit(' ')) spaces[nspaces++] = int(i);

  size_t lineStart = 0;
  int i = 0, words = 0;
  for (;;) {
    const bool atSpace = i < nspaces;
    const size_t end = atSpace ? size_t(spaces[i]) : len;
    if (atSpace) buf[end] = 0;
    ++words;
    // An empty candidate (the text ended with a break) always fits.
    if (end <= lineStart || fits(buf + lineStart)) {
      if (!atSpace) break;
      buf[end] = Unit(' ');
      ++i;
      continue;
    }
    if (words > 1) {
      // The candidate's last word goes to the next line.
      if (atSpace) buf[end] = Unit(' ');
      buf[spaces[i - 1]] = Unit('\n');
      lineStart = size_t(spaces[i - 1]) + 1;
      words = 0;
      continue;
    }
    // The line's first word alone is too wide: break it after the longest prefix that fits.
    if (atSpace) buf[end] = Unit(' ');
    if (len + 1 >= kCap) break;  // cannot happen: every break consumes a unit of the text
    const size_t candidate = end - lineStart;
    size_t j = 1;
    for (; j < candidate; ++j) {
      const Unit saved = buf[lineStart + j];
      buf[lineStart + j] = 0;
      const bool ok = fits(buf + lineStart);
      buf[lineStart + j] = saved;
      if (!ok) break;
    }
    const size_t at = j == 1 ? lineStart + 1 : lineStart + j - 1;
    if (at >= len) break;  // the last unit of the text is already alone on its line
    memmove(buf + at + 1, buf + at, (len + 1 - at) * sizeof(Unit));
    buf[at] = Unit('\n');
    ++len;
    lineStart = at + 1;
    for (int k = i; k < nspaces; ++k) ++spaces[k];
    words = 0;
  }

  Unit* out = static_cast<Unit*>(TEXT_wrapalloc("RCMP::WordWrapString", (len + 1) * sizeof(Unit)));
  if (!out) return;  // no memory: the text is drawn unwrapped
  memcpy(out, buf, (len + 1) * sizeof(Unit));
  *result = out;
  if (allocated) *allocated = true;
}

}  // namespace

void RCMP::WordWrapString(const TEXT_FONT* font, float width, const char* text, const char** result,
                          bool* allocated) {
  wrap(font, width, text, result, allocated);
}

void RCMP::WordWrapString(const TEXT_FONT* font, float width, const uint16_t* text, const uint16_t** result,
                          bool* allocated) {
  wrap(font, width, text, result, allocated);
}

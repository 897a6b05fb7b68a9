/*
 * Implements the database's owned text on top of storage managed by its base class. Assign and
 * Append check the length, get room from ReserveKeeping where needed, copy, and finish with
 * SetLength. They copy from the pointer ReserveKeeping returns, because the old source may have
 * moved with the text.
 */
#include "database/text.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/sys.h"

namespace DB {

namespace {
// Lengths are kept in 32 bits; a longer text is a fault of the caller, not data to cut silently.
int32_t CheckedLength(size_t length) {
  // Stopping one below INT32_MAX leaves room to count the terminator in 32 bits.
  if (length > static_cast<size_t>(INT32_MAX) - 1) SYS_error("DB::Text - text of %zu bytes is too long\n", length);
  return static_cast<int32_t>(length);
}
}  // namespace

void* TextHeap::Get(size_t bytes) {
  void* block = malloc(bytes);
  if (!block) SYS_error("DB::Text - OUT OF MEMORY\n");
  return block;
}

void TextHeap::Put(void* block) { free(block); }

Text::Text(const char* s) {
  if (s) Assign(s, strlen(s));
}

Text::Text(const char* s, size_t length) { Assign(s, length); }

Text& Text::operator=(const Text& other) {
  if (this != &other) Assign(other.c_str(), other.size());
  return *this;
}

// The moved-from text is left empty, as a moved-from text was before.
Text& Text::operator=(Text&& other) noexcept {
  // Without this return, a self-move would reach SetLength(0) and lose the text.
  if (this == &other) return *this;
  SwapWith(other);
  other.SetLength(0);
  return *this;
}

void Text::Assign(const char* s, size_t length) {
  if (!s) length = 0;
  int32_t n = CheckedLength(length);
  // The source may live inside this text.
  s = ReserveKeeping(n, s);
  if (n) memmove(data_, s, static_cast<size_t>(n));
  SetLength(n);
}

void Text::Append(const char* s, size_t length) {
  if (!s || !length) return;
  int32_t n = CheckedLength(length);
  // Subtracting avoids a sum that overflows: with length_ 2147483640 and n 10, 10 > 6 is refused.
  if (n > INT32_MAX - 1 - length_) SYS_error("DB::Text - text too long\n");
  if (length_ + n > capacity_) {
    // Grows by half or to the exact need: at capacity and length 100, 1 more byte asks for 150, 80
    // more for 180.
    int32_t grown = capacity_ + capacity_ / 2;
    s = ReserveKeeping(length_ + n > grown ? length_ + n : grown, s);
  }
  memmove(data_ + length_, s, static_cast<size_t>(n));
  SetLength(length_ + n);
}

void Text::Append(const char* s) {
  if (s) Append(s, strlen(s));
}

bool Text::Equals(const char* s, size_t length) const {
  // Zero length skips memcmp, so s may be null then.
  return length == size() && (length == 0 || memcmp(c_str(), s, length) == 0);
}

bool Text::operator==(const char* s) const {
  if (!s) return length_ == 0;
  return Equals(s, strlen(s));
}

Text Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return Text(buffer);
}

}  // namespace DB

#include "database/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/sys.h"

namespace DB {

Text::Text(const char* s) {
  inline_[0] = 0;
  if (s) Assign(s, strlen(s));
}

Text::Text(const char* s, size_t length) {
  inline_[0] = 0;
  Assign(s, length);
}

Text::Text(const Text& other) {
  inline_[0] = 0;
  Assign(other.c_str(), other.size());
}

Text::Text(Text&& other) noexcept {
  inline_[0] = 0;
  if (other.data_) {
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = kInline;
    other.inline_[0] = 0;
  } else {
    Assign(other.c_str(), other.size());
  }
}

Text& Text::operator=(const Text& other) {
  if (this != &other) Assign(other.c_str(), other.size());
  return *this;
}

Text& Text::operator=(Text&& other) noexcept {
  if (this == &other) return *this;
  if (other.data_) {
    free(data_);
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = kInline;
    other.inline_[0] = 0;
  } else {
    Assign(other.c_str(), other.size());
  }
  return *this;
}

Text::~Text() {
  if (data_) free(data_);
}

bool Text::Reserve(size_t capacity) {
  if (capacity <= capacity_) return true;
  size_t grown = capacity_ + capacity_ / 2;
  if (grown > capacity) capacity = grown;
  char* block = static_cast<char*>(malloc(capacity + 1));
  if (!block) SYS_error("DB::Text - OUT OF MEMORY\n");
  memcpy(block, c_str(), size_ + 1);
  free(data_);
  data_ = block;
  capacity_ = capacity;
  return true;
}

void Text::Assign(const char* s, size_t length) {
  if (!s) length = 0;
  // The source may live inside this text; copy through a grown buffer only when it does not fit.
  if (length > capacity_) {
    char* block = static_cast<char*>(malloc(length + 1));
    if (!block) SYS_error("DB::Text - OUT OF MEMORY\n");
    memcpy(block, s, length);
    block[length] = 0;
    free(data_);
    data_ = block;
    capacity_ = length;
    size_ = length;
    return;
  }
  char* d = data_ ? data_ : inline_;
  if (length) memmove(d, s, length);
  d[length] = 0;
  size_ = length;
}

void Text::Append(const char* s, size_t length) {
  if (!s || !length) return;
  if (size_ + length > capacity_) {
    // s may point into our own bytes; keep a copy of the position before growing.
    size_t offset = 0;
    const char* base = c_str();
    bool inside = s >= base && s < base + size_;
    if (inside) offset = static_cast<size_t>(s - base);
    Reserve(size_ + length);
    if (inside) s = c_str() + offset;
  }
  char* d = data_ ? data_ : inline_;
  memmove(d + size_, s, length);
  size_ += length;
  d[size_] = 0;
}

void Text::Append(const char* s) {
  if (s) Append(s, strlen(s));
}

bool Text::Equals(const char* s, size_t length) const {
  return length == size_ && (length == 0 || memcmp(c_str(), s, length) == 0);
}

bool Text::operator==(const char* s) const {
  if (!s) return size_ == 0;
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

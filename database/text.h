// Owned 8-bit text used by the database for names and values.
//
// The engine passes text through this small class, which keeps the promise of the shell's string classes
// (bytes plus a terminator, short texts inline); `Language` converts to System::STRING at its boundary.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DB {

class Text {
 public:
  Text() { inline_[0] = 0; }
  Text(const char* s);  // NOLINT: implicit from a literal is the common use; null gives the empty text
  Text(const char* s, size_t length);
  Text(const Text& other);
  Text(Text&& other) noexcept;
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text();

  const char* c_str() const { return data_ ? data_ : inline_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool Equals(const char* s, size_t length) const;
  bool operator==(const Text& o) const { return Equals(o.c_str(), o.size()); }
  bool operator==(const char* s) const;

  void Assign(const char* s, size_t length);
  void Append(const char* s, size_t length);
  void Append(const char* s);
  void Append(char c) { Append(&c, 1); }
  void Clear() { Assign("", 0); }

 private:
  static constexpr size_t kInline = 31;
  bool Reserve(size_t capacity);

  size_t size_ = 0;
  size_t capacity_ = kInline;
  char* data_ = nullptr;  // heap block when the text outgrew the inline bytes
  char inline_[kInline + 1];
};

// A formatted text of at most 511 bytes (longer output is cut), for messages and names.
Text Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace DB
